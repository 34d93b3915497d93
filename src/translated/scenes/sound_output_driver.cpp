// The game's sound output driver routines around its stop packets: stopping the music (its words
// cleared and a stop-music packet submitted), stopping all sounds (a stop-all packet submitted and
// the table of looping sounds emptied under the driver's semaphore), both at once, and the small
// routines they use. The packets are taken and queued natively and moved out by the frame's sound
// step. Beside them the driver's queries: whether a sound effect loops (its six-digit name asked
// of the media services), the ids of the looping sounds that play, and the name of the music that
// plays or is about to (the current name, the driver's own name record, then the music packets
// still queued in both command queues, walked under the sound-queue semaphore), with their string
// routines.

#include <cstdint>
#include <stdexcept>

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
  static constexpr std::uint32_t kCopyName = 0x1B0070;
  static constexpr std::uint32_t kEmptyName = 0x1B00A8;
  static constexpr std::uint32_t kWalkQueues = 0x1B0888;
  static constexpr std::uint32_t kLoopingSound = 0x1B1598;
  static constexpr std::uint32_t kLoopingId = 0x1B1FD0;
  static constexpr std::uint32_t kLoopingSounds = 0x1B2350;
  static constexpr std::uint32_t kMusicName = 0x1B26F0;
  static constexpr std::uint32_t kApplyMusicPacket = 0x1B2788;
  static constexpr std::uint32_t kQueuedMusicName = 0x1B27D8;
  static constexpr std::uint32_t kDriverMusicName = 0x1B3F88;
  static constexpr std::uint32_t kRecordName = 0x1B4A28;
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
  static constexpr std::uint32_t kFormat = 0x1FD6E0;
  static constexpr std::uint32_t kBoundedCopy = 0x1FE108;
  // The media services' looping test of a six-digit sound name, answered at kNameTestSite.
  static constexpr std::uint32_t kNameTest = 0x1D2EE4;
  static constexpr std::uint32_t kQueueWalk = 0x154160;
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

// ---- the queries ------------------------------------------------------------------------------

// v0 = value, the frame closed, back to the caller.
std::uint64_t leave_with(GuestCode& g, const GuestFrame& frame, std::uint32_t value) {
  g.context().set_w(kV0, value);
  frame.close(g);
  return g.ret();
}

// Sound-effect ids from this one on may loop.
constexpr std::int32_t kFirstLoopingId = 1000;

// a0 sound-effect id: v0 = 1 when it may loop; a0 keeps the same answer.
std::uint64_t guest_1B1FD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t may_loop = static_cast<std::int32_t>(ctx.w(kA0)) >= kFirstLoopingId ? 1 : 0;
  ctx.set_w(kV0, may_loop);
  ctx.set_w(kA0, may_loop);
  return g.ret();
}

// The format of a sound effect's name in the game's data.
constexpr std::uint32_t kSoundNameFormat = 0x2382F8;

