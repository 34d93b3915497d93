// The time chart's layout: the row builder that fills a row array for four story values, counts
// the rows and columns that show and finds where a label lies; the row values and cell of one row
// and column of the second row array; and the address of a label entry. The card screens' page
// runner asks them for a save's place in the chart.

#include <array>
#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/menu/menu_screens.h"

namespace hq7 {

namespace {

// Turns the chart's packed tables into an array of 88-byte rows in guest memory and looks
// positions up in it. guest_1ACA08 has lay_out_rows fill the array and store the counts, then
// searches the label table, the linked names and the fixed labels, in that order. guest_1AD580
// runs the same build on the second array and reads one cell, so each successful lookup rewrites
// that array. A routine that calls guest code may be re-entered at the call site plus 8, so what
// must outlive a call sits in saved registers or the guest frame, not in C++ locals.
inline constexpr char kChartRowOutsideRecordsMessage[] = "1ACA08 chart row outside its row records";

struct Routine {
  static constexpr std::uint32_t kBuildRows = 0x1ACA08;
  static constexpr std::uint32_t kRowValues = 0x1AD580;
  static constexpr std::uint32_t kLabelEntry = 0x1AD730;
};

constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kStringCompare = 0x1FDA0C;
constexpr std::uint32_t kMemoryCompare = 0x1FC490;
constexpr std::uint32_t kLinkedLabel = 0x10C898;

// The chart workspace's words.
struct Chart {
  // Zero here means there is no chart: the builder and the label lookup then answer 0 before
  // touching any other table.
  static constexpr std::uint32_t kBase = 0x2381B8;
  static constexpr std::uint32_t kNodeBits = 0x2381C0;
  static constexpr std::uint32_t kSecondRows = 0x2381C8;
  // The highest valid row index, not a row count: loops run up to and including it, so a value of
  // 9 stands for ten rows.
  static constexpr std::uint32_t kLastRow = 0x238960;  // count1
  static constexpr std::uint32_t kRowPairs = 0x238964;
  static constexpr std::uint32_t kLabelCount = 0x23897C;
  static constexpr std::uint32_t kLabels = 0x238980;
  static constexpr std::uint32_t kLabelSize = 14;
  static constexpr std::uint32_t kSeedCells = 0x23898C;
  static constexpr std::uint32_t kExtraSeedCells = 0x238990;
  // One word per column, four in all, which ends exactly where the four item list addresses at
  // kItems begin.
  static constexpr std::uint32_t kItemCounts = 0x1E4BF50;
  static constexpr std::uint32_t kItems = 0x1E4BF60;
  static constexpr std::uint32_t kFixedLabels = 0x231A80;
  static constexpr std::uint32_t kFixedLabelStride = 16;
  static constexpr std::uint32_t kColumns = 4;
  // Conditions name variables by number, and the values array starts at this one: variable 403 is
  // read at values + 12.
  static constexpr std::uint32_t kFirstVariable = 400;
};

// ChartRow: two row values and four cells of five words.
struct Row {
  // Two row words and four cells of 20 bytes: 8 + 4 * 20 = 88. A change to the cell size or the
  // column count has to change this too.
  static constexpr std::uint32_t kSize = 88;
  static constexpr std::uint32_t kFirst = 0;
  static constexpr std::uint32_t kSecond = 4;
  static constexpr std::uint32_t kCellSize = 20;
  static constexpr std::uint32_t kValue = 0;
  static constexpr std::uint32_t kTitle = 4;
  static constexpr std::uint32_t kNode = 8;
  static constexpr std::uint32_t kLabel = 12;
  static constexpr std::uint32_t kShown = 16;

