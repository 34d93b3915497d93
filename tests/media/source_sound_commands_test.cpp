/*
 * Checks how sound commands that a guest program leaves in its memory become host sound events,
 * and which guest words change on the way. Most tests fill a fresh GuestRam through the fixtures,
 * post commands to the worker ring, run a frame with collect_source_sound_events and compare the
 * events and the loop table, music and wait words with literal values. State lives in the GuestRam
 * between frames, so a held command is followed by calling the collector repeatedly on the same
 * memory. Further tests call the routing, bookkeeping and ring-draining functions directly.
 * Refusals are checked by message text and by comparing the whole memory image before and after.
 */
#include "media/source_sound_commands.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/sound_bank_builder.h"
#include "fixtures/sound_ring_writer.h"
#include "guest/guest_transaction.h"
#include "media/sound_command_queue.h"
#include "media/sound_event_kinds.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::post_sound_command_entry;
using C = SoundWorkerCommand;
using W = SoundWorkerWords;
using Loops = LoopSoundTable;
using Ring = SoundWorkerRing;

// Id 3 gets a record with flags 0. Ids from kLooping to kLooping + 9 get flag 0x10, which the
// router reports as looping.
constexpr std::uint32_t kOneShot = 3;
constexpr std::uint32_t kLooping = 1000;

// Copies all of guest memory, so two images can be compared after the RAM itself has been changed
// or restored.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// The defaults form a record the router accepts: one channel, no delays, 0x3FFF in the upper half
// of pitch_volume as the volume word and 0x0FFF in the lower half, which gives pitch 1.0. Tests
// change one argument at a time to reach a single rule.
SoundRecord record(std::uint8_t flags = 0, std::uint16_t delays = 0, std::uint8_t channels = 1,
                   std::uint32_t pitch_volume = 0x3FFF0FFF) {
  SoundRecord r;
  r.channel_count = channels;
  r.flags = flags;
  r.delays = delays;
  r.pitch_volume = pitch_volume;
  return r;
}

// The records of the sounds the commands name: a one-shot, and looping ones from 1000 on.
class Records {
 public:
  Records() {
    records_[kOneShot] = record();
    for (std::uint32_t id = kLooping; id < kLooping + 10; ++id) records_[id] = record(0x10);
  }
  // The returned function captures this and hands out pointers into the map, so the Records object
  // must outlive both the function and the pointers. An unknown id gives nullptr, which the
  // callers under test must turn into a refusal.
  SoundRecordLookup lookup() {
    return [this](std::uint32_t id) -> const SoundRecord* {
      const auto found = records_.find(id);
      return found == records_.end() ? nullptr : &found->second;
    };
  }

 private:
  std::map<std::uint32_t, SoundRecord> records_;
};

// "kind/id/ticks" of each event.
std::vector<std::string> summary(const std::vector<SourceSoundEvent>& events) {
  // The kind is printed as its bare number. In the tables below 0 is a play, 1 stop everything, 2
  // stop music, 3 stop one sound, 4 start music, 5 pan, 6 volume, 7 music volume, 8 stop all
  // sounds and 9 pitch.
  std::vector<std::string> lines;
  for (const SourceSoundEvent& e : events)
    lines.push_back(std::to_string(e.kind) + "/" + std::to_string(e.id) + "/" +
                    std::to_string(e.ticks));
  return lines;
}

// Gives each entry its own id, volume and pan, so a test can tell whether a whole entry moved:
// entry 2 holds id 1002, volume 52 and pan 2. Entries from count on are not written, and a count
// above 8 would run past the table.
void fill_loop_table(GuestRam& ram, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    ram.store32(Loops::entry(k) + Loops::kSoundId, kLooping + k);
    ram.store32(Loops::entry(k) + Loops::kVolume, 50 + k);
    ram.store32(Loops::entry(k) + Loops::kPan, k);
    ram.store32(Loops::entry(k) + Loops::kPitch, Loops::kNone);
  }
  ram.store32(Loops::kCount, count);
}

// Reads up to the first zero byte but at most 16 bytes, so a name without a terminator still ends
// the loop.
std::string music_name(GuestRam& ram, std::uint32_t address) {
  std::string name;
  for (std::uint32_t i = 0; i < 16 && ram.load8(address + i) != 0; ++i)
    name.push_back(static_cast<char>(ram.load8(address + i)));
  return name;
}

