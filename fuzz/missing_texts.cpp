// The untranslated-keys file: one key per line, any bytes.

#include "shell/missing_texts.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "harness.h"

// Splits the fuzzed bytes into a set of keys and checks that set against the text using bounds
// that need no second parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hq7::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::set<std::string> keys = hq7::missing_text_keys(text);
  std::size_t bytes = 0;
  for (const std::string& key : keys) {
    require(key.find('\n') == std::string::npos, "a key holds a line feed");
    require(text.find(key) != std::string_view::npos, "a key that is not in the text");
    bytes += key.size();
  }
  // The last line may lack a line feed: "a\nb" has one feed but two lines.
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  require(keys.size() <= lines, "more keys than lines");
  require(bytes <= size, "keys longer than the text");
  // A lone line feed must therefore still give a key, and only the empty one can pass the checks
  // above.
  require(text.empty() == keys.empty(), "a text without keys or keys without a text");
  return 0;
}
