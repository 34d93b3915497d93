// The display module of the executable: the clear of both captured display fields, the arming of
// a display-field capture, the model provider that loads every model of a scene, and the status
// words of the movie decoder's task (its start and three queries).
//
// A routed call of the field clear is answered natively by the router (its 71,679 backward
// branches need the main loop's budget); the translation serves the game's own callers.

#include <cstdint>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kClearFields = 0x13D048;
  static constexpr std::uint32_t kArmCapture = 0x13D080;
  static constexpr std::uint32_t kModelProvider = 0x13EA88;
  static constexpr std::uint32_t kPlaybackStart = 0x13EFF0;
  static constexpr std::uint32_t kPlaybackState = 0x13F040;
  static constexpr std::uint32_t kPlaybackReady = 0x13F048;
  static constexpr std::uint32_t kDecoderPlaying = 0x13F180;
};

// The captured display fields and the capture request.
struct Capture {
  static constexpr std::uint32_t kFieldBuffer = 0x236114;
  static constexpr std::uint32_t kFieldsBytes = 0x118000;
  static constexpr std::uint32_t kMode = 0x236104;
  static constexpr std::uint32_t kTarget = 0x236108;
  static constexpr std::uint32_t kFrameCounter = 0x23610C;
  static constexpr std::uint32_t kNextMode = 0x23618C;
};

// The movie decoder task's status words.
struct DecoderTask {
  static constexpr std::uint32_t kBusy = 0x236260;
  static constexpr std::uint32_t kFrameReady = 0x236264;
  static constexpr std::uint32_t kStarted = 0x236268;
  static constexpr std::uint32_t kState = 0x23626C;
  static constexpr std::uint32_t kRequested = 0x236270;
  static constexpr std::uint32_t kResult = 0x236274;
  // Served natively: the decoder's state, 5 when it has no record.
  static constexpr std::uint32_t kStateQuery = 0x195A80;
  static constexpr std::uint32_t kStopped = 2;
  static constexpr std::uint32_t kPlaying = 3;
};

constexpr std::uint32_t kClearLoop = 0x13D058;

std::uint64_t guest_13D048(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(Capture::kFieldBuffer));
  ctx.set_w(kV1, Capture::kFieldsBytes / 16);
  for (;;) {
    g.store64(ctx.w(kV0), 0);
    g.store64(ctx.w(kV0) + 8, 0);
    ctx.set_w(kV0, ctx.w(kV0) + 16);
    ctx.set_w(kV1, ctx.w(kV1) - 1);
    if (ctx.w(kV1) == 0) break;
    g.loop(kClearLoop);
  }
  return g.ret();
}

// a0 the capture's target: a capture of the next mode is armed.
std::uint64_t guest_13D080(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(Capture::kTarget, ctx.w(kA0));
  g.store32(Capture::kMode, g.load32(Capture::kNextMode));
  g.store32(Capture::kFrameCounter, 0);
  return g.ret();
}

std::uint64_t guest_13EFF0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (g.load32(DecoderTask::kState) == 0) {
    g.store32(DecoderTask::kResult, 0);
    g.store32(DecoderTask::kStarted, 1);
    g.store32(DecoderTask::kRequested, 1);
  }
  return g.ret();
}

std::uint64_t guest_13F040(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(DecoderTask::kState));
  return g.ret();
}

std::uint64_t guest_13F048(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const bool ready = g.load32(DecoderTask::kBusy) == 0 && g.load32(DecoderTask::kStarted) != 0;
  ctx.set_w(kV0, ready ? 1 : 0);
  return g.ret();
}

constexpr std::uint32_t kStateQuerySite = 0x13F188;

// v0 = 1 while the decoder plays, or has stopped with a frame ready.
std::uint64_t guest_13F180(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDecoderPlaying:
      break;
    case kStateQuerySite + 8:
      goto after_state;
    default:
      raise_unknown_resume_point(Routine::kDecoderPlaying, ctx.pc);
  }
  kFrame.open(g);
  if (!g.call(DecoderTask::kStateQuery, kStateQuerySite)) return 0;
