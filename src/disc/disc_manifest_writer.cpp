/*
 * Surveys a disc image into a data::DiscManifest and writes a manifest to disk. survey_disc_image
 * digests the layout stages as read_disc_layout hands them over, then works from cheap checks to
 * costly ones: sizes, the texture names inside the executable, member digests and last the media
 * tables. Mismatches gather as text in survey.problems and can end the survey early, so the
 * manifest is complete only when that list is empty; a failed open, read or layout walk throws
 * instead. write_disc_manifest_file is a separate step and does not consult that list.
 */
#include "disc/disc_manifest_writer.h"

#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "disc/disc_layout.h"
#include "disc/mpeg_streams.h"

namespace hq7 {
namespace {

using Table = data::ChapterTextureTable;

// Little-endian, n at most 4, with no bounds check: bytes 0x34, 0x12 with n = 2 give 0x1234. Base
// offsets come from loaded_offset, and survey_disc_image has checked the executable's size before.
std::uint32_t file_word(std::span<const std::uint8_t> file, std::uint64_t at, std::uint32_t n) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < n; ++i) value |= std::uint32_t{file[at + i]} << (8 * i);
  return value;
}

// The file offset of n bytes at a guest address of the executable's loaded part, or none.
std::optional<std::uint64_t> loaded_offset(std::uint32_t address, std::uint64_t n) {
  // Tested before the subtraction, which is unsigned and would wrap for a lower address.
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
    // Asks for the full kNameLimit bytes, so the loop below stays inside the loaded part even when
    // no zero byte turns up.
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
      // The digest stays empty here; survey_disc_image fills it once the texture checks have
      // passed.
      rows.push_back({number, {}, size, name});
    }
  }
  return rows;
}

struct BoundMember {
  std::string name;
  std::string member;
  DiscExtent extent;
};

// From the last dot on, dot included, or empty without one. A bare ".pss" returns itself, which
// lets is_movie take an extension as well as a file name.
std::string extension_of(std::string_view file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(file.substr(dot));
}

// The logical name an archive member is bound under, or empty.
std::string logical_name(std::string_view path) {
  // Directories are dropped, so "A/x.sab" and "B/x.sab" both become "SANM/x.sab";
  // survey_media_tables reports such a clash.
  const std::size_t slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string extension = extension_of(file);
  if (extension == ".ipu" || extension == ".pss" || extension == ".m2v" || extension == ".mmv")
    return "MOVIE/" + std::string(file);
  if (extension == ".sab") return "SANM/" + std::string(file);
  if (extension == ".ogg") return std::string(file);
  return {};
}

// The fraction is not reduced; the text must match the keys of formats_by_rate, such as "30/1".
std::string rate_text(const data::MovieFormat& format) {
  return std::to_string(format.rate_numerator) + "/" + std::to_string(format.rate_denominator);
}

// An .ipu member shares the "MOVIE/" prefix but does not count here, so it gets a binding and no
// format rows.
bool is_movie(std::string_view name) {
  const std::string extension = extension_of(name);
  return extension == ".pss" || extension == ".m2v" || extension == ".mmv";
}

// The format rows of one movie member; a problem when it cannot be read as the player reads it.
bool movie_formats(const std::string& name, std::span<const std::uint8_t> member,
                   const DigestRoutine& digest, std::vector<data::MovieFormat>& rows,
                   std::vector<std::string>& problems) {
  const std::string extension = extension_of(name);
  std::vector<MemberPart> parts;
  if (extension == ".mmv") {
    parts = split_movie_member(member);
    if (parts.size() != 2) {
      problems.push_back("Movie " + name + " has " + std::to_string(parts.size()) +
                         " parts, expected 2");
      return false;
    }
  } else {
    parts.push_back({0, static_cast<std::uint32_t>(member.size())});
  }
  for (const MemberPart& part : parts) {
    const std::span<const std::uint8_t> bytes = member.subspan(part.offset, part.size);
    std::optional<VideoStreamShape> shape;
    try {
      // A .pss member is a program stream, so its video is extracted before the scan; the other
      // kinds are scanned as they are.
      shape = extension == ".pss" ? scan_video_stream(program_stream_video(bytes))
                                  : scan_video_stream(bytes);
    } catch (const std::runtime_error& error) {
      problems.push_back("Movie " + name + ": " + error.what());
      return false;
    }
    data::MovieFormat row;
    if (shape) {
      // Digest, offset and size describe the part as stored in the member; for .pss that is the
      // whole stream, not the extracted video.
      row = {digest(bytes),
             part.offset,
             part.size,
             shape->width,
             shape->height,
             shape->frames,
             shape->rate_numerator,
             shape->rate_denominator};
    }
    // Compared as exact pairs, so an equal but unreduced rate such as 60/2 is refused.
    const bool rate = (row.rate_numerator == 30 && row.rate_denominator == 1) ||
                      (row.rate_numerator == 30000 && row.rate_denominator == 1001);
    if (!shape || row.width != data::kMovieWidth || row.height != data::kMovieHeight ||
        row.frames == 0 || !rate) {
      problems.push_back("Movie " + name + " is not a 640 x 448 stream at 30/1 or 30000/1001");
      return false;
    }
    // Rows go in as parts pass: if the second part fails, the first one's row stays behind, and
    // the caller, seeing false, adds no movie entry.
    rows.push_back(row);
  }
  return true;
}

