#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fixtures/choice_scene.h"
#include "fixtures/guest_machine.h"
#include "fixtures/resume_check.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::ChoiceScene;
using fixtures::StandInCall;
using S = ChoiceScene;
using V = ReadbackView;
using Targets = std::vector<std::uint32_t>;

constexpr std::uint32_t kInput = 0x1170F0;
// A second handler entry that must close the view with the same calls as kInput, but has its own
// resume points.
constexpr std::uint32_t kInputTwin = 0x117200;
// Returns 1 when it closed the view and 0 when it left it open.
constexpr std::uint32_t kLiveCheck = 0x116908;
// Its a1 selects what happens to the saved state: 0 restores the saved copies, 1 drops them and so
// keeps the state reached.
constexpr std::uint32_t kClose = 0x116B08;
constexpr std::uint32_t kJump = 0x116D00;
constexpr std::uint32_t kPin = 0x117090;
constexpr std::uint32_t kOpenHook = 0x117A90;
constexpr std::uint32_t kCloseHook = 0x117AB0;

namespace callee {
constexpr std::uint32_t kManager = 0x10FB38;
constexpr std::uint32_t kContext = 0x111560;
constexpr std::uint32_t kSetContext = 0x1114F0;
// A close calls one of these two: kCloseOrdinary by default, kCloseKept once the view's
// kCloseVariant word is 1.
constexpr std::uint32_t kCloseKept = 0x1126C0;
constexpr std::uint32_t kCloseOrdinary = 0x1126D0;
// A jump away from the live page ends in kPopChoice when the view was opened on the choice
// context, and in kPop when it was opened in ordinary play.
constexpr std::uint32_t kPopChoice = 0x113410;
constexpr std::uint32_t kPop = 0x1133D0;
constexpr std::uint32_t kScreenStop = 0x113738;
constexpr std::uint32_t kScreenRelease = 0x1137B8;
constexpr std::uint32_t kRegister = 0x19CD58;
constexpr std::uint32_t kCloseLeaf = 0x19CDE8;
constexpr std::uint32_t kOpenLeaf = 0x19CE18;
// Restoring and dropping are alternatives. A close runs either kRestoreTable and kRestoreVariables
// or kDropTable and kDropVariables, so the log tells which state survived.
constexpr std::uint32_t kRestoreVariables = 0x101230;
constexpr std::uint32_t kDropVariables = 0x1012D0;
constexpr std::uint32_t kGate = 0x117840;
constexpr std::uint32_t kChoiceStep = 0x116EA8;
constexpr std::uint32_t kStopTask = 0x186020;
constexpr std::uint32_t kPause = 0x17A0E0;
constexpr std::uint32_t kResume = 0x17A148;
constexpr std::uint32_t kSound = 0x1B15F0;
constexpr std::uint32_t kBusy = 0x19D7E8;
// These two answer the position the script stands on, which the view compares with its live block
// and label.
constexpr std::uint32_t kBlock = 0x10D740;
constexpr std::uint32_t kLabel = 0x10D748;
constexpr std::uint32_t kMoveTo = 0x10DAF0;
constexpr std::uint32_t kStepBack = 0x10DBD8;
constexpr std::uint32_t kChoiceForward = 0x10DDE0;
constexpr std::uint32_t kForward = 0x10E150;
constexpr std::uint32_t kCanBack = 0x10EAA8;
constexpr std::uint32_t kHeld = 0x10EF18;
constexpr std::uint32_t kRestoreTable = 0x10F0C0;
constexpr std::uint32_t kDropTable = 0x10F100;
constexpr std::uint32_t kLabelId = 0x10FA68;
// The forward tests, translated here: they write the position a step would reach.
constexpr std::uint32_t kChoiceForwardTest = 0x10DC80;
constexpr std::uint32_t kForwardTest = 0x10DFD8;
}  // namespace callee

