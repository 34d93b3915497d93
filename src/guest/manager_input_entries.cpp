/*
 * Runs a set of guest routines natively, picked by their guest entry address. handles() tells
 * whether an address is covered, and call() finds it in the address tables or the switch and runs
 * it with the arguments of the RoutedCall. State stays in guest memory, mostly in the manager, pad
 * and cursor records, and calls to other guest routines leave through call.route. Glyph fades,
 * label marks and pad edges come from the hooks object, which must be set before such an entry
 * runs. The gate test, the record test and the marker step need guest memory alone, so they can be
 * used without a routed call.
 */
#include "guest/manager_input_entries.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "guest/button_sequence_record.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/font_records.h"
#include "guest/game_settings.h"
#include "guest/guest_hex.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/object_singleton_table.h"
#include "guest/pad_record.h"
#include "guest/page_context.h"
#include "guest/page_record.h"

namespace hq7 {

namespace {

using M = ManagerRecord;

// Entries that run the same address nested.
constexpr std::array<std::uint32_t, 6> kNestedEntries = {0x112F78, 0x113818, 0x113888,
                                                         0x11E608, 0x11E748, 0x121760};

// The mode object's entry method (table word 3) with argument word k.
struct ModeEntry {
  std::uint32_t entry;
  // Index into the manager's argument words, not a byte offset: 3 reads the word at kArguments +
  // 12.
  std::uint32_t argument;
};
constexpr std::array<ModeEntry, 3> kModeEntries = {{{0x112D40, 3}, {0x113328, 2}, {0x113368, 4}}};

// A method of the object in a1, called with the object first.
struct SwappedCall {
  std::uint32_t entry;
  // Index into the object's method table; call_method scales it by 4, so 14 picks the word at byte
  // 56.
  std::uint32_t table_word;
};
constexpr std::array<SwappedCall, 3> kSwappedCalls = {
    {{0x11E860, 0}, {0x11FF20, 14}, {0x120130, 15}}};

// Addresses that call() matches one by one in its switch. A new one has to be added to handles()
// as well, since the two lists are kept by hand.
struct Entry {
  static constexpr std::uint32_t kInputModeEnter = 0x112DC0;
  static constexpr std::uint32_t kInputModeLeave = 0x112E48;
  static constexpr std::uint32_t kScreenLevelRaise = 0x114E90;
  static constexpr std::uint32_t kScreenLevelRestore = 0x114E50;
  static constexpr std::uint32_t kCloseNotice = 0x1162D8;
  static constexpr std::uint32_t kCloseModal = 0x122620;
  static constexpr std::uint32_t kTextKeyMenu = 0x121AA8;
  static constexpr std::uint32_t kTextKeyAuto = 0x121E50;
  static constexpr std::uint32_t kTextKeySkip = 0x122220;
  static constexpr std::uint32_t kMarkerBlocks = 0x16C998;
  static constexpr std::uint32_t kMarkerBlock = 0x16CA10;
  static constexpr std::uint32_t kClaim = 0x175D38;
  static constexpr std::uint32_t kPauseTasks = 0x17A0E0;
};

constexpr std::array<std::uint32_t, 5> kGlyphFadeEntries = {0x12B300, 0x12B690, 0x12BA68, 0x12BDD0,
                                                            0x16B8A0};
// The three gate groups differ in what entry_ready tests for them; their call does nothing but
// return the ready bit.
constexpr std::array<std::uint32_t, 4> kGateGroupA = {0x1345C8, 0x134658, 0x1346D8, 0x1346F0};
constexpr std::array<std::uint32_t, 4> kGateGroupB = {0x134790, 0x1347B8, 0x134868, 0x134880};
constexpr std::array<std::uint32_t, 3> kGateGroupC = {0x134930, 0x134A28, 0x134A40};
// These return 0 and touch no guest state.
constexpr std::array<std::uint32_t, 7> kNoOpEntries = {0x134708, 0x134898, 0x134C80, 0x134D08,
                                                       0x134D78, 0x134D80, 0x134D88};
constexpr std::array<std::uint32_t, 4> kLabelUnmarkedEntries = {0x134AF0, 0x134BD0, 0x134C50,
                                                                0x134C68};

// The pad library.
struct Pad {
  // The first nine constants are entry addresses; the later ones are guest words, semaphore
  // routines and byte offsets inside a pad record.
  static constexpr std::uint32_t kHeldToPort = 0x15F040;
  static constexpr std::uint32_t kEdgesToPort = 0x15F168;
  static constexpr std::uint32_t kHeld = 0x15FDE0;
  static constexpr std::uint32_t kEdges = 0x15FE30;
  static constexpr std::uint32_t kHeldAndEdges = 0x15FEC8;
  static constexpr std::uint32_t kSetRequest = 0x15F770;
  static constexpr std::uint32_t kRequestsBoth = 0x15F800;
  static constexpr std::uint32_t kRequestPort = 0x15F848;
  static constexpr std::uint32_t kRequestPending = 0x15F8C8;
  static constexpr std::uint32_t kLogicalPortBit = PadRecord::kLogicalPortBit;
  static constexpr std::uint32_t kLogicalPorts = PadRecord::kLogicalPorts;
  static constexpr std::uint32_t kRequestEnables = GameSettings::vibration(0);
  static constexpr std::uint32_t kSemaphore = 0x207C58;
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
  // PadRecord words.
  static constexpr std::uint32_t kState = PadRecord::kConnected;
  static constexpr std::uint32_t kButtons = PadRecord::kHeldButtons;
  static constexpr std::uint32_t kRequestOpen = 64;
  static constexpr std::uint32_t kRequestA = 72;
  // The set-request entry puts 4 here, and pad_request puts 1 here when a request is outstanding;
  // 0 in both A and B means that nothing is pending.
  static constexpr std::uint32_t kRequestB = 80;
  static constexpr std::uint32_t kRequestValue = 84;
};
constexpr std::array<std::uint32_t, 9> kPadEntries = {
    Pad::kHeldToPort,   Pad::kEdgesToPort,  Pad::kHeld,
    Pad::kEdges,        Pad::kHeldAndEdges, Pad::kSetRequest,
    Pad::kRequestsBoth, Pad::kRequestPort,  Pad::kRequestPending};

// Routines the entries call through the router.
struct Routine {
  static constexpr std::uint32_t kInputModeEffectOn = 0x186020;
  static constexpr std::uint32_t kInputModeEffectOff = 0x186050;
  static constexpr std::uint32_t kApplyScreenLevel = 0x1358F8;
  static constexpr std::uint32_t kCloseNotice = 0x116298;
  static constexpr std::uint32_t kCloseModal = 0x121900;
  static constexpr std::uint32_t kShowAutoStop = 0x116180;
};

// Singleton words of the object table and their getters.
struct Singleton {
  std::uint32_t word;
  std::uint32_t getter;
};
// Being consteval, the table lookup is done while compiling, and the entries carry just the word
// and getter they need.
consteval Singleton singleton_of_word(std::uint32_t word) {
  const ObjectClass& object_class = object_class_of_word(word);
  return {object_class.word, object_class.getter};
}
constexpr Singleton kInputModeObject = singleton_of_word(0x235F30);
// text_key tries these in order and stops at the first match, so a getter further down may not
// run.
constexpr std::array<Singleton, 3> kTextKeyModeObjects = {
    singleton_of_word(0x235F34), singleton_of_word(0x235F38), singleton_of_word(0x235F04)};
// Read as it stands, without a getter, so the test that uses it does not build the object.
constexpr std::uint32_t kDefaultModeObjectWord = 0x235F3C;

// Guest words read or written by the entries.
constexpr std::uint32_t kClearedOnLeaveA = 0x2362C0;
constexpr std::uint32_t kClearedOnLeaveB = 0x2362D0;
// Holds a halfword: the address is a multiple of 2 but not of 4, so it is read with load16.
constexpr std::uint32_t kMenuScreenWord = 0x238C62;
constexpr std::uint16_t kMenuScreenAutoStop = 7;
constexpr std::uint32_t kGateGroupCWord = 0x2388D8;
constexpr std::uint32_t kClaimWords = PadRecord::kRequestWords;
// Tasks of this mode are not held.
constexpr std::uint32_t kTaskModeExempt = 4;

// Screen level record: current level, saved level, raised flag.
constexpr std::uint32_t kLevelCurrent = 12;
// Holds the level to return to and has meaning while the raised flag is 1.
constexpr std::uint32_t kLevelSaved = 16;
constexpr std::uint32_t kLevelRaised = 20;

// Pad bits of the text keys.
constexpr std::uint16_t kSkipKey = 0x0008;
constexpr std::uint16_t kAutoKey = 0x1000;

template <std::size_t N>
bool contains(const std::array<std::uint32_t, N>& entries, std::uint32_t target) {
  return std::find(entries.begin(), entries.end(), target) != entries.end();
}

// Gives a word the form it has in a 64-bit guest register after a signed load: 0xFFFFFFFE becomes
// 0xFFFFFFFFFFFFFFFE, while 5 stays 5.
std::uint64_t sign_extend(std::uint32_t word) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(word)));
}

