// The sound output driver's queries: the looping tests of a sound effect (its six-digit name asked
// of the media services), the ids of the looping sounds that play, the name of the music that
// plays or is about to (the current name, the driver's name record, the music packets of both
// command queues) with its string routines, the queue walk under the queue semaphore, and the
// resume points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/scripted_media_services.h"
#include "fixtures/sound_ring_writer.h"
#include "fixtures/synthetic_executable.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "media/media_servers.h"
#include "media/sound_command_queue.h"
#include "media/sound_worker_words.h"
#include "persist/card_path_formatter.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::RecordingStandIns;
using fixtures::SecondSoundQueue;
using fixtures::StandInCall;
using fixtures::write_guest_text;
using Q = SoundCommandQueue;
using W = SoundWorkerWords;
using Loops = LoopSoundTable;

// Guest addresses of the routines under test and of the callees they reach. The tests call them by
// address, and the resume cases use the same constants to stand in for them.
constexpr std::uint32_t kLoopingId = 0x1B1FD0;
constexpr std::uint32_t kLoopingSound = 0x1B1598;
constexpr std::uint32_t kLoopingSounds = 0x1B2350;
constexpr std::uint32_t kMusicName = 0x1B26F0;
constexpr std::uint32_t kDriverMusicName = 0x1B3F88;
constexpr std::uint32_t kRecordName = 0x1B4A28;
constexpr std::uint32_t kQueuedMusicName = 0x1B27D8;
constexpr std::uint32_t kWalkQueues = 0x1B0888;
constexpr std::uint32_t kApplyMusicPacket = 0x1B2788;
constexpr std::uint32_t kEmptyName = 0x1B00A8;
constexpr std::uint32_t kCopyName = 0x1B0070;
constexpr std::uint32_t kClearByte = 0x1B0068;
constexpr std::uint32_t kQueueWalk = 0x154160;
constexpr std::uint32_t kFormat = 0x1FD6E0;
constexpr std::uint32_t kBoundedCopy = 0x1FE108;
constexpr std::uint32_t kNameTest = 0x1D2EE4;
constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
constexpr std::uint32_t kSemaphoreSignal = 0x153A70;

// The driver's name record: 16-byte names start at +16 and the index word is at +48. Index 0 reads
// +16, index 1 reads +32, and -1 means no name.
constexpr std::uint32_t kDriverNames = 0x1E4C7E0;
// Holds the address of a text, not the text itself. Zero means there is no override, and the
// record is used.
constexpr std::uint32_t kDriverOverride = 0x2389F8;
// Two different semaphores: this one is taken inside the queue walk, while kSoundQueueSemaphore is
// held by the driver around its walks of both queues.
constexpr std::uint32_t kQueueSemaphore = 0x207AA8;
constexpr std::uint32_t kSoundQueueSemaphore = 0x210758;
constexpr std::uint32_t kBuffer = 0x250000;
constexpr std::uint32_t kCallSite = 0x13A100;

// Copies all of guest RAM, so that a test can show that a call wrote nothing at all.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// Joins the driver and the queue walk in one function because resume_faults() takes a single
// registration function.
void register_sound_output(TranslatedFunctionTable& table) {
  register_sound_output_driver(table);
  register_queue_walk(table);
}

