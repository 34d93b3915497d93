// The external decoder's runs as the media services make them, each beside the decoder run alone
// on the same input with its output read by a plain loop: music decoded to PCM (file to file),
// and 90 movie frames through a MovieReader (pipe, lookahead). Then a ready lookahead frame taken
// through PreparedMovie::frame (against the 16.67 ms frame), and a display field captured from
// the presented image beside a transactional write of its bytes. Debian's decoder decodes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/media_disc.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/test_decoder.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "media/display_field_capture.h"
#include "media/media_decoder.h"
#include "media/movie_reader.h"
#include "media/prepared_movie.h"
#include "media/project_image_services.h"
#include "platform/child_process.h"
#include "platform/inbound_pipe.h"

namespace {

using hq7::fixtures::DecoderRoot;

constexpr std::uint32_t kMovieFrames = 90;
constexpr std::size_t kMovieFrameBytes = 640 * 448 * 4;

// A decoder root with Debian's decoder and the bench's inputs, made once: five seconds of 48 kHz
// stereo Ogg Vorbis and 90 frames of 640 x 448 MPEG-2 at 30/1, both by the decoder itself.
struct BenchMedia {
  DecoderRoot root{DecoderRoot::Program::kNative};
  std::filesystem::path music = root.root() / "music.ogg";
  std::filesystem::path movie = root.root() / "movie.m2v";
  std::vector<std::uint8_t> music_bytes;
  std::vector<std::uint8_t> movie_bytes;

  BenchMedia() {
    make(quote_arguments("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 -ac 2 "
                         "-c:a libvorbis ") +
         hq7::quote_path(music));
    make(quote_arguments("-f lavfi -i testsrc=size=640x448:rate=30 -frames:v 90 -c:v mpeg2video "
                         "-f mpeg2video ") +
         hq7::quote_path(movie));
    music_bytes = hq7::fixtures::read_file(music);
    movie_bytes = hq7::fixtures::read_file(movie);
  }
  std::string quote_arguments(const std::string& arguments) const {
    return hq7::quote_path(root.program()) + " -hide_banner -v error -y " + arguments;
  }
  void make(const std::string& command_line) const {
    platform_run(command_line, root.root() / "make.log", nullptr).wait(std::nullopt);
  }
  hq7::platform::ChildProcess platform_run(const std::string& command_line,
                                           const std::filesystem::path& log,
                                           const hq7::platform::InboundPipe* pipe) const {
    hq7::platform::ChildLaunch launch;
    launch.program = root.program();
    launch.command_line = command_line;
    launch.log = log;
    launch.output = pipe;
    hq7::platform::LaunchFailure failure = hq7::platform::LaunchFailure::kNone;
    return hq7::platform::ChildProcess::launch(launch, failure);
  }
};

BenchMedia* bench_media(benchmark::State& state) {
  if (!hq7::fixtures::native_decoder_available()) {
    state.SkipWithError("Debian's decoder is not installed");
    return nullptr;
  }
  static BenchMedia media;
  return &media;
}

void BM_DecodeOggMusic(benchmark::State& state) {
  BenchMedia* media = bench_media(state);
  if (media == nullptr) return;
  std::size_t samples = 0;
  for (auto _ : state) {
    const hq7::DecodedMusic music =
        hq7::decode_ogg_music(media->root.decoder(), media->music_bytes);
    samples = music.pcm.size();
    benchmark::DoNotOptimize(music.pcm.data());
  }
  state.counters["samples"] = double(samples);
}
BENCHMARK(BM_DecodeOggMusic)->Unit(benchmark::kMillisecond);

// The floor: the decoder alone on the same file with the same arguments, its output file read by
// a plain loop.
void BM_DecodeOggMusicFloorDecoderAlone(benchmark::State& state) {
  BenchMedia* media = bench_media(state);
  if (media == nullptr) return;
  const std::filesystem::path output = media->root.root() / "alone.pcm";
  std::vector<std::int16_t> pcm;
  for (auto _ : state) {
    std::filesystem::remove(output);
    media->root.run_alone(media->music, hq7::kMusicDecoderArguments, output);
    const std::vector<std::uint8_t> bytes = hq7::fixtures::read_file(output);
    pcm.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["samples"] = double(pcm.size());
}
BENCHMARK(BM_DecodeOggMusicFloorDecoderAlone)->Unit(benchmark::kMillisecond);

void BM_MovieReader90Frames(benchmark::State& state) {
  BenchMedia* media = bench_media(state);
  if (media == nullptr) return;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    const auto reader = hq7::MovieReader::create(media->root.decoder(), media->movie_bytes, false,
                                                 640, 448, kMovieFrames);
    for (std::uint32_t n = 0; n < kMovieFrames; ++n)
      sum += reader->frame(n, true, false)->pixels[n];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kMovieFrames);
}
BENCHMARK(BM_MovieReader90Frames)->Unit(benchmark::kMillisecond);

// The floor: the decoder alone on the same file into a pipe, 90 frames read by a plain loop.
void BM_MovieReader90FramesFloorDecoderAlone(benchmark::State& state) {
  BenchMedia* media = bench_media(state);
  if (media == nullptr) return;
  std::vector<std::uint8_t> frame(kMovieFrameBytes);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    hq7::platform::PipeFailure failure = hq7::platform::PipeFailure::kNone;
    const std::unique_ptr<hq7::platform::InboundPipe> pipe =
        hq7::platform::InboundPipe::create(hq7::next_movie_pipe_name(), failure);
    hq7::platform::ChildProcess process = media->platform_run(
        hq7::quote_path(media->root.program()) + hq7::kCommonDecoderArguments +
            hq7::quote_path(media->movie) + hq7::kMovieDecoderArguments + "pipe:1",
        media->root.root() / "alone.log", pipe.get());
    pipe->close_client();
    for (std::uint32_t n = 0; n < kMovieFrames; ++n) {
      pipe->read(frame, std::chrono::seconds(30));
      sum += frame[n];
    }
    process.wait(std::nullopt);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kMovieFrames);
}
BENCHMARK(BM_MovieReader90FramesFloorDecoderAlone)->Unit(benchmark::kMillisecond);

