// The game's save-area registry module: the registry's getter, constructor and restore pass, two
// table accessors, and the short forwarders that fetch the manager (or one of its members) and go
// on in a routine of another module.

#include <cstdint>

#include "guest/font_records.h"
#include "guest/save_area_registry.h"
#include "guest/translation_kit.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kTableWord = 0x10B278;
  static constexpr std::uint32_t kFileRecord = 0x10B290;
  static constexpr std::uint32_t kRegistry = 0x10BA78;
  static constexpr std::uint32_t kConstructRegistry = 0x10BB10;
  static constexpr std::uint32_t kRestorePass = 0x10BC78;
  static constexpr std::uint32_t kRestoreSingleton = 0x10BD88;
  static constexpr std::uint32_t kScriptStep = 0x10C4E8;
  static constexpr std::uint32_t kForwardThree = 0x10C690;
  static constexpr std::uint32_t kForwardOne = 0x10C730;
  static constexpr std::uint32_t kSceneEffects = 0x10C760;
  static constexpr std::uint32_t kManagerStep = 0x10C7E0;
  static constexpr std::uint32_t kLinkedLabel = 0x10C898;
  static constexpr std::uint32_t kFadeComplete = 0x10C8D0;
  static constexpr std::uint32_t kControlTransfer = 0x10C8F8;
  static constexpr std::uint32_t kGlyphFade = 0x10C9C0;
};

// Routines of other modules the forwarders reach.
struct Callee {
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kAllocator = 0x10FAD0;
  static constexpr std::uint32_t kScriptDataGetter = 0x1133A8;
  static constexpr std::uint32_t kFontObjectGetter = 0x113460;
  static constexpr std::uint32_t kReadbackGetter = 0x113468;
  static constexpr std::uint32_t kRecordWordGetter = 0x1218F8;
  static constexpr std::uint32_t kScriptStep = 0x112670;
  static constexpr std::uint32_t kForwardedThree = 0x113290;
  static constexpr std::uint32_t kForwardedOne = 0x1132C0;
  static constexpr std::uint32_t kManagerStep = 0x1132D8;
  static constexpr std::uint32_t kSceneEffects = 0x114598;
  static constexpr std::uint32_t kLinkedLabel = 0x10EE18;
  static constexpr std::uint32_t kFadeComplete = 0x117030;
  static constexpr std::uint32_t kModalTransfer = 0x121FC8;
  static constexpr std::uint32_t kMenuTransfer = 0x122118;
  static constexpr std::uint32_t kGlyphFade = 0x16B8A0;
};

// A table of game words that callers read elements 0 and 1 of. The resident files' 128-byte
// records are the texture records the glyph adders draw from.
constexpr std::uint32_t kWordTable = 0x2386F0;
// The glyph fade value, a float.
constexpr std::uint32_t kGlyphFadeWord = 0x235E20;

// ---- accessors -----------------------------------------------------------------------------

// a0 index: v0 = word a0 of the table; a0 is left holding its address.
std::uint64_t guest_10B278(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, kWordTable + 4 * ctx.w(kA0));
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  return g.ret();
}

// a0 index: v0 = a0 = the address of the resident file record.
std::uint64_t guest_10B290(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, GlyphTextures::texture_record(ctx.w(kA0)));
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// ---- the registry --------------------------------------------------------------------------

// a0 object: an empty registry. The entry words stay as they were; v0 too.
std::uint64_t guest_10BB10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t registry = ctx.w(kA0);
  g.store32(registry + SaveAreaRegistry::kOffsetsAssigned, 0);
  g.store32(registry + SaveAreaRegistry::kEntryCount, 0);
  g.store32(registry + SaveAreaRegistry::kVtable, SaveAreaRegistry::kVtableAddress);
  return g.ret();
}

struct RegistryGetter {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kAllocateSite = 0x10BA90;
  static constexpr std::uint32_t kConstructSite = 0x10BA9C;
};

// v0 = the registry, allocated and constructed on first use. The script-data construction
// creates it before any game code runs, so the allocation is never reached in this system.
std::uint64_t guest_10BA78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RegistryGetter;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kAllocateSite + 8:
      goto after_allocate;
    case F::kConstructSite + 8:
      goto after_construct;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kV0, g.load32(kSaveAreaRegistryWord));
  if (ctx.w(kV0) != 0) goto epilogue;
  ctx.set_w(kA0, SaveAreaRegistry::kSize);
  if (!g.call(Callee::kAllocator, F::kAllocateSite)) return 0;
after_allocate:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kConstructRegistry, F::kConstructSite)) return 0;
after_construct:
  g.store32(kSaveAreaRegistryWord, ctx.w(kS0));
  ctx.r(kV0) = ctx.r(kS0);
epilogue:
  F::kFrame.close(g);
  return g.ret();
}

struct RestorePass {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kLoopHead = 0x10BCA0;
  static constexpr std::uint32_t kRestoreSite = 0x10BCC4;
};

