// The cold-start runs: the story of the run is played from a cold session by itself, every page
// confirmed at the game's text waits (never on two ticks running) and a name editor on the way
// answered with its default name, until the point the run checks. The choice runs stop at the
// first ordinary choice, check that both options show translated, pick the run's option by mouse
// or by keys, and check that the game's own choice logic takes the script to that option's label.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "shell/launch_options.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_scenarios.h"
#include "shell/windows/verification_steps.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/loop_decisions.h"

namespace hq7::platform::windows {
namespace {

constexpr std::uint32_t kColdTicks = 50000;
constexpr std::uint32_t kRowsTicks = 120;
constexpr std::uint32_t kTransferTicks = 200;

// The choice record: its option count, per option its target label's name and selector, and the
// focused option.
constexpr std::uint32_t kChoiceCount = 4;
constexpr std::uint32_t kChoiceTargetNames = 28;
constexpr std::uint32_t kChoiceTargetSelectors = 68;
constexpr std::uint32_t kChoiceFocus = 360;

// Gives bare lowercase digits, 255 as "ff"; callers that want the 0x prefix write it themselves.
// Eight digits and the terminator are the most a 32-bit value needs, so 16 bytes suffice.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

// One run over a window that already holds its session. drive must come first, as it brings the
// story to the choice; check_choice then starts from the page drive left and raises on the first
// mismatch, so a report is written only when every check has passed.
class ColdStart {
 public:
  explicit ColdStart(PlayerWindow& window)
      : window_(window), mode_(static_cast<VerificationMode>(window.options().mode)) {
    // The trace lies beside the report under the same stem: a report run.json gives
    // run.trace.jsonl.
    std::filesystem::path trace = verification_report_path(window.options(), window.story())
                                      .replace_extension(".trace.jsonl");
    trace_.open(trace, std::ios::binary | std::ios::trunc);
  }

  // Plays until the run's stop condition, the ticks run out, or a frame fails (raising the
  // driver's diagnostic).
  void drive() {
    // Everything is sampled before the frame advances, so a trace line describes the state in
    // which the key was or was not pressed. The failure test comes first, so no further input goes
    // to a session that has already failed.
    for (std::uint32_t tick = 0; tick < kColdTicks; ++tick) {
      if (failed()) break;
      if (choice_waits(ram(), manager())) break;
      // The name editor path runs its own frames, so the rest of this pass is skipped; such a pass
      // uses up one count of the limit though more than one frame goes by.
      if (take_default_name()) continue;
      const bool source_wait = page_waits(ram(), manager());
      const ScriptPosition position = read_script_position(ram(), manager());
      gate_.observe(position.selector, position.label, ram().load16(verify_words::kGateVariable));
      trace(position, source_wait);
      // The key goes in before frame_tick so that the coming frame can read it.
      if (confirmer_.decide(source_wait, true)) press_key(window_, VK_RETURN);
      window_.frame_tick();
    }
    // Only a failed frame raises here. Running out of ticks falls through, and check_choice
    // reports it when it finds no waiting choice.
    if (failed()) throw std::runtime_error(stopped_message());
    paint_now(window_);
  }

