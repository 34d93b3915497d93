// The screen-task module's scene effect slot queries and the brightness input, translated, over
// the pad library, the game's flag routines and the manager's native level push and pop; with
// their resumes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_manager.h"
#include "guest/manager_record.h"
#include "guest/pad_record.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using M = ManagerRecord;
using L = ScreenLevelRecord;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
constexpr std::uint32_t kSlots = kManager + M::kSceneEffectSlots;
constexpr std::uint32_t kRecord = kManager + M::kScreenLevelRecord;

// Guest entry points. The queries take the address of the slots in a0, the brightness input that
// of the screen level record.
constexpr std::uint32_t kSlotsEnabled = 0x113D08;
constexpr std::uint32_t kSlotsInUse = 0x114598;
constexpr std::uint32_t kBrightness = 0x114BB0;
constexpr std::uint32_t kHandlerAsk = 0x112D80;

// Words of guest memory outside the manager. The tests read them directly, and kLevelWord has to
// follow the record's current level whenever that changes.
constexpr std::uint32_t kAdjustFlag = 0x2362C0;
constexpr std::uint32_t kSecondFlag = 0x2362D0;
constexpr std::uint32_t kLevelWord = 0x206260;
// Byte offsets from kRecord. The first counts calls down to the next move while a direction is
// held; the second holds 1 for up, 2 for down and 0 for neither.
constexpr std::uint32_t kRepeat = 4;
constexpr std::uint32_t kDirection = 8;

constexpr std::uint16_t kUp = 0x80;
constexpr std::uint16_t kDown = 0x20;
constexpr std::uint16_t kAdjust = 0x200;
constexpr std::uint16_t kSecond = 0x800;

TEST(SceneEffectSlotQueries, TheCountNeedsBothEnableWordsAndCountsTheSlotsInUse) {
  EngineRoutineMachine m;
  register_screen_task(m.table());
  GuestRam& ram = m.ram();
  // Slots are 100 bytes apart, and slot 9 is the last to fit before the enable words at 1000 and
  // 1004. The gaps between the marked slots make sure that the count goes past unused ones instead
  // of stopping at the first.
  for (const std::uint32_t slot : {0u, 3u, 9u}) ram.store32(kSlots + 100 * slot, 1);
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    std::uint64_t enabled;
    std::uint64_t in_use;
  };
  // The three slots stay marked throughout, so a count of 0 can come only from the enable words.
  const Case cases[] = {{1, 1, 1, 3}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    ram.store32(kSlots + 1000, c.first);
    ram.store32(kSlots + 1004, c.second);
    EXPECT_EQ(m.run(kSlotsEnabled, kSlots), c.enabled) << c.first << c.second;
    EXPECT_EQ(m.run(kSlotsInUse, kSlots), c.in_use) << c.first << c.second;
  }
}

// Keeps one machine for a whole test, so the flags, the countdown and the level carry over from
// call to call, as the sequences below need.
class BrightnessInputTest : public ::testing::Test {
 protected:
  BrightnessInputTest() {
    TranslatedFunctionTable& t = m_.table();
    register_screen_task(t);
    register_pad_library(t);
    register_game_state_routines(t);
    register_scene_routines(t);
    // The handler answers 1, which lets the input through, unless a test scripts other answers.
    m_.stand_ins.add(t, kHandlerAsk, 1);
    ram().store32(kRecord + L::kCurrent, 50);
  }

