/*
 * Takes a requested scene from request to completion as a phase machine whose state is one word of
 * guest memory. A call to prepare_scene_assets that has work to do plans the request, refuses
 * plans it cannot serve and carries out the current phase, so loading spreads over several calls.
 * Once the scene is loaded, complete_scene returns the phase to idle and commits the prepared
 * generation. Results pass between calls through guest memory and the lent worker fields, whose
 * references write to the backend even where the struct is passed by value. States that cannot be
 * served throw std::runtime_error.
 */
#include "media/scene_asset_preparation.h"

#include <array>
#include <stdexcept>

#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/sab_pool.h"

namespace hq7 {

namespace {

using S = SceneState;
using W = SceneWorkerWords;

// The routine whose request the scene worker prepares: the passive form of 0x137578.
constexpr std::uint32_t kRequestEntry = 0x137578;
constexpr std::uint32_t kAnimationType = 10;
constexpr std::uint32_t kStillType = 6;
constexpr std::uint32_t kStreamType = 5;
constexpr std::uint32_t kMovieType = 3;
constexpr std::uint32_t kAltMovieType = 2;
// Flags of a name whose type is replaced by the movie type.
constexpr std::uint32_t kReplacedMovieFlags = 3;
constexpr std::uint32_t kMovieFlagMask = 3;
constexpr std::uint32_t kImageLevel = 128;

// These numbers are stored in the scene's load phase word, so they cannot be renumbered freely. A
// request runs 0, 1, 3, 6, 8, or 0, 1, 2, 3, 6, 8 when the display is handed over first; a kept
// image goes from 3 straight to 8. Phases 4, 5 and 7 have no step and make prepare_scene_assets
// fail.
struct Phase {
  static constexpr std::uint32_t kIdle = 0;
  static constexpr std::uint32_t kCues = 1;
  static constexpr std::uint32_t kHandOver = 2;
  static constexpr std::uint32_t kLoading = 3;
  static constexpr std::uint32_t kDecoder = 6;
  static constexpr std::uint32_t kLoaded = 8;
};

// Words the set-up clears, in the order it clears them.
constexpr std::array kSetupClearedA = {0x120u, 0x124u, 0x128u, 0x59Cu, 0x12Cu,
                                       0x138u, 0x13Cu, 0x148u, 0x248u};
constexpr std::array kSetupClearedB = {0x54u, 0x04u, 0x90u, 0xD8u,  0xD4u,
                                       0xF4u, 0xE8u, 0x84u, 0x25Cu, 0x7Cu};
// Words cleared when loading ends, in the order they are cleared.
constexpr std::array kLoadEndCleared = {0x5A0u, 0x5A8u, 0x5ACu, 0x5B0u, 0x5B8u};
constexpr std::array kHandOverCleared = {0x60u, 0x5Cu, 0x120u};
constexpr std::uint32_t kHandOverClearedAfter = 0x70;
constexpr std::uint32_t kSetupClearedWordCount = 10;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::uint32_t scene_word(GuestRam& ram, std::uint32_t offset) { return ram.load32(S::at(offset)); }
void set_scene_word(GuestRam& ram, std::uint32_t offset, std::uint32_t value) {
  ram.store32(S::at(offset), value);
}

// The cue source ring and the cue queue have settled: no live ring entry between the two
// indices, no current cue, an empty queue and no waiting action or cue word.
bool cues_settled(GuestRam& ram) {
  const std::uint32_t start = scene_word(ram, S::kCueRingStart);
  const std::uint32_t end = scene_word(ram, S::kCueRingEnd);
  // The walk below wraps by masking, so it would never meet an end index beyond the mask.
  if (start > S::kCueRingMask || end > S::kCueRingMask) fail(kInvalidCueIndicesMessage);
  for (std::uint32_t i = start; i != end; i = (i + 1) & S::kCueRingMask) {
    if (scene_word(ram, S::kWaitedActions + S::kCueRingEntryBytes * i + S::kCueRingLive) != 0) {
      return false;
    }
  }
  return ram.load32(W::kCurrentCue) == 0 &&
         ram.load32(W::kCueQueueHead) == ram.load32(W::kCueQueueTail) &&
         scene_word(ram, S::kWaitedActions) == 0 && ram.load32(W::kCueWord) == 0;
}

// With the first type flag set, a still of type 6 needs kind 0, and types 3 to 5 need kind 1.
bool is_primary(const MediaPlanRow& row) {
  if (row.first_type_flag == 0) return false;
  return (row.type_index == kStillType && row.kind == 0) ||
         (row.type_index >= kMovieType && row.type_index <= kStreamType && row.kind == 1);
}

// A movie row planned from a name of the type that the movie type replaces.
bool has_matching_replacement(GuestRam& ram, const MediaPlanRow& row) {
  // The two names differ because type 2 gave way to type 3, so a plain comparison would refuse the
  // row. The flags must be exactly 3 and the normalised dependency name must give the resource
  // name.
  return row.type_index == kMovieType && media_type_of(ram, row.dependency_name) == kAltMovieType &&
         row.type_flags == kReplacedMovieFlags &&
         normalise_extension(ram, row.dependency_name) == row.resource_name;
}

// Only a single primary still or movie with SAB files and audio is served natively.
void admit_rows(GuestRam& ram, const MediaPlan& plan) {
  // Rows beside the primary must be type 10 files of kind 3 without the first type flag, or audio
  // of class 1 or 2 with kind 2. One still, one animation and one sound pass; two stills, or no
  // primary, fail on the count at the end.
  std::uint32_t primaries = 0;
  for (const MediaPlanRow& row : plan.rows) {
    if (is_primary(row)) {
      ++primaries;
    } else if (!(row.first_type_flag == 0 && row.type_index == kAnimationType && row.kind == 3) &&
               !((row.audio_class == 1 || row.audio_class == 2) && row.kind == 2)) {
      fail(kUnsupportedAssetMessage);
    }
    // A stream may lack the second type flag; it then gets no resident slot in set_up_scene and no
    // load list entry in load_scene.
    const bool available = row.second_type_flag != 0 || row.type_index == kStreamType;
    const bool resolved = row.dependency_name == row.resource_name ||
                          has_matching_replacement(ram, row) || row.preview_flag != 0;
    if (!available || !resolved) fail(kUnresolvedAssetMessage);
  }
  if (primaries != 1) fail(kOnePrimaryMessage);
}

// A refresh request or a non-zero request kind rules out keeping the picture, and so does the type
// table when its word for the new primary is 0. Otherwise the new primary path must equal the
// shown primary or the shown preview, as recorded by the last set_up_scene.
bool keeps_shown_image(GuestRam& ram, const MediaPlan& plan) {
  if (scene_word(ram, S::kRequestRefresh) != 0 || scene_word(ram, S::kRequestKind) != 0) {
    return false;
  }
  const std::uint32_t type = media_type_of(ram, plan.primary_path);
  if (ram.load32(SourceMediaTypeRow::at(type) + SourceMediaTypeRow::kKeepShown) == 0) return false;
  return plan.primary_path == read_media_name(ram, S::at(S::kShownPrimaryPath), kMediaNameBound) ||
         plan.primary_path == read_media_name(ram, S::at(S::kShownPreview), kMediaNameBound);
}

// The first step of a request whose cues have settled. Returns the phase to go on with.
std::uint32_t fresh_start(GuestRam& ram, SceneWorkerFields& worker, const MediaPlan& plan) {
  write_plan_rows(ram, plan);
  // load_scene fills only as many entries as the new scene needs, so without this a shorter list
  // would be followed by entries of an earlier one.
  for (const std::uint32_t table : {W::kLoadNames, W::kLoadSizes, W::kLoadValues}) {
    for (std::uint32_t i = 0; i < W::kLoadTableWords; ++i) ram.store32(table + 4 * i, 0);
  }
  // This must be decided before set_up_scene overwrites the shown paths. It is kept in guest
  // memory because load_scene needs it in a later call.
  const bool kept = keeps_shown_image(ram, plan);
  set_scene_word(ram, S::kKeepShown, kept ? 1 : 0);
  // A new picture ends the current movie. The decoder task must be idle before anything is
  // changed; a running movie is then stopped and leaves a finish pending.
  if (!kept) {
    if (ram.load32(W::kDecoderTask) != 0) fail(kDecoderTaskMessage);
    ram.store8(W::kPlayingSource, 0);
    if (worker.movie_playing != 0) {
      worker.movie_playing = 0;
      worker.movie_looping = 0;
      worker.finish_pending = 1;
    }
  }
  // Without a completed scene there is nothing to hand over, so the display is blanked and the
  // set-up follows in the same call.
  if (scene_word(ram, S::kCompletedDescriptor) == 0) {
    clear_display_fields(ram);
    return Phase::kCues;
  }
  // A cancelled load skips the hand-over too, but leaves the display fields as they are.
  if (scene_word(ram, S::kCancelledLoad) != 0) return Phase::kCues;
  ram.store32(W::kCaptureSelector, 0);
  ram.store32(W::kHandOverCountdown, ram.load32(W::kHandOverStart));
  ram.store32(W::kCaptureFrames, 0);
  // The countdown can outlast this call, so the phase is stored for a later call to resume at 2
  // without coming through here again. The returns above leave 1 stored, and set_up_scene replaces
  // it with 3.
  set_scene_word(ram, S::kLoadPhase, Phase::kHandOver);
  return Phase::kHandOver;
}

std::uint32_t resident_value_of(GuestRam& ram, std::uint32_t type) {
  return ram.load32(SourceMediaTypeRow::at(type) + SourceMediaTypeRow::kResidentValue);
}

// The scene set-up: the scene's defaults, the display words and the resident asset tables.
void set_up_scene(GuestRam& ram, const SceneWorkerFields& worker, const MediaPlan& plan) {
  // A path of 23 or 24 characters would run past its 23-byte name slot into the next one.
  for (const MediaPlanRow& row : plan.rows) {
    // Checking the paths before the first write means that one that is too long leaves the scene
    // block as this function found it.
    if (row.second_type_flag != 0 && row.member_path.size() >= S::kResidentNameBytes) {
      fail(kResidentPathMessage);
    }
  }
  set_scene_word(ram, S::kResidentCount, 0);
  for (std::uint32_t type = 0; type < 16; ++type) {
    set_scene_word(ram, S::kResidentTypeCounters + 4 * type, 0);
  }
  set_scene_word(ram, S::kSetupCopyA, ram.load32(W::kDefaultA));
  for (std::uint32_t i = 0; i < S::kSetupClearedBlockWords; ++i) {
    set_scene_word(ram, S::kSetupClearedBlock + 4 * i, 0);
  }
  for (const std::uint32_t offset : kSetupClearedA) set_scene_word(ram, offset, 0);
  set_scene_word(ram, S::kSetupCopyC, ram.load32(W::kDefaultB));
  set_scene_word(ram, S::kSetupCopyB, ram.load32(W::kDefaultC));
  set_scene_word(ram, S::kCommandFloat, ram.load32(W::kDefaultD));
  set_scene_word(ram, S::kSetupLevel, kImageLevel);
  set_scene_word(ram, S::kSetupCopyD, ram.load32(W::kDefaultE));
  set_scene_word(ram, S::kSetupCopyE, ram.load32(W::kDefaultF));
  set_scene_word(ram, S::kSetupCopyF, ram.load32(W::kDefaultG));
  set_scene_word(ram, S::kReadyCompare, ram.load32(W::kDefaultH));
  set_scene_word(ram, S::kSetupOne, 1);
  for (const std::uint32_t offset : kSetupClearedB) set_scene_word(ram, offset, 0);
  set_scene_word(ram, S::kSetupCopyG, ram.load32(W::kDefaultI));
  set_scene_word(ram, S::kSetupCopyH, ram.load32(W::kDefaultJ));
  // The routine sees the new scene defaults, while the display words are written after it, so
  // these values replace whatever it stores there.
  if (ram.load32(W::kSetupRoutineFlag) != 0) {
    NestedGuestCall(worker.dispatcher, ram, W::kSetupRoutine, 0, 0, 0, 0, nullptr);
  }
  ram.store32(W::kDisplayMode, 0xFFFFFFFF);
  ram.store32(W::kDisplayRect, 0);
  // Read as signed words in address order, the rectangle is 0, -32, -32, -1, 0; the third and
  // fourth words are stored in swapped order.
  ram.store32(W::kDisplayRect + 4, 0xFFFFFFE0);
  ram.store32(W::kDisplayRect + 12, 0xFFFFFFFF);
  ram.store32(W::kDisplayRect + 8, 0xFFFFFFE0);
  ram.store32(W::kDisplayRect + 16, 0);
  for (std::uint32_t i = 0; i < kSetupClearedWordCount; ++i) {
    ram.store32(W::kSetupClearedWords + 4 * i, 0);
  }
  // n counts resident rows, not plan rows: second type flags of 1, 0, 1 fill slots 0 and 1.
  // load_scene walks the rows with the same test, so both loops must change together or names and
  // values would no longer pair up.
  std::uint32_t n = 0;
  for (const MediaPlanRow& row : plan.rows) {
    if (row.second_type_flag == 0) continue;
    const std::uint32_t type_row = SourceMediaTypeRow::at(row.type_index);
    if (ram.load32(type_row + SourceMediaTypeRow::kNonResident) != 0) fail(kResidentTypeMessage);
    // load_scene later copies this flag to the decoder's loop word. A replaced movie has flags 3,
    // and 3 & 3 is not 1, so it does not set the flag.
    if ((row.type_flags & kMovieFlagMask) == 1) set_scene_word(ram, S::kMovieFlag, 1);
    set_scene_word(ram, S::kResidentValues + 4 * n, resident_value_of(ram, row.type_index));
    write_guest_string(ram, S::at(S::kResidentNames + S::kResidentNameBytes * n), row.member_path);
    set_scene_word(ram, S::kResidentTypes + 4 * n, row.type_index);
    const std::uint32_t counter = S::kResidentTypeCounters + 4 * row.type_index;
    set_scene_word(ram, counter, scene_word(ram, counter) + 1);
    // The count rises only after the slot is filled, so a failure on a later row leaves just
    // finished slots counted.
    set_scene_word(ram, S::kResidentCount, ++n);
  }
  write_guest_string(ram, S::at(S::kShownPrimaryPath), plan.primary_path);
  write_guest_string(ram, S::at(S::kShownPreview), plan.preview_path);
  set_scene_word(ram, S::kLoadPhase, Phase::kLoading);
}

// 0x70 is cleared after the guest word, which is why it stands apart from the array.
// W::kLoadEndCleared is that single guest address, not the local array of scene offsets with the
// same name.
void clear_hand_over_words(GuestRam& ram) {
  for (const std::uint32_t offset : kHandOverCleared) set_scene_word(ram, offset, 0);
  ram.store32(W::kLoadEndCleared, 0);
  set_scene_word(ram, kHandOverClearedAfter, 0);
}

// Loading: the load list, the generation, the SAB pool and the sound banks.
void load_scene(GuestRam& ram, SceneWorkerFields& worker, const MediaPlan& plan,
                std::uint32_t descriptor, const std::string& request_name) {
  for (const std::uint32_t offset : {S::kCompleted, S::kImageShown, 0xD4u, 0xD8u}) {
    set_scene_word(ram, offset, 0);
  }
  // Entry 0 is the fixed one, so two resident assets give a count of 3 and use entries 0 to 2.
  ram.store32(W::kLoadCount, scene_word(ram, S::kResidentCount) + 1);
  ram.store32(W::kLoadSoundCount, 0);
  ram.store32(W::kLoadCleared, 0);
  ram.store32(W::kLoadNames, W::kLoadFixedName);
  ram.store32(W::kLoadSizes, W::kLoadFixedSize);
  std::uint32_t n = 0;
  for (const MediaPlanRow& row : plan.rows) {
    if (row.second_type_flag == 0) continue;
    // The list holds the address of the name slot rather than a copy, so the slot must stay
    // unchanged while the list is in use.
    ram.store32(W::kLoadNames + 4 + 4 * n, S::at(S::kResidentNames + S::kResidentNameBytes * n));
    ram.store32(W::kLoadSizes + 4 + 4 * n, row.audio_class != 0 ? 0xFFFFFFFF : row.member_number);
    ram.store32(W::kLoadValues + 4 + 4 * n, scene_word(ram, S::kResidentValues + 4 * n));
    ++n;
  }
  for (std::uint32_t j = 0; j < plan.sound_ids.size(); ++j) {
    ram.store32(W::kLoadSounds + 4 * j, plan.sound_ids[j]);
  }
  ram.store32(W::kLoadSoundCount, static_cast<std::uint32_t>(plan.sound_ids.size()));

  const MediaReceipt receipt = worker.services.prepare(plan);
  // A receipt that fails the check must not leave its generation behind, so it is discarded (0
  // means there is none) and the error goes on to the caller. The worker fields are set only
  // afterwards and keep their old values on failure.
  try {
    check_receipt(plan, receipt);
  } catch (...) {
    if (receipt.generation != 0) worker.services.discard(receipt.generation);
    throw;
  }
  worker.frame_generations.push_back(receipt.generation);
  worker.pending_descriptor = descriptor;
  worker.prepared_generation = receipt.generation;

  std::vector<SabFileBytes> files;
  for (const MediaPlanRow& row : plan.rows) {
    // The bytes of the type 10 files are read from the generation just prepared, so this has to
    // follow the receipt check.
    if (row.type_index != kAnimationType) continue;
    files.push_back(
        {row.resource_name, worker.services.entry(receipt.generation, row.member_path)});
  }
  group_sab_files(ram, files);
  write_plan_sounds(ram, plan);

  for (const std::uint32_t offset : kLoadEndCleared) set_scene_word(ram, offset, 0);
  ram.store32(W::kLoadEndClearedB, 0);
  set_scene_word(ram, S::kLoadEndWord, S::kLoadEndValue);
  // A kept image needs no decoder step, so the clearing and the completing name that
  // hand_over_to_decoder would see to are done here.
  if (scene_word(ram, S::kKeepShown) != 0) {
    set_scene_word(ram, S::kImageShown, 1);
    clear_hand_over_words(ram);
    write_guest_string(ram, S::at(S::kCompletingName), request_name);
    set_scene_word(ram, S::kLoadPhase, Phase::kLoaded);
    return;
  }
  write_guest_string(ram, W::kDecoderSource, plan.primary_path);
  ram.store32(W::kDecoderLoop, scene_word(ram, S::kMovieFlag));
  // The hold stays on until hand_over_to_decoder releases it, with playback neither active nor
  // requested.
  ram.store32(W::kPlaybackHold, 1);
  ram.store32(W::kPlaybackActive, 0);
  ram.store32(W::kPlaybackStart, 0);
  set_scene_word(ram, S::kLoadPhase, Phase::kDecoder);
}

// The hand-over of the prepared scene to the decoder.
void hand_over_to_decoder(GuestRam& ram, const SceneWorkerFields& worker, const MediaPlan& plan,
                          std::uint32_t descriptor, const std::string& request_name) {
  // The prepared generation belongs to the descriptor that load_scene recorded; if the game has
  // since requested another, it must not be shown for that one.
  if (descriptor != worker.pending_descriptor || worker.prepared_generation == 0) {
    fail(kMissingGenerationMessage);
  }
  if (ram.load32(W::kPlaybackStart) != 0) fail(kPlaybackTransitionMessage);
  write_guest_string(ram, W::kPlayingSource, plan.primary_path);
  ram.store8(W::kDecoderSource, 0);
  ram.store32(W::kPlaybackHold, 0);
  clear_hand_over_words(ram);
  write_guest_string(ram, S::at(S::kCompletingName), request_name);
  set_scene_word(ram, S::kLoadPhase, Phase::kLoaded);
}

}  // namespace

void restore_source_pair(GuestRam& ram) {
  // The marker itself is overwritten with source A, so a repeated call does nothing unless that
  // value is -1 as well.
  if (ram.load32(W::kRestoreMarker) != 0xFFFFFFFF) return;
  ram.store32(W::kRestoreCleared, 0);
  ram.store32(W::kRestoreMarker, ram.load32(W::kRestoreSourceA));
  ram.store32(W::kRestoreTarget, ram.load32(W::kRestoreSourceB));
}

void prepare_scene_assets(GuestRam& ram, SceneWorkerFields worker) {
  const std::uint32_t descriptor = scene_word(ram, S::kRequestedDescriptor);
  std::uint32_t phase = scene_word(ram, S::kLoadPhase);
  if (phase == Phase::kLoaded || (phase == Phase::kIdle && descriptor == 0)) return;
  if (!worker.frame_open) fail(kWorkerNeedsFrameMessage);
  // This runs once per request: with phase 1 stored, calls that wait for the cues do not raise the
  // counter again.
  if (phase == Phase::kIdle) {
    ram.store32(W::kRequestCounterCleared, 0);
    ram.store32(W::kRequestCounter, ram.load32(W::kRequestCounter) + 1);
    set_scene_word(ram, S::kLoadPhase, Phase::kCues);
    ram.store8(W::kRequestByte, 0);
    phase = Phase::kCues;
  }
  const bool fresh = phase == Phase::kCues;
  if (fresh && !cues_settled(ram)) return;
  if (phase > Phase::kLoaded) fail(kPhaseOutsideServiceMessage);

  const std::uint32_t name_address = S::at(S::kRequestedName);
  const std::string request_name = read_media_name(ram, name_address, kMediaNameBound);
  ActiveMediaRequest request;
  request.entry = kRequestEntry;
  request.descriptor = static_cast<std::int32_t>(descriptor);
  request.name_address = name_address;
  request.name_bytes.assign(request_name.begin(), request_name.end());
  // The plan is not kept between calls. Phases after the set-up rely on the new plan giving the
  // same resident rows in the same order.
  const MediaPlan plan = MediaRequestPlanner(worker.dispatcher).plan(ram, request, worker.services);
  admit_rows(ram, plan);

  // The returned phase is acted on in this same call: 1 sets the scene up at once, and so does 2
  // when the countdown starts at 0.
  if (fresh) phase = fresh_start(ram, worker, plan);
  switch (phase) {
    case Phase::kCues:
      set_up_scene(ram, worker, plan);
      return;
    case Phase::kHandOver:
      if (ram.load32(W::kHandOverCountdown) != 0) return;
      set_up_scene(ram, worker, plan);
      return;
    case Phase::kLoading:
      load_scene(ram, worker, plan, descriptor, request_name);
      return;
    case Phase::kDecoder:
      hand_over_to_decoder(ram, worker, plan, descriptor, request_name);
      return;
    default:
      fail(kPhaseOutsideServiceMessage);
  }
}

void complete_scene(GuestRam& ram, SceneWorkerFields worker) {
  if (!worker.frame_open || worker.prepared_generation == 0 ||
      worker.pending_descriptor != scene_word(ram, S::kRequestedDescriptor)) {
    fail(kNoVerifiedCompletionMessage);
  }
  if (scene_word(ram, S::kModelCount) != 0) fail(kModelProviderMessage);
  // These writes establish what check_completed_descriptor tests at the end: phase 0, no requested
  // descriptor and a completed one equal to the pending one. The current name must be in place by
  // then too, since the prefetch lookup uses it.
  set_scene_word(ram, S::kLoadPhase, Phase::kIdle);
  set_scene_word(ram, S::kCancelledLoad, 0);
  set_scene_word(ram, S::kCompleted, 1);
  set_scene_word(ram, S::kCompletedDescriptor, worker.pending_descriptor);
  set_scene_word(ram, S::kRequestedDescriptor, 0);
  write_guest_string(ram, S::at(S::kCurrentName),
                     read_media_name(ram, S::at(S::kCompletingName), kMediaNameBound));
  restore_source_pair(ram);
  if (scene_word(ram, S::kRequestRefresh) != 0 || scene_word(ram, S::kDisplayRefreshRequest) != 0) {
    clear_display_fields(ram);
  }
  set_scene_word(ram, S::kDisplayRefreshRequest, 0);
  // The hold has to be read before it is cleared: when set, the fade level starts at 128,
  // otherwise at 0.
  set_scene_word(ram, S::kFadeLevel, scene_word(ram, S::kFadeHold) != 0 ? kImageLevel : 0);
  set_scene_word(ram, S::kFadeHold, 0);
  set_scene_word(ram, S::kFadeTarget, 0);
  set_scene_word(ram, S::kFadeSoundFlag, 0);
  check_completed_descriptor(ram, worker);
}

void check_completed_descriptor(GuestRam& ram, SceneWorkerFields worker) {
  if (!worker.frame_open || worker.prepared_generation == 0 ||
      scene_word(ram, S::kLoadPhase) != 0 || scene_word(ram, S::kRequestedDescriptor) != 0 ||
      scene_word(ram, S::kCompletedDescriptor) != worker.pending_descriptor) {
    fail(kCompletedDescriptorMessage);
  }
  // The generation must be committed before the prepared field is zeroed below, or it would be
  // lost.
  worker.committed_generation = worker.prepared_generation;
  const auto held =
      worker.prefetch.find(read_media_name(ram, S::at(S::kCurrentName), kMediaNameBound));
  if (held != worker.prefetch.end()) worker.prefetch.erase(held);
  worker.pending_descriptor = 0;
  worker.prepared_generation = 0;
}

void clear_display_fields(GuestRam& ram) {
  const std::uint32_t first = ram.load32(W::kFieldBufferA);
  // The second field must follow the first directly, because one loop clears both. From the
  // highest start allowed, 0x1EE8000, the two fields of 0x8C000 bytes end exactly at 0x2000000.
  if (first < W::kFieldBufferFloor || first > W::kFieldBufferCeiling || first % 16 != 0 ||
      ram.load32(W::kFieldBufferB) != first + W::kFieldBytes) {
    fail(kFramebufferMessage);
  }
  static constexpr std::array<std::uint8_t, kGuestPageSize> kZeroPage{};
  // Whole pages are written, so the two fields together must be a multiple of the page size or the
  // last write would run past them.
  for (std::uint32_t offset = 0; offset < 2 * W::kFieldBytes; offset += kGuestPageSize) {
    ram.write(first + offset, kZeroPage);
  }
}

}  // namespace hq7
