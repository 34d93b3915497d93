/*
 * Checks how drawn glyphs are turned into translated text runs and notices, using a small
 * synthetic guest memory. One set of scenario bytes goes both into guest memory and into the table
 * builder, so script and tables agree until a test changes one of them. A test builds a list of
 * glyphs, passes it to the shared lookup helper and compares the returned runs and notices. The
 * helper builds the tables on its first call, so additions to the builder must come before that.
 * The sprite records decide which glyphs count as visible. The last tests cover phrases, default
 * names and the hash without the fixture.
 */
#include "text/story_text_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::StoryTextTableBuilder;

// Guest memory of a story: the scenario image, the script interpreter object, the manager with
// its font object, glyph pool and choice record, and the glyphs' sprite records in the pool.
constexpr std::uint32_t kBase = 0x400000;
// The image covers 0x400000 up to 0x404000. The manager, font, choice and name records all lie
// below it, so a glyph whose address points into them counts as outside the script.
constexpr std::uint32_t kScenarioSize = 0x4000;
constexpr std::uint32_t kScriptData = 0x300000;
constexpr std::uint32_t kManager = 0x310000;
constexpr std::uint32_t kFont = 0x311000;
constexpr std::uint32_t kList = 0x311100;
constexpr std::uint32_t kPool = 0x311200;
constexpr std::uint32_t kChoice = 0x312000;
constexpr std::uint32_t kHandlerObject = 0x313000;
constexpr std::uint32_t kHandlerTable = 0x313100;
constexpr std::uint32_t kSprites = 0x320000;
constexpr std::uint32_t kNameRecords = 0x330000;
constexpr std::uint32_t kOptionRecords = 0x340000;

// A text of 14 characters, one of 6, one of 3 covered only by a span check, and the white square
// text, each inside its span.
constexpr std::uint32_t kLong = 0x101;
// Texts start one byte after their span does, for example 0x201 in the span from 0x200. The byte
// in front stays zero, and a notice for the span shows the span's start, not the text's offset.
constexpr std::uint32_t kShort = 0x201;
constexpr std::uint32_t kChecked = 0x301;
constexpr std::uint32_t kSquare = 0x401;
constexpr std::uint32_t kInsertion = 0x501;  // a name-insertion byte
constexpr std::uint32_t kAfterName = 0x511;
constexpr std::uint32_t kUnbound = 0x1001;

// The step of two keeps neighbouring characters distinct, and every text takes its own range of
// indexes. Index 20 gives 0x82C8, while index 50 adds 100 and carries into the high byte, giving
// 0x8304.
std::uint16_t code_of(std::uint32_t i) { return static_cast<std::uint16_t>(0x82A0 + 2 * i); }

// Returns the same bytes on every call, because the fixture needs them twice: once as guest memory
// and once as the story that the tables are built from. Whatever is not written here stays zero.
std::vector<std::uint8_t> scenario_bytes() {
  std::vector<std::uint8_t> bytes(kScenarioSize, 0);
  // Writes count two-byte characters, high byte first. The long text puts 14 characters at 0x101,
  // so it fills 0x101 to 0x11C and ends well inside its span.
  const auto put = [&](std::uint32_t offset, std::uint32_t count, std::uint32_t first) {
    for (std::uint32_t i = 0; i < count; ++i) {
      bytes[offset + 2 * i] = static_cast<std::uint8_t>(code_of(first + i) >> 8);
      bytes[offset + 2 * i + 1] = static_cast<std::uint8_t>(code_of(first + i));
    }
  };
  put(kLong, 14, 0);
  put(kShort, 6, 20);
  put(kChecked, 3, 30);
  // The square is the first of three characters, so the two ordinary ones start at kSquare + 2.
  // The glyphs of the white square test use the same code, 0x81A0.
  bytes[kSquare] = 0x81;
  bytes[kSquare + 1] = 0xA0;
  put(kSquare + 2, 2, 40);
  // A single byte inside the span from 0x500, fifteen bytes ahead of the text that follows the
  // name. Glyphs of an inserted name point back at it through control_byte.
  bytes[kInsertion] = 0x0E;
  put(kAfterName, 2, 50);
  put(kUnbound, 1, 60);
  return bytes;
}

// Holds one guest memory and one table builder for a test. The constructor leaves the builder
// open, so that a test can add fragments, segments or fix-ups before its first lookup.
class StoryTextLookupTest : public ::testing::Test {
 protected:
  StoryTextLookupTest() {
    ram_.write(kBase, scenario_bytes());
    // Script offsets are glyph addresses minus this base. A glyph at 0x400101 is therefore offset
    // 0x101.
    ram_.store32(kScriptData + ScriptDataRecord::kImageBase, kBase);
    // The glyph pool is reached by a chain of pointers: manager, font object, first list, pool,
    // sprite records. Each link has to be stored, since a glyph's visibility is read from the
    // records at the end of the chain.
    ram_.store32(kManager + ManagerRecord::kFontObject, kFont);
    ram_.store32(kManager + ManagerRecord::kChoiceRecord, kChoice);
    ram_.store32(kFont + FontObject::kFirstList, kList);
    ram_.store32(kList + GlyphList::kPool, kPool);
    ram_.store32(kPool + GlyphPool::kRecords, kSprites);
    // Matches the 64 sprite records filled in below. A test that draws with a higher record index
    // must raise both numbers.
    ram_.store32(kPool + GlyphPool::kUsed, 64);
    ram_.write(kDefaultHeroName, std::vector<std::uint8_t>{0x82, 0xA0, 0});
    ram_.write(kDefaultHeroineName, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA4, 0});
    // Every record starts fully opaque, so a test has to change a record only when it wants a
    // hidden glyph. The three unequal colour bytes make a swapped channel show up in the expected
    // colour.
    for (std::uint32_t i = 0; i < 64; ++i) sprite(i, 128.0f, {128, 64, 0});

