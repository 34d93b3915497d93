/*
 * Checks the words that the cold placement functions leave in guest RAM. The fixture fills a block
 * of RAM with a known byte, so a test can tell a written word from one left alone. Callers give
 * most records their addresses, while the choice task finds a slot through the pool's address word
 * and takes its payload from a ColdArena. Refusals are checked by message and, for the choice task
 * and the registry, by comparing RAM with a snapshot taken before the call.
 */
#include "session/cold_engine_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/save_area_registry.h"
#include "text/font_testing.h"

namespace hq7 {
namespace {

using fixtures::message_of;

constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kPool = 0x301000;
constexpr std::uint32_t kRegistry = 0x302000;
// Not a multiple of 64, so the first reservation has to round up, to 0x303040.
constexpr std::uint32_t kArenaStart = 0x303010;
constexpr std::uint8_t kFill = 0xAB;

class ColdEngineRecordsTest : public testing::Test {
 protected:
  ColdEngineRecordsTest() : ram_(std::make_unique<GuestRam>()) {
    // The fill runs from 0x300000 up to 0x308000 and so covers the manager, pool, registry and
    // arena; an untouched word there reads 0xABABABAB.
    std::memset(ram_->bytes().data() + kManager, kFill, 0x8000);
    ram_->store32(EffectTaskPool::kAddressWord, kPool);
    // The fill would make every slot look active, since a nonzero active word marks a slot as
    // taken.
    for (std::uint32_t k = 0; k < EffectTaskPool::kSlotCount; ++k) {
      ram_->store32(EffectTaskPool::task(kPool, k) + EffectTask::kActive, 0);
    }
    // Without this the count would read as the fill, far above the twenty entries that the
    // registry accepts.
    ram_->store32(kRegistry + SaveAreaRegistry::kEntryCount, 0);
  }

  GuestRam& ram() { return *ram_; }
  std::uint32_t word(std::uint32_t address) { return ram_->load32(address); }

