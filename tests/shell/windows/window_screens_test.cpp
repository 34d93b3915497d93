// The player window's own screens in a real window: screenshots of the start screens, the side
// panel's notice drawn whole and worded anew after F6, story starts and restores over real
// sessions of the synthetic disc (the title picker, the continue page, the Continue popup driven
// by a timer, a card start that fails, a story on a card that does not read), every painter over
// a real session without a write to its memory, and the stage cache.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/card_menu_session.h"
#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/system_menu_words.h"
#include "fixtures/title_tables.h"
#include "guest/native_services.h"
#include "persist/card_volume_file.h"
#include "persist/memory_card_volume.h"
#include "platform/lock_file.h"
#include "platform/png_decode.h"
#include "platform/sha256.h"
#include "shell/menu_actions.h"
#include "shell/notice.h"
#include "shell/pad_keys.h"
#include "shell/player_paths.h"
#include "shell/project_game_session.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "text/ending_list.h"
#include "text/record_file.h"
#include "text/system_menu_state.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;

void press(HWND window, UINT key) {
  SendMessageW(window, WM_KEYDOWN, key, 0);
  SendMessageW(window, WM_KEYUP, key, 0);
  pump(20ms);
}

// The client area as the window paints it into a memory bitmap, as 0x00RRGGBB words.
std::vector<std::uint32_t> client_paint(HWND window, int width = kClientWidth,
                                        int height = kClientHeight) {
  const ProbeBitmap probe(width, height);
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(probe.dc()), PRF_CLIENT);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = probe.pixel(x, y);
      pixels.push_back(std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 |
                       GetBValue(c));
    }
  return pixels;
}

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// A scripted session whose memory holds the game's title tables; its composed overlay may fail.
class ChooserSession final : public fixtures::ScriptedPlayerSession {
 public:
  ChooserSession() { fixtures::retail_title_tables().install(ram); }
  std::shared_ptr<const platform::RasterFrame> crossfade_overlay() override {
    if (!overlay_failure.empty()) throw std::runtime_error(overlay_failure);
    return nullptr;
  }
  std::string overlay_failure;
};

class WindowScreensTest : public ::testing::Test {
 protected:
  WindowScreensTest() : class_(GetModuleHandleW(nullptr)) { options_.root = scratch_.path(); }
  ~WindowScreensTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(50ms);
  }

  PlayerWindow& open(PlayerSession& session,
                     SessionMaker& maker = fixtures::refusing_session_maker()) {
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", session, maker, scenarios_);
    window_->open(GetModuleHandleW(nullptr));
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
    return *window_;
  }
  std::filesystem::path screenshots() const { return scratch_.path() / "captures" / "screenshots"; }
  std::vector<std::string> screenshot_names() const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(screenshots(), error), end;
         !error && entry != end; entry.increment(error))
      names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ComScope com_;
  fixtures::ScratchFolder scratch_{"window-screens"};
  PlayerWindowClass class_;
  LaunchOptions options_;
  PlayerScenarioTable scenarios_;
  std::unique_ptr<PlayerWindow> window_;
};

