#pragma once

// The native entries of the screen effects whose work the game's own routines do: construct,
// update, change (grade filter only), cleanup and draw. An entry never does an effect's work
// itself: it runs the effect's runner, or its routine in an EffectSandbox, through the
// GeneratedEffects it was given, and tests what the routine must have produced (a task, a
// release, a complete draw stream). Construct, update and change entries join the open guest
// transaction or open and commit their own; cleanup and draw entries open none, and draws run
// read-only.
//
// The screen slides, the wind, the circle and the screen wipes are the script's screen tasks:
// their entries are the ScreenEffectDrivers the visual task pool calls, as are the crash wipe's,
// which run its routines in their port (ports/crash_wipe_port.h).

#include <cstdint>
#include <vector>

#include "effects/ports/visual_trig.h"
#include "effects/sandbox/effect_draw_capture.h"
#include "effects/sandbox/generated_effects.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

inline constexpr char kMissingWipeFunctionMessage[] = "Missing retail screen wipe function";

// The generated function of one of the 21 screen-wipe routines; "Missing retail screen wipe
// function" for any other address.
GeneratedEffectRoutine screen_wipe_routine(const GeneratedEffects& effects, std::uint32_t routine);

// The memos that keep one session's sines and tangents from frame to frame: the ripple's, whose
// every advance asks again for all but one of the phases of the advance before, and the depth
// particles', whose three angles every update, reset and draw asks for. Each session keeps its
// own, so that no two sessions of a process share results; a driver given none runs them all.
struct EffectTrigMemos {
  VisualTrigMemo ripple_sines{false};
  VisualTrigMemo particle_tangents{true};
};

class EffectDrivers final : public ScreenEffectDrivers {
 public:
  explicit EffectDrivers(const GeneratedEffects& effects) : effects_(effects) {}

  const GeneratedEffects& effects() const { return effects_; }

  // The generated function of one of the 21 screen-wipe routines; "Missing retail screen wipe
  // function" for any other address.
  GeneratedEffectRoutine screen_wipe_routine(std::uint32_t routine) const;

  // The ScenePack effects.
  std::uint32_t expandband_construct(GuestRam& ram, std::uint32_t heap,
                                     std::uint32_t argument) const;
  void expandband_update(GuestRam& ram, std::uint32_t task) const;
  void expandband_cleanup(GuestRam& ram, std::uint32_t task) const;
  ExpandbandCapture expandband_draw(GuestRam& ram, std::uint32_t task, std::uint32_t page) const;

  std::uint32_t grade_filter_construct(GuestRam& ram, std::uint32_t heap,
                                       EffectArguments args) const;
  void grade_filter_update(GuestRam& ram, std::uint32_t task) const;
  void grade_filter_change(GuestRam& ram, std::uint32_t task, EffectArguments args) const;
  void grade_filter_cleanup(GuestRam& ram, std::uint32_t task) const;
  GradeFilterCapture grade_filter_draw(GuestRam& ram, std::uint32_t task) const;

  std::uint32_t expand_blur_construct(GuestRam& ram, std::uint32_t heap, std::uint32_t constructor,
                                      EffectArguments args) const;
  void expand_blur_update(GuestRam& ram, std::uint32_t task, std::uint32_t routine) const;
  void expand_blur_cleanup(GuestRam& ram, std::uint32_t task) const;
  ExpandBlurCapture expand_blur_draw(GuestRam& ram, std::uint32_t task) const;

  std::uint32_t letter_blur_construct(GuestRam& ram, EffectArguments args) const;
  void letter_blur_update(GuestRam& ram, std::uint32_t task) const;
  void letter_blur_cleanup(GuestRam& ram, std::uint32_t task) const;
  std::vector<CapturedSprite> letter_blur_draw(GuestRam& ram, std::uint32_t task,
                                               std::uint32_t phase) const;

  std::uint32_t masked_feedback_construct(GuestRam& ram, std::uint32_t heap,
                                          EffectArguments args) const;
  void masked_feedback_update(GuestRam& ram, std::uint32_t task) const;
  void masked_feedback_cleanup(GuestRam& ram, std::uint32_t task) const;
  MaskedFeedbackCapture masked_feedback_draw(GuestRam& ram, std::uint32_t task,
                                             std::uint32_t field) const;

