#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "fixtures/save_module_machine.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "text/guest_random.h"
#include "text/title_picker_tables.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::message_of;
using fixtures::OperatorCode;
using fixtures::SaveModuleData;
using fixtures::SaveModuleMachine;

constexpr std::uint32_t kArithmetic = 0x100F18;
constexpr std::uint32_t kComparison = 0x100FD8;
constexpr std::uint32_t kApplyConstant = 0x100D78;
constexpr std::uint32_t kApplyVariable = 0x100DD0;
constexpr std::uint32_t kCompareConstant = 0x100E38;
constexpr std::uint32_t kCompareVariable = 0x100E78;
constexpr std::uint32_t kRandomInteger = 0x17AA28;
constexpr std::uint32_t kDiagnosticWhere = 0x16FA50;
constexpr std::uint32_t kDiagnosticValue = 0x16FAB0;
// Where the tests' hand runs call from: inside the arithmetic control-transfer command.
constexpr std::uint32_t kCallerSite = 0x12C100;

// The limits are held in 64 bits so that a case can name INT_MIN and still widen to the register
// image of a 32-bit result: 0xFFFFFFFF80000000.
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

// Gives the 64-bit register image of a signed value. The conversion is modulo 2^64, so -7 becomes
// 0xFFFFFFFFFFFFFFF9, which is also how a sign-extended 32-bit -7 looks in a register.
std::uint64_t bits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// The game's random integer, served by the text subsystem's generator.
std::uint64_t random_integer(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Both bounds are taken as signed words, so 0xFFFFFFFB in a1 is -5 and not a very large upper
  // limit.
  ctx.set_w(kV0, static_cast<std::uint32_t>(
                     GuestRandom::integer_between(memory.ram, static_cast<std::int32_t>(ctx.w(kA0)),
                                                  static_cast<std::int32_t>(ctx.w(kA1)))));
  return g.ret();
}

class ScriptVariableRoutinesTest : public ::testing::Test {
 protected:
  ScriptVariableRoutinesTest() {
    // The arithmetic routine's random code needs this address served; without a table entry the
    // call would fail as an unrecovered function.
    table().add(kRandomInteger, random_integer);
    fixtures::GuestRandomData{}.install(ram());
    // Follows the install because the generator works on data in guest RAM. The fixed argument
    // makes each run of the suite start from the same state.
    init_guest_random(ram(), 7);
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }

  std::int16_t variable(std::uint32_t index) {
    // The halfword comes back unsigned, so the cast gives it its sign: 0x8000 reads as -32768.
    return static_cast<std::int16_t>(ram().load16(ScriptVariables::entry(index)));
  }
  void set_variable(std::uint32_t index, std::int16_t value) {
    ram().store16(ScriptVariables::entry(index), static_cast<std::uint16_t>(value));
  }

  struct Registers {
    std::uint64_t v0;
    std::uint64_t a0;
    std::uint64_t lo;
    std::uint64_t hi;
  };
  // A run by hand from kCallerSite, to see the registers the routine leaves. sp_left is where
  // the routine leaves sp: where it found it, unless it jumped out from inside its frame.
  Registers run(std::uint32_t routine, std::uint64_t a0, std::uint64_t a1 = 0, std::uint64_t a2 = 0,
                std::uint32_t sp_left = kScratchpadStackTop) {
    HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    hand.context.r(kA0) = a0;
    hand.context.r(kA1) = a1;
    hand.context.r(kA2) = a2;
    // A marker for routines that do not write v0: the single-word tests expect to find 0xDEAD
    // still there.
    hand.context.r(kV0) = 0xDEAD;
    hand.call(routine, kCallerSite);
    // A MIPS call returns past its delay slot, so control comes back 8 bytes after the call:
    // 0x12C100 gives 0x12C108.
    EXPECT_EQ(hand.context.pc, kCallerSite + 8);
    EXPECT_EQ(hand.context.w(kSp), sp_left);
    // a0 is read after the call, so it shows what the routine left there and not the argument
    // passed in.
    return {hand.context.r(kV0), hand.context.r(kA0), hand.context.lo, hand.context.hi};
  }
  // The run the script's commands make: through the control-transfer entries.
  std::uint64_t transfer(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0,
                         std::uint64_t a2 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    // a0 is a 32-bit word here while a1 and a2 keep 64 bits, so callers pass negative operands
    // through bits() but narrow x themselves.
    const RoutedCall call{dispatcher, machine_.router, ram(), SourceCall{routine, a0, a1, a2, 0}};
    return machine_.core_families.control_transfer.call(call);
  }

