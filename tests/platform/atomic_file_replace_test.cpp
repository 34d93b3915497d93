#include "platform/atomic_file_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "platform/lock_file.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <thread>

#include "fixtures/programs/writer_payload.h"
#endif

namespace hq7::platform {
namespace {

using hq7::fixtures::bytes_of;
using hq7::fixtures::folder_names;
using hq7::fixtures::read_file;
using hq7::fixtures::ScratchFolder;
using hq7::fixtures::write_file;
using ::testing::ElementsAre;
using ::testing::StartsWith;

template <typename Call>
std::system_error system_error_of(Call call) {
  try {
    call();
  } catch (const std::system_error& error) {
    return error;
  }
  ADD_FAILURE() << "no std::system_error";
  return std::system_error(std::error_code());
}

TEST(AtomicFileReplace, PayloadLimits) {
  const ScratchFolder folder("limits");
  const auto target = folder.path() / "slot.bin";
  std::vector<std::uint8_t> payload(kMaxAtomicPayloadBytes + 1, 0x5A);
  const std::span<const std::uint8_t> all(payload);

  for (const std::span<const std::uint8_t> refused : {all.first(0), all}) {
    for (const bool unique : {false, true}) {
      try {
        atomic_file_replace(target, refused, unique);
        ADD_FAILURE() << "a payload of " << refused.size() << " bytes was accepted";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid save payload");
      }
    }
  }
  EXPECT_TRUE(folder_names(folder.path()).empty());

  payload.back() = 0xA5;
  atomic_file_replace(target, all.last(kMaxAtomicPayloadBytes), false);
  EXPECT_EQ(std::filesystem::file_size(target), kMaxAtomicPayloadBytes);
  const std::vector<std::uint8_t> written = read_file(target);
  EXPECT_EQ(written.front(), 0x5A);
  EXPECT_EQ(written.back(), 0xA5);
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("slot.bin"));
}

TEST(AtomicFileReplace, CreatesAMissingTargetAndLeavesNoTemporary) {
  const ScratchFolder folder("create");
  for (const bool unique : {false, true}) {
    const auto target = folder.path() / (unique ? "unique.bin" : "plain.bin");
    atomic_file_replace(target, bytes_of("first"), unique);
    atomic_file_replace(target, bytes_of("second, longer"), unique);
    EXPECT_EQ(read_file(target), bytes_of("second, longer"));
  }
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("plain.bin", "unique.bin"));
}

TEST(AtomicFileReplace, ExistingPendingTemporaryBlocksAPlainWrite) {
  const ScratchFolder folder("pending");
  const auto target = folder.path() / "slot.bin";
  write_file(target, "old");
  write_file(folder.path() / "slot.bin.pending", "left by a crash");

  const std::system_error error =
      system_error_of([&] { atomic_file_replace(target, bytes_of("new"), false); });
  EXPECT_THAT(error.what(), StartsWith("Create checkpoint temporary"));
  EXPECT_EQ(error.code().category(), std::system_category());
  EXPECT_EQ(read_file(target), bytes_of("old"));
  EXPECT_EQ(read_file(folder.path() / "slot.bin.pending"), bytes_of("left by a crash"));

  // A unique name does not collide with it.
  atomic_file_replace(target, bytes_of("new"), true);
  EXPECT_EQ(read_file(target), bytes_of("new"));
}

