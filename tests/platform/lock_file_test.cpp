/*
 * Checks that CardWriterLock shuts out a second taker of the same path, both within one process
 * and, off Windows, between a parent and a forked child. A helper tries the lock and gives it
 * straight back, so each check tells whether the path is free at that moment.
 */
#include "platform/lock_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hq7::platform {
namespace {

using hq7::fixtures::read_file;
using hq7::fixtures::ScratchFolder;
using hq7::fixtures::write_file;
using ::testing::StartsWith;

// False covers every std::system_error, a missing folder as well as a held lock; the error must
// start with the text passed in and carry a nonzero code.
bool can_lock(const std::filesystem::path& path) {
  try {
    const CardWriterLock lock(path, "Save directory is busy");
    return true;
  } catch (const std::system_error& error) {
    EXPECT_THAT(error.what(), StartsWith("Save directory is busy"));
    EXPECT_NE(error.code().value(), 0);
    return false;
  }
}

TEST(CardWriterLock, KeepsEveryOtherHolderOutUntilClosed) {
  const ScratchFolder folder("lock");
  const auto path = folder.path() / "writer.lock";
  write_file(path, "kept");
  {
    CardWriterLock lock(path, "Memory card is busy");
    EXPECT_TRUE(lock.held());
    // The attempt comes from the process that already holds the lock. POSIX fcntl record locks do
    // not conflict within one process, so a lock built on them would fail here.
    EXPECT_FALSE(can_lock(path));

    CardWriterLock moved = std::move(lock);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(can_lock(path));
    moved.close();
    EXPECT_FALSE(moved.held());
    EXPECT_TRUE(can_lock(path));
    moved = CardWriterLock(path, "Memory card is busy");
    EXPECT_FALSE(can_lock(path));
  }
  EXPECT_TRUE(can_lock(path));
  // The lock file is opened in place and never emptied or removed.
  EXPECT_EQ(read_file(path), hq7::fixtures::bytes_of("kept"));
}

TEST(CardWriterLock, CreatesAMissingFileButNoFolder) {
  const ScratchFolder folder("lock-create");
  { const CardWriterLock lock(folder.path() / "writer.lock", "Memory card is busy"); }
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "writer.lock"));
  EXPECT_FALSE(can_lock(folder.path() / "absent" / "writer.lock"));
}

#if !defined(_WIN32)

TEST(CardWriterLock, KeepsOtherProcessesOutUntilItsHolderEnds) {
  const ScratchFolder folder("lock-process");
  const auto path = folder.path() / "writer.lock";
  int release[2];
  // The child writes to held once it has the lock, then blocks on release, so the parent's check
  // cannot run too early.
  int held[2];
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::pipe(held), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      const CardWriterLock lock(path, "Memory card is busy");
      char byte = 1;
      if (::write(held[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1) ::_exit(2);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  EXPECT_FALSE(can_lock(path));
  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  int status = 0;
  // The child must have ended before the last check, or its lock might still be in place.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(can_lock(path));
  for (const int end : {release[0], release[1], held[0], held[1]}) ::close(end);
}

#endif

}  // namespace
}  // namespace hq7::platform