  SaveModuleMachine machine_;
};

TEST_F(ScriptVariableRoutinesTest, ArithmeticCodesGiveTheirResults) {
  // For a product, lo and hi are the low and high words, each sign-extended: 46341 * 46341 =
  // 2147488281 is over INT_MAX, so lo is 2147488281 - 4294967296 = -2147479015 and hi is 0. For a
  // division, lo is the quotient and hi the remainder: -7 / 2 gives -3 and -1, which is why the
  // remainder cases name a quotient as well. INT_MIN / -1 does not fit in 32 bits and wraps to
  // INT_MIN with remainder 0.
  struct Case {
    const char* what;
    std::uint32_t code;
    std::int64_t x;
    std::int64_t y;
    std::int64_t v0;
    std::int64_t lo;
    std::int64_t hi;
  };
  // lo and hi are checked where the routine sets them; elsewhere they stay at 0.
  const Case cases[] = {
      {"assign", OperatorCode::kAssign, 5, -7, -7, 0, 0},
      {"32,767 + 1", OperatorCode::kAdd, 32767, 1, 32768, 0, 0},
      {"add wraps at 32 bits", OperatorCode::kAdd, kMax, 1, kMin, 0, 0},
      {"subtract", OperatorCode::kSubtract, 3, 10, -7, 0, 0},
      {"subtract wraps", OperatorCode::kSubtract, kMin, 1, kMax, 0, 0},
      {"multiply", OperatorCode::kMultiply, -3, 7, -21, -21, -1},
      {"multiply keeps the low word", OperatorCode::kMultiply, 46341, 46341, -2147479015,
       -2147479015, 0},
      {"quotient toward zero", OperatorCode::kDivide, -7, 2, -3, -3, -1},
      {"quotient of a negative divisor", OperatorCode::kDivide, 7, -2, -3, -3, 1},
      {"INT_MIN / -1", OperatorCode::kDivide, kMin, -1, kMin, kMin, 0},
      {"remainder takes x's sign", OperatorCode::kRemainder, -7, 2, -1, -3, -1},
      {"INT_MIN % -1", OperatorCode::kRemainder, kMin, -1, 0, kMin, 0},
      {"random up to 0", OperatorCode::kRandom, 99, 0, 0, 0, 0},
      {"random up to a negative y", OperatorCode::kRandom, 99, -5, -5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Registers registers = run(kArithmetic, bits(c.x), bits(c.y), c.code);
    EXPECT_EQ(registers.v0, bits(c.v0));
    EXPECT_EQ(registers.lo, bits(c.lo));
    EXPECT_EQ(registers.hi, bits(c.hi));
    // The commands' entry has to give the same 64-bit v0, although x now arrives as a bare 32-bit
    // word.
    EXPECT_EQ(transfer(kArithmetic, static_cast<std::uint32_t>(c.x), bits(c.y), c.code),
              bits(c.v0));
  }
  // A real draw stays within [0, y].
  for (int i = 0; i < 20; ++i) {
    // The drawn value itself is not fixed here, just its range; both ends count as valid, so 0 and
    // 9 pass.
    const auto drawn = static_cast<std::int64_t>(run(kArithmetic, 0, 9, OperatorCode::kRandom).v0);
    EXPECT_GE(drawn, 0);
    EXPECT_LE(drawn, 9);
  }
}

TEST_F(ScriptVariableRoutinesTest, ComparisonCodesAreSignedOnWholeRegisters) {
  struct Case {
    std::uint32_t code;
    std::int64_t x;
    std::int64_t y;
    std::uint64_t holds;
  };
  // 0x1'0000'0000 and 0 share their low words: the comparison sees the whole registers.
  const std::int64_t wide = std::int64_t{1} << 32;
  // A 32-bit comparison would find wide equal to 0, and an unsigned one would put -1 above 1, so
  // these rows expose both mistakes.
  const Case cases[] = {
      {OperatorCode::kEqual, 4, 4, 1},        {OperatorCode::kEqual, wide, 0, 0},
      {OperatorCode::kGreater, -1, -2, 1},    {OperatorCode::kGreater, -2, -1, 0},
      {OperatorCode::kLess, -1, 1, 1},        {OperatorCode::kLess, 1, 1, 0},
      {OperatorCode::kGreaterEqual, 1, 1, 1}, {OperatorCode::kGreaterEqual, 0, 1, 0},
      {OperatorCode::kLessEqual, 1, 1, 1},    {OperatorCode::kLessEqual, 2, 1, 0},
      {OperatorCode::kNotEqual, 1, 2, 1},     {OperatorCode::kNotEqual, wide, wide, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << ": " << c.x << ", " << c.y);
    EXPECT_EQ(run(kComparison, bits(c.x), bits(c.y), c.code).v0, c.holds);
  }

  // The variable forms read the variable first, then the constant or the other variable.
  set_variable(20, -3);
  // The negative variable shows that the stored halfword is sign-extended before it is compared:
  // 0xFFFD has to count as -3, below -2, and not as 65533.
  set_variable(21, 5);
  // These forms take the index, the code and then the operand, while the bare comparison routine
  // takes both operands before the code.
  EXPECT_EQ(transfer(kCompareConstant, 20, OperatorCode::kLess, bits(-2)), 1u);
  EXPECT_EQ(transfer(kCompareConstant, 20, OperatorCode::kGreater, bits(-2)), 0u);
  // The last argument is now an index, so this asks whether variable 20 is below variable 21: -3 <
  // 5.
  EXPECT_EQ(transfer(kCompareVariable, 20, OperatorCode::kLess, 21), 1u);
  EXPECT_EQ(transfer(kCompareVariable, 21, OperatorCode::kLess, 20), 0u);
  EXPECT_EQ(transfer(kCompareVariable, 21, OperatorCode::kNotEqual, 21), 0u);
}

TEST_F(ScriptVariableRoutinesTest, ApplyingStoresTheLow16BitsOfTheResult) {
  set_variable(3, 32767);
  // The 32-bit sum is 32768; its low half 0x8000 reads back as -32768.
  transfer(kApplyConstant, 3, OperatorCode::kAdd, 1);
  EXPECT_EQ(variable(3), -32768);

  set_variable(4, 300);
  set_variable(5, 300);
  transfer(kApplyVariable, 4, OperatorCode::kMultiply, 5);
  // 300 * 300 = 90000 = 0x15F90, and the stored half 0x5F90 is 24464.
  EXPECT_EQ(variable(4), static_cast<std::int16_t>(90000 & 0xFFFF));
  EXPECT_EQ(variable(5), 300);

  // Target and operand are the same variable, so both reads have to come before the write: 300 -
  // 300 = 0.
  transfer(kApplyVariable, 5, OperatorCode::kSubtract, 5);
  EXPECT_EQ(variable(5), 0);
  // The write leaves a0 holding the variable's address.
  EXPECT_EQ(run(kApplyConstant, 6, OperatorCode::kAssign, bits(-9)).a0, ScriptVariables::entry(6));
  EXPECT_EQ(variable(6), -9);
}

// The cases differ in entry routine or code but stop at the same BREAK, because the applying
// routines share the arithmetic one: 0x100F80 lies between its start at 0x100F18 and the
// comparison routine at 0x100FD8.
TEST_F(ScriptVariableRoutinesTest, AZeroDivisorBreaksAndTheRollbackKeepsTheVariable) {
  set_variable(7, 1234);
  set_variable(8, 0);
  // A copy of the whole RAM, so that the check after each failure catches a stray write anywhere
  // and not just in variable 7.
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  struct Case {
    std::uint32_t routine;
    std::uint32_t code;
    std::uint64_t operand;
  };
  // The operand is the constant 0 in the first two cases, but in the third it is the index of
  // variable 8, which holds 0.
  for (const Case c : {Case{kApplyConstant, OperatorCode::kDivide, 0},
                       Case{kApplyConstant, OperatorCode::kRemainder, 0},
                       Case{kApplyVariable, OperatorCode::kDivide, 8}}) {
    EXPECT_EQ(message_of([&] {
                GuestTransaction transaction(ram());
                // This call throws, so the commit is not reached and the transaction rolls back as
                // it goes out of scope.
                transfer(c.routine, 7, c.code, c.operand);
                transaction.commit();
              }),
              "Original EE BREAK at 0x100f80");
    EXPECT_FALSE(ram().in_transaction());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  }
  EXPECT_EQ(variable(7), 1234);
}

// The expected messages give the address of the failing call, which tells the two routines apart:
// 0x100FB4 lies in the arithmetic routine and 0x10105C in the comparison routine.
TEST_F(ScriptVariableRoutinesTest, InvalidCodesReachTheUnservedDiagnosticPair) {
  struct Case {
    std::uint32_t routine;
    std::uint32_t code;
    const char* message;
  };
  // Code 16 takes the path without reading the tables: its word would be the comparison
  // table's first.
  const Case cases[] = {
      {kArithmetic, OperatorCode::kInvalid,
       "Unrecovered source function 0x0016fa50 (VM call 0x100fb4 -> 0x16fa50)"},
      {kArithmetic, 16, "Unrecovered source function 0x0016fa50 (VM call 0x100fb4 -> 0x16fa50)"},
      {kComparison, 6, "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)"},
      {kComparison, 0xFFFFFFFF,
       "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(message_of([&] { transfer(c.routine, 1, 2, c.code); }), c.message);
  }
  // The variable form leaves the rejection of code 9 to the comparison routine: the failing call
  // site is the same as for a direct call.
  EXPECT_EQ(message_of([&] { transfer(kCompareConstant, 1, 9, 2); }),
            "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)");

  // Were the pair served, the routines would answer 0x0FFFFFFF after reporting where and what.
  machine_.stand_ins.add(table(), kDiagnosticWhere);
  machine_.stand_ins.add(table(), kDiagnosticValue);
  EXPECT_EQ(run(kArithmetic, 1, 2, 16).v0, 0x0FFFFFFFu);
  EXPECT_EQ(run(kComparison, 1, 2, 9).v0, 0x0FFFFFFFu);
  const std::vector<fixtures::StandInCall> calls = machine_.stand_ins.calls();
  // Each rejected code makes two calls, first where and then value, so calls 0 and 1 belong to the
  // arithmetic run and 2 and 3 to the comparison run.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].target, kDiagnosticWhere);
  EXPECT_EQ(calls[0].a0, 0x227F60u);
  EXPECT_EQ(calls[0].a1, 282u);
  EXPECT_EQ(calls[1].target, kDiagnosticValue);
  EXPECT_EQ(calls[1].a0, 0x227F70u);
  EXPECT_EQ(calls[1].a1, 16u);
  EXPECT_EQ(calls[2].a1, 352u);
  EXPECT_EQ(calls[3].a1, 9u);
}

TEST_F(ScriptVariableRoutinesTest, ForeignTableTargetsAreIndirectTailJumps) {
  constexpr std::uint32_t kForeign = 0x140200;
  machine_.stand_ins.add(table(), kForeign, 77);
  SaveModuleData data = fixtures::synthetic_save_module();
  // Entry 9 is replaced in both tables before the install, since the routines take their jump
  // targets from the tables in guest RAM.
  data.arithmetic_table[9] = kForeign;
  data.comparison_table[9] = kForeign;
  data.install(ram());

  EXPECT_EQ(run(kArithmetic, 1, 2, 9, kScratchpadStackTop - 16).v0, 77u);
  EXPECT_EQ(run(kComparison, 3, 4, 9, kScratchpadStackTop - 16).v0, 77u);
  const std::vector<fixtures::StandInCall> calls = machine_.stand_ins.calls_to(kForeign);
  ASSERT_EQ(calls.size(), 2u);
  for (const fixtures::StandInCall& call : calls) {
    // The jump leaves from inside the routine's frame and returns straight to its caller.
    EXPECT_EQ(call.ra, kCallerSite + 8);
    EXPECT_EQ(call.sp, kScratchpadStackTop - 16);
    EXPECT_EQ(call.a2, 9u);
  }
  EXPECT_EQ(calls[0].a0, 1u);
  EXPECT_EQ(calls[1].a1, 4u);
}

TEST_F(ScriptVariableRoutinesTest, SnapshotsPushPopAndDrop) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  const auto route = [&](std::uint32_t routine) {
    return machine_.router.call(dispatcher, ram(), routine, 0, 0, 0, 0, nullptr);
  };
  for (std::uint32_t i = 0; i < ScriptVariables::kCount; ++i) {
    // Steps of 7 from -1000 give each variable a value of its own, so a shifted or shortened copy
    // shows.
    set_variable(i, static_cast<std::int16_t>(i * 7 - 1000));
  }
  const std::vector<std::uint8_t> first(
      ram().bytes().begin() + ScriptVariables::kBase,
      ram().bytes().begin() + ScriptVariables::kBase + ScriptVariables::kSize);
  const auto variables_equal = [&](const std::vector<std::uint8_t>& bytes) {
    return std::equal(bytes.begin(), bytes.end(), ram().bytes().begin() + ScriptVariables::kBase);
  };
  // With two records already counted, the next push has to go to record 2, counting from 0; a
  // routine that ignored the count would be noticed.
  ram().store32(ScriptVariableStack::kCountWord, 2);

  // A push copies the variables to record 2 and counts it; a pop after changes brings them back.
  route(0x101190);
  EXPECT_EQ(ram().load32(ScriptVariableStack::kCountWord), 3u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(),
                         ram().bytes().begin() + ScriptVariableStack::record(2)));
  // Two variables far apart are changed, so a pop that restored just part of the block would fail.
  set_variable(0, 1);
  set_variable(511, 2);
  route(0x101230);
  EXPECT_EQ(ram().load32(ScriptVariableStack::kCountWord), 2u);
  EXPECT_TRUE(variables_equal(first));

  // A drop after a push keeps the changed variables and restores the count.
  route(0x101190);
  set_variable(100, -1);
  route(0x1012D0);
  EXPECT_EQ(ram().load32(ScriptVariableStack::kCountWord), 2u);
  EXPECT_EQ(variable(100), -1);

  // Nothing checks the count: one far out reaches beyond the image.
  ram().store32(ScriptVariableStack::kCountWord, 0x10000);
  EXPECT_EQ(message_of([&] { route(0x101190); }), kGuestRamOutOfRangeMessage);
}

