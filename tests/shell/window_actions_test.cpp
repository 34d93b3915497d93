// The window's story starts, PC slots and Continue menu over scripted sessions and a scripted
// window: which start items can be chosen, what choosing each does, a start that fails or
// succeeds, saves from the game's own save screens with their questions and notices, restores,
// and the Continue menu's items.
#include "shell/window_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/menu_frame_driver.h"
#include "fixtures/recording_canvas.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/scripted_window.h"
#include "fixtures/system_menu_words.h"
#include "fixtures/title_tables.h"
#include "guest/native_services.h"
#include "shell/frame_clock.h"
#include "shell/pad_keys.h"
#include "shell/project_game_session.h"
#include "shell/screen_painters.h"
#include "shell/session_input_view.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

using Calls = std::vector<std::string>;
using fixtures::ScriptedWindow;
using fixtures::SyntheticSystemMenu;

std::string file_text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = fixtures::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A scripted session whose memory holds the game's title tables and, on request, its system menu
// on a screen; its frame counter is its number.
class StorySession final : public fixtures::ScriptedPlayerSession {
 public:
  // The title tables go into memory at once because the fixture reads its title selection from
  // there. The manager address is set here too, so show_menu only has to build the menu itself.
  explicit StorySession(std::uint64_t number) : number_(number) {
    fixtures::retail_title_tables().install(ram);
    ram.set_manager_address(SyntheticSystemMenu::kManager);
  }
  // Lets a test look at the window's state at the very moment the session is destroyed.
  ~StorySession() override {
    if (on_destroy) on_destroy();
  }
  // The number tells sessions apart in the window's call list: the fixture's first session is 7,
  // those of the maker count from 101.
  std::uint64_t frame_counter() const override { return number_; }
  void enable_audio() override { audio_enabled = true; }
  std::vector<std::uint32_t> scan_card(std::string_view, const std::filesystem::path&) override {
    if (!scan_failure.empty()) throw std::runtime_error(scan_failure);
    return card_records;
  }
  // The system menu present on screen, offering Save and quit on 0 and 14.
  void show_menu(std::uint32_t screen) {
    // A second call replaces the earlier menu. The new one is built in the same memory before the
    // old one is destroyed, and the screen word is stored after both.
    menu = std::make_unique<SyntheticSystemMenu>(ram);
    menu->own_input(SyntheticSystemMenu::kMenuObject);
    ram.store32(SystemMenuWords::kScreen, screen);
  }

  bool audio_enabled = false;
  std::vector<std::uint32_t> card_records;
  std::string scan_failure;
  std::unique_ptr<SyntheticSystemMenu> menu;
  std::function<void()> on_destroy;

 private:
  std::uint64_t number_;
};

// Records each start and builds the next scripted session, or refuses with failure.
class ScriptedMaker final : public SessionMaker {
 public:
  std::unique_ptr<PlayerSession> new_game(std::string_view story, const std::filesystem::path&,
                                          std::optional<std::uint32_t> seed) override {
    // A start without a seed is recorded as 99, so "seed 0" in the list shows that a seed of 0 was
    // really passed.
    return made("new " + std::string(story) + " seed " + std::to_string(seed.value_or(99)));
  }
  std::unique_ptr<PlayerSession> card_game(std::string_view story, const std::filesystem::path&,
                                           std::uint32_t slot, bool replace) override {
    return made("card game " + std::string(story) + " " + std::to_string(slot) +
                (replace ? " replace" : ""));
  }
  std::unique_ptr<PlayerSession> card_record(std::string_view story, const std::filesystem::path&,
                                             std::uint32_t record) override {
    return made("card record " + std::string(story) + " " + std::to_string(record));
  }
  std::unique_ptr<PlayerSession> saved_game(std::string_view story, const std::filesystem::path&,
                                            const std::filesystem::path& save) override {
    // Only the file name is recorded, which keeps the scratch folder's path out of the
    // expectations.
    return made("saved " + std::string(story) + " " + save.filename().string());
  }

  Calls calls;
  std::string failure;
  // Not owned; it is valid only while the session returned last is still alive.
  StorySession* last = nullptr;

