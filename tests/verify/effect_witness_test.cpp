/*
 * These tests feed hand-made inputs (words in a synthetic guest memory, solid-colour frames, plain
 * state structs) to the effect, wipe, letter, mesh and brightness checks and to the report writer.
 * The watch and counter objects gather state from one call to the next, so the order of calls and
 * the ticks passed in a test are part of its meaning. Failures are compared by exact message
 * through message_of, and reports by exact text, so rewording either in the verify code means
 * changing the strings here too.
 */
#include "verify/effect_witness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "verify/brightness_witness.h"
#include "verify/json_report.h"
#include "verify/letter_witness.h"
#include "verify/mesh_witness.h"
#include "verify/report_stream.h"
#include "verify/wipe_witness.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// Two separate regions of guest memory: the code under test finds the task pool through a pointer
// word and the manager through GuestRam's own setting, and ram_with_pool sets up both.
constexpr std::uint32_t kPool = 0x300000;
constexpr std::uint32_t kManager = 0x280000;

std::uint32_t task_at(std::uint32_t slot) { return EffectTaskPool::task(kPool, slot); }

// Writes just the active word and the draw routine, the two words the slot scans are tested on; a
// test that needs a mode or payload must store it itself.
void place_task(GuestRam& ram, std::uint32_t slot, std::uint32_t draw) {
  ram.store32(task_at(slot) + EffectTask::kActive, 1);
  ram.store32(task_at(slot) + EffectTask::kDrawRoutine, draw);
}

// The pool is reached through the word at kAddressWord, so a test can later store 0 there to take
// the pool away while its tasks stay in memory.
std::unique_ptr<GuestRam> ram_with_pool() {
  auto ram = std::make_unique<GuestRam>();
  ram->store32(EffectTaskPool::kAddressWord, kPool);
  ram->set_manager_address(kManager);
  return ram;
}

std::shared_ptr<const platform::RasterFrame> frame_of(std::uint32_t width, std::uint32_t height,
                                                      std::uint8_t fill) {
  // Four bytes per pixel, all set to fill, alpha included, so two frames of one size differ
  // exactly when their fills do. Widening width to size_t first keeps the product from being
  // computed in 32 bits.
  auto frame = std::make_shared<platform::RasterFrame>();
  frame->width = width;
  frame->height = height;
  frame->pixels.assign(std::size_t{width} * height * 4, fill);
  return frame;
}

TEST(EffectWitness, OnlyTheZoomWaitsForItsUpdateRoutineToClear) {
  for (const SceneEffectRow& row : kSceneEffectRows) {
    const bool zoom = std::string(row.name) == "zoom";
    // A set second argument is required of each row. The zoom also needs the third, its update
    // routine, to be 0: with 0x182400 still there it is unfinished, while the other rows are
    // already complete.
    EXPECT_EQ(scene_effect_completes(row, 1, 0x182400), !zoom) << row.name;
    EXPECT_TRUE(scene_effect_completes(row, 1, 0)) << row.name;
    EXPECT_FALSE(scene_effect_completes(row, 0, 0)) << row.name;
  }
  EXPECT_EQ(message_of([] { scene_effect_row(3); }), "Unknown original scene effect 3");
}

TEST(EffectWitness, AnEffectCompletingBeforeItsEighthCountedPassFails) {
  EffectPassCounter passes;
  // Only the first sighting returns true, and it fixes first_tick: the later sighting at 41071
  // leaves it at 41070.
  EXPECT_TRUE(passes.sight(41070));
  EXPECT_FALSE(passes.sight(41071));
  // Seven counted passes are one short, so the end check after this loop throws although its first
  // argument is true. The eighth count returns true, once, as the moment to capture.
  for (int pass = 1; pass < 8; ++pass) EXPECT_FALSE(passes.count());
  EXPECT_EQ(message_of([&] { check_scene_effect_end(true, passes, 41080); }),
            kSceneEffectIncompleteMessage);
  EXPECT_TRUE(passes.count());
  passes.mark_compared();
  EXPECT_FALSE(passes.count());  // later passes never capture again
  EXPECT_EQ(passes.first_tick(), 41070u);
  EXPECT_NO_THROW(check_scene_effect_end(true, passes, 41090));
  // The counter is satisfied by now, so this failure comes from the first argument alone.
  EXPECT_EQ(message_of([&] { check_scene_effect_end(false, passes, 41090); }),
            kSceneEffectIncompleteMessage);
  EXPECT_EQ(message_of([&] { check_incoming_slide_end(true, EffectPassCounter{}); }),
            kSlideIncompleteMessage);
}

