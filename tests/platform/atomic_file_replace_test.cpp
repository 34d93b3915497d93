/*
 * Checks how a target file is replaced through a temporary: which payloads are accepted, how
 * temporaries are named, and what the folder holds after success or failure. The first tests go
 * through the calls a writer uses, with a plain and a unique temporary name. The failure tests
 * call write_and_move with FailingSteps, which logs each step, forwards it to the system's own
 * step and turns chosen ones into failures. Outside Windows, a last test kills a forked writer
 * after random delays and checks that the target still holds one whole payload generation.
 */
#include "platform/atomic_file_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "platform/atomic_file_replace_steps.h"
#include "platform/lock_file.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "fixtures/programs/kill_soak.h"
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

// Catches the std::system_error so that a test can check its text and code after the call. A call
// that returns normally marks the test as failed and yields an error with code zero, so the checks
// that follow still run; an exception of another type passes through.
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
  // One byte over the limit, so a single buffer gives both the payload that is too large and,
  // without its first byte, the largest one that is accepted.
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
  // None of the four refusals leaves a target or a temporary behind.
  EXPECT_TRUE(folder_names(folder.path()).empty());

  // The last byte differs from the rest, so a file that lost its end fails the check of back()
  // even if its size is right.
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
  // The first write has no target to replace and the second one does, so both ways are taken with
  // each kind of name.
  for (const bool unique : {false, true}) {
    const auto target = folder.path() / (unique ? "unique.bin" : "plain.bin");
    atomic_file_replace(target, bytes_of("first"), unique);
    atomic_file_replace(target, bytes_of("second, longer"), unique);
    EXPECT_EQ(read_file(target), bytes_of("second, longer"));
  }
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("plain.bin", "unique.bin"));
}

// The plain temporary name is fixed, so one left over makes the create step fail. Without the
// writer lock the leftover is neither overwritten nor removed.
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
  // Names that count as leftovers of card.bin: the plain one, and the one followed by three
  // numbers, of which the middle one may be negative.
  const std::vector<std::string> stale = {"card.bin.pending", "card.bin.pending.41.9000.3",
                                          "card.bin.pending.7.-12.0"};
  // Near misses that must stay: a suffix that is no number, two numbers instead of three, the
  // temporary of another target, and the lock file itself.
  const std::vector<std::string> kept = {"card.bin.pending.x", "card.bin.pending.1.2",
                                         "other.bin.pending.1.2.3", "writer.lock"};
  for (const auto& name : stale) write_file(folder.path() / name, "stale");
  for (const auto& name : kept) write_file(folder.path() / name, "kept");

  {
    // The lock is taken on a file that already exists. The plain write then has to get past the
    // stale card.bin.pending, which would block it without the lock.
    const CardWriterLock lock(folder.path() / "writer.lock", "Memory card is busy");
    atomic_file_replace_under_lock(lock, target, bytes_of("new"), false);
    EXPECT_EQ(read_file(target), bytes_of("new"));
    atomic_file_replace_under_lock(lock, target, bytes_of("newer"), true);
    EXPECT_EQ(read_file(target), bytes_of("newer"));
  }

  // The names are compared in order, so the expected list is sorted after the target is added.
  std::vector<std::string> expected = kept;
  expected.push_back("card.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(folder.path()), expected);
}

TEST(AtomicFileReplace, ReadOnlyTargetIsRefusedAndKept) {
  const ScratchFolder folder("read-only");
  const auto target = folder.path() / "slot.bin";
  write_file(target, "old");
  // Only the file loses its write permission, not the folder, so a temporary can still be created
  // and the refusal comes at the replace step. A POSIX rename does not look at the mode of the
  // target, so there the refusal cannot come from the rename itself.
  std::filesystem::permissions(target,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  for (const bool unique : {false, true}) {
    const std::system_error error =
        system_error_of([&] { atomic_file_replace(target, bytes_of("new"), unique); });
    EXPECT_THAT(error.what(), StartsWith("Replace checkpoint slot"));
    // The value differs between systems, so it is only required to be an error.
    EXPECT_NE(error.code().value(), 0);
  }
  EXPECT_EQ(read_file(target), bytes_of("old"));
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("slot.bin"));
}

