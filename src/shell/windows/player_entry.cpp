#include "shell/windows/player_entry.h"

#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/failed_report.h"
#include "shell/launch_options.h"
#include "shell/text_conversion.h"
#include "shell/windows/disc_picker.h"
#include "shell/windows/run_loop.h"

namespace hq7::platform::windows {
namespace {

constexpr DWORD kModulePathCapacity = 32768;

struct LocalFreeDeleter {
  void operator()(LPWSTR* arguments) const { LocalFree(arguments); }
};

// The arguments after the program name; none when the system cannot split the command line.
std::optional<std::vector<std::filesystem::path>> command_line_arguments() {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  for (int index = 1; index < count; ++index) paths.emplace_back(arguments.get()[index]);
  return paths;
}

std::optional<std::filesystem::path> executable_path() {
  std::vector<wchar_t> buffer(kModulePathCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kModulePathCapacity);
  if (length == 0 || length >= kModulePathCapacity) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

// Ends COM for the thread when it was started.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// The failure as one line on the standard error, for a terminal that started the player: where
// no window can open (under Wine without a usable display) no message box shows either.
void write_failure_line(std::string_view what) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string line = wide_to_utf8(kFailureCaption) + ": " + valid_utf8(what) + "\n";
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The folder of the run's reports, made before anything can fail, so that the earliest failure's
// report lands where every later one would. Made only below a root that is a folder.
void make_report_folder(const LaunchOptions& options) {
  std::error_code ignored;
  std::filesystem::create_directories(verification_report_folder(options.root), ignored);
}

// Always the line on the standard error; then the run's failed report in a verification run
// (unless its root is no folder to write below, which the run never makes), or the message box.
void report_failure(const LaunchOptions& options, const char* what, bool root_is_folder) noexcept {
  try {
    write_failure_line(what);
    if (options.verifying) {
      // The run's own report file, where the run's caller looks for it.
      if (root_is_folder)
        write_failed_report(verification_report_path(options, story_program(options.mode)), what);
      return;
    }
    const std::wstring text = decode_to_wide_lossy(what);
    MessageBoxW(nullptr, text.c_str(), kFailureCaption, MB_ICONERROR);
  } catch (...) {
  }
}

}  // namespace

int run_player(const PlayerProgram& program, HINSTANCE instance) noexcept {
  CommandLine command;
  try {
    const auto arguments = command_line_arguments();
    if (!arguments) return kExitFailed;
    command = parse_command_line(*arguments);
    if (!command.root_given) {
      const auto executable = executable_path();
      if (!executable) return kExitFailed;
      command.options.root = root_of_executable(*executable);
    }
  } catch (...) {
    return kExitFailed;
  }
  const LaunchOptions& options = command.options;
  try {
    if (command.root_given) check_player_root(options.root);
  } catch (const std::exception& error) {
    report_failure(options, error.what(), false);
    return kExitFailed;
  }
  try {
    if (options.verifying) make_report_folder(options);
    refuse_unknown_option(command);
    const ComScope com;
    SetProcessDPIAware();
    if (!choose_and_export_disc(command, program.tables)) return 0;
    return run_loop(options, program, instance);
  } catch (const std::exception& error) {
    report_failure(options, error.what(), true);
  } catch (...) {
    report_failure(options, "Unknown failure", true);
  }
  return kExitFailed;
}

}  // namespace hq7::platform::windows
