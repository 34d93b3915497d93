/*
 * Runs the game's actor selection panel natively, with its state kept in guest memory so that
 * guest code and these routines share it. run_actor_panel_entry maps a guest address to its
 * replacement. Opening reads the entries from the script and either chooses at once or fills the
 * selection table; step_actor_panel then moves the fade, focus and levels once per call and queues
 * callbacks, which write the chosen slot and, after the fade-out, the completion. resume_at_choice
 * is polled until the table is done, then restores the script position, text format and input
 * handler that opening saved, and transfers to the chosen entry.
 */
#include "text/actor_panel_routines.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "guest/choice_input.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/script_variables.h"
#include "guest/source_call_router.h"

namespace hq7 {

namespace {

using R = ActorPanelRoutine;
using W = ActorPanelWords;
using C = ActorCardTable;
using T = ActorSelectionTable;

// The manager record's words the panel uses beyond the named ones.
constexpr std::uint32_t kSelectionTable = 28;
// Opening saves this word in the table and replaces it, drawing a name label replaces it again,
// and resuming puts the saved value back.
constexpr std::uint32_t kCurrentHandler = ManagerRecord::kModeObject;
constexpr std::uint32_t kAutomaticChoice = ManagerRecord::kAutoAdvanceActive;
// The objects the manager's input handler becomes while the panel is up and while a name label is
// drawn.
constexpr std::uint32_t kPanelHandlerWord = 0x235F54;
constexpr std::uint32_t kLabelHandlerWord = 0x235F58;
// The fade's glyph value.
constexpr std::uint32_t kGlyphFadeWord = 0x235E20;

// Routines of the game the panel runs.
struct Callee {
  static constexpr std::uint32_t kReadVariable = 0x100EC8;
  static constexpr std::uint32_t kReadBytes = 0x10D5D8;
  static constexpr std::uint32_t kCurrentOffset = 0x10D610;
  static constexpr std::uint32_t kSkipOperand = 0x10D638;
  static constexpr std::uint32_t kInlineString = 0x10D680;
  static constexpr std::uint32_t kSetOffset = 0x10D700;
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kSetPosition = 0x10DAF0;
  static constexpr std::uint32_t kMoveToLabel = 0x10DB48;
  static constexpr std::uint32_t kLabelMarked = 0x10F018;
  static constexpr std::uint32_t kLabelBlock = 0x10F9B0;
  static constexpr std::uint32_t kPageReset = 0x1114F8;
  static constexpr std::uint32_t kResetText = 0x111550;
  static constexpr std::uint32_t kTextFallback = 0x111738;
  static constexpr std::uint32_t kSelection = 0x119820;
  static constexpr std::uint32_t kTextCodeA = 0x122BF0;
  static constexpr std::uint32_t kTextCodeB = 0x1287D0;
  static constexpr std::uint32_t kPageStartA = 0x12F6C0;
  static constexpr std::uint32_t kPageStartB = 0x12F1A8;
  static constexpr std::uint32_t kPadRead = 0x15FEC8;
  static constexpr std::uint32_t kTextPosition = 0x16A950;
  static constexpr std::uint32_t kGlyphFade = 0x16B8A0;
  static constexpr std::uint32_t kRandom = 0x17AA28;
  static constexpr std::uint32_t kChart = 0x1AC690;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
};

// The first three are sound numbers, the first argument of the menu sound routine; kVolume is its
// second.
struct Sound {
  static constexpr std::uint32_t kConfirmed = 2;
  static constexpr std::uint32_t kFocusMoved = 4;
  static constexpr std::uint32_t kRefused = 6;
  static constexpr std::uint32_t kVolume = 60;
};

// Masks in which any one bit is enough. kDecide covers kConfirm, both kCancel bits and 0x100; a
// deciding press is refused when it holds a cancel bit, so 0x4000 is refused while 0x2000 or 0x100
// alone confirms.
struct Pad {
  static constexpr std::uint16_t kNext = 0x8000 | 0x20;
  static constexpr std::uint16_t kPrevious = 0x80;
  static constexpr std::uint16_t kConfirm = 0x2000;
  static constexpr std::uint16_t kCancel = 0x4000 | 0x400;
  static constexpr std::uint16_t kDecide = 0x4000 | 0x2000 | 0x400 | 0x100;
};

// Label positions: slot 2 with a card gets x = 2 * 112 + 160 = 384 less that slot's own offset,
// and without a card 2 * 112 + 133 = 357. kNobody is the name index used for a slot without a
// card.
struct Label {
  static constexpr std::uint32_t kSlotWidth = 112;
  static constexpr std::uint32_t kCentre = 160;
  static constexpr std::uint32_t kEmptyX = 133;
  static constexpr std::uint32_t kY = 348;
  static constexpr std::uint32_t kNobody = 5;
};

constexpr std::uint32_t kRoutineBase = 0x140000;
constexpr std::uint32_t kOpeningCount = 4;
// Equals no slot index, so the first step after a reset finds the label out of date and queues it.
constexpr std::uint32_t kNoLabelSlot = 0xFFFFFFFF;
// The fade gains 4 a step up to fully shown and loses 2 a step while closing. Below 3 the panel
// closes instead of fading further: from 4 it goes to 2, and the next step ends it.
constexpr std::int32_t kFadeIn = 4;
constexpr std::int32_t kFadeOut = 2;
constexpr std::int32_t kClosedFade = 3;
// The focused slot climbs from 0 to 127 in 16 steps, the last one capped; a slot that loses the
// focus needs 32 steps to fall from 127 to 0.
constexpr std::int32_t kLevelRise = 8;
constexpr std::int32_t kLevelFall = 4;
constexpr std::int32_t kTopLevel = 127;

// One routine through the router for the call being served, with its services or none.
std::uint32_t run(const RoutedCall& via, std::uint32_t routine, std::uint32_t a0 = 0,
                  std::uint64_t a1 = 0, std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
  return static_cast<std::uint32_t>(via.route(routine, a0, a1, a2, a3, via.services()));
}
// Passes no services where run passes those of the call being served; otherwise the two are alike,
// and both keep the low 32 bits of the result.
std::uint32_t run_plain(const RoutedCall& via, std::uint32_t routine, std::uint32_t a0 = 0,
                        std::uint64_t a1 = 0, std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
  return static_cast<std::uint32_t>(via.route(routine, a0, a1, a2, a3, nullptr));
}

std::uint32_t manager_of(GuestRam& ram) { return ram.load32(kManagerAddressWord); }
std::uint32_t script_data_of(GuestRam& ram, std::uint32_t manager) {
  return ram.load32(manager + ManagerRecord::kScriptData);
}

// The result is read as a signed 16-bit number, so 0xFFFF gives -1.
std::int32_t read_variable(const RoutedCall& via, std::uint32_t number) {
  return static_cast<std::int16_t>(
      call_guest_plain(via.dispatcher, via.ram, Callee::kReadVariable, number, 0, via.services()));
}

// Variable 4 as the card table's row: at most 8.
std::int32_t card_row(std::int32_t variable) { return std::min(variable, C::kLastRow); }
// Takes the variable straight from memory, without the guest call that read_variable makes.
std::int32_t card_row(GuestRam& ram) {
  return card_row(static_cast<std::int16_t>(ram.load16(ScriptVariables::entry(4))));
}

void play(const RoutedCall& via, std::uint32_t sound) {
  run(via, Callee::kMenuSound, sound, Sound::kVolume);
}

struct Entry {
  std::uint32_t block;
  std::uint32_t label;
};

// The reads consume the script in order, so the block byte must be taken before the inline string.
// Separate statements fix that order.
Entry read_entry(const RoutedCall& via, std::uint32_t script_data) {
  const std::uint32_t block = run_plain(via, Callee::kReadBytes, script_data, 1) & 0xFF;
  return {block, run_plain(via, Callee::kInlineString, script_data)};
}

// The choice made at once when the manager chooses by itself; the entry it took.
void choose_automatically(const RoutedCall& via, std::uint32_t script_data,
                          const std::vector<Entry>& entries, const Entry& extra) {
  GuestRam& ram = via.ram;
  const std::uint32_t row = C::row(card_row(ram));
  std::vector<Entry> kept;
  const std::size_t considered = std::min<std::size_t>(entries.size(), W::kSlots);
  // Word 0 of a card row is the starting focus, so slot k has its card in word k + 1. An entry
  // whose card is 0 is left out, and entries beyond the panel's slots are not considered.
  for (std::size_t k = 0; k < considered; ++k) {
    if (ram.load32(row + 4 * static_cast<std::uint32_t>(k + 1)) != 0) kept.push_back(entries[k]);
  }
  // The extra entry is added without a card test, so there is at least one entry to choose from.
  kept.push_back(extra);
  std::vector<Entry> candidates;
  // Entries whose label is not marked are preferred. When each one is marked, the whole kept list
  // is used again.
  for (const Entry& entry : kept) {
    if (run_plain(via, Callee::kLabelMarked, script_data, entry.block, entry.label) == 0) {
      candidates.push_back(entry);
    }
  }
  if (candidates.empty()) candidates = kept;
  std::size_t index = 0;
  // The random routine is called only when there is a real choice: three candidates ask for 0 to
  // 2, a single one leaves it uncalled. The result is capped because it indexes a host vector.
  if (candidates.size() > 1) {
    index = run(via, Callee::kRandom, 0, candidates.size() - 1);
    if (index >= candidates.size()) index = candidates.size() - 1;
  }
  run_plain(via, Callee::kTransfer, script_data, candidates[index].block, candidates[index].label,
            0);
}

// In place of 0x12E180: 1 when the panel opened, 0 when the choice was made at once.
std::uint64_t open_panel(const RoutedCall& via) {
  GuestRam& ram = via.ram;
  const std::uint32_t manager = manager_of(ram);
  const std::uint32_t script_data = script_data_of(ram, manager);
  const std::uint32_t table = ram.load32(manager + kSelectionTable);
  // The command's operands are consumed in their script order: one skipped operand, the count
  // byte, that many entries, then the extra entry. Both the automatic and the shown choice need
  // all of them read.
  run_plain(via, Callee::kSkipOperand, script_data);
  const std::uint32_t count = run_plain(via, Callee::kReadBytes, script_data, 1) & 0xFF;
  // Checked before any entry is read; the table has room for kMaxEntries only.
  if (count > T::kMaxEntries) throw std::runtime_error(kActorSelectionExtentMessage);
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < count; ++i) entries.push_back(read_entry(via, script_data));
  const Entry extra = read_entry(via, script_data);
  ram.store16(W::kVariableCopy, ram.load16(ScriptVariables::entry(4)));
  run(via, Callee::kChart);