  static constexpr std::uint32_t at(std::uint32_t rows, std::uint32_t row) {
    return rows + kSize * row;
  }
  // The 8 skips the two row values. Row 2, column 1 lies at rows + 176 + 8 + 20 = rows + 204.
  static constexpr std::uint32_t cell(std::uint32_t rows, std::uint32_t row, std::uint32_t column) {
    return at(rows, row) + 8 + kCellSize * column;
  }
};

// Indexed by the number of the fixed label that matched: labels 0 to 2 lie in column 0, 3 and 4 in
// column 1, 5 in column 2, 6 and 7 in column 3.
constexpr std::array<std::uint32_t, 8> kFixedLabelColumns = {0, 0, 0, 1, 1, 2, 3, 3};
// Bounds the walk along linked names, which would never end if the links formed a ring.
constexpr std::uint32_t kLinkLimit = 1024;

// The frame's words: the arguments and the builder's working words.
struct F {
  // The words up to kFoundColumn hold guest addresses, five of them result addresses or the row
  // array handed in by the caller. They stay below offset 48, where the saved registers begin.
  static constexpr std::uint32_t kRows = 0;
  static constexpr std::uint32_t kRowCount = 4;
  static constexpr std::uint32_t kFoundLabel = 8;
  static constexpr std::uint32_t kFoundRow = 12;
  static constexpr std::uint32_t kFoundColumn = 16;
  static constexpr std::uint32_t kLabelName = 20;
  static constexpr std::uint32_t kExtraRow = 24;
  static constexpr std::uint32_t kFirstCell = 28;
  static constexpr std::uint32_t kSeeds = 32;
  // Equal to the frame size, so once the frame is open this offset reaches the first stack word of
  // the caller. Resizing the frame means moving this with it.
  static constexpr std::uint32_t kShowAll = 128;  // the caller's sp+0
};
// s0 the column count's word, s1 the variable values, s2 the show-all flag, s3 the label entry
// under comparison, s4 the link count, s5 the fixed label under comparison.
constexpr GuestFrame kBuildFrame{128,
                                 {{kS0, 48},
                                  {kS1, 56},
                                  {kS2, 64},
                                  {kS3, 72},
                                  {kS4, 80},
                                  {kS5, 88},
                                  {kS6, 96},
                                  {kS7, 104},
                                  {kFp, 112},
                                  {kRa, 120}}};

// The sites named for calls are resume points as well: the builder continues at site + 8, so each
// one needs its own case in the switch on ctx.pc.
struct BuildSites {
  static constexpr std::uint32_t kShowAllQuery = 0x1ACA68;
  static constexpr std::uint32_t kCompare = 0x1ACF90;
  static constexpr std::uint32_t kLink = 0x1AD0F0;
  static constexpr std::uint32_t kLinkLimitQuery = 0x1AD140;
  static constexpr std::uint32_t kFixedCompare = 0x1AD1B8;
  static constexpr std::uint32_t kNotFoundQuery = 0x1AD250;
  static constexpr std::uint32_t kCompareLoop = 0x1ACF70;
  static constexpr std::uint32_t kLinkLoop = 0x1AD0E0;
  static constexpr std::uint32_t kFixedLoop = 0x1AD1A0;
  static constexpr std::uint32_t kLayoutLoop = 0x1ACB00;
};

// For a result address this gives only the pointer; reaching the result itself takes a second load
// or store through it.
std::uint32_t frame_word(GuestCode& g, std::uint32_t offset) { return g.load32(g.sp() + offset); }

// One bit per node, lowest bit first: node 19 is bit 3 of byte 2. Nothing here bounds the node
// number.
bool node_bit(GuestCode& g, std::int32_t node) {
  const std::uint32_t byte = g.load32(Chart::kNodeBits) + static_cast<std::uint32_t>(node >> 3);
  return ((g.load8(byte) >> (node & 7)) & 1) != 0;
}

// A cell from a seed cell (four signed 16-bit values) or a cell entry (unsigned 16-bit values
// after its row).
void fill_cell(GuestCode& g, std::uint32_t cell, std::int32_t value, std::int32_t title,
               std::int32_t node, std::int32_t label, bool show_all, bool entry) {
  g.store32(cell + Row::kValue, static_cast<std::uint32_t>(value));
  g.store32(cell + Row::kTitle, static_cast<std::uint32_t>(title));
  g.store32(cell + Row::kNode, static_cast<std::uint32_t>(node));
  g.store32(cell + Row::kLabel, static_cast<std::uint32_t>(label));
  // With show_all set the node bits are not read at all. The two tests below still apply, so a
  // label of 0 hides a cell even then, and so does node 0 in a cell entry. A seed cell with node 0
  // goes by bit 0 instead.
  bool shown = show_all || node_bit(g, node);
  if (entry && node == 0) shown = false;
  if (label == 0) shown = false;
  g.store32(cell + Row::kShown, shown ? 1 : 0);
}

void fill_from_seed(GuestCode& g, std::uint32_t cell, std::uint32_t seed, bool show_all) {
  // Seed values are sign-extended, unlike those of cell entries, so a stored 0xFFFF becomes -1
  // here but 65535 there.
  const auto s16 = [&](std::uint32_t offset) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(g.load16(seed + offset)));
  };
  fill_cell(g, cell, s16(0), s16(2), s16(4), s16(6), show_all, false);
}

