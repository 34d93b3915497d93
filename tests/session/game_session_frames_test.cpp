#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "persist/card_write_error.h"
#include "script/default_context_entries.h"
#include "script/page_control.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;
using fixtures::kSyntheticStories;
using fixtures::message_of;
using fixtures::OpeningPage;

// The characters of every story's opening page.
const std::vector<std::uint16_t>& characters() {
  static const std::vector<std::uint16_t> codes =
      fixtures::SyntheticGameDiscOptions{}.opening_characters;
  return codes;
}
constexpr std::uint64_t kCharacterFrames = 5;

// The system menu's handler, which its opener makes the input handler.
constexpr std::uint32_t kMenuHandlerWord = 0x235F74;

ChoiceInput advance_button() {
  ChoiceInput input;
  input.buttons = 0x2000;
  return input;
}

std::vector<std::uint8_t> image_of(ProjectGame& game) {
  const GuestRam& ram = game.guest();
  return {ram.bytes().begin(), ram.bytes().end()};
}

std::uint32_t manager_word(ProjectGame& game, std::uint32_t offset) {
  GuestRam& ram = game.guest();
  return ram.load32(ram.load32(kManagerAddressWord) + offset);
}

std::uint32_t sprite_word(ProjectGame& game, std::uint32_t offset) {
  return game.guest().load32(CursorSprite::kFirst +
                             CursorSprite::kPageEndMark * CursorSprite::kSize + offset);
}

// The product's runtime, without stand-ins, once for the process.
const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime;
  return runtime;
}

// Sessions of every story over one synthetic game disc.
class GameSessionFrames : public ::testing::Test {
 protected:
  static GameSessionHost& host() {
    static GameSessionHost host(runtime_engine(product_runtime()));
    return host;
  }
  // Pages that end with the command that records the label reached.
  static GameSessionHost& record_reached_host() {
    static GameSessionHost host(runtime_engine(product_runtime()), [] {
      fixtures::SyntheticGameDiscOptions options;
      options.opening_script =
          OpeningPage::bytes(options.opening_characters, OpeningPage::kRecordReached);
      return options;
    }());
    return host;
  }

  // Frames 1 to 5: one glyph each, the first at the left edge and each after the one before and
  // the spacing; the page end in frame 5 installs the page-wait handler and shows the page-end
  // mark at the pen, 6 pixels below it.
  static void expect_the_page_to_its_end(ProjectGame& game) {
    std::vector<PresentedGlyph> shown;
    for (std::uint64_t frame = 1; frame <= kCharacterFrames; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const GameFrame result = game.advance(std::nullopt);
      ASSERT_EQ(result.glyphs.size(), 1u);
      const PresentedGlyph& glyph = result.glyphs[0];
      EXPECT_EQ(glyph.script_code, characters()[frame - 1]);
      EXPECT_EQ(glyph.left, shown.empty()
                                ? OpeningPage::kLeftEdge
                                : shown.back().left + shown.back().width + OpeningPage::kSpacing);
      shown.push_back(glyph);
      EXPECT_EQ(game.frame_count(), frame);
      EXPECT_EQ(game.retained_glyphs(), shown);
      const bool page_end = frame == kCharacterFrames;
      EXPECT_EQ(manager_word(game, ManagerRecord::kModeObject) ==
                    game.guest().load32(PageInputHandlers::kPageWaitWord),
                page_end);
      EXPECT_EQ(sprite_word(game, CursorSprite::kShown), page_end ? 1u : 0u);
    }
    GuestRam& ram = game.guest();
    const std::uint32_t pen = ram.load32(manager_word(game, ManagerRecord::kFontObject));
    const auto pen_x = static_cast<std::int32_t>(ram.load32(pen + FontPen::kX));
    const auto pen_y = static_cast<std::int32_t>(ram.load32(pen + FontPen::kY));
    EXPECT_EQ(pen_x, static_cast<std::int32_t>(shown.back().left + shown.back().width +
                                               OpeningPage::kSpacing));
    EXPECT_EQ(sprite_word(game, CursorSprite::kPositionX),
              EeScalarArithmetic::int_to_single(pen_x));
    EXPECT_EQ(sprite_word(game, CursorSprite::kPositionY),
              EeScalarArithmetic::int_to_single(pen_y + 6));
  }

