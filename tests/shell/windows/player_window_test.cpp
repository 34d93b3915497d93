// The player window in this process, over a session that counts its frames: its class, caption
// and client, the keys it handles itself, its settings file, its painting, its failure path and
// the frame pump on a real window.
#include "shell/windows/player_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/guest_machine.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/story_text_table_builder.h"
#include "fixtures/title_tables.h"
#include "guest/native_services.h"
#include "shell/failed_report.h"
#include "shell/pad_keys.h"
#include "shell/player_paths.h"
#include "shell/windows/run_window.h"
#include "support/windows/windows_process.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;

// Counts its frames and keeps when each ran; one frame may stall. Its memory holds the game's
// title tables and its card scans find nothing.
class TimedSession final : public fixtures::ScriptedPlayerSession {
 public:
  TimedSession() { fixtures::retail_title_tables().install(ram); }
  FrameAdvance advance(const ChoiceInput&) override {
    times.push_back(steady_now_ns());
    ran.store(times.size());
    if (times.size() == stall_frame) Sleep(stall_ms);
    return {};
  }
  std::uint64_t frame_counter() const override { return times.size(); }

  std::vector<std::int64_t> times;
  // The frames run so far, for a thread other than the window's.
  std::atomic<std::size_t> ran{0};
  std::size_t stall_frame = 0;
  DWORD stall_ms = 0;
};

// Dispatches until WM_QUIT and returns its code; none when the time runs out first.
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

void press(HWND window, UINT key) {
  SendMessageW(window, WM_KEYDOWN, key, 0);
  SendMessageW(window, WM_KEYUP, key, 0);
}

class PlayerWindowTest : public ::testing::Test {
 protected:
  PlayerWindowTest() : scratch_("player-window"), class_(GetModuleHandleW(nullptr)) {
    options_.root = scratch_.path();
  }

  PlayerWindow& open_window(const data::TextTables& tables = data::built_in_text_tables()) {
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", session_,
                                             fixtures::refusing_session_maker(), scenarios_,
                                             std::filesystem::path(), tables);
    window_->load_settings();
    window_->open(GetModuleHandleW(nullptr));
    window_->update_title();
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
    return *window_;
  }

  void make_player_folder() {
    std::filesystem::create_directories(scratch_.path() / "local" / "pc-core" / "player");
  }

  ~PlayerWindowTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump_until_quit(200ms);
  }

  fixtures::ScratchFolder scratch_;
  PlayerWindowClass class_;
  LaunchOptions options_;
  TimedSession session_;
  PlayerScenarioTable scenarios_;
  std::unique_ptr<PlayerWindow> window_;
};

// A window that owns its sessions' maker refuses to be built without one: every story start
// would reach through it.
TEST_F(PlayerWindowTest, AWindowWithoutAMakerIsRefused) {
  EXPECT_EQ(fixtures::message_of([&] {
              PlayerWindow window(options_, nullptr, "vi4v", std::make_unique<TimedSession>(),
                                  scenarios_);
            }),
            kNoSessionMakerMessage);
}

TEST_F(PlayerWindowTest, OpensItsClassWithTheStartLanguagesCaptionAndAClientOf1120By700) {
  const PlayerWindow& window = open_window();
  wchar_t class_name[64] = {};
  GetClassNameW(window.hwnd(), class_name, 64);
  EXPECT_STREQ(class_name, L"HollowmereNativePlayer1");
  // Without translated story text built in, the game's own Japanese.
  EXPECT_EQ(caption_of(window.hwnd()), game_title(kLanguageJapanese));
  RECT client{};
  GetClientRect(window.hwnd(), &client);
  EXPECT_EQ(client.right, 1120);
  EXPECT_EQ(client.bottom, 700);

  // With translated story text, Chinese.
  DestroyWindow(window.hwnd());
  pump_until_quit(200ms);
  fixtures::StoryTextTableBuilder builder;
  builder.story("vi4v", std::vector<std::uint8_t>(0x100, 0));
  builder.text("vi4v:00:00000010", "中文", "English");
  const std::unique_ptr<fixtures::BuiltTextTables> translated = builder.build();
  const PlayerWindow& chinese = open_window(translated->tables());
  EXPECT_EQ(chinese.display().language, kLanguageChinese);
  EXPECT_EQ(caption_of(chinese.hwnd()), game_title(kLanguageChinese));
  DestroyWindow(chinese.hwnd());
  pump_until_quit(200ms);
  window_.reset();  // before the tables it shows
}

