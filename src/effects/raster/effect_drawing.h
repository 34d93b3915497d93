#pragma once

// The effects' drawing into the 640 x 448 frame the window presents: for each of the game's
// effect draw routines, the pixels its GS output would have made, from the capture its draw
// entry records or from the effect's records in guest memory. Each follows the drawing
// conventions of raster_frame_draw.h; most draw through draw_field_sprite. A method whose
// arguments name a task fetches its capture from the draw entry of its driver itself.
//
// Every method raises std::runtime_error with the texts below (and those of draw_field_sprite,
// the draw entries and the guest bounds check, which pass through). A failure may leave the
// frame partly drawn; the compositor then discards the whole composition.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "effects/ports/crash_wipe_port.h"
#include "effects/raster/raster_frame_draw.h"
#include "effects/sandbox/effect_draw_capture.h"
#include "effects/sandbox/effect_drivers.h"
#include "guest/guest_ram.h"
#include "media/sab_layer_painter.h"
#include "media/sab_pool.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kExpandBlurSurfaceMessage[] = "Unexpected 183088 GS surface or first sprite";
inline constexpr char kExpandBlurCoordinateMessage[] = "Invalid 183088 texture coordinate";
inline constexpr char kGradeFilterSurfaceMessage[] = "Unsupported 181660 GS surface or alpha";
inline constexpr char kExpandbandSurfaceMessage[] = "1847A8 requires two 640x224 fields";
inline constexpr char kExpandbandSpriteMessage[] = "Unsupported 178910 expandband sprite";
inline constexpr char kExpandbandLineMessage[] = "Unsupported 177FA8 expandband line";
inline constexpr char kExpandbandGeometryMessage[] = "Non-finite 1847A8 geometry";
inline constexpr char kFeedbackSurfaceMessage[] = "Invalid original feedback framebuffer";
inline constexpr char kSlideSurfaceMessage[] = "18B408 requires a woven 640x448 surface";
inline constexpr char kSlideFieldMessage[] = "18B408 requires the saved display field";
inline constexpr char kMeshSurfaceMessage[] = "17C698 needs the original full display";
inline constexpr char kMeshModulationMessage[] = "17C698 invalid source modulation";
inline constexpr char kTriangleWipeSurfaceMessage[] = "192258 requires a 640x448 game surface";
inline constexpr char kTriangleWipeFieldMessage[] = "192258 missing original display field";
inline constexpr char kTriangleWipeTriangleMessage[] = "192258 invalid original triangle";
inline constexpr char kCrashWipeSurfaceMessage[] =
    "Original crash-wipe requires 640x448 display fields";
inline constexpr char kCrashWipeFieldsMessage[] = "191168 requires captured display fields";
inline constexpr char kCrashWipeTriangleAlphaMessage[] = "Invalid original crash-wipe alpha";
inline constexpr char kSabSurfaceMessage[] = "146F78 needs original 640x448 SAB composition";
inline constexpr char kSabDebugStateMessage[] = "146F78 unsupported debug blend/strip exclusion";
inline constexpr char kSabSourceAlphaMessage[] = "146F78 invalid source alpha";
inline constexpr char kSabClampMessage[] = "146D20 unsupported texture clamp";
inline constexpr char kSabStripMessage[] = "146F78 truncated color strip";
inline constexpr char kCircleTextureMessage[] = "193CB8 unbound field or mask texture";
inline constexpr char kCirclePassesMessage[] = "Unsupported circle mask GS pass sequence";
inline constexpr char kCircleStateMessage[] = "Unsupported circle mask depth or blend state";
inline constexpr char kCircleVertexMessage[] = "Circle vertex outside GS range";
inline constexpr char kCircleFieldsMessage[] = "193CB8 requires captured fields";
inline constexpr char kFocusMaskDescriptorMessage[] =
    "17F230 mask descriptor differs from original";
inline constexpr char kFocusMaskPlacementMessage[] =
    "Unverified inherited palette for focus-mask dimensions";
inline constexpr char kSpriteResourceMessage[] = "1769F0 sprite resource differs from original";
inline constexpr char kParticleGeometryMessage[] = "1836D8 invalid original sprite geometry";
inline constexpr char kParticleProjectionMessage[] = "Invalid original particle projection";

