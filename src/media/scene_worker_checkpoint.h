#pragma once

// The part of the game's scene worker that the media backend keeps outside guest memory, saved
// beside guest memory and put back into the backend of a loaded game.

#include <cstdint>

namespace hq7 {

struct SceneWorkerCheckpoint {
  // Guest address of the scene descriptor being prepared; 0 when none.
  std::uint32_t pending_descriptor = 0;
  // 0 when none.
  std::uint64_t prepared_generation = 0;
  std::uint64_t committed_generation = 0;
  std::uint8_t stream_finish_pending = 0;
  // Where the committed generation's movie stands: part, frame, the frame clock's remainder.
  std::uint32_t movie_part = 0;
  std::uint32_t movie_frame = 0;
  std::uint32_t movie_phase = 0;
  std::uint8_t movie_playing = 0;
  std::uint8_t movie_looping = 0;
  // Audio sample frames into the movie's sound.
  std::uint64_t movie_sample_position = 0;

  friend bool operator==(const SceneWorkerCheckpoint&, const SceneWorkerCheckpoint&) = default;
};

}  // namespace hq7
