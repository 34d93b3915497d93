#pragma once

// The emulated memory card of one running game: the card files as last read from or written to
// "card.bin", the whole-file writes staged in the current frame, and the game's card icons. Reads
// see the staged writes at once and never touch the disk; once per frame the owner commits the
// staged writes into "card.bin" under "writer.lock", merged with what other running games wrote.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "persist/card_volume_file.h"

namespace hq7 {

inline constexpr char kMemoryCardBusyMessage[] = "Memory card is busy";
inline constexpr char kCardSlotChangedMessage[] = "Memory card slot changed in another session";
inline constexpr char kNewGameWouldReplaceMessage[] =
    "New game would replace an existing memory card record";
inline constexpr char kMemoryCardFullMessage[] = "Memory card full";
inline constexpr char kUnreadableCardMessage[] = "Memory card cannot be read";
inline constexpr char kUnsupportedCardWildcardMessage[] = "Unsupported card wildcard";
inline constexpr char kInvalidMemoryCardFileMessage[] = "Invalid memory card file";
inline constexpr char kMissingCardIconMessage[] = "Missing ISO card icon ";
inline constexpr char kEmptyCardDirectoryMessage[] = "Memory card directory is empty";
inline constexpr char kUnboundCardVolumeMessage[] =
    "Memory card volume has no card directory to write";

// Why the card on disk refused a commit of this game's staged files. A refusal is retryable: the
// commit reads the card again each time, so a retry succeeds once the other game's record has
// gone from the paths this game writes, once there is room, or once the card reads again (another
// program finished writing it, or it was put back). Its error's text is the message alone
// ("Memory card slot changed in another session", "Memory card full"); for a card that does not
// read, the card reader's message ("Truncated card file", "Open memory card volume: ...").
enum class CardRefusal {
  kSlotChanged = 1,
  kCardFull = 2,
  kUnreadable = 3,
};
const std::error_category& card_refusal_category();
std::error_code make_error_code(CardRefusal refusal);

// One entry of a card listing: a file, or a directory with size 0 and the newest time of its
// files.
struct CardDirEntry {
  std::string name;
  std::uint8_t is_directory = 0;
  std::uint32_t size = 0;
  std::uint64_t modification_time = 0;

  bool operator==(const CardDirEntry&) const = default;
};

class MemoryCardVolume {
 public:
  // Whole seconds since 1970-01-01 UTC: the modification time of a staged file.
  using UtcClock = std::function<std::uint64_t()>;

  // An empty volume bound to no card directory, with the system clock. It can be read, but
  // staged files cannot be committed until load or load_memory_only chose where they go.
  MemoryCardVolume();
  explicit MemoryCardVolume(UtcClock utc_clock);

  // Binds the volume to "card.bin" in directory (not empty: std::invalid_argument "Memory card
  // directory is empty"): the files read replace the committed ones and the staged ones are
  // dropped; the icons stay. A card that does not read (it does not open, or the card reader
  // refuses its content) becomes an empty card that refuses every write until a later load reads
  // it, so that the game plays on and its card saves fail as on a card that cannot be written;
  // its file is never written, and read_failure says why.
  void load(const std::filesystem::path& directory);
  // Makes the volume an empty memory-only card that commits without any disk file or lock. Only
  // the verification runs and tests use it: a player's card writes must reach the disk.
  void load_memory_only();

  bool memory_only() const { return backing_ == Backing::kMemoryOnly; }
  const std::filesystem::path& directory() const { return directory_; }

  // The staged file of path, else the committed one, else null.
  const CardFile* find_file(std::string_view path) const;
  std::uint32_t free_clusters() const;
  // A request "DIR/PATTERN" lists the files of DIR, a request without '/' the directories; a
  // pattern holds at most one '*'. Entries come sorted by name.
  std::vector<CardDirEntry> list_directory(std::string_view request) const;
  // Stages the whole new content of one file, stamped with the clock's time or earliest_time when
  // that is later; false, staging nothing, when the file does not exist and create is clear, when
  // the card has too little room, or while writes are refused.
  bool open_file(std::string_view path, std::span<const std::uint8_t> bytes, bool create,
                 std::uint64_t earliest_time = 0);
  // Writes the staged files out and folds them into the committed ones. refuse_replace refuses to
  // overwrite a different record already on disk (a new game that may not replace one). On any
  // failure both maps, the disk file and the lock stay as they were; a failure of the operating
  // system and a refusal of the card on disk (CardRefusal, a card that does not read among them)
  // arrive as CardWriteError. A commit, of nothing as well, ends a refusal of writes that
  // reread_refusing_writes began.
  void commit(bool refuse_replace);
  // Drops the staged files (the frame that staged them failed).
  void discard_pending() { pending_.clear(); }
  // The way past a card that refused a commit: the card as it is on disk becomes the one this
  // game has seen, the staged files are dropped, and every write is refused until the next
  // commit, so that the frame run again sees its card writes fail (as on a card that could not be
  // written) and the game's own card code shows the card as it is, instead of writing over what
  // another game put there. When the card did not read the last time it was read, it is not read
  // again: the card this game has seen stays. A card that does not read now is a refusal
  // (CardWriteError, CardRefusal::kUnreadable) and changes nothing but read_failure, so that the
  // way past it is taken again without a read.
  void reread_refusing_writes();
  bool writes_refused() const { return writes_refused_ || refused_since_load_; }
  // Why the card did not read the last time it was read (by a load, a commit or a reread): the
  // card reader's message; empty when it read.
  const std::string& read_failure() const { return read_failure_; }

  void set_icon(const std::string& name, std::vector<std::uint8_t> bytes);
  const std::vector<std::uint8_t>& icon(const std::string& name) const;

  const CardFileMap& committed() const { return committed_; }
  const CardFileMap& pending() const { return pending_; }

 private:
  enum class Backing { kUnbound, kMemoryOnly, kDirectory };

  void commit_to_directory(bool refuse_replace);
  // The card on disk, noting whether it read; a card that does not read is a refusal.
  CardFileMap read_disk_card();

  UtcClock utc_clock_;
  Backing backing_ = Backing::kUnbound;
  std::filesystem::path directory_;
  CardFileMap committed_;
  CardFileMap pending_;
  bool writes_refused_ = false;
  // The card did not read when it was loaded: every write is refused until a load reads it.
  bool refused_since_load_ = false;
  std::string read_failure_;
  std::map<std::string, std::vector<std::uint8_t>> icons_;
};

}  // namespace hq7

template <>
struct std::is_error_code_enum<hq7::CardRefusal> : std::true_type {};