TEST_F(PlayerWindowTest, F6StepsTheLanguageWritesItAndARestartReadsItBack) {
  make_player_folder();
  PlayerWindow& window = open_window();
  ASSERT_EQ(window.display().language, kLanguageJapanese);
  press(window.hwnd(), vk::kF6);
  EXPECT_EQ(window.display().language, kLanguageChinese);
  EXPECT_EQ(caption_of(window.hwnd()), game_title(kLanguageChinese));
  EXPECT_NE(file_text(display_settings_path(options_)).find("language=1"), std::string::npos);

  // The stored language is applied over the start language.
  DestroyWindow(window.hwnd());
  pump_until_quit(200ms);
  PlayerWindow& again = open_window();
  EXPECT_EQ(again.display().language, kLanguageChinese);
  EXPECT_EQ(caption_of(again.hwnd()), game_title(kLanguageChinese));
  press(again.hwnd(), vk::kF6);
  EXPECT_EQ(caption_of(again.hwnd()), game_title(kLanguageEnglish));
}

TEST_F(PlayerWindowTest, ASettingThatCannotBeStoredBecomesANoticeAndTheOptionStays) {
  options_.verifying = true;  // a prefs run writes its settings and shows no box
  options_.prefs_mode = 1;
  PlayerWindow& window = open_window();  // no player folder: the write fails
  press(window.hwnd(), vk::kF3);
  EXPECT_TRUE(window.display().scanlines);
  EXPECT_EQ(window.state().settings.notice_text(), "Could not persist player display setting");
  EXPECT_TRUE(window.state().error_text.empty());
}

TEST_F(PlayerWindowTest, AVerificationRunWithoutPrefsNeitherReadsNorWritesSettings) {
  make_player_folder();
  {
    std::ofstream file(display_settings_path(options_), std::ios::binary);
    file << "[display]\nlanguage=2\nscanlines=1\n";
  }
  options_.verifying = true;
  PlayerWindow& window = open_window();
  EXPECT_EQ(window.display().language, kLanguageJapanese);  // the start language
  EXPECT_FALSE(window.display().scanlines);
  press(window.hwnd(), vk::kF6);
  EXPECT_EQ(file_text(display_settings_path(options_)), "[display]\nlanguage=2\nscanlines=1\n");
}

TEST_F(PlayerWindowTest, F11CoversTheMonitorAndRestoresTheWindowAndEscapeLeavesToo) {
  PlayerWindow& window = open_window();
  RECT before{};
  GetWindowRect(window.hwnd(), &before);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);

  for (const UINT leave : {vk::kF11, vk::kEscape}) {
    press(window.hwnd(), vk::kF11);
    EXPECT_TRUE(window.display().fullscreen);
    RECT covered{};
    GetWindowRect(window.hwnd(), &covered);
    EXPECT_TRUE(EqualRect(&covered, &monitor.rcMonitor));
    EXPECT_EQ(GetWindowLongPtrW(window.hwnd(), GWL_STYLE) & WS_CAPTION, 0);
    press(window.hwnd(), leave);
    EXPECT_FALSE(window.display().fullscreen);
    RECT after{};
    GetWindowRect(window.hwnd(), &after);
    EXPECT_TRUE(EqualRect(&after, &before));
  }
  EXPECT_EQ(window.state().pad_bits, 0);  // Escape in fullscreen sent nothing to the game
}

TEST_F(PlayerWindowTest, KeysBecomePadBitsOnceAndEscapeOnTheChooserCloses) {
  PlayerWindow& window = open_window();
  SendMessageW(window.hwnd(), WM_KEYDOWN, vk::kReturn, 0);
  window.state().pad_bits = 0;
  SendMessageW(window.hwnd(), WM_KEYDOWN, vk::kReturn, 0);  // auto-repeat
  EXPECT_EQ(window.state().pad_bits, 0);
  SendMessageW(window.hwnd(), WM_KEYUP, vk::kReturn, 0);
  SendMessageW(window.hwnd(), WM_KEYDOWN, vk::kReturn, 0);
  EXPECT_EQ(window.state().pad_bits, key_to_pad_button(vk::kReturn));
  SendMessageW(window.hwnd(), WM_KEYUP, vk::kReturn, 0);

  window.enter_story_chooser();
  press(window.hwnd(), vk::kEscape);
  EXPECT_EQ(pump_until_quit(2s), std::optional<int>(0));
}

