/*
 * Opens a disc image against a manifest and then serves archive members by path. The constructor
 * gives read_disc_layout a callback that hashes the bytes of each stage it receives and compares
 * them with the manifest's digest for that stage. A mismatch throws out of the constructor, so a
 * refused disc yields no DiscImage. Later lookups use the member table kept from that layout.
 */
#include "disc/disc_image.h"

#include <stdexcept>

#include "platform/sha256.h"
#include "disc/system_cnf.h"

namespace hq7 {
namespace {

const std::string& expected_digest(const data::DiscManifest& manifest, DiscStage stage) {
  switch (stage) {
    case DiscStage::kVolumeDescriptor:
      return manifest.volume_sha256;
    case DiscStage::kRootDirectory:
      return manifest.root_sha256;
    // The index case leaves the switch for the final return, so a value outside the enumerators
    // also gets a result.
    case DiscStage::kArchiveIndex:
      break;
  }
  return manifest.index_sha256;
}

const char* refusal(DiscStage stage) {
  switch (stage) {
    case DiscStage::kVolumeDescriptor:
      return "Unsupported ISO volume (expected the supported game disc)";
    case DiscStage::kRootDirectory:
      return "Incorrect ISO root directory";
    case DiscStage::kArchiveIndex:
      break;
  }
  return "Incorrect original DISC.FAD index";
}

}  // namespace

std::string sha256_digest(std::span<const std::uint8_t> bytes) {
  return platform::sha256_hex(bytes);
}

std::unique_ptr<DiscImage> DiscImage::open(const std::filesystem::path& path,
                                           const data::DiscTables& tables, DigestRoutine digest) {
  // Throws before the image file is opened when the build has no manifest.
  const data::DiscManifest& manifest = tables.manifest_or_refuse();
  return std::make_unique<DiscImage>(OpenTag{}, path, manifest, digest);
}

DiscImage::DiscImage(OpenTag, const std::filesystem::path& path, const data::DiscManifest& manifest,
                     const DigestRoutine& digest)
    : file_(path) {
  DiscLayout layout =
      read_disc_layout(file_, [&](DiscStage stage, std::span<const std::uint8_t> bytes) {
        if (digest(bytes) != expected_digest(manifest, stage))
          throw std::runtime_error(refusal(stage));
      });
  executable_name_ = std::move(layout.executable_name);
  members_ = std::move(layout.members);
}

std::vector<std::uint8_t> DiscImage::read_member(std::string_view path,
                                                 std::uint64_t expected_size) {
  const DiscExtent* extent = members_.find(path);
  // The size must match exactly: an expected 2,048 against a listed 2,047 throws before anything
  // is read. Only the size is compared here, not the member's digest.
  if (extent == nullptr || extent->size != expected_size)
    throw std::runtime_error("Unknown or mismatched disc resource: " + std::string(path));
  return file_.read_extent(extent->offset, extent->size);
}

std::uint64_t DiscImage::member_size(std::string_view path) const {
  const DiscExtent* extent = members_.find(path);
  if (extent == nullptr) throw std::runtime_error("Unknown disc resource: " + std::string(path));
  return extent->size;
}

std::string DiscImage::product_code() const {
  // Works from the name kept at opening, without reading file_ again.
  return product_code_from_executable(executable_name_);
}

}  // namespace hq7
