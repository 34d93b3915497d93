// Card worker B, the save module's thread of standing card requests: it sleeps on its semaphore
// until a request is posted, then runs the request's round in every frame (port checks, port
// scans, the watch on the auto-save card, the request's own point) until another request is
// posted; with its two steps, the publisher of the staged card state and the search of both
// cards for the newest save of the game. It never returns: it parks at its semaphore wait, its
// yields and its mutex waits, and a card-thread run resumes it there.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kWorker = 0x103640;
  static constexpr std::uint32_t kPublish = 0x103950;
  static constexpr std::uint32_t kSearch = 0x103AC0;
};

struct Callee {
  static constexpr std::uint32_t kSemaphoreWait = 0x1B52A0;
  static constexpr std::uint32_t kYield = 0x14F0F0;
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kPrepareLibrary = 0x160538;
  static constexpr std::uint32_t kResetPorts = 0x106D90;
  static constexpr std::uint32_t kResetTable = 0x1074A0;
  static constexpr std::uint32_t kCheckPort = 0x1067D8;
  static constexpr std::uint32_t kScanPort = 0x106870;
  static constexpr std::uint32_t kReadPort = 0x107008;
  static constexpr std::uint32_t kDefaultDate = 0x163D18;
  static constexpr std::uint32_t kCompareDates = 0x163E18;
  static constexpr std::uint32_t kCheckSaveName = 0x102628;
};

using W = SaveModuleWords;
using T = CardSlotTable;

// The request codes worker B treats itself: the port watch skips the port scans for 4 and the
// auto-save watch (5), which also re-posts 0 once the auto-save card is gone.
constexpr std::uint32_t kSkipScanCode = 4;
constexpr std::uint32_t kAutoSaveWatchCode = W::kDirectoryBuiltCode;
// The auto-save state worker B sets when the auto-save card changed.
constexpr std::uint32_t kAutoSaveCardChanged = 2;
// The frames worker B lingers for a new post after a publish and after the pause point.
constexpr std::uint32_t kLingerAfterPublish = 4;
constexpr std::uint32_t kLingerAfterPause = 6;

struct Worker {
  static constexpr GuestFrame kFrame{112, {{kS0, 64}, {kS1, 72}, {kS2, 80}, {kS3, 88}, {kRa, 96}}};
  // The card library record the worker prepares at its start, at sp+0.
  static constexpr std::uint32_t kLibraryRecord = 0;

  static constexpr std::uint32_t kPrepareSite = 0x103654;
  // The semaphore wait's site is the one the dispatcher binds to worker B's wake word.
  static constexpr std::uint32_t kSleepSite = 0x103664;
  static constexpr std::uint32_t kRoundYieldSite = 0x10366C;
  static constexpr std::uint32_t kRoundWaitSite = 0x10367C;
  static constexpr std::uint32_t kLingerReleaseSite = 0x103694;
  static constexpr std::uint32_t kLingerYieldSite = 0x1036A4;
  static constexpr std::uint32_t kLingerWaitSite = 0x1036AC;
  static constexpr std::uint32_t kResetPortsSite = 0x1036CC;
  static constexpr std::uint32_t kResetTableSite = 0x1036E4;
  static constexpr std::uint32_t kTakeReleaseSite = 0x103730;
  static constexpr std::uint32_t kRequestWaitSite = 0x10374C;
  static constexpr std::uint32_t kCheckPortSite = 0x103754;
  static constexpr std::uint32_t kCheckYieldSite = 0x10375C;
  static constexpr std::uint32_t kScanPortSite = 0x1037A8;
  static constexpr std::uint32_t kScanYieldSite = 0x1037B0;
  static constexpr std::uint32_t kWatchWaitSite = 0x1037C8;
  static constexpr std::uint32_t kWatchReleaseSite = 0x103860;
  static constexpr std::uint32_t kDispatchSite = 0x103898;
  static constexpr std::uint32_t kReadPortSite = 0x1038A0;
  static constexpr std::uint32_t kReadPublishSite = 0x1038A8;
  static constexpr std::uint32_t kRequestReleaseSite = 0x1038BC;
  static constexpr std::uint32_t kPublishSite = 0x1038D8;
  static constexpr std::uint32_t kSearchSite = 0x1038F8;
  static constexpr std::uint32_t kSearchWaitSite = 0x103904;
  static constexpr std::uint32_t kSearchReleaseSite = 0x103920;

