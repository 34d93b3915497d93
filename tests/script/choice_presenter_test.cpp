// The choice entries, the hit test of the game's own choice and the presenter step: the focus by
// buttons and pointer, the confirmation's effect requests in order, the transfer through the
// game's script data transfer, and every refusal leaving guest memory as it was.

#include "script/choice_presenter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/choice_task_scene.h"
#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_choice_services.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/choice_record.h"
#include "guest/cursor_sprite.h"
#include "guest/effect_task.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/native_access_budget.h"
#include "guest/page_record.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::ChoiceGlyph;
using fixtures::ChoiceSceneOption;
using fixtures::ChoiceTaskScene;
using fixtures::EngineRoutineMachine;
using fixtures::message_of;
using fixtures::RecordingChoiceServices;
using M = ManagerRecord;
using T = ChoiceRecord;
using Scene = ChoiceTaskScene;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
constexpr std::uint32_t kTask = Scene::kTask;
// The label names of the options start here, 16 bytes apart: "o0", "o1" and "o2".
constexpr std::uint32_t kNames = 0x33F000;
constexpr std::uint32_t kTransferHandler = 0x33E000;
constexpr std::uint32_t kTransferWord = 0x235F0C;
// The two callback words hold a guest address, or zero for no callback. A nonzero address must
// also be accepted by the services, or the step refuses with an unresolved dependency.
constexpr std::uint32_t kConfirmCallbackWord = 0x1E4AB7C;
constexpr std::uint32_t kFocusCallbackWord = 0x1E4AB80;
constexpr std::uint32_t kFocusCallback = 0x142200;
constexpr std::uint32_t kConfirmCallback = 0x142300;
// The third record of the cursor sprite table, index 2; the step moves it to the focused option
// and hides it on confirmation.
constexpr std::uint32_t kFocusSprite = CursorSprite::kFirst + CursorSprite::kSize * 2;

// (kind, routine, argument) of each request, in order.
using Summary = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;
// Leaves out the glyph ranges, colours and floats of the requests, so a test that cares about
// those checks them separately by request index.
Summary summary(const ChoiceStepResult& result) {
  Summary rows;
  for (const ChoiceEffectRequest& r : result.requests)
    rows.emplace_back(r.kind, r.routine, r.argument);
  return rows;
}

float as_float(std::uint32_t word) { return std::bit_cast<float>(word); }

// Three options on rows 200, 260 and 300; option 0's text wraps onto a second row.
std::vector<ChoiceSceneOption> three_options() {
  // Glyph boxes are left, top, right, bottom. The pool numbers the glyphs across the options:
  // option 0 has 0 to 2, option 1 has 3 and option 2 has 4. The request ranges and the refused
  // ranges in the tests below count on this numbering.
  return {{100, 200, {{100, 200, 130, 224}, {130, 200, 160, 224}, {100, 226, 120, 250}}, 0, kNames},
          {100, 260, {{100, 260, 200, 284}}, 0, kNames + 16},
          {100, 300, {{100, 300, 140, 324}}, 0, kNames + 32}};
}

