#pragma once

// The game's per-frame callback tasks: sixteen 64-byte task records in a fixed table, and three
// lists that say which of them each of the frame's three passes runs.

#include <cstdint>

namespace hq7 {

struct FrameTaskRecord {
  static constexpr std::uint32_t kTable = 0x1E49080;
  static constexpr std::uint32_t kSize = 64;
  static constexpr std::uint32_t kSlotCount = 16;

  // int32 state.
  static constexpr std::uint32_t kState = 0;
  // Slot of the first task chained after this one, negative for none; each chained task's word
  // continues the chain.
  static constexpr std::uint32_t kChain = 12;
  // Flags: kRunAlways runs the callback whatever the state.
  static constexpr std::uint32_t kFlags = 16;
  // The callback, called with a0 = the slot and a1 = the address of kArgument.
  static constexpr std::uint32_t kCallback = 24;
  static constexpr std::uint32_t kArgument = 56;
  // The next task of the same list (a record address).
  static constexpr std::uint32_t kNext = 60;

  static constexpr std::uint32_t kReleased = 0;
  static constexpr std::uint32_t kRunning = 2;
  // Becomes running once the current list has been run.
  static constexpr std::uint32_t kStarted = 4;
  // Released once the current list has been run.
  static constexpr std::uint32_t kEnded = 5;
  static constexpr std::uint32_t kRunAlways = 0x2;

  // The game's release of an ended task: a0 = the address of an int32 slot number.
  static constexpr std::uint32_t kRelease = 0x1702A0;

  static constexpr std::uint32_t address(std::uint32_t slot) { return kTable + kSize * slot; }
};

struct FrameTaskList {
  static constexpr std::uint32_t kHeads = 0x1E49050;
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kCount = 3;

  // The list's first task (a record address).
  static constexpr std::uint32_t kFirst = 0;
  // int32 positions: the first task to run (0 the first of the list) and the one after the last.
  static constexpr std::uint32_t kBegin = 4;
  static constexpr std::uint32_t kEnd = 8;

  static constexpr std::uint32_t address(std::uint32_t list) { return kHeads + kSize * list; }
};

static_assert(FrameTaskList::address(FrameTaskList::kCount) == FrameTaskRecord::kTable);

}  // namespace hq7