// The driver's routines over the product's native services: the card path formatter's formatted
// print and bounded copy, the media hooks' looping test over scripted media services, and the
// router's semaphores.
class SoundOutputRoutinesTest : public ::testing::Test {
 protected:
  SoundOutputRoutinesTest() {
    register_sound_output(machine_.table);
    register_sound_worker(machine_.table);
    // The machine keeps pointers to the fixture's own router and native services, so both have to
    // live as long as calls are made.
    machine_.parts = DispatcherParts{&router_, &native_};
    services_.image_services = &media_services_;
    // These two ids are the ones the scripted services report as looping; any other id must give
    // 0.
    media_services_.looping = {1005, 1200};
    fixtures::SyntheticExecutable::data().place(ram());
    fixtures::reset_sound_queue(ram(), Q::kRecord, Q::kSlots, Q::kSlotCount);
    fixtures::reset_sound_queue(ram(), SecondSoundQueue::kRecord, SecondSoundQueue::kSlots,
                                SecondSoundQueue::kCapacity);
    // Index -1 selects no name. A zero here would select the name at +16 instead.
    ram().store32(kDriverNames + 48, 0xFFFFFFFF);
  }
  GuestRam& ram() { return machine_.ram; }
  // Every run also checks that the routine returned to the call site plus 8 with the stack pointer
  // restored. a0 is kept because one routine leaves its answer there as well as in v0.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint32_t a1 = 0) {
    fixtures::HandRun hand(machine_);
    // The native name test gets its answer from these services, so they must be attached before
    // the call.
    hand.memory.services = &services_;
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    a0_after_ = hand.context.w(kA0);
    return hand.context.r(kV0);
  }

  fixtures::GuestMachine machine_;
  MediaServers media_;
  CardPathFormatter formatter_{"HQSY-12345"};
  NativeServiceHooks hooks_;
  // The lambda runs during construction and fills hooks_, so media_, formatter_ and hooks_ must be
  // declared above it.
  DispatcherNativeServices native_{[this] {
    media_.register_in(hooks_);
    hooks_.card_paths = &formatter_;
    return hooks_;
  }()};
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_{registry_};
  fixtures::ScriptedMediaServices media_services_;
  SourceServices services_;
  std::uint32_t a0_after_ = 0;
};

// The comparison is signed: 0xFFFFFFFB is -5 and may not loop, although as an unsigned number it
// lies far above 1000. The boundary is 999 against 1000.
TEST_F(SoundOutputRoutinesTest, OnlyIdsFromOneThousandOnMayLoop) {
  struct Case {
    std::uint32_t id;
    std::uint64_t v0;
  };
  for (const Case& c : {Case{999, 0}, Case{1000, 1}, Case{0xFFFFFFFB, 0}, Case{0x7FFFFFFF, 1}}) {
    EXPECT_EQ(run(kLoopingId, c.id), c.v0) << c.id;
    EXPECT_EQ(a0_after_, c.v0) << c.id;
  }
}

// Id 1005 is asked for as 001005 and found; 1006 passes the range test but isn't among the looping
// names; 999 and 5 fail the range test. The entry at 0x1402B8 must agree with the driver's own for
// each id.
TEST_F(SoundOutputRoutinesTest, TheLoopingTestAsksTheMediaServicesForTheSixDigitName) {
  struct Case {
    std::uint32_t id;
    std::uint64_t v0;
  };
  for (const Case& c : {Case{1005, 1}, Case{1006, 0}, Case{1200, 1}, Case{999, 0}, Case{5, 0}}) {
    EXPECT_EQ(run(kLoopingSound, c.id), c.v0) << c.id;
    EXPECT_EQ(run(0x1402B8, c.id), c.v0) << c.id;
  }
  // Without image services the name test has no server.
  services_.image_services = nullptr;
  // The message gives the name test's address and the call site. The site is 8 below the return
  // address checked in the next test, 0x1B15D4.
  EXPECT_EQ(message_of([&] { run(kLoopingSound, 1005); }),
            "Unrecovered chapter/return service 0x1d2ee4 from 0x1b15cc");
}

TEST(SoundOutputLooping, AnIdBelowOneThousandFormatsNothing) {
  fixtures::GuestMachine machine;
  fixtures::add_module_except(machine.table, register_sound_output_driver, {});
  register_sound_worker(machine.table);
  RecordingStandIns stand_ins(machine.ram);
  stand_ins.add(machine.table, kFormat);
  // The scripted 1 is what the routine must pass on as its result for an id in range.
  stand_ins.add(machine.table, kNameTest, 1);
  for (const std::uint32_t routine : {kLoopingSound, 0x1402B8u}) {
    stand_ins.clear_log();
    EXPECT_EQ(call_guest_plain(machine.dispatcher(), machine.ram, routine, 999, 0, nullptr), 0u);
    EXPECT_TRUE(stand_ins.calls().empty());
  }
  EXPECT_EQ(call_guest_plain(machine.dispatcher(), machine.ram, kLoopingSound, 1005, 0, nullptr),
            1u);
  const std::vector<StandInCall> calls = stand_ins.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, kFormat);
  // The formatter gets the output buffer in a0, the format text in a1 and the id in a2.
  EXPECT_EQ(calls[0].a1, 0x2382F8u);
  EXPECT_EQ(calls[0].a2, 1005u);
  EXPECT_EQ(calls[1].target, kNameTest);
  // The name test must be given the very buffer that the formatter has just been told to fill.
  EXPECT_EQ(calls[1].a0, calls[0].a0);
  EXPECT_EQ(calls[1].ra, 0x1B15D4u);
}

