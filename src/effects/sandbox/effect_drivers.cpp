/*
 * Runs the guest's effect and screen-transition routines for native callers, covering a task's
 * construction, updates, drawing and cleanup, with the task's state kept in guest RAM. Construct
 * and update calls check their inputs and, apart from the crash wipe's, go through run_runner,
 * which commits a transaction once the runner returns. Cleanups other than the crash wipe's go
 * through run_cleanup, which gives the sandbox writable RAM and then requires the allocation to be
 * released. Draws get no writable RAM: the task is bound, the routine runs, and its final stage or
 * sprite count must match before the capture is returned.
 */
#include "effects/sandbox/effect_drivers.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "effects/ports/crash_wipe_port.h"
#include "effects/sandbox/effect_sandbox.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "script/visual_task_pool.h"

namespace hq7 {

namespace {

using T = EffectTask;
using Id = EffectRunnerId;

// The effects' routines the entries run or dispatch on.
struct Routine {
  static constexpr std::uint32_t kExpandbandCleanup = 0x1848B8;
  static constexpr std::uint32_t kExpandbandDraw = 0x1847A8;
  static constexpr std::uint32_t kGradeFilterCleanup = 0x1819B8;
  static constexpr std::uint32_t kGradeFilterDraw = 0x181660;
  // The two constructors take different argument counts, so expand_blur_construct checks address
  // and count as a pair.
  static constexpr std::uint32_t kExpandBlurShortConstructor = 0x182AA0;
  static constexpr std::uint32_t kExpandBlurLongConstructor = 0x182A08;
  static constexpr std::array<std::uint32_t, 3> kExpandBlurUpdates = {0x182D58, 0x182E90, 0x182F70};
  static constexpr std::uint32_t kExpandBlurCleanup = 0x183240;
  static constexpr std::uint32_t kExpandBlurDraw = 0x183088;
  static constexpr std::uint32_t kLetterBlurCleanup = 0x17FE98;
  static constexpr std::uint32_t kLetterBlurDraw = 0x17FE70;
  static constexpr std::uint32_t kMaskedFeedbackCleanup = 0x17F658;
  static constexpr std::uint32_t kMaskedFeedbackDraw = 0x17F230;
  static constexpr std::uint32_t kDepthParticleCleanup = 0x1840A0;
  static constexpr std::uint32_t kDepthParticleDraw = 0x183D30;
  // Not part of a task's life cycle: depth_particle_draw runs this routine by itself for the value
  // it returns, before the particle draw starts.
  static constexpr std::uint32_t kSpriteBrightness = 0x1358A8;
  static constexpr std::uint32_t kRippleCleanup = 0x181F78;
  static constexpr std::uint32_t kRippleDraw = 0x181D98;
  static constexpr std::uint32_t kFieldFeedbackCleanup = 0x17EA98;
  static constexpr std::uint32_t kFieldFeedbackDraw = 0x17E728;
  static constexpr std::uint32_t kShakeCleanup = 0x1822F0;
  static constexpr std::uint32_t kShakeDraw = 0x182188;
  static constexpr std::uint32_t kZoomShortConstructor = 0x1826B8;
  static constexpr std::uint32_t kZoomLongConstructor = 0x182308;
  // The zoom lists are used for membership tests, so the order inside them has no effect here.
  // That differs from the slide draws, whose position in their list selects the expected final
  // stage.
  static constexpr std::array<std::uint32_t, 2> kZoomUpdates = {0x1824C8, 0x182870};
  static constexpr std::array<std::uint32_t, 2> kZoomDraws = {0x1825B8, 0x182908};
  static constexpr std::array<std::uint32_t, 2> kZoomCleanups = {0x1826A0, 0x1829F0};
};

using S = ScreenTaskRoutine;

// Passed as the second argument of the effect draws. Cleanups and the brightness routine get 0 in
// that place.
constexpr std::uint32_t kDrawContext = EffectSandbox::kGsContext;
// Loop budgets are put on the sandbox just before a run. The wind, wipe, masked-feedback and
// field-feedback draws set one; the other draws keep whatever the sandbox starts with.
constexpr std::uint32_t kWindLoopBudget = 8192;
constexpr std::uint32_t kWipeDrawLoopBudget = 0x6A000;
constexpr std::int32_t kFeedbackLoopBudget = 400;
// The payloads the binding sizes: the ripple's header and its strips, the depth particles'
// header and their particles.
constexpr std::uint32_t kStripsHeader = 36;
// With the 36-byte header, a ripple payload of 196 bytes holds (196 - 36) / 8 = 20 strips.
constexpr std::uint32_t kStripBytes = 8;
constexpr std::uint32_t kParticlesHeader = 28;
// With the 28-byte header, a particle payload of 388 bytes holds (388 - 28) / 36 = 10 particles.
constexpr std::uint32_t kParticleBytes = 36;

// The task's routine word at offset.
std::uint32_t routine_word(GuestRam& ram, std::uint32_t task, std::uint32_t offset) {
  return ram.load32(task + offset);
}

// A read-only sandbox bound to task for its draw routine, run with ($a0 task, $a1 the GS context).
struct DrawRun {
  // The null third argument is what makes the run read-only; run_cleanup passes the RAM's address
  // in the same place.
  DrawRun(const GeneratedEffects& effects, GuestRam& ram, std::uint32_t routine)
      : sandbox(effects, ram, nullptr, routine) {}

