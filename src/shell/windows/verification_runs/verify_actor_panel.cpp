// The actor run's end check: vi4v played from a cold start to the actor card selection, which is
// then driven by the window's keys and clicks: language switches that leave the panel's artwork
// alone, Left and Right wrapping the focus over the four cards, Cancel that keeps the selection, a
// locked card refused, and a click on the first selectable card taking the script to its label.
#include <array>
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "shell/windows/verification_runs/cold_start_run.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

constexpr std::int32_t kCards = 4;
// The most frames stepped after the click while waiting for the script to arrive.
constexpr std::uint32_t kTransferTicks = 240;
constexpr std::uint32_t kLabelIndexLimit = 0xFFFF;
// Tested in the first word of a label's history entry.
constexpr std::uint32_t kVisitedBit = 0x10000000;

// The actor table: the card the game selected, then per card its target selector and label text.
constexpr std::uint32_t kSelectedCard = 4;
// Selector and label alternate in 8-byte steps: card 2 has its selector at 12 + 16 = 28 and its
// label at 32.
constexpr std::uint32_t kCardSelectors = 12;
constexpr std::uint32_t kCardLabels = 16;
// The script record's label count, label table and label history table (8 bytes a label).
constexpr std::uint32_t kLabelCount = 200;
constexpr std::uint32_t kLabelTable = 204;
constexpr std::uint32_t kLabelHistory = 312;
constexpr std::uint32_t kLabelName = 8;

// A copy of the panel at one moment, artwork included, so that a view taken earlier can be
// compared after the window has moved on.
struct PanelView {
  bool active = false;
  bool selecting = false;
  std::int32_t focus = 0;
  std::array<bool, kCards> selectable{};
  std::vector<std::uint8_t> artwork;
};

PanelView panel_view(ColdStartRun& run) {
  PlayerWindow& window = run.window();
  const ActorPanelSnapshot& snapshot = window.presentation().actor_snapshot;
  PanelView view;
  view.active = window.state().actor_panel_present;
  view.selecting = window.state().actor_selection_active;
  view.focus = snapshot.focus;
  for (std::int32_t k = 0; k < kCards; ++k)
    view.selectable[static_cast<std::size_t>(k)] = snapshot.card[static_cast<std::size_t>(k)] != 0;
  view.artwork = window.presentation().actor_layer.pixels;
  return view;
}

// Card k's click point: the game point (144 + 112 k, 216) on the stage.
void click_card(ColdStartRun& run, std::int32_t card) {
  const WindowLayout layout = run.window().current_layout();
  // Scales from the 640 x 448 game picture to the stage. For card 2 the game x is 144 + 224 = 368,
  // which on a stage 1280 wide lies 736 from its left edge.
  const std::int32_t x = layout.stage.left + MulDiv(144 + 112 * card, layout.stage.width(), 640);
  const std::int32_t y = layout.stage.top + MulDiv(216, layout.stage.height(), 448);
  click_at(run.window(), x, y, true);
  // Two frames let the game act on the click before the caller reads the panel.
  run.window().frame_tick();
  run.window().frame_tick();
}

std::uint32_t script_record(ColdStartRun& run) {
  return run.ram().load32(run.manager() + verify_words::kManagerScript);
}

std::string label_name_at(GuestRam& ram, std::uint32_t script, std::uint32_t index) {
  // The table holds 4-byte addresses of label entries; a zero address gives an empty name.
  const std::uint32_t entry = ram.load32(ram.load32(script + kLabelTable) + 4 * index);
  if (entry == 0) return {};
  std::string name;
  // Reading stops after 64 bytes when no terminator turns up, so a longer name comes back cut.
  for (std::uint32_t k = 0; k < 64; ++k) {
    const std::uint8_t byte = ram.load8(entry + kLabelName + k);
    if (byte == 0) break;
    name.push_back(static_cast<char>(byte));
  }
  return name;
}

std::uint32_t history_word(GuestRam& ram, std::uint32_t script, std::uint32_t index) {
  // Entries are 8 bytes long and only the first word is read.
  return ram.load32(ram.load32(script + kLabelHistory) + 8 * index);
}

}  // namespace

