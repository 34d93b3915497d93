/*
 * Drives the media backend with scripted services that log each call, and checks who owns each
 * prepared generation of media. A generation is held by the prefetch map or by the scene worker as
 * prepared or committed, and once nothing holds it, it must be released once. Inside a media frame
 * releases wait for the commit, while an abort discards what the frame prepared and restores the
 * state from its opening. The later tests run the scene worker's steps through this machinery,
 * with a guest transaction and a media frame opened and closed together.
 */
#include "media/source_media_active_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/recording_media_backend.h"
#include "fixtures/scripted_media_services.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/scene_state.h"
#include "media/decoder_playback.h"
#include "media/media_request_planner.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::write_guest_text;
using Calls = std::vector<std::string>;
using W = SceneWorkerWords;

// The token text and the scene descriptor are written to these guest addresses. The three
// constants after them are fields of the scene state that the game shares with the scene worker.
constexpr std::uint32_t kName = 0x30F000;
constexpr std::uint32_t kDescriptor = 0x310000;
constexpr std::uint32_t kRequestName = SceneState::at(SceneState::kRequestedName);
constexpr std::uint32_t kPhase = SceneState::at(SceneState::kLoadPhase);
constexpr std::uint32_t kRequested = SceneState::at(SceneState::kRequestedDescriptor);

// The services' calls that change generations or the screen (member lookups left out).
Calls generation_calls(const fixtures::ScriptedMediaServices& services) {
  Calls calls;
  for (const std::string& call : services.calls) {
    // Lookups depend on what a plan contains, so leaving them out lets the tests compare exact
    // call lists.
    if (!call.starts_with("resolve ")) calls.push_back(call);
  }
  return calls;
}

// A backend over scripted media services and the game's media type tables.
struct BackendRig {
  // The media type tables and the members must be in place before the first request, which needs
  // them to build and resolve its plan.
  BackendRig() {
    fixtures::write_media_type_tables(machine_.ram);
    services_.members = {{"GRA/a.png", 4000}, {"GRA/b.png", 4100}, {"SOUND/k1a001.ogg", 8000}};
  }

  // Writes the descriptor and the token into guest memory and returns a request pointing at both.
  // The name is given twice, as an address and as bytes, and the two must agree.
  ActiveMediaRequest request_for(const std::string& token, const std::vector<std::string>& names) {
    fixtures::write_scene_descriptor(machine_.ram, kDescriptor, names);
    write_guest_text(machine_.ram, kName, token);
    return ActiveMediaRequest{.entry = 0x137578,
                              .descriptor = static_cast<std::int32_t>(kDescriptor),
                              .name_address = kName,
                              .name_bytes = {token.begin(), token.end()},
                              .active = 1};
  }
  // An active request of a still scene inside a guest transaction of its own.
  std::uint8_t request(const std::string& token,
                       const std::vector<std::string>& names = {"a.png"}) {
    const ActiveMediaRequest active = request_for(token, names);
    GuestTransaction transaction(machine_.ram);
    const std::uint8_t result = backend_.handle_active_media_request(machine_.ram, active);
    // Reached only when the handler returns. If it throws, the transaction is left uncommitted and
    // the exception goes on to the test.
    transaction.commit();
    return result;
  }
  // A generation the scene steps would have prepared.
  std::uint64_t prepared_elsewhere() { return services_.prepare(MediaPlan{}).generation; }

  // The order of these members matters: C++ initialises them as declared, the dispatcher is made
  // from the machine, and the backend takes the services and the dispatcher.
  fixtures::GuestMachine machine_;
  fixtures::ScriptedMediaServices services_;
  GuestCallDispatcher dispatcher_ = machine_.dispatcher();
  SourceMediaActiveBackend backend_{services_, dispatcher_};
};

using RigStep = std::function<void(BackendRig&)>;