// A frame the lookahead has ready, taken through the prepared movie; the bar is 1% of the
// 16,666,667 ns frame.
void BM_PreparedMovieReadyFrame(benchmark::State& state) {
  BenchMedia* media = bench_media(state);
  if (media == nullptr) return;
  hq7::PreparedMovie movie;
  movie.readers = {hq7::MovieReader::create(media->root.decoder(), media->movie_bytes, false, 640,
                                            448, kMovieFrames)};
  std::uint32_t n = 0;
  std::uint64_t sum = 0;
  movie.frame(0, 0, true, true);
  std::chrono::nanoseconds taken{0};
  for (auto _ : state) {
    state.PauseTiming();
    n = (n + 1) % kMovieFrames;
    while (movie.readers[0]->queued_frames().empty())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    sum += movie.frame(0, n, true, true)->pixels[4];
    taken += std::chrono::steady_clock::now() - start;
  }
  benchmark::DoNotOptimize(sum);
  // The share of the 16,666,667 ns frame one ready frame takes, in percent.
  state.counters["percent_of_frame"] =
      100.0 * double(taken.count()) / double(state.iterations()) / 16'666'667.0;
}
BENCHMARK(BM_PreparedMovieReadyFrame)->Iterations(400)->UseRealTime();

// Services with a presented still, made once.
struct CaptureRig {
  hq7::fixtures::MediaDiscFolder media{hq7::fixtures::synthetic_media_members(),
                                       DecoderRoot::Program::kNative};
  hq7::ProjectImageServices services{media.root(), media.image(), media.decoder().identity};
  hq7::GuestRam ram;

  CaptureRig() {
    const hq7::data::MemberBinding& still = *media.manifest().find_binding("MOVIE/sy0001a.ipu");
    hq7::MediaPlanRow row;
    row.member_path = still.name;
    row.type_index = 6;
    row.member_number = still.size;
    row.kind = 0;
    row.first_type_flag = 1;
    hq7::MediaPlan plan;
    plan.primary_path = still.name;
    plan.rows = {row};
    services.present(services.prepare(plan).generation);
  }
};

constexpr std::uint32_t kField = 0x1700000;

CaptureRig* capture_rig(benchmark::State& state) {
  if (!hq7::fixtures::native_decoder_available()) {
    state.SkipWithError("Debian's decoder is not installed");
    return nullptr;
  }
  static CaptureRig rig;
  return &rig;
}

void BM_CaptureField(benchmark::State& state) {
  CaptureRig* rig = capture_rig(state);
  if (rig == nullptr) return;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(rig->ram);
    rig->services.capture_field(rig->ram, kField, 1);
    transaction.commit();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 224 * 2560);
}
BENCHMARK(BM_CaptureField);

// The floor: one transactional write of the field's bytes at the same addresses.
void BM_CaptureFieldFloorTransactionalWrite(benchmark::State& state) {
  CaptureRig* rig = capture_rig(state);
  if (rig == nullptr) return;
  std::vector<std::uint8_t> field(224 * 2560);
  const std::vector<std::uint8_t>& image = rig->services.presented_frame()->pixels;
  for (std::uint32_t r = 0; r < 224; ++r)
    std::copy_n(image.begin() + (2 * r + 1) * 2560, 2560, field.begin() + r * 2560);
  for (auto _ : state) {
    hq7::GuestTransaction transaction(rig->ram);
    rig->ram.write(kField, field);
    transaction.commit();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 224 * 2560);
}
BENCHMARK(BM_CaptureFieldFloorTransactionalWrite);

}  // namespace
