/*
 * Checks how name text becomes rows of fifteen cells gathered under group heads, and how the guest
 * routines used along the way are answered. The grid tests write text with NamkanText, run it
 * through the machine's set_up and read the group table and cells straight from guest memory. The
 * port call tests load argument registers in a fresh frame, serve one routine and look at the
 * result register and memory. Where memory must end up as it was, an image is taken first and
 * compared afterwards, after the rollback if a transaction is open. The last test moves the text
 * cursor on its own.
 */
#include "text/name_grid_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/name_input_machine.h"
#include "fixtures/namkan_text.h"
#include "guest/guest_transaction.h"
#include "text/font_testing.h"
#include "text/name_input_arena.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using fixtures::NameInputMachine;
using fixtures::NamkanCodes;
using fixtures::NamkanText;
using font_testing::ImageSnapshot;
using font_testing::outcome_of;
using font_testing::refusal;
using LineEnd = NamkanText::LineEnd;

constexpr std::uint16_t H0 = NamkanCodes::kHeads[0];
constexpr std::uint16_t H1 = NamkanCodes::kHeads[1];
constexpr std::uint16_t kBreak = NamkanCodes::kRowBreaks[0];
constexpr std::uint16_t c(std::uint32_t n) { return NamkanCodes::character(n); }

struct Cell {
  std::uint16_t code;
  char attribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  return out << std::hex << cell.code << " '" << cell.attribute << "'";
}

class NameGridBuilderTest : public ::testing::Test {
 protected:
  void build(const NamkanText& text) { machine_.set_up(text.bytes()); }

  // A group's entry is 8 bytes: its row count, then the address of its first cell row. Group 3
  // therefore starts 24 bytes into the table.
  std::uint32_t entry(std::uint32_t group) {
    return ram_.load32(machine_.editor() + NameEditorRecord::kGroupTable) + 8 * group;
  }
  std::int32_t rows(std::uint32_t group) {
    return static_cast<std::int32_t>(ram_.load32(entry(group)));
  }
  Cell cell(std::uint32_t group, std::int32_t row, std::int32_t column) {
    const std::uint32_t base = ram_.load32(entry(group) + 4);
    return {ram_.load16(NameGridRow::cell(base, row, column)),
            static_cast<char>(ram_.load8(NameGridRow::attribute(base, row, column)))};
  }
  // The cells of a row, column 0 to 14.
  std::vector<Cell> row(std::uint32_t group, std::int32_t r) {
    std::vector<Cell> cells;
    for (std::int32_t column = 0; column < 15; ++column) cells.push_back(cell(group, r, column));
    return cells;
  }
  // Pads an expected row to the full 15 columns with code 0 and attribute ' ', so comparing it
  // with row() also proves that nothing was placed after the listed cells.
  static std::vector<Cell> cells(std::vector<Cell> leading) {
    leading.resize(15, Cell{0, ' '});
    return leading;
  }

  NameInputMachine machine_;
  // Refers into machine_, so it must stay declared after it: members are initialised in
  // declaration order.
  GuestRam& ram_ = machine_.ram;
};

// The character before the first head lands in no group. The head fills columns 1 and 2, c(1)
// takes column 3, and c(2) is dropped because it is the last character of the text.
TEST_F(NameGridBuilderTest, FirstHeadIsPlacedTwiceAndTheLastCharacterNever) {
  build(NamkanText().code(c(9)).head(0).code(c(1)).code(c(2)));
  EXPECT_EQ(rows(0), 1);
  EXPECT_EQ(row(0, 0), cells({{0, ' '}, {H0, 'I'}, {H0, 'I'}, {c(1), 'N'}}));
  for (std::uint32_t group = 1; group < 11; ++group) EXPECT_EQ(rows(group), 0) << group;
}