// Gives each test a fresh guest machine with a script of three labels, a choice of three options
// whose names match those labels, a transfer handler and services that offer every effect. Tests
// then damage or adjust single guest words and call step, which passes its state from one call to
// the next through guest memory alone.
class ChoicePresenterTest : public ::testing::Test {
 protected:
  ChoicePresenterTest() {
    const auto scenario =
        fixtures::ScenarioLinkBuilder()
            .block(fixtures::ScrBlockBuilder().label("o0", 0).label("o1", 4).label("o2", 8).code(
                std::vector<std::uint8_t>(16, 0)))
            .build();
    // The labels stand at code offsets 0, 4 and 8, so after a transfer the read pointer shows
    // which option was taken.
    sd_ = fixtures::IndexedScriptData::build(ram(), scenario);
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    for (std::uint32_t i = 0; i < 3; ++i) {
      fixtures::write_guest_text(ram(), kNames + 16 * i, "o" + std::to_string(i));
    }
    Scene::place(ram(), kManager, three_options());
    ram().store32(kTransferWord, kTransferHandler);
    services_.every_feature();
  }

  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::uint32_t focus() { return word(kTask + T::kFocus); }
  // A pointed index of -1 means that the pointer is on no option. Input and result are new on each
  // call, so requests from an earlier step never mix with those of a later one.
  ChoiceStepResult step(std::uint16_t buttons, std::int32_t pointed = -1, bool click = false) {
    ChoiceInput input;
    input.buttons = buttons;
    input.choice_index = pointed;
    input.choice_click = click;
    ChoiceStepResult result;
    presenter_.step(result, ram(), kManager, input, services_);
    return result;
  }
  // Copies the whole guest memory, so comparing two snapshots finds a stray write anywhere, not
  // just in the choice's own records.
  std::vector<std::uint8_t> memory() { return {ram().bytes().begin(), ram().bytes().end()}; }
  // The read mark of option i's target label.
  void mark_read(std::uint32_t i) {
    // The history table has 8 bytes per label id. The flag is added with OR so that the entry's
    // other bits stay as they are.
    const std::uint32_t entry =
        sd_.history_table + 8 * sd_.label_id(ram(), 0, "o" + std::to_string(i));
    ram().store32(entry, ram().load32(entry) | LabelHistoryEntry::kLeft);
  }

  // The order of these members matters, as they are initialised in the order of declaration: the
  // dispatcher comes from the machine, and the presenter is built from the dispatcher.
  EngineRoutineMachine m_;
  const GuestCallDispatcher dispatcher_ = m_.machine.dispatcher();
  ChoicePresenter presenter_{dispatcher_};
  RecordingChoiceServices services_;
  fixtures::IndexedScriptData sd_;
};

// --- the choice entries --------------------------------------------------------------------------

TEST_F(ChoicePresenterTest, TheChoiceEntriesReadAndWriteTheTask) {
  ram().store32(kTask + T::kFocus, 1);
  // A negative value, so that the entry's 64-bit answer shows the word being sign-extended to
  // 0xFFFFFFFFFFFFFFF0.
  ram().store32(kTask + T::kCommandContext, 0xFFFFFFF0);
  ram().store32(kTask + T::kForcedMode, 4);
  ram().store32(kTask + T::kForcedDecision, 5);
  struct Case {
    std::uint32_t entry;
    std::uint64_t a1;
    std::uint64_t answer;
  };
  const Case cases[] = {
      {0x117D08, 0, 100},
      {0x117D28, 0, kNames + 16},
      {0x117D40, 0, 0},
      {0x117D58, 0, 1},
      {0x117E08, 0, 0},
      {0x117E18, 0, 0},
      {0x118E20, 0, 0xFFFFFFFFFFFFFFF0},
      {0x118E28, 0, 4},
      {0x118E30, 0, 5},
      {0x11E828, 0, 1},
      {0x117D00, 2, 0},
      {0x117D58, 0, 2},
  };
  // The cases run in order on one task. With the focus at 1 the first ones answer for option 1,
  // such as its name at kNames + 16; then entry 0x117D00 stores its argument 2 as the focus, which
  // the last case reads back through 0x117D58.
  for (const Case& c : cases) {
    EXPECT_EQ(run_choice_entry(ram(), c.entry, kTask, c.a1), c.answer) << std::hex << c.entry;
  }
  // The building position against the count, signed: -1 with no options counts as the last.
  struct Building {
    std::uint32_t position;
    std::uint32_t count;
    std::uint64_t last;
  };
  for (const Building& b : {Building{0xFFFFFFFF, 0, 1}, Building{0, 3, 0}, Building{2, 3, 1}}) {
    ram().store32(kTask + T::kBuilding, b.position);
    ram().store32(kTask + T::kCount, b.count);
    EXPECT_EQ(run_choice_entry(ram(), 0x117D10, kTask, 0), b.last) << b.position << "/" << b.count;
  }
  EXPECT_EQ(message_of([&] { run_choice_entry(ram(), 0x117D60, kTask, 0); }),
            "Unrecovered choice entry 0x117d60");
}

