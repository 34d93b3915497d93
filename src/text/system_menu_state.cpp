/*
 * Builds a fresh snapshot of the menu from guest memory, answers whether a menu entry can be used,
 * and frees finished interval tasks. The snapshot first takes the values that don't depend on an
 * open menu, then finds the object that owns input and fills in the interval selector's fields or
 * those of the system menu. Entry queries follow the game's method tables to a routine address and
 * classify it without running it. Apart from the task release, which stores two words per freed
 * task, the code only loads guest words. Guest values outside the expected ranges raise
 * std::runtime_error.
 */
#include "text/system_menu_state.h"

#include <stdexcept>

#include "guest/effect_task.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_record.h"
#include "guest/source_call_router_tables.h"

namespace hq7 {

namespace {

using M = ManagerRecord;
using W = SystemMenuWords;

// The mode object's method table slot of the enable test of menu entries.
constexpr std::uint32_t kEntryEnableSlot = 12;
// Command-stub routines of the entry methods that return 0 without looking at anything: "jr ra"
// followed by "daddu v0, zero, zero" in the range of the gate routines' stubs.
constexpr std::uint32_t kReturnZeroRangeBegin = 0x134658;
// The end is exclusive: 0x134658 + 0x110 = 0x134768.
constexpr std::uint32_t kReturnZeroRangeEnd = 0x134658 + 0x110;
constexpr std::uint32_t kJumpReturn = 0x03E00008;
// This instruction sits in the jump's delay slot, so it runs before the return takes effect and
// the routine returns 0.
constexpr std::uint32_t kClearResult = 0x0000102D;
// An entry method that never makes an entry available.
constexpr std::uint32_t kUnavailableEntryMethod = 0x134708;

std::int32_t signed_word(GuestRam& ram, std::uint32_t address) {
  return static_cast<std::int32_t>(ram.load32(address));
}

std::uint32_t option_table(GuestRam& ram) {
  switch (ram.load32(W::kStory)) {
    case 1:
      return W::kStory1Options;
    case 0:
    case 2:
      return W::kStory0And2Options;
    default:
      return W::kOtherStoryOptions;
  }
}

// A result of 0 can mean that no notice is up or that the notice's value is 0; callers can't tell
// the two apart.
std::int32_t read_notice(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t task = ram.load32(manager + M::kNoticeTask);
  if (task == 0 || ram.load32(manager + M::kAutoStopNotice) == 0) return 0;
  if (ram.load32(task + EffectTask::kDrawRoutine) != W::kNoticeDraw) return 0;
  const std::uint32_t payload = ram.load32(task + EffectTask::kPayload);
  if (payload == 0) return 0;
  const std::uint32_t variant = ram.load32(payload);
  // Must come before the descriptor address is formed, because only variants 0 and 1 have a
  // descriptor.
  if (variant > 1) throw std::runtime_error(kInvalidNoticeVariantMessage);
  const std::uint32_t descriptor = W::kNoticeDescriptors + W::kNoticeDescriptorSize * variant;
  if (ram.load32(descriptor) != 1) throw std::runtime_error(kInvalidNoticeDescriptorMessage);
  // Two loads: the descriptor holds an address, not the value. For variant 1 the descriptor is at
  // 0x20D7A8, so the address is taken from 0x20D7AC.
  return signed_word(ram, ram.load32(descriptor + W::kNoticeValueAddress));
}

// The object that owns input, or 0 when none does or the menu is not open.
std::uint32_t input_owner(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t record = ram.load32(manager + M::kMenuRequestRecord);
  if (record == 0) return 0;
  const std::uint32_t object = ram.load32(record + W::kOwnerObject);
  if (object == 0 || ram.load32(record + W::kOwnerActive) == 0) return 0;
  if (ram.load32(object + W::kObjectActive) == 0 || ram.load32(W::kMenuOpen) == 0) return 0;
  return object;
}

bool read_interval_selector(GuestRam& ram, std::uint32_t manager, std::uint32_t owner,
                            SystemMenuState& state) {
  // False sends the caller on to the system menu tests with state untouched.
  if (owner != ram.load32(manager + M::kIntervalSelector) ||
      ram.load32(owner) != W::kIntervalSelectorClass || ram.load32(W::kIntervalRequested) == 0) {
    return false;
  }
  state.interval = signed_word(ram, owner + W::kIntervalLevel);
  state.interval_ready =
      ram.load32(owner + W::kIntervalBusyA) == 0 && ram.load32(owner + W::kIntervalBusyB) == 0;
  if (state.interval < 1 || state.interval > 5) throw std::runtime_error(kInvalidIntervalMessage);
  state.present = true;
  // Set as a constant, not read from the screen word. Focus and actions keep their defaults, since
  // the caller returns before reading them.
  state.screen = kIntervalSelectorScreen;
  return true;
}

void read_screen(GuestRam& ram, SystemMenuState& state) {
  state.focus = signed_word(ram, W::kFocus);
  state.screen = signed_word(ram, W::kScreen);
  switch (state.screen) {
    case 2: {
      const std::uint32_t view = ram.load32(W::kChapterView);
      // With no view, the row stays 0 rather than being loaded from address 4.
      if (view != 0) state.screen_value = signed_word(ram, view + W::kChapterViewRow);
      break;
    }
    case 3:
      // Tens 2 and units 3 give entry 23. The sum is unsigned, so odd guest values wrap instead of
      // overflowing a signed integer.
      state.screen_value = static_cast<std::int32_t>(10 * ram.load32(W::kEndingsCursorTens) +
                                                     ram.load32(W::kEndingsCursorUnits));
      break;
    case 4:
      state.screen_value = signed_word(ram, W::kSettingsFocus);
      state.settings_page_flag = ram.load32(W::kSettingsPageFlag) != 0;
      for (std::size_t i = 0; i < W::kSettingsValues.size(); ++i) {
        state.settings_values[i] = signed_word(ram, W::kSettingsValues[i]);
      }
      break;
    default:
      break;
  }
}

// Needs read_screen first, because it checks the focus and tests the screen that were stored
// there.
void read_actions(GuestRam& ram, SystemMenuState& state) {
  // The game picks the table once for its count and once for its entries.
  const std::uint32_t count = ram.load32(option_table(ram));
  if (count < 1 || count > W::kMaxOptions) throw std::runtime_error(kInvalidOptionTableMessage);
  // The cast also rejects a negative focus: -1 becomes 0xFFFFFFFF, which is above any count up to
  // 7.
  if (static_cast<std::uint32_t>(state.focus) >= count) {
    throw std::runtime_error(kMenuFocusOutsideTableMessage);
  }
  const std::uint32_t entries = option_table(ram) + 4;
  state.actions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t action = ram.load32(entries + 4 * i);
    if (action > static_cast<std::uint32_t>(SystemMenuAction::kChapters)) {
      throw std::runtime_error(kUnrecoveredMenuActionMessage);
    }
    state.actions.push_back(action);
  }
  if (state.screen == 0 || state.screen == 14) {
    for (const std::uint32_t action : state.actions) {
      if (action == static_cast<std::uint32_t>(SystemMenuAction::kSaveAndQuit)) {
        state.save_and_quit_offered = true;
      }
    }
  }
}

}  // namespace

