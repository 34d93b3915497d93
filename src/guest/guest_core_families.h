#pragma once

// The replacement families and native servers that the guest core itself provides, and their
// registration.

#include "guest/control_transfer_entries.h"
#include "guest/record_scope_entries.h"
#include "guest/replacement_family_registry.h"

namespace hq7 {

struct GuestCoreFamilies {
  RecordScopeEntries record_scope;
  ControlTransferEntries control_transfer;

  // Registers both in their slots of registry, which must not outlive this object.
  void register_in(ReplacementFamilyRegistry& registry);
};

}  // namespace hq7
