// The drawing with the effect images: the circle's masked passes, the focus mask's protected
// pixels, the sprite image check and the particles.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/ports/particle_effect.h"
#include "effects/raster/effect_drawing.h"
#include "fixtures/effect_frames.h"
#include "fixtures/effect_machine.h"
#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using Entry = CircleMaskEntry;
using fixtures::EffectImageBuilder;
using fixtures::field_pixel;
using fixtures::message_of;
using fixtures::patterned_pixel;
using fixtures::pixel_at;
using fixtures::Rgba;

// Each pass has a palette of 128 bytes. Fifteen of them from here take 0x780 bytes and end exactly
// where the form B palette begins.
constexpr std::uint32_t kPaletteA = 0x20D9F0;
constexpr std::uint32_t kPaletteB = 0x20E170;

// Builds 1 + 3 x passes entries: the captured field once, then a mask, the current field and a
// clear for each pass. Pass p therefore has its mask at index 1 + 3p and its current field at 2 +
// 3p. The current field's alpha falls by 8 a pass, from 128 to 16 in pass 14. An x0 greater than
// x1 mirrors the mask.
std::vector<Entry> circle(bool form_a, std::uint32_t passes, float x0, float x1) {
  std::vector<Entry> entries = {{Entry::kCapturedField, 6, form_a ? 1u : 100u, 128}};
  for (std::uint32_t p = 0; p < passes; ++p) {
    Entry mask{Entry::kMask, form_a ? 2u : 3u, form_a ? 100u : 1u, 128,
               (form_a ? kPaletteA : kPaletteB) + 128 * p};
    mask.x0 = x0;
    mask.y0 = 0;
    mask.x1 = x1;
    mask.y1 = 224;
    entries.push_back(mask);
    entries.push_back({Entry::kCurrentField, 4, 10, 128 - 8 * p});
    entries.push_back({Entry::kClear, 6, 0, 0});
  }
  return entries;
}

// Mask values by thirds of the mask's columns: 1, 2, 3 from left to right.
EffectImageBuilder thirds() {
  EffectImageBuilder images;
  for (std::uint32_t row = 0; row < 128; ++row) {
    for (std::uint32_t column = 0; column < 128; ++column) {
      // Integer division puts value 1 in columns 0 to 42, value 2 in 43 to 85 and value 3 in 86 to
      // 127.
      images.mask_texel(row, column, static_cast<std::uint8_t>(1 + column * 3 / 128));
    }
  }
  return images;
}

// The captured fields in memory use pattern 8 and the frame pattern 9, so a pixel shows at once
// whether the old or the new picture won. The images are mirrored into memory first; select then
// writes its palette bytes over that copy, and draw reads the palettes from memory but takes the
// mask texels from the builder.
class CircleMaskDrawingTest : public testing::Test {
 protected:
  CircleMaskDrawingTest() {
    fixtures::write_patterned_fields(ram_, 8);
    fixtures::mirror_effect_images(ram_, images_.images());
  }
  // Pass p's palette selecting the mask values given (their words' fourth byte non-zero).
  void select(std::uint32_t palette, std::uint32_t p, std::initializer_list<std::uint32_t> values) {
    for (const std::uint32_t k : values) {
      // Palette entries lie in runs of eight, 16 words apart: value 2 is word 2, but value 8 would
      // be word 16. Values must stay below 16 to remain inside the pass's 128 bytes.
      ram_.store8(palette + 128 * p + 4 * ((k % 8) + 16 * (k / 8)) + 3, 0x80);
    }
  }
  void draw(const std::vector<Entry>& entries) {
    draw_circle_mask(frame_, ram_, images_.images().mask, entries);
  }

  GuestRam ram_;
  EffectImageBuilder images_ = thirds();
  platform::RasterFrame frame_ = fixtures::patterned_frame(9);
};

