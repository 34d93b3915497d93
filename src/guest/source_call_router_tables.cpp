/*
 * Looks up guest addresses in the built-in tables. The single-table lookups are binary searches,
 * while find_built_in_route merges five tables into one index on its first call, lets the earlier
 * table win where two name an address, and answers from a hash over it. in_translated_route_set
 * works apart from these: it finds the region of an address and applies that region's rule. The
 * binary searches give right answers only while the tables stay sorted.
 */
#include "guest/source_call_router_tables.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace hq7 {
namespace {

// The row of `rows` whose key is `address`, or null.
template <typename Row, typename Key>
const Row* find_row(std::span<const Row> rows, std::uint32_t address, Key key) {
  // The search stops at the first row not below the address, which can be a larger neighbour or
  // the end, so the key is compared once more.
  const auto it = std::lower_bound(rows.begin(), rows.end(), address,
                                   [&](const Row& row, std::uint32_t a) { return key(row) < a; });
  return it != rows.end() && key(*it) == address ? &*it : nullptr;
}

bool listed(std::span<const std::uint32_t> addresses, std::uint32_t address) {
  return std::binary_search(addresses.begin(), addresses.end(), address);
}

}  // namespace

const VirtualSlotStub* find_virtual_slot_stub(std::uint32_t stub) {
  return find_row(virtual_slot_stub_table(), stub,
                  [](const VirtualSlotStub& row) { return row.stub; });
}

bool is_zero_result_routine(std::uint32_t routine) { return listed(zero_result_table(), routine); }

const ConstantResult* find_constant_result(std::uint32_t routine) {
  return find_row(constant_result_table(), routine,
                  [](const ConstantResult& row) { return row.routine; });
}

const CommandStubForward* find_command_stub_forward(std::uint32_t stub) {
  return find_row(command_stub_forward_table(), stub,
                  [](const CommandStubForward& row) { return row.stub; });
}

const DirectServedAddress* find_direct_served_address(std::uint32_t address) {
  return find_row(direct_served_addresses(), address,
                  [](const DirectServedAddress& row) { return row.address; });
}

BuiltInRoute find_built_in_route(std::uint32_t address) {
  struct Entry {
    std::uint32_t address;
    BuiltInRoute route;
  };
  // The hash below keeps pointers to these entries, so the vector must not change once built.
  static const std::vector<Entry> index = [] {
    std::vector<Entry> entries;
    // In the order the router asks the tables; an address keeps the route of the first table.
    const auto add = [&entries](std::uint32_t a, const BuiltInRoute& route) {
      entries.push_back({a, route});
    };
    using K = BuiltInRoute::Kind;
    for (const DirectServedAddress& row : direct_served_addresses()) {
      add(row.address, {.kind = K::kDirect, .direct = &row});
    }
    for (const VirtualSlotStub& row : virtual_slot_stub_table()) {
      add(row.stub, {.kind = K::kVirtualSlot, .virtual_slot = &row});
    }
    for (const std::uint32_t routine : zero_result_table()) add(routine, {.kind = K::kZero});
    for (const ConstantResult& row : constant_result_table()) {
      add(row.routine, {.kind = K::kConstant, .constant = &row});
    }
    for (const CommandStubForward& row : command_stub_forward_table()) {
      add(row.stub, {.kind = K::kCommandStub, .command_stub = &row});
    }
    // A stable sort leaves rows of equal address in the order they were added, and unique keeps
    // the first of them; a plain sort could let a later table win.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.address < b.address; });
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const Entry& a, const Entry& b) { return a.address == b.address; }),
        entries.end());
    return entries;
  }();
  // An open-addressing hash over the index, at most a quarter full: every untranslated call the
  // router serves asks it once.
  struct Slots {
    std::vector<const Entry*> slots;
    std::uint32_t mask = 0;
    // The addresses in the tables are word-aligned, so the two low bits carry nothing and are
    // shifted out.
    static std::uint32_t home(std::uint32_t a) { return (a >> 2) * 0x9E3779B1u; }
  };
  static const Slots hashed = [] {
    Slots s;
    // A power of two lets the mask stand in for a division: 100 entries need 400 slots and get
    // 512, mask 511.
    std::size_t capacity = 1;
    while (capacity < 4 * index.size()) capacity *= 2;
    s.slots.assign(capacity, nullptr);
    s.mask = static_cast<std::uint32_t>(capacity - 1);
    for (const Entry& e : index) {
      std::uint32_t slot = Slots::home(e.address) & s.mask;
      while (s.slots[slot] != nullptr) slot = (slot + 1) & s.mask;
      s.slots[slot] = &e;
    }
    return s;
  }();
  // No end test is needed: at least three quarters of the slots are null, and a null slot ends the
  // probe with the empty route.
  for (std::uint32_t slot = Slots::home(address) & hashed.mask;; slot = (slot + 1) & hashed.mask) {
    const Entry* e = hashed.slots[slot];
    if (e == nullptr) return BuiltInRoute{};
    if (e->address == address) return e->route;
  }
}

bool in_translated_route_set(std::uint32_t address, bool is_translated) {
  if (!is_translated) return false;
  const std::span<const TranslatedRouteRegion> regions = translated_route_regions();
  // The last region that starts at or below the address; regions are contiguous.
  const auto after = std::upper_bound(
      regions.begin(), regions.end(), address,
      [](std::uint32_t a, const TranslatedRouteRegion& region) { return a < region.range.first; });
  if (after == regions.begin()) return false;
  const TranslatedRouteRegion& region = *(after - 1);
  // With contiguous regions this fails only for addresses above the last region.
  if (!region.range.contains(address)) return false;
  switch (region.rule) {
    case RouteRegionRule::kOnly:
      return listed(region.listed, address);
    case RouteRegionRule::kAllExcept:
      return !listed(region.listed, address);
    case RouteRegionRule::kAll:
      return true;
    case RouteRegionRule::kNone:
      return false;
  }
  return false;
}

}  // namespace hq7
