/*
 * Checks how the system menu is decoded from raw guest memory, how the code answers whether a menu
 * entry can be used, and how stopped interval tasks are freed. Tests build a synthetic menu in
 * guest RAM, change a few words of it, then read it again and compare the result or the failure
 * message. The entry answers share one code: 0x101 is known and available, 0x100 is known and
 * unavailable, and 0 means it cannot tell. Later fixtures reuse the same records, first by calling
 * the release routine directly and then through whole ticks, where a failed release must also undo
 * its writes.
 */
#include "text/system_menu_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/system_menu_words.h"
#include "fixtures/tick_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_loop_tick.h"
#include "guest/guest_transaction.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticSystemMenu;
using M = ManagerRecord;
using S = SyntheticSystemMenu;
using W = SystemMenuWords;

// The enable test stub that calls the entry object's method at slot +12.
constexpr std::uint32_t kEnableStub = 0x11EE00;
constexpr std::uint32_t kEnableSlot = 12;

// Holds one guest RAM and the synthetic menu written into it. The state is decoded afresh on each
// call to state(), so a store made between two calls shows up in the second.
class SystemMenuStateTest : public ::testing::Test {
 protected:
  SystemMenuState state() { return read_system_menu_state(ram_, S::kManager); }

  GuestRam ram_;
  // Must stay declared after ram_, because it is constructed from a reference to it and members
  // are initialized in declaration order.
  SyntheticSystemMenu menu_{ram_};
};

// The owned menu and the two non-zero words are there to be ignored: with manager 0 even the
// values that do not hang off the manager must stay at their defaults.
TEST_F(SystemMenuStateTest, ManagerZeroGivesTheEmptyStateAndKnownUnavailableEntries) {
  menu_.own_input(S::kMenuObject);
  ram_.store32(W::kFlag2362D0, 1);
  ram_.store32(W::kBrightness, 80);
  EXPECT_EQ(read_system_menu_state(ram_, 0), SystemMenuState{});
  EXPECT_EQ(system_menu_option_state(ram_, 0), 0x100);
  EXPECT_EQ(system_menu_entry_state(ram_, 0, M::kGameMenuEntry), 0x100);
  EXPECT_EQ(menu_option_state_640(ram_, 0), 0x100);
  EXPECT_EQ(menu_option_state_652(ram_, 0), 0x100);
}

TEST_F(SystemMenuStateTest, EitherMenuObjectMakesTheMenuPresent) {
  ram_.store32(W::kScreen, 0);
  // Index 4 is the last valid focus in the five-action table expected below.
  ram_.store32(W::kFocus, 4);
  for (const std::uint32_t object : {S::kMenuObject, S::kSecondMenuObject}) {
    menu_.own_input(object);
    const SystemMenuState s = state();
    EXPECT_TRUE(s.present) << std::hex << object;
    EXPECT_EQ(s.screen, 0);
    EXPECT_EQ(s.focus, 4);
    EXPECT_EQ(s.actions, (std::vector<std::uint32_t>{0, 1, 2, 3, 5}));
    EXPECT_TRUE(s.save_and_quit_offered);
  }
}

// Each case starts from a menu that would be present and breaks the chain from manager to owner
// record to owning object, or closes the menu. Fresh RAM per case keeps one change from hiding
// another.
TEST_F(SystemMenuStateTest, NoOwnerOrAnotherOwnerIsNotPresent) {
  struct Case {
    std::string name;
    std::function<void(GuestRam&)> change;
  };
  const std::vector<Case> cases = {
      {"no owner record",
       [](GuestRam& ram) { ram.store32(S::kManager + M::kMenuRequestRecord, 0); }},
      {"no owning object", [](GuestRam& ram) { ram.store32(S::kOwnerRecord + 8, 0); }},
      {"owner record inactive", [](GuestRam& ram) { ram.store32(S::kOwnerRecord + 4, 0); }},
      {"object inactive", [](GuestRam& ram) { ram.store32(S::kMenuObject + 4, 0); }},
      {"menu not open", [](GuestRam& ram) { ram.store32(W::kMenuOpen, 0); }},
      {"another object",
       [](GuestRam& ram) {
         // The other object is also made active, so it can only be turned down for its identity
         // and not for a zero active word at +4.
         ram.store32(S::kOwnerRecord + 8, S::kOtherObject);
         ram.store32(S::kOtherObject + 4, 1);
       }},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    SyntheticSystemMenu menu(ram);
    menu.own_input(S::kMenuObject);
    ram.store32(W::kScreen, 14);
    // An option table that would fail: a state that is not present never reads it.
    menu.set_options(W::kStory0And2Options, {});
    c.change(ram);
    const SystemMenuState s = read_system_menu_state(ram, S::kManager);
    EXPECT_EQ(s, SystemMenuState{}) << c.name;
  }
}

