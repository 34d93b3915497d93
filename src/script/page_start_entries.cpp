/*
 * Serves the page start routines by guest address: one is answered natively from guest memory and
 * the rest go to their translations. The native wait gathers the state of cues, sound sources,
 * scene and movie into one yes or no. A no rewinds the script's read position, so the same command
 * asks again later and nothing has to be remembered between calls. A ring or semaphore in an
 * unexpected state throws instead of counting as busy.
 */
#include "script/page_start_entries.h"

#include <bit>
#include <stdexcept>

#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/scene_state.h"
#include "script/cue_queue.h"

namespace hq7 {

namespace {

constexpr std::uint32_t kSetReadOffset = 0x10D700;

using W = PageStartWords;

constexpr std::uint32_t kSemaphoreFree = 0xFFFFFFFF;

float load_float(GuestRam& ram, std::uint32_t address) {
  return std::bit_cast<float>(ram.load32(address));
}

// No source of the ring between its read and write index is active.
bool ring_idle(GuestRam& ram) {
  // Both indexes must lie inside the ring, because the walk below ends on meeting the write index
  // and an outside value might not be met. Equal indexes mean an empty ring, which is idle.
  const std::uint32_t write = ram.load32(CueSourceRing::kWriteIndex);
  const std::uint32_t read = ram.load32(CueSourceRing::kReadIndex);
  if (write >= CueSourceRing::kSlots || read >= CueSourceRing::kSlots) {
    throw std::runtime_error(kInvalidSourceRingMessage);
  }
  for (std::uint32_t slot = read; slot != write; slot = CueSourceRing::next(slot)) {
    if (ram.load32(CueSourceRing::entry(slot) + CueSourceRing::kActive) != 0) return false;
  }
  return true;
}

void require_idle_cue_semaphore(GuestRam& ram) {
  const std::uint32_t record = CueSemaphore::kRecord;
  if (ram.load32(record + CueSemaphore::kCount) == 0 ||
      ram.load32(record + CueSemaphore::kState) != CueSemaphore::kFree ||
      ram.load32(record + CueSemaphore::kIdle) != 0) {
    throw std::runtime_error(kCueSemaphoreUnavailableMessage);
  }
}

// Without a player record there is no semaphore to check, so the wait goes on.
void require_idle_movie_semaphore(GuestRam& ram) {
  const std::uint32_t player = ram.load32(W::kMoviePlayerWord);
  if (player == 0) return;
  if (ram.load32(player + W::kMovieSemaphoreState) != kSemaphoreFree ||
      ram.load32(player + W::kMovieSemaphorePending) != 0) {
    throw std::runtime_error(kMovieSemaphoreUnavailableMessage);
  }
}

// Whether the page may begin now; raises the refusals in the game's order.
bool page_may_begin(GuestRam& ram) {
  // The answers go into locals instead of one short-circuit chain, so the ring and semaphore
  // checks run, and can throw, even while a cue is current.
  const bool no_cue = ram.load32(CueQueue::kCurrentCue) == 0;
  const bool sources_idle = ring_idle(ram);
  require_idle_cue_semaphore(ram);
  const bool rest = no_cue && sources_idle &&
                    ram.load32(CueQueue::kWriteIndex) == ram.load32(CueQueue::kReadIndex) &&
                    ram.load32(W::kSceneLoadHold) == 0 && ram.load32(W::kSoundWaitCount) == 0;
  // On this path the movie is not consulted, so neither its playback words nor its semaphore can
  // hold the page back.
  if (ram.load32(SceneState::at(SceneState::kHold)) != 0 ||
      ram.load32(SceneState::at(SceneState::kCompletedDescriptor)) == 0) {
    return rest;
  }
  // The playback hold blocks the page by itself; active playback blocks it only when the loop flag
  // is clear, so a looping movie does not stall the script.
  const bool movie_busy = ram.load32(W::kPlaybackHold) != 0 ||
                          (ram.load32(W::kMovieLoop) == 0 && ram.load32(W::kPlaybackActive) != 0);
  require_idle_movie_semaphore(ram);
  // The progress test counts only under the conditions below. With a limit of 10 and a margin of
  // 2, a progress value of 8 lets the page begin, since 10 - 2 is not greater than 8, while 7
  // holds it.
  const float limit = load_float(ram, SceneState::at(SceneState::kProgressLimit));
  if (load_float(ram, SceneState::at(SceneState::kReadyCompare)) ==
          load_float(ram, W::kReadyReference) &&
      limit != 0.0f && ram.load32(SceneState::at(SceneState::kCompleted)) != 0 &&
      ram.load32(SceneState::at(SceneState::kReadyBlock)) == 0) {
    // An unordered comparison lets the page begin.
    const bool progressed = !(limit - load_float(ram, W::kProgressMargin) >
                              load_float(ram, SceneState::at(SceneState::kProgressValue)));
    return !movie_busy && rest && progressed;
  }
  return !movie_busy && rest;
}

}  // namespace

// The binary search relies on the ascending order that the header asserts.
bool is_page_start_entry(std::uint32_t address) {
  return std::binary_search(kPageStartEntries.begin(), kPageStartEntries.end(), address);
}

std::uint64_t wait_for_page_start(const RoutedCall& call, std::uint32_t manager,
                                  std::uint64_t position) {
  if (page_may_begin(call.ram)) return 0;
  call.route(kSetReadOffset, call.ram.load32(manager + ManagerRecord::kScriptData), position, 0, 0,
             call.services());
  return 1;
}

std::uint64_t run_page_start_entry(const RoutedCall& call) {
  // The getter is routed before the target is looked at, so it runs for translated and unknown
  // targets too.
  const auto manager = static_cast<std::uint32_t>(call.route(ManagerOps::kManagerGetter));
  if (call.target() == PageStartEntry::kWait) return wait_for_page_start(call, manager, call.a1());
  if (!is_page_start_entry(call.target())) {
    throw std::invalid_argument(kUnknownPageStartEntryMessage);
  }
  return call.run_translation(call.target(), call.a0(), call.a1(), 0, 0);
}

}  // namespace hq7