  // Leaves before the handler, the format stack or the table is touched, so this path has nothing
  // to restore later.
  if (ram.load32(manager + kAutomaticChoice) != 0) {
    choose_automatically(via, script_data, entries, extra);
    return 0;
  }
  // The handler must be saved before the panel's own replaces it below. The format pushed here is
  // popped by resume_at_choice, so each opened panel needs exactly one resume to keep the stack
  // level.
  ram.store32(table + T::kSavedHandler, ram.load32(manager + kCurrentHandler));
  format_stack_native(ram, manager, true);
  run_plain(via, Callee::kResetText, manager);
  ram.store32(manager + kCurrentHandler, ram.load32(kPanelHandlerWord));

  // The entries past the command's are cleared: a resume must never find a stale one.
  for (std::uint32_t i = 0; i < T::kMaxEntries; ++i) {
    const Entry entry = i < count ? entries[i] : Entry{0, 0};
    ram.store32(table + T::entry(static_cast<std::int32_t>(i)) + T::kBlock, entry.block);
    ram.store32(table + T::entry(static_cast<std::int32_t>(i)) + T::kLabel, entry.label);
  }
  ram.store32(table + T::kExtra + T::kBlock, extra.block);
  ram.store32(table + T::kExtra + T::kLabel, extra.label);
  // Reads as -1 when signed, which resume_at_choice accepts as a valid index; confirming a slot
  // overwrites it.
  ram.store32(table + T::kChosen, 0xFFFFFFFF);
  ram.store32(table + T::kDone, 0);

