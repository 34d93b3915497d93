// The panel packet builders word for word against their layouts (the sprite in both drawing
// contexts, the one-register packet, the slice upload, the transfer in slices, the register
// list, the TEX0 value), the transfer's BREAK on a width of 0, the code list's cell kinds and
// its refusal past its buffer, the wrappers' jumps, and the resume points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "guest/guest_transaction.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::RecordingStandIns;

// Entry addresses of the routines under test, used both to call them and to name them in refusal
// messages.
constexpr std::uint32_t kCodeList = 0x135B50;
constexpr std::uint32_t kMemoryPanel = 0x135BF8;
constexpr std::uint32_t kPointerReset = 0x135C30;
constexpr std::uint32_t kHotSpotValue = 0x135C60;
constexpr std::uint32_t kPanelController = 0x135C78;
constexpr std::uint32_t kNothing = 0x135C90;
constexpr std::uint32_t kTex0 = 0x135CC0;
constexpr std::uint32_t kSprite = 0x135CF8;
constexpr std::uint32_t kOneRegister = 0x1361F0;
constexpr std::uint32_t kImageUpload = 0x136258;
constexpr std::uint32_t kTransfer = 0x1363C8;
constexpr std::uint32_t kRegisterList = 0x136548;

// Targets that the code list and the wrappers go on to. The fixture registers recorders at these
// addresses, so their arguments can be inspected without running the real routines.
constexpr std::uint32_t kCulpritPanel = 0x14B0B0;
constexpr std::uint32_t kMemoryPanelOpen = 0x14CD10;
constexpr std::uint32_t kPointerResetWrapper = 0x14D538;
constexpr std::uint32_t kHotSpotValueRoutine = 0x14D498;
constexpr std::uint32_t kPanelControllerRoutine = 0x147890;

constexpr std::uint32_t kPacket = 0x1AA0000;
constexpr std::uint32_t kList = 0x300000;
// A call from here returns to the address plus 8, past the jump and its delay slot; the tests
// check the final pc against that.
constexpr std::uint32_t kCallSite = 0x14A75C;
constexpr std::uint32_t kSentinel = 0xA5A5A5A5;
// A stack in guest RAM, so that the tests can write the callers' stack arguments.
constexpr GuestStackWindow kStack{0x2F0000, 0x2F4000};

using Words = std::vector<std::uint32_t>;

// Holds a machine with the packet builders registered and their outside targets replaced by
// recorders that return 0x77, a value the tests look for to see that v0 is passed back.
class PanelPacketsTest : public ::testing::Test {
 protected:
  PanelPacketsTest() : stand_ins_(machine_.ram) {
    register_panel_packets(machine_.table);
    for (const std::uint32_t callee : {kCulpritPanel, kMemoryPanelOpen, kPointerResetWrapper,
                                       kHotSpotValueRoutine, kPanelControllerRoutine}) {
      stand_ins_.add(machine_.table, callee, 0x77);
    }
    // Fills 4096 bytes with a marker, more than the longest packet built here (896 bytes), so a
    // word left unwritten or written past the end can be told from a stored 0.
    for (std::uint32_t at = kPacket; at < kPacket + 0x1000; at += 4) ram().store32(at, kSentinel);
  }
  GuestRam& ram() { return machine_.ram; }

  // Runs entry with the registers given (a0, a1, ...) and the caller's stack arguments at sp.
  std::uint64_t run(std::uint32_t entry, const Words& registers, const Words& stack = {}) {
    fixtures::HandRun hand(machine_, kStack);
    // The first eight arguments travel in a0 to a3 and t0 to t3, so a test may list at most eight
    // in registers and must put the rest in stack.
    const int order[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (std::size_t i = 0; i < registers.size(); ++i) hand.context.set_w(order[i], registers[i]);
    hand.context.set_w(kSp, kStack.top - 0x100);
    for (std::size_t i = 0; i < stack.size(); ++i) {
      // Each stack argument takes an 8-byte slot, of which only the low word is written. The ten
      // arguments of the sprite fill 80 of the 256 bytes left above sp.
      ram().store32(kStack.top - 0x100 + 8 * static_cast<std::uint32_t>(i), stack[i]);
    }
    hand.call(entry, kCallSite);
    // Checked on each run: the routine returned to its caller and restored the stack pointer.
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kStack.top - 0x100);
    return hand.context.r(kV0);
  }
  Words words(std::uint32_t at, std::uint32_t count) {
    Words out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(ram().load32(at + 4 * i));
    return out;
  }

  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
  GuestTransaction transaction_{machine_.ram};
};

