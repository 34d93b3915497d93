// The text-wait runs' rules over one frame's pieces at a time: the direct English sample's two
// readings against the wait's glyph, the reviewed Chinese sample's order of readings, the chant's
// one syllable per frame, the stammer and the explained pun, the answer label's 40 bytes, the
// poem's hidden wait and the parallel lanes.
#include "verify/text_wait_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"

namespace hq7 {
namespace {

using fixtures::message_of;

std::vector<PieceView> pieces(std::string_view key, std::string_view text) {
  return {{"other", "x", 255}, {key, text, 255}};
}

TEST(TextWaitRules, KeysGlyphsAndPieces) {
  EXPECT_EQ(text_record_key("di2", 0, 0xbbf4), "di2:00:0000bbf4");
  EXPECT_EQ(text_record_key("vi4v", 0x15, 0x114fd1), "vi4v:15:00114fd1");
  EXPECT_EQ(text_record_key(kDirectEnglishRows[7].story, kDirectEnglishRows[7].file,
                            kDirectEnglishRows[7].start),
            "vi4v:15:00114fd1");
  EXPECT_TRUE(glyph_visible(0x1000, 0.5f));
  EXPECT_FALSE(glyph_visible(0x1000, 0.0f));
  EXPECT_FALSE(glyph_visible(0, 1.0f));
  // A faded piece is passed over where only visible pieces count.
  const std::vector<PieceView> list = {{"k", "faded", 0}, {"k", "shown", 10}};
  EXPECT_EQ(find_piece(list, "k")->text, "faded");
  EXPECT_EQ(find_piece(list, "k", true)->text, "shown");
  EXPECT_EQ(find_piece(list, "q"), nullptr);
  EXPECT_EQ(key_story(kReviewedRows[4].key), "di2");
}

TEST(TextWaitRules, TheCompleteEnglishReadingNeedsTheFirstAndTheVisibleWaitGlyph) {
  const std::string key = "di2:01:0006c7a0";
  const std::string first = "“But…";
  const std::string complete = "“But… you gave the basement key to Uncle, didn't you?”";
  {
    EnglishWaitSample sample(key, first, complete);
    EXPECT_FALSE(sample.observe({}, false));  // no pieces: nothing
    EXPECT_FALSE(sample.observe(pieces(key, ""), false));
    EXPECT_FALSE(sample.observe(pieces(key, first), false));
    EXPECT_TRUE(sample.observe(pieces(key, complete), true));
    EXPECT_EQ(message_of([&] { sample.finish(); }), "");
  }
  // In the first frame that shows the key, even with its glyph visible.
  EnglishWaitSample early(key, first, complete);
  EXPECT_EQ(message_of([&] { early.observe(pieces(key, complete), true); }),
            kEnglishRevealedEarlyMessage);
  // At fade 0.
  EnglishWaitSample faded(key, first, complete);
  faded.observe(pieces(key, first), false);
  EXPECT_EQ(message_of([&] { faded.observe(pieces(key, complete), false); }),
            kEnglishRevealedEarlyMessage);
  EnglishWaitSample other(key, first, complete);
  EXPECT_EQ(message_of([&] { other.observe(pieces(key, "“But… you"), true); }),
            "Unexpected reading for di2:01:0006c7a0: “But… you");
  EnglishWaitSample missing(key, first, complete);
  for (std::uint32_t frame = 0; frame < kDirectEnglishFrames; ++frame)
    missing.observe(pieces(key, first), true);
  EXPECT_EQ(message_of([&] { missing.finish(); }), kMissingFinalEnglishMessage);
}

TEST(TextWaitRules, ReviewedReadingsComeEarlyMiddleFullEachAtItsGlyph) {
  const ReviewedRow& row = kReviewedRows[8];  // with a middle wait
  ASSERT_NE(row.middle, 0u);
  const ReviewedReadings readings{"“那个……", "“那个……是楤木芽。",
                                  "“那个……是楤木芽。现在不是它的时令，用的是冷冻的。”"};
  const auto all = [](std::uint32_t) { return true; };
  {
    ReviewedWaitSample sample(readings);
    EXPECT_EQ(sample.observe("", row, all), ReviewedStep::kNone);
    EXPECT_EQ(sample.observe(readings.early, row, all), ReviewedStep::kEarly);
    EXPECT_EQ(sample.observe(readings.early, row, all), ReviewedStep::kNone);
    EXPECT_EQ(sample.observe(readings.middle, row, all), ReviewedStep::kMiddle);
    EXPECT_EQ(sample.observe(readings.early, row, all), ReviewedStep::kNone);
    EXPECT_EQ(sample.observe(readings.full, row, all), ReviewedStep::kFull);
    EXPECT_EQ(message_of([&] { sample.finish(); }), "");
  }
  const auto run = [&](std::vector<std::string> texts, std::function<bool(std::uint32_t)> seen) {
    ReviewedWaitSample sample(readings);
    return message_of([&] {
      for (const std::string& text : texts) sample.observe(text, row, seen);
    });
  };
  // Full before early; full after early but before the middle; middle before early.
  EXPECT_EQ(run({readings.full}, all), kConclusionPrecededMessage);
  EXPECT_EQ(run({readings.early, readings.full}, all), kConclusionPrecededMessage);
  EXPECT_EQ(run({readings.middle}, all), kMiddlePrecededMessage);
  EXPECT_EQ(run({"别的"}, all), kConclusionPrecededMessage);
  // The early reading before its glyph.
  EXPECT_EQ(run({readings.early}, [&](std::uint32_t at) { return at != row.early; }),
            kEarlyPrecededMessage);
  ReviewedWaitSample unfinished(readings);
  unfinished.observe(readings.early, row, all);
  EXPECT_EQ(message_of([&] { unfinished.finish(); }), kReviewedIncompleteMessage);
}

TEST(TextWaitRules, TheChantGrowsOneSyllablePerFrameAfterItsGlyph) {
  const std::array<std::string, 9> steps = chant_steps(kChantRows[0]);
  EXPECT_EQ(steps[8],
            "“Rin, pyō, tō, sha, kai, jin, retsu, zai, zen! (臨・兵・闘・者・皆・陣・裂・在・前)");
  EXPECT_EQ(chant_steps(kChantRows[2])[7], "sei (斉), ");
  const std::string key = text_record_key("vi4v", kChantRows[0].file, kChantRows[0].start);
  EXPECT_EQ(key, "vi4v:06:00031fb9");
  const auto all = [](std::uint32_t) { return true; };
  ChantSample sample(key, steps);
  std::string shown;
  for (std::uint32_t n = 0; n < 8; ++n) {
    shown += steps[n];
    sample.observe(pieces(key, shown), all);
    sample.observe(pieces(key, shown), all);  // no change passes
  }
  sample.observe(pieces(key, steps[8]), all);
  EXPECT_EQ(sample.syllables(), 9u);
  EXPECT_EQ(message_of([&] { sample.finish(); }), "");

  ChantSample jump(key, steps);
  EXPECT_EQ(message_of([&] { jump.observe(pieces(key, steps[0] + steps[1]), all); }),
            kChantOrderMessage);
  ChantSample early_final(key, steps);
  shown.clear();
  for (std::uint32_t n = 0; n < 7; ++n) {
    shown += steps[n];
    early_final.observe(pieces(key, shown), all);
  }
  EXPECT_EQ(message_of([&] { early_final.observe(pieces(key, steps[8]), all); }),
            kChantOrderMessage);
  ChantSample faded(key, steps);
  EXPECT_EQ(message_of([&] {
              faded.observe(pieces(key, steps[0]), [](std::uint32_t n) { return n != 1; });
            }),
            kChantPrecededMessage);
  EXPECT_EQ(message_of([&] { faded.finish(); }), kChantIncompleteMessage);
}

TEST(TextWaitRules, TheStammerShowsOnlyItsFirstSoundBeforeTheExplainedLine) {
  const WordplayRow& row = kWordplayRows[0];
  {
    WordplaySample sample(row);
    EXPECT_FALSE(sample.observe(pieces(row.stammer_key, kStammer), false));
    EXPECT_TRUE(sample.observe(pieces(row.wordplay_key, row.english), true));
  }
  WordplaySample more(row);
  EXPECT_EQ(message_of([&] { more.observe(pieces(row.stammer_key, "“I-I’m"), false); }),
            kStutterMessage);
  WordplaySample first(row);
  EXPECT_EQ(message_of([&] { first.observe(pieces(row.wordplay_key, row.english), true); }),
            kWordplayPrecededMessage);
  WordplaySample never(row);
  EXPECT_EQ(message_of([&] { never.finish(); }), kMissingWordplayMessage);
  EXPECT_EQ(clue_cut_rows().size(), 4u);
  EXPECT_EQ(clue_cut_rows()[2].start, 0x69366u);  // one byte before its key's offset
}

TEST(TextWaitRules, AnAnswerLabelEndsWithinFortyBytes) {
  GuestRam ram;
  constexpr std::uint32_t kAt = 0x1F70000;
  {
    GuestTransaction transaction(ram);
    for (std::uint32_t i = 0; i < 40; ++i) ram.store8(kAt + i, 'a');
    ram.store8(0x1F71000, 'y');
    ram.store8(0x1F71001, 'z');
    transaction.commit();
  }
  EXPECT_EQ(read_answer_label(ram, 0x1F71000), "yz");
  EXPECT_EQ(message_of([&] { read_answer_label(ram, kAt); }), kInvalidAnswerLabelMessage);
}

TEST(TextWaitRules, ThePoemsHiddenWaitIsExactly160Ticks) {
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 160, 5, 3, 2); }), "");
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 159, 5, 3, 2); }), kHiddenWaitMessage);
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 161, 5, 3, 2); }), kHiddenWaitMessage);
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACD, 160, 5, 3, 2); }), kHiddenWaitMessage);
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 160, 5, 0, 2); }), kHiddenWaitMessage);
}

