#include "media/movie_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/media_disc.h"
#include "fixtures/mpeg_intra_builder.h"
#include "fixtures/test_decoder.h"
#include "media/prepared_movie.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using fixtures::DecoderRoot;
using fixtures::message_of;
using fixtures::StandInBehaviour;
using std::chrono::milliseconds;

constexpr std::uint32_t kSide = 32;

std::vector<std::uint8_t> small_video(std::uint32_t frames, std::uint32_t side = kSide) {
  return fixtures::M2vBuilder().size(side, side).frames(frames).build();
}

// Declares to the reader the same side and frame count that the video is built with, so a failure
// comes from the decoder's behaviour and not from a mismatch here. The false argument marks a
// plain video stream; true stores the input as source.pss.
std::shared_ptr<MovieReader> reader_of(const DecoderRoot& root, std::uint32_t frames,
                                       std::uint32_t side = kSide) {
  return MovieReader::create(root.decoder(), small_video(frames, side), false, side, side, frames);
}

// The stand-in's frame i: pixel (x, y) is (i, y, x, 255), low bytes.
void expect_stand_in_frame(const platform::RasterFrame& frame, std::uint32_t index) {
  // The size is asserted first because the pixel below is addressed straight into the buffer.
  ASSERT_EQ(frame.pixels.size(), std::size_t{frame.width} * frame.height * 4);
  // The last column and the middle row differ, so swapped axes or a wrong row length show. For a
  // 32 by 32 frame that is x 31, y 16, at byte (16 * 32 + 31) * 4 = 2172, and the pixel must be
  // (index, 16, 31, 255).
  const std::uint32_t x = frame.width - 1;
  const std::uint32_t y = frame.height / 2;
  const std::uint8_t* pixel = &frame.pixels[(std::size_t{y} * frame.width + x) * 4];
  EXPECT_EQ(pixel[0], static_cast<std::uint8_t>(index));
  EXPECT_EQ(pixel[1], static_cast<std::uint8_t>(y));
  EXPECT_EQ(pixel[2], static_cast<std::uint8_t>(x));
  EXPECT_EQ(pixel[3], 255);
}