// Each case runs a sequence of frames and requests; the services' calls, the prefetch map and
// the scene-worker fields it ends with.
TEST(SourceMediaActiveBackend, MediaFrameSequences) {
  struct Case {
    const char* what;
    RigStep run;
    Calls calls;
    MediaPrefetch prefetch;
    // Cases that leave this out expect a scene worker with every field at its default.
    SceneWorkerCheckpoint worker = {};
  };
  // The services number generations from 1 in order of preparation, so the numbers in each call
  // list and map can be followed through the steps. The list also fixes the order of calls, such
  // as a release coming after the preparation that made it due.
  const std::vector<Case> cases = {
      {"a commit releases the generation a later frame replaced",
       [](BackendRig& t) {
         t.backend_.begin_media_frame();
         t.request("s1");
         t.backend_.end_media_frame(true);
         // Generation 1 survived the first commit because the map still held it. The second frame
         // replaces it with 2, and its release waits for that frame's commit.
         t.backend_.begin_media_frame();
         t.request("s1");
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2", "release 1"},
       {{"s1", 2}}},
      {"two requests for one token: the commit releases the first",
       [](BackendRig& t) {
         t.backend_.begin_media_frame();
         t.request("s1");
         // Generation 1 is replaced within the frame that prepared it, so at the commit it is
         // released like any older one.
         t.request("s1");
         t.request("s2");
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2", "prepare 3", "release 1"},
       {{"s1", 2}, {"s2", 3}}},
      {"two requests for one token: the abort discards both, newest first; a retry numbers alike",
       [](BackendRig& t) {
         t.backend_.begin_media_frame();
         t.request("s1");
         t.request("s1");
         // Discarding 2 before 1 winds the numbering back, so the second frame gets 1 and 2 again.
         t.backend_.end_media_frame(false);
         t.backend_.begin_media_frame();
         t.request("s1");
         t.request("s1");
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2", "discard 2", "discard 1", "drop movie frame", "prepare 1",
        "prepare 2", "release 1"},
       {{"s1", 2}}},
      {"an abort keeps what existed before the frame and releases nothing",
       [](BackendRig& t) {
         // Made outside any frame, generation 1 belongs to no frame, so the abort below neither
         // discards nor releases it.
         t.request("s1");
         t.backend_.begin_media_frame();
         t.request("s1");
         t.request("s2");
         t.backend_.end_media_frame(false);
       },
       {"prepare 1", "prepare 2", "prepare 3", "discard 3", "discard 2", "drop movie frame"},
       {{"s1", 1}}},
      {"an abort restores every snapshot",
       [](BackendRig& t) {
         SceneWorkerCheckpoint& worker = t.backend_.scene_worker();
         worker.pending_descriptor = 0x400;
         // This takes number 1 directly from the services, as a scene load would have done before
         // the frame opened.
         worker.prepared_generation = t.prepared_elsewhere();
         t.backend_.begin_media_frame();
         t.request("s1");
         // The game completed the scene in the frame; a movie started.
         worker.committed_generation = worker.prepared_generation;
         worker.pending_descriptor = 0;
         worker.prepared_generation = 0;
         worker.stream_finish_pending = 1;
         worker.movie_part = 2;
         worker.movie_frame = 3;
         worker.movie_phase = 4;
         worker.movie_playing = 1;
         worker.movie_looping = 1;
         worker.movie_sample_position = 4800;
         // The abort must not present this generation, and the call list holds no present.
         t.backend_.set_present_on_commit(2);
         t.backend_.end_media_frame(false);
         // An abort leaves present_on_commit to the next frame's opening.
         EXPECT_EQ(t.backend_.present_on_commit(), 2u);
         // Opening a frame clears the leftover value, so this empty frame commits without
         // presenting anything.
         t.backend_.begin_media_frame();
         EXPECT_EQ(t.backend_.present_on_commit(), 0u);
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2", "discard 2", "drop movie frame"},
       {},
       {.pending_descriptor = 0x400, .prepared_generation = 1}},
      {"a commit presents and releases the previous committed generation",
       [](BackendRig& t) {
         SceneWorkerCheckpoint& worker = t.backend_.scene_worker();
         worker.committed_generation = t.prepared_elsewhere();
         const std::uint64_t next = t.prepared_elsewhere();
         t.backend_.begin_media_frame();
         worker.committed_generation = next;
         // The new generation is presented before the old one is released, so the one on screen is
         // not given up while still in use.
         t.backend_.set_present_on_commit(next);
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2", "present 2", "release 1"},
       {},
       {.committed_generation = 2}},
      {"a commit releases a prepared generation a new load replaced when nothing holds it",
       [](BackendRig& t) {
         SceneWorkerCheckpoint& worker = t.backend_.scene_worker();
         worker.pending_descriptor = 0x400;
         worker.prepared_generation = t.prepared_elsewhere();
         const std::uint64_t next = t.prepared_elsewhere();
         t.backend_.begin_media_frame();
         worker.pending_descriptor = 0x500;
         // Generation 1 was neither committed nor in the prefetch map, so replacing it here leaves
         // it without a holder.
         worker.prepared_generation = next;
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2", "release 1"},
       {},
       {.pending_descriptor = 0x500, .prepared_generation = 2}},
      {"a replaced prepared generation that is also committed stays",
       [](BackendRig& t) {
         SceneWorkerCheckpoint& worker = t.backend_.scene_worker();
         worker.pending_descriptor = 0x400;
         worker.prepared_generation = t.prepared_elsewhere();
         // Generation 1 now has two holders. Replacing it as the prepared one leaves it committed,
         // so no release follows.
         worker.committed_generation = worker.prepared_generation;
         const std::uint64_t next = t.prepared_elsewhere();
         t.backend_.begin_media_frame();
         worker.prepared_generation = next;
         t.backend_.end_media_frame(true);
       },
       {"prepare 1", "prepare 2"},
       {},
       {.pending_descriptor = 0x400, .prepared_generation = 2, .committed_generation = 1}},
      {"a request outside any frame releases the generation it replaces at once",
       [](BackendRig& t) {
         t.request("s1");
         // With no frame open there is no commit to wait for, but the release still comes after
         // the replacement has been prepared.
         t.request("s1");
       },
       {"prepare 1", "prepare 2", "release 1"},
       {{"s1", 2}}},
      {"a nested begin leaves the open frame as it was",
       [](BackendRig& t) {
         t.backend_.begin_media_frame();
         t.request("s1");
         // The refusal must not reset the frame's records, or the abort below would miss
         // generation 1.
         EXPECT_EQ(message_of([&] { t.backend_.begin_media_frame(); }), kNestedMediaFrameMessage);
         t.backend_.end_media_frame(false);
       },
       {"prepare 1", "discard 1", "drop movie frame"},
       {}},
      {"closing a frame that is not open is refused",
       [](BackendRig& t) {
         EXPECT_EQ(message_of([&] { t.backend_.end_media_frame(true); }), kNoOpenMediaFrameMessage);
         t.backend_.begin_media_frame();
         // An empty frame commits without calling the services, as the empty call list shows.
         t.backend_.end_media_frame(true);
         EXPECT_EQ(message_of([&] { t.backend_.end_media_frame(false); }),
                   kNoOpenMediaFrameMessage);
       },
       {},
       {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own rig, so generation numbers start again at 1.
    BackendRig t;
    c.run(t);
    EXPECT_EQ(generation_calls(t.services_), c.calls) << c.what;
    EXPECT_EQ(t.backend_.prefetch(), c.prefetch) << c.what;
    EXPECT_EQ(t.backend_.scene_worker(), c.worker) << c.what;
    EXPECT_FALSE(t.backend_.frame_open()) << c.what;
  }
}

TEST(SourceMediaActiveBackend, ActiveRequestsWriteThePlanAndAnswerTheResidentRowsFlag) {
  BackendRig t;
  GuestRam& ram = t.machine_.ram;
  // The marker and the two sources get distinct values, so the checks below show which word was
  // copied where.
  ram.store32(W::kRestoreMarker, 0xFFFFFFFF);
  ram.store32(W::kRestoreSourceA, 0x1111);
  ram.store32(W::kRestoreSourceB, 0x2222);
  ram.store32(W::kRestoreCleared, 9);
  // The hook edits the receipt on its way to the backend. Here it flags the last item, whose flag
  // the request then answers with.
  t.services_.damage_receipt = [](MediaReceipt& receipt) { receipt.items.back().flag = 7; };
  EXPECT_EQ(t.request("scene01", {"a.png"}), 7u);
  EXPECT_EQ(read_guest_text(ram, kRequestName), "scene01");
  EXPECT_EQ(ram.load32(W::kRestoreMarker), 0x1111u);
  EXPECT_EQ(ram.load32(W::kRestoreTarget), 0x2222u);
  EXPECT_EQ(ram.load32(W::kRestoreCleared), 0u);
  // With a sound in the plan the answer is 0 whatever the items say.
  t.services_.damage_receipt = [](MediaReceipt& receipt) {
    for (MediaReceiptItem& item : receipt.items) item.flag = 7;
  };
  EXPECT_EQ(t.request("scene02", {"a.png", "12"}), 0u);
  EXPECT_EQ(read_guest_text(ram, kRequestName), "scene02");
  // Both tokens stay in the map, since a request for a new token replaces nothing.
  EXPECT_EQ(t.backend_.prefetch(), (MediaPrefetch{{"scene01", 1}, {"scene02", 2}}));
}

TEST(SourceMediaActiveBackend, AFailedActiveRequestDiscardsItsGeneration) {
  BackendRig t;
  // The request is valid except for its active field, so that field must be what gets it refused.
  const ActiveMediaRequest passive = [&] {
    ActiveMediaRequest request = t.request_for("s1", {"a.png"});
    request.active = 0;
    return request;
  }();
  EXPECT_EQ(message_of([&] { t.backend_.handle_active_media_request(t.machine_.ram, passive); }),
            kExpectedActiveRequestMessage);
  // The check comes before any preparation, so there is nothing to discard.
  EXPECT_TRUE(generation_calls(t.services_).empty());

  t.services_.damage_receipt = [](MediaReceipt& receipt) { receipt.items[0].source_digest = ""; };
  t.backend_.begin_media_frame();
  EXPECT_EQ(message_of([&] { t.request("s1"); }), kReceiptDigestMessage);
  // The failed request discards its own generation at once, while the frame is still open.
  EXPECT_EQ(generation_calls(t.services_), (Calls{"prepare 1", "discard 1"}));
  EXPECT_TRUE(t.backend_.prefetch().empty());
  t.backend_.end_media_frame(false);
  // The abort adds no second discard, since the generation had already left the frame's records.
  EXPECT_EQ(generation_calls(t.services_), (Calls{"prepare 1", "discard 1", "drop movie frame"}));
}

TEST(SourceMediaActiveBackend, RetainedPrefetchReleasesOnlyWhatNothingHolds) {
  BackendRig t;
  const std::uint64_t first = t.prepared_elsewhere();
  const std::uint64_t second = t.prepared_elsewhere();
  // Generation 1 gets two holders, so it takes two replacements before it can be released.
  t.backend_.retain_prefetch("a", first);
  t.backend_.retain_prefetch("b", first);
  // The same generation again, and one that another entry still holds: nothing to release.
  t.backend_.retain_prefetch("a", first);
  t.backend_.retain_prefetch("a", second);
  EXPECT_EQ(generation_calls(t.services_), (Calls{"prepare 1", "prepare 2"}));
  // This was the last entry holding generation 1.
  t.backend_.retain_prefetch("b", second);
  EXPECT_EQ(generation_calls(t.services_), (Calls{"prepare 1", "prepare 2", "release 1"}));
  // Held as the committed generation.
  const std::uint64_t third = t.prepared_elsewhere();
  // Generation 2 is now held by the map and also as the committed one. The two replacements below
  // remove just the first hold.
  t.backend_.scene_worker().committed_generation = second;
  t.backend_.retain_prefetch("a", third);
  t.backend_.retain_prefetch("b", third);
  EXPECT_EQ(generation_calls(t.services_),
            (Calls{"prepare 1", "prepare 2", "release 1", "prepare 3"}));
  EXPECT_EQ(t.backend_.prefetch(), (MediaPrefetch{{"a", 3}, {"b", 3}}));

  const MediaPrefetch before = t.backend_.prefetch();
  EXPECT_EQ(message_of([&] { t.backend_.retain_prefetch("", 4); }), kInvalidSavedPrefetchMessage);
  EXPECT_EQ(message_of([&] { t.backend_.retain_prefetch("c", 0); }), kInvalidSavedPrefetchMessage);
  // The entry is valid this time, and the open frame alone makes it refused.
  t.backend_.begin_media_frame();
  EXPECT_EQ(message_of([&] { t.backend_.retain_prefetch("c", 4); }), kInvalidSavedPrefetchMessage);
  t.backend_.end_media_frame(true);
  EXPECT_EQ(t.backend_.prefetch(), before);
}

TEST(SourceMediaActiveBackend, PanelsComeFromTheServicesAndPlaybackNeedsACommittedImage) {
  BackendRig t;
  EXPECT_EQ(message_of([&] { t.backend_.load_panel("MEMO.PNL"); }),
            "Unknown original panel resource MEMO.PNL");
  // No scene has been committed in this rig, so there is no image for playback to finish on.
  EXPECT_EQ(message_of([&] { t.backend_.finish_decoder_playback(t.machine_.ram); }),
            kPlaybackImageMessage);
}

// media_frame_step decides from five guest words alone which of its two steps to run.
TEST(MediaFrameStep, RunsPlaybackAndTheSceneWorkerByTheirWords) {
  struct Case {
    std::uint32_t start, active, hold, phase, requested;
    Calls steps;
  };
  // Playback is finished when start or active is set and hold is not. The scene is prepared when
  // the phase or the requested descriptor is nonzero, and hold has no say in that. When both are
  // due, the finish comes first.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0, {}},
      {0, 0, 0, 3, 0, {"prepare"}},
      {0, 0, 0, 0, 0x400, {"prepare"}},
      {1, 0, 0, 0, 0, {"finish"}},
      {0, 1, 0, 8, 0, {"finish", "prepare"}},
      {0, 1, 1, 0, 0, {}},
      {1, 0, 1, 6, 0x400, {"prepare"}},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    ram.store32(W::kPlaybackStart, c.start);
    ram.store32(W::kPlaybackActive, c.active);
    ram.store32(W::kPlaybackHold, c.hold);
    ram.store32(kPhase, c.phase);
    ram.store32(kRequested, c.requested);
    // This backend just logs its calls, so the words above stay as stored for the whole step.
    fixtures::RecordingMediaBackend backend;
    media_frame_step(ram, backend);
    EXPECT_EQ(backend.events, c.steps) << c.start << c.active << c.hold << c.phase << c.requested;
  }
}

TEST(SourceMediaActiveBackend, SceneWorkerCheckpointsBetweenFrames) {
  BackendRig saved;
  // Pending descriptor and prepared generation are set together, as a valid checkpoint requires.
  // No movie is playing, so restoring it needs no decoder.
  const SceneWorkerCheckpoint still{.pending_descriptor = 0x400,
                                    .prepared_generation = 3,
                                    .committed_generation = 2,
                                    .stream_finish_pending = 1,
                                    .movie_part = 1,
                                    .movie_frame = 9,
                                    .movie_phase = 5,
                                    .movie_sample_position = 4800};
  saved.backend_.scene_worker() = still;
  saved.backend_.begin_media_frame();
  // Inside a frame the fields may still be rolled back, so they cannot be saved until it closes.
  EXPECT_EQ(message_of([&] { saved.backend_.save_scene_worker(); }), kPendingSceneSaveMessage);
  saved.backend_.end_media_frame(true);
  const SceneWorkerCheckpoint checkpoint = saved.backend_.save_scene_worker();
  EXPECT_EQ(checkpoint, still);

  BackendRig restored;
  restored.backend_.restore_scene_worker(checkpoint);
  EXPECT_EQ(restored.backend_.scene_worker(), still);
  // The generations named in the checkpoint are taken as they are, without preparing or presenting
  // anything.
  EXPECT_TRUE(restored.services_.calls.empty());

  // Refused, and the backend unchanged: half a pending scene, or an open frame.
  SceneWorkerCheckpoint half = still;
  // A descriptor without its generation is half a load, and so is a generation without its
  // descriptor, which is tried next.
  half.prepared_generation = 0;
  EXPECT_EQ(message_of([&] { restored.backend_.restore_scene_worker(half); }),
            kInvalidSceneWorkerMessage);
  half = still;
  half.pending_descriptor = 0;
  EXPECT_EQ(message_of([&] { restored.backend_.restore_scene_worker(half); }),
            kInvalidSceneWorkerMessage);
  restored.backend_.begin_media_frame();
  EXPECT_EQ(message_of([&] { restored.backend_.restore_scene_worker(still); }),
            kInvalidSceneWorkerMessage);
  restored.backend_.end_media_frame(false);
  // Neither the three refusals nor the aborted frame changed a field.
  EXPECT_EQ(restored.backend_.scene_worker(), still);

  // A playing movie: everything but the finish flag is set before the refusal, whether the
  // services cannot present or the committed generation has no movie to play.
  SceneWorkerCheckpoint movie = still;
  movie.movie_playing = 1;
  // The messages differ because the check for a presenter comes first. With one present, the
  // restore gets as far as the movie table, which a committed generation without a movie does not
  // have.
  for (const bool presenter : {false, true}) {
    BackendRig playing;
    playing.services_.without_presenter = !presenter;
    EXPECT_EQ(message_of([&] { playing.backend_.restore_scene_worker(movie); }),
              presenter ? kMmvTableMessage : kSavedMovieDecoderMessage);
    SceneWorkerCheckpoint kept = movie;
    // The flag is the one field that differs from the checkpoint after the refusal.
    kept.stream_finish_pending = 0;
    EXPECT_EQ(playing.backend_.scene_worker(), kept);
  }
}

// The scene worker's steps driven through the backend, one media frame per game frame.
class SceneWorkerFramesTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kFirst = 0x310000;
  static constexpr std::uint32_t kSecond = 0x311000;
  static constexpr std::uint32_t kFields = 0x1700000;

  SceneWorkerFramesTest() {
    GuestRam& ram = rig_.machine_.ram;
    // The two field buffers lie end to end, B starting where A's bytes stop.
    ram.store32(W::kFieldBufferA, kFields);
    ram.store32(W::kFieldBufferB, kFields + W::kFieldBytes);
  }

  // A passive request as the game's request routine leaves it.
  void request(std::uint32_t descriptor, const std::string& image, const std::string& name) {
    GuestRam& ram = rig_.machine_.ram;
    fixtures::write_scene_descriptor(ram, descriptor, {image});
    ram.store32(kRequested, descriptor);
    write_guest_text(ram, kRequestName, name);
    // Phase 0 starts the load afresh, even when an earlier one was already under way.
    ram.store32(kPhase, 0);
  }
  // One frame: the transaction and the media frame around the step, closed as the session
  // closes them.
  void frame(const std::function<void()>& step) {
    GuestRam& ram = rig_.machine_.ram;
    // The transaction opens first and so outlives the media frame. When a step throws, it is
    // destroyed uncommitted and guest memory goes back to what it was.
    GuestTransaction transaction(ram);
    rig_.backend_.begin_media_frame();
    try {
      step();
    } catch (...) {
      // The media frame has to be closed before the exception leaves, or the next frame would be
      // refused as nested.
      rig_.backend_.end_media_frame(false);
      throw;
    }
    // Guest memory is committed before the media frame, so generations are released only after the
    // guest's side of the step is settled.
    transaction.commit();
    rig_.backend_.end_media_frame(true);
  }
  void worker_frame() {
    frame([&] { media_frame_step(rig_.machine_.ram, rig_.backend_); });
  }
  std::uint32_t phase() { return rig_.machine_.ram.load32(kPhase); }

  BackendRig rig_;
};

TEST_F(SceneWorkerFramesTest, ALoadSupersededPastLoadingReleasesItsGenerationAtCommit) {
  request(kFirst, "a.png", "first");
  worker_frame();
  // The first frame takes the load to phase 3, and the second prepares the generation and reaches
  // phase 6.
  EXPECT_EQ(phase(), 3u);
  worker_frame();
  EXPECT_EQ(phase(), 6u);
  EXPECT_EQ(rig_.backend_.scene_worker().prepared_generation, 1u);

  // The game asks for another scene before the first completes.
  request(kSecond, "b.png", "second");
  worker_frame();
  worker_frame();
  EXPECT_EQ(rig_.backend_.scene_worker().pending_descriptor, kSecond);
  EXPECT_EQ(rig_.backend_.scene_worker().prepared_generation, 2u);
  // Generation 2 took the place of 1 in the scene worker during the last frame, so that frame's
  // commit released 1.
  EXPECT_EQ(generation_calls(rig_.services_), (Calls{"prepare 1", "prepare 2", "release 1"}));

  worker_frame();
  EXPECT_EQ(phase(), 8u);
  frame([&] { rig_.backend_.complete_scene(rig_.machine_.ram); });
  // Completing moves the prepared generation to the committed one and clears the pending pair.
  EXPECT_EQ(rig_.backend_.scene_worker(), (SceneWorkerCheckpoint{.committed_generation = 2}));
  // Nothing had been committed before, so the completion gives no further release.
  EXPECT_EQ(generation_calls(rig_.services_), (Calls{"prepare 1", "prepare 2", "release 1"}));
}

TEST_F(SceneWorkerFramesTest, AFailedStepLeavesGuestMemoryAndTheBackendAsTheFrameFoundThem) {
  request(kFirst, "a.png", "first");
  worker_frame();
  EXPECT_EQ(phase(), 3u);
  // The copy is taken at phase 3, just before the frame in which the generation is prepared.
  const std::vector<std::uint8_t> before(rig_.machine_.ram.bytes().begin(),
                                         rig_.machine_.ram.bytes().end());
  // A size of 1 contradicts the 4000 bytes the rig lists for GRA/a.png. The hook serves for one
  // receipt, as the retry succeeds without clearing it.
  rig_.services_.damage_receipt = [](MediaReceipt& receipt) { receipt.items[0].size = 1; };
  EXPECT_EQ(message_of([&] { worker_frame(); }), kReceiptIdentityMessage);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), rig_.machine_.ram.bytes().begin()));
  // The worker had no pending scene when the frame opened, so the rollback brings it to the
  // default state.
  EXPECT_EQ(rig_.backend_.scene_worker(), SceneWorkerCheckpoint{});
  EXPECT_EQ(generation_calls(rig_.services_),
            (Calls{"prepare 1", "discard 1", "drop movie frame"}));
  // The retry numbers its generation as the failed step did.
  worker_frame();
  // The discard gave number 1 back, so the retry prepares it again.
  EXPECT_EQ(rig_.backend_.scene_worker().prepared_generation, 1u);
}

}  // namespace
}  // namespace hq7