// The words behind every screen are filled in at once, so a value read for the wrong screen shows
// up as a non-zero result where zero is expected.
TEST_F(SystemMenuStateTest, ScreensReportTheirOwnValues) {
  constexpr std::uint32_t kChapterView = 0x334000;
  ram_.store32(kChapterView + 4, 7);
  // The two cursor words are decimal digits: tens 2 and units 4 give the screen value 24 on screen
  // 3.
  ram_.store32(W::kEndingsCursorUnits, 4);
  ram_.store32(W::kEndingsCursorTens, 2);
  ram_.store32(W::kSettingsFocus, 3);
  ram_.store32(W::kSettingsPageFlag, 1);
  // The four settings words are not reported in address order: 0x238908, the lowest address, comes
  // last. Its 0xFFFFFFF2 is read as signed and gives -14.
  ram_.store32(0x23890C, 11);
  ram_.store32(0x238914, 12);
  ram_.store32(0x238918, 13);
  ram_.store32(0x238908, 0xFFFFFFF2);
  menu_.own_input(S::kMenuObject);
  struct Case {
    std::int32_t screen;
    std::uint32_t chapter_view;
    std::int32_t screen_value;
    bool settings_page_flag;
    std::array<std::int32_t, 4> settings_values;
  };
  // Screen 2 takes the word at +4 of the chapter view, or 0 when that pointer is 0. Screen 4
  // reports the settings focus and is the one case here where the page flag and the four values
  // are filled in.
  const std::vector<Case> cases = {
      {2, kChapterView, 7, false, {}},  {2, 0, 0, false, {}},
      {3, kChapterView, 24, false, {}}, {4, kChapterView, 3, true, {11, 12, 13, -14}},
      {5, kChapterView, 0, false, {}},  {0, kChapterView, 0, false, {}},
  };
  for (const Case& c : cases) {
    ram_.store32(W::kScreen, static_cast<std::uint32_t>(c.screen));
    ram_.store32(W::kChapterView, c.chapter_view);
    const SystemMenuState s = state();
    EXPECT_EQ(s.screen, c.screen);
    EXPECT_EQ(s.screen_value, c.screen_value) << c.screen;
    EXPECT_EQ(s.settings_page_flag, c.settings_page_flag) << c.screen;
    EXPECT_EQ(s.settings_values, c.settings_values) << c.screen;
  }
}

// The offer needs both conditions. Story 0 on screen 5 has action 3 but the wrong screen, while
// story 9 on screen 0 has the right screen but only actions 1 and 2.
TEST_F(SystemMenuStateTest, SaveAndQuitIsOfferedOnScreens0And14WithAction3) {
  menu_.own_input(S::kMenuObject);
  struct Case {
    std::uint32_t story;
    std::int32_t screen;
    std::vector<std::uint32_t> actions;
    bool offered;
  };
  // Stories 0 and 2 share one option table and story 1 has its own. The values 9 and 0xFFFFFFFF
  // match neither and fall back to the short list.
  const std::vector<Case> cases = {
      {0, 14, {0, 1, 2, 3, 5}, true}, {0, 5, {0, 1, 2, 3, 5}, false},
      {2, 0, {0, 1, 2, 3, 5}, true},  {1, 14, {0, 1, 2, 3, 4}, true},
      {9, 0, {1, 2}, false},          {0xFFFFFFFF, 14, {1, 2}, false},
  };
  for (const Case& c : cases) {
    ram_.store32(W::kStory, c.story);
    ram_.store32(W::kScreen, static_cast<std::uint32_t>(c.screen));
    const SystemMenuState s = state();
    EXPECT_EQ(s.actions, c.actions) << c.story << " " << c.screen;
    EXPECT_EQ(s.save_and_quit_offered, c.offered) << c.story << " " << c.screen;
  }
}

