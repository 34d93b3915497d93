#pragma once

// The layouts of the verification reports whose form is more than one line of pairs: the window
// run's ten lines, the menu runs' object, and the preferences run's line.

#include <cstdint>
#include <string>

#include "verify/json_report.h"

namespace hq7 {

// What the window run found, line by line of its report.
struct WindowReport {
  // Line 3: the game's progress and script position.
  std::uint64_t manager_frames = 0;
  std::uint64_t script_steps = 0;
  std::uint32_t selector = 0;
  std::uint32_t label_id = 0;
  std::uint32_t script_cursor = 0;
  std::uint64_t active_glyph_nodes = 0;
  // Line 4.
  bool prepared_without_active = false;
  std::uint64_t visible_generation = 0;
  bool visible_scene = false;
  std::string frontier;
  // Line 6: the first text and the language switch over it.
  std::uint64_t first_text_frame = 0;
  std::uint64_t first_text_glyphs = 0;
  std::string startup_locale;
  std::string first_group_id;
  std::string first_target_text;
  std::string switched_text;
  std::string first_text_capture;
  std::string switched_capture;
  std::uint64_t fully_visible_frame = 0;
  std::string readable_zh_capture;
  std::string readable_en_capture;
  std::uint64_t source_prefix_samples = 0;
  // Line 7: the first story wait.
  std::uint64_t wait_frame = 0;
  std::string wait_group;
  std::string wait_location;
  bool confirmed_wait = false;
  std::string wait_capture;
  std::string wait_en_capture;
  // Line 8: the fullscreen stage on its monitor.
  std::string adapter_name;
  std::string adapter_id;
  std::int32_t monitor_width = 0;
  std::int32_t monitor_height = 0;
  std::uint32_t filtered_pixel_matches = 0;
  // Line 9.
  std::string capture;
};

std::string window_report(const WindowReport& report);

// The menu runs' object: "{", a line break and two blanks, then the pairs ("key": value, ...) on
// one line, then "}" with a line break after it or none.
JsonPairs menu_report_pairs();
std::string menu_report(const JsonPairs& pairs, bool line_break_after);

// The preferences run's one line.
std::string preferences_report(std::uint64_t tick, const std::string& source_group,
                               const std::string& translated_text);

}  // namespace hq7
