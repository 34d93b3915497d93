#pragma once

// The digests of the prepared session saves that some verification runs continue from (their
// checkpoints), by the checkpoint's name. A product build embeds the file it was configured with
// (HQ7_CHECKPOINT_DIGESTS) as it embeds the disc manifest; a run whose checkpoint has no digest,
// or whose file differs from it, refuses to continue from it.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace hq7::data {

// The checkpoint the autosave retry run continues from.
inline constexpr char kAutosaveRetryCheckpoint[] = "autosave-retry";

struct CheckpointDigests {
  // Name -> 64 lower-case hexadecimal digits.
  std::map<std::string, std::string, std::less<>> digests;

  // The digest of the checkpoint of that name, or null.
  const std::string* find(std::string_view name) const;

  friend bool operator==(const CheckpointDigests&, const CheckpointDigests&) = default;
};

// Digest files: UTF-8 text, '#' starts a comment line.
//   hq7-checkpoint-digests 1
//   checkpoint <name> <sha256>     (one line per checkpoint)
// A name is 1 to 64 of the characters a-z, 0-9 and '-'. Parsing refuses anything else and a
// repeated name, naming the line.
CheckpointDigests parse_checkpoint_digests(std::string_view text);
std::string format_checkpoint_digests(const CheckpointDigests& digests);

// The digests this build was configured with (HQ7_CHECKPOINT_DIGESTS); none without a file.
const CheckpointDigests& built_in_checkpoint_digests();

}  // namespace hq7::data
