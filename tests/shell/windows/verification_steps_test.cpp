// The steps the verification scenarios take on a player window in this process: captures, menu
// clicks, the popup-closing timer, and the failed report that replaces a written one.
#include "shell/windows/verification_runs/verification_steps.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <stdexcept>

#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/title_tables.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_runs/cold_start_run.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "verify/json_report.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;

// A session whose frames do nothing but count themselves, so a test can tell from frames exactly
// how often the window advanced it.
class QuietSession final : public fixtures::ScriptedPlayerSession {
 public:
  QuietSession() { fixtures::retail_title_tables().install(ram); }
  FrameAdvance advance(const ChoiceInput&) override {
    ++frames;
    return {};
  }
  std::uint64_t frame_counter() const override { return frames; }
  std::uint64_t frames = 0;
};

// Dispatches this thread's messages until WM_QUIT and returns its exit code, or nullopt at the
// timeout, so that an exit code of 0 stays distinct from no quit. The deadline is looked at only
// once the queue is empty, so a long handler can outlast it.
std::optional<int> pump_until_quit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
  return std::nullopt;
}

// The player's entry opens COM for the captures' image encoder; the tests do the same.
class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// Each test gets its own scratch root, window class and session. A test that needs another mode or
// a scenario sets options_ or scenarios_ before it calls open_window, which builds the window from
// them.
class VerificationSteps : public ::testing::Test {
 protected:
  VerificationSteps() : scratch_("verification-steps"), class_(GetModuleHandleW(nullptr)) {
    options_.root = scratch_.path();
    options_.verifying = true;
  }
  ~VerificationSteps() override {
    // A test may already have lost its window through a scenario that ended the run, so the handle
    // is checked before it is destroyed.
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    // Drains what the window left in the thread's queue. A WM_QUIT still waiting there would end
    // the next test's pump at once with the wrong exit code.
    pump_until_quit(200ms);
  }

  PlayerWindow& open_window() {
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", session_,
                                             fixtures::refusing_session_maker(), scenarios_);
    window_->open(GetModuleHandleW(nullptr));
    // Shown without activation so the test does not take the focus; UpdateWindow then paints at
    // once instead of waiting for a message loop.
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
    return *window_;
  }
  // Only the path is formed here. The folder does not exist until a test creates it, which the
  // test of the unwritable report relies on.
  std::filesystem::path report() const {
    return scratch_.path() / "analysis" / "native-core" / "player-window.json";
  }

  // Members are destroyed in reverse order, so com_ stays first to keep COM open until the rest
  // are gone, and window_ stays last to go before the class, session and scenarios it was built
  // with.
  ComScope com_;
  fixtures::ScratchFolder scratch_;
  PlayerWindowClass class_;
  LaunchOptions options_;
  QuietSession session_;
  PlayerScenarioTable scenarios_;
  std::unique_ptr<PlayerWindow> window_;
};

TEST_F(VerificationSteps, TwoCapturesOfOneNameLeaveOneFileTheLaterOne) {
  PlayerWindow& window = open_window();
  const std::filesystem::path first = capture_qa_png(window, "native-cold-start.png");
  const auto written = std::filesystem::last_write_time(first);
  // Gives the second write a later time where the file system's clock is fine enough; the
  // comparison below also accepts equal times.
  Sleep(20);
  const std::filesystem::path second = capture_qa_png(window, "native-cold-start.png");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, scratch_.path() / "local" / "pc-core" / "player" / "qa-captures" /
                       "native-cold-start.png");
  EXPECT_GE(std::filesystem::last_write_time(second), written);
  // Counts everything in the capture folder, so a numbered copy or a leftover temporary file would
  // fail the test too.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(first.parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // The text form is relative to the root and uses forward slashes, unlike the full path that
  // capture_qa_png returns.
  EXPECT_EQ(qa_capture(window, "native-cold-start.png"),
            "local/pc-core/player/qa-captures/native-cold-start.png");
}

TEST_F(VerificationSteps, AMenuActionThatIsShownButDisabledIsRefused) {
  PlayerWindow& window = open_window();
  const std::vector<MenuAction> actions = window.game_menu_actions();
  // Picks a disabled row with no enabled row of the same kind and value. With such a twin in the
  // menu, the click could find the enabled one and rightly succeed.
  const auto disabled = std::find_if(actions.begin(), actions.end(), [&](const MenuAction& row) {
    return !row.enabled && std::none_of(actions.begin(), actions.end(), [&](const MenuAction& o) {
      return o.enabled && o.kind == row.kind && o.value == row.value;
    });
  });
  // Must be an ASSERT: going on with the end iterator would dereference it below.
  ASSERT_NE(disabled, actions.end());
  try {
    click_menu_action(window, disabled->kind, disabled->value);
    ADD_FAILURE() << "a disabled action was clicked";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Expected an enabled original menu item");
  }
}

