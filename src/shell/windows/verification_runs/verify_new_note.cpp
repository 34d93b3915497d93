// The new-note run: through the window's start screens only, a new game of vi4v started on card
// slot ten writes its note before the story's first frame and nowhere else; a second start on that
// slot without leave to replace the note is refused and leaves the card as it was; Cancel at the
// replacement question keeps the card byte for byte; and the note reopens from the title and
// reaches visible story text again.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_ram.h"
#include "session/project_game_entries.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/digests.h"
#include "verify/json_report.h"
#include "verify/list_entry.h"

namespace hq7::platform::windows {
namespace {

// The card slot of the new note (slot ten), and the start-screen rectangles clicked: the third
// story (vi4v) of a title picker, and the new-game page's item of that slot, which is also the
// continue page's first card record.
constexpr std::uint32_t kNoteSlot = 9;
constexpr std::size_t kStoryRect = 2;
constexpr std::size_t kSlotRect = 10;
constexpr int kStoryTextFrames = 1400;
constexpr int kReopenedTextFrames = 1800;
constexpr std::int32_t kCancelButton = 2;
// 1 once the game's card reader has read a note.
constexpr std::uint32_t kNoteRead = 0x235B48;

class NewNoteRun {
 public:
  explicit NewNoteRun(PlayerWindow& window)
      : window_(window),
        folder_(window.save_slot_path(0).parent_path()),
        system_record_(folder_ / (window.story() + "-system.dat")),
        card_(folder_ / "memory-card" / "card.bin") {}

  void run() {
    window_.enter_story_chooser();
    enter();
    click_rect(kStoryRect, true);
    if (state().start_screen != kNewGamePage)
      throw std::runtime_error("Missing new game card records");
    press_key(window_, VK_BACK);
    if (state().start_screen != kNewGameTitlePicker || state().start_focus != kStoryRect)
      throw std::runtime_error("Back did not restore edition selection");

    enter();
    click_rect(kSlotRect, false);
    if (state().start_screen != kNoStartScreen)
      throw std::runtime_error("New game card write failed: " +
                               state().settings.message_text.text(kLanguageEnglish));
    std::error_code error;
    if (window_.session().frame_counter() != 0 || !state().continue_available ||
        !std::filesystem::is_regular_file(card_, error))
      throw std::runtime_error("New game card did not finish before the story began");
    if (window_.session().scan_card(window_.story(), system_record_) !=
        std::vector<std::uint32_t>{kNoteSlot})
      throw std::runtime_error("New note did not occupy exactly slot ten");
    const std::uintmax_t bytes = std::filesystem::file_size(card_);
    const std::string initial = file_sha256(card_);

    refused_second_start(initial);
    wait_for_text(kStoryTextFrames, "New game note did not enter the story");
    const std::string story = file_sha256(card_);

    window_.enter_story_chooser();
    enter();
    click_rect(kStoryRect, true);
    window_.set_auto_answer(kCancelButton);
    const std::uint32_t answered = window_.auto_answer_count();
    click_rect(kSlotRect, false);
    if (state().start_screen != kNewGamePage || window_.auto_answer_armed() ||
        window_.auto_answer_count() == answered || file_sha256(card_) != story)
      throw std::runtime_error(
          "Canceling replacement did not preserve the existing new game record");
    press_key(window_, VK_BACK);
    press_key(window_, VK_BACK);
    if (state().start_screen != kStoryChooser)
      throw std::runtime_error("Could not return from new game selection");

    press_key(window_, VK_DOWN);
    enter();
    click_rect(kStoryRect, true);
    click_rect(kSlotRect, false);
    if (state().start_screen != kNoStartScreen)
      throw std::runtime_error("New note could not be reopened: " +
                               state().settings.message_text.text(kLanguageEnglish));
    if (window_.session().memory().load32(kNoteRead) != 1)
      throw std::runtime_error("Original note reader did not return success");
    wait_for_text(kReopenedTextFrames, "New note reopened but did not reach visible story text");

    JsonPairs pairs;
    pairs.text("status", "verified-new-note")
        .integer("slot", kNoteSlot + 1)
        .integer("bytes", static_cast<std::int64_t>(bytes))
        .text("initial_card_sha256", initial)
        .boolean("reopened_from_title", true)
        .text("resumed_text", texts().front().key);
    finish_with_report(window_, json_object(pairs) + "\n", kReportWriteMessage);
  }

 private:
  PlayerWindowState& state() { return window_.state(); }
  const std::vector<TranslatedRun>& texts() const { return window_.presentation().story_text.runs; }

  // Enter, then a paint.
  void enter() {
    press_key(window_, VK_RETURN);
    paint_now(window_);
  }
  // A pointer move to the start-screen rectangle's centre and a click there; a missing rectangle
  // raises std::out_of_range naming the list.
  void click_rect(std::size_t index, bool repaint) {
    const ClientRect rect = list_entry(state().start_item_rects, index, "start-screen rectangle");
    click_centre(window_, rect, true);
    if (repaint) paint_now(window_);
  }

  // A second new game on the note's slot without leave to replace it: refused as occupied, the
  // card as it was.
  void refused_second_start(const std::string& initial) {
    bool refused = false;
    try {
      const std::unique_ptr<PlayerSession> second =
          window_.actions().maker().card_game(window_.story(), system_record_, kNoteSlot, false);
    } catch (const std::runtime_error& failure) {
      refused = std::string_view(failure.what()) == kNewGameSlotOccupiedMessage;
      if (!refused) throw;
    }
    if (!refused || file_sha256(card_) != initial)
      throw std::runtime_error("Starting without replacement permission changed the original note");
  }

  void wait_for_text(int frames, const char* message) {
    for (int frame = 0; frame < frames && texts().empty(); ++frame) tick_or_raise(window_);
    if (texts().empty()) throw std::runtime_error(message);
  }

  PlayerWindow& window_;
  std::filesystem::path folder_;
  std::filesystem::path system_record_;
  std::filesystem::path card_;
};

}  // namespace

void verify_new_note(PlayerWindow& window) { NewNoteRun(window).run(); }

}  // namespace hq7::platform::windows
