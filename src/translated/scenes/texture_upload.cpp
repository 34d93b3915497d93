// The game's GS texture upload routines: they build, in guest memory at their callers'
// addresses, a texture's TEX0 register value and the DMA chain that uploads its pixels from main
// memory into GS local memory (DMA tags, VIF DIRECT transfers and GIF tags in A+D and IMAGE
// mode), and the completed TEX0 value with the texture's attribute words. Nothing here touches
// the GS: only packet and register words are written.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kUploadChain = 0x1591F0;
  static constexpr std::uint32_t kResetPalette = 0x159778;
  static constexpr std::uint32_t kResetTexture = 0x159790;
  static constexpr std::uint32_t kTexture = 0x159AB8;
  static constexpr std::uint32_t kCompleteTex0 = 0x159BF8;
};

// A texture record: the TEX0 value built so far and whether the texture is indexed.
struct TextureRecord {
  static constexpr std::uint32_t kTex0 = 0;
  static constexpr std::uint32_t kIndexed = 8;
};

// A palette record: the palette's TEX0 bits, a cleared word and a word set to 2.
struct PaletteRecord {
  static constexpr std::uint32_t kTex0 = 0;
  static constexpr std::uint32_t kCleared = 8;
  static constexpr std::uint32_t kMode = 12;
  static constexpr std::uint32_t kModeValue = 2;
};

// A texture descriptor: the pixels' address, TBW and PSM, the destination rectangle (x, y,
// width, height) and the signed log2 sizes TW and TH.
struct TextureDescriptor {
  static constexpr std::uint32_t kPixels = 0;
  static constexpr std::uint32_t kFormatWord = 4;
  static constexpr std::uint32_t kBufferWidth = 4;
  static constexpr std::uint32_t kFormat = 6;
  static constexpr std::uint32_t kRectangle = 8;
  static constexpr std::uint32_t kWidthLog = 24;
  static constexpr std::uint32_t kHeightLog = 26;
};

// The transfer record: the destination's buffer width and format, then its base pointer.
struct TransferRecord {
  static constexpr std::uint32_t kBufferWidth = 0;
  static constexpr std::uint32_t kFormat = 2;
  static constexpr std::uint32_t kBase = 4;
};

// The rectangle words.
struct Rectangle {
  static constexpr std::uint32_t kX = 0;
  static constexpr std::uint32_t kY = 4;
  static constexpr std::uint32_t kWidth = 8;
  static constexpr std::uint32_t kHeight = 12;
};

// The game's quadwords-per-256-pixels factors, by PSM & 7.
constexpr std::uint32_t kSizeFactors = 0x22CC40;

// The chain's words.
struct Chain {
  static constexpr std::uint64_t kHeaderTag = 0x10000006;  // DMA cnt, QWC 6
  static constexpr std::uint32_t kHeaderDirect = 0x50000006;
  static constexpr std::uint64_t kRegisterTag = 0x1000000000008004;  // NLOOP 4, EOP, NREG 1
  static constexpr std::uint64_t kAddressData = 0x0E;
  static constexpr std::uint64_t kBitBltBuf = 0x50;
  static constexpr std::uint64_t kTrxPos = 0x51;
  static constexpr std::uint64_t kTrxReg = 0x52;
  static constexpr std::uint64_t kTrxDir = 0x53;
  static constexpr std::uint64_t kImageTag = 0x0800000000008000;  // EOP, FLG IMAGE
  static constexpr std::uint32_t kRefTag = 0x30000000;
  static constexpr std::uint32_t kDirect = 0x50000000;
  static constexpr std::uint32_t kCarryTag = 0x10000001;  // DMA cnt, QWC 1
  static constexpr std::uint32_t kAddressMask = 0x0FFFFFFF;
  // The quadwords of one piece, and the largest count sent in one part.
  static constexpr std::uint32_t kPiece = 0x7FF0;
  static constexpr std::uint32_t kPieceBytes = 16 * kPiece;
  static constexpr std::uint32_t kQuadword = 16;
};

