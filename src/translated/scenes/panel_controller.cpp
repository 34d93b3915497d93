// The current-panel controller of the executable's panel module: its reset, the start of panel n
// from the panel record table, its end and its per-frame step (which waits for the panel's
// resident file to be ready); five small routines reached through routine words of the game's
// data (the background blend hold and restore, a routine that does nothing and two that return
// their argument); and the scene latch pair.
//
// A panel number whose table word is 0 would go on to call through a record at guest address 0
// after the game's diagnostics; it is refused before anything is called.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "guest/current_panel.h"
#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using P = CurrentPanel;
using Record = PanelRecord;

struct Routine {
  static constexpr std::uint32_t kLatch = 0x146768;
  static constexpr std::uint32_t kArmLatch = 0x1467B8;
  static constexpr std::uint32_t kReset = 0x147880;
  static constexpr std::uint32_t kStart = 0x147890;
  static constexpr std::uint32_t kEnd = 0x147928;
  static constexpr std::uint32_t kStep = 0x147958;
  static constexpr std::uint32_t kHoldBlend = 0x148E60;
  static constexpr std::uint32_t kRestoreBlend = 0x148E88;
  static constexpr std::uint32_t kNothing = 0x148EA0;
  static constexpr std::uint32_t kFirstStep = 0x148EA8;
  static constexpr std::uint32_t kIdentity = 0x148EC8;
};

struct Callee {
  static constexpr std::uint32_t kPanelFile = 0x145388;
  static constexpr std::uint32_t kFileReady = 0x145980;
  static constexpr std::uint32_t kBlendValue = 0x1358E8;
  static constexpr std::uint32_t kSetBlend = 0x1358F8;
};

struct SceneLatch {
  static constexpr std::uint32_t kSourceA = 0x23E258;
  static constexpr std::uint32_t kSourceB = 0x23E268;
  static constexpr std::uint32_t kLatchedA = 0x23E270;
  static constexpr std::uint32_t kLatchedB = 0x23E274;
  static constexpr std::uint32_t kArmed = 0x23E43C;
  static constexpr std::uint32_t kNothingLatched = 0xFFFFFFFF;
};

struct BlendHold {
  static constexpr std::uint32_t kSaved = 0x238798;
  static constexpr std::uint32_t kFirstStep = 0x236528;
  static constexpr std::uint32_t kHeld = 100;
};

constexpr std::uint32_t kNoPanel = 0xFFFFFFFF;
constexpr std::uint32_t kResidentFileReady = 2;

std::uint64_t guest_147880(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(P::kRecord, 0);
  g.store32(P::kNumber, kNoPanel);
  return g.ret();
}

struct Start {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kStartSite = 0x1478E0;
  static constexpr std::uint32_t kFileJump = 0x147920;
};

// a0 panel number: that panel becomes current, its start routine runs and its resident file is
// asked for.
std::uint64_t guest_147890(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Start;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStart:
      break;
    case F::kStartSite + 8:
      goto after_start;
    default:
      raise_unknown_resume_point(Routine::kStart, ctx.pc);
  }
  for (const std::uint32_t word : P::kClearedAtStart) g.store32(word, 0);
  if (ctx.w(kA0) - 1 >= PanelRecordTable::kPanels) return g.ret();
  F::kFrame.open(g);
  g.store32(P::kNumber, ctx.w(kA0));
  g.store32(P::kRecord, g.load32(PanelRecordTable::entry(ctx.w(kA0))));
  if (g.load32(P::kRecord) == 0) {
    throw std::runtime_error(std::string(kPanelWithoutRecordPrefix) + std::to_string(ctx.w(kA0)) +
                             kPanelWithoutRecordSuffix);
  }
  if (!g.call_indirect(g.load32(g.load32(P::kRecord) + Record::kStart), F::kStartSite)) return 0;
after_start : {
  const std::uint32_t file = g.load32(g.load32(P::kRecord) + Record::kFileName);
  F::kFrame.close(g);
  if (file == 0) return g.ret();
  ctx.set_w(kA0, file);
  ctx.set_w(kA1, 0);
}
  return g.tail_jump(Callee::kPanelFile, F::kFileJump);
}

struct End {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kEndSite = 0x147940;
};

