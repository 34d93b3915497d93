/*
 * Checks that build_time_chart copies a chart file into a guest workspace, lays out its working
 * pieces behind it and publishes their addresses in fixed guest words, and that read_chart_titles
 * turns the resulting records back into a view. Files come from a builder that also reports the
 * offset of each section, so expected addresses are computed from those. A build needs the word at
 * 0x2381B8 to be zero beforehand, which is why tests start from fresh RAM. Refused builds must
 * leave guest memory as it was.
 */
#include "text/time_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/time_chart_builder.h"
#include "font_testing.h"
#include "resident_file_testing.h"

namespace hq7 {
namespace {

using fixtures::build_time_chart_file;
using fixtures::BuiltTimeChart;
using fixtures::TimeChartContents;
using namespace font_testing;

// The address is a multiple of 16, so the file lands exactly at the start of the workspace.
constexpr std::uint32_t kWorkspace = 0x1330000;
constexpr std::uint32_t kWorkspaceSize = 0x20000;
constexpr std::uint32_t kMenuTemplate = 0x2319D0;

// A multiple of 16 stays as it is; 17 becomes 32.
std::uint32_t align16(std::uint32_t value) { return (value + 15) & ~15u; }

// A session image with the menu template and something in every byte of the workspace.
void prepare_image(GuestRam& ram) {
  // A non-zero fill lets the tests tell bytes that were cleared from bytes that were never
  // written.
  for (std::uint32_t i = 0; i < kWorkspaceSize; ++i) ram.store8(kWorkspace + i, 0xCC);
  // The values run from 0x90 to 0xC7, all different and within a byte, so a shifted or short copy
  // shows up.
  for (std::uint32_t i = 0; i < 56; ++i) ram.store8(kMenuTemplate + i, 0x90 + i);
  // The build must set these words to 0; starting from 9 proves that it writes them.
  for (const std::uint32_t word : {0x238954u, 0x238AD8u, 0x2381D4u, 0x2381D8u, 0x2381E0u}) {
    ram.store32(word, 9);
  }
  ram.store8(0x1E4BF18, 9);
}

struct Word {
  std::uint32_t address, value;
};

// Runs once with the file's default size and once padded to 66,628 bytes, to show that the pieces
// follow the file's full size and not the end of its last section.
TEST(TimeChart, BuildPlacesEverySectionAndPiece) {
  for (const bool whole_member : {false, true}) {
    TimeChartContents contents;
    if (whole_member) contents.total_size = 66'628;
    const BuiltTimeChart chart = build_time_chart_file(contents);
    GuestRam ram;
    prepare_image(ram);
    build_time_chart(ram, kWorkspace, kWorkspaceSize, chart.bytes);
    // Whatever transaction the build uses must be closed when it returns.
    EXPECT_FALSE(ram.in_transaction());

    const std::uint32_t f = kWorkspace;
    std::vector<std::uint8_t> placed(chart.size());
    ram.read(f, placed);
    EXPECT_EQ(placed, chart.bytes);
    // Each piece starts at the next multiple of 16: title addresses (W0), flag bitmap (W1), two
    // blocks of four 88-byte rows (W2, W3) and the chart view (W4). For 66,628 bytes the offsets
    // from f are 66,640, 66,656, 66,672, 67,024 and 67,376.
    const std::uint32_t w0 = align16(f + chart.size());
    const std::uint32_t w1 = align16(w0 + 4 * 3);
    const std::uint32_t w2 = align16(w1 + 2);
    const std::uint32_t w3 = align16(w2 + 4 * 88);
    const std::uint32_t w4 = align16(w3 + 4 * 88);
    // Published record addresses skip the two bytes in front of the records, hence the + 2; the
    // counts are published in words of their own.
    std::vector<Word> words = {
        {0x2381B8, f},
        {0x238954, 0},
        {0x238958, 0xFFFFFFFF},
        {0x23895C, 0xFFFFFFFF},
        {0x238AD8, 0},
        {0x238ADC, 0xFFFFFFFF},
        {0x238960, 3},
        {0x238964, f + 18},
        {0x238968, 3},
        {0x23896C, 2},
        {0x238970, f + chart.wide_records + 2},
        {0x238974, 11},
        {0x238978, f + chart.first_records + 2},
        {0x23897C, 1},
        {0x238980, f + chart.second_records + 2},
        {0x238984, f + chart.strings[0]},
        {0x238994, f + chart.strings[1]},
        {0x238988, 2},
        {0x1E4BF28, f + chart.groups[0]},
        {0x1E4BF2C, f + chart.groups[1]},
        {0x23898C, f + chart.block},
        {0x238990, f + chart.block + 32},
        {0x238998, 11},
        {0x23899C, 2},
        {0x239E88, 2},
        {0x2381BC, w0},
        {0x2381C0, w1},
        {0x2381C4, w2},
        {0x2381C8, w3},
        {0x2381DC, w4},
        {0x2381D0, 1},
        {0x2381D4, 0},
        {0x2381D8, 0},
        {0x2381E0, 0},
    };
    for (std::uint32_t j = 0; j < 3; ++j) words.push_back({w0 + 4 * j, f + chart.titles[j]});
    for (std::uint32_t c = 0; c < 4; ++c)
      words.push_back({0x1E4BF40 + 4 * c, f + chart.headings[c]});
    // The second list is empty and still gets an address just past its two leading bytes.
    const std::uint32_t list_counts[] = {1, 0, 2, 1};
    for (std::uint32_t k = 0; k < 4; ++k) {
      words.push_back({0x1E4BF50 + 4 * k, list_counts[k]});
      words.push_back({0x1E4BF60 + 4 * k, f + chart.lists[k] + 2});
    }
    for (const Word w : words) {
      EXPECT_EQ(ram.load32(w.address), w.value) << std::hex << w.address << " " << whole_member;
    }
    EXPECT_EQ(ram.load8(0x1E4BF18), 0u);
    EXPECT_EQ(ram.load16(w1), 0u) << "the flag bitmap is cleared";
    EXPECT_EQ(ram.load8(w1 + 2), 0xCCu) << "and no more";
    EXPECT_EQ(ram.load8(w2), 0xCCu) << "the row records are the chart routines' to fill";
    for (std::uint32_t i = 0; i < 56; ++i) EXPECT_EQ(ram.load8(0x1E4AB68 + i), 0x90 + i);
  }
}

// The flag bitmap holds one bit for each of the E first records, rounded up to whole bytes: 8 need
// 1 byte and 9 need 2. Cases that leave E alone keep the default 11, so 2 bytes.
TEST(TimeChart, PiecesFollowTheSectionsSizes) {
  struct Case {
    const char* name;
    std::function<void(TimeChartContents&)> apply;
    std::uint32_t flag_bytes;
  };
  const Case cases[] = {
      {"E = 0: W2 starts at W1", [](TimeChartContents& s) { s.first_records = 0; }, 0},
      {"E = 8", [](TimeChartContents& s) { s.first_records = 8; }, 1},
      {"E = 9", [](TimeChartContents& s) { s.first_records = 9; }, 2},
      {"six groups",
       [](TimeChartContents& s) {
         // Six groups are the most a chart may have; seven are refused in a later test.
         s.groups = {{1}, {2}, {3}, {1, 1}, {4, 2}, {1, 1, 1}};
       },
       2},
      {"no titles, no rows, empty lists",
       [](TimeChartContents& s) {
         s.titles.clear();
         s.row_values = 0;
         s.lists = {};
       },
       2},
  };
  for (const Case& c : cases) {
    TimeChartContents contents;
    c.apply(contents);
    const BuiltTimeChart chart = build_time_chart_file(contents);
    GuestRam ram;
    build_time_chart(ram, kWorkspace, kWorkspaceSize, chart.bytes);
    const std::uint32_t w0 = align16(kWorkspace + chart.size());
    const std::uint32_t w1 = align16(w0 + 4 * static_cast<std::uint32_t>(contents.titles.size()));
    const std::uint32_t w2 = align16(w1 + c.flag_bytes);
    // There is one row more than row_values. With 0 the block is a single row of 88 bytes, which
    // alignment pads to 96 before the next piece.
    const std::uint32_t rows = 88 * (contents.row_values + 1u);
    EXPECT_EQ(ram.load32(0x2381C0), w1) << c.name;
    EXPECT_EQ(ram.load32(0x2381C4), w2) << c.name;
    EXPECT_EQ(ram.load32(0x2381C8), align16(w2 + rows)) << c.name;
    EXPECT_EQ(ram.load32(0x2381DC), align16(align16(w2 + rows) + rows)) << c.name;
    EXPECT_EQ(ram.load32(0x23899C), c.flag_bytes) << c.name;
    EXPECT_EQ(ram.load32(0x238988), contents.groups.size()) << c.name;
  }
}

// Bad arguments give invalid_argument, while a workspace that runs out or a damaged section gives
// runtime_error. Each change is made through references to the RAM, address, size and file of that
// case alone.
TEST(TimeChart, EachUnusableInputIsRefusedWithGuestMemoryUntouched) {
  struct Damage {
    const char* name;
    std::function<void(GuestRam&, std::uint32_t&, std::uint32_t&, std::vector<std::uint8_t>&)>
        apply;
    Outcome expected;
  };
  const BuiltTimeChart good = build_time_chart_file();
  const auto unusable = refusal<std::invalid_argument>(kUnusableChartInputsMessage);
  const auto exhausted = refusal<std::runtime_error>(kChartWorkspaceExhaustedMessage);
  const auto chart_file = [](const std::function<void(TimeChartContents&)>& change) {
    TimeChartContents contents;
    change(contents);
    return build_time_chart_file(contents).bytes;
  };
  const Damage damages[] = {
      {"workspace 0", [](GuestRam&, auto& w, auto&, auto&) { w = 0; }, unusable},
      {"past 32 MiB", [](GuestRam&, auto& w, auto& s, auto&) { w = kGuestRamSize - s + 16; },
       unusable},
      {"address + size wraps 32 bits",
       [](GuestRam&, auto& w, auto& s, auto&) { w = 0xFFFFFFFFu - s + 0x101; }, unusable},
      {"workspace smaller than the file",
       [](GuestRam&, auto&, auto& s, auto& f) { s = static_cast<std::uint32_t>(f.size()) - 1; },
       unusable},
      {"17 bytes", [](GuestRam&, auto&, auto&, auto& f) { f.resize(17); }, unusable},
      {"magic", [](GuestRam&, auto&, auto&, auto& f) { f[11] = '5'; }, unusable},
      {"magic without its NUL", [](GuestRam&, auto&, auto&, auto& f) { f[12] = ' '; }, unusable},
      {"built already", [](GuestRam& r, auto&, auto&, auto&) { r.store32(0x2381B8, 0x1340000); },
       unusable},
      {"misaligned workspace loses the file's room",
       [](GuestRam&, auto& w, auto& s, auto& f) {
         // Aligning the address skips 12 bytes, so the file needs its size + 12 and gets one byte
         // less. The size still exceeds the file's, so this counts as exhaustion and not as an
         // unusable argument.
         w = kWorkspace + 4;
         s = static_cast<std::uint32_t>(f.size()) + 11;
       },
       exhausted},
      {"no room for the title table",
       [](GuestRam&, auto&, auto& s, auto& f) {
         // Three title addresses take 12 bytes; 11 are left.
         s = align16(static_cast<std::uint32_t>(f.size())) + 11;
       },
       exhausted},
      {"no room for the chart view",
       [&](GuestRam&, auto&, auto& s, auto& f) {
         // The sum covers the file, the title table, 16 bytes for the padded bitmap and two row
         // blocks of 352 bytes. The chart view needs 32 bytes and finds 31.
         s = align16(align16(static_cast<std::uint32_t>(f.size())) + 12) + 16 + 2 * 352 + 31;
       },
       exhausted},
      {"seven groups",
       [&](GuestRam&, auto&, auto&, auto& f) {
         f = chart_file([](TimeChartContents& s) { s.groups.assign(7, {1}); });
       },
       refusal<std::runtime_error>(kChartGroupCapacityMessage)},
      {"group entry of length 0",
       [&](GuestRam&, auto&, auto&, auto& f) {
         // The zero sits between valid lengths in the second group, so each entry has to be
         // checked, not just the first.
         f = chart_file([](TimeChartContents& s) { s.groups = {{1}, {2, 0, 1}}; });
       },
       refusal<std::runtime_error>(kInvalidChartGroupMessage)},
      {"file ends right after a title's NUL",
       [&](GuestRam&, auto&, auto&, auto& f) { f.resize(good.titles[1] + 8); },
       refusal<std::runtime_error>(kTruncatedChartSectionMessage)},
  };
  for (const Damage& damage : damages) {
    GuestRam ram;
    prepare_image(ram);
    std::uint32_t workspace = kWorkspace;
    std::uint32_t size = kWorkspaceSize;
    std::vector<std::uint8_t> file = good.bytes;
    damage.apply(ram, workspace, size, file);
    // Taken after the damage, because a case may itself write to RAM; only changes made by the
    // build should count.
    const ImageSnapshot before(ram);
    EXPECT_EQ(outcome_of([&] { build_time_chart(ram, workspace, size, file); }), damage.expected)
        << damage.name;
    EXPECT_TRUE(before.matches(ram)) << damage.name;
    EXPECT_FALSE(ram.in_transaction()) << damage.name;
  }

  resident_testing::expect_refused_inside_a_transaction(
      [&](GuestRam& ram) { build_time_chart(ram, kWorkspace, kWorkspaceSize, good.bytes); });
}

TEST(TimeChart, AFileCutAnywhereBeforeItsListsEndIsTruncated) {
  const BuiltTimeChart chart = build_time_chart_file();
  // The section starts, where a cut also leaves guest memory as it was.
  std::vector<std::uint32_t> starts = {
      chart.row_values,     chart.title_count,  chart.wide_records, chart.first_records,
      chart.second_records, chart.strings[0],   chart.strings[1],   chart.headings[3],
      chart.group_count,    chart.groups[1],    chart.block,        chart.lists[0],
      chart.lists[3],       chart.lists_end - 1};
  // Title offsets are added as well, so cuts inside the title section are compared too.
  starts.insert(starts.end(), chart.titles.begin(), chart.titles.end());
  // One RAM serves all the cuts. This works only because a refused build leaves 0x2381B8 at zero;
  // otherwise the next length would be refused as already built.
  GuestRam ram;
  prepare_image(ram);
  const ImageSnapshot before(ram);
  // Starts at 18 because shorter files are refused as unusable input, with another message. A cut
  // at lists_end itself must succeed.
  for (std::uint32_t length = 18; length < chart.lists_end; ++length) {
    const std::span<const std::uint8_t> cut(chart.bytes.data(), length);
    ASSERT_EQ(outcome_of([&] { build_time_chart(ram, kWorkspace, kWorkspaceSize, cut); }),
              refusal<std::runtime_error>(kTruncatedChartSectionMessage))
        << length;
    if (std::find(starts.begin(), starts.end(), length) != starts.end()) {
      EXPECT_TRUE(before.matches(ram)) << length;
    }
  }
  // Nothing after the lists is read.
  build_time_chart(ram, kWorkspace, kWorkspaceSize,
                   std::span<const std::uint8_t>(chart.bytes.data(), chart.lists_end));
  EXPECT_EQ(ram.load32(0x2381B8), kWorkspace);
}

// Builds the default chart and then plays the part of the chart routines, writing rows, times and
// cells straight into the records that the build only reserved.
class ChartTitlesTest : public testing::Test {
 protected:
  ChartTitlesTest() {
    build_time_chart(ram_, kWorkspace, kWorkspaceSize, chart_.bytes);
    // The addresses are read back from the published words, so the helpers write where the reader
    // will look.
    rows_ = ram_.load32(0x2381C4);
    view_ = ram_.load32(0x2381DC);
  }
  void open_screen(std::uint32_t rows, std::uint32_t columns) {
    // A non-zero word here marks the screen as open; until then the reader returns an empty view.
    ram_.store32(0x2381D4, 1);
    ram_.store32(0x2389A0, rows);
    ram_.store32(0x2389A4, columns);
  }
  void set_time(std::uint32_t row, std::int32_t hour, std::int32_t minute) {
    // Hour and minute are the first two words of an 88-byte row, stored as raw bits so that -1
    // survives the trip.
    ram_.store32(rows_ + 88 * row, static_cast<std::uint32_t>(hour));
    ram_.store32(rows_ + 88 * row + 4, static_cast<std::uint32_t>(minute));
  }
  void set_cell(std::uint32_t row, std::uint32_t column, std::uint32_t id, bool marked) {
    // Cells of 20 bytes follow a 12-byte row head, with the title ID first and the mark 12 bytes
    // in. Row 1, column 2 starts at 88 + 12 + 40 = 140. In column 3 the mark fills bytes 84 to 87,
    // the last of the row, so column 4 would fall into the next one.
    const std::uint32_t cell = rows_ + 88 * row + 12 + 20 * column;
    ram_.store32(cell, id);
    ram_.store32(cell + 12, marked ? 1 : 0);
  }

