/*
 * Drives the scene worker one step at a time and checks what it leaves in guest RAM, in the
 * worker's slots and with the scripted media services. A request starts in phase 0; set-up leads
 * to phase 3, loading to phase 6 and the decoder hand-over to phase 8, after which a completion
 * commits the prepared generation. Phase 1 waits for cues and phase 2 for a countdown. Progress is
 * kept partly in guest words and partly in the slots, so a test of a later phase runs the earlier
 * steps first.
 */
#include "media/scene_asset_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/sab_file_builder.h"
#include "fixtures/scene_worker_slots.h"
#include "fixtures/scripted_media_services.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/sab_pool.h"
#include "media/source_media_active_backend.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::write_guest_text;

constexpr std::uint32_t kDescriptor = 0x310000;
constexpr std::uint32_t kOtherDescriptor = 0x311000;
constexpr std::uint32_t kPhase = 0x206250;
constexpr std::uint32_t kRequested = 0x20680C;
constexpr std::uint32_t kCompleted = 0x206810;
constexpr std::uint32_t kCancelled = 0x206814;
constexpr std::uint32_t kRefresh = 0x206818;
constexpr std::uint32_t kRequestName = 0x206CC4;
constexpr std::uint32_t kCurrentName = 0x206D04;
constexpr std::uint32_t kCompletedName = 0x206D44;
constexpr std::uint32_t kShownPrimary = 0x2070C2;
constexpr std::uint32_t kKeepShown = 0x2062A8;
constexpr std::uint32_t kImageShown = 0x2062BC;
constexpr std::uint32_t kCountdown = 0x236104;
constexpr std::uint32_t kCountdownStart = 0x23618C;
// Two display fields of 0x8C000 bytes lie back to back from here: 2 * 0x8C000 = 0x118000, ending
// at 0x1818000.
constexpr std::uint32_t kFields = 0x1700000;
constexpr std::uint32_t kFieldBytes = 0x118000;

class SceneAssetPreparationTest : public ::testing::Test {
 protected:
  SceneAssetPreparationTest() {
    fixtures::write_media_type_tables(ram(), {});
    // The sizes matter: 4000 for a.png turns up again in the load list, and 0 makes hole.png count
    // as unresolved. sab is a member with an initialiser, so it is already built when this body
    // runs.
    services.members = {{"GRA/a.png", 4000},
                        {"GRA/b.png", 4100},
                        {"GRA/blank.png", 900},
                        {"SOUND/k1a001.ogg", 8000},
                        {"SANM/walk.sab", sab.size()},
                        {"MOVIE/m.ipu", 5000},
                        {"MOVIE/s.pss", 5200},
                        {"GRA/hole.png", 0},
                        {"x.txt", 10},
                        {"SOUND/abcdefghijklm.ogg", 30}};
    services.files["SANM/walk.sab"] = sab.bytes;
    // These two words give the start of either field. The first and last bytes of the span and the
    // one just past it are marked, to tell an exact clear from one that stops short or runs over.
    ram().store32(0x236114, kFields);
    ram().store32(0x236118, kFields + 0x8C000);
    ram().store8(kFields, 0x5A);
    ram().store8(kFields + kFieldBytes - 1, 0x5A);
    ram().store8(kFields + kFieldBytes, 0x77);
    request(kDescriptor, {"a.png", "k1a001.ogg", "12", "walk.sab"});
  }

  GuestRam& ram() { return machine.ram; }
  // The slots live in the fixture and are lent anew for a call, so what one step records is there
  // for the next.
  SceneWorkerFields fields() { return worker.lend(services, dispatcher); }