TEST(EffectWitness, TheScansTakeTheLaterEffectAndTheEarlierWind) {
  auto ram = ram_with_pool();
  EXPECT_FALSE(find_effect_slot(*ram, 13, 23, 0x1825B8, true));
  // Slots 14 and 20 both match within 13 to 23, and the last argument, true, asks for the later
  // one, so 20 wins. Slot 22 is later still but has a different draw routine, and slot 5 lies
  // before the range.
  place_task(*ram, 14, 0x1825B8);
  place_task(*ram, 20, 0x1825B8);
  place_task(*ram, 22, 0x182188);  // another effect's draw
  place_task(*ram, 5, 0x1825B8);   // outside the scanned slots
  EXPECT_EQ(find_effect_slot(*ram, 13, 23, 0x1825B8, true), task_at(20));
  place_task(*ram, 3, 0x18F3E8);
  place_task(*ram, 7, 0x18F3E8);
  place_task(*ram, 10, 0x18F3E8);
  EXPECT_EQ(find_effect_slot(*ram, kWindMember.first_slot, kWindMember.end_slot, kWindMember.draw,
                             kWindMember.last_match),
            task_at(3));
  // Clearing the active word is enough to drop slot 3 from the scan even though its draw routine
  // is still stored, so the earliest match moves to slot 7.
  ram->store32(task_at(3) + EffectTask::kActive, 0);
  EXPECT_EQ(find_effect_slot(*ram, 0, 10, 0x18F3E8, false), task_at(7));
  // Slot 7 is still active in memory, but with a null pool pointer the scan has to return nothing
  // rather than read slots from address 0.
  ram->store32(EffectTaskPool::kAddressWord, 0);
  EXPECT_FALSE(find_effect_slot(*ram, 0, 10, 0x18F3E8, false));
}

TEST(EffectWitness, TheFeedbackPayloadIsItsRingCountAndTwoWords) {
  auto ram = ram_with_pool();
  constexpr std::uint32_t payload = 0x310000;
  // Each word holds 100 plus its index, so the expected list also proves which words are read and
  // in what order. Word 0 is then overwritten with the ring count.
  for (std::uint32_t word = 0; word < 16; ++word) ram->store32(payload + 4 * word, 100 + word);
  ram->store32(payload, 3);
  EXPECT_EQ(initial_payload(*ram, scene_effect_row(2), payload),
            (std::vector<std::uint32_t>{3, 101, 102, 103, 104}));
  EXPECT_EQ(initial_payload(*ram, scene_effect_row(1), payload).size(), 8u);
  EXPECT_EQ(initial_payload(*ram, scene_effect_row(0), payload).size(), 13u);
  // Row 2's length is the count plus two: 3 gives 5 words and 98 gives 100. A count of 99 would
  // need 101 words and is refused, which bounds the read when the count in memory is bad.
  ram->store32(payload, 98);
  EXPECT_EQ(initial_payload(*ram, scene_effect_row(2), payload).size(), 100u);
  ram->store32(payload, 99);
  EXPECT_EQ(message_of([&] { initial_payload(*ram, scene_effect_row(2), payload); }),
            kFeedbackRingMessage);
}

TEST(EffectWitness, TheTextWaitConfirmNeedsAWaitAndTheButtonUp) {
  auto ram = ram_with_pool();
  // A confirm is due when the word at kManager + 64 equals either of the values stored in these
  // two words; until that word is written it matches neither.
  ram->store32(0x235F34, 0x240000);
  ram->store32(0x235F38, 0x240100);
  EXPECT_FALSE(text_wait_confirm_due(*ram));
  ram->store32(kManager + 64, 0x240100);
  EXPECT_TRUE(text_wait_confirm_due(*ram));
  // The wait is still present here, so the held 0x2000 bit alone blocks the confirm. The 0x0040
  // bit, set below, does not.
  ram->store16(kPadWord, 0x2000);
  EXPECT_FALSE(text_wait_confirm_due(*ram));
  ram->store16(kPadWord, 0x0040);
  ram->store32(kManager + 64, 0x240000);
  EXPECT_TRUE(text_wait_confirm_due(*ram));
}

