#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "fixtures/resume_check.h"
#include "guest/game_settings.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/pad_record.h"
#include "persist/save_module_words.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_trace;
using S = GameSettings;

constexpr std::uint32_t kPostSoundOutput = 0x1B0ED0;
constexpr std::uint32_t kImage = 0x301000;

// The sound output command: its argument into the trace.
std::uint64_t post_sound_output(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  fixtures::append_trace(g, ctx.w(kA0));
  return g.ret();
}

std::array<std::uint32_t, S::kWordCount> settings(GuestRam& ram) {
  std::array<std::uint32_t, S::kWordCount> words{};
  for (std::uint32_t i = 0; i < S::kWordCount; ++i) words[i] = ram.load32(S::kAddress + 4 * i);
  return words;
}

class GameStateTest : public ::testing::Test {
 protected:
  GameStateTest() {
    register_game_state_routines(machine_.table);
    // The vibration accessors resolve their port through the pad library, so the game state module
    // is not enough for them.
    register_pad_library(machine_.table);
    machine_.table.add(kPostSoundOutput, post_sound_output);
    for (std::uint32_t i = 0; i < S::kWordCount; ++i) {
      ram().store32(S::kAddress + 4 * i, S::kInitial[i]);
    }
  }
  GuestRam& ram() { return machine_.ram; }
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    return call_guest_plain(machine_.dispatcher(), ram(), routine, a0, a1, nullptr);
  }

  fixtures::GuestMachine machine_;
};

// Words 0 to 3 are the settings and words 4 to 6 their change flags. The setters raise word 4, the
// sound output setter also word 5, even for an unchanged value, and the vibration setter also word
// 6. The command is posted when the sound output differs from the old word, and it carries 0 or 1:
// 0x80000000 is stored whole but posted as 1.
TEST_F(GameStateTest, SettingsAccessors) {
  using Words = std::array<std::uint32_t, S::kWordCount>;
  struct Case {
    const char* name;
    std::function<void(GuestRam&)> prepare;
    std::uint32_t routine;
    std::uint32_t a0;
    std::uint32_t a1;
    std::uint64_t v0;
    Words after;
    std::vector<std::uint32_t> posted;
  };
  // An image holds all seven words, change flags included, and loading copies them as they are.
  // The command is posted just when word 0 differs from the record's.
  const auto image = [](std::array<std::uint32_t, 7> words) {
    return [words](GuestRam& ram) {
      for (std::uint32_t i = 0; i < 7; ++i) ram.store32(kImage + 4 * i, words[i]);
    };
  };
  // With this word at 1, logical port 0x10 resolves to port 1. The setter then writes word 2, and
  // the read answers 0 from that word, where port 0 would give the 1 of word 1.
  const auto logical_port_1 = [](GuestRam& ram) { ram.store32(PadRecord::kLogicalPorts, 1); };
  const std::vector<Case> cases = {
      {"sound output unchanged", nullptr, 0x15DE60, 1, 0, 1, {1, 1, 0, 1, 1, 1, 0}, {}},
      {"sound output to mono", nullptr, 0x15DE60, 0, 0, 1, {0, 1, 0, 1, 1, 1, 0}, {0}},
      {"sound output to 0x80000000",
       [](GuestRam& ram) { ram.store32(S::kAddress, 0); },
       0x15DE60,
       0x80000000,
       0,
       1,
       {0x80000000, 1, 0, 1, 1, 1, 0},
       {1}},
      {"sound output read", nullptr, 0x15DEC0, 0, 0, 1, {1, 1, 0, 1, 0, 0, 0}, {}},
      {"vibration of port 1", nullptr, 0x15DED0, 1, 1, 1, {1, 1, 1, 1, 1, 0, 1}, {}},
      {"vibration of logical port 0x10",
       logical_port_1,
       0x15DED0,
       0x10,
       5,
       1,
       {1, 1, 5, 1, 1, 0, 1},
       {}},
      {"vibration read through logical port",
       logical_port_1,
       0x15DF98,
       0x10,
       0,
       0,
       {1, 1, 0, 1, 0, 0, 0},
       {}},
      {"vibration read of port 0", nullptr, 0x15DF98, 0, 0, 1, {1, 1, 0, 1, 0, 0, 0}, {}},
      {"third setting", nullptr, 0x15DFC8, 7, 0, 1, {1, 1, 0, 7, 1, 0, 0}, {}},
      {"third setting read", nullptr, 0x15DFE8, 0, 0, 1, {1, 1, 0, 1, 0, 0, 0}, {}},
      {"load, same sound output",
       image({1, 0, 1, 0, 1, 1, 1}),
       0x15E038,
       kImage,
       0,
       1,
       {1, 0, 1, 0, 1, 1, 1},
       {}},
      {"load, mono",
       image({0, 0, 0, 2, 0, 0, 0}),
       0x15E038,
       kImage,
       0,
       1,
       {0, 0, 0, 2, 0, 0, 0},
       {0}},
      {"change flags cleared",
       [](GuestRam& ram) {
         for (std::uint32_t i = 4; i < 7; ++i) ram.store32(S::kAddress + 4 * i, 9);
       },
       0x15E0D8,
       0,
       0,
       0,
       {1, 1, 0, 1, 0, 0, 0},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t i = 0; i < S::kWordCount; ++i) {
      ram().store32(S::kAddress + 4 * i, S::kInitial[i]);
    }
    // The cases share one machine, so a port mapping or a posted command would carry over into the
    // next case. A zero at the trace's base empties it.
    ram().store32(PadRecord::kLogicalPorts, 0);
    ram().store32(fixtures::kTraceBase, 0);
    if (c.prepare) c.prepare(ram());
    const std::uint64_t v0 = run(c.routine, c.a0, c.a1);
    if (c.routine != 0x15E0D8) {
      EXPECT_EQ(v0, c.v0);
    }
    EXPECT_EQ(settings(ram()), c.after);
    EXPECT_EQ(read_trace(ram()), c.posted);
  }
  // The save data keeps the record's first words.
  EXPECT_EQ(CheckpointSources::kSettings, S::kAddress);
  EXPECT_EQ(CheckpointSources::kInitialSettings, S::kInitial);
}

