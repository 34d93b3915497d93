#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/menu_frame_driver.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/time_chart_builder.h"
#include "guest/cursor_sprite.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/scene_state.h"
#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "media/sound_command_queue.h"
#include "persist/session_save.h"
#include "script/page_control.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"
#include "text/time_chart.h"
#include "text/title_picker.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;
using fixtures::MenuFrameDriver;
using fixtures::message_of;
using S = SystemMenuScreens;

constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint32_t kAudioOutputRow = 2;
constexpr std::uint32_t kApplyRow = 4;
// The game's sound mode, which its sound command 13 sets.
constexpr std::uint32_t kSoundMode = SoundModeWords::kMode;

// The script's jump to a label, whose page then waits on a scene fade that is stepped elsewhere:
// it notes the label's name where the tests read it.
constexpr std::uint32_t kJumpedLabel = 0x1F81000;
constexpr std::uint32_t kLabelJump = 0x1125C8;
std::uint64_t note_label_jump(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t name = ctx.w(kA1);
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t byte = g.load8(name + i);
    g.store8(kJumpedLabel + i, byte);
    if (byte == 0) break;
  }
  return g.ret();
}

const SessionRuntime& runtime_with_stand_ins() {
  static const SessionRuntime runtime([] {
    SessionRuntimeStandIns stand_ins = fixtures::session_test_stand_ins();
    const auto titles = stand_ins.translations;
    stand_ins.translations = [titles](TranslatedFunctionTable& table) {
      titles(table);
      table.add(kLabelJump, note_label_jump);
    };
    return stand_ins;
  }());
  return runtime;
}

GameSessionHost& session_host() {
  static GameSessionHost host(runtime_engine(runtime_with_stand_ins()));
  return host;
}

