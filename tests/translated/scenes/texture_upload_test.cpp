// The GS texture upload routines: a texture's TEX0 value and palette flag, its upload chain byte
// for byte against the chain's layout (one IMAGE part, or pieces of 0x7FF0 quadwords and a last
// part), the record resets and the completed TEX0 with the attribute words.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_executable.h"
#include "guest/nested_guest_call.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::SyntheticExecutable;

// Runs guest routines by address on a simulated machine and compares the memory they leave with
// values worked out in the tests. The fixture writes the input records into guest RAM, fills the
// packet area with a sentinel, calls a routine and reads back the quadwords up to the returned
// end. An independent model of the chain supplies the expected quadwords. The packet has to be
// cleared before each run whose chain is read, because the check for overrun looks for the
// sentinel just past the end.
constexpr std::uint32_t kUploadChain = 0x1591F0;
constexpr std::uint32_t kResetPalette = 0x159778;
constexpr std::uint32_t kResetTexture = 0x159790;
constexpr std::uint32_t kTexture = 0x159AB8;
constexpr std::uint32_t kCompleteTex0 = 0x159BF8;

constexpr std::uint32_t kPacket = 0x300000;
constexpr std::uint32_t kTextureRecord = 0x2F0000;
constexpr std::uint32_t kPaletteRecord = 0x2F0100;
constexpr std::uint32_t kDescriptor = 0x2F0200;
constexpr std::uint32_t kAttributes = 0x2F0300;
constexpr std::uint32_t kOutput = 0x2F0400;
// Both 32-bit halves are 0xA5A5A5A5, so a half that a routine leaves alone can still be recognised
// by itself.
constexpr std::uint64_t kSentinel = 0xA5A5A5A5A5A5A5A5;

// The high word is widened before the shift, since shifting a 32-bit value by 32 would be
// undefined.
std::uint64_t load64(GuestRam& ram, std::uint32_t at) {
  return ram.load32(at) | std::uint64_t{ram.load32(at + 4)} << 32;
}
void store64(GuestRam& ram, std::uint32_t at, std::uint64_t value) {
  ram.store32(at, static_cast<std::uint32_t>(value));
  ram.store32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

struct Quad {
  std::uint64_t low;
  std::uint64_t high;
  bool operator==(const Quad&) const = default;
};

// The chain as its layout gives it, for a destination (base, width, format), a rectangle and the
// pixels, with n quadwords.
std::vector<Quad> expected_chain(std::uint64_t base, std::uint64_t buffer_width,
                                 std::uint64_t format, std::uint64_t x, std::uint64_t y,
                                 std::uint64_t width, std::uint64_t height, std::uint32_t pixels,
                                 std::uint32_t n) {
  // The count of 6 in the first tag covers the five quadwords listed after it and the image tag
  // that is pushed next, either in the loop or after it.
  std::vector<Quad> chain = {
      {0x10000006, 0x50000006ull << 32},
      {0x1000000000008004, 0x0E},
      {base << 32 | buffer_width << 48 | format << 56, 0x50},
      {x << 32 | y << 48, 0x51},
      {width | height << 32, 0x52},
      {0, 0x53},
  };
  // The count appears in both halves, and the address keeps only its low 28 bits: 0x30400000
  // becomes 0x00400000, and 0xF0400010 becomes 0x00400010.
  const auto ref = [](std::uint32_t count, std::uint32_t address) {
    return Quad{0x30000000ull | count | std::uint64_t{address & 0x0FFFFFFF} << 32,
                std::uint64_t{0x50000000u | count} << 32};
  };
  // Comparing with 0x7FF1 keeps exactly 0x7FF0 quadwords in the last part instead of leaving an
  // empty one behind. For 3 * 0x7FF0 + 5 the loop runs three times and leaves 5.
  while (n >= 0x7FF1) {
    chain.push_back({0x080000000000FFF0, 0});
    chain.push_back(ref(0x7FF0, pixels));
    // This tag's count of 1 covers the next image tag, whether that belongs to another piece or to
    // the last part.
    chain.push_back({0x10000001, 0x50000001ull << 32});
    // 0x7FF0 quadwords of 16 bytes are 0x7FF00 bytes.
    pixels += 0x7FF00;
    n -= 0x7FF0;
  }
  // The last part is pushed even when n is 0, so a width of 0 still gives 8 quadwords with zero
  // counts.
  chain.push_back({0x0800000000008000 | std::uint64_t{n}, 0});
  chain.push_back(ref(n, pixels));
  return chain;
}

class TextureUploadTest : public ::testing::Test {
 protected:
  TextureUploadTest() {
    register_texture_upload(machine_.table);
    SyntheticExecutable::data().place(ram());
  }
  GuestRam& ram() { return machine_.ram; }
  // Only a3 is set as a full 64-bit register; the other arguments are 32-bit words. The result is
  // the whole of v0.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1 = 0,
                    std::uint32_t a2 = 0, std::uint64_t a3 = 0) {
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    hand.context.set_w(kA2, a2);
    hand.context.r(kA3) = a3;
    hand.call(entry, 0x14C100);
    // Execution resumes 8 bytes after the call site, past the jump and its delay slot.
    EXPECT_EQ(hand.context.pc, 0x14C108u);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }
  // Fills the 28-byte descriptor. The four words from offset 8 have the same order as the
  // rectangle that the chain routine takes directly.
  void describe(std::uint32_t pixels, std::uint16_t buffer_width, std::uint16_t format,
                std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                std::int16_t width_log, std::int16_t height_log) {
    ram().store32(kDescriptor, pixels);
    ram().store16(kDescriptor + 4, buffer_width);
    ram().store16(kDescriptor + 6, format);
    ram().store32(kDescriptor + 8, x);
    ram().store32(kDescriptor + 12, y);
    ram().store32(kDescriptor + 16, width);
    ram().store32(kDescriptor + 20, height);
    ram().store16(kDescriptor + 24, static_cast<std::uint16_t>(width_log));
    ram().store16(kDescriptor + 26, static_cast<std::uint16_t>(height_log));
  }
  // The quadwords from the packet up to, not including, end; and that the one at end is untouched.
  std::vector<Quad> chain_until(std::uint32_t end) {
    std::vector<Quad> chain;
    for (std::uint32_t at = kPacket; at < end; at += 16)
      chain.push_back({load64(ram(), at), load64(ram(), at + 8)});
    // This holds only if clear_packet covered at least one quadword more than the chain.
    EXPECT_EQ(load64(ram(), end), kSentinel);
    return chain;
  }
  void clear_packet(std::uint32_t quadwords) {
    for (std::uint32_t at = kPacket; at < kPacket + 16 * quadwords; at += 8)
      store64(ram(), at, kSentinel);
  }

  fixtures::GuestMachine machine_;
};

