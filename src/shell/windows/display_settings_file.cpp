#include "shell/windows/display_settings_file.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace hq7::platform::windows {
namespace {

constexpr wchar_t kSection[] = L"display";

int read_key(const std::filesystem::path& file, const wchar_t* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(kSection, key, fallback, file.c_str()));
}

}  // namespace

void read_display_settings(const std::filesystem::path& file, DisplayOptions& options) {
  const int language = read_key(file, L"language", static_cast<int>(options.language));
  if (language >= 0 && language <= 2) options.language = static_cast<std::uint32_t>(language);
  options.smooth = read_key(file, L"smooth", 1) != 0;
  options.scanlines = read_key(file, L"scanlines", 0) != 0;
  options.scale2x = read_key(file, L"scale2x", 0) != 0;
}

void write_display_setting(const std::filesystem::path& file, std::wstring_view key,
                           std::uint32_t value) {
  const std::wstring name(key);
  if (!WritePrivateProfileStringW(kSection, name.c_str(), std::to_wstring(value).c_str(),
                                  file.c_str()))
    throw std::runtime_error(kPersistDisplaySettingMessage);
}

}  // namespace hq7::platform::windows
