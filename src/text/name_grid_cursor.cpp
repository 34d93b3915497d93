/*
 * Turns the held pad buttons into at most one direction per call and writes the resulting cursor
 * position back into the editor record. The buttons become a direction code, the auto-repeat
 * decides whether it acts now, and two guest tables indexed by the code pick a horizontal and a
 * vertical move. The cursor's row is the sum of top row and page row, so scrolling has to keep the
 * two fields consistent. Horizontal moves run first because they set the remembered column that
 * vertical moves restore.
 */
#include "text/name_grid_cursor.h"

#include <algorithm>
#include <stdexcept>

#include "text/name_grid_builder.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using R = PortRegister;
using E = NameEditorRecord;

constexpr std::uint32_t kSnapBackward = 3;
constexpr std::uint32_t kSnapForward = 0;
constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kRight = 0x20;
constexpr std::uint16_t kDown = 0x40;
constexpr std::uint16_t kLeft = 0x80;
// Counted in calls: a held direction acts on the first call, again 18 calls later and from then on
// at intervals of 6.
constexpr std::int32_t kFirstRepeat = 18;
constexpr std::int32_t kNextRepeat = 6;
constexpr std::int32_t kLastColumn = E::kColumns - 1;

// The code addresses of the game's jump tables.
constexpr std::uint32_t kMoveRight = 0x11B988;
constexpr std::uint32_t kMoveLeft = 0x11BA64;
constexpr std::uint32_t kNoHorizontalMove = 0x11B9EC;
constexpr std::uint32_t kMoveUp = 0x11BA0C;
constexpr std::uint32_t kMoveDown = 0x11BA50;
constexpr std::uint32_t kNoVerticalMove = 0x11BA38;

// Where the pad read leaves the held buttons.
constexpr std::uint32_t kPadWordOffset = 0x10;
constexpr std::uint32_t kCursorFrameSize = 0x20;

// The direction of the held buttons, diagonals first.
std::uint32_t direction_of(std::uint16_t held) {
  // A diagonal needs both of its bits, so it is tested before the single buttons; otherwise up
  // would hide up-left. With opposite buttons held, up wins over down and left over right: up,
  // left and right together give 4.
  if ((held & (kUp | kLeft)) == (kUp | kLeft)) return 4;
  if ((held & (kUp | kRight)) == (kUp | kRight)) return 6;
  if ((held & (kDown | kLeft)) == (kDown | kLeft)) return 5;
  if ((held & (kDown | kRight)) == (kDown | kRight)) return 7;
  if ((held & kUp) != 0) return 0;
  if ((held & kDown) != 0) return 1;
  if ((held & kLeft) != 0) return 2;
  if ((held & kRight) != 0) return 3;
  return kNoDirection;
}

// The editor's cursor fields and its group, read and written through the frame.
class CursorView {
 public:
  // The group's row count and address are read once here, while the cursor fields are loaded anew
  // by each get, so a set is visible to the next cursor_attribute. Construction raises an error
  // for a group outside the editor's group count.
  CursorView(ChartPortFrame& frame, std::uint32_t editor)
      : frame_(frame), editor_(editor), group_(current_name_group(frame.ram, editor)) {}

  std::int32_t get(std::uint32_t field) const {
    return static_cast<std::int32_t>(frame_.load32(editor_ + field));
  }
  void set(std::uint32_t field, std::int32_t value) const {
    frame_.store32(editor_ + field, static_cast<std::uint32_t>(value));
  }
  std::int32_t count() const { return group_.count; }
  std::uint8_t attribute(std::int32_t row, std::int32_t column) const {
    return frame_.load8(NameGridRow::attribute(group_.rows, row, column));
  }
  std::int32_t cursor_row() const { return get(E::kTopRow) + get(E::kPageRow); }
  std::uint8_t cursor_attribute() const { return attribute(cursor_row(), get(E::kColumn)); }
  // The first cell alone decides whether a row is a heading.
  bool heading(std::int32_t row) const { return attribute(row, 0) == NameGridRow::kRowBreak; }

  // The arguments travel in registers as for a game call, so a0 and a1 are overwritten.
  void snap(std::uint32_t mode) const {
    frame_.set_word(R::kA0, editor_);
    frame_.set_word(R::kA1, mode);
    snap_name_column(frame_);
  }

