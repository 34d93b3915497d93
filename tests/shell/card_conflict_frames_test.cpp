// Two running games on one memory card, each a product session of the synthetic game disc on the
// Memory card screen, its frames run by the frame tick as the window runs them. When the other
// game wrote the record this one is about to write, or filled the card, this game's commit fails
// with a retryable CardWriteError: the frame keeps its input, the panel offers "Retry save · F5",
// guest memory and the card stay as they were, the session can still be saved to a PC slot, and a
// retry refuses again while the card stays so. Once the other record has moved or space is freed,
// the retry saves exactly what a game that never met the conflict saves. When another process
// overwrote a record this game had read, the panel's way out drops the frame's card writes: the
// game's save fails, its card screen lists the card as it is, and only choosing that record again
// saves over it. A PC save taken while a refused frame waits for its retry loads into a game that
// plays on in lock step with the one that saved. A card that does not read keeps no story from
// playing: before the game starts it is an empty card that refuses every write; while the game
// runs, the save it meets is refused as the other refusals are, its file never written, until the
// way past it lets the game's save fail or the card is whole again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/card_menu_session.h"
#include "fixtures/damaged_card_volumes.h"
#include "fixtures/file_contents.h"
#include "fixtures/lock_step.h"
#include "fixtures/menu_frame_driver.h"
#include "fixtures/scratch_folder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "persist/card_volume_file.h"
#include "persist/card_writer_game.h"
#include "persist/memory_card_volume.h"
#include "persist/save_module_words.h"
#include "persist/session_save.h"
#include "session/project_game.h"
#include "session/story_tables.h"
#include "shell/menu_actions.h"
#include "shell/project_game_session.h"
#include "shell/window_layout.h"
#include "text/languages.h"
#include "text/system_menu_driver.h"
#include "ticking_window.h"

namespace hq7 {
namespace {

using M = SystemMenuScreens;

constexpr char kStory[] = "di4";
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kUp = 0x10;
constexpr std::uint32_t kWaitLimit = 400;
// The card's clock in every game here, so that two games that write the same write the same bytes.
constexpr std::uint64_t kCardTime = 1'700'000'000;

std::filesystem::path card_folder_of(const std::filesystem::path& root) {
  return root / "memory-card";
}

std::vector<std::uint8_t> card_bytes(const std::filesystem::path& root) {
  const std::filesystem::path file = card_folder_of(root) / kCardVolumeFileName;
  return std::filesystem::exists(file) ? fixtures::read_file(file) : std::vector<std::uint8_t>();
}

void write_card(const std::filesystem::path& root, const CardFileMap& files) {
  const std::vector<std::uint8_t> volume = serialize_card_volume(files);
  std::filesystem::create_directories(card_folder_of(root));
  fixtures::write_file(card_folder_of(root) / kCardVolumeFileName,
                       std::string(volume.begin(), volume.end()));
}

MemoryCardVolume::UtcClock card_clock() {
  return [] { return kCardTime; };
}

// A running game on the card of save root, its card volume on the fixed clock, its frames run by
// the frame tick from the Memory card screen's write on.
class CardGame {
 public:
  // A new game, or the game given (loaded from a save, say).
  explicit CardGame(const std::filesystem::path& root, std::unique_ptr<ProjectGame> game = nullptr)
      : root_(root),
        game_(game ? std::move(game) : fixtures::card_session_host().build(kStory)),
        menu_(*game_),
        session_(*game_),
        input_host_(clock_) {
    game_->set_save_root(root / "di4-system.dat");
    const std::string icon = card_icon_name(find_story_program(kStory)->kind);
    MemoryCardVolume card(card_clock());
    card.set_icon(icon, game_->card().icon(icon));
    card.load(game_->card().directory());
    game_->card() = std::move(card);
    state_.settings.display.language = kLanguageEnglish;
  }

