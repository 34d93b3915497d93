// The alternate-ending run: from a di4 checkpoint whose route choice is armed, a confirm (by the
// keyboard, then in a second run by the mouse) must take the script to the route's label
// myb22_0950, whose title registers ending No. 9 after one more confirm and changes no other
// ending; both runs must end on the same frame with the same guest memory and audio. The report
// is written run by run.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_record.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/settings_screen.h"
#include "shell/window_layout.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/ending_flags.h"
#include "verify/guest_readers.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

constexpr char kStory[] = "di4";
constexpr char kSystemRecordName[] = "di4-system.dat";
constexpr char kFixture[] =
    "local/diagnostics/story-priority-01/choice-ending-routes/di4-armed-2439.hq7save";
// The story context object, the manager's title word and its wait word (no time limit).
constexpr std::uint32_t kStoryContextObject = 0x235F3C;
constexpr std::uint32_t kManagerTitleWord = 0x2E8;
constexpr std::uint32_t kManagerWaitWord = 0x2EC;
constexpr std::uint32_t kUnlimitedWait = 0xFFFFFFFF;

// What a run ends with, compared between the two runs.
struct RouteEnd {
  std::string ram_sha256;
  std::vector<std::int16_t> pcm;
  std::uint64_t tick = 0;
};

class AlternateEndingRun {
 public:
  explicit AlternateEndingRun(PlayerWindow& window)
      : window_(window),
        system_record_(window.save_slot_path(0).parent_path() / kSystemRecordName),
        fixture_(window.options().root / kFixture) {}

  void run() {
    set_language(window_.state().settings, window_, kLanguageChinese);
    std::ofstream report(verification_report_path(window_.options(), kStory),
                         std::ios::binary | std::ios::trunc);
    report << alternate_ending_head();
    RouteEnd first;
    for (const bool mouse : {false, true}) {
      const RouteEnd end = route(mouse);
      if (!mouse) {
        first = end;
      } else if (end.ram_sha256 != first.ram_sha256 || end.pcm != first.pcm ||
                 end.tick != first.tick) {
        throw std::runtime_error(kRouteDivergedMessage);
      }
      report << alternate_ending_run({mouse, end.tick, end.ram_sha256}, !mouse);
    }
    report << alternate_ending_tail();
    report.close();
    if (!report) throw std::runtime_error(kAlternateReportMessage);
    PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t manager() { return ram().manager_address(); }
  std::uint32_t script(std::uint32_t word) {
    return ram().load32(ram().load32(manager() + ManagerRecord::kScriptData) + word);
  }

  // Enter, or a click at the centre of the stage.
  void confirm_route(bool mouse) {
    if (!mouse) {
      press_key(window_, VK_RETURN);
      return;
    }
    const ClientRect stage = window_.current_layout().stage;
    click_at(window_, (stage.left + stage.right) / 2, (stage.top + stage.bottom) / 2, true);
  }

  void frame() {
    tick_or_raise(window_);
    UpdateWindow(window_.hwnd());
  }

  RouteEnd route(bool mouse) {
    window_.actions().restore_session_file(kStory, system_record_, fixture_);
    reset_input(window_.state());
    window_.presentation_commit();
    window_.invalidate();
    UpdateWindow(window_.hwnd());
    const EndingFlags before(ram());
    if (window_.session().frame_counter() != kArmedCheckpointTick ||
        !manager_record_is_current(ram(), manager()) || before.count != kDi4Endings ||
        before.registered(kRouteEnding))
      throw std::runtime_error(kArmedCheckpointMessage);

    confirm_route(mouse);
    frame();
    if (manager_record_is_current(ram(), manager()) ||
        script(ScriptDataRecord::kCurrentBlock) != kRouteBlock ||
        script_label_name(ram(), manager(), script(ScriptDataRecord::kCurrentLabel)) != kRouteLabel)
      throw std::runtime_error(kRouteLabelMessage);

    std::uint32_t extra_confirms = 0;
    for (std::uint32_t k = 0; k < kRouteFrames; ++k) {
      if (EndingFlags(ram()).registered(kRouteEnding)) break;
      if (ram().load32(manager() + ManagerRecord::kModeObject) ==
              ram().load32(kStoryContextObject) &&
          ram().load32(manager() + kManagerTitleWord) != 0 &&
          ram().load32(manager() + kManagerWaitWord) == kUnlimitedWait) {
        confirm_route(mouse);
        ++extra_confirms;
      }
      frame();
    }
    check_route_registration(before.view(), EndingFlags(ram()).view(), kRouteEnding,
                             extra_confirms);
    return {platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes())),
            window_.session().last_pcm_block(), window_.session().frame_counter()};
  }

  PlayerWindow& window_;
  std::filesystem::path system_record_;
  std::filesystem::path fixture_;
};

}  // namespace

void verify_alternate_ending(PlayerWindow& window) { AlternateEndingRun(window).run(); }

}  // namespace hq7::platform::windows
