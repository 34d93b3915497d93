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
#include "script/cue_semaphores.h"
#include "script/page_start_entries.h"
#include "translated/scenes/cue_processor.h"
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

// ---- the cue start, the queue pop and the timer of the deferred actions -------------------------

struct CueModule {
  static constexpr std::uint32_t kStartCue = 0x138D28;
  static constexpr std::uint32_t kPopCue = 0x138D70;
  static constexpr std::uint32_t kStringSize = 0x139118;
  static constexpr std::uint32_t kSchedule = 0x139150;
  static constexpr std::uint32_t kServicePass = 0x139338;
  static constexpr std::uint32_t kClassQuery = 0x1390A8;
  static constexpr std::uint32_t kLowerWaited = 0x139678;
  static constexpr std::uint32_t kRaiseWaited = 0x139698;
  static constexpr std::uint32_t kMusicRequest = 0x1396B0;
  static constexpr std::uint32_t kSabHandle = 0x1397B0;
  static constexpr std::uint32_t kDisplayRequest = 0x139550;
};

struct CueModuleCallee {
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kRunningEffects = 0x10C760;
  static constexpr std::uint32_t kSabQueue = 0x146B50;
  static constexpr std::uint32_t kMusicCommand = 0x1408C0;
  static constexpr std::uint32_t kPlaybackStart = 0x13EFF0;
};

// Descriptor of a music action (static data of the game).
constexpr std::uint32_t kMusicDescriptor = 0x22B160;
constexpr std::uint32_t kMusicClass = 2;

struct StartCue {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kCopySite = 0x138D40;
  static constexpr std::uint32_t kCountSite = 0x138D4C;
};

// a0 the cue stream, a1 its name: the cue becomes current, its name is copied into the name
// buffer and the cue's words are reset; v0 = the number of running scene effects. A name that
// would not fit the 64-byte buffer (which the driver's words follow) is refused before anything
// is stored.
std::uint64_t guest_138D28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StartCue;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case CueModule::kStartCue:
      break;
    case F::kCopySite + 8:
      goto after_copy;
    case F::kCountSite + 8:
      goto after_count;
    default:
      raise_unknown_resume_point(CueModule::kStartCue, ctx.pc);
  }
  if (bounded_length(g, ctx.w(kA1), CueQueue::kCurrentNameSize) >= CueQueue::kCurrentNameSize) {
    throw std::runtime_error(kCueNameTooLongMessage);
  }
  F::kFrame.open(g);
  g.store32(CueQueue::kCurrentCue, ctx.w(kA0));
  ctx.set_w(kA0, CueQueue::kCurrentName);
  if (!g.call(CueModuleCallee::kStrcpy, F::kCopySite)) return 0;
after_copy:
  g.store32(SceneState::at(SceneState::kMusicIssued), 0);
  g.store32(SceneState::at(SceneState::kSoundStopIssued), 0);
  if (!g.call(CueModuleCallee::kRunningEffects, F::kCountSite)) return 0;
after_count:
  g.store32(SceneState::at(SceneState::kEffectsToKeep), ctx.w(kV0));
  g.store32(SceneState::at(SceneState::kNextModelIndex), 0);
  g.store32(SceneState::at(SceneState::kStartedSoundCount), 0);
  F::kFrame.close(g);
  return g.ret();
}

struct PopCue {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kWaitSite = 0x138D94;
  static constexpr std::uint32_t kSignalJump = 0x138DE8;
};

// a0, a1 the addresses of two words: the oldest queued cue's stream and name pointer go there,
// under the cue semaphore; an empty queue leaves both words as they were.
std::uint64_t guest_138D70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PopCue;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case CueModule::kPopCue:
      break;
    case F::kWaitSite + 8:
      goto after_wait;
    default:
      raise_unknown_resume_point(CueModule::kPopCue, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, CueSemaphore::kRecord);
  if (!g.call(Callee::kSemaphoreWait, F::kWaitSite)) return 0;
