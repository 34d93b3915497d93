// The scene requests: the request form over the scene state block, the active form (refused while
// busy, ended at the asset loader nothing serves in the product, and its preparation step over
// stand-ins), the filing of a sound list into the older slot, the refusals of a name or a list
// that would overrun its slot, and the resume points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "media/media_command_family.h"
#include "media/media_request_planner.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::RecordingStandIns;
using fixtures::StandInCall;
using fixtures::write_guest_text;
using S = SceneState;

// This entry has two forms, chosen by a3. With 0 it records a request; with 1 it prepares the
// scene at once. It takes the descriptor in a0, the name's address in a1, the refresh value in a2
// and the kind in t0.
constexpr std::uint32_t kRequest = 0x1375D8;
constexpr std::uint32_t kRequestScene = 0x1375B8;
constexpr std::uint32_t kFileSounds = 0x1378B0;
constexpr std::uint32_t kPreparationOpen = 0x1373B8;
constexpr std::uint32_t kForward = 0x137988;

constexpr std::uint32_t kStrcpy = 0x1FDB50;
constexpr std::uint32_t kLoadAssets = 0x1384B0;
constexpr std::uint32_t kSabStep = 0x146768;
constexpr std::uint32_t kSoundState = 0x140068;
constexpr std::uint32_t kReleaseSound = 0x140858;
constexpr std::uint32_t kOption = 0x175F78;
constexpr std::uint32_t kLoopingSound = 0x1B1598;
constexpr std::uint32_t kFileRequest = 0x145388;
// Reached when the file request answers 4. Its answer then becomes the answer of the whole active
// form, and no sound list is filed.
constexpr std::uint32_t kSabFileAnswer = 0x1467B8;
constexpr std::uint32_t kPlaySlot = 0x1403C0;
constexpr std::uint32_t kForwardTarget = 0x1379A0;

constexpr std::uint32_t kName = 0x250100;
constexpr std::uint32_t kDescriptor = 0x250000;
constexpr std::uint32_t kCallSite = 0x11DE98;

std::uint32_t at(std::uint32_t offset) { return S::at(offset); }

// A copy of all guest memory, for tests where a refusal must store nothing at all, inside or
// outside the scene block.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}
// Copies from the block's base through the word at kFadeEndRoutine; the added 4 takes in that last
// word.
std::vector<std::uint8_t> scene_block(const GuestRam& ram) {
  return {ram.bytes().begin() + S::kBase, ram.bytes().begin() + S::kBase + S::kFadeEndRoutine + 4};
}

class SceneRequestsTest : public ::testing::Test {
 protected:
  SceneRequestsTest() : stand_ins_(machine_.ram) {
    register_scene_routines(machine_.table);
    machine_.table.add(kStrcpy, fixtures::strcpy_stand_in);
    for (const std::uint32_t callee :
         {kLoadAssets, kSabStep, kSoundState, kReleaseSound, kOption, kLoopingSound, kFileRequest,
          kSabFileAnswer, kPlaySlot, kForwardTarget}) {
      stand_ins_.add(machine_.table, callee);
    }
  }
  GuestRam& ram() { return machine_.ram; }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(at(offset)); }
  void set_word(std::uint32_t offset, std::uint32_t value) { ram().store32(at(offset), value); }
  // A call of entry with a0 to a3 and t0, from the object code's request site.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2 = 0,
                    std::uint32_t a3 = 0, std::uint32_t t0 = 0, std::uint64_t v0 = 0) {
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    hand.context.set_w(kA2, a2);
    hand.context.set_w(kA3, a3);
    hand.context.set_w(kT0, t0);
    // The caller chooses the v0 the routine starts with. A routine that returns early without
    // setting an answer hands this value back, which is how the tests tell such a return from an
    // answer of 0.
    hand.context.r(kV0) = v0;
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }

  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
};

