// The player programs started through the launcher from a distribution in a scratch folder: the
// product's refusals and the fixture player on the synthetic game disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "fixtures/effect_checkpoints.h"
#include "fixtures/fake_environment.h"
#include "fixtures/game_session_host.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/test_decoder.h"
#include "fixtures/title_routine_stand_ins.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "persist/save_module_words.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "shell/disc_locator.h"
#include "shell/player_paths.h"
#include "shell/windows/player_entry.h"
#include "shell/windows/player_window.h"
#include "support/windows/windows_process.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;
using fixtures::ScratchFolder;

constexpr wchar_t kPickerCaption[] = L"选择原版游戏光盘 · Select the original game disc";

struct WindowQuery {
  const std::filesystem::path* folder = nullptr;
  const wchar_t* class_name = nullptr;
  const wchar_t* caption = nullptr;
  HWND found = nullptr;
};

BOOL CALLBACK match_top_window(HWND window, LPARAM parameter) {
  auto& query = *reinterpret_cast<WindowQuery*>(parameter);
  if (!IsWindowVisible(window) || !testing::window_of_program_in(window, *query.folder))
    return TRUE;
  wchar_t text[256] = {};
  if (query.class_name != nullptr) {
    GetClassNameW(window, text, 256);
    if (std::wstring_view(text) != query.class_name) return TRUE;
  }
  if (query.caption != nullptr) {
    GetWindowTextW(window, text, 256);
    if (std::wstring_view(text) != query.caption) return TRUE;
  }
  query.found = window;
  return FALSE;
}

