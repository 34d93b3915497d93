// The choice input handler, frame by frame with the pad fed through the pad driver: the focus step
// the dispatcher repeats towards the pointer's option, the pad read it adds the pointer's confirm
// to, the auto-input source and the forced decision in place of the pad, the decision; and the
// decided choice's settle, which waits while glyphs fade.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/choice_focus_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"

namespace hq7 {
namespace {

using fixtures::ChoiceFocusMachine;
using fixtures::ChoiceOptionGlyphs;
using fixtures::message_of;
using C = ChoiceRecord;

ChoiceInput input(std::uint16_t buttons, std::int32_t pointer = -1, bool click = false) {
  return ChoiceFocusMachine::input(buttons, pointer, click);
}
using Callee = ChoiceFocusMachine::Callee;

// Option i: glyph i of each list, its text on row 30 i.
std::vector<ChoiceOptionGlyphs> options(std::uint32_t count) {
  std::vector<ChoiceOptionGlyphs> list;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
    list.push_back({i, 1, i, 1, 100, 30 * i});
  }
  return list;
}

struct InputCase {
  const char* what;
  std::uint32_t count;
  std::uint32_t focus;
  ChoiceInput input;
  std::uint32_t runs;
  std::uint32_t final_focus;
  bool decided;
};

class ChoiceInputTest : public testing::Test {
 protected:
  GuestRam& ram() { return m_.ram(); }
  void build(std::uint32_t count, std::uint32_t focus = 0) {
    m_.release_pad();
    m_.build_choice(options(std::min(count, C::kMaxOptions)), 10, 10);
    ram().store32(ChoiceFocusMachine::kChoice + C::kCount, count);
    ram().store32(ChoiceFocusMachine::kChoice + C::kFocus, focus);
    m_.stand_ins.clear_log();
  }
  void set(std::uint32_t offset, std::uint32_t value) {
    ram().store32(ChoiceFocusMachine::kChoice + offset, value);
  }
  std::uint32_t handler() {
    return ram().load32(ChoiceFocusMachine::kManager + ManagerRecord::kModeObject);
  }
  // The runs of the focus step in the frame: each asks for the choice record once, as the handler
  // does once after them.
  std::uint32_t focus_runs() {
    return static_cast<std::uint32_t>(m_.stand_ins.calls_to(Callee::kChoice).size()) - 1;
  }
  bool decided() { return handler() == ChoiceFocusMachine::kDecidedHandler; }

  ChoiceFocusMachine m_;
};

TEST_F(ChoiceInputTest, FramesOfTheFocusStepThePointerAndTheConfirm) {
  const InputCase cases[] = {
      {"no pointer: one step with the pad", 3, 0, input(0x0040), 1, 1, false},
      {"no pointer and no pad: one step that moves nothing", 3, 1, input(0), 1, 1, false},
      {"the pointer on the focus: still one run", 3, 1, input(0, 1), 1, 1, false},
      {"the pointer three below: three runs, decided that frame", 5, 0, input(0, 3, true), 3, 3,
       true},
      {"a confirm without a pointer decides the focused option", 3, 2, input(0, -1, true), 1, 2,
       true},
      {"eleven options: one step, the pointer's confirm adds nothing", 11, 1, input(0, 3, true), 1,
       1, false},
      {"a pointer past the options: one step, its confirm adds nothing", 3, 1, input(0, 3, true), 1,
       1, false},
      {"0x0100 alone decides", 3, 1, input(0x0100), 1, 1, true},
      {"0x2000 alone decides", 3, 0, input(0x2000), 1, 0, true},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.count, c.focus);
    EXPECT_EQ(m_.frame(c.input), 1u);
    EXPECT_EQ(focus_runs(), c.runs);
    EXPECT_EQ(m_.choice_word(C::kFocus), c.final_focus);
    EXPECT_EQ(decided(), c.decided);
    const auto confirms = m_.stand_ins.calls_to(Callee::kDecided);
    ASSERT_EQ(confirms.size(), c.decided ? 1u : 0u);
    if (c.decided) {
      EXPECT_EQ(confirms.front().a0, c.final_focus);
    }
  }
}