// The bindings, movies and format rows of the image's media members, as `media` expects them.
void survey_media_tables(DiscImageFile& file, const DiscLayout& layout, const DigestRoutine& digest,
                         const MediaTableExpectations& media, DiscSurvey& survey) {
  // The map's name order fixes the order of bindings, movies and format rows, and the row numbers
  // in telling_movies and telling_formats depend on it.
  std::map<std::string, BoundMember> bound;
  layout.members.for_each([&](std::string_view path, const DiscExtent& extent) {
    std::string name = logical_name(path);
    if (name.empty()) return;
    const auto [it, added] = bound.try_emplace(name, BoundMember{name, std::string(path), extent});
    if (!added)
      survey.problems.push_back("Disc members " + it->second.member + " and " + std::string(path) +
                                " both bind " + name);
  });
  std::map<std::string, std::size_t, std::less<>> by_extension;
  for (const auto& [name, member] : bound) ++by_extension[extension_of(name)];
  for (const auto& [extension, count] : media.bindings_by_extension) {
    // operator[] yields zero for an extension the disc lacks, so it is reported as a wrong count.
    if (by_extension[extension] != count)
      survey.problems.push_back("Disc holds " + std::to_string(by_extension[extension]) + " " +
                                extension + " media members, expected " + std::to_string(count));
  }
  // Stops before the loop below, which reads and hashes each bound member in full.
  if (!survey.problems.empty()) return;

  data::DiscManifest& manifest = survey.manifest;
  for (const auto& [name, member] : bound) {
    const std::vector<std::uint8_t> bytes =
        file.read_extent(member.extent.offset, member.extent.size);
    manifest.bindings.push_back(
        {name, member.member, digest(bytes), static_cast<std::uint32_t>(member.extent.size)});
    if (!is_movie(name)) continue;
    // The row where this movie's formats start; the count is the growth since. A two-part movie
    // starting at 55 leaves 57 rows and is recorded as 55, 2.
    const auto first = static_cast<std::uint32_t>(manifest.movie_formats.size());
    if (!movie_formats(name, bytes, digest, manifest.movie_formats, survey.problems)) continue;
    manifest.movies.push_back(
        {name, first, static_cast<std::uint32_t>(manifest.movie_formats.size()) - first});
  }
  std::map<std::string, std::size_t, std::less<>> by_rate;
  for (const data::MovieFormat& format : manifest.movie_formats) ++by_rate[rate_text(format)];
  for (const auto& [rate, count] : media.formats_by_rate) {
    if (by_rate[rate] != count)
      survey.problems.push_back("Disc holds " + std::to_string(by_rate[rate]) + " movie parts at " +
                                rate + ", expected " + std::to_string(count));
  }
  // Comparing the first row too catches a shift: in the retail tables "MOVIE/tsb3910l.m2v" must
  // sit at row 545, the last of 392 + 154 = 546.
  for (const data::MovieIndexEntry& telling : media.telling_movies) {
    const data::MovieIndexEntry* movie = manifest.find_movie(telling.name);
    if (movie == nullptr || *movie != telling)
      survey.problems.push_back("Movie " + telling.name + " differs from the supported disc's");
  }
  for (const auto& [row, telling] : media.telling_formats) {
    // A row past the end is compared as a default MovieFormat instead of being read out of range.
    data::MovieFormat found =
        row < manifest.movie_formats.size() ? manifest.movie_formats[row] : data::MovieFormat{};
    // Copies the expected digest over, which takes the digest out of the comparison.
    found.sha256 = telling.sha256;
    if (found != telling)
      survey.problems.push_back("Movie part " + std::to_string(row) +
                                " differs from the supported disc's");
  }
}

}  // namespace

