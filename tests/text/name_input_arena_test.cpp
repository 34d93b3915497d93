/*
 * Checks how name entry lays out its objects in an arena of emulated guest RAM, and how the tick
 * later frees its stopped tasks. The word at 0x1360000 is the arena's next free address, 0x1360004
 * points to the member's copy and 0x1360008 to the task records. The set-up has to come first: it
 * opens the arena and reserves the block from which the editor tasks then get their records. A
 * refused set-up must leave memory as it was. The tick tests plant task slots by hand and run
 * whole ticks with the name-input service attached.
 */
#include "text/name_input_arena.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fixtures/name_input_machine.h"
#include "fixtures/namkan_text.h"
#include "fixtures/tick_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "text/font_testing.h"
#include "text/name_input_entries.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using fixtures::NameInputMachine;
using fixtures::NamkanText;
using font_testing::ImageSnapshot;
using font_testing::outcome_of;
using font_testing::refusal;
using M = NameInputMachine;

class NameEntrySetupTest : public ::testing::Test {
 protected:
  NameInputMachine machine_;
  GuestRam& ram_ = machine_.ram;
};

TEST_F(NameEntrySetupTest, NewGameSetUpLeavesTheArenaBlockObjectsAndTaskRecords) {
  const std::vector<std::uint8_t> member = NamkanText::whole_member();
  machine_.set_up(member);

  EXPECT_FALSE(ram_.in_transaction());
  EXPECT_EQ(ram_.load32(0x1360004), 0x1360010u);
  std::vector<std::uint8_t> copy(member.size());
  ram_.read(0x1360010, copy);
  EXPECT_EQ(copy, member);
  EXPECT_EQ(ram_.load32(0x238AB0), 0u);
  EXPECT_EQ(ram_.load32(0x238AB4), 0xFFFFFFFFu);

  // The copy (4,056 bytes), then the 12-byte block, then the objects in their order.
  const std::uint32_t block = machine_.block();
  // The copy ends at 0x1360010 + 4,056 = 0x1360FE8, which rounds up to 0x1360FF0 for the block.
  // The block's 12 bytes end at 0x1360FFC, so the editor starts 16 bytes after the block.
  EXPECT_EQ(block, 0x1360FF0u);
  EXPECT_EQ(ram_.load32(block), 0u);
  const std::uint32_t editor = machine_.editor();
  EXPECT_EQ(editor, block + 16);
  EXPECT_EQ(ram_.load32(editor), 0x223698u);
  EXPECT_EQ(ram_.load32(editor + 76), editor + 128);
  EXPECT_EQ(ram_.load32(editor + 128), 0x2236C0u);
  EXPECT_EQ(ram_.load32(editor + 88), 11u);
  EXPECT_EQ(ram_.load32(editor + 92), editor + 160);
  const std::uint32_t keyboard_a = ram_.load32(0x235EF0);
  const std::uint32_t keyboard_b = ram_.load32(0x235EF4);
  const std::uint32_t keyboard_c = ram_.load32(0x235EF8);
  EXPECT_EQ(ram_.load32(keyboard_a), 0x2236D0u);
  EXPECT_EQ(ram_.load32(keyboard_b), 0x223720u);
  EXPECT_EQ(ram_.load32(keyboard_c), 0x223748u);
  EXPECT_EQ(ram_.load32(keyboard_a + 76), keyboard_a + 96);
  EXPECT_EQ(keyboard_b, keyboard_a + 128);
  EXPECT_EQ(keyboard_c, keyboard_b + 336);
  EXPECT_EQ(ram_.load32(ram_.load32(keyboard_c + 76)), 0x2236C0u);

  // The task records are the set-up's last allocation.
  const std::uint32_t records = ram_.load32(0x1360008);
  // The 3,360 bytes are ten records of 336, one for each slot from 23 to 32; 336 is the 324-byte
  // request rounded up to 16. The free address then stands right at their end.
  EXPECT_EQ(records, keyboard_c + 336);
  EXPECT_EQ(ram_.load32(0x1360000), records + 3360);
}