// A visible top-level window of a process whose program lies below folder (the windows of other
// test processes' programs are not this test's), waited for.
HWND find_top_window(const std::filesystem::path& folder, const wchar_t* class_name,
                     const wchar_t* caption, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    WindowQuery query{&folder, class_name, caption, nullptr};
    EnumWindows(match_top_window, reinterpret_cast<LPARAM>(&query));
    if (query.found != nullptr) return query.found;
    Sleep(20);
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

// The process behind a window, to wait for its end.
class WindowProcess {
 public:
  explicit WindowProcess(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    handle_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  }
  ~WindowProcess() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  std::optional<DWORD> wait(std::chrono::milliseconds timeout) {
    if (handle_ == nullptr ||
        WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    return code;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The window's client area as the screen shows it.
class ScreenShot {
 public:
  explicit ScreenShot(HWND window) : shot_(1120, 700) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const HDC screen = GetDC(nullptr);
    BitBlt(shot_.dc(), 0, 0, 1120, 700, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
  }
  COLORREF pixel(int x, int y) const { return shot_.pixel(x, y); }

 private:
  ProbeBitmap shot_;
};

void press(HWND window, UINT key) {
  PostMessageW(window, WM_KEYDOWN, key, 0);
  PostMessageW(window, WM_KEYUP, key, 0);
}

class PlayerProgramTest : public ::testing::Test {
 protected:
  PlayerProgramTest() : scratch_("player-program") { lay_out(L"Pack \u6e38\u620f"); }

  // A fresh distribution holding the launcher alone, named folder in the scratch folder; the
  // fixture's helpers work on it from now on.
  void lay_out(const std::wstring& folder) {
    top_ = scratch_.path() / folder;
    std::filesystem::create_directories(player_folder());
    std::filesystem::copy_file(testing::program_folder() / L"SarnelleZ9.exe", launcher());
  }

  ~PlayerProgramTest() override {
    if (const HWND left = find_top_window(top_, kPlayerWindowClass, nullptr, 0ms)) {
      WindowProcess process(left);
      PostMessageW(left, WM_CLOSE, 0, 0);
      process.wait(10s);
    }
  }

  std::filesystem::path launcher() const { return top_ / L"SarnelleZ9.exe"; }
  std::filesystem::path player_folder() const { return top_ / L"local" / L"pc-core" / L"player"; }
  std::filesystem::path report_folder() const { return top_ / L"analysis" / L"native-core"; }

  void install(const wchar_t* program) {
    std::filesystem::remove(player_folder() / L"HollowmereZ9.exe");
    std::filesystem::copy_file(testing::program_folder() / program,
                               player_folder() / L"HollowmereZ9.exe");
  }
  // The fixture player with the manifest of a disc written into folder.
  // With verification, the disc of the verification runs, and its marker beside the player.
  fixtures::WrittenGameDisc install_fixture_player(const std::filesystem::path& disc_folder,
                                                   std::uint8_t seed = 1,
                                                   bool verification = false) {
    install(L"fixture_player.exe");
    fixtures::SyntheticGameDiscOptions disc_options;
    disc_options.seed = seed;
    disc_options.verification = verification;
    std::filesystem::create_directories(disc_folder);
    fixtures::WrittenGameDisc disc = fixtures::write_synthetic_game_disc(disc_folder, disc_options);
    std::filesystem::remove(player_folder() / fixtures::kSyntheticManifestName);
    std::filesystem::copy_file(disc.manifest, player_folder() / fixtures::kSyntheticManifestName);
    if (verification)
      std::filesystem::copy_file(disc_folder / fixtures::kVerificationMarkerName,
                                 player_folder() / fixtures::kVerificationMarkerName);
    return disc;
  }

  void launch(const std::wstring& arguments = {}) {
    std::wstring line = L"\"" + launcher().wstring() + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    EXPECT_EQ(testing::run_program(launcher(), line), 0u);
  }

  // The player started as the launcher starts it (its quoted path, the quoted root, the
  // arguments), in the distribution's folder, so that the test holds its process.
  std::unique_ptr<testing::ChildProcess> start_player(const std::wstring& arguments) {
    const std::filesystem::path player = player_folder() / L"HollowmereZ9.exe";
    return std::make_unique<testing::ChildProcess>(
        player, L"\"" + player.wstring() + L"\" \"" + top_.wstring() + L"\" " + arguments, top_);
  }

  // The player's window once it opened, checked for its class.
  HWND player_window() { return find_top_window(top_, kPlayerWindowClass, nullptr); }

  // The failure box: its texts, then closed; the player's exit code.
  std::pair<std::vector<std::wstring>, std::optional<DWORD>> failure_box() {
    const HWND box = find_top_window(top_, nullptr, kFailureCaption);
    if (box == nullptr) return {{}, std::nullopt};
    WindowProcess process(box);
    std::vector<std::wstring> texts = testing::static_texts(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return {texts, process.wait(20s)};
  }

  ScratchFolder scratch_;
  std::filesystem::path top_;
};

std::wstring widened(std::string_view text) { return testing::widen(std::string(text)); }

// Every file and folder below folder, relative to it.
std::vector<std::filesystem::path> tree_of(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries.push_back(std::filesystem::relative(entry.path(), folder));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The report once it is whole (a failed report ends with its closing brace), or what there is
// after 20 seconds.
std::string finished_report(const std::filesystem::path& report) {
  std::string text;
  for (int wait = 0; wait < 200; ++wait) {
    text = file_text(report);
    if (!text.empty() && text.back() == '}') break;
    Sleep(100);
  }
  return text;
}

TEST_F(PlayerProgramTest, TheProductRefusesTheSyntheticDiscInTheFailureBoxWithTwo) {
  install(L"HollowmereZ9.exe");
  fixtures::write_synthetic_game_disc(top_);
  launch();
  const auto [texts, exit_code] = failure_box();
  ASSERT_EQ(exit_code, std::optional<DWORD>(2));
  if (!data::built_in_disc_tables().manifest) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), widened(data::kNoDiscManifestMessage)),
              texts.end());
  }
}

TEST_F(PlayerProgramTest, AVerificationRunWritesTheFailedReportAndShowsNoBox) {
  install(L"HollowmereZ9.exe");
  std::filesystem::create_directories(report_folder());
  launch(L"--verify-title");
  ASSERT_TRUE(testing::wait_for_file(report_folder() / "player-title.json", 20s));
  Sleep(300);
  const std::string report = file_text(report_folder() / "player-title.json");
  EXPECT_EQ(report.rfind("{\"status\":\"failed\",\"error\":\"", 0), 0u) << report;
  EXPECT_EQ(find_top_window(top_, nullptr, kFailureCaption, 500ms), nullptr);
}

TEST_F(PlayerProgramTest, AMissingImageArgumentIsNotFound) {
  install(L"HollowmereZ9.exe");
  launch(L"\"" + (top_ / L"missing.ISO").wstring() + L"\"");
  const auto [texts, exit_code] = failure_box();
  EXPECT_EQ(exit_code, std::optional<DWORD>(2));
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"Selected game ISO was not found"), texts.end());
}