  ram.store32(W::kOpenedCountA, kOpeningCount);
  ram.store32(W::kOpenedCountB, kOpeningCount);
  ram.store32(W::kClosing, 0);
  ram.store32(W::kOpenedWord, 0);
  // The step routine uses these two words as the destinations of its setter callbacks: the chosen
  // index goes to one address and the closing 1 to the other.
  ram.store32(W::kTable, table);
  ram.store32(W::kChosenAddress, table + T::kChosen);
  ram.store32(W::kPanelFileWord, 0);
  // This word switches the panel on: step_actor_panel and snapshot_actor_panel do nothing unless
  // it holds this descriptor.
  ram.store32(FrameRunnerWords::kPanelStateWord, kActorPanelDescriptor);
  // The panel file word stays 0 while the focus, cards and levels are reset, and gets its value
  // only afterwards.
  reset_actor_selection(via);
  ram.store32(W::kPanelFileWord, ram.load32(C::kPanelFileSource));

  run(via, Callee::kPageReset, manager);
  ram.store32(table + T::kActive, 1);
  // Saved after the operands are read, so the position lies past them. It is needed because
  // drawing a name label moves the same script data to the label's text.
  ram.store32(table + T::kSavedBlock, run_plain(via, Callee::kCurrentBlock, script_data));
  ram.store32(table + T::kSavedLabel, run_plain(via, Callee::kCurrentLabel, script_data));
  ram.store32(table + T::kSavedOffset, run_plain(via, Callee::kCurrentOffset, script_data, 0));
  return 1;
}

// In place of 0x119B60 with a0 the table: 0 while undecided, else 1 with the script resumed at
// the chosen entry.
std::uint64_t resume_at_choice(const RoutedCall& via, std::uint32_t table) {
  GuestRam& ram = via.ram;
  if (ram.load32(table + T::kDone) == 0) return 0;
  const auto chosen = static_cast<std::int32_t>(ram.load32(table + T::kChosen));
  // -1 stands for the extra entry. The value comes from guest memory, so it is checked before it
  // forms an address.
  if (chosen < -1 || chosen >= static_cast<std::int32_t>(T::kMaxEntries)) {
    throw std::runtime_error(kActorTargetIndexMessage);
  }
  const std::uint32_t block = ram.load32(table + T::entry(chosen) + T::kBlock);
  const std::uint32_t label = ram.load32(table + T::entry(chosen) + T::kLabel);
  // Opening clears the entries past the command's count, so a label of 0 means a slot the command
  // never supplied: with two entries, choosing slot 3 raises here.
  if (label == 0) throw std::runtime_error(kActorTargetIndexMessage);
  const std::uint32_t manager = manager_of(ram);
  const std::uint32_t script_data = script_data_of(ram, manager);
  run(via, Callee::kPageReset, manager);
  // Name labels have moved the script, so block, label and offset are put back before the
  // transfer, which thus starts from the command's own place.
  run_plain(via, Callee::kSetPosition, script_data, ram.load32(table + T::kSavedBlock),
            ram.load32(table + T::kSavedLabel));
  run_plain(via, Callee::kSetOffset, script_data, ram.load32(table + T::kSavedOffset));
  // The last argument is 1 for the extra entry alone; numbered entries pass 0.
  run_plain(via, Callee::kTransfer, script_data, block, label, chosen == -1 ? 1 : 0);
  format_stack_native(ram, manager, false);
  ram.store32(manager + kCurrentHandler, ram.load32(table + T::kSavedHandler));
  ram.store32(table + T::kActive, 0);
  return 1;
}

// In place of 0x121370 with a0 the text object and a1 the manager.
std::uint64_t text_entry(const RoutedCall& via, std::uint32_t object, std::uint32_t manager) {
  GuestRam& ram = via.ram;
  const std::uint32_t script_data = script_data_of(ram, manager);
  // Taken before the code byte is read, so the offset handed on is that of the code itself.
  const std::uint32_t offset = run_plain(via, Callee::kCurrentOffset, script_data, 0);
  const std::uint32_t code = run_plain(via, Callee::kReadBytes, script_data, 1) & 0xFF;
  // A code in the game's list goes to the object's first method, found through the object's first
  // word, together with the manager's handler for that code (code 3 uses the word 12 bytes into
  // the handlers). Any other code goes to the fallback, which takes the manager in place of the
  // object.
  for (std::uint32_t i = 0; i < C::kCommandCodeCount; ++i) {
    if (ram.load32(C::kCommandCodes + 4 * i) != code) continue;
    const std::uint32_t method = ram.load32(ram.load32(object));
    return via.route(method, object,
                     ram.load32(manager + ManagerRecord::kControlCodeHandlers + 4 * code), offset,
                     code, via.services());
  }
  return via.route(Callee::kTextFallback, manager, offset, code, 0, via.services());
}

std::uint32_t card_at(GuestRam& ram, std::uint32_t slot) {
  return ram.load32(C::row(card_row(ram)) + 4 * (slot + 1));
}

}  // namespace

