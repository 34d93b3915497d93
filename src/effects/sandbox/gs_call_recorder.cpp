/*
 * Checks and records the graphics calls of one effect's draw routine. gs_call_recorder maps a
 * routine's address to a recorder, which is then called once per graphics call. The recorder wraps
 * the guest registers in a GsCall and compares them with what the sandbox's stage expects next. A
 * matching call advances the stage or adds geometry and alpha to the capture; a mismatch goes to
 * raise_unrecovered_effect_edge or effect_check. Stage, capture and argument_word live in the
 * sandbox, so the recorders hold no state between calls and count on stage being zero when a
 * stream begins.
 */
#include "effects/sandbox/gs_call_recorder.h"

#include <array>
#include <bit>
#include <stdexcept>

#include "effects/sandbox/effect_sandbox.h"
#include "guest/ee_float.h"

namespace hq7 {

namespace {

using G = GsLibrary;
using Ee = EeScalarArithmetic;

// Clears are compared with this 640 by 448 area, while the field sprites use the 639 by 223 one
// below, so the two are not interchangeable.
constexpr SpriteRect kFullFrame{0.0f, 0.0f, 640.0f, 448.0f};
constexpr SpriteRect kFullField{0.0f, 0.0f, 639.0f, 223.0f};
constexpr TextureRect kFullFieldTexture{0.0f, 0.0f, 639.0f, 223.0f};
// The GS treats 128 as 1.0 in modulation and alpha, so this colour leaves a texture as it is.
constexpr RgbaWords kFullColour{128, 128, 128, 128};
// Differs from kBlack only in alpha. The mask and letter-blur clears need alpha 0, while the
// prelude's clear needs 128.
constexpr RgbaWords kNoColour{0, 0, 0, 0};
constexpr RgbaWords kBlack{0, 0, 0, 128};

// One GS call of a draw: its registers as the recorders read them.
struct GsCall {
  // Both references are borrowed, so a GsCall is good only for the duration of the recorder call
  // that builds it.
  EffectSandbox& s;
  GuestContext& c;
  std::uint32_t target;
  // Reported with a refusal, and also matched by the wind recorder, which ties each call to its
  // place in the draw routine.
  std::uint32_t site;

  std::uint32_t a0() const { return c.w(kA0); }
  std::uint32_t a1() const { return c.w(kA1); }
  // The TEX0 values need 35 bits (0x628029680 has a 6 above the low word), so a comparison through
  // a1() would lose the top digit.
  std::uint64_t a1_doubleword() const { return c.r(kA1); }
  std::uint32_t a2() const { return c.w(kA2); }
  std::uint32_t a3() const { return c.w(kA3); }
  std::uint32_t t0() const { return c.w(kT0); }
  std::uint32_t t1() const { return c.w(kT1); }
  std::uint32_t t2() const { return c.w(kT2); }
  // The register file holds raw bit patterns, so the word is reinterpreted; a numeric conversion
  // would turn the bits of 1.0 into 1065353216.
  float f(int i) const { return std::bit_cast<float>(c.fpr[i]); }
  // The eight float arguments sit in $f12 to $f19: the first four are the rectangle, the next four
  // the texture coordinates.
  SpriteRect rect() const { return {f(12), f(13), f(14), f(15)}; }
  TextureRect texture() const { return {f(16), f(17), f(18), f(19)}; }
  // Colours are passed by address, so they are read from guest memory during the call, before the
  // draw routine can reuse the buffer.
  RgbaWords colour(std::uint32_t address) const { return s.read_rgba(address); }
  float guest_float(std::uint32_t address) const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(s.read(address, 4)));
  }
  // Depth-value and texture-slot calls do not carry the context in $a0, so recorders that accept
  // them handle them before this test.
  bool in_context() const { return a0() == EffectSandbox::kGsContext; }
  // The caller evaluates the condition first. Conditions therefore begin with the target, and &&
  // skips reading a colour through a register that means something else for another target.
  void require(bool holds, const char* what) const {
    if (!holds) raise_unrecovered_effect_edge(site, target, what);
  }
  // Control does not come back, so a default branch that refuses cannot reach the stage increment
  // after its switch.
  [[noreturn]] void refuse(const char* what) const {
    raise_unrecovered_effect_edge(site, target, what);
  }
  // Puts the call's result in $v0, where the draw routine reads it, because the library routine
  // itself is not run.
  void answer(std::uint32_t v0) const { c.set_w(kV0, v0); }
};