// Runs each case on its own memory: setup once, then one collector call per element of frames,
// then check. The length of frames therefore sets how many frames pass, and an empty element still
// counts as a frame that must yield no events.
TEST(SourceSoundCommands, EachCommandMakesItsEventsAndBookkeepingFrameByFrame) {
  struct Case {
    const char* what;
    std::function<void(GuestRam&)> setup;
    // The events of each frame, as kind/id/ticks.
    std::vector<std::vector<std::string>> frames;
    // Runs after the last frame, so it sees the end state and not the state between frames.
    std::function<void(GuestRam&)> check;
  };
  const std::vector<Case> cases = {
      {"empty ring",
       [](GuestRam& ram) { fixtures::reset_sound_ring(ram, 9); },
       {{}},
       [](GuestRam& ram) { EXPECT_EQ(ram.load32(Ring::kReadIndex), 9u); }},
      {"busy worker",
       [](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStopMusic, {0, 0});
         ram.store32(Ring::kBusy, 1);
       },
       {{}},
       [](GuestRam& ram) {
         // A busy worker takes nothing from the ring. It leaves a wake request behind, and the
         // command stays pending.
         EXPECT_EQ(ram.load32(Ring::kWakeRequest), 1u);
         EXPECT_EQ(fixtures::pending_sound_commands(ram).size(), 1u);
       }},
      {"sound off",
       [](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStopMusic, {0, 0});
         ram.store32(Ring::kSoundOff, 1);
       },
       {{}},
       [](GuestRam& ram) { EXPECT_EQ(fixtures::pending_sound_commands(ram).size(), 1u); }},
      {"stop music held 3 ticks, then the next command",
       [](GuestRam& ram) {
         // The stop packet is {ticks, wait flag}. Holding stores ticks + 1, here 4, and the four
         // following frames count it down to 0. The command then completes in the fifth frame,
         // which lowers the wait count from 2 to 1 and goes straight on to the next command.
         ram.store32(W::kSoundWaitCount, 2);
         post_sound_command_entry(ram, C::kStopMusic, {3, 1});
         post_sound_command_entry(ram, C::kStopAllSounds, {0, 0});
       },
       {{"2/0/3"}, {}, {}, {}, {"8/0/0"}},
       [](GuestRam& ram) {
         EXPECT_EQ(ram.load32(W::kSoundWaitCount), 1u);
         EXPECT_EQ(ram.load32(W::kWaitCounter), 0u);
         EXPECT_TRUE(fixtures::pending_sound_commands(ram).empty());
         EXPECT_EQ(ram.load32(W::kMusicStopped), 1u);
         EXPECT_EQ(ram.load32(W::kMusicCut), 0u);
       }},
      {"a held stop of everything clears the table at completion",
       [](GuestRam& ram) {
         fill_loop_table(ram, 2);
         // With the wait flag set, even 0 ticks holds the command: 0 + 1 = 1, so a second frame is
         // needed before it completes and releases the wait count.
         ram.store32(W::kSoundWaitCount, 1);
         post_sound_command_entry(ram, C::kStopEverything, {0, 1});
       },
       {{"1/0/0"}, {}},
       [](GuestRam& ram) {
         EXPECT_EQ(ram.load32(Loops::kCount), 0u);
         EXPECT_EQ(ram.load32(W::kSoundWaitCount), 0u);
         EXPECT_EQ(ram.load32(W::kMusicCut), 1u);
       }},
      {"a listed looping effect again",
       [](GuestRam& ram) {
         // The table lists 1000 to 1002, so playing 1001 finds it and makes no event. The packet
         // asks for 5 ticks and a wait, yet nothing is held: the wait count is released in the
         // same frame and the counter stays 0.
         fill_loop_table(ram, 3);
         ram.store32(W::kSoundWaitCount, 1);
         post_sound_command_entry(ram, C::kPlaySound, {kLooping + 1, 100, 5, 0, 0, 1});
       },
       {{}},
       [](GuestRam& ram) {
         EXPECT_EQ(ram.load32(Loops::kCount), 3u);
         EXPECT_EQ(ram.load32(W::kSoundWaitCount), 0u);
         EXPECT_EQ(ram.load32(W::kWaitCounter), 0u);
       }},
      {"a ninth looping effect",
       [](GuestRam& ram) {
         // Ids 1000 to 1007 fill all 8 entries. The play of 1009 first stops the oldest, 1000,
         // then the rest move down one place and the new sound takes entry 7.
         fill_loop_table(ram, 8);
         // The words of a play packet used here are id, volume, ticks and pan, with the wait flag
         // last. That is why entry 7 ends up with volume 70 and pan 20.
         post_sound_command_entry(ram, C::kPlaySound, {kLooping + 9, 70, 0, 20, 0, 0});
       },
       {{"3/1000/0", "0/1009/0"}},
       [](GuestRam& ram) {
         EXPECT_EQ(ram.load32(Loops::kCount), 8u);
         EXPECT_EQ(ram.load32(Loops::entry(0) + Loops::kSoundId), kLooping + 1);
         EXPECT_EQ(ram.load32(Loops::entry(7) + Loops::kSoundId), kLooping + 9);
         EXPECT_EQ(ram.load32(Loops::entry(7) + Loops::kVolume), 70u);
         EXPECT_EQ(ram.load32(Loops::entry(7) + Loops::kPan), 20u);
         EXPECT_EQ(ram.load32(Loops::entry(7) + Loops::kPitch), Loops::kNone);
       }},
      {"a one-shot effect that waits for its fade-in",
       [](GuestRam& ram) {
         // Two ticks are stored as 3, so the play starts in the first frame and its command leaves
         // the ring in the fourth.
         post_sound_command_entry(ram, C::kPlaySound, {kOneShot, 100, 2, 0, 0, 1});
       },
       {{"0/3/2"}, {}, {}, {}},
       [](GuestRam& ram) {
         EXPECT_EQ(ram.load32(W::kLastOneShot), kOneShot);
         EXPECT_TRUE(fixtures::pending_sound_commands(ram).empty());
       }},
      {"a one-shot effect with a wait flag and no ticks only releases",
       [](GuestRam& ram) {
         // Both commands run in one frame and each releases the count once, 3 to 2 to 1. The id
         // 0xFFFFFFFF makes no event, but its wait flag is still honoured.
         ram.store32(W::kSoundWaitCount, 3);
         post_sound_command_entry(ram, C::kPlaySound, {kOneShot, 100, 0, 0, 0, 1});
         post_sound_command_entry(ram, C::kPlaySound, {0xFFFFFFFF, 0, 0, 0, 0, 1});
       },
       {{"0/3/0"}},
       [](GuestRam& ram) { EXPECT_EQ(ram.load32(W::kSoundWaitCount), 1u); }},
      {"the current music again",
       [](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStartMusic, {80, 30, 0}, "k1a001.ogg");
         // Both words start at 1 so that the check can see that starting music resets them to 0.
         ram.store32(W::kMusicStopped, 1);
         ram.store32(W::kMusicCut, 1);
       },
       {{"4/0/30"}},
       [](GuestRam& ram) {
         EXPECT_EQ(music_name(ram, W::kMusicName), "k1a001.ogg");
         EXPECT_EQ(music_name(ram, W::kRequestedMusicName), "k1a001.ogg");
         EXPECT_EQ(ram.load32(W::kMusicVolume), 80u);
         EXPECT_EQ(ram.load32(W::kRequestedMusicVolume), 80u);
         EXPECT_EQ(ram.load32(W::kRequestedMusicFade), 30u);
         EXPECT_EQ(ram.load32(W::kMusicStopped), 0u);
         EXPECT_EQ(ram.load32(W::kMusicCut), 0u);
         // The same music once more: no event and the words stay.
         ram.store32(W::kMusicStopped, 5);
         // The values 5 and 6 are ones the start above would not leave behind, so any write to
         // either word would show.
         ram.store32(W::kMusicCut, 6);
         // Asks for volume 20 where 80 is stored. The check that 80 remains shows that a repeated
         // name skips the volume update as well.
         post_sound_command_entry(ram, C::kStartMusic, {20, 0, 0}, "k1a001.ogg");
         Records records;
         std::vector<SourceSoundEvent> events;
         interpret_source_sound_commands(ram, records.lookup(), events);
         EXPECT_TRUE(events.empty());
         EXPECT_EQ(ram.load32(W::kMusicStopped), 5u);
         EXPECT_EQ(ram.load32(W::kMusicCut), 6u);
         EXPECT_EQ(ram.load32(W::kMusicVolume), 80u);
       }},
      {"volume, pan, pitch and music volume",
       [](GuestRam& ram) {
         fill_loop_table(ram, 2);
         ram.store32(W::kStereo, 1);
         // These five commands are handled in one frame, and their events come out in ring order.
         // Volume, pan and pitch packets are {id, value, ticks, wait flag}; music volume and stop
         // sound are one word shorter.
         post_sound_command_entry(ram, C::kVolume, {kLooping + 1, 10, 4, 0});
         // 0xFFFFFF9C is -100 as a 32-bit two's complement number, and the table keeps that raw
         // word.
         post_sound_command_entry(ram, C::kPan, {kLooping + 1, 0xFFFFFF9C, 0, 0});
         post_sound_command_entry(ram, C::kPitch, {kLooping, 1200, 6, 0});
         post_sound_command_entry(ram, C::kMusicVolume, {40, 9, 0});
         post_sound_command_entry(ram, C::kStopSound, {kLooping, 7, 0});
       },
       {{"6/1001/4", "5/1001/0", "9/1000/6", "7/0/9", "3/1000/7"}},
       [](GuestRam& ram) {
         EXPECT_EQ(ram.load32(Loops::kCount), 1u);
         // Sound 1001 was changed while it sat in entry 1. The last command then removed 1000 from
         // entry 0, so 1001 moved down with its new volume and pan, and the vacated entry 1 is
         // marked with kNone.
         EXPECT_EQ(ram.load32(Loops::entry(0) + Loops::kSoundId), kLooping + 1);
         EXPECT_EQ(ram.load32(Loops::entry(0) + Loops::kVolume), 10u);
         EXPECT_EQ(ram.load32(Loops::entry(0) + Loops::kPan), 0xFFFFFF9Cu);
         EXPECT_EQ(ram.load32(Loops::entry(1) + Loops::kSoundId), Loops::kNone);
         EXPECT_EQ(ram.load32(W::kMusicVolume), 40u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam ram;
    // Puts the pitch constants in guest memory before the setup, since some cases send pitch
    // commands.
    fixtures::pitch_constant_data().place(ram);
    Records records;
    c.setup(ram);
    for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
      const std::vector<SourceSoundEvent> events =
          collect_source_sound_events(ram, records.lookup());
      EXPECT_EQ(summary(events), c.frames[frame]) << "frame " << frame;
    }
    // Whatever a frame did, the collector must have closed its transaction before the words are
    // read.
    EXPECT_FALSE(ram.in_transaction());
    c.check(ram);
  }
}

