// A page of 256 characters at text speed 0: one guest tick in which the translated text driver
// shows every character of the run, one call each, with its look-ahead, the layout and insertion
// stand-ins and the glyph capture, until the escape hands the frame to the step method. The bar
// is a tenth of the 16.67 ms frame.

#include <benchmark/benchmark.h>

#include "fixtures/guest_machine.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/synthetic_glyph_pool.h"
#include "fixtures/text_script_machine.h"
#include "fixtures/text_stand_ins.h"
#include "guest/font_records.h"
#include "guest/glyph_capture.h"
#include "guest/manager_record.h"

namespace {

using hq7::fixtures::ScriptTextBuilder;
using hq7::fixtures::TextScriptMachine;
using Pool = hq7::fixtures::SyntheticGlyphPool;

constexpr int kPageCharacters = 256;

void BM_TextPageAtSpeedZero(benchmark::State& state) {
  TextScriptMachine machine;
  ScriptTextBuilder text;
  for (int i = 0; i < kPageCharacters; ++i) {
    text.character(static_cast<std::uint16_t>(0x889F + (i % 64)));
  }
  text.escape().code(TextScriptMachine::kEndTextCode);
  machine.load_text(text);
  hq7::GuestRam& ram = machine.ram;
  const std::uint32_t pen_x = ram.load32(Pool::kStateA + hq7::FontPen::kX);
  for (auto _ : state) {
    machine.read_at(0);
    ram.store32(TextScriptMachine::kManager + hq7::ManagerRecord::kTextModeFlag, 1);
    ram.store32(Pool::kPoolA + hq7::GlyphPool::kUsed, 0);
    ram.store32(Pool::kStateA + hq7::FontPen::kX, pen_x);
    ram.store32(hq7::fixtures::kTraceBase, 0);
    hq7::fixtures::TextStandIns::clear_log(ram);
    const hq7::GameFrame frame = machine.tick();
    if (frame.glyphs.size() != kPageCharacters) state.SkipWithError("page not shown in one tick");
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_TextPageAtSpeedZero)->Unit(benchmark::kMillisecond);

}  // namespace