// --- the hit test --------------------------------------------------------------------------------

TEST_F(ChoicePresenterTest, TheHitTestFindsAnOptionRowByRowInsideTheStage) {
  struct Case {
    const char* what;
    std::int32_t x;
    std::int32_t y;
    std::optional<std::uint32_t> option;
  };
  const Case cases[] = {
      {"option 0, first row", 150, 210, 0u},
      {"option 0, second row", 110, 240, 0u},
      {"right of option 0's second row, inside its first row's extent", 150, 240, std::nullopt},
      {"between two rows", 110, 225, std::nullopt},
      {"left of the leftmost glyph", 99, 210, std::nullopt},
      {"at a row's right edge", 160, 210, std::nullopt},
      {"option 2", 139, 323, 2u},
      {"below every option", 110, 330, std::nullopt},
  };
  // A box includes its left and top edges but not its right and bottom ones: x 160 misses the
  // glyph that ends at 160, while 139, 323 is the last pixel of the box 100, 300, 140, 324. Each
  // row is tested by its own extent, so 150, 240 misses because the second row ends at 120.
  for (const Case& c : cases) {
    EXPECT_EQ(choice_option_at_point(ram(), kManager, c.x, c.y), c.option) << c.what;
  }
  // The stage's last pixel can hit; the first one outside is refused before any read.
  Scene::place(ram(), kManager, {{0, 0, {{600, 400, 640, 448}}, 0, kNames}});
  EXPECT_EQ(choice_option_at_point(ram(), kManager, 639, 447), 0u);
  // Leaves no room for a single guest read and stays active until the test ends, which is why the
  // hit at 639, 447 is checked before it.
  const NativeAccessBudget none(ram(), 0);
  for (const auto& [x, y] : {std::pair{640, 0}, std::pair{0, 448}, std::pair{-1, 10}}) {
    EXPECT_EQ(choice_option_at_point(ram(), kManager, x, y), std::nullopt) << x << "," << y;
  }
}

TEST_F(ChoicePresenterTest, TheHitTestFindsNothingForAChoiceThePresenterRefuses) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t value;
    const char* message;
  };
  // The task's refusals come from its own check, the handler's from the step.
  const Case cases[] = {
      {"11 options", kTask + T::kCount, 11, "choice: invalid option count/focus"},
      {"no option", kTask + T::kCount, 0, "choice: invalid option count/focus"},
      {"mode 2", kTask + T::kState, 2,
       "choice: special/scripted/autoplay mode not implemented in ordinary pipeline"},
      {"another handler", kManager + M::kModeObject, 0x33E200, "choice: unexpected context"},
  };
  for (const Case& c : cases) {
    Scene::place(ram(), kManager, three_options());
    ram().store32(c.address, c.value);
    // The same damaged scene goes to both functions, and they report it differently: the hit test
    // quietly answers with no option, whereas the step throws the message.
    EXPECT_EQ(choice_option_at_point(ram(), kManager, 150, 210), std::nullopt) << c.what;
    EXPECT_EQ(message_of([&] { step(0x40); }), c.message) << c.what;
  }
  // An option with an empty range is never hit.
  Scene::place(ram(), kManager,
               {{100, 200, {}, 0, kNames}, {100, 260, {{0, 0, 640, 448}}, 0, kNames}});
  // The second option's box covers the whole stage, so the point lands there. The answer is 1, not
  // 0, because the empty option keeps its place in the numbering.
  EXPECT_EQ(choice_option_at_point(ram(), kManager, 150, 210), 1u);
}