// Red, green and blue must be neutral and only alpha may vary from 0 to 128: {128, 128, 128, 80}
// passes, alpha 129 does not. Once this holds, alpha alone describes the colour, which is why the
// recorders store only that.
bool is_modulation(const RgbaWords& colour) {
  return colour[0] == 128 && colour[1] == 128 && colour[2] == 128 && colour[3] <= 128;
}

CapturedSprite sprite_of(const GsCall& call, std::uint32_t alpha) {
  return {call.rect(), call.texture(), alpha};
}

// Expandband: the page query, the set-up, at most one black strip, the sprite set-up and the
// textured sprite.
void record_expandband(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                       std::uint32_t site) {
  const GsCall call{s, c, target, site};
  call.require(call.in_context(), kUnknownLeaf);
  ExpandbandCapture& out = s.capture.expandband;
  switch (target) {
    case G::kPageQuery:
      effect_check(s.stage == 0, "Unexpected expandband GS page query");
      // The sandbox's argument_word stands as the page result that the rest of the draw works
      // with.
      call.answer(s.argument_word);
      s.stage = 1;
      return;
    case G::kSetup:
      effect_check(s.stage == 1, "Unexpected expandband GS setup");
      s.stage = 2;
      return;
    case G::kStrip: {
      // The strip leaves the stage at 2, so the sprite set-up is accepted with or without it; the
      // strip flag is what rejects a second one.
      effect_check(s.stage == 2 && !out.strip, "Unexpected expandband black strip");
      out.strip = true;
      const SpriteRect rect = call.rect();
      out.strip_x0 = rect.left;
      out.strip_y0 = rect.top;
      out.strip_x1 = rect.right;
      out.strip_y1 = rect.bottom;
      out.strip_colour = call.colour(call.a1());
      return;
    }
    case G::kSpriteSetup:
      effect_check(s.stage == 2, "Unexpected expandband sprite setup");
      s.stage = 3;
      return;
    case G::kTexturedSprite:
      effect_check(s.stage == 3, "Unexpected expandband textured sprite");
      out.sprite = call.rect();
      out.texture = call.texture();
      // The texture word, colour and flag are captured as passed, without a comparison, unlike the
      // sprites of the ripple or shake.
      out.texture_word = call.a1();
      out.sprite_colour = call.colour(call.a2());
      out.flag_word = call.a3();
      // No case accepts stage 4, so any further call raises.
      s.stage = 4;
      return;
    default:
      call.refuse("unrecovered draw leaf");
  }
}

// Accepts exactly three calls: upload, set-up and one quad. Geometry and texture are fixed, so the
// two colours are the only values kept.
void record_grade_filter(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                         std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "unrecovered grade filter draw call";
  call.require(call.in_context(), kUnknownLeaf);
  // Each step tests stage and target together, so a wrong or misplaced call drops through to the
  // single refusal further down.
  if (s.stage == 0 && target == G::kCurrentFieldUpload && call.a1() == G::kCurrentBase) {
    s.stage = 1;
    return;
  }
  if (s.stage == 1 && target == G::kSetup) {
    s.stage = 2;
    return;
  }
  if (s.stage != 2 || target != G::kQuad) call.refuse(kRefusal);
  // Corners as x, y pairs, running from the top left to the top right, bottom right and bottom
  // left of a 640 by 224 field.
  constexpr std::array<float, 8> kCorners = {0.0f,   0.0f,   640.0f, 0.0f,
                                             640.0f, 224.0f, 0.0f,   224.0f};
  // The floats that do not fit in $f12 to $f19 lie on the stack in 8-byte slots, of which the low
  // 4 bytes count: index 3 is read at sp + 24.
  const std::uint32_t sp = c.w(kSp);
  for (std::size_t i = 0; i < kCorners.size(); ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(kCorners[i]);
    const auto stacked =
        static_cast<std::uint32_t>(s.read(sp + 8 * static_cast<std::uint32_t>(i), 4));
    // The same eight numbers must appear in the registers and on the stack, so vertices and UV
    // coincide. The comparison is by bits, which means -0.0 is not accepted for 0.0.
    effect_check(c.fpr[12 + i] == bits && stacked == bits,
                 "Unexpected grade filter vertices or UV");
  }
  // The four colour pointers must form two equal pairs, so reading through $a2 and $t0 captures
  // what all four refer to.
  effect_check(call.a1_doubleword() == G::kCurrentTex0 && call.t2() == 0 &&
                   call.a2() == call.a3() && call.t0() == call.t1(),
               "Unexpected grade filter texture or color arrays");
  s.capture.grade_filter.colour0 = call.colour(call.a2());
  s.capture.grade_filter.colour1 = call.colour(call.t0());
  s.stage = 3;
}

