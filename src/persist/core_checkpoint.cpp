/*
 * Saves guest RAM as a byte string that holds only the pages with content, and rebuilds a GuestRam
 * from it. A header with the layout, the caller's identity and the manager and frame values comes
 * first, then the indexed pages, then a CRC over everything before it. build_core_checkpoint and
 * restore_core_checkpoint do this in memory, and the two file functions add an atomic replace and
 * a size-limited read around them. Restore copies just the listed pages, so it relies on a new
 * GuestRam starting out zeroed.
 */
#include "persist/core_checkpoint.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "guest/manager_record.h"
#include "persist/crc32.h"
#include "platform/atomic_file_replace.h"

namespace hq7 {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(read_le(bytes, offset, 4));
}

// Address 0 stands for no manager and passes; for any other, the whole record is checked, not just
// its first byte.
void check_manager_range(GuestRam& ram, std::uint32_t manager_address) {
  if (manager_address != 0) ram.check(manager_address, ManagerRecord::kSize);
}

// The caller makes sure that bytes reaches offset plus the expected length; restore does so with
// its minimum size test.
bool matches(std::span<const std::uint8_t> bytes, std::size_t offset,
             std::span<const std::uint8_t> expected) {
  return std::equal(expected.begin(), expected.end(), bytes.begin() + offset);
}

// Feeds the page records to crc and copies their pages into image up to the first record that is
// refused; returns that refusal's text, or nullptr when every record is in order and non-zero.
const char* load_page_records(std::span<const std::uint8_t> checkpoint, std::uint32_t count,
                              std::uint8_t* image, Crc32& crc) {
  const char* refusal = nullptr;
  std::uint32_t previous = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t record = kCoreCheckpointHeaderSize + kCoreCheckpointPageRecordSize * n;
    crc.update(checkpoint.subspan(record, kCoreCheckpointPageRecordSize));
    // After a refusal the loop goes on only to feed the CRC, since the checksum must cover every
    // record before the caller can compare it.
    if (refusal != nullptr) continue;
    const std::uint32_t index = read_le32(checkpoint, record);
    const std::uint8_t* page = checkpoint.data() + record + 4;
    // Indices must rise strictly: 0, 3, 3 fails at the third record. The test on n lets page 0
    // come first although previous also starts at 0. The range test keeps the copy below inside
    // the image.
    if (index >= kGuestPageCount || (n != 0 && index <= previous)) {
      refusal = kCheckpointPageOrderMessage;
    } else if (!page_has_content(page)) {
      // The writer leaves such pages out, so accepting one would allow two different encodings of
      // the same memory.
      refusal = kCheckpointZeroPageMessage;
    } else {
      std::memcpy(image + (std::size_t{index} << kGuestPageShift), page, kGuestPageSize);
    }
    previous = index;
  }
  return refusal;
}

}  // namespace

bool CheckpointIdentity::is_explicit() const {
  return !all_zero(executable_identity) && !all_zero(assets_identity) && abi_revision != 0;
}

// One unset part is enough to refuse, and both build and restore call this before anything else.
void CheckpointIdentity::validate() const {
  if (!is_explicit()) throw std::runtime_error(kCheckpointIdentityRequiredMessage);
}

std::vector<std::uint8_t> build_core_checkpoint(GuestRam& ram, const CheckpointIdentity& identity) {
  identity.validate();
  // Writes of an open transaction may still be rolled back, so they must not end up in a
  // checkpoint.
  if (ram.in_transaction()) throw std::runtime_error(kCheckpointDuringStepMessage);
  check_manager_range(ram, ram.manager_address());

  // The page count stands in the header ahead of the pages, so the pages are chosen in a first
  // pass. Indices are kept in 16 bits, which holds as long as kGuestPageCount is at most 65536.
  std::vector<std::uint16_t> listed;
  listed.reserve(kGuestPageCount);
  for (std::uint32_t index = 0; index < kGuestPageCount; ++index) {
    const std::uint32_t address = index << kGuestPageShift;
    ram.check(address, kGuestPageSize);
    if (page_has_content(ram.bytes().data() + address)) {
      listed.push_back(static_cast<std::uint16_t>(index));
    }
  }

  std::vector<std::uint8_t> out;
  // The extra 128 bytes are room for the header and the CRC. This only saves reallocations and
  // does not limit the size.
  out.reserve(kCoreCheckpointPageRecordSize * listed.size() + 128);
  // The order and widths of these fields must agree with the CoreCheckpointHeader offsets that
  // restore reads from.
  out.insert(out.end(), kCoreCheckpointMagic.begin(), kCoreCheckpointMagic.end());
  append_le(out, kCoreCheckpointVersion, 4);
  append_le(out, kGuestRamSize, 4);
  append_le(out, kGuestPageSize, 4);
  append_le(out, identity.abi_revision, 4);
  out.insert(out.end(), identity.executable_identity.begin(), identity.executable_identity.end());
  out.insert(out.end(), identity.assets_identity.begin(), identity.assets_identity.end());
  append_le(out, ram.manager_address(), 4);
  append_le(out, ram.frame_counter(), 8);
  append_le(out, listed.size(), 4);

  // The CRC follows the writing record by record, while each record is still in the cache.
  Crc32 crc;
  crc.update(out);
  for (const std::uint16_t index : listed) {
    const std::uint32_t address = std::uint32_t{index} << kGuestPageShift;
    ram.check(address, kGuestPageSize);
    const std::size_t record = out.size();
    append_le(out, index, 4);
    const std::uint8_t* page = ram.bytes().data() + address;
    out.insert(out.end(), page, page + kGuestPageSize);
    // The span is taken from out again for each record, after the insertions, so it does not
    // depend on where the vector's storage was before.
    crc.update(std::span(out).subspan(record));
  }
  append_le(out, crc.value(), 4);
  return out;
}

