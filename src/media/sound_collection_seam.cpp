/*
 * Checks the game's two sound paths for a frame and refuses it if either holds a command, so a
 * normal return is always an empty list. The queue is checked before the ring, both in one
 * transaction that is left uncommitted by a refusal.
 */
#include "media/sound_collection_seam.h"

#include <stdexcept>
#include <string>

#include "guest/guest_transaction.h"
#include "guest/native_services.h"

namespace hq7 {

namespace {

void check_queue(GuestRam& ram) {
  // Without the ready value the queue counts as not set up, and its other words are not consulted.
  if (ram.load32(SoundCommandQueue::kReadyWord) != SoundCommandQueue::kReadyValue) return;
  if (ram.load32(SoundCommandQueue::kMarkerRequest) != 0 ||
      ram.load32(SoundCommandQueue::kCount) != 0) {
    raise_missing_native_service("transfer_source_sound_queue");
  }
}

void check_ring(GuestRam& ram) {
  if (ram.load32(SoundWorkerRing::kBusy) != 0) {
    ram.store32(SoundWorkerRing::kWakeRequest, 1);
    return;
  }
  if (ram.load32(SoundWorkerRing::kSoundOff) != 0) return;
  const std::uint32_t read = ram.load32(SoundWorkerRing::kReadIndex);
  const std::uint32_t write = ram.load32(SoundWorkerRing::kWriteIndex);
  // The range is checked before the comparison, since two equal but invalid indices, such as 20
  // and 20, would otherwise pass for an empty ring.
  if (read >= SoundWorkerRing::kEntryCount || write >= SoundWorkerRing::kEntryCount) {
    throw std::runtime_error(kInvalidSoundRingIndexMessage);
  }
  if (read != write) raise_missing_native_service("interpret_source_sound_commands");
}

}  // namespace

std::vector<SourceSoundEvent> collect_source_sound_events(GuestRam& ram, const SoundRecordLookup&) {
  JoinedTransaction own(ram);
  check_queue(ram);
  check_ring(ram);
  own.commit();
  return {};
}

}  // namespace hq7
