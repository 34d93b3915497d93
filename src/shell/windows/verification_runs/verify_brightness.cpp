// The brightness run: from the vi4v café checkpoint at frame 17693 the game's own brightness
// screen is driven through the side panel's controls and the keyboard. A direction at the plain
// wait is refused; holding R2 opens the game's inspection and, with Left, the brightness screen;
// the settings overlay leaves the game and its audio alone, and while it is open the help lines
// follow the window's language with the dialogue hidden; each Right lowers the level by 10 with the
// game's blend coefficient, every presented pixel the committed one blended toward black; the mouse
// restores the level and releasing R2 brings the dialogue back.

#include <windows.h>

#include <array>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "platform/sha256.h"
#include "shell/game_text_labels.h"
#include "shell/menu_actions.h"
#include "shell/settings_screen.h"
#include "shell/text_conversion.h"
#include "shell/window_actions.h"
#include "shell/window_input.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/story_text_lookup.h"
#include "text/system_menu_state.h"
#include "verify/brightness_witness.h"
#include "verify/effect_witness.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

// Takes one restored session through a fixed series of keys, clicks and frames, and throws a
// runtime_error at the first mismatch. Small readers fetch guest words afresh for each check,
// while the click helper picks its target from the window's current menu actions. The steps lean
// on each other: the R2 hold taken by the first click must last until the last one, and five Right
// presses are undone by five Left clicks. The report is written before R2 is released, so the
// release checks can still fail after it exists.
constexpr char kStory[] = "vi4v";
constexpr char kSystemRecordName[] = "vi4v-system.dat";
constexpr char kCafeMessage[] = "Expected the original cafe wait and its unmodified background";
constexpr char kRightMessage[] = "Original right input or background coefficient differed";
// The help lines are checked in Japanese, English, then Chinese.
constexpr std::array<std::uint32_t, 3> kHelpLanguages = {0, 2, 1};

std::uint32_t guest_word(PlayerWindow& window, std::uint32_t address) {
  return window.session().memory().load32(address);
}
// The offset is relative to the manager record, whose address is asked for on each call;
// guest_word above takes an absolute guest address instead.
std::uint32_t manager_word(PlayerWindow& window, std::uint32_t offset) {
  GuestRam& ram = window.session().memory();
  return ram.load32(ram.manager_address() + offset);
}
SystemMenuState menu_state(PlayerWindow& window) {
  GuestRam& ram = window.session().memory();
  return read_system_menu_state(ram, ram.manager_address());
}
bool gate_open(PlayerWindow& window) {
  GuestRam& ram = window.session().memory();
  return r2_gate_open(menu_option_state_640(ram, ram.manager_address()));
}
// Hashes the whole guest memory, so equal digests before and after a step show that it left guest
// memory unchanged.
std::string memory_digest(PlayerWindow& window) {
  return platform::sha256_hex(std::span<const std::uint8_t>(window.session().memory().bytes()));
}
// The reference leads into the live presentation, so text needed after later frames has to be
// copied, as the run does with the dialogue's key.
const std::vector<TranslatedRun>& notices(PlayerWindow& window) {
  return window.presentation().story_text.runs;
}

// Right sent as keys, then two frames (their failures are left to the caller).
void press_right(PlayerWindow& window) {
  press_key(window, VK_RIGHT);
  // A failed frame leaves its message in error_text, which the loop of five presses reads after
  // each call.
  window.frame_tick();
  window.frame_tick();
}

// Clicks the first enabled action of this kind and value, checks the effect on the window state,
// then runs two frames. The value has two meanings: for kBrightness it is a pad direction mask,
// otherwise it is the wanted R2 hold, 1 or 0.
void click_brightness_control(PlayerWindow& window, MenuActionKind kind, std::int32_t value) {
  UpdateWindow(window.hwnd());
  const MenuAction* chosen = nullptr;
  // This local copy must outlive the click, because chosen points into it.
  const std::vector<MenuAction> actions = window.game_menu_actions();
  for (const MenuAction& action : actions) {
    if (action.kind == kind && action.value == value && action.enabled) {
      chosen = &action;
      break;
    }
  }
  if (chosen == nullptr)
    throw std::runtime_error("Missing original direction in the brightness controls");
  click_centre(window, chosen->rect, false);
  PlayerWindowState& state = window.state();
  if (kind == MenuActionKind::kBrightness) {
    const auto bits = static_cast<std::uint16_t>(value);
    // Tested before any frame runs, so it judges the click alone. Other pad bits may be set as
    // well; only those of the mask are required.
    if ((state.pad_bits & bits) != bits)
      throw std::runtime_error("Brightness mouse action did not issue its original direction");
  } else if (state.view_scene != (value != 0)) {
    throw std::runtime_error("Inspection mouse action did not change R2 hold");
  }
  tick_or_raise(window);
  tick_or_raise(window);
}

