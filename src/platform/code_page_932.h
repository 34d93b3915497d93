#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hq7::platform {

// The bytes as text of code page 932 (the game's Shift-JIS), in UTF-16 code units; none when
// they are not such text: a lead byte without its trail byte, a pair the code page does not
// assign, or one of the single bytes 0x80, 0xA0 and 0xFD to 0xFF, which name no character of the
// game's text. The operating system converts (MultiByteToWideChar on Windows, iconv elsewhere);
// both give the same result for every input. No bytes give an empty text.
std::optional<std::u16string> decode_code_page_932(std::span<const std::uint8_t> bytes);

// The bytes as text of code page 932 where each sequence that is not text becomes U+FFFD: a lead
// byte and its trail byte that the code page does not assign (one replacement for the pair), a
// lead byte without a trail byte (the lead byte alone: the byte after it starts anew), and each
// single byte that names no character. Text decodes as decode_code_page_932 gives it. Never
// fails.
std::u16string decode_code_page_932_lossy(std::span<const std::uint8_t> bytes);

namespace detail {
// The system's strict conversion of bytes that passed the single-byte test.
std::optional<std::u16string> system_decode_code_page_932(std::span<const std::uint8_t> bytes);
}  // namespace detail

}  // namespace hq7::platform
