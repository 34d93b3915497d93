/*
 * Builds small program streams in memory, runs demux_pss over them and compares the sound, the
 * timestamps and the refusal messages with what went into the builder. The intact streams fix the
 * normal result. A table of damaged copies then pairs one altered field with the message it must
 * raise, using the packet offsets that the builder records. A last test covers the neighbouring
 * readers, which measure a bare video stream and split a member holding two of them.
 */
#include "media/pss_demux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc/mpeg_streams.h"
#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/mpeg_intra_builder.h"

namespace hq7 {
namespace {

using fixtures::message_of;

const std::filesystem::path kMediaDir = HQ7_TEST_MEDIA_DIR;

// Left samples are zero or positive and right ones zero or negative, so swapped or merged channels
// show up in a comparison. The run begins 0, -97, 194, -291, and the remainder by 30,000 keeps
// each value inside 16 bits.
std::vector<std::int16_t> stereo_samples(std::size_t frames) {
  std::vector<std::int16_t> pcm(frames * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>((i % 2 == 0 ? 1 : -1) * static_cast<int>(i * 97 % 30'000));
  return pcm;
}

// Built on the first call and then shared by the tests, which only read it. Returning a reference
// lets a whole demuxed video be compared with the same bytes that went in.
const std::vector<std::uint8_t>& video() {
  static const std::vector<std::uint8_t> bytes =
      fixtures::M2vBuilder().size(32, 32).frames(3).build();
  return bytes;
}

fixtures::BuiltPss with_sound(std::size_t frames = 768) {
  return fixtures::PssBuilder(video())
      .sound(fixtures::pss_sound_payload(stereo_samples(frames)))
      .chunk(60, 700)
      .build();
}

TEST(DemuxPss, GivesTheSoundTrackBackWithItsOffset) {
  const std::vector<std::int16_t> pcm = stereo_samples(768);
  const fixtures::BuiltPss pss = fixtures::PssBuilder(video())
                                     .sound(fixtures::pss_sound_payload(pcm))
                                     .timestamps(93'000, 90'000)
                                     .chunk(200, 700)
                                     .build();
  // The sound must span several packets, or the comparison below would not prove that the payloads
  // are joined in order.
  ASSERT_GT(pss.sound_packets.size(), 3u);
  const PssAudio audio = demux_pss(pss.bytes);
  EXPECT_EQ(audio.has_sound, 1);
  EXPECT_EQ(audio.sample_rate, 48'000u);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.video_timestamp, 93'000u);
  EXPECT_EQ(audio.audio_timestamp, 90'000u);
  // The offset is the sound timestamp minus the video timestamp: 90,000 - 93,000 = -3,000,
  // negative when the sound comes first.
  EXPECT_EQ(audio.offset, -3'000);
  EXPECT_EQ(audio.pcm, pcm);
  // The video the decoder reads is the stream's video packets, whole.
  EXPECT_EQ(program_stream_video(pss.bytes), video());
}

TEST(DemuxPss, TakesTheOffsetAsASigned33BitDifference) {
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 33;
  const auto offset = [](std::uint64_t video_ticks, std::uint64_t sound_ticks) {
    return demux_pss(fixtures::PssBuilder(video())
                         .sound(fixtures::pss_sound_payload(stereo_samples(256)))
                         .timestamps(video_ticks, sound_ticks)
                         .build()
                         .bytes)
        .offset;
  };
  EXPECT_EQ(offset(90'000, 90'001), 1);
  // The counter wraps between the two stamps: from 2^33 - 100 it is 100 ticks to zero and 50 more,
  // so the sound is 150 late. A plain 64-bit subtraction would give a huge negative number
  // instead.
  EXPECT_EQ(offset(kWrap - 100, 50), 150);
  EXPECT_EQ(offset(50, kWrap - 100), -150);
}

TEST(DemuxPss, AStreamWithoutPrivatePacketsHasNoSound) {
  const PssAudio audio = demux_pss(fixtures::PssBuilder(video()).build().bytes);
  EXPECT_EQ(audio.has_sound, 0);
  EXPECT_TRUE(audio.pcm.empty());
}

// The stream is well formed, but its sound is MPEG audio, which gets the same refusal as a stream
// id of 0xC0 in the table below.
TEST(DemuxPss, RefusesTheTestMediasMpegAudio) {
  EXPECT_EQ(message_of([] { demux_pss(fixtures::read_file(kMediaDir / "movie.pss")); }),
            kPssUnknownStreamMessage);
}

// Each refusal from a stream damaged in one place.
TEST(DemuxPss, RefusesEachDamagedField) {
  const fixtures::BuiltPss base = with_sound();
  // These are the positions of the packets' start codes. Counting from one, byte 3 is the stream
  // id, 4 and 5 the length, 6 and 7 the flags, 8 the header data length and 9 to 13 the timestamp,
  // so the payload starts at 14.
  const std::size_t video0 = base.video_packets[0];
  const std::size_t sound0 = base.sound_packets[0];
  const std::size_t video1 = base.video_packets[1];
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    std::function<Bytes()> stream;
    const char* message;
  };
  // Returns a maker that copies the intact stream on each call, so no case sees another's damage.
  // The damage function is captured by value because the parameter is gone once this lambda
  // returns.
  const auto damaged = [&](std::function<void(Bytes&)> damage) {
    return [&base, damage] {
      Bytes bytes = base.bytes;
      damage(bytes);
      return bytes;
    };
  };
  // Damages the sound payload before it is cut into packets, so the packet lengths still agree
  // with the contents and only the sound header or its blocks can be refused.
  const auto sound_of = [](std::function<void(Bytes&)> damage) {
    return [damage] {
      Bytes payload = fixtures::pss_sound_payload(stereo_samples(512));
      damage(payload);
      return fixtures::PssBuilder(video()).sound(payload).build().bytes;
    };
  };
  // Rows that share a message reach it by different routes. Sound header bytes 12 and 13 become
  // 0xAC44, a rate of 44,100 instead of 48,000. Adding 512 bytes leaves half of a 1,024-byte
  // stereo block over. A header data length of 4 is one byte less than a timestamp takes.
  const std::vector<Case> cases = {
      {"empty", [] { return Bytes{}; }, kPssMissingEndMessage},
      {"no program end", damaged([](Bytes& b) { b.resize(b.size() - 4); }), kPssMissingEndMessage},
      {"no start code", damaged([](Bytes& b) { b[2] = 2; }), kPssBoundaryMessage},
      {"three bytes left", damaged([](Bytes& b) { b.resize(b.size() - 1); }), kPssBoundaryMessage},
      {"MPEG-1 pack", damaged([](Bytes& b) { b[4] = 0x21; }), kPssPackHeaderMessage},
      {"short pack", [] { return Bytes{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4}; }, kPssPackHeaderMessage},
      {"pack stuffing past the end",
       [] { return Bytes{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xFF, 0xFF}; },
       kPssPackStuffingMessage},
      {"data after the end", damaged([](Bytes& b) { b.insert(b.end(), 4, 0); }),
       kPssDataAfterEndMessage},
      {"five bytes of a packet",
       [] {
         // The two length bytes are cut in half here: a start code, a stream id and only one of
         // them.
         return Bytes{0, 0, 1, 0xE0, 0x00};
       },
       kPssTruncatedPacketMessage},
      {"packet length 0", damaged([&](Bytes& b) { b[video0 + 4] = 0, b[video0 + 5] = 0; }),
       kPssPacketLengthMessage},
      {"packet past the end", damaged([&](Bytes& b) { b[video0 + 4] = 0xFF; }),
       kPssPacketLengthMessage},
      {"MPEG audio", damaged([&](Bytes& b) { b[sound0 + 3] = 0xC0; }), kPssUnknownStreamMessage},
      {"private stream 2", damaged([&](Bytes& b) { b[sound0 + 3] = 0xBF; }),
       kPssUnknownStreamMessage},
      {"MPEG-1 PES", damaged([&](Bytes& b) { b[video0 + 6] = 0x40; }), kPssPesHeaderMessage},
      {"header data past the packet", damaged([&](Bytes& b) { b[video1 + 8] = 0xFF; }),
       kPssPesHeaderMessage},
      {"timestamp flags 1", damaged([&](Bytes& b) { b[video0 + 7] = 0x40; }),
       kPssTimestampFlagsMessage},
      {"timestamp marker", damaged([&](Bytes& b) { b[video0 + 11] &= 0xFE; }),
       kPssTimestampMessage},
      {"timestamp prefix",
       damaged([&](Bytes& b) { b[video0 + 9] = (b[video0 + 9] & 0x0F) | 0x30; }),
       kPssTimestampMessage},
      {"timestamp without room", damaged([&](Bytes& b) { b[video0 + 8] = 4; }),
       kPssTimestampMessage},
      {"substream mark", damaged([&](Bytes& b) { b[sound0 + 14 + 1] = 0xA1; }),
       kPssPrivateSubstreamMessage},
      {"header rate", sound_of([](Bytes& p) { p[12] = 0x44, p[13] = 0xAC; }),
       kPssAudioHeaderMessage},
      {"header block size", sound_of([](Bytes& p) { p[21] = 1; }), kPssAudioHeaderMessage},
      {"body tag", sound_of([](Bytes& p) { p[35] = 'x'; }), kPssAudioHeaderMessage},
      {"short header", sound_of([](Bytes& p) { p.resize(39); }), kPssAudioHeaderMessage},
      {"no video timestamp", damaged([&](Bytes& b) { b[video0 + 7] = 0, b[video0 + 9] = 0xFF; }),
       kPssAudioHeaderMessage},
      {"half a block more", sound_of([](Bytes& p) { p.resize(p.size() + 512, 0); }),
       kPssStereoBlockMessage},
      {"size word", sound_of([](Bytes& p) { p[37] = 0; }), kPssStereoBlockMessage},
  };
  for (const Case& c : cases) {
    // The stream is built outside message_of, so an error from a builder cannot pass for a refusal
    // by the demuxer.
    const Bytes stream = c.stream();
    EXPECT_EQ(message_of([&] { demux_pss(stream); }), c.message) << c.name;
  }
}

TEST(ScanVideoStream, ReadsSizeRateAndPicturesAndSplitsATwoPartMember) {
  const std::vector<std::uint8_t> ntsc =
      fixtures::M2vBuilder().size(64, 48).frames(7).ntsc_rate(true).build();
  const std::optional<VideoStreamShape> shape = scan_video_stream(ntsc);
  ASSERT_TRUE(shape);
  // The rate is kept as a fraction, 30000 over 1001, since 29.97 has no exact value. The extra
  // parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(*shape, (VideoStreamShape{64, 48, 30000, 1001, 7}));
  EXPECT_EQ(scan_video_stream(std::vector<std::uint8_t>(100, 0)), std::nullopt);

  // The picture counts differ, so the two parts are not copies of one another and an exchange of
  // them can be noticed.
  const std::vector<std::uint8_t> first = fixtures::M2vBuilder().size(32, 32).frames(2).build();
  const std::vector<std::uint8_t> second = fixtures::M2vBuilder().size(32, 32).frames(5).build();
  const fixtures::BuiltMmv mmv = fixtures::build_mmv(first, second);
  EXPECT_EQ(
      split_movie_member(mmv.bytes),
      (std::vector<MemberPart>{{mmv.offsets[0], mmv.sizes[0]}, {mmv.offsets[1], mmv.sizes[1]}}));
  // The second part starts on a 2,048-byte boundary, so the gap after the first one must be left
  // out of its size.
  EXPECT_EQ(mmv.offsets[1] % 2048, 0u);
}

}  // namespace
}  // namespace hq7