TEST_F(NameEntrySetupTest, RefusedSetUpsWriteNothing) {
  const std::vector<std::uint8_t> member = NamkanText::whole_member();
  const std::vector<std::uint8_t> too_long(8193, 0x41);
  struct Case {
    const char* name;
    std::uint32_t manager;
    std::vector<std::uint8_t> bytes;
  };
  // Each case breaks one condition: a member of no bytes, a member one byte over 8,192, and a null
  // manager with a good member.
  const std::vector<Case> cases = {
      {"empty", M::kManager, {}},
      {"8,193 bytes", M::kManager, too_long},
      {"no manager", 0, member},
  };
  for (const Case& c : cases) {
    // A snapshot per case pins a stray write on the case that made it.
    const ImageSnapshot before(ram_);
    EXPECT_EQ(outcome_of([&] { start_new_game_name_entry(ram_, c.manager, c.bytes); }),
              refusal<std::runtime_error>(kNameEntrySetupMessage))
        << c.name;
    EXPECT_TRUE(before.matches(ram_)) << c.name;
  }

  // A second set-up after a good one is refused too, so the live objects and the arena stay as the
  // first one left them.
  machine_.set_up(member);
  const ImageSnapshot before(ram_);
  EXPECT_EQ(outcome_of([&] { machine_.set_up(member); }),
            refusal<std::runtime_error>(kNameEntrySetupMessage));
  EXPECT_TRUE(before.matches(ram_));
}

TEST_F(NameEntrySetupTest, SetUpInsideAnOpenTransactionIsRefused) {
  // The set-up needs a transaction of its own, which cannot nest in this one. The refusal is
  // therefore a logic_error and not the set-up's runtime_error, and the free address is still zero
  // because nothing was allocated.
  GuestTransaction outer(ram_);
  EXPECT_EQ(outcome_of([&] { machine_.set_up(NamkanText::whole_member()); }),
            refusal<std::logic_error>("Nested guest transactions are unsupported"));
  EXPECT_EQ(ram_.load32(0x1360000), 0u);
}

TEST(NameInputArena, AllocationsAlignAndStopAtTheArenaEnd) {
  GuestRam ram;
  // A free address of zero means that no set-up has opened the arena, so even a request for zero
  // bytes is refused.
  EXPECT_EQ(outcome_of([&] { NameInputArena::allocate(ram, 0); }),
            refusal<std::runtime_error>(kNameArenaExhaustedMessage));
  ram.store32(0x1360000, 0x1360010);
  // One byte costs a whole 16-byte step, so the next start is 0x1360020. A request for zero bytes
  // returns the aligned address and takes no space.
  EXPECT_EQ(NameInputArena::allocate(ram, 1), 0x1360010u);
  EXPECT_EQ(NameInputArena::allocate(ram, 1), 0x1360020u);
  EXPECT_EQ(NameInputArena::allocate(ram, 0), 0x1360030u);
  EXPECT_EQ(ram.load32(0x1360000), 0x1360030u);

  // 0x1370005 rounds up to 0x1370010, which leaves 0xFFF0 bytes before 0x1380000. One byte more is
  // refused and the stored address stays unrounded; exactly 0xFFF0 fits. At the very end zero
  // bytes still succeed and one byte does not.
  ram.store32(0x1360000, 0x1370005);
  EXPECT_EQ(outcome_of([&] { NameInputArena::allocate(ram, 0x1380000 - 0x1370010 + 1); }),
            refusal<std::runtime_error>(kNameArenaExhaustedMessage));
  EXPECT_EQ(ram.load32(0x1360000), 0x1370005u);
  EXPECT_EQ(NameInputArena::allocate(ram, 0x1380000 - 0x1370010), 0x1370010u);
  EXPECT_EQ(ram.load32(0x1360000), 0x1380000u);
  EXPECT_EQ(NameInputArena::allocate(ram, 0), 0x1380000u);
  EXPECT_EQ(outcome_of([&] { NameInputArena::allocate(ram, 1); }),
            refusal<std::runtime_error>(kNameArenaExhaustedMessage));
}

