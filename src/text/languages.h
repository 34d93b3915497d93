#pragma once

#include <cstdint>

namespace hq7 {

// The languages the story is shown in: the game's own Japanese text, or a translation.
inline constexpr std::uint32_t kLanguageJapanese = 0;
inline constexpr std::uint32_t kLanguageChinese = 1;
inline constexpr std::uint32_t kLanguageEnglish = 2;

}  // namespace hq7
