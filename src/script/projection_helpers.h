#pragma once

// The sweep projection of the triangle wipe: an angle becomes the point where the sweeping line
// meets the screen border. A fixed point is rotated about the view axis by the angle, projected
// with a fixed camera, offset to screen coordinates and pushed back onto the screen rectangle
// along its ray from the screen centre. Everything is computed in IEEE single precision in the
// game routines' order, so both builds give the same bits.

#include <array>
#include <cstdint>

#include "guest/guest_stack.h"

namespace hq7 {

inline constexpr char kProjectionFovMessage[] = "1925F8: unexpected original projection FOV";

// Guest words of the projection (floats unless said otherwise), from the game's data.
struct ProjectionData {
  // The centre of the rays along which points are pushed onto the screen.
  static constexpr std::uint32_t kRayCentreX = 0x237D5C;
  static constexpr std::uint32_t kRayCentreY = 0x237D60;
  static constexpr std::uint32_t kTopEdgeFactor = 0x237D68;
  static constexpr std::uint32_t kBottomEdge = 0x237D6C;
  static constexpr std::uint32_t kRightEdge = 0x237D70;
  // The bits of the camera's field of view; the projection supports only a 60-degree view.
  static constexpr std::uint32_t kFieldOfView = 0x237D74;
  static constexpr std::uint32_t kFieldOfViewBits = 0x3F860A92;
  // Camera terms.
  static constexpr std::uint32_t kG = 0x237D78;
  static constexpr std::uint32_t kE = 0x237D7C;
  static constexpr std::uint32_t kQ = 0x237D80;
  static constexpr std::uint32_t kNear = 0x237D84;
  static constexpr std::uint32_t kScale = 0x237D88;
  static constexpr std::uint32_t kFar = 0x237DA4;
  // The point that is rotated.
  static constexpr std::uint32_t kPointU = 0x237D8C;
  static constexpr std::uint32_t kPointV = 0x237D90;
  // The point returned for angle 0.
  static constexpr std::uint32_t kZeroAngleX = 0x237D9C;
  static constexpr std::uint32_t kZeroAngleY = 0x237DA0;
  // The screen offset subtracted from the projected point.
  static constexpr std::uint32_t kOffsetX = 0x237DA8;
  static constexpr std::uint32_t kOffsetY = 0x237DAC;
  // The height at which the border regions change.
  static constexpr std::uint32_t kRegionThreshold = 0x237DB0;
  // Sine coefficients of t^9, t^7, t^5 and t^3.
  static constexpr std::uint32_t kSine9 = 0x211EF0;
  static constexpr std::uint32_t kSine7 = 0x211EF4;
  static constexpr std::uint32_t kSine5 = 0x211EF8;
  static constexpr std::uint32_t kSine3 = 0x211EFC;
};

struct ScreenPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Row-major 4 x 4.
using Mat4 = std::array<std::array<float, 4>, 4>;

// The projection over the guest words read through frame (the port's private stack window
// above 0x1FFF000, guest memory below).
class ProjectionHelpers {
 public:
  explicit ProjectionHelpers(ScalarStackFrame& frame) : frame_(frame) {}

  // The point pushed back onto the screen rectangle along its ray from the ray centre.
  ScreenPoint clip_to_screen(ScreenPoint point) const;
  // The clipped screen point of the sweeping line at angle theta.
  ScreenPoint project_angle(float theta) const;
  // out = y * x, out[r][c] = sum over k of y[r][k] * x[k][c], summed in k order.
  static void mat4_multiply(Mat4& out, const Mat4& x, const Mat4& y);
  // 0 to 5: the border region of project_angle(theta). Positive angles sweep the right half
  // (0 top, 1 right edge, 2 bottom), the others the left half (3 bottom, 4 left edge, 5 top).
  std::uint32_t region_of_angle(float theta) const;
  // The same for a point already projected at theta.
  std::uint32_t region_of_point(float theta, ScreenPoint point) const;

 private:
  float load_float(std::uint32_t address) const;

  ScalarStackFrame& frame_;
};

}  // namespace hq7
