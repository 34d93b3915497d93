/*
 * Supplies the pieces of guest code that several effects have in common: the constructor prologue,
 * the start and fill of ring levels, the feedback ring drawing, the payload cleanup and some
 * argument setup. A caller passes a row with the addresses and offsets of its own routine, and the
 * shared form replays the same steps with them. Working state lives in guest registers and guest
 * memory, not in C++ variables, because a call can stop the run and the routine is later entered
 * again at the call site + 8. The forms that make such calls return false when stopped, and the
 * caller must then return g.result at once.
 */
#include "effects/generated/generated_effect_forms.h"

#include "effects/generated/generated_effect_records.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using S = EffectServiceRoutine;
using Ee = EeScalarArithmetic;

constexpr std::uint32_t kAllocationPoolWord = 13;
constexpr std::uint32_t kDisplacementGrowth = 2;

// Copy `copy` of the ring at the displacement in $s2 into $f(first) to $f(first + 3), with the
// copies' width in $f27 and height in $f28.
void put_ring_rect(GeneratedCode& g, bool odd, std::size_t copy, int first) {
  // Worked out afresh from $s2 for each copy, as a C++ value would be lost if the run stopped
  // between two copies.
  const RingRect rect =
      feedback_ring_rects(odd, static_cast<std::int32_t>(g.w(kS2)), g.f(27), g.f(28))[copy];
  for (std::size_t k = 0; k < 4; ++k) g.set_f(first + static_cast<int>(k), rect[k]);
}

// The arguments of a ring's first copy: its screen rectangle, the texture rectangle
// (0, 0, width, height), $a0 the GS context, $a1 the texture base, $a2 the colour, $a3 0.
void first_copy_arguments(GeneratedCode& g, bool odd) {
  put_ring_rect(g, odd, 0, 12);
  // These texture coordinates and $a1 to $a3 are set once per ring. The later copies renew only
  // $a0 and $f12 to $f15 and count on the rest still being in place.
  g.mov_s(16, 25);
  g.mov_s(17, 26);
  g.mov_s(18, 29);
  g.mov_s(19, 30);
  g.move(kA0, kS0);
  g.move(kA1, kS1);
  g.set(kA2, g.w(kSp));
  g.set(kA3, 0);
}

}  // namespace

// Loads the payload from the task in $a0 and jumps to the release service with it. The addresses
// are counted from the entry, so for an entry of 0x1000 the jump is at 0x1010. As the frame is
// closed first, the service returns directly to the cleanup's caller.
std::uint64_t release_payload_cleanup(GeneratedCode& g, std::uint32_t entry) {
  g.frame(-16);
  g.sd(entry + 4, g.w(kSp), kRa);
  g.lw(kA0, entry + 8, g.w(kA0) + EffectTask::kPayload);
  g.ld(kRa, entry + 12, g.w(kSp));
  g.frame(16);
  return g.tail_jump(entry + 16, S::kRelease);
}

bool ConstructorPrologue::resumes_at(std::uint32_t pc) const {
  // A payload_site of 0 means that the constructor allocates no payload; without that test a pc of
  // 8 would count as a resume point.
  if (pc == task_site + 8 || (payload_site != 0 && pc == payload_site + 8)) return true;
  for (std::size_t k = 0; k < setter_count; ++k) {
    if (pc == setters[k].site + 8) return true;
  }
  return false;
}

// Allocates the task, calls the setters in order and then allocates the payload, skipping whatever
// was done before a stop. On true the task is in row.task_register and, if the row has a payload
// site, the payload address is in $v0. The caller must store it before $v0 is reused.
bool run_constructor_prologue(GeneratedCode& g, const ConstructorPrologue& row) {
  const std::uint32_t pc = g.c.pc;
  if (row.payload_site != 0 && pc == row.payload_site + 8) return true;
  // The next setter to call, from where the run resumes (the setters keep nothing else).
  std::size_t next = 0;
  // A stop after setters[1] gives next = 2, so the third setter is the first to run. If no setter
  // matches, next stays 0 and the task allocation is looked at.
  for (std::size_t k = 0; k < row.setter_count; ++k) {
    if (pc == row.setters[k].site + 8) next = k + 1;
  }
  if (next == 0) {
    if (pc != row.task_site + 8) {
      g.set(kA0, row.task_mode);
      if (!g.call(row.task_site, S::kTaskAllocation)) return false;
    }
    // The task has to leave $v0 before the first setter call, and on a resume right after the
    // allocation this move is still to be done.
    g.move(row.task_register, kV0);
  }
  for (std::size_t k = next; k < row.setter_count; ++k) {
    const PrologueSetter& setter = row.setters[k];
    g.move(kA0, row.task_register);
    if (!g.call(setter.site, setter.setter, [&] { g.set(kA1, setter.value); })) return false;
  }
  if (row.payload_site == 0) return true;
  // The count comes from a guest register, so it is still right after a resume: a count of 3 with
  // per_item 4 adds 12 bytes to size_base.
  const std::uint32_t size = row.size_base + row.per_item * g.w(row.count_register);
  g.set(kA0, size);
  g.set(kA1, row.tag_address);
  g.set(kA2, row.tag_number);
  g.set(kA3, 0);
  return g.call(row.payload_site, S::kPayloadAllocation, [&] { g.set(kT0, kAllocationPoolWord); });
}

