/*
 * Pins down how guest loads and stores choose between the scratchpad at 0x70000000 and main RAM,
 * and what each path costs. RAM accesses are charged to the open access budget word by word and
 * journaled for rollback; scratchpad accesses are neither. The fixture counts the charges and
 * lists the journaled pages, so tests can see how a wide access is split and in which order.
 * Further tests cover the branch budget, the break error, sign extension in registers and the
 * cursor that writes words in sequence.
 */
#include "guest/guest_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "guest/branch_budget.h"
#include "guest/ee_break.h"
#include "guest/guest_cursor.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

// The action must throw a std::exception whose text matches exactly. Returning normally is
// recorded as a failure without ending the test.
template <typename F>
void expect_message(F&& action, const char* message) {
  try {
    action();
    ADD_FAILURE() << "expected: " << message;
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

class GuestAccessTest : public testing::Test {
 protected:
  // Checks made by action, counted by an open budget.
  template <typename F>
  std::uint64_t checks_made(F&& action) {
    // The remainder is read while the budget is still open. The action must stay within 1000
    // checks and can't open a budget of its own, since budgets don't nest.
    NativeAccessBudget budget(ram_, 1000);
    action();
    return 1000 - ram_.budget_remaining();
  }

  // Page numbers in the order they were first journaled, which reveals the order of the writes.
  std::vector<std::uint64_t> journal_pages() const {
    std::vector<std::uint64_t> pages;
    for (const PageSnapshot& snapshot : ram_.journal()) pages.push_back(snapshot.page_index);
    return pages;
  }

  // Declared before memory_, which is built on it.
  GuestRam ram_;
  GuestMemory memory_{ram_};
};

TEST_F(GuestAccessTest, ScratchpadEdgesOfAFourByteLoad) {
  // 0x70003FFC is the last start at which four bytes fit. The lowest address holds the lowest
  // byte, so 0x44 at 0x3FFC and 0x11 at 0x3FFF load as 0x11000044.
  memory_.scratchpad[0x3FFC] = 0x44;
  memory_.scratchpad[0x3FFF] = 0x11;
  EXPECT_EQ(checks_made([&] { EXPECT_EQ(GuestLoad(memory_, 0x70003FFC, 4), 0x11000044u); }), 0u);
  EXPECT_EQ(guest_load32(memory_, 0x70003FFC), 0x11000044u);
  // One byte further, the load would end past the scratchpad; it is then treated as a RAM address
  // and fails with the RAM bounds message.
  expect_message([&] { GuestLoad(memory_, 0x70003FFD, 4); },
                 "Guest RAM access outside the explicitly supported 32 MiB image");
  EXPECT_THROW(guest_load32(memory_, 0x70003FFD), std::out_of_range);
  EXPECT_EQ(guest_load8(memory_, 0x70003FFF), 0x11u);
  EXPECT_THROW(guest_load8(memory_, 0x70004000), std::out_of_range);
  EXPECT_THROW(guest_load32(memory_, 0x6FFFFFFC), std::out_of_range);
}

TEST_F(GuestAccessTest, EverySizeRoundTripsThroughScratchpadAndRam) {
  GuestTransaction transaction(ram_);
  for (const std::uint32_t address : {0x70000100u, 0x00123456u}) {
    for (const std::uint32_t size : {1u, 2u, 4u, 8u}) {
      const std::uint64_t value = 0x8877665544332211ull;
      // Keeps the low bytes only: for size 2 the mask is 0xFFFF and the result 0x2211. Size 8 is
      // handled apart because shifting a 64-bit value by 64 is undefined.
      const std::uint64_t expected = size == 8 ? value : value & ((1ull << (8 * size)) - 1);
      GuestStore(memory_, address, value, size);
      EXPECT_EQ(GuestLoad(memory_, address, size), expected) << std::hex << address << " " << size;
    }
  }
  guest_store16(memory_, 0x200, 0xBEEF);
  guest_store8(memory_, 0x202, 0x7F);
  guest_store64(memory_, 0x70000010, 0x0102030405060708ull);
  EXPECT_EQ(guest_load16(memory_, 0x200), 0xBEEFu);
  EXPECT_EQ(guest_load8(memory_, 0x202), 0x7Fu);
  EXPECT_EQ(guest_load64(memory_, 0x70000010), 0x0102030405060708ull);
  // The 16-bit and 8-bit stores lie side by side as EF BE 7F, and the five bytes after them are
  // zero.
  EXPECT_EQ(guest_load64(memory_, 0x200), 0x7FBEEFull);
}

TEST_F(GuestAccessTest, OddSizesWorkOnlyInTheScratchpad) {
  // Three bytes keep the low DDEEFF of the value, and the byte after them at 0x23 must stay
  // untouched.
  GuestStore(memory_, 0x70000020, 0xAABBCCDDEEFF, 3);
  EXPECT_EQ(GuestLoad(memory_, 0x70000020, 3), 0xDDEEFFu);
  EXPECT_EQ(memory_.scratchpad[0x23], 0);
  GuestStore(memory_, 0x70000040, 0x0011223344556677ull, 7);
  EXPECT_EQ(GuestLoad(memory_, 0x70000040, 7), 0x11223344556677ull);
  // RAM accepts 1, 2, 4 and 8 bytes and nothing else, with separate messages for loads and stores.
  for (const std::uint32_t size : {0u, 3u, 5u, 6u, 7u, 9u, 16u}) {
    SCOPED_TRACE(size);
    expect_message([&] { GuestLoad(memory_, 0x1000, size); },
                   "Unexpected scenario-return LD outside stack");
    expect_message([&] { GuestStore(memory_, 0x1000, 0, size); },
                   "Unexpected scenario-return SD outside stack");
  }
  // The scratchpad takes odd sizes but has limits too: zero bytes or more than eight are refused.
  for (const std::uint32_t size : {0u, 9u, 16u}) {
    EXPECT_THROW(GuestLoad(memory_, 0x70000000, size), std::runtime_error);
    EXPECT_THROW(GuestStore(memory_, 0x70000000, 0, size), std::runtime_error);
  }
  EXPECT_EQ(ram_.load32(0x1000), 0u);
}

TEST_F(GuestAccessTest, EightByteRamStoreIsTwoJournaledWordsLowFirst) {
  GuestTransaction transaction(ram_);
  // The store straddles a 4 KiB page boundary: the low word at 0x2FFC is on page 2 and the high
  // word at 0x3000 on page 3, so the journal order 2, 3 proves that the low word goes first.
  EXPECT_EQ(checks_made([&] { GuestStore(memory_, 0x2FFC, 0x1111111122222222ull, 8); }), 2u);
  EXPECT_EQ(journal_pages(), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(ram_.load32(0x2FFC), 0x22222222u);
  EXPECT_EQ(ram_.load32(0x3000), 0x11111111u);
  EXPECT_EQ(checks_made([&] { guest_store64(memory_, 0x5000, 1); }), 2u);
  EXPECT_EQ(checks_made([&] { GuestLoad(memory_, 0x2FFC, 8); }), 2u);
  EXPECT_EQ(checks_made([&] { GuestStore(memory_, 0x70000000, ~0ull, 8); }), 0u);
  EXPECT_EQ(memory_.scratchpad[7], 0xFF);
  // The low word lands before the high word fails the bounds check.
  EXPECT_THROW(GuestStore(memory_, 0x1FFFFFC, ~0ull, 8), std::out_of_range);
  EXPECT_EQ(ram_.load32(0x1FFFFFC), 0xFFFFFFFFu);
  // Rollback also undoes the half-finished store at the end of RAM, which had already written its
  // low word.
  transaction.rollback();
  EXPECT_EQ(ram_.load32(0x1FFFFFC), 0u);
  EXPECT_EQ(ram_.load32(0x2FFC), 0u);
}

// A rollback restores RAM only; the 5 written to the scratchpad inside the transaction survives
// it.
TEST_F(GuestAccessTest, ScratchpadIsNeverJournaled) {
  GuestTransaction transaction(ram_);
  guest_store32(memory_, 0x70000000, 5);
  EXPECT_TRUE(ram_.journal().empty());
  transaction.rollback();
  EXPECT_EQ(guest_load32(memory_, 0x70000000), 5u);
}

TEST_F(GuestAccessTest, LoadQuadReadsTheAlignedSixteenBytes) {
  for (std::uint32_t i = 0; i < 32; ++i) ram_.bytes()[0x4000 + i] = static_cast<std::uint8_t>(i);
  std::uint64_t checks = checks_made([&] {
    // The low four address bits are dropped, so 0x4013 reads from 0x4010: bytes 0x10 to 0x17 form
    // lo and 0x18 to 0x1F form hi. The four checks are one for each 32-bit word.
    const GuestQuad quad = GuestLoadQuad(memory_, 0x4013);
    EXPECT_EQ(quad.lo, 0x1716151413121110ull);
    EXPECT_EQ(quad.hi, 0x1F1E1D1C1B1A1918ull);
  });
  EXPECT_EQ(checks, 4u);
  memory_.scratchpad[0x3FF0] = 0xAB;
  memory_.scratchpad[0x3FFF] = 0xCD;
  checks = checks_made([&] {
    // Aligning down to 0x70003FF0 keeps this read inside the scratchpad, although 16 bytes from
    // the given address would run past its end.
    const GuestQuad quad = GuestLoadQuad(memory_, 0x70003FFF);
    EXPECT_EQ(quad.lo, 0xABull);
    EXPECT_EQ(quad.hi, 0xCD00000000000000ull);
  });
  EXPECT_EQ(checks, 0u);
  EXPECT_THROW(GuestLoadQuad(memory_, 0x1FFFFFF8), std::out_of_range);
}

TEST_F(GuestAccessTest, StoreQuadWritesTheAlignedSixteenBytesAsJournaledWords) {
  GuestTransaction transaction(ram_);
  const GuestQuad quad{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
  // 0x4FF7 aligns down to 0x4FF0, so the sixteen bytes end at 0x4FFF and only page 4 is journaled.
  // The bytes on either side, 0x4FEF and 0x5000, must stay zero.
  EXPECT_EQ(checks_made([&] { GuestStoreQuad(memory_, 0x4FF7, quad); }), 4u);
  EXPECT_EQ(journal_pages(), (std::vector<std::uint64_t>{4}));
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ram_.bytes()[0x4FF0 + i], i);
  EXPECT_EQ(ram_.bytes()[0x4FEF], 0);
  EXPECT_EQ(ram_.bytes()[0x5000], 0);
  EXPECT_EQ(checks_made([&] { GuestStoreQuad(memory_, 0x70003FFF, quad); }), 0u);
  EXPECT_EQ(memory_.scratchpad[0x3FF0], 0x00);
  EXPECT_EQ(memory_.scratchpad[0x3FFF], 0x0F);
  EXPECT_THROW(GuestStoreQuad(memory_, kGuestRamSize, quad), std::out_of_range);
  transaction.rollback();
  EXPECT_EQ(ram_.bytes()[0x4FF0 + 15], 0);
}

// A value is recorded only by a 4-byte store to the watched address that raises the word there,
// and only the first time. Each store below breaks one of these conditions until the rise from 3
// to 4.
TEST_F(GuestAccessTest, WatchedStoreRecordsTheSourceWordOnceWhenTheWordRises) {
  ram_.store32(kWatchedStoreSource, 0x1234);
  ram_.store32(0x8000, 10);
  memory_.watched_address = 0x8000;
  GuestStore(memory_, 0x8000, 10, 4);  // equal: nothing recorded
  guest_store32(memory_, 0x8000, 3);   // smaller: nothing recorded
  EXPECT_EQ(memory_.watched_value, 0u);
  GuestStore(memory_, 0x8000, 0x0000000200000000ull, 8);  // not a 4-byte store
  // The 8-byte store left the watched word at 0, so this one does raise it to 3, but a 2-byte
  // store doesn't count.
  GuestStore(memory_, 0x8000, 3, 2);
  EXPECT_EQ(memory_.watched_value, 0u);
  GuestStore(memory_, 0x8004, 100, 4);  // another address
  EXPECT_EQ(memory_.watched_value, 0u);
  EXPECT_EQ(checks_made([&] { guest_store32(memory_, 0x8000, 4); }),
            3u);  // watched read, source, store
  EXPECT_EQ(memory_.watched_value, 0x1234u);
  EXPECT_EQ(ram_.load32(0x8000), 4u);
  // With a new source value in place, the later rise from 4 to 50 must still leave the first
  // recorded value.
  ram_.store32(kWatchedStoreSource, 0x9999);
  GuestStore(memory_, 0x8000, 50, 4);
  EXPECT_EQ(memory_.watched_value, 0x1234u);
  EXPECT_EQ(ram_.load32(0x8000), 50u);
}

TEST(BranchBudget, AllowsItsCountThenNamesTheTarget) {
  GuestRam ram;
  // The last argument is the branch budget: two charges pass and the third throws. Charging again
  // keeps failing and the budget stays at 0 instead of wrapping round.
  GuestMemory memory(ram, nullptr, 2);
  BranchBudget::charge(memory, 0x10D2A0);
  BranchBudget::charge(memory, 0x10D2A0);
  expect_message([&] { BranchBudget::charge(memory, 0x10D2A0); },
                 "EE branch budget exhausted at 0x10d2a0");
  expect_message([&] { BranchBudget::charge(memory, 0x8); }, "EE branch budget exhausted at 0x8");
  EXPECT_EQ(memory.branch_budget, 0u);
}

TEST(RaiseEeBreak, NamesThePc) {
  GuestContext context;
  context.pc = 0x1FC0;
  expect_message([&] { raise_ee_break(context); }, "Original EE BREAK at 0x1fc0");
}

TEST(GuestContext, WordResultsAreSignExtended) {
  GuestContext context;
  // set_w sign-extends the word into the low 64 bits and leaves the upper half alone, so this 0x55
  // must survive. 0x80000000 becomes 0xFFFFFFFF80000000, while 0x7FFFFFFF gains only zeros.
  context.gpr[kA0].hi = 0x55;
  context.set_w(kA0, 0x80000000);
  EXPECT_EQ(context.r(kA0), 0xFFFFFFFF80000000ull);
  EXPECT_EQ(context.w(kA0), 0x80000000u);
  EXPECT_EQ(context.gpr[kA0].hi, 0x55u);
  context.set_w(kA1, 0x7FFFFFFF);
  EXPECT_EQ(context.r(kA1), 0x7FFFFFFFull);
}

TEST(GuestCursor, PutsJournaledWordsLowFirstAndAdvances) {
  GuestRam ram;
  GuestTransaction transaction(ram);
  std::uint32_t address = 0x1FFC;
  // The cursor advances the caller's own address variable: two 8-byte values move it from 0x1FFC
  // to 0x200C.
  GuestCursor cursor{ram, address};
  cursor.put_u64(0xAAAAAAAABBBBBBBBull);
  cursor.put_u64(1);
  EXPECT_EQ(address, 0x200Cu);
  EXPECT_EQ(ram.load32(0x1FFC), 0xBBBBBBBBu);
  EXPECT_EQ(ram.load32(0x2000), 0xAAAAAAAAu);
  EXPECT_EQ(ram.load32(0x2004), 1u);
  // The first word lies on page 1 and the other three on page 2; each page is journaled once,
  // however many words it receives.
  ASSERT_EQ(ram.journal().size(), 2u);
  transaction.rollback();
  EXPECT_EQ(ram.load32(0x2000), 0u);
}

}  // namespace
}  // namespace hq7
