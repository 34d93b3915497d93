/*
 * Builds a three-item choice and steps it frame by frame, first with a button, then with a pointer
 * click.
 */
#include <gtest/gtest.h>

#include "fixtures/choice_focus_machine.h"
#include "guest/choice_record.h"

namespace hq7 {
namespace {

using fixtures::ChoiceFocusMachine;
using C = ChoiceRecord;

TEST(ChoiceInputSmoke, DownMovesTheFocus) {
  ChoiceFocusMachine m;
  m.build_choice({{0, 4, 0, 2, 100, 100}, {4, 4, 2, 2, 100, 130}, {8, 4, 4, 2, 100, 160}}, 14, 8);
  ChoiceInput input;
  input.buttons = 0x40;
  EXPECT_EQ(m.frame(input), 1u);
  EXPECT_EQ(m.choice_word(C::kFocus), 1u);
  // The focus is on 1 here, so this one frame has to move it to 2 and decide as well.
  ChoiceInput pointer;
  pointer.choice_index = 2;
  pointer.choice_click = true;
  m.frame(pointer);
  EXPECT_EQ(m.choice_word(C::kFocus), 2u);
  EXPECT_EQ(m.ram().load32(ChoiceFocusMachine::kManager + 0x40), ChoiceFocusMachine::kDecidedHandler);
}

}  // namespace
}  // namespace hq7
