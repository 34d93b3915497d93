#pragma once

// A pipe that a child writes into and this process reads from: the read end (the server) stays
// here, the write end (the client) is inherited by one child as its standard output. On Windows it
// is a named pipe ("\\.\pipe\..."), inbound, overlapped, the one instance of its name, local
// clients only, in byte mode with an input buffer of 1 MiB; elsewhere a plain pipe, whose name is
// only kept.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace hq7::platform {

enum class PipeFailure {
  kNone,
  // The server end, the client end or the read event could not be made.
  kServer,
  kClient,
  kEvent,
};

enum class PipeRead {
  kFilled,
  // The writer has gone (its end closed) before the span was filled, whether before the read
  // began or while it waited.
  kStopped,
  kTimedOut,
  // A read that began could not be completed.
  kFailed,
  // The system reported a read of no bytes.
  kEmpty,
};

class InboundPipe {
 public:
  ~InboundPipe();
  InboundPipe(const InboundPipe&) = delete;
  InboundPipe& operator=(const InboundPipe&) = delete;

  // Null, with the stage that failed, when the pipe cannot be made.
  static std::unique_ptr<InboundPipe> create(const std::string& name, PipeFailure& failure);

  const std::string& name() const { return name_; }
  // The write end, inheritable, for a child's standard output; closed once the child holds it.
  std::intptr_t client() const { return client_; }
  void close_client() noexcept;
  // Fills bytes within timeout, counted from the call.
  PipeRead read(std::span<std::uint8_t> bytes, std::chrono::milliseconds timeout);
  // Whether bytes wait to be read.
  bool data_waiting() const;

 private:
  InboundPipe() = default;

  static constexpr std::intptr_t kNoHandle = -1;

  std::string name_;
  std::intptr_t server_ = kNoHandle;
  std::intptr_t client_ = kNoHandle;
  // Windows: the manual-reset event of the overlapped reads.
  [[maybe_unused]] std::intptr_t event_ = kNoHandle;
};

}  // namespace hq7::platform