  // Binding is separate from construction and from run so that a draw can set sandbox inputs
  // before it, and read payload words or reserve capture space after it, while the routine has not
  // started yet.
  void bind(std::uint32_t task) { sandbox.bind_task(task); }
  void run(std::uint32_t task) {
    const std::uint32_t args[] = {task, kDrawContext};
    sandbox.run(EffectArguments{args});
  }

  // Open to the draw methods on purpose: they set inputs such as argument_word on it first and
  // read stage and capture from it afterwards.
  EffectSandbox sandbox;
};

// Reads relative to the sandbox's payload address, so the task has to be bound first, as it is at
// each call below. The offset is in bytes: 4 is the second word.
std::uint32_t payload_word(EffectSandbox& sandbox, std::uint32_t offset) {
  return sandbox.read_memory.load32(sandbox.payload + offset);
}

}  // namespace

// Refuses an address that is not a screen wipe routine before the table is consulted, so another
// effect's routine cannot be fetched through this entry even if the table holds it.
GeneratedEffectRoutine screen_wipe_routine(const GeneratedEffects& effects, std::uint32_t routine) {
  if (!is_screen_wipe_routine(routine)) throw std::runtime_error(kMissingWipeFunctionMessage);
  return effects.routine(routine);
}

GeneratedEffectRoutine EffectDrivers::screen_wipe_routine(std::uint32_t routine) const {
  // The qualification is required: inside the class the member's name hides the free function, and
  // the member does not take two arguments.
  return hq7::screen_wipe_routine(effects_, routine);
}

// The commit comes after the runner has returned, so a runner that throws never reaches it. The
// lookup stands ahead of the transaction, so a failed lookup opens none. Constructors pass the
// returned task address on to their caller; updates ignore the result.
std::uint32_t EffectDrivers::run_runner(EffectRunnerId id, const EffectRunnerCall& call) const {
  const EffectRunner runner = effects_.runner(id);
  JoinedTransaction transaction(call.ram);
  const std::uint32_t task = runner(call);
  transaction.commit();
  return task;
}

// Common path for the sandboxed cleanups. The RAM is passed twice, once to read and once to write,
// because releasing a task changes guest memory. Callers that work with a task pool hand it in as
// well. The message is the caller's, so a failure names the effect.
void EffectDrivers::run_cleanup(GuestRam& ram, std::uint32_t routine, std::uint32_t task,
                                const char* message, const VisualTaskPool* pool) const {
  EffectSandbox sandbox(effects_, ram, &ram, routine, pool);
  sandbox.bind_task(task);
  const std::uint32_t args[] = {task, 0};
  sandbox.run(EffectArguments{args});
  // The letter blur holds a field besides its allocation, so for its cleanup both flags must be
  // set. For the other routines the released flag alone decides.
  const bool letter_blur = routine == Routine::kLetterBlurCleanup;
  // Returning normally is not enough: a routine that ran to its end without releasing the task is
  // still reported as a failure.
  effect_check(sandbox.released && (!letter_blur || sandbox.letter_blur_field_released), message);
}

// Expandband.

std::uint32_t EffectDrivers::expandband_construct(GuestRam& ram, std::uint32_t heap,
                                                  std::uint32_t argument) const {
  // The runner takes a list of argument words, so the single argument is wrapped in an array of
  // one.
  const std::uint32_t args[] = {argument};
  return run_runner(Id::kExpandbandConstructor,
                    {.effects = effects_, .ram = ram, .heap = heap, .args = EffectArguments{args}});
}

void EffectDrivers::expandband_update(GuestRam& ram, std::uint32_t task) const {
  run_runner(Id::kExpandbandUpdate, {.effects = effects_, .ram = ram, .task = task});
}

void EffectDrivers::expandband_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kExpandbandCleanup, task,
              "Expandband cleanup did not release its allocation");
}

