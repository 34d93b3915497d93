// The scene module's panel packet builders and panel wrappers. The builders write command
// packets for the console's graphics chain into guest memory (DMA tags, VIF codes, GIF tags and
// GS register writes in A+D form): the TEX0 value, the textured sprite, the one-register packet,
// the image upload of one slice, the texture transfer in slices and the register list. Nothing
// consumes the packets in hardware; the native panel code reads the words it needs from them.
// The wrappers forward to the panel routines: the culprit panel's opening with its code list
// turned into cell kinds, the memory panel's opening, the pointer hot-spot routines, the panel
// controller and a routine that returns at once.
//
// The code list's local copy holds 64 words; a longer list would run over the saved return
// address, so a count above 64 is refused before anything is stored.

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kCodeList = 0x135B50;
  static constexpr std::uint32_t kMemoryPanel = 0x135BF8;
  static constexpr std::uint32_t kPointerReset = 0x135C30;
  static constexpr std::uint32_t kHotSpotValue = 0x135C60;
  static constexpr std::uint32_t kPanelController = 0x135C78;
  static constexpr std::uint32_t kNothing = 0x135C90;
  static constexpr std::uint32_t kTex0 = 0x135CC0;
  static constexpr std::uint32_t kSprite = 0x135CF8;
  static constexpr std::uint32_t kOneRegister = 0x1361F0;
  static constexpr std::uint32_t kImageUpload = 0x136258;
  static constexpr std::uint32_t kTransfer = 0x1363C8;
  static constexpr std::uint32_t kRegisterList = 0x136548;
};

// The routines outside this module that the wrappers reach.
struct Callee {
  static constexpr std::uint32_t kCulpritPanel = 0x14B0B0;
  static constexpr std::uint32_t kMemoryPanel = 0x14CD10;
  static constexpr std::uint32_t kPointerResetWrapper = 0x14D538;
  static constexpr std::uint32_t kHotSpotValue = 0x14D498;
  static constexpr std::uint32_t kPanelController = 0x147890;
};

// Words of the packets.
struct Packet {
  static constexpr std::uint32_t kQuadword = 16;
  static constexpr std::uint32_t kDmaCnt = 0x10000000;
  static constexpr std::uint32_t kDmaRef = 0x30000000;
  static constexpr std::uint32_t kVifFlush = 0x11000000;
  static constexpr std::uint32_t kVifDirect = 0x50000000;
  static constexpr std::uint32_t kGifEop = 0x8000;
  static constexpr std::uint32_t kGifOneRegister = 0x10000000;  // NREG 1 in the tag's high word
  static constexpr std::uint32_t kGifImage = 0x08000000;        // FLG image
  static constexpr std::uint32_t kAddressData = 0x0E;
};

// GS register numbers.
struct Gs {
  static constexpr std::uint32_t kPrim = 0x00;
  static constexpr std::uint32_t kRgbaq = 0x01;
  static constexpr std::uint32_t kUv = 0x03;
  static constexpr std::uint32_t kXyz2 = 0x05;
  static constexpr std::uint32_t kTex0 = 0x06;
  static constexpr std::uint32_t kClamp = 0x08;
  static constexpr std::uint32_t kTex1 = 0x14;
  static constexpr std::uint32_t kPrModeCont = 0x1A;
  static constexpr std::uint32_t kTexFlush = 0x3F;
  static constexpr std::uint32_t kBitBltBuf = 0x50;
  static constexpr std::uint32_t kTrxPos = 0x51;
  static constexpr std::uint32_t kTrxReg = 0x52;
  static constexpr std::uint32_t kTrxDir = 0x53;
};

// The stack arguments of the caller: the ninth argument at the caller's sp, each next 8 bytes
// above.
std::uint32_t stack_argument(GuestCode& g, std::uint32_t n) {
  return g.load32(g.sp() + 8 * (n - 1));
}

void store_words(GuestCode& g, std::uint32_t at, std::uint32_t w0, std::uint32_t w1,
                 std::uint32_t w2, std::uint32_t w3) {
  g.store32(at, w0);
  g.store32(at + 4, w1);
  g.store32(at + 8, w2);
  g.store32(at + 12, w3);
}

// One A+D quadword: 64 bits of data, then the register number.
void store_register(GuestCode& g, std::uint32_t at, std::uint32_t reg, std::uint32_t low,
                    std::uint32_t high = 0) {
  store_words(g, at, low, high, reg, 0);
}

std::uint32_t halves(std::uint32_t low, std::uint32_t high) {
  return (low & 0xFFFF) | (high & 0xFFFF) << 16;
}