    builder_.story("vi4v", scenario_bytes());
    long_ = builder_.text("vi4v:11:00000100", "完整的中文翻译文本。", "The whole English text.");
    // A single segment covers all 14 characters, and its text has 11 characters. It differs from
    // the full translation, so a test can tell a partly typed text from a finished one.
    builder_.anchors(long_, kLong, 14).segment(long_, 14, "一二三四五六七八九十壹", "0123456789a");
    // The final 1 sets this text apart from the long one: it appears a whole segment at a time,
    // not in proportion. Its segments, added next, end after characters 3 and 6.
    short_ = builder_.text("vi4v:11:00000200", "六个字的文本", "Six character text.", 1);
    builder_.anchors(short_, kShort, 6)
        .segment(short_, 3, "前半", "First half. ")
        .segment(short_, 6, "后半", "Second half.");
    checked_ = builder_.text("vi4v:11:00000300", "检查过的", "Checked.");
    // The checked range runs from 0x300 to 0x308, one byte wider on both sides than the six bytes
    // of text. A change just before the text therefore breaks the check, although no character
    // changed. This text has no anchors, so the check is its sole support.
    builder_.check(checked_, kChecked - 1, kChecked + 6 + 1, 0);
    square_ = builder_.text("vi4v:11:000b0343", "□方块", "□Square");
    builder_.anchors(square_, kSquare, 3);
    after_ = builder_.text("vi4v:12:00000510", "之后", "after the name");
    builder_.anchors(after_, kAfterName, 2);
    // The spans cover 0x100 to 0x600 without a gap, and the last value of each corresponds to the
    // middle part of the keys, 11 or 12. Offsets such as 0xFE and 0x1001 fall outside and are
    // reported as unbound.
    builder_.span(0x100, 0x200, 0x11)
        .span(0x200, 0x300, 0x11)
        .span(0x300, 0x400, 0x11)
        .span(0x400, 0x500, 0x11)
        .span(0x500, 0x600, 0x12);
  }

  // Sprite record i: opacity (0 to 128) and modulation.
  void sprite(std::uint32_t i, float opacity, std::array<std::uint8_t, 3> rgb) {
    const std::uint32_t record = kSprites + GlyphRecord::kSize * i;
    for (std::uint32_t c = 0; c < 3; ++c) ram_.store8(record + c, rgb[c]);
    std::uint32_t bits;
    // Copies the bit pattern of the float into the guest word. 128.0f has to arrive as 0x43000000;
    // a plain conversion to an integer would store 0x80, which reads back as a tiny float.
    std::memcpy(&bits, &opacity, 4);
    ram_.store32(record + GlyphRecord::kAlpha, bits);
  }

  // A glyph of the script at offset, drawn with sprite record node_index.
  static PresentedGlyph glyph(std::uint32_t address, std::uint16_t code, std::uint32_t node_index,
                              std::int32_t x = 100, std::int32_t y = 200) {
    PresentedGlyph g;
    g.manager = kManager;
    g.font = kFont;
    // A full guest address, not a script offset. Callers add kBase for script text and pass an
    // address elsewhere for names and labels.
    g.script_char = address;
    g.script_code = code;
    // Both codes start out equal. A test that changes the drawn character has to set both of them,
    // as the changed-byte and changed-name tests do.
    g.inserted_code = code;
    // Glyphs refer to their sprite by address, so hiding record 2 with sprite() affects every
    // glyph built with node_index 2, even one built earlier.
    g.node = kSprites + GlyphRecord::kSize * node_index;
    g.left = static_cast<std::uint32_t>(x);
    g.top = static_cast<std::uint32_t>(y);
    g.width = 24;
    g.height = 24;
    return g;
  }
  // Builds count characters in typing order: two bytes, one sprite record and 24 pixels further
  // along at every step. With kShort, 3, 20 and 10 it gives offsets 0x201, 0x203 and 0x205, codes
  // 0x82C8, 0x82CA and 0x82CC, records 10 to 12 and x of 100, 124 and 148.
  static std::vector<PresentedGlyph> text_glyphs(std::uint32_t offset, std::uint32_t count,
                                                 std::uint32_t first_code,
                                                 std::uint32_t first_node = 0) {
    std::vector<PresentedGlyph> glyphs;
    for (std::uint32_t i = 0; i < count; ++i)
      glyphs.push_back(glyph(kBase + offset + 2 * i, code_of(first_code + i), first_node + i,
                             100 + 24 * static_cast<std::int32_t>(i)));
    return glyphs;
  }

  StoryTextResult lookup(const std::vector<PresentedGlyph>& glyphs, std::uint32_t language) {
    // Tables are built once and then kept, so changes made to builder_ after the first lookup have
    // no effect. A test that needs a later change must assign tables_ again itself.
    if (!tables_) tables_ = builder_.build();
    return lookup_story_text(ram_, kScriptData, language, glyphs, "vi4v", tables_->tables());
  }
  // Keeps the runs in the order of the result, so comparing the vector checks display order as
  // well as wording.
  std::vector<std::string> texts(const StoryTextResult& result) {
    std::vector<std::string> out;
    for (const TranslatedRun& run : result.runs) out.push_back(run.text);
    return out;
  }

  GuestRam ram_;
  StoryTextTableBuilder builder_;
  // Owns the tables that tables() hands out, and is null until the first lookup. It must outlive
  // every lookup that uses them.
  std::unique_ptr<fixtures::BuiltTextTables> tables_;
  // Handles returned by the builder, used to attach anchors, segments and checks to a text that
  // has already been added.
  std::uint32_t long_ = 0, short_ = 0, checked_ = 0, square_ = 0, after_ = 0;
};