TEST_F(WindowScreensTest, F12OnTheChooserSavesThePaintedClientOnceAndADifferentPictureBeside) {
  ChooserSession session;
  PlayerWindow& window = open(session);
  window.enter_story_chooser();
  pump(50ms);
  press(window.hwnd(), vk::kF12);
  const std::filesystem::path first = screenshots() / "10-1-0-0-ja-smooth.png";
  EXPECT_EQ(window.last_screenshot(), first);
  // Without translated story text built in, the window starts in the game's own Japanese.
  EXPECT_EQ(window.state().settings.notice_text(), "captures/screenshots に保存しました");
  ASSERT_TRUE(std::filesystem::exists(first));
  const std::vector<std::uint8_t> bytes = fixtures::read_file(first);
  const PngLimits limits{8192, 0x4000000, 0x10000000};
  const DecodedPng decoded =
      decode_verified_png(first, {sha256_hex(bytes), kClientWidth, kClientHeight}, limits);
  const std::vector<std::uint32_t> painted = client_paint(window.hwnd());
  const std::vector<std::uint8_t>& rgba = decoded.frame->pixels;
  std::size_t differing = 0;
  for (std::size_t pixel = 0; pixel < painted.size(); ++pixel) {
    const std::uint32_t png = std::uint32_t{rgba[pixel * 4]} << 16 |
                              std::uint32_t{rgba[pixel * 4 + 1]} << 8 | rgba[pixel * 4 + 2];
    if (png != painted[pixel] || rgba[pixel * 4 + 3] != 255) ++differing;
  }
  EXPECT_EQ(differing, 0u);

  press(window.hwnd(), vk::kF12);
  EXPECT_EQ(window.last_screenshot(), first);
  EXPECT_EQ(screenshot_names(), (std::vector<std::string>{"10-1-0-0-ja-smooth.png"}));

  // A PC save makes Continue available: the same name, another picture.
  const std::filesystem::path slot = pc_save_slot_path(options_, "vi4v", {}, 0);
  std::filesystem::create_directories(slot.parent_path());
  fixtures::write_file(slot, "save");
  window.invalidate();
  press(window.hwnd(), vk::kF12);
  EXPECT_EQ(window.last_screenshot(), screenshots() / "10-1-0-0-ja-smooth-v2.png");
  EXPECT_EQ(screenshot_names(),
            (std::vector<std::string>{"10-1-0-0-ja-smooth-v2.png", "10-1-0-0-ja-smooth.png"}));
  EXPECT_EQ(fixtures::read_file(first), bytes);
}

TEST_F(WindowScreensTest, AScreenshotOfAMinimisedWindowOrAFailingPaintFailsAndWritesNothing) {
  ChooserSession session;
  PlayerWindow& window = open(session);
  ShowWindow(window.hwnd(), SW_MINIMIZE);
  pump(50ms);
  window.save_screenshot();
  EXPECT_EQ(window.state().settings.notice_text(),
            "画像保存失敗 · Cannot capture an empty client area");
  EXPECT_TRUE(window.last_screenshot().empty());
  ShowWindow(window.hwnd(), SW_RESTORE);
  pump(50ms);

  session.overlay_failure = "Multiple pass-1 18EE78 tasks require ordered GS blending";
  window.state().settings.display.language = kLanguageEnglish;
  window.save_screenshot();
  EXPECT_EQ(window.state().settings.notice_text(),
            "Screenshot failed · Multiple pass-1 18EE78 tasks require ordered GS blending");
  EXPECT_TRUE(window.state().error_text.empty());
  EXPECT_TRUE(screenshot_names().empty());
}

// How the side panel's notice block of a painted client differs from text drawn there alone on
// a memory DC: the panel's colour, the hint font, the panel's width.
struct NoticeComparison {
  int height = 0;
  std::size_t differing = 0;
  int last_line_ink = 0;
};
NoticeComparison compare_notice(const std::vector<std::uint32_t>& painted,
                                const std::wstring& text) {
  const WindowLayout layout = window_layout(kClientWidth, kClientHeight, false);
  const ProbeBitmap expected(kClientWidth, kClientHeight);
  const RECT block = draw_panel_notice(expected.dc(), text, layout.panel.width(), kClientHeight);
  NoticeComparison comparison;
  comparison.height = block.bottom - block.top;
  for (int y = block.top; y < block.bottom; ++y) {
    for (int x = block.left; x < block.right; ++x) {
      const COLORREF want = expected.pixel(x, y);
      const std::uint32_t got = painted[static_cast<std::size_t>(y) * kClientWidth + x];
      if ((std::uint32_t{GetRValue(want)} << 16 | std::uint32_t{GetGValue(want)} << 8 |
           GetBValue(want)) != got)
        ++comparison.differing;
      if (y >= block.bottom - 13 && want != palette::kPage) ++comparison.last_line_ink;
    }
  }
  return comparison;
}

