#pragma once

// A movie of the game prepared from its verified disc member: one reader per part (an M2V
// stream, a program stream with sound, or the two M2V parts of an ".mmv"), the part timings the
// playback steps by, the sound of a ".pss" and the host memory its readers may hold. Shared by the
// generations that show it and the mixer that plays its sound.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disc/shared_disc_image.h"
#include "media/image_services_records.h"
#include "media/media_decoder.h"
#include "media/movie_reader.h"
#include "media/pss_demux.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kUnboundMovieMessage[] = "Unbound original movie: ";
inline constexpr char kInvalidMovieIndexMessage[] = "Invalid original movie index";
inline constexpr char kMovieBoundsMessage[] = "Original movie member bounds mismatch";
inline constexpr char kMovieIdentityMessage[] = "Original movie member identity mismatch";
inline constexpr char kMovieAudioLayoutMessage[] = "Unsupported source PSS audio layout";

struct PreparedMovie {
  // One per part, in part order.
  std::vector<MoviePartTiming> timings;
  std::vector<std::shared_ptr<MovieReader>> readers;
  std::uint64_t total_frames = 0;
  // The host memory the readers may hold: per part its lookahead frames, two more and 1 MiB.
  std::uint64_t frame_reserve = 0;
  // The member's SHA-256.
  std::string digest;
  PssAudio sound;

  // Frame `frame` of part `part` (std::out_of_range "vector" past the parts), looping only on the
  // last part. With lookahead, the next part's lookahead starts within 8 frames of a part's end.
  std::shared_ptr<const platform::RasterFrame> frame(std::size_t part, std::uint32_t frame,
                                                     bool lookahead, bool loop) const;
};

// The movie of that logical name, whose binding must have exactly expected_size bytes. The member
// is read verified through disc; its parts are checked against their format rows and given one
// reader each.
std::shared_ptr<const PreparedMovie> prepare_movie(SharedDiscImage& disc,
                                                   const MediaDecoder& decoder,
                                                   std::string_view name,
                                                   std::uint32_t expected_size);

}  // namespace hq7
