// The chapter-save screen's frame that sets its slot list up over a card of ten valid vi4v saves:
// every slot's row runs the page runner, whose chart lookup lays the time chart's rows out on a
// chart of the disc member's 66,628 bytes (40 rows). The bar is 5% of the 16.67 ms frame
// (frame_share_percent); backward_branches reports the run's taken backward branches beside the
// 4,096 of a plain entry's budget. The saves carry no label, so no label is searched. The floor
// does the same work natively: the chart ports' own row build for each slot's values and the
// views' fields copied from the slot headers.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/time_chart_builder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/translation_kit.h"
#include "persist/card_thread_record.h"
#include "session/session_runtime.h"
#include "text/chart_routine_ports.h"
#include "text/time_chart.h"

namespace {

constexpr double kFrameNanoseconds = 16'666'667.0;
constexpr std::uint32_t kTable = 0x1500000;
constexpr std::uint32_t kRows = 40;
constexpr std::uint32_t kSetUp = 0x1AAB70;
constexpr std::uint64_t kUnlimited = 1'000'000'000;

std::uint64_t scan_stand_in(hq7::CallerToken token, hq7::GuestContext& ctx,
                            hq7::GuestMemory& memory) {
  hq7::GuestCode g(token, ctx, memory);
  ctx.set_w(hq7::kV0, 0);
  return g.ret();
}

const hq7::SessionRuntime& runtime() {
  static const hq7::SessionRuntime product([] {
    hq7::SessionRuntimeStandIns stand_ins;
    stand_ins.translations = [](hq7::TranslatedFunctionTable& table) {
      table.add(0x107518, scan_stand_in);
    };
    return stand_ins;
  }());
  return product;
}

struct SlotListScene {
  SlotListScene() {
    hq7::GuestRam& r = *ram;
    hq7::fixtures::SyntheticExecutable::data().place(r);
    hq7::initialise_card_thread_mutexes(r);
    r.store32(0x235B00, 1);
    hq7::fixtures::TimeChartContents contents;
    hq7::fixtures::ChartSemantics chart = hq7::fixtures::menu_chart_semantics();
    chart.times.assign(kRows, {10, 15});
    contents.semantics = chart;
    contents.total_size = 66'628;
    hq7::build_time_chart(r, hq7::kTimeChartWorkspace, hq7::kTimeChartWorkspaceSize,
                          hq7::fixtures::build_time_chart_file(contents).bytes);
    r.store32(kTable, 1);
    for (std::uint32_t slot = 0; slot < 10; ++slot) {
      r.store32(kTable + 36 + 4 * slot, 1);
      const std::uint32_t words = kTable + 396 + 316 * slot + 184;
      for (std::uint32_t j = 0; j < 14; ++j) r.store32(words + 4 * j, j);
      r.store32(words + 4 * 5, slot % 4);
      r.store32(words + 4 * 6, 0);
      r.store32(words + 4 * 7, 0);
    }
  }
  std::unique_ptr<hq7::GuestRam> ram = std::make_unique<hq7::GuestRam>();
};

void frame_share(benchmark::State& state) {
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameNanoseconds * 1e-9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SlotListSetUp(benchmark::State& state) {
  SlotListScene scene;
  hq7::GuestRam& ram = *scene.ram;
  std::uint64_t branches = 0;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    hq7::fixtures::HandRun run(ram, runtime().dispatcher());
    run.memory.branch_budget = kUnlimited;
    run.context.set_w(hq7::kA0, kTable);
    run.context.set_w(hq7::kA1, 0);
    run.context.set_w(hq7::kA2, 1);
    run.context.set_w(hq7::kA3, 0);
    run.context.set_w(hq7::kT0, 0xFFFFFFFF);
    run.call(kSetUp, 0x3F0000);
    branches = kUnlimited - run.memory.branch_budget;
    transaction.commit();
    if (ram.load32(hq7::CardSlotList::kFilledCount) != 10) {
      state.SkipWithError("the list did not count ten saves");
    }
  }
  state.counters["backward_branches"] = static_cast<double>(branches);
  state.counters["entry_budget"] = 4096;
  frame_share(state);
}
BENCHMARK(BM_SlotListSetUp)->Unit(benchmark::kMicrosecond);

void BM_SlotListSetUpFloor(benchmark::State& state) {
  SlotListScene scene;
  hq7::GuestRam& ram = *scene.ram;
  hq7::ChartRoutinePorts ports;
  hq7::SourceServices services;
  const hq7::RoutedCall call{runtime().dispatcher(), runtime().router(), ram,
                             hq7::SourceCall{0x106338, 0, 0, 0, 0, &services}};
  std::uint8_t* const image = ram.bytes().data();
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    for (std::uint32_t slot = 0; slot < 10; ++slot) {
      const std::uint32_t header = kTable + 396 + 316 * slot;
      const std::uint32_t view = hq7::CardSlotList::kViews + 100 * (slot % 3);
      std::memcpy(image + view + 4, image + header + 184 + 12, 8);
      std::memcpy(image + view + 12, image + header + 184 + 20, 12);
      std::memcpy(image + view + 80, image + header + 16, 16);
      for (std::uint32_t k = 0; k < 4; ++k) {
        ram.store16(0x238AF0 + 2 * (400 + k),
                    static_cast<std::uint16_t>(ram.load32(header + 184 + 4 * (8 + k))));
      }
      const hq7::ChartPair pair = ports.query_chart_pair(call);
      benchmark::DoNotOptimize(pair);
    }
    transaction.commit();
  }
  frame_share(state);
}
BENCHMARK(BM_SlotListSetUpFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
