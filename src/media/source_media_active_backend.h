#pragma once

// The media backend of one game: it turns the game's media requests into plans, has the media
// services prepare them as numbered generations, and keeps the bookkeeping that ties generations
// to the game's scene worker (the generation prepared for the pending scene, the one shown, the
// one to present when the frame commits, where a playing movie stands). All of it follows guest
// memory through rollbacks: every native step runs inside a media frame, whose commit presents
// and releases what nothing holds any more, and whose abort discards every generation made in it
// and puts the backend back as it was when the frame opened.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/media_command_backend.h"
#include "media/media_active_services.h"
#include "media/scene_asset_preparation.h"
#include "media/scene_worker_checkpoint.h"

namespace hq7 {

inline constexpr char kNestedMediaFrameMessage[] = "Nested source media frame";
inline constexpr char kNoOpenMediaFrameMessage[] = "No open source media frame";
inline constexpr char kInvalidSavedPrefetchMessage[] = "Invalid saved source prefetch";
inline constexpr char kPendingSceneSaveMessage[] = "Cannot save a pending scene transaction";
inline constexpr char kInvalidSceneWorkerMessage[] = "Invalid scene worker checkpoint";
inline constexpr char kSavedMovieDecoderMessage[] =
    "Saved playing movie needs its original decoder";
inline constexpr char kMissingMediaBackendMessage[] =
    "1375d8 active preparation requires real media backend: 1384b0 assets; audio "
    "preservation/cleanup; 1378b0 preparation";

// An active request that found no media backend to prepare it; carries the request.
class MissingMediaBackend : public std::runtime_error {
 public:
  explicit MissingMediaBackend(ActiveMediaRequest request)
      : std::runtime_error(kMissingMediaBackendMessage), request_(std::move(request)) {}
  const ActiveMediaRequest& request() const { return request_; }

 private:
  ActiveMediaRequest request_;
};

class SourceMediaActiveBackend final : public MediaCommandBackend {
 public:
  // The dispatcher runs the game's routines that planning and the scene steps call.
  SourceMediaActiveBackend(MediaActiveServices& services, const GuestCallDispatcher& dispatcher)
      : services_(services), dispatcher_(dispatcher) {}

  std::uint8_t handle_active_media_request(GuestRam& ram,
                                           const ActiveMediaRequest& request) override;
  std::vector<std::uint8_t> load_panel(std::string_view name) override;
  void prepare_scene_assets(GuestRam& ram) override;
  void complete_scene(GuestRam& ram) override;
  void check_completed_descriptor(GuestRam& ram) override;
  void finish_decoder_playback(GuestRam& ram) override;
  void begin_media_frame() override;
  void end_media_frame(bool committed) override;

  // Gives the prefetch entry of token the generation, outside a media frame; a generation it
  // replaces is released when nothing else holds it.
  void retain_prefetch(std::string_view token, std::uint64_t generation);
  // The scene-worker fields between frames, for a session save.
  SceneWorkerCheckpoint save_scene_worker() const;
  // Puts saved fields back between frames. A playing movie's position is checked against the
  // committed generation's movie (a copy of it moved on one tick, then dropped); the finish flag
  // is set last.
  void restore_scene_worker(const SceneWorkerCheckpoint& checkpoint);

  MediaActiveServices& services() const { return services_; }
  bool frame_open() const { return frame_open_; }
  // The fields that follow the game's scene worker; a session save stores them.
  SceneWorkerCheckpoint& scene_worker() { return worker_; }
  const SceneWorkerCheckpoint& scene_worker() const { return worker_; }
  const MediaPrefetch& prefetch() const { return prefetch_; }
  std::uint64_t present_on_commit() const { return present_on_commit_; }
  void set_present_on_commit(std::uint64_t generation) { present_on_commit_ = generation; }

 private:
  // What the scene worker's steps read and write, lent for one step.
  SceneWorkerFields scene_worker_fields();
  // Named by the prefetch map, the prepared or the committed generation.
  bool is_held(std::uint64_t generation) const;

  MediaActiveServices& services_;
  const GuestCallDispatcher& dispatcher_;
  bool frame_open_ = false;
  // Prepared inside the open frame, in creation order.
  std::vector<std::uint64_t> frame_generations_;
  MediaPrefetch prefetch_;
  MediaPrefetch prefetch_snapshot_;
  SceneWorkerCheckpoint worker_;
  SceneWorkerCheckpoint worker_snapshot_;
  // Not snapshotted: a frame's opening clears it.
  std::uint64_t present_on_commit_ = 0;
};

// The frame's media step: the decoder playback step while playback is requested or active and
// not held, then the scene worker's step while a load is running or requested.
void media_frame_step(GuestRam& ram, MediaCommandBackend& backend);

}  // namespace hq7
