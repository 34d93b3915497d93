#pragma once

// The frame's media step while the media backend prepares nothing: it reads the guest words that
// ask for decoder playback or a scene load, does nothing while they show no work, and otherwise
// refuses by the name of the backend step that would serve them.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/media_command_backend.h"
#include "guest/scene_state.h"

namespace hq7 {

// The decoder playback words of the game's scene worker.
struct DecoderPlaybackWords {
  static constexpr std::uint32_t kActive = 0x236268;
  // Set by the scene worker when a load ends; playback steps only while it is 0.
  static constexpr std::uint32_t kHold = 0x23626C;
  static constexpr std::uint32_t kStartRequest = 0x236270;
};

// Refuses playback work with "No native service registered for finish_decoder_playback" and a
// scene load in progress or requested with "No native service registered for
// prepare_scene_assets". Changes nothing.
void media_frame_step(GuestRam& ram, MediaCommandBackend& backend);

}  // namespace hq7