// The prelude of the ripple, zoom and expand blur draws: the current field's upload, the set-up
// and the full-frame black clear. True when the call was the prelude's.
bool record_prelude(const GsCall& call, const char* refusal) {
  EffectSandbox& s = call.s;
  // Tested before the stage, so it also covers the later calls that this function hands back; its
  // callers do not repeat it.
  call.require(call.in_context(), kUnknownLeaf);
  switch (s.stage) {
    case 0:
      call.require(call.target == G::kCurrentFieldUpload && call.a1() == G::kCurrentBase, refusal);
      break;
    case 1:
      call.require(call.target == G::kSetup, refusal);
      break;
    case 2:
      call.require(call.target == G::kRectangle && call.rect() == kFullFrame &&
                       call.colour(call.a1()) == kBlack,
                   refusal);
      break;
    default:
      // The stage stays as it is, at 3 or more, and the caller must deal with the call.
      return false;
  }
  // Reached only if the step's require held. After three accepted calls the stage is 3, the number
  // the callers count their sprites from.
  ++s.stage;
  return true;
}

// A full-colour sprite from the current frame, as the ripple, zoom and shake draw them.
void require_current_sprite(const GsCall& call, const RgbaWords& colour, const char* refusal) {
  // The rectangle and texture coordinates are left untested, since those are what the callers
  // record; advancing the stage is also up to them.
  call.require(call.target == G::kTexturedSprite && call.a1() == G::kCurrentBase &&
                   call.a3() == 0 && call.colour(call.a2()) == colour,
               refusal);
}

// After the prelude, takes any number of strips and appends each in call order. The stage goes on
// counting, so five strips end at stage 8.
void record_ripple(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "Unverified original ripple draw";
  if (record_prelude(call, kRefusal)) return;
  require_current_sprite(call, kFullColour, kRefusal);
  s.capture.ripple_strips.push_back({call.rect(), call.texture()});
  ++s.stage;
}

// Takes a single sprite after the prelude. Two draw routines in the table share this recorder.
void record_zoom(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "unverified original zoom draw";
  if (record_prelude(call, kRefusal)) return;
  // The prelude also hands back stage 4, so this is what stops a second sprite from overwriting
  // the first.
  call.require(s.stage == 3, kRefusal);
  require_current_sprite(call, kFullColour, kRefusal);
  s.capture.zoom = {call.rect(), call.texture()};
  s.stage = 4;
}

// Takes up to 21 sprites after the prelude. Their rectangle is fixed, so only texture coordinates
// and alpha are stored.
void record_expand_blur(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                        std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "unknown expand blur draw";
  if (record_prelude(call, kRefusal)) return;
  // The stage limit guards the array index below: stages 3 to 23 give entries 0 to 20. Changing
  // the limit or the prelude's length means changing the subtraction and the array along with it.
  call.require(s.stage <= 23 && target == G::kTexturedSprite && call.a1() == G::kCurrentBase &&
                   call.a3() == 0 && call.rect() == kFullField,
               kRefusal);
  const RgbaWords colour = call.colour(call.a2());
  effect_check(is_modulation(colour), "Unexpected expand blur modulation");
  s.capture.expand_blur[s.stage - 3] = {call.texture(), colour[3]};
  ++s.stage;
}

// Has its own opening steps because this draw makes no black clear: upload and set-up are followed
// at once by two sprites, and a fifth call is refused.
void record_shake(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "Unverified original camera shake draw";
  call.require(call.in_context(), kUnknownLeaf);
  switch (s.stage) {
    case 0:
      call.require(target == G::kCurrentFieldUpload && call.a1() == G::kCurrentBase, kRefusal);
      break;
    case 1:
      call.require(target == G::kSetup, kRefusal);
      break;
    case 2:
    case 3: {
      // The first sprite must have alpha 128 and the second alpha 80, which is 80/128 or 0.625 on
      // the GS scale. The alphas are fixed here, so they are not captured.
      const RgbaWords colour = s.stage == 2 ? kFullColour : RgbaWords{128, 128, 128, 80};
      require_current_sprite(call, colour, kRefusal);
      s.capture.shake.sprites[s.stage - 2] = {call.rect(), call.texture()};
      // Already set by the first sprite, so it only says that something was drawn; stage 4 means
      // that both sprites came.
      s.capture.shake.drawn = true;
      break;
    }
    default:
      call.refuse(kRefusal);
  }
  ++s.stage;
}

