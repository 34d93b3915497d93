// The time chart's mark of a point the story has passed: by its name, the mark bit of the named
// entry of the chart's mark table is set and the named entry of its position table becomes the
// current position.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

constexpr std::uint32_t kEntry = 0x1AC598;
constexpr std::uint32_t kStringCompare = 0x1FDA0C;

struct Chart {
  static constexpr std::uint32_t kMarkCount = 0x238974;
  static constexpr std::uint32_t kMarks = 0x238978;
  static constexpr std::uint32_t kPositionCount = 0x23897C;
  static constexpr std::uint32_t kPositions = 0x238980;
  static constexpr std::uint32_t kMarkBits = 0x2381C0;
  static constexpr std::uint32_t kCurrentPosition = 0x238954;
  static constexpr std::uint32_t kEntrySize = 14;
};

constexpr std::uint32_t kMarkCompareSite = 0x1AC5D0;
constexpr std::uint32_t kMarkLoopHead = 0x1AC5B8;
constexpr std::uint32_t kPositionCompareSite = 0x1AC634;
constexpr std::uint32_t kPositionLoopHead = 0x1AC61C;

// The name in s0, the entry index in s1, the table in s2.
constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};

bool below_count(GuestCode& g, std::uint32_t index, std::uint32_t count_word) {
  return static_cast<std::int32_t>(index) < static_cast<std::int32_t>(g.load32(count_word));
}

// a0 name: marks the first mark-table entry after entry 0 of that name and makes the first such
// position-table entry the current position.
std::uint64_t guest_1AC598(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kMarkCompareSite + 8:
      goto after_mark_compare;
    case kPositionCompareSite + 8:
      goto after_position_compare;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, 1);
  while (below_count(g, ctx.w(kS1), Chart::kMarkCount)) {
    ctx.set_w(kA0, g.load32(Chart::kMarks) + Chart::kEntrySize * ctx.w(kS1));
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(kStringCompare, kMarkCompareSite)) return 0;
  after_mark_compare:
    if (ctx.r(kV0) == 0) {
      const std::uint32_t index = ctx.w(kS1);
      const std::uint32_t byte = g.load32(Chart::kMarkBits) + (index >> 3);
      g.store8(byte, static_cast<std::uint8_t>(g.load8(byte) | 1u << (index & 7)));
      break;
    }
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    g.loop(kMarkLoopHead);
  }

  ctx.set_w(kS1, 1);
  while (below_count(g, ctx.w(kS1), Chart::kPositionCount)) {
    ctx.set_w(kA0, g.load32(Chart::kPositions) + Chart::kEntrySize * ctx.w(kS1));
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(kStringCompare, kPositionCompareSite)) return 0;
  after_position_compare:
    if (ctx.r(kV0) == 0) {
      g.store32(Chart::kCurrentPosition, ctx.w(kS1));
      break;
    }
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    g.loop(kPositionLoopHead);
  }
  kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_time_chart_marks(TranslatedFunctionTable& table) { table.add(kEntry, guest_1AC598); }

}  // namespace hq7
