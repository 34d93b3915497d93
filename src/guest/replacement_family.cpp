/*
 * Carries out guest access and further routine calls on behalf of one routed call. With a calling
 * run present, loads and stores go through that run's memory, which can reach its scratchpad;
 * without one they go straight to the GuestRam. Further routines run either back through the
 * router or as a nested guest call of their translation.
 */
#include "guest/replacement_family.h"

#include "guest/guest_access.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"

namespace hq7 {

std::uint8_t RoutedCall::load8(std::uint32_t address) const {
  return args.caller != nullptr ? guest_load8(*args.caller, address) : ram.load8(address);
}

std::uint16_t RoutedCall::load16(std::uint32_t address) const {
  return args.caller != nullptr ? guest_load16(*args.caller, address) : ram.load16(address);
}

std::uint32_t RoutedCall::load32(std::uint32_t address) const {
  return args.caller != nullptr ? guest_load32(*args.caller, address) : ram.load32(address);
}

void RoutedCall::store8(std::uint32_t address, std::uint8_t value) const {
  if (args.caller != nullptr) return guest_store8(*args.caller, address, value);
  ram.store8(address, value);
}

void RoutedCall::store16(std::uint32_t address, std::uint16_t value) const {
  if (args.caller != nullptr) return guest_store16(*args.caller, address, value);
  ram.store16(address, value);
}

void RoutedCall::store32(std::uint32_t address, std::uint32_t value) const {
  if (args.caller != nullptr) return guest_store32(*args.caller, address, value);
  ram.store32(address, value);
}

std::uint64_t RoutedCall::route(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1,
                                std::uint64_t a2, std::uint64_t a3,
                                SourceServices* services) const {
  // The caller travels along, so scratchpad addresses among the arguments stay reachable. This
  // call's own services do not: a routine that needs them must be given them explicitly.
  return router.route(dispatcher, ram, SourceCall{routine, a0, a1, a2, a3, services, args.caller});
}

std::uint64_t RoutedCall::run_translation(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1,
                                          std::uint64_t a2, std::uint64_t a3) const {
  // Looked up first, so a routine without a translation is refused before a nested call starts.
  if (dispatcher.table().find(routine) == nullptr) raise_unrecovered_source_function(routine);
  return NestedGuestCall(dispatcher, ram, routine, a0, a1, a2, a3, args.services);
}

}  // namespace hq7
