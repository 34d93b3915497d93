// The time chart builder. A build either lays the file out in its workspace (copied at the
// workspace start rounded up to 16, each title's address two bytes past the previous title's NUL,
// the pieces behind the file in order, aligned and inside the workspace), after which the chart
// reads back or refuses one of its titles; or it refuses with one of its own messages, leaving
// guest memory exactly as it was. One GuestRam lives for the whole run, the regions the builder
// touches filled with a pattern once; each run puts them back.

#include "text/time_chart.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "harness.h"

namespace {

using hq7::fuzz::require;
using W = hq7::TimeChartWords;

// Control byte: the low four bits move the workspace off its 16-byte alignment; kTightWorkspace
// gives it only the file's size and 16 times the next byte more.
constexpr std::uint8_t kTightWorkspace = 0x10;
constexpr std::uint32_t kWorkspace = hq7::kTimeChartWorkspace;
constexpr std::uint32_t kWorkspaceSize = hq7::kTimeChartWorkspaceSize;
constexpr std::size_t kMaxFileBytes = 0x10000;

// The workspace, the game's words and templates, and the headings, groups and lists.
constexpr std::array<hq7::fuzz::Window, 3> kWindows = {
    {{kWorkspace, kWorkspace + kWorkspaceSize}, {0x231000, 0x23A000}, {0x1E4A000, 0x1E4D000}}};

struct Machine {
  Machine() {
    ram.store32(W::kFile, 0);
    windows.keep();
  }

  hq7::GuestRam ram;
  hq7::fuzz::PatternedWindows windows{ram, kWindows};
};

std::uint32_t file_value(std::span<const std::uint8_t> file, std::uint64_t offset) {
  return static_cast<std::uint32_t>(file[offset] | file[offset + 1] << 8);
}

void check_built(hq7::GuestRam& ram, std::uint32_t workspace, std::uint32_t size,
                 std::span<const std::uint8_t> file) {
  const std::uint32_t placed = (workspace + 15) & ~15u;
  const std::uint64_t end = std::uint64_t{workspace} + size;
  require(ram.raw_load32(W::kFile) == placed, "file placed elsewhere");
  require(std::memcmp(ram.bytes().data() + placed, file.data(), file.size()) == 0,
          "placed bytes differ from the file");
  const std::uint32_t rows = file_value(file, 16);
  require(ram.raw_load32(W::kRowValueCount) == rows, "R differs from the file's");
  const std::uint32_t titles = ram.raw_load32(W::kTitleCount);
  require(titles == file_value(file, 18 + 2 * std::uint64_t{rows}), "T differs from the file's");
  // The pieces in order, each aligned and inside the workspace.
  const std::uint32_t title_table = ram.raw_load32(W::kTitleTable);
  require(title_table == ((placed + file.size() + 15) & ~std::uint64_t{15}),
          "title table misplaced");
  std::uint64_t previous_end = title_table + 4ull * titles;
  const std::uint64_t flag_bytes = ram.raw_load32(0x23899C);
  const std::uint64_t row_bytes = 88ull * (rows + 1);
  const std::array<std::pair<std::uint32_t, std::uint64_t>, 4> pieces = {
      {{W::kFlagBitmap, flag_bytes},
       {W::kRows, row_bytes},
       {W::kSecondRows, row_bytes},
       {W::kView, 32}}};
  for (const auto& [word, bytes] : pieces) {
    const std::uint32_t start = ram.raw_load32(word);
    require(start % 16 == 0 && start >= previous_end && start < previous_end + 16,
            "piece not at the previous one's aligned end");
    previous_end = start + bytes;
  }
  require(previous_end <= end, "pieces past the workspace");
  // Each title two bytes past the previous title's NUL.
  std::uint32_t expected = placed + 18 + 2 * rows + 2;
  for (std::uint32_t j = 0; j < titles; ++j) {
    const std::uint32_t title = ram.raw_load32(title_table + 4 * j);
    require(title == expected, "title address off its string");
    std::uint32_t nul = title;
    while (ram.load8(nul) != 0) ++nul;
    expected = nul + 2;
  }
  require(ram.raw_load32(0x238988) <= 6, "more than six groups");
  require(ram.raw_load32(W::kBuilt) == 1 && ram.raw_load32(W::kOpen) == 0, "chart not built");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const std::uint8_t room = input.byte();
  const std::span<const std::uint8_t> file = input.rest();
  if (file.size() > kMaxFileBytes) return 0;
  const std::uint32_t workspace = kWorkspace + (control & 15);
  const std::uint32_t workspace_size = (control & kTightWorkspace) != 0
                                           ? static_cast<std::uint32_t>(file.size()) + 16u * room
                                           : kWorkspaceSize - 16;

  try {
    hq7::build_time_chart(machine.ram, workspace, workspace_size, file);
    require(!machine.ram.in_transaction(), "build left its transaction behind");
    check_built(machine.ram, workspace, workspace_size, file);
    // The screen opens on every row the chart can have and four columns.
    machine.ram.store32(W::kOpen, 1);
    machine.ram.store32(W::kRowCount, machine.ram.raw_load32(W::kRowValueCount) + 1);
    machine.ram.store32(W::kColumnCount, 4);
    try {
      const hq7::TimeChartView chart = hq7::read_chart_titles(machine.ram);
      require(chart.rows.size() == machine.ram.raw_load32(W::kRowValueCount) + 1,
              "one listed row per chart row");
    } catch (const std::exception& error) {
      hq7::fuzz::expect_message(error, {hq7::kUnrecognizedChartTitleMessage});
    }
    machine.windows.restore();
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kUnusableChartInputsMessage, hq7::kChartWorkspaceExhaustedMessage,
                hq7::kTruncatedChartSectionMessage, hq7::kChartGroupCapacityMessage,
                hq7::kInvalidChartGroupMessage});
    require(!machine.ram.in_transaction() && machine.ram.journal().empty(),
            "refused build left a transaction");
    require(machine.windows.untouched(), "refused build changed guest memory");
  }
  return 0;
}
