// What the disc survey reads of a movie member: the shape of a video stream (its first sequence
// header and its pictures) and the parts of a two-part member. Neither refuses; a shape names a
// rate of the sequence header's table, and every part starts at a multiple of 2,048 with a
// sequence header, ends with a sequence end code inside the member and follows the one before.

#include <cstdint>
#include <span>

#include "disc/mpeg_streams.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> member(data, size);
  const std::optional<hq7::VideoStreamShape> shape = hq7::scan_video_stream(member);
  if (shape) {
    hq7::fuzz::require(shape->rate_numerator != 0 && shape->rate_denominator != 0,
                       "shape without a rate");
    hq7::fuzz::require(shape->width < 4096 && shape->height < 4096, "size past 12 bits");
    // Picture start codes may overlap, but each needs three bytes of its own.
    hq7::fuzz::require(std::uint64_t{shape->frames} * 3 <= size, "more pictures than start codes");
  }
  std::uint64_t previous_end = 0;
  for (const hq7::MemberPart& part : hq7::split_movie_member(member)) {
    hq7::fuzz::require(part.offset % 2048 == 0 && part.offset >= previous_end, "part misplaced");
    hq7::fuzz::require(std::uint64_t{part.offset} + part.size <= size && part.size >= 8,
                       "part outside the member");
    const std::uint8_t* start = data + part.offset;
    const std::uint8_t* end = data + part.offset + part.size - 4;
    hq7::fuzz::require(start[0] == 0 && start[1] == 0 && start[2] == 1 && start[3] == 0xB3,
                       "part without its sequence header");
    hq7::fuzz::require(end[0] == 0 && end[1] == 0 && end[2] == 1 && end[3] == 0xB7,
                       "part without its sequence end");
    previous_end = std::uint64_t{part.offset} + part.size;
  }
  return 0;
}
