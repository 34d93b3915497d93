// The model module of the executable: the readers of a model file's main block (its offset, its
// bounds, its scale words and its value and reference channels) and the panel file request
// wrapper. A reader whose check fails reports through the game's diagnostic pair, which nothing
// serves, so the step fails there.
//
// The channel reader appends one 48-byte entry per reference into the model's table of 174
// entries, and a file may name up to 519 references; it refuses the 175th entry before it writes
// past the table.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kMainBlock = 0x143780;
  static constexpr std::uint32_t kReadChannels = 0x1437A0;
  static constexpr std::uint32_t kReadBounds = 0x144940;
  static constexpr std::uint32_t kReadOffset = 0x144A08;
  static constexpr std::uint32_t kReadScale = 0x144A88;
  static constexpr std::uint32_t kPanelFile = 0x145388;
};

// The main block of a model file.
struct ModelBlock {
  static constexpr std::uint32_t kTag = 4;
  static constexpr std::uint32_t kFormat = 513;
  static constexpr std::uint32_t kBoundsLow = 8;
  static constexpr std::uint32_t kBoundsHigh = 20;
  static constexpr std::uint32_t kBoundsWord = 32;
  static constexpr std::uint32_t kOffset = 36;
  static constexpr std::uint32_t kRelative = 48;
  static constexpr std::uint32_t kChannelWord = 52;
  static constexpr std::uint32_t kGroupCount = 56;
  static constexpr std::uint32_t kScaleWord = 60;
  static constexpr std::uint32_t kSkippedWords = 64;
  static constexpr std::uint32_t kGroups = 68;
  static constexpr std::uint32_t kGroupBytes = 20;
};

// A channel entry of the model record's table.
struct ModelChannel {
  static constexpr std::uint32_t kBytes = 48;
  static constexpr std::uint32_t kJoint = 4;
  static constexpr std::uint32_t kComponent = 6;
  static constexpr std::uint32_t kKind = 16;
  static constexpr std::uint32_t kSource = 36;
  static constexpr std::uint32_t kSlot = 44;
  static constexpr std::uint32_t kTableEntries = 174;
  static constexpr std::uint32_t kJointLimit = 58;
};

inline constexpr char kChannelTableFullMessage[] = "1437A0 channel table exceeds its 174 entries";

// The game's diagnostic pair: the source file's name and a line, then the message.
struct Diagnostic {
  static constexpr std::uint32_t kWhere = 0x16FA50;
  static constexpr std::uint32_t kReport = 0x16FAB0;
  static constexpr std::uint32_t kSourceName = 0x22BBC8;
  static constexpr std::uint32_t kText = 0x22BBE0;
};

struct DiagnosticSites {
  std::uint32_t where;
  std::uint32_t report;
};

// The diagnostic pair for line; false when the routine must return at once.
bool report(GuestCode& g, std::uint32_t line, const DiagnosticSites& sites) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, Diagnostic::kSourceName);
  ctx.set_w(kA1, line);
  if (!g.call(Diagnostic::kWhere, sites.where)) return false;
  ctx.set_w(kA0, Diagnostic::kText);
  return g.call(Diagnostic::kReport, sites.report);
}

std::uint32_t main_block(GuestCode& g, std::uint32_t file) { return file + 4 * g.load32(file); }

// a0 file: v0 its main block.
std::uint64_t guest_143780(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, main_block(g, ctx.w(kA0)));
  return g.ret();
}

// The common frame of the three small readers: s0 the main block.
struct Reader {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 16}}};
};

// Opens a small reader: s0 the block; false (the diagnostics called) when its tag is not the
// format's. `done` is true when the diagnostics asked the routine to return at once.
bool open_reader(GuestCode& g, std::uint32_t line, const DiagnosticSites& sites, bool& suspended) {
  Reader::kFrame.open(g);
  g.context().set_w(kS0, main_block(g, g.context().w(kA0)));
  if (g.load32(g.context().w(kS0) + ModelBlock::kTag) == ModelBlock::kFormat) return true;
  suspended = !report(g, line, sites);
  return false;
}

