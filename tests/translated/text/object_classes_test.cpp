#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_object_classes.h"
#include "guest/guest_access.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/object_singleton_table.h"
#include "guest/source_call_router.h"
#include "guest/source_call_router_tables.h"
#include "guest/translation_kit.h"
#include "script/script_families.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;
using Classes = fixtures::SyntheticObjectClasses;
using Trace = std::vector<std::uint32_t>;

constexpr std::uint32_t kThis = 0x300000;
constexpr std::uint32_t kThisVtable = 0x300100;
constexpr std::uint32_t kOther = 0x300400;
constexpr std::uint32_t kOtherVtable = 0x300500;
constexpr std::uint32_t kRecord = 0x301000;
constexpr std::uint32_t kCaller = 0x108000;
constexpr std::uint32_t kCallSite = 0x107FF8;
// Routines of other modules that the class group reaches, stood in here.
constexpr std::uint32_t kChoiceHandler = 0x11E608;
constexpr std::uint32_t kActorPanelRoutine = 0x121370;
constexpr std::uint32_t kConditionalTarget = 0x1154E0;
constexpr std::uint32_t kFieldTargets[] = {0x117200, 0x1170F0, 0x11A868, 0x118F90};

std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// --- the class table -----------------------------------------------------------------------------

TEST(ObjectClassTable, CountsOfRowsAndFamilies) {
  EXPECT_EQ(kObjectClasses.size(), 26u);
  const auto eight_byte = std::count_if(kObjectClasses.begin(), kObjectClasses.end(),
                                        [](const ObjectClass& c) { return c.size == 8; });
  EXPECT_EQ(kObjectClasses.size() - eight_byte, 20u);
  EXPECT_EQ(eight_byte, 6);
  EXPECT_EQ(kSwappedCallMethods.size(), 51u);
  // Leaves 51 - 9 = 42 untranslated methods, the number that the next test accounts for one by
  // one.
  EXPECT_EQ(std::count_if(kSwappedCallMethods.begin(), kSwappedCallMethods.end(),
                          [](const SwappedCallMethod& m) { return m.translated; }),
            9);
  EXPECT_EQ(kConstantMethods.size(), 27u);
  for (const ObjectClass& c : kObjectClasses) {
    // gp_offset() is the signed distance of the object word from 0x23DAF0; the word 0x235F44, for
    // example, would lie at -31660. The permitted range runs from 0x235F04 to 0x235F74, which is
    // 29 words: 26 for the classes and the three unowned ones checked below.
    EXPECT_EQ(c.gp_offset(), static_cast<std::int32_t>(c.word) - 0x23DAF0) << std::hex << c.word;
    EXPECT_TRUE(c.gp_offset() >= -31724 && c.gp_offset() <= -31612) << std::hex << c.word;
  }
  // The three words inside the table's range that no class owns.
  for (const std::uint32_t word : {0x235F44u, 0x235F48u, 0x235F4Cu}) {
    EXPECT_TRUE(std::none_of(kObjectClasses.begin(), kObjectClasses.end(),
                             [word](const ObjectClass& c) { return c.word == word; }));
  }
}

// A swapped call without a translation must be served elsewhere: 41 by the router's virtual slot
// stubs and 0x120628 by the default context entry. A row added to one table alone breaks the
// match.
TEST(ObjectClassTable, UntranslatedSwappedCallsAreTheRouterStubsAndTheDefaultContextTwin) {
  std::vector<VirtualSlotStub> untranslated;
  for (const SwappedCallMethod& m : kSwappedCallMethods) {
    if (!m.translated) untranslated.push_back({m.entry, m.slot_offset});
  }
  ASSERT_EQ(untranslated.size(), 42u);
  std::vector<VirtualSlotStub> expected(virtual_slot_stub_table().begin(),
                                        virtual_slot_stub_table().end());
  ASSERT_EQ(expected.size(), 41u);
  expected.push_back({0x120628, 64});
  const auto by_entry = [](const VirtualSlotStub& a, const VirtualSlotStub& b) {
    return a.stub < b.stub;
  };
  std::sort(untranslated.begin(), untranslated.end(), by_entry);
  std::sort(expected.begin(), expected.end(), by_entry);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(untranslated[i].stub, expected[i].stub) << i;
    EXPECT_EQ(untranslated[i].slot_offset, expected[i].slot_offset) << std::hex << expected[i].stub;
  }
  const DirectServedAddress* twin = find_direct_served_address(0x120628);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->server, DirectServer::kDefaultContextEntry);
  for (const SwappedCallMethod& m : kSwappedCallMethods) {
    if (m.translated) {
      EXPECT_EQ(find_virtual_slot_stub(m.entry), nullptr) << std::hex << m.entry;
    }
  }
}

