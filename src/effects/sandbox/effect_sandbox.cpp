/*
 * Runs one generated routine of a screen effect against guest RAM and stops it with an exception
 * as soon as it leaves the paths listed in the tables. The routine address alone decides, at
 * construction, which effect is running, what it may read, how its payload is sized and which
 * recorder takes its drawing calls. Binding a task then checks its slot and payload and, where the
 * size varies, works out the size and loop budget from counts in the payload. A run seeds the
 * registers and enters the generated function, which hands control back through transfer whenever
 * it returns, jumps away or calls. Results stay in the sandbox's own fields, such as the release
 * flag, for the caller to test afterwards.
 */
#include "effects/sandbox/effect_sandbox.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "effects/effect_records.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/guest_hex.h"
#include "script/visual_task_pool.h"

namespace hq7 {

namespace {

using T = EffectTask;

constexpr std::uint32_t kTaskBytes = EffectTaskPool::kTaskSize;

// The setter must be listed in kTaskSetters, because the search result is dereferenced directly.
// The one caller passes setters taken from kSetterTailJumps, so each setter there needs an entry
// here too.
std::uint32_t setter_offset(std::uint32_t setter) {
  return std::find_if(kTaskSetters.begin(), kTaskSetters.end(),
                      [setter](const TaskSetter& entry) { return entry.entry == setter; })
      ->offset;
}

// An effect's entries must stand next to each other in kDeclaredReads, as the span ends at the
// first entry of another effect. An effect without entries gets an empty span, since both searches
// then stop at the table's end.
std::span<const DeclaredRead> declared_reads_of(SandboxEffect effect) {
  const auto first =
      std::find_if(kDeclaredReads.begin(), kDeclaredReads.end(),
                   [effect](const DeclaredRead& read) { return read.effect == effect; });
  const auto last = std::find_if(first, kDeclaredReads.end(), [effect](const DeclaredRead& read) {
    return read.effect != effect;
  });
  return {first, last};
}

// A wipe cleanup may release only from its fifth instruction: a cleanup at 0x1000 is accepted at
// site 0x1010 and nowhere else. Every other routine needs its exact pair of routine and site in
// kReleaseEdges.
bool is_release_edge(std::uint32_t routine, std::uint32_t site) {
  const WipeFamily* family = wipe_family_of(routine);
  if (family != nullptr && routine == family->cleanup) return site == routine + 16;
  return std::any_of(kReleaseEdges.begin(), kReleaseEdges.end(), [&](const ReleaseEdge& edge) {
    return edge.routine == routine && edge.site == site;
  });
}

// The size field of an effect whose payload size varies, null for the others.
std::uint32_t EffectSandbox::*variable_size_field(SandboxEffect effect) {
  // The result is a member pointer and not a number because bind_task learns the size only after
  // reading the task's payload. The two feedback effects share one field.
  switch (effect) {
    case SandboxEffect::kLetterBlur:
      return &EffectSandbox::letter_blur_payload_size;
    case SandboxEffect::kDepthParticle:
      return &EffectSandbox::depth_particle_payload_size;
    case SandboxEffect::kRipple:
      return &EffectSandbox::ripple_payload_size;
    case SandboxEffect::kFieldFeedback:
    case SandboxEffect::kMaskedFeedback:
      return &EffectSandbox::feedback_payload_size;
    default:
      return nullptr;
  }
}

// The payload size of an effect whose size is fixed (a screen wipe's is its family's).
std::uint32_t fixed_payload_size(SandboxEffect effect, const WipeFamily* family) {
  // The family may be null except for a screen wipe, where it is dereferenced. The default also
  // answers for the effects that have a size field.
  switch (effect) {
    case SandboxEffect::kScreenWipe:
      return family->payload_size;
    case SandboxEffect::kWind:
      return 5148;
    case SandboxEffect::kCircle:
      return 64;
    case SandboxEffect::kScreenSlide1:
    case SandboxEffect::kScreenSlide2:
      return 20;
    case SandboxEffect::kScreenSlide3:
      return 28;
    case SandboxEffect::kShake:
      return 32;
    case SandboxEffect::kZoom:
      return 52;
    case SandboxEffect::kExpandBlur:
      return 388;
    case SandboxEffect::kGradeFilter:
      return 76;
    default:
      return 12;
  }
}

}  // namespace

void raise_effect_failure(const char* message) { throw std::runtime_error(message); }

// Always throws; transfer and transfer_jump both end in this call with no value left to return.
void raise_unrecovered_effect_edge(std::uint32_t site, std::uint32_t target,
                                   std::string_view what) {
  throw std::runtime_error("expandband " + guest_address_text(site) + " -> " +
                           guest_address_text(target) + " " + std::string(what));
}

// Each family is matched by any of its four routines. The second-phase update is an extra routine
// of the last family, so that family has to stay at the end of kWipeFamilies.
const WipeFamily* wipe_family_of(std::uint32_t routine) {
  for (const WipeFamily& family : kWipeFamilies) {
    if (routine == family.constructor || routine == family.update || routine == family.draw ||
        routine == family.cleanup) {
      return &family;
    }
  }
  return routine == kWipeSecondPhaseUpdate ? &kWipeFamilies.back() : nullptr;
}

// The ranges include both ends, and the first match wins over the wipe and blend tables. An
// address found nowhere counts as expandband; it is not rejected here.
SandboxEffect sandbox_effect_of(std::uint32_t routine) {
  for (const EffectRoutineRange& range : kEffectRoutineRanges) {
    if (routine >= range.first && routine <= range.last) return range.effect;
  }
  if (wipe_family_of(routine) != nullptr) return SandboxEffect::kScreenWipe;
  if (is_routine_of(routine, kBackgroundBlendRoutines)) return SandboxEffect::kBackgroundBlend;
  return SandboxEffect::kExpandband;
}

bool is_effect_constructor(std::uint32_t routine) {
  if (is_routine_of(routine, kConstructorEntries)) return true;
  const WipeFamily* family = wipe_family_of(routine);
  return family != nullptr && family->constructor == routine;
}

bool is_screen_task_effect(SandboxEffect effect) {
  switch (effect) {
    case SandboxEffect::kScreenSlide1:
    case SandboxEffect::kScreenSlide2:
    case SandboxEffect::kScreenSlide3:
    case SandboxEffect::kWind:
    case SandboxEffect::kCircle:
    case SandboxEffect::kScreenWipe:
      return true;
    default:
      return false;
  }
}

// The members initialized from effect_ need it declared ahead of them in the class, since C++
// initializes in declaration order. A null write pointer gives a read-only run, and a null pool is
// accepted until something asks for it.
EffectSandbox::EffectSandbox(const GeneratedEffects& generated_effects, GuestRam& read,
                             GuestRam* write, std::uint32_t routine_address,
                             const VisualTaskPool* pool)
    : generated(generated_effects),
      read_memory(read),
      write_memory(write),
      routine(routine_address),
      task_pool(pool),
      effect_(sandbox_effect_of(routine_address)),
      declared_(declared_reads_of(effect_)),
      recorder_(gs_call_recorder(routine_address)),
      size_field_(variable_size_field(effect_)),
      fixed_payload_size_(fixed_payload_size(effect_, wipe_family_of(routine_address))) {}

std::uint32_t EffectSandbox::run(EffectArguments args) {
  return run(generated.routine(routine), args);
}

// Arguments go into consecutive registers from kA0. The return address is a sentinel, so reaching
// it is how the run knows that the routine itself has returned.
std::uint32_t EffectSandbox::run(GeneratedEffectRoutine function, EffectArguments args) {
  effect_check(args.count() <= kMaxRegisterArguments, kTooManyArgumentsMessage);
  GuestContext context;
  for (std::size_t i = 0; i < args.count(); ++i) {
    context.set_w(kA0 + static_cast<int>(i), args[i]);
  }
  context.set_w(kSp, kStackTop);
  context.set_w(kRa, kReturnSentinel);
  context.pc = routine;
  function(nullptr, context, *this);
  // Arriving at the sentinel is not enough: a routine that left its stack pointer 16 bytes below
  // kStackTop fails here too, as does one stopped inside a delay slot.
  effect_check(
      context.pc == kReturnSentinel && context.delay_slot == 0 && context.w(kSp) == kStackTop,
      kCallbackReturnMessage);
  return context.w(kV0);
}

std::uint64_t EffectSandbox::read_letter_blur(std::uint32_t address, std::uint32_t width) {
  // The phase word is answered from the sandbox's field, not from guest RAM, but only for a full
  // four-byte read. A narrower read of it goes through the declared ranges like any other.
  if (address == kLetterBlurPhaseWord && width == 4) return letter_blur_phase;
  effect_check(in_declared(address, width), kUndeclaredReadMessage);
  return load_guest(address, width);
}

void EffectSandbox::store_quadword(std::uint32_t address, std::uint64_t low, std::uint64_t high) {
  // The last address accepted is kStackTop - 16, so that all 16 bytes stay within the stack. The
  // low half goes to the lower address, as little-endian memory requires.
  effect_check(address % 16 == 0 && address >= kStackBase && address <= kStackTop - 16,
               kQuadwordDestinationMessage);
  write(address, low, 8);
  write(address + 8, high, 8);
}

RgbaWords EffectSandbox::read_rgba(std::uint32_t address) {
  effect_check(address >= kStackBase && address <= kStackTop - 16, kRgbaPointerMessage);
  RgbaWords colour{};
  for (std::uint32_t i = 0; i < 4; ++i) {
    colour[i] = static_cast<std::uint32_t>(read(address + 4 * i, 4));
  }
  return colour;
}

// By now the branch's delay slot must have run and pc must already hold the target. The result is
// 0 when control leaves the routine for good, by return or tail jump, and 1 when a call came back.
std::uint64_t EffectSandbox::transfer(CallerToken token, GuestContext& context,
                                      std::uint32_t target, std::uint32_t site,
                                      std::uint32_t return_address, TransferKind kind) {
  effect_check(context.delay_slot == 0 && context.pc == target, kTransferDelaySlotMessage);
  switch (kind) {
    case TransferKind::Return:
      return 0;
    case TransferKind::TailJump:
      return transfer_jump(context, target, site);
    case TransferKind::Call:
      return transfer_call(token, context, target, site, return_address);
    default:
      raise_unrecovered_effect_edge(site, target, kUnknownCallAbi);
  }
}

// The target of a tail jump returns to the routine's own caller, so each accepted case finishes by
// moving kRa into pc. The cases are tried in order: screen services, field setters, then the
// payload's release.
std::uint64_t EffectSandbox::transfer_jump(GuestContext& context, std::uint32_t target,
                                           std::uint32_t site) {
  const bool screen_service_routine =
      is_routine_of(routine, kScreenServiceRoutines) || effect_ == SandboxEffect::kScreenWipe;
  // The services run on the task pool and change guest state, so a run without write memory never
  // takes this branch.
  if (screen_service_routine && write_memory != nullptr &&
      (target == kClearScreenEffectService || target == kHideTaskService)) {
    memos_open_ = false;
    screen_task_pool().run_task_helper_entry(target, context.w(kA0));
    context.pc = context.w(kRa);
    return 0;
  }
  for (const SetterTailJump& jump : kSetterTailJumps) {
    // Routine, site and setter must all match; a known setter reached from another site is not
    // served.
    if (jump.routine != routine || jump.site != site || jump.setter != target) continue;
    const std::uint32_t offset = setter_offset(jump.setter);
    // The setter is carried out here as its single store, which sits in the delay slot of its
    // return at setter + 4. The context shows that position while the write runs and is put back
    // afterwards.
    context.delay_slot = 1;
    context.pc = jump.setter + 4;
    context.branch_site = jump.setter;
    write(context.w(kA0) + offset, context.w(kA1), 4);
    context.delay_slot = 0;
    context.pc = context.w(kRa);
    return 0;
  }
  if (target == kReleaseRoutine && context.w(kA0) == payload) {
    // The letter blur owns two allocations, and its payload's release counts only once its field
    // has been released. Acceptance just sets the flag; no guest memory changes here.
    const bool accepted = is_release_edge(routine, site) ||
                          (routine == kLetterBlurReleaseEdge.routine &&
                           site == kLetterBlurReleaseEdge.site && letter_blur_field_released);
    if (accepted) {
      released = true;
      context.pc = context.w(kRa);
      return 0;
    }
  }
  raise_unrecovered_effect_edge(site, target, kUnknownRelease);
}

std::uint64_t EffectSandbox::transfer_call(CallerToken token, GuestContext& context,
                                           std::uint32_t target, std::uint32_t site,
                                           std::uint32_t return_address) {
  // A call returns past its delay slot, so a call at 0x1000 must come back to 0x1008, and kRa must
  // hold that same address.
  if (return_address != site + 8 || return_address != context.w(kRa)) {
    raise_unrecovered_effect_edge(site, target, kUnknownCallAbi);
  }
  // The recorder sees only the calls that serve_call declines, and an effect routine without a
  // recorder stops there.
  if (!serve_call(token, context, target, return_address)) {
    if (recorder_ == nullptr) raise_unrecovered_effect_edge(site, target, kUnknownLeaf);
    recorder_(*this, context, target, site);
  }
  context.pc = return_address;
  return 1;
}

// The leaf shares the caller's context and sandbox, so it works on the same registers and stack
// and under the same read and write rules.
void EffectSandbox::run_leaf(CallerToken token, GuestContext& context, std::uint32_t target,
                             std::uint32_t return_address) {
  const GeneratedEffectRoutine leaf = generated.routine(target);
  leaf(token, context, *this);
  effect_check(context.pc == return_address, kLeafReturnMessage);
}

// Sets the task without looking at its payload. The checks come before the assignment, so a
// refused address leaves the earlier task in place.
void EffectSandbox::set_task(std::uint32_t task_address) {
  effect_check(task_address >= kLowestTask && task_address <= kHighestTask && task_address % 4 == 0,
               kInvalidTaskMessage);
  read_memory.check(task_address, kTaskBytes);
  task = task_address;
}

void EffectSandbox::bind_task(std::uint32_t task_address) {
  set_task(task_address);
  payload = static_cast<std::uint32_t>(read_memory.load32(task_address + T::kPayload));
  const std::uint64_t size = payload_size();
  // The sum is taken in 64 bits so that a payload near the top of the address space cannot wrap
  // round to a small end. Payload and task may touch but not overlap.
  const std::uint64_t end = std::uint64_t{payload} + size;
  effect_check(payload >= kLowestTask && payload % 4 == 0 && size <= kArenaEnd &&
                   end <= kArenaEnd && (end <= task || std::uint64_t{task} + kTaskBytes <= payload),
               kInvalidPayloadMessage);
  GuestRam& ram = read_memory;
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  switch (effect_) {
    case SandboxEffect::kWind:
    case SandboxEffect::kScreenWipe: {
      // Unsigned subtraction lets one comparison cover both sides: a task 4 bytes below the pool
      // gives 0xFFFFFFFC and fails it.
      const std::uint32_t offset = task - pool;
      effect_check(offset < EffectTaskPool::kTaskSize * EffectTaskPool::kMode2SlotCount,
                   kWindTaskSlotMessage);
      effect_check(payload == wipe_work_address(offset / kTaskBytes), kMismatchedWipeWorkMessage);
      break;
    }
    case SandboxEffect::kLetterBlur: {
      const std::uint32_t rings = ram.load32(payload);
      const std::uint64_t offset = std::uint64_t{task} - pool;
      const std::uint64_t first = kTaskBytes * std::uint64_t{EffectTaskPool::kFirstModeThreeSlot};
      effect_check(task >= pool && offset >= first && offset <= 1536 && offset % kTaskBytes == 0 &&
                       rings >= 1 && rings <= 13,
                   kLetterBlurAllocationMessage);
      // Counts slots from the first mode-three slot; the check above has already ensured that the
      // subtraction cannot go negative. The slot alone determines where the payload must lie.
      const auto k = static_cast<std::uint32_t>((offset - first) / kTaskBytes);
      effect_check(payload == letter_blur_payload_address(k), kLetterBlurAllocationMessage);
      // One ring gives 16 bytes and the maximum of 13 gives 64.
      letter_blur_payload_size = 4 * rings + 12;
      letter_blur_field = ram.load32(payload + 8);
      effect_check(letter_blur_field == kLetterBlurField, kLetterBlurFieldAllocationMessage);
      loop_budget = 400;
      break;
    }
    case SandboxEffect::kRipple: {
      const std::uint32_t strips = ram.load32(payload + 4);
      const std::optional<std::uint32_t> k = slot_in_range(pool, task, kModeZeroRange);
      // The slot is tested before it is dereferenced, so this order matters. At the limit of 11259
      // strips the size below is 90108 bytes and the loop budget 22646.
      effect_check(strips >= 1 && strips <= 11259 && k &&
                       payload == kEffectSlotWorkspaces + *k * kEffectSlotWorkspaceSize,
                   kRippleAllocationMessage);
      ripple_payload_size = 8 * strips + 36;
      loop_budget = static_cast<std::int32_t>(2 * strips + 128);
      break;
    }
    case SandboxEffect::kDepthParticle: {
      const std::uint32_t particles = ram.load32(payload);
      const std::optional<std::uint32_t> k = slot_in_range(pool, task, kModeZeroRange);
      effect_check(particles >= 1 && particles <= 2502 && k &&
                       payload == kEffectSlotWorkspaces + *k * kEffectSlotWorkspaceSize,
                   kDepthParticleAllocationMessage);
      // At the limit of 2502 particles this gives 90100 bytes, with a loop budget of 20144.
      depth_particle_payload_size = 36 * particles + 28;
      loop_budget = static_cast<std::int32_t>(8 * particles + 128);
      break;
    }
    default:
      break;
  }
}

void EffectSandbox::release_buffers() {
  capture.wind_sprites = {};
  capture.wipe_primitives = {};
  capture.sprites = {};
  capture.ripple_strips = {};
  capture.particle_sprites = {};
  capture.circle_entries = {};
}

// Needs a task already set. Screen tasks count from the pool's start, the others from the first
// mode-zero slot, so a task in that very slot gets 0.
std::uint32_t EffectSandbox::task_slot_index() const {
  const std::uint32_t slot = (task - read_memory.load32(EffectTaskPool::kAddressWord)) / kTaskBytes;
  return is_screen_task() ? slot : slot - EffectTaskPool::kFirstModeZeroSlot;
}

const VisualTaskPool& EffectSandbox::screen_task_pool() const {
  if (task_pool == nullptr) {
    // A logic_error, unlike the runtime_error of a failing routine, because the caller built the
    // sandbox without the pool.
    throw std::logic_error("A screen task's sandbox needs the visual task pool");
  }
  return *task_pool;
}

}  // namespace hq7
