/*
 * Reads the steady clock as a 64-bit nanosecond count and builds the host that sessions borrow
 * their engine, disc and outputs from.
 */
#include "session/session_host.h"

#include <chrono>

namespace hq7 {

std::uint64_t steady_clock_nanoseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Disc and environment are held by reference and must outlive the host. An empty trace path leaves
// tracing off.
SessionHost::SessionHost(SessionEngine engine, SharedDiscImage& disc,
                         const platform::Environment& environment, SteadyClock steady_clock,
                         AudioFactory audio_factory)
    : engine_(engine),
      disc_(disc),
      environment_(environment),
      steady_clock_(std::move(steady_clock)),
      audio_factory_(std::move(audio_factory)),
      frame_trace_(!environment.path_variable(kFrameTraceVariable).empty()) {}

}  // namespace hq7
