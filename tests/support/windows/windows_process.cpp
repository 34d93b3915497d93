/*
 * Starts programs for tests and polls the desktop and the file system until what they should
 * produce appears. A ChildProcess owns the process handle; its id goes to wait_for_window, and the
 * window found there can be passed to static_texts. The enumerating functions hand Win32 a
 * callback plus a pointer to a local result, which works because the enumeration finishes before
 * the call returns. The waiting loops measure against the steady clock, so a change of the system
 * time does not stretch or cut a timeout.
 */
#include "support/windows/windows_process.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hq7::testing {

std::filesystem::path program_folder() {
  std::vector<wchar_t> buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // Zero means the call failed; a path that does not fit is cut and reported as the full buffer
  // size, so that length is refused too.
  if (length == 0 || length >= buffer.size()) throw std::runtime_error("Cannot read test path");
  return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
}

std::wstring widen(const std::string& utf8) {
  // The conversion call rejects a zero length, so without this return empty text would be thrown
  // as invalid.
  if (utf8.empty()) return std::wstring();
  // The first call has no output buffer and only counts; malformed UTF-8 makes it return 0. The
  // byte count is passed explicitly, so no terminator is counted: the two bytes C3 A9 give length
  // 1.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) throw std::runtime_error("Invalid UTF-8 text");
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      text.data(), length);
  return text;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  // With flags 0 an unpaired surrogate becomes U+FFFD instead of failing, so an odd path can still
  // be put into an error message.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::wstring& command_line,
                           const std::filesystem::path& folder) {
  // CreateProcessW may write into its command line, so it gets a private, terminated copy.
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const std::wstring folder_text = folder.wstring();
  // Wine now and then fails a process creation with an internal error while many are started at
  // once; that is the emulator's hiccup, not the program's, so it is tried again a few times.
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder_text.empty() ? nullptr : folder_text.c_str(), &startup, &info))
      break;
    const DWORD error = GetLastError();
    // Any other error throws at once. The internal error throws on the fifth attempt, after four
    // pauses of 50 ms.
    if (error != ERROR_INTERNAL_ERROR || attempt == kAttempts) {
      throw std::runtime_error("Cannot start " + narrow(program.wstring()) + " (error " +
                               std::to_string(error) + ")");
    }
    Sleep(50);
  }
  CloseHandle(info.hThread);
  // Holding this handle open also keeps Windows from giving the id to another process while the
  // object lives.
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

ChildProcess::~ChildProcess() {
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 255);
    // TerminateProcess returns before the process is gone, so up to five seconds are allowed for
    // it to end.
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

std::optional<DWORD> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // On a timeout the program keeps running and wait may be called again. Waiting on the handle,
  // not reading the code first, avoids mistaking a running process's 259 for an exit code.
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) throw std::runtime_error("Cannot read exit code");
  return code;
}

DWORD run_program(const std::filesystem::path& program, const std::wstring& command_line,
                  std::chrono::milliseconds timeout) {
  ChildProcess child(program, command_line);
  const std::optional<DWORD> code = child.wait(timeout);
  // The throw unwinds child, whose destructor ends the late program.
  if (!code) throw std::runtime_error(narrow(program.wstring()) + " did not end in time");
  return *code;
}

namespace {

struct WindowSearch {
  DWORD process_id;
  const std::wstring* caption;
  HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // TRUE asks EnumWindows for the next window; FALSE, returned on a match, stops it.
  if (owner != search->process_id || !IsWindowVisible(window)) return TRUE;
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  if (*search->caption != text) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK collect_static(HWND window, LPARAM context) {
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  if (lstrcmpiW(class_name, L"Static") == 0) {
    const int length = GetWindowTextLengthW(window);
    // One extra place holds the terminator, which the resize drops: "OK" reads into 3 characters
    // and is stored as 2.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(text);
  }
  return TRUE;
}

}  // namespace

std::optional<HWND> wait_for_window(DWORD process_id, const std::wstring& caption,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search runs before the deadline is tested, so even a zero timeout looks once.
  do {
    WindowSearch search{process_id, &caption, nullptr};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool window_of_program_in(HWND window, const std::filesystem::path& folder) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
  if (process == nullptr) return false;
  std::wstring image(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
  DWORD size = static_cast<DWORD>(image.size());
  const BOOL named = QueryFullProcessImageNameW(process, 0, image.data(), &size);
  CloseHandle(process);
  if (!named) return false;
  image.resize(size);
  // Compared as the file system does, without regard to case.
  const auto lowered = [](const std::filesystem::path& path) {
    std::wstring text = std::filesystem::path(path).make_preferred().wstring();
    CharLowerW(text.data());
    return text;
  };
  const std::wstring program = lowered(image);
  std::wstring prefix = lowered(folder);
  // The closing separator keeps C:\build from matching C:\build2\a.exe.
  if (!prefix.empty() && prefix.back() != L'\\') prefix.push_back(L'\\');
  return program.rfind(prefix, 0) == 0;
}

HWND wait_for_own_window(const wchar_t* class_name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    // Passing the previous window resumes the search behind it, so windows of other processes are
    // stepped over. Visibility is not tested here, unlike in wait_for_window.
    for (HWND window = FindWindowExW(nullptr, nullptr, class_name, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, class_name, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == GetCurrentProcessId()) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return nullptr;
}

std::vector<std::wstring> static_texts(HWND window) {
  std::vector<std::wstring> texts;
  EnumChildWindows(window, collect_static, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// True says that the path exists, not that its writer has finished with it.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace hq7::testing
