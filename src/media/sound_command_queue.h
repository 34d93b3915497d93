#pragma once

// The sound output driver's second command path: a pool of 16 command packets of 32 bytes and a
// 17-slot queue of packet addresses in guest memory. Taking a free packet (the game's 0x1B0670),
// submitting one (0x1B06F8) and, once per frame, moving the queued packets out (the work of
// 0x154398 and 0x1B0370, which would hand them to the console's sound hardware) are native; the
// packets become sound events or guest writes.

#include <cstdint>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "media/sound_worker_words.h"

namespace hq7 {

inline constexpr char kPacketTransactionMessage[] =
    "Sound packet production requires a guest transaction";
inline constexpr char kInvalidPacketMessage[] = "Invalid source sound packet";
inline constexpr char kInvalidQueueSetupMessage[] =
    "Invalid original sound command queue 0x00153de8";
inline constexpr char kNoFreePacketMessage[] =
    "1B0670 requires an available source sound command packet";
inline constexpr char kNoQueueSlotMessage[] =
    "1B06F8 requires an available original sound queue slot";
inline constexpr char kInvalidTransferQueueMessage[] = "Invalid 154398 source sound queue";
inline constexpr char kInvalidOutputPointerMessage[] = "Invalid 1B0370 output queue pointer";
inline constexpr char kUnrecoveredPacketMessage[] = "Unrecovered 1B0370 output queue packet";

// The queue's record, its slot array, the packet pool and the driver's words around them.
struct SoundCommandQueue {
  static constexpr std::uint32_t kRecord = 0x1E4C220;
  static constexpr std::uint32_t kReadIndex = kRecord + 8;
  static constexpr std::uint32_t kCount = kRecord + 12;
  static constexpr std::uint32_t kCapacity = kRecord + 16;
  static constexpr std::uint32_t kSlotArrayWord = kRecord + 20;
  // The six words the set-up writes.
  static constexpr std::uint32_t kSetup[6] = {0x01351088, 0x0135108C, 0, 0, 17, 0x01351000};
  static constexpr std::uint32_t kSlots = 0x1351000;
  static constexpr std::uint32_t kSlotCount = 17;
  static constexpr std::uint32_t kReadyWord = 0x1351080;
  static constexpr std::uint32_t kReadyValue = 0x48513133;

  static constexpr std::uint32_t kPackets = 0x1E4C240;
  static constexpr std::uint32_t kPacketSize = 32;
  static constexpr std::uint32_t kPacketCount = 16;
  static constexpr std::uint32_t kPacketsEnd = kPackets + kPacketSize * kPacketCount;
  // Words of a packet: its command (0: free) and the arguments of commands 13, 10 and 3.
  static constexpr std::uint32_t kCommand = 0;
  static constexpr std::uint32_t kModeValue = 4;
  static constexpr std::uint32_t kStopAllTicks = 12;
  static constexpr std::uint32_t kStopMusicTicks = 24;
  static constexpr std::uint32_t kStopMusic = 3;
  static constexpr std::uint32_t kStopAllSounds = 10;
  static constexpr std::uint32_t kSoundMode = 13;

  // A packet of its own, whose word must hold 1, queued behind every frame's submissions.
  static constexpr std::uint32_t kMarkerPacket = 0x238244;
  // 1 when a packet was submitted since the marker packet was last queued.
  static constexpr std::uint32_t kMarkerRequest = 0x238248;

  // The sound driver's record: its semaphore, written when its first word is 0 or all ones.
  static constexpr std::uint32_t kDriverRecord = 0x2107C0;
  static constexpr std::uint32_t kDriverRecordWords[4] = {0x01351090, 0xFFFFFFFF, 0, 12};

  static constexpr std::uint32_t packet(std::uint32_t k) { return kPackets + kPacketSize * k; }
  static constexpr bool is_packet(std::uint32_t address) {
    return address >= kPackets && address < kPacketsEnd && address % kPacketSize == 0;
  }
};

// The words of the sound mode that command 13 sets.
struct SoundModeWords {
  static constexpr std::uint32_t kMode = 0x2389B8;
  // While it holds 1, the mode's mirror follows it.
  static constexpr std::uint32_t kMirrorSwitch = 0x2389EC;
  static constexpr std::uint32_t kMirror = 0x1E4C7B4;
  static constexpr std::uint32_t kModeByte = 0x212CFC;
  // The device packet's guest pointer (top three bits are the segment), set when it is 0.
  static constexpr std::uint32_t kDevicePointer = 0x1E6AE20;
  static constexpr std::uint32_t kDefaultDevicePointer = 0x20227800;
  static constexpr std::uint32_t kSegmentMask = 0x1FFFFFFF;
  static constexpr std::uint32_t kDeviceWord = 0x0AA00008;
};

// A free packet (the queue set up on first use) now holding command; its guest address. Needs an
// open transaction (std::logic_error kPacketTransactionMessage).
std::uint32_t take_sound_command_packet(GuestRam& ram, std::uint32_t command);
// Queues a taken packet (std::logic_error kInvalidPacketMessage for anything else).
void submit_sound_packet(GuestRam& ram, std::uint32_t packet);
// The queueing half of submit_sound_packet, also used for the marker packet.
void enqueue_sound_packet(GuestRam& ram, std::uint32_t packet);
// Moves every queued packet out, in the open transaction or one of its own: the events of the
// stop commands in queue order; nothing before the first packet was ever taken.
std::vector<SourceSoundEvent> transfer_source_sound_queue(GuestRam& ram);
// Command 13: the sound mode value and its mirrors.
void set_sound_flag(GuestRam& ram, std::uint32_t value);
// Posts command 13 with value, in the open transaction or one of its own.
void post_sound_command(GuestRam& ram, std::uint32_t value);

}  // namespace hq7