std::uint32_t manager_of(GuestRam& ram) {
  return get_cold_singleton(ram, kGuestGp, ColdSingleton::kManager);
}

std::uint32_t singleton_object(const RoutedCall& call, const Singleton& singleton) {
  // A word of 0 means that the object does not exist yet; its getter is then called through the
  // router, and the low 32 bits of the result are the object's address.
  const std::uint32_t object = call.ram.load32(singleton.word);
  if (object != 0) return object;
  return static_cast<std::uint32_t>(call.route(singleton.getter, 0, 0, 0, 0, call.services()));
}

// The method in a table word of object, through the router with a0 = object.
std::uint64_t call_method(const RoutedCall& call, std::uint32_t object, std::uint32_t table_word,
                          std::uint64_t a1, std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
  // The object's first word is the address of its method table, so both are read afresh for each
  // call and a replaced table takes effect at once.
  const std::uint32_t table = call.ram.load32(object);
  const std::uint32_t method = call.ram.load32(table + 4 * table_word);
  return call.route(method, object, a1, a2, a3, call.services());
}

// Step T of the text keys: the mode object's entry method with argument word 1.
std::uint64_t text_key_step(const RoutedCall& call, std::uint32_t manager) {
  const std::uint32_t object = call.ram.load32(manager + M::kModeObject);
  const std::uint64_t result =
      call_method(call, object, 3, sign_extend(call.ram.load32(manager + M::kArguments + 4)));
  // Reduces the method's 64-bit result to 0 or 1, unlike the kModeEntries path, which hands the
  // result back unchanged.
  return result != 0 ? 1 : 0;
}