template <std::uint32_t kEntry>
std::uint64_t close_reader(GuestCode& g) {
  Reader::kFrame.close(g);
  return g.ret();
}

// Resumes a routine at the returns of its diagnostics: after the first the report follows;
// false when the routine must return at once.
bool resume_report(GuestCode& g, std::uint32_t entry, const DiagnosticSites& sites) {
  GuestContext& ctx = g.context();
  if (ctx.pc == sites.report + 8) return true;
  if (ctx.pc != sites.where + 8) raise_unknown_resume_point(entry, ctx.pc);
  ctx.set_w(kA0, Diagnostic::kText);
  return g.call(Diagnostic::kReport, sites.report);
}

void copy_words(GuestCode& g, std::uint32_t to, std::uint32_t from, std::uint32_t words) {
  for (std::uint32_t k = 0; k < words; ++k) g.store32(to + 4 * k, g.load32(from + 4 * k));
}

constexpr DiagnosticSites kBoundsDiagnostics{0x144970, 0x14497C};

// a0 file, a1 and a2 three words each, a3 one word: the block's bounds.
std::uint64_t guest_144940(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routine::kReadBounds;
  GuestCode g(token, ctx, memory);
  if (ctx.pc != kEntry) {
    if (!resume_report(g, kEntry, kBoundsDiagnostics)) return 0;
    return close_reader<kEntry>(g);
  }
  bool suspended = false;
  if (!open_reader(g, 2475, kBoundsDiagnostics, suspended)) {
    return suspended ? 0 : close_reader<kEntry>(g);
  }
  copy_words(g, ctx.w(kA1), ctx.w(kS0) + ModelBlock::kBoundsLow, 3);
  copy_words(g, ctx.w(kA2), ctx.w(kS0) + ModelBlock::kBoundsHigh, 3);
  g.store32(ctx.w(kA3), g.load32(ctx.w(kS0) + ModelBlock::kBoundsWord));
  return close_reader<kEntry>(g);
}

constexpr DiagnosticSites kOffsetDiagnostics{0x144A38, 0x144A44};

// a0 file, a1 three words: the block's offset.
std::uint64_t guest_144A08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routine::kReadOffset;
  GuestCode g(token, ctx, memory);
  if (ctx.pc != kEntry) {
    if (!resume_report(g, kEntry, kOffsetDiagnostics)) return 0;
    return close_reader<kEntry>(g);
  }
  bool suspended = false;
  if (!open_reader(g, 2509, kOffsetDiagnostics, suspended)) {
    return suspended ? 0 : close_reader<kEntry>(g);
  }
  copy_words(g, ctx.w(kA1), ctx.w(kS0) + ModelBlock::kOffset, 3);
  return close_reader<kEntry>(g);
}

// An unsigned word in single precision, rounded toward zero: a word with bit 31 set is halved
// (its low bit kept) and the result doubled.
std::uint32_t unsigned_to_single(std::uint32_t word) {
  if ((word & 0x80000000) == 0) {
    return EeScalarArithmetic::int_to_single(static_cast<std::int32_t>(word));
  }
  const std::uint32_t half =
      EeScalarArithmetic::int_to_single(static_cast<std::int32_t>((word >> 1) | (word & 1)));
  return EeScalarArithmetic::add_sub(half, half, false);
}

constexpr DiagnosticSites kScaleDiagnostics{0x144AB8, 0x144AC4};

// a0 file, a1 a float, a2 a word: the block's channel word as a float and its scale word through
// a float back to an integer.
std::uint64_t guest_144A88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routine::kReadScale;
  GuestCode g(token, ctx, memory);
  if (ctx.pc != kEntry) {
    if (!resume_report(g, kEntry, kScaleDiagnostics)) return 0;
    return close_reader<kEntry>(g);
  }
  bool suspended = false;
  if (!open_reader(g, 2526, kScaleDiagnostics, suspended)) {
    return suspended ? 0 : close_reader<kEntry>(g);
  }
  g.store32(ctx.w(kA1), unsigned_to_single(g.load32(ctx.w(kS0) + ModelBlock::kChannelWord)));
  const std::uint32_t scale = unsigned_to_single(g.load32(ctx.w(kS0) + ModelBlock::kScaleWord));
  EeScalarArithmetic::check_input(scale);
  g.store32(ctx.w(kA2), static_cast<std::uint32_t>(EeScalarArithmetic::single_to_int(scale)));
  return close_reader<kEntry>(g);
}