  // A passive request as the game's request routine leaves it.
  void request(std::uint32_t descriptor, const std::vector<std::string>& names,
               const std::string& name = "scene01") {
    fixtures::write_scene_descriptor(ram(), descriptor, names);
    ram().store32(kRequested, descriptor);
    write_guest_text(ram(), kRequestName, name);
    ram().store32(kPhase, 0);
  }
  // One step inside a transaction that commits when the step succeeds.
  void step() {
    // If the step throws, commit is skipped and the guest writes are undone. The worker slots are
    // outside the transaction and keep what the step put there.
    GuestTransaction transaction(ram());
    prepare_scene_assets(ram(), fields());
    transaction.commit();
  }
  // The text of a step's failure; guest memory and the fields must be as before it.
  std::string failed_step() {
    // Suits only failures that leave both guest RAM and the worker slots alone. An empty result
    // means that the step succeeded, and the checks then say that it changed nothing.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    const fixtures::SceneWorkerSlots fields_before = worker;
    const std::string message = message_of([&] { step(); });
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
    EXPECT_TRUE(worker == fields_before);
    return message;
  }
  std::uint32_t phase() { return ram().load32(kPhase); }

  fixtures::GuestMachine machine;
  // Built from machine, so it has to stay declared after it: members are initialised in
  // declaration order.
  GuestCallDispatcher dispatcher = machine.dispatcher();
  fixtures::ScriptedMediaServices services;
  fixtures::BuiltSabFile sab = fixtures::SabFileBuilder().frames(2).build();
  fixtures::SceneWorkerSlots worker;
};