// Turns a port argument into a physical port. Without the logical bit the number is physical
// already and comes back unchanged; with it, the masked bits index the guest's table of logical
// ports.
std::uint32_t resolve_port(GuestRam& ram, std::uint32_t port) {
  if ((port & Pad::kLogicalPortBit) == 0) return port;
  return ram.load32(Pad::kLogicalPorts + 4 * (port & PadRecord::kLogicalPortMask));
}

std::uint32_t pad_record(std::uint32_t physical_port) { return PadRecord::record(physical_port); }

bool input_owned(GuestRam& ram) { return ram.load32(kInputOwnerWord) != 0; }

std::uint64_t pad_live(GuestRam& ram, std::uint32_t record) {
  return ram.load32(record + Pad::kState) != 0 ? 1 : 0;
}

// The pad library's semaphore around a request.
class PadSemaphore {
 public:
  // Waits on construction, but there is no destructor that signals: each path that builds one has
  // to call release() before it returns.
  explicit PadSemaphore(const RoutedCall& call) : call_(call) {
    call_.route(Pad::kSemaphoreWait, Pad::kSemaphore, 0, 0, 0, call_.services());
  }
  void release() { call_.route(Pad::kSemaphoreSignal, Pad::kSemaphore, 0, 0, 0, call_.services()); }

 private:
  // Held by reference, so the semaphore object must not outlive the call it was built from.
  const RoutedCall& call_;
};

// Raises or restores the level in the record at a0 and applies it. With a current level of 40, a
// raise to 100 saves 40 and applies 100; the restore brings back 40. The result is that of the
// apply routine, or 0 when nothing was done.
std::uint64_t screen_level(const RoutedCall& call, bool raise) {
  GuestRam& ram = call.ram;
  const std::uint32_t record = call.a0();
  // A raise needs the flag at 0 and a restore needs it at 1. Without this, a second raise would
  // save the raised level over the original one.
  if ((ram.load32(record + kLevelRaised) == 0) != raise) return 0;
  ram.store32(record + kLevelRaised, raise ? 1 : 0);
  std::uint32_t level;
  if (raise) {
    // The old level has to be saved before the next store replaces it.
    ram.store32(record + kLevelSaved, ram.load32(record + kLevelCurrent));
    level = static_cast<std::uint32_t>(call.a1());
    ram.store32(record + kLevelCurrent, level);
  } else {
    level = ram.load32(record + kLevelSaved);
    ram.store32(record + kLevelCurrent, level);
  }
  return call.route(Routine::kApplyScreenLevel, level, 0, 0, 0, call.services());
}

}  // namespace

