#pragma once

// The reports of verification runs: JSON text assembled pair by pair in each report's own layout,
// and written whole, the write checked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hq7 {

inline constexpr char kReportWriteMessage[] = "Could not write verification report";

// The text as a JSON string's contents: '"' and '\' get a backslash, characters below 0x20
// become \u00XX (lower-case hex digits), and invalid UTF-8 is replaced by U+FFFD, so a report is
// always valid JSON.
std::string json_string_contents(std::string_view text);
// The same between double quotes.
std::string json_quoted(std::string_view text);

// Pairs of one object or one line of it, in the order they are added: "key" colon value, joined
// by the separator. Reports differ only in the colon (":" or ": ") and separator ("," or ", ").
class JsonPairs {
 public:
  explicit JsonPairs(std::string_view colon = ":", std::string_view separator = ",")
      : colon_(colon), separator_(separator) {}

  JsonPairs& text(std::string_view key, std::string_view value);
  JsonPairs& integer(std::string_view key, std::int64_t value);
  JsonPairs& boolean(std::string_view key, bool value);
  // A value already in JSON form (an array, an object).
  JsonPairs& raw(std::string_view key, std::string_view json);

  const std::string& str() const { return text_; }

 private:
  void key(std::string_view name);

  std::string colon_;
  std::string separator_;
  std::string text_;
};

// The one-line object of the pairs: "{" pairs "}".
std::string json_object(const JsonPairs& pairs);

// The path as text with every backslash turned into a forward slash.
std::string generic_path_string(const std::filesystem::path& path);
// The path relative to root, in that form (a path outside root keeps its whole form).
std::string root_relative_path(const std::filesystem::path& root,
                               const std::filesystem::path& path);

// Replaces the report's contents with text (the folder must exist). A file that cannot be opened
// or a write that fails raises std::runtime_error with write_failure, so no run ends as verified
// without its whole report.
void write_report(const std::filesystem::path& path, std::string_view text,
                  std::string_view write_failure = kReportWriteMessage);

}  // namespace hq7
