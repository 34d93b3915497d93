/*
 * Connects the display options to one section of an INI file, converting section, key and value to
 * wide text for the system calls.
 */
#include "shell/windows/display_settings_file.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "shell/text_conversion.h"

namespace hq7::platform::windows {

void read_display_settings_file(const std::filesystem::path& file, DisplayOptions& options) {
  const std::wstring section = decode_to_wide(kDisplaySection);
  read_display_settings(options, [&](std::string_view key, std::int32_t default_value) {
    const std::wstring name = decode_to_wide(key);
    // The call returns an unsigned value; going through 32 signed bits first keeps a stored -1 as
    // -1 instead of 4294967295.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(
        GetPrivateProfileIntW(section.c_str(), name.c_str(), default_value, file.c_str())));
  });
}

void write_display_setting_file(const std::filesystem::path& file, std::string_view key,
                                std::uint32_t value) {
  const std::wstring section = decode_to_wide(kDisplaySection);
  const std::wstring name = decode_to_wide(key);
  const std::wstring text = decode_to_wide(display_setting_text(value));
  // Replaces this key alone and leaves the file's other keys as they are.
  if (!WritePrivateProfileStringW(section.c_str(), name.c_str(), text.c_str(), file.c_str()))
    throw std::runtime_error(kSettingsWriteFailed);
}

}  // namespace hq7::platform::windows
