/*
 * Pins down what guest memory promises: exact bounds, a counted allowance of checks, and
 * transactions that can be undone. Inside a transaction, the first write to a page saves its old
 * contents in the journal; rollback copies them back, commit drops them. A budget scope charges
 * one unit per check and is independent of the transaction, so either can be open without the
 * other. Tests prepare and inspect memory through bytes(), which is neither charged nor journaled,
 * and use load and store for the behaviour under test.
 */
#include "guest/guest_ram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

// Fills pages [first, first + count) with a pattern that differs per byte and per page.
void fill_pattern(GuestRam& ram, std::uint32_t first_page, std::uint32_t count) {
  auto bytes = ram.bytes();
  for (std::uint32_t i = first_page * kGuestPageSize; i < (first_page + count) * kGuestPageSize;
       ++i) {
    // The product alone would repeat on each page, because 7 * 4096 is a multiple of 256. Adding
    // the page number tells pages apart: the first byte of page 1 is 1, that of page 2 is 2. A
    // page restored to the wrong place therefore shows up in a comparison.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
  }
}

std::vector<std::uint64_t> journal_pages(const GuestRam& ram) {
  std::vector<std::uint64_t> pages;
  for (const PageSnapshot& snapshot : ram.journal()) pages.push_back(snapshot.page_index);
  return pages;
}

// Compares the whole message, so the wording of the errors is part of what is tested. An action
// that returns normally is recorded as a failure, but the test goes on.
template <typename F>
void expect_message(F&& action, const char* message) {
  try {
    action();
    ADD_FAILURE() << "expected: " << message;
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

// The length is 64 bits wide while the address is 32, so that a case can hold lengths whose sum
// with the address wraps.
struct BoundsCase {
  std::uint32_t address;
  std::uint64_t length;
  bool passes;
};

TEST(GuestRamBoundsCheck, AcceptsExactlyTheRangesInsideTheImage) {
  // The image ends at 0x2000000, so 0x1FFFFFC + 4 just fits. An empty range may start at the end
  // but not beyond it. The last case wraps: 0x10 + 0xFFFFFFFFFFFFFFFF is 0xF in 64 bits, which a
  // test of the plain sum would accept.
  const BoundsCase cases[] = {
      {0x1FFFFFC, 4, true},  {0x1FFFFFD, 4, false},  {0x2000000, 0, true},
      {0x2000001, 0, false}, {0x2000000, 1, false},  {0, 0x2000000, true},
      {0, 0x2000001, false}, {0xFFFFFFFF, 1, false}, {0x10, 0xFFFFFFFFFFFFFFFF, false},
  };
  GuestRam ram;
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.length);
    if (c.passes) {
      EXPECT_NO_THROW(ram.check(c.address, c.length));
    } else {
      EXPECT_THROW(ram.check(c.address, c.length), std::out_of_range);
    }
  }
  expect_message([&] { ram.load32(0x1FFFFFE); },
                 "Guest RAM access outside the explicitly supported 32 MiB image");
}

TEST(GuestRamBoundsCheck, FailedWriteTouchesNothing) {
  GuestRam ram;
  ram.bytes()[0x1FFFFFF] = 0x5A;
  GuestTransaction transaction(ram);
  // The first two of the four bytes lie inside the image. A store that wrote before checking its
  // whole range would overwrite the 0x5A marker in the last byte.
  EXPECT_THROW(ram.store32(0x1FFFFFE, 0xFFFFFFFF), std::out_of_range);
  EXPECT_EQ(ram.bytes()[0x1FFFFFF], 0x5A);
  EXPECT_TRUE(ram.journal().empty());
}

TEST(NativeAccessBudget, AllowsExactlyItsCountOfChecksWhateverTheirLength) {
  GuestRam ram;
  NativeAccessBudget budget(ram, 3);
  ram.load32(0);
  ram.read(0, ram.bytes().subspan(0, 0));  // a zero-length check still charges
  // The whole image costs one unit, the same as the four-byte load and the empty read, which
  // brings the count from 3 to 0.
  ram.check(0, 0x2000000);
  EXPECT_EQ(ram.budget_remaining(), 0u);
  expect_message([&] { ram.load8(0); }, "Native step memory-access budget exhausted");
  // A second refusal shows that the count stays at zero; an unsigned count decremented again would
  // wrap and open the budget wide.
  expect_message([&] { ram.load8(0); }, "Native step memory-access budget exhausted");
  EXPECT_EQ(ram.budget_remaining(), 0u);
}

TEST(NativeAccessBudget, ExhaustedBudgetWritesNothing) {
  GuestRam ram;
  // A count of zero is a valid budget: it opens, and the very first check is refused.
  NativeAccessBudget budget(ram, 0);
  EXPECT_THROW(ram.store32(0x100, 1), std::runtime_error);
  EXPECT_EQ(ram.bytes()[0x100], 0);
}

