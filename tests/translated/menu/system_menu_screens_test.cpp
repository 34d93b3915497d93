#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/pad_driver.h"
#include "fixtures/record_file_builder.h"
#include "fixtures/resume_check.h"
#include "fixtures/stand_in_routines.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/time_chart_builder.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/script_variables.h"
#include "persist/card_thread_record.h"
#include "session/session_runtime.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/pad_repeat.h"
#include "text/system_menu_state.h"
#include "text/time_chart.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::PadDriver;
using fixtures::StandInRoutines;
using W = SystemMenuWords;

// Bits of the 16-bit button word given to frame, joined with | for buttons held together. The menu
// takes some as doubles: Square steps the focus like Down, L2 confirms like Circle, and L1 is
// refused by the exit lock as a way out.
constexpr std::uint16_t kUp = 0x0010;
constexpr std::uint16_t kRight = 0x0020;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint16_t kLeft = 0x0080;
constexpr std::uint16_t kL2 = 0x0100;
constexpr std::uint16_t kL1 = 0x0400;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kSquare = 0x8000;
constexpr std::uint32_t kMenuSound = 0x1B15F0;

// The product's runtime with the menu sound noted by a stand-in family asked before the menu's
// own services.
StandInRoutines& sound_log() {
  // One object for the whole process: its log outlives a test, which is why the fixture's
  // constructor empties it.
  static StandInRoutines routines;
  return routines;
}
const SessionRuntime& runtime() {
  // Built on first use and then shared. The families hook hands the registry the same object that
  // sound_log returns, so calls made by the screens can be read back there.
  static const SessionRuntime product([] {
    sound_log().returns(kMenuSound, 0);
    SessionRuntimeStandIns stand_ins;
    stand_ins.families = [](ReplacementFamilyRegistry& registry) {
      registry.add(FamilySlot::kOriginalSaveWriter, sound_log());
    };
    return stand_ins;
  }());
  return product;
}

// One screen routine a frame, run as the driver runs it with the frame's input fed to the pad by
// the frame runner and to the pad repeat.
class MenuScreenTest : public ::testing::Test {
 protected:
  MenuScreenTest() {
    GuestRam& r = ram();
    fixtures::SyntheticExecutable::data().place(r);
    initialise_card_thread_mutexes(r);
    // kStory picks the menu's answers: with 0 the last row returns 5, with 1 it returns 4. It also
    // decides whether ending 78 can be entered.
    r.store32(W::kStory, 0);
    sound_log().log.clear();
  }

  GuestRam& ram() { return *ram_; }
  // One frame: the buttons held (with the pointer's row and click), the routine's v0.
  std::int64_t frame(std::uint32_t routine, std::uint16_t buttons, std::int32_t row = -1,
                     bool click = false) {
    // The pad and the repeat are both fed before the call, even when no button is held, since the
    // repeat depends on how many frames a button stays down. The commit follows the call, so that
    // the next frame starts from what this one wrote.
    GuestTransaction transaction(ram());
    pad_.input.menu_index = row;
    pad_.input.menu_click = click;
    pad_.feed(buttons);
    feed_pad_repeat(ram(), buttons);
    // Signed, because the menu, the settings page and the ending list answer -1 while they stay
    // open, and the settings page also -2 and -3.
    const auto v0 = static_cast<std::int64_t>(
        call_guest_plain(runtime().dispatcher(), ram(), routine, 0, 0, &pad_.services));
    transaction.commit();
    return v0;
  }
  // A press: one frame with the buttons, one without.
  std::int64_t press(std::uint32_t routine, std::uint16_t buttons, std::int32_t row = -1,
                     bool click = false) {
    const std::int64_t v0 = frame(routine, buttons, row, click);
    // The release lets the next press of the same button count as new. Its return value is dropped
    // but its effects stay, so a sound played here would still reach the log.
    frame(routine, 0);
    return v0;
  }
  // Returns the ids logged since the last call and empties the log, so a bare sounds() drops what
  // earlier steps played. Each logged call is also checked to carry 60 in a1.
  std::vector<std::uint32_t> sounds() {
    std::vector<std::uint32_t> ids;
    for (const auto& call : sound_log().log) {
      EXPECT_EQ(call.a1, 60u);
      ids.push_back(call.a0);
    }
    sound_log().log.clear();
    return ids;
  }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  std::unique_ptr<GuestRam> ram_ = std::make_unique<GuestRam>();
  // Built from *ram_, so ram_ has to be declared before it.
  PadDriver pad_{runtime().dispatcher(), *ram_};
};

// --- the menu screen -----------------------------------------------------------------------------

constexpr std::uint32_t kMenu = 0x1A1C60;

