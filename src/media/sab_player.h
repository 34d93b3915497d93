#pragma once

// The game's SAB players: guest records that play one resident SAB file at a time from a queue of
// eight, on a clock counted in frames. The routines the game calls on them are answered natively
// (dispatch_sab_function, also registered with the router as SabFunctionServer), and once per
// frame advance_sab_clock steps the game's own player and sets the pool's display words.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "guest/scene_state.h"

namespace hq7 {

inline constexpr char kInvalidSabQueueMessage[] = "Invalid original SA_PLAY queue";
inline constexpr char kInvalidSabQueueTailMessage[] = "Invalid SAB queue tail";
inline constexpr char kInvalidSabForwardQueueMessage[] = "Invalid SAB forward queue";
inline constexpr char kUnrecoveredSabFunctionMessage[] = "Unrecovered SAB function";
inline constexpr char kInvalidSabClockMessage[] = "146F78 invalid SAB animation clock";

// A player record, by offset (words).
struct SabPlayer {
  static constexpr std::uint32_t kFile = 0;  // guest address of the file that plays (0: none)
  // The queue: file addresses, then their flags.
  static constexpr std::uint32_t kQueueFiles = 4;
  static constexpr std::uint32_t kQueueFlags = 36;
  static constexpr std::uint32_t kQueueLength = 8;
  static constexpr std::uint32_t kHead = 68;
  // Empty when the tail equals the head, full when the tail is one behind it (modulo 8).
  static constexpr std::uint32_t kTail = 72;
  static constexpr std::uint32_t kPlaying = 76;  // 1 once a file was started
  static constexpr std::uint32_t kLoop = 80;     // the file header's 16-bit loop field
  static constexpr std::uint32_t kFinished = 84;
  static constexpr std::uint32_t kClockStep = 96;  // single float, frames per tick
  static constexpr std::uint32_t kClock = 100;     // single float, frames
  static constexpr std::uint32_t kHeader = 104;    // guest address of the file's header
  static constexpr std::uint32_t kBase = 108;      // what the file's offsets count from
  static constexpr std::uint32_t kFrameTable = 116;
  static constexpr std::uint32_t kFrameCount = 120;
  // The word at +12 of the frame record on display.
  static constexpr std::uint32_t kFrameTag = 124;
  static constexpr std::uint32_t kKind = 128;  // the header's 16-bit field at +4
  static constexpr std::uint32_t kPalette = 132;
  static constexpr std::uint32_t kMaskPaletteBase = 136;
  static constexpr std::uint32_t kDownsampleWord = 140;

  // Queue flags: wait until the current file has finished; start with the clock at the end.
  static constexpr std::uint32_t kWaitForFinish = 1;
  static constexpr std::uint32_t kStartAtEnd = 2;

  static constexpr std::uint32_t queue_file(std::uint32_t k) { return kQueueFiles + 4 * k; }
  static constexpr std::uint32_t queue_flags(std::uint32_t k) { return kQueueFlags + 4 * k; }
};

// The game's own player, which the clock steps.
inline constexpr std::uint32_t kGameSabPlayer = SceneState::at(SceneState::kSabPlayer);
static_assert(kGameSabPlayer == 0x2062E0);

// The game's words the clock honours: while kSabClockOffWord is non-zero the clock does nothing;
// while kSabClockFreezeWord is non-zero it shows without advancing; its step is the float at
// kSabStepOverrideWord when that is non-zero, else the word kSabDefaultStepWord.
inline constexpr std::uint32_t kSabClockOffWord = 0x235FBC;
inline constexpr std::uint32_t kSabClockFreezeWord = 0x236104;
inline constexpr std::uint32_t kSabStepOverrideWord = 0x236458;
inline constexpr std::uint32_t kSabDefaultStepWord = SceneState::at(8);

// The game's SAB routines answered here.
struct SabRoutine {
  static constexpr std::uint32_t kQueueOnGamePlayer = 0x1397B0;  // a0 file
  static constexpr std::uint32_t kStart = 0x146960;              // a0 player, a1 file
  static constexpr std::uint32_t kRunQueue = 0x1469E0;           // a0 player
  static constexpr std::uint32_t kQueue = 0x146B50;              // a0 player, a1 file, a2 flags
  static constexpr std::uint32_t kIsPlaying = 0x146BE0;          // a0 player
  static constexpr std::uint32_t kForward = 0x146C18;            // a0 player
};

// Starts the file at guest address file on player at once.
void start_sab_file(GuestRam& ram, std::uint32_t player, std::uint32_t file);
// Starts queued files from the head until the queue is empty or its head entry waits.
void run_sab_queue(GuestRam& ram, std::uint32_t player);

// v0 of the SAB routine `routine` with its arguments; std::invalid_argument for another routine.
std::uint32_t dispatch_sab_function(GuestRam& ram, std::uint32_t routine, std::uint32_t a0,
                                    std::uint32_t a1, std::uint32_t a2);

// One frame of the game's player: runs its queue, steps its clock and sets the pool's display
// words.
void advance_sab_clock(GuestRam& ram);

// dispatch_sab_function as the router's native server of the SAB routines.
class SabFunctionServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

}  // namespace hq7
