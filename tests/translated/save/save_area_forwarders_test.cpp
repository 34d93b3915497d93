#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/save_module_machine.h"
#include "fixtures/synthetic_manager.h"
#include "guest/font_records.h"
#include "guest/frame_runner.h"
#include "guest/guest_access.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "guest/save_area_registry.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::SaveModuleMachine;
using fixtures::StandInCall;
using fixtures::SyntheticManager;
using R = SaveAreaRegistry;

constexpr std::uint32_t kManager = SyntheticManager::kManager;
constexpr std::uint32_t kRestorePass = 0x10BC78;
constexpr std::uint32_t kRegistry = 0x250000;
constexpr std::uint32_t kBuffer = 0x1380000;
// The objects' restore methods.
constexpr std::uint32_t kRestoreA = 0x140300;
constexpr std::uint32_t kRestoreB = 0x140400;
// A restore method that notes its arguments and then sets the registry's count to the word at
// kNextCount.
constexpr std::uint32_t kRecountingRestore = 0x140500;
constexpr std::uint32_t kNextCount = 0x251000;
// Where the tests' hand runs call from.
constexpr std::uint32_t kCallerSite = 0x14B060;

// Changes the entry count while the restore pass is in the middle of its loop, which shows whether
// the pass keeps an old count or loads it again.
std::uint64_t recounting_restore(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, ctx.w(kA0));
  append_trace(g, ctx.w(kA1));
  g.store32(kRegistry + R::kEntryCount, g.load32(kNextCount));
  return g.ret();
}

class SaveAreaForwardersTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }

  // Object i at 0x252000 + 0x100 i with a class record whose slot 1 is restore; entry i gives
  // it 0x40 i + 0x10 bytes at offset 0x100 i.
  std::uint32_t place_object(std::uint32_t i, std::uint32_t restore) {
    // For i = 2 the object is at 0x252200, its class record at 0x252280, and the entry gives it
    // 0x90 bytes at offset 0x200. The registry's count is left to the caller.
    const std::uint32_t object = 0x252000 + 0x100 * i;
    const std::uint32_t vtable = object + 0x80;
    ram().store32(object + SaveAreaObject::kVtable, vtable);
    ram().store32(vtable + SaveAreaObject::kSaveMethod, 0x140900);
    ram().store32(vtable + SaveAreaObject::kRestoreMethod, restore);
    const std::uint32_t entry = R::entry(kRegistry, i);
    ram().store32(entry + R::kEntryObject, object);
    ram().store32(entry + R::kEntryBytes, 0x40 * i + 0x10);
    ram().store32(entry + R::kEntryOffset, 0x100 * i);
    return object;
  }
  std::uint64_t nested(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0,
                       std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    // Runs the routine with no services object and returns its v0.
    return NestedGuestCall(machine_.dispatcher(), ram(), routine, a0, a1, a2, a3, nullptr);
  }

  SaveModuleMachine machine_;
};

TEST_F(SaveAreaForwardersTest, TheRestorePassHandsEveryObjectItsPlace) {
  machine_.stand_ins.add(table(), kRestoreA);
  machine_.stand_ins.add(table(), kRestoreB);
  std::vector<std::uint32_t> objects;
  for (std::uint32_t i = 0; i < 3; ++i)
    objects.push_back(place_object(i, i == 1 ? kRestoreB : kRestoreA));
  ram().store32(kRegistry + R::kEntryCount, 3);

  EXPECT_EQ(nested(kRestorePass, kRegistry, kBuffer), 1u);
  const std::vector<StandInCall> calls = machine_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].target, i == 1 ? kRestoreB : kRestoreA);
    EXPECT_EQ(calls[i].a0, objects[i]);
    EXPECT_EQ(calls[i].a1, kBuffer + 0x100 * i);
    // The return address of the pass's one call site, which is also the one place where the pass
    // can be resumed.
    EXPECT_EQ(calls[i].ra, 0x10BCCCu);
  }

  // The singleton's pass (the reader of save section 1) does the same; a0 is not read.
  machine_.stand_ins.clear_log();
  ram().store32(kSaveAreaRegistryWord, kRegistry);
  // The value in a0 lies outside guest memory, so using it as the registry would fail; the
  // registry has to come from the singleton word.
  EXPECT_EQ(nested(0x10BD88, 0xFFFFFFF0, kBuffer + 0x40), 1u);
  ASSERT_EQ(machine_.stand_ins.calls().size(), 3u);
  // The third entry's offset is 2 * 0x100 = 0x200, added to the buffer that was passed.
  EXPECT_EQ(machine_.stand_ins.calls()[2].a1, kBuffer + 0x40 + 0x200);
}