TEST_F(SystemMenuStateTest, OptionTableAndFocusAreChecked) {
  menu_.own_input(S::kMenuObject);
  struct Case {
    std::vector<std::uint32_t> actions;
    std::uint32_t focus;
    std::string message;
  };
  // Seven entries are accepted while eight or none are refused. The focus must be a valid index,
  // so 2 fails for a table of two, and 0xFFFFFFFF fails as well. Action 6 is refused although the
  // focus points at the valid action 0, so the whole table is checked and not just the focused
  // entry.
  const std::vector<Case> cases = {
      {{5, 4, 3, 2, 1, 0, 0}, 6, ""},
      {{5, 4, 3, 2, 1, 0, 0, 1}, 0, "Invalid original system menu option table"},
      {{}, 0, "Invalid original system menu option table"},
      {{0, 1}, 2, "Source system-menu focus outside table"},
      {{0, 1}, 0xFFFFFFFF, "Source system-menu focus outside table"},
      {{0, 6}, 0, "Unrecovered system menu action"},
  };
  for (const Case& c : cases) {
    menu_.set_options(W::kStory0And2Options, c.actions);
    ram_.store32(W::kFocus, c.focus);
    EXPECT_EQ(message_of([&] { state(); }), c.message) << c.actions.size() << " " << c.focus;
  }
  // The loop ended on the refused table, so a good one is set again. The result keeps the table's
  // order and its repeated action 0.
  menu_.set_options(W::kStory0And2Options, {5, 4, 3, 2, 1, 0, 0});
  ram_.store32(W::kFocus, 6);
  EXPECT_EQ(state().actions, (std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0, 0}));
}

// Focus 3 and screen 4 are left in the ordinary menu words to show that the selector does not use
// them: it reports the fixed screen 10 and focus 0.
TEST_F(SystemMenuStateTest, IntervalSelectorIsScreen10WithoutActions) {
  ram_.store32(W::kFocus, 3);
  ram_.store32(W::kScreen, 4);
  menu_.open_interval_selector(5);
  SystemMenuState s = state();
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.screen, 10);
  EXPECT_EQ(s.focus, 0);
  EXPECT_EQ(s.interval, 5);
  EXPECT_TRUE(s.interval_ready);
  EXPECT_TRUE(s.actions.empty());
  EXPECT_FALSE(s.save_and_quit_offered);
  EXPECT_FALSE(s.settings_page_flag);

  // Either busy word alone is enough to make the selector not ready. Each is cleared again so that
  // the next pass tests the other one by itself.
  for (const std::uint32_t busy : {W::kIntervalBusyA, W::kIntervalBusyB}) {
    ram_.store32(S::kIntervalSelector + busy, 1);
    EXPECT_FALSE(state().interval_ready) << busy;
    ram_.store32(S::kIntervalSelector + busy, 0);
  }
  for (const std::int32_t level : {0, 6, -1}) {
    menu_.open_interval_selector(level);
    EXPECT_EQ(message_of([&] { state(); }), "Invalid 122328 interval") << level;
  }
  // Level 5 passed above and 0 and 6 were refused, so accepting 1 fixes the valid range at 1 to 5.
  menu_.open_interval_selector(1);
  EXPECT_EQ(state().interval, 1);
}

