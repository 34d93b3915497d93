/*
 * Moves the decoder playback on by one step per call, using guest flag words and the worker's
 * fields. A start request resets the position and asks for the first frame, at once or after the
 * sound's lead. Later calls advance a playing movie by one tick and request a frame when the
 * position reaches a new one. Parts without sound step through a phase accumulator, while parts
 * with sound derive the frame from a sample position. At the end a pending flag is set first, and
 * the following step clears the guest's active word.
 */
#include "media/decoder_playback.h"

#include <algorithm>
#include <stdexcept>

#include "media/display_field_capture.h"
#include "media/scene_asset_preparation.h"

namespace hq7 {
namespace {

using W = SceneWorkerWords;

// One tick: 1/60 s, 800 sample frames of the 48 kHz movie clock.
constexpr std::uint64_t kTicksPerSecond = 60;
constexpr std::uint64_t kSamplesPerTick = 800;
constexpr std::uint64_t kSampleRate = 48'000;

// The frame clock of a part without sound.
void advance_frames(SceneWorkerCheckpoint& p, std::span<const MoviePartTiming> items) {
  const MoviePartTiming& part = items[p.movie_part];
  // The phase gains the rate's numerator each tick, and one full period is one frame. At
  // 30000/1001 the period is 60060: the phase goes 0, 30000, 60000, and the third tick wraps to
  // 29940 and steps the frame.
  const std::uint64_t period = std::uint64_t{part.rate_denominator} * kTicksPerSecond;
  // A tick steps at most one frame, so rates above 60 frames per second are refused.
  if (p.movie_phase >= period || period < part.rate_numerator)
    throw std::runtime_error(kFrameClockMessage);
  const std::uint64_t phase = std::uint64_t{p.movie_phase} + part.rate_numerator;
  if (phase < period) {
    p.movie_phase = static_cast<std::uint32_t>(phase);
    return;
  }
  p.movie_phase = static_cast<std::uint32_t>(phase - period);
  if (++p.movie_frame < part.frame_count) return;
  if (p.movie_part + 1 < items.size()) {
    // The phase left over is carried into the next part and only keeps its meaning if both parts
    // have the same numerator and denominator.
    const MoviePartTiming& next = items[p.movie_part + 1];
    if (next.rate_numerator != part.rate_numerator ||
        next.rate_denominator != part.rate_denominator) {
      throw std::runtime_error(kMmvRateMessage);
    }
    ++p.movie_part;
    p.movie_frame = 0;
  } else if (p.movie_looping != 0) {
    // The loop restarts the last part only; movie_part stays, so an earlier part is not played
    // again.
    p.movie_frame = 0;
  } else {
    p.movie_playing = 0;
  }
}

// The sample clock of a part with sound.
void advance_clock(SceneWorkerCheckpoint& p, std::span<const MoviePartTiming> items) {
  if (items.size() != 1) throw std::runtime_error(kMultipartAudioMessage);
  const MoviePartTiming& part = items[0];
  const std::uint64_t lead = part.sound_lead;
  // The length of the pictures in samples, rounded up: one frame at 30000/1001 lasts 1601.6
  // samples and counts as 1602.
  const std::uint64_t video =
      (std::uint64_t{part.frame_count} * part.rate_denominator * kSampleRate + part.rate_numerator -
       1) /
      part.rate_numerator;
  // The clip lasts until both are over, the pictures after their lead and the sound after its
  // delay.
  const std::uint64_t end = std::max(lead + video, part.sound_frames + part.sound_delay);
  if (p.movie_sample_position >= end) throw std::runtime_error(kAvTimeMessage);
  p.movie_sample_position += kSamplesPerTick;
  if (p.movie_sample_position >= end) {
    if (p.movie_looping == 0) {
      p.movie_sample_position = end;
      p.movie_playing = 0;
      return;
    }
    // Keeping the overshoot stops the loop from drifting: with an end of 1602, position 1600 moves
    // to 2400 and wraps to 798.
    p.movie_sample_position %= end;
  }
  if (p.movie_sample_position < lead) {
    p.movie_frame = 0;
    return;
  }
  const std::uint64_t frame = (p.movie_sample_position - lead) * part.rate_numerator /
                              (std::uint64_t{part.rate_denominator} * kSampleRate);
  // When the sound outlasts the pictures, the computed frame runs past the part, so the last frame
  // is held.
  p.movie_frame = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(frame, std::uint64_t{part.frame_count} - 1));
}

// True while a playing movie's sample position is still inside the sound's lead. The test for
// empty items comes before the indexing.
bool waiting_for_sound(const SceneWorkerCheckpoint& worker,
                       std::span<const MoviePartTiming> items) {
  return worker.movie_playing != 0 && !items.empty() &&
         worker.movie_sample_position < items[worker.movie_part].sound_lead;
}

void request_frame(DecodedImagePresenter& presenter, const SceneWorkerCheckpoint& worker,
                   std::uint64_t generation) {
  presenter.request_movie_frame(generation, static_cast<std::int32_t>(worker.movie_part),
                                static_cast<std::int32_t>(worker.movie_frame),
                                worker.movie_looping != 0);
}

}  // namespace

