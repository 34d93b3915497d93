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
  // 48 kHz sample frames by which the sound starts before the video, or after it; the sound's
  // length in sample frames. All 0 for a part without sound.
  std::uint64_t sound_lead = 0;
  std::uint64_t sound_delay = 0;
  std::uint64_t sound_frames = 0;

  friend bool operator==(const MoviePartTiming&, const MoviePartTiming&) = default;
};

// The part timings of a prepared generation's movie, as a save reads them; no parts for a still
// image.
struct MovieTimings {
  std::vector<MoviePartTiming> parts;
  // The movie carries its sound as PSS audio.
  bool pss_audio = false;

  friend bool operator==(const MovieTimings&, const MovieTimings&) = default;
};

// The movie timings of each prepared generation, by generation.
using MovieTimingsByGeneration = std::map<std::uint64_t, MovieTimings>;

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
