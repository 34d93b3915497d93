// The staff roll's text over the stage and the memory panel's caption.
#include <algorithm>
#include <array>

#include "shell/game_text_labels.h"
#include "shell/screen_painters.h"
#include "shell/text_conversion.h"
#include "shell/wording.h"
#include "text/languages.h"
#include "text/panel_files.h"
#include "text/staff_roll_text.h"

namespace hq7 {

// Maps fragments from a 640 by 448 grid onto the stage rectangle s and draws them in order. The
// order matters: end carries the right edge of the last drawn text to a fragment without a fixed
// anchor, which continues from there.
void paint_staff_roll(PaintView& view, const ClientRect& s) {
  // Stands in for null tables, so the label lookup below gets a valid reference either way.
  static const data::TextTables kNoTables{};
  const data::TextTables& tables = view.tables != nullptr ? *view.tables : kNoTables;
  Canvas& canvas = view.canvas;
  const std::vector<CreditFragmentView> fragments = split_credit_fragments(view.ram);
  // Paired with the pop_clip after the loop; a return added in between would leave the clip in
  // place for later painting.
  canvas.push_clip(s);
  std::int32_t end = s.left;
  for (const CreditFragmentView& fragment : fragments) {
    const std::string text =
        wide_to_utf8(localized_record_label(tables, view.story, view.language, fragment));
    // An empty text leaves end as it was, so the next continuing fragment closes the gap.
    if (text.empty()) continue;
    const std::int32_t height = std::max(1, mul_div(fragment.height, s.height(), 448));
    FontChoice font{FontRole::kBody, height};
    std::int32_t width = canvas.text_width(text, font);
    const std::int32_t x = s.left + mul_div(fragment.anchor_x, s.width(), 640);
    std::int32_t room = 0;
    // The room depends on which side of the anchor the text grows to: left for 2, right for 1,
    // both ways for 0. A centred text with 100 pixels on its left and 540 on its right gets 2 *
    // 100 = 200.
    switch (fragment.alignment) {
      case 2:
        room = x - s.left;
        break;
      case 0:
        room = 2 * std::min(x - s.left, s.right - x);
        break;
      case 1:
        room = s.right - x;
        break;
      default:
        room = s.right - end;
        break;
    }
    // Shrinks the font in proportion: height 32, width 400 and room 300 give 24. The width is
    // measured again because the position and end depend on the real one. Without positive room
    // the size stays and the clip cuts the text.
    if (room > 0 && room < width) {
      font.height = std::max(1, mul_div(height, room, width));
      width = canvas.text_width(text, font);
    }
    const std::int32_t left = fragment.alignment == 2   ? x - width
                              : fragment.alignment == 0 ? x - width / 2
                              : fragment.alignment == 1 ? x
                                                        : end;
    const std::int32_t top = s.top + mul_div(fragment.y, s.height(), 448);
    canvas.text({left, top, left + width + 1, top + 2 * font.height + 2}, text, font,
                colours::kText, text_format::kSingleLine);
    end = left + width;
  }
  canvas.pop_clip();
}

namespace {

// The question each memory panel asks, by panel number 1 to 6.
constexpr std::array<Wording, 6> kMemoryPanelCaptions = {{
    {.english = "Which memory comes back to you?",
     .chinese = "你想起了哪一段记忆？",
     .japanese = ""},
    {.english = "Which of these moments matters now?",
     .chinese = "此刻，哪一个瞬间最重要？",
     .japanese = ""},
    {.english = "Which scene holds the clue?", .chinese = "哪一个场景藏着线索？", .japanese = ""},
    {.english = "What did you see back then?", .chinese = "那时，你看到了什么？", .japanese = ""},
    {.english = "Whose words do you recall?", .chinese = "你记起了谁说过的话？", .japanese = ""},
    {.english = "Which memory answers the question?",
     .chinese = "哪一段记忆能回答这个问题？",
     .japanese = ""},
}};

}  // namespace

// Panel numbers start at 1, so 0 and 7 give an empty caption, as does Japanese. The range check
// has to come before number - 1, which would wrap round for 0.
std::string_view memory_panel_caption(std::uint32_t number, std::uint32_t language) {
  if (number < 1 || number > kMemoryPanelCaptions.size() || language == kLanguageJapanese)
    return {};
  return kMemoryPanelCaptions[number - 1].in(language);
}

// The caption is centred in the band from 369 to 393 on the 448 grid, which is 738 to 786 on a
// stage 896 pixels high.
void paint_memory_panel_caption(PaintView& view, const ClientRect& s) {
  const std::string_view caption =
      memory_panel_caption(memory_panel_number(view.ram), view.language);
  if (caption.empty()) return;
  view.canvas.text({s.left, s.top + mul_div(369, s.height(), 448), s.right,
                    s.top + mul_div(393, s.height(), 448)},
                   caption, {FontRole::kBody}, colours::kText,
                   text_format::kCenter | text_format::kVCenter | text_format::kSingleLine);
}

}  // namespace hq7
