// The text-wait runs' rules over one frame's pieces at a time: the direct English sample's two
// readings against the wait's glyph, the reviewed Chinese sample's order of readings, the chant's
// one syllable per frame, the name sentence's order around the live name, the live name's reveal,
// the name choice's visible pieces, the stammer and the explained pun, the answer label's 40 bytes,
// the poem's hidden wait and the parallel lanes.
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
using Frame = std::vector<PieceView>;

// An unrelated piece always comes first, so a sample passes only if it finds its piece by key and
// not by position.
std::vector<PieceView> pieces(std::string_view key, std::string_view text) {
  return {{"other", "x", 255}, {key, text, 255}};
}

TEST(TextWaitRules, KeysGlyphsAndPieces) {
  // A key is the story, the file as two hex digits and the start as eight, each padded with zeros:
  // file 0 and start 0xbbf4 give "00" and "0000bbf4".
  EXPECT_EQ(text_record_key("di2", 0, 0xbbf4), "di2:00:0000bbf4");
  EXPECT_EQ(text_record_key("vi4v", 0x15, 0x114fd1), "vi4v:15:00114fd1");
  EXPECT_EQ(text_record_key(kDirectEnglishRows[7].story, kDirectEnglishRows[7].file,
                            kDirectEnglishRows[7].start),
            "vi4v:15:00114fd1");
  // A glyph needs both a nonzero address and a fade above 0. Either one missing makes it
  // invisible.
  EXPECT_TRUE(glyph_visible(0x1000, 0.5f));
  EXPECT_FALSE(glyph_visible(0x1000, 0.0f));
  EXPECT_FALSE(glyph_visible(0, 1.0f));
  // A faded piece is passed over where only visible pieces count.
  const std::vector<PieceView> list = {{"k", "faded", 0}, {"k", "shown", 10}};
  // The first match wins in both calls. Without the flag that is the piece at 0; with it the
  // search goes on to the piece at 10. An absent key gives a null pointer, so a caller must test
  // the result before using it.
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
    // observe returns true only for the complete reading, and the caller may stop there. An empty
    // text under the right key counts as nothing shown yet, not as an unexpected reading.
    EnglishWaitSample sample(key, first, complete);
    EXPECT_FALSE(sample.observe({}, false));  // no pieces: nothing
    EXPECT_FALSE(sample.observe(pieces(key, ""), false));
    EXPECT_FALSE(sample.observe(pieces(key, first), false));
    EXPECT_TRUE(sample.observe(pieces(key, complete), true));
    EXPECT_EQ(message_of([&] { sample.finish(); }), "");
  }
  // In the first frame that shows the key, even with its glyph visible.
  EnglishWaitSample early(key, first, complete);
  // The glyph flag is true here, so what fails is the missing first reading. The sample must have
  // seen the short text before it accepts the long one.
  EXPECT_EQ(message_of([&] { early.observe(pieces(key, complete), true); }),
            kEnglishRevealedEarlyMessage);
  // At fade 0.
  EnglishWaitSample faded(key, first, complete);
  // The first reading is recorded beforehand so that the invisible glyph is the only thing wrong
  // in the next call.
  faded.observe(pieces(key, first), false);
  EXPECT_EQ(message_of([&] { faded.observe(pieces(key, complete), false); }),
            kEnglishRevealedEarlyMessage);
  EnglishWaitSample other(key, first, complete);
  // A text that is neither of the two readings is refused, even when it is the beginning of the
  // complete one. The message names the key and the text that was seen.
  EXPECT_EQ(message_of([&] { other.observe(pieces(key, "“But… you"), true); }),
            "Unexpected reading for di2:01:0006c7a0: “But… you");
  EnglishWaitSample missing(key, first, complete);
  // The glyph is visible throughout, but the text never grows. observe accepts every one of these
  // frames, and the missing reading comes to light only in finish.
  for (std::uint32_t frame = 0; frame < kDirectEnglishFrames; ++frame)
    missing.observe(pieces(key, first), true);
  EXPECT_EQ(message_of([&] { missing.finish(); }), kMissingFinalEnglishMessage);
}

