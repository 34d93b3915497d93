/*
 * Walks a packed record file into a table of guest addresses, and reads NUL-terminated guest
 * strings.
 */
#include "text/record_file.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace hq7 {

void parse_record_file(GuestRam& ram, std::uint32_t file_address,
                       std::span<const std::uint8_t> file, std::uint32_t table) {
  if (file.size() < RecordFile::kFirstRecord) {
    throw std::runtime_error(kTruncatedRecordFileMessage);
  }
  const std::uint32_t count = file[RecordFile::kCount];
  if (count > RecordFile::kMaxRecords) throw std::runtime_error(kRecordCapacityMessage);
  // Filled completely before the guest table is touched, so a throw in the walk leaves that table
  // as it was.
  std::array<std::uint32_t, RecordFile::kMaxRecords> pointers{};
  const std::uint64_t size = file.size();
  std::uint64_t offset = RecordFile::kFirstRecord;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (offset >= size) throw std::runtime_error(kTruncatedRecordMessage);
    pointers[i] = static_cast<std::uint32_t>(file_address + offset);
    std::uint64_t next = offset + 2;
    if (file[offset + RecordFile::kNumber] != 0) {
      // The min keeps the search inside a cut-off record; without a NUL, next becomes size + 2 and
      // the check below throws. A record at 2 with name "AB" has its NUL at 18 and ends at 20.
      const auto name =
          file.begin() + static_cast<std::ptrdiff_t>(std::min(offset + RecordFile::kName, size));
      next = static_cast<std::uint64_t>(std::find(name, file.end(), 0) - file.begin()) + 2;
    }
    if (next > size) throw std::runtime_error(kMissingRecordTerminatorMessage);
    offset = next;
  }
  for (std::uint32_t i = 0; i < RecordFile::kMaxRecords; ++i) {
    ram.store32(table + 4 * i, pointers[i]);
  }
}

std::string read_guest_text(GuestRam& ram, std::uint32_t address) {
  std::string text;
  for (std::uint8_t byte = ram.load8(address); byte != 0; byte = ram.load8(++address)) {
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

}  // namespace hq7
