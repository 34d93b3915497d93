// The game's scene-state routines: the completion that ends a scene load and hands the scene to
// the fade, the fade request and its users, the status queries over the scene state block and
// its two small setters. The per-frame loading phases are not here; they run natively.

#include <cstdint>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "media/media_command_family.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kCompleteScene = 0x135660;
  static constexpr std::uint32_t kStatusHeld = 0x135738;
  static constexpr std::uint32_t kCompleted = 0x135760;
  static constexpr std::uint32_t kStatus = 0x135770;
  static constexpr std::uint32_t kSetBlendLevel = 0x1358F8;
  static constexpr std::uint32_t kClearHold = 0x135A98;
  static constexpr std::uint32_t kHasCompletedDescriptor = 0x137308;
  static constexpr std::uint32_t kLoadInProgress = 0x137568;
  static constexpr std::uint32_t kRequestFade = 0x138B30;
  static constexpr std::uint32_t kFadeOut = 0x138B48;
  static constexpr std::uint32_t kFadeOutAlias = 0x138B80;
  static constexpr std::uint32_t kHoldFade = 0x138B98;
  static constexpr std::uint32_t kFadeRunning = 0x138BA8;
  static constexpr std::uint32_t kRequestRefresh = 0x138BC8;
};

// The routines outside this module that these call.
struct Callee {
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kSabStep = 0x146768;
  static constexpr std::uint32_t kModelProvider = 0x13EA88;
  static constexpr std::uint32_t kClearDisplayFields = 0x13D048;
  static constexpr std::uint32_t kDecoderStatus = 0x13F040;
  static constexpr std::uint32_t kDecoderFieldReady = 0x13F048;
  static constexpr std::uint32_t kDecoderBusy = 0x13F180;
  static constexpr std::uint32_t kStopMusic = 0x140988;
  static constexpr std::uint32_t kStopSounds = 0x1407D0;
};

// Words of the game's data beside the scene state block that the status compares with.
constexpr std::uint32_t kReadyReference = 0x235FC8;
constexpr std::uint32_t kProgressMargin = 0x235FCC;

constexpr std::uint32_t kFullyFaded = 128;

std::uint32_t scene_word(GuestCode& g, std::uint32_t offset) {
  return g.load32(SceneState::at(offset));
}
void set_scene_word(GuestCode& g, std::uint32_t offset, std::uint32_t value) {
  g.store32(SceneState::at(offset), value);
}
std::uint64_t answer(GuestCode& g, bool condition) {
  g.context().set_w(kV0, condition ? 1 : 0);
  return g.ret();
}

// ---- scene completion --------------------------------------------------------------------------

// s0 holds the scene state block across the calls.
struct Completion {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kCopyNameSite = 0x135694;
  static constexpr std::uint32_t kSabSite = 0x13569C;
  static constexpr std::uint32_t kModelSite = 0x1356A4;
  static constexpr std::uint32_t kDisplaySite = 0x1356C4;
  // Where the frame is closed and the fade request's arguments are set: the head of the tail.
  static constexpr std::uint32_t kTail = 0x1356E4;
  // The tail jump to the fade request, at which the media backend commits the prepared scene.
  static constexpr std::uint32_t kFadeJump = 0x1356F4;
};

// Ends a scene load: the requested scene becomes the completed and current one, the SAB files
// and models are refreshed, the display is cleared when asked, and the fade starts from clear,
// or from fully faded when the fade was held.
std::uint64_t guest_135660(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Completion;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCompleteScene:
      break;
    case F::kCopyNameSite + 8:
      goto after_copy_name;
    case F::kSabSite + 8:
      goto after_sab;
    case F::kModelSite + 8:
      goto after_model;
    case F::kDisplaySite + 8:
      goto after_display;
    case F::kTail:
      goto tail;
    default:
      raise_unknown_resume_point(Routine::kCompleteScene, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kS0, SceneState::kBase);
  g.store32(ctx.w(kS0) + SceneState::kLoadPhase, 0);
  g.store32(ctx.w(kS0) + SceneState::kCancelledLoad, 0);
  g.store32(ctx.w(kS0) + SceneState::kCompleted, 1);
  g.store32(ctx.w(kS0) + SceneState::kCompletedDescriptor,
            g.load32(ctx.w(kS0) + SceneState::kRequestedDescriptor));
  g.store32(ctx.w(kS0) + SceneState::kRequestedDescriptor, 0);
  ctx.set_w(kA0, ctx.w(kS0) + SceneState::kCurrentName);
  ctx.set_w(kA1, ctx.w(kS0) + SceneState::kCompletingName);
  if (!g.call(Callee::kStrcpy, F::kCopyNameSite)) return 0;
after_copy_name:
  if (!g.call(Callee::kSabStep, F::kSabSite)) return 0;
after_sab:
  if (!g.call(Callee::kModelProvider, F::kModelSite)) return 0;
after_model:
  if (g.load32(ctx.w(kS0) + SceneState::kRequestRefresh) != 0 ||
      g.load32(ctx.w(kS0) + SceneState::kDisplayRefreshRequest) != 0) {
    if (memory.routing_enabled != 0) {
      // A nested run has the routed branch budget, far below what the routine's own loop takes:
      // the router answers it natively.
      ctx.set_w(kRa, F::kDisplaySite + 8);
      ctx.r(kV0) = GuestRun::of(token).dispatcher.route(memory, Callee::kClearDisplayFields, ctx);
    } else if (!g.call(Callee::kClearDisplayFields, F::kDisplaySite)) {
      return 0;
    }
  }
after_display:
  g.store32(ctx.w(kS0) + SceneState::kDisplayRefreshRequest, 0);
  if (g.load32(ctx.w(kS0) + SceneState::kFadeHold) != 0) {
    g.store32(ctx.w(kS0) + SceneState::kFadeHold, 0);
    g.store32(ctx.w(kS0) + SceneState::kFadeLevel, kFullyFaded);
  } else {
    g.store32(ctx.w(kS0) + SceneState::kFadeLevel, 0);
  }
tail:
  F::kFrame.close(g);
  ctx.set_w(kA0, 0);
  ctx.set_w(kA1, 0);
  return g.tail_jump(Routine::kRequestFade, F::kFadeJump);
}