// Ends the current panel: its end routine, with a0 to a3 as they came; no panel is current.
std::uint64_t guest_147928(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = End;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kEnd:
      break;
    case F::kEndSite + 8:
      goto after_end;
    default:
      raise_unknown_resume_point(Routine::kEnd, ctx.pc);
  }
  if (g.load32(P::kRecord) == 0) return g.ret();
  F::kFrame.open(g);
  if (!g.call_indirect(g.load32(g.load32(P::kRecord) + Record::kEnd), F::kEndSite)) return 0;
after_end:
  g.store32(P::kRecord, 0);
  F::kFrame.close(g);
  return g.ret();
}

// s0 the packet position.
struct Step {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
};

// a0 packet position: the current panel's step routine once its resident file is ready; v0 the
// next position.
std::uint64_t guest_147958(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Step;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStep:
      break;
    case kPanelStepReadySite + 8:
      goto after_ready;
    case kPanelStepSite + 8:
      goto after_step;
    default:
      raise_unknown_resume_point(Routine::kStep, ctx.pc);
  }
  ctx.r(kV0) = ctx.r(kA0);
  if (g.load32(P::kRecord) == 0) return g.ret();
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (const std::uint32_t file = g.load32(g.load32(P::kRecord) + Record::kFileName); file != 0) {
    ctx.set_w(kA0, file);
    if (!g.call(Callee::kFileReady, kPanelStepReadySite)) return 0;
    goto after_ready;
  }
  goto step;
after_ready:
  if (ctx.w(kV0) != kResidentFileReady) {
    ctx.r(kV0) = ctx.r(kS0);
    goto done;
  }
step:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call_indirect(g.load32(g.load32(P::kRecord) + Record::kStep), kPanelStepSite)) return 0;
after_step:
done:
  F::kFrame.close(g);
  return g.ret();
}

struct HoldBlend {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kValueSite = 0x148E6C;
  static constexpr std::uint32_t kSetJump = 0x148E80;
};

// Keeps the background blend value and raises it to 100.
std::uint64_t guest_148E60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = HoldBlend;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kHoldBlend:
      break;
    case F::kValueSite + 8:
      goto after_value;
    default:
      raise_unknown_resume_point(Routine::kHoldBlend, ctx.pc);
  }
  F::kFrame.open(g);
  g.store32(BlendHold::kFirstStep, 0);
  if (!g.call(Callee::kBlendValue, F::kValueSite)) return 0;
after_value:
  g.store32(BlendHold::kSaved, ctx.w(kV0));
  ctx.set_w(kA0, BlendHold::kHeld);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kSetBlend, F::kSetJump);
}

constexpr std::uint32_t kRestoreJump = 0x148E98;

std::uint64_t guest_148E88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, g.load32(BlendHold::kSaved));
  return g.tail_jump(Callee::kSetBlend, kRestoreJump);
}

std::uint64_t guest_148EA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

std::uint64_t guest_148EA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (g.load32(BlendHold::kFirstStep) == 0) g.store32(BlendHold::kFirstStep, 1);
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

std::uint64_t guest_148EC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// Latches the two source words while nothing is latched, and disarms.
std::uint64_t guest_146768(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (g.load32(SceneLatch::kLatchedA) == SceneLatch::kNothingLatched) {
    g.store32(SceneLatch::kArmed, 0);
    g.store32(SceneLatch::kLatchedA, g.load32(SceneLatch::kSourceA));
    g.store32(SceneLatch::kLatchedB, g.load32(SceneLatch::kSourceB));
  }
  return g.ret();
}

std::uint64_t guest_1467B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(SceneLatch::kArmed, 1);
  return g.ret();
}

}  // namespace

void register_panel_controller(TranslatedFunctionTable& table) {
  table.add(Routine::kLatch, guest_146768);
  table.add(Routine::kArmLatch, guest_1467B8);
  table.add(Routine::kReset, guest_147880);
  table.add(Routine::kStart, guest_147890);
  table.add(Routine::kEnd, guest_147928);
  table.add(Routine::kStep, guest_147958);
  table.add(Routine::kHoldBlend, guest_148E60);
  table.add(Routine::kRestoreBlend, guest_148E88);
  table.add(Routine::kNothing, guest_148EA0);
  table.add(Routine::kFirstStep, guest_148EA8);
  table.add(Routine::kIdentity, guest_148EC8);
}

}  // namespace hq7
