#pragma once

// What the game's system menu shows, read afresh from its guest words whenever the window, the
// save code or the tick needs it: native code keeps no copy of the menu's state. Besides the state
// record: the availability of the manager's menu entries, told statically from the game's own
// enable test without running game code, and the release of the interval selector's finished
// tasks before each tick.

#include <array>
#include <cstdint>
#include <vector>

#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "guest/interval_selector.h"

namespace hq7 {

inline constexpr char kInvalidNoticeVariantMessage[] = "Invalid original 189E80 notice variant";
inline constexpr char kInvalidNoticeDescriptorMessage[] =
    "Invalid original 189E80 notice descriptor";
inline constexpr char kInvalidIntervalMessage[] = "Invalid 122328 interval";
inline constexpr char kInvalidOptionTableMessage[] = "Invalid original system menu option table";
inline constexpr char kMenuFocusOutsideTableMessage[] = "Source system-menu focus outside table";
inline constexpr char kUnrecoveredMenuActionMessage[] = "Unrecovered system menu action";
inline constexpr char kInvalidIntervalTaskMessage[] = "Invalid 189DD0 interval task payload";

// The guest words of the system menu and its neighbours that the state is read from.
struct SystemMenuWords {
  static constexpr std::uint32_t kMenuOpen = 0x2388CC;
  // Set by the driver's first step of an opening, and when its opening wait is over.
  static constexpr std::uint32_t kFirstStepDone = 0x2388D0;
  static constexpr std::uint32_t kOpeningWaitOver = 0x2388D4;
  // The story's tasks were hidden for the menu.
  static constexpr std::uint32_t kTasksHidden = 0x2388DC;
  static constexpr std::uint32_t kIntervalRequested = 0x2388E0;
  // SystemMenuExitLock: while it is non-zero, Cross and L1 do not leave the menu.
  static constexpr std::uint32_t kExitLock = 0x2388E4;
  static constexpr std::uint32_t kScreen = 0x2388E8;
  static constexpr std::uint32_t kFocus = 0x238904;
  // 0 for "di4", 1 for "vi4v", 2 for "di2".
  static constexpr std::uint32_t kStory = 0x235B00;
  // Non-zero while the game ignores pad input.
  static constexpr std::uint32_t kInputBlock = 0x1E497E0;
  static constexpr std::uint32_t kBrightnessAdjusting = 0x2362C0;
  static constexpr std::uint32_t kFlag2362D0 = 0x2362D0;
  static constexpr std::uint32_t kBrightness = 0x206260;
  // The settings page (screen 4): its flag, focused row and four values.
  static constexpr std::uint32_t kSettingsPageFlag = 0x238050;
  static constexpr std::uint32_t kSettingsFocus = 0x23891C;
  static constexpr std::array<std::uint32_t, 4> kSettingsValues = {0x23890C, 0x238914, 0x238918,
                                                                   0x238908};
  // The chapter screen (2): the address of its view, whose +4 word is the cursor row.
  static constexpr std::uint32_t kChapterView = 0x238218;
  static constexpr std::uint32_t kChapterViewRow = 4;
  // The endings screen (3): its cursor entry modulo 10 and divided by 10.
  static constexpr std::uint32_t kEndingsCursorUnits = 0x2381A8;
  static constexpr std::uint32_t kEndingsCursorTens = 0x2381AC;

  // Option tables: a count, then that many action codes.
  static constexpr std::uint32_t kStory1Options = 0x230428;
  static constexpr std::uint32_t kStory0And2Options = 0x2303A8;
  static constexpr std::uint32_t kOtherStoryOptions = 0x230368;
  static constexpr std::uint32_t kMaxOptions = 7;

  // Two 16-byte notice descriptors, one per variant: word +0 is 1, word +4 the address of the
  // word that holds the notice's value.
  static constexpr std::uint32_t kNoticeDescriptors = 0x20D798;
  static constexpr std::uint32_t kNoticeDescriptorSize = 16;
  static constexpr std::uint32_t kNoticeValueAddress = 4;
  // The draw routine of the notice task; its payload's first word is the variant.
  static constexpr std::uint32_t kNoticeDraw = 0x189E80;

