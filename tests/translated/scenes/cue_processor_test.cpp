// The cue routine over cue streams with recording callees: the command table, the hand-over of
// each kind of action with its tags (zeroed or inherited), the waits that hold by rewinding, the
// end of a cue and its clean-up, stray tags and odd alignment, skip mode, the refused SAB path
// and model index, and the resume at the return of each of its calls.

#include "translated/scenes/cue_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/cue_machine.h"
#include "fixtures/cue_stream_builder.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/scene_state.h"
#include "script/cue_queue.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::CueMachine;
using fixtures::CueStreamBuilder;
using fixtures::message_of;
using fixtures::ScheduledAction;

constexpr std::uint32_t kCue = 0x250001;  // odd: codes are read a byte at a time
// Expected in the sixth field of an action filed with a wait value; actions without one have 0
// there.
constexpr std::uint32_t kLowerWaited = 0x139678;

std::uint32_t scene(std::uint32_t offset) { return SceneState::at(offset); }

// A full copy of guest memory, compared after a refused run to show that nothing was left changed.
std::vector<std::uint8_t> image(GuestRam& ram) {
  return std::vector<std::uint8_t>(ram.bytes().begin(), ram.bytes().end());
}

// The counts by kind add up to 4 + 1 + 17 + 6 + 9 = 37, codes 0 to 36, so a command moved from one
// kind to another fails two of them. The totals of waited commands and tags catch a changed row
// that the spot checks below do not look at.
TEST(CueCommandTable, HoldsEveryCodeWithItsTagsAndAction) {
  const auto commands = cue_commands();
  std::size_t by_kind[5] = {};
  std::size_t waited = 0;
  std::size_t tags = 0;
  for (std::uint32_t code = 0; code < kCueCommandCodes; ++code) {
    EXPECT_EQ(commands[code].code, code);
    // The kind's value is the index, so by_kind needs a slot for each kind. Grow the array
    // together with the enumeration.
    ++by_kind[static_cast<int>(commands[code].kind)];
    waited += commands[code].waited ? 1 : 0;
    tags += commands[code].tag_count;
  }
  EXPECT_EQ(by_kind[static_cast<int>(CueCommandKind::kSteppedOver)], 4u);
  EXPECT_EQ(by_kind[static_cast<int>(CueCommandKind::kEnd)], 1u);
  EXPECT_EQ(by_kind[static_cast<int>(CueCommandKind::kHandOver)], 17u);
  EXPECT_EQ(by_kind[static_cast<int>(CueCommandKind::kWait)], 6u);
  EXPECT_EQ(by_kind[static_cast<int>(CueCommandKind::kOwn)], 9u);
  EXPECT_EQ(waited, 9u);
  EXPECT_EQ(tags, 82u);
  // The resume test at the end compares this list with a sorted one, so its order matters as well
  // as its size.
  EXPECT_EQ(cue_processor_resume_points().size(), 50u);
  EXPECT_TRUE(
      std::is_sorted(cue_processor_resume_points().begin(), cue_processor_resume_points().end()));
  // Command 12: every value but the wait value zeroed, six arguments of class 1.
  const CueCommand& start = commands[12];
  EXPECT_EQ(start.routine, 0x140478u);
  EXPECT_EQ(start.descriptor, 0x2360D8u);
  EXPECT_EQ(start.action_class, 1u);
  EXPECT_EQ(start.argument_count, 6u);
  // zeroed is a mask with one bit for each value. A clear bit means that the command inherits the
  // value from an earlier command, a set bit that it starts from 0 unless a tag gives it.
  EXPECT_EQ(start.zeroed & cue_value_bit(CueValue::kWait), 0u);
  EXPECT_NE(start.zeroed & cue_value_bit(CueValue::kDelay), 0u);
  EXPECT_EQ(start.tag(44)->payload, CuePayload::kSigned16);
  // Command 26 reads no delay and inherits it; tag 41 is a 16-bit value for 33 and 34 only.
  EXPECT_EQ(commands[26].tag(40), nullptr);
  EXPECT_EQ(commands[26].zeroed & cue_value_bit(CueValue::kDelay), 0u);
  for (const std::uint32_t code : {33u, 34u}) {
    EXPECT_EQ(commands[code].tag(41)->payload, CuePayload::kValue16) << code;
  }
  EXPECT_EQ(commands[25].tag(39)->payload, CuePayload::kValue32);
  EXPECT_EQ(commands[35].tag(42)->payload, CuePayload::kName);
}

// The tests that loop over cases often build a fresh CueMachine instead of using m_, so that the
// calls, actions and scene words of one case cannot leak into the next.
class CueProcessorTest : public ::testing::Test {
 protected:
  void write(const CueStreamBuilder& cue) { cue.write(m_.ram(), kCue); }
  std::vector<ScheduledAction> actions() { return m_.scheduled(); }
  // The first argument of each logged call to the target, in call order.
  std::vector<std::uint32_t> calls_to(std::uint32_t target) {
    std::vector<std::uint32_t> a0s;
    for (const auto& call : m_.stand_ins.calls_to(target)) a0s.push_back(call.a0);
    return a0s;
  }

  CueMachine m_;
};