// Getters, whose objects identify the contexts. They are called like other routines, so their
// addresses turn up in the expected call lists.
constexpr std::uint32_t kChoiceContext = 0x11E6C8;
constexpr std::uint32_t kSpecialContext = 0x11F098;
constexpr std::uint32_t kBackContext = 0x11F530;
constexpr std::uint32_t kForwardContext = 0x11F778;
constexpr std::uint32_t kClosedContext = 0x11F9C0;
constexpr std::uint32_t kOrdinary = 0x120280;

// The forward tests' controls: the position they report, their answer and their calls.
constexpr std::uint32_t kReach = 0x200A00;
// Guest words rather than C++ variables, because forward_test runs as a guest routine and reads
// its answer from guest memory.
constexpr std::uint32_t kReachBlock = kReach;
constexpr std::uint32_t kReachLabel = kReach + 4;
constexpr std::uint32_t kReachAnswer = kReach + 8;

// The shown and live positions differ in both block and label, so an argument check tells which of
// the two a routine passed on. It also keeps the live check from closing the view after a step.
constexpr std::uint32_t kShownBlock = 5;
constexpr std::uint32_t kShownLabel = 0x31;
constexpr std::uint32_t kLiveBlock = 9;
constexpr std::uint32_t kLiveLabel = 0x44;

std::uint64_t forward_test(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA1), g.load32(kReachBlock));
  g.store32(ctx.w(kA2), g.load32(kReachLabel));
  ctx.set_w(kV0, g.load32(kReachAnswer));
  return g.ret();
}

// Shared by the fixture and the resume test, so both run the view against the same replaced
// forward tests.
void register_view_and_forward_tests(TranslatedFunctionTable& table) {
  register_readback_view(table);
  table.add(callee::kChoiceForwardTest, forward_test);
  table.add(callee::kForwardTest, forward_test);
}

// Scripted answers are signed 32-bit words while object addresses are unsigned, hence the cast.
std::int32_t object(std::uint32_t getter) {
  return static_cast<std::int32_t>(S::object_of(getter));
}

// Starts with an open view, opened in ordinary play, whose steps are permitted in both directions.
// A test then changes just the words or answers that its case is about.
class ReadbackViewTest : public testing::Test {
 public:
  // The manager getter and the context getters are missing from this list although the expected
  // sequences contain them, so the scene must supply those itself.
  ReadbackViewTest()
      : scene_(register_view_and_forward_tests,
               {callee::kContext,       callee::kSetContext,    callee::kCloseKept,
                callee::kCloseOrdinary, callee::kPopChoice,     callee::kPop,
                callee::kScreenStop,    callee::kScreenRelease, callee::kRegister,
                callee::kCloseLeaf,     callee::kOpenLeaf,      callee::kRestoreVariables,
                callee::kDropVariables, callee::kGate,          callee::kChoiceStep,
                callee::kStopTask,      callee::kPause,         callee::kResume,
                callee::kSound,         callee::kBusy,          callee::kBlock,
                callee::kLabel,         callee::kMoveTo,        callee::kStepBack,
                callee::kChoiceForward, callee::kForward,       callee::kCanBack,
                callee::kHeld,          callee::kRestoreTable,  callee::kDropTable,
                callee::kLabelId}) {
    auto& s = scene_.stand_ins();
    s.script(callee::kContext, {object(kOrdinary)});
    s.script(callee::kBlock, {static_cast<std::int32_t>(kShownBlock)});
    s.script(callee::kLabel, {static_cast<std::int32_t>(kShownLabel)});
    // Differs from both labels, so seeing 0x77 at kRegister proves that the label went through the
    // id lookup first.
    s.script(callee::kLabelId, {0x77});
    s.script(callee::kCanBack, {1});
    s.script(callee::kStepBack, {1});
    // With the gate at 1, whether a view at the live position closes depends on the stay-open word
    // and the context it was opened from.
    s.script(callee::kGate, {1});
    GuestRam& r = ram();
    r.store32(S::kView + V::kOpen, 1);
    r.store32(S::kView + V::kLiveBlock, kLiveBlock);
    r.store32(S::kView + V::kLiveLabel, kLiveLabel);
    r.store32(S::kView + V::kOpenContext, S::object_of(kOrdinary));
    // A forward step would reach the page after the shown one.
    r.store32(kReachBlock, kShownBlock);
    // The reach is block 5, label 0x32, one past the shown label 0x31, so it counts as a real
    // move.
    r.store32(kReachLabel, kShownLabel + 1);
    r.store32(kReachAnswer, 1);
  }

