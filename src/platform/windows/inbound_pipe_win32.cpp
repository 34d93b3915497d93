/*
 * Creates a named pipe and holds both ends: an overlapped server end that is read here, and an
 * inheritable client end for a child to write to. read fills a buffer piece by piece against one
 * deadline, waiting on the pipe's single event, so only one read may run at a time. Once the child
 * has its copy, close_client must drop this one; while it stays open, the child's end does not
 * break the pipe.
 */
#include <windows.h>

#include <utility>

#include "platform/inbound_pipe.h"
#include "platform/windows/utf8_wide.h"

namespace hq7::platform {
namespace {

constexpr DWORD kInputBufferBytes = 0x100000;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

InboundPipe::~InboundPipe() {
  close_client();
  if (server_ != kNoHandle) CloseHandle(as_handle(server_));
  if (event_ != kNoHandle) CloseHandle(as_handle(event_));
}

std::unique_ptr<InboundPipe> InboundPipe::create(const std::string& name, PipeFailure& failure) {
  failure = PipeFailure::kNone;
  // Each handle is stored as soon as it exists, so an early return lets the destructor close
  // whatever has been opened.
  std::unique_ptr<InboundPipe> pipe(new InboundPipe());
  pipe->name_ = name;
  const std::wstring wide_name = windows::utf8_to_wide(name);
  const HANDLE server = CreateNamedPipeW(
      wide_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kInputBufferBytes, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    failure = PipeFailure::kServer;
    return nullptr;
  }
  pipe->server_ = reinterpret_cast<std::intptr_t>(server);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the client connects it to the waiting instance, so no ConnectNamedPipe call is needed.
  const HANDLE client = CreateFileW(wide_name.c_str(), GENERIC_WRITE, 0, &inheritable,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    failure = PipeFailure::kClient;
    return nullptr;
  }
  pipe->client_ = reinterpret_cast<std::intptr_t>(client);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    failure = PipeFailure::kEvent;
    return nullptr;
  }
  pipe->event_ = reinterpret_cast<std::intptr_t>(event);
  return pipe;
}

void InboundPipe::close_client() noexcept {
  if (client_ == kNoHandle) return;
  CloseHandle(as_handle(std::exchange(client_, kNoHandle)));
}

PipeRead InboundPipe::read(std::span<std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  // The deadline covers the whole buffer, not each piece: with 500 ms, a first piece after 300 ms
  // leaves 200 ms for the rest.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = as_handle(event_);
    ResetEvent(overlapped.hEvent);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(bytes.size() - done);
    if (!ReadFile(as_handle(server_), bytes.data() + done, wanted, &got, &overlapped)) {
      // Any error other than a pending read counts as the end of the stream.
      if (GetLastError() != ERROR_IO_PENDING) return PipeRead::kStopped;
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      if (WaitForSingleObject(overlapped.hEvent, left) != WAIT_OBJECT_0) {
        CancelIoEx(as_handle(server_), &overlapped);
        // Cancelling is only a request. The system may still write to overlapped and the buffer,
        // so this waits for the read to finish before either can go out of use.
        GetOverlappedResult(as_handle(server_), &overlapped, &got, TRUE);
        return PipeRead::kTimedOut;
      }
      if (!GetOverlappedResult(as_handle(server_), &overlapped, &got, FALSE)) {
        // The writer closed its end while the read waited: the same end as before the read.
        const DWORD code = GetLastError();
        return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED ? PipeRead::kStopped
                                                                             : PipeRead::kFailed;
      }
    }
    // Without this return, reads that complete with no bytes would repeat without progress.
    if (got == 0) return PipeRead::kEmpty;
    done += got;
  }
  return PipeRead::kFilled;
}

bool InboundPipe::data_waiting() const {
  DWORD waiting = 0;
  // Peeking takes nothing out of the pipe; a failed peek counts as no data.
  return PeekNamedPipe(as_handle(server_), nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
}

}  // namespace hq7::platform