// The stream is little-endian: 0C 00 is command 12, 29 00 is tag 41 with the 32-bit value E9 03 00
// 00 = 1001, 2F 00 is tag 47 with 50 00 = 80, 28 00 is tag 40 with 1E 00 = 30, and 01 00 ends the
// cue. Written out by hand, it checks the format without relying on the builder's own encoding.
TEST_F(CueProcessorTest, TheBytesOfASoundStartHandOverItsActionAndEndTheCue) {
  CueStreamBuilder cue;
  cue.raw({0x0C, 0x00, 0x29, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x2F, 0x00, 0x50, 0x00, 0x28, 0x00, 0x1E,
           0x00, 0x01, 0x00});
  write(cue);
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.run();
  // The fields are, in order, the argument count, the run-now flag, the delay, the class, the
  // routine, the routine for waited actions, the descriptor and the arguments. Here the delay is
  // the 30 of tag 40, and the four arguments that no tag gave are 0.
  EXPECT_EQ(
      actions(),
      (std::vector<ScheduledAction>{{6, 0, 30, 1, 0x140478, 0, 0x2360D8, {1001, 80, 0, 0, 0, 0}}}));
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kStartedSoundCount)), 1u);
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kStartedSounds)), 1001u);
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), 0u);
}

// With the finished word at 0 the end code makes its clean-up calls in a fixed order, with the
// sound stops last; with 1 it makes none. Both runs leave the word at 1 and the current cue at 0.
TEST_F(CueProcessorTest, AFirstEndCodeCleansUpOnlyWhileTheCueIsUnfinished) {
  for (const std::uint32_t finished : {0u, 1u}) {
    SCOPED_TRACE(finished);
    m_.stand_ins.clear_log();
    write(CueStreamBuilder().end());
    m_.ram().store32(scene(SceneState::kCueFinished), finished);
    m_.ram().store32(scene(SceneState::kEffectsToKeep), 2);
    m_.ram().store32(scene(SceneState::kStartedSoundCount), 1);
    // Sound 1002 is in the cue's own list of started sounds, which is what spares it among the
    // three looping ids below.
    m_.ram().store32(scene(SceneState::kStartedSounds), 1002);
    m_.set_looping_ids({1001, 1002, 1003});
    m_.run();
    const std::vector<std::uint32_t> expected =
        finished == 0 ? std::vector<std::uint32_t>{0x10C7C0, 0x140988, 0x140BB0, 0x140540, 0x140540}
                      : std::vector<std::uint32_t>{};
    EXPECT_EQ(m_.stand_ins.targets(), expected);
    if (finished == 0) {
      // The cue's own looping sound 1002 keeps playing; the others stop without fade or wait.
      EXPECT_EQ(calls_to(0x140540), (std::vector<std::uint32_t>{1001, 1003}));
      EXPECT_EQ(m_.stand_ins.calls_to(0x140540)[0].a1, 0u);
      EXPECT_EQ(m_.stand_ins.calls_to(0x140988)[0].a0, 0u);
    }
    EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), 0u);
    EXPECT_EQ(m_.ram().load32(scene(SceneState::kCueFinished)), 1u);
  }
}

// The display request leads to the call of 0x139550, and skip mode to the call on the SAB player
// after it. The player's word at 0x98 must also have been copied to 0x90, which the value 77 makes
// visible.
TEST_F(CueProcessorTest, TheEndOfACueAsksTheDisplayAndInSkipModeEndsTheAnimation) {
  write(CueStreamBuilder().end());
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.ram().store32(scene(SceneState::kDisplayRequest), 1);
  m_.ram().store32(scene(SceneState::kSabPlayer) + 0x98, 77);
  m_.run(1);
  EXPECT_EQ(m_.stand_ins.targets(), (std::vector<std::uint32_t>{0x139550, 0x146C18}));
  EXPECT_EQ(m_.stand_ins.calls_to(0x146C18)[0].a0, scene(SceneState::kSabPlayer));
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kSabPlayer) + 0x90), 77u);
}

TEST_F(CueProcessorTest, AHoldingWaitRewindsAndTheNextRunReadsItAgain) {
  const CueStreamBuilder cue =
      CueStreamBuilder().code(29).value16(40, 3).code(11).value32(41, 7).end();
  write(cue);
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  // An answer of 1 holds the cue and 0 lets it go on, so the first two runs stop at the wait and
  // the third reaches the end.
  m_.stand_ins.script(0x10C5F8, {1, 1, 0});
  m_.run();
  // The wait command's own code, after command 29 and its tag (6 bytes).
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), kCue + 6);
  m_.run();
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), kCue + 6);
  m_.run();
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), 0u);
  // The 7 of tag 41 arrives on each of the three runs, which shows that the rewind goes back to
  // the command's code and not to a point behind its tags.
  EXPECT_EQ(calls_to(0x10C5F8), (std::vector<std::uint32_t>{7, 7, 7}));
}