// s0 the id; the name's 16-byte buffer at sp.
struct LoopingSound {
  static constexpr GuestFrame kFrame{32, {{kS0, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kIdSite = 0x1B15A8;
  static constexpr std::uint32_t kFormatSite = 0x1B15BC;
  static constexpr std::uint32_t kNameTestSite = 0x1B15CC;
};

// a0 sound-effect id: v0 = 0 for an id that cannot loop; else the media services' answer for the
// id's name (1 looping, 0 not).
std::uint64_t guest_1B1598(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LoopingSound;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kLoopingSound:
      break;
    case F::kIdSite + 8:
      goto after_id;
    case F::kFormatSite + 8:
      goto after_format;
    case F::kNameTestSite + 8:
      goto after_name_test;
    default:
      raise_unknown_resume_point(Routine::kLoopingSound, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kLoopingId, F::kIdSite)) return 0;
after_id:
  if (ctx.w(kV0) == 0) goto done;
  ctx.set_w(kA0, g.sp());
  ctx.set_w(kA1, kSoundNameFormat);
  ctx.r(kA2) = ctx.r(kS0);
  if (!g.call(Callee::kFormat, F::kFormatSite)) return 0;
after_format:
  ctx.set_w(kA0, g.sp());
  if (!g.call(Callee::kNameTest, F::kNameTestSite)) return 0;
after_name_test:
done:
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kLoopingSoundsLoopHead = 0x1B2370;
constexpr char kLoopingCountMessage[] = "1B2350 looping sound count exceeds its list";

// a0 a word array of 8: the ids of the looping sounds that play, in table order; v0 = their
// number (nothing written when there are none). The interpreter keeps at most 8; a larger count
// (damaged guest data) would run past the table and the caller's array, and is refused before
// the copy it would make.
std::uint64_t guest_1B2350(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  auto count = static_cast<std::int32_t>(g.load32(Loops::kCount));
  if (count > 0) {
    for (std::int32_t i = 0;;) {
      if (count > static_cast<std::int32_t>(Loops::kMaxEntries)) {
        throw std::runtime_error(kLoopingCountMessage);
      }
      const auto entry = static_cast<std::uint32_t>(i);
      g.store32(ctx.w(kA0) + 4 * entry, g.load32(Loops::entry(entry) + Loops::kSoundId));
      ++i;
      count = static_cast<std::int32_t>(g.load32(Loops::kCount));
      if (i >= count) break;
      g.loop(kLoopingSoundsLoopHead);
    }
  }
  ctx.set_w(kV0, static_cast<std::uint32_t>(count));
  return g.ret();
}

// The driver's record of music names: two 16-byte names and the index of the current one (-1
// for none); and the word that, when set, names the driver's current music instead.
struct DriverMusicNames {
  static constexpr std::uint32_t kRecord = 0x1E4C7E0;
  static constexpr std::uint32_t kNames = 16;
  static constexpr std::uint32_t kNameSize = 16;
  static constexpr std::uint32_t kIndex = 48;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kOverrideWord = 0x2389F8;
};

constexpr std::uint32_t kRecordNameJump = 0x1B3FA0;

// v0 = the driver's current music name: the override word's, else the name record's.
std::uint64_t guest_1B3F88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t name = g.load32(DriverMusicNames::kOverrideWord);
  if (name != 0) {
    ctx.set_w(kV0, name);
    return g.ret();
  }
  ctx.set_w(kA0, DriverMusicNames::kRecord);
  return g.tail_jump(Routine::kRecordName, kRecordNameJump);
}

// a0 a music-name record: v0 = its current name, or 0; an empty current name sets the index to
// none.
std::uint64_t guest_1B4A28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using N = DriverMusicNames;
  GuestCode g(token, ctx, memory);
  const std::uint32_t record = ctx.w(kA0);
  const auto index = static_cast<std::int32_t>(g.load32(record + N::kIndex));
  ctx.set_w(kV0, 0);
  if (index < 0) return g.ret();
  const std::uint32_t name = record + N::kNames + N::kNameSize * static_cast<std::uint32_t>(index);
  if (g.load8(name) != 0) {
    ctx.set_w(kV0, name);
    return g.ret();
  }
  g.store32(record + N::kIndex, N::kNone);
  return g.ret();
}

// a0 string: v0 = 1 when a0 is 0 or the string is empty.
std::uint64_t guest_1B00A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, ctx.w(kA0) == 0 || g.load8(ctx.w(kA0)) == 0 ? 1 : 0);
  return g.ret();
}

// The names of the music routines: 15 characters and a NUL.
constexpr std::uint32_t kMusicNameCharacters = 15;

struct CopyName {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kCopySite = 0x1B0090;
};

// a0 a 16-byte destination, a1 a source or 0: at most 15 characters of the source, terminated at
// byte 15; a source of 0 makes the destination empty.
std::uint64_t guest_1B0070(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CopyName;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCopyName:
      break;
    case F::kCopySite + 8:
      goto after_copy;
    default:
      raise_unknown_resume_point(Routine::kCopyName, ctx.pc);
  }
  if (ctx.w(kA1) == 0) {
    g.store8(ctx.w(kA0), 0);
    return g.ret();
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA2, kMusicNameCharacters);
  if (!g.call(Callee::kBoundedCopy, F::kCopySite)) return 0;
after_copy:
  g.store8(ctx.w(kS0) + kMusicNameCharacters, 0);
  F::kFrame.close(g);
  return g.ret();
}

