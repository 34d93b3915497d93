/*
 * Turns a failure message into a small JSON object and writes it over a file.
 */
#include "shell/failed_report.h"

#include <fstream>

#include "verify/json_report.h"

namespace hq7 {

std::string failed_report_json(std::string_view message) {
  return "{\"status\":\"failed\",\"error\":" + json_quoted(message) + "}";
}

void write_failed_report(const std::filesystem::path& path, std::string_view message) {
  // Binary mode writes the bytes exactly as built.
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) return;
  stream << failed_report_json(message);
}

}  // namespace hq7
