// The game's per-frame task lists: one pass runs the three lists in order, calling the callback
// of each running task in a list's range (and the tasks chained after it when it answers
// nonzero), marks the tasks that answered 0 as ended, and after each list starts the newly
// started tasks and releases the ended ones. Beside it, the two lookups it uses: the record of a
// slot and the link that leads to a list position.

#include <cstdint>

#include "guest/frame_task_record.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

using Task = FrameTaskRecord;
using List = FrameTaskList;

struct Routine {
  static constexpr std::uint32_t kRecordOfSlot = 0x16FBA8;
  static constexpr std::uint32_t kLinkAt = 0x16FBC0;
  static constexpr std::uint32_t kPass = 0x16FC00;
};

// a0 = the address of an int32 slot number: v0 = that slot's record.
std::uint64_t guest_16FBA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, Task::address(g.load32(ctx.w(kA0))));
  return g.ret();
}

struct LinkAt {
  // v0 holds the link reached so far and a1 the steps still to take.
  static constexpr std::uint32_t kLoopHead = 0x16FBD8;
};

// a0 = list, a1 = position count: v0 = the link that leads to the task at that position, the
// list head's own word for 0 or less.
std::uint64_t guest_16FBC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kLinkAt:
      break;
    case LinkAt::kLoopHead:
      goto loop_head;
    default:
      raise_unknown_resume_point(Routine::kLinkAt, ctx.pc);
  }
  ctx.set_w(kV0, List::address(ctx.w(kA0)));
loop_head:
  while (static_cast<std::int32_t>(ctx.w(kA1)) > 0) {
    ctx.set_w(kV0, g.load32(ctx.w(kV0)) + Task::kNext);
    ctx.set_w(kA1, ctx.w(kA1) - 1);
    g.loop(LinkAt::kLoopHead);
  }
  return g.ret();
}

// The pass keeps the list number in s0, its head in s1, the position (then the scanned slot) in
// s2, the link to the next task in s3, the task's record in s4 and a chained task's record in s5;
// the slot words the lookups and the release read are in its frame.
struct Pass {
  static constexpr std::uint32_t kSlotWord = 0;
  static constexpr std::uint32_t kChainWord = 4;
  static constexpr GuestFrame kFrame{
      80, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kS3, 40}, {kS4, 48}, {kS5, 56}, {kRa, 64}}};
  static constexpr std::uint32_t kListHead = 0x16FC30;
  static constexpr std::uint32_t kLinkSite = 0x16FC54;
  static constexpr std::uint32_t kTaskHead = 0x16FC68;
  static constexpr std::uint32_t kRecordSite = 0x16FC8C;
  static constexpr std::uint32_t kCallbackSite = 0x16FCB8;
  static constexpr std::uint32_t kChainHead = 0x16FCD0;
  static constexpr std::uint32_t kChainRecordSite = 0x16FCD8;
  static constexpr std::uint32_t kChainCallbackSite = 0x16FCF0;
  static constexpr std::uint32_t kScanHead = 0x16FD18;
  static constexpr std::uint32_t kReleaseSite = 0x16FD48;
};

