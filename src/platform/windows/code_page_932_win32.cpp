/*
 * Decodes code page 932 bytes into UTF-16 with the Win32 converter, asking first for the length
 * and then filling a string of that size.
 */
#include <windows.h>

#include "platform/code_page_932.h"

namespace hq7::platform::detail {

std::optional<std::u16string> system_decode_code_page_932(std::span<const std::uint8_t> bytes) {
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  // Bytes that are not valid end here, and so does empty input, because the call rejects a length
  // of zero.
  if (wide <= 0) return std::nullopt;
  std::u16string result(static_cast<std::size_t>(wide), u'\0');
  if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, length,
                          reinterpret_cast<wchar_t*>(result.data()), wide) != wide)
    return std::nullopt;
  return result;
}

}  // namespace hq7::platform::detail
