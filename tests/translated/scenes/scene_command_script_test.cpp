// The scene command script over the game's token reader and byte compare, with the keywords of
// the synthetic executable and recording stand-ins for every command routine: each command's
// routine and argument, number arguments handed on in f12, the selector's flush, skipped and
// missing tokens, the empty text, the resume at every call's return, and the movie player's flag
// setters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/panel_game_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_executable.h"
#include "guest/guest_transaction.h"
#include "translated/menu/menu_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::PanelGameData;
using fixtures::RecordingStandIns;

// The script takes the address of its text in a0 and the selector in a1. The tests enter it as a
// call made at kCallSite, so a run has come back properly when pc is kCallSite + 8, past the call
// and its delay slot.
constexpr std::uint32_t kScript = 0x141F10;
constexpr std::uint32_t kSetMovieFlag = 0x194660;
constexpr std::uint32_t kClearMovieFlag = 0x194680;
constexpr std::uint32_t kText = 0x300000;
constexpr std::uint32_t kCallSite = 0x13BBE0;
// The token reader's next buffer.
constexpr std::uint32_t kTokenRingIndex = 0x235FFC;

// The routines the commands reach, all stand-ins here.
constexpr std::uint32_t kCommandRoutines[] = {
    0x13D5A0, 0x13D5B0, 0x13D5C0, 0x13D5D0, 0x13D608, 0x13D640, 0x13D680, 0x13D690, 0x13D6A0,
    0x13EEE8, 0x135A08, 0x135A58, 0x135A80, 0x135C18, 0x136908, 0x1FB940, 0x1F99D0, 0x146C18,
    0x135C78, 0x135C30, 0x147928, 0x14D5C8, 0x14D630, 0x1FB958, 0x1FDC64};

// Tests name a keyword by its address in the executable's data, so its spelling is written in none
// of them.
std::string kw(std::uint32_t address) { return PanelGameData::keyword(address); }
// The first top-level keyword, then a second-level one.
std::string cmd(std::uint32_t address) { return kw(0x2362E0) + " " + kw(address); }

using Call = std::pair<std::uint32_t, std::uint32_t>;  // target, a0

class SceneCommandScriptTest : public ::testing::Test {
 protected:
  SceneCommandScriptTest() : stand_ins_(machine_.ram) {
    register_scene_command_script(machine_.table);
    register_media_names(machine_.table);
    fixtures::add_module_except(machine_.table, register_guest_c_library, {0x1FDC64});
    for (const std::uint32_t routine : kCommandRoutines) {
      // The answer carries the low hex digit of the routine's address, so a value handed on to the
      // next routine can be recognised: 0x136908 answers 0x48, which is the a0 expected at
      // 0x13D6A0.
      stand_ins_.add(machine_.table, routine, 0x40 + static_cast<std::int32_t>(routine & 0xF));
    }
    // The number's float: 2.5.
    stand_ins_.script(0x1F99D0, {0});
    fixtures::SyntheticExecutable::data().place(ram());
  }
  GuestRam& ram() { return machine_.ram; }

  // Runs the text with the selector; the calls of the command routines with their a0.
  std::vector<Call> run(const std::string& text, std::uint32_t selector = 0,
                        std::uint64_t* v0 = nullptr) {
    // Keeps the calls of one text apart from those of the texts run before it in the same test.
    stand_ins_.clear_log();
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    ram().write(kText, bytes);
    // Starts the ring at its first buffer. Without this the addresses from token(n) would depend
    // on how many tokens earlier runs had read.
    ram().store32(kTokenRingIndex, 0);
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, kText);
    hand.context.set_w(kA1, selector);
    hand.context.fpr[kF0] = 0x40200000;
    hand.call(kScript, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    // The script must give back all the stack it took, whichever way the text ended.
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    f12_ = hand.context.fpr[kF12];
    if (v0 != nullptr) *v0 = hand.context.r(kV0);
    std::vector<Call> calls;
    for (const fixtures::StandInCall& call : stand_ins_.calls()) {
      calls.emplace_back(call.target, call.a0);
    }
    return calls;
  }

