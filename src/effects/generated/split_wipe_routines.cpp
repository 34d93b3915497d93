// Screen wipe families 2 and 3: the picture split at its middle into two halves. In mode 8 the
// captured picture's halves part to the sides and in mode 10 to the top and bottom, uncovering the
// current frame; in modes 9 and 11 the current frame's halves close in over the captured picture.
// Family 2 moves each half whole; family 3 squeezes or stretches it into its band. Both share one
// constructor and one update over rows of their modes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/generated/transition_forms.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = SplitWipeEffect;
using G = GsLibrary;
using T = EffectTask;

constexpr std::uint32_t kZeroWord = 0;

// A mode's start: the four edges (game words, 0 for 0.0) and whether its step is horizontal.
struct SplitStart {
  std::array<std::uint32_t, 4> edges;  // x0, y0, x1, y1
  bool horizontal;
};

// A mode's motion: the first edge (x0 or y0) moves against the second (x1 or y1) by the mode's
// step, growing when `first_grows`; each is done at its limit (a game word, 0 for 0.0). When
// `each_alone` an edge is clamped only when it itself reaches its limit; otherwise both are set to
// their limits as soon as either reaches its own.
struct SplitMotion {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t step;
  bool first_grows;
  std::uint32_t first_limit;
  std::uint32_t second_limit;
  bool each_alone;
};

// One family: its row, prologue words and sites, its steps' travels (horizontal, vertical) and
// factor (family 2 divides once, its step serving both axes), its modes 8 to 11.
// Constructor: frame 32; the task in $s0, the duration in $s1, the mode in $s2.
constexpr EffectFrame kConstructorFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};

struct SplitFamily {
  const WipeFamily& family;
  TransitionOpening opening;
  std::uint32_t constructor_return;
  std::uint32_t travel_x;
  std::uint32_t travel_y;
  std::uint32_t factor;
  bool one_quotient;
  std::array<SplitStart, E::kModes> starts;
  ScreenTaskSites sites;
  std::uint32_t update_access;
  std::uint32_t update_return;
  std::array<SplitMotion, E::kModes> motions;
};

constexpr SplitFamily split_family(const WipeFamily& family, const E::Words& w,
                                   std::uint32_t task_site, std::array<std::uint32_t, 5> sites,
                                   std::uint32_t constructor_access,
                                   std::uint32_t constructor_return, bool one_quotient,
                                   const ScreenTaskSites& update_sites, std::uint32_t update_access,
                                   std::uint32_t update_return, bool parting_edges_alone) {
  return {
      .family = family,
      .opening = {.frame = kConstructorFrame,
                  .access = constructor_access,
                  .prologue = transition_prologue(family, task_site, {sites[0], sites[1], sites[2]},
                                                  sites[3], sites[4]),
                  .kept = 1,
                  .payload = kV1},
      .constructor_return = constructor_return,
      .travel_x = w.travel_x,
      .travel_y = w.travel_y,
      .factor = w.factor,
      .one_quotient = one_quotient,
      .starts = {{{{w.start_x0, kZeroWord, w.start_x1, w.start_y1}, true},
                  {{kZeroWord, kZeroWord, w.start_far_x1, w.start_y1}, true},
                  {{kZeroWord, w.start_band_y0, w.start_far_x1, w.start_band_y1}, false},
                  {{kZeroWord, kZeroWord, w.start_far_x1, w.start_y1}, false}}},
      .sites = update_sites,
      .update_access = update_access,
      .update_return = update_return,
      .motions = {{{E::kX0, E::kX1, E::kStepX, false, kZeroWord, w.parting_x1, parting_edges_alone},
                   {E::kX0, E::kX1, E::kStepX, true, w.closing_x0, w.closing_x1, false},
                   {E::kY0, E::kY1, E::kStepY, false, kZeroWord, w.parting_y1, parting_edges_alone},
                   {E::kY0, E::kY1, E::kStepY, true, w.closing_y0, w.closing_y1, false}}},
  };
}

