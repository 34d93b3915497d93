/*
 * Recomputes the blend toward black for a committed image, compares it pixel by pixel with what
 * was displayed, and turns the resulting counts into one line of JSON. The check throws on the
 * first mismatch, so the counts it returns describe a frame that matched in full.
 */
#include "verify/brightness_witness.h"

#include <stdexcept>

#include "verify/json_report.h"

namespace hq7 {
namespace {

constexpr std::array<std::array<const char*, 2>, 3> kHelpLines{{
    {"この文章を目安に、背景の明るさを調節してください。",
     "背景を暗くすると、文章が、より読みやすくなります。"},
    {"请参照这段文字的清晰度，调整背景亮度。", "调暗背景，可让文字更加清晰。"},
    {"Use this text as a guide as you adjust the background brightness.",
     "A darker background makes the text easier to read."},
}};

}  // namespace

BrightnessPixels check_brightness_pixels(const platform::RasterFrame& committed,
                                         std::span<const std::uint32_t> displayed,
                                         std::uint32_t blend) {
  const std::uint64_t count = std::uint64_t{committed.width} * committed.height;
  // The displayed count must match exactly; the committed buffer, at four bytes a pixel, may be
  // longer but not shorter, which keeps the reads below in bounds.
  if (displayed.size() != count || committed.pixels.size() < count * 4)
    throw std::runtime_error("Brightness input did not coincide with a scene surface");
  BrightnessPixels pixels;
  for (std::size_t at = 0; at < displayed.size(); ++at) {
    const std::uint8_t* rgba = committed.pixels.data() + 4 * at;
    const std::uint32_t expected = blended_pixel(rgba, blend);
    if (displayed[at] != expected)
      throw std::runtime_error("Retail black blend differs from the presented image");
    // At blend 39 an opaque channel of 200 becomes 200 * 89 >> 7 = 139 and counts as changed;
    // black or fully transparent pixels give 0 either way. Blend 0 changes nothing, so such a call
    // ends in the throw below.
    if (expected != unblended_pixel(rgba)) ++pixels.changed;
  }
  pixels.checked = displayed.size();
  if (pixels.checked == 0 || pixels.changed == 0)
    throw std::runtime_error("Brightness test did not change a visible source pixel");
  return pixels;
}

const std::array<const char*, 2>& brightness_help_lines(int language) {
  // A negative language turns into a huge index, so at() raises std::out_of_range for it as for
  // one that is too large.
  return kHelpLines.at(static_cast<std::size_t>(language));
}

std::string brightness_report(const BrightnessPixels& pixels, std::uint64_t input_tick,
                              std::uint32_t final_level, std::string_view capture) {
  return "{\"status\":\"verified-brightness\",\"start_tick\":17693,\"original_fix\":[0,7,15,23,"
         "31,39],\"checked_pixels\":" +
         std::to_string(pixels.checked) + ",\"changed_pixels\":" + std::to_string(pixels.changed) +
         ",\"input_tick\":" + std::to_string(input_tick) +
         ",\"final_level\":" + std::to_string(final_level) +
         ",\"capture\":" + json_quoted(capture) + "}\n";
}

}  // namespace hq7