// A constant method has no translation, so its value must come from the router's tables. Three
// lookups cover the rows: 0x120300 is served directly, the other zeros are zero-result routines,
// and nonzero values are found in the constant table together with their result.
TEST(ObjectClassTable, ConstantMethodsAreTheRoutersConstants) {
  for (const ConstantMethod& m : kConstantMethods) {
    if (m.entry == 0x120300) {
      const DirectServedAddress* direct = find_direct_served_address(m.entry);
      ASSERT_NE(direct, nullptr);
      EXPECT_EQ(direct->server, DirectServer::kDefaultContextEntry);
      EXPECT_EQ(m.value, 0);
    } else if (m.value == 0) {
      EXPECT_TRUE(is_zero_result_routine(m.entry)) << std::hex << m.entry;
    } else {
      const ConstantResult* constant = find_constant_result(m.entry);
      ASSERT_NE(constant, nullptr) << std::hex << m.entry;
      EXPECT_EQ(constant->result, m.value) << std::hex << m.entry;
    }
  }
}

TEST(ObjectClassTable, AllocatorSitesAreTheDispatchersSites) {
  const std::vector<std::uint32_t> pair_sites = {0x11E970, 0x11EB40, 0x11ED40,
                                                 0x11EF40, 0x120AB8, 0x120F90};
  const std::vector<std::uint32_t> sites = {
      0x11E6E0, 0x11E970, 0x11EB40, 0x11ED40, 0x11EF40, 0x11F0B0, 0x11F228, 0x11F3D8, 0x11F548,
      0x11F790, 0x11F9D8, 0x11FCA8, 0x11FE18, 0x11FFC8, 0x120298, 0x1204B8, 0x120700, 0x120898,
      0x120AB8, 0x120C20, 0x120D90, 0x120F90, 0x1210F8, 0x121268, 0x1214E8, 0x121660};
  std::vector<std::uint32_t> table_sites;
  for (const ObjectClass& c : kObjectClasses) table_sites.push_back(c.allocator_site);
  EXPECT_EQ(table_sites, sites);

  GuestMachine machine;
  ReplacementFamilyRegistry registry;
  StandardSourceCallRouter router(registry);
  machine.parts.router = &router;
  for (const std::uint32_t site : sites) {
    const std::uint32_t size =
        std::find(pair_sites.begin(), pair_sites.end(), site) != pair_sites.end() ? 8 : 4;
    HandRun run(machine, {kScratchpadBase, kScratchpadStackTop}, true);
    // The arena is not reset between sites, so an object is expected at the count read just before
    // its call. A slot takes 16 bytes whether 4 or 8 were requested.
    const std::uint32_t before = Classes::arena_count(machine.ram);
    run.context.set_w(kA0, size);
    run.call(ObjectSingletonTable::kAllocator, site);
    EXPECT_EQ(run.context.w(kV0), kSingletonObjects + before) << std::hex << site;
    EXPECT_EQ(Classes::arena_count(machine.ram), before + 16) << std::hex << site;

    // 12 - size turns 4 into 8 and 8 into 4. A site is accepted with its own size and refused with
    // the other, which is reported as an unrecovered function.
    run.context.set_w(kA0, 12 - size);
    EXPECT_EQ(message_of([&] { run.call(ObjectSingletonTable::kAllocator, site); }),
              "Unrecovered source function 0x0010fad0 (VM call " + guest_address_text(site) +
                  " -> 0x10fad0)");
  }
}

