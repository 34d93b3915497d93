#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/disc_manifest.h"
#include "disc/disc_image.h"

namespace hq7 {

// What a survey of a user's disc image found: the manifest of its digests, and every way in
// which the image differs from the sizes the system knows. A manifest is written only from a
// survey without problems.
struct DiscSurvey {
  std::string executable_name;
  data::DiscManifest manifest;
  std::vector<std::string> problems;
};

// What the survey demands of the media members it binds before it writes their tables: the
// number of bound members by extension, of movie format rows by frame rate ("30/1",
// "30000/1001"), and rows whose values it knows (format rows by row number, their digests left
// out).
struct MediaTableExpectations {
  std::map<std::string, std::size_t, std::less<>> bindings_by_extension;
  std::map<std::string, std::size_t, std::less<>> formats_by_rate;
  std::vector<data::MovieIndexEntry> telling_movies;
  std::vector<std::pair<std::uint32_t, data::MovieFormat>> telling_formats;
};

// The supported disc's: 3,754 bindings (3,128 ".ipu", 268 ".pss", 230 ".m2v", 24 ".mmv",
// 96 ".ogg", 8 ".sab"), 546 format rows (392 at 30/1, 154 at 30000/1001) and the telling rows.
const MediaTableExpectations& retail_media_tables();

// The rows of each media table that a manifest surveyed with `media` holds: every binding, a
// movie per bound ".pss", ".m2v" and ".mmv" member, and the format rows of every rate.
data::MediaTableCounts media_table_counts(const MediaTableExpectations& media);

// Walks the image as DiscImage does, without digests to compare, and records the digest of the
// volume descriptor, the root directory, the archive index, the game executable and every known
// member. A missing known member or a size other than the known one is a problem; an image whose
// layout cannot be walked raises the walk's own error.
//
// It also derives the media tables: every archive member whose file name ends ".ipu", ".pss",
// ".m2v" or ".mmv" is bound as "MOVIE/" + its file name, ".sab" as "SANM/" + it, ".ogg" as the
// bare file name; every movie (in name order) gets its format rows, a whole ".m2v" or ".pss"
// member as one part (the video of a ".pss" read through its packets), a ".mmv" as its two
// parts, each with the size, rate and picture count of its video stream. Counts or telling rows
// other than `media` expects, a name bound twice and a movie that cannot be read are problems.
DiscSurvey survey_disc_image(const std::filesystem::path& image,
                             const DigestRoutine& digest = sha256_digest,
                             const MediaTableExpectations& media = retail_media_tables());

// Writes the manifest text to `target` through a temporary beside it, so a failed write leaves
// no partial manifest. Raises std::runtime_error "Cannot write disc manifest: " + path.
void write_disc_manifest_file(const data::DiscManifest& manifest,
                              const std::filesystem::path& target);

}  // namespace hq7
