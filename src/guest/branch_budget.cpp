/*
 * Builds and throws the exhaustion error out of line, keeping string code out of
 * BranchBudget::charge.
 */
#include "guest/branch_budget.h"

#include <stdexcept>

#include "guest/guest_hex.h"

namespace hq7::detail {

void throw_branch_budget_exhausted(std::uint32_t target) {
  throw std::runtime_error("EE branch budget exhausted at " + guest_address_text(target));
}

}  // namespace hq7::detail
