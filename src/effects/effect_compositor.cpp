/*
 * Builds the pictures that the running effect tasks in guest memory make out of the committed
 * frame. compose_effect_frame walks the task pool in slot order and draws into a copy of that
 * frame; draws that merely remap channel values gather in ChannelMaps and are applied before a
 * draw that needs the real pixels. crossfade_overlay_frame makes a separate picture with an alpha
 * of its own, and letter_blur_frame returns sprites instead of pixels. The two frame functions
 * keep their last result in the sources under the frame counter, so the counter has to move on
 * before new guest state shows.
 */
#include "effects/effect_compositor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

#include "effects/effect_commands.h"
#include "effects/effect_records.h"
#include "effects/ports/crash_wipe_port.h"
#include "effects/raster/effect_drawing.h"
#include "effects/raster/frame_surfaces.h"
#include "guest/effect_task.h"
#include "guest/guest_hex.h"
#include "media/sab_pool.h"
#include "script/screen_effect_drivers.h"
#include "script/screen_task_services.h"

namespace hq7 {

namespace {

using T = EffectTask;
using F = GameFrameShape;
using Routine = ScreenTaskRoutine;

// The composition covers slots 0 to 9 and 13 to 22 and jumps over 10 to 12; letter_blur_frame
// searches 23 to 32.
constexpr std::uint32_t kFirstChoiceOverlaySlot = 10;
constexpr std::uint32_t kFirstLetterSlot = 13;
constexpr std::uint32_t kEndComposedSlot = 23;
constexpr std::uint32_t kLetterBlurFirst = 23;
constexpr std::uint32_t kLetterBlurEnd = 33;
constexpr std::uint32_t kLetterBlurDraw = 0x17FE70;
constexpr std::uint32_t kLetterBlurPhase = 2;
// The composition draws phases 0 and 2 and the overlay takes phase 1, so a cross-fade task goes
// into one of the two pictures, not both.
constexpr std::uint32_t kOverlayPhase = 1;

[[noreturn]] void raise_unrecovered_draw(std::uint32_t routine, std::uint32_t task) {
  throw std::runtime_error(std::string(kUnrecoveredDrawMethodMessage) +
                           guest_address_text(routine) + " (task " + guest_address_text(task) +
                           ")");
}

bool shown(GuestRam& ram, std::uint32_t task) {
  return ram.load32(task + T::kActive) != 0 && ram.load32(task + T::kHidden) == 0;
}

// The field blend of the flash, the field fade and the cross-fade: each channel moves from its
// start toward its target by level / 2^shift. A start of a constant colour makes the result a
// function of the target alone, one table per channel.
using ChannelTable = std::array<std::uint8_t, 256>;
using ChannelTables = std::array<ChannelTable, 3>;

// The shift rounds down, also for negative differences. At level 255 and shift 8 a move from 0 to
// 255 stops at 254, while one from 255 to 0 arrives at 0.
std::uint8_t blended(std::int32_t from, std::int32_t to, std::int32_t level, std::uint32_t shift) {
  return static_cast<std::uint8_t>(std::clamp(from + (((to - from) * level) >> shift), 0, 255));
}

ChannelTables colour_blend_tables(const std::array<std::uint8_t, 3>& colour, std::uint32_t level,
                                  std::uint32_t shift) {
  ChannelTables tables{};
  const auto h = static_cast<std::int32_t>(level);
  for (std::uint32_t c = 0; c < 3; ++c) {
    // The index is the target value: with a colour channel of 0, level 128 and shift 8, entry 200
    // is 100.
    for (std::int32_t v = 0; v < 256; ++v) tables[c][v] = blended(colour[c], v, h, shift);
  }
  return tables;
}

// The draws that change each channel of a pixel by that channel's own value alone (a flash or a
// field fade that blends from its colour toward the frame itself, a tint) as tables not yet
// applied to the working frame: consecutive ones compose into one table per channel, applied in
// one pass over the frame before a draw of another kind and when the composition ends.
class ChannelMaps {
 public:
  void add(const ChannelTables& tables) {
    if (!pending_) {
      // The first table is taken over whole, which also replaces what an earlier apply left in
      // maps_.
      maps_ = tables;
      pending_ = true;
      return;
    }
    for (std::uint32_t c = 0; c < 3; ++c) {
      // The newer table is applied to the older one's result. If the first turns 100 into 50 and
      // the second 50 into 90, the combined entry for 100 is 90. Swapping the two would change the
      // picture, because the tables round and clamp.
      for (std::uint8_t& value : maps_[c]) value = tables[c][value];
    }
  }
  void apply(platform::RasterFrame& frame) {
    // Without pending tables the frame is not touched, so calling this before each unrelated draw
    // costs nothing.
    if (!pending_) return;
    pending_ = false;
    std::uint8_t* pixel = frame.pixels.data();
    const std::uint8_t* const end = pixel + frame.pixels.size();
    // Pixels are four bytes wide, and the fourth one, the alpha, keeps its value.
    for (; pixel + 3 < end; pixel += 4) {
      pixel[0] = maps_[0][pixel[0]];
      pixel[1] = maps_[1][pixel[1]];
      pixel[2] = maps_[2][pixel[2]];
    }
  }