void check_actor_panel(ColdStartRun& run) {
  PlayerWindow& window = run.window();
  GuestRam& ram = run.ram();
  // The baseline for the checks that follow; it must be taken before any key is sent.
  const PanelView opened = panel_view(run);
  if (!opened.active || !opened.selecting || opened.artwork.empty())
    throw std::runtime_error("No genuine four-character selection");
  const std::uint64_t opened_tick = run.ticks();
  const std::int32_t focus = opened.focus;

  press_key(window, VK_F6);
  paint_now(window);
  const PanelView switched = panel_view(run);
  // The key is handled without stepping a frame, so the tick count must stand still. That way a
  // difference in artwork or focus can only come from the language switch.
  if (run.ticks() != opened_tick || switched.artwork != opened.artwork || switched.focus != focus)
    throw std::runtime_error("Text language changed original actor artwork");
  press_key(window, VK_F6);
  press_key(window, VK_F6);
  paint_now(window);
  const std::string capture = qa_capture(window, "vi4v-original-actor-panel.png");

  run.press_and_step(VK_LEFT);
  // Adding 3 modulo 4 is one step left without going negative: focus 0 wraps to 3, and 2 goes to
  // 1.
  if (panel_view(run).focus != (focus + 3) % kCards)
    throw std::runtime_error("Original left did not wrap across four cards");
  run.press_and_step(VK_RIGHT);
  if (panel_view(run).focus != focus)
    throw std::runtime_error("Original right did not restore card focus");
  run.press_and_step(VK_BACK);
  if (!panel_view(run).selecting)
    throw std::runtime_error("Original Cancel unexpectedly left the actor panel");

  // Finds the first locked and the first selectable card, -1 meaning none. A panel without a
  // locked card skips that check and reports -1; one without a selectable card raises.
  std::int32_t locked = -1;
  std::int32_t chosen = -1;
  for (std::int32_t k = 0; k < kCards; ++k) {
    const bool selectable = opened.selectable[static_cast<std::size_t>(k)];
    if (!selectable && locked < 0) locked = k;
    if (selectable && chosen < 0) chosen = k;
  }
  if (locked >= 0) {
    click_card(run, locked);
    const PanelView after = panel_view(run);
    // A locked card may take the focus, but the selection must stay open.
    if (!after.active || !after.selecting || after.focus != locked)
      throw std::runtime_error("Locked actor card left the choice");
  }
  if (chosen < 0) throw std::runtime_error("Original actor panel has no selectable cards");
  // The target is read from the actor table before the click, so the script's later position is
  // compared with a value fixed in advance.
  const std::uint32_t table = ram.load32(run.manager() + verify_words::kManagerActorTable);
  const auto card = static_cast<std::uint32_t>(chosen);
  const std::uint32_t target_selector = ram.load32(table + 8 * card + kCardSelectors);
  const std::string target = read_actor_label(ram, ram.load32(table + 8 * card + kCardLabels));

  const std::uint32_t script = script_record(run);
  const std::uint32_t count = ram.load32(script + kLabelCount);
  // Bounds the search below, which would otherwise follow whatever count the guest's memory holds.
  if (count > kLabelIndexLimit) throw std::runtime_error("Invalid original label index size");
  std::int64_t target_index = -1;
  for (std::uint32_t index = 0; index < count; ++index) {
    // Empty slots are skipped here because their empty name would match an empty target.
    if (ram.load32(ram.load32(script + kLabelTable) + 4 * index) == 0) continue;
    if (label_name_at(ram, script, index) != target) continue;
    // The name must be unique, since the history check follows one label index.
    if (target_index >= 0) throw std::runtime_error("Ambiguous original actor label");
    target_index = index;
  }
  if (target_index < 0)
    throw std::runtime_error("Actor target missing from original ScriptData index");
  const auto target_label = static_cast<std::uint32_t>(target_index);
  // Taken before the click, so that a visit recorded afterwards can be told from an older one.
  const std::uint32_t history_before = history_word(ram, script, target_label);

  click_card(run, chosen);
  bool reached = false;
  // Checks before it steps, because the two frames inside click_card may already have brought the
  // script to its target.
  for (std::uint32_t k = 0; k < kTransferTicks; ++k) {
    if (run.failed()) break;
    const ScriptPosition position = read_script_position(ram, run.manager());
    if (position.selector == target_selector && position.label < count &&
        label_name_at(ram, script, position.label) == target) {
      reached = true;
      break;
    }
    // The script can pass through the label between two checks. A visited bit that was clear
    // before the click and is set now, with the panel closed, counts as arrival too; a bit set
    // beforehand would prove nothing.
    if ((history_before & kVisitedBit) == 0 && !panel_view(run).active &&
        (history_word(ram, script, target_label) & kVisitedBit) != 0) {
      reached = true;
      break;
    }
    window.frame_tick();
  }
  // Tested first so that a failed frame reports its own error and not the general message below.
  if (run.failed()) throw std::runtime_error("Actor transfer: " + run.error_text());
  // Arrival is not enough: the game must also have recorded the clicked card as its selection.
  if (!reached || ram.load32(table + kSelectedCard) != card)
    throw std::runtime_error("Actor selection did not reach original script target");

  const ScriptPosition position = read_script_position(ram, run.manager());
  // The script may have run on since arrival, so this name can differ from target; it is empty
  // when the position lies outside the label table.
  const std::string observed =
      position.label < count ? label_name_at(ram, script, position.label) : std::string();
  JsonPairs pairs;
  // Every check above raises on failure, so reaching this point is what entitles the report to its
  // verified status and to the constant true for the artwork.
  pairs.text("status", "verified-actors")
      .integer("opened_tick", static_cast<std::int64_t>(opened_tick))
      .integer("cold_page_confirms", run.confirmations())
      .integer("locked_checked", locked)
      .integer("mouse_selected", chosen)
      .integer("target_selector", target_selector)
      .text("target", target)
      .text("observed_after_transfer", observed)
      .integer("target_history_before", history_before)
      .integer("target_history_after", history_word(ram, script, target_label))
      .boolean("art_unchanged_on_language_switch", true)
      .text("actor_capture", capture);
  finish_with_report(window, json_object(pairs), "Could not record actor selection");
}

}  // namespace hq7::platform::windows
