// One frame's input as the frame runner feeds it: port 0's sample written and the translated
// ownership step run through its nested call, with an owner change every frame (requests 5 and 6
// alternate) so that the record resets run too; the object step is an empty stand-in.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "fixtures/guest_machine.h"
#include "fixtures/pad_driver.h"
#include "guest/pad_record.h"

namespace {

void BM_FeedInputWithOwnerChange(benchmark::State& state) {
  hq7::fixtures::PadDriverMachine machine;
  const hq7::GuestCallDispatcher dispatcher = machine.dispatcher();
  hq7::fixtures::PadDriver driver(dispatcher, machine.ram);
  std::uint32_t frame = 0;
  for (auto _ : state) {
    machine.ram.store32(hq7::fixtures::kTraceBase, 0);
    const std::uint32_t owner = 5 + (frame & 1);
    machine.ram.store32(hq7::PadRecord::request_word(5), owner == 5 ? 1 : 0);
    machine.ram.store32(hq7::PadRecord::request_word(6), owner == 6 ? 1 : 0);
    driver.feed(static_cast<std::uint16_t>(0x2000 | (frame & 0xF0)));
    ++frame;
  }
  benchmark::DoNotOptimize(machine.ram.load32(hq7::PadRecord::kOwnerWord));
}
BENCHMARK(BM_FeedInputWithOwnerChange);

}  // namespace