 private:
  // The call is recorded before the refusal, so failed starts show in calls too. They also count
  // for the session number, which is 100 plus the number of calls so far.
  std::unique_ptr<PlayerSession> made(std::string call) {
    calls.push_back(std::move(call));
    if (!failure.empty()) throw std::runtime_error(failure);
    auto session = std::make_unique<StorySession>(100 + calls.size());
    last = session.get();
    return session;
  }
};

// Wires a WindowActions to a running "vi4v" game, a scripted maker and a scripted window, with the
// saves in a scratch folder. Tests change state_, run_, maker_ and window_ directly and then read
// the calls that the maker and the window recorded. actions_ is declared last so that it is
// destroyed before the objects it was built on.
class WindowActionsTest : public ::testing::Test {
 protected:
  WindowActionsTest() {
    run_.root = scratch_.path();
    auto first = std::make_unique<StorySession>(7);
    // The plain pointer is taken before ownership moves to running_. It dangles once a start or
    // restore has replaced the first session.
    first_ = first.get();
    running_ = std::make_unique<RunningSession>("vi4v", std::move(first));
    window_.running = running_.get();
    actions_ = std::make_unique<WindowActions>(state_, run_, PcSavePaths{&run_, {}}, *running_,
                                               maker_, window_);
    // A start_work of 0, 1 or 2 in the tests is an index into this order, so the running story is
    // work 2.
    state_.title_selection = select_work(first_->ram, 0);  // di2, di4, vi4v
  }

  std::filesystem::path slot(std::string_view story, std::uint32_t number) {
    // The number counts from 0 but the file name from 1: number 4 of "vi4v" is vi4v-5.hq7save.
    return PcSavePaths{&run_, {}}.slot(story, number);
  }
  void write_slot(std::string_view story, std::uint32_t number, const std::string& bytes = "old") {
    // An output stream creates no folders, so the parent has to exist first. Binary mode keeps the
    // bytes as given.
    std::filesystem::create_directories(slot(story, number).parent_path());
    std::ofstream(slot(story, number), std::ios::binary) << bytes;
  }
  // Puts the window on a start screen without choosing a way there. The card index and the title
  // selection stay as the test left them.
  void show(std::int32_t kind, std::uint32_t work = 2) {
    state_.start_screen = kind;
    state_.start_work = work;
    state_.start_focus = 0;
  }
  // Asks item by item up to start_item_count, so a comparison checks the number of items along
  // with their availability.
  std::vector<bool> availability() {
    std::vector<bool> items;
    for (std::uint32_t item = 0; item < actions_->start_item_count(); ++item)
      items.push_back(actions_->start_item_available(item));
    return items;
  }

  fixtures::ScratchFolder scratch_{"window-actions"};
  LaunchOptions run_;
  PlayerWindowState state_;
  ScriptedMaker maker_;
  ScriptedWindow window_{state_};
  StorySession* first_ = nullptr;
  std::unique_ptr<RunningSession> running_;
  std::unique_ptr<WindowActions> actions_;
};

// The middle item of the chooser is Continue. It needs at least one card record or slot file of
// some story.
TEST_F(WindowActionsTest, EachKindOffersItsItemsAndTheirAvailability) {
  show(kStoryChooser);
  EXPECT_EQ(availability(), (std::vector<bool>{true, false, true}));
  state_.card_index["di2"] = {3};  // a card record of a work makes Continue available
  EXPECT_EQ(availability(), (std::vector<bool>{true, true, true}));
  // With the card index empty again, the slot file alone has to make Continue available. The file
  // stays for the continue page below.
  state_.card_index.clear();
  write_slot("di4", 9);
  EXPECT_EQ(availability(), (std::vector<bool>{true, true, true}));

  show(kNewGameTitlePicker);
  EXPECT_EQ(availability(), (std::vector<bool>{true, true, true}));
  show(kNewGamePage);
  // Item 0 starts a game without a card record; the items after it stand for card records, with
  // item 1 being record 0.
  EXPECT_EQ(availability(), std::vector<bool>(11, true));

  show(kContinuePage, 1);  // di4: slot 10 on disk, no card index entry
  // The ten slots come first and are listed even when empty; index 9 is the file written above.
  std::vector<bool> expected(10, false);
  expected[9] = true;
  EXPECT_EQ(availability(), expected);
  // Each card record adds an item behind the slots, here items 10 and 11, and both can be chosen
  // whatever their record numbers are.
  state_.card_index["di4"] = {0, 4};
  expected.push_back(true);
  expected.push_back(true);
  EXPECT_EQ(availability(), expected);
  // An item past the end of the list is unavailable rather than an error.
  EXPECT_FALSE(actions_->start_item_available(12));
}

