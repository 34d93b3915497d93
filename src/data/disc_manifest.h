#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/checkpoint_digests.h"

namespace hq7::data {

// Expected identity of one file read from the disc: its SHA-256 as 64 lower-case hexadecimal
// digits and its exact size in bytes.
struct DiscMemberDigest {
  std::string sha256;
  std::uint64_t size = 0;

  friend bool operator==(const DiscMemberDigest&, const DiscMemberDigest&) = default;
};

// A disc member whose path and size the system knows; only its digest comes from the manifest.
struct KnownDiscMember {
  std::string_view path;
  std::uint64_t size;
};

// A logical source name of the game bound to the verified disc member that holds it.
struct MemberBinding {
  // "MOVIE/" + a still's or movie's file name, "SANM/" + a SAB file's, a music file's bare name.
  std::string name;
  std::string member;
  std::string sha256;
  std::uint32_t size = 0;

  friend bool operator==(const MemberBinding&, const MemberBinding&) = default;
};

// A movie by its logical name: its parts are the movie format rows from first_row on.
struct MovieIndexEntry {
  std::string name;
  std::uint32_t first_row = 0;
  // 1, or 2 for a two-part movie.
  std::uint32_t parts = 0;

  friend bool operator==(const MovieIndexEntry&, const MovieIndexEntry&) = default;
};

// One part of a movie member: where it lies in the member, its digest and its stream's shape.
struct MovieFormat {
  std::string sha256;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frames = 0;
  // Frames per second as numerator / denominator.
  std::uint32_t rate_numerator = 0;
  std::uint32_t rate_denominator = 0;

  friend bool operator==(const MovieFormat&, const MovieFormat&) = default;
};

// Every movie part is a 640 x 448 stream at 30/1 or 30000/1001 frames per second.
inline constexpr std::uint32_t kMovieWidth = 640;
inline constexpr std::uint32_t kMovieHeight = 448;

// Size of the game executable named by the disc's SYSTEM.CNF.
inline constexpr std::uint64_t kGameExecutableSize = 1'290'132;

// Every archive member that the session reads, with its size on the supported disc.
std::span<const KnownDiscMember> known_disc_members();

// The textures of the game's memory-card and chapter-save pages. The game executable names them:
// its table of 16-byte records at guest kTable + 16 n holds, for texture n, the guest address of
// its member name (+0, NUL-terminated within kNameLimit bytes), its 16-bit pixel format (+6:
// kIndexed8, or 4-bit indexed for any other value), its width (+8) and height (+12). The member
// holds the texels, then the palette.
struct ChapterTextureTable {
  static constexpr std::uint32_t kTable = 0x22FC48;
  static constexpr std::uint32_t kRecordSize = 16;
  static constexpr std::uint32_t kName = 0;
  static constexpr std::uint32_t kFormat = 6;
  static constexpr std::uint32_t kWidth = 8;
  static constexpr std::uint32_t kHeight = 12;
  static constexpr std::uint16_t kIndexed8 = 0x13;
  static constexpr std::uint32_t kNameLimit = 64;
  // Where the game executable's file lies in guest memory: from file offset kLoadedOffset,
  // kLoadedSize bytes at guest kLoadAddress.
  static constexpr std::uint32_t kLoadAddress = 0x100000;
  static constexpr std::uint64_t kLoadedOffset = 4096;
  static constexpr std::uint64_t kLoadedSize = 1'279'560;
};
// The textures the pages draw.
inline constexpr std::array<std::uint32_t, 5> kChapterTextureNumbers = {0, 2, 4, 9, 10};
// The member size of a texture: width x height texels of 8 bits and 256 palette entries, or of 4
// bits and 16 entries; computed in 64 bits.
std::uint64_t chapter_texture_size(std::uint16_t format, std::uint32_t width, std::uint32_t height);

// The expected identity of one chapter texture, by its number.
struct ChapterTextureDigest {
  std::uint32_t number = 0;
  std::string sha256;
  std::uint64_t size = 0;
  std::string path;

  friend bool operator==(const ChapterTextureDigest&, const ChapterTextureDigest&) = default;
};
// The panel files the media services serve by exact path, each a known member.
std::span<const KnownDiscMember> panel_bindings();

// The digests that prove a disc image is the supported one, and the digest of every member read
// from it. Built from a manifest file; the values are those of the user's own retail disc.
// How many rows each media table of a manifest holds: bindings, movies and movie format rows.
struct MediaTableCounts {
  std::size_t bindings = 0;
  std::size_t movies = 0;
  std::size_t movie_formats = 0;

