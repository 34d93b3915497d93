#pragma once

// The shell's conversions between UTF-8 bytes and the wide text that the window's calls take.
// wchar_t holds UTF-16 code units on Windows and whole code points elsewhere; both are handled, so
// the same text gives the same characters on both sides.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace hq7 {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Strict: invalid UTF-8 (a stray or missing continuation byte, an overlong form, an encoded
// surrogate, a value above U+10FFFF) raises std::runtime_error "Invalid encoded source text".
// No bytes give an empty text.
std::wstring decode_to_wide(std::span<const std::uint8_t> utf8);
std::wstring decode_to_wide(std::string_view utf8);

// The game's Shift-JIS bytes (code page 932), strict: bytes that are not text of the code page
// raise std::runtime_error "Invalid encoded source text". No bytes give an empty text.
std::wstring decode_code_page_932(std::span<const std::uint8_t> shift_jis);
std::wstring decode_code_page_932(std::string_view shift_jis);
// For the painter, which must not raise on the game's bytes: each sequence that is not text of
// the code page becomes U+FFFD (platform::decode_code_page_932_lossy).
std::wstring decode_code_page_932_lossy(std::string_view shift_jis);

// For failure, caption and notice paths, which must not raise: each invalid sequence (its
// longest valid-looking start, at least one byte) becomes U+FFFD.
std::wstring decode_to_wide_lossy(std::string_view utf8);

// Never fails: an unpaired surrogate (or, with 32-bit wchar_t, a value that is no code point)
// becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view wide);

// The bytes as valid UTF-8: each invalid sequence replaced by U+FFFD as decode_to_wide_lossy does.
std::string valid_utf8(std::string_view bytes);

// Paths and their UTF-8 text, lossless both ways for valid text (Windows paths are converted
// through decode_to_wide and wide_to_utf8, the others are UTF-8 already). from_utf8 is strict.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Raises std::runtime_error(message) when holds is false.
void check_or_throw(bool holds, const char* message);

}  // namespace hq7