TEST_F(CircleMaskDrawingTest, FifteenPassesWeighTheOldPictureByTheFirstPassThatSelectsAValue) {
  select(kPaletteA, 0, {1});
  select(kPaletteA, 14, {2});
  draw(circle(true, 15, 0, 640));
  // Value 1 from pass 0: the new picture; value 2 from pass 14: W = 16; value 3: the old picture.
  EXPECT_EQ(pixel_at(frame_, 10, 40), patterned_pixel(9, 10, 40));
  const Rgba next = patterned_pixel(9, 300, 40);
  const Rgba old = field_pixel(8, 0, 300, 20);
  Rgba mixed{};
  // Pass 14 has alpha 128 - 8 x 14 = 16, which leaves 112 for the old picture. Adding 64 before
  // the shift by 7 rounds to nearest, and the fourth byte is mixed like the colours.
  for (std::uint32_t b = 0; b < 4; ++b) mixed[b] = (old[b] * 112 + next[b] * 16 + 64) >> 7;
  EXPECT_EQ(pixel_at(frame_, 300, 40), mixed);
  EXPECT_EQ(pixel_at(frame_, 600, 41), field_pixel(8, 1, 600, 20));
}

TEST_F(CircleMaskDrawingTest, OnePassOfEitherFormAndAMirroredMask) {
  // Form B raises the values whose palette alpha is zero; outside the mask stays old.
  select(kPaletteB, 0, {2, 3});
  draw(circle(false, 1, 0, 640));
  EXPECT_EQ(pixel_at(frame_, 10, 40), patterned_pixel(9, 10, 40));
  EXPECT_EQ(pixel_at(frame_, 600, 40), field_pixel(8, 0, 600, 20));
  // Form A of four entries, mirrored: the left of the screen reads the mask's right third.
  frame_ = fixtures::patterned_frame(9);
  // The frame was reset above because the first draw had changed it. With the mask mirrored, x =
  // 10 reads a column near 125, value 3, and stays old, while x = 630 reads value 1 and turns new.
  select(kPaletteA, 0, {1});
  draw(circle(true, 1, 640, 0));
  EXPECT_EQ(pixel_at(frame_, 10, 40), field_pixel(8, 0, 10, 20));
  EXPECT_EQ(pixel_at(frame_, 630, 40), patterned_pixel(9, 630, 40));
}

TEST_F(CircleMaskDrawingTest, AnotherPassSequenceOrStateIsRefused) {
  std::vector<Entry> entries = circle(true, 15, 0, 640);
  EXPECT_EQ(message_of([&] { draw(std::vector<Entry>(entries.begin(), entries.begin() + 1)); }),
            "Unsupported circle mask GS pass sequence");
  EXPECT_EQ(message_of([&] { draw(std::vector<Entry>(entries.begin(), entries.end() - 1)); }),
            "Unsupported circle mask GS pass sequence");
  // Form B is accepted with one pass, as the test above shows, but not with fifteen.
  EXPECT_EQ(message_of([&] { draw(circle(false, 15, 0, 640)); }),
            "Unsupported circle mask GS pass sequence");
  std::vector<Entry> damaged = entries;
  damaged[0].alpha = 127;
  EXPECT_EQ(message_of([&] { draw(damaged); }), "Unsupported circle mask GS pass sequence");
  damaged = entries;
  // Index 44 is the current field of pass 14, whose alpha should be 16. The sequence of entries is
  // still right, so the refusal comes from the state check instead.
  damaged[3 * 14 + 2].alpha = 17;
  EXPECT_EQ(message_of([&] { draw(damaged); }), "Unsupported circle mask depth or blend state");
  damaged = entries;
  // Index 4 is the mask of pass 1, whose right edge now differs from that of the other passes.
  damaged[4].x1 = 639;
  EXPECT_EQ(message_of([&] { draw(damaged); }), "Unsupported circle mask depth or blend state");
  EXPECT_EQ(message_of([&] { draw(circle(true, 1, 0, 40000)); }), "Circle vertex outside GS range");
  ram_.store32(EffectDrawWords::kField1, 0);
  EXPECT_EQ(message_of([&] { draw(circle(true, 1, 0, 640)); }), "193CB8 requires captured fields");
  // The second field word is still zero here, yet the message changes, so a damaged mask header is
  // reported ahead of a missing field.
  ram_.store8(EffectImages::kMaskHeader + 5, 0);
  EXPECT_EQ(message_of([&] { draw(circle(true, 1, 0, 640)); }),
            "193CB8 unbound field or mask texture");
}

