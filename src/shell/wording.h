#pragma once

// A fixed text of the window's own screens in its three languages, as named fields so that no
// list order can be mixed up.

#include <cstdint>
#include <string>
#include <string_view>

#include "text/languages.h"

namespace hq7 {

struct Wording {
  std::string_view english;
  std::string_view chinese;
  std::string_view japanese;

  // UTF-8 text in language: 0 Japanese, 2 English, any other Chinese.
  std::string_view in(std::uint32_t language) const {
    if (language == kLanguageJapanese) return japanese;
    if (language == kLanguageEnglish) return english;
    return chinese;
  }
  std::string text(std::uint32_t language) const { return std::string(in(language)); }
};

// The game's title and subtitle, and the titles of its three stories.
inline constexpr Wording kGameTitle{
    .english = "Hollowmere", .chinese = "霍洛湖异闻录", .japanese = "ホロウミア異聞録"};
inline constexpr Wording kGameSubtitle{.english = "Three stories of the lake",
                                       .chinese = "湖畔的三个故事",
                                       .japanese = "湖にまつわる三つの物語"};
// The story program's title: "di2" the first, "di4" the second, any other the third.
const Wording& story_title(std::string_view story);

}  // namespace hq7
