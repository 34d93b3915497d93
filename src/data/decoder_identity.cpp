#include "data/decoder_identity.h"

#include <charconv>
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
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!header_seen) {
      if (line != kHeaderLine) refuse_line(line_number, "expected \"hq7-decoder-identity 1\"");
      header_seen = true;
      continue;
    }
    constexpr std::string_view kRecord = "decoder ";
    if (!line.starts_with(kRecord)) refuse_line(line_number, "expected decoder <sha256> <size>");
    if (decoder_seen) refuse_line(line_number, "repeated decoder record");
    decoder_seen = true;
    line.remove_prefix(kRecord.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.find(' ', blank + 1) != std::string_view::npos)
      refuse_line(line_number, "expected decoder <sha256> <size>");
    const std::string_view digest = line.substr(0, blank);
    const std::string_view size = line.substr(blank + 1);
    if (!is_sha256_hex(digest))
      refuse_line(line_number, "digest is not 64 lower-case hexadecimal digits");
    const auto [size_end, error] =
        std::from_chars(size.data(), size.data() + size.size(), identity.size);
    if (size.empty() || error != std::errc() || size_end != size.data() + size.size() ||
        (size.size() > 1 && size.front() == '0'))
      refuse_line(line_number, "size is not a decimal byte count");
    if (identity.size != kDecoderProgramSize)
      refuse_line(line_number, "decoder size differs from " + std::to_string(kDecoderProgramSize));
    identity.sha256 = std::string(digest);
  }
  if (!header_seen) refuse("no \"hq7-decoder-identity 1\" line");
  if (!decoder_seen) refuse("no decoder record");
  return identity;
}

std::string format_decoder_identity(const DecoderIdentity& identity) {
  return "# The identity of one user's own media decoder program.\n" + std::string(kHeaderLine) +
         "\ndecoder " + identity.sha256 + ' ' + std::to_string(identity.size) + '\n';
}

const std::optional<DecoderIdentity>& built_in_decoder_identity() {
  static const std::optional<DecoderIdentity> identity = make_built_in();
  return identity;
}

}  // namespace hq7::data
