// The choice record's routines on a real font object: the focus callback over the pad, the
// pointer and the forced move script, with every glyph record of both lists checked after each
// case; the fade of the other options and its budget; the confirm's and the transfer's calls in
// order; and the choice entries against the native accessors.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/choice_focus_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "guest/choice_record.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "script/choice_presenter.h"

namespace hq7 {
namespace {

using fixtures::ChoiceFocusMachine;
using fixtures::ChoiceOptionGlyphs;
using fixtures::message_of;
using fixtures::StandInCall;
using C = ChoiceRecord;
using Callee = ChoiceFocusMachine::Callee;
using Targets = std::vector<std::uint32_t>;

// Holds the first three bytes of a glyph record. The defaulted comparison lets one EXPECT_EQ check
// all three channels together.
struct Colour {
  std::uint8_t red, green, blue;
  bool operator==(const Colour&) const = default;
};

// The checks can tell an unpainted glyph from a painted one only while this build colour differs
// from the painted colours below.
constexpr std::uint8_t kStart = ChoiceFocusMachine::kGlyphColour;
constexpr Colour kUntouched{kStart, kStart, kStart};
constexpr Colour kFocus{128, 64, 64};
constexpr Colour kResting{128, 128, 128};
constexpr Colour kTaken{64, 64, 64};
// Expected in special mode for an option not read before, both when the focus leaves it and when
// it is confirmed.
constexpr Colour kSpecialResting{112, 64, 0};
// The gate word outranks the read state: the gated case below also answers that the option was
// read, yet expects this colour and not kTaken.
constexpr Colour kGated{92, 128, 128};

// Three options of four glyphs in the first list and two in the second; the second option's text
// begins at (200, 300). The lists hold two more glyphs each that belong to no option.
const std::vector<ChoiceOptionGlyphs> kOptions = {
    {0, 4, 0, 2, 100, 100}, {4, 4, 2, 2, 200, 300}, {8, 4, 4, 2, 100, 160}};
// The options cover glyphs 0 to 11 of the first list and 0 to 5 of the second, so 12, 13 and 6, 7
// are the strays that catch a walk running past its option.
constexpr std::uint32_t kUsedA = 14;
constexpr std::uint32_t kUsedB = 8;

// The default pointer of -1 rests on no option, which leaves the move to the buttons.
ChoiceInput pad(std::uint16_t buttons, std::int32_t pointer = -1) {
  return ChoiceFocusMachine::input(buttons, pointer);
}

// googletest constructs this fixture anew for each test, so only cases inside one test can affect
// each other; those call build again to start over.
class ChoiceFocusTest : public testing::Test {
 protected:
  GuestRam& ram() { return m_.ram(); }
  // Count must not exceed the three entries of kOptions, since it is added to the iterator
  // unchecked. The log is cleared last so that calls made while building never show up in a test's
  // expected call list.
  void build(std::uint32_t count) {
    m_.release_pad();
    m_.build_choice(std::vector<ChoiceOptionGlyphs>(kOptions.begin(), kOptions.begin() + count),
                    kUsedA, kUsedB);
    m_.stand_ins.clear_log();
  }
  // Stores a whole word. The forced script's waits and moves are single bytes and need store8
  // instead, or the neighbouring steps would be overwritten.
  void set(std::uint32_t offset, std::uint32_t value) {
    ram().store32(ChoiceFocusMachine::kChoice + offset, value);
  }

