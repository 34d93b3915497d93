// Save and quit in the player window as a user has it: OK on "Progress saved." gives the window
// back at once. The story chooser is painted and the window has the activation while the box is
// still going away (under Wine without a window manager the thread that hides a box waits two
// seconds for one), and the slot holds the save; with a memory card on disk, the chooser is
// painted before its records are scanned for each story (a session built for each).
#include "fixtures/windows/save_and_quit_window.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/title_tables.h"
#include "shell/notice.h"
#include "shell/text_conversion.h"
#include "shell/window_actions.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a window that waits for the box's end ever waits so
// long, and then the waits give up so that the test ends.
constexpr DWORD kGiveUpMs = 15'000;

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// Holds the box's thread where the box starts to go away (its hide), until released.
struct BoxEnd {
  HWND box = nullptr;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> held{false};
  std::atomic<bool> gave_up{false};
  ~BoxEnd() { CloseHandle(release); }
};
BoxEnd* box_end = nullptr;

LRESULT CALLBACK hold_the_box_end(int code, WPARAM wparam, LPARAM lparam) {
  const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && box_end != nullptr && sent.hwnd == box_end->box &&
      sent.message == WM_WINDOWPOSCHANGING &&
      (reinterpret_cast<const WINDOWPOS*>(sent.lParam)->flags & SWP_HIDEWINDOW) != 0 &&
      !box_end->held.exchange(true)) {
    if (WaitForSingleObject(box_end->release, kGiveUpMs) != WAIT_OBJECT_0) box_end->gave_up = true;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(SaveAndQuitWindow, OkGivesTheWindowBackOnTheChooserWhileTheNoticeBoxGoesAway) {
  pump(10ms);  // what windows of earlier tests left
  const ComScope com;
  fixtures::SaveAndQuitWindow run;
  constexpr std::uint32_t kSlot = 2;
  run.to_save_and_quit(kSlot);
  const HWND window = run.hwnd();
  const DWORD window_thread = GetCurrentThreadId();

  BoxEnd end;
  box_end = &end;
  std::wstring text;
  DWORD box_thread = 0;
  // The user: waits for the box, reads it and clicks OK; its thread's going away is held.
  std::thread user([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
    HWND ok = nullptr;
    while (ok == nullptr && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
      ok = fixtures::owned_box_control(window, IDOK);
    }
    if (ok == nullptr) return;
    text = fixtures::owned_box_text(window);
    end.box = GetParent(ok);
    box_thread = GetWindowThreadProcessId(end.box, nullptr);
    const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, hold_the_box_end, nullptr, box_thread);
    PostMessageW(ok, BM_CLICK, 0, 0);
    WaitForSingleObject(end.release, kGiveUpMs);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
  });

  run.window().save_to_slot(kSlot);
  UpdateWindow(window);
  const bool chooser_painted = run.window().state().start_screen == kStoryChooser &&
                               run.window().state().start_item_rects.size() == 3;
  const bool active = GetForegroundWindow() == window;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
       !end.held && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  const bool box_going_away = end.held && !end.gave_up;
  SetEvent(end.release);
  user.join();
  box_end = nullptr;

  EXPECT_EQ(text, decode_to_wide_lossy(
                      Notice(NoticeKind::kProgressSaved).text(run.window().display().language)));
  EXPECT_NE(box_thread, window_thread);
  EXPECT_TRUE(chooser_painted);
  EXPECT_TRUE(active);
  EXPECT_TRUE(box_going_away) << (end.gave_up ? "the window waited for the box's end"
                                              : "the box never went away");
  // What was saved is there, and it continues the story.
  ASSERT_TRUE(std::filesystem::is_regular_file(run.slot_path(kSlot)));
  EXPECT_TRUE(run.window().restore_pc_save(kSlot));
  EXPECT_EQ(run.window().story(), fixtures::SaveAndQuitWindow::kStory);
}

// The game's title tables in memory; each card scan notes whether the chooser was painted by then,
// with the records listed before.
class PaintNotingSession final : public fixtures::ScriptedPlayerSession {
 public:
  PaintNotingSession() { fixtures::retail_title_tables().install(ram); }
  std::vector<std::uint32_t> scan_card(std::string_view story,
                                       const std::filesystem::path&) override {
    const PlayerWindowState& state = window->state();
    painted_at_scan.push_back(state.start_screen == kStoryChooser &&
                              state.start_item_rects.size() == 3 &&
                              state.card_index.at("di4") == std::vector<std::uint32_t>{9});
    return {story == "di4" ? 4u : 0u};
  }
  PlayerWindow* window = nullptr;
  std::vector<bool> painted_at_scan;
};

TEST(SaveAndQuitWindow, TheChooserIsPaintedBeforeTheStoriesCardsAreScanned) {
  const ComScope com;
  const fixtures::ScratchFolder root("chooser-paint");
  const PlayerWindowClass window_class(GetModuleHandleW(nullptr));
  LaunchOptions options;
  options.root = root.path();
  const PlayerScenarioTable scenarios;
  PaintNotingSession session;
  PlayerWindow window(options, "di4", session, fixtures::refusing_session_maker(), scenarios);
  session.window = &window;
  window.open(GetModuleHandleW(nullptr));
  ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  UpdateWindow(window.hwnd());
  window.state().card_index["di4"] = {9};
  window.enter_story_chooser();
  EXPECT_EQ(session.painted_at_scan, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(window.state().card_index.at("di4"), (std::vector<std::uint32_t>{4}));
  DestroyWindow(window.hwnd());
  pump(10ms);
}

// A notice box whose owner goes while it shows (another program closed the window) is closed
// with it, as a box of the window's own thread would be, and nothing waits for it afterwards.
TEST(NoticeBoxes, ABoxWhoseOwnerGoesWhileItShowsIsClosedWithIt) {
  pump(10ms);  // what windows of earlier tests left
  const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  std::atomic<bool> seen{false};
  std::thread other([&] {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
         !seen && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
      seen = owned_message_box(owner) != nullptr;
    }
    PostMessageW(owner, WM_CLOSE, 0, 0);
  });
  {
    NoticeBoxes boxes;
    boxes.show(owner, L"Progress saved.", L"caption", 0);
    EXPECT_FALSE(IsWindow(owner));
  }
  other.join();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace hq7::platform::windows
