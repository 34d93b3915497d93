#pragma once

// The native family of the game routines that begin a page of the script. Ten of them run as
// their translations; the eleventh, the script command 0x127F48, is served here: it holds the
// script at its own position until the game's cues, sources, scene and movie are at rest, and then
// lets the page begin. Works inside its caller's transaction.

#include <algorithm>
#include <array>
#include <cstdint>

#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kUnknownPageStartEntryMessage[] = "Unknown page start entry";
inline constexpr char kInvalidSourceRingMessage[] = "Invalid source ring at 0x00138F08";
inline constexpr char kCueSemaphoreUnavailableMessage[] = "Cue semaphore unavailable at 0x00138EB8";
inline constexpr char kMovieSemaphoreUnavailableMessage[] =
    "Movie player semaphore unavailable at 0x00195A28";

struct PageStartEntry {
  // The checkpoint request.
  static constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
  // The page start wait, served natively.
  static constexpr std::uint32_t kWait = 0x127F48;
};

// Words of the game's cue, scene and movie modules that the wait reads beside the cue queue, the
// source ring, the cue semaphore and the scene state.
struct PageStartWords {
  // 0 while they rest: a word that holds scene loads back, and the count of sounds waited on.
  static constexpr std::uint32_t kSceneLoadHold = 0x206DD4;
  static constexpr std::uint32_t kSoundWaitCount = 0x238730;
  // Movie playback: the hold the scene worker sets when a load ends, the loop flag and the
  // active word.
  static constexpr std::uint32_t kPlaybackHold = 0x23626C;
  static constexpr std::uint32_t kMovieLoop = 0x236260;
  static constexpr std::uint32_t kPlaybackActive = 0x236268;
  // Floats of the game's data that the scene's ready compare and progress are measured against.
  static constexpr std::uint32_t kReadyReference = 0x235FC8;
  static constexpr std::uint32_t kProgressMargin = 0x235FCC;
  // The movie player record (0 when there is none) and its semaphore's state and pending words.
  static constexpr std::uint32_t kMoviePlayerWord = 0x237E78;
  static constexpr std::uint32_t kMovieSemaphoreState = 1092;
  static constexpr std::uint32_t kMovieSemaphorePending = 1100;
};

// The family's routines, ascending.
inline constexpr std::array<std::uint32_t, 11> kPageStartEntries = {
    PageStartEntry::kCheckpointRequest,
    PageStartEntry::kWait,
    0x12C428,
    0x12F1A8,
    0x12F2C8,
    0x12F308,
    0x12F3C0,
    0x12F598,
    0x12F6C0,
    0x12F6E8,
    0x12F8D8};
static_assert(std::is_sorted(kPageStartEntries.begin(), kPageStartEntries.end()));

bool is_page_start_entry(std::uint32_t address);
// Fetches the manager, then performs the routine call.target() names with a0 and a1 (the wait's
// a1 is the script position of its command) and returns its v0. Another address raises
// std::invalid_argument kUnknownPageStartEntryMessage.
std::uint64_t run_page_start_entry(const RoutedCall& call);

// The wait of 0x127F48: 0 when the page may begin; otherwise the script's read pointer goes back
// to `position` so that the command runs again, and 1. The refusals come before any store.
std::uint64_t wait_for_page_start(const RoutedCall& call, std::uint32_t manager,
                                  std::uint64_t position);

class PageStartEntries final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_page_start_entry(target); }
  std::uint64_t call(const RoutedCall& call) override { return run_page_start_entry(call); }
};

}  // namespace hq7
