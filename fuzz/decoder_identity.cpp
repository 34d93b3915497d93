// The decoder identity parser: an identity that formats back to text parsing to the same identity,
// or one of the parser's refusals, which name the line.

#include "data/decoder_identity.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "harness.h"

// Runs the parser on the input as text and holds an accepted identity to the fixed program size
// and to an equal value after a format and reparse. A std::runtime_error must match a known
// refusal exactly once its prefix and line part are cut off; other exception types are not caught
// here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const hq7::data::DecoderIdentity identity = hq7::data::parse_decoder_identity(text);
    hq7::fuzz::require(identity.size == hq7::data::kDecoderProgramSize, "identity of another size");
    hq7::fuzz::require(
        hq7::data::parse_decoder_identity(hq7::data::format_decoder_identity(identity)) == identity,
        "formatted identity parses to another");
  } catch (const std::runtime_error& error) {
    std::string_view message = error.what();
    constexpr std::string_view kPrefix = "Invalid decoder identity: ";
    if (!message.starts_with(kPrefix)) hq7::fuzz::broken(message);
    message.remove_prefix(kPrefix.size());
    // Both refusals come without a line number, so they have to return before the "line " check.
    if (message == "no \"hq7-decoder-identity 1\" line" || message == "no decoder record") return 0;
    const std::size_t colon = message.find(": ");
    if (!message.starts_with("line ") || colon == std::string_view::npos)
      hq7::fuzz::broken(message);
    const std::string_view detail = message.substr(colon + 2);
    // Details are compared whole, including the size in the last one, so a refusal naming another
    // number counts as unknown.
    for (const std::string_view known :
         {"expected \"hq7-decoder-identity 1\"", "expected decoder <sha256> <size>",
          "repeated decoder record", "digest is not 64 lower-case hexadecimal digits",
          "size is not a decimal byte count", "decoder size differs from 87638016"}) {
      if (detail == known) return 0;
    }
    hq7::fuzz::broken(error.what());
  }
  return 0;
}
