// The clue cut samples' rules over one frame's pieces at a time: the Chinese reading passes
// through the cuts in order, each only with its glyph visible, a repeated text counts once, and
// the interrupted confession needs its before-name piece and the player's name.
#include "verify/clue_cut_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

constexpr char kKey[] = "di2:01:00046207";

std::vector<PieceView> shown(std::string_view text) {
  return {{"other", "x", 255}, {kKey, "", 255}, {kKey, text, 255}};
}

std::vector<ClueCut> row_two() { return clue_cuts(clue_cut_rows()[1], nullptr); }

TEST(ClueCutRules, TheHeldCutsAndTheRowsTheTablesGive) {
  const std::vector<ClueCut> cuts = row_two();
  ASSERT_EQ(cuts.size(), 4u);
  EXPECT_EQ(cuts[0].offset, 0x46212u);
  EXPECT_EQ(cuts[3].chinese, "“那个啊……今晚会有人死……”");
  EXPECT_EQ(cuts[3].english, "“Well, you see… tonight, someone will die…”");
  const std::vector<ClueCut> confession = clue_cuts(clue_cut_rows()[2], nullptr);
  ASSERT_EQ(confession.size(), 2u);
  EXPECT_EQ(confession[1].english, "… I’d killed her with my own hands. From ");
  // Without tables the other rows read nothing.
  EXPECT_EQ(clue_cuts(clue_cut_rows()[0], nullptr)[0].chinese, "");
  EXPECT_EQ(clue_cuts(clue_cut_rows()[3], nullptr).size(), 4u);
}

TEST(ClueCutRules, EachCutShowsInOrderOnceItsGlyphIsVisible) {
  const std::vector<ClueCut> cuts = row_two();
  ClueCutSample sample(kKey, cuts);
  std::vector<std::uint32_t> looked_at;
  const auto visible = [&](std::uint32_t offset) {
    looked_at.push_back(offset);
    return true;
  };
  EXPECT_EQ(sample.observe({}, visible), nullptr);
  EXPECT_EQ(sample.observe(shown(""), visible), nullptr);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const ClueCut* cut = sample.observe(shown(cuts[i].chinese), visible);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->english, cuts[i].english);
    // The same reading over later frames is checked once.
    EXPECT_EQ(sample.observe(shown(cuts[i].chinese), visible), nullptr);
  }
  EXPECT_TRUE(sample.complete());
  EXPECT_EQ(looked_at, (std::vector<std::uint32_t>{0x46212, 0x4621d, 0x4622a, 0x4623b}));
  EXPECT_EQ(message_of([&] { sample.finish(); }), "");
}

TEST(ClueCutRules, ASkippedCutAFadedGlyphOrTooFewFramesFail) {
  const std::vector<ClueCut> cuts = row_two();
  const auto visible = [](std::uint32_t) { return true; };
  ClueCutSample skipping(kKey, cuts);
  skipping.observe(shown(cuts[0].chinese), visible);
  EXPECT_EQ(message_of([&] { skipping.observe(shown(cuts[2].chinese), visible); }),
            "Chinese clue differs at di2:01:00046207: “那个啊……今晚有人");
  // The cut's glyph is there at fade 0: not visible.
  ClueCutSample faded(kKey, cuts);
  EXPECT_EQ(message_of([&] {
              faded.observe(shown(cuts[0].chinese), [](std::uint32_t) { return false; });
            }),
            kCluePrecededMessage);
  ClueCutSample short_of_frames(kKey, cuts);
  short_of_frames.observe(shown(cuts[0].chinese), visible);
  EXPECT_FALSE(short_of_frames.complete());
  EXPECT_EQ(message_of([&] { short_of_frames.finish(); }), kMissingClueCutMessage);
}

TEST(ClueCutRules, TheConfessionNeedsItsBeforeNamePieceAndTheLiveName) {
  const std::string english = "… I’d killed her with my own hands. From ";
  const std::vector<PieceView> whole = {{kConfessionKey, english, 255},
                                        {kConfessionBeforeNameKey, "From ", 255},
                                        {kConfessionNameKey, "Lenn", 255}};
  EXPECT_EQ(message_of([&] { check_clue_live_name(kConfessionKey, whole); }), "");
  // The main text right, the separate before-name piece missing.
  const std::vector<PieceView> no_before = {whole[0], whole[2]};
  EXPECT_EQ(message_of([&] { check_clue_live_name(kConfessionKey, no_before); }),
            kLiveNameMissingMessage);
  const std::vector<PieceView> no_name = {whole[0], whole[1]};
  EXPECT_EQ(message_of([&] { check_clue_live_name(kConfessionKey, no_name); }),
            kLiveNameMissingMessage);
  // Only the confession asks for it.
  EXPECT_EQ(message_of([&] { check_clue_live_name(kKey, shown("x")); }), "");
  EXPECT_TRUE(piece_reads(whole, kConfessionNameKey, "Lenn"));
  EXPECT_FALSE(piece_reads(whole, kConfessionNameKey, "Len"));
  EXPECT_EQ(find_shown_piece(shown("y"), kKey)->text, "y");
}

}  // namespace
}  // namespace hq7