ExpandbandCapture EffectDrivers::expandband_draw(GuestRam& ram, std::uint32_t task,
                                                 std::uint32_t page) const {
  // The page is 0 or 1. It reaches the routine through the sandbox's argument_word rather than as
  // a call argument, since the arguments are fixed to the task and the GS context.
  effect_check(page <= 1, "Invalid expandband GS page");
  DrawRun draw(effects_, ram, Routine::kExpandbandDraw);
  draw.sandbox.argument_word = page;
  draw.bind(task);
  draw.run(task);
  // The stage records how far the emitted sequence got. Checking it before the capture is returned
  // keeps a half-filled record, with its remaining fields still zero, from reaching the
  // rasteriser.
  effect_check(draw.sandbox.stage == 4, "Incomplete expandband draw packet");
  return draw.sandbox.capture.expandband;
}

// Grade filter.

std::uint32_t EffectDrivers::grade_filter_construct(GuestRam& ram, std::uint32_t heap,
                                                    EffectArguments args) const {
  effect_check(args.count() == 7, "1812A8 expects seven parameters");
  return run_runner(Id::kGradeFilterConstructor,
                    {.effects = effects_, .ram = ram, .heap = heap, .args = args});
}

void EffectDrivers::grade_filter_update(GuestRam& ram, std::uint32_t task) const {
  run_runner(Id::kGradeFilterUpdate, {.effects = effects_, .ram = ram, .task = task});
}

void EffectDrivers::grade_filter_change(GuestRam& ram, std::uint32_t task,
                                        EffectArguments args) const {
  // A change takes the same seven words as construction but works on an existing task, so it
  // passes a task and no heap.
  effect_check(args.count() == 7, "181858 expects seven source parameters");
  run_runner(Id::kGradeFilterChange, {.effects = effects_, .ram = ram, .args = args, .task = task});
}

void EffectDrivers::grade_filter_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kGradeFilterCleanup, task,
              "Grade filter cleanup did not release its allocation");
}

GradeFilterCapture EffectDrivers::grade_filter_draw(GuestRam& ram, std::uint32_t task) const {
  DrawRun draw(effects_, ram, Routine::kGradeFilterDraw);
  draw.bind(task);
  draw.run(task);
  effect_check(draw.sandbox.stage == 3, "Incomplete grade filter command stream");
  return draw.sandbox.capture.grade_filter;
}

// Expand blur.

std::uint32_t EffectDrivers::expand_blur_construct(GuestRam& ram, std::uint32_t heap,
                                                   std::uint32_t constructor,
                                                   EffectArguments args) const {
  // Address and argument count must agree: the short constructor takes 5 words, the long one 7.
  // The short address with 7 words is refused, as is any other address. The accepted address
  // travels on as the runner's routine.
  effect_check((constructor == Routine::kExpandBlurShortConstructor && args.count() == 5) ||
                   (constructor == Routine::kExpandBlurLongConstructor && args.count() == 7),
               "Unexpected expand blur constructor ABI");
  return run_runner(
      Id::kExpandBlurConstructor,
      {.effects = effects_, .ram = ram, .heap = heap, .args = args, .routine = constructor});
}

void EffectDrivers::expand_blur_update(GuestRam& ram, std::uint32_t task,
                                       std::uint32_t routine) const {
  // The caller supplies the routine, and an unknown one raises std::invalid_argument before
  // run_runner opens its transaction.
  if (!is_routine_of(routine, Routine::kExpandBlurUpdates)) {
    throw std::invalid_argument("Unknown expand blur update callback");
  }
  run_runner(Id::kExpandBlurUpdate,
             {.effects = effects_, .ram = ram, .task = task, .routine = routine});
}

void EffectDrivers::expand_blur_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kExpandBlurCleanup, task, "Incomplete expand blur cleanup");
}

ExpandBlurCapture EffectDrivers::expand_blur_draw(GuestRam& ram, std::uint32_t task) const {
  DrawRun draw(effects_, ram, Routine::kExpandBlurDraw);
  draw.bind(task);
  draw.run(task);
  // The capture is a fixed array of 21 entries, so the final stage is a constant and is not worked
  // out from the payload as it is for the ring effects.
  effect_check(draw.sandbox.stage == 24, "Incomplete expand blur GS packet");
  return draw.sandbox.capture.expand_blur;
}

// Letter blur.

std::uint32_t EffectDrivers::letter_blur_construct(GuestRam& ram, EffectArguments args) const {
  // The count is tested first, so args[1] is read only when two words were passed. The range of 1
  // to 13 rings keeps the constructor within the payload reserved for it; 0 and 14 are both
  // refused.
  effect_check(args.count() == 2 && args[1] >= 1 && args[1] <= 13,
               "17F670 letter rings exceed reserved payload");
  return run_runner(Id::kLetterBlurConstructor, {.effects = effects_, .ram = ram, .args = args});
}