// Low byte first: the bytes 0x90 0x01 give 400. Reading byte by byte puts no alignment demand on
// the address.
std::uint32_t u16(GuestCode& g, std::uint32_t address) {
  return static_cast<std::uint32_t>(g.load8(address)) |
         static_cast<std::uint32_t>(g.load8(address + 1)) << 8;
}

// Rows 0 to kLastRow pass. Anything higher throws before a cell is written, since the write would
// land beyond the records.
void check_row(GuestCode& g, std::uint32_t row) {
  if (row > g.load32(Chart::kLastRow)) throw std::runtime_error(kChartRowOutsideRecordsMessage);
}

// Steps 3 to 10 of the builder: the rows laid out, their count and the column count stored.
void lay_out_rows(GuestCode& g, bool show_all) {
  // No guest call happens in here, so plain locals are enough. The order matters: clear, place the
  // items, settle the column count, count rows within those columns, then refill row 0 and append
  // the extra row.
  GuestContext& ctx = g.context();
  const std::uint32_t rows = frame_word(g, F::kRows);
  const std::uint32_t last_row = g.load32(Chart::kLastRow);
  const std::uint32_t pairs = g.load32(Chart::kRowPairs);
  // Row and column start at 0 on every build, but the found label's word is written only on a
  // match and otherwise keeps the caller's value.
  g.store32(frame_word(g, F::kFoundRow), 0);
  g.store32(frame_word(g, F::kFoundColumn), 0);
  for (std::uint32_t i = 0; i <= last_row; ++i) {
    // Each row's pair is two unsigned bytes, so an ordinary row value is 0 to 255 and cannot
    // collide with the -1 and -2 that mark row 0 and the extra row.
    g.store32(Row::at(rows, i) + Row::kFirst, g.load8(pairs + 2 * i));
    g.store32(Row::at(rows, i) + Row::kSecond, g.load8(pairs + 2 * i + 1));
    // Cells are cleared because the items fill only some of them; a cell left over from an earlier
    // build would otherwise still count as shown.
    for (std::uint32_t k = 0; k < Chart::kColumns; ++k) {
      for (std::uint32_t w = 0; w < Row::kCellSize; w += 4) g.store32(Row::cell(rows, i, k) + w, 0);
    }
    g.loop(BuildSites::kLayoutLoop);
  }
  const std::uint32_t seeds = g.load32(Chart::kSeedCells);
  g.store32(g.sp() + F::kSeeds, seeds);
  g.store32(g.sp() + F::kFirstCell, Row::cell(rows, 0, 0));
  g.store32(rows + Row::kFirst, 0xFFFFFFFF);
  g.store32(rows + Row::kSecond, 0);
  // Only column 0 of row 0 is seeded before the count, so row 0 can raise the row count through
  // this one cell. Items cannot overwrite it, as their row 0 has another meaning.
  fill_from_seed(g, Row::cell(rows, 0, 0), seeds, show_all);
  const std::uint32_t column_count_word = ctx.w(kS0);
  std::uint32_t columns = 1;
  g.store32(column_count_word, columns);
  const std::uint32_t values = ctx.w(kS1);
  for (std::uint32_t k = 0; k < Chart::kColumns; ++k) {
    bool any = false;
    std::uint32_t item = g.load32(Chart::kItems + 4 * k);
    const std::uint32_t count = g.load32(Chart::kItemCounts + 4 * k);
    for (std::uint32_t n = 0; n < count; ++n) {
      // An item is a condition count, 4 bytes per condition, a cell count and 10 bytes per cell.
      // With 2 conditions and 3 cells, the cell count lies at item + 10 and the next item at item
      // + 42.
      const std::uint32_t conditions = u16(g, item);
      const std::uint32_t cells_at = item + 2 + 4 * conditions;
      const std::uint32_t cells = u16(g, cells_at);
      const std::uint32_t next = cells_at + 2 + 10 * cells;
      // All conditions must match, and an item without conditions always holds. An item without
      // cells is skipped before any variable is read.
      bool holds = cells != 0;
      for (std::uint32_t c = 0; holds && c < conditions; ++c) {
        const std::uint32_t variable = u16(g, item + 2 + 4 * c);
        const std::uint32_t wanted = u16(g, item + 4 + 4 * c);
        const std::uint32_t word = values + 4 * (variable - Chart::kFirstVariable);
        holds = g.load32(word) == wanted;
      }
      for (std::uint32_t c = 0; holds && c < cells; ++c) {
        const std::uint32_t entry = cells_at + 2 + 10 * c;
        const std::uint32_t row = u16(g, entry);
        // Row 0 in a cell entry places no cell; it asks for the extra row below the others, and
        // the rest of the entry is ignored.
        if (row == 0) {
          g.store32(g.sp() + F::kExtraRow, 1);
          continue;
        }
        check_row(g, row);
        // Items are placed in list order, so a later item that holds replaces a cell an earlier
        // one put at the same row and column.
        const std::uint32_t cell = Row::cell(rows, row, k);
        fill_cell(g, cell, static_cast<std::int32_t>(u16(g, entry + 2)),
                  static_cast<std::int32_t>(u16(g, entry + 4)),
                  static_cast<std::int32_t>(u16(g, entry + 6)),
                  static_cast<std::int32_t>(u16(g, entry + 8)), show_all, true);
        any = any || g.load32(cell + Row::kShown) != 0;
      }
      // The step is taken whether or not the conditions held, as items vary in length and can only
      // be found one after the other.
      item = next;
      g.loop(BuildSites::kLayoutLoop + 0x40);
    }
    // The count reaches to the last column with something shown, empty ones before it included: if
    // only column 2 shows a cell, the count is 3. With none it stays 1.
    if (any) columns = k + 1;
  }
  if (show_all) columns = Chart::kColumns;
  g.store32(column_count_word, columns);
  std::uint32_t row_count = 0;
  for (std::uint32_t i = 0; i <= last_row; ++i) {
    for (std::uint32_t k = 0; k < columns; ++k) {
      // Ends as the highest shown row plus one, so gaps count too: cells shown in rows 1 and 4
      // give 5. Columns beyond the column count are left out.
      if (g.load32(Row::cell(rows, i, k) + Row::kShown) != 0) row_count = i + 1;
    }
  }
  g.store32(rows + Row::kFirst, 0xFFFFFFFF);
  g.store32(rows + Row::kSecond, 0);
  // Row 0 gets its remaining seed cells only now that the column count is known; each seed is 8
  // bytes.
  for (std::uint32_t k = 0; k < columns; ++k) {
    fill_from_seed(g, Row::cell(rows, 0, k), seeds + 8 * k, show_all);
  }
  // The first value, variable 400, being 99 asks for the extra row just as a cell entry with row 0
  // does.
  if (static_cast<std::int32_t>(g.load32(values)) == 99 || frame_word(g, F::kExtraRow) == 1) {
    // The extra row goes directly below the last counted row, which needs one more record: with
    // kLastRow at 9 and ten rows counted, this throws.
    check_row(g, row_count);
    const std::uint32_t extra = g.load32(Chart::kExtraSeedCells);
    bool shown = false;
    for (std::uint32_t k = 0; k < columns; ++k) {
      const std::uint32_t cell = Row::cell(rows, row_count, k);
      fill_from_seed(g, cell, extra + 8 * k, show_all);
      shown = shown || g.load32(cell + Row::kShown) != 0;
    }
    // If none of its cells show, the row stays uncounted, although its cells have been written.
    if (shown) {
      g.store32(Row::at(rows, row_count) + Row::kFirst, 0xFFFFFFFE);
      g.store32(Row::at(rows, row_count) + Row::kSecond, 0);
      ++row_count;
    }
  }
  g.store32(frame_word(g, F::kRowCount), row_count);
}

