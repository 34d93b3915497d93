#include "media/project_mixer.h"

#include <stdexcept>
#include <string>

#include "media/project_image_services.h"

namespace hq7 {
namespace {

// The event kinds that start something; the rest ramp, stop or re-route what plays.
constexpr std::uint32_t kSoundEffect = 0;
constexpr std::uint32_t kMusicStart = 4;
constexpr std::uint32_t kLastControlKind = 9;

}  // namespace

bool ProjectMixer::voice_status(std::int32_t) { return false; }

void ProjectMixer::bind_sound_events(std::span<const SourceSoundEvent> events,
                                     const ProjectImageServices& services) {
  for (const SourceSoundEvent& event : events) {
    if (event.kind == kSoundEffect || event.kind > kLastControlKind) {
      if (!services.find_se(event.id))
        throw std::runtime_error(kSoundNotPreparedMessage + std::to_string(event.id));
    } else if (event.kind == kMusicStart) {
      if (!services.find_music(event.name))
        throw std::runtime_error(kMusicNotPreparedMessage + event.name);
    }
  }
}

MixedPcmFrame ProjectMixer::mix_frame() { return MixedPcmFrame{}; }

}  // namespace hq7