  // Gathers what a call may change, so that a row states the full outcome and an unexpected write
  // to one of these words fails too.
  struct State {
    std::uint32_t adjust;
    std::uint32_t second;
    std::uint32_t repeat;
    std::uint32_t direction;
    std::uint32_t level;
    std::uint32_t saved;
    std::uint32_t raised;
    std::uint32_t level_word;
    bool operator==(const State&) const = default;
  };

  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  State state() {
    return {word(kAdjustFlag),           word(kSecondFlag),
            word(kRecord + kRepeat),     word(kRecord + kDirection),
            word(kRecord + L::kCurrent), word(kRecord + L::kSaved),
            word(kRecord + L::kRaised),  word(kLevelWord)};
  }
  // One call with port 0 holding `held` of which `pressed` are new.
  void call(std::uint16_t held, std::uint16_t pressed) {
    const std::uint32_t pad = PadRecord::record(0);
    ram().store32(pad + PadRecord::kConnected, 1);
    ram().store16(pad + PadRecord::kHeldButtons, held);
    ram().store32(pad + PadRecord::kPendingSample, 1);
    ram().store16(pad + PadRecord::kSample, pressed);
    // With no previous sample each bit of `pressed` counts as newly down, even if the call before
    // had the same button. To continue a hold, pass the button in `held` and 0 in `pressed`.
    ram().store16(pad + PadRecord::kPreviousSample, 0);
    m_.run(kBrightness, kRecord);
  }

  EngineRoutineMachine m_;
};

TEST_F(BrightnessInputTest, OneCallTableOverTheFlagsTheLevelAndThePushAndPop) {
  struct Row {
    const char* what;
    std::uint16_t held;
    std::uint16_t pressed;
    State after;
  };
  // The input handler allows every call but the first.
  m_.stand_ins.script(kHandlerAsk, {0, 1});
  // The rows are one sequence: each starts from the state the row before left, so moving one
  // changes what later rows should expect. The push saves the level, 50, then sets 100 and the
  // raised word; the pop brings 50 back and clears that word, but leaves the saved copy. A move is
  // a step of 10, as in 50 to 40 for down.
  const Row rows[] = {
      {"the handler refuses: nothing happens", kUp, kUp, {0, 0, 0, 0, 50, 0, 0, 0}},
      {"no flag: 100 pushed over the chosen level", 0, 0, {0, 0, 0, 0, 100, 50, 1, 100}},
      {"a first press arms without moving; the pop", kUp, kUp, {1, 0, 30, 1, 50, 50, 0, 50}},
      {"still held: the countdown", kUp, 0, {1, 0, 29, 1, 50, 50, 0, 50}},
      {"released", 0, 0, {1, 0, 30, 0, 50, 50, 0, 50}},
      {"down moves at once", kDown, kDown, {1, 0, 30, 2, 40, 50, 0, 40}},
      {"up over down counts as up", kUp | kDown, kUp, {1, 0, 30, 1, 50, 50, 0, 50}},
      // Without the adjust flag the held direction stays as it was.
      {"0x800 while 0x200 held: the second flag",
       kAdjust | kSecond,
       kSecond,
       {0, 1, 30, 1, 50, 50, 0, 50}},
      {"0x800 released clears it; 100 pushed", kAdjust, 0, {0, 0, 30, 1, 100, 50, 1, 100}},
      {"0x200 newly pressed with 0x800 held quits nothing unarmed",
       kSecond,
       kAdjust,
       {0, 0, 30, 1, 100, 50, 1, 100}},
      {"a press arms again and pops", kDown, kDown, {1, 0, 30, 2, 50, 50, 0, 50}},
      {"0x200 newly pressed with 0x800 held quits; 100 pushed",
       kSecond,
       kAdjust,
       {0, 0, 30, 2, 100, 50, 1, 100}},
  };
  for (const Row& row : rows) {
    call(row.held, row.pressed);
    EXPECT_EQ(state(), row.after) << row.what;
  }
}

