// The field and sprite effects' drawing, pixel by pixel on patterned frames: expand blur, grade
// filter, expandband, zoom, shake, field feedback, ripple, screen slide and mesh.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "effects/ports/mesh_effect.h"
#include "effects/raster/effect_drawing.h"
#include "fixtures/effect_frames.h"
#include "fixtures/effect_machine.h"
#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using fixtures::field_pixel;
using fixtures::message_of;
using fixtures::patterned_frame;
using fixtures::patterned_pixel;
using fixtures::pixel_at;
using fixtures::Rgba;

constexpr TextureRect kWhole{0, 0, 639, 223};
constexpr SpriteRect kField{0, 0, 639, 223};

Rgba blend(const Rgba& old, const Rgba& src, std::uint32_t alpha) {
  return {gs_blend(old[0], src[0], alpha), gs_blend(old[1], src[1], alpha),
          gs_blend(old[2], src[2], alpha), old[3]};
}

// The 21 entries: those given, then copies of the last.
ExpandBlurCapture blur_of(std::initializer_list<ExpandBlurEntry> entries) {
  ExpandBlurCapture capture{};
  std::size_t i = 0;
  for (const ExpandBlurEntry& entry : entries) capture[i++] = entry;
  for (; i < capture.size(); ++i) capture[i] = capture[i - 1];
  return capture;
}

TEST(ExpandBlurDrawing, EqualEntriesDrawOnceUntilAnotherHasBeenDrawn) {
  const ExpandBlurEntry a{kWhole, 128};
  // B samples the picture one column to the right and half a field row lower.
  const ExpandBlurEntry b{{1, 0, 640, 223}, 64};
  const platform::RasterFrame source = patterned_frame(3);

  platform::RasterFrame only_a = source;
  draw_expand_blur(only_a, blur_of({a}));
  EXPECT_EQ(only_a.pixels, source.pixels);  // the whole picture onto itself

  // A, then twenty Bs: each B drawn, each blending the snapshot's pixel one column to the right
  // (column x samples (16 x 640 + 10248 x) / 10240 = x + 1) over the frame.
  platform::RasterFrame a_then_b = source;
  draw_expand_blur(a_then_b, blur_of({a, b}));
  Rgba expected = patterned_pixel(3, 100, 50);
  for (int i = 0; i < 20; ++i) expected = blend(expected, patterned_pixel(3, 101, 50), 64);
  EXPECT_EQ(pixel_at(a_then_b, 100, 50), expected);
  // A, B, A: the A after B is drawn again and copies the picture back.
  platform::RasterFrame a_b_a = source;
  draw_expand_blur(a_b_a, blur_of({a, b, a}));
  EXPECT_EQ(a_b_a.pixels, source.pixels);
  // An alpha past the full scale is taken as full.
  platform::RasterFrame wide = source;
  draw_expand_blur(wide, blur_of({a, {b.texture, 200}}));
  EXPECT_EQ(pixel_at(wide, 100, 50),
            blend(patterned_pixel(3, 100, 50), patterned_pixel(3, 101, 50), 128));

  EXPECT_EQ(message_of([&] {
              draw_expand_blur(wide, blur_of({{kWhole, 127}}));
            }),
            "Unexpected 183088 GS surface or first sprite");
  EXPECT_EQ(message_of([&] {
              draw_expand_blur(wide, blur_of({a, {{0, 0, 1e7f, 223}, 64}}));
            }),
            "Invalid 183088 texture coordinate");
}

TEST(GradeFilterDrawing, MultipliesAVerticalGradientAndKeepsAlpha) {
  const auto grade = [](std::uint32_t top, std::uint32_t bottom) {
    return GradeFilterCapture{{top, top, top, 128}, {bottom, bottom, bottom, 128}};
  };
  const platform::RasterFrame source = patterned_frame(5);
  platform::RasterFrame neutral = source;
  draw_grade_filter(neutral, grade(128, 128));
  EXPECT_EQ(neutral.pixels, source.pixels);

  platform::RasterFrame black = source;
  draw_grade_filter(black, grade(0, 0));
  EXPECT_EQ(pixel_at(black, 9, 9), (Rgba{0, 0, 0, patterned_pixel(5, 9, 9)[3]}));

  platform::RasterFrame bright = fixtures::filled_frame({200, 100, 0, 7});
  draw_grade_filter(bright, grade(255, 255));
  EXPECT_EQ(pixel_at(bright, 0, 0), (Rgba{255, 199, 0, 7}));  // 100 x 255 x 128 >> 14
  // Half way down a gradient from 0 to 256 (the low byte of 0x100 is 0, of 0x180 is 128).
  platform::RasterFrame half = fixtures::filled_frame({200, 200, 200, 7});
  draw_grade_filter(half, GradeFilterCapture{{0, 0, 0, 128}, {0x180, 0x180, 0x180, 128}});
  EXPECT_EQ(pixel_at(half, 0, 224)[0], (200 * ((128 * 224 * 128) / 448)) >> 14);

  GradeFilterCapture translucent = grade(128, 128);
  translucent.colour1[3] = 127;
  EXPECT_EQ(message_of([&] { draw_grade_filter(half, translucent); }),
            "Unsupported 181660 GS surface or alpha");
}