TEST(AtomicFileReplace, LockHolderRemovesStaleTemporariesOfItsTarget) {
  const ScratchFolder folder("stale");
  const auto target = folder.path() / "card.bin";
  write_file(target, "old");
  const std::vector<std::string> stale = {"card.bin.pending", "card.bin.pending.41.9000.3",
                                          "card.bin.pending.7.-12.0"};
  const std::vector<std::string> kept = {"card.bin.pending.x", "card.bin.pending.1.2",
                                         "other.bin.pending.1.2.3", "writer.lock"};
  for (const auto& name : stale) write_file(folder.path() / name, "stale");
  for (const auto& name : kept) write_file(folder.path() / name, "kept");

  {
    const CardWriterLock lock(folder.path() / "writer.lock", "Memory card is busy");
    atomic_file_replace_under_lock(lock, target, bytes_of("new"), false);
    EXPECT_EQ(read_file(target), bytes_of("new"));
    atomic_file_replace_under_lock(lock, target, bytes_of("newer"), true);
    EXPECT_EQ(read_file(target), bytes_of("newer"));
  }

  std::vector<std::string> expected = kept;
  expected.push_back("card.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(folder.path()), expected);
}

TEST(AtomicFileReplace, ReadOnlyTargetIsRefusedAndKept) {
  const ScratchFolder folder("read-only");
  const auto target = folder.path() / "slot.bin";
  write_file(target, "old");
  std::filesystem::permissions(target,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  for (const bool unique : {false, true}) {
    const std::system_error error =
        system_error_of([&] { atomic_file_replace(target, bytes_of("new"), unique); });
    EXPECT_THAT(error.what(), StartsWith("Replace checkpoint slot"));
    EXPECT_NE(error.code().value(), 0);
  }
  EXPECT_EQ(read_file(target), bytes_of("old"));
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("slot.bin"));
}

TEST(AtomicFileReplace, MissingFolderFailsAtCreateAndCreatesNothing) {
  const ScratchFolder folder("missing");
  const std::system_error error = system_error_of(
      [&] { atomic_file_replace(folder.path() / "absent" / "slot.bin", bytes_of("x"), true); });
  EXPECT_THAT(error.what(), StartsWith("Create checkpoint temporary"));
  EXPECT_TRUE(folder_names(folder.path()).empty());
}

TEST(AtomicFileReplace, UniqueTemporaryNamesCarryProcessClockAndConsecutiveCounter) {
  const std::filesystem::path target = std::filesystem::path("saves") / "slot.bin";
  EXPECT_EQ(atomic_temporary_path(target, false),
            std::filesystem::path("saves") / "slot.bin.pending");

  const std::regex form(R"(slot\.bin\.pending\.([0-9]+)\.-?[0-9]+\.([0-9]+))");
  const std::string first = atomic_temporary_path(target, true).filename().string();
  const std::string second = atomic_temporary_path(target, true).filename().string();
  std::smatch first_parts;
  std::smatch second_parts;
  ASSERT_TRUE(std::regex_match(first, first_parts, form)) << first;
  ASSERT_TRUE(std::regex_match(second, second_parts, form)) << second;
  EXPECT_EQ(first_parts[1], second_parts[1]);
#if !defined(_WIN32)
  EXPECT_EQ(first_parts[1], std::to_string(::getpid()));
#endif
  EXPECT_EQ(std::stoull(second_parts[2]), std::stoull(first_parts[2]) + 1);
}

#if !defined(_WIN32)

// A forked writer that replaces the target under its lock, one generation after the other, until
// it is killed. It reports on ready_pipe once it runs.
[[noreturn]] void run_writer(const std::filesystem::path& folder, bool unique,
                             std::uint64_t generation, int ready_pipe) {
  try {
    const char ready = 1;
    if (::write(ready_pipe, &ready, 1) != 1) ::_exit(2);
    for (;;) {
      const std::vector<std::uint8_t> payload = hq7::testing::writer_payload(++generation);
      const CardWriterLock lock(folder / "writer.lock", "Memory card is busy");
      atomic_file_replace_under_lock(lock, folder / "card.bin", payload, unique);
    }
  } catch (...) {
    ::_exit(3);
  }
}

TEST(AtomicFileReplace, TargetSurvivesAWriterKilledAtRandomPoints) {
  constexpr int kKills = 200;
  const ScratchFolder folder("crash");
  const auto target = folder.path() / "card.bin";
  std::uint64_t generation = 1;
  atomic_file_replace(target, hq7::testing::writer_payload(generation), false);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int unchanged = 0;
  int advanced = 0;
  int temporaries_left = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const bool unique = kill % 2 == 1;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_writer(folder.path(), unique, generation, ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    const std::optional<std::uint64_t> found =
        hq7::testing::writer_payload_generation(read_file(target));
    ASSERT_TRUE(found.has_value()) << "kill " << kill << " left a mixed or partial target";
    ASSERT_GE(*found, generation);
    ++(*found == generation ? unchanged : advanced);
    if (folder_names(folder.path()).size() > 2) ++temporaries_left;

    generation = *found + 1;
    {
      const CardWriterLock lock(folder.path() / "writer.lock", "Memory card is busy");
      atomic_file_replace_under_lock(lock, target, hq7::testing::writer_payload(generation),
                                     unique);
    }
    ASSERT_EQ(hq7::testing::writer_payload_generation(read_file(target)), generation);
    ASSERT_THAT(folder_names(folder.path()), ElementsAre("card.bin", "writer.lock"));
  }
  std::printf(
      "[ crash    ] %d kills: %d target unchanged, %d target advanced, %d left a temporary\n",
      kKills, unchanged, advanced, temporaries_left);
  EXPECT_GT(temporaries_left, 0);
  EXPECT_GT(advanced, 0);
}

#endif

}  // namespace
}  // namespace hq7::platform
