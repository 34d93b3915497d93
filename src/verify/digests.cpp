/*
 * Reads files whole into memory and hashes them, with two policies for one that cannot be read:
 * file_sha256 hashes no bytes, card_evidence_digest raises. Both rely on file_bytes, where no
 * value means unreadable and an empty vector means an empty file.
 */
#include "verify/digests.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/sha256.h"

namespace hq7 {
namespace {

std::optional<std::vector<std::uint8_t>> file_bytes(const std::filesystem::path& path) {
  std::error_code error;
  // Opening a directory as a stream can succeed on some platforms, so it is ruled out first.
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string file_sha256(const std::filesystem::path& path) {
  return platform::sha256_hex(file_bytes(path).value_or(std::vector<std::uint8_t>{}));
}

std::optional<std::string> card_evidence_digest(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before reading, so that a missing file gives none and not an error.
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> bytes =
      std::filesystem::is_directory(status) ? std::nullopt : file_bytes(path);
  if (!bytes) throw std::runtime_error("Cannot open the private card evidence file");
  return platform::sha256_hex(*bytes);
}

bool digests_differ(const std::optional<std::string>& before,
                    const std::optional<std::string>& after) {
  // Two absent digests count as equal; a file that appeared or vanished counts as a change.
  if (before.has_value() != after.has_value()) return true;
  return before.has_value() && *before != *after;
}

}  // namespace hq7
