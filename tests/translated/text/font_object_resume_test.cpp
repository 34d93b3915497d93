/*
 * Checks that a translated routine can be stopped partway and entered again at a guest address
 * inside it. One run goes through undisturbed and its end state is kept; a second is thrown out of
 * at a chosen call, takes over the context that call returned with and goes on through
 * run_translation. Runs puts the same guest memory back before both. The stop is steered through
 * the shared interruption() record, whose call number has to be 0 again before the run goes on.
 * Further tests enter at shared exits and at a loop head, and expect other addresses to be
 * refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "font_object_machine.h"
#include "guest/font_records.h"

namespace hq7 {
namespace {

using namespace font_object_testing;

// Every entry of the module, in address order.
constexpr std::uint32_t kEntries[] = {
    0x16A400, 0x16A410, 0x16A420, 0x16A428, 0x16A430, 0x16A490, 0x16A4A0, 0x16A570, 0x16A640,
    0x16A650, 0x16A668, 0x16A680, 0x16A698, 0x16A6B0, 0x16A6F0, 0x16A718, 0x16A740, 0x16A758,
    0x16A788, 0x16A7E8, 0x16A830, 0x16A860, 0x16A9D8, 0x16A9F0, 0x16AA98, 0x16AB38, 0x16AB60,
    0x16AC38, 0x16AC78, 0x16ACC0, 0x16ADC8, 0x16AF30, 0x16AF68, 0x16AFA8};
constexpr std::uint32_t kModuleEnd = 0x16B200;
// A MIPS call returns past its delay slot, so the return address is two instructions, 8 bytes,
// after the call site.
constexpr std::uint32_t kCallerReturn = kCallerSite + 8;

// The routine whose code holds pc, or 0 outside the module.
std::uint32_t routine_holding(std::uint32_t pc) {
  // Below the first entry upper_bound would give the start of the array, and stepping back from it
  // would leave the array.
  if (pc < kEntries[0] || pc >= kModuleEnd) return 0;
  // Takes the last entry not above pc, which needs kEntries in ascending order. For 0x16A6D0 the
  // first entry above is 0x16A6F0, so the one before it, 0x16A6B0, holds the address; an entry
  // address maps to itself.
  return *(std::upper_bound(std::begin(kEntries), std::end(kEntries), pc) - 1);
}

struct Scenario {
  const char* name;
  std::uint32_t entry;
  // Runs::prepare overwrites a0 with the font object's address, so a scenario leaves it out.
  Registers registers;
  std::vector<Field> setup;
};

// What a run leaves: v0, the branches still allowed and the changed guest memory.
struct Outcome {
  std::uint64_t v0;
  std::uint32_t budget;
  std::vector<std::uint8_t> state;

  bool operator==(const Outcome&) const = default;
};

class Runs {
 public:
  Runs() {
    lay_out(machine_);
    state_ = machine_.keep_state();
  }

  // The laid-out machine with the scenario's setup and a fresh run holding its registers.
  fixtures::HandRun& prepare(const Scenario& s) {
    // The snapshot goes back first, so that nothing written by the previous scenario survives, and
    // the setup is laid over it afterwards; the other way round the setup would be lost.
    machine_.restore_state(state_);
    machine_.set(s.setup);
    fixtures::HandRun& run = machine_.new_run();
    Registers registers = s.registers;
    registers.a0 = machine_.font;
    FontObjectMachine::load(run.context, registers);
    return run;
  }
  Outcome outcome() {
    const fixtures::HandRun& run = machine_.last_run();
    return {run.context.r(kV0), run.memory.branch_budget, machine_.keep_state()};
  }
  FontObjectMachine& machine() { return machine_; }

 private:
  FontObjectMachine machine_;
  std::vector<std::uint8_t> state_;
};

// Stops a run at the traced call `at`; the context the call returned with.
GuestContext interrupt(fixtures::HandRun& run, std::uint32_t entry, std::uint32_t at) {
  interruption().at = at;
  bool interrupted = false;
  try {
    run.call(entry, kCallerSite);
  } catch (const InterruptedCall&) {
    interrupted = true;
  }
  // 0 is no call's number, so the resumed part of the run goes through its remaining calls without
  // being stopped. It is reset outside the try, so this happens whether or not InterruptedCall was
  // thrown.
  interruption().at = 0;
  EXPECT_TRUE(interrupted) << "call " << at;
  return interruption().context;
}

// A run stopped at any of its calls and resumed at that call's return address (in the routine
// that made the call, which may be one its entry jumped to) ends as the uninterrupted run: the
// same v0, the same branches charged, the same memory and the same calls in the same order.
TEST(FontObjectResume, EveryCallsReturnAddressResumesToTheSameEnd) {
  const Scenario scenarios[] = {
      {"16A4A0 from the corner",
       0x16A4A0,
       {.a1 = 24},
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}}},
      {"16A4A0 pulling the pen", 0x16A4A0, {.a1 = 120}, {}},
      {"16A570 from the corner",
       0x16A570,
       {.a1 = 60},
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}}},
      {"16A860", 0x16A860, {}, {}},
      {"16A6B0", 0x16A6B0, {.a1 = 2, .a2 = 18}, {}},
      {"16A6F0", 0x16A6F0, {}, {}},
      {"16A718", 0x16A718, {}, {}},
      {"16AB38", 0x16AB38, {}, {}},
      {"16AB60", 0x16AB60, {}, {}},
      {"16A788", 0x16A788, {}, {}},
      {"16A7E8",
       0x16A7E8,
       {},
       {{Rec::kPenStateStack, WordStack::kCount, 2},
        {Rec::kPenStateItems, 0, 5},
        {Rec::kPenStateItems, 4, 30}}},
      {"16AC38", 0x16AC38, {}, {}},
      {"16AC78",
       0x16AC78,
       {},
       {{Rec::kMarginStack, WordStack::kCount, 2},
        {Rec::kMarginItems, 0, 7},
        {Rec::kMarginItems, 4, 9}}},
      {"16A9F0", 0x16A9F0, {.a1 = 1, .a2 = 2, .a3 = 3, .t0 = 4, .t1 = 5, .t2 = 6}, {}},
      {"16AA98", 0x16AA98, {}, {}},
      {"16A830", 0x16A830, {}, {}},
      {"16ACC0 placing the second pen again", 0x16ACC0, {}, {{kRubyPen, FontPen::kY, 40}}},
      {"16ACC0 pulling the second pen",
       0x16ACC0,
       {},
       {{kRubyPen, FontPen::kY, 90}, {kRubyPen, FontPen::kX, 50}}},
      {"16ACC0 leaving the second pen",
       0x16ACC0,
       {},
       {{kRubyPen, FontPen::kY, 90}, {kRubyPen, FontPen::kX, 150}}},
      {"16ADC8 over a glyph",
       0x16ADC8,
       {.a1 = 2, .a2 = 100, .a3 = kBase, .t0 = kRubyCodes},
       {{Rec::kNone, kRubyCodes, kRubyB << 16 | kRubyA}}},
      {"16ADC8 over a space",
       0x16ADC8,
       {.a1 = 1, .a2 = 100, .a3 = 0x8140, .t0 = kRubyCodes},
       {{Rec::kNone, kRubyCodes, kRubyC}}},
  };
  Runs plain;
  Runs stopped;
  std::set<std::uint32_t> resumed_in_select_font;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    plain.prepare(s).call(s.entry, kCallerSite);
    const Outcome expected = plain.outcome();
    // The undisturbed run also tells how many calls there are to stop at; the count has to be read
    // before a stopped run uses the same shared record.
    const std::uint32_t calls = interruption().calls;
    ASSERT_GT(calls, 0u);
    std::uint32_t resumed = 0;
    for (std::uint32_t at = 1; at <= calls; ++at) {
      SCOPED_TRACE("interrupted at call " + std::to_string(at));
      fixtures::HandRun& run = stopped.prepare(s);
      // Only the context is replaced. Guest memory and the branch budget stay as the stopped half
      // left them, so that the two halves add up to one whole run.
      run.context = interrupt(run, s.entry, at);
      const std::uint32_t pc = run.context.pc;
      // A call made by a jump returns straight to the caller, so nothing of the module is left to
      // run and the state can be compared as it is.
      if (pc != kCallerReturn) {
        const std::uint32_t routine = routine_holding(pc);
        ASSERT_NE(routine, 0u) << std::hex << pc;
        run.run_translation(routine, pc);
        ++resumed;
        if (s.entry == 0x16A6B0) resumed_in_select_font.insert(pc);
      }
      EXPECT_EQ(run.context.pc, kCallerReturn);
      EXPECT_TRUE(stopped.outcome() == expected);
    }
    EXPECT_GT(resumed, 0u);
  }
  // 16A6B0 makes two calls, for the kind and then the size. Only the first comes back into the
  // module, at 0x16A6D0; stopping at the second already finds the caller's return address.
  EXPECT_EQ(resumed_in_select_font, std::set<std::uint32_t>{0x16A6D0});
}

TEST(FontObjectResume, TheClassTestsResumeAtTheirSharedExits) {
  Runs runs;
  struct Row {
    std::uint32_t entry;
    std::uint32_t exit;
    std::uint64_t v0_before;
    std::uint64_t v0;
  };
  for (const Row& row : {Row{0x16AFA8, kAnswerOne, 0, 1}, Row{0x16AFA8, kAnswerAsIs, 0, 0},
                         Row{0x16AF68, kAnswerOne, 0, 1}, Row{0x16AF68, kAnswerAsIs, 0, 0}}) {
    fixtures::HandRun& run = runs.prepare({"", row.entry, {}, {}});
    run.context.r(kV0) = row.v0_before;
    // No call led here, so ra has to be set by hand: the exits return through it.
    run.context.set_w(kRa, kCallerReturn);
    run.run_translation(row.entry, row.exit);
    EXPECT_EQ(run.context.r(kV0), row.v0) << std::hex << row.entry << " " << row.exit;
    EXPECT_EQ(run.context.pc, kCallerReturn);
    EXPECT_EQ(run.memory.branch_budget, kDefaultBranchBudget);
  }
}

TEST(FontObjectResume, TheRubyPlacementResumesAtItsLoopHead) {
  const Scenario s = {
      "16ADC8",
      0x16ADC8,
      {.a1 = 3, .a2 = 100, .a3 = kBase, .t0 = kRubyCodes},
      {{Rec::kNone, kRubyCodes, kRubyB << 16 | kRubyA}, {Rec::kNone, kRubyCodes + 4, kRubyC}}};
  Runs plain;
  plain.prepare(s).call(s.entry, kCallerSite);
  const std::map<std::uint32_t, std::uint32_t> expected_words = plain.machine().record_words();
  std::vector<Call> expected_calls = plain.machine().trace();

  // Call 6 is the second ruby character's size read, made right after the loop head: the
  // registers are as the loop head has them.
  constexpr std::uint32_t kSecondRubySizeRead = 6;
  constexpr std::uint32_t kLoopHead = 0x16AE70;
  ASSERT_EQ(expected_calls[kSecondRubySizeRead - 1].target, StandIn::kPenGetSize);
  Runs stopped;
  fixtures::HandRun& run = stopped.prepare(s);
  run.context = interrupt(run, s.entry, kSecondRubySizeRead);
  // Goes in at the loop head and not at the read's return address. The pass back already charged
  // stays in the run's budget, so the total can match the plain run.
  run.run_translation(s.entry, kLoopHead);

  EXPECT_EQ(run.context.pc, kCallerReturn);
  EXPECT_EQ(stopped.machine().record_words(), expected_words);
  EXPECT_EQ(run.memory.branch_budget, plain.machine().last_run().memory.branch_budget);
  // The size read is made again from the loop head.
  expected_calls.insert(expected_calls.begin() + kSecondRubySizeRead,
                        expected_calls[kSecondRubySizeRead - 1]);
  EXPECT_EQ(stopped.machine().trace(), expected_calls);
}

TEST(FontObjectResume, AnyOtherAddressIsRefusedNamingTheRoutine) {
  Runs runs;
  struct Row {
    std::uint32_t entry;
    std::uint32_t pc;
    const char* message;
  };
  // Two of these lie one instruction from an accepted address: 0x16A6CC is just before the return
  // address 0x16A6D0, and 0x16AE74 just after the loop head 0x16AE70. The message spells the
  // routine in upper-case hex and the refused address in lower case with 0x.
  for (const Row& row : {
           Row{0x16A4A0, 0x16A4A4, "Translated routine 16A4A0 cannot resume at 0x16a4a4"},
           Row{0x16A570, 0x16A5E4, "Translated routine 16A570 cannot resume at 0x16a5e4"},
           Row{0x16A6B0, 0x16A6CC, "Translated routine 16A6B0 cannot resume at 0x16a6cc"},
           Row{0x16A788, 0x16A7A8, "Translated routine 16A788 cannot resume at 0x16a7a8"},
           Row{0x16AB60, 0x16AB64, "Translated routine 16AB60 cannot resume at 0x16ab64"},
           Row{0x16ACC0, 0x16AD40, "Translated routine 16ACC0 cannot resume at 0x16ad40"},
           Row{0x16ADC8, 0x16AE74, "Translated routine 16ADC8 cannot resume at 0x16ae74"},
           Row{0x16AF68, 0x16AF6C, "Translated routine 16AF68 cannot resume at 0x16af6c"},
           Row{0x16AFA8, 0x16AFAC, "Translated routine 16AFA8 cannot resume at 0x16afac"},
       }) {
    fixtures::HandRun& run = runs.prepare({"", row.entry, {}, {}});
    const std::vector<std::uint8_t> before = runs.machine().keep_state();
    std::string message;
    bool logic_error = false;
    try {
      run.run_translation(row.entry, row.pc);
    } catch (const std::logic_error& error) {
      logic_error = true;
      message = error.what();
    }
    EXPECT_TRUE(logic_error) << row.message;
    EXPECT_EQ(message, row.message);
    // The refusal has to come before the routine changes guest memory.
    EXPECT_TRUE(runs.machine().keep_state() == before);
  }
}

}  // namespace
}  // namespace hq7