TEST_F(TextureUploadTest, TheTexturesTex0AndPaletteFlag) {
  struct Case {
    std::uint16_t format;
    std::uint32_t indexed;
  };
  for (const Case& c : {Case{0x00, 0}, Case{0x02, 0}, Case{0x13, 1}, Case{0x14, 1}, Case{0x1B, 1},
                        Case{0x24, 1}, Case{0x0A, 0}, Case{0x01, 0}}) {
    clear_packet(9);
    // 7 is neither flag value, so a routine that failed to write the flag would be noticed for
    // both outcomes.
    ram().store32(kTextureRecord + 8, 7);
    describe(0x1000000, 2, c.format, 0, 0, 32, 16, 5, 4);
    EXPECT_EQ(run(kTexture, kPacket, kTextureRecord, kDescriptor, 0x2A80), kPacket + 128)
        << c.format;
    EXPECT_EQ(load64(ram(), kTextureRecord),
              0x2A80ull | 2ull << 14 | std::uint64_t{c.format} << 20 | 5ull << 26 | 4ull << 30);
    EXPECT_EQ(ram().load32(kTextureRecord + 8), c.indexed) << c.format;
    // The low three bits of the format select the factor, so 0x13 and 0x1B share entry 3, and 0x14
    // and 0x24 share entry 4.
    const std::uint32_t factor = SyntheticExecutable::kTextureSizeFactorValues[c.format & 7];
    EXPECT_EQ(chain_until(kPacket + 128),
              expected_chain(0x2A80, 2, c.format, 0, 0, 32, 16, 0x1000000, 32 * 16 * factor >> 8))
        << c.format;
  }
  // Negative size exponents are sign-extended before their shifts.
  describe(0x1000000, 1, 0, 0, 0, 4, 4, -1, -2);
  run(kTexture, kPacket, kTextureRecord, kDescriptor, 0);
  // Sign-extended, -1 shifted by 26 sets bits 26 to 63; a zero-extended 0xFFFF would stop at bit
  // 41.
  EXPECT_EQ(load64(ram(), kTextureRecord),
            1ull << 14 | (~0ull << 26) | (static_cast<std::uint64_t>(std::int64_t{-2}) << 30));
}

