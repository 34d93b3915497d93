#pragma once

// A session image that the script interpreter object can be built on: the manager with its
// normal-mode context, the game executable's default names and vtable word, and a stand-in for
// the game's transfer routine that moves the interpreter to a label and records how it was run.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/source_services.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "script/registration_calls.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"

namespace hq7::script_testing {

inline constexpr std::uint32_t kManager = 0x300000;
inline constexpr std::uint32_t kModeContext = 0x300900;
inline constexpr std::uint32_t kRegistry = 0x300A00;
inline constexpr std::uint8_t kHeroName[] = {0x82, 0xA0, 0};
inline constexpr std::uint8_t kHeroineName[] = {0x82, 0xA2, 0x82, 0xA4, 0};

inline void poke(GuestRam& ram, std::uint32_t address, std::uint32_t value) {
  std::memcpy(ram.bytes().data() + address, &value, 4);
}
inline std::uint32_t peek(GuestRam& ram, std::uint32_t address) { return ram.raw_load32(address); }
inline std::uint8_t peek8(GuestRam& ram, std::uint32_t address) { return ram.bytes()[address]; }

inline void prepare_session(GuestRam& ram) {
  poke(ram, kManagerAddressWord, kManager);
  poke(ram, kManager + ManagerRecord::kPageRecord, kModeContext);
  poke(ram, kModeContext, 0x223660);
  std::memcpy(ram.bytes().data() + kDefaultHeroName, kHeroName, sizeof kHeroName);
  std::memcpy(ram.bytes().data() + kDefaultHeroineName, kHeroineName, sizeof kHeroineName);
  poke(ram, kScriptDataVtable, kScriptDataVtableFirstEntry);
}

// A save registration singleton holding entries registrations.
inline void install_registry(GuestRam& ram, std::uint32_t entries) {
  poke(ram, kSaveAreaRegistryWord, kRegistry);
  poke(ram, kRegistry, 0x2235E8);
  poke(ram, kRegistry + 244, entries);
}

struct TransferCall {
  std::uint32_t script_data, block, name, one_way;
  ChoiceServices* choice_services;
  bool in_transaction;
};

// The transfers run while one recorder is alive. A test owns its recorder, so no call outlives the
// test that made it; transfers run with no recorder alive are not recorded.
class TransferRecorder {
 public:
  TransferRecorder() {
    if (active() != nullptr) throw std::logic_error("A transfer recorder is already recording");
    active() = this;
  }
  ~TransferRecorder() { active() = nullptr; }
  TransferRecorder(const TransferRecorder&) = delete;
  TransferRecorder& operator=(const TransferRecorder&) = delete;

  const std::vector<TransferCall>& calls() const { return calls_; }

  static void record(const TransferCall& call) {
    if (TransferRecorder* const recorder = active()) recorder->calls_.push_back(call);
  }

 private:
  static TransferRecorder*& active() {
    static TransferRecorder* recorder = nullptr;
    return recorder;
  }

  std::vector<TransferCall> calls_;
};

// The part of the game's transfer that a first transfer performs: block, read pointer and, for a
// named label, the current label ID.
inline std::uint64_t transfer_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  GuestRam& ram = memory.ram;
  const std::uint32_t s = ctx.w(kA0);
  const std::uint32_t block = ctx.w(kA1);
  const std::uint32_t name = ctx.w(kA2);
  TransferRecorder::record({s, block, name, ctx.w(kA3),
                            memory.services ? memory.services->choice_services : nullptr,
                            ram.in_transaction()});
  const std::uint32_t record = find_label_record(ram, s, block, name);
  const std::uint32_t base =
      ram.load32(ram.load32(s + script_data_block_word(block)) + ScrBlock::kCodeBoundary);
  ram.store32(s + ScriptDataRecord::kCurrentBlock, block);
  ram.store32(s + ScriptDataRecord::kReadPointer0, base + ram.load32(record + ScrSymbol::kTarget));
  if (ram.load8(name) != kAnonymousLabelPrefix) {
    ram.store32(s + ScriptDataRecord::kCurrentLabel, ram.load16(record + ScrSymbol::kLabelId));
  }
  return g.ret();
}

inline std::uint64_t failing_transfer(CallerToken, GuestContext&, GuestMemory& memory) {
  memory.ram.store32(kManager + ManagerRecord::kScriptData, 0x12345678);
  throw std::runtime_error("transfer failed");
}

}  // namespace hq7::script_testing
