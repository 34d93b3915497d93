#include "disc/disc_manifest_writer.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "disc/disc_layout.h"

namespace hq7 {

DiscSurvey survey_disc_image(const std::filesystem::path& image, const DigestRoutine& digest) {
  DiscSurvey survey;
  data::DiscManifest& manifest = survey.manifest;
  DiscImageFile file(image);
  const DiscLayout layout =
      read_disc_layout(file, [&](DiscStage stage, std::span<const std::uint8_t> bytes) {
        std::string& slot = stage == DiscStage::kVolumeDescriptor ? manifest.volume_sha256
                            : stage == DiscStage::kRootDirectory  ? manifest.root_sha256
                                                                  : manifest.index_sha256;
        slot = digest(bytes);
      });

  survey.executable_name = layout.executable_name;

  // Every size is checked before any member is hashed.
  const DiscExtent& executable = layout.members.at(layout.executable_name);
  if (executable.size != data::kGameExecutableSize)
    survey.problems.push_back("Game executable " + layout.executable_name + " has " +
                              std::to_string(executable.size) + " bytes, expected " +
                              std::to_string(data::kGameExecutableSize));
  for (const data::KnownDiscMember& known : data::known_disc_members()) {
    const DiscExtent* extent = layout.members.find(known.path);
    if (extent == nullptr) {
      survey.problems.push_back("Missing disc member " + std::string(known.path));
    } else if (extent->size != known.size) {
      survey.problems.push_back("Disc member " + std::string(known.path) + " has " +
                                std::to_string(extent->size) + " bytes, expected " +
                                std::to_string(known.size));
    }
  }
  if (!survey.problems.empty()) return survey;

  manifest.executable = {digest(file.read_extent(executable.offset, executable.size)),
                         executable.size};
  for (const data::KnownDiscMember& known : data::known_disc_members()) {
    const DiscExtent& extent = layout.members.at(known.path);
    manifest.members.emplace(
        std::string(known.path),
        data::DiscMemberDigest{digest(file.read_extent(extent.offset, extent.size)), known.size});
  }
  return survey;
}

void write_disc_manifest_file(const data::DiscManifest& manifest,
                              const std::filesystem::path& target) {
  const std::string text = data::format_disc_manifest(manifest);
  std::filesystem::path pending = target;
  pending += ".pending";
  {
    std::ofstream out(pending, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(pending, ignored);
      throw std::runtime_error("Cannot write disc manifest: " + path_text(target));
    }
  }
  std::error_code error;
  std::filesystem::rename(pending, target, error);
  if (error) {
    std::filesystem::remove(pending, error);
    throw std::runtime_error("Cannot write disc manifest: " + path_text(target));
  }
}

}  // namespace hq7