// a0 registry, a1 buffer: calls the restore method of every registered object with its place in
// the buffer, reading the count again after each call; v0 = 1. The count is not compared with
// the registry's capacity.
std::uint64_t guest_10BC78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RestorePass;
  using R = SaveAreaRegistry;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRestorePass:
      break;
    case F::kRestoreSite + 8:
      goto after_restore;
    default:
      raise_unknown_resume_point(Routine::kRestorePass, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (static_cast<std::int32_t>(g.load32(ctx.w(kS0) + R::kEntryCount)) <= 0) goto done;
  ctx.r(kS2) = 0;
  for (;;) {
    ctx.set_w(kS3, R::entry(ctx.w(kS0), ctx.w(kS2)));
    ctx.set_w(kA0, g.load32(ctx.w(kS3) + R::kEntryObject));
    ctx.set_w(kA1, ctx.w(kS1) + g.load32(ctx.w(kS3) + R::kEntryOffset));
    ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0) + SaveAreaObject::kVtable) +
                            SaveAreaObject::kRestoreMethod));
    if (!g.call_indirect(ctx.w(kT9), F::kRestoreSite)) return 0;
  after_restore:
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    if (static_cast<std::int32_t>(ctx.w(kS2)) >=
        static_cast<std::int32_t>(g.load32(ctx.w(kS0) + R::kEntryCount))) {
      break;
    }
    g.loop(F::kLoopHead);
  }
done:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

struct RestoreSingleton {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kRegistrySite = 0x10BD94;
  static constexpr std::uint32_t kPassJumpSite = 0x10BDAC;
};

// a1 buffer (a0 is not read): the restore pass over the registry; the reader of save section 1.
std::uint64_t guest_10BD88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RestoreSingleton;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kRegistrySite + 8:
      goto after_registry;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Routine::kRegistry, F::kRegistrySite)) return 0;
after_registry:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kRestorePass, F::kPassJumpSite);
}

// ---- forwarders ----------------------------------------------------------------------------

// The forwarders without arguments of their own: a 16-byte frame with ra at sp+0, the manager
// getter's call at the entry + 8, and a tail jump to the target with a0 = the manager plus an
// offset.
struct ManagerForward {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kGetterSite = 8;
};

template <std::uint32_t kEntry, std::uint32_t kTarget, std::uint32_t kJumpSite,
          std::uint32_t kManagerOffset>
std::uint64_t forward_manager(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ManagerForward;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + F::kGetterSite + 8:
      goto after_manager;
    default:
      break;
  }
  F::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + F::kGetterSite)) return 0;
after_manager:
  ctx.set_w(kA0, ctx.w(kV0) + kManagerOffset);
  F::kFrame.close(g);
  return g.tail_jump(kTarget, kJumpSite);
}

// The manager's script step.
std::uint64_t guest_10C4E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return forward_manager<Routine::kScriptStep, Callee::kScriptStep, 0x10C500, 0>(token, ctx,
                                                                                 memory);
}

// The scene effects record embedded in the manager.
std::uint64_t guest_10C760(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return forward_manager<Routine::kSceneEffects, Callee::kSceneEffects, 0x10C778,
                         ManagerRecord::kSceneEffectSlots>(token, ctx, memory);
}

std::uint64_t guest_10C7E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return forward_manager<Routine::kManagerStep, Callee::kManagerStep, 0x10C7F8, 0>(token, ctx,
                                                                                   memory);
}

struct ForwardThree {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kGetterSite = 0x10C6AC;
  static constexpr std::uint32_t kJumpSite = 0x10C6D4;
};

// a0..a2: 0x113290 with the manager and a0..a2 as a1..a3.
std::uint64_t guest_10C690(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ForwardThree;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kGetterSite + 8:
      goto after_manager;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Callee::kManagerGetter, F::kGetterSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = ctx.r(kS2);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kForwardedThree, F::kJumpSite);
}

// The forwarders of one argument: a 16-byte frame keeping it in s0 (at sp+0, ra at sp+8), then
// the manager getter and any further getter on its result, then a tail jump with a0 = the last
// getter's result and a1 = the argument.
struct ArgumentForward {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
};

struct ForwardOne {
  static constexpr std::uint32_t kGetterSite = 0x10C73C;
  static constexpr std::uint32_t kJumpSite = 0x10C754;
};

// a0: 0x1132C0 with the manager and a0 as a1.
std::uint64_t guest_10C730(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = ArgumentForward;
  using F = ForwardOne;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kGetterSite + 8:
      goto after_manager;
    default:
      break;
  }
  A::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, F::kGetterSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  A::kFrame.close(g);
  return g.tail_jump(Callee::kForwardedOne, F::kJumpSite);
}

struct LinkedLabel {
  static constexpr std::uint32_t kGetterSite = 0x10C8A4;
  static constexpr std::uint32_t kScriptDataSite = 0x10C8AC;
  static constexpr std::uint32_t kJumpSite = 0x10C8C4;
};