  // The Memory card screen opened from the menu, port 0 confirmed and the card's first record
  // chosen (Yes answered to the question when it holds one): the write is being prepared (state
  // 35).
  void to_prepared_write() {
    fixtures::open_card_records(menu_);
    fixtures::choose_first_card_record(menu_);
  }
  // The first record of the card saved, back on the menu.
  void save_first_record() {
    fixtures::open_card_records(menu_);
    fixtures::save_first_card_record(menu_);
  }
  // One frame as the window runs it.
  void tick() { frame_tick(state_, session_, tick_host_); }
  void ticks(std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) tick();
  }
  // A tick with the buttons pressed for it, then one without (so that the next press is new);
  // neither may fail.
  void press(std::uint16_t buttons) {
    state_.pad_bits = buttons;
    tick();
    tick();
    EXPECT_EQ(state_.error_text, "");
  }
  // Ticks until the card screen reaches state; none of them may fail.
  void tick_until(std::uint32_t state) {
    for (std::uint32_t k = 0; k < kWaitLimit && card_state() != state; ++k) {
      tick();
      ASSERT_EQ(state_.error_text, "") << "at card state " << card_state();
    }
    ASSERT_EQ(card_state(), state);
  }
  // F5 on a kept failed frame: the message goes, and the next tick runs the frame again.
  void retry() { retry_after_error(state_, input_host_); }
  // The panel's row of that label run as a click on it would; false when the panel has none.
  bool run_row(const std::string& label) {
    for (const MenuAction& row : panel_rows()) {
      if (row.label != label) continue;
      EXPECT_TRUE(row.enabled);
      perform_menu_action(state_, input_host_, row);
      return true;
    }
    return false;
  }
  std::vector<MenuAction> panel_rows() {
    return game_menu_actions(state_, game_->guest(), window_layout(1120, 700, false));
  }

  std::uint32_t card_state() const { return game_->guest().load32(CardScreenState::kCardState); }
  bool menu_present() const { return menu_.state().present; }
  void idle(std::uint32_t frames) { menu_.idle(frames); }
  const MemoryCardVolume& volume() const { return game_->card(); }
  std::vector<std::uint8_t> image() const {
    const auto bytes = game_->guest().bytes();
    return {bytes.begin(), bytes.end()};
  }
  std::vector<std::uint8_t> card() const { return card_bytes(root_); }
  PlayerWindowState& state() { return state_; }
  ProjectGameSession& session() { return session_; }
  GuestRam& guest() { return game_->guest(); }

  // One frame of the input, outside the frame tick.
  void frame(std::uint16_t buttons = 0) {
    ChoiceInput input;
    input.buttons = buttons;
    game_->advance(input);
  }
  void advance(const ChoiceInput& input) { game_->advance(input); }

 private:
  std::filesystem::path root_;
  std::unique_ptr<ProjectGame> game_;
  fixtures::MenuFrameDriver menu_;
  ProjectGameSession session_;
  PlayerWindowState state_;
  shell_cases::QuietTickHost tick_host_;
  std::int64_t now_ = 0;
  FrameClock clock_{[this] { return now_; }};
  shell_cases::QuietInputHost input_host_;
};

// The panel of a frame the card's contents refused: the retry, and the way past it.
void expect_refusal_rows(CardGame& game) {
  std::vector<std::pair<MenuActionKind, std::string>> rows;
  for (const MenuAction& row : game.panel_rows()) rows.emplace_back(row.kind, row.label);
  EXPECT_EQ(rows, (std::vector<std::pair<MenuActionKind, std::string>>{
                      {MenuActionKind::kRetry, "Retry save · F5"},
                      {MenuActionKind::kDropWrites, "Cancel save, reread card · F8"}}));
}

class CardConflictFrames : public ::testing::Test {
 protected:
  // The refused frame and its retry: the text, the kept input and the retry rows; guest memory and
  // the card as they were; a PC save of the session; the retry refused again alike. The ticks
  // that ran before the refusal.
  std::uint32_t expect_refusals(CardGame& game, const char* message) {
    const std::vector<std::uint8_t> card_before = game.card();
    std::vector<std::uint8_t> image;
    std::uint32_t ran = 0;
    for (; ran < kWaitLimit; ++ran) {
      image = game.image();
      game.tick();
      if (!game.state().error_text.empty()) break;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt == 0 ? "the refused frame" : "its retry");
      EXPECT_EQ(game.state().error_text, message);
      EXPECT_TRUE(game.state().kept_input_held);
      expect_refusal_rows(game);
      EXPECT_TRUE(game.image() == image);
      EXPECT_EQ(game.card_state(), 36u);
      EXPECT_EQ(game.card(), card_before);
      if (attempt == 0) {
        game.session().save_session(pc_slot_);
        EXPECT_TRUE(std::filesystem::exists(pc_slot_));
        game.retry();
        EXPECT_TRUE(game.state().error_text.empty());
        game.tick();
      }
    }
    return ran;
  }
  // The retry after the card allows the write, beside the control game's same frame: both
  // commit, with the same guest memory and the same card.
  static void expect_same_save(CardGame& game, CardGame& control, std::uint32_t ran) {
    control.ticks(ran);
    const std::vector<std::uint8_t> control_before = control.card();
    const std::uint64_t ticks = game.state().tick_count;
    game.retry();
    game.tick();
    control.tick();
    EXPECT_TRUE(game.state().error_text.empty()) << game.state().error_text;
    EXPECT_FALSE(game.state().kept_input_held);
    EXPECT_EQ(game.state().tick_count, ticks + 1);
    EXPECT_TRUE(control.state().error_text.empty()) << control.state().error_text;
    EXPECT_NE(control.card(), control_before);
    EXPECT_TRUE(game.image() == control.image());
    EXPECT_EQ(game.card(), control.card());
  }