TEST_F(SaveAreaForwardersTest, TheRestorePassReadsTheCountAgainAfterEachCall) {
  table().add(kRecountingRestore, recounting_restore);
  machine_.stand_ins.add(table(), kRestoreA);
  for (std::uint32_t i = 0; i < 5; ++i) place_object(i, i == 0 ? kRecountingRestore : kRestoreA);

  // The first object shrinks the registry to two entries, then grows it to five.
  for (const std::uint32_t next : {2u, 5u}) {
    SCOPED_TRACE(next);
    machine_.stand_ins.clear_log();
    // Empties the trace, so the first object's two arguments are all it holds after the pass.
    ram().store32(fixtures::kTraceBase, 0);
    ram().store32(kRegistry + R::kEntryCount, 3);
    ram().store32(kNextCount, next);
    EXPECT_EQ(nested(kRestorePass, kRegistry, kBuffer), 1u);
    EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{0x252000, kBuffer}));
    EXPECT_EQ(machine_.stand_ins.calls().size(), next - 1);
  }

  // A count of 0 or below reads no entry (entry 0's object lies outside the image) and the
  // count is not compared with the registry's 20 entries.
  ram().store32(R::entry(kRegistry, 0) + R::kEntryObject, 0xFFFFFFF0);
  // 0xFFFFFFFF is -1 as a signed count; compared as unsigned it would start the loop and fail on
  // entry 0.
  for (const std::uint32_t count : {0u, 0xFFFFFFFFu}) {
    ram().store32(kRegistry + R::kEntryCount, count);
    EXPECT_EQ(nested(kRestorePass, kRegistry, kBuffer), 1u);
  }
  // With a count of 1 the same entry is read and does fail, which shows that the two passes above
  // really skipped it.
  ram().store32(kRegistry + R::kEntryCount, 1);
  EXPECT_EQ(message_of([&] { nested(kRestorePass, kRegistry, kBuffer); }),
            kGuestRamOutOfRangeMessage);
}

TEST_F(SaveAreaForwardersTest, TheRestorePassResumesOnlyAfterItsCall) {
  machine_.stand_ins.add(table(), kRestoreA);
  for (std::uint32_t i = 0; i < 3; ++i) place_object(i, kRestoreA);
  ram().store32(kRegistry + R::kEntryCount, 3);

  // Resumed after the call for entry 1 (s0 registry, s1 buffer, s2 index), the pass goes on
  // with entry 2 and closes its frame.
  HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
  hand.context.set_w(kSp, kScratchpadStackTop - 48);
  guest_store64(hand.memory, kScratchpadStackTop - 48 + 32, 0x3FF008);  // the saved ra
  hand.context.set_w(kS0, kRegistry);
  hand.context.set_w(kS1, kBuffer);
  hand.context.set_w(kS2, 1);
  hand.run_translation(kRestorePass, 0x10BCCC);
  // The pass returns through the address saved in the frame, not through the ra register, and
  // gives the 48 bytes back.
  EXPECT_EQ(hand.context.pc, 0x3FF008u);
  EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  EXPECT_EQ(hand.context.w(kV0), 1u);
  const std::vector<StandInCall> calls = machine_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Index 1 counts as done, so the one call made is for entry 2, at offset 0x200.
  EXPECT_EQ(calls[0].a1, kBuffer + 0x200);

  // Addresses around the resume point, among them 0x10BCC4, the call itself 8 bytes before it.
  // Going on from any of these would repeat or skip part of the loop, so they are refused.
  for (const std::uint32_t pc : {0x10BC7Cu, 0x10BCC4u, 0x10BCD0u}) {
    EXPECT_EQ(message_of([&] { hand.run_translation(kRestorePass, pc); }),
              "Translated routine 10BC78 cannot resume at " + guest_address_text(pc));
  }
}

