// The card-slot list over a card slot table of arbitrary slot states and save headers, on a vi4v
// time chart: the list's set-up (the whole list or one slot alone), then input steps whose pad
// words come from the input, each step a run of its own as the card screens make it. Nothing
// raises, and nothing outside the list's words, its views, the chart's row array and the run's
// stack is written. The save module's routines the list reaches are small stand-ins over the
// table (the scan request, the table and slot accessors, the auto-save target), as are the story
// program (vi4v), the bit test, the label chain's end, the option query and the menu sound.

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/synthetic_executable.h"
#include "fixtures/time_chart_builder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "harness.h"
#include "text/time_chart.h"
#include "translated/menu/menu_module.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint32_t kTable = 0x1500000;
constexpr std::uint32_t kTableSize = 3556;
constexpr std::uint32_t kHeaders = 396;
constexpr std::uint32_t kHeaderSize = 316;
constexpr std::uint32_t kSlotWords = 184;
// The set-up's arguments and the frame's pad words, where the drivers below read them.
constexpr std::uint32_t kArguments = 0x1F00000;
constexpr std::uint32_t kSetUpDriver = 0x3F0100;
constexpr std::uint32_t kPressedWord = 0x1F00020;
constexpr std::uint32_t kRepeatedWord = 0x1F00024;

std::uint64_t answer(hq7::GuestCode& g, std::uint32_t value) {
  g.context().set_w(hq7::kV0, value);
  return g.ret();
}

#define STAND_IN(name, body)                                                                     \
  std::uint64_t name(hq7::CallerToken token, hq7::GuestContext& ctx, hq7::GuestMemory& memory) { \
    hq7::GuestCode g(token, ctx, memory);                                                        \
    body                                                                                         \
  }

STAND_IN(scan_request, return answer(g, 0);)
STAND_IN(table_status, return answer(g, g.load32(ctx.w(hq7::kA0)));)
STAND_IN(slot_state, {
  const auto slot = static_cast<std::int32_t>(ctx.w(hq7::kA1));
  if (slot >= 10) return answer(g, 2);
  return answer(g, g.load32(ctx.w(hq7::kA0) + 36 + 4 * ctx.w(hq7::kA1)));
})
STAND_IN(slot_clock,
         return answer(g, ctx.w(hq7::kA0) + kHeaders + kHeaderSize * ctx.w(hq7::kA1) + 16);)
STAND_IN(slot_auto_save, return answer(g, g.load32(ctx.w(hq7::kA0) + kHeaders +
                                                   kHeaderSize * ctx.w(hq7::kA1) + 180));)
STAND_IN(slot_first_name,
         return answer(g, ctx.w(hq7::kA0) + kHeaders + kHeaderSize * ctx.w(hq7::kA1) + 240);)
STAND_IN(slot_second_name,
         return answer(g, ctx.w(hq7::kA0) + kHeaders + kHeaderSize * ctx.w(hq7::kA1) + 256);)
STAND_IN(slot_word,
         return answer(g, g.load32(ctx.w(hq7::kA0) + kHeaders + kHeaderSize * ctx.w(hq7::kA1) +
                                   kSlotWords + 4 * ctx.w(hq7::kA2)));)
STAND_IN(auto_save_target, {
  g.store32(ctx.w(hq7::kA0), 0);
  g.store32(ctx.w(hq7::kA1), 4);
  return answer(g, 1);
})
STAND_IN(story_program, return answer(g, 1);)
STAND_IN(bit_of, return answer(g, (ctx.w(hq7::kA0) >> (ctx.w(hq7::kA1) & 31)) & 1);)
STAND_IN(zero, return answer(g, 0);)
STAND_IN(pad_pressed, {
  g.store16(ctx.w(hq7::kA0), g.load16(kPressedWord));
  return answer(g, 1);
})
STAND_IN(pad_repeated, {
  g.store16(ctx.w(hq7::kA0), g.load16(kRepeatedWord));
  return answer(g, 1);
})
STAND_IN(set_up_driver, {
  for (int k = 0; k < 5; ++k) ctx.set_w(hq7::kA0 + k, g.load32(kArguments + 4 * k));
  return g.tail_jump(0x1AAB70, kSetUpDriver + 0x20);
})

#undef STAND_IN

class NoRouter final : public hq7::SourceCallRouter {
 public:
  std::uint64_t route(const hq7::GuestCallDispatcher&, hq7::GuestRam&,
                      const hq7::SourceCall&) override {
    throw std::logic_error("the card-slot list reached another routine");
  }
};