// Has to name the same addresses as call(): one listed here but not there would end in the
// invalid_argument of its default case.
bool ManagerInputEntries::handles(std::uint32_t target) const {
  const auto in_table = [target](const auto& table) {
    return std::any_of(table.begin(), table.end(),
                       [target](const auto& row) { return row.entry == target; });
  };
  return contains(kNestedEntries, target) || in_table(kModeEntries) || in_table(kSwappedCalls) ||
         target == Entry::kInputModeEnter || target == Entry::kInputModeLeave ||
         target == Entry::kScreenLevelRaise || target == Entry::kScreenLevelRestore ||
         target == Entry::kCloseNotice || target == Entry::kCloseModal ||
         target == Entry::kTextKeyMenu || target == Entry::kTextKeyAuto ||
         target == Entry::kTextKeySkip || contains(kGlyphFadeEntries, target) ||
         contains(kGateGroupA, target) || contains(kGateGroupB, target) ||
         contains(kGateGroupC, target) || contains(kNoOpEntries, target) ||
         contains(kLabelUnmarkedEntries, target) || contains(kPadEntries, target) ||
         target == Entry::kMarkerBlocks || target == Entry::kMarkerBlock ||
         target == Entry::kClaim || target == Entry::kPauseTasks;
}

ManagerInputHooks& ManagerInputEntries::hooks(std::uint32_t target) const {
  // Raised on use, not on construction, so entries that need no hooks run without them; the
  // message carries the guest address that asked.
  if (hooks_ == nullptr) {
    throw std::logic_error("No manager input hooks for " + guest_address_text(target));
  }
  return *hooks_;
}

// Newly pressed buttons come from the hook, while held buttons are read straight from the pad
// record.
std::uint16_t ManagerInputEntries::pad_edges(std::uint32_t target, GuestRam& ram,
                                             std::uint32_t record) const {
  return hooks(target).take_pad_edges(ram, record);
}