TEST_F(PlayerWindowTest, TheStoryChooserListsTheTitleTablesStoriesWithTheirCardRecords) {
  PlayerWindow& window = open_window();
  window.state().settings.message_text = Notice::plain("old notice");
  window.state().pad_bits = 0x40;
  window.enter_story_chooser();
  const PlayerWindowState& state = window.state();
  EXPECT_EQ(state.start_screen, kStoryChooser);
  EXPECT_EQ(state.start_focus, 0u);
  EXPECT_EQ(state.pad_bits, 0);
  EXPECT_TRUE(state.settings.message_text.empty());
  ASSERT_EQ(state.card_index.size(), 3u);
  for (const TitleEntry& entry : state.title_selection.entries) {
    ASSERT_TRUE(state.card_index.contains(entry.stem)) << entry.stem;
    EXPECT_TRUE(state.card_index.at(entry.stem).empty());
  }
}

TEST_F(PlayerWindowTest, RestoreCommandsActOnlyWhileAPcSaveExists) {
  options_.verifying = true;  // the refusal shows no box
  PlayerWindow& window = open_window();
  // The window over a borrowed session has no maker of saved games.
  const std::string refused = std::string(kMissingNativeServiceMessage) + "saved_game";
  SendMessageW(window.hwnd(), WM_COMMAND, 505, 0);
  EXPECT_TRUE(window.state().settings.message_text.empty());
  window.state().continue_available = true;
  SendMessageW(window.hwnd(), WM_COMMAND, 510, 0);
  EXPECT_TRUE(window.state().settings.message_text.empty());
  for (const WPARAM command : {500, 509}) {
    window.state().settings.message_text.clear();
    SendMessageW(window.hwnd(), WM_COMMAND, command, 0);
    EXPECT_EQ(window.state().settings.notice_text(), refused) << command;
  }
}

TEST_F(PlayerWindowTest, TheAutoAnswerTimerClicksTheQuestionBoxOfTheWindow) {
  options_.verifying = true;
  PlayerWindow& window = open_window();
  window.set_auto_answer(IDOK);
  SetTimer(window.hwnd(), kAutoAnswerTimer, 20, nullptr);
  const int answer = MessageBoxW(window.hwnd(), L"Replace this save and quit?",
                                 game_title(kLanguageChinese), MB_OKCANCEL | MB_DEFBUTTON2);
  KillTimer(window.hwnd(), kAutoAnswerTimer);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(window.auto_answer_count(), 1u);
  // The control was clicked once; the next box would need a new one.
  SendMessageW(window.hwnd(), WM_TIMER, kAutoAnswerTimer, 0);
  EXPECT_EQ(window.auto_answer_count(), 1u);
}

// Refuses every activation on the thread while it stands, as when another program holds it.
class NoActivation {
 public:
  NoActivation() : hook_(SetWindowsHookExW(WH_CBT, refuse, nullptr, GetCurrentThreadId())) {}
  ~NoActivation() { UnhookWindowsHookEx(hook_); }
  NoActivation(const NoActivation&) = delete;
  NoActivation& operator=(const NoActivation&) = delete;
  bool hooked() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK refuse(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) return 1;
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
  HHOOK hook_;
};

// Ends the thread's box owned by the window with Cancel once the time is up (the answer the
// window's own timer must come before).
void CALLBACK cancel_box(HWND owner, UINT, UINT_PTR timer, DWORD) {
  KillTimer(owner, timer);
  for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box != nullptr;
       box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
    if (GetWindow(box, GW_OWNER) == owner) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  }
}

// The question box of a verification run is answered though it never becomes the active window.
TEST_F(PlayerWindowTest, TheAutoAnswerClicksAQuestionBoxThatIsNotActive) {
  options_.verifying = true;
  PlayerWindow& window = open_window();
  window.set_auto_answer(IDOK);
  constexpr UINT_PTR kGiveUpTimer = 77;
  SetTimer(window.hwnd(), kGiveUpTimer, 3000, cancel_box);
  bool answer = false;
  {
    const NoActivation no_activation;
    ASSERT_TRUE(no_activation.hooked());
    answer = window.ask_question("Replace this save and quit?");
  }
  KillTimer(window.hwnd(), kGiveUpTimer);
  EXPECT_TRUE(answer);
  EXPECT_EQ(window.auto_answer_count(), 1u);
}

