/*
 * Turns one virtual-key code into one pad bit through a stateless switch, so keys held together
 * can be combined by OR-ing their results.
 */
#include "shell/pad_keys.h"

namespace hq7 {

std::uint16_t key_to_pad_button(std::uint32_t virtual_key) {
  switch (virtual_key) {
    case vk::kBack:
    case vk::letter('K'):
      return pad::kCross;
    case vk::kReturn:
    case vk::kSpace:
    case vk::letter('L'):
      return pad::kCircle;
    case vk::kPrior:
      return pad::kL1;
    case vk::kNext:
      return pad::kR1;
    case vk::kEnd:
      return pad::kR2;
    case vk::kHome:
      return pad::kL2;
    case vk::kLeft:
      return pad::kLeft;
    case vk::kUp:
      return pad::kUp;
    case vk::kRight:
      return pad::kRight;
    case vk::kDown:
      return pad::kDown;
    case vk::letter('I'):
      return pad::kTriangle;
    case vk::letter('J'):
      return pad::kSquare;
    case vk::letter('T'):
      return pad::kStart;
    // Unlisted keys, such as Tab, Shift, Escape and the function keys, give 0, which sets no bit.
    default:
      return 0;
  }
}

}  // namespace hq7
