/*
 * Pulls the sound out of a PSS program stream and returns it as interleaved 16-bit stereo, with
 * its time offset from the video. Packets are walked once: video packets give only their
 * timestamp, while the others have a four-byte mark removed and their payloads joined. Only the
 * joined bytes are parsed, so the sound header and blocks may be split across packets in any way.
 * Anything but the one expected header layout is refused.
 */
#include "media/pss_demux.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "disc/mpeg_streams.h"

namespace hq7 {
namespace {

constexpr std::array<std::uint8_t, 4> kSubstreamMark = {0xFF, 0xA0, 0x00, 0x00};
constexpr std::size_t kAudioHeaderBytes = 40;
constexpr std::size_t kStereoBlockBytes = 1024;
constexpr std::size_t kChannelBlockSamples = 256;
constexpr std::uint32_t kSoundRate = 48'000;
constexpr std::uint32_t kSoundChannels = 2;
constexpr std::uint64_t kTimestampBits = 33;

// Reads little-endian: bytes 80 BB 00 00 give 48,000. The caller must make sure that four bytes
// are there.
std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// The array has five elements because of the literal's closing zero, which is not compared.
bool tag_at(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5]) {
  return std::equal(tag, tag + 4, bytes.begin() + static_cast<long>(at));
}

// The header's fixed words: "SShd", 24, 1, 48,000, 2, 512, -1, -1, "SSbd".
bool header_holds(std::span<const std::uint8_t> sound) {
  constexpr std::uint32_t kWords[] = {24,  1,          kSoundRate, kSoundChannels,
                                      512, 0xFFFFFFFF, 0xFFFFFFFF};
  if (!tag_at(sound, 0, "SShd") || !tag_at(sound, 32, "SSbd")) return false;
  // The seven words fill bytes 4 to 31, between the two tags.
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (load_u32(sound, 4 + 4 * i) != kWords[i]) return false;
  }
  return true;
}

}  // namespace

PssAudio demux_pss(std::span<const std::uint8_t> stream) {
  std::optional<std::uint64_t> audio_timestamp;
  std::optional<std::uint64_t> video_timestamp;
  std::vector<std::uint8_t> sound;
  walk_program_stream(stream, [&](const ProgramStreamPacket& packet) {
    std::optional<std::uint64_t>& first =
        packet.code == kPssVideoStream ? video_timestamp : audio_timestamp;
    // Only the first timestamp of each kind is kept, as the offset compares where the two streams
    // begin.
    if (!first && packet.timestamp) first = packet.timestamp;
    if (packet.code == kPssVideoStream) return;
    if (packet.payload.size() < kSubstreamMark.size() ||
        !std::equal(kSubstreamMark.begin(), kSubstreamMark.end(), packet.payload.begin())) {
      throw std::runtime_error(kPssPrivateSubstreamMessage);
    }
    sound.insert(sound.end(), packet.payload.begin() + kSubstreamMark.size(), packet.payload.end());
  });

  PssAudio audio;
  // A stream without sound is no error, and its timestamps are not reported.
  if (sound.empty()) return audio;
  // The size test must precede header_holds, which reads fixed offsets without checking.
  if (!audio_timestamp || !video_timestamp || sound.size() < kAudioHeaderBytes ||
      !header_holds(sound)) {
    throw std::runtime_error(kPssAudioHeaderMessage);
  }
  const std::size_t data = sound.size() - kAudioHeaderBytes;
  // Bytes 36 to 39 hold the data size, which must match what was collected exactly.
  if (data % kStereoBlockBytes != 0 || data != load_u32(sound, 36))
    throw std::runtime_error(kPssStereoBlockMessage);

  audio.sample_rate = kSoundRate;
  audio.channels = kSoundChannels;
  audio.audio_timestamp = *audio_timestamp;
  audio.video_timestamp = *video_timestamp;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << kTimestampBits) - 1;
  constexpr std::uint64_t kSign = std::uint64_t{1} << (kTimestampBits - 1);
  // Timestamps wrap at 33 bits, so the difference is masked and then sign-extended. Audio 5 and
  // video 10 give 2^33 - 5, which becomes -5; audio 10 and video 2^33 - 5 give 15.
  const std::uint64_t difference = (*audio_timestamp - *video_timestamp) & kMask;
  audio.offset = static_cast<std::int64_t>(difference ^ kSign) - static_cast<std::int64_t>(kSign);
  audio.pcm.reserve(data / 2);
  for (std::size_t block = kAudioHeaderBytes; block < sound.size(); block += kStereoBlockBytes) {
    for (std::size_t k = 0; k < kChannelBlockSamples; ++k) {
      for (const std::size_t half : {std::size_t{0}, kStereoBlockBytes / 2}) {
        // A block holds 256 samples of one channel, then 256 of the other. In the first block k =
        // 1 takes the samples at bytes 42 and 554.
        const std::size_t at = block + half + 2 * k;
        audio.pcm.push_back(static_cast<std::int16_t>(sound[at] | sound[at + 1] << 8));
      }
    }
  }
  audio.has_sound = 1;
  return audio;
}

}  // namespace hq7