TEST_F(SceneAssetPreparationTest, PhasesZeroToEightThenNativeCompletion) {
  // The second entry is there to show that completion drops only the finished scene from the
  // prefetch list.
  worker.prefetch = {{"scene01", 9}, {"other", 4}};
  ram().store32(0x238764, 41);
  // Marker values: set-up carries 0xB0B0 over to 0x20627C and 0x1450 to 0x20633C.
  ram().store32(0x2361A8, 0xB0B0);
  ram().store32(0x236450, 0x1450);

  step();
  // Fresh start with no scene completed: fields cleared, set up at once.
  EXPECT_EQ(phase(), 3u);
  EXPECT_EQ(ram().load32(0x238764), 42u);
  EXPECT_EQ(ram().load8(kFields), 0);
  EXPECT_EQ(ram().load8(kFields + kFieldBytes - 1), 0);
  EXPECT_EQ(ram().load8(kFields + kFieldBytes), 0x77);
  EXPECT_EQ(ram().load32(kKeepShown), 0u);
  EXPECT_EQ(ram().load32(0x20627C), 0xB0B0u);
  EXPECT_EQ(ram().load32(0x20633C), 0x1450u);
  EXPECT_EQ(ram().load32(0x206380), 128u);
  EXPECT_EQ(ram().load32(0x2064A0), 1u);
  EXPECT_EQ(ram().load32(0x2367C4), 0xFFFFFFE0u);
  // Resident assets in plan order: 12, a.png, k1a001.ogg, walk.sab.
  EXPECT_EQ(ram().load32(0x206824), 4u);
  // Paths are stored in rows of 23 bytes, so row 1 begins at +23 and row 3 at +69. The plan puts
  // "12" first although the request names it third.
  EXPECT_EQ(read_guest_text(ram(), 0x206868), "SE/12");
  EXPECT_EQ(read_guest_text(ram(), 0x206868 + 23), "GRA/a.png");
  EXPECT_EQ(read_guest_text(ram(), 0x206868 + 69), "SANM/walk.sab");
  EXPECT_EQ(ram().load32(0x206BA4 + 4), 0x66u);
  EXPECT_EQ(ram().load32(0x206C34 + 12), 10u);
  EXPECT_EQ(ram().load32(0x206828 + 4 * 6), 1u);
  EXPECT_EQ(read_guest_text(ram(), kShownPrimary), "GRA/a.png");
  EXPECT_EQ(read_guest_text(ram(), 0x207094), "GRA/a.png");
  // Set-up only plans; the generation is made by the loading step.
  EXPECT_TRUE(services.generations.empty());

  step();
  // Loading: the load list, the generation, the SAB pool, the sounds; then the decoder.
  EXPECT_EQ(phase(), 6u);
  EXPECT_EQ(ram().load32(0x23870C), 5u);
  EXPECT_EQ(ram().load32(0x23B820), 0x22B420u);
  EXPECT_EQ(ram().load32(0x23B8B8), 0x5C0000u);
  // Asset 1 ties the tables together: this word points at path row 1, and the size word below
  // holds the 4000 listed for a.png in the constructor.
  EXPECT_EQ(ram().load32(0x23B824 + 4), 0x206868u + 23);
  EXPECT_EQ(ram().load32(0x23B8BC + 4), 4000u);
  EXPECT_EQ(ram().load32(0x23B8BC + 8), 0xFFFFFFFFu);
  EXPECT_EQ(ram().load32(0x23B954 + 12), 0xAAu);
  EXPECT_EQ(ram().load32(0x238710), 1u);
  EXPECT_EQ(ram().load32(0x23BA00), 12u);
  EXPECT_EQ(worker.frame_generations, std::vector<std::uint64_t>{1});
  // Descriptor and generation are recorded as a pair, which the hand-over checks before it goes
  // on.
  EXPECT_EQ(worker.pending_descriptor, kDescriptor);
  EXPECT_EQ(worker.prepared_generation, 1u);
  EXPECT_EQ(ram().load32(SabPool::kCount), 1u);
  EXPECT_EQ(read_guest_text(ram(), SabPool::entry(0)), "walk.sab");
  EXPECT_EQ(ram().load32(0x206F84), 1u);
  EXPECT_EQ(ram().load32(0x2067F4), 0x2500u);
  EXPECT_EQ(read_guest_text(ram(), 0x23D2A0), "GRA/a.png");
  EXPECT_EQ(ram().load32(0x23626C), 1u);

  // No decoder runs in this test, so the word that loading set to 1 is cleared by hand before the
  // step from phase 6 to 8.
  ram().store32(0x23626C, 0);
  step();
  EXPECT_EQ(phase(), 8u);
  // The image name moves here from 0x23D2A0, whose first byte becomes zero.
  EXPECT_EQ(read_guest_text(ram(), 0x23D320), "GRA/a.png");
  EXPECT_EQ(ram().load8(0x23D2A0), 0);
  EXPECT_EQ(read_guest_text(ram(), kCurrentName), "scene01");

  // Loaded: nothing more to do, even outside a frame.
  worker.frame_open = false;
  const std::vector<std::uint8_t> loaded(ram().bytes().begin(), ram().bytes().end());
  prepare_scene_assets(ram(), fields());
  EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), ram().bytes().begin()));
  // Unlike a step in phase 8, completion is refused while no frame is open.
  EXPECT_EQ(message_of([&] { complete_scene(ram(), fields()); }), kNoVerifiedCompletionMessage);
  worker.frame_open = true;

  ram().store32(0x2070F8, 1);
  // Prepares the copies that completion makes: the word at 0x23E258 replaces this 0xFFFFFFFF, and
  // the one at 0x23E268 goes to 0x23E274.
  ram().store32(0x23E270, 0xFFFFFFFF);
  ram().store32(0x23E258, 0x258);
  ram().store32(0x23E268, 0x268);
  ram().store32(0x23E43C, 5);
  complete_scene(ram(), fields());
  EXPECT_EQ(phase(), 0u);
  EXPECT_EQ(ram().load32(kRequested), 0u);
  EXPECT_EQ(ram().load32(kCompleted), kDescriptor);
  EXPECT_EQ(ram().load32(0x2062B8), 1u);
  EXPECT_EQ(read_guest_text(ram(), kCompletedName), "scene01");
  EXPECT_EQ(ram().load32(0x2070F0), 128u);
  EXPECT_EQ(ram().load32(0x2070F8), 0u);
  EXPECT_EQ(ram().load32(0x23E270), 0x258u);
  EXPECT_EQ(ram().load32(0x23E274), 0x268u);
  EXPECT_EQ(ram().load32(0x23E43C), 0u);
  EXPECT_EQ(worker.committed_generation, 1u);
  EXPECT_EQ(worker.prepared_generation, 0u);
  EXPECT_EQ(worker.pending_descriptor, 0u);
  EXPECT_EQ(worker.prefetch, (MediaPrefetch{{"other", 4}}));
}