TEST_F(MenuScreenTest, TheMenuMovesWrapsAndConfirmsItsRows) {
  ram().store32(W::kFocus, 0);
  // The rows are 0 to 4, so Up from 0 wraps to 4. The single sound 4 shows that the release frame
  // neither moves nor sounds.
  EXPECT_EQ(press(kMenu, kUp), -1);
  EXPECT_EQ(word(W::kFocus), 4u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(press(kMenu, kDown), -1);
  EXPECT_EQ(word(W::kFocus), 0u);
  EXPECT_EQ(press(kMenu, kSquare), -1);
  EXPECT_EQ(word(W::kFocus), 1u);
  // Up and Down together: Up alone acts; a direction and Circle: nothing is confirmed.
  EXPECT_EQ(press(kMenu, kUp | kDown), -1);
  EXPECT_EQ(word(W::kFocus), 0u);
  EXPECT_EQ(press(kMenu, kDown | kCircle), -1);
  EXPECT_EQ(word(W::kFocus), 1u);
  sounds();
  EXPECT_EQ(press(kMenu, kCircle), 1);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2}));
  ram().store32(W::kFocus, 4);
  // Row 4 returns 5 and not its own index, so the answer cannot be taken for the row number,
  // although row 1 above returned 1.
  EXPECT_EQ(press(kMenu, kL2), 5);
  // A held button does nothing after the frame it was pressed in.
  EXPECT_EQ(frame(kMenu, kDown), -1);
  EXPECT_EQ(frame(kMenu, kDown), -1);
  // From row 4 the first Down wraps to 0; a second step in the held frame would have left 1.
  EXPECT_EQ(word(W::kFocus), 0u);
  // vi4v's table.
  ram().store32(W::kStory, 1);
  ram().store32(W::kFocus, 4);
  EXPECT_EQ(press(kMenu, kCircle), 4);
}

TEST_F(MenuScreenTest, CrossLeavesUnlessTheExitLockHoldsAndLockedInputDoesNothing) {
  sounds();
  EXPECT_EQ(press(kMenu, kCross), 6);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{3}));
  ram().store32(W::kExitLock, 1);
  // Under the lock the screen stays open with -1 and plays the refusing sound 6 in place of the
  // leaving sound 3.
  EXPECT_EQ(press(kMenu, kL1), -1);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  ram().store32(W::kExitLock, 0);
  // Input locked: the pad reads give nothing.
  ram().store32(W::kFocus, 2);
  GuestTransaction transaction(ram());
  ram().store32(W::kInputBlock, 5);
  transaction.commit();
  // The focus is at 2, so a Down that got through would show as 3.
  EXPECT_EQ(frame(kMenu, kDown), -1);
  EXPECT_EQ(word(W::kFocus), 2u);
}

// A click on a row confirms that row in the same frame; the pointer alone moves the focus.
TEST_F(MenuScreenTest, TheMenusPointerMovesTheFocusAndAClickConfirms) {
  EXPECT_EQ(press(kMenu, 0, 3), -1);
  EXPECT_EQ(word(W::kFocus), 3u);
  EXPECT_EQ(press(kMenu, 0, 2, true), 2);
  EXPECT_EQ(word(W::kFocus), 2u);
  // The one sound is the confirmation: the pointer's moves to row 3 and then row 2 are silent.
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2}));
  // A row past the table is not taken.
  EXPECT_EQ(press(kMenu, 0, 5, true), -1);
  EXPECT_EQ(word(W::kFocus), 2u);
}

// A table word that names no continuation of the routine is followed as a jump.
TEST_F(MenuScreenTest, AJumpTableWordOfNoContinuationIsFollowed) {
  // Changes word 6 of the table, at 0x230360. The check asks for some message and not for a
  // certain text, so it does not depend on how the jump to that address ends.
  ram().store32(0x230348 + 4 * 6, 0x1A2738);
  EXPECT_NE(message_of([&] { press(kMenu, 0); }), "");
}

// --- the settings page --------------------------------------------------------------------------

constexpr std::uint32_t kSetUp = 0x1A26A8;
constexpr std::uint32_t kPage = 0x1A2A18;
constexpr std::uint32_t kModeWord = 0x23804C;
constexpr std::uint32_t kNotice = 0x238050;
constexpr std::uint32_t kVibration = 0x238908;
// Three words follow autosave: kAutoSave is the choice shown on the page, kAutoSaveAtOpening what
// the set-up found, and kAutoSaveSwitch the setting in force, which can change while the page is
// open.
constexpr std::uint32_t kAutoSave = 0x23890C;
constexpr std::uint32_t kAutoSaveAtOpening = 0x238910;
constexpr std::uint32_t kIndicator = 0x238914;
constexpr std::uint32_t kAudioOutput = 0x238918;
// The page keeps its own focus word, apart from the menu's W::kFocus; a test that sets the wrong
// one moves nothing here.
constexpr std::uint32_t kFocus = 0x23891C;
constexpr std::uint32_t kAutoSaveSwitch = 0x239FE8;

class SettingsPageTest : public MenuScreenTest {
 protected:
  // The mode goes in as a0. Running this again reloads the page's words from the stored settings,
  // which the tests use to see what an apply or a cancel left behind.
  void set_up(std::uint32_t mode = 0) {
    GuestTransaction transaction(ram());
    call_guest_plain(runtime().dispatcher(), ram(), kSetUp, mode, 0, &pad_.services);
    transaction.commit();
  }
};

