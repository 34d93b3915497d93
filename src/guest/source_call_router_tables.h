#pragma once

// The built-in lists of the source call router: which game routines run as their translation,
// which addresses a native server answers directly, and the four tables of stubs and trivial
// routines that the router answers without running any game code. Every table is sorted by guest
// address and searched for an exact match.

#include <cstdint>
#include <span>

namespace hq7 {

// A game stub that calls a virtual method of the object passed in a1: the method is the word at
// slot_offset in the object's method table.
struct VirtualSlotStub {
  std::uint32_t stub;
  std::uint32_t slot_offset;
};

// A game routine whose result is fixed; the router answers it with the result sign-extended.
struct ConstantResult {
  std::uint32_t routine;
  std::int32_t result;
};

// Where a command stub takes the a1 and a2 of its forwarded call from, as argument slots of the
// stub itself: 0 is a0, 1 is a1, 2 is a2, 3 is a3. a0 and a3 are always passed on unchanged.
struct StubArgumentMapping {
  std::uint8_t a1_slot;
  std::uint8_t a2_slot;

  friend constexpr bool operator==(const StubArgumentMapping&,
                                   const StubArgumentMapping&) = default;
};

inline constexpr StubArgumentMapping kForwardA1A2{1, 2};
inline constexpr StubArgumentMapping kForwardA3A2{3, 2};
inline constexpr StubArgumentMapping kForwardA2A2{2, 2};
inline constexpr StubArgumentMapping kForwardA2A3{2, 3};

// An adapter stub of a script command routine; every stub of one routine shares its mapping.
struct CommandStubForward {
  std::uint32_t stub;
  std::uint32_t command_routine;
  StubArgumentMapping mapping;
};

// The native servers that answer an address directly, in place of the game routine.
enum class DirectServer : std::uint8_t {
  kActiveCardBank,
  kDefaultContextEntry,
  kCallGuestPlain,
  kServeFontObjectReset,
  kApplyFontStyleCode,
  kDispatchSabFunction,
  kSemaphoreService,
  kMeshUpdate,
  kFlashUpdate,
  kParticleConstruct,
  kParticleUpdate,
  // The effect cleanups that do no work (mesh, flash, tint, particles, tint curve): the game's
  // task delete calls them before it frees the task.
  kCleanupWithoutWork,
  kGuestMemcpy,
  kGuestStrcmp,
  kGuestStrcpy,
  kGuestStrlen,
  kAdjustingThunk,
};

struct DirectServedAddress {
  std::uint32_t address;
  DirectServer server;
};

// The semaphore service acquires at one entry and releases at the other.
inline constexpr std::uint32_t kSemaphoreAcquireEntry = 0x1536A8;
inline constexpr std::uint32_t kSemaphoreReleaseEntry = 0x153A70;

// An inclusive range of guest addresses.
struct GuestAddressRange {
  std::uint32_t first;
  std::uint32_t last;

  constexpr bool contains(std::uint32_t address) const {
    return address >= first && address <= last;
  }
};

// The script data service entries and the choice entries, asked for after every table and
// replacement family.
inline constexpr GuestAddressRange kScriptDataEntryRange{0x10D3D0, 0x10FAC8};
inline constexpr GuestAddressRange kChoiceEntryRange{0x117D00, 0x11E828};

// How a guest region decides which of its translated routines the router runs as translations.
enum class RouteRegionRule : std::uint8_t {
  kOnly,       // the listed routines are the members
  kAllExcept,  // every translated routine except the listed ones is a member
  kAll,        // every translated routine is a member
  kNone,       // no routine is a member
};

// One guest region of the translated route set. The counts describe the complete translation of
// the game: how many translated routines the region holds and how many of them are members.
struct TranslatedRouteRegion {
  GuestAddressRange range;
  std::uint32_t translated_count;
  std::uint32_t member_count;
  RouteRegionRule rule;
  std::span<const std::uint32_t> listed;
};

// The tables, each sorted by its address with no address twice.
std::span<const VirtualSlotStub> virtual_slot_stub_table();
std::span<const std::uint32_t> zero_result_table();
std::span<const ConstantResult> constant_result_table();
std::span<const CommandStubForward> command_stub_forward_table();
std::span<const DirectServedAddress> direct_served_addresses();
// Contiguous regions in address order.
std::span<const TranslatedRouteRegion> translated_route_regions();

// Exact-match lookups; null when the address has no row.
const VirtualSlotStub* find_virtual_slot_stub(std::uint32_t stub);
bool is_zero_result_routine(std::uint32_t routine);
const ConstantResult* find_constant_result(std::uint32_t routine);
const CommandStubForward* find_command_stub_forward(std::uint32_t stub);
const DirectServedAddress* find_direct_served_address(std::uint32_t address);

// The first of the tables that names an address, in the router's order of asking them (direct
// servers, virtual-slot stubs, zero results, constant results, command stubs), with its row.
struct BuiltInRoute {
  enum class Kind : std::uint8_t { kNone, kDirect, kVirtualSlot, kZero, kConstant, kCommandStub };
  Kind kind = Kind::kNone;
  const DirectServedAddress* direct = nullptr;
  const VirtualSlotStub* virtual_slot = nullptr;
  const ConstantResult* constant = nullptr;
  const CommandStubForward* command_stub = nullptr;
};
// One search over an index of every table's addresses, built on first use.
BuiltInRoute find_built_in_route(std::uint32_t address);

// Whether the router runs the routine at `address` as its translation. `is_translated` says
// whether the translated function table holds a translation for the address: only translated
// routines can be members, and the region's rule then decides. Addresses outside every region
// are never members.
bool in_translated_route_set(std::uint32_t address, bool is_translated);

}  // namespace hq7