TEST_F(SceneAssetPreparationTest, TranslatedCompletionCommitsThroughTheDescriptorCheck) {
  // Three steps bring the request to phase 8 with generation 1 prepared; the completion itself is
  // then imitated by writing guest words.
  step();
  step();
  ram().store32(0x23626C, 0);
  step();
  // What the game's own completion leaves before its tail jump.
  ram().store32(kPhase, 0);
  ram().store32(kRequested, 0);
  ram().store32(kCompleted, kOtherDescriptor);
  write_guest_text(ram(), kCompletedName, "scene01");
  // A wrong completed descriptor is refused, and so is the right one while a request is still set.
  // Neither refusal uses up the prepared generation, so the corrected words are accepted below.
  EXPECT_EQ(message_of([&] { check_completed_descriptor(ram(), fields()); }),
            kCompletedDescriptorMessage);
  ram().store32(kCompleted, kDescriptor);
  ram().store32(kRequested, kDescriptor);
  EXPECT_EQ(message_of([&] { check_completed_descriptor(ram(), fields()); }),
            kCompletedDescriptorMessage);
  ram().store32(kRequested, 0);
  check_completed_descriptor(ram(), fields());
  EXPECT_EQ(worker.committed_generation, 1u);
  EXPECT_EQ(worker.prepared_generation, 0u);
  // The successful check used up the prepared generation, so the same guest words no longer pass.
  EXPECT_EQ(message_of([&] { check_completed_descriptor(ram(), fields()); }),
            kCompletedDescriptorMessage);
}

