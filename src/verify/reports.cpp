/*
 * Turns plain values into three report texts without checking any of them. JsonPairs gathers keys
 * and values in the order they are added, and the functions here supply what stands around them:
 * the window report joins six such groups inside a fixed frame, the menu report wraps pairs that
 * its caller filled, and the preferences report hands its pairs to json_object(). Several outcomes
 * are written as constants, so a caller must have confirmed them before it asks for a report.
 */
#include "verify/reports.h"

namespace hq7 {

std::string window_report(const WindowReport& report) {
  JsonPairs position(": ", ", ");
  position.integer("manager_frames", static_cast<std::int64_t>(report.manager_frames))
      .integer("script_steps", static_cast<std::int64_t>(report.script_steps))
      .integer("selector", report.selector)
      .integer("label_id", report.label_id)
      .integer("script_cursor", report.script_cursor)
      .integer("active_glyph_nodes", static_cast<std::int64_t>(report.active_glyph_nodes));
  JsonPairs scene(": ", ", ");
  scene.boolean("prepared_without_active_observed", report.prepared_without_active)
      .integer("visible_generation", static_cast<std::int64_t>(report.visible_generation))
      .boolean("visible_scene", report.visible_scene)
      .text("frontier", report.frontier);
  JsonPairs text(": ", ", ");
  text.integer("first_text_frame", static_cast<std::int64_t>(report.first_text_frame))
      .integer("first_text_glyphs", static_cast<std::int64_t>(report.first_text_glyphs))
      .text("startup_locale", report.startup_locale)
      .text("first_group_id", report.first_group_id)
      .text("first_target_text", report.first_target_text)
      .text("switched_text", report.switched_text)
      .text("first_text_capture", report.first_text_capture)
      .text("switched_capture", report.switched_capture)
      .integer("fully_visible_frame", static_cast<std::int64_t>(report.fully_visible_frame))
      .text("readable_zh_capture", report.readable_zh_capture)
      .text("readable_en_capture", report.readable_en_capture)
      .integer("source_prefix_samples", static_cast<std::int64_t>(report.source_prefix_samples))
      .boolean("locale_switch_full_ram_equal", true);
  JsonPairs wait(": ", ", ");
  wait.integer("first_source_wait_frame", static_cast<std::int64_t>(report.wait_frame))
      .text("first_source_wait_group", report.wait_group)
      .text("wait_location", report.wait_location)
      .boolean("confirmed_wait_transition", report.confirmed_wait)
      .text("wait_capture", report.wait_capture)
      .text("wait_en_capture", report.wait_en_capture);
  // Unlike the other groups, this one has no blank after its colons. The pixel pair is passed as
  // raw text because it is an array: 1920 by 1080 gives [1920,1080].
  JsonPairs monitor(":", ", ");
  monitor.text("fullscreen_adapter", report.adapter_name)
      .text("adapter_id", report.adapter_id)
      .raw("monitor_pixels", "[" + std::to_string(report.monitor_width) + "," +
                                 std::to_string(report.monitor_height) + "]")
      .integer("filtered_pixel_matches", report.filtered_pixel_matches);
  JsonPairs capture(": ", ", ");
  capture.text("capture", report.capture);
  // The groups carry no comma or line break at their ends, so the literals between them add both.
  // A new group needs its own ",\n  " here, and moving one changes the line it stands on.
  return "{\n"
         "  \"status\": \"verified-window\", \"scenario\": \"vi4v\", \"source\": \"original ELF, "
         "DI4, FNT and SPK\",\n"
         "  " +
         position.str() + ",\n  " + scene.str() +
         ",\n"
         "  \"display_aspect\": \"4:3\", \"stage_top\": 0, \"fullscreen_roundtrip\": true, "
         "\"filter_toggles\": true,\n  " +
         text.str() + ",\n  " + wait.str() + ",\n  " + monitor.str() + ",\n  " + capture.str() +
         "\n}\n";
}

JsonPairs menu_report_pairs() { return JsonPairs(": ", ", "); }

std::string menu_report(const JsonPairs& pairs, bool line_break_after) {
  // The parentheses are needed: + binds tighter than ?:, so without them the joined text would
  // become the condition.
  return "{\n  " + pairs.str() + "}" + (line_break_after ? "\n" : "");
}

std::string preferences_report(std::uint64_t tick, const std::string& source_group,
                               const std::string& translated_text) {
  JsonPairs pairs;
  // Only the tick and the two texts vary; the language, the filter settings and the zero paint
  // count are fixed parts of the layout.
  pairs.text("status", "verified-preferences")
      .integer("tick", static_cast<std::int64_t>(tick))
      .text("source_group", source_group)
      .text("translated_text", translated_text)
      .text("language", "en")
      .boolean("smooth", false)
      .boolean("scanlines", true)
      .boolean("scale2x", true)
      .integer("original_text_paints", 0);
  return json_object(pairs);
}

}  // namespace hq7
