// The snow run's check inside the cold-start loop: once the first story text is revealed whole
// (more than seven units) and a snow task draws more than three particles inside the frame, the
// window is captured with the snow over the text and the run's report written.
#include <string>

#include "shell/windows/verification_runs/cold_start_run.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {

bool ColdStartRun::snow_found(const ScriptPosition& position) {
  if (window_.presentation().composed_frame == nullptr || notices().empty()) return false;
  const TranslatedRun first = notices().front();
  if (first.shown != first.total || first.opacity != 255 || first.total <= 7) return false;
  const std::optional<SnowSample> snow = find_snow_over_text(ram());
  if (!snow) return false;
  paint_now(window_);
  const std::string capture = qa_capture(window_, "vi4v-snow-and-text-zh-Hans.png");
  JsonPairs pairs;
  pairs.text("status", "verified-snow")
      .integer("tick", static_cast<std::int64_t>(ticks()))
      .integer("elapsed_source_waits", confirmations())
      .integer("selector", position.selector)
      .integer("label_id", position.label)
      .text("source_text_group", first.key)
      .text("draw", "0x1836D8")
      .text("factory", "0x183258")
      .integer("text_primary_units", first.total)
      .integer("source_particles", snow->particles)
      .integer("visible_sprites", snow->visible)
      .integer("gate_017d", gate_.value())
      .boolean("cold_first_choice_bypassed", gate_.first_choice_bypassed())
      .text("snow_capture", capture);
  finish_with_report(window_, json_object(pairs), "Could not write original snow receipt");
  return true;
}

}  // namespace hq7::platform::windows