void EffectDrivers::letter_blur_update(GuestRam& ram, std::uint32_t task) const {
  run_runner(Id::kLetterBlurUpdate, {.effects = effects_, .ram = ram, .task = task});
}

void EffectDrivers::letter_blur_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kLetterBlurCleanup, task, "Incomplete letter-blur release");
}

std::vector<CapturedSprite> EffectDrivers::letter_blur_draw(GuestRam& ram, std::uint32_t task,
                                                            std::uint32_t phase) const {
  effect_check(phase <= 1, "Invalid original letter-blur draw phase");
  DrawRun draw(effects_, ram, Routine::kLetterBlurDraw);
  // The phase goes to the sandbox in a field of its own, not in argument_word, and must be there
  // before the run. The same value selects the expected stage afterwards.
  draw.sandbox.letter_blur_phase = phase;
  draw.bind(task);
  draw.run(task);
  // In phase 1 the sequence grows with the ring count in the first payload word: 13 rings must end
  // at stage 4 * 13 + 4 = 56. Phase 0 ends at 5 whatever the count.
  const std::uint32_t stage = phase == 1 ? 4 * payload_word(draw.sandbox, 0) + 4 : 5;
  effect_check(draw.sandbox.stage == stage, "Incomplete letter-blur draw sequence");
  // The list is a member of the local draw, not a local variable itself, so a plain return would
  // copy it. The move hands its buffer to the caller, and the emptied sandbox is destroyed on
  // return.
  return std::move(draw.sandbox.capture.sprites);
}

// Masked feedback.

std::uint32_t EffectDrivers::masked_feedback_construct(GuestRam& ram, std::uint32_t heap,
                                                       EffectArguments args) const {
  // The upper limit matches the one masked_feedback_draw applies to the stored count, so the two
  // must be changed together. Zero rings is refused here, although the draw's check would accept
  // it.
  effect_check(args.count() == 5 && args[1] >= 1 && args[1] <= 88,
               "17F008 rings exceed reserved effect slot");
  return run_runner(Id::kMaskedFeedbackConstructor,
                    {.effects = effects_, .ram = ram, .heap = heap, .args = args});
}

void EffectDrivers::masked_feedback_update(GuestRam& ram, std::uint32_t task) const {
  run_runner(Id::kMaskedFeedbackUpdate, {.effects = effects_, .ram = ram, .task = task});
}

void EffectDrivers::masked_feedback_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kMaskedFeedbackCleanup, task, "Incomplete masked-feedback cleanup");
}

MaskedFeedbackCapture EffectDrivers::masked_feedback_draw(GuestRam& ram, std::uint32_t task,
                                                          std::uint32_t field) const {
  effect_check(field <= 1, "Invalid masked-feedback field");
  DrawRun draw(effects_, ram, Routine::kMaskedFeedbackDraw);
  EffectSandbox& sandbox = draw.sandbox;
  sandbox.argument_word = field;
  draw.bind(task);
  // Read after the binding, which the payload address depends on, and before the run, so that an
  // oversized count stops the draw before the routine executes.
  const std::uint32_t rings = payload_word(sandbox, 0);
  effect_check(rings <= 88, "Invalid masked-feedback ring count");
  sandbox.loop_budget = kFeedbackLoopBudget;
  draw.run(task);
  // Stage and sprite count are both tied to the rings: 88 rings must give stage 5 * 88 + 11 = 451
  // and 4 * 88 = 352 sprites, while 0 rings give stage 11 and an empty list.
  effect_check(sandbox.stage == 5 * rings + 11 && sandbox.capture.sprites.size() == 4 * rings,
               "Incomplete masked-feedback draw stream");
  // These values are positional and follow the field order of MaskedFeedbackCapture. Swapping two
  // of its floats would still compile but would put the values in the wrong fields.
  return {sandbox.capture.mask_x, sandbox.capture.mask_y, sandbox.capture.mask_width,
          sandbox.capture.mask_height, std::move(sandbox.capture.sprites)};
}

// Depth particles.

std::uint32_t EffectDrivers::depth_particle_construct(GuestRam& ram, EffectArguments args,
                                                      SourceServices* services) const {
  // At the limit, the header and particle sizes above give 28 + 2502 * 36 = 90100 bytes. A larger
  // count would need more room than the effect's storage reserves.
  effect_check(args.count() == 4 && args[0] >= 1 && args[0] <= 2502,
               "183820 particles exceed reserved effect storage");
  return run_runner(Id::kDepthParticleConstructor,
                    {.effects = effects_, .ram = ram, .args = args, .services = services});
}

