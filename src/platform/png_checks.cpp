/*
 * Admits an encoded image or other asset only after its size, SHA-256 and, for a PNG, header
 * fields match what the caller expects. Each refusal throws a RasterLoadError whose kind tells
 * limits, file access, digest, format and dimensions apart. The PNG path tests the expectation
 * before it opens the file, bounds the file size before it allocates, and compares the digest
 * before it looks at the header. Pixel data is not decoded here; the checked bytes are handed back
 * together with the decoded size they will need.
 */
#include <algorithm>
#include <array>
#include <fstream>

#include "platform/png_decode.h"
#include "platform/sha256.h"

namespace hq7::platform {
namespace {

constexpr std::size_t kReadPieceBytes = 0x100000;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47,
                                                       0x0D, 0x0A, 0x1A, 0x0A};
// Offsets from the start of the file: 8 signature bytes, 4 of chunk length and 4 of chunk type put
// the width at 16 and the height at 20. The 13 data bytes and a 4-byte CRC then end at 33.
constexpr std::size_t kIhdrWidth = 16;
constexpr std::size_t kIhdrHeight = 20;
constexpr std::size_t kMinPngBytes = 33;

[[noreturn]] void fail(RasterErrorKind kind, const char* message) {
  throw RasterLoadError(kind, message);
}

// Reads a big-endian value, so 00 00 02 80 gives 640. It does not test the bounds: the caller must
// know that at + 3 lies inside bytes.
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

// The length test comes first because both comparisons read bytes without a bound of their own.
bool has_canonical_header(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> kIhdrPrefix = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  return bytes.size() >= kMinPngBytes &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()) &&
         std::equal(kIhdrPrefix.begin(), kIhdrPrefix.end(), bytes.begin() + 8);
}

// Size of an open stream positioned at its end, or -1.
std::streamoff stream_size(std::ifstream& stream) {
  // The position equals the size only because both callers open with std::ios::ate. The seek
  // rewinds for their read, and its failure also gives -1.
  const std::streamoff end = stream.tellg();
  stream.seekg(0);
  return stream ? end : -1;
}

}  // namespace

// Returns the RGBA size at four bytes a pixel: 640 by 480 gives 1,228,800. The caller's limits can
// only tighten the fixed maxima.
std::uint64_t check_png_dimensions(std::uint32_t width, std::uint32_t height,
                                   const PngLimits& limits) {
  if (width == 0 || height == 0)
    fail(RasterErrorKind::kDimensions, "PNG dimensions must be nonzero");
  if (width > limits.max_dimension || height > limits.max_dimension || width > kMaxPngDimension ||
      height > kMaxPngDimension)
    fail(RasterErrorKind::kLimits, "PNG dimension limit exceeded");
  // Widened before multiplying, since two 32-bit factors can exceed 32 bits.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > kMaxPngPixels || pixels * 4 > limits.max_decoded_bytes)
    fail(RasterErrorKind::kLimits, "Decoded RGBA byte limit exceeded");
  return pixels * 4;
}

// Lowers A to F so that the result can be compared as plain text with a computed digest.
std::string normalise_expected_sha256(std::string_view text) {
  if (text.size() != 64)
    fail(RasterErrorKind::kDigest, "Expected PNG SHA256 must have 64 hex characters");
  std::string digest(text);
  for (char& c : digest) {
    if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      fail(RasterErrorKind::kDigest, "Expected PNG SHA256 is not hexadecimal");
    }
  }
  return digest;
}

CheckedPng read_checked_png(const std::filesystem::path& path, const PngExpectation& expectation,
                            const PngLimits& limits) {
  CheckedPng checked;
  const std::string expected_sha256 = normalise_expected_sha256(expectation.expected_sha256);
  checked.decoded_bytes = check_png_dimensions(expectation.width, expectation.height, limits);

  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream.is_open()) fail(RasterErrorKind::kFileAccess, "Cannot open PNG input");
  const std::streamoff size = stream_size(stream);
  // Covers an empty file as well as a size that could not be read.
  if (size <= 0) fail(RasterErrorKind::kFileAccess, "Cannot determine nonempty PNG size");
  const auto encoded_size = static_cast<std::uint64_t>(size);
  if (encoded_size > kMaxPngEncodedBytes || encoded_size > limits.max_encoded_bytes)
    fail(RasterErrorKind::kLimits, "Encoded PNG byte limit exceeded");

  checked.bytes.assign(static_cast<std::size_t>(encoded_size), 0);
  // A short read only advances done by what arrived; a read of nothing ends the loop with an
  // error. A file of 0x280000 bytes takes pieces of 0x100000, 0x100000 and 0x80000.
  for (std::size_t done = 0; done < checked.bytes.size();) {
    const std::size_t piece = std::min(kReadPieceBytes, checked.bytes.size() - done);
    stream.read(reinterpret_cast<char*>(checked.bytes.data() + done),
                static_cast<std::streamsize>(piece));
    const auto got = static_cast<std::size_t>(stream.gcount());
    if (got == 0) fail(RasterErrorKind::kFileAccess, "Incomplete PNG read");
    done += got;
  }

  checked.encoded_sha256 = sha256_hex(checked.bytes);
  if (checked.encoded_sha256 != expected_sha256)
    fail(RasterErrorKind::kDigest, "PNG SHA256 mismatch");

  check_png_header(checked.bytes, expectation, limits);
  return checked;
}

// The header's own dimensions pass the limits before they are compared, so an oversized image
// reports kLimits rather than a mismatch.
void check_png_header(std::span<const std::uint8_t> bytes, const PngExpectation& expectation,
                      const PngLimits& limits) {
  if (!has_canonical_header(bytes))
    fail(RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR");
  const std::uint32_t width = be32(bytes, kIhdrWidth);
  const std::uint32_t height = be32(bytes, kIhdrHeight);
  check_png_dimensions(width, height, limits);
  if (width != expectation.width || height != expectation.height)
    fail(RasterErrorKind::kDimensions, "PNG dimensions differ from expected asset");
}

// Throws unless size and digest both match, so a constructed object always holds the expected
// content. The size is bounded before it decides the allocation.
VerifiedAssetRead::VerifiedAssetRead(const std::filesystem::path& path,
                                     std::string_view expected_sha256,
                                     std::uint64_t expected_size) {
  const std::string expected = normalise_expected_sha256(expected_sha256);
  if (expected_size == 0 || expected_size > kMaxVerifiedAssetBytes)
    fail(RasterErrorKind::kLimits, "Original asset size limit exceeded");
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream.is_open()) fail(RasterErrorKind::kFileAccess, "Cannot open original encoded asset");
  if (stream_size(stream) != static_cast<std::streamoff>(expected_size))
    fail(RasterErrorKind::kFileAccess, "Original encoded asset size mismatch");
  bytes_.assign(static_cast<std::size_t>(expected_size), 0);
  stream.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  if (static_cast<std::uint64_t>(stream.gcount()) != expected_size)
    fail(RasterErrorKind::kFileAccess, "Incomplete original asset read");
  if (sha256_hex(bytes_) != expected)
    fail(RasterErrorKind::kDigest, "Original encoded asset SHA256 mismatch");
}

}  // namespace hq7::platform
