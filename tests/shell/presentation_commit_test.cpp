/*
 * Runs presentation_commit against a scripted session whose guest memory, presented glyphs and
 * picture are set by hand, and checks what lands in the presentation state. The fixture lays out
 * one scenario, its glyph sprites and a translation for three of its four characters, so a plain
 * commit yields one translated run and one untranslated key. State and notice live on between
 * commits, and many cases depend on that: they commit again and look at what was kept, redone or
 * written a second time.
 */
#include "shell/presentation_commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/glyph_lists.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/font_records.h"
#include "guest/frame_runner.h"
#include "guest/manager_record.h"
#include "guest/native_services.h"
#include "script/script_data_record.h"
#include "shell/frame_image.h"
#include "text/actor_panel_routines.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticGlyphLists;
using L = SyntheticGlyphLists;

constexpr std::uint32_t kManager = 0x320000;
constexpr std::uint32_t kScriptData = 0x330000;
constexpr std::uint32_t kBase = 0x400000;
constexpr std::uint32_t kText = 0x101;   // three characters of one text
constexpr std::uint32_t kOther = 0x201;  // one character no table knows

// Character i is stored at kText + 2 * i as two bytes, high byte first: for i = 1 the bytes at
// 0x103 and 0x104 are 0x82 and 0xA2. The fixture gives its glyphs the same codes, here 0x82A2.
std::vector<std::uint8_t> scenario() {
  std::vector<std::uint8_t> bytes(0x400, 0);
  for (std::uint32_t i = 0; i < 3; ++i) {
    bytes[kText + 2 * i] = 0x82;
    bytes[kText + 2 * i + 1] = static_cast<std::uint8_t>(0xA0 + 2 * i);
  }
  bytes[kOther] = 0x82;
  bytes[kOther + 1] = 0xB0;
  return bytes;
}

std::string file_text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = fixtures::read_file(path);
  return {bytes.begin(), bytes.end()};
}

class PresentationCommitTest : public ::testing::Test {
 protected:
  PresentationCommitTest() {
    GuestRam& ram = session_.ram;
    ram.set_manager_address(kManager);
    ram.store32(kManager + ManagerRecord::kFontObject, L::kFont);
    ram.store32(kManager + ManagerRecord::kScriptData, kScriptData);
    ram.store32(kScriptData + ScriptDataRecord::kImageBase, kBase);
    ram.write(kBase, scenario());
    // Three font glyphs of the text in list 0, one mark of the first atlas in list 1.
    lists_.set_sprites(
        0, L::sprite_grid(3, 24, 100, 200, L::font_tex0(0), L::kTextureWidth, L::kTextureHeight));
    lists_.set_sprites(1, L::sprite_grid(1, 16, 300, 300, L::atlas_tex0(0), 128, 128));
    for (std::uint32_t i = 0; i < 3; ++i) {
      PresentedGlyph glyph;
      glyph.manager = kManager;
      glyph.script_char = kBase + kText + 2 * i;
      glyph.script_code = glyph.inserted_code = static_cast<std::uint16_t>(0x82A0 + 2 * i);
      glyph.node = L::kRecords[0] + GlyphRecord::kSize * i;
      glyph.left = 100 + 24 * i;
      glyph.top = 200;
      glyph.height = 24;
      session_.glyphs.push_back(glyph);
    }
    // The fourth glyph is a copy of the first, so it shares node and position and differs only in
    // script address and codes. It adds no sprite, which is why the cases count 3 + 1 nodes and
    // not 5.
    PresentedGlyph other = session_.glyphs[0];
    other.script_char = kBase + kOther;
    other.script_code = other.inserted_code = 0x82B0;
    session_.glyphs.push_back(other);

    fixtures::StoryTextTableBuilder builder;
    builder.story("vi4v", scenario());
    const std::uint32_t entry = builder.text("vi4v:00:00000100", "三个字", "Three.");
    // The anchors tie only the three characters from 0x101 on to the translation, while the span
    // from 0x100 to 0x300 also takes in the fourth at 0x201. That one stays untranslated but is
    // reported under the text's key, vi4v:00:00000100.
    builder.anchors(entry, kText, 3).span(0x100, 0x300, 0);
    tables_ = builder.build();

    state_.missing_texts_path = folder_ / "translation-missing.txt";
    state_.text_atlas_mark = L::atlas_file(0);
    state_.text_atlas_love = L::atlas_file(4);
    options_.story = "vi4v";
    options_.text_tables = &tables_->tables();
  }

