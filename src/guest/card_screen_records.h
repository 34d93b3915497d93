#pragma once

// The records the system menu's memory-card screens keep in guest memory: the screen fade, the
// message and the yes/no dialog, the port table and its card check, the screens' own state words,
// the copies of the auto-save target, the card-slot list with its three row views, and the
// screens' copy of the two ports' status records. The card screens' routines write them; the
// player window reads them to draw the screens and to turn clicks into pad bits.

#include <cstdint>

namespace hq7 {

// The timed fade of the game's fade word (0 to 128).
struct ScreenFade {
  // 1 while no fade advances (finished or never started).
  static constexpr std::uint32_t kIdle = 0x2388F0;
  // 1 after a fade up reached its target; the step then holds the word at 128.
  static constexpr std::uint32_t kComplete = 0x2388F4;
  static constexpr std::uint32_t kDirectionUp = 0x2388F8;
  static constexpr std::uint32_t kTarget = 0x2388FC;  // f32
  static constexpr std::uint32_t kLevel = 0x238900;   // f32
  // f32 of the game's data: the amount a step adds or takes.
  static constexpr std::uint32_t kStep = 0x238048;
  // f32 fade lengths of the game's data: the Save and Quit screen's, the chapter save's opening
  // and closing fades.
  static constexpr std::uint32_t kSaveAndQuitLength = 0x238138;
  static constexpr std::uint32_t kOpeningLength = 0x238140;
  static constexpr std::uint32_t kClosingLength = 0x238144;
  // The game's fade word, written by the fade-word routine.
  static constexpr std::uint32_t kFadeWord = 0x20EA0C;
};

// The message a card screen shows: its number and three parameters (the first mostly the panel,
// card port + 3, or 6 for the middle panel).
struct CardMessage {
  static constexpr std::uint32_t kNumber = 0x238940;
  static constexpr std::uint32_t kFirst = 0x238944;
  static constexpr std::uint32_t kSecond = 0x238948;
  static constexpr std::uint32_t kThird = 0x23894C;
  static constexpr std::int32_t kNone = -1;
  static constexpr std::uint32_t kMiddlePanel = 6;
  static constexpr std::uint32_t kPortPanel = 3;  // + the port
};

// The two-choice dialog.
struct CardDialog {
  static constexpr std::uint32_t kCursor = 0x238058;  // 0 or 1
  static constexpr std::uint32_t kOpen = 0x23805C;
  static constexpr std::uint32_t kX = 0x238924;
  static constexpr std::uint32_t kY = 0x238928;
  // Three 40-byte sprite records; the dialog writes their +4 x and +8 y.
  static constexpr std::uint32_t kSprites = 0x20EF60;
  static constexpr std::uint32_t kSpriteSize = 40;
  static constexpr std::uint32_t kSpriteX = 4;
  static constexpr std::uint32_t kSpriteY = 8;
  static constexpr std::uint32_t kSpriteCount = 3;
  // The game's table of the sprites' offsets: +0 dx, +4 dy, 8 bytes each.
  static constexpr std::uint32_t kSpriteOffsets = 0x2305F0;
};

// The card screens' table of the two card ports.
struct CardPortTable {
  static constexpr std::uint32_t kSaveMode = 0x238068;
  static constexpr std::uint32_t kLoadMode = 0x23806C;
  static constexpr std::uint32_t kStatus = 0x238088;          // + 4p
  static constexpr std::uint32_t kPreviousStatus = 0x238090;  // + 4p
  static constexpr std::uint32_t kFileCount = 0x238098;       // + 4p, the port's valid saves
  static constexpr std::uint32_t kSelectedPort = 0x2380A0;    // -1 none
  static constexpr std::uint32_t kBusy = 0x2380A4;
  static constexpr std::uint32_t kSettleCounter = 0x2380A8;      // byte
  static constexpr std::uint32_t kChanged = 0x2380B0;            // + 4p
  static constexpr std::uint32_t kPortSettleCounter = 0x2380B8;  // byte + p
  static constexpr std::uint32_t kPortState = 0x2380E0;          // + 4p, the CardPortState
  static constexpr std::uint32_t kSettleCalls = 90;
  static constexpr std::uint32_t kPortCount = 2;
  // The game's jump tables of the message and the next step of a CardPortState (10 words).
  static constexpr std::uint32_t kMessageTable = 0x230840;
  static constexpr std::uint32_t kNextStepTable = 0x230868;
  static constexpr std::uint32_t kTableEntries = 10;