SystemMenuState read_system_menu_state(GuestRam& ram, std::uint32_t manager) {
  SystemMenuState state;
  if (manager == 0) return state;
  state.flag_2362D0 = ram.load32(W::kFlag2362D0) != 0;
  state.brightness_adjusting = ram.load32(W::kBrightnessAdjusting) != 0;
  state.brightness = signed_word(ram, W::kBrightness);
  state.auto_advance =
      ram.load32(manager + M::kAutoAdvanceActive) != 0 && ram.load32(W::kInputBlock) == 0;
  // Read before the owner is known, so a malformed notice throws even while the menu is closed.
  state.notice = read_notice(ram, manager);

  const std::uint32_t owner = input_owner(ram, manager);
  if (owner == 0) return state;
  if (read_interval_selector(ram, manager, owner, state)) return state;
  // Another object may own input; the menu is then absent, but the brightness, auto-advance and
  // notice values already read are kept.
  if (owner != ram.load32(manager + M::kModalObjectFirst) &&
      owner != ram.load32(manager + M::kSystemMenuObject)) {
    return state;
  }
  state.present = true;
  read_screen(ram, state);
  read_actions(ram, state);
  return state;
}

EntryAvailability system_menu_entry_state(GuestRam& ram, std::uint32_t manager,
                                          std::uint32_t entry_offset) {
  // Blocked input or a missing object is a definite no: known without the available bit, not the 0
  // that means undecided.
  if (manager == 0 || ram.load32(W::kInputBlock) != 0) return kEntryKnown;
  const std::uint32_t mode_object = ram.load32(manager + M::kModeObject);
  const std::uint32_t entry = ram.load32(manager + entry_offset);
  if (mode_object == 0 || entry == 0) return kEntryKnown;

  // The enable test is a stub that calls a virtual method of the entry object.
  const std::uint32_t test = ram.load32(ram.load32(mode_object) + kEntryEnableSlot);
  // The stub yields only a slot offset. The method itself comes from the entry's own table, so two
  // entries sharing one enable test can resolve to different methods.
  const VirtualSlotStub* const stub = find_virtual_slot_stub(test);
  if (stub == nullptr) return 0;
  std::uint32_t method = ram.load32(ram.load32(entry) + stub->slot_offset);

  const CommandStubForward* const forward = find_command_stub_forward(method);
  // Only this argument mapping is unwrapped, and only one level deep; with another mapping the
  // stub's own address goes on to the tests below.
  if (forward != nullptr && forward->mapping == kForwardA1A2) method = forward->command_routine;

  // Being in the range isn't proof enough, so both instruction words are compared as well. The
  // range test comes first and keeps other addresses from being loaded as code.
  if (method >= kReturnZeroRangeBegin && method < kReturnZeroRangeEnd &&
      ram.load32(method) == kJumpReturn && ram.load32(method + 4) == kClearResult) {
    return kEntryKnown;
  }
  if (const ConstantResult* constant = find_constant_result(method); constant != nullptr) {
    // A constant of 1 gives 0x101, a constant of 0 gives 0x100.
    return kEntryKnown | (constant->result != 0 ? kEntryAvailable : 0);
  }
  if (is_zero_result_routine(method) || method == kUnavailableEntryMethod) return kEntryKnown;
  return ManagerInputEntries::entry_ready(ram, manager, method);
}

