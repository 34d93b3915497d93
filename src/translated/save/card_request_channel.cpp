// Worker A's request channel: the poster that copies a request into worker A's slot, runs the
// continuation its code selects (which copies it as the last posted request and marks a result
// word pending) and wakes the worker; the query whether the slot still holds an unfinished
// request; the two polls of a posted write's and read's outcome; the take of the card notice; and
// the fresh check of both ports asked of worker B. Each takes the module mutex for its work.

#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"
#include "translated/save/save_request_copy.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kCheckPorts = 0x104998;
  static constexpr std::uint32_t kPost = 0x1049F0;
  static constexpr std::uint32_t kBusy = 0x104B90;
  static constexpr std::uint32_t kWritePoll = 0x104C18;
  static constexpr std::uint32_t kReadPoll = 0x104CE0;
  static constexpr std::uint32_t kTakeNotice = 0x104DA8;
};

struct Callee {
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  // The semaphore poll and signal, which the dispatcher binds to worker A's wake word at these
  // routines' sites.
  static constexpr std::uint32_t kSemaphorePoll = 0x1B52B0;
  static constexpr std::uint32_t kSemaphoreSignal = 0x1B5280;
  static constexpr std::uint32_t kResetTable = 0x1074A0;
  static constexpr std::uint32_t kResetPorts = 0x106D90;
};

using W = SaveModuleWords;
using R = SaveRequest;

constexpr std::uint32_t kModuleMutex = SaveModuleMutexes::kWords;

// Every routine keeps s0 and ra in a 16-byte frame.
constexpr GuestFrame kChannelFrame{16, {{kS0, 0}, {kRa, 8}}};

// The poster's continuations, one address per request code 0..7, in the game's data.
struct PostContinuations {
  static constexpr std::uint32_t kTable = 0x2283D4;
  static constexpr std::uint32_t kCodeCount = 8;
  // The auto-save card's port and slot put into the request, then kWrite.
  static constexpr std::uint32_t kAutoSaveWrite = 0x104A94;
  // The request kept as the last posted one with code 3, the write result pending.
  static constexpr std::uint32_t kWrite = 0x104AB4;
  // The write result pending alone.
  static constexpr std::uint32_t kWriteResultOnly = 0x104B00;
  // Nothing but the wake: the continuation is the poll's call itself.
  static constexpr std::uint32_t kWake = 0x104B08;
  // The request kept as the last posted one with its own code, the read result pending.
  static constexpr std::uint32_t kRead = 0x104B38;
};

struct Post {
  static constexpr std::uint32_t kBusySite = 0x104A08;
  static constexpr std::uint32_t kWaitSite = 0x104A20;
  static constexpr std::uint32_t kJumpSite = 0x104A8C;
  // The two sites the dispatcher binds to worker A's wake word.
  static constexpr std::uint32_t kPollSite = 0x104B08;
  static constexpr std::uint32_t kSignalSite = 0x104B10;
  static constexpr std::uint32_t kReleaseSite = 0x104B20;
};

std::uint64_t leave(GuestCode& g, std::uint32_t result) {
  g.context().set_w(kV0, result);
  kChannelFrame.close(g);
  return g.ret();
}

// a0 request: posted into worker A's slot and worker A woken (v0 = 1), or v0 = 0 for a request
// of code 0 or while worker A has not finished the previous one. s0 holds the request.
std::uint64_t guest_1049F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Post;
  using P = PostContinuations;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kBusySite + 8:
      goto after_busy;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kPollSite + 8:
      goto after_poll;
    case F::kSignalSite + 8:
      goto after_signal;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  kChannelFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (g.load32(ctx.w(kS0) + R::kCode) == 0) return leave(g, 0);
  if (!g.call(Routine::kBusy, F::kBusySite)) return 0;
after_busy:
  if (ctx.w(kV0) != 0) return leave(g, 0);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait : {
  copy_save_request(g, R::kPosted, ctx.w(kS0));
  const std::uint32_t code = g.load32(ctx.w(kS0) + R::kCode);
  g.store32(R::kPosted + R::kState, W::kResultPending);
  if (code >= P::kCodeCount) goto wake;
  switch (const std::uint32_t point = g.load32(P::kTable + 4 * code); point) {
    case P::kAutoSaveWrite:
      g.store32(R::kPosted + R::kSlot, g.load32(AutoSaveWords::kSlot));
      g.store32(R::kPosted + R::kPort, g.load32(AutoSaveWords::kPort));
      [[fallthrough]];
    case P::kWrite:
      copy_save_request(g, R::kLastPosted, R::kPosted);
      g.store32(R::kLastPosted + R::kCode, R::kBuiltSaveCode);
      g.store32(W::kWriteResult, W::kResultPending);
      break;
    case P::kRead:
      copy_save_request(g, R::kLastPosted, R::kPosted);
      g.store32(W::kReadResult, W::kResultPending);
      break;
    case P::kWriteResultOnly:
      g.store32(W::kWriteResult, W::kResultPending);
      break;
    case P::kWake:
      break;
    default:
      return g.tail_jump_indirect(point, F::kJumpSite);
  }
}
wake:
  ctx.set_w(kA0, g.load32(W::kSemaphoreA));
  if (!g.call(Callee::kSemaphorePoll, F::kPollSite)) return 0;
after_poll:
  ctx.set_w(kA0, g.load32(W::kSemaphoreA));
  if (!g.call(Callee::kSemaphoreSignal, F::kSignalSite)) return 0;
after_signal:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  return leave(g, 1);
}