// The cases must match those of run_actor_panel_entry: an address accepted here but missing there
// would raise as unknown.
bool ActorPanelRoutines::is_actor_panel_entry(std::uint32_t address) {
  switch (address) {
    case R::kResume:
    case R::kObjectEntry:
    case R::kAdjustedTextEntry:
    case R::kTextEntry:
    case R::kControlCodeA:
    case R::kControlCodeB:
    case R::kOpen:
    case R::kPageStart:
    case R::kSetHandler:
    case R::kReset:
    case R::kVariable:
    case R::kCardA:
    case R::kCardB:
      return true;
    default:
      return false;
  }
}

std::uint64_t ActorPanelRoutines::call(const RoutedCall& call) {
  return run_actor_panel_entry(call, call.target(), call.a0(), call.a1());
}

std::uint64_t run_actor_panel_entry(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                                    std::uint64_t a1) {
  GuestRam& ram = via.ram;
  const auto object = static_cast<std::uint32_t>(a1);
  switch (address) {
    case R::kOpen:
      return open_panel(via);
    case R::kResume:
      return resume_at_choice(via, a0);
    case R::kReset:
      reset_actor_selection(via);
      return 0;
    case R::kVariable:
      return static_cast<std::uint32_t>(card_row(read_variable(via, 4)));
    case R::kCardA:
    case R::kCardB:
      // The slot comes from the caller and is bounded before the card is read; a slot out of range
      // answers 0, like an empty one.
      return a0 < W::kSlots && card_at(ram, a0) != 0 ? 1 : 0;
    case R::kObjectEntry: {
      const std::uint32_t selection = ram.load32(object + 24);
      const std::uint32_t table = ram.load32(object + 28);
      const std::uint32_t result = ram.load32(selection + 200) != 0
                                       ? run(via, Callee::kSelection, selection)
                                       : run(via, R::kResume, table);
      // The answer is inverted: an undecided panel makes kResume return 0, so this entry returns 1
      // until the choice is taken. A nonzero word at 200 of the selection object sends the call to
      // the other selection routine instead.
      return result == 0 ? 1 : 0;
    }
    case R::kAdjustedTextEntry: {
      // The adjustment is read 12 bytes before the table the object's first word points to.
      // Unsigned addition wraps, so a negative one works too: 0xFFFFFFF8 moves the object back by
      // 8.
      const std::uint32_t adjusted = a0 + ram.load32(ram.load32(a0) - 12);
      return via.route(R::kTextEntry, adjusted, a1, 0, 0, via.services());
    }
    case R::kTextEntry:
      return text_entry(via, a0, object);
    case R::kControlCodeA:
      return via.route(Callee::kTextCodeA, a0, a1, 0, 0, via.services());
    case R::kControlCodeB:
      return via.route(Callee::kTextCodeB, a0, a1, 0, 0, via.services());
    case R::kPageStart:
      run(via, Callee::kPageStartA, a0);
      run(via, Callee::kPageStartB, a0, 0);
      return 0;
    case R::kSetHandler: {
      const std::uint32_t manager = manager_of(ram);
      ram.store32(manager + kCurrentHandler, ram.load32(kPanelHandlerWord));
      return 0;
    }
    default:
      throw std::invalid_argument(kUnknownActorPanelEntryMessage);
  }
}

