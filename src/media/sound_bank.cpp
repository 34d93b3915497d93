/*
 * Finds a sound effect in the bank's index and decodes its ADPCM to 16-bit PCM. find_sound_record
 * walks the rows by name and turns the matching one into a SoundRecord, with sectors and 2-byte
 * units converted to bytes. decode_sound then uses that record to hash the allocation and decode
 * each channel. No state is kept between calls, and bad data raises a runtime_error.
 */
#include "media/sound_bank.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sha256.h"

namespace hq7 {
namespace {

using B = SoundBank;

std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// The filter pairs of the sound processor's ADPCM, in sixty-fourths.
constexpr std::int64_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
// A shift of 12 scales a nibble by 4096 >> 12 = 1; one more would scale it to 0. The filter limit
// is the last row of kFilters, and 7 is the block's three flag bits together.
constexpr std::uint32_t kMaxShift = 12;
constexpr std::uint32_t kMaxFilter = 4;
constexpr std::uint8_t kMaxBlockFlags = 7;

// The record's checks against the bank, then its engine-side view.
SoundRecord checked_record(std::span<const std::uint8_t> bank, std::span<const std::uint8_t> row) {
  // Held in 64 bits so that the sums and products of the checks below cannot wrap around and pass.
  const std::uint64_t start = load_u32(row, B::kStartSector);
  const std::uint64_t allocation = load_u32(row, B::kAllocationSectors);
  const std::uint64_t data = load_u32(row, B::kDataSize);
  const std::uint64_t channel = load_u32(row, B::kChannelSize);
  // Sizes count 2-byte units, so a multiple of 8 is a whole number of 16-byte blocks. The test for
  // a zero channel must stay ahead of the divisions. Up to 48 bytes may be left behind the
  // channels: data 1624 and channel 800 give 1624 / 800 = 2 channels and 3248 % 1600 = 48 bytes
  // over, which is accepted.
  const bool valid = start >= B::kFirstDataSector && row[B::kNameEnd] == 0 &&
                     (start + allocation) * B::kSector <= bank.size() &&
                     2 * data <= allocation * B::kSector && channel != 0 && data % 8 == 0 &&
                     channel % 8 == 0 && channel <= data && data / channel <= 2 &&
                     (2 * data) % (2 * channel) <= 48;
  if (!valid) throw std::runtime_error(kInvalidSeAllocationMessage);
  SoundRecord record;
  record.start = static_cast<std::uint32_t>(start * B::kSector);
  record.allocation = static_cast<std::uint32_t>(allocation * B::kSector);
  record.channel_stride = static_cast<std::uint32_t>(2 * channel);
  record.pitch_volume = load_u32(row, B::kPitchVolume);
  record.channel_count = static_cast<std::uint8_t>(data / channel);
  record.flags = row[B::kFlags];
  record.delays = static_cast<std::uint16_t>(row[B::kDelays] | row[B::kDelays + 1] << 8);
  return record;
}

}  // namespace

std::optional<SoundRecord> find_sound_record(std::span<const std::uint8_t> bank, std::uint32_t id) {
  // The 1,000 rows take 56,000 bytes, less than the 57,344 of the index, so after this check every
  // row lies inside the bank.
  if (bank.size() < B::kIndexBytes) throw std::runtime_error(kIncompleteSeIndexMessage);
  for (std::uint32_t i = 0; i < B::kMaxRecords; ++i) {
    const std::span<const std::uint8_t> row = bank.subspan(i * B::kRecordSize, B::kRecordSize);
    // The first row without the marker bit ends the index; rows behind it are not looked at.
    if ((row[B::kMarker] & B::kMarkerBit) == 0) return std::nullopt;
    std::uint64_t number = 0;
    for (std::uint32_t d = 0; d < B::kNameDigits; ++d) {
      const std::uint8_t digit = row[B::kName + d];
      // A malformed name raises even when it belongs to an effect other than the one asked for, if
      // it comes before the match.
      if (digit < '0' || digit > '9') throw std::runtime_error(kInvalidSeNameMessage);
      number = number * 10 + (digit - '0');
    }
    // Only the matching row has its allocation checked, and the first match wins over a later
    // duplicate.
    if (number == id) return checked_record(bank, row);
  }
  return std::nullopt;
}

std::int64_t adpcm_sample(std::int32_t nibble, std::uint32_t shift, std::uint32_t filter,
                          std::int64_t previous, std::int64_t before_previous) {
  const std::int64_t history =
      kFilters[filter][0] * previous + kFilters[filter][1] * before_previous;
  // With nibble -3, shift 2, filter 1, previous 100 and before_previous 0 this is -3 * 1024 + 6000
  // / 64 = -3072 + 93 = -2979. The division must not become a right shift, which would round
  // negative history down instead of toward zero.
  return std::int64_t{nibble} * (4096 >> shift) + history / 64;
}

DecodedChannel decode_adpcm_channel(std::span<const std::uint8_t> bank, const SoundRecord& record,
                                    std::uint32_t channel) {
  const std::uint64_t stride = record.channel_stride;
  const std::uint64_t begin = record.start + std::uint64_t{channel} * stride;
  // Whole blocks inside the bank are what let the loop below read 16 bytes at a time without
  // further bounds checks.
  if (channel >= record.channel_count || stride % AdpcmBlock::kSize != 0 ||
      begin + stride > bank.size()) {
    throw std::runtime_error(kSeChannelMessage);
  }
  DecodedChannel decoded;
  decoded.samples.reserve(stride / AdpcmBlock::kSize * AdpcmBlock::kSamples);
  std::int64_t previous = 0;
  std::int64_t before_previous = 0;
  for (std::uint64_t at = begin; at < begin + stride; at += AdpcmBlock::kSize) {
    const std::uint32_t shift = bank[at] & 0x0F;
    const std::uint32_t filter = bank[at] >> 4;
    const std::uint8_t flags = bank[at + 1];
    if (shift > kMaxShift || filter > kMaxFilter || flags > kMaxBlockFlags)
      throw std::runtime_error(kInvalidAdpcmBlockMessage);
    if ((flags & AdpcmBlock::kLoopStart) != 0) {
      // The loop starts at this block's first sample, so the mark is taken before its samples are
      // added: in the third block it is 56. A later mark replaces an earlier one.
      decoded.loop_start = static_cast<std::uint32_t>(decoded.samples.size());
      decoded.loop = 1;
    }
    for (std::uint32_t i = 0; i < AdpcmBlock::kSamples; ++i) {
      const std::uint8_t byte = bank[at + 2 + i / 2];
      // The low half of a byte comes first: 0x3A gives 10, which is -6 as a signed nibble, and
      // then 3.
      const std::int32_t raw = (i % 2 == 0 ? byte : byte >> 4) & 0x0F;
      const std::int32_t nibble = raw >= 8 ? raw - 16 : raw;
      const std::int64_t value = adpcm_sample(nibble, shift, filter, previous, before_previous);
      decoded.samples.push_back(
          static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767)));
      // The history keeps the unclamped value, so clamping touches only the stored sample; feeding
      // the clamped one back would change the samples that follow.
      before_previous = previous;
      previous = value;
    }
    if ((flags & AdpcmBlock::kEnd) == 0) continue;
    const bool repeat = (flags & AdpcmBlock::kRepeat) != 0;
    // The end block must agree with the record about looping, and a repeating channel needs a loop
    // start seen in this block or an earlier one.
    if (repeat != ((record.flags & B::kLoops) != 0) || (repeat && decoded.loop == 0))
      throw std::runtime_error(kInconsistentAdpcmLoopMessage);
    // A start mark in a sound that does not repeat is dropped.
    if (!repeat) {
      decoded.loop = 0;
      decoded.loop_start = 0;
    }
    return decoded;
  }
  throw std::runtime_error(kNoAdpcmEndMessage);
}

PreparedSound decode_sound(std::span<const std::uint8_t> bank, const SoundRecord& record) {
  PreparedSound sound;
  static_cast<SoundRecord&>(sound) = record;
  // The digest covers the whole allocation, including bytes behind the end blocks that are never
  // decoded.
  sound.sha256 = platform::sha256_hex(bank.subspan(record.start, record.allocation));
  for (std::uint32_t channel = 0; channel < record.channel_count; ++channel) {
    sound.channels.push_back(decode_adpcm_channel(bank, record, channel));
    sound.total_samples += sound.channels.back().samples.size();
  }
  return sound;
}

}  // namespace hq7
