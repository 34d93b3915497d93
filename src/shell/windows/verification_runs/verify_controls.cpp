// The controls-help run: from a cold start Page Down (the R1 button) is held once the game would
// take its menu, pages confirmed on the way; the game's help screen must open with its Chinese
// title, switch that title to English with F6 without touching the game (guest memory and the
// last frame's audio unchanged, no frame run), and close when the key is released.
#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "shell/game_text_labels.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_menu.h"
#include "verify/help_and_notice.h"
#include "verify/json_report.h"
#include "verify/menu_family_reports.h"

namespace hq7::platform::windows {
namespace {

constexpr std::uint32_t kPressIterations = 5000;
constexpr std::uint32_t kCloseFrames = 20;
// The game's help title.
constexpr std::uint32_t kHelpTitle = 0x20737D;

std::string help_label(PlayerWindow& window) {
  return wide_to_utf8(
      label_for_address(window.session().memory(), window.display().language, kHelpTitle));
}

std::string memory_digest(PlayerWindow& window) {
  return platform::sha256_hex(std::span<const std::uint8_t>(window.session().memory().bytes()));
}

}  // namespace

void verify_controls(PlayerWindow& window) {
  MenuRun run(window);
  HelpPressLoop loop;
  for (std::uint32_t i = 0; i < kPressIterations; ++i) {
    if (run.menu().flag_2362D0 || run.failed()) break;
    const EntryAvailability availability = system_menu_option_state(run.ram(), run.manager());
    const bool eligible =
        (availability & kEntryKnown) != 0 && (availability & kEntryAvailable) != 0;
    switch (loop.next(i, eligible)) {
      case HelpPress::kHoldPageDown:
        SendMessageW(window.hwnd(), WM_KEYDOWN, VK_NEXT, 0);
        break;
      case HelpPress::kEnter:
        press_key(window, VK_RETURN);
        break;
      case HelpPress::kNothing:
        break;
    }
    window.frame_tick();
  }
  if (!run.menu().flag_2362D0)
    throw std::runtime_error("Original Page Down help did not open: " + window.state().error_text);
  if (help_label(window) !=
      "\xE3\x80\x90\xE6\x93\x8D\xE4\xBD\x9C\xE8\xAF\xB4\xE6\x98\x8E\xE3\x80\x91")
    throw std::runtime_error("Chinese help label mismatch");

  paint_now(window);
  const std::string capture = qa_capture(window, "original-controls-zh.png");
  const std::string digest = memory_digest(window);
  const std::span<const std::int16_t> mixed = window.session().last_pcm();
  const std::vector<std::int16_t> pcm(mixed.begin(), mixed.end());

  press_key(window, VK_F6);
  paint_now(window);
  if (!run.menu().flag_2362D0 || help_label(window) != "Controls" ||
      !std::ranges::equal(window.session().last_pcm(), pcm) || memory_digest(window) != digest)
    throw std::runtime_error("Help language switch changed original state");

  SendMessageW(window.hwnd(), WM_KEYUP, VK_NEXT, 0);
  for (std::uint32_t k = 0; k < kCloseFrames; ++k) {
    if (!run.menu().flag_2362D0) break;
    window.frame_tick();
  }
  if (run.menu().flag_2362D0 || run.failed())
    throw std::runtime_error("Original help did not close");

  finish_with_report(window, controls_report(capture), kReportWriteMessage);
}

}  // namespace hq7::platform::windows