void EffectDrivers::depth_particle_update(GuestRam& ram, std::uint32_t task,
                                          SourceServices* services, EffectTrigMemos* memos) const {
  // The memos are optional: without them the runner gets a null tangent memo. When present, it is
  // the same particle_tangents that depth_particle_draw uses, so updates and draws share one memo.
  run_runner(Id::kDepthParticleUpdate,
             {.effects = effects_,
              .ram = ram,
              .task = task,
              .services = services,
              .tangents = memos != nullptr ? &memos->particle_tangents : nullptr});
}

void EffectDrivers::depth_particle_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kDepthParticleCleanup, task, "Incomplete depth-particle cleanup");
}

std::vector<ParticleSprite> EffectDrivers::depth_particle_draw(GuestRam& ram, std::uint32_t task,
                                                               EffectTrigMemos* memos) const {
  std::uint32_t brightness = 0;
  {
    // The brightness routine runs in a sandbox of its own, which the inner block ends before the
    // draw's sandbox is built. No task is bound, and its result is the return value, not a
    // capture.
    EffectSandbox sandbox(effects_, ram, nullptr, Routine::kSpriteBrightness);
    const std::uint32_t args[] = {0, 0};
    brightness = sandbox.run(EffectArguments{args});
  }
  // The brightness has to fit one byte of a packed colour, so 255 is the highest value let through
  // to the draw.
  effect_check(brightness < 256, "Original sprite brightness exceeds packed color byte");
  DrawRun draw(effects_, ram, Routine::kDepthParticleDraw);
  EffectSandbox& sandbox = draw.sandbox;
  sandbox.tangents = memos != nullptr ? &memos->particle_tangents : nullptr;
  sandbox.sprite_brightness = brightness;
  draw.bind(task);
  // At most one sprite per particle, the count the binding read.
  sandbox.capture.particle_sprites.reserve(
      (sandbox.depth_particle_payload_size - kParticlesHeader) / kParticleBytes);
  draw.run(task);
  const std::size_t sprites = sandbox.capture.particle_sprites.size();
  // A particle may yield no sprite, so the sprite count is bounded by the first payload word, not
  // equal to it. The stage must still be one more than the sprites: 7 sprites out of 10 particles
  // end at stage 8.
  effect_check(sandbox.stage == sprites + 1 && sprites <= payload_word(sandbox, 0),
               "Incomplete original depth-particle drawing");
  return std::move(sandbox.capture.particle_sprites);
}

// Ripple.

std::uint32_t EffectDrivers::ripple_construct(GuestRam& ram, EffectArguments args) const {
  // At the limit, the header and strip sizes above give 36 + 11259 * 8 = 90108 bytes. Zero strips
  // is refused as well.
  effect_check(args.count() == 3 && args[1] >= 1 && args[1] <= 11259,
               "1819D0 strips exceed reserved effect storage");
  return run_runner(Id::kRippleConstructor, {.effects = effects_, .ram = ram, .args = args});
}

void EffectDrivers::ripple_update(GuestRam& ram, std::uint32_t task, EffectTrigMemos* memos) const {
  // The sine memo is optional in the same way as the particles' tangent memo: null memos pass a
  // null pointer on to the runner.
  run_runner(Id::kRippleUpdate, {.effects = effects_,
                                 .ram = ram,
                                 .task = task,
                                 .sines = memos != nullptr ? &memos->ripple_sines : nullptr});
}

void EffectDrivers::ripple_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kRippleCleanup, task, "Incomplete ripple cleanup");
}

std::vector<RippleStrip> EffectDrivers::ripple_draw(GuestRam& ram, std::uint32_t task) const {
  DrawRun draw(effects_, ram, Routine::kRippleDraw);
  draw.bind(task);
  // One strip per band, the count the binding read.
  draw.sandbox.capture.ripple_strips.reserve((draw.sandbox.ripple_payload_size - kStripsHeader) /
                                             kStripBytes);
  draw.run(task);
  // The strip count is the payload's second word, at byte 4, whereas the ring effects keep theirs
  // at 0. With 20 strips the stream must end at stage 23.
  effect_check(draw.sandbox.stage == payload_word(draw.sandbox, 4) + 3,
               "Incomplete ripple draw stream");
  return std::move(draw.sandbox.capture.ripple_strips);
}

// Field feedback.

std::uint32_t EffectDrivers::field_feedback_construct(GuestRam& ram, std::uint32_t heap,
                                                      EffectArguments args) const {
  // The limit of 98 rings is repeated in field_feedback_draw, which tests the count stored in the
  // payload; a change to one needs the other.
  effect_check(args.count() == 2 && args[1] >= 1 && args[1] <= 98,
               "17E570 ring count exceeds reserved 400-byte effect slot");
  return run_runner(Id::kFieldFeedbackConstructor,
                    {.effects = effects_, .ram = ram, .heap = heap, .args = args});
}