  // Frames 6 to 8 wait with the handler and the mark and show nothing; the advance button in
  // frame 9 hides the mark and gives the input back to the default context.
  static void expect_the_wait_and_the_advance(ProjectGame& game) {
    const std::uint32_t page_wait = game.guest().load32(PageInputHandlers::kPageWaitWord);
    for (std::uint64_t frame = kCharacterFrames + 1; frame <= kCharacterFrames + 3; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      EXPECT_TRUE(game.advance(std::nullopt).glyphs.empty());
      EXPECT_EQ(game.frame_count(), frame);
      EXPECT_EQ(manager_word(game, ManagerRecord::kModeObject), page_wait);
      EXPECT_EQ(sprite_word(game, CursorSprite::kShown), 1u);
    }
    EXPECT_TRUE(game.advance(advance_button()).glyphs.empty());
    const std::uint32_t mode = manager_word(game, ManagerRecord::kModeObject);
    EXPECT_EQ(mode, game.guest().load32(PageInputHandlers::kNormalWord));
    EXPECT_EQ(game.guest().load32(mode), DefaultContextData::kContextVtable);
    EXPECT_EQ(sprite_word(game, CursorSprite::kShown), 0u);
  }
};

TEST_F(GameSessionFrames, TheFirstTickStartsInTheDefaultContextOverTheGamesOwnData) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = host().build(story.name);
    GuestRam& ram = game->guest();
    const std::uint32_t mode = manager_word(*game, ManagerRecord::kModeObject);
    EXPECT_EQ(ram.load32(mode), DefaultContextData::kContextVtable);
    EXPECT_EQ(ram.load32(DefaultContextData::kContextVtable + 4),
              DefaultContextEntry::kCommandLookup);
    EXPECT_EQ(manager_word(*game, ManagerRecord::kTextModeFlag), 0u);
  }
}

// The product runs each story's opening page from the disc's own data: a glyph a frame, the wait
// at the page end, and the advance; the one-way jump, which asks the script call record whether a
// call is open, then takes the script back to "start" and the page begins again with its first
// glyph.
TEST_F(GameSessionFrames, TheOpeningPageShowsAGlyphAFrameWaitsForTheAdvanceAndBeginsAgain) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = host().build(story.name);
    expect_the_page_to_its_end(*game);
    expect_the_wait_and_the_advance(*game);
    const GameFrame again = game->advance(std::nullopt);
    ASSERT_EQ(again.glyphs.size(), 1u);
    EXPECT_EQ(again.glyphs[0].script_code, characters()[0]);
    EXPECT_EQ(game->frame_count(), kCharacterFrames + 5);
  }
}

// The used nodes of the pool of the first pen's glyph list.
std::uint32_t glyph_pool_used(ProjectGame& game) {
  GuestRam& ram = game.guest();
  const std::uint32_t list =
      ram.load32(manager_word(game, ManagerRecord::kFontObject) + FontObject::kFirstList);
  return ram.load32(ram.load32(list + GlyphList::kPool) + GlyphPool::kUsed);
}

// The page start after the page end ends the first pass's text: the second pass begins on a fresh
// page, its first glyph at the left edge again, the only one shown, its node the pool's first.
// Page after page the pool never holds more than one page.
TEST_F(GameSessionFrames, EachPassOfThePageBeginsOnAFreshPage) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = host().build(story.name);
    expect_the_page_to_its_end(*game);
    EXPECT_EQ(glyph_pool_used(*game), kCharacterFrames);
    expect_the_wait_and_the_advance(*game);
    const GameFrame again = game->advance(std::nullopt);
    ASSERT_EQ(again.glyphs.size(), 1u);
    EXPECT_EQ(again.glyphs[0].left, OpeningPage::kLeftEdge);
    EXPECT_EQ(game->retained_glyphs(), again.glyphs);
    EXPECT_EQ(glyph_pool_used(*game), 1u);
    for (int page = 0; page < 3; ++page) {
      // The page's other glyphs, one a frame, up to the first frame of its wait.
      for (std::uint64_t frame = 0; frame < kCharacterFrames; ++frame) {
        if (game->advance(std::nullopt).glyphs.empty()) break;
      }
      EXPECT_EQ(glyph_pool_used(*game), kCharacterFrames) << page;
      game->advance(advance_button());
    }
  }
}

