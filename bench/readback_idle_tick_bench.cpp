// One idle tick of the per-tick routines of the page context and the frame tasks: the readback
// gate with no press, three menu openers declining (stand-ins), a pass over sixteen running frame
// tasks, and the media wait with nothing pending (a stand-in), all in one nested guest run as
// the tick runs them. The bar is 1% of the 16.67 ms frame; the floor is the same nested run
// entering a routine that makes no calls.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "fixtures/command_handlers.h"
#include "fixtures/frame_task_builder.h"
#include "fixtures/readback_machine.h"
#include "fixtures/script_text_builder.h"
#include "guest/frame_task_record.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace {

using hq7::CallerToken;
using hq7::GuestCode;
using hq7::GuestContext;
using hq7::GuestMemory;
using hq7::fixtures::FrameTaskBuilder;
using hq7::fixtures::ReadbackMachine;
using hq7::fixtures::ScriptTextBuilder;
using hq7::fixtures::StandInCallSites;

constexpr std::uint32_t kIdleTick = 0x140400;
constexpr std::uint32_t kNothing = 0x140480;
constexpr std::uint32_t kGate = 0x1173A8;
constexpr std::uint32_t kOpener = 0x121760;
constexpr std::uint32_t kTaskPass = 0x16FC00;
constexpr std::uint32_t kMediaWait = 0x120768;
constexpr std::uint32_t kOpenerObjects[3] = {0x361A00, 0x361A40, 0x361A80};

std::uint64_t idle_tick(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t ra = ctx.w(hq7::kRa);
  StandInCallSites call(g, kIdleTick);
  call(kGate, {ReadbackMachine::kPageContext});
  for (const std::uint32_t object : kOpenerObjects) {
    if (call(kOpener, {object}) != 0) break;
  }
  call(kTaskPass, {});
  call(kMediaWait, {ReadbackMachine::kHandler, ReadbackMachine::kManager});
  ctx.set_w(hq7::kRa, ra);
  return g.ret();
}

std::uint64_t nothing(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// Answers 0 and stores nothing, as a declining opener and an idle media wait do.
std::uint64_t declines(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(hq7::kV0, 0);
  return g.ret();
}

struct IdleTickMachine {
  IdleTickMachine() {
    hq7::register_frame_tasks(readback.table());
    FrameTaskBuilder::register_callback(readback.table());
    readback.table().add(kIdleTick, idle_tick);
    readback.table().add(kNothing, nothing);
    readback.table().add(kOpener, declines);
    readback.table().add(kMediaWait, declines);
    readback.load(ScriptTextBuilder().string_command(ReadbackMachine::kPageEndOp, "e"));
    readback.m.pad.pad_edges = 0;
    std::vector<std::uint32_t> slots;
    for (std::uint32_t slot = 0; slot < hq7::FrameTaskRecord::kSlotCount; ++slot) {
      tasks.task(slot, hq7::FrameTaskRecord::kRunning);
      slots.push_back(slot);
    }
    tasks.list(0, slots, 0, static_cast<std::int32_t>(slots.size()));
  }
  std::uint64_t run(std::uint32_t entry) {
    return hq7::NestedGuestCall(readback.m.machine.dispatcher(), readback.ram(), entry, 0, 0, 0, 0,
                                nullptr);
  }

  ReadbackMachine readback;
  FrameTaskBuilder tasks{readback.ram()};
};

void BM_ReadbackIdleTick(benchmark::State& state) {
  IdleTickMachine machine;
  for (auto _ : state) {
    machine.tasks.clear_calls();
    benchmark::DoNotOptimize(machine.run(kIdleTick));
  }
  if (machine.tasks.calls().size() != hq7::FrameTaskRecord::kSlotCount) {
    state.SkipWithError("not every task ran");
  }
}
BENCHMARK(BM_ReadbackIdleTick)->Unit(benchmark::kMicrosecond);

void BM_NestedRunFloor(benchmark::State& state) {
  IdleTickMachine machine;
  for (auto _ : state) benchmark::DoNotOptimize(machine.run(kNothing));
}
BENCHMARK(BM_NestedRunFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