TEST_F(StoryTextLookupTest, ATextTypedOutInProportionShowsItsShareAndTheWholeTextAtTheEnd) {
  const StoryTextResult five = lookup(text_glyphs(kLong, 5, 0), kLanguageChinese);
  ASSERT_EQ(five.runs.size(), 1u);
  const TranslatedRun& run = five.runs[0];
  EXPECT_EQ(run.text, "一二三四");  // min((14 + 5 x 11 - 1) / 14, 10) = 4 characters
  EXPECT_EQ(run.key, "vi4v:11:00000100");
  EXPECT_EQ(run.shown, 5u);
  EXPECT_EQ(run.total, 14u);
  EXPECT_EQ(run.x, 100);
  EXPECT_EQ(run.y, 200);
  EXPECT_EQ(run.size, 24);
  // Position, size and sprite come from the first glyph of the run, which text_glyphs places at x
  // 100 with record 0.
  EXPECT_EQ(run.sprite_record, kSprites);
  // Sprite opacity counts to 128 but a run's opacity counts to 255, so the full 128.0 becomes 255.
  EXPECT_EQ(run.opacity, 255u);
  // The channels are scaled the same way: 128 becomes 0xFF, 64 becomes 127.5 and is cut to 0x7F,
  // and 0 stays 0. The first byte of the record ends up as the highest of the three.
  EXPECT_EQ(run.colour, 0x00FF7F00u);
  EXPECT_EQ(run.option, -1);
  EXPECT_TRUE(five.notices.empty());

  // With all 14 characters visible the full translation replaces the segment's text, which is why
  // the expected string is not made of the counting characters used above.
  EXPECT_EQ(texts(lookup(text_glyphs(kLong, 14, 0), kLanguageChinese)),
            std::vector<std::string>{"完整的中文翻译文本。"});
  EXPECT_EQ(texts(lookup(text_glyphs(kLong, 14, 0), kLanguageEnglish)),
            std::vector<std::string>{"The whole English text."});
}

TEST_F(StoryTextLookupTest, ATextShownBySegmentsWaitsForEachWholeSegment) {
  // Two visible characters do not reach the first segment end at 3, so there is no run at all, not
  // an empty one. Five characters still show what three did, and the sixth brings the complete
  // translation in place of the two joined halves.
  EXPECT_TRUE(lookup(text_glyphs(kShort, 2, 20), kLanguageEnglish).runs.empty());
  EXPECT_EQ(texts(lookup(text_glyphs(kShort, 3, 20), kLanguageEnglish)),
            std::vector<std::string>{"First half. "});
  EXPECT_EQ(texts(lookup(text_glyphs(kShort, 5, 20), kLanguageEnglish)),
            std::vector<std::string>{"First half. "});
  EXPECT_EQ(texts(lookup(text_glyphs(kShort, 6, 20), kLanguageEnglish)),
            std::vector<std::string>{"Six character text."});
  // A glyph not yet visible makes no progress.
  std::vector<PresentedGlyph> glyphs = text_glyphs(kShort, 3, 20);
  // Hides the third glyph through its sprite record. The list still holds three glyphs, but two
  // are visible, which is short of the first segment.
  sprite(2, 0.0f, {128, 128, 128});
  EXPECT_TRUE(lookup(glyphs, kLanguageEnglish).runs.empty());
}

TEST_F(StoryTextLookupTest, OneTextShownTwiceGivesTwoRunsInDisplayOrder) {
  std::vector<PresentedGlyph> glyphs = text_glyphs(kShort, 6, 20);
  // Starts at record 10 so that the second showing has sprites of its own. The expected
  // sprite_record of the second run proves that it was measured from its own first glyph.
  const std::vector<PresentedGlyph> again = text_glyphs(kShort, 3, 20, 10);
  glyphs.insert(glyphs.end(), again.begin(), again.end());
  const StoryTextResult result = lookup(glyphs, kLanguageChinese);
  // The first showing is complete and gives the full text, while the second has reached just its
  // first segment. Progress is thus counted per run and not per text.
  EXPECT_EQ(texts(result), (std::vector<std::string>{"六个字的文本", "前半"}));
  EXPECT_EQ(result.runs[1].sprite_record, kSprites + GlyphRecord::kSize * 10);
}