// A load phase other than 0 counts as a load in progress: phase 5 gives the answer 1 and a
// cancelled mark of 1, phase 0 gives 0 for both. Either way the phase ends at 0.
TEST_F(SceneRequestsTest, ARequestRecordsTheSceneAndCancelsALoadInProgress) {
  struct Case {
    const char* what;
    std::uint32_t phase;
    std::uint64_t v0;
    std::uint32_t cancelled;
  };
  for (const Case& c : {Case{"a load in progress", 5, 1, 1}, Case{"idle", 0, 0, 0}}) {
    SCOPED_TRACE(c.what);
    set_word(S::kLoadPhase, c.phase);
    // The pending descriptor has to differ from the one requested, or the request would change
    // nothing.
    set_word(S::kRequestedDescriptor, 0x240000);
    // This and the next two words start with leftovers, so the values checked below must have been
    // written by the request. The cancelled mark, for one, goes from 7 to 0 even when idle.
    set_word(S::kCancelledLoad, 7);
    set_word(S::kRequestCleared, 9);
    set_word(S::kPreservedSoundCount, 5);
    write_guest_text(ram(), kName, "sc01a");
    EXPECT_EQ(run(kRequest, kDescriptor, kName, 2, 0, 7), c.v0);
    EXPECT_EQ(word(S::kRequestedDescriptor), kDescriptor);
    EXPECT_EQ(read_guest_text(ram(), at(S::kRequestedName)), "sc01a");
    EXPECT_EQ(word(S::kRequestRefresh), 2u);
    EXPECT_EQ(word(S::kRequestKind), 7u);
    EXPECT_EQ(word(S::kRequestCleared), 0u);
    EXPECT_EQ(word(S::kPreservedSoundCount), 0u);
    EXPECT_EQ(word(S::kLoadPhase), 0u);
    EXPECT_EQ(word(S::kCancelledLoad), c.cancelled);
  }
  // Recording a request reaches none of the asset, sound or file routines; that work belongs to
  // the active form.
  EXPECT_TRUE(stand_ins_.calls().empty());
}

// A request for the descriptor already pending returns before any store. The load in phase 3 isn't
// cancelled, the preserved count stays 2, and v0 comes back as the 0x55 it went in with.
TEST_F(SceneRequestsTest, ThePendingDescriptorAgainChangesNothingNotEvenTheName) {
  set_word(S::kRequestedDescriptor, kDescriptor);
  set_word(S::kLoadPhase, 3);
  set_word(S::kPreservedSoundCount, 2);
  write_guest_text(ram(), at(S::kRequestedName), "old");
  write_guest_text(ram(), kName, "new");
  const std::vector<std::uint8_t> before = scene_block(ram());
  EXPECT_EQ(run(kRequest, kDescriptor, kName, 1, 0, 1, 0x55), 0x55u);
  EXPECT_TRUE(scene_block(ram()) == before);
}

// run leaves a2 and t0 at 0 here, so the refresh and kind of 1 come from the wrapper. The answer 1
// is the request's own, for the load in phase 2.
TEST_F(SceneRequestsTest, TheObjectCodesWrapperRequestsWithRefreshAndKindOne) {
  write_guest_text(ram(), kName, "op");
  set_word(S::kLoadPhase, 2);
  EXPECT_EQ(run(kRequestScene, kDescriptor, kName), 1u);
  EXPECT_EQ(word(S::kRequestedDescriptor), kDescriptor);
  EXPECT_EQ(word(S::kRequestRefresh), 1u);
  EXPECT_EQ(word(S::kRequestKind), 1u);
  EXPECT_EQ(word(S::kCancelledLoad), 1u);
  EXPECT_EQ(read_guest_text(ram(), at(S::kRequestedName)), "op");
}

// A preparation over the scene's resident rows: their names (sound numbers as text) and the sound
// states the stand-ins report.
struct PreparationCase {
  const char* what;
  std::vector<std::string> rows;
  // Answers of the sound state routine in the order of its calls, not one for each row: the single
  // row of the second case has two.
  std::vector<std::int32_t> states;
  std::vector<std::int32_t> looping;
  std::vector<std::int32_t> file_answers;
  // The preserved list before the preparation. Its sounds are filed too, even when no row names
  // them.
  std::vector<std::uint32_t> preserved_before;
  // The list expected in the sound slot, in order. Empty means that nothing may be filed at all.
  std::vector<std::uint32_t> filed;
  std::vector<std::uint32_t> preserved_after;
  // Indices of the rows handed to the release routine, not sound numbers.
  std::vector<std::uint32_t> released;
  // Shows which routine ended the preparation: 0x77 is scripted for the slot's play routine, 0x66
  // for the SAB routine.
  std::uint64_t v0;
};

