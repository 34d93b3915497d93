/*
 * Runs the game's chart routines natively: it evaluates rules, builds the table of rows and cells,
 * finds the cell that belongs to the current label, and keeps the view and the reached-event bits.
 * run_chart_entry gives each call a fresh port, picks the routine by address and returns what it
 * leaves in v0. The rules write script variables that the row builder then reads, so rebuilds and
 * position queries evaluate them first. A display build puts its results in fixed guest words,
 * while a search build keeps them on the port's private stack. Calls to other game routines pass
 * through chart_static_call, which takes its arguments from the frame's registers and rejects
 * addresses outside a fixed table.
 */
#include "text/chart_routine_ports.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/choice_input.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/pad_record.h"
#include "guest/script_variables.h"
#include "guest/source_call_router.h"
#include "script/choice_services.h"
#include "text/pad_repeat.h"
#include "text/system_menu_state.h"

namespace hq7 {

namespace {

using R = PortRegister;
using CW = ChartWords;
using Row = ChartRowRecord;

// ---- Static calls ------------------------------------------------------------------------------

enum class StaticService : std::uint8_t {
  kReadVariable,
  kWriteVariable,
  kLinkedLabel,
  kActorSlot,
  kPadFeedback,
  kHeldButtons,
  kPressedButtons,
  kRepeatedButtons,
  kSwitchQuery,
  kLabelBuffer,
  kMenuSound,
  kCompareBytes,
  kCompareStrings,
};

struct StaticTarget {
  std::uint32_t target;
  StaticService service;
};

// The only routines a port may call, sorted by address.
constexpr std::array<StaticTarget, 13> kStaticTargets = {{
    {0x100EC8, StaticService::kReadVariable},
    {0x100EE0, StaticService::kWriteVariable},
    {0x10C898, StaticService::kLinkedLabel},
    {0x14BD18, StaticService::kActorSlot},
    {0x15F528, StaticService::kPadFeedback},
    {0x15FDE0, StaticService::kHeldButtons},
    {0x15FE30, StaticService::kPressedButtons},
    {0x15FF88, StaticService::kRepeatedButtons},
    {0x175F78, StaticService::kSwitchQuery},
    {0x19CF38, StaticService::kLabelBuffer},
    {0x1B15F0, StaticService::kMenuSound},
    {0x1FC490, StaticService::kCompareBytes},
    {0x1FDA0C, StaticService::kCompareStrings},
}};

// The targets that the code here names directly. Each must also stand in kStaticTargets, since
// chart_static_call throws for an address it does not find there.
struct StaticCall {
  static constexpr std::uint32_t kReadVariable = 0x100EC8;
  static constexpr std::uint32_t kWriteVariable = 0x100EE0;
  static constexpr std::uint32_t kLinkedLabel = 0x10C898;
  static constexpr std::uint32_t kActorSlot = 0x14BD18;
  static constexpr std::uint32_t kHeldButtons = 0x15FDE0;
  static constexpr std::uint32_t kRepeatedButtons = 0x15FF88;
  static constexpr std::uint32_t kCompareBytes = 0x1FC490;
  static constexpr std::uint32_t kCompareStrings = 0x1FDA0C;
};

// The game routine behind the linked-label static call.
constexpr std::uint32_t kNextLabel = 0x10EE18;
constexpr std::uint32_t kPortZero = PadRecord::record(0);
constexpr std::uint32_t kPadFeedbackWordA = 0x1E41D58;
constexpr std::uint32_t kPadFeedbackWordB = 0x1E41D54;
// The button bit that a click on the cursor's cell adds to a read of the pressed buttons.
constexpr std::uint16_t kConfirmButton = 0x2000;
constexpr std::uint32_t kPointerColumns = 4;

// The search yields the first entry not below the target, so the equality test is what rejects an
// address lying between two entries.
const StaticTarget* find_static_target(std::uint32_t target) {
  const auto* found = std::lower_bound(
      kStaticTargets.begin(), kStaticTargets.end(), target,
      [](const StaticTarget& entry, std::uint32_t address) { return entry.target < address; });
  return found != kStaticTargets.end() && found->target == target ? found : nullptr;
}

std::int64_t route(ChartPort& port, std::uint32_t routine, std::uint64_t a0, std::uint64_t a1 = 0,
                   std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
  return static_cast<std::int64_t>(
      port.via.route(routine, static_cast<std::uint32_t>(a0), a1, a2, a3, port.frame.services));
}

// A click of the frame's pointer on the cell the cursor stands on.
bool click_on_cursor_cell(ChartPortFrame& frame) {
  const SourceServices* services = frame.services;
  const ChoiceInput* input = services != nullptr ? services->input : nullptr;
  // No input, no click or a negative index counts as no click on a cell.
  if (input == nullptr || !input->menu_click || input->menu_index < 0) return false;
  const std::uint32_t view = frame.load32(CW::kView);
  if (view == 0) return false;
  // The index numbers the cells row by row, four to a row, from the table's first row and not the
  // first visible one: index 6 is row 1, column 2.
  const auto p = static_cast<std::uint32_t>(input->menu_index);
  const std::uint32_t row = p / kPointerColumns;
  const std::uint32_t column = p % kPointerColumns;
  // The cell must be the cursor's own and lie inside the current table, so a click elsewhere does
  // not confirm. The bounds also keep the cell read below within the built rows.
  if (row != frame.load32(view + ChartView::kCursorRow) ||
      column != frame.load32(view + ChartView::kCursorColumn) ||
      row >= frame.load32(CW::kRowCount) || column >= frame.load32(CW::kColumnCount)) {
    return false;
  }
  return frame.load32(Row::cell(frame.load32(CW::kDisplayRows), row, column) + Row::kShown) != 0;
}

// Writes the buttons as 16 bits to the address in a0 and leaves the pad's connected state in v0.
void serve_pad_read(ChartPort& port, std::uint32_t target) {
  ChartPortFrame& frame = port.frame;
  GuestRam& ram = frame.ram;
  const std::uint32_t out = frame.word(R::kA0);
  // While another owner holds the input, the port sees no buttons and a zero result. Returning
  // here also skips the repeat step and the edge read, so neither pad helper runs during that
  // time.
  if (frame.load32(kInputOwnerWord) != 0) {
    frame.store16(out, 0);
    frame.set_word(R::kV0, 0);
    return;
  }
  std::uint16_t buttons = 0;
  if (target == StaticCall::kHeldButtons) {
    buttons = frame.load16(kPortZero + PadRecord::kHeldButtons);
  } else if (target == StaticCall::kRepeatedButtons) {
    buttons = step_pad_repeat(ram);
  } else {
    // This branch serves the pressed buttons, the remaining target that chart_static_call sends
    // here. A click is added to this read alone, so it does not appear as a held or repeating
    // button.
    buttons = take_pad_edges(ram, kPortZero);
    if (click_on_cursor_cell(frame)) buttons |= kConfirmButton;
  }
  frame.store16(out, buttons);
  frame.set_word(R::kV0, frame.load32(kPortZero + PadRecord::kConnected) != 0 ? 1 : 0);
}

// Returns the difference of the first unequal bytes, taken as unsigned: 0x41 against 0x43 gives
// -2. A zero byte does not end the comparison, and a length of 0 gives 0.
std::int64_t compare_bytes(ChartPortFrame& frame, std::uint32_t a, std::uint32_t b,
                           std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t x = frame.load8(a + i);
    const std::uint8_t y = frame.load8(b + i);
    if (x != y) return static_cast<std::int64_t>(x) - y;
  }
  return 0;
}

// Works like compare_bytes but ends at a zero byte common to both. If one string is shorter, its
// zero differs from the other's byte and decides the result.
std::int64_t compare_strings(ChartPortFrame& frame, std::uint32_t a, std::uint32_t b) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t x = frame.load8(a + i);
    const std::uint8_t y = frame.load8(b + i);
    if (x != y) return static_cast<std::int64_t>(x) - y;
    if (x == 0) return 0;
  }
}

