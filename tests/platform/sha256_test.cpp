#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hq7::platform {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

struct Vector {
  const char* name;
  std::vector<std::uint8_t> input;
  const char* digest;
};

// FIPS 180-4 example messages and the NIST long-message vector.
TEST(Sha256Hex, GivesTheStandardDigests) {
  const std::vector<Vector> vectors = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"one million a", std::vector<std::uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& vector : vectors) {
    EXPECT_EQ(sha256_hex(vector.input), vector.digest) << vector.name;
  }
}

// Inputs are fed to the provider in 1 MiB pieces: lengths on and around that boundary must give the
// digest of the whole input, not of its last piece.
TEST(Sha256Hex, InputsAcrossThePieceBoundaryHashWhole) {
  struct Case {
    std::size_t length;
    const char* digest;
  };
  // Digests of length bytes where byte i is (i * 7 + 3) mod 256.
  const Case cases[] = {
      {0x100000 - 1, "9487450cca5e9cca35dbef99a45b4c727652508e60210c77c3f41a527328e02a"},
      {0x100000, "172c15dc2e12b50e523d8e657cbe7fbb11c1053252bbf1e1431077d57d8128fd"},
      {0x100000 + 1, "75059752ce0b546127d584a3992627babb59950933c6d82d10ad46fec48e7c96"},
      {0x200000 + 17, "0d4e6b035b010f11d3da85d13065451b59da9446802be46c994b5ef52212cf75"},
  };
  for (const Case& test_case : cases) {
    std::vector<std::uint8_t> input(test_case.length);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 + 3);
    EXPECT_EQ(sha256_hex(input), test_case.digest) << test_case.length << " bytes";
  }
}

TEST(Sha256Hex, WritesLowerCaseDigitsHighNibbleFirst) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(hex_lower(bytes), "000fa5ff");
}

}  // namespace
}  // namespace hq7::platform
