// The presentation's two per-frame costs of the story text and the picture. The lookup runs over
// two full glyph lists (399 glyphs of the main text, 99 of the second list) against tables of the
// largest story's size (25,280 texts, 33,425 anchors, 7,604 segments, 32,255 spans and 29,825
// span checks over a scenario image of 0x1A51F4 bytes); the bar is 2% of the 60 Hz frame. The
// display pixels of a 640 x 448 frame with Scale2x and scanlines have a bar of 10% of the frame.
// The counter frame_share is the mean call's time over 16.67 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fixtures/story_text_table_builder.h"
#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "script/script_data_record.h"
#include "shell/presentation_commit.h"
#include "text/story_text_lookup.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr std::uint32_t kScenarioSize = 0x1A51F4;
constexpr std::uint32_t kBase = 0x400000;
constexpr std::uint32_t kScriptData = 0x300000;
constexpr std::uint32_t kSprites = 0x310000;
constexpr std::uint32_t kTexts = 25'280;
constexpr std::uint32_t kAnchoredTexts = 1'392;   // 24 anchors each; the others have span checks
constexpr std::uint32_t kSplitTexts = 5'937;      // checked texts with a check for each half
constexpr std::uint32_t kSegmentedTexts = 3'802;  // with two segments each
constexpr std::uint32_t kTextStride = 64;         // bytes of script per text

void frame_share(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::uint16_t code_at(std::uint32_t offset) {
  return static_cast<std::uint16_t>(0x8880 + (offset / 2) % 0x70);
}

// Texts of 24 characters every 64 bytes, each in a span of its own.
struct LargestStory {
  LargestStory() {
    std::vector<std::uint8_t> scenario(kScenarioSize, 0);
    for (std::uint32_t text = 0; text < kTexts; ++text) {
      for (std::uint32_t i = 0; i < 24; ++i) {
        const std::uint32_t at = text * kTextStride + 1 + 2 * i;
        scenario[at] = static_cast<std::uint8_t>(code_at(at) >> 8);
        scenario[at + 1] = static_cast<std::uint8_t>(code_at(at));
      }
    }
    hq7::fixtures::StoryTextTableBuilder builder;
    builder.story("vi4v", scenario);
    for (std::uint32_t text = 0; text < kTexts; ++text) {
      const std::uint32_t start = text * kTextStride;
      const std::uint32_t entry = builder.text("vi4v:11:" + std::to_string(start),
                                               "这是一段翻译过的故事文本。", "A translated line.");
      if (text < 3 * kSegmentedTexts && text % 3 == 0)
        builder.segment(entry, 12, "这是一段", "A translated ")
            .segment(entry, 24, "文本。", "line.");
      if (text < kAnchoredTexts) {
        builder.anchors(entry, start + 1, 24);
      } else if (text < kAnchoredTexts + kSplitTexts) {
        builder.check(entry, start, start + 26, 0).check(entry, start + 24, start + 50, 12);
      } else {
        builder.check(entry, start, start + 50, 0);
      }
      builder.span(start, start + kTextStride, 0x11);
    }
    // Anchors and spans up to the largest story's counts, on a text never shown.
    for (std::uint32_t extra = 0; extra < 33'425 - 24 * kAnchoredTexts; ++extra)
      builder.anchor(kTexts - 1, kScenarioSize - 2 - 2 * extra, 0x8140, 100 + extra, 0);
    for (std::uint32_t span = 0; span < 32'255 - kTexts; ++span)
      builder.span(kTexts * kTextStride + 16 * span, kTexts * kTextStride + 16 * span + 8, 0x12);
    tables = builder.build();

    ram.write(kBase, scenario);
    ram.store32(kScriptData + hq7::ScriptDataRecord::kImageBase, kBase);
    // 399 glyphs of anchored texts (16 whole, one begun) and 99 of checked ones (4 whole, one
    // begun).
    for (std::uint32_t i = 0; i < 498; ++i) {
      const bool first = i < 399;
      const std::uint32_t k = first ? i : i - 399;
      const std::uint32_t text = first ? k / 24 * 80 : kAnchoredTexts + k / 24 * 97;
      const std::uint32_t offset = text * kTextStride + 1 + 2 * (k % 24);
      hq7::PresentedGlyph glyph;
      glyph.script_char = kBase + offset;
      glyph.script_code = glyph.inserted_code = code_at(offset);
      glyph.node = kSprites + hq7::GlyphRecord::kSize * i;
      glyph.left = 40 + 24 * (k % 24);
      glyph.top = 40 + 30 * (i / 24);
      glyph.height = 24;
      glyphs.push_back(glyph);
      ram.store32(glyph.node + hq7::GlyphRecord::kAlpha, 0x43000000);  // 128.0f
      ram.store32(glyph.node, 0x00808080);
    }
  }

  hq7::GuestRam ram;
  std::unique_ptr<hq7::fixtures::BuiltTextTables> tables;
  std::vector<hq7::PresentedGlyph> glyphs;
};

void BM_StoryTextLookupOfTwoFullGlyphLists(benchmark::State& state) {
  static LargestStory story;
  const hq7::data::StoryTextTables& tables = story.tables->story("vi4v");
  if (tables.entries.size() != kTexts || tables.anchors.size() != 33'425 ||
      tables.segments.size() != 7'604 || tables.spans.size() != 32'255 ||
      tables.checks.size() != 29'825) {
    state.SkipWithError("tables are not of the largest story's size");
    return;
  }
  std::size_t runs = 0;
  for (auto _ : state) {
    const hq7::StoryTextResult result =
        hq7::lookup_story_text(story.ram, kScriptData, hq7::kLanguageEnglish, story.glyphs, "vi4v",
                               story.tables->tables());
    runs = result.runs.size();
    benchmark::DoNotOptimize(result.runs.data());
  }
  if (runs != 20) state.SkipWithError("the glyphs did not make their runs");
  frame_share(state);
}
BENCHMARK(BM_StoryTextLookupOfTwoFullGlyphLists)->Unit(benchmark::kMicrosecond);

void BM_CommitImageWithScale2xAndScanlines(benchmark::State& state) {
  hq7::PresentationState presentation;
  auto frame = std::make_shared<hq7::platform::RasterFrame>();
  frame->width = 640;
  frame->height = 448;
  frame->pixels.resize(640 * 448 * 4);
  for (std::size_t i = 0; i < frame->pixels.size(); ++i)
    frame->pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  presentation.composed_frame = frame;
  presentation.blend_level = 16;
  for (auto _ : state) {
    hq7::commit_image(presentation, true, true);
    benchmark::DoNotOptimize(presentation.displayed_pixels.data());
  }
  if (presentation.displayed_pixels.size() != 1280u * 896) state.SkipWithError("no doubled frame");
  frame_share(state);
}
BENCHMARK(BM_CommitImageWithScale2xAndScanlines)->Unit(benchmark::kMicrosecond);

}  // namespace
