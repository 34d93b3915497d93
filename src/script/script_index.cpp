/*
 * Checks a scenario image block by block, then lays it out in guest memory as an aligned header, a
 * copy of the image and a label table. The host-side check runs first, so the guest walks can
 * follow bucket words and links without tests of their own. The build then copies, relocates,
 * numbers and fills the table in that order, each step reading header fields or record words that
 * an earlier one wrote. Its guest writes lie inside one transaction, committed after the last of
 * them.
 */
#include "script/script_index.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "script/scenario_link.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"

namespace hq7 {

namespace {

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

// The symbol area of one block, scanned in file order: the ascending record offsets.
std::vector<std::uint32_t> scan_symbols(std::span<const std::uint8_t> block,
                                        std::uint32_t boundary) {
  std::vector<std::uint32_t> records;
  // The caller has checked that boundary does not pass the end of the block, so this cannot wrap.
  // With no bytes after the boundary it is 0, and every symbol target is then refused.
  const std::uint32_t code_length = static_cast<std::uint32_t>(block.size()) - boundary;
  for (std::uint32_t p = ScrBlock::kSymbols; p < boundary;) {
    if (boundary - p <= ScrSymbol::kName) refuse(kTruncatedSymbolMessage);
    const std::uint8_t* const name = block.data() + p + ScrSymbol::kName;
    const auto* const zero =
        static_cast<const std::uint8_t*>(std::memchr(name, 0, boundary - (p + ScrSymbol::kName)));
    if (name[0] == 0 || zero == nullptr) refuse(kSymbolNameMessage);
    const std::uint32_t zero_offset = static_cast<std::uint32_t>(zero - block.data());
    // The next record starts at the first multiple of 4 past the terminator: a zero at offset 0x45
    // gives 0x48, a zero at 0x48 gives 0x4C.
    const std::uint32_t next = (zero_offset & ~3u) + 4;
    if (next > boundary) refuse(kSymbolCrossesBoundaryMessage);
    const std::uint16_t link = read_le16(block, p + ScrSymbol::kLink);
    // A link is a distance from its own record, and the only non-zero value accepted is the
    // distance to the record right after it. A chain is therefore a run of neighbouring records
    // and cannot turn back.
    if (link != 0 && link != next - p) refuse(kSymbolLinkMessage);
    if (std::uint64_t{p} + ScrSymbol::kTarget + 4 > block.size()) refuse(kTruncatedWordMessage);
    if (read_le32(block, p + ScrSymbol::kTarget) >= code_length) refuse(kSymbolTargetMessage);
    records.push_back(p);
    p = next;
  }
  return records;
}

// Every record is reached from exactly one bucket, along links that name record boundaries.
void walk_chains(std::span<const std::uint8_t> block, const std::vector<std::uint32_t>& records) {
  std::vector<bool> visited(records.size(), false);
  for (std::uint32_t k = 0; k < ScrBlock::kBucketCount; ++k) {
    const std::uint64_t word = ScrBlock::kBuckets + 4 * k;
    if (word + 4 > block.size()) refuse(kTruncatedWordMessage);
    std::uint32_t v = read_le32(block, word);
    if (v == 0) continue;
    for (;;) {
      // The binary search relies on the ascending order in which scan_symbols pushed the offsets.
      // A last record whose link leads to the code boundary passes that scan but is refused here,
      // since no record starts there.
      const auto found = std::lower_bound(records.begin(), records.end(), v);
      if (found == records.end() || *found != v) refuse(kNotSymbolBoundaryMessage);
      const auto index = static_cast<std::size_t>(found - records.begin());
      // Links lead only forward, so a second arrival at a record means that another bucket's chain
      // already covers it.
      if (visited[index]) refuse(kDuplicateChainMessage);
      visited[index] = true;
      const std::uint16_t link = read_le16(block, v + ScrSymbol::kLink);
      if (link == 0) break;
      v += link;
    }
  }
  if (std::find(visited.begin(), visited.end(), false) != visited.end()) {
    refuse(kAbsentSymbolMessage);
  }
}

// The magic comparison takes the block's length for granted, so callers must pass a block at least
// that long. The scan has to precede the chain walk, which needs its list of record offsets.
void validate_scr_block(std::span<const std::uint8_t> block) {
  if (!std::equal(kScrMagic.begin(), kScrMagic.end(), block.begin())) refuse(kNonScrBlockMessage);
  const std::uint32_t boundary = read_le32(block, ScrBlock::kCodeBoundary);
  if (boundary < ScrBlock::kSymbols || boundary > block.size()) refuse(kScrCodeBoundaryMessage);
  walk_chains(block, scan_symbols(block, boundary));
}

// Calls visit(record address) for each symbol record in block, bucket and chain order.
template <typename Visit>
void for_each_symbol(GuestRam& ram, std::uint32_t script_data, Visit&& visit) {
  // Bucket words must already be guest addresses, so relocate_script_blocks has to run first.
  // Links stay distances and are added to the record's address.
  const std::uint32_t count = ram.load32(script_data + ScriptDataRecord::kScenarioBlockCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t block = ram.load32(script_data + script_data_block_word(i));
    for (std::uint32_t k = 0; k < ScrBlock::kBucketCount; ++k) {
      std::uint32_t record = ram.load32(block + ScrBlock::kBuckets + 4 * k);
      while (record != 0) {
        visit(record);
        // Read after visit returns: a visitor may store the label ID but must leave the link
        // intact.
        const std::uint16_t link = ram.load16(record + ScrSymbol::kLink);
        record = link == 0 ? 0 : record + link;
      }
    }
  }
}

}  // namespace

std::uint32_t validate_scenario_image(std::span<const std::uint8_t> image) {
  const std::uint32_t count = scenario_link_block_count(image);
  // Carries the end of each block into the check of the next one, and the end of the last block
  // into the final check.
  std::uint64_t expected = scenario_link_first_block(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ScenarioLinkBlock block = scenario_link_block(image, i, expected, ScrBlock::kMinimumSize);
    validate_scr_block(image.subspan(block.offset, block.size));
    expected = std::uint64_t{block.offset} + block.size;
  }
  check_scenario_link_end(image, expected);
  return count;
}

ScriptIndex ScriptIndexBuilder::build(GuestRam& ram, std::span<const std::uint8_t> image,
                                      std::uint32_t arena_start, std::uint32_t arena_end) {
  const std::uint32_t count = validate_scenario_image(image);
  if (arena_start > arena_end || arena_end > kGuestRamSize) refuse(kIndexArenaMessage);

  const NativeAccessBudget budget(ram, NativeAccessBudget::kBuilderCount);
  GuestTransaction transaction(ram);

  // Sums are kept in 64 bits so that rounding up near the top of the range cannot wrap. An
  // arena_start of 0x300004 puts the header at 0x300040.
  const std::uint64_t header = align_up(arena_start, 64);
  if (header > arena_end || arena_end - header < ScriptDataRecord::kSize) {
    refuse(kIndexArenaExhaustedMessage);
  }
  const std::uint64_t image_base = align_up(header + ScriptDataRecord::kSize, 64);
  if (image_base + image.size() > arena_end) refuse(kIndexArenaExhaustedMessage);
  const auto h = static_cast<std::uint32_t>(header);
  const auto n = static_cast<std::uint32_t>(image_base);

  ram.write(n, image);
  ram.store32(h + ScriptDataRecord::kImageBase, n);
  ram.store32(h + ScriptDataRecord::kScenarioBlockCount, count & 0xFF);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t offset = read_le32(
        image, ScenarioLinkHeader::kBlockTable + ScenarioLinkHeader::kBlockTableEntrySize * i);
    ram.store32(h + script_data_block_word(i), n + offset);
  }
  // Numbering follows the bucket words as addresses, so it must come after relocation, and
  // relocation needs the block words stored just above.
  relocate_script_blocks(ram, h);
  number_script_labels(ram, h);

