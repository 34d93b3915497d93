// The script's effect parameter records through EFFECT_ON, EFFECT_CHANGE and EFFECT_OFF. The
// first control byte chooses the command (and, in bit 7, an EFFECT_CHANGE after an EFFECT_ON of
// the same record); the second one how the length is told (0: the record's own length, else that
// value); the rest is the record. A command either refuses with one of its documented messages,
// leaving the guest step's memory as it was once the step rolls back, or runs; an EFFECT_ON that
// runs fills one scene slot with the record's id and arguments. The command table names the
// native effects (flash, tint, tint curve, mesh, particles), an effect of the generated routines
// (none of which exists here) and a constructor of no effect. One GuestRam lives for the whole
// run; each run's changes are rolled back.

#include "effects/effect_records.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "effects/effect_commands.h"
#include "effects/ports/mesh_effect.h"
#include "effects/ports/particle_effect.h"
#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "harness.h"
#include "script/effect_command_launch.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kSkipRecord = 0x300040;
constexpr std::uint32_t kPool = 0x320000;
constexpr std::uint32_t kRecord = 0x318000;
constexpr std::size_t kMaxRecord = 64;

// The constructors of effect ids 0 to 7; every other id's entry is 0, no effect's.
constexpr std::array<std::uint32_t, 8> kConstructors = {0x17E0C0, 0x17E0E8, 0x180EB0, 0x186AD0,
                                                        0x17BA58, 0x183258, 0x184690, 0x17E000};

hq7::GuestRam& prepared_ram() {
  static hq7::GuestRam ram;
  static bool prepared = false;
  if (!prepared) {
    for (std::uint32_t id = 0; id < kConstructors.size(); ++id) {
      ram.store32(hq7::EffectCommandTable::entry(id), kConstructors[id]);
    }
    ram.store32(hq7::EffectTaskPool::kAddressWord, kPool);
    ram.store32(hq7::GuestRandomState::kScale, 0x2F800000);
    ram.store32(hq7::kGuestRandomLock.address + hq7::GuestLockRecord::kIdentifier,
                hq7::GuestLockRecord::kUnconstructed);
    hq7::init_guest_random(ram, 1);
    prepared = true;
  }
  return ram;
}

void expect_documented(const std::exception& error) {
  hq7::fuzz::expect_message(
      error,
      {hq7::kShortEffectOnMessage, hq7::kInvalidEffectArgumentsMessage,
       hq7::kShortEffectChangeMessage, hq7::kInvalidEffectChangeMessage,
       hq7::kInvalidEffectOffMessage, hq7::kFlashArgumentsMessage, hq7::kTintArgumentsMessage,
       hq7::kTintChangeArgumentsMessage, hq7::kParticleArgumentsMessage,
       hq7::kExpandbandArgumentsMessage, hq7::kTintCurveArgumentsMessage,
       hq7::kMeshArgumentsMessage, hq7::kMeshChangeArgumentsMessage,
       hq7::kParticleAllocationMessage, hq7::kModeZeroPoolExhaustedMessage},
      {hq7::kUnrecoveredEffectSourceMessage, hq7::kMissingNativeServiceMessage});
}

// Refusals that come before the command writes anything.
bool refused_unwritten(std::string_view message) {
  return message == hq7::kShortEffectOnMessage || message == hq7::kInvalidEffectArgumentsMessage ||
         message == hq7::kShortEffectChangeMessage || message == hq7::kInvalidEffectChangeMessage ||
         message == hq7::kInvalidEffectOffMessage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::GuestRam& ram = prepared_ram();
  static const hq7::fuzz::Window kWindows[] = {
      {kManager, kManager + 0x800},
      {kPool, kPool + 48 * hq7::EffectTaskPool::kSlotCount},
      {hq7::kEffectTaskHeap, hq7::kEffectTaskHeap + 0x1000},
  };
  static hq7::fuzz::PatternedWindows windows = [&] {
    hq7::fuzz::PatternedWindows made(ram, kWindows);
    // The manager's effect block and the pool start clear, as a game's do, with effects not
    // skipped and both enable words set.
    std::memset(ram.bytes().data() + kManager + 816, 0, 1000);
    std::memset(ram.bytes().data() + kPool, 0, 48 * hq7::EffectTaskPool::kSlotCount);
    ram.store32(kManager + hq7::ManagerEffectBlock::kSkipRecordWord, kSkipRecord);
    ram.store32(kManager + hq7::ManagerEffectBlock::kEnableA, 1);
    ram.store32(kManager + hq7::ManagerEffectBlock::kEnableB, 1);
    made.keep();
    return made;
  }();
  static const hq7::GeneratedEffects no_routines;
  static const hq7::EffectDrivers drivers(no_routines);
  static const hq7::EffectCommands commands(drivers);

  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t command = input.byte();
  const std::uint8_t told = input.byte();
  const std::span<const std::uint8_t> record = input.rest();
  if (record.size() > kMaxRecord) return 0;
  ram.write(kRecord, record);
  const std::uint64_t length = told == 0 ? record.size() : told;
  hq7::SourceServices services;
  services.task_heap = hq7::kEffectTaskHeap;

  {
    hq7::GuestTransaction transaction(ram);
    try {
      switch (command % 3) {
        case 0:
          commands.effect_on(ram, kManager, kRecord, length, &services);
          if (length == record.size() && record.size() >= 5) {
            const std::uint32_t slot = kManager + 816;
            require(ram.load32(slot + hq7::SceneEffectSlot::kActive) == 1, "no slot taken");
            require(ram.load32(slot + hq7::SceneEffectSlot::kArgumentCount) == record[4],
                    "slot count differs from the record's");
          }
          if ((command & 0x80) != 0) commands.effect_change(ram, kManager, kRecord, length);
          break;
        case 1:
          commands.effect_change(ram, kManager, kRecord, length);
          break;
        default:
          commands.effect_off(ram, kManager, kRecord, length);
          break;
      }
    } catch (const std::exception& error) {
      expect_documented(error);
      if (refused_unwritten(error.what())) {
        require(ram.journal().empty() || (command & 0x80) != 0, "a refused record wrote memory");
      }
    }
  }
  require(windows.untouched(), "the rolled-back step changed guest memory");
  return 0;
}
