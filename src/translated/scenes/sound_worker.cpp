// The game's sound worker commands and the ring routines they post through. A command takes the
// ring's write index, raises the sound wait count when its wait flag is set, fills the entry at
// that index (its own entry address as the command word, its arguments as the parameter words,
// the music's name in the entry's name slot), commits the entry and wakes the ring's worker
// thread, which never runs here: the frame's sound step interprets ring 0 instead. Beside them
// the module's query whether a sound-effect command is still pending in either ring, its looping
// test of a sound effect, and the wake of both rings' workers.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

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
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
};

constexpr std::uint32_t kPendingEffectsEntry = 0x140118;
constexpr std::uint32_t kLoopingEffectEntry = 0x1402B8;
constexpr std::uint32_t kWakeRingsEntry = 0x140B30;
constexpr std::uint32_t kWakeRingsWrapper = 0x140BB0;
// The output driver's looping test of a sound-effect id.
constexpr std::uint32_t kLoopingQuery = 0x1B1598;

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
    case Routine::kWake:
      break;
    case F::kWakeSite + 8:
      goto after_wake;
    default:
      raise_unknown_resume_point(Routine::kWake, ctx.pc);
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

// One worker command: its entry address, how many of a0, a1, ... it keeps, which of them is its
// name (music only) and which its wait flag, and the sites of its calls and of its jump to the
// wake. The parameter words are the kept registers after the name, in order.
struct RingPost {
  std::uint32_t entry;
  std::uint32_t registers;
  bool named;
  std::uint32_t wait_register;
  std::uint32_t write_index_site;
  std::uint32_t raise_wait_site;
  std::uint32_t copy_name_site;
  std::uint32_t commit_site;
  std::uint32_t wake_jump;
};

// The command's frame keeps the entry index in s0 and the argument registers in slots from
// kSlots.
struct Post {
  static constexpr GuestFrame kFrame{64, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kSlots = 16;
  static std::uint32_t slot(GuestCode& g, std::uint32_t k) { return g.sp() + kSlots + 8 * k; }
};

constexpr char kMusicNameMessage[] = "1408C0 music name exceeds its slot";

// The sites of a command at entry: its calls and its jump at the same offsets in each routine.
constexpr RingPost ring_post(std::uint32_t entry, std::uint32_t registers, bool named,
                             std::uint32_t wait_register) {
  return RingPost{entry,        registers,    named,        wait_register, entry + 0x18,
                  entry + 0x30, entry + 0x40, entry + 0x58, entry + 0x70};
}

// Posts the command into ring 0: the entry at the write index gets the routine's own address as
// its command word, the music's name and the parameter words (the low 32 bits of the registers),
// and is committed; a set wait flag raises the sound wait count first. A post that the full ring
// refuses leaves the ring as it is; a post that raised the sound wait count for it lowers the
// count again, since no completion of the lost command will ever release it. The music's name
// must fit its 13-byte slot with its NUL: a longer one is refused before anything is stored.
template <const RingPost& kPost>
std::uint64_t post_ring_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  constexpr std::uint32_t first_parameter = kPost.named ? 1 : 0;
  switch (ctx.pc) {
    case kPost.entry:
      break;
    case kPost.write_index_site + 8:
      goto after_write_index;
    case kPost.raise_wait_site + 8:
      goto after_raise_wait;
    case kPost.copy_name_site + 8:
      if (!kPost.named) raise_unknown_resume_point(kPost.entry, ctx.pc);
      goto after_copy_name;
    case kPost.commit_site + 8:
      goto after_commit;
    default:
      raise_unknown_resume_point(kPost.entry, ctx.pc);
  }
  if (kPost.named && bounded_length(g, ctx.w(kA0), Ring::kNameSize) >= Ring::kNameSize) {
    throw std::runtime_error(kMusicNameMessage);
  }
  Post::kFrame.open(g);
  for (std::uint32_t k = 0; k < kPost.registers; ++k)
    g.store32(Post::slot(g, k), ctx.w(kA0 + static_cast<int>(k)));
  ctx.set_w(kA0, 0);
  if (!g.call(Routine::kWriteIndex, kPost.write_index_site)) return 0;
after_write_index:
  ctx.set_w(kS0, ctx.w(kV0));
  if (g.load32(Post::slot(g, kPost.wait_register)) != 0) {
    if (!g.call(Routine::kRaiseWait, kPost.raise_wait_site)) return 0;
  }
after_raise_wait:
  g.store32(Ring::command(ctx.w(kS0)), kPost.entry);
  if (kPost.named) {
    ctx.set_w(kA0, Ring::name(ctx.w(kS0)));
    ctx.set_w(kA1, g.load32(Post::slot(g, 0)));
    if (!g.call(Routine::kStrcpy, kPost.copy_name_site)) return 0;
  }
after_copy_name:
  for (std::uint32_t k = first_parameter; k < kPost.registers; ++k)
    g.store32(Ring::parameter(ctx.w(kS0), k - first_parameter), g.load32(Post::slot(g, k)));
  ctx.set_w(kA0, 0);
  if (!g.call(Routine::kCommit, kPost.commit_site)) return 0;
after_commit:
  if (g.load32(Ring::write_index()) == ctx.w(kS0) &&
      g.load32(Post::slot(g, kPost.wait_register)) != 0) {
    const std::uint32_t count = g.load32(W::kSoundWaitCount);
    if (count != 0) g.store32(W::kSoundWaitCount, count - 1);
  }
  Post::kFrame.close(g);
  ctx.set_w(kA0, 0);
  return g.tail_jump(Routine::kWake, kPost.wake_jump);
}

