/*
 * Reads MPEG program and video streams straight from byte spans and keeps no state between calls.
 * The program stream walk advances by the lengths that the packs and packets declare, throws at
 * the first violation and hands checked packets to a callback; the video extractor is one such
 * callback, joining payloads. The shape scan and the member splitter search for start codes
 * instead and report what they cannot find through an empty result, not an exception.
 */
#include "disc/mpeg_streams.h"

#include <stdexcept>

namespace hq7 {
namespace {

constexpr std::uint8_t kPackHeader = 0xBA;
constexpr std::uint8_t kProgramEnd = 0xB9;
constexpr std::uint8_t kSystemHeader = 0xBB;
constexpr std::uint8_t kPaddingStream = 0xBE;
constexpr std::size_t kPackHeaderBytes = 14;
constexpr std::size_t kPacketPrefixBytes = 6;

constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kSequenceEnd = 0xB7;
constexpr std::uint8_t kPictureStart = 0x00;
constexpr std::size_t kPartAlignment = 2048;

// The bound covers the code byte as well, so after a true result the caller may read bytes[at +
// 3].
bool start_code_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// The timestamp field: bits 32-30, 29-15 and 14-0 between marker bits.
std::uint64_t timestamp_of(std::span<const std::uint8_t> field) {
  // The bytes 21 00 05 BF 21 give 2 << 15 = 65536, 0xBF << 7 = 24448 and 0x21 >> 1 = 16, together
  // 90000 ticks or one second.
  return (std::uint64_t{field[0]} >> 1 & 7) << 30 | std::uint64_t{field[1]} << 22 |
         (std::uint64_t{field[2]} >> 1) << 15 | std::uint64_t{field[3]} << 7 |
         std::uint64_t{field[4]} >> 1;
}

// A video or private-stream-1 packet: its PES header checked.
ProgramStreamPacket read_pes(std::span<const std::uint8_t> packet) {
  const std::size_t length = packet.size() - kPacketPrefixBytes;
  // The length test must come first: bytes 6 to 8 exist only from length 3 on, and length - 3
  // would wrap below that. The last test keeps the header data inside the packet, which the
  // payload's subspan relies on.
  if (length < 3 || (packet[6] & 0xC0) != 0x80 || packet[8] > length - 3)
    throw std::runtime_error(kPssPesHeaderMessage);
  // 2 announces a presentation timestamp alone, 3 a decoding timestamp after it, which is skipped
  // unread as header data.
  const std::uint8_t flags = packet[7] >> 6;
  if (flags == 1) throw std::runtime_error(kPssTimestampFlagsMessage);
  const std::size_t header_data = packet[8];
  ProgramStreamPacket result;
  result.code = packet[3];
  if (flags == 2 || flags == 3) {
    // The timestamp fills bytes 9 to 13, hence at least five bytes of header data. Its top four
    // bits must repeat the flags, and the low bits of bytes 9, 11 and 13 are marker bits.
    if (header_data < 5 || (packet[9] >> 4) != flags || (packet[9] & 1) == 0 ||
        (packet[11] & 1) == 0 || (packet[13] & 1) == 0) {
      throw std::runtime_error(kPssTimestampMessage);
    }
    result.timestamp = timestamp_of(packet.subspan(9, 5));
  }
  result.payload = packet.subspan(9 + header_data);
  return result;
}

}  // namespace

void walk_program_stream(std::span<const std::uint8_t> stream,
                         const std::function<void(const ProgramStreamPacket&)>& visit) {
  std::size_t at = 0;
  for (;;) {
    // Cannot wrap, because each advance below is first checked against the bytes left.
    const std::size_t left = stream.size() - at;
    if (left == 0) throw std::runtime_error(kPssMissingEndMessage);
    if (!start_code_at(stream, at)) throw std::runtime_error(kPssBoundaryMessage);
    const std::uint8_t code = stream[at + 3];
    if (code == kPackHeader) {
      if (left < kPackHeaderBytes || (stream[at + 4] & 0xC0) != 0x40)
        throw std::runtime_error(kPssPackHeaderMessage);
      // The low three bits of byte 13 count the stuffing bytes: 0xFB means 3, so the pack takes 17
      // bytes.
      const std::size_t pack = kPackHeaderBytes + (stream[at + 13] & 7);
      if (left < pack) throw std::runtime_error(kPssPackStuffingMessage);
      at += pack;
      continue;
    }
    if (code == kProgramEnd) {
      if (left != 4) throw std::runtime_error(kPssDataAfterEndMessage);
      return;
    }
    if (left <= 5) throw std::runtime_error(kPssTruncatedPacketMessage);
    const std::size_t length = std::size_t{stream[at + 4]} << 8 | stream[at + 5];
    // The length counts the bytes after the six-byte prefix: 07 EC is 2028, so the packet spans
    // 2034. Zero is refused here rather than treated as an open length.
    if (length == 0 || length > left - kPacketPrefixBytes)
      throw std::runtime_error(kPssPacketLengthMessage);
    const std::span<const std::uint8_t> packet = stream.subspan(at, kPacketPrefixBytes + length);
    // Advanced before the code is examined, so that skipped packets also move the walk on.
    at += packet.size();
    if (code == kSystemHeader || code == kPaddingStream) continue;
    if (code != kPssVideoStream && code != kPssPrivateStream)
      throw std::runtime_error(kPssUnknownStreamMessage);
    // Runs as the walk goes, so the visitor may already have seen packets when a later violation
    // throws. The payload is a view into the stream and lives no longer than its bytes.
    visit(read_pes(packet));
  }
}

std::vector<std::uint8_t> program_stream_video(std::span<const std::uint8_t> stream) {
  std::vector<std::uint8_t> video;
  walk_program_stream(stream, [&](const ProgramStreamPacket& packet) {
    if (packet.code == kPssVideoStream)
      video.insert(video.end(), packet.payload.begin(), packet.payload.end());
  });
  return video;
}

std::optional<VideoStreamShape> scan_video_stream(std::span<const std::uint8_t> stream) {
  struct Rate {
    std::uint32_t numerator;
    std::uint32_t denominator;
  };
  // The frame rate codes 1 to 8.
  constexpr Rate kRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                             {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  std::optional<VideoStreamShape> shape;
  std::uint32_t frames = 0;
  for (std::size_t at = 0; at + 4 <= stream.size(); ++at) {
    if (!start_code_at(stream, at)) continue;
    const std::uint8_t code = stream[at + 3];
    if (code == kPictureStart) ++frames;
    // The first complete sequence header decides the shape. Later ones are passed over, as is one
    // cut off before its rate byte.
    if (code != kSequenceHeader || shape || at + 8 > stream.size()) continue;
    // The low four bits of byte 7: 0x14 gives code 4, which is kRates[3], 30000/1001. The range
    // check below keeps that index inside the table.
    const std::uint32_t rate_code = stream[at + 7] & 0x0F;
    if (rate_code < 1 || rate_code > 8) return std::nullopt;
    // Width and height are 12 bits each and share byte 5: 28 01 C0 gives 0x280 = 640 by 0x1C0 =
    // 448.
    shape = VideoStreamShape{
        .width = std::uint32_t{stream[at + 4]} << 4 | std::uint32_t{stream[at + 5]} >> 4,
        .height = (std::uint32_t{stream[at + 5]} & 0x0F) << 8 | stream[at + 6],
        .rate_numerator = kRates[rate_code - 1].numerator,
        .rate_denominator = kRates[rate_code - 1].denominator};
  }
  // Set only after the loop, since pictures are counted to the end of the stream, including those
  // before the sequence header.
  if (shape) shape->frames = frames;
  return shape;
}

std::vector<MemberPart> split_movie_member(std::span<const std::uint8_t> member) {
  std::vector<MemberPart> parts;
  std::size_t at = 0;
  while (at + 4 <= member.size()) {
    if (!start_code_at(member, at) || member[at + 3] != kSequenceHeader) {
      at += kPartAlignment;
      continue;
    }
    std::size_t end = at + 4;
    while (end + 4 <= member.size() &&
           !(start_code_at(member, end) && member[end + 3] == kSequenceEnd)) {
      ++end;
    }
    // A part without a sequence end code is dropped, and the parts found before it are still
    // returned.
    if (end + 4 > member.size()) break;
    end += 4;
    parts.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at)});
    // Rounds up to the next multiple of 2048: an end at 5000 continues at 6144, an end at 4096
    // stays there.
    at = (end + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
  }
  return parts;
}

}  // namespace hq7
