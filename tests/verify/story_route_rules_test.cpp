// The story-route runs' rules over plain values: the panel's Enter frames and its mouse scan, the
// memory panel's published pointers, the staff heading in view and its labels, the card's
// published size and the retry's one frame, the endings a route registers, the eight clickable
// options, and each report's exact text.
#include "verify/story_route_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// 75 is 40 + 35, so the second expectation shows the cycle repeating, while 0 and 36 show that
// neither its start nor the frame after the 35th presses. A set flag holds Enter back even on a
// matching frame.
TEST(StoryRouteRules, EnterGoesOnFrame35Of40OnlyWithoutAPanelRoutine) {
  EXPECT_TRUE(panel_enter_frame(35, false));
  EXPECT_TRUE(panel_enter_frame(75, false));
  EXPECT_FALSE(panel_enter_frame(75, true));
  EXPECT_FALSE(panel_enter_frame(36, false));
  EXPECT_FALSE(panel_enter_frame(0, false));
}

TEST(StoryRouteRules, TheMouseScanTakesTheFirstOtherCellTheWindowAgreesOn) {
  // Cell 0 left of x 320, cell 1 right of it on rows below y 200; the window misreads cell 1 on
  // the first such row, so the scan goes on to the next.
  const auto game = [](FramePoint p) { return p.y < 100 ? -1 : p.x < 320 ? 0 : 1; };
  // The two sides mark an empty place differently: the game's function gives -1 above y 100, the
  // window's gives nullopt. The misreading at y 100 is a wrong cell rather than an empty one, so
  // the scan must compare the values and not just check that the window found something.
  const auto window = [](FramePoint p) -> std::optional<std::int32_t> {
    if (p.y == 100) return 0;
    return p.y < 100 ? std::nullopt : std::optional<std::int32_t>(p.x < 320 ? 0 : 1);
  };
  // The first argument is the cell already selected, so points on cell 0 are passed over although
  // both sides agree on them. On row 100 the game says 1 and the window 0. On the next row tried,
  // 108, both say 1, first at x 324, and that point is returned.
  const PanelPick pick = second_panel_cell(0, game, window);
  EXPECT_EQ(pick.cell, 1);
  EXPECT_EQ(pick.point.x, 324);
  EXPECT_EQ(pick.point.y, 108);
  // Only one selectable cell.
  const auto single = [](FramePoint) { return 0; };
  // Game and window agree everywhere here, but on the cell that is already selected. The scan
  // therefore runs out of points and must raise its message instead of returning cell 0.
  const auto agrees = [](FramePoint) -> std::optional<std::int32_t> { return 0; };
  EXPECT_EQ(message_of([&] { second_panel_cell(0, single, agrees); }), kPanelNoSecondCellMessage);
}

TEST(StoryRouteRules, TheMemoryPanelsPointersMustLieInsideItsObject) {
  // The object starts at 0x1000 and is 0x100 bytes long, so offsets 0xC, 0xD4 and 0x8 all fall
  // inside it. Their order does not matter, and an empty string from message_of means the check
  // raised nothing.
  const std::uint32_t inside[] = {0x1000 + 0xC, 0x1000 + 0xD4, 0x1000 + 0x8};
  EXPECT_EQ(message_of([&] { check_memory_panel_pointers(0x1000, 0x100, inside); }), "");
  // 0x1100 is 0x1000 + 0x100, the first address after the object, so the end is exclusive. One bad
  // pointer fails the whole list even though the one before it is good.
  const std::uint32_t past[] = {0x1000 + 0xC, 0x1100};
  EXPECT_EQ(message_of([&] { check_memory_panel_pointers(0x1000, 0x100, past); }),
            kMemoryPanelPointersMessage);
  // With a base of 0 the object would end at 0x100, which leaves every one of these pointers
  // outside it.
  EXPECT_EQ(message_of([&] { check_memory_panel_pointers(0, 0x100, inside); }),
            kMemoryPanelPointersMessage);
}

TEST(StoryRouteRules, TheHeadingIsInViewAt244AndNotAt245) {
  // Entry 110 stands at 0, well within the limit, and still does not make the heading count as in
  // view. Only the place of entry 111 decides, and 244 is the last one accepted.
  const CreditPlace at_245[] = {{110, 0}, {111, 245}};
  const CreditPlace at_244[] = {{111, 244}};
  EXPECT_FALSE(credit_heading_in_view(at_245));
  EXPECT_TRUE(credit_heading_in_view(at_244));
}

