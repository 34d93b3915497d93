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
  void poke(std::uint32_t address, std::uint32_t value) {
    GuestRam& ram = game_->guest();
    GuestTransaction transaction(ram);
    ram.store32(address, value);
    transaction.commit();
  }
  // The closing step's frames until the menu leaves screen 16.
  std::uint32_t close() {
    std::uint32_t calls = 0;
    while (screen_.screen() == SystemMenuScreens::kChapterSave && calls < 200) {
      screen_.frame();
      ++calls;
    }
    return calls;
  }
  // The path of the first test, from the list to the fade out.
  void save_to_new_entry() {
    to_slot_list();
    screen_.frame(kCircle);
    EXPECT_EQ(screen_.card_state(), 35u);
    screen_.wait_for(37);
    screen_.frame(kCircle);
    EXPECT_EQ(screen_.card_state(), 47u);
    close();
  }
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
  EXPECT_EQ(close(), 80u);
  const std::int32_t left_for = screen_.screen();
  EXPECT_TRUE(left_for == SystemMenuScreens::kResume || left_for == SystemMenuScreens::kMenu)
      << left_for;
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

// A configured auto-save target is written straight: 41, 42, 43, the final notice and the fade.
// The target is a slot that a save already holds, as the auto-save set-up leaves it.
TEST_F(ChapterSaveSessionTest, AConfiguredAutoSaveGoesStraightToItsSlot) {
  save_to_new_entry();
  game_ = card_host().build("di4");
  game_->set_save_root(system_record());
  ChapterSaveDriver direct(*game_, dispatcher());
  poke(AutoSaveWords::kPort, 0);
  poke(AutoSaveWords::kSlot, 0);
  poke(AutoSaveWords::kState, 1);
  direct.open_screen();
  direct.frame();
  direct.wait_for(41);
  EXPECT_EQ(word(S::kDirectSlot), 0u);
  EXPECT_EQ(word(S::kDirectPort), 0u);
  direct.wait_for(42);
  EXPECT_EQ(word(CardMessage::kNumber), 37u);
  direct.wait_for(43);
  direct.frame();
  EXPECT_EQ(word(CardMessage::kNumber), 27u);
  EXPECT_EQ(word(CardMessage::kFirst), 3u);
  direct.frame(kCircle);
  EXPECT_EQ(direct.card_state(), 47u);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// A direct save to a slot that holds no save fails its write (38); the notice's confirm asks for
// a fresh card check and waits for the cards, then the port choice.
TEST_F(ChapterSaveSessionTest, AFailedWriteShowsItsNoticeAndGoesBackToThePortChoice) {
  poke(AutoSaveWords::kPort, 0);
  poke(AutoSaveWords::kSlot, 3);
  poke(AutoSaveWords::kState, 1);
  screen_.open_screen();
  screen_.frame();
  screen_.wait_for(38);
  screen_.frame();
  EXPECT_EQ(word(CardMessage::kNumber), 28u);
  screen_.frame(kCircle);
  EXPECT_EQ(screen_.card_state(), 2u);
  EXPECT_EQ(word(CardPortTable::kSelectedPort), 0xFFFFFFFFu);
  screen_.wait_for(32);
  game_.reset();
  EXPECT_TRUE(scan().empty());
}

// A second save on the same card finds slot 0 filled: the list holds it and the new-entry row,
// and choosing the filled slot asks before overwriting (17); Yes writes it again (35).
TEST_F(ChapterSaveSessionTest, AFilledSlotAsksBeforeItIsOverwritten) {
  save_to_new_entry();
  game_ = card_host().build("di4");
  game_->set_save_root(system_record());
  ChapterSaveDriver second(*game_, dispatcher());
  second.open_screen();
  second.frame();
  second.wait_for(40);
  second.press(kCircle);
  second.wait_for(32);
  second.frame();
  second.frame(kCircle);
  second.wait_for(34);
  EXPECT_EQ(word(CardSlotList::kEntryCount), 2u);
  EXPECT_EQ(word(CardSlotList::kFirstEmpty), 1u);
  EXPECT_EQ(word(CardSlotList::kRow), 0u);
  second.frame(kCircle);
  EXPECT_EQ(second.card_state(), 17u);
  EXPECT_EQ(word(CardSlotList::kSingleSlot), 1u);
  // The dialog opens with No; Down moves to Yes, which writes.
  second.frame();
  EXPECT_EQ(word(CardDialog::kOpen), 1u);
  EXPECT_EQ(word(CardDialog::kCursor), 0u);
  second.press(kDown);
  second.frame(kCircle);
  EXPECT_EQ(second.card_state(), 35u);
  second.wait_for(37);
}

// A card notice interrupts the port choice (24) and its confirm returns there; a second notice
// taken while the first shows keeps the state it interrupted.
TEST_F(ChapterSaveSessionTest, ACardNoticeInterruptsAndItsConfirmReturns) {
  to_port_choice();
  screen_.frame();
  poke(SaveModuleWords::kCardNotice, SaveModuleWords::kNoticeRequested);
  screen_.frame();
  EXPECT_EQ(screen_.card_state(), 24u);
  EXPECT_EQ(word(S::kInterruptedState), 32u);
  EXPECT_EQ(word(CardMessage::kNumber), 29u);
  poke(SaveModuleWords::kCardNotice, SaveModuleWords::kNoticeRequested);
  screen_.frame();
  EXPECT_EQ(screen_.card_state(), 24u);
  EXPECT_EQ(word(S::kInterruptedState), 32u);
  screen_.frame(kCircle);
  EXPECT_EQ(screen_.card_state(), 32u);
  // Without an interrupted state the confirm ends the screen.
  poke(SaveModuleWords::kCardNotice, SaveModuleWords::kNoticeRequested);
  screen_.frame();
  EXPECT_EQ(screen_.card_state(), 24u);
  poke(S::kInterruptedState, 0xFFFFFFFF);
  screen_.frame(kCircle);
  EXPECT_NE(screen_.screen(), SystemMenuScreens::kChapterSave);
}

// A card state of 50 or more runs no block: the screen reads its buttons and stays.
TEST_F(ChapterSaveSessionTest, AStateOfFiftyRunsNoBlock) {
  to_question();
  poke(S::kCardState, 50);
  poke(CardMessage::kNumber, 0x77);
  for (const std::uint16_t buttons : {kCircle, kCross, std::uint16_t{0}}) {
    screen_.frame(buttons);
    EXPECT_EQ(screen_.card_state(), 50u);
    EXPECT_EQ(word(CardMessage::kNumber), 0x77u);
    EXPECT_EQ(screen_.screen(), SystemMenuScreens::kChapterSave);
  }
}

}  // namespace
}  // namespace hq7