// ---- the builders ------------------------------------------------------------------------------

// a0 destination, a1 texture base, a2 buffer width, a3 log2 width, t0 log2 height, t1 format.
std::uint64_t guest_135CC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t destination = ctx.w(kA0);
  const std::uint32_t height_log = ctx.w(kT0);
  g.store32(destination + 4, height_log >> 2);
  g.store32(destination, ctx.w(kA1) >> 6 | (ctx.w(kA2) & ~std::uint32_t{0x3F}) << 8 |
                             ctx.w(kT1) << 20 | ctx.w(kA3) << 26 | height_log << 30);
  return g.ret();
}

// The sprite packet's arguments on the caller's stack.
struct SpriteArgument {
  static constexpr std::uint32_t kBottom = 1;
  static constexpr std::uint32_t kTex0Low = 2;
  static constexpr std::uint32_t kTex0High = 3;
  static constexpr std::uint32_t kTex1Low = 4;
  static constexpr std::uint32_t kTex1High = 5;
  static constexpr std::uint32_t kColour = 6;
  static constexpr std::uint32_t kZ = 7;
  static constexpr std::uint32_t kPrimSet = 8;
  static constexpr std::uint32_t kPrimClear = 9;
  static constexpr std::uint32_t kContext = 10;
};

constexpr std::uint32_t kSpritePrim = 0x116;  // sprite, textured, UV coordinates
constexpr std::uint32_t kContextPrimBit = 512;
constexpr std::uint32_t kScreenOffsetX = 0x6C00;
constexpr std::uint32_t kScreenOffsetY = 0x7900;
// The word of the game's data that gives RGBAQ its Q.
constexpr std::uint32_t kSpriteQ = 0x235FE8;
constexpr std::uint32_t kSpritePacketSize = 256;

// a0 packet, a1 x and a2 y in 1/16 pixel, a3 width and t0 height in pixels, t1..t3 left, top and
// right texels, the rest on the stack: the 256-byte textured sprite; v0 = a0 + 256.
std::uint64_t guest_135CF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = SpriteArgument;
  GuestCode g(token, ctx, memory);
  const std::uint32_t p = ctx.w(kA0);
  const std::uint32_t x = ctx.w(kA1);
  const std::uint32_t y = ctx.w(kA2);
  const std::uint32_t width = ctx.w(kA3);
  const std::uint32_t height = ctx.w(kT0);
  const std::uint32_t left = ctx.w(kT1);
  const std::uint32_t top = ctx.w(kT2);
  const std::uint32_t right = ctx.w(kT3);
  const std::uint32_t bottom = stack_argument(g, A::kBottom);
  const std::uint32_t colour = stack_argument(g, A::kColour);
  const std::uint32_t z = stack_argument(g, A::kZ);
  const std::uint32_t context = stack_argument(g, A::kContext);
  const std::uint32_t prim =
      ((kSpritePrim + kContextPrimBit * context) | stack_argument(g, A::kPrimSet)) &
      ~stack_argument(g, A::kPrimClear);
  const std::uint32_t q = g.load32(kSpriteQ);

  store_words(g, p, Packet::kDmaCnt | 15, 0, 0, 0);
  store_words(g, p + 16, 0, 0, 0, Packet::kVifDirect | 14);
  store_words(g, p + 32, 2, Packet::kGifOneRegister, Packet::kAddressData, 0);
  store_register(g, p + 48, Gs::kPrModeCont, 1);
  store_register(g, p + 64, Gs::kPrim, prim);
  store_words(g, p + 80, Packet::kGifEop | 10, Packet::kGifOneRegister, Packet::kAddressData, 0);
  store_register(g, p + 96, Gs::kTexFlush, 0);
  store_register(g, p + 112, Gs::kTex1 + context, stack_argument(g, A::kTex1Low),
                 stack_argument(g, A::kTex1High));
  store_register(g, p + 128, Gs::kTex0 + context, stack_argument(g, A::kTex0Low),
                 stack_argument(g, A::kTex0High));
  store_register(g, p + 144, Gs::kClamp + context, (right - 1) << 14 | 0xA, (bottom - 1) << 2);
  store_register(g, p + 160, Gs::kRgbaq, colour, q);
  store_register(g, p + 176, Gs::kUv, halves(16 * left + 8, 16 * top + 8));
  store_register(g, p + 192, Gs::kXyz2, halves(x + kScreenOffsetX, y + kScreenOffsetY), z);
  store_register(g, p + 208, Gs::kRgbaq, colour, q);
  store_register(g, p + 224, Gs::kUv, halves(16 * right + 8, 16 * bottom + 8));
  store_register(g, p + 240, Gs::kXyz2,
                 halves(x + 16 * width + kScreenOffsetX, y + 16 * height + kScreenOffsetY), z);
  ctx.set_w(kV0, p + kSpritePacketSize);
  return g.ret();
}