using C = SoundWorkerCommand;

// a0 id, a1 volume, a2 duration, a3 pan, t0 pitch, t1 wait flag.
constexpr RingPost kPlaySound = ring_post(C::kPlaySound, 6, false, 5);
// a0 id, a1 fade, a2 wait flag.
constexpr RingPost kStopSound = ring_post(C::kStopSound, 3, false, 2);
// a0 id, a1 volume, pan or pitch, a2 ramp, a3 wait flag.
constexpr RingPost kVolume = ring_post(C::kVolume, 4, false, 3);
constexpr RingPost kPan = ring_post(C::kPan, 4, false, 3);
constexpr RingPost kPitch = ring_post(C::kPitch, 4, false, 3);
// a0 fade ticks, a1 wait flag: stop all sounds; stop the music; stop both.
constexpr RingPost kStopAllSounds = ring_post(C::kStopAllSounds, 2, false, 1);
constexpr RingPost kStopMusic = ring_post(C::kStopMusic, 2, false, 1);
constexpr RingPost kStopEverything = ring_post(C::kStopEverything, 2, false, 1);
// a0 name, a1 volume, a2 fade-in, a3 wait flag.
constexpr RingPost kStartMusic = ring_post(C::kStartMusic, 4, true, 3);
// a0 volume, a1 ramp, a2 wait flag.
constexpr RingPost kMusicVolume = ring_post(C::kMusicVolume, 3, false, 2);

// ---- queries and wakes ------------------------------------------------------------------------

// The commands that 0x140118 looks for, in the order it compares them: two routines of the module
// that nothing posts here, then the play, volume, pan and pitch commands.
constexpr std::uint32_t kPendingEffectCommands[] = {0x140360,   0x1403C0, C::kPlaySound,
                                                    C::kVolume, C::kPan,  C::kPitch};
constexpr std::uint32_t kRingCount = 2;

struct PendingEffects {
  static constexpr std::uint32_t kEntryLoopHead = 0x140138;
  static constexpr std::uint32_t kRingLoopHead = 0x140120;
};