// Windows the player owns that are not its question box, shown above the box: each is passed
// over and the box is answered.
TEST_F(PlayerWindowTest, TheAutoAnswerClicksTheQuestionBoxBesideOtherWindowsOfThePlayer) {
  options_.verifying = true;
  PlayerWindow& window = open_window();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  struct Case {
    const char* what;
    const wchar_t* class_name;
    bool holds_button;
  };
  const Case cases[] = {
      {"a popup holding a button of the answer's identifier", L"STATIC", true},
      {"a dialog window without the button", L"#32770", false},
  };
  for (const Case& c : cases) {
    const HWND other =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, c.class_name, L"", WS_POPUP, 0, 0, 60, 40,
                        window.hwnd(), nullptr, instance, nullptr);
    ASSERT_NE(other, nullptr) << c.what;
    if (c.holds_button)
      CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 0, 0, 50, 30, other,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
    ShowWindow(other, SW_SHOWNOACTIVATE);
    const std::uint32_t answered = window.auto_answer_count();
    window.set_auto_answer(IDOK);
    constexpr UINT_PTR kGiveUpTimer = 77;
    SetTimer(window.hwnd(), kGiveUpTimer, 20000, cancel_box);
    const bool answer = window.ask_question("Replace this save and quit?");
    KillTimer(window.hwnd(), kGiveUpTimer);
    DestroyWindow(other);
    EXPECT_TRUE(answer) << c.what;
    EXPECT_EQ(window.auto_answer_count(), answered + 1) << c.what;
  }
}

// An answer stored while no box holds its button fails the run with its report once the timer
// has waited its ticks, rather than wait until the run is killed; a box that stays unanswered
// ends with the window, and the run goes no further than the question.
TEST_F(PlayerWindowTest, TheAutoAnswerFailsTheRunWhenNoBoxHoldsItsButton) {
  options_.verifying = true;
  const std::filesystem::path reports = scratch_.path() / "analysis" / "native-core";
  std::filesystem::create_directories(reports);
  struct Case {
    const char* what;
    std::function<void(PlayerWindow&)> scenario;
  };
  const Case cases[] = {
      {"no box",
       [](PlayerWindow& window) {
         window.set_auto_answer(IDOK);
         SetTimer(window.hwnd(), kAutoAnswerTimer, kAutoAnswerMs, nullptr);
       }},
      {"a box without the button",
       [](PlayerWindow& window) {
         constexpr UINT_PTR kGiveUpTimer = 77;
         SetTimer(window.hwnd(), kGiveUpTimer, 60000, cancel_box);
         window.set_auto_answer(IDRETRY);
         window.ask_question("Replace this save and quit?");
         throw std::runtime_error("The run went on past its question");
       }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(reports / "player-window.json");
    scenarios_["verify_window"] = c.scenario;
    PlayerWindow& window = open_window();
    PostMessageW(window.hwnd(), kRunScenarioMessage, 0, 0);
    EXPECT_EQ(pump_until_quit(90s), std::optional<int>(2)) << c.what;
    EXPECT_FALSE(IsWindow(window.hwnd())) << c.what;
    EXPECT_EQ(file_text(reports / "player-window.json"),
              "{\"status\":\"failed\",\"error\":\"No question box with the button to answer "
              "was found\"}")
        << c.what;
    EXPECT_EQ(window.auto_answer_count(), 0u) << c.what;
  }
}

TEST_F(PlayerWindowTest, TheSettingsOverlayTogglesScanlinesFromTheKeyboard) {
  make_player_folder();
  PlayerWindow& window = open_window();
  for (const UINT key : {vk::kF1, vk::kDown, vk::kDown, vk::kReturn}) press(window.hwnd(), key);
  EXPECT_TRUE(window.state().overlay_open);
  EXPECT_TRUE(window.display().scanlines);
  EXPECT_NE(file_text(display_settings_path(options_)).find("scanlines=1"), std::string::npos);
}

TEST_F(PlayerWindowTest, PaintsThePageTheBlackStageAndThePanelSeparator) {
  PlayerWindow& window = open_window();
  const ProbeBitmap memory(1120, 700);
  SendMessageW(window.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.dc()), PRF_CLIENT);
  const WindowLayout layout = window_layout(1120, 700, false);
  ASSERT_GT(layout.panel.width(), 2);
  EXPECT_EQ(memory.pixel(layout.panel.left + 5, layout.panel.top + 5), palette::kPage);
  EXPECT_EQ(memory.pixel(layout.panel.right - 1, layout.panel.top + 5), palette::kSeparator);
  EXPECT_EQ(memory.pixel(layout.stage.left + 3, layout.stage.top + 3), RGB(0, 0, 0));
  EXPECT_EQ(memory.pixel(layout.stage.right - 3, layout.stage.bottom - 3), RGB(0, 0, 0));
  if (layout.stage.bottom < 699) {
    EXPECT_EQ(memory.pixel(layout.stage.left + 3, 699), palette::kPage);
  }
}

