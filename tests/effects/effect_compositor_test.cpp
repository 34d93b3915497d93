// The frame compositor on patterned frames and fields: which tasks draw, the inline blends and
// colour multiplies, the caches, the cross-fade's overlay and the letter blur's frame, and the
// refusals, each of which leaves both caches as they were.

#include "effects/effect_compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect_records.h"
#include "effects/effect_servers.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/raster/effect_drawing.h"
#include "fixtures/effect_busy_frame.h"
#include "fixtures/effect_frames.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/sab_file_builder.h"
#include "guest/effect_task.h"
#include "media/sab_pool.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::field_pixel;
using fixtures::message_of;
using fixtures::patterned_pixel;
using fixtures::pixel_at;
using fixtures::Rgba;
using T = EffectTask;

constexpr std::uint32_t kPool = 0x320000;
constexpr std::uint32_t kPayloads = 0x1000200;

std::uint32_t task(std::uint32_t slot) { return EffectTaskPool::task(kPool, slot); }
std::uint32_t payload(std::uint32_t slot) { return kPayloads + 64 * slot; }

TEST(EffectDrawTable, HoldsTheTwentyNineDrawRoutinesOnce) {
  EXPECT_EQ(kEffectDraws.size(), 29u);
  std::set<std::uint32_t> routines;
  for (const EffectDrawRow& row : kEffectDraws) routines.insert(row.routine);
  EXPECT_EQ(routines.size(), 29u);
}

class EffectCompositorTest : public testing::Test {
 protected:
  EffectCompositorTest() {
    ram_.store32(EffectTaskPool::kAddressWord, kPool);
    fixtures::write_patterned_fields(ram_, 4);
  }
  EffectFrameSources sources() {
    return EffectFrameSources{.ram = ram_,
                              .drivers = no_effect_drivers(),
                              .committed = committed_,
                              .snow = {},
                              .mask = {},
                              .frame_counter = counter_,
                              .composed = composed_,
                              .crossfade = crossfade_};
  }
  std::shared_ptr<const platform::RasterFrame> compose() { return compose_effect_frame(sources()); }
  // An active, shown task in slot with the draw routine, in phase 0 unless given.
  void place(std::uint32_t slot, std::uint32_t draw, std::uint32_t phase = 0) {
    ram_.store32(task(slot) + T::kActive, 1);
    ram_.store32(task(slot) + T::kDrawRoutine, draw);
    ram_.store32(task(slot) + T::kPhase, phase);
    ram_.store32(task(slot) + T::kPayload, payload(slot));
  }
  void put(std::uint32_t address, float value) {
    ram_.store32(address, std::bit_cast<std::uint32_t>(value));
  }
  // A flash or field fade of slot at level with colour (r, g, b).
  void blend_task(std::uint32_t slot, std::uint32_t draw, float level, std::uint32_t selector = 0) {
    place(slot, draw);
    ram_.store32(payload(slot), selector);
    put(payload(slot) + 8, level);
    ram_.store32(payload(slot) + 20, 0x100 + 10);  // the low byte counts
    ram_.store32(payload(slot) + 24, 20);
    ram_.store32(payload(slot) + 28, 30);
  }
  // A refusal that leaves both caches as they were.
  std::string refusal(const std::function<void()>& call) {
    const EffectFrameCache composed = composed_;
    const EffectFrameCache crossfade = crossfade_;
    const std::string message = message_of(call);
    EXPECT_EQ(composed_.key, composed.key);
    EXPECT_EQ(composed_.frame, composed.frame);
    EXPECT_EQ(crossfade_.key, crossfade.key);
    EXPECT_EQ(crossfade_.frame, crossfade.frame);
    return message;
  }
  void next_frame() { ++counter_; }

  GuestRam ram_;
  std::shared_ptr<const platform::RasterFrame> committed_ = fixtures::shared_patterned_frame(1);
  std::int64_t counter_ = 0;
  EffectFrameCache composed_;
  EffectFrameCache crossfade_;
};

TEST_F(EffectCompositorTest, WithoutAPictureOrAPoolNothingIsDrawn) {
  place(13, 0x123456);  // would refuse if drawn
  const std::shared_ptr<const platform::RasterFrame> committed = committed_;
  committed_ = nullptr;
  EXPECT_EQ(compose(), nullptr);
  EXPECT_EQ(composed_.key, 0);
  next_frame();
  committed_ = committed;
  ram_.store32(EffectTaskPool::kAddressWord, 0);
  EXPECT_EQ(compose(), committed);  // the committed picture itself
}