  Colour colour(std::uint32_t list, std::uint32_t index) {
    const std::uint32_t record = m_.glyph(list, index);
    return {ram().load8(record), ram().load8(record + 1), ram().load8(record + 2)};
  }
  // Every glyph of both lists: an option's glyphs in its colour, the others untouched; alphas and
  // steps as built, but for the fading options' steps.
  void expect_glyphs(const std::vector<Colour>& colours, const std::vector<bool>& fading = {}) {
    const std::uint32_t used[2] = {kUsedA, kUsedB};
    for (std::uint32_t list = 0; list < 2; ++list) {
      for (std::uint32_t i = 0; i < used[list]; ++i) {
        Colour expected = kUntouched;
        bool fades = false;
        for (std::uint32_t o = 0; o < colours.size(); ++o) {
          const std::int32_t first = list == 0 ? kOptions[o].first_a : kOptions[o].first_b;
          const std::int32_t count = list == 0 ? kOptions[o].count_a : kOptions[o].count_b;
          // The range is half-open: option 1 owns glyphs 4 to 7 of the first list and 2 to 3 of
          // the second. The ranges in kOptions do not overlap, so at most one option claims a
          // glyph. The cast keeps the comparison signed on both sides.
          if (static_cast<std::int32_t>(i) >= first &&
              static_cast<std::int32_t>(i) < first + count) {
            expected = colours[o];
            fades = o < fading.size() && fading[o];
          }
        }
        const std::uint32_t record = m_.glyph(list, i);
        EXPECT_EQ(colour(list, i), expected) << "list " << list << " glyph " << i;
        // Alpha must stay as built even for a fading option, because the fade sets only the step
        // that later changes it.
        EXPECT_EQ(ram().load32(record + GlyphRecord::kAlpha), ChoiceFocusMachine::kGlyphAlpha)
            << "list " << list << " glyph " << i;
        EXPECT_EQ(ram().load32(record + GlyphRecord::kAlphaStep),
                  fades ? ChoiceFocusMachine::kFadeStep : 0u)
            << "list " << list << " glyph " << i;
      }
    }
  }
  // Gives the option number passed to each focus-changed callback, so a repaint without a move
  // appears as the unchanged focus.
  std::vector<std::uint32_t> focus_changes() {
    std::vector<std::uint32_t> changes;
    for (const StandInCall& call : m_.stand_ins.calls_to(Callee::kFocusChanged)) {
      changes.push_back(call.a0);
    }
    return changes;
  }
  // Returns the raw word. The target coordinates are single-precision floats, so they are compared
  // as bit patterns.
  std::uint32_t cursor(std::uint32_t offset) {
    return ram().load32(CursorSprite::at(CursorSprite::kChoiceFocusMark) + offset);
  }

