#pragma once

#include <cstdint>

#include "guest/guest_memory.h"

namespace hq7 {

namespace detail {
[[noreturn]] void throw_branch_budget_exhausted(std::uint32_t target);
}

struct BranchBudget {
  // Charged at every taken backward branch with the loop head's address: a budget of N allows N
  // of them and the next raises "EE branch budget exhausted at 0x" + target.
  static void charge(GuestMemory& memory, std::uint32_t target) {
    if (memory.branch_budget == 0) [[unlikely]] {
      detail::throw_branch_budget_exhausted(target);
    }
    --memory.branch_budget;
  }
};

}  // namespace hq7
