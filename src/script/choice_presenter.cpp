/*
 * Runs one step of a guest program's choice prompt: pad or mouse input moves the focus or confirms
 * it, and the chosen option's target then goes to a nested script call. step wraps navigate in a
 * transaction; navigate selects the phase by the handler in the manager's mode word. confirm
 * installs the transfer handler, so the script call waits for a later step, and transfer installs
 * the normal one. State changes go straight into guest RAM, while visible effects are appended to
 * ChoiceStepResult as requests. Callbacks run through the services receive the same RAM, so focus
 * is read again after them.
 */
#include "script/choice_presenter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

#include "guest/choice_record.h"
#include "guest/cursor_sprite.h"
#include "guest/effect_task.h"
#include "guest/font_records.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/native_access_budget.h"
#include "guest/nested_guest_call.h"
#include "guest/page_record.h"
#include "guest/source_services.h"
#include "script/registration_calls.h"

namespace hq7 {

namespace {

using M = ManagerRecord;
using T = ChoiceRecord;

// The stage the hit test covers.
constexpr std::uint32_t kStageWidth = 640;
constexpr std::uint32_t kStageHeight = 448;

// The entries of the choice task.
struct Entry {
  static constexpr std::uint32_t kSetState = 0x117D00;
  static constexpr std::uint32_t kFirstX = 0x117D08;
  static constexpr std::uint32_t kBuildingLast = 0x117D10;
  static constexpr std::uint32_t kFocusName = 0x117D28;
  static constexpr std::uint32_t kFocusBlock = 0x117D40;
  static constexpr std::uint32_t kState = 0x117D58;
  static constexpr std::uint32_t kFocusFirst = 0x117E08;
  static constexpr std::uint32_t kFocusLast = 0x117E18;
  static constexpr std::uint32_t kCommandContext = 0x118E20;
  static constexpr std::uint32_t kForcedMode = 0x118E28;
  static constexpr std::uint32_t kForcedDecision = 0x118E30;
  static constexpr std::uint32_t kAlwaysOne = 0x11E828;
};

// The input handlers of a choice: the choice handler's table and its first word, and the
// singleton words (with their getters) of the transfer and the normal handler.
struct Handler {
  static constexpr std::uint32_t kChoiceTable = 0x22379C;
  static constexpr std::uint32_t kChoiceInput = 0x11E748;
  static constexpr std::uint32_t kTransferWord = 0x235F0C;
  static constexpr std::uint32_t kTransferGetter = 0x11EB28;
  static constexpr std::uint32_t kNormalWord = 0x235F3C;
  static constexpr std::uint32_t kNormalGetter = 0x120280;
};

// The game's confirm and focus callbacks: 0 when none is installed.
constexpr std::uint32_t kConfirmCallbackWord = 0x1E4AB7C;
constexpr std::uint32_t kFocusCallbackWord = 0x1E4AB80;

// The routines whose visible effects the requests stand for.
struct Effect {
  static constexpr std::uint32_t kFocusRestore = 0x118150;
  static constexpr std::uint32_t kFocusTake = 0x118BF8;
  static constexpr std::uint32_t kFocusMark = 0x118308;
  static constexpr std::uint32_t kHideFocusMark = 0x16CC38;
  static constexpr std::uint32_t kTransferStart = 0x118250;
  static constexpr std::uint32_t kOverlayStart = 0x17D3B8;
  static constexpr std::uint32_t kOverlayLevelStep = 0x17D3E0;
  static constexpr std::uint32_t kDimOption = 0x117E30;
  static constexpr std::uint32_t kTransferOption = 0x117EE8;
  static constexpr std::uint32_t kSignalTask = 0x119E70;
};

// The frontend features a confirmation, a focus move and a transfer need.
constexpr int kConfirmFeatures[] = {0, 4, 1, 6, 7};
constexpr int kFocusFeatures[] = {0, 3};
constexpr int kTransferFeatures[] = {5, 2};

// The choice overlay task at ManagerRecord::kChoiceTask and the sub-task its payload word names.
struct Overlay {
  static constexpr std::uint32_t kUpdateRoutine = 20;
  static constexpr std::uint32_t kSubTask = 44;
  // The sub-task's float level, its target word and the word the target is copied from.
  static constexpr std::uint32_t kLevel = 16;
  static constexpr std::uint32_t kTarget = 20;
  static constexpr std::uint32_t kStartLevel = 24;
};

// The record at ManagerRecord::kResumeRecord whose word +20 a transfer sets.
constexpr std::uint32_t kTransferredWord = 20;

// Pad bits of the presenter.
struct Button {
  static constexpr std::uint16_t kUp = 0x0010;
  static constexpr std::uint16_t kDown = 0x0040;
  static constexpr std::uint16_t kNext = 0x8000;
  static constexpr std::uint16_t kConfirmA = 0x0100;
  static constexpr std::uint16_t kConfirmB = 0x2000;
};

// The focus mark stands 18 pixels left of an option's text and 6 below its top.
constexpr std::int32_t kFocusMarkLeft = 18;
constexpr std::int32_t kFocusMarkDrop = 6;

// Resting focus levels: read options dimmer; the colour mode's tint.
constexpr std::uint32_t kUnreadLevel = 128;
constexpr std::uint32_t kReadLevel = 64;
constexpr ChoiceColour kColourModeFocus{92, 128, 128};
constexpr ChoiceColour kFocusTakeColour{128, 64, 64};
constexpr ChoiceColour kBlack{0, 0, 0};
constexpr float kDimLevelStep = -8.0f;

// Widens a guest word as a signed 32-bit value: 0x00117D00 stays as it is, while 0x80000000
// becomes 0xFFFFFFFF80000000.
std::uint64_t sign_extend(std::uint32_t word) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(word)));
}