// Copies the sound ids of the first entries into the caller's array and returns the count. A count
// of -1 copies nothing and comes back sign-extended to 64 bits.
TEST_F(SoundOutputRoutinesTest, TheLoopingSoundsAreCopiedInTableOrder) {
  const std::uint32_t array = 0x250100;
  for (std::uint32_t i = 0; i < 8; ++i) ram().store32(Loops::entry(i) + Loops::kSoundId, 2000 + i);
  struct Case {
    std::uint32_t count;
    std::uint64_t v0;
    std::uint32_t written;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{3, 3, 3}, Case{8, 8, 8}, Case{0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0}}) {
    // Nine words are marked for a list of at most eight, so a copy one word too long shows in the
    // last one. For a count of 3, words 0 to 2 become 2000 to 2002 and the rest keep the mark.
    for (std::uint32_t i = 0; i < 9; ++i) ram().store32(array + 4 * i, 0xEEEEEEEE);
    ram().store32(Loops::kCount, c.count);
    EXPECT_EQ(run(kLoopingSounds, array), c.v0) << c.count;
    for (std::uint32_t i = 0; i < 9; ++i) {
      EXPECT_EQ(ram().load32(array + 4 * i), i < c.written ? 2000 + i : 0xEEEEEEEE) << c.count;
    }
  }
}

// The interpreter keeps at most 8 looping sounds; a larger count (damaged guest data) would copy
// past the table and the caller's array of 8 (the cue routine's list holds 16 before its saved
// registers), and is refused before any word is copied.
TEST_F(SoundOutputRoutinesTest, ALoopingCountPastTheTableIsRefusedBeforeTheCopy) {
  const std::uint32_t array = 0x250100;
  for (std::uint32_t i = 0; i < 8; ++i) ram().store32(Loops::entry(i) + Loops::kSoundId, 2000 + i);
  // Nine is the first count past the table, 17 also passes the cue routine's list of 16, and the
  // last is the largest positive count.
  for (const std::uint32_t count : {9u, 17u, 0x7FFFFFFFu}) {
    ram().store32(Loops::kCount, count);
    // Taken after the count is stored, so that any difference later comes from the routine.
    const std::vector<std::uint8_t> before = image_of(ram());
    EXPECT_EQ(message_of([&] { run(kLoopingSounds, array); }),
              "1B2350 looping sound count exceeds its list")
        << count;
    EXPECT_TRUE(image_of(ram()) == before) << count;
  }
}

// The music name the driver reports: the current music, the driver's name (the override word or
// its record) and the music packets still queued, in queue order, the first queue's before the
// second's.
struct MusicCase {
  const char* what;
  std::string current;
  std::string override_name;
  // Index 1 selects the name at kDriverNames + 32, where the test puts record_name; -1 selects
  // none.
  std::int32_t record_index;
  std::string record_name;
  std::vector<std::pair<std::uint32_t, std::string>> first;
  std::vector<std::pair<std::uint32_t, std::string>> second;
  // The routine answers 1 when a name is left in the buffer and 0 when the buffer ends up empty.
  std::uint64_t v0;
  std::string buffer;
};