TEST_F(SystemMenuStateTest, IntervalSelectorCountsOnlyWithItsClassAndRequest) {
  menu_.open_interval_selector(2);
  ram_.store32(W::kIntervalRequested, 0);
  EXPECT_FALSE(state().present);
  // The request is restored before the object's first word is changed, so the second check fails
  // on the class alone.
  ram_.store32(W::kIntervalRequested, 1);
  ram_.store32(S::kIntervalSelector, 0x223C78);
  EXPECT_FALSE(state().present);
  // The menu object at +0x84C that is also the interval selector object is the menu.
  ram_.store32(S::kManager + M::kModalObjectFirst, S::kIntervalSelector);
  ram_.store32(W::kScreen, 0);
  // The request word is still 1 here, yet the result is the ordinary menu with screen 0 and
  // interval 0, not the selector's screen 10.
  const SystemMenuState s = state();
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.screen, 0);
  EXPECT_EQ(s.interval, 0);
}

// The notice is decoded apart from the menu, so it appears while present is false. Its value is
// signed and works for both variants, 0 and 1.
TEST_F(SystemMenuStateTest, NoticeIsReportedEvenWithoutTheMenu) {
  menu_.show_notice(1, -42);
  SystemMenuState s = state();
  EXPECT_FALSE(s.present);
  EXPECT_EQ(s.notice, -42);
  menu_.show_notice(0, 9);
  EXPECT_EQ(state().notice, 9);

  struct Case {
    std::string name;
    std::function<void(GuestRam&)> change;
    std::int32_t notice;
    std::string message;
  };
  // A missing link or a different draw routine means there is no notice and gives 0 quietly. A
  // notice that is found but has a bad variant or descriptor throws instead. Descriptors lie 16
  // bytes apart, so changing the one at +16 does not disturb variant 0, which still reports 9.
  const std::vector<Case> cases = {
      {"no notice up", [](GuestRam& ram) { ram.store32(S::kManager + M::kAutoStopNotice, 0); }, 0,
       ""},
      {"no task", [](GuestRam& ram) { ram.store32(S::kManager + M::kNoticeTask, 0); }, 0, ""},
      {"another draw routine",
       [](GuestRam& ram) { ram.store32(S::kNoticeTask + EffectTask::kDrawRoutine, 0x189E88); }, 0,
       ""},
      {"no payload", [](GuestRam& ram) { ram.store32(S::kNoticeTask + EffectTask::kPayload, 0); },
       0, ""},
      {"variant 2", [](GuestRam& ram) { ram.store32(S::kNoticePayload, 2); }, 0,
       "Invalid original 189E80 notice variant"},
      {"descriptor word 2", [](GuestRam& ram) { ram.store32(W::kNoticeDescriptors, 2); }, 0,
       "Invalid original 189E80 notice descriptor"},
      {"descriptor of the other variant",
       [](GuestRam& ram) { ram.store32(W::kNoticeDescriptors + 16, 0); }, 9, ""},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    SyntheticSystemMenu menu(ram);
    menu.show_notice(0, 9);
    c.change(ram);
    // Starts at -1, which no case expects, so a reader that returned without the right value
    // cannot pass. When the read throws, the assignment never happens, which is why the value is
    // compared only for cases without a message.
    std::int32_t notice = -1;
    EXPECT_EQ(message_of([&] { notice = read_system_menu_state(ram, S::kManager).notice; }),
              c.message)
        << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(notice, c.notice) << c.name;
    }
  }
}

TEST_F(SystemMenuStateTest, FlagsBrightnessAndAutoAdvance) {
  ram_.store32(W::kFlag2362D0, 1);
  // The value 2 still reads as true, so the flag tests for non-zero and not for 1. Brightness is
  // signed: 0xFFFFFFFB is -5.
  ram_.store32(W::kBrightnessAdjusting, 2);
  ram_.store32(W::kBrightness, 0xFFFFFFFB);
  ram_.store32(S::kManager + M::kAutoAdvanceActive, 1);
  SystemMenuState s = state();
  EXPECT_TRUE(s.flag_2362D0);
  EXPECT_TRUE(s.brightness_adjusting);
  EXPECT_EQ(s.brightness, -5);
  EXPECT_TRUE(s.auto_advance);
  EXPECT_FALSE(s.present);
  // The input block hides auto-advance even though the manager's own word is still 1.
  ram_.store32(W::kInputBlock, 1);
  EXPECT_FALSE(state().auto_advance);
}