// One set-up, then any number of square sprites, each appended with its own position, size, alpha
// and brightness.
void record_depth_particle(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                           std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "Unverified original depth-particle sprite";
  call.require(call.in_context(), kUnknownLeaf);
  if (s.stage == 0) {
    call.require(target == G::kSetup, kRefusal);
    s.stage = 1;
    return;
  }
  // The two size registers must hold equal bits, which is why one size value is enough in the
  // capture.
  call.require(
      target == G::kResourceSprite && call.a1() == 0 && call.t0() == 1 && c.fpr[12] == c.fpr[13],
      kRefusal);
  const RgbaWords colour = call.colour(call.a3());
  effect_check(is_modulation(colour), "Unexpected particle modulation");
  // $a2 points to x and y as two consecutive floats. The brightness is not an argument of the
  // call; it is taken from the sandbox as it stands now, so it must be up to date before the
  // sprite call.
  s.capture.particle_sprites.push_back({call.guest_float(call.a2()),
                                        call.guest_float(call.a2() + 4), call.f(12), colour[3],
                                        s.sprite_brightness});
  ++s.stage;
}

// A feedback ring's sprite from page or field `surface`.
void record_feedback_sprite(const GsCall& call, std::uint32_t surface, const char* refusal,
                            const char* modulation) {
  // The base follows from the surface number, 2240 blocks apiece: surface 2 must give 4480.
  call.require(call.target == G::kTexturedSprite && call.a1() == surface * G::kFeedbackPageBlocks &&
                   call.a3() == 0,
               refusal);
  const RgbaWords colour = call.colour(call.a2());
  effect_check(is_modulation(colour), modulation);
  call.s.capture.sprites.push_back(sprite_of(call, colour[3]));
}

// The page answered at stage 0 returns as the surface that later sprites must use, so
// argument_word has to stay the same through the whole stream.
void record_field_feedback(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                           std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "Unverified original field-feedback pass";
  call.require(call.in_context(), kUnknownLeaf);
  if (s.stage == 0) {
    call.require(target == G::kPageQuery, kRefusal);
    call.answer(s.argument_word);
  } else if (s.stage == 1) {
    call.require(target == G::kSetup, kRefusal);
  } else if ((s.stage - 2) % 5 == 0) {
    // Stages 2, 7, 12 and so on open a ring, and the four stages after each are its sprites. The
    // number of rings is not limited here.
    call.require(target == G::kSpriteSetup, kRefusal);
  } else {
    record_feedback_sprite(call, s.argument_word, kRefusal, "Unexpected feedback modulation");
  }
  ++s.stage;
}

// Stages 0 to 9 build the focus mask: query, set-up, then three depth values (0, 100, 1), each
// followed by its test, with the clear after the first pair and the mask sprite after the second.
// Rings follow from stage 10, and a last depth/alpha test closes the stream.
void record_masked_feedback(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                            std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "Unverified original masked-feedback pass";
  constexpr const char* kDepth = "Unverified focus-mask depth";
  constexpr const char* kTest = "Unverified focus-mask depth/alpha test";
  const std::uint32_t stage = s.stage;
  // Handled ahead of the context test because this call's checked argument is the float in $f12.
  if (target == G::kDepthValue) {
    const float expected = stage == 2 ? 0.0f : stage == 5 ? 100.0f : 1.0f;
    // The 1.0 that the choice above falls back on counts only at stage 8, as other stages fail the
    // first half of this check.
    effect_check((stage == 2 || stage == 5 || stage == 8) && call.f(12) == expected, kDepth);
    ++s.stage;
    return;
  }
  effect_check(call.in_context(), "Unverified focus-mask GS context");
  const auto rings = static_cast<std::uint32_t>(s.read(s.payload, 4));
  // Each ring takes five stages, so 3 rings fill stages 10 to 24 and the closing test is due at
  // 25; with no rings it is due at 10. The 64-bit product keeps a huge ring count from wrapping to
  // a small limit.
  const std::uint64_t last = 10 + std::uint64_t{5} * rings;
  if (target == G::kDepthAlphaTest) {
    const std::uint32_t expected = stage == 3 ? 6 : stage == 6 ? 2 : stage == 9 ? 5 : 7;
    // The closing test expects 7. It moves the stage past last, after which neither the depth
    // checks nor the ring branch accept a call.
    effect_check((stage == 3 || stage == 6 || stage == 9 || stage == last) && call.a1() == expected,
                 kTest);
    ++s.stage;
    return;
  }
  switch (stage) {
    case 0:
      call.require(target == G::kPageQuery, kRefusal);
      call.answer(s.argument_word);
      break;
    case 1:
      call.require(target == G::kSetup, kRefusal);
      break;
    case 4:
      call.require(target == G::kRectangle && call.rect() == kFullFrame &&
                       call.colour(call.a1()) == kNoColour,
                   kRefusal);
      break;
    case 7:
      // Requiring $a2 to be payload + 16 is what allows the position to be read straight from the
      // payload below.
      call.require(target == G::kResourceSprite && call.a1() == 2 && call.a2() == s.payload + 16 &&
                       call.t0() == 0 && call.colour(call.a3()) == kFullColour,
                   kRefusal);
      s.capture.mask_x = call.guest_float(s.payload + 16);
      s.capture.mask_y = call.guest_float(s.payload + 20);
      s.capture.mask_width = call.f(12);
      s.capture.mask_height = call.f(13);
      break;
    default:
      // Also catches stages 2, 3, 5, 6, 8 and 9 when the call is not the depth or test call due
      // there, because they lie below 10.
      call.require(stage >= 10 && stage < last, kRefusal);
      if ((stage - 10) % 5 == 0) {
        call.require(target == G::kSpriteSetup, kRefusal);
      } else {
        record_feedback_sprite(call, s.argument_word, kRefusal,
                               "Unexpected focus-feedback modulation");
      }
      break;
  }
  ++s.stage;
}