TEST_F(SoundOutputRoutinesTest, TheMusicNameFollowsTheCurrentMusicTheDriverAndTheQueues) {
  const std::uint32_t kPlay = 2;
  const std::uint32_t kStop = Q::kStopMusic;
  // Later sources override earlier ones. In the second-queue case the driver's drv01 is copied
  // first, the stop in the first queue empties the buffer, and the play in the second queue leaves
  // "second". Packets of other kinds change nothing. Without current music the buffer is cleared
  // and a queued play is ignored.
  const MusicCase cases[] = {
      {"no current music, a play queued", "", "", -1, "", {{kPlay, "k1a002"}}, {}, 0, ""},
      {"a play then a stop queued",
       "k1a001",
       "",
       -1,
       "",
       {{kPlay, "k1a002"}, {kStop, ""}},
       {},
       0,
       ""},
      {"only a play queued", "k1a001", "", -1, "", {{kPlay, "k1a002"}}, {}, 1, "k1a002"},
      {"the driver's override name", "k1a001", "drv01", -1, "", {}, {}, 1, "drv01"},
      {"the record's name behind other packets",
       "k1a001",
       "",
       1,
       "rec02",
       {{10, ""}},
       {{13, ""}},
       1,
       "rec02"},
      {"an empty record name", "k1a001", "", 1, "", {}, {}, 0, ""},
      {"the second queue's play last",
       "k1a001",
       "drv01",
       -1,
       "",
       {{kStop, ""}},
       {{kPlay, "second"}},
       1,
       "second"},
      {"a long name in a packet",
       "k1a001",
       "",
       -1,
       "",
       {{kPlay, "abcdefghijklmnopqrst"}},
       {},
       1,
       "abcdefghijklmno"},
  };
  for (const MusicCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_guest_text(ram(), W::kMusicName, c.current);
    const std::uint32_t override_text = 0x250200;
    write_guest_text(ram(), override_text, c.override_name);
    // An empty override must be a zero word. A pointer to an empty text would still count as an
    // override, and the record would not be consulted.
    ram().store32(kDriverOverride, c.override_name.empty() ? 0 : override_text);
    ram().store32(kDriverNames + 48, static_cast<std::uint32_t>(c.record_index));
    write_guest_text(ram(), kDriverNames + 32, c.record_name);
    fixtures::reset_sound_queue(ram(), Q::kRecord, Q::kSlots, Q::kSlotCount, 16);
    fixtures::reset_sound_queue(ram(), SecondSoundQueue::kRecord, SecondSoundQueue::kSlots,
                                SecondSoundQueue::kCapacity, 5);
    // The packets of both queues share one area, so the address runs on from the first queue to
    // the second.
    std::uint32_t packet = SecondSoundQueue::kPackets;
    for (const auto& [queue, packets] :
         {std::pair{Q::kRecord, c.first}, std::pair{SecondSoundQueue::kRecord, c.second}}) {
      for (const auto& [kind, name] : packets) {
        // Packets lie 32 bytes apart; the cut to 27 characters keeps a long name from running into
        // the next packet.
        fixtures::write_sound_packet(ram(), packet, kind, name.substr(0, 27));
        fixtures::append_queue_word(ram(), queue, packet);
        packet += 32;
      }
    }
    // Leftover text makes sure that an empty result comes from a write by the routine.
    write_guest_text(ram(), kBuffer, "zzzz");
    EXPECT_EQ(run(kMusicName, kBuffer), c.v0);
    EXPECT_EQ(read_guest_text(ram(), kBuffer), c.buffer);
    // The queues are as they were, and the sound-queue semaphore (set up by the first walk) free
    // again.
    EXPECT_EQ(fixtures::queued_words(ram(), Q::kRecord).size(), c.first.size());
    // The first case has no current music and ends before any walk, so the semaphore has not been
    // set up at that point. From the second case on it must read -1, which means free.
    if (!c.current.empty()) {
      EXPECT_EQ(ram().load32(kSoundQueueSemaphore + 4), 0xFFFFFFFFu);
    }
  }
  // A taken sound-queue semaphore stops the walk.
  write_guest_text(ram(), W::kMusicName, "k1a001");
  // Overwriting the -1 with 1 makes the semaphore look owned. The current music must be set as
  // well, or the routine would return before it reaches the walk.
  ram().store32(kSoundQueueSemaphore + 4, 1);
  EXPECT_EQ(message_of([&] { run(kMusicName, kBuffer); }),
            "Source semaphore still owned by another worker");
}

// A selected name that turns out empty makes the routine answer 0 and write -1 to the index.
TEST_F(SoundOutputRoutinesTest, TheRecordsNameIndexFallsToNoneOnAnEmptyName) {
  const std::uint32_t record = 0x250400;
  write_guest_text(ram(), record + 16, "first");
  ram().store8(record + 32, 0);
  ram().store32(record + 48, 0);
  EXPECT_EQ(run(kRecordName, record), record + 16);
  ram().store32(record + 48, 1);
  EXPECT_EQ(run(kRecordName, record), 0u);
  EXPECT_EQ(ram().load32(record + 48), 0xFFFFFFFFu);
  const std::vector<std::uint8_t> before = image_of(ram());
  // With the index already -1 the answer is again 0, and nothing in RAM changes.
  EXPECT_EQ(run(kRecordName, record), 0u);
  EXPECT_TRUE(image_of(ram()) == before);
  // The driver's name: the override word, else its record's.
  ram().store32(kDriverOverride, 0x250500);
  // The override word is returned as it stands and takes precedence over the record.
  EXPECT_EQ(run(kDriverMusicName), 0x250500u);
  ram().store32(kDriverOverride, 0);
  ram().store32(kDriverNames + 48, 0);
  write_guest_text(ram(), kDriverNames + 16, "rec");
  EXPECT_EQ(run(kDriverMusicName), kDriverNames + 16);
}

