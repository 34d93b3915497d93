/*
 * Runs one frame of a triangle wipe for a task in guest memory. The routine address picks a
 * direction type, and run_direction drives it through a Sweep, which finds the task's payload and
 * does the word and float access. The order matters: the record flags are cleared, fill rebuilds
 * triangles from the stored angle, and only then does advance work out the angle for the following
 * frame. The payload's angle carries the sweep from one run to the next, so a run that skips
 * advance repeats the same picture.
 */
#include "script/screen_task_port.h"

#include <bit>
#include <optional>

#include "guest/effect_task.h"
#include "guest/guest_stack.h"
#include "script/projection_helpers.h"
#include "script/screen_effect_drivers.h"
#include "script/screen_task_services.h"
#include "script/visual_task_pool.h"

namespace hq7 {

namespace {

using R = ScreenTaskRoutine;

// One run of an update routine: its private stack window, through which every access goes, and
// the task's payload.
class Sweep {
 public:
  // The payload address is read through word(), which needs frame_, so frame_ must stay declared
  // before payload_.
  Sweep(GuestRam& ram, std::uint32_t task)
      : frame_(ram), projection_(frame_), payload_(word(task + EffectTask::kPayload)) {}

  const ProjectionHelpers& projection() const { return projection_; }

  std::uint32_t word(std::uint32_t address) {
    return static_cast<std::uint32_t>(ScalarStackAccess::read(frame_, address, 4));
  }
  float load(std::uint32_t address) { return std::bit_cast<float>(word(address)); }
  void store_word(std::uint32_t address, std::uint32_t value) {
    ScalarStackAccess::write(frame_, address, value, 4);
  }
  void store(std::uint32_t address, float value) {
    store_word(address, std::bit_cast<std::uint32_t>(value));
  }

  float angle() { return load(payload_ + TriangleWipePayload::kAngle); }
  float step() { return load(payload_ + TriangleWipePayload::kStep); }
  void set_angle(float angle) { store(payload_ + TriangleWipePayload::kAngle, angle); }
  ScreenPoint project(float theta) const { return projection_.project_angle(theta); }

  // Clears only the flags. Old vertices stay in the records, but a record counts as drawn again
  // only once fill has rewritten it.
  void clear_flags() {
    for (std::uint32_t i = 0; i < TriangleWipePayload::kRecordCount; ++i) {
      store_word(record(i) + TriangleRecord::kFlag, 0);
    }
  }
  // The three x values lie together at offset 0 and the three y values at 12, so vertex 1 is at
  // offsets 4 and 16.
  void fill(std::uint32_t i, ScreenPoint v0, ScreenPoint v1, ScreenPoint v2) {
    const std::uint32_t base = record(i);
    store(base + TriangleRecord::kX0, v0.x);
    store(base + TriangleRecord::kX0 + 4, v1.x);
    store(base + TriangleRecord::kX0 + 8, v2.x);
    store(base + TriangleRecord::kY0, v0.y);
    store(base + TriangleRecord::kY0 + 4, v1.y);
    store(base + TriangleRecord::kY0 + 8, v2.y);
    store_word(base + TriangleRecord::kFlag, 1);
  }

 private:
  // Valid for i below 8: record 7 starts at offset 204 and its 28 bytes end at 232, the payload's
  // size.
  std::uint32_t record(std::uint32_t i) const { return payload_ + TriangleWipePayload::record(i); }

  ScalarStackFrame frame_;
  ProjectionHelpers projection_;
  std::uint32_t payload_;
};

// The angle after one step, wrapped into the sweep's range: above upper the period is taken off,
// then below lower it is added.
float wrapped(float angle, std::optional<float> upper, float period, float lower) {
  // Each test shifts by one period at most, so a step must stay shorter than that. With bounds of
  // 180 and -180 and a period of 360, for example, 190 becomes -170 and the second test leaves it
  // alone.
  if (upper && angle > *upper) angle = angle - period;
  if (angle < lower) angle = angle + period;
  return angle;
}

// Stores the stepped angle, wrapped into the range of the sweep whose guest words D names.
template <typename D>
void store_wrapped(Sweep& s, float angle) {
  s.set_angle(wrapped(angle, s.load(D::kUpperWrap), s.load(D::kPeriod), s.load(D::kLowerWrap)));
}

// Direction 8: one line from the top centre, its swept area cut into the border regions it has
// passed. Returns the end angle when this frame's step completes the sweep.
struct Direction8 {
  using D = SweepData::Direction8;

