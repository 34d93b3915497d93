/*
 * Runs the game's queue of sound command packets in guest memory. A packet is free while its
 * command word is 0: take_sound_command_packet claims it by storing the command, the caller fills
 * in the arguments, and submit_sound_packet puts its address into a ring of slots.
 * transfer_source_sound_queue later drains the ring in order, turns stop commands into events,
 * applies sound mode changes directly, and frees each packet.
 */
#include "media/sound_command_queue.h"

#include <span>
#include <stdexcept>

#include "guest/guest_transaction.h"
#include "media/sound_event_kinds.h"

namespace hq7 {
namespace {

using Q = SoundCommandQueue;

void store_words(GuestRam& ram, std::uint32_t address, std::span<const std::uint32_t> words) {
  for (std::size_t i = 0; i < words.size(); ++i)
    ram.store32(address + 4 * static_cast<std::uint32_t>(i), words[i]);
}

// The queue's words written afresh: its record, empty slots, free packets and the marker.
void set_up_queue(GuestRam& ram) {
  store_words(ram, Q::kRecord, Q::kSetup);
  for (std::uint32_t i = 0; i < Q::kSlotCount; ++i) ram.store32(Q::kSlots + 4 * i, 0);
  for (std::uint32_t k = 0; k < Q::kPacketCount; ++k) ram.store32(Q::packet(k) + Q::kCommand, 0);
  ram.store32(Q::kMarkerPacket, 1);
}

SourceSoundEvent stop_event(std::uint32_t kind, std::uint32_t ticks) {
  SourceSoundEvent event;
  event.kind = kind;
  event.ticks = static_cast<std::int32_t>(ticks);
  return event;
}

}  // namespace

std::uint32_t take_sound_command_packet(GuestRam& ram, std::uint32_t command) {
  if (!ram.in_transaction()) throw std::logic_error(kPacketTransactionMessage);
  const std::uint32_t driver = ram.load32(Q::kDriverRecord);
  // Both 0 and 0xFFFFFFFF count as a driver record not yet written.
  if (driver == 0 || driver == 0xFFFFFFFF)
    store_words(ram, Q::kDriverRecord, Q::kDriverRecordWords);
  if (ram.load32(Q::kReadyWord) != Q::kReadyValue) {
    // A non-zero capacity means the queue's record is already there, so it is checked but not
    // overwritten. The ready word comes last, so a queue that fails the check is not marked ready.
    if (ram.load32(Q::kCapacity) == 0) set_up_queue(ram);
    if (ram.load32(Q::kCapacity) != Q::kSlotCount || ram.load32(Q::kSlotArrayWord) == 0)
      throw std::runtime_error(kInvalidQueueSetupMessage);
    ram.store32(Q::kReadyWord, Q::kReadyValue);
  }
  // The lowest free packet is taken. The command must not be 0, or the packet would still count as
  // free and submit_sound_packet would refuse it.
  for (std::uint32_t k = 0; k < Q::kPacketCount; ++k) {
    if (ram.load32(Q::packet(k) + Q::kCommand) != 0) continue;
    ram.store32(Q::packet(k) + Q::kCommand, command);
    return Q::packet(k);
  }
  throw std::runtime_error(kNoFreePacketMessage);
}

void submit_sound_packet(GuestRam& ram, std::uint32_t packet) {
  if (!Q::is_packet(packet) || !ram.in_transaction() || ram.load32(packet + Q::kCommand) == 0)
    throw std::logic_error(kInvalidPacketMessage);
  enqueue_sound_packet(ram, packet);
}

void enqueue_sound_packet(GuestRam& ram, std::uint32_t packet) {
  const std::uint32_t count = ram.load32(Q::kCount);
  const std::uint32_t read = ram.load32(Q::kReadIndex);
  // A count equal to kPacketCount still passes, which leaves room for the marker when every packet
  // is waiting.
  if (count > Q::kPacketCount || read >= Q::kSlotCount)
    throw std::runtime_error(kNoQueueSlotMessage);
  ram.store32(Q::kCount, count + 1);
  // The packet goes behind the last queued one and wraps around: with read at the last slot and a
  // count of 1 it lands in slot 0.
  ram.store32(ram.load32(Q::kSlotArrayWord) + 4 * ((read + count) % Q::kSlotCount), packet);
  ram.store32(Q::kMarkerRequest, 1);
}

std::vector<SourceSoundEvent> transfer_source_sound_queue(GuestRam& ram) {
  std::vector<SourceSoundEvent> events;
  if (ram.load32(Q::kReadyWord) != Q::kReadyValue) return events;
  JoinedTransaction own(ram);
  // The marker goes behind the packets already waiting. If the count is too high, it is left out
  // and the request stays set for a later call.
  if (ram.load32(Q::kMarkerRequest) != 0 && ram.load32(Q::kCount) <= Q::kPacketCount) {
    enqueue_sound_packet(ram, Q::kMarkerPacket);
    // Cleared after the enqueue, which sets the request itself; in the other order every transfer
    // would queue another marker.
    ram.store32(Q::kMarkerRequest, 0);
  }
  while (const std::uint32_t count = ram.load32(Q::kCount)) {
    const std::uint32_t read = ram.load32(Q::kReadIndex);
    if (read >= Q::kSlotCount || count > Q::kSlotCount)
      throw std::runtime_error(kInvalidTransferQueueMessage);
    const std::uint32_t packet = ram.load32(ram.load32(Q::kSlotArrayWord) + 4 * read);
    if (packet == Q::kMarkerPacket) {
      // The marker yields no event and keeps its command word of 1, so it can be queued again
      // without being taken.
      if (ram.load32(Q::kMarkerPacket) != 1) throw std::runtime_error(kInvalidOutputPointerMessage);
    } else {
      if (!Q::is_packet(packet)) throw std::runtime_error(kInvalidOutputPointerMessage);
      switch (ram.load32(packet + Q::kCommand)) {
        case Q::kStopMusic: {
          const std::uint32_t ticks = ram.load32(packet + Q::kStopMusicTicks);
          events.push_back(stop_event(SoundEventKind::kStopMusic, ticks));
          // The ticks are read as signed: 0 and 0xFFFFFFFF, which is -1, set the cut word to 1,
          // while 30 sets it to 0.
          ram.store32(SoundWorkerWords::kMusicCut, static_cast<std::int32_t>(ticks) <= 0 ? 1 : 0);
          ram.store32(SoundWorkerWords::kMusicStopped, 1);
          break;
        }
        case Q::kStopAllSounds:
          events.push_back(
              stop_event(SoundEventKind::kStopAllSounds, ram.load32(packet + Q::kStopAllTicks)));
          ram.store32(LoopSoundTable::kCount, 0);
          ram.store32(LoopSoundTable::kEntries, LoopSoundTable::kNone);
          break;
        case Q::kSoundMode:
          set_sound_flag(ram, ram.load32(packet + Q::kModeValue));
          break;
        default:
          // An unknown command abandons the whole transfer: the events gathered so far are not
          // returned and the commit below is not reached.
          throw std::runtime_error(kUnrecoveredPacketMessage);
      }
      // From here the packet can be taken again, so its arguments have to be read before this
      // store.
      ram.store32(packet + Q::kCommand, 0);
    }
    ram.store32(Q::kReadIndex, (read + 1) % Q::kSlotCount);
    ram.store32(Q::kCount, count - 1);
  }
  own.commit();
  return events;
}

void set_sound_flag(GuestRam& ram, std::uint32_t value) {
  using W = SoundModeWords;
  // The mode word keeps the value as given, while the mirror and the two bytes hold only 0 or 1: a
  // value of 2 stores mode 2 and bytes of 1.
  const std::uint32_t on = value != 0 ? 1 : 0;
  ram.store32(W::kMode, value);
  if (ram.load32(W::kMirrorSwitch) == 1) ram.store32(W::kMirror, on);
  ram.store8(W::kModeByte, static_cast<std::uint8_t>(on));
  if (ram.load32(W::kDevicePointer) == 0) ram.store32(W::kDevicePointer, W::kDefaultDevicePointer);
  const std::uint32_t device = ram.load32(W::kDevicePointer) & W::kSegmentMask;
  ram.store32(device, W::kDeviceWord);
  ram.store8(device + 4, static_cast<std::uint8_t>(on));
}

void post_sound_command(GuestRam& ram, std::uint32_t value) {
  // Taking and submitting both demand an open transaction. The value is stored between them, so
  // that the packet is complete before it is queued.
  JoinedTransaction own(ram);
  const std::uint32_t packet = take_sound_command_packet(ram, Q::kSoundMode);
  ram.store32(packet + Q::kModeValue, value);
  submit_sound_packet(ram, packet);
  own.commit();
}

}  // namespace hq7