TEST(ObjectClassTable, RegistrationCoversTheFamiliesAndNoUntranslatedMember) {
  TranslatedFunctionTable table;
  register_object_classes(table);
  for (const ObjectClass& c : kObjectClasses) {
    EXPECT_NE(table.find(c.getter), nullptr) << std::hex << c.getter;
    EXPECT_NE(table.find(c.constructor), nullptr) << std::hex << c.constructor;
  }
  for (const SwappedCallMethod& m : kSwappedCallMethods) {
    EXPECT_EQ(table.find(m.entry) != nullptr, m.translated) << std::hex << m.entry;
  }
  for (const ConstantMethod& m : kConstantMethods) {
    EXPECT_EQ(table.find(m.entry), nullptr) << std::hex << m.entry;
  }
  EXPECT_EQ(table.find(0x120250), nullptr);
  // 52 getters and constructors, 6 forwarders, 2 thunks, 4 + 1 field forwarders, 9 swapped
  // calls, the 8 + 4 + 9 routines of the media object, the command methods and the entries, and
  // the 7 + 3 handler methods: the choice step, three table command methods, the screen task and
  // the two page waits; the choice input handler, its focus step and its settle.
  EXPECT_EQ(table.size(), 52u + 6 + 2 + 5 + 9 + 8 + 4 + 9 + 7 + 3);
}

// --- the machine of the family tests
// --------------------------------------------------------------

class ObjectClassesTest : public testing::Test {
 protected:
  ObjectClassesTest() : manager_ops_(&servers_.script_data), router_(registry_) {
    servers_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    machine_.parts.router = &router_;
    fixtures::add_module_except(machine_.table, register_object_classes, {kChoiceHandler});
    Classes::register_methods(machine_.table, 4);
    for (const std::uint32_t routine : {kChoiceHandler, kActorPanelRoutine, kConditionalTarget}) {
      Classes::register_stand_in(machine_.table, routine);
    }
    for (const std::uint32_t routine : kFieldTargets) {
      Classes::register_stand_in(machine_.table, routine);
    }
    Classes::write_vtables(ram());
  }

  GuestRam& ram() { return machine_.ram; }
  // Builds a new HandRun in run_, which destroys the previous one, so a reference returned earlier
  // must no longer be used. Guest RAM belongs to machine_ and carries over. ra is preset to
  // kCaller for tests that enter through run_translation(); run.call() puts its own return address
  // there.
  HandRun& hand_run(bool routing = true) {
    run_.emplace(machine_, GuestStackWindow{kScratchpadBase, kScratchpadStackTop}, routing);
    run_->context.set_w(kRa, kCaller);
    return *run_;
  }
  // A call of entry as translated code makes it, from kCallSite.
  std::uint64_t call(HandRun& run, std::uint32_t entry) {
    run.call(entry, kCallSite);
    return run.context.r(kV0);
  }

  GuestMachine machine_;
  ScriptServers servers_;
  ManagerOps manager_ops_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  std::optional<HandRun> run_;
};

// --- getters and constructors
// ---------------------------------------------------------------------

TEST_F(ObjectClassesTest, GetterWithItsWordSetReturnsItWithoutACall) {
  Classes::place_objects(ram());
  const std::vector<std::uint8_t> before = image_of(ram());
  for (const ObjectClass& c : kObjectClasses) {
    // Without routing any call out of the getter would fail.
    HandRun& run = hand_run(false);
    run.context.set_w(kS0, 0x5050);
    EXPECT_EQ(call(run, c.getter), ram().load32(c.word)) << std::hex << c.getter;
    EXPECT_EQ(run.context.pc, kCallSite + 8);
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    EXPECT_EQ(run.context.w(kS0), 0x5050u);
    // The frame is below sp again but its contents remain: s0 at the bottom and ra 8 bytes above
    // it. It lies in the scratchpad, so the RAM image compared at the end stays equal.
    EXPECT_EQ(guest_load64(run.memory, kScratchpadStackTop - 16), 0x5050u);
    EXPECT_EQ(guest_load64(run.memory, kScratchpadStackTop - 8), kCallSite + 8);
  }
  EXPECT_TRUE(image_of(ram()) == before);
}

// The long path: allocate, construct, then store the address in the word of the class. Routing
// stays on because the allocator call leaves the getter.
TEST_F(ObjectClassesTest, GetterWithItsWordZeroAllocatesConstructsAndKeepsTheObject) {
  for (const ObjectClass& c : kObjectClasses) {
    Classes::clear_words(ram());
    Classes::set_arena_count(ram(), 0);
    HandRun& run = hand_run();
    EXPECT_EQ(call(run, c.getter), kSingletonObjects) << std::hex << c.getter;
    EXPECT_EQ(Classes::arena_count(ram()), 16u);
    EXPECT_EQ(ram().load32(c.word), kSingletonObjects);
    EXPECT_EQ(ram().load32(kSingletonObjects), c.vtable);
    if (c.has_virtual_base()) {
      EXPECT_EQ(ram().load32(kSingletonObjects + 4), c.secondary_vtable);
    }
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);

    HandRun& again = hand_run();
    EXPECT_EQ(call(again, c.getter), kSingletonObjects);
    EXPECT_EQ(Classes::arena_count(ram()), 16u);
  }
}

