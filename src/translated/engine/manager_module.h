#pragma once

// What the two files of the manager module share: the script data methods and the manager
// routines both call, the argument pair of the script data calls, the mode object's command
// method, the text driver's tables in the game executable's data with the handlers they may
// name, and the registration of the text driver's file.

#include <cstdint>
#include <span>

#include "guest/guest_context.h"
#include "guest/translated_function_table.h"

namespace hq7 {

// Script data methods, a0 = the script data.
struct ScriptMethod {
  static constexpr std::uint32_t kRead = 0x10D5D8;
  static constexpr std::uint32_t kMove = 0x10D610;
  static constexpr std::uint32_t kPassLength = 0x10D638;
  static constexpr std::uint32_t kPassString = 0x10D680;
  static constexpr std::uint32_t kReadSecond = 0x10D6C8;
  static constexpr std::uint32_t kSetOffset = 0x10D700;
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kCurrentLabelName = 0x10D750;
  static constexpr std::uint32_t kMoveSecond = 0x10D788;
  static constexpr std::uint32_t kSetSecond = 0x10D7B0;
  static constexpr std::uint32_t kMoveToBlock = 0x10D830;
  static constexpr std::uint32_t kMoveToLabelId = 0x10DAF0;
  static constexpr std::uint32_t kMoveToLabel = 0x10DB48;
  static constexpr std::uint32_t kSaveHistory = 0x10F070;
  static constexpr std::uint32_t kRestoreHistory = 0x10F0C0;
  static constexpr std::uint32_t kClearProgressWord = 0x10FAB8;
  static constexpr std::uint32_t kProgressWord = 0x10FAC0;
  static constexpr std::uint32_t kSetProgressWord = 0x10FAC8;
};

// Manager routines, a0 = the manager.
struct ManagerRoutine {
  static constexpr std::uint32_t kModeObject = 0x111560;
  static constexpr std::uint32_t kSetModeObject = 0x1114F0;
  static constexpr std::uint32_t kOperandReader = 0x111738;
  static constexpr std::uint32_t kHandlerWord = 0x1133B0;
};

// Word 2 of a mode object's virtual table: its command method (a1 = the code's handler word,
// a2 = the read offset past the code, a3 = the code).
inline constexpr std::uint32_t kModeCommandSlot = 8;

// a0 = the script data, kept in s0 by every caller here; a1 = value.
inline void script_arguments(GuestContext& ctx, std::uint32_t value) {
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, value);
}

// The text driver's tables in the game executable's data: the three initial words of the layout
// flags, and the handler of each control code below kHandlerCount.
struct TextDriverData {
  static constexpr std::uint32_t kInitialFlags = 0x229A00;
  static constexpr std::uint32_t kHandlerTable = 0x229A0C;
  static constexpr std::int32_t kHandlerCount = 134;
};

// The continuation points of the text driver that its handler table may name; any other word
// leaves the routine.
struct TextDriverHandler {
  static constexpr std::uint32_t kEndText = 0x112C10;
  static constexpr std::uint32_t kStop = 0x112C18;
  static constexpr std::uint32_t kReturnPosition = 0x112C40;
  static constexpr std::uint32_t kAddByte = 0x112C68;
  static constexpr std::uint32_t kCommand = 0x112C84;
  static constexpr std::uint32_t kPassOperands = 0x112CD0;
};

// The getters and clear routines of the text blocks 0, 1 and 2: a getter answers the block's
// shown word, a clear routine hides the block.
struct TextBlockRoutine {
  static constexpr std::uint32_t kGet0 = 0x16CB28;
  static constexpr std::uint32_t kClear0 = 0x16CB10;
  static constexpr std::uint32_t kGet1 = 0x16CBE0;
  static constexpr std::uint32_t kClear1 = 0x16CBC8;
  static constexpr std::uint32_t kGet2 = 0x16CC78;
  static constexpr std::uint32_t kClear2 = 0x16CC38;
};

// Where a routine goes on after a jump through a table of the game's data: each continuation
// address inside the routine that a word may name, with the value the routine's code there picks.
struct JumpTableTarget {
  std::uint32_t target;
  std::uint32_t value;
};

// The row of `targets` whose continuation is `target`, or null for a word that names none of them.
inline const JumpTableTarget* find_jump_table_target(std::span<const JumpTableTarget> targets,
                                                     std::uint32_t target) {
  for (const JumpTableTarget& row : targets) {
    if (row.target == target) return &row;
  }
  return nullptr;
}

// bytes rounded up to a multiple of 16: the size of an array a routine reserves on its stack.
constexpr std::uint32_t stack_array_bytes(std::uint32_t bytes) {
  return (bytes + 15) & ~std::uint32_t{15};
}

// The text driver 0x1126E0 and the look-ahead switch pair 0x1126C0 and 0x1126D0.
void register_text_driver(TranslatedFunctionTable& table);

}  // namespace hq7
