// The object classes' share of an idle tick: the input entry's three menu openers declining, and
// the media-wait handler's tick with nothing pending, each as translated code runs them (guest
// calls through the dispatcher, the manager getter and accessor through the router). The floor
// makes the same guest loads natively: each opener's vtable slot, and the media object's state.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "fixtures/guest_machine.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/manager_ops.h"
#include "guest/memory_map.h"
#include "guest/replacement_family_registry.h"
#include "guest/scene_provider.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace {

using namespace hq7;

constexpr std::uint32_t kManager = 0x300100;
// The constructor points all three objects at one vtable, so they differ only in address and
// decline through the same slot.
constexpr std::uint32_t kOpeners[] = {0x310000, 0x310100, 0x310200};
constexpr std::uint32_t kOpenerVtable = 0x310800;
constexpr std::uint32_t kDeclines = 0x11B100;
constexpr std::uint32_t kMediaObject = 0x320000;
constexpr std::uint32_t kHandler = 0x330000;
constexpr std::uint32_t kCallSite = 0x112FDC;
// Routines the product serves elsewhere, stood in.
constexpr std::uint32_t kMediaObjectGetter = 0x11DAC0;
constexpr std::uint32_t kQueueBusy = 0x138BA8;
constexpr std::uint32_t kHandBack = 0x116BF0;

// One body serves three table entries. It clears the whole 64-bit result register, so a caller
// sees zero whichever width it tests.
std::uint64_t answers_zero(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = 0;
  return g.ret();
}

// Loads the pointer from guest memory on every call rather than returning kMediaObject, so the
// lookup costs a guest load, which the floor makes too.
std::uint64_t media_object(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(SceneProvider::kPointerWord));
  return g.ret();
}

struct Machine {
  Machine() {
    register_object_classes(table);
    table.add(kDeclines, answers_zero);
    table.add(kQueueBusy, answers_zero);
    table.add(kHandBack, answers_zero);
    table.add(kMediaObjectGetter, media_object);
    registry.add(FamilySlot::kManagerOps, manager_ops);
    ram.store32(kManagerAddressWord, kManager);
    ram.store32(kManager + 4, 0x6000);
    // The slot at +8 is the one the floor follows: the word at 0x310000 gives 0x310800, and the
    // word at 0x310808 gives 0x11B100.
    ram.store32(kOpenerVtable + 8, kDeclines);
    for (const std::uint32_t opener : kOpeners) ram.store32(opener, kOpenerVtable);
    // Only the pointer is stored. Nothing is written to the media object itself, so its state word
    // keeps what a new GuestRam holds.
    ram.store32(SceneProvider::kPointerWord, kMediaObject);
  }

  // Members are built in declaration order: the router takes the registry, and the dispatcher
  // takes the table and the router's address, so both must stay below what they use. The
  // constructor body fills the table and registry only after that.
  GuestRam ram;
  TranslatedFunctionTable table;
  ReplacementFamilyRegistry registry;
  ManagerOps manager_ops;
  StandardSourceCallRouter router{registry};
  GuestCallDispatcher dispatcher{table, DispatcherParts{&router, nullptr, nullptr}};
};

// Sets the stack pointer and both arguments anew before each call, because the run's context
// outlives the call and the routine may have changed those registers.
void call(fixtures::HandRun& run, std::uint32_t entry, std::uint32_t a0, std::uint32_t a1) {
  run.context.set_w(kSp, kScratchpadStackTop);
  run.context.set_w(kA0, a0);
  run.context.set_w(kA1, a1);
  run.call(entry, kCallSite);
}

void BM_ThreeMenuOpenersDeclining(benchmark::State& state) {
  Machine machine;
  // Built once outside the loop, so its setup is not timed and one context serves every iteration.
  fixtures::HandRun run(machine.ram, machine.dispatcher, {kScratchpadBase, kScratchpadStackTop},
                        true);
  for (auto _ : state) {
    // One iteration covers all three openers, here and in the floor, so the two times compare
    // directly.
    for (const std::uint32_t opener : kOpeners) {
      call(run, 0x121760, opener, 0);
      benchmark::DoNotOptimize(run.context.r(kV0));
    }
  }
}
BENCHMARK(BM_ThreeMenuOpenersDeclining);

void BM_ThreeMenuOpenersDecliningFloor(benchmark::State& state) {
  Machine machine;
  for (auto _ : state) {
    for (const std::uint32_t opener : kOpeners) {
      // Loaded again for each opener, which makes nine loads per iteration: the manager word, the
      // vtable pointer and the slot, three times over.
      const std::uint32_t manager = machine.ram.load32(kManagerAddressWord);
      benchmark::DoNotOptimize(manager);
      benchmark::DoNotOptimize(machine.ram.load32(machine.ram.load32(opener) + 8));
    }
  }
}
BENCHMARK(BM_ThreeMenuOpenersDecliningFloor);

void BM_MediaWaitNothingPending(benchmark::State& state) {
  Machine machine;
  fixtures::HandRun run(machine.ram, machine.dispatcher, {kScratchpadBase, kScratchpadStackTop},
                        true);
  for (auto _ : state) {
    call(run, 0x120768, kHandler, kManager);
    benchmark::DoNotOptimize(run.context.r(kV0));
  }
}
BENCHMARK(BM_MediaWaitNothingPending);

void BM_MediaWaitNothingPendingFloor(benchmark::State& state) {
  Machine machine;
  for (auto _ : state) {
    benchmark::DoNotOptimize(machine.ram.load32(kManager + 4));
    // The state's address depends on this load, so the two run in sequence; with the manager's
    // word that makes three loads per iteration.
    const std::uint32_t object = machine.ram.load32(SceneProvider::kPointerWord);
    benchmark::DoNotOptimize(machine.ram.load32(object + SceneProvider::kState));
  }
}
BENCHMARK(BM_MediaWaitNothingPendingFloor);

}  // namespace
