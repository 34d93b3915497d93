// The cursor step of the time-chart screen: one step a tick while the screen is open. It reads
// the pad, moves the cursor over the display rows within the visible window, plays the menu
// sounds and reports a confirmed jump or the end of the chart.

#include <algorithm>
#include <cstdint>

#include "guest/memory_map.h"
#include "text/chart_routine_ports.h"

namespace hq7 {

namespace {

using R = PortRegister;
using CW = ChartWords;
using V = ChartView;

// The guest frame keeps the three pad halfwords at offsets 0, 2 and 4, and the saved return
// address in its last eight bytes, at sp + 0x58.
constexpr std::uint32_t kStepFrame = 0x60;
constexpr std::uint32_t kRepeatedWord = 0;
constexpr std::uint32_t kPressedWord = 2;
constexpr std::uint32_t kHeldWord = 4;

constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kDown = 0x40 | 0x8000;
constexpr std::uint16_t kLeft = 0x80;
constexpr std::uint16_t kRight = 0x20;
constexpr std::uint16_t kPage = 0x200 | 0x800;
constexpr std::uint16_t kConfirm = 0x2000 | 0x100;
constexpr std::uint16_t kCancel = 0x4000 | 0x400;
// Serves both as the height of the row window and as the length of a page move.
constexpr std::int32_t kPageRows = 12;
// From one edge of a 12-row window the farthest row is 11 away, so 11 passes outwards cover the
// window from any row in it.
constexpr std::int32_t kSidePasses = 11;

constexpr std::uint32_t kSoundConfirm = 2;
constexpr std::uint32_t kSoundCancel = 3;
constexpr std::uint32_t kSoundMove = 4;
constexpr std::uint32_t kSoundRefused = 6;
constexpr std::uint32_t kSoundParameter = 60;

constexpr std::uint32_t kRepeatedRead = 0x15FF88;
constexpr std::uint32_t kPressedRead = 0x15FE30;
constexpr std::uint32_t kHeldRead = 0x15FDE0;
constexpr std::uint32_t kPadFeedback = 0x15F528;
constexpr std::uint32_t kMenuSound = 0x1B15F0;

constexpr std::uint32_t kKeepGoing = 0;
constexpr std::uint32_t kJump = 1;
constexpr std::uint32_t kLeave = 2;

// The cursor's view words, read as signed values.
class CursorView {
 public:
  CursorView(ChartPortFrame& frame, std::uint32_t view) : frame_(frame), view_(view) {}
  std::int32_t get(std::uint32_t offset) const {
    return static_cast<std::int32_t>(frame_.load32(view_ + offset));
  }
  void set(std::uint32_t offset, std::int32_t value) const {
    frame_.store32(view_ + offset, static_cast<std::uint32_t>(value));
  }

 private:
  ChartPortFrame& frame_;
  std::uint32_t view_;
};

class CursorStep {
 public:
  // The view address is read once here, through frame_, so frame_ has to stay declared before
  // view_. sp is the stack pointer after the step's frame has been opened.
  CursorStep(ChartPort& port, std::uint32_t sp)
      : port_(port), frame_(port.frame), view_(frame_, frame_.load32(CW::kView)), sp_(sp) {}

  // Directions are tested in a fixed order: up, down, left, right. The pressed word counts only
  // when none of them repeats, so a confirm in the same tick as a repeating direction is not acted
  // on. A held page button lengthens an up or down move from 1 row to 12 and does not affect
  // sideways moves.
  std::uint32_t run() {
    read_pad();
    const std::uint16_t repeated = frame_.load16(sp_ + kRepeatedWord);
    const std::uint16_t held = frame_.load16(sp_ + kHeldWord);
    const std::int32_t page = (held & kPage) != 0 ? kPageRows : 1;
    if ((repeated & kUp) != 0) return up(page);
    if ((repeated & kDown) != 0) return down(page);
    if ((repeated & kLeft) != 0) return sideways(false);
    if ((repeated & kRight) != 0) return sideways(true);
    return confirm_or_cancel(frame_.load16(sp_ + kPressedWord));
  }

 private:
  // Arguments that are not given go out as zero, a2 and a3 included, so nothing left in them by an
  // earlier call reaches the routine.
  void call(std::uint32_t target, std::uint64_t a0 = 0, std::uint64_t a1 = 0) {
    frame_.reg(R::kA0) = static_cast<std::int64_t>(a0);
    frame_.reg(R::kA1) = static_cast<std::int64_t>(a1);
    frame_.reg(R::kA2) = 0;
    frame_.reg(R::kA3) = 0;
    chart_static_call(port_, target);
  }
  void read_pad() {
    call(kRepeatedRead, sp_ + kRepeatedWord);
    call(kPressedRead, sp_ + kPressedWord);
    call(kHeldRead, sp_ + kHeldWord);
  }
  void sound(std::uint32_t number) { call(kMenuSound, number, kSoundParameter); }
  std::uint32_t moved() {
    sound(kSoundMove);
    return kKeepGoing;
  }
  std::uint32_t refused() {
    call(kPadFeedback, 0);
    sound(kSoundRefused);
    return kKeepGoing;
  }