// Serves two passes chosen by letter_blur_phase, each with its own count from stage 0. The first
// captures the field and clears the frame in five calls; the other uploads both textures and takes
// any number of sprites.
void record_letter_blur(EffectSandbox& s, GuestContext& c, std::uint32_t target,
                        std::uint32_t site) {
  const GsCall call{s, c, target, site};
  effect_check(call.in_context(), "Unexpected letter-blur GS context");
  // The address handed out when the field was allocated. Capture and upload must both name it, so
  // the sprites work from the field that was captured.
  const std::uint32_t field = s.letter_blur_field;
  if (s.letter_blur_phase == 0) {
    constexpr const char* kRefusal = "Unrecovered letter-blur capture pass";
    switch (s.stage) {
      case 0:
        call.require(target == G::kFieldCapture && call.a1() == field, kRefusal);
        break;
      case 1:
        call.require(target == G::kSetup, kRefusal);
        break;
      case 2:
        call.require(target == G::kTestEnable && call.a1() == 1, kRefusal);
        break;
      case 3:
        call.require(target == G::kDepthAlphaTest && call.a1() == 7, kRefusal);
        break;
      case 4:
        call.require(target == G::kRectangle && call.rect() == kFullFrame &&
                         call.colour(call.a1()) == kNoColour,
                     kRefusal);
        break;
      default:
        call.refuse(kRefusal);
    }
    ++s.stage;
    return;
  }
  constexpr const char* kRefusal = "Unrecovered original letter-blur sprite";
  switch (s.stage) {
    case 0:
      call.require(target == G::kSetup, kRefusal);
      break;
    case 1:
      // This upload must name the captured base, unlike in the other recorders, because the
      // sprites' TEX0 value points there: its low 14 bits are 0x1680, or 5760.
      call.require(target == G::kCurrentFieldUpload && call.a1() == G::kCapturedBase, kRefusal);
      break;
    case 2:
      call.require(target == G::kFieldUpload && call.a1() == field, kRefusal);
      break;
    default: {
      // $a3 must be 1 here, where the other textured sprites require 0.
      call.require(
          target == G::kTex0SpriteA && call.a1_doubleword() == G::kCapturedTex0 && call.a3() == 1,
          kRefusal);
      const RgbaWords colour = call.colour(call.a2());
      effect_check(is_modulation(colour), "Invalid letter-blur modulation");
      s.capture.sprites.push_back(sprite_of(call, colour[3]));
      break;
    }
  }
  ++s.stage;
}