// Covers the copy of a name into a 16-byte field and the test for an empty name.
TEST_F(SoundOutputRoutinesTest, TheStringRoutines) {
  const std::uint32_t source = 0x250300;
  write_guest_text(ram(), source, "abcdefghijklmnopqrst");
  for (std::uint32_t i = 0; i < 20; ++i) ram().store8(kBuffer + i, 'z');
  // Twenty characters are cut to 15 so that the terminator fits in the field; the byte at offset
  // 16 must keep its filler.
  run(kCopyName, kBuffer, source);
  EXPECT_EQ(read_guest_text(ram(), kBuffer), "abcdefghijklmno");
  EXPECT_EQ(ram().load8(kBuffer + 16), 'z');
  write_guest_text(ram(), source, "ab");
  run(kCopyName, kBuffer, source);
  EXPECT_EQ(read_guest_text(ram(), kBuffer), "ab");
  // A short name is padded with zeros to the end of the field, so nothing of the longer name
  // before it remains.
  for (std::uint32_t i = 2; i < 16; ++i) EXPECT_EQ(ram().load8(kBuffer + i), 0) << i;
  write_guest_text(ram(), kBuffer, "xyz");
  // A null source clears the first byte alone: "xyz" becomes an empty text, with the y still
  // behind it.
  run(kCopyName, kBuffer, 0);
  EXPECT_EQ(ram().load8(kBuffer), 0);
  EXPECT_EQ(ram().load8(kBuffer + 1), 'y');

  // A null pointer counts as empty, and so does a text whose first byte is zero, whatever follows
  // it.
  EXPECT_EQ(run(kEmptyName, 0), 1u);
  EXPECT_EQ(run(kEmptyName, kBuffer), 1u);
  EXPECT_EQ(run(kEmptyName, source), 0u);
}

// The queue walk over a circular queue of words: a callback stand-in logs each word.
class QueueWalkTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kQueue = 0x250600;
  static constexpr std::uint32_t kSlots = 0x250700;
  static constexpr std::uint32_t kCallback = 0x1B2788;

  QueueWalkTest() : stand_ins_(machine_.ram) {
    register_queue_walk(machine_.table);
    // A nonzero answer lets the walk go on to the next word.
    stand_ins_.add(machine_.table, kCallback, 1);
    // Each slot holds 100 plus its own number, so the logged words show which slots were read and
    // in what order.
    for (std::uint32_t slot = 0; slot < 17; ++slot)
      machine_.ram.store32(kSlots + 4 * slot, 100 + slot);
  }
  // Sets up the queue record with the oldest slot at +8, the count at +12, the capacity of 17 at
  // +16 and the address of the slots at +20, runs the walk and returns the words handed to the
  // callback.
  std::vector<std::uint32_t> walk(std::uint32_t oldest, std::uint32_t count) {
    machine_.ram.store32(kQueue + 8, oldest);
    machine_.ram.store32(kQueue + 12, count);
    machine_.ram.store32(kQueue + 16, 17);
    machine_.ram.store32(kQueue + 20, kSlots);
    stand_ins_.clear_log();
    // Saved for comparison after the call, because the walk only looks at the queue and must not
    // take words out.
    const std::vector<std::uint8_t> record(machine_.ram.bytes().begin() + kQueue,
                                           machine_.ram.bytes().begin() + kQueue + 24);
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, kQueue);
    // The walk hands this value on unchanged as the callback's first argument; the queued word
    // comes second.
    hand.context.set_w(kA1, 0x5A5A);
    hand.context.set_w(kA2, kCallback);
    hand.context.set_w(kA3, 0x231C70);
    hand.context.set_w(kT0, 615);
    hand.call(kQueueWalk, 0x1B08CC);
    EXPECT_EQ(hand.context.pc, 0x1B08D4u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), machine_.ram.bytes().begin() + kQueue));
    std::vector<std::uint32_t> words;
    for (const StandInCall& call : stand_ins_.calls()) {
      if (call.target != kCallback) continue;
      EXPECT_EQ(call.a0, 0x5A5Au);
      words.push_back(call.a1);
    }
    return words;
  }

  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
};

