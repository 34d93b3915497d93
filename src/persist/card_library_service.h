#pragma once

// The card library's I/O entries served over the running game's MemoryCardVolume: existence and
// size queries, whole-file reads, staged whole-file writes, the writing of a save directory,
// card information, the search for a save directory, directory listings and their size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/translated_function.h"
#include "persist/memory_card_volume.h"

namespace hq7 {

inline constexpr char kUnmountedCardMessage[] = "Chapter call requires a mounted card device";
inline constexpr char kInvalidCardDescriptorMessage[] = "Invalid original card path descriptor";
inline constexpr char kUnboundIconPrefixMessage[] = "Unbound source card icon prefix";
inline constexpr char kCardNameTooLongMessage[] = "Card directory name exceeds game record";

// The listing without the game's marker files: every entry whose name begins with 'B', the
// order of the rest kept.
std::vector<CardDirEntry> hide_marker_files(std::vector<CardDirEntry> entries);

// The UTC calendar fields of a card modification time (seconds since 1970-01-01).
struct CardCalendarTime {
  std::int32_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;

  bool operator==(const CardCalendarTime&) const = default;
};
CardCalendarTime card_calendar_time(std::uint64_t seconds);

class CardLibraryService {
 public:
  explicit CardLibraryService(std::string product_code);

  // Serves the card library entry target (true), or returns false for any other target. The
  // volume is the one in memory.services ("Chapter call requires a mounted card device" when
  // there is none).
  bool call(GuestMemory& memory, CallerToken token, std::uint32_t target,
            GuestContext& context) const;

  // The save marker file of a save directory: directory + "/BI" + product code + directory.
  std::string marker_path(std::string_view directory) const;

 private:
  // card_find_save: reports the first save directory the request finds, or runs the game's record
  // initialiser in place when there is none.
  std::uint32_t find_save(const MemoryCardVolume& volume, GuestMemory& memory, CallerToken token,
                          GuestContext& context) const;

  std::string marker_prefix_;
};

}  // namespace hq7