// ---- status queries ----------------------------------------------------------------------------

struct StatusHeld {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kStatusSite = 0x135740;
};

constexpr std::uint32_t kStatusDecoder = 0x01;
constexpr std::uint32_t kStatusReady = 0x02;
constexpr std::uint32_t kStatusCompleted = 0x10;
constexpr std::uint32_t kStatusHeld = 0x20;

std::uint64_t guest_135738(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StatusHeld;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStatusHeld:
      break;
    case F::kStatusSite + 8:
      goto after_status;
    default:
      raise_unknown_resume_point(Routine::kStatusHeld, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kStatus, F::kStatusSite)) return 0;
after_status:
  ctx.set_w(kV0, (ctx.w(kV0) & kStatusHeld) != 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_135760(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer(g, scene_word(g, SceneState::kCompleted) != 0);
}

// The status bits once the decoder has answered: the scene is held back while its reference
// float differs from the game's, while the ready bit is blocked or the hold word is set, and
// until its progress value comes within the margin of its limit. No bit is added while the
// limit is zero or the scene is not completed.
std::uint32_t with_progress_bits(GuestCode& g, std::uint32_t bits) {
  using Ee = EeScalarArithmetic;
  if (!Ee::test(EeCondition::kEqual, scene_word(g, SceneState::kReadyCompare),
                g.load32(kReadyReference))) {
    return bits | kStatusHeld;
  }
  const std::uint32_t limit = scene_word(g, SceneState::kProgressLimit);
  if (Ee::test(EeCondition::kEqual, limit, 0)) return bits;
  if (scene_word(g, SceneState::kCompleted) == 0) return bits;
  if (scene_word(g, SceneState::kReadyBlock) != 0 || scene_word(g, SceneState::kHold) != 0) {
    return bits | kStatusHeld;
  }
  const std::uint32_t threshold = Ee::add_sub(limit, g.load32(kProgressMargin), true);
  const bool within =
      Ee::test(EeCondition::kLess, scene_word(g, SceneState::kProgressValue), threshold);
  return bits | (within ? kStatusReady : kStatusHeld);
}

// s0 collects the status bits.
struct Status {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 16}}};
  static constexpr std::uint32_t kCompletedSite = 0x135788;
  static constexpr std::uint32_t kDecoderSite = 0x13579C;
  static constexpr std::uint32_t kFieldReadySite = 0x1357A8;
  static constexpr std::uint32_t kBusySite = 0x1357B4;
  // The shared exit: the frame closed with the status already in v0.
  static constexpr std::uint32_t kExit = 0x135838;
};

// The scene status bits: 0x10 completed, 0x01 and 0x02 from the movie decoder, 0x20 while the
// scene is held back, 0x02 once its progress value is within the margin of its limit.
std::uint64_t guest_135770(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Status;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStatus:
      break;
    case F::kCompletedSite + 8:
      goto after_completed;
    case F::kDecoderSite + 8:
      goto after_decoder;
    case F::kFieldReadySite + 8:
      goto after_field_ready;
    case F::kBusySite + 8:
      goto after_busy;
    case F::kExit:
      goto exit;
    default:
      raise_unknown_resume_point(Routine::kStatus, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kHasCompletedDescriptor, F::kCompletedSite)) return 0;
