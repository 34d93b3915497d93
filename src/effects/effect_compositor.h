#pragma once

// The frame the window presents, composed on the host from the game's effect tasks: the scene
// image the media services committed, the displayed SAB animation drawn over it, and every
// visible effect task of the pool in slot order, each drawn by the native method its draw
// routine word chooses. Beside it, the two layers the window's painter draws over the presented
// frame: the field cross-fade's first pass and the letter blur's sprites. All three only read
// guest memory; the composed frame and the cross-fade's overlay are cached per frame counter.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "effects/effect_commands.h"
#include "effects/sandbox/effect_draw_capture.h"
#include "effects/sandbox/effect_drivers.h"
#include "guest/guest_ram.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kUnrecoveredDrawMethodMessage[] = "Unrecovered source task draw method ";
inline constexpr char kFieldCompositorMessage[] = "Source field compositor requires 640x448";
inline constexpr char kTransitionFactorMessage[] = "Invalid source transition factor";
inline constexpr char kEffectColourMessage[] = "Invalid original effect color";
inline constexpr char kWipeFieldsMessage[] = "Wipe needs captured display fields";
inline constexpr char kWindFieldMessage[] = "18F3E8 needs the captured display field";
inline constexpr char kFieldFadeFieldMessage[] = "18EA98 needs the captured display field";
inline constexpr char kCrossfadeFieldMessage[] = "18EE78 needs the captured display field";
inline constexpr char kCrossfadeAlphaMessage[] = "18EE78 invalid pass-1 alpha";
inline constexpr char kCrossfadeOrderMessage[] =
    "Multiple pass-1 18EE78 tasks require ordered GS blending";
inline constexpr char kLetterBlurPhasesMessage[] = "Letter-blur lost its two original draw phases";

// A frame cached under the frame counter it was made for; -1 for none.
struct EffectFrameCache {
  std::int64_t key = -1;
  std::shared_ptr<const platform::RasterFrame> frame;
};

// What the compositor draws from, as the running game holds it.
struct EffectFrameSources {
  GuestRam& ram;
  const EffectDrivers& drivers;
  // The media services' committed picture, or none.
  std::shared_ptr<const platform::RasterFrame> committed;
  // The sprite image and the mask descriptor of the game's effect resources.
  std::span<const std::uint8_t> snow;
  std::span<const std::uint8_t> mask;
  std::int64_t frame_counter = 0;
  EffectFrameCache& composed;
  EffectFrameCache& crossfade;
  // The session's memos of the draws' tangents; none: every one is run.
  EffectTrigMemos* trig_memos = nullptr;
};

// What draws for each draw routine word.
enum class EffectDraw : std::uint8_t {
  kMesh,
  kFlash,
  kFieldFeedback,
  kMaskedFeedback,
  kTint,
  kGradeFilter,
  kRipple,
  kShake,
  kZoom,
  kExpandBlur,
  kParticle,
  kDepthParticle,
  kExpandband,
  kTintCurve,
  kScreenSlide,
  kScreenWipe,
  kFieldFade,
  kCrossfade,
  kWind,
  kCrashWipe,
  kTriangleWipe,
  kCircle,
};

using EffectDrawRow = EffectDispatchRow<EffectDraw>;

inline constexpr std::array<EffectDrawRow, 29> kEffectDraws = {{
    {0x17C698, EffectDraw::kMesh},          {0x17E3D8, EffectDraw::kFlash},
    {0x17E728, EffectDraw::kFieldFeedback}, {0x17F230, EffectDraw::kMaskedFeedback},
    {0x181110, EffectDraw::kTint},          {0x181660, EffectDraw::kGradeFilter},
    {0x181D98, EffectDraw::kRipple},        {0x182188, EffectDraw::kShake},
    {0x1825B8, EffectDraw::kZoom},          {0x182908, EffectDraw::kZoom},
    {0x183088, EffectDraw::kExpandBlur},    {0x1836D8, EffectDraw::kParticle},
    {0x183D30, EffectDraw::kDepthParticle}, {0x1847A8, EffectDraw::kExpandband},
    {0x186DA0, EffectDraw::kTintCurve},     {0x18A9F0, EffectDraw::kScreenSlide},
    {0x18AEF8, EffectDraw::kScreenSlide},   {0x18B408, EffectDraw::kScreenSlide},
    {0x18C1C0, EffectDraw::kScreenWipe},    {0x18D250, EffectDraw::kScreenWipe},
    {0x18D9F0, EffectDraw::kScreenWipe},    {0x18FC58, EffectDraw::kScreenWipe},
    {0x190220, EffectDraw::kScreenWipe},    {0x18EA98, EffectDraw::kFieldFade},
    {0x18EE78, EffectDraw::kCrossfade},     {0x18F3E8, EffectDraw::kWind},
    {0x191168, EffectDraw::kCrashWipe},     {0x192258, EffectDraw::kTriangleWipe},
    {0x193CB8, EffectDraw::kCircle},
}};

// The composed frame of the current frame counter: the cached one while the cache holds that
// counter; else the committed picture with the SAB layer and every visible task of slots 0 to 9
// and 13 to 22 drawn over a copy of it, or the committed picture itself when nothing draws, or
// none without a picture. A draw routine outside the table raises "Unrecovered source task draw
// method 0x<routine> (task 0x<task>)". A failure leaves both caches as they were.
std::shared_ptr<const platform::RasterFrame> compose_effect_frame(
    const EffectFrameSources& sources);

// The field cross-fade's first pass: the captured fields woven into a 640 x 448 frame at the
// task's constant alpha, cached like the composed frame; none while no such task draws.
std::shared_ptr<const platform::RasterFrame> crossfade_overlay_frame(
    const EffectFrameSources& sources);

// The letter blur's sprites of its second draw phase, or none while no letter blur draws.
std::vector<CapturedSprite> letter_blur_frame(const EffectFrameSources& sources);

}  // namespace hq7
