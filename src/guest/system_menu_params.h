#pragma once

// What the system menu's code borrows from the session through SourceServices::system_menu: the
// guest address of the menu's context and the lookup of the sound records it plays.

#include <cstdint>
#include <functional>

namespace hq7 {

// A prepared sound effect as the engine side sees it (the media subsystem defines it); guest code
// only ever passes pointers to it along.
struct SoundRecord;

// Gives the record of the prepared sound effect with this SE number, or null when there is none.
// The pointer stays valid while the media services hold the sound.
using SoundRecordLookup = std::function<const SoundRecord*(std::uint32_t)>;

struct SystemMenuParams {
  std::uint32_t context = 0;
  SoundRecordLookup lookup;
};

}  // namespace hq7
