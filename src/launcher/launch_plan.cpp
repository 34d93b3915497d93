/*
 * Derives the player's path and command line from the launcher's own module path.
 */
#include "launcher/launch_plan.h"

namespace hq7::launcher {

std::wstring launcher_folder(std::wstring_view module_path) {
  // C:\a\b.exe gives C:\a without the separator, which kPlayerRelativePath brings itself; a path
  // with no separator gives an empty folder.
  const std::size_t separator = module_path.find_last_of(L"\\/");
  if (separator == std::wstring_view::npos) return std::wstring();
  return std::wstring(module_path.substr(0, separator));
}

std::wstring player_path(std::wstring_view folder) {
  std::wstring path(folder);
  path += kPlayerRelativePath;
  return path;
}

std::wstring player_command_line(std::wstring_view folder, const wchar_t* arguments) {
  std::wstring line = L"\"" + player_path(folder) + L"\" \"";
  line += folder;
  line += L"\"";
  if (arguments != nullptr && arguments[0] != L'\0') {
    line += L" ";
    line += arguments;
  }
  return line;
}

}  // namespace hq7::launcher