  static constexpr std::uint32_t kNextRound = 0x10366C;
  static constexpr std::uint32_t kLingerLoop = 0x103684;
  static constexpr std::uint32_t kPortLoop = 0x103754;

  // The six points of the request table.
  static constexpr std::uint32_t kReadPort0Point = 0x1038A0;
  static constexpr std::uint32_t kEndPoint = 0x1038B8;
  static constexpr std::uint32_t kReadPort1Point = 0x1038CC;
  static constexpr std::uint32_t kPublishPoint = 0x1038D8;
  static constexpr std::uint32_t kPausePoint = 0x1038F0;
  static constexpr std::uint32_t kSearchPoint = 0x1038F8;
};

// Posts request code 0 again (the module mutex held): a request that runs once ends so.
void repost_nothing(GuestCode& g) {
  g.store32(W::kPostedCode, 0);
  g.store32(W::kPostFlag, 1);
}

// Worker B. s0 counts lingered frames and the port loops, s1 holds the module mutex, s3 the
// frames to linger for a new post at the next round.
std::uint64_t guest_103640(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Worker;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPrepareSite + 8:
      goto after_prepare;
    case F::kSleepSite + 8:
      goto after_sleep;
    case F::kRoundYieldSite + 8:
      goto after_round_yield;
    case F::kRoundWaitSite + 8:
      goto after_round_wait;
    case F::kLingerReleaseSite + 8:
      goto after_linger_release;
    case F::kLingerYieldSite + 8:
      goto after_linger_yield;
    case F::kLingerWaitSite + 8:
      goto after_linger_wait;
    case F::kResetPortsSite + 8:
      goto after_reset_ports;
    case F::kResetTableSite + 8:
      goto after_reset_table;
    case F::kTakeReleaseSite + 8:
      goto after_take_release;
    case F::kRequestWaitSite + 8:
      goto after_request_wait;
    case F::kCheckPortSite + 8:
      goto after_check_port;
    case F::kCheckYieldSite + 8:
      goto after_check_yield;
    case F::kScanPortSite + 8:
      goto after_scan_port;
    case F::kScanYieldSite + 8:
      goto after_scan_yield;
    case F::kWatchWaitSite + 8:
      goto after_watch_wait;
    case F::kWatchReleaseSite + 8:
      goto after_watch_release;
    case F::kReadPortSite + 8:
      goto after_read_port;
    case F::kReadPublishSite + 8:
      goto after_read_publish;
    case F::kRequestReleaseSite + 8:
      goto after_request_release;
    case F::kPublishSite + 8:
      goto after_publish;
    case F::kSearchSite + 8:
      goto after_search;
    case F::kSearchWaitSite + 8:
      goto after_search_wait;
    case F::kSearchReleaseSite + 8:
      goto after_search_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, g.sp() + F::kLibraryRecord);
  if (!g.call(Callee::kPrepareLibrary, F::kPrepareSite)) return 0;
after_prepare:

sleep:
  ctx.set_w(kA0, g.load32(W::kSemaphoreB));
  ctx.set_w(kS3, 0);
  if (!g.call(Callee::kSemaphoreWait, F::kSleepSite)) return 0;
after_sleep:

next_round:
  ctx.set_w(kS0, 0);
  if (!g.call(Callee::kYield, F::kRoundYieldSite)) return 0;
after_round_yield:
  ctx.set_w(kS1, SaveModuleMutexes::kWords);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kMutexWait, F::kRoundWaitSite)) return 0;