TEST(EffectWitness, AWindSeenInFourPassesIsCapturedButDoesNotRetire) {
  WindWatch wind;
  // The first three visible passes return false and the fourth, at 6998, returns true to ask for
  // the capture. The fifth returns false again, so the picture is taken once.
  for (std::uint64_t tick = 6995; tick < 6998; ++tick)
    EXPECT_FALSE(wind.visible(1, kWindCleanup, kComposedFrameBytes, tick));
  EXPECT_TRUE(wind.visible(1, kWindCleanup, kComposedFrameBytes, 6998));
  // The same call passes further down, once the pass at 6999 has been added: a wind seen four
  // times has been captured but is not yet accepted as retired.
  EXPECT_EQ(message_of([&] { wind.check_retired(true, 7000); }), kWindRetireMessage);
  EXPECT_FALSE(wind.visible(1, kWindCleanup, kComposedFrameBytes, 6999));
  // The tick must lie after the last visible pass: 6999 is that pass's own tick and fails, 7000
  // succeeds. The first argument must be true as well.
  EXPECT_EQ(message_of([&] { wind.check_retired(true, 6999); }), kWindRetireMessage);
  EXPECT_EQ(message_of([&] { wind.check_retired(false, 7000); }), kWindRetireMessage);
  EXPECT_NO_THROW(wind.check_retired(true, 7000));
  EXPECT_EQ(wind_report(wind, "local/pc-core/player/qa-captures/vi4v-wind-zh.png"),
            "{\"status\":\"verified-wind\",\"start_tick\":6800,\"first\":6995,\"last\":6999,"
            "\"visible_updates\":5,\"capture\":\"local/pc-core/player/qa-captures/"
            "vi4v-wind-zh.png\"}\n");
  // The parameters are checked on each pass, even after the capture: the first argument must be 1
  // and the cleanup routine kWindCleanup.
  EXPECT_EQ(message_of([&] { wind.visible(2, kWindCleanup, kComposedFrameBytes, 7000); }),
            kWindParametersMessage);
  EXPECT_EQ(message_of([&] { wind.visible(1, 0x18F700, kComposedFrameBytes, 7000); }),
            kWindParametersMessage);
  // The byte count must match a composed frame exactly, so neither a negative count nor a
  // half-width frame is taken.
  EXPECT_EQ(message_of([&] { wind.visible(1, kWindCleanup, -1, 7000); }), kWindFrameMessage);
  EXPECT_EQ(message_of([&] { wind.visible(1, kWindCleanup, 320 * 448 * 4, 7000); }),
            kWindFrameMessage);
}

TEST(EffectWitness, AReloadRoundDiffersInFramePcmOrMemory) {
  const auto snapshot = [](std::uint8_t fill, std::int16_t sample, const char* digest) {
    // Each call builds a new frame object, so the matching rounds below pass only if frames are
    // compared by their pixels and not by pointer.
    return ReloadSnapshot{frame_of(4, 2, fill), std::vector<std::int16_t>(3200, sample), digest};
  };
  int rounds = 0;
  run_reload_rounds(
      5,
      [&] {
        ++rounds;
        return snapshot(1, 2, "a");
      },
      [&] { return snapshot(1, 2, "a"); }, kSceneEffectReloadMessage);
  EXPECT_EQ(rounds, 5);
  const ReloadSnapshot good = snapshot(1, 2, "a");
  // Each bad snapshot spoils one part only: the pixels, the sound samples, the memory digest, or
  // the frame itself, which is missing. A comparison that skipped one part would let its variant
  // through.
  for (const ReloadSnapshot& bad : {snapshot(9, 2, "a"), snapshot(1, 7, "a"), snapshot(1, 2, "b"),
                                    ReloadSnapshot{nullptr, good.pcm, "a"}}) {
    rounds = 0;
    EXPECT_EQ(message_of([&] {
                // Rounds one and two return the good snapshot and the third the bad one. The count
                // of 3 checked afterwards shows that the run stops at the first difference instead
                // of finishing all five.
                run_reload_rounds(
                    5, [&] { return ++rounds < 3 ? good : bad; }, [&] { return good; },
                    kSlideReloadMessage);
              }),
              kSlideReloadMessage);
    EXPECT_EQ(rounds, 3);
  }
}

