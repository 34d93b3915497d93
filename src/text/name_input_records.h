#pragma once

// The guest records and words of the game's name input: the block that says which editor takes
// the input, the name editor and its prompt, the name grid built from "SCENARIO/namkan.txt", the
// answer keyboard's classes and the game tables they read. Offsets are bytes, words 32-bit
// little-endian.

#include <cstdint>

#include "guest/memory_map.h"

namespace hq7 {

// The manager record's words of the name input.
struct NameInputManager {
  static constexpr std::uint32_t kBlock = 52;
  static constexpr std::uint32_t kScriptData = 56;
  static constexpr std::uint32_t kFontObject = 60;
  static constexpr std::uint32_t kInputHandler = 64;
};

// Allocated once per new game; +0 is non-zero while a name or answer is being entered.
struct NameInputBlock {
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kActive = 0;
  static constexpr std::uint32_t kRestoreHandler = 4;
  static constexpr std::uint32_t kEditor = 8;
};

// The bump arena's words. Allocations start at kFirst on 16-byte boundaries; nothing is freed.
struct NameInputArenaWords {
  static constexpr std::uint32_t kTop = kNameInputArena;
  static constexpr std::uint32_t kTextCopy = kNameInputArena + 4;
  static constexpr std::uint32_t kTaskRecords = kNameInputArena + 8;
  static constexpr std::uint32_t kFirst = kNameInputArena + 0x10;
  static constexpr std::uint32_t kEnd = kNameInputArenaEnd;
};

// The game's words that the name input reads or keeps.
struct NameInputWords {
  // Resource slot 1: the arena copy of namkan.txt and its byte count, until the grid takes it.
  static constexpr std::uint32_t kSlotAddress = 0x238AB0;
  static constexpr std::uint32_t kSlotCount = 0x238AB4;
  // The four singletons: the name editor and the three answer keyboard objects.
  static constexpr std::uint32_t kEditor = 0x235ED0;
  static constexpr std::uint32_t kKeyboardA = 0x235EF0;
  static constexpr std::uint32_t kKeyboardB = 0x235EF4;
  static constexpr std::uint32_t kKeyboardC = 0x235EF8;
  // The name entry's input handler object.
  static constexpr std::uint32_t kEntryHandler = 0x235F5C;
  // The pointer sprite 2's position, floats in frame pixels.
  static constexpr std::uint32_t kPointerX = 0x1E44388;
  static constexpr std::uint32_t kPointerY = 0x1E4438C;
  // The held buttons of port 0's pad record.
  static constexpr std::uint32_t kHeldButtons = 0x1E41C68;
};

// The game's tables in its data.
struct NameInputTables {
  // Two-byte codes, first byte high, ended by a zero first byte.
  static constexpr std::uint32_t kGroupHeads = 0x205D10;
  static constexpr std::uint32_t kRowBreaks = 0x205D28;
  // Six rows of fifteen two-byte characters, each row 31 bytes.
  static constexpr std::uint32_t kAnswerKeys = 0x229678;
  static constexpr std::uint32_t kAnswerKeyRow = 31;
  static constexpr std::uint32_t kAnswerKeyCount = 90;
  // The cursor's jump tables, one code address per direction code 0 to 7.
  static constexpr std::uint32_t kHorizontalMoves = 0x22A558;
  static constexpr std::uint32_t kVerticalMoves = 0x22A578;
};

// The vtables that identify the name input's classes.
struct NameInputClasses {
  static constexpr std::uint32_t kWidgetBase = 0x223670;
  static constexpr std::uint32_t kEditor = 0x223698;
  static constexpr std::uint32_t kPrompt = 0x2236C0;
  static constexpr std::uint32_t kKeyboardA = 0x2236D0;
  static constexpr std::uint32_t kWidgetFrame = 0x2236F8;
  static constexpr std::uint32_t kKeyboardB = 0x223720;
  static constexpr std::uint32_t kKeyboardC = 0x223748;

