#pragma once

// The manager's page context (its address is ManagerRecord::kReadbackContext): the page start the
// script returns to, the readback's open state, key repeat and direction words, and the page
// flag. The readback view works on the same record.

#include <cstdint>

namespace hq7 {

struct PageContext {
  // Word: 1 while the readback view is open.
  static constexpr std::uint32_t kOpen = 4;
  // Block and label ID of the position where the view was opened.
  static constexpr std::uint32_t kLiveBlock = 8;
  static constexpr std::uint32_t kLiveLabel = 12;
  static constexpr std::uint32_t kOpenReadOffset = 16;
  // While non-zero the live-position test fails.
  static constexpr std::uint32_t kPin = 20;
  static constexpr std::uint32_t kStayOpen = 24;
  static constexpr std::uint32_t kCloseVariant = 28;
  // Signed block index and label ID of the page start.
  static constexpr std::uint32_t kPageBlock = 32;
  static constexpr std::uint32_t kPageLabel = 36;
  // Signed key-repeat countdown in frames; the readback starts it at kRepeatDelay.
  static constexpr std::uint32_t kRepeatCountdown = 40;
  // Halfwords: the direction held when the readback started (then the previous frame's key),
  // and the key delivered this frame.
  static constexpr std::uint32_t kHeldDirection = 44;
  static constexpr std::uint32_t kDeliveredDirection = 46;
  // The view's display task (an EffectTask address).
  static constexpr std::uint32_t kDisplayTask = 48;
  static constexpr std::uint32_t kScriptData = 52;
  // The manager's context object when the view was opened.
  static constexpr std::uint32_t kOpenContext = 56;
  // Signed: 1 when the page start's media was prepared by the rewind, else 0.
  static constexpr std::uint32_t kPageFlag = 60;
  static constexpr std::uint32_t kSize = 64;

  static constexpr std::int32_t kRepeatDelay = 20;
};

// The readback view is the page context seen from its own routines.
using ReadbackView = PageContext;

// The game's two diagnostic routines (a0 = a text in the executable's data, a1 = a line number;
// no result, nothing stored) and the four places the return to the page's label calls them in
// its ordinary states: no other caller is answered.
struct PageReturnDiagnostics {
  static constexpr std::uint32_t kWhere = 0x16FA50;
  static constexpr std::uint32_t kValue = 0x16FAB0;
  static constexpr std::uint32_t kWhereText = 0x22A158;
  static constexpr std::uint32_t kValueText = 0x22A1A0;
  static constexpr std::uint32_t kMarkedLine = 486;
  static constexpr std::uint32_t kGateLine = 489;
  static constexpr std::uint32_t kMarkedWhereSite = 0x116C7C;
  static constexpr std::uint32_t kMarkedValueSite = 0x116C8C;
  static constexpr std::uint32_t kGateWhereSite = 0x116CAC;
  static constexpr std::uint32_t kGateValueSite = 0x116CBC;

  static constexpr bool answers(std::uint32_t target, std::uint32_t site) {
    if (target == kWhere) return site == kMarkedWhereSite || site == kGateWhereSite;
    if (target == kValue) return site == kMarkedValueSite || site == kGateValueSite;
    return false;
  }
};

}  // namespace hq7
