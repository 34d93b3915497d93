// The chart ports over charts the builder accepts: the view placed when the menu opens (0x1ADBD8,
// which rebuilds the display rows), the checkpoint header's position query, the mark of the
// reached events (0x1AC690) and a few cursor steps. Each either completes, leaving the row and
// column counts inside the chart and the cursor inside the view, or refuses with the row
// builder's own message, a guest access past the image or the private stack, or the exhausted
// access budget; a refusal leaves guest memory as it was. The game routines the ports
// reach are small stand-ins: the script variable read, the label chain's end, the actor slots of
// a control byte and a silent menu sound.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/guest_stack.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "guest/pad_record.h"
#include "guest/script_variables.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "harness.h"
#include "text/chart_routine_ports.h"
#include "text/pad_repeat.h"
#include "text/time_chart.h"

namespace {

using hq7::fuzz::require;
using CW = hq7::ChartWords;
using V = hq7::ChartView;

constexpr std::uint32_t kWorkspace = hq7::kTimeChartWorkspace;
constexpr std::uint32_t kWorkspaceSize = hq7::kTimeChartWorkspaceSize;
constexpr std::size_t kMaxFileBytes = 0x10000;
constexpr std::uint32_t kPairWords = 0x3B0000;

// 0x100EC8: v0 = the signed 16-bit script variable a0.
std::uint64_t read_variable(hq7::CallerToken token, hq7::GuestContext& ctx,
                            hq7::GuestMemory& memory) {
  hq7::GuestCode g(token, ctx, memory);
  ctx.r(hq7::kV0) = static_cast<std::uint64_t>(static_cast<std::int64_t>(
      static_cast<std::int16_t>(g.load16(hq7::ScriptVariables::entry(ctx.w(hq7::kA0))))));
  return g.ret();
}

// The label chain ends at once, the actor slots are those of the mask, the sound is silent.
class StandInRouter final : public hq7::SourceCallRouter {
 public:
  std::uint64_t route(const hq7::GuestCallDispatcher&, hq7::GuestRam&,
                      const hq7::SourceCall& call) override {
    if (call.target == 0x14BD18) return (actor_mask >> (call.a0 & 3)) & 1;
    if (call.target == 0x10EE18 || call.target == 0x1B15F0) return 0;
    throw std::logic_error("chart port reached another routine");
  }
  std::uint32_t actor_mask = 0;
};

// What the builder and the ports write: the workspace, the chart and script words, and the pad
// records, lists and label buffer.
constexpr std::array<hq7::fuzz::Window, 3> kWindows = {
    {{kWorkspace, kWorkspace + kWorkspaceSize}, {0x231000, 0x23A000}, {0x1E41000, 0x1E4D000}}};

// Each run's steps share one budget of guest accesses, as a frame's do: a chart whose counts
// would walk on without end is refused by it.
constexpr std::uint64_t kAccessBudget = 1'000'000;

struct Machine {
  // The windows start zero: what lies behind a chart reads as empty records.
  Machine() {
    table.add(0x100EC8, read_variable);
    for (const hq7::fuzz::Window& w : kWindows) {
      std::memset(ram.bytes().data() + w.begin, 0, w.end - w.begin);
    }
    windows.keep();
  }
  std::vector<std::vector<std::uint8_t>> snapshot() const {
    std::vector<std::vector<std::uint8_t>> copies;
    for (const hq7::fuzz::Window& w : kWindows) {
      copies.emplace_back(ram.bytes().data() + w.begin, ram.bytes().data() + w.end);
    }
    return copies;
  }
  bool same_as(const std::vector<std::vector<std::uint8_t>>& copies) const {
    for (std::size_t i = 0; i < kWindows.size(); ++i) {
      if (std::memcmp(ram.bytes().data() + kWindows[i].begin, copies[i].data(), copies[i].size()) !=
          0) {
        return false;
      }
    }
    return true;
  }