after_state : {
  const std::uint32_t state = ctx.w(kV0);
  const bool playing = state == DecoderTask::kPlaying ||
                       (state == DecoderTask::kStopped && g.load32(DecoderTask::kFrameReady) != 0);
  ctx.set_w(kV0, playing ? 1 : 0);
}
  kFrame.close(g);
  return g.ret();
}

// ---- the model provider -----------------------------------------------------------------------

// A model record of the scene state's model list.
struct ModelRecord {
  static constexpr std::uint32_t kLoaded = 0;
  static constexpr std::uint32_t kScaleA = 4;
  static constexpr std::uint32_t kScaleB = 8;
  static constexpr std::uint32_t kState = 12;
  static constexpr std::uint32_t kPosition = 32;
  static constexpr std::uint32_t kPositionCopy = 64;
  static constexpr std::uint32_t kChannelTable = 96;
  static constexpr std::uint32_t kRootSlots = 0x2100;
  static constexpr std::uint32_t kJointSlots = 0x2110;
  static constexpr std::uint32_t kJointCount = 59;
  static constexpr std::uint32_t kChannelHeader = 0x24B0;
};

struct ModelProvider {
  // s0 the model's file, s1 the model's number, s2 the model record, s3 the model count; t8 the
  // joint and t9 the position component of the loops.
  static constexpr GuestFrame kFrame{64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kSavedF20 = 40;
  static constexpr std::uint32_t kOffset = 48;
  static constexpr std::uint32_t kNextModel = 0x13EAC0;
  static constexpr std::uint32_t kJointOuter = 0x13EAE8;
  static constexpr std::uint32_t kJointInner = 0x13EAEC;
  static constexpr std::uint32_t kNameSite = 0x13EB1C;
  static constexpr std::uint32_t kFileSite = 0x13EB24;
  static constexpr std::uint32_t kOffsetSite = 0x13EB34;
  static constexpr std::uint32_t kOffsetLoop = 0x13EB48;
  static constexpr std::uint32_t kChannelsSite = 0x13EB8C;
  static constexpr std::uint32_t kBoundsSite = 0x13EBA8;
  static constexpr std::uint32_t kScaleSite = 0x13EBB8;
  static constexpr std::uint32_t kResourceName = 0x137988;
  static constexpr std::uint32_t kFileRequest = 0x1456F8;
  static constexpr std::uint32_t kReadOffset = 0x144A08;
  static constexpr std::uint32_t kReadChannels = 0x1437A0;
  static constexpr std::uint32_t kReadBounds = 0x144940;
  static constexpr std::uint32_t kReadScale = 0x144A88;
  static constexpr std::uint32_t kModelKind = 8;
};

constexpr int kF20 = 20;

std::uint32_t model_record(GuestCode& g, std::uint32_t k) {
  return g.load32(SceneState::at(SceneState::kModelList) + 4 * k);
}

// Loads every model of the scene's model list: clears its state, asks the file of its resource
// name, adds the file's offset to its position and reads its channels; the first model's bounds
// and scale go to the scene state.
std::uint64_t guest_13EA88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ModelProvider;
  using M = ModelRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kModelProvider:
      break;
    case F::kNextModel:
      goto next_model;
    case F::kJointOuter:
    case F::kJointInner:
      goto joints;
    case F::kNameSite + 8:
      goto after_name;
    case F::kFileSite + 8:
      goto after_file;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kOffsetLoop:
      goto offset_loop;
    case F::kChannelsSite + 8:
      goto after_channels;
    case F::kBoundsSite + 8:
      goto after_bounds;
    case F::kScaleSite + 8:
      goto after_scale;
    default:
      raise_unknown_resume_point(Routine::kModelProvider, ctx.pc);
  }
  F::kFrame.open(g);
  g.store32(g.sp() + F::kSavedF20, ctx.fpr[kF20]);
  ctx.set_w(kS3, g.load32(SceneState::at(SceneState::kModelCount)));
  if (static_cast<std::int32_t>(ctx.w(kS3)) <= 0) goto done;
  ctx.set_w(kS1, 0);