void advance_movie_position(SceneWorkerCheckpoint& position,
                            std::span<const MoviePartTiming> items) {
  if (position.movie_playing == 0) return;
  if ((items.size() != 1 && items.size() != 2) || position.movie_part >= items.size())
    throw std::runtime_error(kMmvTableMessage);
  const MoviePartTiming& part = items[position.movie_part];
  if (part.frame_count == 0 || part.rate_numerator == 0 || part.rate_denominator == 0 ||
      position.movie_frame >= part.frame_count) {
    throw std::runtime_error(kMoviePositionMessage);
  }
  // The step runs on a copy, because advance_frames has already changed the phase and frame when
  // it finds a differing rate and throws.
  SceneWorkerCheckpoint next = position;
  if (part.sound_frames == 0) {
    advance_frames(next, items);
  } else {
    advance_clock(next, items);
  }
  position = next;
}

void finish_decoder_playback(GuestRam& ram, MediaActiveServices& services, bool frame_open,
                             SceneWorkerCheckpoint& worker, std::uint64_t& present_on_commit) {
  DecodedImagePresenter* presenter_or_none = services.presenter();
  const std::uint64_t generation = worker.committed_generation;
  if (!frame_open || presenter_or_none == nullptr || generation == 0 ||
      !presenter_or_none->has_image(generation)) {
    throw std::runtime_error(kPlaybackImageMessage);
  }
  DecodedImagePresenter& presenter = *presenter_or_none;
  const std::span<const MoviePartTiming> items = presenter.image_items(generation);
  const std::uint32_t loop = ram.load32(W::kDecoderLoop);
  if (ram.load32(W::kPlaybackActive) != 1 || ram.load32(W::kPlaybackHold) != 0 ||
      (loop != 0 && items.empty())) {
    throw std::runtime_error(kPlaybackFlagsMessage);
  }

  const std::uint32_t start = ram.load32(W::kPlaybackStart);
  if (start != 0) {
    if (start != 1) throw std::runtime_error(kPlaybackRequestMessage);
    ram.store32(W::kPlaybackHold, 0);
    ram.store32(W::kPlaybackStart, 0);
    ram.store32(DisplayFieldCapture::kShownFlag, 1);
    ram.store32(W::kDecoderLoopAtStart, loop);
    worker.movie_part = 0;
    worker.movie_frame = 0;
    worker.movie_phase = 0;
    worker.movie_playing = 0;
    worker.movie_looping = 0;
    worker.movie_sample_position = 0;
    if (!items.empty()) {
      worker.movie_playing = 1;
      worker.movie_looping = loop != 0 ? 1 : 0;
      // The first frame waits until the clock reaches the sound's lead.
      if (items[0].sound_lead != 0) return;
      request_frame(presenter, worker, generation);
    }
    worker.stream_finish_pending = 0;
    present_on_commit = generation;
    return;
  }

  // Taken before the tick, because the tick that leaves the lead must request its frame even
  // though part and frame number may not have changed. While waiting, the generation need not be
  // presented yet.
  const bool waiting = waiting_for_sound(worker, items);
  if (!waiting && !presenter.is_presented(generation))
    throw std::runtime_error(kPlaybackStreamMessage);
  if (worker.movie_playing != 0) {
    const std::uint32_t part = worker.movie_part;
    const std::uint32_t frame = worker.movie_frame;
    advance_movie_position(worker, items);
    if (worker.movie_playing != 0 &&
        worker.movie_sample_position >= items[worker.movie_part].sound_lead &&
        (part != worker.movie_part || frame != worker.movie_frame || waiting)) {
      request_frame(presenter, worker, generation);
      present_on_commit = generation;
    }
    // The tick that ends the movie requests no frame; it leaves the clearing of the guest's words
    // to the next step.
    if (worker.movie_playing == 0) worker.stream_finish_pending = 1;
    return;
  }
  // A stream started without items gets here with the flag clear, so this step only sets it and
  // the next one finishes. A movie that has ended arrives with the flag set and finishes now.
  if (worker.stream_finish_pending == 0) {
    worker.stream_finish_pending = 1;
    return;
  }
  ram.store8(W::kPlayingSource, 0);
  ram.store32(W::kPlaybackActive, 0);
  worker.stream_finish_pending = 0;
}

}  // namespace hq7
