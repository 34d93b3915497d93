#pragma once

// The translated story text drawn over the stage with a system font: the runs of a frame joined
// into lines, fitted into the stage by shrinking the font, each line outlined in all eight
// directions and drawn in its runs' colours at its opacity; the same text drawn into an image for
// the effects that treat it as a picture; and RGBA images blended over the stage.

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/raster_frame.h"
#include "shell/story_text_layout.h"
#include "text/story_text_lookup.h"

namespace hq7::platform::windows {

inline constexpr wchar_t kStoryFontFace[] = L"Microsoft YaHei UI";
inline constexpr char kTextEffectDcMessage[] = "Text-effect DC unavailable";
inline constexpr char kTextEffectSurfaceMessage[] = "Text-effect surface unavailable";

class StoryTextRenderer {
 public:
  // Draws the runs into the stage rectangle of dc and returns the lines drawn; hits (cleared
  // first) receives the box of each drawn line of a choice option. Raises std::runtime_error
  // kStoryFontUnavailableMessage and kInvalidRunTextMessage; dc is as it was on every path.
  static std::uint32_t draw(HDC dc, const RECT& stage, std::span<const TranslatedRun> runs,
                            std::vector<TextHitBox>& hits);
};

// The line in rect with its outline of the given thickness: one colour through DrawTextW with
// word breaks, several through layout_glyph_runs.
void draw_shadowed_text(HDC dc, const RECT& rect, const TextLine& line, HFONT font, int thickness);

// The line laid out from rect's left, top and right in the font selected into dc, broken into
// pieces that fit the width; with draw set each piece is drawn in its colour segments with their
// outlines. Returns the bottom of the text.
int layout_glyph_runs(HDC dc, const RECT& rect, const TextLine& line, bool draw, int thickness);

// The runs drawn on a transparent 640 x 448 image (colours and coverage recovered from text drawn
// on black); hits receives the choice lines' boxes in image pixels. Raises std::runtime_error
// kTextEffectDcMessage or kTextEffectSurfaceMessage when the image cannot be made.
platform::RasterFrame apply_text_effect(HDC reference, std::span<const TranslatedRun> runs,
                                        std::vector<TextHitBox>& hits);

// The RGBA image stretched over destination, source-over with its own alpha; nothing when its
// bitmap cannot be made.
void draw_rgba_image(HDC dc, const RECT& destination, const platform::RasterFrame& image);

}  // namespace hq7::platform::windows
