#pragma once

// The persisted display options: section "display" of an INI file, one key per option.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace hq7::platform::windows {

inline constexpr char kPersistDisplaySettingMessage[] = "Could not persist player display setting";

struct DisplayOptions {
  std::uint32_t language = 1;  // 0 Japanese, 1 Chinese, 2 English
  bool smooth = true;
  bool scanlines = false;
  bool scale2x = false;
};

// Reads "language", "smooth", "scanlines" and "scale2x" in that order; a missing file or key
// keeps the option, and a language other than 0, 1 or 2 keeps the language.
void read_display_settings(const std::filesystem::path& file, DisplayOptions& options);

// Writes one key in decimal; raises kPersistDisplaySettingMessage when the write fails.
void write_display_setting(const std::filesystem::path& file, std::wstring_view key,
                           std::uint32_t value);

}  // namespace hq7::platform::windows