  static constexpr bool is_answer_keyboard(std::uint32_t vtable) {
    return vtable == kKeyboardA || vtable == kKeyboardB || vtable == kKeyboardC;
  }
};

// Every widget's prompt object, allocated by the widget base.
struct NamePromptObject {
  static constexpr std::uint32_t kSize = 20;
  static constexpr std::uint32_t kOption = 4;  // 0 accept, 1 back
  static constexpr std::uint32_t kTask = 8;
  static constexpr std::uint32_t kSlot = 12;
  static constexpr std::uint32_t kOwner = 16;
};

struct NameEditorRecord {
  static constexpr std::uint32_t kSize = 120;
  static constexpr std::uint32_t kInputOwner = 4;
  // ScriptData argument slot of the text being edited: 0 hero, 1 heroine, 2 and up an answer.
  static constexpr std::uint32_t kSlot = 8;
  static constexpr std::uint32_t kDefaultName = 12;
  static constexpr std::uint32_t kEditingTask = 28;
  static constexpr std::uint32_t kCursorTask = 32;
  static constexpr std::uint32_t kRepeatCounter = 36;
  static constexpr std::uint32_t kLastDirection = 40;
  static constexpr std::uint32_t kNamePosition = 44;
  static constexpr std::uint32_t kPromptOpen = 72;
  static constexpr std::uint32_t kPrompt = 76;
  // The group on the name editor; the cursor column on the answer keyboard.
  static constexpr std::uint32_t kGroup = 80;
  // The top row of the page on the name editor; the cursor row on the answer keyboard.
  static constexpr std::uint32_t kTopRow = 84;
  static constexpr std::uint32_t kGroupCount = 88;
  static constexpr std::uint32_t kGroupTable = 92;
  static constexpr std::uint32_t kColumn = 96;
  static constexpr std::uint32_t kPageRow = 100;
  static constexpr std::uint32_t kRememberedColumn = 104;
  // The text cursor over the resource: base, byte count, position.
  static constexpr std::uint32_t kTextBase = 108;
  static constexpr std::uint32_t kTextCount = 112;
  static constexpr std::uint32_t kTextPosition = 116;

  static constexpr std::uint32_t kGroups = 11;
  static constexpr std::int32_t kColumns = 15;
  static constexpr std::int32_t kPageRows = 8;
};

// The group table: one entry per group head, in the order of the group-head table.
struct NameGroupEntry {
  static constexpr std::uint32_t kSize = 8;
  static constexpr std::uint32_t kRowCount = 0;
  static constexpr std::uint32_t kRows = 4;
};

// Fifteen 16-bit cell codes (the lead byte high, 0 = empty), then fifteen attribute bytes.
struct NameGridRow {
  static constexpr std::uint32_t kSize = 46;
  static constexpr std::uint32_t kAttributes = 30;

  static constexpr std::uint8_t kEmpty = ' ';
  static constexpr std::uint8_t kCharacter = 'N';
  static constexpr std::uint8_t kGroupHead = 'I';
  static constexpr std::uint8_t kRowBreak = 'A';

  static constexpr std::uint32_t cell(std::uint32_t rows, std::int32_t row, std::int32_t column) {
    return rows + static_cast<std::uint32_t>(row) * kSize + static_cast<std::uint32_t>(column) * 2;
  }
  static constexpr std::uint32_t attribute(std::uint32_t rows, std::int32_t row,
                                           std::int32_t column) {
    return rows + static_cast<std::uint32_t>(row) * kSize + kAttributes +
           static_cast<std::uint32_t>(column);
  }
};

// The editor fields the name entry screen's frame and its grid classes read besides those above:
// the geometry its class writes at set-up, the dialog flag and the grid cursor.
struct NameEntryEditorFields {
  static constexpr std::uint32_t kGridX = 48;
  static constexpr std::uint32_t kGridY = 52;
  static constexpr std::uint32_t kCellWidth = 56;
  static constexpr std::uint32_t kCellHeight = 60;
  static constexpr std::uint32_t kNameLineX = 64;
  static constexpr std::uint32_t kNameLineY = 68;
  static constexpr std::uint32_t kGridColumn = 80;
  static constexpr std::uint32_t kGridRow = 84;
  static constexpr std::uint32_t kNameCopyBytes = 16;
  // The answer editors' outcomes: a count, then (script byte, label) pairs.
  static constexpr std::uint32_t kOutcomeCount = 88;
  static constexpr std::uint32_t kOutcomeByte = 92;
  static constexpr std::uint32_t kOutcomeLabel = 96;
  static constexpr std::uint32_t kOutcomeStride = 8;
  static constexpr std::uint32_t kMaxOutcomes = 25;
  static constexpr std::uint32_t kAnswerEditorSize = 292;
  static constexpr std::uint32_t kGridEditorSize = 88;

