/*
 * Checks the triangle wipe's update step and the projection maths under it, comparing floats by
 * their bits where a result has to be the same everywhere. The projection tests call the helpers
 * on guest memory holding a synthetic task pool. The wipe tests put an angle and a step into a
 * task's payload, run one update for a direction from 8 to 11 and read the payload back. An update
 * builds its triangle records from the angle it finds and then advances it, so expected records
 * use the old angle and expected angles the new one.
 */
#include "script/screen_task_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/effect_task_pool.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/memory_map.h"
#include "script/projection_helpers.h"
#include "script/screen_effect_drivers.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::EffectTaskMachine;
using fixtures::message_of;
using fixtures::SyntheticEffectTaskPool;
using R = ScreenTaskRoutine;
using T = EffectTask;
using P = TriangleWipePayload;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCx = SyntheticEffectTaskPool::kCentreX;
constexpr float kCy = SyntheticEffectTaskPool::kCentreY;
constexpr float kRight = SyntheticEffectTaskPool::kRight;
constexpr float kBottom = SyntheticEffectTaskPool::kBottom;
constexpr std::uint32_t kTask = SyntheticEffectTaskPool::kPool;
constexpr std::uint32_t kPayload = kEffectTaskHeap + 0x1000;
constexpr std::uint32_t kHold = SyntheticEffectTaskPool::kHold + EffectTaskHold::kActive;

// Comparing these words is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
// differ here.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float real(std::uint32_t value) { return std::bit_cast<float>(value); }

class ProjectionTest : public testing::Test {
 protected:
  ProjectionTest() { SyntheticEffectTaskPool::build(ram_); }

  GuestRam ram_;
  // The frame is made over ram_ and the helpers over the frame, so the declaration order has to
  // stay as it is.
  ScalarStackFrame frame_{ram_};
  ProjectionHelpers helpers_{frame_};
};

// The projection's output bits for its input bits, the same on every build.
TEST_F(ProjectionTest, ProjectAngleGivesTheSameBitsOnEveryBuild) {
  struct Case {
    std::uint32_t angle, x, y;
  };
  // Angle 0 points straight up and positive angles turn clockwise on the screen. 0x3F490FDB is
  // pi/4, whose ray from the centre (320, 224) meets the top edge 224 to the right, so x is
  // 0x44080000, or 544, and y is 0. At pi/2 the ray meets the right edge at (640, 224).
  const Case cases[] = {
      {0x00000000, 0x43A00000, 0x00000000}, {0x80000000, 0x43A00000, 0x00000000},
      {0x3A83126F, 0x43A04600, 0x00000000}, {0x3DCCCCCD, 0x43AB3C4B, 0x00000000},
      {0x3F490FDB, 0x44080000, 0x00000000}, {0x3F800000, 0x44200000, 0x41943E40},
      {0x3FC90FDB, 0x44200000, 0x43600000}, {0x40000000, 0x44200000, 0x43B939A6},
      {0x40200000, 0x43F3AA9E, 0x43E00000}, {0x4016CBE4, 0x44080001, 0x43E00000},
      {0x40490FDB, 0x43A04B64, 0x43E00000}, {0xBA83126F, 0x439FBA00, 0x00000000},
      {0xBE99999A, 0x437AB584, 0x00000000}, {0xBF800000, 0x00000000, 0x41943E40},
      {0xBFC90FDB, 0x00000000, 0x43600000}, {0xC00CCCCD, 0x41443800, 0x43E00000},
      {0xC0490FDB, 0x439FB49C, 0x43E00000}, {0x3F000000, 0x43DD2F94, 0x00000000},
      {0xBF400000, 0x42DEA512, 0x00000000}, {0x40400000, 0x43AFF6D5, 0x43E00000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(real(c.angle));
    const ScreenPoint point = helpers_.project_angle(real(c.angle));
    EXPECT_EQ(bits(point.x), c.x);
    EXPECT_EQ(bits(point.y), c.y);
  }
}

TEST_F(ProjectionTest, ProjectionNeedsTheOriginalFieldOfViewExceptAtZero) {
  ram_.store32(ProjectionData::kFieldOfView, 0x3F860A93);
  EXPECT_EQ(message_of([&] { helpers_.project_angle(0.5f); }),
            "1925F8: unexpected original projection FOV");
  // Negative zero still projects with the wrong field of view in memory, so zero has to be handled
  // ahead of that check.
  EXPECT_EQ(message_of([&] { helpers_.project_angle(-0.0f); }), "");
}

TEST_F(ProjectionTest, ClipPushesPointsOntoTheScreenAlongTheirRay) {
  struct Case {
    const char* what;
    ScreenPoint in;
    std::optional<float> x, y;
  };
  // Clipping against one edge may not be enough. For (2000, -100) the offset from the centre is
  // (1680, -324); cutting at the top gives x = 320 + 1680 * 224 / 324, about 1481, still off the
  // screen, so the right edge decides: x is 640 and y about 162. A case leaves a coordinate empty
  // where the ray check below settles it.
  const Case cases[] = {
      {"inside", {100.0f, 300.0f}, 100.0f, 300.0f},
      {"on the corner", {640.0f, 448.0f}, 640.0f, 448.0f},
      {"above", {100.0f, -100.0f}, std::nullopt, 0.0f},
      {"below", {500.0f, 900.0f}, std::nullopt, 448.0f},
      {"right", {1000.0f, 300.0f}, 640.0f, std::nullopt},
      {"left", {-50.0f, 250.0f}, 0.0f, std::nullopt},
      {"above and beyond the right", {2000.0f, -100.0f}, 640.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenPoint out = helpers_.clip_to_screen(c.in);
    if (c.x) {
      EXPECT_EQ(out.x, *c.x);
    }
    if (c.y) {
      EXPECT_EQ(out.y, *c.y);
    }
    // The point stays on its ray from the centre.
    EXPECT_NEAR((out.y - kCy) * (c.in.x - kCx), (c.in.y - kCy) * (out.x - kCx), 0.5f);
    EXPECT_GE(out.x, 0.0f);
    EXPECT_LE(out.x, kRight);
    EXPECT_GE(out.y, 0.0f);
    EXPECT_LE(out.y, kBottom);
  }
  const ScreenPoint nan = helpers_.clip_to_screen({std::nanf(""), std::nanf("")});
  EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y));
}