TEST_F(ScriptVariableRoutinesTest, LoadingCopiesFromAlignedAndUnalignedSources) {
  // The second source is 3 bytes past a word boundary, so a copy that assumed aligned words could
  // not pass with it.
  for (const std::uint32_t source : {0x250000u, 0x250403u}) {
    SCOPED_TRACE(source);
    for (std::uint32_t i = 0; i < ScriptVariables::kSize; ++i) {
      // Adding the source address shifts the pattern by 3 in the second pass, so bytes left from
      // the first pass cannot hide a copy that did not happen.
      ram().store8(source + i, static_cast<std::uint8_t>(i * 13 + source));
    }
    EXPECT_EQ(run(0x101108, source).v0, 1u);
    EXPECT_TRUE(std::equal(ram().bytes().begin() + source,
                           ram().bytes().begin() + source + ScriptVariables::kSize,
                           ram().bytes().begin() + ScriptVariables::kBase));
  }
}

TEST_F(ScriptVariableRoutinesTest, BitTestTakesTheBitNumberModulo32) {
  struct Case {
    std::uint64_t word;
    std::uint64_t bit;
    std::uint64_t set;
  };
  // Bit 33 is taken as 33 - 32 = 1 and bit 64 as 0. The row with 0x1'0000'0000 shows that the
  // upper half of the register is ignored, and the rows for bit 31 that the answer is 1, not a
  // sign-extended -1.
  const Case cases[] = {
      {0b10, 33, 1},       {0b10, 1, 1},        {0b10, 0, 0},          {1, 32, 1},
      {0x80000000, 31, 1}, {0x80000000, 63, 1}, {0x1'0000'0000, 0, 0}, {0xFFFFFFFE, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word << " bit " << c.bit);
    const Registers registers = run(0x101350, c.word, c.bit);
    EXPECT_EQ(registers.v0, c.set);
    EXPECT_EQ(registers.a0, c.set);
  }
}