after_round_wait:
  // Linger: wait up to s3 frames for a new post, the mutex given back while yielding.
  while (ctx.w(kS3) != 0) {
    if (g.load32(W::kPostFlag) != 0) break;
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kMutexRelease, F::kLingerReleaseSite)) return 0;
  after_linger_release:
    ctx.set_w(kS0, ctx.w(kS0) + 1);
    if (!g.call(Callee::kYield, F::kLingerYieldSite)) return 0;
  after_linger_yield:
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kMutexWait, F::kLingerWaitSite)) return 0;
  after_linger_wait:
    if (static_cast<std::int32_t>(ctx.w(kS0)) >= static_cast<std::int32_t>(ctx.w(kS3))) break;
    g.loop(F::kLingerLoop);
  }

  ctx.set_w(kS3, 0);
  if (g.load32(W::kPortsResetFlag) == 0) goto reset_table;
  ctx.set_w(kA0, CardPortStatus::kStaged);
  if (!g.call(Callee::kResetPorts, F::kResetPortsSite)) return 0;
after_reset_ports:
  g.store32(W::kPortsResetFlag, 0);
reset_table:
  if (g.load32(W::kTableResetFlag) == 0) goto take_post;
  ctx.set_w(kA0, g.load32(W::kStagedTable));
  if (!g.call(Callee::kResetTable, F::kResetTableSite)) return 0;
after_reset_table:
  g.store32(W::kTableResetFlag, 0);
take_post:
  if (g.load32(W::kPostFlag) != 0) {
    if (g.load32(W::kPostedCode) == 0 &&
        static_cast<std::int32_t>(g.load32(AutoSaveWords::kPort)) >= 0) {
      g.store32(W::kPostedCode, kAutoSaveWatchCode);
    }
    g.store32(W::kCurrentCode, g.load32(W::kPostedCode));
    g.store32(W::kLastTakenCode, g.load32(W::kCurrentCode));
    g.store32(W::kPostFlag, 0);
  }
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kMutexRelease, F::kTakeReleaseSite)) return 0;
after_take_release:
  if (g.load32(W::kCurrentCode) == 0) goto sleep;

  // The request round, under the request mutex.
  ctx.set_w(kA0, SaveModuleMutexes::kRequest);
  if (!g.call(Callee::kMutexWait, F::kRequestWaitSite)) return 0;
after_request_wait:
  for (ctx.set_w(kS0, 0); ctx.w(kS0) < CardPortStatus::kPortCount; ctx.set_w(kS0, ctx.w(kS0) + 1)) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Callee::kCheckPort, F::kCheckPortSite)) return 0;
  after_check_port:
    if (!g.call(Callee::kYield, F::kCheckYieldSite)) return 0;
  after_check_yield:
    g.loop(F::kPortLoop);
  }
  if (g.load32(W::kCurrentCode) == kAutoSaveWatchCode ||
      g.load32(W::kCurrentCode) == kSkipScanCode) {
    goto watch;
  }
  for (ctx.set_w(kS0, 0); ctx.w(kS0) < CardPortStatus::kPortCount; ctx.set_w(kS0, ctx.w(kS0) + 1)) {
    ctx.set_w(kA0, CardPortStatus::staged(ctx.w(kS0)));
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(Callee::kScanPort, F::kScanPortSite)) return 0;
  after_scan_port:
    if (!g.call(Callee::kYield, F::kScanYieldSite)) return 0;
  after_scan_yield:
    g.loop(F::kPortLoop);
  }

