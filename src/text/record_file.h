#pragma once

// The record files of the endings and chapter lists: a count byte, a byte nothing reads, then
// the records one after the other. A record with number byte 0 is two bytes long; any other
// holds its key (NUL-terminated) from byte 1 and its name (NUL-terminated) from byte 14, and
// ends two bytes past the name's NUL.

#include <cstdint>
#include <span>
#include <string>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kTruncatedRecordFileMessage[] = "Truncated 1AB330 / 1AF010 record file";
inline constexpr char kRecordCapacityMessage[] = "1AB330 original pointer capacity exceeded";
inline constexpr char kTruncatedRecordMessage[] = "Truncated 1AB330 record";
inline constexpr char kMissingRecordTerminatorMessage[] = "Missing 1AB330 record terminator";

struct RecordFile {
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kFirstRecord = 2;
  static constexpr std::uint32_t kMaxRecords = 128;
  // Within a record.
  static constexpr std::uint32_t kNumber = 0;
  static constexpr std::uint32_t kKey = 1;
  static constexpr std::uint32_t kName = 14;
};

// Fills the 128-word pointer table at `table` with the guest address of each record of the file
// placed at file_address (0 past the count); std::runtime_error for a malformed file, before the
// table is written.
void parse_record_file(GuestRam& ram, std::uint32_t file_address,
                       std::span<const std::uint8_t> file, std::uint32_t table);

// The bytes of the guest string at address, before its NUL.
std::string read_guest_text(GuestRam& ram, std::uint32_t address);

// The byte of a 128-bit set at `bits` holding bit `index`, and that bit's mask.
inline std::uint32_t bit_byte(std::uint32_t bits, std::uint32_t index) { return bits + index / 8; }
inline std::uint8_t bit_mask(std::uint32_t index) {
  return static_cast<std::uint8_t>(1u << (index % 8));
}
inline bool bit_set(GuestRam& ram, std::uint32_t bits, std::uint32_t index) {
  return (ram.load8(bit_byte(bits, index)) & bit_mask(index)) != 0;
}

}  // namespace hq7