  // Stays the first member: the two below are built from its RAM, and members are constructed in
  // the order of declaration.
  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
  GuestTransaction transaction_{machine_.ram};
  std::uint32_t f12_ = 0;
};

// The token buffer that holds the n-th token read (the reader's ring of 128-byte buffers).
std::uint32_t token(std::uint32_t n) { return 0x23A820 + 128 * n; }

// Two keywords fill token(0) and token(1), so a command's own argument is token(2), at 0x23A920.
// For a number the script passes that buffer to 0x1FB940, passes the answer 0x40 to 0x1F99D0, then
// calls the command's routine.
TEST_F(SceneCommandScriptTest, EachCommandCallsItsRoutineWithItsArgument) {
  struct Case {
    std::string text;
    std::vector<Call> calls;
  };
  // Marks an a0 that isn't compared, as for routines that take no argument or take it in f12. A
  // row therefore can't demand 0xFFFFFFFF itself.
  const std::uint32_t anything = 0xFFFFFFFF;
  const Case cases[] = {
      {cmd(0x22BA30) + " skipped", {}},
      {cmd(0x2362E8) + " " + kw(0x2362F0), {{0x13D5A0, 1}}},
      {cmd(0x2362E8) + " other", {{0x13D5A0, 2}}},
      {cmd(0x22BA40) + " " + kw(0x2362F8), {{0x13D5B0, 0}}},
      {cmd(0x22BA40) + " " + kw(0x236300), {{0x13D5B0, 1}}},
      {cmd(0x22BA40) + " " + kw(0x236308), {{0x13D5B0, 2}}},
      {cmd(0x22BA40) + " " + kw(0x236310), {{0x13D5B0, 3}}},
      {cmd(0x22BA40) + " other", {}},
      {cmd(0x236318), {{0x136908, anything}, {0x13D6A0, 0x48}}},
      {cmd(0x22BAE8) + " 12", {{0x1FB940, token(2)}, {0x1F99D0, 0x40}, {0x13D680, anything}}},
      {cmd(0x22BAF8), {{0x13D690, 1}}},
      {cmd(0x22BB08), {{0x13D690, 0}}},
      {cmd(0x22BB18), {{0x135A58, anything}}},
      {cmd(0x22BB28), {{0x135A80, anything}}},
      {cmd(0x236320) + " 3", {{0x1FB940, token(2)}, {0x1F99D0, 0x40}, {0x135A08, anything}}},
      {cmd(0x22BB38), {{0x14D5C8, anything}}},
      {cmd(0x22BB48), {{0x14D630, anything}}},
      {cmd(0x22BB58) + " " + kw(0x22BB68), {{0x135C78, 1}}},
      {cmd(0x22BB58) + " " + kw(0x236330), {{0x135C78, 3}}},
      {cmd(0x22BB58) + " " + kw(0x236338), {{0x135C78, 4}}},
      {cmd(0x22BB58) + " " + kw(0x236340), {{0x135C78, 5}}},
      {cmd(0x22BB58) + " " + kw(0x22BB78), {{0x135C78, 6}}},
      {cmd(0x22BB58) + " " + kw(0x22BB88), {{0x135C78, 7}}},
      {cmd(0x22BB58) + " other", {}},
      {cmd(0x236328), {{0x147928, anything}}},
      {cmd(0x22BB98), {{0x135C18, anything}}},
      {cmd(0x22BBA8), {{0x135C30, anything}}},
      {cmd(0x22BAA8) + " 7", {{0x1FB958, token(2)}, {0x1FDC64, token(2)}}},
      {cmd(0x22BAB8) + " 7", {{0x1FB958, token(2)}, {0x1FDC64, token(2)}}},
      {cmd(0x22BAD0) + " 7 8", {{0x1FB958, token(2)}, {0x1FB940, token(3)}}},
      {cmd(0x22BA50) + " 1", {{0x1FB940, token(2)}, {0x1F99D0, 0x40}, {0x13D5C0, anything}}},
      {cmd(0x22BA68) + " 1", {{0x1FB940, token(2)}, {0x1F99D0, 0x40}, {0x13D5D0, anything}}},
      {cmd(0x22BA78) + " 1", {{0x1FB940, token(2)}, {0x1F99D0, 0x40}, {0x13D608, anything}}},
      {cmd(0x22BA90) + " 1", {{0x1FB940, token(2)}, {0x1F99D0, 0x40}, {0x13D640, anything}}},
      // The top-level commands that only compare.
      {kw(0x22BA20) + " " + kw(0x22BBB8) + " " + cmd(0x22BB38), {{0x14D5C8, anything}}},
      {kw(0x22BA20) + " other " + cmd(0x22BB38), {{0x14D5C8, anything}}},
      {kw(0x236348) + " " + kw(0x236358) + " " + cmd(0x22BB48), {{0x14D630, anything}}},
      // Unknown tokens at both levels are skipped.
      {"stray " + cmd(0x22BB38) + " " + kw(0x2362E0) + " stray " + cmd(0x22BB48),
       {{0x14D5C8, anything}, {0x14D630, anything}}},
  };
  for (const Case& c : cases) {
    std::vector<Call> calls = run(c.text);
    // An assertion, not an expectation, since the loop below indexes both lists by the expected
    // count. A mismatch ends the whole test and leaves the later rows unchecked.
    ASSERT_EQ(calls.size(), c.calls.size()) << c.text;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].first, c.calls[i].first) << c.text;
      if (c.calls[i].second != anything) {
        EXPECT_EQ(calls[i].second, c.calls[i].second) << c.text;
      }
    }
  }
}