 private:
  ChannelTables maps_{};
  bool pending_ = false;
};

// A blend toward the captured fields, frame row y reading field y & 1 at row y / 2: from a
// colour through its tables, or from the frame's own pixel at level / 2^shift.
void blend_toward_fields(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t level,
                         std::uint32_t shift, const ChannelTables* from_colour,
                         const char* field_message) {
  const std::array<std::span<const std::uint8_t>, 2> fields = {
      captured_field(ram, 0, field_message), captured_field(ram, 1, field_message)};
  const auto h = static_cast<std::int32_t>(level);
  for (std::uint32_t y = 0; y < F::kHeight; ++y) {
    std::uint8_t* out = frame.pixels.data() + F::kRowBytes * y;
    // The two fields interleave into the full picture: frame row 5 comes from field 1, row 2.
    const std::uint8_t* to = fields[y & 1].data() + kFieldBufferStride * (y / 2);
    for (std::uint32_t i = 0; i < F::kRowBytes; i += 4) {
      // With tables the frame's old colour is overwritten without being read; without them it is
      // the starting point of the blend.
      if (from_colour != nullptr) {
        out[i] = (*from_colour)[0][to[i]];
        out[i + 1] = (*from_colour)[1][to[i + 1]];
        out[i + 2] = (*from_colour)[2][to[i + 2]];
      } else {
        out[i] = blended(out[i], to[i], h, shift);
        out[i + 1] = blended(out[i + 1], to[i + 1], h, shift);
        out[i + 2] = blended(out[i + 2], to[i + 2], h, shift);
      }
    }
  }
}

float payload_float(GuestRam& ram, std::uint32_t task, std::uint32_t offset) {
  return load_guest_float(ram, ram.load32(task + T::kPayload) + offset);
}

void draw_field_blend(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task,
                      EffectDraw draw, ChannelMaps& maps) {
  // The blend toward the fields writes the fixed rows of a game frame whatever the size of the
  // pixel buffer, so a frame of another shape must be refused here.
  if (!is_game_frame(frame)) throw std::runtime_error(kFieldCompositorMessage);
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  const bool crossfade = draw == EffectDraw::kCrossfade;
  // The cross-fade keeps its factor at the start of the payload, the flash and the field fade keep
  // theirs at offset 8.
  const float factor = load_guest_float(ram, payload + (crossfade ? 0 : 8));
  // This must precede the clamp: a NaN would pass through std::clamp, and converting it to an
  // integer is undefined.
  if (!std::isfinite(factor)) throw std::runtime_error(kTransitionFactorMessage);
  // The ceiling goes with the shift. 128 over 2^7 reaches the captured picture fully, while 255
  // over 2^8 stops just short of the target.
  const float ceiling = crossfade ? 128.0f : 255.0f;
  const auto level = static_cast<std::uint32_t>(std::clamp(factor, 0.0f, ceiling));
  if (crossfade) {
    // The cross-fade blends from the frame's own pixels, so the draws still pending must be in
    // them first.
    maps.apply(frame);
    blend_toward_fields(frame, ram, level, 7, nullptr, kCrossfadeFieldMessage);
    return;
  }
  // Just the low byte of each colour word counts: 300 becomes 44.
  const std::array<std::uint8_t, 3> colour = {static_cast<std::uint8_t>(ram.load32(payload + 20)),
                                              static_cast<std::uint8_t>(ram.load32(payload + 24)),
                                              static_cast<std::uint8_t>(ram.load32(payload + 28))};
  const ChannelTables tables = colour_blend_tables(colour, level, 8);
  // The field fade blends from its colour toward the captured field while its selector is below
  // 2, toward the frame itself otherwise; the flash always toward the frame.
  if (draw == EffectDraw::kFieldFade && ram.load32(payload) < 2) {
    // The fade overwrites every colour byte, yet the pending tables must still be used up here.
    // Left pending, they would later be applied on top of the fade.
    maps.apply(frame);
    blend_toward_fields(frame, ram, level, 8, &tables, kFieldFadeFieldMessage);
    return;
  }
  // Here the result depends on the frame's own channel values alone, so it can wait and merge with
  // its neighbours.
  maps.add(tables);
}

// Turns a tint or a tint curve into multiplication tables. The tint has a factor for each channel;
// the curve has one current value, scaled and then weighted per channel.
void draw_colour_multiply(GuestRam& ram, std::uint32_t task, EffectDraw draw, ChannelMaps& maps) {
  std::array<float, 3> factors{};
  if (draw == EffectDraw::kTint) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      factors[i] = payload_float(ram, task, TintPayload::kCurrents + 4 * i);
    }
  } else {
    const std::uint32_t payload = ram.load32(task + T::kPayload);
    const float current = load_guest_float(ram, payload + TintCurvePayload::kCurrent);
    const float scale = load_guest_float(ram, EffectGameData::kTintCurveColourScale);
    for (std::uint32_t i = 0; i < 3; ++i) {
      // The weights are signed words, so a negative one gives a negative factor, which the clamp
      // below turns into 0.
      const auto weight = static_cast<float>(
          static_cast<std::int32_t>(ram.load32(payload + TintCurvePayload::kWeights + 4 * i)));
      factors[i] = current * scale * weight;
    }
  }
  std::array<std::uint32_t, 3> f{};
  for (std::uint32_t i = 0; i < 3; ++i) {
    // As with the field blend, a NaN or an infinity has to be caught before the clamp and the
    // integer conversion.
    if (!std::isfinite(factors[i])) throw std::runtime_error(kEffectColourMessage);
    f[i] = static_cast<std::uint32_t>(std::clamp(factors[i], 0.0f, 255.0f));
  }
  // 128 is the neutral factor, since v * 128 >> 7 is v. Leaving here saves a pass over the frame
  // that would change nothing.
  if (f[0] == 128 && f[1] == 128 && f[2] == 128) return;
  ChannelTables tables{};
  for (std::uint32_t c = 0; c < 3; ++c) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      // Factors above 128 brighten and saturate: 200 at 192 would be 300 and becomes 255, while
      // 200 at 64 becomes 100.
      tables[c][v] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * f[c]) >> 7));
    }
  }
  maps.add(tables);
}