  void check_choice() {
    // kChoiceB and kChoiceAMouse use the mouse, kChoiceA and kChoiceBKey the keys; the target
    // below is 1 for the two B modes and 0 for the two A modes.
    const bool mouse =
        mode_ == VerificationMode::kChoiceB || mode_ == VerificationMode::kChoiceAMouse;
    const std::uint32_t target =
        mode_ == VerificationMode::kChoiceB || mode_ == VerificationMode::kChoiceBKey ? 1 : 0;
    if (!choice_waits(ram(), manager()))
      throw std::runtime_error("Cold story did not reach ordinary choice");
    const std::uint64_t opened = ticks();
    const std::uint32_t choice = ram().load32(manager() + verify_words::kManagerChoice);
    if (ram().load32(choice + kChoiceCount) != 2)
      throw std::runtime_error("Unexpected first original choice table");

    // Gives both rows up to 120 frames to be fully revealed. Reaching the limit raises nothing by
    // itself; the text checks below decide.
    for (std::uint32_t k = 0; k < kRowsTicks && !failed(); ++k) {
      paint_now(window_);
      if (row_shown(0) && row_shown(1)) break;
      window_.frame_tick();
    }
    paint_now(window_);
    std::string texts[2];
    std::string sources[2];
    // A row may be split into several runs, so their texts are joined in order, while the source
    // key kept is that of the last run. Runs with other option values are skipped, which also
    // keeps the index within the two-element arrays.
    for (const TranslatedRun& run : runs()) {
      if (run.option != 0 && run.option != 1) continue;
      texts[run.option] += run.text;
      sources[run.option] = run.key;
    }
    // Equal source keys would mean both rows come from one source text, so the two options could
    // not be told apart.
    if (texts[0].empty() || texts[1].empty() || sources[0] == sources[1] ||
        window_.state().choice_rects.empty())
      throw std::runtime_error("First choice lacks distinct translated source rows");
    const std::string capture = mode_ == VerificationMode::kChoiceA
                                    ? qa_capture(window_, "di2-first-choice-zh-Hans.png")
                                    : std::string();
    // Both target values are read while the choice is still open, before any input, and compared
    // with the script's position after the transfer. Each array has one word per option: for
    // option 1 the selector is at 68 + 4 = 72 and the name at 28 + 4 = 32.
    const std::uint32_t target_selector =
        ram().load32(choice + kChoiceTargetSelectors + 4 * target);
    const std::string target_label =
        read_choice_label(ram(), ram().load32(choice + kChoiceTargetNames + 4 * target));

    if (mouse) {
      click_option(target);
    } else {
      // When the target already has the focus, it is first moved away and then back, so the
      // direction keys are seen to work. For target 0 with focus 0, Down must leave 0 and Up must
      // return to it; with focus 1, Up alone is pressed.
      const auto focus = [&] { return ram().load32(choice + kChoiceFocus); };
      if (focus() == target) {
        step_keys(target == 0 ? VK_DOWN : VK_UP);
        if (focus() == target)
          throw std::runtime_error("Original direction did not move choice focus");
      }
      step_keys(target == 0 ? VK_UP : VK_DOWN);
      if (focus() != target) throw std::runtime_error("Original direction did not restore target");
      press_key(window_, VK_RETURN);
    }

    // Neither the click nor Enter advances a frame itself, so this single frame takes the
    // confirmation in. Directly after it the manager must be waiting on the choice's own confirm
    // wait, with the focus still on the target.
    window_.frame_tick();
    const std::uint32_t owner = pending_wait();
    const std::uint32_t decided = ram().load32(verify_words::kChoiceConfirmWait);
    const std::uint32_t focus = ram().load32(choice + kChoiceFocus);
    if (failed() || owner == 0 || owner != decided || focus != target)
      throw std::runtime_error("Original choice confirmation at " + std::to_string(ticks()) +
                               ": context 0x" + hex(owner) + ", expected 0x" + hex(decided) +
                               ", slot0 0x" + hex(wait_context_slot(ram(), manager())) +
                               ", focus " + hex(focus) + ". " + window_.state().error_text);

    const std::uint64_t confirmed = ticks();
    // Follows the confirm wait until it is released or replaced by another. The loop may also end
    // at its limit; the position check below then decides whether the transfer took place.
    for (std::uint32_t k = 0; k < kTransferTicks; ++k) {
      const std::uint32_t now = pending_wait();
      if (now == 0 || now != ram().load32(verify_words::kChoiceConfirmWait) || failed()) break;
      window_.frame_tick();
    }
    if (failed()) throw std::runtime_error("Choice transfer: " + window_.state().error_text);

    // The position gives a numeric label, so it is turned into its name before it is compared with
    // the name from the choice record.
    const ScriptPosition position = read_script_position(ram(), manager());
    if (position.selector != target_selector ||
        script_label_name(ram(), manager(), position.label) != target_label)
      throw std::runtime_error("Choice transferred to an unexpected source label");

    JsonPairs pairs;
    pairs.text("status", "verified-cold-choice")
        .text("program", window_.story())
        .integer("opened_tick", static_cast<std::int64_t>(opened))
        .text("choice_capture", capture)
        .integer("source_wait_confirmations", confirmer_.confirmations())
        .text("input", mouse ? "mouse" : "keyboard")
        .integer("selected", target)
        .integer("confirmation_ticks", static_cast<std::int64_t>(ticks() - confirmed))
        .integer("target_selector", target_selector)
        .text("target_label", target_label)
        .text("a", texts[0])
        .text("b", texts[1])
        .text("a_source", sources[0])
        .text("b_source", sources[1]);
    finish_with_report(window_, json_object(pairs), "Could not write cold choice verification");
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  // Read afresh on each use rather than kept, like the session's memory above.
  std::uint32_t manager() { return ram().manager_address(); }
  bool failed() const { return !window_.state().error_text.empty(); }
  std::uint64_t ticks() const { return window_.state().tick_count; }
  std::uint32_t pending_wait() {
    return ram().load32(manager() + verify_words::kManagerInputOwner);
  }
  const std::vector<TranslatedRun>& runs() const { return window_.presentation().story_text.runs; }

  // A name editor met on the way takes its default name: the accept key, then Enter on the
  // confirmation's first answer.
  bool take_default_name() {
    if (!answer_name_editor(window_)) return false;
    window_.frame_tick();
    window_.frame_tick();
    // Two frames have passed without a decide call, so the confirmer's last press no longer
    // belongs to the tick just before.
    confirmer_.forget_press();
    return true;
  }

  // The watch decides whether a state yields a line; without one nothing is written. A trace that
  // could not be opened is passed over and does not stop the run.
  void trace(const ScriptPosition& position, bool source_wait) {
    if (!trace_) return;
    const std::optional<std::string> line =
        trace_watch_.line({ticks(), position.selector, position.label, position.offset,
                           pending_wait(), source_wait, ram().load16(verify_words::kGateVariable)});
    if (line) trace_ << *line;
  }

  // An option's translated row, fully revealed at full opacity.
  bool row_shown(std::int32_t option) const {
    for (const TranslatedRun& run : runs())
      if (run.option == option && run.shown == run.total && run.opacity == 255) return true;
    return false;
  }

  // Clicks the first rectangle carrying the option's value and leaves the next frame to the
  // caller.
  void click_option(std::uint32_t target) {
    for (const ValuedRect& rect : window_.state().choice_rects) {
      if (rect.value != static_cast<std::int32_t>(target)) continue;
      click_centre(window_, rect.rect, true);
      return;
    }
    throw std::runtime_error("Missing translated mouse rectangle");
  }

  // Two frames run after the key, so callers may read the focus as soon as this returns.
  void step_keys(WPARAM key) {
    press_key(window_, key);
    window_.frame_tick();
    window_.frame_tick();
  }

  std::string stopped_message() {
    const ScriptPosition position = read_script_position(ram(), manager());
    return window_.story() + " cold input stopped at tick " + std::to_string(ticks()) + " after " +
           std::to_string(confirmer_.confirmations()) + " page confirmations; selector " +
           std::to_string(position.selector) + ", label ID " + std::to_string(position.label) +
           ", script-relative cursor 0x" + hex(position.offset) + ", context 0x" +
           hex(wait_context_slot(ram(), manager())) + ". " + window_.state().error_text;
  }

  PlayerWindow& window_;
  VerificationMode mode_;
  std::ofstream trace_;
  PageConfirmer confirmer_;
  GateWatch gate_;
  TraceWatch trace_watch_;
};

bool choice_run(VerificationMode mode) {
  return mode == VerificationMode::kChoiceA || mode == VerificationMode::kChoiceB ||
         mode == VerificationMode::kChoiceAMouse || mode == VerificationMode::kChoiceBKey;
}

}  // namespace

void verify_cold_start_family(PlayerWindow& window) {
  const auto mode = static_cast<VerificationMode>(window.options().mode);
  // The cold-start runs whose end checks are built; the others refuse by name.
  if (!choice_run(mode)) raise_missing_native_service("verify_cold_start_family");
  ColdStart run(window);
  run.drive();
  run.check_choice();
}

}  // namespace hq7::platform::windows
