/*
 * Parses, checks, writes and searches the manifest of disc digests, and provides the line, field,
 * number and digest helpers that the other digest files use. Parsing runs in two stages: each
 * record is checked as it is read, then the whole is checked for missing records, row counts and
 * links between movies, bindings and formats. Lookups by name are binary searches that depend on
 * the ascending order enforced while reading. Known members and their sizes come from a fixed
 * table here, so the text supplies their digests but cannot change their sizes.
 */
#include "data/disc_manifest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace hq7::data {
namespace {

// The members read by the session's construction and its resident files, in the order the
// story tables give them.
constexpr std::array kKnownDiscMembers = {
    KnownDiscMember{"SCENARIO/di2.di4", 508'120},
    KnownDiscMember{"SCENARIO/di2.fnt", 879'364},
    KnownDiscMember{"SCENARIO/di2.spk", 160'588},
    KnownDiscMember{"SCENARIO/di4.di4", 728'052},
    KnownDiscMember{"SCENARIO/di4.fnt", 1'349'780},
    KnownDiscMember{"SCENARIO/di4.spk", 329'728},
    KnownDiscMember{"SCENARIO/vi4v.di4", 1'724'916},
    KnownDiscMember{"SCENARIO/vi4v.fnt", 1'098'219},
    KnownDiscMember{"SCENARIO/vi4v.spk", 801'936},
    KnownDiscMember{"ICO/di4.ico", 62'686},
    KnownDiscMember{"ICO/vi4v.ico", 61'288},
    KnownDiscMember{"ICO/di2.ico", 64'484},
    KnownDiscMember{"STFROLL/di4_stf.txt", 8'071},
    KnownDiscMember{"STFROLL/vi4v_stf.txt", 4'021},
    KnownDiscMember{"STFROLL/di2_stf.txt", 3'654},
    KnownDiscMember{"EFFECT/mark.ctf", 8'384},
    KnownDiscMember{"EFFECT/blood.ctf", 1'408},
    KnownDiscMember{"EFFECT/snow.ctf", 1'408},
    KnownDiscMember{"EFFECT/smask.ctf", 8'384},
    KnownDiscMember{"EFFECT/love.ctf", 8'384},
    KnownDiscMember{"EFFECT/kakuga.ctf", 17'536},
    KnownDiscMember{"SCENARIO/namkan.txt", 4'056},
    KnownDiscMember{"CHART/di2_end.dat", 410},
    KnownDiscMember{"CHART/di4_end.dat", 592},
    KnownDiscMember{"CHART/vi4v_end.dat", 2'696},
    KnownDiscMember{"CHART/vi4v_tim.dat", 66'628},
    KnownDiscMember{"CHART/di2_chap.dat", 2'090},
    KnownDiscMember{"CHART/di4_chap.dat", 1'678},
    KnownDiscMember{"SYS_MENU/di2_chtx.dat", 43'264},
    KnownDiscMember{"SYS_MENU/di4_chtx.dat", 43'264},
    KnownDiscMember{"PANEL/hrsel.dat", 2'926'592},
    KnownDiscMember{"PANEL/hannin.dat", 1'040'720},
    KnownDiscMember{"PANEL/hsil_00.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_01.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_02.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_03.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_04.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_05.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_06.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_07.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_08.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_09.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_10.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_11.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_12.dat", 135'248},
    KnownDiscMember{"PANEL/hsil_13.dat", 135'248},
    KnownDiscMember{"PANEL/memory01.dat", 1'157'120},
    KnownDiscMember{"PANEL/memory02.dat", 1'157'120},
    KnownDiscMember{"PANEL/memory03.dat", 1'157'120},
    KnownDiscMember{"PANEL/memory04.dat", 1'157'120},
    KnownDiscMember{"PANEL/memory05.dat", 1'157'120},
    KnownDiscMember{"PANEL/memory06.dat", 1'157'120},
    KnownDiscMember{"SOUND/SSDVDAT/se.dat", 0x3002000},
    KnownDiscMember{"SOUND/SSDVDAT/bgm.dat", 0xE000},
};

// The panel files: the 21 members from "PANEL/hannin.dat" on.
constexpr std::size_t first_panel_member() {
  // Evaluated at compile time: if the path were removed from the table, the index would run past
  // the array and the build would fail. The result is 31 with the present rows.
  std::size_t i = 0;
  while (kKnownDiscMembers[i].path != "PANEL/hannin.dat") ++i;
  return i;
}
constexpr std::size_t kFirstPanelMember = first_panel_member();
constexpr std::size_t kPanelMembers = 21;
// Guards the slice that panel_bindings() returns: 31 + 21 - 1 = 51 must be the last panel row.
// Inserting or removing a row within the range breaks the build until the count is adjusted.
static_assert(kKnownDiscMembers[kFirstPanelMember + kPanelMembers - 1].path ==
              "PANEL/memory06.dat");

constexpr std::string_view kHeaderLine = "hq7-disc-manifest 1";

[[noreturn]] void refuse(const std::string& message) {
  throw std::runtime_error("Invalid disc manifest: " + message);
}

[[noreturn]] void refuse_line(std::size_t line, const std::string& message) {
  refuse("line " + std::to_string(line) + ": " + message);
}

// Keeps 64 bits, unlike parse_word. The dereference is reached only with a value, since
// refuse_line throws.
std::uint64_t parse_size(std::string_view text, std::size_t line) {
  const std::optional<std::uint64_t> value = parse_byte_count(text);
  if (!value) refuse_line(line, "size is not a decimal byte count");
  return *value;
}

std::string parse_digest(std::string_view text, std::size_t line) {
  if (!is_sha256_hex(text)) refuse_line(line, "digest is not 64 lower-case hexadecimal digits");
  return std::string(text);
}

// Accepts one spelling per number, so "0" passes while "", "007", "+5" and "12x" do not.
// from_chars stops at the first non-digit, hence the test that it consumed the whole text;
// 4294967296 fails through its range error.
std::uint32_t parse_word(std::string_view text, std::size_t line, const char* what) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      (text.size() > 1 && text.front() == '0'))
    refuse_line(line, std::string(what) + " is not a decimal 32-bit number");
  return value;
}

// A binding: its digest, size, name and member.
MemberBinding parse_binding(const std::vector<std::string_view>& fields, std::size_t line) {
  if (fields.size() != 5) refuse_line(line, "expected binding <sha256> <size> <name> <member>");
  // The record puts digest and size before the names, the struct after them. Braced initialisers
  // run left to right, so a bad digest is reported before a bad size.
  MemberBinding binding{std::string(fields[3]), std::string(fields[4]),
                        parse_digest(fields[1], line), parse_word(fields[2], line, "size")};
  // Splitting on single blanks turns two adjacent blanks into an empty field, so the field count
  // alone does not prove that a name is present.
  if (binding.name.empty() || binding.member.empty())
    refuse_line(line, "binding without a name or member");
  return binding;
}

// Checks the row by itself. Whether first_row and parts fit the format table has to wait until
// parse_disc_manifest has read all the records.
MovieIndexEntry parse_movie(const std::vector<std::string_view>& fields, std::size_t line) {
  if (fields.size() != 4) refuse_line(line, "expected movie <first row> <parts> <name>");
  MovieIndexEntry movie{std::string(fields[3]), parse_word(fields[1], line, "first row"),
                        parse_word(fields[2], line, "part count")};
  if (movie.name.empty()) refuse_line(line, "movie without a name");
  if (movie.parts != 1 && movie.parts != 2) refuse_line(line, "movie part count is not 1 or 2");
  return movie;
}

MovieFormat parse_format(const std::vector<std::string_view>& fields, std::size_t line) {
  if (fields.size() != 9)
    refuse_line(line,
                "expected format <sha256> <offset> <size> <width> <height> <frames> "
                "<numerator> <denominator>");
  MovieFormat format{parse_digest(fields[1], line),
                     parse_word(fields[2], line, "offset"),
                     parse_word(fields[3], line, "size"),
                     parse_word(fields[4], line, "width"),
                     parse_word(fields[5], line, "height"),
                     parse_word(fields[6], line, "frames"),
                     parse_word(fields[7], line, "numerator"),
                     parse_word(fields[8], line, "denominator")};
  if (format.width != kMovieWidth || format.height != kMovieHeight)
    refuse_line(line, "movie format is not 640 x 448");
  // The two parts are compared as written, without reducing the fraction: 30/1 passes, but the
  // equal rate 60/2 is refused.
  const bool rate = (format.rate_numerator == 30 && format.rate_denominator == 1) ||
                    (format.rate_numerator == 30000 && format.rate_denominator == 1001);
  if (!rate) refuse_line(line, "movie rate is not 30/1 or 30000/1001");
  // The sum is widened to 64 bits so that it cannot wrap: offset 0xFFFFFFFF with size 1 gives
  // 0x100000000 and is refused, where 32-bit arithmetic would give 0. An end of exactly 0xFFFFFFFF
  // is accepted.
  if (format.frames == 0 || format.size == 0 ||
      std::uint64_t{format.offset} + format.size > 0xFFFFFFFFu)
    refuse_line(line, "movie format without frames or bytes");
  return format;
}

// Names in strictly ascending byte order.
template <typename Row>
void check_ascending(const std::vector<Row>& rows, std::size_t line) {
  // Comparing the last two rows is enough because this runs after every append, so the earlier
  // rows are already in order. Equal names fail the strict comparison too, which rules out
  // duplicates.
  if (rows.size() > 1 && !(rows[rows.size() - 2].name < rows.back().name))
    refuse_line(line, "name " + rows.back().name + " out of order or repeated");
}

// The binary search needs rows sorted by name, as check_ascending ensures for parsed manifests;
// code that fills the vectors itself must keep that order. lower_bound gives the first name not
// less than the key, so equality still has to be tested.
template <typename Row>
const Row* find_named(const std::vector<Row>& rows, std::string_view name) {
  const auto it =
      std::lower_bound(rows.begin(), rows.end(), name,
                       [](const Row& row, std::string_view key) { return row.name < key; });
  return it != rows.end() && it->name == name ? &*it : nullptr;
}

const KnownDiscMember* find_known(std::string_view path) {
  const auto it = std::find_if(kKnownDiscMembers.begin(), kKnownDiscMembers.end(),
                               [&](const KnownDiscMember& known) { return known.path == path; });
  return it == kKnownDiscMembers.end() ? nullptr : &*it;
}

// Compares the text with each permitted number's own decimal form, so leading zeros are refused
// along with unlisted numbers. No return follows the loop because refuse_line does not come back.
std::uint32_t parse_texture_number(std::string_view text, std::size_t line) {
  for (const std::uint32_t number : kChapterTextureNumbers) {
    if (text == std::to_string(number)) return number;
  }
  refuse_line(line, "unknown chapter texture " + std::string(text));
}

}  // namespace

std::span<const KnownDiscMember> known_disc_members() { return kKnownDiscMembers; }

// Gives one byte per texel plus 1024 for kIndexed8, and half a byte per texel plus 64 for any
// other format value. A 256 x 128 texture has 32768 texels, giving 33792 or 16448 bytes. The
// product is taken in 64 bits so large dimensions do not wrap.
std::uint64_t chapter_texture_size(std::uint16_t format, std::uint32_t width,
                                   std::uint32_t height) {
  const std::uint64_t texels = std::uint64_t{width} * height;
  return format == ChapterTextureTable::kIndexed8 ? texels + 1024 : texels / 2 + 64;
}

// Parsing does not require texture records, so a manifest can load and still throw here. The
// reference points into the manifest's vector and lasts only as long as that row stays in place.
const ChapterTextureDigest& DiscManifest::chapter_texture(std::uint32_t number) const {
  const auto it =
      std::find_if(chapter_textures.begin(), chapter_textures.end(),
                   [&](const ChapterTextureDigest& row) { return row.number == number; });
  if (it == chapter_textures.end())
    throw std::runtime_error("No built-in digest for chapter texture: " + std::to_string(number));
  return *it;
}

std::span<const KnownDiscMember> panel_bindings() {
  return std::span(kKnownDiscMembers).subspan(kFirstPanelMember, kPanelMembers);
}

// An absent name gives null here and in find_movie, whereas member() and chapter_texture() throw.
const MemberBinding* DiscManifest::find_binding(std::string_view name) const {
  return find_named(bindings, name);
}

const MovieIndexEntry* DiscManifest::find_movie(std::string_view name) const {
  return find_named(movies, name);
}

// A parsed manifest holds every path of the known table, so for those this throw is not reached;
// it answers paths outside the table and manifests filled by other code.
const DiscMemberDigest& DiscManifest::member(std::string_view path) const {
  const auto it = members.find(path);
  if (it == members.end())
    throw std::runtime_error("No built-in digest for disc member: " + std::string(path));
  return it->second;
}

// The manifest is optional because a build may be configured without one. Callers that cannot work
// without it come through here and get an exception instead of an empty optional.
const DiscManifest& DiscTables::manifest_or_refuse() const {
  if (!manifest) throw std::runtime_error(std::string(kNoDiscManifestMessage));
  return *manifest;
}

void for_each_record_line(std::string_view text,
                          const std::function<void(std::size_t, std::string_view)>& visit) {
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // Takes off one carriage return so files with CRLF endings read the same; it precedes the
    // empty test so that a blank CRLF line is skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    visit(line_number, line);
  }
}

std::vector<std::string_view> split_record_fields(std::string_view record) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing blank yields a final empty field: "a b " splits into
  // "a", "b" and "". An empty record gives one empty field, so the result has at least one
  // element. The fields are views into the record and must not outlive its text.
  while (start <= record.size()) {
    const std::size_t blank = record.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? record.size() : blank;
    fields.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// Applies the same spelling rules as parse_word over 64 bits, but returns no value instead of
// throwing, so each caller can word its own message with its line number.
std::optional<std::uint64_t> parse_byte_count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      (text.size() > 1 && text.front() == '0'))
    return std::nullopt;
  return value;
}

// Upper-case digits are refused so that a digest has a single spelling and can be compared as
// plain text.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The media argument gives the expected row counts for a text without a media record. After the
// header, record kinds may be mixed freely, but bindings and movies must each ascend by name, and
// format rows are known by their position. Any failure throws, so a caller gets a fully checked
// manifest or none.
DiscManifest parse_disc_manifest(std::string_view text, const MediaTableCounts& media) {
  DiscManifest manifest;
  bool header_seen = false;
  bool executable_seen = false;
  for_each_record_line(text, [&](std::size_t line_number, std::string_view line) {
    if (!header_seen) {
      if (line != kHeaderLine) refuse_line(line_number, "expected \"hq7-disc-manifest 1\"");
      header_seen = true;
      return;
    }
    // A name with a NUL byte is no disc member's, and would cut every message that quotes it.
    if (line.find('\0') != std::string_view::npos) refuse_line(line_number, "holds a NUL byte");
    const std::vector<std::string_view> fields = split_record_fields(line);
    const std::string_view key = fields.front();
    if (key == "volume" || key == "root" || key == "index") {
      if (fields.size() != 2)
        refuse_line(line_number, "expected " + std::string(key) + " <sha256>");
      std::string& slot = key == "volume" ? manifest.volume_sha256
                          : key == "root" ? manifest.root_sha256
                                          : manifest.index_sha256;
      // A stored digest has 64 characters, so a non-empty slot doubles as the mark that this
      // record was already read.
      if (!slot.empty()) refuse_line(line_number, "repeated " + std::string(key) + " record");
      slot = parse_digest(fields[1], line_number);
    } else if (key == "executable") {
      if (fields.size() != 3) refuse_line(line_number, "expected executable <sha256> <size>");
      if (executable_seen) refuse_line(line_number, "repeated executable record");
      executable_seen = true;
      manifest.executable = {parse_digest(fields[1], line_number),
                             parse_size(fields[2], line_number)};
      if (manifest.executable.size != kGameExecutableSize)
        refuse_line(line_number,
                    "executable size differs from " + std::to_string(kGameExecutableSize));
    } else if (key == "member") {
      if (fields.size() != 4) refuse_line(line_number, "expected member <sha256> <size> <path>");
      const std::string path(fields[3]);
      const KnownDiscMember* known = find_known(path);
      if (known == nullptr) refuse_line(line_number, "unknown member " + path);
      DiscMemberDigest digest{parse_digest(fields[1], line_number),
                              parse_size(fields[2], line_number)};
      // The expected size comes from the fixed table, so a manifest naming a known path with
      // another size is refused before its digest is stored.
      if (digest.size != known->size)
        refuse_line(line_number,
                    "size of " + path + " differs from " + std::to_string(known->size));
      if (!manifest.members.emplace(path, std::move(digest)).second)
        refuse_line(line_number, "repeated member " + path);
    } else if (key == "texture") {
      if (fields.size() != 5)
        refuse_line(line_number, "expected texture <number> <sha256> <size> <path>");
      ChapterTextureDigest row{parse_texture_number(fields[1], line_number),
                               parse_digest(fields[2], line_number),
                               parse_size(fields[3], line_number), std::string(fields[4])};
      if (row.path.empty()) refuse_line(line_number, "texture without a path");
      // Inserting at the sorted position lets texture records arrive in any order, unlike bindings
      // and movies, and puts an equal number right at the found place, where the next test catches
      // it.
      const auto at = std::lower_bound(
          manifest.chapter_textures.begin(), manifest.chapter_textures.end(), row.number,
          [](const ChapterTextureDigest& held, std::uint32_t n) { return held.number < n; });
      if (at != manifest.chapter_textures.end() && at->number == row.number)
        refuse_line(line_number, "repeated texture " + std::string(fields[1]));
      manifest.chapter_textures.insert(at, std::move(row));
    } else if (key == "binding") {
      // The row is appended before the order check because check_ascending compares the last two
      // rows and quotes the new one in its message.
      manifest.bindings.push_back(parse_binding(fields, line_number));
      check_ascending(manifest.bindings, line_number);
    } else if (key == "movie") {
      manifest.movies.push_back(parse_movie(fields, line_number));
      check_ascending(manifest.movies, line_number);
    } else if (key == "format") {
      // Rows keep the order of the text, since movies refer to them by index; sorting them or
      // dropping repeats would shift every later reference.
      manifest.movie_formats.push_back(parse_format(fields, line_number));
    } else if (key == "media") {
      if (fields.size() != 4)
        refuse_line(line_number, "expected media <bindings> <movies> <formats>");
      if (manifest.stated_media) refuse_line(line_number, "repeated media record");
      manifest.stated_media = MediaTableCounts{parse_word(fields[1], line_number, "binding count"),
                                               parse_word(fields[2], line_number, "movie count"),
                                               parse_word(fields[3], line_number, "format count")};
    } else {
      refuse_line(line_number, "unknown record " + std::string(key));
    }
  });

  if (!header_seen) refuse("no \"hq7-disc-manifest 1\" line");
  if (manifest.volume_sha256.empty()) refuse("no volume record");
  if (manifest.root_sha256.empty()) refuse("no root record");
  if (manifest.index_sha256.empty()) refuse("no index record");
  if (!executable_seen) refuse("no executable record");
  // Unknown and repeated members were refused while reading, so once this loop passes, the map
  // holds exactly the paths of the known table.
  for (const KnownDiscMember& known : kKnownDiscMembers) {
    if (!manifest.members.contains(known.path)) refuse("no member " + std::string(known.path));
  }
  // A manifest the survey did not write: its lookups would miss rows of the disc it names.
  const auto require_rows = [](const char* kind, std::size_t held, std::size_t expected) {
    if (held != expected)
      refuse("holds " + std::to_string(held) + " " + kind + " records, expected " +
             std::to_string(expected));
  };
  // Counts stated in the text take precedence over the caller's. The choice waits until the end
  // because the media record may stand anywhere after the header.
  const MediaTableCounts& expected = manifest.stated_media ? *manifest.stated_media : media;
  require_rows("binding", manifest.bindings.size(), expected.bindings);
  require_rows("movie", manifest.movies.size(), expected.movies);
  require_rows("format", manifest.movie_formats.size(), expected.movie_formats);
  for (const MovieIndexEntry& movie : manifest.movies) {
    // A movie takes parts consecutive rows from first_row, so first row 5 with 2 parts needs at
    // least 7 formats. The 64-bit sum keeps a first row near the 32-bit limit from wrapping to a
    // small number.
    if (std::uint64_t{movie.first_row} + movie.parts > manifest.movie_formats.size())
      refuse("movie " + movie.name + " names format rows past the last");
    if (manifest.find_binding(movie.name) == nullptr)
      refuse("movie " + movie.name + " has no binding");
  }
  return manifest;
}

// Performs no checks of its own: rows are written as held, so a manifest that breaks the order or
// count rules gives text that parse_disc_manifest refuses. The header has to precede the records,
// and the comment line above it is skipped when read back.
std::string format_disc_manifest(const DiscManifest& manifest) {
  std::string text;
  text += "# Disc manifest: the digests of one user's own copy of the supported game disc.\n";
  text += kHeaderLine;
  text += '\n';
  text += "volume " + manifest.volume_sha256 + '\n';
  text += "root " + manifest.root_sha256 + '\n';
  text += "index " + manifest.index_sha256 + '\n';
  text += "executable " + manifest.executable.sha256 + ' ' +
          std::to_string(manifest.executable.size) + '\n';
  for (const auto& [path, digest] : manifest.members) {
    text += "member " + digest.sha256 + ' ' + std::to_string(digest.size) + ' ' + path + '\n';
  }
  for (const ChapterTextureDigest& row : manifest.chapter_textures) {
    text += "texture " + std::to_string(row.number) + ' ' + row.sha256 + ' ' +
            std::to_string(row.size) + ' ' + row.path + '\n';
  }
  for (const MemberBinding& binding : manifest.bindings) {
    text += "binding " + binding.sha256 + ' ' + std::to_string(binding.size) + ' ' + binding.name +
            ' ' + binding.member + '\n';
  }
  for (const MovieIndexEntry& movie : manifest.movies) {
    text += "movie " + std::to_string(movie.first_row) + ' ' + std::to_string(movie.parts) + ' ' +
            movie.name + '\n';
  }
  for (const MovieFormat& format : manifest.movie_formats) {
    text += "format " + format.sha256;
    // The values must keep the order of the fields that parse_format reads; all are plain 32-bit
    // numbers, so two exchanged ones could pass unnoticed.
    for (const std::uint32_t value :
         {format.offset, format.size, format.width, format.height, format.frames,
          format.rate_numerator, format.rate_denominator}) {
      text += ' ' + std::to_string(value);
    }
    text += '\n';
  }
  // Written only when the manifest stated its counts, so text without the record still lacks it
  // after a round trip and is measured against the reader's own counts.
  if (const std::optional<MediaTableCounts>& stated = manifest.stated_media) {
    text += "media " + std::to_string(stated->bindings) + ' ' + std::to_string(stated->movies) +
            ' ' + std::to_string(stated->movie_formats) + '\n';
  }
  return text;
}

}  // namespace hq7::data
