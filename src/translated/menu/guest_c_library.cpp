// The game's C library members that translated code calls through the dispatcher: memory
// compare, copy and fill, string append, compare, length and bounded compare. Each works on
// aligned 16-byte (quadword) or 8-byte (doubleword) blocks where its arguments allow and on single
// bytes otherwise. A copy or fill runs forward with each load followed by its store, which is what
// decides the outcome of overlapping buffers; a string's block path may read past its NUL up to
// the end of the block that holds it, never further. Every loop charges one backward branch each
// time it goes round again.

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kMemcmp = 0x1FC490;
  static constexpr std::uint32_t kMemcpy = 0x1FC524;
  static constexpr std::uint32_t kMemset = 0x1FC6D8;
  static constexpr std::uint32_t kStrcat = 0x1FD750;
  static constexpr std::uint32_t kStrcmp = 0x1FDA0C;
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kStrlen = 0x1FDC64;
  static constexpr std::uint32_t kStrncmp = 0x1FDF50;
};

// The loop heads of a routine's quadword, doubleword and byte loops.
struct LoopHeads {
  std::uint32_t quad;
  std::uint32_t double_word;
  std::uint32_t byte;
};

constexpr LoopHeads kMemcmpLoops = {0x1FC4B0, 0, 0x1FC4F0};  // no doubleword loop
constexpr LoopHeads kMemcpyLoops = {0x1FC550, 0x1FC590, 0x1FC5B8};
constexpr LoopHeads kMemsetLoops = {0x1FC710, 0x1FC738, 0x1FC758};
constexpr LoopHeads kStrcatScanLoops = {0x1FD778, 0x1FD7C0, 0x1FD7F0};
constexpr LoopHeads kStrcmpLoops = {0x1FDA20, 0x1FDA68, 0x1FDAA8};
constexpr LoopHeads kStrlenLoops = {0x1FDC7C, 0x1FDCB0, 0x1FDCD8};
constexpr LoopHeads kStrncmpLoops = {0x1FDF80, 0x1FDFE8, 0x1FE040};

struct StrcatFrame {
  static constexpr std::uint32_t kSize = 32;
  // s0 as all 128 bits, ra as 64.
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveRa = 16;
  static constexpr std::uint32_t kCopySite = 0x1FD808;  // jal 0x1FDB50
};

constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

constexpr bool aligned(std::uint32_t address, std::uint32_t size) {
  return (address & (size - 1)) == 0;
}

// The word test for a zero byte; on a quadword it is made on each half, which tells the same as
// the per-byte test (b - 1) & ~b & 0x80.
constexpr bool holds_zero_byte(std::uint64_t word) {
  return ((word - kLowBits) & ~word & kHighBits) != 0;
}
constexpr bool holds_zero_byte(GuestQuad quad) {
  return holds_zero_byte(quad.lo) || holds_zero_byte(quad.hi);
}

constexpr bool same(std::uint64_t a, std::uint64_t b) { return a == b; }
constexpr bool same(GuestQuad a, GuestQuad b) { return a.lo == b.lo && a.hi == b.hi; }

// The difference of two bytes taken as unsigned, as a 32-bit result.
constexpr std::uint32_t byte_difference(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint32_t>(int{a} - int{b});
}

// The loads of a byte loop, which walks upward one byte at a time. A walk that starts outside
// the scratchpad never reaches it: the bounds check of the 32 MiB image stops it long before. Such
// a walk loads each byte on GuestRam's checked path without the kit's per-access scratchpad test,
// which would cost as much as the rest of the loop; a walk from the scratchpad keeps the kit's
// rule, under which it fails as it leaves the scratchpad.
struct RamWalk {
  static std::uint8_t load8(GuestCode& g, std::uint32_t address) {
    return g.memory().ram.load8(address);
  }
};
struct KitWalk {
  static std::uint8_t load8(GuestCode& g, std::uint32_t address) { return g.load8(address); }
};

constexpr bool walks_ram(std::uint32_t start) { return !is_scratchpad_access(start, 1); }
constexpr bool walks_ram(std::uint32_t a, std::uint32_t b) { return walks_ram(a) && walks_ram(b); }