std::uint64_t ManagerInputEntries::call(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t target = call.target();
  // The tables are searched first; whatever they do not hold falls through to the switch.
  if (contains(kNestedEntries, target)) {
    return NestedGuestCall(call.dispatcher, ram, target, call.a0(), call.a1(), call.a2(), call.a3(),
                           call.services());
  }
  for (const ModeEntry& entry : kModeEntries) {
    if (entry.entry != target) continue;
    const std::uint32_t manager = call.a0();
    const std::uint32_t object = ram.load32(manager + M::kModeObject);
    // For 0x112D40 the method in table word 3 receives argument word 3, sign-extended; 0x113328
    // passes word 2 and 0x113368 word 4.
    return call_method(call, object, 3,
                       sign_extend(ram.load32(manager + M::kArguments + 4 * entry.argument)));
  }
  for (const SwappedCall& entry : kSwappedCalls) {
    if (entry.entry != target) continue;
    // The object arrives in a1 and moves to a0 for the method, while the caller's a0 becomes the
    // second argument; a2 and a3 keep their places.
    return call_method(call, static_cast<std::uint32_t>(call.a1()), entry.table_word,
                       sign_extend(call.a0()), call.a2(), call.a3());
  }
  if (contains(kGlyphFadeEntries, target)) return hooks(target).run_glyph_fade_command(call);
  if (contains(kGateGroupA, target) || contains(kGateGroupB, target) ||
      contains(kGateGroupC, target)) {
    // entry_ready also returns the kGateEntry mark, which the mask removes so that the guest sees
    // 1 for ready and 0 for held.
    return entry_ready(ram, manager_of(ram), target) & 1;
  }
  if (contains(kNoOpEntries, target)) return 0;
  if (contains(kLabelUnmarkedEntries, target)) {
    return hooks(target).current_label_unmarked(ram) ? 1 : 0;
  }
  if (contains(kPadEntries, target)) return pad_entry(call);
  switch (target) {
    case Entry::kInputModeEnter:
      return switch_input_mode(call, true);
    case Entry::kInputModeLeave:
      return switch_input_mode(call, false);
    case Entry::kScreenLevelRaise:
      return screen_level(call, true);
    case Entry::kScreenLevelRestore:
      return screen_level(call, false);
    case Entry::kCloseNotice:
      // A first word of 0 means there is nothing to close; the entry returns 0 either way.
      if (ram.load32(call.a0()) != 0) {
        call.route(Routine::kCloseNotice, call.a0(), 0, 0, 0, call.services());
      }
      return 0;
    case Entry::kCloseModal:
      if (ram.load32(call.a0() + 4) != 0) {
        // The routine receives the word at offset 8 of the record, not the record's own address;
        // the word at offset 4 decides whether it runs.
        call.route(Routine::kCloseModal, ram.load32(call.a0() + 8), 0, 0, 0, call.services());
      }
      return 0;
    case Entry::kTextKeyMenu:
    case Entry::kTextKeyAuto:
    case Entry::kTextKeySkip:
      return text_key(call);
    case Entry::kMarkerBlocks:
      step_marker_blocks(call);
      return 0;
    case Entry::kMarkerBlock:
      step_marker_block(ram, call.a0());
      return 0;
    case Entry::kClaim: {
      const std::uint32_t claim = kClaimWords + 4 * call.a0();
      // Test and set: the first caller for an index finds 0, stores 1 and gets 1; later callers
      // get 0 for as long as the word stays set.
      if (ram.load32(claim) != 0) return 0;
      ram.store32(claim, 1);
      return 1;
    }
    case Entry::kPauseTasks: {
      const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
      for (std::uint32_t slot = 0; slot < EffectTaskPool::kSlotCount; ++slot) {
        const std::uint32_t task = EffectTaskPool::task(pool, slot);
        // Inactive slots and tasks of mode 4 are left as they are. Nothing here clears the pause
        // again, so the entry works in one direction.
        if (ram.load32(task + EffectTask::kActive) != 0 &&
            ram.load32(task + EffectTask::kMode) != kTaskModeExempt) {
          ram.store32(task + EffectTask::kPaused, 1);
        }
      }
      return 0;
    }
    default:
      throw std::invalid_argument(kManagerInputScopeMessage);
  }
}

// Enters or leaves input mode, and returns 0 on every path. Entering with a nonzero argument also
// swaps the manager's mode object for the input-mode object, and leaving undoes that swap.
std::uint64_t ManagerInputEntries::switch_input_mode(const RoutedCall& call, bool on) const {
  GuestRam& ram = call.ram;
  const std::uint32_t manager = call.a0();
  // Entering while the flag is set, or leaving while it is clear, does nothing; otherwise a second
  // enter would save the input-mode object as the one to return to.
  if ((ram.load32(manager + M::kInputModeFlag) == 0) != on) return 0;
  const std::uint32_t flag = on ? 1 : 0;
  if (on) {
    const auto argument = static_cast<std::uint32_t>(call.a1());
    ram.store32(manager + M::kInputModeArgument, argument);
    ram.store32(manager + M::kInputModeFlag, 1);
    if (argument != 0) {
      // The current object is saved first, because the next line replaces it and may run a guest
      // getter on the way.
      ram.store32(manager + M::kInputModeSavedObject, ram.load32(manager + M::kModeObject));
      ram.store32(manager + M::kModeObject, singleton_object(call, kInputModeObject));
    }
  } else {
    ram.store32(manager + M::kInputModeFlag, 0);
    // Leaving goes by the argument stored on entry. If that was 0, the mode object was not swapped
    // and the saved word may be left from an earlier entry, so it must not be put back.
    if (ram.load32(manager + M::kInputModeArgument) != 0) {
      ram.store32(manager + M::kModeObject, ram.load32(manager + M::kInputModeSavedObject));
    }
  }
  // The font object and all cursor sprites carry a copy of the flag, set on entry and cleared on
  // leaving, so these stores belong to both directions.
  ram.store32(ram.load32(manager + M::kFontObject) + FontObject::kHeldFlag, flag);
  for (std::uint32_t block = 0; block < CursorSprite::kCount; ++block) {
    ram.store32(CursorSprite::at(block) + CursorSprite::kHeldByInputMode, flag);
  }
  if (!on) {
    ram.store32(kClearedOnLeaveA, 0);
    ram.store32(kClearedOnLeaveB, 0);
  }
  const std::uint32_t readback = ram.load32(manager + M::kReadbackContext);
  // The effect routine needs the display task of an open page context; with the context closed,
  // the mode change is already complete here.
  if (ram.load32(readback + PageContext::kOpen) == 0) return 0;
  call.route(on ? Routine::kInputModeEffectOn : Routine::kInputModeEffectOff,
             ram.load32(readback + PageContext::kDisplayTask), 0, 0, 0, call.services());
  return 0;
}

