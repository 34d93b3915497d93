// The game's walk over a circular queue of words under the queue semaphore: a callback sees each
// queued word, oldest first, until it answers 0 or the words run out. The walk leaves the queue
// as it is; the sound output driver walks its two command queues with it.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

constexpr std::uint32_t kQueueWalk = 0x154160;

// The circular queue's record.
struct CircularQueue {
  static constexpr std::uint32_t kOldest = 8;
  static constexpr std::uint32_t kCount = 12;
  static constexpr std::uint32_t kCapacity = 16;
  static constexpr std::uint32_t kSlots = 20;
};

constexpr std::uint32_t kQueueSemaphore = 0x207AA8;
constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
constexpr std::uint32_t kSemaphoreSignal = 0x153A70;

// s0 the queue, s1 the argument, s2 the callback, s3 the slot index, s4 the words left.
struct Walk {
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kWaitSite = 0x154188;
  static constexpr std::uint32_t kLoopHead = 0x1541A8;
  static constexpr std::uint32_t kCallbackSite = 0x1541C0;
  static constexpr std::uint32_t kSignalJump = 0x154200;
};

// a0 queue record, a1 argument, a2 callback, a3 and t0 unused: the callback with a0 = the
// argument and a1 = each queued word in turn; v0 = the semaphore signal's.
std::uint64_t guest_154160(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Walk;
  using Q = CircularQueue;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kQueueWalk:
      break;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kCallbackSite + 8:
      goto after_callback;
    default:
      raise_unknown_resume_point(kQueueWalk, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.set_w(kA0, kQueueSemaphore);
  if (!g.call(kSemaphoreWait, F::kWaitSite)) return 0;
after_wait:
  ctx.set_w(kS3, g.load32(ctx.w(kS0) + Q::kOldest));
  ctx.set_w(kS4, g.load32(ctx.w(kS0) + Q::kCount));
  if (static_cast<std::int32_t>(ctx.w(kS4)) <= 0) goto done;
round:
  ctx.set_w(kA1, g.load32(g.load32(ctx.w(kS0) + Q::kSlots) + 4 * ctx.w(kS3)));
  ctx.set_w(kS3, ctx.w(kS3) + 1);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call_indirect(ctx.w(kS2), F::kCallbackSite)) return 0;
after_callback:
  if (ctx.w(kV0) == 0) goto done;
  if (ctx.w(kS3) == g.load32(ctx.w(kS0) + Q::kCapacity)) {
    ctx.set_w(kS3, ctx.w(kS3) - g.load32(ctx.w(kS0) + Q::kCapacity));
  }
  ctx.set_w(kS4, ctx.w(kS4) - 1);
  if (static_cast<std::int32_t>(ctx.w(kS4)) > 0) {
    g.loop(F::kLoopHead);
    goto round;
  }
done:
  F::kFrame.close(g);
  ctx.set_w(kA0, kQueueSemaphore);
  return g.tail_jump(kSemaphoreSignal, F::kSignalJump);
}

}  // namespace

void register_queue_walk(TranslatedFunctionTable& table) { table.add(kQueueWalk, guest_154160); }

}  // namespace hq7