// lq and ld as block loads of the string routines.
struct QuadBlocks {
  static constexpr std::uint32_t kSize = 16;
  static GuestQuad load(GuestCode& g, std::uint32_t address) { return g.load_quad(address); }
  static std::uint32_t loop_head(const LoopHeads& loops) { return loops.quad; }
};
struct DoubleBlocks {
  static constexpr std::uint32_t kSize = 8;
  static std::uint64_t load(GuestCode& g, std::uint32_t address) { return g.load64(address); }
  static std::uint32_t loop_head(const LoopHeads& loops) { return loops.double_word; }
};

template <typename Blocks>
std::uint32_t skip_whole_blocks(GuestCode& g, std::uint32_t at, const LoopHeads& loops) {
  while (!holds_zero_byte(Blocks::load(g, at))) {
    at += Blocks::kSize;
    g.loop(Blocks::loop_head(loops));
  }
  return at;
}

template <typename Walk>
std::uint32_t skip_bytes(GuestCode& g, std::uint32_t at, std::uint32_t loop_head) {
  while (Walk::load8(g, at) != 0) {
    ++at;
    g.loop(loop_head);
  }
  return at;
}

// The address of the NUL of the string at start: blocks from an aligned start while they hold no
// zero byte, then single bytes from the start of the block that holds one.
std::uint32_t find_terminator(GuestCode& g, std::uint32_t start, const LoopHeads& loops) {
  std::uint32_t at = start;
  if (aligned(start, QuadBlocks::kSize)) {
    at = skip_whole_blocks<QuadBlocks>(g, at, loops);
  } else if (aligned(start, DoubleBlocks::kSize)) {
    at = skip_whole_blocks<DoubleBlocks>(g, at, loops);
  }
  return walks_ram(at) ? skip_bytes<RamWalk>(g, at, loops.byte)
                       : skip_bytes<KitWalk>(g, at, loops.byte);
}

// strcmp's block path: true when an equal pair of blocks holds the NUL of p (the strings are
// equal); false at the first differing pair, with p and q at its start.
template <typename Blocks>
bool equal_in_blocks(GuestCode& g, std::uint32_t& p, std::uint32_t& q) {
  for (;;) {
    const auto block_p = Blocks::load(g, p);
    const auto block_q = Blocks::load(g, q);
    if (!same(block_p, block_q)) return false;
    if (holds_zero_byte(block_p)) return true;
    p += Blocks::kSize;
    q += Blocks::kSize;
    g.loop(Blocks::loop_head(kStrcmpLoops));
  }
}

// strncmp's block path, entered with n of at least one block: true when the strings agree in
// every byte the comparison covers (the count ran out, or an equal block of s1 holds its NUL);
// false when the byte scan must finish from s1, s2 and n as left.
template <typename Blocks>
bool agree_in_blocks(GuestCode& g, std::uint32_t& s1, std::uint32_t& s2, std::uint64_t& n) {
  auto block_1 = Blocks::load(g, s1);
  auto block_2 = Blocks::load(g, s2);
  if (!same(block_1, block_2)) return false;
  for (;;) {
    n -= Blocks::kSize;
    if (n == 0 || holds_zero_byte(block_1)) return true;
    s1 += Blocks::kSize;
    s2 += Blocks::kSize;
    if (n < Blocks::kSize) return false;
    block_1 = Blocks::load(g, s1);
    block_2 = Blocks::load(g, s2);
    if (!same(block_1, block_2)) return false;
    g.loop(Blocks::loop_head(kStrncmpLoops));
  }
}

template <typename Walk>
std::uint32_t memcmp_bytes(GuestCode& g, std::uint32_t p, std::uint32_t q, std::uint32_t n) {
  while (n != 0) {
    const std::uint8_t byte_p = Walk::load8(g, p);
    const std::uint8_t byte_q = Walk::load8(g, q);
    if (byte_p != byte_q) return byte_difference(byte_p, byte_q);
    ++p;
    ++q;
    if (--n == 0) break;
    g.loop(kMemcmpLoops.byte);
  }
  return 0;
}