  fixtures::ScratchFolder scratch_{"card-conflict-frames"};
  const std::filesystem::path shared_ = scratch_.path() / "shared";
  const std::filesystem::path alone_ = scratch_.path() / "alone";
  const std::filesystem::path pc_slot_ = scratch_.path() / "pc" / "di4-1.hq7save";
};

// The other game saves to the same free record first. This game's commit is refused with the
// other's record kept; once that record has moved to another folder of the card, the retry saves.
TEST_F(CardConflictFrames, ARecordTheOtherGameWroteFirstRefusesTheCommitUntilItMoves) {
  std::filesystem::create_directories(pc_slot_.parent_path());
  CardGame game(shared_);
  CardGame other(shared_);
  CardGame control(alone_);
  other.to_prepared_write();
  for (std::uint32_t k = 0; k < kWaitLimit && other.card_state() != 37; ++k) other.tick();
  ASSERT_EQ(other.card_state(), 37u);
  const CardFileMap theirs = read_card_volume(card_folder_of(shared_));
  ASSERT_FALSE(theirs.empty());

  game.to_prepared_write();
  control.to_prepared_write();
  const std::uint32_t ran = expect_refusals(game, "Memory card slot changed in another session");
  EXPECT_EQ(read_card_volume(card_folder_of(shared_)), theirs);

  // The other record moved: the same files in a folder of their own, on both cards.
  CardFileMap moved;
  for (const auto& [path, file] : theirs) moved["MOVED" + path.substr(path.find('/'))] = file;
  write_card(shared_, moved);
  write_card(alone_, moved);
  expect_same_save(game, control, ran);
  const CardFileMap after = read_card_volume(card_folder_of(shared_));
  for (const auto& [path, file] : moved) EXPECT_EQ(after.at(path), file) << path;
}

// The other game fills the card after this one read it. This game's commit is refused as full
// with the other's file kept; once the other game has made its file smaller, the retry saves.
TEST_F(CardConflictFrames, ACardTheOtherGameFilledRefusesTheCommitUntilSpaceIsFreed) {
  std::filesystem::create_directories(pc_slot_.parent_path());
  CardGame game(shared_);
  CardGame control(alone_);
  MemoryCardVolume other(card_clock());
  other.load(card_folder_of(shared_));
  MemoryCardVolume control_other(card_clock());
  control_other.load(card_folder_of(alone_));
  game.to_prepared_write();
  control.to_prepared_write();

  const std::vector<std::uint8_t> filler((kCardClusterCount - 1) * kCardClusterSize, 0x55);
  ASSERT_TRUE(other.open_file("OTHERS/data", filler, true));
  other.commit(false);
  const std::uint32_t ran = expect_refusals(game, "Memory card full");
  EXPECT_EQ(read_card_volume(card_folder_of(shared_)).at("OTHERS/data").bytes, filler);

  const std::vector<std::uint8_t> smaller(kCardClusterCount / 2 * kCardClusterSize, 0x66);
  for (MemoryCardVolume* volume : {&other, &control_other}) {
    ASSERT_TRUE(volume->open_file("OTHERS/data", smaller, true));
    volume->commit(false);
  }
  expect_same_save(game, control, ran);
  EXPECT_EQ(read_card_volume(card_folder_of(shared_)).at("OTHERS/data").bytes, smaller);
}