// Sets the rate and the first level of each ring from $s1, the number of updates, and $s2, the
// ring count; payload and cursor are register numbers. The rate is the start level divided by
// updates per ring: 128 with 60 updates and 3 rings gives 128 / 20 = 6.4, and the levels begin at
// 0. With 0 updates the rate is 0 and the levels begin at the start level.
void start_ring_levels(GeneratedCode& g, const RingLevelsStart& row, int payload, int cursor) {
  const auto below_count = [&] {
    return static_cast<std::int32_t>(g.w(kT0)) < static_cast<std::int32_t>(g.w(kS2));
  };
  g.set(cursor, g.w(payload) + row.levels);
  g.set(kT0, 0);
  if (g.w(kS1) != 0) {
    g.mtc1(0, kS1);
    g.cvt_s_w(0, 0);
    g.mtc1(1, kS2);
    g.cvt_s_w(1, 1);
    g.div_s(0, 0, 1);
    g.lwc1(2, row.rated, row.start_level);
    g.div_s(2, 2, 0);
    g.swc1(row.rated, g.w(payload) + row.rate, 2);
    while (below_count()) {
      g.sw(row.rated_levels, g.w(cursor), kZero);
      g.set(cursor, g.w(cursor) + 4);
      g.set(kT0, g.w(kT0) + 1);
      // The test is repeated here so that g.loop runs only for a branch that is taken: 3 rings
      // make three stores but two jumps back.
      if (!below_count()) break;
      g.loop(row.rated_levels_branch, row.rated_levels);
    }
    g.loop(row.rated_back_branch, row.constructor_return - 8);
    return;
  }
  g.sw(row.access, g.w(payload) + row.rate, kZero);
  g.lwc1(2, row.zero_levels, row.start_level);
  while (below_count()) {
    g.swc1(row.zero_levels + 4, g.w(cursor), 2);
    g.set(cursor, g.w(cursor) + 4);
    g.set(kT0, g.w(kT0) + 1);
    if (!below_count()) break;
    g.loop(row.zero_levels_branch, row.zero_levels);
  }
}

// Raises the rings in index order, passing over those already full and stopping at the first that
// is not full after its rise. The payload holds the ring count at offset 0, the rate at 4 and the
// levels from row.levels. Once every ring is full the task is set done.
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
        // A ring that reaches the full level is stored at exactly that level, so later updates
        // find it full and pass over it.
        g.swc1(at, g.w(kT3), 2);
        g.set(kV0, g.w(kV0) + 1);
      }
      g.set(kT2, g.w(kT2) + 1);
      // Each pass that gets here has added 1 to both the full count and the index, so the two are
      // equal and this test also keeps the index inside the level array.
      if (static_cast<std::int32_t>(g.w(kV0)) >= static_cast<std::int32_t>(g.w(kT1))) break;
      g.loop(row.loop_site, row.loop_target);
    }
  }
  g.ld(kRa, at, g.w(kSp));
  // With a ring count of 0 both sides are 0, so the first update already sets the task done.
  if (g.w(kV0) == g.w(kT1)) {
    g.set(kA1, 1);
    g.frame(16);
    return g.tail_jump(row.done_site, EffectLeafRoutine::kSetDone);
  }
  g.frame(16);
  return g.ret(row.return_site);
}

void black_clear_arguments(GeneratedCode& g, At at, std::uint32_t quad, int context) {
  // The quadword store clears all four words, so the 128 can only be written after it. $f14 and
  // $f15 are left for the caller to set.
  g.sq(at, g.w(kSp) + quad, kZero);
  g.set(kV1, 128);
  g.sw(at, g.w(kSp) + quad + 12, kV1);
  g.move(kA0, context);
  g.set(kA1, g.w(kSp) + quad);
  g.mtc1(12, kZero);
  g.mtc1(13, kZero);
}

void store_modulation(GeneratedCode& g, At at, std::uint32_t offset) {
  g.set(kV1, 128);
  for (std::uint32_t word = 0; word < 4; ++word) g.sw(at, g.w(kSp) + offset + 4 * word, kV1);
}