// ---- Port frames -------------------------------------------------------------------------------

// A port's stack frame on the private stack: the prologue reserves it and saves the registers the
// routine keeps there as doublewords, the epilogue restores them.
class PortStackFrame {
 public:
  // Saves the registers downward from the top of the frame: size 48 with five registers puts them
  // at offsets 40, 32, 24, 16 and 8. What lies below them is free for the routine's own words. The
  // list may hold at most eight registers, the size of saved_.
  PortStackFrame(ChartPortFrame& frame, std::uint32_t size, std::initializer_list<R> saved)
      : frame_(frame), size_(size) {
    frame_.set_word(R::kSp, frame_.word(R::kSp) - size_);
    std::uint32_t offset = size_;
    for (const R reg : saved) {
      offset -= 8;
      saved_[count_] = {reg, offset};
      ScalarStackAccess::write(frame_, sp() + offset, static_cast<std::uint64_t>(frame_.reg(reg)),
                               8);
      ++count_;
    }
  }
  // The registers are read back while sp still points at this frame, because their offsets count
  // from it; sp goes up last. v0 is not among the saved registers, so a result set in the routine
  // survives.
  ~PortStackFrame() {
    for (std::size_t i = count_; i-- > 0;) {
      frame_.reg(saved_[i].reg) =
          static_cast<std::int64_t>(ScalarStackAccess::read(frame_, sp() + saved_[i].offset, 8));
    }
    frame_.set_word(R::kSp, frame_.word(R::kSp) + size_);
  }
  // A copy would restore the registers and raise sp a second time.
  PortStackFrame(const PortStackFrame&) = delete;
  PortStackFrame& operator=(const PortStackFrame&) = delete;

  std::uint32_t sp() const { return frame_.word(R::kSp); }

 private:
  struct Slot {
    R reg = R::kRa;
    std::uint32_t offset = 0;
  };
  ChartPortFrame& frame_;
  std::uint32_t size_;
  std::array<Slot, 8> saved_{};
  std::size_t count_ = 0;
};

// Passes the arguments in the registers that chart_static_call reads. The returned v0 has a
// meaning only for services that set it; a variable write leaves the old value there.
std::int64_t static_call(ChartPort& port, std::uint32_t target, std::uint64_t a0,
                         std::uint64_t a1 = 0, std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
  ChartPortFrame& frame = port.frame;
  frame.reg(R::kA0) = static_cast<std::int64_t>(a0);
  frame.reg(R::kA1) = static_cast<std::int64_t>(a1);
  frame.reg(R::kA2) = static_cast<std::int64_t>(a2);
  frame.reg(R::kA3) = static_cast<std::int64_t>(a3);
  chart_static_call(port, target);
  return frame.reg(R::kV0);
}

// Script variables are signed 16-bit values, so a stored 0xFFFF reads as -1.
std::int16_t read_variable(ChartPort& port, std::uint32_t variable) {
  return static_cast<std::int16_t>(static_call(port, StaticCall::kReadVariable, variable));
}

// Only the low 16 bits of the value reach the variable.
void write_variable(ChartPort& port, std::uint32_t variable, std::int32_t value) {
  static_call(port, StaticCall::kWriteVariable, variable, static_cast<std::uint32_t>(value));
}