TEST_F(EffectCompositorTest, OnlyShownTasksOfTheScreenAndEffectSlotsInDrawnPhasesDraw) {
  for (const std::uint32_t slot : {10u, 11u, 12u, 23u, 27u, 32u}) place(slot, 0x123456);
  place(3, 0x123456, 1);  // the overlay's phase
  place(14, 0x123456);
  ram_.store32(task(14) + T::kHidden, 1);
  place(15, 0);  // no draw routine
  EXPECT_EQ(compose(), committed_);
  next_frame();
  place(16, 0x123456, 2);
  EXPECT_EQ(refusal([&] { compose(); }),
            "Unrecovered source task draw method 0x123456 (task 0x320300)");
  // A wipe's constructor in the draw word is no draw routine either.
  place(16, kWipeFamilies[0].constructor);
  EXPECT_EQ(refusal([&] { compose(); }),
            "Unrecovered source task draw method 0x18bc40 (task 0x320300)");
}

TEST_F(EffectCompositorTest, FlashesAndFieldFadesBlendTheirColourIntoTheFrameOrTheField) {
  blend_task(13, 0x17E3D8, 255);
  const std::shared_ptr<const platform::RasterFrame> full = compose();
  ASSERT_NE(full, committed_);
  for (std::uint32_t x : {0u, 333u}) {
    const Rgba frame = patterned_pixel(1, x, 7);
    const Rgba shown = pixel_at(*full, x, 7);
    for (std::uint32_t c = 0; c < 3; ++c) EXPECT_LE(std::abs(shown[c] - frame[c]), 1) << c;
    EXPECT_EQ(shown[3], frame[3]);
  }
  EXPECT_EQ(committed_->pixels, fixtures::patterned_frame(1).pixels);  // drawn into a copy

  next_frame();
  put(payload(13) + 8, 0);
  const std::shared_ptr<const platform::RasterFrame> none = compose();
  EXPECT_EQ(pixel_at(*none, 5, 5), (Rgba{10, 20, 30, patterned_pixel(1, 5, 5)[3]}));

  // A field fade half way (128 of 256) toward the captured field; selector 2 toward the frame.
  next_frame();
  ram_.store32(task(13), 0);
  blend_task(4, 0x18EA98, 128);
  const Rgba field = field_pixel(4, 1, 9, 3);
  const Rgba half = pixel_at(*compose(), 9, 7);
  EXPECT_EQ(half[0], 10 + (((field[0] - 10) * 128) >> 8));
  next_frame();
  ram_.store32(payload(4), 2);
  const Rgba frame = patterned_pixel(1, 9, 7);
  EXPECT_EQ(pixel_at(*compose(), 9, 7)[1], 20 + (((frame[1] - 20) * 128) >> 8));

  next_frame();
  ram_.store32(payload(4), 0);
  ram_.store32(EffectDrawWords::kField1, 0);
  EXPECT_EQ(refusal([&] { compose(); }), "18EA98 needs the captured display field");
  put(payload(4) + 8, std::bit_cast<float>(0x7FC00000u));
  EXPECT_EQ(refusal([&] { compose(); }), "Invalid source transition factor");
}

TEST_F(EffectCompositorTest, TintsMultiplyTheFrameAndTheCacheHoldsTheFirstComposition) {
  const std::shared_ptr<const platform::RasterFrame> white =
      std::make_shared<const platform::RasterFrame>(fixtures::filled_frame({200, 100, 50, 3}));
  committed_ = white;
  place(13, 0x181110);
  for (std::uint32_t i = 0; i < 3; ++i) put(payload(13) + 24 + 4 * i, 128);
  const std::shared_ptr<const platform::RasterFrame> neutral = compose();
  EXPECT_EQ(neutral->pixels, white->pixels);
  // The same object while the counter stays, whatever memory does meanwhile.
  put(payload(13) + 24, 255);
  EXPECT_EQ(compose(), neutral);
  next_frame();
  const std::shared_ptr<const platform::RasterFrame> bright = compose();
  EXPECT_EQ(pixel_at(*bright, 0, 0), (Rgba{255, 100, 50, 3}));
  // The tint curve's factors: value x scale x weight, each weight an integer.
  next_frame();
  ram_.store32(task(13), 0);
  place(14, 0x186DA0);
  put(payload(14), 2.0f);
  ram_.store32(EffectGameData::kTintCurveColourScale, std::bit_cast<std::uint32_t>(1.0f));
  for (std::uint32_t i = 0; i < 3; ++i) ram_.store32(payload(14) + 12 + 4 * i, 32 * (i + 1));
  EXPECT_EQ(pixel_at(*compose(), 0, 0), (Rgba{100, 100, 75, 3}));
  next_frame();
  put(payload(14), std::bit_cast<float>(0x7F800000u));
  EXPECT_EQ(refusal([&] { compose(); }), "Invalid original effect color");
}

