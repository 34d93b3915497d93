/*
 * Feeds one movie part to a decoder process and reads raw frames back through a pipe. frame()
 * calls decode_frame() on the caller's thread until a lookahead thread exists; from then on
 * run_lookahead() calls it and frame() takes the results from queue_. The pipe, the process,
 * frames_read_ and last_frame_ therefore carry no lock and belong to whichever side decodes, while
 * mutex_ guards the queue, the positions, the generation and the stop flag. A lookahead failure
 * travels through the queue as an exception and is rethrown in frame().
 */
#include "media/movie_reader.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace hq7 {
namespace {

constexpr std::uint32_t kLargestWidth = 1920;
constexpr std::uint32_t kLargestHeight = 1080;
constexpr std::uint32_t kLargestFrameCount = 36'000;

constexpr std::uint64_t kSingleFramePixels = 0x200000;
constexpr std::uint64_t kLookaheadBytes = 0x800000;
// 0x800000 / 9, rounded down. Above it the division by the frame bytes gives at most 8, so the
// depth meets the fixed 8 of smaller frames without a jump.
constexpr std::uint64_t kSmallFrameBytes = 932'067;
constexpr std::uint32_t kSmallFrameDepth = 8;

// How long a stopping decoder gets before it is ended, and how long its end may take then.
constexpr std::chrono::milliseconds kStopGrace(100);
constexpr std::chrono::milliseconds kTerminateWait(5'000);
constexpr std::chrono::milliseconds kEndPoll(1);
constexpr std::uint32_t kTerminatedExitCode = 2;

std::atomic<std::uint64_t> pipe_counter{0};

// A log whose size cannot be read counts as not empty, so check_clean_end() refuses the run.
bool log_is_empty(const std::filesystem::path& log) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(log, error);
  return !error && size == 0;
}

}  // namespace

std::uint32_t movie_lookahead_depth(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t frame_count) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::uint64_t frame_bytes = pixels * 4;
  std::uint64_t depth = kSmallFrameDepth;
  if (pixels > kSingleFramePixels) {
    depth = 1;
  } else if (frame_bytes > kSmallFrameBytes) {
    // 1,920 x 1,080 takes 8,294,400 bytes a frame, and 8,388,608 / 8,294,400 gives 1; 512 x 448
    // takes 917,504, misses this branch and keeps 8.
    depth = kLookaheadBytes / frame_bytes;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(depth, frame_count));
}

std::string next_movie_pipe_name() {
  return "\\\\.\\pipe\\hq7-movie-" + std::to_string(platform::process_id()) + "-" +
         std::to_string(++pipe_counter);
}

std::shared_ptr<MovieReader> MovieReader::create(const MediaDecoder& decoder,
                                                 std::span<const std::uint8_t> part,
                                                 bool program_stream, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t frame_count) {
  // The reader exists before its geometry is checked, so a refusal destroys it again; the
  // destructor must cope with no thread, no pipe and no started decoder.
  auto reader = std::make_shared<MovieReader>(CreateTag{}, decoder, width, height, frame_count);
  if (width == 0 || width > kLargestWidth || height == 0 || height > kLargestHeight ||
      frame_count == 0 || frame_count > kLargestFrameCount || part.empty()) {
    throw std::runtime_error(kMovieGeometryMessage);
  }
  reader->work_.set_input_name(program_stream ? "source.pss" : "source.m2v");
  reader->work_.write_input(part);
  return reader;
}

MovieReader::MovieReader(CreateTag, const MediaDecoder& decoder, std::uint32_t width,
                         std::uint32_t height, std::uint32_t frame_count)
    : decoder_(decoder),
      work_(decoder.root, DecodeMode::kStill),
      width_(width),
      height_(height),
      frame_count_(frame_count) {}