std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// One pass over the three lists. Resumable at its entry and after each of its calls.
std::uint64_t guest_16FC00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Pass;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPass:
      break;
    case P::kLinkSite + 8:
      goto after_link;
    case P::kRecordSite + 8:
      goto after_record;
    case P::kCallbackSite + 8:
      goto after_callback;
    case P::kChainRecordSite + 8:
      goto after_chain_record;
    case P::kChainCallbackSite + 8:
      goto after_chain_callback;
    case P::kReleaseSite + 8:
      goto after_release;
    default:
      raise_unknown_resume_point(Routine::kPass, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = 0;

list_head:
  ctx.set_w(kS1, List::address(ctx.w(kS0)));
  if (signed_word(g.load32(ctx.w(kS1) + List::kBegin)) >=
      signed_word(g.load32(ctx.w(kS1) + List::kEnd))) {
    goto scan;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(ctx.w(kS1) + List::kBegin));
  if (!g.call(Routine::kLinkAt, P::kLinkSite)) return 0;
after_link:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.set_w(kS2, g.load32(ctx.w(kS1) + List::kBegin));

task_head:
  // The list's end is read again after every task: a callback may move it.
  if (signed_word(ctx.w(kS2)) >= signed_word(g.load32(ctx.w(kS1) + List::kEnd))) goto scan;
  ctx.set_w(kV0, g.load32(ctx.w(kS3)));
  g.store32(g.sp() + P::kSlotWord,
            static_cast<std::uint32_t>(signed_word(ctx.w(kV0) - Task::kTable) >> 6));
  ctx.set_w(kS3, ctx.w(kV0) + Task::kNext);
  ctx.set_w(kA0, g.sp() + P::kSlotWord);
  if (!g.call(Routine::kRecordOfSlot, P::kRecordSite)) return 0;
after_record:
  ctx.r(kS4) = ctx.r(kV0);
  if (g.load32(ctx.w(kS4) + Task::kState) != Task::kRunning &&
      (g.load32(ctx.w(kS4) + Task::kFlags) & Task::kRunAlways) == 0) {
    goto next_task;
  }
  ctx.set_w(kA0, g.load32(g.sp() + P::kSlotWord));
  ctx.set_w(kA1, ctx.w(kS4) + Task::kArgument);
  ctx.set_w(kT9, g.load32(ctx.w(kS4) + Task::kCallback));
  if (!g.call_indirect(ctx.w(kT9), P::kCallbackSite)) return 0;
after_callback:
  if (ctx.w(kV0) == 0) {
    g.store32(ctx.w(kS4) + Task::kState, Task::kEnded);
    goto next_task;
  }
  g.store32(g.sp() + P::kChainWord, g.load32(ctx.w(kS4) + Task::kChain));

chain_head:
  if (signed_word(g.load32(g.sp() + P::kChainWord)) < 0) goto next_task;
  ctx.set_w(kA0, g.sp() + P::kChainWord);
  if (!g.call(Routine::kRecordOfSlot, P::kChainRecordSite)) return 0;
after_chain_record:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(g.sp() + P::kChainWord));
  ctx.set_w(kA1, ctx.w(kS5) + Task::kArgument);
  ctx.set_w(kT9, g.load32(ctx.w(kS5) + Task::kCallback));
  if (!g.call_indirect(ctx.w(kT9), P::kChainCallbackSite)) return 0;
after_chain_callback:
  g.store32(g.sp() + P::kChainWord, g.load32(ctx.w(kS5) + Task::kChain));
  g.loop(P::kChainHead);
  goto chain_head;

next_task:
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  g.loop(P::kTaskHead);
  goto task_head;

scan:
  ctx.r(kS2) = 0;
scan_head:
  if (ctx.w(kS2) >= Task::kSlotCount) goto next_list;
  ctx.set_w(kV1, Task::address(ctx.w(kS2)));
  ctx.set_w(kV0, g.load32(ctx.w(kV1) + Task::kState));
  if (ctx.w(kV0) == Task::kStarted) {
    g.store32(ctx.w(kV1) + Task::kState, Task::kRunning);
  } else if (ctx.w(kV0) == Task::kEnded) {
    g.store32(g.sp() + P::kSlotWord, ctx.w(kS2));
    ctx.set_w(kA0, g.sp() + P::kSlotWord);
    if (!g.call(Task::kRelease, P::kReleaseSite)) return 0;
  after_release:
    // A release may end other tasks: the scan starts again from the first slot.
    g.loop(P::kScanHead);
    goto scan;
  }
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  g.loop(P::kScanHead);
  goto scan_head;

next_list:
  ctx.set_w(kS0, ctx.w(kS0) + 1);
  if (ctx.w(kS0) < List::kCount) {
    g.loop(P::kListHead);
    goto list_head;
  }
  P::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_frame_tasks(TranslatedFunctionTable& table) {
  table.add(Routine::kRecordOfSlot, guest_16FBA8);
  table.add(Routine::kLinkAt, guest_16FBC0);
  table.add(Routine::kPass, guest_16FC00);
}

}  // namespace hq7
