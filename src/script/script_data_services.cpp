/*
 * Looks up script labels by name, rewrites argument texts and routes a guest entry address to the
 * matching operation. A name lookup checks the block index, hashes the name to a bucket and
 * follows that bucket's chain; the callers differ in whether a miss throws, gives false or moves
 * on to the next block. run_script_data_entry takes its arguments from guest registers, narrows
 * them to 32 bits for its own cases and hands entries it does not list to run_script_data_method.
 */
#include "script/script_data_services.h"

#include <stdexcept>

#include "guest/guest_string.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "script/script_index.h"

namespace hq7 {

namespace {

// Copies bit 31 into the upper half: 0xFFFFFFFF becomes 64-bit -1, while 0x00200000 stays as it
// is.
std::uint64_t sign_extend(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// The index check must come before the load: block 47 would read offset 8 + 4 * 47 = 196, which is
// the scenario block count and not an address.
std::uint32_t block_address(GuestRam& ram, std::uint32_t script_data, std::uint32_t block) {
  if (block >= ScriptDataRecord::kBlockTableSize) throw std::out_of_range(kBlockIndexMessage);
  const std::uint32_t address = ram.load32(script_data + script_data_block_word(block));
  if (address == 0) throw std::out_of_range(kEmptyBlockMessage);
  return address;
}

// Walks the chain of name's bucket in block: the matching record, or 0 with why none matched.
struct ChainSearch {
  std::uint32_t record = 0;
  // Tells an empty bucket from a chain that ended without a match, so that find_label_record can
  // pick its message.
  bool bucket_empty = false;
};

ChainSearch search_chain(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                         std::uint32_t name) {
  std::uint32_t record = label_bucket_head(ram, script_data, block, name);
  if (record == 0) return {0, true};
  for (;;) {
    if (guest_strcmp(ram, name, record + ScrSymbol::kName) == 0) return {record, false};
    // The bucket holds a full guest address, but a link is an unsigned 16-bit byte distance from
    // the current record, and 0 ends the chain.
    const std::uint16_t link = ram.load16(record + ScrSymbol::kLink);
    if (link == 0) return {0, false};
    record += link;
  }
}

}  // namespace

std::optional<std::string> read_bounded_guest_text(GuestRam& ram, std::uint32_t address,
                                                   std::uint32_t max_length) {
  std::string text;
  // The bound is inclusive so that the NUL after a text of full length is still seen: with
  // max_length 12, the NUL may be at index 12, and a nonzero byte there gives no text.
  for (std::uint32_t i = 0; i <= max_length; ++i) {
    const std::uint8_t byte = ram.load8(address + i);
    if (byte == 0) return text;
    text.push_back(static_cast<char>(byte));
  }
  return std::nullopt;
}

std::uint32_t label_bucket_head(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                                std::uint32_t name) {
  const std::uint32_t address = block_address(ram, script_data, block);
  return ram.load32(address + ScrBlock::kBuckets + 4 * label_hash_bucket(ram, name));
}

std::uint32_t find_label_record(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                                std::uint32_t name) {
  const ChainSearch search = search_chain(ram, script_data, block, name);
  if (search.record != 0) return search.record;
  throw std::runtime_error(search.bucket_empty ? kNullBucketMessage : kTerminalMismatchMessage);
}

bool label_in_block(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                    std::uint32_t name) {
  return search_chain(ram, script_data, block, name).record != 0;
}

std::uint32_t find_label_block(GuestRam& ram, std::uint32_t script_data, std::uint32_t name) {
  for (std::uint32_t block = 0; block < ScriptDataRecord::kScenarioBlockLimit; ++block) {
    // Empty blocks are skipped here because block_address throws on a zero word, which would end
    // the search before later blocks were tried.
    if (ram.load32(script_data + script_data_block_word(block)) == 0) continue;
    if (label_in_block(ram, script_data, block, name)) return block;
  }
  return 0xFFFFFFFF;
}

void set_argument_text(GuestRam& ram, std::uint32_t script_data, std::uint32_t slot,
                       std::uint32_t text) {
  if (slot >= ScriptDataRecord::kArgumentSlotCount) throw std::out_of_range(kArgumentSlotMessage);
  // The whole text is copied out before any write, so a source that overlaps the slot or the block
  // cannot change midway.
  const std::optional<std::string> value =
      read_bounded_guest_text(ram, text, ArgumentTextBlock::kMaxText);
  if (!value) throw std::runtime_error(kArgumentTextLengthMessage);

  const std::uint32_t slot_address = script_data + script_data_argument_slot(slot);
  if (text != slot_address) {
    for (std::size_t i = 0; i < value->size(); ++i) {
      ram.store8(slot_address + static_cast<std::uint32_t>(i),
                 static_cast<std::uint8_t>((*value)[i]));
    }
    ram.store8(slot_address + static_cast<std::uint32_t>(value->size()), 0);
  }

  // Slot 2, for example, has its text at offset 228 + 16 * 2 = 260 and its code in block 42 + 2 =
  // 44.
  const std::uint32_t code =
      ram.load32(script_data +
                 script_data_block_word(ScriptDataRecord::kFirstArgumentBlock + slot)) +
      ScrBlock::kSymbols;
  ram.store8(code, ArgumentTextBlock::kOpen);
  // Filling all 12 places first removes what a longer earlier text left: "AB" ends up as A, B and
  // ten fillers.
  for (std::uint32_t i = 0; i < ArgumentTextBlock::kMaxText; ++i) {
    ram.store8(code + 1 + i, ArgumentTextBlock::kFiller);
  }
  for (std::size_t i = 0; i < value->size(); ++i) {
    ram.store8(code + 1 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>((*value)[i]));
  }
  // The text takes code bytes 1 to 12, so the close byte is at 13 and the end byte at 14.
  ram.store8(code + 2 + ArgumentTextBlock::kMaxText, ArgumentTextBlock::kEnd);
  ram.store8(code + 1 + ArgumentTextBlock::kMaxText, ArgumentTextBlock::kClose);
}

std::uint64_t run_script_data_entry(GuestRam& ram, std::uint32_t entry, std::uint32_t a0,
                                    std::uint64_t a1, std::uint64_t a2, std::uint64_t a3) {
  const auto w1 = static_cast<std::uint32_t>(a1);
  const auto w2 = static_cast<std::uint32_t>(a2);
  switch (entry) {
    case ScriptDataEntry::kSetArgument:
    case ScriptDataEntry::kSetArgumentTwin:
      set_argument_text(ram, a0, w1, w2);
      return 0;
    case ScriptDataEntry::kSyncReadPointer1:
      ram.store32(a0 + ScriptDataRecord::kReadPointer1,
                  ram.load32(a0 + ScriptDataRecord::kReadPointer0));
      return 0;
    case ScriptDataEntry::kTransfer:
      throw std::runtime_error(kScriptDataTransferEntryMessage);
    case ScriptDataEntry::kRelocateBlocks:
      relocate_script_blocks(ram, a0);
      return 0;
    case ScriptDataEntry::kNumberLabels:
      number_script_labels(ram, a0);
      return 0;
    case ScriptDataEntry::kLabelHashBucket:
      // The name is in a1 here; a0 is not used.
      return label_hash_bucket(ram, w1);
    case ScriptDataEntry::kFindLabelRecord:
      return sign_extend(find_label_record(ram, a0, w1, w2));
    case ScriptDataEntry::kLabelInBlock:
      return label_in_block(ram, a0, w1, w2) ? 1 : 0;
    case ScriptDataEntry::kLabelInScenario:
      // Block 0 is a valid find, so the result is compared with the not-found value and not with
      // 0.
      return find_label_block(ram, a0, w1) != 0xFFFFFFFF ? 1 : 0;
    case ScriptDataEntry::kFindLabelBlock:
      return sign_extend(find_label_block(ram, a0, w1));
    case ScriptDataEntry::kLabelTargetByName:
      return sign_extend(ram.load32(find_label_record(ram, a0, w1, w2) + ScrSymbol::kTarget));
    case ScriptDataEntry::kLabelIdByName:
      // The 16-bit ID is zero-extended: 0x8000 stays 0x8000.
      return ram.load16(find_label_record(ram, a0, w1, w2) + ScrSymbol::kLabelId);
    default:
      // Passing ram alone builds an access without a run, so out-parameters go to guest RAM.
      if (const std::optional<std::uint64_t> v0 =
              run_script_data_method(ram, entry, a0, a1, a2, a3)) {
        return *v0;
      }
      throw std::invalid_argument(kScriptDataOutOfScopeMessage);
  }
}

}  // namespace hq7