TEST_F(CueProcessorTest, EachWaitHoldsOnItsOwnConditionsAndNeverInSkipMode) {
  struct Case {
    const char* what;
    std::uint16_t code;
    std::vector<std::uint32_t> asked;  // the routines asked, in order, when none holds
    // The same class that the matching start gives its action: 1 for a sound start, 4 for a SAB
    // start and 8 for a pad start. The wait thereby also holds for an action that is filed but has
    // not run yet.
    std::uint32_t class_asked;         // the class query's a0, or 0
  };
  const Case cases[] = {
      {"SAB wait", 5, {0x146BE0, 0x1390A8}, 4},
      {"voice wait", 14, {0x1B1F80, 0x140118, 0x1390A8}, 1},
      {"music wait", 22, {0x1B26F0}, 0},
      {"pad wait", 27, {0x15F8C8, 0x1390A8}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // holding is the index of the one routine that answers 1. The last round, where it equals the
    // number of routines, has none that holds, and there the cue must run to its end.
    for (std::size_t holding = 0; holding <= c.asked.size(); ++holding) {
      CueMachine m;
      CueStreamBuilder cue;
      cue.code(c.code);
      if (c.code == 27) cue.value32(41, 2);
      cue.end();
      cue.write(m.ram(), kCue);
      m.ram().store32(scene(SceneState::kCueFinished), 1);
      for (std::size_t k = 0; k < c.asked.size(); ++k) {
        m.stand_ins.script(c.asked[k], {k == holding ? 1 : 0});
      }
      m.run();
      // The queries stop at the first one that holds. For the voice wait with holding 1, the
      // routines 0x1B1F80 and 0x140118 are asked and 0x1390A8 is not, so two calls are expected.
      const std::size_t asked = std::min(holding + 1, c.asked.size());
      EXPECT_EQ(m.stand_ins.targets(),
                std::vector<std::uint32_t>(c.asked.begin(), c.asked.begin() + asked));
      EXPECT_EQ(m.ram().load32(CueQueue::kCurrentCue), holding < c.asked.size() ? kCue : 0u);
      // The class query comes last in its lists, so it is reached only when the routines before it
      // all answered 0.
      if (c.class_asked != 0 && holding >= c.asked.size() - 1) {
        EXPECT_EQ(m.stand_ins.calls_to(0x1390A8).at(0).a0, c.class_asked);
      }
      // The cue numbers its ports from 1 and the routine from 0, so the 2 of tag 41 arrives as 1.
      if (c.code == 27) {
        EXPECT_EQ(m.stand_ins.calls_to(0x15F8C8).at(0).a0, 1u);
      }
    }
    CueMachine skip;
    CueStreamBuilder().code(c.code).end().write(skip.ram(), kCue);
    skip.ram().store32(scene(SceneState::kCueFinished), 1);
    // Each routine would hold if it were asked, so an empty call log together with a finished cue
    // shows that skip mode passes the wait without a query.
    for (const std::uint32_t routine : c.asked) skip.stand_ins.script(routine, {1});
    skip.ram().store32(scene(0x5C), 1);
    skip.run(1);
    EXPECT_TRUE(skip.stand_ins.calls().empty());
    EXPECT_EQ(skip.ram().load32(CueQueue::kCurrentCue), 0u);
  }
}

TEST_F(CueProcessorTest, TheSceneCommandHandsItsNameOnOrWaitsForTheStaffRoll) {
  // This name is compared against the text at 0x22B220 in guest memory, so the test has to put it
  // there first.
  const std::string fixed = "oya staffroll_w";
  for (std::uint32_t k = 0; k < fixed.size(); ++k) m_.ram().store8(0x22B220 + k, fixed[k]);
  // 23 00 2A 00, a name and 01 00: command 35 with its name, then command 1.
  CueStreamBuilder named;
  named.raw({0x23, 0x00, 0x2A, 0x00}).raw({'s', 'c', 'e', 'n', 'e', 0}).raw({0x01, 0x00});
  write(named);
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.ram().store32(scene(0x5C), 1);
  m_.run(1);
  EXPECT_EQ(m_.stand_ins.targets(), std::vector<std::uint32_t>{0x141F10});
  // The name is passed as a pointer into the cue itself: 2 bytes of code and 2 of tag put it at
  // kCue + 4.
  EXPECT_EQ(m_.stand_ins.calls_to(0x141F10)[0].a0, kCue + 4);
  EXPECT_EQ(m_.stand_ins.calls_to(0x141F10)[0].a1, 1u);
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), 0u);

  // The fixed name: in normal mode the cue waits while the staff roll runs; in skip mode nothing
  // is called and the next command follows at once.
  for (const std::uint32_t skip : {0u, 1u}) {
    m_.stand_ins.clear_log();
    CueStreamBuilder cue;
    // The extra x shows that a name which merely begins with the fixed text counts as the staff
    // roll too.
    cue.code(35).string(42, fixed + "x").end();
    write(cue);
    m_.stand_ins.script(0x14D868, {1});
    m_.run(skip);
    EXPECT_EQ(m_.stand_ins.targets(),
              skip ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{0x14D868});
    EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), skip ? 0u : kCue);
  }
}

TEST_F(CueProcessorTest, AStrayTagIsSteppedOverAndItsPayloadReadAsCodes) {
  // Tag 41 in command position: its payload 1 is command 1. A tag that command 29 does not list
  // (47) is stepped over alone.
  write(CueStreamBuilder().code(29).value16(47, 40).code(41).code(1).code(12));
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.run();
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), 0u);
  // Command 12 stands behind the end code, so a sound start here would mean that the 1 had been
  // taken as the value of tag 41.
  EXPECT_TRUE(actions().empty());
  // Codes 0, 2, 3 and 24 are stepped over too.
  write(CueStreamBuilder().code(0).code(2).code(3).code(24).code(30).end());
  m_.run();
  EXPECT_EQ(m_.ram().load32(CueQueue::kCurrentCue), 0u);
}

