/*
 * Prepares media requests as numbered generations and decides when each one is presented, released
 * or discarded. begin_media_frame copies the worker fields and the prefetch map; requests and
 * scene steps then change the live ones, and end_media_frame either compares them with the copies
 * to find what to release or puts the copies back. Outside a frame, retain_prefetch settles a
 * replaced generation at once, and the worker fields can be saved or restored. media_frame_step
 * chooses from guest words which backend steps run.
 */
#include "media/source_media_active_backend.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>

#include "guest/scene_state.h"
#include "media/decoder_playback.h"
#include "media/media_plan.h"
#include "media/media_request_planner.h"

namespace hq7 {

namespace {

using W = SceneWorkerWords;

// What an active request's result is taken from: the trailing flag byte of the receipt item of
// the last resident row that is no audio; 0 as soon as the plan has sounds or music.
std::uint8_t active_request_result(const MediaPlan& plan, const MediaReceipt& receipt) {
  if (!plan.sound_ids.empty() || !plan.music_names.empty() || plan.rows.empty()) return 0;
  std::uint8_t result = 0;
  // Rows and receipt items are paired by index, and a later match overwrites an earlier one. The
  // result stays 0 when no row matches.
  for (std::size_t i = 0; i < plan.rows.size() && i < receipt.items.size(); ++i) {
    const MediaPlanRow& row = plan.rows[i];
    if (row.second_type_flag == 1 && row.audio_class == 0) result = receipt.items[i].flag;
  }
  return result;
}

}  // namespace

std::uint8_t SourceMediaActiveBackend::handle_active_media_request(
    GuestRam& ram, const ActiveMediaRequest& request) {
  if (request.active == 0) throw std::runtime_error(kExpectedActiveRequestMessage);
  const MediaPlan plan = MediaRequestPlanner(dispatcher_).plan(ram, request, services_);
  const MediaReceipt receipt = services_.prepare(plan);
  std::uint8_t result = 0;
  // Until it is recorded below, the new generation is known only to this call, so a failed check
  // or guest write has to discard it here before the exception moves on.
  try {
    check_receipt(plan, receipt);
    write_guest_string(ram, SceneState::at(SceneState::kRequestedName), plan.request_token);
    write_plan_rows(ram, plan);
    restore_source_pair(ram);
    write_plan_sounds(ram, plan);
    result = active_request_result(plan, receipt);
  } catch (...) {
    services_.discard(receipt.generation);
    throw;
  }
  // Inside a frame the replaced prefetch generation must not be released yet, because an abort
  // brings its entry back from the snapshot; end_media_frame settles it. Without a frame there is
  // nothing to roll back, and retain_prefetch can release it immediately.
  if (frame_open_) {
    frame_generations_.push_back(receipt.generation);
    prefetch_.insert_or_assign(plan.request_token, receipt.generation);
  } else {
    retain_prefetch(plan.request_token, receipt.generation);
  }
  return result;
}

std::vector<std::uint8_t> SourceMediaActiveBackend::load_panel(std::string_view name) {
  return services_.load_panel(name);
}

SceneWorkerFields SourceMediaActiveBackend::scene_worker_fields() {
  // Built anew for each step, so frame_open and the worker fields are those of that moment.
  return {.services = services_,
          .dispatcher = dispatcher_,
          .frame_open = frame_open_,
          .frame_generations = frame_generations_,
          .prefetch = prefetch_,
          .pending_descriptor = worker_.pending_descriptor,
          .prepared_generation = worker_.prepared_generation,
          .committed_generation = worker_.committed_generation,
          .finish_pending = worker_.stream_finish_pending,
          .movie_playing = worker_.movie_playing,
          .movie_looping = worker_.movie_looping};
}

void SourceMediaActiveBackend::prepare_scene_assets(GuestRam& ram) {
  // The qualifier is required: inside the class the member of the same name hides the free
  // function. The same holds for the three forwarding methods below.
  hq7::prepare_scene_assets(ram, scene_worker_fields());
}

void SourceMediaActiveBackend::complete_scene(GuestRam& ram) {
  hq7::complete_scene(ram, scene_worker_fields());
}

void SourceMediaActiveBackend::check_completed_descriptor(GuestRam& ram) {
  hq7::check_completed_descriptor(ram, scene_worker_fields());
}

void SourceMediaActiveBackend::finish_decoder_playback(GuestRam& ram) {
  hq7::finish_decoder_playback(ram, services_, frame_open_, worker_, present_on_commit_);
}

void SourceMediaActiveBackend::begin_media_frame() {
  if (frame_open_) throw std::logic_error(kNestedMediaFrameMessage);
  // These copies serve both outcomes: an abort restores them, and a commit compares them with the
  // live state to find generations that were replaced.
  prefetch_snapshot_ = prefetch_;
  frame_generations_.clear();
  worker_snapshot_ = worker_;
  present_on_commit_ = 0;
  frame_open_ = true;
}

bool SourceMediaActiveBackend::is_held(std::uint64_t generation) const {
  if (generation == worker_.prepared_generation || generation == worker_.committed_generation) {
    return true;
  }
  // The map is keyed by token, so finding a generation means looking through its values.
  return std::any_of(prefetch_.begin(), prefetch_.end(),
                     [generation](const auto& entry) { return entry.second == generation; });
}

void SourceMediaActiveBackend::end_media_frame(bool committed) {
  if (!frame_open_) throw std::logic_error(kNoOpenMediaFrameMessage);
  if (committed) {
    DecodedImagePresenter* presenter = services_.presenter();
    // Presenting comes first, before this commit releases any generation.
    if (present_on_commit_ != 0 && presenter != nullptr) presenter->present(present_on_commit_);
    // Each generation is released once, whichever of the places below last named it.
    std::set<std::uint64_t> released;
    const auto release = [&](std::uint64_t generation) {
      if (released.insert(generation).second) services_.release(generation);
    };
    const std::uint64_t old_committed = worker_snapshot_.committed_generation;
    // This test looks only at whether another generation took the committed place; the three
    // releases after it also ask is_held.
    if (old_committed != 0 && old_committed != worker_.committed_generation) release(old_committed);
    // A request that superseded a load replaced its prepared generation, which nothing else may
    // hold any more.
    const std::uint64_t old_prepared = worker_snapshot_.prepared_generation;
    if (old_prepared != 0 && old_prepared != worker_.prepared_generation &&
        !is_held(old_prepared)) {
      release(old_prepared);
    }
    // Catches prefetch entries that were replaced or removed during the frame. If a token held 5
    // and two requests in the frame made 6 and then 7 for it, this loop releases 5, the next
    // releases 6, and 7 stays because the map names it, provided the worker holds neither 5 nor 6.
    for (const auto& [token, generation] : prefetch_snapshot_) {
      if (!is_held(generation)) release(generation);
    }
    for (const std::uint64_t generation : frame_generations_) {
      if (!is_held(generation)) release(generation);
    }
  } else {
    // An abort discards the frame's generations newest first, then drops every worker and prefetch
    // change. After the swap the snapshot holds the abandoned map, which is cleared below.
    for (auto generation = frame_generations_.rbegin(); generation != frame_generations_.rend();
         ++generation) {
      services_.discard(*generation);
    }
    worker_ = worker_snapshot_;
    prefetch_.swap(prefetch_snapshot_);
    if (DecodedImagePresenter* presenter = services_.presenter())
      presenter->drop_pending_movie_frame();
  }
  frame_generations_.clear();
  prefetch_snapshot_.clear();
  frame_open_ = false;
}

void SourceMediaActiveBackend::retain_prefetch(std::string_view token, std::uint64_t generation) {
  // Inside a frame this would release a generation that an abort might still need, so an open
  // frame is refused, as are generation 0 and an empty token.
  if (generation == 0 || frame_open_ || token.empty()) {
    throw std::invalid_argument(kInvalidSavedPrefetchMessage);
  }
  const auto entry = prefetch_.find(token);
  if (entry == prefetch_.end()) {
    prefetch_.emplace(std::string(token), generation);
    return;
  }
  // The entry is overwritten before is_held runs; otherwise it would itself still name the old
  // generation and prevent its release.
  const std::uint64_t replaced = std::exchange(entry->second, generation);
  if (replaced != generation && !is_held(replaced)) services_.release(replaced);
}

SceneWorkerCheckpoint SourceMediaActiveBackend::save_scene_worker() const {
  // During a frame the fields may yet be rolled back, so they are not a state to save.
  if (frame_open_) throw std::logic_error(kPendingSceneSaveMessage);
  return worker_;
}

void SourceMediaActiveBackend::restore_scene_worker(const SceneWorkerCheckpoint& checkpoint) {
  // A pending descriptor and its prepared generation come as a pair: both zero or both set.
  if (frame_open_ ||
      (checkpoint.pending_descriptor == 0) != (checkpoint.prepared_generation == 0)) {
    throw std::runtime_error(kInvalidSceneWorkerMessage);
  }
  // The current finish flag stays in force until the movie check has passed. If that check throws,
  // the other fields already hold the checkpoint's values but this flag is unchanged.
  const std::uint8_t finish_pending = worker_.stream_finish_pending;
  worker_ = checkpoint;
  worker_.stream_finish_pending = finish_pending;
  if (checkpoint.movie_playing != 0) {
    DecodedImagePresenter* presenter = services_.presenter();
    if (presenter == nullptr) throw std::runtime_error(kSavedMovieDecoderMessage);
    // An impossible position fails here; the backend keeps the restored values.
    SceneWorkerCheckpoint probe = checkpoint;
    // Advancing the copy tests the position without moving the restored movie on by a tick.
    advance_movie_position(probe, presenter->image_items(checkpoint.committed_generation));
  }
  worker_.stream_finish_pending = checkpoint.stream_finish_pending;
}

void media_frame_step(GuestRam& ram, MediaCommandBackend& backend) {
  const std::uint32_t start = ram.load32(W::kPlaybackStart);
  const std::uint32_t active = ram.load32(W::kPlaybackActive);
  const std::uint32_t hold = ram.load32(W::kPlaybackHold);
  if ((start != 0 || active != 0) && hold == 0) backend.finish_decoder_playback(ram);
  // Read after the playback step, so a change it makes to these words already counts in this call.
  // The hold word stops only playback: with start 1 and hold 1, a non-zero load phase still runs
  // the scene step.
  const std::uint32_t phase = ram.load32(SceneState::at(SceneState::kLoadPhase));
  const std::uint32_t requested = ram.load32(SceneState::at(SceneState::kRequestedDescriptor));
  if (phase != 0 || requested != 0) backend.prepare_scene_assets(ram);
}

}  // namespace hq7