std::uint64_t ManagerInputEntries::text_key(const RoutedCall& call) const {
  GuestRam& ram = call.ram;
  const std::uint32_t target = call.target();
  const std::uint32_t manager = manager_of(ram);
  // Read anew at each use instead of being kept in a local, because the flag can change while the
  // entry runs.
  const auto auto_advance = [&] { return ram.load32(manager + M::kAutoAdvanceActive); };
  const auto pressed = [&](std::uint16_t key) {
    // Ownership is tested first, so the edge hook is not asked while something else owns the
    // input.
    return !input_owned(ram) && (pad_edges(target, ram, pad_record(0)) & key) != 0;
  };
  switch (target) {
    case Entry::kTextKeySkip:
      // Skip tests the held buttons, not the edges, so it repeats on each call while the key stays
      // down. It yields to auto-advance and to an input owner.
      if (auto_advance() != 0 || input_owned(ram) ||
          (ram.load16(pad_record(0) + Pad::kButtons) & kSkipKey) == 0) {
        return 0;
      }
      return text_key_step(call, manager);
    case Entry::kTextKeyAuto:
      if (!pressed(kAutoKey)) return 0;
      // A press during auto-advance turns it off and asks for the stop notice. A nonzero result
      // from that routine ends the entry with 0; a zero result goes on to the mode object's step,
      // as does a press with auto-advance off.
      if (auto_advance() != 0) {
        ram.store32(manager + M::kAutoAdvanceActive, 0);
        if (call.route(Routine::kShowAutoStop, manager + M::kAutoStopNotice, 0, 0, 0,
                       call.services()) != 0) {
          return 0;
        }
      }
      return text_key_step(call, manager);
    default: {
      // The menu key needs the gate word to be nonzero, the opposite of gate group A, which is
      // ready when it is 0.
      if (ram.load32(manager + M::kGateWord) == 0 || auto_advance() != 0) return 0;
      const std::uint32_t current = ram.load32(manager + M::kModeObject);
      // Compares the current mode object with the three text-mode singletons. A missing one is
      // built by its getter before the comparison, so this test can change guest state.
      const bool text_mode = std::any_of(
          kTextKeyModeObjects.begin(), kTextKeyModeObjects.end(),
          [&](const Singleton& singleton) { return singleton_object(call, singleton) == current; });
      // The mode test stands first so that the edge hook is not asked outside the text modes.
      if (!text_mode || !pressed(kAutoKey)) return 0;
      // Any screen but 7 lets the press through with 1. On screen 7 the notice is shown with
      // argument 1, where the auto key passes 0, and the press is answered with 0.
      if (ram.load16(kMenuScreenWord) != kMenuScreenAutoStop) return 1;
      call.route(Routine::kShowAutoStop, manager + M::kAutoStopNotice, 1, 0, 0, call.services());
      return 0;
    }
  }
}

std::uint64_t ManagerInputEntries::pad_request(const RoutedCall& call, std::uint32_t port) const {
  GuestRam& ram = call.ram;
  const std::uint32_t record = pad_record(resolve_port(ram, port));
  PadSemaphore semaphore(call);
  const bool open = ram.load32(record + Pad::kRequestOpen) != 0;
  // The second request word becomes 1 when either word is nonzero; an open port with nothing
  // pending stays as it is. The result reports whether the port is open, not whether a request was
  // found.
  if (open &&
      (ram.load32(record + Pad::kRequestA) != 0 || ram.load32(record + Pad::kRequestB) != 0)) {
    ram.store32(record + Pad::kRequestB, 1);
  }
  semaphore.release();
  return open ? 1 : 0;
}