// A full list of 16 is a normal state: the start is dropped without an error. A count above 16 is
// refused instead, as the next test shows.
TEST_F(CueProcessorTest, SoundStartsAreRecordedUpToSixteenAndInSkipModeOnlyLoopingOnes) {
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.ram().store32(scene(SceneState::kStartedSoundCount), 16);
  write(CueStreamBuilder().code(12).value32(41, 1001).code(21).end());
  // The copy runs from the count word through the 16 ids of 4 bytes each, 64 bytes, so it would
  // show a raised count as well as an overwritten id.
  const std::vector<std::uint8_t> list_before(
      m_.ram().bytes().begin() + scene(SceneState::kStartedSoundCount),
      m_.ram().bytes().begin() + scene(SceneState::kStartedSounds) + 64);
  m_.run();
  // The list is full: only command 21's action, which follows, is handed over.
  ASSERT_EQ(actions().size(), 1u);
  EXPECT_EQ(actions()[0].routine, 0x140988u);
  EXPECT_TRUE(std::equal(list_before.begin(), list_before.end(),
                         m_.ram().bytes().begin() + scene(SceneState::kStartedSoundCount)));

  CueMachine skip;
  skip.ram().store32(scene(SceneState::kCueFinished), 1);
  skip.ram().store32(scene(0x5C), 1);
  // The routine is asked once for each start and says whether the sound loops: 0 for 1001, then 1
  // for 1010.
  skip.stand_ins.script(0x1402B8, {0, 1});
  CueStreamBuilder()
      .code(12)
      .value32(41, 1001)
      .value16(46, 5)
      .value16(40, 9)
      .code(12)
      .value32(41, 1010)
      .value16(46, 5)
      .value16(40, 9)
      .end()
      .write(skip.ram(), kCue);
  skip.run(1);
  // The non-looping 1001 is dropped; the looping 1010 runs now, without its wait.
  EXPECT_EQ(
      skip.scheduled(),
      (std::vector<ScheduledAction>{{6, 1, 9, 1, 0x140478, 0, 0x2360D8, {1010, 0, 0, 0, 0, 0}}}));
  EXPECT_EQ(skip.ram().load32(scene(SceneState::kStartedSoundCount)), 1u);
  EXPECT_EQ(skip.ram().load32(scene(SceneState::kStartedSounds)), 1010u);
  // Raising the waited count goes through 0x139698. Without a call to it, the wait of 5 on both
  // starts was dropped.
  EXPECT_TRUE(skip.stand_ins.calls_to(0x139698).empty());
}

