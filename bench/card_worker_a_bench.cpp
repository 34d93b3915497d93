// Two runs of card worker A as a frame carries them out, each one CardThreads::run inside a guest
// transaction over the synthetic memory card, and the floor of each, the same real work done
// natively: the run that stages a new 61,440-byte save's whole directory (both copies with their
// header files, the icon, its padding, the description and the marker), beside the staging of
// those files straight into the card volume; and the run of one 2,048-word batch of the
// writer-side checksum, beside a sum of 2,048 checked guest words. The bars are shares of the
// 60 Hz frame: the counter frame_share is the mean run's time over 16.67 ms (10% for the staging
// run, 1% for the checksum batch).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "persist/card_library_records.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace {

using Machine = hq7::fixtures::CardWorkerMachine;

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr std::uint32_t kBuffer0 = 0x1380000;
constexpr std::uint32_t kSlot = 4;
// Where worker A parks: after the checksum's last yield, after one of its batches, and at the
// step's first yield once the step has returned.
constexpr std::uint32_t kChecksumDone = 0x105508;
constexpr std::uint32_t kChecksumBatch = 0x1054CC;
constexpr std::uint32_t kAfterStep = 0x103DE8;
constexpr std::uint32_t kBatchWords = 2048;

void count_frame_share(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<std::uint8_t> icon() { return std::vector<std::uint8_t>(61288, 0x5A); }

// A machine of vi4v's card program whose worker A has a new save of slot 4 posted, run until it
// parks at pc.
std::unique_ptr<Machine> machine_parked_at(std::uint32_t pc) {
  auto machine = std::make_unique<Machine>();
  hq7::GuestRam& ram = machine->ram();
  ram.store32(hq7::SaveModuleWords::kInstalledProgram, 2);
  ram.store32(hq7::SaveModuleWords::kProgramKind, 2);
  machine->card.volume().set_icon("vi4v.ico", icon());
  hq7::fixtures::write_save_record(ram, kBuffer0, true, 7);
  machine->post({.code = 2, .slot = kSlot, .auto_save = 1});
  for (int run = 0; run < 40 && machine->worker_a_resume_pc() != pc; ++run) machine->run_worker_a();
  return machine;
}

// One run of worker A, rolled back with what it staged, so that every iteration runs the same
// slice; pc is where it must have parked.
void run_and_roll_back(benchmark::State& state, Machine& machine, std::uint32_t pc) {
  {
    hq7::GuestTransaction transaction(machine.ram());
    machine.threads->run(machine.ram(), machine.card.volume(), hq7::kCardWorkerA.entry);
    state.PauseTiming();
    if (machine.word(hq7::kCardWorkerA.record + hq7::CardThreadRecord::kResumePc) != pc) {
      state.SkipWithError("worker A parked elsewhere");
    }
  }
  machine.card.volume().discard_pending();
  state.ResumeTiming();
}

void BM_CardWorkerAStagesANewSavesDirectory(benchmark::State& state) {
  const std::unique_ptr<Machine> machine = machine_parked_at(kChecksumDone);
  for (auto _ : state) run_and_roll_back(state, *machine, kAfterStep);
  count_frame_share(state);
}
BENCHMARK(BM_CardWorkerAStagesANewSavesDirectory)->Unit(benchmark::kMicrosecond);

// The floor: the same files staged into the card volume from the same guest bytes.
void BM_CardWorkerAStagesANewSavesDirectoryFloor(benchmark::State& state) {
  const std::unique_ptr<Machine> machine = machine_parked_at(kChecksumDone);
  hq7::GuestRam& ram = machine->ram();
  hq7::MemoryCardVolume& volume = machine->card.volume();
  const std::string directory = hq7::fixtures::SyntheticCard::directory_name(2, kSlot + 1);
  const std::span<const std::uint8_t> image = ram.bytes();
  const std::uint32_t size = ram.load32(kBuffer0 + hq7::SaveHeader::kRecordSize);
  const std::vector<std::uint8_t> padding(9 * 1024, 0x4D);
  const std::vector<std::uint8_t> marker(hq7::CardLibraryData::kMarkerSize, 0x4D);
  const std::vector<std::uint8_t> story_icon = icon();
  for (auto _ : state) {
    for (const char* copy : {"1", "2"}) {
      volume.open_file(directory + "/GAMEF" + copy, image.subspan(kBuffer0, size), true);
      volume.open_file(directory + "/HEAD" + copy, image.subspan(kBuffer0, hq7::SaveHeader::kSize),
                       true);
    }
    volume.open_file(directory + "/vi4v.ico", story_icon, true);
    volume.open_file(directory + "/icon.ali", padding, true);
    volume.open_file(
        directory + "/icon.sys",
        image.subspan(hq7::CardLibraryData::kIconSys, hq7::CardLibraryData::kIconSysSize), true);
    volume.open_file(directory + "/BI" + hq7::fixtures::SyntheticCard::kProductCode + directory,
                     marker, true);
    state.PauseTiming();
    volume.discard_pending();
    state.ResumeTiming();
  }
  count_frame_share(state);
}
BENCHMARK(BM_CardWorkerAStagesANewSavesDirectoryFloor)->Unit(benchmark::kMicrosecond);

void BM_CardWorkerAChecksumBatch(benchmark::State& state) {
  const std::unique_ptr<Machine> machine = machine_parked_at(kChecksumBatch);
  for (auto _ : state) run_and_roll_back(state, *machine, kChecksumBatch);
  count_frame_share(state);
}
BENCHMARK(BM_CardWorkerAChecksumBatch)->Unit(benchmark::kMicrosecond);

// The floor: 2,048 words of the record summed through the image's checked loads.
void BM_CardWorkerAChecksumBatchFloor(benchmark::State& state) {
  const std::unique_ptr<Machine> machine = machine_parked_at(kChecksumBatch);
  hq7::GuestRam& ram = machine->ram();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t word = 0; word < kBatchWords; ++word) {
      sum += ram.load32(kBuffer0 + hq7::SaveRecord::kChecksummed + 4 * word);
    }
    benchmark::DoNotOptimize(sum);
  }
  count_frame_share(state);
}
BENCHMARK(BM_CardWorkerAChecksumBatchFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
