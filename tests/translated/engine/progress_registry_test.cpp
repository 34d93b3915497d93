#include "script/progress_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/resume_check.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "text/system_menu_state.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using R = ProgressRegistry;
using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::read_trace;

constexpr std::uint32_t kCodeStrings = 0x20F000;
constexpr std::uint32_t kName = 0x210000;
// The fixture binds tracing_hook to this address in the call table. A test enables the hook by
// storing the address in one of the registry's hook words; a zero word means no hook.
constexpr std::uint32_t kHookRoutine = 0x140100;
constexpr std::uint32_t kHookResult = 0x77;

// Entry points of the five registering routines. They take the name's address in a0 and return 1
// for a valid name, 0 otherwise.
constexpr std::uint32_t kRegisterPage = 0x19C868;
constexpr std::uint32_t kRegisterChoice = 0x19C910;
constexpr std::uint32_t kRegisterProgress = 0x19CB50;
constexpr std::uint32_t kRegisterLatched = 0x19CCA8;
constexpr std::uint32_t kRegisterUnlatched = 0x19CD58;

// The game's strncmp.
std::uint64_t compare_prefix(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Presetting zero covers three endings: a limit of 0, a limit reached with equal bytes, and both
  // strings ending together.
  ctx.set_w(kV0, 0);
  for (std::uint32_t i = 0; i < ctx.w(kA2); ++i) {
    const std::uint8_t a = g.load8(ctx.w(kA0) + i);
    const std::uint8_t b = g.load8(ctx.w(kA1) + i);
    // The bytes are compared unsigned, so a byte of 0x80 or more sorts after ASCII. The first
    // difference decides the result: -1 as a 32-bit word, or 1.
    if (a != b) {
      ctx.set_w(kV0, a < b ? 0xFFFFFFFF : 1);
      break;
    }
    // The bytes are equal here, so a zero ends both strings and whatever follows the terminators
    // must not count.
    if (a == 0) break;
  }
  return g.ret();
}

// A hook routine: traces its four arguments and answers kHookResult.
std::uint64_t tracing_hook(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Tracing in register order makes read_trace return the arguments as a0, a1, a2, a3, the order
  // the expectations use.
  for (int reg = kA0; reg <= kA3; ++reg) append_trace(g, ctx.w(reg));
  ctx.set_w(kV0, kHookResult);
  return g.ret();
}

class ProgressRegistryTest : public ::testing::Test {
 protected:
  ProgressRegistryTest() {
    register_progress_registry(machine_.table);
    // The name parsing calls strncmp by this guest address, so the table needs an entry for it
    // before a routine is run.
    machine_.table.add(0x1FDF50, compare_prefix);
    machine_.table.add(kHookRoutine, tracing_hook);
    // Builds the table of prefix pointers: entry 0 points to "AA", entry 2 to "AC", entry 17 to
    // "AR". Each string takes three bytes with its terminator and so fits its 4-byte slot.
    for (std::uint32_t i = 0; i < R::kSaveCodeCount; ++i) {
      const std::uint32_t text = kCodeStrings + 4 * i;
      write_string(text, std::string("A") + static_cast<char>('A' + i));
      ram().store32(R::kSaveCodeTable + 4 * i, text);
    }
    // The chapter-data loader's initial registry state.
    ram().store8(R::kLastCode, 0);
    // Code 0 with number 1 is what the name "AA01" parses to, so the registry starts out as if
    // that name had been accepted.
    ram().store8(R::kLastNumber, 1);
    ram().store32(R::kLastValid, 1);
    ram().store8(R::kRecordedCode, 0);
    ram().store8(R::kRecordedNumber, 1);
  }

  GuestRam& ram() { return machine_.ram; }
  void write_string(std::uint32_t address, const std::string& text) {
    // The loop includes i == size, where it writes the terminating zero that the guest code and
    // read_string rely on.
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      ram().store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
  }
  std::string read_string(std::uint32_t address) {
    std::string text;
    // Reads up to the first zero byte with no upper bound, so the buffer must hold a terminated
    // string.
    for (std::uint8_t c; (c = ram().load8(address + static_cast<std::uint32_t>(text.size()))) != 0;)
      text.push_back(static_cast<char>(c));
    return text;
  }
  // Calls a routine with the address of the name in a0 and returns its result. The name is
  // rewritten at kName on each call, so one test can pass a series of names.
  std::uint64_t run(std::uint32_t entry, const std::string& name, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    write_string(kName, name);
    return NestedGuestCall(machine_.dispatcher(), ram(), entry, kName, a1, a2, a3, nullptr);
  }

