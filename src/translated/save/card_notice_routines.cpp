/*
 * Answers calls to the three guest addresses in kMembers with 0 and does nothing else, hands any
 * other target to raise_unrecovered_source_function, and registers the card_notice object under
 * its family slot.
 */
#include <algorithm>
#include <array>

#include "guest/source_call_router.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

// Sorted, for the membership test.
constexpr std::array<std::uint32_t, 3> kMembers = {0x10C978, 0x14E5C8, 0x14E5D8};

}  // namespace

std::span<const std::uint32_t> CardNoticeRoutines::members() { return kMembers; }

bool CardNoticeRoutines::handles(std::uint32_t target) const {
  // binary_search relies on ascending order, so an address inserted out of place could be missed
  // here and would then raise in call.
  return std::binary_search(kMembers.begin(), kMembers.end(), target);
}

std::uint64_t CardNoticeRoutines::call(const RoutedCall& call) {
  if (!handles(call.target())) raise_unrecovered_source_function(call.target());
  return 0;
}

void SaveModuleFamilies::register_in(ReplacementFamilyRegistry& registry) {
  registry.add(FamilySlot::kCardNoticeRoutines, card_notice);
}

}  // namespace hq7
