#include "effects/generated/generated_effect_forms.h"

#include "effects/generated/generated_effect_records.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using S = EffectServiceRoutine;
using Ee = EeScalarArithmetic;

constexpr std::uint32_t kAllocationPoolWord = 13;

}  // namespace

std::uint64_t release_payload_cleanup(GeneratedCode& g, std::uint32_t entry) {
  g.frame(-16);
  g.sd(entry + 4, g.w(kSp), kRa);
  g.lw(kA0, entry + 8, g.w(kA0) + EffectTask::kPayload);
  g.ld(kRa, entry + 12, g.w(kSp));
  g.frame(16);
  return g.tail_jump(entry + 16, S::kRelease);
}

bool ConstructorPrologue::resumes_at(std::uint32_t pc) const {
  if (pc == task_site + 8 || (payload_site != 0 && pc == payload_site + 8)) return true;
  for (std::size_t k = 0; k < setter_count; ++k) {
    if (pc == setters[k].site + 8) return true;
  }
  return false;
}

bool run_constructor_prologue(GeneratedCode& g, const ConstructorPrologue& row) {
  const std::uint32_t pc = g.c.pc;
  if (row.payload_site != 0 && pc == row.payload_site + 8) return true;
  // The next setter to call, from where the run resumes (the setters keep nothing else).
  std::size_t next = 0;
  for (std::size_t k = 0; k < row.setter_count; ++k) {
    if (pc == row.setters[k].site + 8) next = k + 1;
  }
  if (next == 0) {
    if (pc != row.task_site + 8) {
      g.set(kA0, row.task_mode);
      if (!g.call(row.task_site, S::kTaskAllocation)) return false;
    }
    g.move(row.task_register, kV0);
  }
  for (std::size_t k = next; k < row.setter_count; ++k) {
    const PrologueSetter& setter = row.setters[k];
    g.move(kA0, row.task_register);
    if (!g.call(setter.site, setter.setter, [&] { g.set(kA1, setter.value); })) return false;
  }
  if (row.payload_site == 0) return true;
  const std::uint32_t size = row.size_base + row.per_item * g.w(row.count_register);
  g.set(kA0, size);
  g.set(kA1, row.tag_address);
  g.set(kA2, row.tag_number);
  g.set(kA3, 0);
  return g.call(row.payload_site, S::kPayloadAllocation, [&] { g.set(kT0, kAllocationPoolWord); });
}

std::uint64_t run_ring_fill_update(GeneratedCode& g, const RingFillUpdate& row) {
  const std::uint32_t at = row.access;
  g.frame(-16);
  g.lw(kV1, at, g.w(kA0) + EffectTask::kPayload);  // payload
  g.sd(at, g.w(kSp), kRa);
  g.set(kV0, 0);            // rings full
  g.mtc1(1, kZero);         // carry
  g.lw(kT1, at, g.w(kV1));  // ring count
  g.set(kT2, 0);            // ring index
  if (static_cast<std::int32_t>(g.w(kT1)) > 0) {
    g.lwc1(2, at, row.full_level);
    for (;;) {
      g.set(kT3, g.w(kV1) + row.levels + 4 * g.w(kT2));
      g.lwc1(0, at, g.w(kT3));
      if (g.c_le(2, 0)) {
        g.set(kV0, g.w(kV0) + 1);
      } else {
        g.lwc1(3, at, g.w(kV1) + 4);  // rate
        g.add_s(4, 3, 1);
        g.add_s(0, 0, 4);
        g.swc1(at, g.w(kT3), 0);
        if (!g.c_le(2, 0)) break;
        g.sub_s(1, 2, 0);
        g.swc1(at, g.w(kT3), 2);
        g.set(kV0, g.w(kV0) + 1);
      }
      g.set(kT2, g.w(kT2) + 1);
      if (static_cast<std::int32_t>(g.w(kV0)) >= static_cast<std::int32_t>(g.w(kT1))) break;
      g.loop(row.loop_site, row.loop_target);
    }
  }
  g.ld(kRa, at, g.w(kSp));
  if (g.w(kV0) == g.w(kT1)) {
    g.set(kA1, 1);
    g.frame(16);
    return g.tail_jump(row.done_site, EffectLeafRoutine::kSetDone);
  }
  g.frame(16);
  return g.ret(row.return_site);
}

void black_clear_arguments(GeneratedCode& g, At at, std::uint32_t quad, int context) {
  g.sq(at, g.w(kSp) + quad, kZero);
  g.set(kV1, 128);
  g.sw(at, g.w(kSp) + quad + 12, kV1);
  g.move(kA0, context);
  g.set(kA1, g.w(kSp) + quad);
  g.mtc1(12, kZero);
  g.mtc1(13, kZero);
}

std::array<RingRect, 4> feedback_ring_rects(bool odd, std::int32_t d, std::uint32_t width,
                                            std::uint32_t height) {
  const auto single = [](std::int32_t value) { return Ee::int_to_single(value); };
  const std::uint32_t zero = 0;
  if (!odd) {
    return {{{single(d), zero, single(d + 639), height},
             {single(-d), zero, single(639 - d), height},
             {zero, single(d), width, single(d + 223)},
             {zero, single(-d), width, single(223 - d)}}};
  }
  return {{{single(d), single(-d), single(d + 639), single(223 - d)},
           {single(d), single(d), single(d + 639), single(d + 223)},
           {single(-d), single(d), single(639 - d), single(d + 223)},
           {single(-d), single(-d), single(639 - d), single(223 - d)}}};
}

}  // namespace hq7
