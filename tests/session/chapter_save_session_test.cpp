// The chapter-save card screen on a product session of the synthetic game disc: the screen
// opened as a chapter end opens it, pad words fed through ProjectGame::advance, the card worker
// threads carrying out its requests, the save on the session's memory card and a new session's
// card scan listing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "fixtures/chapter_save_driver.h"
#include "fixtures/game_session_host.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "persist/save_module_words.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "text/system_menu_driver.h"

namespace hq7 {
namespace {

using fixtures::ChapterSaveDriver;
using S = CardScreenState;

constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kUp = 0x0010;
constexpr std::uint16_t kDown = 0x0040;

SessionRuntime& card_runtime() {
  static SessionRuntime runtime(fixtures::session_test_stand_ins(),
                                fixtures::SyntheticCard::kProductCode);
  return runtime;
}

fixtures::GameSessionHost& card_host() {
  static fixtures::GameSessionHost host(runtime_engine(card_runtime()));
  return host;
}

class ChapterSaveSessionTest : public ::testing::Test {
 protected:
  ChapterSaveSessionTest() : game_(card_host().build("di4")), screen_(*game_, dispatcher()) {
    game_->set_save_root(system_record());
  }

  static const GuestCallDispatcher& dispatcher() { return card_runtime().dispatcher(); }
  std::filesystem::path system_record() const { return scratch_.path() / "di4-system.dat"; }
  std::uint32_t word(std::uint32_t address) const { return game_->guest().load32(address); }
  std::vector<std::uint32_t> scan() const {
    return ProjectGame::scan_card(card_host().host(), card_host().root(), "di4", system_record());
  }

  // From the opening to the question: the fade down, then state 40.
  void to_question() {
    screen_.open_screen();
    EXPECT_EQ(screen_.screen(), SystemMenuScreens::kChapterSave);
    screen_.frame();
    EXPECT_EQ(screen_.card_state(), 1u);
    screen_.wait_for(40);
  }
  // Yes, then the port choice once both ports have settled.
  void to_port_choice() {
    to_question();
    screen_.press(kCircle);
    EXPECT_EQ(word(CardDialog::kOpen), 0u);
    screen_.wait_for(32);
  }
  // Port 0 confirmed, its card scanned, the slot list shown.
  std::uint32_t to_slot_list() {
    to_port_choice();
    screen_.frame();
    EXPECT_EQ(word(CardPortTable::kSelectedPort), 0u);
    EXPECT_EQ(word(CardMessage::kNumber), 14u);
    screen_.frame(kCircle);
    EXPECT_EQ(screen_.card_state(), 15u);
    const std::uint32_t frames = screen_.wait_for(34);
    EXPECT_EQ(word(CardSlotList::kShown), 1u);
    return frames;
  }

  fixtures::ScratchFolder scratch_{"chapter-save-session"};
  std::unique_ptr<ProjectGame> game_;
  ChapterSaveDriver screen_;
};

// The whole path: the question answered Yes, port 0, the new-entry row of an empty card written,
// the final notice confirmed and the fade out; the menu leaves the screen and a new session's
// scan lists the slot.
TEST_F(ChapterSaveSessionTest, APressedPathSavesToTheNewEntryRowAndANewScanListsIt) {
  const std::uint32_t scan_frames = to_slot_list();
  EXPECT_GE(scan_frames, 88u);
  EXPECT_EQ(word(CardSlotList::kEntryCount), 1u);
  EXPECT_EQ(word(CardSlotList::kFirstEmpty), 0u);
  screen_.frame(kCircle);
  EXPECT_EQ(screen_.card_state(), 35u);
  screen_.wait_for(36);
  screen_.wait_for(20);
  screen_.wait_for(37);
  screen_.frame(kCircle);
  EXPECT_EQ(screen_.card_state(), 47u);
  std::uint32_t calls = 0;
  while (screen_.screen() == SystemMenuScreens::kChapterSave && calls < 200) {
    screen_.frame();
    ++calls;
  }
  EXPECT_EQ(calls, 80u);
  EXPECT_NE(screen_.screen(), SystemMenuScreens::kChapterSave);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// No at the question fades out without a card write.
TEST_F(ChapterSaveSessionTest, NoAtTheQuestionClosesWithoutACardWrite) {
  to_question();
  screen_.press(kUp);
  EXPECT_EQ(word(CardDialog::kCursor), 0u);
  screen_.frame(kCircle);
  EXPECT_EQ(screen_.card_state(), 47u);
  for (std::uint32_t k = 0; k < 100 && screen_.screen() == SystemMenuScreens::kChapterSave; ++k) {
    screen_.frame();
  }
  EXPECT_NE(screen_.screen(), SystemMenuScreens::kChapterSave);
  game_.reset();
  EXPECT_TRUE(scan().empty());
}

}  // namespace
}  // namespace hq7
