/*
 * Runs the translated progress routines, which parse a name such as "AC05" into a save code and a
 * number and store the result in fixed guest words and name buffers. The fixture plants the code
 * table and the starting state, binds a local string compare, and run() passes a name in a0 and
 * returns v0. The routines share the last-parsed values, the recorded name and a latch that holds
 * the record, so the tests reset these wherever an earlier call could hide a result. Hooks are
 * function addresses kept in guest words; a tracing routine is planted there to show when they are
 * called and with what.
 */
#include "script/progress_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/guest_machine.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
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
constexpr std::uint32_t kHookRoutine = 0x140100;
constexpr std::uint32_t kHookResult = 0x77;

// Guest entry addresses of the five routines that take a name. They share the parsing and differ
// in which buffers they write, how they treat the latch and which hook they call.
constexpr std::uint32_t kRegisterPage = 0x19C868;
constexpr std::uint32_t kRegisterChoice = 0x19C910;
constexpr std::uint32_t kRegisterProgress = 0x19CB50;
constexpr std::uint32_t kRegisterLatched = 0x19CCA8;
constexpr std::uint32_t kRegisterUnlatched = 0x19CD58;

// The game's strncmp.
std::uint64_t compare_prefix(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 0);
  // Compares at most a2 bytes and leaves 0, 1 or all ones (-1) in v0. With a2 = 2, "AC05" against
  // "AC" gives 0, because the digits are never reached.
  for (std::uint32_t i = 0; i < ctx.w(kA2); ++i) {
    const std::uint8_t a = g.load8(ctx.w(kA0) + i);
    const std::uint8_t b = g.load8(ctx.w(kA1) + i);
    if (a != b) {
      ctx.set_w(kV0, a < b ? 0xFFFFFFFF : 1);
      break;
    }
    // The bytes are equal at this point, so a zero here means both strings ended together and v0
    // stays 0.
    if (a == 0) break;
  }
  return g.ret();
}

// A hook routine: traces its four arguments and answers kHookResult.
std::uint64_t tracing_hook(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Walks a0 to a3 by register number, which relies on the four being consecutive.
  for (int reg = kA0; reg <= kA3; ++reg) append_trace(g, ctx.w(reg));
  ctx.set_w(kV0, kHookResult);
  return g.ret();
}

class ProgressRegistryTest : public ::testing::Test {
 protected:
  ProgressRegistryTest() {
    register_progress_registry(machine_.table);
    machine_.table.add(0x1FDF50, compare_prefix);
    machine_.table.add(kHookRoutine, tracing_hook);
    // Plants "AA", "AB", "AC" and so on, four bytes apart so that each fits with its terminator,
    // and points table slot i at string i. The slot index is the parsed code: "AC" gives 2 and
    // "AR" gives 17.
    for (std::uint32_t i = 0; i < R::kSaveCodeCount; ++i) {
      const std::uint32_t text = kCodeStrings + 4 * i;
      write_string(text, std::string("A") + static_cast<char>('A' + i));
      ram().store32(R::kSaveCodeTable + 4 * i, text);
    }
    // The chapter-data loader's initial registry state.
    ram().store8(R::kLastCode, 0);
    // The starting values stand for a parsed "AA01": code 0, number 1, valid.
    ram().store8(R::kLastNumber, 1);
    ram().store32(R::kLastValid, 1);
    ram().store8(R::kRecordedCode, 0);
    ram().store8(R::kRecordedNumber, 1);
  }

  GuestRam& ram() { return machine_.ram; }
  void write_string(std::uint32_t address, const std::string& text) {
    // Runs one step past the text to write the terminating zero.
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      ram().store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
  }
  std::string read_string(std::uint32_t address) {
    std::string text;
    // The length so far doubles as the read offset. The loop ends only at a zero byte, so the
    // buffer must already hold a terminated string.
    for (std::uint8_t c; (c = ram().load8(address + static_cast<std::uint32_t>(text.size()))) != 0;)
      text.push_back(static_cast<char>(c));
    return text;
  }
  // Writes the name to kName and passes that address as a0; the other arguments matter only to the
  // hook test. The result is the routine's v0, 1 for a valid name and 0 for an invalid one.
  std::uint64_t run(std::uint32_t entry, const std::string& name, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    write_string(kName, name);
    return NestedGuestCall(machine_.dispatcher(), ram(), entry, kName, a1, a2, a3, nullptr);
  }

