// The game's cue waits: whether the cue queue holds a cue (read under the cue semaphore), whether
// a source of the cue source ring's window is still live, whether the waited-action word or the
// sound wait count reports activity, the busy predicate that the scene fade asks when a fade to
// fully faded ends, the scene-settled predicate and its wrapper, the scene-loaded predicate, and
// the game's own cue step over a list of cues.
//
// The ring scan would read past the ring, or run into the branch budget, with an index word above
// 7; it refuses such indices before it reads an entry, as the native readers of the ring do.

#include <cstdint>
#include <stdexcept>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "script/cue_queue.h"
#include "script/page_start_entries.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kCueStep = 0x138E30;
  static constexpr std::uint32_t kQueueHoldsCue = 0x138EB8;
  static constexpr std::uint32_t kRingLive = 0x138F08;
  static constexpr std::uint32_t kSceneLoaded = 0x138F70;
  static constexpr std::uint32_t kSettled = 0x138FB0;
  static constexpr std::uint32_t kSettledWrapper = 0x139010;
  static constexpr std::uint32_t kBusy = 0x139028;
  static constexpr std::uint32_t kSourceActive = 0x139078;
};

// The routines outside this module that these call.
struct Callee {
  static constexpr std::uint32_t kStartCue = 0x138D28;
  static constexpr std::uint32_t kCueProcessor = 0x1397D8;
  static constexpr std::uint32_t kArmCapture = 0x13D080;
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
  static constexpr std::uint32_t kSceneComplete = 0x135618;
  static constexpr std::uint32_t kFadeRunning = 0x138BA8;
  static constexpr std::uint32_t kSceneStatus = 0x135770;
  static constexpr std::uint32_t kSoundsWaiting = 0x13F740;
};

// The scene status bits that keep the scene from having settled: the decoder's and the ready bit.
constexpr std::uint32_t kUnsettledStatus = 0x01 | 0x02;
// The cue processor's skip mode.
constexpr std::uint32_t kSkipMode = 1;

std::uint32_t current_cue(GuestCode& g) { return g.load32(CueQueue::kCurrentCue); }

// The answer collected in s0, the frame closed.
std::uint64_t answer_s0(GuestCode& g, const GuestFrame& frame) {
  g.context().r(kV0) = g.context().r(kS0);
  frame.close(g);
  return g.ret();
}

// ---- the cue step -----------------------------------------------------------------------------

// s0 the list, s1 the count, s2 the value passed on, s3 the index.
struct CueStep {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kLoopHead = 0x138E60;
  static constexpr std::uint32_t kStartSite = 0x138E6C;
  static constexpr std::uint32_t kProcessorSite = 0x138E80;
  static constexpr std::uint32_t kCaptureJump = 0x138EA8;
};

// a0 a list of cue words, a1 their count, a2 a value passed on: each cue is started and, while a
// cue is current, run in skip mode; then on to the display capture's arming with a0 = 0.
std::uint64_t guest_138E30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CueStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCueStep:
      break;
    case F::kLoopHead:
      goto loop_head;
    case F::kStartSite + 8:
      goto after_start;
    case F::kProcessorSite + 8:
      goto after_processor;
    default:
      raise_unknown_resume_point(Routine::kCueStep, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.set_w(kS3, 0);
  if (static_cast<std::int32_t>(ctx.w(kS1)) <= 0) goto done;
loop_head:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + 4 * ctx.w(kS3)));
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Callee::kStartCue, F::kStartSite)) return 0;
after_start:
  if (current_cue(g) != 0) {
    ctx.set_w(kA0, kSkipMode);
    if (!g.call(Callee::kCueProcessor, F::kProcessorSite)) return 0;
  }
after_processor:
  ctx.set_w(kS3, ctx.w(kS3) + 1);
  if (static_cast<std::int32_t>(ctx.w(kS3)) < static_cast<std::int32_t>(ctx.w(kS1))) {
    g.loop(F::kLoopHead);
    goto loop_head;
  }
done:
  F::kFrame.close(g);
  ctx.set_w(kA0, 0);
  return g.tail_jump(Callee::kArmCapture, F::kCaptureJump);
}

