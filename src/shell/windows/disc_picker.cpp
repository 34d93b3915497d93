#include "shell/windows/disc_picker.h"

#include <windows.h>
// The dialog's declarations build on the base ones.
#include <commdlg.h>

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
  dialog.lpstrInitialDir = folder.c_str();
  dialog.lpstrTitle = kPickerTitle;
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  DiscPick pick;
  if (GetOpenFileNameW(&dialog))
    pick.path = std::filesystem::path(file.data());
  else
    pick.error = CommDlgExtendedError();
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