// Gives the four screen rectangles of a ring as left, top, right, bottom in raw single-precision
// bits, in the order of the call sites. An even ring with d = 4 starts with (4, 0, 643, height)
// and (-4, 0, 635, height); an odd ring shifts both axes, starting with (4, -4, 643, 219).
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

// Must cover every site at which the ring pass can stop; a site left out would make the draw open
// its frame a second time.
bool FeedbackRingPass::resumes_at(std::uint32_t pc) const {
  if (pc == sprite_setup_site + 8) return true;
  for (const std::uint32_t site : even_sites) {
    if (pc == site + 8) return true;
  }
  for (const std::uint32_t site : odd_sites) {
    if (pc == site + 8) return true;
  }
  return false;
}

// Draws four copies per ring until $s3 reaches the live count, or returns false when a call stops
// the run. A resume_pc that matches none of the sites starts at the ring in $s3.
bool run_feedback_rings(GeneratedCode& g, const FeedbackRingPass& row, std::uint32_t resume_pc) {
  using G = GsLibrary;
  const std::uint32_t at = row.access;
  if (resume_pc == row.sprite_setup_site + 8) goto after_sprite_setup;
  if (resume_pc == row.even_sites[0] + 8) goto after_even_1;
  if (resume_pc == row.even_sites[1] + 8) goto after_even_2;
  if (resume_pc == row.even_sites[2] + 8) goto after_even_3;
  if (resume_pc == row.even_sites[3] + 8) goto after_fourth;
  if (resume_pc == row.odd_sites[0] + 8) goto after_odd_1;
  if (resume_pc == row.odd_sites[1] + 8) goto after_odd_2;
  if (resume_pc == row.odd_sites[2] + 8) goto after_odd_3;
ring:
  g.move(kA0, kS0);
  if (!g.call(row.sprite_setup_site, G::kSpriteSetup)) return false;
after_sprite_setup:
  // The ring's opacity, converted to an integer, becomes the fourth word of the colour at $sp,
  // which all four copies of the ring share.
  g.lwc1(0, at, g.w(kS4) + row.levels + 4 * g.w(kS3));
  g.cvt_w_s(0, 0);
  g.swc1(at, g.w(kSp) + 12, 0);
  if ((g.w(kS3) & 1) != 0) goto odd_ring;
  // An even ring: the copies along the axes.
  first_copy_arguments(g, false);
  if (!g.call(row.even_sites[0], G::kTexturedSprite)) return false;
after_even_1:
  put_ring_rect(g, false, 1, 12);
  g.move(kA0, kS0);
  if (!g.call(row.even_sites[1], G::kTexturedSprite)) return false;
after_even_2:
  put_ring_rect(g, false, 2, 12);
  g.move(kA0, kS0);
  if (!g.call(row.even_sites[2], G::kTexturedSprite)) return false;
after_even_3:
  put_ring_rect(g, false, 3, 12);
fourth:
  g.move(kA0, kS0);
  // The index advances in the delay slot, before the call can stop, so a resume at after_fourth
  // does not count the ring twice.
  if (!g.call(row.even_sites[3], G::kTexturedSprite, [&] { g.set(kS3, g.w(kS3) + 1); })) {
    return false;
  }
after_fourth:
  g.lw(kV0, at, g.w(kS4) + row.count);
  if (static_cast<std::int32_t>(g.w(kS3)) < static_cast<std::int32_t>(g.w(kV0))) {
    g.loop(row.ring_loop_branch, row.ring_top);
    goto ring;
  }
  return true;

odd_ring:
  // An odd ring: the copies along the diagonals; the displacement grows while the third copy is
  // set up, the third and the fourth still use the one before.
  first_copy_arguments(g, true);
  if (!g.call(row.odd_sites[0], G::kTexturedSprite)) return false;
after_odd_1:
  put_ring_rect(g, true, 1, 12);
  g.move(kA0, kS0);
  if (!g.call(row.odd_sites[1], G::kTexturedSprite)) return false;
after_odd_2:
  put_ring_rect(g, true, 2, 12);
  // The fourth copy's corners, before the displacement grows.
  put_ring_rect(g, true, 3, 20);
  // By now both remaining rectangles are in registers, so a stop at the third copy loses nothing:
  // the fourth is taken from $f20 to $f23 and not from the grown $s2.
  g.set(kS2, g.w(kS2) + kDisplacementGrowth);
  g.move(kA0, kS0);
  if (!g.call(row.odd_sites[2], G::kTexturedSprite)) return false;
after_odd_3:
  for (int k = 0; k < 4; ++k) g.set_f(12 + k, g.f(20 + k));
  g.loop(row.odd_back_branch, row.even_sites[3] - 8);
  goto fourth;
}

}  // namespace hq7
