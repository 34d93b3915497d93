#include "disc/disc_manifest_writer.h"

#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "disc/disc_layout.h"

namespace hq7 {
namespace {

using Table = data::ChapterTextureTable;

std::uint32_t file_word(std::span<const std::uint8_t> file, std::uint64_t at, std::uint32_t n) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < n; ++i) value |= std::uint32_t{file[at + i]} << (8 * i);
  return value;
}

// The file offset of n bytes at a guest address of the executable's loaded part, or none.
std::optional<std::uint64_t> loaded_offset(std::uint32_t address, std::uint64_t n) {
  if (address < Table::kLoadAddress) return std::nullopt;
  const std::uint64_t at = address - Table::kLoadAddress;
  if (at + n > Table::kLoadedSize) return std::nullopt;
  return Table::kLoadedOffset + at;
}

// The chapter textures the executable names, each checked against the image's members; a
// record without a name names none.
std::vector<data::ChapterTextureDigest> named_chapter_textures(
    std::span<const std::uint8_t> executable, const DiscLayout& layout,
    std::vector<std::string>& problems) {
  std::vector<data::ChapterTextureDigest> rows;
  for (const std::uint32_t number : data::kChapterTextureNumbers) {
    const std::string label = "Chapter texture " + std::to_string(number);
    const std::optional<std::uint64_t> record =
        loaded_offset(Table::kTable + Table::kRecordSize * number, Table::kRecordSize);
    const std::uint32_t name_address = file_word(executable, *record + Table::kName, 4);
    if (name_address == 0) continue;
    std::string name;
    const std::optional<std::uint64_t> name_at = loaded_offset(name_address, Table::kNameLimit);
    if (name_at) {
      for (std::uint32_t i = 0; i < Table::kNameLimit && executable[*name_at + i] != 0; ++i)
        name.push_back(static_cast<char>(executable[*name_at + i]));
    }
    if (!name_at || name.empty() || name.size() == Table::kNameLimit) {
      problems.push_back(label + " has no member name");
      continue;
    }
    const std::uint64_t size = data::chapter_texture_size(
        static_cast<std::uint16_t>(file_word(executable, *record + Table::kFormat, 2)),
        file_word(executable, *record + Table::kWidth, 4),
        file_word(executable, *record + Table::kHeight, 4));
    const DiscExtent* extent = layout.members.find(name);
    if (extent == nullptr) {
      problems.push_back(label + ": missing disc member " + name);
    } else if (extent->size != size) {
      problems.push_back(label + ": disc member " + name + " has " + std::to_string(extent->size) +
                         " bytes, expected " + std::to_string(size));
    } else {
      rows.push_back({number, {}, size, name});
    }
  }
  return rows;
}

}  // namespace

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

  const std::vector<std::uint8_t> executable_bytes =
      file.read_extent(executable.offset, executable.size);
  std::vector<data::ChapterTextureDigest> textures =
      named_chapter_textures(executable_bytes, layout, survey.problems);
  if (!survey.problems.empty()) return survey;

  manifest.executable = {digest(executable_bytes), executable.size};
  for (const data::KnownDiscMember& known : data::known_disc_members()) {
    const DiscExtent& extent = layout.members.at(known.path);
    manifest.members.emplace(
        std::string(known.path),
        data::DiscMemberDigest{digest(file.read_extent(extent.offset, extent.size)), known.size});
  }
  for (data::ChapterTextureDigest& texture : textures) {
    const DiscExtent& extent = *layout.members.find(texture.path);
    texture.sha256 = digest(file.read_extent(extent.offset, extent.size));
  }
  manifest.chapter_textures = std::move(textures);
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
