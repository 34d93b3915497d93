#pragma once

// The checked sandbox in which one generated effect routine runs once. It gives the routine a
// fresh register context, a private 256-byte stack (standing for guest 0x1FFF000 to 0x1FFF0FF)
// and a return sentinel; admits only the guest reads and writes declared for the routine's
// effect; serves every call, jump and return of the routine from a closed set of services; limits
// its loop edges; and records the GS library calls of a draw routine. Everything it knows of a
// routine it derives from the routine's guest entry. A departure from any rule raises
// std::runtime_error naming the rule.
//
// Generated routines reach it through five primitives: read, write, store_quadword, charge_loop
// and transfer. Its fields are a record the runners and drivers set before the run.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "effects/ports/visual_trig.h"
#include "effects/sandbox/effect_draw_capture.h"
#include "effects/sandbox/generated_effects.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "effects/sandbox/sandbox_tables.h"
#include "guest/effect_task.h"
#include "guest/guest_context.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

class VisualTaskPool;

inline constexpr char kTooManyArgumentsMessage[] = "Too many EE register arguments";
inline constexpr char kCallbackReturnMessage[] = "Expandband callback failed to return";
inline constexpr char kUndeclaredReadMessage[] = "Undeclared effect guest read";
inline constexpr char kUndeclaredWriteMessage[] = "Undeclared expandband guest write";
inline constexpr char kQuadwordDestinationMessage[] = "Unexpected expandband SQ destination";
inline constexpr char kRgbaPointerMessage[] = "Invalid expandband RGBA pointer";
inline constexpr char kBoundedLoopsMessage[] = "Effect exceeded its original bounded loops";
inline constexpr char kInvalidTaskMessage[] = "Invalid expandband task";
inline constexpr char kInvalidPayloadMessage[] = "Invalid source effect payload";
inline constexpr char kMismatchedWipeWorkMessage[] = "Mismatched original wipe work";
inline constexpr char kLetterBlurAllocationMessage[] = "Invalid letter-blur allocation";
inline constexpr char kLetterBlurFieldAllocationMessage[] = "Invalid letter-blur field allocation";
inline constexpr char kRippleAllocationMessage[] = "Invalid original ripple allocation";
inline constexpr char kDepthParticleAllocationMessage[] =
    "Invalid original depth-particle allocation";
inline constexpr char kTransferDelaySlotMessage[] = "Expandband transfer ran before its delay slot";
inline constexpr char kLeafReturnMessage[] = "Incorrect generated effect return PC";
// The what texts of refused control edges.
inline constexpr char kUnknownCallAbi[] = "unknown call ABI";
inline constexpr char kUnknownRelease[] = "unknown release";
inline constexpr char kUnknownLeaf[] = "unknown leaf";

// Raises std::runtime_error(message).
[[noreturn]] void raise_effect_failure(const char* message);
// Raises std::runtime_error(message) unless condition holds.
inline void effect_check(bool condition, const char* message) {
  if (!condition) [[unlikely]]
    raise_effect_failure(message);
}
// Raises std::runtime_error "expandband 0x<site> -> 0x<target> <what>", the addresses in
// lower-case hexadecimal without leading zeros, whatever the effect.
[[noreturn]] void raise_unrecovered_effect_edge(std::uint32_t site, std::uint32_t target,
                                                std::string_view what);

// The effect of a routine, and the lookups by routine.
SandboxEffect sandbox_effect_of(std::uint32_t routine);
const WipeFamily* wipe_family_of(std::uint32_t routine);
bool is_effect_constructor(std::uint32_t routine);
// Slides, wind, circle and the screen wipes: their tasks are mode-2 screen tasks.
bool is_screen_task_effect(SandboxEffect effect);

class EffectSandbox {
 public:
  static constexpr std::uint32_t kStackBase = 0x1FFF000;
  static constexpr std::uint32_t kStackSize = 256;
  static constexpr std::uint32_t kStackTop = kStackBase + kStackSize;
  static constexpr std::uint32_t kReturnSentinel = 0x3FF000;
  // The GS drawing context draws pass in $a1 and every GS call in $a0.
  static constexpr std::uint32_t kGsContext = 0x70000100;
  // A letter-blur routine reading this scratchpad word reads its draw phase.
  static constexpr std::uint32_t kLetterBlurPhaseWord = 0x70000104;
  // Tasks and payloads lie in [kLowestTask, kArenaEnd).
  static constexpr std::uint32_t kLowestTask = 0x240000;
  static constexpr std::uint32_t kHighestTask = 0x1FFEFD0;
  static constexpr std::uint32_t kArenaEnd = 0x1FFF000;
  static constexpr std::int32_t kDefaultLoopBudget = 32;
  static constexpr std::uint32_t kMaxRegisterArguments = 8;