// The expected value comes from finding which routine the enable test would reach and judging that
// routine. Routines it cannot judge give 0 rather than a guess.
TEST_F(SystemMenuStateTest, EntryStateFollowsTheResolvedMethod) {
  // 0x134660 holds no stub of the router's tables; it returns 0 only when its code says so.
  constexpr std::uint32_t kPlainRoutine = 0x134660;
  struct Case {
    std::string name;
    std::uint32_t method;
    EntryAvailability expected;
    std::function<void(GuestRam&)> setup;
  };
  const std::vector<Case> cases = {
      {"constant 1", 0x106330, 0x101, nullptr},
      {"constant -1 counts as non-zero", 0x1C03E8, 0x101, nullptr},
      {"zero-result routine", 0x1160D0, 0x100, nullptr},
      {"routine 134708", 0x134708, 0x100, nullptr},
      {"return-zero code in the gate stubs' range", kPlainRoutine, 0x100,
       [](GuestRam& ram) {
         ram.store32(kPlainRoutine, 0x03E00008);
         ram.store32(kPlainRoutine + 4, 0x0000102D);
       }},
      {"other code in that range", kPlainRoutine, 0,
       [](GuestRam& ram) {
         // Differs from the case before only in the last digit of the second word, so the code
         // must match exactly to count as returning zero.
         ram.store32(kPlainRoutine, 0x03E00008);
         ram.store32(kPlainRoutine + 4, 0x0000102E);
       }},
      {"return-zero code outside that range", 0x134770, 0,
       [](GuestRam& ram) {
         // The same two words that gave 0x100 at 0x134660 give 0 here, because the address must
         // also lie in the accepted range.
         ram.store32(0x134770, 0x03E00008);
         ram.store32(0x134774, 0x0000102D);
       }},
      {"a gate entry, ready", 0x134790, 0x101, nullptr},
      {"a gate entry, held", 0x134790, 0x100,
       [](GuestRam& ram) { ram.store32(S::kManager + M::kPageHoldWord, 1); }},
      {"a command stub forwarding a1 and a2 to a gate entry", 0x1346D8, 0x101, nullptr},
      {"the same stub while the gate is shut", 0x1346D8, 0x100,
       [](GuestRam& ram) { ram.store32(S::kManager + M::kGateWord, 1); }},
      {"a command stub forwarding a3 and a2 stays a stub", 0x125CC0, 0, nullptr},
      {"an unknown routine", 0x150000, 0, nullptr},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    SyntheticSystemMenu menu(ram);
    menu.arm_entry(M::kBrightnessEntry, kEnableStub, kEnableSlot, c.method);
    // Runs after arm_entry so that it can override what the fixture wrote. Cases with nullptr hold
    // an empty std::function, and calling one would throw.
    if (c.setup) c.setup(ram);
    EXPECT_EQ(system_menu_entry_state(ram, S::kManager, M::kBrightnessEntry), c.expected) << c.name;
    EXPECT_EQ(menu_option_state_640(ram, S::kManager), c.expected) << c.name;
  }
}