TEST_F(ObjectClassesTest, LastArenaSlotThenExhaustionLeavesTheImage) {
  const ObjectClass& first = kObjectClasses[0];
  const ObjectClass& second = kObjectClasses[1];
  Classes::clear_words(ram());
  // Room for exactly one more slot: 0xFFF0 + 16 = 0x10000 fills the arena, and the next request is
  // refused.
  Classes::set_arena_count(ram(), 0xFFF0);
  EXPECT_EQ(NestedGuestCall(machine_.dispatcher(), ram(), first.getter, 0, 0, 0, 0, nullptr),
            0x1A90000u);
  EXPECT_EQ(Classes::arena_count(ram()), 0x10000u);
  EXPECT_EQ(ram().load32(first.word), 0x1A90000u);

  // Taken after the successful call, so the comparison covers the failing one alone. That call
  // must leave no write behind: the arena count stays at 0x10000 and the word of the second class
  // remains zero, so no half-made object can be returned later.
  const std::vector<std::uint8_t> before = image_of(ram());
  EXPECT_EQ(message_of([&] {
              NestedGuestCall(machine_.dispatcher(), ram(), second.getter, 0, 0, 0, 0, nullptr);
            }),
            "VM singleton allocation exhausted");
  EXPECT_TRUE(image_of(ram()) == before);
  EXPECT_EQ(ram().load32(second.word), 0u);
}

// The constructor writes the class vtable at +0 and the virtual base's vtable at +4, then reads
// the offset word 12 bytes before the class vtable and stores the secondary vtable at that offset.
// With 4 it replaces the value at +4; with 8 both stay, at +4 and +8.
TEST_F(ObjectClassesTest, VirtualBaseConstructorTakesTheOffsetFromTheVtable) {
  for (const ObjectClass& c : kObjectClasses) {
    if (!c.has_virtual_base()) continue;
    for (const std::int32_t offset : {4, 8}) {
      ram().store32(c.vtable - 12, static_cast<std::uint32_t>(offset));
      // Cleared so that a zero at +8 proves that nothing was stored there when the offset is 4.
      for (std::uint32_t at = 0; at < 12; at += 4) ram().store32(kThis + at, 0);
      HandRun& run = hand_run();
      run.context.set_w(kA0, kThis);
      run.context.set_w(kV0, 0x77);
      call(run, c.constructor);
      EXPECT_EQ(ram().load32(kThis), c.vtable);
      // The virtual base's own vtable at +4 stays only where the subobject is elsewhere.
      EXPECT_EQ(ram().load32(kThis + 4), offset == 4 ? c.secondary_vtable : c.virtual_base_vtable)
          << std::hex << c.constructor;
      EXPECT_EQ(ram().load32(kThis + 8), offset == 8 ? c.secondary_vtable : 0u);
      // The constructor leaves a0 at the subobject, so a caller that still needs the object must
      // hold its address elsewhere; the getter uses s0.
      EXPECT_EQ(run.context.w(kA0), kThis + static_cast<std::uint32_t>(offset));
      EXPECT_EQ(run.context.w(kV0), 0x77u);
    }
  }
}

TEST_F(ObjectClassesTest, PlainConstructorStoresOnlyTheVtable) {
  for (const ObjectClass& c : kObjectClasses) {
    if (c.has_virtual_base()) continue;
    ram().store32(kThis, 0);
    ram().store32(kThis + 4, 0xAAAA);
    HandRun& run = hand_run(false);
    run.context.set_w(kA0, kThis);
    run.context.set_w(kV0, 0x77);
    call(run, c.constructor);
    EXPECT_EQ(ram().load32(kThis), c.vtable) << std::hex << c.constructor;
    EXPECT_EQ(ram().load32(kThis + 4), 0xAAAAu);
    EXPECT_EQ(run.context.w(kV0), 0x77u);
  }
}

