/*
 * Runs the guest's text-to-integer routines and their 64-bit multiply and divide helpers on a
 * guest machine and compares the results with fixed values or C++ arithmetic. Each test puts text
 * at kText or operands in a0 to a3, calls a routine by its guest address through run, and reads
 * back v0 and the words left in guest memory. The error number is the first word of the library
 * state, while the end pointer and the remainder go to addresses passed as arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using D = fixtures::SyntheticCardData;

constexpr std::uint32_t kToInt = 0x1FB958;
constexpr std::uint32_t kToLongWorker = 0x1FF1E0;
constexpr std::uint32_t kProduct = 0x1F6F80;
constexpr std::uint32_t kQuotient = 0x1F82D8;
constexpr std::uint32_t kRemainder = 0x1F89B8;
constexpr std::uint32_t kDivide = 0x1F82F0;
constexpr std::uint32_t kDivideCopy = 0x1F89D8;
constexpr std::uint32_t kText = 0x250000;
constexpr std::uint32_t kEnd = 0x250100;
constexpr std::uint32_t kRemainderSlot = 0x250200;
// A fill that no division case has as its remainder, so finding it again proves that the slot was
// not written.
constexpr std::uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5;

// The family on the game's library data: its state record, bit lengths and character classes.
class GuestNumberParsingTest : public ::testing::Test {
 protected:
  GuestNumberParsingTest() {
    register_guest_number_parsing(machine_.table);
    D::plant(machine_.ram);
  }

  std::uint64_t run(std::uint32_t routine, std::uint64_t a0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    GuestTransaction transaction(machine_.ram);
    fixtures::HandRun hand(machine_);
    hand.context.r(kA0) = a0;
    hand.context.r(kA1) = a1;
    hand.context.r(kA2) = a2;
    hand.context.r(kA3) = a3;
    hand.call(routine, 0x101000);
    transaction.commit();
    return hand.context.r(kV0);
  }
  std::uint32_t error_number() { return machine_.ram.load32(D::kLibraryState); }
  std::uint64_t remainder() { return machine_.ram.load(kRemainderSlot, 8); }

  fixtures::GuestMachine machine_;
};

TEST_F(GuestNumberParsingTest, DecimalTextBecomesAThirtyTwoBitInt) {
  struct Case {
    std::string text;
    std::int64_t value;
    std::uint32_t error;
  };
  // 4294967297 is 2^32 + 1, so its low 32 bits give 1 without an error. Twenty nines exceed 64
  // bits, so the value stops at 0x7FFFFFFFFFFFFFFF with error 34; its low half is all ones, which
  // sign-extends to -1.
  const std::vector<Case> cases = {
      {"  -42abc", -42, 0},
      {"+7", 7, 0},
      {"abc", 0, 0},
      {"", 0, 0},
      {"\t\n 12", 12, 0},
      {"4294967297", 1, 0},
      {std::string(20, '9'), -1, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    machine_.ram.store32(D::kLibraryState, 0);
    fixtures::write_guest_text(machine_.ram, kText, c.text);
    EXPECT_EQ(static_cast<std::int64_t>(run(kToInt, kText)), c.value);
    EXPECT_EQ(error_number(), c.error);
  }
}

TEST_F(GuestNumberParsingTest, TheWorkerTakesItsBaseFromTheTextAndSetsTheEndPointer) {
  struct Case {
    std::string text;
    std::uint32_t base;
    std::uint64_t value;
    std::uint32_t end_offset;  // from the text's start
    std::uint32_t error;
  };
  // Base 0 reads 0x as sixteen, a leading 0 as eight and 19 as ten. "129" in base 8 stops at the
  // 9, giving 1 * 8 + 2 = 10 and offset 2. A bare "0x" counts as no number, so the end pointer
  // stays at the start. -2^63 still fits; one further is held at the limit with error 34, after
  // all its digits are consumed.
  const std::vector<Case> cases = {
      {"0x1F", 0, 31, 4, 0},
      {"017", 0, 15, 3, 0},
      {"0x", 0, 0, 0, 0},
      {"19", 0, 19, 2, 0},
      {"ff!", 16, 255, 2, 0},
      {"0XaB", 16, 0xAB, 4, 0},
      {"z9", 36, 35 * 36 + 9, 2, 0},
      {"129", 8, 10, 2, 0},
      {"-9223372036854775808", 0, 0x8000000000000000, 20, 0},
      {"-9223372036854775809", 0, 0x8000000000000000, 20, 34},
      {"9223372036854775808", 10, 0x7FFFFFFFFFFFFFFF, 19, 34},
      {"  ", 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    machine_.ram.store32(D::kLibraryState, 0);
    fixtures::write_guest_text(machine_.ram, kText, c.text);
    EXPECT_EQ(run(kToLongWorker, D::kLibraryState, kText, kEnd, c.base), c.value);
    EXPECT_EQ(machine_.ram.load32(kEnd), kText + c.end_offset);
    EXPECT_EQ(error_number(), c.error);
  }
}

TEST_F(GuestNumberParsingTest, TheProductWrapsAtSixtyFourBits) {
  EXPECT_EQ(run(kProduct, 0xFFFFFFFFFFFFFFFF, 2), 0xFFFFFFFFFFFFFFFEu);
  // The second factor is 2^36 + 1, so the full product needs 69 bits and only its low 64 remain.
  EXPECT_EQ(run(kProduct, 0x123456789, 0x1000000001), 0x123456789ull * 0x1000000001ull);
}

TEST_F(GuestNumberParsingTest, BothDivisionsGiveTheExactQuotientAndRemainder) {
  struct Case {
    std::uint64_t n;
    std::uint64_t d;
  };
  // The pairs cover divisors on either side of 32 bits, dividends below the divisor and quotients
  // wider than 32 bits. 5 / 2^32 gives 0 remainder 5; 0xF000000000000000 over 0x8000000000000001
  // gives 1 remainder 0x6FFFFFFFFFFFFFFF.
  const std::vector<Case> cases = {
      {0xFFFFFFFFFFFFFFFF, 3},
      {0xFFFFFFFFFFFFFFFF, 0x100000001},
      {5, 0x100000000},
      {0x12345678, 0x9ABC},
      {0x123456789ABCDEF0, 0x12345},
      {0x123456789ABCDEF0, 0x80000000},
      {0x123456789ABCDEF0, 0x100000001},
      {0xF000000000000000, 0x8000000000000001},
      {0x7000000000000000, 0x8000000000000001},
      {0xFFFFFFFF00000000, 0xFFFFFFFF},
      {0x0000000100000000, 1},
  };
  for (const std::uint32_t routine : {kDivide, kDivideCopy}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(routine) + " " + std::to_string(c.n) + " / " +
                   std::to_string(c.d));
      machine_.ram.store(kRemainderSlot, kUntouched, 8);
      EXPECT_EQ(run(routine, c.n, c.d, kRemainderSlot), c.n / c.d);
      EXPECT_EQ(remainder(), c.n % c.d);
      machine_.ram.store(kRemainderSlot, kUntouched, 8);
      // With a zero remainder address the quotient is the same and the slot must keep its fill.
      EXPECT_EQ(run(routine, c.n, c.d, 0), c.n / c.d);
      EXPECT_EQ(remainder(), kUntouched);
    }
  }
  EXPECT_EQ(run(kQuotient, 100, 7), 14u);
  EXPECT_EQ(run(kRemainder, 100, 7), 2u);
}

// The quotient routine reports the trap address of kDivide and the remainder routine that of
// kDivideCopy, so the expected message shows which division each goes through.
TEST_F(GuestNumberParsingTest, AZeroDivisorBreaksAtItsCopysTrap) {
  for (const auto& [routine, message] : std::vector<std::pair<std::uint32_t, std::string>>{
           {kDivide, "Original EE BREAK at 0x1f84f0"},
           {kQuotient, "Original EE BREAK at 0x1f84f0"},
           {kDivideCopy, "Original EE BREAK at 0x1f8bd8"},
           {kRemainder, "Original EE BREAK at 0x1f8bd8"}}) {
    machine_.ram.store(kRemainderSlot, kUntouched, 8);
    EXPECT_EQ(message_of([&] { run(routine, 12, 0, kRemainderSlot); }), message) << routine;
    EXPECT_EQ(remainder(), kUntouched);
  }
}

}  // namespace
}  // namespace hq7