TEST_F(StoryTextLookupTest, AChangedScriptByteNamesTheSpanInsteadOfTranslating) {
  ram_.store8(kBase + kLong + 1, 0xFE);
  std::vector<PresentedGlyph> glyphs = text_glyphs(kLong, 14, 0);
  // The glyph is given the changed code as well, so it agrees with guest memory. The mismatch that
  // remains is between the script and the tables, and the whole text is refused for it with a
  // single notice.
  glyphs[0].script_code = 0x82FE;
  glyphs[0].inserted_code = 0x82FE;
  const StoryTextResult result = lookup(glyphs, kLanguageChinese);
  EXPECT_EQ(result.notices, std::vector<std::string>{"vi4v:11:00000100"});
  // The first character is never revealed, so the others show nothing.
  EXPECT_TRUE(result.runs.empty());
}

TEST_F(StoryTextLookupTest, TextsOutsideEverySpanAndOutsideTheScriptAreNamedInPlainHex) {
  // Offset 0x1001 lies in the image but past the last span, and 0x1ABCDE0 lies beyond the image.
  // The third glyph repeats the first, to show that a notice is listed once.
  std::vector<PresentedGlyph> glyphs = {glyph(kBase + kUnbound, code_of(60), 0),
                                        glyph(0x1ABCDE0, 0x8250, 1),
                                        glyph(kBase + kUnbound, code_of(60), 2)};
  const StoryTextResult result = lookup(glyphs, kLanguageEnglish);
  // Script text is named by its offset from the base, other text by its full address. Both are in
  // lower-case hex without leading zeros.
  EXPECT_EQ(result.notices,
            (std::vector<std::string>{"unbound-offset:1001", "runtime-address:1abcde0"}));
  EXPECT_TRUE(result.runs.empty());
}

TEST_F(StoryTextLookupTest, ATextOutsideEverySpanIsNamedOncePerRunByItsFirstCharacter) {
  // Glyphs by script offset (a code below 0x100 is a one-byte character), or 0 for a glyph
  // outside the script.
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> glyphs;
    std::vector<std::string> notices;
  };
  // A run goes on while a glyph starts exactly where the one before it ended. A two-byte character
  // at 0x1003 ends at 0x1005, so a glyph at 0x1006 starts a new run. With one-byte characters
  // 0x1020, 0x1021 and 0x1022 join up. A glyph from elsewhere also breaks the run, and a glyph
  // inside a span takes the span's key even when it follows directly, as 0x100 does after 0xFE.
  const Case cases[] = {
      {"back to back",
       {{0x1001, 0x82A0}, {0x1003, 0x82A2}, {0x1005, 0x82A4}},
       {"unbound-offset:1001"}},
      {"typed out further", {{0x1001, 0x82A0}, {0x1003, 0x82A2}}, {"unbound-offset:1001"}},
      {"a control byte between",
       {{0x1001, 0x82A0}, {0x1003, 0x82A2}, {0x1006, 0x82A4}},
       {"unbound-offset:1001", "unbound-offset:1006"}},
      {"one-byte characters",
       {{0x1020, 0x41}, {0x1021, 0x42}, {0x1022, 0x82A0}, {0x1024, 0x43}},
       {"unbound-offset:1020"}},
      {"another glyph between",
       {{0x1001, 0x82A0}, {0, 0x8250}, {0x1003, 0x82A2}},
       {"unbound-offset:1001", "runtime-address:1abcde0", "unbound-offset:1003"}},
      {"shown again",
       {{0x1001, 0x82A0}, {0x1003, 0x82A2}, {0x1001, 0x82A0}},
       {"unbound-offset:1001"}},
      {"a text in a span right after",
       {{0xFE, 0x82A0}, {0x100, 0x82A2}},
       {"unbound-offset:fe", "vi4v:11:00000100"}},
  };
  for (const Case& test_case : cases) {
    std::vector<PresentedGlyph> glyphs;
    // The vector's size before the push serves as the record index, so every glyph gets its own
    // sprite. Offset 0 stands for the address outside the script.
    for (const auto& [offset, code] : test_case.glyphs)
      glyphs.push_back(glyph(offset == 0 ? 0x1ABCDE0 : kBase + offset, code,
                             static_cast<std::uint32_t>(glyphs.size())));
    // Notices do not depend on whether the language is translated, so Japanese and Chinese must
    // agree on every case.
    for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese}) {
      const StoryTextResult result = lookup(glyphs, language);
      EXPECT_EQ(result.notices, test_case.notices) << test_case.what << " " << language;
    }
  }
}

TEST_F(StoryTextLookupTest, WithTheBuiltInTablesEachRunOfAPageIsOneKey) {
  std::vector<PresentedGlyph> glyphs = text_glyphs(kLong, 3, 0);
  const std::vector<PresentedGlyph> second = text_glyphs(kShort, 2, 20, 3);
  glyphs.insert(glyphs.end(), second.begin(), second.end());
  // The built-in tables have no span for these offsets, so both texts are reported as unbound. The
  // jump from 0x105 to 0x201 separates the runs, and five glyphs give two notices.
  for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish}) {
    const StoryTextResult result = lookup_story_text(ram_, kScriptData, language, glyphs, "vi4v",
                                                     data::built_in_text_tables());
    EXPECT_TRUE(result.runs.empty());
    EXPECT_EQ(result.notices,
              (std::vector<std::string>{"unbound-offset:101", "unbound-offset:201"}));
  }
}

