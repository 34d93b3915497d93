/*
 * Builds the JSON result texts of four menu runs from values the caller has already gathered. Two
 * reports start from an empty list of pairs and add their own line break, while the other two
 * extend the shared menu pairs and leave the closing to the shared menu helper. No state is kept
 * between calls.
 */
#include "verify/menu_family_reports.h"

#include "verify/json_report.h"
#include "verify/reports.h"

namespace hq7 {

namespace {

// Values up to 2^63 - 1 pass unchanged, and a larger one would come out negative.
std::int64_t signed_count(std::uint64_t value) { return static_cast<std::int64_t>(value); }

}  // namespace

std::string interval_report(std::uint64_t entered_tick, const std::string& capture) {
  JsonPairs pairs;
  pairs.text("status", "verified-interval")
      .text("start", "cold ISO")
      .integer("entered_tick", signed_count(entered_tick))
      .text("capture", capture);
  return json_object(pairs) + "\n";
}

std::string controls_report(const std::string& capture) {
  JsonPairs pairs;
  pairs.text("status", "verified-controls").text("start", "cold ISO").text("capture", capture);
  return json_object(pairs) + "\n";
}

// The title id and chapter number skip the signed conversion, since a 32-bit unsigned value fits
// in a signed 64-bit one.
std::string chapter_list_report(const ChapterListReport& report) {
  JsonPairs pairs = menu_report_pairs();
  pairs.text("status", "verified-chapters")
      .text("program", report.program)
      .integer("cold_menu_frame", signed_count(report.cold_menu_frame))
      .integer("unlocked_count", signed_count(report.unlocked_count))
      .integer("source_title_id", report.title_id)
      .integer("original_chapter_number", report.chapter_number)
      .text("zh", report.zh)
      .text("en", report.en);
  return menu_report(pairs, false);
}

// The settings row count and the sound and vibration flag are constants here, not fields of the
// report, so a run that changes either needs an edit in this function.
std::string chart_report(const ChartReport& report) {
  JsonPairs pairs = menu_report_pairs();
  pairs.text("status", "verified-charts")
      .integer("cold_menu_frame", signed_count(report.cold_menu_frame))
      .integer("clicked_cell", report.clicked_cell)
      .integer("returned_label_pointer", report.returned_label_pointer)
      .integer("story_return_tick", signed_count(report.story_return_tick))
      .integer("time_rows", signed_count(report.time_rows))
      .integer("unlocked_time_cells", signed_count(report.time_cells))
      .integer("source_time_title_id", report.time_title_id)
      .text("zh", report.zh)
      .text("en", report.en)
      .integer("ending_rows", signed_count(report.ending_rows))
      .integer("mouse_focus", report.mouse_focus)
      .integer("settings_rows", 5)
      .boolean("indicator_sound_mode_and_vibration_applied", true)
      .text("chart_capture", report.chart_capture);
  return menu_report(pairs, false);
}

}  // namespace hq7
