/*
 * Checks the path and command line text the launcher builds before it starts the player: its own
 * folder, the player's path below it, and the quoted line with optional arguments.
 */
#include "launcher/launch_plan.h"

#include <gtest/gtest.h>

namespace hq7::launcher {
namespace {

// The separator itself is cut as well, so a program in a drive's root gives the bare drive, C:,
// without a backslash.
TEST(LauncherFolder, CutsBeforeTheLastSeparatorOfEitherKind) {
  struct Case {
    const wchar_t* module_path;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {L"C:\\Games\\Pack\\SarnelleZ9.exe", L"C:\\Games\\Pack"},
      {L"C:/Games/Pack/SarnelleZ9.exe", L"C:/Games/Pack"},
      {L"C:\\Games/Pack\\SarnelleZ9.exe", L"C:\\Games/Pack"},
      {L"C:\\SarnelleZ9.exe", L"C:"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(launcher_folder(test_case.module_path), test_case.folder);
  }
}

TEST(PlayerCommandLine, QuotesPlayerAndFolderAndAppendsArgumentsOnlyWhenGiven) {
  const std::wstring start =
      L"\"C:\\Games\\Pack\\local\\pc-core\\player\\HollowmereZ9.exe\" \"C:\\Games\\Pack\"";
  // Null and empty arguments give the same line, with no blank after the closing quote.
  EXPECT_EQ(player_command_line(L"C:\\Games\\Pack", nullptr), start);
  EXPECT_EQ(player_command_line(L"C:\\Games\\Pack", L""), start);
  EXPECT_EQ(player_command_line(L"C:\\Games\\Pack", L"--verify D:\\disc.iso"),
            start + L" --verify D:\\disc.iso");
  // The argument text is passed on unchanged, quotes and blanks included.
  EXPECT_EQ(player_command_line(L"C:\\Games\\Pack", L"  \"a b\"  "), start + L"   \"a b\"  ");
}

TEST(PlayerPath, IsBelowTheFolder) {
  EXPECT_EQ(player_path(L"C:\\Games\\Pack"),
            L"C:\\Games\\Pack\\local\\pc-core\\player\\HollowmereZ9.exe");
}

}  // namespace
}  // namespace hq7::launcher