struct Machine {
  Machine() {
    hq7::register_card_slot_list(table);
    hq7::register_time_chart_layout(table);
    hq7::register_guest_c_library(table);
    table.add(0x107518, scan_request);
    table.add(0x107600, table_status);
    table.add(0x107750, slot_state);
    table.add(0x107788, slot_clock);
    table.add(0x1077A0, slot_auto_save);
    table.add(0x1077B8, slot_first_name);
    table.add(0x1077D0, slot_second_name);
    table.add(0x1077E8, slot_word);
    table.add(0x106090, auto_save_target);
    table.add(0x100410, story_program);
    table.add(0x101350, bit_of);
    table.add(0x10C898, zero);
    table.add(0x175F78, zero);
    table.add(0x1B15F0, zero);
    table.add(0x15FE30, pad_pressed);
    table.add(0x15FF88, pad_repeated);
    table.add(kSetUpDriver, set_up_driver);
    // The game's tables of a slot state and the chart's start labels, as the synthetic
    // executable places them.
    using C = hq7::fixtures::SyntheticCardScreenData;
    for (std::uint32_t k = 0; k < C::kPageTargets.size(); ++k) {
      ram.store32(C::kPageTable + 4 * k, C::kPageTargets[k]);
      ram.store32(C::kCountTable + 4 * k, C::kCountTargets[k]);
    }
    using M = hq7::fixtures::SyntheticSystemMenuData;
    for (std::uint32_t k = 0; k < M::kStartLabels.size(); ++k) {
      const std::string_view name = M::kStartLabels[k];
      for (std::uint32_t i = 0; i < 16; ++i) {
        ram.store8(M::kStartLabelNames + 16 * k + i,
                   i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
      }
    }
    hq7::fixtures::TimeChartContents chart;
    chart.semantics = hq7::fixtures::menu_chart_semantics();
    hq7::build_time_chart(ram, hq7::kTimeChartWorkspace, hq7::kTimeChartWorkspaceSize,
                          hq7::fixtures::build_time_chart_file(chart).bytes);
    image.assign(ram.bytes().begin(), ram.bytes().end());
  }

  // The ranges a run may write: the list's words, its views and row table, the chart's second
  // row array, the drivers' words and the card slot table the test wrote.
  std::vector<hq7::fuzz::Window> writable() const {
    const std::uint32_t rows = ram.raw_load32(0x2381C8);
    const std::uint32_t row_bytes = 88 * (ram.raw_load32(0x238960) + 1);
    return {{hq7::CardSlotList::kTable, hq7::CardSlotList::kEntryCount + 4},
            {hq7::CardSlotList::kStory, hq7::CardSlotList::kStory + 4},
            {hq7::CardSlotList::kViews, hq7::CardSlotList::kRowTable + 12},
            {rows, rows + row_bytes},
            {kArguments, kArguments + 0x40},
            {kTable, kTable + kTableSize}};
  }
  // Guest memory outside the writable ranges is as the machine was built.
  bool unchanged_elsewhere() const {
    const std::vector<hq7::fuzz::Window> allowed = writable();
    const std::uint8_t* now = ram.bytes().data();
    std::uint32_t at = 0;
    const auto inside = [&](std::uint32_t address) {
      for (const hq7::fuzz::Window& w : allowed) {
        if (address >= w.begin && address < w.end) return true;
      }
      return false;
    };
    // The gp area, the screens' records and the chart workspace are where a stray store would
    // land.
    for (const auto& [begin, end] : regions()) {
      for (std::uint32_t chunk = begin; chunk < end; chunk += 256) {
        if (std::memcmp(now + chunk, image.data() + chunk, 256) == 0) continue;
        for (at = chunk; at < chunk + 256; ++at) {
          if (now[at] != image[at] && !inside(at)) return false;
        }
      }
    }
    return true;
  }

  // Every run starts from the machine as built: the ranges a run may write or that the checks
  // compare are put back.
  void restore() {
    for (const auto& [begin, end] : regions()) {
      std::memcpy(ram.bytes().data() + begin, image.data() + begin, end - begin);
    }
  }
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> regions() {
    return {{0x230000u, 0x240000u},
            {0x1E40000u, 0x1E70000u},
            {hq7::kTimeChartWorkspace, hq7::kTimeChartWorkspace + hq7::kTimeChartWorkspaceSize},
            {kArguments, kArguments + 0x40},
            {kTable, kTable + kTableSize}};
  }

  hq7::GuestRam ram;
  hq7::TranslatedFunctionTable table;
  NoRouter router;
  hq7::GuestCallDispatcher dispatcher{table, hq7::DispatcherParts{&router}};
  std::vector<std::uint8_t> image;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::fuzz::FuzzInput input(data, size);
  static Machine* machine = new Machine;
  hq7::GuestRam& ram = machine->ram;
  machine->restore();

  ram.store32(kTable, 1);
  for (std::uint32_t slot = 0; slot < 10; ++slot) {
    ram.store32(kTable + 36 + 4 * slot, input.byte() & 7);
  }
  const std::uint8_t control = input.byte();
  const auto select = static_cast<std::int8_t>(input.byte());
  std::array<std::uint16_t, 8> pads{};
  for (std::uint16_t& pad : pads) pad = static_cast<std::uint16_t>(input.number(2));
  for (std::uint32_t slot = 0; slot < 10; ++slot) {
    const std::uint32_t words = kTable + kHeaders + kHeaderSize * slot + kSlotWords;
    for (std::uint32_t j = 0; j < 14; ++j) {
      // Small numbers mostly, so that rows, columns and labels fall inside the chart at times.
      const std::uint32_t raw = input.number(2);
      ram.store32(words + 4 * j, (raw & 0x8000) != 0 ? raw * 0x10001 : raw & 15);
    }
  }
  const std::uint32_t arguments[5] = {
      kTable, 0, control & 1u, (control >> 1) & 1u,
      static_cast<std::uint32_t>(static_cast<std::int32_t>(select))};
  for (int k = 0; k < 5; ++k) ram.store32(kArguments + 4 * k, arguments[k]);

  {
    hq7::GuestTransaction transaction(ram);
    hq7::call_guest_plain(machine->dispatcher, ram, kSetUpDriver, 0, 0, nullptr);
    for (const std::uint16_t pad : pads) {
      ram.store16(kPressedWord, pad);
      ram.store16(kRepeatedWord, (control & 4) != 0 ? pad : static_cast<std::uint16_t>(pad >> 8));
      const auto v0 = static_cast<std::int32_t>(
          hq7::call_guest_plain(machine->dispatcher, ram, 0x1AAD40, 0, 0, nullptr));
      require(v0 >= -3 && v0 <= 9, "the input step answered outside -3 to 9");
    }
    transaction.commit();
  }
  require(machine->unchanged_elsewhere(), "the list wrote outside its words and views");
  return 0;
}
