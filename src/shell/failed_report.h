#pragma once

// The report a run leaves when it fails: {"status":"failed","error":"..."} with no spaces and no
// line break after it.

#include <filesystem>
#include <string>
#include <string_view>

namespace hq7 {

// The message as a JSON string's contents: '"' and '\' get a backslash, characters below 0x20
// become \u00XX (lower-case hex digits), and invalid UTF-8 is replaced by U+FFFD, so the report
// is always valid JSON.
std::string json_string_contents(std::string_view message);

std::string failed_report_json(std::string_view message);

// Replaces the file's contents with the report. The folder is not created; when the file cannot
// be opened nothing is written and nothing is raised (the run is failing already).
void write_failed_report(const std::filesystem::path& path, std::string_view message);

}  // namespace hq7
