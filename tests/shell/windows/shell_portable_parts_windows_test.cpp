// The shell's portable text conversions, path grammar, rounding, rectangles and key numbers beside
// what Windows itself does with the same inputs.

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <filesystem>
#include <string>
#include <utility>

#include "../windows_path_cases.h"
#include "shell/pad_keys.h"
#include "shell/text_conversion.h"
#include "shell/window_layout.h"
#include "shell/windows_path_grammar.h"

namespace hq7 {
namespace {

// MultiByteToWideChar with MB_ERR_INVALID_CHARS, measured first; false when refused.
bool windows_decode(std::string_view utf8, std::wstring& wide) {
  // The size is passed explicitly, so the calls look for no terminating null and count none in the
  // length.
  const int size = static_cast<int>(utf8.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  // Zero means refused bytes, but an empty input measures zero too. An empty text in the test's
  // list would therefore count as refused and be expected to throw.
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return true;
}

// Measures first and then fills, like the decoder above. With flags 0 an unpaired surrogate is not
// an error: it comes out as U+FFFD, the bytes EF BF BD.
std::string windows_encode(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

TEST(DecodeToWideOnWindows, AcceptsAndRefusesWhatMultiByteToWideCharDoes) {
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
    // The system's answer picks the branch, so the list carries no expected results and a new
    // input needs only its bytes.
    if (windows_decode(input, expected)) {
      EXPECT_EQ(decode_to_wide(input), expected);
    } else {
      EXPECT_THROW(decode_to_wide(input), std::runtime_error);
    }
  }
}

TEST(WideToUtf8OnWindows, EncodesAsWideCharToMultiByteDoes) {
  // wchar_t has 16 bits on Windows, so U+1F600 is stored as a surrogate pair. The last two entries
  // hold unpaired halves and are built from code units, because a universal character name cannot
  // name a surrogate.
  const std::wstring inputs[] = {
      L"",
      L"abc",
      L"\u00E9\u4E2D",
      L"\U0001F600",
      std::wstring{static_cast<wchar_t>(0xD83D), L'a'},
      std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}};
  for (const std::wstring& input : inputs) EXPECT_EQ(wide_to_utf8(input), windows_encode(input));
}

// The library reads drives as Windows does, but this build's library reads no server root names
// at all (one reason the grammar is written by hand), so network paths are left out here.
TEST(WindowsPathRootOnWindows, AgreesWithTheLibraryOnDrivesAndBareRoots) {
  for (const shell_cases::WindowsPathCase& test_case : shell_cases::kWindowsPaths) {
    if (test_case.root == WindowsPathRoot::kNetwork ||
        test_case.root == WindowsPathRoot::kNetworkBare)
      continue;
    // The path is given as wide text, its native form on Windows, so the result does not depend on
    // how the library reads narrow strings.
    const std::filesystem::path path(decode_to_wide(test_case.utf8));
    // Both conditions are needed: a path such as \x starts at a root but names no drive, and is
    // expected not to be absolute.
    EXPECT_EQ(is_absolute_windows_path(test_case.utf8), path.has_root_name() && path.is_absolute())
        << test_case.utf8;
    // A drive-relative path such as C:x has a root name without being absolute, so it counts here
    // although the check above expects false for it.
    EXPECT_EQ(test_case.root == WindowsPathRoot::kDrive ||
                  test_case.root == WindowsPathRoot::kDriveRelative,
              path.has_root_name())
        << test_case.utf8;
  }
}

// MulDiv rounds to the nearest integer with halves away from zero: 1 * 1 / 2 gives 1 and -1 * 1 /
// 2 gives -1. It returns -1 for a zero divisor and for a result that overflows, such as INT_MAX *
// INT_MAX / 1, so mul_div must do the same.
TEST(MulDivOnWindows, RoundsAsTheSystemCallDoes) {
  const int values[] = {0,   1,   -1,  2,    -2,    3,       7,           -7,         447,
                        780, 781, 933, 1000, 65535, INT_MAX, INT_MIN + 1, INT_MAX - 1};
  for (const int a : values) {
    for (const int b : values) {
      for (const int c : {1, -1, 2, -2, 3, 640, 933, -933, 448, 700, 0, INT_MAX}) {
        EXPECT_EQ(mul_div(a, b, c), MulDiv(a, b, c)) << a << " * " << b << " / " << c;
      }
    }
  }
}

// PtInRect takes the left and top edges as inside and the right and bottom edges as outside: (10,
// 20) is held, (30, 39) is not. The loops run from two pixels before each edge to two past it.
TEST(ClientRectOnWindows, HoldsThePointsPtInRectHolds) {
  const RECT system{10, 20, 30, 40};
  const ClientRect ours{10, 20, 30, 40};
  for (int x = 8; x <= 32; ++x) {
    for (int y = 18; y <= 42; ++y) {
      EXPECT_EQ(ours.contains({x, y}), PtInRect(&system, POINT{x, y}) != FALSE) << x << "," << y;
    }
  }
}

TEST(VirtualKeysOnWindows, AreTheSystemNumbers) {
  const std::pair<std::uint32_t, int> keys[] = {
      {vk::kBack, VK_BACK},   {vk::kTab, VK_TAB},       {vk::kReturn, VK_RETURN},
      {vk::kShift, VK_SHIFT}, {vk::kEscape, VK_ESCAPE}, {vk::kSpace, VK_SPACE},
      {vk::kPrior, VK_PRIOR}, {vk::kNext, VK_NEXT},     {vk::kEnd, VK_END},
      {vk::kHome, VK_HOME},   {vk::kLeft, VK_LEFT},     {vk::kUp, VK_UP},
      {vk::kRight, VK_RIGHT}, {vk::kDown, VK_DOWN},     {vk::kF1, VK_F1},
      {vk::kF2, VK_F2},       {vk::kF3, VK_F3},         {vk::kF4, VK_F4},
      {vk::kF5, VK_F5},       {vk::kF6, VK_F6},         {vk::kF9, VK_F9},
      {vk::kF11, VK_F11},     {vk::kF12, VK_F12},
  };
  // The system's constants are plain int macros; the cast keeps the comparison between unsigned
  // values.
  for (const auto& [ours, system] : keys) EXPECT_EQ(ours, static_cast<std::uint32_t>(system));
}

}  // namespace
}  // namespace hq7