// The two effect images the game session keeps, in the layouts the game loads them in.
struct EffectImages {
  // The sprite image: a header, a 256-entry palette (indices with bits 3 and 4 exchanged) and
  // 16 x 16 one-byte indices.
  static constexpr std::uint32_t kSpriteSize = 1408;
  static constexpr std::uint32_t kSpritePalette = 128;
  static constexpr std::uint32_t kSpriteTexels = 1152;
  // The mask descriptor: a header, a 16-entry palette and 128 x 128 four-bit texels.
  static constexpr std::uint32_t kMaskSize = 8384;
  static constexpr std::uint32_t kMaskPalette = 128;
  static constexpr std::uint32_t kMaskTexels = 192;
  static constexpr std::uint32_t kHeaderSize = 128;
  // The copies of both headers the game loaded into its memory, and its sprite mode word.
  static constexpr std::uint32_t kSpriteHeader = 0x23A400;
  static constexpr std::uint32_t kMaskHeader = 0x23A480;
  static constexpr std::uint32_t kSpriteModeWord = 0x20C730;
  static constexpr std::uint32_t kSpriteMode = 2;
};

// The guest words the drawing reads.
struct EffectDrawWords {
  // The captured display fields, 640 x 224 RGBA each (CapturedDisplayFields).
  static constexpr std::uint32_t kField0 = 0x236114;
  static constexpr std::uint32_t kField1 = 0x236118;
  // The particles' screen limits, right and bottom.
  static constexpr std::uint32_t kParticleRight = 0x23758C;
  static constexpr std::uint32_t kParticleBottom = 0x237590;
  // The SAB drawing state.
  static constexpr std::uint32_t kSabAlphaA = 0x236460;
  static constexpr std::uint32_t kSabAlphaB = 0x236480;
  static constexpr std::uint32_t kSabStripMask = 0x236468;
  static constexpr std::uint32_t kSabClamp = 0x23646C;
  static constexpr std::uint32_t kSabDebugBlend = 0x236478;
  static constexpr std::uint32_t kSabStripExclusion = 0x23647C;
};

// The bytes of captured display field `field` (guest word 0x236114 + 4 field), after the bounds
// check of its 0x8C000 bytes; message when the word is 0.
std::span<const std::uint8_t> captured_field(GuestRam& ram, std::uint32_t field,
                                             const char* message);

// Field and sprite effects.
void draw_expand_blur(platform::RasterFrame& frame, const ExpandBlurCapture& capture);
void draw_grade_filter(platform::RasterFrame& frame, const GradeFilterCapture& capture);
void draw_expandband(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                     std::uint32_t task);
void draw_expandband(platform::RasterFrame& frame, const std::array<ExpandbandCapture, 2>& pages);
void draw_zoom(platform::RasterFrame& frame, const ZoomCapture& capture);
void draw_shake(platform::RasterFrame& frame, const ShakeCapture& capture);
void draw_field_feedback(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                         std::uint32_t task);
// The same from the captures of fields 0 and 1.
void draw_field_feedback(platform::RasterFrame& frame,
                         const std::array<std::vector<CapturedSprite>, 2>& fields);
void draw_ripple(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                 std::uint32_t task);
void draw_ripple(platform::RasterFrame& frame, std::span<const RippleStrip> strips);
void draw_screen_slide(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                       std::uint32_t task);
// The same from the slide's capture and its draw routine.
void draw_screen_slide(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t routine,
                       const SlideCapture& capture);
void draw_mesh(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task);

// Triangle wipes.
void draw_triangle_wipe(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task);
void draw_crash_wipe(platform::RasterFrame& frame, GuestRam& ram,
                     std::span<const CrashWipeTriangle> triangles);

// The displayed SAB animation's layer; nothing for an empty mapping.
void draw_sab_layers(platform::RasterFrame& frame, GuestRam& ram,
                     const std::optional<SabDisplay>& display);

// The drawing of the SAB layer for the media side's field capture.
class RasterSabPainter final : public SabLayerPainter {
 public:
  void draw_sab_layers(platform::RasterFrame& frame, GuestRam& ram,
                       const SabDisplay& display) const override {
    hq7::draw_sab_layers(frame, ram, display);
  }
};

// Masks and particles.
void draw_circle_mask(platform::RasterFrame& frame, GuestRam& ram,
                      std::span<const std::uint8_t> mask, std::span<const CircleMaskEntry> entries);
void draw_focus_mask(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                     std::span<const std::uint8_t> mask, std::uint32_t task);
// The same from the captures of fields 0 and 1.
void draw_focus_mask(platform::RasterFrame& frame, GuestRam& ram,
                     std::span<const std::uint8_t> mask,
                     const std::array<MaskedFeedbackCapture, 2>& fields);
void check_sprite_resource(const platform::RasterFrame& frame, GuestRam& ram,
                           std::span<const std::uint8_t> sprite);
void draw_particles(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task,
                    std::span<const std::uint8_t> sprite);
void draw_projected_particle(platform::RasterFrame& frame, std::span<const std::uint8_t> sprite,
                             float x, float y, float size, std::uint32_t alpha,
                             std::uint32_t brightness);

}  // namespace hq7