// Each frame of the wait the menu openers ask the translated input entries about their keys:
// the interval key held leaves the page waiting (the synthetic disc has no interval selector),
// and the advance then ends the wait as before; the menu key opens the system menu, whose
// handler takes the page wait's place.
TEST_F(GameSessionFrames, TheWaitAsksTheTranslatedInputEntriesEachFrame) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    for (const bool menu_key : {false, true}) {
      const std::unique_ptr<ProjectGame> game = host().build(story.name);
      expect_the_page_to_its_end(*game);
      const std::uint32_t page_wait = game->guest().load32(PageInputHandlers::kPageWaitWord);
      for (const std::uint16_t buttons : {0x0008, 0x0000}) {
        ChoiceInput input;
        input.buttons = buttons;
        EXPECT_TRUE(game->advance(input).glyphs.empty()) << buttons;
        EXPECT_EQ(manager_word(*game, ManagerRecord::kModeObject), page_wait) << buttons;
        EXPECT_EQ(sprite_word(*game, CursorSprite::kShown), 1u) << buttons;
        EXPECT_EQ(manager_word(*game, ManagerRecord::kInputModeFlag), 0u) << buttons;
      }
      if (!menu_key) {
        EXPECT_TRUE(game->advance(advance_button()).glyphs.empty());
        EXPECT_EQ(manager_word(*game, ManagerRecord::kModeObject),
                  game->guest().load32(PageInputHandlers::kNormalWord));
        continue;
      }
      ChoiceInput input;
      input.buttons = 0x1000;
      EXPECT_TRUE(game->advance(input).glyphs.empty());
      EXPECT_EQ(manager_word(*game, ManagerRecord::kModeObject),
                game->guest().load32(kMenuHandlerWord));
      EXPECT_EQ(manager_word(*game, ManagerRecord::kInputModeFlag), 1u);
    }
  }
}

TEST_F(GameSessionFrames, TwoBuildsWithOneSeedStayByteIdenticalFrameByFrame) {
  const std::unique_ptr<ProjectGame> first = host().build("vi4v", 5);
  const std::unique_ptr<ProjectGame> second = host().build("vi4v", 5);
  EXPECT_TRUE(image_of(*first) == image_of(*second));
  for (int frame = 1; frame <= 10; ++frame) {
    const std::optional<ChoiceInput> input =
        frame == 9 ? std::optional<ChoiceInput>(advance_button()) : std::nullopt;
    GameFrame a;
    GameFrame b;
    EXPECT_EQ(message_of([&] { a = first->advance(input); }),
              message_of([&] { b = second->advance(input); }));
    EXPECT_EQ(a.glyphs, b.glyphs);
    EXPECT_EQ(a.inner_steps, b.inner_steps);
    EXPECT_EQ(first->frame_count(), second->frame_count());
    EXPECT_EQ(first->retained_glyphs(), second->retained_glyphs());
    EXPECT_TRUE(image_of(*first) == image_of(*second)) << "frame " << frame;
  }
  const std::unique_ptr<ProjectGame> other_seed = host().build("vi4v", 6);
  EXPECT_FALSE(image_of(*first) == image_of(*other_seed));
}

TEST_F(GameSessionFrames, AFailedCardCommitAfterARealTickLeavesTheFrameForTheRetry) {
  const std::unique_ptr<ProjectGame> game = host().build("di2");
  fixtures::ScratchFolder folder("opening-page-card");
  const std::filesystem::path card_folder = folder.path() / "card";
  std::filesystem::create_directories(card_folder);
  game->card().load(card_folder);
  ASSERT_TRUE(
      game->card().open_file("BISLPS-25028/data", std::vector<std::uint8_t>(64, 0x5A), true));
  // The card's folder turns into a file: nothing can be written there.
  std::filesystem::remove_all(card_folder);
  std::ofstream(card_folder) << "not a folder";

  const std::vector<std::uint8_t> before = image_of(*game);
  EXPECT_THROW(game->advance(std::nullopt), CardWriteError);
  EXPECT_TRUE(image_of(*game) == before);
  EXPECT_FALSE(game->mixer().has_voices());
  EXPECT_EQ(game->frame_count(), 0u);
  EXPECT_TRUE(game->retained_glyphs().empty());

  const GameFrame retried = game->advance(std::nullopt);
  ASSERT_EQ(retried.glyphs.size(), 1u);
  EXPECT_EQ(retried.glyphs[0].script_code, characters()[0]);
  EXPECT_EQ(game->frame_count(), 1u);
  EXPECT_EQ(game->retained_glyphs(), retried.glyphs);
}

// A page that ends with the command that records the label reached: the command is served in the
// tick of the page's last glyph, which runs on to the jump back, and the page begins again.
TEST_F(GameSessionFrames, APageEndingInTheRecordCommandRecordsItAndBeginsAgain) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = record_reached_host().build(story.name);
    for (std::uint64_t frame = 1; frame <= kCharacterFrames + 2; ++frame) {
      const GameFrame shown = game->advance(std::nullopt);
      ASSERT_EQ(shown.glyphs.size(), 1u) << "frame " << frame;
      EXPECT_EQ(shown.glyphs[0].script_code, characters()[(frame - 1) % kCharacterFrames])
          << "frame " << frame;
    }
    EXPECT_EQ(game->frame_count(), kCharacterFrames + 2);
  }
}

}  // namespace
}  // namespace hq7
