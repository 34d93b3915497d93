#pragma once

// The MPEG streams of the disc's movies as far as the system reads them itself: the strict walk
// of a program stream's packs and packets (the movie sound's demultiplexer and the disc survey
// follow it), the video elementary stream's shape (its first sequence header and the number of
// pictures) and the parts of a two-part movie member.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace hq7 {

inline constexpr char kPssMissingEndMessage[] = "Missing PSS program end";
inline constexpr char kPssBoundaryMessage[] = "Invalid original PSS packet boundary";
inline constexpr char kPssPackHeaderMessage[] = "Unsupported PSS pack header";
inline constexpr char kPssPackStuffingMessage[] = "Truncated PSS pack stuffing";
inline constexpr char kPssDataAfterEndMessage[] = "Data after PSS program end";
inline constexpr char kPssTruncatedPacketMessage[] = "Truncated PSS packet";
inline constexpr char kPssPacketLengthMessage[] = "Invalid PSS packet length";
inline constexpr char kPssUnknownStreamMessage[] = "Unrecognized original PSS elementary stream";
inline constexpr char kPssPesHeaderMessage[] = "Invalid PSS PES header";
inline constexpr char kPssTimestampFlagsMessage[] = "Invalid PSS PTS/DTS flags";
inline constexpr char kPssTimestampMessage[] = "Invalid PSS presentation timestamp";

inline constexpr std::uint8_t kPssVideoStream = 0xE0;
inline constexpr std::uint8_t kPssPrivateStream = 0xBD;

// A video or private-stream-1 packet: its stream code, its presentation timestamp (90 kHz ticks)
// when it carries one, and its payload after the header data.
struct ProgramStreamPacket {
  std::uint8_t code = 0;
  std::optional<std::uint64_t> timestamp;
  std::span<const std::uint8_t> payload;
};

// Walks the whole stream, checking every pack and packet, and hands each video and
// private-stream-1 packet to visit in stream order. Raises std::runtime_error with the message of
// the first violation; the program end must close the stream.
void walk_program_stream(std::span<const std::uint8_t> stream,
                         const std::function<void(const ProgramStreamPacket&)>& visit);

// The video payload of a program stream, packet after packet.
std::vector<std::uint8_t> program_stream_video(std::span<const std::uint8_t> stream);

// What an MPEG video elementary stream's first sequence header says and how many pictures the
// stream holds (picture start codes). None without a sequence header or with a frame rate code
// that names no rate.
struct VideoStreamShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate_numerator = 0;
  std::uint32_t rate_denominator = 0;
  std::uint32_t frames = 0;

  friend bool operator==(const VideoStreamShape&, const VideoStreamShape&) = default;
};
std::optional<VideoStreamShape> scan_video_stream(std::span<const std::uint8_t> stream);

// The parts of a two-part movie member: each from a sequence header that starts at a multiple of
// 2,048 bytes to the end of the sequence end code after it.
struct MemberPart {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;

  friend bool operator==(const MemberPart&, const MemberPart&) = default;
};
std::vector<MemberPart> split_movie_member(std::span<const std::uint8_t> member);

}  // namespace hq7