TEST_F(VerificationSteps, ThePopupTimerEndsATrackedMenuAndKillsItself) {
  PlayerWindow& window = open_window();
  SetForegroundWindow(window.hwnd());
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, L"One");
  AppendMenuW(menu, MF_STRING, 2, L"Two");
  // Armed before the menu opens because TrackPopupMenu does not return until the menu closes. Its
  // own modal loop dispatches the timer message that ends it.
  arm_popup_menu_close(window);
  const auto start = std::chrono::steady_clock::now();
  // TPM_RETURNCMD makes the result the chosen item's identifier. The items are 1 and 2, so 0 means
  // that neither was chosen.
  const BOOL chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 100, 100, 0, window.hwnd(), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  DestroyMenu(menu);
  EXPECT_EQ(chosen, 0);
  EXPECT_LT(took, 5s);
  // The timer is gone: killing it again fails.
  EXPECT_FALSE(KillTimer(window.hwnd(), kPopupMenuCloseTimer));
}

TEST_F(VerificationSteps, ARaiseAfterTheReportLeavesTheFailedReportAndExitTwo) {
  std::filesystem::create_directories(report().parent_path());
  // The scenario first writes a verified report and then throws, so the file checked at the end
  // must be the failed one written over it, with the quotes in the message escaped for JSON.
  scenarios_["verify_window"] = [](PlayerWindow& window) {
    finish_with_report(window, "{\"status\":\"verified-window\"}", kReportWriteMessage);
    throw std::runtime_error("Checked \"after\" the report");
  };
  PlayerWindow& window = open_window();
  // Posted rather than called, so the scenario runs from the window's message handling inside
  // pump_until_quit, where its exception is turned into exit code 2.
  PostMessageW(window.hwnd(), kRunScenarioMessage, 0, 0);
  EXPECT_EQ(pump_until_quit(5s), std::optional<int>(2));
  EXPECT_EQ(file_text(report()),
            "{\"status\":\"failed\",\"error\":\"Checked \\\"after\\\" the report\"}");
}

TEST_F(VerificationSteps, AReportThatCannotBeWrittenFailsTheRun) {
  // The report's folder is not created here, so the write has nowhere to go. The third argument is
  // the message that must then reach the window's error text.
  scenarios_["verify_window"] = [](PlayerWindow& window) {
    finish_with_report(window, "{\"status\":\"verified-window\"}",
                       "Could not write player receipt");
  };
  PlayerWindow& window = open_window();
  PostMessageW(window.hwnd(), kRunScenarioMessage, 0, 0);
  EXPECT_EQ(pump_until_quit(5s), std::optional<int>(2));
  EXPECT_EQ(window.state().error_text, "Could not write player receipt");
  EXPECT_FALSE(std::filesystem::exists(report()));
}

TEST_F(VerificationSteps, TickOrRaiseRaisesAFailedFramesText) {
  PlayerWindow& window = open_window();
  tick_or_raise(window);
  EXPECT_EQ(session_.frames, 1u);
  // The error is planted by hand, since a quiet frame never fails. The second call must raise this
  // text without advancing the session, so the count stays at 1.
  window.state().error_text = "Frame broke";
  try {
    tick_or_raise(window);
    ADD_FAILURE() << "no raise";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Frame broke");
  }
  EXPECT_EQ(session_.frames, 1u);
}

// A client too narrow for the side panel fails the window run before any frame.
TEST_F(VerificationSteps, TheWindowRunRefusesAClientWithoutItsSidePanel) {
  PlayerWindow& window = open_window();
  resize_client(window.hwnd(), 1000, 700);
  RECT client{};
  GetClientRect(window.hwnd(), &client);
  // Makes sure the resize really took effect, as the run is only refused for this reason at this
  // width. A client rectangle starts at 0, so right is the width.
  ASSERT_EQ(client.right, 1000);
  try {
    verify_window(window);
    ADD_FAILURE() << "the run went on";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Scene must abut top with a desktop sidebar");
  }
  // No frame was played, so the layout check comes before the run's first tick.
  EXPECT_EQ(session_.frames, 0u);
}

}  // namespace
}  // namespace hq7::platform::windows

namespace hq7::platform::windows {
namespace {

// The snow run over a story with no snow task: the cold-start loop plays all its ticks without
// finding snow over a page, writes nothing, and the run fails with the snow run's message.
TEST_F(VerificationSteps, TheSnowRunWithoutSnowOverAPageFailsWithItsMessage) {
  // Set before the window is built, since the window receives the options on construction and the
  // run takes its mode from the window.
  options_.mode = VerificationMode::kSnow;
  PlayerWindow& window = open_window();
  ColdStartRun run(window);
  EXPECT_FALSE(run.drive());
  // One frame for each tick of the loop: the full count shows that it did not stop early.
  EXPECT_EQ(session_.frames, 50000u);
  try {
    finish_cold_start(run);
    ADD_FAILURE() << "the snow run went on";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No verified snow/text overlap before this source context");
  }
  EXPECT_FALSE(std::filesystem::exists(report().parent_path() / "player-snow.json"));
}

}  // namespace
}  // namespace hq7::platform::windows