// Another process overwrites the record this game saved (the other game's own record of the same
// slot, saved a second later in its play). This game, its card view stale, saves over its record
// again: the commit is refused, and so is every retry. The panel's second row drops the frame's
// card writes: the game reports its save failed with the card untouched, its card screen then
// lists the card as it is, and the player either chooses that record again and saves over it, or
// leaves the screen and plays on with the other's record kept. No frame is refused again.
TEST_F(CardConflictFrames, ARecordAnotherProcessOverwroteIsSavedOverOnlyWhenChosenAgain) {
  for (const bool choose_again : {true, false}) {
    SCOPED_TRACE(choose_again ? "the record chosen again" : "the screen left");
    const fixtures::ScratchFolder scratch("card-overwritten");
    const std::filesystem::path shared = scratch.path() / "shared";
    const std::filesystem::path theirs_root = scratch.path() / "theirs";
    CardGame game(shared);
    game.save_first_record();
    CardGame their_game(theirs_root);
    their_game.idle(60);
    their_game.save_first_record();
    const CardFileMap theirs = read_card_volume(card_folder_of(theirs_root));
    ASSERT_NE(read_card_volume(card_folder_of(shared)), theirs);
    EXPECT_EQ(testing::start_card_writer_game({"commit-card", card_folder_of(shared).string(),
                                               card_folder_of(theirs_root).string()})
                  ->wait(),
              testing::kCardWriterCommitted);
    const CardFileMap on_card = read_card_volume(card_folder_of(shared));
    for (const auto& [path, file] : theirs) EXPECT_EQ(on_card.at(path).bytes, file.bytes) << path;

    game.to_prepared_write();
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (std::uint32_t k = 0; k < kWaitLimit && game.state().error_text.empty(); ++k) game.tick();
      EXPECT_EQ(game.state().error_text, "Memory card slot changed in another session");
      EXPECT_TRUE(game.state().kept_input_held);
      EXPECT_EQ(game.card_state(), 36u);
      EXPECT_EQ(read_card_volume(card_folder_of(shared)), on_card);
      if (attempt < 2) game.retry();
    }
    expect_refusal_rows(game);
    ASSERT_TRUE(game.run_row("Cancel save, reread card · F8"));
    EXPECT_EQ(game.state().error_text, "");
    game.tick_until(38);
    EXPECT_EQ(read_card_volume(card_folder_of(shared)), on_card);
    EXPECT_EQ(game.volume().committed(), on_card);

    game.press(kCircle);
    game.tick_until(32);
    if (choose_again) {
      game.press(kCircle);
      game.tick_until(34);
      game.press(kCircle);
      ASSERT_EQ(game.card_state(), 17u);
      game.press(kUp);
      game.press(kCircle);
      game.tick_until(37);
      const CardFileMap saved = read_card_volume(card_folder_of(shared));
      EXPECT_EQ(game.volume().committed(), saved);
      EXPECT_EQ(saved.size(), on_card.size());
      for (const char* file : {"HQSVD01/GAMEF1", "HQSVD01/HEAD1"})
        EXPECT_NE(saved.at(file).bytes, on_card.at(file).bytes) << file;
    } else {
      game.press(kCross);
      for (std::uint32_t k = 0; k < kWaitLimit && game.menu_present(); ++k) game.press(kCross);
      EXPECT_FALSE(game.menu_present());
      game.ticks(30);
      EXPECT_EQ(game.state().error_text, "");
      EXPECT_EQ(read_card_volume(card_folder_of(shared)), on_card);
    }
  }
}

// A card that does not read, in each way the card reader refuses it, is there before the game
// starts: the game plays on an empty card that refuses every write, a PC save is written, the
// game's own card save fails with its own answer ("save failed", state 38) without a failed frame,
// and the card's file stays byte for byte as it was.
TEST_F(CardConflictFrames, ACardThatDoesNotReadAtTheStartIsAnEmptyCardThatRefusesEveryWrite) {
  for (const fixtures::DamagedCardVolume& damaged : fixtures::damaged_card_volumes()) {
    SCOPED_TRACE(damaged.what);
    const fixtures::ScratchFolder scratch("card-damaged-start");
    const std::filesystem::path root = scratch.path() / "root";
    fixtures::write_card_volume_file(card_folder_of(root), damaged.bytes);
    std::unique_ptr<CardGame> started;
    try {
      started = std::make_unique<CardGame>(root);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "the game did not start: " << failure.what();
      continue;
    }
    CardGame& game = *started;
    EXPECT_TRUE(game.volume().committed().empty());
    EXPECT_TRUE(game.volume().writes_refused());
    EXPECT_EQ(game.session().card_read_failure(),
              (CardReadFailure{damaged.message, card_folder_of(root) / "card.bin"}));
    game.ticks(30);
    EXPECT_EQ(game.state().error_text, "");
    const std::filesystem::path pc_slot = root / "di4-1.hq7save";
    game.session().save_session(pc_slot);
    EXPECT_TRUE(std::filesystem::exists(pc_slot));
    game.to_prepared_write();
    game.tick_until(38);
    EXPECT_FALSE(game.state().kept_input_held);
    EXPECT_TRUE(game.volume().writes_refused());
    EXPECT_EQ(game.card(), damaged.bytes);
  }
}

