/*
 * Places a chart file in guest memory, walks its variable-length sections once and stores their
 * counts and addresses in fixed guest words, then reads the filled-in chart back as host values.
 * During the walk, ChartReader moves through the file while WorkspaceCursor hands out room behind
 * it for tables the file does not contain. Sections have no directory, so each one is found only
 * by consuming those before it, and the read order is the file format. One transaction covers all
 * the build's writes. read_chart_titles depends on the words the build leaves, and returns an
 * empty chart until both kBuilt and kOpen are non-zero.
 */
#include "text/time_chart.h"

#include <cstring>
#include <stdexcept>

#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "text/chapter_data.h"
#include "text/record_file.h"

namespace hq7 {
namespace {

using W = TimeChartWords;

constexpr char kMagic[] = "VI4V tc ver4";
static_assert(sizeof kMagic == TimeChartFile::kMagicSize);
constexpr std::uint32_t kTimeChartRoutine = 0x1AC598;
constexpr std::uint32_t kMenuTemplate = 0x2319D0;
constexpr std::uint64_t kPieceAlignment = 16;

// The further words the builder writes.
struct BuildWords {
  static constexpr std::uint32_t kRowValues = 0x238964;
  static constexpr std::uint32_t kWideRecordCount = 0x23896C;
  static constexpr std::uint32_t kWideRecords = 0x238970;
  static constexpr std::uint32_t kFirstRecordCount = 0x238974;
  static constexpr std::uint32_t kFirstRecords = 0x238978;
  static constexpr std::uint32_t kSecondRecordCount = 0x23897C;
  static constexpr std::uint32_t kSecondRecords = 0x238980;
  static constexpr std::array<std::uint32_t, 2> kStrings = {0x238984, 0x238994};
  static constexpr std::uint32_t kGroupCount = 0x238988;
  // Room for six addresses: 0x1E4BF28 + 4 * 6 is 0x1E4BF40, where the headings begin, so a seventh
  // would overwrite the first heading.
  static constexpr std::uint32_t kGroups = 0x1E4BF28;
  static constexpr std::array<std::uint32_t, 2> kBlockHalves = {0x23898C, 0x238990};
  static constexpr std::uint32_t kListCounts = 0x1E4BF50;
  static constexpr std::uint32_t kListEntries = 0x1E4BF60;
  static constexpr std::uint32_t kFlagCount = 0x238998;
  static constexpr std::array<std::uint32_t, 2> kFlagBytes = {0x23899C, 0x239E88};
  static constexpr std::uint32_t kClearedByte = 0x1E4BF18;
  // Set to 0 and -1, -1 before the walk.
  static constexpr std::uint32_t kChartState = 0x238954;
  static constexpr std::array<std::uint32_t, 2> kChartMarks = {0x23895C, 0x238958};
  // File slot 6 of the game's loader, left empty (address 0, size -1).
  static constexpr std::uint32_t kFileSlot6 = kGuestFileSlots + 8 * 6;
  // Cleared with kOpen once the chart is laid out.
  static constexpr std::array<std::uint32_t, 2> kClearedWords = {0x2381D8, 0x2381E0};
};

constexpr std::uint32_t kWideRecordSize = 16;
constexpr std::uint32_t kNarrowRecordSize = 14;
constexpr std::uint32_t kListCellSize = 4;
constexpr std::uint32_t kListRuleSize = 10;

// A walk over the placed file: every read must stay inside it.
class ChartReader {
 public:
  // Bytes are read from the host span, but addresses are reported relative to base, so base must
  // be where the same bytes are placed unchanged in guest memory.
  ChartReader(std::span<const std::uint8_t> file, std::uint32_t base) : file_(file), base_(base) {}