TEST_F(WindowActionsTest, AContinuePageWithNothingAvailableFocusesNothingAndIgnoresItsKeys) {
  show(kContinueTitlePicker);
  actions_->choose_start_item(1);  // vi4v: no slot, an empty card list
  state_.card_index["vi4v"] = {};
  EXPECT_EQ(state_.start_screen, kContinuePage);
  EXPECT_EQ(state_.start_work, 1u);
  EXPECT_EQ(actions_->start_item_count(), 10u);
  EXPECT_EQ(availability(), std::vector<bool>(10, false));
  // The focus rests on item 0 although that item cannot be chosen.
  EXPECT_FALSE(actions_->start_item_available(state_.start_focus));
  // The arrow keys find no available item to move to, so the focus stays where it is in both
  // directions.
  for (const std::uint32_t key : {vk::kUp, vk::kDown, vk::kDown}) {
    start_screen_key(state_, window_, key);
    EXPECT_EQ(state_.start_focus, 0u);
  }
  // Choosing the unavailable item neither asks the maker for a session nor leaves the page.
  actions_->choose_start_item(state_.start_focus);
  EXPECT_TRUE(maker_.calls.empty());
  EXPECT_EQ(state_.start_screen, kContinuePage);
}

TEST_F(WindowActionsTest, ChoosingWalksTheChooserThePickersAndThePages) {
  show(kStoryChooser);
  actions_->choose_start_item(0);
  EXPECT_EQ(state_.start_screen, kNewGameTitlePicker);
  EXPECT_EQ(state_.title_selection.variant, 0);
  // The picker takes its first focus from the title selection, whereas the page after it starts on
  // item 0.
  EXPECT_EQ(state_.start_focus, state_.title_selection.focus);
  actions_->choose_start_item(2);
  EXPECT_EQ(state_.start_screen, kNewGamePage);
  EXPECT_EQ(state_.start_work, 2u);
  EXPECT_EQ(state_.start_focus, 0u);

  show(kStoryChooser);
  actions_->choose_start_item(1);  // not available: nothing
  EXPECT_EQ(state_.start_screen, kStoryChooser);
  // A slot of any story is enough to open the Continue picker, which then uses the second title
  // table.
  write_slot("di2", 2);
  actions_->choose_start_item(1);
  EXPECT_EQ(state_.start_screen, kContinueTitlePicker);
  EXPECT_EQ(state_.title_selection.variant, 1);
  actions_->choose_start_item(0);  // the second table: di2 first; its slot 3 is focused
  EXPECT_EQ(state_.start_screen, kContinuePage);
  // The focus skips the empty slots 0 and 1 and lands on the first item that can be chosen.
  EXPECT_EQ(state_.start_focus, 2u);

  show(kStoryChooser);
  actions_->choose_start_item(2);
  // The third chooser item starts nothing; it opens the overlay.
  EXPECT_TRUE(state_.overlay_open);
}

TEST_F(WindowActionsTest, ANewGameRecordAsksOnlyWhenTheRecordIsInUse) {
  show(kNewGamePage, 2);
  // Record 3 is in use, but the item chosen next stands for record 0. The question depends on that
  // one record and not on the card holding anything.
  state_.card_index["vi4v"] = {3};
  actions_->choose_start_item(1);  // record 0: empty, no question, no replace flag
  EXPECT_EQ(maker_.calls, (Calls{"card game vi4v 0"}));
  // The new session is committed before the title changes, and no question comes before them.
  EXPECT_EQ(window_.calls, (Calls{"commit 101", "title"}));

  window_.calls.clear();
  show(kNewGamePage, 2);
  state_.card_index["vi4v"] = {0};
  window_.answer = false;
  actions_->choose_start_item(1);  // record 0: in use, refused
  EXPECT_EQ(window_.calls, (Calls{"ask 覆盖这个记忆卡记录并开始新游戏？"}));
  // The count is still 1 from the first start, so the refused question built nothing.
  EXPECT_EQ(maker_.calls.size(), 1u);
  EXPECT_EQ(state_.start_screen, kNewGamePage);

  window_.answer = true;
  state_.settings.display.language = kLanguageEnglish;
  actions_->choose_start_item(1);
  EXPECT_EQ(window_.calls.back(), "title");
  // The list was not cleared after the refusal: entry 0 is the Chinese question and entry 1 this
  // one, in the language set just before.
  EXPECT_EQ(window_.calls[1], "ask Replace this memory card record and start a new game?");
  EXPECT_EQ(maker_.calls.back(), "card game vi4v 0 replace");
  EXPECT_TRUE(state_.continue_available);  // a card slot makes Continue available
}