TEST_F(WindowScreensTest, TheSidePanelDrawsTheWholeNoticeWordWrappedInTheHintFont) {
  ChooserSession session;
  PlayerWindow& window = open(session);
  const std::string refusal =
      "Unrecovered source function 0x00116118 (VM call 0x11300c -> 0x116118) while the story's "
      "opening page waited for its automatic advance to be cancelled.";
  ASSERT_EQ(refusal.size(), 150u);
  for (const bool failure : {true, false}) {
    window.state().error_text = failure ? refusal : "";
    window.state().settings.message_text = failure ? Notice() : Notice::plain(refusal);
    const NoticeComparison notice =
        compare_notice(client_paint(window.hwnd()), std::wstring(refusal.begin(), refusal.end()));
    EXPECT_GT(notice.height, 3 * 13) << "more than the one line an ellipsis would leave";
    EXPECT_EQ(notice.differing, 0u) << failure;
    EXPECT_GT(notice.last_line_ink, 0) << failure;
  }
}

// The screenshot's notices, saved and failed, are worded anew in the language F6 steps to.
TEST_F(WindowScreensTest, TheScreenshotsNoticesAreWordedInTheLanguageF6StepsTo) {
  // F6 keeps the language in the settings file of the player's folder.
  std::filesystem::create_directories(player_folder(options_.root));
  ChooserSession session;
  PlayerWindow& window = open(session);
  const auto shows = [&](const wchar_t* text) {
    const NoticeComparison notice = compare_notice(client_paint(window.hwnd()), text);
    return notice.differing == 0 && notice.last_line_ink > 0;
  };
  window.state().settings.display.language = kLanguageJapanese;
  press(window.hwnd(), vk::kF12);
  ASSERT_FALSE(window.last_screenshot().empty());
  EXPECT_TRUE(shows(L"captures/screenshots に保存しました"));
  press(window.hwnd(), vk::kF6);
  ASSERT_EQ(window.state().settings.display.language, kLanguageChinese);
  EXPECT_TRUE(shows(L"截图已保存 · captures/screenshots"));
  press(window.hwnd(), vk::kF6);
  EXPECT_TRUE(shows(L"Saved to captures/screenshots"));

  // A paint that fails while the screenshot captures it.
  session.overlay_failure = "Multiple pass-1 18EE78 tasks require ordered GS blending";
  window.save_screenshot();
  session.overlay_failure.clear();
  ASSERT_TRUE(window.last_screenshot().empty());
  EXPECT_TRUE(
      shows(L"Screenshot failed · Multiple pass-1 18EE78 tasks require ordered GS blending"));
  press(window.hwnd(), vk::kF6);
  ASSERT_EQ(window.state().settings.display.language, kLanguageJapanese);
  EXPECT_TRUE(shows(L"画像保存失敗 · Multiple pass-1 18EE78 tasks require ordered GS blending"));
  EXPECT_TRUE(window.state().error_text.empty());
}

// New sessions of the synthetic disc over the test engine: new games, card games and records,
// and saved games, each bound to the story's system record.
class DiscSessionMaker final : public SessionMaker {
 public:
  explicit DiscSessionMaker(fixtures::GameSessionHost& host) : host_(host) {}
  std::unique_ptr<PlayerSession> new_game(std::string_view story,
                                          const std::filesystem::path& system_record,
                                          std::optional<std::uint32_t> seed) override {
    calls.push_back("new " + std::string(story));
    auto game = host_.build(story, seed);
    game->set_save_root(system_record);
    return own(std::move(game));
  }
  std::unique_ptr<PlayerSession> card_game(std::string_view story,
                                           const std::filesystem::path& system_record,
                                           std::uint32_t slot, bool replace) override {
    calls.push_back("card game " + std::string(story) + " " + std::to_string(slot));
    // Another writer of the card, holding its lock while the start writes the new record.
    std::optional<platform::CardWriterLock> other_writer;
    if (hold_card_lock) {
      const std::filesystem::path card = system_record.parent_path() / "memory-card";
      std::filesystem::create_directories(card);
      other_writer.emplace(card / kCardWriterLockName, kMemoryCardBusyMessage);
    }
    try {
      return own(ProjectGame::start_card_game(host_.host(), host_.root(), story, system_record,
                                              slot, replace));
    } catch (const std::exception& failure) {
      card_failure = failure.what();
      throw;
    }
  }
  std::unique_ptr<PlayerSession> card_record(std::string_view story,
                                             const std::filesystem::path& system_record,
                                             std::uint32_t record) override {
    calls.push_back("card record " + std::string(story));
    return own(
        ProjectGame::open_card_record(host_.host(), host_.root(), story, system_record, record));
  }
  std::unique_ptr<PlayerSession> saved_game(std::string_view story,
                                            const std::filesystem::path& system_record,
                                            const std::filesystem::path& save) override {
    calls.push_back("saved " + std::string(story) + " " + save.filename().string());
    auto game = ProjectGame::load_session_save(host_.host(), host_.root(), story, save);
    game->set_save_root(system_record);
    return own(std::move(game));
  }