// The card is cut short by another program while the game runs. The game's next card save is
// refused with the card reader's message, the frame kept for its retry; a retry is refused again
// while the card stays so; the way past it runs the frame with the card's writes refused and
// without reading the card, so the game's save fails with its own answer and play goes on; the
// card's file stays byte for byte as it was cut. Once the card is whole again, the retry of the
// next refused save writes it.
TEST_F(CardConflictFrames, ACardCutShortWhileTheGameRunsRefusesItsSavesUntilItIsWhole) {
  CardGame game(shared_);
  game.save_first_record();
  const std::vector<std::uint8_t> whole = game.card();
  ASSERT_FALSE(whole.empty());
  const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 100);
  fixtures::write_card_volume_file(card_folder_of(shared_), cut);

  game.to_prepared_write();
  const auto expect_refused = [&] {
    for (std::uint32_t k = 0; k < kWaitLimit && game.state().error_text.empty(); ++k) game.tick();
    EXPECT_EQ(game.state().error_text, "Truncated card file");
    EXPECT_TRUE(game.state().kept_input_held);
    EXPECT_EQ(game.card_state(), 36u);
  };
  expect_refused();
  EXPECT_EQ(game.card(), cut);
  EXPECT_EQ(game.session().card_read_failure(),
            (CardReadFailure{"Truncated card file", card_folder_of(shared_) / "card.bin"}));
  std::vector<std::pair<MenuActionKind, std::string>> rows;
  for (const MenuAction& row : game.panel_rows()) rows.emplace_back(row.kind, row.label);
  EXPECT_EQ(rows, (std::vector<std::pair<MenuActionKind, std::string>>{
                      {MenuActionKind::kRetry, "Retry save · F5"},
                      {MenuActionKind::kDropWrites, "Cancel save, keep card as it is · F8"}}));
  game.retry();
  expect_refused();
  EXPECT_EQ(game.card(), cut);

  ASSERT_TRUE(game.run_row("Cancel save, keep card as it is · F8"));
  EXPECT_EQ(game.state().error_text, "");
  game.tick_until(38);
  EXPECT_FALSE(game.state().kept_input_held);
  EXPECT_EQ(game.card(), cut);
  EXPECT_TRUE(game.session().card_read_failure().has_value());

  // The record chosen again: refused while the card is cut, written once it is whole.
  game.press(kCircle);
  game.tick_until(32);
  game.press(kCircle);
  game.tick_until(34);
  game.press(kCircle);
  ASSERT_EQ(game.card_state(), 17u);
  game.press(kUp);
  game.state().pad_bits = kCircle;
  expect_refused();
  EXPECT_EQ(game.card(), cut);
  fixtures::write_card_volume_file(card_folder_of(shared_), whole);
  game.retry();
  game.tick_until(37);
  EXPECT_EQ(game.state().error_text, "");
  EXPECT_EQ(game.volume().committed(), read_card_volume(card_folder_of(shared_)));
  EXPECT_EQ(game.session().card_read_failure(), std::nullopt);
  EXPECT_EQ(game.volume().committed().size(), read_card_volume_bytes(whole).size());
}

// Another program wrote over the record this game saved, so the game's next save of it is refused
// as a changed slot; then the card is cut short before the way past that refusal rereads it. The
// reread is refused as the card's commit would be, the frame kept again, and the way past this
// refusal reads no card: the game's save fails with its own answer and play goes on, the card's
// file as it was cut.
TEST_F(CardConflictFrames,
       ACardCutShortBeforeTheRereadPastAChangedSlotIsRefusedAndPassedWithoutARead) {
  CardGame game(shared_);
  game.save_first_record();
  CardFileMap theirs = read_card_volume(card_folder_of(shared_));
  theirs.at("HQSVD01/GAMEF1").bytes.back() ^= 0xFF;
  write_card(shared_, theirs);
  game.to_prepared_write();
  for (std::uint32_t k = 0; k < kWaitLimit && game.state().error_text.empty(); ++k) game.tick();
  EXPECT_EQ(game.state().error_text, "Memory card slot changed in another session");
  expect_refusal_rows(game);

  const std::vector<std::uint8_t> whole = game.card();
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
  fixtures::write_card_volume_file(card_folder_of(shared_), cut);
  ASSERT_TRUE(game.run_row("Cancel save, reread card · F8"));
  game.tick();
  EXPECT_EQ(game.state().error_text, "Truncated card file");
  EXPECT_TRUE(game.state().kept_input_held);
  EXPECT_EQ(game.card_state(), 36u);
  ASSERT_TRUE(game.run_row("Cancel save, keep card as it is · F8"));
  game.tick_until(38);
  EXPECT_FALSE(game.state().kept_input_held);
  EXPECT_EQ(game.card(), cut);
}