TEST_F(SystemMenuStateTest, EntryStateWithoutObjectsOrInputOrStub) {
  menu_.arm_entry(M::kSceneViewEntry, kEnableStub, kEnableSlot, 0x106330);
  EXPECT_EQ(menu_option_state_652(ram_, S::kManager), 0x101);
  // The brightness entry was never armed, so a missing entry object gives a definite no rather
  // than an unknown.
  EXPECT_EQ(menu_option_state_640(ram_, S::kManager), 0x100);

  ram_.store32(W::kInputBlock, 1);
  EXPECT_EQ(menu_option_state_652(ram_, S::kManager), 0x100);
  ram_.store32(W::kInputBlock, 0);
  // The enable test is a virtual-slot stub of another slot: the method there is looked at.
  ram_.store32(S::kModeTable + 12, 0x11EE30);
  // This stub picks slot +16, where the zero-result routine now sits. Slot +12 still holds the
  // routine that gave 0x101, so 0x100 proves that the offset is taken from the stub.
  ram_.store32(S::kEntryTable + 16, 0x1160D0);
  EXPECT_EQ(menu_option_state_652(ram_, S::kManager), 0x100);
  // Not a virtual-slot stub: cannot tell.
  ram_.store32(S::kModeTable + 12, 0x11EE08);
  EXPECT_EQ(menu_option_state_652(ram_, S::kManager), 0);
  // The unresolvable stub is still in place, yet the answer changes from 0 to 0x100, so the
  // missing mode object is noticed before the stub is judged.
  ram_.store32(S::kManager + M::kModeObject, 0);
  EXPECT_EQ(menu_option_state_652(ram_, S::kManager), 0x100);
}

// This button adds two conditions to the plain entry test: running auto-advance makes the answer
// unknown, and an open menu makes it unavailable.
TEST_F(SystemMenuStateTest, GameMenuButton) {
  menu_.arm_entry(M::kGameMenuEntry, kEnableStub, kEnableSlot, 0x106330);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0x101);

  ram_.store32(S::kManager + M::kAutoAdvanceActive, 1);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0);
  EXPECT_TRUE(state().auto_advance);
  ram_.store32(S::kManager + M::kAutoAdvanceActive, 0);

  menu_.own_input(S::kSecondMenuObject);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0x100);
  // The second menu object still owns the input. Closing the menu is enough to make the button
  // available again.
  ram_.store32(W::kMenuOpen, 0);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0x101);

  ram_.store32(W::kInputBlock, 1);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0x100);
  ram_.store32(W::kInputBlock, 0);
  ram_.store32(S::kManager + M::kGameMenuEntry, 0);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0x100);
  // The entry is armed again after being zeroed, so that the last check fails only for the missing
  // mode object.
  menu_.arm_entry(M::kGameMenuEntry, kEnableStub, kEnableSlot, 0x106330);
  ram_.store32(S::kManager + M::kModeObject, 0);
  EXPECT_EQ(system_menu_option_state(ram_, S::kManager), 0x100);
}

class ReleaseIntervalTasksTest : public SystemMenuStateTest {
 protected:
  std::uint32_t word(std::uint32_t slot, std::uint32_t offset) {
    return ram_.load32(S::task(slot) + offset);
  }
  void release() { release_stopped_interval_tasks(ram_, S::kDisplayBase); }
};

// Freeing clears the active and stop words and nothing else checked here: mode and payload keep
// their values. Slot 35 spells out its payload as the display base plus 0x31F0 plus 560, which the
// loop then compares with interval_payload(35).
TEST_F(ReleaseIntervalTasksTest, StoppedIntervalTasksAreFreed) {
  menu_.place_task(35, W::kIntervalCleanupA, 4, S::kDisplayBase + 0x31F0 + 560);
  menu_.place_task(33, W::kIntervalCleanupB, 4, S::interval_payload(33));
  release();
  for (const std::uint32_t slot : {33u, 35u}) {
    EXPECT_EQ(word(slot, EffectTask::kActive), 0u) << slot;
    EXPECT_EQ(word(slot, EffectTask::kStopRequest), 0u) << slot;
    EXPECT_EQ(word(slot, EffectTask::kMode), 4u) << slot;
    EXPECT_EQ(word(slot, EffectTask::kPayload), S::interval_payload(slot)) << slot;
  }
}