void EffectDrivers::field_feedback_update(GuestRam& ram, std::uint32_t task) const {
  run_runner(Id::kFieldFeedbackUpdate, {.effects = effects_, .ram = ram, .task = task});
}

void EffectDrivers::field_feedback_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kFieldFeedbackCleanup, task, "Incomplete field-feedback cleanup");
}

std::vector<CapturedSprite> EffectDrivers::field_feedback_draw(GuestRam& ram, std::uint32_t task,
                                                               std::uint32_t page) const {
  effect_check(page <= 1, "Invalid field-feedback page");
  DrawRun draw(effects_, ram, Routine::kFieldFeedbackDraw);
  EffectSandbox& sandbox = draw.sandbox;
  sandbox.argument_word = page;
  draw.bind(task);
  const std::uint32_t rings = payload_word(sandbox, 0);
  effect_check(rings <= 98, "Unsupported feedback ring count");
  sandbox.loop_budget = kFeedbackLoopBudget;
  draw.run(task);
  // For 98 rings the stream must end at stage 5 * 98 + 2 = 492 with 4 * 98 = 392 sprites. The
  // constant is 2 here, against 11 for the masked feedback.
  effect_check(sandbox.stage == 5 * rings + 2 && sandbox.capture.sprites.size() == 4 * rings,
               "Incomplete field-feedback draw stream");
  return std::move(sandbox.capture.sprites);
}

// Shake.

std::uint32_t EffectDrivers::shake_construct(GuestRam& ram, std::uint32_t heap,
                                             EffectArguments args) const {
  effect_check(args.count() == 3, "181F90 expects three source arguments");
  return run_runner(Id::kShakeConstructor,
                    {.effects = effects_, .ram = ram, .heap = heap, .args = args});
}

void EffectDrivers::shake_update(GuestRam& ram, std::uint32_t task,
                                 SourceServices* services) const {
  run_runner(Id::kShakeUpdate,
             {.effects = effects_, .ram = ram, .task = task, .services = services});
}

void EffectDrivers::shake_cleanup(GuestRam& ram, std::uint32_t task) const {
  run_cleanup(ram, Routine::kShakeCleanup, task, "Incomplete shake cleanup");
}

ShakeCapture EffectDrivers::shake_draw(GuestRam& ram, std::uint32_t task) const {
  DrawRun draw(effects_, ram, Routine::kShakeDraw);
  draw.bind(task);
  draw.run(task);
  // Two final stages are accepted, 0 and 4. Any other value means the sequence broke off partway
  // or ran too far.
  effect_check(draw.sandbox.stage == 0 || draw.sandbox.stage == 4, "Incomplete shake draw");
  return draw.sandbox.capture.shake;
}

// Zoom.

std::uint32_t EffectDrivers::zoom_construct(GuestRam& ram, std::uint32_t heap,
                                            std::uint32_t constructor, EffectArguments args) const {
  // As with the expand blur, the address and the count are checked together: 2 words for the short
  // constructor, 5 for the long one.
  effect_check((constructor == Routine::kZoomShortConstructor && args.count() == 2) ||
                   (constructor == Routine::kZoomLongConstructor && args.count() == 5),
               "Unsupported original zoom parameters");
  return run_runner(
      Id::kZoomConstructor,
      {.effects = effects_, .ram = ram, .heap = heap, .args = args, .routine = constructor});
}

void EffectDrivers::zoom_update(GuestRam& ram, std::uint32_t task, std::uint32_t routine) const {
  effect_check(is_routine_of(routine, Routine::kZoomUpdates), "Unknown zoom update");
  run_runner(Id::kZoomUpdate, {.effects = effects_, .ram = ram, .task = task, .routine = routine});
}

void EffectDrivers::zoom_cleanup(GuestRam& ram, std::uint32_t task) const {
  // Zoom tasks come in two variants, so cleanup and draw take the routine from the task's own
  // words, while zoom_update is told it by the caller. The word comes from guest RAM and is
  // therefore checked before anything runs.
  const std::uint32_t routine = routine_word(ram, task, T::kCleanupRoutine);
  effect_check(is_routine_of(routine, Routine::kZoomCleanups), "Unknown zoom cleanup");
  run_cleanup(ram, routine, task, "Incomplete zoom cleanup");
}

ZoomCapture EffectDrivers::zoom_draw(GuestRam& ram, std::uint32_t task) const {
  const std::uint32_t routine = routine_word(ram, task, T::kDrawRoutine);
  effect_check(is_routine_of(routine, Routine::kZoomDraws), "Unknown zoom draw");
  DrawRun draw(effects_, ram, routine);
  draw.bind(task);
  draw.run(task);
  effect_check(draw.sandbox.stage == 4, "Incomplete zoom draw stream");
  return draw.sandbox.capture.zoom;
}

// The screen tasks' draws.