TEST_F(SettingsPageTest, TheSetUpCopiesTheSettingsAndRowsChangeTheirValues) {
  set_up();
  EXPECT_EQ(word(kModeWord), 0u);
  EXPECT_EQ(word(kFocus), 0u);
  EXPECT_EQ(word(kNotice), 0u);
  const std::uint32_t vibration = word(kVibration);
  ram().store32(kFocus, 3);
  press(kPage, kRight);
  // The vibration has four values, 0 to 3, and turns over at both ends: Right from 3 gives 0, and
  // Left from 0 gives 3.
  EXPECT_EQ(word(kVibration), (vibration + 1) % 4);
  ram().store32(kVibration, 0);
  press(kPage, kLeft);
  EXPECT_EQ(word(kVibration), 3u);
  for (const std::uint32_t row : {0u, 1u, 2u}) {
    // Rows 0 to 2 have two values each, so even Left is a flip: 0 becomes 1 and 1 becomes 0.
    const std::uint32_t value_word = row == 0 ? kAutoSave : row == 1 ? kIndicator : kAudioOutput;
    ram().store32(kFocus, row);
    const std::uint32_t before = word(value_word);
    press(kPage, kLeft);
    EXPECT_EQ(word(value_word), before == 0 ? 1u : 0u) << row;
  }
  sounds();
  // The apply row: no change and no sound for Left, Right or Circle on rows 0 to 3.
  ram().store32(kFocus, 4);
  EXPECT_EQ(press(kPage, kRight), -1);
  ram().store32(kFocus, 1);
  EXPECT_EQ(press(kPage, kCircle), -1);
  EXPECT_TRUE(sounds().empty());
  // Up on row 0 wraps to row 4, Down on row 4 to row 0; with the mode set between 1 and 3.
  ram().store32(kFocus, 0);
  press(kPage, kUp);
  EXPECT_EQ(word(kFocus), 4u);
  press(kPage, kDown);
  EXPECT_EQ(word(kFocus), 0u);
  // Mode 1 leaves out row 0, autosave, and row 4, apply: the focus starts at 1 and wraps between 1
  // and 3.
  set_up(1);
  EXPECT_EQ(word(kFocus), 1u);
  press(kPage, kUp);
  EXPECT_EQ(word(kFocus), 3u);
  press(kPage, kDown);
  EXPECT_EQ(word(kFocus), 1u);
}

TEST_F(SettingsPageTest, ApplyingAutosaveOnLeadsToTheSetUpAndOffShowsTheNotice) {
  // Off at opening, chosen on: -3.
  set_up();
  // Written after the set-up, which would otherwise replace the choice with the stored state.
  ram().store32(kAutoSave, 1);
  ram().store32(kFocus, 4);
  EXPECT_EQ(press(kPage, kCircle), -3);
  // Off, kept off: -2.
  set_up();
  ram().store32(kFocus, 4);
  EXPECT_EQ(press(kPage, kCircle), -2);
  // On at opening, chosen off: switched off, the notice shows, the next Circle leaves.
  ram().store32(kAutoSaveSwitch, 1);
  set_up();
  EXPECT_EQ(word(kAutoSaveAtOpening), 1u);
  ram().store32(kAutoSave, 0);
  ram().store32(kFocus, 4);
  sounds();
  // -1 keeps the page open for the notice. While it shows, Down plays no sound, and Circle closes
  // it with -2; hence two sounds 2 in all, one for the apply and one for the closing.
  EXPECT_EQ(press(kPage, kCircle), -1);
  EXPECT_EQ(word(kNotice), 1u);
  EXPECT_EQ(word(kAutoSaveSwitch), 0u);
  EXPECT_EQ(press(kPage, kDown), -1);
  EXPECT_EQ(press(kPage, kCircle), -2);
  EXPECT_EQ(word(kNotice), 0u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2, 2}));
  // On at opening, switched off by the card module meanwhile: the choice follows, apply gives 0.
  ram().store32(kAutoSaveSwitch, 1);
  set_up();
  // The opening word now says on while the switch is off. Apply has nothing left to switch off, so
  // it leaves at once with -2 instead of stopping at the notice, and brings the choice down to 0.
  ram().store32(kAutoSaveSwitch, 0);
  ram().store32(kFocus, 4);
  EXPECT_EQ(press(kPage, kCircle), -2);
  EXPECT_EQ(word(kAutoSave), 0u);
  // Cross leaves without applying.
  set_up();
  const std::uint32_t audio = word(kAudioOutput);
  ram().store32(kAudioOutput, audio == 0 ? 1 : 0);
  EXPECT_EQ(press(kPage, kCross), -2);
  // A fresh set-up reads the stored setting, so the old value proves that Cross dropped the edit.
  set_up();
  EXPECT_EQ(word(kAudioOutput), audio);
}

