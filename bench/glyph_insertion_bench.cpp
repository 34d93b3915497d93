// 100 full-width characters laid out and inserted in one guest transaction, as the text driver
// does it character by character: the line-break decision with its lookups of the next three
// widths and its class tests, the new line where it asks for one, then the insertion, whose glyph
// lookup, bitmap decode into the atlas page and glyph record go through the page journal. The bar
// is 5% of the 16.67 ms frame (833 us); the cost per character is reported, beside a floor that
// makes the same page's journaled stores natively.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/text/text_module.h"

namespace {

using hq7::CallerToken;
using hq7::FontObject;
using hq7::FontPen;
using hq7::GuestCode;
using hq7::GuestContext;
using hq7::GuestMemory;
using hq7::fixtures::HandRun;
using hq7::fixtures::SyntheticFontObject;

constexpr int kCharacters = 100;
constexpr std::uint32_t kLineBreak = 0x16B200;
constexpr std::uint32_t kInsertMain = 0x16B498;
constexpr std::uint32_t kNewLine = 0x16A998;
// Call sites inside the name editor, whose insertions the glyph capture does not follow.
constexpr std::uint32_t kLineBreakSite = 0x11C9F0;
constexpr std::uint32_t kInsertSite = 0x11CA08;
// The decision's arguments: codes, flags, extra widths, kinds and sizes of the next three.
constexpr std::uint32_t kArguments = 0x1480000;
constexpr std::uint32_t kCodes = kArguments;
constexpr std::uint32_t kFlags = kArguments + 0x10;
constexpr std::uint32_t kExtras = kArguments + 0x20;
constexpr std::uint32_t kKinds = kArguments + 0x30;
constexpr std::uint32_t kSizes = kArguments + 0x40;

// The new line as the page control serves it: the first pen back at the left margin and one
// line (its size and line spacing) lower, the line counter one more.
std::uint64_t new_line(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t font = ctx.w(hq7::kA0);
  const std::uint32_t pen = g.load32(font + FontObject::kFirstPen);
  g.store32(pen + FontPen::kX, g.load32(font + FontObject::kLeftMargin));
  g.store32(pen + FontPen::kY, g.load32(pen + FontPen::kY) + g.load32(pen + FontPen::kSize) +
                                   g.load32(pen + FontPen::kLineSpacing));
  g.store32(font + FontObject::kLineCounter, g.load32(font + FontObject::kLineCounter) + 1);
  return g.ret();
}

// The full-width glyphs of the font's default group, in turn: 24, 8 and 17 wide.
constexpr std::array<std::uint16_t, 3> kText = {0x8281, 0x8250, 0x8260};

std::uint16_t code_at(int i) { return kText[static_cast<std::size_t>(i) % kText.size()]; }

struct InsertionPage {
  InsertionPage() {
    hq7::register_font_object_module(font.table());
    hq7::register_guest_c_library(font.table());
    font.table().add(kNewLine, new_line);
    hq7::GuestRam& ram = font.ram();
    ram.store32(font.font + FontObject::kLeftMargin, 32);
    ram.store32(font.font + FontObject::kRightLimit, 608);
    ram.store32(font.pens[0] + FontPen::kX, 32);
    ram.store32(font.pens[0] + FontPen::kY, 40);
    ram.store32(font.pens[0] + FontPen::kLetterSpacing, 2);
    for (std::uint32_t i = 0; i < 3; ++i) {
      ram.store32(kFlags + 4 * i, 1);
      ram.store32(kExtras + 4 * i, 2);
      ram.store32(kKinds + 4 * i, 0);
      ram.store32(kSizes + 4 * i, SyntheticFontObject::kDefaultSize);
    }
  }

  // One character as the text driver shows it: the decision over it and the two after it, then
  // its insertion.
  void show(hq7::GuestRam& ram, int i) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      ram.store16(kCodes + 2 * k, code_at(i + static_cast<int>(k)));
    }
    HandRun hand(font.machine, {hq7::kScratchpadBase, hq7::kScratchpadStackTop}, true);
    const std::pair<int, std::uint32_t> arguments[] = {
        {hq7::kA0, font.font}, {hq7::kA1, kCodes}, {hq7::kA2, kFlags}, {hq7::kA3, kExtras},
        {hq7::kT0, kKinds},    {hq7::kT1, kSizes}, {hq7::kT2, 3}};
    for (const auto& [reg, value] : arguments) hand.context.set_w(reg, value);
    hand.call(kLineBreak, kLineBreakSite);
    hand.context.set_w(hq7::kA0, font.font);
    hand.context.set_w(hq7::kA1, code_at(i));
    hand.call(kInsertMain, kInsertSite);
  }

  SyntheticFontObject font;
};