  std::vector<std::string> calls;
  // The card's writer lock is held by another writer during card_game's start.
  bool hold_card_lock = false;
  std::string card_failure;

 private:
  struct Owned final : ProjectGameSession {
    explicit Owned(std::unique_ptr<ProjectGame> owned)
        : ProjectGameSession(*owned), game(std::move(owned)) {}
    std::unique_ptr<ProjectGame> game;
  };
  static std::unique_ptr<PlayerSession> own(std::unique_ptr<ProjectGame> game) {
    return std::make_unique<Owned>(std::move(game));
  }
  fixtures::GameSessionHost& host_;
};

class RealSessionWindowTest : public WindowScreensTest {
 protected:
  RealSessionWindowTest() : game_(host_.build("vi4v")), session_(*game_), maker_(host_) {
    options_.root = host_.root();
    options_.verifying = true;  // no boxes
  }

  PlayerWindow& open_real() {
    PlayerWindow& window = open(session_, maker_);
    window.enter_story_chooser();
    pump(30ms);
    return window;
  }
  // The window's title picker steps and posts through its own messages.
  void step(HWND window, UINT key) {
    press(window, key);
    pump(60ms);
  }

  // The game's card library is served for the synthetic card's product code, so card starts run.
  fixtures::GameSessionHost host_{runtime_engine(fixtures::card_session_runtime())};
  std::unique_ptr<ProjectGame> game_;
  ProjectGameSession session_;
  DiscSessionMaker maker_;
};

TEST_F(RealSessionWindowTest, TheChooserTheTitlePickerAndTheNewGamePageStartTheStory) {
  PlayerWindow& window = open_real();
  step(window.hwnd(), vk::kReturn);  // New game
  EXPECT_EQ(window.state().start_screen, kNewGameTitlePicker);
  const std::uint32_t work = window.state().start_focus;
  step(window.hwnd(), vk::kReturn);  // the game's title picker chooses its focused work
  EXPECT_EQ(window.state().start_screen, kNewGamePage);
  EXPECT_EQ(window.state().start_work, work);
  step(window.hwnd(), vk::kReturn);  // without a card record
  EXPECT_EQ(window.state().start_screen, kNoStartScreen);
  ASSERT_EQ(maker_.calls.size(), 1u);
  EXPECT_EQ(maker_.calls[0], "new " + window.state().title_selection.entries[work].stem);
  EXPECT_NE(&window.session(), &session_);
  EXPECT_EQ(window.story(), window.state().title_selection.entries[work].stem);
  // The stage: the side panel beside a black stage.
  const std::vector<std::uint32_t> painted = client_paint(window.hwnd());
  const WindowLayout layout = window_layout(kClientWidth, kClientHeight, false);
  EXPECT_EQ(painted[static_cast<std::size_t>(300) * kClientWidth + layout.stage.left + 300], 0u);
  EXPECT_EQ(painted[static_cast<std::size_t>(5) * kClientWidth + 5], 0x0D1420u);
}