after_wait : {
  const std::uint32_t read = g.load32(CueQueue::kReadIndex);
  if (read != g.load32(CueQueue::kWriteIndex)) {
    g.store32(ctx.w(kS0), g.load32(CueQueue::cue_data(read)));
    g.store32(ctx.w(kS1), g.load32(CueQueue::name(read)));
    g.store32(CueQueue::kReadIndex, CueQueue::next(read));
  }
}
  F::kFrame.close(g);
  ctx.set_w(kA0, CueSemaphore::kRecord);
  return g.tail_jump(Callee::kSemaphoreSignal, F::kSignalJump);
}

constexpr std::uint32_t kStringSizeLoop = 0x139128;

// a0 a string, a1 a word: the word takes the string's address; v0 = its length with the NUL.
std::uint64_t guest_139118(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != CueModule::kStringSize) raise_unknown_resume_point(CueModule::kStringSize, ctx.pc);
  g.store32(ctx.w(kA1), ctx.w(kA0));
  std::uint32_t size = 1;
  while (g.load8(ctx.w(kA0) + size - 1) != 0) {
    ++size;
    g.loop(kStringSizeLoop);
  }
  ctx.set_w(kV0, size);
  return g.ret();
}

// Loads the first `count` of an action's arguments into a0 to a3 and t0 to t2; false (nothing
// loaded) for a count outside 1 to 7, which runs no routine.
template <typename ArgumentAt>
bool load_action_arguments(GuestContext& ctx, std::uint32_t count, ArgumentAt argument) {
  if (count < 1 || count > CueSourceRing::kMaxArguments) return false;
  constexpr int kRegisters[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2};
  std::uint32_t values[CueSourceRing::kMaxArguments];
  for (std::uint32_t k = 0; k < count; ++k) values[k] = argument(k);
  for (std::uint32_t k = 0; k < count; ++k) ctx.set_w(kRegisters[k], values[k]);
  return true;
}

// s0 the completion routine; arguments 2 to 7 lie in the caller's stack slots above the frame.
struct Schedule {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 16}}};
  static constexpr std::uint32_t kRoutineSite = 0x1391D8;
  static constexpr std::uint32_t kCompletionSite = 0x1391F0;
  static constexpr std::uint32_t kDroppedCompletionSite = 0x139208;
};

// The deferred-action scheduler: a0 argument count, a1 run-now flag, a2 delay, a3 class mask, t0
// routine, t1 completion routine, t2 descriptor, t3 argument 1, the caller's stack slots
// arguments 2 to 7. With delay 0 or run-now set the routine and then its completion run at once;
// otherwise the action is filed in the source ring. A full ring drops the action; its completion
// still runs, so that a waited action's count comes down again.
std::uint64_t guest_139150(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Schedule;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case CueModule::kSchedule:
      break;
    case F::kRoutineSite + 8:
      goto after_routine;
    case F::kCompletionSite + 8:
    case F::kDroppedCompletionSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(CueModule::kSchedule, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kT1);
  if (ctx.w(kA2) == 0 || ctx.w(kA1) != 0) {
    const std::uint32_t routine = ctx.w(kT0);
    const std::uint32_t slots = g.sp() + F::kFrame.size();
    const std::uint32_t first = ctx.w(kT3);
    if (load_action_arguments(ctx, ctx.w(kA0), [&](std::uint32_t k) {
          return k == 0 ? first : g.load32(slots + 8 * (k - 1));
        })) {
      if (!g.call_indirect(routine, F::kRoutineSite)) return 0;
    }
    goto after_routine;
  }
  {
    const std::uint32_t write = g.load32(CueSourceRing::kWriteIndex);
    const std::uint32_t next = CueSourceRing::next(write);
    if (next == g.load32(CueSourceRing::kReadIndex)) {
      if (ctx.w(kS0) != 0 && !g.call_indirect(ctx.w(kS0), F::kDroppedCompletionSite)) return 0;
      goto done;
    }
    g.store32(CueSourceRing::kWriteIndex, next);
    const std::uint32_t entry = CueSourceRing::entry(write);
    const std::uint32_t slots = g.sp() + F::kFrame.size();
    g.store32(entry + CueSourceRing::kDelay, ctx.w(kA2));
    g.store32(entry + CueSourceRing::kActive, ctx.w(kT0));
    g.store32(entry + CueSourceRing::kCompletion, ctx.w(kT1));
    g.store32(entry + CueSourceRing::kDescriptor, ctx.w(kT2));
    g.store32(entry + CueSourceRing::kClassMask, ctx.w(kA3));
    g.store32(entry + CueSourceRing::kArgumentCount, ctx.w(kA0));
    g.store32(entry + CueSourceRing::kArguments, ctx.w(kT3));
    for (std::uint32_t k = 1; k < CueSourceRing::kMaxArguments; ++k) {
      g.store32(entry + CueSourceRing::kArguments + 4 * k, g.load32(slots + 8 * (k - 1)));
    }
    goto done;
  }
after_routine:
  if (ctx.w(kS0) != 0 && !g.call_indirect(ctx.w(kS0), F::kCompletionSite)) return 0;
done:
  F::kFrame.close(g);
  return g.ret();
}