  // The cell queries on the display rows.
  bool shown(std::int32_t row, std::int32_t column) {
    if (frame_.load32(CW::kFile) == 0 || row < 0 ||
        row >= static_cast<std::int32_t>(frame_.load32(CW::kRowCount))) {
      return false;
    }
    return frame_.load32(cell(row, column) + ChartRowRecord::kShown) != 0;
  }
  std::uint32_t target(std::int32_t row, std::int32_t column) {
    if (frame_.load32(CW::kFile) == 0 || row < 0 ||
        row >= static_cast<std::int32_t>(frame_.load32(CW::kRowCount))) {
      return 0;
    }
    const std::uint32_t index = frame_.load32(cell(row, column) + ChartRowRecord::kTarget);
    // Index 0 stands for no target, so it gives 0 and not the table's first entry; index 3 gives
    // the table address plus three entry sizes.
    return index == 0 ? 0 : frame_.load32(CW::kTargets) + CW::kTargetSize * index;
  }
  std::uint32_t cell(std::int32_t row, std::int32_t column) {
    return ChartRowRecord::cell(frame_.load32(CW::kDisplayRows), static_cast<std::uint32_t>(row),
                                static_cast<std::uint32_t>(column));
  }

  // A page move shifts row and window together. With cursor 25 and first row 20, twelve passes
  // reach row 13 and first row 8. If row 13 is blank in this column and row 11 is shown, the
  // window top becomes 11 + 8 - 13 = 6, so the cursor keeps its place five rows below the top.
  std::uint32_t up(std::int32_t page) {
    const std::int32_t column = view_.get(V::kCursorColumn);
    const std::int32_t start = view_.get(V::kCursorRow);
    std::int32_t row = start;
    std::int32_t first = view_.get(V::kFirstRow);
    for (std::int32_t pass = 0; pass < page; ++pass) {
      if (page >= 2) {
        if (first >= 1) {
          --first;
        } else if (pass != 0) {
          break;
        } else {
          // The window was at the top before the move began, so the page move shrinks to a single
          // step.
          page = 1;
        }
      }
      if (row < 1) break;
      --row;
      if (row < first) first = row;
      if (shown(row, column)) {
        view_.set(V::kCursorRow, row);
        view_.set(V::kFirstRow, first);
      }
    }
    if (row == start) return refused();
    std::int32_t found = -1;
    for (std::int32_t f = row; f >= 1; --f) {
      if (shown(f, column)) {
        found = f;
        break;
      }
    }
    // The search covers the rows down to 1. When none of them is shown, the cursor goes to row 0
    // and the window to the top without a test of row 0.
    if (found < 0) {
      view_.set(V::kCursorRow, 0);
      view_.set(V::kFirstRow, 0);
      return moved();
    }
    view_.set(V::kCursorRow, found);
    const std::int32_t t = page >= 2 ? found + first - row : first;
    view_.set(V::kFirstRow, found < t ? found : std::max(t, 0));
    return moved();
  }

  // Mirrors up(), with the window top limited to last. With 40 rows, last is 28; from cursor 8 and
  // first row 5 a page reaches row 20 and first row 17. If the next shown row is 22, the top
  // becomes 22 + 17 - 20 = 19 and the cursor stays three rows below it.
  std::uint32_t down(std::int32_t page) {
    const std::int32_t column = view_.get(V::kCursorColumn);
    const std::int32_t rows = view_.get(V::kRows);
    const std::int32_t visible = rows < 13 ? rows : kPageRows;
    const std::int32_t last = rows - visible;
    const std::int32_t start = view_.get(V::kCursorRow);
    std::int32_t row = start;
    std::int32_t first = view_.get(V::kFirstRow);
    bool stored = false;
    for (std::int32_t pass = 0; pass < page; ++pass) {
      if (page >= 2) {
        if (first < last) {
          ++first;
        } else if (pass != 0) {
          break;
        } else {
          page = 1;
        }
      }
      if (row >= rows - 1) break;
      ++row;
      if (row >= first + visible) first = std::min(row - visible + 1, last);
      if (shown(row, column)) {
        view_.set(V::kCursorRow, row);
        view_.set(V::kFirstRow, first);
        stored = true;
      }
    }
    if (row == start) return refused();
    const auto row_count = static_cast<std::int32_t>(frame_.load32(CW::kRowCount));
    std::int32_t found = -1;
    for (std::int32_t f = row; f < row_count; ++f) {
      if (shown(f, column)) {
        found = f;
        break;
      }
    }
    // No shown row lies from here to the end. If the walk passed one, the cursor is already stored
    // on it and the move counts; otherwise the view is unchanged and the move is refused.
    if (found < 0) return stored ? moved() : refused();
    view_.set(V::kCursorRow, found);
    const std::int32_t t = page >= 2 ? found + first - row : first;
    view_.set(V::kFirstRow, found >= t + visible ? found - visible + 1 : t <= last ? t : last);
    return moved();
  }

