/*
 * Forwards the system menu's sound requests to the media functions and keeps no state of its own.
 */
#include "session/menu_sound_services.h"

#include "media/sound_command_queue.h"
#include "media/source_sound_commands.h"

namespace hq7 {

SourceSoundEvent MediaMenuSounds::play_system_menu_one_shot(GuestRam& ram, std::uint32_t id,
                                                            std::uint32_t parameter,
                                                            const SoundRecordLookup& lookup) {
  // Without the qualifier the call would find this member first and recurse.
  return hq7::play_system_menu_one_shot(ram, id, parameter, lookup);
}

void MediaMenuSounds::post_sound_command(GuestRam& ram, std::uint32_t value) {
  hq7::post_sound_command(ram, value);
}

}  // namespace hq7
