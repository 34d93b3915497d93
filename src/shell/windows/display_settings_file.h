#pragma once

// The settings file as the system's private profile functions read and write it.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shell/settings_screen.h"

namespace hq7::platform::windows {

// A missing file or key keeps the option's default.
void read_display_settings_file(const std::filesystem::path& file, DisplayOptions& options);

// Writes one key in decimal; raises kSettingsWriteFailed when the write fails.
void write_display_setting_file(const std::filesystem::path& file, std::string_view key,
                                std::uint32_t value);

}  // namespace hq7::platform::windows
