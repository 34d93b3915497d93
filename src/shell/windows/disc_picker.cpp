#include "shell/windows/disc_picker.h"

#include <windows.h>
// The dialog's declarations build on the base ones.
#include <commdlg.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "disc/shared_disc_image.h"
#include "platform/environment.h"
#include "shell/last_disc_file.h"

namespace hq7::platform::windows {
namespace {

constexpr DWORD kPathCapacity = 32768;
// The filter's text and pattern, each NUL-terminated, then an empty string.
constexpr wchar_t kPickerFilter[] = L"PlayStation 2 disc image (*.iso)\0*.iso\0";
constexpr wchar_t kPickerTitle[] = L"选择原版游戏光盘 · Select the original game disc";

// The system's error when this process cannot open a window at all (as under Wine when no display
// driver could be loaded), else 0. A dialog that cannot open its window returns as a cancelled
// one does, with no error of its own, so a failed dialog is told from a cancelled one this way.
std::uint32_t window_open_error() {
  SetLastError(0);
  const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_INVALID_WINDOW_HANDLE;
  }
  DestroyWindow(probe);
  return 0;
}

}  // namespace

std::filesystem::path Win32DiscLocatorSteps::default_disc_path() {
  return disc_image_path(root_, process_environment(), tables_.default_image_name);
}

bool Win32DiscLocatorSteps::is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path Win32DiscLocatorSteps::read_last_disc() { return hq7::read_last_disc(root_); }

bool Win32DiscLocatorSteps::holds_game(const std::filesystem::path& path) {
  return remembered_disc_holds_game(path, tables_);
}

DiscPick Win32DiscLocatorSteps::pick_disc() {
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  const std::wstring folder = root_.wstring();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.lpstrFilter = kPickerFilter;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kPathCapacity;
  // The dialog takes an initial folder of fewer than MAX_PATH characters: it copies the folder
  // into a buffer of that size (Wine's overruns its stack with a longer one, and the process then
  // spins in its fault handlers for minutes). A longer root opens the dialog in its own folder.
  dialog.lpstrInitialDir = folder.size() < MAX_PATH ? folder.c_str() : nullptr;
  dialog.lpstrTitle = kPickerTitle;
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  DiscPick pick;
  if (GetOpenFileNameW(&dialog)) {
    pick.path = std::filesystem::path(file.data());
    return pick;
  }
  pick.error = CommDlgExtendedError();
  if (pick.error == 0) pick.window_error = window_open_error();
  return pick;
}

bool choose_and_export_disc(const CommandLine& command_line, const data::DiscTables& tables) {
  Win32DiscLocatorSteps steps(command_line.options.root, tables);
  const DiscChoice choice = choose_disc(command_line, steps);
  if (choice.kind == DiscChoice::Kind::kCancelled) return false;
  if (choice.kind == DiscChoice::Kind::kRunWithImage) {
    const std::wstring absolute = std::filesystem::absolute(choice.image).wstring();
    if (_wputenv_s(L"HQ7_ISO", absolute.c_str()) != 0) throw std::runtime_error(kSetDiscMessage);
  }
  return true;
}

}  // namespace hq7::platform::windows
