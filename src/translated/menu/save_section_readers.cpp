// The readers of the three save sections that keep the system menu's lists: the ending list's
// flag bits (section 4), the time chart's current label and node bits (section 5) and the chapter
// list's flag bits (section 6). Each takes its section back into the live list when the record's
// count matches the list's, and refuses it (v0 = 0, the bits as they were) when not.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using Sources = CheckpointSources;

struct Routine {
  static constexpr std::uint32_t kEndings = 0x1AC010;
  static constexpr std::uint32_t kTimeChart = 0x1ADB00;
  static constexpr std::uint32_t kChapters = 0x1AF500;
};

constexpr std::uint32_t kMemcpy = 0x1FC524;

// A list's section: its count at +0, its flag bits at +4.
constexpr std::uint32_t kSectionCount = 0;
constexpr std::uint32_t kSectionBits = 4;
// The chart's section: the current label index at +4 and the node count at +8.
constexpr std::uint32_t kSectionLabel = 4;
constexpr std::uint32_t kSectionNodes = 8;

// The 16 flag bytes copied one at a time, in address order.
void copy_flag_bytes(GuestCode& g, std::uint32_t to, std::uint32_t from, std::uint32_t loop) {
  for (std::uint32_t i = 0; i < Sources::kEndingBitsSize; ++i) {
    g.store8(to + i, g.load8(from + i));
    if (i + 1 < Sources::kEndingBitsSize) g.loop(loop);
  }
}

std::uint64_t answer(GuestCode& g, std::uint32_t v0) {
  g.context().set_w(kV0, v0);
  return g.ret();
}

// a0 section 4: the ending bits; cleared instead while no ending list is live.
std::uint64_t guest_1AC010(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kClearLoop = 0x1AC020;
  constexpr std::uint32_t kCopyLoop = 0x1AC05C;
  GuestCode g(token, ctx, memory);
  const std::uint32_t section = ctx.w(kA0);
  if (g.load32(Sources::kEndingsFile) == 0) {
    for (std::uint32_t i = 0; i < Sources::kEndingBitsSize; ++i) {
      g.store8(Sources::kEndingsReached + i, 0);
      if (i + 1 < Sources::kEndingBitsSize) g.loop(kClearLoop);
    }
    return answer(g, 1);
  }
  if (g.load32(section + kSectionCount) != g.load32(Sources::kEndingCount)) return answer(g, 0);
  copy_flag_bytes(g, Sources::kEndingsReached, section + kSectionBits, kCopyLoop);
  return answer(g, 1);
}

struct TimeChart {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kCopySite = 0x1ADB50;
};

// a0 section 5, a1 its save area (0 when the save holds none): the chart's current label index,
// and its node bits when the node count matches; nothing while no chart is laid out.
std::uint64_t guest_1ADB00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = TimeChart;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCopySite + 8:
      goto after_copy;
    default:
      break;
  }
  if (g.load32(Sources::kChartLaidOut) == 0) return answer(g, 1);
  F::kFrame.open(g);
  {
    const std::uint32_t section = ctx.w(kA0);
    // The label index is taken before the count is compared, so also when the section is refused.
    g.store32(Sources::kChartLabel, g.load32(section + kSectionLabel));
    if (g.load32(section + kSectionNodes) != g.load32(Sources::kChartWord)) {
      ctx.set_w(kV0, 0);
      F::kFrame.close(g);
      return g.ret();
    }
    ctx.set_w(kA2, g.load32(Sources::kChartFlagsLength));
    ctx.set_w(kA0, g.load32(Sources::kChartFlags));
  }
  if (!g.call(kMemcpy, F::kCopySite)) return 0;
after_copy:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

// a0 section 6: the chapter bits; nothing while no chapter list is live.
std::uint64_t guest_1AF500(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kCopyLoop = 0x1AF534;
  GuestCode g(token, ctx, memory);
  const std::uint32_t section = ctx.w(kA0);
  if (g.load32(Sources::kChapterFile) == 0) return answer(g, 1);
  if (g.load32(section + kSectionCount) != g.load32(Sources::kChapterCount)) return answer(g, 0);
  copy_flag_bytes(g, Sources::kChaptersOffered, section + kSectionBits, kCopyLoop);
  return answer(g, 1);
}

constexpr std::array<std::uint32_t, 1> kTimeChartPoints = {TimeChart::kCopySite + 8};

}  // namespace

void register_save_section_readers(TranslatedFunctionTable& table,
                                   CardThreadResumePoints& resume_points) {
  table.add(Routine::kEndings, guest_1AC010);
  table.add(Routine::kTimeChart, guest_1ADB00);
  table.add(Routine::kChapters, guest_1AF500);
  resume_points.add(Routine::kTimeChart, kTimeChartPoints);
}

}  // namespace hq7
