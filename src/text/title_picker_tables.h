#pragma once

// The game's data behind its title screen: the two title tables with their work orders, title
// objects and title actions, the story file table, and the word naming the current story.

#include <array>
#include <cstdint>

namespace hq7 {

// The current story's work number: 0 for "di4", 1 for "vi4v", 2 for "di2".
inline constexpr std::uint32_t kCurrentWorkWord = 0x235B00;

inline constexpr std::uint32_t kTitleEntryCount = 3;

// One of the game's two title screens.
struct TitleVariant {
  // Word 0 the entry count, words 1 to 3 the title action index of each entry.
  std::uint32_t title_table;
  // Per entry: the address of its name string and its work number.
  std::uint32_t work_order;
  // The object the title action steps.
  std::uint32_t title_object;
  std::uint32_t title_action;
};
inline constexpr std::array<TitleVariant, 2> kTitleVariants = {{
    {0x228648, 0x228630, 0x23A138, 0x108D58},
    {0x2289C8, 0x2289B0, 0x23A258, 0x10A000},
}};

struct TitleTable {
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kActions = 4;
  // The work number of each title action index.
  static constexpr std::array<std::int32_t, kTitleEntryCount> kActionWorks = {2, 0, 1};
};

struct WorkOrder {
  static constexpr std::uint32_t kPairSize = 8;
  static constexpr std::uint32_t kName = 0;
  static constexpr std::uint32_t kWork = 4;
};

// The word at kStoryFileTable + 4 x work is the address of that work's file record.
inline constexpr std::uint32_t kStoryFileTable = 0x204B88;

struct StoryFileRecord {
  static constexpr std::uint32_t kFontKind = 0;
  static constexpr std::uint32_t kFontName = 4;
  static constexpr std::uint32_t kScenesKind = 16;
  static constexpr std::uint32_t kScenesName = 20;
  static constexpr std::uint32_t kFontKindValue = 4;
  static constexpr std::uint32_t kScenesKindValue = 2;
};

// What the title action reads and leaves: the focus and the chosen work.
struct TitleObject {
  static constexpr std::uint32_t kTitleTable = 4;
  static constexpr std::uint32_t kFocus = 8;
  // Written 0xFFFFFFFF before each step; the title action keeps its meaning.
  static constexpr std::uint32_t kResetWord = 12;
  static constexpr std::uint32_t kChoice = 16;
  // The choice while no story is chosen.
  static constexpr std::uint32_t kNoChoice = 3;
};

// The longest name string, its NUL included.
inline constexpr std::uint32_t kWorkNameBytes = 64;

}  // namespace hq7
