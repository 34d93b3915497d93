#pragma once

#include <string>
#include <string_view>

namespace hq7::launcher {

// The player, relative to the launcher's folder.
inline constexpr std::wstring_view kPlayerRelativePath = L"\\local\\pc-core\\player\\HollowmereZ9.exe";

inline constexpr wchar_t kFailureCaption[] = L"Sarnelle Z9";
inline constexpr wchar_t kFailureText[] =
    L"Unable to start the player. Extract the complete ZIP and keep its subfolders.\n"
    L"\u65e0\u6cd5\u542f\u52a8\u64ad\u653e\u5668\u3002\u8bf7\u5b8c\u6574\u89e3\u538b "
    L"ZIP\u5e76\u4fdd\u7559\u5b50\u76ee\u5f55\u3002";

inline constexpr int kExitStarted = 0;
inline constexpr int kExitFailed = 2;

// The launcher's folder: its module path cut before the last '\' or '/'.
std::wstring launcher_folder(std::wstring_view module_path);

std::wstring player_path(std::wstring_view folder);

// "player" "folder", then the launcher's own argument text after one blank when it has any.
// Quotes inside the folder or the arguments are passed on as they are.
std::wstring player_command_line(std::wstring_view folder, const wchar_t* arguments);

}  // namespace hq7::launcher
