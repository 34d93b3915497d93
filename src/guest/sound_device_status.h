#pragma once

// What guest code may ask of the sound output: whether a voice still plays. The mixer implements
// it; a frame with media hands it to guest code through SourceServices::sound_status.

#include <cstdint>

namespace hq7 {

class SoundDeviceStatus {
 public:
  virtual ~SoundDeviceStatus() = default;
  // True while a voice started with this id still sounds.
  virtual bool voice_status(std::int32_t voice) = 0;
};

}  // namespace hq7