  GuestMachine machine_;
};

// An input name with the parse result expected for it. Code 255 stands for a prefix not in the
// table, number 255 for digits that could not be read.
struct NameCase {
  const char* name;
  std::uint8_t code;
  std::uint8_t number;
  bool valid;
};

TEST_F(ProgressRegistryTest, RegisterPageParsesAndRecordsNames) {
  // The number is two digits, optionally after one letter: "ABc12" gives 12, but "ABc1" has only
  // one digit left and gives 255. Prefix and number are parsed independently, so "ZZ01" still
  // yields number 1. "AB00" parses to 0 and is refused all the same.
  const NameCase cases[] = {
      {"AC05", 2, 5, true},    {"AR99", 17, 99, true}, {"ABc12", 1, 12, true},
      {"ZZ01", 255, 1, false}, {"AB00", 1, 0, false},  {"AB1x", 1, 255, false},
      {"ABc1", 1, 255, false}, {"AB", 1, 255, false},  {"AC5", 2, 255, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the names and the record before each case, because a valid name overwrites them and
    // an invalid one is recognised by their staying at "AA01".
    write_string(R::kCurrentName, "AA01");
    write_string(R::kRecordedName, "AA01");
    ram().store8(R::kRecordedCode, 0);
    ram().store8(R::kRecordedNumber, 1);
    EXPECT_EQ(run(kRegisterPage, c.name), c.valid ? 1u : 0u);
    // The last-parse fields change even when the name is refused: "ZZ01" leaves 255 and 1 there.
    // The names and the record below change only for a valid name.
    EXPECT_EQ(ram().load8(R::kLastCode), c.code);
    EXPECT_EQ(ram().load8(R::kLastNumber), c.number);
    EXPECT_EQ(ram().load32(R::kLastValid), c.valid ? 1u : 0u);
    EXPECT_EQ(read_string(R::kCurrentName), c.valid ? c.name : "AA01");
    EXPECT_EQ(read_string(R::kRecordedName), c.valid ? c.name : "AA01");
    EXPECT_EQ(ram().load8(R::kRecordedCode), c.valid ? c.code : 0);
    EXPECT_EQ(ram().load8(R::kRecordedNumber), c.valid ? c.number : 1);
  }
}

TEST_F(ProgressRegistryTest, EachRoutineWritesItsOwnBuffers) {
  struct Case {
    std::uint32_t entry;
    bool current;
    bool latched;
  };
  // Page and choice also set the current name, and the latched routine also sets the latched name
  // and the latch. With the latch clear, all five set the recorded name.
  const Case cases[] = {{kRegisterPage, true, false},
                        {kRegisterChoice, true, false},
                        {kRegisterProgress, false, false},
                        {kRegisterLatched, false, true},
                        {kRegisterUnlatched, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    write_string(R::kCurrentName, "none");
    write_string(R::kRecordedName, "none");
    write_string(R::kLatchedName, "none");
    // A latch left set by an earlier case would keep a later call from replacing the recorded
    // name.
    ram().store32(R::kLatch, 0);
    EXPECT_EQ(run(c.entry, "AD07"), 1u);
    EXPECT_EQ(read_string(R::kRecordedName), "AD07");
    EXPECT_EQ(read_string(R::kCurrentName), c.current ? "AD07" : "none");
    EXPECT_EQ(read_string(R::kLatchedName), c.latched ? "AD07" : "none");
    EXPECT_EQ(ram().load32(R::kLatch), c.latched ? 1u : 0u);
  }
}

TEST_F(ProgressRegistryTest, LatchHoldsTheRecordUntilUnlatched) {
  EXPECT_EQ(run(kRegisterLatched, "AB03"), 1u);
  // With the latch set, a page still updates the current name and the last-parse fields, here code
  // 4 for "AE", while the record stays at "AB03" with code 1 and number 3.
  EXPECT_EQ(run(kRegisterPage, "AE08"), 1u);
  EXPECT_EQ(read_string(R::kCurrentName), "AE08");
  EXPECT_EQ(read_string(R::kRecordedName), "AB03");
  EXPECT_EQ(ram().load8(R::kRecordedCode), 1);
  EXPECT_EQ(ram().load8(R::kRecordedNumber), 3);
  EXPECT_EQ(ram().load8(R::kLastCode), 4);
  // The latch holds against the progress routine too, which returns 1 although nothing was
  // recorded.
  EXPECT_EQ(run(kRegisterProgress, "AF09"), 1u);
  EXPECT_EQ(read_string(R::kRecordedName), "AB03");

  // An invalid name still clears the latch.
  EXPECT_EQ(run(kRegisterUnlatched, "ZZ01"), 0u);
  EXPECT_EQ(ram().load32(R::kLatch), 0u);
  EXPECT_EQ(read_string(R::kRecordedName), "AB03");
  EXPECT_EQ(run(kRegisterUnlatched, "AG10"), 1u);
  EXPECT_EQ(read_string(R::kRecordedName), "AG10");
  EXPECT_EQ(ram().load8(R::kRecordedNumber), 10);
}

TEST_F(ProgressRegistryTest, RegisteringRoutinesCallTheirHookWithTheirArguments) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{kRegisterPage, R::kPageHook},
                                                           {kRegisterChoice, R::kChoiceHook},
                                                           {kRegisterProgress, R::kProgressHook},
                                                           {kRegisterLatched, R::kLatchHook},
                                                           {kRegisterUnlatched, R::kUnlatchHook}};
  for (const auto& [entry, hook] : cases) {
    SCOPED_TRACE(entry);
    // Zeroing the first trace word empties the trace, so read_trace returns this case's four
    // entries and none from earlier cases.
    ram().store32(fixtures::kTraceBase, 0);
    // With the other slots cleared, a routine that looked in the wrong slot would leave the trace
    // empty and fail the case.
    for (std::uint32_t slot = 0; slot < R::kHookCount; ++slot) {
      ram().store32(R::kHookTable + 4 * slot, 0);
    }
    ram().store32(hook, kHookRoutine);
    // The invalid name shows two things: the hook runs even when the name is refused, and the
    // routine returns its own 0 rather than the hook's 0x77.
    EXPECT_EQ(run(entry, "ZZ01", 11, 22, 33), 0u);
    EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{kName, 11, 22, 33}));
  }
}