TEST_F(ChoicePresenterTest, TheHitTestRefusesAPoolOrARangeBeyondWhatThePoolHolds) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"more used than capacity", Scene::kGlyphPool + GlyphPool::kCapacity, 3,
       "Source glyph pool count exceeds capacity"},
      {"more than 400 used", Scene::kGlyphPool + GlyphPool::kUsed, 401,
       "Source glyph pool count exceeds capacity"},
      {"a range past the used glyphs", kTask + T::kLastGlyphA, 5,
       "Choice references inactive glyph nodes"},
      {"a negative first glyph", kTask + T::kFirstGlyphA, 0xFFFFFFFF,
       "Choice references inactive glyph nodes"},
      {"a range ending before its start", kTask + T::kLastGlyphA, 0xFFFFFFFE,
       "Choice references inactive glyph nodes"},
  };
  for (const Case& c : cases) {
    Scene::place(ram(), kManager, three_options());
    ram().store32(c.address, c.value);
    // Unlike a refused choice, a broken pool makes the hit test throw. The scene uses 5 glyphs, so
    // a capacity of 3 is too small and a last index of 5 is one past the end. A last index of -1
    // after a first of 0 is the normal empty range; -2 is not.
    EXPECT_EQ(message_of([&] { choice_option_at_point(ram(), kManager, 150, 210); }), c.message)
        << c.what;
  }
}

// --- the presenter step --------------------------------------------------------------------------

TEST_F(ChoicePresenterTest, TheFocusMovesByButtonsAndPointerWithTheMarkFollowing) {
  struct Case {
    const char* what;
    std::uint32_t from;
    std::uint16_t buttons;
    std::int32_t pointed;
    std::uint32_t to;
    std::size_t requests;
  };
  const Case cases[] = {
      {"down at the last stays", 2, 0x40, -1, 2, 5},
      {"0x8000 at the last wraps", 2, 0x8000, -1, 0, 5},
      {"down", 0, 0x40, -1, 1, 5},
      {"up at the first stays", 0, 0x10, -1, 0, 5},
      {"up", 2, 0x10, -1, 1, 5},
      {"the pointer two options down", 0, 0, 2, 2, 10},
      {"the pointer on the focus", 1, 0, 1, 1, 0},
      {"no buttons", 1, 0, -1, 1, 0},
  };
  // The scene isn't placed again between cases, so each one sets its own starting focus. A single
  // focus step makes 5 requests, even when the focus stays where it is at either end. The pointer
  // walks option by option: from 0 to 2 it passes through 1 and makes 2 * 5 = 10 requests, while a
  // pointer already on the focus makes none.
  for (const Case& c : cases) {
    ram().store32(kTask + T::kFocus, c.from);
    const ChoiceStepResult result = step(c.buttons, c.pointed);
    EXPECT_EQ(focus(), c.to) << c.what;
    EXPECT_EQ(result.focus, c.to) << c.what;
    EXPECT_EQ(result.status, 1u) << c.what;
    EXPECT_EQ(result.requests.size(), c.requests) << c.what;
    EXPECT_EQ(result.confirm_pending, 0) << c.what;
  }
  // One move, in order: the old focus's glyphs restored (unread: level 128), the mark, the new
  // focus's glyphs; the mark sprite's target follows.
  mark_read(1);
  ram().store32(kTask + T::kFocus, 1);
  const ChoiceStepResult moved = step(0x40);
  EXPECT_EQ(summary(moved), (Summary{{0, 0x118150, 0},
                                     {0, 0x118150, 1},
                                     {3, 0x118308, 0},
                                     {0, 0x118BF8, 0},
                                     {0, 0x118BF8, 1}}));
  // Option 1 was marked as read, so its glyphs go back to level 64 instead of 128. Its first range
  // is glyph 3 alone; its second is empty, written as first 0 and last -1.
  EXPECT_EQ(moved.requests[0].red, 64u);
  EXPECT_EQ(moved.requests[0].first, 3);
  EXPECT_EQ(moved.requests[0].last, 3);
  EXPECT_EQ(moved.requests[1].first, 0);
  EXPECT_EQ(moved.requests[1].last, -1);
  // The mark stands 18 left of and 6 below the option's position: option 2 at 100, 300 gives 82,
  // 306. The request and the sprite's target in guest memory must agree.
  EXPECT_EQ(moved.requests[2].b, 82.0f);
  EXPECT_EQ(moved.requests[2].c, 306.0f);
  EXPECT_EQ(moved.requests[3].red, 128u);
  EXPECT_EQ(moved.requests[3].green, 64u);
  EXPECT_EQ(as_float(word(kFocusSprite + CursorSprite::kTargetX)), 82.0f);
  EXPECT_EQ(as_float(word(kFocusSprite + CursorSprite::kTargetY)), 306.0f);
  // The colour mode's tint.
  ram().store32(kManager + M::kGateWord, 1);
  // The focus is at 2 after the step before, so moving up restores option 2, which is unread. With
  // the gate word set its colour becomes red 92 and green 128.
  const ChoiceStepResult tinted = step(0x10);
  EXPECT_EQ(tinted.requests[0].red, 92u);
  EXPECT_EQ(tinted.requests[0].green, 128u);
}