// The first shown cell with a node that carries label index e; stores it and answers true.
bool find_label_cell(GuestCode& g, std::uint32_t e) {
  const std::uint32_t rows = frame_word(g, F::kRows);
  const std::uint32_t row_count = g.load32(frame_word(g, F::kRowCount));
  const std::uint32_t columns = g.load32(g.context().w(kS0));
  // Rows are the outer loop, so with several matches the topmost row wins, then the leftmost
  // column.
  for (std::uint32_t i = 0; i < row_count; ++i) {
    for (std::uint32_t k = 0; k < columns; ++k) {
      const std::uint32_t cell = Row::cell(rows, i, k);
      if (g.load32(cell + Row::kShown) != 0 &&
          static_cast<std::int32_t>(g.load32(cell + Row::kNode)) >= 1 &&
          g.load32(cell + Row::kLabel) == e) {
        g.store32(frame_word(g, F::kFoundLabel), e);
        g.store32(frame_word(g, F::kFoundRow), i);
        g.store32(frame_word(g, F::kFoundColumn), k);
        return true;
      }
    }
  }
  return false;
}

std::uint64_t leave_built(GuestCode& g) {
  // The answer tells only whether any rows were laid out. A label that was not found does not turn
  // it into 0.
  const std::uint32_t row_count = g.load32(frame_word(g, F::kRowCount));
  g.context().set_w(kV0, static_cast<std::int32_t>(row_count) > 0 ? 1 : 0);
  kBuildFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1ACA08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = BuildSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kBuildRows:
      break;
    case S::kShowAllQuery + 8:
      goto after_show_all;
    case S::kCompare + 8:
      goto after_compare;
    case S::kLink + 8:
      goto after_link;
    case S::kLinkLimitQuery + 8:
      goto not_found;
    case S::kFixedCompare + 8:
      goto after_fixed_compare;
    case S::kNotFoundQuery + 8:
      return leave_built(g);
    default:
      raise_unknown_resume_point(Routine::kBuildRows, ctx.pc);
  }
  kBuildFrame.open(g);
  // The arguments move to the frame and saved registers before the first call, because the
  // argument registers are reused for the calls below and a resumed run starts with no locals.
  g.store32(g.sp() + F::kRows, ctx.w(kA0));
  g.store32(g.sp() + F::kRowCount, ctx.w(kA1));
  ctx.r(kS0) = ctx.r(kA2);
  g.store32(g.sp() + F::kFoundLabel, ctx.w(kA3));
  g.store32(g.sp() + F::kFoundRow, ctx.w(kT0));
  g.store32(g.sp() + F::kFoundColumn, ctx.w(kT1));
  ctx.r(kS1) = ctx.r(kT2);
  g.store32(g.sp() + F::kLabelName, ctx.w(kT3));
  g.store32(g.sp() + F::kExtraRow, 0);
  // A zero stack word shows everything without asking. A nonzero one leaves the choice to the
  // answer for option 13.
  ctx.set_w(kS2, 1);
  if (frame_word(g, F::kShowAll) != 0) {
    ctx.set_w(kA0, 13);
    if (!g.call(kOptionQuery, S::kShowAllQuery)) return 0;
    goto after_show_all;
  }
  goto laid_out;