MovieReader::~MovieReader() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    // The lookahead may be reading from a decoder that sends nothing: ended, it lets the read
    // return at once.
    decoder_stopper_.stop();
  }
  // mutex_ is free again here: the lookahead needs it to wake and see stop_, so joining under the
  // lock would never return. The pipe and the process are touched only after the join, because
  // until then they belong to that thread.
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  stop_pipe();
  queue_.clear();
  last_frame_.reset();
  pipe_.reset();
}

void MovieReader::start_pipe() {
  // Also sets frames_read_ to 0, which matches the new decoder: it writes from frame 0 again.
  stop_pipe();
  platform::PipeFailure failure = platform::PipeFailure::kNone;
  std::unique_ptr<platform::InboundPipe> pipe =
      platform::InboundPipe::create(next_movie_pipe_name(), failure);
  switch (failure) {
    case platform::PipeFailure::kNone:
      break;
    case platform::PipeFailure::kServer:
      throw std::runtime_error(kMoviePipeCreateMessage);
    case platform::PipeFailure::kClient:
      throw std::runtime_error(kMoviePipeOpenMessage);
    case platform::PipeFailure::kEvent:
      throw std::runtime_error(kMovieReadEventMessage);
  }
  pipe_ = std::move(pipe);
  MediaDecoderProcess decoder(decoder_, work_, kMovieDecoderArguments, pipe_.get());
  ++launches_;
  process_ = std::move(decoder.process());
  {
    // A decoder started after the reader began to stop is ended at once, as the destruction
    // ends the one it finds.
    platform::ChildStopper stopper = process_.stopper();
    const std::lock_guard lock(mutex_);
    if (stop_) stopper.stop();
    decoder_stopper_ = std::move(stopper);
  }
  last_frame_.reset();
  // The child holds its own copy of the write end; the pipe ends when the child does.
  pipe_->close_client();
}

void MovieReader::read_pipe(std::span<std::uint8_t> bytes) {
  switch (pipe_->read(bytes, decoder_.limits.frame_read)) {
    case platform::PipeRead::kFilled:
      return;
    case platform::PipeRead::kStopped:
      throw std::runtime_error(kMovieDecoderStoppedMessage);
    case platform::PipeRead::kTimedOut:
      throw std::runtime_error(kMovieFrameTimedOutMessage);
    case platform::PipeRead::kFailed:
      throw std::runtime_error(kMoviePixelsMessage);
    case platform::PipeRead::kEmpty:
      break;
  }
  throw std::runtime_error(kMovieEmptyReadMessage);
}

void MovieReader::stop_pipe() noexcept {
  // The reading end goes first, so a decoder still writing fails its write and can end by itself
  // within kStopGrace. Only then is it terminated, and that wait is bounded too. With nothing
  // started this only resets the count.
  pipe_.reset();
  if (process_.started()) {
    if (!process_.wait(kStopGrace)) {
      process_.terminate(kTerminatedExitCode);
      process_.wait(kTerminateWait);
    }
    process_.close();
  }
  frames_read_ = 0;
}