TEST_F(ChoicePresenterTest, AFocusCallbackIsInvokedWithTheNewFocusAndCanHoldTheFocus) {
  ram().store32(kFocusCallbackWord, kFocusCallback);
  // Without this the step would refuse the callback's address instead of invoking it.
  services_.accept({kFocusCallback});
  EXPECT_EQ(step(0x40).focus, 1u);
  ASSERT_EQ(services_.invocations().size(), 1u);
  EXPECT_EQ(services_.invocations()[0].address, kFocusCallback);
  // The callback receives the new focus, 1, as its only argument.
  EXPECT_EQ(services_.invocations()[0].arguments, (std::vector<std::uint64_t>{1}));
  // A callback that puts the focus back each time: the pointer gives up after count steps.
  services_.act(kFocusCallback, [](GuestRam& ram, const std::vector<std::uint64_t>&) {
    ram.store32(kTask + T::kFocus, 0);
    return std::uint64_t{0};
  });
  ram().store32(kTask + T::kFocus, 0);
  // Taken after the focus is set back to 0, so the comparison covers the writes of the failed step
  // as well as those the callback made during it.
  const std::vector<std::uint8_t> before = memory();
  EXPECT_EQ(message_of([&] { step(0, 2); }),
            "choice: source callback prevents bounded mouse focus navigation");
  EXPECT_EQ(memory(), before);
}

TEST_F(ChoicePresenterTest, TheConfirmationRequestsItsEffectsInOrderAndHandsOverToTheTransfer) {
  // Slot 5 of the effect task pool, whose records are 48 bytes long. The armed page record points
  // to it, which gives the confirmation a task to stop.
  constexpr std::uint32_t kSignalled = Scene::kTaskPool + 48 * 5;
  ram().store32(kSignalled + EffectTask::kActive, 1);
  ram().store32(Scene::kLineLimit + PageRecord::kArmed, 1);
  ram().store32(Scene::kLineLimit + PageRecord::kSignalTask, kSignalled);
  ram().store32(kConfirmCallbackWord, kConfirmCallback);
  services_.accept({kConfirmCallback});
  ram().store32(kFocusSprite + CursorSprite::kShown, 1);
  ram().store32(kTask + T::kFocus, 1);
  const ChoiceStepResult result = step(0x2000);
  EXPECT_EQ(summary(result), (Summary{{0, 0x118150, 0},
                                      {0, 0x118150, 1},
                                      {4, 0x16CC38, 2},
                                      {6, 0x17D3B8, 0},
                                      {1, 0x117E30, 0},
                                      {1, 0x117E30, 1},
                                      {1, 0x117E30, 0},
                                      {1, 0x117E30, 1},
                                      {7, 0x119E70, 0}}));
  // Requests 4 to 7 are for the options that were not chosen, two ranges each. Request 4 covers
  // option 0's glyphs 0 to 2 and request 6 starts at option 2's glyph 4; glyph 3 of the chosen
  // option 1 is passed over.
  EXPECT_EQ(result.requests[4].first, 0);
  EXPECT_EQ(result.requests[4].last, 2);
  EXPECT_EQ(result.requests[4].a, -8.0f);
  EXPECT_EQ(result.requests[6].first, 4);
  const ChoiceEffectRequest& overlay = result.requests[3];
  EXPECT_EQ(overlay.a, Scene::kOverlayStart);
  EXPECT_EQ(overlay.b, Scene::kOverlayLevel);
  EXPECT_EQ(overlay.p, Scene::kOverlay);
  EXPECT_EQ(overlay.q, Scene::kOverlaySub);
  EXPECT_EQ(overlay.r, 0x17D3E0u);
  EXPECT_EQ(result.requests[8].p, kSignalled);
  EXPECT_EQ(result.confirm_pending, 1);
  EXPECT_EQ(result.focus, 1u);
  EXPECT_EQ(word(kFocusSprite + CursorSprite::kShown), 0u);
  EXPECT_EQ(word(Scene::kOverlay + 20), 0x17D3E0u);
  EXPECT_EQ(as_float(word(Scene::kOverlaySub + 20)), Scene::kOverlayStart);
  EXPECT_EQ(word(kSignalled + EffectTask::kStopRequest), 1u);
  EXPECT_EQ(word(Scene::kLineLimit + PageRecord::kSignalTask), 0u);
  // Confirming does not move the script yet. It installs the transfer handler as the mode object,
  // and a later step that finds it there carries out the transfer.
  EXPECT_EQ(word(kManager + M::kModeObject), kTransferHandler);
  ASSERT_EQ(services_.invocations().size(), 1u);
  EXPECT_EQ(services_.invocations()[0].address, kConfirmCallback);
  EXPECT_EQ(services_.invocations()[0].arguments, (std::vector<std::uint64_t>{1}));
  // The features asked, in order.
  EXPECT_EQ(services_.features_asked(), (std::vector<int>{0, 4, 1, 6, 7}));
  // A click confirms as the buttons do; without a transfer handler its getter is invoked.
  Scene::place(ram(), kManager, three_options());
  ram().store32(kTransferWord, 0);
  services_.accept({0x11EB28}).answer(0x11EB28, {0x33E100});
  // The pointer moves the focus from 0 to 2 and the click confirms it within the same step.
  EXPECT_EQ(step(0, 2, true).confirm_pending, 1);
  EXPECT_EQ(word(kManager + M::kModeObject), 0x33E100u);
}