// The tables agree with one another: 268 + 230 one-part movies and 24 two-part ones make 546
// parts, the same as 392 + 154 by rate. Rows 55 and 56 are the two parts of "MOVIE/ky1092m.mmv".
const MediaTableExpectations& retail_media_tables() {
  static const MediaTableExpectations tables{
      .bindings_by_extension =
          {{".ipu", 3128}, {".pss", 268}, {".m2v", 230}, {".mmv", 24}, {".ogg", 96}, {".sab", 8}},
      .formats_by_rate = {{"30/1", 392}, {"30000/1001", 154}},
      .telling_movies = {{"MOVIE/ak0074c.m2v", 0, 1},
                         {"MOVIE/be1890p.pss", 4, 1},
                         {"MOVIE/ky1092m.mmv", 55, 2},
                         {"MOVIE/tsb3910l.m2v", 545, 1}},
      .telling_formats = {{0, {"", 0, 2'815'374, 640, 448, 90, 30000, 1001}},
                          {4, {"", 0, 507'908, 640, 448, 30, 30, 1}},
                          {55, {"", 2'048, 1'447'594, 640, 448, 131, 30, 1}},
                          {56, {"", 1'449'984, 1'234'384, 640, 448, 131, 30, 1}}}};
  return tables;
}

// Movies are counted by passing the bare extension to is_movie. The retail tables give 3754
// bindings, 522 movies and 546 format rows.
data::MediaTableCounts media_table_counts(const MediaTableExpectations& media) {
  data::MediaTableCounts counts;
  for (const auto& [extension, count] : media.bindings_by_extension) {
    counts.bindings += count;
    if (is_movie(extension)) counts.movies += count;
  }
  for (const auto& [rate, count] : media.formats_by_rate) counts.movie_formats += count;
  return counts;
}

DiscSurvey survey_disc_image(const std::filesystem::path& image, const DigestRoutine& digest,
                             const MediaTableExpectations& media) {
  DiscSurvey survey;
  data::DiscManifest& manifest = survey.manifest;
  DiscImageFile file(image);
  const DiscLayout layout =
      read_disc_layout(file, [&](DiscStage stage, std::span<const std::uint8_t> bytes) {
        // Here the callback records digests and refuses nothing; whatever is neither descriptor
        // nor root goes to index_sha256.
        std::string& slot = stage == DiscStage::kVolumeDescriptor ? manifest.volume_sha256
                            : stage == DiscStage::kRootDirectory  ? manifest.root_sha256
                                                                  : manifest.index_sha256;
        slot = digest(bytes);
      });

  survey.executable_name = layout.executable_name;

  // Every size is checked before any member is hashed.
  const DiscExtent& executable = layout.members.at(layout.executable_name);
  // named_chapter_textures indexes the executable at fixed offsets with no length check of its
  // own, so this size must hold before it runs.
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
  // find cannot return nullptr here: named_chapter_textures kept a row only after finding its path
  // in this same map.
  for (data::ChapterTextureDigest& texture : textures) {
    const DiscExtent& extent = *layout.members.find(texture.path);
    texture.sha256 = digest(file.read_extent(extent.offset, extent.size));
  }
  manifest.chapter_textures = std::move(textures);
  survey_media_tables(file, layout, digest, media, survey);
  // The supported disc's manifest is held to the built-in counts; any other disc's states its own.
  if (const data::MediaTableCounts counts = media_table_counts(media);
      counts != data::kRetailMediaTableCounts)
    manifest.stated_media = counts;
  return survey;
}

void write_disc_manifest_file(const data::DiscManifest& manifest,
                              const std::filesystem::path& target) {
  const std::string text = data::format_disc_manifest(manifest);
  // Written next to the target, with += adding the suffix to the file name itself. The target
  // keeps its old content until the whole text is out.
  std::filesystem::path pending = target;
  pending += ".pending";
  {
    std::ofstream out(pending, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test so that a failed final flush shows too; a failed open or write has
    // left the stream in error as well.
    out.close();
    if (!out) {
      std::error_code ignored;
      // The error_code form reports failure without throwing, so a failed cleanup does not replace
      // the message below.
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
