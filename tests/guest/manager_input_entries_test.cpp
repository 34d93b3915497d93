/*
 * Checks the guest entries that switch input mode, gate and read the pads, step text and animate
 * markers, by running them against a simulated guest memory. A test plants words in guest RAM,
 * usually invokes an entry by address through the fixture's call(), then compares the return
 * value, the words left in RAM and the calls that reached the recording router. Pad edges come
 * from a fake hook object. RAM, router history and hook state last for a whole test, so later
 * steps build on earlier ones unless the test resets them.
 */
#include "guest/manager_input_entries.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/cursor_sprite.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::RecordingRouter;
using M = ManagerRecord;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kModeObject = 0x300A00;
constexpr std::uint32_t kModeTable = 0x300A40;
constexpr std::uint32_t kFontObject = 0x300B80;
constexpr std::uint32_t kReadback = 0x300B40;
constexpr std::uint32_t kInputModeObject = 0x300C40;
// Pad state is one block per port, 304 bytes apart, so port 1 starts at kPad0 + 304; the buttons
// are the halfword at +8.
constexpr std::uint32_t kPad0 = 0x1E41C60;

// Gives fixed answers so that a test can tell when a hook was used. The edges are handed back
// unchanged on repeated calls rather than consumed, and the log in taken lets a test prove that a
// read never asked for them.
class FakeHooks final : public ManagerInputHooks {
 public:
  std::uint16_t take_pad_edges(GuestRam&, std::uint32_t record) override {
    taken.push_back(record);
    return edges;
  }
  bool current_label_unmarked(GuestRam&) override { return true; }
  std::uint64_t run_glyph_fade_command(const RoutedCall& call) override { return call.target(); }

  std::uint16_t edges = 0;
  std::vector<std::uint32_t> taken;
};

class ManagerInputEntriesTest : public ::testing::Test {
 protected:
  // Builds the pointer chain that entries follow: address word to manager, manager to mode object,
  // mode object to its method table, whose word at +12 is 0x140020. Stepping the mode object
  // therefore shows up as a routed call to 0x140020.
  ManagerInputEntriesTest() {
    machine_.parts.router = &router_;
    GuestRam& ram = machine_.ram;
    ram.store32(kManagerAddressWord, kManager);
    ram.store32(kManager + M::kModeObject, kModeObject);
    ram.store32(kManager + M::kFontObject, kFontObject);
    ram.store32(kManager + M::kReadbackContext, kReadback);
    ram.store32(kModeObject, kModeTable);
    ram.store32(kModeTable + 12, 0x140020);
    ram.store32(0x235F30, kInputModeObject);
    router_.handler = [](const GuestCallDispatcher&, GuestRam&, const RecordingRouter::Call& c) {
      return c.target == 0x140020 ? 0x55 : 0;
    };
  }

  std::uint64_t call(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const RoutedCall routed{dispatcher, router_, machine_.ram,
                            SourceCall{target, a0, a1, 0, 0, nullptr, nullptr}};
    return entries_.call(routed);
  }
  // Keeps call order and covers everything since the router was last cleared, so comparing with an
  // expected list checks sequence and count together.
  std::vector<std::uint32_t> routed_targets() const {
    std::vector<std::uint32_t> targets;
    for (const auto& c : router_.calls) targets.push_back(c.target);
    return targets;
  }
  GuestRam& ram() { return machine_.ram; }

  GuestMachine machine_;
  RecordingRouter router_;
  FakeHooks hooks_;
  ManagerInputEntries entries_{&hooks_};
};

TEST_F(ManagerInputEntriesTest, HandlesItsSixtyOneEntries) {
  std::size_t handled = 0;
  // Scanning every aligned address in the range catches an entry accepted by accident as well as
  // one lost, which spot checks would not.
  for (std::uint32_t address = 0x110000; address < 0x180000; address += 4) {
    if (entries_.handles(address)) ++handled;
  }
  EXPECT_EQ(handled, ManagerInputEntries::kEntryCount);
  EXPECT_FALSE(entries_.handles(0x112D80));
  EXPECT_TRUE(entries_.handles(0x134D80));
  EXPECT_EQ(call(0x134D80), 0u);
  EXPECT_TRUE(router_.calls.empty());
  // The fake fade hook returns its call target, so getting the address back shows that this entry
  // is handed to the hook.
  EXPECT_EQ(call(0x12B690), 0x12B690u);
}