  GuestMachine machine_;
};

// The code and number a name leaves in the last-parsed bytes, for invalid names as well as valid
// ones.
struct NameCase {
  const char* name;
  std::uint8_t code;
  std::uint8_t number;
  bool valid;
};

TEST_F(ProgressRegistryTest, RegisterPageParsesAndRecordsNames) {
  // A valid name is a known two-letter code, optionally a lower-case letter, then two digits that
  // are not 00. Failures still leave values: "ZZ01" gives code 255 with number 1, "AB1x" gives
  // code 1 with number 255, and "AB00" parses to number 0 but is rejected.
  const NameCase cases[] = {
      {"AC05", 2, 5, true},    {"AR99", 17, 99, true}, {"ABc12", 1, 12, true},
      {"ZZ01", 255, 1, false}, {"AB00", 1, 0, false},  {"AB1x", 1, 255, false},
      {"ABc1", 1, 255, false}, {"AB", 1, 255, false},  {"AC5", 2, 255, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the names and the recorded pair back to "AA01", so an invalid case must show them
    // untouched. The last-parsed values are left alone, since every case overwrites them.
    write_string(R::kCurrentName, "AA01");
    write_string(R::kRecordedName, "AA01");
    ram().store8(R::kRecordedCode, 0);
    ram().store8(R::kRecordedNumber, 1);
    EXPECT_EQ(run(kRegisterPage, c.name), c.valid ? 1u : 0u);
    EXPECT_EQ(ram().load8(R::kLastCode), c.code);
    EXPECT_EQ(ram().load8(R::kLastNumber), c.number);
    EXPECT_EQ(ram().load32(R::kLastValid), c.valid ? 1u : 0u);
    EXPECT_EQ(read_string(R::kCurrentName), c.valid ? c.name : "AA01");
    EXPECT_EQ(read_string(R::kRecordedName), c.valid ? c.name : "AA01");
    EXPECT_EQ(ram().load8(R::kRecordedCode), c.valid ? c.code : 0);
    EXPECT_EQ(ram().load8(R::kRecordedNumber), c.valid ? c.number : 1);
  }
}

// The recorded name is written by all five routines. Page and choice also write the current name,
// and the latching routine also writes the latched name and sets the latch.
TEST_F(ProgressRegistryTest, EachRoutineWritesItsOwnBuffers) {
  struct Case {
    std::uint32_t entry;
    bool current;
    bool latched;
  };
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
    // Each case starts unlatched, because a held latch would keep the recorded name from changing.
    ram().store32(R::kLatch, 0);
    EXPECT_EQ(run(c.entry, "AD07"), 1u);
    EXPECT_EQ(read_string(R::kRecordedName), "AD07");
    EXPECT_EQ(read_string(R::kCurrentName), c.current ? "AD07" : "none");
    EXPECT_EQ(read_string(R::kLatchedName), c.latched ? "AD07" : "none");
    EXPECT_EQ(ram().load32(R::kLatch), c.latched ? 1u : 0u);
  }
}

// While latched, a page name still updates the current name and the last-parsed code, but the
// recorded name, code and number stay those of "AB03".
TEST_F(ProgressRegistryTest, LatchHoldsTheRecordUntilUnlatched) {
  EXPECT_EQ(run(kRegisterLatched, "AB03"), 1u);
  EXPECT_EQ(run(kRegisterPage, "AE08"), 1u);
  EXPECT_EQ(read_string(R::kCurrentName), "AE08");
  EXPECT_EQ(read_string(R::kRecordedName), "AB03");
  EXPECT_EQ(ram().load8(R::kRecordedCode), 1);
  EXPECT_EQ(ram().load8(R::kRecordedNumber), 3);
  // 4 is the code of "AE": parsing goes on as usual under the latch, and only the record is held.
  EXPECT_EQ(ram().load8(R::kLastCode), 4);
  EXPECT_EQ(run(kRegisterProgress, "AF09"), 1u);
  EXPECT_EQ(read_string(R::kRecordedName), "AB03");

  // An invalid name still clears the latch.
  EXPECT_EQ(run(kRegisterUnlatched, "ZZ01"), 0u);
  EXPECT_EQ(ram().load32(R::kLatch), 0u);
  EXPECT_EQ(read_string(R::kRecordedName), "AB03");
  // With the latch already cleared by the failed call, this valid name is recorded.
  EXPECT_EQ(run(kRegisterUnlatched, "AG10"), 1u);
  EXPECT_EQ(read_string(R::kRecordedName), "AG10");
  EXPECT_EQ(ram().load8(R::kRecordedNumber), 10);
}