TEST(StoryRouteRules, StaffLabelsAreComparedWhole) {
  // The first argument picks the language: 0 is Japanese, 1 Chinese and 2 English. It also picks
  // the message that a mismatch raises.
  EXPECT_EQ(message_of([] { check_staff_label(1, "◇监修／编剧◇"); }), "");
  EXPECT_EQ(message_of([] { check_staff_label(2, "◇Supervision and Script◇"); }), "");
  EXPECT_EQ(message_of([] { check_staff_label(0, "◇監修／脚本◇"); }), "");
  // Nothing is trimmed or folded before the comparison: one trailing space fails here, and one
  // doubled space fails in the English label below.
  EXPECT_EQ(message_of([] { check_staff_label(1, "◇监修／编剧◇ "); }), kChineseStaffLabelMessage);
  EXPECT_EQ(message_of([] { check_staff_label(2, "◇Supervision and  Script◇"); }),
            kEnglishStaffLabelMessage);
  // This is the correct Chinese label, refused because it is checked as the Japanese one. A label
  // that is valid in another language does not pass.
  EXPECT_EQ(message_of([] { check_staff_label(0, "◇监修／编剧◇"); }), kJapaneseStaffLabelMessage);
}

TEST(StoryRouteRules, ACardOf61440BytesIsUnpublishedAndTheRetryRunsOneFrame) {
  // The comparison is strict: a card of exactly the limit is still unpublished, and one byte more
  // publishes it.
  EXPECT_FALSE(chapter_card_published(61'440));
  EXPECT_TRUE(chapter_card_published(61'441));
  // The difference between the two ticks must be exactly one. Two frames fail, no frame fails, and
  // a cleared flag fails even when the tick difference is right.
  EXPECT_TRUE(retried_one_frame(60'300, 60'301, true));
  EXPECT_FALSE(retried_one_frame(60'300, 60'302, true));
  EXPECT_FALSE(retried_one_frame(60'300, 60'300, true));
  EXPECT_FALSE(retried_one_frame(60'300, 60'301, false));
  // 256 is 0x100, and the id carries it on top of 0x20000.
  EXPECT_EQ(chapter_cell_id(256), 0x20100u);
}

TEST(StoryRouteRules, ARouteRegistersItsEndingAloneAfterOneExtraConfirm) {
  // Endings are numbered from one and the flags from zero, so ending 9 is index 8. Index 2 is set
  // before the route starts, which shows that an older registration carried over unchanged is
  // allowed.
  std::array<bool, 21> before{};
  before[2] = true;
  std::array<bool, 21> after = before;
  after[8] = true;
  const auto route = [&](std::span<const bool> now, std::uint32_t confirms) {
    return message_of([&] { check_route_registration(before, now, 9, confirms); });
  };
  EXPECT_EQ(route(after, 1), "");
  // The flags are right here and only the count of confirms is wrong, yet the message is the same
  // one that a missing ending 9 raises below.
  EXPECT_EQ(route(after, 2), kEndingNineMessage);
  EXPECT_EQ(route(before, 1), kEndingNineMessage);
  // Ending 9 is registered here as well, so the failure comes from the extra index 10 alone and
  // has its own message.
  std::array<bool, 21> two = after;
  two[10] = true;
  EXPECT_EQ(route(two, 1), kAnotherEndingMessage);
  std::array<bool, 22> longer{};
  // The first 21 flags equal the accepted list and the 22nd stays false, so the length is the only
  // difference. A changed length counts as another ending.
  std::copy(after.begin(), after.end(), longer.begin());
  EXPECT_EQ(route(longer, 1), kAnotherEndingMessage);
}

// The ending number passed is 3, and index 2 is the flag that goes from false to true. Index 1 is
// set on both sides and does not count as new.
TEST(StoryRouteRules, EndingEightMustBeTheOnlyNewRegistration) {
  const bool before[4] = {false, true, false, false};
  const bool only[4] = {false, true, true, false};
  // Index 0 is newly set beside the expected index 2, so the registration is no longer the only
  // one.
  const bool two[4] = {true, true, true, false};
  // This list holds the expected change at index 2 but has three flags against four, and the
  // difference in length alone makes it fail.
  const bool shorter[3] = {false, true, true};
  EXPECT_EQ(message_of([&] { check_single_registration(before, only, 3); }), "");
  EXPECT_EQ(message_of([&] { check_single_registration(before, two, 3); }),
            kEightRegistrationMessage);
  EXPECT_EQ(message_of([&] { check_single_registration(before, before, 3); }),
            kEightRegistrationMessage);
  EXPECT_EQ(message_of([&] { check_single_registration(before, shorter, 3); }),
            kEightRegistrationMessage);
}

TEST(StoryRouteRules, SevenOfEightClickableOptionsFail) {
  std::vector<ChoiceTarget> targets;
  for (std::int32_t i = 0; i < 8; ++i) targets.push_back({i, true});
  EXPECT_EQ(message_of([&] { check_eight_clickable(targets); }), "");
  // The list still has eight entries after this, so the check must look at each target's flag and
  // not only at how many there are.
  targets[3].hits_itself = false;  // its centre hits a neighbour that overlaps it
  EXPECT_EQ(message_of([&] { check_eight_clickable(targets); }), kEightClickableMessage);
}

TEST(StoryRouteRules, ReportsHaveTheirExactText) {
  PanelReport panel;
  panel.run = &kCulpritPanelRun;
  panel.initial = 0;
  panel.selected = 1;
  panel.result_address = 2'300'000;
  panel.resumed_cursor = 1'234'567;
  panel.panel_rgba_sha256 = "ab";
  panel.capture = "C:\\r\\di4-culprit-panel.png";
  // The whole text is compared, so key order and spacing are part of the contract. Each backslash
  // of the capture path is doubled in the JSON.
  EXPECT_EQ(panel_report(panel),
            "{\"status\":\"verified\",\"origin\":\"my29_0265\",\"control\":\"window mouse\","
            "\"initial\":0,\"selected\":1,\"result_address\":2300000,\"resumed_cursor\":1234567,"
            "\"panel_rgba_sha256\":\"ab\",\"capture\":\"C:\\\\r\\\\di4-culprit-panel.png\"}");
  // Origin and control come from the run that the report points to. Changing this one pointer
  // changes both.
  panel.run = &kMemoryPanelRun;
  EXPECT_NE(panel_report(panel).find("\"origin\":\"myb19_0100\",\"control\":\"window keyboard\""),
            std::string::npos);

  EXPECT_EQ(credits_report(321, "cd", "x.png"),
            "{\"status\":\"verified\",\"origin\":\"di4 my32_0120 ending script\",\"offset\":111,"
            "\"tick\":321,\"resumed_ram_and_pcm_equal\":true,\"ram_sha256\":\"cd\","
            "\"capture\":\"x.png\"}");

  // The context is written in decimal: 0x120768 appears as 1181544. This report ends in a newline,
  // while the panel and credits reports do not.
  ChapterCardReport card{"p.png", "s.png", 0x120768, true, "card.bin"};
  EXPECT_EQ(chapter_card_report(card),
            "{\"status\":\"verified\",\"start_tick\":60178,\"screen\":16,\"source_result\":1,"
            "\"prompt\":\"p.png\",\"saved\":\"s.png\",\"after_load_context\":1181544,"
            "\"reopened_from_title\":true,\"retried_locked_writer\":true,\"card\":\"card.bin\"}\n");

  // The report is joined from a head, one part per run and a tail. The flag after each run differs
  // between the two so that exactly one comma stands between them. The first field of a run
  // selects the keyboard or the mouse.
  EXPECT_EQ(alternate_ending_head() + alternate_ending_run({false, 2500, "aa"}, true) +
                alternate_ending_run({true, 2500, "aa"}, false) + alternate_ending_tail(),
            "{\"origin\":\"DI4 choice route checkpoint with original 7C armed\",\"runs\":["
            "{\"input\":\"keyboard\",\"label\":\"myb22_0950\",\"ending_number\":9,\"tick\":2500,"
            "\"ram_sha256\":\"aa\"},{\"input\":\"mouse\",\"label\":\"myb22_0950\","
            "\"ending_number\":9,\"tick\":2500,\"ram_sha256\":\"aa\"}],\"status\":\"verified\"}");
  EXPECT_EQ(ending_eight_report(111'000, "q/e.png"),
            "{\"status\":\"verified\",\"origin\":\"native disc-started DI4 checkpoint\","
            "\"start_tick\":110935,\"record\":\"di4:01:000792b3\",\"reached_index\":7,"
            "\"card_screen\":16,\"tick\":111000,\"capture\":\"q/e.png\"}\n");
  // This report takes no arguments, so its text is the same for every run that reaches it.
  EXPECT_EQ(
      eight_options_report(),
      "{\"status\":\"verified\",\"origin\":\"isolated original 6C with opening layout\","
      "\"program\":\"vi4v\",\"selector\":6,\"record\":204540,\"resumed_focus\":2,"
      "\"mouse\":\"zh\",\"keyboard\":\"en\",\"reachable_rows\":8,\"target\":\"yz03_0096\"}\n");
}

}  // namespace
}  // namespace hq7
