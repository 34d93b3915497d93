// The portable text conversions and path grammar beside what Windows itself does with the same
// inputs.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "../windows_path_cases.h"
#include "shell/text_conversion.h"
#include "shell/windows_path_grammar.h"

namespace hq7 {
namespace {

// MultiByteToWideChar with MB_ERR_INVALID_CHARS, measured first; false when refused.
bool windows_decode(std::string_view utf8, std::wstring& wide) {
  // The Win32 call takes an int count, and passing the size explicitly means the view needs no
  // terminator and none is counted in the result.
  const int size = static_cast<int>(utf8.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  // Zero is how the call reports refusal. An empty view would also end here, since a zero input
  // length is an error to Windows, so the inputs below are all non-empty.
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return true;
}

// The same two passes in the other direction. With flags 0 an unpaired surrogate does not fail the
// call but comes out as U+FFFD, the bytes EF BF BD.
std::string windows_encode(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  // A length of 0, as for the empty input, leaves an empty string and skips the second call.
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

TEST(DecodeToWideOnWindows, AcceptsAndRefusesWhatMultiByteToWideCharDoes) {
  // The first five are well formed, up to U+10FFFF, the last code point. The others are a lone
  // continuation byte, overlong forms, a surrogate, values past the end and sequences cut short.
  const std::string_view inputs[] = {"abc",
                                     "\xC3\xA9",
                                     "\xE4\xB8\xAD",
                                     "\xF0\x9F\x98\x80",
                                     "\xF4\x8F\xBF\xBF",
                                     "\x80",
                                     "\xC0\xAF",
                                     "\xE0\x80\xAF",
                                     "\xED\xA0\x80",
                                     "\xF0\x8F\xBF\xBF",
                                     "\xF4\x90\x80\x80",
                                     "\xF5\x80",
                                     "a\xE4\xB8z",
                                     "\xF0\x9F\x98",
                                     "ok\xC3"};
  for (const std::string_view input : inputs) {
    std::wstring expected;
    if (windows_decode(input, expected)) {
      EXPECT_EQ(decode_to_wide(input), expected);
    } else {
      EXPECT_THROW(decode_to_wide(input), std::runtime_error);
    }
  }
}

TEST(WideToUtf8OnWindows, EncodesAsWideCharToMultiByteDoes) {
  // wchar_t holds 16 bits here, so U+1F600 is the pair D83D DE00 and gives four bytes. The last
  // two strings hold unpaired surrogates: D83D before a letter gives EF BF BD 61, and the reversed
  // pair gives two replacements.
  const std::wstring inputs[] = {
      L"",
      L"abc",
      L"\u00E9\u4E2D",
      L"\U0001F600",
      std::wstring{static_cast<wchar_t>(0xD83D), L'a'},
      std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}};
  for (const std::wstring& input : inputs) EXPECT_EQ(wide_to_utf8(input), windows_encode(input));
}

TEST(WindowsPathRootOnWindows, AgreesWithTheLibraryOnAbsolutePaths) {
  for (const shell_cases::WindowsPathCase& test_case : shell_cases::kWindowsPaths) {
    const std::filesystem::path path(decode_to_wide(test_case.utf8));
    // Both conditions matter: C:x has a root name but depends on the drive's current folder, while
    // \x has a root directory but no root name.
    EXPECT_EQ(is_absolute_windows_path(test_case.utf8), path.has_root_name() && path.is_absolute())
        << test_case.utf8;
  }
}

}  // namespace
}  // namespace hq7