  ChoiceFocusMachine m_;
};

// The edge cases of the focus callback: each a number of options, a focus, the pad and pointer of
// its runs, and the focus, colours, focus-changed callbacks and cursor that follow.
struct FocusCase {
  const char* what;
  // The case uses this many options from the start of kOptions.
  std::uint32_t count;
  std::uint32_t focus;
  ChoiceInput input;
  // The same input is given on each run, as if it were held.
  std::uint32_t runs;
  std::uint32_t final_focus;
  std::vector<Colour> colours;
  // An empty list also skips the cursor check, as no callback means no new target to compare.
  std::vector<std::uint32_t> changes;
  // The answer scripted for the visited query; 1 stands for an option read before.
  std::int32_t visited = 0;
  bool special = false;
  bool gated = false;
};

TEST_F(ChoiceFocusTest, TheFocusCallbacksEdgeCases) {
  // In these masks 0x0040 is down, 0x0010 is up, 0x8000 is the step that wraps, and 0x2000 is a
  // decide button. A move paints the option left and the option reached; a move stopped at an end
  // repaints the focus alone. Down wins over both others: 0x0050 goes from 0 to 1, and 0x8040 on
  // the last option stays at 2.
  const FocusCase cases[] = {
      {"down on the last option keeps it and repaints it",
       3,
       2,
       pad(0x0040),
       1,
       2,
       {kUntouched, kUntouched, kFocus},
       {2}},
      {"0x8000 on the last option wraps to the first",
       3,
       2,
       pad(0x8000),
       1,
       0,
       {kFocus, kUntouched, kResting},
       {0}},
      {"0x8000 with down on the last option stays",
       3,
       2,
       pad(0x8040),
       1,
       2,
       {kUntouched, kUntouched, kFocus},
       {2}},
      {"up on the first option stays",
       3,
       0,
       pad(0x0010),
       1,
       0,
       {kFocus, kUntouched, kUntouched},
       {0}},
      {"up with down moves down", 3, 0, pad(0x0050), 1, 1, {kResting, kFocus, kUntouched}, {1}},
      {"a decide button moves and paints nothing",
       3,
       1,
       pad(0x2000),
       1,
       1,
       {kUntouched, kUntouched, kUntouched},
       {}},
      {"one option: down keeps the focus and repaints", 1, 0, pad(0x0040), 1, 0, {kFocus}, {0}},
      {"one option: up keeps the focus and repaints", 1, 0, pad(0x0010), 1, 0, {kFocus}, {0}},
      {"the pointer on the focus drops down",
       3,
       1,
       pad(0x0040, 1),
       1,
       1,
       {kUntouched, kUntouched, kUntouched},
       {}},
      {"the pointer two above the focus: one option per run",
       3,
       2,
       pad(0, 0),
       2,
       0,
       {kFocus, kResting, kResting},
       {1, 0}},
      {"the gate word: the option left rests in its colour",
       3,
       0,
       pad(0x0040),
       1,
       1,
       {kGated, kFocus, kUntouched},
       {1},
       1,
       false,
       true},
      {"an option read before rests taken",
       3,
       0,
       pad(0x0040),
       1,
       1,
       {kTaken, kFocus, kUntouched},
       {1},
       1},
      {"special: an option not read before keeps its colour when focused",
       3,
       0,
       pad(0x0040),
       1,
       1,
       {kSpecialResting, kUntouched, kUntouched},
       {1},
       0,
       true},
      {"special: an option read before takes the focus colour",
       3,
       0,
       pad(0x0040),
       1,
       1,
       {kTaken, kFocus, kUntouched},
       {1},
       1,
       true},
  };
  for (const FocusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The callback changes the focus and the glyph colours, so each case needs a fresh record.
    build(c.count);
    set(C::kFocus, c.focus);
    set(C::kSpecial, c.special ? 1 : 0);
    // The gate word sits in the manager record, not the choice record. It is written for ungated
    // cases too, so that a gated case cannot leak into the next.
    ram().store32(ChoiceFocusMachine::kManager + ManagerRecord::kGateWord, c.gated ? 1 : 0);
    m_.stand_ins.script(Callee::kVisited, {c.visited});
    // With the pointer on 0 and the focus on 2, the first run reaches 1 and the second 0, which
    // gives the changes {1, 0} and leaves options 2 and 1 resting.
    for (std::uint32_t run = 0; run < c.runs; ++run) m_.focus_callback(c.input);
    EXPECT_EQ(m_.choice_word(C::kFocus), c.final_focus);
    expect_glyphs(c.colours);
    EXPECT_EQ(focus_changes(), c.changes);
    if (!c.changes.empty()) {
      // Read as signed so that a text position below 18 would give a negative target and not wrap
      // to a huge one.
      const auto x = static_cast<std::int32_t>(m_.choice_word(C::word(C::kTextX, c.final_focus)));
      const auto y = static_cast<std::int32_t>(m_.choice_word(C::word(C::kTextY, c.final_focus)));
      // The cursor stands 18 left of the option's text and 6 below its top: option 0 at (100, 100)
      // gives (82, 106).
      EXPECT_EQ(cursor(CursorSprite::kTargetX), EeScalarArithmetic::int_to_single(x - 18));
      EXPECT_EQ(cursor(CursorSprite::kTargetY), EeScalarArithmetic::int_to_single(y + 6));
    }
  }
  ram().store32(ChoiceFocusMachine::kManager + ManagerRecord::kGateWord, 0);
}

TEST_F(ChoiceFocusTest, TheCursorOfAnOptionAt200And300StandsAt182And306) {
  build(3);
  m_.focus_callback(pad(0x0040));
  EXPECT_EQ(m_.choice_word(C::kFocus), 1u);
  // The literal bit patterns check the result without int_to_single, which the case table above
  // relies on.
  EXPECT_EQ(cursor(CursorSprite::kTargetX), 0x43360000u);  // 182.0
  EXPECT_EQ(cursor(CursorSprite::kTargetY), 0x43990000u);  // 306.0
}

// The forced script of two steps (wait 2, then down; wait 0, then decide) over its ticks: two
// count the wait down, the third moves the focus down, the fourth sets the decision without a
// move, and a script at its end changes nothing. The pad plays no part.
TEST_F(ChoiceFocusTest, TheForcedScriptTakesItsStepsAfterTheirWaits) {
  build(3);
  set(C::kForcedMode, 1);
  set(C::kForcedSteps, 2);
  // Waits and moves are parallel byte arrays, with step n at offset n. Move 1 is down and move 0
  // is decide.
  ram().store8(ChoiceFocusMachine::kChoice + C::kForcedWaits, 2);
  ram().store8(ChoiceFocusMachine::kChoice + C::kForcedMoves, 1);
  ram().store8(ChoiceFocusMachine::kChoice + C::kForcedWaits + 1, 0);
  ram().store8(ChoiceFocusMachine::kChoice + C::kForcedMoves + 1, 0);
  struct Tick {
    // Expected value of the first step's wait byte, which the callback counts down in place.
    std::uint32_t wait;
    std::uint32_t next;
    std::uint32_t focus;
    std::uint32_t decision;
  };
  // The tick that brings the wait to 0 does not yet take the step; the next one does. The second
  // step has no wait, so it is taken on the very next tick. The last row repeats the one before
  // because both steps are used up.
  const Tick ticks[] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 0}, {0, 2, 1, 1}, {0, 2, 1, 1}};
  for (std::size_t t = 0; t < std::size(ticks); ++t) {
    SCOPED_TRACE("tick " + std::to_string(t + 1));
    // Up is held on every tick. If the pad were read, it would repaint option 0 at the start and
    // pull the focus back from 1 later.
    m_.focus_callback(pad(0x0010));
    EXPECT_EQ(ram().load8(ChoiceFocusMachine::kChoice + C::kForcedWaits), ticks[t].wait);
    EXPECT_EQ(m_.choice_word(C::kForcedNext), ticks[t].next);
    EXPECT_EQ(m_.choice_word(C::kFocus), ticks[t].focus);
    EXPECT_EQ(m_.choice_word(C::kForcedDecision), ticks[t].decision);
  }
  expect_glyphs({kResting, kFocus, kUntouched});
  // A single callback shows that the waiting ticks, the decision and the finished script did not
  // repaint the focus.
  EXPECT_EQ(focus_changes(), (std::vector<std::uint32_t>{1}));
}