TEST(TextWaitRules, ReviewedReadingsComeEarlyMiddleFullEachAtItsGlyph) {
  const ReviewedRow& row = kReviewedRows[8];  // with a middle wait
  // A middle of 0 stands for a row without a middle wait, so the three-step order below could not
  // be tried on such a row.
  ASSERT_NE(row.middle, 0u);
  const ReviewedReadings readings{"“那个……", "“那个……是楤木芽。",
                                  "“那个……是楤木芽。现在不是它的时令，用的是冷冻的。”"};
  // This answers yes for every glyph, which leaves the order of the readings as the only thing
  // under test.
  const auto all = [](std::uint32_t) { return true; };
  {
    ReviewedWaitSample sample(readings);
    EXPECT_EQ(sample.observe("", row, all), ReviewedStep::kNone);
    EXPECT_EQ(sample.observe(readings.early, row, all), ReviewedStep::kEarly);
    // Each reading is reported once, when it first appears. Repeating the early text gives kNone,
    // and so does returning to it after the middle, which does not undo the progress made: the
    // full reading is still accepted afterwards.
    EXPECT_EQ(sample.observe(readings.early, row, all), ReviewedStep::kNone);
    EXPECT_EQ(sample.observe(readings.middle, row, all), ReviewedStep::kMiddle);
    EXPECT_EQ(sample.observe(readings.early, row, all), ReviewedStep::kNone);
    EXPECT_EQ(sample.observe(readings.full, row, all), ReviewedStep::kFull);
    EXPECT_EQ(message_of([&] { sample.finish(); }), "");
  }
  // Each call starts a fresh sample and feeds it the texts in order, so an earlier failure cannot
  // affect the next case. The result is the first message raised, or an empty string.
  const auto run = [&](std::vector<std::string> texts, std::function<bool(std::uint32_t)> seen) {
    ReviewedWaitSample sample(readings);
    return message_of([&] {
      for (const std::string& text : texts) sample.observe(text, row, seen);
    });
  };
  // Full before early; full after early but before the middle; middle before early.
  EXPECT_EQ(run({readings.full}, all), kConclusionPrecededMessage);
  // The early reading alone is not enough for a row that has a middle wait. Leaving the middle out
  // raises the same message as starting with the full text.
  EXPECT_EQ(run({readings.early, readings.full}, all), kConclusionPrecededMessage);
  EXPECT_EQ(run({readings.middle}, all), kMiddlePrecededMessage);
  // A text that matches none of the three readings is treated like a conclusion that came too
  // soon.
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
  // Steps 0 to 7 are fragments that are added to one another, but step 8 is the whole finished
  // line. It replaces the text grown so far instead of extending it.
  EXPECT_EQ(steps[8],
            "“Rin, pyō, tō, sha, kai, jin, retsu, zai, zen! (臨・兵・闘・者・皆・陣・裂・在・前)");
  EXPECT_EQ(chant_steps(kChantRows[2])[7], "sei (斉), ");
  const std::string key = text_record_key("vi4v", kChantRows[0].file, kChantRows[0].start);
  EXPECT_EQ(key, "vi4v:06:00031fb9");
  const auto all = [](std::uint32_t) { return true; };
  ChantSample sample(key, steps);
  std::string shown;
  for (std::uint32_t n = 0; n < 8; ++n) {
    // The sample is given the text grown so far, not the single fragment, so it has to match the
    // sum of the steps up to n. The second call with the same text stands for a frame in which
    // nothing changes.
    shown += steps[n];
    sample.observe(pieces(key, shown), all);
    sample.observe(pieces(key, shown), all);  // no change passes
  }
  sample.observe(pieces(key, steps[8]), all);
  // Eight growing steps and the finished line make nine. Had the repeated frames been counted, the
  // total would be larger.
  EXPECT_EQ(sample.syllables(), 9u);
  EXPECT_EQ(message_of([&] { sample.finish(); }), "");

  ChantSample jump(key, steps);
  // Two syllables arrive in one frame. The combined text is a valid later state, but the sample
  // has not seen the state before it.
  EXPECT_EQ(message_of([&] { jump.observe(pieces(key, steps[0] + steps[1]), all); }),
            kChantOrderMessage);
  ChantSample early_final(key, steps);
  shown.clear();
  // The loop stops after seven fragments, so the finished line below comes one syllable too soon.
  for (std::uint32_t n = 0; n < 7; ++n) {
    shown += steps[n];
    early_final.observe(pieces(key, shown), all);
  }
  EXPECT_EQ(message_of([&] { early_final.observe(pieces(key, steps[8]), all); }),
            kChantOrderMessage);
  ChantSample faded(key, steps);
  EXPECT_EQ(message_of([&] {
              // The callback denies glyph 1 alone, and the first syllable, step 0, fails on it:
              // glyphs are numbered from one here while steps are numbered from zero. The refused
              // syllable is not counted as progress, so finish below also raises.
              faded.observe(pieces(key, steps[0]), [](std::uint32_t n) { return n != 1; });
            }),
            kChantPrecededMessage);
  EXPECT_EQ(message_of([&] { faded.finish(); }), kChantIncompleteMessage);
}