// A mistyped option, a stray word, a file or an endless argument where the root would go: each is
// refused in the failure box at once, with exit code 2, before anything is written or made (no
// folder named after the argument, nothing in the player's folder).
TEST_F(PlayerProgramTest, AnUnknownOptionOrARootThatIsNoFolderIsRefusedInTheBoxWritingNothing) {
  install(L"HollowmereZ9.exe");
  std::ofstream(top_ / L"disc.img") << "not a folder";
  const std::wstring endless(10000, L'a');
  struct Case {
    std::wstring arguments;
    std::wstring text;
  };
  const Case cases[] = {
      {L"--frobnicate", L"Unknown player option: --frobnicate"},
      {L"--verify=nonsense", L"Unknown player option: --verify=nonsense"},
      {L"\"" + (top_ / L"disc.iso").wstring() + L"\" --frobnicate",
       L"Unknown player option: --frobnicate"},
      {L"stray", L"Player root folder was not found: stray"},
      {L"\"" + (top_ / L"disc.img").wstring() + L"\"",
       L"Player root folder is a file, not a folder: " + (top_ / L"disc.img").wstring() +
           L" (a disc image must end in \".iso\")"},
      {endless, L"Player root folder was not found: " + endless.substr(0, 200) +
                    L"\u2026 (10000 characters)"},
  };
  const std::vector<std::filesystem::path> before = tree_of(top_);
  for (const Case& test_case : cases) {
    const auto started = std::chrono::steady_clock::now();
    launch(test_case.arguments);
    const auto [texts, exit_code] = failure_box();
    const auto answered = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(exit_code, std::optional<DWORD>(2)) << testing::narrow(test_case.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), test_case.text), texts.end())
        << testing::narrow(test_case.text);
    EXPECT_LT(answered, 5s) << testing::narrow(test_case.text);
    EXPECT_EQ(tree_of(top_), before) << testing::narrow(test_case.text);
  }
}

// A verification run whose root is no folder has no report to write and shows no box: it ends
// with 2 and makes nothing, its report folder below that root least of all.
TEST_F(PlayerProgramTest, AVerificationRunWithARootThatIsNoFolderMakesNothing) {
  install(L"HollowmereZ9.exe");
  const std::vector<std::filesystem::path> before = tree_of(top_);
  const auto player = start_player(L"--verify-title stray");
  EXPECT_EQ(player->wait(20s), std::optional<DWORD>(2));
  EXPECT_EQ(find_top_window(top_, nullptr, kFailureCaption, 0ms), nullptr);
  EXPECT_EQ(tree_of(top_), before);
}

// Each way a verification run can fail before its scenario starts, each in a fresh distribution
// that holds no report folder yet: the run makes the folder and leaves its failed report there.
TEST_F(PlayerProgramTest, AVerificationRunThatFailsBeforeItsScenarioReportsItInAFreshRoot) {
  struct Case {
    bool fixture_player;     // else the product's player
    std::wstring arguments;  // relative paths lie in the distribution's folder
    const char* report;
    std::string error;  // empty: the product's refusal of the synthetic disc
  };
  const Case cases[] = {
      {false, L"--verify --frobnicate", "player-window.json",
       "Unknown player option: --frobnicate"},
      {false, L"--verify-title missing.iso", "player-title.json",
       "Selected game ISO was not found"},
      {true, L"--verify-en empty.iso", "player-window-en.json", "Incorrect game ISO size"},
      {false, L"hollowmere.iso --verify-prefs-write", "player-window-prefs-write.json", ""},
  };
  int distribution = 0;
  for (const Case& test_case : cases) {
    // Each distribution holds the synthetic disc under the default name and an empty image.
    lay_out(L"Fresh " + std::to_wstring(++distribution));
    if (test_case.fixture_player) {
      install_fixture_player(top_);
    } else {
      install(L"HollowmereZ9.exe");
      fixtures::write_synthetic_game_disc(top_);
    }
    std::ofstream(top_ / L"empty.iso").flush();
    ASSERT_FALSE(std::filesystem::exists(report_folder()));
    launch(test_case.arguments);
    const std::filesystem::path report = report_folder() / test_case.report;
    ASSERT_TRUE(testing::wait_for_file(report, 20s)) << test_case.report;
    std::string error = test_case.error;
    if (error.empty() && !data::built_in_disc_tables().manifest)
      error = data::kNoDiscManifestMessage;
    if (!error.empty()) {
      EXPECT_EQ(finished_report(report), "{\"status\":\"failed\",\"error\":\"" + error + "\"}");
    } else {
      EXPECT_EQ(finished_report(report).rfind("{\"status\":\"failed\",\"error\":\"", 0), 0u);
    }
    EXPECT_EQ(find_top_window(top_, nullptr, kFailureCaption, 0ms), nullptr) << test_case.report;
  }
}