TEST_F(WindowActionsTest, TheStartItemsBuildTheirSessions) {
  state_.card_index["di4"] = {2, 5};
  write_slot("di4", 3);
  show(kContinuePage, 1);
  // Item 3 is slot number 3, whose file is di4-4.hq7save.
  actions_->choose_start_item(3);
  show(kContinuePage, 1);
  // Set again so that the next choice finds these two records whatever the start before it left in
  // the index.
  state_.card_index["di4"] = {2, 5};
  // Items 10 and up index the card list: 11 - 10 = 1 picks the second entry, which is record 5.
  actions_->choose_start_item(11);
  show(kNewGamePage, 0);
  actions_->choose_start_item(0);
  EXPECT_EQ(maker_.calls,
            (Calls{"saved di4 di4-4.hq7save", "card record di4 5", "new di2 seed 0"}));
  EXPECT_EQ(running_->story(), "di2");
}

TEST_F(WindowActionsTest, AStartThatFailsToBuildKeepsTheOldSessionAndScreenWithItsText) {
  show(kNewGamePage, 2);
  maker_.failure = "Unknown original game";
  actions_->choose_start_item(0);
  EXPECT_EQ(&running_->session(), first_);
  EXPECT_EQ(state_.start_screen, kNewGamePage);
  EXPECT_EQ(state_.settings.notice_text(), "Unknown original game");
  // No commit and no title call: the failure comes before the window is touched.
  EXPECT_EQ(window_.calls, (Calls{"failure box Unknown original game"}));

  // A continue choice beyond the card list fails the same way, before anything is built.
  maker_.failure.clear();
  window_.calls.clear();
  run_.verifying = true;  // and shows no box
  // Choice 10 would be the first card record, but the card index has no entry for "vi4v". The
  // maker's count stays at 1, left from the start above.
  actions_->start_game("vi4v", 10, std::nullopt, false);
  EXPECT_TRUE(maker_.calls.size() == 1);
  EXPECT_EQ(&running_->session(), first_);
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_FALSE(state_.settings.message_text.empty());
}

TEST_F(WindowActionsTest, AStartWhoseRecommitFailsPutsTheOldSessionBack) {
  show(kNewGamePage, 2);
  run_.verifying = true;
  // Here the session is built, and the failure comes only when the window commits its picture.
  window_.commit_failures = 1;
  actions_->choose_start_item(0);
  // After the failed commit of 101 the old session 7 is committed again, so the window shows the
  // game that goes on running. The title is not touched.
  EXPECT_EQ(window_.calls, (Calls{"commit 101", "recommit 7"}));
  EXPECT_EQ(&running_->session(), first_);
  EXPECT_EQ(running_->story(), "vi4v");
  EXPECT_EQ(state_.start_screen, kNewGamePage);
  EXPECT_EQ(state_.settings.notice_text(), "Presentation broke");
}