TEST_F(StoryTextLookupTest, JapaneseGivesNoticesOnlyAndNeverTrustsASpanCheck) {
  const std::vector<PresentedGlyph> glyphs = text_glyphs(kChecked, 3, 30);
  // The same glyphs are looked up in two languages. English accepts the checked span and
  // translates without a notice, while Japanese shows nothing and names the span, because the
  // check alone does not vouch for it there.
  const StoryTextResult english = lookup(glyphs, kLanguageEnglish);
  EXPECT_EQ(texts(english), std::vector<std::string>{"Checked."});
  EXPECT_TRUE(english.notices.empty());
  const StoryTextResult japanese = lookup(glyphs, kLanguageJapanese);
  EXPECT_TRUE(japanese.runs.empty());
  EXPECT_EQ(japanese.notices, std::vector<std::string>{"vi4v:11:00000300"});
  EXPECT_TRUE(lookup(text_glyphs(kLong, 14, 0), kLanguageJapanese).runs.empty());
  // A check whose bytes changed in guest memory vouches for nothing.
  ram_.store8(kBase + kChecked - 1, 0x55);
  // The changed byte at 0x300 lies in front of the text, so the three characters still match. The
  // check over the wider range fails all the same, and the text falls back to a notice.
  EXPECT_EQ(lookup(glyphs, kLanguageEnglish).notices, std::vector<std::string>{"vi4v:11:00000300"});
}

// Slot 0's name record shows the game's default hero name, slot 1's the heroine's.
class PlayerNameLookupTest : public StoryTextLookupTest {
 protected:
  // The shown text of a name sits 0x435 bytes into its slot's record, and the two records are
  // 0x1000 apart. Glyph addresses must fall on this text to be recognised as a name.
  static constexpr std::uint32_t kHeroText = kNameRecords + 0x435;
  static constexpr std::uint32_t kHeroineText = kNameRecords + 0x1000 + 0x435;

  PlayerNameLookupTest() {
    // The words at 0xB0 and 0xB4 point to the name records of slots 0 and 1. The slot found this
    // way becomes the number at the end of the run's key.
    ram_.store32(kScriptData + 0xB0, kNameRecords);
    ram_.store32(kScriptData + 0xB4, kNameRecords + 0x1000);
    ram_.write(kHeroText, std::vector<std::uint8_t>{0x82, 0xA0, 0});
    ram_.write(kHeroineText, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA4, 0});
    // The names themselves are kept apart from the text in the records, 16 bytes per slot. A test
    // that renames a player updates both places and the glyph codes.
    ram_.write(kScriptData + 0xE4, std::vector<std::uint8_t>{0x82, 0xA0, 0});
    ram_.write(kScriptData + 0xF4, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA4, 0});
  }
  // Name characters are two bytes wide, so character 1 of the heroine's name is drawn from
  // kHeroineText + 2.
  PresentedGlyph name_glyph(std::uint32_t text, std::uint32_t character, std::uint16_t code,
                            std::uint32_t node) {
    PresentedGlyph g = glyph(text + 2 * character, code, node);
    return g;
  }
};

TEST_F(PlayerNameLookupTest, EnglishShowsTheDefaultNamesInEnglishAsTheyAreTyped) {
  const StoryTextResult hero = lookup({name_glyph(kHeroText, 0, 0x82A0, 0)}, kLanguageEnglish);
  ASSERT_EQ(hero.runs.size(), 1u);
  EXPECT_EQ(hero.runs[0].text, "Davo");
  EXPECT_EQ(hero.runs[0].key, "vi4v:player-name:0");
  // Marks the run as a player name and not as translated script text, whose runs carry 0. It is
  // set here even though the text shown is the English name.
  EXPECT_EQ(hero.runs[0].shift_jis, 1);
  EXPECT_EQ(hero.runs[0].shown, 1u);
  EXPECT_EQ(hero.runs[0].total, 1u);

  std::vector<PresentedGlyph> heroine = {name_glyph(kHeroineText, 0, 0x82A2, 1)};
  // One of two characters is visible, so half of the four letters appear: 4 x 1 / 2 = 2.
  EXPECT_EQ(texts(lookup(heroine, kLanguageEnglish)), std::vector<std::string>{"Le"});
  heroine.push_back(name_glyph(kHeroineText, 1, 0x82A4, 2));
  EXPECT_EQ(texts(lookup(heroine, kLanguageEnglish)), std::vector<std::string>{"Lenn"});
  // A transparent glyph adds nothing yet; Chinese keeps the name's own bytes.
  sprite(2, 0.0f, {128, 128, 128});
  EXPECT_EQ(texts(lookup(heroine, kLanguageEnglish)), std::vector<std::string>{"Le"});
  // Both characters come back although the second sprite is still transparent, so the name's own
  // bytes are not cut to the visible share as the English name is.
  EXPECT_EQ(texts(lookup(heroine, kLanguageChinese)), std::vector<std::string>{"\x82\xA2\x82\xA4"});
  // A name the player changed is shown as given.
  ram_.write(kScriptData + 0xF4, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA6, 0});
  ram_.write(kHeroineText, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA6, 0});
  heroine[1].script_code = heroine[1].inserted_code = 0x82A6;
  // Makes the second glyph visible again. Without this the changed name would be looked up with
  // one visible character.
  sprite(2, 128.0f, {128, 128, 128});
  EXPECT_EQ(texts(lookup(heroine, kLanguageEnglish)), std::vector<std::string>{"\x82\xA2\x82\xA6"});
}

