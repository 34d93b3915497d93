/*
 * Checks the guest string and memory routines for their results and for the exact number of memory
 * checks they make, since that number decides when a budget runs out. Strings are placed directly
 * in the image, uncharged and unjournaled, and the routine then runs under a budget whose
 * consumption is measured. Alignment and length select block or byte steps, so the addresses and
 * sizes in these tests are chosen to reach particular paths.
 */
#include "guest/guest_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

class GuestStringTest : public testing::Test {
 protected:
  void put(std::uint32_t address, std::string_view text) {
    std::memcpy(ram_.bytes().data() + address, text.data(), text.size());
    ram_.bytes()[address + text.size()] = 0;
  }

  // The view ends at the first zero byte, so the text must have a terminator; nothing else bounds
  // the scan.
  std::string_view text_at(std::uint32_t address) const {
    return reinterpret_cast<const char*>(ram_.bytes().data() + address);
  }

  // Opens a budget of its own, and budgets do not nest, so the action must not open another. The
  // allowance is far above what these routines use, so the difference is the count of checks.
  template <typename F>
  std::uint64_t checks_made(F&& action) {
    NativeAccessBudget budget(ram_, 100000);
    action();
    return 100000 - ram_.budget_remaining();
  }

  GuestRam ram_;
};

TEST_F(GuestStringTest, StrlenUsesBlocksFromAlignedStarts) {
  put(0x1000, "");
  // Even an empty string costs two checks: one for the block that contains the terminator, one for
  // the byte that finds it.
  EXPECT_EQ(checks_made([&] { EXPECT_EQ(guest_strlen(ram_, 0x1000), 0u); }), 2u);
  put(0x2000, "0123456789abcdefXYZ");  // one clean 16-byte block, then 3 + 1 bytes
  EXPECT_EQ(checks_made([&] { EXPECT_EQ(guest_strlen(ram_, 0x2000), 19u); }), 1u + 1u + 4u);
  put(0x3008, "0123456789");  // 8-byte blocks: one clean, then 2 + 1 bytes
  EXPECT_EQ(checks_made([&] { EXPECT_EQ(guest_strlen(ram_, 0x3008), 10u); }), 1u + 1u + 3u);
  put(0x4003, "abc");  // unaligned: byte by byte
  EXPECT_EQ(checks_made([&] { EXPECT_EQ(guest_strlen(ram_, 0x4003), 3u); }), 4u);
}