// The side panel's title and the story's title below it are drawn whole inside the panel in
// every language, on the default client and on the narrowest panel that shows them: no ink of
// either line at the panel's edges, where a line too wide for the panel is cut.
TEST_F(PlayerWindowTest, TheSidePanelsTitlesFitTheirPanelInEveryLanguage) {
  PlayerWindow& window = open_window();
  struct Client {
    int width;
    int height;
  };
  struct Line {
    const char* what;
    int top;  // below the emblem's centre
    int bottom;
  };
  const Line lines[] = {{"the title", 27, 61}, {"the story's title", 65, 85}};
  for (const Client client : {Client{1120, 700}, Client{741, 460}}) {
    resize_client(window.hwnd(), client.width, client.height);
    RECT area{};
    GetClientRect(window.hwnd(), &area);
    ASSERT_EQ(area.right, client.width);
    ASSERT_EQ(area.bottom, client.height);
    const int panel = window_layout(client.width, client.height, false).panel.width();
    ASSERT_GT(panel, 0);
    const int cy = client.height / 10;
    for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish}) {
      window.state().settings.display.language = language;
      const ProbeBitmap memory(client.width, client.height);
      SendMessageW(window.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.dc()),
                   PRF_CLIENT);
      for (const Line& line : lines) {
        // The columns the line inks.
        int left = panel;
        int right = -1;
        for (int y = cy + line.top; y < cy + line.bottom; ++y) {
          for (int x = 0; x < panel - 1; ++x) {
            if (memory.pixel(x, y) == palette::kPage) continue;
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
        const std::string where = std::string(line.what) + " at " + std::to_string(client.width) +
                                  "x" + std::to_string(client.height) + " in language " +
                                  std::to_string(language);
        EXPECT_GT(left, 3) << where;
        EXPECT_LT(right, panel - 4) << where;
        EXPECT_GT(right - left, 20) << where << " is drawn";
      }
    }
  }
}

TEST_F(PlayerWindowTest, AFailedVerificationScenarioWritesTheReportAndEndsWithTwo) {
  options_.verifying = true;
  std::filesystem::create_directories(scratch_.path() / "analysis" / "native-core");
  PlayerWindow& window = open_window();
  PostMessageW(window.hwnd(), kRunScenarioMessage, 0, 0);
  EXPECT_EQ(pump_until_quit(5s), std::optional<int>(2));
  EXPECT_EQ(file_text(scratch_.path() / "analysis" / "native-core" / "player-window.json"),
            "{\"status\":\"failed\",\"error\":\"No native service registered for "
            "verify_window\"}");
  EXPECT_TRUE(window.verification_failed());
}

TEST_F(PlayerWindowTest, AFailureInAMessageShowsInTheCaption) {
  scenarios_["verify_window"] = [](PlayerWindow&) { throw std::runtime_error("Scene \xff broke"); };
  PlayerWindow& window = open_window();
  SendMessageW(window.hwnd(), kRunScenarioMessage, 0, 0);
  EXPECT_EQ(caption_of(window.hwnd()),
            std::wstring(game_title(kLanguageJapanese)) + L" \u00B7 Scene \uFFFD broke");
  EXPECT_EQ(window.state().error_text, "Scene \xff broke");
}