 private:
  ChartPortFrame& frame_;
  std::uint32_t editor_;
  NameGridGroupRows group_;
};

void move_horizontally(const CursorView& c, std::uint32_t target) {
  if (target == kNoHorizontalMove) return;
  if (target == kMoveRight) {
    const std::int32_t column = c.get(E::kColumn) + 1;
    c.set(E::kColumn, column);
    // The range test comes first so that no attribute is read past the row's end. An empty cell
    // ends the row too: with cells 0 to 4 filled, a step right from 4 meets empty 5 and wraps to 0
    // in the same row.
    if (column > kLastColumn || c.cursor_attribute() == NameGridRow::kEmpty) {
      c.set(E::kColumn, 0);
      c.set(E::kRememberedColumn, 0);
      c.snap(kSnapForward);
    }
  } else if (target == kMoveLeft) {
    const std::int32_t column = c.get(E::kColumn) - 1;
    c.set(E::kColumn, column);
    // From column 0 the step gives -1; the cursor is put on the last column and the backward snap
    // walks to the row's last filled cell.
    if (column < 0 || c.cursor_attribute() == NameGridRow::kEmpty) {
      c.set(E::kColumn, kLastColumn);
      c.set(E::kRememberedColumn, kLastColumn);
      c.snap(kSnapBackward);
    }
  } else {
    throw std::runtime_error(kDirectionTableMessage);
  }
  // Stored after any snap, so the cell actually reached replaces the edge value written while
  // wrapping.
  c.set(E::kRememberedColumn, c.get(E::kColumn));
}

void move_up(const CursorView& c, std::int32_t visible) {
  const std::int32_t count = c.count();
  const std::int32_t page_row = c.get(E::kPageRow);
  // From a heading cell, up jumps to the nearest heading above and keeps the page row, so the
  // cursor stays at the same height. A heading at row 2 with page row 5 would need top -3, so the
  // top becomes 0 and the page row 2.
  if (c.cursor_attribute() == NameGridRow::kRowBreak) {
    for (std::int32_t row = c.cursor_row() - 1; row >= 0; --row) {
      if (!c.heading(row)) continue;
      const std::int32_t top = row - page_row;
      c.set(E::kTopRow, std::max(top, 0));
      if (top < 0) c.set(E::kPageRow, row);
      return;
    }
    // With no heading above, the jump wraps to the group's last heading; top and page row again
    // add up to its row.
    std::int32_t last = count - 1;
    while (last >= 0 && !c.heading(last)) --last;
    c.set(E::kTopRow, count - visible);
    c.set(E::kPageRow, last - (count - visible));
    return;
  }
  if (page_row - 1 < 0) {
    c.set(E::kPageRow, 0);
    const std::int32_t top = c.get(E::kTopRow) - 1;
    c.set(E::kTopRow, top);
    // Above the first row the cursor wraps to the last one: with 20 rows and 8 visible, top 12
    // plus page row 7 is row 19.
    if (top < 0) {
      c.set(E::kPageRow, visible - 1);
      c.set(E::kTopRow, count - visible);
    }
  } else {
    c.set(E::kPageRow, page_row - 1);
  }
  // The heading jumps return earlier and so leave the column as it is.
  c.set(E::kColumn, c.get(E::kRememberedColumn));
}

void move_down(const CursorView& c, std::int32_t visible) {
  const std::int32_t count = c.count();
  const std::int32_t page_row = c.get(E::kPageRow);
  if (c.cursor_attribute() == NameGridRow::kRowBreak) {
    for (std::int32_t row = c.cursor_row() + 1; row < count; ++row) {
      if (!c.heading(row)) continue;
      const std::int32_t top = row - page_row;
      // The top must not exceed count - visible, or the page would run past the group. With 20
      // rows, 8 visible, page row 2 and the next heading at 17, top 15 is cut to 12 and the page
      // row becomes 5.
      if (top > count - visible) {
        c.set(E::kTopRow, count - visible);
        c.set(E::kPageRow, row - (count - visible));
      } else {
        c.set(E::kTopRow, top);
      }
      return;
    }
    // With no heading below, the cursor goes to row 0, whether or not that row is a heading.
    c.set(E::kTopRow, 0);
    c.set(E::kPageRow, 0);
    return;
  }
  if (page_row + 1 >= visible) {
    c.set(E::kPageRow, visible - 1);
    const std::int32_t top = c.get(E::kTopRow) + 1;
    c.set(E::kTopRow, top);
    if (top > count - visible) {
      c.set(E::kTopRow, 0);
      c.set(E::kPageRow, 0);
    }
  } else {
    c.set(E::kPageRow, page_row + 1);
  }
  c.set(E::kColumn, c.get(E::kRememberedColumn));
}