  GuestRam& ram() { return scene_.ram(); }
  std::uint32_t view(std::uint32_t offset) { return ram().load32(S::kView + offset); }
  // Passes the view in a0. The a1 value matters to kClose, which reads it as its keep-the-state
  // argument.
  std::uint64_t run(std::uint32_t routine, std::uint64_t a1 = 0) {
    return scene_.run(routine, {{kA0, S::kView}, {kA1, a1}});
  }
  // One frame of the handler with these buttons.
  void frame(std::uint16_t edges, std::uint16_t held, std::uint32_t handler = kInput) {
    scene_.pad(edges, held);
    run(handler);
  }
  Targets targets() { return scene_.targets(); }

  ChoiceScene scene_;
};

// Checks the repeat timing frame by frame. The press acts on frame 1, the next action comes 20
// frames later on frame 21, and then one follows every 5 frames: 26 and 31.
TEST_F(ReadbackViewTest, HeldDirectionsActAtOnceAfterTwentyFramesAndThenEveryFive) {
  struct Case {
    const char* what;
    // Gives the held buttons for a frame number counted from 1, so a case can release a button
    // partway through.
    std::function<std::uint16_t(int)> held;
    int frames;
    std::set<int> forward;
    std::set<int> back;
  };
  const Case cases[] = {
      {"down held", [](int) { return std::uint16_t{0x0040}; }, 31, {1, 21, 26, 31}, {}},
      {"a release restarts the delay",
       [](int f) { return f == 11 ? std::uint16_t{0} : std::uint16_t{0x0040}; },
       33,
       {1, 12, 32},
       {}},
      {"up with down acts as up", [](int) { return std::uint16_t{0x0050}; }, 26, {}, {1, 21, 26}},
      {"left is delivered but does nothing", [](int) { return std::uint16_t{0x0080}; }, 21, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The held direction carries over between frames. Without this reset, a case that starts with
    // the direction the last one ended on would continue the old hold and miss its action on frame
    // 1.
    ram().store16(S::kView + V::kHeldDirection, 0);
    std::set<int> forward;
    std::set<int> back;
    for (int f = 1; f <= c.frames; ++f) {
      // Clearing the log before every frame ties each call found below to frame f alone.
      scene_.stand_ins().clear_log();
      frame(0, c.held(f));
      if (!scene_.calls_to(callee::kForward).empty()) forward.insert(f);
      if (!scene_.calls_to(callee::kStepBack).empty()) back.insert(f);
      EXPECT_TRUE(scene_.calls_to(callee::kSound).empty()) << f;
    }
    EXPECT_EQ(forward, c.forward);
    EXPECT_EQ(back, c.back);
    EXPECT_EQ(view(V::kOpen), 1u);
  }
  ram().store16(S::kView + V::kHeldDirection, 0);
  frame(0, 0x0080);
  // Left causes no step, yet its bit must still be stored as the delivered direction, which shows
  // that it passed through the repeat logic.
  EXPECT_EQ(ram().load16(S::kView + V::kDeliveredDirection), 0x0080);
}

TEST_F(ReadbackViewTest, StepsMoveTheScriptAndSetTheirContexts) {
  frame(0, 0x0040);
  const std::vector<StandInCall> steps = scene_.calls_to(callee::kForward);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].a0, S::kScriptData);
  // The step receives the live label, 0x44, and not the shown one, 0x31.
  EXPECT_EQ(steps[0].a1, kLiveLabel);
  EXPECT_EQ(steps[0].a2, 1u);
  EXPECT_EQ(scene_.calls_to(callee::kSetContext).at(0).a1, S::object_of(kForwardContext));
  // The choice variant while a choice or special choice context is current.
  for (const std::uint32_t context : {kChoiceContext, kSpecialContext}) {
    scene_.stand_ins().clear_log();
    // Replaces the ordinary context set by the constructor. The context is asked for at each step,
    // so the change takes effect on the next frame.
    scene_.stand_ins().script(callee::kContext, {object(context)});
    ram().store16(S::kView + V::kHeldDirection, 0);
    frame(0, 0x0040);
    EXPECT_EQ(scene_.calls_to(callee::kChoiceForward).size(), 1u);
    EXPECT_TRUE(scene_.calls_to(callee::kForward).empty());
  }
  scene_.stand_ins().clear_log();
  ram().store16(S::kView + V::kHeldDirection, 0);
  frame(0, 0x0010);
  // Permission to go back is asked with the same live label that the step itself then gets.
  EXPECT_EQ(scene_.calls_to(callee::kCanBack).at(0).a1, kLiveLabel);
  EXPECT_EQ(scene_.calls_to(callee::kStepBack).at(0).a1, kLiveLabel);
  EXPECT_EQ(scene_.calls_to(callee::kSetContext).at(0).a1, S::object_of(kBackContext));
}