  // The first shown cell of the column near the row: the row itself, then outwards, a later row
  // before an earlier one at the same distance.
  bool near_cell(std::int32_t column, std::int32_t row, std::int32_t first, std::int32_t end,
                 std::int32_t& found) {
    if (shown(row, column)) {
      found = row;
      return true;
    }
    // From row 5 in a window of rows 3 to 14 the order is 5, 6, 4, 7, 3, 8, 9 and so on; a side
    // that has left the window is skipped. When nothing is shown, found is not written.
    std::int32_t later = row + 1;
    std::int32_t earlier = row - 1;
    for (std::int32_t pass = 0; pass < kSidePasses; ++pass) {
      if (later < end) {
        if (shown(later, column)) {
          found = later;
          return true;
        }
        ++later;
      }
      if (earlier >= first) {
        if (shown(earlier, column)) {
          found = earlier;
          return true;
        }
        --earlier;
      }
    }
    return false;
  }

  std::uint32_t sideways(bool right) {
    const std::int32_t row = view_.get(V::kCursorRow);
    if (row < 0) return refused();
    const std::int32_t first = view_.get(V::kFirstRow);
    const std::int32_t end = std::min(first + kPageRows, view_.get(V::kRows));
    const std::int32_t column = view_.get(V::kCursorColumn);
    const std::int32_t step = right ? 1 : -1;
    const std::int32_t columns = view_.get(V::kColumns);
    const auto in_range = [&](std::int32_t c) { return right ? c < columns : c >= 0; };
    std::int32_t chosen = -1;
    // A column with no shown cell near the row is passed over, so one press can cross several
    // columns. Row and column are stored together, and only once a cell is found.
    for (std::int32_t c = column + step; in_range(c); c += step) {
      std::int32_t found = 0;
      if (near_cell(c, row, first, end, found)) {
        view_.set(V::kCursorRow, found);
        view_.set(V::kCursorColumn, c);
        chosen = c;
        break;
      }
    }
    if (chosen < 0) return refused();
    if (right) {
      const std::int32_t width = frame_.load32(CW::kMode) != 0 ? 5 : 4;
      // With width 4, first column 2 and chosen column 6, the first column becomes 3, so columns 3
      // to 6 are visible.
      if (chosen >= view_.get(V::kFirstColumn) + width) {
        view_.set(V::kFirstColumn, chosen - width + 1);
      }
    } else if (chosen < view_.get(V::kFirstColumn)) {
      view_.set(V::kFirstColumn, chosen);
    }
    const std::int32_t cursor = view_.get(V::kCursorRow);
    if (cursor < view_.get(V::kFirstRow)) {
      view_.set(V::kFirstRow, cursor);
    } else if (cursor >= view_.get(V::kFirstRow) + kPageRows) {
      view_.set(V::kFirstRow, cursor - (kPageRows - 1));
    }
    return moved();
  }

  std::uint32_t confirm_or_cancel(std::uint16_t pressed) {
    // Cancel is tested first, so it wins when both buttons are pressed in one tick.
    if ((pressed & kCancel) != 0) {
      sound(kSoundCancel);
      return kLeave;
    }
    if ((pressed & kConfirm) == 0) return kKeepGoing;
    const std::int32_t row = view_.get(V::kCursorRow);
    const std::int32_t column = view_.get(V::kCursorColumn);
    const std::uint32_t chosen = target(row, column);
    // A blank cell or one without a target gives the refusal sound and keeps the screen open; the
    // chosen target word is not written.
    if (!shown(row, column) || chosen == 0) {
      sound(kSoundRefused);
      return kKeepGoing;
    }
    sound(kSoundConfirm);
    frame_.store32(CW::kChosenTarget, chosen);
    return kJump;
  }

  ChartPort& port_;
  ChartPortFrame& frame_;
  CursorView view_;
  std::uint32_t sp_;
};

}  // namespace

void step_chart_cursor(ChartPort& port) {
  ChartPortFrame& frame = port.frame;
  // Without a built chart the screen is told to close before any pad read or stack use.
  if (frame.load32(CW::kBuilt) == 0) {
    frame.set_word(R::kV0, kLeave);
    return;
  }
  frame.set_word(R::kSp, frame.word(R::kSp) - kStepFrame);
  ScalarStackAccess::write(frame, frame.word(R::kSp) + kStepFrame - 8,
                           static_cast<std::uint64_t>(frame.reg(R::kRa)), 8);
  // Built after the stack pointer has moved, since the step addresses its pad halfwords from it.
  // The return address is reloaded from the frame once the step's calls are over.
  CursorStep step(port, frame.word(R::kSp));
  const std::uint32_t result = step.run();
  frame.reg(R::kRa) = static_cast<std::int64_t>(
      ScalarStackAccess::read(frame, frame.word(R::kSp) + kStepFrame - 8, 8));
  frame.set_word(R::kSp, frame.word(R::kSp) + kStepFrame);
  frame.set_word(R::kV0, result);
}

}  // namespace hq7
