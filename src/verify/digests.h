#pragma once

// Digests of files that the verification runs compare before and after a step.

#include <filesystem>
#include <optional>
#include <string>

namespace hq7 {

// SHA-256 of the whole file as 64 lower-case hex digits. A file that cannot be opened reads as no
// bytes: the digest of empty content, never a failure.
std::string file_sha256(const std::filesystem::path& path);

// The digest of a card evidence file, or none when the file does not exist. A file that exists
// but cannot be read raises std::runtime_error "Cannot open the private card evidence file".
std::optional<std::string> card_evidence_digest(const std::filesystem::path& path);

// True when exactly one digest is present, or both are and differ.
bool digests_differ(const std::optional<std::string>& before,
                    const std::optional<std::string>& after);

}  // namespace hq7