// The game's argument block holds the name padded with fillers and closed by the run end, with no
// NUL after it: the default names still read in English; a text past the longest name does not.
TEST_F(PlayerNameLookupTest, TheArgumentBlocksPaddedNamesReadInEnglish) {
  std::vector<std::uint8_t> padded = {0x82, 0xA2, 0x82, 0xA4};
  // Four bytes of name and eight fillers make 12, and the two closing bytes bring the block to 14.
  padded.resize(12, 0x21);
  padded.insert(padded.end(), {0x03, 0x1B});
  ram_.write(kHeroineText, padded);
  const std::vector<PresentedGlyph> heroine = {name_glyph(kHeroineText, 0, 0x82A2, 1),
                                               name_glyph(kHeroineText, 1, 0x82A4, 2)};
  EXPECT_EQ(texts(lookup(heroine, kLanguageEnglish)), std::vector<std::string>{"Lenn"});
  // Overwrites bytes 4 to 13, which are all the fillers and both closing bytes. Nothing marks the
  // end of the name after two characters any more, so the default name is not recognised and the
  // drawn characters are shown.
  ram_.write(kHeroineText + 4, std::vector<std::uint8_t>(10, 0x82));
  EXPECT_EQ(texts(lookup(heroine, kLanguageEnglish)), std::vector<std::string>{"\x82\xA2\x82\xA4"});
}

TEST_F(PlayerNameLookupTest, TheWordsBeforeAnInsertedNameComeFirst) {
  // Has to come before the first lookup, which fixes the tables. The words are tied to the
  // insertion byte and to the text after the name, whose key they borrow with a suffix.
  builder_.fragment(kInsertion, after_, "她叫", "Her name is");
  std::vector<PresentedGlyph> glyphs = {name_glyph(kHeroineText, 0, 0x82A2, 3),
                                        name_glyph(kHeroineText, 1, 0x82A4, 4)};
  // Links the name's glyphs to the script byte that inserted them. The offset of that byte, 0x501,
  // selects the words and is also reported as insert_offset.
  for (PresentedGlyph& g : glyphs) g.control_byte = kBase + kInsertion;
  const StoryTextResult result = lookup(glyphs, kLanguageChinese);
  ASSERT_EQ(result.runs.size(), 2u);
  EXPECT_EQ(result.runs[0].key, "vi4v:12:00000510:before-name");
  EXPECT_EQ(result.runs[0].text, "她叫");
  // The words have no glyphs of their own, so they count as one complete step and appear whole.
  // They borrow the sprite of the name's first glyph, record 3.
  EXPECT_EQ(result.runs[0].shown, 1u);
  EXPECT_EQ(result.runs[0].total, 1u);
  EXPECT_EQ(result.runs[0].shift_jis, 0);
  EXPECT_EQ(result.runs[0].sprite_record, kSprites + GlyphRecord::kSize * 3);
  EXPECT_EQ(result.runs[1].key, "vi4v:player-name:1");
  EXPECT_EQ(result.runs[1].insert_offset, kInsertion);
  EXPECT_EQ(result.runs[1].text, "\x82\xA2\x82\xA4");
  EXPECT_EQ(texts(lookup(glyphs, kLanguageEnglish)),
            (std::vector<std::string>{"Her name is", "Lenn"}));
  // The name of slot 0 has no words before it; nor has a name that no script byte inserted.
  for (PresentedGlyph& g : glyphs) g.control_byte = 0;
  EXPECT_EQ(texts(lookup(glyphs, kLanguageEnglish)), std::vector<std::string>{"Lenn"});
}

TEST_F(StoryTextLookupTest, AFixupRewritesBothSidesOnlyOnceTheTextAfterTheNameIsComplete) {
  // Slot 1 gets a record with a one-character name that is not the default, so its own bytes are
  // expected in every language.
  ram_.store32(kScriptData + 0xB4, kNameRecords);
  ram_.write(kNameRecords + 0x435, std::vector<std::uint8_t>{0x83, 0x41, 0});
  // Lets the text after the name appear from its first character on. The partial lookup then
  // already shows the very wording that the fix-up expects, so what holds the fix-up back is the
  // count, 1 of 2 characters.
  builder_.segment(after_, 1, "之后", "after the name");
  // Names the insertion byte, the keys of the texts before and after the name, the wording
  // expected after it, and the two replacements.
  builder_.fixup(kInsertion, "vi4v:11:00000200", "vi4v:12:00000510", "after the name", "With",
                 "walks in.");
  std::vector<PresentedGlyph> glyphs = text_glyphs(kShort, 6, 20);
  PresentedGlyph name = glyph(kNameRecords + 0x435, 0x8341, 10);
  name.control_byte = kBase + kInsertion;
  glyphs.push_back(name);
  glyphs.push_back(glyph(kBase + kAfterName, code_of(50), 11));
  const StoryTextResult partial = lookup(glyphs, kLanguageEnglish);
  EXPECT_EQ(texts(partial),
            (std::vector<std::string>{"Six character text.", "\x83\x41", "after the name"}));
  EXPECT_EQ(partial.runs[2].shown, 1u);
  glyphs.push_back(glyph(kBase + kAfterName + 2, code_of(51), 12));
  // The second character completes the text, and both neighbours change in the same lookup while
  // the name between them stays. Changing one side alone would leave a broken sentence on screen.
  EXPECT_EQ(texts(lookup(glyphs, kLanguageEnglish)),
            (std::vector<std::string>{"With", "\x83\x41", "walks in."}));
  // The replacements are English, so the Chinese texts keep their own wording with the same
  // glyphs.
  EXPECT_EQ(texts(lookup(glyphs, kLanguageChinese)),
            (std::vector<std::string>{"六个字的文本", "\x83\x41", "之后"}));
}

