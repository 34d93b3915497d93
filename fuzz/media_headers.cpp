// The checks a still (IPU) and music (Ogg) pass before the decoder sees them. The first control
// byte chooses which; an accepted file has the shape its header gives, inside the limits, and a
// refusal is one of the checks' own messages.

#include <cstdint>
#include <span>
#include <stdexcept>

#include "harness.h"
#include "media/media_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::fuzz::FuzzInput input(data, size);
  const bool still = (input.byte() & 1) == 0;
  const std::span<const std::uint8_t> file = input.rest();
  try {
    if (still) {
      const hq7::IpuShape shape = hq7::check_ipu_still(file);
      hq7::fuzz::require(shape.width >= 16 && shape.width <= 4096 && shape.width % 16 == 0 &&
                             shape.height >= 16 && shape.height <= 4096 && shape.height % 16 == 0,
                         "still dimensions out of range");
      hq7::fuzz::require(
          file.size() >= 24 && file[file.size() - 1] == 0xB1 && file[file.size() - 5] == 0xB0,
          "still accepted without its terminators");
    } else {
      const hq7::OggShape shape = hq7::check_ogg_music(file);
      hq7::fuzz::require(
          (shape.channels == 1 || shape.channels == 2) && shape.sample_rate == 48'000,
          "music layout out of range");
      hq7::fuzz::require(file.size() >= 64 && file.size() >= file[26] + 57u,
                         "music accepted shorter than its identification packet");
    }
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kIpuFramingMessage, hq7::kIpuDimensionsMessage, hq7::kIpuTerminatorMessage,
                hq7::kOggPageMessage, hq7::kOggIdentificationMessage, hq7::kMusicLayoutMessage});
  }
  return 0;
}
