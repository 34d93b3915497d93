/*
 * Maps calls to the name input's game routine addresses onto native functions. The router's family
 * and the service's hook both end in the free run_name_input_entry, whose switch unpacks a0 and a1
 * as the chosen routine expects and supplies its v0. Ports that work on registers get a fresh
 * frame, other functions are called directly, and the two widget methods are routed on to whatever
 * the object's vtable names. The service's remaining methods pass straight through to the
 * namespace's functions.
 */
#include "text/name_input_entries.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/guest_hex.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "text/chart_port_frame.h"
#include "text/name_editor.h"
#include "text/name_grid_builder.h"
#include "text/name_grid_cursor.h"
#include "text/name_grid_view.h"
#include "text/name_input_arena.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using N = NameInputRoutine;

// Must list the same addresses as the switch in run_name_input_entry: one missing here is not
// claimed by the family, and one without a case raises an error when called.
constexpr std::array<std::uint32_t, 9> kNameInputRoutines = {
    N::kBuildObjects, N::kEditorStep,    N::kAppendCharacter, N::kDeleteCharacter, N::kMoveCursor,
    N::kEditorMethod, N::kWidgetMethodA, N::kWidgetMethodB,   N::kTranslatedEntry,
};

// The vtable slots of the widget's two methods that 0x120CB8 and 0x120CE8 forward to.
constexpr std::uint32_t kWidgetSlotA = 76;
// Both slots are byte offsets into a table of 4-byte addresses, so 76 is entry 19 and 88 is entry
// 22.
constexpr std::uint32_t kWidgetSlotB = 88;

// A replacement run as a routine: a fresh frame with a0, the port's v0.
template <typename Port>
std::uint64_t run_port(const RoutedCall& via, std::uint32_t a0, Port port) {
  ChartPortFrame frame(via.ram, via.services());
  frame.set_word(PortRegister::kA0, a0);
  port(frame);
  // Returns the register itself rather than its 32-bit word, so the upper half of v0 is not cut
  // off here.
  return static_cast<std::uint64_t>(frame.reg(PortRegister::kV0));
}

std::uint32_t manager_of(GuestRam& ram) { return ram.load32(kManagerAddressWord); }

// The object arrives in a1 and its first word points to the vtable. The arguments swap places on
// the way: the method receives the object as its first argument and the caller's a0 as its second.
std::uint64_t forward_to_method(const RoutedCall& via, std::uint32_t slot, std::uint32_t a0,
                                std::uint64_t a1) {
  const auto object = static_cast<std::uint32_t>(a1);
  const std::uint32_t method = via.ram.load32(via.ram.load32(object) + slot);
  return via.route(method, object, a0, 0, 0, via.services());
}

}  // namespace

bool is_name_input_entry(std::uint32_t address) {
  return std::find(kNameInputRoutines.begin(), kNameInputRoutines.end(), address) !=
         kNameInputRoutines.end();
}

std::uint64_t run_name_input_entry(const RoutedCall& via, std::uint32_t routine, std::uint32_t a0,
                                   std::uint64_t a1) {
  GuestRam& ram = via.ram;
  switch (routine) {
    case N::kBuildObjects:
      return run_port(via, a0, build_name_input_objects);
    case N::kEditorStep: {
      const std::uint32_t manager = manager_of(ram);
      const std::uint32_t block = ram.load32(manager + NameInputManager::kBlock);
      // run_name_editor is given the manager and not the editor, so a0 has to be the editor of the
      // manager's current block; otherwise a different editor from the one requested would be
      // stepped.
      if (block == 0 || ram.load32(block + NameInputBlock::kEditor) != a0) {
        throw std::runtime_error(kAnotherNameEditorMessage);
      }
      run_name_editor(via, manager);
      return 0;
    }
    case N::kAppendCharacter:
      append_name_character(ram, manager_of(ram), a0, static_cast<std::uint32_t>(a1));
      return 0;
    case N::kDeleteCharacter:
      delete_name_character(ram, manager_of(ram), a0);
      return 0;
    case N::kMoveCursor:
      return run_port(via, a0, move_name_cursor);
    case N::kEditorMethod:
      // Here the manager comes from the caller in a1 instead of the global word, a0 is not used,
      // and the result is 1 where the direct step returns 0.
      run_name_editor(via, static_cast<std::uint32_t>(a1));
      return 1;
    case N::kWidgetMethodA:
      return forward_to_method(via, kWidgetSlotA, a0, a1);
    case N::kWidgetMethodB:
      return forward_to_method(via, kWidgetSlotB, a0, a1);
    case N::kTranslatedEntry:
      // Runs the guest routine at this address as a nested call with both arguments unchanged,
      // instead of a native function.
      return NestedGuestCall(via.dispatcher, ram, routine, a0, a1, 0, 0, via.services());
    default:
      throw std::invalid_argument(kUnknownNameRoutineMessage);
  }
}

std::uint64_t NameInputEntries::call(const RoutedCall& call) {
  return run_name_input_entry(call, call.target(), call.a0(), call.a1());
}

std::uint64_t NameInputService::run_name_input_entry(const GuestCallDispatcher& dispatcher,
                                                     GuestRam& ram, std::uint32_t routine,
                                                     std::uint32_t a0, std::uint64_t a1,
                                                     SourceServices* services) {
  // The router is needed to build the RoutedCall, through which the widget methods reach their
  // targets, so its absence is reported before anything runs.
  SourceCallRouter* const router = dispatcher.parts().router;
  if (router == nullptr) {
    throw std::logic_error("No source call router for " + guest_address_text(routine));
  }
  const RoutedCall via{dispatcher, *router, ram, SourceCall{routine, a0, a1, 0, 0, services}};
  return hq7::run_name_input_entry(via, routine, a0, a1);
}

std::uint32_t NameInputService::allocate_name_editor_task(GuestRam& ram, std::uint32_t record,
                                                          std::uint32_t size) {
  // The hq7 qualifier is required here and in the methods below: without it the name would find
  // this member, which takes the same arguments, and the call would recurse without end.
  return hq7::allocate_name_editor_task(ram, record, size);
}

void NameInputService::refresh_name_editor_tasks(GuestRam& ram) {
  hq7::refresh_name_editor_tasks(ram);
}

void NameInputService::run_pending_panel_callback(const GuestCallDispatcher& dispatcher,
                                                  GuestRam& ram, SourceServices& services) {
  hq7::run_pending_panel_callback(dispatcher, ram, services);
}

bool NameInputService::select_name_grid_cell(GuestRam& ram, std::uint32_t manager,
                                             std::int32_t grid_index) {
  return hq7::select_name_grid_cell(ram, manager, grid_index);
}

}  // namespace hq7
