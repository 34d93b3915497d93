// The question-panel runs: a fresh di4 session enters the chapter of a panel directly, pages on
// until the panel takes input, and checks that a language switch leaves the panel and guest memory
// alone, that a cell picked through the window's own input (the culprit panel by mouse, the memory
// panel by keys) is the cell the game returns, and that the script resumes after it.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/memory_panel.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/session_input_view.h"
#include "shell/text_conversion.h"
#include "shell/window_layout.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/panel_files.h"
#include "text/panel_state.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

// The memory panel object's word in the manager, and the two guest words it publishes besides
// its result address.
constexpr std::uint32_t kManagerMemoryPanel = 0x10;
constexpr std::uint32_t kPublishedList = 0x2387D0;
constexpr std::uint32_t kPublishedState = 0x236730;
// Byte offsets inside the panel object. pick_by_keys accepts the panel only when the run's result
// word holds object + 0xC, the list word object + 0xD4 and the state word object + 0x8.
constexpr std::uint32_t kResultInObject = 0xC;
constexpr std::uint32_t kListInObject = 0xD4;
constexpr std::uint32_t kStateInObject = 0x8;

// Hashes the whole of guest memory, so a single changed byte between two calls gives a different
// digest.
std::string memory_digest(GuestRam& ram) {
  return platform::sha256_hex(std::span<const std::uint8_t>(ram.bytes()));
}

// Good for one pass: reach_input sets initial_, the cell focused when the panel first takes input,
// and both pick methods need it to prove that another cell was chosen.
class PanelRunner {
 public:
  // Only the memory-panel mode selects kMemoryPanelRun; any other mode falls to the culprit panel.
  explicit PanelRunner(PlayerWindow& window)
      : window_(window),
        run_(static_cast<VerificationMode>(window.options().mode) == VerificationMode::kMemoryPanel
                 ? kMemoryPanelRun
                 : kCulpritPanelRun) {}

