#pragma once

// The frame's sound collection while the game's sound commands have no native interpreter yet:
// the game's two sound paths (the worker ring and the packet queue) are read, and a frame in which
// either holds a command is refused by the name of the service that would take it out. A frame in
// which the game queued nothing yields no events, as the interpreter would.

#include <cstdint>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "guest/system_menu_params.h"

namespace hq7 {

inline constexpr char kInvalidSoundRingIndexMessage[] = "Invalid original sound ring index";

// The ring into which the game's sound module posts its commands for its worker thread.
struct SoundWorkerRing {
  static constexpr std::uint32_t kReadIndex = 0x23D3A0;
  static constexpr std::uint32_t kWriteIndex = 0x23D3A4;
  static constexpr std::uint32_t kEntryCount = 16;
  // While the busy word is non-zero the ring is not touched, and the wake request is set instead.
  static constexpr std::uint32_t kBusy = 0x23D7B8;
  static constexpr std::uint32_t kWakeRequest = 0x23D7BC;
  // While the sound-off word is non-zero no command is taken.
  static constexpr std::uint32_t kSoundOff = 0x2362A8;
};

// The sound output driver's queue of command packets, set up by the first packet taken.
struct SoundCommandQueue {
  static constexpr std::uint32_t kRecord = 0x1E4C220;
  static constexpr std::uint32_t kCount = kRecord + 12;
  static constexpr std::uint32_t kReadyWord = 0x1351080;
  static constexpr std::uint32_t kReadyValue = 0x48513133;
  // 1 when a packet was submitted since the queue's marker packet was last queued.
  static constexpr std::uint32_t kMarkerRequest = 0x238248;
};

// Drains the frame's sound commands into events. Works in the open guest transaction, or in one
// of its own. Refuses a queued packet with "No native service registered for
// transfer_source_sound_queue" and a pending ring command with "No native service registered for
// interpret_source_sound_commands"; the lookup is not asked.
std::vector<SourceSoundEvent> collect_source_sound_events(GuestRam& ram,
                                                          const SoundRecordLookup& lookup);

}  // namespace hq7
