#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/disc_manifest.h"
#include "disc/disc_layout.h"

namespace hq7 {

using DigestRoutine = std::function<std::string(std::span<const std::uint8_t>)>;

// The system's SHA-256: the platform's provider, 64 lower-case hexadecimal digits.
std::string sha256_digest(std::span<const std::uint8_t> bytes);

// An image proven to be the supported disc: exact size, and the volume descriptor, root directory
// and archive index each equal to the manifest's digest. Its member map holds the game executable
// (named by SYSTEM.CNF) and every file of the "DISC.FAD" archive. Reads are not thread-safe; the
// process-wide image is read under its mutex (SharedDiscImage).
class DiscImage {
 public:
  // Opens and verifies the image. Without a manifest every image is refused, before the file is
  // opened, with data::kNoDiscManifestMessage.
  static std::unique_ptr<DiscImage> open(const std::filesystem::path& path,
                                         const data::DiscTables& tables,
                                         DigestRoutine digest = sha256_digest);

  std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size) {
    return file_.read_extent(offset, size);
  }
  // The member's bytes when the path is known and its size is `expected_size`; otherwise
  // "Unknown or mismatched disc resource: " + path, without reading.
  std::vector<std::uint8_t> read_member(std::string_view path, std::uint64_t expected_size);
  // "Unknown disc resource: " + path for a path not in the map.
  std::uint64_t member_size(std::string_view path) const;

  const std::string& executable_name() const { return executable_name_; }
  std::string product_code() const;
  const DiscMemberMap& members() const { return members_; }

 private:
  // Only open() builds images.
  struct OpenTag {
    explicit OpenTag() = default;
  };

 public:
  DiscImage(OpenTag, const std::filesystem::path& path, const data::DiscManifest& manifest,
            const DigestRoutine& digest);

 private:
  DiscImageFile file_;
  std::string executable_name_;
  DiscMemberMap members_;
};

}  // namespace hq7