void move_vertically(const CursorView& c, std::uint32_t target) {
  if (target == kNoVerticalMove) return;
  // In a group shorter than a page, count - visible is 0, so the wrapping arithmetic still holds.
  const std::int32_t visible = std::min(E::kPageRows, c.count());
  if (target == kMoveUp) {
    move_up(c, visible);
  } else if (target == kMoveDown) {
    move_down(c, visible);
  } else {
    throw std::runtime_error(kDirectionTableMessage);
  }
  // The remembered column may be empty in the new row. The snap then takes that row's last filled
  // cell but leaves the remembered column alone, so a later move into a longer row returns to it.
  c.snap(kSnapBackward);
}

// The code that moves this frame under the auto-repeat, or kNoDirection.
std::uint32_t repeated(ChartPortFrame& frame, std::uint32_t editor, std::uint32_t code) {
  const std::uint32_t last = frame.load32(editor + E::kLastDirection);
  // A new direction acts at once and starts the long delay. Having no direction takes the same
  // path, so pressing the same button again after a release also acts at once.
  if (code != last || code == kNoDirection) {
    frame.store32(editor + E::kLastDirection, code);
    frame.store32(editor + E::kRepeatCounter, kFirstRepeat);
    return code;
  }
  const auto counter = static_cast<std::int32_t>(frame.load32(editor + E::kRepeatCounter)) - 1;
  frame.store32(editor + E::kRepeatCounter, static_cast<std::uint32_t>(counter));
  if (counter > 0) return kNoDirection;
  frame.store32(editor + E::kRepeatCounter, kNextRepeat);
  return code;
}

}  // namespace

// The editor is taken from a0 first, because a0 is then reused for the address that receives the
// pad word. That word lies in stack space borrowed for the call.
void move_name_cursor(ChartPortFrame& frame) {
  const std::uint32_t editor = frame.word(R::kA0);
  if (frame.load32(editor + E::kInputOwner) != 0) {
    throw std::runtime_error(kPrivateInputOwnerMessage);
  }
  frame.reg(R::kSp) -= kCursorFrameSize;
  const std::uint32_t pad_word = frame.word(R::kSp) + kPadWordOffset;
  frame.set_word(R::kA0, pad_word);
  serve_name_port_call(frame, NamePortRoutine::kPadRead);
  const std::uint32_t code = repeated(frame, editor, direction_of(frame.load16(pad_word)));
  if (code != kNoDirection) {
    const CursorView cursor(frame, editor);
    move_horizontally(cursor, frame.load32(NameInputTables::kHorizontalMoves + 4 * code));
    move_vertically(cursor, frame.load32(NameInputTables::kVerticalMoves + 4 * code));
  }
  frame.reg(R::kSp) += kCursorFrameSize;
  frame.set_word(R::kV0, code);
}

// The scan starts at the row's edge, not at the cursor: with cells 0 to 4 filled and the cursor on
// 9, a backward snap ends on 4. A filled cell under the cursor is left alone.
void snap_name_column(ChartPortFrame& frame) {
  const CursorView c(frame, frame.word(R::kA0));
  const bool backward = frame.word(R::kA1) == kSnapBackward;
  if (c.cursor_attribute() != NameGridRow::kEmpty) return;
  const std::int32_t row = c.cursor_row();
  std::int32_t column = backward ? kLastColumn : 0;
  while (column >= 0 && column <= kLastColumn && c.attribute(row, column) == NameGridRow::kEmpty) {
    column += backward ? -1 : 1;
  }
  c.set(E::kColumn, column);
}

}  // namespace hq7