// A zero file word means there is no chart. Callers then return early or fall back to row 0,
// column 0 instead of following the chart's pointers.
bool chart_present(ChartPortFrame& frame) { return frame.load32(CW::kFile) != 0; }
bool chart_built(ChartPortFrame& frame) { return frame.load32(CW::kBuilt) != 0; }

// Events are packed eight to a byte, lowest bit first: event 10 is bit 2 of byte 1.
bool event_bit(ChartPortFrame& frame, std::uint32_t event) {
  const std::uint32_t bits = frame.load32(CW::kEventBits);
  return (frame.load8(bits + event / 8) >> (event % 8) & 1) != 0;
}

// ---- The rule evaluator and the position routine ----------------------------------------------

struct RuleRecord {
  // Byte offsets. The rule starts with its entry count, the variable that receives the result and
  // the value used when no entry matches; the entries follow.
  static constexpr std::uint32_t kEntryCount = 0;
  static constexpr std::uint32_t kVariable = 2;
  static constexpr std::uint32_t kDefault = 4;
  static constexpr std::uint32_t kEntries = 6;
  // An entry: its length in 16-bit units, condition count, value, continue flag, conditions.
  static constexpr std::uint32_t kLength = 0;
  static constexpr std::uint32_t kConditionCount = 2;
  static constexpr std::uint32_t kValue = 4;
  static constexpr std::uint32_t kContinue = 6;
  static constexpr std::uint32_t kConditions = 8;
  // A condition: its variable, the number of accepted values, the values.
  static constexpr std::uint32_t kAcceptedCount = 2;
  static constexpr std::uint32_t kAccepted = 4;
};

// True if the variable equals one of the accepted values, compared as signed 16-bit numbers. A
// condition without accepted values does not hold.
bool condition_holds(ChartPort& port, std::uint32_t condition) {
  ChartPortFrame& frame = port.frame;
  const std::int16_t value = read_variable(port, frame.load16(condition));
  const std::uint32_t accepted = frame.load16(condition + RuleRecord::kAcceptedCount);
  for (std::uint32_t k = 0; k < accepted; ++k) {
    if (static_cast<std::int16_t>(frame.load16(condition + RuleRecord::kAccepted + 2 * k)) ==
        value) {
      return true;
    }
  }
  return false;
}

// All conditions must hold, so an entry without conditions matches.
bool entry_matches(ChartPort& port, std::uint32_t entry) {
  ChartPortFrame& frame = port.frame;
  const std::uint32_t conditions = frame.load16(entry + RuleRecord::kConditionCount);
  std::uint32_t condition = entry + RuleRecord::kConditions;
  for (std::uint32_t j = 0; j < conditions; ++j) {
    if (!condition_holds(port, condition)) return false;
    // Conditions vary in length: 4 bytes of header and 2 for each accepted value, so one with
    // three values takes 10 bytes.
    condition += RuleRecord::kAccepted + 2 * frame.load16(condition + RuleRecord::kAcceptedCount);
  }
  return true;
}

// Starts from the default and lets each matching entry replace the result until a match has a zero
// continue flag. With default 0, a match of value 3 that continues and a later match of value 5
// that does not, the result is 5. The variable is written once at the end, so the rule's own
// conditions still see its previous value.
void evaluate_rule(ChartPort& port, std::uint32_t rule) {
  ChartPortFrame& frame = port.frame;
  const PortStackFrame stack(frame, 48, {R::kRa, R::kS0, R::kS1, R::kS2, R::kS3});
  frame.set_word(R::kS0, rule);
  std::int32_t result = static_cast<std::int16_t>(frame.load16(rule + RuleRecord::kDefault));
  const std::uint32_t count = frame.load16(rule + RuleRecord::kEntryCount);
  std::uint32_t entry = rule + RuleRecord::kEntries;
  for (std::uint32_t i = 0; i < count; ++i) {
    frame.set_word(R::kS1, entry);
    if (entry_matches(port, entry)) {
      result = static_cast<std::int16_t>(frame.load16(entry + RuleRecord::kValue));
      if (frame.load16(entry + RuleRecord::kContinue) == 0) break;
    }
    // The length counts 16-bit units from the start of the entry, header included. An entry with
    // one condition and one accepted value takes 14 bytes and so has length 7.
    entry += 2 * frame.load16(entry + RuleRecord::kLength);
  }
  write_variable(port, frame.load16(rule + RuleRecord::kVariable), result);
}

constexpr std::uint32_t kSetUpGroups = 4;
constexpr std::uint32_t kModeGroup = 4;
constexpr std::int32_t kModePosition = 100;

// Brings the position variables up to date before the rows are built from them. Without the mode,
// the rules of groups 0 to 3 run in that order, and a later rule can test what an earlier one has
// written.
void place_position(ChartPort& port) {
  ChartPortFrame& frame = port.frame;
  if (!chart_present(frame)) return;
  const PortStackFrame stack(frame, 16, {R::kRa});
  if (read_variable(port, CW::kModeVariable) != 0) {
    // In the mode, the position variables are set to 100 before the rule of group 4 runs, so a
    // position which that rule writes is not overwritten again.
    for (std::uint32_t k = 0; k < CW::kPositionVariableCount; ++k) {
      write_variable(port, CW::kFirstPositionVariable + k, kModePosition);
    }
    evaluate_rule(port, frame.load32(CW::kGroups + 4 * kModeGroup));
    return;
  }
  for (std::uint32_t g = 0; g < kSetUpGroups; ++g) {
    evaluate_rule(port, frame.load32(CW::kGroups + 4 * g));
  }
}