void MovieReader::check_clean_end() {
  const auto deadline = std::chrono::steady_clock::now() + decoder_.limits.clean_end;
  while (!process_.wait(kEndPoll)) {
    if (pipe_->data_waiting() || std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error(kMovieExtraFramesMessage);
  }
  const std::optional<std::uint32_t> code = process_.exit_code();
  // The waiting data is tested again after the exit, since the decoder may have written surplus
  // bytes and ended between two polls.
  if (pipe_->data_waiting() || !code || *code != 0 || !log_is_empty(work_.log()))
    throw std::runtime_error(kMovieUncleanEndMessage);
}

std::shared_ptr<const platform::RasterFrame> MovieReader::decode_frame(std::uint32_t n) {
  if (n >= frame_count_) throw std::out_of_range(kMovieFrameBoundsMessage);
  // With frames_read_ at 5 the last frame is 4: asking for 4 returns it again, 7 reads 5, 6 and 7
  // into one buffer and keeps the last, and 2 restarts the decoder and reads 0 to 2.
  if (last_frame_ && n + 1 == frames_read_) return last_frame_;
  try {
    if (!process_.started() || n < frames_read_) start_pipe();
    auto frame = std::make_shared<platform::RasterFrame>();
    frame->width = width_;
    frame->height = height_;
    frame->pixels.resize(std::size_t{width_} * height_ * 4);
    while (frames_read_ <= n) {
      read_pipe(frame->pixels);
      ++frames_read_;
    }
    // Runs before the last frame is handed out, so a decoder that ends badly makes that request
    // fail as well.
    if (frames_read_ == frame_count_) check_clean_end();
    last_frame_ = frame;
    return frame;
  } catch (...) {
    stop_pipe();
    last_frame_.reset();
    throw;
  }
}

std::shared_ptr<const platform::RasterFrame> MovieReader::frame(std::uint32_t n, bool lookahead,
                                                                bool loop) {
  if (n >= frame_count_) throw std::out_of_range(kMovieFrameBoundsMessage);
  if (!lookahead && !thread_.joinable()) return decode_frame(n);
  QueuedFrame entry;
  {
    std::unique_lock lock(mutex_);
    const bool running = thread_.joinable();
    // Any request but the expected one counts as a seek, a repeat of the same frame included. The
    // new generation makes the thread drop the frame it may be decoding now, and next_to_decode_
    // sends it to n.
    if (!running || n != next_expected_ || loop != loop_) {
      ++generation_;
      queue_.clear();
      next_to_decode_ = n;
      loop_ = loop;
    }
    if (!running) launch_thread();
    changed_.notify_all();
    changed_.wait(lock, [&] { return !queue_.empty(); });
    entry = std::move(queue_.front());
    queue_.pop_front();
    next_expected_ = n + 1 == frame_count_ && loop ? 0 : n + 1;
    // No valid n equals frame_count_, so the request after a failure counts as a seek and sets the
    // parked lookahead going again.
    if (entry.failure) next_expected_ = frame_count_;
  }
  changed_.notify_all();
  if (entry.index != n) throw std::logic_error(kMovieLookaheadMismatchMessage);
  if (entry.failure) std::rethrow_exception(entry.failure);
  return entry.frame;
}

void MovieReader::start_lookahead(bool loop) {
  const std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  next_expected_ = 0;
  next_to_decode_ = 0;
  loop_ = loop;
  launch_thread();
}

void MovieReader::launch_thread() {
  // The thread holds a bare this, which stays valid because the destructor joins it before the
  // members go.
  thread_ = std::thread([this] { run_lookahead(); });
}

void MovieReader::run_lookahead() {
  const std::uint32_t depth = movie_lookahead_depth(width_, height_, frame_count_);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(
        lock, [&] { return stop_ || (next_to_decode_ < frame_count_ && queue_.size() < depth); });
    if (stop_) return;
    const std::uint64_t generation = generation_;
    const std::uint32_t index = next_to_decode_;
    lock.unlock();
    QueuedFrame entry{index, nullptr, nullptr};
    try {
      entry.frame = decode_frame(index);
    } catch (...) {
      entry.failure = std::current_exception();
    }
    lock.lock();
    // frame() may have moved next_to_decode_ while the lock was released for decoding. A stale
    // result is dropped without touching that position, and the loop goes on from it.
    if (generation != generation_) continue;
    if (entry.failure) {
      // Parks the thread, as the wait needs an index below frame_count_; the failure is still
      // queued, so a waiting frame() wakes and rethrows it.
      next_to_decode_ = frame_count_;
    } else {
      next_to_decode_ = index + 1 == frame_count_ && loop_ ? 0 : index + 1;
    }
    queue_.push_back(std::move(entry));
    changed_.notify_all();
  }
}

std::uint64_t MovieReader::decoder_launches() const { return launches_; }

std::vector<std::uint32_t> MovieReader::queued_frames() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> indices;
  for (const QueuedFrame& entry : queue_) indices.push_back(entry.index);
  return indices;
}

bool MovieReader::lookahead_running() const {
  const std::lock_guard lock(mutex_);
  return thread_.joinable();
}

}  // namespace hq7