// The game's auto-save on, to PC slot 3, and its request that the system record be saved.
void ask_for_autosave(GuestRam& ram) {
  GuestTransaction transaction(ram);
  ram.store32(AutoSaveWords::kState, 1);
  ram.store32(AutoSaveWords::kSlot, 2);
  ram.store32(SessionSaveWords::kRequestCode, 1);
  transaction.commit();
}

// A PC save taken while the frame the card refused waits for its retry, loaded into a second game
// on a copy of the card: once the card is free, the retry of the one and the same frame of the
// other run on in lock step with the same input, frame after frame, to the confirm of "Save
// complete.", and write the same card. So too when the game asked for its auto-save before every
// frame, so that the refused call served a request before the native step whose card commit
// failed: the save holds that request as served, and so does the game that waits for its retry.
TEST_F(CardConflictFrames, APcSaveWhileARetryIsPendingLoadsIntoAGameInLockStep) {
  for (const bool save_request : {false, true}) {
    SCOPED_TRACE(save_request ? "a save request served in the refused call" : "a refused frame");
    const fixtures::ScratchFolder scratch("card-retry-save");
    const std::filesystem::path shared = scratch.path() / "shared";
    const std::filesystem::path twin_root = scratch.path() / "twin";
    const std::filesystem::path pc_slot = shared / "di4-1.hq7save";
    CardGame game(shared);
    game.to_prepared_write();
    const std::filesystem::path folder = card_folder_of(shared);
    std::filesystem::create_directories(folder);
    const std::filesystem::path held = scratch.path() / "held";
    const std::filesystem::path release = scratch.path() / "release";
    const std::unique_ptr<testing::OtherGame> other = testing::start_card_writer_game(
        {"hold-lock", folder.string(), held.string(), release.string()});
    ASSERT_TRUE(testing::wait_for_path(held));
    for (std::uint32_t k = 0; k < kWaitLimit && game.state().error_text.empty(); ++k) {
      if (save_request) ask_for_autosave(game.guest());
      game.tick();
    }
    EXPECT_THAT(game.state().error_text, ::testing::StartsWith("Memory card is busy"));
    ASSERT_TRUE(game.state().kept_input_held);
    EXPECT_EQ(game.card_state(), 36u);
    EXPECT_EQ(std::filesystem::exists(shared / "di4-3.hq7save"), save_request);
    EXPECT_EQ(game.guest().load32(SessionSaveWords::kRequestCode), 0u);

    game.session().save_session(pc_slot);
    write_card(twin_root, read_card_volume(folder));
    CardGame twin(twin_root, ProjectGame::load_session_save(fixtures::card_session_host().host(),
                                                            fixtures::card_session_host().root(),
                                                            kStory, pc_slot));
    EXPECT_EQ(fixtures::lock_step_difference(game.session(), twin.session()), "");

    testing::touch(release);
    EXPECT_EQ(other->wait(), testing::kCardWriterCommitted);
    const ChoiceInput kept = game.state().kept_input;
    game.retry();
    game.tick();
    twin.advance(kept);
    EXPECT_EQ(game.state().error_text, "");
    EXPECT_EQ(fixtures::lock_step_difference(game.session(), twin.session()), "");
    for (std::uint32_t k = 0; k < 60 && game.card_state() != 37; ++k) {
      game.frame();
      twin.frame();
      ASSERT_EQ(fixtures::lock_step_difference(game.session(), twin.session()), "") << k;
    }
    EXPECT_EQ(game.card_state(), 37u);
    for (const std::uint16_t buttons : {kCircle, std::uint16_t{0}, std::uint16_t{0}}) {
      game.frame(buttons);
      twin.frame(buttons);
      EXPECT_EQ(fixtures::lock_step_difference(game.session(), twin.session()), "");
    }
    EXPECT_FALSE(game.card().empty());
    EXPECT_EQ(read_card_volume(folder), read_card_volume(card_folder_of(twin_root)));
  }
}

}  // namespace
}  // namespace hq7