// The page's pointer: a click on rows 0 to 3 is Right, on row 4 Circle.
TEST_F(SettingsPageTest, AClickOnARowChangesItAndOnTheLastRowApplies) {
  set_up();
  ram().store32(kFocus, 2);
  const std::uint32_t audio = word(kAudioOutput);
  press(kPage, 0, 2, true);
  EXPECT_NE(word(kAudioOutput), audio);
  ram().store32(kFocus, 4);
  EXPECT_EQ(press(kPage, 0, 4, true), -2);
  // After an apply the reloaded value is the flipped one, whereas after Cross it was the old one.
  set_up();
  ram().store32(kFocus, 2);
  EXPECT_EQ(word(kAudioOutput), audio == 0 ? 1u : 0u);
}

// --- the ending list ----------------------------------------------------------------------------

constexpr std::uint32_t kEndingsSetUp = 0x1AB468;
constexpr std::uint32_t kEndings = 0x1ABB48;
constexpr std::uint32_t kEndingsClose = 0x1AB490;
constexpr std::uint32_t kMarkEnding = 0x1AB4A8;

class EndingListTest : public MenuScreenTest {
 protected:
  EndingListTest() {
    load_ending_list(ram(), 0x1300000,
                     fixtures::build_record_file(fixtures::numbered_records(128, "V")).bytes);
  }
  // The list's count, and the set-up of its screen.
  void load(std::uint32_t count) {
    // Only the count changes: the 128 records stay loaded, so one list can stand for different
    // lengths.
    ram().store32(EndingListWords::kCount, count);
    GuestTransaction transaction(ram());
    call_guest_plain(runtime().dispatcher(), ram(), kEndingsSetUp, 0, 0, &pad_.services);
    transaction.commit();
  }
  // The grid is ten columns wide and entry = row * 10 + column, so 78 is row 7, column 8. The row
  // lives in the word named kCursorPage.
  void focus(std::uint32_t row, std::uint32_t column) {
    ram().store32(EndingListWords::kCursorPage, row);
    ram().store32(EndingListWords::kCursorColumn, column);
  }
  std::uint32_t row() { return word(EndingListWords::kCursorPage); }
  std::uint32_t column() { return word(EndingListWords::kCursorColumn); }
};

TEST_F(EndingListTest, TheFocusMovesOverTheGrid) {
  // 79 entries end at row 7, column 8. Up from (0, 3) reaches 73 on row 7, but from (0, 9) row 7
  // would mean 79, which does not exist, so the focus lands on row 6. Down from (6, 9) goes to row
  // 0 for the same reason.
  load(79);
  focus(0, 3);
  press(kEndings, kUp);
  EXPECT_EQ(row(), 7u);
  focus(0, 9);
  press(kEndings, kUp);
  EXPECT_EQ(row(), 6u);
  focus(6, 9);
  press(kEndings, kDown);
  EXPECT_EQ(row(), 0u);
  // 74 entries leave columns 0 to 3 in row 7, so Left from column 0 wraps to 3. In a full row
  // Right wraps from 9 to 0 without changing the row.
  load(74);
  focus(7, 0);
  press(kEndings, kLeft);
  EXPECT_EQ(column(), 3u);
  focus(3, 9);
  press(kEndings, kRight);
  EXPECT_EQ(column(), 0u);
  EXPECT_EQ(row(), 3u);
  // Down on row 10 goes to row 0 even with 128 entries, a count that would reach past row 10.
  load(128);
  focus(10, 0);
  press(kEndings, kDown);
  EXPECT_EQ(row(), 0u);
  EXPECT_EQ(sounds().size(), 6u);
}

// Held Right moves on the first frame, 30 frames later and then every 6 frames.
TEST_F(EndingListTest, AHeldDirectionRepeats) {
  load(90);
  focus(0, 0);
  std::vector<std::uint32_t> moved;
  for (std::uint32_t k = 1; k <= 40; ++k) {
    const std::uint32_t before = column();
    // This calls frame and not press, because a release in between would start the repeat over.
    // The moves fall on 1, 1 + 30 = 31 and 31 + 6 = 37; the next, 43, lies past the 40 frames.
    frame(kEndings, kRight);
    if (column() != before) moved.push_back(k);
  }
  EXPECT_EQ(moved, (std::vector<std::uint32_t>{1, 31, 37}));
}