// ---- The row builder --------------------------------------------------------------------------

// A cell's fields as a record gives them.
struct CellFields {
  std::uint32_t value = 0;
  std::uint32_t title = 0;
  std::uint32_t event = 0;
  std::uint32_t target = 0;
};

// The 8-byte records of row 0, column 0 and of the extra row: value, title, event, target.
CellFields short_record(ChartPortFrame& frame, std::uint32_t record) {
  return {frame.load16(record), frame.load16(record + 2), frame.load16(record + 4),
          frame.load16(record + 6)};
}

// A cell whose target is 0 is stored as hidden, whatever the caller asks for.
void store_cell(ChartPortFrame& frame, std::uint32_t cell, const CellFields& fields,
                std::uint32_t shown) {
  frame.store32(cell + Row::kValue, fields.value);
  frame.store32(cell + Row::kTitle, fields.title);
  frame.store32(cell + Row::kEvent, fields.event);
  frame.store32(cell + Row::kTarget, fields.target);
  frame.store32(cell + Row::kShown, fields.target == 0 ? 0 : shown);
}

// Mode 0 shows a cell regardless of progress; another mode shows it only if the bit of its event
// is set.
std::uint32_t shown_of(ChartPortFrame& frame, std::uint32_t mode, std::uint32_t event) {
  return mode == 0 || event_bit(frame, event) ? 1 : 0;
}

bool cell_shown(ChartPortFrame& frame, std::uint32_t rows, std::uint32_t row,
                std::uint32_t column) {
  return frame.load32(Row::cell(rows, row, column) + Row::kShown) != 0;
}

// The highest row is itself a valid record, so only a larger number throws. The 64-bit parameter
// takes both a signed row from a record and an unsigned row count without wrapping.
void check_row(ChartPortFrame& frame, std::int64_t row) {
  if (row > static_cast<std::int64_t>(frame.load32(CW::kHighestRow))) {
    throw std::runtime_error(kChartRowOutsideRecordsMessage);
  }
}

// Clears records 0 to highest inclusive, so the table needs room for highest + 1 of them. Cells
// that no list names later stay empty and hidden, with nothing left from an earlier build.
void initialise_rows(ChartPortFrame& frame, std::uint32_t rows, std::uint32_t highest) {
  const std::uint32_t times = frame.load32(CW::kRowTimes);
  for (std::uint32_t b = 0; b <= highest; ++b) {
    const std::uint32_t record = rows + Row::kSize * b;
    // Row 0 is the prologue; row b after it takes the (b - 1)th time of the table.
    const std::uint32_t time = times + 2 * (b == 0 ? 0 : b - 1);
    // A time is two bytes, hour then minute: row 3 takes bytes 4 and 5 of the table.
    frame.store32(record + Row::kHour, b == 0 ? 0 : frame.load8(time));
    frame.store32(record + Row::kMinute, b == 0 ? 0 : frame.load8(time + 1));
    for (std::uint32_t c = 0; c < Row::kColumns; ++c) {
      store_cell(frame, Row::cell(rows, b, c), CellFields{}, 0);
    }
  }
}

// Places the cells of the column's list whose entries hold; true when a record named row 0.
bool place_column(ChartPortFrame& frame, const ChartRowRequest& request, std::uint32_t column) {
  // An entry holds its condition count, 4-byte conditions, a cell count and 10-byte cell records.
  // With two conditions and three cells, the cell count is at offset 10, the cells start at 12 and
  // the next entry begins at 42.
  const std::uint32_t entries = frame.load32(CW::kListCounts + 4 * column);
  std::uint32_t entry = frame.load32(CW::kLists + 4 * column);
  bool row_zero = false;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::uint32_t conditions = frame.load16(entry);
    bool holds = true;
    for (std::uint32_t j = 0; j < conditions; ++j) {
      const std::uint32_t condition = entry + 2 + 4 * j;
      const std::uint32_t variable = frame.load16(condition);
      const auto wanted = static_cast<std::int16_t>(frame.load16(condition + 2));
      // The variable number is turned into an index from the first position variable, so the
      // conditions in these lists must name position variables. The value comes straight from the
      // request's array, without a call to the read routine.
      const std::uint32_t position =
          request.positions + 2 * (variable - CW::kFirstPositionVariable);
      if (static_cast<std::int16_t>(frame.load16(position)) != wanted) holds = false;
    }
    const std::uint32_t cells = frame.load16(entry + 2 + 4 * conditions);
    const std::uint32_t first = entry + 4 + 4 * conditions;
    if (holds) {
      for (std::uint32_t i = 0; i < cells; ++i) {
        const std::uint32_t record = first + 10 * i;
        const auto row = static_cast<std::int16_t>(frame.load16(record));
        // A record for row 0 or below places nothing. It tells build_chart_rows to add the extra
        // row at the end.
        if (row < 1) {
          row_zero = true;
          continue;
        }
        check_row(frame, row);
        const CellFields fields{frame.load16(record + 2), frame.load16(record + 4),
                                frame.load16(record + 6), frame.load16(record + 8)};
        // Without an event the cell stays hidden even in mode 0, unlike the cells made from short
        // records, which go through shown_of directly.
        const std::uint32_t shown =
            fields.event == 0 ? 0 : shown_of(frame, request.mode, fields.event);
        store_cell(frame, Row::cell(request.rows, static_cast<std::uint32_t>(row), column), fields,
                   shown);
      }
    }
    // The next entry is found from the cell count whether or not this one held.
    entry = first + 10 * cells;
  }
  return row_zero;
}