// The shape of the busy query, the polls and the notice's take: the 16-byte frame with s0 := a0,
// the module mutex taken, body(g) leaving the result in s0, the mutex released and v0 := s0.
template <typename Body>
std::uint64_t run_locked(GuestCode& g, std::uint32_t wait_site, std::uint32_t release_site,
                         Body body) {
  GuestContext& ctx = g.context();
  if (ctx.pc == wait_site + 8) goto after_wait;
  if (ctx.pc == release_site + 8) goto after_release;
  kChannelFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, wait_site)) return 0;
after_wait:
  body(g);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, release_site)) return 0;
after_release:
  ctx.r(kV0) = ctx.r(kS0);
  kChannelFrame.close(g);
  return g.ret();
}

struct Busy {
  static constexpr std::uint32_t kWaitSite = 0x104BA4;
  static constexpr std::uint32_t kReleaseSite = 0x104BC4;
};

// v0 = 1 while worker A's slot holds a request it has not finished (state 3), else 0.
std::uint64_t guest_104B90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_locked(g, Busy::kWaitSite, Busy::kReleaseSite, [](GuestCode& code) {
    code.context().set_w(kS0, code.load32(R::kPosted + R::kState) == W::kResultPending ? 1 : 0);
  });
}

// One of the two polls: its result word, the last posted request's code it converts, and its
// sites.
struct Poll {
  std::uint32_t result_word;
  std::uint32_t code;
  std::uint32_t wait_site;
  std::uint32_t release_site;
};
// The codes of the save writes that can be written again and of the save read.
constexpr std::uint32_t kWriteCode = R::kBuiltSaveCode;
constexpr std::uint32_t kReadCode = 5;
constexpr Poll kWritePoll{W::kWriteResult, kWriteCode, 0x104C30, 0x104CBC};
constexpr Poll kReadPoll{W::kReadResult, kReadCode, 0x104CF8, 0x104D84};

// a0 word or 0 (kept in s0): the poll's result word stored there; once it is no longer pending,
// the last posted request of the poll's code gets the outcome (1 succeeded, 0 failed) in its
// state word. v0 = 1 while the operation is pending.
std::uint64_t run_poll(GuestCode& g, const Poll& poll) {
  return run_locked(g, poll.wait_site, poll.release_site, [&poll](GuestCode& code) {
    GuestContext& ctx = code.context();
    const std::uint32_t word = ctx.w(kS0);
    if (word != 0) code.store32(word, code.load32(poll.result_word));
    const std::uint32_t result = code.load32(poll.result_word);
    ctx.set_w(kS0, result == W::kResultPending ? 1 : 0);
    if (result != W::kResultPending && code.load32(R::kLastPosted + R::kCode) == poll.code) {
      code.store32(R::kLastPosted + R::kState, result != W::kResultFailed ? 1 : 0);
    }
  });
}

std::uint64_t guest_104C18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_poll(g, kWritePoll);
}

std::uint64_t guest_104CE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_poll(g, kReadPoll);
}

struct TakeNotice {
  static constexpr std::uint32_t kWaitSite = 0x104DBC;
  static constexpr std::uint32_t kReleaseSite = 0x104DF8;
};

// v0 = 1 when a card notice asked for by a worker was taken (the notice word cleared while worker
// B has a request posted), else 0.
std::uint64_t guest_104DA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_locked(g, TakeNotice::kWaitSite, TakeNotice::kReleaseSite, [](GuestCode& code) {
    code.context().set_w(kS0, 0);
    if (code.load32(W::kPostedCode) != 0) {
      const std::uint32_t notice = code.load32(W::kCardNotice);
      code.store32(W::kCardNotice, 0);
      code.context().set_w(kS0, notice == W::kNoticeRequested ? 1 : 0);
    }
  });
}

struct CheckPorts {
  static constexpr std::uint32_t kWaitSite = 0x1049A4;
  static constexpr std::uint32_t kResetTableSite = 0x1049CC;
  static constexpr std::uint32_t kResetPortsSite = 0x1049D8;
  static constexpr std::uint32_t kReleaseJumpSite = 0x1049E8;
};

// Worker B asked for a fresh check of both ports: its reset flags and post flag set, and the
// published slot table and port records reset at once. The mutex is given back by a tail jump to
// its release, whose v0 is the result.
std::uint64_t guest_104998(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CheckPorts;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kResetTableSite + 8:
      goto after_reset_table;
    case F::kResetPortsSite + 8:
      goto after_reset_ports;
    default:
      break;
  }
  kChannelFrame.open(g);
  ctx.set_w(kS0, kModuleMutex);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  ctx.set_w(kA0, g.load32(W::kPublishedTable));
  g.store32(W::kPortsResetFlag, 1);
  g.store32(W::kTableResetFlag, 1);
  g.store32(W::kPostFlag, 1);
  if (!g.call(Callee::kResetTable, F::kResetTableSite)) return 0;
after_reset_table:
  ctx.set_w(kA0, CardPortStatus::kPublished);
  if (!g.call(Callee::kResetPorts, F::kResetPortsSite)) return 0;
after_reset_ports:
  ctx.r(kA0) = ctx.r(kS0);
  kChannelFrame.close(g);
  return g.tail_jump(Callee::kMutexRelease, F::kReleaseJumpSite);
}

}  // namespace

void register_card_request_channel(TranslatedFunctionTable& table) {
  table.add(Routine::kCheckPorts, guest_104998);
  table.add(Routine::kPost, guest_1049F0);
  table.add(Routine::kBusy, guest_104B90);
  table.add(Routine::kWritePoll, guest_104C18);
  table.add(Routine::kReadPoll, guest_104CE0);
  table.add(Routine::kTakeNotice, guest_104DA8);
}

}  // namespace hq7
