// The checkpoint digest parser: digests that format back to text parsing to the same digests, or
// one of the parser's refusals, which name the line.

#include "data/checkpoint_digests.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "harness.h"

// Parses the input as text and, when it is accepted, compares the parsed values after a format and
// reparse rather than the text itself, so the input need not be in the formatter's own spelling. A
// std::runtime_error is taken apart from the front: prefix, line part, then detail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const hq7::data::CheckpointDigests digests = hq7::data::parse_checkpoint_digests(text);
    hq7::fuzz::require(hq7::data::parse_checkpoint_digests(
                           hq7::data::format_checkpoint_digests(digests)) == digests,
                       "formatted digests parse to others");
  } catch (const std::runtime_error& error) {
    std::string_view message = error.what();
    constexpr std::string_view kPrefix = "Invalid checkpoint digests: ";
    if (!message.starts_with(kPrefix)) hq7::fuzz::broken(message);
    message.remove_prefix(kPrefix.size());
    // This refusal carries no line number, so it must be accepted before the "line " check.
    if (message == "no \"hq7-checkpoint-digests 1\" line") return 0;
    const std::size_t colon = message.find(": ");
    if (!message.starts_with("line ") || colon == std::string_view::npos)
      hq7::fuzz::broken(message);
    const std::string_view detail = message.substr(colon + 2);
    for (const std::string_view known :
         {"expected \"hq7-checkpoint-digests 1\"", "expected checkpoint <name> <sha256>",
          "name is not 1 to 64 of a-z, 0-9 and '-'",
          "digest is not 64 lower-case hexadecimal digits", "repeated checkpoint"}) {
      if (detail == known) return 0;
    }
    hq7::fuzz::broken(error.what());
  }
  return 0;
}
