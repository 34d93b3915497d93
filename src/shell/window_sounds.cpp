/*
 * Feeds sound events to a mixer and passes each mixed frame to an output that is created on
 * demand.
 */
#include "shell/window_sounds.h"

#include <exception>
#include <utility>

namespace hq7 {

WindowSounds::WindowSounds(std::filesystem::path root, SharedDiscImage& disc,
                           OutputFactory create_output)
    : services_(std::move(root), disc, data::built_in_decoder_identity()),
      create_output_(std::move(create_output)) {}

void WindowSounds::bind(std::span<const SourceSoundEvent> events) {
  mixer_.bind_sound_events(events, services_);
}

void WindowSounds::mix_frame(Notice& message_text) {
  if (!playing()) return;
  try {
    const MixedPcmFrame pcm = mixer_.mix_frame();
    if (!output_) output_ = create_output_();
    output_->submit(mixed_pcm_bytes(pcm));
  } catch (const std::exception& failure) {
    // The fresh mixer has no voices, so later calls return at once until bind starts a sound, and
    // the next frame then creates a new output.
    message_text = Notice::plain(failure.what());
    output_.reset();
    mixer_ = ProjectMixer{};
  }
}

}  // namespace hq7
