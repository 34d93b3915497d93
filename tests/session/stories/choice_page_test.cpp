// A choice page in the product, for every story: the page waits at its end for the advance, the
// choice command builds the choice record option by option under the printing context, the pad
// moves the focus and the cursor, the pointer walks the focus to its option and confirms in one
// frame, and once the other options have faded the script goes on at the decided option's target.

#include "fixtures/choice_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "guest/choice_record.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "guest/object_singleton_table.h"
#include "script/page_control.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::ChoicePage;
using fixtures::OpeningPage;
using C = ChoiceRecord;

// A choice writes a checkpoint, whose card worker asks the card.
fixtures::GameSessionHost& host() {
  static fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()),
                                        fixtures::choice_page_options());
  return host;
}

// The frames of the opening page: one glyph each; the last ends the page.
constexpr int kPageFrames = 5;
// The frames that print the three options: the letter and its colon in the option's letter block,
// then the two characters of its run at its target.
constexpr int kOptionFrames = 4;

// The singletons of the handlers a choice passes through.
constexpr std::uint32_t kChoiceWord = 0x235F04;
constexpr std::uint32_t kPrintingWord = 0x235F08;
constexpr std::uint32_t kDecidedWord = 0x235F0C;
// The fade step of the synthetic executable, -16.0.
constexpr std::uint32_t kFadeStep = 0xC1800000;

ChoiceInput buttons(std::uint16_t pad) {
  ChoiceInput input;
  input.buttons = pad;
  return input;
}

ChoiceInput pointer(std::int32_t option, bool click) {
  ChoiceInput input;
  input.choice_index = option;
  input.choice_click = click;
  return input;
}

class ChoicePageTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return ram().load32(kManagerAddressWord); }
  std::uint32_t manager_word(std::uint32_t offset) { return ram().load32(manager() + offset); }
  std::uint32_t choice() { return manager_word(ManagerRecord::kChoiceRecord); }
  std::uint32_t choice_word(std::uint32_t offset) { return ram().load32(choice() + offset); }
  std::uint32_t handler() { return manager_word(ManagerRecord::kModeObject); }
  std::uint32_t singleton(std::uint32_t word) { return ram().load32(word); }
  std::uint32_t sprite_word(std::uint32_t mark, std::uint32_t offset) {
    return ram().load32(CursorSprite::at(mark) + offset);
  }
  GameFrame frame(const ChoiceInput& input = {}) { return game_->advance(input); }

  // The label ID of the target `name` in the script's first block.
  std::uint32_t label_id(const std::string& name) {
    const std::uint32_t script_data = manager_word(ManagerRecord::kScriptData);
    const std::uint32_t count = ram().load32(script_data + ScriptDataRecord::kLabelCount);
    for (std::uint32_t id = 0; id < count; ++id) {
      const std::uint32_t record = label_record_by_index(ram(), script_data, id);
      if (fixtures::read_guest_text(ram(), record + ScrSymbol::kName) == name) return id;
    }
    ADD_FAILURE() << "no label " << name;
    return 0;
  }

  // The page to its end, its wait (which the page-wait handler's translation runs: the page end
  // mark stays), the advance, and the choice printed: at the end the choice handler is active,
  // with the focus on the first option and the cursor beside it.
  void advance_the_page(const std::string& story) {
    game_ = host().build(story);
    for (int i = 1; i <= kPageFrames; ++i) ASSERT_EQ(frame().glyphs.size(), 1u) << "frame " << i;
    const std::uint32_t page_wait = singleton(PageInputHandlers::kPageWaitWord);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(frame().glyphs.empty());
      EXPECT_EQ(handler(), page_wait);
      EXPECT_EQ(ram().load32(ram().load32(handler())), PageControlEntry::kPageWaitStep);
      EXPECT_EQ(sprite_word(CursorSprite::kPageEndMark, CursorSprite::kShown), 1u);
    }
    EXPECT_TRUE(frame(buttons(0x2000)).glyphs.empty());
    EXPECT_EQ(handler(), singleton(PageInputHandlers::kNormalWord));
    EXPECT_EQ(sprite_word(CursorSprite::kPageEndMark, CursorSprite::kShown), 0u);
  }

  void open_the_choice(const std::string& story) {
    advance_the_page(story);
    for (std::size_t option = 0; option < ChoicePage::kOptionCount; ++option) {
      for (int i = 0; i < kOptionFrames; ++i) {
        SCOPED_TRACE("option " + std::to_string(option) + " frame " + std::to_string(i));
        ASSERT_EQ(frame().glyphs.size(), 1u);
        const bool last = option + 1 == ChoicePage::kOptionCount && i + 1 == kOptionFrames;
        EXPECT_EQ(handler(), singleton(last ? kChoiceWord : kPrintingWord));
      }
    }
    EXPECT_EQ(choice_word(C::kCount), ChoicePage::kOptionCount);
    EXPECT_EQ(choice_word(C::kFocus), 0u);
    EXPECT_EQ(choice_word(C::kState), ChoicePage::kInteraction);
    EXPECT_EQ(ram().load32(ram().load32(handler())), 0x11E748u);
    for (std::uint32_t i = 0; i < ChoicePage::kOptionCount; ++i) {
      // Each option holds its letter and colon and its run.
      const auto first = static_cast<std::int32_t>(choice_word(C::word(C::kFirstGlyphA, i)));
      const auto last = static_cast<std::int32_t>(choice_word(C::word(C::kLastGlyphA, i)));
      EXPECT_EQ(last - first + 1, kOptionFrames) << i;
    }
    expect_cursor_at(0);
  }

  // Every glyph of the option's range in the first list fades out, or none does.
  void expect_option_fading(std::uint32_t option, bool fading) {
    const std::uint32_t list = ram().load32(manager_word(ManagerRecord::kFontObject) + 8);
    const std::uint32_t records = ram().load32(ram().load32(list) + GlyphPool::kRecords);
    const std::uint32_t first = choice_word(C::word(C::kFirstGlyphA, option));
    const std::uint32_t last = choice_word(C::word(C::kLastGlyphA, option));
    for (std::uint32_t i = first; i <= last; ++i) {
      const std::uint32_t step =
          ram().load32(records + GlyphRecord::kSize * i + GlyphRecord::kAlphaStep);
      EXPECT_EQ(step, fading ? kFadeStep : 0u) << option << " glyph " << i;
    }
  }

  // The choice cursor stands 18 pixels left of the option's text and 6 below it.
  void expect_cursor_at(std::uint32_t option) {
    const auto x = static_cast<std::int32_t>(choice_word(C::word(C::kTextX, option)));
    const auto y = static_cast<std::int32_t>(choice_word(C::word(C::kTextY, option)));
    EXPECT_EQ(sprite_word(CursorSprite::kChoiceFocusMark, CursorSprite::kShown), 1u);
    EXPECT_EQ(sprite_word(CursorSprite::kChoiceFocusMark, CursorSprite::kTargetX),
              EeScalarArithmetic::int_to_single(x - 18));
    EXPECT_EQ(sprite_word(CursorSprite::kChoiceFocusMark, CursorSprite::kTargetY),
              EeScalarArithmetic::int_to_single(y + 6));
  }

  std::unique_ptr<ProjectGame> game_;
};

