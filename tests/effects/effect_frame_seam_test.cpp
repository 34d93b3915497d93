#include "effects/effect_frame_seam.h"

#include <gtest/gtest.h>

#include <memory>

#include "guest/guest_ram.h"

namespace hq7 {
namespace {

TEST(ComposeEffectFrame, ComposesNoFrameAndKeepsAFrameNumbersComposition) {
  GuestRam ram;
  std::int64_t key = -1;
  std::shared_ptr<const platform::RasterFrame> cached;
  EXPECT_EQ(compose_effect_frame(ram, 0, key, cached), nullptr);
  EXPECT_EQ(key, 0);

  // While the cache holds the frame number its frame is returned; a new number composes anew.
  const auto kept = std::make_shared<const platform::RasterFrame>();
  cached = kept;
  EXPECT_EQ(compose_effect_frame(ram, 0, key, cached), kept);
  EXPECT_EQ(compose_effect_frame(ram, 1, key, cached), nullptr);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(cached, nullptr);
}

}  // namespace
}  // namespace hq7