  void commit() { presentation_commit(state_, session_, options_, notice_); }
  // Copies guest memory below 0x500000, which takes in the manager, the script data and the
  // scenario. A view instead of a copy would change along with the memory it is compared to.
  std::vector<std::uint8_t> image() const {
    return {session_.ram.bytes().begin(), session_.ram.bytes().begin() + 0x500000};
  }

  // Declared before lists_, because members are initialised in order of declaration and lists_ is
  // constructed from session_.ram.
  fixtures::ScriptedPlayerSession session_;
  SyntheticGlyphLists lists_{session_.ram};
  std::unique_ptr<fixtures::BuiltTextTables> tables_;
  fixtures::ScratchFolder folder_{"presentation"};
  PresentationState state_;
  PresentationOptions options_;
  Notice notice_;
};

TEST_F(PresentationCommitTest, PreparesTheTranslatedRunsAndTheLayersOfEachLanguage) {
  commit();
  ASSERT_EQ(state_.story_text.runs.size(), 1u);
  EXPECT_EQ(state_.story_text.runs[0].text, "三个字");
  EXPECT_EQ(state_.story_text.notices, std::vector<std::string>{"vi4v:00:00000100"});
  EXPECT_EQ(state_.glyph_node_count, 4u);
  EXPECT_TRUE(state_.text_sprite_layer.pixels.empty());
  EXPECT_EQ(state_.mark_sprite_layer.width, 640u);  // the mark, not the font glyphs
  EXPECT_TRUE(state_.panel_layer.pixels.empty());
  EXPECT_TRUE(state_.actor_layer.pixels.empty());
  EXPECT_FALSE(state_.actor_snapshot.active);

  options_.language = kLanguageJapanese;
  commit();
  EXPECT_TRUE(state_.story_text.runs.empty());
  EXPECT_EQ(state_.text_sprite_layer.width, 640u);
  EXPECT_TRUE(state_.mark_sprite_layer.pixels.empty());
  EXPECT_TRUE(notice_.empty());
}

TEST_F(PresentationCommitTest, HiddenTextClearsTheRunsAndBothTextLayers) {
  commit();
  // Set after a commit that filled the runs, so the empty results show that hidden text also drops
  // what was there before. The node count stays 4: it counts the guest's lists, not what is drawn.
  session_.ram.store32(L::kFont + FontObject::kHeldFlag, 1);
  for (const std::uint32_t language : {0u, 1u, 2u}) {
    options_.language = language;
    commit();
    EXPECT_TRUE(state_.story_text.runs.empty());
    EXPECT_TRUE(state_.story_text.notices.empty());
    EXPECT_TRUE(state_.text_sprite_layer.pixels.empty());
    EXPECT_TRUE(state_.mark_sprite_layer.pixels.empty());
    EXPECT_EQ(state_.glyph_node_count, 4u);
  }
}