// The first shown cell with an event whose target is `target`: its row and column.
bool find_target_cell(ChartPortFrame& frame, std::uint32_t rows, std::uint32_t row_count,
                      std::uint32_t column_count, std::uint32_t target, std::uint32_t& row,
                      std::uint32_t& column) {
  // The scan goes row by row, so the topmost cell wins and the leftmost within a row. The outputs
  // stay as they were if nothing matches.
  for (std::uint32_t b = 0; b < row_count; ++b) {
    for (std::uint32_t c = 0; c < column_count; ++c) {
      const std::uint32_t cell = Row::cell(rows, b, c);
      if (frame.load32(cell + Row::kShown) != 0 && frame.load32(cell + Row::kEvent) > 0 &&
          frame.load32(cell + Row::kTarget) == target) {
        row = b;
        column = c;
        return true;
      }
    }
  }
  return false;
}

// Bounds the walk along linked labels so that a chain leading back to itself ends. Up to 1025
// labels are tried, the first one and 1024 links, before the search gives up.
constexpr std::uint32_t kChainLimit = 1024;
constexpr std::uint32_t kStartLabelCount = 8;
// The column for each start label: labels 0 to 2 belong to column 0, 3 and 4 to column 1, 5 to
// column 2, and 6 and 7 to column 3.
constexpr std::array<std::uint32_t, kStartLabelCount> kStartLabelColumns = {0, 0, 0, 1, 1, 2, 3, 3};

// A found position may have target 0: that is the case of a start label, which lies in row 0.
struct Position {
  bool found = false;
  std::uint32_t target = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

// Looks for the chart cell of the request's label and, if it has none, follows the linked labels
// until one has. An empty label finds nothing. If the chain ends without a cell, its last label is
// compared with the start labels.
Position find_position(ChartPort& port, const ChartRowRequest& request, std::uint32_t row_count,
                       std::uint32_t column_count) {
  ChartPortFrame& frame = port.frame;
  std::uint32_t label = request.label;
  if (frame.load8(label) == 0) return {};
  const std::uint32_t targets = frame.load32(CW::kTargetCount);
  for (std::uint32_t step = 0;; ++step) {
    // Target 0 stands for no target, so the names are compared from 1.
    for (std::uint32_t r = 1; r < targets; ++r) {
      const std::uint32_t name = frame.load32(CW::kTargets) + CW::kTargetSize * r;
      if (static_call(port, StaticCall::kCompareStrings, label, name) != 0) continue;
      Position position{true, r, 0, 0};
      if (find_target_cell(frame, request.rows, row_count, column_count, r, position.row,
                           position.column)) {
        return position;
      }
      // The label names a target that has no shown cell. This leaves only the loop over the names,
      // and the search goes on with the next linked label.
      break;
    }
    if (step == kChainLimit) return {};
    // The chain's end: its last label is the one the start labels are compared with.
    const auto next =
        static_cast<std::uint32_t>(static_call(port, StaticCall::kLinkedLabel, label));
    if (next == 0) break;
    label = next;
  }
  for (std::uint32_t k = 0; k < kStartLabelCount; ++k) {
    const std::uint32_t name = CW::kStartLabels + CW::kStartLabelStride * k;
    // The first start label is compared over 11 bytes and the others over 10; bytes beyond that do
    // not matter, so a longer label with the same beginning matches as well.
    if (static_call(port, StaticCall::kCompareBytes, label, name, k == 0 ? 11 : 10) == 0) {
      return {true, 0, 0, kStartLabelColumns[k]};
    }
  }
  return {};
}

}  // namespace

// Serves one call from a port, with arguments in a0 to a3 and a result, where there is one, in v0.
// An address outside the table is an error in the port itself and throws std::logic_error.
void chart_static_call(ChartPort& port, std::uint32_t target) {
  const StaticTarget* entry = find_static_target(target);
  if (entry == nullptr) throw std::logic_error(kInvalidStaticChartTargetMessage);
  ChartPortFrame& frame = port.frame;
  const std::uint32_t a0 = frame.word(R::kA0);
  const std::uint32_t a1 = frame.word(R::kA1);
  switch (entry->service) {
    case StaticService::kReadVariable:
      frame.reg(R::kV0) = static_cast<std::int64_t>(
          call_guest_plain(port.via.dispatcher, frame.ram, target, a0, 0, frame.services));
      return;
    case StaticService::kWriteVariable:
      // Stores directly into the variable's 16-bit entry and leaves v0 unchanged.
      frame.store16(ScriptVariables::entry(a0), static_cast<std::uint16_t>(a1));
      return;
    case StaticService::kLinkedLabel: {
      // The port passes only the label. The routine behind the call also needs the script data,
      // which is looked up through the manager and put in front.
      const std::uint32_t manager = frame.load32(kManagerAddressWord);
      const std::uint32_t script_data = frame.load32(manager + ManagerRecord::kScriptData);
      frame.reg(R::kV0) = route(port, kNextLabel, script_data, a0);
      return;
    }
    case StaticService::kActorSlot:
      frame.reg(R::kV0) = route(port, target, a0);
      return;
    case StaticService::kPadFeedback:
      frame.store32(kPadFeedbackWordA, 1);
      frame.store32(kPadFeedbackWordB, 1);
      return;
    case StaticService::kHeldButtons:
    case StaticService::kPressedButtons:
    case StaticService::kRepeatedButtons:
      serve_pad_read(port, target);
      return;
    case StaticService::kSwitchQuery:
      // Each switch reads as off.
      frame.reg(R::kV0) = 0;
      return;
    case StaticService::kLabelBuffer:
      frame.reg(R::kV0) = CW::kLabelBuffer;
      return;
    case StaticService::kMenuSound:
      frame.reg(R::kV0) =
          route(port, target, a0, frame.reg(R::kA1), frame.reg(R::kA2), frame.reg(R::kA3));
      return;
    case StaticService::kCompareBytes:
      frame.reg(R::kV0) = compare_bytes(frame, a0, a1, frame.word(R::kA2));
      return;
    case StaticService::kCompareStrings:
      frame.reg(R::kV0) = compare_strings(frame, a0, a1);
      return;
  }
}

