#pragma once

// The sound output device of a running game: finished frames of 800 stereo sample frames of signed
// 16-bit PCM at 48,000 Hz go to it one at a time. The session creates one when the first audible
// frame arrives and drops it when it fails.

#include <cstdint>
#include <memory>
#include <span>

namespace hq7::platform {

// One frame: 800 sample frames of two signed 16-bit channels.
inline constexpr std::size_t kAudioFrameBytes = 3200;

// What the POSIX build answers.
inline constexpr char kNoAudioDeviceMessage[] = "No audio output device in this build";

class AudioOutput {
 public:
  // Stops the output and closes the device.
  virtual ~AudioOutput() = default;
  // Queues one frame of kAudioFrameBytes; raises std::runtime_error naming the failed device
  // call, or re-raises a failure of the output's worker.
  virtual void submit(std::span<const std::uint8_t> frame) = 0;
};

// The device output of this platform, 48,000 Hz, stereo, 16 bits: on Windows a waveOut stream on
// the default device (its worker opens the device, so a missing device fails at a later submit);
// the POSIX build has none (std::runtime_error kNoAudioDeviceMessage).
std::unique_ptr<AudioOutput> create_audio_output();

// Stops and closes the output of the slot; the slot becomes empty.
inline void reset_audio_output(std::unique_ptr<AudioOutput>& output) { output.reset(); }

}  // namespace hq7::platform
