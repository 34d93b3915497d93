// The endings and chapter loaders over one record file. A load either places the file, fills the
// pointer table with one address per record inside the file, in order, and sets the list's words,
// after which the list reads back one entry or row per record; or it refuses with one of its own
// messages, leaving guest memory exactly as it was. One GuestRam lives for the whole run, the
// regions the loaders touch filled with a pattern once; each run puts them back.

#include "text/record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/guest_ram.h"
#include "harness.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"

namespace {

using hq7::fuzz::require;

// Control byte: kChapters loads the file as the chapter file, else as the endings file; the byte
// after it is the current chapter number for the chapter view.
constexpr std::uint8_t kChapters = 0x01;
constexpr std::size_t kMaxFileBytes = 0x1000;
constexpr std::uint32_t kEndingFile = 0x1300000;
constexpr hq7::ChapterBuffers kChapterBuffers = {0x1301000, 0x1310000, 0x1320000};
constexpr std::uint32_t kPicturesBytes = hq7::ChapterWords::kPicturesBytes;

// The files, the game's words and templates, and the tables and bits.
constexpr std::array<hq7::fuzz::Window, 3> kWindows = {
    {{0x1300000, 0x1330000}, {0x231000, 0x23A000}, {0x1E4A000, 0x1E4D000}}};

struct Machine {
  Machine() : pictures(kPicturesBytes) {
    // No list is live and no chapter file placed yet.
    ram.store32(hq7::EndingListWords::kLiveFile, 0);
    ram.store32(hq7::ChapterWords::kFile, 0);
    windows.keep();
    for (std::uint32_t i = 0; i < kPicturesBytes; ++i) pictures[i] = static_cast<std::uint8_t>(i);
  }

  hq7::GuestRam ram;
  hq7::fuzz::PatternedWindows windows{ram, kWindows};
  std::vector<std::uint8_t> pictures;
};

// The table holds one address per record, each inside the file and at least two bytes past the
// one before, and 0 past the count.
void check_table(hq7::GuestRam& ram, std::uint32_t table, std::uint32_t address,
                 std::span<const std::uint8_t> file) {
  const std::uint32_t count = file[hq7::RecordFile::kCount];
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < hq7::RecordFile::kMaxRecords; ++i) {
    const std::uint32_t record = ram.raw_load32(table + 4 * i);
    if (i >= count) {
      require(record == 0, "table word past the count");
      continue;
    }
    require(record >= address + hq7::RecordFile::kFirstRecord && record < address + file.size(),
            "record outside the file");
    require(i == 0 || record >= previous + 2, "records out of order");
    previous = record;
  }
}

void check_endings(Machine& machine, std::span<const std::uint8_t> file) {
  hq7::GuestRam& ram = machine.ram;
  using W = hq7::EndingListWords;
  const std::uint32_t count = file[hq7::RecordFile::kCount];
  check_table(ram, W::kRecords, kEndingFile, file);
  require(ram.raw_load32(W::kCount) == count, "count differs from the file's");
  require(ram.raw_load32(W::kLiveFile) == kEndingFile, "list not live");
  require(ram.raw_load32(W::kSlotAddress) == 0 && ram.raw_load32(W::kSlotSize) == W::kTakenSize,
          "file slot not emptied");
  require(std::memcmp(ram.bytes().data() + kEndingFile, file.data(), file.size()) == 0,
          "placed bytes differ from the file");
  if (count == 0) return;
  // The first record's own key always matches its first holder.
  const std::uint32_t first = ram.raw_load32(W::kRecords);
  const bool keyed = ram.load8(first) != 0;
  const std::uint32_t marked = hq7::mark_ending_reached(ram, first + hq7::RecordFile::kKey);
  require(!keyed || marked == 1, "marking the first record's own key failed");
  const std::vector<hq7::EndingListEntry> entries = hq7::read_ending_list(ram);
  require(entries.size() == count, "one entry per record");
  require(!keyed || entries[0].reached, "the marked ending is not reached");
}

void check_chapters(Machine& machine, std::span<const std::uint8_t> file, std::uint8_t current) {
  hq7::GuestRam& ram = machine.ram;
  using W = hq7::ChapterWords;
  const std::uint32_t count = file[hq7::RecordFile::kCount];
  check_table(ram, W::kRecords, kChapterBuffers.file, file);
  require(ram.raw_load32(W::kCount) == count, "count differs from the file's");
  require(ram.raw_load32(W::kFile) == kChapterBuffers.file, "chapter file not placed");
  for (std::uint32_t i = 0; i < W::kBitBytes; ++i) ram.store8(W::kOfferedBits + i, 0xFF);
  ram.store8(hq7::MenuViewWords::kCurrentChapter, current);
  hq7::serve_chapter_text(ram);
  const std::uint32_t view = kChapterBuffers.view;
  require(ram.raw_load32(view + hq7::ChapterView::kRowCount) == count, "one row per chapter");
  require(ram.raw_load32(view + hq7::ChapterView::kCursorRow) <= count, "cursor past the rows");
  ram.store32(W::kScreenOpen, 1);
  require(hq7::read_chapter_list(ram).rows.size() == count, "one listed row per chapter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const std::uint8_t current = input.byte();
  const std::span<const std::uint8_t> file = input.rest();
  if (file.size() > kMaxFileBytes) return 0;
  const bool chapters = (control & kChapters) != 0;

  try {
    if (chapters) {
      hq7::load_chapter_data(machine.ram, kChapterBuffers, file, machine.pictures);
      check_chapters(machine, file, current);
    } else {
      hq7::load_ending_list(machine.ram, kEndingFile, file);
      check_endings(machine, file);
    }
    require(!machine.ram.in_transaction(), "load left its transaction behind");
    machine.windows.restore();
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(error,
                              {hq7::kTruncatedRecordFileMessage, hq7::kRecordCapacityMessage,
                               hq7::kTruncatedRecordMessage, hq7::kMissingRecordTerminatorMessage,
                               hq7::kInvalidChapterInputsMessage});
    require(!machine.ram.in_transaction() && machine.ram.journal().empty(),
            "refused load left a transaction");
    require(machine.windows.untouched(), "refused load changed guest memory");
  }
  return 0;
}