// Fills the row table for the request, writes the counts and the position of the current label,
// and returns whether that position lies in a table with rows. Rows and counts are written even if
// it returns false.
bool build_chart_rows(ChartPort& port, const ChartRowRequest& request) {
  ChartPortFrame& frame = port.frame;
  const PortStackFrame stack(frame, 96, {R::kRa, R::kS0, R::kS1, R::kS2, R::kS3, R::kS4});
  const std::uint32_t rows = request.rows;
  const std::uint32_t highest = frame.load32(CW::kHighestRow);
  // Row and column are zeroed at the start, so a failed search leaves 0, 0. The target word is
  // written only when a position is found and otherwise keeps its old value.
  frame.store32(request.row, 0);
  frame.store32(request.column, 0);
  initialise_rows(frame, rows, highest);

  // Replaces the hour 0 that initialise_rows has just stored, so it must follow that call. Hours
  // from the time table are single bytes, so neither this value nor the extra row's 0xFFFFFFFE can
  // be mistaken for one.
  frame.store32(rows + Row::kHour, 0xFFFFFFFF);
  frame.store32(rows + Row::kMinute, 0);
  const CellFields first = short_record(frame, frame.load32(CW::kFirstCell));
  // The column lists cannot overwrite this cell, since place_column skips records for row 0.
  store_cell(frame, Row::cell(rows, 0, 0), first, shown_of(frame, request.mode, first.event));

  bool row_zero = false;
  for (std::uint32_t c = 0; c < Row::kColumns; ++c) {
    if (place_column(frame, request, c)) row_zero = true;
  }
  // The width reaches to the last column with a shown cell and is at least 1. Mode 0 takes the
  // full width instead.
  std::uint32_t column_count = 1;
  for (std::uint32_t c = 0; c < Row::kColumns; ++c) {
    for (std::uint32_t b = 0; b <= highest; ++b) {
      if (cell_shown(frame, rows, b, c)) column_count = c + 1;
    }
  }
  if (request.mode == 0) column_count = Row::kColumns;
  // The height reaches to the last row with a shown cell, hidden rows in between included: cells
  // shown in rows 0, 2 and 5 give 6. Without a shown cell it stays 0.
  std::uint32_t row_count = 0;
  for (std::uint32_t b = 0; b <= highest; ++b) {
    for (std::uint32_t c = 0; c < column_count; ++c) {
      if (cell_shown(frame, rows, b, c)) row_count = b + 1;
    }
  }

  const auto position_400 = static_cast<std::int16_t>(frame.load16(request.positions));
  // The extra row is added when the first position variable is 99 or a list that applied named row
  // 0.
  if (position_400 == 99 || row_zero) {
    // The extra row goes right after the last counted one. If that lies past the highest record,
    // this throws before anything is written there.
    check_row(frame, row_count);
    const std::uint32_t extra = frame.load32(CW::kExtraRowCells);
    bool shown = false;
    for (std::uint32_t c = 0; c < column_count; ++c) {
      const CellFields fields = short_record(frame, extra + 8 * c);
      const std::uint32_t cell = Row::cell(rows, row_count, c);
      store_cell(frame, cell, fields, shown_of(frame, request.mode, fields.event));
      if (frame.load32(cell + Row::kShown) != 0) shown = true;
    }
    // The row is counted only if one of its cells is shown. Otherwise its record has been filled
    // but lies outside the row count.
    if (shown) {
      const std::uint32_t record = rows + Row::kSize * row_count;
      frame.store32(record + Row::kHour, 0xFFFFFFFE);
      frame.store32(record + Row::kMinute, 0);
      ++row_count;
    }
  }
  frame.store32(request.row_count, row_count);
  frame.store32(request.column_count, column_count);

  const Position position = find_position(port, request, row_count, column_count);
  if (position.found) {
    frame.store32(request.target, position.target);
    frame.store32(request.row, position.row);
    frame.store32(request.column, position.column);
  }
  // Even a found position gives false when no row is shown, although its target, row and column
  // have been stored.
  const bool result = position.found && row_count > 0;
  frame.set_word(R::kV0, result ? 1 : 0);
  return result;
}