TEST(EffectWitness, TheEffectReportsAreOneLineEach) {
  // The largest 32-bit value must print as 4294967295 and not as -1, so the payload words have to
  // stay unsigned on their way into the report.
  const std::vector<std::uint32_t> payload{3, 0, 4294967295u};
  EXPECT_EQ(scene_effect_report(scene_effect_row(0), 41070, 41200, payload, "q/\"x\".png"),
            "{\"origin\":\"original cold-route checkpoint\",\"start_tick\":41062,\"factory\":"
            "\"0x182308\",\"first_tick\":41070,\"completed_tick\":41200,\"initial_payload\":[3,0,"
            "4294967295],\"reload_comparisons\":5,\"capture\":\"q/\\\"x\\\".png\",\"status\":"
            "\"verified\"}\n");
  EXPECT_EQ(incoming_slide_report(39870, 39950, "c.png"),
            "{\"origin\":\"original cold-route checkpoint\",\"start_tick\":39867,\"factory\":"
            "\"0x18aad8\",\"draw\":\"0x18aef8\",\"first_tick\":39870,\"released_tick\":39950,"
            "\"reload_comparisons\":5,\"capture\":\"c.png\",\"status\":\"verified\"}\n");
}

TEST(WipeWitness, AWipeShownOnlyHiddenOrInAnotherPhaseHasNoSurface) {
  const WipeScene& row = kWipeScenes[1];
  // One pair is hidden in the right phase, the other visible in the wrong one. Both passes count
  // as active updates but give no surface, so check fails although the wipe ran and retired.
  for (const auto& [hidden, phase] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {0, 1}}) {
    WipeWatch watch;
    watch.wipe_pass(hidden, phase, frame_of(640, 448, 3));
    watch.wipe_pass(hidden, phase, frame_of(640, 448, 3));
    EXPECT_FALSE(watch.idle_pass(1));  // the script still waits
    EXPECT_TRUE(watch.idle_pass(0));
    EXPECT_EQ(message_of([&] { watch.check(row); }),
              "di4 original scene 0x6362b wipe 0x6364d active updates 2 retired 1 source "
              "surface 0");
  }
  WipeWatch unseen;
  // An idle pass before the wipe has been seen is not its retirement; otherwise a wipe that never
  // ran would look finished.
  EXPECT_FALSE(unseen.idle_pass(0));
  EXPECT_EQ(message_of([&] { unseen.check(kWipeScenes[6]); }),
            "vi4v original scene 0x29a88 wipe 0x29aa9 active updates 0 retired 0 source "
            "surface 0");
}

TEST(WipeWitness, TheFirstShownSurfaceIsHashedAndWrittenInTheSceneObject) {
  WipeWatch watch;
  // A pass with no frame still counts as an update, which is why the object reports 3, but the
  // digest stays empty until a frame arrives.
  watch.wipe_pass(0, 0, nullptr);
  EXPECT_TRUE(watch.digest().empty());
  const auto first = frame_of(640, 448, 5);
  watch.wipe_pass(0, 0, first);
  watch.wipe_pass(0, 0, frame_of(640, 448, 6));  // later surfaces are not hashed
  EXPECT_TRUE(watch.idle_pass(0));
  EXPECT_NO_THROW(watch.check(kWipeScenes[1]));
  const std::string digest = platform::sha256_hex(first->pixels);
  EXPECT_EQ(watch.object(kWipeScenes[1]),
            "{\"game\":\"di4\",\"scene\":407083,\"command\":407117,\"draw_pc\":1628656,"
            "\"active_updates\":3,\"first_surface_sha256\":\"" +
                digest + "\"}");
  WipeWatch odd;
  EXPECT_EQ(message_of([&] { odd.wipe_pass(0, 0, frame_of(640, 480, 5)); }), kWipeSurfaceMessage);
  EXPECT_EQ(scene_frame_failure("di4", 407117, "Guest fault"), "di4 407117 Guest fault");
}

// The starting state for the letter tests. Active, done and draw_records keep their defaults, and
// a test of a drawing letter sets them itself.
LetterTaskState same_tick_task() {
  LetterTaskState task;
  task.task_class = 3;
  task.phase = 2;
  task.update = kLetterUpdate;
  task.cleanup = kLetterCleanup;
  task.payload = {5, 0, 0x240000, 0x41800000, 0x41800000, 0x41800000, 0x41800000, 0x41800000};
  return task;
}