  static constexpr std::uint32_t port_word(std::uint32_t base, std::uint32_t port) {
    return base + 4 * port;
  }
};

// The card check of the card-screen steps: a scan of the card slot table, shown for a minimum of
// frames once marked pending.
struct CardCheck {
  static constexpr std::uint32_t kPending = 0x2380BC;
  static constexpr std::uint32_t kCounter = 0x2380C0;  // byte
  static constexpr std::uint32_t kScanState = 0x2380C4;
  static constexpr std::uint32_t kFurther = 0x2380C8;
  static constexpr std::uint32_t kScanResult = 0x2380CC;
  static constexpr std::uint32_t kMinimumFrames = 90;
  // The card slot table the screens scan.
  static constexpr std::uint32_t kSlotTable = 0x1E4ADB0;
};

// The card screens' own words.
struct CardScreenState {
  static constexpr std::uint32_t kArgument = 0x238070;
  // While 1 the next port choice takes its default port again.
  static constexpr std::uint32_t kResetSelection = 0x238074;
  static constexpr std::uint32_t kFlagA = 0x238078;
  static constexpr std::uint32_t kFlagB = 0x23807C;
  static constexpr std::uint32_t kFlagC = 0x238080;
  // The step the screen runs next.
  static constexpr std::uint32_t kCardState = 0x2380D0;
  static constexpr std::uint32_t kReturnState = 0x2380D4;
  // The state a card notice returns to; -1 none.
  static constexpr std::uint32_t kInterruptedState = 0x2380D8;
  static constexpr std::uint32_t kArgumentZero = 0x2380DC;
  static constexpr std::uint32_t kWordE8 = 0x2380E8;
  static constexpr std::uint32_t kWordEC = 0x2380EC;
  static constexpr std::uint32_t kClosingFrames = 0x2380F0;
  // The result of the last port or list step; after a choice in the list, the chosen slot.
  static constexpr std::uint32_t kStepResult = 0x23813C;
  // The card port and slot of a save straight to the auto-save target.
  static constexpr std::uint32_t kDirectPort = 0x238938;
  static constexpr std::uint32_t kDirectSlot = 0x23893C;
  // The system menu's card screens' result words: the auto-save set-up's, the Save and Quit
  // screen's and the Memory card screen's last step or list result (the chosen record after a
  // choice in the list), and the record of the Save and Quit screen's save to the auto-save record.
  static constexpr std::uint32_t kAutoSaveResult = 0x23892C;
  static constexpr std::uint32_t kSaveAndQuitResult = 0x238134;
  static constexpr std::uint32_t kMemoryCardResult = 0x238930;
  static constexpr std::uint32_t kSaveAndQuitRecord = 0x238934;
  // The chapter-save screen's table of 50 step addresses.
  static constexpr std::uint32_t kStepTable = 0x230D50;
  static constexpr std::uint32_t kStepCount = 50;
};

// A copy of the auto-save target: the configured word, the card port and the slot (12 bytes).
struct AutoSaveTargetCopy {
  static constexpr std::uint32_t kConfigured = 0;
  static constexpr std::uint32_t kPort = 4;
  static constexpr std::uint32_t kSlot = 8;
  // The preparation's three copies; the chapter-save screen uses the third.
  static constexpr std::uint32_t kFirst = 0x1E4BB98;
  static constexpr std::uint32_t kSecond = 0x1E4BBA8;
  static constexpr std::uint32_t kThird = 0x1E4BBB8;
};

// The list of a card's ten slots with three visible rows.
struct CardSlotList {
  static constexpr std::uint32_t kTable = 0x23814C;
  static constexpr std::uint32_t kShown = 0x238150;
  static constexpr std::uint32_t kAllow = 0x238154;
  static constexpr std::uint32_t kNewEntry = 0x238158;
  static constexpr std::uint32_t kSingleSlot = 0x23815C;
  static constexpr std::uint32_t kNotStoryOne = 0x238160;
  static constexpr std::uint32_t kPort = 0x238164;
  static constexpr std::uint32_t kFirstEmpty = 0x238168;
  static constexpr std::uint32_t kTop = 0x23816C;
  static constexpr std::uint32_t kRow = 0x238170;
  static constexpr std::uint32_t kSelection = 0x238174;
  static constexpr std::uint32_t kEmptyCount = 0x238178;
  static constexpr std::uint32_t kFilledCount = 0x23817C;
  static constexpr std::uint32_t kSlotCount = 0x238180;
  static constexpr std::uint32_t kEntryCount = 0x238184;
  static constexpr std::uint32_t kStory = 0x238950;
  // The three row views' addresses, top first, and the three views.
  static constexpr std::uint32_t kRowTable = 0x1E4BCF8;
  static constexpr std::uint32_t kViews = 0x1E4BBC8;
  static constexpr std::uint32_t kRows = 3;
  static constexpr std::uint32_t kSlots = 10;
  // The game's jump tables of the page runner and of the slot count, indexed by slot state.
  static constexpr std::uint32_t kPageTable = 0x231944;
  static constexpr std::uint32_t kCountTable = 0x231930;
  static constexpr std::uint32_t kStateEntries = 5;
  // The game's text of a save without a chart label.
  static constexpr std::uint32_t kNoLabelText = 0x238198;
};

// One row of the slot list (100 bytes).
struct CardSlotView {
  static constexpr std::uint32_t kSize = 100;
  static constexpr std::uint32_t kSlot = 0;
  static constexpr std::uint32_t kWord3 = 4;
  static constexpr std::uint32_t kWord4 = 8;
  static constexpr std::uint32_t kChartWords = 12;   // w(5), w(6), w(7)
  static constexpr std::uint32_t kChartValues = 28;  // four words
  static constexpr std::uint32_t kFilled = 44;
  static constexpr std::uint32_t kRestricted = 48;
  static constexpr std::uint32_t kBit0 = 52;
  static constexpr std::uint32_t kBit2 = 56;
  static constexpr std::uint32_t kBit1 = 60;
  static constexpr std::uint32_t kAutoSaveCopy = 64;
  static constexpr std::uint32_t kAutoSaveMark = 68;
  static constexpr std::uint32_t kFirstName = 72;
  static constexpr std::uint32_t kSecondName = 76;
  static constexpr std::uint32_t kPlayClock = 80;  // four words
  static constexpr std::uint32_t kByte0 = 96;
  static constexpr std::uint32_t kByte1 = 97;
};

// The card screens' copy of the two ports' CardPortStatus records (36 bytes each).
struct ScreenPortStatus {
  static constexpr std::uint32_t kCopy = 0x1E4AD68;
  static constexpr std::uint32_t kSize = 36;
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kFreeSpace = 8;
  static constexpr std::uint32_t kValidSaves = 16;
  static constexpr std::uint32_t kDamagedSaves = 20;
};

}  // namespace hq7
