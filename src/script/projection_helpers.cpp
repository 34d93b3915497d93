/*
 * Maps a sweep angle to a point on the screen and that point to one of six border regions.
 * region_of_angle goes through project_angle, which builds the matrices, divides by w and hands
 * the result to clip_to_screen; region_of_point then classifies it. The terms are read from guest
 * words on each call and nothing is cached, so a changed word takes effect at once. The grouping
 * of the float operations is part of the result, and regrouping them can change its last bits.
 */
#include "script/projection_helpers.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace hq7 {

namespace {

using D = ProjectionData;

// sqrt(12) and pi / 2 as the game's single-precision constants.
constexpr float kSqrtTwelve = std::bit_cast<float>(std::uint32_t{0x405DB3D8});
constexpr float kHalfPi = std::bit_cast<float>(std::uint32_t{0x3FC90FDB});

}  // namespace

float ProjectionHelpers::load_float(std::uint32_t address) const {
  return std::bit_cast<float>(
      static_cast<std::uint32_t>(ScalarStackAccess::read(frame_, address, 4)));
}

// Clips vertically, then horizontally, by similar triangles from the centre. With centre (100,
// 100) and right and bottom edges at 200, the point (500, 300) first becomes (300, 200) and then
// (200, 150). A point inside the rectangle comes back unchanged.
ScreenPoint ProjectionHelpers::clip_to_screen(ScreenPoint point) const {
  const float cx = load_float(D::kRayCentreX);
  const float cy = load_float(D::kRayCentreY);
  const float top_factor = load_float(D::kTopEdgeFactor);
  const float bottom = load_float(D::kBottomEdge);
  const float right = load_float(D::kRightEdge);
  float x = point.x;
  float y = point.y;
  if (y < 0.0f) {
    x = (x - cx) * top_factor / (y - cy) + cx;
    // After the step above the point lies at y = 0, so a bottom edge above that needs a second
    // move along the same ray.
    if (bottom < 0.0f) {
      x = (bottom - cy) * (x - cx) / (0.0f - cy) + cx;
      y = bottom;
    } else {
      y = 0.0f;
    }
  } else if (y > bottom) {
    x = (bottom - cy) * (x - cx) / (y - cy) + cx;
    y = bottom;
  }
  // This uses the x and y the vertical step may have moved, so the two steps cannot be swapped
  // without changing the arithmetic.
  if (x < 0.0f) {
    y = (0.0f - cx) * (y - cy) / (x - cx) + cy;
    if (right < 0.0f) {
      y = (right - cx) * (y - cy) / (0.0f - cx) + cy;
      x = right;
    } else {
      x = 0.0f;
    }
  } else if (x > right) {
    y = (right - cx) * (y - cy) / (x - cx) + cy;
    x = right;
  }
  return {x, y};
}

void ProjectionHelpers::mat4_multiply(Mat4& out, const Mat4& x, const Mat4& y) {
  // The local product lets out be the same matrix as x or y.
  Mat4 product;
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      float sum = y[r][0] * x[0][c];
      sum = sum + y[r][1] * x[1][c];
      sum = sum + y[r][2] * x[2][c];
      sum = sum + y[r][3] * x[3][c];
      product[r][c] = sum;
    }
  }
  out = product;
}

ScreenPoint ProjectionHelpers::project_angle(float theta) const {
  // Angle 0 returns before the field of view check, so it works with other views too, and its
  // stored point is still clipped.
  if (theta == 0.0f)
    return clip_to_screen({load_float(D::kZeroAngleX), load_float(D::kZeroAngleY)});
  if (ScalarStackAccess::read(frame_, D::kFieldOfView, 4) != D::kFieldOfViewBits) {
    throw std::runtime_error(kProjectionFovMessage);
  }
  const float s = load_float(D::kScale) / kSqrtTwelve;

  // The cosine h as the sine of pi/2 - |theta|, by its odd polynomial; the sine from it.
  const float k9 = load_float(D::kSine9);
  const float k7 = load_float(D::kSine7);
  const float k5 = load_float(D::kSine5);
  const float k3 = load_float(D::kSine3);
  const float negated = -theta;
  // The smaller of theta and -theta is -|theta|, so 0.5 and -0.5 both give t of about 1.0708 and h
  // of about 0.8776.
  const float t = kHalfPi + (negated < theta ? negated : theta);
  const float t2 = t * t;
  const float h =
      k9 * t * t2 * t2 * t2 * t2 + (k7 * t * t2 * t2 * t2 + ((k3 * t * t2 + t) + k5 * t * t2 * t2));
  // Rounding can take h slightly past 1, and fabs keeps the root from becoming NaN. Giving the
  // sine theta's sign is right for angles within half a turn either way.
  float sine = std::sqrt(std::fabs(1.0f - h * h));
  if (theta < 0.0f) sine = -sine;

  const float n = load_float(D::kNear);
  const float f = load_float(D::kFar);
  const float e = load_float(D::kE);
  const float q = load_float(D::kQ);
  const float g = load_float(D::kG);
  const Mat4 a = {{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}};
  const Mat4 b = {
      {{n, 0, 0, 0}, {0, e, 0, 0}, {0, 0, n * f * q / (f - n), 0}, {g, g, -q * n / (f - n), 1}}};
  const Mat4 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, s, 1}}};
  const Mat4 rotation = {{{h, sine, 0, 0}, {-sine, h, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  Mat4 d;
  // Since mat4_multiply computes y * x, m is rotation * camera * a * b, and the row vector p meets
  // the rotation first.
  mat4_multiply(d, b, a);
  Mat4 e_matrix;
  mat4_multiply(e_matrix, d, camera);
  Mat4 m;
  mat4_multiply(m, e_matrix, rotation);

  const float u = load_float(D::kPointU);
  const float v = load_float(D::kPointV);
  const std::array<float, 4> p = {u, v, 0.0f, n};
  const auto column = [&](std::size_t c) {
    float sum = p[0] * m[0][c];
    sum = sum + p[1] * m[1][c];
    sum = sum + p[2] * m[2][c];
    sum = sum + p[3] * m[3][c];
    return sum;
  };
  const float big_x = column(0);
  const float big_y = column(1);
  // With these matrices w comes to n * s, so the near and scale words must not be zero.
  const float w = column(3);
  const float inverse = 1.0f / w;
  const float x = big_x * inverse - load_float(D::kOffsetX);
  const float y = inverse * big_y - load_float(D::kOffsetY);
  return clip_to_screen({x, y});
}

std::uint32_t ProjectionHelpers::region_of_point(float theta, ScreenPoint point) const {
  // The boundaries belong to the outer regions: with a threshold of 400, y = 400 gives 2 or 3 and
  // y = 0 gives 0 or 5. Angle 0 counts with the negative angles.
  const float threshold = load_float(D::kRegionThreshold);
  const float y = point.y;
  if (theta > 0.0f) {
    if (y <= 0.0f) return 0;
    if (y < threshold) return 1;
    return 2;
  }
  if (y >= threshold) return 3;
  if (y > 0.0f) return 4;
  return 5;
}

std::uint32_t ProjectionHelpers::region_of_angle(float theta) const {
  return region_of_point(theta, project_angle(theta));
}

}  // namespace hq7