TEST(LetterWitness, TheSameTickCaseReachesItsBoundaryThroughItsRetireCursor) {
  const LetterCase& seventh = kLetterCases[6];
  LetterCaseWatch watch(seventh);
  // This zero-duration case counts as processed until its first tick is recorded. A drawing case
  // does not, as the test of kLetterCases[0] shows.
  EXPECT_TRUE(watch.processed(0));
  watch.letter_task(same_tick_task(), 5000);
  EXPECT_FALSE(watch.processed(0));  // only before the first tick
  watch.mark_saved();
  watch.mark_switched();
  // The task starts and retires in the one tick 5000. Its cursor, 486649, is one past the site at
  // 486648, and that counts as the end here, since the done word is never set and completed stays
  // 0.
  watch.end_of_scan(5000, 486649);
  // The script must get to the source boundary, 486693, itself: one position short is not enough.
  EXPECT_FALSE(watch.reached(5001, 486692));
  EXPECT_TRUE(watch.reached(5001, 486693));
  EXPECT_NO_THROW(watch.check(true, {}));
  EXPECT_EQ(watch.object(),
            "{\"scene\":486627,\"site\":486648,\"duration\":0,\"first\":5000,\"completed\":0,"
            "\"retired\":5000,\"retired_cursor\":486649,\"draw_updates\":0,\"same_tick_on_off\":"
            "true,\"source_boundary\":486693,\"reached_boundary\":true,\"save_draw_equal\":true,"
            "\"language_ram_pcm_equal\":true}");
}

TEST(LetterWitness, ARetireCursorEqualToTheCasesIsNotPastIt) {
  LetterCaseWatch watch(kLetterCases[6]);
  watch.letter_task(same_tick_task(), 5000);
  watch.mark_switched();
  // The cursor still stands on the site, 486648, so the retirement does not count, even though the
  // later cursor 486700 is well beyond the boundary.
  watch.end_of_scan(5000, 486648);
  EXPECT_FALSE(watch.reached(5001, 486700));
  LetterCaseWatch fourth(kLetterCases[3]);  // no retire cursor: only a done word ends it
  LetterTaskState task = same_tick_task();
  task.active = 1;
  task.draw_records = kLetterDrawRecords;
  fourth.letter_task(task, 700);
  fourth.mark_switched();
  fourth.end_of_scan(700, 448470);
  // No letter was drawn in this scan, which retires the case, but its done word was never seen
  // set, so it cannot be reached.
  fourth.end_of_scan(701, 448480);
  EXPECT_FALSE(fourth.reached(702, 448490));
}

TEST(LetterWitness, ASameTickTaskMustKeepItsConstructorState) {
  // Each change is applied to a fresh good state and given to a new watch, so a message can come
  // only from that one change and not from an earlier failure.
  const auto fails = [](auto change) {
    LetterTaskState task = same_tick_task();
    change(task);
    LetterCaseWatch watch(kLetterCases[6]);
    return message_of([&] { watch.letter_task(task, 10); });
  };
  const std::string lost = "Same-tick letter ON/OFF lost constructor state";
  EXPECT_EQ(fails([](LetterTaskState& t) { t.payload[1] = 1; }), lost);
  EXPECT_EQ(fails([](LetterTaskState& t) { t.payload[2] = 0x250000; }), lost);
  EXPECT_EQ(fails([](LetterTaskState& t) { t.update = 0; }), lost);
  EXPECT_EQ(fails([](LetterTaskState& t) { t.done = 1; }), lost);
  EXPECT_EQ(fails([](LetterTaskState& t) { t.payload[7] = 0x41000000; }),
            "Zero-duration source alpha changed");
  EXPECT_EQ(fails([](LetterTaskState& t) { t.effect_record_active = true; }),
            "Same-tick source OFF left an effect record");
  EXPECT_EQ(fails([](LetterTaskState& t) { t.phase = 1; }),
            "Letter effect lost its source task class");
  EXPECT_EQ(fails([](LetterTaskState& t) { t.draw_records = 21; }),
            "Wrong original letter effect draws");
}