  std::uint32_t depth_particle_construct(GuestRam& ram, EffectArguments args,
                                         SourceServices* services) const;
  void depth_particle_update(GuestRam& ram, std::uint32_t task, SourceServices* services,
                             EffectTrigMemos* memos) const;
  void depth_particle_cleanup(GuestRam& ram, std::uint32_t task) const;
  std::vector<ParticleSprite> depth_particle_draw(GuestRam& ram, std::uint32_t task,
                                                  EffectTrigMemos* memos) const;

  std::uint32_t ripple_construct(GuestRam& ram, EffectArguments args) const;
  void ripple_update(GuestRam& ram, std::uint32_t task, EffectTrigMemos* memos) const;
  void ripple_cleanup(GuestRam& ram, std::uint32_t task) const;
  std::vector<RippleStrip> ripple_draw(GuestRam& ram, std::uint32_t task) const;

  std::uint32_t field_feedback_construct(GuestRam& ram, std::uint32_t heap,
                                         EffectArguments args) const;
  void field_feedback_update(GuestRam& ram, std::uint32_t task) const;
  void field_feedback_cleanup(GuestRam& ram, std::uint32_t task) const;
  std::vector<CapturedSprite> field_feedback_draw(GuestRam& ram, std::uint32_t task,
                                                  std::uint32_t page) const;

  std::uint32_t shake_construct(GuestRam& ram, std::uint32_t heap, EffectArguments args) const;
  void shake_update(GuestRam& ram, std::uint32_t task, SourceServices* services) const;
  void shake_cleanup(GuestRam& ram, std::uint32_t task) const;
  ShakeCapture shake_draw(GuestRam& ram, std::uint32_t task) const;

  std::uint32_t zoom_construct(GuestRam& ram, std::uint32_t heap, std::uint32_t constructor,
                               EffectArguments args) const;
  void zoom_update(GuestRam& ram, std::uint32_t task, std::uint32_t routine) const;
  void zoom_cleanup(GuestRam& ram, std::uint32_t task) const;
  ZoomCapture zoom_draw(GuestRam& ram, std::uint32_t task) const;

  // The screen tasks' draws, which the compositor calls without the pool.
  SlideCapture screen_slide_draw(GuestRam& ram, std::uint32_t task) const;
  std::vector<CapturedSprite> wind_draw(GuestRam& ram, std::uint32_t task) const;
  std::vector<CircleMaskEntry> circle_draw(GuestRam& ram, std::uint32_t task) const;
  std::vector<WipePrimitive> screen_wipe_draw(GuestRam& ram, std::uint32_t task) const;

  // ScreenEffectDrivers.
  std::uint32_t screen_slide_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                       EffectArguments args, std::uint32_t constructor) override;
  void screen_slide_update(const VisualTaskPool& pool, std::uint32_t task) override;
  void screen_slide_cleanup(const VisualTaskPool& pool, std::uint32_t task) override;
  std::uint32_t screen_wipe_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                      EffectArguments args, const WipeFamily& family) override;
  void screen_wipe_update(const VisualTaskPool& pool, std::uint32_t task,
                          std::uint32_t routine) override;
  std::uint32_t wind_construct(const VisualTaskPool& pool, std::uint32_t heap,
                               EffectArguments args) override;
  void wind_update(const VisualTaskPool& pool, std::uint32_t task) override;
  void wind_cleanup(const VisualTaskPool& pool, std::uint32_t task) override;
  std::uint32_t circle_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                 EffectArguments args) override;
  void circle_update(const VisualTaskPool& pool, std::uint32_t task) override;
  void circle_cleanup(const VisualTaskPool& pool, std::uint32_t task) override;
  std::uint32_t crash_wipe_construct(const VisualTaskPool& pool, EffectArguments args,
                                     SourceServices* services) override;
  void crash_wipe_update(const VisualTaskPool& pool, std::uint32_t task,
                         SourceServices* services) override;
  void crash_wipe_cleanup(const VisualTaskPool& pool, std::uint32_t task) override;

 private:
  std::uint32_t run_runner(EffectRunnerId id, const EffectRunnerCall& call) const;
  void run_cleanup(GuestRam& ram, std::uint32_t routine, std::uint32_t task, const char* message,
                   const VisualTaskPool* pool = nullptr) const;

  const GeneratedEffects& effects_;
};

}  // namespace hq7