TEST_F(ManagerInputEntriesTest, InputModeSwitchCases) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t flag_before, argument;
    std::uint32_t flag_after, mode_object_after, freeze_after;
  };
  const std::vector<Case> cases = {
      {0x112DC0, 0, 1, 1, kInputModeObject, 1},
      {0x112DC0, 1, 1, 1, kModeObject, 0},  // already on: nothing changes
      {0x112DC0, 0, 0, 1, kModeObject, 1},  // a1 = 0 keeps the mode object
      {0x112E48, 0, 0, 0, kModeObject, 0},  // already off: nothing changes
  };
  // All three words are reset per case, so a freeze word of 1 can only come from the entry under
  // test. In the first case the flag goes from 0 to 1 and the mode object becomes the one held at
  // 0x235F30.
  for (const Case& c : cases) {
    ram().store32(kManager + M::kInputModeFlag, c.flag_before);
    ram().store32(kManager + M::kModeObject, kModeObject);
    ram().store32(kFontObject + 40, 0);
    EXPECT_EQ(call(c.entry, kManager, c.argument), 0u);
    EXPECT_EQ(ram().load32(kManager + M::kInputModeFlag), c.flag_after) << std::hex << c.entry;
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), c.mode_object_after) << std::hex << c.entry;
    EXPECT_EQ(ram().load32(kFontObject + 40), c.freeze_after) << std::hex << c.entry;
  }
}

// Entering must keep the old mode object somewhere, or leaving could not put 0x300A00 back. The
// routed list spans both calls because the router is not cleared between them, and the 0x77
// planted at readback +48 must arrive as the second routed call's first argument.
TEST_F(ManagerInputEntriesTest, LeavingInputModeRestoresTheSavedObjectAndRunsTheEffect) {
  ram().store32(kReadback + 4, 1);
  ram().store32(kReadback + 48, 0x77);
  call(0x112DC0, kManager, 1);
  ram().store32(0x2362C0, 9);
  call(0x112E48, kManager);
  EXPECT_EQ(ram().load32(kManager + M::kModeObject), kModeObject);
  EXPECT_EQ(ram().load32(0x1E44204), 0u);
  EXPECT_EQ(ram().load32(0x2362C0), 0u);
  EXPECT_EQ(routed_targets(), (std::vector<std::uint32_t>{0x186020, 0x186050}));
  EXPECT_EQ(router_.calls[1].a0, 0x77u);
}

// Word +12 is the current level and +16 the saved one. Raising 40 to 100 saves 40; if the later
// raise to 50 were accepted, it would save 100 over that 40 and the restore would end at the wrong
// level.
TEST_F(ManagerInputEntriesTest, ScreenLevelRaiseAndRestore) {
  const std::uint32_t record = kManager + M::kScreenLevelRecord;
  ram().store32(record + 12, 40);
  call(0x114E90, record, 100);
  EXPECT_EQ(ram().load32(record + 12), 100u);
  EXPECT_EQ(ram().load32(record + 16), 40u);
  EXPECT_EQ(call(0x114E90, record, 50), 0u);  // already raised: calls nothing
  call(0x114E50, record);
  EXPECT_EQ(ram().load32(record + 12), 40u);
  EXPECT_EQ(routed_targets(), (std::vector<std::uint32_t>{0x1358F8, 0x1358F8}));
  EXPECT_EQ(router_.calls[0].a0, 100u);
  EXPECT_EQ(router_.calls[1].a0, 40u);
}