// f12 is read after the script has returned, so this also relies on nothing later in the run
// changing it.
TEST_F(SceneCommandScriptTest, ANumberReachesItsRoutineInF12) {
  run(cmd(0x22BAE8) + " 12");
  EXPECT_EQ(f12_, 0x40200000u);  // the conversion's f0
}

// The same text runs with selector 0 and then 1. The command's own routine comes first both times;
// only selector 1 adds the two further calls, in this order.
TEST_F(SceneCommandScriptTest, TheSelectorAddsTheAnimationFlush) {
  const std::vector<Call> alone = run(cmd(0x22BB28), 0);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].first, 0x135A80u);
  const std::vector<Call> calls = run(cmd(0x22BB28), 1);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, 0x135A80u);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(calls[1], (Call{0x146C18, 0x2062E0}));
  EXPECT_EQ(calls[2].first, 0x13EEE8u);
}

TEST_F(SceneCommandScriptTest, TheTextEndsTheRunWhereverItRunsOut) {
  // The texts stop before any token, after a top-level keyword, before a number, before a choice,
  // and between two arguments.
  for (const std::string& text : {std::string(), kw(0x2362E0), kw(0x22BA20), kw(0x236348),
                                  cmd(0x22BAE8), cmd(0x22BB58), cmd(0x22BAD0) + " 7"}) {
    // Starts at nonzero so that the zero expected below has to come from the run.
    std::uint64_t v0 = 1;
    const std::vector<Call> calls = run(text, 0, &v0);
    EXPECT_EQ(v0, 0u) << text;
    for (const Call& call : calls) {
      // Only the text with one of two arguments gets this far: its first argument is handed to
      // 0x1FB958 before the second is found missing. A missing number must not reach the
      // conversion.
      EXPECT_TRUE(call.first == 0x1FB958) << text << " called " << std::hex << call.first;
    }
  }
  // The keyword and the command routine once, then the end.
  EXPECT_EQ(run(cmd(0x22BB38)).size(), 1u);
}

