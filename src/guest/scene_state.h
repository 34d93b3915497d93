#pragma once

// The game's scene state block: one static record of the game's data that the scene routines
// (load phase, requested and completed scenes, sound slots, the scene fade) and the cue routines
// (what the current cue issued, started and keeps) share. Offsets from kBase.

#include <cstdint>

namespace hq7 {

struct SceneState {
  static constexpr std::uint32_t kBase = 0x206250;
  static constexpr std::uint32_t at(std::uint32_t offset) { return kBase + offset; }

  // 0 idle, 1 to 7 loading phases, 8 loaded and waiting for completion.
  static constexpr std::uint32_t kLoadPhase = 0;
  // Background blend value; 0x1358F8 sets it.
  static constexpr std::uint32_t kBlendLevel = 16;
  // EE single float written by cue command 34.
  static constexpr std::uint32_t kCommandFloat = 0x50;
  // While non-zero the scene status reports "held" instead of "ready".
  static constexpr std::uint32_t kHold = 92;
  // Cleared together with kHold.
  static constexpr std::uint32_t kClearedWithHold = 100;
  // 1 from the completion of a scene until the next load starts.
  static constexpr std::uint32_t kCompleted = 104;
  // Set at the end of every cue; while set, a cue's end skips the effect and sound clean-up.
  static constexpr std::uint32_t kCueFinished = 0x70;
  // Set by a music start during the cue; the cue driver clears it when a cue becomes current.
  static constexpr std::uint32_t kMusicIssued = 0x74;
  // Set by the cue's sound-stop commands; cleared with kMusicIssued.
  static constexpr std::uint32_t kSoundStopIssued = 0x78;
  // Set to 1 by the cue driver after each run of the cue routine.
  static constexpr std::uint32_t kDriverRan = 0x7C;
  // When the fade reaches its target and this is set, the fade step stops the sounds.
  static constexpr std::uint32_t kFadeSoundFlag = 128;
  static constexpr std::uint32_t kDisplayRefreshRequest = 136;
  // Non-zero at the end of a cue: the cue routine asks for a display update.
  static constexpr std::uint32_t kDisplayRequest = 0x8C;
  // The scene's SAB player record (passed by address).
  static constexpr std::uint32_t kSabPlayer = 0x90;
  // Floats compared by the scene status: progress value and limit.
  static constexpr std::uint32_t kProgressValue = 288;
  static constexpr std::uint32_t kProgressLimit = 296;
  static constexpr std::uint32_t kModelList = 0x254;
  static constexpr std::uint32_t kModelCount = 0x25C;
  // Next model index of cue command 28; the cue driver clears it when a cue becomes current.
  static constexpr std::uint32_t kNextModelIndex = 0x260;
  // Blocks the scene status' ready bit while non-zero.
  static constexpr std::uint32_t kReadyBlock = 584;
  static constexpr std::uint32_t kReadyCompare = 588;
  // Requested scene descriptor (0 when none is pending) and that of the last completed scene.
  static constexpr std::uint32_t kRequestedDescriptor = 1468;
  static constexpr std::uint32_t kCompletedDescriptor = 1472;
  static constexpr std::uint32_t kCancelledLoad = 1476;
  static constexpr std::uint32_t kRequestRefresh = 1480;
  static constexpr std::uint32_t kRequestCleared = 1484;
  static constexpr std::uint32_t kRequestKind = 1488;
  // NUL-terminated names: requested, becoming current at completion, current.
  static constexpr std::uint32_t kRequestedName = 2676;
  static constexpr std::uint32_t kCompletingName = 2740;
  static constexpr std::uint32_t kCurrentName = 2804;
  // Actions handed over with a wait value and not yet completed.
  static constexpr std::uint32_t kWaitedActions = 0xB84;
  // Two sound-number slots that survive a scene change: stamps, counts, 16 numbers each.
  static constexpr std::uint32_t kSoundStampCounter = 3368;
  static constexpr std::uint32_t kSoundSlotStamps = 3372;
  static constexpr std::uint32_t kSoundSlotCounts = 3380;
  static constexpr std::uint32_t kSoundSlots = 3388;
  static constexpr std::uint32_t kPreservedSoundCount = 3516;
  static constexpr std::uint32_t kPreservedSounds = 3520;
  // The sound-effect ids started by the current cue (0 to 16); cleared when a cue becomes current.
  static constexpr std::uint32_t kStartedSoundCount = 0xE00;
  static constexpr std::uint32_t kStartedSounds = 0xE04;
  // Row text of the media descriptor routine, 23 bytes.
  static constexpr std::uint32_t kRowText = 3675;
  // Scene fade: level 0 (clear) to 128 (faded), target, hold flag, routine run when a fade ends.
  static constexpr std::uint32_t kFadeLevel = 3744;
  static constexpr std::uint32_t kFadeTarget = 3748;
  static constexpr std::uint32_t kFadeHold = 3752;
  static constexpr std::uint32_t kFadeEndRoutine = 3756;
  // ---- The scene worker's words, as the native scene steps use them ----
  // Scene defaults copied in by the set-up (with kCommandFloat, kReadyCompare).
  static constexpr std::uint32_t kSetupCopyA = 0x08;
  static constexpr std::uint32_t kSetupCopyB = 0x24;
  static constexpr std::uint32_t kSetupCopyC = 0x2C;
  static constexpr std::uint32_t kSetupCopyD = 0x134;
  static constexpr std::uint32_t kSetupCopyE = 0x140;
  static constexpr std::uint32_t kSetupCopyF = 0x144;
  static constexpr std::uint32_t kSetupCopyG = 0xEC;
  static constexpr std::uint32_t kSetupCopyH = 0xF0;
  // 12 words cleared by the set-up.
  static constexpr std::uint32_t kSetupClearedBlock = 0x20;
  static constexpr std::uint32_t kSetupClearedBlockWords = 12;
  // 1 when a resident asset's flags have (flags AND 3) = 1.
  static constexpr std::uint32_t kMovieFlag = 0x54;
  // 1 when the scene keeps the image already shown.
  static constexpr std::uint32_t kKeepShown = 0x58;
  // Set when loading ends with the image kept or decoder playback starts; the field capture runs
  // only while it is set.
  static constexpr std::uint32_t kImageShown = 0x6C;
  // Set to 128 and to 1 by the set-up.
  static constexpr std::uint32_t kSetupLevel = 0x130;
  static constexpr std::uint32_t kSetupOne = 0x250;
  // Set to 0x2500 when loading ends.
  static constexpr std::uint32_t kLoadEndWord = 0x5A4;
  static constexpr std::uint32_t kLoadEndValue = 0x2500;
  // The resident assets: count, 16 per-type counters, 36 name slots of 23 bytes (source path and
  // NUL), 36 values and 36 types.
  static constexpr std::uint32_t kResidentCount = 0x5D4;
  static constexpr std::uint32_t kResidentTypeCounters = 0x5D8;
  static constexpr std::uint32_t kResidentNames = 0x618;
  static constexpr std::uint32_t kResidentNameBytes = 23;
  static constexpr std::uint32_t kResidentValues = 0x954;
  static constexpr std::uint32_t kResidentTypes = 0x9E4;
  static constexpr std::uint32_t kMaxResidentAssets = 36;
  // The cue source ring: its two index words (0 to 7) and 8 entries of 52 bytes from
  // kWaitedActions, each live while its word +8 is non-zero.
  static constexpr std::uint32_t kCueRingEnd = 0xB7C;
  static constexpr std::uint32_t kCueRingStart = 0xB80;
  static constexpr std::uint32_t kCueRingEntryBytes = 52;
  static constexpr std::uint32_t kCueRingLive = 8;
  static constexpr std::uint32_t kCueRingMask = 7;
  // The plan's primary path and preview row (kRowText), then those of the image shown; 23 bytes
  // each.
  static constexpr std::uint32_t kPrimaryPath = 0xE44;
  static constexpr std::uint32_t kShownPrimaryPath = 0xE72;
  static constexpr std::uint32_t kShownPreview = 0xE89;
  // Scene effects running when the current cue began; the cue's end stops them all while it is
  // non-zero.
  static constexpr std::uint32_t kEffectsToKeep = 0xEB0;
};

}  // namespace hq7
