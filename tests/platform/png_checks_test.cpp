/*
 * Checks the refusals that come before any pixel is decoded: dimension arithmetic, the form of an
 * expected digest, the PNG header bytes, and whole files read from disk. The tests are mostly
 * tables of one input and the exact error kind and message it must raise. A helper turns a thrown
 * RasterLoadError into a comparable value, and a call that does not throw into a marker value, so
 * accepted and refused inputs share one comparison. The file tests write their inputs to a scratch
 * folder first and give altered files matching digests, so that the intended check is the one that
 * fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/png_writer.h"
#include "fixtures/scratch_folder.h"
#include "platform/png_decode.h"
#include "platform/sha256.h"

namespace hq7::platform {
namespace {

// Kind and message are compared together, since several different refusals share a kind.
struct Failure {
  RasterErrorKind kind;
  std::string message;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// GoogleTest finds this operator through the namespace of Failure and prints readable values when
// a comparison fails.
std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << static_cast<int>(failure.kind) << " " << failure.message;
}

// Catches RasterLoadError only; another exception type escapes and fails the test by itself.
template <typename Call>
Failure failure_of(Call call) {
  try {
    call();
  } catch (const RasterLoadError& error) {
    return {error.kind(), error.what()};
  }
  // No kind stands for success, so kFileAccess is a filler here and the message alone tells
  // acceptance from a real file error.
  return {RasterErrorKind::kFileAccess, "accepted"};
}

constexpr PngLimits kRoomy{8192, 0x4000000, 0x10000000};

TEST(CheckPngDimensions, BoundsEachDimensionAndTheDecodedBytes) {
  EXPECT_EQ(check_png_dimensions(1, 1, {1, 1, 4}), 4u);
  EXPECT_EQ(check_png_dimensions(8192, 4096, kRoomy), 8192u * 4096 * 4);
  struct Case {
    std::uint32_t width, height;
    PngLimits limits;
    Failure failure;
  };
  // Each row breaks one bound. 8193 is refused although its own limit is 9000, and 8192x4097 needs
  // 134,250,496 bytes, less than the 268,435,456 in kRoomy, so ceilings apply beyond those the
  // caller passes. A 1x1 image needs 4 bytes, one more than the limit of 3.
  const Case cases[] = {
      {0, 1, kRoomy, {RasterErrorKind::kDimensions, "PNG dimensions must be nonzero"}},
      {1, 0, kRoomy, {RasterErrorKind::kDimensions, "PNG dimensions must be nonzero"}},
      {8193, 1, {9000, 1, 0xFFFFFFFF}, {RasterErrorKind::kLimits, "PNG dimension limit exceeded"}},
      {5, 11, {10, 1, 0xFFFFFFFF}, {RasterErrorKind::kLimits, "PNG dimension limit exceeded"}},
      {1, 1, {1, 1, 3}, {RasterErrorKind::kLimits, "Decoded RGBA byte limit exceeded"}},
      {8192, 4097, kRoomy, {RasterErrorKind::kLimits, "Decoded RGBA byte limit exceeded"}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(failure_of([&] {
                check_png_dimensions(test_case.width, test_case.height, test_case.limits);
              }),
              test_case.failure)
        << test_case.width << "x" << test_case.height;
  }
}

TEST(NormaliseExpectedSha256, LowersHexAndRefusesAnythingElse) {
  EXPECT_EQ(normalise_expected_sha256(std::string(32, 'A') + std::string(32, 'f')),
            std::string(32, 'a') + std::string(32, 'f'));
  EXPECT_EQ(failure_of([] { normalise_expected_sha256(std::string(63, 'a')); }),
            (Failure{RasterErrorKind::kDigest, "Expected PNG SHA256 must have 64 hex characters"}));
  // 63 digits and a "g" make 64 characters, so the length check passes and the digit check has to
  // refuse it.
  EXPECT_EQ(failure_of([] { normalise_expected_sha256(std::string(63, 'a') + "g"); }),
            (Failure{RasterErrorKind::kDigest, "Expected PNG SHA256 is not hexadecimal"}));
}

TEST(CheckPngHeader, ChecksSignatureIhdrAndDimensionsOfTheBytes) {
  const std::vector<std::uint8_t> png = fixtures::encode_png(fixtures::gradient_image(3, 2));
  // Returns an altered copy, so every row starts from the same valid 3x2 image and differs from it
  // in one byte.
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = png;
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PngExpectation expectation;
    PngLimits limits;
    Failure failure;
  };
  // Offsets follow the PNG layout: signature in bytes 0 to 7, IHDR length in 8 to 11, its type in
  // 12 to 15 and the big-endian width in 16 to 19. Setting byte 19 to 0 turns width 3 into 0, and
  // setting byte 16 to 1 makes it 0x01000003. Both rows still expect 3x2, so the zero and limit
  // checks must come before the comparison with the expected size. Signature and IHDR with its CRC
  // take 33 bytes, so 32 is one too few.
  const Case cases[] = {
      {"accepted", png, {"", 3, 2}, kRoomy, {RasterErrorKind::kFileAccess, "accepted"}},
      {"empty",
       {},
       {"", 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"signature",
       changed(0, 0x88),
       {"", 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"chunk type",
       changed(15, 'r'),
       {"", 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"32 bytes",
       std::vector<std::uint8_t>(png.begin(), png.begin() + 32),
       {"", 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"zero width",
       changed(19, 0),
       {"", 3, 2},
       kRoomy,
       {RasterErrorKind::kDimensions, "PNG dimensions must be nonzero"}},
      {"IHDR past the limits",
       changed(16, 1),
       {"", 3, 2},
       kRoomy,
       {RasterErrorKind::kLimits, "PNG dimension limit exceeded"}},
      {"other dimensions",
       png,
       {"", 2, 3},
       kRoomy,
       {RasterErrorKind::kDimensions, "PNG dimensions differ from expected asset"}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(failure_of([&] {
                check_png_header(test_case.bytes, test_case.expectation, test_case.limits);
              }),
              test_case.failure)
        << test_case.name;
  }
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by another.
class PngFileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    fixtures::write_binary_file(path, bytes);
    return path;
  }
  fixtures::ScratchFolder folder_;
};

TEST_F(PngFileTest, ReadCheckedPngRefusesBeforeDecoding) {
  const std::vector<std::uint8_t> png = fixtures::encode_png(fixtures::gradient_image(3, 2));
  const std::string digest = sha256_hex(png);
  const auto good = write("good.png", png);
  const auto empty = write("empty.png", {});
  std::vector<std::uint8_t> not_png = png;
  // Replaces the "P" of the signature.
  not_png[1] = 'Q';
  const auto bad_signature = write("signature.png", not_png);
  std::vector<std::uint8_t> short_ihdr = png;
  // Byte 11 is the low byte of the IHDR length, which must be 13.
  short_ihdr[11] = 12;
  const auto bad_ihdr = write("ihdr.png", short_ihdr);
  const std::vector<std::uint8_t> tiny(png.begin(), png.begin() + 32);
  const auto truncated = write("tiny.png", tiny);

  struct Case {
    const char* name;
    std::filesystem::path path;
    PngExpectation expectation;
    PngLimits limits;
    Failure failure;
  };
  // The altered files come with the digest of their altered bytes; with the digest of the good
  // file they would stop at the mismatch and never reach the format check. In the last row the
  // expected 1x1 fits the limit of 2 but the real width of 3 does not, and the limit error must
  // win over the differing dimensions.
  const Case cases[] = {
      {"missing file",
       folder_ / "none.png",
       {digest, 3, 2},
       kRoomy,
       {RasterErrorKind::kFileAccess, "Cannot open PNG input"}},
      {"empty file",
       empty,
       {sha256_hex(std::span<const std::uint8_t>()), 3, 2},
       kRoomy,
       {RasterErrorKind::kFileAccess, "Cannot determine nonempty PNG size"}},
      {"one byte over max_encoded_bytes",
       good,
       {digest, 3, 2},
       {8192, png.size() - 1, 1 << 20},
       {RasterErrorKind::kLimits, "Encoded PNG byte limit exceeded"}},
      {"digest",
       good,
       {std::string(64, '0'), 3, 2},
       kRoomy,
       {RasterErrorKind::kDigest, "PNG SHA256 mismatch"}},
      {"bad expected digest",
       good,
       {"xyz", 3, 2},
       kRoomy,
       {RasterErrorKind::kDigest, "Expected PNG SHA256 must have 64 hex characters"}},
      {"expected dimensions zero",
       good,
       {digest, 0, 2},
       kRoomy,
       {RasterErrorKind::kDimensions, "PNG dimensions must be nonzero"}},
      {"signature",
       bad_signature,
       {sha256_hex(not_png), 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"IHDR length",
       bad_ihdr,
       {sha256_hex(short_ihdr), 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"32 bytes",
       truncated,
       {sha256_hex(tiny), 3, 2},
       kRoomy,
       {RasterErrorKind::kFormat, "Missing PNG signature or canonical IHDR"}},
      {"IHDR dimensions",
       good,
       {digest, 2, 3},
       kRoomy,
       {RasterErrorKind::kDimensions, "PNG dimensions differ from expected asset"}},
      {"IHDR beyond the limits",
       good,
       {digest, 1, 1},
       {2, 1 << 20, 1 << 20},
       {RasterErrorKind::kLimits, "PNG dimension limit exceeded"}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(failure_of([&] {
                read_checked_png(test_case.path, test_case.expectation, test_case.limits);
              }),
              test_case.failure)
        << test_case.name;
  }

  // Both byte limits are inclusive: the encoded limit equals the file size, and the decoded limit
  // equals 3 * 2 * 4 = 24.
  const CheckedPng checked = read_checked_png(good, {digest, 3, 2}, {8192, png.size(), 24});
  EXPECT_EQ(checked.bytes, png);
  EXPECT_EQ(checked.decoded_bytes, 24u);
  EXPECT_EQ(checked.encoded_sha256, digest);
}

TEST_F(PngFileTest, VerifiedAssetReadProvesSizeAndDigest) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  const auto asset = write("asset.bin", bytes);
  const std::string digest = sha256_hex(bytes);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The digest is accepted in upper case although sha256_hex writes lower case.
  EXPECT_EQ(VerifiedAssetRead(asset, upper, 5).bytes(), bytes);

  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string digest;
    std::uint64_t size;
    Failure failure;
  };
  // The constructor alone must raise these errors, as bytes() is not called. 0x4000001 is one byte
  // above 64 MiB and is refused as over the limit, not as a mismatch with the 5-byte file, so the
  // requested size is judged before it is compared. The 64 "e" characters are well formed and fail
  // only against the content, while the single "e" fails on its form, with the same message as a
  // PNG digest.
  const Case cases[] = {
      {"zero size",
       asset,
       digest,
       0,
       {RasterErrorKind::kLimits, "Original asset size limit exceeded"}},
      {"too large",
       asset,
       digest,
       0x4000001,
       {RasterErrorKind::kLimits, "Original asset size limit exceeded"}},
      {"missing",
       folder_ / "none.bin",
       digest,
       5,
       {RasterErrorKind::kFileAccess, "Cannot open original encoded asset"}},
      {"other size",
       asset,
       digest,
       6,
       {RasterErrorKind::kFileAccess, "Original encoded asset size mismatch"}},
      {"digest",
       asset,
       std::string(64, 'e'),
       5,
       {RasterErrorKind::kDigest, "Original encoded asset SHA256 mismatch"}},
      {"bad digest",
       asset,
       "e",
       5,
       {RasterErrorKind::kDigest, "Expected PNG SHA256 must have 64 hex characters"}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(
        failure_of([&] { VerifiedAssetRead(test_case.path, test_case.digest, test_case.size); }),
        test_case.failure)
        << test_case.name;
  }
}

}  // namespace
}  // namespace hq7::platform
