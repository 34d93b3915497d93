#pragma once

// The vi4v time chart: the chart file laid out in its guest workspace with every section
// pointer and count that the game's chart routines read, and the chart as the window shows it
// once those routines have filled its rows and view.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kUnusableChartInputsMessage[] =
    "1AC108 needs an unused workspace and the original VI4V time chart";
inline constexpr char kChartWorkspaceExhaustedMessage[] = "1AC108 workspace exhausted";
inline constexpr char kTruncatedChartSectionMessage[] = "Truncated 1AC108 chart section";
inline constexpr char kChartGroupCapacityMessage[] = "1AC108 group pointer capacity exceeded";
inline constexpr char kInvalidChartGroupMessage[] = "Invalid 1AC108 group record";
inline constexpr char kCorruptChartDimensionsMessage[] = "Corrupt original time-chart dimensions";
inline constexpr char kUnrecognizedChartTitleMessage[] = "Unrecognized chart title ID";

// The chart file's fixed parts.
struct TimeChartFile {
  // "VI4V tc ver4" and its NUL.
  static constexpr std::uint32_t kMagicSize = 13;
  static constexpr std::uint32_t kRowTableLength = 16;
  static constexpr std::uint32_t kMaxGroups = 6;
  static constexpr std::uint32_t kColumns = 4;
  static constexpr std::uint32_t kLists = 4;
  static constexpr std::uint32_t kBlockSize = 64;
};

// The guest words of the chart.
struct TimeChartWords {
  // Address of the placed file; non-zero once the chart is built.
  static constexpr std::uint32_t kFile = 0x2381B8;
  static constexpr std::uint32_t kTitleTable = 0x2381BC;
  static constexpr std::uint32_t kFlagBitmap = 0x2381C0;
  static constexpr std::uint32_t kRows = 0x2381C4;
  static constexpr std::uint32_t kSecondRows = 0x2381C8;
  // 1 once built; the chart screen sets kOpen.
  static constexpr std::uint32_t kBuilt = 0x2381D0;
  static constexpr std::uint32_t kOpen = 0x2381D4;
  static constexpr std::uint32_t kView = 0x2381DC;
  static constexpr std::uint32_t kRowValueCount = 0x238960;
  static constexpr std::uint32_t kTitleCount = 0x238968;
  // The headings' addresses, one word per column.
  static constexpr std::uint32_t kHeadings = 0x1E4BF40;
  // The row and column counts the chart screen sets.
  static constexpr std::uint32_t kRowCount = 0x2389A0;
  static constexpr std::uint32_t kColumnCount = 0x2389A4;
};

// A row record of the chart (88 bytes) and its cells.
struct TimeChartRowRecord {
  static constexpr std::uint32_t kHour = 0;
  static constexpr std::uint32_t kMinute = 4;
  static constexpr std::uint32_t kCells = 12;
  static constexpr std::uint32_t kCellSize = 20;
  static constexpr std::uint32_t kTitleId = 0;
  static constexpr std::uint32_t kMarked = 12;
  static constexpr std::uint32_t kSize = 88;
};

// The chart view record (32 bytes).
struct TimeChartViewRecord {
  static constexpr std::uint32_t kFirstRow = 4;
  static constexpr std::uint32_t kCursorColumn = 8;
  static constexpr std::uint32_t kCursorRow = 12;
  static constexpr std::uint32_t kSize = 32;
};

struct TimeChartRow {
  // Negative for the prologue row.
  std::int32_t hour = 0;
  std::int32_t minute = 0;

  bool operator==(const TimeChartRow&) const = default;
};

struct TimeChartCell {
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::int32_t title_id = 0;
  // The title (Shift-JIS).
  std::string title;

  bool operator==(const TimeChartCell&) const = default;
};

struct TimeChartView {
  std::int32_t cursor_row = 0;
  std::int32_t cursor_column = 0;
  std::int32_t first_row = 0;
  std::array<std::string, TimeChartFile::kColumns> headings;
  std::vector<TimeChartRow> rows;
  std::vector<TimeChartCell> cells;

  bool operator==(const TimeChartView&) const = default;
};

// Lays the chart file out in the workspace [workspace, workspace + size), in a guest transaction
// of its own. std::invalid_argument for an unusable workspace or file, or a chart already built,
// before anything is written; std::runtime_error for a section, group or workspace fault, after
// which guest memory is as it was.
void build_time_chart(GuestRam& ram, std::uint32_t workspace, std::uint32_t size,
                      std::span<const std::uint8_t> file);

// The chart as its screen fills it; empty until the screen has opened. Reads only.
TimeChartView read_chart_titles(GuestRam& ram);

// Runs the game's time-chart routine 0x1AC598 with (a0, 0, 0, 0) on the next nesting level,
// without services; returns its v0.
std::uint64_t run_guest_1AC598(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               std::uint32_t a0);

}  // namespace hq7