void draw_wipe_sprites(platform::RasterFrame& frame, const EffectFrameSources& sources,
                       std::uint32_t task) {
  const std::vector<WipePrimitive> primitives = sources.drivers.screen_wipe_draw(sources.ram, task);
  const std::uint32_t field0 = sources.ram.load32(EffectDrawWords::kField0);
  if (field0 == 0) throw std::runtime_error(kWipeFieldsMessage);
  // The frame as it is before this task, for the sprites from the current frame: nothing has
  // drawn into it since the task began, and a wipe without such sprites needs no copy.
  std::vector<std::uint8_t> snapshot;
  if (std::any_of(primitives.begin(), primitives.end(), [](const WipePrimitive& primitive) {
        return primitive.kind == WipePrimitive::kCurrentField;
      })) {
    snapshot = frame.pixels;
  }
  // The captured picture as the wipe's texture sees it: field 0 and the 0x8C000 bytes after it.
  std::span<const std::uint8_t> captured;
  for (const WipePrimitive& primitive : primitives) {
    // Primitives are drawn in list order, so a clear also removes the sprites drawn before it. It
    // blackens the colours and leaves alpha as it is.
    if (primitive.kind == WipePrimitive::kClear) {
      std::uint8_t* pixel = frame.pixels.data();
      for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4)
        pixel[i] = pixel[i + 1] = pixel[i + 2] = 0;
      continue;
    }
    for (std::uint32_t field = 0; field < 2; ++field) {
      std::span<const std::uint8_t> source;
      std::uint32_t stride = F::kFieldStride;
      if (primitive.kind == WipePrimitive::kCapturedField) {
        // The captured memory is checked and mapped once, at the first sprite that needs it. The
        // check has to come before subspan, which does no range check of its own.
        if (captured.empty()) {
          sources.ram.check(field0, 2 * kFieldBufferBytes);
          captured = std::span<const std::uint8_t>(sources.ram.bytes())
                         .subspan(field0, 2 * kFieldBufferBytes);
        }
        // Field 1 lies directly behind field 0, so one address word serves both.
        source = captured.subspan(field * kFieldBufferBytes, kFieldBufferBytes);
        stride = kFieldBufferStride;
      } else {
        // Sprites from the current frame read the copy, so what this wipe has already drawn does
        // not feed back into them. Their row stride is the one set above, not that of the capture
        // buffers.
        source = snapshot_field(snapshot, field);
      }
      draw_field_sprite(frame, source, stride, field, primitive.rect, primitive.texture,
                        primitive.alpha, false);
    }
  }
}

