#pragma once

// The interface through which the call dispatcher hands on calls it cannot serve itself: the
// router runs a game routine named by its guest address on behalf of native code.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

class GuestCallDispatcher;

class SourceCallRouter {
 public:
  virtual ~SourceCallRouter() = default;
  // Runs or answers the routine at target and returns its v0. The dispatcher is the one whose
  // run made the call, for the nested runs the router starts.
  virtual std::uint64_t call(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                             std::uint32_t target, std::uint32_t a0, std::uint64_t a1,
                             std::uint64_t a2, std::uint64_t a3, SourceServices* services) = 0;
};

}  // namespace hq7
