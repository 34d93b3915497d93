/*
 * Turns save fields into little-endian bytes and back, and guards the file around them. To save,
 * begin_session_save lays down the header, section writers append to that SaveBuffer, and
 * finish_session_save hashes the result and adds the trailer. To load, the bytes from
 * read_session_save_file pass through check_session_save, whose sections() hands out a SaveReader
 * past the header. The checked payload and the reader's spans are views, so the file's bytes must
 * outlive them. Refusals are thrown as std::runtime_error.
 */
#include "persist/session_save_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "data/session_assets_identity.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

[[noreturn]] void refuse_field(const char* prefix, std::string_view field) {
  throw std::runtime_error(std::string(prefix) + std::string(field));
}

// Yields -1 for a non-hex character, which the caller must test before shifting.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<std::uint8_t, 32> parse_digest_hex(std::string_view text) {
  std::array<std::uint8_t, 32> digest{};
  // Checking the length first keeps both indices below in range; the last pair read is 62 and 63.
  if (text.size() != 2 * digest.size()) throw std::runtime_error(kInvalidSourceIdentityMessage);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) throw std::runtime_error(kInvalidSourceIdentityMessage);
    // For "a7", high is 10 and low is 7, giving 0xA7.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

CheckpointIdentity session_checkpoint_identity(std::string_view executable_sha256) {
  CheckpointIdentity identity;
  identity.executable_identity = parse_digest_hex(executable_sha256);
  identity.assets_identity = parse_digest_hex(data::kSessionAssetsIdentity);
  identity.abi_revision = kSessionCheckpointAbiRevision;
  return identity;
}