// A getter can be entered again where one of its two calls returns: +0x20 after the allocator and
// +0x2C after the constructor. The rest of the routine works from the registers and the frame it
// finds, so the test supplies the state of each point by hand.
TEST_F(ObjectClassesTest, GetterResumesAfterItsAllocationAndAfterItsConstructor) {
  for (const ObjectClass& c : kObjectClasses) {
    for (const std::uint32_t resume : {c.getter + 0x20, c.getter + 0x2C}) {
      Classes::clear_words(ram());
      ram().store32(kThis, 0);
      HandRun& run = hand_run();
      // The frame as the getter left it at its call: s0 and ra saved, sp lowered.
      run.context.set_w(kSp, kScratchpadStackTop - 16);
      guest_store64(run.memory, kScratchpadStackTop - 16, 0x5050);
      guest_store64(run.memory, kScratchpadStackTop - 8, kCaller);
      // After the allocation the new address is still in v0 and the constructor has yet to run.
      // After the constructor the address is in s0, where the getter keeps it across the call.
      if (resume == c.getter + 0x20) {
        run.context.set_w(kV0, kThis);
      } else {
        run.context.set_w(kS0, kThis);
      }
      run.context.set_w(kRa, resume);
      run.run_translation(c.getter, resume);
      EXPECT_EQ(run.context.pc, kCaller) << std::hex << resume;
      EXPECT_EQ(run.context.w(kV0), kThis);
      EXPECT_EQ(ram().load32(c.word), kThis);
      // Resumed at +0x20 the getter runs the constructor, which stores the vtable. At +0x2C that
      // step is past, so the zero stored above remains.
      EXPECT_EQ(ram().load32(kThis), resume == c.getter + 0x20 ? c.vtable : 0u);
      EXPECT_EQ(run.context.w(kS0), 0x5050u);
      EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    }
    HandRun& run = hand_run();
    EXPECT_EQ(message_of([&] { run.run_translation(c.getter, c.getter + 0x1C); }),
              "Translated routine " + routine_name_text(c.getter) + " cannot resume at " +
                  guest_address_text(c.getter + 0x1C));
  }
}

// --- swapped calls
// --------------------------------------------------------------------------------

TEST_F(ObjectClassesTest, EverySwappedCallExchangesTheObjectsOnOneTable) {
  for (const SwappedCallMethod& m : kSwappedCallMethods) {
    // Spreads the rows over three methods, so that one fixed answer would not pass: slot offset 64
    // gives method 1, 60 gives method 0.
    const std::uint32_t method = Classes::method(m.slot_offset % 3);
    Classes::place_object(ram(), kThis, kThisVtable, {});
    Classes::place_object(ram(), kOther, kOtherVtable, {{m.slot_offset, method}});
    ram().store32(fixtures::kTraceBase, 0);
    HandRun& run = hand_run();
    run.context.set_w(kA0, kThis);
    run.context.set_w(kA1, kOther);
    run.context.set_w(kA2, 0xA2);
    run.context.set_w(kA3, 0xA3);
    EXPECT_EQ(call(run, m.entry), Classes::result_of(method)) << std::hex << m.entry;
    EXPECT_EQ(read_trace(ram()), (Trace{method, kOther, kThis, 0xA2, 0xA3})) << std::hex << m.entry;
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    EXPECT_EQ(run.context.pc, kCallSite + 8);
  }
}

// The registers as the straight run leaves them before the instruction at E + offset.
void stand_before(HandRun& run, std::uint32_t entry, std::uint32_t offset, std::uint32_t method) {
  GuestContext& ctx = run.context;
  ctx.set_w(kSp, kScratchpadStackTop);
  ctx.set_w(kA0, kThis);
  ctx.set_w(kA1, kOther);
  ctx.set_w(kA2, 0xA2);
  ctx.set_w(kA3, 0xA3);
  ctx.set_w(kRa, kCaller);
  ctx.set_w(kV0, 0x1111);
  // Each condition starts one instruction after the one that causes the effect. The instruction at
  // 0x00 lowers sp, so an entry at 0x04 or later must find it already lowered by 16.
  if (offset >= 0x04) ctx.set_w(kSp, kScratchpadStackTop - 16);
  if (offset >= 0x08) ctx.set_w(kT7, kThis);
  if (offset >= 0x0C) guest_store64(run.memory, kScratchpadStackTop - 16, kCaller);
  if (offset >= 0x10) ctx.set_w(kA0, kOther);
  if (offset >= 0x14) ctx.set_w(kT6, kOtherVtable);
  if (offset >= 0x18) ctx.set_w(kV0, method);
  // The call is at 0x18, and its delay slot at 0x1C moves the kept this from t7 to a1. An entry at
  // 0x20 stands behind the finished call, so v0 holds a result, here 0x2222, and ra the return
  // address of that call.
  if (offset >= 0x20) {
    ctx.set_w(kA1, kThis);
    ctx.set_w(kV0, 0x2222);
    ctx.set_w(kRa, entry + 0x20);
  }
  // The instruction at 0x20 has reloaded ra from the frame by now; sp is still lowered and is
  // raised as the routine returns.
  if (offset >= 0x24) ctx.set_w(kRa, kCaller);
}