after_show_all:
  ctx.set_w(kS2, ctx.w(kV0) != 0 ? 1 : 0);
laid_out:
  if (g.load32(Chart::kBase) == 0) {
    ctx.set_w(kV0, 0);
    kBuildFrame.close(g);
    return g.ret();
  }
  lay_out_rows(g, ctx.w(kS2) != 0);
  {
    const std::uint32_t name = frame_word(g, F::kLabelName);
    // Without a name there is nothing to look for, and the rows just built are the whole result.
    if (name == 0 || g.load8(name) == 0) return leave_built(g);
  }
  ctx.set_w(kS4, 0);
search:
  // Starts at 1 because label 0 in a cell means no label. Each linked name begins the search here
  // again.
  ctx.set_w(kS3, 1);
compare_entry:
  if (static_cast<std::int32_t>(ctx.w(kS3)) >=
      static_cast<std::int32_t>(g.load32(Chart::kLabelCount))) {
    goto follow_link;
  }
  ctx.set_w(kA0, g.load32(Chart::kLabels) + Chart::kLabelSize * ctx.w(kS3));
  ctx.set_w(kA1, frame_word(g, F::kLabelName));
  if (!g.call(kStringCompare, S::kCompare)) return 0;
after_compare:
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kS3, ctx.w(kS3) + 1);
    g.loop(S::kCompareLoop);
    goto compare_entry;
  }
  // A matching name is not enough: its label must sit in a shown cell. If it does not, the
  // remaining entries are skipped and the search goes on with the linked name.
  if (static_cast<std::int32_t>(g.load32(frame_word(g, F::kRowCount))) >= 1 &&
      find_label_cell(g, ctx.w(kS3))) {
    return leave_built(g);
  }