  // The guest address of the read position.
  std::uint32_t address() const { return static_cast<std::uint32_t>(base_ + offset_); }
  // Little-endian. Both bytes are tested before either is read, so a file ending in half a value
  // throws.
  std::uint16_t value() {
    need(2);
    const std::uint16_t value =
        static_cast<std::uint16_t>(file_[offset_] | file_[offset_ + 1] << 8);
    offset_ += 2;
    return value;
  }
  void skip(std::uint64_t bytes) {
    need(bytes);
    offset_ += bytes;
  }
  // A NUL-terminated string and the byte after it; returns its guest address.
  std::uint32_t string() {
    // "AB" at offset 20 has its NUL at 22; the skip is 22 + 2 - 20 = 4, leaving the next read at
    // 24. Without a NUL, end stops at the file size and the skip exceeds what is left, so it
    // throws.
    const std::uint32_t start = address();
    std::uint64_t end = offset_;
    while (end < file_.size() && file_[end] != 0) ++end;
    skip(end + 2 - offset_);
    return start;
  }

 private:
  void need(std::uint64_t bytes) const {
    // Compares with the bytes left rather than adding to offset_, so a huge count cannot wrap. The
    // subtraction is sound because offset_ starts inside the file and moves only after this test.
    if (bytes > file_.size() - offset_) throw std::runtime_error(kTruncatedChartSectionMessage);
  }

  std::span<const std::uint8_t> file_;
  std::uint64_t base_;
  std::uint64_t offset_ = TimeChartFile::kRowTableLength;
};

// The pieces placed behind the file, each aligned to 16 and inside the workspace.
class WorkspaceCursor {
 public:
  WorkspaceCursor(std::uint64_t cursor, std::uint64_t end) : cursor_(cursor), end_(end) {}

  // With the cursor at 0x1009, a piece starts at 0x1010. A piece of zero bytes still gets an
  // aligned address, but reserves nothing, so the next piece may share it.
  std::uint32_t place(std::uint64_t bytes) {
    const std::uint64_t start = align_up(cursor_, kPieceAlignment);
    if (start + bytes > end_) throw std::runtime_error(kChartWorkspaceExhaustedMessage);
    cursor_ = start + bytes;
    return static_cast<std::uint32_t>(start);
  }

 private:
  std::uint64_t cursor_;
  std::uint64_t end_;
};

void fill_zero(GuestRam& ram, std::uint32_t address, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) ram.store8(address + i, 0);
}

// A zero address stands for no text and gives an empty string instead of a read at guest address
// 0.
std::string text_at(GuestRam& ram, std::uint32_t address) {
  return address == 0 ? std::string() : read_guest_text(ram, address);
}

}  // namespace