// A later head is placed once, in column 1, which leaves columns 2 to 14 for c(0) to c(12). The
// remaining two characters start the next row at column 1, since column 0 is kept for row breaks.
// Group 2 gets only c(0), as its second character ends the text.
TEST_F(NameGridBuilderTest, FifteenCharactersAfterALaterHeadWrapToColumnOne) {
  build(NamkanText().head(0).characters(1).head(1).characters(15).head(2).characters(2));
  EXPECT_EQ(rows(1), 2);
  std::vector<Cell> first = {{0, ' '}, {H1, 'I'}};
  for (std::uint32_t n = 0; n < 13; ++n) first.push_back({c(n), 'N'});
  EXPECT_EQ(row(1, 0), first);
  EXPECT_EQ(row(1, 1), cells({{0, ' '}, {c(13), 'N'}, {c(14), 'N'}}));
  EXPECT_EQ(rows(2), 1);
  EXPECT_EQ(row(2, 0), cells({{0, ' '}, {NamkanCodes::kHeads[2], 'I'}, {c(0), 'N'}}));
}

// The head's row and two breaks make three rows. Each break's own code goes in column 0 with
// attribute 'A', and the characters after it start at column 1, whatever line ends stand between
// them. c(4) ends the text and is missing.
TEST_F(NameGridBuilderTest, RowBreakOpensARowInColumnZeroAndLineEndsAreSkipped) {
  build(NamkanText()
            .head(0)
            .line_end(LineEnd::kCrLf)
            .row_break()
            .line_end(LineEnd::kCr)
            .code(c(1))
            .line_end(LineEnd::kLf)
            .code(c(2))
            .row_break(1)
            .code(c(3))
            .code(c(4)));
  EXPECT_EQ(rows(0), 3);
  EXPECT_EQ(row(0, 0), cells({{0, ' '}, {H0, 'I'}, {H0, 'I'}}));
  EXPECT_EQ(row(0, 1), cells({{kBreak, 'A'}, {c(1), 'N'}, {c(2), 'N'}}));
  EXPECT_EQ(row(0, 2), cells({{NamkanCodes::kRowBreaks[1], 'A'}, {c(3), 'N'}}));
}

// The end byte counts as the end of the text, so the character just before it, c(2), is the one
// left out. The second head comes later and its group keeps a row count of zero.
TEST_F(NameGridBuilderTest, EndByteInTheMiddleEndsBothPasses) {
  build(NamkanText().head(0).characters(3).end_of_text().characters(4, 5).head(1).characters(3));
  EXPECT_EQ(rows(0), 1);
  EXPECT_EQ(row(0, 0), cells({{0, ' '}, {H0, 'I'}, {H0, 'I'}, {c(0), 'N'}, {c(1), 'N'}}));
  EXPECT_EQ(rows(1), 0);
}

TEST_F(NameGridBuilderTest, WholeMemberFillsElevenGroups) {
  machine_.set_up(NamkanText::whole_member());
  for (std::uint32_t group = 0; group < 10; ++group) EXPECT_EQ(rows(group), 12) << group;
  EXPECT_EQ(rows(10), 17);
  EXPECT_EQ(cell(3, 0, 1), (Cell{NamkanCodes::kHeads[3], 'I'}));
  // Only the first head of the text is doubled; group 3's head leaves column 2 blank.
  EXPECT_EQ(cell(3, 0, 2), (Cell{0, ' '}));
  EXPECT_EQ(cell(3, 2, 0), (Cell{NamkanCodes::kRowBreaks[1], 'A'}));
  // Row 2 begins at character 1 in column 1, so column 14 holds character 1 + 13 = 14.
  EXPECT_EQ(cell(3, 2, 14), (Cell{c(14), 'N'}));
  // The trailer's five characters wrap past the full last row; the fifth is never placed.
  EXPECT_EQ(row(10, 16), cells({{0, ' '}, {c(0), 'N'}, {c(1), 'N'}, {c(2), 'N'}, {c(3), 'N'}}));
}