// v0 = 1 when ring 0 or ring 1 holds a pending sound-effect command (play, volume, pan, pitch).
std::uint64_t guest_140118(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PendingEffects;
  GuestCode g(token, ctx, memory);
  if (ctx.pc != kPendingEffectsEntry) raise_unknown_resume_point(kPendingEffectsEntry, ctx.pc);
  bool found = false;
  for (std::uint32_t ring = 0; ring < kRingCount; ++ring) {
    for (std::uint32_t i = g.load32(Ring::read_index(ring));
         i != g.load32(Ring::write_index(ring));) {
      const std::uint32_t command = g.load32(Ring::command(i, ring));
      if (std::find(std::begin(kPendingEffectCommands), std::end(kPendingEffectCommands),
                    command) != std::end(kPendingEffectCommands)) {
        found = true;
        break;
      }
      if (++i == Ring::kEntryCount) i = 0;
      g.loop(F::kEntryLoopHead);
    }
    if (ring + 1 < kRingCount) g.loop(F::kRingLoopHead);
  }
  ctx.set_w(kV0, found ? 1 : 0);
  return g.ret();
}

struct LoopingEffect {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kQuerySite = 0x1402C0;
};

// a0 sound-effect id: v0 = 1 when the output driver reports it looping.
std::uint64_t guest_1402B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LoopingEffect;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kLoopingEffectEntry:
      break;
    case F::kQuerySite + 8:
      goto after_query;
    default:
      raise_unknown_resume_point(kLoopingEffectEntry, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(kLoopingQuery, F::kQuerySite)) return 0;
after_query:
  ctx.set_w(kV0, ctx.w(kV0) != 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

// s0 the ring.
struct WakeRings {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kRingLoopHead = 0x140B48;
  static constexpr std::uint32_t kWakeSite = 0x140B78;
};

// Wakes the worker of each ring that holds pending entries.
std::uint64_t guest_140B30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = WakeRings;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kWakeRingsEntry:
      break;
    case F::kWakeSite + 8:
      goto after_wake;
    default:
      raise_unknown_resume_point(kWakeRingsEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kS0, 0);
ring_loop:
  if (g.load32(Ring::read_index(ctx.w(kS0))) != g.load32(Ring::write_index(ctx.w(kS0)))) {
    ctx.set_w(kA0, g.load32(Ring::worker_thread(ctx.w(kS0))));
    if (!g.call(kWakeThread, F::kWakeSite)) return 0;
  }
after_wake:
  ctx.set_w(kS0, ctx.w(kS0) + 1);
  if (ctx.w(kS0) < kRingCount) {
    g.loop(F::kRingLoopHead);
    goto ring_loop;
  }
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kWakeRingsJump = 0x140BB0;

std::uint64_t guest_140BB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != kWakeRingsWrapper) raise_unknown_resume_point(kWakeRingsWrapper, ctx.pc);
  return g.tail_jump(kWakeRingsEntry, kWakeRingsJump);
}

template <const RingPost& kPost>
void add_ring_post(TranslatedFunctionTable& table) {
  table.add(kPost.entry, post_ring_command<kPost>);
}

}  // namespace

void register_sound_worker(TranslatedFunctionTable& table) {
  table.add(Routine::kRaiseWait, guest_13F700);
  table.add(Routine::kWaiting, guest_13F740);
  table.add(Routine::kWriteIndex, guest_13FE10);
  table.add(Routine::kCommit, guest_13FE30);
  table.add(Routine::kWake, guest_1402D8);
  add_ring_post<kPlaySound>(table);
  add_ring_post<kStopSound>(table);
  add_ring_post<kVolume>(table);
  add_ring_post<kPan>(table);
  add_ring_post<kPitch>(table);
  add_ring_post<kStopAllSounds>(table);
  add_ring_post<kStartMusic>(table);
  add_ring_post<kStopMusic>(table);
  add_ring_post<kMusicVolume>(table);
  add_ring_post<kStopEverything>(table);
  table.add(kPendingEffectsEntry, guest_140118);
  table.add(kLoopingEffectEntry, guest_1402B8);
  table.add(kWakeRingsEntry, guest_140B30);
  table.add(kWakeRingsWrapper, guest_140BB0);
}

}  // namespace hq7