void reset_actor_selection(const RoutedCall& via) {
  GuestRam& ram = via.ram;
  const std::int32_t variable = read_variable(via, 4);
  ram.store32(W::kRepeatSteps, 0);
  ram.store32(W::kPreviousHeld, 0);
  ram.store32(W::kFade, 0);
  const std::uint32_t row = C::row(card_row(variable));
  // The first word of the row is the slot that starts with the focus.
  ram.store32(W::kFocus, ram.load32(row));
  for (std::uint32_t k = 0; k < W::kSlots; ++k) {
    ram.store32(W::level(k), 0);
    std::uint32_t card = 0;
    // In the variant row each slot has a variable of its own, its number taken from a list of
    // 16-bit words. The value 1 picks the slot's card from the flagged list, any other value from
    // the plain one.
    if (variable == C::kVariantRow) {
      const auto number = static_cast<std::int16_t>(ram.load16(W::kVariantVariables + 2 * k));
      const bool flagged = read_variable(via, static_cast<std::uint32_t>(number)) == 1;
      card = ram.load32((flagged ? C::kVariantFlagged : C::kVariantPlain) + 4 * k);
    } else {
      card = ram.load32(row + 4 * (k + 1));
    }
    ram.store32(W::card(k), card);
  }
  ram.store32(W::kLabelSlot, kNoLabelSlot);
}