TEST(TextWaitRules, LanesMustBeIndependentAndAtTheirDistance) {
  const LaneView one{0x100, 32, 32};
  EXPECT_EQ(message_of([&] { check_lanes(kLaneCases[0], one, {0x200, 79, 79}, true); }), "");
  EXPECT_EQ(message_of([&] { check_lanes(kLaneCases[2], one, {0x200, 71, 71}, true); }), "");
  // Lock step.
  EXPECT_EQ(message_of([&] {
              check_lanes(kLaneCases[0], one, {0x200, 79, 79}, false);
            }),
            "di4:00:0001601f expected two source lanes; got y=32,79 independent=0");
  // Case 3 at case 1's distance; a notice away from its line record.
  EXPECT_EQ(message_of([&] {
              check_lanes(kLaneCases[2], one, {0x200, 79, 79}, true);
            }),
            "vi4v:19:0014def4 expected two source lanes; got y=32,79 independent=1");
  EXPECT_EQ(message_of([&] {
              check_lanes(kLaneCases[0], one, {0x200, 80, 79}, true);
            }),
            "di4:00:0001601f expected two source lanes; got y=32,79 independent=1");
  EXPECT_TRUE(lane_one_ahead(false, 1, 0));
  EXPECT_TRUE(lane_one_ahead(true, 3, 2));
  EXPECT_FALSE(lane_one_ahead(true, 2, 2));
}

}  // namespace
}  // namespace hq7
