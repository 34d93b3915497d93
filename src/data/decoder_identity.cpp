/*
 * Turns a one-record identity text into a size and digest and back, and holds the identity the
 * build was configured with. Parsing demands the header, then exactly one decoder record whose
 * size equals kDecoderProgramSize. Absence of a configured file gives an empty optional, while a
 * malformed one throws on first access.
 */
#include "data/decoder_identity.h"

#include <stdexcept>

#include "data/disc_manifest.h"

#if HQ7_HAS_DECODER_IDENTITY
// Generated at configure time from the identity file the build was given; defines
// kBuiltInDecoderIdentityText.
#include "decoder_identity_text.inc"
#endif

namespace hq7::data {
namespace {

constexpr std::string_view kHeaderLine = "hq7-decoder-identity 1";

[[noreturn]] void refuse(const std::string& message) {
  throw std::runtime_error("Invalid decoder identity: " + message);
}

[[noreturn]] void refuse_line(std::size_t line, const std::string& message) {
  refuse("line " + std::to_string(line) + ": " + message);
}

std::optional<DecoderIdentity> make_built_in() {
#if HQ7_HAS_DECODER_IDENTITY
  return parse_decoder_identity(kBuiltInDecoderIdentityText);
#else
  return std::nullopt;
#endif
}

}  // namespace

DecoderIdentity parse_decoder_identity(std::string_view text) {
  DecoderIdentity identity;
  bool header_seen = false;
  bool decoder_seen = false;
  for_each_record_line(text, [&](std::size_t line_number, std::string_view line) {
    if (!header_seen) {
      if (line != kHeaderLine) refuse_line(line_number, "expected \"hq7-decoder-identity 1\"");
      header_seen = true;
      return;
    }
    const std::vector<std::string_view> fields = split_record_fields(line);
    if (fields.size() != 3 || fields[0] != "decoder")
      refuse_line(line_number, "expected decoder <sha256> <size>");
    // Tested before the fields are read, so a second record is refused even when it is identical
    // to the first.
    if (decoder_seen) refuse_line(line_number, "repeated decoder record");
    decoder_seen = true;
    if (!is_sha256_hex(fields[1]))
      refuse_line(line_number, "digest is not 64 lower-case hexadecimal digits");
    const std::optional<std::uint64_t> size = parse_byte_count(fields[2]);
    if (!size) refuse_line(line_number, "size is not a decimal byte count");
    // The size is fixed by the program, so between two accepted identities only the digest can
    // differ.
    if (*size != kDecoderProgramSize)
      refuse_line(line_number, "decoder size differs from " + std::to_string(kDecoderProgramSize));
    identity = {*size, std::string(fields[1])};
  });
  // Both flags are needed: text with a header alone passes the first test, and would otherwise
  // return an identity with size 0 and no digest.
  if (!header_seen) refuse("no \"hq7-decoder-identity 1\" line");
  if (!decoder_seen) refuse("no decoder record");
  return identity;
}

std::string format_decoder_identity(const DecoderIdentity& identity) {
  return "# The identity of one user's own media decoder program.\n" + std::string(kHeaderLine) +
         "\ndecoder " + identity.sha256 + ' ' + std::to_string(identity.size) + '\n';
}

// If parsing throws, the static stays uninitialised and the next call parses again, so each caller
// sees the error rather than an empty identity.
const std::optional<DecoderIdentity>& built_in_decoder_identity() {
  static const std::optional<DecoderIdentity> identity = make_built_in();
  return identity;
}

}  // namespace hq7::data