TEST(SourceSoundCommands, TheEventsCarryTheirFields) {
  GuestRam ram;
  fixtures::pitch_constant_data().place(ram);
  fill_loop_table(ram, 1);
  Records records;
  post_sound_command_entry(ram, C::kPlaySound, {kOneShot, 100, 0, 0, 0, 0});
  post_sound_command_entry(ram, C::kStartMusic, {80, 30, 0}, "bgm12");
  post_sound_command_entry(ram, C::kPitch, {kLooping, 1200, 6, 0});
  post_sound_command_entry(ram, C::kPan, {kLooping, 50, 2, 0});
  const std::vector<SourceSoundEvent> events = collect_source_sound_events(ram, records.lookup());
  // Must be an ASSERT: the lines below index up to events[3], and a shorter list would be read out
  // of bounds.
  ASSERT_EQ(events.size(), 4u);
  // The expected voice is routed with mono true because this test leaves kStereo unset.
  EXPECT_EQ(events[0], route_source_voice(record(), kOneShot, 100, 0, 0, true));
  SourceSoundEvent music;
  music.kind = SoundEventKind::kStartMusic;
  music.ticks = 30;
  music.name = "bgm12";
  music.music_volume = 80;
  EXPECT_EQ(events[1], music);
  // A pitch of 1200 becomes the factor 2.0, one octave up, in the event, while the loop table
  // keeps the raw 1200.
  EXPECT_EQ(events[2].pitch, 2.0f);
  EXPECT_EQ(ram.load32(Loops::entry(0) + Loops::kPitch), 1200u);
  SourceSoundEvent pan;
  pan.kind = SoundEventKind::kPan;
  pan.id = kLooping;
  pan.ticks = 2;
  // Entry 0 was filled with volume 50 and the packet asks for pan 50, so both fields expect the
  // same number.
  pan.volume = 50;
  pan.pan = 50;
  pan.mono = 1;
  EXPECT_EQ(events[3], pan);

  // A play whose volume a later change turns to 0 over some ticks starts silent.
  post_sound_command_entry(ram, C::kPlaySound, {kOneShot, 100, 0, 0, 0, 0});
  // Stands between the play and the volume change, so the search for a later change has to pass
  // over an unrelated command.
  post_sound_command_entry(ram, C::kMusicVolume, {40, 9, 0});
  post_sound_command_entry(ram, C::kVolume, {kOneShot, 0, 12, 0});
  EXPECT_EQ(collect_source_sound_events(ram, records.lookup()).front().volume, 0);
}

