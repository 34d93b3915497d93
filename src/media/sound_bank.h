#pragma once

// The disc's sound-effect bank "SOUND/SSDVDAT/se.dat": an index of up to 1,000 56-byte records in
// its first 0xE000 bytes, then the effects as the console sound processor's ADPCM, one run of
// 16-byte blocks per channel. A record is found by the effect's six-digit name and checked against
// the bank; each channel decodes to 16-bit PCM with its loop point. A decoded effect is a
// PreparedSound, shared by the generations and the mixer's voices that play it; the engine side
// sees it as its SoundRecord.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

inline constexpr char kIncompleteSeIndexMessage[] = "Incomplete SE index";
inline constexpr char kInvalidSeNameMessage[] = "Invalid SE name";
inline constexpr char kInvalidSeAllocationMessage[] = "Invalid original SE allocation";
inline constexpr char kSeChannelMessage[] = "SE channel exceeds original allocation";
inline constexpr char kInvalidAdpcmBlockMessage[] = "Invalid PSX ADPCM block";
inline constexpr char kInconsistentAdpcmLoopMessage[] = "Inconsistent original ADPCM loop";
inline constexpr char kNoAdpcmEndMessage[] = "Original ADPCM channel has no end block";
inline constexpr char kSeAbsentMessage[] = "SE ID absent from original bank: ";

struct SoundBank {
  static constexpr std::string_view kMember = "SOUND/SSDVDAT/se.dat";
  static constexpr std::uint64_t kSize = 0x3002000;
  static constexpr std::uint32_t kIndexBytes = 0xE000;
  static constexpr std::uint32_t kRecordSize = 56;
  static constexpr std::uint32_t kMaxRecords = 1000;
  static constexpr std::uint32_t kSector = 2048;
  // The first sector behind the index.
  static constexpr std::uint32_t kFirstDataSector = 28;

  // Fields of a record.
  static constexpr std::uint32_t kMarker = 0;  // bit 7 set in every record of the index
  static constexpr std::uint8_t kMarkerBit = 0x80;
  static constexpr std::uint32_t kFlags = 3;
  static constexpr std::uint32_t kStartSector = 4;
  static constexpr std::uint32_t kAllocationSectors = 8;
  static constexpr std::uint32_t kDataSize = 12;     // all channels, in units of 2 bytes
  static constexpr std::uint32_t kChannelSize = 16;  // one channel, in units of 2 bytes
  static constexpr std::uint32_t kPitchVolume = 36;
  static constexpr std::uint32_t kName = 40;
  static constexpr std::uint32_t kNameDigits = 6;
  static constexpr std::uint32_t kNameEnd = 46;
  static constexpr std::uint32_t kDelays = 54;

  // Flags of a record.
  static constexpr std::uint8_t kLoops = 0x10;
  static constexpr std::uint8_t kVorbis = 0x20;
  static constexpr std::uint8_t kTwoChannel = 0x80;
};

// One ADPCM block: the shift and filter byte, the block flags, 14 bytes of 28 four-bit samples.
struct AdpcmBlock {
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kSamples = 28;
  static constexpr std::uint8_t kEnd = 0x01;
  static constexpr std::uint8_t kRepeat = 0x02;
  static constexpr std::uint8_t kLoopStart = 0x04;
};

// An effect's record as the engine side reads it.
struct SoundRecord {
  // Byte offset and length of the effect's allocation in the bank.
  std::uint32_t start = 0;
  std::uint32_t allocation = 0;
  // ADPCM bytes of one channel.
  std::uint32_t channel_stride = 0;
  // The pitch word (low 16 bits) and the volume word (high 16 bits) of the effect's voices.
  std::uint32_t pitch_volume = 0;
  std::uint8_t channel_count = 0;
  std::uint8_t flags = 0;
  // Tap 0's delay in the low byte, tap 1's in the high byte, in ticks.
  std::uint16_t delays = 0;

  std::uint32_t pitch_word() const { return pitch_volume & 0xFFFF; }
  std::uint32_t volume_word() const { return pitch_volume >> 16; }

  friend bool operator==(const SoundRecord&, const SoundRecord&) = default;
};

struct DecodedChannel {
  std::vector<std::int16_t> samples;
  // A sample index; meaningful while loop is 1.
  std::uint32_t loop_start = 0;
  std::uint8_t loop = 0;

  friend bool operator==(const DecodedChannel&, const DecodedChannel&) = default;
};

// A decoded effect: its record, the SHA-256 of its allocation's bytes, its channels in order and
// their summed sample count. Its size for the media budget is 2 x total_samples.
struct PreparedSound : SoundRecord {
  std::string sha256;
  std::vector<DecodedChannel> channels;
  std::uint64_t total_samples = 0;
};

// The record of effect id, checked against the bank; none when the index ends first.
std::optional<SoundRecord> find_sound_record(std::span<const std::uint8_t> bank, std::uint32_t id);

// One channel of the effect.
DecodedChannel decode_adpcm_channel(std::span<const std::uint8_t> bank, const SoundRecord& record,
                                    std::uint32_t channel);

// One sample's value before clamping: nibble (-8..7) scaled by the shift, plus the filter's share
// of the two previous values, truncated toward zero.
std::int64_t adpcm_sample(std::int32_t nibble, std::uint32_t shift, std::uint32_t filter,
                          std::int64_t previous, std::int64_t before_previous);

// The effect of record decoded whole: the record, its digest and every channel.
PreparedSound decode_sound(std::span<const std::uint8_t> bank, const SoundRecord& record);

}  // namespace hq7
