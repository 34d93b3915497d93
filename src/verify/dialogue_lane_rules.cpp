#include "verify/dialogue_lane_rules.h"

#include <stdexcept>

namespace hq7 {

const std::array<LaneLine, 3> kLaneLines = {{
    {"“莲恩！”", "“Lenn!”"},
    {"“莲恩！”", "“Lenn!”"},
    {"“……啊。”", "“…Ah.”"},
}};

std::string lane_key(const LaneCase& lane_case, std::uint32_t lane) {
  return std::string(lane_case.key) + "/voice-" + std::to_string(lane);
}

ClueStep clue_step(std::string_view text, bool boundary_visible, bool switched) {
  const ReorderedClue& clue = kReorderedClue;
  if (!boundary_visible && text.find(clue.culprit) != std::string_view::npos)
    throw std::runtime_error(kClueNamedEarlyMessage);
  ClueStep step;
  step.switch_due = !switched && text == clue.first_chinese;
  if (boundary_visible && text == clue.complete_chinese) {
    if (!switched) throw std::runtime_error(kClueMissedWaitMessage);
    step.complete = true;
  }
  return step;
}

}  // namespace hq7
