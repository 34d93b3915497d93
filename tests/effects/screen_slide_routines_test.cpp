// The three screen slides' generated routines through their drivers: the constructors' case
// blocks and steps, the updates' limits, clamps and completion (an offset of exactly 0 counting
// as done for A and C, slide B's clamps to 0 and its diagonals), the draws' rectangles, and the
// refusals of a table word that names no case block and of a texture corner the stream test does
// not take.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/generated/transition_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using E = ScreenSlideEffect;
using T = EffectTask;
using fixtures::bits;
using fixtures::GeneratedEffectMachine;
using fixtures::rect_bits;

// Directions, in the game's order of the case blocks.
constexpr std::uint32_t kRight = 0;
constexpr std::uint32_t kLeft = 1;
constexpr std::uint32_t kUp = 2;
constexpr std::uint32_t kUpLeft = 4;
constexpr std::uint32_t kDownRight = 7;

class ScreenSlideRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct_call(const E::Routines& slide, std::int32_t duration,
                               std::uint32_t direction) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration), direction};
    const VisualTaskPool pool = machine_.pool();
    return machine_.drivers.screen_slide_construct(pool, GeneratedEffectMachine::kHeap,
                                                   EffectArguments{args}, slide.constructor);
  }
  std::uint32_t construct(const E::Routines& slide, std::int32_t duration,
                          std::uint32_t direction) {
    return machine_.run([&] { return construct_call(slide, duration, direction); });
  }
  void update(std::uint32_t task) {
    machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      machine_.drivers.screen_slide_update(pool, task);
    });
  }
  std::uint32_t word(std::uint32_t task, std::uint32_t offset) {
    return ram().load32(ram().load32(task + T::kPayload) + offset);
  }
  void set(std::uint32_t task, std::uint32_t offset, float value) {
    machine_.put_float(ram().load32(task + T::kPayload) + offset, value);
  }
  bool stopped(std::uint32_t task) { return ram().load32(task + T::kStopRequest) == 1; }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(ScreenSlideRoutinesTest, TheConstructorsStartEachMotionFromItsCaseBlock) {
  struct Row {
    const char* what;
    const E::Routines* slide;
    std::int32_t duration;
    std::uint32_t direction;
    // The payload words from +4 on: A and B (x, y, step x, step y), C (x, y, entering x and y,
    // steps).
    std::vector<float> words;
  };
  const Row rows[] = {
      {"A right, duration 0 as 1", &E::kA, 0, kRight, {0, 0, 640, 0}},
      {"A up-left", &E::kA, 2, kUpLeft, {0, 0, -320, -112}},
      {"A right, duration -1", &E::kA, -1, kRight, {0, 0, -640, 0}},
      {"B left", &E::kB, 4, kLeft, {640, 0, -160, 0}},
      {"B down-right", &E::kB, 2, kDownRight, {-640, -224, 320, 112}},
      {"C up", &E::kC, 2, kUp, {0, 0, 0, 224, 0, -112}},
      {"C right", &E::kC, 1, kRight, {0, 0, -640, 0, 640, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.duration), row.direction};
    const std::uint32_t task = machine.run([&] {
      const VisualTaskPool pool = machine.pool();
      return machine.drivers.screen_slide_construct(pool, GeneratedEffectMachine::kHeap,
                                                    EffectArguments{args}, row.slide->constructor);
    });
    EXPECT_EQ(task, GeneratedEffectMachine::task(0));
    EXPECT_EQ(machine.ram.load32(task + T::kUpdateRoutine), row.slide->update);
    EXPECT_EQ(machine.ram.load32(task + T::kDrawRoutine), row.slide->draw);
    EXPECT_EQ(machine.ram.load32(task + T::kCleanupRoutine), row.slide->cleanup);
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(p, GeneratedEffectMachine::kHeap);
    EXPECT_EQ(machine.ram.load32(p + E::kDirection), row.direction);
    for (std::size_t k = 0; k < row.words.size(); ++k) {
      EXPECT_EQ(machine.ram.load32(p + 4 + 4 * static_cast<std::uint32_t>(k)), bits(row.words[k]))
          << "word +" << 4 + 4 * k;
    }
  }
}

