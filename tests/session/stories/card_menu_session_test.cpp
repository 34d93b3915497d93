// The system menu's card screens on product sessions of the synthetic game disc: the menu opened
// at the page wait, its rows pointed at and pads fed through ProjectGame::advance, the card worker
// threads carrying out the screens' requests, the saves on the session's memory card, a new
// session's card scan listing them and the card entry restoring one.
#include "fixtures/card_menu_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/menu_frame_driver.h"
#include "fixtures/scratch_folder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "persist/card_volume_file.h"
#include "persist/card_write_error.h"
#include "persist/card_writer_game.h"
#include "persist/save_module_words.h"
#include "session/project_game.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"
#include "translated/save/card_slot_table.h"

namespace hq7 {
namespace {

using fixtures::MenuFrameDriver;
using M = SystemMenuScreens;

constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint32_t kWaitLimit = 400;

fixtures::GameSessionHost& card_host() { return fixtures::card_session_host(); }
using fixtures::menu_row_of;

class CardMenuSessionTest : public ::testing::Test {
 protected:
  CardMenuSessionTest() : game_(card_host().build("di4")), menu_(*game_) {
    game_->set_save_root(system_record());
  }

  std::filesystem::path system_record() const { return scratch_.path() / "di4-system.dat"; }
  std::uint32_t word(std::uint32_t address) const { return game_->guest().load32(address); }
  std::uint32_t card_state() const { return word(CardScreenState::kCardState); }
  // The card cells' confirm set as the window sets it on the card screens.
  void frame(std::uint16_t buttons = 0) {
    ChoiceInput input;
    input.buttons = buttons;
    input.card_confirm = true;
    game_->advance(input);
  }
  void press(std::uint16_t buttons) {
    frame(buttons);
    frame();
  }
  std::uint32_t wait_for(std::uint32_t state) {
    for (std::uint32_t k = 0; k < kWaitLimit; ++k) {
      if (card_state() == state) return k;
      frame();
    }
    throw std::runtime_error("The card screen did not reach state " + std::to_string(state) +
                             " (it stands at " + std::to_string(card_state()) + ")");
  }
  void open(SystemMenuAction action, std::int32_t screen) {
    menu_.to_page_wait();
    menu_.open_menu();
    menu_.point(menu_row_of(menu_.state(), action));
    ASSERT_EQ(menu_.screen(), screen);
  }
  std::filesystem::path card_folder() const { return scratch_.path() / "memory-card"; }
  std::vector<std::uint8_t> card_bytes() const {
    const std::filesystem::path file = card_folder() / kCardVolumeFileName;
    if (!std::filesystem::exists(file)) return {};
    return fixtures::read_file(file);
  }
  std::vector<std::uint8_t> image() const {
    const auto bytes = game_->guest().bytes();
    return {bytes.begin(), bytes.end()};
  }
  std::vector<std::uint32_t> scan() const {
    return ProjectGame::scan_card(card_host().host(), card_host().root(), "di4", system_record());
  }

  void poke(std::uint32_t address, std::uint32_t value) {
    GuestRam& ram = game_->guest();
    GuestTransaction transaction(ram);
    ram.store32(address, value);
    transaction.commit();
  }
  // A row of the open menu pointed at, on to its screen.
  void open_from_menu(SystemMenuAction action, std::int32_t screen) {
    menu_.point(menu_row_of(menu_.state(), action));
    ASSERT_EQ(menu_.screen(), screen);
  }
  // The settings page's auto-save switched on (off first when it is on), the set-up's port 0
  // and its first free record confirmed: the write request stands at 18, the session not bound.
  void to_autosave_write() {
    menu_.to_page_wait();
    menu_.open_menu();
    fixtures::switch_autosave_on(menu_);
    ASSERT_EQ(menu_.screen(), M::kAutoSaveSetup);
    wait_for(7);
    frame();
    EXPECT_EQ(word(CardMessage::kNumber), 5u);
    frame(kCircle);
    EXPECT_EQ(card_state(), 15u);
    wait_for(16);
    frame(kCircle);
    EXPECT_EQ(card_state(), 18u);
    EXPECT_FALSE(game_->card_bound());
  }
  // From the written record (20) to the menu: the set-up's notices confirmed.
  void finish_autosave_setup() {
    wait_for(21);
    frame();
    EXPECT_EQ(word(CardMessage::kNumber), 23u);
    press(kCircle);
    EXPECT_EQ(card_state(), 23u);
    EXPECT_EQ(word(CardMessage::kNumber), 33u);
    frame(kCircle);
    EXPECT_EQ(menu_.screen(), M::kMenu);
  }

