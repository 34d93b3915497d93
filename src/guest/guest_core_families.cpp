/*
 * Puts the guest core's two replacement families into their fixed slots of a registry.
 */
#include "guest/guest_core_families.h"

namespace hq7 {

void GuestCoreFamilies::register_in(ReplacementFamilyRegistry& registry) {
  registry.add(FamilySlot::kRecordScopeEntries, record_scope);
  registry.add(FamilySlot::kControlTransferEntries, control_transfer);
}

}  // namespace hq7