// A started count above the list's 16 (damaged guest data): a sound start would record its id
// past the list, and the end of the cue would search past it; both are refused and the frame's
// transaction leaves guest memory as it was.
TEST_F(CueProcessorTest, AStartedCountPastTheListIsRefused) {
  // 17 is the smallest count that is refused. 0xFFFFFFFF would be -1 in a signed comparison and
  // pass as a small count, so it holds the check to an unsigned one.
  struct Row {
    const char* what;
    CueStreamBuilder cue;
    std::uint32_t finished;
    std::uint32_t count;
  };
  const Row rows[] = {
      {"a sound start, 17", CueStreamBuilder().code(12).value32(41, 1001).end(), 1, 17},
      {"a sound start, 0xFFFFFFFF", CueStreamBuilder().code(12).value32(41, 1001).end(), 1,
       0xFFFFFFFF},
      {"the end of the cue, 17", CueStreamBuilder().end(), 0, 17},
      {"the end of the cue, 0xFFFFFFFF", CueStreamBuilder().end(), 0, 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CueMachine m;
    // A looping sound gives the clean-up an id to look for in the started list, which the rows for
    // the end of the cue need to reach the check.
    m.set_looping_ids({1001});
    m.ram().store32(scene(SceneState::kCueFinished), row.finished);
    m.ram().store32(scene(SceneState::kStartedSoundCount), row.count);
    row.cue.write(m.ram(), kCue);
    const std::vector<std::uint8_t> before = image(m.ram());
    {
      // The transaction is not committed and ends with this block. The comparison has to stay
      // outside the block, after the memory has been put back.
      GuestTransaction transaction(m.ram());
      EXPECT_EQ(message_of([&] { m.run(); }), kStartedSoundsOutsideListMessage);
    }
    EXPECT_TRUE(image(m.ram()) == before);
    EXPECT_TRUE(m.scheduled().empty());
  }
}

// The second command 15 has no tag 46, yet its fourth argument is still 4, taken over from the
// first. Its fade and delay are 0 although the first gave 10 and 2, because those values are
// zeroed for each command. Each of the two actions raises the waited count by its own call.
TEST_F(CueProcessorTest, AWaitValueIsInheritedAndRaisesTheWaitedCountForEachAction) {
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  write(CueStreamBuilder()
            .code(15)
            .value32(41, 1001)
            .value16(47, 60)
            .value16(43, 10)
            .value16(46, 4)
            .value16(40, 2)
            .code(15)
            .value32(41, 1002)
            .value16(47, 70)
            .end());
  m_.run();
  EXPECT_EQ(actions(), (std::vector<ScheduledAction>{
                           {4, 0, 2, 0, 0x1405D8, kLowerWaited, 0x22B190, {1001, 60, 10, 4}},
                           {4, 0, 0, 0, 0x1405D8, kLowerWaited, 0x22B190, {1002, 70, 0, 4}}}));
  EXPECT_EQ(m_.stand_ins.calls_to(0x139698).size(), 2u);
}

TEST_F(CueProcessorTest, EachHandOverCarriesItsCommandsClassRoutineAndArguments) {
  // Each cue holds the commands under test without an end code, which the loop adds. skip stays 0
  // unless a case sets it.
  struct Case {
    const char* what;
    CueStreamBuilder cue;
    ScheduledAction action;
    std::uint32_t skip = 0;
  };
  const std::vector<std::uint8_t> record = fixtures::cue_effect_record(3, {1, 2});
  // Some of the expected values are derived. The pan value 0xFF9C is -100 and is sign-extended to
  // 0xFFFFFF9C. The pad stop passes its port less one, so 2 gives 1 and 0 wraps to 0xFFFFFFFF, and
  // it inherits the delay of 5 from command 29. In skip mode the sound stop loses its fade of 20,
  // its wait of 1 and its delay of 3. A record is passed as its address and its length in bytes.
  const std::vector<Case> cases = {
      {"sound stop",
       CueStreamBuilder().code(13).value32(41, 1001).value16(43, 20).value16(40, 3),
       {3, 0, 3, 0, 0x140540, 0, 0x2360E0, {1001, 20, 0}}},
      {"sound stop in skip mode",
       CueStreamBuilder().code(13).value32(41, 1001).value16(43, 20).value16(46, 1).value16(40, 3),
       {3, 1, 0, 0, 0x140540, 0, 0x2360E0, {1001, 0, 0}},
       1},
      {"pan, signed",
       CueStreamBuilder().code(16).value32(41, 5).value16(44, 0xFF9C),
       {4, 0, 0, 0, 0x140680, 0, 0x22B1A0, {5, 0xFFFFFF9C, 0, 0}}},
      {"pitch",
       CueStreamBuilder().code(17).value32(41, 5).value16(45, 12).value16(43, 6),
       {4, 0, 0, 0, 0x140728, 0, 0x22B1B0, {5, 12, 6, 0}}},
      {"stop all sound effects",
       CueStreamBuilder().code(18).value16(43, 8).value16(40, 1),
       {2, 0, 1, 0, 0x1407D0, 0, 0x22B1C0, {8, 0}}},
      {"stop all sound",
       CueStreamBuilder().code(19).value16(43, 8),
       {2, 0, 0, 0, 0x140AA8, 0, 0x22B1D0, {8, 0}}},
      {"music stop",
       CueStreamBuilder().code(21).value16(43, 8),
       {2, 0, 0, 0, 0x140988, 0, 0x22B180, {8, 0}}},
      {"display request",
       CueStreamBuilder().code(6).string(39, "any").value16(40, 4),
       {1, 0, 4, 0, 0x139550, 0, 0x22B1E0, {0}}},
      {"EFFECT_OFF",
       CueStreamBuilder().code(9).record(42, record).value16(40, 2),
       {2, 0, 2, 0, 0x10C5B8, 0, 0x22B200, {kCue + 5, 13}}},
      {"EFFECT_CHANGE without its record",
       CueStreamBuilder().code(10),
       {2, 0, 0, 0, 0x10C578, 0, 0x22B210, {0, 0}}},
      {"EFFECT_ON in skip mode",
       CueStreamBuilder().code(8).record(42, record),
       {3, 1, 0, 0, 0x10C528, 0, 0x22B1F0, {kCue + 5, 13, 0}},
       1},
      {"pad stop",
       CueStreamBuilder().code(29).value16(40, 5).code(26).value32(41, 2),
       {1, 0, 5, 0, 0x15F848, 0, 0x2360F8, {1}}},
      {"pad stop as the first command",
       CueStreamBuilder().code(26).value32(41, 0),
       {1, 0, 0, 0, 0x15F848, 0, 0x2360F8, {0xFFFFFFFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CueMachine m;
    CueStreamBuilder cue = c.cue;
    cue.end();
    cue.write(m.ram(), kCue);
    m.ram().store32(scene(SceneState::kCueFinished), 1);
    // This word is 1 in every case, yet the cases with skip 0 keep their delays and fades. The
    // word by itself therefore does not turn on skip mode; the argument of the run does.
    m.ram().store32(scene(0x5C), 1);
    m.run(c.skip);
    EXPECT_EQ(m.scheduled(), std::vector<ScheduledAction>{c.action});
  }
}

// The word for kept effects starts at 2, so that the 1 found afterwards must come from the effect
// start and not from the setup. Both issued words are set by the stop commands themselves, when
// their actions are filed.
TEST_F(CueProcessorTest, TheStopsAndTheEffectStartSetTheirScenesWords) {
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.ram().store32(scene(SceneState::kEffectsToKeep), 2);
  m_.stand_ins.script(0x10C780, {1});
  write(CueStreamBuilder().code(18).code(21).code(8).record(42, {0, 0, 0, 4, 0}).end());
  m_.run();
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kSoundStopIssued)), 1u);
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kMusicIssued)), 1u);
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kEffectsToKeep)), 1u);
  // Three codes of 2 bytes and the tag of 2 make 8, and the record starts one byte further on. The
  // same address goes to the query and into the action, whose third argument is 1, like the
  // scripted answer.
  EXPECT_EQ(calls_to(0x10C780), std::vector<std::uint32_t>{kCue + 9});
  EXPECT_EQ(actions().back().arguments, (std::vector<std::uint32_t>{kCue + 9, 5, 1}));
}