// Queues one callback for run_panel_callbacks. A queue that is exactly full drops the request
// silently; a count beyond the capacity cannot come from here and raises.
void register_panel_callback(GuestRam& ram, std::uint32_t routine, std::uint32_t a0,
                             std::uint32_t a1, std::uint32_t a2) {
  using P = PanelCallbackTable;
  const std::uint32_t count = ram.load32(P::kCount);
  if (count == P::kCapacity) return;
  if (count > P::kCapacity) throw std::runtime_error(kPanelCallbackCountMessage);
  // Only the low 16 bits of the routine are kept, so the stored address lies from 0x140000 to
  // 0x14FFFF: 0x1234 becomes 0x141234.
  ram.store32(P::routine(count), kRoutineBase + (routine & 0xFFFF));
  ram.store32(P::argument(count, 0), a0);
  ram.store32(P::argument(count, 1), a1);
  ram.store32(P::argument(count, 2), a2 & 0xFFFF);
  ram.store32(P::argument(count, 3), 0);
  ram.store32(P::kCount, count + 1);
}

void run_panel_callbacks(const RoutedCall& via) {
  using P = PanelCallbackTable;
  GuestRam& ram = via.ram;
  // The count is read again on each pass, so a callback queued by a running one is run in the same
  // round. The capacity test stops a corrupt count from leading past the table.
  for (std::uint32_t i = 0; i < ram.load32(P::kCount); ++i) {
    if (i == P::kCapacity) throw std::runtime_error(kPanelCallbackRunCountMessage);
    // The whole record is copied out first, so a routine that rewrites the queue cannot change its
    // own arguments.
    const std::uint32_t routine = ram.load32(P::routine(i));
    const std::uint32_t a0 = ram.load32(P::argument(i, 0));
    const std::uint32_t a1 = ram.load32(P::argument(i, 1));
    const std::uint32_t a2 = ram.load32(P::argument(i, 2));
    const std::uint32_t a3 = ram.load32(P::argument(i, 3));
    const std::uint32_t manager = manager_of(ram);
    switch (routine) {
      case ActorPanelCallback::kSetter:
        ram.store32(a0, a1);
        break;
      case ActorPanelCallback::kGlyphFade:
        run(via, Callee::kGlyphFade, ram.load32(kGlyphFadeWord),
            ram.load32(manager + ManagerRecord::kFontObject));
        break;
      case ActorPanelCallback::kNameLabel: {
        const std::uint32_t table = ram.load32(manager + kSelectionTable);
        // A label left in the queue when no selection is active is dropped, so it cannot move the
        // script.
        if (ram.load32(table + T::kActive) == 0) break;
        const std::uint32_t name = ram.load32(C::kLabelNames + 4 * a0);
        const std::uint32_t script_data = script_data_of(ram, manager);
        ram.store32(manager + kCurrentHandler, ram.load32(kLabelHandlerWord));
        const std::uint32_t block = run_plain(via, Callee::kLabelBlock, script_data, name);
        // Drawing works by sending the script to the name's own label, with the label handler in
        // place. This loses the script's position, which is why opening saves it.
        run_plain(via, Callee::kMoveToLabel, script_data, block, name);
        run(via, Callee::kPageReset, manager);
        run(via, Callee::kTextPosition, ram.load32(manager + ManagerRecord::kFontObject), a1, a2,
            0);
        break;
      }
      default:
        via.route(routine, a0, a1, a2, a3, via.services());
        break;
    }
  }
  // Emptied only after the last callback has run; the next registration starts at record 0.
  ram.store32(P::kCount, 0);
}

