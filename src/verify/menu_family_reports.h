#pragma once

// The reports of the menu runs that walk the game's help, interval, chart and chapter screens:
// each one object, its keys in its run's order. The interval and controls reports are one line
// with a line break after it; the chart and chapter reports open like the menu-save report and end
// without a line break.

#include <cstdint>
#include <string>

namespace hq7 {

std::string interval_report(std::uint64_t entered_tick, const std::string& capture);
std::string controls_report(const std::string& capture);

struct ChapterListReport {
  std::string program;
  std::uint64_t cold_menu_frame = 0;
  std::uint64_t unlocked_count = 0;
  std::uint32_t title_id = 0;
  std::uint32_t chapter_number = 0;
  std::string zh;
  std::string en;
};
std::string chapter_list_report(const ChapterListReport& report);

struct ChartReport {
  std::uint64_t cold_menu_frame = 0;
  std::uint32_t clicked_cell = 0;
  std::uint32_t returned_label_pointer = 0;
  std::uint64_t story_return_tick = 0;
  std::uint64_t time_rows = 0;
  std::uint64_t time_cells = 0;
  std::uint32_t time_title_id = 0;
  std::string zh;
  std::string en;
  std::uint64_t ending_rows = 0;
  std::uint32_t mouse_focus = 0;
  std::string chart_capture;
};
std::string chart_report(const ChartReport& report);

}  // namespace hq7