// Glyph indexes and text positions go through here because they are compared and offset as signed
// numbers; a stored 0xFFFFFFFF has to read as -1 for the range checks to catch it.
std::int32_t signed_word(GuestRam& ram, std::uint32_t address) {
  return static_cast<std::int32_t>(ram.load32(address));
}

std::uint32_t option_count(GuestRam& ram, std::uint32_t task) {
  return ram.load32(task + T::kCount);
}
std::uint32_t focus_of(GuestRam& ram, std::uint32_t task) { return ram.load32(task + T::kFocus); }

// Excluding 0 also means that count - 1 cannot wrap round for a task that has passed this check.
bool is_ordinary_count(std::uint32_t count) { return count >= 1 && count <= T::kMaxOptions; }

// The handler in a singleton word, or the one its getter answers through the services.
std::uint32_t handler_of(GuestRam& ram, ChoiceServices& services, std::uint32_t word,
                         std::uint32_t getter) {
  // A singleton word stays 0 until its handler exists. Only then is the getter needed, and the
  // services must accept its address before it is invoked; the low 32 bits of its answer are the
  // handler.
  const std::uint32_t handler = ram.load32(word);
  if (handler != 0) return handler;
  require_choice_handler(services, getter);
  return static_cast<std::uint32_t>(invoke_choice_routine(ram, services, getter, {}));
}

// Accepts an inclusive range inside a list of limit glyphs. A last one below first means no
// glyphs: 5 to 4 passes, 5 to 3 throws. Testing first < 0 before computing first - 1 keeps the
// subtraction from overflowing.
void check_glyph_range(std::int32_t first, std::int32_t last, std::int32_t limit) {
  if (last >= limit || first < 0 || last < first - 1) {
    throw std::runtime_error(kChoiceGlyphRangeMessage);
  }
}