TEST(LetterWitness, ADrawingCaseCountsUpdatesAndFailsWithItsWholeState) {
  LetterCaseWatch watch(kLetterCases[0]);
  EXPECT_FALSE(watch.processed(0));
  LetterTaskState task = same_tick_task();
  task.active = 1;
  task.draw_records = 20;
  EXPECT_EQ(message_of([&] { watch.letter_task(task, 900); }),
            "Wrong original letter effect draws");
  task.draw_records = kLetterDrawRecords;
  watch.letter_task(task, 900);
  // A letter was seen in this same tick, so the scan does not retire the case. The scan at 961 has
  // none and records 961 and cursor 447760, after which another letter is taken for a later
  // instance.
  watch.end_of_scan(900, 447730);
  task.done = 1;
  watch.letter_task(task, 960);
  watch.end_of_scan(960, 447740);
  watch.end_of_scan(961, 447760);  // no letter drawn: retired
  EXPECT_EQ(message_of([&] { watch.letter_task(task, 962); }),
            "Letter test crossed into a later effect instance");
  watch.mark_saved();
  EXPECT_FALSE(watch.reached(962, 447790));  // not switched yet
  LetterScriptState script{447790, 0x240000, 0x240000, 0x240100, 0x2000};
  // The message mixes bases: cursors and ticks are decimal, while the context, manual and pad
  // words are hexadecimal without a prefix.
  EXPECT_EQ(message_of([&] { watch.check(false, script); }),
            "Letter effect 447727 first 900 completed 960 saved 1 switched 0 reached 0 cursor "
            "447790 context 240000 manual 240000,240100 pad 2000 retired 961 retired_cursor "
            "447760");
  watch.mark_switched();
  EXPECT_FALSE(watch.reached(960, 447790));  // the frame counter must pass the completed tick
  EXPECT_FALSE(watch.reached(962, 447781));
  EXPECT_TRUE(watch.reached(962, 447782));
}

TEST(LetterWitness, TheTaskReaderSeesAnActiveLetterEffectRecord) {
  auto ram = ram_with_pool();
  const std::uint32_t task = task_at(23);
  ram->store32(task + EffectTask::kMode, 3);
  ram->store32(task + EffectTask::kPayload, 0x320000);
  ram->store32(0x320000 + 28, 0x41800000);
  LetterTaskState state = read_letter_task(*ram, task);
  EXPECT_EQ(state.task_class, 3u);
  EXPECT_EQ(state.payload[7], 0x41800000u);
  EXPECT_FALSE(state.effect_record_active);
  // The fourth of the manager's 100-byte records, at offset 816 + 300 = 1116. Its id is at +4 and
  // its active word at +0; the id alone does not make it active.
  const std::uint32_t record = kManager + 816 + 3 * 100;
  ram->store32(record + 4, kLetterEffectId);
  EXPECT_FALSE(read_letter_task(*ram, task).effect_record_active);
  ram->store32(record, 1);
  EXPECT_TRUE(read_letter_task(*ram, task).effect_record_active);
}

TEST(MeshWitness, AMeshHiddenInEveryPassIsNeverSavedAndHasNoSurface) {
  MeshCaseWatch watch(kMeshCases[0]);
  for (std::uint64_t tick = 300; tick < 304; ++tick) watch.mesh_pass(tick);
  // 299473 is 0x491d1, the mesh command itself. The pass ends only with the cursor beyond it and
  // the wait word 0, so 299474 with a wait of 0 is the first to succeed.
  EXPECT_FALSE(watch.idle_pass(0, 299473));  // not past the command yet
  EXPECT_FALSE(watch.idle_pass(1, 299480));  // still waiting
  EXPECT_TRUE(watch.idle_pass(0, 299474));
  MeshScriptState script{299474, 0x240000, 0, 306};
  EXPECT_EQ(message_of([&] { watch.check(script); }),
            "Original mesh did not release its wait and preserve save/language state: di2 "
            "mesh0x491d1 cursor0x491d2 context0x240000 wait0x0 tick=306 first=300 active=4 "
            "retired=1 saved=0 switched=0 surface=0");
  // Running out of passes turns retired to 0 in the message, which tells a timeout from a mesh
  // that ended but was never saved or shown.
  watch.budget_ran_out();
  EXPECT_NE(message_of([&] { watch.check(script); }).find("retired=0 saved=0"), std::string::npos);
  EXPECT_FALSE(MeshCaseWatch(kMeshCases[0]).idle_pass(0, 299480));
}