namespace {

// The stack words of a search build's results.
struct SearchWords {
  // Three registers saved in a 64-byte frame take offsets 40 to 63, so the result words at 16 to
  // 35 do not overlap them.
  static constexpr std::uint32_t kSize = 64;
  static constexpr std::uint32_t kRowCount = 16;
  static constexpr std::uint32_t kColumnCount = 20;
  static constexpr std::uint32_t kTarget = 24;
  static constexpr std::uint32_t kRow = 28;
  static constexpr std::uint32_t kColumn = 32;
};

// Points the results at the caller's stack frame, which leaves the display's words untouched. The
// request is valid only while the frame that owns sp exists.
ChartRowRequest search_request(std::uint32_t rows, std::uint32_t sp, std::uint32_t mode) {
  return ChartRowRequest{rows,
                         sp + SearchWords::kRowCount,
                         sp + SearchWords::kColumnCount,
                         sp + SearchWords::kTarget,
                         sp + SearchWords::kRow,
                         sp + SearchWords::kColumn,
                         ScriptVariables::entry(CW::kFirstPositionVariable),
                         CW::kLabelBuffer,
                         mode};
}

// Sets the event bit of the first event in each column whose actor slot is nonzero. The rows are
// built in mode 0, so events whose bit is still clear count too. The rules are not evaluated
// first: the position variables are taken as they stand.
void mark_reached_events(ChartPort& port) {
  ChartPortFrame& frame = port.frame;
  if (!chart_present(frame)) return;
  const PortStackFrame stack(frame, SearchWords::kSize, {R::kRa, R::kS0, R::kS1});
  const ChartRowRequest request = search_request(frame.load32(CW::kSearchRows), stack.sp(), 0);
  build_chart_rows(port, request);
  const std::uint32_t row_count = frame.load32(request.row_count);
  const std::uint32_t column_count = frame.load32(request.column_count);
  for (std::uint32_t h = 0; h < column_count; ++h) {
    if (static_call(port, StaticCall::kActorSlot, h) == 0) continue;
    // Row 0 is passed over, and the break after the store limits each column to one event per
    // call.
    for (std::uint32_t l = 1; l < row_count; ++l) {
      const std::uint32_t event = frame.load32(Row::cell(request.rows, l, h) + Row::kEvent);
      if (event == 0) continue;
      const std::uint32_t byte = frame.load32(CW::kEventBits) + event / 8;
      // Only the event's own bit is added: event 10 sets 0x04 in byte 1 and keeps the other seven
      // bits.
      frame.store8(byte, static_cast<std::uint8_t>(frame.load8(byte) | 1u << (event % 8)));
      break;
    }
  }
}

// Evaluates the rules and then builds the display table in mode 1, where a cell appears only once
// its event bit is set. The counts and the position go straight into the chart's guest words.
std::uint32_t rebuild_display_rows(ChartPort& port) {
  ChartPortFrame& frame = port.frame;
  if (!chart_present(frame)) return 0;
  const PortStackFrame stack(frame, 16, {R::kRa});
  place_position(port);
  const ChartRowRequest request{frame.load32(CW::kDisplayRows),
                                CW::kRowCount,
                                CW::kColumnCount,
                                CW::kCurrentTarget,
                                CW::kCurrentRow,
                                CW::kCurrentColumn,
                                ScriptVariables::entry(CW::kFirstPositionVariable),
                                CW::kLabelBuffer,
                                1};
  return build_chart_rows(port, request) ? 1 : 0;
}

// Finds the position in the search table, in mode 0, so the display's rows and words do not
// change. Both result words are written in either case, with 0, 0 when there is no chart or no
// position.
std::uint32_t current_position(ChartPort& port, std::uint32_t row_word, std::uint32_t column_word) {
  ChartPortFrame& frame = port.frame;
  const PortStackFrame stack(frame, SearchWords::kSize, {R::kRa, R::kS0, R::kS1});
  // evaluate_rule uses s0 and s1 too, but its stack frame restores them, so the two addresses are
  // still there after place_position.
  frame.set_word(R::kS0, row_word);
  frame.set_word(R::kS1, column_word);
  place_position(port);
  if (chart_present(frame)) {
    const ChartRowRequest request = search_request(frame.load32(CW::kSearchRows), stack.sp(), 0);
    if (build_chart_rows(port, request)) {
      frame.store32(frame.word(R::kS1), frame.load32(request.column));
      frame.store32(frame.word(R::kS0), frame.load32(request.row));
      return 1;
    }
  }
  frame.store32(frame.word(R::kS1), 0);
  frame.store32(frame.word(R::kS0), 0);
  return 0;
}

// The view is 4 columns wide in general and 5 while the screen is open: open_screen widens it and
// close_screen sets it back.
constexpr std::uint32_t kShownColumns = 4;
constexpr std::uint32_t kScreenColumns = 5;

// Rebuilds the display table and then sets the cursor, size and scroll of the view from it, so
// that the current position is visible. It does nothing until the chart has been built.
void place_view(ChartPort& port) {
  ChartPortFrame& frame = port.frame;
  if (!chart_built(frame)) return;
  rebuild_display_rows(port);
  const bool present = chart_present(frame);
  const std::uint32_t view = frame.load32(CW::kView);
  auto column = present ? static_cast<std::int32_t>(frame.load32(CW::kCurrentColumn)) : -1;
  auto row = present ? static_cast<std::int32_t>(frame.load32(CW::kCurrentRow)) : -1;
  // Without a chart both values are -1, which puts the cursor on row 0, column 0.
  if (column < 0 || row < 0) {
    column = 0;
    row = 0;
  }
  frame.store32(view + ChartView::kCursorColumn, static_cast<std::uint32_t>(column));
  frame.store32(view + ChartView::kCursorRow, static_cast<std::uint32_t>(row));
  const std::uint32_t columns = present ? frame.load32(CW::kColumnCount) : 0;
  // The view is told of at least four columns, even if the table has fewer.
  frame.store32(view + ChartView::kColumns,
                static_cast<std::int32_t>(columns) < static_cast<std::int32_t>(kShownColumns)
                    ? kShownColumns
                    : columns);
  frame.store32(view + ChartView::kRows, present ? frame.load32(CW::kRowCount) : 0);
  frame.store32(view + ChartView::kVisibleColumns, kShownColumns);
  frame.store32(view + ChartView::kVisibleRows, ChartView::kShownRows);
  // Scrolls just far enough to put the cursor in the last visible column: column 3 gives 0 and
  // column 5 gives 2. The rows below follow the same rule with kShownRows.
  frame.store32(view + ChartView::kFirstColumn,
                column < static_cast<std::int32_t>(kShownColumns)
                    ? 0
                    : static_cast<std::uint32_t>(column - (kShownColumns - 1)));
  frame.store32(view + ChartView::kFirstRow,
                row < ChartView::kShownRows
                    ? 0
                    : static_cast<std::uint32_t>(row - (ChartView::kShownRows - 1)));
  // Drops an earlier choice, so kChosenTarget reads 0 until a new one is made.
  frame.store32(CW::kChosenTarget, 0);
}

// Resets the mode and the choice but leaves the cursor and scroll where place_view put them.
void open_screen(ChartPortFrame& frame) {
  if (!chart_built(frame)) return;
  const std::uint32_t view = frame.load32(CW::kView);
  frame.store32(CW::kMode, 0);
  frame.store32(CW::kScreenOpen, 1);
  frame.store32(CW::kChosenTarget, 0);
  frame.store32(view + ChartView::kVisibleRows, ChartView::kShownRows);
  frame.store32(view + ChartView::kVisibleColumns, kScreenColumns);
}

// Closing a screen that is not open changes nothing. The chosen target is kept, so it can still be
// read after the screen has closed.
void close_screen(ChartPortFrame& frame) {
  if (!chart_built(frame) || frame.load32(CW::kScreenOpen) == 0) return;
  const std::uint32_t view = frame.load32(CW::kView);
  frame.store32(CW::kScreenOpen, 0);
  frame.store32(CW::kMode, 0);
  frame.store32(view + ChartView::kVisibleRows, ChartView::kShownRows);
  frame.store32(view + ChartView::kVisibleColumns, kShownColumns);
}

// run_chart_entry serves the chosen target in its default branch, so an address added here without
// a case of its own would return that word.
constexpr std::array<std::uint32_t, 9> kEntries = {
    ChartEntry::kMarkReached,     ChartEntry::kEvaluateRule, ChartEntry::kRebuildRows,
    ChartEntry::kCurrentPosition, ChartEntry::kPlaceView,    ChartEntry::kOpenScreen,
    ChartEntry::kCloseScreen,     ChartEntry::kCursorStep,   ChartEntry::kChosenTarget};

// Two words of the private stack above kStackTop. Port frames grow downward from there and do not
// reach them.
constexpr std::uint32_t kPairRowWord = 0x1FFFF00;
constexpr std::uint32_t kPairColumnWord = 0x1FFFF04;

}  // namespace

