#pragma once

// Offsets of the game's manager record. Its guest address is the word at kManagerAddressWord and
// the manager_address of the session's GuestRam.

#include <cstdint>

namespace hq7 {

struct ManagerRecord {
  static constexpr std::uint32_t kSize = 2136;
  // Space kept for the record in the object arena.
  static constexpr std::uint32_t kReservedSize = 2176;

  static constexpr std::uint32_t kReadbackContext = 0x04;
  // Address of the ButtonSequenceRecord.
  static constexpr std::uint32_t kButtonSequenceRecord = 0x14;
  static constexpr std::uint32_t kChoiceRecord = 0x08;
  // The panel members: a 120-byte block and the 280-byte panel record.
  static constexpr std::uint32_t kPanelBlock = 0x0C;
  static constexpr std::uint32_t kPanelRecord = 0x10;
  static constexpr std::uint32_t kActorSelectionRecord = 0x18;
  static constexpr std::uint32_t kPageRecord = 0x20;
  static constexpr std::uint32_t kPeriodicTimerRecord = 0x24;
  static constexpr std::uint32_t kScriptResumeRecord = 0x28;
  static constexpr std::uint32_t kLabelRecord = 0x2C;
  static constexpr std::uint32_t kScriptReturnRecord = 0x30;
  static constexpr std::uint32_t kScriptData = 0x38;
  static constexpr std::uint32_t kFontObject = 0x3C;
  static constexpr std::uint32_t kModeObject = 0x40;
  // 1 while a hold started by the input entry is active.
  static constexpr std::uint32_t kHoldLatch = 0x44;
  static constexpr std::uint32_t kFrameSemaphore = 0x48;
  // Handler word of control code c (0 to 136) at kControlCodeHandlers + 4 * c.
  static constexpr std::uint32_t kControlCodeHandlers = 0x5C;
  static constexpr std::uint32_t kControlCodeCount = 137;
  static constexpr std::uint32_t kChoiceTask = 88;
  static constexpr std::uint32_t kArguments = 0x280;
  static constexpr std::uint32_t kArgumentCount = 5;
  // Entry objects of the manager's menu entries, each asked through the current mode object
  // whether it may be used now: the brightness adjuster, the game-menu button and the scene view.
  static constexpr std::uint32_t kBrightnessEntry = 0x280;
  static constexpr std::uint32_t kGameMenuEntry = 0x284;
  static constexpr std::uint32_t kSceneViewEntry = 0x28C;
  // The current text format record, whose first three words are the text speed counter, the
  // character permit flag and the frames per character; the format stack saves and restores it.
  static constexpr std::uint32_t kTextFormat = 0x294;
  static constexpr std::uint32_t kTextSpeedCounter = 0x294;
  static constexpr std::uint32_t kCharacterPermit = 0x298;
  static constexpr std::uint32_t kFramesPerCharacter = 0x29C;
  static constexpr std::uint32_t kFormatStack = 672;
  // Set by the font-object reset: 1 when the current label's mark bit and kPageHoldWord are both
  // 0, else 0.
  static constexpr std::uint32_t kUnmarkedPageFlag = 0x2A4;
  // The same word as the text driver reads it: nonzero lets the layout see up to two following
  // characters.
  static constexpr std::uint32_t kLookAheadSwitch = kUnmarkedPageFlag;
  // Input mode: the mode object saved while it is on, the flag, and its argument (nonzero when
  // the mode object was replaced).
  static constexpr std::uint32_t kInputModeSavedObject = 0x2A8;
  static constexpr std::uint32_t kInputModeFlag = 0x2AC;
  static constexpr std::uint32_t kInputModeArgument = 0x2B0;
  static constexpr std::uint32_t kTextModeFlag = 0x2B4;
  // Set by the text skip command.
  static constexpr std::uint32_t kTextSkipFlag = 0x2B8;
  // The same word as the text driver reads it: nonzero while the characters carry annotations,
  // read at the script's second read position; the driver clears it at the annotations' end.
  static constexpr std::uint32_t kAnnotationFlag = kTextSkipFlag;
  // Nonzero when the text driver inserts the glyphs it lays out.
  static constexpr std::uint32_t kGlyphOutputFlag = 0x2BC;
  // Set, with kTextModeFlag, by the second pair of text mode commands.
  static constexpr std::uint32_t kTextModeSecondFlag = 0x2C0;
  static constexpr std::uint32_t kReturnPositionRecord = 0x2C4;
  // The wait record: its skippable flag, then the frames it still waits.
  static constexpr std::uint32_t kWaitRecord = 0x2E8;
  static constexpr std::uint32_t kWaitFrames = 0x2EC;
  // The two glyph fade marks (GlyphFadeMark records of 12 bytes).
  static constexpr std::uint32_t kFadeMarkY = 0x2F0;
  static constexpr std::uint32_t kFadeMarkZ = 0x2FC;
  // The text settings that the style codes keep and the font-object reset puts back: the four
  // margins (right and bottom measured from the 640 x 448 screen's edges), the text speed of
  // style code 'A', the first pen's line and letter spacing, and the ruby line's offset (only its
  // low byte counts, as a signed byte).
  static constexpr std::uint32_t kTopMargin = 0x30C;
  static constexpr std::uint32_t kLeftMargin = 0x310;
  static constexpr std::uint32_t kRightMargin = 0x314;
  static constexpr std::uint32_t kBottomMargin = 0x318;
  static constexpr std::uint32_t kTextSpeedSetting = 0x31C;
  static constexpr std::uint32_t kLineSpacing = 0x320;
  static constexpr std::uint32_t kLetterSpacing = 0x324;
  static constexpr std::uint32_t kRubyOffset = 0x328;
  static constexpr std::uint32_t kRecordScope = 0x32C;
  // A task record (active flag, task handle) that the screen reset releases.
  static constexpr std::uint32_t kScreenResetTask = 720;
  // Set to 1 by the script command that requests a scene through its second operand.
  static constexpr std::uint32_t kSceneRequestFlag = 0x71C;
  static constexpr std::uint32_t kScreenLevelRecord = 0x724;
  // Set while the page text is held (1 from 0x115AA8, 0 from 0x115AE0); read by the gates.
  static constexpr std::uint32_t kPageHoldWord = 0x740;
  static constexpr std::uint32_t kGateWord = 0x744;
  static constexpr std::uint32_t kAutoAdvanceInterval = 0x804;
  static constexpr std::uint32_t kAutoAdvanceActive = 0x808;
  // The count that each page end puts into kAutoAdvanceCountdown.
  static constexpr std::uint32_t kAutoAdvanceReload = 0x80C;
  // The wait that a wait command of value -1 takes while kAutoAdvanceActive is set.
  static constexpr std::uint32_t kAutoAdvanceWait = 0x810;
  // Steps of a page or line wait left before auto advance ends it (never below 0).
  static constexpr std::uint32_t kAutoAdvanceCountdown = 0x814;
  // Ten scene effect slots of 100 bytes.
  static constexpr std::uint32_t kSceneEffectSlots = 816;
  static constexpr std::uint32_t kSceneEffectSlotSize = 100;
  static constexpr std::uint32_t kSceneEffectSlotCount = 10;
  // Notice pair: kAutoStopNotice is non-zero while a notice is up, kNoticeTask holds the
  // address of the effect task that shows it.
  static constexpr std::uint32_t kAutoStopNotice = 0x834;
  static constexpr std::uint32_t kNoticeTask = 0x838;
  // Modal objects that get the first chance at a frame's input, in the order 0x84C, the interval
  // selector at 0x850, then 0x844.
  static constexpr std::uint32_t kModalObjectLast = 0x844;
  static constexpr std::uint32_t kModalObjectFirst = 0x84C;
  static constexpr std::uint32_t kIntervalSelector = 0x850;
  // Address of the MenuRequestRecord: the menu opener whose request is pending, which the system
  // menu's readers take as the object that owns input.
  static constexpr std::uint32_t kMenuRequestRecord = 0x848;
  // The system menu owns input through kModalObjectFirst or this second object.
  static constexpr std::uint32_t kSystemMenuObject = 0x854;
};

// One of the ten 100-byte slots at ManagerRecord::kSceneEffectSlots (or another table of the same
// shape) that hold a screen task under a key; the other 84 bytes belong to the task's command.
struct SceneEffectSlot {
  static constexpr std::uint32_t kActive = 0;
  static constexpr std::uint32_t kKey = 4;
  // The task's handle in the effect task pool.
  static constexpr std::uint32_t kTask = 8;
  // Set by the routine that marks every active slot, cleared when the slot is released.
  static constexpr std::uint32_t kMarked = 12;
  // A ScenePack effect's argument count (one byte, the next three 0) and its arguments, each word
  // copied byte for byte from the big-endian parameter record.
  static constexpr std::uint32_t kArgumentCount = 16;
  static constexpr std::uint32_t kArguments = 20;
  static constexpr std::uint32_t kMaxArguments = 9;
};

// The screen level record at ManagerRecord::kScreenLevelRecord: the level in force, the level a
// raise saved and the raise's flag.
struct ScreenLevelRecord {
  static constexpr std::uint32_t kCurrent = 12;
  static constexpr std::uint32_t kSaved = 16;
  static constexpr std::uint32_t kRaised = 20;
};

// The text format stack whose address the manager keeps at ManagerRecord::kFormatStack.
struct FormatStack {
  // In elements.
  static constexpr std::uint32_t kCapacity = 0;
  static constexpr std::uint32_t kCount = 4;
  // In bytes.
  static constexpr std::uint32_t kElementSize = 8;
  // Address of element 0.
  static constexpr std::uint32_t kElements = 12;
};

// The automatic-advance record at ManagerRecord::kAutoAdvanceInterval: the page advance fields,
// and the walk over a choice's options that gives the choice routines their pad words while the
// record is active.
struct AutoAdvanceInterval {
  static constexpr std::uint32_t kSize = 48;
  static constexpr std::uint32_t kActive = 4;
  // The page countdown's reload value.
  static constexpr std::uint32_t kReloadCount = 8;
  // The wait a wait command of value -1 takes.
  static constexpr std::uint32_t kWait = 12;
  static constexpr std::uint32_t kCountdown = 16;
  static constexpr std::uint32_t kWalkTarget = 20;
  // 0 walk over all options, 1 walk to the target, kWalkConfirm confirm.
  static constexpr std::uint32_t kWalkState = 24;
  static constexpr std::uint32_t kWalkCountdown = 28;
  static constexpr std::uint32_t kWalkReload = 32;
  static constexpr std::uint32_t kOptionCount = 36;
  static constexpr std::uint32_t kWalkSteps = 40;
  static constexpr std::uint32_t kCurrentOption = 44;
  static constexpr std::uint32_t kWalkConfirm = 2;
};

// The notice that automatic advance stopped, at ManagerRecord::kAutoStopNotice.
struct AutoStopNotice {
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kActive = 0;
  // The effect task that shows it.
  static constexpr std::uint32_t kTask = 4;
  // Frames left before it closes by itself.
  static constexpr std::uint32_t kCountdown = 8;
};

static_assert(ManagerRecord::kControlCodeHandlers + 4 * ManagerRecord::kControlCodeCount <=
              ManagerRecord::kArguments);
static_assert(ManagerRecord::kIntervalSelector < ManagerRecord::kSize);
static_assert(ManagerRecord::kSystemMenuObject + 4 <= ManagerRecord::kSize);
static_assert(ManagerRecord::kAutoAdvanceActive ==
              ManagerRecord::kAutoAdvanceInterval + AutoAdvanceInterval::kActive);
static_assert(ManagerRecord::kAutoAdvanceWait ==
              ManagerRecord::kAutoAdvanceInterval + AutoAdvanceInterval::kWait);
static_assert(ManagerRecord::kNoticeTask == ManagerRecord::kAutoStopNotice + AutoStopNotice::kTask);

}  // namespace hq7