watch:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kMutexWait, F::kWatchWaitSite)) return 0;
after_watch_wait : {
  const std::uint32_t port = g.load32(AutoSaveWords::kPort);
  if (static_cast<std::int32_t>(port) < 0) {
    if (g.load32(W::kCurrentCode) == kAutoSaveWatchCode) repost_nothing(g);
  } else if (g.load32(CardPortFlags::change(port)) != 0) {
    if (g.load32(AutoSaveWords::kState) != kAutoSaveCardChanged) {
      g.store32(AutoSaveWords::kState, kAutoSaveCardChanged);
      g.store32(W::kCardNotice, W::kNoticeRequested);
    }
    if (g.load32(W::kCurrentCode) == kAutoSaveWatchCode) repost_nothing(g);
    g.store32(AutoSaveWords::kSlot, 0xFFFFFFFF);
    g.store32(AutoSaveWords::kPort, 0xFFFFFFFF);
  }
  for (std::uint32_t port_word = 0; port_word < 2 * CardPortStatus::kPortCount; ++port_word) {
    g.store32(CardPortFlags::kChange + 4 * port_word, 0);
  }
}
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kMutexRelease, F::kWatchReleaseSite)) return 0;
after_watch_release : {
  // The request's own point, from the game's table.
  const std::uint32_t code = g.load32(W::kCurrentCode);
  if (code >= CardNameData::kRequestCodeCount) goto end_request;
  const std::uint32_t point = g.load32(CardNameData::kRequestPoints + 4 * code);
  switch (point) {
    case F::kReadPort0Point:
      ctx.set_w(kA1, 0);
      goto read_port;
    case F::kReadPort1Point:
      ctx.set_w(kA1, 1);
      goto read_port;
    case F::kPublishPoint:
      goto publish;
    case F::kPausePoint:
      ctx.set_w(kS3, kLingerAfterPause);
      goto end_request;
    case F::kSearchPoint:
      goto search;
    case F::kEndPoint:
      goto end_request;
    default:
      return g.tail_jump_indirect(point, F::kDispatchSite);
  }
}

read_port:
  ctx.set_w(kA0, g.load32(W::kStagedTable));
  if (!g.call(Callee::kReadPort, F::kReadPortSite)) return 0;
after_read_port:
  if (!g.call(Routine::kPublish, F::kReadPublishSite)) return 0;
after_read_publish:
  goto end_request;

publish:
  if (!g.call(Routine::kPublish, F::kPublishSite)) return 0;
after_publish:
  if (ctx.w(kV0) != 0) ctx.set_w(kS3, kLingerAfterPublish);
  goto end_request;

search:
  if (!g.call(Routine::kSearch, F::kSearchSite)) return 0;
after_search:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kMutexWait, F::kSearchWaitSite)) return 0;
after_search_wait:
  repost_nothing(g);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kMutexRelease, F::kSearchReleaseSite)) return 0;
after_search_release:

end_request:
  ctx.set_w(kA0, SaveModuleMutexes::kRequest);
  if (!g.call(Callee::kMutexRelease, F::kRequestReleaseSite)) return 0;
after_request_release:
  g.loop(F::kNextRound);
  goto next_round;
}

struct Publish {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kWaitSite = 0x103968;
  static constexpr std::uint32_t kRefuseReleaseSite = 0x103988;
  static constexpr std::uint32_t kReleaseSite = 0x103AA0;
  static constexpr std::uint32_t kCopyLoop = 0x1039D0;
};

// Copies length bytes (a multiple of 16, then one word when odd) from the staged record to the
// published one: the destination's change flag, read before the copy, stays set; the source's is
// cleared.
void publish_record(GuestCode& g, std::uint32_t to, std::uint32_t from, std::uint32_t length,
                    std::uint32_t change_flag) {
  const std::uint32_t was_changed = g.load32(to + change_flag);
  std::uint32_t offset = 0;
  for (; offset + 16 <= length; offset += 16) {
    g.store64(to + offset, g.load64(from + offset));
    g.store64(to + offset + 8, g.load64(from + offset + 8));
    g.loop(Publish::kCopyLoop);
  }
  for (; offset < length; offset += 4) g.store32(to + offset, g.load32(from + offset));
  g.store32(from + change_flag, 0);
  if (was_changed != 0) g.store32(to + change_flag, 1);
}