// Command 20 only sets the music up; the start comes with a later command. If that is a volume
// command with a ramp under 300, its volume replaces the one set up, so the music starts at 90 and
// no volume action is filed. At 300 the music starts at its own 50 and the change to 90 is filed
// as a separate action.
TEST_F(CueProcessorTest, TheMusicVolumeStartsPendingMusicAtItsVolumeUnderARampOf300) {
  for (const std::uint32_t ramp : {299u, 300u}) {
    SCOPED_TRACE(ramp);
    CueMachine m;
    m.ram().store32(scene(SceneState::kCueFinished), 1);
    CueStreamBuilder()
        .code(20)
        .string(39, "theme")
        .value16(47, 50)
        .value16(43, 30)
        .value16(40, 2)
        .code(23)
        .value16(47, 90)
        .value16(43, static_cast<std::uint16_t>(ramp))
        .end()
        .write(m.ram(), kCue);
    m.run();
    const auto music = m.stand_ins.calls_to(0x1396B0);
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0].a0, kCue + 4);
    EXPECT_EQ(music[0].a1, ramp == 299 ? 90u : 50u);
    EXPECT_EQ(music[0].a2, 30u);
    EXPECT_EQ(m.stand_ins.calls_to(0x1B26F0).size(), 2u);
    if (ramp == 299) {
      EXPECT_TRUE(m.scheduled().empty());
    } else {
      EXPECT_EQ(m.scheduled(),
                (std::vector<ScheduledAction>{{3, 0, 0, 0, 0x140A10, 0, 0x22B170, {90, 300, 0}}}));
    }
  }
  // Music set up and then any other command: the pending-music step at its dispatch.
  write(CueStreamBuilder().code(20).string(39, "theme").value16(46, 3).code(30).end());
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.run(1);
  ASSERT_EQ(m_.stand_ins.calls_to(0x1396B0).size(), 1u);
  EXPECT_EQ(m_.stand_ins.calls_to(0x1396B0)[0].a3, 3u);
}

TEST_F(CueProcessorTest, ThePadStartHandsOverBothPadsForPortZeroAndNothingInSkipMode) {
  // A port of 0 stands for both pads. Any other port is passed less one, so 2 becomes pad 1.
  struct Case {
    std::uint32_t port;
    std::vector<std::uint32_t> pads;
  };
  for (const Case& c : {Case{0, {0, 1}}, Case{2, {1}}}) {
    CueMachine m;
    m.ram().store32(scene(SceneState::kCueFinished), 1);
    CueStreamBuilder cue;
    cue.code(25);
    // Port 0 is tested by leaving the tag out, which also shows that the port starts from 0 when
    // no tag gives it.
    if (c.port != 0) cue.value32(41, c.port);
    cue.value32(39, 0xAB).value16(40, 4).end().write(m.ram(), kCue);
    m.run();
    std::vector<ScheduledAction> expected;
    for (const std::uint32_t pad : c.pads) {
      expected.push_back({2, 0, 4, 8, 0x15F770, 0, 0x2360F0, {pad, 0xAB}});
    }
    EXPECT_EQ(m.scheduled(), expected) << c.port;
  }
  // Command 26 is in the stream as well, so the empty list covers the pad stop in skip mode along
  // with the pad start.
  write(CueStreamBuilder().code(25).code(26).value32(41, 1).end());
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.ram().store32(scene(0x5C), 1);
  m_.run(1);
  EXPECT_TRUE(actions().empty());
}

TEST_F(CueProcessorTest, TheModelOffsetAddsItsVectorToTheNextModelAndRefusesAnIndexPastItsList) {
  constexpr std::uint32_t kModel = 0x260000;
  const auto f = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  m_.ram().store32(scene(SceneState::kModelList), kModel);
  m_.ram().store32(scene(SceneState::kModelCount), 1);
  // The vector is added to three places of the model, at 32, 64 and 80. Starting each component at
  // 1.0 gives 1.0 + 0.5 = 1.5, 1.0 + 2.0 = 3.0 and 1.0 - 1.0 = 0. These values are exact in
  // binary, so the bit patterns can be compared directly.
  for (const std::uint32_t triple : {32u, 64u, 80u}) {
    for (std::uint32_t k = 0; k < 3; ++k) m_.ram().store32(kModel + triple + 4 * k, f(1.0f));
  }
  const CueStreamBuilder cue = CueStreamBuilder()
                                   .code(28)
                                   .string(39, "a")
                                   .vector(49, 0.5f, 2.0f, -1.0f)
                                   .string(51, "b")
                                   .end();
  write(cue);
  m_.run();
  for (const std::uint32_t triple : {32u, 64u, 80u}) {
    EXPECT_EQ(m_.ram().load32(kModel + triple), f(1.5f));
    EXPECT_EQ(m_.ram().load32(kModel + triple + 4), f(3.0f));
    EXPECT_EQ(m_.ram().load32(kModel + triple + 8), 0u);
  }
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kNextModelIndex)), 1u);
  // The index equal to the count: nothing changes.
  write(cue);
  std::vector<std::uint8_t> before = image(m_.ram());
  m_.run();
  EXPECT_EQ(m_.ram().load32(kModel + 32), f(1.5f));
  EXPECT_EQ(m_.ram().load32(scene(SceneState::kNextModelIndex)), 1u);
  // An index past the list's two words, under a count that allows it: refused before any sum.
  m_.ram().store32(scene(SceneState::kModelCount), 5);
  // The list has two words, indexes 0 and 1, so 2 is the first index past it. The count of 5 lets
  // it through the ordinary limit, which leaves the refusal to the check on the list itself.
  m_.ram().store32(scene(SceneState::kNextModelIndex), 2);
  write(cue);
  before = image(m_.ram());
  {
    GuestTransaction transaction(m_.ram());
    EXPECT_EQ(message_of([&] { m_.run(); }), kModelIndexOutsideListMessage);
  }
  EXPECT_EQ(image(m_.ram()), before);
}

