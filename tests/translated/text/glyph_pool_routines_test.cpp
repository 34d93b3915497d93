/*
 * Tests the guest routines that hand out glyph records from a pool and walk over them with a
 * cursor: taking, indexing, recolouring, setting alpha, asking for fades and clearing. A pool's
 * used count decides which records are live, and the cursor node that the pool points to holds the
 * walk's index and remaining steps. Tests often set the count directly instead of taking records
 * one by one. Several compare whole memory images, so a stray write anywhere in guest memory fails
 * them. One test enters routines in the middle, with a stack frame built by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"
#include "guest/glyph_capture.h"
#include "guest/glyph_cursor.h"
#include "guest/guest_access.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "text/font_testing.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::message_of;
using fixtures::SyntheticFontObject;

// Guest addresses of the routines under test. The first two take a pool, kSetRange takes a cursor
// node, and the rest take a list.
constexpr std::uint32_t kTake = 0x169C70;
constexpr std::uint32_t kRecordAt = 0x169C40;
constexpr std::uint32_t kSetRange = GlyphNode::kSetRange;
constexpr std::uint32_t kRecolour = 0x1689A8;
constexpr std::uint32_t kSetAlpha = 0x168AC8;
constexpr std::uint32_t kSetAlphaStep = 0x168BC8;
constexpr std::uint32_t kFading = 0x168C60;
constexpr std::uint32_t kClearList = 0x168968;
constexpr std::uint32_t kListCount = 0x168990;

constexpr std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
// Passes a signed index in an unsigned register word: -1 becomes 0xFFFFFFFF, which the guest code
// reads as -1 again.
constexpr std::uint32_t word(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Fixture over both lists of the synthetic font. Most tests use list 1, whose pool of 100 records
// is small enough to fill.
class GlyphPoolRoutinesTest : public testing::Test {
 protected:
  // The block size for comparing images. An image has to be a whole number of blocks long, because
  // each comparison reads a full block.
  static constexpr std::uint32_t kPage = 4096;

  GuestRam& ram() { return font_.ram(); }
  std::uint64_t nested(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0,
                       std::uint64_t a2 = 0) {
    return NestedGuestCall(font_.dispatcher(), ram(), routine, a0, a1, a2, 0, nullptr);
  }
  std::uint32_t record(std::uint32_t list, std::uint32_t index) const {
    return font_.records[list] + GlyphRecord::kSize * index;
  }
  std::uint32_t used(std::uint32_t list) {
    return ram().load32(font_.pools[list] + GlyphPool::kUsed);
  }
  // Changes only the count. The records keep their old contents, so a test that needs certain
  // values in them must store those itself.
  void set_used(std::uint32_t list, std::uint32_t count) {
    ram().store32(font_.pools[list] + GlyphPool::kUsed, count);
  }
  // The pool holds the address of its cursor node, so the node is found by reading guest memory
  // and not by an offset from the pool.
  std::uint32_t cursor(std::uint32_t list) {
    return ram().load32(font_.pools[list] + GlyphPool::kNode);
  }
  // The addresses whose bytes differ from `image`, found page by page.
  std::vector<std::uint32_t> differing_bytes(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint32_t> differing;
    const std::uint8_t* bytes = ram().bytes().data();
    for (std::uint32_t page = 0; page < image.size(); page += kPage) {
      if (std::memcmp(bytes + page, image.data() + page, kPage) == 0) continue;
      for (std::uint32_t address = page; address < page + kPage; ++address) {
        if (bytes[address] != image[address]) differing.push_back(address);
      }
    }
    return differing;
  }
  // Writes back only the bytes that differ, which is far cheaper than copying the whole image
  // between cases. The list of addresses is complete before the first store.
  void restore(const std::vector<std::uint8_t>& image) {
    for (const std::uint32_t address : differing_bytes(image))
      ram().store8(address, image[address]);
  }
  // Both values are read as signed, since a range may start below 0 and a remaining count may wrap
  // to a negative number.
  GlyphCursorPosition position(std::uint32_t list) {
    return {static_cast<std::int32_t>(ram().load32(cursor(list) + GlyphNode::kIndex)),
            static_cast<std::int32_t>(ram().load32(cursor(list) + GlyphNode::kRemaining))};
  }

  SyntheticFontObject font_;
};

TEST_F(GlyphPoolRoutinesTest, TakesStopOneRecordShortOfTheCapacity) {
  // The second list's pool holds 100 records: the 99th take hands out record 98, the 100th
  // nothing, and the count then reads the capacity.
  for (std::uint32_t take = 1; take <= 99; ++take) {
    ASSERT_EQ(nested(kTake, font_.pools[1]), record(1, take - 1)) << take;
  }
  EXPECT_EQ(used(1), 99u);
  // Taken twice because the first failing take raises the count from 99 to 100; the second must
  // leave it there and not go on to 101.
  for (int failed = 0; failed < 2; ++failed) {
    EXPECT_EQ(nested(kTake, font_.pools[1]), 0u);
    EXPECT_EQ(used(1), 100u);
  }
  EXPECT_EQ(nested(0x169CB0, font_.pools[1]), 100u);
  EXPECT_EQ(nested(0x169CB8, font_.pools[1]), 100u);
  EXPECT_EQ(nested(kListCount, font_.lists[1]), 100u);

  // The record never handed out is reachable by index once the count reads 100.
  EXPECT_EQ(nested(kRecordAt, font_.pools[1], 99), record(1, 99));
  // The index is checked as a signed number against the used count: 100 is one past the end, and
  // negative values are refused instead of wrapping into the pool.
  for (const std::int32_t index : {100, -1, INT_MIN}) {
    EXPECT_EQ(nested(kRecordAt, font_.pools[1], word(index)), 0u) << index;
  }
  EXPECT_EQ(used(0), 0u);
}

TEST_F(GlyphPoolRoutinesTest, TheCursorMethodsFollowTheCursorArithmetic) {
  struct Case {
    std::int32_t first, last, used;
    GlyphCursorPosition expected;
  };
  // The last index is cut to used - 1 and the remaining count is last - first + 1, or 0 for an
  // empty range. The first index is not cut: -3 to 2 gives 6 steps. With INT_MIN the last becomes
  // 9, and 9 - INT_MIN + 1 wraps to INT_MIN + 10.
  const Case cases[] = {
      {5, 3, 10, {5, 0}},
      {0, 1000, 10, {0, 10}},
      {9, 9, 10, {9, 1}},
      {-3, 2, 10, {-3, 6}},
      {7, -1, 10, {7, 0}},
      {0, 5, 0, {0, 0}},
      // The count wraps to a negative remaining: no step.
      {INT_MIN, INT_MAX, 10, {INT_MIN, INT_MIN + 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " of " << c.used);
    // The host-side arithmetic and the guest routine are held to the same table, so neither can
    // drift from the other unnoticed.
    EXPECT_EQ(GlyphCursor::set_range(c.first, c.last, c.used), c.expected);
    set_used(1, word(c.used));
    nested(kSetRange, cursor(1), word(c.first), word(c.last));
    EXPECT_EQ(position(1), c.expected);
    // A step answers 1 and uses up one of the remaining count only while that is above 0. Zero and
    // the wrapped negative count both answer 0 and stay as they are.
    const bool steps = c.expected.remaining > 0;
    EXPECT_EQ(nested(GlyphNode::kStep, cursor(1)), steps ? 1u : 0u);
    EXPECT_EQ(position(1).remaining, c.expected.remaining - (steps ? 1 : 0));
  }

  set_used(1, 7);
  nested(GlyphNode::kRewind, cursor(1));
  EXPECT_EQ(position(1), (GlyphCursorPosition{0, 7}));
  EXPECT_EQ(GlyphCursor::rewind(7), position(1));

  // next hands out the record at the index (0 outside the live records) and moves on.
  for (const std::int32_t index : {3, -1, 7}) {
    ram().store32(cursor(1) + GlyphNode::kIndex, word(index));
    const std::uint32_t expected = GlyphCursor::holds(index, 7) ? record(1, word(index)) : 0;
    EXPECT_EQ(nested(GlyphNode::kNext, cursor(1)), expected) << index;
    // The index moves on even when no record was handed out. That lets a walk that starts at -3
    // pass its three empty steps and arrive at record 0.
    EXPECT_EQ(position(1).index, index + 1);
  }
}

// The three range walkers over ten live records of the second list.
struct Walker {
  std::uint32_t routine;
  // The fields it writes, with their new bytes.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes;
};

TEST_F(GlyphPoolRoutinesTest, RangeWalkersChangeOnlyTheLiveRecordsOfTheRange) {
  constexpr std::uint32_t kAlpha = bits(100.0f);
  constexpr std::uint32_t kStep = bits(-0.5f);
  // Lays a word out as guest memory holds it, low byte first: 100.0f is 0x42C80000 and becomes 00
  // 00 C8 42.
  const auto bytes_of = [](std::uint32_t value) {
    return std::vector<std::uint8_t>{
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  };
  const Walker walkers[] = {
      {kRecolour, {{GlyphRecord::kRed, {0xA1, 0xB2, 0xC3}}}},
      {kSetAlpha, {{GlyphRecord::kAlpha, bytes_of(kAlpha)}}},
      {kSetAlphaStep, {{GlyphRecord::kAlphaStep, bytes_of(kStep)}}},
  };
  struct Range {
    std::int32_t first, last;
    std::vector<std::uint32_t> visited;
  };
  const Range ranges[] = {
      {5, 3, {}},
      {0, 1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {9, 9, {9}},
      // Three steps whose record is 0 come first; they change nothing, at address 0 or anywhere.
      {-3, 2, {0, 1, 2}},
  };
  // Fills eleven records although only ten are live, so a walker that runs one too far changes a
  // known byte. The value depends on record and offset: record 2 at offset 5 holds 0x47.
  for (std::uint32_t i = 0; i < 11; ++i) {
    for (std::uint32_t offset = 0; offset < GlyphRecord::kSize; ++offset) {
      ram().store8(record(1, i) + offset, static_cast<std::uint8_t>(0x40 + i + offset));
    }
  }
  set_used(1, 10);

  for (const Walker& walker : walkers) {
    for (const Range& range : ranges) {
      SCOPED_TRACE(testing::Message() << guest_address_text(walker.routine) << " " << range.first
                                      << ".." << range.last);
      const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
      // The colour arguments are wider than a byte on purpose: 0x1A1 must be stored as 0xA1
      // without spilling into the next channel. The last argument is the float value for the two
      // alpha walkers.
      const GuestContext after = font_.call(walker.routine,
                                            {{kA0, font_.lists[1]},
                                             {kA1, word(range.first)},
                                             {kA2, word(range.last)},
                                             {kA3, 0x1A1},
                                             {kT0, 0x2B2},
                                             {kT1, 0x3C3}},
                                            walker.routine == kSetAlpha ? kAlpha : kStep);
      // A walker must release its whole stack frame on each path, including the empty range.
      EXPECT_EQ(after.w(kSp), kScratchpadStackTop);

      std::vector<std::uint8_t> expected = before;
      for (const std::uint32_t index : range.visited) {
        for (const auto& [field, bytes] : walker.writes) {
          std::copy(bytes.begin(), bytes.end(), expected.begin() + record(1, index) + field);
        }
      }
      // The cursor's index and remaining count are the walk's own.
      const std::uint32_t node = cursor(1);
      // Takes over whatever the walk left in the cursor, so these fields do not count as
      // differences. The remaining count is checked on its own below.
      for (std::uint32_t offset = GlyphNode::kIndex; offset < GlyphNode::kSize; ++offset) {
        expected[node + offset] = ram().bytes()[node + offset];
      }
      // Compares with an empty list instead of testing for equality, so a failure prints the
      // addresses that changed.
      EXPECT_EQ(differing_bytes(expected), std::vector<std::uint32_t>{});
      EXPECT_EQ(position(1).remaining, 0);
      // Puts the pattern and the cursor back, so the next range starts from the same memory.
      restore(before);
    }
  }
}

TEST_F(GlyphPoolRoutinesTest, TheFadeQueryStopsAtTheFirstFadingGlyph) {
  constexpr std::uint32_t kDenormal = 0x00000001;
  constexpr std::uint32_t kInfinity = 0x7F800000;
  struct Glyph {
    std::uint32_t alpha, step;
  };
  struct Case {
    const char* name;
    std::vector<Glyph> glyphs;
    std::uint32_t fading;
    std::string message;
  };
  // A glyph counts as fading while its step is not 0 and its alpha has not reached the end it
  // moves to: full alpha for a positive step, 0 for a negative one. The denormal alpha under a
  // step of -0.0 gives no error, which shows that a still glyph's alpha is not examined. A
  // finished glyph does not end the walk, so the next one can still raise the error.
  const Case cases[] = {
      {"no glyphs", {}, 0, ""},
      {"still", {{bits(64.0f), bits(0.0f)}, {kDenormal, bits(-0.0f)}}, 0, ""},
      {"faded in to the full alpha", {{fixtures::kFullAlphaValue, bits(2.0f)}}, 0, ""},
      {"fading in", {{bits(127.0f), bits(2.0f)}}, 1, ""},
      {"faded out", {{bits(0.0f), bits(-0.5f)}, {bits(-0.0f), bits(-1.0f)}}, 0, ""},
      // It answers without reading the glyph after the fading one.
      {"fading out", {{bits(0.25f), bits(-0.5f)}, {kDenormal, kInfinity}}, 1, ""},
      {"a non-normal alpha",
       {{bits(0.0f), bits(-0.5f)}, {kDenormal, bits(1.0f)}},
       0,
       "Unsupported EE scalar input"},
      {"a non-normal step", {{bits(64.0f), kInfinity}}, 0, "Unsupported EE scalar input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t i = 0; i < c.glyphs.size(); ++i) {
      ram().store32(record(0, i) + GlyphRecord::kAlpha, c.glyphs[i].alpha);
      ram().store32(record(0, i) + GlyphRecord::kAlphaStep, c.glyphs[i].step);
    }
    // Makes exactly this case's glyphs live; records stored by a longer case before it are then
    // out of reach.
    set_used(0, static_cast<std::uint32_t>(c.glyphs.size()));
    std::uint64_t result = 0;
    // An empty message means that the call ended normally. Only then was result assigned, so only
    // then is it compared.
    EXPECT_EQ(message_of([&] { result = nested(kFading, font_.lists[0]); }), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(result, c.fading);
    }
  }
}

TEST_F(GlyphPoolRoutinesTest, ClearingAFullListStartsItAgainAtRecordZero) {
  set_used(1, 99);
  // The failing take moves the count from 99 to the capacity of 100, the state that the clear has
  // to recover from.
  EXPECT_EQ(nested(kTake, font_.pools[1]), 0u);
  ram().store32(font_.lists[1] + GlyphList::kPackX, 40);
  ram().store32(font_.lists[1] + GlyphList::kPackY, 24);
  ram().store32(font_.lists[1] + GlyphList::kRowHeight, 12);
  ram().store32(record(1, 0) + GlyphRecord::kX0, 77);

  nested(kClearList, font_.lists[1]);
  EXPECT_EQ(used(1), 0u);
  for (const std::uint32_t field : {GlyphList::kPackX, GlyphList::kPackY, GlyphList::kRowHeight}) {
    EXPECT_EQ(ram().load32(font_.lists[1] + field), 0u) << field;
  }
  // Clearing resets the count and the packing cursor but leaves the records' bytes alone, so a
  // record taken again still holds old values until an adder fills it.
  EXPECT_EQ(ram().load32(record(1, 0) + GlyphRecord::kX0), 77u);
  EXPECT_EQ(nested(kTake, font_.pools[1]), record(1, 0));
}

TEST_F(GlyphPoolRoutinesTest, AFullPoolRefusesEachAdderBeforeItWrites) {
  struct Case {
    const char* adder;
    std::uint32_t routine;
    std::uint32_t argument;
    // How many records are still free before the adder runs.
    std::uint32_t free;
  };
  // Each adder fails on its first take with nothing free. A line takes three records in turn, so
  // one or two free ones let it place its left piece, or its left and middle, before it fails.
  const Case cases[] = {
      {"character", 0x168DD0, font_.entry(1, 0), 0},
      {"line, at its left piece", 0x168FC0, 20, 0},
      {"line, at its middle piece", 0x168FC0, 20, 1},
      {"line, at its right piece", 0x168FC0, 20, 2},
      {"symbol", 0x169218, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adder);
    // One record of the capacity is never handed out, hence the extra 1: with 100 records and two
    // free, the count is set to 97.
    set_used(1, GlyphPool::kSecondListCapacity - 1 - c.free);
    const font_testing::ImageSnapshot before(ram());
    {
      GuestTransaction frame(ram());
      EXPECT_EQ(message_of([&] { nested(c.routine, font_.lists[1], c.argument); }),
                kGlyphPoolUpdateMessage);
      // A failed take answers record address 0, so an adder that went on writing would hit the
      // lowest guest addresses. They are read while the transaction is still open, before any
      // undoing could hide such a write.
      for (std::uint32_t address = 0; address < 2 * GlyphRecord::kSize; address += 4) {
        ASSERT_EQ(ram().load32(address), 0u) << address;
      }
    }
    // The whole image must match again, including the used count and the pieces that a line had
    // already placed.
    EXPECT_TRUE(before.matches(ram()));
  }
}

// Enters two walkers at inner addresses, as if a run had been interrupted there. The registers and
// the frame must then hold all that the rest of the walk needs, because the routine's opening part
// does not run.
TEST_F(GlyphPoolRoutinesTest, WalksResumeAtTheirLoopHeadsAndCallReturns) {
  constexpr std::uint32_t kFrameTop = kScratchpadStackTop - 48;
  constexpr std::uint32_t kSavedRa = 0x16B300;
  set_used(1, 6);
  HandRun hand(font_.machine, {kScratchpadBase, kScratchpadStackTop}, true);

  // The recolour walker at its loop head, two steps left from record 3: its frame holds ra and
  // the colour, s0 the cursor.
  hand.context.set_w(kSp, kFrameTop);
  // The frame is 48 bytes, with the return address at 24 and the three colour words at 32, 36 and
  // 40. Ending at kSavedRa later proves that the address came from this frame and not from a
  // register.
  guest_store64(hand.memory, kFrameTop + 24, kSavedRa);
  guest_store32(hand.memory, kFrameTop + 32, 0x11);
  guest_store32(hand.memory, kFrameTop + 36, 0x22);
  guest_store32(hand.memory, kFrameTop + 40, 0x33);
  hand.context.set_w(kS0, cursor(1));
  ram().store32(cursor(1) + GlyphNode::kIndex, 3);
  ram().store32(cursor(1) + GlyphNode::kRemaining, 2);
  hand.run_translation(kRecolour, 0x168A00);
  EXPECT_EQ(hand.context.pc, kSavedRa);
  EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const bool recoloured = i == 3 || i == 4;
    // Starting at index 3 with two steps left, the walk must reach records 3 and 4 and leave the
    // other four live records at 0.
    EXPECT_EQ(ram().load8(record(1, i) + GlyphRecord::kRed), recoloured ? 0x11 : 0) << i;
    EXPECT_EQ(ram().load8(record(1, i) + GlyphRecord::kBlue), recoloured ? 0x33 : 0) << i;
  }

  // The fade query at the head after a glyph that faded in: the next glyph is fading.
  hand.context.set_w(kSp, kScratchpadStackTop - 16);
  hand.context.set_w(kS0, cursor(1));
  guest_store64(hand.memory, kScratchpadStackTop - 16 + 8, kSavedRa);
  ram().store32(cursor(1) + GlyphNode::kIndex, 5);
  ram().store32(cursor(1) + GlyphNode::kRemaining, 1);
  ram().store32(record(1, 5) + GlyphRecord::kAlphaStep, bits(1.0f));
  hand.run_translation(kFading, 0x168CA4);
  EXPECT_EQ(hand.context.pc, kSavedRa);
  EXPECT_EQ(hand.context.w(kV0), 1u);

  struct Refused {
    std::uint32_t routine, pc;
  };
  // These addresses lie inside the routines but are not places where a run may resume. Such an
  // entry must be refused with a message that names the routine and the address, instead of
  // running on with a half-built frame.
  for (const Refused& r : {Refused{kRecolour, 0x1689AC}, Refused{kFading, 0x168C94},
                           Refused{0x169CC0, 0x169CC4}, Refused{0x169E68, 0x169E6C}}) {
    EXPECT_EQ(message_of([&] { hand.run_translation(r.routine, r.pc); }),
              "Translated routine " + routine_name_text(r.routine) + " cannot resume at " +
                  guest_address_text(r.pc));
  }
}

// The second pen takes the first pen's x. Its y is the first pen's 80 less its own size of 12,
// moved by the signed offset of -3, which gives 65.
TEST_F(GlyphPoolRoutinesTest, TheSecondPenIsPlacedAtTheFirst) {
  ram().store32(font_.pens[0] + FontPen::kX, 100);
  ram().store32(font_.pens[0] + FontPen::kY, 80);
  ram().store32(font_.pens[1] + FontPen::kSize, 12);
  ram().store32(font_.pens[1] + FontPen::kRubyOffset, word(-3));
  nested(0x169E68, font_.font);
  EXPECT_EQ(ram().load32(font_.pens[1] + FontPen::kX), 100u);
  EXPECT_EQ(ram().load32(font_.pens[1] + FontPen::kY), 65u);
  EXPECT_EQ(ram().load32(font_.font + FontObject::kRubyBound), 84u);
  // The routine at 0x169E60 answers the same bound that the placing has just stored in the font
  // object.
  EXPECT_EQ(nested(0x169E60, font_.font), 84u);
}

}  // namespace
}  // namespace hq7