// Family 2 divides once, its step serving both axes, and clamps each edge of a parting picture
// alone; family 3 sets both edges together in every mode.
constexpr SplitFamily kSlidingHalves =
    split_family(kWipeFamilies[1], E::kSliding, 0x18CE64,
                 {0x18CE78, 0x18CE88, 0x18CE98, 0x18CEA4, 0x18CEC0}, 0x18CE44, 0x18D020, true,
                 {0x18D044, 0x18D064, 0x18D06C, 0x18D09C, 0x18D0B4}, 0x18D02C, 0x18D0C4, true);
constexpr SplitFamily kStretchedHalves =
    split_family(kWipeFamilies[2], E::kStretched, 0x18D5EC,
                 {0x18D600, 0x18D610, 0x18D620, 0x18D62C, 0x18D648}, 0x18D5CC, 0x18D7C0, false,
                 {0x18D7E4, 0x18D804, 0x18D80C, 0x18D83C, 0x18D854}, 0x18D7CC, 0x18D864, false);

// A word of the start into payload + offset.
void store_word(GeneratedCode& g, At at, std::uint32_t offset, std::uint32_t word) {
  if (word == kZeroWord) {
    g.sw(at, g.w(kV1) + offset, kZero);
    return;
  }
  g.lwc1(5, at, word);
  g.swc1(at, g.w(kV1) + offset, 5);
}

// factor x (travel / the duration) into $f(to), the duration's single in $f0.
void split_step(GeneratedCode& g, At at, int to, std::uint32_t travel, std::uint32_t factor) {
  g.lwc1(1, at, travel);
  g.div_s(1, 1, 0);
  g.lwc1(2, at, factor);
  g.mul_s(to, 2, 1);
}

std::uint64_t run_split_constructor(GeneratedCode& g, const SplitFamily& row) {
  const At at = row.opening.access;
  if (!open_transition_constructor(g, row.opening)) return g.result;
  g.sw(at, g.w(kV1) + E::kMode, kS2);
  // A mode outside 8 to 11 writes nothing more.
  const std::uint32_t mode = g.w(kS2) - E::kFirstMode;
  if (mode < E::kModes) {
    g.mtc1(0, kS1);
    g.cvt_s_w(0, 0);
    split_step(g, at, 3, row.travel_x, row.factor);
    if (row.one_quotient) {
      g.mov_s(4, 3);
    } else {
      split_step(g, at, 4, row.travel_y, row.factor);
    }
    const SplitStart& start = row.starts[mode];
    for (std::size_t k = 0; k < start.edges.size(); ++k) {
      store_word(g, at, E::kX0 + 4 * static_cast<std::uint32_t>(k), start.edges[k]);
    }
    if (start.horizontal) {
      g.swc1(at, g.w(kV1) + E::kStepX, 3);
      g.sw(at, g.w(kV1) + E::kStepY, kZero);
    } else {
      g.sw(at, g.w(kV1) + E::kStepX, kZero);
      g.swc1(at, g.w(kV1) + E::kStepY, 4);
    }
  }
  return close_transition_constructor(g, row.opening, row.constructor_return);
}

// Update: frame 32; the task in $s0, the payload in $s1.
constexpr EffectFrame kUpdateFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};

// The limit of an edge into $f(to).
void load_limit(GeneratedCode& g, At at, int to, std::uint32_t limit) {
  if (limit == kZeroWord) {
    g.mtc1(to, kZero);
  } else {
    g.lwc1(to, at, limit);
  }
}

// Whether the edge in $f(edge) has reached the limit in $f(limit) in the direction it moves.
bool reached(GeneratedCode& g, bool grows, int edge, int limit) {
  return grows ? g.c_le(limit, edge) : g.c_le(edge, limit);
}