TEST_F(SceneAssetPreparationTest, CueWaitAcrossTheRingsWrap) {
  struct Case {
    std::string what;
    std::function<void(GuestRam&)> set;
    bool waits;
  };
  // The ring has eight entries of 52 bytes from 0x206DD4, with the live word at +8: live(0) is
  // 0x206DDC and live(7) is 0x206F48.
  const auto live = [](std::uint32_t i) { return 0x206DD4 + 52 * i + 8; };
  const auto ring = [](GuestRam& r, std::uint32_t start, std::uint32_t end) {
    // start is the first index in the span and end the first one past it. With start 6 and end 2
    // the span is 6, 7, 0, 1, so live entries at 0 and 7 count while those at 2 and 4 do not.
    // Equal indices mean an empty span.
    r.store32(0x206DD0, start);
    r.store32(0x206DCC, end);
  };
  const std::vector<Case> cases = {
      {"live entry after the wrap",
       [&](GuestRam& r) {
         ring(r, 6, 2);
         r.store32(live(0), 1);
       },
       true},
      {"live entry before the wrap",
       [&](GuestRam& r) {
         ring(r, 6, 2);
         r.store32(live(7), 1);
       },
       true},
      {"live entry at the end index",
       [&](GuestRam& r) {
         ring(r, 6, 2);
         r.store32(live(2), 1);
       },
       false},
      {"live entry outside the span",
       [&](GuestRam& r) {
         ring(r, 6, 2);
         r.store32(live(4), 1);
       },
       false},
      {"empty ring",
       [&](GuestRam& r) {
         ring(r, 3, 3);
         r.store32(live(3), 1);
       },
       false},
      {"current cue", [](GuestRam& r) { r.store32(0x238724, 1); }, true},
      {"queue not empty", [](GuestRam& r) { r.store32(0x23871C, 2); }, true},
      {"waiting action", [](GuestRam& r) { r.store32(0x206DD4, 1); }, true},
      {"cue word", [](GuestRam& r) { r.store32(0x238730, 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the last case set. 0x206DD4 is also the first word of ring entry 0, yet it makes
    // the worker wait even with an empty ring, so it is reset apart from the live words.
    ring(ram(), 0, 0);
    for (std::uint32_t i = 0; i < 8; ++i) ram().store32(live(i), 0);
    for (const std::uint32_t word : {0x238724u, 0x23871Cu, 0x206DD4u, 0x238730u}) {
      ram().store32(word, 0);
    }
    request(kDescriptor, {"a.png"});
    services.calls.clear();
    c.set(ram());
    step();
    // A waiting step stops in phase 1 before it calls the media services; otherwise the set-up is
    // done within the same step.
    EXPECT_EQ(phase(), c.waits ? 1u : 3u);
    EXPECT_EQ(services.calls.empty(), c.waits);
  }
  // Indices run from 0 to 7, so an end of 8 is refused rather than wrapped to 0.
  ram().store32(kPhase, 1);
  ram().store32(0x206DCC, 8);
  EXPECT_EQ(failed_step(), kInvalidCueIndicesMessage);
}

TEST_F(SceneAssetPreparationTest, KeepsTheShownImage) {
  // The shown image equals the requested primary, so set-up keeps it. The next step then goes from
  // phase 3 straight to 8, with no stop in phase 6 for a decoder.
  write_guest_text(ram(), kShownPrimary, "GRA/a.png");
  worker.movie_playing = 1;
  step();
  EXPECT_EQ(ram().load32(kKeepShown), 1u);
  step();
  EXPECT_EQ(phase(), 8u);
  EXPECT_EQ(ram().load32(kImageShown), 1u);
  EXPECT_EQ(read_guest_text(ram(), kCurrentName), "scene01");
  EXPECT_EQ(ram().load32(0x23626C), 0u);
  // A kept image leaves the movie alone.
  EXPECT_EQ(worker.movie_playing, 1);
  EXPECT_EQ(worker.finish_pending, 0);

  // Matched through the preview row too; a refresh or the alternate request never keeps.
  struct Case {
    std::function<void(GuestRam&)> set;
    std::uint32_t kept;
  };
  // 0x2070D9 lies 23 bytes after kShownPrimary, one path row further. In the second case the name
  // matches, yet the word at 0x206820 prevents keeping.
  const std::vector<Case> cases = {
      {[](GuestRam& r) { write_guest_text(r, 0x2070D9, "GRA/a.png"); }, 1},
      {[](GuestRam& r) {
         write_guest_text(r, kShownPrimary, "GRA/a.png");
         r.store32(0x206820, 1);
       },
       0},
      {[](GuestRam& r) { write_guest_text(r, kShownPrimary, "GRA/b.png"); }, 0},
  };
  for (const Case& c : cases) {
    request(kDescriptor, {"a.png"});
    // Set-up writes the shown name itself, so both rows are blanked between cases; otherwise an
    // a.png left by one case would match in the next.
    write_guest_text(ram(), kShownPrimary, "");
    write_guest_text(ram(), 0x2070D9, "");
    ram().store32(0x206820, 0);
    c.set(ram());
    step();
    EXPECT_EQ(ram().load32(kKeepShown), c.kept);
  }
}

TEST_F(SceneAssetPreparationTest, ReplacingTheShownImageStopsTheMovie) {
  worker.movie_playing = 1;
  worker.movie_looping = 1;
  ram().store8(0x23D320, 'x');
  ram().store32(0x237E78, 1);
  // The image cannot be replaced while the word at 0x237E78 is set. failed_step also confirms that
  // the movie flags are untouched, and the same request goes through once the word is zero.
  EXPECT_EQ(failed_step(), kDecoderTaskMessage);
  ram().store32(0x237E78, 0);
  step();
  EXPECT_EQ(ram().load8(0x23D320), 0);
  EXPECT_EQ(worker.movie_playing, 0);
  EXPECT_EQ(worker.movie_looping, 0);
  EXPECT_EQ(worker.finish_pending, 1);
}

TEST_F(SceneAssetPreparationTest, HandOverCountdownBeforeTheSetUp) {
  // With a scene completed, set-up is put off: the step loads the countdown from kCountdownStart,
  // zeroes the words at 0x236108 and 0x23610C, and stops in phase 2.
  ram().store32(kCompleted, kOtherDescriptor);
  ram().store32(kCountdownStart, 2);
  ram().store32(0x236108, 7);
  ram().store32(0x23610C, 7);
  ram().store8(kFields + 16, 0x5A);
  step();
  EXPECT_EQ(phase(), 2u);
  EXPECT_EQ(ram().load32(kCountdown), 2u);
  EXPECT_EQ(ram().load32(0x236108), 0u);
  EXPECT_EQ(ram().load32(0x23610C), 0u);
  EXPECT_EQ(ram().load32(0x206824), 0u);
  step();
  EXPECT_EQ(phase(), 2u);
  EXPECT_EQ(ram().load32(0x206824), 0u);
  // The step above kept phase 2 and an asset count of 0 because the countdown was not over. It is
  // ended by hand here, and the next step does the whole set-up.
  ram().store32(kCountdown, 0);
  step();
  EXPECT_EQ(phase(), 3u);
  EXPECT_EQ(ram().load32(0x206824), 4u);
  // The fields were never cleared: a completed scene is still shown.
  EXPECT_EQ(ram().load8(kFields + 16), 0x5A);

  // A cancelled load sets up at once.
  request(kDescriptor, {"a.png"});
  // kCompleted is still set and kCountdownStart is still 2, so without this word the step would
  // stop in phase 2 again. Cancelling skips the countdown, but the fields are still left alone.
  ram().store32(kCancelled, 1);
  ram().store32(kCountdown, 0);
  step();
  EXPECT_EQ(phase(), 3u);
  EXPECT_EQ(ram().load32(kCountdown), 0u);
  EXPECT_EQ(ram().load8(kFields + 16), 0x5A);
}

TEST_F(SceneAssetPreparationTest, SetUpRunsTheGamesRoutineWhenAsked) {
  // This word sends set-up through the game's own routine. The call fails here, and the test takes
  // that message as the sign that it was made.
  ram().store32(0x236484, 1);
  EXPECT_EQ(failed_step(), "Unknown scenario return entry");
}

TEST_F(SceneAssetPreparationTest, RefusesWhatIsNotServedNatively) {
  struct Case {
    std::vector<std::string> names;
    std::uint32_t phase;
    std::string message;
  };
  // The last asset resolves to "SOUND/abcdefghijklm.ogg", 6 + 13 + 4 = 23 characters; with its NUL
  // it needs 24 bytes, one more than a resident path row has.
  const std::vector<Case> cases = {
      {{"a.png", "b.png"}, 0, kOnePrimaryMessage},
      {{"a.png", "x.txt"}, 0, kUnsupportedAssetMessage},
      {{"hole.png"}, 0, kUnresolvedAssetMessage},
      {{"a.png"}, 5, kPhaseOutsideServiceMessage},
      {{"a.png"}, 4, kPhaseOutsideServiceMessage},
      {{"a.png"}, 7, kPhaseOutsideServiceMessage},
      {{"a.png"}, 9, kPhaseOutsideServiceMessage},
      {{"a.png", "abcdefghijklm.ogg"}, 0, kResidentPathMessage},
  };
  for (const Case& c : cases) {
    request(kDescriptor, c.names);
    ram().store32(kPhase, c.phase);
    EXPECT_EQ(failed_step(), c.message) << c.names.back() << " " << c.phase;
  }
  // Movies: a replaced extension and a non-resident stream are admitted.
  request(kDescriptor, {"m.mmv"});
  // "m.mmv" is served by the member "MOVIE/m.ipu". The word at 0x2062A4 tells the two spellings
  // apart: 0 here, 1 when m.ipu is asked for by name.
  step();
  EXPECT_EQ(phase(), 3u);
  EXPECT_EQ(ram().load32(0x206828 + 4 * 3), 1u);
  EXPECT_EQ(ram().load32(0x2062A4), 0u);
  request(kDescriptor, {"m.ipu"});
  step();
  EXPECT_EQ(ram().load32(0x2062A4), 1u);
  request(kDescriptor, {"s.pss"});
  step();
  EXPECT_EQ(phase(), 3u);
  // The stream is accepted but takes no resident row.
  EXPECT_EQ(ram().load32(0x206824), 0u);

  worker.frame_open = false;
  request(kDescriptor, {"a.png"});
  EXPECT_EQ(failed_step(), kWorkerNeedsFrameMessage);
  // Nothing requested and idle: nothing to do, even outside a frame.
  ram().store32(kRequested, 0);
  EXPECT_EQ(failed_step(), "");
}

TEST_F(SceneAssetPreparationTest, FailedLoadingDiscardsOrLeavesTheGenerationToTheFrame) {
  step();
  // One changed character in item 1's digest is enough for a refusal. It comes before the
  // generation is recorded in the slots, so the step discards the generation itself and number 1
  // is free again.
  services.damage_receipt = [](MediaReceipt& r) { r.items[1].source_digest[0] = 'A'; };
  EXPECT_EQ(failed_step(), kReceiptDigestMessage);
  EXPECT_EQ(services.calls.back(), "discard 1");
  EXPECT_EQ(services.next_generation, 1u);

  // A SAB file the pool refuses fails after the generation was recorded: the frame's abort
  // discards it.
  services.files["SANM/walk.sab"].resize(8);
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  // failed_step would not do here, since it demands unchanged slots: guest memory is rolled back,
  // but frame_generations and prepared_generation still name generation 1.
  EXPECT_NE(message_of([&] { step(); }), "");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  EXPECT_EQ(worker.frame_generations, std::vector<std::uint64_t>{1});
  EXPECT_EQ(worker.prepared_generation, 1u);
}

TEST_F(SceneAssetPreparationTest, DecoderHandOverRefusals) {
  step();
  step();
  // Two steps have led to phase 6, where the hand-over is due.
  ram().store32(0x236270, 1);
  EXPECT_EQ(failed_step(), kPlaybackTransitionMessage);
  ram().store32(0x236270, 0);
  worker.prepared_generation = 0;
  EXPECT_EQ(failed_step(), kMissingGenerationMessage);
  worker.prepared_generation = 1;
  // Generation 1 is back, but it is now recorded for another descriptor, which is refused just
  // like a missing generation.
  worker.pending_descriptor = kOtherDescriptor;
  EXPECT_EQ(failed_step(), kMissingGenerationMessage);
}

TEST_F(SceneAssetPreparationTest, CompletionRefusalsAndDisplayRefresh) {
  step();
  step();
  ram().store32(0x23626C, 0);
  step();
  // Values are put back before the next one is disturbed, so a refusal can be traced to one
  // condition: no prepared generation, a request for another descriptor, or the word at 0x2064AC.
  worker.prepared_generation = 0;
  EXPECT_EQ(message_of([&] { complete_scene(ram(), fields()); }), kNoVerifiedCompletionMessage);
  worker.prepared_generation = 1;
  ram().store32(kRequested, kOtherDescriptor);
  EXPECT_EQ(message_of([&] { complete_scene(ram(), fields()); }), kNoVerifiedCompletionMessage);
  ram().store32(kRequested, kDescriptor);
  ram().store32(0x2064AC, 1);
  EXPECT_EQ(message_of([&] { complete_scene(ram(), fields()); }), kModelProviderMessage);
  ram().store32(0x2064AC, 0);

  // With this word set, completion also clears the display fields, and the word at 0x2070F0 goes
  // from 60 to 0. Completion resets this word itself, so the request for a clear does not linger.
  ram().store32(0x2062D8, 1);
  ram().store8(kFields + 100, 0x5A);
  ram().store32(0x2070F0, 60);
  complete_scene(ram(), fields());
  EXPECT_EQ(ram().load8(kFields + 100), 0);
  EXPECT_EQ(ram().load32(0x2062D8), 0u);
  EXPECT_EQ(ram().load32(0x2070F0), 0u);
}

TEST_F(SceneAssetPreparationTest, ClearDisplayFieldsNeedsItsFramebuffer) {
  struct Case {
    std::uint32_t first, second;
    bool clears;
  };
  // The first two pairs touch the limits: 0x240000 is the lowest start, and 0x1EE8000 + 0x118000 =
  // 0x2000000 the highest end. The next two lie 16 bytes beyond either limit. 0x240008 is in range
  // but 8 bytes off alignment, and in the last pair the second field does not start exactly
  // 0x8C000 after the first.
  const std::vector<Case> cases = {
      {0x240000, 0x2CC000, true},  {0x1EE8000, 0x1F74000, true},
      {0x23FFF0, 0x2CBFF0, false}, {0x1EE8010, 0x1F74010, false},
      {0x240008, 0x2CC008, false}, {kFields, kFields + 0x8C010, false},
  };
  for (const Case& c : cases) {
    ram().store32(0x236114, c.first);
    ram().store32(0x236118, c.second);
    // For 0x1EE8010 the last byte would be 0x200000F, so min keeps the test's own marker inside
    // guest RAM.
    const std::uint32_t last = std::min(c.first + kFieldBytes - 1, kGuestRamSize - 1);
    ram().store8(c.first, 1);
    ram().store8(last, 1);
    EXPECT_EQ(message_of([&] { clear_display_fields(ram()); }), c.clears ? "" : kFramebufferMessage)
        << std::hex << c.first;
    EXPECT_EQ(ram().load8(c.first), c.clears ? 0 : 1);
    EXPECT_EQ(ram().load8(last), c.clears ? 0 : 1);
  }
}

// Through the media backend: a failed step, rolled back with its frame, leaves guest memory and
// the backend as they were, and the retry numbers its generation as the failed one did; a
// completed scene's generation becomes the committed one and the one it replaces is released.
TEST_F(SceneAssetPreparationTest, BackendFramesFollowTheSteps) {
  SourceMediaActiveBackend backend(services, dispatcher);
  // The transaction opens inside the media frame. On failure the frame is ended with false first,
  // and the guest writes are undone as the exception leaves the lambda. On success the guest
  // writes are committed before the frame is ended with true.
  const auto frame = [&](const std::function<void()>& work) {
    backend.begin_media_frame();
    GuestTransaction transaction(ram());
    try {
      work();
    } catch (...) {
      backend.end_media_frame(false);
      throw;
    }
    transaction.commit();
    backend.end_media_frame(true);
  };
  const auto scene_step = [&] { backend.prepare_scene_assets(ram()); };
  frame(scene_step);
  // The first frame reached phase 3, so the next one loads. Cut to 8 bytes, the SAB file fails
  // after the generation was made, and the aborted frame has to discard it.
  services.files["SANM/walk.sab"].resize(8);
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  const SceneWorkerCheckpoint worker_before = backend.scene_worker();
  EXPECT_NE(message_of([&] { frame(scene_step); }), "");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  EXPECT_EQ(backend.scene_worker(), worker_before);
  EXPECT_EQ(std::vector<std::string>(services.calls.end() - 2, services.calls.end()),
            (std::vector<std::string>{"discard 1", "drop movie frame"}));
  EXPECT_TRUE(services.generations.empty());

  services.files["SANM/walk.sab"] = sab.bytes;
  // The retry runs from phase 3 again, because the failed frame left no trace in guest memory or
  // the slots.
  frame(scene_step);
  EXPECT_EQ(backend.scene_worker().prepared_generation, 1u);
  ram().store32(0x23626C, 0);
  frame(scene_step);
  frame([&] { backend.complete_scene(ram()); });
  EXPECT_EQ(backend.scene_worker().committed_generation, 1u);
  EXPECT_TRUE(services.generations.contains(1));

  // The next scene replaces it: its commit releases generation 1.
  request(kOtherDescriptor, {"b.png"}, "scene02");
  // No countdown start is set, so the hand-over from the completed scene costs no extra step and
  // three frames are enough: phases 3, 6 and 8. Clearing 0x23626C matters after the second, when
  // loading has set it.
  for (int i = 0; i < 3; ++i) {
    frame(scene_step);
    ram().store32(0x23626C, 0);
  }
  EXPECT_EQ(phase(), 8u);
  frame([&] { backend.complete_scene(ram()); });
  EXPECT_EQ(backend.scene_worker().committed_generation, 2u);
  EXPECT_FALSE(services.generations.contains(1));
  // The old generation is released during the completion that commits generation 2, not when the
  // new scene is requested or loaded.
  EXPECT_EQ(services.calls.back(), "release 1");
}

}  // namespace
}  // namespace hq7