// Tints and flashes change each channel by its own value, field fades toward the captured field
// do not: each draw still works on the frame as the draws before it in slot order left it.
TEST_F(EffectCompositorTest, BlendsAndTintsApplyInSlotOrderAroundAFadeTowardTheField) {
  const auto tint = [&](std::uint32_t slot, std::array<float, 3> factors) {
    place(slot, 0x181110);
    for (std::uint32_t i = 0; i < 3; ++i) put(payload(slot) + 24 + 4 * i, factors[i]);
  };
  const std::array<float, 3> warm = {200.0f, 100.0f, 50.0f};
  const std::array<float, 3> cold = {64.0f, 150.0f, 255.0f};
  tint(13, warm);
  blend_task(14, 0x17E3D8, 100.0f);    // a flash toward the frame
  blend_task(15, 0x18EA98, 90.0f, 0);  // a field fade toward the captured field
  tint(16, cold);
  blend_task(17, 0x17E3D8, 200.0f);
  const std::shared_ptr<const platform::RasterFrame> frame = compose();
  const auto times = [](std::int32_t c, float f) {
    return std::min(255, (c * static_cast<std::int32_t>(f)) >> 7);
  };
  const std::array<std::int32_t, 3> colour = {10, 20, 30};
  const auto toward = [](std::int32_t from, std::int32_t to, std::int32_t level) {
    return std::clamp(from + (((to - from) * level) >> 8), 0, 255);
  };
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{333u, 201u}, std::pair{639u, 447u}}) {
    const Rgba start = patterned_pixel(1, x, y);
    const Rgba field = field_pixel(4, y & 1, x, y / 2);
    Rgba expected = start;
    for (std::uint32_t c = 0; c < 3; ++c) {
      std::int32_t value = times(start[c], warm[c]);
      value = toward(colour[c], value, 100);
      value = toward(colour[c], field[c], 90);  // the fade replaces the value by its blend
      value = times(value, cold[c]);
      value = toward(colour[c], value, 200);
      expected[c] = static_cast<std::uint8_t>(value);
    }
    EXPECT_EQ(pixel_at(*frame, x, y), expected) << x << "," << y;
  }
}

TEST_F(EffectCompositorTest, TheCrossfadeOverlayWeavesTheFieldsAtItsPassOneAlpha) {
  place(2, 0x18EE78, 1);
  put(payload(2), 64);
  const std::shared_ptr<const platform::RasterFrame> overlay = crossfade_overlay_frame(sources());
  ASSERT_NE(overlay, nullptr);
  const Rgba woven = field_pixel(4, 1, 77, 30);
  EXPECT_EQ(pixel_at(*overlay, 77, 61), (Rgba{woven[0], woven[1], woven[2], 128}));
  EXPECT_EQ(crossfade_overlay_frame(sources()), overlay);  // cached for the frame
  // In phase 1 the cross-fade is no part of the composed frame.
  EXPECT_EQ(compose(), committed_);

  next_frame();
  put(payload(2), 128);
  EXPECT_EQ(pixel_at(*crossfade_overlay_frame(sources()), 0, 0)[3], 255);
  next_frame();
  place(5, 0x18EE78, 1);
  put(payload(2), 0);
  put(payload(5), 64);
  EXPECT_NE(crossfade_overlay_frame(sources()), nullptr);  // factors 0 and 64: one overlay
  next_frame();
  put(payload(2), 32);
  EXPECT_EQ(refusal([&] { crossfade_overlay_frame(sources()); }),
            "Multiple pass-1 18EE78 tasks require ordered GS blending");
  put(payload(2), 129);
  EXPECT_EQ(refusal([&] { crossfade_overlay_frame(sources()); }), "18EE78 invalid pass-1 alpha");
  put(payload(2), 0);
  ram_.store32(EffectDrawWords::kField0, 0);
  EXPECT_EQ(refusal([&] { crossfade_overlay_frame(sources()); }),
            "18EE78 needs the captured display field");
  // In phase 0 it blends the captured field over the frame.
  ram_.store32(task(5) + T::kPhase, 0);
  EXPECT_EQ(refusal([&] { compose(); }), "18EE78 needs the captured display field");
  fixtures::write_patterned_fields(ram_, 4);
  const Rgba frame = patterned_pixel(1, 8, 8);
  const Rgba field = field_pixel(4, 0, 8, 4);
  EXPECT_EQ(pixel_at(*compose(), 8, 8)[0], frame[0] + (((field[0] - frame[0]) * 64) >> 7));
  EXPECT_EQ(crossfade_overlay_frame(sources()), nullptr);
}