// Covers ten entry points, 0x00 to 0x24 in steps of 4. They must all end back at kCaller with sp
// restored and this in a1; the trace and v0 depend on whether the call still lay ahead.
TEST_F(ObjectClassesTest, TranslatedSwappedCallsEnterAtEveryInstruction) {
  const std::uint32_t method = Classes::method(1);
  for (const SwappedCallMethod& m : kSwappedCallMethods) {
    if (!m.translated) continue;
    Classes::place_object(ram(), kThis, kThisVtable, {});
    Classes::place_object(ram(), kOther, kOtherVtable, {{m.slot_offset, method}});
    for (std::uint32_t offset = 0; offset <= 0x24; offset += 4) {
      ram().store32(fixtures::kTraceBase, 0);
      HandRun& run = hand_run();
      stand_before(run, m.entry, offset, method);
      run.run_translation(m.entry, m.entry + offset);
      const std::string what = guest_address_text(m.entry + offset);
      EXPECT_EQ(run.context.pc, kCaller) << what;
      EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop) << what;
      EXPECT_EQ(run.context.w(kA1), kThis) << what;
      if (offset <= 0x18) {
        EXPECT_EQ(run.context.r(kV0), Classes::result_of(method)) << what;
        EXPECT_EQ(read_trace(ram()), (Trace{method, kOther, kThis, 0xA2, 0xA3})) << what;
      } else {
        // From the delay slot on there is no call: v0 is what the entry found.
        EXPECT_EQ(run.context.w(kV0), offset == 0x1C ? method : 0x2222u) << what;
        EXPECT_TRUE(read_trace(ram()).empty()) << what;
      }
    }
    HandRun& run = hand_run();
    EXPECT_EQ(message_of([&] { run.run_translation(m.entry, m.entry + 0x28); }),
              "Translated routine " + routine_name_text(m.entry) + " cannot resume at " +
                  guest_address_text(m.entry + 0x28));
  }
}

// --- forwarders, thunks and field forwarders
// ------------------------------------------------------

