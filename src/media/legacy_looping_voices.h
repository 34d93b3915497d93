#pragma once

// The game's own table of its looping sound voices in guest memory, from which the load of an old
// session save takes the volume and pan (and, before version 4, the lane) of its looping voices.

#include "media/sound_worker_words.h"

namespace hq7 {

using LegacyLoopingVoiceTable = LoopSoundTable;

inline constexpr char kInvalidLegacyLoopingTableMessage[] = "Invalid legacy looping voice table";

}  // namespace hq7
