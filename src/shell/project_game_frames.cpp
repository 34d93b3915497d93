/*
 * Fits a running ProjectGame to the interfaces that the frame tick and the input routing use.
 * Frames are passed on with their results narrowed, and the routing's questions are answered from
 * guest memory anew on each call, with nothing cached. title_input is the one routing call here
 * that steps something, the title picker, and hands on its sounds. The game and the selection are
 * held by reference and must outlive these objects.
 */
#include "shell/project_game_frames.h"

#include <utility>

#include "guest/frame_runner.h"
#include "text/name_grid_view.h"
#include "text/system_menu_state.h"

namespace hq7 {

ProjectGameFrames::ProjectGameFrames(ProjectGame& game, std::function<std::int32_t()> panel_cursor)
    : game_(game), panel_cursor_(std::move(panel_cursor)) {}

FrameAdvance ProjectGameFrames::advance(const ChoiceInput& input) {
  const GameFrame frame = game_.advance(input);
  return {static_cast<std::uint32_t>(frame.inner_steps),
          static_cast<std::uint8_t>(frame.checkpoint_written ? 1 : 0)};
}

ProjectGameInput::ProjectGameInput(ProjectGame& game, TitleSelection& selection,
                                   SoundBinder bind_sounds)
    : game_(game), selection_(selection), bind_sounds_(std::move(bind_sounds)) {}

bool ProjectGameInput::system_menu_present() {
  GuestRam& ram = game_.guest();
  return read_system_menu_state(ram, ram.manager_address()).present;
}

std::uint32_t ProjectGameInput::system_menu_screen() {
  GuestRam& ram = game_.guest();
  return static_cast<std::uint32_t>(read_system_menu_state(ram, ram.manager_address()).screen);
}

int ProjectGameInput::title_input(std::uint16_t bits, std::uint32_t& focus) {
  // The caller's focus goes into the shared selection before the picker steps it and is copied
  // back afterwards, so both agree on return. The binder is called even when the step gave no
  // events.
  selection_.focus = focus;
  std::vector<SourceSoundEvent> events;
  const std::uint32_t result = game_.title_input(selection_, bits, events);
  bind_sounds_(events);
  focus = selection_.focus;
  return static_cast<int>(result);
}

bool ProjectGameInput::name_grid_valid() {
  GuestRam& ram = game_.guest();
  // Exactly 1 counts as valid; another non-zero value does not.
  return name_grid_cell(ram, ram.manager_address()).valid == 1;
}

std::uint32_t ProjectGameInput::panel_routine() {
  return game_.guest().load32(FrameRunnerWords::kPanelStateWord);
}

std::uint32_t ProjectGameInput::card_screen_step() {
  return game_.guest().load32(CardScreenWords::kStep);
}

}  // namespace hq7