// A frame is all or nothing: when a command is refused, writes made earlier in the same frame must
// be undone too. Each case prepares a refusal, and the image is taken after setup so that only the
// collector's changes count.
TEST(SourceSoundCommands, ARefusedFrameLeavesGuestMemoryByteIdentical) {
  struct Case {
    const char* what;
    std::function<void(GuestRam&)> setup;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"13 characters of music name",
       [](GuestRam& ram) {
         // This stop is valid and is handled before the bad name is reached, so the case also
         // covers undoing a command that had already succeeded.
         post_sound_command_entry(ram, C::kStopMusic, {0, 0});
         post_sound_command_entry(ram, C::kStartMusic, {80, 0, 0}, "abcdefghijklm");
       },
       "Unrecovered audio path 0x1b2808 (music name)"},
      {"no music name",
       [](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStartMusic, {80, 0, 0}, "");
       },
       "Unrecovered audio path 0x1b2808 (music name)"},
      {"a sound without a prepared record",
       [](GuestRam& ram) {
         // Records has no id 5, so the lookup returns nullptr and the message names the id.
         post_sound_command_entry(ram, C::kPlaySound, {5, 100, 0, 0, 0, 0});
       },
       "SE_PLAY missing prepared original sound 5"},
      {"a loop table past 8",
       [](GuestRam& ram) {
         // The table has room for 8 entries. A count of 9 is refused even though the sound played
         // is a one-shot and not a looping one.
         ram.store32(Loops::kCount, 9);
         post_sound_command_entry(ram, C::kPlaySound, {kOneShot, 100, 0, 0, 0, 0});
       },
       kInvalidActiveLoopListMessage},
      {"a pan change on a loop table past 8",
       [](GuestRam& ram) {
         // The same bad count as for a play, but the pan and pitch commands each report it with a
         // message of their own.
         ram.store32(Loops::kCount, 9);
         post_sound_command_entry(ram, C::kPan, {kOneShot, 0, 0, 0});
       },
       kInvalidLoopTableOnPanMessage},
      {"a pitch change on a loop table past 8",
       [](GuestRam& ram) {
         ram.store32(Loops::kCount, 9);
         post_sound_command_entry(ram, C::kPitch, {kOneShot, 0, 0, 0});
       },
       kInvalidLoopTableOnPitchMessage},
      {"a pitch outside 16 bits",
       [](GuestRam& ram) {
         // 40000 lies above 32767, the largest signed 16-bit value.
         post_sound_command_entry(ram, C::kPitch, {kOneShot, 40000, 0, 0});
       },
       "Pitch outside signed cue range"},
      {"a command of another routine",
       [](GuestRam& ram) { post_sound_command_entry(ram, 0x140118, {}); },
       "Unrecovered audio path 0x140118 (pending source worker command)"},
      {"a held command of another routine",
       [](GuestRam& ram) {
         post_sound_command_entry(ram, 0x140118, {1, 1});
         // A nonzero wait counter marks the command at the front as already held. Setting it by
         // hand reaches the resume path without running a first frame, which is why the message
         // differs from the case above.
         ram.store32(W::kWaitCounter, 2);
       },
       "Unrecovered audio path 0x13f808 (suspended sound command)"},
      {"a held command whose wait flag is gone",
       [](GuestRam& ram) {
         // The last word, the wait flag, is 0 while the counter says the command is held. The two
         // contradict each other, so the frame is refused.
         post_sound_command_entry(ram, C::kStopSound, {kOneShot, 4, 0});
         ram.store32(W::kWaitCounter, 2);
       },
       "Unrecovered audio path 0x13f808 (suspended command mismatch)"},
      {"a read index past the ring", [](GuestRam& ram) { ram.store32(Ring::kReadIndex, 16); },
       kInvalidSoundRingIndexMessage},
      {"a queued packet of no command",
       [](GuestRam& ram) {
         fixtures::queue_sound_packet(ram, SoundCommandQueue::kStopMusic);
         // The packet is queued normally first and then its word is overwritten with 9, so the
         // kind is what gets refused and not the state of the queue.
         ram.store32(SoundCommandQueue::packet(0), 9);
       },
       kUnrecoveredPacketMessage},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    fixtures::pitch_constant_data().place(ram);
    Records records;
    c.setup(ram);
    const std::vector<std::uint8_t> before = image_of(ram);
    EXPECT_EQ(message_of([&] { collect_source_sound_events(ram, records.lookup()); }), c.message)
        << c.what;
    // Comparing with == inside EXPECT_TRUE prints the case name on failure and not the memory
    // bytes.
    EXPECT_TRUE(image_of(ram) == before) << c.what;
    EXPECT_FALSE(ram.in_transaction()) << c.what;
  }
  // Without a lookup function the first play asks for one.
  GuestRam ram;
  post_sound_command_entry(ram, C::kPlaySound, {kOneShot, 100, 0, 0, 0, 0});
  // A null lookup is an empty std::function, which throws when it is called. The queued play is
  // what makes the collector call it.
  EXPECT_THROW(collect_source_sound_events(ram, nullptr), std::bad_function_call);
}

