/*
 * Starts a child process without a console window, with its input from the null device, its errors
 * in a log file and its output in a pipe or that same log. launch opens inheritable handles, names
 * them in an attribute list and creates the process; the returned ChildProcess then owns the
 * process handle, and closing it ends a child that still runs. A ChildStopper holds a duplicate
 * handle of its own, so it can end the child without touching the ChildProcess it came from.
 */
#include <windows.h>

#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/inbound_pipe.h"
#include "platform/windows/utf8_wide.h"

namespace hq7::platform {
namespace {

// Closes its handle at the end of the scope, so the early returns in launch need no cleanup. Null
// and INVALID_HANDLE_VALUE both count as empty, because Win32 calls report failure with either.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The attribute list that names the only handles the child inherits.
class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T bytes = 0;
    // This first call is expected to fail; it is made only to learn how many bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, count, 0, &bytes);
    // The list lives inside this storage, so the vector must not be resized again while list_ is
    // in use. Copying is deleted for the same reason.
    storage_.resize(bytes);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (bytes == 0 || !InitializeProcThreadAttributeList(list_, count, 0, &bytes)) list_ = nullptr;
  }
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

HANDLE process_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ChildStopper::~ChildStopper() { release(); }

// The source is left with kNoHandle, so exactly one object closes the handle.
ChildStopper::ChildStopper(ChildStopper&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

ChildStopper& ChildStopper::operator=(ChildStopper&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void ChildStopper::stop() const noexcept {
  // The child's exit code becomes 2, the same as when ChildProcess::close ends it.
  if (handle_ != kNoHandle) TerminateProcess(process_of(handle_), 2);
}

void ChildStopper::release() noexcept {
  if (handle_ != kNoHandle) CloseHandle(process_of(std::exchange(handle_, kNoHandle)));
}

ChildProcess::~ChildProcess() { close(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

ChildProcess ChildProcess::launch(const ChildLaunch& launch, LaunchFailure& failure) {
  failure = LaunchFailure::kNone;
  // TRUE makes the handles inheritable; the handle list below can only name handles that are.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Shared for writing too: a decoder that has just ended may hold its copy of the log a moment
  // longer (Wine closes a killed child's handles after the child counts as ended).
  const OwnedHandle log(CreateFileW(launch.log.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  const OwnedHandle null_device(CreateFileW(L"NUL", GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            OPEN_EXISTING, 0, nullptr));
  if (!log.valid() || !null_device.valid()) {
    failure = LaunchFailure::kLogOrInput;
    return {};
  }
  const HANDLE output =
      launch.output != nullptr ? reinterpret_cast<HANDLE>(launch.output->client()) : log.get();
  // The attribute list keeps a pointer to this array rather than a copy, so the vector must stay
  // unchanged until CreateProcessW has returned. The output is added only when it is a pipe;
  // otherwise it is the log, which is listed already.
  std::vector<HANDLE> inherited = {null_device.get(), log.get()};
  if (launch.output != nullptr) inherited.push_back(output);

  const AttributeList attributes(1);
  if (attributes.get() == nullptr) {
    failure = LaunchFailure::kAttributes;
    return {};
  }
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                 nullptr)) {
    failure = LaunchFailure::kHandleList;
    return {};
  }
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT; otherwise
  // the attribute list would not be taken up.
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = log.get();
  startup.lpAttributeList = attributes.get();

  // CreateProcessW may write into the command line, so it gets a buffer of its own that can be
  // changed.
  std::wstring command_line = windows::utf8_to_wide(launch.command_line);
  PROCESS_INFORMATION process{};
  // Inheritance must be TRUE for the handle list to work; the list then narrows it to the two or
  // three handles named.
  if (!CreateProcessW(launch.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &process)) {
    failure = LaunchFailure::kCreate;
    return {};
  }
  // Closing the thread handle does not affect the running thread; only the process handle is
  // needed from here on.
  CloseHandle(process.hThread);
  ChildProcess child;
  child.handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  return child;
}

// Returns true once the child has ended, and at once when there is no child. Without a timeout it
// waits until the end; a wait that runs out or fails gives false.
bool ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (handle_ == kNoHandle) return true;
  const DWORD limit = timeout ? static_cast<DWORD>(timeout->count()) : INFINITE;
  return WaitForSingleObject(process_of(handle_), limit) == WAIT_OBJECT_0;
}

void ChildProcess::terminate(std::uint32_t exit_code) {
  if (handle_ != kNoHandle) TerminateProcess(process_of(handle_), exit_code);
}

std::optional<std::uint32_t> ChildProcess::exit_code() {
  DWORD code = 0;
  // GetExitCodeProcess succeeds for a running child too and stores STILL_ACTIVE, so that value is
  // reported as no exit code yet.
  if (handle_ == kNoHandle || !GetExitCodeProcess(process_of(handle_), &code) ||
      code == STILL_ACTIVE) {
    return std::nullopt;
  }
  return code;
}

void ChildProcess::close() noexcept {
  if (handle_ == kNoHandle) return;
  const HANDLE process = process_of(std::exchange(handle_, kNoHandle));
  // A wait of zero only asks whether the child has ended. TerminateProcess returns before the
  // ending is complete, so the second wait holds close back until the process is really gone.
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process, 2);
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
}

ChildStopper ChildProcess::stopper() const {
  ChildStopper stopper;
  HANDLE duplicate = nullptr;
  // Not inheritable: no later child may hold it.
  if (handle_ != kNoHandle &&
      DuplicateHandle(GetCurrentProcess(), process_of(handle_), GetCurrentProcess(), &duplicate,
                      PROCESS_TERMINATE | SYNCHRONIZE, FALSE, 0)) {
    stopper.handle_ = reinterpret_cast<std::intptr_t>(duplicate);
  }
  return stopper;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

std::uint64_t millisecond_ticks() { return GetTickCount64(); }

}  // namespace hq7::platform