TEST_F(CueProcessorTest, TheSabStartPlaysThePrefixedNameAndRefusesAPathPastItsBuffer) {
  // The media-kind table's prefix of kind 10.
  constexpr std::uint32_t kPrefix = 0x22C800;
  fixtures::write_guest_text(m_.ram(), kPrefix, "SANM/");
  m_.stand_ins.script(0x137B20, {static_cast<std::int32_t>(kPrefix)});
  // The answer of the play routine becomes the argument of the filed action, so an unusual value
  // such as 0x5AB can be recognised there.
  m_.stand_ins.script(0x1456F8, {0x5AB});
  // The path is put together in the routine's own stack frame, so its bytes are recorded at the
  // moment of the call. 16 bytes are enough for the 13 characters of SANM/gull.sab.
  m_.stand_ins.capture(0x1456F8, 16);
  m_.ram().store32(scene(SceneState::kCueFinished), 1);
  write(CueStreamBuilder().code(4).string(39, "gull.sab").value16(40, 12).code(5).end());
  m_.stand_ins.script(0x146BE0, {0});
  m_.stand_ins.script(0x1390A8, {0});
  m_.run();
  const auto play = m_.stand_ins.calls_to(0x1456F8);
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(std::string(play[0].captured.begin(), play[0].captured.begin() + 13), "SANM/gull.sab");
  EXPECT_EQ(actions(),
            (std::vector<ScheduledAction>{{1, 0, 12, 4, 0x1397B0, 0, 0x2360E8, {0x5AB}}}));

  // 5 characters of prefix and 299 of name make 304, one past what frame +48 holds.
  for (const auto& [length, message] :
       {std::pair{298u, ""}, std::pair{299u, kSabPathTooLongMessage}}) {
    CueMachine m;
    fixtures::write_guest_text(m.ram(), kPrefix, "SANM/");
    m.stand_ins.script(0x137B20, {static_cast<std::int32_t>(kPrefix)});
    m.ram().store32(scene(SceneState::kCueFinished), 1);
    CueStreamBuilder().code(4).string(39, std::string(length, 'n')).end().write(m.ram(), kCue);
    const std::vector<std::uint8_t> before = image(m.ram());
    {
      GuestTransaction transaction(m.ram());
      EXPECT_EQ(message_of([&] { m.run(); }), message) << length;
    }
    // A name of 298 characters makes a path of 303, the longest that is accepted. Its run does
    // call the play routine, so the checks below apply to the refused length alone.
    if (std::string(message).empty()) continue;
    EXPECT_EQ(image(m.ram()), before);
    EXPECT_TRUE(m.stand_ins.calls_to(0x1456F8).empty());
  }
}

// In this setup the actions run at once instead of being recorded, so the test looks at the calls
// to their routines. The cue mixes starts, stops and waits, with delays up to 90, and must still
// reach its end in a single run.
TEST(CueProcessorSkipMode, AWholeCuePlaysInOneRunWithEveryActionRunNow) {
  CueMachine m(true);
  m.ram().store32(scene(SceneState::kCueFinished), 1);
  m.ram().store32(scene(0x5C), 1);
  // The sound must count as looping, or skip mode would drop its start. The answer of 1 for
  // 0x10C5F8 would hold command 11 if skip mode asked for it.
  m.stand_ins.script(0x1402B8, {1});
  m.stand_ins.script(0x10C5F8, {1});
  CueStreamBuilder()
      .code(12)
      .value32(41, 1010)
      .value16(47, 80)
      .value16(46, 2)
      .value16(40, 30)
      .code(11)
      .value32(41, 3)
      .code(13)
      .value32(41, 1010)
      .value16(43, 15)
      .value16(46, 1)
      .value16(40, 60)
      .code(14)
      .code(20)
      .string(39, "theme")
      .value16(46, 1)
      .value16(40, 90)
      .code(22)
      .end()
      .write(m.ram(), kCue);
  m.run(1);
  EXPECT_EQ(m.ram().load32(CueQueue::kCurrentCue), 0u);
  // Nothing was filed and nothing is waited on.
  EXPECT_EQ(m.ram().load32(CueSourceRing::kWriteIndex), m.ram().load32(CueSourceRing::kReadIndex));
  EXPECT_EQ(m.ram().load32(CueSourceRing::kWaitedActions), 0u);
  const auto play = m.stand_ins.calls_to(0x140478);
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(play[0].a0, 1010u);
  EXPECT_EQ(m.stand_ins.calls_to(0x140540).size(), 1u);
  ASSERT_EQ(m.stand_ins.calls_to(0x1408C0).size(), 1u);
  // The music was set up with a wait of 1, which skip mode turns into 0.
  EXPECT_EQ(m.stand_ins.calls_to(0x1408C0)[0].a3, 0u);
}