TEST(FocusMaskDrawing, TheMaskAtItsPlaceSparesTwoPixelsOfEachField) {
  GuestRam ram;
  EffectImageBuilder images;
  images.mask_palette(0, {0, 0, 0, 0}).mask_texels(0);
  fixtures::mirror_effect_images(ram, images.images());
  platform::RasterFrame frame = fixtures::patterned_frame(10);
  MaskedFeedbackCapture field;
  field.mask_x = 319;
  field.mask_y = 223;
  field.mask_width = 2;
  field.mask_height = 2;
  // A copy of the field moved right by one column.
  field.sprites = {{{1, 0, 640, 223}, {0, 0, 639, 223}, 128}};
  draw_focus_mask(frame, ram, images.images().mask, {field, field});
  // Rows 223 and 224 are neighbours on the screen but belong to different fields, so the 2 x 2
  // mask spares two pixels in each. Columns 319 and 320 keep their own pixels. Column 321 still
  // receives the original pixel of column 320, because sparing a pixel does not stop it from being
  // copied elsewhere.
  for (const std::uint32_t row : {223u, 224u}) {
    EXPECT_EQ(pixel_at(frame, 319, row), patterned_pixel(10, 319, row)) << row;
    EXPECT_EQ(pixel_at(frame, 320, row), patterned_pixel(10, 320, row)) << row;
    EXPECT_EQ(pixel_at(frame, 321, row), patterned_pixel(10, 320, row)) << row;
    EXPECT_EQ(pixel_at(frame, 318, row), patterned_pixel(10, 317, row)) << row;
  }
  // Just above and below the mask, column 320 takes its left neighbour like the rest of the moved
  // field.
  EXPECT_EQ(pixel_at(frame, 320, 222), patterned_pixel(10, 319, 222));
  EXPECT_EQ(pixel_at(frame, 320, 225), patterned_pixel(10, 319, 225));

  MaskedFeedbackCapture moved = field;
  // The size is unchanged, so moving the mask by one column is enough to have it refused.
  moved.mask_x = 320;
  EXPECT_EQ(message_of([&] {
              draw_focus_mask(frame, ram, images.images().mask, {moved, moved});
            }),
            "Unverified inherited palette for focus-mask dimensions");
  const std::vector<std::uint8_t> short_mask(100);
  EXPECT_EQ(message_of([&] {
              draw_focus_mask(frame, ram, short_mask, {field, field});
            }),
            "17F230 mask descriptor differs from original");
}

// The particle effect is created once per test, and place changes only the position and size of
// one record, so the other fields keep what the effect gave them. Particles also keep their place
// from one draw to the next within a test.
class ParticleDrawingTest : public testing::Test {
 protected:
  ParticleDrawingTest() {
    // Every texel index 0x08, which the palette holds at entry 0x10: white, fully opaque.
    images_.sprite_palette(0x10, {255, 255, 255, 128}).sprite_texels(0x08);
    fixtures::mirror_effect_images(machine_.ram, images_.images());
    machine_.effect_on(fixtures::EffectIndex::kParticle, {3, 0});
  }
  void place(std::uint32_t k, float x, float y, float size) {
    const std::uint32_t particle = machine_.ram.load32(kTask + EffectTask::kPayload) +
                                   ParticleWorkspace::kParticles + Particle::kRecordSize * k;
    machine_.ram.store32(particle + Particle::kX, std::bit_cast<std::uint32_t>(x));
    machine_.ram.store32(particle + Particle::kY, std::bit_cast<std::uint32_t>(y));
    machine_.ram.store32(particle + Particle::kSpriteSize, std::bit_cast<std::uint32_t>(size));
  }
  void draw() { draw_particles(frame_, machine_.ram, kTask, images_.images().sprite); }

