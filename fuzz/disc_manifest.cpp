// The disc manifest parser: a manifest that formats back to text parsing to the same manifest, or
// one of the parser's refusals, which name the line, the member or the media table. The media
// tables are counted against those of the seeds with media rows (write_seeds).

#include "data/disc_manifest.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "harness.h"

namespace {

// Both parses below are given these same counts, so the formatted text is held to the expectation
// that the input already met.
constexpr hq7::data::MediaTableCounts kSeedMediaCounts{3, 2, 3};

// "holds N <kind> records, expected M".
bool is_count_refusal(std::string_view detail) {
  // Only the words around the two numbers are compared, not the numbers themselves: "holds 4 movie
  // records, expected 2" passes on its start and on the middle part for movies.
  for (const std::string_view kind :
       {" binding records, expected ", " movie records, expected ", " format records, expected "}) {
    if (detail.starts_with("holds ") && detail.find(kind) != std::string_view::npos) return true;
  }
  return false;
}

// "line N: " and then one of the parser's line refusals.
bool is_line_refusal(std::string_view detail) {
  if (!detail.starts_with("line ")) return false;
  detail.remove_prefix(5);
  std::size_t digits = 0;
  // The cast is needed because isdigit is undefined for a negative char, which a byte above 0x7F
  // can be.
  while (digits < detail.size() && std::isdigit(static_cast<unsigned char>(detail[digits])))
    ++digits;
  // A missing number is no line refusal. digits is at most the length, so substr cannot throw; at
  // the end of the text it gives a shorter piece, which does not equal ": ".
  if (digits == 0 || detail.substr(digits, 2) != ": ") return false;
  detail.remove_prefix(digits + 2);
  // These texts must match in full, so a refusal that gains or loses a word in the parser has to
  // be changed here as well.
  for (const std::string_view text :
       {"expected \"hq7-disc-manifest 1\"",
        "expected volume <sha256>",
        "expected root <sha256>",
        "expected index <sha256>",
        "expected executable <sha256> <size>",
        "expected member <sha256> <size> <path>",
        "repeated volume record",
        "repeated root record",
        "repeated index record",
        "repeated executable record",
        "digest is not 64 lower-case hexadecimal digits",
        "size is not a decimal byte count",
        "executable size differs from 1290132",
        "expected binding <sha256> <size> <name> <member>",
        "binding without a name or member",
        "expected movie <first row> <parts> <name>",
        "movie without a name",
        "movie part count is not 1 or 2",
        "expected format <sha256> <offset> <size> <width> <height> <frames> <numerator> "
        "<denominator>",
        "movie format is not 640 x 448",
        "movie rate is not 30/1 or 30000/1001",
        "movie format without frames or bytes",
        "expected texture <number> <sha256> <size> <path>",
        "texture without a path",
        "holds a NUL byte",
        "expected media <bindings> <movies> <formats>",
        "repeated media record"}) {
    if (detail == text) return true;
  }
  // What follows these beginnings varies from refusal to refusal, so it is left unchecked.
  for (const std::string_view prefix :
       {"unknown member ", "size of ", "repeated member ", "unknown record ", "name ",
        "unknown chapter texture ", "repeated texture "}) {
    if (detail.starts_with(prefix)) return true;
  }
  // "<field> is not a decimal 32-bit number".
  if (detail.ends_with(" is not a decimal 32-bit number")) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries its length, so a NUL in the input reaches the parser instead of ending the
  // text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const hq7::data::DiscManifest manifest = hq7::data::parse_disc_manifest(text, kSeedMediaCounts);
    // The manifests are compared, not the texts, so input that is spelled differently from the
    // formatter's output can still pass. A failed require aborts rather than throws, so the catch
    // below cannot swallow it.
    hq7::fuzz::require(hq7::data::parse_disc_manifest(hq7::data::format_disc_manifest(manifest),
                                                      kSeedMediaCounts) == manifest,
                       "formatted manifest parses to another");
  } catch (const std::runtime_error& error) {
    // The prefix is cut from this view only; error.what() still holds the full text for the report
    // at the end.
    std::string_view message = error.what();
    constexpr std::string_view kPrefix = "Invalid disc manifest: ";
    if (!message.starts_with(kPrefix)) hq7::fuzz::broken(message);
    message.remove_prefix(kPrefix.size());
    const bool known =
        is_line_refusal(message) || message == "no \"hq7-disc-manifest 1\" line" ||
        message == "no volume record" || message == "no root record" ||
        message == "no index record" || message == "no executable record" ||
        message.starts_with("no member ") || is_count_refusal(message) ||
        (message.starts_with("movie ") && (message.ends_with(" names format rows past the last") ||
                                           message.ends_with(" has no binding")));
    if (!known) hq7::fuzz::broken(error.what());
  }
  return 0;
}