TEST_F(SceneRequestsTest, AnActivePreparationFilesTheSoundsThatSurviveTheChange) {
  // In the first case sound 1005 is both a row and a preserved sound but is filed once, while 7 is
  // only preserved and comes after the rows' sounds. The text row bg.ipu adds no number to the
  // list.
  const PreparationCase cases[] = {
      {"released, kept and filed rows",
       {"9", "8", "1005", "12", "bg.ipu"},
       {2, 2, 1, 1, 1, 1, 3, 3},
       {1, 0},
       {0},
       {7, 1005},
       {1005, 12, 7},
       {7, 1005},
       {0},
       0x77},
      {"a kept sound joins the preserved ones",
       {"2001"},
       {1, 1},
       {1},
       {},
       {},
       {2001},
       {2001},
       {},
       0x77},
      {"a file request that hands over to the SAB routine",
       {"anim.sab", "3"},
       {3, 3},
       {},
       {4},
       {5},
       {},
       {5},
       {},
       0x66},
  };
  for (const PreparationCase& c : cases) {
    SCOPED_TRACE(c.what);
    stand_ins_.clear_log();
    // A nonzero word here would make the active form refuse as busy.
    ram().store32(MediaCommandWords::kPreparationBlock, 0);
    ram().store32(PlanRowEntry::kCountWord, static_cast<std::uint32_t>(c.rows.size()));
    for (std::uint32_t i = 0; i < c.rows.size(); ++i) {
      write_guest_text(ram(), PlanRowEntry::at(i), c.rows[i]);
      write_guest_text(ram(), PlanRowEntry::at(i) + PlanRowEntry::kMemberPath, "P/" + c.rows[i]);
    }
    set_word(S::kPreservedSoundCount, static_cast<std::uint32_t>(c.preserved_before.size()));
    for (std::uint32_t k = 0; k < c.preserved_before.size(); ++k)
      ram().store32(at(S::kPreservedSounds) + 4 * k, c.preserved_before[k]);
    // With both stamps equal the filing takes the first slot, so each case can look for its list
    // there.
    for (const std::uint32_t offset : {S::kSoundSlotStamps, S::kSoundSlotStamps + 4u,
                                       S::kSoundStampCounter, S::kSoundSlotCounts})
      set_word(offset, 0);
    stand_ins_.script(kSoundState, c.states);
    stand_ins_.script(kLoopingSound, c.looping);
    stand_ins_.script(kFileRequest, c.file_answers);
    stand_ins_.script(kPlaySlot, {0x77});
    stand_ins_.script(kSabFileAnswer, {0x66});
    write_guest_text(ram(), kName, "ad02");

    // The 1 in a3 selects the active form. The answer is that of the last routine reached.
    EXPECT_EQ(run(kRequest, kDescriptor, kName, 0, 1), c.v0);
    EXPECT_EQ(read_guest_text(ram(), at(S::kRequestedName)), "ad02");
    const StandInCall load = stand_ins_.calls_to(kLoadAssets).at(0);
    EXPECT_EQ(load.a0, kDescriptor);
    EXPECT_EQ(load.a1, kName);
    EXPECT_EQ(stand_ins_.calls_to(kSabStep).size(), 1u);
    std::vector<std::uint32_t> released;
    // The release routine gets an address in the row table. Taking off the table's start and
    // dividing by the row size turns it back into a row index.
    for (const StandInCall& call : stand_ins_.calls_to(kReleaseSound))
      released.push_back((call.a0 - PlanRowEntry::kTable) / PlanRowEntry::kSize);
    EXPECT_EQ(released, c.released);
    for (const StandInCall& call : stand_ins_.calls_to(kFileRequest)) {
      // A search held to position 0 is a test for a prefix: the file request must be given the
      // row's member path, here "P/" and the name, and not the bare name.
      EXPECT_EQ(read_guest_text(ram(), call.a0).rfind("P/", 0), 0u);
      EXPECT_EQ(call.a1, 1u);
    }
    const std::vector<StandInCall> filed = stand_ins_.calls_to(kPlaySlot);
    // When the SAB routine takes over, the play routine must not be called, and the preserved list
    // stays as it was.
    if (c.filed.empty()) {
      EXPECT_TRUE(filed.empty());
    } else {
      ASSERT_EQ(filed.size(), 1u);
      EXPECT_EQ(filed[0].a0, at(S::kSoundSlots));
      EXPECT_EQ(filed[0].a1, c.filed.size());
      std::vector<std::uint32_t> slot;
      for (std::uint32_t k = 0; k < c.filed.size(); ++k)
        slot.push_back(ram().load32(at(S::kSoundSlots) + 4 * k));
      EXPECT_EQ(slot, c.filed);
    }
    std::vector<std::uint32_t> preserved;
    for (std::uint32_t k = 0; k < word(S::kPreservedSoundCount); ++k)
      preserved.push_back(ram().load32(at(S::kPreservedSounds) + 4 * k));
    EXPECT_EQ(preserved, c.preserved_after);
  }
}