std::uint64_t ManagerInputEntries::pad_entry(const RoutedCall& call) const {
  GuestRam& ram = call.ram;
  const std::uint32_t target = call.target();
  const std::uint32_t a0 = call.a0();
  const auto a1 = static_cast<std::uint32_t>(call.a1());
  const std::uint32_t port0 = pad_record(0);
  switch (target) {
    case Pad::kHeldToPort:
    case Pad::kEdgesToPort: {
      const std::uint32_t record = pad_record(resolve_port(ram, a0));
      // For the two port entries a0 is the port and a1 the address that receives the halfword. It
      // is stored even when the pad is not live; the return value is what tells the caller that.
      call.store16(a1, target == Pad::kHeldToPort ? ram.load16(record + Pad::kButtons)
                                                  : pad_edges(target, ram, record));
      return pad_live(ram, record);
    }
    case Pad::kHeld:
    case Pad::kEdges:
      // The output is cleared as well as the result, so the caller does not go on with buttons
      // from an earlier read.
      if (input_owned(ram)) {
        call.store16(a0, 0);
        return 0;
      }
      call.store16(a0, target == Pad::kHeld ? ram.load16(port0 + Pad::kButtons)
                                            : pad_edges(target, ram, port0));
      return pad_live(ram, port0);
    case Pad::kHeldAndEdges:
      if (input_owned(ram)) {
        call.store16(a1, 0);
        call.store16(a0, 0);
        return 0;
      }
      call.store16(a0, ram.load16(port0 + Pad::kButtons));
      call.store16(a1, pad_edges(target, ram, port0));
      return pad_live(ram, port0);
    case Pad::kSetRequest: {
      const std::uint32_t physical = resolve_port(ram, a0);
      // Resolves the already resolved port once more to index the enable words. The result differs
      // from physical only if the logical port table itself holds a value with the logical bit
      // set.
      const std::uint32_t enable_port = resolve_port(ram, physical);
      const std::uint32_t record = pad_record(physical);
      // Both refusals come before the semaphore, so a refused request neither waits nor leaves
      // anything to release.
      if (ram.load32(Pad::kRequestEnables + 4 * enable_port) == 0 ||
          ram.load32(record + Pad::kRequestOpen) == 0) {
        return 0;
      }
      PadSemaphore semaphore(call);
      // The value and the state word 4 are stored under one hold of the semaphore, so another
      // holder sees both or neither.
      ram.store32(record + Pad::kRequestValue, a1);
      ram.store32(record + Pad::kRequestB, 4);
      semaphore.release();
      return 1;
    }
    case Pad::kRequestPort:
      return pad_request(call, a0);
    case Pad::kRequestPending: {
      const std::uint32_t record = pad_record(resolve_port(ram, a0));
      PadSemaphore semaphore(call);
      const bool pending =
          ram.load32(record + Pad::kRequestA) != 0 || ram.load32(record + Pad::kRequestB) != 0;
      semaphore.release();
      return pending ? 1 : 0;
    }
    default: {
      // Reached for kRequestsBoth. Both ports are handled before the results are combined; joining
      // the calls with && would skip port 1 whenever port 0 is closed.
      const std::uint64_t first = pad_request(call, 0);
      const std::uint64_t second = pad_request(call, 1);
      return first != 0 && second != 0 ? 1 : 0;
    }
  }
}

void ManagerInputEntries::step_marker_blocks(const RoutedCall& call) const {
  GuestRam& ram = call.ram;
  for (std::uint32_t index = 0; index < CursorSprite::kCount; ++index) {
    const std::uint32_t block = CursorSprite::at(index);
    if (ram.load32(block + CursorSprite::kShown) == 0) continue;
    const std::uint32_t update = ram.load32(block + CursorSprite::kUpdateRoutine);
    if (update == 0) continue;
    // The known update routine is run natively with the same index that the router would pass in
    // a0; another routine address goes through the router. Hidden blocks and those without a
    // routine are skipped.
    if (update == CursorSprite::kNativeUpdate) {
      step_marker_block(ram, index);
    } else {
      call.route(update, index, 0, 0, 0, call.services());
    }
  }
}