TEST_F(ProjectionTest, MatrixProductTakesTheSecondOperandFirst) {
  const Mat4 x = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  // Swaps rows 0 and 1 of what it multiplies from the left.
  const Mat4 swap = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  Mat4 out;
  ProjectionHelpers::mat4_multiply(out, x, swap);
  const Mat4 rows_swapped = {{{5, 6, 7, 8}, {1, 2, 3, 4}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  EXPECT_EQ(out, rows_swapped);
  // Output and first operand are the same matrix here, so the product must not overwrite elements
  // it still has to read.
  Mat4 in_place = x;
  ProjectionHelpers::mat4_multiply(in_place, in_place, swap);
  EXPECT_EQ(in_place, rows_swapped);
}

TEST_F(ProjectionTest, RegionsFollowTheBorderAroundTheScreen) {
  // The top right corner lies at atan(320 / 224), about 0.96, so pi/4 is still on the top edge
  // while 1.0 is on the right one. Zero belongs to region 5, the end of the turn, and not to
  // region 0. Likewise pi is in region 2 but -pi in region 3.
  const std::pair<float, std::uint32_t> cases[] = {
      {kPi / 4, 0}, {1.0f, 1},  {kPi / 2, 1}, {2.5f, 2}, {kPi, 2},
      {-2.2f, 3},   {-1.0f, 4}, {-0.3f, 5},   {0.0f, 5}, {-kPi, 3},
  };
  for (const auto& [angle, region] : cases) {
    SCOPED_TRACE(angle);
    EXPECT_EQ(helpers_.region_of_angle(angle), region);
  }
}

// One vertex of an expected triangle: the routine's centre, a fixed point, or the projection of
// an angle.
struct Vertex {
  enum Kind { kCentre, kFixed, kProjected } kind;
  float x = 0.0f;
  float y = 0.0f;
};
constexpr Vertex kC{Vertex::kCentre};
constexpr Vertex at(float x, float y) { return {Vertex::kFixed, x, y}; }
// The angle travels in x, where resolve() picks it up.
constexpr Vertex proj(float angle) { return {Vertex::kProjected, angle}; }

struct Triangle {
  std::uint32_t record;
  std::array<Vertex, 3> vertices;
};

class ScreenTaskPortTest : public testing::Test {
 protected:
  ScreenTaskPortTest() {
    ram().store32(kTask + T::kActive, 1);
    ram().store32(kTask + T::kPayload, kPayload);
    // The hold starts active so that a test can see an ending sweep clear it.
    ram().store32(kHold, 1);
  }

  GuestRam& ram() { return machine_.ram; }
  float load(std::uint32_t address) { return real(ram().load32(address)); }

  // Runs one update. The direction must be 8 to 11, since it indexes the update table counted from
  // 8: direction 10 picks entry 2.
  void run(std::uint32_t direction, float angle, float step = 0.25f) {
    ram().store32(kPayload + P::kAngle, bits(angle));
    ram().store32(kPayload + P::kStep, bits(step));
    ScreenTaskPort::run(machine_.pool(), R::kTriangleWipeUpdates[direction - 8], kTask);
  }

  ScreenPoint resolve(const Vertex& v) {
    if (v.kind == Vertex::kCentre) return {kCx, kCy};
    if (v.kind == Vertex::kFixed) return {v.x, v.y};
    ScalarStackFrame frame(ram());
    return ProjectionHelpers(frame).project_angle(v.x);
  }

  // Checks the listed records vertex by vertex, then the flag of every record, listed or not: 1
  // for a drawn one, 0 for the rest. Coordinates in undrawn records are not compared, so old ones
  // may remain there.
  void expect_records(const std::vector<Triangle>& triangles) {
    std::array<bool, P::kRecordCount> drawn{};
    for (const Triangle& t : triangles) {
      SCOPED_TRACE(t.record);
      drawn[t.record] = true;
      const std::uint32_t record = kPayload + P::record(t.record);
      for (std::uint32_t i = 0; i < 3; ++i) {
        const ScreenPoint expected = resolve(t.vertices[i]);
        EXPECT_EQ(bits(load(record + TriangleRecord::kX0 + 4 * i)), bits(expected.x));
        EXPECT_EQ(bits(load(record + TriangleRecord::kY0 + 4 * i)), bits(expected.y));
      }
    }
    for (std::uint32_t i = 0; i < P::kRecordCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ram().load32(kPayload + P::record(i) + TriangleRecord::kFlag), drawn[i] ? 1u : 0u);
    }
  }

  EffectTaskMachine machine_;
};

// Each sweep is built from triangles round the centre. Direction 8 turns one line clockwise from
// straight up, 9 turns two lines from 0 and pi, 10 two lines from pi/2 and -pi/2, and 11 four
// lines a quarter turn apart. A triangle from the centre to a line's start and present point cuts
// off a screen corner lying between them, so further records cover the corner once it is passed.
TEST_F(ScreenTaskPortTest, EachDirectionCoversTheSweptAreaWithItsTriangles) {
  const Vertex top_centre = at(kCx, 0);
  const Vertex top_right = at(kRight, 0);
  const Vertex bottom_right = at(kRight, kBottom);
  const Vertex bottom_centre = at(kCx, kBottom);
  const Vertex bottom_left = at(0, kBottom);
  const Vertex top_left = at(0, 0);
  struct Case {
    const char* what;
    std::uint32_t direction;
    float angle;
    std::vector<Triangle> triangles;
  };
  // Direction 8 by the border region of its line; the full triangles of the regions passed.
  const Triangle d8_0 = {0, {kC, top_centre, top_right}};
  const Triangle d8_1 = {1, {kC, top_right, bottom_right}};
  const Triangle d8_2 = {2, {kC, bottom_right, bottom_centre}};
  const Triangle d8_3 = {3, {kC, bottom_centre, bottom_left}};
  const Triangle d8_4 = {4, {kC, bottom_left, top_left}};
  // Past pi, direction 10's angle goes on from -pi. For a10, -3 pi/4, the second line lies at
  // pi/4, on the top edge; for b10 it is at about 1.27, past the top right corner. The table keeps
  // the subtraction and the addition as separate steps because vertices are compared by bits and a
  // shortened sum could round differently.
  const float a10 = -2.3561945f;
  const float b10 = -1.87f;
  const Case cases[] = {
      {"8, region 0", 8, kPi / 4, {{0, {kC, top_centre, proj(kPi / 4)}}}},
      {"8, region 1", 8, kPi / 2, {d8_0, {1, {kC, top_right, proj(kPi / 2)}}}},
      {"8, region 2", 8, 2.5f, {d8_0, d8_1, {2, {kC, bottom_right, proj(2.5f)}}}},
      {"8, region 3", 8, -2.2f, {d8_0, d8_1, d8_2, {3, {kC, bottom_centre, proj(-2.2f)}}}},
      {"8, region 4", 8, -1.0f, {d8_0, d8_1, d8_2, d8_3, {4, {kC, bottom_left, proj(-1.0f)}}}},
      {"8, region 5", 8, -0.3f, {d8_0, d8_1, d8_2, d8_3, d8_4, {5, {top_left, proj(-0.3f), kC}}}},
      {"9, both lines on their first edges",
       9,
       kPi / 4,
       {{0, {kC, proj(0), proj(kPi / 4)}}, {3, {proj(kPi), proj(kPi / 4 - kPi), kC}}}},
      {"9, past the first corners",
       9,
       kPi / 2,
       {{0, {kC, proj(0), proj(kPi / 2)}},
        {1, {top_right, proj(0), proj(kPi / 2)}},
        {3, {proj(kPi), proj(kPi / 2 - kPi), kC}},
        {4, {proj(kPi / 2 - kPi), bottom_left, proj(kPi)}}}},
      {"9, past the second corners",
       9,
       2.5f,
       {{0, {kC, proj(0), proj(2.5f)}},
        {1, {top_right, proj(0), proj(2.5f)}},
        {2, {top_right, bottom_right, proj(2.5f)}},
        {3, {proj(kPi), proj(2.5f - kPi), kC}},
        {4, {proj(2.5f - kPi), bottom_left, proj(kPi)}},
        {5, {bottom_left, top_left, proj(2.5f - kPi)}}}},
      {"10, first line on the bottom, second on the top",
       10,
       3 * kPi / 4,
       {{0, {kC, proj(kPi / 2), proj(3 * kPi / 4)}},
        {1, {proj(kPi / 2), bottom_right, proj(3 * kPi / 4)}},
        {4, {kC, proj(-kPi / 2), proj(3 * kPi / 4 - kPi)}},
        {5, {proj(-kPi / 2), top_left, proj(3 * kPi / 4 - kPi)}}}},
      {"10, both lines on their first edges",
       10,
       1.67f,
       {{0, {kC, proj(kPi / 2), proj(1.67f)}}, {4, {kC, proj(-kPi / 2), proj(1.67f - kPi)}}}},
      {"10, first line wrapped, second past the top",
       10,
       a10,
       {{0, {kC, proj(kPi / 2), bottom_right}},
        {1, {kC, bottom_right, proj(kPi)}},
        {2, {kC, proj(kPi), proj(a10)}},
        {4, {kC, proj(-kPi / 2), top_left}},
        {5, {kC, top_left, proj(0)}},
        {6, {kC, proj(0), proj((a10 - kPi) + 2 * kPi)}}}},
      {"10, both lines past their last corners",
       10,
       b10,
       {{0, {kC, proj(kPi / 2), bottom_right}},
        {1, {kC, bottom_right, proj(kPi)}},
        {2, {kC, proj(kPi), proj(b10)}},
        {3, {proj(kPi), bottom_left, proj(b10)}},
        {4, {kC, proj(-kPi / 2), top_left}},
        {5, {kC, top_left, proj(0)}},
        {6, {kC, proj(0), proj((b10 - kPi) + 2 * kPi)}},
        {7, {proj(0), top_right, proj((b10 - kPi) + 2 * kPi)}}}},
      {"11, four lines before their corners",
       11,
       kPi / 8,
       {{0, {kC, proj(0), proj(kPi / 8)}},
        {2, {kC, proj(kPi / 2), proj(kPi / 8 + kPi / 2)}},
        {4, {kC, proj(kPi), proj(kPi / 8 - kPi)}},
        {6, {kC, proj(-kPi / 2), proj(kPi / 8 - kPi / 2)}}}},
      {"11, four lines past their corners",
       11,
       kPi / 3,
       {{0, {kC, proj(0), proj(kPi / 3)}},
        {1, {proj(0), top_right, proj(kPi / 3)}},
        {2, {kC, proj(kPi / 2), proj(kPi / 3 + kPi / 2)}},
        {3, {proj(kPi / 2), bottom_right, proj(kPi / 3 + kPi / 2)}},
        {4, {kC, proj(kPi), proj(kPi / 3 - kPi)}},
        {5, {proj(kPi), bottom_left, proj(kPi / 3 - kPi)}},
        {6, {kC, proj(-kPi / 2), proj(kPi / 3 - kPi / 2)}},
        {7, {proj(-kPi / 2), top_left, proj(kPi / 3 - kPi / 2)}}}},
  };
  // The cases share one payload, so flags raised for one must be lowered by the next run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.direction, c.angle);
    expect_records(c.triangles);
  }
}