TEST_F(ProgressRegistryTest, HookOnlyRoutinesReturnTheHookResultOrLeaveV0) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0x19CAA8, R::kChoiceStartHook},
                                                           {0x19CAD8, R::kChoiceStepHook},
                                                           {0x19CDE8, R::kReadbackStepHook},
                                                           {0x19CE18, R::kReadbackEndHook}};
  for (const auto& [entry, hook] : cases) {
    SCOPED_TRACE(entry);
    ram().store32(fixtures::kTraceBase, 0);
    ram().store32(hook, 0);
    // A hand-driven run is used because v0 must hold a known value before entry. With no hook
    // stored, the routine must return with that 0x1234 still in v0.
    HandRun idle(machine_);
    idle.context.set_w(kV0, 0x1234);
    idle.context.set_w(kA0, 5);
    idle.run_translation(entry, entry);
    EXPECT_EQ(idle.context.w(kV0), 0x1234u);
    // The sentinel shows that the routine went back to its caller and did not stop at the empty
    // hook word.
    EXPECT_EQ(idle.context.pc, kReturnSentinel);

    ram().store32(hook, kHookRoutine);
    EXPECT_EQ(NestedGuestCall(machine_.dispatcher(), ram(), entry, 1, 2, 3, 4, nullptr),
              kHookResult);
    EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  }
}

TEST_F(ProgressRegistryTest, LongNamesAreCutAndTerminatedInsideTheirBuffer) {
  // Filling with a non-zero byte means that a terminator found after the text was written by the
  // copy and was not there before.
  for (std::uint32_t i = 0; i < 3 * R::kNameBufferSize; ++i)
    ram().store8(R::kCurrentName + i, 0xEE);
  EXPECT_EQ(run(kRegisterPage, "AB01-a-very-long-name"), 1u);
  // Twelve characters are kept and offset 12 gets the zero. The byte at kNameCopyLimit must still
  // hold the fill, which shows the copy stops short of it.
  EXPECT_EQ(read_string(R::kCurrentName), "AB01-a-very-");
  EXPECT_EQ(ram().load8(R::kCurrentName + R::kNameCopyLimit), 0xEE);
  EXPECT_EQ(read_string(R::kRecordedName), "AB01-a-very-");
}

