/*
 * Keeps a game's card files in two maps: the committed ones, as last read from or written to the
 * card, and the staged ones, which take precedence on look-up. open_file only stages. commit then
 * merges the staged files into a fresh copy of the card and swaps that in once everything has
 * succeeded, so a failed commit can be retried or dropped. Two separate flags refuse writes: one
 * lasts until a load succeeds, the other until the next commit.
 */
#include "persist/memory_card_volume.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "persist/card_write_error.h"
#include "platform/atomic_file_replace.h"
#include "platform/lock_file.h"

namespace hq7 {
namespace {

std::uint64_t system_utc_seconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// A pattern without '*' matches only itself; with one '*', every name that starts with the text
// before it and ends with the text after it, the two not overlapping.
bool matches_pattern(std::string_view name, std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return !pattern.empty() && name == pattern;
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  // The length test keeps the two parts from sharing characters: "ab*ba" needs four, so "aba" does
  // not match although it starts with "ab" and ends with "ba".
  return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

void add_listing_entries(const CardFileMap& files, bool list_files, std::string_view directory,
                         std::string_view pattern, std::map<std::string, CardDirEntry>& entries) {
  for (const auto& [path, file] : files) {
    const std::size_t slash = path.find('/');
    const std::string_view file_directory = std::string_view(path).substr(0, slash);
    if (list_files && file_directory != directory) continue;
    const std::string_view name =
        list_files ? std::string_view(path).substr(slash + 1) : file_directory;
    if (!matches_pattern(name, pattern)) continue;
    // When directories are listed, every file of one directory lands on the same entry, so the
    // directory appears once.
    CardDirEntry& entry = entries[std::string(name)];
    entry.name = name;
    entry.is_directory = list_files ? 0 : 1;
    entry.size = list_files ? static_cast<std::uint32_t>(file.bytes.size()) : 0;
    // Keeps the later time, which gives a directory the time of its newest matching file. A file
    // both committed and staged likewise shows the later of its two times.
    entry.modification_time = std::max(entry.modification_time, file.modification_time);
  }
}

class CardRefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "memory card"; }
  std::string message(int code) const override {
    switch (static_cast<CardRefusal>(code)) {
      case CardRefusal::kSlotChanged:
        return kCardSlotChangedMessage;
      case CardRefusal::kCardFull:
        return kMemoryCardFullMessage;
      case CardRefusal::kUnreadable:
        return kUnreadableCardMessage;
    }
    return "Memory card refusal " + std::to_string(code);
  }
};

// A card on disk that does not read, refused as the card's other refusals are: its text is the
// card reader's message.
class UnreadableCardError final : public CardWriteError {
 public:
  // The base carries the kUnreadable code for callers that test it, while reason_ keeps its own
  // copy of the reader's text, which outlives the caught exception.
  explicit UnreadableCardError(const std::exception& reason)
      : CardWriteError(std::system_error(CardRefusal::kUnreadable)), reason_(reason.what()) {}
  const char* what() const noexcept override { return reason_.what(); }

 private:
  std::runtime_error reason_;
};

}  // namespace

const std::error_category& card_refusal_category() {
  // Error categories are compared by address, so all codes must share this one object.
  static const CardRefusalCategory category;
  return category;
}

std::error_code make_error_code(CardRefusal refusal) {
  return {static_cast<int>(refusal), card_refusal_category()};
}

MemoryCardVolume::MemoryCardVolume() : MemoryCardVolume(system_utc_seconds) {}

MemoryCardVolume::MemoryCardVolume(UtcClock utc_clock) : utc_clock_(std::move(utc_clock)) {}

void MemoryCardVolume::load(const std::filesystem::path& directory) {
  if (directory.empty()) throw std::invalid_argument(kEmptyCardDirectoryMessage);
  // Set before the read, because read_disk_card takes its path from directory_.
  directory_ = directory;
  backing_ = Backing::kDirectory;
  pending_.clear();
  try {
    committed_ = read_disk_card();
    refused_since_load_ = false;
  } catch (const CardWriteError&) {
    committed_.clear();
    refused_since_load_ = true;
  }
}

void MemoryCardVolume::load_memory_only() {
  committed_.clear();
  directory_.clear();
  backing_ = Backing::kMemoryOnly;
  pending_.clear();
  refused_since_load_ = false;
  read_failure_.clear();
}

CardFileMap MemoryCardVolume::read_disk_card() {
  try {
    CardFileMap files = read_card_volume(directory_);
    read_failure_.clear();
    return files;
  } catch (const std::runtime_error& failure) {
    // The card reader's refusals and a card.bin that does not open (std::system_error) alike.
    read_failure_ = failure.what();
    throw UnreadableCardError(failure);
  }
}

// The pointer leads into one of the two maps. A load, a commit or a discard can leave it dangling,
// and staging the same path again can change what it shows.
const CardFile* MemoryCardVolume::find_file(std::string_view path) const {
  if (const auto staged = pending_.find(std::string(path)); staged != pending_.end())
    return &staged->second;
  if (const auto committed = committed_.find(std::string(path)); committed != committed_.end())
    return &committed->second;
  return nullptr;
}

std::uint32_t MemoryCardVolume::free_clusters() const {
  std::uint64_t used = card_clusters_of(committed_);
  for (const auto& [path, file] : pending_) {
    // A staged file replaces its committed version instead of adding to it: with 3 clusters
    // committed and 5 staged under one path, the use grows by 2.
    if (const auto committed = committed_.find(path); committed != committed_.end())
      used -= card_clusters(committed->second.bytes.size());
    used += card_clusters(file.bytes.size());
  }
  return static_cast<std::uint32_t>(kCardClusterCount - used);
}