  hq7::GuestRam ram;
  hq7::fuzz::PatternedWindows windows{ram, kWindows};
  hq7::TranslatedFunctionTable table;
  StandInRouter router;
  hq7::GuestCallDispatcher dispatcher{table, hq7::DispatcherParts{&router}};
};

void check_dimensions(hq7::GuestRam& ram) {
  const std::uint32_t highest = ram.raw_load32(CW::kHighestRow);
  require(ram.raw_load32(CW::kRowCount) <= highest + 1, "row count past the chart's rows");
  require(ram.raw_load32(CW::kColumnCount) <= 4, "column count past four");
  const std::uint32_t view = ram.raw_load32(CW::kView);
  require(ram.raw_load32(view + V::kVisibleRows) == 12, "visible rows not 12");
}

void write_label(hq7::GuestRam& ram, std::span<const std::uint8_t> name) {
  for (std::uint32_t i = 0; i < 15; ++i) {
    ram.store8(CW::kLabelBuffer + i, i < name.size() ? name[i] : 0);
  }
  ram.store8(CW::kLabelBuffer + 15, 0);
}

void press(hq7::GuestRam& ram, std::uint16_t buttons) {
  constexpr std::uint32_t kPort = hq7::PadRecord::record(0);
  ram.store32(kPort + hq7::PadRecord::kConnected, 1);
  ram.store16(kPort + hq7::PadRecord::kHeldButtons, buttons);
  ram.store32(kPort + hq7::PadRecord::kPendingSample, 1);
  ram.store16(kPort + hq7::PadRecord::kSample, buttons);
  ram.store16(kPort + hq7::PadRecord::kPreviousSample, 0);
  hq7::feed_pad_repeat(ram, buttons);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const std::uint8_t position = input.byte();
  const std::uint32_t pads = input.number(4);
  std::array<std::uint8_t, 8> label{};
  for (std::uint8_t& byte : label) byte = input.byte();
  const std::span<const std::uint8_t> file = input.rest();
  if (file.size() > kMaxFileBytes) return 0;

  static Machine* machine = new Machine;
  hq7::GuestRam& ram = machine->ram;
  try {
    hq7::build_time_chart(ram, kWorkspace, kWorkspaceSize, file);
  } catch (const std::exception&) {
    machine->windows.restore();
    return 0;
  }
  machine->router.actor_mask = control & 15;
  ram.store16(hq7::ScriptVariables::entry(CW::kModeVariable), (control & 0x10) != 0 ? 1 : 0);
  ram.store16(hq7::ScriptVariables::entry(400), position);
  ram.store8(ram.raw_load32(CW::kEventBits), static_cast<std::uint8_t>(pads >> 24));
  write_label(ram, label);

  const std::vector<std::vector<std::uint8_t>> before = machine->snapshot();
  const hq7::RoutedCall via{machine->dispatcher, machine->router, ram,
                            hq7::SourceCall{0, 0, 0, 0, 0, nullptr}};
  try {
    hq7::GuestTransaction transaction(ram);
    const hq7::NativeAccessBudget budget(ram, kAccessBudget);
    hq7::run_chart_entry(via, hq7::ChartEntry::kPlaceView, 0, 0);
    check_dimensions(ram);
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    hq7::query_chart_pair(via, row, column);
    require(row <= ram.raw_load32(CW::kHighestRow) + 1 && column < 4, "position off the chart");
    hq7::run_chart_entry(via, hq7::ChartEntry::kCurrentPosition, kPairWords, kPairWords + 4);
    hq7::run_chart_entry(via, hq7::ChartEntry::kMarkReached, 0, 0);
    hq7::run_chart_entry(via, hq7::ChartEntry::kOpenScreen, 0, 0);
    for (int k = 0; k < 3; ++k) {
      press(ram, static_cast<std::uint16_t>(pads >> (8 * k) << 4 & 0xFFF0));
      const std::uint64_t step = hq7::run_chart_entry(via, hq7::ChartEntry::kCursorStep, 0, 0);
      require(step <= 2, "cursor step result past 2");
      const std::uint32_t view = ram.raw_load32(CW::kView);
      const auto cursor = static_cast<std::int32_t>(ram.raw_load32(view + V::kCursorRow));
      const auto first = static_cast<std::int32_t>(ram.raw_load32(view + V::kFirstRow));
      require(cursor >= 0 && first >= 0 && first <= cursor + 12, "cursor outside its view");
    }
    transaction.commit();
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(error,
                              {hq7::kChartRowOutsideRecordsMessage, hq7::kScalarStackReadMessage,
                               hq7::kScalarStackWriteMessage, hq7::kGuestRamOutOfRangeMessage,
                               hq7::kBudgetExhaustedMessage});
    require(!ram.in_transaction(), "refused step left its transaction");
    require(machine->same_as(before), "refused step changed guest memory");
  }
  // The next input starts from the same memory.
  machine->windows.restore();
  return 0;
}
