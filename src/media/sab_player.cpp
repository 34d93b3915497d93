/*
 * Plays queued SAB files on player records that live wholly in guest memory. Game calls arrive
 * through SabFunctionServer and dispatch_sab_function; requests enter a ring, run_sab_queue takes
 * them out, and start_sab_file copies the file's header fields into the record. Once per frame
 * advance_sab_clock runs the game player's queue, turns the clock into a frame number for the
 * pool's display words, and then steps the clock. The finished word it sets is what lets a waiting
 * queue entry start on a later run.
 */
#include "media/sab_player.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "guest/ee_float.h"
#include "media/sab_file.h"
#include "media/sab_pool.h"

namespace hq7 {
namespace {

using S = SabPlayer;
using F = SabFormat;

// In a file whose first word is 0, the word that holds the base of its offsets.
constexpr std::uint32_t kPlacedBaseWord = 8;

// Slot 7 is followed by slot 0. As a full queue has its tail one behind its head, at most seven of
// the eight slots are in use.
constexpr std::uint32_t next_slot(std::uint32_t slot) { return (slot + 1) % S::kQueueLength; }

// The frame count word as the game's float conversion gives it.
std::uint32_t frame_count_as_float(GuestRam& ram, std::uint32_t player) {
  // The result is the bit pattern of a single, ready to be stored in kClock: a count of 30 gives
  // 0x41F00000.
  return EeScalarArithmetic::int_to_single(
      static_cast<std::int32_t>(ram.load32(player + S::kFrameCount)));
}

void queue_sab_file(GuestRam& ram, std::uint32_t player, std::uint32_t file, std::uint32_t flags) {
  const std::uint32_t tail = ram.load32(player + S::kTail);
  // The tail is about to index the two queue arrays, so a value above 7 must be refused before the
  // stores, which would otherwise land on other words of the record.
  if (tail >= S::kQueueLength) throw std::runtime_error(kInvalidSabQueueTailMessage);
  // A full queue drops the request and leaves the queue as it is.
  if (next_slot(tail) == ram.load32(player + S::kHead)) return;
  ram.store32(player + S::queue_flags(tail), flags);
  ram.store32(player + S::queue_file(tail), file);
  ram.store32(player + S::kTail, next_slot(tail));
  // The request starts within this call unless an entry that waits, itself or one ahead of it,
  // holds the queue.
  run_sab_queue(ram, player);
}

std::uint32_t sab_file_is_playing(GuestRam& ram, std::uint32_t player) {
  if (ram.load32(player + S::kFile) == 0 || ram.load32(player + S::kPlaying) == 0) return 0;
  const std::uint32_t clock = ram.load32(player + S::kClock);
  // Playing lasts while the clock is below the frame count: with 30 frames, 29.5 answers 1 and
  // 30.0 answers 0. The loop word is not looked at, so a looping file also answers 0 once its
  // clock has reached the count.
  return EeScalarArithmetic::test(EeCondition::kLess, clock, frame_count_as_float(ram, player)) ? 1
                                                                                                : 0;
}

// Starts every queued file in turn and leaves the player at the end of the last one.
void forward_sab_queue(GuestRam& ram, std::uint32_t player) {
  if (ram.load32(player + S::kFile) == 0) return;
  std::uint32_t head = ram.load32(player + S::kHead);
  const std::uint32_t tail = ram.load32(player + S::kTail);
  if (head >= S::kQueueLength || tail >= S::kQueueLength) {
    throw std::runtime_error(kInvalidSabForwardQueueMessage);
  }
  // Queue flags are not read here, so entries marked kWaitForFinish start too. The head is stored
  // after each start, which leaves the queue empty at the end.
  while (head != tail) {
    start_sab_file(ram, player, ram.load32(player + S::queue_file(head)));
    head = next_slot(head);
    ram.store32(player + S::kHead, head);
  }
  // The finished word stays 0 until the next advance_sab_clock finds the clock at the frame count.
  // The count is that of the last file started, or of the current file if the queue was empty.
  ram.store32(player + S::kFinished, 0);
  ram.store32(player + S::kClock, frame_count_as_float(ram, player));
}

// A clock the display can use: zero, or positive, finite and below 2^31 frames.
bool usable_clock(float clock) {
  constexpr float kLimit = 2147483648.0f;
  // NaN fails these comparisons and is refused. The upper limit keeps the later cast to an
  // unsigned frame number defined.
  return clock == 0.0f || (clock > 0.0f && clock < kLimit);
}

}  // namespace

// Leaves the clock, the finished word and the queue alone; run_sab_queue and forward_sab_queue set
// the clock and finished word themselves after calling this.
void start_sab_file(GuestRam& ram, std::uint32_t player, std::uint32_t file) {
  ram.store32(player + S::kFile, file);
  ram.store32(player + S::kPlaying, 1);
  // A file whose first word is 0 carries its header at its start and the base of its offsets at
  // kPlacedBaseWord; otherwise the first word is the header's offset from the file.
  const std::uint32_t header_offset = ram.load32(file + F::kHeaderOffsetWord);
  // For a file at 0x1000000 whose first word is 0x40, the header is at 0x1000040 and offsets count
  // from 0x1000000.
  const std::uint32_t header = header_offset == 0 ? file : file + header_offset;
  const std::uint32_t base = header_offset == 0 ? ram.load32(file + kPlacedBaseWord) : file;
  ram.store32(player + S::kHeader, header);
  ram.store32(player + S::kBase, base);
  ram.store32(player + S::kFrameTable, header + F::kFrameTable);
  ram.store32(player + S::kKind, ram.load16(header + F::kHeaderKind));
  ram.store32(player + S::kLoop, ram.load16(header + F::kHeaderLoop));
  ram.store32(player + S::kFrameCount, ram.load32(header + F::kFrameCount));
  ram.store32(player + S::kPalette, base + ram.load32(header + F::kPaletteOffset));
  ram.store32(player + S::kMaskPaletteBase, base + ram.load32(header + F::kMaskPaletteBase));
  // Kept as stored, still the shift minus one, unlike SabHeader::downsample_shift.
  ram.store32(player + S::kDownsampleWord, ram.load32(header + F::kDownsampleWord));
}

void run_sab_queue(GuestRam& ram, std::uint32_t player) {
  // A valid ring holds at most seven entries, so eight passes are enough to empty it and the loop
  // stays bounded.
  for (std::uint32_t pass = 0; pass < S::kQueueLength; ++pass) {
    const std::uint32_t head = ram.load32(player + S::kHead);
    const std::uint32_t tail = ram.load32(player + S::kTail);
    if (head >= S::kQueueLength || tail >= S::kQueueLength) {
      throw std::runtime_error(kInvalidSabQueueMessage);
    }
    if (head == tail) return;
    const std::uint32_t flags = ram.load32(player + S::queue_flags(head));
    // A waiting entry is held only while a file is set and unfinished, so it starts at once on a
    // player that has none. Entries without the flag replace the current file immediately: two of
    // them in a row both start here, and the second is left playing.
    if ((flags & S::kWaitForFinish) != 0 && ram.load32(player + S::kFile) != 0 &&
        ram.load32(player + S::kFinished) == 0) {
      return;
    }
    start_sab_file(ram, player, ram.load32(player + S::queue_file(head)));
    // Must follow start_sab_file, since the frame count read here is the new file's. The plain 0
    // is also the bit pattern of 0.0f.
    ram.store32(player + S::kClock,
                (flags & S::kStartAtEnd) != 0 ? frame_count_as_float(ram, player) : 0);
    // Cleared for the new file, so that a waiting entry behind it is held on the next pass.
    ram.store32(player + S::kFinished, 0);
    ram.store32(player + S::kHead, next_slot(head));
  }
}

std::uint32_t dispatch_sab_function(GuestRam& ram, std::uint32_t routine, std::uint32_t a0,
                                    std::uint32_t a1, std::uint32_t a2) {
  switch (routine) {
    case SabRoutine::kQueueOnGamePlayer:
      queue_sab_file(ram, kGameSabPlayer, a0, S::kWaitForFinish);
      return 0;
    case SabRoutine::kQueue:
      queue_sab_file(ram, a0, a1, a2);
      return 0;
    case SabRoutine::kStart:
      start_sab_file(ram, a0, a1);
      return 0;
    case SabRoutine::kRunQueue:
      run_sab_queue(ram, a0);
      return 0;
    case SabRoutine::kIsPlaying:
      return sab_file_is_playing(ram, a0);
    case SabRoutine::kForward:
      forward_sab_queue(ram, a0);
      return 0;
    default:
      throw std::invalid_argument(kUnrecoveredSabFunctionMessage);
  }
}

void advance_sab_clock(GuestRam& ram) {
  constexpr std::uint32_t p = kGameSabPlayer;
  if (ram.load32(SabPool::kCount) == 0 ||
      ram.load32(SceneState::at(SceneState::kCompletedDescriptor)) == 0 ||
      ram.load32(kSabClockOffWord) != 0) {
    return;
  }
  const std::uint32_t step_override = ram.load32(kSabStepOverrideWord);
  // The override is tested as a float, so negative zero also selects the default step; the chosen
  // word is stored as raw bits.
  const std::uint32_t step =
      std::bit_cast<float>(step_override) != 0.0f ? step_override : ram.load32(kSabDefaultStepWord);
  ram.store32(p + S::kClockStep, step);
  // Runs before the clock is read, so a file started here is displayed in this same call.
  run_sab_queue(ram, p);
  // Cleared first, so that map_sab_display reports nothing when no file is playing.
  ram.store32(SabPool::kDisplayFile, 0);

  const std::uint32_t file = ram.load32(p + S::kFile);
  const float clock = std::bit_cast<float>(ram.load32(p + S::kClock));
  if (file != 0 && ram.load32(p + S::kPlaying) != 0) {
    const std::uint32_t count = ram.load32(p + S::kFrameCount);
    if (!usable_clock(clock) || count == 0) throw std::runtime_error(kInvalidSabClockMessage);
    // The fraction is dropped. With 30 frames, clock 29.9 shows frame 29; clock 30.5 gives 30,
    // which marks the file finished and shows frame 0 if it loops, frame 29 if not.
    std::uint32_t frame = static_cast<std::uint32_t>(clock);
    if (frame >= count) ram.store32(p + S::kFinished, 1);
    // A looping file wraps; any other holds its last frame.
    frame = ram.load32(p + S::kLoop) != 0 ? frame % count : std::min(frame, count - 1);
    ram.store32(SabPool::kDisplayFile, file);
    ram.store32(SabPool::kDisplayFrame, frame);
    const std::uint32_t record =
        ram.load32(p + S::kBase) + ram.load32(ram.load32(p + S::kFrameTable) + 4 * frame);
    // A record whose first word is 0 leaves the previous tag in place.
    if (ram.load32(record) != 0) ram.store32(p + S::kFrameTag, ram.load32(record + F::kLayerTag));
  }

  // The display words are already set, so a frozen or held clock keeps showing its current frame.
  if (ram.load32(kSabClockFreezeWord) != 0 || ram.load32(SceneState::at(SceneState::kHold)) != 0) {
    return;
  }
  // The clock is the native player's own: it adds in the host's single precision, not by the
  // game processor's rules.
  const float advanced = clock + std::bit_cast<float>(step);
  // Stepped only after the frame was chosen, so a file started at clock 0 shows frame 0 first.
  ram.store32(p + S::kClock, std::bit_cast<std::uint32_t>(advanced));
}

std::uint64_t SabFunctionServer::call(const RoutedCall& call) {
  const std::uint32_t v0 = dispatch_sab_function(call.ram, call.target(), call.a0(),
                                                 static_cast<std::uint32_t>(call.a1()),
                                                 static_cast<std::uint32_t>(call.a2()));
  // Sign-extends the 32-bit result to the full 64-bit register value.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v0)));
}

}  // namespace hq7
