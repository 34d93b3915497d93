/*
 * Checks how the player remembers the disc image chosen last, as a UTF-8 path in last-disc.txt
 * below the root folder. remember_disc writes the file, read_last_disc reads it back, and
 * remembered_disc_path judges the bare bytes by the same rules. An empty path stands for no
 * remembered disc, whether the file is absent, unreadable as a file or holds something other than
 * an absolute Windows path.
 */
#include "shell/last_disc_file.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "shell/text_conversion.h"
#include "shell/windows_path_grammar.h"
#include "windows_path_cases.h"

namespace hq7 {
namespace {

namespace fs = std::filesystem;

TEST(WindowsPathRoot, ReadsDrivesServersAndBareRoots) {
  for (const shell_cases::WindowsPathCase& test_case : shell_cases::kWindowsPaths) {
    EXPECT_EQ(windows_path_root(test_case.utf8), test_case.root) << test_case.utf8;
    // Just two kinds of root make a path absolute. A drive without a separator, a single leading
    // separator and a bare server do not.
    const bool absolute =
        test_case.root == WindowsPathRoot::kDrive || test_case.root == WindowsPathRoot::kNetwork;
    EXPECT_EQ(is_absolute_windows_path(test_case.utf8), absolute) << test_case.utf8;
  }
}

// The file holds exactly these bytes; nullptr: no file at all.
struct LastDiscCase {
  const char* label;
  std::string bytes;
  bool accepted;
};

std::vector<LastDiscCase> last_disc_cases() {
  // "C:\" takes three bytes, so the name fills the path to exactly kLastDiscMaxBytes; the case
  // with one more "a" is the first length refused.
  const std::string long_name = "C:\\" + std::string(kLastDiscMaxBytes - 3, 'a');
  // The NUL case passes its length of 12, since the literal alone would end at the zero byte and
  // leave the acceptable path "C:\disc".
  return {
      {"empty", "", false},
      {"one byte", "C", false},  // within the size, but no path
      {"largest", long_name, true},
      {"one byte too large", long_name + "a", false},
      {"drive", "C:\\games\\disc.iso", true},
      {"forward slashes", "d:/disc.iso", true},
      {"network", "\\\\server\\share\\disc.iso", true},
      {"network with slashes", "//server/share/disc.iso", true},
      {"drive-relative", "C:disc.iso", false},
      {"single separator", "\\games\\disc.iso", false},
      {"bare server", "\\\\server", false},
      {"relative", "disc.iso", false},
      {"NUL", std::string("C:\\disc\0.iso", 12), false},
      {"bad UTF-8", "C:\\\xC3.iso", false},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "C:\\disc.iso",
       false},
      {"Chinese name", "E:\\\xE5\x85\x89\xE7\x9B\x98.iso", true},
  };
}

TEST(ReadLastDisc, AcceptsOnlyAnAbsoluteUtf8PathOfOneTo131068Bytes) {
  for (const LastDiscCase& test_case : last_disc_cases()) {
    fixtures::ScratchFolder root("last-disc");
    fs::create_directories(root / "local" / "pc-core" / "player");
    fixtures::write_file(root / "local" / "pc-core" / "player" / "last-disc.txt", test_case.bytes);
    // Shows that the file just written is the one the reader opens. With a different path, the
    // refused cases would pass simply because no file was found.
    ASSERT_EQ(fs::file_size(last_disc_file_path(root.path())), test_case.bytes.size());
    const fs::path path = read_last_disc(root.path());
    if (test_case.accepted) {
      EXPECT_EQ(path_to_utf8(path), test_case.bytes) << test_case.label;
    } else {
      EXPECT_TRUE(path.empty()) << test_case.label;
    }
    EXPECT_EQ(remembered_disc_path(fixtures::bytes_of(test_case.bytes)), path) << test_case.label;
  }
}

TEST(ReadLastDisc, GivesNothingWithoutTheFileOrWhenItIsAFolder) {
  fixtures::ScratchFolder root("last-disc");
  EXPECT_TRUE(read_last_disc(root.path()).empty());
  // Creates a folder at the very path of the file, so the path exists but cannot be read as one.
  fs::create_directories(last_disc_file_path(root.path()));
  EXPECT_TRUE(read_last_disc(root.path()).empty());
}

// The host's absolute paths stand in for drive paths here; the Windows program runs the same
// cases with drive paths.
TEST(RememberDisc, WritesTheAbsolutePathOnlyWhenItDiffersAndSurvivesAFailedWrite) {
  fixtures::ScratchFolder root("remember-disc");
  fs::create_directories(root / "local" / "pc-core" / "player");
  std::vector<std::string> debug;
  const auto output = [&](const char* text) { debug.emplace_back(text); };
  // Neither the image nor the images folder exists. The stored path still has its ".." resolved,
  // so the path is worked out from its text.
  const fs::path image = root / "images" / ".." / "disc.iso";
  EXPECT_EQ(remember_disc(root.path(), {}, output), RememberDisc::kNothingToDo);
  EXPECT_FALSE(fs::exists(last_disc_file_path(root.path())));

  const bool drive_paths = is_absolute_windows_path(path_to_utf8(root.path()));
  EXPECT_EQ(remember_disc(root.path(), image, output), RememberDisc::kWritten);
  const std::string stored = path_to_utf8((root / "disc.iso").lexically_normal());
  EXPECT_EQ(fixtures::read_file(last_disc_file_path(root.path())), fixtures::bytes_of(stored));
  // The file is read back only where the path is a Windows one.
  EXPECT_EQ(remember_disc(root.path(), root / "disc.iso", output),
            drive_paths ? RememberDisc::kNothingToDo : RememberDisc::kWritten);
  EXPECT_TRUE(debug.empty());

  // Takes away the folder the file lies in, so the write cannot succeed. The failure comes back as
  // a result with one debug line and no exception.
  fs::remove_all(root / "local");
  EXPECT_EQ(remember_disc(root.path(), image, output), RememberDisc::kFailed);
  EXPECT_EQ(debug, (std::vector<std::string>{"Could not store the selected disc location\n"}));
}

}  // namespace
}  // namespace hq7