TEST_F(RealSessionWindowTest, APcSaveContinuesFromThePageAndTheContinueMenu) {
  game_->mark_loaded({}, {});
  game_->set_frame_counter(42);
  const std::filesystem::path slot = pc_save_slot_path(options_, "vi4v", {}, 0);
  std::filesystem::create_directories(slot.parent_path());
  game_->write_session_save(slot, false, 0, false);

  PlayerWindow& window = open_real();
  press(window.hwnd(), vk::kDown);  // Continue is available
  EXPECT_EQ(window.state().start_focus, 1u);
  step(window.hwnd(), vk::kReturn);
  EXPECT_EQ(window.state().start_screen, kContinueTitlePicker);
  // Walk the picker's focus to vi4v, then choose it.
  for (int tries = 0;
       tries < 3 &&
       window.state().title_selection.entries[window.state().start_focus].stem != "vi4v";
       ++tries)
    step(window.hwnd(), vk::kDown);
  step(window.hwnd(), vk::kReturn);
  ASSERT_EQ(window.state().start_screen, kContinuePage);
  EXPECT_EQ(window.state().start_focus, 0u);  // PC save 1
  step(window.hwnd(), vk::kReturn);
  EXPECT_EQ(window.state().start_screen, kNoStartScreen);
  EXPECT_EQ(maker_.calls, (std::vector<std::string>{"saved vi4v vi4v-1.hq7save"}));
  EXPECT_EQ(window.session().frame_counter(), 42u);
  EXPECT_EQ(window.state().tick_count, 42u);
  EXPECT_TRUE(window.state().continue_available);

  // F9's popup, answered by a timer inside its own loop: dismissed, then the first slot.
  static std::vector<UINT> keys;
  const auto answer = [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu == nullptr) return;
    for (const UINT key : keys) PostMessageW(menu, WM_KEYDOWN, key, 0);
  };
  keys = {VK_ESCAPE};
  SetTimer(nullptr, 0, 300, answer);
  press(window.hwnd(), vk::kF9);
  EXPECT_EQ(maker_.calls.size(), 1u);
  EXPECT_FALSE(window.state().game_paused);
  keys = {VK_DOWN, VK_RETURN};
  SetTimer(nullptr, 0, 300, answer);
  press(window.hwnd(), vk::kF9);
  EXPECT_EQ(maker_.calls.back(), "saved vi4v vi4v-1.hq7save");
  EXPECT_EQ(maker_.calls.size(), 2u);
  EXPECT_EQ(window.state().settings.notice_text(), "ロードが終了しました。");
  EXPECT_FALSE(window.state().game_paused);
}

TEST_F(RealSessionWindowTest, AFailedCardStartKeepsTheNewGamePageWithItsText) {
  PlayerWindow& window = open_real();
  step(window.hwnd(), vk::kReturn);
  step(window.hwnd(), vk::kReturn);
  ASSERT_EQ(window.state().start_screen, kNewGamePage);
  press(window.hwnd(), vk::kDown);  // record 1, empty
  maker_.hold_card_lock = true;
  step(window.hwnd(), vk::kReturn);
  ASSERT_EQ(maker_.calls, (std::vector<std::string>{"card game vi4v 0"}));
  EXPECT_EQ(maker_.card_failure.rfind(kMemoryCardBusyMessage, 0), 0u) << maker_.card_failure;
  EXPECT_EQ(window.state().start_screen, kNewGamePage);
  EXPECT_EQ(window.state().settings.notice_text(), maker_.card_failure);
  EXPECT_EQ(&window.session(), &session_);
}

