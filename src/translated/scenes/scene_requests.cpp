// The game's scene requests: the request routine in its two forms (a request recorded in the
// scene state block for the scene worker, which cancels a load in progress, and the active
// preparation, which loads the scene's assets at once and files the sounds that survive the
// change), the object code's request wrapper, the filing of a sound list into the older of the
// two sound slots, the query whether an active preparation may start, and a forwarding wrapper.
//
// The request copies the scene name into its 64-byte slot and the filing copies a sound list into
// a 16-word slot, both without a bound in the game; session saves carry guest RAM, so a name or a
// list that would overrun its slot is refused before anything is stored.

#include <cstdint>
#include <stdexcept>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "media/media_command_family.h"
#include "media/media_request_planner.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kPreparationOpen = 0x1373B8;
  static constexpr std::uint32_t kLoadInProgress = 0x137568;
  static constexpr std::uint32_t kRequestScene = 0x1375B8;
  static constexpr std::uint32_t kRequest = 0x1375D8;
  static constexpr std::uint32_t kFileSounds = 0x1378B0;
  static constexpr std::uint32_t kForward = 0x137988;
  static constexpr std::uint32_t kParseNumber = 0x136A50;
};

// The routines outside this module that these call; the first five have no server here.
struct Callee {
  static constexpr std::uint32_t kLoadAssets = 0x1384B0;
  static constexpr std::uint32_t kSoundState = 0x140068;
  static constexpr std::uint32_t kReleaseSound = 0x140858;
  static constexpr std::uint32_t kPlaySlot = 0x1403C0;
  static constexpr std::uint32_t kForwardTarget = 0x1379A0;
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kSabStep = 0x146768;
  static constexpr std::uint32_t kSabFileAnswer = 0x1467B8;
  static constexpr std::uint32_t kOption = 0x175F78;
  static constexpr std::uint32_t kLoopingSound = 0x1B1598;
  static constexpr std::uint32_t kFileRequest = 0x145388;
};

using S = SceneState;
using Row = PlanRowEntry;

constexpr std::uint32_t kNameSlotBytes = 64;
constexpr std::uint32_t kSoundSlotWords = 16;
constexpr std::uint32_t kSoundSlotBytes = 4 * kSoundSlotWords;
static_assert(S::kCompletingName - S::kRequestedName == kNameSlotBytes);
static_assert(S::kSoundSlots + 2 * kSoundSlotBytes == S::kPreservedSoundCount);

constexpr char kSceneNameMessage[] = "1375D8 scene name exceeds its slot";
constexpr char kSoundListMessage[] = "1378B0 sound list exceeds its slot";

// The sound states of 0x140068 that the preparation tells apart.
constexpr std::uint32_t kSoundKept = 1;
constexpr std::uint32_t kSoundReleased = 2;
// The option the preparation asks before it keeps a sound, and the file request's arguments and
// its answer that hands the preparation to the SAB routine.
constexpr std::uint32_t kKeepOption = 20;
constexpr std::uint32_t kFileRequestMode = 1;
constexpr std::uint32_t kFileRequestSab = 4;

std::uint32_t scene_word(GuestCode& g, std::uint32_t offset) { return g.load32(S::at(offset)); }
void set_scene_word(GuestCode& g, std::uint32_t offset, std::uint32_t value) {
  g.store32(S::at(offset), value);
}

// ---- the request ------------------------------------------------------------------------------