ExpandbandCapture band(std::uint32_t page, float top, float bottom, bool strip) {
  ExpandbandCapture capture;
  capture.strip = strip;
  capture.strip_x1 = 639;
  capture.strip_colour = {0, 0, 0, 128};
  capture.sprite = {0, top, 639, bottom};
  capture.texture = {0, top, 639, 223};
  capture.sprite_colour = {128, 128, 128, 128};
  capture.texture_word = page == 0 ? 0 : 2240;
  return capture;
}

TEST(ExpandbandDrawing, TheLineStopsShortOfItsLastPixelAndEachPageStretchesItsRows) {
  const platform::RasterFrame source = patterned_frame(7);
  platform::RasterFrame frame = source;
  // Page 0 draws nothing (equal edges); page 1 stretches rows 100 to 223 over 50 to 223.
  std::array<ExpandbandCapture, 2> pages = {band(0, 10, 9, true), band(1, 50, 223, true)};
  pages[1].texture.v_top = 50;
  draw_expandband(frame, pages);
  for (const std::uint32_t row : {0u, 1u}) {
    EXPECT_EQ(pixel_at(frame, 0, row), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(frame, 638, row), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(frame, 639, row), patterned_pixel(7, 639, row));
  }
  EXPECT_EQ(pixel_at(frame, 5, 20), patterned_pixel(7, 5, 20));  // page 0 untouched
  // Field row 60 of page 1 (frame row 121) copies field row 50 + (60 - 50) x 174.5 / 174.
  EXPECT_EQ(pixel_at(frame, 5, 121), patterned_pixel(7, 5, 2 * 60 + 1));

  // Top below bottom: the rows between the edges, upside down.
  platform::RasterFrame flipped = source;
  pages = {band(0, 200, 99, false), band(1, 10, 9, false)};
  pages[0].texture.v_top = 200;
  draw_expandband(flipped, pages);
  EXPECT_NE(pixel_at(flipped, 5, 2 * 105), patterned_pixel(7, 5, 2 * 105));

  pages = {band(0, 10, 9, false), band(1, 10, 9, false)};
  pages[1].texture_word = 0;
  EXPECT_EQ(message_of([&] { draw_expandband(frame, pages); }),
            "Unsupported 178910 expandband sprite");
  pages = {band(0, 10, 9, true), band(1, 10, 9, false)};
  pages[0].strip_y1 = 1;
  EXPECT_EQ(message_of([&] { draw_expandband(frame, pages); }),
            "Unsupported 177FA8 expandband line");
  pages = {band(0, 10, 9, false), band(1, 10, 9, false)};
  pages[0].sprite.top = pages[0].texture.v_top = std::bit_cast<float>(0x7FC00000u);
  EXPECT_EQ(message_of([&] { draw_expandband(frame, pages); }),
            "Unsupported 178910 expandband sprite");
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  EXPECT_EQ(message_of([&] { draw_expandband(small, pages); }),
            "1847A8 requires two 640x224 fields");
}

TEST(ZoomShakeAndRippleDrawing, DrawFromTheirSnapshotOverBlackOrTheFrame) {
  const platform::RasterFrame source = patterned_frame(9);
  // The zoom's sprite covers the left half of each field with the whole field squeezed.
  platform::RasterFrame zoomed = source;
  draw_zoom(zoomed, ZoomCapture{{0, 0, 319, 223}, kWhole});
  EXPECT_EQ(pixel_at(zoomed, 600, 10), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(zoomed, 10, 21), patterned_pixel(9, 20, 21));

  platform::RasterFrame still = source;
  draw_shake(still, ShakeCapture{});
  EXPECT_EQ(still.pixels, source.pixels);
  // A copy moved right by 4, and a ghost moved left by 4 at alpha 80, both from the snapshot.
  platform::RasterFrame shaken = source;
  ShakeCapture shake;
  shake.drawn = true;
  shake.sprites[0] = {{4, 0, 643, 223}, kWhole};
  shake.sprites[1] = {{-4, 0, 635, 223}, kWhole};
  draw_shake(shaken, shake);
  EXPECT_EQ(pixel_at(shaken, 100, 30),
            blend(patterned_pixel(9, 96, 30), patterned_pixel(9, 104, 30), 80));

  platform::RasterFrame rippled = source;
  const RippleStrip strips[] = {{{0, 10, 639, 10}, {3, 10, 642, 10}}};
  draw_ripple(rippled, strips);
  EXPECT_EQ(pixel_at(rippled, 50, 20), patterned_pixel(9, 53, 20));
  EXPECT_EQ(pixel_at(rippled, 50, 21), patterned_pixel(9, 53, 21));
  EXPECT_EQ(pixel_at(rippled, 50, 22), (Rgba{0, 0, 0, 255}));
}