TEST_F(WindowActionsTest, ASuccessfulStartSetsTheWindowsStateAndOnlyThenDropsTheOldSession) {
  show(kNewGamePage, 0);
  // The fields set from here on hold leftovers of an earlier game, so each expectation below shows
  // a reset and not a default.
  state_.error_text = "old failure";
  state_.kept_input_held = true;
  state_.drop_card_writes = true;
  state_.settings.message_text = Notice::plain("old notice");
  state_.step_total = 55;
  state_.pad_bits = 0x40;
  state_.start_item_rects.push_back({1, 2, 3, 4});
  state_.start_press.target = 0;
  // Five seconds pass before the start. The next frame must be due one period after the new time,
  // which keeps the new game from having to catch up on frames.
  window_.now += 5'000'000'000;
  std::int32_t screen_when_dropped = -1;
  // Runs inside the old session's destructor. Reading kNoStartScreen there shows that the window's
  // state was already switched, so nothing can fall back on the old session any more.
  first_->on_destroy = [&] { screen_when_dropped = state_.start_screen; };
  actions_->choose_start_item(0);
  EXPECT_EQ(screen_when_dropped, kNoStartScreen);
  // The pointer is still valid because running_ now owns this session.
  StorySession& next = *maker_.last;
  EXPECT_EQ(&running_->session(), &next);
  EXPECT_EQ(running_->story(), "di2");
  EXPECT_TRUE(next.audio_enabled);
  // The tick count is taken from the new session's frame counter instead of starting at zero.
  EXPECT_EQ(state_.tick_count, 101u);
  EXPECT_EQ(state_.step_total, 0u);
  EXPECT_TRUE(state_.error_text.empty());
  EXPECT_FALSE(state_.kept_input_held);
  EXPECT_FALSE(state_.drop_card_writes);
  EXPECT_TRUE(state_.settings.message_text.empty());
  // A new game without a card record has nothing to continue from yet, unlike a start on a card
  // record.
  EXPECT_FALSE(state_.continue_available);
  EXPECT_EQ(state_.pad_bits, 0);
  EXPECT_EQ(state_.start_screen, kNoStartScreen);
  EXPECT_FALSE(state_.start_press.target.has_value());
  EXPECT_TRUE(state_.start_item_rects.empty());
  EXPECT_EQ(window_.clock.next_frame_due(), window_.now + kFramePeriodNs);
  EXPECT_EQ(window_.calls, (Calls{"commit 101", "title"}));
}

class PcSlotTest : public WindowActionsTest {
 protected:
  // A verification run shows no question and no box, so tests about those switch the flag off
  // again. The base constructor has already built actions_ by now; the flag still counts because
  // run_ is shared and not copied.
  PcSlotTest() { run_.verifying = true; }
};

TEST_F(PcSlotTest, SavesOnlyOnTheGamesSaveScreensAndAnEmptySlotAsksNothing) {
  actions_->save_to_slot(0);  // no menu
  // Screen 5 is a screen of the system menu but not one of the two that save.
  first_->show_menu(5);
  actions_->save_to_slot(0);
  EXPECT_TRUE(first_->saves.empty());

  run_.verifying = false;
  first_->show_menu(kSaveAndQuitScreen);
  actions_->save_to_slot(4);
  // The slot was empty, so the save goes ahead without a question.
  EXPECT_EQ(first_->saves, (Calls{"menu vi4v-5.hq7save"}));
  EXPECT_EQ(file_text(slot("vi4v", 4)), "scripted save");
  // The player sees the notice before the window goes back to the story chooser.
  EXPECT_EQ(window_.calls, (Calls{"notice box 进度已保存。", "story chooser"}));
  EXPECT_EQ(state_.settings.notice_text(), "进度已保存。");
  EXPECT_EQ(actions_->slot_save_count(), 1u);
  EXPECT_TRUE(state_.continue_available);
  EXPECT_FALSE(state_.game_paused);
}

TEST_F(PcSlotTest, CancelLeavesTheSlotFileByteForByte) {
  run_.verifying = false;
  // The explicit length of 12 is two bytes, nine characters of text and one closing byte; bytes
  // that are not text would show any rewriting of the file.
  write_slot("vi4v", 2, std::string("\x01\x02old bytes\xff", 12));
  first_->show_menu(kAutosaveSetupScreen);
  window_.answer = false;
  actions_->save_to_slot(2);
  // The auto-save set-up asks its own question, with a wording that differs from the one for
  // saving and quitting.
  EXPECT_EQ(window_.calls, (Calls{"ask 覆盖这个槽位并用它自动保存？"}));
  EXPECT_EQ(file_text(slot("vi4v", 2)), std::string("\x01\x02old bytes\xff", 12));
  // The refusal comes before the session is asked to save, so the file is never opened for
  // writing.
  EXPECT_TRUE(first_->saves.empty());
  EXPECT_EQ(actions_->slot_save_count(), 0u);
  EXPECT_FALSE(state_.game_paused);
}