  // A sandbox for one run of routine: writable when write_memory is given (construct, update,
  // change and cleanup runs), read-only otherwise (draws and the background blend). task_pool is
  // the visual task pool of a screen task's run, which serves its mode-2 allocation and task
  // services; null for the others.
  EffectSandbox(const GeneratedEffects& generated, GuestRam& read_memory, GuestRam* write_memory,
                std::uint32_t routine, const VisualTaskPool* task_pool = nullptr);
  EffectSandbox(const EffectSandbox&) = delete;
  EffectSandbox& operator=(const EffectSandbox&) = delete;

  // Runs the routine's generated function (or the one given) once from a zeroed context with the
  // arguments in $a0-$a3 and $t0-$t3 (sign-extended), $sp at the stack's top and $ra the
  // sentinel; the low word of $v0. Raises "Too many EE register arguments" for more than 8, and
  // "Expandband callback failed to return" unless the routine came back to the sentinel with $sp
  // restored, outside a delay slot.
  std::uint32_t run(EffectArguments args);
  std::uint32_t run(GeneratedEffectRoutine function, EffectArguments args);

  // The five primitives, inline for the accesses of every instruction; the letter-blur
  // routines' reads, which may read their phase, are served by read_letter_blur.
  std::uint64_t read(std::uint32_t address, std::uint32_t width) {
    if (in_stack(address, width)) {
      std::uint64_t value = 0;
      std::memcpy(&value, stack.data() + (address - kStackBase), width);
      return value;
    }
    if (effect_ == SandboxEffect::kLetterBlur) return read_letter_blur(address, width);
    effect_check(in_declared(address, width), kUndeclaredReadMessage);
    return load_guest(address, width);
  }
  void write(std::uint32_t address, std::uint64_t value, std::uint32_t width) {
    if (in_stack(address, width)) {
      std::memcpy(stack.data() + (address - kStackBase), &value, width);
      return;
    }
    effect_check(write_memory != nullptr && (in_task(address, width) || in_payload(address, width)),
                 kUndeclaredWriteMessage);
    if (width == 4) {
      write_memory->store32(address, static_cast<std::uint32_t>(value));
    } else {
      write_memory->store(address, value, width);
    }
  }
  void store_quadword(std::uint32_t address, std::uint64_t low, std::uint64_t high);
  void charge_loop() {
    effect_check(loop_budget != 0, kBoundedLoopsMessage);
    --loop_budget;
  }
  std::uint64_t transfer(CallerToken token, GuestContext& context, std::uint32_t target,
                         std::uint32_t site, std::uint32_t return_address, TransferKind kind);

  // The colour a routine passes by pointer to a GS call; it must lie on the stack.
  RgbaWords read_rgba(std::uint32_t address);
  // Runs the generated leaf at target on the caller's context; it must come back to
  // return_address ("Incorrect generated effect return PC").
  void run_leaf(CallerToken token, GuestContext& context, std::uint32_t target,
                std::uint32_t return_address);
  // Binds an existing task and its payload and sets the effect's limits (every run but the
  // constructors').
  void bind_task(std::uint32_t task_address);
  // Records a task the task allocation has just taken.
  void set_task(std::uint32_t task_address);
  void release_buffers();
  // The circle draw's recorder of one GS call (its GsCallRecorder), with the circle's drawing
  // state: the test value, mask Z and CLUT address every entry carries.
  void record_circle_call(GuestContext& context, std::uint32_t target, std::uint32_t site);

  SandboxEffect effect() const { return effect_; }
  // The payload size of the run's effect: fixed by the effect, or the effect's size field.
  std::uint32_t payload_size() const {
    return size_field_ != nullptr ? this->*size_field_ : fixed_payload_size_;
  }
  const WipeFamily* wipe_family() const { return wipe_family_of(routine); }
  bool is_constructor() const { return is_effect_constructor(routine); }
  bool is_screen_task() const { return is_screen_task_effect(effect_); }
  // The slot index of the task within its range (screen tasks from slot 0, the others from 13).
  std::uint32_t task_slot_index() const;