// A record's address follows from its slot as records + (slot - 23) * 336. Asking again for slot
// 23 gives the same record, and slot 32 gets offset 9 * 336 = 3024.
TEST_F(NameEntrySetupTest, TaskRecordsBelongToTheModeThreeSlots) {
  machine_.set_up(NamkanText::whole_member());
  const std::uint32_t records = ram_.load32(0x1360008);
  // Slot 22 is planted like the others, so its refusal below comes from its number and not from an
  // empty slot.
  for (std::uint32_t slot = 22; slot <= 32; ++slot) machine_.plant_task(slot, 0, 0);
  EXPECT_EQ(allocate_name_editor_task(ram_, M::task(23), 324), records);
  EXPECT_EQ(allocate_name_editor_task(ram_, M::task(23), 48), records);
  EXPECT_EQ(allocate_name_editor_task(ram_, M::task(32), 324), records + 3024);

  // The word at offset 8 is the mode. Slot 26 differs from an accepted task in this word alone.
  ram_.store32(M::task(26) + 8, 2);
  struct Case {
    const char* name;
    std::uint32_t task;
    std::uint32_t size;
  };
  const std::vector<Case> refused = {
      {"slot 22", M::task(22), 324},        {"slot 33", M::task(33), 48},
      {"misaligned", M::task(23) + 24, 48}, {"size 320", M::task(24), 320},
      {"mode two", M::task(26), 324},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(outcome_of([&] { allocate_name_editor_task(ram_, c.task, c.size); }),
              refusal<std::runtime_error>(kNameTaskAllocationMessage))
        << c.name;
  }
  // Slot 23 with 324 bytes was accepted above, so zeroing this word is what brings the refusal.
  ram_.store32(0x2388BC, 0);
  EXPECT_EQ(outcome_of([&] { allocate_name_editor_task(ram_, M::task(23), 324); }),
            refusal<std::runtime_error>(kNameTaskAllocationMessage));
}

TEST_F(NameEntrySetupTest, TaskRecordsNeedTheSetUp) {
  // The task itself is in order, but without a set-up 0x1360008 holds no records to hand out.
  machine_.plant_task(23, 0, 0);
  EXPECT_EQ(outcome_of([&] { allocate_name_editor_task(ram_, M::task(23), 324); }),
            refusal<std::runtime_error>(kNameTaskAllocationMessage));
}

// Through the tick: the stopped name-entry tasks are free before the game's loop runs, and a
// pending panel callback runs first of all.
class NameInputTickTest : public ::testing::Test {
 protected:
  NameInputTickTest() { stand_ins_.add(machine_.table, 0x135080); }

  void plant(std::uint32_t slot, std::uint32_t stop, std::uint32_t cleanup) {
    NameInputMachine::plant_task(ram_, slot, stop, cleanup);
  }
  // The first word is 1 while the slot is in use and the second is its stop flag, so a freed slot
  // reads {0, 0} and a stopped one still in place {1, 1}.
  std::vector<std::uint32_t> words(std::uint32_t slot) {
    const std::uint32_t task = M::task(slot);
    return {ram_.load32(task), ram_.load32(task + 4)};
  }
  void tick() {
    TickRequest request;
    request.manager = 0x300100;
    machine_.tick(request, {.name_input = &service_});
  }

  // The order of these members matters: ram_ refers into machine_, and stand_ins_ is built from
  // ram_.
  fixtures::TickMachine machine_;
  GuestRam& ram_ = machine_.ram;
  fixtures::RecordingStandIns stand_ins_{ram_};
  NameInputService service_;
};

// Slots 25 and 26 are freed: both are stopped name-entry slots with one of the two cleanup
// routines 0x185978 and 0x185B40. The rest miss one condition each: 22 lies below the range, 27
// has another cleanup routine and 28 is not stopped.
TEST_F(NameInputTickTest, StoppedNameTasksAreFreedBeforeTheLoopRuns) {
  plant(25, 1, 0x185978);
  plant(22, 1, 0x185978);
  plant(26, 1, 0x185B40);
  plant(27, 1, 0x185000);
  plant(28, 0, 0x185978);
  tick();
  EXPECT_EQ(words(25), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(words(26), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(words(22), (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(words(27), (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(words(28), (std::vector<std::uint32_t>{1, 0}));
}

TEST_F(NameInputTickTest, PendingPanelCallbackRunsOnceAndIsCleared) {
  tick();
  EXPECT_TRUE(stand_ins_.calls_to(0x135080).empty());
  ram_.store32(0x1A90220, 1);
  tick();
  // This must be an ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(stand_ins_.calls_to(0x135080).size(), 1u);
  const fixtures::StandInCall call = stand_ins_.calls_to(0x135080).front();
  EXPECT_EQ(call.a0, 0u);
  EXPECT_EQ(call.a1, 0u);
  EXPECT_EQ(ram_.load32(0x1A90220), 0u);
  tick();
  EXPECT_EQ(stand_ins_.calls_to(0x135080).size(), 1u);
}

}  // namespace
}  // namespace hq7
