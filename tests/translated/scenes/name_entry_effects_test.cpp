// The name entry screen's effects over the real task allocator and setters and the name editor's
// allocation: the list effect by kind and story program, its appenders with their refusals at a
// full list, the marker effect, and the constructors' resume points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "text/name_input_arena.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;

constexpr std::uint32_t kPool = 0x320000;
// The workspace word points here, and the first allocation in each test lands exactly at this
// address.
constexpr std::uint32_t kRecords = 0x340000;
constexpr std::uint32_t kModeTable = 0x22EBA8;
constexpr std::uint32_t kCallSite = 0x11E2B4;
constexpr std::uint32_t kStoryProgram = 0x235B00;
constexpr std::uint32_t kAllocatePayload = 0x17A560;
// The name editor's workspace word.
constexpr std::uint32_t kWorkspaceWord = 0x1360008;

// The dispatcher's name-editor allocation as a translation: the task from s1 (list effect) or s0
// (marker), the size in a0.
std::uint64_t allocate_payload(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The two constructors keep their task in different saved registers, so the return address tells
  // which one is calling: 0x184D78 belongs to the list effect, and any other value is taken as the
  // marker.
  const std::uint32_t task = ctx.w(kRa) == 0x184D78 ? ctx.w(kS1) : ctx.w(kS0);
  ctx.set_w(kV0, allocate_name_editor_task(memory.ram, task, ctx.w(kA0)));
  return g.ret();
}

std::uint64_t story_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Adding the argument makes the two calls tell themselves apart: payload words 0 and 4 must come
  // out as 0x5000 and 0x5001.
  ctx.set_w(kV0, 0x5000 + ctx.w(kA0));
  return g.ret();
}

std::uint64_t story_program(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Read from RAM at call time, so a test picks the story program by storing a word before it runs
  // a routine.
  ctx.set_w(kV0, g.load32(kStoryProgram));
  return g.ret();
}

