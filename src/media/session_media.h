#pragma once

// The media of a game as a session save writes them and a load restores them: the prepared scenes
// of the image services, what the screen presents, the media backend's scene worker, the mixer's
// sound voices and music voice. The game session implements SessionMedia over its image services,
// media backend and mixer; the two functions below are the save's and the load's steps over it,
// with every check a save and a load make against guest memory.

#include <cstdint>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "media/image_services_records.h"
#include "media/media_plan.h"
#include "media/mixer_voices.h"
#include "media/scene_worker_checkpoint.h"
#include "persist/session_save_format.h"

namespace hq7 {

inline constexpr char kStaleSceneDescriptorMessage[] =
    "Cannot save a scene worker with a stale pending descriptor";
inline constexpr char kSavedDescriptorMismatchMessage[] = "Saved loader/descriptor mismatch";
inline constexpr char kCommittedTokenMismatchMessage[] = "Saved committed scene token mismatch";
inline constexpr char kSoundBankChangedMessage[] = "Sound bank changed since save";
inline constexpr char kMusicSourceChangedMessage[] = "BGM source changed since save";

// A sound as the disc's sound bank prepares it: the SHA-256 of its source bytes and its channels.
struct PreparedSoundFacts {
  std::string source_digest;
  std::uint32_t channels = 0;
};

class SessionMedia {
 public:
  virtual ~SessionMedia() = default;

  // The image services: their prepared generations in ascending order with the plan of each, the
  // prepared movie of one of them, and what the screen presents.
  virtual std::vector<SavedScene> prepared_scenes() = 0;
  virtual MovieTimings prepared_movie(std::uint64_t generation) = 0;
  virtual VisibleScene visible_scene() = 0;
  // Prepares the plan from the disc again as exactly that generation.
  virtual void rebuild_saved_scene(std::uint64_t generation, const MediaPlan& plan) = 0;
  virtual void restore_visible_scene(const VisibleScene& scene) = 0;
  virtual PreparedSoundFacts decode_se(std::uint32_t sound_id) = 0;
  // Prepares the music of that name; gives its source path.
  virtual std::string prepare_music(const std::string& music_name) = 0;

  // The media backend's scene worker; saving it is refused inside an open media frame.
  virtual SceneWorkerCheckpoint save_scene_worker() = 0;
  virtual void restore_scene_worker(const SceneWorkerCheckpoint& checkpoint) = 0;
  virtual void retain_prefetch(const std::string& request_token, std::uint64_t generation) = 0;
  // One media frame that commits the descriptor the game had already completed in ram.
  virtual void commit_completed_descriptor(GuestRam& ram) = 0;

  // The mixer.
  virtual std::vector<SavedMixerVoice> sound_voices() = 0;
  // Inactive when no music plays.
  virtual SavedMusicVoice music_voice() = 0;
  virtual void restore_voices(std::vector<SavedMixerVoice> voices) = 0;
  virtual void restore_music(const SavedMusicVoice& music) = 0;
};

// Sections 4 to 8 of a save of media, whose pending scene descriptor must be the one the saved
// guest memory requests (else kStaleSceneDescriptorMessage).
void write_session_media(SaveBuffer& buffer, SessionMedia& media, GuestRam& saved);

// Sections 4 to 8 read and restored into the media of a new game whose guest memory ram is the
// restored one: the scenes rebuilt from the disc, the presentation, the scene worker checked
// against the rebuilt generations and the saved memory, the other generations kept as prefetches,
// the sounds prepared again and compared with the saved digests, the music likewise.
void restore_session_media(SaveReader& reader, SessionSaveVersionRules rules, SessionMedia& media,
                           GuestRam& ram);

}  // namespace hq7