TEST_F(ReleaseIntervalTasksTest, OtherTasksAreLeftAlone) {
  // Outside slots 33 to 36, another cleanup routine, not stopped, not active: none is checked.
  menu_.place_task(32, W::kIntervalCleanupA, 3, 0);
  // Mode 3 makes the release throw for a task that it does check, so a slot wrongly included would
  // fail the test loudly.
  menu_.place_task(37, W::kIntervalCleanupA, 3, 0);
  menu_.place_task(34, 0x189DD8, 3, 0);
  menu_.place_task(35, W::kIntervalCleanupA, 3, 0);
  ram_.store32(S::task(35) + EffectTask::kStopRequest, 0);
  menu_.place_task(36, W::kIntervalCleanupB, 3, 0);
  ram_.store32(S::task(36) + EffectTask::kActive, 0);
  // Comparing all of guest memory also catches stray writes outside the task records.
  const std::vector<std::uint8_t> before(ram_.bytes().begin(), ram_.bytes().end());
  release();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram_.bytes().begin()));
}

// The task in slot 35 has mode 3 and would be refused if reached, so a zero pool address must end
// the call before any slot is looked at.
TEST_F(ReleaseIntervalTasksTest, NoPoolDoesNothing) {
  menu_.place_task(35, W::kIntervalCleanupA, 3, 0);
  ram_.store32(EffectTaskPool::kAddressWord, 0);
  EXPECT_NO_THROW(release());
  EXPECT_EQ(word(35, EffectTask::kActive), 1u);
}

TEST_F(ReleaseIntervalTasksTest, BadPayloadModeOrDisplayBaseRefuses) {
  struct Case {
    std::string name;
    std::uint32_t mode;
    std::uint32_t payload;
    std::uint32_t display_base;
  };
  // The last two payloads agree with the sum of base and offset and are refused because of the
  // base. For the wrapping one, 0xFFFFF000 + 0x31F0 + 560 overflows 32 bits and comes out as
  // exactly 0x2420.
  const std::vector<Case> cases = {
      {"payload off by 16", 4, S::interval_payload(35) + 16, S::kDisplayBase},
      {"mode 3", 3, S::interval_payload(35), S::kDisplayBase},
      {"display base 0", 4, 0x31F0 + 560, 0},
      {"payload that wraps", 4, 0x2420, 0xFFFFF000},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    SyntheticSystemMenu menu(ram);
    menu.place_task(33, W::kIntervalCleanupA, 4, S::interval_payload(33));
    menu.place_task(35, W::kIntervalCleanupB, c.mode, c.payload);
    // Slot 33's payload was built for S::kDisplayBase and would be refused under another base with
    // the same message. Turning it off makes sure that the failure comes from slot 35.
    if (c.display_base != S::kDisplayBase) {
      ram.store32(S::task(33) + EffectTask::kActive, 0);
    }
    EXPECT_EQ(message_of([&] { release_stopped_interval_tasks(ram, c.display_base); }),
              "Invalid 189DD0 interval task payload")
        << c.name;
    EXPECT_EQ(ram.load32(S::task(35) + EffectTask::kActive), 1u) << c.name;
  }
}

// Slot 36 carries the payload that belongs to slot 35, so a payload must fit its own slot and not
// just any interval slot. Slots are handled in rising order, so 34 is already freed when 36
// throws.
TEST_F(ReleaseIntervalTasksTest, AFailureLeavesEarlierSlotsFreedForTheTransactionToRollBack) {
  menu_.place_task(34, W::kIntervalCleanupA, 4, S::interval_payload(34));
  menu_.place_task(36, W::kIntervalCleanupA, 4, S::interval_payload(35));
  {
    // The inner block ends without a commit, so leaving it restores the memory. Inside the block
    // the freed slot is still visible, which shows that the release does not undo its own work.
    GuestTransaction transaction(ram_);
    EXPECT_EQ(message_of([&] { release(); }), "Invalid 189DD0 interval task payload");
    EXPECT_EQ(word(34, EffectTask::kActive), 0u);
  }
  EXPECT_EQ(word(34, EffectTask::kActive), 1u);
  EXPECT_EQ(word(34, EffectTask::kStopRequest), 1u);
}

