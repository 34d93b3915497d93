// The auto-advance interval run: the start key opens the game's interval selector at interval 3,
// a mouse action raises it to 4, cancel puts it back, the selector opened again by mouse and
// confirmed turns auto advance on, the side panel's stop action turns it off and brings up the
// game's auto-stop notice, whose cannot-interrupt variant must resolve to its own text (read from
// a scratch copy of guest memory, the game's own untouched), and confirm closes the notice.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "guest/interval_selector.h"
#include "guest/manager_record.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_menu.h"
#include "verify/help_and_notice.h"
#include "verify/json_report.h"
#include "verify/menu_family_reports.h"

namespace hq7::platform::windows {
namespace {

constexpr std::uint32_t kReadyFrames = 40;
constexpr std::int32_t kOpeningInterval = 3;
constexpr std::int32_t kRaisedInterval = 4;
// The side panel's pad actions: Right, Start and Circle.
constexpr std::int32_t kPadRight = 0x20;
constexpr std::int32_t kPadStart = 0x8;
constexpr std::int32_t kPadCircle = 0x2000;
// The texts of the auto-stop notice and of its cannot-interrupt variant.
constexpr std::int32_t kAutoStopNoticeText = 0x20D728;
constexpr std::int32_t kCannotInterruptNoticeText = 0x20D768;
// Diagnostics of a stop that did not take: the game's input owner, last pad word and its edges.
constexpr std::uint32_t kInputOwnerWord = 0x1E497E0;
constexpr std::uint32_t kLastPadWord = 0x1E41D1A;
constexpr std::uint32_t kPadEdgeWord = 0x1E41D1C;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

void two_ticks(PlayerWindow& window) {
  window.frame_tick();
  window.frame_tick();
}

bool auto_advance_runs(MenuRun& run) {
  return run.ram().load32(run.manager() + ManagerRecord::kAutoAdvanceActive) != 0;
}

// The interval the game's selector object holds.
std::int32_t widget_interval(MenuRun& run) {
  const std::uint32_t selector = run.ram().load32(run.manager() + ManagerRecord::kIntervalSelector);
  if (selector == 0) return 0;
  return static_cast<std::int32_t>(run.ram().load32(selector + IntervalSelector::kValue));
}

// Waits up to kReadyFrames for the selector to take input.
bool wait_ready(MenuRun& run) {
  for (std::uint32_t k = 0; k < kReadyFrames; ++k) {
    const SystemMenuState state = run.menu();
    if (state.interval_ready || run.failed()) break;
    run.window().frame_tick();
  }
  return run.menu().interval_ready;
}

}  // namespace

void verify_interval(MenuRun& run) {
  PlayerWindow& window = run.window();
  if (run.menu().interval != kOpeningInterval)
    throw std::runtime_error("T did not enter the original interval selector");
  if (!wait_ready(run)) throw std::runtime_error("Interval selector did not become interactive");

  click_menu_action(window, MenuActionKind::kPadBits, kPadRight);
  two_ticks(window);
  if (run.menu().interval != kRaisedInterval)
    throw std::runtime_error("Mouse action did not increase original interval");
  const std::string capture = qa_capture(window, "auto-advance-interval.png");

  press_key(window, VK_BACK);
  two_ticks(window);
  if (run.menu().present || auto_advance_runs(run) || widget_interval(run) != kOpeningInterval)
    throw std::runtime_error("Cancel did not restore interval and return to gameplay");

  window.frame_tick();
  click_menu_action(window, MenuActionKind::kPadBits, kPadStart);
  two_ticks(window);
  if (!wait_ready(run)) throw std::runtime_error("Mouse did not open interval selector");

  click_menu_action(window, MenuActionKind::kPadBits, kPadCircle);
  two_ticks(window);
  if (run.menu().present || !run.menu().auto_advance)
    throw std::runtime_error("Confirm did not enable auto advance");

  click_menu_action(window, MenuActionKind::kGameMenu, 0);
  two_ticks(window);
  if (auto_advance_runs(run)) {
    GuestRam& ram = run.ram();
    throw std::runtime_error(
        "Stop auto input: " + window.state().error_text +
        " tick=" + std::to_string(window.session().frame_counter()) +
        " context=" + hex(run.input_owner()) + " input_owner=" + hex(ram.load32(kInputOwnerWord)) +
        " last_pad=" + hex(ram.load16(kLastPadWord)) + " edge=" + hex(ram.load16(kPadEdgeWord)));
  }
  if (run.menu().notice != kAutoStopNoticeText)
    throw std::runtime_error("Original 189DE8 auto-stop notice did not activate");

  if (cannot_interrupt_notice(run.ram(), run.manager()) != kCannotInterruptNoticeText)
    throw std::runtime_error("Cannot-interrupt notice did not resolve its original text");

  click_menu_action(window, MenuActionKind::kPadBits, kPadCircle);
  two_ticks(window);
  if (run.menu().notice != 0) throw std::runtime_error("Original notice did not accept confirm");
  if (run.failed()) throw std::runtime_error("Interval modal failed to return");

  write_report(verification_report_path(window.options(), window.story()),
               interval_report(run.cold_menu_frame(), capture));
  DestroyWindow(window.hwnd());
}

}  // namespace hq7::platform::windows
