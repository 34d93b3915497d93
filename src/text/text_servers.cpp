/*
 * Links the router to the text services: two small servers forward their call to a free function,
 * and register_in enters them and the replacement families in their registry slots.
 */
#include "text/text_servers.h"

#include "text/font_codes.h"

namespace hq7 {

std::uint64_t FontObjectResetServer::call(const RoutedCall& call) {
  return serve_font_object_reset(call);
}

std::uint64_t FontStyleCodeServer::call(const RoutedCall& call) {
  // Only the low 32 bits of a1 reach the style code.
  return apply_font_style_code(call, static_cast<std::uint32_t>(call.a1()));
}

void TextServers::register_in(ReplacementFamilyRegistry& registry) {
  registry.set_server(ServerSlot::kServeFontObjectReset, font_object_reset);
  registry.set_server(ServerSlot::kApplyFontStyleCode, font_style_code);
  registry.add(FamilySlot::kChartRoutinePorts, chart_ports);
  registry.add(FamilySlot::kChapterMenuServices, chapter_menu);
  registry.add(FamilySlot::kTextCommandInterpreter, text_commands);
  registry.add(FamilySlot::kTextDriverEntries, text_driver_entries);
}

}  // namespace hq7