void draw_wind_sprites(platform::RasterFrame& frame, const EffectFrameSources& sources,
                       std::uint32_t task) {
  // The driver is asked once for the task, and the same list of sprites serves both fields.
  const std::vector<CapturedSprite> sprites = sources.drivers.wind_draw(sources.ram, task);
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::span<const std::uint8_t> captured =
        captured_field(sources.ram, field, kWindFieldMessage);
    for (const CapturedSprite& sprite : sprites) {
      draw_field_sprite(frame, captured, kFieldBufferStride, field, sprite.rect, sprite.texture,
                        sprite.alpha, false);
    }
  }
}

// The draws that work on the frame itself, as the draws before them left it.
void draw_into_frame(platform::RasterFrame& frame, const EffectFrameSources& sources,
                     std::uint32_t task, EffectDraw kind) {
  GuestRam& ram = sources.ram;
  const EffectDrivers& drivers = sources.drivers;
  // draw_task applies the pending channel tables before it calls this, so a draw that reads the
  // frame sees the results of earlier slots.
  switch (kind) {
    case EffectDraw::kFlash:
    case EffectDraw::kFieldFade:
    case EffectDraw::kCrossfade:
    case EffectDraw::kTint:
    case EffectDraw::kTintCurve:
      return;  // the field blends and colour multiplies, drawn by draw_task
    case EffectDraw::kMesh:
      return draw_mesh(frame, ram, task);
    case EffectDraw::kFieldFeedback:
      return draw_field_feedback(frame, drivers, ram, task);
    case EffectDraw::kMaskedFeedback:
      return draw_focus_mask(frame, drivers, ram, sources.mask, task);
    case EffectDraw::kGradeFilter:
      return draw_grade_filter(frame, drivers.grade_filter_draw(ram, task));
    case EffectDraw::kRipple:
      return draw_ripple(frame, drivers, ram, task);
    case EffectDraw::kShake:
      return draw_shake(frame, drivers.shake_draw(ram, task));
    case EffectDraw::kZoom:
      return draw_zoom(frame, drivers.zoom_draw(ram, task));
    case EffectDraw::kExpandBlur:
      return draw_expand_blur(frame, drivers.expand_blur_draw(ram, task));
    case EffectDraw::kParticle:
      return draw_particles(frame, ram, task, sources.snow);
    case EffectDraw::kDepthParticle: {
      // The sprite resource is checked once for the whole list, before the driver computes the
      // particles.
      check_sprite_resource(frame, ram, sources.snow);
      for (const ParticleSprite& sprite :
           drivers.depth_particle_draw(ram, task, sources.trig_memos)) {
        draw_projected_particle(frame, sources.snow, sprite.x, sprite.y, sprite.size, sprite.alpha,
                                sprite.brightness);
      }
      return;
    }
    case EffectDraw::kExpandband:
      return draw_expandband(frame, drivers, ram, task);
    case EffectDraw::kScreenSlide:
      return draw_screen_slide(frame, drivers, ram, task);
    case EffectDraw::kScreenWipe:
      return draw_wipe_sprites(frame, sources, task);
    case EffectDraw::kWind:
      return draw_wind_sprites(frame, sources, task);
    case EffectDraw::kCrashWipe:
      return draw_crash_wipe(frame, ram, crash_wipe_draw(ram, task));
    case EffectDraw::kTriangleWipe:
      return draw_triangle_wipe(frame, ram, task);
    case EffectDraw::kCircle:
      return draw_circle_mask(frame, ram, sources.mask, drivers.circle_draw(ram, task));
  }
}

