// A save file of a card slot as card worker A reads it back: the bytes become both copies of slot
// 3's save file on a card whose directory is otherwise the game's, and worker A, on a machine with
// the game's whole save module translated, carries out a read of the slot over its runs. The read
// ends with read result 1 or 2 and nothing raises; a record refused at its size or its checksum
// leaves the game's records byte-identical. Each input runs inside a transaction that is rolled
// back, so every input starts from the same machine.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/save_area_registry.h"
#include "guest/script_variables.h"
#include "harness.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace {

using hq7::CheckpointSources;
using hq7::SaveHeader;
using hq7::SaveModuleWords;
using hq7::SaveRequest;
using hq7::fuzz::require;

constexpr std::uint32_t kSlot = 3;
constexpr std::uint32_t kRegistry = 0x254000;
// The sound output routine that a changed sound word of a restored header reaches, which the
// system menu's driver serves: answered quietly.
constexpr std::uint32_t kSoundOutput = 0x1B0ED0;
constexpr int kRunLimit = 200;

struct Machine {
  Machine() : machine({}) {
    machine.stand_in({kSoundOutput});
    hq7::GuestRam& ram = machine.ram();
    ram.store32(SaveModuleWords::kInstalledProgram, 2);
    ram.store32(SaveModuleWords::kProgramKind, 2);
    ram.store32(hq7::kSaveAreaRegistryWord, kRegistry);
    machine.card.add_save({.slot = kSlot, .story = 2, .copies = {1, 2}});
    // Worker A's threads exist once it has run (asleep: it returns at once).
    machine.run_worker_a();
    const std::string directory = hq7::fixtures::SyntheticCard::directory_name(2, kSlot + 1);
    copies = {directory + "/GAMEF1", directory + "/GAMEF2"};
  }

  hq7::fixtures::CardWorkerMachine machine;
  std::vector<std::string> copies;
};

Machine& machine() {
  static Machine instance;
  return instance;
}

// The game's records that a restore writes.
std::vector<std::uint8_t> game_records(hq7::GuestRam& ram) {
  std::vector<std::uint8_t> bytes;
  const auto add = [&](std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint8_t> part(count);
    ram.read(address, part);
    bytes.insert(bytes.end(), part.begin(), part.end());
  };
  add(SaveHeader::kLive, SaveHeader::kSize);
  add(hq7::ScriptVariables::kBase, hq7::ScriptVariables::kSize);
  add(CheckpointSources::kEndingsReached, CheckpointSources::kEndingBitsSize);
  add(CheckpointSources::kChaptersOffered, CheckpointSources::kEndingBitsSize);
  add(CheckpointSources::kChartLabel, 4);
  add(hq7::GameSettings::kAddress, hq7::GameSettings::kSize);
  return bytes;
}

std::uint32_t word_of(const std::uint8_t* data, std::size_t offset) {
  return data[offset] | std::uint32_t{data[offset + 1]} << 8 |
         std::uint32_t{data[offset + 2]} << 16 | std::uint32_t{data[offset + 3]} << 24;
}

// True when a record of these bytes is refused at its size or its checksum: its length or size
// word is not the running game's, or its words do not sum to its checksum.
bool refused_at_size_or_checksum(const std::uint8_t* data, std::size_t size, std::uint32_t live) {
  if (size != live || word_of(data, SaveHeader::kRecordSize) != live) return true;
  std::uint32_t sum = 0;
  for (std::size_t offset = hq7::SaveRecord::kChecksummed; offset + 4 <= size; offset += 4) {
    sum += word_of(data, offset);
  }
  return sum != word_of(data, SaveHeader::kChecksum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > hq7::SaveRecord::kBufferSize) return 0;
  Machine& m = machine();
  hq7::GuestRam& ram = m.machine.ram();
  hq7::MemoryCardVolume& volume = m.machine.card.volume();
  const std::vector<std::uint8_t> file(data, data + size);
  for (const std::string& copy : m.copies) {
    require(volume.open_file(copy, file, false), "the card took no copy");
  }
  const std::uint32_t live = ram.load32(SaveHeader::kLive + SaveHeader::kRecordSize);
  {
    hq7::GuestTransaction transaction(ram);
    const std::vector<std::uint8_t> before = game_records(ram);
    ram.store32(SaveRequest::kPosted + SaveRequest::kState, SaveModuleWords::kResultPending);
    ram.store32(SaveRequest::kPosted + SaveRequest::kCode, 5);
    ram.store32(SaveRequest::kPosted + SaveRequest::kPort, 0);
    ram.store32(SaveRequest::kPosted + SaveRequest::kSlot, kSlot);
    ram.store32(SaveRequest::kPosted + SaveRequest::kBuffer, 0);
    ram.store32(SaveRequest::kPosted + SaveRequest::kCopy, 0);
    ram.store32(SaveModuleWords::kReadResult, SaveModuleWords::kResultPending);
    ram.store32(hq7::kCardWakeWordA, 1);
    int runs = 0;
    try {
      do {
        m.machine.threads->run(ram, volume, hq7::kCardWorkerA.entry);
      } while (++runs < kRunLimit &&
               ram.load32(hq7::kCardWorkerA.record + hq7::CardThreadRecord::kStatus) !=
                   hq7::kSuspendSleep);
    } catch (const std::exception& error) {
      hq7::fuzz::broken(std::string("the read raised: ") + error.what());
    }
    require(runs < kRunLimit, "worker A did not finish the read");
    const std::uint32_t result = ram.load32(SaveModuleWords::kReadResult);
    require(result == SaveModuleWords::kResultSucceeded || result == SaveModuleWords::kResultFailed,
            "the read ended with another result");
    if (refused_at_size_or_checksum(data, size, live)) {
      require(result == SaveModuleWords::kResultFailed, "a refused record was read");
      require(game_records(ram) == before, "a refused record changed the game's records");
    }
  }
  volume.discard_pending();
  return 0;
}