TEST_F(PcSlotTest, AVerificationRunOverwritesUnaskedAndStaysAfterAScreen14Save) {
  write_slot("vi4v", 0);
  first_->show_menu(kSaveAndQuitScreen);
  state_.start_screen = kNoStartScreen;
  actions_->save_to_slot(0);
  EXPECT_TRUE(window_.calls.empty());  // no question, no box, no chooser
  EXPECT_EQ(file_text(slot("vi4v", 0)), "scripted save");
  EXPECT_EQ(state_.start_screen, kNoStartScreen);

  // Being armed brings back the question, but the notice box and the chooser stay away as before.
  window_.armed = true;  // a run that answers its questions asks them
  state_.settings.display.language = kLanguageEnglish;
  actions_->save_to_slot(0);
  EXPECT_EQ(window_.calls, (Calls{"ask Replace this save and quit?"}));
}

TEST_F(PcSlotTest, TheThreeNoticesInEachLanguage) {
  struct Case {
    std::uint32_t language;
    std::uint32_t screen;
    const char* notice;
  };
  const Case cases[] = {
      {kLanguageEnglish, kAutosaveSetupScreen, "Autosave slot set."},
      {kLanguageJapanese, kAutosaveSetupScreen, "オートセーブ先を設定しました。"},
      {kLanguageChinese, kSaveAndQuitScreen, "进度已保存。"},
      {kLanguageJapanese, kSaveAndQuitScreen, "セーブが終了しました。"},
  };
  for (const Case& c : cases) {
    state_.settings.display.language = c.language;
    // Each case needs its own menu, since a save acts on the screen that is showing.
    first_->show_menu(c.screen);
    // All cases use the same slot, so the later ones overwrite a file; the verification run does
    // that without asking.
    actions_->save_to_slot(1);
    EXPECT_EQ(state_.settings.notice_text(), c.notice);
  }
  // The two screens save differently: save and quit writes a "menu" save, while the auto-save
  // set-up passes the slot's number, 1, as a "card" save.
  EXPECT_EQ(first_->saves.back(), "menu vi4v-2.hq7save");
  EXPECT_EQ(first_->saves.front(), "card 1 vi4v-2.hq7save");

  write_slot("vi4v", 6);
  state_.settings.display.language = kLanguageEnglish;
  state_.start_screen = kContinuePage;
  state_.continue_available = false;
  EXPECT_TRUE(actions_->restore_pc_save(6));
  EXPECT_EQ(state_.settings.notice_text(), "Progress restored.");
  EXPECT_EQ(maker_.calls, (Calls{"saved vi4v vi4v-7.hq7save"}));
  // A restore changes neither the start screen nor Continue.
  EXPECT_EQ(state_.start_screen, kContinuePage);
  EXPECT_FALSE(state_.continue_available);
  EXPECT_EQ(state_.tick_count, 101u);
}