// A refusal must leave everything as it was: one sound as the last call, no new context, no
// stopped display task and the view still open.
TEST_F(ReadbackViewTest, RefusedStepsAndJumpsOnlyPlayTheRefusalSound) {
  struct Case {
    const char* what;
    std::uint16_t edges;
    std::uint16_t held;
    std::function<void(ReadbackViewTest&)> refuse;
  };
  const Case cases[] = {
      {"up at the oldest entry", 0, 0x0010,
       [](ReadbackViewTest& t) { t.scene_.stand_ins().script(callee::kCanBack, {0}); }},
      {"down with nothing ahead", 0, 0x0040,
       [](ReadbackViewTest& t) {
         // Both the forward test's answer and its reported label say that there is nowhere to go,
         // since the label equals the shown one.
         t.ram().store32(kReachAnswer, 0);
         t.ram().store32(kReachLabel, kShownLabel);
       }},
      {"jump on a held page", 0x2000, 0,
       [](ReadbackViewTest& t) { t.scene_.stand_ins().script(callee::kHeld, {1}); }},
      {"jump with Home on a held page", 0x0100, 0,
       [](ReadbackViewTest& t) { t.scene_.stand_ins().script(callee::kHeld, {1}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Changes answers or reach words before the log is cleared. Clearing the log leaves the
    // scripted answers in place.
    c.refuse(*this);
    scene_.stand_ins().clear_log();
    ram().store16(S::kView + V::kHeldDirection, 0);
    frame(c.edges, c.held);
    const std::vector<StandInCall> sounds = scene_.calls_to(callee::kSound);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].a0, 6u);
    EXPECT_EQ(sounds[0].a1, 60u);
    EXPECT_EQ(sounds[0].a2, 0u);
    EXPECT_EQ(sounds[0].a3, 0u);
    // The sound comes last, so nothing of the step or jump runs after the refusal.
    EXPECT_EQ(targets().back(), callee::kSound);
    EXPECT_TRUE(scene_.calls_to(callee::kSetContext).empty());
    EXPECT_TRUE(scene_.calls_to(callee::kStopTask).empty());
    EXPECT_EQ(view(V::kOpen), 1u);
    // Puts the permissive answers back, since otherwise the next case could be refused for this
    // case's reason.
    scene_.stand_ins().script(callee::kCanBack, {1});
    scene_.stand_ins().script(callee::kHeld, {0});
    ram().store32(kReachAnswer, 1);
    ram().store32(kReachLabel, kShownLabel + 1);
  }
}

TEST_F(ReadbackViewTest, CloseComesFirstAndRestoresTheLivePosition) {
  for (const std::uint32_t handler : {kInput, kInputTwin}) {
    SCOPED_TRACE(handler);
    scene_.stand_ins().clear_log();
    ram().store32(S::kView + V::kOpen, 1);
    // Close, 0x4000, and jump, 0x2000, are pressed on the same frame. The list below holds only
    // the close, without the held-page question that a jump would ask.
    frame(0x4000 | 0x2000, 0, handler);
    // The order is part of the check: the display task stops before the script moves back to the
    // live position, the saved table and variables return after that move, and the effect tasks
    // resume last.
    EXPECT_EQ(targets(),
              (Targets{callee::kBusy, callee::kStopTask, callee::kMoveTo, callee::kManager,
                       kClosedContext, callee::kSetContext, callee::kCloseOrdinary,
                       callee::kRestoreTable, callee::kRestoreVariables, callee::kLabelId,
                       callee::kRegister, callee::kScreenStop, callee::kScreenRelease,
                       callee::kCloseLeaf, callee::kResume}));
    EXPECT_EQ(view(V::kOpen), 0u);
    EXPECT_EQ(scene_.calls_to(callee::kStopTask).at(0).a0, S::kDisplayTask);
    const StandInCall move = scene_.calls_to(callee::kMoveTo).at(0);
    EXPECT_EQ(move.a1, kLiveBlock);
    EXPECT_EQ(move.a2, kLiveLabel);
    EXPECT_EQ(scene_.calls_to(callee::kLabelId).at(0).a1, kLiveLabel);
    EXPECT_EQ(scene_.calls_to(callee::kRegister).at(0).a0, 0x77u);
    EXPECT_EQ(scene_.calls_to(callee::kScreenRelease).at(0).a0,
              S::kManager + ManagerRecord::kScreenResetTask);
  }
  // Keeping the state drops the saved copies; the close variant word picks the other routine.
  scene_.stand_ins().clear_log();
  ram().store32(S::kView + V::kCloseVariant, 1);
  // Called directly, kClose ends at the screen release. The closing kCloseLeaf and kResume come
  // from the close hook, which the handler runs but kClose does not.
  run(kClose, 1);
  EXPECT_EQ(targets(), (Targets{callee::kStopTask, callee::kMoveTo, callee::kManager,
                                kClosedContext, callee::kSetContext, callee::kCloseKept,
                                callee::kDropTable, callee::kDropVariables, callee::kLabelId,
                                callee::kRegister, callee::kScreenStop, callee::kScreenRelease}));
}

// A jump first asks whether the shown page is held. If the shown page is the live one, it closes
// the view and keeps the state; if not, it resumes play there through kChoiceStep and a pop.
TEST_F(ReadbackViewTest, JumpResumesOnTheShownPageOrClosesAtTheLiveOne) {
  struct Case {
    const char* what;
    std::uint32_t live_block, live_label;
    std::uint32_t open_context;
    Targets calls;
  };
  const Case cases[] = {
      {"at the live page",
       kShownBlock,
       kShownLabel,
       kOrdinary,
       {callee::kBusy,          callee::kBlock,      callee::kLabel,         callee::kHeld,
        callee::kStopTask,      callee::kBlock,      callee::kLabel,         callee::kStopTask,
        callee::kMoveTo,        callee::kManager,    kClosedContext,         callee::kSetContext,
        callee::kCloseOrdinary, callee::kDropTable,  callee::kDropVariables, callee::kLabelId,
        callee::kRegister,      callee::kScreenStop, callee::kScreenRelease, callee::kCloseLeaf,
        callee::kResume}},
      {"elsewhere, opened in play",
       kLiveBlock,
       kLiveLabel,
       kOrdinary,
       {callee::kBusy, callee::kBlock, callee::kLabel, callee::kHeld, callee::kStopTask,
        callee::kBlock, callee::kLabel, callee::kLabelId, callee::kRegister, callee::kChoiceStep,
        callee::kManager, kChoiceContext, callee::kPop, callee::kDropTable, callee::kDropVariables,
        callee::kCloseLeaf, callee::kResume}},
      {"elsewhere, opened on a choice",
       kLiveBlock,
       kLiveLabel,
       kChoiceContext,
       {callee::kBusy, callee::kBlock, callee::kLabel, callee::kHeld, callee::kStopTask,
        callee::kBlock, callee::kLabel, callee::kLabelId, callee::kRegister, callee::kChoiceStep,
        callee::kManager, kChoiceContext, callee::kPopChoice, callee::kDropTable,
        callee::kDropVariables, callee::kCloseLeaf, callee::kResume}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.stand_ins().clear_log();
    // The previous case closed the view, so it has to be opened again.
    ram().store32(S::kView + V::kOpen, 1);
    ram().store32(S::kView + V::kLiveBlock, c.live_block);
    ram().store32(S::kView + V::kLiveLabel, c.live_label);
    ram().store32(S::kView + V::kOpenContext, S::object_of(c.open_context));
    frame(0x2000, 0);
    EXPECT_EQ(targets(), c.calls);
    EXPECT_EQ(view(V::kOpen), 0u);
    EXPECT_EQ(scene_.calls_to(callee::kHeld).at(0).a1, kShownLabel);
  }
  // The log still holds the last case, opened on a choice. The step gets the shown position, block
  // 5 and label 0x31, since play goes on from there and not from the live page.
  const StandInCall step = scene_.calls_to(callee::kChoiceStep).at(0);
  EXPECT_EQ(step.a0, S::kView);
  EXPECT_EQ(step.a1, kShownBlock);
  EXPECT_EQ(step.a2, kShownLabel);
  EXPECT_EQ(step.a3, 0u);
}

// Closing needs the script at the live position and no pin. Then any one of three things closes
// it: a gate answer of 0, no stay-open word, or having been opened on a choice.
TEST_F(ReadbackViewTest, LiveCheckClosesOnTheLivePositionUnlessTheViewStaysOpen) {
  struct Case {
    const char* what;
    std::uint32_t live_block;
    std::uint32_t pin;
    std::int32_t gate;
    std::uint32_t stay_open;
    std::uint32_t open_context;
    std::uint64_t closed;
  };
  const Case cases[] = {
      {"elsewhere", kLiveBlock, 0, 0, 0, kOrdinary, 0},
      {"pinned", kShownBlock, 1, 0, 0, kOrdinary, 0},
      {"the gate lets it close", kShownBlock, 0, 0, 1, kOrdinary, 1},
      {"no stay-open flag", kShownBlock, 0, 1, 0, kOrdinary, 1},
      {"stays open", kShownBlock, 0, 1, 1, kOrdinary, 0},
      {"opened on a choice", kShownBlock, 0, 1, 1, kChoiceContext, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kGate, {c.gate});
    ram().store32(S::kView + V::kOpen, 1);
    ram().store32(S::kView + V::kLiveBlock, c.live_block);
    // The label matches in every case, so live_block alone decides whether the script is at the
    // live position.
    ram().store32(S::kView + V::kLiveLabel, kShownLabel);
    ram().store32(S::kView + V::kPin, c.pin);
    ram().store32(S::kView + V::kStayOpen, c.stay_open);
    ram().store32(S::kView + V::kOpenContext, S::object_of(c.open_context));
    EXPECT_EQ(run(kLiveCheck), c.closed);
    EXPECT_EQ(view(V::kOpen), c.closed == 1 ? 0u : 1u);
    // Closing keeps the state reached.
    EXPECT_EQ(scene_.calls_to(callee::kDropTable).size(), c.closed);
    EXPECT_TRUE(scene_.calls_to(callee::kRestoreTable).empty());
  }
}

// The pin stays at 1 while block and label both match the live position. A difference in either
// one clears it.
TEST_F(ReadbackViewTest, PinHoldsUntilTheScriptLeavesTheLivePosition) {
  struct Case {
    std::uint32_t block, label;
    std::uint32_t pin;
  };
  for (const Case& c : {Case{kShownBlock, kShownLabel, 1}, Case{kShownBlock, 0x99, 0},
                        Case{0x99, kShownLabel, 0}}) {
    ram().store32(S::kView + V::kLiveBlock, c.block);
    ram().store32(S::kView + V::kLiveLabel, c.label);
    ram().store32(S::kView + V::kPin, 1);
    run(kPin);
    EXPECT_EQ(view(V::kPin), c.pin) << c.block << " " << c.label;
  }
  scene_.stand_ins().clear_log();
  ram().store32(S::kView + V::kPin, 0);
  run(kPin);
  // With no pin set the routine returns without even asking for the position.
  EXPECT_TRUE(targets().empty());
}

TEST_F(ReadbackViewTest, HooksPauseAndResumeTheEffectTasks) {
  // The two hooks mirror each other: opening pauses the effects before its leaf call, and closing
  // makes its leaf call before resuming them.
  run(kOpenHook);
  EXPECT_EQ(targets(), (Targets{callee::kPause, callee::kOpenLeaf}));
  scene_.stand_ins().clear_log();
  run(kCloseHook);
  EXPECT_EQ(targets(), (Targets{callee::kCloseLeaf, callee::kResume}));
  scene_.stand_ins().clear_log();
  // This routine makes no calls at all.
  run(0x1173A0);
  EXPECT_TRUE(targets().empty());
}

TEST(ReadbackViewRoutines, ResumeAtEveryReturnAddress) {
  using Callee = fixtures::ResumeCase::Callee;
  const auto prepare = [](GuestRam& ram) {
    // No ChoiceScene prepares the memory here, so the script data pointer has to be stored by
    // hand.
    ram.store32(S::kView + V::kScriptData, S::kScriptData);
    ram.store32(S::kView + V::kOpen, 1);
    ram.store32(S::kView + V::kLiveBlock, kLiveBlock);
    ram.store32(S::kView + V::kLiveLabel, kLiveLabel);
    ram.store32(kReachBlock, kShownBlock);
    ram.store32(kReachLabel, kShownLabel + 1);
    ram.store32(kReachAnswer, 1);
  };
  const std::vector<Callee> close_calls = {
      {callee::kStopTask, {}},     {callee::kMoveTo, {}},           {callee::kManager, {}},
      {kClosedContext, {}},        {callee::kSetContext, {}},       {callee::kCloseOrdinary, {}},
      {callee::kRestoreTable, {}}, {callee::kRestoreVariables, {}}, {callee::kLabelId, {}},
      {callee::kRegister, {}},     {callee::kScreenStop, {}},       {callee::kScreenRelease, {}}};
  // The count covers repeated calls too. Jump elsewhere lists 12 callees but expects 14, because
  // kBlock and kLabel are each called twice.
  const std::vector<fixtures::ResumeCase> cases = {
      {"close", kClose, {S::kView, 0}, close_calls, {}, prepare, 12},
      {"busy frame", kInput, {S::kView}, {{callee::kBusy, {1}}}, {}, prepare, 1},
      {"forward test",
       0x116840,
       {S::kView},
       {{callee::kManager, {}},
        {callee::kContext, {7}},
        {kChoiceContext, {1}},
        {kSpecialContext, {2}},
        {callee::kBlock, {static_cast<std::int32_t>(kShownBlock)}},
        {callee::kLabel, {static_cast<std::int32_t>(kShownLabel)}}},
       {callee::kForwardTest},
       prepare,
       6},
      {"step forward",
       0x1169C0,
       {S::kView},
       {{callee::kManager, {}},
        {callee::kContext, {7}},
        {kChoiceContext, {1}},
        {kSpecialContext, {2}},
        {callee::kBlock, {static_cast<std::int32_t>(kShownBlock)}},
        {callee::kLabel, {static_cast<std::int32_t>(kShownLabel)}},
        {callee::kForward, {}},
        {kForwardContext, {}},
        {callee::kSetContext, {}}},
       {0x116840, 0x116908, 0x116E78, callee::kForwardTest},
       prepare,
       15},
      {"jump elsewhere",
       kJump,
       {S::kView},
       {{callee::kBlock, {static_cast<std::int32_t>(kShownBlock)}},
        {callee::kLabel, {static_cast<std::int32_t>(kShownLabel)}},
        {callee::kHeld, {0}},
        {callee::kStopTask, {}},
        {callee::kLabelId, {}},
        {callee::kRegister, {}},
        {callee::kChoiceStep, {}},
        {callee::kManager, {}},
        {kChoiceContext, {1}},
        {callee::kPop, {}},
        {callee::kDropTable, {}},
        {callee::kDropVariables, {}}},
       {0x116E10, 0x116E78},
       prepare,
       14},
      {"step back",
       0x116A98,
       {S::kView},
       {{callee::kStepBack, {1}},
        {callee::kManager, {}},
        {kBackContext, {}},
        {callee::kSetContext, {}},
        {callee::kBlock, {static_cast<std::int32_t>(kShownBlock)}},
        {callee::kLabel, {static_cast<std::int32_t>(kShownLabel)}}},
       {kLiveCheck, 0x116E78},
       prepare,
       6},
      {"live check closing",
       kLiveCheck,
       {S::kView},
       {{callee::kBlock, {static_cast<std::int32_t>(kLiveBlock)}},
        {callee::kLabel, {static_cast<std::int32_t>(kLiveLabel)}},
        {callee::kGate, {0}},
        {callee::kStopTask, {}},
        {callee::kMoveTo, {}},
        {callee::kManager, {}},
        {kClosedContext, {}},
        {callee::kSetContext, {}},
        {callee::kCloseOrdinary, {}},
        {callee::kDropTable, {}},
        {callee::kDropVariables, {}},
        {callee::kLabelId, {}},
        {callee::kRegister, {}},
        {callee::kScreenStop, {}},
        {callee::kScreenRelease, {}},
        {callee::kCloseLeaf, {}},
        {callee::kResume, {}}},
       {0x116E78, kClose, kCloseHook},
       prepare,
       17},
      {"pin",
       kPin,
       {S::kView},
       {{callee::kBlock, {1}}, {callee::kLabel, {2}}},
       {},
       [](GuestRam& ram) { ram.store32(S::kView + V::kPin, 1); },
       2},
      {"at the live position",
       0x116E10,
       {S::kView},
       {{callee::kBlock, {1}}, {callee::kLabel, {2}}},
       {0x116E78},
       prepare,
       2},
      {"key repeat", 0x117B68, {S::kView}, {{0x15FDE0, {}}}, {}, nullptr, 1},
      {"busy frame of the twin", kInputTwin, {S::kView}, {{callee::kBusy, {1}}}, {}, prepare, 1},
      {"close hook",
       kCloseHook,
       {},
       {{callee::kCloseLeaf, {}}, {callee::kResume, {}}},
       {},
       nullptr,
       2},
      {"open hook", kOpenHook, {}, {{callee::kPause, {}}, {callee::kOpenLeaf, {}}}, {}, nullptr, 2},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_view_and_forward_tests),
            std::vector<std::string>{});
}

// An entry may start at its own address or at a known return address. Anything else must fail with
// a message naming both the routine and the address.
TEST(ReadbackViewRoutines, EntriesRefuseAnAddressThatIsNoResumePoint) {
  fixtures::GuestMachine machine;
  register_readback_view(machine.table);
  register_choice_building(machine.table);
  register_script_call_frame(machine.table);
  struct Case {
    std::uint32_t entry;
    std::uint32_t pc;
    const char* message;
  };
  const Case cases[] = {
      {kInput, kInput + 4, "Translated routine 1170F0 cannot resume at 0x1170f4"},
      {kInputTwin, kInput + 0x18, "Translated routine 117200 cannot resume at 0x117108"},
      {kOpenHook, kOpenHook + 8, "Translated routine 117A90 cannot resume at 0x117a98"},
      {0x1186E8, 0x1186EC, "Translated routine 1186E8 cannot resume at 0x1186ec"},
      {0x118338, 0x118340, "Translated routine 118338 cannot resume at 0x118340"},
      {0x11A470, 0x11A4D4, "Translated routine 11A470 cannot resume at 0x11a4d4"},
      {0x1195B0, 0x1195B4, "Translated routine 1195B0 cannot resume at 0x1195b4"},
  };
  for (const Case& c : cases) {
    // A new run for each case keeps one refused entry from affecting the next, while the machine
    // and its table are shared.
    fixtures::HandRun run(machine);
    EXPECT_EQ(fixtures::message_of([&] { run.run_translation(c.entry, c.pc); }), c.message);
  }
}

}  // namespace
}  // namespace hq7
