#pragma once

// What a translated function receives besides its context: guest memory, the scratchpad and the
// per-run state that the call dispatcher keeps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "guest/guest_ram.h"

namespace hq7 {

// Host services of a run and the glyph capture of the text driver; both belong to the call
// dispatcher and are only carried here.
struct SourceServices;
struct GlyphCapture;

// The EE scratchpad: 16 KiB at 0x70000000, private to one run, never journaled.
inline constexpr std::uint32_t kScratchpadBase = 0x70000000;
inline constexpr std::uint32_t kScratchpadSize = 0x4000;
inline constexpr std::uint32_t kScratchpadEnd = kScratchpadBase + kScratchpadSize;

// Backward-branch allowances of a run.
inline constexpr std::uint32_t kDefaultBranchBudget = 4'096;
inline constexpr std::uint32_t kMainLoopBranchBudget = 1'000'000;
inline constexpr std::uint32_t kStaffRollBranchBudget = 100'000;
inline constexpr std::uint32_t kCardThreadBranchBudget = 100'000;

// suspend_status once a card worker thread has suspended.
inline constexpr std::uint32_t kSuspendWaitFrame = 1;
inline constexpr std::uint32_t kSuspendSleep = 2;
inline constexpr std::uint32_t kSuspendSemaphore = 3;

// True when an access of n bytes at address goes to the scratchpad:
// 0x70000000 <= address <= 0x70004000 - n.
constexpr bool is_scratchpad_access(std::uint32_t address, std::uint32_t n) {
  return n <= kScratchpadSize && address - kScratchpadBase <= kScratchpadSize - n;
}

// A run's scratchpad bytes, zero until written. They are cleared on the first access instead of
// when the run starts: most runs (every nested run, whose stack lies in RAM) never touch them, and
// each run starts with 16 KiB of its own.
class GuestScratchpad {
 public:
  GuestScratchpad() {}
  GuestScratchpad(const GuestScratchpad&) = delete;
  GuestScratchpad& operator=(const GuestScratchpad&) = delete;

  std::uint8_t* data() {
    clear_once();
    return bytes_.data();
  }
  const std::uint8_t* data() const {
    clear_once();
    return bytes_.data();
  }
  std::uint8_t& operator[](std::size_t offset) { return data()[offset]; }
  std::uint8_t operator[](std::size_t offset) const { return data()[offset]; }
  static constexpr std::size_t size() { return kScratchpadSize; }

 private:
  void clear_once() const {
    if (cleared_) [[likely]] {
      return;
    }
    bytes_.fill(0);
    cleared_ = true;
  }

  // Left uninitialised until clear_once.
  mutable std::array<std::uint8_t, kScratchpadSize> bytes_;
  mutable bool cleared_ = false;
};

struct GuestMemory {
  explicit GuestMemory(GuestRam& guest_ram, SourceServices* run_services = nullptr,
                       std::uint32_t budget = kDefaultBranchBudget, bool routing = false)
      : ram(guest_ram),
        services(run_services),
        branch_budget(budget),
        routing_enabled(routing ? 1 : 0) {}
  GuestMemory(const GuestMemory&) = delete;
  GuestMemory& operator=(const GuestMemory&) = delete;

  GuestRam& ram;
  SourceServices* services;
  GuestScratchpad scratchpad;
  // Backward branches the run may still take (BranchBudget::charge).
  std::uint32_t branch_budget;
  // 1 when the run has a nesting-level stack: untranslated targets may go to the router.
  std::uint8_t routing_enabled;
  // 0, or the entry of the card worker thread this run performs.
  std::uint32_t card_thread = 0;
  // 0 while running; kSuspendWaitFrame, kSuspendSleep or kSuspendSemaphore once suspended.
  std::uint32_t suspend_status = 0;
  // The card thread's shadow return stack: entries of the translated functions it is inside,
  // outermost first.
  std::vector<std::uint32_t> return_stack;
  // The staff-roll line most recently read.
  std::uint32_t staff_line = 0;
  // The watched store: a 4-byte store to watched_address that raises the word there records the
  // word at kWatchedStoreSource into watched_value, once.
  std::uint32_t watched_address = 0;
  std::uint32_t watched_value = 0;
  // Pending insertions, captured glyphs and the glyph being built; owned by the runner.
  GlyphCapture* glyph_capture = nullptr;
};

}  // namespace hq7
