/*
 * Turns a text of two-byte codes into a grid of rows for each character group, and builds the name
 * input objects around it. Constructing the editor object starts the grid build, which runs the
 * same scan twice: once to count rows, then again to fill row arrays allocated to those counts.
 * Both scans share a text cursor of three words in the editor record (base, byte count, position).
 * Allocation and the request for the text go through serve_name_port_call, with arguments and
 * results in the port's registers.
 */
#include "text/name_grid_builder.h"

#include <stdexcept>

#include "guest/memory_map.h"
#include "text/name_input_arena.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using R = PortRegister;
using E = NameEditorRecord;
using W = NameInputWords;

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;
constexpr std::uint32_t kConsumedSlotCount = 0xFFFFFFFF;
constexpr std::uint32_t kRequestedSlot = 1;
constexpr std::uint32_t kKeyboardSize = 88;
constexpr std::uint32_t kFramedKeyboardSize = 292;
constexpr std::uint32_t kPromptOfWidget = 76;

// The grid build's working storage on the port's stack.
struct GridFrame {
  static constexpr std::uint32_t kSize = 0x60;
  static constexpr std::uint32_t kSlotAnswer = 0x00;
  // The half-words from 0x10 to 0x27 hold at most 12 heads, and the words after them 14 counts, so
  // E::kGroups cannot go past 12 without a larger frame.
  static constexpr std::uint32_t kHeads = 0x10;
  static constexpr std::uint32_t kRowCounts = 0x28;
};

// Overwrites A0 and A1, and V0 where the routine returns a result, so a caller must read its own
// arguments from the registers before its first call.
std::uint32_t call_port(ChartPortFrame& frame, std::uint32_t routine, std::uint32_t a0,
                        std::uint32_t a1 = 0) {
  frame.set_word(R::kA0, a0);
  frame.set_word(R::kA1, a1);
  serve_name_port_call(frame, routine);
  return frame.word(R::kV0);
}

std::uint32_t allocate(ChartPortFrame& frame, std::uint32_t n) {
  return call_port(frame, NamePortRoutine::kAllocate, n);
}

// The two-byte code at address, first byte high.
std::uint16_t code_at(ChartPortFrame& frame, std::uint32_t address) {
  return static_cast<std::uint16_t>(frame.load8(address) << 8 | frame.load8(address + 1));
}

bool in_table(ChartPortFrame& frame, std::uint32_t table, std::uint16_t code) {
  // Entries are two bytes long, and one whose first byte is 0 ends the table.
  for (std::uint32_t entry = table; frame.load8(entry) != 0; entry += 2) {
    if (code_at(frame, entry) == code) return true;
  }
  return false;
}

// The number of bytes of line end at address: CR LF, a lone CR or a lone LF; 0 for none.
std::uint32_t line_end_at(ChartPortFrame& frame, std::uint32_t address) {
  const std::uint8_t byte = frame.load8(address);
  if (byte == kCarriageReturn) return frame.load8(address + 1) == kLineFeed ? 2 : 1;
  return byte == kLineFeed ? 1 : 0;
}

void construct_base(ChartPortFrame& frame, std::uint32_t object) {
  frame.store32(object, NameInputClasses::kWidgetBase);
  const std::uint32_t prompt = allocate(frame, NamePromptObject::kSize);
  frame.store32(prompt, NameInputClasses::kPrompt);
  frame.store32(object + kPromptOfWidget, prompt);
}

void construct_frame(ChartPortFrame& frame, std::uint32_t object) {
  construct_base(frame, object);
  // Must follow construct_base, which writes its own class into the same word; the other way round
  // the object would stay a plain base.
  frame.store32(object, NameInputClasses::kWidgetFrame);
}

// One pass over the text: the counting pass records each group's row count on the stack, the
// building pass writes each placed code into its group's rows.
class GroupScan {
 public:
  // The cursor functions read base, count and position at offsets 0, 4 and 8, so those three
  // editor words must stay adjacent. The stack pointer is taken here, so the caller must have
  // reserved its GridFrame already.
  GroupScan(ChartPortFrame& frame, std::uint32_t editor, bool building)
      : frame_(frame),
        editor_(editor),
        cursor_(editor + E::kTextBase),
        stack_(frame.word(R::kSp)),
        building_(building) {}