TEST_F(StoryTextLookupTest, AChoiceListGetsItsOptionsAndALetterBeforeEachOption) {
  // The manager leads to the mode object, whose first word points to a table, whose first word in
  // turn is set here. The choice record's count and state complete the set-up.
  ram_.store32(kManager + ManagerRecord::kModeObject, kHandlerObject);
  ram_.store32(kHandlerObject, kHandlerTable);
  ram_.store32(kHandlerTable, 0x11E748);
  ram_.store32(kChoice + ChoiceRecord::kCount, 2);
  ram_.store32(kChoice + ChoiceRecord::kState, 1);
  // Option 0 is glyphs 0 to 5, option 1 glyphs 6 to 13.
  ram_.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kFirstGlyphA, 0), 0);
  ram_.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kLastGlyphA, 0), 5);
  ram_.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kFirstGlyphA, 1), 6);
  // Only nine glyphs exist, with indexes 0 to 8, so the second option's range reaches past the end
  // of the page. The lookup has to cope with such a range.
  ram_.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kLastGlyphA, 1), 13);
  std::vector<PresentedGlyph> glyphs = text_glyphs(kShort, 6, 20, 0);
  const std::vector<PresentedGlyph> second = text_glyphs(kChecked, 3, 30, 6);
  glyphs.insert(glyphs.end(), second.begin(), second.end());
  const StoryTextResult result = lookup(glyphs, kLanguageEnglish);
  // The letter follows the option's index, A for 0 and B for 1, with two spaces after it.
  EXPECT_EQ(texts(result), (std::vector<std::string>{"A  Six character text.", "B  Checked."}));
  EXPECT_EQ(result.runs[0].option, 0);
  EXPECT_EQ(result.runs[1].option, 1);

  // A choice list that is not waiting, or of more than ten options, is plain text.
  ram_.store32(kChoice + ChoiceRecord::kState, 0);
  // The glyph ranges are still in the record; the state alone decides that they are ignored and
  // the run is not an option.
  EXPECT_EQ(lookup(glyphs, kLanguageEnglish).runs[0].option, -1);
  ram_.store32(kChoice + ChoiceRecord::kState, 1);
  ram_.store32(kChoice + ChoiceRecord::kCount, 11);
  EXPECT_EQ(texts(lookup(glyphs, kLanguageEnglish))[0], "Six character text.");
}

TEST_F(StoryTextLookupTest, TheWhiteSquareTextMovesRightWithoutItsSquare) {
  std::vector<PresentedGlyph> glyphs = {glyph(kBase + kSquare, 0x81A0, 0, 300),
                                        glyph(kBase + kSquare + 2, code_of(40), 1, 324),
                                        glyph(kBase + kSquare + 4, code_of(41), 2, 348)};
  EXPECT_EQ(texts(lookup(glyphs, kLanguageEnglish)), std::vector<std::string>{"□Square"});
  // The same glyphs kept their square a moment ago. Mode 4 on the first glyph, here with half the
  // width, is what makes the square go away.
  glyphs[0].mode = 4;
  glyphs[0].width = 12;
  const StoryTextResult result = lookup(glyphs, kLanguageEnglish);
  ASSERT_EQ(result.runs.size(), 1u);
  EXPECT_EQ(result.runs[0].text, "Square");
  // The text starts where the square glyph ends: its left edge at 300 plus its width of 12.
  EXPECT_EQ(result.runs[0].x, 312);
}

TEST_F(StoryTextLookupTest, TheLabelsOfTheGamesOwnOptionsAreDroppedSilently) {
  // Points slot 2 of the option records to a record whose word at 0x430 leads to the label text at
  // 0x350000.
  ram_.store32(kScriptData + 0x88 + 4 * 2, kOptionRecords);
  ram_.store32(kOptionRecords + 0x430, 0x350000);
  const std::vector<PresentedGlyph> glyphs = {glyph(0x350000 + 9, 0x8262, 0),
                                              glyph(0x350000 + 11, 0x8146, 1),
                                              glyph(0x350000 + 13, 0x8146, 2)};
  const StoryTextResult result = lookup(glyphs, kLanguageChinese);
  EXPECT_TRUE(result.runs.empty());
  // The glyphs at 9 and 11 belong to the label and vanish without a notice. The one at 13 is just
  // past it, and being outside the script it is named by its address.
  EXPECT_EQ(result.notices, std::vector<std::string>{"runtime-address:35000d"});
}

