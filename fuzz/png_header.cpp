// The PNG checks that follow the digest: the signature, a canonical IHDR, its dimensions within
// the limits and equal to the expected ones. Control bytes in front of the file give the expected
// width and height and the limits.

#include <cstdint>

#include "harness.h"
#include "platform/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hq7::platform::RasterErrorKind;
  hq7::fuzz::FuzzInput input(data, size);
  hq7::platform::PngExpectation expectation;
  expectation.width = input.number(2);
  expectation.height = input.number(2);
  const std::uint8_t limits_choice = input.byte();
  // Limits from a dimension of 1 to above the system's bound, and decoded bytes from 4 upwards.
  const hq7::platform::PngLimits limits{std::uint32_t{1} << (limits_choice % 15), 0x4000000,
                                        std::uint64_t{4} << (limits_choice / 15 % 28)};
  const std::span<const std::uint8_t> bytes = input.rest();
  try {
    hq7::platform::check_png_header(bytes, expectation, limits);
    hq7::fuzz::require(
        expectation.width != 0 && expectation.height != 0 &&
            expectation.width <= limits.max_dimension &&
            expectation.height <= limits.max_dimension &&
            std::uint64_t{expectation.width} * expectation.height * 4 <= limits.max_decoded_bytes,
        "accepted dimensions outside the limits");
    const auto be32 = [&](std::size_t at) {
      return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
             std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    hq7::fuzz::require(be32(16) == expectation.width && be32(20) == expectation.height,
                       "accepted an IHDR of other dimensions");
  } catch (const hq7::platform::RasterLoadError& error) {
    const RasterErrorKind kind = error.kind();
    const std::string_view message = error.what();
    const bool known =
        (kind == RasterErrorKind::kFormat &&
         message == "Missing PNG signature or canonical IHDR") ||
        (kind == RasterErrorKind::kDimensions &&
         (message == "PNG dimensions must be nonzero" ||
          message == "PNG dimensions differ from expected asset")) ||
        (kind == RasterErrorKind::kLimits && (message == "PNG dimension limit exceeded" ||
                                              message == "Decoded RGBA byte limit exceeded"));
    if (!known) hq7::fuzz::broken("unexpected refusal \"" + std::string(message) + "\"");
  }
  return 0;
}