// The name is invalid on purpose: the hook must run all the same, and the result must be the
// parser's 0, not the hook's 0x77.
TEST_F(ProgressRegistryTest, RegisteringRoutinesCallTheirHookWithTheirArguments) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{kRegisterPage, R::kPageHook},
                                                           {kRegisterChoice, R::kChoiceHook},
                                                           {kRegisterProgress, R::kProgressHook},
                                                           {kRegisterLatched, R::kLatchHook},
                                                           {kRegisterUnlatched, R::kUnlatchHook}};
  for (const auto& [entry, hook] : cases) {
    SCOPED_TRACE(entry);
    // Zeroing the first trace word empties the trace, so each case reads only its own four values.
    ram().store32(fixtures::kTraceBase, 0);
    // Clears every slot before planting one, so a routine that called another routine's hook would
    // leave the trace empty.
    for (std::uint32_t slot = 0; slot < R::kHookCount; ++slot) {
      ram().store32(R::kHookTable + 4 * slot, 0);
    }
    ram().store32(hook, kHookRoutine);
    EXPECT_EQ(run(entry, "ZZ01", 11, 22, 33), 0u);
    EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{kName, 11, 22, 33}));
  }
}

// These routines do nothing but call their hook. With an empty slot v0 comes back as it went in;
// with a hook planted, the four arguments reach it and its answer is returned.
TEST_F(ProgressRegistryTest, HookOnlyRoutinesReturnTheHookResultOrLeaveV0) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0x19CAA8, R::kChoiceStartHook},
                                                           {0x19CAD8, R::kChoiceStepHook},
                                                           {0x19CDE8, R::kReadbackStepHook},
                                                           {0x19CE18, R::kReadbackEndHook}};
  for (const auto& [entry, hook] : cases) {
    SCOPED_TRACE(entry);
    ram().store32(fixtures::kTraceBase, 0);
    ram().store32(hook, 0);
    // Run by hand because v0 has to be set beforehand, and the nested call takes only a0 to a3. a0
    // is given a different value, so 0x1234 in v0 cannot have been copied from it.
    HandRun idle(machine_);
    idle.context.set_w(kV0, 0x1234);
    idle.context.set_w(kA0, 5);
    idle.run_translation(entry, entry);
    EXPECT_EQ(idle.context.w(kV0), 0x1234u);
    // The program counter resting on the sentinel shows that the routine returned to its caller
    // even though it had no hook to call.
    EXPECT_EQ(idle.context.pc, kReturnSentinel);

    ram().store32(hook, kHookRoutine);
    EXPECT_EQ(NestedGuestCall(machine_.dispatcher(), ram(), entry, 1, 2, 3, 4, nullptr),
              kHookResult);
    EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  }
}

TEST_F(ProgressRegistryTest, LongNamesAreCutAndTerminatedInsideTheirBuffer) {
  // A non-zero fill makes a missing terminator visible: read_string would run on into the 0xEE
  // bytes.
  for (std::uint32_t i = 0; i < 3 * R::kNameBufferSize; ++i)
    ram().store8(R::kCurrentName + i, 0xEE);
  EXPECT_EQ(run(kRegisterPage, "AB01-a-very-long-name"), 1u);
  // Twelve characters are kept and the terminator follows at offset 12. The byte at kNameCopyLimit
  // still has the fill, so the write stopped before it.
  EXPECT_EQ(read_string(R::kCurrentName), "AB01-a-very-");
  EXPECT_EQ(ram().load8(R::kCurrentName + R::kNameCopyLimit), 0xEE);
  EXPECT_EQ(read_string(R::kRecordedName), "AB01-a-very-");
}

TEST_F(ProgressRegistryTest, MenuFlagGetter) {
  // A value other than 0 or 1 shows that the getter returns the whole word and does not reduce it
  // to a truth value.
  ram().store32(R::kMenuFlag, 0x55);
  EXPECT_EQ(NestedGuestCall(machine_.dispatcher(), ram(), 0x19D7F0, 0, 0, 0, 0, nullptr), 0x55u);
}

}  // namespace
}  // namespace hq7
