/*
 * Keeps the game's chapter list in guest memory and copies it out for the window. Loading places
 * the file and pictures and fills the shared guest words; serving turns the offered bits into rows
 * of the chapter view; reading turns those rows into host structures. Loading must come first,
 * because serving throws while the file or view word is zero. Loading also clears the offered
 * bits, so they have to be set between loading and serving for a row to appear.
 */
#include "text/chapter_data.h"

#include <stdexcept>

#include "guest/guest_string.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "text/record_file.h"

namespace hq7 {
namespace {

using W = ChapterWords;

constexpr std::uint32_t kChapterRoutine = 0x1AF188;

// A half-open range of guest addresses. The ends are 64-bit so that a buffer near the top of the
// 32-bit space gets an end above its begin instead of wrapping.
struct Span {
  std::uint64_t begin;
  std::uint64_t end;
};

// Ranges that only touch do not overlap: for 0x100 to 0x200 and 0x200 to 0x300 the second
// comparison is 0x200 < 0x200, which is false.
bool overlap(const Span& a, const Span& b) { return a.begin < b.end && b.begin < a.end; }

// The words and bytes that a menu view reset sets, in the game's order.
struct MenuViewReset {
  std::uint32_t address;
  std::uint32_t value;
  // Bytes to store, 1 or 4.
  std::uint32_t width;
};
constexpr MenuViewReset kMenuViewResets[] = {
    {0x237F80, 0, 1}, {0x237F81, 1, 1}, {0x237F88, 0, 1},  {MenuViewWords::kCurrentChapter, 1, 1},
    {0x237F8A, 0, 1}, {0x237F8B, 1, 1}, {0x237F84, 1, 4},  {0x237F8C, 0, 4},
    {0x237F90, 0, 4}, {0x237F94, 0, 4}, {0x1E4ABA0, 0, 1}, {0x1E4ABB0, 0, 1},
    {0x1E4ABC0, 0, 1}};

}  // namespace

void load_chapter_data(GuestRam& ram, const ChapterBuffers& buffers,
                       std::span<const std::uint8_t> file, std::span<const std::uint8_t> pictures) {
  // A nonzero file word refuses a second load, so the data is placed once until that word is
  // cleared.
  if (buffers.file == 0 || buffers.pictures == 0 || buffers.view == 0 || file.empty() ||
      pictures.size() != W::kPicturesBytes || ram.load32(W::kFile) != 0) {
    throw std::invalid_argument(kInvalidChapterInputsMessage);
  }
  const Span file_span{buffers.file, buffers.file + std::uint64_t{file.size()}};
  const Span pictures_span{buffers.pictures, buffers.pictures + std::uint64_t{W::kPicturesBytes}};
  const Span view_span{buffers.view, buffers.view + std::uint64_t{ChapterView::kSize}};
  if (overlap(file_span, pictures_span) || overlap(file_span, view_span) ||
      overlap(pictures_span, view_span)) {
    throw std::invalid_argument(kOverlappingChapterBuffersMessage);
  }

  GuestTransaction transaction(ram);
  ram.write(buffers.file, file);
  ram.write(buffers.pictures, pictures);
  parse_record_file(ram, buffers.file, file, W::kRecords);
  ram.store32(W::kState, 0);
  ram.store8(W::kStateByte, 0);
  // 16 bytes hold the 128 offered bits.
  for (std::uint32_t i = 0; i < W::kBitBytes; ++i) ram.store8(W::kOfferedBits + i, 0);
  ram.store32(W::kCount, file[RecordFile::kCount]);
  // From here on a further load is refused, and the file check in serve_chapter_text passes.
  ram.store32(W::kFile, buffers.file);
  reset_menu_view(ram, W::kMenuTemplate);
  ram.store32(W::kResetPairs, 0);
  ram.store32(W::kResetPairs + 4, 0xFFFFFFFF);
  ram.store32(W::kResetPairs + 8, 0);
  ram.store32(W::kResetPairs + 12, 0xFFFFFFFF);
  ram.store32(W::kPictures, buffers.pictures);
  ram.store32(W::kPicturesSize, W::kPicturesBytes);
  ram.store32(W::kPlaced, 1);
  ram.store32(W::kScreenOpen, 0);
  ram.store32(W::kView, buffers.view);
  ram.store32(W::kViewRebuilt, 0xFFFFFFFF);
  // The two halves fill the pictures exactly, 2 * 21,632 = 43,264. Half 1 starts at offset 21,632
  // and its tail address is offset 42,240, 1,024 bytes before the end. The start word and the 24
  // template bytes make up the 28-byte record.
  for (std::uint32_t half = 0; half < 2; ++half) {
    const std::uint32_t start = buffers.pictures + W::kHalfStride * half;
    ram.store32(W::kHalfWords + 8 * half, start + W::kHalfTail);
    ram.store32(W::kHalfWords + 8 * half + 4, 4);
    const std::uint32_t record = W::kHalfRecords + W::kHalfRecordSize * half;
    ram.store32(record, start);
    guest_memcpy(ram, record + 4, W::kHalfTemplate, W::kHalfTemplateSize);
  }
  transaction.commit();
}

// The 56 copied bytes end at 0x1E4ABA0, so the first of the three resets there lies just past them
// and no reset alters the copied template. The current chapter goes back to 1.
void reset_menu_view(GuestRam& ram, std::uint32_t template_address) {
  guest_memcpy(ram, MenuViewWords::kView, template_address, MenuViewWords::kViewSize);
  for (const MenuViewReset& reset : kMenuViewResets) {
    ram.store(reset.address, reset.value, reset.width);
  }
}

void serve_chapter_text(GuestRam& ram) {
  const std::uint32_t view = ram.load32(W::kView);
  const std::uint32_t count = ram.load32(W::kCount);
  // Rows cannot exceed count, so this bound also limits how far the loop writes into the view,
  // which has room for (524 - 12) / 4 = 128 rows.
  if (view == 0 || count > RecordFile::kMaxRecords || ram.load32(W::kFile) == 0) {
    throw std::runtime_error(kUninitializedChapterDataMessage);
  }
  ram.store32(W::kViewRebuilt, 0xFFFFFFFF);
  ram.store32(view + ChapterView::kCursorRow, 0);
  const std::uint8_t current = ram.load8(MenuViewWords::kCurrentChapter);
  std::uint32_t rows = 0;
  std::uint32_t cursor = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!bit_set(ram, W::kOfferedBits, i)) continue;
    const std::uint32_t record = ram.load32(W::kRecords + 4 * i);
    // The scan goes on after a larger number, so the last match in file order wins; with no match
    // the cursor stays at row 0. Offered chapters 0, 2 and 5 with numbers 1, 3 and 6 and current
    // chapter 4 give three rows and cursor 1.
    if (ram.load8(record + RecordFile::kNumber) <= current) {
      cursor = rows;
      ram.store32(view + ChapterView::kCursorRow, cursor);
    }
    ram.store32(view + ChapterView::kRows + 4 * rows, i);
    ++rows;
  }
  // Entries past this count keep their old values, so readers must stop at it.
  ram.store32(view + ChapterView::kRowCount, rows);
  // The comparison keeps the unsigned subtraction from wrapping: cursor 5 gives first row 0,
  // cursor 10 gives 3.
  ram.store32(view + ChapterView::kFirstRow,
              cursor < ChapterView::kRowsAboveCursor ? 0 : cursor - ChapterView::kRowsAboveCursor);
}