  // The interval selector object: its class, two busy words and the interval level.
  static constexpr std::uint32_t kIntervalSelectorClass = IntervalSelector::kClass;
  static constexpr std::uint32_t kIntervalBusyA = IntervalSelector::kBusyA;
  static constexpr std::uint32_t kIntervalBusyB = IntervalSelector::kBusyB;
  static constexpr std::uint32_t kIntervalLevel = IntervalSelector::kValue;
  // The +4 word of an owning object: set while it takes input.
  static constexpr std::uint32_t kObjectActive = 4;
  static constexpr std::uint32_t kOwnerActive = 4;
  static constexpr std::uint32_t kOwnerObject = 8;

  // The interval selector's tasks: slots 33 to 36 of the effect task pool, told by their cleanup
  // routines; their mode and payload (display base + 0x31F0 + 16 slot) are fixed.
  static constexpr std::uint32_t kFirstIntervalSlot = 33;
  static constexpr std::uint32_t kLastIntervalSlot = 36;
  static constexpr std::uint32_t kIntervalCleanupA = 0x189DD0;
  static constexpr std::uint32_t kIntervalCleanupB = 0x18A048;
  static constexpr std::uint32_t kIntervalTaskMode = 4;
  static constexpr std::uint32_t kIntervalPayloadOffset = 0x31F0;
  static constexpr std::uint32_t kIntervalPayloadStride = 16;
};

// The action codes of the option tables.
enum class SystemMenuAction : std::uint32_t {
  kEndings = 0,
  kSettings = 1,
  kMemoryCard = 2,
  kSaveAndQuit = 3,
  kTimeChart = 4,
  kChapters = 5,
};

// The screen of the interval selector.
inline constexpr std::int32_t kIntervalSelectorScreen = 10;

// What the system menu shows; every field is zero, false or empty unless the menu sets it.
struct SystemMenuState {
  // The system menu, or the interval selector, owns input.
  bool present = false;
  // Screen 0 or 14 with Save and quit among the actions.
  bool save_and_quit_offered = false;
  // Screen 4 only.
  bool settings_page_flag = false;
  // 10 for the interval selector.
  std::int32_t screen = 0;
  // Always below the number of actions while the menu is present.
  std::int32_t focus = 0;
  // Screen 2: the chapter cursor row; 3: the endings cursor entry; 4: the settings focus.
  std::int32_t screen_value = 0;
  // Interval selector only: the auto-advance interval 1 to 5, and whether it takes input.
  std::int32_t interval = 0;
  bool interval_ready = false;
  // Auto-advance runs and the game takes pad input.
  bool auto_advance = false;
  // The value of the notice that is up.
  std::int32_t notice = 0;
  bool flag_2362D0 = false;
  bool brightness_adjusting = false;
  std::int32_t brightness = 0;
  // Screen 4 only.
  std::array<std::int32_t, 4> settings_values{};
  // The running story's option table, in order; empty for the interval selector.
  std::vector<std::uint32_t> actions;

  friend bool operator==(const SystemMenuState&, const SystemMenuState&) = default;
};

// The answer of an entry query: kEntryKnown set means the answer is known, and kEntryAvailable
// then says whether the entry may be used; 0 means it cannot be told.
using EntryAvailability = std::uint16_t;
inline constexpr EntryAvailability kEntryKnown = 0x100;
inline constexpr EntryAvailability kEntryAvailable = 1;

// Reads only. A manager address of 0 gives the empty state.
SystemMenuState read_system_menu_state(GuestRam& ram, std::uint32_t manager);

// Whether the game menu can be opened now (the window's game-menu button).
EntryAvailability system_menu_option_state(GuestRam& ram, std::uint32_t manager);

// Whether the entry object at `entry_offset` of the manager record may be used now.
EntryAvailability system_menu_entry_state(GuestRam& ram, std::uint32_t manager,
                                          std::uint32_t entry_offset);
// The brightness entry (the window's "Adjust brightness").
EntryAvailability menu_option_state_640(GuestRam& ram, std::uint32_t manager);
// The scene-view entry (the window's "View scene · End").
EntryAvailability menu_option_state_652(GuestRam& ram, std::uint32_t manager);

// Frees the interval selector's tasks that were asked to stop. Journaled stores of the caller's
// transaction; a failure may leave earlier slots freed for that transaction to roll back.
void release_stopped_interval_tasks(GuestRam& ram, std::uint32_t display_base);

// The menu services of a tick.
class SystemMenuTickState final : public TickMenuState {
 public:
  bool system_menu_open(GuestRam& ram, std::uint32_t manager) override;
  void release_stopped_interval_tasks(GuestRam& ram, std::uint32_t display_base) override;
};

}  // namespace hq7