// s0 the block, s1 the groups left, s2 the group, s3 the entries appended, s4 the reference
// base, s5 the component, s6 the group's mode, s7 the joint; the header, table and joint slots
// kept on the stack.
struct ChannelReader {
  static constexpr GuestFrame kFrame{96,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kFp, 64},
                                      {kRa, 72}}};
  static constexpr std::uint32_t kHeader = 80;
  static constexpr std::uint32_t kTable = 84;
  static constexpr std::uint32_t kJoints = 88;
  static constexpr std::uint32_t kRoots = 92;
  static constexpr std::uint32_t kBlockSite = 0x1437D8;
  static constexpr DiagnosticSites kTagDiagnostics{0x1437FC, 0x143808};
  static constexpr DiagnosticSites kGroupDiagnostics{0x14383C, 0x143848};
  static constexpr DiagnosticSites kCountDiagnostics{0x14386C, 0x143878};
  static constexpr DiagnosticSites kJointDiagnostics{0x1438C8, 0x1438D4};
  static constexpr std::uint32_t kNextGroup = 0x1438AC;
  static constexpr std::uint32_t kNextComponent = 0x143918;
};

enum class ChannelMode : std::uint32_t { kRoot = 0, kJoint = 1, kSkipped = 2 };

// One component word of the group at s2, component s5: a value into its slot, or a reference
// entry appended to the table.
void read_component(GuestCode& g) {
  using F = ChannelReader;
  using C = ModelChannel;
  GuestContext& ctx = g.context();
  const std::uint32_t word = g.load32(ctx.w(kS2) + 8 + 4 * ctx.w(kS5));
  const auto mode = static_cast<ChannelMode>(ctx.w(kS6));
  if (mode == ChannelMode::kSkipped) return;
  const std::uint32_t slot = mode == ChannelMode::kRoot
                                 ? g.load32(g.sp() + F::kRoots) + 4 * ctx.w(kS5)
                                 : g.load32(g.sp() + F::kJoints) + 16 * ctx.w(kS7) + 4 * ctx.w(kS5);
  if ((word >> 16) == 0) {
    g.store32(slot, EeScalarArithmetic::int_to_single(static_cast<std::int16_t>(word)));
    return;
  }
  if (ctx.w(kS3) >= C::kTableEntries) throw std::runtime_error(kChannelTableFullMessage);
  const std::uint32_t entry = g.load32(g.sp() + F::kTable) + C::kBytes * ctx.w(kS3);
  g.store16(entry + C::kJoint, static_cast<std::uint16_t>(ctx.w(kS7)));
  g.store16(entry + C::kComponent, static_cast<std::uint16_t>(ctx.w(kS5)));
  g.store32(entry + C::kKind, mode == ChannelMode::kRoot ? 1 : 2);
  g.store32(entry + C::kSource, word + ctx.w(kS4));
  g.store32(entry + C::kSlot, slot);
  ctx.set_w(kS3, ctx.w(kS3) + 1);
}