std::vector<CardDirEntry> MemoryCardVolume::list_directory(std::string_view request) const {
  const std::size_t slash = request.find('/');
  const bool list_files = slash != std::string_view::npos;
  const std::string_view directory = list_files ? request.substr(0, slash) : std::string_view();
  const std::string_view pattern = list_files ? request.substr(slash + 1) : request;
  const std::size_t star = pattern.find('*');
  // Checked here because matches_pattern splits at the first '*' and would take a second one as a
  // literal character.
  if (star != std::string_view::npos && pattern.find('*', star + 1) != std::string_view::npos)
    throw std::invalid_argument(kUnsupportedCardWildcardMessage);

  std::map<std::string, CardDirEntry> entries;
  add_listing_entries(committed_, list_files, directory, pattern, entries);
  // Scanned second, so a staged file's size replaces the committed one.
  add_listing_entries(pending_, list_files, directory, pattern, entries);
  std::vector<CardDirEntry> listing;
  listing.reserve(entries.size());
  for (auto& [name, entry] : entries) listing.push_back(std::move(entry));
  return listing;
}

bool MemoryCardVolume::open_file(std::string_view path, std::span<const std::uint8_t> bytes,
                                 bool create, std::uint64_t earliest_time) {
  // Invalid arguments throw even while writes are refused; the refusals below only return false.
  if (!is_valid_card_path(path) || bytes.empty())
    throw std::invalid_argument(kInvalidMemoryCardFileMessage);
  if (writes_refused()) return false;
  const CardFile* existing = find_file(path);
  if (existing == nullptr && !create) return false;
  // The file being replaced gives its clusters back. With 2 free and 3 held by the old content,
  // new content of up to 5 clusters fits. find_file returns the staged version first, which is
  // also the one free_clusters counted.
  const std::uint64_t available =
      std::uint64_t{free_clusters()} + (existing ? card_clusters(existing->bytes.size()) : 0);
  if (card_clusters(bytes.size()) > available) return false;
  pending_[std::string(path)] = CardFile{std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                         std::max(utc_clock_(), earliest_time)};
  return true;
}

void MemoryCardVolume::commit(bool refuse_replace) {
  // Cleared before the empty test, so a frame that staged nothing still ends the refusal.
  // refused_since_load_ is left alone, as only a load can lift it.
  writes_refused_ = false;
  if (pending_.empty()) return;
  switch (backing_) {
    case Backing::kUnbound:
      // Committing nowhere would drop the game's save at exit while the game believes it saved.
      throw std::logic_error(kUnboundCardVolumeMessage);
    case Backing::kMemoryOnly: {
      // Merged in a copy, so an exception while copying leaves both maps as they were.
      CardFileMap merged = committed_;
      for (const auto& [path, file] : pending_) merged[path] = file;
      committed_ = std::move(merged);
      pending_.clear();
      return;
    }
    case Backing::kDirectory:
      commit_to_directory(refuse_replace);
      return;
  }
}

void MemoryCardVolume::commit_to_directory(bool refuse_replace) {
  CardFileMap merged;
  try {
    // The lock file lies in this directory, so the directory must exist before the lock is taken.
    std::filesystem::create_directories(directory_);
    // Held from the read to the replacement. Otherwise another writer could change the card
    // between the comparison and the write, and its change would be lost.
    const platform::CardWriterLock lock(directory_ / kCardWriterLockName, kMemoryCardBusyMessage);
    // What is on disk now is the merge base: files of other games that this one did not touch
    // are kept as found.
    merged = read_disk_card();
    for (const auto& [path, file] : pending_) {
      const auto seen = committed_.find(path);
      const auto on_disk = merged.find(path);
      const bool was_seen = seen != committed_.end();
      const bool is_on_disk = on_disk != merged.end();
      // Compares the card with what this game last saw, for the staged paths only. A file that
      // appeared, vanished or has different bytes is a conflict; a different modification time
      // alone is not.
      if (was_seen != is_on_disk || (was_seen && seen->second.bytes != on_disk->second.bytes))
        throw std::system_error(CardRefusal::kSlotChanged);
      // Thrown as a plain runtime_error, which neither handler below catches, so it reaches the
      // caller without becoming a CardWriteError. A record with identical bytes does not count as
      // replaced.
      if (refuse_replace && is_on_disk && on_disk->second.bytes != file.bytes)
        throw std::runtime_error(kNewGameWouldReplaceMessage);
      merged[path] = file;
    }
    // open_file measured the room against this game's own view; files that others have since added
    // to the disk count only here.
    if (card_clusters_of(merged) > kCardClusterCount)
      throw std::system_error(CardRefusal::kCardFull);
    platform::atomic_file_replace_under_lock(lock, directory_ / kCardVolumeFileName,
                                             serialize_card_volume(merged), true);
  } catch (const CardWriteError&) {
    throw;
  } catch (const std::system_error& error) {
    throw CardWriteError(error);
  }
  // Reached only after the file was replaced. From here on the committed files include those other
  // games wrote.
  committed_ = std::move(merged);
  pending_.clear();
}

void MemoryCardVolume::reread_refusing_writes() {
  // The read comes first because it can throw, and the staged files and the flag must then stay
  // unchanged.
  if (backing_ == Backing::kDirectory && read_failure_.empty()) committed_ = read_disk_card();
  pending_.clear();
  writes_refused_ = true;
}

void MemoryCardVolume::set_icon(const std::string& name, std::vector<std::uint8_t> bytes) {
  icons_[name] = std::move(bytes);
}

// The reference stays good until set_icon replaces the icon of that name.
const std::vector<std::uint8_t>& MemoryCardVolume::icon(const std::string& name) const {
  const auto found = icons_.find(name);
  if (found == icons_.end()) throw std::runtime_error(kMissingCardIconMessage + name);
  return found->second;
}

}  // namespace hq7
