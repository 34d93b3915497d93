#pragma once

// The four update routines of the triangle wipe, one per sweep direction. One, two or four lines
// sweep around the screen centre; each frame the update rebuilds the up to eight triangles that
// cover the swept area from the current angle, then, unless a display capture is pending,
// advances the angle and ends the task once the sweep is complete.

#include <cstdint>

namespace hq7 {

class VisualTaskPool;

// The triangle wipe's payload (232 bytes in the effect task heap).
struct TriangleWipePayload {
  static constexpr std::uint32_t kSize = 232;
  // Floats: the current angle and its step per frame.
  static constexpr std::uint32_t kAngle = 0;
  static constexpr std::uint32_t kStep = 4;
  static constexpr std::uint32_t kRecords = 8;
  static constexpr std::uint32_t kRecordCount = 8;

  static constexpr std::uint32_t record(std::uint32_t i) { return kRecords + 28 * i; }
};

// One triangle: three vertices in screen coordinates (floats), and a flag that is non-zero when
// the triangle is drawn.
struct TriangleRecord {
  static constexpr std::uint32_t kSize = 28;
  static constexpr std::uint32_t kX0 = 0;
  static constexpr std::uint32_t kY0 = 12;
  static constexpr std::uint32_t kFlag = 24;
};
static_assert(TriangleWipePayload::record(TriangleWipePayload::kRecordCount) ==
              TriangleWipePayload::kSize);

// Guest words (floats) of each direction's sweep, from the game's data. C = (kCentreX,
// kCentreY) is the point the triangles fan out from; kRight and kBottom are the screen's edges.
struct SweepData {
  struct Direction8 {
    static constexpr std::uint32_t kUpperWrap = 0x237DB4;
    static constexpr std::uint32_t kPeriod = 0x237DB8;
    static constexpr std::uint32_t kLowerWrap = 0x237DBC;
    static constexpr std::uint32_t kCentreX = 0x237DC0;
    static constexpr std::uint32_t kCentreY = 0x237DC4;
    static constexpr std::uint32_t kRight = 0x237DC8;
    static constexpr std::uint32_t kBottom = 0x237DCC;
  };
  struct Direction9 {
    static constexpr std::uint32_t kEnd = 0x237DD0;
    static constexpr std::uint32_t kPeriod = 0x237DD4;
    static constexpr std::uint32_t kLowerWrap = 0x237DD8;
    // The angle between the two sweeping lines.
    static constexpr std::uint32_t kSecondLine = 0x237DDC;
    static constexpr std::uint32_t kCentreX = 0x237DE0;
    static constexpr std::uint32_t kCentreY = 0x237DE4;
    static constexpr std::uint32_t kRight = 0x237DE8;
    // The angle past which the corner triangles are drawn.
    static constexpr std::uint32_t kCornerAngle = 0x237DEC;
    static constexpr std::uint32_t kBottom = 0x237DF0;
  };
  struct Direction10 {
    static constexpr std::uint32_t kEnd = 0x237DF4;
    static constexpr std::uint32_t kUpperWrap = 0x237DF8;
    static constexpr std::uint32_t kPeriod = 0x237DFC;
    static constexpr std::uint32_t kLowerWrap = 0x237E00;
    // The shift of the second line, and its period and lower bound.
    static constexpr std::uint32_t kShift = 0x237E04;
    static constexpr std::uint32_t kShiftedPeriod = 0x237E08;
    static constexpr std::uint32_t kShiftedLowerBound = 0x237E0C;
    static constexpr std::uint32_t kFirstStart = 0x237E10;
    static constexpr std::uint32_t kSecondStart = 0x237E14;
    static constexpr std::uint32_t kCentreX = 0x237E18;
    static constexpr std::uint32_t kCentreY = 0x237E1C;
    static constexpr std::uint32_t kBottom = 0x237E20;
    static constexpr std::uint32_t kRight = 0x237E24;
  };
  struct Direction11 {
    static constexpr std::uint32_t kEnd = 0x237E28;
    static constexpr std::uint32_t kUpperWrap = 0x237E2C;
    static constexpr std::uint32_t kPeriod = 0x237E30;
    static constexpr std::uint32_t kLowerWrap = 0x237E34;
    // The offsets of the other three lines from the first.
    static constexpr std::uint32_t kOffset1 = 0x237E38;
    static constexpr std::uint32_t kOffset2 = 0x237E3C;
    static constexpr std::uint32_t kOffset3 = 0x237E40;
    static constexpr std::uint32_t kOffset4 = 0x237E44;
    static constexpr std::uint32_t kCentreX = 0x237E48;
    static constexpr std::uint32_t kCentreY = 0x237E4C;
    static constexpr std::uint32_t kRight = 0x237E50;
    static constexpr std::uint32_t kBottom = 0x237E54;
  };
};

struct ScreenTaskPort {
  // Runs the update routine of one direction on the triangle wipe task; any other routine is
  // refused. The routines' own stack frames are kept in a private window, so the top page of
  // guest memory is never touched.
  static void run(const VisualTaskPool& pool, std::uint32_t routine, std::uint32_t task);
};

}  // namespace hq7