std::vector<std::uint8_t> image(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// Joins the effect routines with the real task routines, and sets up the pool address and the
// workspace that the allocations need before the first constructor runs.
class NameEntryEffectsTest : public ::testing::Test {
 protected:
  NameEntryEffectsTest() {
    register_name_entry_effects(machine_.table);
    register_effect_task_routines(machine_.table);
    machine_.table.add(kAllocatePayload, allocate_payload);
    machine_.table.add(0x10B278, story_word);
    machine_.table.add(0x100410, story_program);
    const std::uint32_t labels[] = {0x179B80, 0x179BF8, 0x179C08, 0x179C14, 0x179C24};
    for (std::uint32_t m = 0; m < 5; ++m) ram().store32(kModeTable + 4 * m, labels[m]);
    ram().store32(EffectTaskPool::kAddressWord, kPool);
    ram().store32(kWorkspaceWord, kRecords);
  }
  GuestRam& ram() { return machine_.ram; }
  std::uint64_t run(std::uint32_t entry, std::vector<std::uint32_t> arguments = {}) {
    fixtures::HandRun hand(machine_);
    // Arguments go to a0 to a3 and then t0 to t3, in that order, so a caller may pass at most
    // eight.
    const int registers[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (std::size_t k = 0; k < arguments.size(); ++k)
      hand.context.set_w(registers[k], arguments[k]);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }
  std::uint32_t word(std::uint32_t task, std::uint32_t offset) {
    return ram().load32(task + offset);
  }
  std::uint32_t payload_word(std::uint32_t task, std::uint32_t offset) {
    // Follows the payload pointer held in the task, so the offset counts from the payload and not
    // from the task.
    return ram().load32(word(task, EffectTask::kPayload) + offset);
  }

  fixtures::GuestMachine machine_;
};

// Kinds 0 and 1 share one draw routine, and kind 3 has its own only in story program 1. Kind 4
// gets 0x185818 from the constructor, but choosing the draw routine again for the same kind gives
// the general 0x1856B8. Kinds outside the known ones, such as -1, also get the general one.
TEST_F(NameEntryEffectsTest, TheListEffectIsConstructedWithTheDrawRoutineOfItsKind) {
  struct Case {
    std::int32_t kind;
    std::uint32_t story;
    std::uint32_t constructed, chosen;
  };
  const Case cases[] = {
      {0, 0, 0x185408, 0x185408}, {1, 2, 0x185408, 0x185408}, {2, 0, 0x1856B8, 0x1856B8},
      {3, 1, 0x185768, 0x185768}, {3, 0, 0x1856B8, 0x1856B8}, {3, 2, 0x1856B8, 0x1856B8},
      {4, 1, 0x185818, 0x1856B8}, {5, 1, 0x1856B8, 0x1856B8}, {-1, 1, 0x1856B8, 0x1856B8}};
  // The first task comes from slot 23, and since none is released, each case takes the next slot
  // and the next 336-byte payload.
  std::uint32_t slot = 23;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ram().store32(kStoryProgram, c.story);
    const std::uint32_t task =
        static_cast<std::uint32_t>(run(0x184D18, {static_cast<std::uint32_t>(c.kind)}));
    ASSERT_EQ(task, EffectTaskPool::task(kPool, slot));
    EXPECT_EQ(word(task, EffectTask::kMode), 3u);
    EXPECT_EQ(word(task, EffectTask::kUpdateRoutine), 0x1852A8u);
    EXPECT_EQ(word(task, EffectTask::kCleanupRoutine), 0x185978u);
    EXPECT_EQ(word(task, EffectTask::kDrawRoutine), c.constructed);
    EXPECT_EQ(word(task, EffectTask::kPayload), kRecords + (slot - 23) * 336);
    EXPECT_EQ(payload_word(task, 0), 0x5000u);
    EXPECT_EQ(payload_word(task, 4), 0x5001u);
    EXPECT_EQ(payload_word(task, 8), static_cast<std::uint32_t>(c.kind));
    for (const std::uint32_t offset : {24u, 28u, 292u, 296u})
      EXPECT_EQ(payload_word(task, offset), 32u);
    for (const std::uint32_t offset : {12u, 16u, 20u, 288u})
      EXPECT_EQ(payload_word(task, offset), 0u);
    run(0x184F58, {task, static_cast<std::uint32_t>(c.kind)});
    EXPECT_EQ(word(task, EffectTask::kDrawRoutine), c.chosen);
    // Replaces the draw routine with 0x1858C8 whatever the kind.
    run(0x184EF8, {task});
    EXPECT_EQ(word(task, EffectTask::kDrawRoutine), 0x1858C8u);
    ++slot;
    if (slot > 32) break;
  }
}

// The first list has its count at offset 20 and pairs of words from 32, so the second pair (12,
// 13) fills 40 and 44. The second list has its count at 288, pairs from 300 and a packed word per
// entry from 316.
TEST_F(NameEntryEffectsTest, TheListsAppendAtTheirCountsAndRefuseAFullList) {
  const std::uint32_t task = static_cast<std::uint32_t>(run(0x184D18, {0}));
  const std::uint32_t list = word(task, EffectTask::kPayload);
  run(0x184E68, {task, 10, 11});
  run(0x184E68, {task, 12, 13});
  EXPECT_EQ(ram().load32(list + 20), 2u);
  EXPECT_EQ(ram().load32(list + 32), 10u);
  EXPECT_EQ(ram().load32(list + 44), 13u);
  // Resets only the count; the next pair then overwrites the first one at offset 32.
  run(0x184E58, {task});
  run(0x184E68, {task, 20, 21});
  EXPECT_EQ(ram().load32(list + 32), 20u);
  EXPECT_EQ(ram().load32(list + 20), 1u);
  // Only the low byte of each of the last four arguments is kept, the first in the lowest place:
  // 0x1A1, 0x1B2, 0x1C3 and 0x1D4 pack into 0xD4C3B2A1.
  run(0x184EB0, {task, 1, 2, 0x1A1, 0x1B2, 0x1C3, 0x1D4});
  run(0x184EB0, {task, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(ram().load32(list + 288), 2u);
  EXPECT_EQ(ram().load32(list + 300), 1u);
  EXPECT_EQ(ram().load32(list + 312), 4u);
  EXPECT_EQ(ram().load32(list + 316), 0xD4C3B2A1u);
  EXPECT_EQ(ram().load32(list + 320), 0x08070605u);
  run(0x184FD8, {task, 99});
  run(0x184FE8, {task, 98});
  EXPECT_EQ(ram().load32(list + 12), 99u);
  EXPECT_EQ(ram().load32(list + 16), 98u);

  // 32 pairs of eight bytes from offset 32 end at 288, so one more would overwrite the second
  // list's count. Storing the count directly saves appending them all.
  ram().store32(list + 20, 32);
  std::vector<std::uint8_t> before = image(ram());
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { run(0x184E68, {task, 1, 1}); }), "184E68 list exceeds its payload");
  }
  EXPECT_EQ(image(ram()), before);
  {
    GuestTransaction transaction(ram());
    // This list is already full from the two appends above: a third pair would start at 316, on
    // top of the packed words.
    EXPECT_EQ(message_of([&] { run(0x184EB0, {task, 1, 1}); }), "184EB0 list exceeds its payload");
  }
  EXPECT_EQ(image(ram()), before);
  run(0x184EA0, {task});
  EXPECT_EQ(ram().load32(list + 288), 0u);
}