// Moves the halves' edges; true when the wipe is finished.
bool move_halves(GeneratedCode& g, At at, const SplitMotion& motion) {
  const std::uint32_t p = g.w(kS1);
  g.lwc1(0, at, p + motion.first);
  g.lwc1(1, at, p + motion.step);
  g.lwc1(2, at, p + motion.second);
  if (motion.first_grows) {
    g.add_s(0, 0, 1);
    g.sub_s(2, 2, 1);
  } else {
    g.sub_s(0, 0, 1);
    g.add_s(2, 2, 1);
  }
  g.swc1(at, p + motion.first, 0);
  g.swc1(at, p + motion.second, 2);
  load_limit(g, at, 3, motion.first_limit);
  load_limit(g, at, 4, motion.second_limit);
  if (motion.each_alone) {
    bool finished = false;
    if (reached(g, motion.first_grows, 0, 3)) {
      g.swc1(at, p + motion.first, 3);
      finished = true;
    }
    if (reached(g, !motion.first_grows, 2, 4)) {
      g.swc1(at, p + motion.second, 4);
      finished = true;
    }
    return finished;
  }
  if (!reached(g, motion.first_grows, 0, 3) && !reached(g, !motion.first_grows, 2, 4)) {
    return false;
  }
  g.swc1(at, p + motion.first, 3);
  g.swc1(at, p + motion.second, 4);
  return true;
}

std::uint64_t run_split_update(GeneratedCode& g, const SplitFamily& row) {
  const std::uint32_t resume = g.c.pc;
  const At at = row.update_access;
  const At restore = row.update_return - 4;
  switch (start_transition_update(g, row.sites, kUpdateFrame, at, restore, true)) {
    case UpdateStart::kReturn:
      return g.result;
    case UpdateStart::kFinish:
      goto finish;
    case UpdateStart::kAdvance:
      break;
  }
  {
    g.lw(kV0, at, g.w(kS1) + E::kMode);
    const std::uint32_t mode = g.w(kV0) - E::kFirstMode;
    // A mode outside 8 to 11 moves nothing and never finishes.
    if (mode >= E::kModes || !move_halves(g, at, row.motions[mode])) {
      kUpdateFrame.close(g, restore);
      return g.ret(row.update_return);
    }
  }
finish:
  return finish_screen_task(g, row.sites, kUpdateFrame, restore, kS0, resume);
}

// The draws: the texture set-up, then by mode the halves (and, in modes 9 and 11, the whole
// captured picture under them). The second half of every mode is drawn by one call of the game's,
// which its modes reach from their own code.
constexpr std::array<DrawValue, 4> rect(DrawValue left, DrawValue top, DrawValue right,
                                        DrawValue bottom) {
  return {left, top, right, bottom};
}

constexpr DrawValue kZeroValue = zero_value();
constexpr DrawValue kX0 = payload_value(E::kX0);
constexpr DrawValue kY0 = payload_value(E::kY0);
constexpr DrawValue kX1 = payload_value(E::kX1);
constexpr DrawValue kY1 = payload_value(E::kY1);

// One mode's program: the set-up calls and its sprites.
struct ModeProgram {
  static constexpr std::size_t kMaxCalls = 6;
  std::array<DrawCall, kMaxCalls> calls{};
  std::size_t count = 0;
};

// A family's draw by mode: the set-up calls and its sprites, the whole picture (modes 9
// and 11), the first half and the second.
struct SplitDraw {
  std::array<ModeProgram, E::kModes> modes;
  ModeProgram other;
};

constexpr ModeProgram mode_program(const std::array<std::uint32_t, 3>& setup_sites,
                                   std::initializer_list<DrawCall> sprites) {
  ModeProgram program;
  program.calls[program.count++] =
      plain_call(setup_sites[0], G::kCapturedFieldUpload, G::kCapturedBase);
  program.calls[program.count++] =
      plain_call(setup_sites[1], G::kCurrentFieldUpload, G::kCurrentBase);
  program.calls[program.count++] = plain_call(setup_sites[2], G::kSetup);
  for (const DrawCall& sprite : sprites) program.calls[program.count++] = sprite;
  return program;
}

