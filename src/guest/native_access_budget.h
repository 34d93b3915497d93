#pragma once

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

// Counts the accesses of one native step: a budget of N allows exactly N bounds checks and the
// next one raises "Native step memory-access budget exhausted" before its access is made.
class NativeAccessBudget {
 public:
  static constexpr std::uint64_t kBuilderCount = 8'000'000;
  static constexpr std::uint64_t kAdvanceCount = 16'000'000;
  static constexpr std::uint64_t kLoopTickCount = 32'000'000;

  // Raises "Invalid/nested native access budget" when ram has a budget open already.
  NativeAccessBudget(GuestRam& ram, std::uint64_t count) : ram_(ram) { ram_.open_budget(count); }
  // Closing keeps the last remaining count and leaves the transaction state alone.
  ~NativeAccessBudget() { ram_.close_budget(); }
  NativeAccessBudget(const NativeAccessBudget&) = delete;
  NativeAccessBudget& operator=(const NativeAccessBudget&) = delete;

 private:
  GuestRam& ram_;
};

}  // namespace hq7
