/*
 * Answers a call to a guest routine given by its address. Each routed call counts itself on its
 * host thread, then goes down a fixed list, and the first step that claims the address decides:
 * one forced native answer, the routine's translation, the built-in tables, the replacement
 * families, two address ranges, and at last an exception. Stubs and thunks are answered by routing
 * the routine they lead to, so one call can use several levels of the depth count. The semaphore
 * service works on records in guest memory and throws instead of waiting.
 */
#include "guest/source_call_router.h"

#include <array>
#include <stdexcept>
#include <string>

#include "guest/guest_access.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_hex.h"
#include "guest/guest_string.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router_tables.h"

namespace hq7 {

namespace {

thread_local std::uint32_t source_call_depth = 0;

// Counts one router call on this thread for the scope; a call past the limit raises before it
// counts, so the counter is untouched by the failure.
class DepthScope {
 public:
  DepthScope() {
    // With the limit of 256, a call that finds 255 active becomes the 256th, and one that finds
    // 256 throws. A constructor that throws has no destructor run, so checking before the
    // increment keeps the count balanced.
    if (source_call_depth >= kSourceCallDepthLimit) {
      throw std::runtime_error(kSourceCallDepthMessage);
    }
    ++source_call_depth;
  }
  ~DepthScope() { --source_call_depth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

// The routine that clears both display fields needs far more backward branches than a routed
// run allows; every routed call of it is answered natively instead.
constexpr std::uint32_t kClearDisplayFieldsRoutine = 0x13D048;
// The routine the adjusting thunk forwards to, itself a virtual-slot stub.
constexpr std::uint32_t kAdjustedSlotStub = 0x120B48;
constexpr std::uint32_t kAdjustingThunkOffset = 12;

// The semaphore records the service is bound to, besides the manager's frame semaphore.
constexpr std::array<std::uint32_t, 9> kBoundSemaphores = {
    0x204BC0, 0x205588, 0x2055A8, 0x207140, 0x207AA8, 0x207C58, 0x20C7D0, 0x210758, 0x2107C0};
// Records that the first acquire initialises, with their identifiers.
constexpr std::uint32_t kLazySemaphoreA = 0x210758;
constexpr std::uint32_t kLazySemaphoreAId = 10;
constexpr std::uint32_t kLazySemaphoreB = 0x207AA8;
constexpr std::uint32_t kLazySemaphoreBId = 11;
constexpr std::uint32_t kManagerFrameSemaphore = 0x48;

struct SourceSemaphore {
  static constexpr std::uint32_t kIdentifier = 0;
  static constexpr std::uint32_t kOwner = 4;
  static constexpr std::uint32_t kPending = 8;
  static constexpr std::int32_t kFree = -1;
  static constexpr std::int32_t kTaken = 1;
};

std::uint64_t sign_extend(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

bool is_bound_semaphore(GuestRam& ram, std::uint32_t semaphore) {
  for (const std::uint32_t bound : kBoundSemaphores) {
    if (semaphore == bound) return true;
  }
  // The manager's address lives in guest memory, so it is read anew here. While it is zero the
  // frame semaphore does not count as bound; without that test the bare offset 0x48 would match.
  const std::uint32_t manager = ram.load32(kManagerAddressWord);
  return manager != 0 && semaphore == manager + kManagerFrameSemaphore;
}

// Covers just the servers that live in the registry. serve_direct answers the others itself, so a
// new DirectServer value needs a case here or there, or its first call ends in the logic_error.
ServerSlot server_slot_of(DirectServer server) {
  switch (server) {
    case DirectServer::kActiveCardBank:
      return ServerSlot::kActiveCardBank;
    case DirectServer::kDefaultContextEntry:
      return ServerSlot::kDefaultContextEntry;
    case DirectServer::kServeFontObjectReset:
      return ServerSlot::kServeFontObjectReset;
    case DirectServer::kApplyFontStyleCode:
      return ServerSlot::kApplyFontStyleCode;
    case DirectServer::kDispatchSabFunction:
      return ServerSlot::kDispatchSabFunction;
    case DirectServer::kMeshUpdate:
      return ServerSlot::kMeshUpdate;
    case DirectServer::kFlashUpdate:
      return ServerSlot::kFlashUpdate;
    case DirectServer::kParticleConstruct:
      return ServerSlot::kParticleConstruct;
    case DirectServer::kParticleUpdate:
      return ServerSlot::kParticleUpdate;
    default:
      throw std::logic_error("Direct server without a registry slot");
  }
}

std::uint64_t serve_registered(const ReplacementFamilyRegistry& registry, ServerSlot slot,
                               const RoutedCall& call) {
  SourceCallServer* const server = registry.server(slot);
  if (server == nullptr) {
    throw std::runtime_error(std::string("Unregistered native server ") + server_slot_name(slot) +
                             " for source function 0x" + eight_digit_hex(call.target()));
  }
  return server->call(call);
}

std::uint64_t serve_direct(const ReplacementFamilyRegistry& registry, DirectServer server,
                           const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const auto a1 = static_cast<std::uint32_t>(call.a1());
  switch (server) {
    case DirectServer::kCallGuestPlain:
      return call_guest_plain(call.dispatcher, ram, call.target(), call.a0(), call.a1(),
                              call.services());
    case DirectServer::kSemaphoreService:
      return serve_source_semaphore(ram, call.target(), call.a0());
    case DirectServer::kGuestMemcpy:
      return guest_memcpy(ram, call.a0(), a1, static_cast<std::uint32_t>(call.a2()));
    case DirectServer::kGuestStrcmp:
      return static_cast<std::uint64_t>(guest_strcmp(ram, call.a0(), a1));
    case DirectServer::kGuestStrcpy:
      return guest_strcpy(ram, call.a0(), a1);
    case DirectServer::kGuestStrlen:
      return guest_strlen(ram, call.a0());
    case DirectServer::kAdjustingThunk: {
      // The object's first word is its table, and the adjustment lies 12 bytes below it: a table
      // at 0x200010 is read at 0x200004. The sum wraps at 32 bits, so an adjustment of 0xFFFFFFF0
      // moves a0 back by 16.
      const std::uint32_t table = call.load32(call.a0());
      const std::uint32_t adjustment = call.load32(table - kAdjustingThunkOffset);
      return call.route(kAdjustedSlotStub, call.a0() + adjustment, call.a1(), call.a2(), call.a3(),
                        call.services());
    }
    case DirectServer::kCleanupWithoutWork:
      return 0;
    case DirectServer::kMeshUpdate:
    case DirectServer::kFlashUpdate:
    case DirectServer::kParticleUpdate:
      serve_registered(registry, server_slot_of(server), call);
      return 0;
    case DirectServer::kParticleConstruct:
      // The mask clears the upper half of the result: 0xFFFFFFFF80001000 becomes 0x80001000.
      return serve_registered(registry, server_slot_of(server), call) & 0xFFFFFFFFu;
    default:
      return serve_registered(registry, server_slot_of(server), call);
  }
}

}  // namespace

void raise_unrecovered_source_function(std::uint32_t target) {
  throw std::runtime_error(kUnrecoveredSourceFunctionMessage + eight_digit_hex(target));
}

// An entry other than the acquire entry counts as a release. The checks come before the owner word
// changes, so a refused call leaves the owner as it was, apart from the first-use setup below.
std::uint64_t serve_source_semaphore(GuestRam& ram, std::uint32_t entry, std::uint32_t semaphore) {
  if (!is_bound_semaphore(ram, semaphore)) throw std::runtime_error(kUnboundSemaphoreMessage);
  const bool acquire = entry == kSemaphoreAcquireEntry;
  if (acquire && (semaphore == kLazySemaphoreA || semaphore == kLazySemaphoreB)) {
    const auto identifier =
        static_cast<std::int32_t>(ram.load32(semaphore + SourceSemaphore::kIdentifier));
    // Setup happens on acquire alone, so a release of a record still holding identifier 0 or -1
    // throws below. After setup the record passes the checks with identifier 10 or 11, owner -1
    // and nothing pending, and the same call goes on to take it.
    if (identifier == 0 || identifier == -1) {
      ram.store32(semaphore + SourceSemaphore::kIdentifier,
                  semaphore == kLazySemaphoreA ? kLazySemaphoreAId : kLazySemaphoreBId);
      ram.store32(semaphore + SourceSemaphore::kOwner,
                  static_cast<std::uint32_t>(SourceSemaphore::kFree));
      ram.store32(semaphore + SourceSemaphore::kPending, 0);
    }
  }
  const auto identifier =
      static_cast<std::int32_t>(ram.load32(semaphore + SourceSemaphore::kIdentifier));
  if (identifier <= 0 || ram.load32(semaphore + SourceSemaphore::kPending) != 0) {
    throw std::runtime_error(kUninitializedSemaphoreMessage);
  }
  const auto owner = static_cast<std::int32_t>(ram.load32(semaphore + SourceSemaphore::kOwner));
  // There is no waiting and no nesting: a second acquire finds 1 where it needs -1 and throws, and
  // so does a release of a free record.
  const std::int32_t expected = acquire ? SourceSemaphore::kFree : SourceSemaphore::kTaken;
  if (owner != expected) throw std::runtime_error(kSemaphoreOwnedMessage);
  ram.store32(
      semaphore + SourceSemaphore::kOwner,
      static_cast<std::uint32_t>(acquire ? SourceSemaphore::kTaken : SourceSemaphore::kFree));
  ram.store32(semaphore + SourceSemaphore::kPending, 0);
  return 0;
}

std::uint32_t StandardSourceCallRouter::depth() { return source_call_depth; }

std::uint64_t StandardSourceCallRouter::route(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                              const SourceCall& call) {
  // The scope needs a name to last until resolve returns; an unnamed temporary would end with its
  // own statement and leave nested calls uncounted.
  const DepthScope depth;
  return resolve(RoutedCall{dispatcher, *this, ram, call});
}

std::uint64_t StandardSourceCallRouter::resolve(const RoutedCall& call) {
  const std::uint32_t target = call.target();
  // Comes before the translation check, since the address lies in a region whose rule admits its
  // translated routines unless listed, and this one is not listed.
  if (target == kClearDisplayFieldsRoutine) {
    return serve_registered(registry_, ServerSlot::kClearDisplayFields, call);
  }
  // The translation wins over the tables. 0x1160D0, for example, runs translated if the
  // dispatcher's table holds it and is answered with 0 otherwise.
  if (in_translated_route_set(target, call.dispatcher.table().find(target) != nullptr)) {
    return NestedGuestCall(call.dispatcher, call.ram, target, call.a0(), call.a1(), call.a2(),
                           call.a3(), call.services());
  }
  const BuiltInRoute built_in = find_built_in_route(target);
  switch (built_in.kind) {
    case BuiltInRoute::Kind::kDirect:
      return serve_direct(registry_, built_in.direct->server, call);
    case BuiltInRoute::Kind::kVirtualSlot: {
      // The object arrives in a1 and moves to a0, while the stub's a0 becomes a1. Stub 0x11EC00
      // with offset 8 takes the method address from the word at table + 8.
      const auto object = static_cast<std::uint32_t>(call.a1());
      const std::uint32_t method =
          call.load32(call.load32(object) + built_in.virtual_slot->slot_offset);
      return call.route(method, object, call.a0(), call.a2(), call.a3(), call.services());
    }
    case BuiltInRoute::Kind::kZero:
      return 0;
    case BuiltInRoute::Kind::kConstant:
      return sign_extend(built_in.constant->result);
    case BuiltInRoute::Kind::kCommandStub: {
      const CommandStubForward& forward = *built_in.command_stub;
      // With mapping {3, 2} the routine is called with a0, a3, a2, a3. Going through route again
      // matters: stubs of 0x12C808 thus reach the native server for that address.
      const std::array<std::uint64_t, 4> slots = {call.a0(), call.a1(), call.a2(), call.a3()};
      return call.route(forward.command_routine, call.a0(), slots[forward.mapping.a1_slot],
                        slots[forward.mapping.a2_slot], call.a3(), call.services());
    }
    case BuiltInRoute::Kind::kNone:
      break;
  }
  if (ReplacementFamily* family = registry_.family_for(target)) return family->call(call);
  // The ranges are the last resort. 0x11E828, the last address of the choice range, never gets
  // here because the constant table names it.
  if (kScriptDataEntryRange.contains(target)) {
    return serve_registered(registry_, ServerSlot::kScriptDataEntries, call);
  }
  if (kChoiceEntryRange.contains(target)) {
    return serve_registered(registry_, ServerSlot::kChoiceEntries, call);
  }
  raise_unrecovered_source_function(target);
}

}  // namespace hq7