  // Held by pointer so that a test can swap in a new image; such an image has neither the fill nor
  // the pool's address word.
  std::unique_ptr<GuestRam> ram_;
};

// Each row as the game's constructors leave the object: in this order, with this getter, word and
// pair of vtables.
TEST(ColdSingletonTable, HoldsTheTwentySixObjectsInPlacementOrder) {
  const ColdSingletonRow expected[] = {
      {0x11F3C0, 0x235F20, 0x223910, 0},        {0x11F530, 0x235F24, 0x223930, 0},
      {0x11F778, 0x235F28, 0x223950, 0},        {0x11F9C0, 0x235F2C, 0x223970, 0},
      {0x11E6C8, 0x235F04, 0x22379C, 0},        {0x11F210, 0x235F1C, 0x2238EC, 0},
      {0x11F098, 0x235F18, 0x2238C4, 0},        {0x11EF28, 0x235F14, 0x22388C, 0x2238B0},
      {0x11ED28, 0x235F10, 0x223854, 0x22387C}, {0x11E958, 0x235F08, 0x2237C4, 0x2237E8},
      {0x11EB28, 0x235F0C, 0x22380C, 0x223834}, {0x11FC90, 0x235F30, 0x223990, 0},
      {0x11FE00, 0x235F34, 0x2239B0, 0},        {0x11FFB0, 0x235F38, 0x2239D0, 0},
      {0x1204A0, 0x235F40, 0x223A10, 0},        {0x1206E8, 0x235F50, 0x223A30, 0},
      {0x120880, 0x235F54, 0x223A50, 0},        {0x120AA0, 0x235F58, 0x223A74, 0x223A98},
      {0x120C08, 0x235F5C, 0x223AB8, 0},        {0x120D78, 0x235F60, 0x223AD8, 0},
      {0x120F78, 0x235F64, 0x223AFC, 0x223B20}, {0x1210E0, 0x235F68, 0x223B30, 0},
      {0x121250, 0x235F6C, 0x223B50, 0},        {0x1214D0, 0x235F70, 0x223B70, 0},
      {0x121648, 0x235F74, 0x223B90, 0},        {0x120280, 0x235F3C, 0x2239F0, 0},
  };
  // Stops the test on a size mismatch, before the loop could index past the end of expected.
  ASSERT_EQ(kColdSingletonTable.size(), std::size(expected));
  for (std::size_t k = 0; k < kColdSingletonTable.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(kColdSingletonTable[k].getter, expected[k].getter);
    EXPECT_EQ(kColdSingletonTable[k].word, expected[k].word);
    EXPECT_EQ(kColdSingletonTable[k].vtable, expected[k].vtable);
    EXPECT_EQ(kColdSingletonTable[k].second_vtable, expected[k].second_vtable);
  }
}

TEST_F(ColdEngineRecordsTest, PlaceSingletonWritesTheSecondVtableOnlyWhenTheRowHasOne) {
  // Row 7 has a second vtable and row 0 has 0 in that field.
  const ColdSingletonRow& with_base = kColdSingletonTable[7];
  const ColdSingletonRow& plain = kColdSingletonTable[0];
  place_singleton(ram(), with_base, kManager);
  place_singleton(ram(), plain, kManager + 64);

  EXPECT_EQ(word(kManager), 0x22388Cu);
  EXPECT_EQ(word(kManager + 4), 0x2238B0u);
  EXPECT_EQ(word(0x235F14), kManager);
  EXPECT_EQ(word(kManager + 64), 0x223910u);
  // The second word keeps the fill: a 0 in the row means no write, not a write of 0.
  EXPECT_EQ(word(kManager + 68), 0xABABABABu);
  EXPECT_EQ(word(0x235F20), kManager + 64);
  EXPECT_EQ(word(kManager + 8), 0xABABABABu);
}

TEST_F(ColdEngineRecordsTest, PlaceFormatStackWritesTheRecordAndTheManagerWord) {
  place_format_stack(ram(), kManager, 0x304000, 0x304040);
  EXPECT_EQ(word(0x304000), 1u);
  EXPECT_EQ(word(0x304004), 0u);
  EXPECT_EQ(word(0x304008), 12u);
  EXPECT_EQ(word(0x30400C), 0x304040u);
  EXPECT_EQ(word(kManager + 672), 0x304000u);
  // The record is four words long, so the word after it stays as it was.
  EXPECT_EQ(word(0x304010), 0xABABABABu);
}

TEST_F(ColdEngineRecordsTest, ChoiceTaskTakesSlotTenOfAFreshPool) {
  ram().store8(0x237360, 0);
  ColdArena arena(kArenaStart, 0x304000);
  const std::uint32_t task = place_choice_task(ram(), arena, kManager);

  // A task is 12 words, 48 bytes, so slot 10 lies at 10 * 48 = 480. The slots before it are free
  // too, yet are passed over.
  ASSERT_EQ(task, kPool + 480);
  // The arena's start 0x303010 rounded up to the next 64-byte boundary.
  const std::uint32_t payload = 0x303040;
  EXPECT_EQ(arena.cursor(), payload + 64);
  const std::uint32_t expected_task[12] = {1,        0, 1,        0, 0, 0x17D3E0,
                                           0x17D450, 0, 0x17D4D0, 0, 0, payload};
  for (std::uint32_t w = 0; w < 12; ++w) EXPECT_EQ(word(task + 4 * w), expected_task[w]) << w;
  for (const std::uint32_t offset : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 28u}) {
    EXPECT_EQ(word(payload + offset), 0u) << offset;
  }
  // Only the first 32 of the 64 reserved bytes are written.
  EXPECT_EQ(word(payload + 32), 0xABABABABu);
  EXPECT_EQ(word(kManager + 88), task);
}

TEST_F(ColdEngineRecordsTest, ChoiceTaskTakesTheFirstFreeSlotAndTheLevelAsIntegerAndFloat) {
  // Slots 10 and 11 are taken, which leaves slot 12 at 12 * 48 = 576. The 7 shows that a value
  // other than 1 also counts as active.
  ram().store32(kPool + 480, 1);
  ram().store32(kPool + 528, 7);
  ram().store8(0x237360, 200);
  ColdArena arena(kArenaStart, 0x304000);
  const std::uint32_t task = place_choice_task(ram(), arena, kManager);

  ASSERT_EQ(task, kPool + 576);
  const std::uint32_t payload = word(task + 44);
  EXPECT_EQ(word(payload + 12), 200u);
  // 0x43480000 is 200.0 as a single-precision float, the same level that offset 12 holds as an
  // integer.
  for (const std::uint32_t offset : {16u, 20u, 24u}) EXPECT_EQ(word(payload + offset), 0x43480000u);
  EXPECT_EQ(word(kPool + 480), 1u);
  EXPECT_EQ(word(kPool + 528), 7u);
}

TEST_F(ColdEngineRecordsTest, ChoiceTaskRefusalsReserveAndWriteNothing) {
  struct Case {
    const char* name;
    bool pool_full;
    std::uint32_t arena_end;
    const char* message;
  };
  // In the second case the payload would run from 0x303040 to 0x303080, past the arena's end at
  // 0x303070.
  const Case cases[] = {
      {"all three slots active", true, 0x304000, "17D2A8 choice task pool exhausted"},
      {"no room for the payload", false, 0x303070, "Cold manager object arena exhausted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new image for each case keeps the active slots of the first from also filling the pool of
    // the second.
    ram_ = std::make_unique<GuestRam>();
    ram().store32(EffectTaskPool::kAddressWord, kPool);
    for (std::uint32_t k = 10; k < 13 && c.pool_full; ++k) {
      ram().store32(EffectTaskPool::task(kPool, k), 1);
    }
    const font_testing::ImageSnapshot before(ram());
    ColdArena arena(kArenaStart, c.arena_end);
    EXPECT_EQ(message_of([&] { place_choice_task(ram(), arena, kManager); }), c.message);
    // A refusal must not use up arena space, whichever of the two resources ran out.
    EXPECT_EQ(arena.cursor(), kArenaStart);
    EXPECT_TRUE(before.matches(ram()));
  }
}

TEST_F(ColdEngineRecordsTest, RegistryAcceptsExactlyTwentyEntries) {
  for (std::uint32_t i = 0; i < 20; ++i) register_save_area(ram(), kRegistry, 0x310000 + 64 * i);
  // The count sits directly behind the last entry: 4 + 20 * 12 = 244. A twenty-first entry would
  // therefore overwrite it, which is why the capacity has to be enforced.
  EXPECT_EQ(word(kRegistry + 244), 20u);
  for (std::uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(word(kRegistry + 4 + 12 * i), 0x310000 + 64 * i);
    EXPECT_EQ(word(kRegistry + 8 + 12 * i), 64u);
    EXPECT_EQ(word(kRegistry + 12 + 12 * i), 0xABABABABu) << "the save offset is not written";
  }
  const font_testing::ImageSnapshot before(ram());
  EXPECT_EQ(message_of([&] { register_save_area(ram(), kRegistry, 0x320000); }),
            "Cold manager registry capacity exceeded");
  EXPECT_TRUE(before.matches(ram()));
}

TEST_F(ColdEngineRecordsTest, InsideATransactionEveryPlacementRollsBack) {
  const font_testing::ImageSnapshot before(ram());
  {
    // Never committed, so leaving the block undoes the writes of all four placements.
    GuestTransaction transaction(ram());
    ColdArena arena(kArenaStart, 0x304000);
    place_singleton(ram(), kColdSingletonTable[9], 0x305000);
    place_format_stack(ram(), kManager, 0x305040, 0x305080);
    place_choice_task(ram(), arena, kManager);
    register_save_area(ram(), kRegistry, kManager + 776);
  }
  EXPECT_TRUE(before.matches(ram()));
}

TEST_F(ColdEngineRecordsTest, ARecordOutsideTheImageIsRefused) {
  // The image ends at 0x2000000, so a 4-byte store at 0x1FFFFFE would cross the end by two bytes.
  EXPECT_THROW(place_singleton(ram(), kColdSingletonTable[0], 0x1FFFFFE), std::out_of_range);
  // The first two words of the record would still fit; the third would start exactly at the end of
  // the image.
  EXPECT_EQ(message_of([&] { place_format_stack(ram(), kManager, 0x1FFFFF8, 0); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");
}

TEST(ColdArena, ReservesOn64ByteBoundariesUpToExactlyTheEnd) {
  // The start rounds up to 0x300040, and a single byte still moves the cursor a full 64 bytes.
  ColdArena arena(0x300010, 0x300100);
  EXPECT_EQ(arena.reserve(1), 0x300040u);
  EXPECT_EQ(arena.cursor(), 0x300080u);
  EXPECT_EQ(arena.reserve(64), 0x300080u);
  EXPECT_EQ(arena.cursor(), 0x3000C0u);
  // 65 bytes from 0x3000C0 would end at 0x300101, one past the end. The refusal leaves the cursor
  // in place, so the 64 bytes that remain can still be reserved.
  EXPECT_EQ(message_of([&] { arena.reserve(65); }), "Cold manager object arena exhausted");
  EXPECT_EQ(arena.cursor(), 0x3000C0u);
  EXPECT_EQ(arena.reserve(64), 0x3000C0u);
  EXPECT_EQ(arena.cursor(), 0x300100u);
}

}  // namespace
}  // namespace hq7
