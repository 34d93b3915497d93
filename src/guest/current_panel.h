#pragma once

// The game's current panel: a panel record of the game's static data (start, end and step
// routines and, optionally, the name of the panel's resident file), the table of the records of
// panels 1 to 7, and the words that say which panel is current.

#include <array>
#include <cstdint>

namespace hq7 {

inline constexpr char kPanelWithoutRecordPrefix[] = "147890 panel ";
inline constexpr char kPanelWithoutRecordSuffix[] = " has no panel record";

struct PanelRecord {
  static constexpr std::uint32_t kStart = 0;
  static constexpr std::uint32_t kEnd = 4;
  // Takes the packet position in a0 and returns the next one.
  static constexpr std::uint32_t kStep = 8;
  // Guest address of the name of the panel's resident file, 0 for none.
  static constexpr std::uint32_t kFileName = 20;
};

struct PanelRecordTable {
  // Word n (panels 1 to 7): the address of panel n's record, 0 when the game has none.
  static constexpr std::uint32_t kBase = 0x207410;
  static constexpr std::uint32_t kPanels = 7;
  static constexpr std::uint32_t entry(std::uint32_t panel) { return kBase + 4 * panel; }
};

struct CurrentPanel {
  // The current panel's record, 0 when none is current.
  static constexpr std::uint32_t kRecord = 0x236484;
  // Its number, 1 to 7; 0xFFFFFFFF for none.
  static constexpr std::uint32_t kNumber = 0x236488;
  static constexpr std::array<std::uint32_t, 3> kClearedAtStart = {0x23648C, 0x236490, 0x236494};
};

// Where the panel step asks whether the current panel's resident file is ready (0x145980), and
// where it calls the panel's step routine.
inline constexpr std::uint32_t kPanelStepReadySite = 0x147978;
inline constexpr std::uint32_t kPanelStepSite = 0x147990;

}  // namespace hq7