// Sorts a task's draw into one of two ways: field blends and colour multiplies may just add tables
// to maps, the rest work on the pixels at once.
void draw_task(platform::RasterFrame& frame, const EffectFrameSources& sources, std::uint32_t task,
               std::uint32_t routine, ChannelMaps& maps) {
  const EffectDrawRow* row = find_routine_row(kEffectDraws, routine);
  if (row == nullptr) raise_unrecovered_draw(routine, task);
  switch (row->kind) {
    case EffectDraw::kFlash:
    case EffectDraw::kFieldFade:
    case EffectDraw::kCrossfade:
      return draw_field_blend(frame, sources.ram, task, row->kind, maps);
    case EffectDraw::kTint:
    case EffectDraw::kTintCurve:
      return draw_colour_multiply(sources.ram, task, row->kind, maps);
    default:
      // Pending tables belong to lower slots and must reach the pixels first. Applied later, they
      // would also recolour what this task draws.
      maps.apply(frame);
      return draw_into_frame(frame, sources, task, row->kind);
  }
}

}  // namespace

std::shared_ptr<const platform::RasterFrame> compose_effect_frame(
    const EffectFrameSources& sources) {
  // The frame counter alone decides: a second call under the same counter returns the stored
  // frame, even if guest memory has changed in between.
  if (sources.composed.key == sources.frame_counter) return sources.composed.frame;
  GuestRam& ram = sources.ram;
  const std::shared_ptr<const platform::RasterFrame>& base = sources.committed;
  std::shared_ptr<platform::RasterFrame> working;
  if (base) {
    // The SAB layers are drawn before the task loop, so the effects lie over them and work on them
    // too.
    const std::optional<SabDisplay> display = map_sab_display(ram);
    if (display && !display->file.empty()) {
      working = make_raster_frame(*base);
      draw_sab_layers(*working, ram, display);
    }
  }
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool != 0 && base) {
    ChannelMaps maps;
    for (std::uint32_t slot = 0; slot < kEndComposedSlot; ++slot) {
      // The jump happens inside the loop body, so slot 13 is handled in this same pass. A continue
      // here would let the loop increment step over it.
      if (slot == kFirstChoiceOverlaySlot) slot = kFirstLetterSlot;
      const std::uint32_t task = EffectTaskPool::task(pool, slot);
      if (!shown(ram, task)) continue;
      const std::uint32_t phase = ram.load32(task + T::kPhase);
      const std::uint32_t routine = ram.load32(task + T::kDrawRoutine);
      // Phase 1 is left to the overlay, and a task without a draw routine has nothing to show.
      // Such a task is passed over before draw_task, where an unknown routine raises.
      if ((phase != 0 && phase != 2) || routine == 0) continue;
      // The copy is made at the first draw. When nothing draws, the committed frame itself is
      // returned and shared; it is const and is never drawn into.
      if (!working) working = make_raster_frame(*base);
      draw_task(*working, sources, task, routine, maps);
    }
    // Tables added after the last pixel draw are still waiting at this point and would otherwise
    // be lost.
    if (working) maps.apply(*working);
  }
  std::shared_ptr<const platform::RasterFrame> result =
      working ? std::shared_ptr<const platform::RasterFrame>(std::move(working)) : base;
  // The key is written last, so a draw that throws leaves the cache as it was and the next call
  // composes anew.
  sources.composed.key = sources.frame_counter;
  sources.composed.frame = result;
  return result;
}