TEST_F(ChoicePageTest, ThePadMovesTheFocusThePointerDecidesAndTheScriptGoesToTheTarget) {
  // vi4v's choice command writes a checkpoint whose header takes the laid-out chart's position.
  for (const char* story : {"di2", "di4", "vi4v"}) {
    SCOPED_TRACE(story);
    open_the_choice(story);

    // A frame without input changes nothing; down moves the focus and the cursor to 1.
    EXPECT_TRUE(frame().glyphs.empty());
    EXPECT_EQ(choice_word(C::kFocus), 0u);
    frame(buttons(0x0040));
    EXPECT_EQ(choice_word(C::kFocus), 1u);
    expect_cursor_at(1);
    EXPECT_EQ(handler(), singleton(kChoiceWord));

    // The pointer on the third option with a click: the focus walks there and the option is
    // decided in the same frame; the cursor goes and the other options fade.
    frame(pointer(2, true));
    EXPECT_EQ(choice_word(C::kFocus), 2u);
    EXPECT_EQ(handler(), singleton(kDecidedWord));
    EXPECT_EQ(sprite_word(CursorSprite::kChoiceFocusMark, CursorSprite::kShown), 0u);
    // The other options fade, the decided one keeps its alpha.
    expect_option_fading(0, true);
    expect_option_fading(1, true);
    expect_option_fading(2, false);

    // The decided handler waits while glyphs fade; on the first settled frame the ordinary
    // handler is back and the script stands at the decided option's target.
    const std::uint32_t script_data = manager_word(ManagerRecord::kScriptData);
    int waited = 0;
    while (handler() == singleton(kDecidedWord) && waited < 60) {
      EXPECT_TRUE(frame().glyphs.empty());
      ++waited;
    }
    EXPECT_GT(waited, 1);
    EXPECT_EQ(handler(), singleton(PageInputHandlers::kNormalWord));
    EXPECT_EQ(ram().load32(script_data + ScriptDataRecord::kCurrentBlock), 0u);
    EXPECT_EQ(ram().load32(script_data + ScriptDataRecord::kCurrentLabel),
              label_id(ChoicePage::kTargets[2]));
  }
}

// After the decision the target's run shows; its command that records the label reached is
// served in the run's last tick, and the jump after it takes the script back to the start page.
TEST_F(ChoicePageTest, AfterTheChoiceTheTargetsRunShowsAndTheScriptGoesBackToTheStart) {
  open_the_choice("di4");
  frame(pointer(1, true));
  while (handler() == singleton(kDecidedWord)) frame();
  const std::uint32_t script_data = manager_word(ManagerRecord::kScriptData);
  std::vector<std::uint16_t> shown;
  for (int i = 0; i < 40 && ram().load32(script_data + ScriptDataRecord::kCurrentLabel) !=
                                label_id(OpeningPage::kInitialLabel);
       ++i) {
    for (const PresentedGlyph& glyph : frame().glyphs) shown.push_back(glyph.script_code);
  }
  EXPECT_EQ(ram().load32(script_data + ScriptDataRecord::kCurrentLabel),
            label_id(OpeningPage::kInitialLabel));
  ASSERT_GE(shown.size(), ChoicePage::kRunLength);
  for (std::size_t k = 0; k < ChoicePage::kRunLength; ++k) {
    EXPECT_EQ(shown[k], ChoicePage::run_character(1, k)) << k;
  }
}

}  // namespace
}  // namespace hq7
