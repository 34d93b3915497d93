#pragma once

// The system menu's sounds as the media subsystem serves them: its one-shot sound events and the
// game's sound command. The session's runtime lends one to the menu code.

#include "text/menu_sounds.h"

namespace hq7 {

class MediaMenuSounds final : public MenuSoundOutput {
 public:
  SourceSoundEvent play_system_menu_one_shot(GuestRam& ram, std::uint32_t id,
                                             std::uint32_t parameter,
                                             const SoundRecordLookup& lookup) override;
  void post_sound_command(GuestRam& ram, std::uint32_t value) override;
};

}  // namespace hq7