// Eighteen rows name sounds 100 to 117. The option refuses 100, then 101 to 116 fill the sixteen
// places and 117 is left out.
TEST_F(SceneRequestsTest, AnOptionThatRefusesOrAFullListSkipsAKeptSound) {
  ram().store32(PlanRowEntry::kCountWord, 18);
  for (std::uint32_t i = 0; i < 18; ++i)
    write_guest_text(ram(), PlanRowEntry::at(i), std::to_string(100 + i));
  stand_ins_.script(kSoundState, {1});
  // The option refuses the first row's sound; the other seventeen fill the list to 16.
  stand_ins_.script(kOption, {1, 0});
  // An answer other than 0 from the option is the refusal, so only the first row is turned away.
  write_guest_text(ram(), kName, "x");
  run(kRequest, kDescriptor, kName, 0, 1);
  // Sixteen and not seventeen: once the list is full, the looping routine isn't even asked about
  // the next row.
  EXPECT_EQ(stand_ins_.calls_to(kLoopingSound).size(), 16u);
  const StandInCall filed = stand_ins_.calls_to(kPlaySlot).at(0);
  EXPECT_EQ(filed.a1, 16u);
  EXPECT_EQ(ram().load32(filed.a0), 101u);
  // Byte 60 is the sixteenth and last word of the slot.
  EXPECT_EQ(ram().load32(filed.a0 + 60), 116u);
  EXPECT_EQ(stand_ins_.calls_to(kOption).at(0).a0, 20u);
}

// The busy test comes before every store, the name's copy included, so a refused call can simply
// be made again. v0 goes in as 9 to show that the 0 is a real answer.
TEST_F(SceneRequestsTest, ABusyActivePreparationAnswersZeroAndStoresNothing) {
  ram().store32(MediaCommandWords::kPreparationBlock, 1);
  write_guest_text(ram(), kName, "x");
  const std::vector<std::uint8_t> before = image_of(ram());
  EXPECT_EQ(run(kRequest, kDescriptor, kName, 0, 1, 0, 9), 0u);
  EXPECT_TRUE(image_of(ram()) == before);
  // The opening step alone gives the same verdict: 0 while the block's word is set, 1 once it is
  // clear.
  EXPECT_EQ(run(kPreparationOpen, 0, 0), 0u);
  ram().store32(MediaCommandWords::kPreparationBlock, 0);
  EXPECT_EQ(run(kPreparationOpen, 0, 0), 1u);
}