TEST_F(EndingListTest, CircleEntersOnlyVi4vsEntry78AndCrossLeaves) {
  load(90);
  sounds();
  EXPECT_EQ(press(kEndings, kCircle), -1);
  // This is entry 78, refused in silence while kStory is 0.
  focus(7, 8);
  EXPECT_EQ(press(kEndings, kCircle), -1);
  EXPECT_TRUE(sounds().empty());
  ram().store32(W::kStory, 1);
  EXPECT_EQ(press(kEndings, kCircle), -1);
  // With kStory at 1 the entry still needs one of two things: script variable 380 set, as here, or
  // its reached bit, as further down.
  ram().store16(ScriptVariables::entry(380), 1);
  EXPECT_EQ(press(kEndings, kCircle), 1);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2}));
  ram().store16(ScriptVariables::entry(380), 0);
  // Entry 78 is bit 6 of byte 9, so 0x40. The variable is back at 0, so this bit alone opens the
  // entry.
  ram().store8(EndingListWords::kReachedBits + 78 / 8, 1 << (78 % 8));
  // A click on the entry takes it and confirms in one frame.
  focus(0, 0);
  // On this screen the pointer's number is the entry itself and not a row: 78 puts the focus on
  // row 7, column 8 before confirming.
  EXPECT_EQ(press(kEndings, 0, 78, true), 1);
  EXPECT_EQ(row(), 7u);
  EXPECT_EQ(column(), 8u);
  focus(7, 7);
  // A direction held with Circle wins: the focus moves with sound 4 and nothing is entered, even
  // though the move ends on entry 78.
  EXPECT_EQ(press(kEndings, kRight | kCircle), -1);
  EXPECT_EQ(press(kEndings, kCross), 0);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2, 4, 3}));
  // Closed: at once 0; the next set-up opens it on entry 0.
  GuestTransaction transaction(ram());
  call_guest_plain(runtime().dispatcher(), ram(), kEndingsClose, 0, 0, &pad_.services);
  transaction.commit();
  EXPECT_EQ(press(kEndings, kRight), 0);
  load(90);
  EXPECT_EQ(row(), 0u);
  EXPECT_EQ(column(), 0u);
}

// This uses the plain fixture, since the constructor of EndingListTest would load a list and the
// first call must run without one.
TEST_F(MenuScreenTest, MarkingTheFirstEndingOfAKey) {
  constexpr std::uint32_t kKey = 0x3A0000;
  const auto mark = [&](const std::string& key) {
    // The last round, i == key.size(), writes the closing zero that ends the key in guest memory.
    for (std::uint32_t i = 0; i <= key.size(); ++i) {
      ram().store8(kKey + i, i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0);
    }
    GuestTransaction transaction(ram());
    const std::uint64_t v0 =
        NestedGuestCall(runtime().dispatcher(), ram(), kMarkEnding, kKey, 0, 0, 0, &pad_.services);
    transaction.commit();
    return v0;
  };
  EXPECT_EQ(mark("V001"), 0u);  // no list
  std::vector<fixtures::FileRecord> records = fixtures::numbered_records(4, "V");
  // Entries 1 and 3 now share a key. Only the first may be marked, giving 0x02; marking both would
  // give 0x0A.
  records[3].key = "V001";
  records[0].number = 0;
  load_ending_list(ram(), 0x1300000, fixtures::build_record_file(records).bytes);
  EXPECT_EQ(mark("V001"), 1u);
  EXPECT_EQ(ram().load8(EndingListWords::kReachedBits), 0x02u);
  EXPECT_EQ(mark("V000"), 0u);  // an empty record never matches
  EXPECT_EQ(mark("V009"), 0u);
  // A count past the table is refused before anything is marked.
  ram().store32(EndingListWords::kCount, 129);
  // Cleared first, so that a mark made before the refusal would show in the last check.
  ram().store8(EndingListWords::kReachedBits, 0);
  EXPECT_EQ(message_of([&] { mark("V001"); }), kCorruptMarkedEndingCountMessage);
  EXPECT_EQ(ram().load8(EndingListWords::kReachedBits), 0u);
}

// --- the chapter screen -------------------------------------------------------------------------

constexpr std::uint32_t kChaptersSetUp = 0x1AF818;
constexpr std::uint32_t kChapters = 0x1AF850;
constexpr std::uint32_t kMarkChapter = 0x1AF188;
constexpr std::uint32_t kPadFeedback = 0x1E41D58;

class ChapterScreenTest : public MenuScreenTest {
 protected:
  // Bit k of offered puts record k into the list, so 0x001F gives five rows. The bits are written
  // before the text is served and the screen set up, so that the rows come from them.
  void load(const std::vector<fixtures::FileRecord>& records, std::uint16_t offered) {
    load_chapter_data(ram(), {0x1301000, 0x1310000, 0x1320000},
                      fixtures::build_record_file(records).bytes, fixtures::chapter_pictures());
    GuestTransaction transaction(ram());
    ram().store16(ChapterWords::kOfferedBits, offered);
    serve_chapter_text(ram());
    call_guest_plain(runtime().dispatcher(), ram(), kChaptersSetUp, 0, 0, &pad_.services);
    transaction.commit();
  }
  // Two loads are needed: kView holds the address of the view, and the offset is added to that
  // address.
  std::uint32_t view(std::uint32_t offset) { return word(word(ChapterWords::kView) + offset); }
  std::uint64_t mark(const std::string& key, std::uint64_t a1 = 0) {
    constexpr std::uint32_t kKey = 0x3A0000;
    for (std::uint32_t i = 0; i <= key.size(); ++i) {
      ram().store8(kKey + i, i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0);
    }
    GuestTransaction transaction(ram());
    const std::uint64_t v0 = run_guest_1AF188(runtime().dispatcher(), ram(), kKey, a1);
    transaction.commit();
    return v0;
  }
};

