#include "platform/file_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

namespace hq7::platform {
namespace {

// The operating system's own failures of a removal: only a file held open without leave to delete
// it says that the removal can succeed once the holder lets go.
TEST(RemovalWaitsForAHolder, OnlyAFileHeldOpenWithoutDeleteSharing) {
  struct Case {
    const char* failure;
    bool waits;
    // Prepares what the removal fails on and returns it; the undo runs after the removal.
    std::function<std::filesystem::path(const std::filesystem::path& folder,
                                        std::function<void()>& undo)>
        prepare;
  };
  const std::vector<Case> cases = {
    {"a folder that is not empty", false,
     [](const std::filesystem::path& folder, std::function<void()>&) {
       std::filesystem::create_directories(folder / "inside");
       fixtures::write_file(folder / "inside" / "file", "x");
       return folder / "inside";
     }},
#if defined(_WIN32)
    {"a file held open for reading and writing, not for deletion", true,
     [](const std::filesystem::path& folder, std::function<void()>& undo) {
       const std::filesystem::path file = folder / "held.log";
       const HANDLE handle =
           CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
       undo = [handle] { CloseHandle(handle); };
       return file;
     }},
    {"a read-only file", false,
     [](const std::filesystem::path& folder, std::function<void()>& undo) {
       const std::filesystem::path file = folder / "read-only";
       fixtures::write_file(file, "x");
       SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
       undo = [file] { SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL); };
       return file;
     }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const fixtures::ScratchFolder folder("file-removal");
    std::function<void()> undo = [] {};
    const std::filesystem::path target = c.prepare(folder.path(), undo);
    std::error_code error;
    EXPECT_FALSE(std::filesystem::remove(target, error));
    undo();
    ASSERT_TRUE(error);
    EXPECT_EQ(removal_waits_for_a_holder(error), c.waits);
  }
  EXPECT_FALSE(removal_waits_for_a_holder(std::error_code()));
}

}  // namespace
}  // namespace hq7::platform