TEST_F(ScreenSlideRoutinesTest, SlidesAAndCCompleteWhenBothAxesAreAtALimitOrExactlyZero) {
  struct Row {
    const char* what;
    const E::Routines* slide;
    std::int32_t duration;
    std::uint32_t direction;
    // The leaving offset after each update and whether that update completed the slide.
    std::vector<std::pair<float, float>> offsets;
    std::vector<bool> complete;
  };
  const Row rows[] = {
      {"A, duration 0: the whole travel at once", &E::kA, 0, kRight, {{640, 0}}, {true}},
      {"A, duration -1: away to the other limit", &E::kA, -1, kRight, {{-640, 0}}, {true}},
      {"A, up-left over two frames",
       &E::kA,
       2,
       kUpLeft,
       {{-320, -112}, {-640, -224}},
       {false, true}},
      {"C, duration -1", &E::kC, -1, kUp, {{0, 224}}, {true}},
      {"C, right over two frames", &E::kC, 2, kRight, {{320, 0}, {640, 0}}, {false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint32_t task = construct(*row.slide, row.duration, row.direction);
    for (std::size_t k = 0; k < row.offsets.size(); ++k) {
      update(task);
      EXPECT_EQ(word(task, E::kX), bits(row.offsets[k].first)) << "update " << k;
      EXPECT_EQ(word(task, E::kY), bits(row.offsets[k].second)) << "update " << k;
      EXPECT_EQ(stopped(task), row.complete[k]) << "update " << k;
    }
    // The completing update also ended the screen effect in the manager's hold.
    ram().store32(task + T::kActive, 0);
  }
  // An offset that lands exactly on 0 counts as done whatever the direction: a rightward slide A
  // whose x comes back to 0.
  const std::uint32_t task = construct(E::kA, 2, kRight);
  set(task, E::kX, -320.0f);
  update(task);
  EXPECT_EQ(word(task, E::kX), 0u);
  EXPECT_TRUE(stopped(task));
  // Slide C's entering frame moves with the leaving field and is never clamped.
  ram().store32(task + T::kActive, 0);
  const std::uint32_t pushed = construct(E::kC, 1, kRight);
  set(pushed, E::kEnteringX, -600.0f);
  update(pushed);
  EXPECT_EQ(word(pushed, E::kX), bits(640.0f));
  EXPECT_EQ(word(pushed, E::kEnteringX), bits(40.0f));
  EXPECT_TRUE(stopped(pushed));
}

TEST_F(ScreenSlideRoutinesTest, SlideBClampsTheEnteringPictureAtZeroInTheAxesOfItsDirection) {
  // Rightward in steps of 320 from -640: the first leaves it at -320; a step that overshoots 0
  // is clamped there and completes the slide.
  const std::uint32_t task = construct(E::kB, 2, kRight);
  update(task);
  EXPECT_EQ(word(task, E::kX), bits(-320.0f));
  EXPECT_FALSE(stopped(task));
  set(task, E::kStepX, 400.0f);
  update(task);
  EXPECT_EQ(word(task, E::kX), 0u);
  EXPECT_TRUE(stopped(task));
  ram().store32(task + T::kActive, 0);

  // A diagonal completes only when both axes are at 0: x reaches it first and is clamped again.
  const std::uint32_t diagonal = construct(E::kB, 1, kDownRight);
  set(diagonal, E::kY, -448.0f);
  update(diagonal);
  EXPECT_EQ(word(diagonal, E::kX), 0u);
  EXPECT_EQ(word(diagonal, E::kY), bits(-224.0f));
  EXPECT_FALSE(stopped(diagonal));
  update(diagonal);
  EXPECT_EQ(word(diagonal, E::kX), 0u);
  EXPECT_EQ(word(diagonal, E::kY), 0u);
  EXPECT_TRUE(stopped(diagonal));
  // A lone axis: a leftward slide B ignores y.
  ram().store32(diagonal + T::kActive, 0);
  const std::uint32_t left = construct(E::kB, 1, kLeft);
  set(left, E::kY, -50.0f);
  update(left);
  EXPECT_EQ(word(left, E::kX), 0u);
  EXPECT_EQ(word(left, E::kY), bits(-50.0f));
  EXPECT_TRUE(stopped(left));
}

TEST_F(ScreenSlideRoutinesTest, TheDrawsRecordTheirSpritesRectangles) {
  const std::uint32_t a = construct(E::kA, 2, kUpLeft);
  update(a);
  SlideCapture capture = machine_.drivers.screen_slide_draw(ram(), a);
  EXPECT_EQ(rect_bits(capture.rects[0]), rect_bits(-320, -112, 319, 111));
  EXPECT_EQ(rect_bits(capture.rects[1]), rect_bits(0, 0, 0, 0));
  ram().store32(a + T::kActive, 0);

  const std::uint32_t b = construct(E::kB, 2, kLeft);
  update(b);
  capture = machine_.drivers.screen_slide_draw(ram(), b);
  EXPECT_EQ(rect_bits(capture.rects[0]), rect_bits(0, 0, 639, 223));
  EXPECT_EQ(rect_bits(capture.rects[1]), rect_bits(320, 0, 959, 223));
  ram().store32(b + T::kActive, 0);

  const std::uint32_t c = construct(E::kC, 2, kUp);
  update(c);
  capture = machine_.drivers.screen_slide_draw(ram(), c);
  EXPECT_EQ(rect_bits(capture.rects[0]), rect_bits(0, 112, 639, 335));
  EXPECT_EQ(rect_bits(capture.rects[1]), rect_bits(0, -112, 639, 111));
  // The draws read the payload and write nothing.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  machine_.drivers.screen_slide_draw(ram(), c);
  EXPECT_EQ(machine_.snapshot(), before);
}

TEST_F(ScreenSlideRoutinesTest, ATableWordOrATextureCornerOutsideTheGamesIsRefused) {
  const std::vector<std::uint8_t> before = machine_.snapshot();
  ram().store32(E::A::kConstructorTable + 4 * kLeft, 0x100000);
  EXPECT_EQ(machine_.failure_of([&] { construct_call(E::kA, 2, kLeft); }),
            "expandband 0x18a7fc -> 0x100000 unknown call ABI");
  EXPECT_EQ(machine_.snapshot(), before);

  const std::uint32_t task = construct(E::kA, 2, kRight);
  machine_.put_float(E::A::kTextureRight, 638.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.screen_slide_draw(ram(), task); }),
            "expandband 0x18aaa0 -> 0x178910 unknown screen slide draw");
  // The update's table of slide B likewise.
  ram().store32(task + T::kActive, 0);
  const std::uint32_t b = construct(E::kB, 2, kRight);
  ram().store32(E::B::kUpdateTable, 0x18A000);
  EXPECT_EQ(machine_.failure_of([&] {
    const VisualTaskPool pool = machine_.pool();
    machine_.drivers.screen_slide_update(pool, b);
  }),
            "expandband 0x18adbc -> 0x18a000 unknown call ABI");
}

TEST_F(ScreenSlideRoutinesTest, TheCleanupsReleaseThePayload) {
  for (const E::Routines* slide : {&E::kA, &E::kB, &E::kC}) {
    const std::uint32_t task = construct(*slide, 1, kRight);
    EXPECT_NO_THROW(machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      machine_.drivers.screen_slide_cleanup(pool, task);
    }));
    ram().store32(task + T::kActive, 0);
  }
}

}  // namespace
}  // namespace hq7
