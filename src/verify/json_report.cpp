/*
 * Builds report text in memory, then writes it in one go. JsonPairs sends each key through one
 * helper that places the separator and colon; text values are escaped, while ready JSON is
 * appended as it is. The path helpers give paths a single slash form, and write_report turns a
 * failed open, write or flush into an exception.
 */
#include "verify/json_report.h"

#include <fstream>
#include <stdexcept>

#include "platform/utf8.h"

namespace hq7 {

std::string json_string_contents(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string json;
  json.reserve(text.size());
  while (!text.empty()) {
    const platform::DecodedCharacter character = platform::decode_utf8_front(text);
    const char32_t code_point = character.code_point;
    if (code_point == U'"' || code_point == U'\\') {
      json.push_back('\\');
      json.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x20) {
      json.append("\\u00");
      json.push_back(kHex[code_point >> 4]);
      json.push_back(kHex[code_point & 0xF]);
    } else if (character.valid) {
      json.append(text.substr(0, character.length));
    } else {
      // Bytes that do not decode are not copied; the decoder's code point is encoded in their
      // place.
      platform::append_utf8(json, code_point);
    }
    text.remove_prefix(character.length);
  }
  return json;
}

std::string json_quoted(std::string_view text) { return "\"" + json_string_contents(text) + "\""; }

void JsonPairs::key(std::string_view name) {
  // Empty text marks the first pair, so no separator leads or trails.
  if (!text_.empty()) text_ += separator_;
  text_ += json_quoted(name);
  text_ += colon_;
}

JsonPairs& JsonPairs::text(std::string_view name, std::string_view value) {
  key(name);
  text_ += json_quoted(value);
  return *this;
}

JsonPairs& JsonPairs::integer(std::string_view name, std::int64_t value) {
  key(name);
  text_ += std::to_string(value);
  return *this;
}

JsonPairs& JsonPairs::boolean(std::string_view name, bool value) {
  key(name);
  text_ += value ? "true" : "false";
  return *this;
}

JsonPairs& JsonPairs::raw(std::string_view name, std::string_view json) {
  key(name);
  text_ += json;
  return *this;
}

std::string json_object(const JsonPairs& pairs) { return "{" + pairs.str() + "}"; }

std::string generic_path_string(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  for (char8_t& unit : text)
    if (unit == u8'\\') unit = u8'/';
  return std::string(text.begin(), text.end());
}

std::string root_relative_path(const std::filesystem::path& root,
                               const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_relative(root);
  // The relative path is empty when none can be formed, as between different drives. Root /a/b
  // with path /a/c gives ../c, which leaves the root, so the whole path is kept.
  const bool inside = !relative.empty() && *relative.begin() != "..";
  return generic_path_string(inside ? relative : path);
}

void write_report(const std::filesystem::path& path, std::string_view text,
                  std::string_view write_failure) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (stream) stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered bytes may first reach the file here; without the flush a failure could come in the
  // destructor, after the test below.
  if (stream) stream.flush();
  if (!stream) throw std::runtime_error(std::string(write_failure));
}

}  // namespace hq7
