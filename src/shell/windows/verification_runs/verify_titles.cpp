// The title run: the game's title picker on its own (the priorities of keys pressed together, its
// bounds and its sounds, and that the paused game stays as it was), then the window's start
// screens for each story: a new game reaching its own first page, a save of it, and Continue from
// that save back to the same page.
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "media/project_image_services.h"
#include "media/project_mixer.h"
#include "platform/sha256.h"
#include "shell/player_paths.h"
#include "shell/window_input.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/title_picker.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

// Tests the title picker at two levels: direct calls to the session's title_input, then window
// messages. The phases share one window, and each ends with it on the story chooser, where the
// next begins. The New Game loop must come before the Continue loop, because it writes the slot
// files and records the page keys that the second loop loads and compares. A position in kPrograms
// doubles as picker entry, click target and result index. A failed check throws, so the JSON
// report is written only after every check has passed.
constexpr std::array<const char*, 3> kPrograms = {"di2", "di4", "vi4v"};
// The four masks share no bits, so one call can carry several keys at once: kUp | kDown is 0x50.
constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kDown = 0x40;
constexpr std::uint16_t kConfirm = 0x2000;
constexpr std::uint16_t kCancel = 0x4000;
// Upper limit for each picker variant; mixing stops sooner once no voice is left.
constexpr std::uint32_t kMixFrames = 12;
// Limit on the ticks a new game gets to show text. When it runs out, the notice list is still
// empty and the run throws.
constexpr int kFirstTextFrames = 1200;

// Hashes the whole guest memory, so a change to one byte anywhere shows up when two digests are
// compared.
std::string ram_digest(PlayerWindow& window) {
  return platform::sha256_hex(std::span<const std::uint8_t>(window.session().memory().bytes()));
}

const std::vector<TranslatedRun>& notices(PlayerWindow& window) {
  return window.presentation().story_text.runs;
}

// Enter, then a paint.
void enter(PlayerWindow& window) {
  press_key(window, VK_RETURN);
  paint_now(window);
}

// Both callers go through enter() first, so the start screen has been painted before its
// rectangles are read. An item without a rectangle makes at() throw.
void click_item(PlayerWindow& window, std::uint32_t item) {
  click_centre(window, window.state().start_item_rects.at(item), true);
}

// One picker variant's four steps from focus 1; the non-zero samples its sounds mix to.
std::uint64_t picker_steps(PlayerWindow& window, std::uint8_t variant) {
  GuestRam& ram = window.session().memory();
  TitleSelection selection = select_work(ram, variant);
  // Focus 1 leaves room on both sides, so ending at 0 proves that Up won over Down.
  selection.focus = 1;
  // Never cleared between the four steps, so the checks below follow its running size: 1 after the
  // move, still 1 at the upper bound, 3 after move and confirm, 4 after cancel.
  std::vector<SourceSoundEvent> events;
  PlayerSession& session = window.session();
  if (session.title_input(selection, kUp | kDown, events) != kTitleRunning ||
      selection.focus != 0 || events.size() != 1)
    throw std::runtime_error("Original title picker must prioritize Up over Down");
  if (session.title_input(selection, kUp, events) != kTitleRunning || selection.focus != 0 ||
      events.size() != 1)
    throw std::runtime_error("Title picker moved or sounded at the upper bound");
  // One call has to do two things in order: Down takes the focus from 0 to 1, then the confirm
  // takes that entry. Each adds a sound, hence 1 + 2 = 3 events; a winning cancel would return
  // kTitleLeft instead.
  if (session.title_input(selection, kDown | kConfirm | kCancel, events) != kTitleChosen ||
      selection.focus != 1 || events.size() != 3)
    throw std::runtime_error(
        "Title picker must move before confirming and prioritize Circle over Cancel");
  if (session.title_input(selection, kCancel, events) != kTitleLeft || events.size() != 4)
    throw std::runtime_error("Title cancel lost its sound");

  ProjectImageServices services(window.options().root, window.disc(),
                                data::built_in_decoder_identity());
  ProjectMixer mixer;
  // All four collected sounds are bound together to a mixer made for this variant alone, so
  // nothing carries over from the other variant's count.
  mixer.bind_sound_events(events, services);
  std::uint64_t samples = 0;
  for (std::uint32_t frame = 0; frame < kMixFrames && mixer.has_voices(); ++frame) {
    const MixedPcmFrame pcm = mixer.mix_frame();
    for (const std::int16_t sample : pcm) samples += sample != 0 ? 1 : 0;
  }
  return samples;
}

// Key of the first translated run, taken once after New Game and once after Continue; the run
// fails unless the two are equal.
struct WorkGroups {
  std::string new_group;
  std::string continued_group;
};

}  // namespace