TEST_F(ChapterScreenTest, TheFocusScrollsAndTheEndsRefuse) {
  load(fixtures::numbered_records(12, "T"), 0x0FFF);
  // Puts the focus and the first visible row at the top, wherever the set-up left them.
  ram().store32(word(ChapterWords::kView) + ChapterView::kCursorRow, 0);
  ram().store32(word(ChapterWords::kView) + ChapterView::kFirstRow, 0);
  sounds();
  // This screen answers 0 for staying open, 1 for a chosen chapter and 2 for leaving. At either
  // end of the list the focus stays put and sound 6 plays; here the pad feedback word is checked
  // as well.
  EXPECT_EQ(press(kChapters, kUp), 0);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  EXPECT_NE(word(kPadFeedback), 0u);
  // Eight rows are visible at a time: the focus gets to row 7 with the first row still 0, and the
  // step to row 8 scrolls the first row to 1.
  for (std::uint32_t k = 0; k < 7; ++k) press(kChapters, kDown);
  EXPECT_EQ(view(ChapterView::kCursorRow), 7u);
  EXPECT_EQ(view(ChapterView::kFirstRow), 0u);
  // Square is no direction of the pad repeat, whose word the list reads: it does nothing.
  press(kChapters, kSquare);
  EXPECT_EQ(view(ChapterView::kCursorRow), 7u);
  press(kChapters, kDown);
  EXPECT_EQ(view(ChapterView::kCursorRow), 8u);
  EXPECT_EQ(view(ChapterView::kFirstRow), 1u);
  for (std::uint32_t k = 0; k < 3; ++k) press(kChapters, kDown);
  sounds();
  EXPECT_EQ(press(kChapters, kDown), 0);
  EXPECT_EQ(view(ChapterView::kCursorRow), 11u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(press(kChapters, kCircle), 1);
  // The index of the chosen chapter arrives in this word. All twelve records are offered, so row
  // 11 is record 11.
  EXPECT_EQ(word(ChapterWords::kViewRebuilt), 11u);
  EXPECT_EQ(press(kChapters, kCross), 2);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2, 3}));
  // A click on a row takes it and confirms in one frame.
  EXPECT_EQ(press(kChapters, 0, 4, true), 1);
  EXPECT_EQ(word(ChapterWords::kViewRebuilt), 4u);
}

// Circle on an empty list refuses like the list's ends: no chapter is chosen that the list never
// showed.
TEST_F(ChapterScreenTest, CircleOnAnEmptyListIsRefused) {
  load(fixtures::numbered_records(5, "T"), 0);
  EXPECT_EQ(view(ChapterView::kRowCount), 0u);
  sounds();
  EXPECT_EQ(press(kChapters, kCircle), 0);
  // All ones in this word means that no chapter has been chosen.
  EXPECT_EQ(word(ChapterWords::kViewRebuilt), 0xFFFFFFFFu);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  EXPECT_NE(word(kPadFeedback), 0u);
}

