// Routines of the scene module that the panels lean on: the filing of a panel call into the panel
// callback table and the run of the filed calls; the getters of the background blend value, the
// two pad words and a media kind's directory prefix; the two fixed GS set-up packets of the panel
// update routines; and the readers of a resident file's directory by name and by index.

#include <array>
#include <cstdint>
#include <stdexcept>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "text/panel_callback_table.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using Table = PanelCallbackTable;

struct Routine {
  static constexpr std::uint32_t kFileCall = 0x135030;
  static constexpr std::uint32_t kRunCalls = 0x135080;
  static constexpr std::uint32_t kBlendValue = 0x1358E8;
  static constexpr std::uint32_t kPadWordA = 0x135AB0;
  static constexpr std::uint32_t kPadWordB = 0x135AB8;
  static constexpr std::uint32_t kMasked = 0x1360D8;
  static constexpr std::uint32_t kDepthTested = 0x136168;
  static constexpr std::uint32_t kEntryByName = 0x136D48;
  static constexpr std::uint32_t kEntryByIndex = 0x136E00;
  static constexpr std::uint32_t kMediaPrefix = 0x137B20;
};

// The two pad words that the frame runner fills while a panel state is active.
constexpr std::uint32_t kPadWordA = 0x238700;
constexpr std::uint32_t kPadWordB = 0x238702;
// Word +12 of entry i of the media-kind table (68-byte entries from 0x22ACC8).
constexpr std::uint32_t kMediaPrefixWord = 0x22ACD4;
constexpr std::uint32_t kMediaKindBytes = 68;

// a0 routine, a1 to a3 and t0 its arguments: filed, unless 16 calls are. A count above 16 is
// refused before the filing would store past the table.
std::uint64_t guest_135030(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t count = g.load32(Table::kCount);
  if (count == Table::kCapacity) return g.ret();
  if (count > Table::kCapacity) throw std::runtime_error(kPanelCallbackCountMessage);
  g.store32(Table::kCount, count + 1);
  g.store32(Table::routine(count), ctx.w(kA0));
  const int arguments[] = {kA1, kA2, kA3, kT0};
  for (std::uint32_t word = 0; word < 4; ++word) {
    g.store32(Table::argument(count, word), ctx.w(arguments[word]));
  }
  return g.ret();
}

// s0 the call run.
struct RunCalls {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kLoopHead = 0x1350A0;
  static constexpr std::uint32_t kCallSite = 0x1350C0;
};

// Runs every filed call in order, calls filed meanwhile included, then empties the table.
std::uint64_t guest_135080(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RunCalls;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRunCalls:
      break;
    case F::kLoopHead:
      goto call;
    case F::kCallSite + 8:
      goto after_call;
    default:
      raise_unknown_resume_point(Routine::kRunCalls, ctx.pc);
  }
  F::kFrame.open(g);
  if (static_cast<std::int32_t>(g.load32(Table::kCount)) <= 0) goto done;
  ctx.set_w(kS0, 0);
call : {
  const std::uint32_t k = ctx.w(kS0);
  const std::uint32_t routine = g.load32(Table::routine(k));
  const int arguments[] = {kA0, kA1, kA2, kA3};
  for (std::uint32_t word = 0; word < 4; ++word) {
    ctx.set_w(arguments[word], g.load32(Table::argument(k, word)));
  }
  if (!g.call_indirect(routine, F::kCallSite)) return 0;
}
after_call:
  ctx.set_w(kS0, ctx.w(kS0) + 1);
  if (static_cast<std::int32_t>(ctx.w(kS0)) < static_cast<std::int32_t>(g.load32(Table::kCount))) {
    g.loop(F::kLoopHead);
    goto call;
  }
done:
  g.store32(Table::kCount, 0);
  F::kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1358E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(SceneState::at(SceneState::kBlendLevel)));
  return g.ret();
}

template <std::uint32_t kWord>
std::uint64_t pad_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load16(kWord));
  return g.ret();
}

// a0 media kind: v0 its directory prefix (no bounds check).
std::uint64_t guest_137B20(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(kMediaPrefixWord + kMediaKindBytes * ctx.w(kA0)));
  return g.ret();
}

