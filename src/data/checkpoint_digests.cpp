/*
 * Reads, writes and looks up the digests that checkpoints are known by. Text goes through the
 * record-line and field helpers shared with the disc manifest, and the first bad line ends parsing
 * with an exception. The built-in set is parsed on first use and then shared; without a configured
 * file it is empty.
 */
#include "data/checkpoint_digests.h"

#include <stdexcept>
#include <vector>

#include "data/disc_manifest.h"

#if HQ7_HAS_CHECKPOINT_DIGESTS
// Generated at configure time from the digest file the build was given; defines
// kBuiltInCheckpointDigestsText.
#include "checkpoint_digests_text.inc"
#endif

namespace hq7::data {
namespace {

constexpr std::string_view kHeaderLine = "hq7-checkpoint-digests 1";
constexpr std::size_t kLongestName = 64;

[[noreturn]] void refuse(const std::string& message) {
  throw std::runtime_error("Invalid checkpoint digests: " + message);
}

[[noreturn]] void refuse_line(std::size_t line, const std::string& message) {
  refuse("line " + std::to_string(line) + ": " + message);
}

// A name becomes one blank-separated field when written out, so a blank or line break in it would
// split the record.
bool is_checkpoint_name(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

CheckpointDigests make_built_in() {
#if HQ7_HAS_CHECKPOINT_DIGESTS
  return parse_checkpoint_digests(kBuiltInCheckpointDigestsText);
#else
  return {};
#endif
}

}  // namespace

const std::string* CheckpointDigests::find(std::string_view name) const {
  const auto found = digests.find(name);
  return found == digests.end() ? nullptr : &found->second;
}

CheckpointDigests parse_checkpoint_digests(std::string_view text) {
  CheckpointDigests parsed;
  bool header_seen = false;
  // Blank and '#' lines are skipped before the callback, so the header must be the first record
  // but need not be the first line.
  for_each_record_line(text, [&](std::size_t line_number, std::string_view line) {
    if (!header_seen) {
      if (line != kHeaderLine) refuse_line(line_number, "expected \"hq7-checkpoint-digests 1\"");
      header_seen = true;
      return;
    }
    const std::vector<std::string_view> fields = split_record_fields(line);
    if (fields.size() != 3 || fields[0] != "checkpoint")
      refuse_line(line_number, "expected checkpoint <name> <sha256>");
    if (!is_checkpoint_name(fields[1]))
      refuse_line(line_number, "name is not 1 to 64 of a-z, 0-9 and '-'");
    if (!is_sha256_hex(fields[2]))
      refuse_line(line_number, "digest is not 64 lower-case hexadecimal digits");
    // emplace leaves an existing key alone and reports false, which is how a second record for one
    // name is caught.
    if (!parsed.digests.emplace(std::string(fields[1]), std::string(fields[2])).second)
      refuse_line(line_number, "repeated checkpoint");
  });
  // Reached with empty text or with nothing but blank and comment lines, where the callback did
  // not run.
  if (!header_seen) refuse("no \"hq7-checkpoint-digests 1\" line");
  return parsed;
}

// Rows come out in the map's name order, so equal sets give identical text, and valid names and
// digests parse back to an equal set.
std::string format_checkpoint_digests(const CheckpointDigests& digests) {
  std::string text = "# The digests of the checkpoints the verification runs continue from.\n" +
                     std::string(kHeaderLine) + '\n';
  for (const auto& [name, digest] : digests.digests)
    text += "checkpoint " + name + ' ' + digest + '\n';
  return text;
}

const CheckpointDigests& built_in_checkpoint_digests() {
  static const CheckpointDigests digests = make_built_in();
  return digests;
}

}  // namespace hq7::data
