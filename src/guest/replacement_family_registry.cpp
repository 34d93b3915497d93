/*
 * Fills the router's fixed tables of families and native servers and names the server slots for
 * messages. Each slot takes one registration; a second throws std::logic_error and leaves the
 * first in place. The tables hold plain pointers, so a registered object must outlive the
 * registry's use of it.
 */
#include "guest/replacement_family_registry.h"

#include <stdexcept>
#include <string>

namespace hq7 {

const char* server_slot_name(ServerSlot slot) {
  switch (slot) {
    case ServerSlot::kActiveCardBank:
      return "active_card_bank";
    case ServerSlot::kDefaultContextEntry:
      return "default_context_entry";
    case ServerSlot::kServeFontObjectReset:
      return "serve_font_object_reset";
    case ServerSlot::kApplyFontStyleCode:
      return "apply_font_style_code";
    case ServerSlot::kDispatchSabFunction:
      return "dispatch_sab_function";
    case ServerSlot::kMeshUpdate:
      return "mesh_update";
    case ServerSlot::kFlashUpdate:
      return "flash_update";
    case ServerSlot::kParticleConstruct:
      return "particle_construct";
    case ServerSlot::kParticleUpdate:
      return "particle_update";
    case ServerSlot::kClearDisplayFields:
      return "clear_display_fields";
    case ServerSlot::kScriptDataEntries:
      return "run_script_data_entry";
    case ServerSlot::kChoiceEntries:
      return "run_choice_entry";
  }
  // Reached only by a value outside the enumeration, since each listed slot returns above.
  return "unknown server";
}

void ReplacementFamilyRegistry::add(FamilySlot slot, ReplacementFamily& family) {
  // A reference to the array element, so the assignment below fills the slot itself; at() throws
  // std::out_of_range for a slot beyond the table.
  ReplacementFamily*& entry = families_.at(static_cast<std::size_t>(slot));
  if (entry != nullptr) {
    // Registering kManagerOps twice, for example, reports slot 2.
    throw std::logic_error("Replacement family slot " +
                           std::to_string(static_cast<unsigned>(slot)) + " registered twice");
  }
  entry = &family;
}

void ReplacementFamilyRegistry::set_server(ServerSlot slot, SourceCallServer& server) {
  SourceCallServer*& entry = servers_.at(static_cast<std::size_t>(slot));
  if (entry != nullptr) {
    throw std::logic_error(std::string("Native server ") + server_slot_name(slot) +
                           " registered twice");
  }
  entry = &server;
}

}  // namespace hq7
