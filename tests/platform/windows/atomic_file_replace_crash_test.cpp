// The crash test of the atomic replacement on Windows: the atomic writer program replaces a
// target in a loop and is ended by force at random points; after each end the target must hold
// one whole payload and the next write must succeed. Several writers run side by side, each on
// its own folder, so that the process starts do not add up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/programs/kill_soak.h"
#include "fixtures/programs/writer_payload.h"
#include "fixtures/scratch_folder.h"
#include "platform/atomic_file_replace.h"
#include "platform/lock_file.h"
#include "support/windows/windows_process.h"

namespace hq7::platform {
namespace {

using hq7::testing::KillRecord;

class Event {
 public:
  explicit Event(const std::wstring& name)
      : name_(name), handle_(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
  ~Event() { CloseHandle(handle_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool wait() const { return WaitForSingleObject(handle_, 10000) == WAIT_OBJECT_0; }
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
  HANDLE handle_;
};

void run_kills_in_lane(int lane, int kills, KillRecord& record) {
  const hq7::fixtures::ScratchFolder folder("crash-" + std::to_string(lane));
  const auto target = folder.path() / "card.bin";
  std::uint64_t generation = 1;
  atomic_file_replace(target, hq7::testing::writer_payload(generation), false);
  std::mt19937 random(1000 + lane);
  std::uniform_int_distribution<int> delay_us(0, 6000);

  for (int kill = 0; kill < kills; ++kill) {
    const bool unique = kill % 2 == 1;
    const Event ready(L"Local\\hq7-atomic-writer-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(lane) + L"-" + std::to_wstring(kill));
    {
      const std::wstring line = L"atomic_writer.exe \"" + folder.path().wstring() + L"\" \"" +
                                target.wstring() + L"\" " + (unique ? L"unique " : L"plain ") +
                                ready.name() + L" " + std::to_wstring(generation);
      hq7::testing::ChildProcess writer(hq7::testing::program_folder() / L"atomic_writer.exe",
                                        line);
      if (!ready.wait()) {
        record.failure = "the writer did not start";
        return;
      }
      hq7::testing::spin_for(std::chrono::microseconds(delay_us(random)));
      if (writer.wait(std::chrono::milliseconds(0))) {
        record.failure = "the writer stopped by itself";
        return;
      }
    }  // Ended by force here.
    ++record.kills;

    const std::optional<std::uint64_t> found =
        hq7::testing::writer_payload_generation(hq7::fixtures::read_file(target));
    if (!found || *found < generation) {
      record.failure = "kill " + std::to_string(kill) + " left a mixed, partial or older target";
      return;
    }
    ++(*found == generation ? record.unchanged : record.advanced);
    if (hq7::fixtures::folder_names(folder.path()).size() > 2) ++record.temporaries_left;

    generation = *found + 1;
    try {
      const CardWriterLock lock(folder.path() / "writer.lock", "Memory card is busy");
      atomic_file_replace_under_lock(lock, target, hq7::testing::writer_payload(generation),
                                     unique);
    } catch (const std::exception& error) {
      record.failure =
          "the next write after kill " + std::to_string(kill) + " failed: " + error.what();
      return;
    }
    if (hq7::testing::writer_payload_generation(hq7::fixtures::read_file(target)) != generation ||
        hq7::fixtures::folder_names(folder.path()) !=
            std::vector<std::string>{"card.bin", "writer.lock"}) {
      record.failure = "the next write after kill " + std::to_string(kill) + " left a mess";
      return;
    }
  }
}

// A lane runs on a thread of its own: whatever it raises becomes its failure, so the test reports
// it and every writer it started is ended on the way out.
void run_kills(int lane, int kills, KillRecord& record) {
  try {
    run_kills_in_lane(lane, kills, record);
  } catch (const std::exception& error) {
    record.failure = std::string("lane ") + std::to_string(lane) + " failed: " + error.what();
  }
}

TEST(AtomicFileReplace, TargetSurvivesAWriterProcessEndedAtRandomPoints) {
  constexpr int kLanes = 8;
  const int kills = hq7::testing::kill_count(208);
  const auto started = std::chrono::steady_clock::now();
  std::vector<KillRecord> records(kLanes);
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane)
    lanes.emplace_back(run_kills, lane, hq7::testing::kills_of_lane(kills, kLanes, lane),
                       std::ref(records[lane]));
  for (std::thread& lane : lanes) lane.join();

  KillRecord total;
  for (const KillRecord& record : records) {
    EXPECT_EQ(record.failure, "");
    total.add(record);
  }
  hq7::testing::print_kill_record("atomic replacement", total,
                                  std::chrono::steady_clock::now() - started);
  EXPECT_EQ(total.kills, kills);
  EXPECT_GT(total.advanced, 0);
  EXPECT_GT(total.temporaries_left, 0);
}

}  // namespace
}  // namespace hq7::platform