TEST(MeshWitness, AFrameReturningToTheFirstPictureIsNoChangedComposition) {
  MeshCaseWatch watch(kMeshCases[2]);
  const MeshScriptState script{283420, 0, 1, 77};
  const auto first = frame_of(640, 448, 1);
  watch.mesh_pass(77);
  EXPECT_EQ(watch.composition(first, script, 0x300000), platform::sha256_hex(first->pixels));
  // Each frame is compared with the first picture, not the one before: fills 2 and 3 count, the
  // return to 1 does not, giving 2. Comparing neighbours would give 3.
  watch.composition(frame_of(640, 448, 2), script, 0x300000);
  watch.composition(frame_of(640, 448, 1), script, 0x300000);
  watch.composition(frame_of(640, 448, 3), script, 0x300000);
  EXPECT_EQ(watch.changed_compositions(), 2u);
  watch.mark_saved();
  watch.mark_switched();
  EXPECT_NO_THROW(watch.check(script));
  EXPECT_EQ(watch.object(90),
            "{\"game\":\"di4\",\"selector\":0,\"scene\":283392,\"command\":283415,"
            "\"prelude_scene\":283052,\"duration\":180,\"columns\":25,\"first\":77,\"ended\":90,"
            "\"active_updates\":1,\"changed_compositions\":2,\"first_surface_sha256\":\"" +
                platform::sha256_hex(first->pixels) +
                "\",\"save_draw_equal\":true,\"language_ram_pcm_equal\":true,"
                "\"original_wait_released\":true}");
  EXPECT_EQ(message_of([&] { watch.composition(frame_of(320, 224, 1), script, 0x3000c0); }),
            "Missing original mesh composition: di4 mesh0x45317 cursor0x4531c task0x3000c0 "
            "tick=77 image=1 dimensions=320x224");
  // Unlike the wipe watch, a missing frame is an error here, and the message leaves out the
  // dimensions because there are none to print.
  EXPECT_EQ(message_of([&] { watch.composition(nullptr, script, 0x3000c0); }),
            "Missing original mesh composition: di4 mesh0x45317 cursor0x4531c task0x3000c0 "
            "tick=77 image=0");
}

TEST(MeshWitness, TheTaskMustBeTheCrashWipeOfTheCasesGrid) {
  EXPECT_NO_THROW(check_mesh_task(kMeshCases[3], 2, kMeshUpdate, kMeshCleanup, 12 * 16));
  const std::string wrong = "Wrong original crash-wipe callbacks/grid";
  // The grid must be the case's own: 12 * 16 = 192 points. 400 is 25 * 16, the size for a case of
  // 25 columns.
  EXPECT_EQ(message_of([] { check_mesh_task(kMeshCases[3], 2, kMeshUpdate, kMeshCleanup, 400); }),
            wrong);
  EXPECT_EQ(message_of([] { check_mesh_task(kMeshCases[3], 0, kMeshUpdate, kMeshCleanup, 192); }),
            wrong);
  EXPECT_EQ(message_of([] { check_mesh_task(kMeshCases[3], 2, kMeshUpdate, 0, 192); }), wrong);
  // The budget is the duration plus 2400, here 180 + 2400 = 2580. A duration of -3000 must stop at
  // 0, as an unsigned result would otherwise wrap to a huge number of passes.
  EXPECT_EQ(mesh_pass_budget(kMeshCases[2]), 2580u);
  EXPECT_EQ(mesh_pass_budget({"di2", 1, 0, 0, 0, -2400, 12}), 0u);
  EXPECT_EQ(mesh_pass_budget({"di2", 1, 0, 0, 0, -3000, 12}), 0u);
}

TEST(BrightnessWitness, EachRightPressLowersTheLevelByTenAndRaisesTheBlend) {
  EXPECT_EQ(brightness_level(3), 70u);
  EXPECT_EQ(brightness_blend(3), 23u);
  EXPECT_EQ(brightness_level(5), 50u);
  EXPECT_EQ(brightness_blend(5), 39u);
  EXPECT_FALSE(r2_gate_open(0x100));
  EXPECT_FALSE(r2_gate_open(0x001));
  EXPECT_TRUE(r2_gate_open(0x301));
}