SlideCapture EffectDrivers::screen_slide_draw(GuestRam& ram, std::uint32_t task) const {
  const std::uint32_t routine = routine_word(ram, task, T::kDrawRoutine);
  effect_check(is_routine_of(routine, S::kSlideDraws), "Invalid slide draw callback");
  // Indexed by the routine's position in kSlideDraws, so both lists must keep the same order and
  // length: the routine at position 1 must end at stage 5.
  constexpr std::array<std::uint32_t, 3> kFinalStages = {3, 5, 6};
  // The membership check above ensures that the search finds the routine, which keeps the index
  // inside kFinalStages.
  const std::size_t slide = static_cast<std::size_t>(
      std::find(S::kSlideDraws.begin(), S::kSlideDraws.end(), routine) - S::kSlideDraws.begin());
  DrawRun draw(effects_, ram, routine);
  draw.bind(task);
  draw.run(task);
  effect_check(draw.sandbox.stage == kFinalStages[slide], "Incomplete screen slide draw");
  return draw.sandbox.capture.slide;
}

std::vector<CapturedSprite> EffectDrivers::wind_draw(GuestRam& ram, std::uint32_t task) const {
  DrawRun draw(effects_, ram, S::kWindDraw);
  EffectSandbox& sandbox = draw.sandbox;
  draw.bind(task);
  sandbox.loop_budget = kWindLoopBudget;
  draw.run(task);
  const std::uint32_t mode = payload_word(sandbox, 0);
  // The number of sprites depends on the mode in the first payload word: modes 0 and 1 need 225,
  // modes 2 and 3 need 641, and any higher mode needs 1. This draw is judged by that count alone,
  // not by the stage.
  const std::size_t expected = mode < 2 ? 225 : mode < 4 ? 641 : 1;
  effect_check(sandbox.capture.wind_sprites.size() == expected, "Incomplete wind sprite list");
  return std::move(sandbox.capture.wind_sprites);
}

std::vector<CircleMaskEntry> EffectDrivers::circle_draw(GuestRam& ram, std::uint32_t task) const {
  DrawRun draw(effects_, ram, S::kCircleDraw);
  EffectSandbox& sandbox = draw.sandbox;
  draw.bind(task);
  draw.run(task);
  // The first payload word selects the length: 10 needs 46 entries, any other value 4. The stage
  // must be 3 in both cases, so the count is what tells the two sequences apart.
  const std::size_t expected = payload_word(sandbox, 0) == 10 ? 46 : 4;
  effect_check(sandbox.stage == 3 && sandbox.capture.circle_entries.size() == expected,
               "Incomplete circle pass sequence");
  return std::move(sandbox.capture.circle_entries);
}

std::vector<WipePrimitive> EffectDrivers::screen_wipe_draw(GuestRam& ram,
                                                           std::uint32_t task) const {
  const std::uint32_t routine = routine_word(ram, task, T::kDrawRoutine);
  // Fetching the function first means an address that is no wipe routine throws before a sandbox
  // exists. The function is then handed to run directly, which DrawRun's run has no parameter for,
  // so its steps are written out here.
  const GeneratedEffectRoutine function = screen_wipe_routine(routine);
  EffectSandbox sandbox(effects_, ram, nullptr, routine);
  sandbox.bind_task(task);
  sandbox.loop_budget = kWipeDrawLoopBudget;
  const std::uint32_t args[] = {task, kDrawContext};
  sandbox.run(function, EffectArguments{args});
  // This confirms that the texture setup was completed. The number of primitives is not checked,
  // so the caller must accept a list of any length.
  effect_check(sandbox.stage == 7, "Incomplete screen wipe texture setup");
  return std::move(sandbox.capture.wipe_primitives);
}

// ScreenEffectDrivers.

std::uint32_t EffectDrivers::screen_slide_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                                    EffectArguments args,
                                                    std::uint32_t constructor) {
  effect_check(is_routine_of(constructor, S::kSlideConstructors),
               "Unknown screen slide constructor");
  effect_check(args.count() == 2, "18B040 expects two source arguments");
  return run_runner(Id::kScreenSlideConstructor, {.effects = effects_,
                                                  .ram = pool.ram(),
                                                  .heap = heap,
                                                  .args = args,
                                                  .routine = constructor,
                                                  .pool = &pool});
}

void EffectDrivers::screen_slide_update(const VisualTaskPool& pool, std::uint32_t task) {
  // The routine is read from the task at each update, so if the task's update word changes, the
  // next call follows it. Only the known slide updates are accepted.
  const std::uint32_t routine = routine_word(pool.ram(), task, T::kUpdateRoutine);
  effect_check(is_routine_of(routine, S::kSlideUpdates), "Invalid slide update callback");
  run_runner(
      Id::kScreenSlideUpdate,
      {.effects = effects_, .ram = pool.ram(), .task = task, .routine = routine, .pool = &pool});
}