  void run() {
    while (!text_cursor_at_end(frame_, cursor_) &&
           !is_group_head(frame_, code_at(frame_, position()))) {
      advance_text_cursor(frame_, cursor_);
    }
    if (text_cursor_at_end(frame_, cursor_)) return;
    std::uint16_t head = code_at(frame_, position());
    for (std::uint32_t group = 0; group < E::kGroups; ++group) {
      const std::uint32_t index = head_index(head);
      column_ = 0;
      row_ = 0;
      started_ = false;
      rows_ = building_ ? frame_.load32(frame_.load32(editor_ + E::kGroupTable) +
                                        NameGroupEntry::kSize * index + NameGroupEntry::kRows)
                        : 0;
      // in_hand runs one code behind the cursor: the loop places the code read last time round,
      // then reads the next and moves on. A different group head therefore ends the group when the
      // cursor is already past it, and is carried over as the next group's head.
      std::uint16_t in_hand = head;
      bool ended = false;
      while (true) {
        if (text_cursor_at_end(frame_, cursor_)) {
          ended = true;
          break;
        }
        if (in_hand != head && is_group_head(frame_, in_hand)) break;
        place(in_hand);
        in_hand = code_at(frame_, position());
        advance_text_cursor(frame_, cursor_);
      }
      // Comes before the return, so the group cut off by the end of the text gets its count as
      // well.
      if (!building_) record_rows(index);
      if (ended) return;
      head = in_hand;
    }
  }

 private:
  std::uint32_t position() { return frame_.load32(cursor_ + 8); }

  // A group's index is its head's place in the table, whatever the order of the groups in the
  // text.
  std::uint32_t head_index(std::uint16_t head) {
    for (std::uint32_t i = 0; i < E::kGroups; ++i) {
      if (frame_.load16(stack_ + GridFrame::kHeads + 2 * i) == head) return i;
    }
    throw std::runtime_error(kInvalidGridGroupMessage);
  }

  // A group head met again after its group ended would overrun the rows counted for it.
  void record_rows(std::uint32_t index) {
    // A recorded count is at least 1 and the counts start at 0, so a nonzero word proves an
    // earlier visit.
    const std::uint32_t count = stack_ + GridFrame::kRowCounts + 4 * index;
    if (frame_.load32(count) != 0) throw std::runtime_error(kRepeatedGroupHeadMessage);
    frame_.store32(count, static_cast<std::uint32_t>(row_ + 1));
  }

  // A row break opens a new row and sits in its column 0; breaks before the first other code stay
  // in row 0. Other codes fill columns 1 to kColumns - 1: with 20 columns, the twentieth in a row
  // moves to column 1 of the next.
  void place(std::uint16_t code) {
    std::uint8_t attribute = NameGridRow::kRowBreak;
    if (is_row_break(frame_, code)) {
      column_ = 0;
      if (started_) ++row_;
    } else {
      started_ = true;
      if (++column_ == E::kColumns) {
        ++row_;
        column_ = 1;
      }
      attribute = is_group_head(frame_, code) ? NameGridRow::kGroupHead : NameGridRow::kCharacter;
    }
    // Both passes share the movement above and differ from here on, which keeps the counted rows
    // equal to the rows written.
    if (!building_) return;
    frame_.store16(NameGridRow::cell(rows_, row_, column_), code);
    frame_.store8(NameGridRow::attribute(rows_, row_, column_), attribute);
  }

  ChartPortFrame& frame_;
  std::uint32_t editor_;
  std::uint32_t cursor_;
  std::uint32_t stack_;
  bool building_;
  std::uint32_t rows_ = 0;
  std::int32_t column_ = 0;
  std::int32_t row_ = 0;
  bool started_ = false;
};