TEST_F(GuestStringTest, StrcmpGivesTheByteDifference) {
  struct Case {
    std::uint32_t a_address;
    std::string_view a;
    std::uint32_t b_address;
    std::string_view b;
    std::int64_t expected;
  };
  // The result is the difference of the first unequal bytes, not just a sign: "ab" against "abc"
  // gives 0 - 0x63. Bytes count as unsigned, so 0xFF against 0x01 gives 0xFE rather than a
  // negative number.
  const Case cases[] = {
      {0x1000, "abc", 0x2000, "abd", -1},
      {0x1000, "ab", 0x2000, "abc", -0x63},
      {0x1000, "abd", 0x2003, "abc", 1},
      {0x1000, "0123456789abcdefA", 0x2000, "0123456789abcdefA", 0},
      {0x1008, "0123456789", 0x2018, "0123456789", 0},
      {0x1000, "\xFF", 0x2000, "\x01", 0xFE},
      {0x1001, "same", 0x2001, "same", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    put(c.a_address, c.a);
    put(c.b_address, c.b);
    EXPECT_EQ(guest_strcmp(ram_, c.a_address, c.b_address), c.expected);
  }
}

TEST_F(GuestStringTest, StrcmpIgnoresBytesAfterTheTerminatorInTheSameBlock) {
  put(0x1000, "abc");
  put(0x2000, "abc");
  // The terminators are at offset 3, so these bytes make the 16-byte blocks differ without being
  // part of either string.
  ram_.bytes()[0x1008] = 'x';
  ram_.bytes()[0x2008] = 'y';
  EXPECT_EQ(guest_strcmp(ram_, 0x1000, 0x2000), 0);
}

TEST_F(GuestStringTest, StrcpyCopiesTheTerminatorWithEightByteBlocksForMixedAlignment) {
  GuestTransaction transaction(ram_);
  put(0x1000, "0123456789ABCDEFGHIJ");                 // 16-aligned source
  // The filler shows where the copy stops: the 20 characters and the terminator take offsets 0 to
  // 20, and offset 21 must still be '#'.
  std::memset(ram_.bytes().data() + 0x2008, '#', 32);  // 8-aligned destination
  // 8-byte blocks: two clean blocks (source and destination check each), then 4 + 1 bytes with
  // two checks each.
  std::uint64_t checks =
      checks_made([&] { EXPECT_EQ(guest_strcpy(ram_, 0x2008, 0x1000), 0x2008u); });
  // The lone 1 is the source check of the block holding the terminator; it is not copied as a
  // block, so no destination check follows.
  EXPECT_EQ(checks, 2u * 2u + 1u + 5u * 2u);
  EXPECT_EQ(text_at(0x2008), "0123456789ABCDEFGHIJ");
  EXPECT_EQ(ram_.bytes()[0x2008 + 21], '#');
  put(0x3003, "xy");
  // The 'x' goes to the last byte of page 2, the 'y' and the terminator to page 3.
  checks = checks_made([&] { guest_strcpy(ram_, 0x2FFF, 0x3003); });  // unaligned, crosses a page
  EXPECT_EQ(checks, 3u * 2u);
  EXPECT_EQ(text_at(0x2FFF), "xy");
  ASSERT_EQ(ram_.journal().size(), 2u);  // page 2 was journaled by the first copy
  EXPECT_EQ(ram_.journal()[0].page_index, 2u);
  EXPECT_EQ(ram_.journal()[1].page_index, 3u);
}

TEST_F(GuestStringTest, MemcpyBlockPathsAndByteTail) {
  std::vector<std::uint8_t> source(64);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i + 1);
  std::memcpy(ram_.bytes().data() + 0x1000, source.data(), source.size());

  // 40 bytes, 16-aligned: one 32-byte step (two checked halves each way), one 8-byte block.
  std::uint64_t checks =
      checks_made([&] { EXPECT_EQ(guest_memcpy(ram_, 0x2000, 0x1000, 40), 0x2000u); });
  EXPECT_EQ(checks, 4u + 2u);
  EXPECT_EQ(std::memcmp(ram_.bytes().data() + 0x2000, source.data(), 40), 0);
  EXPECT_EQ(ram_.bytes()[0x2000 + 40], 0);

  // 31 bytes: byte by byte, two checks per byte.
  checks = checks_made([&] { guest_memcpy(ram_, 0x3000, 0x1000, 31); });
  EXPECT_EQ(checks, 62u);
  EXPECT_EQ(std::memcmp(ram_.bytes().data() + 0x3000, source.data(), 31), 0);

  // 64 + 13 bytes: two steps, one 8-byte block, 5 bytes.
  checks = checks_made([&] { guest_memcpy(ram_, 0x4000, 0x1000, 77); });
  EXPECT_EQ(checks, 2u * 4u + 2u + 5u * 2u);
  // Only 64 bytes are compared because the source vector ends there; the other 13 came from guest
  // memory behind it.
  EXPECT_EQ(std::memcmp(ram_.bytes().data() + 0x4000, source.data(), 64), 0);
}

TEST_F(GuestStringTest, MemmoveReadsTheWholeSourceBeforeWriting) {
  for (std::uint32_t i = 0; i < 24; ++i) ram_.bytes()[0x1000 + i] = static_cast<std::uint8_t>(i);
  // Source and destination overlap by 12 bytes. A forward byte copy would read its own output:
  // 0x1008 would receive 0 instead of 4.
  guest_memmove(ram_, 0x1004, 0x1000, 16);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ram_.bytes()[0x1004 + i], i);
}

TEST_F(GuestStringTest, FailuresKeepWhatWasWrittenForTheCallersTransaction) {
  GuestTransaction transaction(ram_);
  // The last 16 bytes of the image hold no terminator.
  std::memcpy(ram_.bytes().data() + 0x1FFFFF0, "0123456789abcdef", 16);
  EXPECT_THROW(guest_strlen(ram_, 0x1FFFFF0), std::out_of_range);
  // The 16 characters are copied before the scan runs off the image. The routine does not undo
  // them; the caller's rollback does.
  EXPECT_THROW(guest_strcpy(ram_, 0x1000, 0x1FFFFF0), std::out_of_range);
  EXPECT_EQ(text_at(0x1000).substr(0, 16), "0123456789abcdef");
  transaction.rollback();
  EXPECT_EQ(ram_.bytes()[0x1000], 0);
}

}  // namespace
}  // namespace hq7