// The decision fades every option but the focused one; each further option charges the budget at
// the loop head (options without glyphs, whose walks charge nothing, show it alone), so a budget
// one short refuses there with memory as it was.
TEST_F(ChoiceFocusTest, TheFadeWritesTheStepOfTheOtherOptionsAndChargesEachFurtherOption) {
  build(3);
  set(C::kFocus, 1);
  // The colours stay untouched because the fade writes only alpha steps, and it passes over option
  // 1, the focus.
  m_.call(0x117E30, {{kA0, ChoiceFocusMachine::kChoice}});
  expect_glyphs({kUntouched, kUntouched, kUntouched}, {true, false, true});

  // Called directly because build can only take options from kOptions, all of which have glyphs
  // that would charge the budget too.
  m_.build_choice({{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, kUsedA, kUsedB);
  set(C::kFocus, 1);
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  // Three options mean two charges, for the second and the third, so a budget of 1 runs out at the
  // third.
  m_.branch_budget = 1;
  {
    // The inner block ends the transaction, with nothing committed, before memory is compared with
    // the snapshot.
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] {
                m_.call(0x117E30, {{kA0, ChoiceFocusMachine::kChoice}});
              }),
              "EE branch budget exhausted at 0x117e7c");
  }
  EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == before);
  // Exactly enough for the two charges; the empty message means that nothing was thrown.
  m_.branch_budget = 2;
  EXPECT_EQ(message_of([&] { m_.call(0x117E30, {{kA0, ChoiceFocusMachine::kChoice}}); }), "");
}