// Copies the manager's current text format to the stack or back. With count 2, a push writes
// element 2 and leaves 3; the matching pop reads element 2 and leaves 2. A full stack on push or
// an empty one on pop raises before anything changes.
void format_stack_native(GuestRam& ram, std::uint32_t context, bool push) {
  const std::uint32_t stack = ram.load32(context + ManagerRecord::kFormatStack);
  if (stack == 0) throw std::runtime_error(kFormatStackMissingMessage);
  const std::uint32_t capacity = ram.load32(stack + FormatStack::kCapacity);
  const std::uint32_t count = ram.load32(stack + FormatStack::kCount);
  const std::uint32_t size = ram.load32(stack + FormatStack::kElementSize);
  const std::uint32_t base = ram.load32(stack + FormatStack::kElements);
  const std::uint32_t current = context + ManagerRecord::kTextFormat;
  if (push) {
    if (count >= capacity) throw std::runtime_error(kFormatStackOverflowMessage);
  } else if (count == 0) {
    throw std::runtime_error(kFormatStackUnderflowMessage);
  }
  // The element size is a guest word: both ends of the copy are bounds-checked before any host
  // buffer is sized by it or any word is stored.
  const std::uint32_t element = base + (push ? count : count - 1) * size;
  ram.check(current, size);
  ram.check(element, size);
  std::vector<std::uint8_t> bytes(size);
  if (push) {
    ram.read(current, bytes);
    ram.write(element, bytes);
    ram.store32(stack + FormatStack::kCount, count + 1);
    return;
  }
  ram.store32(stack + FormatStack::kCount, count - 1);
  ram.read(element, bytes);
  ram.write(current, bytes);
}

// Reads the panel's state without changing it. A null manager, a missing or inactive table, or a
// panel state word with another value gives the default snapshot.
ActorPanelSnapshot snapshot_actor_panel(GuestRam& ram, std::uint32_t manager) {
  if (manager == 0) return {};
  const std::uint32_t table = ram.load32(manager + kSelectionTable);
  if (table == 0 || ram.load32(table + T::kActive) == 0 ||
      ram.load32(FrameRunnerWords::kPanelStateWord) != kActorPanelDescriptor) {
    return {};
  }
  ActorPanelSnapshot snapshot;
  snapshot.active = true;
  snapshot.focus = static_cast<std::int32_t>(ram.load32(W::kFocus));
  snapshot.fade = static_cast<std::int32_t>(ram.load32(W::kFade));
  // True only at rest: fully shown, not closing and not decided.
  snapshot.settled = ram.load32(table + T::kDone) == 0 && ram.load32(W::kClosing) == 0 &&
                     ram.load32(W::kFade) == W::kFullyShown;
  for (std::uint32_t k = 0; k < W::kSlots; ++k) {
    snapshot.card[k] = static_cast<std::int32_t>(ram.load32(W::card(k)));
    snapshot.level[k] = static_cast<std::int32_t>(ram.load32(W::level(k)));
  }
  return snapshot;
}