TEST_F(SaveAreaForwardersTest, TheRegistryGetterAndConstructor) {
  ram().store32(kSaveAreaRegistryWord, kRegistry);
  EXPECT_EQ(nested(0x10BA78, 0), kRegistry);

  // The constructor changes only the class word, the count and the offsets word; v0 stays.
  for (std::uint32_t offset = 0; offset < R::kSize; offset += 4) {
    // Fills the whole object with a pattern, so a word the constructor should leave alone shows if
    // it was touched.
    ram().store32(kRegistry + offset, 0x5A5A5A5A);
  }
  HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
  hand.context.set_w(kA0, kRegistry);
  // The constructor gives no result of its own; callers may find their old v0, and the marker
  // checks that.
  hand.context.set_w(kV0, 0x1234);
  hand.call(0x10BB10, kCallerSite);
  EXPECT_EQ(hand.context.w(kV0), 0x1234u);
  for (std::uint32_t offset = 0; offset < R::kSize; offset += 4) {
    const std::uint32_t expected = offset == R::kVtable            ? R::kVtableAddress
                                   : offset == R::kEntryCount      ? 0
                                   : offset == R::kOffsetsAssigned ? 0
                                                                   : 0x5A5A5A5A;
    EXPECT_EQ(ram().load32(kRegistry + offset), expected) << offset;
  }

  // Without the singleton the getter allocates and constructs one; the dispatcher serves the
  // allocator only at the object getters' sites.
  ram().store32(kSaveAreaRegistryWord, 0);
  // The message names the call site 0x10ba90 inside the getter, so the failure is that of the
  // allocator call and not of the getter itself.
  EXPECT_EQ(message_of([&] { nested(0x10BA78, 0); }),
            "Unrecovered source function 0x0010fad0 (VM call 0x10ba90 -> 0x10fad0)");
  machine_.stand_ins.add(table(), 0x10FAD0, 0x260000);
  // The getter stores the new object in the singleton word and runs the constructor on it, as the
  // class word at its start shows. The size it asks for is that of the whole registry.
  EXPECT_EQ(nested(0x10BA78, 0), 0x260000u);
  EXPECT_EQ(ram().load32(kSaveAreaRegistryWord), 0x260000u);
  EXPECT_EQ(ram().load32(0x260000), R::kVtableAddress);
  EXPECT_EQ(machine_.stand_ins.calls_to(0x10FAD0).at(0).a0, R::kSize);
}

TEST_F(SaveAreaForwardersTest, TableAccessors) {
  // The top bit is set on purpose: a guest 32-bit load extends the sign, so the 64-bit register
  // must read 0xFFFFFFFF80000001.
  ram().store32(0x2386F0 + 4, 0x80000001);
  HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
  hand.context.set_w(kA0, 1);
  hand.call(0x10B278, kCallerSite);
  EXPECT_EQ(hand.context.r(kV0), 0xFFFFFFFF80000001u);
  // The index in a0 is overwritten with the entry's address, 0x2386F0 + 4 * 1; the translation
  // keeps that side effect too.
  EXPECT_EQ(hand.context.w(kA0), 0x2386F4u);
  hand.context.set_w(kA0, 2);
  hand.call(0x10B290, kCallerSite);
  // Records are 0x80 bytes apart: index 2 gives 0x23A400 and index 3, below, 0x23A480.
  EXPECT_EQ(hand.context.w(kV0), 0x23A400u);
  EXPECT_EQ(hand.context.w(kA0), 0x23A400u);
  // Native callers reach both through the router.
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(machine_.router.call(dispatcher, ram(), 0x10B290, 3, 0, 0, 0, nullptr), 0x23A480u);
}