  void run() {
    window_.session().direct_entry(run_.block, run_.offset);
    reach_input();
    // A copy, since the layer is compared with it after the language switch and its digest is
    // reported once the panel has closed.
    const std::vector<std::uint8_t> surface = window_.presentation().panel_layer.pixels;
    if (std::all_of(surface.begin(), surface.end(), [](std::uint8_t byte) { return byte == 0; }))
      throw std::runtime_error(kPanelEmptySurfaceMessage);
    check_language_switch(surface);
    PanelReport report;
    report.run = &run_;
    report.initial = initial_;
    report.capture = path_to_utf8(capture_qa_png(window_, run_.capture));
    // Loaded while the panel is still open; return_selection reads the returned cell through this
    // address after the close.
    report.result_address = ram().load32(run_.result_word);
    report.selected = run_.mouse ? pick_by_mouse() : pick_by_keys();
    return_selection(report.result_address, report.selected);
    report.resumed_cursor = resume();
    report.panel_rgba_sha256 = platform::sha256_hex(std::span<const std::uint8_t>(surface));
    finish_with_report(window_, panel_report(report), kReportWriteMessage);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  // A negative result means that no cell has the focus, which reach_input takes as the panel not
  // yet accepting input.
  std::int32_t focused() { return window_.session().panel_cursor_cell(); }

  // Ticks until a cell has the focus, pressing Enter just on the frames panel_enter_frame picks
  // from the frame number and the panel's active state.
  void reach_input() {
    for (std::uint32_t frame = 0; frame < kPanelInputFrames && focused() < 0; ++frame) {
      if (panel_enter_frame(frame, panel_state_active(ram()))) press_key(window_, VK_RETURN);
      tick_or_raise(window_);
    }
    initial_ = focused();
    // The loop can also end by running out of frames, so the focus is tested again here.
    if (initial_ < 0 || window_.presentation().panel_layer.pixels.empty())
      throw std::runtime_error(kPanelNoInputMessage);
    // Paging could have stopped at a different panel, so its number must match the run's.
    if (memory_panel_number(ram()) != run_.memory_panel_number)
      throw std::runtime_error(kPanelTitleMessage);
  }

  // No frame is ticked between the two digests, so any difference comes from the key or the
  // repaint it causes. UpdateWindow makes a pending paint happen before the comparison.
  void check_language_switch(const std::vector<std::uint8_t>& surface) {
    const std::string digest = memory_digest(ram());
    press_key(window_, VK_F6);
    UpdateWindow(window_.hwnd());
    if (window_.presentation().panel_layer.pixels != surface || memory_digest(ram()) != digest)
      throw std::runtime_error(kPanelLanguageMessage);
    // Two more presses complete the round of three languages, so the pick starts in the language
    // the run began with.
    press_key(window_, VK_F6);
    press_key(window_, VK_F6);
    UpdateWindow(window_.hwnd());
  }

  // The first other cell under a frame point that the window's own hit test agrees on, clicked.
  std::int32_t pick_by_mouse() {
    const ClientRect stage = window_.current_layout().stage;
    // Scales a point of the 640 by 448 frame into the stage's client rectangle. With a stage at
    // left 100 and 1280 wide, x = 320 gives 100 + 640 = 740.
    const auto client = [&](FramePoint p) {
      return ClientPoint{stage.left + mul_div(p.x, stage.right - stage.left, 640),
                         stage.top + mul_div(p.y, stage.bottom - stage.top, 448)};
    };
    // Each candidate point is looked up twice: directly in frame coordinates, and through client
    // pixels and back with rounding. A point lost outside the stage or over no cell yields no
    // value.
    const PanelPick pick = second_panel_cell(
        initial_, [&](FramePoint p) { return panel_sprite_at(ram(), p.x, p.y); },
        [&](FramePoint p) -> std::optional<std::int32_t> {
          const ClientPoint at = client(p);
          if (!stage.contains(at)) return std::nullopt;
          const std::optional<std::uint32_t> cell =
              game_panel_cell_at(ram(), game_point_rounded(stage, at));
          if (!cell) return std::nullopt;
          return static_cast<std::int32_t>(*cell);
        });
    // The same mapping as in the search, so the click lands on the very pixel the hit test
    // approved.
    const ClientPoint at = client(pick.point);
    click_at(window_, at.x, at.y, true);
    return pick.cell;
  }

  // The published pointers are checked before any key is sent. Right must then move the focus to
  // another valid cell within two ticks, and Enter chooses it.
  std::int32_t pick_by_keys() {
    const std::uint32_t object = ram().load32(ram().manager_address() + kManagerMemoryPanel);
    if (object == 0) throw std::runtime_error(kMemoryPanelPointersMessage);
    const std::array<std::uint32_t, 3> pointers = {ram().load32(run_.result_word),
                                                   ram().load32(kPublishedList),
                                                   ram().load32(kPublishedState)};
    check_memory_panel_pointers(object, MemoryPanel::kSize, pointers);
    if (pointers[0] != object + kResultInObject || pointers[1] != object + kListInObject ||
        pointers[2] != object + kStateInObject)
      throw std::runtime_error(kMemoryPanelPointersMessage);
    press_key(window_, VK_RIGHT);
    tick_or_raise(window_);
    tick_or_raise(window_);
    const std::int32_t cell = focused();
    if (cell < 0 || cell == initial_) throw std::runtime_error(kMemoryPanelPadMessage);
    // No tick follows here; the frames in return_selection let the game act on the key.
    press_key(window_, VK_RETURN);
    return cell;
  }

  void return_selection(std::uint32_t result_address, std::int32_t selected) {
    for (std::uint32_t frame = 0; frame < kPanelCloseFrames && panel_state_active(ram()); ++frame)
      tick_or_raise(window_);
    // The panel must have closed within the frame limit before its result word counts; a matching
    // word under an open panel still fails.
    if (panel_state_active(ram()) ||
        static_cast<std::int32_t>(ram().load32(result_address)) != selected)
      throw std::runtime_error(kPanelSelectionMessage);
  }

  // Follows manager to script record to read pointer afresh on each call, so no stale record
  // address is kept.
  std::uint32_t read_pointer() {
    const std::uint32_t script =
        ram().load32(ram().manager_address() + verify_words::kManagerScript);
    return ram().load32(script + ScriptDataRecord::kReadPointer0);
  }

  // Any change of the read pointer counts as resumption, and the new position is returned for the
  // report.
  std::uint32_t resume() {
    const std::uint32_t before = read_pointer();
    for (std::uint32_t frame = 0; frame < kPanelResumeFrames; ++frame) {
      tick_or_raise(window_);
      if (read_pointer() != before) return read_pointer();
    }
    throw std::runtime_error(kPanelResumeMessage);
  }

  PlayerWindow& window_;
  const PanelRun& run_;
  std::int32_t initial_ = -1;
};

}  // namespace

void verify_panel(PlayerWindow& window) { PanelRunner(window).run(); }

}  // namespace hq7::platform::windows