follow_link:
  if (ctx.w(kS4) >= kLinkLimit) {
    // The answer to this query is not used. Control falls to not_found, which asks for option 14
    // once more before leaving.
    ctx.set_w(kA0, 14);
    if (!g.call(kOptionQuery, S::kLinkLimitQuery)) return 0;
    goto not_found;
  }
  ctx.set_w(kA0, frame_word(g, F::kLabelName));
  if (!g.call(kLinkedLabel, S::kLink)) return 0;
after_link:
  if (ctx.w(kV0) != 0) {
    // The linked name replaces the one searched for, so the fixed labels further down are compared
    // with the last name of the chain, not the caller's.
    g.store32(g.sp() + F::kLabelName, ctx.w(kV0));
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    g.loop(S::kLinkLoop);
    goto search;
  }
  ctx.set_w(kS5, 0);
fixed_compare:
  if (ctx.w(kS5) >= kFixedLabelColumns.size()) goto not_found;
  ctx.set_w(kA0, Chart::kFixedLabels + Chart::kFixedLabelStride * ctx.w(kS5));
  ctx.set_w(kA1, frame_word(g, F::kLabelName));
  // The length passed is 11 bytes for the first fixed label and 10 for the other seven.
  ctx.set_w(kA2, ctx.w(kS5) == 0 ? 11 : 10);
  if (!g.call(kMemoryCompare, S::kFixedCompare)) return 0;
after_fixed_compare:
  if (ctx.w(kV0) == 0) {
    // Fixed labels have no entry in the label table, so the answer is label 0 in row 0, with only
    // the column telling them apart.
    g.store32(frame_word(g, F::kFoundLabel), 0);
    g.store32(frame_word(g, F::kFoundRow), 0);
    g.store32(frame_word(g, F::kFoundColumn), kFixedLabelColumns[ctx.w(kS5)]);
    return leave_built(g);
  }
  ctx.set_w(kS5, ctx.w(kS5) + 1);
  g.loop(S::kFixedLoop);
  goto fixed_compare;
not_found:
  ctx.set_w(kA0, 14);
  if (!g.call(kOptionQuery, S::kNotFoundQuery)) return 0;
  return leave_built(g);
}