std::unique_ptr<GuestRam> restore_core_checkpoint(std::span<const std::uint8_t> checkpoint,
                                                  const CheckpointIdentity& identity) {
  identity.validate();
  const std::size_t size = checkpoint.size();
  // The size is tested first, which keeps the magic comparison and the header reads after it
  // inside the string.
  if (size < kMinCoreCheckpointSize || size > kCoreCheckpointFramingLimit ||
      !matches(checkpoint, CoreCheckpointHeader::kMagic, kCoreCheckpointMagic)) {
    throw std::runtime_error(kCheckpointFramingMessage);
  }

  // When the length agrees with the page count, the checksum, the record checks and the copy into
  // the new image share one sweep over the records while each is in the cache. A record's refusal
  // is held back until every check that comes before it has passed, so the reported refusal is
  // the same as if each check ran over the whole string in turn.
  const std::uint32_t count = read_le32(checkpoint, CoreCheckpointHeader::kPageCount);
  // The count is limited before it is multiplied, and the length must then match exactly, so
  // neither missing nor surplus bytes pass.
  const bool records_fit =
      count <= kGuestPageCount &&
      size == kMinCoreCheckpointSize + kCoreCheckpointPageRecordSize * std::size_t{count};
  // The image is filled before the checks are done, but it stays local until the end; a refusal
  // destroys it, and the caller never sees a partly loaded one.
  auto ram = std::make_unique<GuestRam>();
  Crc32 crc;
  const char* record_refusal = nullptr;
  if (records_fit) {
    crc.update(checkpoint.first(kCoreCheckpointHeaderSize));
    record_refusal = load_page_records(checkpoint, count, ram->bytes().data(), crc);
  } else {
    // With a count that does not fit the length there are no record borders to follow, so
    // everything before the CRC is summed in one go. The count itself is refused only after
    // checksum, layout, identity and manager range have passed.
    crc.update(checkpoint.first(size - 4));
  }
  if (crc.value() != read_le32(checkpoint, size - 4)) {
    throw std::runtime_error(kCheckpointChecksumMessage);
  }
  if (read_le32(checkpoint, CoreCheckpointHeader::kVersion) != kCoreCheckpointVersion ||
      read_le32(checkpoint, CoreCheckpointHeader::kRamSize) != kGuestRamSize ||
      read_le32(checkpoint, CoreCheckpointHeader::kPageSize) != kGuestPageSize) {
    throw std::runtime_error(kCheckpointLayoutMessage);
  }
  if (read_le32(checkpoint, CoreCheckpointHeader::kAbiRevision) != identity.abi_revision ||
      !matches(checkpoint, CoreCheckpointHeader::kExecutableIdentity,
               identity.executable_identity) ||
      !matches(checkpoint, CoreCheckpointHeader::kAssetsIdentity, identity.assets_identity)) {
    throw std::runtime_error(kCheckpointIdentityMismatchMessage);
  }
  ram->set_manager_address(read_le32(checkpoint, CoreCheckpointHeader::kManagerAddress));
  ram->set_frame_counter(read_le(checkpoint, CoreCheckpointHeader::kFrameCounter, 8));
  // An address whose record would not fit in guest memory is caught here, before the image is
  // handed out.
  check_manager_range(*ram, ram->manager_address());
  if (!records_fit) throw std::runtime_error(kCheckpointPageCountMessage);
  if (record_refusal != nullptr) throw std::runtime_error(record_refusal);
  return ram;
}

void write_core_checkpoint_file(const std::filesystem::path& target, GuestRam& ram,
                                const CheckpointIdentity& identity) {
  // The whole checkpoint is built before the target is touched, so a refusal by build leaves an
  // existing file as it was.
  const std::vector<std::uint8_t> checkpoint = build_core_checkpoint(ram, identity);
  platform::atomic_file_replace(target, checkpoint, false);
}

std::unique_ptr<GuestRam> read_core_checkpoint_file(const std::filesystem::path& path,
                                                    const CheckpointIdentity& identity) {
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream.is_open()) throw std::runtime_error(kCheckpointCannotOpenMessage);
  // The stream was opened at its end, so this position is the file's size; a failed query gives
  // -1. Both cases are tested before the buffer is allocated.
  const std::streamoff end = stream.tellg();
  if (end < 0 || static_cast<std::uint64_t>(end) >= kCoreCheckpointFileSizeLimit) {
    throw std::runtime_error(kCheckpointSizeLimitMessage);
  }
  std::vector<std::uint8_t> checkpoint(static_cast<std::size_t>(end));
  stream.seekg(0);
  stream.read(reinterpret_cast<char*>(checkpoint.data()),
              static_cast<std::streamsize>(checkpoint.size()));
  // A short read means the file shrank after it was measured, and a byte beyond the buffer means
  // it grew. An empty file passes here and is refused by restore as too short.
  if (!stream || static_cast<std::size_t>(stream.gcount()) != checkpoint.size() ||
      stream.peek() != std::ifstream::traits_type::eof()) {
    throw std::runtime_error(kCheckpointChangedMessage);
  }
  return restore_core_checkpoint(checkpoint, identity);
}

}  // namespace hq7