void store_quad(GuestCode& g, std::uint32_t at, std::uint64_t low, std::uint64_t high) {
  g.store64(at, low);
  g.store64(at + 8, high);
}
void store_words(GuestCode& g, std::uint32_t at, std::uint32_t w0, std::uint32_t w1,
                 std::uint32_t w2, std::uint32_t w3) {
  g.store32(at, w0);
  g.store32(at + 4, w1);
  g.store32(at + 8, w2);
  g.store32(at + 12, w3);
}

// The IMAGE tag and the DMA ref quadword of a part of `count` quadwords from `pixels` at `at`;
// the address after them.
std::uint32_t store_image_part(GuestCode& g, std::uint32_t at, std::uint32_t count,
                               std::uint32_t pixels) {
  store_quad(g, at, Chain::kImageTag | count, 0);
  store_words(g, at + Chain::kQuadword, Chain::kRefTag | count, pixels & Chain::kAddressMask, 0,
              Chain::kDirect | count);
  return at + 2 * Chain::kQuadword;
}

constexpr std::uint32_t kPieceLoopHead = 0x159300;

// a0 packet, a1 transfer record, a2 pixels, a3 the rectangle's words: the upload chain at a0;
// v0 = the address after it. An image of 0x7FF1 quadwords or more goes in pieces of 0x7FF0.
std::uint64_t guest_1591F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t at = ctx.w(kA0);
  const std::uint32_t transfer = ctx.w(kA1);
  std::uint32_t pixels = ctx.w(kA2);
  const std::uint32_t rectangle = ctx.w(kA3);
  const std::uint64_t buffer_width = g.load16(transfer + TransferRecord::kBufferWidth);
  const std::uint16_t format = g.load16(transfer + TransferRecord::kFormat);
  const std::uint64_t base = g.load32(transfer + TransferRecord::kBase);
  const std::uint32_t width = g.load32(rectangle + Rectangle::kWidth);
  const std::uint32_t height = g.load32(rectangle + Rectangle::kHeight);
  store_quad(g, at, Chain::kHeaderTag, std::uint64_t{Chain::kHeaderDirect} << 32);
  store_quad(g, at + 16, Chain::kRegisterTag, Chain::kAddressData);
  store_quad(g, at + 32, base << 32 | buffer_width << 48 | std::uint64_t{format} << 56,
             Chain::kBitBltBuf);
  store_quad(g, at + 48,
             std::uint64_t{g.load32(rectangle + Rectangle::kX)} << 32 |
                 std::uint64_t{g.load32(rectangle + Rectangle::kY)} << 48,
             Chain::kTrxPos);
  store_quad(g, at + 64, width | std::uint64_t{height} << 32, Chain::kTrxReg);
  store_quad(g, at + 80, 0, Chain::kTrxDir);
  at += 96;
  const std::uint32_t factor = g.load32(kSizeFactors + 4 * (format & 7u));
  auto count = static_cast<std::int32_t>(width * height * factor) >> 8;
  while (count >= static_cast<std::int32_t>(Chain::kPiece + 1)) {
    at = store_image_part(g, at, Chain::kPiece, pixels);
    store_words(g, at, Chain::kCarryTag, 0, 0, Chain::kDirect | 1);
    at += Chain::kQuadword;
    pixels += Chain::kPieceBytes;
    count -= static_cast<std::int32_t>(Chain::kPiece);
    g.loop(kPieceLoopHead);
  }
  ctx.set_w(kV0, store_image_part(g, at, static_cast<std::uint32_t>(count), pixels));
  return g.ret();
}

struct Texture {
  static constexpr GuestFrame kFrame{32, {{kRa, 16}}};
  static constexpr std::uint32_t kTransfer = 0;
  static constexpr std::uint32_t kChainSite = 0x159BC8;
};

// The formats whose low three bits are 3 or 4 are indexed.
bool indexed_format(std::uint32_t format) { return ((format - 3) & 7) < 2; }