TEST(TextWaitRules, TheStammerShowsOnlyItsFirstSoundBeforeTheExplainedLine) {
  const WordplayRow& row = kWordplayRows[0];
  {
    WordplaySample sample(row);
    // The stammer passes although its glyph flag is false, and it returns false because the run is
    // not over. True comes only with the explained line.
    EXPECT_FALSE(sample.observe(pieces(row.stammer_key, kStammer), false));
    EXPECT_TRUE(sample.observe(pieces(row.wordplay_key, row.english), true));
  }
  WordplaySample more(row);
  // More of the line than the first sound is refused while the stammer's key is showing.
  EXPECT_EQ(message_of([&] { more.observe(pieces(row.stammer_key, "“I-I’m"), false); }),
            kStutterMessage);
  WordplaySample first(row);
  // The text is right and its glyph is visible, but no stammer was seen before it.
  EXPECT_EQ(message_of([&] { first.observe(pieces(row.wordplay_key, row.english), true); }),
            kWordplayPrecededMessage);
  WordplaySample never(row);
  EXPECT_EQ(message_of([&] { never.finish(); }), kMissingWordplayMessage);
  EXPECT_EQ(clue_cut_rows().size(), 4u);
  EXPECT_EQ(clue_cut_rows()[2].start, 0x69366u);  // one byte before its key's offset
}

// The sentence shows only its early words until the continuation after the name exists; then the
// sentence, the live name and the whole continuation read in English order.
TEST(TextWaitRules, ANameSentenceContinuesOnlyAfterTheLiveName) {
  const NameSentenceRow& row = kNameSentenceRows[0];
  const std::string name_key = live_name_key("di2");
  EXPECT_EQ(name_key, "di2:player-name:1");
  EXPECT_EQ(key_offset(row.key), 0x120eau);
  // This builds the finished sentence with three faults that can be set one at a time: the suffix
  // text, how many of the continuation's 3 glyphs are revealed, and whether the name piece is the
  // live one.
  const auto final_frame = [&](std::string_view suffix, std::uint32_t revealed, bool live) {
    return std::vector<PieceView>{{row.key, row.prefix, 255, 1, 1},
                                  {name_key, "Lenn", 255, 2, 2, live},
                                  {row.continuation, suffix, 255, revealed, 3}};
  };
  {
    NameSentenceSample sample(row);
    EXPECT_FALSE(sample.observe({}));
    EXPECT_FALSE(sample.observe(Frame{{row.key, row.early, 255, 1, 1}}));
    // observe returns true as soon as the continuation exists. The stricter check of order and
    // completeness belongs to finish, which is given the frame again and returns the sentence as
    // it reads.
    EXPECT_TRUE(sample.observe(final_frame(row.suffix, 3, true)));
    EXPECT_EQ(sample.finish(final_frame(row.suffix, 3, true)),
              "I was surprised by the suggestion from Lenn, but...");
    // A continuation not yet whole, or a name that is not the live one, is out of order.
    EXPECT_EQ(message_of([&] { sample.finish(final_frame(row.suffix, 2, true)); }),
              kNameOrderMessage);
    EXPECT_EQ(message_of([&] { sample.finish(final_frame(row.suffix, 3, false)); }),
              kNameOrderMessage);
  }
  NameSentenceSample verb(row);
  EXPECT_EQ(message_of([&] {
              // The prefix holds more words than the early text. Showing it while there is no
              // continuation yet would give away words that belong after the name in the source,
              // so observe raises at once.
              verb.observe(Frame{{row.key, row.prefix, 255, 1, 1}});
            }),
            kVerbPrecededMessage);
  // The continuation at once, without the early words first.
  NameSentenceSample sudden(row);
  // observe accepts this frame; only finish knows that the early words were never seen. A caller
  // that skips finish would miss the fault.
  EXPECT_TRUE(sudden.observe(final_frame(row.suffix, 3, true)));
  EXPECT_EQ(message_of([&] { sudden.finish(final_frame(row.suffix, 3, true)); }),
            kNameOrderMessage);
  NameSentenceSample never(row);
  EXPECT_EQ(message_of([&] { never.finish({}); }), kMissingNameSentenceMessage);
}

