// di4's title of ending No. 8 as the synthetic disc's verification option places it: a fresh
// session entered at the title's label waits for a confirm with the cursor just past the wait and
// the title's translation shown whole; one confirm records the label reached, which registers
// ending No. 8 and no other, and the story's end opens the system menu on the chapter-save card
// screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/ending_eight_checkpoint.h"
#include "fixtures/ending_eight_records.h"
#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/manager_record.h"
#include "session/project_game.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "text/system_menu_state.h"
#include "verify/ending_flags.h"
#include "verify/guest_readers.h"
#include "verify/story_route_rules.h"

namespace hq7 {
namespace {

using fixtures::EndingEightTitle;

constexpr std::uint16_t kConfirm = 0x2000;

fixtures::SyntheticGameDiscOptions di4_verification() {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.stories = {"di4"};
  return options;
}

bool card_screen_open(GuestRam& ram) {
  return ram.load32(SystemMenuWords::kMenuOpen) != 0 &&
         ram.load32(SystemMenuWords::kScreen) == kChapterCardScreen;
}

TEST(EndingEightTitle, OneConfirmRegistersTheTitleLabelAndOpensTheChapterCardScreen) {
  const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()),
                                       di4_verification());
  const std::unique_ptr<ProjectGame> game = host.build("di4");
  fixtures::play_to_ending_eight_title(*game);
  GuestRam& ram = game->guest();
  const std::uint32_t manager = game->cold_result().manager;
  const ScriptPosition position = read_script_position(ram, manager);
  EXPECT_EQ(position.selector, EndingEightTitle::kBlock);
  EXPECT_EQ(script_label_name(ram, manager, position.label), std::string(EndingEightTitle::kLabel));
  // The wait is one a press ends.
  EXPECT_NE(ram.load32(manager + ManagerRecord::kWaitRecord), 0u);

  const EndingFlags before(ram);
  ASSERT_EQ(before.count, kDi4Endings);
  ASSERT_FALSE(before.registered(kEightEnding));
  ChoiceInput confirm;
  confirm.buttons = kConfirm;
  game->advance(confirm);
  std::uint32_t frames = 1;
  for (; frames < kEightFrames && !card_screen_open(ram); ++frames) game->advance(ChoiceInput{});
  ASSERT_TRUE(card_screen_open(ram));
  EXPECT_LT(frames, 60u);
  const EndingFlags after(ram);
  ASSERT_EQ(after.count, before.count);
  for (std::uint32_t n = 1; n <= after.count; ++n)
    EXPECT_EQ(after.registered(n), n == kEightEnding || before.registered(n)) << n;
}

TEST(EndingEightTitle, TheTitleShowsWholeInTheStoryTextWhileItWaits) {
  const fixtures::SyntheticGameDiscOptions options = di4_verification();
  const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), options);
  const std::unique_ptr<ProjectGame> game = host.build("di4");
  fixtures::play_to_ending_eight_title(*game);
  const std::unique_ptr<fixtures::BuiltTextTables> tables =
      fixtures::opening_page_text_tables(options);
  GuestRam& ram = game->guest();
  const std::uint32_t script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
  const StoryTextResult frame = lookup_story_text(
      ram, script, kLanguageChinese, game->presented_glyphs(), "di4", tables->tables());
  bool shown = false;
  for (const TranslatedRun& run : frame.runs) {
    if (run.key == EndingEightTitle::kKey && run.text == EndingEightTitle::kChinese &&
        run.opacity > 0)
      shown = true;
  }
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace hq7