// The folder of the target has to exist already; a write does not create it, and the first step
// reports the failure.
TEST(AtomicFileReplace, MissingFolderFailsAtCreateAndCreatesNothing) {
  const ScratchFolder folder("missing");
  const std::system_error error = system_error_of(
      [&] { atomic_file_replace(folder.path() / "absent" / "slot.bin", bytes_of("x"), true); });
  EXPECT_THAT(error.what(), StartsWith("Create checkpoint temporary"));
  EXPECT_TRUE(folder_names(folder.path()).empty());
}

TEST(AtomicFileReplace, UniqueTemporaryNamesCarryProcessClockAndConsecutiveCounter) {
  const std::filesystem::path target = std::filesystem::path("saves") / "slot.bin";
  // Only the name is computed here, so the folder "saves" need not exist.
  EXPECT_EQ(atomic_temporary_path(target, false),
            std::filesystem::path("saves") / "slot.bin.pending");

  // Three numbers follow the plain name, and the first and last are captured. For
  // slot.bin.pending.41.9000.3 these are 41 and 3; the middle one may change between two calls and
  // is only checked for its form.
  const std::regex form(R"(slot\.bin\.pending\.([0-9]+)\.-?[0-9]+\.([0-9]+))");
  const std::string first = atomic_temporary_path(target, true).filename().string();
  const std::string second = atomic_temporary_path(target, true).filename().string();
  std::smatch first_parts;
  std::smatch second_parts;
  // The captures read below exist only after a match, so a mismatch has to end the test here.
  ASSERT_TRUE(std::regex_match(first, first_parts, form)) << first;
  ASSERT_TRUE(std::regex_match(second, second_parts, form)) << second;
  EXPECT_EQ(first_parts[1], second_parts[1]);
#if !defined(_WIN32)
  EXPECT_EQ(first_parts[1], std::to_string(::getpid()));
#endif
  // The counter rises by one for each name, so two names of one process differ even when their
  // middle numbers are equal. The check relies on no other unique name being made between the two
  // calls.
  EXPECT_EQ(std::stoull(second_parts[2]), std::stoull(first_parts[2]) + 1);
}

// Error codes that a failing step reports, distinct so that a mix-up between steps shows.
#if defined(_WIN32)
constexpr int kAccessDenied = 5;       // ERROR_ACCESS_DENIED
constexpr int kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
constexpr int kDiskFull = 112;         // ERROR_DISK_FULL
constexpr int kDeviceFailure = 1117;   // ERROR_IO_DEVICE
#else
constexpr int kAccessDenied = EACCES;
constexpr int kSharingViolation = EBUSY;
constexpr int kDiskFull = ENOSPC;
constexpr int kDeviceFailure = EIO;
#endif

// The places where FailingSteps can fail. Both kWrite and kShortWrite act in write(); the others
// each belong to one step.
enum class Step { kCreate, kWrite, kShortWrite, kFlush, kClose, kMove, kSettle, kRemove };

// This system's replacement steps, except that the chosen ones fail with the chosen codes. A
// failing write first writes half the payload, a short write takes half and reports success, and
// a failing close still closes the file, as the system's own failures do. Every step taken is
// logged by name.
class FailingSteps final : public detail::ReplacementSteps {
 public:
  // Maps each failing step to the code it reports. A chosen step fails every time it is called,
  // and an empty map gives the system's behaviour with a log.
  explicit FailingSteps(std::map<Step, int> failures) : failures_(std::move(failures)) {}

  // The log grows over the whole life of the object, so a test that compares it needs a new object
  // for each replacement.
  const std::vector<std::string>& calls() const { return calls_; }

