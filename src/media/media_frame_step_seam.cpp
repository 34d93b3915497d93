/*
 * Turns the guest's playback and scene-load words into a refusal by service name, reading them
 * afresh on each call and keeping nothing between frames.
 */
#include "media/media_frame_step_seam.h"

#include "guest/native_services.h"

namespace hq7 {

void media_frame_step(GuestRam& ram, MediaCommandBackend&) {
  const std::uint32_t start = ram.load32(DecoderPlaybackWords::kStartRequest);
  const std::uint32_t active = ram.load32(DecoderPlaybackWords::kActive);
  const std::uint32_t hold = ram.load32(DecoderPlaybackWords::kHold);
  // A nonzero hold masks both playback words, but the scene words below are still checked.
  if ((start != 0 || active != 0) && hold == 0)
    raise_missing_native_service("finish_decoder_playback");
  const std::uint32_t phase = ram.load32(SceneState::at(SceneState::kLoadPhase));
  const std::uint32_t requested = ram.load32(SceneState::at(SceneState::kRequestedDescriptor));
  if (phase != 0 || requested != 0) raise_missing_native_service("prepare_scene_assets");
}

}  // namespace hq7
