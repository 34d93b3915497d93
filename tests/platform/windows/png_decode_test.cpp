/*
 * Runs decode_verified_png on real files and checks the pixels, digests and sizes it returns, the
 * kind of each refusal, and its effect on the COM state of the calling thread. Images are encoded
 * in the test and written to a scratch folder, and their digest is computed from the same bytes,
 * so a case can get past the digest check and fail later on purpose. A helper reduces a call to a
 * number and a message for the refusal and limit cases.
 */
#include <windows.h>
// windows.h first: objbase.h needs its types.
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <thread>

#include "fixtures/png_writer.h"
#include "fixtures/scratch_folder.h"
#include "platform/png_decode.h"
#include "platform/sha256.h"

namespace hq7::platform::windows {
namespace {

constexpr PngLimits kRoomy{8192, 0x4000000, 0x10000000};

// The kind is kept as a plain int so that -1, which no error kind uses in these tests, can mean
// success.
struct Outcome {
  int kind;
  std::string message;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << outcome.kind << " " << outcome.message;
}

class DecodeVerifiedPngTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    fixtures::write_binary_file(path, bytes);
    return path;
  }

  // The decoded image is dropped; tests that need its pixels call the decoder directly.
  Outcome outcome(const std::filesystem::path& path, const PngExpectation& expectation,
                  const PngLimits& limits = kRoomy) {
    try {
      decode_verified_png(path, expectation, limits);
    } catch (const RasterLoadError& error) {
      return {static_cast<int>(error.kind()), error.what()};
    }
    return {-1, "decoded"};
  }

  fixtures::ScratchFolder folder_;
};

TEST_F(DecodeVerifiedPngTest, DecodesStraightRgbaRowsTopToBottom) {
  const fixtures::RgbaImage image = fixtures::gradient_image(5, 3);
  for (const auto colour : {fixtures::PngColour::kRgba, fixtures::PngColour::kRgb}) {
    const std::vector<std::uint8_t> png = fixtures::encode_png(image, colour);
    const auto path = write("image.png", png);
    const DecodedPng decoded = decode_verified_png(path, {sha256_hex(png), 5, 3}, kRoomy);

    std::vector<std::uint8_t> expected = image.rgba;
    if (colour == fixtures::PngColour::kRgb) {
      // An RGB file stores no alpha, so the decoder must supply 0xFF in every fourth byte,
      // whatever alpha the source image had.
      for (std::size_t at = 3; at < expected.size(); at += 4) expected[at] = 0xFF;
    }
    ASSERT_TRUE(decoded.frame);
    EXPECT_EQ(decoded.frame->width, 5u);
    EXPECT_EQ(decoded.frame->height, 3u);
    EXPECT_EQ(decoded.frame->pixels, expected);
    // Two digests are returned: this one covers the RGBA pixels, the other the encoded file.
    EXPECT_EQ(decoded.pixels_sha256, sha256_hex(expected));
    EXPECT_EQ(decoded.encoded_sha256, sha256_hex(png));
    EXPECT_EQ(decoded.encoded_size, png.size());
  }
}