// Waits up to two seconds for what.
template <typename What>
bool eventually(What what) {
  for (int i = 0; i < 400; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  // One last look after the final sleep, so a condition met during that sleep still counts.
  return what();
}

TEST(MovieLookaheadDepth, FollowsTheFrameSize) {
  // The expected depths fit 8'388'608 bytes divided by the bytes of an RGBA frame, held between 1
  // and 8 and to the movie's length. Here a frame is 640 * 448 * 4 = 1,146,880 bytes, which goes
  // in 7 times.
  EXPECT_EQ(movie_lookahead_depth(640, 448, 1000), 7u);
  EXPECT_EQ(movie_lookahead_depth(640, 448, 3), 3u);
  EXPECT_EQ(movie_lookahead_depth(32, 32, 1000), 8u);
  EXPECT_EQ(movie_lookahead_depth(1920, 1080, 1000), 1u);
  // A frame of 2048 * 1025 * 4 = 8,396,800 bytes is larger than the whole allowance, yet the depth
  // stays at 1, so that a lookahead can still move.
  EXPECT_EQ(movie_lookahead_depth(2048, 1025, 1000), 1u);
  // 482 * 482 * 4 = 929,296 bytes would go in 9 times and is cut to 8; the next side, 483, gives 8
  // by the division itself.
  EXPECT_EQ(movie_lookahead_depth(482, 482, 1000), 8u);
  EXPECT_EQ(movie_lookahead_depth(483, 483, 1000), 8'388'608u / (483u * 483u * 4u));
}

TEST(MoviePipe, NamesEachPipeAfterTheProcessAndACounter) {
  const std::string first = next_movie_pipe_name();
  const std::string second = next_movie_pipe_name();
  const std::string prefix =
      "\\\\.\\pipe\\hq7-movie-" + std::to_string(platform::process_id()) + "-";
  // Asserted, not expected: the substr calls below rely on both names being at least as long as
  // the prefix.
  ASSERT_TRUE(first.starts_with(prefix));
  ASSERT_TRUE(second.starts_with(prefix));
  EXPECT_EQ(std::stoull(second.substr(prefix.size())),
            std::stoull(first.substr(prefix.size())) + 1);
}

TEST(MovieReader, RefusesGeometryOrDurationOutOfRangeAndLeavesNoFolder) {
  const DecoderRoot root;
  const std::vector<std::uint8_t> part = small_video(2);
  struct Case {
    std::uint32_t width, height, frames;
    bool empty;
  };
  // Each case breaks one rule and keeps the others: a width of 0, width and height one past 1920
  // and 1080, a frame count of 0 and one past 36,000, and an empty part.
  for (const Case& c :
       {Case{0, 32, 2, false}, Case{1921, 32, 2, false}, Case{32, 1081, 2, false},
        Case{32, 32, 0, false}, Case{32, 32, 36'001, false}, Case{32, 32, 2, true}}) {
    EXPECT_EQ(message_of([&] {
                MovieReader::create(root.decoder(),
                                    c.empty ? std::span<const std::uint8_t>() : part, false,
                                    c.width, c.height, c.frames);
              }),
              kMovieGeometryMessage);
  }
  EXPECT_EQ(root.work_folders_left(), 0u);
  // The upper limits themselves are accepted, although the part is really a 32 by 32 video of two
  // frames: creation checks the declared numbers and does not compare them with the stream. The
  // work folder exists as long as the reader does.
  const auto reader = MovieReader::create(root.decoder(), part, true, 1920, 1080, 36'000);
  EXPECT_EQ(reader->work().input().filename(), "source.pss");
  EXPECT_EQ(root.work_folders_left(), 1u);
}

TEST(MovieReader, DecodesFrameZeroOnceAndRestartsOnlyForAnEarlierFrame) {
  const DecoderRoot root;
  const auto reader = reader_of(root, 12);
  // Creating a reader starts no process; the first frame asked for does.
  EXPECT_EQ(reader->decoder_launches(), 0u);
  const auto first = reader->frame(0, false, false);
  const auto again = reader->frame(0, false, false);
  // Compares the pointers, not the pixels: the second request must hand out the very same frame.
  EXPECT_EQ(first, again);
  EXPECT_EQ(reader->decoder_launches(), 1u);
  expect_stand_in_frame(*first, 0);

  // A later frame is reached by reading on through the same decoder, past frames 1 to 9.
  expect_stand_in_frame(*reader->frame(10, false, false), 10);
  EXPECT_EQ(reader->decoder_launches(), 1u);
  // A pipe cannot be read backwards, so an earlier frame needs a second decoder that starts again
  // at frame 0. From 5 on to 11 that one is enough.
  expect_stand_in_frame(*reader->frame(5, false, false), 5);
  EXPECT_EQ(reader->decoder_launches(), 2u);
  // The last frame, and the decoder's clean end behind it.
  expect_stand_in_frame(*reader->frame(11, false, false), 11);
  EXPECT_EQ(reader->decoder_launches(), 2u);
  EXPECT_EQ(message_of([&] { reader->frame(12, false, false); }), kMovieFrameBoundsMessage);
  EXPECT_THROW(reader->decode_frame(12), std::out_of_range);
}

TEST(MovieReader, ALoopingLastFrameQueuesFrameZeroAndAPlainOneStops) {
  const DecoderRoot root;
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "looping" : "plain");
    const auto reader = reader_of(root, 6);
    for (std::uint32_t i = 0; i < 6; ++i) expect_stand_in_frame(*reader->frame(i, true, loop), i);
    EXPECT_TRUE(reader->lookahead_running());
    if (loop) {
      // The queue is filled by another thread, so its content has to be waited for.
      ASSERT_TRUE(eventually([&] { return !reader->queued_frames().empty(); }));
      EXPECT_EQ(reader->queued_frames().front(), 0u);
      expect_stand_in_frame(*reader->frame(0, true, true), 0);
    } else {
      // That nothing gets queued cannot be polled for; the pause gives the lookahead time to queue
      // a frame wrongly before the check.
      std::this_thread::sleep_for(milliseconds(100));
      EXPECT_TRUE(reader->queued_frames().empty());
    }
  }
}

TEST(MovieReader, RaisesALookaheadFailureThenRestartsTheLookahead) {
  const DecoderRoot root;
  const auto reader = reader_of(root, 4);
  {
    // The behaviour holds for decoders started while this object lives, so the block's end gives
    // the reader a sound decoder again.
    const StandInBehaviour missing("missing-frame");
    for (std::uint32_t i = 0; i < 3; ++i) expect_stand_in_frame(*reader->frame(i, true, false), i);
    // The decoder ends one frame short. The lookahead meets that on its own thread, and the caller
    // gets the error only on asking for the missing frame; frames 0 to 2 were still delivered.
    EXPECT_EQ(message_of([&] { reader->frame(3, true, false); }), kMovieDecoderStoppedMessage);
  }
  // Taken after the failure, so that a higher count below can only come from the restarted
  // lookahead.
  const std::uint64_t launches = reader->decoder_launches();
  expect_stand_in_frame(*reader->frame(3, true, false), 3);
  EXPECT_GT(reader->decoder_launches(), launches);
}

// Each way a decoder can fail its stream, read directly; the decoder is gone afterwards.
TEST(MovieReader, RefusesEachBrokenStreamAndEndsItsDecoder) {
  // Limits well above a decoder's start and frames on a loaded machine (the Windows tests run in
  // shards side by side), so that only the hanging decoders reach them.
  const DecoderRoot root(DecoderRoot::Program::kStandIn,
                         DecoderLimits{.file_run = milliseconds(30'000),
                                       .frame_read = milliseconds(3'000),
                                       .clean_end = milliseconds(3'000)});
  struct Case {
    const char* behaviour;
    std::uint32_t frame;
    const char* message;
    // The frame's side: a frame more than the pipe holds keeps the decoder writing.
    std::uint32_t side = kSide;
  };
  // Where the frame is 3, the last of four, the fault lies at the stream's end: the last frame is
  // given out only once the decoder has ended cleanly behind it. Where it is 0, the decoder fails
  // before its first frame is complete.
  const std::vector<Case> cases = {
      {"extra-frame", 3, kMovieExtraFramesMessage, 608},
      {"hang-after", 3, kMovieExtraFramesMessage},
      {"warning", 3, kMovieUncleanEndMessage},
      {"missing-frame", 3, kMovieDecoderStoppedMessage},
      {"short", 3, kMovieDecoderStoppedMessage},
      {"fail", 0, kMovieDecoderStoppedMessage},
      {"hang", 0, kMovieFrameTimedOutMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const StandInBehaviour behaviour(c.behaviour);
    // Made before the reader's first frame, which launches the decoder, so that the launch is
    // recorded.
    const fixtures::StandInReport report;
    const auto reader = reader_of(root, 4, c.side);
    // The frames before the failing one must come through without an exception, or the test stops
    // here.
    for (std::uint32_t i = 0; i < c.frame; ++i) reader->frame(i, false, false);
    EXPECT_EQ(message_of([&] { reader->frame(c.frame, false, false); }), c.message);
    const std::vector<fixtures::StandInRun> runs = report.runs();
    // One run shows that a failed read is not quietly repeated with another decoder; it also
    // guards the runs[0] below.
    ASSERT_EQ(runs.size(), 1u);
    // The reader is still alive here, so it was the failed read that ended the process and not the
    // destructor.
    EXPECT_TRUE(fixtures::process_ended(static_cast<std::uint32_t>(std::stoul(runs[0].at("pid")))));
    EXPECT_EQ(runs[0].at("stdout"), "pipe");
    EXPECT_EQ(runs[0].at("probe"), "0");
    EXPECT_EQ(runs[0].at("console"), "0");
    // The reader cuts the pipe into frames by size alone. The output therefore has to be raw RGBA,
    // four bytes per pixel, with passthrough so that FFmpeg neither repeats nor drops frames to
    // hold a rate.
    EXPECT_NE(runs[0].at("args").find("-fps_mode passthrough -pix_fmt rgba -f rawvideo pipe:1"),
              std::string::npos);
  }
}

TEST(MovieReader, DestructionEndsItsThreadAndItsDecoder) {
  const DecoderRoot root;
  const fixtures::StandInReport report;
  std::uint32_t pid = 0;
  {
    // Far more frames than the pipe holds: the decoder waits on the reader, the thread on the
    // queue.
    const auto reader = reader_of(root, 100, 64);
    expect_stand_in_frame(*reader->frame(0, true, false), 0);
    // Eight is the full depth for a frame of 64 * 64 * 4 = 16,384 bytes. With frame 0 taken and 1
    // to 8 queued, the thread has to wait for room, which is the state the destructor must be able
    // to break.
    ASSERT_TRUE(eventually([&] { return reader->queued_frames().size() == 8; }));
    const std::vector<fixtures::StandInRun> runs = report.runs();
    ASSERT_EQ(runs.size(), 1u);
    pid = static_cast<std::uint32_t>(std::stoul(runs[0].at("pid")));
    // Still running before the block ends, so the check after it proves that destruction ended the
    // process.
    EXPECT_FALSE(fixtures::process_ended(pid));
  }
  EXPECT_TRUE(fixtures::process_ended(pid));
  EXPECT_EQ(root.work_folders_left(), 0u);
}

// A movie whose lookahead waits on a decoder that sends nothing, inside a frame's read or after
// the last frame for the decoder's end: releasing the movie ends the decoder first, so it returns
// at once (not after the 30-second limits), with the decoder gone, the work folder removed and
// every handle of the reader closed.
TEST(MovieReader, ReleasingAMovieWhoseDecoderHangsReturnsAtOnceAndLeavesNothing) {
  const DecoderRoot root;
  reader_of(root, 2)->frame(0, false, false);  // the decoder's identity is known from here on
  struct Case {
    const char* behaviour;
    bool first_frame;  // frame 0 taken first: the lookahead runs on to the last frame
  };
  for (const Case& c : {Case{"hang", false}, Case{"hang-after", true}}) {
    SCOPED_TRACE(c.behaviour);
    const fixtures::StandInReport report;
    const StandInBehaviour behaviour(c.behaviour);
    // The baseline is taken with the report and the behaviour already made and no movie yet, so
    // the comparison at the end of the loop counts just what the movie opened.
    const std::size_t handles = fixtures::open_handle_count();
    auto movie = std::make_shared<PreparedMovie>();
    movie->readers = {reader_of(root, 4)};
    if (c.first_frame) {
      expect_stand_in_frame(*movie->frame(0, 0, true, false), 0);
      // Frames 1 and 2 queued; frame 3 waits for the decoder's end.
      ASSERT_TRUE(eventually([&] { return movie->readers[0]->queued_frames().size() == 2; }));
    } else {
      // Asking for a frame would block this thread on the hanging decoder, so the lookahead is
      // started by itself.
      movie->readers[0]->start_lookahead(false);
    }
    // The process id is known only once the decoder has written its report.
    ASSERT_TRUE(eventually([&] { return report.runs().size() == 1; }));
    const auto pid = static_cast<std::uint32_t>(std::stoul(report.runs()[0].at("pid")));
    std::this_thread::sleep_for(milliseconds(50));  // the lookahead waits on the decoder
    // If the decoder had already ended, the release below would have nothing to wait on and would
    // prove nothing.
    ASSERT_FALSE(fixtures::process_ended(pid));
    const auto started = std::chrono::steady_clock::now();
    // The movie holds the only reference to its reader, so the decoder, the thread and the work
    // folder all have to go within this call.
    movie.reset();
    // Well under 100 ms on a quiet machine; the bound leaves room for a loaded one (under Wine,
    // where the ended decoder may hold its log for some hundreds of milliseconds, for the work
    // folder's longest wait on it) and still fails a release that waits on the decoder (its read
    // limit is 30 s).
#if defined(_WIN32)
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(5'000));
#else
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1'000));
#endif
    EXPECT_TRUE(fixtures::process_ended(pid));
    EXPECT_EQ(root.work_folders_left(), 0u);
    EXPECT_EQ(fixtures::open_handle_count(), handles);
  }
}

TEST(PreparedMovie, StartsTheNextPartsLookaheadWithinEightFramesOfAPartsEnd) {
  const DecoderRoot root;
  PreparedMovie movie;
  // The first part is 131 frames long. Counting the frame asked for, 122 leaves 9 frames and must
  // not start the second part's lookahead; 124 leaves 7 and must.
  movie.readers = {reader_of(root, 131, 16), reader_of(root, 10, 16)};
  expect_stand_in_frame(*movie.frame(0, 122, true, false), 122);
  EXPECT_FALSE(movie.readers[1]->lookahead_running());
  expect_stand_in_frame(*movie.frame(0, 124, true, false), 124);
  EXPECT_TRUE(movie.readers[1]->lookahead_running());
  expect_stand_in_frame(*movie.frame(1, 0, true, false), 0);
  // Part 2 is one past the last of two. The expected text is the one libc++'s vector::at throws,
  // so this check depends on that standard library.
  EXPECT_EQ(message_of([&] { movie.frame(2, 0, true, false); }), "vector");
}

// Prepares movies from a synthetic disc folder whose manifest the tests may change in place before
// they call prepare.
class PrepareMovieTest : public ::testing::Test {
 protected:
  // The movie at its bound size, changed by size_change.
  std::shared_ptr<const PreparedMovie> prepare(std::string_view name, int size_change = 0) {
    const data::MemberBinding* binding = media_.manifest().find_binding(name);
    // A name without a binding gets size 0 instead of a failure here, so that prepare_movie itself
    // does the refusing.
    const std::uint32_t size = binding ? binding->size : 0;
    return prepare_movie(media_.image(), media_.decoder(), name,
                         static_cast<std::uint32_t>(static_cast<int>(size) + size_change));
  }
  // All movies share one table of formats, a movie's parts standing in consecutive rows from
  // first_row. The name must be in the manifest, as the result of find_movie is used without a
  // check. The reference lasts until the table grows.
  data::MovieFormat& format_of(std::string_view name, std::uint32_t part = 0) {
    return media_.manifest().movie_formats.at(media_.manifest().find_movie(name)->first_row + part);
  }

  fixtures::MediaDiscFolder media_;
};

TEST_F(PrepareMovieTest, PreparesEachKindOfMovie) {
  constexpr std::uint64_t kFrameBytes = 640 * 448 * 4;
  const auto m2v = prepare("MOVIE/sy0003m.m2v");
  ASSERT_EQ(m2v->readers.size(), 1u);
  // A timing is the frame count, the rate as a fraction, the sound's lead and its delay in
  // samples, and the samples per channel; a plain video has zeros for the last three.
  EXPECT_EQ(m2v->timings, (std::vector<MoviePartTiming>{{5, 30, 1, 0, 0, 0}}));
  EXPECT_EQ(m2v->total_frames, 5u);
  // The reserve is two frames more than the part has, plus 1 MiB: 7 * 1,146,880 + 1,048,576 =
  // 9,076,736 bytes.
  EXPECT_EQ(m2v->frame_reserve, (5 + 2) * kFrameBytes + 0x100000);
  EXPECT_EQ(m2v->digest, media_.manifest().find_binding("MOVIE/sy0003m.m2v")->sha256);
  EXPECT_EQ(m2v->sound.has_sound, 0);
  expect_stand_in_frame(*m2v->frame(0, 4, false, false), 4);

  // The sound starts 3,000 ticks before the video: 1,600 samples of lead.
  const auto pss = prepare("MOVIE/sy0004p.pss");
  // 3,000 ticks of the 90 kHz clock are 1/30 s, which is 1,600 samples at 48 kHz. The 512 is per
  // channel: the 1,024 PCM values below hold two channels.
  EXPECT_EQ(pss->timings, (std::vector<MoviePartTiming>{{4, 30000, 1001, 1600, 0, 512}}));
  EXPECT_EQ(pss->sound.pcm.size(), 1024u);
  EXPECT_EQ(pss->readers[0]->work().input().filename(), "source.pss");
  expect_stand_in_frame(*pss->frame(0, 3, false, false), 3);

  const auto mmv = prepare("MOVIE/sy0005m.mmv");
  ASSERT_EQ(mmv->readers.size(), 2u);
  EXPECT_EQ(mmv->total_frames, 6u);
  // Each part has a reserve of its own, with its own two extra frames and 1 MiB, and the movie's
  // is their sum.
  EXPECT_EQ(mmv->frame_reserve, 2 * ((3 + 2) * kFrameBytes + 0x100000));
  expect_stand_in_frame(*mmv->frame(1, 2, false, false), 2);
}

TEST(PrepareMovie, TakesAPositiveOffsetAsASoundDelay) {
  const std::vector<std::uint8_t> video = fixtures::M2vBuilder().frames(2).build();
  std::vector<std::int16_t> pcm(512, 3);
  const fixtures::BuiltPss pss = fixtures::PssBuilder(video)
                                     .sound(fixtures::pss_sound_payload(pcm))
                                     .timestamps(90'000, 90'001)
                                     .build();
  fixtures::SyntheticMediaMember member{"MOVIE/de0001p.pss", "MOVIE/DE/de0001p.pss", pss.bytes, {}};
  // Digest and size are taken from the built bytes, since a part that differs from its row is
  // refused.
  member.formats = {{platform::sha256_hex(pss.bytes), 0,
                     static_cast<std::uint32_t>(pss.bytes.size()), 640, 448, 2, 30, 1}};
  fixtures::MediaDiscFolder media({member});
  const auto movie = prepare_movie(media.image(), media.decoder(), member.name,
                                   static_cast<std::uint32_t>(pss.bytes.size()));
  // One tick is 48,000 / 90,000 = 0.53 of a sample; the expected delay is 1, so a fraction is not
  // cut to 0. The 512 PCM values make 256 samples in each of two channels.
  EXPECT_EQ(movie->timings, (std::vector<MoviePartTiming>{{2, 30, 1, 0, 1, 256}}));
}

TEST_F(PrepareMovieTest, RefusesEachMismatchWithItsTables) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string movie;
    std::string message;
    int size_change = 0;
  };
  // The damage functions only run in the loop below, each on a restored manifest, so every case
  // spoils one thing and the order of the cases does not matter.
  const std::vector<Case> cases = {
      {"no binding", [] {}, "MOVIE/zz0000m.m2v",
       std::string(kUnboundMovieMessage) + "MOVIE/zz0000m.m2v"},
      {"a still's binding", [] {}, "MOVIE/sy0001a.ipu",
       std::string(kUnboundMovieMessage) + "MOVIE/sy0001a.ipu"},
      {"size", [] {}, "MOVIE/sy0003m.m2v", std::string(kUnboundMovieMessage) + "MOVIE/sy0003m.m2v",
       1},
      {"three parts", [&] { media_.manifest().movies[0].parts = 3; }, "MOVIE/sy0003m.m2v",
       kInvalidMovieIndexMessage},
      {"rows past the table", [&] { media_.manifest().movies[2].first_row = 3; },
       "MOVIE/sy0005m.mmv", kInvalidMovieIndexMessage},
      {"offset past the member", [&] { format_of("MOVIE/sy0003m.m2v").offset = 1'000'000; },
       "MOVIE/sy0003m.m2v", kMovieBoundsMessage},
      {"size past the member", [&] { format_of("MOVIE/sy0005m.mmv", 1).size += 1; },
       "MOVIE/sy0005m.mmv", kMovieBoundsMessage},
      {"altered part", [&] { format_of("MOVIE/sy0005m.mmv", 1).sha256 = std::string(64, 'e'); },
       "MOVIE/sy0005m.mmv", kMovieIdentityMessage},
      {"no frames", [&] { format_of("MOVIE/sy0003m.m2v").frames = 0; }, "MOVIE/sy0003m.m2v",
       kMovieGeometryMessage},
      {"sound in two parts",
       [&] {
         data::DiscManifest& manifest = media_.manifest();
         // Copied by value, because the push_back calls below may move the table and leave a
         // reference dangling.
         const data::MovieFormat pss = format_of("MOVIE/sy0004p.pss");
         manifest.movie_formats.push_back(pss);
         manifest.movie_formats.push_back(pss);
         // Points the movie at the two rows just added at the table's end, so it has two valid
         // parts that both carry sound.
         manifest.movies[1] = {"MOVIE/sy0004p.pss",
                               static_cast<std::uint32_t>(manifest.movie_formats.size() - 2), 2};
       },
       "MOVIE/sy0004p.pss", kMovieAudioLayoutMessage},
      {"member digest", [&] { media_.manifest().bindings[2].sha256 = std::string(64, 'd'); },
       "MOVIE/sy0003m.m2v", "ISO resource hash mismatch: MOVIE/SY/sy0003m.m2v"},
  };
  const data::DiscManifest intact = media_.manifest();
  for (const Case& c : cases) {
    // Undoes the damage of the case before.
    media_.manifest() = intact;
    c.damage();
    EXPECT_EQ(message_of([&] { prepare(c.movie, c.size_change); }), c.message) << c.name;
  }
  // Counted once after all cases: no refusal, however far it got, may leave a work folder behind.
  EXPECT_EQ(media_.decoder_root().work_folders_left(), 0u);
}

}  // namespace
}  // namespace hq7
