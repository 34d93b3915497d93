/*
 * Converts between UTF-8 bytes and code points, one character per call. The decoder derives a
 * length, the first payload bits and a permitted range for the second byte from the lead byte,
 * then one loop checks and gathers the rest. Neither function keeps state, so a caller walks a
 * text by advancing by the returned length.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace hq7::platform {

DecodedCharacter decode_utf8_front(std::string_view bytes) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  // Only the second byte's range depends on the lead; later bytes use the full continuation range.
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kUtf8Replacement, 1, false};
  }
  for (std::size_t at = 1; at < length; ++at) {
    const std::uint8_t low = at == 1 ? second_low : 0x80;
    const std::uint8_t high = at == 1 ? second_high : 0xBF;
    // Here at counts the bytes accepted so far: E2 82 41 returns length 2, and 41 begins the next
    // character.
    if (at >= bytes.size() || byte(at) < low || byte(at) > high)
      return {kUtf8Replacement, at, false};
    // Each step appends six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (byte(at) & 0x3F);
  }
  return {value, length, true};
}

void append_utf8(std::string& text, char32_t code_point) {
  const auto put = [&](char32_t bits) { text.push_back(static_cast<char>(bits)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace hq7::platform
