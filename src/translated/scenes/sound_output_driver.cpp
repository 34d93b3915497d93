// The game's sound output driver routines around its stop packets: stopping the music (its words
// cleared and a stop-music packet submitted), stopping all sounds (a stop-all packet submitted and
// the table of looping sounds emptied under the driver's semaphore), both at once, and the small
// routines they use. The packets are taken and queued natively and moved out by the frame's sound
// step.

#include <cstdint>

#include "guest/translation_kit.h"
#include "media/sound_command_queue.h"
#include "media/sound_worker_words.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using Q = SoundCommandQueue;
using W = SoundWorkerWords;
using Loops = LoopSoundTable;

struct Routine {
  static constexpr std::uint32_t kStopMusicAndSounds = 0x1B0028;
  static constexpr std::uint32_t kClearByte = 0x1B0068;
  static constexpr std::uint32_t kHoldDriver = 0x1B0C40;
  static constexpr std::uint32_t kReleaseDriver = 0x1B0C60;
  static constexpr std::uint32_t kStopAllSounds = 0x1B1A88;
  static constexpr std::uint32_t kClearLoopTable = 0x1B2158;
  static constexpr std::uint32_t kStopMusic = 0x1B2590;
};

struct Callee {
  static constexpr std::uint32_t kTakePacket = 0x1B0670;
  static constexpr std::uint32_t kSubmitPacket = 0x1B06F8;
  // Waits for a stop's ticks; reached only with a wait flag.
  static constexpr std::uint32_t kWaitTicks = 0x1B0958;
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
};

// a0 address: the byte there := 0.
std::uint64_t guest_1B0068(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store8(ctx.w(kA0), 0);
  return g.ret();
}

// Empties the table of looping sounds.
std::uint64_t guest_1B2158(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(Loops::kCount, 0);
  g.store32(Loops::kEntries + Loops::kSoundId, Loops::kNone);
  return g.ret();
}

constexpr std::uint32_t kHoldJump = 0x1B0C50;
constexpr std::uint32_t kReleaseJump = 0x1B0C70;

// The driver record's semaphore, taken and released.
std::uint64_t guest_1B0C40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, Q::kDriverRecord);
  return g.tail_jump(Callee::kSemaphoreWait, kHoldJump);
}

std::uint64_t guest_1B0C60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, Q::kDriverRecord);
  return g.tail_jump(Callee::kSemaphoreSignal, kReleaseJump);
}

struct StopMusic {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kClearNameSite = 0x1B25A8;
  static constexpr std::uint32_t kTakeSite = 0x1B25B8;
  static constexpr std::uint32_t kSubmitSite = 0x1B25D0;
  static constexpr std::uint32_t kWaitJump = 0x1B25E8;
};

// a0 fade ticks, a1 wait flag: the music's volume and name cleared and a stop-music packet of the
// ticks submitted; with a wait flag, on to the wait for ticks + 1.
std::uint64_t guest_1B2590(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StopMusic;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kClearNameSite + 8:
      goto after_clear_name;
    case F::kTakeSite + 8:
      goto after_take;
    case F::kSubmitSite + 8:
      goto after_submit;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  g.store32(W::kMusicVolume, 0);
  ctx.set_w(kA0, W::kMusicName);
  if (!g.call(Routine::kClearByte, F::kClearNameSite)) return 0;
after_clear_name:
  ctx.set_w(kA0, Q::kStopMusic);
  if (!g.call(Callee::kTakePacket, F::kTakeSite)) return 0;
after_take:
  g.store32(ctx.w(kV0) + Q::kStopMusicTicks, ctx.w(kS0));
  ctx.set_w(kA0, ctx.w(kV0));
  if (!g.call(Callee::kSubmitPacket, F::kSubmitSite)) return 0;
after_submit:
  ctx.set_w(kA0, ctx.w(kS0) + 1);
  ctx.set_w(kT0, ctx.w(kS1));
  F::kFrame.close(g);
  if (ctx.w(kT0) != 0) return g.tail_jump(Callee::kWaitTicks, F::kWaitJump);
  return g.ret();
}

struct StopAllSounds {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kTakeSite = 0x1B1A9C;
  static constexpr std::uint32_t kSubmitSite = 0x1B1AB4;
  static constexpr std::uint32_t kWaitSite = 0x1B1AC8;
  static constexpr std::uint32_t kHoldSite = 0x1B1AD8;
  static constexpr std::uint32_t kClearSite = 0x1B1AE0;
  static constexpr std::uint32_t kReleaseJump = 0x1B1AF0;
};

// a0 fade ticks, a1 wait flag: a stop-all packet of the ticks submitted (with a wait flag, the
// wait for ticks + 1), then the table of looping sounds emptied under the driver's semaphore.
std::uint64_t guest_1B1A88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StopAllSounds;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kTakeSite + 8:
      goto after_take;
    case F::kSubmitSite + 8:
      goto after_submit;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kHoldSite + 8:
      goto after_hold;
    case F::kClearSite + 8:
      goto after_clear;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, Q::kStopAllSounds);
  if (!g.call(Callee::kTakePacket, F::kTakeSite)) return 0;
after_take:
  g.store32(ctx.w(kV0) + Q::kStopAllTicks, ctx.w(kS0));
  ctx.set_w(kA0, ctx.w(kV0));
  if (!g.call(Callee::kSubmitPacket, F::kSubmitSite)) return 0;
after_submit:
  if (ctx.w(kS1) != 0) {
    ctx.set_w(kA0, ctx.w(kS0) + 1);
    if (!g.call(Callee::kWaitTicks, F::kWaitSite)) return 0;
  }
after_wait:
  if (!g.call(Routine::kHoldDriver, F::kHoldSite)) return 0;
after_hold:
  if (!g.call(Routine::kClearLoopTable, F::kClearSite)) return 0;
after_clear:
  F::kFrame.close(g);
  return g.tail_jump(Routine::kReleaseDriver, F::kReleaseJump);
}

struct StopMusicAndSounds {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kStopMusicSite = 0x1B0040;
  static constexpr std::uint32_t kStopSoundsJump = 0x1B0058;
};

// a0 fade ticks, a1 wait flag: the music stopped without a wait, then all sounds with the flag.
std::uint64_t guest_1B0028(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StopMusicAndSounds;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kStopMusicSite + 8:
      goto after_stop_music;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA1, 0);
  if (!g.call(Routine::kStopMusic, F::kStopMusicSite)) return 0;
after_stop_music:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kStopAllSounds, F::kStopSoundsJump);
}

}  // namespace

void register_sound_output_driver(TranslatedFunctionTable& table) {
  table.add(Routine::kStopMusicAndSounds, guest_1B0028);
  table.add(Routine::kClearByte, guest_1B0068);
  table.add(Routine::kHoldDriver, guest_1B0C40);
  table.add(Routine::kReleaseDriver, guest_1B0C60);
  table.add(Routine::kStopAllSounds, guest_1B1A88);
  table.add(Routine::kClearLoopTable, guest_1B2158);
  table.add(Routine::kStopMusic, guest_1B2590);
}

}  // namespace hq7