// A notice on screen says what it says in the language the window shows now: after F6 the side
// panel words a save's, an auto-save set-up's and a restore's notice in the new language, and a
// failure's text, the same in every language, stays as it is.
TEST_F(PcSlotTest, ANoticeOnScreenIsWordedInTheLanguageTheWindowShowsAfterF6) {
  struct Case {
    const char* what;
    std::function<void()> show;
    std::uint32_t language;  // when shown; F6 steps to the next
    const char* shown;
    const char* after_f6;
  };
  write_slot("vi4v", 6);
  // The order matters. The first two cases use first_, which the first restore destroys, and the
  // failure set in the last case would make any restore after it fail.
  const std::vector<Case> cases = {
      {"progress saved", [&] { first_->show_menu(kSaveAndQuitScreen), actions_->save_to_slot(1); },
       kLanguageChinese, "进度已保存。", "Progress saved."},
      {"autosave set", [&] { first_->show_menu(kAutosaveSetupScreen), actions_->save_to_slot(1); },
       kLanguageEnglish, "Autosave slot set.", "オートセーブ先を設定しました。"},
      {"progress restored", [&] { actions_->restore_pc_save(6); }, kLanguageEnglish,
       "Progress restored.", "ロードが終了しました。"},
      {"progress restored", [&] { actions_->restore_pc_save(6); }, kLanguageJapanese,
       "ロードが終了しました。", "进度已恢复。"},
      {"a failure",
       [&] { maker_.failure = "Session save checksum mismatch", actions_->restore_pc_save(6); },
       kLanguageJapanese, "Session save checksum mismatch", "Session save checksum mismatch"},
  };
  // The session is looked up through running_ at each use, because the restores replace it while
  // this view lives on.
  SessionInputView game([this]() -> PlayerSession& { return running_->session(); },
                        state_.title_selection, [](std::vector<SourceSoundEvent>&) {});
  // Paints the side panel afresh on each call, so the words reflect the language at that moment
  // and not the one in which the notice was raised.
  const auto panel_notice = [&] {
    fixtures::RecordingCanvas canvas;
    PaintView view{
        canvas, state_, state_.settings.display.language, "vi4v", running_->session().memory(),
        22,     nullptr};
    paint_side_panel(view, window_layout(1120, 700, false), SystemMenuState{}, {}, "");
    const std::vector<fixtures::CanvasCall> texts = canvas.of("text");
    // The notice is found by its place and colour: gold text whose box ends 19 pixels above the
    // bottom of a panel 700 high.
    for (const fixtures::CanvasCall& call : texts)
      if (call.rect.bottom == 700 - 19 && call.colour == colours::kGold) return call.text;
    return std::string("no notice");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in language " + std::to_string(c.language));
    state_.settings.display.language = c.language;
    c.show();
    EXPECT_EQ(panel_notice(), c.shown);
    // The key is released too, so that F6 is not still held down when the next case presses it.
    key_pressed(state_, window_, game, vk::kF6);
    key_released(state_, window_, game, vk::kF6);
    // Three languages follow each other in a ring: Chinese, English, Japanese and back to Chinese.
    EXPECT_EQ(state_.settings.display.language, (c.language + 1) % 3);
    EXPECT_EQ(panel_notice(), c.after_f6);
  }
}

TEST_F(PcSlotTest, AFailedSaveOrRestoreKeepsTheRunningSessionWithItsText) {
  first_->show_menu(kAutosaveSetupScreen);
  std::filesystem::create_directories(slot("vi4v", 3));  // a folder where the file goes
  actions_->save_to_slot(3);
  EXPECT_EQ(state_.settings.notice_text(), "Scripted save could not be written");
  // Only saves that succeeded are counted.
  EXPECT_EQ(actions_->slot_save_count(), 0u);

  maker_.failure = "Session save checksum mismatch";
  // The maker refuses the restore, so the first session was never replaced and first_ is still
  // valid below.
  EXPECT_FALSE(actions_->restore_pc_save(3));
  EXPECT_EQ(state_.settings.notice_text(), "Session save checksum mismatch");
  EXPECT_EQ(&running_->session(), first_);
}

TEST_F(PcSlotTest, TheContinueMenuListsTheSlotsAndTheCardRecords) {
  state_.continue_available = true;
  write_slot("vi4v", 0);
  write_slot("vi4v", 2);
  // The menu scans the card itself; the index entry checked below comes from this list.
  first_->card_records = {0, 4};
  state_.settings.display.language = kLanguageEnglish;
  actions_->open_continue_menu();
  std::vector<ContinueMenuItem> expected;
  // Ids 1 to 10 are the slots counted from 1, so the files of numbers 0 and 2 enable ids 1 and 3.
  // Empty slots are listed but disabled.
  for (std::uint32_t id = 1; id <= 10; ++id)
    expected.push_back({id, "Slot " + std::to_string(id), id == 1 || id == 3});
  // The item with id 0 and no text divides the slots from the card records.
  expected.push_back({0, "", false});
  // Ids from 11 on follow the position in the card list, while the label shows the record number
  // plus one: record 4 is second in the list and reads "save 5".
  expected.push_back({11, "Memory card save 1", true});
  expected.push_back({12, "Memory card save 5", true});
  EXPECT_EQ(window_.menu_items, expected);
  EXPECT_EQ(state_.card_index.at("vi4v"), (std::vector<std::uint32_t>{0, 4}));
  EXPECT_EQ(window_.menu_at.x, 12);
  EXPECT_EQ(window_.menu_at.y, 350);
  // The game is paused only while the menu is open; afterwards it runs again even though nothing
  // was chosen.
  EXPECT_TRUE(window_.paused_in_menu);
  EXPECT_FALSE(state_.game_paused);
  EXPECT_TRUE(maker_.calls.empty());  // dismissed

  window_.menu_choice = 3;
  actions_->open_continue_menu();
  // A slot is not restored on the spot: id 3 is slot number 2 and goes out as command 502. The
  // maker's list below confirms that this choice built no session.
  EXPECT_EQ(window_.calls, (Calls{"command 502"}));
  window_.menu_choice = 12;
  actions_->open_continue_menu();
  // Id 12 is the second card entry, record 4, and is started directly.
  EXPECT_EQ(maker_.calls, (Calls{"card record vi4v 4"}));

  state_.continue_available = false;
  // The window keeps the items of the last menu, so they are cleared to show that no new menu was
  // built.
  window_.menu_items.clear();
  actions_->open_continue_menu();
  EXPECT_TRUE(window_.menu_items.empty());
}

