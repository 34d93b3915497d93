// Frame ticks of a real session: the frame clock runs ProjectGame's frames at 60 Hz through the
// frame tick, and a failing frame stops them with its text.

#include "shell/project_game_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "fixtures/choice_task_scene.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/frame_runner.h"
#include "guest/manager_record.h"
#include "media/project_image_services.h"
#include "shell/chapter_textures.h"
#include "shell/frame_clock.h"
#include "shell/session_input_view.h"
#include "shell/window_input.h"
#include "shell/window_layout.h"
#include "text/panel_files.h"
#include "text/panel_state.h"
#include "ticking_window.h"

namespace hq7 {
namespace {

using fixtures::StandInLoop;

constexpr std::int64_t kSecond = 1'000'000'000;

struct SessionWindow {
  std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  ProjectGameSession frames{*game};
  shell_cases::TickingWindow ticking{frames};
  PlayerWindowState& state = ticking.state;
  void run_until(std::int64_t until) { ticking.run_until(until); }
};

TEST(ProjectGameSession, RunSixtyFramesASecondOfTheSessionAndStopAtAFailure) {
  SessionWindow window;
  const std::uint64_t counter = window.game->frame_counter();
  const std::uint32_t ticks = window.game->guest().load32(StandInLoop::kTicks);
  window.state.pad_bits = 0x2000;
  window.run_until(kSecond);
  EXPECT_EQ(window.state.tick_count, 59u);
  EXPECT_EQ(window.game->frame_counter() - counter, 59u);
  EXPECT_EQ(window.game->guest().load32(StandInLoop::kTicks) - ticks, 59u);

  window.game->guest().store32(StandInLoop::kFail, 1);
  window.run_until(2 * kSecond);
  EXPECT_EQ(window.state.error_text, fixtures::kStandInLoopFailure);
  EXPECT_FALSE(window.state.kept_input_held);
  EXPECT_EQ(window.state.tick_count, 59u);
  EXPECT_EQ(window.game->guest().load32(StandInLoop::kTicks) - ticks, 59u);
}

// What the frame trace records: the presented generation and the movie frame on screen.
TEST(ProjectGameSession, ReportsThePresentedGenerationAndMovieFrame) {
  const std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  const ProjectGameSession session(*game);
  EXPECT_EQ(session.presented_generation(), 0u);
  EXPECT_EQ(session.presented_picture(), 0);
  ProjectImageServices& services = game->image_services();
  const std::uint64_t generation =
      fixtures::prepare_disc_member(*game, "MOVIE/sy0003m.m2v", 2, 1, false);
  services.request_movie_frame(generation, 0, 3, false);
  services.present(generation);
  EXPECT_EQ(session.presented_generation(), generation);
  EXPECT_EQ(session.presented_picture(), 3);
}

TEST(SessionInputView, ReadsTheRunningGamesWordsBetweenFrames) {
  const std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  ProjectGameSession session(*game);
  TitleSelection selection;
  SessionInputView input(session, selection, [](std::vector<SourceSoundEvent>&) {});
  GuestRam& ram = game->guest();
  EXPECT_FALSE(input.system_menu_present());
  EXPECT_FALSE(input.name_grid_valid());
  EXPECT_FALSE(input.panel_state_active());
  ram.store32(CardScreenWords::kStep, 0x51);
  EXPECT_EQ(input.card_screen_step(), 0x51u);
  // The manager's current input object, pointed at a method table whose first entry is the choice
  // handler's, then at one whose first entry is not.
  const std::uint32_t mode_object = ram.manager_address() + ManagerRecord::kModeObject;
  ram.store32(mode_object, StandInLoop::kWords + 0x100);
  ram.store32(StandInLoop::kWords + 0x100, StandInLoop::kWords + 0x110);
  ram.store32(StandInLoop::kWords + 0x110, kChoiceHandlerEntry);
  EXPECT_TRUE(input.choice_handler_current());
  ram.store32(StandInLoop::kWords + 0x110, kChoiceHandlerEntry + 4);
  EXPECT_FALSE(input.choice_handler_current());
}

// A cell panel of a real session: its state, its cursor and the cell under the pointer from the
// sprites it drew; a sprite list the reader refuses finds nothing.
TEST(SessionInputView, ReadsTheCellPanelsCursorAndSprites) {
  const std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  ProjectGameSession session(*game);
  TitleSelection selection;
  SessionInputView input(session, selection, [](std::vector<SourceSoundEvent>&) {});
  GuestRam& ram = game->guest();
  EXPECT_EQ(session.panel_cursor_cell(), -1);
  ram.store32(FrameRunnerWords::kPanelStateWord, kMemoryPanelRoutine);
  ram.store32(CellPanelWords::kMemoryFade, 128);
  ram.store32(CellPanelWords::kMemoryColumns, 3);
  ram.store32(CellPanelWords::kMemoryRow, 1);
  ram.store32(CellPanelWords::kMemoryColumn, 1);
  EXPECT_TRUE(input.panel_state_active());
  EXPECT_EQ(session.panel_cursor_cell(), 4);
  const auto corner = [](std::uint32_t x, std::uint32_t y) {
    return (x * 16 + 0x6C00) | (y * 8 + 0x7900) << 16;
  };
  ram.store32(PanelSpriteWords::kCount, 1);
  ram.store32(PanelSprite::at(0) + PanelSprite::kFirstCorner, corner(100, 100));
  ram.store32(PanelSprite::at(0) + PanelSprite::kSecondCorner, corner(200, 150));
  ram.store32(PanelSprite::at(0) + PanelSprite::kCell, 2);
  EXPECT_EQ(input.panel_sprite_at({150, 120}), 2u);
  EXPECT_EQ(input.panel_sprite_at({250, 120}), std::nullopt);
  ram.store32(PanelSpriteWords::kCount, 300);
  EXPECT_EQ(input.panel_sprite_at({150, 120}), std::nullopt);
}

// The window's pointer over the game's own choice of a real session, while the Japanese text
// shows: the option under it goes into the next frame's input; memory the hit test refuses
// finds nothing.
TEST(SessionInputView, FindsTheGamesOwnChoiceUnderThePointerForTheNextFrame) {
  const std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  ProjectGameSession session(*game);
  TitleSelection selection;
  SessionInputView input(session, selection, [](std::vector<SourceSoundEvent>&) {});
  GuestRam& ram = game->guest();
  using fixtures::ChoiceTaskScene;
  ChoiceTaskScene::place(ram, ram.manager_address(),
                         {{100, 200, {{100, 200, 300, 224}}, 0, 0},
                          {100, 260, {{100, 260, 300, 284}, {100, 286, 200, 310}}, 0, 0}});
  EXPECT_EQ(input.game_choice_at({150, 210}), 0u);
  EXPECT_EQ(input.game_choice_at({150, 300}), 1u);
  EXPECT_EQ(input.game_choice_at({250, 300}), std::nullopt);
  EXPECT_EQ(input.game_choice_at({150, 250}), std::nullopt);

  PlayerWindowState state;
  state.settings.display.language = 0;
  FrameClock clock{[] { return std::int64_t{0}; }};
  shell_cases::QuietInputHost host(clock);
  const WindowLayout layout = window_layout(1120, 700, false);
  const auto client = [&](std::int32_t x, std::int32_t y) {
    return ClientPoint{layout.stage.left + (x * (layout.stage.right - layout.stage.left)) / 640 + 1,
                       layout.stage.top + (y * (layout.stage.bottom - layout.stage.top)) / 448 + 1};
  };
  pointer_moved(state, host, input, layout, client(150, 270));
  EXPECT_EQ(build_frame_input(state, session).choice_index, 1);
  pointer_moved(state, host, input, layout, client(150, 212));
  EXPECT_EQ(build_frame_input(state, session).choice_index, 0);

  // A pool that claims more glyphs than it holds: nothing under the pointer, no failure.
  ram.store32(ChoiceTaskScene::kGlyphPool + GlyphPool::kUsed, 401);
  EXPECT_EQ(input.game_choice_at({150, 210}), std::nullopt);
  pointer_moved(state, host, input, layout, client(150, 270));
  EXPECT_EQ(build_frame_input(state, session).choice_index, -1);
  ram.store32(ChoiceTaskScene::kGlyphPool + GlyphPool::kUsed, 3);
  ram.store32(ChoiceTaskScene::kTask + ChoiceRecord::kLastGlyphA, 9);
  EXPECT_EQ(input.game_choice_at({150, 210}), std::nullopt);
}

// What the presentation reads of a real session: its disc's members and the chapter textures,
// each verified by its digest, and the page images drawn from them.
TEST(ProjectGameSession, ReadsTheDiscsMembersAndChapterTexturesVerified) {
  const std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  ProjectGameSession session(*game);
  const fixtures::SyntheticGameDisc& disc = fixtures::stand_in_loop_host().disc();
  EXPECT_EQ(session.read_disc_member("PANEL/hrsel.dat", 2'926'592),
            disc.member_bytes("PANEL/hrsel.dat"));
  EXPECT_THROW(session.read_disc_member("PANEL/hrsel.dat", 2'926'591), std::runtime_error);
  EXPECT_EQ(session.read_chapter_texture(2, "SYS_MENU/pgtex02.dat", 64 * 64 / 2 + 64),
            disc.member_bytes("SYS_MENU/pgtex02.dat"));
  // Another texture's member fails its digest.
  EXPECT_EQ(fixtures::message_of(
                [&] { session.read_chapter_texture(4, "SYS_MENU/pgtex02.dat", 64 * 64 / 2 + 64); }),
            "ISO resource hash mismatch: SYS_MENU/pgtex02.dat");
  EXPECT_TRUE(session.presented_glyphs().empty());
  EXPECT_EQ(session.composed_frame(), nullptr);
  EXPECT_EQ(session.prepared_media_count(), 0u);
  // A generation the game's media services prepared counts.
  MediaPlan plan;
  plan.request_token = "empty";
  game->image_services().prepare(plan);
  EXPECT_EQ(session.prepared_media_count(), 1u);

  // Page 1's two sprites from textures 0 and 2 as the executable's table names them.
  GuestRam& ram = game->guest();
  for (const auto& [record, number] :
       {std::pair<std::uint32_t, std::uint32_t>{0x20F2A8, 0}, {0x20F2D0, 2}}) {
    const std::uint32_t words[] = {number, 10, 20, 16, 16, 0, 0, 16, 16, 0x80808080};
    for (std::uint32_t i = 0; i < 10; ++i) ram.store32(record + 4 * i, words[i]);
  }
  ChapterTextureCache cache;
  const platform::RasterFrame page = chapter_textures(cache, session, ram, 1);
  EXPECT_EQ(page.width, 640u);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.at(0), disc.member_bytes("SYS_MENU/pgtex00.dat"));
}

}  // namespace
}  // namespace hq7