  detail::StepResult create_new(const std::filesystem::path& path,
                                detail::NativeFile& file) const override {
    calls_.push_back("create");
    // Returns before the system is asked, so no file exists and the file argument is not set; the
    // caller has nothing to close or remove.
    if (const auto code = failure(Step::kCreate)) return {false, *code};
    return real_.create_new(path, file);
  }
  detail::StepResult write(detail::NativeFile file, std::span<const std::uint8_t> payload,
                           std::size_t& written) const override {
    calls_.push_back("write");
    // If both kinds of write failure are chosen, the reported failure wins over the short write.
    const auto code = failure(Step::kWrite);
    const auto short_code = failure(Step::kShortWrite);
    if (!code && !short_code) return real_.write(file, payload, written);
    // The half is really written, so the temporary holds part of the payload when the failure is
    // reported. For "abcdefgh" the file gets "abcd". A short write can be told from a full one
    // only by comparing the count in written with the payload size.
    const detail::StepResult half = real_.write(file, payload.first(payload.size() / 2), written);
    EXPECT_TRUE(half.succeeded);
    return code ? detail::StepResult{false, *code} : detail::StepResult{true, *short_code};
  }
  detail::StepResult flush(detail::NativeFile file) const override {
    calls_.push_back("flush");
    if (const auto code = failure(Step::kFlush)) return {false, *code};
    return real_.flush(file);
  }
  detail::StepResult close(detail::NativeFile file) const override {
    calls_.push_back("close");
    // The file is closed before the failure is reported; otherwise the handle would leak and the
    // remove that follows would act on an open file.
    const detail::StepResult closed = real_.close(file);
    if (const auto code = failure(Step::kClose)) return {false, *code};
    return closed;
  }
  detail::StepResult move_over(const std::filesystem::path& temporary,
                               const std::filesystem::path& target) const override {
    calls_.push_back("move");
    // The files are left as they were: the target keeps its old content and the temporary still
    // has to be removed.
    if (const auto code = failure(Step::kMove)) return {false, *code};
    return real_.move_over(temporary, target);
  }
  // Runs after the move, so a failure here comes when the target already has its new content.
  detail::StepResult settle_move(const std::filesystem::path& target) const override {
    calls_.push_back("settle");
    if (const auto code = failure(Step::kSettle)) return {false, *code};
    return real_.settle_move(target);
  }
  detail::StepResult remove(const std::filesystem::path& path) const override {
    calls_.push_back("remove");
    if (const auto code = failure(Step::kRemove)) return {false, *code};
    return real_.remove(path);
  }
  // Not logged, because it only classifies a code and does not touch a file. It does not show up
  // in the expected call lists.
  bool names_existing_file(int code) const override { return real_.names_existing_file(code); }

 private:
  // Gives the code chosen for a step, or nothing if the step is to run normally.
  std::optional<int> failure(Step step) const {
    const auto found = failures_.find(step);
    return found == failures_.end() ? std::nullopt : std::optional<int>(found->second);
  }

  const detail::ReplacementSteps& real_ = detail::system_replacement_steps();
  std::map<Step, int> failures_;
  // Mutable because the steps are const in the interface but still have to log.
  mutable std::vector<std::string> calls_;
};

// The exact what() expected of a failed step: its text, a colon and a blank, then the system's
// message for the code.
std::string system_error_text(const char* text, int code) {
  return std::string(text) + ": " + std::system_category().message(code);
}

TEST(AtomicFileReplaceFailures, FailingStepThrowsItsTextAndCodeAndRemovesTheTemporary) {
  struct Case {
    Step step;
    int code;
    const char* text;
    std::vector<std::string> calls;
  };
  // A failed create ends the sequence at once, since there is no temporary of its own to clean up.
  // After that, every failure leads to a remove, and the file is closed first. A failed close is
  // not tried again, and a short write takes the same way as a failed one, without a flush.
  const std::vector<Case> cases = {
      {Step::kCreate, kAccessDenied, kCreateTemporaryMessage, {"create"}},
      {Step::kWrite, kDiskFull, kWriteTemporaryMessage, {"create", "write", "close", "remove"}},
      {Step::kShortWrite,
       kDiskFull,
       kWriteTemporaryMessage,
       {"create", "write", "close", "remove"}},
      {Step::kFlush,
       kDeviceFailure,
       kWriteTemporaryMessage,
       {"create", "write", "flush", "close", "remove"}},
      {Step::kClose,
       kDeviceFailure,
       kCloseTemporaryMessage,
       {"create", "write", "flush", "close", "remove"}},
      {Step::kMove,
       kSharingViolation,
       kReplaceSlotMessage,
       {"create", "write", "flush", "close", "move", "remove"}},
  };
  const ScratchFolder folder("failures");
  const auto target = folder.path() / "slot.bin";
  write_file(target, "old");
  for (const Case& row : cases) {
    for (const bool unique : {false, true}) {
      SCOPED_TRACE(std::string(row.text) + (unique ? ", unique name" : ", plain name"));
      // New steps for every row and name, so that the log starts empty.
      const FailingSteps steps({{row.step, row.code}});
      const std::system_error error = system_error_of([&] {
        detail::write_and_move(steps, atomic_temporary_path(target, unique), target,
                               bytes_of("new, longer content"), false);
      });
      EXPECT_EQ(error.what(), system_error_text(row.text, row.code));
      EXPECT_EQ(error.code().value(), row.code);
      EXPECT_EQ(error.code().category(), std::system_category());
      EXPECT_EQ(steps.calls(), row.calls);
      // The target is only touched by the move, so it keeps its old content whichever step fails.
      EXPECT_EQ(read_file(target), bytes_of("old"));
      EXPECT_THAT(folder_names(folder.path()), ElementsAre("slot.bin"));
    }
  }
}

