// The eight-option run: a new vi4v game of a fixed seed probes its eight-option choice, steps
// the focus to the third option and saves there; the save is restored twice, and each time all
// eight translated options must be click targets of their own, and the eighth (H) is chosen (by
// a click in Chinese, then by the keys in English) and must take the script to its label
// yz03_0096 in block 6.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/choice_record.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/session_input_view.h"
#include "shell/window_input.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/json_report.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

constexpr char kStory[] = "vi4v";
constexpr char kSystemRecordName[] = "vi4v-system.dat";
constexpr char kFixtureName[] = "eight-options.hq7save";
// The objects the input owner is compared with: a choice waiting for input, and a chosen option
// being confirmed.
constexpr std::uint32_t kChoiceInputObject = 0x235F04;
constexpr std::uint32_t kChoiceConfirmObject = 0x235F0C;
constexpr std::uint32_t kResumedFocus = 2;
constexpr std::uint32_t kRectangleFrames = 100;
constexpr std::uint32_t kConfirmFrames = 200;
constexpr std::uint32_t kKeyboardDowns = 5;
// The longest label name read.
constexpr std::uint32_t kLabelNameLimit = 24;

class EightOptionsRun {
 public:
  explicit EightOptionsRun(PlayerWindow& window)
      : window_(window),
        system_record_(window.save_slot_path(0).parent_path() / kSystemRecordName),
        fixture_(window.options().root / "local" / "pc-core" / "player" / "verification-saves" /
                 kFixtureName) {}

  void run() {
    window_.actions().run_session(
        kStory, window_.actions().maker().new_game(kStory, system_record_, kEightOptionsSeed));
    window_.session().check_default_context();
    window_.session().probe_record(kEightOptionsBlock, kEightOptionsRecord);
    for (std::uint32_t frame = 0; frame < kEightOptionsFrames && !owned_by(kChoiceInputObject);
         ++frame)
      tick_or_raise(window_);
    if (!owned_by(kChoiceInputObject)) throw std::runtime_error(kEightOptionsInteractiveMessage);
    for (int press = 0; press < 2; ++press) {
      press_key(window_, VK_DOWN);
      tick_or_raise(window_);
      tick_or_raise(window_);
    }
    std::filesystem::create_directories(fixture_.parent_path());
    window_.session().save_session(fixture_);

    choose_h(true);
    press_key(window_, VK_F6);
    UpdateWindow(window_.hwnd());
    if (window_.display().language != kLanguageEnglish)
      throw std::runtime_error("F6 did not turn the language to English");
    choose_h(false);
    finish_with_report(window_, eight_options_report(), kReportWriteMessage);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t manager() { return ram().manager_address(); }
  bool owned_by(std::uint32_t object_word) {
    return ram().load32(manager() + ManagerRecord::kModeObject) == ram().load32(object_word);
  }
  std::uint32_t choice() { return ram().load32(manager() + ManagerRecord::kChoiceRecord); }
  std::uint32_t focus() { return ram().load32(choice() + ChoiceRecord::kFocus); }

  void choose_h(bool mouse) {
    window_.actions().restore_session_file(kStory, system_record_, fixture_);
    reset_input(window_.state());
    if (!owned_by(kChoiceInputObject) || choice() == 0 ||
        ram().load32(choice() + ChoiceRecord::kCount) != 8 || focus() != kResumedFocus)
      throw std::runtime_error(kChoiceReloadMessage);
    window_.presentation_commit();
    window_.invalidate();
    UpdateWindow(window_.hwnd());
    for (std::uint32_t frame = 0;
         frame < kRectangleFrames && window_.state().choice_rects.size() <= 7; ++frame) {
      tick_or_raise(window_);
      UpdateWindow(window_.hwnd());
    }
    const ValuedRect* h = check_targets();
    if (mouse) {
      click_centre(window_, h->rect, true);
    } else {
      // The game takes a button on the frame it goes down, so each press gets a frame without
      // it before the next.
      for (std::uint32_t press = 0; press < kKeyboardDowns; ++press) {
        press_key(window_, VK_DOWN);
        tick_or_raise(window_);
        tick_or_raise(window_);
      }
      if (focus() != kEightOptionsTarget) throw std::runtime_error(kKeyboardHMessage);
      press_key(window_, VK_RETURN);
    }
    tick_or_raise(window_);
    if (!owned_by(kChoiceConfirmObject)) throw std::runtime_error(kHConfirmMessage);
    for (std::uint32_t frame = 0; frame < kConfirmFrames && owned_by(kChoiceConfirmObject); ++frame)
      tick_or_raise(window_);
    check_branch();
  }

  // Every option's rectangle hit at its centre by the window's own test; the eighth's.
  const ValuedRect* check_targets() {
    SessionInputView view([this]() -> PlayerSession& { return window_.session(); },
                          window_.state().title_selection, [](std::vector<SourceSoundEvent>&) {});
    const WindowLayout layout = window_.current_layout();
    const std::vector<ValuedRect> rects = window_.state().choice_rects;
    std::vector<ChoiceTarget> targets;
    const ValuedRect* h = nullptr;
    for (const ValuedRect& rect : rects) {
      if (rect.value < 0 || rect.value > 7) continue;
      const ClientPoint centre{(rect.rect.left + rect.rect.right) / 2,
                               (rect.rect.top + rect.rect.bottom) / 2};
      const std::optional<std::uint32_t> hit =
          hit_test_choice(window_.state(), window_, view, layout, centre);
      targets.push_back({rect.value, hit && *hit == static_cast<std::uint32_t>(rect.value)});
    }
    check_eight_clickable(targets);
    for (const ValuedRect& rect : window_.state().choice_rects) {
      if (rect.value == static_cast<std::int32_t>(kEightOptionsTarget)) h = &rect;
    }
    if (h == nullptr) throw std::runtime_error(kEightClickableMessage);
    return h;
  }

  void check_branch() {
    using SD = ScriptDataRecord;
    const std::uint32_t script = ram().load32(manager() + ManagerRecord::kScriptData);
    const std::uint32_t label = ram().load32(script + SD::kCurrentLabel);
    if (label >= ram().load32(script + SD::kLabelCount) ||
        ram().load32(script + SD::kCurrentBlock) != kEightOptionsBlock)
      throw std::runtime_error(kHSelectorMessage);
    const std::uint32_t record = ram().load32(ram().load32(script + SD::kLabelTable) + 4 * label);
    std::string name;
    for (std::uint32_t k = 0; record != 0 && k < kLabelNameLimit; ++k) {
      const std::uint8_t byte = ram().load8(record + 8 + k);
      if (byte == 0) break;
      name.push_back(static_cast<char>(byte));
    }
    if (record == 0 || name != kEightOptionsLabel) throw std::runtime_error(kHLabelMessage);
  }

  PlayerWindow& window_;
  std::filesystem::path system_record_;
  std::filesystem::path fixture_;
};

}  // namespace

void verify_eight_options(PlayerWindow& window) { EightOptionsRun(window).run(); }

}  // namespace hq7::platform::windows
