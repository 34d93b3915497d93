#pragma once

// Code shapes the game's screen transitions share (the slides, the wind, the screen wipes and the
// circle), each written once over a row of the sites and words in which the routines differ:
// - the screen task's protocol: an update first asks the frame gate 0x13D098 and, while a
//   capture is pending, only hides its task by the tail jump into 0x17A198; otherwise it shows
//   the task (0x17A1A8) and advances it, and once the transition is complete it asks for the
//   task's stop (0x179C80) and ends the screen effect by the tail jump into 0x10C368;
// - a constructor's opening: its frame, its kept arguments, the mode-2 task with its routines,
//   the payload and the paused word;
// - a draw's calls as a program: each call's single-precision arguments are sums and
//   differences of payload words, game constants and registers, its $a1 a texture base (or a
//   whole texture register, or a marker), a sprite's colour the modulation block at $sp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "guest/effect_task.h"
#include "script/visual_task_pool.h"

namespace hq7 {

// The call sites of a transition update's protocol (0 for the calls it does not make).
struct ScreenTaskSites {
  std::uint32_t gate;    // JAL 0x13D098
  std::uint32_t hide;    // J 0x17A198
  std::uint32_t show;    // JAL 0x17A1A8
  std::uint32_t stop;    // JAL 0x179C80
  std::uint32_t finish;  // J 0x10C368

  // Whether a run entered at pc resumes after the gate or the show, or after the stop.
  bool resumes_at_gate(std::uint32_t pc) const {
    return gate != 0 && (pc == gate + 8 || pc == show + 8);
  }
  bool resumes_at_stop(std::uint32_t pc) const { return stop != 0 && pc == stop + 8; }
};

// Where a transition's update goes on after its start.
enum class UpdateStart : std::uint8_t {
  kAdvance,  // the task is shown: advance it
  kReturn,   // the routine returns g.result (hidden, or a call answered 0)
  kFinish,   // a run resumed after the stop request: the finish is due
};

// The start of a transition's update on the task in $a0: its frame opened, the task in $s0 and
// its payload in $s1 (loaded before the gate, or in the gate's delay slot when
// payload_in_delay_slot), then the gate and the show; resumed after one of the calls it goes on
// there.
UpdateStart start_transition_update(GeneratedCode& g, const ScreenTaskSites& sites,
                                    const EffectFrame& frame, At at, At restore,
                                    bool payload_in_delay_slot);

// The end of a complete transition: the stop request of the task in `task` (skipped by a run
// that resumes after it), the frame closed, the tail jump that ends the screen effect.
std::uint64_t finish_screen_task(GeneratedCode& g, const ScreenTaskSites& sites,
                                 const EffectFrame& frame, At restore, int task,
                                 std::uint32_t resume_pc);

// One term of a draw argument.
struct DrawTerm {
  enum Kind : std::uint8_t { kNone, kZero, kPayload, kGuest, kRegister };
  Kind kind = kNone;
  std::uint32_t value = 0;
};

// A single-precision argument: base, then + plus, then - minus (EE arithmetic), when given.
struct DrawValue {
  DrawTerm base;
  DrawTerm plus;
  DrawTerm minus;

  constexpr DrawValue plus_word(std::uint32_t address) const {
    DrawValue value = *this;
    value.plus = {DrawTerm::kGuest, address};
    return value;
  }
  constexpr DrawValue minus_word(std::uint32_t address) const {
    DrawValue value = *this;
    value.minus = {DrawTerm::kGuest, address};
    return value;
  }
  constexpr DrawValue plus_register(int reg) const {
    DrawValue value = *this;
    value.plus = {DrawTerm::kRegister, static_cast<std::uint32_t>(reg)};
    return value;
  }
  constexpr DrawValue minus_register(int reg) const {
    DrawValue value = *this;
    value.minus = {DrawTerm::kRegister, static_cast<std::uint32_t>(reg)};
    return value;
  }
};

constexpr DrawValue zero_value() { return {{DrawTerm::kZero, 0}, {}, {}}; }
constexpr DrawValue payload_value(std::uint32_t offset) {
  return {{DrawTerm::kPayload, offset}, {}, {}};
}
constexpr DrawValue guest_value(std::uint32_t address) {
  return {{DrawTerm::kGuest, address}, {}, {}};
}
constexpr DrawValue register_value(int reg) {
  return {{DrawTerm::kRegister, static_cast<std::uint32_t>(reg)}, {}, {}};
}

// A game constant loaded into a float register before a call's arguments.
struct DrawPreload {
  int reg = 0;
  std::uint32_t address = 0;
};

// One call of a draw: $a0 the GS context, $a1 `a1` (a texture base, a whole texture register
// or a marker; for a colour on the stack `a1_stack` adds $sp), a sprite's $a2 the modulation
// block at $sp and $a3 0, the arguments into $f12 on.
struct DrawCall {
  static constexpr std::size_t kMaxFloats = 8;
  static constexpr std::size_t kMaxPreloads = 3;

