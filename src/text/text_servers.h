#pragma once

// The router's servers and families of the text services: the font-object reset and the style
// codes at their fixed addresses, the text command interpreter and the text driver entries.

#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"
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
  FontObjectResetServer font_object_reset;
  FontStyleCodeServer font_style_code;
  TextCommandInterpreter text_commands;
  TextDriverEntries text_driver_entries;

  // Registers each in its slot of registry, which must not outlive this object.
  void register_in(ReplacementFamilyRegistry& registry);
};

}  // namespace hq7