after_completed:
  if (ctx.w(kV0) == 0) goto exit;
  ctx.set_w(kS0, scene_word(g, SceneState::kCompleted) != 0 ? kStatusCompleted : 0);
  if (!g.call(Callee::kDecoderStatus, F::kDecoderSite)) return 0;
after_decoder:
  if (ctx.w(kV0) != 0) ctx.set_w(kS0, ctx.w(kS0) | kStatusDecoder);
  if (!g.call(Callee::kDecoderFieldReady, F::kFieldReadySite)) return 0;
after_field_ready:
  if (ctx.w(kV0) != 0) ctx.set_w(kS0, ctx.w(kS0) | kStatusReady);
  if (!g.call(Callee::kDecoderBusy, F::kBusySite)) return 0;
after_busy:
  if (ctx.w(kV0) != 0) ctx.set_w(kS0, ctx.w(kS0) | kStatusHeld);
  ctx.set_w(kV0, with_progress_bits(g, ctx.w(kS0)));
exit:
  F::kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_137308(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer(g, scene_word(g, SceneState::kCompletedDescriptor) != 0);
}

// The media command family answers the same query for its own callers, with the same function.
std::uint64_t guest_137568(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, scene_loading(memory.ram) ? 1 : 0);
  return g.ret();
}

// ---- setters -----------------------------------------------------------------------------------

std::uint64_t guest_1358F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set_scene_word(g, SceneState::kBlendLevel, ctx.w(kA0));
  return g.ret();
}

std::uint64_t guest_135A98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set_scene_word(g, SceneState::kClearedWithHold, 0);
  set_scene_word(g, SceneState::kHold, 0);
  return g.ret();
}

// ---- the scene fade ----------------------------------------------------------------------------

// a0 fade target, a1 fade sound flag.
std::uint64_t guest_138B30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set_scene_word(g, SceneState::kFadeSoundFlag, ctx.w(kA1));
  set_scene_word(g, SceneState::kFadeTarget, ctx.w(kA0));
  return g.ret();
}

struct FadeOut {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kFadeSite = 0x138B54;
  static constexpr std::uint32_t kStopMusicSite = 0x138B60;
  static constexpr std::uint32_t kStopSoundsJump = 0x138B74;
  // The sound worker commands' argument pair.
  static constexpr std::uint32_t kSoundFade = 50;
};

// A fade to fully faded that stops the sounds when it ends, with the music and every sound
// stopped at once.
std::uint64_t guest_138B48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FadeOut;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFadeOut:
      break;
    case F::kFadeSite + 8:
      goto after_fade;
    case F::kStopMusicSite + 8:
      goto after_stop_music;
    default:
      raise_unknown_resume_point(Routine::kFadeOut, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, kFullyFaded);
  ctx.set_w(kA1, 1);
  if (!g.call(Routine::kRequestFade, F::kFadeSite)) return 0;
after_fade:
  ctx.set_w(kA0, F::kSoundFade);
  ctx.set_w(kA1, 0);
  if (!g.call(Callee::kStopMusic, F::kStopMusicSite)) return 0;
after_stop_music:
  F::kFrame.close(g);
  ctx.set_w(kA0, F::kSoundFade);
  ctx.set_w(kA1, 0);
  return g.tail_jump(Callee::kStopSounds, F::kStopSoundsJump);
}

constexpr std::uint32_t kFadeOutAliasJump = 0x138B80;

std::uint64_t guest_138B80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Routine::kFadeOut, kFadeOutAliasJump);
}

std::uint64_t guest_138B98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set_scene_word(g, SceneState::kFadeHold, 1);
  return g.ret();
}

std::uint64_t guest_138BA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer(g, scene_word(g, SceneState::kFadeLevel) != scene_word(g, SceneState::kFadeTarget));
}

std::uint64_t guest_138BC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set_scene_word(g, SceneState::kDisplayRefreshRequest, 1);
  return g.ret();
}

}  // namespace

void register_scene_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kCompleteScene, guest_135660);
  table.add(Routine::kStatusHeld, guest_135738);
  table.add(Routine::kCompleted, guest_135760);
  table.add(Routine::kStatus, guest_135770);
  table.add(Routine::kSetBlendLevel, guest_1358F8);
  table.add(Routine::kClearHold, guest_135A98);
  table.add(Routine::kHasCompletedDescriptor, guest_137308);
  table.add(Routine::kLoadInProgress, guest_137568);
  table.add(Routine::kRequestFade, guest_138B30);
  table.add(Routine::kFadeOut, guest_138B48);
  table.add(Routine::kFadeOutAlias, guest_138B80);
  table.add(Routine::kHoldFade, guest_138B98);
  table.add(Routine::kFadeRunning, guest_138BA8);
  table.add(Routine::kRequestRefresh, guest_138BC8);
  register_media_names(table);
  register_scene_requests(table);
  register_panel_packets(table);
  register_scene_command_script(table);
}

}  // namespace hq7