// The heroine's English name shows its first half with her first Kanji character alone, then
// whole; the hero's one-character name shows whole at once.
TEST(TextWaitRules, ALiveNameRevealsAsTheGamesGlyphs) {
  const std::u16string heroine = decode_name("\x82\xA2\x82\xA4");
  const std::u16string hero = decode_name("\x82\xA0");
  // Two characters are needed for a name that can be half shown. Each takes two bytes here, so the
  // four bytes of the heroine's name make two and the hero's two bytes make one.
  ASSERT_EQ(heroine.size(), 2u);
  const auto name = [](bool heroine, std::string_view text) {
    return pieces(heroine ? "di2:player-name:1" : "di2:player-name:0", text);
  };
  // These stand for the source name as shown at that moment, the first character or both. The
  // sample compares the English text against them.
  const auto one = [] { return std::string("\x82\xA2"); };
  const auto both = [] { return std::string("\x82\xA2\x82\xA4"); };
  {
    LiveNameSample sample(kLiveNameRows[0], heroine);
    EXPECT_FALSE(sample.observe(name(true, ""), one));
    // Half of the English name goes with one of two source characters. The sample keeps this half,
    // and partial returns it after the run is finished.
    EXPECT_FALSE(sample.observe(name(true, "Le"), one));
    EXPECT_TRUE(sample.observe(name(true, "Lenn"), both));
    EXPECT_EQ(message_of([&] { sample.finish(); }), "");
    EXPECT_EQ(sample.partial(), "Le");
  }
  LiveNameSample at_once(kLiveNameRows[0], heroine);
  // The whole name is accepted when it is observed, but a name of two characters must have been
  // seen half shown first, and finish raises when it was not.
  EXPECT_TRUE(at_once.observe(name(true, "Lenn"), both));
  EXPECT_EQ(message_of([&] { at_once.finish(); }), kLiveNameProgressMessage);
  LiveNameSample hero_row(kLiveNameRows[1], hero);
  // A name of one character has no half, so the same jump to the whole name is correct here and
  // partial stays empty.
  EXPECT_TRUE(hero_row.observe(name(false, "Davo"), both));
  EXPECT_EQ(message_of([&] { hero_row.finish(); }), "");
  EXPECT_EQ(hero_row.partial(), "");
  LiveNameSample hero_half(kLiveNameRows[1], hero);
  // For the same reason a half of the hero's name is never a valid reading, and observe refuses it
  // at once.
  EXPECT_EQ(message_of([&] { hero_half.observe(name(false, "Da"), one); }),
            kUnexpectedLiveNameMessage);
  LiveNameSample chinese_ahead(kLiveNameRows[0], heroine);
  // The source already shows both characters while the English still shows half, so the two are
  // out of step.
  EXPECT_EQ(message_of([&] { chinese_ahead.observe(name(true, "Le"), both); }),
            kChineseNameEarlyMessage);
  LiveNameSample undecodable(kLiveNameRows[0], heroine);
  // A lone 0x82 is the first byte of a two-byte character with its second byte missing. It must
  // raise an error and not be taken for an empty or shorter name.
  EXPECT_EQ(message_of(
                [&] { undecodable.observe(name(true, "Le"), [] { return std::string("\x82"); }); }),
            "Invalid encoded source text");
  LiveNameSample never(kLiveNameRows[0], heroine);
  EXPECT_EQ(message_of([&] { never.finish(); }), kLiveNameProgressMessage);
}