TEST(RouteSourceVoice, PansLevelsAndDelaysTheTwoTaps) {
  // Gains are whole units divided by 16384. The units are truncated before the division: 12 x
  // 16383 / 16 = 12287.25 gives 12287.
  const float g12 = 12287.0f / 16384.0f;
  // Pan 0 and volume 100 on a volume word of 0x3FFF, no delays, stereo: both taps on channel 0
  // with 12 x 16383 / 16 = 12287 units on each side.
  const SourceSoundEvent centred = route_source_voice(record(), 7, 100, 5, 0, false);
  EXPECT_EQ(centred.kind, 0u);
  EXPECT_EQ(centred.id, 7u);
  EXPECT_EQ(centred.ticks, 5);
  for (const SourceVoiceTap& tap : centred.taps) {
    // A tap reads as channel, start delay, left gain, right gain.
    EXPECT_EQ(tap, (SourceVoiceTap{0, 0, g12, g12}));
  }
  EXPECT_EQ(centred.pitch, 1.0f);

  // Delays 3 and 5 on one channel: tap 1 starts 2 ticks later, each tap's far side cut to 1/8.
  const SourceSoundEvent delayed = route_source_voice(record(0, 0x0503), 7, 100, 0, 0, false);
  // The order of the integer steps matters: 12 / 8 gives 1 first, then 16383 / 16 gives 1023.
  // Multiplying before dividing by 8 would give 1535.
  const float g12_8 = static_cast<float>(12 / 8 * 16383 / 16) / 16384.0f;
  EXPECT_EQ(delayed.taps[0], (SourceVoiceTap{0, 0, g12, g12_8}));
  EXPECT_EQ(delayed.taps[1], (SourceVoiceTap{0, 2, g12_8, g12}));

  // A two-channel pair ignores the delays. Pan 100 x 0.01 truncates to just below 1.0: index 15,
  // one sixteenth on the left.
  const SourceSoundEvent right = route_source_voice(record(0x80, 0x0503, 2), 8, 100, 0, 100, false);
  // Level 15 gives 15 x 16383 / 16 = 15359 units and level 1 gives 1023. The two taps share these
  // gains but play channels 0 and 1 of the pair.
  const float right15 = 15359.0f / 16384.0f;
  const float left1 = 1023.0f / 16384.0f;
  EXPECT_EQ(right.taps[0], (SourceVoiceTap{0, 0, left1, right15}));
  EXPECT_EQ(right.taps[1], (SourceVoiceTap{1, 0, left1, right15}));
  // Mono gives every side level x 8 / 10.
  const SourceSoundEvent mono = route_source_voice(record(0x10), 9, 50, 0, -40, true);
  // Volume 50 halves 16383 to 8191, and 8191 x 8 / 10 truncates to 6552. The pan of -40 does not
  // change the mono gains, but the event still carries it.
  const float half = static_cast<float>(8191 * 8 / 10) / 16384.0f;
  EXPECT_EQ(mono.taps[0], (SourceVoiceTap{0, 0, half, half}));
  EXPECT_EQ(mono.looping, 1);
  EXPECT_EQ(mono.mono, 1);
  EXPECT_EQ(mono.pan, -40);
  EXPECT_EQ(mono.volume, 50);

  // Routing one tap alone must agree with the same tap of the full event. Only indexes 0 and 1
  // exist, so 2 throws.
  EXPECT_EQ(route_source_voice_tap(record(0, 0x0503), 100, 0, 1, false), delayed.taps[1]);
  EXPECT_THROW(route_source_voice_tap(record(), 100, 0, 2, false), std::out_of_range);

  // A delay byte of 0xFF is refused in either position, low byte here and high byte below.
  EXPECT_EQ(message_of([] { route_source_voice(record(0, 0x00FF), 1, 100, 0, 0, false); }),
            "Unrecovered audio path 0x1d2f34 (unsupported voice delay)");
  EXPECT_EQ(message_of([] { route_source_voice(record(0, 0xFF00), 1, 100, 0, 0, false); }),
            "Unrecovered audio path 0x1d2f34 (unsupported voice delay)");
  // In order: no channels, the pair flag 0x80 with a single channel, a lower pitch_volume half of
  // 0, and one of 0x1000, just above the accepted 0x0FFF.
  for (const SoundRecord& bad : {record(0, 0, 0), record(0x80, 0, 1), record(0, 0, 1, 0x3FFF0000),
                                 record(0, 0, 1, 0x3FFF1000)}) {
    EXPECT_EQ(message_of([&] { route_source_voice(bad, 1, 100, 0, 0, false); }),
              kInvalidSoundRoutingMessage);
  }
}

