#pragma once

// The chapter list of di2 and di4: the chapter file and pictures placed in guest memory, the
// chapter view the chapter screen shows, the menu view reset it shares with the time chart, and
// the list as the window shows it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kInvalidChapterInputsMessage[] =
    "Invalid original 1AF010 / 1AF550 chapter inputs";
inline constexpr char kOverlappingChapterBuffersMessage[] = "Overlapping 1AF550 chapter buffers";
inline constexpr char kUninitializedChapterDataMessage[] =
    "1AF6E0 needs initialized 1AF010 / 1AF550 chapter data";
inline constexpr char kCorruptChapterListMessage[] = "Corrupt source chapter list";
inline constexpr char kCorruptChapterRowMessage[] = "Corrupt source chapter row";

// The guest words of the chapter data.
struct ChapterWords {
  static constexpr std::uint32_t kState = 0x238200;
  static constexpr std::uint32_t kCount = 0x238204;
  // Address of the placed chapter file; 0 while none is placed.
  static constexpr std::uint32_t kFile = 0x238208;
  // Set to 1 and 0 when the data is placed; the chapter screen sets the second.
  static constexpr std::uint32_t kPlaced = 0x238210;
  static constexpr std::uint32_t kScreenOpen = 0x238214;
  static constexpr std::uint32_t kView = 0x238218;
  static constexpr std::uint32_t kViewRebuilt = 0x23821C;
  static constexpr std::uint32_t kPictures = 0x2389A8;
  static constexpr std::uint32_t kPicturesSize = 0x2389AC;
  // Two pairs of (0, -1) written when the data is placed.
  static constexpr std::uint32_t kResetPairs = 0x238AE0;
  // 128 words: the address of chapter record i.
  static constexpr std::uint32_t kRecords = 0x1E4BF80;
  static constexpr std::uint32_t kStateByte = 0x1E4BF70;
  // 128 bits: chapter i offered.
  static constexpr std::uint32_t kOfferedBits = 0x1E4C180;
  static constexpr std::uint32_t kBitBytes = 16;
  // Per picture half h: the half's start + 20,608 and 4 at kHalfWords + 8h; the start and 24
  // template bytes at kHalfRecords + 28h.
  static constexpr std::uint32_t kHalfWords = 0x1E4C190;
  static constexpr std::uint32_t kHalfRecords = 0x1E4C1A0;
  static constexpr std::uint32_t kHalfRecordSize = 28;
  static constexpr std::uint32_t kHalfTemplate = 0x231C14;
  static constexpr std::uint32_t kHalfTemplateSize = 24;
  static constexpr std::uint32_t kHalfStride = 21'632;
  static constexpr std::uint32_t kHalfTail = 20'608;
  static constexpr std::uint32_t kPicturesBytes = 43'264;
  static constexpr std::uint32_t kMenuTemplate = 0x231BC0;
};

// The game's chapter view (524 bytes).
struct ChapterView {
  static constexpr std::uint32_t kFirstRow = 0;
  static constexpr std::uint32_t kCursorRow = 4;
  static constexpr std::uint32_t kRowCount = 8;
  // The chapter index shown in row k at kRows + 4k.
  static constexpr std::uint32_t kRows = 12;
  static constexpr std::uint32_t kSize = 524;
  // Rows above the cursor that the view keeps on screen.
  static constexpr std::uint32_t kRowsAboveCursor = 7;
};

// The menu view words that reset_menu_view sets.
struct MenuViewWords {
  static constexpr std::uint32_t kView = 0x1E4AB68;
  static constexpr std::uint32_t kViewSize = 56;
  // The number of the current chapter, up to which the chapter view moves its cursor.
  static constexpr std::uint32_t kCurrentChapter = 0x237F89;
};

// Where the session places the chapter file, the pictures and the view.
struct ChapterBuffers {
  std::uint32_t file = 0;
  std::uint32_t pictures = 0;
  std::uint32_t view = 0;
};

struct ChapterRow {
  std::int32_t chapter = 0;
  // The chapter's title (Shift-JIS).
  std::string title;
  std::uint8_t number = 0;

  bool operator==(const ChapterRow&) const = default;
};

struct ChapterList {
  std::int32_t first_row = 0;
  std::vector<ChapterRow> rows;

  bool operator==(const ChapterList&) const = default;
};

// Places the chapter file and the 43,264 bytes of pictures, parses the file and sets up the
// chapter words, in a guest transaction of its own. std::invalid_argument for unusable inputs and
// buffers that overlap, before anything is written.
void load_chapter_data(GuestRam& ram, const ChapterBuffers& buffers,
                       std::span<const std::uint8_t> file, std::span<const std::uint8_t> pictures);

// Copies the 56-byte menu view template at template_address and resets the menu view words.
void reset_menu_view(GuestRam& ram, std::uint32_t template_address);

// The game's 0x1AF6E0: rebuilds the chapter view from the offered chapters, the cursor on the
// last one whose number is at most the current chapter's.
void serve_chapter_text(GuestRam& ram);

// The chapter view as the window shows it; empty until the chapter screen has opened. Reads
// only.
ChapterList read_chapter_list(GuestRam& ram);

// Runs the game's chapter routine 0x1AF188 with (a0, a1, 0, 0) on the next nesting level,
// without services; returns its v0.
std::uint64_t run_guest_1AF188(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               std::uint32_t a0, std::uint64_t a1);

}  // namespace hq7