TEST_F(ChoicePresenterTest, EveryRefusalLeavesGuestMemoryAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::uint16_t buttons;
    std::int32_t pointed;
    const char* message;
  };
  // Address and value are captured by copy because the returned function runs later, in the loop,
  // when the parameters of this call are gone.
  const auto set = [this](std::uint32_t address, std::uint32_t value) {
    return [this, address, value] { ram().store32(address, value); };
  };
  const std::uint32_t nan = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
  const std::uint32_t infinity =
      std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
  const std::vector<Case> cases = {
      {"11 options", set(kTask + T::kCount, 11), 0x40, -1, "choice: invalid option count/focus"},
      {"focus past the count", set(kTask + T::kFocus, 3), 0x40, -1,
       "choice: invalid option count/focus"},
      {"mode 2", set(kTask + T::kState, 2), 0x40, -1,
       "choice: special/scripted/autoplay mode not implemented in ordinary pipeline"},
      {"a scripted choice", set(kTask + T::kForcedMode, 1), 0x40, -1,
       "choice: special/scripted/autoplay mode not implemented in ordinary pipeline"},
      {"a special choice", set(kTask + T::kSpecial, 1), 0x40, -1,
       "choice: special/scripted/autoplay mode not implemented in ordinary pipeline"},
      {"auto-advance", set(kManager + M::kAutoAdvanceActive, 1), 0x40, -1,
       "choice: special/scripted/autoplay mode not implemented in ordinary pipeline"},
      {"another handler", set(kManager + M::kModeObject, 0x33E200), 0x40, -1,
       "choice: unexpected context"},
      {"a pointer past the options", [] {}, 0, 3, "choice: mouse target outside original options"},
      {"an unaccepted focus callback", set(kFocusCallbackWord, kFocusCallback), 0x40, -1,
       "choice: unresolved source dependency 0x00142200"},
      {"an unaccepted confirm callback", set(kConfirmCallbackWord, kConfirmCallback), 0x2000, -1,
       "choice: unresolved source dependency 0x00142300"},
      {"a frontend without the mark",
       [this] {
         // Kind 3, the mark, is missing. Moving the focus with 0x40 needs it along with kind 0.
         services_.features = {0, 1, 4, 6, 7};
       },
       0x40, -1, "choice: frontend effect implementation missing"},
      {"a frontend without the overlay",
       [this] {
         // Kind 6 is missing. A confirmation asks for 0, 4 and 1 before it, so the step is refused
         // only at the fourth question.
         services_.features = {0, 1, 3, 4, 7};
       },
       0x2000, -1, "choice: frontend effect implementation missing"},
      {"a NaN start level", set(Scene::kOverlaySub + 24, nan), 0x2000, -1,
       "choice: nonfinite presentation task state"},
      {"an infinite level", set(Scene::kOverlaySub + 16, infinity), 0x2000, -1,
       "choice: nonfinite presentation task state"},
      {"a first range up to 400", set(kTask + T::kLastGlyphA, 400), 0x40, -1,
       "choice: invalid original glyph range"},
      {"a second range up to 100", set(kTask + T::kLastGlyphB, 100), 0x40, -1,
       "choice: invalid original glyph range"},
      {"a callback that invalidates the focus",
       [this] {
         ram().store32(kFocusCallbackWord, kFocusCallback);
         services_.accept({kFocusCallback});
         services_.act(kFocusCallback, [](GuestRam& ram, const std::vector<std::uint64_t>&) {
           // There are three options, so 7 is out of range. The step must check the focus again
           // after the callback returns and must also undo this write.
           ram.store32(kTask + T::kFocus, 7);
           return std::uint64_t{0};
         });
       },
       0x40, -1, "choice: callback invalidated focus"},
  };
  for (const Case& c : cases) {
    Scene::place(ram(), kManager, three_options());
    // These words are cleared by hand because an earlier case may have set them; the choice itself
    // is put back by placing the scene again.
    for (const std::uint32_t cleared :
         {kManager + M::kAutoAdvanceActive, kFocusCallbackWord, kConfirmCallbackWord}) {
      ram().store32(cleared, 0);
    }
    // Cases also change the features, the accepted addresses and the callback actions, so the
    // services start anew each time.
    services_ = RecordingChoiceServices{};
    services_.every_feature();
    c.damage();
    // Taken after the damage, since the step has to leave the damaged memory as it found it, not
    // repair it.
    const std::vector<std::uint8_t> before = memory();
    EXPECT_EQ(message_of([&] { step(c.buttons, c.pointed); }), c.message) << c.what;
    EXPECT_EQ(memory(), before) << c.what;
    // The exception must also end the step's transaction and access budget. If either stayed open,
    // the next step on this memory would be refused as nested.
    EXPECT_FALSE(ram().in_transaction()) << c.what;
    EXPECT_FALSE(ram().budget_active()) << c.what;
  }
}