// The A+D quadword of a register write.
Words reg(std::uint32_t number, std::uint32_t low, std::uint32_t high = 0) {
  return {low, high, number, 0};
}
Words join(std::initializer_list<Words> parts) {
  Words out;
  for (const Words& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Four quadwords, each tag counting what follows it: the DMA tag covers 3, the VIF direct command
// 2 and the GIF tag one register write, with 0x8000 marking the end of the packet. The transfer
// test uses it with register 0x3F as the flush at both ends.
Words one_register(std::uint32_t number, std::uint32_t low, std::uint32_t high) {
  return join({{0x10000003, 0, 0, 0},
               {0, 0, 0, 0x50000002},
               {0x8001, 0x10000000, 14, 0},
               reg(number, low, high)});
}

// Sixteen quadwords, or 256 bytes. The DMA tag counts the 10 after it, and the direct command
// counts 7: a GIF tag, five register writes and the image tag. The pixels are not copied into the
// packet; a reference tag points at source. Base and buffer width are stored in units of 64, so
// base 0x2000 and width 640 with format 0 give 0x80 | 10 << 16. Note that width comes before
// buffer_width here, while the upload routine takes them the other way round.
Words slice(std::uint32_t source, std::uint32_t base, std::uint32_t format, std::uint32_t width,
            std::uint32_t buffer_width, std::uint32_t rows, std::uint32_t x, std::uint32_t y,
            std::uint32_t quadwords) {
  return join({{0x1000000A, 0, 0, 0},
               {0, 0, 0, 0x11000000},
               {0, 0, 0, 0x50000007},
               {5, 0x10000000, 14, 0},
               reg(0x3F, 0),
               reg(0x50, format << 24, base >> 6 | (buffer_width >> 6) << 16 | format << 24),
               reg(0x51, 0, x | y << 16),
               reg(0x52, width, rows),
               reg(0x53, 0),
               {quadwords | 0x8000, 0x08000000, 0, 0},
               {0, 0, 0, 0x50000000 | quadwords},
               {0x30000000 | quadwords, source, 0, 0},
               one_register(0x3F, 0, 0)});
}

TEST_F(PanelPacketsTest, TheSpritePacketIsItsLayoutInBothContexts) {
  // The sprite builder reads this word from guest RAM and puts it in the high half of both colour
  // writes; the bits are those of the float 1.0.
  ram().store32(0x235FE8, 0x3F800000);
  for (const std::uint32_t context : {0u, 1u}) {
    // x, y in 1/16 pixel; 100 x 50 pixels; texels 0..99 x 4..53.
    const std::uint64_t v0 =
        run(kSprite, {kPacket, 0x640, 0x320, 100, 50, 0, 4, 100},
            {54, 0x1234, 0x5678, 0x60, 0x70, 0x80808080, 7, 0x40, 0x10, context});
    // The builder returns the address just past its packet: 16 quadwords make 256 bytes.
    EXPECT_EQ(v0, kPacket + 256);
    // The two stack arguments 0x40 and 0x10 set and clear bits of the primitive word. Context 0
    // gives 0x146 and context 1 gives 0x346.
    const std::uint32_t prim = ((0x116 + 512 * context) | 0x40) & ~0x10u;
    // The sprite is drawn between two corners. Its right edge is 100 pixels x 16 = 1600 further
    // on, and the screen offsets 0x6C00 and 0x7900 are added to both corners. Texel coordinates
    // are in sixteenths plus 8, the middle of a texel, and the clamp ends at 99 and 53, one less
    // than the limits passed. The tags count 2 and 10 register writes, which with the tags
    // themselves make the 14 quadwords of the direct command.
    const Words expected = join({
        {0x1000000F, 0, 0, 0},
        {0, 0, 0, 0x5000000E},
        {2, 0x10000000, 14, 0},
        reg(0x1A, 1),
        reg(0x00, prim),
        {0x800A, 0x10000000, 14, 0},
        reg(0x3F, 0),
        reg(0x14 + context, 0x60, 0x70),
        reg(0x06 + context, 0x1234, 0x5678),
        reg(0x08 + context, 99 << 14 | 0xA, 53 << 2),
        reg(0x01, 0x80808080, 0x3F800000),
        reg(0x03, (16 * 0 + 8) | (16 * 4 + 8) << 16),
        reg(0x05, (0x640 + 0x6C00) | (0x320 + 0x7900) << 16, 7),
        reg(0x01, 0x80808080, 0x3F800000),
        reg(0x03, (16 * 100 + 8) | (16 * 54 + 8) << 16),
        reg(0x05, (0x640 + 1600 + 0x6C00) | (0x320 + 800 + 0x7900) << 16, 7),
    });
    EXPECT_EQ(words(kPacket, 64), expected) << context;
    // The first word past the packet still holds the marker, so the builder did not overrun its
    // end.
    EXPECT_EQ(ram().load32(kPacket + 256), kSentinel);
  }
  // Context 1 sets PRIM bit 9 and writes the second context's registers.
  EXPECT_EQ(ram().load32(kPacket + 64) & 0x200, 0x200u);
}

TEST_F(PanelPacketsTest, TheSmallBuildersAreTheirLayouts) {
  EXPECT_EQ(run(kOneRegister, {kPacket, 0x50, 0x11, 0x22}), kPacket + 64);
  EXPECT_EQ(words(kPacket, 16), one_register(0x50, 0x11, 0x22));

  // A quadword count of 0 is sent as 1.
  EXPECT_EQ(run(kImageUpload, {kPacket, 0x1AC0000, 0x2000, 0, 640, 64, 10, 3}, {5, 0}),
            kPacket + 256);
  // The count 1 appears in three places of the slice: the image tag, the second direct command and
  // the reference tag.
  EXPECT_EQ(words(kPacket, 64), slice(0x1AC0000, 0x2000, 0, 64, 640, 10, 3, 5, 1));

  // The register list of two triples and the empty list.
  const Words triples = {0x06, 0x10, 0x20, 0x14, 0x30, 0x40};
  for (std::uint32_t i = 0; i < triples.size(); ++i) ram().store32(kList + 4 * i, triples[i]);
  // The routine takes the list's start and its end, not a count: 24 bytes are two triples of
  // register, low word and high word. The packet is three quadwords plus one for each triple, so
  // 80 bytes.
  EXPECT_EQ(run(kRegisterList, {kPacket, kList, kList + 24}), kPacket + 80);
  EXPECT_EQ(words(kPacket, 20), join({{0x10000004, 0, 0, 0},
                                      {0, 0, 0, 0x50000003},
                                      {0x8002, 0x10000000, 14, 0},
                                      reg(0x06, 0x10, 0x20),
                                      reg(0x14, 0x30, 0x40)}));
  // Equal start and end still give a well-formed packet of 48 bytes, whose GIF tag has a loop
  // count of 0 and the end mark.
  EXPECT_EQ(run(kRegisterList, {kPacket, kList, kList}), kPacket + 48);
  EXPECT_EQ(words(kPacket, 12),
            join({{0x10000002, 0, 0, 0}, {0, 0, 0, 0x50000001}, {0x8000, 0x10000000, 14, 0}}));

  // TEX0: high word, then low word.
  run(kTex0, {kPacket, 0x1AC0000, 0x27F, 9, 8, 0});
  // The low six bits of the width 0x27F are dropped, leaving 0x240. The last size, 8, straddles
  // the two words: shifted by 30 it leaves nothing in the low word, and its upper bits become the
  // 2 in the high word.
  EXPECT_EQ(words(kPacket, 2),
            (Words{0x1AC0000 >> 6 | (0x27F & ~0x3Fu) << 8 | 0 << 20 | 9u << 26 | 8u << 30, 2}));
}

TEST_F(PanelPacketsTest, TheTransferWritesItsSlicesBetweenTwoFlushes) {
  struct Case {
    const char* what;
    std::uint32_t format, width, height;
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> quadwords;
  };
  // At width 64 a slice takes at most 112 rows, so 250 rows split into 112, 112 and 26. Quadwords
  // are the slice's bytes divided by 16: 64 x 112 x 4 / 16 = 1792 for 32 bits and 448 for 8 bits.
  // The 16-bit image has 180 bytes, counted as 11. No rows leaves just the two flushes.
  const Case cases[] = {
      {"a 32-bit image of 250 rows", 0, 64, 250, {112, 112, 26}, {1792, 1792, 416}},
      {"an 8-bit image of 112 rows", 19, 64, 112, {112}, {448}},
      {"a 16-bit image", 2, 30, 3, {3}, {11}},
      {"an image of no rows", 0, 64, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const std::uint64_t end =
        run(kTransfer, {kPacket, 0x1AC0000, 0x3000, c.format, 640, c.width, c.height, 16}, {7});
    Words expected = one_register(0x3F, 0, 0);
    std::uint32_t source = 0x1AC0000;
    std::uint32_t y = 7;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const Words s =
          slice(source, 0x3000, c.format, c.width, 640, c.rows[i], 16, y, c.quadwords[i]);
      expected.insert(expected.end(), s.begin(), s.end());
      // Each slice starts where the last one ended, both in memory and on screen: after 1792
      // quadwords the source moves on by 0x7000 bytes and y goes from 7 to 119.
      source += 16 * c.quadwords[i];
      y += c.rows[i];
    }
    const Words tail = one_register(0x3F, 0, 0);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(end, kPacket + 4 * expected.size()) << c.what;
    EXPECT_EQ(words(kPacket, static_cast<std::uint32_t>(expected.size())), expected) << c.what;
  }
}

TEST_F(PanelPacketsTest, ATransferOfWidthZeroBreaksBeforeItWrites) {
  EXPECT_EQ(message_of([&] {
              run(kTransfer, {kPacket, 0x1AC0000, 0x3000, 0, 640, 0, 8, 0});
            }),
            "Original EE BREAK at 0x136400");
  // The marker is intact, so the trap comes before even the opening flush is written.
  EXPECT_EQ(ram().load32(kPacket), kSentinel);
}

TEST_F(PanelPacketsTest, TheCodeListBecomesCellKindsAndTheCulpritPanelOpens) {
  const Words codes = {68, 76, 3, 68, 0};
  for (std::uint32_t i = 0; i < codes.size(); ++i) ram().store32(kList + 4 * i, codes[i]);
  // The cell list lives in the routine's stack frame, so its 20 bytes, five words, are copied at
  // the moment of the call; after the return they could be overwritten.
  stand_ins_.capture(kCulpritPanel, 20);
  EXPECT_EQ(run(kCodeList, {5, kList, 0xAA, 0xBB}), 0x77u);
  const auto calls = stand_ins_.calls_to(kCulpritPanel);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a1, 5u);
  // The third and fourth arguments change places on the way: 0xAA arrives in a3 and 0xBB in a2.
  EXPECT_EQ(calls[0].a2, 0xBBu);
  EXPECT_EQ(calls[0].a3, 0xAAu);
  EXPECT_EQ(calls[0].a0, calls[0].sp);
  // Code 68 becomes kind 0 and 76 becomes kind 1, while the other codes here, 3 and 0, become 2.
  EXPECT_EQ(calls[0].captured, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0,
                                                          0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));

  // 64 codes fill the list; 65, or a negative count read unsigned, would run over ra.
  stand_ins_.clear_log();
  // The buffer is 64 words, 256 bytes, and the saved return address lies directly above it, so
  // this count is the largest accepted.
  EXPECT_EQ(run(kCodeList, {64, kList, 0, 0}), 0x77u);
  for (const std::uint32_t count : {65u, 0xFFFFFFFFu}) {
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    EXPECT_EQ(message_of([&] {
                run(kCodeList, {count, kList, 0, 0});
              }),
              "135B50 code list exceeds its buffer");
    // The refusal comes before any store is left behind: guest RAM is identical for both counts.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin())) << count;
  }
}