constexpr std::uint32_t kOneRegisterSize = 64;

// a0 packet, a1 register, a2 and a3 the data's low and high words; v0 = a0 + 64.
std::uint64_t guest_1361F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t p = ctx.w(kA0);
  store_words(g, p, Packet::kDmaCnt | 3, 0, 0, 0);
  store_words(g, p + 16, 0, 0, 0, Packet::kVifDirect | 2);
  store_words(g, p + 32, Packet::kGifEop | 1, Packet::kGifOneRegister, Packet::kAddressData, 0);
  store_register(g, p + 48, ctx.w(kA1), ctx.w(kA2), ctx.w(kA3));
  ctx.set_w(kV0, p + kOneRegisterSize);
  return g.ret();
}

struct ImageUpload {
  static constexpr std::uint32_t kDestinationY = 1;
  static constexpr std::uint32_t kQuadwords = 2;
  static constexpr std::uint32_t kSize = 192;
  static constexpr std::uint32_t kFlushJump = 0x1363B8;
};

// a0 packet, a1 source, a2 destination base, a3 format, t0 destination buffer width, t1 width,
// t2 rows, t3 destination x, stack 1 destination y, stack 2 quadwords: the upload of one slice,
// then the TEXFLUSH packet; v0 = a0 + 256.
std::uint64_t guest_136258(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ImageUpload;
  GuestCode g(token, ctx, memory);
  const std::uint32_t p = ctx.w(kA0);
  const std::uint32_t format = ctx.w(kA3);
  std::uint32_t quadwords = stack_argument(g, F::kQuadwords);
  if (quadwords == 0) quadwords = 1;
  store_words(g, p, Packet::kDmaCnt | 10, 0, 0, 0);
  store_words(g, p + 16, 0, 0, 0, Packet::kVifFlush);
  store_words(g, p + 32, 0, 0, 0, Packet::kVifDirect | 7);
  store_words(g, p + 48, 5, Packet::kGifOneRegister, Packet::kAddressData, 0);
  store_register(g, p + 64, Gs::kTexFlush, 0);
  store_register(g, p + 80, Gs::kBitBltBuf, format << 24,
                 ctx.w(kA2) >> 6 | (ctx.w(kT0) >> 6) << 16 | format << 24);
  store_register(g, p + 96, Gs::kTrxPos, 0, ctx.w(kT3) | stack_argument(g, F::kDestinationY) << 16);
  store_register(g, p + 112, Gs::kTrxReg, ctx.w(kT1), ctx.w(kT2));
  store_register(g, p + 128, Gs::kTrxDir, 0);
  store_words(g, p + 144, quadwords | Packet::kGifEop, Packet::kGifImage, 0, 0);
  store_words(g, p + 160, 0, 0, 0, Packet::kVifDirect | quadwords);
  store_words(g, p + 176, Packet::kDmaRef | quadwords, ctx.w(kA1), 0, 0);
  ctx.set_w(kA0, p + F::kSize);
  ctx.set_w(kA1, Gs::kTexFlush);
  ctx.set_w(kA2, 0);
  ctx.set_w(kA3, 0);
  return g.tail_jump(Routine::kOneRegister, F::kFlushJump);
}

// s0 the packet's end, s1 the source, s2 the base, s3 the format, s4 the buffer width, s5 the
// width, s6 the rows left, s7 the destination x, fp the destination y; the pixel shift at +16.
// The outgoing stack arguments of the slice's upload at +0 and +8.
struct Transfer {
  static constexpr GuestFrame kFrame{112,
                                     {{kS0, 32},
                                      {kS1, 40},
                                      {kS2, 48},
                                      {kS3, 56},
                                      {kS4, 64},
                                      {kS5, 72},
                                      {kS6, 80},
                                      {kS7, 88},
                                      {kFp, 96},
                                      {kRa, 104}}};
  static constexpr std::uint32_t kShift = 16;
  static constexpr std::uint32_t kDivisionBreak = 0x136400;
  // After the set-up, before the first TEXFLUSH.
  static constexpr std::uint32_t kSetUpDone = 0x136438;
  static constexpr std::uint32_t kFlushSite = 0x136444;
  static constexpr std::uint32_t kLoopHead = 0x136454;
  static constexpr std::uint32_t kUploadSite = 0x1364A8;
  static constexpr std::uint32_t kFinalFlushJump = 0x136538;
  static constexpr std::uint32_t kSliceRows = 112;
};

