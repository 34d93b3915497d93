#pragma once

// The game's decoder playback (0x13F208) served natively: the start of the committed
// generation's stream, a playing movie moved on one 1/60 s tick at a time with its frames asked
// of the presenter, and the end of the playback transition. A still counts as a stream of one
// frame.

#include <cstdint>
#include <span>

#include "guest/guest_ram.h"
#include "media/image_services_records.h"
#include "media/media_active_services.h"
#include "media/scene_worker_checkpoint.h"

namespace hq7 {

inline constexpr char kPlaybackImageMessage[] =
    "13F208 playback needs the selected decoded original image";
inline constexpr char kPlaybackFlagsMessage[] = "13F208 unexpected decoder playback flags";
inline constexpr char kPlaybackRequestMessage[] = "13F208 unexpected playback request";
inline constexpr char kPlaybackStreamMessage[] =
    "13F208 has no submitted single-frame stream to finish";
inline constexpr char kMmvTableMessage[] = "Unsupported MMV table";
inline constexpr char kMoviePositionMessage[] = "Invalid source movie position";
inline constexpr char kFrameClockMessage[] = "Unsupported frame clock";
inline constexpr char kMmvRateMessage[] = "MMV changes frame rate between members";
inline constexpr char kMultipartAudioMessage[] = "Unsupported PSS audio in multipart clip";
inline constexpr char kAvTimeMessage[] = "Invalid source AV time";

// Moves a playing movie (the worker's movie part, frame, frame-clock phase, flags and sample
// clock) on by one tick against its part timings. A failure leaves the position as it was.
void advance_movie_position(SceneWorkerCheckpoint& position,
                            std::span<const MoviePartTiming> items);

// One step of the decoder playback on the backend's worker fields; present_on_commit receives
// the generation whose frame the step asked for.
void finish_decoder_playback(GuestRam& ram, MediaActiveServices& services, bool frame_open,
                             SceneWorkerCheckpoint& worker, std::uint64_t& present_on_commit);

}  // namespace hq7
