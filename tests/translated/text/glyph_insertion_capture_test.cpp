#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"
#include "guest/glyph_capture.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "text/font_testing.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticFontObject;
using Sites = GlyphCaptureSites;

// The text driver's records: its manager, the script data with its two read positions, and the
// script of (layer, code) pairs the stand-in driver works through, each code as the script holds
// it (first byte high). Layer 2 places the ruby pen over the last base character.
constexpr std::uint32_t kManager = 0x1480000;
constexpr std::uint32_t kScriptData = 0x1481000;
constexpr std::uint32_t kScript = 0x1482000;  // count, then 8 bytes per step
constexpr std::uint32_t kRubyCodes = 0x1483000;
constexpr std::uint32_t kBaseX = 0x1483100;
constexpr std::uint32_t kBaseCode = 0x1483104;
constexpr std::uint32_t kStep = 0x1483108;
constexpr std::uint32_t kPlaceRubyPen = 0x16ADC8;
constexpr std::uint32_t kPlaceRubyPenSite = 0x112B10;
constexpr std::uint32_t kMainLayer = 0;
constexpr std::uint32_t kRubyLayer = 1;
constexpr std::uint32_t kRubyRun = 2;

std::uint64_t returns(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return GuestCode(token, ctx, memory).ret();
}

std::uint32_t step_address(std::uint32_t step) { return kScript + 4 + 8 * step; }

// For each step of the script: the read at the driver's site (its read position on the step's
// code), then the insertion from the driver's site; or the placing of the ruby pen over the last
// base character. Not resumable: a test stand-in.
std::uint64_t text_driver(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  for (g.store32(kStep, 0); g.load32(kStep) < g.load32(kScript);
       g.store32(kStep, g.load32(kStep) + 1)) {
    const std::uint32_t step = step_address(g.load32(kStep));
    const std::uint32_t layer = g.load32(step);
    const std::uint32_t code_at = step + 4;
    const std::uint32_t font = g.load32(kManager + ManagerRecord::kFontObject);
    ctx.set_w(kS2, kManager);
    if (layer == kRubyRun) {
      ctx.set_w(kA0, font);
      ctx.set_w(kA1, 2);
      ctx.set_w(kA2, g.load32(kBaseX));
      ctx.set_w(kA3, g.load32(kBaseCode));
      ctx.set_w(kT0, kRubyCodes);
      if (!g.call(kPlaceRubyPen, kPlaceRubyPenSite)) return 0;
      continue;
    }
    const std::uint32_t code = std::uint32_t{g.load8(code_at)} << 8 | g.load8(code_at + 1);
    const bool main = layer == kMainLayer;
    g.store32(kScriptData + (main ? GlyphRecordOffsets::kMainReadPosition
                                  : GlyphRecordOffsets::kSecondReadPosition),
              code_at);
    ctx.set_w(kA0, kScriptData);
    if (!g.call(main ? Sites::kReadA : Sites::kReadB,
                main ? Sites::kReadASite : Sites::kReadBSite)) {
      return 0;
    }
    if (main) {
      g.store32(kBaseX, g.load32(g.load32(font + FontObject::kFirstPen) + FontPen::kX));
      g.store32(kBaseCode, code);
    }
    ctx.set_w(kA0, font);
    ctx.set_w(kA1, code);
    if (!g.call(main ? Sites::kInsertA : Sites::kInsertB,
                main ? Sites::kInsertASite : Sites::kInsertBSite)) {
      return 0;
    }
  }
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

struct ScriptStep {
  std::uint32_t layer;
  std::uint16_t code;
};

class GlyphInsertionCaptureTest : public testing::Test {
 protected:
  GlyphInsertionCaptureTest() {
    register_font_object_module(font_.table());
    font_.table().add(Sites::kReadA, returns);
    font_.table().add(Sites::kReadB, returns);
    font_.table().add(Sites::kTextDriver, text_driver);
    ram().store32(kManager + ManagerRecord::kFontObject, font_.font);
    for (const std::uint32_t pen : font_.pens) ram().store32(pen + FontPen::kLetterSpacing, 2);
    ram().store32(font_.pens[0] + FontPen::kX, 100);
    ram().store32(font_.pens[0] + FontPen::kY, 60);
    ram().store16(kRubyCodes, 0x829F);
    ram().store16(kRubyCodes + 2, 0x82A0);
  }
  GuestRam& ram() { return font_.ram(); }

  void write_script(const std::vector<ScriptStep>& steps) {
    ram().store32(kScript, static_cast<std::uint32_t>(steps.size()));
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
      ram().store32(step_address(i), steps[i].layer);
      ram().store8(step_address(i) + 4, static_cast<std::uint8_t>(steps[i].code >> 8));
      ram().store8(step_address(i) + 5, static_cast<std::uint8_t>(steps[i].code));
    }
  }
  void run_text_driver() {
    SourceServices services;
    services.text_backend = &backend_;
    NestedGuestCall(font_.dispatcher(), ram(), Sites::kTextDriver, 0, 0, 0, 0, &services);
  }

  // The glyph of script step `step` on `layer`, placed as glyph record `record` of that layer's
  // list with glyph entry `entry`.
  PresentedGlyph placed(std::uint32_t step, std::uint32_t layer, std::uint16_t code,
                        std::uint32_t record, std::uint32_t entry) {
    PresentedGlyph glyph = inserted(step, layer, code);
    glyph.node = font_.records[layer] + GlyphRecord::kSize * record;
    glyph.fnt_record = entry;
    const std::uint32_t x0 = ram().load32(glyph.node + GlyphRecord::kX0);
    const std::uint32_t y0 = ram().load32(glyph.node + GlyphRecord::kY0);
    glyph.left = x0;
    glyph.top = y0;
    glyph.width = ram().load32(glyph.node + GlyphRecord::kX1) - x0;
    glyph.height = ram().load32(glyph.node + GlyphRecord::kY1) - y0;
    return glyph;
  }
  PresentedGlyph inserted(std::uint32_t step, std::uint32_t layer, std::uint16_t code) {
    PresentedGlyph glyph;
    glyph.routine = layer == kMainLayer ? Sites::kInsertA : Sites::kInsertB;
    glyph.manager = kManager;
    glyph.font = font_.font;
    glyph.script_char = step_address(step) + 4;
    glyph.script_code = code;
    glyph.inserted_code = code;
    glyph.kind = static_cast<std::uint8_t>(layer);
    glyph.list_word = ram().load32(font_.lists[layer] + GlyphList::kPixels);
    return glyph;
  }

  SyntheticFontObject font_;
  FrameGlyphs backend_;
};

