#pragma once

// The choice services of a game under construction: while its objects are built no page, choice
// or progress callback of the host may run and no glyph query may be answered, so every call goes
// the game's own way and anything that would need the host aborts the construction.

#include "script/choice_services.h"

namespace hq7 {

inline constexpr char kCallbackDuringConstructionMessage[] =
    "Unresolved source callback during new game construction";
inline constexpr char kGlyphQueryBeforeFontMessage[] = "Glyph query before font construction";

class BootstrapCallbacks final : public ChoiceServices {
 public:
  bool accepts(std::uint32_t address) override;
  std::uint64_t invoke(GuestRam& ram, std::uint32_t address, const ChoiceHookCall* call) override;
  bool supports(int feature) override;
  bool query_renderer() override;
};

}  // namespace hq7
