/*
 * Forwards each input hook to the free function of the same name; without the hq7:: prefix the
 * name would find the member itself.
 */
#include "session/session_input_hooks.h"

#include "script/choice_services.h"
#include "text/glyph_fades.h"

namespace hq7 {

std::uint16_t SessionInputHooks::take_pad_edges(GuestRam& ram, std::uint32_t pad_record) {
  return hq7::take_pad_edges(ram, pad_record);
}

bool SessionInputHooks::current_label_unmarked(GuestRam& ram) {
  return hq7::current_label_unmarked(ram);
}

std::uint64_t SessionInputHooks::run_glyph_fade_command(const RoutedCall& call) {
  return hq7::run_glyph_fade_command(call);
}

}  // namespace hq7