std::span<const DrawCall> program_of(const SplitDraw& draw, std::uint32_t mode) {
  const std::uint32_t k = mode - E::kFirstMode;
  const ModeProgram& program = k < E::kModes ? draw.modes[k] : draw.other;
  return std::span<const DrawCall>(program.calls).first(program.count);
}

// Family 2: each half moves whole; K is a half's size.
namespace sliding {

using D = E::SlidingDraw;
constexpr std::array<std::uint32_t, 3> kSetup = {0x18D28C, 0x18D298, 0x18D2A0};
constexpr std::uint32_t kSharedSite = 0x18D36C;

constexpr DrawCall whole(std::uint32_t site) {
  const auto screen = rect(kZeroValue, kZeroValue, guest_value(D::kWidth), guest_value(D::kHeight));
  return sprite_call(site, G::kTexturedSprite, G::kCapturedBase, screen, screen);
}
constexpr DrawCall left_half(std::uint32_t site, std::uint32_t base) {
  return sprite_call(site, G::kTexturedSprite, base, rect(kX0.minus_word(D::kHalf), kY0, kX0, kY1),
                     rect(kZeroValue, kY0, guest_value(D::kHalf), kY1));
}
constexpr DrawCall right_half(std::uint32_t base) {
  return sprite_call(kSharedSite, G::kTexturedSprite, base,
                     rect(kX1, kY0, kX1.plus_word(D::kHalf), kY1),
                     rect(guest_value(D::kRightTextureLeft), kY0, guest_value(D::kWidth), kY1));
}
constexpr DrawCall top_half(std::uint32_t site, std::uint32_t base) {
  return sprite_call(site, G::kTexturedSprite, base, rect(kX0, kY0.minus_word(D::kHalf), kX1, kY0),
                     rect(kX0, kZeroValue, kX1, guest_value(D::kHalf)));
}
constexpr DrawCall bottom_half(std::uint32_t base) {
  return sprite_call(kSharedSite, G::kTexturedSprite, base,
                     rect(kX0, kY1, kX1, kY1.plus_word(D::kHalf)),
                     rect(kX0, guest_value(D::kBottomTextureTop), kX1, guest_value(D::kHeight)));
}

constexpr SplitDraw kDraw{
    .modes = {{mode_program(kSetup,
                            {left_half(0x18D320, G::kCapturedBase), right_half(G::kCapturedBase)}),
               mode_program(kSetup, {whole(0x18D534), left_half(0x18D568, G::kCurrentBase),
                                     right_half(G::kCurrentBase)}),
               mode_program(kSetup,
                            {top_half(0x18D498, G::kCapturedBase), bottom_half(G::kCapturedBase)}),
               mode_program(kSetup, {whole(0x18D3E0), top_half(0x18D414, G::kCurrentBase),
                                     bottom_half(G::kCurrentBase)})}},
    .other = mode_program(kSetup, {}),
};

std::span<const DrawCall> program(std::uint32_t mode) { return program_of(kDraw, mode); }

}  // namespace sliding

