/*
 * Checks the conversions between UTF-8, wide text and paths, the message check and the window
 * caption built on such text. Valid text has to survive the way to wide characters and back
 * unchanged. For broken text there are two behaviours: the strict decoder and the path conversion
 * raise, while the lossy decoder, valid_utf8 and the caption put U+FFFD in its place. The
 * expectations hold for a wchar_t of 16 or 32 bits.
 */
#include "shell/text_conversion.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/window_caption.h"

namespace hq7 {
namespace {

namespace fs = std::filesystem;

// On valid input the strict and the lossy decoder must agree. A byte order mark is kept as a
// character, and U+10FFFF is the last code point accepted.
TEST(DecodeToWide, GivesEachCharacterOnceWhateverTheWidthOfWcharT) {
  struct Case {
    std::string_view utf8;
    std::wstring_view wide;
  };
  const Case cases[] = {
      {"", L""},
      {"abc", L"abc"},
      {"\xC3\xA9", L"\u00E9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"\xEF\xBB\xBF", L"\uFEFF"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
      {"\xF4\x8F\xBF\xBFz", L"\U0010FFFFz"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(decode_to_wide(test_case.utf8), test_case.wide);
    EXPECT_EQ(decode_to_wide_lossy(test_case.utf8), test_case.wide);
    EXPECT_EQ(wide_to_utf8(test_case.wide), test_case.utf8);
    EXPECT_EQ(valid_utf8(test_case.utf8), test_case.utf8);
  }
  // A character beyond U+FFFF is a surrogate pair where wchar_t has 16 bits.
  EXPECT_EQ(decode_to_wide("\xF0\x9F\x98\x80").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

// Bytes that could begin a character share one replacement when it breaks off, as E4 B8 before "z"
// does. In E0 80 AF the second byte is already impossible after E0, so each of the three bytes
// gets its own.
TEST(DecodeToWide, RefusesInvalidUtf8AndTheLossyFormReplacesEachBrokenSequence) {
  struct Case {
    std::string_view utf8;
    std::wstring_view lossy;
  };
  const Case cases[] = {
      {"\x80", L"\uFFFD"},                                // stray continuation byte
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xC1\xBF", L"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF0\x8F\xBF\xBF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong four-byte form
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF5\x80", L"\uFFFD\uFFFD"},                      // no such lead byte
      {"\xFF", L"\uFFFD"},
      {"a\xE4\xB8z", L"a\uFFFDz"},  // truncated: one replacement
      {"\xF0\x9F\x98", L"\uFFFD"},
      {"\xE4\xB8\xE4\xB8\xAD", L"\uFFFD\u4E2D"},  // the breaking byte starts anew
      {"ok\xC3", L"ok\uFFFD"},
  };
  for (const Case& test_case : cases) {
    try {
      decode_to_wide(test_case.utf8);
      // Reached only when nothing was thrown; ADD_FAILURE records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << "accepted invalid UTF-8";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Invalid encoded source text");
    }
    EXPECT_EQ(decode_to_wide_lossy(test_case.utf8), test_case.lossy);
    EXPECT_EQ(valid_utf8(test_case.utf8), wide_to_utf8(test_case.lossy));
  }
}

TEST(WideToUtf8, ReplacesUnpairedSurrogates) {
  const std::wstring high_alone{static_cast<wchar_t>(0xD83D), L'a'};
  // The literal is split because a hex escape takes in every hex digit after it, so "\xBDa" would
  // be read as one escape.
  EXPECT_EQ(wide_to_utf8(high_alone),
            "\xEF\xBF\xBD"
            "a");
  // A low half followed by a high half is no pair, so each is replaced by itself.
  const std::wstring reversed{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)};
  EXPECT_EQ(wide_to_utf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Only a 32-bit wchar_t can hold a value above U+10FFFF.
  if constexpr (sizeof(wchar_t) == 4) {
    const std::wstring beyond{static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(wide_to_utf8(beyond), "\xEF\xBF\xBD");
  }
}

TEST(PathFromUtf8, KeepsEveryCharacterAndRefusesInvalidText) {
  const std::string text = "D:\\\xE5\x85\x89\xE7\x9B\x98\\\xF0\x9F\x98\x80.iso";
  EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
  // The path ends in a lead byte without its continuation byte.
  EXPECT_THROW(path_from_utf8("D:\\\xC3"), std::runtime_error);
}

TEST(CheckOrThrow, RaisesTheMessageOnlyWhenTheFlagIsFalse) {
  EXPECT_NO_THROW(check_or_throw(true, "Cannot arm frame clock"));
  try {
    check_or_throw(false, "Cannot arm frame clock");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot arm frame clock");
  }
}

TEST(WindowCaption, AddsTheFailureAfterAMiddleDotAndNeverRaises) {
  EXPECT_EQ(window_caption(L"Hollowmere", ""), L"Hollowmere");
  EXPECT_EQ(window_caption(L"Hollowmere", "Frame wait failed"),
            L"Hollowmere \u00B7 Frame wait failed");
  // The failure text is decoded in the lossy way, so a broken byte shows as U+FFFD and the caption
  // can still report the failure.
  EXPECT_EQ(window_caption(L"Hollowmere", "bad \xC3 byte"), L"Hollowmere \u00B7 bad \uFFFD byte");
}

}  // namespace
}  // namespace hq7
