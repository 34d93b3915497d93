#pragma once

// The memory panel (its address is ManagerRecord::kPanelRecord): a panel of up to kCapacity cells
// that a script command sets up, fills entry by entry and shows. Showing it registers the cell
// word, the selection word and the cell values with the panel manager and keeps the input handler
// and the script position it replaced, so that the chosen entry can resume the script.

#include <cstdint>

namespace hq7 {

struct MemoryPanel {
  static constexpr std::uint32_t kSize = 280;
  static constexpr std::uint32_t kCapacity = 12;

  // 1 after the set-up, 0 once shown.
  static constexpr std::uint32_t kSetUp = 0;
  static constexpr std::uint32_t kCount = 4;
  // The panel manager's cell word (0 when shown) and selection word (-1 when shown).
  static constexpr std::uint32_t kCell = 8;
  static constexpr std::uint32_t kSelection = 12;
  // The input handler that was active before the panel was shown.
  static constexpr std::uint32_t kPreviousHandler = 16;
  // Entry i at kEntries + kEntrySize * i: a number, a string operand's address, a number and a
  // string operand's address (-1, 0, -1, 0 after the set-up).
  static constexpr std::uint32_t kEntries = 20;
  static constexpr std::uint32_t kEntrySize = 16;
  static constexpr std::uint32_t kEntryFirstNumber = 0;
  static constexpr std::uint32_t kEntryFirstString = 4;
  static constexpr std::uint32_t kEntrySecondNumber = 8;
  static constexpr std::uint32_t kEntrySecondString = 12;
  // Entry i's cell value at kCellValues + 4 * i (-1 after the set-up).
  static constexpr std::uint32_t kCellValues = 212;
  // The set-up's number and string operand.
  static constexpr std::uint32_t kNumber = 260;
  static constexpr std::uint32_t kString = 264;
  // The script position when shown: block, label and read offset.
  static constexpr std::uint32_t kScriptBlock = 268;
  static constexpr std::uint32_t kScriptLabel = 272;
  static constexpr std::uint32_t kScriptOffset = 276;

  static constexpr std::uint32_t entry(std::uint32_t i) { return kEntries + kEntrySize * i; }
  static constexpr std::uint32_t cell_value(std::uint32_t i) { return kCellValues + 4 * i; }
};

static_assert(MemoryPanel::entry(MemoryPanel::kCapacity) <= MemoryPanel::kCellValues);
static_assert(MemoryPanel::cell_value(MemoryPanel::kCapacity) <= MemoryPanel::kNumber);
static_assert(MemoryPanel::kScriptOffset + 4 == MemoryPanel::kSize);

}  // namespace hq7