TEST_F(DecodeVerifiedPngTest, RefusesEachFailureWithItsKind) {
  const std::vector<std::uint8_t> png = fixtures::encode_png(fixtures::gradient_image(4, 4));
  const std::string digest = sha256_hex(png);
  const auto good = write("good.png", png);
  std::vector<std::uint8_t> bad_signature = png;
  bad_signature[0] = 0;
  // A stored block whose length and its complement disagree: the header checks pass, the
  // decoder cannot inflate the pixels.
  std::vector<std::uint8_t> bad_deflate = png;
  // The signature and IHDR take 33 bytes, the IDAT length and type 8, and the zlib header 2. In
  // the stored block that follows, byte 0 is the block header, 1 and 2 the length, and 3 and 4 its
  // complement, so offset 46 is the low byte of the complement. This needs IDAT to come straight
  // after IHDR.
  bad_deflate[33 + 8 + 2 + 3] ^= 0xFF;
  const auto corrupt = write("corrupt.png", bad_deflate);

  struct Case {
    const char* name;
    std::filesystem::path path;
    PngExpectation expectation;
    PngLimits limits;
    int kind;
    std::string message;
  };
  // Kinds are written as numbers, so reordering RasterErrorKind breaks these rows. A 4x4 image
  // decodes to 64 bytes, one more than the limit of 63. The corrupt file is given its own digest,
  // so only the decoder can refuse it.
  const Case cases[] = {
      {"missing file", folder_ / "none.png", {digest, 4, 4}, kRoomy, 0, "Cannot open PNG input"},
      {"digest", good, {std::string(64, 'a'), 4, 4}, kRoomy, 1, "PNG SHA256 mismatch"},
      {"signature",
       write("sig.png", bad_signature),
       {sha256_hex(bad_signature), 4, 4},
       kRoomy,
       2,
       "Missing PNG signature or canonical IHDR"},
      {"dimensions", good, {digest, 4, 5}, kRoomy, 3, "PNG dimensions differ from expected asset"},
      {"limits",
       good,
       {digest, 4, 4},
       {8192, 0x4000000, 63},
       4,
       "Decoded RGBA byte limit exceeded"},
      {"imaging call", corrupt, {sha256_hex(bad_deflate), 4, 4}, kRoomy, 5, ""},
  };
  for (const Case& test_case : cases) {
    const Outcome result = outcome(test_case.path, test_case.expectation, test_case.limits);
    EXPECT_EQ(result.kind, test_case.kind) << test_case.name << ": " << result.message;
    // The failing step and its code are not fixed here. Only the common wording is checked, and a
    // first digit of 8, which comes from the failure bit of an HRESULT.
    if (test_case.kind == 5) {
      EXPECT_NE(result.message.find(" failed (HRESULT 0x8"), std::string::npos) << result.message;
    } else {
      EXPECT_EQ(result.message, test_case.message) << test_case.name;
    }
  }
}

TEST_F(DecodeVerifiedPngTest, AOnePixelImageAtTheDecodedByteLimit) {
  const std::vector<std::uint8_t> png = fixtures::encode_png(fixtures::gradient_image(1, 1));
  const auto path = write("one.png", png);
  const PngExpectation expectation{sha256_hex(png), 1, 1};
  // One pixel takes 4 bytes: a limit of 3 refuses it and 4 accepts it. The encoded limit is
  // inclusive in the same way.
  EXPECT_EQ(outcome(path, expectation, {1, png.size(), 3}),
            (Outcome{4, "Decoded RGBA byte limit exceeded"}));
  EXPECT_EQ(outcome(path, expectation, {1, png.size(), 4}), (Outcome{-1, "decoded"}));
  EXPECT_EQ(outcome(path, expectation, {1, png.size() - 1, 4}),
            (Outcome{4, "Encoded PNG byte limit exceeded"}));
}

TEST_F(DecodeVerifiedPngTest, AcceptsAnUpperCaseExpectedDigest) {
  const std::vector<std::uint8_t> png = fixtures::encode_png(fixtures::gradient_image(2, 2));
  std::string digest = sha256_hex(png);
  for (char& c : digest) c = static_cast<char>(std::toupper(c));
  const DecodedPng decoded = decode_verified_png(write("upper.png", png), {digest, 2, 2}, kRoomy);
  // The returned digest is lower case, not an echo of the upper-case one passed in.
  EXPECT_EQ(decoded.encoded_sha256, sha256_hex(png));
}

// A thread already initialised single-threaded keeps its COM state.
TEST_F(DecodeVerifiedPngTest, DecodesOnAnApartmentThreadAndLeavesItInitialised) {
  const std::vector<std::uint8_t> png = fixtures::encode_png(fixtures::gradient_image(2, 1));
  const auto path = write("sta.png", png);
  HRESULT after = E_FAIL;
  bool decoded = false;
  // A thread of its own starts without COM initialised by the test, so the state seen afterwards
  // comes from the calls made here.
  std::thread([&] {
    // An early return leaves decoded false and after at E_FAIL, so both checks below fail.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    decoded = decode_verified_png(path, {sha256_hex(png), 2, 1}, kRoomy).frame != nullptr;
    after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // S_FALSE: still initialised
    // S_FALSE also counts as a successful initialisation, so two calls are needed to balance the
    // two above.
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(decoded);
  EXPECT_EQ(after, S_FALSE);
}

}  // namespace
}  // namespace hq7::platform::windows
