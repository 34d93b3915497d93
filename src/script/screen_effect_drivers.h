#pragma once

// What the script's screen effects need of the effects subsystem: the game routines of the
// full-screen transitions by guest address, the five screen-wipe families, the argument list a
// constructor takes, and the drivers that construct, step and clean up the transitions this
// subsystem does not run itself. The effects subsystem implements the drivers; without them each
// is refused by name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hq7 {

class VisualTaskPool;
struct SourceServices;

// The arguments handed to an effect constructor, 32-bit values in script order.
struct EffectArguments {
  std::span<const std::uint32_t> values;

  std::size_t count() const { return values.size(); }
  std::uint32_t operator[](std::size_t i) const { return values[i]; }
};

// One family of screen wipes: its four routines, the size of its payload and the tag its
// constructor passes to the payload allocation.
struct WipeFamily {
  std::uint32_t constructor;
  std::uint32_t update;
  std::uint32_t draw;
  std::uint32_t cleanup;
  std::uint32_t payload_size;
  std::uint32_t tag_address;
  std::uint32_t tag_number;

  friend constexpr bool operator==(const WipeFamily&, const WipeFamily&) = default;
};

inline constexpr std::array<WipeFamily, 5> kWipeFamilies = {{
    {0x18BC40, 0x18BEF8, 0x18C1C0, 0x18C320, 36, 0x22F2D8, 105},
    {0x18CE40, 0x18D028, 0x18D250, 0x18D5B0, 28, 0x22F3A8, 103},
    {0x18D5C8, 0x18D7C8, 0x18D9F0, 0x18DD38, 28, 0x22F3C0, 102},
    {0x18F730, 0x18F9C0, 0x18FC58, 0x18FF78, 5136, 0x22F458, 107},
    {0x18FF90, 0x1900B0, 0x190220, 0x1904B8, 24, 0x22F470, 102},
}};
// The second-phase update of the fifth family, its one routine beyond the four of its row.
inline constexpr std::uint32_t kWipeSecondPhaseUpdate = 0x190190;
inline constexpr std::size_t kScreenWipeRoutineCount = 4 * kWipeFamilies.size() + 1;

// True when routine is one of routines.
template <std::size_t N>
constexpr bool is_routine_of(std::uint32_t routine, const std::array<std::uint32_t, N>& routines) {
  for (const std::uint32_t candidate : routines) {
    if (candidate == routine) return true;
  }
  return false;
}

// True for the routines of the wipe families, the second-phase update included.
constexpr bool is_screen_wipe_routine(std::uint32_t routine) {
  if (routine == kWipeSecondPhaseUpdate) return true;
  for (const WipeFamily& family : kWipeFamilies) {
    if (routine == family.constructor || routine == family.update || routine == family.draw ||
        routine == family.cleanup) {
      return true;
    }
  }
  return false;
}

// The game routines of the screen tasks.
struct ScreenTaskRoutine {
  // Screen slides A, B and C.
  static constexpr std::array<std::uint32_t, 3> kSlideConstructors = {0x18A710, 0x18AAD8, 0x18B040};
  static constexpr std::array<std::uint32_t, 3> kSlideUpdates = {0x18A890, 0x18AD18, 0x18B290};
  static constexpr std::array<std::uint32_t, 3> kSlideDraws = {0x18A9F0, 0x18AEF8, 0x18B408};
  static constexpr std::array<std::uint32_t, 3> kSlideCleanups = {0x18AAC0, 0x18B028, 0x18B580};

  static constexpr std::uint32_t kWindConstructor = 0x18EF38;
  static constexpr std::array<std::uint32_t, 2> kWindUpdates = {0x18F230, 0x18F370};
  static constexpr std::uint32_t kWindDraw = 0x18F3E8;
  static constexpr std::uint32_t kWindCleanup = 0x18F718;

  static constexpr std::uint32_t kCrashWipeConstructor = 0x1904D0;
  static constexpr std::uint32_t kCrashWipeUpdate = 0x190ED8;
  static constexpr std::uint32_t kCrashWipeDraw = 0x191168;
  static constexpr std::uint32_t kCrashWipeCleanup = 0x191418;