TEST_F(ProgressRegistryTest, MenuFlagGetter) {
  // A value other than 0 or 1 shows that the getter returns the stored word and does not reduce it
  // to a truth value.
  ram().store32(R::kMenuFlag, 0x55);
  EXPECT_EQ(NestedGuestCall(machine_.dispatcher(), ram(), 0x19D7F0, 0, 0, 0, 0, nullptr), 0x55u);
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::StandInCall;
using P = ProgressSection;
using W = SystemMenuWords;

constexpr std::uint32_t kPrefixStrings = 0x20F000;
constexpr std::uint32_t kLabelName = 0x210000;
constexpr std::uint32_t kSection = 0x211000;
constexpr std::uint32_t kHook = 0x140100;

constexpr std::uint32_t kRecordReached = 0x19C9E8;
constexpr std::uint32_t kRecordReachedCopy = 0x19CA48;
constexpr std::uint32_t kNumberWithHook = 0x19CB08;
constexpr std::uint32_t kLoadSection = 0x19CEB8;
constexpr std::uint32_t kReturnCheck = 0x19CFA8;
constexpr std::uint32_t kOpenMenu = 0x19D628;
constexpr std::uint32_t kCloseMenu = 0x19D6E0;

// Callees of other modules.
constexpr std::uint32_t kCurrentLabelName = 0x10C7E0;
constexpr std::uint32_t kMarkEnding = 0x1AB4A8;
constexpr std::uint32_t kStoryProgram = 0x100410;
constexpr std::uint32_t kScriptVariable = 0x100EC8;
constexpr std::uint32_t kCardPreparation = 0x1A8728;
constexpr std::uint32_t kMenuFocusReset = 0x1A1EB0;
constexpr std::uint32_t kTimeChartSetUp = 0x1ADBD8;
constexpr std::uint32_t kChapterTextSetUp = 0x1AF6E0;
constexpr std::uint32_t kEndTakenTasks = 0x17A090;
constexpr std::uint32_t kClearSceneWords = 0x135A98;

// The prefix of index i is a letter and 'z'; index 12 is "my".
constexpr std::uint8_t kMyPrefix = 12;
// The braces build a two-character string from a list of characters: index 0 gives "az" and index
// 1 gives "bz". The result with its terminator fits the 4-byte slots of write_prefix_table.
std::string prefix(std::uint32_t i) {
  return i == kMyPrefix ? "my" : std::string{static_cast<char>('a' + i), 'z'};
}

// A free function rather than a fixture method, since the resume test has no fixture and must
// prepare the memory it is handed.
void write_prefix_table(GuestRam& ram) {
  for (std::uint32_t i = 0; i < R::kSaveCodeCount; ++i) {
    fixtures::write_guest_text(ram, kPrefixStrings + 4 * i, prefix(i));
    ram.store32(R::kSaveCodeTable + 4 * i, kPrefixStrings + 4 * i);
  }
}

// The registry's routines on the engine machine: the C library's bounded compare translated, the
// routines of other modules recorded.
class ProgressRoutinesTest : public ::testing::Test {
 protected:
  ProgressRoutinesTest() {
    register_progress_registry(m_.table());
    for (const std::uint32_t callee :
         {kHook, kMarkEnding, kStoryProgram, kScriptVariable, kCardPreparation, kMenuFocusReset,
          kTimeChartSetUp, kChapterTextSetUp, kEndTakenTasks, kClearSceneWords}) {
      m_.stand_ins.add(m_.table(), callee);
    }
    m_.stand_ins.add(m_.table(), kCurrentLabelName, static_cast<std::int32_t>(kLabelName));
    // The routines that record the reached label pass this answer on as their own result. One
    // scripted value serves repeated calls.
    m_.stand_ins.script(kMarkEnding, {0x77});
    write_prefix_table(ram());
  }

  GuestRam& ram() { return m_.ram(); }
  std::vector<std::uint32_t> stand_in_targets() const { return m_.stand_ins.targets(); }
  std::uint32_t menu_word(std::uint32_t address) { return ram().load32(address); }

  EngineRoutineMachine m_;
};

struct LabelCase {
  const char* name;
  std::uint8_t prefix;
  std::uint8_t number;
};

// The expected number comes from two digits after the prefix, with one letter allowed between
// them: "myb22_0950" gives 22. The rest of the label, from the underscore on, is not used. An
// unknown prefix gives code 255 but keeps its number, as "qq01" shows.
const LabelCase kLabelCases[] = {
    {"my03_0010", kMyPrefix, 3},   {"myb22_0950", kMyPrefix, 22}, {"az99", 0, 99}, {"qq01", 255, 1},
    {"my0x_0001", kMyPrefix, 255}, {"my.5", kMyPrefix, 255},
};

TEST_F(ProgressRoutinesTest, RecordingTheLabelReachedKeepsItsPrefixAndNumber) {
  // Both entry points must behave alike, so they run through the same cases.
  for (const std::uint32_t entry : {kRecordReached, kRecordReachedCopy}) {
    for (const LabelCase& c : kLabelCases) {
      SCOPED_TRACE(std::to_string(entry) + " " + c.name);
      fixtures::write_guest_text(ram(), kLabelName, c.name);
      // The log would otherwise still hold the calls of earlier cases, and the count of two below
      // would fail.
      m_.stand_ins.clear_log();
      EXPECT_EQ(m_.run(entry, 11, 22, 33, 44), 0x77u);
      EXPECT_EQ(ram().load8(R::kReachedCode), c.prefix);
      EXPECT_EQ(ram().load8(R::kReachedNumber), c.number);
      const std::vector<StandInCall> calls = m_.stand_ins.calls();
      // An assertion that ends the test is needed here, because the next lines index into the
      // list.
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].target, kCurrentLabelName);
      EXPECT_EQ(calls[1].target, kMarkEnding);
      // The address returned by the first call must be the argument of the second.
      EXPECT_EQ(calls[1].a0, kLabelName);
    }
  }
}