  const GeneratedEffects& generated;
  GuestRam& read_memory;
  GuestRam* const write_memory;
  const std::uint32_t routine;
  const VisualTaskPool* const task_pool;
  std::uint32_t heap = 0;
  std::uint32_t task = 0;
  std::uint32_t payload = 0;
  // The GS page of an expandband or field-feedback draw, the field of a masked-feedback draw.
  std::uint32_t argument_word = 0;
  // GS calls accepted so far in a draw; a bit set in a screen-wipe draw.
  std::uint32_t stage = 0;
  bool released = false;
  std::array<std::uint8_t, kStackSize> stack{};
  EffectDrawCapture capture;
  std::uint32_t feedback_payload_size = 400;
  std::uint32_t letter_blur_payload_size = 32;
  std::uint32_t letter_blur_field = 0;
  std::uint32_t letter_blur_phase = 0;
  bool letter_blur_field_released = false;
  std::uint32_t ripple_payload_size = 0x16000;
  std::uint32_t depth_particle_payload_size = 0x16000;
  std::uint32_t sprite_brightness = 128;
  SourceServices* random_services = nullptr;
  // The memos kept across runs that serve the run's sines and tangents, when set.
  VisualTrigMemo* sines = nullptr;
  VisualTrigMemo* tangents = nullptr;
  std::int32_t loop_budget = kDefaultLoopBudget;

 private:
  std::uint64_t transfer_jump(GuestContext& context, std::uint32_t target, std::uint32_t site);
  std::uint64_t transfer_call(CallerToken token, GuestContext& context, std::uint32_t target,
                              std::uint32_t site, std::uint32_t return_address);
  // The services of the calls served in place (sandbox_services.cpp); false when target is none.
  bool serve_call(CallerToken token, GuestContext& context, std::uint32_t target,
                  std::uint32_t return_address);
  std::uint32_t allocate_task(GuestContext& context);
  std::uint32_t allocate_letter_blur_task(GuestContext& context);
  std::uint32_t allocate_payload(GuestContext& context);
  std::uint32_t allocate_letter_blur(GuestContext& context);
  const VisualTaskPool& screen_task_pool() const;
  // [address, address + width) inside [begin, begin + size), without 32-bit wrap.
  static bool lies_in(std::uint32_t address, std::uint32_t width, std::uint32_t begin,
                      std::uint64_t size) {
    return address >= begin && std::uint64_t{address} + width <= begin + size;
  }
  bool in_stack(std::uint32_t address, std::uint32_t width) const {
    return lies_in(address, width, kStackBase, kStackSize);
  }
  bool in_task(std::uint32_t address, std::uint32_t width) const {
    return task != 0 && lies_in(address, width, task, EffectTaskPool::kTaskSize);
  }
  bool in_payload(std::uint32_t address, std::uint32_t width) const {
    return payload != 0 && lies_in(address, width, payload, payload_size());
  }
  // A guest load through the bounds check, the word's inline path for the common width.
  std::uint64_t load_guest(std::uint32_t address, std::uint32_t width) {
    return width == 4 ? read_memory.load32(address) : read_memory.load(address, width);
  }
  // The task, the payload or a declared range of the effect.
  bool in_declared(std::uint32_t address, std::uint32_t width) const {
    if (in_payload(address, width) || in_task(address, width)) return true;
    for (const DeclaredRead& range : declared_) {
      if (lies_in(address, width, range.start, range.length)) return true;
    }
    return false;
  }
  // A letter-blur routine's read outside its stack: its phase at the scratchpad word, else a
  // declared read.
  std::uint64_t read_letter_blur(std::uint32_t address, std::uint32_t width);
  // The record of the run's sines and tangents, made at the first. The memos serve a result only
  // under the trigonometry tables they compared last, so they are opened (the tables compared
  // once more) at the run's first sine or tangent and again at the first after any other served
  // call or jump, which may have written guest memory itself or through the calls it made. The
  // routine's own writes need no compare: they reach only its stack, its task and its payload,
  // and the runs the memos serve bind their task, which keeps both at or above kLowestTask, above
  // the tables.
  VisualTrig& trig() {
    if (!trig_) trig_.emplace(read_memory);
    if (!memos_open_) {
      for (VisualTrigMemo* memo : {sines, tangents}) {
        if (memo != nullptr) memo->open(read_memory);
      }
      memos_open_ = true;
    }
    return *trig_;
  }

  SandboxEffect effect_;
  std::span<const DeclaredRead> declared_;
  // The recorder of the routine's GS calls, null for a routine that has none.
  GsCallRecorder recorder_;
  // The effect's size field, null for an effect whose payload size is fixed_payload_size_.
  std::uint32_t EffectSandbox::*size_field_;
  std::uint32_t fixed_payload_size_;
  std::optional<VisualTrig> trig_;
  // Whether the memos have compared the tables since the run's last served call or jump.
  bool memos_open_ = false;
};

static_assert(EffectSandbox::kLowestTask >= VisualTrigData::kReadableEnd,
              "no task or payload of a sandbox may hold the trigonometry tables");

}  // namespace hq7
