/*
 * Checks the decoding of code page 932 bytes to UTF-16 with tables of byte sequences and expected
 * results. The strict decoder gives no value as soon as one sequence is not text, while the lossy
 * one puts U+FFFD in its place and goes on.
 */
#include "platform/code_page_932.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hq7::platform {
namespace {

// The same answers from MultiByteToWideChar and from iconv.
TEST(DecodeCodePage932, GivesTheSameCharactersOnEverySystemAndRefusesWhatIsNotText) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::u16string> text;
  };
  // Empty input is valid and gives an empty string, not a missing value. The pair 0x81 0x60 must
  // become U+FF5E, where other Shift_JIS tables give U+301C. A bad byte after good text refuses
  // the whole input.
  const Case cases[] = {
      {"nothing", {}, u""},
      {"ASCII with the backslash and tilde", {'a', 0x5C, 0x7E}, u"a\\~"},
      {"hiragana", {0x82, 0xA0, 0x82, 0xA2}, u"\u3042\u3044"},
      {"half-width katakana", {0xB1, 0xA5}, u"\uFF71\uFF65"},
      {"fullwidth forms",
       {0x81, 0x5F, 0x81, 0x60, 0x81, 0x61, 0x81, 0x7C},
       u"\uFF3C\uFF5E\u2225\uFF0D"},
      {"a circled digit", {0x87, 0x40}, u"\u2460"},
      {"a small roman numeral", {0xFA, 0x40}, u"\u2170"},
      {"a user-defined character", {0xF0, 0x40}, u"\uE000"},
      {"a kanji of the extension rows", {0xED, 0x40}, u"\u7E8A"},
      {"a lead byte at the end", {'a', 0x82}, std::nullopt},
      {"a lead byte before a blank", {0x82, 0x20}, std::nullopt},
      {"0x80", {0x80}, std::nullopt},
      {"0xA0", {0xA0}, std::nullopt},
      {"0xFD", {0xFD}, std::nullopt},
      {"0xFF after text", {'a', 0xFF}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_code_page_932(c.bytes), c.text) << c.name;
  }
}

// Each sequence that is not text becomes one replacement character, alike on every system; the
// text around it is kept.
TEST(DecodeCodePage932Lossy, ReplacesEachSequenceThatIsNotTextAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::u16string text;
  };
  // A lead byte is replaced alone if the next byte cannot complete a pair, and that byte is then
  // read anew: 0x82 0x20 gives U+FFFD and a blank. A well-formed but unassigned pair such as 0x85
  // 0x40 is replaced as a whole, so no "@" is left from its second byte.
  const Case cases[] = {
      {"nothing", {}, u""},
      {"text", {'a', 0x82, 0xA0, 0xB1}, u"a\u3042\uFF71"},
      {"a lead byte at the end", {0x82, 0xA0, 0x82}, u"\u3042\uFFFD"},
      {"a lead byte before a blank starts the blank anew", {0x82, 0x20, 'b'}, u"\uFFFD b"},
      {"a lead byte before a byte of no character", {0x82, 0xFF, 'c'}, u"\uFFFD\uFFFDc"},
      {"a pair the code page does not assign", {'a', 0x85, 0x40, 'b'}, u"a\uFFFDb"},
      {"bytes of no character", {0x80, 'a', 0xA0, 0xFD, 0xFF}, u"\uFFFDa\uFFFD\uFFFD\uFFFD"},
      {"a byte of no character after a name", {0x82, 0xA0, 0xFF}, u"\u3042\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_code_page_932_lossy(c.bytes), c.text) << c.name;
  }
}

}  // namespace
}  // namespace hq7::platform