TEST(PlaySystemMenuOneShot, RoutesAPreparedOneShotAndNotesIt) {
  GuestRam ram;
  ram.store32(W::kStereo, 1);
  // Starts at 9 so that the reset to 0 is visible.
  ram.store32(W::kLastOneShotWord, 9);
  Records records;
  const SourceSoundEvent event = play_system_menu_one_shot(ram, kOneShot, 60, records.lookup());
  EXPECT_EQ(event, route_source_voice(record(), kOneShot, 60, 0, 0, false));
  EXPECT_EQ(ram.load32(W::kLastOneShot), kOneShot);
  EXPECT_EQ(ram.load32(W::kLastOneShotWord), 0u);
  // A looping sound and an id without a record are refused with the same message.
  for (const std::uint32_t id : {kLooping, 4u}) {
    EXPECT_EQ(message_of([&] { play_system_menu_one_shot(ram, id, 60, records.lookup()); }),
              kMenuOneShotMessage)
        << id;
  }
}

TEST(SoundWorkerBookkeeping, TheLoopTableTheWaitCountAndTheHold) {
  GuestRam ram;
  fill_loop_table(ram, 3);
  // Removing the middle of three entries pulls 1002 with its volume 52 into entry 1, and entry 2
  // is marked with kNone.
  remove_loop_sound(ram, kLooping + 1);
  EXPECT_EQ(ram.load32(Loops::kCount), 2u);
  EXPECT_EQ(ram.load32(Loops::entry(1) + Loops::kSoundId), kLooping + 2);
  EXPECT_EQ(ram.load32(Loops::entry(1) + Loops::kVolume), 52u);
  EXPECT_EQ(ram.load32(Loops::entry(2) + Loops::kSoundId), Loops::kNone);
  // Id 77 is not listed, so the removal changes nothing and is not an error.
  remove_loop_sound(ram, 77);
  EXPECT_EQ(ram.load32(Loops::kCount), 2u);
  clear_loop_sound_table(ram);
  EXPECT_EQ(ram.load32(Loops::kCount), 0u);
  EXPECT_EQ(ram.load32(Loops::kEntries), Loops::kNone);
  ram.store32(Loops::kCount, 9);
  EXPECT_EQ(message_of([&] { remove_loop_sound(ram, 1); }), kInvalidLoopCountMessage);

  // The count is lowered by one as a 32-bit word and a negative result becomes 0. So 0x80000000
  // wraps to 0x7FFFFFFF, which is positive and stays, while 0x80000001 becomes 0x80000000, which
  // is negative and ends as 0.
  for (const auto& [count, after] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 0}, {1, 0}, {2, 1}, {0x80000000u, 0x7FFFFFFFu}, {0x80000001u, 0}}) {
    ram.store32(W::kSoundWaitCount, count);
    release_sound_wait(ram);
    EXPECT_EQ(ram.load32(W::kSoundWaitCount), after) << count;
  }
  ram.store32(W::kWaitCounter, 5);
  // The hold needs ticks + 1 to fit a signed 32-bit word. 0x7FFFFFFF would overflow, so the call
  // returns false and leaves the counter at 5; one tick less still fits.
  EXPECT_FALSE(hold_sound_command(ram, 0x7FFFFFFF));
  EXPECT_EQ(ram.load32(W::kWaitCounter), 5u);
  EXPECT_TRUE(hold_sound_command(ram, 0x7FFFFFFE));
  EXPECT_EQ(ram.load32(W::kWaitCounter), 0x7FFFFFFFu);
}

