// di4's ending script on the verification disc, entered in a fresh session: the cue command of
// its page plays the credits cue, whose scene the game prepares, and the staff roll it starts
// scrolls the heading at byte 111 of the staff text into view, its label read whole in each
// language; a heading of one blank more reads as its own bytes and fails the Chinese label.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/credits_records.h"
#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/staff_area.h"
#include "session/project_game.h"
#include "shell/game_text_labels.h"
#include "shell/text_conversion.h"
#include "text/staff_roll_text.h"
#include "verify/story_route_rules.h"

namespace hq7 {
namespace {

struct HeadingInView {
  std::uint32_t tick = 0;
  CreditFragmentView fragment;
};

// Frames of the session until the heading stands in view (nullopt after the frame limit).
std::optional<HeadingInView> scroll_to_heading(ProjectGame& game) {
  for (std::uint32_t i = 1; i <= kCreditFrameLimit; ++i) {
    game.advance(std::nullopt);
    std::vector<CreditPlace> places;
    std::optional<CreditFragmentView> heading;
    for (const CreditFragmentView& fragment : split_credit_fragments(game.guest())) {
      places.push_back({fragment.text_offset, fragment.y});
      if (fragment.text_offset == kCreditHeadingOffset) heading = fragment;
    }
    if (credit_heading_in_view(places)) return HeadingInView{i, *heading};
  }
  return std::nullopt;
}

// The label in language, from the text tables the verification player shows the disc with.
std::string label(const CreditFragmentView& fragment, std::uint32_t language) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  const std::unique_ptr<fixtures::BuiltTextTables> text =
      fixtures::opening_page_text_tables(options);
  return wide_to_utf8(localized_record_label(text->tables(), "di4", language, fragment));
}

TEST(CreditsRecord, TheEndingScriptStartsTheRollAndScrollsTheHeadingIntoView) {
  for (const bool extra_blank : {false, true}) {
    SCOPED_TRACE(extra_blank ? "one blank more" : "as built");
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    if (extra_blank)
      options.member_content[fixtures::kCreditsStaffMember] = fixtures::credits_staff_text(true);
    const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), options);
    const std::unique_ptr<ProjectGame> game = host.build("di4");
    game->direct_entry(kCreditBlock, kCreditOffset);
    const std::optional<HeadingInView> heading = scroll_to_heading(*game);
    ASSERT_TRUE(heading.has_value()) << "the heading never came into view";
    EXPECT_EQ(game->guest().load32(StaffRollWords::kRunning), 1u);
    // It enters at the bottom of the frame, so it takes a scroll of a few hundred pixels.
    EXPECT_GT(heading->tick, 200u);
    if (!extra_blank) {
      EXPECT_EQ(heading->fragment.text, "\x81\x9e\x8a\xc4\x8f\x43\x81\x5e\x8b\x72\x96\x7b\x81\x9e");
      for (const std::uint32_t language : {1u, 2u, 0u})
        EXPECT_NO_THROW(check_staff_label(language, label(heading->fragment, language)));
      continue;
    }
    try {
      check_staff_label(1, label(heading->fragment, 1));
      ADD_FAILURE() << "the heading of one blank more passed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kChineseStaffLabelMessage);
    }
  }
}

}  // namespace
}  // namespace hq7
