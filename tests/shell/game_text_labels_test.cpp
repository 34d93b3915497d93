/*
 * Checks the texts the shell shows in place of the game's own Shift-JIS bytes, with language 0 for
 * Japanese, 1 for Chinese and 2 for English. Fixed labels are matched against guest memory, credit
 * headings against story, offset and bytes, and chapter phrases against the phrase tables. In all
 * three a translation depends on the exact bytes, and the tests change single bytes to see it
 * disappear. Bytes that are no text must not raise, but the lookups differ in what they return for
 * them.
 */
#include "shell/game_text_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/memory_map.h"
#include "shell/text_conversion.h"

namespace hq7 {
namespace {

// Guest memory holding every label's bytes at its address, and the game's default names.
class GameTextLabelsTest : public ::testing::Test {
 protected:
  GameTextLabelsTest() {
    // Labels are written without a closing zero, while the two default names below carry one. The
    // tests start from memory where every label matches and then damage single bytes of it.
    for (const GameTextLabel& label : kGameTextLabels)
      ram_.write(label.address, bytes_of(label.shift_jis));
    ram_.write(kDefaultHeroName, std::vector<std::uint8_t>{0x82, 0xA0, 0});
    ram_.write(kDefaultHeroineName, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA4, 0});
  }
  static std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
  }

  GuestRam ram_;
};

TEST(GameTextLabelTable, HoldsThe34RowsWithTheirByteCountsAndJapaneseOfTheirBytes) {
  // Sizes in bytes, in table order. An added or removed row has to be entered here at the same
  // position, or the rows after it are compared with the wrong count.
  const std::vector<std::size_t> counts = {14, 22, 18, 18, 14, 18, 18, 16, 16, 6,  4,  10,
                                           8,  20, 12, 14, 16, 28, 12, 24, 12, 12, 30, 16,
                                           8,  8,  28, 22, 14, 4,  6,  4,  4,  2};
  // Stops the test on a different size, because the loop below indexes the table by the positions
  // of counts.
  ASSERT_EQ(kGameTextLabels.size(), counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const GameTextLabel& label = kGameTextLabels[i];
    EXPECT_EQ(label.shift_jis.size(), counts[i]) << std::hex << label.address;
    // Ties the two columns of a row together: the bytes decoded from code page 932 must give the
    // same text as the row's UTF-8 Japanese.
    EXPECT_EQ(decode_code_page_932(label.shift_jis), decode_to_wide(label.japanese))
        << std::hex << label.address;
  }
  EXPECT_TRUE(std::is_sorted(
      kGameTextLabels.begin(), kGameTextLabels.end(),
      [](const GameTextLabel& a, const GameTextLabel& b) { return a.address < b.address; }));
  EXPECT_EQ(kGameTextLabels.front().address, 0x205D90u);
  EXPECT_EQ(kGameTextLabels.back().address, 0x238220u);
}

TEST_F(GameTextLabelsTest, ALabelShowsOnlyWhileTheGameHoldsItsExactBytes) {
  EXPECT_EQ(label_for_address(ram_, 2, 0x235ED8), L"Yes");
  EXPECT_EQ(label_for_address(ram_, 1, 0x235ED8), L"\u662F");
  EXPECT_EQ(label_for_address(ram_, 0, 0x235ED8), L"\u306F\u3044");
  EXPECT_EQ(label_for_address(ram_, 2, 0x2072F8), L" \u2014 Open the system menu");
  // Changes the second byte of the label at 0x235ED8. One differing byte is enough to lose the
  // text in all three languages, Japanese included, so the lookup does not fall back to decoding
  // what memory holds.
  ram_.store8(0x235ED9, 0xA1);
  for (const std::uint32_t language : {0u, 1u, 2u}) {
    EXPECT_EQ(label_for_address(ram_, language, 0x235ED8), L"");
    EXPECT_EQ(label_for_address(ram_, language, 0x235ED0), L"");
  }
}

TEST_F(GameTextLabelsTest, TheBrightnessGuideJoinsItsLabelsWithBlanksInEnglishOnly) {
  const std::array<std::wstring, 2> english = overlay_localized_names(ram_, 2);
  EXPECT_EQ(english[0], L"Use this text as a guide as you adjust the background brightness.");
  EXPECT_EQ(english[1], L"A darker background makes the text easier to read.");
  EXPECT_EQ(overlay_localized_names(ram_, 1)[1], decode_to_wide("调暗背景，可让文字更加清晰。"));
  // A label that is missing leaves its part out, and its blank in.
  ram_.store8(0x207280, 0);
  EXPECT_EQ(overlay_localized_names(ram_, 2)[0],
            L"Use this text as a guide  the background brightness.");
}