void build_name_grid(ChartPortFrame& frame, std::uint32_t editor) {
  frame.reg(R::kSp) -= GridFrame::kSize;
  const std::uint32_t stack = frame.word(R::kSp);
  const std::uint32_t answer = stack + GridFrame::kSlotAnswer;
  call_port(frame, NamePortRoutine::kSlotQuery, kRequestedSlot, answer);
  const std::uint32_t base = frame.load32(answer);
  frame.store32(editor + E::kTextBase, base);
  frame.store32(editor + E::kTextCount, frame.load32(answer + 4));
  frame.store32(editor + E::kTextPosition, base);
  frame.store32(editor + E::kGroupCount, E::kGroups);
  for (std::uint32_t i = 0; i < E::kGroups; ++i) {
    frame.store16(stack + GridFrame::kHeads + 2 * i,
                  code_at(frame, NameInputTables::kGroupHeads + 2 * i));
    frame.store32(stack + GridFrame::kRowCounts + 4 * i, 0);
  }
  GroupScan(frame, editor, false).run();

  const std::uint32_t table = allocate(frame, NameGroupEntry::kSize * E::kGroups);
  frame.store32(editor + E::kGroupTable, table);
  for (std::uint32_t i = 0; i < E::kGroups; ++i) {
    const std::uint32_t count = frame.load32(stack + GridFrame::kRowCounts + 4 * i);
    const std::uint32_t entry = table + NameGroupEntry::kSize * i;
    frame.store32(entry + NameGroupEntry::kRowCount, count);
    // A group absent from the text has count 0 and asks for 0 bytes.
    frame.store32(entry + NameGroupEntry::kRows, allocate(frame, count * NameGridRow::kSize));
  }
  for (std::uint32_t i = 0; i < E::kGroups; ++i) {
    const std::uint32_t entry = table + NameGroupEntry::kSize * i;
    const auto count = static_cast<std::int32_t>(frame.load32(entry + NameGroupEntry::kRowCount));
    const std::uint32_t rows = frame.load32(entry + NameGroupEntry::kRows);
    for (std::int32_t row = 0; row < count; ++row) {
      for (std::int32_t column = 0; column < E::kColumns; ++column) {
        // The building pass writes just the cells it places, so the gaps must already read as code
        // 0 and empty.
        frame.store16(NameGridRow::cell(rows, row, column), 0);
        frame.store8(NameGridRow::attribute(rows, row, column), NameGridRow::kEmpty);
      }
    }
  }
  // The counting pass moved the position; without this the building pass would start where that
  // one stopped.
  frame.store32(editor + E::kTextPosition, base);
  GroupScan(frame, editor, true).run();
  call_port(frame, NamePortRoutine::kFileRelease, frame.load32(editor + E::kTextBase));
  frame.reg(R::kSp) += GridFrame::kSize;
}

// Allocates a singleton's object and runs its constructors when its word is still 0.
template <typename Construct>
void ensure_object(ChartPortFrame& frame, std::uint32_t singleton, std::uint32_t size,
                   std::uint32_t vtable, Construct construct) {
  if (frame.load32(singleton) != 0) return;
  const std::uint32_t object = allocate(frame, size);
  // Constructors write their own class into word 0, so the final one goes in after them. The
  // singleton word comes last: a constructor that throws leaves it 0, and the object is not taken
  // for finished.
  construct(object);
  frame.store32(object, vtable);
  frame.store32(singleton, object);
}

}  // namespace

NameGridGroupRows current_name_group(GuestRam& ram, std::uint32_t editor) {
  const std::uint32_t group = ram.load32(editor + E::kGroup);
  // The comparison is unsigned, so a negative group word is rejected too.
  if (group >= ram.load32(editor + E::kGroupCount)) {
    throw std::runtime_error(kInvalidGridGroupMessage);
  }
  const std::uint32_t entry = ram.load32(editor + E::kGroupTable) + NameGroupEntry::kSize * group;
  return {static_cast<std::int32_t>(ram.load32(entry + NameGroupEntry::kRowCount)),
          ram.load32(entry + NameGroupEntry::kRows)};
}