// Takes the upload, the set-up, one sprite given by texture base, then any number given by a whole
// TEX0 value. Sites are matched as well as targets.
void record_wind(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr const char* kRefusal = "unknown wind sprite";
  call.require(call.in_context(), kUnknownLeaf);
  switch (s.stage) {
    case 0:
      call.require(
          target == G::kCapturedFieldUpload && site == 0x18F420 && call.a1() == G::kCapturedBase,
          kRefusal);
      break;
    case 1:
      call.require(target == G::kSetup && site == 0x18F428, kRefusal);
      break;
    default: {
      if (s.stage == 2) {
        call.require(target == G::kTexturedSprite && site == 0x18F4A0 &&
                         call.a1() == G::kCapturedBase && call.a3() == 0,
                     kRefusal);
      } else {
        // Either site may follow the other in any mix, as the order between the two is not tested.
        call.require(target == G::kTex0SpriteB && (site == 0x18F678 || site == 0x18F6F8) &&
                         call.a1_doubleword() == G::kCapturedTex0 && call.a3() == 0,
                     kRefusal);
      }
      const RgbaWords colour = call.colour(call.a2());
      effect_check(is_modulation(colour), "Unexpected wind modulation");
      // Both kinds of sprite share this list, so entry 0 is the one from stage 2.
      s.capture.wind_sprites.push_back(sprite_of(call, colour[3]));
      break;
    }
  }
  ++s.stage;
}

// One step of a screen slide's stream: the target, $a1 and the rectangle it records (-1 none).
struct SlideStep {
  std::uint32_t target;
  // Not compared for the set-up call, so the 0 in those rows is only a filler.
  std::uint32_t a1;
  int record;
};

constexpr std::array<SlideStep, 3> kSlide1Steps = {{
    {G::kCapturedFieldUpload, G::kCapturedBase, -1},
    {G::kSetup, 0, -1},
    {G::kTexturedSprite, G::kCapturedBase, 0},
}};
constexpr std::array<SlideStep, 5> kSlide2Steps = {{
    {G::kCapturedFieldUpload, G::kCapturedBase, -1},
    {G::kCurrentFieldUpload, G::kCurrentBase, -1},
    {G::kSetup, 0, -1},
    {G::kTexturedSprite, G::kCapturedBase, 0},
    {G::kTexturedSprite, G::kCurrentBase, 1},
}};
// The drawing order is the reverse of slide 2: here rectangle 0 belongs to the current frame and
// rectangle 1 to the captured field. Code that reads the rectangles has to know which slide it
// has.
constexpr std::array<SlideStep, 6> kSlide3Steps = {{
    {G::kCapturedFieldUpload, G::kCapturedBase, -1},
    {G::kCurrentFieldUpload, G::kCurrentBase, -1},
    {G::kSetup, 0, -1},
    {G::kRectangle, G::kSlideClearMarker, -1},
    {G::kTexturedSprite, G::kCurrentBase, 0},
    {G::kTexturedSprite, G::kCapturedBase, 1},
}};

// Uses the stage as an index into the slide's step table, so a change to a slide's stream is a
// change to its table only.
template <std::size_t N>
void record_slide(const GsCall& call, const std::array<SlideStep, N>& steps) {
  constexpr const char* kRefusal = "unknown screen slide draw";
  EffectSandbox& s = call.s;
  call.require(call.in_context(), kUnknownLeaf);
  // Must come before the lookup: with three steps, a fourth call arrives at stage 3 and would
  // index past the end.
  call.require(s.stage < N, kRefusal);
  const SlideStep& step = steps[s.stage];
  call.require(call.target == step.target, kRefusal);
  if (step.target != G::kSetup) call.require(call.a1() == step.a1, kRefusal);
  // The clear is known by the address in $a1, already compared with the marker; the colour stored
  // there is not read.
  if (step.target == G::kRectangle) call.require(call.rect() == kFullFrame, kRefusal);
  if (step.record >= 0) {
    // Colour and texture coordinates are fixed for the slides, which leaves the rectangle as the
    // only thing to record.
    call.require(call.a3() == 0 && call.colour(call.a2()) == kFullColour &&
                     call.texture() == kFullFieldTexture,
                 kRefusal);
    s.capture.slide.rects[static_cast<std::size_t>(step.record)] = call.rect();
  }
  ++s.stage;
}

// The recorder table needs plain functions of one signature, so these three wrappers each bind a
// step table to the shared template.
void record_slide1(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  record_slide(GsCall{s, c, target, site}, kSlide1Steps);
}
void record_slide2(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  record_slide(GsCall{s, c, target, site}, kSlide2Steps);
}
void record_slide3(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  record_slide(GsCall{s, c, target, site}, kSlide3Steps);
}