TEST_F(GameTextLabelsTest, TheNameConfirmationSaysTheNameInEachLanguage) {
  NameGridGroup hero;
  hero.slot = 0;
  // These are the bytes the fixture stored at kDefaultHeroName, less the closing zero. English
  // therefore says Davo, while Japanese and Chinese show the decoded あ.
  hero.name = "\x82\xA0";
  EXPECT_EQ(confirm_player_name(ram_, 2, hero),
            L"The protagonist\u2019s name is Davo. Is that right?");
  EXPECT_EQ(confirm_player_name(ram_, 0, hero),
            decode_to_wide("主人公の名前はあ。でよろしいですか？"));
  EXPECT_EQ(confirm_player_name(ram_, 1, hero), decode_to_wide("主角的名字是あ，可以吗？"));
  NameGridGroup heroine;
  heroine.slot = 1;
  // Differs from the default heroine name in its last byte, A6 instead of A4. It is no longer the
  // default, so the English question shows the player's own いえ.
  heroine.name = "\x82\xA2\x82\xA6";
  EXPECT_EQ(confirm_player_name(ram_, 2, heroine),
            decode_to_wide("His girlfriend’s name is いえ. Is that right?"));
  // Without the question's bytes in guest memory only the name is asked about.
  ram_.store8(0x205DB8, 0);
  EXPECT_EQ(confirm_player_name(ram_, 2, hero), L"The protagonist\u2019s name is Davo");
  NameGridGroup answer;
  // Slot 2 asks about an answer instead of a name. Its question still appears in full although the
  // byte at 0x205DB8 was cleared above, so it does not depend on that label.
  answer.slot = 2;
  answer.name = "\x83\x41";
  EXPECT_EQ(confirm_player_name(ram_, 2, answer), L"Submit this answer?  \u30A2");
  EXPECT_EQ(confirm_player_name(ram_, 0, answer), decode_to_wide("この答えにしますか？  ア"));
  EXPECT_EQ(confirm_player_name(ram_, 1, answer), decode_to_wide("提交这个答案？  ア"));
}

// A name of bytes the code page rejects (a damaged save, a record of another build) is asked
// about with a replacement character for each sequence that is not text: the painter that shows
// the question never raises on the game's bytes.
TEST_F(GameTextLabelsTest, TheNameConfirmationReplacesNameBytesThatAreNotText) {
  struct Case {
    const char* what;
    std::int32_t slot;
    std::string name;
    std::uint32_t language;
    std::string question;
  };
  // A replacement character stands for a sequence, not for a byte: the pair 85 40 gives one, as
  // does a lone FF or a lead byte with nothing after it. The third row begins with the default
  // name's bytes, but the extra 80 makes it another name, so English does not turn it into Davo.
  const Case cases[] = {
      {"a byte of no character", 0, "\x82\xA0\xFF", 0,
       "主人公の名前はあ\uFFFD。でよろしいですか？"},
      {"a lead byte at the end", 1, "\x82\xA2\x82", 1, "女朋友的名字是い\uFFFD，可以吗？"},
      {"not the default name in English", 0, "\x82\xA0\x80", 2,
       "The protagonist’s name is あ\uFFFD. Is that right?"},
      {"an answer", 2, "\x83\x41\x85\x40", 2, "Submit this answer?  ア\uFFFD"},
      {"an answer in Japanese", 3, "\xFD", 0, "この答えにしますか？  \uFFFD"},
  };
  for (const Case& c : cases) {
    NameGridGroup group;
    group.slot = c.slot;
    group.name = c.name;
    EXPECT_EQ(wide_to_utf8(confirm_player_name(ram_, c.language, group)), c.question) << c.what;
  }
}

