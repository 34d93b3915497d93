// The script data object's label lookup: the SCR symbol of a label name in one script block.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

constexpr int kS1 = 17;
constexpr int kS2 = 18;
constexpr int kS3 = 19;

struct LabelLookup {
  static constexpr std::uint32_t kEntry = 0x10F820;
  static constexpr std::uint32_t kLabelHash = 0x10F628;
  static constexpr std::uint32_t kStringCompare = 0x1FDA0C;
  static constexpr std::uint32_t kHashSite = 0x10F83C;
  static constexpr std::uint32_t kLoopHead = 0x10F85C;
  static constexpr std::uint32_t kCompareSite = 0x10F864;
  static constexpr std::uint32_t kFrame = 48;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveS2 = 16;
  static constexpr std::uint32_t kSaveS3 = 24;
  static constexpr std::uint32_t kSaveRa = 32;
};

// ScriptData: SCR block i at +8 + 4i. SCR block: bucket words at +48. SCRSymbol: +0 link, +8 name.
constexpr std::uint32_t kScriptBlocks = 8;
constexpr std::uint32_t kBlockBuckets = 48;
constexpr std::uint32_t kSymbolName = 8;

// The native twin's refusals of a label that the block does not hold. The game's walk has no end
// test and would step from address 0, or on its last record, until the branch budget ran out.
constexpr char kNullBucketMessage[] = "10f820 requires a present label: null bucket";
constexpr char kTerminalMismatchMessage[] =
    "10f820 requires a present label: terminal record mismatch";

}  // namespace

std::uint64_t ScriptLabelLookup(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LabelLookup;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kHashSite + 8:
      goto after_hash;
    case L::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  g.reserve_frame(L::kFrame);
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveS2, ctx.r(kS2));
  g.store64(g.sp() + L::kSaveS3, ctx.r(kS3));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kA1) = ctx.r(kA2);
  if (!g.call(L::kLabelHash, L::kHashSite)) return 0;
after_hash:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + kScriptBlocks + 4 * ctx.w(kS1)));
  ctx.set_w(kS3, g.load32(ctx.w(kV1) + kBlockBuckets + 4 * ctx.w(kV0)));
  if (ctx.w(kS3) == 0) throw std::runtime_error(kNullBucketMessage);

compare:
  ctx.set_w(kA0, ctx.w(kS3) + kSymbolName);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(L::kStringCompare, L::kCompareSite)) return 0;
after_compare:
  if (ctx.r(kV0) != 0) {
    ctx.set_w(kV1, g.load16(ctx.w(kS3)));
    if (ctx.w(kV1) == 0) throw std::runtime_error(kTerminalMismatchMessage);
    ctx.set_w(kS3, ctx.w(kS3) + ctx.w(kV1));
    g.loop(L::kLoopHead);
    goto compare;
  }
  ctx.r(kV0) = ctx.r(kS3);
  ctx.r(kRa) = g.load64(g.sp() + L::kSaveRa);
  ctx.r(kS3) = g.load64(g.sp() + L::kSaveS3);
  ctx.r(kS2) = g.load64(g.sp() + L::kSaveS2);
  ctx.r(kS1) = g.load64(g.sp() + L::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + L::kSaveS0);
  g.release_frame(L::kFrame);
  return g.ret();
}

void register_script_data(TranslatedFunctionTable& table) {
  table.add(LabelLookup::kEntry, ScriptLabelLookup);
}

}  // namespace hq7