  static void fill(Sweep& s, float a) {
    if (a == 0.0f) return;
    const ScreenPoint c = {s.load(D::kCentreX), s.load(D::kCentreY)};
    const float right = s.load(D::kRight);
    const float bottom = s.load(D::kBottom);
    const ScreenPoint q = s.project(a);
    // Regions run clockwise from the top centre, 0 to 5. Those before r are filled out to their
    // corner, and region r stops at the line's border point q. With r = 2, records 0 and 1 are
    // whole and record 2 is centre, bottom right, q.
    const std::uint32_t r = s.projection().region_of_point(a, q);
    const ScreenPoint top_centre = {c.x, 0.0f};
    const ScreenPoint top_right = {right, 0.0f};
    const ScreenPoint bottom_right = {right, bottom};
    const ScreenPoint bottom_centre = {c.x, bottom};
    const ScreenPoint bottom_left = {0.0f, bottom};
    const ScreenPoint top_left = {0.0f, 0.0f};
    s.fill(0, c, top_centre, r == 0 ? q : top_right);
    if (r >= 1) s.fill(1, c, top_right, r == 1 ? q : bottom_right);
    if (r >= 2) s.fill(2, c, bottom_right, r == 2 ? q : bottom_centre);
    if (r >= 3) s.fill(3, c, bottom_centre, r == 3 ? q : bottom_left);
    if (r >= 4) s.fill(4, c, bottom_left, r == 4 ? q : top_left);
    if (r == 5) s.fill(5, top_left, q, c);
  }

  static std::optional<float> advance(Sweep& s, float a) {
    const float next = a + s.step();
    // The sweep climbs from zero, wraps to negative angles and finishes on coming back up to zero.
    // Asking for a negative old angle keeps a sweep that starts at 0 from ending at once.
    if (a < 0.0f && next >= 0.0f) return 0.0f;
    store_wrapped<D>(s, next);
    return std::nullopt;
  }
};

// Direction 9: two lines half a turn apart.
struct Direction9 {
  using D = SweepData::Direction9;

  static void fill(Sweep& s, float a) {
    const float second = s.load(D::kSecondLine);
    const ScreenPoint s0 = s.project(0.0f);
    const ScreenPoint s1 = s.project(second);
    const ScreenPoint s2 = s.project(a);
    const ScreenPoint s3 = s.project(a - second);
    if (a == 0.0f) return;
    const ScreenPoint c = {s.load(D::kCentreX), s.load(D::kCentreY)};
    const float right = s.load(D::kRight);
    const float corner = s.load(D::kCornerAngle);
    const float bottom = s.load(D::kBottom);
    s.fill(0, c, s0, s2);
    if (s2.y > 0.0f) s.fill(1, {right, 0.0f}, s0, s2);
    // The point is also left of the right edge while still on the top edge, so the angle test is
    // needed to tell that it has turned the bottom right corner.
    if (right > s2.x && a > corner) s.fill(2, {right, 0.0f}, {right, bottom}, s2);
    s.fill(3, s1, s3, c);
    // Records 4 and 5 mirror 1 and 2 for the opposite line, filling toward the bottom left and
    // then the top left corner.
    if (s3.y < bottom) s.fill(4, s3, {0.0f, bottom}, s1);
    if (s3.x > 0.0f && a > corner) s.fill(5, {0.0f, bottom}, {0.0f, 0.0f}, s3);
  }

  static std::optional<float> advance(Sweep& s, float a) {
    const float next = a + s.step();
    const float end = s.load(D::kEnd);
    if (next > end) return end;
    // The test above has already capped next at end, so no upper wrap is passed.
    s.set_angle(wrapped(next, std::nullopt, s.load(D::kPeriod), s.load(D::kLowerWrap)));
    return std::nullopt;
  }
};

// Direction 10: two lines, the second at the shifted angle, from the game's start angle.
struct Direction10 {
  using D = SweepData::Direction10;

  static void fill(Sweep& s, float a) {
    const float shift = s.load(D::kShift);
    // w is the second line's angle, wrapped with its own period and with shift as the upper limit.
    // If shift were 180, the period 360 and the lower bound -180, a = -170 would give -350 and
    // then 10.
    float w = a - shift;
    if (w > shift) w = w - s.load(D::kShiftedPeriod);
    if (w < s.load(D::kShiftedLowerBound)) w = w + s.load(D::kShiftedPeriod);
    const float first_start = s.load(D::kFirstStart);
    const ScreenPoint s0 = s.project(0.0f);
    const ScreenPoint s1 = s.project(shift);
    const ScreenPoint s2 = s.project(first_start);
    const ScreenPoint s3 = s.project(s.load(D::kSecondStart));
    const ScreenPoint s4 = s.project(a);
    const ScreenPoint s5 = s.project(w);
    if (a == 0.0f) return;
    const ScreenPoint c = {s.load(D::kCentreX), s.load(D::kCentreY)};
    const float bottom = s.load(D::kBottom);
    const float right = s.load(D::kRight);
    const ScreenPoint bottom_right = {right, bottom};
    const ScreenPoint top_left = {0.0f, 0.0f};
    // Until the first line reaches shift, one triangle from its start point is enough, plus the
    // bottom right corner once the line is on the bottom edge. The exact comparison relies on the
    // projection giving edge points the very value of bottom.
    if (first_start <= a && a < shift) {
      s.fill(0, c, s2, s4);
      if (s4.y == bottom) s.fill(1, s2, bottom_right, s4);
    } else {
      // Past shift, the part up to s1 is covered whole by records 0 and 1, and records 2 and 3
      // follow the line onward from s1.
      s.fill(0, c, s2, bottom_right);
      s.fill(1, c, bottom_right, s1);
      s.fill(2, c, s1, s4);
      if (s4.y < bottom) s.fill(3, s1, {0.0f, bottom}, s4);
    }
    // The second line uses records 4 to 7 in the same way: a negative w is still before the angle
    // 0 point s0, otherwise the part up to s0 is whole.
    if (w < 0.0f) {
      s.fill(4, c, s3, s5);
      if (s5.y == 0.0f) s.fill(5, s3, top_left, s5);
    } else {
      s.fill(4, c, s3, top_left);
      s.fill(5, c, top_left, s0);
      s.fill(6, c, s0, s5);
      if (s5.y > 0.0f) s.fill(7, s0, {right, 0.0f}, s5);
    }
  }

