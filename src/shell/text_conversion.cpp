/*
 * Turns UTF-8 and code page 932 bytes into wide text and wide text back into UTF-8, with a strict
 * or a forgiving answer to malformed input. UTF-8 input goes through one loop, decode_each, which
 * takes the strictness as a flag and the output as a callable, so wide text and cleaned UTF-8
 * follow the same rules. The path functions build on these and choose their branch at compile time
 * from the platform's path character.
 */
#include "shell/text_conversion.h"

#include <optional>
#include <stdexcept>
#include <type_traits>

#include "platform/code_page_932.h"
#include "platform/utf8.h"

namespace hq7 {
namespace {

using platform::append_utf8;
using platform::decode_utf8_front;
using platform::DecodedCharacter;

// With 16-bit wchar_t a code point from 0x10000 up becomes a surrogate pair: for U+1F600 the
// offset is 0xF600, its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
void append_wide(std::wstring& text, char32_t code_point) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (code_point >= 0x10000) {
      const char32_t offset = code_point - 0x10000;
      text.push_back(static_cast<wchar_t>(0xD800 + (offset >> 10)));
      text.push_back(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)));
      return;
    }
  }
  text.push_back(static_cast<wchar_t>(code_point));
}

bool is_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

template <typename Append>
void decode_each(std::string_view utf8, bool strict, Append append) {
  while (!utf8.empty()) {
    const DecodedCharacter character = decode_utf8_front(utf8);
    if (!character.valid && strict) throw std::runtime_error("Invalid encoded source text");
    append(character.code_point);
    // An invalid sequence also has a length of at least one byte, which lets the forgiving mode
    // move on and the loop end.
    utf8.remove_prefix(character.length);
  }
}

std::wstring decode_wide(std::string_view utf8, bool strict) {
  std::wstring text;
  decode_each(utf8, strict, [&](char32_t code_point) { append_wide(text, code_point); });
  return text;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Code page 932 holds no character outside the basic plane: one unit is one character.
std::wstring wide_of(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }

}  // namespace

std::wstring decode_to_wide(std::span<const std::uint8_t> utf8) {
  return decode_to_wide(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

std::wstring decode_to_wide(std::string_view utf8) { return decode_wide(utf8, true); }

std::wstring decode_to_wide_lossy(std::string_view utf8) { return decode_wide(utf8, false); }

std::wstring decode_code_page_932(std::span<const std::uint8_t> shift_jis) {
  // The qualified name reaches the platform's decoder; unqualified, the call would find this
  // function's own overloads.
  const std::optional<std::u16string> units = platform::decode_code_page_932(shift_jis);
  if (!units) throw std::runtime_error("Invalid encoded source text");
  return wide_of(*units);
}

std::wstring decode_code_page_932(std::string_view shift_jis) {
  return decode_code_page_932(bytes_of(shift_jis));
}

std::wstring decode_code_page_932_lossy(std::string_view shift_jis) {
  return wide_of(platform::decode_code_page_932_lossy(bytes_of(shift_jis)));
}

std::string valid_utf8(std::string_view bytes) {
  std::string text;
  decode_each(bytes, false, [&](char32_t code_point) { append_utf8(text, code_point); });
  return text;
}

std::string wide_to_utf8(std::wstring_view wide) {
  std::string text;
  for (std::size_t at = 0; at < wide.size(); ++at) {
    char32_t unit = static_cast<char32_t>(wide[at]);
    if constexpr (sizeof(wchar_t) == 2) {
      const bool paired = unit >= 0xD800 && unit <= 0xDBFF && at + 1 < wide.size() &&
                          wide[at + 1] >= 0xDC00 && wide[at + 1] <= 0xDFFF;
      if (paired) {
        // Undoes the split of append_wide and steps over the low half: 0xD83D, 0xDE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(wide[++at]) - 0xDC00);
      }
    }
    if ((unit < 0x10000 && is_surrogate(unit)) || unit > 0x10FFFF) unit = kReplacementCharacter;
    append_utf8(text, unit);
  }
  return text;
}

namespace {

constexpr bool kWidePaths = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

// Native path text as UTF-8: wide on Windows, UTF-8 bytes already elsewhere.
template <typename Char>
std::string native_utf8(const std::basic_string<Char>& native) {
  // Only a template discards the branch not taken; in a plain function both returns would have to
  // compile.
  if constexpr (std::is_same_v<Char, wchar_t>) {
    return wide_to_utf8(native);
  } else {
    return native;
  }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // Decoded on both kinds of platform: where paths are bytes the wide text is dropped, and the
  // call serves to raise on invalid UTF-8.
  std::wstring wide = decode_to_wide(utf8);
  if constexpr (kWidePaths) {
    return std::filesystem::path(std::move(wide));
  } else {
    return std::filesystem::path(std::string(utf8));
  }
}

std::string path_to_utf8(const std::filesystem::path& path) { return native_utf8(path.native()); }

void check_or_throw(bool holds, const char* message) {
  if (!holds) throw std::runtime_error(message);
}

}  // namespace hq7