// The two row values and the cell value and title of row i, column j of the second row array,
// after a build for the values at t2 and the label at t3. A row past the rows laid out, or a
// column past the four, answers as without a chart.
std::uint64_t guest_1AD580(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kBuildSite = 0x1AD5F0;
  constexpr GuestFrame kFrame{
      112, {{kS0, 48}, {kS1, 56}, {kS2, 64}, {kS3, 72}, {kS4, 80}, {kS5, 88}, {kRa, 96}}};
  GuestCode g(token, ctx, memory);
  // Writes through the four result addresses in s0 to s3, so it may run only after those registers
  // have been loaded from the arguments.
  const auto clear_results = [&] {
    for (const int reg : {kS0, kS1, kS2, kS3}) g.store32(ctx.w(reg), 0);
  };
  switch (ctx.pc) {
    case Routine::kRowValues:
      break;
    case kBuildSite + 8:
      goto after_build;
    default:
      raise_unknown_resume_point(Routine::kRowValues, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.r(kS5) = ctx.r(kT1);
  // Both comparisons are unsigned, so a negative row or column is turned away too, and this
  // happens before any build.
  if (ctx.w(kS4) > g.load32(Chart::kLastRow) || ctx.w(kS5) >= Chart::kColumns) {
    clear_results();
    return menu_screens::leave_with(g, kFrame, 0);
  }
  // The builder's stack argument: zero makes it show everything, so this lookup does not depend on
  // the node bits.
  g.store32(g.sp(), 0);
  ctx.set_w(kA0, g.load32(Chart::kSecondRows));
  // The builder's five results go to scratch words of this frame and are not read afterwards. t2
  // and t3 are left untouched, so the caller's values and label name pass straight through.
  ctx.set_w(kA1, g.sp() + 16);
  ctx.set_w(kA2, g.sp() + 20);
  ctx.set_w(kA3, g.sp() + 24);
  ctx.set_w(kT0, g.sp() + 28);
  ctx.set_w(kT1, g.sp() + 32);
  if (!g.call(Routine::kBuildRows, kBuildSite)) return 0;
after_build : {
  if (ctx.w(kV0) == 0) {
    clear_results();
    return menu_screens::leave_with(g, kFrame, 0);
  }
  // The array address is loaded anew because the code may have been resumed here. A cell that no
  // item filled reads as 0 while the answer is still 1.
  const std::uint32_t row = Row::at(g.load32(Chart::kSecondRows), ctx.w(kS4));
  const std::uint32_t cell = Row::cell(g.load32(Chart::kSecondRows), ctx.w(kS4), ctx.w(kS5));
  g.store32(ctx.w(kS2), g.load32(row + Row::kFirst));
  g.store32(ctx.w(kS3), g.load32(row + Row::kSecond));
  g.store32(ctx.w(kS1), g.load32(cell + Row::kValue));
  g.store32(ctx.w(kS0), g.load32(cell + Row::kTitle));
  return menu_screens::leave_with(g, kFrame, 1);
}
}

// The address of label entry n; 0 without a chart, for entry 0 and for an entry past the table.
std::uint64_t guest_1AD730(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t n = ctx.w(kA0);
  // The unsigned comparison also rejects negative numbers. Entry 3 of a larger table lies 42 bytes
  // past the start of the labels.
  if (g.load32(Chart::kBase) == 0 || n == 0 || n >= g.load32(Chart::kLabelCount)) {
    ctx.set_w(kV0, 0);
  } else {
    ctx.set_w(kV0, g.load32(Chart::kLabels) + Chart::kLabelSize * n);
  }
  return g.ret();
}

}  // namespace

// The keys for the builder and the row lookup are the same addresses their switches on ctx.pc take
// as a fresh start, so the two have to agree.
void register_time_chart_layout(TranslatedFunctionTable& table) {
  table.add(Routine::kBuildRows, guest_1ACA08);
  table.add(Routine::kRowValues, guest_1AD580);
  table.add(Routine::kLabelEntry, guest_1AD730);
}

}  // namespace hq7