TEST_F(TextureUploadTest, ChainsAgainstTheirLayout) {
  struct Case {
    const char* what;
    std::uint16_t format;
    std::uint32_t x, y, width, height;
    std::uint32_t pixels;
    std::uint32_t n;
    std::uint32_t quadwords;
  };
  // The quadword total is 8 plus 3 for each full piece: 0x7FF1 gives 11 and three pieces give 17.
  // The 2047 by 64 image reaches the limit exactly, as 2047 * 64 pixels at four to a quadword make
  // 0x7FF0.
  const Case cases[] = {
      {"a small 32-bit image", 0, 3, 5, 64, 32, 0x01200000, 512, 8},
      {"an 8-bit indexed one", 0x13, 0, 0, 64, 64, 0x01200000, 256, 8},
      {"a 4-bit indexed one", 0x14, 0, 0, 64, 64, 0x01200000, 128, 8},
      {"exactly 0x7FF0 quadwords in one part", 0, 0, 0, 2047, 64, 0x01200000, 0x7FF0, 8},
      {"0x7FF1 quadwords: a piece and a last part of 1", 0, 0, 0, 4, 0x7FF1, 0x01200000, 0x7FF1,
       11},
      {"three pieces and a rest", 0, 0, 0, 4, 3 * 0x7FF0 + 5, 0x01200000, 3 * 0x7FF0 + 5, 17},
      {"a width of 0", 0, 0, 0, 0, 64, 0x01200000, 0, 8},
      {"pixels in an uncached segment", 0, 0, 0, 4, 0x8000, 0x30400000, 0x8000, 11},
      {"pixels with all top bits", 0, 7, 9, 8, 8, 0xF0400010, 16, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra quadword holds the sentinel that chain_until checks at the end.
    clear_packet(c.quadwords + 1);
    const std::uint32_t transfer = 0x2F0500;
    const std::uint32_t rectangle = 0x2F0600;
    ram().store16(transfer, 4);
    ram().store16(transfer + 2, c.format);
    ram().store32(transfer + 4, 0x1A40);
    ram().store32(rectangle, c.x);
    ram().store32(rectangle + 4, c.y);
    ram().store32(rectangle + 8, c.width);
    ram().store32(rectangle + 12, c.height);
    const std::uint32_t end = kPacket + 16 * c.quadwords;
    EXPECT_EQ(run(kUploadChain, kPacket, transfer, c.pixels, rectangle), end);
    EXPECT_EQ(chain_until(end),
              expected_chain(0x1A40, 4, c.format, c.x, c.y, c.width, c.height, c.pixels, c.n));
  }
}

TEST_F(TextureUploadTest, TheResetsAndTheCompletedTex0) {
  // The fill runs 8 bytes past the 16 that the reset writes, to show that it stops there.
  for (std::uint32_t at = kPaletteRecord; at < kPaletteRecord + 24; at += 8)
    store64(ram(), at, kSentinel);
  run(kResetPalette, kPaletteRecord);
  EXPECT_EQ(load64(ram(), kPaletteRecord), 0u);
  EXPECT_EQ(ram().load32(kPaletteRecord + 8), 0u);
  EXPECT_EQ(ram().load32(kPaletteRecord + 12), 2u);
  EXPECT_EQ(load64(ram(), kPaletteRecord + 16), kSentinel);
  for (std::uint32_t at = kTextureRecord; at < kTextureRecord + 16; at += 8)
    store64(ram(), at, kSentinel);
  run(kResetTexture, kTextureRecord);
  EXPECT_EQ(load64(ram(), kTextureRecord), 0u);
  EXPECT_EQ(ram().load32(kTextureRecord + 8), 0u);
  // Unlike the palette's reset, the texture's leaves the word at offset 12 as it was.
  EXPECT_EQ(ram().load32(kTextureRecord + 12), 0xA5A5A5A5u);

  // The three sources occupy separate bits: the texture's value ends at bit 32, the attribute's
  // top 16 bits land at 34 to 49, and the palette's bits lie at 56 to 60. Each contribution
  // therefore shows separately in the result.
  store64(ram(), kTextureRecord, 0x0000000123456789);
  store64(ram(), kPaletteRecord, 0x1F00000000000000);
  store64(ram(), kAttributes, 0xABCD000000000005);
  store64(ram(), kAttributes + 8, 0x0000000000000044);
  for (const std::uint32_t indexed : {0u, 1u}) {
    ram().store32(kTextureRecord + 8, indexed);
    run(kCompleteTex0, kOutput, kTextureRecord, kPaletteRecord, kAttributes);
    // The attribute's top half-word moves from bit 48 to bit 34, and the palette's bits join only
    // when the indexed flag is set.
    EXPECT_EQ(load64(ram(), kOutput),
              0x0000000123456789 | 0xABCDull << 34 | (indexed != 0 ? 0x1F00000000000000 : 0));
    // Both attribute doublewords are also copied unchanged behind the completed value, including
    // the bits merged into it.
    EXPECT_EQ(load64(ram(), kOutput + 8), 0xABCD000000000005u);
    EXPECT_EQ(load64(ram(), kOutput + 16), 0x44u);
  }
}

TEST(TextureUploadResume, TheTextureResumesAfterItsChain) {
  const fixtures::ResumeCase cases[] = {
      {"texture",
       kTexture,
       {kPacket, kTextureRecord, kDescriptor, 0x100},
       {{kUploadChain, {0x301000}}},
       {},
       nullptr,
       1},
  };
  // Comparing the whole list with an empty one makes a failure print the reported faults.
  EXPECT_EQ(fixtures::resume_faults(cases, register_texture_upload), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