// s0 the elapsed count, s1 the entry index, s2 the write index last read, s3 the index of the
// left-behind walk.
struct ServicePass {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kFirstWalk = 0x1393A0;
  static constexpr std::uint32_t kRoutineSite = 0x1393F0;
  static constexpr std::uint32_t kCompletionSite = 0x139408;
  static constexpr std::uint32_t kSecondWalk = 0x139480;
  static constexpr std::uint32_t kLeftBehindWalk = 0x1394C8;
  static constexpr std::uint32_t kLeftBehindSite = 0x1394F8;
};

std::uint32_t ring_word(GuestCode& g, std::uint32_t index, std::uint32_t field) {
  return g.load32(CueSourceRing::entry(index) + field);
}

// The service pass: counts the elapsed frames off every filed action of the window, fires those
// that fall due (routine, completion, then the entry is free) and moves the read index one past
// the last free entry. A live entry that the read index leaves behind would never run and, when
// it was waited, would keep the waited-action count raised: its completion runs and it is freed.
std::uint64_t guest_139338(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ServicePass;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case CueModule::kServicePass:
      break;
    case F::kFirstWalk:
      goto first_walk;
    case F::kRoutineSite + 8:
      goto after_routine;
    case F::kCompletionSite + 8:
      goto after_completion;
    case F::kSecondWalk:
      goto second_walk;
    case F::kLeftBehindWalk:
      goto left_behind_walk;
    case F::kLeftBehindSite + 8:
      goto after_left_behind;
    default:
      raise_unknown_resume_point(CueModule::kServicePass, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kS0, g.load32(CueSourceRing::kElapsedFrames));
  if (ctx.w(kS0) == 0) goto done;
  g.store32(CueSourceRing::kElapsedFrames, 0);
  ctx.set_w(kS1, g.load32(CueSourceRing::kReadIndex));
  ctx.set_w(kS2, g.load32(CueSourceRing::kWriteIndex));
  if (ctx.w(kS1) == ctx.w(kS2)) goto done;
first_walk:
  while (ctx.w(kS1) != ctx.w(kS2)) {
    if (ring_word(g, ctx.w(kS1), CueSourceRing::kActive) != 0) {
      {
        const std::uint32_t entry = CueSourceRing::entry(ctx.w(kS1));
        const auto delay =
            static_cast<std::int32_t>(g.load32(entry + CueSourceRing::kDelay) - ctx.w(kS0));
        g.store32(entry + CueSourceRing::kDelay, static_cast<std::uint32_t>(delay));
        if (delay > 0) goto step_live;
        const std::uint32_t routine = g.load32(entry + CueSourceRing::kActive);
        if (load_action_arguments(ctx, g.load32(entry + CueSourceRing::kArgumentCount),
                                  [&](std::uint32_t k) {
                                    return g.load32(entry + CueSourceRing::kArguments + 4 * k);
                                  })) {
          if (!g.call_indirect(routine, F::kRoutineSite)) return 0;
        }
      }
    after_routine:
      if (const std::uint32_t completion = ring_word(g, ctx.w(kS1), CueSourceRing::kCompletion);
          completion != 0) {
        if (!g.call_indirect(completion, F::kCompletionSite)) return 0;
      }
    after_completion:
      g.store32(CueSourceRing::entry(ctx.w(kS1)) + CueSourceRing::kActive, 0);
    step_live:
      ctx.set_w(kS2, g.load32(CueSourceRing::kWriteIndex));
    }
    ctx.set_w(kS1, CueSourceRing::next(ctx.w(kS1)));
    if (ctx.w(kS1) != ctx.w(kS2)) g.loop(F::kFirstWalk);
  }
  if (g.load32(CueSourceRing::kReadIndex) == ctx.w(kS2)) goto done;
  ctx.set_w(kS3, g.load32(CueSourceRing::kReadIndex));
  ctx.set_w(kS1, ctx.w(kS3));
second_walk:
  while (ctx.w(kS1) != ctx.w(kS2)) {
    if (ring_word(g, ctx.w(kS1), CueSourceRing::kActive) == 0) {
      g.store32(CueSourceRing::kReadIndex, CueSourceRing::next(ctx.w(kS1)));
    }
    ctx.set_w(kS1, CueSourceRing::next(ctx.w(kS1)));
    if (ctx.w(kS1) != ctx.w(kS2)) g.loop(F::kSecondWalk);
  }
  // s3 runs from the old read index to the new one over the entries left behind.
  ctx.set_w(kS1, g.load32(CueSourceRing::kReadIndex));
left_behind_walk:
  while (ctx.w(kS3) != ctx.w(kS1)) {
    if (ring_word(g, ctx.w(kS3), CueSourceRing::kActive) != 0) {
      {
        const std::uint32_t completion = ring_word(g, ctx.w(kS3), CueSourceRing::kCompletion);
        g.store32(CueSourceRing::entry(ctx.w(kS3)) + CueSourceRing::kActive, 0);
        if (completion != 0 && !g.call_indirect(completion, F::kLeftBehindSite)) return 0;
      }
    }
  after_left_behind:
    ctx.set_w(kS3, CueSourceRing::next(ctx.w(kS3)));
    if (ctx.w(kS3) != ctx.w(kS1)) g.loop(F::kLeftBehindWalk);
  }
done:
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kClassQueryLoop = 0x1390C8;

// a0 a class mask: v0 = 1 when a live entry of the window shares a bit with it.
std::uint64_t guest_1390A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != CueModule::kClassQuery) raise_unknown_resume_point(CueModule::kClassQuery, ctx.pc);
  std::uint32_t index = g.load32(CueSourceRing::kReadIndex);
  const std::uint32_t write = g.load32(CueSourceRing::kWriteIndex);
  ctx.set_w(kV0, 0);
  while (index != write) {
    if (ring_word(g, index, CueSourceRing::kActive) != 0 &&
        (ring_word(g, index, CueSourceRing::kClassMask) & ctx.w(kA0)) != 0) {
      ctx.set_w(kV0, 1);
      return g.ret();
    }
    index = CueSourceRing::next(index);
    if (index != write) g.loop(kClassQueryLoop);
  }
  return g.ret();
}

