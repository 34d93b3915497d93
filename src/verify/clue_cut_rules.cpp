/*
 * Works out what a clue line must read at each of its cuts, then follows the shown pieces frame by
 * frame to see those readings arrive in order. clue_cuts builds the expected list, ClueCutSample
 * takes it over and moves one cut forward per accepted text, and finish raises if the list was not
 * used up. Mismatches raise std::runtime_error before the sample moves on, so its position counts
 * accepted cuts.
 */
#include "verify/clue_cut_rules.h"

#include <algorithm>
#include <stdexcept>

namespace hq7 {
namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

struct QuotedCuts {
  const char* key;
  std::vector<std::pair<const char*, const char*>> readings;
};

// The rows whose readings the run holds itself, by cut.
const std::vector<QuotedCuts>& quoted_cuts() {
  static const std::vector<QuotedCuts> rows = {
      {"di2:01:00046207",
       {{"“那个啊……", "“Well, you see…"},
        {"“那个啊……今晚", "“Well, you see… tonight,"},
        {"“那个啊……今晚有人", "“Well, you see… tonight, someone"},
        {"“那个啊……今晚会有人死……”", "“Well, you see… tonight, someone will die…”"}}},
      {kConfessionKey,
       {{"……", "…"}, {"……逃离被我亲手杀死的", "… I’d killed her with my own hands. From "}}},
  };
  return rows;
}

// The text's segments (Chinese or English) up to and with the first one that ends past the
// characters before offset.
std::string segments_through(const data::StoryTextTables& tables, std::uint32_t index,
                             std::uint32_t offset, bool chinese) {
  const data::TextEntry& entry = tables.entries[index];
  std::uint32_t before = 0;
  // Kind 0 anchors of this entry that lie before the cut are counted as characters. With 5 of them
  // and segments ending at 3, 5 and 9, the loop below takes all three, since 5 is not past 5 but 9
  // is.
  for (const data::TextAnchor& anchor : tables.anchors)
    if (anchor.entry == index && anchor.kind == 0 && anchor.offset < offset) ++before;
  std::string text;
  // Both bounds are clamped to the table, so an entry that points past its end yields a shorter or
  // empty text.
  const std::size_t first = std::min<std::size_t>(entry.first_segment, tables.segments.size());
  const std::size_t last =
      std::min<std::size_t>(first + entry.segment_count, tables.segments.size());
  for (std::size_t i = first; i < last; ++i) {
    text += chinese ? tables.segments[i].chinese : tables.segments[i].english;
    if (tables.segments[i].end_position > before) break;
  }
  return text;
}

}  // namespace

std::vector<ClueCut> clue_cuts(const ClueCutRow& row, const data::StoryTextTables* tables) {
  std::vector<ClueCut> cuts;
  for (const std::uint32_t offset : row.cuts) cuts.push_back({offset, {}, {}});
  for (const QuotedCuts& quoted : quoted_cuts()) {
    if (std::string_view(quoted.key) != row.key) continue;
    // Readings pair with cuts by position; a cut beyond the held readings keeps empty strings, and
    // the tables are not consulted for this key.
    for (std::size_t i = 0; i < cuts.size() && i < quoted.readings.size(); ++i) {
      cuts[i].chinese = quoted.readings[i].first;
      cuts[i].english = quoted.readings[i].second;
    }
    return cuts;
  }
  if (tables == nullptr) return cuts;
  for (std::uint32_t index = 0; index < tables->entries.size(); ++index) {
    if (tables->entries[index].key != row.key) continue;
    for (ClueCut& cut : cuts) {
      cut.chinese = segments_through(*tables, index, cut.offset, true);
      cut.english = segments_through(*tables, index, cut.offset, false);
    }
    break;
  }
  return cuts;
}

const PieceView* find_shown_piece(std::span<const PieceView> pieces, std::string_view key) {
  for (const PieceView& piece : pieces)
    if (piece.key == key && !piece.text.empty()) return &piece;
  return nullptr;
}

bool piece_reads(std::span<const PieceView> pieces, std::string_view key, std::string_view text) {
  return std::any_of(pieces.begin(), pieces.end(), [&](const PieceView& piece) {
    return piece.key == key && piece.text == text;
  });
}

void check_clue_live_name(std::string_view key, std::span<const PieceView> pieces) {
  if (key != kConfessionKey) return;
  if (!piece_reads(pieces, kConfessionBeforeNameKey, kConfessionBeforeName) ||
      !piece_reads(pieces, kConfessionNameKey, kConfessionName))
    fail(kLiveNameMissingMessage);
}

ClueCutSample::ClueCutSample(std::string key, std::vector<ClueCut> cuts)
    : key_(std::move(key)), cuts_(std::move(cuts)) {}

const ClueCut* ClueCutSample::observe(std::span<const PieceView> pieces,
                                      const std::function<bool(std::uint32_t)>& visible) {
  if (complete()) return nullptr;
  const PieceView* piece = find_shown_piece(pieces, key_);
  // An unchanged text is no new cut. shown_ starts empty and find_shown_piece skips empty texts,
  // so the first text gets past this test.
  if (piece == nullptr || piece->text == shown_) return nullptr;
  const ClueCut& cut = cuts_[next_];
  // Compared with the next cut alone: a skipped cut raises, and so does any text when the expected
  // reading was left empty.
  if (piece->text != cut.chinese)
    fail(kChineseClueMessage + key_ + ": " + std::string(piece->text));
  if (!visible(cut.offset)) fail(kCluePrecededMessage);
  // Reached only after both checks hold; the returned pointer refers into cuts_, so it must not
  // outlive the sample.
  shown_ = cut.chinese;
  ++next_;
  return &cut;
}

void ClueCutSample::finish() const {
  if (!complete()) fail(kMissingClueCutMessage);
}

}  // namespace hq7