// Only visible pieces count: the prefix may show only beside the live name, and the line is
// composed once prefix, "Lenn" and suffix show together.
TEST(TextWaitRules, ANameChoiceComposesOnlyVisiblePieces) {
  const NameChoiceRow& row = kNameChoiceRows[0];
  NameChoiceSample sample(row);
  // The prefix has a key of its own, made from the row's key with ":before-name" added. The suffix
  // uses the row's key unchanged.
  EXPECT_EQ(sample.before_key(), "di2:00:0002df25:before-name");
  EXPECT_EQ(sample.name_key(), "di2:player-name:1");
  const std::string before = sample.before_key();
  const std::string name = sample.name_key();
  // A faded-out prefix without the name is invisible to the check.
  EXPECT_FALSE(sample.observe(Frame{{before, row.prefix, 0}}));
  // A fade of 40 counts as visible, and half a name beside the prefix is enough for the prefix to
  // be allowed. The line is not composed yet, because the name is not whole and the suffix is
  // absent.
  EXPECT_FALSE(sample.observe(Frame{{before, row.prefix, 40}, {name, "Le", 40}}));
  EXPECT_TRUE(sample.observe(
      Frame{{before, row.prefix, 255}, {name, "Lenn", 255}, {row.key, row.suffix, 255}}));
  EXPECT_EQ(message_of([&] { sample.finish(); }), "");
  NameChoiceSample ahead(row);
  EXPECT_EQ(message_of([&] {
              ahead.observe(Frame{{before, row.prefix, 255}});
            }),
            kPrefixPrecededMessage);
  NameChoiceSample other(row);
  EXPECT_EQ(message_of([&] {
              // The name is visible here, so the refusal comes from the prefix text, which differs
              // from the row's.
              other.observe(Frame{{before, "Before ", 255}, {name, "Le", 255}});
            }),
            kPrefixPrecededMessage);
  NameChoiceSample faded_name(row);
  // The first name piece is faded out and the second, with the same key, is visible. The search
  // must pass over the first, or the prefix would be refused. The empty suffix then keeps the line
  // from being composed, so only finish raises.
  EXPECT_FALSE(faded_name.observe(Frame{
      {before, row.prefix, 255}, {name, "Lenn", 0}, {name, "Lenn", 255}, {row.key, "", 255}}));
  EXPECT_EQ(message_of([&] { faded_name.finish(); }), kNameChoiceComposeMessage);
}

TEST(TextWaitRules, AnAnswerLabelEndsWithinFortyBytes) {
  GuestRam ram;
  constexpr std::uint32_t kAt = 0x1F70000;
  {
    GuestTransaction transaction(ram);
    // Forty bytes without a NUL fill the whole allowance, so the reader must give up there instead
    // of reading on into whatever follows.
    for (std::uint32_t i = 0; i < 40; ++i) ram.store8(kAt + i, 'a');
    ram.store8(0x1F71000, 'y');
    ram.store8(0x1F71001, 'z');
    transaction.commit();
  }
  // No terminator is stored after the "z": untouched RAM reads as zero, and that zero ends the
  // label.
  EXPECT_EQ(read_answer_label(ram, 0x1F71000), "yz");
  EXPECT_EQ(message_of([&] { read_answer_label(ram, kAt); }), kInvalidAnswerLabelMessage);
}

TEST(TextWaitRules, ThePoemsHiddenWaitIsExactly160Ticks) {
  // This is the accepted set of values, and each call below changes just one of them. 159 and 161
  // show that the wait is compared for equality, with no tolerance on either side.
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 160, 5, 3, 2); }), "");
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 159, 5, 3, 2); }), kHiddenWaitMessage);
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 161, 5, 3, 2); }), kHiddenWaitMessage);
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACD, 160, 5, 3, 2); }), kHiddenWaitMessage);
  // Only the fourth value changes, from 3 to 0, and the wait fails although its length and
  // position are right.
  EXPECT_EQ(message_of([] { check_poem_hidden_wait(0xAACE, 160, 5, 0, 2); }), kHiddenWaitMessage);
}

TEST(TextWaitRules, LanesMustBeIndependentAndAtTheirDistance) {
  const LaneView one{0x100, 32, 32};
  // The distance belongs to the case: 79 - 32 is 47 for the first case, and 71 - 32 is 39 for the
  // third. The last argument says whether the lanes move independently.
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
              // The second lane's two positions, 80 and 79, must be equal. The message prints the
              // 79, so its numbers look the same as an accepted pair and the cause has to be
              // sought in the other position.
              check_lanes(kLaneCases[0], one, {0x200, 80, 79}, true);
            }),
            "di4:00:0001601f expected two source lanes; got y=32,79 independent=1");
  // A lead of one passes with the flag either way, and equal counts fail.
  EXPECT_TRUE(lane_one_ahead(false, 1, 0));
  EXPECT_TRUE(lane_one_ahead(true, 3, 2));
  EXPECT_FALSE(lane_one_ahead(true, 2, 2));
}

}  // namespace
}  // namespace hq7