// The row of action in the story's option table.
std::int32_t row_of(const SystemMenuState& state, SystemMenuAction action) {
  for (std::size_t i = 0; i < state.actions.size(); ++i) {
    if (state.actions[i] == static_cast<std::uint32_t>(action)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// The label the script last jumped to; the label must be one of the script's.
std::string jumped_label(ProjectGame& game) {
  GuestRam& ram = game.guest();
  std::string name;
  for (std::uint32_t a = kJumpedLabel; ram.load8(a) != 0; ++a) {
    name.push_back(static_cast<char>(ram.load8(a)));
  }
  return name;
}

bool waits_at_page(ProjectGame& game) {
  GuestRam& ram = game.guest();
  return ram.load32(ram.manager_address() + ManagerRecord::kModeObject) ==
         ram.load32(PageInputHandlers::kPageWaitWord);
}

// A string in guest memory no game record uses, for the native mark calls.
constexpr std::uint32_t kKeyText = 0x1F80000;
void write_key(GuestRam& ram, const std::string& key) {
  for (std::uint32_t i = 0; i <= key.size(); ++i) {
    ram.store8(kKeyText + i, i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0);
  }
}

class SystemMenuSessionTest : public ::testing::TestWithParam<fixtures::SyntheticStory> {
 protected:
  SystemMenuSessionTest() : game_(session_host().build(GetParam().name)), menu_(*game_) {}

  // Settings, the audio output toggled by a click on its row, applied.
  std::uint32_t toggle_audio_output() {
    menu_.point(row_of(menu_.state(), SystemMenuAction::kSettings));
    EXPECT_EQ(menu_.screen(), S::kSettings);
    const std::int32_t before = menu_.state().settings_values[2];
    menu_.point(kAudioOutputRow);
    const std::int32_t chosen = menu_.state().settings_values[2];
    EXPECT_NE(chosen, before);
    menu_.point(kApplyRow);
    EXPECT_EQ(menu_.screen(), S::kMenu);
    return static_cast<std::uint32_t>(chosen);
  }

  std::unique_ptr<ProjectGame> game_;
  MenuFrameDriver menu_;
  fixtures::ScratchFolder scratch_{"system-menu-session"};
};

// Triangle at the page wait opens the menu once the opener's countdown has run out: the menu's
// first screen with its rows, the page still waiting behind it.
TEST_P(SystemMenuSessionTest, TriangleOpensTheMenuAfterTheOpenersCountdown) {
  menu_.to_page_wait();
  ASSERT_TRUE(waits_at_page(*game_));
  ChoiceInput triangle;
  triangle.buttons = 0x1000;
  menu_.frame(triangle);
  std::uint32_t frames = 0;
  while (!menu_.state().present && frames < MenuFrameDriver::kOpeningFrames) {
    menu_.frame();
    ++frames;
  }
  EXPECT_EQ(frames, 10u);
  const SystemMenuState state = menu_.state();
  ASSERT_TRUE(state.present);
  EXPECT_EQ(state.screen, S::kMenu);
  EXPECT_EQ(state.focus, 0);
  EXPECT_EQ(state.actions, GetParam().kind == 1 ? (std::vector<std::uint32_t>{0, 1, 2, 3, 4})
                                                : (std::vector<std::uint32_t>{0, 1, 2, 3, 5}));
  // Down moves the focus; the menu stays on its first screen.
  menu_.idle(3);
  menu_.press(kDown);
  EXPECT_EQ(menu_.state().focus, 1);
  EXPECT_EQ(menu_.screen(), S::kMenu);
}

// The settings page applies a changed audio output, which posts the game's sound command; Cross
// leaves the menu and the page waits again; a reopened page, also in a game loaded from a save,
// shows the changed setting.
TEST_P(SystemMenuSessionTest, AnAppliedSettingPostsItsCommandAndSurvivesLeavingAndASave) {
  menu_.to_page_wait();
  menu_.open_menu();
  // Each apply of a changed audio output posts it as the game's sound mode.
  const std::uint32_t first = toggle_audio_output();
  EXPECT_EQ(menu_.ram().load32(kSoundMode), first);
  const std::uint32_t chosen = toggle_audio_output();
  EXPECT_NE(chosen, first);
  EXPECT_EQ(menu_.ram().load32(kSoundMode), chosen);

  menu_.press(kCross);
  EXPECT_FALSE(menu_.state().present);
  EXPECT_EQ(menu_.ram().load32(SystemMenuWords::kMenuOpen), 0u);
  EXPECT_TRUE(waits_at_page(*game_));

  menu_.open_menu();
  menu_.point(row_of(menu_.state(), SystemMenuAction::kSettings));
  EXPECT_EQ(menu_.state().settings_values[2], static_cast<std::int32_t>(chosen));
  menu_.press(kCross);
  menu_.press(kCross);
  EXPECT_FALSE(menu_.state().present);

  const std::filesystem::path save = scratch_.path() / "menu.hq7save";
  save_session(*game_, save);
  std::unique_ptr<ProjectGame> loaded = ProjectGame::load_session_save(
      session_host().host(), session_host().root(), GetParam().name, save);
  MenuFrameDriver again(*loaded);
  again.open_menu();
  again.point(row_of(again.state(), SystemMenuAction::kSettings));
  EXPECT_EQ(again.state().settings_values[2], static_cast<std::int32_t>(chosen));
}

// Each jump of the menu reaches its label: vi4v's ending 78 (reached) to the endings' target, and
// the chapter (di2, di4) or chart entry (vi4v) the game marked reached to its own.
TEST_P(SystemMenuSessionTest, EachJumpOfTheMenuReachesItsLabel) {
  const bool chart_story = GetParam().kind == 1;
  menu_.to_page_wait();
  {
    GuestRam& ram = menu_.ram();
    const GuestCallDispatcher& dispatcher = session_host().host().dispatcher();
    GuestTransaction transaction(ram);
    if (chart_story) {
      write_key(ram, fixtures::kChartMarkName);
      run_guest_1AC598(dispatcher, ram, kKeyText);
    } else {
      write_key(ram, fixtures::chapter_prefix(GetParam().name) + "000");
      run_guest_1AF188(dispatcher, ram, kKeyText, 0);
    }
    write_key(ram, fixtures::chapter_prefix(GetParam().name) + "078");
    mark_ending_reached(ram, kKeyText);
    transaction.commit();
  }
  if (chart_story) {
    menu_.open_menu();
    menu_.point(row_of(menu_.state(), SystemMenuAction::kEndings));
    ASSERT_EQ(menu_.screen(), S::kEndings);
    menu_.point(static_cast<std::int32_t>(kLitEnding));
    menu_.idle(2);
    EXPECT_FALSE(menu_.state().present);
    EXPECT_EQ(jumped_label(*game_), fixtures::SyntheticSystemMenuData::kEndingsLabel);
    EXPECT_TRUE(waits_at_page(*game_));
  }

  menu_.idle(8);
  menu_.open_menu();
  if (chart_story) {
    menu_.point(row_of(menu_.state(), SystemMenuAction::kTimeChart));
    ASSERT_EQ(menu_.screen(), S::kTimeChart);
    // The marked event's cell: row 1 of column 0.
    menu_.point(4);
  } else {
    menu_.point(row_of(menu_.state(), SystemMenuAction::kChapters));
    ASSERT_EQ(menu_.screen(), S::kChapters);
    menu_.press(kCircle);
  }
  menu_.idle(2);
  EXPECT_FALSE(menu_.state().present);
  EXPECT_EQ(jumped_label(*game_), chart_story ? std::string(fixtures::kChartTargetLabel)
                                              : fixtures::chapter_prefix(GetParam().name) + "000");
  EXPECT_TRUE(waits_at_page(*game_));
  const std::vector<std::string> labels = fixtures::menu_jump_labels(GetParam().name);
  EXPECT_NE(std::find(labels.begin(), labels.end(), jumped_label(*game_)), labels.end());
}

// With the card preparation stood in for: a Save and Quit save and an auto-save set-up save both
// hold a game outside the menu; the set-up save also records the slot in the live game, whose
// menu then shows its first screen.
TEST_P(SystemMenuSessionTest, MenuSavesLoadOutsideTheMenu) {
  menu_.to_page_wait();
  menu_.open_menu();
  menu_.point(row_of(menu_.state(), SystemMenuAction::kSaveAndQuit));
  ASSERT_EQ(menu_.screen(), S::kSaveAndQuit);
  const std::filesystem::path quit_save = scratch_.path() / "quit.hq7save";
  save_from_menu(*game_, quit_save);
  EXPECT_EQ(menu_.screen(), S::kSaveAndQuit);
  menu_.press(kCross);
  ASSERT_EQ(menu_.screen(), S::kMenu);

  menu_.point(row_of(menu_.state(), SystemMenuAction::kSettings));
  if (menu_.state().settings_values[0] != 0) {
    // Autosave was on: switch it off first, then on again.
    menu_.point(0);
    menu_.point(kApplyRow);
    menu_.press(kCircle);
    menu_.point(row_of(menu_.state(), SystemMenuAction::kSettings));
  }
  menu_.point(0);
  menu_.point(kApplyRow);
  ASSERT_EQ(menu_.screen(), S::kAutoSaveSetup);
  const std::filesystem::path setup_save = scratch_.path() / "setup.hq7save";
  save_for_card_menu(*game_, setup_save, 7);
  EXPECT_EQ(menu_.screen(), S::kMenu);
  EXPECT_TRUE(menu_.state().present);
  EXPECT_EQ(menu_.ram().load32(SystemMenuDriverWords::kAutoSaveRecord), 7u);
  EXPECT_EQ(menu_.ram().load32(SystemMenuDriverWords::kAutoSaveSwitch), 1u);

  for (const std::filesystem::path& save : {quit_save, setup_save}) {
    SCOPED_TRACE(save.filename().string());
    std::unique_ptr<ProjectGame> loaded = ProjectGame::load_session_save(
        session_host().host(), session_host().root(), GetParam().name, save);
    MenuFrameDriver outside(*loaded);
    EXPECT_FALSE(outside.state().present);
    EXPECT_EQ(outside.ram().load32(SystemMenuWords::kMenuOpen), 0u);
    EXPECT_EQ(message_of([&] { outside.idle(3); }), "");
    EXPECT_TRUE(waits_at_page(*loaded));
  }
}

// The product's title picker asks for its menu sounds through the menu sound routine, which the
// chapter menu services serve: the move and the confirmation each give the frame one event.
TEST(ProductTitlePicker, MovesAndChoosesWithItsMenuSounds) {
  static const SessionRuntime product;
  static GameSessionHost host(runtime_engine(product));
  std::unique_ptr<ProjectGame> game = host.build("di4");
  TitleSelection selection = select_work(game->guest(), 0);
  std::vector<SourceSoundEvent> events;
  EXPECT_EQ(game->title_input(selection, kDown, events), kTitleRunning);
  EXPECT_EQ(game->title_input(selection, kCircle, events), kTitleChosen);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 4u);
  EXPECT_EQ(events[1].id, 1u);
}

INSTANTIATE_TEST_SUITE_P(Stories, SystemMenuSessionTest,
                         ::testing::ValuesIn(fixtures::kSyntheticStories),
                         [](const ::testing::TestParamInfo<fixtures::SyntheticStory>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hq7