void BM_HundredFullWidthCharactersInOneTransaction(benchmark::State& state) {
  InsertionPage page;
  hq7::GuestRam& ram = page.font.ram();
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    for (int i = 0; i < kCharacters; ++i) page.show(ram, i);
    if (ram.load32(page.font.pools[0] + hq7::GlyphPool::kUsed) != kCharacters ||
        ram.load32(page.font.font + FontObject::kLineCounter) == 0) {
      state.SkipWithError("the page was not laid out");
    }
  }
  state.counters["per_character"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCharacters,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HundredFullWidthCharactersInOneTransaction)->Unit(benchmark::kMicrosecond);

// The floor: the same page's stores made natively through the journal: for each character its
// glyph entry found by the same search, its bitmap decoded into the atlas page at the packing
// position, its glyph record's words, the packing cursor and the pen.
std::uint32_t native_entry(hq7::GuestRam& ram, std::uint32_t group, std::uint32_t code) {
  const std::uint32_t entries = group + hq7::FontGlyphGroup::kEntries;
  std::int32_t lo = 0;
  std::int32_t hi =
      static_cast<std::int32_t>(ram.load32(group + hq7::FontGlyphGroup::kEntryCount)) - 1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::uint32_t entry =
        entries + hq7::FontGlyphEntry::kSize * static_cast<std::uint32_t>(mid);
    const std::uint32_t found = ram.load32(entry + hq7::FontGlyphEntry::kCode);
    if (found == code) return entry;
    if (found < code) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return hq7::FontGlyphEntry::kFallback;
}

void native_glyph(hq7::GuestRam& ram, const SyntheticFontObject& font, std::uint32_t group,
                  std::uint32_t index, std::uint16_t code) {
  using hq7::GlyphList;
  using hq7::GlyphRecord;
  const std::uint32_t list = font.lists[0];
  const std::uint32_t pen = font.pens[0];
  const std::uint32_t entry = native_entry(ram, group, code);
  const std::uint32_t width = ram.load8(entry + hq7::FontGlyphEntry::kWidth);
  const std::uint32_t top = ram.load8(entry + hq7::FontGlyphEntry::kTop);
  const std::uint32_t rows = ram.load8(entry + hq7::FontGlyphEntry::kRows);
  std::uint32_t payload = ram.load32(entry + hq7::FontGlyphEntry::kPayload);
  const std::uint32_t page_width = ram.load32(list + GlyphList::kPageWidth);
  const std::uint32_t pack_x = ram.load32(list + GlyphList::kPackX);
  const std::uint32_t pack_y = ram.load32(list + GlyphList::kPackY);
  std::uint32_t row = ram.load32(list + GlyphList::kPixels) + (page_width * pack_y + pack_x) / 2;
  const std::uint32_t size = SyntheticFontObject::kDefaultSize;
  for (std::uint32_t y = 0; y < std::max(size, top + rows); ++y, row += page_width / 2) {
    std::uint32_t out = row;
    if (y < top || y >= top + rows) {
      for (std::uint32_t b = 0; b < (width + 1) / 2; ++b) ram.store8(out++, 0);
      continue;
    }
    int pending = -1;
    for (std::uint32_t c = 0; c < width;) {
      const std::uint8_t run = ram.load8(payload++);
      std::uint32_t rest = run >> 4;
      const std::uint8_t value = run & 0xF;
      c += rest;
      if (pending >= 0 && rest > 0) {
        ram.store8(out++, static_cast<std::uint8_t>(pending | value << 4));
        pending = -1;
        --rest;
      }
      for (std::uint32_t k = 0; k < rest / 2; ++k) ram.store8(out++, value | value << 4);
      if (rest % 2 != 0) pending = value;
    }
    if (pending >= 0) ram.store8(out, static_cast<std::uint8_t>(pending));
  }
  const std::uint32_t record = font.records[0] + GlyphRecord::kSize * index;
  const std::uint32_t x = ram.load32(pen + FontPen::kX);
  for (std::uint32_t field = GlyphRecord::kAlpha; field < GlyphRecord::kSize; field += 4) {
    ram.store32(record + field, x + field);
  }
  ram.store32(list + GlyphList::kPackX, pack_x + ((width + 1) & 0x1FE));
  ram.store32(list + GlyphList::kRowHeight, size);
  ram.store32(pen + FontPen::kX, x + width + 2);
}

void BM_HundredFullWidthCharactersFloor(benchmark::State& state) {
  InsertionPage page;
  hq7::GuestRam& ram = page.font.ram();
  const std::uint32_t base = ram.load32(hq7::FontDescriptor::kBaseWord);
  const std::uint32_t group = base + hq7::FontDescriptor::kFirstGroup;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    for (int i = 0; i < kCharacters; ++i) {
      native_glyph(ram, page.font, group, static_cast<std::uint32_t>(i), code_at(i));
    }
    benchmark::DoNotOptimize(ram.bytes().data());
  }
  state.counters["per_character"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCharacters,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HundredFullWidthCharactersFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
