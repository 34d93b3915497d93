#pragma once

// Native ports of the game's time-chart routines (0x1AC690 to 0x1AE388) and of the four internal
// routines they share: the rule evaluator, the position routine, the row builder and the two cell
// queries. Each runs on a ChartPortFrame of its own, with the game routine's registers and its
// stack frame on the frame's private stack, and reaches other game routines only through the
// static-call table below. The family serves the nine entries for the router, and the position
// query for the checkpoint header.

#include <cstdint>

#include "guest/replacement_family.h"
#include "persist/original_save_writer.h"
#include "text/chart_port_frame.h"

namespace hq7 {

inline constexpr char kUnknownChartEntryMessage[] = "Unknown native chart entry";
inline constexpr char kInvalidStaticChartTargetMessage[] = "Invalid static chart target";
inline constexpr char kChartRowOutsideRecordsMessage[] = "1ACA08 chart row outside its row records";

// The nine entries.
struct ChartEntry {
  static constexpr std::uint32_t kMarkReached = 0x1AC690;
  static constexpr std::uint32_t kEvaluateRule = 0x1AC860;
  static constexpr std::uint32_t kRebuildRows = 0x1AD2C0;
  static constexpr std::uint32_t kCurrentPosition = 0x1AD3D8;
  static constexpr std::uint32_t kPlaceView = 0x1ADBD8;
  static constexpr std::uint32_t kOpenScreen = 0x1ADCD0;
  static constexpr std::uint32_t kCloseScreen = 0x1ADD08;
  static constexpr std::uint32_t kCursorStep = 0x1ADD40;
  static constexpr std::uint32_t kChosenTarget = 0x1AE388;
  // The internal routines.
  static constexpr std::uint32_t kBuildRows = 0x1ACA08;
};

// The chart words the ports share.
struct ChartWords {
  static constexpr std::uint32_t kFile = 0x2381B8;
  static constexpr std::uint32_t kEventBits = 0x2381C0;
  static constexpr std::uint32_t kDisplayRows = 0x2381C4;
  static constexpr std::uint32_t kSearchRows = 0x2381C8;
  static constexpr std::uint32_t kBuilt = 0x2381D0;
  static constexpr std::uint32_t kScreenOpen = 0x2381D4;
  static constexpr std::uint32_t kMode = 0x2381D8;
  static constexpr std::uint32_t kView = 0x2381DC;
  static constexpr std::uint32_t kChosenTarget = 0x2381E0;
  // The results of the last display build.
  static constexpr std::uint32_t kCurrentTarget = 0x238954;
  static constexpr std::uint32_t kCurrentRow = 0x238958;
  static constexpr std::uint32_t kCurrentColumn = 0x23895C;
  // R, the highest row index, and the row times (hour and minute bytes per row).
  static constexpr std::uint32_t kHighestRow = 0x238960;
  static constexpr std::uint32_t kRowTimes = 0x238964;
  static constexpr std::uint32_t kTargetCount = 0x23897C;
  // 14-byte target records, each beginning with its label name.
  static constexpr std::uint32_t kTargets = 0x238980;
  static constexpr std::uint32_t kTargetSize = 14;
  // The 8-byte cell record of row 0, column 0, and the four of the extra last row.
  static constexpr std::uint32_t kFirstCell = 0x23898C;
  static constexpr std::uint32_t kExtraRowCells = 0x238990;
  static constexpr std::uint32_t kRowCount = 0x2389A0;
  static constexpr std::uint32_t kColumnCount = 0x2389A4;
  // The rule records (groups) and the four cell lists: entry counts and addresses.
  static constexpr std::uint32_t kGroups = 0x1E4BF28;
  static constexpr std::uint32_t kListCounts = 0x1E4BF50;
  static constexpr std::uint32_t kLists = 0x1E4BF60;
  // The name of the current scene label.
  static constexpr std::uint32_t kLabelBuffer = 0x1E4ABB0;
  // Eight label names of the story's start, 16 bytes apart.
  static constexpr std::uint32_t kStartLabels = 0x231A80;
  static constexpr std::uint32_t kStartLabelStride = 16;
  // The script variables of the chart position, and the chart mode variable.
  static constexpr std::uint32_t kFirstPositionVariable = 400;
  static constexpr std::uint32_t kPositionVariableCount = 4;
  static constexpr std::uint32_t kModeVariable = 378;
};

// A display or search row record (88 bytes): hour, minute and four cells of five words.
struct ChartRowRecord {
  static constexpr std::uint32_t kSize = 88;
  static constexpr std::uint32_t kHour = 0;
  static constexpr std::uint32_t kMinute = 4;
  static constexpr std::uint32_t kCells = 8;
  static constexpr std::uint32_t kCellSize = 20;
  static constexpr std::uint32_t kValue = 0;
  static constexpr std::uint32_t kTitle = 4;
  static constexpr std::uint32_t kEvent = 8;
  static constexpr std::uint32_t kTarget = 12;
  static constexpr std::uint32_t kShown = 16;
  static constexpr std::uint32_t kColumns = 4;