// Advances the panel by one step. It returns at once when the panel is not on show or its choice
// is already done, so it may be called when no panel is open.
void ActorPanelRoutines::step_actor_panel(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                          SourceServices& services) {
  if (ram.load32(FrameRunnerWords::kPanelStateWord) != kActorPanelDescriptor) return;
  const std::uint32_t manager = manager_of(ram);
  const std::uint32_t selection = ram.load32(manager + kSelectionTable);
  if (ram.load32(selection + T::kDone) != 0) return;
  SourceCallRouter* const router = dispatcher.parts().router;
  if (router == nullptr) throw std::logic_error("Actor panel step without a source call router");
  // No guest call is being served here, so the call record is made up with zero arguments; only
  // the services matter to the routines run through it.
  const RoutedCall via{dispatcher, *router, ram, SourceCall{0, 0, 0, 0, 0, &services, nullptr}};

  const bool closing = ram.load32(W::kClosing) != 0;
  const auto fade = static_cast<std::int32_t>(ram.load32(W::kFade));
  // The last step of closing: the panel is switched off and the setter stores 1 at the table's
  // address. The chosen index was stored when the slot was confirmed, so it is in place before
  // this signal.
  if (closing && fade < kClosedFade) {
    ram.store32(W::kFade, 0);
    ram.store32(FrameRunnerWords::kPanelStateWord, 0);
    register_panel_callback(ram, ActorPanelCallback::kSetter, ram.load32(W::kTable), 1, 0);
    run_panel_callbacks(via);
    return;
  }
  const std::int32_t shown =
      closing ? fade - kFadeOut
              : std::min(fade + kFadeIn, static_cast<std::int32_t>(W::kFullyShown));
  ram.store32(W::kFade, static_cast<std::uint32_t>(shown));
  // Input counts from the very step that reaches full fade, and no longer once closing has begun.
  const bool input = !closing && shown == static_cast<std::int32_t>(W::kFullyShown);

  // The pad is read even while input is ignored, which keeps the held state current. If the read
  // gives 0, both words are cleared so that stale buttons are not used.
  if (run(via, Callee::kPadRead, W::kPadHeld, W::kPadPressed) == 0) {
    ram.store16(W::kPadHeld, 0);
    ram.store16(W::kPadPressed, 0);
  }
  const std::uint16_t held = ram.load16(W::kPadHeld);
  std::uint16_t pressed = ram.load16(W::kPadPressed);
  // Counts the steps since the held buttons last changed to a new nonzero set; releasing them does
  // not restart the count.
  const bool new_hold = held != 0 && held != ram.load32(W::kPreviousHeld);
  ram.store32(W::kRepeatSteps, new_hold ? 0 : ram.load32(W::kRepeatSteps) + 1);
  ram.store32(W::kPreviousHeld, held);

  const std::uint32_t old_focus = ram.load32(W::kFocus);
  // The focus is a guest word that indexes cards and levels below, so a bad value raises before it
  // is used.
  if (old_focus >= W::kSlots) throw std::runtime_error(kActorFocusMessage);
  std::uint32_t focus = old_focus;
  if (input) {
    // Next wins when both directions are pressed, and the focus wraps at either end. Adding kSlots
    // before subtracting 1 keeps the unsigned value from going below zero at slot 0.
    if ((pressed & Pad::kNext) != 0) {
      focus = (focus + 1) % W::kSlots;
    } else if ((pressed & Pad::kPrevious) != 0) {
      focus = (focus + W::kSlots - 1) % W::kSlots;
    }
    // A pointer on a slot overrides the pad's movement in the same step, and a click is turned
    // into a confirm press so that both inputs share the decision code below.
    const ChoiceInput* const pointer = services.input;
    if (pointer != nullptr && pointer->actor_index >= 0 &&
        pointer->actor_index < static_cast<std::int32_t>(W::kSlots)) {
      focus = static_cast<std::uint32_t>(pointer->actor_index);
      if (pointer->actor_click) pressed |= Pad::kConfirm;
    }
  }
  if (focus != old_focus) {
    ram.store32(W::kFocus, focus);
    play(via, Sound::kFocusMoved);
    ram.store32(W::kFocusSteps, 0);
  }
  // Compared with the slot last labelled, not with the old focus, so a label is also queued on the
  // first step after a reset, when the focus has not moved.
  if (focus != ram.load32(W::kLabelSlot)) {
    ram.store32(W::kLabelSlot, focus);
    if (ram.load32(W::card(focus)) != 0) {
      register_panel_callback(
          ram, ActorPanelCallback::kNameLabel, focus,
          focus * Label::kSlotWidth + Label::kCentre - ram.load32(C::kLabelOffsets + 4 * focus),
          Label::kY);
    } else {
      register_panel_callback(ram, ActorPanelCallback::kNameLabel, Label::kNobody,
                              focus * Label::kSlotWidth + Label::kEmptyX, Label::kY);
    }
  }
  // A step that moves the focus has just set this to 0, so it ends with a count of 1.
  ram.store32(W::kFocusSteps, ram.load32(W::kFocusSteps) + 1);
  for (std::uint32_t k = 0; k < W::kSlots; ++k) {
    const auto level = static_cast<std::int32_t>(ram.load32(W::level(k)));
    const std::int32_t next =
        k == focus ? std::min(level + kLevelRise, kTopLevel) : std::max(level - kLevelFall, 0);
    ram.store32(W::level(k), static_cast<std::uint32_t>(next));
  }
  if (input && (pressed & Pad::kDecide) != 0) {
    // A cancel button or a slot without a card only plays the refusal sound; the panel stays open.
    if ((pressed & Pad::kCancel) != 0 || ram.load32(W::card(focus)) == 0) {
      play(via, Sound::kRefused);
    } else {
      play(via, Sound::kConfirmed);
      // Runs at the end of this same step, while the completion signal waits for the fade-out. The
      // closing flag was read at the top, so fading starts with the next step.
      register_panel_callback(ram, ActorPanelCallback::kSetter, ram.load32(W::kChosenAddress),
                              focus, 0);
      register_panel_callback(ram, ActorPanelCallback::kGlyphFade, 0, 0, 0);
      ram.store32(W::kClosing, 1);
    }
  }
  // Runs whatever this step queued and empties the queue, so nothing from here carries over to the
  // next step.
  run_panel_callbacks(via);
}

}  // namespace hq7