// In the product nothing serves the asset loader: the active form ends there, and the step's
// rollback leaves memory as it was.
TEST(SceneRequestsProduct, TheActiveFormEndsAtTheAssetLoader) {
  const SessionRuntime& runtime = fixtures::session_test_runtime();
  GuestRam ram;
  write_guest_text(ram, kName, "sc01a");
  ram.store32(MediaCommandWords::kPreparationBlock, 1);
  EXPECT_EQ(NestedGuestCall(runtime.dispatcher(), ram, kRequest, kDescriptor, kName, 0, 1, nullptr),
            0u);
  ram.store32(MediaCommandWords::kPreparationBlock, 0);
  // Taken after the test's own store, so only what the failed call wrote could show. The name is
  // copied before the loader is reached, so an equal image means that the copy was undone.
  const std::vector<std::uint8_t> before = image_of(ram);
  EXPECT_EQ(message_of([&] {
              NestedGuestCall(runtime.dispatcher(), ram, kRequest, kDescriptor, kName, 0, 1,
                              nullptr);
            }),
            "Unrecovered source function 0x001384b0 (VM call 0x1376b8 -> 0x1384b0)");
  EXPECT_TRUE(image_of(ram) == before);
  // The forwarding wrapper ends at its target likewise.
  EXPECT_EQ(message_of(
                [&] { NestedGuestCall(runtime.dispatcher(), ram, kForward, 8, 3, 0, 0, nullptr); }),
            "Unrecovered source function 0x001379a0 (VM call 0x137998 -> 0x1379a0)");
}

// Both slots start with stamp 40, and the tie goes to slot 0, which gets 41. Slot 1 is then the
// older and gets 42, after which slot 0, at 41, is the older again and gets 43.
TEST_F(SceneRequestsTest, FilingUsesTheOlderSlotAndAdvancesTheStamp) {
  const std::uint32_t list = 0x250200;
  for (std::uint32_t k = 0; k < 3; ++k) ram().store32(list + 4 * k, 1000 + k);
  set_word(S::kSoundStampCounter, 40);
  set_word(S::kSoundSlotStamps, 40);
  set_word(S::kSoundSlotStamps + 4, 40);
  stand_ins_.script(kPlaySlot, {5});
  struct Filing {
    std::uint32_t count;
    std::uint32_t slot;
  };
  std::uint32_t stamp = 40;
  for (const Filing f : {Filing{2, 0}, Filing{3, 1}, Filing{1, 0}}) {
    stand_ins_.clear_log();
    EXPECT_EQ(run(kFileSounds, list, f.count), 5u);
    ++stamp;
    // A slot holds 64 bytes, sixteen words of sound numbers.
    const std::uint32_t slot_list = at(S::kSoundSlots) + 64 * f.slot;
    const StandInCall played = stand_ins_.calls_to(kPlaySlot).at(0);
    EXPECT_EQ(played.a0, slot_list);
    EXPECT_EQ(played.a1, f.count);
    // The play routine sees the return address of the filing's own caller, so the filing jumps to
    // it as its last step, and the 5 it answers goes straight back to that caller.
    EXPECT_EQ(played.ra, kCallSite + 8);
    for (std::uint32_t k = 0; k < f.count; ++k)
      EXPECT_EQ(ram().load32(slot_list + 4 * k), 1000 + k);
    EXPECT_EQ(word(S::kSoundSlotCounts + 4 * f.slot), f.count);
    EXPECT_EQ(word(S::kSoundSlotStamps + 4 * f.slot), stamp);
    EXPECT_EQ(word(S::kSoundStampCounter), stamp);
  }
  // A count of 0 files nothing and returns at once.
  stand_ins_.clear_log();
  const std::vector<std::uint8_t> before = image_of(ram());
  // v0 comes back as the 3 it went in with, and neither the stamps nor the counter move.
  EXPECT_EQ(run(kFileSounds, list, 0, 0, 0, 0, 3), 3u);
  EXPECT_TRUE(stand_ins_.calls().empty());
  EXPECT_TRUE(image_of(ram()) == before);
}

