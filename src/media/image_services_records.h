#pragma once

// What the image services keep of their prepared generations and of the presented scene, as far
// as a session save stores it or reads it back against.

#include <cstdint>
#include <map>
#include <vector>

#include "media/media_plan.h"

namespace hq7 {

// The timing of one part of a prepared movie.
struct MoviePartTiming {
  std::uint32_t frame_count = 0;
  // Frames per second as numerator / denominator.
  std::uint32_t rate_numerator = 0;
  std::uint32_t rate_denominator = 0;
  // Where the part's audio starts, in sample frames.
  std::uint64_t audio_start = 0;

  friend bool operator==(const MoviePartTiming&, const MoviePartTiming&) = default;
};

// The movie of a prepared generation; no parts for a still image.
struct PreparedMovie {
  std::vector<MoviePartTiming> parts;
  // The movie carries its sound as PSS audio.
  bool pss_audio = false;

  friend bool operator==(const PreparedMovie&, const PreparedMovie&) = default;
};

// The prepared movie of each prepared generation, by generation.
using PreparedMovies = std::map<std::uint64_t, PreparedMovie>;

// One prepared generation as a save stores it: its number and the plan that produced it.
struct SavedScene {
  std::uint64_t generation = 0;
  MediaPlan plan;

  friend bool operator==(const SavedScene&, const SavedScene&) = default;
};

// What the screen presents.
struct VisibleScene {
  // 0 when none.
  std::uint64_t presented_generation = 0;
  // The services' counter of generation numbers.
  std::uint64_t next_generation = 0;
  std::uint8_t deferred_release = 0;
  std::uint32_t movie_part = 0;
  std::uint32_t movie_frame = 0;

  friend bool operator==(const VisibleScene&, const VisibleScene&) = default;
};

}  // namespace hq7
