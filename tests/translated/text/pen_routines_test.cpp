/*
 * Calls the pen routines at their guest addresses and compares the pen's bytes afterwards with
 * what they should hold. The first test drives one pen through a table of cases: it snapshots the
 * pen, patches the snapshot with the bytes a case should change, makes the call and compares the
 * whole pen, so a stray store fails as surely as a missing one. The cases share that pen in order,
 * and the getter checks at the end rely on what earlier cases stored. The second test covers the
 * copy of a colour into a buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"

namespace hq7 {
namespace {

using fixtures::RecordingStandIns;
using fixtures::SyntheticFontObject;

constexpr std::uint32_t kDefaultSize = 0x16BF88;

// A pen routine's call and what it leaves: the pen's bytes that change and v0 when it answers.
struct Byte {
  // Counted from the pen's first byte, so it also indexes the snapshot in the test loop.
  std::uint32_t offset;
  std::uint8_t value;
};
struct Case {
  const char* name;
  std::uint32_t routine;
  // The registers after a0; the loop puts the pen in a0 itself.
  std::vector<std::pair<int, std::uint32_t>> arguments;
  std::vector<Byte> changes;
  bool answers;
  // Compared with v0 just when answers is true; otherwise it is a filler 0.
  std::uint32_t result;
};

// Splits a word into its four bytes in the guest's little-endian order, low byte first: 0x1FF at
// offset 8 becomes FF at 8, 01 at 9 and 00 at 10 and 11.
std::vector<Byte> word_at(std::uint32_t offset, std::uint32_t value) {
  return {{offset, static_cast<std::uint8_t>(value)},
          {offset + 1, static_cast<std::uint8_t>(value >> 8)},
          {offset + 2, static_cast<std::uint8_t>(value >> 16)},
          {offset + 3, static_cast<std::uint8_t>(value >> 24)}};
}

TEST(PenRoutines, EachSetsOrAnswersItsFieldOfThePen) {
  SyntheticFontObject font{SyntheticFontObject::TextLayout::kLeftOut};
  RecordingStandIns stand_ins(font.ram());
  stand_ins.add(font.table(), kDefaultSize, SyntheticFontObject::kDefaultSize);
  const std::uint32_t pen = font.pens[1];
  // Every byte of the pen distinct, so that a store at a wrong place shows.
  for (std::uint32_t offset = 4; offset < FontPen::kSecondPenSize; ++offset) {
    // Filling starts at offset 4, which leaves the pen's first word as the fixture wrote it.
    font.ram().store8(pen + offset, static_cast<std::uint8_t>(0x10 + offset));
  }
  // Read after the fill, because the first case adds 0xFFFFFFF9, which is -7, to this value.
  const std::uint32_t x = font.ram().load32(pen + FontPen::kX);
  const std::uint32_t a0 = pen;

  const std::vector<Case> cases = {
      {"x moves", 0x1682F8, {{kA1, 0xFFFFFFF9}}, word_at(FontPen::kX, x - 7), false, 0},
      {"kind", 0x168318, {{kA1, 3}}, word_at(FontPen::kKind, 3), false, 0},
      {"kind 255 stays", 0x168318, {{kA1, 255}}, {}, false, 0},
      {"kind, framed", 0x1684F0, {{kA1, 0x1FF}}, word_at(FontPen::kKind, 0x1FF), false, 0},
      {"kind 255 stays, framed", 0x1684F0, {{kA1, 255}}, {}, false, 0},
      {"size", 0x168340, {{kA1, 18}}, word_at(FontPen::kSize, 18), true, 18},
      {"size 0 is the default", 0x168340, {{kA1, 0}}, word_at(FontPen::kSize, 24), true, 24},
      {"size 255 stays", 0x168340, {{kA1, 255}}, {}, true, 255},
      {"line spacing", 0x168380, {{kA1, 9}}, word_at(FontPen::kLineSpacing, 9), false, 0},
      {"letter spacing",
       0x168390,
       {{kA1, 0xFFFFFFFE}},
       word_at(FontPen::kLetterSpacing, 0xFFFFFFFE),
       false,
       0},
      {"colour",
       0x1683A0,
       {{kA1, 0x1A1}, {kA2, 0x2B2}, {kA3, 0x3C3}},
       {{FontPen::kColour, 0xA1}, {FontPen::kColour + 1, 0xB2}, {FontPen::kColour + 2, 0xC3}},
       false,
       0},
      {"second colour",
       0x1683C8,
       {{kA1, 0x1A1}, {kA2, 0x2B2}, {kA3, 0x3C3}},
       {{FontPen::kSecondColour, 0xA1},
        {FontPen::kSecondColour + 1, 0xB2},
        {FontPen::kSecondColour + 2, 0xC3}},
       false,
       0},
      {"ruby offset",
       0x1686D0,
       {{kA1, 0xFFFFFFFD}},
       word_at(FontPen::kRubyOffset, 0xFFFFFFFD),
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> expected(FontPen::kSecondPenSize);
    for (std::uint32_t offset = 0; offset < expected.size(); ++offset) {
      // Taken afresh for each case, since the cases before it have already changed the pen.
      expected[offset] = font.ram().load8(pen + offset);
    }
    for (const Byte& change : c.changes) expected[change.offset] = change.value;
    std::vector<std::pair<int, std::uint32_t>> registers = {{kA0, a0}};
    registers.insert(registers.end(), c.arguments.begin(), c.arguments.end());
    const GuestContext after = font.call(c.routine, registers);
    for (std::uint32_t offset = 0; offset < expected.size(); ++offset) {
      EXPECT_EQ(font.ram().load8(pen + offset), expected[offset]) << offset;
    }
    if (c.answers) {
      EXPECT_EQ(after.w(kV0), c.result);
    }
  }
  // Only the size 0 asked for the default size.
  EXPECT_EQ(stand_ins.calls_to(kDefaultSize).size(), 1u);

  // The spacing getters answer what the setters stored.
  EXPECT_EQ(font.call(0x168388, {{kA0, pen}}).w(kV0), 9u);
  // These two answers depend on the line spacing and letter spacing cases having run last on those
  // fields.
  EXPECT_EQ(font.call(0x168398, {{kA0, pen}}).w(kV0), 0xFFFFFFFEu);
}

TEST(PenRoutines, TheColourCopyGoesByteByByte) {
  SyntheticFontObject font;
  const std::uint32_t pen = font.pens[0];
  font.ram().store32(pen + FontPen::kColour, 0x44332211);
  // An odd address, where a word store would not be aligned; the byte after the four copied ones
  // is set to 0x99 to show a copy that runs on.
  constexpr std::uint32_t kBuffer = 0x250003;
  font.ram().store8(kBuffer + 4, 0x99);
  EXPECT_EQ(font.call(FontPen::kCopyColour, {{kA0, kBuffer}, {kA1, pen}}).w(kV0), kBuffer);
  EXPECT_EQ(font.ram().load32(kBuffer), 0x44332211u);
  EXPECT_EQ(font.ram().load8(kBuffer + 4), 0x99);
}

}  // namespace
}  // namespace hq7