TEST_F(StoryTextLookupTest, RefusesAnUnknownStoryAndLeavesGuestMemoryAsItWas) {
  // The tables are rebuilt with this extra story, so the refusal does not come from the story
  // missing in them. The lookup refuses it even with no glyphs to look at.
  builder_.story("other", scenario_bytes());
  tables_ = builder_.build();
  EXPECT_EQ(message_of([&] {
              lookup_story_text(ram_, kScriptData, kLanguageChinese, {}, "other",
                                tables_->tables());
            }),
            kUnknownLookupScriptMessage);
  EXPECT_THROW(lookup_story_text(ram_, kScriptData, 1, {}, "di2", tables_->tables()),
               std::invalid_argument);
  // The copy reaches past the end of the scenario image at 0x404000 and takes in the records
  // placed from 0x300000 on.
  const std::vector<std::uint8_t> before(ram_.bytes().begin(), ram_.bytes().begin() + 0x500000);
  std::vector<PresentedGlyph> glyphs = text_glyphs(kLong, 14, 0);
  // Adds the checked text to the anchored one, so that both ways of verifying a text run while
  // memory is being compared.
  const std::vector<PresentedGlyph> checked = text_glyphs(kChecked, 3, 30, 20);
  glyphs.insert(glyphs.end(), checked.begin(), checked.end());
  for (const std::uint32_t language : {0u, 1u, 2u}) {
    lookup_story_text(ram_, kScriptData, language, glyphs, "vi4v", tables_->tables());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram_.bytes().begin()));
  }
}

TEST(PhraseLookup, FindsTheFirstEntryOfGroupAndIndexOnlyForItsExactBytes) {
  fixtures::StoryTextTableBuilder builder;
  // Two entries share the group and the index but differ in their bytes. The first one decides:
  // asking with the second entry's own bytes finds nothing.
  builder.phrase("di2-end", 3, {0x8e, 0xe5}, "主", "主要", "Main")
      .phrase("di2-end", 3, {0x82, 0xa0}, "あ", "阿", "Ah");
  const std::unique_ptr<fixtures::BuiltTextTables> built = builder.build();
  const PhraseLookup phrases(built->tables().phrases);
  const std::vector<std::uint8_t> bytes = {0x8e, 0xe5};
  EXPECT_EQ(phrases.find("di2-end", 3, bytes, 0), "主");
  EXPECT_EQ(phrases.find("di2-end", 3, bytes, 1), "主要");
  EXPECT_EQ(phrases.find("di2-end", 3, bytes, 2), "Main");
  // A language number above 2 reads the English column, so 7 gives the same answer as 2.
  EXPECT_EQ(phrases.find("di2-end", 3, bytes, 7), "Main");
  EXPECT_EQ(phrases.find("di2-end", 3, std::vector<std::uint8_t>{}, 1), "");
  EXPECT_EQ(phrases.find("di2-end", 3, std::vector<std::uint8_t>{0x82, 0xa0}, 1), "");
  EXPECT_EQ(phrases.find("di2-end", 4, bytes, 1), "");
  EXPECT_EQ(phrases.find("di4-end", 3, bytes, 1), "");
}

TEST(EnglishDefaultName, KnowsOnlyTheGamesTwoDefaultNamesInTheirSlots) {
  GuestRam ram;
  // The function compares with the default names stored in guest memory, so they must be written
  // before it can recognise any.
  ram.write(kDefaultHeroName, std::vector<std::uint8_t>{0x82, 0xA0, 0});
  ram.write(kDefaultHeroineName, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA4, 0});
  const std::vector<std::uint8_t> hero = {0x82, 0xA0};
  const std::vector<std::uint8_t> heroine = {0x82, 0xA2, 0x82, 0xA4};
  EXPECT_EQ(english_default_name(ram, 0, hero), "Davo");
  EXPECT_EQ(english_default_name(ram, 1, heroine), "Lenn");
  EXPECT_EQ(english_default_name(ram, 1, hero), "");
  EXPECT_EQ(english_default_name(ram, 0, heroine), "");
  EXPECT_EQ(english_default_name(ram, 2, hero), "");
  // The name must match in full length. The hero's two bytes followed by a stray third are not
  // accepted as a prefix.
  EXPECT_EQ(english_default_name(ram, 0, std::vector<std::uint8_t>{0x82, 0xA0, 0x82}), "");
}

TEST(StoryTextHash, IsFnv1aOverEachByte) {
  // With no bytes to mix in, the result is the 32-bit starting value of FNV-1a.
  EXPECT_EQ(fnv1a({}), 0x811C9DC5u);
  const std::vector<std::uint8_t> a = {'a'};
  // One round: 0x811C9DC5 is combined with 0x61 by exclusive or, then multiplied by 0x01000193,
  // keeping the low 32 bits.
  EXPECT_EQ(fnv1a(a), 0xE40C292Cu);
  const std::vector<std::uint8_t> foobar = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1a(foobar), 0xBF9CF968u);
}

}  // namespace
}  // namespace hq7
