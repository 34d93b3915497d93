/*
 * Tests how a movie's position advances one sixtieth of a second at a time, and how the playback
 * step takes a still or a movie from its start request to its end. The first two tests call
 * advance_movie_position on bare checkpoints. The fixture's tests first commit a plan, whose
 * generation the backend then plays from, and set the guest's request words. A step opens a media
 * frame, runs the playback and commits guest memory. Flags in guest memory and the worker
 * checkpoint in the backend hold the playback state between them, so the tests look at both.
 */
#include "media/decoder_playback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/media_disc.h"
#include "guest/guest_transaction.h"
#include "media/display_field_capture.h"
#include "media/project_image_services.h"
#include "media/scene_asset_preparation.h"
#include "media/source_media_active_backend.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using W = SceneWorkerWords;

// In the cases below a movie without sound moves by frame and phase and keeps clock 0, while one
// with sound takes its frame from the clock and keeps phase 0. Fields not set here keep the
// checkpoint's defaults.
SceneWorkerCheckpoint playing(std::uint32_t part = 0, std::uint32_t frame = 0,
                              std::uint32_t phase = 0, std::uint64_t clock = 0,
                              bool looping = false) {
  SceneWorkerCheckpoint position;
  position.movie_part = part;
  position.movie_frame = frame;
  position.movie_phase = phase;
  position.movie_playing = 1;
  position.movie_looping = looping ? 1 : 0;
  position.movie_sample_position = clock;
  return position;
}

