#pragma once

// UTF-8 one character at a time: the decoder every text conversion and every report writer shares,
// so that invalid bytes are replaced the same way everywhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace hq7::platform {

inline constexpr char32_t kUtf8Replacement = U'\uFFFD';

struct DecodedCharacter {
  char32_t code_point;  // kUtf8Replacement when !valid
  std::size_t length;   // bytes taken, at least 1
  bool valid;
};

// One character at the front of bytes (not empty). An invalid sequence (a stray or missing
// continuation byte, an overlong form, an encoded surrogate, a value above U+10FFFF) takes its
// longest prefix that could still have begun a valid character, so a truncated character costs one
// replacement and the byte that broke it starts the next one.
DecodedCharacter decode_utf8_front(std::string_view bytes);

void append_utf8(std::string& text, char32_t code_point);

}  // namespace hq7::platform
