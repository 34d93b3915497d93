// The ending-eight run: from a di4 checkpoint that waits on the title of ending No. 8, the first
// paint after the restore must show the title in Chinese, and one click at the stage's centre must
// lead to the chapter-save card screen with ending No. 8 registered and no other ending changed.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/settings_screen.h"
#include "shell/window_layout.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/system_menu_state.h"
#include "verify/ending_flags.h"
#include "verify/json_report.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

constexpr char kStory[] = "di4";
constexpr char kSystemRecordName[] = "di4-system.dat";
constexpr char kFixture[] = "local/diagnostics/di4-after-feedback.hq7save";
constexpr char kCapture[] = "di4-ending08-title-zh.png";
// Byte offset from the manager's address, not an address in itself.
constexpr std::uint32_t kManagerWaitWord = 0x2EC;
constexpr std::uint32_t kUnlimitedWait = 0xFFFFFFFF;

// The screen word alone does not settle it: the menu-open word must be nonzero as well, so a card
// screen number held while no menu is open does not count.
bool card_screen_open(GuestRam& ram) {
  return ram.load32(SystemMenuWords::kMenuOpen) != 0 &&
         ram.load32(SystemMenuWords::kScreen) == kChapterCardScreen;
}

}  // namespace

void verify_ending_eight(PlayerWindow& window) {
  // The language is set before the restore, so the one paint below can be judged in Chinese
  // without running a frame first.
  set_language(window.state().settings, window, kLanguageChinese);
  window.actions().restore_session_file(kStory,
                                        window.save_slot_path(0).parent_path() / kSystemRecordName,
                                        window.options().root / kFixture);
  GuestRam& ram = window.session().memory();
  const std::uint32_t manager = ram.manager_address();
  const std::uint32_t script = ram.load32(manager + ManagerRecord::kScriptData);
  // Both pointers are guest addresses, so their difference is a position inside the script image
  // wherever it is loaded: base 0x1000 and pointer 0x1234 give 0x234.
  const std::uint32_t cursor = ram.load32(script + ScriptDataRecord::kReadPointer0) -
                               ram.load32(script + ScriptDataRecord::kImageBase);
  // Frame, script position and wait word must all match before anything is painted; otherwise a
  // later failure could come from a wrong checkpoint.
  if (window.session().frame_counter() != kEightCheckpointTick || cursor != kEightCursor ||
      ram.load32(manager + kManagerWaitWord) != kUnlimitedWait)
    throw std::runtime_error(kEightWaitMessage);

  // UpdateWindow paints only if part of the window is marked invalid, so the invalidate has to
  // come first. No frame is ticked here, so the title must come from the restored state itself.
  reset_input(window.state());
  window.presentation_commit();
  window.invalidate();
  UpdateWindow(window.hwnd());
  bool title_shown = false;
  for (const TranslatedRun& notice : window.presentation().story_text.runs) {
    // A run with the right key and text but zero opacity is not on view and does not count.
    if (notice.key == kEightTitleKey && notice.text == kEightTitleText && notice.opacity > 0)
      title_shown = true;
  }
  if (!title_shown) throw std::runtime_error(kEightTitleMessage);

  // Taken before the click as the base of the later comparison. If ending No. 8 were registered
  // already, that comparison could not show that the click led to it.
  const EndingFlags before(ram);
  if (before.count != kDi4Endings || before.registered(kEightEnding))
    throw std::runtime_error(kEightEarlyMessage);
  const std::string capture = qa_capture(window, kCapture);

  const ClientRect stage = window.current_layout().stage;
  // The midpoint is in whole pixels: edges 100 and 741 give 420.
  click_at(window, (stage.left + stage.right) / 2, (stage.top + stage.bottom) / 2, true);
  // The screen is tested before each tick, so no frame runs once it is open; the check after the
  // loop catches an opening on the last allowed tick.
  for (std::uint32_t k = 0; k < kEightFrames && !card_screen_open(window.session().memory()); ++k)
    tick_or_raise(window);
  if (!card_screen_open(window.session().memory()))
    throw std::runtime_error(kEightCardScreenMessage);
  check_single_registration(before.view(), EndingFlags(window.session().memory()).view(),
                            kEightEnding);
  finish_with_report(window, ending_eight_report(window.session().frame_counter(), capture),
                     kReportWriteMessage);
}

}  // namespace hq7::platform::windows