TEST(SceneCommandScriptResume, EveryCallReturnResumesAlike) {
  // Each case: the compares' answers (0 a match), the tokens read (0 the end), the routines the
  // commands reach; every stand-in call parks once.
  struct Path {
    const char* what;
    std::vector<std::int32_t> compares;
    std::uint32_t tokens;
    std::vector<std::uint32_t> routines;
  };
  // In the first path the first token matches at once, the second matches the second keyword
  // tried, and the third fails its compare and takes the fallback to 0x13D5A0. The fourth token is
  // the end.
  const Path paths[] = {
      {"a match's fallback", {0, 1, 0, 1}, 4, {0x13D5A0}},
      {"a number", {0, 1, 1, 1, 0}, 4, {0x1FB940, 0x1F99D0, 0x13D5C0}},
      {"a top-level compare", {1, 0, 1, 1}, 3, {}},
      {"a match's fourth keyword", {0, 1, 1, 0, 1, 1, 1, 0}, 4, {0x13D5B0}},
  };
  std::vector<fixtures::ResumeCase> cases;
  for (const Path& path : paths) {
    std::vector<std::int32_t> tokens;
    // The count includes the end: 4 gives three buffer addresses and then the 0 pushed below.
    for (std::uint32_t i = 0; i + 1 < path.tokens; ++i) {
      tokens.push_back(static_cast<std::int32_t>(0x23A820 + 128 * i));
    }
    tokens.push_back(0);
    fixtures::ResumeCase c{
        path.what,  kScript,
        {kText, 0}, {{0x136808, {0}}, {0x136810, tokens}, {0x1FC490, path.compares}},
        {},         {},
        0};
    for (const std::uint32_t routine : path.routines) c.callees.push_back({routine, {0}});
    // One call to 0x136808, then one for each token, compare and routine. The first path makes 1 +
    // 4 + 4 + 1 = 10.
    c.calls =
        1 + path.tokens + static_cast<std::uint32_t>(path.compares.size() + path.routines.size());
    cases.push_back(c);
  }
  EXPECT_EQ(fixtures::resume_faults(cases, register_scene_command_script),
            std::vector<std::string>{});

  // An address inside the routine that isn't the return of a call must be refused with an error,
  // not taken as a place to go on from.
  fixtures::GuestMachine machine;
  register_scene_command_script(machine.table);
  fixtures::HandRun hand(machine);
  EXPECT_EQ(message_of([&] { hand.run_translation(kScript, 0x141F40); }),
            "Translated routine 141F10 cannot resume at 0x141f40");
}

TEST(MovieFlagRoutines, SetAndClearTheFlagOfAPlayerOnly) {
  fixtures::GuestMachine machine;
  register_scene_command_script(machine.table);
  GuestTransaction transaction(machine.ram);
  const auto run = [&](std::uint32_t entry) {
    fixtures::HandRun hand(machine);
    hand.call(entry, kCallSite);
    return hand.context.r(kV0);
  };
  // With no player pointer stored, both routines answer 1 and must leave all of RAM as it was, so
  // the whole image is compared.
  const std::vector<std::uint8_t> before(machine.ram.bytes().begin(), machine.ram.bytes().end());
  EXPECT_EQ(run(kSetMovieFlag), 1u);
  EXPECT_EQ(run(kClearMovieFlag), 1u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), machine.ram.bytes().begin()));
  // The word at 0x237E78 points to the player, and the flag is the word 1180 bytes into it, here
  // 0x31049C. The routines now answer 0.
  machine.ram.store32(0x237E78, 0x310000);
  EXPECT_EQ(run(kSetMovieFlag), 0u);
  EXPECT_EQ(machine.ram.load32(0x310000 + 1180), 1u);
  // Clearing comes after setting, so the 0 read back is a change from 1 and not what was there
  // before.
  EXPECT_EQ(run(kClearMovieFlag), 0u);
  EXPECT_EQ(machine.ram.load32(0x310000 + 1180), 0u);
}

}  // namespace
}  // namespace hq7