TEST(NativeAccessBudget, RefusesNestingAndClosesWithoutTouchingTheTransaction) {
  GuestRam ram;
  ram.begin_transaction();
  {
    NativeAccessBudget budget(ram, 10);
    // The inner constructor throws, so its destructor never runs, and the outer budget must stay
    // open with its own count.
    expect_message([&] { NativeAccessBudget inner(ram, 5); },
                   "Invalid/nested native access budget");
    EXPECT_TRUE(ram.budget_active());
    ram.load32(0);
  }
  EXPECT_FALSE(ram.budget_active());
  // The count outlives its scope: 10 less the one load is still readable as 9 after the budget has
  // closed.
  EXPECT_EQ(ram.budget_remaining(), 9u);
  EXPECT_TRUE(ram.in_transaction());
  ram.load32(0);  // no budget open: nothing charged, nothing raised
  EXPECT_EQ(ram.budget_remaining(), 9u);
  ram.commit_transaction();
}

TEST(GuestTransaction, JournalsEachPageOnceInOrderOfFirstWrite) {
  GuestRam ram;
  GuestTransaction transaction(ram);
  ram.store32(0x5000, 1);
  ram.store32(0x1FFE, 2);  // straddles pages 1 and 2: page 1 first
  // Ends exactly at 0x6000, so page 6 is not journaled, and page 5 already is.
  ram.store16(0x5FFE, 3);
  ram.store32(0x2000, 4);
  EXPECT_EQ(journal_pages(ram), (std::vector<std::uint64_t>{5, 1, 2}));
  for (const std::uint64_t page : {1, 2, 5}) EXPECT_TRUE(ram.page_dirty(page));
  EXPECT_FALSE(ram.page_dirty(3));
}

TEST(GuestTransaction, RollbackRestoresEveryPageBitForBit) {
  GuestRam ram;
  fill_pattern(ram, 0, 8);
  const std::vector<std::uint8_t> before(ram.bytes().begin(), ram.bytes().begin() + 8 * 4096);
  {
    GuestTransaction transaction(ram);
    ram.store32(0x3004, 0xDEADBEEF);
    // Were the page saved again here, rollback would bring back 0xDEADBEEF instead of the pattern.
    ram.store32(0x3004, 0x01020304);  // later write to a journaled page
    ram.store32(0x0FFE, 0xA1A2A3A4);  // straddles pages 0 and 1
    const std::uint8_t block[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    ram.write(0x6FF8, block);  // straddles pages 6 and 7
    EXPECT_EQ(journal_pages(ram), (std::vector<std::uint64_t>{3, 0, 1, 6, 7}));
    // Address 0x3004 is offset 4 of page 3, the first journal entry; the snapshot must hold the
    // byte from before both stores.
    EXPECT_EQ(ram.journal()[0].contents[4], before[0x3004]);
  }
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_TRUE(ram.journal().empty());
  for (std::uint64_t page = 0; page < 8; ++page) EXPECT_FALSE(ram.page_dirty(page));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram.bytes().begin()));
}

TEST(GuestTransaction, CommitKeepsTheBytesAndClearsTheJournal) {
  GuestRam ram;
  GuestTransaction transaction(ram);
  ram.store32(0x4000, 0x11223344);
  transaction.commit();
  EXPECT_EQ(ram.load32(0x4000), 0x11223344u);
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_FALSE(ram.page_dirty(4));
  expect_message([&] { transaction.commit(); }, "Guest transaction already completed");
  // The same page is journaled afresh by the next transaction.
  GuestTransaction next(ram);
  ram.store32(0x4000, 0);
  // Must return to the committed value. A snapshot left over from the first transaction would
  // restore 0 instead.
  next.rollback();
  EXPECT_EQ(ram.load32(0x4000), 0x11223344u);
}

TEST(GuestTransaction, WriteOutsideATransactionIsNotUndone) {
  GuestRam ram;
  // With no transaction open the store takes effect at once and leaves no snapshot, so the later
  // rollback has nothing to restore.
  ram.store32(0x8000, 7);
  EXPECT_TRUE(ram.journal().empty());
  GuestTransaction transaction(ram);
  transaction.rollback();
  EXPECT_EQ(ram.load32(0x8000), 7u);
}

TEST(GuestTransaction, NestingIsRefusedAndTheOuterTransactionStillCommits) {
  GuestRam ram;
  GuestTransaction outer(ram);
  ram.store32(0x9000, 5);
  {
    GuestTransaction inner;
    // The refused begin leaves the inner scope owning nothing, which is why its commit and its
    // destructor may not act on the outer transaction.
    expect_message([&] { inner.begin(ram); }, "Nested guest transactions are unsupported");
    EXPECT_FALSE(inner.opened());
    inner.commit();  // owns nothing: no effect
  }                  // its end must not roll the outer transaction back
  EXPECT_TRUE(ram.in_transaction());
  EXPECT_EQ(journal_pages(ram), std::vector<std::uint64_t>{9});
  outer.commit();
  EXPECT_EQ(ram.load32(0x9000), 5u);
}

