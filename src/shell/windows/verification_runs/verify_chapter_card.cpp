// The chapter-card runs: a prepared vi4v session at the game's chapter-save card screen (screen 16
// of the system menu) answered with clicks on the window's own card cells, saving a chapter
// record to the card of the run's private folder; the record is then reopened from the start
// screens and must resume in the game's scene-restoration context and leave it. The retry run
// first holds the card's writer lock, so the commit fails: nothing may be published, and F5 must
// run the failed frame again.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "persist/card_volume_file.h"
#include "persist/save_module_words.h"
#include "shell/hit_lists.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/system_menu_state.h"
#include "text/title_picker.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

constexpr char kStory[] = "vi4v";
// The card-screen state word, and the start-screen items clicked to reopen the record: Continue
// on the story chooser, then the continue page's first card record (after the ten PC slots).
constexpr std::uint32_t kCardScreenStateWord = 0x2380D0;
constexpr std::uint32_t kContinueItem = 1;
constexpr std::uint32_t kFirstCardRecordItem = 10;

std::filesystem::path fixture_path(const std::filesystem::path& root) {
  return root / "analysis" / "native-core" / "return-menu-03" / "cold-60178.hq7save";
}

class ChapterCardRun {
 public:
  explicit ChapterCardRun(PlayerWindow& window)
      : window_(window),
        folder_(window.save_slot_path(0).parent_path()),
        system_record_(folder_ / (std::string(kStory) + "-system.dat")),
        card_folder_(folder_ / "memory-card"),
        card_(card_folder_ / "card.bin"),
        retry_(window.options().mode == VerificationMode::kChapterCardRetry) {}

  void run() {
    // The session's card is the private folder's; the start screens scan the same one.
    window_.actions().run_session(
        kStory, window_.actions().saved_session(kStory, system_record_,
                                                fixture_path(window_.options().root)));
    window_.state().settings.display.language = 1;

    ChapterCardReport report;
    wait_state(kChapterCardStates[0]);
    report.prompt = path_to_utf8(capture_qa_png(window_, "chapter-card-prompt.png"));
    click_cell(kChapterCardAnswers[0]);
    wait_state(kChapterCardStates[1]);
    click_cell(kChapterCardAnswers[1]);
    wait_state(kChapterCardStates[2]);
    click_cell(kChapterCardAnswers[2]);
    if (retry_) retry_locked_commit();
    report.retried_locked_writer = retry_;

    wait_state(kChapterCardStates[3]);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(card_, error);
    if (word(SaveModuleWords::kWriteResult) != 1 || error || !chapter_card_published(size))
      throw std::runtime_error(kChapterWriteMessage);
    report.saved = path_to_utf8(capture_qa_png(window_, "chapter-card-saved.png"));

    reopen_from_title();
    report.after_load_context = input_method();
    report.card = path_to_utf8(card_);
    finish_with_report(window_, chapter_card_report(report), kReportWriteMessage);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // The first virtual method of the game's current input object (0 without one).
  std::uint32_t input_method() {
    const std::uint32_t object = word(ram().manager_address() + verify_words::kManagerInputOwner);
    if (object == 0) return 0;
    const std::uint32_t table = word(object);
    return table == 0 ? 0 : word(table);
  }
  bool at_state(std::uint32_t state) {
    return word(SystemMenuWords::kMenuOpen) != 0 &&
           static_cast<std::int32_t>(word(SystemMenuWords::kScreen)) ==
               static_cast<std::int32_t>(kChapterCardScreen) &&
           word(kCardScreenStateWord) == state;
  }

  // Frames until the card screen stands at the state, then one more and a paint.
  void wait_state(std::uint32_t state) {
    for (std::uint32_t frame = 0; frame < kChapterStateFrames && !at_state(state); ++frame)
      tick_or_raise(window_);
    if (!at_state(state)) throw std::runtime_error(kChapterStateMessage);
    tick_or_raise(window_);
    UpdateWindow(window_.hwnd());
  }

  // A click at the centre of the overlay cell of the answer, without a pointer move.
  void click_cell(std::uint32_t answer) {
    UpdateWindow(window_.hwnd());
    const std::int32_t id = static_cast<std::int32_t>(chapter_cell_id(answer));
    for (const ValuedRect& cell : window_.state().screen_cells) {
      if (cell.value != id) continue;
      click_centre(window_, cell.rect, false);
      return;
    }
    throw std::runtime_error(kChapterTargetMessage);
  }

  // The commit fails while the scenario holds the card's writer lock; the failed frame keeps its
  // input, publishes nothing, and F5 runs exactly that frame again.
  void retry_locked_commit() {
    std::error_code error;
    std::filesystem::create_directories(card_folder_, error);
    const HANDLE lock = CreateFileW((card_folder_ / kCardWriterLockName).c_str(), GENERIC_WRITE, 0,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) throw std::runtime_error(kChapterLockMessage);
    for (std::uint32_t frame = 0; frame < kChapterStateFrames && window_.state().error_text.empty();
         ++frame)
      window_.frame_tick();
    CloseHandle(lock);
    if (!window_.state().kept_input_held || window_.state().error_text.empty() ||
        std::filesystem::exists(card_, error))
      throw std::runtime_error(kChapterUnpublishedMessage);
    const std::uint64_t before = window_.session().frame_counter();
    press_key(window_, VK_F5);
    window_.frame_tick();
    if (!retried_one_frame(before, window_.session().frame_counter(),
                           window_.state().error_text.empty()))
      throw std::runtime_error(kChapterRetryMessage);
  }

  // Invalidates and paints, then clicks the start-screen item's centre when it is offered.
  void click_start_item(std::uint32_t item) {
    window_.invalidate();
    UpdateWindow(window_.hwnd());
    const std::vector<ClientRect>& rects = window_.state().start_item_rects;
    if (item >= rects.size() || !window_.start_item_available(item))
      throw std::runtime_error(kCardContinueMessage);
    click_centre(window_, rects[item], false);
  }

  std::uint32_t title_item() {
    const auto& entries = window_.state().title_selection.entries;
    for (std::uint32_t item = 0; item < entries.size(); ++item)
      if (entries[item].stem == kStory) return item;
    throw std::runtime_error(kTitleEditionMessage);
  }

  void reopen_from_title() {
    window_.enter_story_chooser();
    click_start_item(kContinueItem);
    click_start_item(title_item());
    click_start_item(kFirstCardRecordItem);
    if (window_.state().start_screen != kNoStartScreen || word(SaveModuleWords::kReadResult) != 1)
      throw std::runtime_error(kTitleContinueMessage);
    if (input_method() != kRestorationContextMethod)
      throw std::runtime_error(kRestorationContextMessage);
    for (std::uint32_t frame = 0;
         frame < kCardReopenFrames && input_method() == kRestorationContextMethod; ++frame)
      tick_or_raise(window_);
    if (input_method() == kRestorationContextMethod || !window_.state().error_text.empty())
      throw std::runtime_error(kCardReopenMessage);
  }

  PlayerWindow& window_;
  const std::filesystem::path folder_;
  const std::filesystem::path system_record_;
  const std::filesystem::path card_folder_;
  const std::filesystem::path card_;
  const bool retry_;
};

}  // namespace

void verify_chapter_card(PlayerWindow& window) { ChapterCardRun(window).run(); }

}  // namespace hq7::platform::windows
