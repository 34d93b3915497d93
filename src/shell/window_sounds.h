#pragma once

// The window's own sounds, such as the title picker's cues (the disc's effects 1 to 7): bound from
// sound events into a mixer of the window's, mixed a frame at a time while a voice plays and
// handed to an audio output the window creates on the first such frame.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "guest/source_services.h"
#include "media/project_image_services.h"
#include "media/project_mixer.h"
#include "platform/audio_output.h"
#include "shell/notice.h"

namespace hq7 {

class WindowSounds {
 public:
  using OutputFactory = std::function<std::unique_ptr<platform::AudioOutput>()>;
  // root: the folder of the disc image and the media files; the sounds are the first effects of
  // the disc's sound bank, read through disc.
  explicit WindowSounds(std::filesystem::path root, SharedDiscImage& disc = process_disc_image(),
                        OutputFactory create_output = platform::create_audio_output);

  // A voice plays: frames keep falling due while the game itself is stopped.
  bool playing() const { return mixer_.has_voices(); }
  // Starts and stops sounds as the events ask; raises as the mixer does.
  void bind(std::span<const SourceSoundEvent> events);
  // One frame of the voices while one plays. A failure puts its text into the notice, drops
  // the output and empties the mixer.
  void mix_frame(Notice& message_text);

 private:
  ProjectImageServices services_;
  OutputFactory create_output_;
  ProjectMixer mixer_;
  std::unique_ptr<platform::AudioOutput> output_;
};

}  // namespace hq7