// s0 the buffer, s1 the driver's name.
struct MusicName {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kNoMusicSite = 0x1B2710;
  static constexpr std::uint32_t kDriverNameSite = 0x1B2720;
  static constexpr std::uint32_t kEmptyTestSite = 0x1B2734;
  static constexpr std::uint32_t kEmptySite = 0x1B2744;
  static constexpr std::uint32_t kCopySite = 0x1B2754;
  static constexpr std::uint32_t kQueuedSite = 0x1B2764;
};

// a0 a 16-byte buffer: the name of the music that plays or is about to play, or empty; v0 = 1
// when the buffer ends non-empty. No current music empties it; else the driver's name, then the
// queued music packets in order.
std::uint64_t guest_1B26F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MusicName;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kMusicName:
      break;
    case F::kNoMusicSite + 8:
      goto after_no_music;
    case F::kDriverNameSite + 8:
      goto after_driver_name;
    case F::kEmptyTestSite + 8:
      goto after_empty_test;
    case F::kEmptySite + 8:
    case F::kCopySite + 8:
      goto after_name;
    case F::kQueuedSite + 8:
      goto after_queued;
    default:
      raise_unknown_resume_point(Routine::kMusicName, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (g.load8(W::kMusicName) == 0) {
    if (!g.call(Routine::kClearByte, F::kNoMusicSite)) return 0;
    goto after_no_music;
  }
  if (!g.call(Routine::kDriverMusicName, F::kDriverNameSite)) return 0;
after_driver_name:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kEmptyName, F::kEmptyTestSite)) return 0;
after_empty_test:
  ctx.r(kA0) = ctx.r(kS0);
  if (ctx.w(kV0) != 0) {
    if (!g.call(Routine::kClearByte, F::kEmptySite)) return 0;
  } else {
    ctx.r(kA1) = ctx.r(kS1);
    if (!g.call(Routine::kCopyName, F::kCopySite)) return 0;
  }
after_name:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kQueuedMusicName, F::kQueuedSite)) return 0;
after_queued:
  return leave_with(g, F::kFrame, g.load8(ctx.w(kS0)) != 0 ? 1 : 0);
after_no_music:
  return leave_with(g, F::kFrame, 0);
}

// The word that holds the buffer's address at sp.
struct QueuedMusicName {
  static constexpr GuestFrame kFrame{16, {{kRa, 8}}};
  static constexpr std::uint32_t kBufferWord = 0;
  static constexpr std::uint32_t kWalkSite = 0x1B27F0;
};

// a0 a 16-byte buffer: the queued music packets applied to it in order; v0 = 1.
std::uint64_t guest_1B27D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = QueuedMusicName;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kQueuedMusicName:
      break;
    case F::kWalkSite + 8:
      goto after_walk;
    default:
      raise_unknown_resume_point(Routine::kQueuedMusicName, ctx.pc);
  }
  F::kFrame.open(g);
  g.store32(g.sp() + F::kBufferWord, ctx.w(kA0));
  ctx.set_w(kA0, g.sp() + F::kBufferWord);
  ctx.set_w(kA1, Routine::kApplyMusicPacket);
  if (!g.call(Routine::kWalkQueues, F::kWalkSite)) return 0;
after_walk:
  return leave_with(g, F::kFrame, 1);
}

struct ApplyMusicPacket {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kCopySite = 0x1B27B0;
  static constexpr std::uint32_t kEmptySite = 0x1B27C0;
  // The packet kind that plays music (its name at kPlayName) and the one that stops it.
  static constexpr std::uint32_t kPlayMusic = 2;
  static constexpr std::uint32_t kPlayName = 4;
};

// a0 the address of a word holding a name buffer's address, a1 a packet: a play-music packet's
// name is copied into the buffer, a stop-music packet empties it; v0 = 1, so every packet is
// visited.
std::uint64_t guest_1B2788(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ApplyMusicPacket;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kApplyMusicPacket:
      break;
    case F::kCopySite + 8:
    case F::kEmptySite + 8:
      goto done;
    default:
      raise_unknown_resume_point(Routine::kApplyMusicPacket, ctx.pc);
  }
  F::kFrame.open(g);
  {
    const std::uint32_t kind = g.load32(ctx.w(kA1) + Q::kCommand);
    const std::uint32_t buffer = g.load32(ctx.w(kA0));
    if (kind == F::kPlayMusic) {
      ctx.set_w(kA0, buffer);
      ctx.set_w(kA1, ctx.w(kA1) + F::kPlayName);
      if (!g.call(Routine::kCopyName, F::kCopySite)) return 0;
    } else if (kind == Q::kStopMusic) {
      ctx.set_w(kA0, buffer);
      if (!g.call(Routine::kClearByte, F::kEmptySite)) return 0;
    }
  }
