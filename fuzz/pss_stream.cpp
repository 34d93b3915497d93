// The PSS demultiplexer over one program stream. It either refuses with one of the walk's or the
// sound track's messages, or returns a sound track whose samples come in whole 1,024-byte blocks,
// whose offset is the signed 33-bit difference of its timestamps, and whose video the walk gives
// alike; a stream without sound bytes has no sound.

#include <cstdint>
#include <span>
#include <stdexcept>

#include "disc/mpeg_streams.h"
#include "harness.h"
#include "media/pss_demux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  hq7::PssAudio audio;
  try {
    audio = hq7::demux_pss(stream);
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(error, {hq7::kPssMissingEndMessage, hq7::kPssBoundaryMessage,
                                      hq7::kPssPackHeaderMessage, hq7::kPssPackStuffingMessage,
                                      hq7::kPssDataAfterEndMessage, hq7::kPssTruncatedPacketMessage,
                                      hq7::kPssPacketLengthMessage, hq7::kPssUnknownStreamMessage,
                                      hq7::kPssPesHeaderMessage, hq7::kPssTimestampFlagsMessage,
                                      hq7::kPssTimestampMessage, hq7::kPssPrivateSubstreamMessage,
                                      hq7::kPssAudioHeaderMessage, hq7::kPssStereoBlockMessage});
    return 0;
  }
  // The walk accepted the stream, so its video is there to read.
  const std::vector<std::uint8_t> video = hq7::program_stream_video(stream);
  hq7::fuzz::require(video.size() <= size, "more video than stream");
  if (audio.has_sound == 0) {
    hq7::fuzz::require(audio.pcm.empty(), "samples without sound");
    return 0;
  }
  hq7::fuzz::require(audio.sample_rate == 48'000 && audio.channels == 2, "sound layout");
  hq7::fuzz::require(audio.pcm.size() % 512 == 0, "samples not in whole blocks");
  constexpr std::int64_t kHalf = std::int64_t{1} << 32;
  hq7::fuzz::require(audio.offset >= -kHalf && audio.offset < kHalf, "offset past 33 bits");
  const std::uint64_t wrapped =
      (audio.audio_timestamp - audio.video_timestamp - static_cast<std::uint64_t>(audio.offset)) &
      ((std::uint64_t{1} << 33) - 1);
  hq7::fuzz::require(wrapped == 0, "offset is not the timestamps' difference");
  return 0;
}
