#pragma once

// The keys of story texts found without a translation, one per line of
// root/local/pc-core/player/translation-missing.txt, so each is recorded once across runs.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace hq7 {

// Lines split at line feeds, a carriage return just before a line feed not part of its line (the
// file is text); a last line without a line feed counts, an empty line is the empty key.
std::set<std::string> missing_text_keys(std::string_view text);

// The keys of the file; none when it is missing or unreadable.
std::set<std::string> read_missing_texts(const std::filesystem::path& path);

// Appends the key and a line feed to the file, creating it; false when that fails.
bool append_missing_text(const std::filesystem::path& path, std::string_view key);

}  // namespace hq7
