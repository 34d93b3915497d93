// The checkpoint header's time chart position, asked at every checkpoint: a chart of the disc
// member's 66,628 bytes with 300 targets, the current label found only after 16 steps of the
// script's label chain, the target's cell in the last row. The bar is 2% of the 16.67 ms frame
// (frame_share_percent). The floor does the same work straight on the image: the search rows
// initialised, the cell list walked, and the chain's 17 labels compared with every target name.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/menu_driver_machine.h"
#include "fixtures/time_chart_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "text/chart_routine_ports.h"
#include "text/time_chart.h"

namespace {

using hq7::fixtures::ChartCellEntry;
using CW = hq7::ChartWords;

constexpr double kFrameNanoseconds = 16'666'667.0;
constexpr std::uint32_t kTargets = 300;
constexpr std::uint32_t kRows = 40;
constexpr std::uint32_t kChainSteps = 16;
constexpr std::uint32_t kChainNames = 0x3F0000;
constexpr std::uint32_t kScriptData = 0x390000;

std::string target_name(std::uint32_t r) { return "tgt" + std::to_string(r); }

struct ChartScene {
  ChartScene() {
    hq7::fixtures::TimeChartContents contents;
    hq7::fixtures::ChartSemantics chart = hq7::fixtures::menu_chart_semantics();
    chart.times.assign(kRows, {10, 15});
    chart.targets.clear();
    for (std::uint32_t r = 0; r < kTargets; ++r) chart.targets.push_back(target_name(r));
    chart.marks = {"", "m1"};
    chart.lists[0] = {ChartCellEntry{
        {{400, 1}},
        {{static_cast<std::int16_t>(kRows), 0, 1, 1, static_cast<std::uint16_t>(kTargets - 1)}}}};
    contents.semantics = chart;
    contents.total_size = 66'628;
    hq7::GuestRam& ram = machine.ram();
    hq7::build_time_chart(ram, 0x1330000, 0x20000,
                          hq7::fixtures::build_time_chart_file(contents).bytes);
    ram.store32(machine.menu.manager + hq7::ManagerRecord::kScriptData, kScriptData);
    // The label chain: the label buffer's name, then 16 ancestors, the last a target's.
    write(CW::kLabelBuffer, "leaf");
    for (std::uint32_t k = 0; k < kChainSteps; ++k) {
      write(kChainNames + 16 * k,
            k + 1 == kChainSteps ? target_name(kTargets - 1) : "mid" + std::to_string(k));
    }
    machine.routed.on(0x10EE18, [](const hq7::RoutedCall& call) -> std::uint64_t {
      const auto name = static_cast<std::uint32_t>(call.a1());
      if (name == CW::kLabelBuffer) return kChainNames;
      return name + 16 < kChainNames + 16 * kChainSteps ? name + 16 : 0;
    });
  }
  void write(std::uint32_t address, const std::string& text) {
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      machine.ram().store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
  }
  hq7::fixtures::MenuDriverMachine machine;
};

void frame_share(benchmark::State& state) {
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameNanoseconds * 1e-9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QueryChartPair(benchmark::State& state) {
  ChartScene scene;
  hq7::fixtures::MenuDriverMachine& m = scene.machine;
  const hq7::RoutedCall call{m.machine.dispatcher(), m.router, m.ram(),
                             hq7::SourceCall{0x106338, 0, 0, 0, 0, &m.services}};
  for (auto _ : state) {
    hq7::GuestTransaction transaction(m.ram());
    const hq7::ChartPair pair = m.chart_ports.query_chart_pair(call);
    benchmark::DoNotOptimize(pair);
    transaction.commit();
    m.routed.log.clear();
    if (pair.row != kRows) state.SkipWithError("the position was not found");
  }
  frame_share(state);
}
BENCHMARK(BM_QueryChartPair)->Unit(benchmark::kMicrosecond);

void BM_QueryChartPairFloor(benchmark::State& state) {
  ChartScene scene;
  hq7::GuestRam& ram = scene.machine.ram();
  std::uint8_t* const image = ram.bytes().data();
  const auto word = [&](std::uint32_t address) {
    std::uint32_t value;
    std::memcpy(&value, image + address, 4);
    return value;
  };
  const std::uint32_t rows = word(CW::kSearchRows);
  const std::uint32_t highest = word(CW::kHighestRow);
  const std::uint32_t targets = word(CW::kTargets);
  for (auto _ : state) {
    // The rows initialised, the list's one entry placed.
    for (std::uint32_t b = 0; b <= highest; ++b) {
      std::memset(image + rows + hq7::ChartRowRecord::kSize * b, 0, hq7::ChartRowRecord::kSize);
    }
    const std::uint32_t list = word(CW::kLists);
    std::uint16_t cell_row;
    std::memcpy(&cell_row, image + list + 6, 2);
    image[rows + hq7::ChartRowRecord::kSize * cell_row + 24] = 1;
    // Every label of the chain against every target name.
    std::uint32_t found = 0;
    std::uint32_t label = CW::kLabelBuffer;
    for (std::uint32_t step = 0; step <= kChainSteps && found == 0; ++step) {
      for (std::uint32_t r = 1; r < kTargets; ++r) {
        const char* name = reinterpret_cast<const char*>(image + targets + 14 * r);
        if (std::strcmp(reinterpret_cast<const char*>(image + label), name) == 0) {
          found = r;
          break;
        }
      }
      label = step == 0 ? kChainNames : label + 16;
    }
    benchmark::DoNotOptimize(found);
    benchmark::ClobberMemory();
  }
  frame_share(state);
}
BENCHMARK(BM_QueryChartPairFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