TEST(AtomicFileReplaceFailures, FailedCleanUpKeepsTheFirstError) {
  const ScratchFolder folder("clean-up");
  const auto target = folder.path() / "slot.bin";
  write_file(target, "old");
  // Two failures in one run: the write fails, and then so does the removal of the temporary.
  const FailingSteps steps({{Step::kWrite, kDiskFull}, {Step::kRemove, kAccessDenied}});
  const std::system_error error = system_error_of([&] {
    detail::write_and_move(steps, atomic_temporary_path(target, false), target,
                           bytes_of("abcdefgh"), false);
  });
  // The caller learns why the write failed; the later code from the remove does not take its
  // place.
  EXPECT_EQ(error.what(), system_error_text(kWriteTemporaryMessage, kDiskFull));
  EXPECT_EQ(error.code().value(), kDiskFull);
  EXPECT_THAT(steps.calls(), ElementsAre("create", "write", "close", "remove"));
  EXPECT_EQ(read_file(target), bytes_of("old"));
  // The temporary that could not be removed is left, closed, holding what was written.
  EXPECT_EQ(read_file(folder.path() / "slot.bin.pending"), bytes_of("abcd"));
}

TEST(AtomicFileReplaceFailures, UnsettledMoveStillReportsTheReplacedTarget) {
  const ScratchFolder folder("settle");
  const auto target = folder.path() / "slot.bin";
  write_file(target, "old");
  const FailingSteps steps({{Step::kSettle, kDeviceFailure}});
  // Called without a catch, so an exception would fail the test. Once the move is done the new
  // content is in place, and a failed settle is not reported as a failed replacement.
  detail::write_and_move(steps, atomic_temporary_path(target, true), target, bytes_of("new"),
                         false);
  // No remove follows the failed settle, as the move has already used up the temporary.
  EXPECT_THAT(steps.calls(), ElementsAre("create", "write", "flush", "close", "move", "settle"));
  EXPECT_EQ(read_file(target), bytes_of("new"));
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("slot.bin"));
}

TEST(AtomicFileReplaceFailures, ExistingTemporaryIsReplacedOnlyWhenItCanBeRemoved) {
  const ScratchFolder folder("existing");
  const auto target = folder.path() / "slot.bin";
  const auto temporary = atomic_temporary_path(target, false);
  write_file(target, "old");
  write_file(temporary, "stale");

  // The last argument of write_and_move, true here, allows an existing temporary to be removed.
  // The create fails by itself because the file exists; only the remove is made to fail.
  const FailingSteps kept({{Step::kRemove, kAccessDenied}});
  const std::system_error error = system_error_of(
      [&] { detail::write_and_move(kept, temporary, target, bytes_of("new"), true); });
  EXPECT_THAT(error.what(), StartsWith(std::string(kCreateTemporaryMessage) + ": "));
  // The error thrown is the one from the create, not the one from the remove that was tried after
  // it.
  EXPECT_TRUE(detail::system_replacement_steps().names_existing_file(error.code().value()));
  // A second create is tried only after a successful remove.
  EXPECT_THAT(kept.calls(), ElementsAre("create", "remove"));
  EXPECT_EQ(read_file(target), bytes_of("old"));
  EXPECT_EQ(read_file(temporary), bytes_of("stale"));

  // Nothing is set to fail here, so the stale file is removed, the create is repeated and the rest
  // runs as usual.
  const FailingSteps removed({});
  detail::write_and_move(removed, temporary, target, bytes_of("new"), true);
  EXPECT_THAT(removed.calls(), ElementsAre("create", "remove", "create", "write", "flush", "close",
                                           "move", "settle"));
  EXPECT_EQ(read_file(target), bytes_of("new"));
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("slot.bin"));
}

