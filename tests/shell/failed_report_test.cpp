/*
 * Checks the JSON text built for a failure message and the file that carries it, comparing
 * complete output with literals.
 */
#include "shell/failed_report.h"

#include <gtest/gtest.h>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

namespace hq7 {
namespace {

TEST(FailedReportJson, EscapesQuotesBackslashesControlsAndReplacesInvalidUtf8) {
  struct Case {
    std::string_view message;
    std::string_view json;
  };
  // The explicit length 9 keeps the embedded null and the d after it in the view. Byte 0x7F passes
  // through unescaped, so it is written outside the raw literals. In the last row 0xC3 needs a
  // continuation byte but meets a bracket, so it becomes EF BF BD and the bracket stays.
  const Case cases[] = {
      {"Selected game ISO was not found",
       R"({"status":"failed","error":"Selected game ISO was not found"})"},
      {"", R"({"status":"failed","error":""})"},
      {"say \"no\" in C:\\x", R"({"status":"failed","error":"say \"no\" in C:\\x"})"},
      {std::string_view("a\nb\tc\x1f\x7f\0d", 9),
       R"({"status":"failed","error":"a\u000ab\u0009c\u001f)"
       "\x7f"
       R"(\u0000d"})"},
      {"\xE5\x85\x89 \xC3(", "{\"status\":\"failed\",\"error\":\"\xE5\x85\x89 \xEF\xBF\xBD(\"}"},
  };
  for (const Case& test_case : cases)
    EXPECT_EQ(failed_report_json(test_case.message), test_case.json);
}

TEST(WriteFailedReport, ReplacesTheFileAndCreatesNoFolder) {
  fixtures::ScratchFolder folder("failed-report");
  const auto path = folder / "player-window.json";
  fixtures::write_file(path, "an older and much longer report");
  write_failed_report(path, "Frame wait failed");
  EXPECT_EQ(fixtures::read_file(path),
            fixtures::bytes_of(R"({"status":"failed","error":"Frame wait failed"})"));

  // Both parent folders are missing: the call must return without throwing and leave them missing.
  write_failed_report(folder / "analysis" / "native-core" / "player-window.json", "x");
  EXPECT_FALSE(std::filesystem::exists(folder / "analysis"));
}

}  // namespace
}  // namespace hq7