// s0 descriptor, s1 name, s2 refresh flag (then the record index), s3 the active flag (then the
// local list's count), s4 request kind (then the record), s5 the released records seen, s6 the
// sound number; the local list of 16 sound numbers at sp.
struct Request {
  static constexpr GuestFrame kFrame{144,
                                     {{kS0, 64},
                                      {kS1, 72},
                                      {kS2, 80},
                                      {kS3, 88},
                                      {kS4, 96},
                                      {kS5, 104},
                                      {kS6, 112},
                                      {kS7, 120},
                                      {kFp, 128},
                                      {kRa, 136}}};
  static constexpr std::uint32_t kLocalList = 0;
  static constexpr std::uint32_t kCopyNameSite = 0x137634;
  static constexpr std::uint32_t kLoadingSite = 0x137648;
  static constexpr std::uint32_t kOpenSite = 0x137698;
  static constexpr std::uint32_t kCopyActiveNameSite = 0x1376A8;
  static constexpr std::uint32_t kLoadAssetsSite = 0x1376B8;
  static constexpr std::uint32_t kSabSite = 0x1376C0;
  static constexpr std::uint32_t kRecordLoopHead = 0x1376D0;
  static constexpr std::uint32_t kStateSite = 0x1376E8;
  static constexpr std::uint32_t kReleaseSite = 0x137704;
  static constexpr std::uint32_t kMergeLoopHead = 0x137738;
  static constexpr std::uint32_t kListLoopHead = 0x137758;
  static constexpr std::uint32_t kFileSoundsSite = 0x1377A0;
  static constexpr std::uint32_t kStateAgainSite = 0x1377C0;
  static constexpr std::uint32_t kOptionSite = 0x1377D0;
  static constexpr std::uint32_t kParseSite = 0x1377EC;
  static constexpr std::uint32_t kLoopingSite = 0x137808;
  static constexpr std::uint32_t kPreservedLoopHead = 0x137828;
  static constexpr std::uint32_t kFileRequestSite = 0x137880;
  static constexpr std::uint32_t kSabAnswerSite = 0x1378A0;
};

// Whether number is one of the count words at list.
bool holds_number(GuestCode& g, std::uint32_t list, std::uint32_t count, std::uint32_t number,
                  std::uint32_t loop_head) {
  for (std::uint32_t k = 0; k < count; ++k) {
    if (g.load32(list + 4 * k) == number) return true;
    g.loop(loop_head);
  }
  return false;
}

// The preserved numbers not in the local list join it while it has room.
void merge_preserved(GuestCode& g) {
  GuestContext& ctx = g.context();
  const std::uint32_t preserved = S::at(S::kPreservedSounds);
  const std::uint32_t local = g.sp() + Request::kLocalList;
  const std::uint32_t count = scene_word(g, S::kPreservedSoundCount);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t number = g.load32(preserved + 4 * k);
    if (ctx.w(kS3) < kSoundSlotWords &&
        !holds_number(g, local, ctx.w(kS3), number, Request::kListLoopHead)) {
      g.store32(local + 4 * ctx.w(kS3), number);
      ctx.set_w(kS3, ctx.w(kS3) + 1);
    }
    g.loop(Request::kMergeLoopHead);
  }
}

// A looping sound number not yet preserved joins the preserved numbers.
void preserve_number(GuestCode& g, std::uint32_t number) {
  const std::uint32_t count = scene_word(g, S::kPreservedSoundCount);
  if (holds_number(g, S::at(S::kPreservedSounds), count, number, Request::kPreservedLoopHead)) {
    return;
  }
  g.store32(S::at(S::kPreservedSounds) + 4 * count, number);
  set_scene_word(g, S::kPreservedSoundCount, count + 1);
}

std::uint64_t close_request(GuestCode& g) {
  Request::kFrame.close(g);
  return g.ret();
}