std::uint64_t guest_139678(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != CueModule::kLowerWaited)
    raise_unknown_resume_point(CueModule::kLowerWaited, ctx.pc);
  const std::uint32_t waited = g.load32(CueSourceRing::kWaitedActions);
  if (waited != 0) g.store32(CueSourceRing::kWaitedActions, waited - 1);
  return g.ret();
}

std::uint64_t guest_139698(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != CueModule::kRaiseWaited)
    raise_unknown_resume_point(CueModule::kRaiseWaited, ctx.pc);
  g.store32(CueSourceRing::kWaitedActions, g.load32(CueSourceRing::kWaitedActions) + 1);
  return g.ret();
}

// s0 name, s1 volume, s2 fade-in, s3 wait value, s4 delay; the scheduler's stack arguments at
// +0 to +47.
struct MusicRequest {
  static constexpr GuestFrame kFrame{
      96, {{kS0, 48}, {kS1, 56}, {kS2, 64}, {kS3, 72}, {kS4, 80}, {kRa, 88}}};
  static constexpr std::uint32_t kMusicSite = 0x1396F0;
  static constexpr std::uint32_t kRaiseSite = 0x139738;
  static constexpr std::uint32_t kScheduleSite = 0x13979C;
};

// Hands the scheduler a music action (name, volume, fade-in, wait value) with its delay and
// completion.
bool schedule_music(GuestCode& g, std::uint32_t completion) {
  GuestContext& ctx = g.context();
  const std::uint32_t arguments[] = {ctx.w(kS1), ctx.w(kS2), completion != 0 ? ctx.w(kS3) : 0,
                                     0,          0,          0};
  for (std::uint32_t k = 0; k < 6; ++k) g.store64(g.sp() + 8 * k, arguments[k]);
  ctx.set_w(kA0, 4);
  ctx.set_w(kA1, 0);
  ctx.set_w(kA2, ctx.w(kS4));
  ctx.set_w(kA3, kMusicClass);
  ctx.set_w(kT0, CueModuleCallee::kMusicCommand);
  ctx.set_w(kT1, completion);
  ctx.set_w(kT2, kMusicDescriptor);
  ctx.r(kT3) = ctx.r(kS0);
  return g.call(CueModule::kSchedule, MusicRequest::kScheduleSite);
}