  BuiltTimeChart chart_ = build_time_chart_file();
  GuestRam ram_;
  std::uint32_t rows_ = 0;
  std::uint32_t view_ = 0;
};

TEST_F(ChartTitlesTest, TheReaderGivesTheMarkedCellsOfTheOpenScreen) {
  EXPECT_EQ(read_chart_titles(ram_), TimeChartView{}) << "the screen has not opened";
  open_screen(4, 3);
  // Three different values keep the words apart: + 4 is the first row, + 8 the cursor column and +
  // 12 the cursor row.
  ram_.store32(view_ + 4, 1);
  ram_.store32(view_ + 8, 2);
  ram_.store32(view_ + 12, 3);
  set_time(0, -1, 0);
  set_time(1, 9, 30);
  set_time(2, 12, 5);
  set_time(3, 23, 59);
  set_cell(0, 0, 2, true);
  set_cell(1, 1, 0, true);
  // There are only three titles, so ID 7 would be refused if the reader looked at it. The two
  // cells with ID 9 below work the same way.
  set_cell(1, 2, 7, false);  // unmarked: never read
  set_cell(2, 2, 1, true);
  set_cell(3, 3, 9, true);  // past the column count
  set_cell(4, 0, 9, true);  // past the row count
  // A heading and a title whose address is 0 read as empty.
  ram_.store32(0x1E4BF44, 0);
  // Entry 1 of the title table, which the marked cell in row 2 uses.
  ram_.store32(ram_.load32(0x2381BC) + 4, 0);

  TimeChartView expected;
  expected.cursor_row = 3;
  expected.cursor_column = 2;
  expected.first_row = 1;
  expected.headings = {"Hall", "", "Tower", "Cellar"};
  expected.rows = {{-1, 0}, {9, 30}, {12, 5}, {23, 59}};
  expected.cells = {{0, 0, 2, "Letter"}, {1, 1, 0, "Dawn call"}, {2, 2, 1, ""}};
  EXPECT_EQ(read_chart_titles(ram_), expected);
}

// The default chart allows four rows, four columns and title IDs 0 to 2. The marked cell is the
// last one within those limits, and the cases with bad dimensions use a valid ID so that only the
// dimensions can be at fault.
TEST_F(ChartTitlesTest, TheReaderRefusesDimensionsAndTitlesOutsideTheChart) {
  struct Case {
    const char* name;
    std::uint32_t rows, columns, id;
    std::string message;
  };
  const Case cases[] = {
      {"R + 1 rows and four columns", 4, 4, 2, ""},
      {"R + 2 rows", 5, 4, 2, kCorruptChartDimensionsMessage},
      {"five columns", 4, 5, 2, kCorruptChartDimensionsMessage},
      {"title ID T", 4, 4, 3, kUnrecognizedChartTitleMessage},
      {"title ID -1", 4, 4, 0xFFFFFFFF, kUnrecognizedChartTitleMessage},
  };
  for (const Case& c : cases) {
    open_screen(c.rows, c.columns);
    set_cell(3, 3, c.id, true);
    const Outcome outcome = outcome_of([&] { read_chart_titles(ram_); });
    if (c.message.empty()) {
      EXPECT_EQ(outcome, Outcome{}) << c.name;
    } else {
      EXPECT_EQ(outcome, refusal<std::runtime_error>(c.message)) << c.name;
    }
  }
}

TEST(TimeChartRoutine, RunsOnTheNextNestingLevelWithoutServices) {
  fixtures::GuestMachine machine;
  machine.table.add(0x1AC598, resident_testing::noting_routine<-1>);
  // The routine's -1 must come back as all 64 bits set, not just the low 32. The first traced word
  // is the argument 3.
  EXPECT_EQ(run_guest_1AC598(machine.dispatcher(), machine.ram, 3), ~std::uint64_t{0});
  EXPECT_EQ(fixtures::read_trace(machine.ram),
            (std::vector<std::uint32_t>{3, 0, 0, 0, 0x1A04000, 0}));
}

}  // namespace
}  // namespace hq7