// Guest RAM is written in words, so a float is stored as its bit pattern rather than converted to
// an integer: 1.0f becomes 0x3F800000.
std::uint32_t float_word(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace

// Answers one small accessor of the choice task by its entry address, with the task in a0. Only
// the state setter uses a1 and writes RAM; the others return a loaded word sign-extended, or 0 or
// 1. An address outside the switch throws.
std::uint64_t run_choice_entry(GuestRam& ram, std::uint32_t entry, std::uint32_t a0,
                               std::uint64_t a1) {
  const std::uint32_t task = a0;
  switch (entry) {
    case Entry::kSetState:
      ram.store32(task + T::kState, static_cast<std::uint32_t>(a1));
      return 0;
    case Entry::kFirstX:
      return sign_extend(ram.load32(task + T::kTextX));
    case Entry::kBuildingLast:
      // The comparison is signed, so a count of 0 gives a limit of -1 and building index 0 already
      // answers 1. With three options, index 1 answers 0 and index 2 answers 1.
      return signed_word(ram, task + T::kBuilding) >= signed_word(ram, task + T::kCount) - 1 ? 1
                                                                                             : 0;
    case Entry::kFocusName:
      // The focus indexes the array without a check against the count here, so a caller needs a
      // task whose focus is in range.
      return sign_extend(ram.load32(T::word(task + T::kTargetNames, focus_of(ram, task))));
    case Entry::kFocusBlock:
      return sign_extend(ram.load32(T::word(task + T::kTargetBlocks, focus_of(ram, task))));
    case Entry::kState:
      return sign_extend(ram.load32(task + T::kState));
    case Entry::kFocusFirst:
      return focus_of(ram, task) == 0 ? 1 : 0;
    case Entry::kFocusLast:
      // Unlike the building test above, this is an unsigned test for equality: with a count of 0
      // the right side wraps to 0xFFFFFFFF and focus 0 does not count as last.
      return focus_of(ram, task) == option_count(ram, task) - 1 ? 1 : 0;
    case Entry::kCommandContext:
      return sign_extend(ram.load32(task + T::kCommandContext));
    case Entry::kForcedMode:
      return sign_extend(ram.load32(task + T::kForcedMode));
    case Entry::kForcedDecision:
      return sign_extend(ram.load32(task + T::kForcedDecision));
    case Entry::kAlwaysOne:
      return 1;
    default:
      throw std::runtime_error(std::string(kUnrecoveredChoiceEntryMessage) +
                               guest_address_text(entry).substr(2));
  }
}

std::uint64_t ChoiceEntries::call(const RoutedCall& call) {
  return run_choice_entry(call.ram, call.target(), call.a0(), call.a1());
}

// Finds the option under a stage point, or nothing when the point is off the stage, another
// handler is active or the choice is not in state 1. Inconsistent glyph data throws instead of
// counting as a miss. When options overlap, the lowest index wins.
std::optional<std::uint32_t> choice_option_at_point(GuestRam& ram, std::uint32_t manager,
                                                    std::int32_t x, std::int32_t y) {
  // As unsigned numbers, negative coordinates become huge, so the one comparison with each stage
  // size rejects both sides: x = -1 turns into 4294967295.
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  if (ux >= kStageWidth || uy >= kStageHeight) return std::nullopt;
  const std::uint32_t handler = ram.load32(manager + M::kModeObject);
  // Two loads lead to the handler's identity: the handler's first word is its table, and the
  // table's first word is compared with the choice handler's input routine.
  if (ram.load32(ram.load32(handler)) != Handler::kChoiceInput) return std::nullopt;
  const std::uint32_t task = ram.load32(manager + M::kChoiceRecord);
  const std::uint32_t count = option_count(ram, task);
  if (!is_ordinary_count(count) || ram.load32(task + T::kState) != 1) return std::nullopt;

  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  const std::uint32_t pool =
      ram.load32(ram.load32(font + FontObject::kFirstList) + GlyphList::kPool);
  const std::uint32_t used = ram.load32(pool + GlyphPool::kUsed);
  // The used count comes from guest memory and sizes the array read below, so it must fit both the
  // fixed capacity of the first list and the capacity the pool itself states.
  if (used > GlyphPool::kFirstListCapacity || used > ram.load32(pool + GlyphPool::kCapacity)) {
    throw std::runtime_error(kGlyphPoolCapacityMessage);
  }
  const std::uint32_t records = ram.load32(pool + GlyphPool::kRecords);
  // One check for the whole array; the rectangles are then read straight from the image.
  ram.check(records, std::uint64_t{used} * GlyphRecord::kSize);
  // Reads one edge of a glyph's rectangle without a check of its own. It relies on the ram.check
  // above and on glyph staying below used, which the range test in the loop ensures.
  const auto edge = [&](std::uint32_t glyph, std::uint32_t offset) {
    return static_cast<std::int32_t>(ram.raw_load32(records + GlyphRecord::kSize * glyph + offset));
  };
  for (std::uint32_t option = 0; option < count; ++option) {
    const std::int32_t first = signed_word(ram, T::word(task + T::kFirstGlyphA, option));
    const std::int32_t last = signed_word(ram, T::word(task + T::kLastGlyphA, option));
    // Here the limit is the number of glyphs in use, not the list's capacity, since a record
    // beyond it was not covered by the check on the array.
    if (first < 0 || last < first - 1 || last >= static_cast<std::int32_t>(used)) {
      throw std::runtime_error(kInactiveGlyphNodesMessage);
    }
    // These start values form an empty span: if no glyph of the option crosses row y, left stays
    // 640 and right 0, and no x can match.
    std::int32_t left = static_cast<std::int32_t>(kStageWidth);
    std::int32_t right = 0;
    for (std::int32_t glyph = first; glyph <= last; ++glyph) {
      const auto g = static_cast<std::uint32_t>(glyph);
      // Only glyphs whose rows include y widen the span, with the top edge inside and the bottom
      // edge outside. An option of several lines is thus measured line by line, not as one box.
      if (edge(g, GlyphRecord::kY0) > y || y >= edge(g, GlyphRecord::kY1)) continue;
      left = std::min(left, edge(g, GlyphRecord::kX0));
      right = std::max(right, edge(g, GlyphRecord::kX1));
    }
    // The span joins the glyphs of the row, so gaps between them count as hits: glyphs at 100 to
    // 120 and 130 to 150 accept x = 125 and x = 149, but not 150.
    if (left <= x && x < right) return option;
  }
  return std::nullopt;
}

// Callers run this before they append requests that depend on the features, so an unsupported one
// stops the operation early, at the first missing entry.
void require_choice_features(ChoiceServices& services, std::span<const int> features) {
  for (const int feature : features) {
    if (!services.supports(feature)) throw std::runtime_error(kChoiceFrontendMissingMessage);
  }
}

std::uint64_t invoke_choice_routine(GuestRam& ram, ChoiceServices& services, std::uint32_t address,
                                    std::span<const std::uint64_t> arguments) {
  // The call record only points at the caller's arguments, which must outlive the invocation; an
  // empty list is passed as a null pointer with size 0.
  const ChoiceHookCall call{arguments.empty() ? nullptr : arguments.data(), arguments.size()};
  return services.invoke(ram, address, &call);
}

void require_choice_handler(ChoiceServices& services, std::uint32_t address) {
  if (!services.accepts(address)) {
    throw std::runtime_error(kUnresolvedChoiceDependencyMessage + eight_digit_hex(address));
  }
}

// Returns the task only for a plain choice: count in range, focus below it, state 1, and no forced
// mode, special mode or auto advance. The rest of the step indexes the option arrays by focus on
// the strength of this check.
std::uint32_t active_choice_task(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t task = ram.load32(manager + M::kChoiceRecord);
  const std::uint32_t count = option_count(ram, task);
  if (!is_ordinary_count(count) || focus_of(ram, task) >= count) {
    throw std::runtime_error(kChoiceCountFocusMessage);
  }
  if (ram.load32(task + T::kState) != 1 || ram.load32(task + T::kForcedMode) != 0 ||
      ram.load32(task + T::kSpecial) != 0 || ram.load32(manager + M::kAutoAdvanceActive) != 0) {
    throw std::runtime_error(kChoiceSpecialModeMessage);
  }
  return task;
}

// Appends two requests for one option, one for each glyph list; argument 0 names the first list
// and 1 the second. The glyphs themselves are not touched. A bad second range throws after the
// first request has been appended.
void request_option_glyph_effects(GuestRam& ram, std::uint32_t task, std::uint32_t option,
                                  std::uint32_t kind, std::uint32_t routine,
                                  ChoiceStepResult& result, ChoiceColour colour, float a) {
  struct Range {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t limit;
  };
  const Range ranges[] = {{T::kFirstGlyphA, T::kLastGlyphA, GlyphPool::kFirstListCapacity},
                          {T::kFirstGlyphB, T::kLastGlyphB, GlyphPool::kSecondListCapacity}};
  for (std::uint32_t argument = 0; argument < 2; ++argument) {
    const Range& range = ranges[argument];
    const std::int32_t first = signed_word(ram, T::word(task + range.first, option));
    const std::int32_t last = signed_word(ram, T::word(task + range.last, option));
    // The bounds here are the capacities of the two lists, so this check is looser than the one in
    // the hit test, which uses the number of glyphs in use.
    check_glyph_range(first, last, static_cast<std::int32_t>(range.limit));
    ChoiceEffectRequest request;
    request.kind = kind;
    request.routine = routine;
    request.argument = argument;
    request.first = first;
    request.last = last;
    request.red = colour.red;
    request.green = colour.green;
    request.blue = colour.blue;
    request.a = a;
    result.requests.push_back(request);
  }
}

// Requests the resting colour for the option that holds the focus now, so it has to run before the
// focus word changes. A nonzero gate word selects the fixed tint; otherwise the grey level is 64
// for a dimmed option and 128 for the rest.
void request_focus_glyph_effect(GuestRam& ram, std::uint32_t manager, std::uint32_t task,
                                ChoiceStepResult& result) {
  const std::uint32_t focus = focus_of(ram, task);
  ChoiceColour colour = kColourModeFocus;
  if (ram.load32(manager + M::kGateWord) == 0) {
    const std::uint32_t level =
        choice_option_dimmed(ram, manager, task, focus) ? kReadLevel : kUnreadLevel;
    colour = {level, level, level};
  }
  request_option_glyph_effects(ram, task, focus, ChoiceEffectKind::kFocusGlyphs,
                               Effect::kFocusRestore, result, colour, 0.0f);
}

// Moves the focus by one option: forward for a positive direction, backward otherwise. At an end
// it wraps or stays. Even when it stays, the requests are appended and the callback runs. The
// order is old option restored, focus stored, callback, mark moved, new option coloured.
void move_choice_focus(GuestRam& ram, std::uint32_t manager, std::uint32_t task, int direction,
                       bool wrap, ChoiceServices& services, ChoiceStepResult& result) {
  const std::uint32_t callback = ram.load32(kFocusCallbackWord);
  // Checked before anything is requested or stored, so a callback that the services do not accept
  // stops the move at its start.
  if (callback != 0) require_choice_handler(services, callback);
  require_choice_features(services, kFocusFeatures);
  request_focus_glyph_effect(ram, manager, task, result);

  const std::uint32_t count = option_count(ram, task);
  std::uint32_t focus = focus_of(ram, task);
  if (direction > 0) {
    ++focus;
    // With three options, a step forward from 2 lands on 0 when wrapping and stays on 2 when not.
    if (focus >= count) focus = wrap ? 0 : count - 1;
  } else if (focus > 0) {
    --focus;
  } else {
    focus = wrap ? count - 1 : 0;
  }
  // The new focus must be in RAM before the callback runs, because the callback gets the same RAM
  // and may read or replace it.
  ram.store32(task + T::kFocus, focus);
  if (callback != 0) {
    require_choice_handler(services, callback);
    const std::uint64_t argument = focus;
    invoke_choice_routine(ram, services, callback, {&argument, 1});
  }

  // The callback may have changed the focus or the count, so both are loaded again, and the mark
  // and colour follow the focus it left. An index outside the count would read beyond the option's
  // entries.
  const std::uint32_t landed = focus_of(ram, task);
  if (landed >= option_count(ram, task)) throw std::runtime_error(kChoiceFocusInvalidatedMessage);
  // Text at x = 100, y = 200 puts the mark at 82, 206. The same pair goes into the request and the
  // sprite's target words, which keeps the two in agreement.
  const auto x =
      static_cast<float>(signed_word(ram, T::word(task + T::kTextX, landed)) - kFocusMarkLeft);
  const auto y =
      static_cast<float>(signed_word(ram, T::word(task + T::kTextY, landed)) + kFocusMarkDrop);
  ChoiceEffectRequest mark;
  mark.kind = ChoiceEffectKind::kFocusMark;
  mark.routine = Effect::kFocusMark;
  mark.b = x;
  mark.c = y;
  result.requests.push_back(mark);
  const std::uint32_t sprite = CursorSprite::at(CursorSprite::kChoiceFocusMark);
  ram.store32(sprite + CursorSprite::kTargetX, float_word(x));
  ram.store32(sprite + CursorSprite::kTargetY, float_word(y));
  request_option_glyph_effects(ram, task, landed, ChoiceEffectKind::kFocusGlyphs,
                               Effect::kFocusTake, result, kFocusTakeColour, 0.0f);
}

// The commit is reached only when navigate returns normally; an exception leaves the transaction
// uncommitted. The result lies outside guest RAM, so it may still hold requests from a step that
// threw and should not be used then.
ChoiceStepResult& ChoicePresenter::step(ChoiceStepResult& result, GuestRam& ram,
                                        std::uint32_t manager, const ChoiceInput& input,
                                        ChoiceServices& services) const {
  const NativeAccessBudget budget(ram, kChoiceStepAccessBudget);
  GuestTransaction transaction(ram);
  navigate(result, ram, manager, input, services);
  transaction.commit();
  return result;
}

// Clears the result and runs one phase on the caller's transaction, which must be open already. A
// mouse target takes precedence over the pad's direction buttons, and a confirmation is handled
// after the move, so one step can do both.
ChoiceStepResult& ChoicePresenter::navigate(ChoiceStepResult& result, GuestRam& ram,
                                            std::uint32_t manager, const ChoiceInput& input,
                                            ChoiceServices& services) const {
  if (!ram.in_transaction()) throw std::logic_error(kChoiceContextTransactionMessage);
  result = ChoiceStepResult{};
  result.status = 1;
  const std::uint32_t task = active_choice_task(ram, manager);
  const std::uint32_t handler = ram.load32(manager + M::kModeObject);
  // The transfer word is 0 while its handler does not exist; without the nonzero test, an empty
  // mode word would match it and start a transfer that nobody confirmed.
  if (handler != 0 && handler == ram.load32(Handler::kTransferWord)) {
    transfer(result, ram, manager, task, services);
    result.focus = focus_of(ram, task);
    return result;
  }
  if (ram.load32(handler) != Handler::kChoiceTable) {
    throw std::runtime_error(kChoiceUnexpectedContextMessage);
  }
  if (input.choice_index >= 0) {
    const auto target = static_cast<std::uint32_t>(input.choice_index);
    if (target >= option_count(ram, task)) throw std::runtime_error(kChoiceMouseTargetMessage);
    // The mouse target is reached one option at a time, so each option on the way gets its
    // callback and effects: from 0 to 3 takes three moves. The bound matters because a callback
    // can change the focus and could otherwise keep the loop going forever.
    const std::uint32_t steps = option_count(ram, task);
    for (std::uint32_t i = 0; i < steps && focus_of(ram, task) != target; ++i) {
      move_choice_focus(ram, manager, task, focus_of(ram, task) < target ? 1 : -1, false, services,
                        result);
    }
    // Covers the case where callbacks kept pulling the focus away until the permitted moves ran
    // out.
    if (focus_of(ram, task) != target) throw std::runtime_error(kChoiceMouseFocusMessage);
  } else if ((input.buttons & (Button::kNext | Button::kDown)) != 0) {
    // Next wraps from the last option to the first, while Down stops at the last. If both are
    // pressed, the Down bit turns wrapping off.
    move_choice_focus(ram, manager, task, 1, (input.buttons & Button::kDown) == 0, services,
                      result);
  } else if ((input.buttons & Button::kUp) != 0) {
    move_choice_focus(ram, manager, task, -1, false, services, result);
  }
  if ((input.buttons & (Button::kConfirmA | Button::kConfirmB)) != 0 || input.choice_click) {
    confirm(result, ram, manager, task, services);
  }
  result.focus = focus_of(ram, task);
  return result;
}

// Closes the choice visually and hands over to the transfer handler without calling the script.
// Callback, features and getter are checked first, so a missing dependency is found before the
// first store.
void ChoicePresenter::confirm(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                              std::uint32_t task, ChoiceServices& services) const {
  if (const std::uint32_t callback = ram.load32(kConfirmCallbackWord); callback != 0) {
    require_choice_handler(services, callback);
  }
  require_choice_features(services, kConfirmFeatures);
  if (ram.load32(Handler::kTransferWord) == 0) {
    require_choice_handler(services, Handler::kTransferGetter);
  }
  request_focus_glyph_effect(ram, manager, task, result);

  const std::uint32_t sprite = CursorSprite::at(CursorSprite::kChoiceFocusMark);
  ram.store32(sprite + CursorSprite::kShown, 0);
  ram.store32(sprite + CursorSprite::kHeldByInputMode, 0);
  ChoiceEffectRequest hide;
  hide.kind = ChoiceEffectKind::kHideMark;
  hide.routine = Effect::kHideFocusMark;
  hide.argument = CursorSprite::kChoiceFocusMark;
  result.requests.push_back(hide);

  const std::uint32_t overlay = ram.load32(manager + M::kChoiceTask);
  const std::uint32_t sub_task = ram.load32(overlay + Overlay::kSubTask);
  const std::uint32_t start_level = ram.load32(sub_task + Overlay::kStartLevel);
  const std::uint32_t level = ram.load32(sub_task + Overlay::kLevel);
  // An infinite or NaN level throws before either is copied to the target or into a request, where
  // the level step would have to work towards it.
  if (!std::isfinite(std::bit_cast<float>(start_level)) ||
      !std::isfinite(std::bit_cast<float>(level))) {
    throw std::runtime_error(kChoiceNonfiniteStateMessage);
  }
  ram.store32(sub_task + Overlay::kTarget, start_level);
  ram.store32(overlay + Overlay::kUpdateRoutine, Effect::kOverlayLevelStep);
  ChoiceEffectRequest start;
  start.kind = ChoiceEffectKind::kOverlay;
  start.routine = Effect::kOverlayStart;
  start.a = std::bit_cast<float>(start_level);
  start.b = std::bit_cast<float>(level);
  start.p = overlay;
  start.q = sub_task;
  start.r = Effect::kOverlayLevelStep;
  result.requests.push_back(start);

  const std::uint32_t focus = focus_of(ram, task);
  // The focused option is skipped because transfer requests its own effect for it later.
  for (std::uint32_t option = 0; option < option_count(ram, task); ++option) {
    if (option == focus) continue;
    request_option_glyph_effects(ram, task, option, ChoiceEffectKind::kDimGlyphs,
                                 Effect::kDimOption, result, kBlack, kDimLevelStep);
  }
  if (const std::uint32_t callback = ram.load32(kConfirmCallbackWord); callback != 0) {
    require_choice_handler(services, callback);
    const std::uint64_t argument = focus;
    invoke_choice_routine(ram, services, callback, {&argument, 1});
  }

  const std::uint32_t line_limit = ram.load32(manager + M::kPageRecord);
  if (ram.load32(line_limit + PageRecord::kArmed) != 0 &&
      ram.load32(line_limit + PageRecord::kSignalTask) != 0) {
    const std::uint32_t signalled = ram.load32(line_limit + PageRecord::kSignalTask);
    const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
    for (std::uint32_t slot = 0; slot < EffectTaskPool::kSlotCount; ++slot) {
      const std::uint32_t candidate = EffectTaskPool::task(pool, slot);
      // The stop request is written only if the signalled address is one of the pool's slots and
      // that slot is active; a stale address therefore causes no write into an unrelated record.
      if (candidate == signalled && ram.load32(candidate + EffectTask::kActive) != 0) {
        ram.store32(candidate + EffectTask::kStopRequest, 1);
        break;
      }
    }
    // Cleared whether or not a slot matched, so the same task is not signalled again by a later
    // confirmation.
    ram.store32(line_limit + PageRecord::kSignalTask, 0);
    ChoiceEffectRequest signal;
    signal.kind = ChoiceEffectKind::kSignalTask;
    signal.routine = Effect::kSignalTask;
    signal.p = signalled;
    result.requests.push_back(signal);
  }
  // This store ends the input phase: the next navigate finds the transfer handler in the mode word
  // and calls transfer.
  ram.store32(manager + M::kModeObject,
              handler_of(ram, services, Handler::kTransferWord, Handler::kTransferGetter));
  result.confirm_pending = 1;
}

// Passes the confirmed option to the script. The mode word changes only after the renderer query
// and the dependency checks, so a step that returns early can be repeated with the same state.
void ChoicePresenter::transfer(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                               std::uint32_t task, ChoiceServices& services) const {
  result.confirm_pending = 1;
  // A true answer postpones the transfer: confirm_pending stays 1, no request is added, and the
  // transfer handler remains installed for another attempt in the next step.
  if (services.query_renderer()) return;
  require_choice_features(services, kTransferFeatures);
  if (ram.load32(Handler::kNormalWord) == 0) {
    require_choice_handler(services, Handler::kNormalGetter);
  }
  ChoiceEffectRequest start;
  start.kind = ChoiceEffectKind::kTransferStart;
  start.routine = Effect::kTransferStart;
  start.b = static_cast<float>(signed_word(ram, task + T::kCommandX));
  start.c = static_cast<float>(signed_word(ram, task + T::kCommandY));
  result.requests.push_back(start);
  const std::uint32_t focus = focus_of(ram, task);
  request_option_glyph_effects(ram, task, focus, ChoiceEffectKind::kTransferGlyphs,
                               Effect::kTransferOption, result, kBlack, 0.0f);
  // The normal handler goes in before the nested call, so the script routine already runs with the
  // choice's handlers out of the mode word.
  ram.store32(manager + M::kModeObject,
              handler_of(ram, services, Handler::kNormalWord, Handler::kNormalGetter));
  if (!ram.in_transaction()) throw std::logic_error(kChoiceTransferTransactionMessage);
  SourceServices transfer_services;
  // Lets code inside the nested call reach the same choice services; the pointer refers to the
  // caller's object, and the holder lives until this method returns.
  transfer_services.choice_services = &services;
  NestedGuestCall(dispatcher_, ram, kScriptDataTransferRoutine,
                  ram.load32(manager + M::kScriptData),
                  sign_extend(ram.load32(T::word(task + T::kTargetBlocks, focus))),
                  ram.load32(T::word(task + T::kTargetNames, focus)), 0, &transfer_services);
  // Runs after the nested call has returned, and loads the record's address only then, so an
  // address changed by the routine is the one used.
  ram.store32(ram.load32(manager + M::kScriptResumeRecord) + kTransferredWord, 1);
  result.confirm_pending = 0;
  result.transferred = 1;
}

}  // namespace hq7
