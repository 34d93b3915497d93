// The costliest frames held to digests of what they make: the busy frame's composition (whole and
// each part alone) and the 400-piece crash wipe's update, triangles and drawing, each with the
// guest memory it leaves. The digests were taken from the drawing as it stood before it was made
// faster, the same on Linux and Windows; a change of any pixel, triangle word or guest byte shows
// here.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "effects/effect_compositor.h"
#include "effects/ports/crash_wipe_port.h"
#include "effects/raster/effect_drawing.h"
#include "fixtures/crash_wipe_scene.h"
#include "fixtures/effect_busy_frame.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using Part = fixtures::EffectBusyFrame::Part;

constexpr Part kParts[] = {Part::kSab, Part::kFlash, Part::kTint, Part::kWipe, Part::kParticles};

std::string digest(std::span<const std::uint8_t> bytes) { return platform::sha256_hex(bytes); }

struct BusyFrameCase {
  const char* name;
  // The one part shown, or every part when none is named.
  std::optional<Part> alone;
  const char* frame;
  const char* memory;
};

TEST(ComposeEffectFrame, BusyFrameAndEachOfItsPartsKeepTheirDigests) {
  const BusyFrameCase cases[] = {
      {"all", std::nullopt, "fa901fdb7087a7ec60c8fc11a92753d0cf3ebe829533bf8dcbc632aa06df8a99",
       "b203e1468408e57c830b7c720a423acac303a373cb1006fddf796abfe1784edf"},
      {"sab", Part::kSab, "67a7dc70f1ec90257ce2183b0f16bb08e3df5870d26ed2774b517e892f98d8f7",
       "6c919925d1858ea419197a725639633db532fad1a8e9453163131cdec4dfef83"},
      {"flash", Part::kFlash, "f1c8a38668dc4ae9de5bf837127e5dbecb470e612bad7e0c9d9e20c5d624115b",
       "ca1ca73e33b86209d3503a7185d7406f7c02ccd7949bea7e1df92f8a93b0cce4"},
      {"tint", Part::kTint, "3a4a868fa5c55827a98807e02585522a46e8dc4f8f33bd5ba360a8dd7c8a66ac",
       "dd03738da0497e2a57f7cc341fca6041095b41cc55bdb9d545e5e00b7d0237b9"},
      {"wipe", Part::kWipe, "d1d7133a79b306db048b57f3d03d4dd89bdde9d3b5c038c6be2729150891e0b8",
       "d65ae1b664e5f171e41db9e51947cfef726a517b81e232906dd9a9b16c276114"},
      {"particles", Part::kParticles,
       "a0de533e15633f67f76ee73973330180ac0963ecc274cf779d53e0b69c358af5",
       "2b4b717ab31825540f98b0ba8084f191416d8f893dc4378d075c4f7e90b6befd"},
  };
  for (const BusyFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::EffectBusyFrame scene;
    if (c.alone) {
      for (const Part part : kParts) scene.show(part, part == *c.alone);
    }
    const std::shared_ptr<const platform::RasterFrame> frame =
        compose_effect_frame(scene.next_sources());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(digest(frame->pixels), c.frame);
    EXPECT_EQ(digest(scene.machine.ram.bytes()), c.memory);
    // The composition only reads guest memory: the next frame composes the same picture.
    EXPECT_EQ(compose_effect_frame(scene.next_sources())->pixels, frame->pixels);
  }
}

struct CrashWipeCase {
  // Updates before the draw: after one the pieces lie where they started, after 24 they have
  // flown apart, turned and overlap.
  std::uint32_t updates;
  const char* triangles;
  const char* frame;
  const char* memory;
};

TEST(DrawCrashWipe, FourHundredPiecesKeepTheirDigests) {
  const CrashWipeCase cases[] = {
      {1, "f5b9a2245ec36fa9828615174f2aa10e4ac06ee0c9725bbe21ff7997c2f9a445",
       "e90d20869746bd973babd69e5e250c593ec978916b13277c397e38b825c51f9f",
       "ed28709ef6775b90a5663c58aa3549bf1c13cc1557cc1bfd6b332f31a1fe24f4"},
      {24, "d15c3a0011e4c71376470a0c6640647442c0b3c290dbd1e9b884e6578eb969d9",
       "889d4196e35a1882eb1fb55d1c877e3c713237dc95a849512103a34040f76b92",
       "d249dc5b35443d1a22823719c8acd9e8fd9842022de76f02fed125c1ba963cdd"},
  };
  for (const CrashWipeCase& c : cases) {
    SCOPED_TRACE(c.updates);
    fixtures::CrashWipeScene scene;
    for (std::uint32_t i = 0; i < c.updates; ++i) scene.update();
    const std::vector<CrashWipeTriangle> triangles = crash_wipe_draw(scene.machine.ram, scene.task);
    ASSERT_EQ(triangles.size(), 400u);
    draw_crash_wipe(scene.frame, scene.machine.ram, triangles);
    EXPECT_EQ(platform::sha256_hex(std::as_bytes(std::span(triangles))), c.triangles);
    EXPECT_EQ(digest(scene.frame.pixels), c.frame);
    EXPECT_EQ(digest(scene.machine.ram.bytes()), c.memory);
  }
}

}  // namespace
}  // namespace hq7
