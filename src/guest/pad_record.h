#pragma once

// The game's pad records: one 304-byte record per controller port in guest memory, which the
// frame's input fills for port 0 and the game's pad library reads (held buttons, newly pressed
// buttons, two repeat blocks), with the logical port table and the input owner that decides
// whether the ordinary game code may read port 0. Offsets are bytes from a record's address;
// button masks are 16-bit.

#include <cstdint>

#include "guest/memory_map.h"

namespace hq7 {

struct PadRecord {
  static constexpr std::uint32_t kFirst = kPadRecords;
  static constexpr std::uint32_t kSize = kPadRecordSize;

  // Non-zero while a pad is connected.
  static constexpr std::uint32_t kConnected = 0;
  static constexpr std::uint32_t kHeldButtons = 8;
  // The port number, stored by the edge reset.
  static constexpr std::uint32_t kPort = 176;
  // 1 while a new sample waits at kSample; the sample before it, and the buttons the last sample
  // newly pressed.
  static constexpr std::uint32_t kPendingSample = 180;
  static constexpr std::uint32_t kSample = 184;
  static constexpr std::uint32_t kPreviousSample = 186;
  static constexpr std::uint32_t kNewlyPressed = 188;
  // The second sample: its pending flag, buttons, previous buttons and newly pressed mask.
  static constexpr std::uint32_t kSecondPending = 196;
  static constexpr std::uint32_t kSecondSample = 200;
  static constexpr std::uint32_t kSecondPrevious = 202;
  static constexpr std::uint32_t kSecondNewlyPressed = 204;

  // A repeat block: pending flag, start flag (1 until the repeat count begins), repeat counter,
  // the sample's buttons, the previous ones and the repeat output.
  struct Repeat {
    static constexpr std::uint32_t kPending = 0;
    static constexpr std::uint32_t kStarting = 4;
    static constexpr std::uint32_t kCounter = 8;
    static constexpr std::uint32_t kButtons = 16;
    static constexpr std::uint32_t kPrevious = 18;
    static constexpr std::uint32_t kOutput = 20;
  };
  static constexpr std::uint32_t kRepeatA = 208;
  // The direction repeat block.
  static constexpr std::uint32_t kRepeatB = 240;

  // A port number with this bit set stands for the port in entry (number & 15) of the logical
  // port table.
  static constexpr std::uint32_t kLogicalPortBit = 0x10;
  static constexpr std::uint32_t kLogicalPortMask = 15;
  static constexpr std::uint32_t kLogicalPorts = 0x238838;
  // Input request word of owner k; the ownership step looks at owners 5 and 6 only.
  static constexpr std::uint32_t kRequestWords = 0x1E497BC;
  static constexpr std::uint32_t kFirstRequestOwner = 5;
  static constexpr std::uint32_t kLastRequestOwner = 6;
  // The owner of port 0: 0 for the ordinary game code.
  static constexpr std::uint32_t kOwnerWord = kInputOwnerWord;

  static constexpr std::uint32_t record(std::uint32_t port) { return kFirst + kSize * port; }
  static constexpr std::uint32_t request_word(std::uint32_t owner) {
    return kRequestWords + 4 * owner;
  }
};

// The newly pressed buttons of the record at `record`, taking its pending sample first: a
// sample's new buttons are reported to every reader until the next sample arrives. Memory is any
// guest memory view with load16/load32/store16/store32 (the game's translated reader and the
// native readers share this step).
template <typename Memory>
std::uint16_t take_pad_record_edges(Memory& memory, std::uint32_t record) {
  using P = PadRecord;
  if (memory.load32(record + P::kPendingSample) != 0) {
    const std::uint16_t sample = memory.load16(record + P::kSample);
    const std::uint16_t previous = memory.load16(record + P::kPreviousSample);
    const auto edges = static_cast<std::uint16_t>(sample & ~previous);
    memory.store32(record + P::kPendingSample, 0);
    memory.store16(record + P::kPreviousSample, sample);
    memory.store16(record + P::kNewlyPressed, edges);
  }
  return memory.load16(record + P::kNewlyPressed);
}

}  // namespace hq7