TEST(LocalizedRecordLabel, TranslatesAHeadingOnlyForItsStoryOffsetAndExactBytes) {
  const data::TextTables& tables = data::built_in_text_tables();
  CreditFragmentView heading;
  heading.text_offset = 111;
  heading.text = "\x81\x9e\x8b\x72\x96\x7b\x81\x9e";
  EXPECT_EQ(localized_record_label(tables, "di2", 2, heading), decode_to_wide("◇Script◇"));
  EXPECT_EQ(localized_record_label(tables, "di2", 1, heading), decode_to_wide("◇编剧◇"));
  EXPECT_EQ(localized_record_label(tables, "di2", 0, heading), decode_to_wide("◇脚本◇"));
  // Another story, another offset or one byte off: the Japanese in every language.
  EXPECT_EQ(localized_record_label(tables, "di4", 2, heading), decode_to_wide("◇脚本◇"));
  heading.text_offset = 112;
  EXPECT_EQ(localized_record_label(tables, "di2", 2, heading), decode_to_wide("◇脚本◇"));
  heading.text_offset = 111;
  // Turns the closing 81 9E into 81 9F, that is ◇ into ◆. The bytes are still valid text, so just
  // the byte comparison can tell that this is not the known heading.
  heading.text[7] = '\x9f';
  for (const std::uint32_t language : {1u, 2u})
    EXPECT_EQ(localized_record_label(tables, "di2", language, heading), decode_to_wide("◇脚本◆"));
  CreditFragmentView director;
  director.text_offset = 3714;
  director.text = "\x81\xe1\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x5e\x81\x5b\x81\xe2";
  EXPECT_EQ(localized_record_label(tables, "vi4v", 2, director), decode_to_wide("≪Director≫"));
  CreditFragmentView supervision;
  // The story di4 has a heading of its own at offset 111. The earlier di4 call thus matched story
  // and offset and was turned down by its bytes alone.
  supervision.text_offset = 111;
  supervision.text = "\x81\x9e\x8a\xc4\x8f\x43\x81\x5e\x8b\x72\x96\x7b\x81\x9e";
  EXPECT_EQ(localized_record_label(tables, "di4", 1, supervision), decode_to_wide("◇监修／编剧◇"));
  EXPECT_EQ(localized_record_label(tables, "di4", 2, supervision),
            decode_to_wide("◇Supervision and Script◇"));
  EXPECT_EQ(localized_record_label(tables, "di4", 0, supervision), decode_to_wide("◇監修／脚本◇"));
  EXPECT_EQ(tables.staff_headings.size(), 4u);
  // Bytes of the roll that are no text of the code page show a replacement character each: the
  // staff roll paints them, and paint never raises on the game's bytes.
  CreditFragmentView damaged;
  damaged.text_offset = 111;
  // Seven bytes become four characters: 81 9E is ◇, FF is replaced, 8B 72 is 脚, and the pair 85 40
  // is replaced as one.
  damaged.text = "\x81\x9e\xFF\x8b\x72\x85\x40";
  for (const std::uint32_t language : {0u, 1u, 2u})
    EXPECT_EQ(localized_record_label(tables, "di2", language, damaged),
              decode_to_wide("◇\uFFFD脚\uFFFD"));
}

TEST(PhraseText, ShowsTheGamesOwnBytesInJapaneseWhereTheTableHasNoEntry) {
  using namespace std::string_view_literals;
  const std::string_view chapter_one = "\x91\xe6\x88\xea\x8f\xcd"sv;  // 第一章
  const std::string_view ending = "\x8a\xd9\x82\xcc\x8f\x49"sv;       // 館の終
  fixtures::StoryTextTableBuilder builder;
  builder.phrase("di2-chap", 0, {chapter_one.begin(), chapter_one.end()}, "第一章", "第一章节",
                 "Chapter one");
  builder.phrase("di2-chap", 1, {0x82, 0xA0}, "あ", "啊", "Ah");  // another text than the game's
  const std::unique_ptr<fixtures::BuiltTextTables> built = builder.build();
  // Points into the tables that built owns, so built has to outlive the loop over the cases.
  const data::TextTables* tables = &built->tables();
  const data::TextTables* none = nullptr;

  struct Case {
    const char* what;
    const data::TextTables* tables;
    std::uint32_t index;
    std::string_view bytes;
    std::array<std::string_view, 3> texts;  // Japanese, Chinese, English
  };
  // Without a matching entry, Japanese shows the decoded game bytes and the other two languages
  // get an empty text. Length alone does not decide: "V" plus one pair is three bytes and decodes,
  // while three bytes ending in a lead byte do not. Unlike the labels above, a phrase with a bad
  // byte comes back empty as a whole, with no replacement character.
  const Case cases[] = {
      {"an entry", tables, 0, chapter_one, {"第一章", "第一章节", "Chapter one"}},
      {"no entry, a title of the code page", tables, 7, ending, {"館の終", "", ""}},
      {"an entry of another text", tables, 1, ending, {"館の終", "", ""}},
      {"no tables", none, 0, chapter_one, {"第一章", "", ""}},
      {"an empty key", tables, 0, "", {"", "", ""}},
      {"an empty key without an entry", tables, 7, "", {"", "", ""}},
      {"odd length with a one-byte character", tables, 7, "V\x82\xa0"sv, {"Vあ", "", ""}},
      {"odd length cut inside a character", tables, 7, "\x8a\xd9\x82"sv, {"", "", ""}},
      {"a byte of no character", tables, 7, "\x82\xa0\xff"sv, {"", "", ""}},
  };
  for (const Case& test_case : cases) {
    for (std::uint32_t language = 0; language < 3; ++language) {
      EXPECT_EQ(
          phrase_text(test_case.tables, "di2-chap", test_case.index, test_case.bytes, language),
          test_case.texts[language])
          << test_case.what << " " << language;
    }
  }
}

}  // namespace
}  // namespace hq7
