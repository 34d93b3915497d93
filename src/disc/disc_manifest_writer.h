#pragma once

#include <filesystem>
#include <string>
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

// Walks the image as DiscImage does, without digests to compare, and records the digest of the
// volume descriptor, the root directory, the archive index, the game executable and every known
// member. A missing known member or a size other than the known one is a problem; an image whose
// layout cannot be walked raises the walk's own error.
DiscSurvey survey_disc_image(const std::filesystem::path& image,
                             const DigestRoutine& digest = sha256_digest);

// Writes the manifest text to `target` through a temporary beside it, so a failed write leaves
// no partial manifest. Raises std::runtime_error "Cannot write disc manifest: " + path.
void write_disc_manifest_file(const data::DiscManifest& manifest,
                              const std::filesystem::path& target);

}  // namespace hq7