// ---- the predicates ---------------------------------------------------------------------------

// s0 keeps whether the indices differed across the signal.
struct QueueHoldsCue {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 16}}};
  static constexpr std::uint32_t kWaitSite = 0x138ED0;
  static constexpr std::uint32_t kSignalSite = 0x138EE4;
};

// v0 = 1 when the cue queue holds a cue, its indices read under the cue semaphore.
std::uint64_t guest_138EB8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = QueueHoldsCue;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kQueueHoldsCue:
      break;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kSignalSite + 8:
      goto after_signal;
    default:
      raise_unknown_resume_point(Routine::kQueueHoldsCue, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, CueSemaphore::kRecord);
  if (!g.call(Callee::kSemaphoreWait, F::kWaitSite)) return 0;
after_wait:
  ctx.set_w(kS0, g.load32(CueQueue::kWriteIndex) != g.load32(CueQueue::kReadIndex) ? 1 : 0);
  ctx.set_w(kA0, CueSemaphore::kRecord);
  if (!g.call(Callee::kSemaphoreSignal, F::kSignalSite)) return 0;
after_signal:
  return answer_s0(g, F::kFrame);
}

constexpr std::uint32_t kRingLoopHead = 0x138F28;

// v0 = 1 when an entry of the cue source ring's window (from the read index up to, not
// including, the write index) is live.
std::uint64_t guest_138F08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != Routine::kRingLive) raise_unknown_resume_point(Routine::kRingLive, ctx.pc);
  std::uint32_t entry = g.load32(CueSourceRing::kReadIndex);
  const std::uint32_t end = g.load32(CueSourceRing::kWriteIndex);
  ctx.set_w(kV0, 0);
  if (entry == end) return g.ret();
  if (entry >= CueSourceRing::kSlots || end >= CueSourceRing::kSlots) {
    throw std::runtime_error(kInvalidSourceRingMessage);
  }
  while (true) {
    if (g.load32(CueSourceRing::entry(entry) + CueSourceRing::kActive) != 0) {
      ctx.set_w(kV0, 1);
      return g.ret();
    }
    entry = CueSourceRing::next(entry);
    if (entry == end) return g.ret();
    g.loop(kRingLoopHead);
  }
}

struct SourceActive {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kWaitingSite = 0x139090;
};

// v0 = 1 while the waited-action word is set or the sound wait count is above 0.
std::uint64_t guest_139078(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SourceActive;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kSourceActive:
      break;
    case F::kWaitingSite + 8:
      goto after_waiting;
    default:
      raise_unknown_resume_point(Routine::kSourceActive, ctx.pc);
  }
  F::kFrame.open(g);
  if (g.load32(SceneState::at(SceneState::kWaitedActions)) != 0) {
    ctx.set_w(kV0, 1);
    F::kFrame.close(g);
    return g.ret();
  }
  if (!g.call(Callee::kSoundsWaiting, F::kWaitingSite)) return 0;
after_waiting:
  ctx.set_w(kV0, ctx.w(kV0) != 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

// The sites of the three source tests of the busy and settled predicates: the ring, the queue
// and the waited-action test, in this order; the return of each call is the next call's site.
struct SourceTests {
  std::uint32_t ring_site;
  std::uint32_t queue_site;
  std::uint32_t source_site;
};

// How far the source tests have come at a resume point: 1 to 3 after the return of the first to
// third test (its answer in v0), -1 at a point that is not one of theirs.
int source_test_stage(const SourceTests& sites, std::uint32_t pc) {
  if (pc == sites.ring_site + 8) return 1;
  if (pc == sites.queue_site + 8) return 2;
  if (pc == sites.source_site + 8) return 3;
  return -1;
}

// The source tests from `stage` on, each non-zero answer leaving `busy_mark` in s0; false when the
// routine must return at once.
bool run_source_tests(GuestCode& g, const SourceTests& sites, std::uint32_t busy_mark, int stage) {
  GuestContext& ctx = g.context();
  const std::uint32_t tests[] = {Routine::kRingLive, Routine::kQueueHoldsCue,
                                 Routine::kSourceActive};
  const std::uint32_t calls[] = {sites.ring_site, sites.queue_site, sites.source_site};
  for (int k = stage;; ++k) {
    if (k > 0 && ctx.w(kV0) != 0) ctx.set_w(kS0, busy_mark);
    if (k == 3) return true;
    if (!g.call(tests[k], calls[k])) return false;
  }
}

// s0 collects the answer.
struct Busy {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 16}}};
  static constexpr SourceTests kSites{0x13903C, 0x139048, 0x139050};
};