TEST_F(QueueWalkTest, EveryWordOldestFirstUnderOneSemaphoreRound) {
  stand_ins_.add(machine_.table, kSemaphoreWait);
  stand_ins_.add(machine_.table, kSemaphoreSignal);
  // An empty queue still takes and releases the semaphore once, with no callback in between.
  EXPECT_EQ(walk(4, 0), std::vector<std::uint32_t>{});
  EXPECT_EQ(stand_ins_.targets(), (std::vector<std::uint32_t>{kSemaphoreWait, kSemaphoreSignal}));
  EXPECT_EQ(stand_ins_.calls().at(0).a0, kQueueSemaphore);
  EXPECT_EQ(stand_ins_.calls().at(1).a0, kQueueSemaphore);
  // Starting at slot 15 with three words, the walk reads slots 15 and 16 and wraps round to slot
  // 0, since the capacity is 17.
  EXPECT_EQ(walk(15, 3), (std::vector<std::uint32_t>{115, 116, 100}));
  EXPECT_EQ(walk(2, 2), (std::vector<std::uint32_t>{102, 103}));
  // A callback that answers 0 ends the walk, so one word of the five is seen.
  stand_ins_.script(kCallback, {0});
  EXPECT_EQ(walk(7, 5), std::vector<std::uint32_t>{107});
}

TEST_F(QueueWalkTest, ATakenQueueSemaphoreStopsTheWalk) {
  ReplacementFamilyRegistry registry;
  StandardSourceCallRouter router(registry);
  DispatcherNativeServices native;
  machine_.parts = DispatcherParts{&router, &native};
  EXPECT_EQ(walk(0, 2), (std::vector<std::uint32_t>{100, 101}));
  // The first walk leaves the semaphore at -1, which is free; the 1 stored next makes it look
  // taken, and the second walk must raise an error instead of waiting.
  EXPECT_EQ(machine_.ram.load32(kQueueSemaphore + 4), 0xFFFFFFFFu);
  machine_.ram.store32(kQueueSemaphore + 4, 1);
  EXPECT_EQ(message_of([&] { walk(0, 2); }), "Source semaphore still owned by another worker");
}

TEST(SoundOutputRoutinesResume, EveryRoutineResumesAtTheReturnOfEachOfItsCalls) {
  // The current name is needed to get past the early exit, and drv01 is the text whose address the
  // stood-in driver name routine returns. The case without music leaves this setup out and expects
  // the single clear.
  const auto current_music = [](GuestRam& ram) {
    write_guest_text(ram, W::kMusicName, "k1a001");
    write_guest_text(ram, 0x250200, "drv01");
  };
  // The callback's first argument points to a word that holds the buffer's address, not to the
  // buffer. The second points to the packet, of kind 2, a play.
  const auto play_packet = [](GuestRam& ram) {
    ram.store32(0x250300, kBuffer);
    fixtures::write_sound_packet(ram, 0x250400, 2, "k1a002");
  };
  // Callees inside the module are stood in for as well, so each routine is resumed on its own. The
  // two cases with music differ in the driver's name: one copies it, the other clears the buffer
  // first.
  const std::vector<fixtures::ResumeCase> cases = {
      {"looping test",
       kLoopingSound,
       {1005},
       {{kLoopingId, {1}}, {kFormat, {6}}, {kNameTest, {1}}},
       {},
       nullptr,
       3},
      {"music name",
       kMusicName,
       {kBuffer},
       {{kDriverMusicName, {0x250200}},
        {kEmptyName, {0}},
        {kCopyName, {0}},
        {kQueuedMusicName, {1}}},
       {},
       current_music,
       4},
      {"music name without a driver name",
       kMusicName,
       {kBuffer},
       {{kDriverMusicName, {0}}, {kEmptyName, {1}}, {kClearByte, {0}}, {kQueuedMusicName, {1}}},
       {},
       current_music,
       4},
      {"music name without music", kMusicName, {kBuffer}, {{kClearByte, {0}}}, {}, nullptr, 1},
      {"queued music name", kQueuedMusicName, {kBuffer}, {{kWalkQueues, {0}}}, {}, nullptr, 1},
      {"a play packet",
       kApplyMusicPacket,
       {0x250300, 0x250400},
       {{kCopyName, {0}}},
       {},
       play_packet,
       1},
      {"copy", kCopyName, {kBuffer, 0x250200}, {{kBoundedCopy, {0}}}, {}, nullptr, 1},
      {"driver name", kDriverMusicName, {}, {{kRecordName, {0}}}, {}, nullptr, 1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_sound_output), std::vector<std::string>{});
}

