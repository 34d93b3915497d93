// The triangle wipes' drawing over the shared rasteriser: coverage and its tie-break, windings,
// the crash wipe's blend from the captured fields and the triangle wipe's copy of the new picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "effects/raster/effect_drawing.h"
#include "fixtures/effect_frames.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using fixtures::field_pixel;
using fixtures::message_of;
using fixtures::patterned_pixel;
using fixtures::pixel_at;
using fixtures::Rgba;

constexpr std::int32_t kX = 27648;
constexpr std::int32_t kY = 30976;

// A crash-wipe triangle from three field-0 vertices in 12.4 units relative to the drawing area,
// each sampling the texel under it.
CrashWipeTriangle triangle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                           std::int32_t x2, std::int32_t y2, std::int32_t alpha) {
  CrashWipeTriangle t;
  const std::int32_t xs[] = {x0, x1, x2};
  const std::int32_t ys[] = {y0, y1, y2};
  for (std::uint32_t k = 0; k < 3; ++k) t.vertices[k] = {xs[k], ys[k], kX + xs[k], kY + ys[k], 0};
  t.alpha = alpha;
  return t;
}

// The coverage rule at one sample point, stated directly: the triangle A B C taken with
// positive area (B and C exchanged otherwise), its three weights at (sx, sy) and whether the
// point is covered: every weight not negative, and a zero one only on an owned edge.
struct RuleWeights {
  std::int64_t wa = 0;
  std::int64_t wb = 0;
  std::int64_t wc = 0;
  std::int64_t d = 0;
  bool swapped = false;
  bool inside = false;
};

RuleWeights rule_weights(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                         std::int64_t cx, std::int64_t cy, std::int64_t sx, std::int64_t sy) {
  RuleWeights w;
  w.d = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
  if (w.d < 0) {
    std::swap(bx, cx);
    std::swap(by, cy);
    w.d = -w.d;
    w.swapped = true;
  }
  const auto owns = [](std::int64_t fx, std::int64_t fy, std::int64_t tx, std::int64_t ty) {
    return ty < fy || (ty == fy && tx > fx);
  };
  w.wa = (bx - sx) * (cy - by) + (sy - by) * (cx - bx);
  w.wb = (cx - sx) * (ay - cy) + (sy - cy) * (ax - cx);
  w.wc = w.d - w.wa - w.wb;
  w.inside = w.d != 0 && w.wa >= 0 && w.wb >= 0 && w.wc >= 0 &&
             (w.wa != 0 || owns(bx, by, cx, cy)) && (w.wb != 0 || owns(cx, cy, ax, ay)) &&
             (w.wc != 0 || owns(ax, ay, bx, by));
  return w;
}

class CrashWipeDrawingTest : public testing::Test {
 protected:
  CrashWipeDrawingTest() {
    // Both captured fields white, the frame black: a pixel blended once at 64 shows 127, twice
    // 191.
    for (const std::uint32_t field : {0u, 1u}) {
      const std::uint32_t buffer = kDisplayFields[field];
      ram_.store32(EffectDrawWords::kField0 + 4 * field, buffer);
      for (std::uint32_t i = 0; i < 640 * 224; ++i) ram_.store32(buffer + 4 * i, 0xFFFFFFFF);
    }
  }
  std::vector<std::uint8_t> red_of_field_row(std::uint32_t row) {
    std::vector<std::uint8_t> reds;
    for (std::uint32_t x = 0; x < 640; ++x) reds.push_back(pixel_at(frame_, x, 2 * row)[0]);
    return reds;
  }

  GuestRam ram_;
  platform::RasterFrame frame_ = fixtures::filled_frame({0, 0, 0, 9});
};