// The fields a tick may move, kept apart from the checkpoint so that a case can state them in one
// brace list.
struct Where {
  std::uint32_t part, frame, phase;
  std::uint64_t clock;
  bool playing;
  friend bool operator==(const Where&, const Where&) = default;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failed comparison in
// words instead of raw bytes. It has to stay in the namespace of Where for that.
void PrintTo(const Where& w, std::ostream* out) {
  *out << "part " << w.part << " frame " << w.frame << " phase " << w.phase << " clock " << w.clock
       << (w.playing ? " playing" : " stopped");
}

// Fills Where by position, so the order here must follow its declaration.
Where where(const SceneWorkerCheckpoint& p) {
  return {p.movie_part, p.movie_frame, p.movie_phase, p.movie_sample_position,
          p.movie_playing != 0};
}

// A tick adds the rate's numerator to the phase. A frame ends when the phase reaches 60 times the
// denominator, which is then subtracted: for 30000/1001 the period is 60,060, so 60,000 + 30,000
// moves to frame 4 and leaves 29,940. With sound, a tick adds 800 samples to the clock and the
// frame follows from it: 4,000 is 2,400 past the lead, which at 1,600 samples a frame is frame 1.
TEST(AdvanceMoviePosition, StepsEachKindOfMovieByOneTick) {
  const MoviePartTiming pal{30, 30, 1};
  const MoviePartTiming ntsc{30, 30000, 1001};
  // 1,600 samples of lead; 30 frames are 48,000 samples of video, the sound 40,000.
  const MoviePartTiming sound{30, 30, 1, 1600, 0, 40'000};
  // This sound ends at 9,000 + 40,000 = 49,000 samples, after the 48,000 of video, so the movie
  // plays on with its last frame held until then.
  const MoviePartTiming late{30, 30, 1, 0, 9'000, 40'000};
  // The lead plus the video, 49,600 samples. It lies past the sound's 40,000, so the video decides
  // when this movie ends.
  const std::uint64_t end = 1600 + 48'000;
  struct Case {
    const char* name;
    SceneWorkerCheckpoint start;
    std::vector<MoviePartTiming> items;
    Where after;
  };
  // Without sound, the end leaves the frame one past the last, at 30; with sound it stays at 29
  // and the clock is cut to the end. A loop with sound keeps the excess instead: end - 200 + 800
  // wraps to 600, which is below the lead, so frame 0 waits again. The stopped position gets by
  // with no parts, which the next test refuses for a playing one.
  const std::vector<Case> cases = {
      {"30/1: half a frame", playing(0, 3, 0), {pal}, {0, 3, 30, 0, true}},
      {"30/1: the next frame", playing(0, 3, 30), {pal}, {0, 4, 0, 0, true}},
      {"30000/1001 below 60,060", playing(0, 3, 30'000), {ntsc}, {0, 3, 60'000, 0, true}},
      {"30000/1001 reaching 60,060", playing(0, 3, 60'000), {ntsc}, {0, 4, 29'940, 0, true}},
      {"the next part", playing(0, 29, 30), {pal, pal}, {1, 0, 0, 0, true}},
      {"the end", playing(1, 29, 30), {pal, pal}, {1, 30, 0, 0, false}},
      {"the end of a loop", playing(0, 29, 30, 0, true), {pal}, {0, 0, 0, 0, true}},
      {"not playing", SceneWorkerCheckpoint{}, {}, {0, 0, 0, 0, false}},
      {"waiting for the lead", playing(0, 0, 0, 0), {sound}, {0, 0, 0, 800, true}},
      {"the lead reached", playing(0, 0, 0, 800), {sound}, {0, 0, 0, 1600, true}},
      {"by the clock", playing(0, 0, 0, 3'200), {sound}, {0, 1, 0, 4'000, true}},
      {"a frame further", playing(0, 1, 0, 4'000), {sound}, {0, 2, 0, 4'800, true}},
      {"the last frame", playing(0, 29, 0, end - 1'000), {sound}, {0, 29, 0, end - 200, true}},
      {"the end of the sound", playing(0, 29, 0, end - 200), {sound}, {0, 29, 0, end, false}},
      {"a looping movie wraps", playing(0, 29, 0, end - 200, true), {sound}, {0, 0, 0, 600, true}},
      {"sound after the video", playing(0, 29, 0, 48'000), {late}, {0, 29, 0, 48'800, true}},
      {"the end of the later sound", playing(0, 29, 0, 48'800), {late}, {0, 29, 0, 49'000, false}},
  };
  for (const Case& c : cases) {
    SceneWorkerCheckpoint position = c.start;
    advance_movie_position(position, c.items);
    EXPECT_EQ(where(position), c.after) << c.name;
  }
}

TEST(AdvanceMoviePosition, RefusesImpossiblePositionsAndLeavesThemAsTheyWere) {
  const MoviePartTiming pal{30, 30, 1};
  const MoviePartTiming sound{30, 30, 1, 1600, 0, 40'000};
  struct Case {
    const char* name;
    SceneWorkerCheckpoint start;
    std::vector<MoviePartTiming> items;
    const char* message;
  };
  // Frame 30 of 30, phase 60 of a period of 60 and clock 49,600 of an end at 1,600 + 48,000 are
  // refused although they only touch the bound. Two parts are a valid table, but not together with
  // sound. The case with two rates starts on the last tick of part 0, where the position is about
  // to cross into part 1.
  const std::vector<Case> cases = {
      {"no parts", playing(), {}, kMmvTableMessage},
      {"three parts", playing(), {pal, pal, pal}, kMmvTableMessage},
      {"part past the table", playing(1), {pal}, kMmvTableMessage},
      {"frame past the part", playing(0, 30), {pal}, kMoviePositionMessage},
      {"no frames", playing(), {MoviePartTiming{0, 30, 1}}, kMoviePositionMessage},
      {"no rate", playing(), {MoviePartTiming{30, 0, 1}}, kMoviePositionMessage},
      {"phase past the period", playing(0, 0, 60), {pal}, kFrameClockMessage},
      {"rate above 60", playing(), {MoviePartTiming{30, 61, 1}}, kFrameClockMessage},
      {"another rate in the next part",
       playing(0, 29, 30),
       {pal, MoviePartTiming{5, 25, 1}},
       kMmvRateMessage},
      {"sound in two parts", playing(0, 0, 0, 0), {sound, pal}, kMultipartAudioMessage},
      {"clock at the end", playing(0, 0, 0, 49'600), {sound}, kAvTimeMessage},
  };
  for (const Case& c : cases) {
    SceneWorkerCheckpoint position = c.start;
    EXPECT_EQ(message_of([&] { advance_movie_position(position, c.items); }), c.message) << c.name;
    // The whole checkpoint is compared, so a refused tick may not leave a half-made move behind.
    EXPECT_EQ(position, c.start) << c.name;
  }
}

// Playback driven frame by frame through the backend over services with the stand-in decoder.
class DecoderPlaybackTest : public ::testing::Test {
 protected:
  // Prepares a plan of one row for a disc member and makes its generation the one to play. The
  // name must be bound in the manifest, since the lookup's result is dereferenced directly. The
  // tests below use kind 0 with type 6 for a still and kind 1 with type 2 for a movie.
  std::uint64_t commit(const std::string& name, std::uint32_t kind, std::uint32_t type) {
    MediaPlanRow row;
    // MOVIE/sy0001a.ipu gives sy0001a.ipu. A name without a slash stays whole, because npos + 1
    // wraps to 0.
    row.resource_name = name.substr(name.rfind('/') + 1);
    row.member_path = name;
    row.type_index = type;
    row.member_number = media_.manifest().find_binding(name)->size;
    row.kind = kind;
    row.first_type_flag = 1;
    MediaPlan plan;
    plan.request_token = "scene";
    plan.primary_path = name;
    plan.rows = {row};
    const std::uint64_t generation = services_.prepare(plan).generation;
    // Playback finds its image by this generation and is refused when it is 0 or unknown.
    backend_.scene_worker().committed_generation = generation;
    return generation;
  }
  // The first step uses up the start word, while the active word stays set until the playback
  // ends. The source byte is set here so that its return to 0 at the end can be seen.
  void request_playback(std::uint32_t loop = 0) {
    ram().store32(W::kPlaybackActive, 1);
    ram().store32(W::kPlaybackStart, 1);
    ram().store32(W::kDecoderLoop, loop);
    ram().store8(W::kPlayingSource, 'p');
  }
  // One media frame with the playback step; false once the playback is over.
  bool step() {
    // The media frame has to be open before the step, or the playback is refused. Guest writes are
    // committed before the frame is closed with true; an exception from the step skips both.
    GuestTransaction transaction(ram());
    backend_.begin_media_frame();
    media_frame_step(ram(), backend_);
    transaction.commit();
    backend_.end_media_frame(true);
    return ram().load32(W::kPlaybackActive) != 0;
  }
  GuestRam& ram() { return machine_.ram; }
  // -1 means nothing is presented and cannot be mistaken for a frame index, which is read from a
  // pixel byte.
  std::int32_t shown_frame() const {
    return services_.presented_frame() ? services_.presented_frame()->pixels[0] : -1;
  }

  // Members are built in this order: the services need the disc folder, and the backend needs the
  // services and the machine's dispatcher.
  fixtures::MediaDiscFolder media_;
  ProjectImageServices services_{media_.root(), media_.image(), media_.decoder().identity};
  fixtures::GuestMachine machine_;
  SourceMediaActiveBackend backend_{services_, machine_.dispatcher()};
};

// A still has no position to advance, so the finish flag alone ends it: the first step presents
// it, the second sets the flag, and the third clears the flag, the active word and the source
// byte.
TEST_F(DecoderPlaybackTest, AStillEndsOnItsSecondStepAfterTheStart) {
  const std::uint64_t still = commit("MOVIE/sy0001a.ipu", 0, 6);
  request_playback();
  ASSERT_TRUE(step());
  EXPECT_TRUE(services_.is_presented(still));
  EXPECT_EQ(ram().load32(DisplayFieldCapture::kShownFlag), 1u);
  EXPECT_EQ(ram().load32(W::kPlaybackStart), 0u);
  EXPECT_EQ(backend_.scene_worker().movie_playing, 0);
  ASSERT_TRUE(step());
  EXPECT_EQ(backend_.scene_worker().stream_finish_pending, 1);
  EXPECT_FALSE(step());
  EXPECT_EQ(ram().load8(W::kPlayingSource), 0);
  EXPECT_EQ(backend_.scene_worker().stream_finish_pending, 0);
}

TEST_F(DecoderPlaybackTest, ShowsEachFrameOfA30FrameMovieEverySecondTickThenEnds) {
  commit("MOVIE/sy0003m.m2v", 1, 2);
  request_playback();
  std::vector<std::int32_t> shown;
  // The step that ends the playback records nothing, so 11 entries mean it ended on the twelfth.
  // The bound of 40 keeps the loop finite if the playback does not end.
  for (int frame = 0; frame < 40 && step(); ++frame) shown.push_back(shown_frame());
  // The stand-in's frames carry their index: five frames, two ticks each, then one step with
  // the finish pending before the playback is over.
  EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}));
  EXPECT_EQ(backend_.scene_worker().movie_playing, 0);
}

TEST_F(DecoderPlaybackTest, WaitsForTheSoundsLeadBeforeTheFirstFrameAndLoops) {
  const std::uint64_t movie = commit("MOVIE/sy0004p.pss", 1, 2);
  request_playback(1);
  ASSERT_TRUE(step());
  // The sound starts 1,600 samples (two ticks) before the video: nothing is presented yet.
  EXPECT_FALSE(services_.is_presented(movie));
  EXPECT_EQ(backend_.scene_worker().movie_looping, 1);
  // The start step leaves the clock at 0 and the next ones add 800, so the third step is the first
  // to reach the lead of 1,600.
  ASSERT_TRUE(step());
  EXPECT_FALSE(services_.is_presented(movie));
  ASSERT_TRUE(step());
  EXPECT_TRUE(services_.is_presented(movie));
  EXPECT_EQ(shown_frame(), 0);
  // Four frames at 30000/1001 end at 1,600 + 6,407 samples. The clock wraps modulo that end and
  // waits for the lead again (frame 3 stays on screen), then shows frame 0.
  std::vector<std::int32_t> shown;
  // These ticks take the unwrapped clock from 1,600 to 11,200. A frame lasts 1,601.6 samples, so
  // clock 3,200, only 1,600 into the video, still shows frame 0. Clock 8,800 wraps to 793 and the
  // next tick gives 1,593, both short of the lead; 2,393 shows frame 0 again.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(step());
    shown.push_back(shown_frame());
  }
  EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 0, 0}));
  EXPECT_EQ(backend_.scene_worker().movie_sample_position, 11'200u % 8'007u);
}

