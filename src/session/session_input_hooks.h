#pragma once

// What the manager input entries ask of the layers above the guest core, for every session: the
// pad edges and the label mark test of the choice services' queries, and the text's glyph fade
// commands.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/manager_input_entries.h"
#include "guest/replacement_family.h"

namespace hq7 {

class SessionInputHooks final : public ManagerInputHooks {
 public:
  std::uint16_t take_pad_edges(GuestRam& ram, std::uint32_t pad_record) override;
  bool current_label_unmarked(GuestRam& ram) override;
  std::uint64_t run_glyph_fade_command(const RoutedCall& call) override;
};

}  // namespace hq7