// a0 packet, a1 texture record, a2 texture descriptor, a3 TBP0: the TEX0 value and the palette
// flag into the texture record, then the upload chain at a0; v0 = the address after the chain.
std::uint64_t guest_159AB8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Texture;
  using D = TextureDescriptor;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kTexture:
      break;
    case F::kChainSite + 8:
      goto after_chain;
    default:
      raise_unknown_resume_point(Routine::kTexture, ctx.pc);
  }
  F::kFrame.open(g);
  {
    const std::uint32_t descriptor = ctx.w(kA2);
    const std::uint16_t format = g.load16(descriptor + D::kFormat);
    const auto width_log =
        static_cast<std::int64_t>(static_cast<std::int16_t>(g.load16(descriptor + D::kWidthLog)));
    const auto height_log =
        static_cast<std::int64_t>(static_cast<std::int16_t>(g.load16(descriptor + D::kHeightLog)));
    const std::uint64_t tex0 =
        ctx.r(kA3) | std::uint64_t{g.load16(descriptor + D::kBufferWidth)} << 14 |
        std::uint64_t{format} << 20 | static_cast<std::uint64_t>(width_log) << 26 |
        static_cast<std::uint64_t>(height_log) << 30;
    g.store64(ctx.w(kA1) + TextureRecord::kTex0, tex0);
    g.store32(ctx.w(kA1) + TextureRecord::kIndexed, indexed_format(format) ? 1 : 0);
    g.store32(g.sp() + F::kTransfer, g.load32(descriptor + D::kFormatWord));
    g.store32(g.sp() + F::kTransfer + TransferRecord::kBase, ctx.w(kA3));
    ctx.set_w(kA1, g.sp() + F::kTransfer);
    ctx.set_w(kA2, g.load32(descriptor + D::kPixels));
    ctx.set_w(kA3, descriptor + D::kRectangle);
  }
  if (!g.call(Routine::kUploadChain, F::kChainSite)) return 0;
after_chain:
  F::kFrame.close(g);
  return g.ret();
}

// a0 palette record.
std::uint64_t guest_159778(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = PaletteRecord;
  GuestCode g(token, ctx, memory);
  g.store64(ctx.w(kA0) + P::kTex0, 0);
  g.store32(ctx.w(kA0) + P::kCleared, 0);
  g.store32(ctx.w(kA0) + P::kMode, P::kModeValue);
  return g.ret();
}

// a0 texture record.
std::uint64_t guest_159790(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store64(ctx.w(kA0) + TextureRecord::kTex0, 0);
  g.store32(ctx.w(kA0) + TextureRecord::kIndexed, 0);
  return g.ret();
}

// a0 three 64-bit output words, a1 texture record, a2 palette record, a3 attribute record: the
// texture's TEX0 with the attribute's top 16 bits moved to bits 34 to 49 and, for an indexed
// texture, the palette's bits; then the attribute record's two words.
std::uint64_t guest_159BF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t texture = ctx.w(kA1);
  const std::uint32_t attribute = ctx.w(kA3);
  const std::uint64_t first = g.load64(attribute);
  std::uint64_t tex0 =
      g.load64(texture + TextureRecord::kTex0) | (first & 0xFFFF000000000000) >> 14;
  if (g.load32(texture + TextureRecord::kIndexed) != 0) {
    tex0 |= g.load64(ctx.w(kA2) + PaletteRecord::kTex0);
  }
  g.store64(ctx.w(kA0), tex0);
  g.store64(ctx.w(kA0) + 8, first);
  g.store64(ctx.w(kA0) + 16, g.load64(attribute + 8));
  return g.ret();
}

}  // namespace

void register_texture_upload(TranslatedFunctionTable& table) {
  table.add(Routine::kUploadChain, guest_1591F0);
  table.add(Routine::kResetPalette, guest_159778);
  table.add(Routine::kResetTexture, guest_159790);
  table.add(Routine::kTexture, guest_159AB8);
  table.add(Routine::kCompleteTex0, guest_159BF8);
}

}  // namespace hq7