void build_time_chart(GuestRam& ram, std::uint32_t workspace, std::uint32_t size,
                      std::span<const std::uint8_t> file) {
  // Summed in 64 bits so that a large size cannot wrap past the guest RAM test.
  const std::uint64_t end = std::uint64_t{workspace} + size;
  if (workspace == 0 || end > kGuestRamSize || size < file.size() ||
      file.size() <= TimeChartFile::kRowTableLength + 1 ||
      std::memcmp(file.data(), kMagic, TimeChartFile::kMagicSize) != 0 ||
      ram.load32(W::kFile) != 0) {
    throw std::invalid_argument(kUnusableChartInputsMessage);
  }
  WorkspaceCursor pieces(workspace, end);
  // Alignment can use up space the size test did not count: a workspace at 0x1008 exactly as long
  // as the file fails here, still before any write.
  const std::uint32_t placed = pieces.place(file.size());

  // Any throw from here on leaves before commit, which undoes the words already stored.
  GuestTransaction transaction(ram);
  ram.write(placed, file);
  ram.store32(W::kFile, placed);
  ram.store32(BuildWords::kChartState, 0);
  for (const std::uint32_t word : BuildWords::kChartMarks) ram.store32(word, 0xFFFFFFFF);
  ram.store8(BuildWords::kClearedByte, 0);
  ram.store32(BuildWords::kFileSlot6, 0);
  ram.store32(BuildWords::kFileSlot6 + 4, 0xFFFFFFFF);

  ChartReader reader(file, placed);
  const std::uint16_t row_values = reader.value();
  ram.store32(W::kRowValueCount, row_values);
  // Taken after the count has been consumed, so the stored address is that of the first row value,
  // not of the count.
  ram.store32(BuildWords::kRowValues, reader.address());
  reader.skip(2ull * row_values);

  const std::uint16_t titles = reader.value();
  ram.store32(W::kTitleCount, titles);
  // The titles vary in length, so a table of their addresses is built behind the file to let a
  // title ID index them directly.
  const std::uint32_t title_table = pieces.place(4ull * titles);
  ram.store32(W::kTitleTable, title_table);
  for (std::uint32_t j = 0; j < titles; ++j) ram.store32(title_table + 4 * j, reader.string());

  const std::uint16_t wide_records = reader.value();
  ram.store32(BuildWords::kWideRecordCount, wide_records);
  ram.store32(BuildWords::kWideRecords, reader.address());
  reader.skip(std::uint64_t{kWideRecordSize} * wide_records);

  // Kept beyond this section: the flag bitmap below is sized from this count.
  const std::uint16_t flags = reader.value();
  ram.store32(BuildWords::kFirstRecordCount, flags);
  ram.store32(BuildWords::kFirstRecords, reader.address());
  reader.skip(std::uint64_t{kNarrowRecordSize} * flags);

  const std::uint16_t second_records = reader.value();
  ram.store32(BuildWords::kSecondRecordCount, second_records);
  ram.store32(BuildWords::kSecondRecords, reader.address());
  reader.skip(std::uint64_t{kNarrowRecordSize} * second_records);

  for (const std::uint32_t word : BuildWords::kStrings) ram.store32(word, reader.string());
  for (std::uint32_t c = 0; c < TimeChartFile::kColumns; ++c) {
    ram.store32(W::kHeadings + 4 * c, reader.string());
  }

  const std::uint16_t groups = reader.value();
  if (groups > TimeChartFile::kMaxGroups) throw std::runtime_error(kChartGroupCapacityMessage);
  ram.store32(BuildWords::kGroupCount, groups);
  for (std::uint32_t g = 0; g < groups; ++g) {
    // Unlike the sections above, the stored address is that of the group's own count, so a reader
    // of the group starts there.
    ram.store32(BuildWords::kGroups + 4 * g, reader.address());
    const std::uint16_t entries = reader.value();
    reader.skip(4);
    for (std::uint32_t e = 0; e < entries; ++e) {
      const std::uint16_t length = reader.value();
      // The length counts its own value: 3 means two more values, 4 bytes to skip. Zero would make
      // length - 1 negative.
      if (length == 0) throw std::runtime_error(kInvalidChartGroupMessage);
      reader.skip(2ull * (length - 1));
    }
  }

  const std::uint32_t block = reader.address();
  reader.skip(TimeChartFile::kBlockSize);
  ram.store32(BuildWords::kBlockHalves[0], block);
  ram.store32(BuildWords::kBlockHalves[1], block + TimeChartFile::kBlockSize / 2);

  for (std::uint32_t k = 0; k < TimeChartFile::kLists; ++k) {
    const std::uint16_t entries = reader.value();
    ram.store32(BuildWords::kListCounts + 4 * k, entries);
    ram.store32(BuildWords::kListEntries + 4 * k, reader.address());
    for (std::uint32_t e = 0; e < entries; ++e) {
      // Each entry is two counted runs back to back. The second count lies directly after the
      // first run, so these two statements cannot be swapped.
      reader.skip(std::uint64_t{kListCellSize} * reader.value());
      reader.skip(std::uint64_t{kListRuleSize} * reader.value());
    }
  }

  // One bit per record of the first narrow section, rounded up to whole bytes: 9 records need 2
  // bytes.
  const std::uint32_t flag_bytes = (flags + 7u) / 8;
  ram.store32(BuildWords::kFlagCount, flags);
  for (const std::uint32_t word : BuildWords::kFlagBytes) ram.store32(word, flag_bytes);

  // One record more than there are row values, the same limit read_chart_titles applies: 23 values
  // give 24 * 88 = 2112 bytes for each of the two tables.
  const std::uint64_t row_bytes = std::uint64_t{TimeChartRowRecord::kSize} * (row_values + 1u);
  const std::uint32_t bitmap = pieces.place(flag_bytes);
  fill_zero(ram, bitmap, flag_bytes);
  ram.store32(W::kFlagBitmap, bitmap);
  // Only the bitmap is zeroed; both row tables and the view keep whatever the workspace held.
  // Clearing kOpen below keeps read_chart_titles away from them until the chart is opened.
  ram.store32(W::kRows, pieces.place(row_bytes));
  ram.store32(W::kSecondRows, pieces.place(row_bytes));
  reset_menu_view(ram, kMenuTemplate);
  ram.store32(W::kView, pieces.place(TimeChartViewRecord::kSize));

  ram.store32(W::kBuilt, 1);
  ram.store32(W::kOpen, 0);
  for (const std::uint32_t word : BuildWords::kClearedWords) ram.store32(word, 0);
  transaction.commit();
}

