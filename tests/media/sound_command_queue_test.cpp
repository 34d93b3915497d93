/*
 * Exercises the ring through which sound commands travel in guest memory: a packet is taken from a
 * pool of 16, filled, submitted to one of 17 slots, and later transferred into host-side events.
 * Taking the first packet sets up the queue records, and taking needs an open transaction. A
 * transfer applies the packets in order, frees them and sends a marker through behind them. When a
 * transfer is refused, guest memory must stay byte for byte as it was, which the tests check
 * against a full copy.
 */
#include "media/sound_command_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/sound_ring_writer.h"
#include "guest/guest_transaction.h"
#include "media/sound_event_kinds.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using Q = SoundCommandQueue;
using M = SoundModeWords;

// Copies all of guest memory, so that a later comparison catches a stray write at any address.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// Catches std::logic_error alone, the type expected for misuse by the caller. Another exception
// type passes through and fails the test, and an empty string means nothing was thrown.
std::string logic_message(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::logic_error& error) {
    return error.what();
  }
  return {};
}

TEST(SoundCommandQueue, NothingIsTransferredBeforeTheFirstPacketIsTaken) {
  GuestRam ram;
  // A pending count and a marker request are planted without any set-up, so a transfer that
  // trusted them would have work to do.
  ram.store32(Q::kCount, 3);
  ram.store32(Q::kMarkerRequest, 1);
  const std::vector<std::uint8_t> before = image_of(ram);
  EXPECT_TRUE(transfer_source_sound_queue(ram).empty());
  EXPECT_TRUE(image_of(ram) == before);
  // The early return must not leave a transaction open either.
  EXPECT_FALSE(ram.in_transaction());
}

TEST(SoundCommandQueue, TheFirstTakeSetsUpTheQueueAndSixteenPacketsAreAllThereIs) {
  GuestRam ram;
  // No transaction is open yet, so this is refused before the queue is touched.
  EXPECT_EQ(logic_message([&] { take_sound_command_packet(ram, 3); }), kPacketTransactionMessage);
  GuestTransaction transaction(ram);
  ram.store32(Q::packet(5), 0x77);  // stale, freed by the set-up
  for (std::uint32_t k = 0; k < Q::kPacketCount; ++k)
    EXPECT_EQ(take_sound_command_packet(ram, 10), Q::packet(k)) << k;
  // A nonzero first word marks a packet as taken. All 16 now hold command 10, so the seventeenth
  // request finds none.
  EXPECT_EQ(message_of([&] { take_sound_command_packet(ram, 10); }), kNoFreePacketMessage);
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ram.load32(Q::kRecord + 4 * i), Q::kSetup[i]);
  for (std::uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(ram.load32(Q::kDriverRecord + 4 * i), Q::kDriverRecordWords[i]);
  EXPECT_EQ(ram.load32(Q::kMarkerPacket), 1u);
  EXPECT_EQ(ram.load32(Q::kReadyWord), Q::kReadyValue);
  EXPECT_EQ(ram.load32(Q::packet(15)), 10u);
}