// a0 scene descriptor, a1 scene name, a2 refresh flag, a3 active flag, t0 request kind.
// Request form (a3 = 0): a descriptor already pending changes nothing; otherwise the request is
// recorded and a load in progress cancelled, v0 = 1 when one was. Active form: v0 = 0 while an
// active preparation is refused; otherwise the scene's assets are loaded and the sounds that
// survive the change are filed, v0 = the filing's answer (or the SAB routine's, when a file
// request hands the preparation over).
std::uint64_t guest_1375D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Request;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRequest:
      break;
    case F::kCopyNameSite + 8:
      goto after_copy_name;
    case F::kLoadingSite + 8:
      goto after_loading;
    case F::kOpenSite + 8:
      goto after_open;
    case F::kCopyActiveNameSite + 8:
      goto after_copy_active_name;
    case F::kLoadAssetsSite + 8:
      goto after_load_assets;
    case F::kSabSite + 8:
      goto after_sab;
    case F::kStateSite + 8:
      goto after_state;
    case F::kReleaseSite + 8:
      goto next_record;
    case F::kFileSoundsSite + 8:
      goto after_file_sounds;
    case F::kStateAgainSite + 8:
      goto after_state_again;
    case F::kOptionSite + 8:
      goto after_option;
    case F::kParseSite + 8:
      goto after_parse;
    case F::kLoopingSite + 8:
      goto after_looping;
    case F::kFileRequestSite + 8:
      goto after_file_request;
    case F::kSabAnswerSite + 8:
      goto after_sab_answer;
    default:
      raise_unknown_resume_point(Routine::kRequest, ctx.pc);
  }
  if (ctx.w(kA3) == 0 && scene_word(g, S::kRequestedDescriptor) == ctx.w(kA0)) return g.ret();
  if (bounded_length(g, ctx.w(kA1), kNameSlotBytes) >= kNameSlotBytes) {
    throw std::runtime_error(kSceneNameMessage);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  if (ctx.w(kS3) != 0) {
    if (!g.call(Routine::kPreparationOpen, F::kOpenSite)) return 0;
    goto after_open;
  }

  set_scene_word(g, S::kRequestedDescriptor, ctx.w(kS0));
  ctx.set_w(kA0, S::at(S::kRequestedName));
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kStrcpy, F::kCopyNameSite)) return 0;
after_copy_name:
  set_scene_word(g, S::kRequestRefresh, ctx.w(kS2));
  set_scene_word(g, S::kRequestKind, ctx.w(kS4));
  set_scene_word(g, S::kRequestCleared, 0);
  set_scene_word(g, S::kPreservedSoundCount, 0);
  if (!g.call(Routine::kLoadInProgress, F::kLoadingSite)) return 0;
after_loading:
  if (ctx.w(kV0) != 0) {
    set_scene_word(g, S::kLoadPhase, 0);
    set_scene_word(g, S::kCancelledLoad, 1);
  } else {
    set_scene_word(g, S::kCancelledLoad, 0);
  }
  return close_request(g);

after_open:
  if (ctx.w(kV0) == 0) return close_request(g);
  ctx.set_w(kA0, S::at(S::kRequestedName));
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kStrcpy, F::kCopyActiveNameSite)) return 0;
after_copy_active_name:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kLoadAssets, F::kLoadAssetsSite)) return 0;
after_load_assets:
  if (!g.call(Callee::kSabStep, F::kSabSite)) return 0;
after_sab:
  ctx.set_w(kS2, 0);
  ctx.set_w(kS3, 0);
  ctx.set_w(kS5, 0);
record_loop:
  if (static_cast<std::int32_t>(ctx.w(kS2)) >= static_cast<std::int32_t>(g.load32(Row::kCountWord)))
    goto merge;
  ctx.set_w(kS4, Row::at(ctx.w(kS2)));
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kSoundState, F::kStateSite)) return 0;
after_state:
  if (ctx.w(kV0) == kSoundReleased) {
    ctx.set_w(kS5, ctx.w(kS5) + 1);
    if (ctx.w(kS5) != 1) goto next_record;
    ctx.r(kA0) = ctx.r(kS4);
    if (!g.call(Callee::kReleaseSound, F::kReleaseSite)) return 0;
    goto next_record;
  }
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kSoundState, F::kStateAgainSite)) return 0;
after_state_again:
  if (ctx.w(kV0) != kSoundKept) {
    ctx.set_w(kA0, ctx.w(kS4) + Row::kMemberPath);
    ctx.set_w(kA1, kFileRequestMode);
    if (!g.call(Callee::kFileRequest, F::kFileRequestSite)) return 0;
    goto after_file_request;
  }
  ctx.set_w(kA0, kKeepOption);
  if (!g.call(Callee::kOption, F::kOptionSite)) return 0;
after_option:
  if (ctx.w(kV0) != 0 || ctx.w(kS3) >= kSoundSlotWords) goto next_record;
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Routine::kParseNumber, F::kParseSite)) return 0;
after_parse:
  ctx.r(kS6) = ctx.r(kV0);
  g.store32(g.sp() + F::kLocalList + 4 * ctx.w(kS3), ctx.w(kS6));
  ctx.set_w(kS3, ctx.w(kS3) + 1);
  ctx.r(kA0) = ctx.r(kS6);
  if (!g.call(Callee::kLoopingSound, F::kLoopingSite)) return 0;
