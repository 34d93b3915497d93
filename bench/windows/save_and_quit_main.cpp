// hq7_save_and_quit: how long the player window is away after Save and quit. A product session of
// the synthetic game disc plays di4 in the player window as a user has it; each round starts a
// new game from the story chooser, walks it to the game's Save and quit, saves to a PC slot and
// clicks OK on "Progress saved." from another thread, as a user's click comes. Measured from the
// click: the story chooser's first paint, and the window's return to its own messages. The floor
// is the chooser entered again from the chooser and painted, which the window must do after OK in
// any case. Runs without and then with a memory card on disk (whose records the chooser scans for
// each story). Prints one line per case:
//   save and quit, no card: N rounds, OK to chooser X ms (window free after Y ms), floor Z ms,
//   ratio R
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fixtures/windows/save_and_quit_window.h"
#include "shell/project_session_maker.h"

namespace {

using namespace hq7;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// Notes when the window has last finished painting the story chooser: the window's procedure is
// wrapped for the run.
class ChooserPaints {
 public:
  explicit ChooserPaints(fixtures::SaveAndQuitWindow& window) : window_(window) {
    current_ = this;
    original_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChooserPaints::procedure)));
  }
  ~ChooserPaints() {
    SetWindowLongPtrW(window_.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    current_ = nullptr;
  }
  ChooserPaints(const ChooserPaints&) = delete;
  ChooserPaints& operator=(const ChooserPaints&) = delete;

  void clear() { first_.reset(); }
  std::optional<Clock::time_point> first() const { return first_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ChooserPaints& self = *current_;
    const LRESULT result = CallWindowProcW(self.original_, window, message, wparam, lparam);
    if (message == WM_PAINT && !self.first_ &&
        self.window_.window().state().start_screen == kStoryChooser)
      self.first_ = Clock::now();
    return result;
  }

  static inline ChooserPaints* current_ = nullptr;
  fixtures::SaveAndQuitWindow& window_;
  WNDPROC original_ = nullptr;
  std::optional<Clock::time_point> first_;
};

// Clicks OK in the next box shown over the window, from a thread of its own, and notes when.
class OkClicker {
 public:
  explicit OkClicker(HWND owner)
      : worker_([this, owner] {
          while (!stop_) {
            const HWND ok = fixtures::owned_box_control(owner, IDOK);
            if (ok != nullptr) {
              clicked_ = Clock::now();
              PostMessageW(ok, BM_CLICK, 0, 0);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~OkClicker() { finish(); }
  OkClicker(const OkClicker&) = delete;
  OkClicker& operator=(const OkClicker&) = delete;

  Clock::time_point clicked() {
    finish();
    return clicked_;
  }

 private:
  void finish() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

  std::atomic<bool> stop_{false};
  Clock::time_point clicked_{};
  std::thread worker_;
};

struct Round {
  double to_chooser = 0;
  double window_free = 0;
  double floor = 0;
};

Round run_round(fixtures::SaveAndQuitWindow& run, ChooserPaints& paints, std::uint32_t slot) {
  run.to_save_and_quit(slot);
  paints.clear();
  Round round;
  {
    OkClicker clicker(run.hwnd());
    run.window().save_to_slot(slot);
    UpdateWindow(run.hwnd());
    const Clock::time_point free = Clock::now();
    const Clock::time_point clicked = clicker.clicked();
    if (run.window().state().start_screen != kStoryChooser || !paints.first())
      throw std::runtime_error("Save and quit did not return to the story chooser");
    round.to_chooser = ms_between(clicked, *paints.first());
    round.window_free = ms_between(clicked, free);
  }
  paints.clear();
  const Clock::time_point entered = Clock::now();
  run.window().enter_story_chooser();
  UpdateWindow(run.hwnd());
  round.floor = ms_between(entered, paints.first().value_or(Clock::now()));
  return round;
}

void report(const char* label, fixtures::SaveAndQuitWindow& run, ChooserPaints& paints) {
  std::vector<double> to_chooser;
  std::vector<double> window_free;
  std::vector<double> floor;
  for (int k = 0; k < kRounds; ++k) {
    const Round round = run_round(run, paints, static_cast<std::uint32_t>(k));
    to_chooser.push_back(round.to_chooser);
    window_free.push_back(round.window_free);
    floor.push_back(round.floor);
  }
  std::printf(
      "save and quit, %s: %d rounds, OK to chooser %.1f ms (window free after %.1f ms), floor "
      "%.1f ms, ratio %.2f\n",
      label, kRounds, median(to_chooser), median(window_free), median(floor),
      median(to_chooser) / median(floor));
}

}  // namespace

int main() {
  try {
    const ComScope com;
    fixtures::SaveAndQuitWindow run;
    ChooserPaints paints(run);
    report("no card", run, paints);
    // A card with a record of the story: each story's records are scanned from then on.
    host_session_maker(run.host(), run.root())
        ->card_game(fixtures::SaveAndQuitWindow::kStory, run.system_record(), 0, false);
    report("a card", run, paints);
  } catch (const std::exception& failure) {
    std::printf("save and quit: %s\n", failure.what());
    return 1;
  }
  return 0;
}