void serve_name_port_call(ChartPortFrame& frame, std::uint32_t routine) {
  const std::uint32_t a0 = frame.word(R::kA0);
  switch (routine) {
    case NamePortRoutine::kSlotQuery: {
      if (a0 != kRequestedSlot) throw std::runtime_error(kUnknownNameSlotMessage);
      const std::uint32_t address = frame.load32(W::kSlotAddress);
      if (address == 0) throw std::runtime_error(kNameSlotNotReadyMessage);
      const std::uint32_t answer = frame.word(R::kA1);
      frame.store32(answer, address);
      frame.store32(answer + 4, frame.load32(W::kSlotCount));
      // Handing the text out clears the slot, so a second query without new text throws.
      frame.store32(W::kSlotAddress, 0);
      frame.store32(W::kSlotCount, kConsumedSlotCount);
      frame.set_word(R::kV0, 1);
      return;
    }
    case NamePortRoutine::kAllocate:
    case NamePortRoutine::kTaskHeapAllocate:
      frame.set_word(R::kV0, NameInputArena::allocate(frame.ram, a0));
      return;
    case NamePortRoutine::kFileRelease:
      // Nothing is freed here: the call just checks that the address is the recorded text copy.
      if (a0 != frame.load32(NameInputArenaWords::kTextCopy)) {
        throw std::runtime_error(kNameFileReleaseMessage);
      }
      return;
    case NamePortRoutine::kPadRead:
      // With an input owner set, the caller sees no held buttons and a result of 0.
      if (frame.load32(kInputOwnerWord) != 0) {
        frame.store16(a0, 0);
        frame.set_word(R::kV0, 0);
        return;
      }
      frame.store16(a0, frame.load16(W::kHeldButtons));
      frame.set_word(R::kV0, frame.load32(kPadRecords) != 0 ? 1 : 0);
      return;
    case NamePortRoutine::kInputOwner:
      throw std::runtime_error(kPrivateInputOwnerMessage);
    default:
      throw std::runtime_error(kUnknownNameBoundaryMessage);
  }
}

void build_name_input_objects(ChartPortFrame& frame) {
  // Must come first, because the calls below overwrite A0.
  frame.store32(frame.word(R::kA0), 0);
  ensure_object(frame, W::kEditor, E::kSize, NameInputClasses::kEditor, [&](std::uint32_t object) {
    construct_base(frame, object);
    frame.store32(object, NameInputClasses::kEditor);
    // Takes the pending slot text, so the slot must be filled before the editor is first built;
    // once the singleton word is set, this build does not run again.
    build_name_grid(frame, object);
  });
  ensure_object(frame, W::kKeyboardA, kKeyboardSize, NameInputClasses::kKeyboardA,
                [&](std::uint32_t object) { construct_base(frame, object); });
  ensure_object(frame, W::kKeyboardB, kFramedKeyboardSize, NameInputClasses::kKeyboardB,
                [&](std::uint32_t object) { construct_frame(frame, object); });
  ensure_object(frame, W::kKeyboardC, kFramedKeyboardSize, NameInputClasses::kKeyboardC,
                [&](std::uint32_t object) { construct_frame(frame, object); });
  frame.set_word(R::kV0, frame.load32(W::kKeyboardC));
}

void construct_name_widget_base(ChartPortFrame& frame) {
  construct_base(frame, frame.word(R::kA0));
}

void construct_name_widget_frame(ChartPortFrame& frame) {
  construct_frame(frame, frame.word(R::kA0));
}

bool text_cursor_at_end(ChartPortFrame& frame, std::uint32_t cursor) {
  // The last counted byte is left out: base 0x1000 with count 9 ends at 0x1008.
  const std::uint32_t end = frame.load32(cursor) + frame.load32(cursor + 4) - 1;
  std::uint32_t position = frame.load32(cursor + 8);
  // Looks past line ends without moving the cursor, so a text with nothing but line ends left
  // counts as finished.
  while (true) {
    if (position >= end || frame.load8(position) == kEndOfText) return true;
    const std::uint32_t line_end = line_end_at(frame, position);
    if (line_end == 0) return false;
    position += line_end;
  }
}

void advance_text_cursor(ChartPortFrame& frame, std::uint32_t cursor) {
  // Steps over one two-byte code and the line ends after it: from 0x1000 with CR LF at 0x1002 the
  // cursor goes to 0x1004. The end is not tested here, so callers ask text_cursor_at_end.
  std::uint32_t position = frame.load32(cursor + 8) + 2;
  while (const std::uint32_t line_end = line_end_at(frame, position)) position += line_end;
  frame.store32(cursor + 8, position);
}

bool is_group_head(ChartPortFrame& frame, std::uint16_t code) {
  return in_table(frame, NameInputTables::kGroupHeads, code);
}

bool is_row_break(ChartPortFrame& frame, std::uint16_t code) {
  return in_table(frame, NameInputTables::kRowBreaks, code);
}

}  // namespace hq7
