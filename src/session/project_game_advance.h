#pragma once

// The messages and guest words of a game's per-frame advance, and the hand-over of a completed
// frame's samples to the session's audio output.

#include <cstdint>
#include <memory>
#include <string>

#include "media/project_mixer.h"
#include "persist/save_module_words.h"
#include "platform/audio_output.h"
#include "session/project_game_entries.h"
#include "session/session_host.h"

namespace hq7 {

inline constexpr char kInvalidSystemRecordMessage[] = "Invalid source system record";
inline constexpr char kAutoSaveSlotMessage[] = "Source auto-save slot is out of bounds";
inline constexpr char kNoMenuContextSpaceMessage[] = "No cold heap space for system menu context";

// The guest words a frame reads besides those of the save module and the menus.
struct AdvanceWords {
  // The size of the system record the game asks to save.
  static constexpr std::uint32_t kSystemRecordSize = SystemRecordWords::kSizeWord;
  static constexpr std::uint32_t kLastAutoSaveSlot = 9;
  // A state word of the game's card screens: it moves from kCardConfirming to kCardBound when the
  // player confirms the memory-card record on system-menu screen kCardMenuScreen.
  static constexpr std::uint32_t kCardScreenState = 0x2380D0;
  static constexpr std::uint32_t kCardConfirming = 19;
  static constexpr std::uint32_t kCardBound = 20;
  static constexpr std::uint32_t kCardMenuScreen = 12;
  // The game's system-record step, run while the session is bound to a card record.
  static constexpr std::uint32_t kSystemRecordStep = 0x1032B8;
};

// The session's audio output as a completed frame finds it.
struct FrameAudio {
  std::unique_ptr<platform::AudioOutput>& output;
  bool& enabled;
  std::string& error;
  std::uint64_t& submit_us;
};

// Hands a completed frame's samples to the output while audio is enabled. No output is made for
// a silent frame (no voice sounds and every sample is 0) while there is none; otherwise one is
// made from the host. A failure of the output keeps its message in error, drops the output and
// disables audio; nothing raises. With the host's frame trace on, submit_us receives the
// microseconds the hand-over took.
void submit_frame_audio(const SessionHost& host, FrameAudio audio, bool voices_sound,
                        const MixedPcmFrame& pcm);

}  // namespace hq7