TEST_F(NameEntryEffectsTest, TheMarkerHoldsItsEightValuesAndLeavesThreeWordsAsAllocated) {
  const std::uint32_t marker_slot = EffectTaskPool::task(kPool, 23);
  const std::uint32_t payload = kRecords;
  // Recognisable values are put where the payload will be allocated, before the constructor runs,
  // so the three words it leaves alone can be told from words it clears.
  for (const std::uint32_t offset : {20u, 24u, 28u})
    ram().store32(payload + offset, 0xEE00 + offset);
  const std::uint32_t task = static_cast<std::uint32_t>(run(0x185990, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(task, marker_slot);
  EXPECT_EQ(word(task, EffectTask::kPayload), payload);
  EXPECT_EQ(word(task, EffectTask::kUpdateRoutine), 0x185AB8u);
  EXPECT_EQ(word(task, EffectTask::kDrawRoutine), 0x185AC0u);
  EXPECT_EQ(word(task, EffectTask::kCleanupRoutine), 0x185B40u);
  // The leading 1 is the marker's switch. The first four arguments follow it at offsets 4 to 16,
  // then come the three untouched words, and the last four arguments take 32 to 44.
  const std::uint32_t expected[] = {1, 1, 2, 3, 4, 0xEE14, 0xEE18, 0xEE1C, 5, 6, 7, 8};
  for (std::uint32_t k = 0; k < 12; ++k) EXPECT_EQ(ram().load32(payload + 4 * k), expected[k]) << k;
  run(0x185AA8, {task, 40, 41});
  EXPECT_EQ(ram().load32(payload + 4), 40u);
  EXPECT_EQ(ram().load32(payload + 8), 41u);
  // Clears the switch word, and the call after it sets it again.
  run(0x185B58, {task});
  EXPECT_EQ(ram().load32(payload), 0u);
  run(0x185B68, {task});
  EXPECT_EQ(ram().load32(payload), 1u);
}

TEST(NameEntryEffectsResume, TheConstructorsResumeAtTheReturnOfEachCall) {
  // The last number of a case is its count of calls. Kind 0 makes seven, because the story word is
  // fetched twice; kind 3 makes eight, because it also asks for the story program, which kind 2
  // does not.
  const std::vector<fixtures::ResumeCase> cases = {
      {"list effect of kind 3",
       0x184D18,
       {3},
       {{0x179B58, {0x320450}},
        {0x179C40, {0}},
        {0x179C58, {0}},
        {0x17A560, {0x340000}},
        {0x10B278, {1}},
        {0x100410, {1}},
        {0x179C48, {0}}},
       {},
       nullptr,
       8},
      {"list effect of kind 0",
       0x184D18,
       {0},
       {{0x179B58, {0x320450}},
        {0x179C40, {0}},
        {0x179C58, {0}},
        {0x17A560, {0x340000}},
        {0x10B278, {1}},
        {0x179C48, {0}}},
       {},
       nullptr,
       7},
      {"list effect of kind 2",
       0x184D18,
       {2},
       {{0x179B58, {0x320450}},
        {0x179C40, {0}},
        {0x179C58, {0}},
        {0x17A560, {0x340000}},
        {0x10B278, {1}},
        {0x179C48, {0}}},
       {},
       nullptr,
       7},
      {"draw of kind 3 for another story",
       0x184F58,
       {0x320450, 3},
       {{0x100410, {0}}, {0x179C48, {0}}},
       {},
       nullptr,
       2},
      {"draw of kind 2", 0x184F58, {0x320450, 2}, {{0x179C48, {0}}}, {}, nullptr, 1},
      {"marker",
       0x185990,
       {1, 2, 3, 4},
       {{0x179B58, {0x320450}},
        {0x179C40, {0}},
        {0x179C48, {0}},
        {0x179C58, {0}},
        {0x179C60, {0}},
        {0x17A560, {0x340000}}},
       {},
       nullptr,
       6},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_name_entry_effects),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