// Higher bytes are dropped silently, so range checks belong to the caller: 0x1234 with width 2
// stores 34 12. Width must not exceed 8, because a shift by 64 bits is undefined.
void SaveBuffer::append_le(std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SaveBuffer::append_bytes(std::span<const std::uint8_t> bytes) {
  // Testing the span alone first keeps the sum below from wrapping. The 4 is the count prefix.
  // This allows the full file size; finish_session_save later applies the payload limit, 64 bytes
  // lower.
  if (bytes.size() > kMaxSessionSaveFileSize ||
      bytes_.size() + 4 + bytes.size() > kMaxSessionSaveFileSize) {
    throw std::runtime_error(kSaveTooLargeMessage);
  }
  append_le(bytes.size(), 4);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Stores the bit pattern, so negative zero and NaN payloads are kept.
void SaveBuffer::append_float(float value) { append_le(std::bit_cast<std::uint32_t>(value), 4); }

void SaveBuffer::append_string(std::string_view text, std::uint32_t limit, std::string_view field) {
  // Both tests come before the append, so a refused string leaves the buffer unchanged.
  if (text.size() > limit) refuse_field(kSavedFieldOverLimitPrefix, field);
  if (text.find('\0') != std::string_view::npos) refuse_field(kSavedFieldNulPrefix, field);
  append_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The count arrives as 64 bits so that it is compared before being cut to four bytes;
// 4,294,967,297 would otherwise be stored as 1.
void SaveBuffer::append_count(std::uint64_t count, std::uint32_t limit, std::string_view field) {
  if (count > limit) refuse_field(kSavedFieldOverLimitPrefix, field);
  append_le(count, 4);
}

// Takes the raw byte because a bool parameter would turn a stray 2 into true and hide it.
void SaveBuffer::append_bool(std::uint8_t value, std::string_view field) {
  if (value > 1) refuse_field(kSavedFieldNotBoolPrefix, field);
  append_le(value, 1);
}

void SaveBuffer::append_word_list(std::span<const std::uint32_t> words, std::string_view field) {
  append_count(words.size(), kSavedWordListLimit, field);
  for (const std::uint32_t word : words) append_le(word, 4);
}

// Clamping the start establishes position_ <= payload_.size(), which take() relies on. A start
// past the end gives a reader already at its end.
SaveReader::SaveReader(std::span<const std::uint8_t> payload, std::size_t position)
    : payload_(payload), position_(std::min(position, payload.size())) {}

std::span<const std::uint8_t> SaveReader::take(std::size_t count) {
  // Subtracting cannot wrap while position_ stays within the payload, whereas position_ + count
  // could. With 10 bytes and position 8, a request for 4 exceeds the remaining 2 and throws
  // without moving the cursor.
  if (count > payload_.size() - position_) throw std::runtime_error(kTruncatedSessionSaveMessage);
  const std::span<const std::uint8_t> bytes = payload_.subspan(position_, count);
  position_ += count;
  return bytes;
}

std::uint64_t SaveReader::read_le(std::size_t width) {
  const std::span<const std::uint8_t> bytes = take(width);
  std::uint64_t value = 0;
  // Each byte is widened before the shift, since a promoted int could not be shifted by 32 or
  // more.
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

float SaveReader::read_float() { return std::bit_cast<float>(read_u32()); }

// Callers size storage or take bytes from the result, so the limit is applied before it is
// returned.
std::uint32_t SaveReader::read_count(std::uint32_t limit) {
  const std::uint32_t count = read_u32();
  if (count > limit) throw std::runtime_error(kInvalidSavedCountMessage);
  return count;
}

std::string SaveReader::read_string(std::uint32_t limit) {
  const std::span<const std::uint8_t> bytes = read_bytes(limit);
  if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
    throw std::runtime_error(kSavedNulMessage);
  return std::string(bytes.begin(), bytes.end());
}

bool SaveReader::read_bool() {
  const std::uint8_t value = read_u8();
  if (value > 1) throw std::runtime_error(kInvalidSavedBoolMessage);
  return value == 1;
}

std::vector<std::uint32_t> SaveReader::read_word_list() {
  const std::uint32_t count = read_count(kSavedWordListLimit);
  // The count is at most 16 here, so a damaged file cannot cause a large allocation.
  std::vector<std::uint32_t> words(count);
  for (std::uint32_t& word : words) word = read_u32();
  return words;
}

std::span<const std::uint8_t> SaveReader::read_bytes(std::uint32_t limit) {
  return take(read_count(limit));
}

void SaveReader::read_into(std::span<std::uint8_t> out) {
  // The take throws before the copy, so a truncated payload leaves out untouched.
  const std::span<const std::uint8_t> bytes = take(out.size());
  std::copy(bytes.begin(), bytes.end(), out.begin());
}

void SaveReader::expect_end() const {
  if (!at_end()) throw std::runtime_error(kTrailingSessionDataMessage);
}

CheckedSessionSave check_session_save(std::span<const std::uint8_t> file) {
  // The size test must come first: the smallest file, 72 bytes, splits into an 8-byte payload and
  // a 64-byte trailer, and anything shorter would break the spans below.
  if (file.size() < kMinSessionSaveFileSize || file.size() > kMaxSessionSaveFileSize)
    throw std::runtime_error(kInvalidSessionFileSizeMessage);
  CheckedSessionSave checked;
  checked.payload = file.first(file.size() - kSessionSaveTrailerSize);
  const std::span<const std::uint8_t> trailer = file.last(kSessionSaveTrailerSize);
  checked.digest = platform::sha256_hex(checked.payload);
  // Compares text, so letter case counts. As this precedes the header test, a file of another kind
  // normally fails as a checksum mismatch, not as an unsupported version.
  if (!std::equal(trailer.begin(), trailer.end(), checked.digest.begin()))
    throw std::runtime_error(kSessionChecksumMessage);

  const std::span<const std::uint8_t> header = checked.payload.first(kSessionSaveHeaderSize);
  // The six magic bytes occupy offsets 0 to 5, the version 6 and the zero byte 7.
  const std::uint8_t version = header[6];
  if (!std::equal(kSessionSaveMagic.begin(), kSessionSaveMagic.end(), header.begin()) ||
      version < kOldestSessionSaveVersion || version > kCardBoundSessionSaveVersion ||
      header[7] != 0) {
    throw std::runtime_error(kUnsupportedSessionVersionMessage);
  }
  checked.rules.version = version;
  return checked;
}

std::vector<std::uint8_t> read_session_save_file(const std::filesystem::path& path) {
  std::error_code status_error;
  // The error_code overload reports failure as false instead of throwing filesystem_error, so a
  // missing path or a directory gets the same message as a bad size.
  if (!std::filesystem::is_regular_file(path, status_error))
    throw std::runtime_error(kInvalidSessionFileSizeMessage);
  // Opening at the end makes tellg() return the file size.
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream.is_open()) throw std::runtime_error(kInvalidSessionFileSizeMessage);
  const std::streamoff end = stream.tellg();
  // The comparison is signed so that the -1 of a failed tellg() falls below the minimum and is
  // refused.
  if (end < static_cast<std::streamoff>(kMinSessionSaveFileSize) ||
      end > static_cast<std::streamoff>(kMaxSessionSaveFileSize)) {
    throw std::runtime_error(kInvalidSessionFileSizeMessage);
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
  stream.seekg(0);
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that became shorter after its size was taken.
  if (!stream || static_cast<std::size_t>(stream.gcount()) != bytes.size())
    throw std::runtime_error(kIncompleteSessionReadMessage);
  return bytes;
}

// Writes 6 + 1 + 1 bytes, which must stay equal to kSessionSaveHeaderSize, where sections() starts
// reading.
SaveBuffer begin_session_save(bool card_bound) {
  SaveBuffer buffer;
  for (const std::uint8_t byte : kSessionSaveMagic) buffer.append_le(byte, 1);
  buffer.append_le(card_bound ? kCardBoundSessionSaveVersion : kSessionSaveVersion, 1);
  buffer.append_le(0, 1);
  return buffer;
}

std::vector<std::uint8_t> finish_session_save(SaveBuffer buffer) {
  // A payload of 67,108,800 bytes still passes, because the 64-character trailer brings it exactly
  // to the file limit.
  if (buffer.size() > kMaxSessionSavePayloadSize)
    throw std::runtime_error(kSessionSaveSizeLimitMessage);
  // The digest is computed before take() moves the bytes out of the buffer.
  const std::string digest = platform::sha256_hex(buffer.bytes());
  std::vector<std::uint8_t> file = buffer.take();
  file.insert(file.end(), digest.begin(), digest.end());
  return file;
}

}  // namespace hq7