  static constexpr std::uint32_t outcome_byte(std::uint32_t editor, std::uint32_t i) {
    return editor + kOutcomeByte + kOutcomeStride * i;
  }
  static constexpr std::uint32_t outcome_label(std::uint32_t editor, std::uint32_t i) {
    return editor + kOutcomeLabel + kOutcomeStride * i;
  }
};

// The yes/no dialog of every editor (the NamePromptObject's fields, as the dialog's routines name
// them): 0 selects the first option, 1 the second.
struct NameConfirmDialog {
  static constexpr std::uint32_t kSize = NamePromptObject::kSize;
  static constexpr std::uint32_t kSelection = NamePromptObject::kOption;
  static constexpr std::uint32_t kTask = NamePromptObject::kTask;
  static constexpr std::uint32_t kKind = NamePromptObject::kSlot;
  static constexpr std::uint32_t kPadSelector = NamePromptObject::kOwner;
  // Its texts in the game's data.
  static constexpr std::uint32_t kLineBeforeName0 = 0x205D90;
  static constexpr std::uint32_t kLineBeforeName1 = 0x205DA0;
  static constexpr std::uint32_t kAfterName = 0x235EE8;
  static constexpr std::uint32_t kQuestion = 0x205DB8;
  static constexpr std::uint32_t kFirstOption = 0x235ED8;
  static constexpr std::uint32_t kSecondOption = 0x235EE0;
};

// The answer editors' candidate lists (string addresses ended by a zero word) and group tables
// (candidate-list addresses ended by a zero word), per story.
struct NameAnswerTables {
  static constexpr std::uint32_t kPairList = 0x204FD0;
  static constexpr std::uint32_t kPairListStory1 = 0x205468;
  static constexpr std::uint32_t kGroupTableStory0 = 0x2054C8;
  static constexpr std::uint32_t kGroupTableStory1 = 0x205530;
  static constexpr std::uint32_t kGroupTableStory2 = 0x205488;
  // The eight-way cursor move's four jump tables, eight words each by direction code.
  static constexpr std::uint32_t kHorizontalStep = 0x22A5B8;
  static constexpr std::uint32_t kHorizontalSkip = 0x22A5D8;
  static constexpr std::uint32_t kVerticalStep = 0x22A5F8;
  static constexpr std::uint32_t kVerticalSkip = 0x22A618;
};

// The payload of one name-entry effect task: slots 23 to 32 of the pool own one each.
struct NameEditorTaskRecord {
  static constexpr std::uint32_t kSize = 336;
  static constexpr std::uint32_t kFirstSlot = 23;
  static constexpr std::uint32_t kLastSlot = 32;
  static constexpr std::uint32_t kBlockSize = 3360;
  static constexpr std::uint32_t kMode = 3;
  // The two cleanup routines of the name entry's tasks.
  static constexpr std::uint32_t kCleanupA = 0x185B40;
  static constexpr std::uint32_t kCleanupB = 0x185978;
};

// The name entry's task routines that the editor switches.
struct NameEditorTaskRoutines {
  static constexpr std::uint32_t kEditingDraw = 0x185408;
  static constexpr std::uint32_t kPromptDraw = 0x1858C8;
  // Words of the editing task's payload cleared each frame.
  static constexpr std::uint32_t kClearedPayloadWords[] = {12, 16, 20, 288};
};

}  // namespace hq7