TEST(GuestTransaction, ReusedScopeRefusedOnAForeignTransactionDoesNotRollItBack) {
  GuestRam ram;
  GuestRam other;
  GuestTransaction scope(other);
  scope.commit();
  GuestTransaction owner(ram);
  ram.store32(0x100, 1);
  EXPECT_THROW(scope.begin(ram), std::logic_error);
  // The scope has only ever owned a transaction on the other memory. If the failed begin had bound
  // it to this one, this call would undo the owner's store.
  scope.rollback();
  EXPECT_TRUE(ram.in_transaction());
  EXPECT_EQ(ram.load32(0x100), 1u);
}

TEST(GuestTransaction, BeginOnAStillPendingScopeRollsTheEarlierOneBack) {
  GuestRam ram;
  GuestTransaction scope(ram);
  ram.store32(0x100, 1);
  // The scope still owns an open transaction, so begin first undoes the store of 1 and then opens
  // a new one, rather than failing as nested.
  scope.begin(ram);
  EXPECT_EQ(ram.load32(0x100), 0u);
  EXPECT_TRUE(scope.opened());
  EXPECT_TRUE(ram.in_transaction());
}

TEST(GuestTransaction, FailuresInsideLeaveMemoryAsItWas) {
  GuestRam ram;
  fill_pattern(ram, 0x10, 2);
  const std::vector<std::uint8_t> before(ram.bytes().begin() + 0x10000,
                                         ram.bytes().begin() + 0x12000);
  // The budget is declared before the transaction, so unwinding rolls memory back first and closes
  // the budget afterwards. The second store straddles pages 0x10 and 0x11, so both have to be
  // restored.
  const auto step = [&ram](std::uint64_t budget_count, std::uint32_t failing_address) {
    NativeAccessBudget budget(ram, budget_count);
    GuestTransaction transaction(ram);
    ram.store32(0x10010, 0xCAFEBABE);
    ram.store32(0x10FFE, 0x12345678);
    ram.store32(failing_address, 1);
    transaction.commit();
  };
  expect_message([&] { step(100, 0x2000000); },
                 "Guest RAM access outside the explicitly supported 32 MiB image");
  // The first two stores use up the budget of 2; the third has a valid address and fails for want
  // of budget alone.
  expect_message([&] { step(2, 0x11000); }, "Native step memory-access budget exhausted");
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_FALSE(ram.budget_active());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram.bytes().begin() + 0x10000));
}

TEST(TransactionRollback, RollsBackWhileArmedAndCommitsOnTheNormalPath) {
  GuestRam ram;
  try {
    ram.begin_transaction();
    // The guard takes over a transaction that is already open; it does not begin one itself. When
    // the throw below unwinds, its destructor rolls back before the handler runs.
    TransactionRollback guard(ram);
    ram.store32(0x200, 9);
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ram.load32(0x200), 0u);
  EXPECT_FALSE(ram.in_transaction());
  {
    ram.begin_transaction();
    TransactionRollback guard(ram);
    ram.store32(0x200, 9);
    // Commit also disarms the guard, so the end of the block leaves the 9 in place.
    guard.commit();
    EXPECT_FALSE(guard.armed());
  }
  EXPECT_EQ(ram.load32(0x200), 9u);
}

TEST(GuestRam, ExchangeImageIsRefusedDuringGuestExecution) {
  GuestRam session;
  GuestRam working;
  working.store32(0x300000, 0xABCD);
  {
    GuestTransaction transaction(session);
    expect_message([&] { session.exchange_image(working); },
                   "Cannot replace memory during guest execution");
  }
  {
    // The transaction has ended by now, so the refusal here comes from the open budget alone.
    NativeAccessBudget budget(session, 1);
    EXPECT_THROW(session.exchange_image(working), std::logic_error);
  }
  session.exchange_image(working);
  EXPECT_EQ(session.load32(0x300000), 0xABCDu);
}

TEST(GuestRam, ReleasedStorageRefusesEveryAccess) {
  GuestRam ram;
  ram.release_storage();
  // Without storage no address is in range, not even 0, and the failure is the ordinary bounds
  // error.
  EXPECT_THROW(ram.load8(0), std::out_of_range);
  EXPECT_THROW(ram.store32(0, 1), std::out_of_range);
  EXPECT_TRUE(ram.bytes().empty());
}

}  // namespace
}  // namespace hq7