// The staged card state published for the card screens, as the current request asks: the slot
// table for the port reads (2 and 3), then the port records for those and 1. v0 = 0, with
// nothing copied, while a new request waits. s0 holds the module mutex.
std::uint64_t guest_103950(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Publish;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kRefuseReleaseSite + 8:
      goto after_refuse_release;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kS0, SaveModuleMutexes::kWords);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  if (g.load32(W::kPostFlag) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Callee::kMutexRelease, F::kRefuseReleaseSite)) return 0;
  after_refuse_release:
    ctx.set_w(kV0, 0);
    F::kFrame.close(g);
    return g.ret();
  }
  {
    const std::uint32_t code = g.load32(W::kCurrentCode);
    if (code == 2 || code == 3) {
      publish_record(g, g.load32(W::kPublishedTable), g.load32(W::kStagedTable), T::kSize,
                     T::kChangeFlag);
    }
    if (code >= 1 && code <= 3) {
      for (std::uint32_t port = 0; port < CardPortStatus::kPortCount; ++port) {
        publish_record(g, CardPortStatus::published(port), CardPortStatus::staged(port),
                       CardPortStatus::kSize, CardPortStatus::kChangeFlag);
      }
    }
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

struct Search {
  static constexpr GuestFrame kFrame{240,
                                     {{kS0, 160},
                                      {kS1, 168},
                                      {kS2, 176},
                                      {kS3, 184},
                                      {kS4, 192},
                                      {kS5, 200},
                                      {kS6, 208},
                                      {kS7, 216},
                                      {kFp, 224},
                                      {kRa, 232}}};
  // The best date found so far.
  static constexpr std::uint32_t kBest = 0;
  static constexpr std::uint32_t kBestWords = 8;

  static constexpr std::uint32_t kDefaultSite = 0x103AF0;
  static constexpr std::uint32_t kResetSite = 0x103B40;
  static constexpr std::uint32_t kReadSite = 0x103B54;
  static constexpr std::uint32_t kNameSite = 0x103BA0;
  static constexpr std::uint32_t kCompareSite = 0x103BC0;
  static constexpr std::uint32_t kSlotLoop = 0x103B68;
  static constexpr std::uint32_t kPortLoop = 0x103B10;
  static constexpr std::uint32_t kSaveNameChars = 48;
};

// Both cards searched for the newest save of the game: v0 and the search result 1 when one was
// found. s0 the port, s1 the slot, s6 and s7 the port and slot found, fp the port read.
std::uint64_t guest_103AC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Search;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kDefaultSite + 8:
      goto after_default;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kReadSite + 8:
      goto after_read;
    case F::kNameSite + 8:
      goto after_name;
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kS6, 0xFFFFFFFF);
  ctx.set_w(kS7, 0xFFFFFFFF);
  ctx.set_w(kA0, g.sp() + F::kBest);
  if (!g.call(Callee::kDefaultDate, F::kDefaultSite)) return 0;