// Uses the stage as a set of bits rather than a count, since the uploads may come in either order:
// bit 1 for the captured field, bit 2 for the current one. Any number of primitives may follow,
// kept in call order.
void record_wipe(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  const GsCall call{s, c, target, site};
  constexpr std::uint32_t kUploaded = 3;
  constexpr std::uint32_t kReady = 7;
  effect_check(call.in_context(), "Unexpected wipe GS drawing context");
  if (target == G::kCapturedFieldUpload && call.a1() == G::kCapturedBase) {
    // Setting a bit twice changes nothing, so a repeated upload is accepted, even once the stage
    // is 7.
    s.stage |= 1;
    return;
  }
  if (target == G::kCurrentFieldUpload && call.a1() == G::kCurrentBase) {
    s.stage |= 2;
    return;
  }
  // A set-up that comes too early fails the readiness check below, and a second one ends in the
  // final refusal.
  if (target == G::kSetup && s.stage == kUploaded) {
    s.stage = kReady;
    return;
  }
  effect_check(s.stage == kReady, "Wipe draw preceded its texture uploads");
  if (target == G::kTex0SpriteB || target == G::kTexturedSprite) {
    // One sprite call passes a bare base and the other a TEX0 value, whose low 14 bits are the
    // texture base. The mask serves both: 0x28029680 gives 0x1680, or 5760, and a bare 5760 is
    // unchanged.
    const std::uint32_t base = call.a1() & 0x3FFF;
    const RgbaWords colour = call.colour(call.a2());
    effect_check((base == G::kCapturedBase || base == G::kCurrentBase) && is_modulation(colour) &&
                     call.a3() == 0,
                 "Unexpected wipe texture or modulation");
    const std::uint32_t kind =
        base == G::kCurrentBase ? WipePrimitive::kCurrentField : WipePrimitive::kCapturedField;
    s.capture.wipe_primitives.push_back({kind, call.rect(), call.texture(), colour[3]});
    return;
  }
  if (target == G::kRectangle && call.a1() == G::kWipeClearMarker) {
    effect_check(call.rect() == kFullFrame, "Unexpected wipe clear region");
    // A clear has no texture, and its alpha is a fixed 128 that is not read from the call.
    s.capture.wipe_primitives.push_back({WipePrimitive::kClear, call.rect(), {}, 128});
    return;
  }
  call.refuse("unknown wipe primitive");
}