TEST(CueProcessorResume, ResumesAtTheReturnOfEachOfItsCalls) {
  // Returns a function that prepares the memory of a machine. It holds the builder and the words
  // by value, because it is called again for other machines after this expression has ended.
  const auto cue = [](CueStreamBuilder builder,
                      std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {}) {
    return [builder, words](GuestRam& ram) {
      builder.write(ram, kCue);
      for (const auto& [address, value] : words) ram.store32(address, value);
      fixtures::write_media_type_tables(ram);
    };
  };
  const std::uint32_t finished = scene(SceneState::kCueFinished);
  const std::vector<std::int32_t> sizes = {2};
  // Together the cases have to reach the return of each call that the routine makes, which is why
  // they string so many commands together. The answers are picked to keep the cue moving: the
  // waits are told 0, so none of them holds. Each row ends with a call count of 0, filled in
  // below. A new call in the routine needs a case that reaches it.
  const std::vector<fixtures::ResumeCase> cases = {
      {"sound commands",
       kCueProcessorEntry,
       {0},
       {{0x139150, {0}}, {0x139698, {0}}, {0x139118, sizes}, {0x1B26F0, {0}}},
       {},
       cue(CueStreamBuilder()
               .code(12)
               .value16(46, 1)
               .code(13)
               .value16(46, 1)
               .code(15)
               .value16(46, 1)
               .code(16)
               .value16(46, 1)
               .code(17)
               .value16(46, 1)
               .code(18)
               .value16(46, 1)
               .code(19)
               .value16(46, 1)
               .code(21)
               .value16(46, 1)
               .code(23)
               .value16(46, 1)
               .value16(43, 400)
               .code(9)
               .code(6)
               .string(39, "x")
               .code(26)
               .code(25)
               .value32(41, 1)
               .code(36)
               .string(39, "y")
               .code(20)
               .string(39, "z")
               .end(),
           {{finished, 1}}),
       0},
      {"music",
       kCueProcessorEntry,
       {0},
       {{0x1396B0, {0}}, {0x1B26F0, {0}}, {0x139150, {0}}},
       {0x139118},
       cue(CueStreamBuilder()
               .code(20)
               .string(39, "m")
               .code(23)
               .value16(43, 10)
               .code(20)
               .string(39, "n")
               .code(23)
               .value16(43, 400)
               .code(22)
               .code(20)
               .string(39, "p")
               .code(30)
               .code(20)
               .string(39, "o")
               .end(),
           {{finished, 1}}),
       0},
      {"waits and queries",
       kCueProcessorEntry,
       {0},
       {{0x1B1F80, {0}},
        {0x140118, {0}},
        {0x1390A8, {0}},
        {0x146BE0, {0}},
        {0x15F8C8, {0}},
        {0x10C5F8, {0}},
        {0x10C780, {0}},
        {0x139150, {0}}},
       {},
       cue(CueStreamBuilder().code(14).code(5).code(27).code(11).code(8).end(), {{finished, 1}}),
       0},
      {"sab, scene command and model strings",
       kCueProcessorEntry,
       {0},
       {{0x137B20, {0x22C000}},
        {0x1FDB50, {0}},
        {0x1FD750, {0}},
        {0x1456F8, {7}},
        {0x139150, {0}},
        {0x1FDC64, {2}},
        {0x1FC490, {1, 0}},
        {0x141F10, {0}},
        {0x14D868, {0}},
        {0x139118, sizes}},
       {},
       cue(CueStreamBuilder()
               .code(4)
               .string(39, "a")
               .code(35)
               .string(42, "ab")
               .code(35)
               .string(42, "cd")
               .code(28)
               .string(39, "p")
               .string(51, "q")
               .end(),
           {{finished, 1}}),
       0},
      {"end of a cue",
       kCueProcessorEntry,
       {1},
       {{0x1402B8, {0}},
        {0x139550, {0}},
        {0x146C18, {0}},
        {0x10C7C0, {0}},
        {0x140988, {0}},
        {0x140BB0, {0}},
        {0x1B2350, {2}},
        {0x140540, {0}}},
       {},
       cue(CueStreamBuilder().code(12).end(),
           {{scene(SceneState::kDisplayRequest), 1}, {scene(SceneState::kEffectsToKeep), 1}}),
       0},
  };
  std::vector<fixtures::ResumeCase> counted = cases;
  std::vector<std::uint32_t> reached;
  for (fixtures::ResumeCase& c : counted) {
    // Count the stand-in calls of a straight run: one park each.
    fixtures::GuestMachine machine;
    TranslatedFunctionTable module;
    register_cue_routines(module);
    machine.table.add(kCueProcessorEntry, module.at(kCueProcessorEntry));
    for (const std::uint32_t routine : c.translated) machine.table.add(routine, module.at(routine));
    fixtures::RecordingStandIns stand_ins(machine.ram);
    for (const auto& callee : c.callees) {
      stand_ins.add(machine.table, callee.address);
      stand_ins.script(callee.address, callee.answers);
    }
    c.prepare(machine.ram);
    fixtures::HandRun hand(machine);
    // Bounds the run, so that a cue which fails to advance ends in an error and not in an endless
    // loop.
    hand.memory.branch_budget = 100'000;
    hand.context.set_w(kA0, static_cast<std::uint32_t>(c.arguments[0]));
    hand.call(kCueProcessorEntry, CueMachine::kCallSite);
    c.calls = static_cast<std::uint32_t>(stand_ins.calls().size());
    // The return address of a call is the point at which the routine has to be able to resume
    // after it.
    for (const auto& call : stand_ins.calls()) reached.push_back(call.ra);
  }
  // Runs the counted cases with their calls interrupted. Each fault found is a text, so the
  // expected list is empty.
  EXPECT_EQ(fixtures::resume_faults(counted, register_cue_routines), std::vector<std::string>{});
  std::sort(reached.begin(), reached.end());
  // unique removes only neighbouring duplicates, so the sort has to come first. Many calls share a
  // return address, since the cases overlap.
  reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
  std::vector<std::uint32_t> points(cue_processor_resume_points().begin(),
                                    cue_processor_resume_points().end());
  // The comparison works in both directions: it fails for a call whose return is not in the list
  // and for a listed point that no case reaches.
  EXPECT_EQ(reached, points);
  fixtures::GuestMachine machine;
  register_cue_routines(machine.table);
  fixtures::HandRun hand(machine);
  // An address inside the routine that is not one of its resume points must be refused, not
  // rounded to a nearby one.
  EXPECT_EQ(message_of([&] { hand.run_translation(kCueProcessorEntry, 0x139A5C); }),
            "Translated routine 1397D8 cannot resume at 0x139a5c");
}

}  // namespace
}  // namespace hq7