// Joins values for the diagnostic messages: 3, 0 and 12 give "3/0/12". A leading zero still adds a
// digit, so the empty test marks only the first value.
std::string decimal_list(std::initializer_list<std::uint64_t> values) {
  std::string text;
  for (const std::uint64_t value : values) {
    if (!text.empty()) text += '/';
    text += std::to_string(value);
  }
  return text;
}

}  // namespace

void verify_brightness(PlayerWindow& window) {
  window.actions().restore_session_file(kStory,
                                        window.save_slot_path(0).parent_path() / kSystemRecordName,
                                        window.options().root / kBrightnessFixture);
  PlayerWindowState& state = window.state();
  // The window's tick is aligned with the restored session here, so the comparison with
  // kBrightnessFixtureTick below really tests which frame the checkpoint holds.
  state.tick_count = window.session().frame_counter();
  state.settings.display.language = 1;
  // Both picture filters are off before the commit, because the displayed pixels are later
  // compared with the composed frame and a filter could add differences of its own.
  state.settings.display.scanlines = false;
  state.settings.display.scale2x = false;
  window.presentation_commit();
  if (state.tick_count != kBrightnessFixtureTick ||
      window.presentation().composed_frame == nullptr ||
      guest_word(window, kBrightnessLevelWord) != kFullBrightness ||
      window.presentation().blend_level != 0)
    throw std::runtime_error(kCafeMessage);
  if (notices(window).empty())
    throw std::runtime_error("Cafe checkpoint did not contain visible dialogue");
  // Copied now, since the runs are expected to vanish while the scene is inspected; the last check
  // looks for this same key. The emptiness test above is what makes front() valid.
  const std::string dialogue = notices(window).front().key;
  // The gate has to start closed, or the refused Right below would prove nothing.
  if (gate_open(window)) throw std::runtime_error("Wrong initial cafe input gate");

  press_right(window);
  if (menu_state(window).brightness_adjusting ||
      guest_word(window, kBrightnessLevelWord) != kFullBrightness)
    throw std::runtime_error("Rejected direction changed brightness");

  // The click takes the R2 hold and already runs two frames. The loop then adds up to
  // kR2GatePasses more, testing the gate before each one, so an open gate costs no further frame.
  click_brightness_control(window, MenuActionKind::kViewScene, 1);
  for (std::uint32_t pass = 0; pass < kR2GatePasses && !gate_open(window); ++pass)
    tick_or_raise(window);
  if (!gate_open(window)) {
    const std::uint32_t owner = manager_word(window, ManagerRecord::kModeObject);
    GuestRam& ram = window.session().memory();
    // The second number is found through two guest pointers: the owner's first word is taken as a
    // table address, and the word 12 bytes into that table is printed.
    throw std::runtime_error(
        "R2 input gate ctx/vmethod/helper table/manager+44/owner: " +
        decimal_list({owner, ram.load32(ram.load32(owner) + 12),
                      ram.load32(manager_word(window, kManagerHelperTable)),
                      manager_word(window, kManagerInspection), ram.load32(kOwnerWord)}));
  }

  // Taken once the gate is open and before the overlay appears. The tick goes into the report; the
  // digest and sound block are the baseline for the overlay check.
  const std::uint64_t input_tick = window.session().frame_counter();
  const std::string digest = memory_digest(window);
  const std::vector<std::int16_t> pcm = window.session().last_pcm_block();
  // Armed before the overlay opens, because a timer callback runs from message dispatch and so can
  // still fire if a popup's own message loop holds up the call below.
  if (SetTimer(window.hwnd(), kPopupMenuCloseTimer, kPopupMenuCloseMs, close_popup_menu_timer) == 0)
    throw std::runtime_error("Cannot schedule closing the owned display popup");
  open_settings_overlay(state, window);
  // Three things must survive the opening: the R2 hold, every byte of guest memory and the last
  // sound block.
  if (!state.view_scene || memory_digest(window) != digest ||
      window.session().last_pcm_block() != pcm)
    throw std::runtime_error(
        "Display popup changed the original inspection action or source state");

  // Language 1 comes last, so the loop ends in the language the run selected at its start.
  for (const std::uint32_t language : kHelpLanguages) {
    set_language(state.settings, window, language);
    const std::array<std::wstring, 2> lines =
        overlay_localized_names(window.session().memory(), language);
    const std::array<const char*, 2>& expected = brightness_help_lines(static_cast<int>(language));
    if (wide_to_utf8(lines[0]) != expected[0] || wide_to_utf8(lines[1]) != expected[1])
      throw std::runtime_error("Original brightness help did not switch with the UI");
    // Hidden dialogue means no text runs and no pixels in either sprite layer; a leftover in one
    // of them is enough to fail.
    if (!notices(window).empty() || !window.presentation().text_sprite_layer.pixels.empty() ||
        !window.presentation().mark_sprite_layer.pixels.empty())
      throw std::runtime_error("Dialogue was painted while the original font was hidden");
  }
  // The overlay pauses the game and takes the pointer: it closes before the game's own screen is
  // driven, the R2 hold kept.
  close_settings_overlay(state, window);

  // With R2 held, the first Left only enters the adjusting screen, so the level must still be full
  // afterwards.
  click_brightness_control(window, MenuActionKind::kBrightness,
                           static_cast<std::int32_t>(kLeftButton));
  const SystemMenuState adjusting = menu_state(window);
  if (!adjusting.brightness_adjusting ||
      guest_word(window, kBrightnessLevelWord) != kFullBrightness) {
    GuestRam& ram = window.session().memory();
    throw std::runtime_error(
        "After R2+left: visible/level/ownerLevel/context/held/tick " +
        decimal_list({adjusting.brightness_adjusting ? 1u : 0u,
                      guest_word(window, kBrightnessLevelWord),
                      manager_word(window, kManagerOwnerLevel),
                      manager_word(window, ManagerRecord::kModeObject), ram.load16(kPadWord),
                      window.session().frame_counter()}));
  }

  // The expected level and blend come from the number of presses, not from the previous reading.
  // At k = 3 they must equal brightness_level(3) and brightness_blend(3), so a lost or doubled
  // step fails at once.
  for (std::uint32_t k = 1; k <= 5; ++k) {
    press_right(window);
    if (!state.error_text.empty() ||
        guest_word(window, kBrightnessLevelWord) != brightness_level(k) ||
        window.presentation().blend_level != brightness_blend(k))
      throw std::runtime_error(kRightMessage);
  }

  if (window.presentation().composed_frame == nullptr)
    throw std::runtime_error("Brightness input did not coincide with a scene surface");
  // The blend for 5 matches the last pass of the loop. Pixels and capture are both taken here,
  // before the Left clicks brighten the picture again.
  const BrightnessPixels pixels =
      check_brightness_pixels(*window.presentation().composed_frame,
                              window.presentation().displayed_pixels, brightness_blend(5));
  const std::string capture = qa_capture(window, kBrightnessCapture);

  // Five clicks answer the five presses. The helper checks the pad bits of each click, while level
  // and blend are read only after the last.
  for (std::uint32_t k = 0; k < 5; ++k)
    click_brightness_control(window, MenuActionKind::kBrightness,
                             static_cast<std::int32_t>(kLeftButton));
  if (guest_word(window, kBrightnessLevelWord) != kFullBrightness ||
      window.presentation().blend_level != 0 || !state.error_text.empty())
    throw std::runtime_error("Mouse did not restore brightness");

  // The pixel result and capture describe the darkest step, but the level is read now and is
  // therefore the restored full one.
  write_report(
      verification_report_path(window.options(), window.story()),
      brightness_report(pixels, input_tick, guest_word(window, kBrightnessLevelWord), capture));

  click_brightness_control(window, MenuActionKind::kViewScene, 0);
  if (menu_state(window).brightness_adjusting || manager_word(window, kManagerInspection) != 0)
    throw std::runtime_error("Inspection did not release R2");
  // A match anywhere in the list counts, so the dialogue may return in another position or beside
  // other runs.
  bool reappeared = false;
  for (const TranslatedRun& run : notices(window)) reappeared = reappeared || run.key == dialogue;
  if (!reappeared)
    throw std::runtime_error("Original cafe dialogue did not reappear after inspection");
  // Posted rather than sent, so the call does not wait for the window to handle the close.
  PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace hq7::platform::windows