  friend bool operator==(const MediaTableCounts&, const MediaTableCounts&) = default;
};

// The supported disc's, as the manifest writer's survey demands them.
inline constexpr MediaTableCounts kRetailMediaTableCounts{3754, 522, 546};

struct DiscManifest {
  std::string volume_sha256;  // the 2,048-byte primary volume descriptor
  std::string root_sha256;    // the root directory extent
  std::string index_sha256;   // the whole "DISC.FAD" index
  DiscMemberDigest executable;
  std::map<std::string, DiscMemberDigest, std::less<>> members;
  // By number; a texture the executable does not name has none.
  std::vector<ChapterTextureDigest> chapter_textures;
  // Sorted by name in byte order, names unique.
  std::vector<MemberBinding> bindings;
  std::vector<MovieIndexEntry> movies;
  // By row number.
  std::vector<MovieFormat> movie_formats;
  // The counts of the media tables when the manifest states them (the survey of a disc other than
  // the supported one does, a synthetic disc's, say); without them the tables must hold the
  // supported disc's counts.
  std::optional<MediaTableCounts> stated_media;

  // The expected digest and size of an archive member; a path without a row raises
  // "No built-in digest for disc member: " + path.
  const DiscMemberDigest& member(std::string_view path) const;
  // The chapter texture's row; a number without one raises
  // "No built-in digest for chapter texture: " + number.
  const ChapterTextureDigest& chapter_texture(std::uint32_t number) const;
  // The binding or movie of exactly that name; null when there is none.
  const MemberBinding* find_binding(std::string_view name) const;
  const MovieIndexEntry* find_movie(std::string_view name) const;

  friend bool operator==(const DiscManifest&, const DiscManifest&) = default;
};

inline constexpr std::string_view kNoDiscManifestMessage =
    "This build has no disc manifest, so no game disc can be verified (configure the build with "
    "HQ7_DISC_MANIFEST set to the file that hq7_disc_manifest writes from your disc)";

inline constexpr std::string_view kDefaultDiscImageName = "hollowmere.iso";

// Everything built in about the disc: the manifest when this build has one, and the image file
// name looked for in the root folder.
struct DiscTables {
  std::optional<DiscManifest> manifest;
  std::string default_image_name{kDefaultDiscImageName};
  // The digests of the verification runs' checkpoints.
  CheckpointDigests checkpoints;

  // The manifest, or std::runtime_error kNoDiscManifestMessage.
  const DiscManifest& manifest_or_refuse() const;
};

// The tables of this build: the manifest given at configure time, or none.
const DiscTables& built_in_disc_tables();

// Manifest files: UTF-8 text, one record a line, '#' starts a comment line.
//   hq7-disc-manifest 1
//   volume <sha256>
//   root <sha256>
//   index <sha256>
//   executable <sha256> <size>
//   member <sha256> <size> <path>        (one line per known member)
//   texture <number> <sha256> <size> <path>  (at most one line per chapter texture)
//   binding <sha256> <size> <name> <member>
//   movie <first row> <parts> <name>
//   format <sha256> <offset> <size> <width> <height> <frames> <numerator> <denominator>
//   media <bindings> <movies> <formats>   (at most once: the counts of the three tables above)
// Parsing refuses anything else, a repeated record, a member the system does not know, a size
// other than the known one and a missing known member, naming the line or the member. Bindings
// and movies must come in ascending name order without repeats; a movie has 1 or 2 parts, all
// of them format rows, and a binding; a format row is 640 x 448 at 30/1 or 30000/1001 with at
// least one frame and one byte inside 32 bits. Format rows are numbered in their order. A line
// holding a NUL byte is refused. Each media table must hold the rows the media record states or,
// without one, the rows `media` counts, else "holds N <kind> records, expected M" (kind binding,
// movie or format).
DiscManifest parse_disc_manifest(std::string_view text,
                                 const MediaTableCounts& media = kRetailMediaTableCounts);
std::string format_disc_manifest(const DiscManifest& manifest);

// True for 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// What the text files of the built-in tables share: the record lines (each without its '\r',
// empty lines and '#' comment lines skipped) with their 1-based numbers, a record's fields
// between single blanks, and a decimal byte count without leading zeros.
void for_each_record_line(std::string_view text,
                          const std::function<void(std::size_t, std::string_view)>& visit);
std::vector<std::string_view> split_record_fields(std::string_view record);
std::optional<std::uint64_t> parse_byte_count(std::string_view text);

}  // namespace hq7::data
