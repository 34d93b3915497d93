/*
 * Checks how collect_source_sound_events answers to sound words written into guest memory. Work
 * with no native service, or a ring index out of range, ends in an exception; idle paths give an
 * empty list; a busy worker gives an empty list and a wake request. Each test writes 32-bit words
 * into a new GuestRam, makes the call and reads the words and the transaction state back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/scene_state.h"
#include "media/sound_collection_seam.h"

namespace hq7 {
namespace {

using fixtures::message_of;

struct WordCase {
  const char* what;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
  std::string message;
};

std::string refused(const char* service) {
  return std::string("No native service registered for ") + service;
}

// The first sound path that holds a command is refused by name; the words that only say where the
// paths stand are no work.
TEST(SoundCollectionSeam, RefusesEachPathThatHoldsACommand) {
  using Q = SoundCommandQueue;
  using R = SoundWorkerRing;
  // Valid ring indices run from 0 to 15, so 16 is refused. Commands wait wherever the two indices
  // differ, not only where the write index is the greater: read 15 with write 0 is one command
  // across the wrap.
  const WordCase cases[] = {
      {"nothing ever queued", {}, ""},
      {"the ring rests at one place", {{R::kReadIndex, 7}, {R::kWriteIndex, 7}}, ""},
      {"a queue set up and empty", {{Q::kReadyWord, Q::kReadyValue}}, ""},
      {"a queue count without its ready word", {{Q::kCount, 3}}, ""},
      {"a queued packet",
       {{Q::kReadyWord, Q::kReadyValue}, {Q::kCount, 1}},
       refused("transfer_source_sound_queue")},
      {"a marker to queue",
       {{Q::kReadyWord, Q::kReadyValue}, {Q::kMarkerRequest, 1}},
       refused("transfer_source_sound_queue")},
      {"a ring command",
       {{R::kReadIndex, 15}, {R::kWriteIndex, 0}},
       refused("interpret_source_sound_commands")},
      {"a ring command under the sound-off word",
       {{R::kReadIndex, 1}, {R::kWriteIndex, 2}, {R::kSoundOff, 1}},
       ""},
      {"a read index past the ring", {{R::kReadIndex, 16}}, kInvalidSoundRingIndexMessage},
      {"a write index past the ring", {{R::kWriteIndex, 16}}, kInvalidSoundRingIndexMessage},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam ram;
    for (const auto& [address, value] : c.words) ram.store32(address, value);
    // Starts with one event, so that a call that throws leaves the list non-empty, while a call
    // that returns must replace it with an empty one.
    std::vector<SourceSoundEvent> events{SourceSoundEvent{}};
    const std::string message =
        message_of([&] { events = collect_source_sound_events(ram, nullptr); });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(events.empty(), message.empty());
    EXPECT_FALSE(ram.in_transaction());
    EXPECT_EQ(ram.load32(R::kWakeRequest), 0u);
  }
}

TEST(SoundCollectionSeam, BusyWorkerLeavesTheRingAndAsksForAWakeInTheCallersTransaction) {
  using R = SoundWorkerRing;
  GuestRam ram;
  ram.store32(R::kBusy, 1);
  ram.store32(R::kReadIndex, 2);
  ram.store32(R::kWriteIndex, 5);
  {
    GuestTransaction transaction(ram);
    EXPECT_TRUE(collect_source_sound_events(ram, nullptr).empty());
    EXPECT_EQ(ram.load32(R::kWakeRequest), 1u);
    EXPECT_TRUE(ram.in_transaction());
  }
  // The caller's rollback takes the wake request back; alone, the call commits its own.
  EXPECT_EQ(ram.load32(R::kWakeRequest), 0u);
  EXPECT_TRUE(collect_source_sound_events(ram, nullptr).empty());
  EXPECT_EQ(ram.load32(R::kWakeRequest), 1u);
  EXPECT_FALSE(ram.in_transaction());
  // The commands from 2 up to 5 stay in the ring: neither call moved the read index.
  EXPECT_EQ(ram.load32(R::kReadIndex), 2u);
}

}  // namespace
}  // namespace hq7