TEST_F(PcSlotTest, AContinueMenuThatCannotOpenSaysSoAndLeavesTheGameRunning) {
  state_.continue_available = true;
  // Both the scan and the menu fail here. The notice line holds one text, and the menu's failure
  // comes last.
  first_->scan_failure = "Memory card volume is damaged";
  window_.menu_fails = true;
  state_.game_paused = false;
  actions_->open_continue_menu();
  EXPECT_FALSE(state_.game_paused);
  EXPECT_EQ(state_.settings.notice_text(), "Could not open Continue menu");
  // Neither failure counts as a failure of the game itself, which would leave its text here.
  EXPECT_TRUE(state_.error_text.empty());
  // The scan's failure left the card index as it was and was reported first.
  EXPECT_FALSE(state_.card_index.contains("vi4v"));
}

// A real session's menu, opened by Triangle at its page wait, on its two save screens (which the
// card preparation, not built yet, would lead to): each slot save writes its file, and the
// auto-save set-up leaves the live menu on its first screen with the slot recorded.
TEST(RealSessionSlotSave, ASlotSaveOfARealSessionsMenuWritesTheSlot) {
  fixtures::GameSessionHost host;
  std::unique_ptr<ProjectGame> game = host.build("vi4v");
  fixtures::MenuFrameDriver menu(*game);
  // The game has to reach its page wait before the menu can be opened there.
  menu.to_page_wait();
  menu.open_menu();
  GuestRam& ram = game->guest();
  ram.store32(SystemMenuWords::kScreen, kSaveAndQuitScreen);
  ProjectGameSession session(*game);
  fixtures::ScratchFolder scratch("real-slot-save");
  LaunchOptions run;
  run.root = scratch.path();
  // In a verification run the first save does not lead back to the story chooser, so the second
  // save can act on the same live menu.
  run.verifying = true;
  PlayerWindowState state;
  // This RunningSession gets a session that the test owns. The locals are destroyed in reverse
  // order, so the session outlives everything that refers to it.
  RunningSession running("vi4v", session);
  fixtures::RefusingSessionMaker maker;
  ScriptedWindow window(state);
  window.running = &running;
  WindowActions actions(state, run, PcSavePaths{&run, {}}, running, maker, window);
  actions.save_to_slot(0);
  EXPECT_EQ(state.settings.notice_text(), "进度已保存。");
  EXPECT_TRUE(std::filesystem::exists(PcSavePaths{&run, {}}.slot("vi4v", 0)));
  ram.store32(SystemMenuWords::kScreen, kAutosaveSetupScreen);
  // Slot 1 has to be marked as selected in the menu's memory before the save, as the menu records
  // its auto-save slot from there.
  ram.store32(SystemMenuDriverWords::kSlotSelected, 1);
  actions.save_to_slot(1);
  EXPECT_EQ(state.settings.notice_text(), "自动保存槽已设置。");
  EXPECT_TRUE(std::filesystem::exists(PcSavePaths{&run, {}}.slot("vi4v", 1)));
  EXPECT_EQ(actions.slot_save_count(), 2u);
  // The menu is back on screen 0 instead of closed, with record 1 kept and the auto-save switched
  // on.
  EXPECT_EQ(ram.load32(SystemMenuWords::kScreen), 0u);
  EXPECT_EQ(ram.load32(SystemMenuDriverWords::kAutoSaveRecord), 1u);
  EXPECT_EQ(ram.load32(SystemMenuDriverWords::kAutoSaveSwitch), 1u);
}

}  // namespace
}  // namespace hq7