after_default:
  for (ctx.set_w(kS0, 0); ctx.w(kS0) < CardPortStatus::kPortCount; ctx.set_w(kS0, ctx.w(kS0) + 1)) {
    {
      const std::uint32_t staged = CardPortStatus::staged(ctx.w(kS0));
      if (g.load32(staged + CardPortStatus::kState) != CardPortStatus::kScanned ||
          static_cast<std::int32_t>(g.load32(staged + CardPortStatus::kValidSaves)) < 0) {
        goto next_port;
      }
    }
    ctx.set_w(kA0, g.load32(W::kStagedTable));
    if (!g.call(Callee::kResetTable, F::kResetSite)) return 0;
  after_reset:
    ctx.r(kFp) = ctx.r(kS0);
    ctx.set_w(kA0, g.load32(W::kStagedTable));
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(Callee::kReadPort, F::kReadSite)) return 0;
  after_read:
    for (ctx.set_w(kS1, 0); ctx.w(kS1) < T::kSlotCount; ctx.set_w(kS1, ctx.w(kS1) + 1)) {
      ctx.set_w(kS2, g.load32(W::kStagedTable));
      if (g.load32(T::slot_state(ctx.w(kS2), ctx.w(kS1))) != T::kSlotValid) goto next_slot;
      ctx.set_w(kA0, T::header(ctx.w(kS2), ctx.w(kS1)));
      ctx.set_w(kA1, CardNameData::kSaveName);
      ctx.set_w(kA2, F::kSaveNameChars);
      if (!g.call(Callee::kCheckSaveName, F::kNameSite)) return 0;
    after_name:
      if (ctx.w(kV0) == 0) goto next_slot;
      ctx.set_w(kA0, T::date(ctx.w(kS2), ctx.w(kS1)));
      ctx.set_w(kA1, g.sp() + F::kBest);
      if (!g.call(Callee::kCompareDates, F::kCompareSite)) return 0;
    after_compare:
      if (static_cast<std::int32_t>(ctx.w(kV0)) > 0) {
        for (std::uint32_t word = 0; word < F::kBestWords; ++word) {
          g.store32(g.sp() + F::kBest + 4 * word,
                    g.load32(T::date(ctx.w(kS2), ctx.w(kS1)) + 4 * word));
        }
        ctx.r(kS6) = ctx.r(kS0);
        ctx.r(kS7) = ctx.r(kS1);
      }
    next_slot:
      g.loop(F::kSlotLoop);
    }
  next_port:
    g.loop(F::kPortLoop);
  }
  {
    const bool found =
        static_cast<std::int32_t>(ctx.w(kS6)) >= 0 && static_cast<std::int32_t>(ctx.w(kS7)) >= 0;
    g.store32(W::kSearchResult, found ? 1 : 0);
    ctx.set_w(kV0, found ? 1 : 0);
  }
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::array<std::uint32_t, 24> kWorkerPoints = {
    Worker::kPrepareSite + 8,     Worker::kSleepSite + 8,          Worker::kRoundYieldSite + 8,
    Worker::kRoundWaitSite + 8,   Worker::kLingerReleaseSite + 8,  Worker::kLingerYieldSite + 8,
    Worker::kLingerWaitSite + 8,  Worker::kResetPortsSite + 8,     Worker::kResetTableSite + 8,
    Worker::kTakeReleaseSite + 8, Worker::kRequestWaitSite + 8,    Worker::kCheckPortSite + 8,
    Worker::kCheckYieldSite + 8,  Worker::kScanPortSite + 8,       Worker::kScanYieldSite + 8,
    Worker::kWatchWaitSite + 8,   Worker::kWatchReleaseSite + 8,   Worker::kReadPortSite + 8,
    Worker::kReadPublishSite + 8, Worker::kRequestReleaseSite + 8, Worker::kPublishSite + 8,
    Worker::kSearchSite + 8,      Worker::kSearchWaitSite + 8,     Worker::kSearchReleaseSite + 8};
constexpr std::array<std::uint32_t, 3> kPublishPoints = {
    Publish::kWaitSite + 8, Publish::kRefuseReleaseSite + 8, Publish::kReleaseSite + 8};
constexpr std::array<std::uint32_t, 5> kSearchPoints = {
    Search::kDefaultSite + 8, Search::kResetSite + 8, Search::kReadSite + 8, Search::kNameSite + 8,
    Search::kCompareSite + 8};

}  // namespace

void register_card_worker_b(TranslatedFunctionTable& table, CardThreadResumePoints& resume_points) {
  table.add(Routine::kWorker, guest_103640);
  table.add(Routine::kPublish, guest_103950);
  table.add(Routine::kSearch, guest_103AC0);
  resume_points.add(Routine::kWorker, kWorkerPoints);
  resume_points.add(Routine::kPublish, kPublishPoints);
  resume_points.add(Routine::kSearch, kSearchPoints);
}

}  // namespace hq7