TEST_F(ScreenTaskPortTest, AngleZeroDrawsNothingAndClearsEveryFlag) {
  for (std::uint32_t direction = 8; direction <= 11; ++direction) {
    for (const float zero : {0.0f, -0.0f}) {
      SCOPED_TRACE(direction);
      // Raises all the flags first, so that a 0 afterwards proves the update wrote it.
      for (std::uint32_t i = 0; i < P::kRecordCount; ++i) {
        ram().store32(kPayload + P::record(i) + TriangleRecord::kFlag, 1);
      }
      run(direction, zero);
      expect_records({});
      EXPECT_EQ(load(kPayload + P::kAngle), 0.25f);
    }
  }
}

TEST_F(ScreenTaskPortTest, EachDirectionAdvancesWrapsAndEndsByItsRule) {
  struct Case {
    const char* what;
    std::uint32_t direction;
    float angle;
    float stored;
    bool ends;
  };
  // With a step of 0.25, direction 8 goes from 3.0 to 3.25, above pi, and is stored as about
  // -3.03. It ends on coming up through zero: -0.1 becomes 0.15 and is stored as 0. Direction 10
  // ends at -pi/2 in the same way, so -1.6 ends it while -1.5, already above, goes on. Directions
  // 9 and 11 end past pi and pi/2 and store that end.
  const Case cases[] = {
      {"8 advances", 8, 0.5f, 0.75f, false},
      {"8 wraps past the half turn", 8, 3.0f, 3.25f - 2 * kPi, false},
      {"8 ends on reaching zero from below, at exactly zero", 8, -0.1f, 0.0f, true},
      {"8 goes on from below zero", 8, -1.0f, -0.75f, false},
      {"9 advances", 9, 1.0f, 1.25f, false},
      {"9 wraps from below", 9, -3.5f, -3.25f + 2 * kPi, false},
      {"9 ends past its end", 9, 3.0f, kPi, true},
      {"10 started above its end goes on", 10, kPi / 2, kPi / 2 + 0.25f, false},
      {"10 from above its end goes on", 10, -1.5f, -1.25f, false},
      {"10 wraps past the half turn", 10, 3.0f, 3.25f - 2 * kPi, false},
      {"10 ends crossing its end from below", 10, -1.6f, -kPi / 2, true},
      {"11 advances", 11, 0.5f, 0.75f, false},
      {"11 ends past its end", 11, 1.5f, kPi / 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that ends leaves the stop request set and the hold cleared, so both are put back.
    ram().store32(kTask + T::kStopRequest, 0);
    ram().store32(kHold, 1);
    run(c.direction, c.angle);
    EXPECT_EQ(bits(load(kPayload + P::kAngle)), bits(c.stored));
    EXPECT_EQ(ram().load32(kTask + T::kStopRequest), c.ends ? 1u : 0u);
    EXPECT_EQ(ram().load32(kHold), c.ends ? 0u : 1u);
    EXPECT_EQ(ram().load32(kTask + T::kHidden), 0u);
  }
}

TEST_F(ScreenTaskPortTest, PendingCaptureRebuildsTheTrianglesButHoldsTheAngle) {
  // The capture hides the task but does not keep its triangles from being built. In the second run
  // 1.5 plus 0.25 would pass direction 11's end at about 1.57, so the unchanged angle and the
  // missing stop request show that the whole advance is skipped.
  ram().store32(DisplayCaptureWords::kCountdown, 1);
  run(8, kPi / 2);
  expect_records({{0, {kC, at(kCx, 0), at(kRight, 0)}}, {1, {kC, at(kRight, 0), proj(kPi / 2)}}});
  EXPECT_EQ(load(kPayload + P::kAngle), kPi / 2);
  EXPECT_EQ(ram().load32(kTask + T::kHidden), 1u);
  // The angle that would end the sweep does not end it while the capture is pending.
  run(11, 1.5f);
  EXPECT_EQ(load(kPayload + P::kAngle), 1.5f);
  EXPECT_EQ(ram().load32(kTask + T::kStopRequest), 0u);
}

TEST_F(ScreenTaskPortTest, PortLeavesTheTopPageAloneAndRefusesOtherRoutines) {
  for (std::uint32_t direction = 8; direction <= 11; ++direction) run(direction, 1.0f);
  // The window is all zero beforehand, so a nonzero byte left behind by one of the four updates
  // would show.
  const auto top = ram().bytes().subspan(kScalarStackWindow, kScalarStackWindowSize);
  EXPECT_TRUE(std::all_of(top.begin(), top.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(message_of([&] { ScreenTaskPort::run(machine_.pool(), R::kTriangleWipeDraw, kTask); }),
            "Unrecovered screen task source function 0x192258");
}

}  // namespace
}  // namespace hq7