std::uint32_t pixel_shift(std::uint32_t format) {
  switch (format) {
    case 2:
      return 1;
    case 19:
    case 27:
      return 2;
    case 20:
    case 36:
    case 44:
      return 3;
    default:
      return 0;
  }
}

// a0 packet, a1 source, a2 destination base, a3 format, t0 destination buffer width, t1 width,
// t2 height, t3 destination x, stack 1 destination y: a TEXFLUSH, the uploads of slices of at
// most 112 rows, and a TEXFLUSH again; v0 = the end of the packets.
std::uint64_t guest_1363C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Transfer;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kTransfer:
      break;
    case F::kSetUpDone:
      goto set_up_done;
    case F::kFlushSite + 8:
      goto after_flush;
    case F::kLoopHead:
      goto loop_head;
    case F::kUploadSite + 8:
      goto after_upload;
    default:
      raise_unknown_resume_point(Routine::kTransfer, ctx.pc);
  }
  {
    const std::uint32_t destination_y = stack_argument(g, 1);
    F::kFrame.open(g);
    if (4 * ctx.w(kT1) == 0) g.brk(F::kDivisionBreak);
    ctx.r(kS0) = ctx.r(kA0);
    ctx.r(kS1) = ctx.r(kA1);
    ctx.r(kS2) = ctx.r(kA2);
    ctx.r(kS3) = ctx.r(kA3);
    ctx.r(kS4) = ctx.r(kT0);
    ctx.r(kS5) = ctx.r(kT1);
    ctx.r(kS6) = ctx.r(kT2);
    ctx.r(kS7) = ctx.r(kT3);
    ctx.set_w(kFp, destination_y);
    g.store32(g.sp() + F::kShift, pixel_shift(ctx.w(kS3)));
  }
set_up_done:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, Gs::kTexFlush);
  ctx.set_w(kA2, 0);
  ctx.set_w(kA3, 0);
  if (!g.call(Routine::kOneRegister, F::kFlushSite)) return 0;
after_flush:
  ctx.r(kS0) = ctx.r(kV0);
  if (ctx.w(kS6) == 0) goto done;
loop_head : {
  const std::uint32_t rows = std::min(ctx.w(kS6), F::kSliceRows);
  const auto pixels = static_cast<std::int32_t>(ctx.w(kS5) * rows);
  const std::uint32_t quadwords =
      static_cast<std::uint32_t>(pixels / 4) >> g.load32(g.sp() + F::kShift);
  g.store32(g.sp(), ctx.w(kFp));
  g.store32(g.sp() + 8, quadwords);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  ctx.r(kA3) = ctx.r(kS3);
  ctx.r(kT0) = ctx.r(kS4);
  ctx.r(kT1) = ctx.r(kS5);
  ctx.set_w(kT2, rows);
  ctx.r(kT3) = ctx.r(kS7);
}
  if (!g.call(Routine::kImageUpload, F::kUploadSite)) return 0;
after_upload : {
  const std::uint32_t rows = std::min(ctx.w(kS6), F::kSliceRows);
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kS1, ctx.w(kS1) + Packet::kQuadword * g.load32(g.sp() + 8));
  ctx.set_w(kFp, ctx.w(kFp) + rows);
  ctx.set_w(kS6, ctx.w(kS6) - rows);
}
  if (ctx.w(kS6) != 0) {
    g.loop(F::kLoopHead);
    goto loop_head;
  }
done:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, Gs::kTexFlush);
  ctx.set_w(kA2, 0);
  ctx.set_w(kA3, 0);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kOneRegister, F::kFinalFlushJump);
}

struct RegisterList {
  static constexpr std::uint32_t kTripleSize = 12;
  static constexpr std::uint32_t kHeadSize = 48;
  static constexpr std::uint32_t kLoopHead = 0x1365A0;
};

// a0 packet, a1 the first (register, low word, high word) triple, a2 the list's end: the
// register list in A+D form; v0 = the packet's end.
std::uint64_t guest_136548(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RegisterList;
  GuestCode g(token, ctx, memory);
  const std::uint32_t p = ctx.w(kA0);
  const std::uint32_t first = ctx.w(kA1);
  const std::uint32_t n = (ctx.w(kA2) - first) / F::kTripleSize;
  store_words(g, p, Packet::kDmaCnt | (n + 2), 0, 0, 0);
  store_words(g, p + 16, 0, 0, 0, Packet::kVifDirect | (n + 1));
  store_words(g, p + 32, n | Packet::kGifEop, Packet::kGifOneRegister, Packet::kAddressData, 0);
  std::uint32_t at = p + F::kHeadSize;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i != 0) g.loop(F::kLoopHead);
    const std::uint32_t triple = first + F::kTripleSize * i;
    store_register(g, at, g.load32(triple), g.load32(triple + 4), g.load32(triple + 8));
    at += Packet::kQuadword;
  }
  ctx.set_w(kV0, at);
  return g.ret();
}

