// The chapter-save card screen on a product session of the synthetic game disc: the screen
// opened as a chapter end opens it, pad words fed through ProjectGame::advance, the card worker
// threads carrying out its requests, the save on the session's memory card and a new session's
// card scan listing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/chapter_save_driver.h"
#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "media/sound_command_queue.h"
#include "persist/card_volume_file.h"
#include "persist/save_module_words.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "text/system_menu_driver.h"
#include "translated/save/card_slot_table.h"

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
  // The closing step's frames until the menu leaves screen 16; the calls after which the timed
  // stop of the sound output stood queued (music and all sounds, 30 ticks each) go to
  // sound_stops_.
  std::uint32_t close() {
    std::uint32_t calls = 0;
    sound_stops_.clear();
    while (screen_.screen() == SystemMenuScreens::kChapterSave && calls < 200) {
      screen_.frame();
      ++calls;
      if (sound_stop_queued()) sound_stops_.push_back(calls);
    }
    return calls;
  }
  bool sound_stop_queued() const {
    using Q = SoundCommandQueue;
    bool music = false;
    bool sounds = false;
    for (std::uint32_t packet = Q::kPackets; packet < Q::kPacketsEnd; packet += Q::kPacketSize) {
      const std::uint32_t command = word(packet + Q::kCommand);
      music = music || (command == Q::kStopMusic && word(packet + Q::kStopMusicTicks) == 30);
      sounds = sounds || (command == Q::kStopAllSounds && word(packet + Q::kStopAllTicks) == 30);
    }
    return music && sounds;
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
  std::filesystem::path card_folder() const { return scratch_.path() / "memory-card"; }
  void write_card(const CardFileMap& files) const {
    const std::vector<std::uint8_t> volume = serialize_card_volume(files);
    std::filesystem::create_directories(card_folder());
    fixtures::write_file(card_folder() / kCardVolumeFileName,
                         std::string(volume.begin(), volume.end()));
  }
  // A new session on the card as it now stands, and its driver.
  ChapterSaveDriver& reopen() {
    game_ = card_host().build("di4");
    game_->set_save_root(system_record());
    reopened_.emplace(*game_, dispatcher());
    return *reopened_;
  }
  // From the opening to the slot list of port 0, on the driver given.
  static void walk_to_slot_list(ChapterSaveDriver& driver) {
    driver.open_screen();
    driver.frame();
    driver.wait_for(40);
    driver.press(kCircle);
    driver.wait_for(32);
    driver.frame();
    driver.frame(kCircle);
    driver.wait_for(34);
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
  std::optional<ChapterSaveDriver> reopened_;
  std::vector<std::uint32_t> sound_stops_;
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
  EXPECT_EQ(sound_stops_, (std::vector<std::uint32_t>{50}));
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

// A card that holds a save of the game but has no room for another (150 KiB free, a new save
// needs 200): the port offers the list, and choosing its new-entry row shows the slot notice (31),
// whose confirm goes back to the card scan and the list; nothing is written.
TEST_F(ChapterSaveSessionTest, TheNewEntryRowOfAFullCardShowsTheSlotNotice) {
  save_to_new_entry();
  game_.reset();
  CardFileMap files = read_card_volume(card_folder());
  const std::uint64_t filler = kCardClusterCount - card_clusters_of(files) - 150;
  files["OTHERS/data"] = CardFile{std::vector<std::uint8_t>(filler * kCardClusterSize, 0x55),
                                  fixtures::SyntheticCard::kBaseTime};
  write_card(files);
  ChapterSaveDriver& full = reopen();
  walk_to_slot_list(full);
  EXPECT_EQ(word(CardCheck::kSlotTable + CardSlotTable::kFreeSpace), 150u);
  ASSERT_EQ(word(CardSlotList::kEntryCount), 2u);
  full.press(kDown);
  EXPECT_EQ(word(CardSlotList::kRow), 1u);
  full.frame(kCircle);
  EXPECT_EQ(full.card_state(), 31u);
  full.frame();
  EXPECT_EQ(word(CardMessage::kNumber), 25u);
  full.frame(kCircle);
  EXPECT_EQ(full.card_state(), 15u);
  full.wait_for(34);
  game_.reset();
  EXPECT_EQ(read_card_volume(card_folder()), files);
}

// A slot whose save bears another name (its files do not begin with the game's save name, slot
// state 3) or cannot be read (a directory of 199 KiB, slot state 4) is listed as a restricted
// row, which the chapter save allows: choosing it shows the second slot notice (49), whose
// confirm goes back to the card scan; the card keeps the slot as it was.
TEST_F(ChapterSaveSessionTest, ASlotOfAnotherNameOrUnreadableShowsTheSecondSlotNotice) {
  save_to_new_entry();
  game_.reset();
  const CardFileMap saved = read_card_volume(card_folder());
  const std::string directory = fixtures::SyntheticCard::directory_name(1, 1);
  struct Case {
    const char* what;
    std::uint32_t slot_state;
  };
  for (const Case& c : {Case{"another name", 3}, Case{"unreadable", 4}}) {
    SCOPED_TRACE(c.what);
    CardFileMap files = saved;
    if (c.slot_state == 3) {
      for (auto& [path, file] : files)
        if (path.starts_with(directory + "/GAMEF")) file.bytes[0] ^= 0x20;
    } else {
      files[directory + "/EXTRA"] = CardFile{std::vector<std::uint8_t>(kCardClusterSize, 0x37),
                                             fixtures::SyntheticCard::kBaseTime};
    }
    write_card(files);
    ChapterSaveDriver& other = reopen();
    walk_to_slot_list(other);
    EXPECT_EQ(word(CardCheck::kSlotTable + CardSlotTable::kSlotStates), c.slot_state);
    ASSERT_EQ(word(CardSlotList::kEntryCount), 2u);
    other.press(kUp);
    EXPECT_EQ(word(CardSlotList::kRow), 0u);
    other.frame(kCircle);
    EXPECT_EQ(other.card_state(), 49u);
    EXPECT_EQ(word(CardSlotList::kSingleSlot), 1u);
    other.frame();
    EXPECT_EQ(word(CardMessage::kNumber), 38u);
    other.frame(kCircle);
    EXPECT_EQ(other.card_state(), 15u);
    game_.reset();
    EXPECT_EQ(read_card_volume(card_folder()), files);
  }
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