  static constexpr std::uint32_t kCircleConstructor = 0x193978;
  static constexpr std::uint32_t kCircleUpdate = 0x193BF0;
  static constexpr std::uint32_t kCircleDraw = 0x193CB8;
  static constexpr std::uint32_t kCircleCleanup = 0x1944A8;

  // The tasks this subsystem constructs and steps itself.
  static constexpr std::uint32_t kFieldFadeConstructor = 0x18E840;
  static constexpr std::uint32_t kFieldFadeUpdate = 0x18E978;
  static constexpr std::uint32_t kFieldFadeDraw = 0x18EA98;
  static constexpr std::uint32_t kFieldFadeCleanup = 0x18EC50;
  // The first cross-fade constructor starts its task in phase 1.
  static constexpr std::uint32_t kCrossfadeOverlayConstructor = 0x18ED20;
  static constexpr std::uint32_t kCrossfadeConstructor = 0x18ED58;
  static constexpr std::uint32_t kCrossfadeUpdate = 0x18ED90;
  static constexpr std::uint32_t kCrossfadeDraw = 0x18EE78;
  static constexpr std::uint32_t kCrossfadeCleanup = 0x18EF20;
  static constexpr std::uint32_t kTriangleWipeConstructor = 0x192080;
  static constexpr std::uint32_t kTriangleWipeDraw = 0x192258;
  static constexpr std::uint32_t kTriangleWipeCleanup = 0x192460;
  // One update per sweep direction, 8 to 11 in order.
  static constexpr std::array<std::uint32_t, 4> kTriangleWipeUpdates = {0x1928A8, 0x192CB0,
                                                                        0x193008, 0x193558};

  // The level steps of the choice overlay and its cleanup, which has nothing to do.
  static constexpr std::uint32_t kChoiceOverlayLevel = 0x17D3E0;
  static constexpr std::uint32_t kChoiceOverlayReturnLevel = 0x17D418;
  static constexpr std::uint32_t kChoiceOverlayCleanup = 0x17D4D0;
};

// The constructors, updates and cleanups of the transitions that the effects subsystem runs in
// its sandboxes. Each receives the pool it works in: the guest memory, the mode-2 allocation and
// the task services that the game routines call. A constructor returns the address of the task
// it built.
class ScreenEffectDrivers {
 public:
  virtual ~ScreenEffectDrivers() = default;

  virtual std::uint32_t screen_slide_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                               EffectArguments args, std::uint32_t constructor) = 0;
  virtual void screen_slide_update(const VisualTaskPool& pool, std::uint32_t task) = 0;
  virtual void screen_slide_cleanup(const VisualTaskPool& pool, std::uint32_t task) = 0;

  virtual std::uint32_t screen_wipe_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                              EffectArguments args, const WipeFamily& family) = 0;
  // Runs one of the wipe routines, an update or a cleanup, on the task.
  virtual void screen_wipe_update(const VisualTaskPool& pool, std::uint32_t task,
                                  std::uint32_t routine) = 0;

  virtual std::uint32_t wind_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                       EffectArguments args) = 0;
  virtual void wind_update(const VisualTaskPool& pool, std::uint32_t task) = 0;
  virtual void wind_cleanup(const VisualTaskPool& pool, std::uint32_t task) = 0;

  virtual std::uint32_t circle_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                         EffectArguments args) = 0;
  virtual void circle_update(const VisualTaskPool& pool, std::uint32_t task) = 0;
  virtual void circle_cleanup(const VisualTaskPool& pool, std::uint32_t task) = 0;

  virtual std::uint32_t crash_wipe_construct(const VisualTaskPool& pool, EffectArguments args,
                                             SourceServices* services) = 0;
  virtual void crash_wipe_update(const VisualTaskPool& pool, std::uint32_t task,
                                 SourceServices* services) = 0;
  virtual void crash_wipe_cleanup(const VisualTaskPool& pool, std::uint32_t task) = 0;
};

}  // namespace hq7