TEST_F(ProgressRoutinesTest, HooksRunFirstWithTheCallersArguments) {
  fixtures::write_guest_text(ram(), kLabelName, "my03_0010");
  struct Case {
    std::uint32_t entry;
    std::uint32_t hook_word;
    std::vector<std::uint32_t> targets;
  };
  const Case cases[] = {
      {kRecordReached, R::kReachedHook, {kHook, kCurrentLabelName, kMarkEnding}},
      {kRecordReachedCopy, R::kReachedHook, {kHook, kCurrentLabelName, kMarkEnding}},
      {kNumberWithHook, R::kNumberHook, {kHook}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Both hook words are cleared first, so the hook stored by the previous case cannot run in
    // this one.
    ram().store32(R::kReachedHook, 0);
    ram().store32(R::kNumberHook, 0);
    ram().store32(c.hook_word, kHook);
    m_.stand_ins.clear_log();
    // The label address goes in a0 because the number routine parses its own argument. The two
    // recording routines fetch the label themselves and only hand a0 to the hook.
    m_.run(c.entry, kLabelName, 22, 33, 44);
    EXPECT_EQ(stand_in_targets(), c.targets);
    const StandInCall hook = m_.stand_ins.calls().front();
    EXPECT_EQ((std::vector<std::uint32_t>{hook.a0, hook.a1, hook.a2, hook.a3}),
              (std::vector<std::uint32_t>{kLabelName, 22, 33, 44}));
  }
}

TEST_F(ProgressRoutinesTest, LabelNumberWithHookIgnoresThePrefix) {
  for (const LabelCase& c : kLabelCases) {
    SCOPED_TRACE(c.name);
    fixtures::write_guest_text(ram(), kLabelName, c.name);
    // The same labels as for recording, but only the number comes back: "qq01" returns 1 despite
    // its unknown prefix.
    EXPECT_EQ(m_.run(kNumberWithHook, kLabelName), c.number);
  }
  // The log is not cleared between cases, so this covers the whole loop: with no hook stored, the
  // routine calls nothing outside the registry.
  EXPECT_TRUE(m_.stand_ins.calls().empty());
}

TEST_F(ProgressRoutinesTest, SectionLoaderRestoresTheRegistry) {
  struct Case {
    const char* what;
    std::string recorded;
    std::string current;
    std::string recorded_after;
  };
  // The second recorded name has 13 characters and no zero of its own. The loader must cut it to
  // 12 and add the terminator, otherwise reading it back would run on into the fill bytes.
  const Case cases[] = {
      {"short names", "my03_0010", "az12_0001xyz", "my03_0010"},
      {"a name filling its field without a terminator", "abcdefghijklm", "az12", "abcdefghijkl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The zeroed section gives the short recorded name its terminator, since the loop below copies
    // only the characters.
    for (std::uint32_t i = 0; i < P::kSize; ++i) ram().store8(kSection + i, 0);
    for (std::uint32_t i = 0; i < R::kNameBufferSize; ++i) {
      ram().store8(R::kRecordedName + i, 0xEE);
      ram().store8(R::kCurrentName + i, 0xEE);
    }
    ram().store8(kSection + P::kRecordedCode, 3);
    ram().store8(kSection + P::kRecordedNumber, 7);
    // Stored byte by byte because write_guest_text would add a terminator, which the second case
    // must not have.
    for (std::uint32_t i = 0; i < c.recorded.size(); ++i) {
      ram().store8(kSection + P::kRecordedName + i, static_cast<std::uint8_t>(c.recorded[i]));
    }
    fixtures::write_guest_text(ram(), kSection + P::kCurrentName, c.current);
    ram().store32(kSection + P::kProgressWord, 0x12345678);
    ram().store8(kSection + P::kReachedCode, 4);
    ram().store8(kSection + P::kReachedNumber, 9);
    EXPECT_EQ(m_.run(kLoadSection, kSection), 1u);
    EXPECT_EQ(ram().load8(R::kRecordedCode), 3);
    EXPECT_EQ(ram().load8(R::kRecordedNumber), 7);
    EXPECT_EQ(fixtures::read_guest_text(ram(), R::kRecordedName), c.recorded_after);
    EXPECT_EQ(fixtures::read_guest_text(ram(), R::kCurrentName), c.current);
    // The fill byte at the limit survives even when the source name is too long, so the loader
    // writes no further than the registering routines do.
    EXPECT_EQ(ram().load8(R::kRecordedName + R::kNameCopyLimit), 0xEE);
    EXPECT_EQ(ram().load32(R::kProgressWord), 0x12345678u);
    EXPECT_EQ(ram().load8(R::kReachedCode), 4);
    EXPECT_EQ(ram().load8(R::kReachedNumber), 9);
  }
}

TEST_F(ProgressRoutinesTest, ReturnCheckComparesVariablesOnlyInTheVi4vStory) {
  struct Case {
    std::int32_t story;
    std::int32_t variable_4;
    std::int32_t variable_411;
    std::uint64_t result;
  };
  // Only story 1 compares, and it returns 1 when the two variables are equal: 5 and 5 give 1, 5
  // and 6 give 0. For the other stories the unequal values 1 and 2 would show up as a 0 if they
  // were compared.
  const Case cases[] = {{0, 1, 2, 1}, {2, 1, 2, 1}, {3, 1, 2, 1},
                        {1, 5, 5, 1}, {1, 5, 6, 0}, {1, -1, -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story * 100 + c.variable_4);
    m_.stand_ins.script(kStoryProgram, {c.story});
    // The answers are handed out in call order, so the first read gets variable 4 and the second
    // gets 411. Scripting again replaces the answers left unread when the story is not 1.
    m_.stand_ins.script(kScriptVariable, {c.variable_4, c.variable_411});
    m_.stand_ins.clear_log();
    EXPECT_EQ(m_.run(kReturnCheck), c.result);
    std::vector<std::uint32_t> read;
    // The argument of each logged call is the index of the variable, so this list checks both
    // which variables are read and in what order.
    for (const StandInCall& call : m_.stand_ins.calls_to(kScriptVariable)) read.push_back(call.a0);
    const std::vector<std::uint32_t> expected =
        c.story == 1 ? std::vector<std::uint32_t>{4, 411} : std::vector<std::uint32_t>{};
    EXPECT_EQ(read, expected);
  }
}

TEST_F(ProgressRoutinesTest, OpeningTheMenuSetsItsWordsAndPicksTheScreen) {
  struct Case {
    const char* what;
    std::uint32_t chapter_save;
    std::int32_t story;
    std::int32_t variable_411;
    std::uint32_t screen;
    std::vector<std::uint32_t> targets;
  };
  // The calls that start every opening, whatever the story. The cases below add only what follows
  // them.
  const std::vector<std::uint32_t> opening = {kCardPreparation, kMenuFocusReset, kStoryProgram};
  const auto with = [&](std::vector<std::uint32_t> tail) {
    std::vector<std::uint32_t> targets = opening;
    targets.insert(targets.end(), tail.begin(), tail.end());
    return targets;
  };
  // A chapter save goes straight to screen 16. Otherwise the story selects the set-up call, and
  // the return check follows, which asks for the story a second time and, in story 1, reads two
  // variables. Variable 4 is scripted as 5, so 411 equal to 5 gives screen 0 and 411 equal to 6
  // gives screen 6.
  const Case cases[] = {
      {"chapter save", 1, 1, 0, 16, with({kTimeChartSetUp})},
      {"di4", 0, 0, 0, 0, with({kChapterTextSetUp, kStoryProgram})},
      {"di2", 0, 2, 0, 0, with({kChapterTextSetUp, kStoryProgram})},
      {"vi4v may return", 0, 1, 5, 0,
       with({kTimeChartSetUp, kStoryProgram, kScriptVariable, kScriptVariable})},
      {"vi4v leaves", 0, 1, 6, 6,
       with({kTimeChartSetUp, kStoryProgram, kScriptVariable, kScriptVariable})},
      {"another story", 0, 3, 0, 0, with({kStoryProgram})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::uint32_t word : {W::kMenuOpen, W::kFirstStepDone, W::kOpeningWaitOver,
                                     W::kTasksHidden, W::kIntervalRequested, W::kExitLock}) {
      ram().store32(word, 0);
    }
    // Several cases expect screen 0, so the word starts at another value to tell a stored 0 from a
    // word left alone.
    ram().store32(W::kScreen, 0x55);
    m_.stand_ins.script(kStoryProgram, {c.story});
    m_.stand_ins.script(kScriptVariable, {5, c.variable_411});
    m_.stand_ins.clear_log();
    m_.run(kOpenMenu, c.chapter_save);
    EXPECT_EQ(stand_in_targets(), c.targets);
    // The card preparation gets 0 even when the menu is opened with 1 for a chapter save.
    EXPECT_EQ(m_.stand_ins.calls_to(kCardPreparation)[0].a0, 0u);
    EXPECT_EQ(menu_word(W::kScreen), c.screen);
    EXPECT_EQ(menu_word(W::kMenuOpen), 1u);
    EXPECT_EQ(menu_word(W::kTasksHidden), 1u);
    EXPECT_EQ(menu_word(W::kExitLock), 1u);
    EXPECT_EQ(menu_word(W::kFirstStepDone), 0u);
    EXPECT_EQ(menu_word(W::kOpeningWaitOver), 0u);
    EXPECT_EQ(menu_word(W::kIntervalRequested), 0u);
  }
}

TEST_F(ProgressRoutinesTest, ClosingTheMenuClearsItsRunWords) {
  const std::uint32_t cleared[] = {W::kMenuOpen, W::kFirstStepDone, W::kOpeningWaitOver,
                                   W::kTasksHidden, W::kIntervalRequested};
  const std::uint32_t kept[] = {R::kMenuFlag, W::kExitLock, W::kScreen};
  for (const std::uint32_t wait_over : {0u, 1u}) {
    SCOPED_TRACE(wait_over);
    for (const std::uint32_t word : cleared) ram().store32(word, 1);
    // The value 3 differs from both 0 and 1, so clearing or setting one of these words would be
    // noticed.
    for (const std::uint32_t word : kept) ram().store32(word, 3);
    // Must come after the loop over the cleared words, which sets this one to 1 as well.
    ram().store32(W::kOpeningWaitOver, wait_over);
    m_.stand_ins.clear_log();
    m_.run(kCloseMenu);
    // The taken tasks are ended only if the opening wait was over. The routine also clears that
    // word, so it has to test it before clearing it.
    const std::vector<std::uint32_t> expected =
        wait_over != 0 ? std::vector<std::uint32_t>{kEndTakenTasks, kClearSceneWords}
                       : std::vector<std::uint32_t>{kClearSceneWords};
    EXPECT_EQ(stand_in_targets(), expected);
    for (const std::uint32_t word : cleared) EXPECT_EQ(menu_word(word), 0u) << word;
    for (const std::uint32_t word : kept) EXPECT_EQ(menu_word(word), 3u) << word;
  }
}

TEST_F(ProgressRoutinesTest, MenuStartWordsAndExitLock) {
  for (const std::uint32_t word : {W::kMenuOpen, W::kTasksHidden, W::kIntervalRequested,
                                   W::kFirstStepDone, W::kOpeningWaitOver}) {
    ram().store32(word, 0);
  }
  // Called through the router, as translated callers do. Unlike opening the menu, this start also
  // requests the interval, so three words become 1 while the step and wait words stay 0.
  m_.router.route(m_.machine.dispatcher(), ram(), SourceCall{0x19D6C8});
  EXPECT_EQ(menu_word(W::kMenuOpen), 1u);
  EXPECT_EQ(menu_word(W::kTasksHidden), 1u);
  EXPECT_EQ(menu_word(W::kIntervalRequested), 1u);
  EXPECT_EQ(menu_word(W::kFirstStepDone), 0u);
  EXPECT_EQ(menu_word(W::kOpeningWaitOver), 0u);

  // The system-menu driver asks the lock through the router; the game's routines set it.
  const auto locked = [&] {
    return m_.router.route(m_.machine.dispatcher(), ram(), SourceCall{0x19D810});
  };
  m_.run(0x19D7F8);
  EXPECT_EQ(menu_word(W::kExitLock), 1u);
  EXPECT_EQ(locked(), 1u);
  m_.router.route(m_.machine.dispatcher(), ram(), SourceCall{0x19D808});
  EXPECT_EQ(menu_word(W::kExitLock), 0u);
  EXPECT_EQ(locked(), 0u);
}

TEST_F(ProgressRoutinesTest, NameClearStoresOneZeroByte) {
  fixtures::write_guest_text(ram(), kLabelName, "abc");
  m_.run(0x19C6B0, kLabelName);
  EXPECT_EQ(ram().load8(kLabelName), 0);
  // Only the first byte is cleared. That is enough to make the text empty for code that stops at a
  // zero, and the old characters stay behind it.
  EXPECT_EQ(ram().load8(kLabelName + 1), 'b');
}

TEST(ProgressRegistryResume, EveryRoutineResumesAtTheReturnOfEachCall) {
  using fixtures::ResumeCase;
  // Hides the kName of the first half within this test. The cast is needed because scripted
  // answers are signed.
  constexpr auto kName = static_cast<std::int32_t>(kLabelName);
  // Stores both hook words so that the optional hook call becomes one of the points at which a
  // routine is resumed.
  const auto hooked_label = [](GuestRam& ram) {
    write_prefix_table(ram);
    fixtures::write_guest_text(ram, kLabelName, "my03_0010");
    ram.store32(R::kReachedHook, kHook);
    ram.store32(R::kNumberHook, kHook);
  };
  const std::vector<std::uint32_t> parsers = {0x19C4C0, 0x19C538};
  // The callees with their scripted answers. The compare answers 0, which is strncmp's result for
  // a match.
  const std::vector<ResumeCase::Callee> reached = {
      {kHook, {}}, {kCurrentLabelName, {kName}}, {0x1FDF50, {0}}, {kMarkEnding, {0x77}}};
  // The last number of a case is its count of calls: the return check makes three, one for the
  // story and two for the variables. When the menu is opened, the return check is itself a
  // scripted callee, so the story is asked for once and the total is six. A call added to a
  // routine means changing its callee list and this number.
  const ResumeCase cases[] = {
      {"record reached", kRecordReached, {}, reached, parsers, hooked_label, 4},
      {"record reached, copy", kRecordReachedCopy, {}, reached, parsers, hooked_label, 4},
      {"number with hook",
       kNumberWithHook,
       {kLabelName},
       {{kHook, {}}, {0x1FDF50, {0}}},
       parsers,
       hooked_label,
       2},
      {"load section", kLoadSection, {kSection}, {{0x19C638, {}}}, {}, nullptr, 2},
      {"return check",
       kReturnCheck,
       {},
       {{kStoryProgram, {1}}, {kScriptVariable, {5, 5}}},
       {},
       nullptr,
       3},
      {"open menu",
       kOpenMenu,
       {0},
       {{kCardPreparation, {}},
        {kMenuFocusReset, {}},
        {0x19D7F8, {}},
        {kStoryProgram, {1}},
        {kTimeChartSetUp, {}},
        {kReturnCheck, {0}}},
       {},
       nullptr,
       6},
      {"close menu",
       kCloseMenu,
       {},
       {{kEndTakenTasks, {}}, {kClearSceneWords, {}}},
       {},
       [](GuestRam& ram) { ram.store32(W::kOpeningWaitOver, 1); },
       2},
  };
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // faults that were found.
  EXPECT_EQ(fixtures::resume_faults(cases, register_progress_registry), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