TEST_F(ChoicePresenterTest, TheStepRefusesToNestAndNavigateNeedsItsCallersTransaction) {
  ChoiceInput input;
  ChoiceStepResult result;
  {
    // An active budget of the caller is enough for a refusal, even with accesses left in it.
    const NativeAccessBudget budget(ram(), 10);
    EXPECT_EQ(message_of([&] { presenter_.step(result, ram(), kManager, input, services_); }),
              "Invalid/nested native access budget");
  }
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { presenter_.step(result, ram(), kManager, input, services_); }),
              "Nested guest transactions are unsupported");
    // A step refused because of the open transaction must not leave an access budget behind
    // either.
    EXPECT_FALSE(ram().budget_active());
  }
  // Both scopes above have ended, so no transaction is open here. Unlike step, navigate doesn't
  // open one and refuses to run without its caller's.
  EXPECT_EQ(message_of([&] { presenter_.navigate(result, ram(), kManager, input, services_); }),
            "choice context requires caller transaction");
  // With no frontend at all the first effect question stops the step.
  NoExternalChoice none;
  // A button is needed to reach an effect: with no buttons and no pointer the step has nothing to
  // request.
  input.buttons = 0x40;
  const std::vector<std::uint8_t> before = memory();
  EXPECT_EQ(message_of([&] { presenter_.step(result, ram(), kManager, input, none); }),
            "choice: frontend effect implementation missing");
  EXPECT_EQ(memory(), before);
}

