/*
 * Wraps routed calls to the manager, font object and script routines, so that native text code
 * reads guest state through the same routines as the game.
 */
#include "text/text_service_calls.h"

#include <stdexcept>

#include "guest/manager_ops.h"

namespace hq7 {

std::uint32_t TextServiceCalls::word(std::uint32_t routine, std::uint32_t a0,
                                     std::uint64_t a1) const {
  // Drops the upper half of the result, so a sign-extended 0xFFFFFFFF80000000 comes back as
  // 0x80000000.
  return static_cast<std::uint32_t>(via_.route(routine, a0, a1));
}

std::uint32_t TextServiceCalls::manager() const { return word(ManagerOps::kManagerGetter); }

std::uint32_t TextServiceCalls::font_object(std::uint32_t manager) const {
  return word(TextServiceRoutine::kFontObjectGetter, manager);
}

std::uint32_t TextServiceCalls::required_font_object(std::uint32_t manager) const {
  const std::uint32_t font = font_object(manager);
  if (font == 0) throw std::runtime_error(kMissingFontObjectMessage);
  return font;
}

std::uint32_t TextServiceCalls::script_data(std::uint32_t manager) const {
  return word(TextServiceRoutine::kScriptDataGetter, manager);
}

std::uint32_t TextServiceCalls::read(std::uint32_t script_data, std::uint32_t n) const {
  return word(TextServiceRoutine::kReadOperand, script_data, n);
}

}  // namespace hq7