// A damaged focus outside the rows, below them as above them, is refused as Circle on an empty
// list is: no record index is read from outside the row list.
TEST_F(ChapterScreenTest, CircleOnAFocusOutsideTheRowsIsRefused) {
  load(fixtures::numbered_records(12, "T"), 0x001F);
  ASSERT_EQ(view(ChapterView::kRowCount), 5u);
  // As signed numbers these are -1, the smallest value, one past the last row and the largest
  // value, so checking only one bound would let two of them through.
  for (const std::uint32_t focus : {0xFFFFFFFFu, 0x80000000u, 5u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(focus);
    ram().store32(word(ChapterWords::kView) + ChapterView::kCursorRow, focus);
    // Cleared in every round, or the value left by the round before would satisfy the check below.
    ram().store32(kPadFeedback, 0);
    sounds();
    EXPECT_EQ(press(kChapters, kCircle), 0);
    EXPECT_EQ(word(ChapterWords::kViewRebuilt), 0xFFFFFFFFu);
    EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
    EXPECT_NE(word(kPadFeedback), 0u);
  }
}

TEST_F(ChapterScreenTest, WithoutChapterDataEveryFrameReturnsToTheMenu) {
  // Nothing is loaded in this test, so even Circle gets 2, the answer that Cross gives on a loaded
  // list, but without a sound.
  EXPECT_EQ(press(kChapters, kCircle), 2);
  EXPECT_TRUE(sounds().empty());
}

TEST_F(ChapterScreenTest, MarkingAChapterUnmarksTheOthersOfItsGroup) {
  std::vector<fixtures::FileRecord> records = fixtures::numbered_records(5, "T");
  // Records 0, 2 and 4 share number 3 and so form one group. With 0 and 2 offered (0x05), marking
  // T002 clears bit 0 and keeps bit 2, which leaves 0x04.
  records[0].number = 3;
  records[2].number = 3;
  records[4].number = 3;
  load(records, 0x0005);
  mark("T002");
  EXPECT_EQ(ram().load8(ChapterWords::kOfferedBits), 0x04u);
  mark("T004", 1);  // a1 other than 0: nothing
  EXPECT_EQ(ram().load8(ChapterWords::kOfferedBits), 0x04u);
  // T001 lies outside the group, so bit 2 stays and bit 1 joins it: 0x04 + 0x02 = 0x06.
  mark("T001");
  EXPECT_EQ(ram().load8(ChapterWords::kOfferedBits), 0x06u);
  // A count past the table is refused before anything is marked.
  ram().store32(ChapterWords::kCount, 129);
  EXPECT_EQ(message_of([&] { mark("T004"); }), "Corrupt 1AF188 chapter count");
  EXPECT_EQ(ram().load8(ChapterWords::kOfferedBits), 0x06u);
}

// --- the time chart's marks ---------------------------------------------------------------------

TEST_F(MenuScreenTest, TheChartMarkSetsTheEventBitAndThePosition) {
  fixtures::TimeChartContents contents;
  fixtures::ChartSemantics semantics = fixtures::menu_chart_semantics();
  // The lists are searched separately: a name's place in marks gives the event bit, its place in
  // targets the position. Entry 0 of either is passed over, and the repeated names show that the
  // first match from entry 1 on wins.
  semantics.marks = {"vchart1", "vmark1", "both", "both"};
  semantics.targets = {"vmark1", "vchart1", "both", "vchart1"};
  contents.semantics = semantics;
  build_time_chart(ram(), 0x1330000, 0x20000, fixtures::build_time_chart_file(contents).bytes);
  const auto mark = [&](const std::string& name) {
    for (std::uint32_t i = 0; i <= name.size(); ++i) {
      ram().store8(0x3A0000 + i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
    GuestTransaction transaction(ram());
    run_guest_1AC598(runtime().dispatcher(), ram(), 0x3A0000);
    transaction.commit();
  };
  // 0x2381C0 holds the address of the event bits, so it is loaded first, while 0x238954 holds the
  // position itself.
  const std::uint32_t bits = word(0x2381C0);
  mark("vmark1");  // entry 0 of the positions is never matched
  EXPECT_EQ(ram().load8(bits), 0x02u);
  EXPECT_EQ(word(0x238954), 0u);
  mark("vchart1");  // only the positions: entry 1, not the later twin
  // The name is also entry 0 of marks, which is passed over; had it matched, the bits would be
  // 0x03.
  EXPECT_EQ(ram().load8(bits), 0x02u);
  EXPECT_EQ(word(0x238954), 1u);
  mark("both");
  EXPECT_EQ(ram().load8(bits), 0x06u);
  EXPECT_EQ(word(0x238954), 2u);
  // Marking again changes nothing: bit 2 is already set, and the search does not go on to the twin
  // at entry 3, which would give 0x0E.
  mark("both");
  EXPECT_EQ(ram().load8(bits), 0x06u);
  EXPECT_EQ(word(0x238954), 2u);
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

// --- resumes ------------------------------------------------------------------------------------

// The pad reads of the resume runs: each writes its word from a fixed place of guest memory and
// goes on through a stand-in that parks, so that its caller resumes after the read.
constexpr std::uint32_t kPressedSource = 0x3F0000;
constexpr std::uint32_t kRepeatedSource = 0x3F0002;
constexpr std::uint32_t kPadPark = 0x3F8000;

template <std::uint32_t kEntry, std::uint32_t kSource>
std::uint64_t pad_read_then_park(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // a0 is the caller's address for the button word. It is filled before the jump, since nothing
  // here runs after the park.
  g.store16(ctx.w(kA0), g.load16(kSource));
  return g.tail_jump(kPadPark, kEntry + 8);
}

void register_screens_with_pads(TranslatedFunctionTable& table) {
  register_system_menu_screen(table);
  register_settings_page(table);
  register_ending_list_screen(table);
  register_chapter_screen(table);
  register_time_chart_marks(table);
  // The two reads have separate sources, so a run can give newly pressed buttons through 0x15FE30
  // and repeated ones through 0x15FF88 independently.
  table.add(0x15FE30, pad_read_then_park<0x15FE30, kPressedSource>);
  table.add(0x15FF88, pad_read_then_park<0x15FF88, kRepeatedSource>);
}

// Returns the memory set-up of one run. The extra step comes last, so that its words go over the
// placed data. The capture by value lets the function be called after pads has returned.
std::function<void(GuestRam&)> pads(std::uint16_t pressed, std::uint16_t repeated,
                                    std::function<void(GuestRam&)> more = nullptr) {
  return [=](GuestRam& ram) {
    fixtures::SyntheticExecutable::data().place(ram);
    ram.store16(kPressedSource, pressed);
    ram.store16(kRepeatedSource, repeated);
    if (more) more(ram);
  };
}

TEST(SystemMenuScreensResume, EveryRoutineResumesAtTheReturnOfEachCall) {
  using Callee = fixtures::ResumeCase::Callee;
  const Callee park{kPadPark, {}};
  const Callee sound{0x1B15F0, {}};
  // A callee is an address with the results it gives in turn; both of these answer 0.
  const std::vector<Callee> table_query = {{0x175F78, {0}}, {0x100410, {0}}};
  std::vector<Callee> menu = table_query;
  menu.insert(menu.end(), {park, sound, {0x19D810, {0}}});
  const std::vector<std::uint32_t> menu_routines = {0x1A1EC8, 0x1A1D70, 0x1A1E00, 0x15FE30};
  const std::vector<Callee> settings = {
      park,           sound,          {0x106050, {1, 1}}, {0x15DE60, {}},  {0x15DED0, {}},
      {0x15DFC8, {}}, {0x106178, {}}, {0x15DEC0, {1}},    {0x15DFE8, {0}}, {0x15DF98, {1, 0}}};
  // Row 4, apply, with autosave on at opening. The Down run starts from the same words and so
  // wraps to row 0.
  const auto settings_words = [](GuestRam& ram) {
    ram.store32(0x23891C, 4);
    ram.store32(0x238910, 1);
    ram.store32(0x238908, 2);
  };
  const auto endings = [](GuestRam& ram) {
    load_ending_list(ram, 0x1300000,
                     fixtures::build_record_file(fixtures::numbered_records(90, "V")).bytes);
    ram.store32(EndingListWords::kTaken, 0);
    // Row 7, column 8 is entry 78, the one that Circle can enter.
    ram.store32(EndingListWords::kCursorPage, 7);
    ram.store32(EndingListWords::kCursorColumn, 8);
  };
  const auto chapters = [](GuestRam& ram) {
    load_chapter_data(ram, {0x1301000, 0x1310000, 0x1320000},
                      fixtures::build_record_file(fixtures::numbered_records(6, "T")).bytes,
                      fixtures::chapter_pictures());
    // 0x3F offers all six records.
    ram.store8(ChapterWords::kOfferedBits, 0x3F);
    serve_chapter_text(ram);
  };
  const auto chart = [](GuestRam& ram) {
    fixtures::TimeChartContents contents;
    contents.semantics = fixtures::menu_chart_semantics();
    build_time_chart(ram, 0x1330000, 0x20000, fixtures::build_time_chart_file(contents).bytes);
    // Eight bytes: the seven letters and the closing zero.
    for (std::uint32_t i = 0; i < 8; ++i) ram.store8(0x3A0000 + i, "vchart1"[i]);
  };
  // The argument of pads that holds the buttons matters: the menu and the settings take directions
  // from the pressed word, the ending list and the chapters from the repeated one, as in pads(0,
  // 0x20, endings). In the mark rows 0x1FDA0C stands for the key comparison, with 0 for equal: 1,
  // 1, 0 finds the chapter at the third comparison, and that row ends in 3. The chart mark has two
  // zeros, one for each of its two searches.
  const fixtures::ResumeCase cases[] = {
      {"menu: up", 0x1A1C60, {}, menu, menu_routines, pads(0x10, 0), 8},
      {"menu: cross", 0x1A1C60, {}, menu, menu_routines, pads(0x4000, 0), 6},
      {"menu: circle", 0x1A1C60, {}, menu, menu_routines, pads(0x2000, 0), 5},
      {"settings: set-up", 0x1A26A8, {}, settings, {0x1A2608}, pads(0, 0), 5},
      {"settings: apply",
       0x1A2A18,
       {},
       settings,
       {0x1A2520, 0x15FE30},
       pads(0x2000, 0, settings_words),
       8},
      {"settings: down",
       0x1A2A18,
       {},
       settings,
       {0x1A2608, 0x15FE30},
       pads(0x40, 0, settings_words),
       3},
      {"endings: entry 78",
       0x1ABB48,
       {},
       {park, sound, {0x100410, {1}}, {0x175F78, {0}}, {0x100EC8, {1}}},
       {0x1AB5E8, 0x1AB578, 0x15FE30, 0x15FF88},
       pads(0x2000, 0, endings),
       7},
      {"endings: right",
       0x1ABB48,
       {},
       {park, sound},
       {0x1ABB00, 0x15FE30, 0x15FF88},
       pads(0, 0x20, endings),
       3},
      {"chapters: circle",
       0x1AF850,
       {},
       {park, sound},
       {0x15FE30, 0x15FF88},
       pads(0x2000, 0, chapters),
       3},
      {"chapters: up at the top",
       0x1AF850,
       {},
       {park, sound, {0x15F528, {}}},
       {0x15FE30, 0x15FF88},
       pads(0, 0x10, chapters),
       4},
      {"chapter mark", 0x1AF188, {0x3A0000}, {{0x1FDA0C, {1, 1, 0}}}, {}, pads(0, 0, chapters), 3},
      {"ending mark", 0x1AB4A8, {0x3A0000}, {{0x1FDA0C, {1, 0}}}, {}, pads(0, 0, endings), 2},
      {"chart mark", 0x1AC598, {0x3A0000}, {{0x1FDA0C, {1, 0, 0}}}, {}, pads(0, 0, chart), 3},
  };
  // Compared with an empty list and not by its size, so that a failure prints the faults
  // themselves.
  EXPECT_EQ(fixtures::resume_faults(cases, register_screens_with_pads), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