// A tick with the menu services registered: the menu state is read before the loop runs and the
// interval selector's stopped tasks are freed inside the tick's transaction.
class RecordingMenuDriver final : public TickMenuDriver {
 public:
  void apply_system_menu_result(const GuestCallDispatcher&, GuestRam&, std::uint32_t manager,
                                SourceServices&) override {
    managers.push_back(manager);
  }
  // One element per call, so an empty list means that the driver was never reached.
  std::vector<std::uint32_t> managers;
};

// Runs whole ticks with the menu services attached. The menu state object belongs to the fixture
// and therefore lasts across the ticks of one test.
class SystemMenuTickTest : public ::testing::Test {
 protected:
  using Manager = fixtures::SyntheticManager;

  GameFrame tick() {
    TickRequest request;
    request.manager = Manager::kManager;
    // The tick only passes the menu context on; it never looks inside.
    request.system_menu = reinterpret_cast<SystemMenuParams*>(&menu_context_);
    const TickPanelServices services{.menu_state = &menu_state_, .menu_driver = &driver_};
    return machine_.tick(request, services);
  }

  fixtures::TickMachine machine_;
  // Refers into machine_, so it must be declared after it.
  GuestRam& ram_ = machine_.ram;
  SystemMenuTickState menu_state_;
  RecordingMenuDriver driver_;
  // Only the address of this buffer matters; it gives the request a non-null, aligned context
  // pointer.
  alignas(8) std::byte menu_context_[16]{};
};

// The first tick has no open menu, so the driver stays idle, yet the stopped task is freed: the
// release does not depend on the menu being present. The second tick opens the menu and expects
// exactly one driver call.
TEST_F(SystemMenuTickTest, TickFreesAStoppedIntervalTaskAndSeesTheMenuOpen) {
  SyntheticSystemMenu menu(ram_, Manager::kManager);
  menu.place_task(34, W::kIntervalCleanupB, 4, S::interval_payload(34));
  tick();
  EXPECT_TRUE(driver_.managers.empty());
  EXPECT_EQ(ram_.load32(S::task(34) + EffectTask::kActive), 0u);
  EXPECT_EQ(ram_.load32(S::task(34) + EffectTask::kStopRequest), 0u);

  menu.own_input(S::kSecondMenuObject);
  menu.place_task(36, W::kIntervalCleanupA, 4, S::interval_payload(36));
  tick();
  EXPECT_EQ(driver_.managers, (std::vector<std::uint32_t>{Manager::kManager}));
  EXPECT_EQ(ram_.load32(S::task(36) + EffectTask::kActive), 0u);
  EXPECT_FALSE(ram_.in_transaction());
}

// Slot 33 is valid and comes first, so its freeing has to be rolled back once slot 35 is refused.
// The open menu would normally bring a driver call, so the empty list shows that the failure stops
// the tick before that point.
TEST_F(SystemMenuTickTest, ABadIntervalTaskFailsTheTickAndLeavesMemoryAsItWas) {
  SyntheticSystemMenu menu(ram_, Manager::kManager);
  menu.own_input(S::kMenuObject);
  menu.place_task(33, W::kIntervalCleanupA, 4, S::interval_payload(33));
  menu.place_task(35, W::kIntervalCleanupA, 4, S::interval_payload(34));
  const std::vector<std::uint8_t> before(ram_.bytes().begin(), ram_.bytes().end());
  EXPECT_EQ(message_of([&] { tick(); }), "Invalid 189DD0 interval task payload");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram_.bytes().begin()));
  EXPECT_TRUE(driver_.managers.empty());
}

TEST_F(SystemMenuTickTest, ABadMenuStateFailsTheTick) {
  SyntheticSystemMenu menu(ram_, Manager::kManager);
  // Level 9 is outside 1 to 5, so the reader's exception must pass out of the tick unchanged.
  menu.open_interval_selector(9);
  EXPECT_EQ(message_of([&] { tick(); }), "Invalid 122328 interval");
}

}  // namespace
}  // namespace hq7