TEST_F(PresentationCommitTest, WritesEachUntranslatedKeyOnceAndNoneWhileVerifying) {
  commit();
  commit();
  EXPECT_EQ(file_text(state_.missing_texts_path), "vi4v:00:00000100\n");
  EXPECT_TRUE(state_.missing_texts.contains("vi4v:00:00000100"));
  // A key known from the file at start is not written again.
  state_.missing_texts = {"runtime-address:1abcde0"};
  // This address lies outside the scenario image, so the key is made from the address itself, in
  // lower-case hexadecimal.
  session_.glyphs[3].script_char = 0x1ABCDE0;
  commit();
  EXPECT_EQ(file_text(state_.missing_texts_path), "vi4v:00:00000100\n");

  // A fresh state knows no keys, so the absent file must come from the verifying flag and not from
  // a key already recorded.
  PresentationState verifying;
  verifying.missing_texts_path = folder_ / "verifying.txt";
  verifying.text_atlas_mark = state_.text_atlas_mark;
  verifying.text_atlas_love = state_.text_atlas_love;
  options_.verifying = true;
  session_.glyphs[3].script_char = kBase + kOther;
  presentation_commit(verifying, session_, options_, notice_);
  EXPECT_TRUE(verifying.missing_texts.contains("vi4v:00:00000100"));
  EXPECT_FALSE(std::filesystem::exists(verifying.missing_texts_path));
}

TEST_F(PresentationCommitTest, AKeyThatCannotBeWrittenIsNoticedAndWrittenOnceTheFileCanBe) {
  state_.missing_texts_path = folder_ / "player" / "translation-missing.txt";
  // A regular file stands where the path needs a folder, so the key file cannot be opened. The
  // temporary stream closes at the end of this statement, before the commit runs.
  std::ofstream(folder_ / "player") << "not a folder";
  commit();
  EXPECT_EQ(notice_, Notice::plain(kRecordUntranslatedFailedMessage));
  EXPECT_EQ(state_.story_text.runs.size(), 1u);  // the commit went on
  EXPECT_TRUE(state_.missing_texts.empty());
  // A failed write leaves the key out of missing_texts, and that is what makes a later commit try
  // again.
  commit();
  EXPECT_TRUE(state_.missing_texts.empty());

  std::filesystem::remove(folder_ / "player");
  std::filesystem::create_directories(folder_ / "player");
  notice_.clear();
  commit();
  EXPECT_TRUE(notice_.empty());
  EXPECT_EQ(file_text(state_.missing_texts_path), "vi4v:00:00000100\n");
  commit();
  EXPECT_EQ(file_text(state_.missing_texts_path), "vi4v:00:00000100\n");
}

TEST_F(PresentationCommitTest, TheKeysNewToACommitAreWrittenTogetherAndAfterAFailureAllAgain) {
  PresentedGlyph runtime = session_.glyphs[0];
  runtime.script_char = 0x1ABCDE0;
  session_.glyphs.push_back(runtime);
  // The keys follow the order of their glyphs: the scenario key of glyph 3, then the address key
  // of glyph 4.
  const std::string both = "vi4v:00:00000100\nruntime-address:1abcde0\n";
  state_.missing_texts_path = folder_ / "player" / "translation-missing.txt";
  std::ofstream(folder_ / "player") << "not a folder";
  commit();
  EXPECT_EQ(state_.story_text.notices.size(), 2u);
  EXPECT_EQ(notice_, Notice::plain(kRecordUntranslatedFailedMessage));
  EXPECT_TRUE(state_.missing_texts.empty());

  std::filesystem::remove(folder_ / "player");
  std::filesystem::create_directories(folder_ / "player");
  commit();
  EXPECT_EQ(file_text(state_.missing_texts_path), both);
  commit();
  EXPECT_EQ(file_text(state_.missing_texts_path), both);
}