  std::uint32_t site = 0;
  std::uint32_t target = 0;
  std::uint64_t a1 = 0;
  bool a1_stack = false;
  bool sprite = false;
  std::array<DrawValue, kMaxFloats> floats{};
  std::size_t float_count = 0;
  std::array<DrawPreload, kMaxPreloads> preloads{};
  std::size_t preload_count = 0;
};

// A call with $a1 only (the texture uploads and the set-up).
constexpr DrawCall plain_call(std::uint32_t site, std::uint32_t target, std::uint64_t a1 = 0) {
  DrawCall call;
  call.site = site;
  call.target = target;
  call.a1 = a1;
  return call;
}

// A textured sprite from `base` (a texture base or register) with its screen and texture
// rectangles (left, top, right, bottom).
constexpr DrawCall sprite_call(std::uint32_t site, std::uint32_t target, std::uint64_t base,
                               const std::array<DrawValue, 4>& screen,
                               const std::array<DrawValue, 4>& texture) {
  DrawCall call = plain_call(site, target, base);
  call.sprite = true;
  for (std::size_t k = 0; k < 4; ++k) {
    call.floats[k] = screen[k];
    call.floats[4 + k] = texture[k];
  }
  call.float_count = 8;
  return call;
}

// A rectangle fill with the colour marker `marker` and its rectangle.
constexpr DrawCall fill_call(std::uint32_t site, std::uint32_t target, std::uint32_t marker,
                             const std::array<DrawValue, 4>& rect) {
  DrawCall call = plain_call(site, target, marker);
  for (std::size_t k = 0; k < 4; ++k) call.floats[k] = rect[k];
  call.float_count = 4;
  return call;
}

constexpr DrawCall with_preloads(DrawCall call, std::initializer_list<DrawPreload> preloads) {
  for (const DrawPreload& preload : preloads) call.preloads[call.preload_count++] = preload;
  return call;
}

// The value of a term, read through the sandbox by the instruction at `at`; payload words from
// the payload in `payload`.
std::uint32_t draw_term(GeneratedCode& g, const DrawTerm& term, At at, int payload);
// The argument into float register `to`.
void put_draw_value(GeneratedCode& g, int to, const DrawValue& value, At at, int payload);

// The arguments of one call and the call: $a0 from `context`. False: return g.result.
[[nodiscard]] bool emit_draw_call(GeneratedCode& g, const DrawCall& call, int context, int payload);

// Runs a draw's program from its start, or, for a run that entered at resume_pc, after the call
// that returns there (none of the program's: from the start). A call whose site lies below the
// one before it is reached by a backward branch and charges the loop budget. False: return
// g.result.
[[nodiscard]] bool run_draw_calls(GeneratedCode& g, std::span<const DrawCall> calls, int context,
                                  int payload, std::uint32_t resume_pc);
// Whether one of the program's calls returns to pc.
bool draw_calls_resume_at(std::span<const DrawCall> calls, std::uint32_t pc);

// A draw of a transition: its frame (the modulation block at $sp, then the registers it keeps)
// and the program of its calls, all with $a0 = the GS context kept in $s0 and payload words from
// the payload in $s1; a draw that draws by mode has its program chosen by the payload's first
// word, kept in $s2 (a draw with one program keeps no mode). Its accesses name `access`; it
// returns from return_site.
using DrawProgramOf = std::span<const DrawCall> (*)(std::uint32_t mode);

struct TransitionDraw {
  EffectFrame frame;
  std::uint32_t access;
  std::uint32_t return_site;
  DrawProgramOf program;
  bool by_mode = false;
};

std::uint64_t run_transition_draw(GeneratedCode& g, const TransitionDraw& row);

// A duration as the constructors keep it: $a0, or 1 when it is 0, into `to`.
void duration_or_one(GeneratedCode& g, int to);

// The prologue of a transition's constructor: a mode-2 task into $s0, its update, draw and
// cleanup routines set at the three setter sites, the paused word cleared at phase_site when it
// comes before the payload, and the payload's allocation at payload_site.
struct TransitionRoutines {
  std::uint32_t update;
  std::uint32_t draw;
  std::uint32_t cleanup;
};
constexpr ConstructorPrologue transition_prologue(
    const TransitionRoutines& routines, std::uint32_t task_site,
    std::array<std::uint32_t, 3> setter_sites, std::uint32_t phase_site, std::uint32_t payload_site,
    std::uint32_t payload_size, std::uint32_t tag_address, std::uint32_t tag_number) {
  ConstructorPrologue row{
      .task_site = task_site,
      .task_mode = EffectTask::kMode2,
      .task_register = kS0,
      .setters = {{{setter_sites[0], EffectLeafRoutine::kSetUpdate, routines.update},
                   {setter_sites[1], EffectLeafRoutine::kSetDraw, routines.draw},
                   {setter_sites[2], EffectLeafRoutine::kSetCleanup, routines.cleanup}}},
      .setter_count = 3,
      .payload_site = payload_site,
      .size_base = payload_size,
      .per_item = 0,
      .count_register = kZero,
      .tag_address = tag_address,
      .tag_number = tag_number,
  };
  if (phase_site != 0)
    row.setters[row.setter_count++] = {phase_site, EffectLeafRoutine::kSetPhase, 0};
  return row;
}
constexpr ConstructorPrologue transition_prologue(const WipeFamily& family, std::uint32_t task_site,
                                                  std::array<std::uint32_t, 3> setter_sites,
                                                  std::uint32_t phase_site,
                                                  std::uint32_t payload_site) {
  return transition_prologue({family.update, family.draw, family.cleanup}, task_site, setter_sites,
                             phase_site, payload_site, family.payload_size, family.tag_address,
                             family.tag_number);
}

// The opening of a transition's constructor, its frame open: $s1 = the duration (1 for 0), the
// next `kept` arguments ($a1, $a2, $a3, $t0) into $s2 on, the prologue, the payload into
// `payload` and into the task's payload word, and, when late_phase_site is given, the paused
// word cleared after the payload. Resumed at one of its calls' return addresses it goes on
// there. False: the constructor returns g.result.
struct TransitionOpening {
  EffectFrame frame;
  std::uint32_t access;
  ConstructorPrologue prologue;
  int kept;
  int payload;
  std::uint32_t late_phase_site = 0;
};

[[nodiscard]] bool open_transition_constructor(GeneratedCode& g, const TransitionOpening& row);
// The constructor's return of the task in $s0, its frame closed, from return_site.
std::uint64_t close_transition_constructor(GeneratedCode& g, const TransitionOpening& row,
                                           std::uint32_t return_site);

// A jump through a table of code addresses: the word at table + 4 index, loaded by the
// instruction at `at`, names the case the JR at jump_site continues at. The index of that case
// among `cases`; a word that names none of them leaves the routine, and the sandbox refuses the
// indirect jump.
std::size_t jump_through_table(GeneratedCode& g, At at, std::uint32_t table, std::uint32_t index,
                               std::uint32_t jump_site, std::span<const std::uint32_t> cases);

// Charges `units` loop units for the backward branches a case block takes on its way back to
// `target`, from the branches at site, site + 8, ...
void charge_back(GeneratedCode& g, std::uint32_t site, std::uint32_t target, int units);

}  // namespace hq7
