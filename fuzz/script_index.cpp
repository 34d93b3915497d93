// ScenarioLink validation and the script index build. The build either places the index inside the
// arena it was given, or refuses with the validation's own message (the same one the validation
// alone gives) or one of the arena's, leaving guest memory exactly as it was. One GuestRam lives
// for the whole run, its arena region filled with a pattern once; each run compares only the part
// of it that a build of this image could reach, and puts back what a successful build wrote.

#include "script/script_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "harness.h"
#include "script/scenario_link.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"

namespace {

using hq7::fuzz::require;

// Control bytes: the arena's start (its offset past kArenaBase), its length (24 bits) and flags
// that move its end past the image or before its start.
constexpr std::uint32_t kArenaBase = 0x400000;
constexpr std::uint32_t kGuard = hq7::kGuestPageSize;
constexpr std::uint32_t kPatternStart = kArenaBase - kGuard;
constexpr std::uint32_t kPatternEnd = kArenaBase + 0x100 + 0x1000000 + kGuard;
constexpr std::uint8_t kEndPastImage = 1;
constexpr std::uint8_t kEndBeforeStart = 2;
constexpr std::size_t kMaxImageBytes = 0x100000;

constexpr std::uint64_t align64(std::uint64_t value) { return (value + 63) & ~std::uint64_t{63}; }

struct Machine {
  Machine() {
    std::uint8_t* const bytes = ram.bytes().data();
    for (std::uint32_t at = kPatternStart; at < kPatternEnd; ++at)
      bytes[at] = static_cast<std::uint8_t>((at * 0x9E3779B1u) >> 24);
    pristine.assign(bytes + kPatternStart, bytes + kPatternEnd);
  }

  const std::uint8_t* pristine_at(std::uint32_t address) const {
    return pristine.data() + (address - kPatternStart);
  }
  bool untouched(std::uint32_t begin, std::uint32_t end) {
    return begin >= end ||
           std::memcmp(ram.bytes().data() + begin, pristine_at(begin), end - begin) == 0;
  }
  void restore(std::uint32_t begin, std::uint32_t end) {
    if (begin < end) std::memcpy(ram.bytes().data() + begin, pristine_at(begin), end - begin);
  }

  hq7::GuestRam ram;
  std::vector<std::uint8_t> pristine;
};

bool quiet(const hq7::GuestRam& ram, std::uint32_t begin, std::uint32_t end) {
  if (ram.in_transaction() || ram.budget_active() || !ram.journal().empty()) return false;
  for (std::uint32_t page = begin >> hq7::kGuestPageShift;
       page <= (end - 1) >> hq7::kGuestPageShift; ++page) {
    if (ram.page_dirty(page)) return false;
  }
  return true;
}

void check_index(hq7::GuestRam& ram, const hq7::ScriptIndex& index, std::uint32_t count,
                 std::span<const std::uint8_t> image, std::uint32_t arena_start,
                 std::uint32_t arena_end) {
  using hq7::ScriptDataRecord;
  require(index.header == align64(arena_start), "header not at the arena's first aligned byte");
  require(index.image_base == align64(index.header + ScriptDataRecord::kSize),
          "image not right behind the header");
  require(index.block_count == count, "block count differs from the validation's");
  require(index.label_table == align64(index.image_base + image.size()),
          "label table not right behind the image");
  require(index.label_table_end == index.label_table + 4 * index.label_count &&
              index.label_table_end <= arena_end,
          "label table leaves the arena");
  require(ram.raw_load32(index.header + ScriptDataRecord::kImageBase) == index.image_base &&
              ram.raw_load32(index.header + ScriptDataRecord::kLabelCount) == index.label_count &&
              ram.raw_load32(index.header + ScriptDataRecord::kLabelTable) == index.label_table,
          "header words differ from the index");
  for (std::uint32_t id = 0; id < index.label_count; ++id) {
    const std::uint32_t record = ram.raw_load32(index.label_table + 4 * id);
    require(record >= index.image_base && record < index.image_base + image.size(),
            "label table entry outside the image");
    std::uint16_t stored_id;
    std::memcpy(&stored_id, ram.bytes().data() + record + hq7::ScrSymbol::kLabelId, 2);
    require(stored_id == id, "label table entry names a record of another ID");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint32_t arena_start = kArenaBase + input.byte();
  std::uint32_t arena_end = arena_start + input.number(3);
  const std::uint8_t flags = input.byte();
  if (flags & kEndPastImage) arena_end = hq7::kGuestRamSize + 1;
  if (flags & kEndBeforeStart) arena_end = arena_start - 1;
  const std::span<const std::uint8_t> image = input.rest();
  // The pattern covers what the build of an image this size can reach.
  if (image.size() > kMaxImageBytes) return 0;

  std::string validation_refusal;
  std::uint32_t count = 0;
  try {
    count = hq7::validate_scenario_image(image);
  } catch (const std::runtime_error& error) {
    validation_refusal = error.what();
    hq7::fuzz::expect_message(
        error,
        {hq7::kUnsupportedScenarioLinkMessage, hq7::kScenarioLinkBlockCountMessage,
         hq7::kTruncatedWordMessage, hq7::kOverlappingBlockMessage, hq7::kTrailingDataMessage,
         hq7::kNonScrBlockMessage, hq7::kScrCodeBoundaryMessage, hq7::kTruncatedSymbolMessage,
         hq7::kSymbolNameMessage, hq7::kSymbolCrossesBoundaryMessage, hq7::kSymbolLinkMessage,
         hq7::kSymbolTargetMessage, hq7::kNotSymbolBoundaryMessage, hq7::kDuplicateChainMessage,
         hq7::kAbsentSymbolMessage});
  }

  // A build writes at most the header, the image and four bytes per label (a symbol record holds
  // at least twelve bytes) between the arena's ends, each behind up to 63 bytes of alignment.
  const std::uint64_t reach = std::uint64_t{arena_start} + 1024 + 2 * std::uint64_t{image.size()};
  const auto window_begin = static_cast<std::uint32_t>(arena_start - kGuard);
  const auto window_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::max<std::uint64_t>(arena_start, std::min<std::uint64_t>(arena_end, reach)) +
          std::uint64_t{kGuard},
      kPatternEnd));
  try {
    const hq7::ScriptIndex index =
        hq7::ScriptIndexBuilder::build(machine.ram, image, arena_start, arena_end);
    require(validation_refusal.empty(), "built an image that the validation refuses");
    require(quiet(machine.ram, window_begin, window_end), "build left its transaction behind");
    require(machine.untouched(window_begin, arena_start) &&
                machine.untouched(index.label_table_end, window_end),
            "build wrote outside its arena");
    require(index.label_table_end <= reach, "build reached past the image's own needs");
    check_index(machine.ram, index, count, image, arena_start, arena_end);
    machine.restore(arena_start, index.label_table_end);
  } catch (const std::runtime_error& error) {
    if (!validation_refusal.empty()) {
      require(error.what() == validation_refusal, "build and validation refuse differently");
    } else {
      hq7::fuzz::expect_message(error, {hq7::kIndexArenaMessage, hq7::kIndexArenaExhaustedMessage,
                                        hq7::kLabelIdSpaceMessage, hq7::kLabelIndexMessage});
    }
    require(quiet(machine.ram, window_begin, window_end), "refused build left a transaction");
    require(machine.untouched(window_begin, window_end), "refused build changed guest memory");
  }
  return 0;
}