TEST_F(PresentationCommitTest, RebuildsTheDisplayPixelsOnlyForANewFrameAndLeavesGuestMemory) {
  const std::vector<std::uint8_t> before = image();
  commit();
  EXPECT_EQ(state_.commit_count, 0u);  // no picture yet
  EXPECT_TRUE(state_.displayed_pixels.empty());
  // 640 x 448 pixels of four bytes, all 255. The displayed form has one 32-bit word per pixel with
  // a zero top byte, hence 0x00FFFFFF.
  auto frame = std::make_shared<platform::RasterFrame>(
      platform::RasterFrame{640, 448, std::vector<std::uint8_t>(640 * 448 * 4, 255)});
  session_.composed = frame;
  commit();
  EXPECT_EQ(state_.commit_count, 1u);
  EXPECT_EQ(state_.displayed_pixels.size(), 640u * 448);
  EXPECT_EQ(state_.displayed_pixels[0], 0x00FFFFFFu);
  commit();
  EXPECT_EQ(state_.commit_count, 1u);
  options_.scale2x = true;
  // Called directly, this rebuilds the pixels although the frame is the same, and raises the count
  // to 2. Losing the frame below raises it to 3.
  commit_image(state_, options_.scanlines, options_.scale2x);
  EXPECT_EQ(state_.displayed_pixels.size(), 1280u * 896);
  session_.composed = nullptr;
  commit();
  EXPECT_EQ(state_.commit_count, 3u);
  EXPECT_TRUE(state_.displayed_pixels.empty());
  EXPECT_FALSE(state_.frame_gap_seen);
  // A gap is a missing frame while something is prepared; with nothing prepared the commit above
  // left the flag unset.
  session_.prepared = 1;
  commit();
  EXPECT_TRUE(state_.frame_gap_seen);
  EXPECT_TRUE(image() == before);

  session_.composed = std::make_shared<platform::RasterFrame>(platform::RasterFrame{640, 448, {}});
  EXPECT_EQ(message_of([&] { commit(); }), kInvalidCommittedImageMessage);
}

TEST_F(PresentationCommitTest, TheSessionsBlendLevelIsCommittedWithTheFrameAndKeptWhileItIsNone) {
  GuestRam& ram = session_.ram;
  session_.composed = std::make_shared<platform::RasterFrame>(
      platform::RasterFrame{640, 448, std::vector<std::uint8_t>(640 * 448 * 4, 200)});
  session_.blend_level = 64;
  commit();
  EXPECT_EQ(state_.blend_level, 64u);
  EXPECT_EQ(state_.commit_count, 1u);
  session_.blend_level.reset();  // the same frame keeps its level
  commit();
  EXPECT_EQ(state_.blend_level, 64u);
  EXPECT_EQ(state_.commit_count, 1u);
  // An equal copy behind a new pointer counts as a new frame: frames are told apart by identity,
  // not by their pixels.
  session_.composed = std::make_shared<platform::RasterFrame>(*session_.composed);
  commit();  // a new frame without a level is shown unblended
  EXPECT_EQ(state_.blend_level, 0u);
  EXPECT_EQ(state_.commit_count, 2u);

  for (const std::uint32_t panel : {0u, 0x22C490u, 0x22C218u}) {
    ram.store32(FrameRunnerWords::kPanelStateWord, panel);
    commit();
    EXPECT_EQ(snapshot_actor_panel(ram, kManager), ActorPanelSnapshot{});
  }
  // The actor panel's state without an active selection draws no panel.
  ram.store32(FrameRunnerWords::kPanelStateWord, kActorPanelDescriptor);
  commit();
  EXPECT_EQ(snapshot_actor_panel(ram, kManager), ActorPanelSnapshot{});
}

TEST(GlyphNodeCount, SumsTheNodesOfBothListsOfTheFontObject) {
  GuestRam ram;
  SyntheticGlyphLists lists(ram);
  EXPECT_EQ(glyph_node_count(ram, L::kFont), 0u);
  lists.set_sprites(0, L::sprite_grid(5, 8, 0, 0, L::font_tex0(0), 64, 32));
  lists.set_sprites(1, L::sprite_grid(2, 8, 0, 0, L::font_tex0(1), 64, 32));
  EXPECT_EQ(glyph_node_count(ram, L::kFont), 7u);
  // A list address of 0 counts as an empty list, leaving the five nodes of the first.
  ram.store32(L::kFont + FontObject::kSecondList, 0);
  EXPECT_EQ(glyph_node_count(ram, L::kFont), 5u);
}

}  // namespace
}  // namespace hq7