// A forwarder changes the arguments and jumps, without a frame or a return address of its own. The
// target therefore sees the caller's ra and sp and returns straight to the caller.
TEST_F(SaveAreaForwardersTest, ForwardersKeepTheReturnAddressAndPassTheirArguments) {
  constexpr std::uint32_t kScriptData = 0x2A0000;
  constexpr std::uint32_t kModal = 0x2A1000;
  constexpr std::uint32_t kMenu = 0x2A2000;
  ram().store32(kManager + ManagerRecord::kScriptData, kScriptData);
  ram().store32(kManager + ManagerRecord::kModalObjectFirst, kModal);
  ram().store32(kManager + ManagerRecord::kSystemMenuObject, kMenu);
  // The word at offset 4 marks a context object as active. The modal object's word is still 0, so
  // 0x10C8F8 goes to the menu in the table below.
  ram().store32(kMenu + 4, 1);
  struct Case {
    std::uint32_t forwarder;
    std::uint32_t target;
    std::array<std::uint32_t, 4> expected;
    std::uint32_t compared;  // how many of a0..a3 the target receives
  };
  // The object is put in a0 and the caller's arguments move up by one: 11, 22, 33 in a0 to a2
  // arrive in a1 to a3. Expected values beyond the compared count are fillers and are not looked
  // at.
  const Case cases[] = {
      {0x10C4E8, 0x112670, {kManager, 0, 0, 0}, 1},
      {0x10C690, 0x113290, {kManager, 11, 22, 33}, 4},
      {0x10C730, 0x1132C0, {kManager, 11, 0, 0}, 2},
      {0x10C760, 0x114598, {kManager + 816, 0, 0, 0}, 1},
      {0x10C7E0, 0x1132D8, {kManager, 0, 0, 0}, 1},
      {0x10C898, 0x10EE18, {kScriptData, 11, 0, 0}, 2},
      {0x10C8D0, 0x117030, {SyntheticManager::kReadbackContext, 0, 0, 0}, 1},
      {0x10C8F8, 0x122118, {kMenu, 11, 0, 0}, 2},
  };
  // Each target answers with a number of its own, from 101 on, so a result also tells which target
  // gave it.
  std::int32_t answer = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(guest_address_text(c.forwarder));
    machine_.stand_ins.add(table(), c.target, ++answer);
    HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    hand.context.set_w(kA0, 11);
    hand.context.set_w(kA1, 22);
    hand.context.set_w(kA2, 33);
    hand.call(c.forwarder, kCallerSite);
    EXPECT_EQ(hand.context.w(kV0), static_cast<std::uint32_t>(answer));
    EXPECT_EQ(hand.context.pc, kCallerSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    const std::vector<StandInCall> calls = machine_.stand_ins.calls_to(c.target);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ra, kCallerSite + 8);
    EXPECT_EQ(calls[0].sp, kScratchpadStackTop);
    const std::array<std::uint32_t, 4> seen = {calls[0].a0, calls[0].a1, calls[0].a2, calls[0].a3};
    for (std::uint32_t i = 0; i < c.compared; ++i) EXPECT_EQ(seen[i], c.expected[i]) << "a" << i;
  }

  // The first active context object takes the transfer.
  ram().store32(kModal + 4, 1);
  machine_.stand_ins.add(table(), 0x121FC8, 5);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(machine_.router.call(dispatcher, ram(), 0x10C8F8, 44, 0, 0, 0, nullptr), 5u);
  const std::vector<StandInCall> modal = machine_.stand_ins.calls_to(0x121FC8);
  ASSERT_EQ(modal.size(), 1u);
  EXPECT_EQ(modal[0].a0, kModal);
  EXPECT_EQ(modal[0].a1, 44u);
  EXPECT_EQ(modal[0].ra, kReturnSentinel);
  // Still the one call from the table above; the transfer reached one object, not both.
  EXPECT_EQ(machine_.stand_ins.calls_to(0x122118).size(), 1u);

  // Native code runs the forwarders by address, each on a nesting level of its own.
  EXPECT_EQ(machine_.router.call(dispatcher, ram(), 0x10C690, 7, 8, 9, 0, nullptr), 102u);
  const std::vector<StandInCall> routed = machine_.stand_ins.calls_to(0x113290);
  ASSERT_EQ(routed.size(), 2u);
  EXPECT_EQ(routed[1].ra, kReturnSentinel);
  // The run uses the stack of nesting level 1, unlike the hand runs above, which start at the
  // scratchpad's stack top.
  EXPECT_EQ(routed[1].sp, nested_stack_top(1));
  EXPECT_EQ(routed[1].a3, 9u);
}