TEST_F(EffectCompositorTest, TheLetterBlurNeedsItsTwoPhasesAndAHiddenOneDrawsNothing) {
  EXPECT_TRUE(letter_blur_frame(sources()).empty());
  place(25, 0x17FE70, 0);
  EXPECT_EQ(message_of([&] { letter_blur_frame(sources()); }),
            "Letter-blur lost its two original draw phases");
  ram_.store32(task(25) + T::kPhase, 2);
  const std::uint32_t ring = letter_blur_payload_address(2);
  ram_.store32(task(25) + T::kPayload, ring);
  ram_.store32(ring, 1);
  ram_.store32(ring + 8, kLetterBlurField);
  EXPECT_EQ(message_of([&] { letter_blur_frame(sources()); }),
            "No native service registered for effect_routine_17FE70");
  ram_.store32(task(25) + T::kHidden, 1);
  EXPECT_TRUE(letter_blur_frame(sources()).empty());
}

TEST_F(EffectCompositorTest, ADisplayedSabLayerIsDrawnIntoACopyEvenWithoutAPool) {
  fixtures::BuiltSabFile file = fixtures::SabFileBuilder().frame({0, 0, 64, 32}).build();
  for (std::uint32_t entry = 0; entry < 16; ++entry) {
    file.bytes[file.mask_palette_base + 256 + 4 * entry + 3] = 255;
  }
  const SabFileBytes files[] = {{"walk.sab", file.view()}};
  group_sab_files(ram_, files);
  ram_.store32(SabPool::kDisplayFile, ram_.load32(SabPool::entry(0) + 24));
  ram_.store32(EffectDrawWords::kSabStripMask, 0xFFFFFFFF);
  ram_.store32(EffectDrawWords::kSabClamp, 1);
  put(EffectDrawWords::kSabAlphaA, 1);
  put(EffectDrawWords::kSabAlphaB, 255);
  ram_.store32(EffectTaskPool::kAddressWord, 0);
  const std::shared_ptr<const platform::RasterFrame> layered = compose();
  ASSERT_NE(layered, committed_);
  EXPECT_NE(pixel_at(*layered, 10, 10), patterned_pixel(1, 10, 10));
  EXPECT_EQ(pixel_at(*layered, 100, 10), patterned_pixel(1, 100, 10));
}

// The benchmark's busy frame: every part draws through its driver or its method, and each one
// taken away changes the composition.
TEST(EffectBusyFrame, EveryPartDrawsIntoTheComposition) {
  using Part = fixtures::EffectBusyFrame::Part;
  fixtures::EffectBusyFrame scene;
  const std::shared_ptr<const platform::RasterFrame> all =
      compose_effect_frame(scene.next_sources());
  ASSERT_NE(all, scene.committed);
  for (const Part part : {Part::kSab, Part::kFlash, Part::kTint, Part::kWipe, Part::kParticles}) {
    scene.show(part, false);
    EXPECT_NE(compose_effect_frame(scene.next_sources())->pixels, all->pixels)
        << static_cast<int>(part);
    scene.show(part, true);
  }
  EXPECT_EQ(compose_effect_frame(scene.next_sources())->pixels, all->pixels);
}

// A wipe's sprites from the current frame take the frame as it was before the wipe drew: a strip
// wipe closed in paints the captured picture over the whole frame and then every strip of the
// current frame back over it, so the composition is the committed picture again.
TEST(ComposeEffectFrame, AWipesSpritesOfTheCurrentFrameShowTheFrameAsItWasBeforeTheWipe) {
  fixtures::GeneratedEffectMachine machine;
  fixtures::write_patterned_fields(machine.ram, 2);
  const std::uint32_t args[] = {5, 9};
  const std::uint32_t wipe = machine.run([&] {
    return machine.drivers.screen_wipe_construct(machine.pool(),
                                                 fixtures::GeneratedEffectMachine::kHeap,
                                                 EffectArguments{args}, kWipeFamilies[3]);
  });
  for (int k = 0; k < 5; ++k) {
    machine.run([&] {
      machine.drivers.screen_wipe_update(machine.pool(), wipe,
                                         machine.ram.load32(wipe + T::kUpdateRoutine));
    });
  }
  const std::vector<WipePrimitive> primitives = machine.drivers.screen_wipe_draw(machine.ram, wipe);
  ASSERT_GT(primitives.size(), 1u);
  ASSERT_EQ(primitives[0].kind, WipePrimitive::kCapturedField);
  ASSERT_EQ(primitives[1].kind, WipePrimitive::kCurrentField);
  const std::shared_ptr<const platform::RasterFrame> committed =
      fixtures::shared_patterned_frame(1);
  EffectFrameCache composed;
  EffectFrameCache crossfade;
  const std::shared_ptr<const platform::RasterFrame> frame =
      compose_effect_frame(EffectFrameSources{.ram = machine.ram,
                                              .drivers = machine.drivers,
                                              .committed = committed,
                                              .snow = {},
                                              .mask = {},
                                              .frame_counter = 0,
                                              .composed = composed,
                                              .crossfade = crossfade});
  ASSERT_NE(frame, committed);
  EXPECT_EQ(frame->pixels, committed->pixels);
}

}  // namespace
}  // namespace hq7