  // The whole set-up walk; the card's bytes after it.
  std::vector<std::uint8_t> set_up_autosave() {
    to_autosave_write();
    wait_for(20);
    finish_autosave_setup();
    return card_bytes();
  }
  // Save and Quit from the menu, Yes to quitting: with the auto-save on, straight to the direct
  // save (41).
  void quit_to_direct_save() {
    open_from_menu(SystemMenuAction::kSaveAndQuit, M::kSaveAndQuit);
    frame();
    EXPECT_EQ(card_state(), 39u);
    press(kDown);
    frame(kCircle);
    EXPECT_EQ(card_state(), 41u);
  }

  fixtures::ScratchFolder scratch_{"card-menu-session"};
  std::unique_ptr<ProjectGame> game_;
  MenuFrameDriver menu_;
};

// Memory card: port 0, the first free record, the write and its confirmation; the menu comes
// back and a new session's scan lists the record.
TEST_F(CardMenuSessionTest, TheMemoryCardScreenSavesToAFreeRecordThatANewScanLists) {
  open(SystemMenuAction::kMemoryCard, M::kMemoryCard);
  wait_for(32);
  frame();
  EXPECT_EQ(word(CardPortTable::kSelectedPort), 0u);
  EXPECT_EQ(word(CardMessage::kNumber), 14u);
  frame(kCircle);
  EXPECT_EQ(card_state(), 15u);
  wait_for(34);
  EXPECT_EQ(word(CardSlotList::kShown), 1u);
  frame(kCircle);
  EXPECT_EQ(card_state(), 35u);
  wait_for(36);
  wait_for(20);
  wait_for(37);
  frame();
  EXPECT_EQ(word(CardMessage::kNumber), 27u);
  frame(kCircle);
  EXPECT_EQ(menu_.screen(), M::kMenu);
  frame();
  EXPECT_EQ(menu_.screen(), M::kMenu);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// Save and Quit without saving: quit, No to the save, Yes to losing the progress; the fade-out
// ends the story with the title-return request.
TEST_F(CardMenuSessionTest, SaveAndQuitWithoutSavingReturnsToTheTitle) {
  open(SystemMenuAction::kSaveAndQuit, M::kSaveAndQuit);
  frame();
  EXPECT_EQ(card_state(), 39u);
  EXPECT_EQ(word(CardMessage::kNumber), 36u);
  press(kDown);
  press(kCircle);
  EXPECT_EQ(card_state(), 40u);
  press(kDown);
  press(kCircle);
  EXPECT_EQ(card_state(), 50u);
  press(kDown);
  press(kCircle);
  EXPECT_EQ(card_state(), 47u);
  for (std::uint32_t k = 0; k < 200 && word(kTitleReturnRequestWord) == 0; ++k) frame();
  EXPECT_EQ(word(kTitleReturnRequestWord), 1u);
}

// Save and Quit with a save: the card choice, a free record, the write, the confirmation and the
// fade-out; a new session's scan lists the record.
TEST_F(CardMenuSessionTest, SaveAndQuitSavesThenQuits) {
  open(SystemMenuAction::kSaveAndQuit, M::kSaveAndQuit);
  frame();
  press(kDown);
  press(kCircle);
  ASSERT_EQ(card_state(), 40u);
  press(kCircle);
  wait_for(32);
  frame();
  frame(kCircle);
  EXPECT_EQ(card_state(), 15u);
  wait_for(34);
  frame(kCircle);
  wait_for(37);
  frame(kCircle);
  EXPECT_EQ(card_state(), 47u);
  for (std::uint32_t k = 0; k < 200 && word(kTitleReturnRequestWord) == 0; ++k) frame();
  EXPECT_EQ(word(kTitleReturnRequestWord), 1u);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// The settings page's auto-save switched on leads to the set-up: port 0, the first free record
// written; the frame of the write binds the session to the card, the final confirmation brings
// the menu back and a new session's scan lists the record.
TEST_F(CardMenuSessionTest, TheAutoSaveSetUpWritesARecordAndBindsTheSession) {
  to_autosave_write();
  wait_for(19);
  wait_for(20);
  EXPECT_TRUE(game_->card_bound());
  finish_autosave_setup();
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// Save and Quit after the set-up: Yes to quitting goes straight to the auto-save record (41, 42,
// 43) with no card choice; worker A rewrites that record, the confirm fades out to the title and
// the card still lists the one record.
TEST_F(CardMenuSessionTest, SaveAndQuitAfterTheSetUpRewritesTheAutoSaveRecord) {
  const std::vector<std::uint8_t> set_up = set_up_autosave();
  quit_to_direct_save();
  EXPECT_EQ(word(CardPortTable::kSelectedPort), 0u);
  wait_for(42);
  EXPECT_EQ(word(CardMessage::kNumber), 37u);
  wait_for(43);
  EXPECT_EQ(word(SaveModuleWords::kWriteResult), 1u);
  EXPECT_NE(card_bytes(), set_up);
  frame();
  frame(kCircle);
  EXPECT_EQ(card_state(), 47u);
  for (std::uint32_t k = 0; k < 200 && word(kTitleReturnRequestWord) == 0; ++k) frame();
  EXPECT_EQ(word(kTitleReturnRequestWord), 1u);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// A write that worker A reports failed: the auto-save target pointed at a record the card does
// not hold, Save and Quit's direct write ends in 38 with card.bin as it was (the set-up's record
// intact); the notice's confirm goes back to the card wait and the port choice.
TEST_F(CardMenuSessionTest, AFailedDirectWriteShowsItsNoticeAndKeepsTheCardsRecords) {
  const std::vector<std::uint8_t> set_up = set_up_autosave();
  poke(AutoSaveWords::kSlot, 3);
  quit_to_direct_save();
  wait_for(38);
  frame();
  EXPECT_EQ(word(CardMessage::kNumber), 28u);
  EXPECT_EQ(card_bytes(), set_up);
  frame(kCircle);
  EXPECT_EQ(card_state(), 2u);
  wait_for(32);
  EXPECT_EQ(card_bytes(), set_up);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// A write that worker A reports failed on the set-up: on a second set-up the slot table made to
// claim a valid record 3 that the card does not hold, and the chosen record pointed at it before
// the write is built; the overwrite fails (22) with card.bin as it was (the first set-up's record
// intact) and nothing bound; the confirm restarts at the card wait before the port question.
TEST_F(CardMenuSessionTest, AFailedSetUpWriteShowsItsNoticeAndKeepsTheCardsRecords) {
  const std::vector<std::uint8_t> set_up = set_up_autosave();
  game_->clear_card_bound();  // so that a bind by the failed write would show
  fixtures::switch_autosave_on(menu_);
  ASSERT_EQ(menu_.screen(), M::kAutoSaveSetup);
  wait_for(7);
  frame();
  frame(kCircle);
  wait_for(16);
  frame();
  frame(kCircle);
  // The auto-save record is listed and chosen: the overwrite question, answered Yes.
  ASSERT_EQ(card_state(), 17u);
  frame();
  press(kDown);
  frame(kCircle);
  ASSERT_EQ(card_state(), 18u);
  poke(CardScreenState::kAutoSaveResult, 3);
  poke(CardSlotTable::slot_state(CardCheck::kSlotTable, 3), CardSlotTable::kSlotValid);
  wait_for(22);
  EXPECT_FALSE(game_->card_bound());
  EXPECT_EQ(card_bytes(), set_up);
  frame();
  EXPECT_EQ(word(CardMessage::kNumber), 24u);
  frame(kCircle);
  EXPECT_EQ(card_state(), 2u);
  EXPECT_EQ(word(CardScreenState::kReturnState), 7u);
  EXPECT_EQ(word(CardPortTable::kSelectedPort), 0xFFFFFFFFu);
  wait_for(7);
  EXPECT_EQ(card_bytes(), set_up);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// The card's writer lock held by another process, released when release_ is touched.
class HeldCardSessionTest : public CardMenuSessionTest {
 protected:
  void hold() {
    std::filesystem::create_directories(card_folder());
    other_ = testing::start_card_writer_game(
        {"hold-lock", card_folder().string(), held_.string(), release_.string()});
    ASSERT_TRUE(testing::wait_for_path(held_));
  }
  void release() {
    testing::touch(release_);
    EXPECT_EQ(other_->wait(), testing::kCardWriterCommitted);
  }
  // Frames of the kept input until one fails with CardWriteError, which must leave guest memory
  // and the card as they were; the state it failed in.
  std::uint32_t run_until_refused(const ChoiceInput& input) {
    const std::vector<std::uint8_t> card_before = card_bytes();
    for (std::uint32_t k = 0; k < kWaitLimit; ++k) {
      const std::vector<std::uint8_t> before = image();
      const std::uint32_t state = card_state();
      try {
        game_->advance(input);
      } catch (const CardWriteError&) {
        EXPECT_TRUE(image() == before);
        EXPECT_EQ(card_bytes(), card_before);
        EXPECT_EQ(card_state(), state);
        return state;
      }
    }
    ADD_FAILURE() << "no frame was refused; the card screen stands at " << card_state();
    return card_state();
  }

  const std::filesystem::path held_ = scratch_.path() / "held";
  const std::filesystem::path release_ = scratch_.path() / "release";
  std::unique_ptr<testing::OtherGame> other_;
};

// The card held by another process on the frame whose commit carries the Memory card screen's
// record: the frame fails with CardWriteError and leaves guest memory and the card as they were;
// run again with the same input once the card is free, it writes the record, which a new
// session's scan lists.
TEST_F(HeldCardSessionTest, AHeldCardLosesNothingAndTheRetrySaves) {
  open(SystemMenuAction::kMemoryCard, M::kMemoryCard);
  wait_for(32);
  frame();
  frame(kCircle);
  wait_for(34);
  frame(kCircle);
  ASSERT_EQ(card_state(), 35u);
  const std::vector<std::uint8_t> card_before = card_bytes();
  hold();
  ChoiceInput input;
  input.card_confirm = true;
  EXPECT_EQ(run_until_refused(input), 36u);
  release();
  game_->advance(input);
  wait_for(37);
  EXPECT_NE(card_bytes(), card_before);
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// The same on the auto-save set-up's write (19 -> 20): the refused frame binds nothing; the retry
// reaches 20, binds the session, and the card holds the one record.
TEST_F(HeldCardSessionTest, AHeldCardOnTheSetUpsWriteBindsNothingUntilTheRetry) {
  to_autosave_write();
  hold();
  ChoiceInput input;
  input.card_confirm = true;
  EXPECT_EQ(run_until_refused(input), 19u);
  EXPECT_FALSE(game_->card_bound());
  release();
  game_->advance(input);
  wait_for(20);
  EXPECT_TRUE(game_->card_bound());
  finish_autosave_setup();
  game_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// Cancel at the quit question goes back to the menu.
TEST_F(CardMenuSessionTest, SaveAndQuitCancelledReturnsToTheMenu) {
  open(SystemMenuAction::kSaveAndQuit, M::kSaveAndQuit);
  frame();
  press(kCross);
  EXPECT_EQ(menu_.screen(), M::kMenu);
}

}  // namespace
}  // namespace hq7