// A root whose path is longer than the disc picker's initial folder can hold (which overran the
// dialog's buffer under Wine and left the player spinning in its fault handlers for minutes):
// the picker opens, in its own folder, and cancel ends the player with 0.
TEST_F(PlayerProgramTest, ARootTooLongForThePickersFolderStillOpensThePicker) {
  install(L"HollowmereZ9.exe");
  std::filesystem::path root = top_;
  for (const wchar_t letter : {L'b', L'c', L'd', L'e', L'f'}) root /= std::wstring(200, letter);
  std::filesystem::create_directories(root);
  const auto player = start_player(L"\"" + root.wstring() + L"\"");
  const HWND picker = find_top_window(top_, nullptr, kPickerCaption);
  ASSERT_NE(picker, nullptr);
  PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(player->wait(20s), std::optional<DWORD>(0));
}

TEST_F(PlayerProgramTest, WithoutADiscThePickerOpensAndCancelEndsWithZeroWritingNothing) {
  install(L"HollowmereZ9.exe");
  launch();
  const HWND picker = find_top_window(top_, nullptr, kPickerCaption);
  ASSERT_NE(picker, nullptr);
  WindowProcess process(picker);
  PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
  EXPECT_FALSE(std::filesystem::exists(player_folder() / "last-disc.txt"));
  EXPECT_FALSE(std::filesystem::exists(player_folder() / "display.ini"));
}

TEST_F(PlayerProgramTest, TheFixturePlayerOpensItsWindowOnTheDiscAndEscapeEndsWithZero) {
  install_fixture_player(top_);
  launch();
  const HWND window = player_window();
  ASSERT_NE(window, nullptr);
  WindowProcess process(window);
  EXPECT_EQ(caption_of(window), game_title(kLanguageChinese));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 1120);
  EXPECT_EQ(client.bottom, 700);

  // The story chooser covers the client with its page, its first item focused.
  Sleep(300);
  const ScreenShot chooser(window);
  EXPECT_EQ(chooser.pixel(8, 8), palette::kPage);
  EXPECT_EQ(chooser.pixel(1120 / 4 + 1, 700 / 4 + 60), RGB(225, 187, 138));  // the focus bar

  press(window, VK_ESCAPE);
  EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
}

TEST_F(PlayerProgramTest, TheFixturePlayerStartsANewGameFromItsOwnScreens) {
  install_fixture_player(top_);
  launch();
  const HWND window = player_window();
  ASSERT_NE(window, nullptr);
  WindowProcess process(window);
  // New game, the title picker's focused work, then the new-game page's first item.
  for (int step = 0; step < 3; ++step) {
    Sleep(400);
    press(window, VK_RETURN);
  }
  Sleep(1500);
  const WindowLayout layout = window_layout(1120, 700, false);
  const ScreenShot stage(window);
  EXPECT_EQ(stage.pixel(layout.stage.left + 300, 300), RGB(0, 0, 0));
  EXPECT_EQ(stage.pixel(layout.panel.right - 1, 300), palette::kSeparator);
  EXPECT_EQ(stage.pixel(8, 8), palette::kPage);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
}

