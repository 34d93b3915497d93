#pragma once

// The game's scene worker as the media backend serves it: the per-frame step that plans the
// requested scene, waits for the cues and the display hand-over, sets the scene up and loads it
// (0x137D78), the scene completion (0x135660), the completed-descriptor check at its tail
// (0x1356F4) and the clear of the two display fields (0x13D048). The steps work on the game's
// SceneState block and its neighbours, and keep the generation bookkeeping in fields that the
// backend lends them for the step.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "media/media_active_services.h"

namespace hq7 {

inline constexpr char kWorkerNeedsFrameMessage[] = "137D78 requires a transactional media frame";
inline constexpr char kInvalidCueIndicesMessage[] = "138F08 invalid cue queue indices";
inline constexpr char kUnsupportedAssetMessage[] = "137D78: unsupported original scene asset type";
inline constexpr char kUnresolvedAssetMessage[] =
    "137D78: unresolved source fallback or nonresident scene asset";
inline constexpr char kOnePrimaryMessage[] =
    "137D78 requires one primary movie/image and an in-bounds original dependency list";
inline constexpr char kDecoderTaskMessage[] = "13F010 needs original decoder-task stop";
inline constexpr char kResidentTypeMessage[] = "138930 resident type mismatch";
inline constexpr char kResidentPathMessage[] = "138930 resident asset path exceeds its name slot";
inline constexpr char kMissingGenerationMessage[] =
    "13F208 source scene lacks its decoded image generation";
inline constexpr char kPlaybackTransitionMessage[] =
    "13F208 requires active decoder playback transition";
inline constexpr char kPhaseOutsideServiceMessage[] =
    "137D78 loading phase outside native single-image service";
inline constexpr char kNoVerifiedCompletionMessage[] =
    "135660 scene has no verified native completion";
inline constexpr char kModelProviderMessage[] = "13EA88 needs an original model provider";
inline constexpr char kCompletedDescriptorMessage[] =
    "1356F4 completed descriptor differs from the prepared scene";
inline constexpr char kFramebufferMessage[] = "13D048 needs allocated source framebuffer 13BF98";

// Guest words of the display, the decoder, the cue queue and the load list that the scene steps
// use besides the SceneState block.
struct SceneWorkerWords {
  // Scene defaults copied by the set-up.
  static constexpr std::uint32_t kDefaultA = 0x2360D0;
  static constexpr std::uint32_t kDefaultB = 0x2361A8;
  static constexpr std::uint32_t kDefaultC = 0x2361AC;
  static constexpr std::uint32_t kDefaultD = 0x2361B0;
  static constexpr std::uint32_t kDefaultE = 0x2361B4;
  static constexpr std::uint32_t kDefaultF = 0x2361B8;
  static constexpr std::uint32_t kDefaultG = 0x2361BC;
  static constexpr std::uint32_t kDefaultH = 0x2361C0;
  static constexpr std::uint32_t kDefaultI = 0x236450;
  static constexpr std::uint32_t kDefaultJ = 0x236454;
  // The display hand-over: countdown (phase 2 waits for 0), capture selector and frame counter,
  // the countdown's start value.
  static constexpr std::uint32_t kHandOverCountdown = 0x236104;
  static constexpr std::uint32_t kCaptureSelector = 0x236108;
  static constexpr std::uint32_t kCaptureFrames = 0x23610C;
  static constexpr std::uint32_t kHandOverStart = 0x23618C;
  // Guest addresses of the two display field buffers (640 x 224 RGBA each, one after the other).
  static constexpr std::uint32_t kFieldBufferA = 0x236114;
  static constexpr std::uint32_t kFieldBufferB = 0x236118;
  static constexpr std::uint32_t kFieldBufferFloor = 0x240000;
  static constexpr std::uint32_t kFieldBufferCeiling = 0x1EE8000;
  static constexpr std::uint32_t kFieldBytes = 0x8C000;
  // Decoder playback: the loop flag, the playing flag, the hold that a finished load sets (no
  // playback step while it is set) and the start request.
  static constexpr std::uint32_t kDecoderLoop = 0x236260;
  // The loop flag as playback started.
  static constexpr std::uint32_t kDecoderLoopAtStart = 0x236264;
  static constexpr std::uint32_t kPlaybackActive = 0x236268;
  static constexpr std::uint32_t kPlaybackHold = 0x23626C;
  static constexpr std::uint32_t kPlaybackStart = 0x236270;
  static constexpr std::uint32_t kLoadEndCleared = 0x23621C;
  static constexpr std::uint32_t kLoadEndClearedB = 0x236374;
  // When non-zero the set-up runs kSetupRoutine.
  static constexpr std::uint32_t kSetupRoutineFlag = 0x236484;
  static constexpr std::uint32_t kSetupRoutine = 0x147928;
  // Display rectangle words written by the set-up.
  static constexpr std::uint32_t kDisplayMode = 0x236488;
  static constexpr std::uint32_t kDisplayRect = 0x2367C0;
  // The decoder task; must be idle when the shown image is replaced.
  static constexpr std::uint32_t kDecoderTask = 0x237E78;
  // The load list: entry count, sound-effect count, a cleared word, three parallel tables of 37
  // words (entry 0 fixed, 1 to n the resident assets), the sound-effect ids.
  static constexpr std::uint32_t kLoadCount = 0x23870C;
  static constexpr std::uint32_t kLoadSoundCount = 0x238710;
  static constexpr std::uint32_t kLoadCleared = 0x238714;
  static constexpr std::uint32_t kLoadNames = 0x23B820;
  static constexpr std::uint32_t kLoadSizes = 0x23B8B8;
  static constexpr std::uint32_t kLoadValues = 0x23B950;
  static constexpr std::uint32_t kLoadTableWords = 37;
  static constexpr std::uint32_t kLoadSounds = 0x23BA00;
  static constexpr std::uint32_t kLoadFixedName = 0x22B420;
  static constexpr std::uint32_t kLoadFixedSize = 0x5C0000;
  // The cue queue indices, the current cue and a cue word; all settle before a load.
  static constexpr std::uint32_t kCueQueueHead = 0x23871C;
  static constexpr std::uint32_t kCueQueueTail = 0x238720;
  static constexpr std::uint32_t kCurrentCue = 0x238724;
  static constexpr std::uint32_t kCueWord = 0x238730;
  // The scene request counter and a word cleared with it.
  static constexpr std::uint32_t kRequestCounter = 0x238764;
  static constexpr std::uint32_t kRequestCounterCleared = 0x238768;
  static constexpr std::uint32_t kRequestByte = 0x23B9E8;
  // The decoder's source name (23 bytes) and the playing source name; first bytes are flags.
  static constexpr std::uint32_t kDecoderSource = 0x23D2A0;
  static constexpr std::uint32_t kPlayingSource = 0x23D320;
  // A pair put back when kRestoreMarker is -1.
  static constexpr std::uint32_t kRestoreSourceA = 0x23E258;
  static constexpr std::uint32_t kRestoreSourceB = 0x23E268;
  static constexpr std::uint32_t kRestoreMarker = 0x23E270;
  static constexpr std::uint32_t kRestoreTarget = 0x23E274;
  static constexpr std::uint32_t kRestoreCleared = 0x23E43C;
  static constexpr std::uint32_t kSetupClearedWords = 0x23EAA8;
};

// The prepared generations of request names that the backend keeps.
using MediaPrefetch = std::map<std::string, std::uint64_t, std::less<>>;

// The backend's fields that the scene steps read and write, lent by the backend for one step.
struct SceneWorkerFields {
  MediaActiveServices& services;
  // Runs the game's routines that the steps call (the set-up routine, the planner's preview).
  const GuestCallDispatcher& dispatcher;
  bool frame_open;
  // Generations prepared in the open frame, in creation order.
  std::vector<std::uint64_t>& frame_generations;
  MediaPrefetch& prefetch;
  // The descriptor being prepared and its generation; both 0 or both set between steps.
  std::uint32_t& pending_descriptor;
  std::uint64_t& prepared_generation;
  // The generation of the scene the game completed (the one shown).
  std::uint64_t& committed_generation;
  std::uint8_t& finish_pending;
  std::uint8_t& movie_playing;
  std::uint8_t& movie_looping;
};

// One step of the scene worker (0x137D78).
void prepare_scene_assets(GuestRam& ram, SceneWorkerFields worker);
// Completes the prepared scene (0x135660), then checks the completed descriptor.
void complete_scene(GuestRam& ram, SceneWorkerFields worker);
// Makes the prepared generation the committed one (the jump at 0x1356F4).
void check_completed_descriptor(GuestRam& ram, SceneWorkerFields worker);
// When the marker word 0x23E270 is -1, puts back the source pair it marks (a step of both the
// scene completion and an active preparation).
void restore_source_pair(GuestRam& ram);
// Zeroes both display field buffers (0x13D048).
void clear_display_fields(GuestRam& ram);

}  // namespace hq7