TEST_F(ObjectClassesTest, ForwardersAndThunksAdjustThisByTheVtablesOffsetWord) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t target;
  };
  const Case forwarders[] = {{0x11EBA8, kChoiceHandler},
                             {0x11EDA8, kChoiceHandler},
                             {0x120B28, kActorPanelRoutine},
                             {0x121000, kActorPanelRoutine}};
  for (const Case& c : forwarders) {
    ram().store32(fixtures::kTraceBase, 0);
    Classes::place_object(ram(), kThis, kThisVtable, {});
    // The word 12 bytes before the vtable is what the forwarder adds to this: kThis + 8 must reach
    // the target, while a1 to a3 pass unchanged.
    ram().store32(kThisVtable - 12, 8);
    HandRun& run = hand_run();
    run.context.set_w(kA0, kThis);
    run.context.set_w(kA1, 0xA1);
    run.context.set_w(kA2, 0xA2);
    run.context.set_w(kA3, 0xA3);
    EXPECT_EQ(call(run, c.entry), Classes::result_of(c.target)) << std::hex << c.entry;
    EXPECT_EQ(read_trace(ram()), (Trace{c.target, kThis + 8, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    EXPECT_EQ(run.context.pc, kCallSite + 8);
  }

  struct Thunk {
    std::uint32_t entry;
    std::uint32_t slot_offset;
  };
  // A thunk does two steps: it adds the offset word to this, then makes a swapped call through the
  // second argument. From kThis + 4 with the word -4 it gets kThis, which the method receives as
  // its first argument, with kOther as the receiver.
  for (const Thunk& t : {Thunk{0x204898, 4}, Thunk{0x204950, 84}}) {
    ram().store32(fixtures::kTraceBase, 0);
    const std::uint32_t method = Classes::method(2);
    // this is the virtual-base subobject: its vtable's offset word leads back to the object.
    Classes::place_object(ram(), kThis + 4, kThisVtable, {});
    ram().store32(kThisVtable - 12, static_cast<std::uint32_t>(-4));
    Classes::place_object(ram(), kOther, kOtherVtable, {{t.slot_offset, method}});
    HandRun& run = hand_run();
    run.context.set_w(kA0, kThis + 4);
    run.context.set_w(kA1, kOther);
    run.context.set_w(kA2, 0xA2);
    run.context.set_w(kA3, 0xA3);
    EXPECT_EQ(call(run, t.entry), Classes::result_of(method)) << std::hex << t.entry;
    EXPECT_EQ(read_trace(ram()), (Trace{method, kOther, kThis, 0xA2, 0xA3}));
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
  }
}

TEST_F(ObjectClassesTest, FieldForwardersPassTheRecordsFieldAndAnswerOne) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t field;
    std::uint32_t target;
  };
  const Case cases[] = {{0x11F118, 4, kFieldTargets[0]},
                        {0x11F440, 4, kFieldTargets[1]},
                        {0x120C88, 52, kFieldTargets[2]},
                        {0x121160, 12, kFieldTargets[3]}};
  for (const Case& c : cases) {
    ram().store32(fixtures::kTraceBase, 0);
    // Each word holds 0xF000 plus its own offset, so the value passed on names the field it came
    // from: 0xF034 for offset 52.
    for (std::uint32_t at = 0; at < 64; at += 4) ram().store32(kRecord + at, 0xF000 + at);
    HandRun& run = hand_run();
    run.context.set_w(kA0, 0xDEAD);
    run.context.set_w(kA1, kRecord);
    EXPECT_EQ(call(run, c.entry), 1u) << std::hex << c.entry;
    const Trace trace = read_trace(ram());
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0], c.target);
    EXPECT_EQ(trace[1], 0xF000 + c.field) << std::hex << c.entry;

    // Resumed after the accessor the target runs with its v0; after the target only v0 = 1.
    ram().store32(fixtures::kTraceBase, 0);
    HandRun& resumed = hand_run();
    // The frame as the start of the routine would have left it: sp lowered by 16 with ra at the
    // bottom. Without it the routine would reload a wrong return address.
    resumed.context.set_w(kSp, kScratchpadStackTop - 16);
    guest_store64(resumed.memory, kScratchpadStackTop - 16, kCaller);
    resumed.context.set_w(kV0, 0x4444);
    resumed.run_translation(c.entry, c.entry + 0x10);
    EXPECT_EQ(read_trace(ram()).at(1), 0x4444u);
    EXPECT_EQ(resumed.context.pc, kCaller);
    ram().store32(fixtures::kTraceBase, 0);
    HandRun& last = hand_run();
    last.context.set_w(kSp, kScratchpadStackTop - 16);
    guest_store64(last.memory, kScratchpadStackTop - 16, kCaller);
    last.run_translation(c.entry, c.entry + 0x18);
    EXPECT_TRUE(read_trace(ram()).empty());
    EXPECT_EQ(last.context.r(kV0), 1u);
    EXPECT_EQ(last.context.w(kSp), kScratchpadStackTop);
  }
}

TEST_F(ObjectClassesTest, ConditionalForwarderCallsOnlyWhileItsRecordIsActive) {
  for (const std::uint32_t active : {0u, 1u}) {
    ram().store32(fixtures::kTraceBase, 0);
    // The word at +1868 decides whether the call is made. The target receives the address 4 bytes
    // before it, at +1864, as both of its first two arguments, and the routine answers 1 in either
    // case.
    ram().store32(kRecord + 1868, active);
    HandRun& run = hand_run();
    run.context.set_w(kA1, kRecord);
    EXPECT_EQ(call(run, 0x121550), 1u);
    const Trace expected =
        active == 0 ? Trace{} : Trace{kConditionalTarget, kRecord + 1864, kRecord + 1864, 0, 0};
    EXPECT_EQ(read_trace(ram()), expected);
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
  }
}

}  // namespace
}  // namespace hq7