// a0 label name: the script data's linked-label lookup on it, 0 or the linked label's name.
std::uint64_t guest_10C898(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = ArgumentForward;
  using F = LinkedLabel;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kGetterSite + 8:
      goto after_manager;
    case F::kScriptDataSite + 8:
      goto after_script_data;
    default:
      break;
  }
  A::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, F::kGetterSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptDataGetter, F::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  A::kFrame.close(g);
  return g.tail_jump(Callee::kLinkedLabel, F::kJumpSite);
}

// The forwarders of a manager member: a 16-byte frame with ra at sp+0, the manager getter's call
// at the entry + 8 and the member getter's at the entry + 16, then a tail jump with a0 = the
// member. The glyph fade also hands on the fade value in f12.
struct MemberForward {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kGetterSite = 8;
  static constexpr std::uint32_t kMemberSite = 16;
};

template <std::uint32_t kEntry, std::uint32_t kMemberGetter, std::uint32_t kTarget,
          std::uint32_t kJumpSite, bool kWithFadeValue>
std::uint64_t forward_member(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MemberForward;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + F::kGetterSite + 8:
      goto after_manager;
    case kEntry + F::kMemberSite + 8:
      goto after_member;
    default:
      break;
  }
  F::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + F::kGetterSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(kMemberGetter, kEntry + F::kMemberSite)) return 0;
after_member:
  ctx.r(kA0) = ctx.r(kV0);
  if constexpr (kWithFadeValue) ctx.fpr[kF12] = g.load32(kGlyphFadeWord);
  F::kFrame.close(g);
  return g.tail_jump(kTarget, kJumpSite);
}

// The scene fade's completion callback: 0x117030 on the manager's word +4.
std::uint64_t guest_10C8D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return forward_member<Routine::kFadeComplete, Callee::kReadbackGetter, Callee::kFadeComplete,
                        0x10C8F0, false>(token, ctx, memory);
}

// The font object's glyph fade from the fade value; the dispatcher hands the value's bits and the
// font object to the native glyph fade.
std::uint64_t guest_10C9C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return forward_member<Routine::kGlyphFade, Callee::kFontObjectGetter, Callee::kGlyphFade,
                        0x10C9EC, true>(token, ctx, memory);
}

struct ControlTransfer {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kGetterSite = 0x10C908;
  static constexpr std::uint32_t kModalActiveSite = 0x10C914;
  static constexpr std::uint32_t kModalJumpSite = 0x10C934;
  static constexpr std::uint32_t kMenuActiveSite = 0x10C93C;
  static constexpr std::uint32_t kMenuJumpSite = 0x10C95C;
};

// a0 x: hands the control transfer to the first active of the manager's two context objects;
// v0 = 0 when neither is active.
std::uint64_t guest_10C8F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ControlTransfer;
  using M = ManagerRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kGetterSite + 8:
      goto after_manager;
    case F::kModalActiveSite + 8:
      goto after_modal_active;
    case F::kMenuActiveSite + 8:
      goto after_menu_active;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, F::kGetterSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS1) + M::kModalObjectFirst));
  if (!g.call(Callee::kRecordWordGetter, F::kModalActiveSite)) return 0;
after_modal_active:
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kA0, g.load32(ctx.w(kS1) + M::kModalObjectFirst));
    ctx.r(kA1) = ctx.r(kS0);
    F::kFrame.close(g);
    return g.tail_jump(Callee::kModalTransfer, F::kModalJumpSite);
  }
  ctx.set_w(kA0, g.load32(ctx.w(kS1) + M::kSystemMenuObject));
  if (!g.call(Callee::kRecordWordGetter, F::kMenuActiveSite)) return 0;
after_menu_active:
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kA0, g.load32(ctx.w(kS1) + M::kSystemMenuObject));
    ctx.r(kA1) = ctx.r(kS0);
    F::kFrame.close(g);
    return g.tail_jump(Callee::kMenuTransfer, F::kMenuJumpSite);
  }
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_save_area_forwarders(TranslatedFunctionTable& table) {
  table.add(Routine::kTableWord, guest_10B278);
  table.add(Routine::kFileRecord, guest_10B290);
  table.add(Routine::kRegistry, guest_10BA78);
  table.add(Routine::kConstructRegistry, guest_10BB10);
  table.add(Routine::kRestorePass, guest_10BC78);
  table.add(Routine::kRestoreSingleton, guest_10BD88);
  table.add(Routine::kScriptStep, guest_10C4E8);
  table.add(Routine::kForwardThree, guest_10C690);
  table.add(Routine::kForwardOne, guest_10C730);
  table.add(Routine::kSceneEffects, guest_10C760);
  table.add(Routine::kManagerStep, guest_10C7E0);
  table.add(Routine::kLinkedLabel, guest_10C898);
  table.add(Routine::kFadeComplete, guest_10C8D0);
  table.add(Routine::kControlTransfer, guest_10C8F8);
  table.add(Routine::kGlyphFade, guest_10C9C0);
}

}  // namespace hq7