TEST_F(SaveAreaForwardersTest, WithBothContextObjectsIdleTheTransferReturnsZero) {
  constexpr std::uint32_t kModal = 0x2A1000;
  constexpr std::uint32_t kMenu = 0x2A2000;
  ram().store32(kManager + ManagerRecord::kModalObjectFirst, kModal);
  ram().store32(kManager + ManagerRecord::kSystemMenuObject, kMenu);
  // Both targets are registered with answers other than 0, so a transfer made by mistake would
  // change the result as well as the log.
  machine_.stand_ins.add(table(), 0x121FC8, 5);
  machine_.stand_ins.add(table(), 0x122118, 6);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  const RoutedCall call{dispatcher, machine_.router, ram(), SourceCall{0x10C8F8, 3, 0, 0, 0}};
  // Opens the journal that records the pages written during the call, which is examined below.
  GuestTransaction transaction(ram());
  EXPECT_EQ(machine_.core_families.control_transfer.call(call), 0u);
  EXPECT_TRUE(machine_.stand_ins.calls().empty());
  // Only the run's own stack pages were written.
  for (const PageSnapshot& page : ram().journal()) {
    // The stack top is the first address past the stack, so the page is taken from the byte before
    // it.
    EXPECT_EQ(page.page_index, (nested_stack_top(1) - 1) >> kGuestPageShift);
  }
}

TEST_F(SaveAreaForwardersTest, TheGlyphFadeSetsEveryGlyphsFadeWord) {
  // Two layers of 3 and 2 glyphs.
  constexpr std::uint32_t kFont = SyntheticManager::kFontObject;
  const std::array<std::uint32_t, 2> counts = {3, 2};
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    // For layer 1 the list is at 0x2B0100, its pool at 0x2B0140 and its glyph records at 0x2C1000,
    // so the two layers do not overlap.
    const std::uint32_t list = 0x2B0000 + 0x100 * layer;
    const std::uint32_t pool = list + 0x40;
    const std::uint32_t records = 0x2C0000 + 0x1000 * layer;
    ram().store32(kFont + FontObject::kFirstList + 4 * layer, list);
    ram().store32(list + GlyphList::kPool, pool);
    ram().store32(pool + GlyphPool::kUsed, counts[layer]);
    ram().store32(pool + GlyphPool::kRecords, records);
  }
  constexpr std::uint32_t kFadeBits = 0x3F800000;
  // The routine takes no argument; it loads the fade value from this word and passes it on
  // together with the font object.
  ram().store32(0x235E20, kFadeBits);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  machine_.router.call(dispatcher, ram(), 0x10C9C0, 0, 0, 0, 0, nullptr);

  EXPECT_EQ(
      machine_.input_hooks.glyph_fades,
      (std::vector<fixtures::SaveModuleInputHooks::GlyphFadeCall>{{0x16B8A0, kFadeBits, kFont}}));
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    // Looks at four records per layer although 3 and 2 are in use. Those past the used count must
    // still be 0, so the loop has to stop at the pool's own count.
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t glyph = 0x2C0000 + 0x1000 * layer + GlyphRecord::kSize * i;
      EXPECT_EQ(ram().load32(glyph + GlyphRecord::kAlphaStep), i < counts[layer] ? kFadeBits : 0u)
          << layer << ", " << i;
    }
  }
}

TEST_F(SaveAreaForwardersTest, TheFadeCallbackRunsWhenTheSceneFadeArrives) {
  machine_.stand_ins.add(table(), 0x139028, 0);
  machine_.stand_ins.add(table(), 0x117030, 9);
  // One step is left: 120 + 8 reaches the target 128, and arriving there is what makes the
  // callback due.
  ram().store32(SceneFadeWords::kCurrentLevel, 120);
  ram().store32(SceneFadeWords::kTargetLevel, 128);
  ram().store32(SceneFadeWords::kStep, 8);
  // The callback is itself one of the forwarders, so the run goes on to 0x117030, whose answer 9
  // comes back as the result.
  ram().store32(SceneFadeWords::kCompleteCallback, 0x10C8D0);
  SourceServices services;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  GuestTransaction transaction(ram());
  EXPECT_EQ(run_scene_fade_callback(dispatcher, ram(), services), 9u);
  const std::vector<StandInCall> calls = machine_.stand_ins.calls_to(0x117030);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a0, SyntheticManager::kReadbackContext);
  EXPECT_EQ(calls[0].ra, kReturnSentinel);
  // The callback starts at the scratchpad's stack top, not on the stack of a nesting level as a
  // routed call does.
  EXPECT_EQ(calls[0].sp, kScratchpadStackTop);
}

}  // namespace
}  // namespace hq7