// Input damaged just so: a name that fills its 64-byte slot without its NUL, a sound list longer
// than its slot. Nothing is stored; one character or word less is taken.
TEST_F(SceneRequestsTest, ANameOrAListThatWouldOverrunItsSlotIsRefused) {
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::size_t name_length;
    // The name's address for a request, the number of words for a filing.
    std::uint32_t a1;
    std::uint32_t active;
    // The error expected, or empty when the input must be taken.
    const char* message;
  };
  const char* const kNameMessage = "1375D8 scene name exceeds its slot";
  const char* const kListMessage = "1378B0 sound list exceeds its slot";
  const Case cases[] = {
      {"a request's name of 64", kRequest, 64, kName, 0, kNameMessage},
      {"a request's name of 200", kRequest, 200, kName, 0, kNameMessage},
      {"an active form's name of 64", kRequest, 64, kName, 1, kNameMessage},
      {"a request's name of 63", kRequest, 63, kName, 0, ""},
      {"a list of 17", kFileSounds, 0, 17, 0, kListMessage},
      {"a list of -1", kFileSounds, 0, 0xFFFFFFFF, 0, kListMessage},
      {"a list of 16", kFileSounds, 0, 16, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_guest_text(ram(), kName, std::string(c.name_length, 'n'));
    // Keeps a row from being skipped as a repeat of the pending descriptor, which would pass for a
    // refusal that stored nothing.
    set_word(S::kRequestedDescriptor, 0);
    const std::vector<std::uint8_t> before = image_of(ram());
    const std::uint32_t a0 = c.entry == kRequest ? kDescriptor : 0x250400;
    EXPECT_EQ(message_of([&] { run(c.entry, a0, c.a1, 0, c.active); }), c.message);
    if (std::string(c.message).empty()) {
      // An accepted input must have changed memory, so a call that quietly did nothing fails here.
      EXPECT_FALSE(image_of(ram()) == before);
    } else {
      EXPECT_TRUE(image_of(ram()) == before);
    }
  }
  // The longest name that fits is still whole at the end: the filings after it write to the sound
  // slots and leave the name alone.
  EXPECT_EQ(read_guest_text(ram(), at(S::kRequestedName)), std::string(63, 'n'));
}

TEST(SceneRequestsResume, EveryRoutineResumesAtTheReturnOfEachOfItsCalls) {
  // Phase 4 makes the request find a load in progress, so it runs through the cancelling path.
  const auto loading = [](GuestRam& ram) {
    ram.store32(at(S::kLoadPhase), 4);
    write_guest_text(ram, kName, "sc02");
  };
  // Four rows named 1000 to 1003, enough for one preparation to go through releasing, keeping and
  // filing.
  const auto rows = [](GuestRam& ram) {
    write_guest_text(ram, kName, "sc03");
    ram.store32(PlanRowEntry::kCountWord, 4);
    for (std::uint32_t i = 0; i < 4; ++i)
      write_guest_text(ram, PlanRowEntry::at(i), "100" + std::to_string(i));
  };
  const std::vector<fixtures::ResumeCase> cases = {
      {"request", kRequest, {kDescriptor, kName, 1, 0}, {{kStrcpy, {0}}}, {0x137568}, loading, 1},
      {"request through the wrapper",
       kRequestScene,
       {kDescriptor, kName},
       {{kStrcpy, {0}}, {0x137568, {1}}},
       {kRequest},
       loading,
       2},
      // Rows: released, released, kept (looping), filed by the file request, then the filing.
      {"active preparation",
       kRequest,
       {kDescriptor, kName, 0, 1},
       {{kPreparationOpen, {1}},
        {kStrcpy, {0}},
        {kLoadAssets, {0}},
        {kSabStep, {0}},
        {kSoundState, {2, 2, 1, 1, 3, 3}},
        {kReleaseSound, {0}},
        {kOption, {0}},
        {0x136A50, {1002}},
        {kLoopingSound, {1}},
        {kFileRequest, {0}},
        {kFileSounds, {9}}},
       {},
       rows,
       16},
      {"active preparation handed to the SAB routine",
       kRequest,
       {kDescriptor, kName, 0, 1},
       {{kPreparationOpen, {1}},
        {kStrcpy, {0}},
        {kLoadAssets, {0}},
        {kSabStep, {0}},
        {kSoundState, {3}},
        {kFileRequest, {4}},
        {kSabFileAnswer, {6}}},
       {},
       rows,
       8},
      {"filing", kFileSounds, {0x250200, 2}, {{kPlaySlot, {0}}}, {}, nullptr, 1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_scene_routines), std::vector<std::string>{});

  // An address within the request that no call returns to is refused with an error that names both
  // the routine and the address.
  fixtures::GuestMachine machine;
  register_scene_routines(machine.table);
  fixtures::HandRun hand(machine);
  EXPECT_EQ(message_of([&] { hand.run_translation(kRequest, 0x137644); }),
            "Translated routine 1375D8 cannot resume at 0x137644");
}

}  // namespace
}  // namespace hq7