bool is_chart_entry(std::uint32_t address) {
  return std::find(kEntries.begin(), kEntries.end(), address) != kEntries.end();
}

std::uint64_t run_chart_entry(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                              std::uint64_t a1) {
  if (!is_chart_entry(address)) throw std::invalid_argument(kUnknownChartEntryMessage);
  ChartPort port(via);
  ChartPortFrame& frame = port.frame;
  // The registers are loaded as well as the parameters because step_chart_cursor receives only the
  // port.
  frame.set_word(R::kA0, a0);
  frame.reg(R::kA1) = static_cast<std::int64_t>(a1);
  // Gives the result for opening and closing the screen, which set no v0 of their own.
  frame.reg(R::kV0) = 0;
  switch (address) {
    case ChartEntry::kMarkReached:
      mark_reached_events(port);
      // The calls made on the way leave their own results in v0, so it is cleared again for an
      // entry that returns nothing.
      frame.reg(R::kV0) = 0;
      break;
    case ChartEntry::kEvaluateRule:
      evaluate_rule(port, a0);
      frame.reg(R::kV0) = 0;
      break;
    case ChartEntry::kRebuildRows:
      frame.reg(R::kV0) = rebuild_display_rows(port);
      break;
    case ChartEntry::kCurrentPosition:
      frame.reg(R::kV0) = current_position(port, a0, static_cast<std::uint32_t>(a1));
      break;
    case ChartEntry::kPlaceView:
      place_view(port);
      frame.reg(R::kV0) = 0;
      break;
    case ChartEntry::kOpenScreen:
      open_screen(frame);
      break;
    case ChartEntry::kCloseScreen:
      close_screen(frame);
      break;
    case ChartEntry::kCursorStep:
      step_chart_cursor(port);
      break;
    default:
      frame.reg(R::kV0) = frame.load32(CW::kChosenTarget);
      break;
  }
  return static_cast<std::uint64_t>(frame.reg(R::kV0));
}

// Answers natively what kCurrentPosition answers for the guest. The two words must be read before
// the port goes out of scope, since they lie on its private stack.
bool query_chart_pair(const RoutedCall& via, std::uint32_t& row, std::uint32_t& column) {
  ChartPort port(via);
  ChartPortFrame& frame = port.frame;
  const std::uint32_t found = current_position(port, kPairRowWord, kPairColumnWord);
  row = frame.load32(kPairRowWord);
  column = frame.load32(kPairColumnWord);
  return found != 0;
}

std::uint64_t ChartRoutinePorts::call(const RoutedCall& call) {
  return run_chart_entry(call, call.target(), call.a0(), call.a1());
}

ChartPair ChartRoutinePorts::query_chart_pair(const RoutedCall& call) {
  ChartPair pair;
  // The qualifier is needed because the member of the same name hides the free function. Its
  // result is dropped, so a pair of 0, 0 can also mean that no position was found.
  hq7::query_chart_pair(call, pair.row, pair.column);
  return pair;
}

}  // namespace hq7