  // This must be the slot in which effect_on puts its task, since place and draw both find the
  // particles through it.
  static constexpr std::uint32_t kTask = fixtures::EffectMachine::task(13);
  fixtures::EffectMachine machine_;
  EffectImageBuilder images_;
  // The fourth byte is 9 so that the tests can see that drawing changes colour and leaves that
  // byte alone.
  platform::RasterFrame frame_ = fixtures::filled_frame({0, 0, 0, 9});
};

TEST_F(ParticleDrawingTest, AParticleJustLeftOfTheScreenIsDrawnOneAboveItIsNot) {
  place(0, -3, 100, 4);
  // Size 4 would reach into the top rows, but a particle that begins above the screen is dropped
  // whole, unlike one that begins to its left. Column 51 is checked to show this.
  place(1, 50, -0.5f, 4);
  place(2, 200, 300, 0);
  draw();
  // x = -3, size 4: columns ceil(-3.5) to ceil(0.5), clamped: column 0 only.
  EXPECT_EQ(pixel_at(frame_, 0, 100), (Rgba{255, 255, 255, 9}));
  EXPECT_EQ(pixel_at(frame_, 1, 100), (Rgba{0, 0, 0, 9}));
  for (std::uint32_t y = 0; y < 8; ++y) EXPECT_EQ(pixel_at(frame_, 51, y)[0], 0) << y;

  place(1, 50, 20, 33);
  EXPECT_EQ(message_of([this] { draw(); }), "1836D8 invalid original sprite geometry");
  // Negative zero counts as size zero and is accepted, so this draw must not throw.
  place(1, 50, 20, -0.0f);
  draw();
  place(1, std::bit_cast<float>(0x7F800000u), 20, 1);
  EXPECT_EQ(message_of([this] { draw(); }), "1836D8 invalid original sprite geometry");
  // Particle 1 still has an infinite x, but the sprite resource is checked first and gives the
  // message.
  machine_.ram.store32(EffectImages::kSpriteModeWord, 1);
  EXPECT_EQ(message_of([this] { draw(); }), "1769F0 sprite resource differs from original");
}

TEST_F(ParticleDrawingTest, AProjectedParticleCoversTheCellsOfItsCentresAndBlendsByAlpha) {
  const std::vector<std::uint8_t>& sprite = images_.images().sprite;
  // A pixel is covered when its centre is inside: columns run from ceil(10.5 - 0.5) = 10 up to,
  // but not including, ceil(11.5 - 0.5) = 11, so only one pixel is drawn.
  draw_projected_particle(frame_, sprite, 10.5f, 20.5f, 1, 128, 128);
  EXPECT_EQ(pixel_at(frame_, 10, 20), (Rgba{255, 255, 255, 9}));
  EXPECT_EQ(pixel_at(frame_, 11, 20), (Rgba{0, 0, 0, 9}));
  EXPECT_EQ(pixel_at(frame_, 10, 21), (Rgba{0, 0, 0, 9}));
  // Alpha 64 of an opaque texel blends half way; brightness 64 halves the colour.
  draw_projected_particle(frame_, sprite, 30, 30, 2, 64, 128);
  // 255 x 64 / 128 is 127.5, and the fraction is dropped.
  EXPECT_EQ(pixel_at(frame_, 30, 30)[0], 127);
  draw_projected_particle(frame_, sprite, 40, 40, 2, 128, 64);
  EXPECT_EQ(pixel_at(frame_, 40, 40)[0], 127);
  const platform::RasterFrame before = frame_;
  draw_projected_particle(frame_, sprite, 50, 50, 2, 0, 128);
  EXPECT_EQ(frame_.pixels, before.pixels);
  EXPECT_EQ(message_of([&] { draw_projected_particle(frame_, sprite, 1, 1, -1, 128, 128); }),
            "Invalid original particle projection");
  const std::vector<std::uint8_t> short_sprite(1407);
  EXPECT_EQ(message_of([&] { check_sprite_resource(frame_, machine_.ram, short_sprite); }),
            "1769F0 sprite resource differs from original");
}

