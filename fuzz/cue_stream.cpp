// Cue streams through the translated cue routine (0x1397D8) with the cue module's own scheduler
// and service pass, every other routine a recording stand-in that answers the input's control
// byte. A run completes (the current-cue word 0, the cue-finished word set), holds (the current-cue
// word at a command code inside the stream) or is refused with one of the messages the routine
// and its arithmetic document: the exhausted branch budget, a guest access outside the image, the
// SAB path or model index past their buffers, or an unsupported EE float. A refusal leaves guest
// memory as it was; a run writes nothing outside the scene state, the cue words, the source ring,
// the stand-ins' log and its stack.
//
// Input: a control byte (bit 0 the skip flag, bit 1 the stand-ins' answer, bit 2 a model whose
// floats command 28 adds to), then the cue's bytes, placed at an odd address.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "harness.h"
#include "script/cue_queue.h"
#include "translated/menu/menu_module.h"
#include "translated/scenes/cue_processor.h"
#include "translated/scenes/scenes_module.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint32_t kCue = 0x250001;
constexpr std::size_t kMaxCue = 0x4000;
constexpr std::uint32_t kAnswer = 0x1F00000;
constexpr std::uint32_t kLogCount = 0x1F00004;
constexpr std::uint32_t kModel = 0x260000;
constexpr std::uint32_t kPrefix = 0x22C800;

// Answers the word at kAnswer and counts its calls.
std::uint64_t stand_in(hq7::CallerToken token, hq7::GuestContext& ctx, hq7::GuestMemory& memory) {
  hq7::GuestCode g(token, ctx, memory);
  g.store32(kLogCount, g.load32(kLogCount) + 1);
  ctx.set_w(hq7::kV0, g.load32(kAnswer));
  return g.ret();
}

std::uint64_t media_prefix(hq7::CallerToken token, hq7::GuestContext& ctx,
                           hq7::GuestMemory& memory) {
  hq7::GuestCode g(token, ctx, memory);
  ctx.set_w(hq7::kV0, kPrefix);
  return g.ret();
}

// The string copy: a0 destination, a1 source, at most 512 bytes.
std::uint64_t copy_string(hq7::CallerToken token, hq7::GuestContext& ctx,
                          hq7::GuestMemory& memory) {
  hq7::GuestCode g(token, ctx, memory);
  for (std::uint32_t i = 0; i < 512; ++i) {
    const std::uint8_t byte = g.load8(ctx.w(hq7::kA1) + i);
    g.store8(ctx.w(hq7::kA0) + i, byte);
    if (byte == 0) break;
  }
  ctx.r(hq7::kV0) = ctx.r(hq7::kA0);
  return g.ret();
}

constexpr std::uint32_t kStandIns[] = {
    0x1B26F0, 0x1402B8, 0x1B1F80, 0x140118, 0x1456F8, 0x146BE0, 0x15F8C8, 0x10C5F8, 0x10C780,
    0x14D868, 0x141F10, 0x146C18, 0x10C7C0, 0x140988, 0x140BB0, 0x1B2350, 0x140540, 0x10C760,
    0x146B50, 0x13EFF0, 0x10C528, 0x10C5B8, 0x10C578, 0x140478, 0x1405D8, 0x140680, 0x140728,
    0x1407D0, 0x140AA8, 0x140A10, 0x15F770, 0x15F848, 0x1408C0};

struct Machine {
  Machine() {
    hq7::register_cue_routines(table);
    hq7::register_guest_c_library(table);
    for (const std::uint32_t address : kStandIns) {
      if (table.find(address) == nullptr) table.add(address, stand_in);
    }
    table.add(0x137B20, media_prefix);
    table.add(0x1FDB50, copy_string);
    const char prefix[] = "SANM/";
    std::memcpy(ram.bytes().data() + kPrefix, prefix, sizeof prefix);
  }
  hq7::GuestRam ram;
  hq7::TranslatedFunctionTable table;
  hq7::GuestCallDispatcher dispatcher{table, hq7::DispatcherParts{}};
};

// What a run may write: the scene state with the source ring, the cue queue's words, the model,
// the stand-ins' words and the stream.
const hq7::fuzz::Window kWindows[] = {
    {hq7::SceneState::kBase, hq7::SceneState::kBase + 0x1000},
    {0x238700, 0x238740},
    {kModel, kModel + 0x100},
    {kAnswer, kAnswer + 8},
    {kCue - 1, kCue + kMaxCue + 2},
};

std::vector<std::uint8_t> snapshot(hq7::GuestRam& ram) {
  std::vector<std::uint8_t> bytes;
  for (const hq7::fuzz::Window& w : kWindows) {
    bytes.insert(bytes.end(), ram.bytes().begin() + w.begin, ram.bytes().begin() + w.end);
  }
  return bytes;
}

bool refused_as_documented(const std::exception& error) {
  hq7::fuzz::expect_message(
      error,
      {"Guest RAM access outside the explicitly supported 32 MiB image",
       hq7::kSabPathTooLongMessage, hq7::kModelIndexOutsideListMessage,
       "Unsupported EE scalar input", "Unsupported EE scalar underflow or overflow"},
      {"EE branch budget exhausted at 0x"});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::GuestRam& ram = machine.ram;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const std::span<const std::uint8_t> cue =
      input.rest().subspan(0, std::min(input.rest().size(), kMaxCue));

  std::memset(ram.bytes().data() + kCue, 0, kMaxCue + 2);
  std::memcpy(ram.bytes().data() + kCue, cue.data(), cue.size());
  ram.store32(hq7::CueQueue::kCurrentCue, kCue);
  ram.store32(kAnswer, (control >> 1) & 1);
  ram.store32(kLogCount, 0);
  ram.store32(hq7::SceneState::at(hq7::SceneState::kModelCount), (control >> 2) & 1);
  ram.store32(hq7::SceneState::at(hq7::SceneState::kModelList), kModel);
  ram.store32(hq7::SceneState::at(hq7::SceneState::kNextModelIndex), 0);
  for (std::uint32_t i = 0; i < hq7::CueSourceRing::kSlots * hq7::CueSourceRing::kEntrySize; i += 4)
    ram.store32(hq7::CueSourceRing::kEntries + i, 0);
  ram.store32(hq7::CueSourceRing::kReadIndex, 0);
  ram.store32(hq7::CueSourceRing::kWriteIndex, 0);
  const std::vector<std::uint8_t> before = snapshot(ram);

  hq7::GuestTransaction transaction(ram);
  try {
    hq7::call_guest_plain(machine.dispatcher, ram, hq7::kCueProcessorEntry, control & 1, 0,
                          nullptr);
  } catch (const std::exception& error) {
    refused_as_documented(error);
    transaction.rollback();
    require(snapshot(ram) == before, "a refused cue left guest memory changed");
    return 0;
  }
  const std::uint32_t current = ram.load32(hq7::CueQueue::kCurrentCue);
  if (current == 0) {
    require(ram.load32(hq7::SceneState::at(hq7::SceneState::kCueFinished)) == 1,
            "an ended cue without its finished word");
  } else {
    require(current >= kCue && current < kCue + cue.size() + 2, "a held cue outside its stream");
  }
  require(ram.load32(hq7::CueSourceRing::kWriteIndex) < 8, "a write index past the ring");
  transaction.rollback();
  return 0;
}