// Family 3: each half squeezed or stretched into its band, its texture rectangle fixed.
namespace stretched {

using D = E::StretchedDraw;
constexpr std::array<std::uint32_t, 3> kSetup = {0x18DA2C, 0x18DA38, 0x18DA40};
constexpr std::uint32_t kSharedSite = 0x18DB0C;

constexpr DrawCall whole(std::uint32_t site) {
  const auto screen = rect(kZeroValue, kZeroValue, guest_value(D::kRight), guest_value(D::kBottom));
  return sprite_call(site, G::kTexturedSprite, G::kCapturedBase, screen, screen);
}
constexpr DrawCall left_band(std::uint32_t site, std::uint32_t base) {
  return sprite_call(
      site, G::kTexturedSprite, base, rect(kZeroValue, kY0, kX0, kY1),
      rect(kZeroValue, kZeroValue, guest_value(D::kLeftTextureRight), guest_value(D::kBottom)));
}
constexpr DrawCall right_band(std::uint32_t base) {
  return sprite_call(kSharedSite, G::kTexturedSprite, base,
                     rect(kX1, kY0, guest_value(D::kRight), kY1),
                     rect(guest_value(D::kRightTextureLeft), kZeroValue, guest_value(D::kRight),
                          guest_value(D::kBottom)));
}
constexpr DrawCall top_band(std::uint32_t site, std::uint32_t base) {
  return sprite_call(
      site, G::kTexturedSprite, base, rect(kX0, kZeroValue, kX1, kY0),
      rect(kZeroValue, kZeroValue, guest_value(D::kRight), guest_value(D::kTopTextureBottom)));
}
constexpr DrawCall bottom_band(std::uint32_t base) {
  return sprite_call(kSharedSite, G::kTexturedSprite, base,
                     rect(kX0, kY1, kX1, guest_value(D::kBottom)),
                     rect(kZeroValue, guest_value(D::kBottomTextureTop), guest_value(D::kRight),
                          guest_value(D::kBottom)));
}

constexpr SplitDraw kDraw{
    .modes = {{mode_program(kSetup,
                            {left_band(0x18DAC8, G::kCapturedBase), right_band(G::kCapturedBase)}),
               mode_program(kSetup, {whole(0x18DCC8), left_band(0x18DD04, G::kCurrentBase),
                                     right_band(G::kCurrentBase)}),
               mode_program(kSetup,
                            {top_band(0x18DC38, G::kCapturedBase), bottom_band(G::kCapturedBase)}),
               mode_program(kSetup, {whole(0x18DB78), top_band(0x18DBB4, G::kCurrentBase),
                                     bottom_band(G::kCurrentBase)})}},
    .other = mode_program(kSetup, {}),
};

std::span<const DrawCall> program(std::uint32_t mode) { return program_of(kDraw, mode); }

}  // namespace stretched

// Frame 64: the colour at $sp, then $s0 (the GS context), $s1 (the payload), $s2 (the mode), $ra.
constexpr EffectFrame kDrawFrame{64, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
constexpr TransitionDraw kSlidingDraw{
    .frame = kDrawFrame,
    .access = 0x18D254,
    .return_site = 0x18D5A8,
    .program = sliding::program,
    .by_mode = true,
};
constexpr TransitionDraw kStretchedDraw{
    .frame = kDrawFrame,
    .access = 0x18D9F4,
    .return_site = 0x18DD30,
    .program = stretched::program,
    .by_mode = true,
};

std::uint64_t effect_routine_18CE40(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_split_constructor(g, kSlidingHalves);
}

std::uint64_t effect_routine_18D028(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_split_update(g, kSlidingHalves);
}

std::uint64_t effect_routine_18D250(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_transition_draw(g, kSlidingDraw);
}

std::uint64_t effect_routine_18D5B0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, kWipeFamilies[1].cleanup);
}

std::uint64_t effect_routine_18D5C8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_split_constructor(g, kStretchedHalves);
}

std::uint64_t effect_routine_18D7C8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_split_update(g, kStretchedHalves);
}

std::uint64_t effect_routine_18D9F0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_transition_draw(g, kStretchedDraw);
}

std::uint64_t effect_routine_18DD38(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, kWipeFamilies[2].cleanup);
}

}  // namespace

void register_split_wipe_routines(GeneratedEffects& effects) {
  effects.add_routine(kWipeFamilies[1].constructor, effect_routine_18CE40);
  effects.add_routine(kWipeFamilies[1].update, effect_routine_18D028);
  effects.add_routine(kWipeFamilies[1].draw, effect_routine_18D250);
  effects.add_routine(kWipeFamilies[1].cleanup, effect_routine_18D5B0);
  effects.add_routine(kWipeFamilies[2].constructor, effect_routine_18D5C8);
  effects.add_routine(kWipeFamilies[2].update, effect_routine_18D7C8);
  effects.add_routine(kWipeFamilies[2].draw, effect_routine_18D9F0);
  effects.add_routine(kWipeFamilies[2].cleanup, effect_routine_18DD38);
}

}  // namespace hq7