// Runs the run's own window class and pump, as the run loop starts them, while act works on the
// window from another thread; the window closes when act returns.
int run_pump(TimedSession& session, const std::function<void(HWND)>& act) {
  fixtures::ScratchFolder scratch("frame-pump");
  LaunchOptions options;
  options.root = scratch.path();
  const PlayerScenarioTable scenarios;
  std::thread actor([&act] {
    const HWND found = testing::wait_for_own_window(kPlayerWindowClass, std::chrono::seconds(5));
    if (found == nullptr) return;
    act(found);
    PostMessageW(found, WM_CLOSE, 0, 0);
  });
  PlayerWindow window(options, "vi4v", session, fixtures::refusing_session_maker(), scenarios);
  const int exit_code = run_window(window, GetModuleHandleW(nullptr));
  actor.join();
  EXPECT_EQ(window.state().tick_count, session.times.size());
  return exit_code;
}

double milliseconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

// The two seconds count from the first frame: the window's showing and first paint before it
// (tens of milliseconds under Wine, more on a busy machine) are no part of the pump's pace.
TEST(FramePumpTest, RunsSixtyFramesASecondInARealWindowUntilItCloses) {
  TimedSession session;
  std::int64_t from = 0;
  std::int64_t to = 0;
  EXPECT_EQ(run_pump(session,
                     [&session, &from, &to](HWND) {
                       for (int waited = 0; session.ran.load() == 0 && waited < 5000; ++waited)
                         Sleep(1);
                       from = steady_now_ns();
                       Sleep(2000);
                       to = steady_now_ns();
                     }),
            0);
  ASSERT_GT(session.ran.load(), 0u);
  const auto within =
      std::count_if(session.times.begin(), session.times.end(),
                    [from, to](std::int64_t time) { return time >= from && time <= to; });
  EXPECT_NEAR(static_cast<double>(within), 120.0, 2.0);
}

TEST(FramePumpTest, AfterALongStallFourFramesCatchUpAndTheScheduleRestarts) {
  TimedSession session;
  session.stall_frame = 20;
  session.stall_ms = 200;
  run_pump(session, [](HWND) { Sleep(1200); });
  ASSERT_GT(session.times.size(), 30u);
  const auto& times = session.times;
  // Frames 21 to 24 run in the pass after the stall, back to back; frame 25 a period later.
  for (std::size_t frame = 21; frame < 24; ++frame)
    EXPECT_LT(milliseconds(times[frame] - times[frame - 1]), 6.0) << frame;
  EXPECT_GT(milliseconds(times[24] - times[23]), 12.0);
  EXPECT_LT(milliseconds(times[24] - times[23]), 22.0);
}

TEST(FramePumpTest, AShortStallCatchesUpWithoutLosingTheSchedule) {
  TimedSession session;
  session.stall_frame = 20;
  session.stall_ms = 50;
  run_pump(session, [](HWND) { Sleep(1200); });
  ASSERT_GT(session.times.size(), 40u);
  const auto& times = session.times;
  // The frames due during the stall run at once; the schedule keeps its phase.
  EXPECT_LT(milliseconds(times[21] - times[20]), 6.0);
  EXPECT_NEAR(milliseconds(times[40] - times[10]), 30 * 16.667, 6.0);
}

TEST(FramePumpTest, AMinimisedWindowRunsNoFramesAndRestoresWithoutABurst) {
  TimedSession session;
  std::int64_t minimised_at = 0, restored_at = 0;
  run_pump(session, [&](HWND window) {
    Sleep(300);
    minimised_at = steady_now_ns();
    ShowWindow(window, SW_MINIMIZE);
    Sleep(600);
    ShowWindow(window, SW_RESTORE);
    restored_at = steady_now_ns();
    Sleep(300);
  });
  const auto& times = session.times;
  std::vector<std::int64_t> after;
  for (const std::int64_t time : times) {
    EXPECT_FALSE(time > minimised_at + 50'000'000 && time < restored_at);
    if (time >= restored_at) after.push_back(time);
  }
  ASSERT_GT(after.size(), 3u);
  EXPECT_GT(milliseconds(after[0] - restored_at), 10.0);
  for (std::size_t frame = 1; frame < after.size(); ++frame)
    EXPECT_GT(milliseconds(after[frame] - after[frame - 1]), 10.0) << frame;
}

}  // namespace
}  // namespace hq7::platform::windows