#if !defined(_WIN32)

// A forked writer that replaces the target under its lock, one generation after the other, until
// it is killed. It reports on ready_pipe once it runs.
[[noreturn]] void run_writer(const std::filesystem::path& folder, bool unique,
                             std::uint64_t generation, int ready_pipe) {
  // No exception may leave the forked child, or it would unwind into its copy of the test runner.
  // _exit also skips the exit handlers and stream buffers copied from the parent. The codes 2 and
  // 3 tell a failed pipe write from an exception.
  try {
    const char ready = 1;
    if (::write(ready_pipe, &ready, 1) != 1) ::_exit(2);
    for (;;) {
      // Counted up before use, so the first payload is one generation above the one the parent
      // left in the target.
      const std::vector<std::uint8_t> payload = hq7::testing::writer_payload(++generation);
      // Taken anew in each round, so a kill can fall while the lock is held as well as between two
      // rounds.
      const CardWriterLock lock(folder / "writer.lock", "Memory card is busy");
      atomic_file_replace_under_lock(lock, folder / "card.bin", payload, unique);
    }
  } catch (...) {
    ::_exit(3);
  }
}

TEST(AtomicFileReplace, TargetSurvivesAWriterKilledAtRandomPoints) {
  const int kills = hq7::testing::kill_count(200);
  const auto started = std::chrono::steady_clock::now();
  const ScratchFolder folder("crash");
  const auto target = folder.path() / "card.bin";
  std::uint64_t generation = 1;
  // Gives the target a whole payload before the first kill, so that even a writer stopped before
  // its first move leaves something to check.
  atomic_file_replace(target, hq7::testing::writer_payload(generation), false);

  // The fixed seed repeats the same delays in every run, but where a kill falls still depends on
  // scheduling.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  hq7::testing::KillRecord record;
  for (int kill = 0; kill < kills; ++kill) {
    // Even rounds use the plain temporary name and odd ones the unique name.
    const bool unique = kill % 2 == 1;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_writer(folder.path(), unique, generation, ready[1]);
    char byte = 0;
    // Waits until the writer runs, so that the random delay is not used up by the start of the
    // process.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a writer ended by a signal counts as a kill; one that left through _exit has failed by
    // itself.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    ++record.kills;

    // Gives no value unless the file is one whole payload of a single generation.
    const std::optional<std::uint64_t> found =
        hq7::testing::writer_payload_generation(read_file(target));
    ASSERT_TRUE(found.has_value()) << "kill " << kill << " left a mixed or partial target";
    ASSERT_GE(*found, generation);
    // If the round began with generation 7, finding 7 means that no replacement was completed
    // before the kill, and finding 9 means that two were.
    ++(*found == generation ? record.unchanged : record.advanced);
    // The target and the lock file account for two names, so anything more is a temporary of the
    // killed writer.
    if (folder_names(folder.path()).size() > 2) ++record.temporaries_left;

    // One above what was found, so the check after the next write cannot pass on old content. The
    // next writer starts from this value.
    generation = *found + 1;
    {
      // A lock that outlived its killed holder would show here. The inner scope releases it before
      // the next writer is forked.
      const CardWriterLock lock(folder.path() / "writer.lock", "Memory card is busy");
      atomic_file_replace_under_lock(lock, target, hq7::testing::writer_payload(generation),
                                     unique);
    }
    ASSERT_EQ(hq7::testing::writer_payload_generation(read_file(target)), generation);
    // The write under the lock has also removed what the killed writer left, so each round starts
    // with a clean folder.
    ASSERT_THAT(folder_names(folder.path()), ElementsAre("card.bin", "writer.lock"));
  }
  hq7::testing::print_kill_record("atomic replacement", record,
                                  std::chrono::steady_clock::now() - started);
  // Without a leftover temporary and a completed replacement among the kills, the delays would
  // have missed the moments this test is about.
  EXPECT_GT(record.temporaries_left, 0);
  EXPECT_GT(record.advanced, 0);
}

#endif

}  // namespace
}  // namespace hq7::platform