TEST_F(ChoiceFocusTest, TheConfirmRestsTheOptionHidesTheCursorStartsTheOverlayAndFades) {
  for (const bool special : {false, true}) {
    SCOPED_TRACE(special ? "special" : "ordinary");
    build(3);
    set(C::kFocus, 1);
    set(C::kSpecial, special ? 1 : 0);
    // Set to shown first, so that the zero checked below must come from the confirm.
    ram().store32(CursorSprite::at(CursorSprite::kChoiceFocusMark) + CursorSprite::kShown, 1);
    m_.call(0x118288, {{kA0, ChoiceFocusMachine::kChoice}});
    Targets expected = {Callee::kManager,     Callee::kPageRecord, Callee::kManager,
                        Callee::kOptionQuery, Callee::kVisited,    Callee::kManager,
                        Callee::kFont,        Callee::kOverlay};
    // Only the ordinary confirm looks up the manager and font a second time, for the fade. Special
    // mode skips it, which is why no step is expected there.
    if (!special) expected.insert(expected.end(), {Callee::kManager, Callee::kFont});
    expected.insert(expected.end(), {Callee::kDecided, Callee::kReleaseTask});
    // Comparing the whole list makes an extra, missing or reordered call fail.
    EXPECT_EQ(m_.stand_ins.targets(), expected);
    EXPECT_EQ(m_.stand_ins.calls_to(Callee::kOverlay).front().a0, ChoiceFocusMachine::kManager);
    // The decided callback receives the number of the focused option.
    EXPECT_EQ(m_.stand_ins.calls_to(Callee::kDecided).front().a0, 1u);
    EXPECT_EQ(m_.stand_ins.calls_to(Callee::kReleaseTask).front().a0,
              ChoiceFocusMachine::kPageRecord);
    EXPECT_EQ(cursor(CursorSprite::kShown), 0u);
    expect_glyphs({kUntouched, special ? kSpecialResting : kResting, kUntouched},
                  {!special, false, !special});
  }
}