  static std::optional<float> advance(Sweep& s, float a) {
    const float next = a + s.step();
    const float end = s.load(D::kEnd);
    // Only crossing end from below finishes the sweep; an angle already above end carries on until
    // the wrap brings it under.
    if (a < end && next > end) return end;
    store_wrapped<D>(s, next);
    return std::nullopt;
  }
};

// Direction 11: four lines a quarter turn apart.
struct Direction11 {
  using D = SweepData::Direction11;

  static void fill(Sweep& s, float a) {
    const float d1 = s.load(D::kOffset1);
    const float d2 = s.load(D::kOffset2);
    const float d3 = s.load(D::kOffset3);
    const ScreenPoint s0 = s.project(0.0f);
    const ScreenPoint s1 = s.project(s.load(D::kOffset4));
    const ScreenPoint s2 = s.project(d1);
    const ScreenPoint s3 = s.project(d2);
    const ScreenPoint s4 = s.project(a + 0.0f);
    const ScreenPoint s5 = s.project(a + d1);
    // This line's fixed starting point is s1, taken from kOffset4, while its moving point uses
    // kOffset3.
    const ScreenPoint s6 = s.project(a + d3);
    const ScreenPoint s7 = s.project(a + d2);
    if (a == 0.0f) return;
    const ScreenPoint c = {s.load(D::kCentreX), s.load(D::kCentreY)};
    const float right = s.load(D::kRight);
    const float bottom = s.load(D::kBottom);
    // Each line owns a pair of records: the even one fans from the centre, and the odd one adds
    // the screen corner once the moving point has turned it.
    s.fill(0, c, s0, s4);
    if (s4.y > 0.0f) s.fill(1, s0, {right, 0.0f}, s4);
    s.fill(2, c, s2, s5);
    if (s5.y == bottom) s.fill(3, s2, {right, bottom}, s5);
    s.fill(4, c, s1, s6);
    if (s6.y < bottom) s.fill(5, s1, {0.0f, bottom}, s6);
    s.fill(6, c, s3, s7);
    if (s7.y == 0.0f) s.fill(7, s3, {0.0f, 0.0f}, s7);
  }

  static std::optional<float> advance(Sweep& s, float a) {
    const float next = a + s.step();
    const float end = s.load(D::kEnd);
    if (next > end) return end;
    store_wrapped<D>(s, next);
    return std::nullopt;
  }
};

// Direction supplies fill, which writes the records for an angle, and advance, which either stores
// the next angle itself or returns the end angle and leaves storing it to this function.
template <typename Direction>
void run_direction(const VisualTaskPool& pool, std::uint32_t task) {
  Sweep s(pool.ram(), task);
  s.clear_flags();
  const float a = s.angle();
  Direction::fill(s, a);
  // The triangles are already rebuilt here, but the angle is not stepped, so the sweep pauses
  // during a capture and loses no frame.
  if (pool.display_capture_pending() == 1) {
    s.store_word(task + EffectTask::kHidden, 1);
    return;
  }
  s.store_word(task + EffectTask::kHidden, 0);
  const std::optional<float> end = Direction::advance(s, a);
  if (!end) return;
  s.set_angle(*end);
  pool.request_task_stop(task);
  pool.clear_screen_effect_state();
}

}  // namespace

// The position in kTriangleWipeUpdates decides the direction: entries 0 to 3 stand for directions
// 8 to 11, so reordering that table changes which sweep runs.
void ScreenTaskPort::run(const VisualTaskPool& pool, std::uint32_t routine, std::uint32_t task) {
  if (routine == R::kTriangleWipeUpdates[0]) return run_direction<Direction8>(pool, task);
  if (routine == R::kTriangleWipeUpdates[1]) return run_direction<Direction9>(pool, task);
  if (routine == R::kTriangleWipeUpdates[2]) return run_direction<Direction10>(pool, task);
  if (routine == R::kTriangleWipeUpdates[3]) return run_direction<Direction11>(pool, task);
  raise_unserved_screen_task(routine);
}

}  // namespace hq7