TEST(DrainSourceWorkerRing, TakesPlainStopsOfAnIdleSoundStateOnly) {
  GuestRam ram;
  // Starting at index 14 puts the two commands in slots 14 and 15 of the 16-slot ring, so the read
  // index must wrap to 0.
  fixtures::reset_sound_ring(ram, 14);
  post_sound_command_entry(ram, C::kStopEverything, {0, 0});
  post_sound_command_entry(ram, C::kStopEverything, {0, 0});
  EXPECT_EQ(drain_source_worker_ring(ram), 2u);
  EXPECT_EQ(ram.load32(Ring::kReadIndex), 0u);
  EXPECT_EQ(ram.load32(W::kMusicCut), 1u);
  EXPECT_EQ(ram.load32(W::kMusicStopped), 1u);
  EXPECT_EQ(ram.load32(Loops::kEntries), Loops::kNone);
  // With the ring empty a second drain takes nothing and returns 0.
  EXPECT_EQ(drain_source_worker_ring(ram), 0u);

  struct Case {
    std::function<void(GuestRam&)> setup;
    std::string message;
  };
  // The drain accepts less than the collector does. Each case breaks one condition and expects its
  // own message, with guest memory left as it was.
  const std::vector<Case> cases = {
      {[](GuestRam& ram) {
         // The collector handles this command, but the drain refuses it and quotes the command
         // word in the message.
         post_sound_command_entry(ram, C::kStopMusic, {0, 0});
       },
       "Unrecovered audio path 0x140988 (pending source worker command)"},
      {[](GuestRam& ram) {
         // 30 ticks make this a timed stop, which the drain does not carry out.
         post_sound_command_entry(ram, C::kStopEverything, {30, 0});
       },
       "Unrecovered audio path 0x1b0028 (timed stop or completion)"},
      {[](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStopEverything, {0, 0});
         ram.store32(0x1E4C44C, 1);
       },
       "Unrecovered audio path 0x1b06f8 (pending PS2 device packets)"},
      {[](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStopEverything, {0, 0});
         ram.store32(0x212D00, 1);
       },
       "Unrecovered audio path 0x1b40c8 (active or transitioning BGM)"},
      {[](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStopEverything, {0, 0});
         ram.store32(Loops::kCount, 1);
       },
       "Unrecovered audio path 0x1b1e88 (active SE list)"},
      {[](GuestRam& ram) {
         post_sound_command_entry(ram, C::kStopEverything, {0, 0});
         // The nonzero word lies 96 x 8 = 768 bytes past 0x1E6C010, so looking at the first word
         // alone would miss it.
         ram.store32(0x1E6C010 + 96 * 8, 1);
       },
       "Unrecovered audio path 0x1d2c48 (active device voice)"},
  };
  for (const Case& c : cases) {
    GuestRam fresh;
    c.setup(fresh);
    const std::vector<std::uint8_t> before = image_of(fresh);
    EXPECT_EQ(message_of([&] { drain_source_worker_ring(fresh); }), c.message);
    EXPECT_TRUE(image_of(fresh) == before) << c.message;
  }
}

}  // namespace
}  // namespace hq7
