#pragma once

// Code shapes that several of the game's effect routines share, each written once over a row of
// the sites and words in which the routines differ:
// - the one-jump cleanup: the payload released by a tail jump from the routine's entry + 16;
// - a constructor's prologue: its task taken, its routine and phase words set through the task
//   setters, its payload allocated;
// - the ring-fill update of the letter-blur and the masked feedback: the first ring below the
//   full level rises by the rate, a ring that reaches it passes the rest on to the next;
// - the four screen rectangles of a feedback ring, along the axes or the diagonals, and the
//   ring pass of the field feedback's and the masked feedback's draws.

#include <array>
#include <cstddef>
#include <cstdint>

#include "effects/generated/generated_routine_kit.h"

namespace hq7 {

// The cleanup at entry: $ra saved and reloaded, $a0 = the task's payload word, then the jump into
// the release at entry + 16 with $sp raised in its delay slot.
std::uint64_t release_payload_cleanup(GeneratedCode& g, std::uint32_t entry);

// A task setter call of a prologue: JAL setter at site with $a1 = value.
struct PrologueSetter {
  std::uint32_t site;
  std::uint32_t setter;
  std::uint32_t value;
};

// A constructor's prologue. It runs on a frame the constructor has opened: $a0 = task_mode and
// the task allocation at task_site, the task kept in task_register; the setters in order, each
// with $a0 = the task; then the payload allocation at payload_site with $a0 = the payload's size
// (per_item times the word of count_register, plus size_base), $a1 and $a2 the tag, $a3 = 0 and
// $t0 = 13 (none when payload_site is 0). The payload comes back in $v0. Entered at the return
// address of one of its calls it continues there.
struct ConstructorPrologue {
  static constexpr std::size_t kMaxSetters = 6;

  std::uint32_t task_site;
  std::uint32_t task_mode;
  int task_register;
  std::array<PrologueSetter, kMaxSetters> setters;
  std::size_t setter_count;
  std::uint32_t payload_site;
  std::uint32_t size_base;
  std::uint32_t per_item;
  int count_register;
  std::uint32_t tag_address;
  std::uint32_t tag_number;

  // The return addresses of its calls.
  bool resumes_at(std::uint32_t pc) const;
};

// False: the constructor returns g.result at once.
[[nodiscard]] bool run_constructor_prologue(GeneratedCode& g, const ConstructorPrologue& row);

// The ring levels of a ring-fill constructor, on the payload in `payload` with the duration D in
// $s1 and the ring count n in $s2: with a duration, the rate K / (D / n) and every level 0.0 (a
// path after the return, which branches back to it); without, the rate 0.0 and every level K,
// K the game's word `start_level`. Each level loop charges every ring but the last; `cursor`
// walks the levels. Accesses name `access` outside the two paths.
struct RingLevelsStart {
  std::uint32_t access;
  std::uint32_t start_level;
  std::uint32_t rate;
  std::uint32_t levels;
  std::uint32_t zero_levels;
  std::uint32_t zero_levels_branch;
  std::uint32_t rated;
  std::uint32_t rated_levels;
  std::uint32_t rated_levels_branch;
  std::uint32_t rated_back_branch;
  std::uint32_t constructor_return;
};

void start_ring_levels(GeneratedCode& g, const RingLevelsStart& row, int payload, int cursor);

// The ring-fill update on the task in $a0, frame 16 bytes. Its payload holds the ring count at
// +0 and the rate at +4, and the ring levels from `levels`; full_level is the game's word of the
// full level. A loop edge from loop_site back to loop_target charges each further ring; when all
// rings are full it jumps from done_site into the done setter, otherwise it returns from
// return_site. Accesses name `access`.
struct RingFillUpdate {
  std::uint32_t access;
  std::uint32_t levels;
  std::uint32_t full_level;
  std::uint32_t loop_site;
  std::uint32_t loop_target;
  std::uint32_t done_site;
  std::uint32_t return_site;
};

std::uint64_t run_ring_fill_update(GeneratedCode& g, const RingFillUpdate& row);

// The arguments of a draw's black clear of the whole frame: the colour (0, 0, 0, 128) stored at
// $sp + quad (a quadword of zero, then the alpha word), $a0 = the GS context kept in `context`,
// $a1 = the colour's address, the rectangle's left and top 0.0. The draw loads the right and
// bottom edges into $f14 and $f15 itself.
void black_clear_arguments(GeneratedCode& g, At at, std::uint32_t quad, int context);

// The modulation block (128, 128, 128, 128) at $sp + offset, written by the instruction at `at`.
void store_modulation(GeneratedCode& g, At at, std::uint32_t offset = 0);

// A screen rectangle: left, top, right, bottom as single-precision bit patterns.
using RingRect = std::array<std::uint32_t, 4>;

// The four copies of a feedback ring at displacement d, in drawing order. An even ring copies
// along the axes: (d, 0, d + 639, height), (-d, 0, 639 - d, height), (0, d, width, d + 223),
// (0, -d, width, 223 - d); an odd ring along the diagonals: (d, -d, d + 639, 223 - d),
// (d, d, d + 639, d + 223), (-d, d, 639 - d, d + 223), (-d, -d, 639 - d, 223 - d). The integer
// corners are converted with CVT.S.W; width and height are singles.
std::array<RingRect, 4> feedback_ring_rects(bool odd, std::int32_t d, std::uint32_t width,
                                            std::uint32_t height);

// The ring pass of a feedback draw: for each ring, the sprite set-up, the ring's alpha (its
// level's integer part) into the colour at $sp + 12 and its four copies, the fourth made by the
// even rings' call, which an odd ring reaches by a branch back and whose delay slot counts the
// ring. An odd ring's displacement grows by 2 while its third copy is set up; its third and
// fourth copies keep the one before. Registers: $s0 the GS context, $s1 the texture base, $s2
// the displacement, $s3 the ring, $s4 the payload; $f25 and $f26 0.0, $f27 and $f29 the copies'
// width, $f28 and $f30 their height. Accesses name `access`.
struct FeedbackRingPass {
  std::uint32_t access;
  // Payload offsets of the ring count and of ring 0's level.
  std::uint32_t count;
  std::uint32_t levels;
  std::uint32_t sprite_setup_site;
  std::array<std::uint32_t, 4> even_sites;
  std::array<std::uint32_t, 3> odd_sites;
  // The loop edge to the next ring and an odd ring's branch back to the fourth copy.
  std::uint32_t ring_loop_branch;
  std::uint32_t ring_top;
  std::uint32_t odd_back_branch;

  // The return addresses of its calls.
  bool resumes_at(std::uint32_t pc) const;
};

// Draws the rings from ring $s3 on, or, for a run that entered at resume_pc, goes on after the
// call that returns there. True once the last ring is drawn; false: return g.result.
[[nodiscard]] bool run_feedback_rings(GeneratedCode& g, const FeedbackRingPass& row,
                                      std::uint32_t resume_pc);

}  // namespace hq7