// a0 name, a1 volume, a2 fade-in, a3 wait value, t0 delay, t1 run-now flag: the music command
// runs at once (without its wait) or is handed to the scheduler; the music-issued word is set.
std::uint64_t guest_1396B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MusicRequest;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case CueModule::kMusicRequest:
      break;
    case F::kMusicSite + 8:
    case F::kScheduleSite + 8:
      goto done;
    case F::kRaiseSite + 8:
      goto after_raise;
    default:
      raise_unknown_resume_point(CueModule::kMusicRequest, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  if (ctx.w(kT1) != 0) {
    ctx.set_w(kA3, 0);
    if (!g.call(CueModuleCallee::kMusicCommand, F::kMusicSite)) return 0;
    goto done;
  }
  if (ctx.w(kS3) == 0) {
    if (!schedule_music(g, 0)) return 0;
    goto done;
  }
  if (!g.call(CueModule::kRaiseWaited, F::kRaiseSite)) return 0;
after_raise:
  if (!schedule_music(g, CueModule::kLowerWaited)) return 0;
done:
  g.store32(SceneState::at(SceneState::kMusicIssued), 1);
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kSabHandleJump = 0x1397C0;
constexpr std::uint32_t kSceneSabPlayer = SceneState::at(SceneState::kSabPlayer);

// a0 a SAB handle: queued on the scene's SAB player.
std::uint64_t guest_1397B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != CueModule::kSabHandle) raise_unknown_resume_point(CueModule::kSabHandle, ctx.pc);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, kSceneSabPlayer);
  ctx.set_w(kA2, 1);
  return g.tail_jump(CueModuleCallee::kSabQueue, kSabHandleJump);
}

constexpr std::uint32_t kDisplayRequestJump = 0x139550;

// The display request: on to the playback start with every register as it stands.
std::uint64_t guest_139550(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc != CueModule::kDisplayRequest) {
    raise_unknown_resume_point(CueModule::kDisplayRequest, ctx.pc);
  }
  return g.tail_jump(CueModuleCallee::kPlaybackStart, kDisplayRequestJump);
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
  table.add(CueModule::kStartCue, guest_138D28);
  table.add(CueModule::kPopCue, guest_138D70);
  table.add(CueModule::kStringSize, guest_139118);
  table.add(CueModule::kSchedule, guest_139150);
  table.add(CueModule::kServicePass, guest_139338);
  table.add(CueModule::kClassQuery, guest_1390A8);
  table.add(CueModule::kLowerWaited, guest_139678);
  table.add(CueModule::kRaiseWaited, guest_139698);
  table.add(CueModule::kMusicRequest, guest_1396B0);
  table.add(CueModule::kSabHandle, guest_1397B0);
  table.add(CueModule::kDisplayRequest, guest_139550);
  register_cue_processor(table);
}

}  // namespace hq7