after_looping:
  if (ctx.w(kV0) != 0) preserve_number(g, ctx.w(kS6));
  goto next_record;
after_file_request:
  if (ctx.w(kV0) == kFileRequestSab) {
    if (!g.call(Callee::kSabFileAnswer, F::kSabAnswerSite)) return 0;
    goto after_sab_answer;
  }
next_record:
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  g.loop(F::kRecordLoopHead);
  goto record_loop;

merge:
  merge_preserved(g);
  ctx.set_w(kA0, g.sp() + F::kLocalList);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Routine::kFileSounds, F::kFileSoundsSite)) return 0;
after_file_sounds:
after_sab_answer:
  return close_request(g);
}

constexpr std::uint32_t kRequestJump = 0x1375D0;

// a0 descriptor, a1 name: a request of the scene with its refresh flag and request kind 1.
std::uint64_t guest_1375B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA2, 1);
  ctx.set_w(kA3, 0);
  ctx.set_w(kT0, 1);
  return g.tail_jump(Routine::kRequest, kRequestJump);
}

// ---- the sound slots --------------------------------------------------------------------------

struct FileSounds {
  static constexpr std::uint32_t kSlotLoopHead = 0x1378D8;
  static constexpr std::uint32_t kCopyLoopHead = 0x137910;
  static constexpr std::uint32_t kPlayJump = 0x137978;
};

// a0 a list of sound numbers, a1 their count: the list goes into the slot with the smaller stamp
// (slot 0 on equal stamps) under a new stamp, and on to the sound side with that slot; a count of
// 0 files nothing.
std::uint64_t guest_1378B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FileSounds;
  GuestCode g(token, ctx, memory);
  const std::uint32_t count = ctx.w(kA1);
  if (count > kSoundSlotWords) throw std::runtime_error(kSoundListMessage);
  if (count == 0) return g.ret();
  std::uint32_t slot = 0;
  std::int32_t oldest = 0x7FFFFFFF;
  for (std::uint32_t k = 0; k < 2; ++k) {
    const auto stamp = static_cast<std::int32_t>(scene_word(g, S::kSoundSlotStamps + 4 * k));
    if (stamp < oldest) {
      oldest = stamp;
      slot = k;
    }
    if (k == 0) g.loop(F::kSlotLoopHead);
  }
  const std::uint32_t list = S::at(S::kSoundSlots) + kSoundSlotBytes * slot;
  for (std::uint32_t k = 0; k < count; ++k) {
    g.store32(list + 4 * k, g.load32(ctx.w(kA0) + 4 * k));
    if (k + 1 < count) g.loop(F::kCopyLoopHead);
  }
  const std::uint32_t stamp = scene_word(g, S::kSoundStampCounter) + 1;
  set_scene_word(g, S::kSoundSlotCounts + 4 * slot, count);
  set_scene_word(g, S::kSoundSlotStamps + 4 * slot, stamp);
  set_scene_word(g, S::kSoundStampCounter, stamp);
  ctx.set_w(kA0, list);
  return g.tail_jump(Callee::kPlaySlot, F::kPlayJump);
}

// ---- the small ones ---------------------------------------------------------------------------

// v0 = 1 while an active preparation may start.
std::uint64_t guest_1373B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(MediaCommandWords::kPreparationBlock) == 0 ? 1 : 0);
  return g.ret();
}

constexpr std::uint32_t kForwardJump = 0x137998;

// Arguments passed on unchanged.
std::uint64_t guest_137988(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kForwardTarget, kForwardJump);
}

}  // namespace

void register_scene_requests(TranslatedFunctionTable& table) {
  table.add(Routine::kPreparationOpen, guest_1373B8);
  table.add(Routine::kRequestScene, guest_1375B8);
  table.add(Routine::kRequest, guest_1375D8);
  table.add(Routine::kFileSounds, guest_1378B0);
  table.add(Routine::kForward, guest_137988);
}

}  // namespace hq7