TEST_F(GlyphInsertionCaptureTest, CharactersASpaceAndARubyRunBecomePresentedGlyphs) {
  write_script({{kMainLayer, 0x824F},
                {kMainLayer, 0x8140},
                {kMainLayer, 0x8281},
                {kRubyRun, 0},
                {kRubyLayer, 0x829F},
                {kRubyLayer, 0x82A0}});
  run_text_driver();

  // The space: no record, the pen's place and size when it was laid out.
  PresentedGlyph space = inserted(1, kMainLayer, 0x8140);
  space.left = 111;
  space.top = 60;
  space.width = 24;
  space.height = 24;
  const std::vector<PresentedGlyph> expected = {
      placed(0, kMainLayer, 0x824F, 0, font_.entry(0, 0)),
      space,
      placed(2, kMainLayer, 0x8281, 1, font_.entry(0, 5)),
      placed(4, kRubyLayer, 0x829F, 0, font_.entry(1, 0)),
      placed(5, kRubyLayer, 0x82A0, 1, font_.entry(1, 1)),
  };
  EXPECT_EQ(backend_.glyphs, expected);
  ASSERT_EQ(backend_.glyphs.size(), 5u);
  // The main text: 9 wide at the pen, then the space's 24 and the spacing after each.
  EXPECT_EQ(backend_.glyphs[0].left, 100u);
  EXPECT_EQ(backend_.glyphs[0].width, 9u);
  EXPECT_EQ(backend_.glyphs[2].left, 137u);
  EXPECT_EQ(backend_.glyphs[2].height, 24u);
  // The ruby run (10 + 11 wide) centred over the 24-wide base, then moved on by each advance and
  // the spacing.
  EXPECT_EQ(backend_.glyphs[3].left, 137u + 12 - 10);
  EXPECT_EQ(backend_.glyphs[4].left, 137u + 12 - 10 + 12);
  EXPECT_EQ(backend_.glyphs[3].height, 12u);
  EXPECT_EQ(ram().load32(font_.font + FontObject::kRubyBound), 137u + 12 - 10 + 12 + 13);
}

TEST_F(GlyphInsertionCaptureTest, AFullPoolFailsTheRunAndLeavesMemoryAsItWas) {
  write_script({{kMainLayer, 0x824F}, {kMainLayer, 0x8250}});
  const std::uint32_t pool = font_.pools[0];
  const std::uint32_t capacity = ram().load32(pool + GlyphPool::kCapacity);
  // Full before the second character; and full at the first (its take answers 0).
  for (const std::uint32_t used : {capacity - 2, capacity}) {
    SCOPED_TRACE(used);
    ram().store32(pool + GlyphPool::kUsed, used);
    const font_testing::ImageSnapshot before(ram());
    EXPECT_EQ(message_of([&] { run_text_driver(); }),
              "Unexpected original glyph pool update at 169C70");
    EXPECT_TRUE(before.matches(ram()));
    EXPECT_TRUE(backend_.glyphs.empty());
  }
}

}  // namespace
}  // namespace hq7