// ---- the wrappers ------------------------------------------------------------------------------

// The cell kinds of the culprit panel's codes: a candidate with a substitute picture, one with
// its own picture, an empty cell.
constexpr std::uint32_t kSubstituteCode = 68;
constexpr std::uint32_t kOwnPictureCode = 76;

// The local list at +0, ra at +256; v1 counts the codes.
struct CodeList {
  static constexpr GuestFrame kFrame{272, {{kRa, 256}}};
  static constexpr std::uint32_t kCapacity = 64;
  static constexpr std::uint32_t kFrameOpen = 0x135B7C;
  static constexpr std::uint32_t kLoopHead = 0x135B90;
  static constexpr std::uint32_t kPanelSite = 0x135BA8;
};

// a0 count, a1 list of code words, a2 and a3 passed on exchanged: the culprit panel's opening
// with the codes turned into cell kinds; v0 its result.
std::uint64_t guest_135B50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CodeList;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCodeList:
      break;
    case F::kFrameOpen:
      goto frame_open;
    case F::kLoopHead:
      goto loop_head;
    case F::kPanelSite + 8:
      goto after_panel;
    default:
      raise_unknown_resume_point(Routine::kCodeList, ctx.pc);
  }
  if (ctx.w(kA0) > F::kCapacity) throw std::runtime_error("135B50 code list exceeds its buffer");
  F::kFrame.open(g);
frame_open:
  ctx.set_w(kV1, 0);
  if (static_cast<std::int32_t>(ctx.w(kA0)) <= 0) goto call_panel;
loop_head : {
  const std::uint32_t code = g.load32(ctx.w(kA1) + 4 * ctx.w(kV1));
  const std::uint32_t kind = code == kSubstituteCode ? 0 : code == kOwnPictureCode ? 1 : 2;
  g.store32(g.sp() + 4 * ctx.w(kV1), kind);
  ctx.set_w(kV1, ctx.w(kV1) + 1);
}
  if (static_cast<std::int32_t>(ctx.w(kV1)) < static_cast<std::int32_t>(ctx.w(kA0))) {
    g.loop(F::kLoopHead);
    goto loop_head;
  }
call_panel : {
  const std::uint64_t a2 = ctx.r(kA2);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.r(kA2) = ctx.r(kA3);
  ctx.r(kA3) = a2;
  ctx.set_w(kA0, g.sp());
}
  if (!g.call(Callee::kCulpritPanel, F::kPanelSite)) return 0;
after_panel:
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kMemoryPanelJump = 0x135C10;
constexpr std::uint32_t kPointerResetJump = 0x135C48;
constexpr std::uint32_t kHotSpotValueJump = 0x135C6C;
constexpr std::uint32_t kPanelControllerJump = 0x135C80;

// a0..a3: the memory panel's opening with a2 and a3 exchanged.
std::uint64_t guest_135BF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint64_t a2 = ctx.r(kA2);
  ctx.r(kA2) = ctx.r(kA3);
  ctx.r(kA3) = a2;
  return g.tail_jump(Callee::kMemoryPanel, kMemoryPanelJump);
}

std::uint64_t guest_135C30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kPointerResetWrapper, kPointerResetJump);
}

std::uint64_t guest_135C60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kHotSpotValue, kHotSpotValueJump);
}

std::uint64_t guest_135C78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kPanelController, kPanelControllerJump);
}

std::uint64_t guest_135C90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

}  // namespace

void register_panel_packets(TranslatedFunctionTable& table) {
  table.add(Routine::kCodeList, guest_135B50);
  table.add(Routine::kMemoryPanel, guest_135BF8);
  table.add(Routine::kPointerReset, guest_135C30);
  table.add(Routine::kHotSpotValue, guest_135C60);
  table.add(Routine::kPanelController, guest_135C78);
  table.add(Routine::kNothing, guest_135C90);
  table.add(Routine::kTex0, guest_135CC0);
  table.add(Routine::kSprite, guest_135CF8);
  table.add(Routine::kOneRegister, guest_1361F0);
  table.add(Routine::kImageUpload, guest_136258);
  table.add(Routine::kTransfer, guest_1363C8);
  table.add(Routine::kRegisterList, guest_136548);
}

}  // namespace hq7
