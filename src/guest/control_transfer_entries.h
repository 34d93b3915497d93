#pragma once

// Game routines of the script's control transfers that native callers may run, each either on
// a nesting level of its own or as a plain guest call.

#include <cstdint>
#include <span>

#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kUnrecoveredControlTransferMessage[] = "Unrecovered control-transfer entry";

class ControlTransferEntries final : public ReplacementFamily {
 public:
  // Run through NestedGuestCall with every argument.
  static std::span<const std::uint32_t> nested_members();
  // Run through call_guest_plain with a0 and a1.
  static std::span<const std::uint32_t> plain_members();

  bool handles(std::uint32_t target) const override;
  // The v0 of the run.
  std::uint64_t call(const RoutedCall& call) override;
};

}  // namespace hq7
