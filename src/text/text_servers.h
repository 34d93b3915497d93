#pragma once

// The router's servers and families of the text services: the font-object reset and the style
// codes at their fixed addresses, the chart ports, the chapter menu services, the text command
// interpreter and the text driver entries.

#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"
#include "text/chapter_menu_services.h"
#include "text/chart_routine_ports.h"
#include "text/menu_sounds.h"
#include "text/text_commands.h"
#include "text/text_driver_entries.h"

namespace hq7 {

// 0x12F1D0: serve_font_object_reset.
class FontObjectResetServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// 0x12FA88: apply_font_style_code with the code in a1.
class FontStyleCodeServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// The servers, built once for the product (or a test) and registered by reference.
struct TextServers {
  // The menu sounds, which the session's runtime lends; without them the menu sound and the
  // sound command refuse.
  explicit TextServers(MenuSoundOutput* sounds = nullptr) : chapter_menu(sounds) {}

  FontObjectResetServer font_object_reset;
  FontStyleCodeServer font_style_code;
  ChartRoutinePorts chart_ports;
  ChapterMenuServices chapter_menu;
  TextCommandInterpreter text_commands;
  TextDriverEntries text_driver_entries;

  // Registers each in its slot of registry, which must not outlive this object.
  void register_in(ReplacementFamilyRegistry& registry);
};

}  // namespace hq7