TEST_F(PlayerProgramTest, TheChosenDiscIsRememberedAndAnotherDiscIsRefused) {
  const fixtures::WrittenGameDisc disc = install_fixture_player(top_ / L"discs");
  launch(L"\"" + disc.game.path().wstring() + L"\"");
  HWND window = player_window();
  ASSERT_NE(window, nullptr);
  {
    WindowProcess process(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
  }
  EXPECT_EQ(file_text(player_folder() / "last-disc.txt"),
            testing::narrow(std::filesystem::absolute(disc.game.path()).wstring()));

  launch();  // no argument and no default image: the remembered disc alone
  window = player_window();
  ASSERT_NE(window, nullptr);
  {
    WindowProcess process(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
  }

  // Another seed keeps the executable, so the remembered disc passes the disc choice, and the
  // session refuses the first member whose digest differs.
  install_fixture_player(top_ / L"other", 2);
  launch();
  const auto [texts, exit_code] = failure_box();
  EXPECT_EQ(exit_code, std::optional<DWORD>(2));
  const auto mismatch = std::find_if(texts.begin(), texts.end(), [](const std::wstring& text) {
    return text.rfind(L"ISO resource hash mismatch: ", 0) == 0;
  });
  EXPECT_NE(mismatch, texts.end());
}

TEST_F(PlayerProgramTest, F6ChangesTheCaptionAndIsReadBackOnRestart) {
  install_fixture_player(top_);
  launch();
  HWND window = player_window();
  ASSERT_NE(window, nullptr);
  press(window, VK_F6);
  for (int wait = 0; wait < 100 && caption_of(window) != game_title(kLanguageEnglish); ++wait)
    Sleep(20);
  EXPECT_EQ(caption_of(window), game_title(kLanguageEnglish));
  {
    WindowProcess process(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
  }
  EXPECT_NE(file_text(player_folder() / "display.ini").find("language=2"), std::string::npos);
  launch();
  window = player_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(caption_of(window), game_title(kLanguageEnglish));
}

// Waits until the window's rectangle is rect.
bool window_covers(HWND window, const RECT& rect) {
  for (int wait = 0; wait < 100; ++wait) {
    RECT now{};
    GetWindowRect(window, &now);
    if (EqualRect(&now, &rect)) return true;
    Sleep(20);
  }
  return false;
}

TEST_F(PlayerProgramTest, F11CoversTheMonitorAndTheSettingsToggleScanlines) {
  install_fixture_player(top_);
  launch();
  const HWND window = player_window();
  ASSERT_NE(window, nullptr);
  WindowProcess process(window);
  RECT before{};
  GetWindowRect(window, &before);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  press(window, VK_F11);
  EXPECT_TRUE(window_covers(window, monitor.rcMonitor));
  press(window, VK_F11);
  EXPECT_TRUE(window_covers(window, before));

  for (const UINT key : {VK_F1, VK_DOWN, VK_DOWN, VK_RETURN}) press(window, key);
  const std::filesystem::path settings = player_folder() / "display.ini";
  for (int wait = 0; wait < 100 && file_text(settings).find("scanlines=1") == std::string::npos;
       ++wait)
    Sleep(20);
  EXPECT_NE(file_text(settings).find("scanlines=1"), std::string::npos);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
}

TEST_F(PlayerProgramTest, TheFrameTraceIsWrittenAtTheEnd) {
  install_fixture_player(top_);
  const std::filesystem::path trace = scratch_.path() / "trace.csv";
  SetEnvironmentVariableW(L"HQ7_FRAME_TRACE", trace.c_str());
  launch();
  SetEnvironmentVariableW(L"HQ7_FRAME_TRACE", nullptr);
  const HWND window = player_window();
  ASSERT_NE(window, nullptr);
  WindowProcess process(window);
  Sleep(200);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
  const std::string text = file_text(trace);
  EXPECT_EQ(text.rfind("steady_us,tick,generation,picture,event,audio_submit_us\r\n", 0), 0u);
  EXPECT_NE(text.find(",paint_end,"), std::string::npos);
}

TEST_F(PlayerProgramTest, AVerifyRunOfTheFixturePlayerVerifiesTheWindow) {
  install_fixture_player(top_, 1, true);
  // vi4v's first page shows a still of the disc: the player needs the media decoder.
  const data::DecoderIdentity decoder = fixtures::install_decoder(top_);
  std::ofstream(player_folder() / fixtures::kFixtureDecoderIdentityName, std::ios::binary)
      << decoder.size << ' ' << decoder.sha256 << '\n';
  std::filesystem::create_directories(report_folder());
  launch(L"--verify-en");
  const HWND window = player_window();
  ASSERT_NE(window, nullptr);
  WindowProcess player(window);
  const std::filesystem::path report = report_folder() / "player-window-en.json";
  ASSERT_TRUE(testing::wait_for_file(report, 60s));
  for (int wait = 0; wait < 100 && file_text(report).find("\n}\n") == std::string::npos; ++wait)
    Sleep(100);
  EXPECT_EQ(file_text(report).rfind("{\n  \"status\": \"verified-window\"", 0), 0u)
      << file_text(report);
  // The verified run closes its window and ends with 0, letting go of the disc and the programs
  // of the scratch folder, which can then go (under Wine on Xvfb the window's destruction alone
  // takes about two seconds, as long as the folder's removal waits).
  EXPECT_EQ(player.wait(30s), std::optional<DWORD>(0));
}

// The continued game's first script step, which on the synthetic disc reaches work of later
// issues: nothing.
std::uint64_t first_step_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// A new game on a card slot, started through the game's own card code (the window's start screens
// are later work), then a restart of the fixture player: the story chooser's scan lists the slot
// for its story and leaves the card as it was, and the card continues.
TEST_F(PlayerProgramTest, TheChooserOfARestartListsANewGamesCardSlotAndTheSlotContinues) {
  const fixtures::WrittenGameDisc disc = install_fixture_player(top_);
  LaunchOptions options;
  options.root = top_;
  const std::filesystem::path system_record = system_record_path(options, "di4", {});
  const std::filesystem::path card = system_record.parent_path() / "memory-card" / "card.bin";
  fixtures::FakeEnvironment environment;
  environment.set(kDiscImageVariable, disc.game.path());
  SharedDiscImage image(disc.game.tables(), environment);
  const std::string product_code = image.game_identity(top_).product_code;
  const auto host_of = [&](const SessionRuntime& runtime) {
    return SessionHost(
        runtime_engine(runtime), image, environment, [] { return std::uint64_t{1}; },
        [] { return std::unique_ptr<platform::AudioOutput>(); });
  };
  {
    const SessionRuntime runtime(fixtures::session_test_stand_ins(), product_code);
    const SessionHost host = host_of(runtime);
    ProjectGame::start_card_game(host, top_, "di4", system_record, 2, false);
  }
  const std::string written = file_text(card);
  ASSERT_FALSE(written.empty());

  const std::filesystem::path log = scratch_.path() / "scans.txt";
  SetEnvironmentVariableW(L"HQ7_FIXTURE_SCAN_LOG", log.c_str());
  launch();
  SetEnvironmentVariableW(L"HQ7_FIXTURE_SCAN_LOG", nullptr);
  const HWND window = player_window();
  ASSERT_NE(window, nullptr);
  {
    WindowProcess process(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(20s), std::optional<DWORD>(0));
  }
  std::istringstream lines(file_text(log));
  std::vector<std::string> scans;
  for (std::string line; std::getline(lines, line);) scans.push_back(line);
  std::sort(scans.begin(), scans.end());
  EXPECT_EQ(scans, (std::vector<std::string>{"di2:", "di4: 2", "vi4v:"}));
  EXPECT_EQ(file_text(card), written);

  SessionRuntimeStandIns stand_ins = fixtures::session_test_stand_ins();
  stand_ins.translations = [](TranslatedFunctionTable& table) {
    fixtures::add_title_stand_ins(table);
    table.add(GuestRunEntries::kEntryStackB, first_step_stand_in);
  };
  const SessionRuntime runtime(stand_ins, product_code);
  const SessionHost host = host_of(runtime);
  const std::unique_ptr<ProjectGame> game =
      ProjectGame::open_card_record(host, top_, "di4", system_record, 2);
  EXPECT_TRUE(game->card_bound());
  EXPECT_EQ(game->guest().load32(SaveModuleWords::kReadResult), SaveModuleWords::kResultSucceeded);
}

}  // namespace
}  // namespace hq7::platform::windows