// In forced mode the handler takes the forced decision for the pad: a decision decides whatever
// the pad and the pointer say, none decides nothing and jumps back to the decide test, which
// charges the budget.
TEST_F(ChoiceInputTest, TheForcedDecisionTakesThePlaceOfThePad) {
  for (const std::uint32_t decision : {0u, 1u}) {
    SCOPED_TRACE(decision);
    build(3, 1);
    set(C::kForcedMode, 1);
    set(C::kForcedDecision, decision);
    EXPECT_EQ(m_.frame(input(0x2000, 2, true)), 1u);
    EXPECT_EQ(focus_runs(), 1u);
    EXPECT_EQ(m_.choice_word(C::kFocus), 1u);
    EXPECT_EQ(decided(), decision != 0);
  }
  build(3, 1);
  set(C::kForcedMode, 1);
  m_.branch_budget = 0;
  EXPECT_EQ(message_of([&] { m_.frame(input(0x2000)); }), "EE branch budget exhausted at 0x11e7d4");
  // With the budget back, a forced decision decides.
  m_.branch_budget = 4096;
  set(C::kForcedDecision, 1);
  EXPECT_EQ(message_of([&] { m_.frame(input(0)); }), "");
  EXPECT_TRUE(decided());
}

// While the auto-input source is active the pointer takes no part; in its state 2 the source's
// word is the pad word, in any other state the real pad stays.
TEST_F(ChoiceInputTest, TheAutoInputSourceInItsReadyStateGivesThePadWord) {
  struct Case {
    const char* what;
    std::int32_t ready;
    std::uint16_t pad;
    bool decided;
  };
  const Case cases[] = {
      {"ready, the source decides", 1, 0, true},
      {"not ready, the real pad stays: no button", 0, 0, false},
      {"not ready, the real pad stays: 0x2000", 0, 0x2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(3, 1);
    ram().store32(ChoiceFocusMachine::kManager + ManagerRecord::kAutoAdvanceActive, 1);
    m_.stand_ins.script(Callee::kAutoInputReady, {c.ready});
    // The focus callback asks the source first (nothing to move), then the handler.
    m_.stand_ins.script(Callee::kAutoInputPad, {0, 0x2100});
    m_.frame(input(c.pad, 0, true));
    EXPECT_EQ(focus_runs(), 1u);
    EXPECT_EQ(m_.choice_word(C::kFocus), 1u);
    EXPECT_EQ(decided(), c.decided);
    EXPECT_EQ(m_.stand_ins.calls_to(Callee::kAutoInputPad).size(), c.ready != 0 ? 2u : 1u);
  }
  ram().store32(ChoiceFocusMachine::kManager + ManagerRecord::kAutoAdvanceActive, 0);
}

// The decided choice's handler waits while a glyph still fades and transfers on the first frame
// at which none does.
TEST_F(ChoiceInputTest, TheDecidedChoiceWaitsForTheFadeThenTransfers) {
  build(3, 2);
  m_.frame(input(0x2000));
  ASSERT_TRUE(decided());
  ram().store32(m_.glyph(1, 0) + GlyphRecord::kAlphaStep, ChoiceFocusMachine::kFadeStep);
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i != 1) ram().store32(m_.glyph(0, i) + GlyphRecord::kAlphaStep, 0);
  }
  m_.stand_ins.clear_log();
  EXPECT_EQ(m_.frame(input(0)), 1u);
  EXPECT_TRUE(m_.stand_ins.calls_to(Callee::kTransfer).empty());
  EXPECT_TRUE(decided());
  for (std::uint32_t list = 0; list < 2; ++list) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      ram().store32(m_.glyph(list, i) + GlyphRecord::kAlphaStep, 0);
    }
  }
  EXPECT_EQ(m_.frame(input(0)), 1u);
  ASSERT_EQ(m_.stand_ins.calls_to(Callee::kTransfer).size(), 1u);
  EXPECT_EQ(m_.stand_ins.calls_to(Callee::kTransfer).front().a1,
            m_.choice_word(C::word(C::kTargetBlocks, 2)));
  EXPECT_EQ(handler(), ChoiceFocusMachine::kOrdinaryHandler);
}

}  // namespace
}  // namespace hq7