TEST(SoundCommandQueue, RefusesABrokenQueueAndPacketsItDidNotHandOut) {
  GuestRam ram;
  GuestTransaction transaction(ram);
  // A driver record that is set keeps its words; a queue record of another capacity is refused.
  ram.store32(Q::kDriverRecord, 0x01351090);
  ram.store32(Q::kDriverRecord + 12, 99);
  // The set-up expects either a capacity of 0, meaning not yet set up, or its own value. 16 is
  // neither.
  ram.store32(Q::kCapacity, 16);
  EXPECT_EQ(message_of([&] { take_sound_command_packet(ram, 3); }), kInvalidQueueSetupMessage);
  EXPECT_EQ(ram.load32(Q::kDriverRecord + 12), 99u);
  // Back at 0, the capacity lets the next take run the set-up.
  ram.store32(Q::kCapacity, 0);

  const std::uint32_t packet = take_sound_command_packet(ram, 3);
  // The four addresses are one off a packet's start, one a proper packet that was never taken, and
  // one on either side of the pool.
  for (const std::uint32_t address : {packet + 4, Q::packet(1), Q::kPackets - 32, Q::kPacketsEnd}) {
    EXPECT_EQ(logic_message([&] { submit_sound_packet(ram, address); }), kInvalidPacketMessage)
        << address;
  }
  // 17 entries fill all the slots.
  ram.store32(Q::kCount, 17);
  EXPECT_EQ(message_of([&] { submit_sound_packet(ram, packet); }), kNoQueueSlotMessage);
  ram.store32(Q::kCount, 0);
  // Slots are numbered 0 to 16, so 17 is the first index out of range, even with an empty queue.
  ram.store32(Q::kReadIndex, 17);
  EXPECT_EQ(message_of([&] { submit_sound_packet(ram, packet); }), kNoQueueSlotMessage);
}

TEST(SoundCommandQueue, TransfersTheStopCommandsAndTheModeAndFreesThePackets) {
  GuestRam ram;
  // These start at values other than the expected ones, so the checks after the transfer show that
  // it wrote them.
  ram.store32(SoundWorkerWords::kMusicCut, 7);
  ram.store32(LoopSoundTable::kCount, 3);
  ram.store32(M::kMirrorSwitch, 1);
  // The queue's read index starts near its end, so the packets wrap around the slot array.
  {
    GuestTransaction transaction(ram);
    // This packet is taken for the sake of the set-up and then freed by clearing its first word,
    // so that the commands below get packets 0 to 3.
    take_sound_command_packet(ram, 3);
    ram.store32(Q::packet(0), 0);
    ram.store32(Q::kReadIndex, 15);
    transaction.commit();
  }
  fixtures::queue_sound_packet(ram, Q::kStopMusic, Q::kStopMusicTicks, 30);
  fixtures::queue_sound_packet(ram, Q::kStopAllSounds, Q::kStopAllTicks, 12);
  fixtures::queue_sound_packet(ram, Q::kStopMusic, Q::kStopMusicTicks, 0);
  fixtures::queue_sound_packet(ram, Q::kSoundMode, Q::kModeValue, 2);
  EXPECT_EQ(ram.load32(Q::kCount), 4u);
  // Submitting asks for the marker but does not queue it: the count above is still the four
  // commands.
  EXPECT_EQ(ram.load32(Q::kMarkerRequest), 1u);

  const std::vector<SourceSoundEvent> events = transfer_source_sound_queue(ram);
  // Four packets give three events, because the sound mode is applied straight to guest memory.
  ASSERT_EQ(events.size(), 3u);
  const std::uint32_t kinds[] = {SoundEventKind::kStopMusic, SoundEventKind::kStopAllSounds,
                                 SoundEventKind::kStopMusic};
  const std::int32_t ticks[] = {30, 12, 0};
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Fields not set here keep their defaults, so the comparison also shows that the transfer
    // filled in nothing else.
    SourceSoundEvent expected;
    expected.kind = kinds[i];
    expected.ticks = ticks[i];
    EXPECT_EQ(events[i], expected) << i;
  }
  // The stops apply in order, so the last one, with 0 ticks, decides that the music is cut.
  EXPECT_EQ(ram.load32(SoundWorkerWords::kMusicCut), 1u);
  EXPECT_EQ(ram.load32(SoundWorkerWords::kMusicStopped), 1u);
  EXPECT_EQ(ram.load32(LoopSoundTable::kCount), 0u);
  EXPECT_EQ(ram.load32(LoopSoundTable::kEntries), 0xFFFFFFFFu);
  // The mode: its word, mirror and byte, and the device packet at the default pointer.
  EXPECT_EQ(ram.load32(M::kMode), 2u);
  EXPECT_EQ(ram.load32(M::kMirror), 1u);
  EXPECT_EQ(ram.load8(M::kModeByte), 1u);
  EXPECT_EQ(ram.load32(M::kDevicePointer), M::kDefaultDevicePointer);
  EXPECT_EQ(ram.load32(0x227800), M::kDeviceWord);
  EXPECT_EQ(ram.load8(0x227804), 1u);
  // Every packet is free, the marker went through behind them, and the queue is empty.
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ram.load32(Q::packet(k)), 0u) << k;
  EXPECT_EQ(ram.load32(Q::kCount), 0u);
  // Four commands and the marker move the index by five: (15 + 5) % 17 = 3. They used slots 15,
  // 16, 0, 1 and, for the marker, 2.
  EXPECT_EQ(ram.load32(Q::kReadIndex), (15u + 5) % 17);
  EXPECT_EQ(ram.load32(Q::kMarkerRequest), 0u);
  EXPECT_EQ(ram.load32(Q::kSlots + 4 * 2), Q::kMarkerPacket);

  // Ticks of 30 leave the music uncut.
  fixtures::queue_sound_packet(ram, Q::kStopMusic, Q::kStopMusicTicks, 30);
  transfer_source_sound_queue(ram);
  EXPECT_EQ(ram.load32(SoundWorkerWords::kMusicCut), 0u);

  // A mode of 0 clears the byte at the pointer that is set.
  ram.store32(M::kDevicePointer, 0x40300000);
  post_sound_command(ram, 0);
  // post_sound_command works without a transaction opened by the caller and leaves none open
  // behind it.
  EXPECT_FALSE(ram.in_transaction());
  transfer_source_sound_queue(ram);
  EXPECT_EQ(ram.load32(M::kMode), 0u);
  // The pointer 0x40300000 is followed to 0x300000 in guest memory.
  EXPECT_EQ(ram.load32(0x300000), M::kDeviceWord);
  EXPECT_EQ(ram.load8(0x300004), 0u);
  EXPECT_EQ(ram.load8(M::kModeByte), 0u);
}