TEST_F(PanelPacketsTest, TheWrappersJumpOnWithTheirArguments) {
  struct Case {
    std::uint32_t wrapper, target;
    Words expected;  // a0 to a3 as the target sees them
  };
  // The memory panel wrapper swaps its last two arguments; the other three pass theirs through
  // unchanged.
  const Case cases[] = {
      {kMemoryPanel, kMemoryPanelOpen, {1, 2, 4, 3}},
      {kPointerReset, kPointerResetWrapper, {1, 2, 3, 4}},
      {kHotSpotValue, kHotSpotValueRoutine, {1, 2, 3, 4}},
      {kPanelController, kPanelControllerRoutine, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Clearing the log keeps the count of one call valid for each wrapper on its own.
    stand_ins_.clear_log();
    EXPECT_EQ(run(c.wrapper, {1, 2, 3, 4}), 0x77u) << std::hex << c.wrapper;
    const auto calls = stand_ins_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, c.target);
    EXPECT_EQ((Words{calls[0].a0, calls[0].a1, calls[0].a2, calls[0].a3}), c.expected);
    EXPECT_EQ(calls[0].ra, kCallSite + 8);  // a jump: the target returns to the caller
  }
  stand_ins_.clear_log();
  // This entry calls none of the recorded targets and returns 0.
  EXPECT_EQ(run(kNothing, {9}), 0u);
  EXPECT_TRUE(stand_ins_.calls().empty());
}

