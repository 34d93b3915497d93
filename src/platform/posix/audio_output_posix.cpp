#include "platform/audio_output.h"

#include <stdexcept>

namespace hq7::platform {

// The POSIX build runs the engine's tests only; it plays nothing.
std::unique_ptr<AudioOutput> create_audio_output() {
  throw std::runtime_error(kNoAudioDeviceMessage);
}

}  // namespace hq7::platform
