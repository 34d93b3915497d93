// The sound worker's ten posts, once each through the dispatcher, and the output driver's music
// name over two command queues of 16 packets each (the queue walk under its semaphores, a name
// copied for each play packet, emptied for each stop), as translated code in one frame's
// transaction; beside them a floor that does the same guest work natively: the same ring entries
// written and committed with the same checks, and the same packets read and names copied through
// the checked, journaled guest memory. The bar: the translated work under 0.5% of the 16.67 ms
// frame (83 us).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "media/media_servers.h"
#include "media/sound_command_queue.h"
#include "media/sound_worker_words.h"
#include "persist/card_path_formatter.h"
#include "translated/scenes/scenes_module.h"

namespace {

using hq7::GuestRam;
using C = hq7::SoundWorkerCommand;
using Q = hq7::SoundCommandQueue;
using Ring = hq7::SoundWorkerRing;
using W = hq7::SoundWorkerWords;

constexpr std::uint32_t kCallSite = 0x13A200;
constexpr std::uint32_t kMusicName = 0x1F80000;
constexpr std::uint32_t kBuffer = 0x1F80100;
constexpr std::uint32_t kSecondQueue = 0x1E4C440;
constexpr std::uint32_t kSecondSlots = 0x1351400;
constexpr std::uint32_t kSecondPackets = 0x1351500;
// Taken and released around the walk of each single queue, while the next one is held around both
// queues.
constexpr std::uint32_t kQueueSemaphore = 0x207AA8;
constexpr std::uint32_t kSoundQueueSemaphore = 0x210758;
constexpr std::uint32_t kPacketsPerQueue = 16;
constexpr std::uint32_t kDriverNames = 0x1E4C7E0;

// One call of a worker routine: the first count values go into the argument registers from a0 up.
// The last of them is the wait flag, which the floor reads as registers[count - 1].
struct Post {
  std::uint32_t routine;
  std::uint32_t registers[6];
  std::uint32_t count;
};
// Three posts end in a non-zero wait flag (play sound, start music, stop everything), so one pass
// raises the wait count by 3. 0xFFFFFF9C is -100 as a signed word.
constexpr Post kPosts[] = {
    {C::kPlaySound, {1005, 100, 30, 0xFFFFFF9C, 0, 1}, 6},
    {C::kStopSound, {1005, 10, 0}, 3},
    {C::kVolume, {1005, 80, 5, 0}, 4},
    {C::kPan, {1005, 20, 5, 0}, 4},
    {C::kPitch, {1005, 100, 5, 0}, 4},
    {C::kStopAllSounds, {10, 0}, 2},
    {C::kStartMusic, {kMusicName, 100, 30, 1}, 4},
    {C::kStopMusic, {10, 0}, 2},
    {C::kMusicVolume, {90, 5, 0}, 3},
    {C::kStopEverything, {10, 1}, 2},
};

// The loop runs one step past the text to store its terminating zero, which the name copies depend
// on to stop.
void write_text(GuestRam& ram, std::uint32_t address, const std::string& text) {
  for (std::uint32_t i = 0; i <= text.size(); ++i)
    ram.store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// Play, stop and another kind in turn; a play packet's name at +4.
std::uint32_t packet_kind(std::uint32_t k) { return k % 3 == 0 ? 2 : k % 3 == 1 ? 3 : 10; }

// Guest addresses of one queue: its record, its circular table of packet pointers and the block
// that holds the packets themselves.
struct QueueRecord {
  std::uint32_t record;
  std::uint32_t slots;
  std::uint32_t packets;
};
constexpr QueueRecord kQueues[] = {{Q::kRecord, Q::kSlots, Q::kPackets},
                                   {kSecondQueue, kSecondSlots, kSecondPackets}};

// Guest memory as a frame finds it: the ring empty, the music playing, two queues of 16 packets,
// the semaphores free; inside one transaction whose pages are already journaled.
struct SoundMachine {
  // Members are initialised in declaration order, so media, formatter and hooks must stay declared
  // before native, whose initialiser fills the hooks from them, and ram, table and router before
  // the objects built on them.
  SoundMachine()
      : native([this] {
          media.register_in(hooks);
          hooks.card_paths = &formatter;
          return hooks;
        }()),
        dispatcher(table, hq7::DispatcherParts{&router, &native}),
        memory(ram),
        run(dispatcher, {hq7::kScratchpadBase, hq7::kScratchpadStackTop}) {
    hq7::register_sound_worker(table);
    hq7::register_sound_output_driver(table);
    hq7::register_queue_walk(table);
    write_text(ram, kMusicName, "k1a001.ogg");
    write_text(ram, W::kMusicName, "k1a000.ogg");
    ram.store32(kDriverNames + 48, 0xFFFFFFFF);
    for (const QueueRecord& queue : kQueues) {
      // The record holds the first slot at +8, the packet count at +12, the slot capacity at +16
      // and the slot table's address at +20. Starting at slot 3 rather than 0 makes the walk
      // honour the stored start.
      ram.store32(queue.record + 8, 3);
      ram.store32(queue.record + 12, kPacketsPerQueue);
      ram.store32(queue.record + 16, Q::kSlotCount);
      ram.store32(queue.record + 20, queue.slots);
      for (std::uint32_t k = 0; k < kPacketsPerQueue; ++k) {
        const std::uint32_t packet = queue.packets + Q::kPacketSize * k;
        ram.store32(queue.slots + 4 * ((3 + k) % Q::kSlotCount), packet);
        ram.store32(packet, packet_kind(k));
        // Each packet gets a name, but only the play packets' names are read: k = 0, 3, 6, 9, 12
        // and 15, six per queue.
        write_text(ram, packet + 4, "k1a" + std::to_string(100 + k) + ".ogg");
      }
    }
    for (const std::uint32_t semaphore : {kQueueSemaphore, kSoundQueueSemaphore}) {
      ram.store32(semaphore, 0);
    }
    // The setup writes above stay outside the transaction. The ranges journaled next cover both
    // semaphores, the second queue's record, the driver's names and the music name and buffer, so
    // that the timed loop does not pay for their first journaling.
    transaction.begin(ram);
    ram.journal_range(0x200000, 0x40000);
    ram.journal_range(0x1E4C000, 0x1000);
    ram.journal_range(0x1351000, 0x1000);
    ram.journal_range(0x1F80000, 0x1000);
  }

  // Equal indices mean an empty ring, so every pass fills the same entries from 0. Without this
  // the posts of earlier passes would pile up, since nothing here consumes them, and the wait
  // count would keep growing.
  void reset_ring() {
    ram.store32(Ring::kReadIndex, 0);
    ram.store32(Ring::kWriteIndex, 0);
    ram.store32(W::kSoundWaitCount, 0);
  }
  // Calls one guest routine and returns its v0. The branch budget and stack pointer are set afresh
  // each time, so that no call inherits what an earlier one used up; other registers keep their
  // old values.
  std::uint64_t call(std::uint32_t entry, const std::uint32_t* registers, std::uint32_t count) {
    memory.branch_budget = hq7::kDefaultBranchBudget;
    ctx.set_w(hq7::kSp, hq7::kScratchpadStackTop);
    for (std::uint32_t k = 0; k < count; ++k)
      ctx.set_w(hq7::kA0 + static_cast<int>(k), registers[k]);
    hq7::GuestCode g(run.token(), ctx, memory);
    benchmark::DoNotOptimize(g.call(entry, kCallSite));
    return ctx.r(hq7::kV0);
  }

  GuestRam ram;
  hq7::TranslatedFunctionTable table;
  hq7::MediaServers media;
  hq7::CardPathFormatter formatter{"HQSY-12345"};
  hq7::NativeServiceHooks hooks;
  hq7::DispatcherNativeServices native;
  hq7::ReplacementFamilyRegistry registry;
  hq7::StandardSourceCallRouter router{registry};
  hq7::GuestCallDispatcher dispatcher;
  hq7::GuestMemory memory;
  hq7::GuestRun run;
  hq7::GuestContext ctx;
  hq7::GuestTransaction transaction;
};

void BM_TenPostsAndTheMusicNameTranslated(benchmark::State& state) {
  SoundMachine machine;
  const std::uint32_t buffer = kBuffer;
  for (auto _ : state) {
    machine.reset_ring();
    for (const Post& post : kPosts) machine.call(post.routine, post.registers, post.count);
    // The music name routine takes the address of the output buffer as its only argument.
    benchmark::DoNotOptimize(machine.call(0x1B26F0, &buffer, 1));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TenPostsAndTheMusicNameTranslated)->Unit(benchmark::kMicrosecond);

// The same guest work natively: each post's entry filled and committed as the ring routines do,
// and the packets walked under the two semaphores, each play packet's name copied.
void take_semaphore(GuestRam& ram, std::uint32_t record) {
  // A zero first word marks a record not yet set up. This branch runs only on the first take of
  // each semaphore, because nothing clears the word between passes.
  if (ram.load32(record) == 0) {
    ram.store32(record, 0xA);
    ram.store32(record + 4, 0xFFFFFFFF);
    ram.store32(record + 8, 0);
  }
  benchmark::DoNotOptimize(ram.load32(record + 8));
  // The word at +4 is 1 while the semaphore is held and 0xFFFFFFFF once released.
  ram.store32(record + 4, 1);
  ram.store32(record + 8, 0);
}
void release_semaphore(GuestRam& ram, std::uint32_t record) {
  benchmark::DoNotOptimize(ram.load32(record + 4));
  ram.store32(record + 4, 0xFFFFFFFF);
  ram.store32(record + 8, 0);
}

void BM_TenPostsAndTheMusicNameFloor(benchmark::State& state) {
  SoundMachine machine;
  GuestRam& ram = machine.ram;
  for (auto _ : state) {
    machine.reset_ring();
    for (const Post& post : kPosts) {
      const std::uint32_t entry = ram.load32(Ring::kWriteIndex);
      const bool named = post.routine == C::kStartMusic;
      // The wait flag is the post's last argument, whatever their number.
      const std::uint32_t wait = post.registers[post.count - 1];
      if (wait != 0) ram.store32(W::kSoundWaitCount, ram.load32(W::kSoundWaitCount) + 1);
      ram.store32(Ring::command(entry), post.routine);
      if (named) {
        // The name is copied byte by byte up to and including its zero: 11 bytes for "k1a001.ogg".
        // The loop has no other limit.
        for (std::uint32_t i = 0;; ++i) {
          const std::uint8_t byte = ram.load8(post.registers[0] + i);
          ram.store8(Ring::name(entry) + i, byte);
          if (byte == 0) break;
        }
      }
      // A name's address is not stored as a parameter, so the rest move down by one: start music's
      // 100, 30 and 1 become parameters 0, 1 and 2.
      for (std::uint32_t k = named ? 1 : 0; k < post.count; ++k)
        ram.store32(Ring::parameter(entry, k - (named ? 1 : 0)), post.registers[k]);
      const std::uint32_t next = (entry + 1) % Ring::kEntryCount;
      const std::uint32_t read = ram.load32(Ring::kReadIndex);
      // One entry stays unused, so that a full ring differs from an empty one. If the next index
      // meets the read index, the write index stays put and the entry is not committed.
      if (next != read) {
        ram.store32(Ring::kWriteIndex, next);
        const auto occupancy = static_cast<std::int32_t>((next - read) % Ring::kEntryCount);
        // The high-water mark is written only when exceeded. As reset_ring leaves it alone, later
        // passes normally just load it.
        if (static_cast<std::int32_t>(ram.load32(Ring::largest_occupancy())) < occupancy)
          ram.store32(Ring::largest_occupancy(), static_cast<std::uint32_t>(occupancy));
      }
      benchmark::DoNotOptimize(ram.load32(Ring::kWakeThreshold));
    }
    benchmark::DoNotOptimize(ram.load8(W::kMusicName));
    benchmark::DoNotOptimize(ram.load32(kDriverNames + 48));
    // Starts with an empty name, which remains the result if no play packet follows.
    ram.store8(kBuffer, 0);
    take_semaphore(ram, kSoundQueueSemaphore);
    for (const QueueRecord& queue : kQueues) {
      take_semaphore(ram, kQueueSemaphore);
      // The slot and the count are local copies and the record is not changed, so each pass walks
      // the same 16 packets.
      std::uint32_t slot = ram.load32(queue.record + 8);
      for (std::uint32_t n = ram.load32(queue.record + 12); n > 0; --n) {
        const std::uint32_t packet = ram.load32(ram.load32(queue.record + 20) + 4 * slot);
        if (++slot == ram.load32(queue.record + 16)) slot = 0;
        const std::uint32_t kind = ram.load32(packet);
        if (kind == 2) {
          bool ended = false;
          // Takes at most 15 name bytes and pads with zeros without reading on: "k1a100.ogg" costs
          // 11 loads, then 4 zero stores, and the last buffer byte is set below.
          for (std::uint32_t i = 0; i < 15; ++i) {
            const std::uint8_t byte = ended ? 0 : ram.load8(packet + 4 + i);
            ended = ended || byte == 0;
            ram.store8(kBuffer + i, byte);
          }
          ram.store8(kBuffer + 15, 0);
        } else if (kind == 3) {
          // A zero in the first byte is enough to empty the name. Other kinds leave the buffer as
          // it is, so the last play or stop decides the result: here packet 15 of the second
          // queue, "k1a115.ogg".
          ram.store8(kBuffer, 0);
        }
      }
      release_semaphore(ram, kQueueSemaphore);
    }
    release_semaphore(ram, kSoundQueueSemaphore);
    benchmark::DoNotOptimize(ram.load8(kBuffer));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TenPostsAndTheMusicNameFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