TEST(PanelPacketsResume, TheTransferAndTheCodeListResumeAtTheirPoints) {
  // The transfer's calls go to its own module; the points are entered by hand instead.
  fixtures::GuestMachine machine;
  register_panel_packets(machine.table);
  RecordingStandIns stand_ins(machine.ram);
  stand_ins.add(machine.table, kCulpritPanel, 3);
  GuestTransaction transaction(machine.ram);
  struct Point {
    std::uint32_t pc;
    std::uint32_t end;  // the packets' end a run from there gives
  };
  // Each point of the transfer, entered with the frame open, 120 rows of width 64 left, s0 at the
  // packet and v0 after a flush: two slices from the set-up's end, the flush's return and the loop
  // head, one more from the return of the first slice's upload.
  for (const Point& point :
       {Point{0x136438, kPacket + 64 + 512 + 64}, Point{0x13644C, kPacket + 64 + 512 + 64},
        Point{0x136454, kPacket + 512 + 64}, Point{0x1364B0, kPacket + 64 + 256 + 64}}) {
    fixtures::HandRun hand(machine, kStack);
    // The frame is built by hand: 112 bytes with the return address at +104. Ending with sp at the
    // top of the stack and pc at the caller shows that the routine closed it.
    hand.context.set_w(kSp, kStack.top - 112);
    machine.ram.store32(kStack.top - 112 + 104, kCallSite + 8);
    hand.context.set_w(kS0, kPacket);
    hand.context.set_w(kS1, 0x1AC0000);
    hand.context.set_w(kS5, 64);
    hand.context.set_w(kS6, 120);
    hand.context.set_w(kV0, kPacket + 64);
    machine.ram.store32(hand.context.w(kSp) + 16, 0);
    machine.ram.store32(hand.context.w(kSp) + 8, 1792);
    hand.run_translation(kTransfer, point.pc);
    EXPECT_EQ(hand.context.pc, kCallSite + 8) << std::hex << point.pc;
    EXPECT_EQ(hand.context.w(kSp), kStack.top) << std::hex << point.pc;
    EXPECT_EQ(hand.context.w(kV0), point.end) << std::hex << point.pc;
  }
  for (const std::uint32_t pc : {0x135B7Cu, 0x135B90u, 0x135BB0u}) {
    stand_ins.clear_log();
    machine.ram.store32(kList, 76);
    machine.ram.store32(kList + 4, 68);
    fixtures::HandRun hand(machine);
    // The frame of 272 bytes keeps the return address at 256, right after the 64 words of the cell
    // list.
    fixtures::open_saved_frame(hand, 272, 256, kCallSite + 8);
    hand.context.set_w(kA0, 2);
    hand.context.set_w(kA1, kList);
    hand.context.set_w(kV1, pc == 0x135B90 ? 1 : 0);
    // Needed for 0x135BB0, the point after the call, where v0 is already the panel's result and
    // must be returned as it is. From the other two points the recorder supplies the same 3.
    hand.context.set_w(kV0, 3);
    hand.run_translation(kCodeList, pc);
    EXPECT_EQ(hand.context.w(kV0), 3u);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    // Resuming after the call must not open the panel a second time, while the earlier points
    // still have that one call to make.
    EXPECT_EQ(stand_ins.calls_to(kCulpritPanel).size(), pc == 0x135BB0 ? 0u : 1u);
  }
  fixtures::HandRun hand(machine);
  // 0x136440 lies between two valid points of the transfer, so being inside the routine is not
  // enough to be accepted.
  EXPECT_EQ(message_of([&] { hand.run_translation(kTransfer, 0x136440); }),
            "Translated routine 1363C8 cannot resume at 0x136440");
}

}  // namespace
}  // namespace hq7
