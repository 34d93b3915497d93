#pragma once

// The brightness run's expectations over plain values: the game's levels and the background
// blend each one gives, the displayed pixel of a committed pixel at a blend, the check of a whole
// presented frame, the screen's help lines and the run's report.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/raster_frame.h"

namespace hq7 {

// The blend toward black the game gives each level from 100 down to 50 in steps of 10 (its table
// at 0x206220).
inline constexpr std::array<std::uint32_t, 6> kBrightnessBlends{0, 7, 15, 23, 31, 39};
inline constexpr std::uint32_t kFullBrightness = 100;
inline constexpr std::uint32_t kBrightnessLevelWord = 0x206260;
inline constexpr std::uint64_t kBrightnessFixtureTick = 17693;
inline constexpr char kBrightnessFixture[] =
    "analysis/native-core/iso-pc-01/qa-root/local/pc-core/player/saves/vi4v-1.hq7save";
inline constexpr char kBrightnessCapture[] = "cafe-brightness-50-zh.png";
// The manager's inspection word (0 when released) and the owner level word.
inline constexpr std::uint32_t kManagerInspection = 68;
inline constexpr std::uint32_t kManagerHelperTable = 640;
inline constexpr std::uint32_t kManagerOwnerLevel = 1840;
inline constexpr std::uint32_t kOwnerWord = 0x1E497E0;
// Menu action kinds: a pad direction and the R2 hold; the Left button's bit.
inline constexpr int kPadDirectionAction = 10;
inline constexpr int kR2HoldAction = 11;
inline constexpr std::uint32_t kLeftButton = 0x80;
inline constexpr std::uint32_t kR2GatePasses = 12;

// Right press k (1 to 5) from full brightness: the level it leaves and the blend that follows.
constexpr std::uint32_t brightness_level(std::uint32_t k) { return kFullBrightness - 10 * k; }
constexpr std::uint32_t brightness_blend(std::uint32_t k) { return kBrightnessBlends.at(k); }

// The R2 input gate is open when both bits 0x100 and 0x001 are set.
constexpr bool r2_gate_open(std::uint16_t gate) { return (gate & 0x101) == 0x101; }

// The displayed 0x00RRGGBB value of a committed pixel: each channel scaled by (128 - blend) / 128
// (shifted down) and then by its alpha / 255, in integer arithmetic.
constexpr std::uint32_t blended_pixel(const std::uint8_t* rgba, std::uint32_t blend) {
  const std::uint32_t keep = 128 - blend;
  const auto channel = [&](std::uint32_t value) { return ((value * keep) >> 7) * rgba[3] / 255; };
  return channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}
constexpr std::uint32_t unblended_pixel(const std::uint8_t* rgba) {
  const auto channel = [&](std::uint32_t value) { return value * rgba[3] / 255; };
  return channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

struct BrightnessPixels {
  std::uint64_t checked = 0;
  std::uint64_t changed = 0;
};

// Checks every displayed pixel against the committed image at the blend: a count other than the
// image's raises "Brightness input did not coincide with a scene surface", a pixel off "Retail
// black blend differs from the presented image", and none changed by the blend "Brightness test
// did not change a visible source pixel".
BrightnessPixels check_brightness_pixels(const platform::RasterFrame& committed,
                                         std::span<const std::uint32_t> displayed,
                                         std::uint32_t blend);

// The brightness screen's two help lines in language 0 (Japanese), 1 (Chinese) or 2 (English).
const std::array<const char*, 2>& brightness_help_lines(int language);

std::string brightness_report(const BrightnessPixels& pixels, std::uint64_t input_tick,
                              std::uint32_t final_level, std::string_view capture);

}  // namespace hq7
