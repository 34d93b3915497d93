/*
 * Checks the guest memory map's table of regions and its address constants against each other, so
 * that moving one without the other fails here. Small helpers compare regions as half-open ranges
 * and look them up by name. The general tests walk the whole table for overlaps, empty ranges and
 * ranges outside the address space; the others pin the order and borders of particular neighbours.
 * The tests just read constants and call lookup functions, so they share no state and can run in
 * any order.
 */
#include "guest/memory_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/nested_guest_call.h"
#include "guest/staff_area.h"

namespace hq7 {
namespace {

// Both ranges exclude their end, so neighbours that merely touch pass: with a ending at 0x1380000
// and b beginning there, b.begin < a.end is false.
bool overlap(const GuestRegion& a, const GuestRegion& b) {
  return a.begin < b.end && b.begin < a.end;
}

// Matches a pair in either order, so the table order of the two regions does not matter.
bool known_overlap(const GuestRegion& a, const GuestRegion& b) {
  return std::any_of(
      kKnownRegionOverlaps.begin(), kKnownRegionOverlaps.end(), [&](const auto& pair) {
        return (pair[0] == a.name && pair[1] == b.name) || (pair[0] == b.name && pair[1] == a.name);
      });
}

// The pointer leads into kGuestRegions itself, and an unknown name gives nullptr; callers
// therefore assert on it before reading through it.
const GuestRegion* find_region(std::string_view name) {
  const auto it = std::find_if(kGuestRegions.begin(), kGuestRegions.end(),
                               [&](const GuestRegion& region) { return region.name == name; });
  return it == kGuestRegions.end() ? nullptr : &*it;
}

TEST(GuestMemoryMap, NoTwoRegionsOverlapExceptTheKnownPair) {
  for (std::size_t i = 0; i < kGuestRegions.size(); ++i) {
    // Starting at i + 1 visits each pair once and never compares a region with itself, which would
    // count as an overlap.
    for (std::size_t j = i + 1; j < kGuestRegions.size(); ++j) {
      const GuestRegion& a = kGuestRegions[i];
      const GuestRegion& b = kGuestRegions[j];
      if (known_overlap(a, b)) continue;
      EXPECT_FALSE(overlap(a, b)) << a.name << " overlaps " << b.name;
    }
  }
}

TEST(GuestMemoryMap, KnownOverlapsStillOverlap) {
  // An entry whose regions were moved apart or renamed fails here, instead of lingering in the
  // list and excusing a later clash.
  for (const auto& pair : kKnownRegionOverlaps) {
    const GuestRegion* a = find_region(pair[0]);
    const GuestRegion* b = find_region(pair[1]);
    ASSERT_NE(a, nullptr) << pair[0];
    ASSERT_NE(b, nullptr) << pair[1];
    EXPECT_TRUE(overlap(*a, *b));
  }
}

TEST(GuestMemoryMap, RegionsAreNonEmptyAndInsideTheirAddressSpace) {
  for (const GuestRegion& region : kGuestRegions) {
    EXPECT_LT(region.begin, region.end) << region.name;
    // Checking the end is enough for the image, since the expectation above already puts begin
    // below it.
    const bool in_image = region.end <= kGuestRamSize;
    const bool in_scratchpad = region.begin >= kScratchpadBase && region.end <= kScratchpadEnd;
    EXPECT_TRUE(in_image || in_scratchpad) << region.name;
  }
}

TEST(GuestMemoryMap, NameInputArenaFollowsTheCardThreadStacks) {
  const GuestRegion* arena = find_region("name input arena");
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->begin, 0x1360000u);
  EXPECT_EQ(arena->end, 0x1380000u);
  EXPECT_EQ(arena->begin, kCardStackTopB);
}

TEST(GuestMemoryMap, NestingLevelStacksEndWhereTheSingletonAreaBegins) {
  EXPECT_EQ(nested_stack_top(1), 0x1A04000u);
  // The topmost nested stack touches kSingletonCounter with no gap, so neither can move alone.
  EXPECT_EQ(nested_stack_top(kMaxNestingLevel), kSingletonCounter);
  EXPECT_EQ(kScratchpadStackTop, kScratchpadEnd);
}

TEST(GuestMemoryMap, TheCheckpointBanksFollowEachOtherAndTheDirectoryImageFollowsThem) {
  EXPECT_EQ(kCheckpointBanks[1], kCheckpointBanks[0] + kCheckpointBankSize);
  EXPECT_EQ(kCardDirectoryImage, kCheckpointBanks[1] + kCheckpointBankSize);
  const GuestRegion* image = find_region("card directory image");
  const GuestRegion* slots = find_region("effect slot workspaces");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(slots, nullptr);
  // A gap is allowed here, unlike between the banks and the image, which must touch.
  EXPECT_LE(image->end, slots->begin);
  const GuestRegion* work = find_region("card work area");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->end, kCardThreadRecordA);
}

TEST(GuestMemoryMap, StaffPacketsLieBetweenTheStaffAreaAndTheStaffStack) {
  const GuestRegion* packets = find_region("staff packet area");
  const GuestRegion* stack = find_region("staff roll stack");
  ASSERT_NE(packets, nullptr);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(packets->begin, 0x19E8000u);
  EXPECT_EQ(packets->end, 0x19FB000u);
  EXPECT_EQ(stack->begin, packets->end);
  EXPECT_EQ(stack->end, kStaffRollStackTop);
  EXPECT_EQ(StaffArea::kWorkArea + StaffArea::kWorkAreaSize, kStaffRollEnd);
  // The staff routines' stack stops at the packets they draw.
  for (const std::uint32_t entry : {GuestRunEntries::kStaffRollA, GuestRunEntries::kStaffRollB}) {
    const GuestStackWindow window = stack_window_of(entry, 0);
    EXPECT_EQ(window.floor, packets->end);
    EXPECT_EQ(window.top, kStaffRollStackTop);
  }
}

// The SAB pool fills the gap between the second display field and the staff roll, which its files
// may reach but not enter.
TEST(GuestMemoryMap, SabPoolLiesBetweenTheDisplayFieldsAndTheStaffRoll) {
  const GuestRegion* pool = find_region("SAB file pool");
  const GuestRegion* field = find_region("display field 1");
  const GuestRegion* staff = find_region("staff roll");
  ASSERT_NE(pool, nullptr);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ(pool->begin, 0x1830000u);
  EXPECT_EQ(pool->end, 0x19B0000u);
  EXPECT_LE(field->end, pool->begin);
  EXPECT_EQ(pool->end, staff->begin);
}

}  // namespace
}  // namespace hq7
