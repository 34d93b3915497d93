#pragma once

// The report a run leaves when it fails: {"status":"failed","error":"..."} with no spaces and no
// line break after it.

#include <filesystem>
#include <string>
#include <string_view>

namespace hq7 {

std::string failed_report_json(std::string_view message);

// Replaces the file's contents with the report. The folder is not created; when the file cannot
// be opened nothing is written and nothing is raised (the run is failing already).
void write_failed_report(const std::filesystem::path& path, std::string_view message);

}  // namespace hq7