done:
  return leave_with(g, F::kFrame, 1);
}

// The sound-queue semaphore and the second command queue, whose packets the walk visits after
// the first queue's; the two words each walk passes on unused.
constexpr std::uint32_t kSoundQueueSemaphore = 0x210758;
constexpr std::uint32_t kSecondQueue = 0x1E4C440;
constexpr std::uint32_t kWalkSource = 0x231C70;
constexpr std::uint32_t kFirstWalkLine = 615;
constexpr std::uint32_t kSecondWalkLine = 618;

// s0 the argument, s1 the callback.
struct WalkQueues {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kWaitSite = 0x1B08A8;
  static constexpr std::uint32_t kFirstWalkSite = 0x1B08CC;
  static constexpr std::uint32_t kSecondWalkSite = 0x1B08F0;
  static constexpr std::uint32_t kSignalJump = 0x1B0910;
};

// a0 an argument, a1 a packet callback: the callback over the packets of both command queues, in
// queue order, under the sound-queue semaphore.
std::uint64_t guest_1B0888(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = WalkQueues;
  GuestCode g(token, ctx, memory);
  const auto walk = [&](std::uint32_t queue, std::uint32_t line, std::uint32_t site) {
    ctx.set_w(kA0, queue);
    ctx.r(kA1) = ctx.r(kS0);
    ctx.r(kA2) = ctx.r(kS1);
    ctx.set_w(kA3, kWalkSource);
    ctx.set_w(kT0, line);
    return g.call(Callee::kQueueWalk, site);
  };
  switch (ctx.pc) {
    case Routine::kWalkQueues:
      break;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kFirstWalkSite + 8:
      goto after_first_walk;
    case F::kSecondWalkSite + 8:
      goto after_second_walk;
    default:
      raise_unknown_resume_point(Routine::kWalkQueues, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, kSoundQueueSemaphore);
  if (!g.call(Callee::kSemaphoreWait, F::kWaitSite)) return 0;
after_wait:
  if (!walk(Q::kRecord, kFirstWalkLine, F::kFirstWalkSite)) return 0;
after_first_walk:
  if (!walk(kSecondQueue, kSecondWalkLine, F::kSecondWalkSite)) return 0;
after_second_walk:
  F::kFrame.close(g);
  ctx.set_w(kA0, kSoundQueueSemaphore);
  return g.tail_jump(Callee::kSemaphoreSignal, F::kSignalJump);
}

}  // namespace

void register_sound_output_driver(TranslatedFunctionTable& table) {
  table.add(Routine::kStopMusicAndSounds, guest_1B0028);
  table.add(Routine::kClearByte, guest_1B0068);
  table.add(Routine::kCopyName, guest_1B0070);
  table.add(Routine::kEmptyName, guest_1B00A8);
  table.add(Routine::kWalkQueues, guest_1B0888);
  table.add(Routine::kLoopingSound, guest_1B1598);
  table.add(Routine::kLoopingId, guest_1B1FD0);
  table.add(Routine::kLoopingSounds, guest_1B2350);
  table.add(Routine::kMusicName, guest_1B26F0);
  table.add(Routine::kApplyMusicPacket, guest_1B2788);
  table.add(Routine::kQueuedMusicName, guest_1B27D8);
  table.add(Routine::kDriverMusicName, guest_1B3F88);
  table.add(Routine::kRecordName, guest_1B4A28);
  table.add(Routine::kHoldDriver, guest_1B0C40);
  table.add(Routine::kReleaseDriver, guest_1B0C60);
  table.add(Routine::kStopAllSounds, guest_1B1A88);
  table.add(Routine::kClearLoopTable, guest_1B2158);
  table.add(Routine::kStopMusic, guest_1B2590);
}

}  // namespace hq7