  static constexpr std::uint32_t cell(std::uint32_t rows, std::uint32_t row, std::uint32_t column) {
    return rows + kSize * row + kCells + kCellSize * column;
  }
};

// The chart view (32 bytes).
struct ChartView {
  static constexpr std::uint32_t kFirstColumn = 0;
  static constexpr std::uint32_t kFirstRow = 4;
  static constexpr std::uint32_t kCursorColumn = 8;
  static constexpr std::uint32_t kCursorRow = 12;
  static constexpr std::uint32_t kColumns = 16;
  static constexpr std::uint32_t kRows = 20;
  static constexpr std::uint32_t kVisibleColumns = 24;
  static constexpr std::uint32_t kVisibleRows = 28;
  // The rows the screen shows at once.
  static constexpr std::int32_t kShownRows = 12;
};

// One port run: its frame and the routed call that lends it the dispatcher, the router and the
// caller's services for its static calls.
struct ChartPort {
  explicit ChartPort(const RoutedCall& call) : via(call), frame(call.ram, call.services()) {}

  const RoutedCall& via;
  ChartPortFrame frame;
};

// What the row builder is given: the rows to fill; the addresses of its five result words; the
// four position values (16-bit, variables 400 to 403 in order); the current label name; and its
// mode (0: every cell with an event shown; 1: only cells whose event's bit is set).
struct ChartRowRequest {
  std::uint32_t rows = 0;
  std::uint32_t row_count = 0;
  std::uint32_t column_count = 0;
  std::uint32_t target = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::uint32_t positions = 0;
  std::uint32_t label = 0;
  std::uint32_t mode = 0;
};

// Serves one static call of a port: the target with the frame's a0 to a3, its result in v0.
// std::logic_error kInvalidStaticChartTargetMessage for any target outside the table.
void chart_static_call(ChartPort& port, std::uint32_t target);

// The row builder alone (the port of 0x1ACA08); true when it found the position and the row
// count is positive. For a chart that is present.
bool build_chart_rows(ChartPort& port, const ChartRowRequest& request);

bool is_chart_entry(std::uint32_t address);

// Runs the port of address on a fresh frame with a0 and a1; its v0. std::invalid_argument
// kUnknownChartEntryMessage for another address.
std::uint64_t run_chart_entry(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                              std::uint64_t a1);

// The current position in the search rows (the port of 0x1AD3D8 on two words of a fresh frame's
// stack): true with its row and column when it was found.
bool query_chart_pair(const RoutedCall& via, std::uint32_t& row, std::uint32_t& column);

// The cursor step of the time-chart screen (0x1ADD40): 0 keep going, 1 a jump confirmed, 2 leave.
void step_chart_cursor(ChartPort& port);

class ChartRoutinePorts final : public ReplacementFamily, public ChartPairQuery {
 public:
  bool handles(std::uint32_t target) const override { return is_chart_entry(target); }
  std::uint64_t call(const RoutedCall& call) override;
  ChartPair query_chart_pair(const RoutedCall& call) override;
};

}  // namespace hq7
