/*
 * Carries bytes from a child to this process over an anonymous pipe, with a time limit on each
 * read. create() makes both ends, a launch duplicates the write end into the child, and read()
 * polls and reads the other. Call close_client() after the launch: while this process still holds
 * a write end, read() cannot see the end of the pipe, and a child that has died shows up only as a
 * timeout.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/inbound_pipe.h"

namespace hq7::platform {

InboundPipe::~InboundPipe() {
  close_client();
  if (server_ != kNoHandle) ::close(static_cast<int>(server_));
}

std::unique_ptr<InboundPipe> InboundPipe::create(const std::string& name, PipeFailure& failure) {
  failure = PipeFailure::kNone;
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    failure = PipeFailure::kServer;
    return nullptr;
  }
  std::unique_ptr<InboundPipe> pipe(new InboundPipe());
  // The name is only recorded; the pipe itself has none.
  pipe->name_ = name;
  pipe->server_ = ends[0];
  pipe->client_ = ends[1];
  // The child's copy of the write end is made by its launch; this one never reaches a child.
  return pipe;
}

void InboundPipe::close_client() noexcept {
  if (client_ == kNoHandle) return;
  ::close(static_cast<int>(std::exchange(client_, kNoHandle)));
}

// On a result other than kFilled the span may already hold some bytes, and their number is not
// reported.
PipeRead InboundPipe::read(std::span<std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Worked out anew each round, so small pieces and signals do not stretch the limit. The cast
    // drops fractions: with 0.9 ms left the count is 0 and the read times out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return PipeRead::kTimedOut;
    pollfd wanted{static_cast<int>(server_), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return PipeRead::kFailed;
    }
    if (ready == 0) return PipeRead::kTimedOut;
    const ssize_t got = ::read(static_cast<int>(server_), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return PipeRead::kFailed;
    }
    // The end of a plain pipe: every writer has closed its end.
    if (got == 0) return PipeRead::kStopped;
    done += static_cast<std::size_t>(got);
  }
  return PipeRead::kFilled;
}

bool InboundPipe::data_waiting() const {
  int waiting = 0;
  return ::ioctl(static_cast<int>(server_), FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace hq7::platform