TEST_F(ChoiceFocusTest, TheTransferRestoresTheTextAndMovesTheScriptToTheDecidedTarget) {
  for (const bool special : {false, true}) {
    SCOPED_TRACE(special ? "special" : "ordinary");
    build(3);
    set(C::kFocus, 2);
    set(C::kSpecial, special ? 1 : 0);
    set(C::kCommandX, 40);
    set(C::kCommandY, 50);
    // Starts on the decided handler so that the ordinary path's switch to the ordinary handler is
    // visible; the special path must leave it in place.
    ram().store32(ChoiceFocusMachine::kManager + ManagerRecord::kModeObject,
                  ChoiceFocusMachine::kDecidedHandler);
    m_.call(0x118D68, {{kA0, ChoiceFocusMachine::kChoice}});
    Targets expected = {Callee::kManager, Callee::kResumeRecord, Callee::kScriptData,
                        Callee::kManager, Callee::kFont,         Callee::kTextPosition,
                        Callee::kManager, Callee::kFont};
    // Special mode restores the text and sets the skip but never fetches the ordinary handler or
    // transfers the script.
    if (!special) expected.insert(expected.end(), {Callee::kOrdinaryGetter, Callee::kTransfer});
    expected.push_back(Callee::kSetSkip);
    EXPECT_EQ(m_.stand_ins.targets(), expected);
    const StandInCall position = m_.stand_ins.calls_to(Callee::kTextPosition).front();
    EXPECT_EQ(position.a0, m_.font.font);
    // The text position comes from the record's command coordinates, 40 and 50 here, not from the
    // option's own text position.
    EXPECT_EQ(position.a1, 40u);
    EXPECT_EQ(position.a2, 50u);
    EXPECT_EQ(m_.stand_ins.calls_to(Callee::kSetSkip).front().a0,
              ChoiceFocusMachine::kResumeRecord);
    EXPECT_EQ(ram().load32(ChoiceFocusMachine::kManager + ManagerRecord::kModeObject),
              special ? ChoiceFocusMachine::kDecidedHandler : ChoiceFocusMachine::kOrdinaryHandler);
    if (!special) {
      const StandInCall transfer = m_.stand_ins.calls_to(Callee::kTransfer).front();
      EXPECT_EQ(transfer.a0, ChoiceFocusMachine::kScriptData);
      // Block and name are both taken at index 2, the focused option.
      EXPECT_EQ(transfer.a1, m_.choice_word(C::word(C::kTargetBlocks, 2)));
      EXPECT_EQ(transfer.a2, m_.choice_word(C::word(C::kTargetNames, 2)));
      EXPECT_EQ(transfer.a3, 0u);
    }
    // The decided option's glyphs are transparent in both lists.
    for (std::uint32_t list = 0; list < 2; ++list) {
      // These numbers repeat the third entry of kOptions, glyphs 8 to 11 and 4 to 5, and must
      // change along with it.
      const std::uint32_t first = list == 0 ? 8 : 4;
      const std::uint32_t count = list == 0 ? 4 : 2;
      for (std::uint32_t i = 0; i < (list == 0 ? kUsedA : kUsedB); ++i) {
        const bool decided = i >= first && i < first + count;
        EXPECT_EQ(ram().load32(m_.glyph(list, i) + GlyphRecord::kAlpha),
                  decided ? 0u : ChoiceFocusMachine::kGlyphAlpha)
            << list << " " << i;
      }
    }
  }
}

// The seven choice entries give what the native accessors give.
TEST_F(ChoiceFocusTest, TheChoiceEntriesAnswerAsTheNativeAccessors) {
  build(3);
  // Six entries that only need the record; the seventh, the state store, takes a second argument
  // and is checked on its own below.
  constexpr std::uint32_t kEntries[] = {0x117D28, 0x117D40, 0x117E08, 0x117E18, 0x118E28, 0x118E30};
  for (const std::uint32_t focus : {0u, 1u, 2u}) {
    // The decision is set to one more than the mode, giving 0 and 1 or 0xFFFFFFFE and 0xFFFFFFFF.
    // An entry that read the wrong one of the two words would return a different value, and the
    // high bits expose a lost or altered upper half.
    for (const std::uint32_t forced : {0u, 0xFFFFFFFEu}) {
      set(C::kFocus, focus);
      set(C::kForcedMode, forced);
      set(C::kForcedDecision, forced + 1);
      set(C::word(C::kTargetBlocks, focus), 0x80000000u + focus);
      for (const std::uint32_t entry : kEntries) {
        // Both sides read the same memory, so any difference lies in the routine and not in the
        // setup.
        EXPECT_EQ(m_.call(entry, {{kA0, ChoiceFocusMachine::kChoice}}),
                  run_choice_entry(ram(), entry, ChoiceFocusMachine::kChoice, 0))
            << std::hex << entry << " focus " << focus;
      }
    }
  }
  // The state store, a word of the caller's.
  m_.call(0x117D00, {{kA0, ChoiceFocusMachine::kChoice}, {kA1, 0xFFFFFFF0u}});
  // Saved before the word is cleared, so that the native store has to write the value again by
  // itself.
  const std::uint32_t translated = m_.choice_word(C::kState);
  set(C::kState, 0);
  run_choice_entry(ram(), 0x117D00, ChoiceFocusMachine::kChoice, 0xFFFFFFF0u);
  EXPECT_EQ(m_.choice_word(C::kState), translated);
  // Agreement alone would also pass if both stores wrote the same wrong value, so the result is
  // pinned to the argument.
  EXPECT_EQ(translated, 0xFFFFFFF0u);
}

}  // namespace
}  // namespace hq7