template <typename Walk>
std::uint32_t strcmp_bytes(GuestCode& g, std::uint32_t p, std::uint32_t q) {
  for (;;) {
    const std::uint8_t byte_p = Walk::load8(g, p);
    const std::uint8_t byte_q = Walk::load8(g, q);
    if (byte_p == 0 || byte_p != byte_q) return byte_difference(byte_p, byte_q);
    ++p;
    ++q;
    g.loop(kStrcmpLoops.byte);
  }
}

template <typename Walk>
std::uint32_t strncmp_bytes(GuestCode& g, std::uint32_t s1, std::uint32_t s2, std::uint64_t n) {
  for (;;) {
    const std::uint8_t byte_1 = Walk::load8(g, s1);
    const std::uint8_t byte_2 = Walk::load8(g, s2);
    if (byte_1 != byte_2) return byte_difference(byte_1, byte_2);
    if (--n == 0 || byte_1 == 0) return 0;
    ++s1;
    ++s2;
    g.loop(kStrncmpLoops.byte);
  }
}

// a0 p, a1 q, a2 n: 0 when the n bytes agree, else p[i] - q[i] at the first difference.
std::uint64_t guest_1FC490(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t p = ctx.w(kA0);
  std::uint32_t q = ctx.w(kA1);
  std::uint32_t n = ctx.w(kA2);
  if (n >= QuadBlocks::kSize && aligned(p | q, QuadBlocks::kSize)) {
    for (;;) {
      const GuestQuad block_p = g.load_quad(p);
      const GuestQuad block_q = g.load_quad(q);
      if (!same(block_p, block_q)) break;
      p += QuadBlocks::kSize;
      q += QuadBlocks::kSize;
      n -= QuadBlocks::kSize;
      if (n < QuadBlocks::kSize) break;
      g.loop(kMemcmpLoops.quad);
    }
  }
  ctx.set_w(
      kV0, walks_ram(p, q) ? memcmp_bytes<RamWalk>(g, p, q, n) : memcmp_bytes<KitWalk>(g, p, q, n));
  return g.ret();
}

// a0 destination, a1 source, a2 n: copies n bytes forward and returns the destination.
std::uint64_t guest_1FC524(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t destination = ctx.w(kA0);
  std::uint32_t source = ctx.w(kA1);
  std::uint32_t n = ctx.w(kA2);
  if (n >= 2 * QuadBlocks::kSize && aligned(destination | source, QuadBlocks::kSize)) {
    for (;;) {
      GuestStoreQuad(memory, destination, g.load_quad(source));
      GuestStoreQuad(memory, destination + 16, g.load_quad(source + 16));
      destination += 32;
      source += 32;
      n -= 32;
      if (n < 32) break;
      g.loop(kMemcpyLoops.quad);
    }
    while (n >= DoubleBlocks::kSize) {
      g.store64(destination, g.load64(source));
      destination += DoubleBlocks::kSize;
      source += DoubleBlocks::kSize;
      n -= DoubleBlocks::kSize;
      if (n < DoubleBlocks::kSize) break;
      g.loop(kMemcpyLoops.double_word);
    }
  }
  while (n != 0) {
    g.store8(destination, g.load8(source));
    ++destination;
    ++source;
    if (--n == 0) break;
    g.loop(kMemcpyLoops.byte);
  }
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// a0 destination, a1 fill value (its low byte), a2 n: fills n bytes and returns the destination.
std::uint64_t guest_1FC6D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const auto fill = static_cast<std::uint8_t>(ctx.w(kA1));
  const std::uint64_t pattern = kLowBits * fill;
  std::uint32_t destination = ctx.w(kA0);
  std::uint64_t n = ctx.r(kA2);
  if (n >= DoubleBlocks::kSize && aligned(destination, QuadBlocks::kSize)) {
    while (n >= 32) {
      GuestStoreQuad(memory, destination, {pattern, pattern});
      GuestStoreQuad(memory, destination + 16, {pattern, pattern});
      destination += 32;
      n -= 32;
      if (n < 32) break;
      g.loop(kMemsetLoops.quad);
    }
    while (n >= DoubleBlocks::kSize) {
      g.store64(destination, pattern);
      destination += DoubleBlocks::kSize;
      n -= DoubleBlocks::kSize;
      if (n < DoubleBlocks::kSize) break;
      g.loop(kMemsetLoops.double_word);
    }
  }
  while (n != 0) {
    g.store8(destination, fill);
    ++destination;
    if (--n == 0) break;
    g.loop(kMemsetLoops.byte);
  }
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// a0 destination, a1 source: copies the string at a1 over the NUL of the string at a0 through
// the string copy, and returns the destination.
std::uint64_t guest_1FD750(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StrcatFrame;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCopySite + 8:
      goto after_copy;
    default:
      break;
  }
  g.reserve_frame(F::kSize);
  GuestStoreQuad(memory, g.sp() + F::kSaveS0, {ctx.gpr[kS0].lo, ctx.gpr[kS0].hi});
  g.store64(g.sp() + F::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, find_terminator(g, ctx.w(kA0), kStrcatScanLoops));
  if (!g.call(Routine::kStrcpy, F::kCopySite)) return 0;
after_copy:
  ctx.r(kV0) = ctx.r(kS0);
  ctx.r(kRa) = g.load64(g.sp() + F::kSaveRa);
  const GuestQuad saved_s0 = g.load_quad(g.sp() + F::kSaveS0);
  ctx.gpr[kS0] = {saved_s0.lo, saved_s0.hi};
  g.release_frame(F::kSize);
  return g.ret();
}

