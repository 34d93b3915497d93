#pragma once

// The keys of story texts found without a translation, one per line of
// root/local/pc-core/player/translation-missing.txt, so each is recorded once across runs; the
// keys new to a frame are appended together.

#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace hq7 {

// Lines split at line feeds, a carriage return just before a line feed not part of its line (the
// file is text); a last line without a line feed counts, an empty line is the empty key.
std::set<std::string> missing_text_keys(std::string_view text);

// The keys of the file; none when it is missing or unreadable.
std::set<std::string> read_missing_texts(const std::filesystem::path& path);

// Appends the lines to the file in one open and one write, creating it; false when that fails.
bool append_missing_texts(const std::filesystem::path& path, std::string_view lines);

// Records the keys not yet in recorded: all of them, each once and in order, as one text of
// lines (each key and a line feed) handed to a single call of write, and, once write succeeds,
// added to recorded. Nothing new calls nothing. A failed write records none of them, so the next
// call with them writes them again; it is the only false result.
bool record_missing_texts(std::set<std::string>& recorded, std::span<const std::string> keys,
                          const std::function<bool(std::string_view lines)>& write);

}  // namespace hq7