// a0 file, a1 the channel header, a2 the channel table, a3 the root slots, t0 the joint slots:
// the value and reference channels of the block's groups.
std::uint64_t guest_1437A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ChannelReader;
  using B = ModelBlock;
  GuestCode g(token, ctx, memory);
  const std::uint32_t pc = ctx.pc;
  if (pc == F::kBlockSite + 8) goto after_block;
  for (const DiagnosticSites& sites :
       {F::kTagDiagnostics, F::kGroupDiagnostics, F::kCountDiagnostics, F::kJointDiagnostics}) {
    if (pc == sites.where + 8 || pc == sites.report + 8) {
      if (!resume_report(g, Routine::kReadChannels, sites)) return 0;
      goto close;
    }
  }
  if (pc != Routine::kReadChannels) raise_unknown_resume_point(Routine::kReadChannels, pc);
  F::kFrame.open(g);
  g.store32(g.sp() + F::kHeader, ctx.w(kA1));
  g.store32(g.sp() + F::kTable, ctx.w(kA2));
  g.store32(g.sp() + F::kRoots, ctx.w(kA3));
  g.store32(g.sp() + F::kJoints, ctx.w(kT0));
  if (!g.call(Routine::kMainBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS0) = ctx.r(kV0);
  if (g.load32(ctx.w(kS0) + B::kTag) != B::kFormat) {
    if (!report(g, 1574, F::kTagDiagnostics)) return 0;
    goto close;
  }
  {
    const std::uint32_t header = g.load32(g.sp() + F::kHeader);
    g.store32(header, g.load32(ctx.w(kS0) + B::kChannelWord));
    ctx.set_w(kS1, g.load32(ctx.w(kS0) + B::kGroupCount));
    if (ctx.w(kS1) >= ModelChannel::kTableEntries) {
      if (!report(g, 1587, F::kGroupDiagnostics)) return 0;
      goto close;
    }
    if (g.load32(header + 4) >= ModelChannel::kTableEntries) {
      if (!report(g, 1589, F::kCountDiagnostics)) return 0;
      goto close;
    }
  }
  ctx.set_w(kS4, g.load32(ctx.w(kS0) + B::kRelative) != 0 ? ctx.w(kS0) : 0);
  ctx.set_w(kS2, ctx.w(kS0) + B::kGroups + 4 * g.load32(ctx.w(kS0) + B::kSkippedWords));
  ctx.set_w(kS3, 0);
  while (ctx.w(kS1) != 0) {
    ctx.set_w(kS7, g.load32(ctx.w(kS2)));
    if (ctx.w(kS7) >= ModelChannel::kJointLimit) {
      if (!report(g, 1614, F::kJointDiagnostics)) return 0;
      goto close;
    }
    {
      const std::uint32_t type = g.load32(ctx.w(kS2) + 4);
      const ChannelMode mode = type == 2 && ctx.w(kS7) == 1 ? ChannelMode::kRoot
                               : type == 1                  ? ChannelMode::kJoint
                                                            : ChannelMode::kSkipped;
      ctx.set_w(kS6, static_cast<std::uint32_t>(mode));
    }
    for (ctx.set_w(kS5, 0); ctx.w(kS5) < 3; ctx.set_w(kS5, ctx.w(kS5) + 1)) {
      read_component(g);
      if (ctx.w(kS5) < 2) g.loop(F::kNextComponent);
    }
    ctx.set_w(kS2, ctx.w(kS2) + B::kGroupBytes);
    ctx.set_w(kS1, ctx.w(kS1) - 1);
    if (ctx.w(kS1) != 0) g.loop(F::kNextGroup);
  }
  {
    const std::uint32_t header = g.load32(g.sp() + F::kHeader);
    g.store32(header + 4, ctx.w(kS3));
    g.store32(header + 8, g.load32(g.sp() + F::kTable));
  }
close:
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kPanelFileRequest = 0x1453A8;
constexpr std::uint32_t kPanelFileSite = 0x14539C;

// a0 file name, a1 a value: the panel file request with a1 = -1 and a2 = the value.
std::uint64_t guest_145388(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPanelFile:
      break;
    case kPanelFileSite + 8:
      goto after_request;
    default:
      raise_unknown_resume_point(Routine::kPanelFile, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.set_w(kA1, 0xFFFFFFFF);
  if (!g.call(kPanelFileRequest, kPanelFileSite)) return 0;
after_request:
  kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_model_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kMainBlock, guest_143780);
  table.add(Routine::kReadChannels, guest_1437A0);
  table.add(Routine::kReadBounds, guest_144940);
  table.add(Routine::kReadOffset, guest_144A08);
  table.add(Routine::kReadScale, guest_144A88);
  table.add(Routine::kPanelFile, guest_145388);
}

}  // namespace hq7
