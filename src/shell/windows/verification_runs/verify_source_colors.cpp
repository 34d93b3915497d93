// The colour run's end check: di4 played from a cold start (Enter held back while its coloured
// quotation fades in) until the quotation shows whole; its glyphs must carry the game's colour and
// the translation its host colour, in Chinese and after a language switch in English, each drawn
// with pixels of exactly that colour.
#include <stdexcept>
#include <string>

#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "shell/windows/story_text_renderer.h"
#include "shell/windows/verification_runs/cold_start_run.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/json_report.h"
#include "verify/loop_decisions.h"

namespace hq7::platform::windows {
namespace {

// The same colour as kQuotationRgb on another scale: with the guest's 128 as full intensity, 128 *
// 255 / 128 = 255 (FF) and 100 * 255 / 128 = 199.2, cut to 199 (C7).
constexpr std::uint32_t kQuotationHostColour = 0xFFFFC7;
constexpr std::uint8_t kQuotationRgb[] = {128, 128, 100};
constexpr LONG kSampleWidth = 640;
constexpr LONG kSampleHeight = 448;

// Returns a pointer into the run's notices, so it holds only until they are rebuilt; null when the
// quotation is absent, partly revealed or still fading.
const TranslatedRun* shown_quotation(ColdStartRun& run) {
  for (const TranslatedRun& notice : run.notices())
    if (notice.key == kColouredQuotationKey && notice.shown == notice.total &&
        notice.opacity == 255)
      return &notice;
  return nullptr;
}

}  // namespace

// Draws the one notice into an off-screen bitmap and counts the pixels of exactly its colour.
// Blended edge pixels differ from it and do not count, so 0 means that no solid ink was drawn.
std::uint32_t story_ink_sample(const TranslatedRun& notice) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kSampleWidth;
  // A negative height makes the bitmap top-down, with its first row at bits.
  info.bmiHeader.biHeight = -kSampleHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap =
      dc == nullptr ? nullptr : CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Whichever step failed, what was already created is released before the throw.
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
    throw std::runtime_error("Could not allocate story ink sample");
  }
  const HGDIOBJ before = SelectObject(dc, bitmap);
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  // The black ground cannot match the quotation's colour, so the count holds ink alone.
  std::fill_n(static_cast<std::uint32_t*>(bits), kSampleWidth * kSampleHeight, 0u);
  std::uint32_t count = 0;
  try {
    std::vector<TextHitBox> hits;
    const RECT stage{0, 0, kSampleWidth, kSampleHeight};
    StoryTextRenderer::draw(dc, stage, std::span<const TranslatedRun>(&notice, 1), hits);
    // GDI may batch its drawing; without the flush the loop could read pixels not yet written.
    GdiFlush();
    // The mask drops the top byte, which carries no colour in a 32-bit BI_RGB bitmap.
    for (LONG i = 0; i < kSampleWidth * kSampleHeight; ++i)
      if ((pixels[i] & 0xFFFFFF) == notice.colour) ++count;
  } catch (...) {
    // The old bitmap goes back first, because one still selected into a device context cannot be
    // deleted. The normal exit below keeps the same order.
    SelectObject(dc, before);
    DeleteObject(bitmap);
    DeleteDC(dc);
    throw;
  }
  SelectObject(dc, before);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return count;
}

void check_source_colors(ColdStartRun& run) {
  PlayerWindow& window = run.window();
  GuestRam& ram = run.ram();
  const TranslatedRun* found = shown_quotation(run);
  if (found == nullptr) throw std::runtime_error("Did not reach the original colored quotation");
  // Copied, since the language switch may replace the notices that found points into.
  const TranslatedRun chinese = *found;
  const std::uint32_t colour = chinese.sprite_record + GlyphRecord::kRed;
  // A zero record ends the test before any guest byte is read through it.
  const bool rgb = chinese.sprite_record != 0 && ram.load8(colour) == kQuotationRgb[0] &&
                   ram.load8(colour + 1) == kQuotationRgb[1] &&
                   ram.load8(colour + 2) == kQuotationRgb[2];
  if (!rgb || chinese.colour != kQuotationHostColour)
    throw std::runtime_error("Original 75/node RGB and translation disagree");
  const std::uint32_t zh_pixels = story_ink_sample(chinese);
  // The switch and repaint must not advance the game; this count is compared again after both.
  const std::uint64_t frames = run.ticks();

  press_key(window, VK_F6);
  paint_now(window);
  const TranslatedRun* switched = nullptr;
  for (const TranslatedRun& notice : run.notices())
    if (notice.key == kColouredQuotationKey) switched = &notice;
  // The same sprite record ties the English text to the same game glyph, and a text unlike the
  // Chinese one proves that the language did change.
  if (switched == nullptr || switched->colour != kQuotationHostColour ||
      switched->sprite_record != chinese.sprite_record || switched->text == chinese.text)
    throw std::runtime_error("Language switch changed the source quotation color");
  const TranslatedRun english = *switched;
  const std::uint32_t en_pixels = story_ink_sample(english);
  if (zh_pixels == 0 || en_pixels == 0 || run.ticks() != frames)
    throw std::runtime_error("Windows painter lost the active source color");

  JsonPairs pairs;
  pairs.text("status", "verified-source-colors")
      .integer("tick", static_cast<std::int64_t>(run.ticks()))
      .text("source_group", kColouredQuotationKey)
      .raw("source_gs_rgb", "[128,128,100]")
      .text("host_rgb", "ffffc7")
      .integer("zh_solid_pixels", zh_pixels)
      .integer("en_solid_pixels", en_pixels)
      .text("zh", chinese.text)
      .text("en", english.text);
  finish_with_report(window, json_object(pairs), "Could not write source color receipt");
}

}  // namespace hq7::platform::windows