EntryAvailability system_menu_option_state(GuestRam& ram, std::uint32_t manager) {
  // An already open menu counts as a known no. This reads the full state, so its exceptions can
  // reach the caller of this query too.
  if (manager == 0 || ram.load32(manager + M::kModeObject) == 0 ||
      ram.load32(manager + M::kGameMenuEntry) == 0 || ram.load32(W::kInputBlock) != 0 ||
      read_system_menu_state(ram, manager).present) {
    return kEntryKnown;
  }
  // While auto-advance runs, the answer is left undecided.
  if (ram.load32(manager + M::kAutoAdvanceActive) != 0) return 0;
  return system_menu_entry_state(ram, manager, M::kGameMenuEntry);
}

EntryAvailability menu_option_state_640(GuestRam& ram, std::uint32_t manager) {
  return system_menu_entry_state(ram, manager, M::kBrightnessEntry);
}

EntryAvailability menu_option_state_652(GuestRam& ram, std::uint32_t manager) {
  return system_menu_entry_state(ram, manager, M::kSceneViewEntry);
}

void release_stopped_interval_tasks(GuestRam& ram, std::uint32_t display_base) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return;
  for (std::uint32_t slot = W::kFirstIntervalSlot; slot <= W::kLastIntervalSlot; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (ram.load32(task + EffectTask::kActive) == 0 ||
        ram.load32(task + EffectTask::kStopRequest) == 0) {
      continue;
    }
    const std::uint32_t cleanup = ram.load32(task + EffectTask::kCleanupRoutine);
    // A different cleanup routine means the slot holds some other task, which is left alone and
    // isn't an error.
    if (cleanup != W::kIntervalCleanupA && cleanup != W::kIntervalCleanupB) continue;
    // Computed in 64 bits so that a large base can't wrap around and match by accident. Slot 33
    // gives base + 0x31F0 + 0x210 = base + 0x3400.
    const std::uint64_t payload =
        std::uint64_t{display_base} + W::kIntervalPayloadOffset + W::kIntervalPayloadStride * slot;
    // A zero base is an error only once a stopped interval task is found; with none to free, it
    // goes unnoticed.
    if (display_base == 0 || ram.load32(task + EffectTask::kMode) != W::kIntervalTaskMode ||
        ram.load32(task + EffectTask::kPayload) != payload) {
      throw std::runtime_error(kInvalidIntervalTaskMessage);
    }
    ram.store32(task + EffectTask::kActive, 0);
    ram.store32(task + EffectTask::kStopRequest, 0);
  }
}

bool SystemMenuTickState::system_menu_open(GuestRam& ram, std::uint32_t manager) {
  return read_system_menu_state(ram, manager).present;
}

void SystemMenuTickState::release_stopped_interval_tasks(GuestRam& ram,
                                                         std::uint32_t display_base) {
  // The qualification is required: the bare name would find this member function and recurse
  // without end.
  hq7::release_stopped_interval_tasks(ram, display_base);
}

}  // namespace hq7