TEST_F(CrashWipeDrawingTest, TheSmallestTriangleDrawsOnlyItsTopLeftPixel) {
  const CrashWipeTriangle t = triangle(0, 0, 16, 0, 0, 16, 128);
  draw_crash_wipe(frame_, ram_, std::span(&t, 1));
  EXPECT_EQ(pixel_at(frame_, 0, 0), (Rgba{255, 255, 255, 9}));
  EXPECT_EQ(pixel_at(frame_, 1, 0), (Rgba{0, 0, 0, 9}));
  EXPECT_EQ(pixel_at(frame_, 0, 2), (Rgba{0, 0, 0, 9}));
  // In field 1 the triangle lies half a row higher: (0, 0) lies on its owned left edge.
  EXPECT_EQ(pixel_at(frame_, 0, 1), (Rgba{255, 255, 255, 9}));
  EXPECT_EQ(pixel_at(frame_, 1, 1), (Rgba{0, 0, 0, 9}));
}

TEST_F(CrashWipeDrawingTest, TrianglesSharingAnEdgeDrawEachPixelOnceInEitherWinding) {
  // A square of 8 x 8 pixels split along its diagonal, and along a horizontal: every pixel once.
  const CrashWipeTriangle halves[] = {
      triangle(0, 0, 128, 0, 128, 128, 64), triangle(0, 0, 0, 128, 128, 128, 64),  // clockwise
      triangle(0, 128, 128, 128, 64, 64, 64), triangle(0, 128, 64, 192, 128, 128, 64)};
  draw_crash_wipe(frame_, ram_, std::span(halves).first(2));
  for (std::uint32_t r = 0; r < 8; ++r) {
    const std::vector<std::uint8_t> reds = red_of_field_row(r);
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(reds[x], 127) << x << "," << r;
    EXPECT_EQ(reds[8], 0) << r;
  }
  // The horizontal edge at field row 8 belongs to the triangle below it.
  frame_ = fixtures::filled_frame({0, 0, 0, 9});
  draw_crash_wipe(frame_, ram_, std::span(halves).subspan(2));
  for (const std::uint32_t row : {6u, 7u, 8u, 9u}) EXPECT_EQ(red_of_field_row(row)[4], 127) << row;
  // A triangle with collinear vertices draws nothing.
  frame_ = fixtures::filled_frame({0, 0, 0, 9});
  const CrashWipeTriangle flat = triangle(0, 0, 64, 64, 128, 128, 128);
  draw_crash_wipe(frame_, ram_, std::span(&flat, 1));
  EXPECT_EQ(frame_.pixels, fixtures::filled_frame({0, 0, 0, 9}).pixels);
}

TEST_F(CrashWipeDrawingTest, AlphasBlendSkipOrAreRefusedAndTheFieldsMustExist) {
  const CrashWipeTriangle skipped = triangle(0, 0, 160, 0, 0, 160, 0);
  draw_crash_wipe(frame_, ram_, std::span(&skipped, 1));
  EXPECT_EQ(pixel_at(frame_, 0, 0), (Rgba{0, 0, 0, 9}));
  // Beyond the field: only the pixels inside are drawn, textures clamp at the edge.
  const CrashWipeTriangle wide = triangle(-800, -800, 20000, -800, -800, 20000, 128);
  draw_crash_wipe(frame_, ram_, std::span(&wide, 1));
  EXPECT_EQ(pixel_at(frame_, 639, 0), (Rgba{255, 255, 255, 9}));
  const CrashWipeTriangle opaque_too_far = triangle(0, 0, 16, 0, 0, 16, 129);
  EXPECT_EQ(message_of([&] { draw_crash_wipe(frame_, ram_, std::span(&opaque_too_far, 1)); }),
            "Invalid original crash-wipe alpha");
  ram_.store32(EffectDrawWords::kField1, 0);
  EXPECT_EQ(message_of([&] { draw_crash_wipe(frame_, ram_, std::span(&skipped, 1)); }),
            "191168 requires captured display fields");
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  EXPECT_EQ(message_of([&] { draw_crash_wipe(small, ram_, std::span(&skipped, 1)); }),
            "Original crash-wipe requires 640x448 display fields");
}