TEST_F(NameGridBuilderTest, SecondBuildChangesOnlyTheClearedWord) {
  machine_.set_up(NamkanText::whole_member());
  const std::uint32_t cleared = 0x200000;
  ram_.store32(cleared, 0xAAAA5555);
  const std::uint32_t top = ram_.load32(0x1360000);
  ram_.store32(cleared, 0);
  // The expected image is taken with the word already zero. The word is then filled again, so the
  // match below holds only if the routine clears it and leaves the rest of memory unchanged.
  const ImageSnapshot after(ram_);
  ram_.store32(cleared, 0xAAAA5555);
  EXPECT_EQ(machine_.route(0x11A688, cleared), ram_.load32(0x235EF8));
  EXPECT_TRUE(after.matches(ram_));
  // The arena's next free address has not moved, so the second build took no new memory.
  EXPECT_EQ(ram_.load32(0x1360000), top);
}

TEST_F(NameGridBuilderTest, RepeatedGroupHeadIsRefusedBeforeTheGroupTable) {
  const NamkanText text =
      NamkanText().head(0).characters(2).head(1).characters(1).head(0).characters(2);
  // Taken before set_up runs, so the match covers all that the refused build might have written,
  // not just the group table.
  const ImageSnapshot before(ram_);
  EXPECT_EQ(outcome_of([&] { build(text); }),
            refusal<std::runtime_error>(kRepeatedGroupHeadMessage));
  EXPECT_TRUE(before.matches(ram_));
}

// The port's calls, served on a fresh frame.
class NamePortCallTest : public ::testing::Test {
 protected:
  // Follows the guest calling convention: arguments go in through a0 and a1, and the result is
  // read from v0.
  std::uint32_t serve(std::uint32_t routine, std::uint32_t a0, std::uint32_t a1 = 0) {
    frame_.set_word(PortRegister::kA0, a0);
    frame_.set_word(PortRegister::kA1, a1);
    serve_name_port_call(frame_, routine);
    return frame_.word(PortRegister::kV0);
  }

  GuestRam ram_;
  ChartPortFrame frame_{ram_};
};

TEST_F(NamePortCallTest, FrameStartsWithTheStackAndGlobalPointers) {
  for (std::size_t r = 0; r < kPortRegisterCount; ++r) {
    const auto reg = static_cast<PortRegister>(r);
    const std::int64_t expected = reg == PortRegister::kSp   ? 0x1FFFE00
                                  : reg == PortRegister::kGp ? 0x23DAF0
                                                             : 0;
    EXPECT_EQ(frame_.reg(reg), expected) << r;
  }
}

// The two words of the slot are copied to the address in a1, which lies 0x100 below the initial
// stack pointer and is read back through the frame. The slot is then marked as used with 0 and
// 0xFFFFFFFF, and the rollback restores it.
TEST_F(NamePortCallTest, SlotQueryAnswersOnThePrivateStackAndConsumesTheSlot) {
  ram_.store32(0x238AB0, 0x1360010);
  ram_.store32(0x238AB4, 77);
  const ImageSnapshot before(ram_);
  GuestTransaction transaction(ram_);
  EXPECT_EQ(serve(0x1007D8, 1, 0x1FFFD00), 1u);
  EXPECT_EQ(frame_.load32(0x1FFFD00), 0x1360010u);
  EXPECT_EQ(frame_.load32(0x1FFFD04), 77u);
  EXPECT_EQ(ram_.load32(0x238AB0), 0u);
  EXPECT_EQ(ram_.load32(0x238AB4), 0xFFFFFFFFu);
  transaction.rollback();
  EXPECT_TRUE(before.matches(ram_));
}

// The word at 0x1E41C60 is passed on as the result. A non-zero word at 0x1E497E0 overrides both
// answers: result and buttons become 0 although the other two values are still set.
TEST_F(NamePortCallTest, PadReadGivesTheHeldButtonsUnlessThePadIsTaken) {
  ram_.store16(0x1E41C68, 0x0050);
  EXPECT_EQ(serve(0x15FDE0, 0x1FFFD10), 0u);
  EXPECT_EQ(frame_.load16(0x1FFFD10), 0x0050u);
  ram_.store32(0x1E41C60, 1);
  EXPECT_EQ(serve(0x15FDE0, 0x1FFFD10), 1u);
  ram_.store32(0x1E497E0, 1);
  EXPECT_EQ(serve(0x15FDE0, 0x1FFFD10), 0u);
  EXPECT_EQ(frame_.load16(0x1FFFD10), 0u);
}

