/*
 * Runs the shared steps of the screen transitions on guest registers and memory, with every call
 * site and operand taken from a row. A routine may be entered at its start or at a call's return
 * address, the site plus 8, so the helpers compare the entry pc with those addresses and skip what
 * has already run. What a resumed run needs must therefore sit in guest registers or memory, and a
 * frame is opened only on a fresh entry. A helper that answers false or kReturn ends the routine,
 * and its caller returns g.result.
 */
#include "effects/generated/transition_forms.h"

#include "guest/effect_task.h"

namespace hq7 {

namespace {

using H = TaskHelperRoutine;

// The float registers a draw argument's terms are loaded into before they are summed.
constexpr int kPlusTerm = 1;
constexpr int kMinusTerm = 2;

// The hide for a gate answer of non-zero: the frame closed, $a0 = the task, the tail jump.
std::uint64_t hide_screen_task(GeneratedCode& g, const ScreenTaskSites& sites,
                               const EffectFrame& frame, At restore, int task) {
  // Must come before the close, which restores the caller's value of the saved register that holds
  // the task.
  g.move(kA0, task);
  frame.close(g, restore);
  return g.tail_jump(sites.hide, H::kHide);
}

}  // namespace

UpdateStart start_transition_update(GeneratedCode& g, const ScreenTaskSites& sites,
                                    const EffectFrame& frame, At at, At restore,
                                    bool payload_in_delay_slot) {
  const std::uint32_t resume = g.c.pc;
  if (sites.resumes_at_stop(resume)) return UpdateStart::kFinish;
  if (!sites.resumes_at_gate(resume)) {
    frame.open(g, at);
    g.move(kS0, kA0);
    if (!payload_in_delay_slot) g.lw(kS1, at, g.w(kA0) + EffectTask::kPayload);
  }
  if (resume == sites.show + 8) return UpdateStart::kAdvance;
  // A run resumed at the gate's return (0x18F24C for a gate at 0x18F244) skips the call and tests
  // the answer already in $v0.
  if (resume != sites.gate + 8) {
    g.move(kA0, kS0);
    const bool served = g.call(sites.gate, H::kDisplayCapturePending, [&] {
      if (payload_in_delay_slot) g.lw(kS1, slot(sites.gate), g.w(kS0) + EffectTask::kPayload);
    });
    if (!served) return UpdateStart::kReturn;
  }
  if (g.w(kV0) != 0) {
    hide_screen_task(g, sites, frame, restore, kS0);
    return UpdateStart::kReturn;
  }
  g.move(kA0, kS0);
  return g.call(sites.show, H::kShow) ? UpdateStart::kAdvance : UpdateStart::kReturn;
}

std::uint64_t finish_screen_task(GeneratedCode& g, const ScreenTaskSites& sites,
                                 const EffectFrame& frame, At restore, int task,
                                 std::uint32_t resume_pc) {
  if (!sites.resumes_at_stop(resume_pc)) {
    g.move(kA0, task);
    if (!g.call(sites.stop, H::kRequestStop)) return g.result;
  }
  frame.close(g, restore);
  return g.tail_jump(sites.finish, H::kClearScreenEffect);
}

// Yields the raw 32-bit pattern, with no conversion. The term's value is an offset, an address or
// a register number, depending on its kind.
std::uint32_t draw_term(GeneratedCode& g, const DrawTerm& term, At at, int payload) {
  switch (term.kind) {
    case DrawTerm::kNone:
    case DrawTerm::kZero:
      return 0;
    case DrawTerm::kPayload:
      return static_cast<std::uint32_t>(g.load(at, g.w(payload) + term.value));
    case DrawTerm::kGuest:
      return static_cast<std::uint32_t>(g.load(at, term.value));
    case DrawTerm::kRegister:
      return g.f(static_cast<int>(term.value));
  }
  return 0;
}

// Base plus 640 minus 1 runs as two rounded steps, the addition first, so the order affects the
// result. $f1 and $f2 are overwritten on the way: a minus term naming $f1 would read the plus
// term.
void put_draw_value(GeneratedCode& g, int to, const DrawValue& value, At at, int payload) {
  g.set_f(to, draw_term(g, value.base, at, payload));
  if (value.plus.kind != DrawTerm::kNone) {
    g.set_f(kPlusTerm, draw_term(g, value.plus, at, payload));
    g.add_s(to, to, kPlusTerm);
  }
  if (value.minus.kind != DrawTerm::kNone) {
    g.set_f(kMinusTerm, draw_term(g, value.minus, at, payload));
    g.sub_s(to, to, kMinusTerm);
  }
}

bool emit_draw_call(GeneratedCode& g, const DrawCall& call, int context, int payload) {
  const At at = call.site - 4;
  // Preloads go first because register terms of the arguments may read them.
  for (std::size_t k = 0; k < call.preload_count; ++k) {
    g.lwc1(call.preloads[k].reg, at, call.preloads[k].address);
  }
  for (std::size_t k = 0; k < call.float_count; ++k) {
    put_draw_value(g, 12 + static_cast<int>(k), call.floats[k], at, payload);
  }
  g.move(kA0, context);
  // Written as a whole 64-bit register, since a1 can be a full texture register.
  g.c.r(kA1) = call.a1_stack ? g.w(kSp) + call.a1 : call.a1;
  if (call.sprite) {
    g.set(kA2, g.w(kSp));
    g.set(kA3, 0);
  }
  return g.call(call.site, call.target);
}

bool draw_calls_resume_at(std::span<const DrawCall> calls, std::uint32_t pc) {
  for (const DrawCall& call : calls) {
    if (call.site + 8 == pc) return true;
  }
  return false;
}

bool run_draw_calls(GeneratedCode& g, std::span<const DrawCall> calls, int context, int payload,
                    std::uint32_t resume_pc) {
  std::size_t first = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    // With sites 0x18F420, 0x18F428 and 0x18F4A0, a resume at 0x18F430 matches k = 1 and starts at
    // call 2. A resume after the last call leaves nothing to emit.
    if (calls[k].site + 8 == resume_pc) first = k + 1;
  }
  for (std::size_t k = first; k < calls.size(); ++k) {
    // Also tested for the first call of a resumed run, because the branch back to it follows the
    // call that has just returned.
    if (k > 0 && calls[k].site < calls[k - 1].site) {
      g.loop(calls[k - 1].site + 8, calls[k].site - 8);
    }
    if (!emit_draw_call(g, calls[k], context, payload)) return false;
  }
  return true;
}