next_model:
  ctx.set_w(kS2, model_record(g, ctx.w(kS1)));
  g.store32(ctx.w(kS2) + M::kLoaded, 1);
  g.store32(ctx.w(kS2) + M::kState, 0);
  g.store32(ctx.w(kS2) + M::kScaleB, 0);
  g.store32(ctx.w(kS2) + M::kScaleA, 0);
  ctx.set_w(kT8, 0);
joints:
  while (ctx.w(kT8) < M::kJointCount) {
    for (std::uint32_t word = 0; word < 3; ++word) {
      g.store32(ctx.w(kS2) + M::kJointSlots + 16 * ctx.w(kT8) + 4 * word, 0);
      if (word < 2) g.loop(F::kJointInner);
    }
    ctx.set_w(kT8, ctx.w(kT8) + 1);
    if (ctx.w(kT8) < M::kJointCount) g.loop(F::kJointOuter);
  }
  ctx.set_w(kA0, F::kModelKind);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(F::kResourceName, F::kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(F::kFileRequest, F::kFileSite)) return 0;
after_file:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp() + F::kOffset);
  if (!g.call(F::kReadOffset, F::kOffsetSite)) return 0;
after_offset:
  ctx.set_w(kT9, 0);
offset_loop:
  while (ctx.w(kT9) < 3) {
    {
      const std::uint32_t position = ctx.w(kS2) + M::kPosition + 4 * ctx.w(kT9);
      ctx.fpr[kF20] = EeScalarArithmetic::add_sub(
          g.load32(position), g.load32(g.sp() + F::kOffset + 4 * ctx.w(kT9)), false);
      g.store32(position, ctx.fpr[kF20]);
      g.store32(ctx.w(kS2) + M::kPositionCopy + 4 * ctx.w(kT9), ctx.fpr[kF20]);
    }
    ctx.set_w(kT9, ctx.w(kT9) + 1);
    if (ctx.w(kT9) < 3) g.loop(F::kOffsetLoop);
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, ctx.w(kS2) + M::kChannelHeader);
  ctx.set_w(kA2, ctx.w(kS2) + M::kChannelTable);
  ctx.set_w(kA3, ctx.w(kS2) + M::kRootSlots);
  ctx.set_w(kT0, ctx.w(kS2) + M::kJointSlots);
  if (!g.call(F::kReadChannels, F::kChannelsSite)) return 0;
after_channels:
  if (ctx.w(kS1) != 0) goto next;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, SceneState::at(32));
  ctx.set_w(kA2, SceneState::at(48));
  ctx.set_w(kA3, SceneState::at(SceneState::kCommandFloat));
  if (!g.call(F::kReadBounds, F::kBoundsSite)) return 0;
after_bounds:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, SceneState::at(296));
  ctx.set_w(kA2, SceneState::at(584));
  if (!g.call(F::kReadScale, F::kScaleSite)) return 0;
after_scale:
next:
  ctx.set_w(kS1, ctx.w(kS1) + 1);
  if (static_cast<std::int32_t>(ctx.w(kS1)) < static_cast<std::int32_t>(ctx.w(kS3))) {
    g.loop(F::kNextModel);
    goto next_model;
  }
done:
  ctx.fpr[kF20] = g.load32(g.sp() + F::kSavedF20);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_display_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kClearFields, guest_13D048);
  table.add(Routine::kArmCapture, guest_13D080);
  table.add(Routine::kModelProvider, guest_13EA88);
  table.add(Routine::kPlaybackStart, guest_13EFF0);
  table.add(Routine::kPlaybackState, guest_13F040);
  table.add(Routine::kPlaybackReady, guest_13F048);
  table.add(Routine::kDecoderPlaying, guest_13F180);
}

}  // namespace hq7