TEST_F(ScriptVariableRoutinesTest, SingleWordRoutines) {
  ram().store32(kCurrentWorkWord, 0xFFFFFFFE);
  // The word is loaded with its sign, so the upper half of v0 fills with ones.
  EXPECT_EQ(run(0x100410, 0).v0, 0xFFFFFFFFFFFFFFFEu);

  // The title return request leaves v0 as it was.
  EXPECT_EQ(run(0x100D30, 0).v0, 0xDEADu);
  EXPECT_EQ(ram().load32(kTitleReturnRequestWord), 1u);

  set_variable(9, -2);
  const Registers read = run(0x100EC8, 9);
  EXPECT_EQ(read.v0, 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(read.a0, ScriptVariables::entry(9));
  // The store keeps the low half of 0x12345, which is 0x2345, and v0 still holds the marker from
  // run().
  const Registers written = run(0x100EE0, 10, 0x12345);
  EXPECT_EQ(written.v0, 0xDEADu);
  EXPECT_EQ(written.a0, ScriptVariables::entry(10));
  EXPECT_EQ(variable(10), 0x2345);

  // The index is not checked: the address is computed in 32 bits.
  EXPECT_EQ(message_of([&] { run(0x100EC8, 0x1000000); }), kGuestRamOutOfRangeMessage);
  set_variable(0, 0x55);
  // 0x80000000 * 2 wraps to 0 in 32 bits, so this reads variable 0.
  EXPECT_EQ(run(0x100EC8, 0x80000000).v0, 0x55u);
}

}  // namespace
}  // namespace hq7
