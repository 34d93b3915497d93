#pragma once

// The plan of one media request: what the game's scene descriptor asked for, resolved against the
// game's media type table. Every prepared generation keeps a copy of the plan that produced it,
// and a session save stores those copies, so that a load can prepare each generation again.

#include <cstdint>
#include <string>
#include <vector>

namespace hq7 {

// One dependency of the request.
struct MediaPlanRow {
  std::string dependency_name;
  std::string resource_name;
  // The disc member that holds the resource.
  std::string member_path;
  std::uint32_t type_index = 0;
  // Size of the verified disc member; 0 when not looked up.
  std::uint32_t member_number = 0;
  std::uint32_t type_flags = 0;
  // 0 still image, 1 movie, 2 audio, 3 other.
  std::uint32_t kind = 3;
  // 1 when the row's type makes it a primary image or movie.
  std::uint8_t first_type_flag = 0;
  // 0 none, 1 sound effect, 2 music.
  std::uint32_t audio_class = 0;
  // 1 when the row's type keeps its asset resident.
  std::uint8_t second_type_flag = 0;
  // Set when the game's descriptor routine rewrote the name for a preview row. Only the step that
  // planned the row reads it, so saves do not store it.
  std::uint8_t preview_flag = 0;

  friend bool operator==(const MediaPlanRow&, const MediaPlanRow&) = default;
};

struct MediaPlan {
  std::string request_token;
  std::string primary_path;
  std::string preview_path;
  // At most 32.
  std::vector<MediaPlanRow> rows;
  // At most one name.
  std::vector<std::string> music_names;
  // At most 16 each.
  std::vector<std::uint32_t> sound_ids;
  std::vector<std::uint32_t> retained_sound_ids;
  std::uint8_t final_plan = 0;

  friend bool operator==(const MediaPlan&, const MediaPlan&) = default;
};

}  // namespace hq7
