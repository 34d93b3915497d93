// The zoom's generated routines through their drivers: both variants' constructors, the texture
// variant's clamps, the updates and their end, the screen variant's percentage and both draws.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using E = ZoomEffect;
using ET = ZoomEffect::Texture;
using ES = ZoomEffect::Screen;
using T = EffectTask;
using fixtures::GeneratedEffectMachine;

using Floats = std::vector<float>;

// Holds one machine for a whole test, with helpers that build an effect task, step it and read its
// payload. The helpers fetch the payload address from the task on each call, so a caller passes
// just the task and an offset.
class ZoomRoutinesTest : public testing::Test {
 protected:
  // Signed values go in as 32-bit words, so -4 becomes 0xFFFFFFFC. The first value is the number
  // of updates in both variants. The result is the address of the new task.
  std::uint32_t construct(std::uint32_t constructor, const std::vector<std::int32_t>& values) {
    std::vector<std::uint32_t> args;
    for (const std::int32_t value : values) args.push_back(static_cast<std::uint32_t>(value));
    return machine_.run([&] {
      return machine_.drivers.zoom_construct(ram(), GeneratedEffectMachine::kHeap, constructor,
                                             EffectArguments{args});
    });
  }
  // A routine word of 0 means the task has no update left, and the answer is then false with
  // nothing run. The tests use that answer to see that an effect has ended.
  bool update(std::uint32_t task) {
    const std::uint32_t routine = ram().load32(task + T::kUpdateRoutine);
    if (routine == 0) return false;
    machine_.run([&] { machine_.drivers.zoom_update(ram(), task, routine); });
    return true;
  }
  // Reads four floats in memory order. The order of the edges depends on the field: left, right,
  // top, bottom for targets, steps and the texture variant's current edges, but left, top, right,
  // bottom for the screen variant's current edges.
  Floats floats(std::uint32_t task, std::uint32_t offset) {
    const std::uint32_t p = ram().load32(task + T::kPayload) + offset;
    return {machine_.float_at(p), machine_.float_at(p + 4), machine_.float_at(p + 8),
            machine_.float_at(p + 12)};
  }
  // Signed, because the countdown of updates can go below zero and must then read as -1.
  std::int32_t word(std::uint32_t task, std::uint32_t offset) {
    return static_cast<std::int32_t>(ram().load32(ram().load32(task + T::kPayload) + offset));
  }
  // Overwrites a payload float between updates, which lets a test use steps that the constructor
  // would not work out from its clamped target.
  void put(std::uint32_t task, std::uint32_t offset, float value) {
    machine_.put_float(ram().load32(task + T::kPayload) + offset, value);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(ZoomRoutinesTest, TheTextureVariantClampsItsTargetAndStartsFromTheWholeField) {
  struct Row {
    std::vector<std::int32_t> target;
    Floats clamped;  // left, right, top, bottom
  };
  // The target is passed as left, top, right, bottom but kept as left, right, top, bottom, so 20,
  // 10, 600, 200 is read back as 20, 600, 10, 200. The rows put the edges past the limits, exactly
  // on them and inside them.
  const Row rows[] = {{{-4, -1, 641, 225}, {0, 640, 0, 224}},
                      {{0, 0, 640, 224}, {0, 640, 0, 224}},
                      {{20, 10, 600, 200}, {20, 600, 10, 200}}};
  for (const Row& row : rows) {
    // A new machine for each row keeps the heap empty, so the payload is in generic slot 0 each
    // time.
    GeneratedEffectMachine machine;
    std::vector<std::uint32_t> args = {4};
    for (const std::int32_t edge : row.target) args.push_back(static_cast<std::uint32_t>(edge));
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.zoom_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                            E::kTextureConstructor, EffectArguments{args});
    });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(p, EffectTaskHeap::generic(GeneratedEffectMachine::kHeap, 0));
    EXPECT_EQ(machine.ram.load32(task + T::kDrawRoutine), E::kTextureDraw);
    EXPECT_EQ(
        (Floats{machine.float_at(p + ET::kTarget), machine.float_at(p + ET::kTarget + 4),
                machine.float_at(p + ET::kTarget + 8), machine.float_at(p + ET::kTarget + 12)}),
        row.clamped);
    // With 4 updates to go, the current edges are the whole field whatever the target is.
    EXPECT_EQ(
        (Floats{machine.float_at(p + ET::kCurrent), machine.float_at(p + ET::kCurrent + 4),
                machine.float_at(p + ET::kCurrent + 8), machine.float_at(p + ET::kCurrent + 12)}),
        (Floats{0, 640, 0, 224}));
  }
}

