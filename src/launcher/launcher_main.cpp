// SarnelleZ9: starts local\pc-core\player\HollowmereZ9.exe below its own folder, with that folder as
// the player's root and working directory, passes its own arguments on and ends at once.
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/launch_plan.h"

namespace {

constexpr DWORD kModulePathCapacity = 32768;

int launch(const wchar_t* arguments) {
  std::vector<wchar_t> module_path(kModulePathCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, module_path.data(), kModulePathCapacity);
  if (length == 0 || length >= kModulePathCapacity) return hq7::launcher::kExitFailed;

  const std::wstring folder =
      hq7::launcher::launcher_folder(std::wstring_view(module_path.data(), length));
  const std::wstring player = hq7::launcher::player_path(folder);
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  const std::wstring line = hq7::launcher::player_command_line(folder, arguments);
  std::vector<wchar_t> command_line(line.begin(), line.end());
  command_line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(player.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    MessageBoxW(nullptr, hq7::launcher::kFailureText, hq7::launcher::kFailureCaption,
                MB_ICONERROR);
    return hq7::launcher::kExitFailed;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return hq7::launcher::kExitStarted;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_tail, int) { return launch(command_tail); }