// Needs a window that still shows the story chooser and has not ticked yet; anything else throws
// at once.
void verify_titles(PlayerWindow& window) {
  PlayerWindowState& state = window.state();
  if (state.start_screen != kStoryChooser || state.tick_count != 0)
    throw std::runtime_error("Normal title did not precede story playback");
  const std::string paused_digest = ram_digest(window);

  std::uint64_t picker_samples = 0;
  for (std::uint8_t variant = 0; variant < 2; ++variant)
    picker_samples += picker_steps(window, variant);
  if (picker_samples == 0 || ram_digest(window) != paused_digest ||
      window.session().frame_counter() != 0)
    throw std::runtime_error(
        "Work selection changed the paused story or produced no original sound");

  // Four keys of one frame: Up wins over Down, Enter over Backspace.
  enter(window);
  // All four keys go down before kTitleInputMessage asks the picker to act, so they count as one
  // frame. The losing key of each pair is sent first, so arrival order cannot explain the result.
  // The picker opens at focus 2, and Up takes it to 1, which is the work expected below.
  for (const WPARAM key : {VK_DOWN, VK_UP, VK_BACK, VK_RETURN})
    SendMessageW(window.hwnd(), WM_KEYDOWN, key, 0);
  SendMessageW(window.hwnd(), kTitleInputMessage, 0, 0);
  for (const WPARAM key : {VK_DOWN, VK_UP, VK_BACK, VK_RETURN})
    SendMessageW(window.hwnd(), WM_KEYUP, key, 0);
  if (state.start_screen != kNewGamePage || state.start_work != 1)
    throw std::runtime_error("Simultaneous Windows work-picker keys chose the wrong work");
  // Two steps back: from the new game page to the picker, then from the picker to the story
  // chooser.
  press_key(window, VK_BACK);
  press_key(window, VK_BACK);
  if (state.start_screen != kStoryChooser)
    throw std::runtime_error("Original title cancel failed after the combined-key sample");

  std::array<WorkGroups, 3> works;
  std::string title_capture;
  for (std::uint32_t j = 0; j < kPrograms.size(); ++j) {
    enter(window);
    // The picker should open on the work started last: 0 for j = 1 and 1 for j = 2. For j = 0 it
    // is the startup focus 2, which the cancelled pick of work 1 above must not have replaced.
    const std::uint32_t returning = j == 0 ? 2 : j - 1;
    if (state.start_screen != kNewGameTitlePicker || state.start_focus != returning ||
        state.title_selection.entries[j].stem != kPrograms[j])
      throw std::runtime_error("Original work order or returning focus changed");
    if (j == 0) title_capture = qa_capture(window, "choose-work-zh-Hans.png");
    // The middle work is chosen by keyboard, from focus 0 down to 1, and the other two by mouse,
    // so both ways of choosing are covered.
    if (j == 1) {
      press_key(window, VK_DOWN);
      press_key(window, VK_RETURN);
    } else {
      click_item(window, j);
    }
    if (state.start_screen != kNewGamePage || state.start_focus != 0)
      throw std::runtime_error("New Game did not offer the original card decision");
    press_key(window, VK_RETURN);
    if (state.start_screen != kNoStartScreen || window.story() != kPrograms[j] ||
        window.session().frame_counter() != 0)
      throw std::runtime_error("New Game started the wrong retail program");
    for (int frame = 0; frame < kFirstTextFrames; ++frame) {
      if (!notices(window).empty() || !state.error_text.empty()) break;
      window.frame_tick();
    }
    // Tested before the missing text, so that the window's own message is reported instead of the
    // general one.
    if (!state.error_text.empty()) throw std::runtime_error(state.error_text);
    // rfind with position 0 is a prefix test: for di4 the key has to start with "di4:".
    if (notices(window).empty() ||
        notices(window).front().key.rfind(std::string(kPrograms[j]) + ":", 0) != 0)
      throw std::runtime_error("Cold selected work did not commit its own translation");
    works[j].new_group = notices(window).front().key;
    // Saves straight to slot 0 without using the menus. The directory is created first, as it may
    // not exist yet.
    const std::filesystem::path slot = window.save_slot_path(0);
    std::filesystem::create_directories(slot.parent_path());
    window.session().save_session(slot);
    window.enter_story_chooser();
  }

  for (std::uint32_t i = 0; i < kPrograms.size(); ++i) {
    // Moves the chooser from New Game to Continue. The expected focus for i = 0 is 2 again,
    // because the loop above ended by starting entry 2.
    press_key(window, VK_DOWN);
    enter(window);
    const std::uint32_t returning = i == 0 ? 2 : i - 1;
    if (state.start_screen != kContinueTitlePicker || state.start_focus != returning ||
        state.title_selection.entries[i].stem != kPrograms[i])
      throw std::runtime_error("Continue did not focus the previous original work");
    click_item(window, i);
    paint_now(window);
    if (state.start_screen != kContinuePage || !window.start_item_available(0))
      throw std::runtime_error("Wrong per-work slot page");
    press_key(window, VK_RETURN);
    // No frame is ticked here after Enter, so the text has to come back with the restored session
    // itself.
    if (state.start_screen != kNoStartScreen || window.story() != kPrograms[i] ||
        notices(window).empty())
      throw std::runtime_error("Per-work Continue failed");
    works[i].continued_group = notices(window).front().key;
    if (works[i].continued_group != works[i].new_group)
      throw std::runtime_error("Continue restored different work/text");
    window.enter_story_chooser();
  }

  std::string listed;
  for (std::uint32_t j = 0; j < kPrograms.size(); ++j) {
    JsonPairs work;
    work.text("program", kPrograms[j])
        .text("new_group", works[j].new_group)
        .text("continued_group", works[j].continued_group);
    listed += (j == 0 ? "" : ",") + json_object(work);
  }
  JsonPairs pairs;
  pairs.text("status", "verified-titles")
      .integer("startup_focus", 2)
      .text("checkpoint_seed", "direct per-work QA save")
      .boolean("picker_ram_unchanged", true)
      .integer("picker_pcm_nonzero_samples", static_cast<std::int64_t>(picker_samples))
      .text("title_capture", title_capture)
      .raw("works", "[" + listed + "]");
  finish_with_report(window, json_object(pairs), "Could not write original title verification");
}

}  // namespace hq7::platform::windows