// --- the transfer --------------------------------------------------------------------------------

TEST_F(ChoicePresenterTest, TheTransferMovesTheScriptToTheFocusedOptionsLabel) {
  TranslatedFunctionTable& t = m_.table();
  register_script_data(t);
  register_manager(t);
  register_screen_task(t);
  register_text_format(t);
  for (const std::uint32_t callee :
       {0x10F110u, 0x11DAC0u, 0x11E4B0u, 0x114AE0u, 0x175F78u, 0x117560u, 0x19CB50u, 0x142400u}) {
    // These callees are given to the machine's stand_ins rather than registered as translated
    // code, so the transfer's calls to them have somewhere to go.
    m_.stand_ins.add(t, callee);
  }
  // The normal handler: its entry method (word 3) keeps media indices as they are.
  constexpr std::uint32_t kNormal = 0x33E300;
  // The step finds the handler through three words: 0x235F3C holds the object, the object's first
  // word holds its method table, and word 3 of that table, at offset 12, holds the entry method
  // 0x142400.
  ram().store32(0x235F3C, kNormal);
  ram().store32(kNormal, 0x33E340);
  ram().store32(0x33E340 + 12, 0x142400);
  ram().store32(kManager + M::kReadbackContext, fixtures::SyntheticManager::kReadbackContext);
  ram().store32(kManager + M::kPageRecord, Scene::kLineLimit);
  ram().store32(sd_.script_data + ScriptDataRecord::kCurrentBlock, 0);
  // The script starts at the label of option 0, so arriving at the label of option 2 is a visible
  // change.
  ram().store32(sd_.script_data + ScriptDataRecord::kCurrentLabel, sd_.label_id(ram(), 0, "o0"));

  // Stored directly, as a confirmation would leave it, so that a step without buttons goes
  // straight to the transfer.
  ram().store32(kManager + M::kModeObject, kTransferHandler);
  ram().store32(kTask + T::kFocus, 2);
  services_.renderer = false;
  const ChoiceStepResult result = step(0);
  EXPECT_EQ(summary(result), (Summary{{5, 0x118250, 0}, {2, 0x117EE8, 0}, {2, 0x117EE8, 1}}));
  EXPECT_EQ(result.requests[0].b, static_cast<float>(Scene::kCommandX));
  EXPECT_EQ(result.requests[0].c, static_cast<float>(Scene::kCommandY));
  // The two requests of kind 2 concern the focused option: glyph 4 belongs to option 2.
  EXPECT_EQ(result.requests[1].first, 4);
  EXPECT_EQ(result.transferred, 1);
  EXPECT_EQ(result.confirm_pending, 0);
  EXPECT_EQ(word(kManager + M::kModeObject), kNormal);
  EXPECT_EQ(word(sd_.script_data + ScriptDataRecord::kCurrentLabel), sd_.label_id(ram(), 0, "o2"));
  // Label "o2" was built at code offset 8 of block 0, hence the block's base plus 8.
  EXPECT_EQ(word(sd_.script_data + ScriptDataRecord::kReadPointer0), sd_.bases[0] + 8);
  EXPECT_EQ(word(Scene::kResumeRecord + 20), 1u);
  EXPECT_EQ(services_.features_asked(), (std::vector<int>{5, 2}));

  // A frontend renderer that has taken the choice over leaves everything pending.
  Scene::place(ram(), kManager, three_options());
  ram().store32(kManager + M::kModeObject, kTransferHandler);
  // With the renderer holding the choice, the step makes no requests and keeps the transfer
  // handler installed, so the transfer stays open for a later step.
  services_.renderer = true;
  const ChoiceStepResult held = step(0);
  EXPECT_EQ(held.confirm_pending, 1);
  EXPECT_EQ(held.transferred, 0);
  EXPECT_TRUE(held.requests.empty());
  EXPECT_EQ(word(kManager + M::kModeObject), kTransferHandler);
}

}  // namespace
}  // namespace hq7
