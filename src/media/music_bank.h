#pragma once

// The disc's music: one Ogg Vorbis member per piece and the metadata bank
// "SOUND/SSDVDAT/bgm.dat" of 56-byte records, each naming a piece (its logical name without
// ".ogg") with its flags, loop points and volume. A prepared piece is a PreparedMusic, shared by
// the generations and the mixer that play it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

inline constexpr char kUnboundVorbisMessage[] = "Unbound original Vorbis name: ";
inline constexpr char kMissingBgmMessage[] = "Missing original BGM metadata: ";
inline constexpr char kNotVorbisMessage[] = "Original music record is not Vorbis";
inline constexpr char kBgmLoopMessage[] = "Original BGM loop outside decoded PCM";

struct MusicBank {
  static constexpr std::string_view kMember = "SOUND/SSDVDAT/bgm.dat";
  static constexpr std::uint64_t kSize = 0xE000;
  static constexpr std::uint32_t kRecordSize = 56;
  static constexpr std::uint32_t kMaxRecords = 1000;

  // Fields of a record.
  static constexpr std::uint32_t kMarker = 0;  // bit 7 set in every record of the bank
  static constexpr std::uint8_t kMarkerBit = 0x80;
  static constexpr std::uint32_t kFlags = 3;
  static constexpr std::uint32_t kLoopStart = 4;
  static constexpr std::uint32_t kLoopEnd = 8;
  static constexpr std::uint32_t kVolume = 38;
  static constexpr std::uint32_t kName = 40;
  static constexpr std::uint32_t kNameSize = 14;

  static constexpr std::uint8_t kLoops = 0x10;
  static constexpr std::uint8_t kVorbis = 0x20;
  // The extension a piece's logical name ends in, which its record name lacks.
  static constexpr std::string_view kExtension = ".ogg";
};

// A piece's record.
struct MusicRecord {
  std::uint8_t flags = 0;
  // Sample frames.
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  std::uint32_t volume = 0;

  friend bool operator==(const MusicRecord&, const MusicRecord&) = default;
};

struct PreparedMusic {
  // The logical name, with ".ogg".
  std::string name;
  // SHA-256 of the disc member.
  std::string digest;
  // Interleaved.
  std::vector<std::int16_t> pcm;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  // The record's 16-bit volume: a gain of volume x 2^-14.
  std::uint32_t volume = 0;
  std::uint8_t loop = 0;

  std::uint64_t frame_count() const { return channels == 0 ? 0 : pcm.size() / channels; }
};

// The record whose name is key, among those before the first without the marker bit (at most
// 1,000); none when no record has that name.
std::optional<MusicRecord> find_music_record(std::span<const std::uint8_t> bank,
                                             std::string_view key);

// Checks the loop of a looping piece against its decoded PCM: loop start below loop end, loop end
// within the frames; else kBgmLoopMessage.
void check_music_loop(const PreparedMusic& music);

}  // namespace hq7