// Both allocation routines draw on the same next free address at 0x1360000. A request of 8 moves
// it on by 16, from 0x1360010 to 0x1360020. The release is accepted because its argument equals
// the word at 0x1360004.
TEST_F(NamePortCallTest, AllocationsComeFromTheArena) {
  ram_.store32(0x1360000, 0x1360010);
  EXPECT_EQ(serve(0x10FAD0, 8), 0x1360010u);
  EXPECT_EQ(serve(0x17A560, 8), 0x1360020u);
  ram_.store32(0x1360004, 0x1360010);
  serve(0x151F10, 0x1360010);
}

TEST_F(NamePortCallTest, EveryOtherCallIsRefusedWithoutAStore) {
  struct Case {
    const char* name;
    std::uint32_t routine;
    std::uint32_t a0;
    std::uint32_t slot_address;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"slot 2", 0x1007D8, 2, 0x1360010, kUnknownNameSlotMessage},
      {"slot not ready", 0x1007D8, 1, 0, kNameSlotNotReadyMessage},
      {"release of another file", 0x151F10, 0x1360020, 0x1360010, kNameFileReleaseMessage},
      {"input owner", 0x1600F8, 0, 0x1360010, kPrivateInputOwnerMessage},
      {"another routine", 0x1600F0, 0, 0x1360010, kUnknownNameBoundaryMessage},
      {"arena never set up", 0x10FAD0, 4, 0x1360010, kNameArenaExhaustedMessage},
  };
  // The file that may be released. The release case passes 0x1360020 instead and is refused.
  ram_.store32(0x1360004, 0x1360010);
  for (const Case& c : cases) {
    ram_.store32(0x238AB0, c.slot_address);
    // Taken after the slot address is stored, so the case's own preparation is part of the
    // expected image.
    const ImageSnapshot before(ram_);
    GuestTransaction transaction(ram_);
    EXPECT_EQ(outcome_of([&] { serve(c.routine, c.a0, 0x1FFFD00); }),
              refusal<std::runtime_error>(c.message))
        << c.name;
    transaction.rollback();
    EXPECT_TRUE(before.matches(ram_)) << c.name;
  }
}

TEST(NameTextCursor, EndsAtTheLastByteOrTheEndByteAndSkipsLineEnds) {
  GuestRam ram;
  ChartPortFrame frame(ram);
  // The cursor is three words: start of the text, its size in bytes and the current position.
  const std::uint32_t cursor = 0x200000;
  const std::uint32_t text = 0x200100;
  const std::vector<std::uint8_t> bytes = {0x88, 0x40, 0x0D, 0x0A, 0x0D, 0x0A, 0x88, 0x41, 0x1A};
  ram.write(text, bytes);
  ram.store32(cursor, text);
  ram.store32(cursor + 4, static_cast<std::uint32_t>(bytes.size()));
  ram.store32(cursor + 8, text);
  EXPECT_FALSE(text_cursor_at_end(frame, cursor));
  advance_text_cursor(frame, cursor);
  // One step passes the two-byte character and both line ends after it: 2 + 2 + 2 = 6.
  EXPECT_EQ(ram.load32(cursor + 8), text + 6);
  EXPECT_FALSE(text_cursor_at_end(frame, cursor));
  advance_text_cursor(frame, cursor);
  EXPECT_EQ(ram.load32(cursor + 8), text + 8);
  // Offset 8 is the last of the nine bytes and also holds the end byte 0x1A.
  EXPECT_TRUE(text_cursor_at_end(frame, cursor));
  // Only line ends up to the last byte: ended, the stored position untouched.
  ram.store32(cursor + 8, text + 2);
  ram.store32(cursor + 4, 6);
  EXPECT_TRUE(text_cursor_at_end(frame, cursor));
  EXPECT_EQ(ram.load32(cursor + 8), text + 2);
}

}  // namespace
}  // namespace hq7