  const std::uint32_t label_count = ram.load32(h + ScriptDataRecord::kLabelCount);
  // IDs are stored in 16 bits, but the count is kept in 32, so too many labels are still noticed
  // here, before the commit.
  if (label_count > kMaxLabelCount) refuse(kLabelIdSpaceMessage);
  const std::uint64_t table = align_up(image_base + image.size(), 64);
  if (table > arena_end || arena_end - table < std::uint64_t{4} * label_count) {
    refuse(kIndexArenaExhaustedMessage);
  }
  const auto x = static_cast<std::uint32_t>(table);
  ram.store32(h + ScriptDataRecord::kLabelTable, x);
  // Numbering gave each named record its own ID from 0 to label_count - 1, so this pass fills
  // every table entry once.
  for_each_symbol(ram, h, [&](std::uint32_t record) {
    const std::uint16_t id = ram.load16(record + ScrSymbol::kLabelId);
    if (id == kAnonymousLabelId) return;
    if (id >= label_count) refuse(kLabelIndexMessage);
    ram.store32(x + 4 * id, record);
  });

  transaction.commit();
  return {h, n, count, label_count, x, x + 4 * label_count};
}

void relocate_script_blocks(GuestRam& ram, std::uint32_t script_data) {
  const std::uint32_t count = ram.load32(script_data + ScriptDataRecord::kScenarioBlockCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t block = ram.load32(script_data + script_data_block_word(i));
    for (std::uint32_t k = 0; k < ScrBlock::kBucketCount; ++k) {
      const std::uint32_t word = block + ScrBlock::kBuckets + 4 * k;
      const std::uint32_t value = ram.load32(word);
      // An empty bucket must stay 0, because the chain walk takes 0 as its end. In a block at
      // 0x300000, a bucket word of 0x420 becomes 0x300420.
      if (value != 0) ram.store32(word, value + block);
    }
    const std::uint32_t boundary = block + ScrBlock::kCodeBoundary;
    ram.store32(boundary, ram.load32(boundary) + block);
  }
}

void number_script_labels(GuestRam& ram, std::uint32_t script_data) {
  std::uint32_t next_id = 0;
  // Anonymous labels use up no ID: a named, an anonymous and a named label get 0, 0xFFFF and 1,
  // and the stored count is 2.
  for_each_symbol(ram, script_data, [&](std::uint32_t record) {
    if (ram.load8(record + ScrSymbol::kName) == kAnonymousLabelPrefix) {
      ram.store16(record + ScrSymbol::kLabelId, kAnonymousLabelId);
    } else {
      ram.store16(record + ScrSymbol::kLabelId, static_cast<std::uint16_t>(next_id));
      ++next_id;
    }
  });
  ram.store32(script_data + ScriptDataRecord::kLabelCount, next_id);
}

std::uint32_t label_hash_bucket(GuestRam& ram, std::uint32_t name) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t byte = ram.load8(name + i);
    if (byte == 0) break;
    // The shift starts again at 0 with the 33rd byte, which keeps it below the word width; bits
    // pushed past bit 31 are dropped.
    sum += static_cast<std::uint32_t>(byte) << (i % 32);
  }
  // For "ABC" the sum is 0x41 + 0x84 + 0x10C = 0x1D1, and adding 0x1D1 >> 8 gives 0x1D2, so the
  // bucket is 0xD2. An empty name gives 0.
  return (sum + (sum >> 8)) & 0xFF;
}

}  // namespace hq7