TEST_F(GameStateTest, ModeFlags) {
  struct Case {
    std::uint32_t set, clear, read, word;
  };
  for (const Case& c : {Case{0x141538, 0x141548, 0x141550, 0x2362C0},
                        Case{0x141DA8, 0x141DB8, 0x141DC0, 0x2362D0}}) {
    SCOPED_TRACE(c.word);
    run(c.set);
    EXPECT_EQ(ram().load32(c.word), 1u);
    EXPECT_EQ(run(c.read), 1u);
    run(c.clear);
    EXPECT_EQ(ram().load32(c.word), 0u);
    EXPECT_EQ(run(c.read), 0u);
  }
  EXPECT_EQ(ram().load32(0x2362C0) | ram().load32(0x2362D0), 0u);
}

// Draws between the save and the restore leave the generator as it was: the draws repeat.
TEST_F(GameStateTest, RandomStatePairRestoresTheSequence) {
  using R = GuestRandomState;
  fixtures::GuestRandomData{}.install(ram());
  init_guest_random(ram(), 1234);
  // 700 is 624 + 76, so the state is saved part way through a block of words, where the index
  // matters as much as the words do.
  for (int i = 0; i < 700; ++i) GuestRandom::generate(ram());
  const auto state = [&] {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < R::kStateWordCount; ++i) {
      words.push_back(ram().load32(R::kStateWords + 4 * i));
    }
    words.push_back(ram().load32(R::kIndex));
    return words;
  };
  const std::vector<std::uint32_t> before = state();
  run(0x17AA90);
  EXPECT_EQ(ram().load32(R::kSeededWord), 1u);
  EXPECT_EQ(ram().load32(0x2388C4), before.back());
  // Draws as the routine 0x17AA28 makes them, across a regeneration of the state words.
  std::vector<std::int32_t> draws;
  for (int i = 0; i < 640; ++i) draws.push_back(GuestRandom::integer_between(ram(), 0, 9999));
  // Shows that the draws did change the state; without this, a restore that did nothing would
  // pass.
  EXPECT_NE(state(), before);
  run(0x17AAD8);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(ram().load32(R::kSeededWord), 0u);
  for (const std::int32_t draw : draws)
    ASSERT_EQ(GuestRandom::integer_between(ram(), 0, 9999), draw);
}

TEST_F(GameStateTest, ThreadWordNeedsACardTaskAndAKnownThread) {
  DispatcherNativeServices native;
  machine_.parts.native_services = &native;
  // Gives record 3 to thread 42. Records are 16 bytes long, and the routine stores a1 in the word
  // at +8.
  ram().store32(kThreadRecords + 16 * 3, 42);
  const auto call = [&](std::uint32_t card_thread, std::uint32_t thread) {
    fixtures::HandRun run(machine_);
    run.memory.card_thread = card_thread;
    run.context.set_w(kA0, thread);
    run.context.set_w(kA1, 0x77);
    run.call(0x152B60, 0x104700);
  };
  // With card_thread at 0 the lookup is refused even for thread 42, which does have a record.
  EXPECT_EQ(message_of([&] { call(0, 42); }), "Thread lookup without native card task");
  call(0x103CA0, 42);
  EXPECT_EQ(ram().load32(kThreadRecords + 16 * 3 + 8), 0x77u);
  EXPECT_EQ(message_of([&] { call(0x103CA0, 43); }),
            "152B60 thread identifier has no thread record");
  // A missing record taken as address 0 would put the word at 0 + 8, so that address is checked.
  // Record 3 must still hold the value of the earlier call.
  EXPECT_EQ(ram().load32(8), 0u);
  EXPECT_EQ(ram().load32(kThreadRecords + 16 * 3 + 8), 0x77u);
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

TEST(GameStateResume, EachRoutineResumesAtItsReturnAddresses) {
  // Stereo, and an image of mono: both sound output writers post the command.
  const auto stereo = [](GuestRam& ram) {
    // The record starts at 1 while the argument and the image ask for 0. With equal values no
    // command would be posted, and there would be no return to resume at.
    ram.store32(S::kAddress, 1);
    ram.store32(kImage, 0);
  };
  const auto record = static_cast<std::int32_t>(kThreadRecords + 16 * 2);
  const fixtures::ResumeCase cases[] = {
      {"sound output changed", 0x15DE60, {0}, {{kPostSoundOutput, {0}}}, {}, stereo, 1},
      {"vibration set", 0x15DED0, {0x10, 1}, {{0x15F9E0, {1}}}, {}, nullptr, 1},
      {"vibration read", 0x15DF98, {0x10}, {{0x15F9E0, {1}}}, {}, nullptr, 1},
      {"settings loaded", 0x15E038, {kImage}, {{kPostSoundOutput, {0}}}, {}, stereo, 1},
      {"thread word", 0x152B60, {42, 9}, {{0x152848, {record}}}, {}, nullptr, 1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_game_state_routines),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
