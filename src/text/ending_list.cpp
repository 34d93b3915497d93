/*
 * Moves an endings file from a pending loader slot to a live list, then tracks which endings were
 * reached. Loading writes the bytes and the slot words, then goes through the same serving step
 * that a file already waiting in the slot would take. Serving parses the file, empties the slot
 * and clears the reached bits. Marking and reading share those guest words and treat a zero
 * live-file address as no list.
 */
#include "text/ending_list.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "guest/guest_string.h"
#include "guest/guest_transaction.h"
#include "guest/script_variables.h"
#include "text/record_file.h"
#include "text/title_picker_tables.h"

namespace hq7 {
namespace {

using W = EndingListWords;

constexpr std::uint32_t kVi4vKind = 1;

// The live count, which the readers refuse past 128.
std::uint32_t live_count(GuestRam& ram, const char* corrupt_message) {
  // The count indexes 128 record words and 128 bits, so 128 passes and 129 throws with the
  // caller's own message.
  const std::uint32_t count = ram.load32(W::kCount);
  if (count > RecordFile::kMaxRecords) throw std::runtime_error(corrupt_message);
  return count;
}

}  // namespace

void load_ending_list(GuestRam& ram, std::uint32_t address, std::span<const std::uint8_t> file) {
  // The sum is taken in 64 bits so that a high address cannot wrap past the limit; a file ending
  // exactly at the limit is accepted.
  if (address == 0 || std::uint64_t{address} + file.size() > kGuestRamSize) {
    throw std::invalid_argument(kInvalidEndingSlotMessage);
  }
  if (ram.load32(W::kLiveFile) != 0) throw std::invalid_argument(kEndingListLiveMessage);
  GuestTransaction transaction(ram);
  ram.write(address, file);
  ram.store32(W::kSlotAddress, address);
  ram.store32(W::kSlotSize, static_cast<std::uint32_t>(file.size()));
  serve_ending_list(ram);
  transaction.commit();
}

std::uint32_t serve_ending_list(GuestRam& ram) {
  const std::uint32_t address = ram.load32(W::kSlotAddress);
  const std::uint32_t size = ram.load32(W::kSlotSize);
  // Address 0 has two meanings: with the taken size it throws, with any other size nothing is
  // pending and the answer is 0.
  if (address == 0) {
    if (size == W::kTakenSize) throw std::runtime_error(kEndingSlotTakenMessage);
    return 0;
  }
  ram.check(address, size);
  std::vector<std::uint8_t> file(size);
  ram.read(address, file);
  parse_record_file(ram, address, file, W::kRecords);
  // The slot is given up only after the parse returns, so a parse that throws leaves these words
  // as they were.
  ram.store32(W::kSlotAddress, 0);
  ram.store32(W::kSlotSize, W::kTakenSize);
  ram.store32(W::kCount, file[RecordFile::kCount]);
  ram.store32(W::kLiveFile, address);
  ram.store32(W::kCursorColumn, 0);
  ram.store32(W::kCursorPage, 0);
  ram.store32(W::kTaken, 1);
  for (std::uint32_t i = 0; i < W::kBitBytes; ++i) ram.store8(W::kReachedBits + i, 0);
  return 1;
}

std::uint32_t mark_ending_reached(GuestRam& ram, std::uint32_t key) {
  if (ram.load32(W::kLiveFile) == 0) return 0;
  const std::uint32_t count = live_count(ram, kCorruptMarkedEndingCountMessage);
  // Records whose number byte is 0 are passed over, and the search stops at the first match, so a
  // later duplicate key stays unmarked.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t record = ram.load32(W::kRecords + 4 * i);
    if (ram.load8(record + RecordFile::kNumber) == 0 ||
        guest_strcmp(ram, record + RecordFile::kKey, key) != 0) {
      continue;
    }
    const std::uint32_t byte = bit_byte(W::kReachedBits, i);
    ram.store8(byte, static_cast<std::uint8_t>(ram.load8(byte) | bit_mask(i)));
    return 1;
  }
  return 0;
}

bool ending_entry_78_present(GuestRam& ram, std::uint32_t index) {
  // Index 78 needs a count of at least 79.
  if (index != kLitEnding || ram.load32(kCurrentWorkWord) != kVi4vKind ||
      ram.load32(W::kCount) <= kLitEnding) {
    return false;
  }
  return bit_set(ram, W::kReachedBits, kLitEnding) ||
         static_cast<std::int16_t>(ram.load16(ScriptVariables::entry(kLitEndingVariable))) == 1;
}

std::vector<EndingListEntry> read_ending_list(GuestRam& ram) {
  std::vector<EndingListEntry> entries;
  if (ram.load32(W::kLiveFile) == 0) return entries;
  const std::uint32_t count = live_count(ram, kCorruptEndingCountMessage);
  for (std::uint32_t i = 0; i < count; ++i) {
    EndingListEntry entry;
    entry.reached = bit_set(ram, W::kReachedBits, i);
    if (entry.reached) {
      const std::uint32_t record = ram.load32(W::kRecords + 4 * i);
      if (record != 0 && ram.load8(record + RecordFile::kNumber) != 0) {
        entry.name = read_guest_text(ram, record + RecordFile::kName);
      }
    } else {
      entry.lit = ending_entry_78_present(ram, i);
    }
    // Pushed even when the name stayed empty, so that an entry's position remains its ending
    // index.
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace hq7