// The covered pixels of random triangles, as the coverage rule states it pixel by pixel: every
// weight at the pixel's sample point not negative, and a zero one only on an owned edge.
TEST_F(CrashWipeDrawingTest, RandomTrianglesCoverExactlyThePixelsTheRuleSelects) {
  std::uint32_t seed = 99;
  const auto next = [&seed](std::int32_t range) {
    seed = seed * 1664525 + 1013904223;
    return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  for (int trial = 0; trial < 300; ++trial) {
    frame_ = fixtures::filled_frame({0, 0, 0, 9});
    // Vertices on a coarse grid of 4 units, so that many pixels fall on edges.
    std::int64_t x[3], y[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
      x[k] = 4 * next(200) - 16;
      y[k] = 4 * next(120) - 16;
    }
    const CrashWipeTriangle t =
        triangle(static_cast<std::int32_t>(x[0]), static_cast<std::int32_t>(y[0]),
                 static_cast<std::int32_t>(x[1]), static_cast<std::int32_t>(y[1]),
                 static_cast<std::int32_t>(x[2]), static_cast<std::int32_t>(y[2]), 128);
    ram_.store32(EffectDrawWords::kField1, 0);  // field 0 alone
    try {
      draw_crash_wipe(frame_, ram_, std::span(&t, 1));
    } catch (const std::runtime_error&) {
    }
    ram_.store32(EffectDrawWords::kField1, kDisplayFields[1]);
    for (std::int64_t py = 0; py < 20; ++py) {
      for (std::int64_t px = 0; px < 60; ++px) {
        const bool inside =
            rule_weights(x[0], y[0], x[1], y[1], x[2], y[2], 16 * px, 16 * py).inside;
        ASSERT_EQ(
            pixel_at(frame_, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(2 * py))[0],
            inside ? 255 : 0)
            << trial << " at " << px << "," << py;
      }
    }
  }
}

// Random triangles with random texture coordinates, in both fields and at random alphas, against
// the rule stated pixel by pixel: each covered pixel blends the texel at the weighted texture
// coordinates divided by 16 D (truncated, then clamped to the field), every other pixel stays.
TEST_F(CrashWipeDrawingTest, RandomTrianglesBlendTheTexelsTheirWeightsSelect) {
  fixtures::write_patterned_fields(ram_, 7);
  std::uint32_t seed = 5;
  const auto next = [&seed](std::int32_t range) {
    seed = seed * 1664525 + 1013904223;
    return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  const std::int32_t alphas[] = {128, 127, 64, 1};
  const platform::RasterFrame before = fixtures::patterned_frame(2);
  for (int trial = 0; trial < 240; ++trial) {
    std::int32_t x[3], y[3], u[3], v[3];
    // Every third triangle has nearly the same v at its three vertices: along its rows v stays
    // on one texel row or steps by less than one.
    const std::int32_t v_base = next(3500);
    for (std::uint32_t k = 0; k < 3; ++k) {
      x[k] = next(1200) - 100;
      y[k] = next(700) - 100;
      // Up to 1,024 texels: beyond the field's 640 x 224 the coordinates clamp.
      u[k] = next(16384);
      v[k] = trial % 3 == 2 ? v_base + next(24) : next(trial % 2 == 0 ? 4000 : 16384);
    }
    const std::int32_t alpha = alphas[trial % 4];
    CrashWipeTriangle t;
    for (std::uint32_t k = 0; k < 3; ++k) t.vertices[k] = {u[k], v[k], kX + x[k], kY + y[k], 0};
    t.alpha = alpha;
    platform::RasterFrame frame = before;
    draw_crash_wipe(frame, ram_, std::span(&t, 1));
    for (std::int64_t field = 0; field < 2; ++field) {
      const std::int64_t shift = 8 * field;
      for (std::int64_t py = 0; py < 50; ++py) {
        for (std::int64_t px = 0; px < 80; ++px) {
          const RuleWeights w = rule_weights(x[0], y[0] - shift, x[1], y[1] - shift, x[2],
                                             y[2] - shift, 16 * px, 16 * py);
          const std::int64_t ua = u[0], va = v[0];
          const std::int64_t ub = w.swapped ? u[2] : u[1], vb = w.swapped ? v[2] : v[1];
          const std::int64_t uc = w.swapped ? u[1] : u[2], vc = w.swapped ? v[1] : v[2];
          const std::int64_t wa = w.wa, wb = w.wb, wc = w.wc, d = w.d;
          const bool inside = w.inside;
          const auto column = static_cast<std::uint32_t>(px);
          const auto row = static_cast<std::uint32_t>(2 * py + field);
          Rgba expected = pixel_at(before, column, row);
          if (inside) {
            const std::int64_t tu =
                std::clamp<std::int64_t>((wa * ua + wb * ub + wc * uc) / (16 * d), 0, 639);
            const std::int64_t tv =
                std::clamp<std::int64_t>((wa * va + wb * vb + wc * vc) / (16 * d), 0, 223);
            const Rgba texel = fixtures::field_pixel(7, static_cast<std::uint32_t>(field),
                                                     static_cast<std::uint32_t>(tu),
                                                     static_cast<std::uint32_t>(tv));
            for (std::uint32_t c = 0; c < 3; ++c) {
              expected[c] = static_cast<std::uint8_t>(expected[c] +
                                                      (((texel[c] - expected[c]) * alpha) >> 7));
            }
          }
          ASSERT_EQ(pixel_at(frame, column, row), expected)
              << trial << " at " << px << "," << py << " field " << field;
        }
      }
    }
  }
}

class TriangleWipeDrawingTest : public testing::Test {
 protected:
  TriangleWipeDrawingTest() {
    fixtures::write_patterned_fields(ram_, 4);
    ram_.store32(kTask + EffectTask::kPayload, kPayload);
  }
  // Triangle i's x0, x1, x2, y0, y1, y2 and its visible word.
  void place(std::uint32_t i, std::array<float, 6> coordinates, std::uint32_t visible = 1) {
    const std::uint32_t record = kPayload + 8 + 28 * i;
    for (std::uint32_t k = 0; k < 6; ++k) {
      ram_.store32(record + 4 * k, std::bit_cast<std::uint32_t>(coordinates[k]));
    }
    ram_.store32(record + 24, visible);
  }

  static constexpr std::uint32_t kTask = 0x320000;
  static constexpr std::uint32_t kPayload = 0x1001000;
  GuestRam ram_;
};

TEST_F(TriangleWipeDrawingTest, TheOldPictureShowsWhereNoVisibleTriangleCopiesTheNewOne) {
  const platform::RasterFrame next = fixtures::patterned_frame(6);
  platform::RasterFrame frame = next;
  place(0, {0, 639, 0, 0, 0, 223}, 0);
  draw_triangle_wipe(frame, ram_, kTask);
  EXPECT_EQ(pixel_at(frame, 17, 40), field_pixel(4, 0, 17, 20));
  EXPECT_EQ(pixel_at(frame, 17, 41), field_pixel(4, 1, 17, 20));

  // A visible triangle over the upper left copies the new picture, both frame rows of a field row.
  place(1, {0, 320, 0, 0, 0, 112});
  frame = next;
  draw_triangle_wipe(frame, ram_, kTask);
  EXPECT_EQ(pixel_at(frame, 10, 20), patterned_pixel(6, 10, 20));
  EXPECT_EQ(pixel_at(frame, 10, 21), patterned_pixel(6, 10, 21));
  EXPECT_EQ(pixel_at(frame, 600, 400), field_pixel(4, 0, 600, 200));

  place(2, {0, std::bit_cast<float>(0x7F800000u), 0, 0, 0, 1});
  EXPECT_EQ(message_of([&] { draw_triangle_wipe(frame, ram_, kTask); }),
            "192258 invalid original triangle");
  ram_.store32(EffectDrawWords::kField0, 0);
  EXPECT_EQ(message_of([&] { draw_triangle_wipe(frame, ram_, kTask); }),
            "192258 missing original display field");
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  EXPECT_EQ(message_of([&] { draw_triangle_wipe(small, ram_, kTask); }),
            "192258 requires a 640x448 game surface");
}

}  // namespace
}  // namespace hq7
