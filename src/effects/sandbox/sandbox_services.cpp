// The calls a generated routine may make that its sandbox serves in place: the task pool's and
// the heap's allocation and release, the random generator, the sine and tangent of the visual
// trigonometry, the screen tasks' services and the small generated leaves run in place. Each is
// allowed only to the routines that use it.

#include "effects/sandbox/sandbox_services.h"

#include <algorithm>
#include <stdexcept>

#include "effects/effect_records.h"
#include "effects/ports/visual_trig.h"
#include "effects/sandbox/effect_sandbox.h"
#include "script/visual_task_pool.h"
#include "text/guest_random.h"

namespace hq7 {

namespace {

using T = EffectTask;
using E = SandboxEffect;

// Guest addresses that decide who may use a service. They are compared with the sandbox's current
// routine, except kLetterBlurDraw, which is compared with the draw routine stored in a task.
constexpr std::uint32_t kLetterBlurConstructor = 0x17F670;
constexpr std::uint32_t kLetterBlurCleanup = 0x17FE98;
constexpr std::uint32_t kLetterBlurDraw = 0x17FE70;
constexpr std::uint32_t kShakeUpdate = 0x182078;
constexpr std::uint32_t kRippleUpdate = 0x181BC8;
constexpr std::uint32_t kSpriteBrightness = 0x1358A8;
constexpr std::uint32_t kBackgroundBlend = 0x135858;
constexpr std::uint32_t kCircleUpdate = 0x193BF0;
constexpr std::array<std::uint32_t, 3> kSlideUpdates = {0x18A890, 0x18AD18, 0x18B290};
constexpr std::uint32_t kLetterBlurTaskMode = 3;
constexpr std::uint32_t kHighestHeap = 0x1FFEB80;

// A 64-bit MIPS register holds a 32-bit result sign-extended: 0x80000000 becomes
// 0xFFFFFFFF80000000, while 7 stays 7. Guest code that tests the whole register depends on this.
std::uint64_t sign_extended(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// The served calls by target, for a search of every call edge of a routine.
constexpr auto kServedCallsByTarget = [] {
  // Sorts a copy at compile time, so rows of kServedCalls may be written in any order while the
  // binary search below still works.
  auto sorted = kServedCalls;
  std::sort(sorted.begin(), sorted.end(),
            [](const ServedCall& a, const ServedCall& b) { return a.target < b.target; });
  return sorted;
}();

const ServedCall* served_call(std::uint32_t target) {
  const auto found = std::lower_bound(
      kServedCallsByTarget.begin(), kServedCallsByTarget.end(), target,
      [](const ServedCall& call, std::uint32_t wanted) { return call.target < wanted; });
  // The search yields the first row not below the target, which may be the end or a larger
  // address, so both must be ruled out.
  return found != kServedCallsByTarget.end() && found->target == target ? &*found : nullptr;
}

// Null for a constructor without a row; allocate_payload then expects zeros in the tag registers.
const AllocationTag* allocation_tag(std::uint32_t constructor) {
  const auto found = std::find_if(
      kAllocationTags.begin(), kAllocationTags.end(),
      [constructor](const AllocationTag& tag) { return tag.constructor == constructor; });
  return found == kAllocationTags.end() ? nullptr : &*found;
}

// The effect must have a row, because the search result is dereferenced directly. A new effect
// that allocates a payload this way needs a placement first.
const PayloadPlacement& placement_of(SandboxEffect effect) {
  return *std::find_if(kPayloadPlacements.begin(), kPayloadPlacements.end(),
                       [effect](const PayloadPlacement& row) { return row.effect == effect; });
}

}  // namespace

// Returns false, with nothing changed, for a target that is not served, leaving the call to the
// caller. Otherwise it checks that the routine or effect may use the service, performs it, puts
// any result in $v0 or $f0 and returns true.
bool EffectSandbox::serve_call(CallerToken token, GuestContext& context, std::uint32_t target,
                               std::uint32_t return_address) {
  const ServedCall* call = served_call(target);
  if (call == nullptr) return false;
  // Any call but a sine or a tangent may change guest memory (see trig()).
  if (call->service != SandboxService::kSine && call->service != SandboxService::kTangent) {
    memos_open_ = false;
  }
  // Without writable memory the random word is refused, since drawing a number works on the
  // generator through guest RAM.
  const bool writable = write_memory != nullptr;
  const bool wind = effect_ == E::kWind;
  const bool depth_particle = effect_ == E::kDepthParticle;
  const auto leaf = [&] { run_leaf(token, context, target, return_address); };
  switch (call->service) {
    case SandboxService::kTaskAllocation:
      context.set_w(kV0, effect_ == E::kLetterBlur ? allocate_letter_blur_task(context)
                                                   : allocate_task(context));
      break;
    case SandboxService::kEffectAllocation:
      context.set_w(kV0, effect_ == E::kLetterBlur ? allocate_letter_blur(context)
                                                   : allocate_payload(context));
      break;
    case SandboxService::kLetterBlurFieldRelease:
      // Valid once, for the field this run was given. Only the flag changes; letter_blur_field
      // keeps its address, so a second release fails on the flag.
      effect_check(routine == kLetterBlurCleanup && letter_blur_field != 0 &&
                       context.w(kA0) == letter_blur_field && !letter_blur_field_released,
                   kLetterBlurFieldReleaseMessage);
      letter_blur_field_released = true;
      break;
    case SandboxService::kLetterBlurFieldSize:
      effect_check(routine == kLetterBlurConstructor, kLetterBlurFieldSizeMessage);
      // The constructor must later ask for exactly this size, as allocate_letter_blur compares $a0
      // with the same constant.
      context.set_w(kV0, kLetterBlurFieldSize);
      break;
    case SandboxService::kRandomWord:
      effect_check(writable && (wind || routine == kShakeUpdate || depth_particle),
                   kRandomWordMessage);
      context.r(kV0) = sign_extended(GuestRandom::next(*write_memory));
      break;
    case SandboxService::kRandomLeaf:
      effect_check(wind || routine == kShakeUpdate || depth_particle, kRandomLeafMessage);
      leaf();
      break;
    case SandboxService::kRandomRangeLeaf:
      effect_check(routine == kShakeUpdate || depth_particle, kRandomRangeMessage);
      leaf();
      break;
    case SandboxService::kParticleResetLeaf:
      effect_check(depth_particle, kParticleResetMessage);
      leaf();
      break;
    case SandboxService::kSine:
      effect_check(routine == kRippleUpdate, kRippleSineMessage);
      // The angle and the result pass as raw bits in $f12 and $f0. Both branches take the same
      // inputs; the first goes through the sines object when one is attached.
      context.fpr[kF0] = sines != nullptr ? sines->run(trig(), context.fpr[kF12])
                                          : visual_sine(trig(), context.fpr[kF12]);
      break;
    case SandboxService::kTangent:
      effect_check(depth_particle, kParticleTangentMessage);
      context.fpr[kF0] = tangents != nullptr ? tangents->run(trig(), context.fpr[kF12])
                                             : visual_tangent(trig(), context.fpr[kF12]);
      break;
    case SandboxService::kSpriteBrightnessLeaf:
      effect_check(routine == kSpriteBrightness || routine == kBackgroundBlend,
                   kSpriteBrightnessMessage);
      leaf();
      break;
    case SandboxService::kScreenUpdate: {
      const bool allowed = is_routine_of(routine, kSlideUpdates) || routine == kCircleUpdate ||
                           wind || effect_ == E::kScreenWipe;
      effect_check(writable && allowed, kScreenUpdateMessage);
      // The call's own target goes on to the pool as the helper entry, so this one case can serve
      // several entries.
      context.r(kV0) = sign_extended(static_cast<std::uint32_t>(
          screen_task_pool().run_task_helper_entry(target, context.w(kA0))));
      break;
    }
    case SandboxService::kSetterLeaf:
    case SandboxService::kExpandBlurLeaf:
    case SandboxService::kWindLeaf:
      leaf();
      break;
  }
  return true;
}

// Looks through the mode-three slots twice: first to make sure that no live letter-blur task
// exists, then to take the first free slot.
std::uint32_t EffectSandbox::allocate_letter_blur_task(GuestContext& context) {
  effect_check(routine == kLetterBlurConstructor && task == 0 && write_memory != nullptr &&
                   context.w(kA0) == kLetterBlurTaskMode,
               kLetterBlurTaskRequestMessage);
  GuestRam& ram = *write_memory;
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  effect_check(pool != 0, kMissingTaskPoolMessage);
  const std::uint32_t first = EffectTaskPool::kFirstModeThreeSlot;
  const std::uint32_t end = first + EffectTaskPool::kModeSlotCount;
  for (std::uint32_t slot = first; slot < end; ++slot) {
    const std::uint32_t candidate = EffectTaskPool::task(pool, slot);
    // Both conditions matter: an inactive slot may still hold the old draw address, which does not
    // count as an owner.
    effect_check(ram.load32(candidate + T::kActive) == 0 ||
                     ram.load32(candidate + T::kDrawRoutine) != kLetterBlurDraw,
                 kLetterBlurFieldOwnedMessage);
  }
  for (std::uint32_t slot = first; slot < end; ++slot) {
    const std::uint32_t candidate = EffectTaskPool::task(pool, slot);
    if (ram.load32(candidate + T::kActive) != 0) continue;
    // Range and alignment are tested before anything is written, so a bad pool address leaves
    // guest memory untouched.
    effect_check(candidate >= kLowestTask && candidate <= kHighestTask && pool % 4 == 0,
                 kInvalidTaskMessage);
    ram.check(candidate, EffectTaskPool::kTaskSize);
    // The clearing must come first, as it would otherwise wipe the active and mode words stored
    // after it.
    for (std::uint32_t word = 0; word < EffectTaskPool::kTaskWords; ++word) {
      ram.store32(candidate + 4 * word, 0);
    }
    ram.store32(candidate + T::kActive, 1);
    ram.store32(candidate + T::kMode, kLetterBlurTaskMode);
    task = candidate;
    return candidate;
  }
  // Reached only if each slot of the mode was active.
  throw std::runtime_error(kModeThreeExhaustedMessage);
}

std::uint32_t EffectSandbox::allocate_task(GuestContext& context) {
  const std::uint32_t mode = is_screen_task() ? EffectTask::kMode2 : 0;
  // The zero test on task limits a run to one task, and $a0 must ask for the mode that suits the
  // effect.
  effect_check(is_constructor() && task == 0 && context.w(kA0) == mode && write_memory != nullptr,
               kTaskAllocationMessage);
  const std::uint32_t taken = is_screen_task() ? screen_task_pool().allocate_mode2_task()
                                               : EffectTaskPool::allocate_mode_zero(*write_memory);
  set_task(taken);
  return taken;
}

// Checks a constructor's request, derives the address from the effect's placement and the task's
// slot, and records it as the run's payload. Memory contents are not touched here.
std::uint32_t EffectSandbox::allocate_payload(GuestContext& context) {
  const WipeFamily* family = wipe_family();
  const AllocationTag* tag = allocation_tag(routine);
  // Wipes carry their tag in the family record, and others are looked up by constructor. The tag
  // number below follows the same choice, so address and number come from one source.
  const std::uint32_t tag_address = family != nullptr ? family->tag_address
                                    : tag             ? tag->address
                                                      : 0;
  const std::uint32_t tag_number = family != nullptr ? family->tag_number : tag ? tag->number : 0;
  const std::uint32_t size = payload_size();
  // The task must already exist, because its slot decides the address, and a second payload is
  // refused.
  effect_check(is_constructor() && task != 0 && payload == 0 && context.w(kA0) == size &&
                   context.w(kA1) == tag_address && context.w(kA2) == tag_number &&
                   context.w(kA3) == 0 && context.w(kT0) == kAllocationPool,
               kAllocationAbiMessage);
  const std::uint32_t k = task_slot_index();
  const PayloadPlacement& place = placement_of(effect_);
  // Every effect but ripple and depth-particle runs with a valid heap, whether or not its payload
  // is placed there.
  const bool needs_heap = effect_ != E::kRipple && effect_ != E::kDepthParticle;
  // Zero is a multiple of 16, so the lower bound of 1 is what rejects a missing heap.
  effect_check(k < EffectTaskPool::kModeSlotCount &&
                   (!needs_heap || (heap % 16 == 0 && heap >= 1 && heap <= kHighestHeap)),
               kInvalidHeapMessage);
  std::uint32_t placed = 0;
  switch (place.place) {
    case PayloadPlace::kWipeWork:
      placed = wipe_work_address(k);
      break;
    case PayloadPlace::kSlotWorkspace:
      placed = EffectTaskPool::slot_workspace(read_memory, task, size);
      break;
    case PayloadPlace::kHeap:
      // The stride keeps tasks apart: with a stride of 32, slot 2 starts 64 bytes after slot 0.
      placed = heap + place.offset + place.stride * k;
      break;
    case PayloadPlace::kLetterBlur:
      placed = letter_blur_payload_address(k);
      break;
  }
  // Testing the size first keeps the subtraction from wrapping below zero, which would let an
  // oversized request through.
  effect_check(size <= kArenaEnd && placed <= kArenaEnd - size, kOutsideArenaMessage);
  read_memory.check(placed, size);
  payload = placed;
  return placed;
}

// Serves two requests in a fixed order, told apart by whether payload is still zero: the payload
// first, then the field buffer.
std::uint32_t EffectSandbox::allocate_letter_blur(GuestContext& context) {
  effect_check(routine == kLetterBlurConstructor && task != 0 && write_memory != nullptr &&
                   context.w(kA1) == kLetterBlurTag && context.w(kA3) == 0 &&
                   context.w(kT0) == kAllocationPool,
               kLetterBlurAbiMessage);
  if (payload == 0) {
    effect_check(
        context.w(kA0) == letter_blur_payload_size && context.w(kA2) == kLetterBlurPayloadTag,
        kLetterBlurPayloadRequestMessage);
    const std::uint32_t pool = read_memory.load32(EffectTaskPool::kAddressWord);
    // Turns the task's address into its index within the mode-three slots: the distance from the
    // pool in whole tasks, less the first slot of that mode.
    payload = letter_blur_payload_address((task - pool) / EffectTaskPool::kTaskSize -
                                          EffectTaskPool::kFirstModeThreeSlot);
    return payload;
  }
  // A third request fails here, since letter_blur_field is no longer zero.
  effect_check(letter_blur_field == 0 && context.w(kA0) == kLetterBlurFieldSize &&
                   context.w(kA2) == kLetterBlurFieldTag,
               kLetterBlurFieldRequestMessage);
  // The field has one fixed address, so two live letter blurs would share it; the slot scan in
  // allocate_letter_blur_task rules that out.
  letter_blur_field = kLetterBlurField;
  return letter_blur_field;
}

}  // namespace hq7