TEST_F(ManagerInputEntriesTest, GatesByGroup) {
  // An offset of 0 means that no extra word is set. The result is compared as a whole halfword,
  // since 0x100 and 0x101 differ only in the low byte.
  struct Case {
    std::uint32_t entry, offset, value;
    std::uint16_t ready;
  };
  ram().store32(kManager + M::kButtonSequenceRecord, 0x301000);
  ram().store32(kManager + M::kPageRecord, 0x301100);
  const std::vector<Case> cases = {
      {0x1345C8, 0, 0, 0x101},
      {0x1345C8, M::kRecordScope, 1, 0x100},
      {0x134658, M::kGateWord, 1, 0x100},
      {0x1346F0, M::kPageHoldWord, 1, 0x100},
      {0x134790, 0, 0, 0x101},
      {0x134880, M::kPageHoldWord, 1, 0x100},
      {0x134930, 0, 0, 0x100},
      {0x134A40, M::kHoldLatch, 1, 0x101},
      {0x134708, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Clearing all four words keeps a gate set by one case from deciding the next.
    for (const std::uint32_t offset :
         {M::kRecordScope, M::kGateWord, M::kPageHoldWord, M::kHoldLatch}) {
      ram().store32(kManager + offset, 0);
    }
    if (c.offset != 0) ram().store32(kManager + c.offset, c.value);
    EXPECT_EQ(ManagerInputEntries::entry_ready(ram(), kManager, c.entry), c.ready)
        << std::hex << c.entry << " +" << c.offset;
  }
  ram().store32(0x301104, 1);
  EXPECT_EQ(call(0x1345C8), 0u);
}

TEST_F(ManagerInputEntriesTest, PadReadsWithAndWithoutAnOwner) {
  ram().store32(kPad0, 1);
  ram().store16(kPad0 + 8, 0x0120);
  hooks_.edges = 0x0020;
  EXPECT_EQ(call(0x15FEC8, 0x301000, 0x301002), 1u);
  EXPECT_EQ(ram().load16(0x301000), 0x0120u);
  EXPECT_EQ(ram().load16(0x301002), 0x0020u);
  EXPECT_EQ(call(0x15FDE0, 0x301004), 1u);
  EXPECT_EQ(ram().load16(0x301004), 0x0120u);

  // With an owner set, the read returns 0 and also overwrites both outputs with 0, replacing the
  // 0x0120 and 0x0020 left above. The log is cleared first so that its emptiness proves the edges
  // were left alone.
  ram().store32(kInputOwnerWord, 1);
  hooks_.taken.clear();
  EXPECT_EQ(call(0x15FEC8, 0x301000, 0x301002), 0u);
  EXPECT_EQ(ram().load16(0x301000), 0u);
  EXPECT_EQ(ram().load16(0x301002), 0u);
  EXPECT_EQ(call(0x15FE30, 0x301004), 0u);
  EXPECT_TRUE(hooks_.taken.empty());

  // The owner word is still set here, yet the buttons are copied, so this read does not depend on
  // it. A result of 0 does not mean that the output was left unwritten.
  ram().store32(0x238838 + 4, 1);  // logical port 0x11 is port 1
  ram().store16(kPad0 + 304 + 8, 0x0444);
  EXPECT_EQ(call(0x15F040, 0x11, 0x301008), 0u);
  EXPECT_EQ(ram().load16(0x301008), 0x0444u);
}

TEST_F(ManagerInputEntriesTest, PadRequestsRunUnderThePadSemaphore) {
  ram().store32(kPad0 + 64, 1);
  ram().store32(kPad0 + 72, 1);
  EXPECT_EQ(call(0x15F800), 0u);  // port 1 is not open, but its request still runs
  EXPECT_EQ(ram().load32(kPad0 + 80), 1u);
  // The pair 0x1536A8 then 0x153A70 appears twice, so the semaphore is taken and released per port
  // instead of being held across the whole pass.
  EXPECT_EQ(routed_targets(), (std::vector<std::uint32_t>{0x1536A8, 0x153A70, 0x1536A8, 0x153A70}));
  for (const auto& routed : router_.calls) EXPECT_EQ(routed.a0, 0x207C58u);

  router_.calls.clear();
  // While the word at 0x207C0C is 0 the request is refused before the semaphore is touched. Once
  // it is 1, the argument 9 lands at +84 and +80 moves from the 1 left by the earlier pass to 4.
  EXPECT_EQ(call(0x15F770, 0, 9), 0u);  // requests of port 0 not enabled
  EXPECT_TRUE(router_.calls.empty());
  ram().store32(0x207C0C, 1);
  EXPECT_EQ(call(0x15F770, 0, 9), 1u);
  EXPECT_EQ(ram().load32(kPad0 + 84), 9u);
  EXPECT_EQ(ram().load32(kPad0 + 80), 4u);
  EXPECT_EQ(call(0x15F8C8, 0), 1u);
}

TEST_F(ManagerInputEntriesTest, TextKeysStepTheModeObject) {
  // The held button alone is enough to step the mode object. The entry reports 1, not the 0x55
  // that the routed method returned, and with auto-advance active the same button gives 0.
  ram().store16(kPad0 + 8, 0x0008);
  EXPECT_EQ(call(0x122220), 1u);
  EXPECT_EQ(router_.calls.back().target, 0x140020u);
  EXPECT_EQ(router_.calls.back().a0, kModeObject);
  ram().store32(kManager + M::kAutoAdvanceActive, 1);
  EXPECT_EQ(call(0x122220), 0u);

  hooks_.edges = 0x1000;
  EXPECT_EQ(call(0x121E50), 1u);
  EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceActive), 0u);
  // The expected call is the last but one because another routed call follows it.
  EXPECT_EQ(router_.calls[router_.calls.size() - 2].target, 0x116180u);
}