// Positions and sizes no game particle has: the frame rows and columns and the texel indices are
// clamped as the rule says however far beyond the 32-bit range they lie; what is not finite, or a
// negative size, is refused and draws nothing.
TEST_F(ParticleDrawingTest, APositionOrSizeBeyondTheIntegerRangeIsClampedAsTheRuleSays) {
  const Rgba red{255, 0, 0, 128};
  const Rgba green{0, 255, 0, 128};
  const Rgba blue{0, 0, 255, 128};
  images_.sprite_palette(0x01, red).sprite_palette(0x02, green).sprite_palette(0x03, blue);
  // One colour at each of three texels shows which texel a pixel read.
  images_.sprite_texel(0, 0, 0x01).sprite_texel(8, 8, 0x02).sprite_texel(15, 15, 0x03);
  const std::vector<std::uint8_t>& sprite = images_.images().sprite;
  const float largest = std::numeric_limits<float>::max();
  const float infinity = std::numeric_limits<float>::infinity();
  const Rgba untouched{0, 0, 0, 9};
  struct Pixel {
    std::uint32_t x;
    std::uint32_t y;
    Rgba colour;
  };
  struct Row {
    const char* what;
    float x;
    float y;
    float size;
    const char* message;
    std::vector<Pixel> pixels;
  };
  // In the first row pixel 0 lies 3e9 into a size of 6e9, so 16 x 3e9 / 6e9 gives texel 8. In the
  // second the true quotient is about 14.1, but 16 x 3e38 is too large for a single, and the index
  // is clamped to 15. From the most negative single, the largest size ends at 0, so no column is
  // covered. An empty message means that the draw succeeds.
  const Row rows[] = {
      {"both edges beyond 2^31: the whole frame, texel (8, 8)",
       -3e9f,
       -3e9f,
       6e9f,
       "",
       {{0, 0, {0, 255, 0, 9}}, {639, 447, {0, 255, 0, 9}}}},
      {"an index beyond the float range: texel (15, 15), not 0",
       -3e38f,
       -3e38f,
       3.4e38f,
       "",
       {{0, 0, {0, 0, 255, 9}}, {639, 447, {0, 0, 255, 9}}}},
      {"the top at -2^31 with the largest size: texel (0, 0) from column 100",
       100,
       -2147483648.0f,
       largest,
       "",
       {{99, 0, untouched}, {100, 0, {255, 0, 0, 9}}, {639, 447, {255, 0, 0, 9}}}},
      {"the left edge at 2^31: nothing", 2147483648.0f, 100, 4, "", {{639, 100, untouched}}},
      {"the largest size from the most negative single: nothing",
       -largest,
       -largest,
       largest,
       "",
       {{0, 0, untouched}}},
      {"x NaN",
       std::numeric_limits<float>::quiet_NaN(),
       10,
       2,
       "Invalid original particle projection",
       {}},
      {"y +infinity", 10, infinity, 2, "Invalid original particle projection", {}},
      {"size +infinity", 10, 10, infinity, "Invalid original particle projection", {}},
      {"size -1", 10, 10, -1, "Invalid original particle projection", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh frame for each row keeps an earlier draw from passing for this one's result.
    frame_ = fixtures::filled_frame({0, 0, 0, 9});
    const platform::RasterFrame before = frame_;
    const std::vector<std::uint8_t> guest = machine_.snapshot();
    EXPECT_EQ(message_of([&] {
                draw_projected_particle(frame_, sprite, row.x, row.y, row.size, 128, 128);
              }),
              row.message);
    for (const Pixel& pixel : row.pixels) {
      EXPECT_EQ(pixel_at(frame_, pixel.x, pixel.y), pixel.colour) << pixel.x << ", " << pixel.y;
    }
    // A refused particle must leave the whole frame as it was, not just the listed pixels.
    if (*row.message != 0) {
      EXPECT_EQ(frame_.pixels, before.pixels);
    }
    EXPECT_TRUE(machine_.snapshot() == guest);
  }
}

}  // namespace
}  // namespace hq7