std::uint64_t run_transition_draw(GeneratedCode& g, const TransitionDraw& row) {
  const std::uint32_t resume = g.c.pc;
  const auto program = [&] { return row.program(row.by_mode ? g.w(kS2) : 0); };
  if (!draw_calls_resume_at(program(), resume)) {
    row.frame.open(g, row.access);
    store_modulation(g, row.access);
    g.move(kS0, kA1);
    g.lw(kS1, row.access, g.w(kA0) + EffectTask::kPayload);
    if (row.by_mode) g.lw(kS2, row.access, g.w(kS1));
  }
  if (!run_draw_calls(g, program(), kS0, kS1, resume)) return g.result;
  row.frame.close(g, row.return_site - 4);
  return g.ret(row.return_site);
}

void duration_or_one(GeneratedCode& g, int to) {
  g.move(to, kA0);
  // The wind's constructor divides its travel by this value, so 0 must not remain.
  if (g.w(to) == 0) g.set(to, 1);
}

std::size_t jump_through_table(GeneratedCode& g, At at, std::uint32_t table, std::uint32_t index,
                               std::uint32_t jump_site, std::span<const std::uint32_t> cases) {
  g.lw(kT9, at, table + 4 * index);
  const std::uint32_t target = g.w(kT9);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (cases[k] == target) return k;
  }
  // Control must not come back from here, as there is no case index to return.
  g.indirect_jump(jump_site, target);
}

bool open_transition_constructor(GeneratedCode& g, const TransitionOpening& row) {
  const std::uint32_t pc = g.c.pc;
  if (row.late_phase_site != 0 && pc == row.late_phase_site + 8) return true;
  if (!row.prologue.resumes_at(pc)) {
    row.frame.open(g, row.access);
    // The arguments are saved before the prologue's calls can overwrite their registers; kept may
    // be at most 4, filling $s2 to $s5.
    duration_or_one(g, kS1);
    constexpr int kArguments[] = {kA1, kA2, kA3, kT0};
    for (int k = 0; k < row.kept; ++k) g.move(kS2 + k, kArguments[k]);
  }
  if (!run_constructor_prologue(g, row.prologue)) return false;
  g.move(row.payload, kV0);
  g.sw(row.access, g.w(kS0) + EffectTask::kPayload, row.payload);
  if (row.late_phase_site == 0) return true;
  g.move(kA0, kS0);
  return g.call(row.late_phase_site, EffectLeafRoutine::kSetPhase, [&] { g.set(kA1, 0); });
}

std::uint64_t close_transition_constructor(GeneratedCode& g, const TransitionOpening& row,
                                           std::uint32_t return_site) {
  // Copied before the close restores the caller's $s0.
  g.move(kV0, kS0);
  row.frame.close(g, return_site - 4);
  return g.ret(return_site);
}

void charge_back(GeneratedCode& g, std::uint32_t site, std::uint32_t target, int units) {
  // Two units from site 0x18F018 charge the branches at 0x18F018 and 0x18F020; zero units charge
  // nothing.
  for (int k = 0; k < units; ++k) g.loop(site + 8 * static_cast<std::uint32_t>(k), target);
}

}  // namespace hq7
