// The staff roll's text over the stage and the memory panel's caption.
#include <algorithm>

#include "shell/game_text_labels.h"
#include "shell/screen_painters.h"
#include "shell/text_conversion.h"
#include "text/languages.h"
#include "text/staff_roll_text.h"

namespace hq7 {

void paint_staff_roll(PaintView& view, const ClientRect& s) {
  static const data::TextTables kNoTables{};
  const data::TextTables& tables = view.tables != nullptr ? *view.tables : kNoTables;
  Canvas& canvas = view.canvas;
  const std::vector<CreditFragmentView> fragments = split_credit_fragments(view.ram);
  canvas.push_clip(s);
  std::int32_t end = s.left;
  for (const CreditFragmentView& fragment : fragments) {
    const std::string text =
        wide_to_utf8(localized_record_label(tables, view.story, view.language, fragment));
    if (text.empty()) continue;
    const std::int32_t height = std::max(1, mul_div(fragment.height, s.height(), 448));
    FontChoice font{FontRole::kBody, height};
    std::int32_t width = canvas.text_width(text, font);
    const std::int32_t x = s.left + mul_div(fragment.anchor_x, s.width(), 640);
    std::int32_t room = 0;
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

std::string memory_panel_caption(const data::TextTables& tables, std::string_view story,
                                 std::uint32_t number, std::uint32_t language) {
  const std::string group = std::string(story) + "-memory";
  for (const data::PhraseEntry& entry : tables.phrases) {
    if (entry.group != group || entry.index != number) continue;
    return std::string(language == kLanguageEnglish   ? entry.english
                       : language == kLanguageChinese ? entry.chinese
                                                      : entry.japanese);
  }
  return {};
}

}  // namespace hq7
