#pragma once

// The controls run's press phase over plain values, and the interval run's read of the auto-stop
// notice's cannot-interrupt variant from a copy of guest memory.

#include <cstdint>

namespace hq7 {

class GuestRam;

// What the controls run does before a frame of its press phase: Page Down goes down once, on the
// first frame the game would take its menu, and stays held; before that, a waiting page is
// confirmed on iterations 63, 127, 191 and so on.
enum class HelpPress { kNothing, kHoldPageDown, kEnter };

class HelpPressLoop {
 public:
  HelpPress next(std::uint32_t iteration, bool menu_eligible);
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// The text the notice shows when its variant word is 1 (the cannot-interrupt notice), read from a
// scratch copy of ram in which the variant of the notice that is up is set to 1; ram itself is
// only read. 0 while no notice is up.
std::int32_t cannot_interrupt_notice(const GuestRam& ram, std::uint32_t manager);

}  // namespace hq7
