// The exact text of the reports of the help, interval, chapter-list and chart runs: their keys in
// order, the line break after the interval and controls lines and none after the chart and chapter
// objects, and every string (a capture path with a quote or a backslash in it, a label) escaped.
#include "verify/menu_family_reports.h"

#include <gtest/gtest.h>

#include <string>

namespace hq7 {
namespace {

TEST(MenuFamilyReports, TheIntervalAndControlsReportsAreOneLineEachWithItsBreak) {
  EXPECT_EQ(interval_report(6, "local/pc-core/player/qa-captures/auto-advance-interval.png"),
            "{\"status\":\"verified-interval\",\"start\":\"cold ISO\",\"entered_tick\":6,"
            "\"capture\":\"local/pc-core/player/qa-captures/auto-advance-interval.png\"}\n");
  // A root whose path holds a quote or a backslash still gives valid JSON.
  EXPECT_EQ(controls_report("C:\\a \"b\"/original-controls-zh.png"),
            "{\"status\":\"verified-controls\",\"start\":\"cold ISO\",\"capture\":"
            "\"C:\\\\a \\\"b\\\"/original-controls-zh.png\"}\n");
}

TEST(MenuFamilyReports, TheChapterAndChartReportsOpenOnTheirLineAndEndWithoutABreak) {
  ChapterListReport chapters;
  chapters.program = "di4";
  chapters.cold_menu_frame = 40;
  chapters.unlocked_count = 1;
  chapters.title_id = 7;
  chapters.chapter_number = 1;
  chapters.zh = "\xE7\xAC\xAC\"\xE4\xB8\x80\"";
  chapters.en = "One \\ Two";
  EXPECT_EQ(chapter_list_report(chapters),
            "{\n  \"status\": \"verified-chapters\", \"program\": \"di4\", \"cold_menu_frame\": "
            "40, \"unlocked_count\": 1, \"source_title_id\": 7, \"original_chapter_number\": 1, "
            "\"zh\": \"\xE7\xAC\xAC\\\"\xE4\xB8\x80\\\"\", \"en\": \"One \\\\ Two\"}");

  ChartReport chart;
  chart.cold_menu_frame = 12;
  chart.clicked_cell = 3;
  chart.returned_label_pointer = 2342656;
  chart.story_return_tick = 90;
  chart.time_rows = 2;
  chart.time_cells = 4;
  chart.time_title_id = 9;
  chart.zh = "\xE6\x97\xB6";
  chart.en = "Dusk";
  chart.ending_rows = 90;
  chart.mouse_focus = 89;
  chart.chart_capture = "local/pc-core/player/qa-captures/vi4v-first-time-chart-zh-Hans.png";
  EXPECT_EQ(chart_report(chart),
            "{\n  \"status\": \"verified-charts\", \"cold_menu_frame\": 12, \"clicked_cell\": 3, "
            "\"returned_label_pointer\": 2342656, \"story_return_tick\": 90, \"time_rows\": 2, "
            "\"unlocked_time_cells\": 4, \"source_time_title_id\": 9, \"zh\": \"\xE6\x97\xB6\", "
            "\"en\": \"Dusk\", \"ending_rows\": 90, \"mouse_focus\": 89, \"settings_rows\": 5, "
            "\"indicator_sound_mode_and_vibration_applied\": true, \"chart_capture\": "
            "\"local/pc-core/player/qa-captures/vi4v-first-time-chart-zh-Hans.png\"}");
}

}  // namespace
}  // namespace hq7
