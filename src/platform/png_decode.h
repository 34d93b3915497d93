#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raster_frame.h"
#include "platform/raster_load_error.h"

namespace hq7::platform {

// The asset a PNG file must be.
struct PngExpectation {
  std::string expected_sha256;  // 64 hexadecimal digits, either case
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PngLimits {
  std::uint32_t max_dimension = 0;
  std::uint64_t max_encoded_bytes = 0;
  std::uint64_t max_decoded_bytes = 0;
};

struct DecodedPng {
  std::shared_ptr<RasterFrame> frame;
  std::string encoded_sha256;  // of the file
  std::string pixels_sha256;   // of the decoded RGBA bytes
  std::uint64_t encoded_size = 0;
};

// Bounds that hold whatever the limits say.
inline constexpr std::uint32_t kMaxPngDimension = 8192;
inline constexpr std::uint64_t kMaxPngPixels = 0x2000000;
inline constexpr std::uint64_t kMaxPngEncodedBytes = 0x4000000;
inline constexpr std::uint64_t kMaxVerifiedAssetBytes = 0x4000000;

// The decoded RGBA byte count width × height × 4, or RasterLoadError: "PNG dimensions must be
// nonzero" (kind 3), "PNG dimension limit exceeded" or "Decoded RGBA byte limit exceeded" (kind 4).
std::uint64_t check_png_dimensions(std::uint32_t width, std::uint32_t height,
                                   const PngLimits& limits);

// The digest with A to F lowered; RasterLoadError of kind 1 unless it is 64 hexadecimal digits.
std::string normalise_expected_sha256(std::string_view text);

// A PNG file proven to be the expected asset before any decoding: its size within the limits,
// its digest, its signature and canonical IHDR, and the dimensions the IHDR gives.
struct CheckedPng {
  std::vector<std::uint8_t> bytes;
  std::string encoded_sha256;
  std::uint64_t decoded_bytes = 0;
};

// The checks that precede decoding, in order; each failure is a RasterLoadError of its kind.
CheckedPng read_checked_png(const std::filesystem::path& path, const PngExpectation& expectation,
                            const PngLimits& limits);

// The checks of the bytes that follow the digest: the signature and a canonical IHDR ("Missing PNG
// signature or canonical IHDR", kind 2), its dimensions within the limits (check_png_dimensions)
// and equal to the expected ones ("PNG dimensions differ from expected asset", kind 3).
void check_png_header(std::span<const std::uint8_t> bytes, const PngExpectation& expectation,
                      const PngLimits& limits);

// An encoded asset file read whole and proven by size and digest. Every failure is a
// RasterLoadError: "Original asset size limit exceeded" (kind 4) unless the expected size is 1 to
// 0x4000000 bytes, "Cannot open original encoded asset", "Original encoded asset size mismatch",
// "Incomplete original asset read" (kind 0), "Original encoded asset SHA256 mismatch" (kind 1).
class VerifiedAssetRead {
 public:
  VerifiedAssetRead(const std::filesystem::path& path, std::string_view expected_sha256,
                    std::uint64_t expected_size);

  const std::vector<std::uint8_t>& bytes() const& { return bytes_; }
  std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

#ifdef _WIN32
namespace windows {

// Decodes a PNG file that read_checked_png accepts into straight RGBA through the Windows Imaging
// Component. A failed imaging call raises "<step> failed (HRESULT 0x<hex>)" of kind 5.
DecodedPng decode_verified_png(const std::filesystem::path& path, const PngExpectation& expectation,
                               const PngLimits& limits);

}  // namespace windows
#endif

}  // namespace hq7::platform
