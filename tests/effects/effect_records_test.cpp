/*
 * Checks the fixed layout that the effects share in guest memory: how the task pool is split into
 * ranges, and where the work areas of each slot lie. The limits are tested from both sides, since
 * an address past the last slot would land in a neighbouring area.
 */
#include "effects/effect_records.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/guest_machine.h"
#include "guest/memory_map.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::message_of;

TEST(EffectPoolRanges, TheFiveRangesCoverThePoolInSlotOrder) {
  // Each range must begin where the one before ended, so a gap or an overlap fails here.
  std::uint32_t next = 0;
  for (const EffectPoolRange& range : kEffectPoolRanges) {
    EXPECT_EQ(range.first, next);
    EXPECT_LT(range.first, range.end);
    next = range.end;
  }
  EXPECT_EQ(next, EffectTaskPool::kSlotCount);
  EXPECT_EQ(EffectTaskPool::kSlotCount * EffectTaskPool::kTaskSize, 1776u);
  EXPECT_EQ(kModeZeroRange.mode, 0u);
  EXPECT_EQ(kModeThreeRange.first * EffectTaskPool::kTaskSize, 1104u);
}

// The result counts from the range's first slot: 624 / 48 is slot 13, giving 0, and 1056 / 48 is
// slot 22, giving 9. 1104 is slot 23, the next range.
TEST(EffectPoolRanges, ATaskOneByteOffItsSlotIsNoTaskOfTheRange) {
  constexpr std::uint32_t kPool = 0x320000;
  EXPECT_EQ(slot_in_range(kPool, kPool + 624, kModeZeroRange), 0u);
  EXPECT_EQ(slot_in_range(kPool, kPool + 1056, kModeZeroRange), 9u);
  EXPECT_EQ(slot_in_range(kPool, kPool + 625, kModeZeroRange), std::nullopt);
  EXPECT_EQ(slot_in_range(kPool, kPool + 1104, kModeZeroRange), std::nullopt);
  EXPECT_EQ(slot_in_range(kPool, kPool - 48, kScreenTaskRange), std::nullopt);
}

TEST(EffectWorkAreas, EachSlotHasItsAreaAndTheTenthIsTheLast) {
  EXPECT_EQ(letter_blur_payload_address(0), 0x14F9000u);
  EXPECT_EQ(letter_blur_payload_address(9), 0x14F9240u);
  EXPECT_EQ(message_of([] { letter_blur_payload_address(10); }), kLetterBlurSlotMessage);
  EXPECT_EQ(wipe_work_address(1), 0x14EC000u + 5152);
  EXPECT_EQ(message_of([] { wipe_work_address(10); }), kWindTaskSlotMessage);
  // The last work area ends before the letter-blur payloads, and those before the font.
  EXPECT_LE(wipe_work_address(9) + kWipeWorkStride, kLetterBlurPayloads);
  EXPECT_LE(letter_blur_payload_address(9) + kLetterBlurPayloadStride, kFontResource);
  EXPECT_EQ(kEffectSlotWorkspaces + kEffectSlotCount * kEffectSlotWorkspaceSize, kWipeWork);
}

// The blur field must fit between the executable's end and the object arena.
TEST(EffectWorkAreas, TheLetterBlurFieldLiesPastTheLoadedExecutable) {
  constexpr std::uint32_t kLoadedEnd = kGameExecutableBase + 1'279'560;
  EXPECT_LE(kLoadedEnd, kLetterBlurField);
  EXPECT_LE(kLetterBlurField + kLetterBlurFieldSize, kObjectArenaBase);
}

}  // namespace
}  // namespace hq7
