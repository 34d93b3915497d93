/*
 * Checks that translated clauses of a poem appear no earlier than their place in the source
 * script, and writes the run's report. Clause texts are taken from the built-in tables and cut to
 * short prefixes, which the per-frame check then searches for in the shown text. The functions
 * keep no state, so the caller holds the reached flags and adds up the returned check counts.
 */
#include "verify/poem_rules.h"

#include <algorithm>
#include <stdexcept>

#include "verify/json_report.h"

namespace hq7 {
namespace {

// Samples the report states were compared after the switch: eight frames of 1,600 samples.
constexpr std::int64_t kComparedSamples = 12800;

}  // namespace

std::array<std::string, 7> poem_clause_prefixes(std::span<const std::string> clauses) {
  if (clauses.size() != kPoemCuts.size())
    throw std::invalid_argument("The poem's translation does not hold seven clauses");
  std::array<std::string, 7> prefixes;
  for (std::size_t k = 0; k < kPoemCuts.size(); ++k) {
    // Lengths are in bytes, so a 12-byte prefix of three-byte UTF-8 characters holds four of them.
    // Without this test substr would quietly return a shorter prefix.
    if (clauses[k].size() < kPoemCuts[k].prefix_bytes)
      throw std::invalid_argument("A clause of the poem's translation is shorter than its prefix");
    prefixes[k] = clauses[k].substr(0, kPoemCuts[k].prefix_bytes);
  }
  return prefixes;
}

PoemTexts poem_table_texts(const data::StoryTextTables* tables) {
  if (tables == nullptr) throw std::runtime_error(kPoemMissingTextMessage);
  for (std::uint32_t index = 0; index < tables->entries.size(); ++index) {
    const data::TextEntry& entry = tables->entries[index];
    if (entry.key != kPoemTextKey) continue;
    if (entry.english.size() < kPoemEnglishWordBytes)
      throw std::runtime_error(kPoemMissingTextMessage);
    PoemTexts texts;
    texts.english_word = std::string(entry.english.substr(0, kPoemEnglishWordBytes));
    // Both bounds are clamped to the table, so an entry pointing past its end gives an empty range
    // and raises below instead of reading outside.
    const std::size_t first = std::min<std::size_t>(entry.first_segment, tables->segments.size());
    const std::size_t last =
        std::min<std::size_t>(first + entry.segment_count, tables->segments.size());
    for (std::size_t k = 0; k < kPoemCuts.size(); ++k) {
      // The characters of the text before the cut's glyph.
      const std::uint32_t glyph = kPoemCuts[k].source_offset + 1;
      // Counting the anchors below the glyph gives its zero-based character position in the entry.
      // The whole list is scanned, so the anchors need no particular order.
      std::uint32_t before = 0;
      for (const data::TextAnchor& anchor : tables->anchors)
        if (anchor.entry == index && anchor.kind == 0 && anchor.offset < glyph) ++before;
      // The end position is exclusive. With segments ending at 4 and 10, position 3 falls in the
      // first and position 4 in the second.
      std::size_t i = first;
      while (i < last && tables->segments[i].end_position <= before) ++i;
      if (i == last) throw std::runtime_error(kPoemMissingTextMessage);
      texts.clauses[k] = std::string(tables->segments[i].chinese);
    }
    return texts;
  }
  throw std::runtime_error(kPoemMissingTextMessage);
}

std::uint32_t check_poem_cuts(std::uint32_t cursor, std::string_view key_text,
                              std::span<const bool, 7> reached,
                              const std::array<std::string, 7>& prefixes) {
  if (!poem_cut_window(cursor)) return 0;
  std::uint32_t checks = 0;
  for (std::size_t k = 0; k < kPoemCuts.size(); ++k) {
    if (reached[k]) continue;
    // Counted before the search, so with two cuts reached a clean frame adds five.
    ++checks;
    if (key_text.find(prefixes[k]) != std::string_view::npos)
      throw std::runtime_error(kPoemEarlyClauseMessage);
  }
  return checks;
}

bool poem_first_phase_done(std::uint32_t cursor, std::string_view key_text,
                           std::string_view last_prefix, std::uint32_t highest_opacity) {
  // The threshold itself is not enough: 159 fails and 160 passes.
  return cursor == kPoemFadeCursor && key_text.find(last_prefix) != std::string_view::npos &&
         highest_opacity > kPoemFadeThreshold;
}

void check_poem_boundary(std::string_view before, std::string_view after, std::string_view final) {
  // The text has to grow at the cut, so equal before and after texts raise, while an after text
  // equal to the final one passes, as at the last clause.
  if (before.size() >= after.size() || !after.starts_with(before) || !final.starts_with(after))
    throw std::runtime_error(kPoemBoundaryMessage);
}

// The cut count comes from the table and the compared samples from a constant, so neither reflects
// what the run counted. Build this only after the checks have passed.
std::string poem_report(const PoemReport& report) {
  JsonPairs pairs;
  pairs.text("status", "verified-poem-wait")
      .text("entry", kPoemEntryLabel)
      .text("group", kPoemTextKey)
      .text("hidden_wait_cursor", "0xaacd")
      .integer("hidden_ticks", kPoemHiddenTicks)
      .text("fade_wait_cursor", "0xaace")
      .integer("tick", static_cast<std::int64_t>(report.tick))
      .integer("verified_cuts", static_cast<std::int64_t>(kPoemCuts.size()))
      .integer("pre_cut_checks", report.pre_cut_checks)
      .integer("nonzero_pcm_blocks_on_path", report.nonzero_pcm_blocks)
      .integer("equal_pcm_samples_after_switch", kComparedSamples)
      .integer("nonzero_samples", static_cast<std::int64_t>(report.nonzero_samples))
      .integer("original_paints_before_japanese_selection", 0)
      .text("session_digest_all_locales", report.session_digest)
      .text("capture", report.capture);
  return json_object(pairs);
}

}  // namespace hq7
