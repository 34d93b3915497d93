#pragma once

// The media sections of a session save: the prepared scenes, the presentation, the scene worker,
// the sound voices and the music voice. Each writer stores its fields in the order of the format
// and refuses, naming the field, a value its reader would refuse; each reader applies the limits
// and the version rules of its section.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "guest/guest_ram.h"
#include "media/image_services_records.h"
#include "media/mixer_voices.h"
#include "media/scene_worker_checkpoint.h"
#include "persist/session_save_format.h"

namespace hq7 {

inline constexpr std::uint32_t kSavedSceneLimit = 234;
inline constexpr std::uint32_t kSavedNameLimit = 128;
inline constexpr std::uint32_t kSavedPlanRowLimit = 32;
inline constexpr std::uint32_t kSavedMusicNameLimit = 1;
inline constexpr std::uint32_t kSavedRowKindLimit = 3;
inline constexpr std::uint32_t kSavedAudioClassLimit = 2;
inline constexpr std::uint32_t kSavedVoiceLimit = 128;
inline constexpr std::uint32_t kSavedDigestLimit = 64;
inline constexpr std::uint32_t kSavedMusicSourceLimit = 64;

inline constexpr char kUnboundSceneWorkerGenerationMessage[] =
    "Unbound saved scene worker generation";
inline constexpr char kInvalidSavedMoviePartMessage[] = "Invalid saved movie part";
inline constexpr char kInvalidSavedMovieRateMessage[] = "Invalid saved movie frame rate";

// Section 4: the prepared generations in ascending order, each with its plan.
void write_prepared_scenes(SaveBuffer& buffer, std::span<const SavedScene> scenes);
std::vector<SavedScene> read_prepared_scenes(SaveReader& reader);

// Section 5. Before version 2 the movie part and frame are absent and 0.
void write_presentation(SaveBuffer& buffer, const VisibleScene& scene);
VisibleScene read_presentation(SaveReader& reader, SessionSaveVersionRules rules);

// Section 6. A version-1 file holds only the descriptor, the generations and the finish flag.
// Versions 2 to 4 hold no sample position: for a playing movie whose committed generation carries
// PSS audio it is derived from the frame position against that generation's movie in `movies`
// (part audio start + (denominator x frame x 60 + phase) x 800 / numerator, unsigned 64-bit);
// a committed generation missing from `movies`, a part past the movie's parts and a numerator of
// 0 are refused. Otherwise it is 0.
void write_scene_worker(SaveBuffer& buffer, const SceneWorkerCheckpoint& worker);
SceneWorkerCheckpoint read_scene_worker(SaveReader& reader, SessionSaveVersionRules rules,
                                        const MovieTimingsByGeneration& movies);

// Section 7, in the mixer's order. Fields a file's version lacks take the defaults of a new voice.
void write_sound_voices(SaveBuffer& buffer, std::span<const SavedMixerVoice> voices);
std::vector<SavedMixerVoice> read_sound_voices(SaveReader& reader, SessionSaveVersionRules rules);

// The values that files before version 7 lack for their looping voices, from the game's table of
// looping voices in ram (the first entry of the voice's sound id): up to version 3 the volume and
// the pan, and the lane (the channel index of a two-channel sound, else 0, 1, 0, ... over the
// looping voices of one sound id in file order); versions 4 to 6 the pan. channel_counts[i] is the
// channel count of voice i's sound. The table is read only when a voice loops; a count above 8 is
// refused with kInvalidLegacyLoopingTableMessage.
void apply_legacy_looping_voices(std::span<SavedMixerVoice> voices,
                                 std::span<const std::uint32_t> channel_counts,
                                 SessionSaveVersionRules rules, GuestRam& ram);

// Section 8, from version 3: the active flag, and the rest of the voice only when it is set. The
// reader gives nothing for an older file or an inactive voice.
void write_music_voice(SaveBuffer& buffer, const SavedMusicVoice& music);
std::optional<SavedMusicVoice> read_music_voice(SaveReader& reader, SessionSaveVersionRules rules);

}  // namespace hq7