ChapterList read_chapter_list(GuestRam& ram) {
  ChapterList list;
  if (ram.load32(W::kPlaced) == 0 || ram.load32(W::kScreenOpen) == 0) return list;
  const std::uint32_t view = ram.load32(W::kView);
  const std::uint32_t rows = ram.load32(view + ChapterView::kRowCount);
  if (rows > RecordFile::kMaxRecords) throw std::runtime_error(kCorruptChapterListMessage);
  const std::uint32_t count = ram.load32(W::kCount);
  list.first_row = static_cast<std::int32_t>(ram.load32(view + ChapterView::kFirstRow));
  for (std::uint32_t k = 0; k < rows; ++k) {
    const std::uint32_t chapter = ram.load32(view + ChapterView::kRows + 4 * k);
    // The row's value indexes the record addresses, so it is checked before that lookup.
    if (chapter >= count) throw std::runtime_error(kCorruptChapterRowMessage);
    const std::uint32_t record = ram.load32(W::kRecords + 4 * chapter);
    list.rows.push_back(ChapterRow{static_cast<std::int32_t>(chapter),
                                   read_guest_text(ram, record + RecordFile::kName),
                                   ram.load8(record + RecordFile::kNumber)});
  }
  return list;
}

std::uint64_t run_guest_1AF188(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               std::uint32_t a0, std::uint64_t a1) {
  return NestedGuestCall(dispatcher, ram, kChapterRoutine, a0, a1, 0, 0, nullptr);
}

}  // namespace hq7