TEST_F(ZoomRoutinesTest, ZeroOrOneUpdateEndsOnTheFirstUpdate) {
  for (const std::int32_t n : {0, 1}) {
    SCOPED_TRACE(n);
    const std::uint32_t texture = construct(E::kTextureConstructor, {n, 20, 10, 600, 200});
    // With no updates there is nothing to divide the distance by, and the constructor itself puts
    // the current edges on the target with steps of 0. With one update the edges get there in the
    // update below.
    if (n == 0) {
      EXPECT_EQ(floats(texture, ET::kCurrent), (Floats{20, 600, 10, 200}));
      EXPECT_EQ(floats(texture, ET::kSteps), (Floats{0, 0, 0, 0}));
    }
    EXPECT_TRUE(update(texture));
    EXPECT_EQ(floats(texture, ET::kCurrent), (Floats{20, 600, 10, 200}));
    EXPECT_EQ(ram().load32(texture + T::kDone), 1u);
    EXPECT_FALSE(update(texture));

    const std::uint32_t screen = construct(E::kScreenConstructor, {n, 50});
    EXPECT_TRUE(update(screen));
    // Half of 640 x 448 is 320 x 224. Centred, its left edge is (640 - 320) / 2 = 160 and its top
    // (448 - 224) / 2 = 112, which puts the right edge at 480 and the bottom at 336.
    EXPECT_EQ(floats(screen, ES::kCurrent), (Floats{160, 112, 480, 336}));
    // The count is lowered before it is tested, so 0 becomes -1 and 1 becomes 0. Both end the
    // effect, so the end cannot depend on the count being exactly 0.
    EXPECT_EQ(word(screen, ES::kRemaining), n == 0 ? -1 : 0);
    EXPECT_EQ(ram().load32(screen + T::kDone), 1u);
    EXPECT_FALSE(update(screen));
    machine_.drivers.zoom_cleanup(ram(), texture);
    machine_.drivers.zoom_cleanup(ram(), screen);
    // The active words are cleared by hand after the cleanup, so the next pass does not start with
    // these two tasks still marked active.
    ram().store32(texture + T::kActive, 0);
    ram().store32(screen + T::kActive, 0);
  }
}

TEST_F(ZoomRoutinesTest, TheTextureUpdateClampsStrictlyAndStillRunsItsUpdates) {
  const std::uint32_t task = construct(E::kTextureConstructor, {3, 0, 0, 640, 224});
  // The steps are 0: every edge sits exactly on its limit and stays.
  EXPECT_TRUE(update(task));
  EXPECT_EQ(floats(task, ET::kCurrent), (Floats{0, 640, 0, 224}));
  // Steps past the limits are clamped without ending the effect.
  put(task, ET::kSteps, -10.0f);
  // The four steps would move the edges to -10, 645, -1 and 224.5, each one outside its own limit.
  put(task, ET::kSteps + 4, 5.0f);
  put(task, ET::kSteps + 8, -1.0f);
  put(task, ET::kSteps + 12, 0.5f);
  EXPECT_TRUE(update(task));
  EXPECT_EQ(floats(task, ET::kCurrent), (Floats{0, 640, 0, 224}));
  // Two of the three updates are used up, so one remains and the clamping has not marked the
  // effect as done.
  EXPECT_EQ(word(task, ET::kRemaining), 1);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  EXPECT_TRUE(update(task));
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
}

TEST_F(ZoomRoutinesTest, TheScreenVariantCentresItsTargetByThePercentage) {
  struct Row {
    std::int32_t percent;
    Floats target;  // left, right, top, bottom
  };
  // Area 640 x 448, divisor 100, centring factor 0.5.
  const Row rows[] = {
      {100, {0, 640, 0, 448}}, {50, {160, 480, 112, 336}}, {150, {-160, 800, -112, 560}}};
  // At 150 percent the area is 960 x 672, so left is (640 - 960) * 0.5 = -160 and top is (448 -
  // 672) * 0.5 = -112. Unlike the texture variant, this one keeps a target outside the field.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.percent);
    const std::uint32_t task = construct(E::kScreenConstructor, {2, row.percent});
    EXPECT_EQ(floats(task, ES::kTarget), row.target);
    EXPECT_EQ(floats(task, ES::kCurrent), (Floats{0, 0, 640, 448}));
    // Each step is the distance from the full area divided by the 2 updates. At 50 percent that
    // gives 80, -80, 56 and -56.
    EXPECT_EQ(floats(task, ES::kSteps), (Floats{row.target[0] / 2, (row.target[1] - 640) / 2,
                                                row.target[2] / 2, (row.target[3] - 448) / 2}));
    EXPECT_EQ(word(task, ES::kRemaining), 2);
    machine_.drivers.zoom_cleanup(ram(), task);
    ram().store32(task + T::kActive, 0);
  }
}

TEST_F(ZoomRoutinesTest, EachDrawShowsOneSpriteOverTheBlackClear) {
  const std::uint32_t texture = construct(E::kTextureConstructor, {0, 20, 10, 600, 200});
  // No update is needed before the draw, since a count of 0 already leaves the current edges on
  // the target.
  const ZoomCapture moved = machine_.drivers.zoom_draw(ram(), texture);
  // The texture variant keeps the sprite at full size and moves the texture edges, while the
  // screen variant below does the opposite.
  EXPECT_EQ(moved.rect, (SpriteRect{0, 0, 639, 447}));
  EXPECT_EQ(moved.texture, (TextureRect{20, 10, 600, 200}));
  const std::uint32_t screen = construct(E::kScreenConstructor, {0, 50});
  const ZoomCapture framed = machine_.drivers.zoom_draw(ram(), screen);
  EXPECT_EQ(framed.rect, (SpriteRect{160, 112, 480, 336}));
  EXPECT_EQ(framed.texture, (TextureRect{0, 0, 639, 223}));
  // The draw depends on this constant in guest memory, and with 447 there it raises an error and
  // draws nothing.
  machine_.put_float(E::kScreenClearHeight, 447.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.zoom_draw(ram(), screen); }),
            "expandband 0x182984 -> 0x178a10 unverified original zoom draw");
}

}  // namespace
}  // namespace hq7