// The GS set-up packet: a DMA tag of four quadwords, a VIF DIRECT of three, a GIF tag of two A+D
// writes (TEST_1, then ZBUF_1).
constexpr std::array<std::uint32_t, 20> set_up_packet(std::uint32_t test, std::uint32_t zmask) {
  return {0x10000004, 0, 0,    0, 0,    0, 0,          0x50000003, 0x00008002, 0x10000000,
          0x0000000E, 0, test, 0, 0x47, 0, 0x3A00008C, zmask,      0x4E,       0};
}

// Z test always, Z writes masked; and Z test greater-or-equal, Z writes on.
constexpr auto kMaskedPacket = set_up_packet(0x00030000, 1);
constexpr auto kDepthTestedPacket = set_up_packet(0x00050000, 0);

template <const std::array<std::uint32_t, 20>& kPacket>
std::uint64_t write_packet(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  for (std::uint32_t k = 0; k < kPacket.size(); ++k) g.store32(ctx.w(kA0) + 4 * k, kPacket[k]);
  ctx.set_w(kV0, ctx.w(kA0) + 4 * kPacket.size());
  return g.ret();
}

// A resident file's directory: the entry count, then 64-byte entries from +16.
struct Directory {
  static constexpr std::uint32_t kEntries = 16;
  static constexpr std::uint32_t kEntryBytes = 64;
  static constexpr std::uint32_t kDataOffset = 32;
  static constexpr std::uint32_t kWords = 48;
};

// The entry record of the entry at `entry`: its four words, then the address of its data.
void write_entry_record(GuestCode& g, std::uint32_t file, std::uint32_t entry,
                        std::uint32_t record) {
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.store32(record + 4 + 4 * k, g.load32(entry + Directory::kWords + 4 * k));
  }
  g.store32(record, file + g.load32(entry + Directory::kDataOffset));
}

// s0 the file, s1 the record, s2 the name, s3 the entry looked at, s4 the entry count.
struct EntryByName {
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kCompareSite = 0x136D88;
  static constexpr std::uint32_t kCompare = 0x1FDA0C;
  static constexpr std::uint32_t kLoopHead = 0x136D78;
};

std::uint32_t directory_entry(std::uint32_t file, std::uint32_t k) {
  return file + Directory::kEntries + Directory::kEntryBytes * k;
}

// a0 file, a1 entry record, a2 name: the record of the first entry of that name; v0 0 when found,
// else the last comparison's result (v0 unchanged for a file without entries).
std::uint64_t guest_136D48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = EntryByName;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kEntryByName:
      break;
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      raise_unknown_resume_point(Routine::kEntryByName, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.set_w(kS4, g.load32(ctx.w(kS0)));
  ctx.set_w(kS3, 0);
  if (static_cast<std::int32_t>(ctx.w(kS4)) <= 0) goto done;
compare:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, directory_entry(ctx.w(kS0), ctx.w(kS3)));
  if (!g.call(F::kCompare, F::kCompareSite)) return 0;
after_compare:
  if (ctx.w(kV0) == 0) {
    write_entry_record(g, ctx.w(kS0), directory_entry(ctx.w(kS0), ctx.w(kS3)), ctx.w(kS1));
    goto done;
  }
  ctx.set_w(kS3, ctx.w(kS3) + 1);
  if (static_cast<std::int32_t>(ctx.w(kS3)) < static_cast<std::int32_t>(ctx.w(kS4))) {
    g.loop(F::kLoopHead);
    goto compare;
  }
done:
  F::kFrame.close(g);
  return g.ret();
}

// a0 file, a1 entry record, a2 entry index (no bounds check).
std::uint64_t guest_136E00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  write_entry_record(g, ctx.w(kA0), directory_entry(ctx.w(kA0), ctx.w(kA2)), ctx.w(kA1));
  return g.ret();
}

}  // namespace

void register_panel_callbacks(TranslatedFunctionTable& table) {
  table.add(Routine::kFileCall, guest_135030);
  table.add(Routine::kRunCalls, guest_135080);
  table.add(Routine::kBlendValue, guest_1358E8);
  table.add(Routine::kPadWordA, pad_word<kPadWordA>);
  table.add(Routine::kPadWordB, pad_word<kPadWordB>);
  table.add(Routine::kMasked, write_packet<kMaskedPacket>);
  table.add(Routine::kDepthTested, write_packet<kDepthTestedPacket>);
  table.add(Routine::kEntryByName, guest_136D48);
  table.add(Routine::kEntryByIndex, guest_136E00);
  table.add(Routine::kMediaPrefix, guest_137B20);
}

}  // namespace hq7