// A story started on a memory card that does not read plays, the side panel telling in the
// window's language that the card cannot be read, why, where its file lies below the player's
// root and that it is kept as it is; F6 tells it in the next language.
TEST_F(RealSessionWindowTest, AStoryOnACardThatDoesNotReadStartsAndThePanelSaysSo) {
  const std::filesystem::path card =
      system_record_path(options_, "vi4v", {}).parent_path() / "memory-card";
  std::filesystem::create_directories(card);
  fixtures::write_file(card / "card.bin", "HQ7CARD1ab");
  PlayerWindow& window = open_real();
  step(window.hwnd(), vk::kReturn);
  step(window.hwnd(), vk::kReturn);
  ASSERT_EQ(window.state().start_screen, kNewGamePage);
  step(window.hwnd(), vk::kReturn);  // without a card record
  ASSERT_EQ(window.state().start_screen, kNoStartScreen) << window.state().settings.notice_text();
  ASSERT_EQ(window.story(), "vi4v");
  EXPECT_TRUE(window.state().error_text.empty());
  const Notice notice =
      card_unreadable_notice("Truncated card volume", card / "card.bin", options_.root);
  for (int language = 0; language < 2; ++language) {
    const std::string text = notice.text(window.state().settings.display.language);
    ASSERT_NE(text.find("local/pc-core/player/"), std::string::npos) << text;
    const NoticeComparison shown =
        compare_notice(client_paint(window.hwnd()), decode_to_wide(text));
    EXPECT_EQ(shown.differing, 0u) << text;
    EXPECT_GT(shown.last_line_ink, 0) << text;
    press(window.hwnd(), vk::kF6);
  }
  EXPECT_EQ(fixtures::read_file(card / "card.bin"), fixtures::bytes_of("HQ7CARD1ab"));
}

TEST_F(RealSessionWindowTest, EveryPainterReadsARealSessionWithoutWritingItsMemory) {
  PlayerWindow& window = open_real();
  GuestRam& ram = game_->guest();
  const auto image = [&] {
    const std::span<const std::uint8_t> bytes = ram.bytes();
    return sha256_hex(bytes);
  };
  const std::string before = image();
  PlayerWindowState& state = window.state();
  for (const std::int32_t kind :
       {kStoryChooser, kNewGameTitlePicker, kContinueTitlePicker, kContinuePage, kNewGamePage}) {
    state.start_screen = kind;
    client_paint(window.hwnd());
    EXPECT_EQ(state.start_item_rects.size(), window.start_item_count()) << kind;
  }
  state.start_screen = kNoStartScreen;
  client_paint(window.hwnd());
  state.overlay_open = true;
  client_paint(window.hwnd());
  state.settings.credits_open = true;
  client_paint(window.hwnd());
  state.overlay_open = false;
  state.settings.credits_open = false;
  for (const std::uint32_t language : {kLanguageJapanese, kLanguageEnglish}) {
    state.settings.display.language = language;
    client_paint(window.hwnd());
  }
  EXPECT_EQ(image(), before);

  // The game's menu on each of its screens that the window draws itself.
  fixtures::SyntheticSystemMenu menu(ram, ram.manager_address());
  menu.own_input(fixtures::SyntheticSystemMenu::kMenuObject);
  const std::string with_menu = image();
  for (const std::uint32_t screen : {0u, 1u, 2u, 3u, 4u, 5u, 12u, 14u, 16u}) {
    ram.store32(SystemMenuWords::kScreen, screen);
    const std::string shown = image();
    client_paint(window.hwnd());
    EXPECT_EQ(image(), shown) << screen;
    EXPECT_FALSE(window.game_menu_actions().empty()) << screen;
  }
  EXPECT_NE(with_menu, before);
  EXPECT_FALSE(ram.in_transaction());
}

// The game's own system menu in the window: the game menu row opens it at the page's wait, its
// rows and the keys step the screens the window paints, and a changed setting survives leaving
// the menu, reopening it and a PC slot restore.
class GameMenuWindowTest : public RealSessionWindowTest {
 protected:
  static constexpr std::uint32_t kAudioOutput = 0x238918;