std::shared_ptr<const platform::RasterFrame> crossfade_overlay_frame(
    const EffectFrameSources& sources) {
  if (sources.crossfade.key == sources.frame_counter) return sources.crossfade.frame;
  GuestRam& ram = sources.ram;
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  std::uint32_t level = 0;
  if (pool != 0) {
    for (std::uint32_t slot = 0; slot < EffectTaskPool::kMode2SlotCount; ++slot) {
      const std::uint32_t task = EffectTaskPool::task(pool, slot);
      if (!shown(ram, task) || ram.load32(task + T::kPhase) != kOverlayPhase ||
          ram.load32(task + T::kDrawRoutine) != Routine::kCrossfadeDraw) {
        continue;
      }
      const float factor = payload_float(ram, task, 0);
      // Here a factor outside 0 to 128 raises, where the composed cross-fade clamps it.
      if (!std::isfinite(factor) || factor < 0.0f || factor > 128.0f) {
        throw std::runtime_error(kCrossfadeAlphaMessage);
      }
      // The fraction is cut off, so a factor of 0.9 counts as no overlay and does not clash with
      // another task.
      const auto c = static_cast<std::uint32_t>(factor);
      if (c == 0) continue;
      // There is one overlay picture with one alpha, so a second visible cross-fade can't be
      // represented and raises.
      if (level != 0) throw std::runtime_error(kCrossfadeOrderMessage);
      level = c;
    }
  }
  std::shared_ptr<const platform::RasterFrame> overlay;
  if (level != 0) {
    const std::array<std::span<const std::uint8_t>, 2> fields = {
        captured_field(ram, 0, kCrossfadeFieldMessage),
        captured_field(ram, 1, kCrossfadeFieldMessage)};
    auto frame = std::make_shared<platform::RasterFrame>();
    frame->width = F::kWidth;
    frame->height = F::kHeight;
    frame->pixels.resize(F::kBytes);
    // Maps the level range 0 to 128 onto alpha 0 to 255 with rounding: 64 gives 128, and 128 gives
    // 255.
    const auto alpha = static_cast<std::uint8_t>((255 * level + 64) >> 7);
    for (std::uint32_t y = 0; y < F::kHeight; ++y) {
      std::uint8_t* out = frame->pixels.data() + F::kRowBytes * y;
      // The row copy brings along the captured fourth bytes, so the alpha has to be written after
      // it.
      std::copy_n(fields[y & 1].data() + kFieldBufferStride * (y / 2), F::kRowBytes, out);
      for (std::uint32_t x = 0; x < F::kWidth; ++x) out[4 * x + 3] = alpha;
    }
    overlay = std::move(frame);
  }
  sources.crossfade.key = sources.frame_counter;
  // A null frame means that no cross-fade is visible, and it is cached like a picture.
  sources.crossfade.frame = overlay;
  return overlay;
}

// Returns the sprites of the first shown letter blur, or an empty list. Nothing is cached here, so
// each call runs the driver again.
std::vector<CapturedSprite> letter_blur_frame(const EffectFrameSources& sources) {
  GuestRam& ram = sources.ram;
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return {};
  for (std::uint32_t slot = kLetterBlurFirst; slot < kLetterBlurEnd; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (!shown(ram, task) || ram.load32(task + T::kDrawRoutine) != kLetterBlurDraw) continue;
    // A shown letter blur in another phase raises instead of being passed over.
    if (ram.load32(task + T::kPhase) != kLetterBlurPhase) {
      throw std::runtime_error(kLetterBlurPhasesMessage);
    }
    // Both calls are made in this order, though just the second one's sprites are returned. The
    // driver is handed writable guest memory, so the first call should not be dropped as unused.
    sources.drivers.letter_blur_draw(ram, task, 0);
    return sources.drivers.letter_blur_draw(ram, task, 1);
  }
  return {};
}

}  // namespace hq7