// v0 = 1 while a cue is current, a ring source is live, the queue holds a cue, or the waited-action
// word or the sound wait count reports activity; all three tests are always made.
std::uint64_t guest_139028(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Busy;
  GuestCode g(token, ctx, memory);
  int stage = 0;
  if (ctx.pc == Routine::kBusy) {
    F::kFrame.open(g);
    ctx.set_w(kS0, current_cue(g) != 0 ? 1 : 0);
  } else if (stage = source_test_stage(F::kSites, ctx.pc); stage < 0) {
    raise_unknown_resume_point(Routine::kBusy, ctx.pc);
  }
  if (!run_source_tests(g, F::kSites, 1, stage)) return 0;
  return answer_s0(g, F::kFrame);
}

struct Settled {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr SourceTests kSites{0x138FC0, 0x138FC8, 0x138FD0};
  static constexpr std::uint32_t kStatusSite = 0x138FEC;
};

// v0 = 1 when the scene has settled: no cue current, no live ring source, no queued cue, nothing
// waited on, and (unless the hold word is set) neither the decoder's nor the ready status bit.
std::uint64_t guest_138FB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Settled;
  GuestCode g(token, ctx, memory);
  int stage = 0;
  if (ctx.pc == F::kStatusSite + 8) goto after_status;
  if (ctx.pc == Routine::kSettled) {
    F::kFrame.open(g);
    ctx.set_w(kS0, current_cue(g) == 0 ? 1 : 0);
  } else if (stage = source_test_stage(F::kSites, ctx.pc); stage < 0) {
    raise_unknown_resume_point(Routine::kSettled, ctx.pc);
  }
  if (!run_source_tests(g, F::kSites, 0, stage)) return 0;
  if (g.load32(SceneState::at(SceneState::kHold)) != 0) return answer_s0(g, F::kFrame);
  if (!g.call(Callee::kSceneStatus, F::kStatusSite)) return 0;
after_status:
  if ((ctx.w(kV0) & kUnsettledStatus) != 0) ctx.set_w(kS0, 0);
  return answer_s0(g, F::kFrame);
}

constexpr std::uint32_t kSettledJump = 0x13901C;

std::uint64_t guest_139010(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != Routine::kSettledWrapper) {
    raise_unknown_resume_point(Routine::kSettledWrapper, ctx.pc);
  }
  return g.tail_jump(Routine::kSettled, kSettledJump);
}

struct SceneLoaded {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kCompleteSite = 0x138F78;
  static constexpr std::uint32_t kFadeSite = 0x138F88;
};

// v0 = 1 when the scene is loaded and no fade runs.
std::uint64_t guest_138F70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SceneLoaded;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kSceneLoaded:
      break;
    case F::kCompleteSite + 8:
      goto after_complete;
    case F::kFadeSite + 8:
      goto after_fade;
    default:
      raise_unknown_resume_point(Routine::kSceneLoaded, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Callee::kSceneComplete, F::kCompleteSite)) return 0;
after_complete:
  if (ctx.w(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  if (!g.call(Callee::kFadeRunning, F::kFadeSite)) return 0;
after_fade:
  ctx.set_w(kV0, ctx.w(kV0) == 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_cue_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kCueStep, guest_138E30);
  table.add(Routine::kQueueHoldsCue, guest_138EB8);
  table.add(Routine::kRingLive, guest_138F08);
  table.add(Routine::kSceneLoaded, guest_138F70);
  table.add(Routine::kSettled, guest_138FB0);
  table.add(Routine::kSettledWrapper, guest_139010);
  table.add(Routine::kBusy, guest_139028);
  table.add(Routine::kSourceActive, guest_139078);
}

}  // namespace hq7
