#pragma once

// UTF-8 text as the wide text the Win32 calls take.

#include <windows.h>

#include <string>

namespace hq7::platform::windows {

inline std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      length);
  return result;
}

}  // namespace hq7::platform::windows