std::uint16_t ManagerInputEntries::entry_ready(GuestRam& ram, std::uint32_t manager,
                                               std::uint32_t address) {
  // Sets kGateEntry in both cases, so a held gate is still distinct from the 0 returned for an
  // address that is no gate.
  const auto gate = [](bool ready) -> std::uint16_t { return kGateEntry | (ready ? 1 : 0); };
  if (contains(kGateGroupA, address)) {
    // Group A is held by a nonzero record scope, an active button sequence, an armed page record
    // or a page hold; the gate word must then be 0 as well.
    if (ram.load32(manager + M::kRecordScope) != 0 ||
        ram.load32(ram.load32(manager + M::kButtonSequenceRecord) +
                   ButtonSequenceRecord::kActive) != 0 ||
        ram.load32(ram.load32(manager + M::kPageRecord) + PageRecord::kArmed) != 0 ||
        ram.load32(manager + M::kPageHoldWord) != 0) {
      return gate(false);
    }
    return gate(ram.load32(manager + M::kGateWord) == 0);
  }
  if (contains(kGateGroupB, address)) return gate(ram.load32(manager + M::kPageHoldWord) == 0);
  if (contains(kGateGroupC, address)) {
    // Group C needs three things together: no page hold, a hold latch that is set, and a zero in
    // its own guest word.
    if (ram.load32(manager + M::kPageHoldWord) != 0 || ram.load32(manager + M::kHoldLatch) == 0) {
      return gate(false);
    }
    return gate(ram.load32(kGateGroupCWord) == 0);
  }
  return 0;
}

bool manager_record_is_current(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t label_record = ram.load32(manager + M::kLabelRecord);
  // The pointer is tested before it is followed, so a manager without a label record gives false
  // instead of a read near address 0.
  if (label_record == 0 || ram.load32(label_record + LabelRecord::kArmed) == 0) return false;
  return ram.load32(manager + M::kModeObject) == ram.load32(kDefaultModeObjectWord);
}

// Advances one cursor sprite by a step: first its position eases toward the target, then its
// animation frame counts on. The second part runs even when the first is skipped.
void step_marker_block(GuestRam& ram, std::uint32_t index) {
  const std::uint32_t block = CursorSprite::at(index);
  const std::uint32_t divisor = ram.load32(block + CursorSprite::kEasingDivisor);
  // The sign bit is masked off so that both +0 and -0 count as zero; the sprite then stays in
  // place and nothing is divided by zero.
  if ((divisor & ~EeScalarArithmetic::kSignBit) != 0) {
    const std::uint32_t jump = ram.load32(CursorSprite::kJumpDivisor);
    const std::array<std::array<std::uint32_t, 2>, 2> axes = {
        {{CursorSprite::kPositionX, CursorSprite::kTargetX},
         {CursorSprite::kPositionY, CursorSprite::kTargetY}}};
    for (const auto& [position_word, target_word] : axes) {
      const std::uint32_t target = ram.load32(block + target_word);
      // Compares raw bits with the guest's jump divisor. On a match the target is copied exactly,
      // with no rounding from the arithmetic below.
      if (divisor == jump) {
        ram.store32(block + position_word, target);
        continue;
      }
      const std::uint32_t position = ram.load32(block + position_word);
      // The new position is position + (target - position) / divisor, in the guest's float
      // arithmetic. From 100 toward 200 with divisor 4 the steps give 125, then 143.75, so the
      // move slows as it nears the target.
      const std::uint32_t distance = EeScalarArithmetic::add_sub(target, position, true);
      ram.store32(block + position_word,
                  EeScalarArithmetic::add_sub(EeScalarArithmetic::divide(distance, divisor),
                                              position, false));
    }
  }
  const std::uint32_t frame = ram.load32(block + CursorSprite::kFrameIndex);
  const std::uint32_t ticks = ram.load32(block + CursorSprite::kFrameTicks) + 1;
  ram.store32(block + CursorSprite::kFrameTicks, ticks);
  // The limit belongs to the current frame and the comparison is signed. With a duration of 3, the
  // first two steps return here and the third moves on to the next frame.
  if (static_cast<std::int32_t>(ticks) <
      static_cast<std::int32_t>(ram.load32(block + CursorSprite::kFrameDurations + 4 * frame))) {
    return;
  }
  ram.store32(block + CursorSprite::kFrameIndex, frame + 1);
  ram.store32(block + CursorSprite::kFrameTicks, 0);
  // Wraps to the first frame: with a count of 4, frame 3 becomes 4 and then 0. A count of 1 or
  // less keeps a sprite at frame 0 there.
  if (static_cast<std::int32_t>(frame + 1) >=
      static_cast<std::int32_t>(ram.load32(block + CursorSprite::kFrameCount))) {
    ram.store32(block + CursorSprite::kFrameIndex, 0);
  }
}

}  // namespace hq7
