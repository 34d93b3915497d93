/*
 * Carries out the interpreter object's methods natively, chosen by the guest address of the
 * routine being called. The state lives in guest memory: two read pointers, the current block and
 * label, a history table with two words per label, and a small stack of saved copies of that
 * table. serve_script_data_entry tries run_script_data_method first and passes addresses it does
 * not know to run_script_data_entry. Bad block, label, slot or depth values caught by the helpers
 * surface as std::out_of_range.
 */
#include "script/script_data_methods.h"

#include <stdexcept>

#include "guest/guest_string.h"
#include "script/label_history_entry.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"
#include "script/script_index.h"

namespace hq7 {

namespace {

using S = ScriptDataRecord;
using H = LabelHistoryEntry;

// Results go back as 64-bit register values with the sign of the low word: 0x80000000 becomes
// 0xFFFFFFFF80000000, while 0x00300000 is unchanged.
std::uint64_t sign_extend(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// The enumerator's value is the byte offset of that pointer's word inside the object.
std::uint32_t pointer_word(std::uint32_t script_data, ReadPointer pointer) {
  return script_data + static_cast<std::uint32_t>(pointer);
}

// The address that offsets in the current block are measured from. It throws if the current block
// index is out of range or its table entry is empty.
std::uint32_t current_base(GuestRam& ram, std::uint32_t script_data) {
  return script_block_base(ram, script_data, ram.load32(script_data + S::kCurrentBlock));
}

std::uint32_t current_label(GuestRam& ram, std::uint32_t script_data) {
  return ram.load32(script_data + S::kCurrentLabel);
}

// Yields 1 or 0 rather than the masked value, so testing 1u << 31 on 0x80000000 gives 1.
std::uint32_t bit(std::uint32_t word, std::uint32_t mask) { return (word & mask) != 0 ? 1 : 0; }

// The label's variable word (0 or 1).
std::uint32_t variable_word(GuestRam& ram, std::uint32_t script_data, std::uint32_t label,
                            std::uint32_t word) {
  return ram.load32(label_variable_entry(ram, script_data, label) + 4 * word);
}

std::uint32_t named_label_id(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                             std::uint32_t name) {
  return ram.load16(find_label_record(ram, script_data, block, name) + ScrSymbol::kLabelId);
}

// Moves to block at offset: the block is checked before anything is written.
void move_to(GuestRam& ram, std::uint32_t script_data, std::uint32_t block, std::uint32_t offset) {
  // Only read pointer 0 moves. Pointer 1 and the current label stay as they were, and callers that
  // enter a label store it themselves afterwards.
  const std::uint32_t base = script_block_base(ram, script_data, block);
  ram.store32(script_data + S::kCurrentBlock, block);
  ram.store32(script_data + S::kReadPointer0, base + offset);
}

// Callers bound the index: push rejects a full stack, pop returns a depth already lowered by one,
// and the direct lookup checks its argument.
std::uint32_t saved_table(GuestRam& ram, std::uint32_t script_data, std::uint32_t index) {
  return ram.load32(script_data + S::kSavedHistoryTables + 4 * index);
}

void copy_table(GuestRam& ram, std::uint32_t script_data, std::uint32_t destination,
                std::uint32_t source) {
  // An entry is two words, so five entries copy ten words, or 40 bytes.
  const std::uint32_t words = 2 * ram.load32(script_data + S::kHistoryEntryCount);
  for (std::uint32_t i = 0; i < words; ++i) {
    ram.store32(destination + 4 * i, ram.load32(source + 4 * i));
  }
}

// The depth counts the tables in use, so the table count itself is a valid value and means the
// stack is full.
std::uint32_t saved_depth(GuestRam& ram, std::uint32_t script_data) {
  const std::uint32_t depth = ram.load32(script_data + S::kSaveDepth);
  if (depth > S::kSavedHistoryTableCount) throw std::out_of_range(kSaveDepthRangeMessage);
  return depth;
}

// Copies the current table into the first unused saved table and returns that table's index. At
// depth 1 it fills table 1, stores depth 2 and returns 1.
std::uint32_t push_saved_table(GuestRam& ram, std::uint32_t script_data) {
  const std::uint32_t depth = saved_depth(ram, script_data);
  if (depth == S::kSavedHistoryTableCount) throw std::out_of_range(kSaveDepthFullMessage);
  ram.store32(script_data + S::kSaveDepth, depth + 1);
  copy_table(ram, script_data, saved_table(ram, script_data, depth),
             ram.load32(script_data + S::kHistoryTable));
  return depth;
}

// Lowers the depth and returns the index of the table saved last: depth 2 becomes 1, and table 1
// is the one to restore or drop.
std::uint32_t pop_saved_depth(GuestRam& ram, std::uint32_t script_data) {
  const std::uint32_t depth = saved_depth(ram, script_data);
  if (depth == 0) throw std::out_of_range(kSaveDepthEmptyMessage);
  ram.store32(script_data + S::kSaveDepth, depth - 1);
  return depth - 1;
}

}  // namespace

std::uint32_t script_block_address(GuestRam& ram, std::uint32_t script_data, std::uint32_t block) {
  if (block >= S::kBlockTableSize) throw std::out_of_range(kBlockIndexMessage);
  const std::uint32_t address = ram.load32(script_data + script_data_block_word(block));
  if (address == 0) throw std::out_of_range(kEmptyBlockMessage);
  return address;
}

// The code boundary is an absolute guest address, so adding a code offset to it gives a read
// pointer directly.
std::uint32_t script_block_base(GuestRam& ram, std::uint32_t script_data, std::uint32_t block) {
  return ram.load32(script_block_address(ram, script_data, block) + ScrBlock::kCodeBoundary);
}

// Reads big-endian: bytes 0x01 0x02 give 0x0102. With n above 4 only the last four bytes remain in
// the value, though the pointer passes all n; with n of 0 nothing moves and the result is 0. The
// pointer is stored after each byte, so a failing load leaves it on the byte that could not be
// read.
std::uint32_t read_script_bytes(GuestRam& ram, std::uint32_t script_data, ReadPointer pointer,
                                std::uint64_t n) {
  const std::uint32_t word = pointer_word(script_data, pointer);
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t at = ram.load32(word);
    const std::uint8_t byte = ram.load8(at);
    ram.store32(word, at + 1);
    value = (value << 8) | byte;
  }
  return value;
}

// Returns the new position as an offset in the current block, so a delta of 0 just reports it. The
// addition wraps, which lets 0xFFFFFFFF step back by one. The pointer is stored before the block
// lookup and stays moved if that lookup throws.
std::uint32_t advance_script_pointer(GuestRam& ram, std::uint32_t script_data, ReadPointer pointer,
                                     std::uint32_t delta) {
  const std::uint32_t word = pointer_word(script_data, pointer);
  const std::uint32_t moved = ram.load32(word) + delta;
  ram.store32(word, moved);
  return moved - current_base(ram, script_data);
}

void set_script_pointer(GuestRam& ram, std::uint32_t script_data, ReadPointer pointer,
                        std::uint32_t offset) {
  ram.store32(pointer_word(script_data, pointer), current_base(ram, script_data) + offset);
}

// The label table holds one record address per label, hence the second load.
std::uint32_t label_record_by_index(GuestRam& ram, std::uint32_t script_data, std::uint32_t label) {
  if (label >= ram.load32(script_data + S::kLabelCount)) throw std::out_of_range(kLabelIdMessage);
  return ram.load32(ram.load32(script_data + S::kLabelTable) + 4 * label);
}

// Unlike the label table, the history table holds its entries in place, so the result is computed
// and not loaded. The bound is the history entry count, which the builder sets equal to the label
// count.
std::uint32_t label_variable_entry(GuestRam& ram, std::uint32_t script_data, std::uint32_t label) {
  if (label >= ram.load32(script_data + S::kHistoryEntryCount)) {
    throw std::out_of_range(kLabelIdMessage);
  }
  return ram.load32(script_data + S::kHistoryTable) + H::kSize * label;
}

// A link is split over the entry: the target label is in word 0 and the target block in word 1,
// with separate shifts for the predecessor (kA) and the successor (kB). An output address of zero
// skips that output. Outputs are written even when the result is 0, so the caller then receives
// the "no link" markers.
std::uint32_t read_label_link(ScriptDataAccess access, std::uint32_t script_data,
                              std::uint32_t label, std::uint32_t block_out, std::uint32_t label_out,
                              LabelLink link) {
  GuestRam& ram = access.ram();
  const std::uint32_t entry = label_variable_entry(ram, script_data, label);
  const std::uint32_t w0 = ram.load32(entry + H::kWord0);
  const std::uint32_t w1 = ram.load32(entry + H::kWord1);
  const bool a = link == LabelLink::kA;
  const std::uint32_t target_label =
      (w0 >> (a ? H::kPredecessorLabelShift : H::kSuccessorLabelShift)) & H::kLabelMask;
  const std::uint32_t target_block =
      (w1 >> (a ? H::kPredecessorBlockShift : H::kSuccessorBlockShift)) & H::kBlockMask;
  if (block_out != 0) access.store32(block_out, target_block);
  if (label_out != 0) access.store32(label_out, target_label);
  return target_label != H::kNoLink && target_block != H::kNoBlock ? 1 : 0;
}

// Clears the link's two fields and inserts the new values. Masking the inputs keeps excess bits
// from spilling into neighbouring fields, so the other link and the flag bits in the same words
// survive.
std::uint32_t write_label_link(GuestRam& ram, std::uint32_t script_data, std::uint32_t label,
                               std::uint32_t target_block, std::uint32_t target_label,
                               LabelLink link) {
  const std::uint32_t entry = label_variable_entry(ram, script_data, label);
  const bool a = link == LabelLink::kA;
  const std::uint32_t label_shift = a ? H::kPredecessorLabelShift : H::kSuccessorLabelShift;
  const std::uint32_t block_shift = a ? H::kPredecessorBlockShift : H::kSuccessorBlockShift;
  const std::uint32_t w0 = ram.load32(entry + H::kWord0);
  const std::uint32_t w1 = ram.load32(entry + H::kWord1);
  ram.store32(entry + H::kWord0, (w0 & ~(H::kLabelMask << label_shift)) |
                                     ((target_label & H::kLabelMask) << label_shift));
  ram.store32(entry + H::kWord1, (w1 & ~(H::kBlockMask << block_shift)) |
                                     ((target_block & H::kBlockMask) << block_shift));
  return entry;
}

// Bits are only added here. Besides a direct write elsewhere, restoring a saved table can bring
// back a state in which they were clear.
std::uint32_t set_label_variable_bits(GuestRam& ram, std::uint32_t script_data, std::uint32_t label,
                                      std::uint32_t word, std::uint32_t bits) {
  const std::uint32_t entry = label_variable_entry(ram, script_data, label);
  const std::uint32_t address = entry + 4 * word;
  ram.store32(address, ram.load32(address) | bits);
  return entry;
}

// An empty optional means the address is not handled here; methods without a result return 0 so
// that the two cases stay distinct. The arguments are cut to 32 bits up front, except where a case
// uses a1 itself, as the byte counts and the link cache comparison do.
std::optional<std::uint64_t> run_script_data_method(ScriptDataAccess access, std::uint32_t entry,
                                                    std::uint32_t s, std::uint64_t a1,
                                                    std::uint64_t a2, std::uint64_t a3) {
  GuestRam& ram = access.ram();
  const auto w1 = static_cast<std::uint32_t>(a1);
  const auto w2 = static_cast<std::uint32_t>(a2);
  const auto w3 = static_cast<std::uint32_t>(a3);
  switch (entry) {
    // Argument slots.
    case 0x10D3D0:
    case 0x10D3E8:
      if (w1 >= S::kArgumentSlotCount) throw std::out_of_range(kArgumentSlotMessage);
      return sign_extend(s + script_data_argument_slot(w1));

    // Read pointers.
    case 0x10D5D8:
      return sign_extend(read_script_bytes(ram, s, ReadPointer::kP0, a1));
    case 0x10D6C8:
      return sign_extend(read_script_bytes(ram, s, ReadPointer::kP1, a1));
    case 0x10D610:
      return sign_extend(advance_script_pointer(ram, s, ReadPointer::kP0, w1));
    case 0x10D788:
      return sign_extend(advance_script_pointer(ram, s, ReadPointer::kP1, w1));
    case 0x10D638: {
      // A zero byte is followed by two more to skip. Starting at offset 10, a zero ends at 13 and
      // any other value at 11; that offset is the result.
      const bool empty = read_script_bytes(ram, s, ReadPointer::kP0, 1) == 0;
      return sign_extend(advance_script_pointer(ram, s, ReadPointer::kP0, empty ? 2 : 0));
    }
    case 0x10D680: {
      // Hands out the text where it lies and moves the pointer past its NUL: four characters at
      // 0x300100 return that address and leave the pointer at 0x300105.
      const std::uint32_t text = ram.load32(s + S::kReadPointer0);
      ram.store32(s + S::kReadPointer0, text + guest_strlen(ram, text) + 1);
      return sign_extend(text);
    }
    case 0x10D700:
      set_script_pointer(ram, s, ReadPointer::kP0, w1);
      return 0;
    case 0x10D7B0:
      set_script_pointer(ram, s, ReadPointer::kP1, w1);
      return 0;
    case 0x10D720:
      return sign_extend(ram.load32(s + S::kReadPointer0));

    // Current block and label.
    case 0x10D738:
      // Changes only the index. The read pointers keep their addresses, but offsets are measured
      // from the new block from now on.
      ram.store32(s + S::kCurrentBlock, w1);
      return 0;
    case 0x10D740:
      return sign_extend(ram.load32(s + S::kCurrentBlock));
    case 0x10D748:
      return sign_extend(current_label(ram, s));
    case 0x10D750:
      return sign_extend(label_record_by_index(ram, s, current_label(ram, s)) + ScrSymbol::kName);
    case 0x10D780:
      ram.store32(s + S::kCurrentLabel, w1);
      return 0;
    case 0x10D7D0:
      if (w1 >= S::kOptionBlockCount) throw std::out_of_range(kOptionIndexMessage);
      // Option 0 maps to the first option block, and offset 0 is the start of the letter code the
      // builder wrote there.
      move_to(ram, s, S::kFirstOptionBlock + w1, 0);
      return 0;
    case 0x10D800:
      if (w1 >= S::kArgumentBlockCount) throw std::out_of_range(kArgumentSlotMessage);
      move_to(ram, s, S::kFirstArgumentBlock + w1, 0);
      return 0;
    case 0x10D830:
      move_to(ram, s, w1, w2);
      return 0;
    case 0x10DAF0: {
      // The label's record gives the target offset, and the current label is stored last, so a
      // refused label or block leaves the position unchanged.
      const std::uint32_t target =
          ram.load32(label_record_by_index(ram, s, w2) + ScrSymbol::kTarget);
      move_to(ram, s, w1, target);
      ram.store32(s + S::kCurrentLabel, w2);
      return sign_extend(target);
    }
    case 0x10DB48: {
      const std::uint32_t target =
          ram.load32(find_label_record(ram, s, w1, w2) + ScrSymbol::kTarget);
      move_to(ram, s, w1, target);
      // An anonymous label moves the read pointer but does not become the current label. The
      // result differs as well: the target offset here, the label id for a named label.
      if (ram.load8(w2) == kAnonymousLabelPrefix) return sign_extend(target);
      const std::uint32_t label = named_label_id(ram, s, w1, w2);
      ram.store32(s + S::kCurrentLabel, label);
      return label;
    }

    // Label lookups.
    case 0x10F898:
      return sign_extend(label_record_by_index(ram, s, w1));
    case 0x10FA68:
      return sign_extend(label_record_by_index(ram, s, w1) + ScrSymbol::kName);
    case 0x10FA28:
      return sign_extend(ram.load32(label_record_by_index(ram, s, w1) + ScrSymbol::kTarget));

    // Label variable links.
    case 0x10E630:
      return sign_extend(label_variable_entry(ram, s, w1));
    case 0x10E640:
      if (w2 >= S::kSavedHistoryTableCount) throw std::out_of_range(kSavedTableMessage);
      // Saved tables have the same length as the current one, so the same count bounds the label.
      if (w1 >= ram.load32(s + S::kHistoryEntryCount)) throw std::out_of_range(kLabelIdMessage);
      return sign_extend(saved_table(ram, s, w2) + H::kSize * w1);
    case 0x10E878:
      return sign_extend(write_label_link(ram, s, w1, w2, w3, LabelLink::kA));
    case 0x10E8D8:
      return read_label_link(access, s, w1, w2, w3, LabelLink::kA);
    case 0x10E9D8:
      // Without outputs this only asks whether the label has a predecessor.
      return read_label_link(access, s, w1, 0, 0, LabelLink::kA);
    case 0x10E748:
      return read_label_link(access, s, w1, w2, w3, LabelLink::kB);
    case 0x10E658: {
      // The old successor must be read before write_label_link replaces it. It goes into a cache
      // with room for one label, which the next call overwrites, and the result tells whether it
      // was a real link.
      const std::uint32_t entry_address = label_variable_entry(ram, s, w1);
      const std::uint32_t w0 = ram.load32(entry_address + H::kWord0);
      const std::uint32_t w1_word = ram.load32(entry_address + H::kWord1);
      const std::uint32_t old_label = (w0 >> H::kSuccessorLabelShift) & H::kLabelMask;
      const std::uint32_t old_block = (w1_word >> H::kSuccessorBlockShift) & H::kBlockMask;
      ram.store32(s + S::kCachedLabel, w1);
      ram.store32(s + S::kLinkCacheValid, 1);
      ram.store32(s + S::kCachedLinkBlock, old_block);
      ram.store32(s + S::kCachedLinkLabel, old_label);
      write_label_link(ram, s, w1, w2, w3, LabelLink::kB);
      return old_label != H::kNoLink && old_block != H::kNoBlock ? 1 : 0;
    }
    case 0x10E708: {
      // Answers only for the label whose successor was replaced last. The comparison covers all 64
      // bits, so a1 must be properly sign-extended. A hit leaves the cache valid and returns 1
      // even if the cached values mean "no link".
      if (ram.load32(s + S::kLinkCacheValid) == 0 ||
          a1 != sign_extend(ram.load32(s + S::kCachedLabel))) {
        return 0;
      }
      if (w2 != 0) access.store32(w2, ram.load32(s + S::kCachedLinkBlock));
      if (w3 != 0) access.store32(w3, ram.load32(s + S::kCachedLinkLabel));
      return 1;
    }
    case 0x10EE18: {
      const std::uint32_t block = find_label_block(ram, s, w1);
      const std::uint32_t label = named_label_id(ram, s, block, w1);
      const std::uint32_t entry_address = label_variable_entry(ram, s, label);
      // The predecessor label sits in the low bits of word 0, so no shift is needed. It is used
      // only after the link test, because the "no link" marker is not a label id.
      const std::uint32_t back = ram.load32(entry_address + H::kWord0) & H::kLabelMask;
      if (read_label_link(access, s, label, 0, 0, LabelLink::kA) == 0) return 0;
      return sign_extend(label_record_by_index(ram, s, back) + ScrSymbol::kName);
    }

    // Label variable flags.
    case 0x10EDC0:
      // The cases below set or test single flags; bits 28 to 31 are in word 0 and bit 24 is in
      // word 1. Setters return the entry's address, tests return 0 or 1.
      return sign_extend(set_label_variable_bits(ram, s, current_label(ram, s), 0, 1u << 31));
    case 0x10EDF0:
      return bit(variable_word(ram, s, w1, 0), 1u << 31);
    case 0x10EEA0:
      return sign_extend(set_label_variable_bits(ram, s, w1, 0, 1u << 29));
    case 0x10EED0:
      return sign_extend(set_label_variable_bits(ram, s, current_label(ram, s), 0, 1u << 30));
    case 0x10EEE8:
      return sign_extend(set_label_variable_bits(ram, s, w1, 0, 1u << 30));
    case 0x10EF18:
      return bit(variable_word(ram, s, w1, 0), 1u << 30);
    case 0x10EF48:
      return sign_extend(set_label_variable_bits(ram, s, current_label(ram, s), 1, 1u << 24));
    case 0x10EF60:
      return sign_extend(set_label_variable_bits(ram, s, w1, 1, 1u << 24));
    case 0x10EF90:
      return bit(variable_word(ram, s, w1, 1), 1u << 24);
    case 0x10EFC0:
      // The variants that take a name resolve block w1 and name w2 to a label id first.
      return bit(variable_word(ram, s, named_label_id(ram, s, w1, w2), 1), 1u << 24);
    case 0x10EFF0:
      return bit(variable_word(ram, s, w1, 0), 1u << 28);
    case 0x10F018:
      return bit(variable_word(ram, s, named_label_id(ram, s, w1, w2), 0), 1u << 28);
    case 0x10DC30: {
      // Bit 24 of word 1 overrides the rest. Without it, bits 31 and 28 must both be set:
      // 0x90000000 gives 1, 0x80000000 gives 0.
      if (bit(variable_word(ram, s, w1, 1), 1u << 24) != 0) return 0;
      const std::uint32_t w0 = variable_word(ram, s, w1, 0);
      return bit(w0, 1u << 31) & bit(w0, 1u << 28);
    }

    // Saved label variable tables.
    case 0x10F070:
      return sign_extend(push_saved_table(ram, s));
    case 0x10F0C0: {
      // The depth drops first because the lowered value is the index of the table to copy back.
      const std::uint32_t depth = pop_saved_depth(ram, s);
      const std::uint32_t current = ram.load32(s + S::kHistoryTable);
      copy_table(ram, s, current, saved_table(ram, s, depth));
      return sign_extend(current);
    }
    case 0x10F100:
      // Discards the last saved table and leaves the current one as it is.
      pop_saved_depth(ram, s);
      return 0;

    // The S + 360 word and the empty method.
    case 0x10FAB8:
      // The builder starts this word at 1.
      ram.store32(s + S::kProgressEnabled, 0);
      return 0;
    case 0x10FAC0:
      return sign_extend(ram.load32(s + S::kProgressEnabled));
    case 0x10FAC8:
      ram.store32(s + S::kProgressEnabled, w1);
      return 0;
    case 0x10DAE8:
      return 0;
    default:
      return std::nullopt;
  }
}

std::uint64_t serve_script_data_entry(ScriptDataAccess access, std::uint32_t entry,
                                      std::uint32_t a0, std::uint64_t a1, std::uint64_t a2,
                                      std::uint64_t a3) {
  // A result of 0 is still a handled call, so the test is on the optional and not on the value.
  if (const std::optional<std::uint64_t> v0 =
          run_script_data_method(access, entry, a0, a1, a2, a3)) {
    return *v0;
  }
  return run_script_data_entry(access.ram(), entry, a0, a1, a2, a3);
}

}  // namespace hq7