  PlayerWindow& at_page_wait() {
    PlayerWindow& window = open_real();
    window.state().start_screen = kNoStartScreen;
    frames(window, 6);
    return window;
  }
  void frames(PlayerWindow& window, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) window.frame_tick();
  }
  // The row of the side panel of kind (and value), run as a click on it would.
  bool run_row(PlayerWindow& window, MenuActionKind kind, std::int32_t value = 0) {
    const std::vector<MenuAction> rows = window.game_menu_actions();
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind == kind &&
          (kind != MenuActionKind::kSystemMenuRow || rows[i].value == value)) {
        EXPECT_TRUE(rows[i].enabled);
        window.run_menu_action(i);
        window.frame_tick();
        window.frame_tick();
        return true;
      }
    }
    return false;
  }
  SystemMenuState menu(PlayerWindow& window) {
    GuestRam& ram = window.session().memory();
    return read_system_menu_state(ram, ram.manager_address());
  }
  // Opens the menu with the game menu row and waits out its opening.
  void open_menu(PlayerWindow& window) {
    ASSERT_TRUE(run_row(window, MenuActionKind::kGameMenu));
    for (std::uint32_t k = 0; k < 16 && !menu(window).present; ++k) window.frame_tick();
    frames(window, 3);
    ASSERT_TRUE(menu(window).present);
    ASSERT_EQ(menu(window).screen, 0);
  }
  void key(PlayerWindow& window, UINT vk_code) {
    press(window.hwnd(), vk_code);
    window.frame_tick();
    window.frame_tick();
  }
  std::uint32_t audio_output(PlayerWindow& window) {
    return window.session().memory().load32(kAudioOutput);
  }
};

TEST_F(GameMenuWindowTest, TheGameMenuRowOpensTheMenuWhoseScreensStepAndKeepTheirSetting) {
  PlayerWindow& window = at_page_wait();
  const std::vector<std::uint32_t> story = client_paint(window.hwnd());
  open_menu(window);
  const std::vector<std::uint32_t> menu_screen = client_paint(window.hwnd());
  EXPECT_NE(menu_screen, story);
  // The settings row, then the keys: down to the audio output, Right changes it, down to the
  // last row, Enter applies; the page was painted on the way.
  ASSERT_TRUE(run_row(window, MenuActionKind::kSystemMenuRow, 1));
  ASSERT_EQ(menu(window).screen, 4);
  const std::vector<std::uint32_t> settings_page = client_paint(window.hwnd());
  EXPECT_NE(settings_page, menu_screen);
  const std::uint32_t before = audio_output(window);
  key(window, vk::kDown);
  key(window, vk::kDown);
  EXPECT_EQ(menu(window).screen_value, 2);
  key(window, vk::kRight);
  const std::uint32_t chosen = audio_output(window);
  EXPECT_NE(chosen, before);
  key(window, vk::kDown);
  key(window, vk::kDown);
  key(window, vk::kReturn);
  EXPECT_EQ(menu(window).screen, 0);
  // Back leaves the menu; the story waits at its page again.
  key(window, vk::kBack);
  frames(window, 2);
  EXPECT_FALSE(menu(window).present);

  // Reopened: the page shows the applied setting.
  open_menu(window);
  ASSERT_TRUE(run_row(window, MenuActionKind::kSystemMenuRow, 1));
  EXPECT_EQ(audio_output(window), chosen);
  key(window, vk::kBack);
  key(window, vk::kBack);
  frames(window, 2);
  ASSERT_FALSE(menu(window).present);

  // A PC save of the game, restored: the menu of the restored game shows it too.
  const std::filesystem::path slot = pc_save_slot_path(options_, "vi4v", {}, 3);
  std::filesystem::create_directories(slot.parent_path());
  game_->write_session_save(slot, false, 0, false);
  ASSERT_TRUE(window.restore_pc_save(3));
  EXPECT_NE(&window.session(), &session_);
  frames(window, 2);
  open_menu(window);
  ASSERT_TRUE(run_row(window, MenuActionKind::kSystemMenuRow, 1));
  EXPECT_EQ(audio_output(window), chosen);
}