TEST_F(DecoderPlaybackTest, RefusalsLeaveGuestMemoryAsItWas) {
  const std::uint64_t still = commit("MOVIE/sy0001a.ipu", 0, 6);
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::uint64_t committed;
    bool frame_open;
    const char* message;
  };
  // Words a case does not list are 0, so the last case asks for no start and has no presented
  // picture to carry on with.
  const std::vector<Case> cases = {
      {"no media frame",
       {{W::kPlaybackActive, 1}, {W::kPlaybackStart, 1}},
       still,
       false,
       kPlaybackImageMessage},
      {"nothing committed",
       {{W::kPlaybackActive, 1}, {W::kPlaybackStart, 1}},
       0,
       true,
       kPlaybackImageMessage},
      {"unknown generation",
       {{W::kPlaybackActive, 1}, {W::kPlaybackStart, 1}},
       9,
       true,
       kPlaybackImageMessage},
      {"not active",
       {{W::kPlaybackActive, 0}, {W::kPlaybackStart, 1}},
       still,
       true,
       kPlaybackFlagsMessage},
      {"held",
       {{W::kPlaybackActive, 1}, {W::kPlaybackHold, 1}},
       still,
       true,
       kPlaybackFlagsMessage},
      {"a still to loop",
       {{W::kPlaybackActive, 1}, {W::kDecoderLoop, 1}},
       still,
       true,
       kPlaybackFlagsMessage},
      {"start request 2",
       {{W::kPlaybackActive, 1}, {W::kPlaybackStart, 2}},
       still,
       true,
       kPlaybackRequestMessage},
      {"nothing presented to finish",
       {{W::kPlaybackActive, 1}},
       still,
       true,
       kPlaybackStreamMessage},
  };
  for (const Case& c : cases) {
    for (const auto& [address, value] : c.words) ram().store32(address, value);
    backend_.scene_worker().committed_generation = c.committed;
    // Both snapshots are taken once the case's words and generation are in place. The test opens
    // no transaction around the call, so the call itself has to leave memory alone.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    const SceneWorkerCheckpoint worker = backend_.scene_worker();
    if (c.frame_open) backend_.begin_media_frame();
    EXPECT_EQ(message_of([&] { backend_.finish_decoder_playback(ram()); }), c.message) << c.name;
    if (c.frame_open) backend_.end_media_frame(false);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin())) << c.name;
    EXPECT_EQ(backend_.scene_worker(), worker) << c.name;
    // A start word left over here would change what the later cases ask for.
    for (const auto& [address, value] : c.words) ram().store32(address, 0);
  }
}

TEST_F(DecoderPlaybackTest, ACheckpointOfAPlayingMovieRoundTrips) {
  commit("MOVIE/sy0003m.m2v", 1, 2);
  request_playback();
  // The first step shows frame 0 without moving; the other four, at two ticks a frame, reach frame
  // 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(step());
  const SceneWorkerCheckpoint saved = backend_.save_scene_worker();
  EXPECT_EQ(saved.movie_playing, 1);
  EXPECT_EQ(saved.movie_frame, 2u);

  // Built over the same services, so the generation named in the checkpoint is still prepared
  // there.
  SourceMediaActiveBackend restored(services_, machine_.dispatcher());
  restored.restore_scene_worker(saved);
  EXPECT_EQ(restored.save_scene_worker(), saved);
  // A position the movie cannot hold is refused with the playback step's message.
  SceneWorkerCheckpoint impossible = saved;
  // The movie has frames 0 to 4, so 5 is the first position outside it.
  impossible.movie_frame = 5;
  EXPECT_EQ(message_of([&] { restored.restore_scene_worker(impossible); }), kMoviePositionMessage);
}

}  // namespace
}  // namespace hq7