TEST_F(BrightnessInputTest, HoldingUpMovesAtCallsOneThirtyOneFortyOneAndClampsAtAHundred) {
  // With the flag already set the first press moves the level; otherwise it would only arm the
  // adjustment.
  ram().store32(kAdjustFlag, 1);
  ram().store32(kRecord + L::kCurrent, 50);
  std::vector<std::uint32_t> moves;
  std::uint32_t level = 50;
  // Call 1 moves and sets the countdown to 30, which calls 2 to 31 use up; after that a move comes
  // every 10 calls. From 50 the fifth move, at call 61, reaches 100. Running on to 75 takes in
  // call 71, where a further move would be due.
  for (std::uint32_t i = 1; i <= 75; ++i) {
    call(kUp, i == 1 ? kUp : 0);
    // Records changes of the level, so a repeat that is clamped at 100 adds no entry.
    if (word(kRecord + L::kCurrent) != level) moves.push_back(i);
    level = word(kRecord + L::kCurrent);
    EXPECT_EQ(word(kLevelWord), level) << i;
  }
  EXPECT_EQ(moves, (std::vector<std::uint32_t>{1, 31, 41, 51, 61}));
  EXPECT_EQ(level, 100u);
  // Down from 10 reaches 0 and stays there.
  ram().store32(kRecord + L::kCurrent, 10);
  // An idle call before each press makes it a fresh one that acts without waiting for the
  // countdown. The first takes 10 to 0; the other two would wrap the unsigned level if it were not
  // clamped.
  for (int i = 0; i < 3; ++i) {
    call(0, 0);
    call(kDown, kDown);
  }
  EXPECT_EQ(word(kRecord + L::kCurrent), 0u);
  EXPECT_EQ(word(kLevelWord), 0u);
}

// --- resumes -------------------------------------------------------------------------------------

// The pad read of the resume runs: 0x200 and up held, 0x800 and up newly pressed.
std::uint64_t pad_for_resumes(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), kAdjust | kUp);
  g.store16(ctx.w(kA1), kSecond | kUp);
  ctx.set_w(kV0, 1);
  return g.ret();
}

TEST(BrightnessInputResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  constexpr std::int32_t kM = 0x300100;
  constexpr std::uint32_t kPad = 0x15FEC8;
  // Each entry is a callee's address with the answers it gives. The flag reads at 0x141550 and
  // 0x141DC0 answer 1 here, which leads to the pop at 0x114E50.
  const std::vector<fixtures::ResumeCase::Callee> flags_set = {
      {0x10FB38, {kM}}, {kHandlerAsk, {1}}, {0x141DB8, {}}, {0x141550, {1}}, {0x141548, {}},
      {0x141DA8, {}},   {0x141538, {}},     {0x1358F8, {}}, {0x141DC0, {1}}, {0x114E50, {}}};
  // The same two reads answer 0, so the run takes the push at 0x114E90 instead.
  const std::vector<fixtures::ResumeCase::Callee> flags_clear = {
      {0x10FB38, {kM}}, {kHandlerAsk, {1}}, {0x141DB8, {}}, {0x141550, {0}}, {0x141548, {}},
      {0x141DA8, {}},   {0x141538, {}},     {0x1358F8, {}}, {0x141DC0, {0}}, {0x114E90, {}}};
  const std::vector<fixtures::ResumeCase> cases = {
      {"slot count", kSlotsInUse, {kSlots}, {{kSlotsEnabled, {1}}}, {}, nullptr, 1},
      // The manager, the handler, the second flag off (0x800 not held), the quit's adjust read,
      // the switch to the second flag (off, on), the direction's and the move's adjust reads,
      // adjust on, second off, the level applied, the push's adjust read, then both pops with
      // their reads.
      {"a move, then both pops",
       kBrightness,
       {kRecord},
       flags_set,
       {kPad},
       [](GuestRam& ram) { ram.store32(kRecord + L::kRaised, 1); },
       16},
      {"no flag: the push", kBrightness, {kRecord}, flags_clear, {kPad}, nullptr, 16},
  };
  // The pad read has to write two masks through its argument pointers, so it is a small routine in
  // the table and not a scripted answer.
  const auto module = [](TranslatedFunctionTable& table) {
    register_screen_task(table);
    table.add(kPad, pad_for_resumes);
  };
  // Comparing with an empty list, instead of asking whether it is empty, prints the faults when
  // the check fails.
  EXPECT_EQ(fixtures::resume_faults(cases, module), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