// a0 p, a1 q: 0 when the strings are equal, else p[i] - q[i] where p ends or first differs.
std::uint64_t guest_1FDA0C(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t p = ctx.w(kA0);
  std::uint32_t q = ctx.w(kA1);
  bool equal = false;
  if (aligned(p | q, QuadBlocks::kSize)) {
    equal = equal_in_blocks<QuadBlocks>(g, p, q);
  } else if (aligned(p | q, DoubleBlocks::kSize)) {
    equal = equal_in_blocks<DoubleBlocks>(g, p, q);
  }
  if (equal) {
    ctx.set_w(kV0, 0);
  } else {
    ctx.set_w(kV0,
              walks_ram(p, q) ? strcmp_bytes<RamWalk>(g, p, q) : strcmp_bytes<KitWalk>(g, p, q));
  }
  return g.ret();
}

// a0 the string: the bytes before its NUL.
std::uint64_t guest_1FDC64(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t start = ctx.w(kA0);
  ctx.set_w(kV0, find_terminator(g, start, kStrlenLoops) - start);
  return g.ret();
}

// a0 s1, a1 s2, a2 n (64 bits): 0 when the strings agree in their first n bytes or up to a
// common NUL, else the first differing byte of s1 minus that of s2.
std::uint64_t guest_1FDF50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t s1 = ctx.w(kA0);
  std::uint32_t s2 = ctx.w(kA1);
  std::uint64_t n = ctx.r(kA2);
  ctx.set_w(kV0, 0);
  if (n == 0) return g.ret();
  bool agree = false;
  if (n >= QuadBlocks::kSize && aligned(s1 | s2, QuadBlocks::kSize)) {
    agree = agree_in_blocks<QuadBlocks>(g, s1, s2, n);
  } else if (n >= DoubleBlocks::kSize && aligned(s1 | s2, DoubleBlocks::kSize)) {
    agree = agree_in_blocks<DoubleBlocks>(g, s1, s2, n);
  }
  if (!agree) {
    ctx.set_w(kV0, walks_ram(s1, s2) ? strncmp_bytes<RamWalk>(g, s1, s2, n)
                                     : strncmp_bytes<KitWalk>(g, s1, s2, n));
  }
  return g.ret();
}

}  // namespace

void register_guest_c_library(TranslatedFunctionTable& table) {
  table.add(Routine::kMemcmp, guest_1FC490);
  table.add(Routine::kMemcpy, guest_1FC524);
  table.add(Routine::kMemset, guest_1FC6D8);
  table.add(Routine::kStrcat, guest_1FD750);
  table.add(Routine::kStrcmp, guest_1FDA0C);
  table.add(Routine::kStrlen, guest_1FDC64);
  table.add(Routine::kStrncmp, guest_1FDF50);
}

}  // namespace hq7