// The walks hold a semaphore, which a card thread's kernel would take: their returns are entered
// by hand, with the routine's frame as it left it.
TEST(SoundOutputRoutinesResume, TheWalksResumeAfterTheirCalls) {
  fixtures::GuestMachine machine;
  register_sound_output(machine.table);
  RecordingStandIns stand_ins(machine.ram);
  // The answer 1 matters for the callback at 0x1B2000, since a 0 would end the walk.
  for (const std::uint32_t callee : {kSemaphoreWait, kSemaphoreSignal, 0x1B2000u})
    stand_ins.add(machine.table, callee, 1);
  GuestTransaction transaction(machine.ram);
  // The queue walk after its second callback of three: the third word, then the signal.
  {
    const std::uint32_t queue = 0x250600;
    machine.ram.store32(queue + 16, 17);
    machine.ram.store32(queue + 20, 0x250700);
    // Slot 16 is the one still to be read, so it is the only slot filled.
    machine.ram.store32(0x250700 + 4 * 16, 116);
    fixtures::HandRun hand(machine);
    // Builds a 48-byte frame with the return address saved at offset 40, which is where the
    // routine's exit reads it.
    fixtures::open_saved_frame(hand, 48, 40, kCallSite + 8);
    hand.context.set_w(kS0, queue);
    hand.context.set_w(kS1, 7);
    hand.context.set_w(kS2, 0x1B2000);
    // s3 is the next slot to read, and s4 counts down the words left, the one just handled
    // included: 2 means that one more follows. The count in the queue record isn't set, because
    // the walk no longer reads it here.
    hand.context.set_w(kS3, 16);
    hand.context.set_w(kS4, 2);
    // Takes the place of the second callback's answer; nonzero keeps the walk going.
    hand.context.set_w(kV0, 1);
    hand.run_translation(kQueueWalk, 0x1541C8);
    EXPECT_EQ(stand_ins.targets(), (std::vector<std::uint32_t>{0x1B2000, kSemaphoreSignal}));
    EXPECT_EQ(stand_ins.calls().at(0).a1, 116u);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
  }
  // The queue walks of the driver after the first one: the second, then the signal.
  {
    stand_ins.clear_log();
    fixtures::GuestMachine walks;
    fixtures::add_module_except(walks.table, register_sound_output_driver, {});
    RecordingStandIns walk_stand_ins(walks.ram);
    for (const std::uint32_t callee : {kQueueWalk, kSemaphoreSignal})
      walk_stand_ins.add(walks.table, callee);
    GuestTransaction walk_transaction(walks.ram);
    fixtures::HandRun hand(walks);
    // This routine's frame is 32 bytes, with the return address at offset 16.
    fixtures::open_saved_frame(hand, 32, 16, kCallSite + 8);
    // s0 carries the callback's argument and s1 the callback across the first walk; the second
    // walk must receive both, as the a1 and a2 checks show.
    hand.context.set_w(kS0, 0x250300);
    hand.context.set_w(kS1, kApplyMusicPacket);
    hand.run_translation(kWalkQueues, 0x1B08D4);
    const std::vector<StandInCall> calls = walk_stand_ins.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a0, SecondSoundQueue::kRecord);
    EXPECT_EQ(calls[0].a1, 0x250300u);
    EXPECT_EQ(calls[0].a2, kApplyMusicPacket);
    EXPECT_EQ(calls[0].a3, 0x231C70u);
    // The semaphore is signalled after the second walk, so both queues are read under one hold.
    EXPECT_EQ(calls[1].a0, kSoundQueueSemaphore);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
  }
}

}  // namespace
}  // namespace hq7