TEST(SoundCommandQueue, ABrokenQueueIsRefusedWithGuestMemoryAsItWas) {
  struct Case {
    const char* what;
    std::function<void(GuestRam&)> damage;
    std::string message;
  };
  // Each case starts from a queue with one valid stop command in slot 0 and packet 0, then breaks
  // one thing about it.
  const std::vector<Case> cases = {
      {"marker word", [](GuestRam& ram) { ram.store32(Q::kMarkerPacket, 2); },
       kInvalidOutputPointerMessage},
      {"slot outside the pool", [](GuestRam& ram) { ram.store32(Q::kSlots, Q::kPackets + 4); },
       kInvalidOutputPointerMessage},
      {"unknown command", [](GuestRam& ram) { ram.store32(Q::packet(0), 7); },
       kUnrecoveredPacketMessage},
      {"read index past the slots",
       [](GuestRam& ram) {
         ram.store32(Q::kReadIndex, 17);
         // With the request left on, submitting the marker would meet the bad index first and give
         // the other message, as the next case shows.
         ram.store32(Q::kMarkerRequest, 0);
       },
       kInvalidTransferQueueMessage},
      {"no slot for the marker", [](GuestRam& ram) { ram.store32(Q::kReadIndex, 17); },
       kNoQueueSlotMessage},
      {"count past the slots", [](GuestRam& ram) { ram.store32(Q::kCount, 18); },
       kInvalidTransferQueueMessage},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    fixtures::queue_sound_packet(ram, Q::kStopAllSounds, Q::kStopAllTicks, 5);
    c.damage(ram);
    // The copy is taken after the damage, so the comparison covers what the transfer itself did.
    const std::vector<std::uint8_t> before = image_of(ram);
    EXPECT_EQ(message_of([&] { transfer_source_sound_queue(ram); }), c.message) << c.what;
    EXPECT_TRUE(image_of(ram) == before) << c.what;
  }
}

}  // namespace
}  // namespace hq7