TEST_F(RealSessionWindowTest, TheEndingsScreenInTheGamesOwnTextShowsTheReachedEndingsTitle) {
  PlayerWindow& window = open_real();
  window.state().start_screen = kNoStartScreen;
  ASSERT_EQ(window.display().language, kLanguageJapanese);  // no translated story text built in
  GuestRam& ram = game_->guest();
  fixtures::SyntheticSystemMenu menu(ram, ram.manager_address());
  menu.own_input(fixtures::SyntheticSystemMenu::kMenuObject);
  ram.store32(SystemMenuWords::kScreen, 3);
  // Ending 0, under the cursor, is reached; the game's title of it is Japanese.
  using namespace std::string_view_literals;
  const std::string_view title = "\x8a\xd9\x82\xcc\x8f\x49\x82\xed\x82\xe8"sv;  // 館の終わり
  const std::uint32_t record = ram.load32(EndingListWords::kRecords);
  ASSERT_NE(record, 0u);
  ram.write(record + RecordFile::kName, std::vector<std::uint8_t>(title.begin(), title.end()));
  ram.store8(record + RecordFile::kName + static_cast<std::uint32_t>(title.size()), 0);
  ram.store8(EndingListWords::kReachedBits, 0x01);
  const std::vector<EndingListEntry> entries = read_ending_list(ram);
  ASSERT_EQ(entries.size(), 90u);
  ASSERT_EQ(entries[0].name, title);

  // The focused ending's description below the nine rows of cells.
  const ClientRect s = window_layout(kClientWidth, kClientHeight, false).stage;
  const int m = std::max(s.width() / 24, 6);
  const int rows = 9;
  const int ch = std::min((s.bottom - (s.top + 2 * m) - 70) / rows, 53);
  const RECT box{s.left + m, s.top + m + 52 + rows * ch, s.right - m, s.bottom};
  const auto description_differences = [&](const std::wstring& text) {
    const std::vector<std::uint32_t> painted = client_paint(window.hwnd());
    const ProbeBitmap expected(kClientWidth, kClientHeight);
    const HBRUSH page = CreateSolidBrush(palette::kPage);
    FillRect(expected.dc(), &box, page);
    DeleteObject(page);
    const HFONT body = create_gdi_font(16, FW_NORMAL, L"Microsoft YaHei UI");
    draw_text_colored(expected.dc(), box, text.c_str(), body, palette::kText, DT_WORDBREAK);
    DeleteObject(body);
    std::size_t differing = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) {
        const COLORREF want = expected.pixel(x, y);
        if ((std::uint32_t{GetRValue(want)} << 16 | std::uint32_t{GetGValue(want)} << 8 |
             GetBValue(want)) != painted[static_cast<std::size_t>(y) * kClientWidth + x])
          ++differing;
      }
    return differing;
  };
  EXPECT_EQ(description_differences(L"館の終わり"), 0u);
  EXPECT_GT(description_differences(L""), 100u);  // the title has ink of its own
  // The translated languages have no text for it without a phrase.
  window.state().settings.display.language = kLanguageChinese;
  EXPECT_EQ(description_differences(L""), 0u);
}

TEST_F(RealSessionWindowTest, AnUnchangedStageRepaintReusesTheCacheAndSmoothInvalidatesIt) {
  PlayerWindow& window = open_real();
  PlayerWindowState& state = window.state();
  state.start_screen = kNoStartScreen;
  state.settings.display.language = kLanguageChinese;  // the cache serves a translated stage
  client_paint(window.hwnd());
  const std::uint32_t cached = window.cached_stage_paints();
  client_paint(window.hwnd());
  EXPECT_EQ(window.cached_stage_paints(), cached + 1);
  SendMessageW(window.hwnd(), WM_KEYDOWN, vk::kF2, 0);  // smooth off, with no paint between
  SendMessageW(window.hwnd(), WM_KEYUP, vk::kF2, 0);
  EXPECT_FALSE(window.display().smooth);
  client_paint(window.hwnd());
  EXPECT_EQ(window.cached_stage_paints(), cached + 1);
  client_paint(window.hwnd());
  EXPECT_EQ(window.cached_stage_paints(), cached + 2);
  state.settings.display.language = kLanguageJapanese;  // never cached
  client_paint(window.hwnd());
  client_paint(window.hwnd());
  EXPECT_EQ(window.cached_stage_paints(), cached + 2);
}

}  // namespace
}  // namespace hq7::platform::windows
