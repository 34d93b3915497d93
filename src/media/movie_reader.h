#pragma once

// One movie part turned into RGBA frames on demand. The part is written to a work folder of its
// own; the decoder reads it and writes raw frames into a pipe, which the reader reads in order. An
// earlier frame than the decoder has passed restarts it; after the last frame the decoder must end
// cleanly. A lookahead thread decodes a few frames ahead into a guarded queue; a generation
// counter drops what it decoded for a request that a seek or a change of the loop flag superseded.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "media/media_decoder.h"
#include "platform/child_process.h"
#include "platform/inbound_pipe.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kMovieGeometryMessage[] = "Unsupported source movie geometry or duration";
inline constexpr char kMoviePipeCreateMessage[] = "Cannot create the movie decode pipe";
inline constexpr char kMoviePipeOpenMessage[] = "Cannot open the movie decode pipe";
inline constexpr char kMovieReadEventMessage[] = "Cannot create the movie read event";
inline constexpr char kMovieDecoderStoppedMessage[] =
    "MPEG decoder stopped before its source frame count";
inline constexpr char kMovieFrameTimedOutMessage[] = "MPEG frame decode timed out";
inline constexpr char kMoviePixelsMessage[] = "Cannot read MPEG pixels";
inline constexpr char kMovieEmptyReadMessage[] = "Empty MPEG decoder read";
inline constexpr char kMovieExtraFramesMessage[] = "MPEG decoder exceeded its indexed frame count";
inline constexpr char kMovieUncleanEndMessage[] =
    "MPEG decoder did not terminate cleanly at its source frame count";
inline constexpr char kMovieFrameBoundsMessage[] = "Source movie frame out of bounds";
inline constexpr char kMovieLookaheadMismatchMessage[] = "Source movie lookahead index mismatch";

// How many frames the lookahead decodes ahead: 1 for a frame of more than 0x200000 pixels,
// 0x800000 / frame bytes above 932,067 bytes a frame, else 8; never more than the frame count.
// 7 at 640 x 448.
std::uint32_t movie_lookahead_depth(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t frame_count);

// "\\.\pipe\hq7-movie-" + the process id + "-" + the next value of a process-wide counter.
std::string next_movie_pipe_name();

class MovieReader {
 private:
  struct CreateTag {
    explicit CreateTag() = default;
  };

 public:
  // Refuses a width above 1,920, a height above 1,080, a frame count above 36,000, a zero in any
  // of them and an empty part with kMovieGeometryMessage. No decoder runs yet.
  static std::shared_ptr<MovieReader> create(const MediaDecoder& decoder,
                                             std::span<const std::uint8_t> part,
                                             bool program_stream, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t frame_count);
  MovieReader(CreateTag, const MediaDecoder& decoder, std::uint32_t width, std::uint32_t height,
              std::uint32_t frame_count);
  // Ends the decoder first, so that a lookahead waiting on it returns at once, then the
  // lookahead thread; removes the work folder. It never waits on a decoder that sends nothing.
  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  // Frame n, through the lookahead when it is wanted or already runs, else decoded at once.
  std::shared_ptr<const platform::RasterFrame> frame(std::uint32_t n, bool lookahead, bool loop);
  // Starts the lookahead at frame 0 unless it runs.
  void start_lookahead(bool loop);
  // Frame n from the decoder: the last frame again, or read on (restarting it for an earlier
  // frame).
  std::shared_ptr<const platform::RasterFrame> decode_frame(std::uint32_t n);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t frame_count() const { return frame_count_; }
  const DecodeWorkDir& work() const { return work_; }
  // How often the decoder was started, and the frame indices waiting in the lookahead queue.
  std::uint64_t decoder_launches() const;
  std::vector<std::uint32_t> queued_frames() const;
  bool lookahead_running() const;

 private:
  struct QueuedFrame {
    std::uint32_t index = 0;
    std::shared_ptr<const platform::RasterFrame> frame;
    std::exception_ptr failure;
  };

  // The pipe and the decoder writing it: started afresh, read, stopped.
  void start_pipe();
  void read_pipe(std::span<std::uint8_t> bytes);
  void stop_pipe() noexcept;
  // After the last frame: the decoder must end without writing more, with exit code 0 and an
  // empty log.
  void check_clean_end();
  void run_lookahead();
  // Starts the lookahead thread; the caller holds mutex_.
  void launch_thread();

  MediaDecoder decoder_;
  DecodeWorkDir work_;
  const std::uint32_t width_;
  const std::uint32_t height_;
  const std::uint32_t frame_count_;

  // The decoding side's: the decoder, its pipe, the frames read from it and the last of them.
  std::unique_ptr<platform::InboundPipe> pipe_;
  platform::ChildProcess process_;
  std::uint32_t frames_read_ = 0;
  std::shared_ptr<const platform::RasterFrame> last_frame_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // A hold on the running decoder that ends it from the destroying thread while the decoding
  // side waits on it.
  platform::ChildStopper decoder_stopper_;
  std::thread thread_;
  std::deque<QueuedFrame> queue_;
  std::uint32_t next_expected_ = 0;
  std::uint32_t next_to_decode_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
  bool loop_ = false;
  std::atomic<std::uint64_t> launches_{0};
};

}  // namespace hq7
