// The cold-start driver and the choice runs' end check: the choice runs stop at the first
// ordinary choice, check that both options show translated, pick the run's option by mouse or by
// keys, and check that the game's own choice logic takes the script to that option's label.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "shell/launch_options.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/cold_start_run.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/name_grid_view.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/loop_decisions.h"

namespace hq7::platform::windows {
namespace {

// These two limits count passes of the drive loop, not frames: a pass that answers a name editor
// runs extra frames but uses up one tick.
constexpr std::uint32_t kColdTicks = 50000;
constexpr std::uint32_t kColourTicks = 14000;
constexpr std::uint32_t kRowsTicks = 120;
constexpr std::uint32_t kTransferTicks = 200;

// The choice record: its option count, per option its target label's name and selector, and the
// focused option.
constexpr std::uint32_t kChoiceCount = 4;
// Both option arrays hold four-byte words, so entry k stands at the offset plus 4 * k: option 1
// has its name word at 28 + 4 = 32 and its selector at 68 + 4 = 72.
constexpr std::uint32_t kChoiceTargetNames = 28;
constexpr std::uint32_t kChoiceTargetSelectors = 68;
constexpr std::uint32_t kChoiceFocus = 360;

// A notice fully revealed at full opacity.
bool fully_shown(const TranslatedRun& run) { return run.shown == run.total && run.opacity == 255; }

}  // namespace

// Gives bare digits, so callers write the 0x themselves. A 32-bit value needs at most eight digits
// and the terminator, which fits the buffer.
std::string lower_hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

ColdStartRun::ColdStartRun(PlayerWindow& window)
    : window_(window), mode_(static_cast<VerificationMode>(window.options().mode)) {
  // The name run opens no trace. The others write theirs beside the report, under the report's
  // name with its extension swapped, and truncation drops the lines of an earlier run.
  if (mode_ == VerificationMode::kName) return;
  std::filesystem::path trace =
      verification_report_path(window.options(), window.story()).replace_extension(".trace.jsonl");
  trace_.open(trace, std::ios::binary | std::ios::trunc);
}

// Returns true only when the snow run has found its moment. False covers both a met stop condition
// and a used-up tick limit, so the end checks must test for themselves that the state they need
// was reached. A failure raises instead of returning.
bool ColdStartRun::drive() {
  const std::uint32_t limit = mode_ == VerificationMode::kColors ? kColourTicks : kColdTicks;
  for (std::uint32_t tick = 0; tick < limit; ++tick) {
    if (failed()) break;
    if (stop_condition()) break;
    // stop_condition returns false at a choice in the colour run, so the choice has to be answered
    // here or the script would stay on it until the limit.
    if (mode_ == VerificationMode::kColors && choice_waits(ram(), manager())) {
      // The colour run goes on past a choice: Enter on every other tick.
      if (confirmer_.decide(true, true)) press_key(window_, VK_RETURN);
      window_.frame_tick();
      continue;
    }
    // The name run leaves the editor alone because the open editor is its goal. For the others the
    // helper has already run its frames, so the rest of this pass is skipped.
    if (mode_ != VerificationMode::kName && take_default_name()) continue;
    // The wait and the script position are read before this pass's frame, so the gate, the trace
    // and the Enter decision all describe the same moment.
    const bool source_wait = page_waits(ram(), manager());
    const ScriptPosition position = read_script_position(ram(), manager());
    gate_.observe(position.selector, position.label, ram().load16(verify_words::kGateVariable));
    if (mode_ == VerificationMode::kSnow && snow_found(position)) return true;
    trace(position, source_wait);
    const std::vector<TranslatedRun>& shown = notices();
    // With no notice on screen Enter is allowed. Otherwise the key and opacity of the first notice
    // decide, which can hold back a page that the game itself would already let go.
    const bool allowed =
        shown.empty() || cold_start_enter_allowed(mode_ == VerificationMode::kColors,
                                                  shown.front().key, shown.front().opacity);
    if (confirmer_.decide(source_wait, allowed)) press_key(window_, VK_RETURN);
    window_.frame_tick();
  }
  // A failure breaks out of the loop just as a stop does, so it is told apart here, before the
  // final paint and the end checks.
  if (failed()) throw std::runtime_error(stopped_message());
  paint_now(window_);
  return false;
}

// The first frame takes the press. The second runs without it, so that the next press counts as a
// new one.
void ColdStartRun::press_and_step(WPARAM key) {
  press_key(window_, key);
  window_.frame_tick();
  window_.frame_tick();
}

// The run's own stop: the actor selection, the coloured quotation shown whole, the name editor;
// then a choice, in every run but the name and colour runs.
bool ColdStartRun::stop_condition() {
  // An actor run without its panel open falls through to the choice test below, so it too ends at
  // a choice. The colour and name cases return their own answer and never reach that test.
  switch (mode_) {
    case VerificationMode::kActors:
      if (window_.state().actor_selection_active) return true;
      break;
    case VerificationMode::kColors:
      for (const TranslatedRun& run : notices())
        if (run.key == kColouredQuotationKey && fully_shown(run)) return true;
      return false;
    case VerificationMode::kName: {
      NameGridGroup editor = name_grid_cell(ram(), manager());
      return editor.valid != 0;
    }
    default:
      break;
  }
  return choice_waits(ram(), manager());
}

// A name editor met on the way takes its default name: the accept key, then Enter on the
// confirmation's first answer.
bool ColdStartRun::take_default_name() {
  if (!answer_name_editor(window_)) return false;
  window_.frame_tick();
  window_.frame_tick();
  // The editor was answered and two frames ran without confirmer_ being asked, so its record of
  // the last press no longer fits the game.
  confirmer_.forget_press();
  return true;
}

void ColdStartRun::trace(const ScriptPosition& position, bool source_wait) {
  if (!trace_) return;
  const std::optional<std::string> line =
      trace_watch_.line({ticks(), position.selector, position.label, position.offset,
                         pending_wait(), source_wait, ram().load16(verify_words::kGateVariable)});
  if (!line) return;
  trace_ << *line;
  // The colour run flushes line by line, so what it has traced so far is in the file even if the
  // process ends early.
  if (mode_ == VerificationMode::kColors) trace_.flush();
}

std::string ColdStartRun::stopped_message() {
  const ScriptPosition position = read_script_position(ram(), manager());
  return window_.story() + " cold input stopped at tick " + std::to_string(ticks()) + " after " +
         std::to_string(confirmer_.confirmations()) + " page confirmations; selector " +
         std::to_string(position.selector) + ", label ID " + std::to_string(position.label) +
         ", script-relative cursor 0x" + lower_hex(position.offset) + ", context 0x" +
         lower_hex(wait_context_slot(ram(), manager())) + ". " + window_.state().error_text;
}

namespace {

// An option's translated row, fully revealed at full opacity.
bool row_shown(ColdStartRun& run, std::int32_t option) {
  for (const TranslatedRun& notice : run.notices())
    if (notice.option == option && fully_shown(notice)) return true;
  return false;
}

// Clicks the first rectangle that carries the option's number; an option without one raises.
void click_option(PlayerWindow& window, std::uint32_t target) {
  for (const ValuedRect& rect : window.state().choice_rects) {
    if (rect.value != static_cast<std::int32_t>(target)) continue;
    click_centre(window, rect.rect, true);
    return;
  }
  throw std::runtime_error("Missing translated mouse rectangle");
}

}  // namespace

// Works in a fixed order: wait for both rows, read the target's label from the choice record, pick
// the option, see the confirmation start, then compare where the script lands. The label is read
// before the pick, while the record still describes this choice.
void check_cold_choice(ColdStartRun& run) {
  PlayerWindow& window = run.window();
  GuestRam& ram = run.ram();
  const VerificationMode mode = run.mode();
  // kChoiceB clicks option 1, kChoiceAMouse clicks option 0, kChoiceBKey picks option 1 by keys,
  // and any other mode picks option 0 by keys.
  const bool mouse = mode == VerificationMode::kChoiceB || mode == VerificationMode::kChoiceAMouse;
  const std::uint32_t target =
      mode == VerificationMode::kChoiceB || mode == VerificationMode::kChoiceBKey ? 1 : 0;
  if (!choice_waits(ram, run.manager()))
    throw std::runtime_error("Cold story did not reach ordinary choice");
  const std::uint64_t opened = run.ticks();
  const std::uint32_t choice = ram.load32(run.manager() + verify_words::kManagerChoice);
  if (ram.load32(choice + kChoiceCount) != 2)
    throw std::runtime_error("Unexpected first original choice table");

  // Running out of frames raises nothing here; the text check below decides whether the rows are
  // good enough.
  for (std::uint32_t k = 0; k < kRowsTicks && !run.failed(); ++k) {
    paint_now(window);
    if (row_shown(run, 0) && row_shown(run, 1)) break;
    window.frame_tick();
  }
  paint_now(window);
  std::string texts[2];
  std::string sources[2];
  // One option's text may be spread over several notices, so the texts are joined, while the
  // source key kept is that of the last notice. Equal keys would mean both rows come from one
  // source line.
  for (const TranslatedRun& notice : run.notices()) {
    if (notice.option != 0 && notice.option != 1) continue;
    texts[notice.option] += notice.text;
    sources[notice.option] = notice.key;
  }
  if (texts[0].empty() || texts[1].empty() || sources[0] == sources[1] ||
      window.state().choice_rects.empty())
    throw std::runtime_error("First choice lacks distinct translated source rows");
  const std::string capture = mode == VerificationMode::kChoiceA
                                  ? qa_capture(window, "di2-first-choice-zh-Hans.png")
                                  : std::string();
  const std::uint32_t target_selector = ram.load32(choice + kChoiceTargetSelectors + 4 * target);
  const std::string target_label =
      read_choice_label(ram, ram.load32(choice + kChoiceTargetNames + 4 * target));

  if (mouse) {
    click_option(window, target);
  } else {
    const auto focus = [&] { return ram.load32(choice + kChoiceFocus); };
    // A focus already on the target is first moved away, so the arrow keys are seen to work. With
    // target 1 and focus 1, Up must leave 1 and Down must bring it back; with focus 0, the single
    // Down is enough.
    if (focus() == target) {
      run.press_and_step(target == 0 ? VK_DOWN : VK_UP);
      if (focus() == target)
        throw std::runtime_error("Original direction did not move choice focus");
    }
    run.press_and_step(target == 0 ? VK_UP : VK_DOWN);
    if (focus() != target) throw std::runtime_error("Original direction did not restore target");
    press_key(window, VK_RETURN);
  }

  // Both the click and the Enter are still waiting for a frame at this point, so one shared frame
  // takes either.
  window.frame_tick();
  const std::uint32_t owner = run.pending_wait();
  const std::uint32_t decided = ram.load32(verify_words::kChoiceConfirmWait);
  const std::uint32_t focus = ram.load32(choice + kChoiceFocus);
  // The pick counts once the pending wait is non-zero and equals the game's confirmation wait,
  // with the focus still on the target.
  if (run.failed() || owner == 0 || owner != decided || focus != target)
    throw std::runtime_error("Original choice confirmation at " + std::to_string(run.ticks()) +
                             ": context 0x" + lower_hex(owner) + ", expected 0x" +
                             lower_hex(decided) + ", slot0 0x" +
                             lower_hex(wait_context_slot(ram, run.manager())) + ", focus " +
                             lower_hex(focus) + ". " + run.error_text());

  const std::uint64_t confirmed = run.ticks();
  // Ends as soon as the confirmation wait is gone. If it lasts all 200 frames, the label
  // comparison below still has to pass.
  for (std::uint32_t k = 0; k < kTransferTicks; ++k) {
    const std::uint32_t now = run.pending_wait();
    if (now == 0 || now != ram.load32(verify_words::kChoiceConfirmWait) || run.failed()) break;
    window.frame_tick();
  }
  if (run.failed()) throw std::runtime_error("Choice transfer: " + run.error_text());

  // The label is compared by name as well as by selector, since the choice record gives a name and
  // the script position a numeric label.
  const ScriptPosition position = read_script_position(ram, run.manager());
  if (position.selector != target_selector ||
      script_label_name(ram, run.manager(), position.label) != target_label)
    throw std::runtime_error("Choice transferred to an unexpected source label");

  JsonPairs pairs;
  pairs.text("status", "verified-cold-choice")
      .text("program", window.story())
      .integer("opened_tick", static_cast<std::int64_t>(opened))
      .text("choice_capture", capture)
      .integer("source_wait_confirmations", run.confirmations())
      .text("input", mouse ? "mouse" : "keyboard")
      .integer("selected", target)
      .integer("confirmation_ticks", static_cast<std::int64_t>(run.ticks() - confirmed))
      .integer("target_selector", target_selector)
      .text("target_label", target_label)
      .text("a", texts[0])
      .text("b", texts[1])
      .text("a_source", sources[0])
      .text("b_source", sources[1]);
  finish_with_report(window, json_object(pairs), "Could not write cold choice verification");
}

void finish_cold_start(ColdStartRun& run) {
  switch (run.mode()) {
    case VerificationMode::kName:
      return check_name_entry(run);
    case VerificationMode::kColors:
      return check_source_colors(run);
    case VerificationMode::kActors:
      return check_actor_panel(run);
    case VerificationMode::kSnow:
      // Reached when the snow run's drive came back false, at a choice or at the tick limit.
      throw std::runtime_error("No verified snow/text overlap before this source context");
    default:
      return check_cold_choice(run);
  }
}

void verify_cold_start_family(PlayerWindow& window) {
  ColdStartRun run(window);
  // True means the snow run has met its goal, so no end check follows.
  if (run.drive()) return;
  finish_cold_start(run);
}

}  // namespace hq7::platform::windows
