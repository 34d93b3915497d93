#pragma once

// The native side of the game's choices: the choice entries (the small accessors of the choice
// task, answered by guest address), the hit test of a stage point against the options' glyphs,
// and the presenter step, which moves the option focus by keyboard and pointer, confirms a choice
// and transfers the script to the chosen option, describing every visible effect of the game's
// choice routines as an effect request for a frontend that draws them itself. In normal play the
// game's choices run as translated code and the frame passes no ChoiceServices, so nothing calls
// the step; the window asks the hit test while the game's own text is shown.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "guest/choice_input.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "script/choice_services.h"

namespace hq7 {

inline constexpr char kUnrecoveredChoiceEntryMessage[] = "Unrecovered choice entry 0x";
inline constexpr char kGlyphPoolCapacityMessage[] = "Source glyph pool count exceeds capacity";
inline constexpr char kInactiveGlyphNodesMessage[] = "Choice references inactive glyph nodes";
inline constexpr char kUnresolvedChoiceDependencyMessage[] =
    "choice: unresolved source dependency 0x";
inline constexpr char kChoiceContextTransactionMessage[] =
    "choice context requires caller transaction";
inline constexpr char kChoiceTransferTransactionMessage[] =
    "choice transfer requires caller transaction";
inline constexpr char kChoiceCountFocusMessage[] = "choice: invalid option count/focus";
inline constexpr char kChoiceSpecialModeMessage[] =
    "choice: special/scripted/autoplay mode not implemented in ordinary pipeline";
inline constexpr char kChoiceUnexpectedContextMessage[] = "choice: unexpected context";
inline constexpr char kChoiceMouseTargetMessage[] = "choice: mouse target outside original options";
inline constexpr char kChoiceMouseFocusMessage[] =
    "choice: source callback prevents bounded mouse focus navigation";
inline constexpr char kChoiceFrontendMissingMessage[] =
    "choice: frontend effect implementation missing";
inline constexpr char kChoiceNonfiniteStateMessage[] = "choice: nonfinite presentation task state";
inline constexpr char kChoiceFocusInvalidatedMessage[] = "choice: callback invalidated focus";
inline constexpr char kChoiceGlyphRangeMessage[] = "choice: invalid original glyph range";

// The accesses a presenter step (and a readback gate) may make.
inline constexpr std::uint64_t kChoiceStepAccessBudget = 8'000'000;

// The visible effect of one game routine, for a frontend to produce: the routine's guest address
// with what the kind needs. Fields a kind does not use are zero; a request without a glyph range
// has first 0 and last -1.
struct ChoiceEffectRequest {
  std::uint32_t kind = 0;
  std::uint32_t routine = 0;
  std::uint32_t argument = 0;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint8_t reserved[12] = {};
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  std::uint32_t p = 0;
  std::uint32_t q = 0;
  std::uint32_t r = 0;
  std::uint32_t s = 0;
};
static_assert(sizeof(ChoiceEffectRequest) == 72);

// The kinds of effect request.
struct ChoiceEffectKind {
  // An option's glyphs: taking the focus (or restoring it), dimmed beside the confirmed one, and
  // the confirmed one at the transfer.
  static constexpr std::uint32_t kFocusGlyphs = 0;
  static constexpr std::uint32_t kDimGlyphs = 1;
  static constexpr std::uint32_t kTransferGlyphs = 2;
  static constexpr std::uint32_t kFocusMark = 3;
  static constexpr std::uint32_t kHideMark = 4;
  static constexpr std::uint32_t kTransferStart = 5;
  static constexpr std::uint32_t kOverlay = 6;
  static constexpr std::uint32_t kSignalTask = 7;
  static constexpr std::uint32_t kTextColour = 8;
  static constexpr std::uint32_t kReadbackTask = 9;
  static constexpr std::uint32_t kPauseTask = 10;
};

// What a presenter step (or a readback gate) leaves for its caller.
struct ChoiceStepResult {
  std::uint64_t status = 0;
  // A confirmation or a transfer still waits for its effects.
  std::uint8_t confirm_pending = 0;
  // The script was transferred to the chosen option.
  std::uint8_t transferred = 0;
  std::uint8_t readback_shown = 0;
  // The choice task's focus when the step returned.
  std::uint32_t focus = 0;
  std::vector<ChoiceEffectRequest> requests;
};

// The choice task's accessors by guest address (0x117D00 to 0x11E828): a0 the choice task.
// Words read are sign-extended. Any other address raises "Unrecovered choice entry 0x" and the
// address.
std::uint64_t run_choice_entry(GuestRam& ram, std::uint32_t entry, std::uint32_t a0,
                               std::uint64_t a1);

// The router's server of the choice entry range.
class ChoiceEntries final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// The option of the game's own choice under stage point (x, y) of the 640 x 448 stage, tested row
// by row against the extent of the glyphs of each option's first range on the point's row; none
// outside the stage (without a read), while the choice handler is not current, or for a task that
// is not an ordinary choice of 1 to 10 options. Only reads guest memory. A glyph pool or range
// beyond what the pool holds raises.
std::optional<std::uint32_t> choice_option_at_point(GuestRam& ram, std::uint32_t manager,
                                                    std::int32_t x, std::int32_t y);

// Returns when services answers the game routine at address itself; else raises "choice:
// unresolved source dependency 0x" and the address in eight digits.
void require_choice_handler(ChoiceServices& services, std::uint32_t address);

// Returns when services implements each of the frontend effect features, asked in order; else
// raises "choice: frontend effect implementation missing".
void require_choice_features(ChoiceServices& services, std::span<const int> features);

// ChoiceServices::invoke for the game routine at address with the arguments, widened to 64 bits
// in guest argument order (a call without arguments passes none).
std::uint64_t invoke_choice_routine(GuestRam& ram, ChoiceServices& services, std::uint32_t address,
                                    std::span<const std::uint64_t> arguments);

// The manager's choice task, refused unless it is an ordinary choice with a valid focus.
std::uint32_t active_choice_task(GuestRam& ram, std::uint32_t manager);

// The effects of option i's two glyph ranges (argument 0 the first, 1 the second), each range
// checked before its request is appended.
struct ChoiceColour {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
};
void request_option_glyph_effects(GuestRam& ram, std::uint32_t task, std::uint32_t option,
                                  std::uint32_t kind, std::uint32_t routine,
                                  ChoiceStepResult& result, ChoiceColour colour, float a);
// The focused option's glyphs at their resting level: read options dimmer, the colour mode's own
// tint.
void request_focus_glyph_effect(GuestRam& ram, std::uint32_t manager, std::uint32_t task,
                                ChoiceStepResult& result);
// One step of the focus (direction +1 or -1), wrapping at the ends or not, through the game's
// focus callback when it has one; the focus mark follows.
void move_choice_focus(GuestRam& ram, std::uint32_t manager, std::uint32_t task, int direction,
                       bool wrap, ChoiceServices& services, ChoiceStepResult& result);

class ChoicePresenter {
 public:
  // The dispatcher runs the script's transfer to the chosen option.
  explicit ChoicePresenter(const GuestCallDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  // navigate under a budget and a transaction of its own: committed on success, rolled back when
  // it raises. Refuses to nest in another budget or transaction.
  ChoiceStepResult& step(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                         const ChoiceInput& input, ChoiceServices& services) const;
  // One step of the choice in its caller's transaction: with the choice handler current the focus
  // moves and a confirmation hands over to the transfer handler; with the transfer handler current
  // the script is transferred to the focused option and the normal handler installed.
  ChoiceStepResult& navigate(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                             const ChoiceInput& input, ChoiceServices& services) const;

 private:
  void confirm(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager, std::uint32_t task,
               ChoiceServices& services) const;
  void transfer(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager, std::uint32_t task,
                ChoiceServices& services) const;

  const GuestCallDispatcher& dispatcher_;
};

}  // namespace hq7