TEST_F(ManagerInputEntriesTest, ClaimsTasksAndMarkers) {
  // The first claim sets the word at 0x1E497BC + 4 * 2, and the second finds it set and returns 0.
  EXPECT_EQ(call(0x175D38, 2), 1u);
  EXPECT_EQ(call(0x175D38, 2), 0u);
  EXPECT_EQ(ram().load32(0x1E497BC + 8), 1u);

  const std::uint32_t pool = 0x302000;
  ram().store32(0x2388BC, pool);
  // Marker records are 48 bytes long. Record 0 has its first word set and is marked at +36; record
  // 1 is also set but holds 4 at +8, and record 2 has a zero first word, so both stay unmarked.
  ram().store32(pool + 0, 1);
  ram().store32(pool + 48 + 0, 1);
  ram().store32(pool + 48 + 8, 4);
  call(0x17A0E0);
  EXPECT_EQ(ram().load32(pool + 36), 1u);
  EXPECT_EQ(ram().load32(pool + 48 + 36), 0u);
  EXPECT_EQ(ram().load32(pool + 96 + 36), 0u);
}

TEST_F(ManagerInputEntriesTest, MarkerBlockEasingAndAnimation) {
  const std::uint32_t block = CursorSprite::at(1);
  const auto f32 = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  ram().store32(block + CursorSprite::kPositionX, f32(0.0f));
  ram().store32(block + CursorSprite::kTargetX, f32(8.0f));
  ram().store32(block + CursorSprite::kEasingDivisor, f32(2.0f));
  ram().store32(block + CursorSprite::kFrameCount, 2);
  ram().store32(block + CursorSprite::kFrameDurations, 1);
  ram().store32(block + CursorSprite::kFrameDurations + 4, 1);
  // A step covers the remaining distance over the divisor: 0 + (8 - 0) / 2 = 4. Both frames last
  // one step, so the index goes 0, 1 and back to 0.
  step_marker_block(ram(), 1);
  EXPECT_EQ(ram().load32(block + CursorSprite::kPositionX), f32(4.0f));
  EXPECT_EQ(ram().load32(block + CursorSprite::kFrameIndex), 1u);
  step_marker_block(ram(), 1);
  EXPECT_EQ(ram().load32(block + CursorSprite::kFrameIndex), 0u);

  // The second step left the position at 6, and easing would now give 7. With this shared word
  // equal to the block's divisor, the step lands on the target 8 at once.
  ram().store32(CursorSprite::kJumpDivisor, f32(2.0f));
  step_marker_block(ram(), 1);
  EXPECT_EQ(ram().load32(block + CursorSprite::kPositionX), f32(8.0f));
  // A zero divisor must leave the position alone instead of dividing by it, so 8 stays although
  // the target is now 1.
  ram().store32(block + CursorSprite::kEasingDivisor, 0);
  ram().store32(block + CursorSprite::kTargetX, f32(1.0f));
  step_marker_block(ram(), 1);
  EXPECT_EQ(ram().load32(block + CursorSprite::kPositionX), f32(8.0f));
}

TEST_F(ManagerInputEntriesTest, RefusalsAndTheCurrentRecord) {
  EXPECT_EQ(message_of([&] { call(0x134D84); }), "Unrecovered manager input source entry");
  ManagerInputEntries without_hooks;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  const RoutedCall routed{dispatcher, router_, ram(), SourceCall{0x134AF0}};
  EXPECT_EQ(message_of([&] { without_hooks.call(routed); }), "No manager input hooks for 0x134af0");
  EXPECT_FALSE(manager_record_is_current(ram(), kManager));
  // The record counts as current once the label record's first word is nonzero and 0x235F3C holds
  // the manager's own mode object.
  ram().store32(kManager + M::kLabelRecord, 0x301200);
  ram().store32(0x301200, 1);
  ram().store32(0x235F3C, kModeObject);
  EXPECT_TRUE(manager_record_is_current(ram(), kManager));
}

}  // namespace
}  // namespace hq7
