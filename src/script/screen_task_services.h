#pragma once

// The native family of the game's screen-task routines: the two script commands that start a
// screen effect and wait for its end, the display-capture test, and the update routines of the
// choice overlay level, the field fade, the field cross-fade and the triangle wipe. The router
// asks it before every other family.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "script/screen_effect_drivers.h"
#include "script/visual_task_pool.h"

namespace hq7 {

inline constexpr char kUnservedScreenTaskMessage[] = "Unrecovered screen task source function 0x";
inline constexpr char kChoiceOverlayLevelMessage[] = "17D3E0 unsupported choice overlay level";

// The script commands of the screen effects.
struct ScreenEffectCommand {
  // Waits while a screen effect runs.
  static constexpr std::uint32_t kWait = 0x1266B8;
  // Reads an effect index and its arguments and launches the effect of that index.
  static constexpr std::uint32_t kStart = 0x1269A8;
  // Most arguments a start hands to a constructor.
  static constexpr std::size_t kMaxArguments = 9;
};

// Guest words of the game's data that the screen-task updates read.
struct ScreenTaskData {
  // Set once the scene in preparation is complete; a start waits for it.
  static constexpr std::uint32_t kSceneComplete = 0x2062B8;
  // Interpolation factors (float) of the two choice overlay level steps.
  static constexpr std::uint32_t kOverlayFactor = 0x237368;
  static constexpr std::uint32_t kOverlayReturnFactor = 0x23736C;
  // Floats: the field fade's start and end level; the cross-fade's start and end level and the
  // level under which the outgoing picture is cut.
  static constexpr std::uint32_t kFadeStartLevel = 0x237BA4;
  static constexpr std::uint32_t kFadeEndLevel = 0x237BA8;
  static constexpr std::uint32_t kCrossfadeStartLevel = 0x237BB4;
  static constexpr std::uint32_t kCrossfadeEndLevel = 0x237BB8;
  static constexpr std::uint32_t kCrossfadeCutOff = 0x237BBC;
};

// The choice overlay's payload, prepared by the game's overlay start.
struct ChoiceOverlayPayload {
  static constexpr std::uint32_t kLevelInteger = 12;
  static constexpr std::uint32_t kLevel = 16;
  static constexpr std::uint32_t kTarget = 20;
};

// The field fade's payload (32 bytes in the effect task heap).
struct FieldFadePayload {
  static constexpr std::uint32_t kSize = 32;
  // 0 fading out, 1 holding, 2 fading in.
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kHoldFrames = 4;
  // Floats.
  static constexpr std::uint32_t kLevel = 8;
  static constexpr std::uint32_t kFadeOutStep = 12;
  static constexpr std::uint32_t kFadeInStep = 16;
  // Red, green and blue of the colour the captured field fades toward (low bytes used).
  static constexpr std::uint32_t kRed = 20;
  static constexpr std::uint32_t kGreen = 24;
  static constexpr std::uint32_t kBlue = 28;

  static constexpr std::uint32_t kFadingOut = 0;
  static constexpr std::uint32_t kHolding = 1;
  static constexpr std::uint32_t kFadingIn = 2;
};

// The field cross-fade's payload (12 bytes in the effect task heap), all floats.
struct FieldCrossfadePayload {
  static constexpr std::uint32_t kOutgoingLevel = 0;
  static constexpr std::uint32_t kIncomingLevel = 4;
  static constexpr std::uint32_t kStep = 8;
};

// A float of guest memory, kept as its 32-bit word.
inline float load_guest_float(GuestRam& ram, std::uint32_t address) {
  return std::bit_cast<float>(ram.load32(address));
}
inline void store_guest_float(GuestRam& ram, std::uint32_t address, float value) {
  ram.store32(address, std::bit_cast<std::uint32_t>(value));
}

// "Unrecovered screen task source function 0x" and the routine in lower-case hexadecimal.
[[noreturn]] void raise_unserved_screen_task(std::uint32_t routine);

// True for the eleven routines of the family.
bool is_screen_task_entry(std::uint32_t target);

// Serves one routine of the family with the call's a0 and a1 and returns its v0. The script
// commands run the game's manager getter and script-data routines through the call's router;
// the effect task heap is the one the call's services carry (0 without services).
std::uint64_t run_screen_task_entry(const RoutedCall& call, ScreenEffectDrivers* drivers);

// Runs one of the update routines served here on the task; any other routine is refused.
void run_screen_task_update(const VisualTaskPool& pool, std::uint32_t routine, std::uint32_t task);

class ScreenTaskServices final : public ReplacementFamily {
 public:
  static constexpr std::array<std::uint32_t, 11> kEntries = {
      ScreenEffectCommand::kWait,
      ScreenEffectCommand::kStart,
      TaskHelperRoutine::kDisplayCapturePending,
      ScreenTaskRoutine::kChoiceOverlayLevel,
      ScreenTaskRoutine::kChoiceOverlayReturnLevel,
      ScreenTaskRoutine::kFieldFadeUpdate,
      ScreenTaskRoutine::kCrossfadeUpdate,
      ScreenTaskRoutine::kTriangleWipeUpdates[0],
      ScreenTaskRoutine::kTriangleWipeUpdates[1],
      ScreenTaskRoutine::kTriangleWipeUpdates[2],
      ScreenTaskRoutine::kTriangleWipeUpdates[3],
  };

  // The drivers may be null: the transitions they run are then refused by name.
  explicit ScreenTaskServices(ScreenEffectDrivers* drivers = nullptr) : drivers_(drivers) {}

  bool handles(std::uint32_t target) const override { return is_screen_task_entry(target); }
  std::uint64_t call(const RoutedCall& call) override {
    return run_screen_task_entry(call, drivers_);
  }

 private:
  ScreenEffectDrivers* drivers_;
};

}  // namespace hq7
