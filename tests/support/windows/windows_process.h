#pragma once

// Helpers for Windows-side tests that start other programs of the build and look at the windows
// they open. Every program of a build lands in the test program's own folder. Tests that need a
// window simply open one: scripts/test runs the Windows tests with an Xvfb display of their own.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hq7::testing {

// The folder of the running test program, where the build puts every program.
std::filesystem::path program_folder();

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& text);

// A started program; ended by force if it is still running when the object goes.
class ChildProcess {
 public:
  // Starts program with the given whole command line in folder (the caller's folder when empty).
  // Throws std::runtime_error when the process cannot be created.
  ChildProcess(const std::filesystem::path& program, const std::wstring& command_line,
               const std::filesystem::path& folder = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  DWORD id() const { return id_; }
  // The exit code once the program has ended within the timeout, else nothing.
  std::optional<DWORD> wait(std::chrono::milliseconds timeout);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Runs a program to its end and returns its exit code; fails the calling test by exception when it
// does not end within the timeout.
DWORD run_program(const std::filesystem::path& program, const std::wstring& command_line,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The first visible top-level window of process_id with exactly this caption, waited for.
std::optional<HWND> wait_for_window(DWORD process_id, const std::wstring& caption,
                                    std::chrono::milliseconds timeout);

// Whether the window belongs to a process whose program file lies below folder (every window of a
// test run lies on one desktop, so a test tells its own programs' windows from those of the other
// test processes this way).
bool window_of_program_in(HWND window, const std::filesystem::path& folder);

// The first top-level window of this process with the class name, waited for (windows of the same
// class in other processes are not this one's); null when none shows within the timeout.
HWND wait_for_own_window(const wchar_t* class_name, std::chrono::milliseconds timeout);

// The texts of a window's child controls of class "Static", in z-order.
std::vector<std::wstring> static_texts(HWND window);

// Waits until path exists, or the timeout passes.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout);

}  // namespace hq7::testing
