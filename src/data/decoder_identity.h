#pragma once

// Who the external media decoder must be: the exact size and SHA-256 of the user's decoder
// program. The player launches no decoder that differs; a build without an identity launches none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hq7::data {

// The size of the decoder build the player is made for.
inline constexpr std::uint64_t kDecoderProgramSize = 87'638'016;

struct DecoderIdentity {
  std::uint64_t size = 0;
  // 64 lower-case hexadecimal digits.
  std::string sha256;

  friend bool operator==(const DecoderIdentity&, const DecoderIdentity&) = default;
};

// Identity files: UTF-8 text, '#' starts a comment line.
//   hq7-decoder-identity 1
//   decoder <sha256> <size>
// Parsing refuses anything else, a repeated or missing decoder record and a size other than
// kDecoderProgramSize, naming the line.
DecoderIdentity parse_decoder_identity(std::string_view text);
std::string format_decoder_identity(const DecoderIdentity& identity);

// The identity this build was configured with (HQ7_DECODER_IDENTITY), or none.
const std::optional<DecoderIdentity>& built_in_decoder_identity();

}  // namespace hq7::data