TEST(FieldFeedbackDrawing, EachSpriteResamplesTheFieldAsTheSpritesBeforeLeftIt) {
  const platform::RasterFrame source = patterned_frame(11);
  platform::RasterFrame frame = source;
  // Two copies moved down a field row each: the second samples the first's result.
  const std::array<std::vector<CapturedSprite>, 2> fields = {
      std::vector<CapturedSprite>{{{0, 1, 639, 224}, kWhole, 128},
                                  {{0, 1, 639, 224}, kWhole, 128},
                                  {{0, 0, 639, 223}, {5, 0, 644, 223}, 0}},
      std::vector<CapturedSprite>{}};
  draw_field_feedback(frame, fields);
  EXPECT_EQ(pixel_at(frame, 7, 2 * 10), patterned_pixel(11, 7, 2 * 8));
  EXPECT_EQ(pixel_at(frame, 7, 2 * 10 + 1), patterned_pixel(11, 7, 2 * 10 + 1));
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  EXPECT_EQ(message_of([&] { draw_field_feedback(small, fields); }),
            "Invalid original feedback framebuffer");
}

TEST(ScreenSlideDrawing, TheFirstSlideKeepsTheFrameAndTheOthersBlackenIt) {
  GuestRam ram;
  fixtures::write_patterned_fields(ram, 2);
  const platform::RasterFrame source = patterned_frame(13);
  SlideCapture capture;
  capture.rects[0] = {320, 0, 959, 223};  // the saved picture moved half out to the right
  capture.rects[1] = {-320, 0, 319, 223};
  platform::RasterFrame a = source;
  draw_screen_slide(a, ram, 0x18A9F0, capture);
  EXPECT_EQ(pixel_at(a, 100, 40), patterned_pixel(13, 100, 40));
  EXPECT_EQ(pixel_at(a, 400, 41), field_pixel(2, 1, 80, 20));

  platform::RasterFrame b = source;
  draw_screen_slide(b, ram, 0x18AEF8, capture);  // the saved picture is B's first sprite
  EXPECT_EQ(pixel_at(b, 400, 40), field_pixel(2, 0, 80, 20));
  EXPECT_EQ(pixel_at(b, 100, 40), patterned_pixel(13, 420, 40));
  platform::RasterFrame c = source;
  draw_screen_slide(c, ram, 0x18B408, capture);  // and C's second
  EXPECT_EQ(pixel_at(c, 400, 40), patterned_pixel(13, 80, 40));
  EXPECT_EQ(pixel_at(c, 100, 40), field_pixel(2, 0, 420, 20));

  capture.rects[0] = {640, 0, 1279, 223};
  capture.rects[1] = {640, 0, 1279, 223};
  platform::RasterFrame blackened = source;
  draw_screen_slide(blackened, ram, 0x18B408, capture);
  EXPECT_EQ(pixel_at(blackened, 10, 10), (Rgba{0, 0, 0, 255}));

  ram.store32(EffectDrawWords::kField1, 0);
  platform::RasterFrame half = source;
  EXPECT_EQ(message_of([&] { draw_screen_slide(half, ram, 0x18A9F0, capture); }),
            "18B408 requires the saved display field");
}

TEST(MeshDrawing, AcceptsANegativeZeroModulationAndRefusesANegativeOne) {
  fixtures::EffectMachine machine;
  machine.effect_on(fixtures::EffectIndex::kMesh, {4, 128, 128, 128, 2});
  const std::uint32_t task = fixtures::EffectMachine::task(13);
  const std::uint32_t payload = machine.ram.load32(task + EffectTask::kPayload);
  const platform::RasterFrame source = patterned_frame(15);
  platform::RasterFrame frame = source;
  draw_mesh(frame, machine.ram, task);
  // At rest the mesh at full modulation shows the picture where it was.
  EXPECT_EQ(pixel_at(frame, 300, 200)[0], patterned_pixel(15, 300, 200)[0]);
  machine.ram.store32(payload + MeshWorkspace::kModulation, 0x80000000);
  draw_mesh(frame, machine.ram, task);
  EXPECT_EQ(pixel_at(frame, 300, 200)[0], 0);
  machine.ram.store32(payload + MeshWorkspace::kModulation, std::bit_cast<std::uint32_t>(-0.5f));
  EXPECT_EQ(message_of([&] { draw_mesh(frame, machine.ram, task); }),
            "17C698 invalid source modulation");
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  EXPECT_EQ(message_of([&] { draw_mesh(small, machine.ram, task); }),
            "17C698 needs the original full display");
}

}  // namespace
}  // namespace hq7