// Only the uploads and the set-up are counted by stage. Test, mask Z and CLUT calls just update
// current values in the capture, and each drawing call appends an entry carrying the values in
// force at that moment.
void record_circle(EffectSandbox& s, GuestContext& c, std::uint32_t target, std::uint32_t site) {
  const GsCall call{s, c, target, site};
  EffectDrawCapture& out = s.capture;
  // Copies the current test, Z and CLUT into a new entry, so later state calls do not alter
  // entries already made.
  const auto entry = [&](std::uint32_t kind, std::uint32_t alpha) {
    CircleMaskEntry record;
    record.kind = kind;
    record.test = out.circle_test;
    record.mask_z = out.circle_mask_z;
    record.alpha = alpha;
    record.clut = out.circle_clut;
    return record;
  };
  if (target == G::kDepthValue) {
    const float z = call.f(12);
    // Only these whole numbers are let through, so the conversion to an integer below is exact; a
    // NaN fails too.
    effect_check(z == 0.0f || z == 1.0f || z == 10.0f || z == 100.0f, "Unexpected circle mask Z");
    out.circle_mask_z = static_cast<std::uint32_t>(z);
    return;
  }
  // $a0 holds a slot number here, not the context, so this must stay ahead of the context test.
  if (target == G::kTextureSlot) {
    effect_check(call.a0() == 3, "Unexpected circle mask texture slot");
    call.answer(0x23A480);
    return;
  }
  effect_check(call.in_context(), "Unexpected circle GS context");
  switch (target) {
    case G::kClutTransfer: {
      const std::uint64_t descriptor = s.read(0x23A4F0, 8);
      // Bits 37 to 50 of a TEX0 value are the CLUT's block address, which the transfer's
      // destination must match. The source must be one of 30 addresses 0x80 apart, from 0x20D9F0
      // to 0x20E870.
      effect_check(call.a1() == ((descriptor >> 37) & 0x3FFF) && call.a2() == 0 &&
                       call.a3() == 16 && call.t0() == 2 && call.t1() == 0 &&
                       call.t2() >= 0x20D9F0 && call.t2() <= 0x20E870 && (call.t2() & 0x7F) == 0x70,
                   "Unexpected 193CB8 CLUT transfer");
      // Keeps the guest address of the palette, not its contents.
      out.circle_clut = call.t2();
      return;
    }
    case G::kCapturedFieldUpload:
      // The order is fixed here, captured field first and current field second, unlike in the
      // wipe.
      effect_check(s.stage == 0 && call.a1() == G::kCapturedBase, "Unexpected captured field");
      ++s.stage;
      return;
    case G::kCurrentFieldUpload:
      effect_check(s.stage == 1 && call.a1() == G::kCurrentBase, "Unexpected current field");
      ++s.stage;
      return;
    case G::kSetup:
      effect_check(s.stage == 2, "Unexpected GS reset");
      ++s.stage;
      return;
    case G::kSpriteSetup:
      // Accepted at any point once the context matches, and leaves no trace in the capture.
      return;
    case G::kDepthAlphaTest:
      out.circle_test = call.a1();
      return;
    case G::kResourceSprite: {
      effect_check(call.a1() == 2 && call.a2() == s.payload + 32 && call.t0() == 0 &&
                       call.colour(call.a3()) == kFullColour,
                   "Unexpected mask sprite ABI");
      // Kept as raw words because the arithmetic below works on guest bit patterns. The EE's FPU
      // rounds toward zero, so host float operations could differ in the last bit.
      const std::uint32_t x = static_cast<std::uint32_t>(s.read(s.payload + 32, 4));
      const std::uint32_t y = static_cast<std::uint32_t>(s.read(s.payload + 36, 4));
      // Vertical positions are halved to go from the 448-line frame to the 224-line field: y 100
      // with height 60 becomes 50 to 80. Horizontal ones stay as they are.
      const std::uint32_t half = std::bit_cast<std::uint32_t>(0.5f);
      CircleMaskEntry record = entry(CircleMaskEntry::kMask, 128);
      record.x0 = std::bit_cast<float>(x);
      record.y0 = std::bit_cast<float>(Ee::multiply(y, half));
      record.x1 = std::bit_cast<float>(Ee::add_sub(x, c.fpr[12], false));
      record.y1 = std::bit_cast<float>(Ee::multiply(Ee::add_sub(y, c.fpr[13], false), half));
      out.circle_entries.push_back(record);
      return;
    }
    case G::kRectangle:
      effect_check(call.colour(call.a1()) == kNoColour && call.rect() == kFullFrame,
                   "Unexpected circle clear");
      out.circle_entries.push_back(entry(CircleMaskEntry::kClear, 0));
      return;
    case G::kTexturedSprite: {
      // The area and texture are fixed, so the entry needs only the kind of field and its alpha.
      effect_check((call.a1() == G::kCurrentBase || call.a1() == G::kCapturedBase) &&
                       call.a3() == 0 && call.rect() == kFullField &&
                       call.texture() == kFullFieldTexture,
                   "Unexpected full-field sprite");
      const RgbaWords colour = call.colour(call.a2());
      effect_check(is_modulation(colour), "Unexpected field modulation");
      out.circle_entries.push_back(entry(call.a1() == G::kCurrentBase
                                             ? CircleMaskEntry::kCurrentField
                                             : CircleMaskEntry::kCapturedField,
                                         colour[3]));
      return;
    }
    default:
      call.refuse("unrecovered circle mask GS call");
  }
}

struct RecorderRow {
  std::uint32_t draw;
  GsCallRecorder recorder;
};

// Draw routine addresses and their recorders. Wipes are missing on purpose, as gs_call_recorder
// finds them through kWipeFamilies. The size is written out, so a new row means raising it.
constexpr std::array<RecorderRow, 16> kRecorders = {{
    {0x1847A8, record_expandband},
    {0x181660, record_grade_filter},
    {0x181D98, record_ripple},
    {0x1825B8, record_zoom},
    {0x182908, record_zoom},
    {0x183088, record_expand_blur},
    {0x182188, record_shake},
    {0x183D30, record_depth_particle},
    {0x17E728, record_field_feedback},
    {0x17F230, record_masked_feedback},
    {0x17FE70, record_letter_blur},
    {0x18F3E8, record_wind},
    {0x18A9F0, record_slide1},
    {0x18AEF8, record_slide2},
    {0x18B408, record_slide3},
    {0x193CB8, record_circle},
}};

}  // namespace

// Gives code outside this unit a way to record_circle, which has internal linkage, without a table
// lookup.
void EffectSandbox::record_circle_call(GuestContext& context, std::uint32_t target,
                                       std::uint32_t site) {
  record_circle(*this, context, target, site);
}

// Searches the table first and the wipe families second; the wipe draws all share one recorder.
GsCallRecorder gs_call_recorder(std::uint32_t routine) {
  for (const RecorderRow& row : kRecorders) {
    if (row.draw == routine) return row.recorder;
  }
  for (const WipeFamily& family : kWipeFamilies) {
    if (routine == family.draw) return record_wipe;
  }
  return nullptr;
}

}  // namespace hq7