TimeChartView read_chart_titles(GuestRam& ram) {
  TimeChartView chart;
  if (ram.load32(W::kBuilt) == 0 || ram.load32(W::kOpen) == 0) return chart;
  const std::uint32_t view = ram.load32(W::kView);
  chart.cursor_row = static_cast<std::int32_t>(ram.load32(view + TimeChartViewRecord::kCursorRow));
  chart.cursor_column =
      static_cast<std::int32_t>(ram.load32(view + TimeChartViewRecord::kCursorColumn));
  chart.first_row = static_cast<std::int32_t>(ram.load32(view + TimeChartViewRecord::kFirstRow));
  const std::uint32_t rows = ram.load32(W::kRowCount);
  const std::uint32_t columns = ram.load32(W::kColumnCount);
  // Bounds both loops before any row is read. The sum is 64-bit so a count of 0xFFFFFFFF does not
  // wrap to 0. Four columns just fit a record: the last cell starts at 12 + 20 * 3 = 72 and its
  // mark at 84, the final word of the 88 bytes.
  if (rows > std::uint64_t{ram.load32(W::kRowValueCount)} + 1 ||
      columns > TimeChartFile::kColumns) {
    throw std::runtime_error(kCorruptChartDimensionsMessage);
  }
  // All four headings are read, even when fewer columns are in use.
  for (std::uint32_t c = 0; c < TimeChartFile::kColumns; ++c) {
    chart.headings[c] = text_at(ram, ram.load32(W::kHeadings + 4 * c));
  }
  const std::uint32_t records = ram.load32(W::kRows);
  const std::uint32_t titles = ram.load32(W::kTitleCount);
  const std::uint32_t title_table = ram.load32(W::kTitleTable);
  for (std::uint32_t b = 0; b < rows; ++b) {
    const std::uint32_t record = records + TimeChartRowRecord::kSize * b;
    chart.rows.push_back(
        TimeChartRow{static_cast<std::int32_t>(ram.load32(record + TimeChartRowRecord::kHour)),
                     static_cast<std::int32_t>(ram.load32(record + TimeChartRowRecord::kMinute))});
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::uint32_t cell =
          record + TimeChartRowRecord::kCells + TimeChartRowRecord::kCellSize * c;
      // Unmarked cells are left out and their title ID is not checked, so cells is sparse and each
      // entry carries its own row and column.
      if (ram.load32(cell + TimeChartRowRecord::kMarked) == 0) continue;
      const std::uint32_t id = ram.load32(cell + TimeChartRowRecord::kTitleId);
      // Tested before the ID indexes the title table, which has exactly this many entries.
      if (id >= titles) throw std::runtime_error(kUnrecognizedChartTitleMessage);
      chart.cells.push_back(TimeChartCell{
          static_cast<std::int32_t>(b), static_cast<std::int32_t>(c), static_cast<std::int32_t>(id),
          text_at(ram, ram.load32(title_table + 4 * id))});
    }
  }
  return chart;
}

// Does not test kBuilt or kOpen, so having the chart in a fit state for the routine is up to the
// caller.
std::uint64_t run_guest_1AC598(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               std::uint32_t a0) {
  return NestedGuestCall(dispatcher, ram, kTimeChartRoutine, a0, 0, 0, 0, nullptr);
}

}  // namespace hq7