TEST(BrightnessWitness, ThePresentedPixelsAreTheCommittedImageBlendedTowardBlack) {
  platform::RasterFrame committed{
      2, 2, {200, 100, 50, 255, 255, 255, 255, 0, 10, 20, 30, 128, 1, 1, 1, 255}};
  const std::uint8_t* p = committed.pixels.data();
  // The blend keeps (128 - 39) / 128 of each channel, rounded down: 200, 100 and 50 become 139, 69
  // and 34, packed with the first channel highest.
  EXPECT_EQ(blended_pixel(p, 39), ((200u * 89 >> 7) << 16 | (100u * 89 >> 7) << 8 | 50u * 89 >> 7));
  EXPECT_EQ(blended_pixel(p + 4, 39), 0u);  // alpha 0 stays black
  EXPECT_EQ(unblended_pixel(p + 4), 0u);
  // Alpha is applied after the blend, and each step rounds down: 10 * 89 >> 7 is 6, then 6 * 128 /
  // 255 is 3. Swapping the steps could change the rounding.
  EXPECT_EQ(blended_pixel(p + 8, 39), ((10u * 89 >> 7) * 128 / 255) << 16 |
                                          ((20u * 89 >> 7) * 128 / 255) << 8 |
                                          (30u * 89 >> 7) * 128 / 255);
  std::vector<std::uint32_t> displayed;
  for (int at = 0; at < 4; ++at) displayed.push_back(blended_pixel(p + 4 * at, 39));
  const BrightnessPixels pixels = check_brightness_pixels(committed, displayed, 39);
  EXPECT_EQ(pixels.checked, 4u);
  EXPECT_EQ(pixels.changed, 3u);  // all but the transparent pixel
  // A single low bit is enough to fail: the comparison has no tolerance.
  displayed[3] ^= 1;
  EXPECT_EQ(message_of([&] { check_brightness_pixels(committed, displayed, 39); }),
            "Retail black blend differs from the presented image");
  displayed.pop_back();
  EXPECT_EQ(message_of([&] { check_brightness_pixels(committed, displayed, 39); }),
            "Brightness input did not coincide with a scene surface");
  // The image is already black, so the blend matches perfectly yet changes nothing. It is refused
  // because such a frame cannot show that the brightness setting had an effect.
  platform::RasterFrame clear{1, 1, {0, 0, 0, 255}};
  const std::vector<std::uint32_t> black{0};
  EXPECT_EQ(message_of([&] { check_brightness_pixels(clear, black, 39); }),
            "Brightness test did not change a visible source pixel");
}

TEST(BrightnessWitness, TheHelpLinesAndTheReport) {
  EXPECT_STREQ(brightness_help_lines(2)[1], "A darker background makes the text easier to read.");
  EXPECT_STREQ(brightness_help_lines(1)[0], "请参照这段文字的清晰度，调整背景亮度。");
  EXPECT_EQ(brightness_report({286720, 1000}, 17700, 100, "a\\b.png"),
            "{\"status\":\"verified-brightness\",\"start_tick\":17693,\"original_fix\":[0,7,15,"
            "23,31,39],\"checked_pixels\":286720,\"changed_pixels\":1000,\"input_tick\":17700,"
            "\"final_level\":100,\"capture\":\"a\\\\b.png\"}\n");
}

TEST(ReportStream, AStreamThatCannotBeWrittenFailsAtItsEnd) {
  fixtures::ScratchFolder folder;
  const auto path = folder.path() / "report.json";
  ReportStream report(path);
  report.write("{\"scenes\":[");
  report.flush_line("{}", kReportWriteMessage);
  report.write("]}");
  report.finish(kReportWriteMessage);
  const std::vector<std::uint8_t> written = fixtures::read_file(path);
  EXPECT_EQ(std::string(written.begin(), written.end()), "{\"scenes\":[{}\n]}");
  // The folder does not exist, but neither opening nor writing reports it. The error appears only
  // in finish, so a caller that leaves out finish would lose the failure.
  ReportStream missing(folder.path() / "absent" / "report.json");
  missing.write("{}");
  EXPECT_EQ(message_of([&] { missing.finish(kReportWriteMessage); }), kReportWriteMessage);
}

}  // namespace
}  // namespace hq7
