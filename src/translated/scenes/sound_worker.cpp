// The game's sound worker commands and the ring routines they post through. A command takes the
// ring's write index, raises the sound wait count when its wait flag is set, fills the entry at
// that index (its own entry address as the command word, its arguments as the parameter words),
// commits the entry and wakes the ring's worker thread, which never runs here: the frame's sound
// step interprets the ring instead.

#include <cstdint>

#include "guest/translation_kit.h"
#include "media/sound_worker_words.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using Ring = SoundWorkerRing;
using W = SoundWorkerWords;

struct Routine {
  static constexpr std::uint32_t kRaiseWait = 0x13F700;
  static constexpr std::uint32_t kWaiting = 0x13F740;
  static constexpr std::uint32_t kWriteIndex = 0x13FE10;
  static constexpr std::uint32_t kCommit = 0x13FE30;
  static constexpr std::uint32_t kWake = 0x1402D8;
};

// The game's kernel call that wakes a thread.
constexpr std::uint32_t kWakeThread = 0x1B5190;

// a0 ring: v0 = the ring's write index.
std::uint64_t guest_13FE10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(Ring::write_index(ctx.w(kA0))));
  return g.ret();
}

// a0 ring: commits the entry at the write index unless the ring is full, and notes the largest
// occupancy seen.
std::uint64_t guest_13FE30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t ring = ctx.w(kA0);
  std::uint32_t next = g.load32(Ring::write_index(ring)) + 1;
  if (next == Ring::kEntryCount) next = 0;
  const std::uint32_t read = g.load32(Ring::read_index(ring));
  if (next == read) return g.ret();
  g.store32(Ring::write_index(ring), next);
  auto occupancy = static_cast<std::int32_t>(next - read);
  if (occupancy < 0) occupancy += static_cast<std::int32_t>(Ring::kEntryCount);
  if (static_cast<std::int32_t>(g.load32(Ring::largest_occupancy(ring))) < occupancy)
    g.store32(Ring::largest_occupancy(ring), static_cast<std::uint32_t>(occupancy));
  return g.ret();
}

// The sound wait count += 1.
std::uint64_t guest_13F700(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(W::kSoundWaitCount, g.load32(W::kSoundWaitCount) + 1);
  return g.ret();
}

// v0 = 1 while the sound wait count is non-zero.
std::uint64_t guest_13F740(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(W::kSoundWaitCount) != 0 ? 1 : 0);
  return g.ret();
}

struct Wake {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kLoopHead = 0x140310;
  static constexpr std::uint32_t kWakeSite = 0x140350;
};

// a0 ring: wakes the ring's worker thread while the ring holds more entries than the wake
// threshold.
std::uint64_t guest_1402D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Wake;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kWakeSite + 8:
      goto after_wake;
    default:
      break;
  }
  F::kFrame.open(g);
  {
    const std::uint32_t ring = ctx.w(kA0);
    auto occupancy = static_cast<std::int32_t>(g.load32(Ring::write_index(ring)) -
                                               g.load32(Ring::read_index(ring)));
    if (occupancy != 0) {
      while (occupancy < 0) {
        occupancy += static_cast<std::int32_t>(Ring::kEntryCount);
        g.loop(F::kLoopHead);
      }
      if (static_cast<std::int32_t>(g.load32(Ring::kWakeThreshold)) < occupancy) {
        ctx.set_w(kA0, g.load32(Ring::worker_thread(ring)));
        if (!g.call(kWakeThread, F::kWakeSite)) return 0;
      }
    }
  }
after_wake:
  F::kFrame.close(g);
  return g.ret();
}

// One worker command: its entry address, how many of a0, a1, ... it posts and which of them is
// its wait flag, and the sites of its calls and of its jump to the wake.
struct RingPost {
  std::uint32_t entry;
  std::uint32_t parameters;
  std::uint32_t wait_parameter;
  std::uint32_t write_index_site;
  std::uint32_t raise_wait_site;
  std::uint32_t commit_site;
  std::uint32_t wake_jump;
};

// The command's frame keeps the entry index in s0 and the parameters in slots from kSlots.
struct Post {
  static constexpr GuestFrame kFrame{64, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kSlots = 16;
  static std::uint32_t slot(GuestCode& g, std::uint32_t k) { return g.sp() + kSlots + 8 * k; }
};

// Posts the command into ring 0. A post that the full ring refuses leaves the ring as it is; a
// post that raised the sound wait count for it lowers the count again, since no completion of
// the lost command will ever release it.
template <const RingPost& kPost>
std::uint64_t post_ring_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kPost.write_index_site + 8:
      goto after_write_index;
    case kPost.raise_wait_site + 8:
      goto after_raise_wait;
    case kPost.commit_site + 8:
      goto after_commit;
    default:
      break;
  }
  Post::kFrame.open(g);
  for (std::uint32_t k = 0; k < kPost.parameters; ++k)
    g.store32(Post::slot(g, k), ctx.w(kA0 + static_cast<int>(k)));
  ctx.set_w(kA0, 0);
  if (!g.call(Routine::kWriteIndex, kPost.write_index_site)) return 0;
after_write_index:
  ctx.set_w(kS0, ctx.w(kV0));
  if (g.load32(Post::slot(g, kPost.wait_parameter)) != 0) {
    if (!g.call(Routine::kRaiseWait, kPost.raise_wait_site)) return 0;
  }
after_raise_wait:
  g.store32(Ring::command(ctx.w(kS0)), kPost.entry);
  for (std::uint32_t k = 0; k < kPost.parameters; ++k)
    g.store32(Ring::parameter(ctx.w(kS0), k), g.load32(Post::slot(g, k)));
  ctx.set_w(kA0, 0);
  if (!g.call(Routine::kCommit, kPost.commit_site)) return 0;
after_commit:
  if (g.load32(Ring::write_index()) == ctx.w(kS0) &&
      g.load32(Post::slot(g, kPost.wait_parameter)) != 0) {
    const std::uint32_t count = g.load32(W::kSoundWaitCount);
    if (count != 0) g.store32(W::kSoundWaitCount, count - 1);
  }
  Post::kFrame.close(g);
  ctx.set_w(kA0, 0);
  return g.tail_jump(Routine::kWake, kPost.wake_jump);
}

// a0 fade ticks, a1 wait flag: stop all sounds; stop the music.
constexpr RingPost kStopAllSounds{
    SoundWorkerCommand::kStopAllSounds, 2, 1, 0x1407E8, 0x140800, 0x140828, 0x140840};
constexpr RingPost kStopMusic{
    SoundWorkerCommand::kStopMusic, 2, 1, 0x1409A0, 0x1409B8, 0x1409E0, 0x1409F8};

constexpr TranslatedFunction guest_1407D0 = post_ring_command<kStopAllSounds>;
constexpr TranslatedFunction guest_140988 = post_ring_command<kStopMusic>;

}  // namespace

void register_sound_worker(TranslatedFunctionTable& table) {
  table.add(Routine::kRaiseWait, guest_13F700);
  table.add(Routine::kWaiting, guest_13F740);
  table.add(Routine::kWriteIndex, guest_13FE10);
  table.add(Routine::kCommit, guest_13FE30);
  table.add(Routine::kWake, guest_1402D8);
  table.add(SoundWorkerCommand::kStopAllSounds, guest_1407D0);
  table.add(SoundWorkerCommand::kStopMusic, guest_140988);
}

}  // namespace hq7