void EffectDrivers::screen_slide_cleanup(const VisualTaskPool& pool, std::uint32_t task) {
  const std::uint32_t routine = routine_word(pool.ram(), task, T::kCleanupRoutine);
  effect_check(is_routine_of(routine, S::kSlideCleanups), "Invalid slide cleanup callback");
  run_cleanup(pool.ram(), routine, task, "Incomplete screen slide cleanup", &pool);
}

std::uint32_t EffectDrivers::screen_wipe_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                                   EffectArguments args, const WipeFamily& family) {
  // The family supplies the constructor's address and is also passed by pointer, so it has to stay
  // alive for the duration of this call.
  return run_runner(Id::kScreenWipeRegistration, {.effects = effects_,
                                                  .ram = pool.ram(),
                                                  .heap = heap,
                                                  .args = args,
                                                  .routine = family.constructor,
                                                  .family = &family,
                                                  .pool = &pool});
}

void EffectDrivers::screen_wipe_update(const VisualTaskPool& pool, std::uint32_t task,
                                       std::uint32_t routine) {
  run_runner(
      Id::kScreenWipeCleanup,
      {.effects = effects_, .ram = pool.ram(), .task = task, .routine = routine, .pool = &pool});
}

std::uint32_t EffectDrivers::wind_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                            EffectArguments args) {
  effect_check(args.count() == 2, "Unexpected 18EF38 wind arguments");
  return run_runner(Id::kWindConstructor, {.effects = effects_,
                                           .ram = pool.ram(),
                                           .heap = heap,
                                           .args = args,
                                           .routine = S::kWindConstructor,
                                           .pool = &pool});
}

void EffectDrivers::wind_update(const VisualTaskPool& pool, std::uint32_t task) {
  // Wind tasks have several update routines, and the task's own word says which one is current; it
  // is checked against the known list before the runner gets it.
  const std::uint32_t routine = routine_word(pool.ram(), task, T::kUpdateRoutine);
  effect_check(is_routine_of(routine, S::kWindUpdates), "Invalid wind update callback");
  run_runner(
      Id::kWindUpdate,
      {.effects = effects_, .ram = pool.ram(), .task = task, .routine = routine, .pool = &pool});
}

void EffectDrivers::wind_cleanup(const VisualTaskPool& pool, std::uint32_t task) {
  run_cleanup(pool.ram(), S::kWindCleanup, task, "Incomplete original wind cleanup", &pool);
}

std::uint32_t EffectDrivers::circle_construct(const VisualTaskPool& pool, std::uint32_t heap,
                                              EffectArguments args) {
  // The count is tested before args[4] is read. The fifth word must be 8, 9 or 10; other values
  // never reach the runner.
  effect_check(args.count() == 5 && args[4] >= 8 && args[4] <= 10,
               "Unverified 193978 circle mode or arguments");
  return run_runner(Id::kCircleConstructor, {.effects = effects_,
                                             .ram = pool.ram(),
                                             .heap = heap,
                                             .args = args,
                                             .routine = S::kCircleConstructor,
                                             .pool = &pool});
}

void EffectDrivers::circle_update(const VisualTaskPool& pool, std::uint32_t task) {
  // The circle has a single update routine, so the address is a constant, and the task's update
  // word is not consulted as it is for slides and wind.
  run_runner(Id::kCircleUpdate, {.effects = effects_,
                                 .ram = pool.ram(),
                                 .task = task,
                                 .routine = S::kCircleUpdate,
                                 .pool = &pool});
}

void EffectDrivers::circle_cleanup(const VisualTaskPool& pool, std::uint32_t task) {
  run_cleanup(pool.ram(), S::kCircleCleanup, task, "Incomplete circle cleanup", &pool);
}

std::uint32_t EffectDrivers::crash_wipe_construct(const VisualTaskPool& pool, EffectArguments args,
                                                  SourceServices* services) {
  // The crash wipe bypasses run_runner and its transaction: the call goes straight to the port's
  // free function with the pool's RAM. The qualification is needed because this member has the
  // same name and would hide that function.
  return hq7::crash_wipe_construct(pool.ram(), pool, args, services);
}

void EffectDrivers::crash_wipe_update(const VisualTaskPool& pool, std::uint32_t task,
                                      SourceServices* services) {
  hq7::crash_wipe_update(pool.ram(), pool, task, services);
}

void EffectDrivers::crash_wipe_cleanup(const VisualTaskPool& pool, std::uint32_t task) {
  hq7::crash_wipe_cleanup(pool.ram(), pool, task);
}

}  // namespace hq7
