/*
 * Checks the limits EffectSandbox puts on one guest effect routine: the memory it may touch, the
 * calls and tail jumps it may make, how often it may loop, and how it must return. A sandbox is
 * built from the registered routines, the guest memory and a routine address, then given a task or
 * a heap where the case needs one. Tests call its accessors directly or run a scripted body in
 * place of the routine. A refusal is compared as a message, and an accepted run as an empty
 * string. Blocks within a test share memory, so later ones see earlier stores unless a transaction
 * took them back.
 */
#include "effects/sandbox/effect_sandbox.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "effects/ports/visual_trig.h"
#include "effects/sandbox/sandbox_services.h"
#include "fixtures/effect_machine.h"
#include "fixtures/effect_routine_kit.h"
#include "fixtures/executable_data.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::EffectCode;
using fixtures::EffectMachine;
using fixtures::message_of;
using fixtures::ScriptedEffectBody;
using S = EffectSandbox;
using T = EffectTask;

// The address given to a sandbox selects the effect whose limits apply. These values also reach
// the expected messages: a transfer from kExpandbandUpdate + 8 is reported as 0x184768, so
// changing one means changing the literal texts below.
constexpr std::uint32_t kExpandbandConstructor = 0x184690;
constexpr std::uint32_t kExpandbandUpdate = 0x184760;
constexpr std::uint32_t kExpandbandDraw = 0x1847A8;
constexpr std::uint32_t kExpandbandCleanup = 0x1848B8;
constexpr std::uint32_t kWindUpdate = 0x18F230;
constexpr std::uint32_t kRippleUpdate = 0x181BC8;
constexpr std::uint32_t kLetterBlurCleanup = 0x17FE98;

// GoogleTest builds a new fixture for each test, so routines added to machine_ and words stored
// through ram() do not carry over from one test to the next.
class EffectSandboxTest : public testing::Test {
 protected:
  EffectSandboxTest() { machine_.effects.add_routine(kRoutine, fixtures::scripted_effect_routine); }

  GuestRam& ram() { return machine_.ram; }
  // Runs the scripted body as routine kRoutine, or as another routine registered for it.
  std::uint32_t run(EffectSandbox& sandbox, const fixtures::EffectBody& body,
                    std::vector<std::uint32_t> args = {}) {
    // The body is not an argument of the sandbox's run, which only gets the shared scripted
    // routine. This object links the two, so it has to live until the run has returned.
    const ScriptedEffectBody scripted(body);
    return sandbox.run(fixtures::scripted_effect_routine, EffectArguments{args});
  }
  // A mode-zero task in slot 13 + k with its payload word.
  std::uint32_t place_task(std::uint32_t k, std::uint32_t payload) {
    const std::uint32_t task = EffectMachine::task(13 + k);
    ram().store32(task + T::kActive, 1);
    ram().store32(task + T::kPayload, payload);
    return task;
  }

  static constexpr std::uint32_t kRoutine = kExpandbandUpdate;
  EffectMachine machine_{false};
};

TEST_F(EffectSandboxTest, ARunMustComeBackToTheSentinelWithItsStack) {
  // The third argument is the memory the run may write. Passing nullptr there, as the draw tests
  // do, makes the run read-only.
  S sandbox(machine_.effects, ram(), &ram(), kRoutine);
  // The arguments arrive sign-extended in $a0 to $t3.
  EXPECT_EQ(run(sandbox,
                [](EffectCode& g) {
                  // The eighth argument, 0x80000000, must fill the upper half of $t3 with ones:
                  // 0xFFFFFFFF ^ 5 gives 0xFFFFFFFA. Zero extension would leave the upper half 0
                  // and the result 5.
                  g.set(kV0, static_cast<std::uint32_t>(g.c.r(kT3) >> 32) ^ g.w(kA0));
                  return g.ret(kRoutine + 8);
                },
                {5, 0, 0, 0, 0, 0, 0, 0x80000000}),
            0xFFFFFFFAu);
  const struct {
    const char* what;
    fixtures::EffectBody body;
  } cases[] = {
      {"$sp not restored",
       [](EffectCode& g) {
         // The frame of 16 bytes is opened and never closed, so the return address is right and
         // only $sp differs.
         g.frame(-16);
         return g.ret(kRoutine + 8);
       }},
      {"another return address",
       [](EffectCode& g) {
         g.set(kRa, 0x3FF008);
         return g.ret(kRoutine + 8);
       }},
      {"inside a delay slot",
       [](EffectCode& g) {
         // The return is completed first and the flag raised afterwards, so the delay slot is the
         // one thing wrong with the final state.
         const std::uint64_t result = g.ret(kRoutine + 8);
         g.c.delay_slot = 1;
         return result;
       }},
  };
  for (const auto& c : cases) {
    // Each case gets its own sandbox, so nothing left by a refused run can influence the next
    // message.
    S fresh(machine_.effects, ram(), &ram(), kRoutine);
    EXPECT_EQ(message_of([&] { run(fresh, c.body); }), kCallbackReturnMessage) << c.what;
  }
  // $a0 to $t3 hold eight arguments, so the ninth has no register. The body would return properly,
  // which leaves the argument count as the only cause of the refusal.
  S nine(machine_.effects, ram(), &ram(), kRoutine);
  EXPECT_EQ(message_of([&] {
              run(
                  nine, [](EffectCode& g) { return g.ret(0); }, std::vector<std::uint32_t>(9));
            }),
            kTooManyArgumentsMessage);
}

// Every access is checked over its full width, so each range is probed once inside and once with a
// read that starts inside but ends past it.
TEST_F(EffectSandboxTest, ReadsServeTheStackTaskPayloadAndTheEffectsDeclaredRanges) {
  const std::uint32_t payload = EffectTaskHeap::generic(EffectMachine::kHeap, 0);
  const std::uint32_t task = place_task(0, payload);
  ram().store32(payload + 8, 0xAABBCCDD);
  S sandbox(machine_.effects, ram(), &ram(), kRoutine);
  sandbox.bind_task(task);
  // Eight bytes at 0x1FFF0F8 end exactly at 0x1FFF100 and are served. The same width one byte
  // higher would end at 0x1FFF101 and is refused.
  sandbox.write(0x1FFF0F8, 0x1122334455667788, 8);
  EXPECT_EQ(sandbox.read(0x1FFF0F8, 8), 0x1122334455667788u);
  EXPECT_EQ(message_of([&] { sandbox.read(0x1FFF0F9, 8); }), kUndeclaredReadMessage);
  // Offset 44 is the task's payload word and its four bytes end at 48. A read at offset 45 would
  // run to 49.
  EXPECT_EQ(sandbox.read(task + 44, 4), payload);
  EXPECT_EQ(message_of([&] { sandbox.read(task + 45, 4); }), kUndeclaredReadMessage);
  // The expandband's payload is 12 bytes; its constants 16 bytes at 0x237640.
  EXPECT_EQ(sandbox.read(payload + 8, 4), 0xAABBCCDDu);
  EXPECT_EQ(message_of([&] { sandbox.read(payload + 12, 4); }), kUndeclaredReadMessage);
  // Offset 12 lies inside the 16 bytes of constants, but eight bytes from there end at 20, so a
  // valid start is not enough.
  EXPECT_EQ(message_of([&] { sandbox.read(0x237640 + 12, 8); }), kUndeclaredReadMessage);
  EXPECT_EQ(message_of([&] { sandbox.read(0x237290, 4); }), kUndeclaredReadMessage);

  // The address just refused to the expandband is readable for the wind, so the ranges belong to
  // the effect and not to the sandbox as a whole. The width still counts: four bytes pass and
  // eight do not.
  S wind(machine_.effects, ram(), &ram(), kWindUpdate);
  EXPECT_EQ(wind.read(0x237290, 4), fixtures::EffectGameValues::kRandomScaleBits);
  EXPECT_EQ(message_of([&] { wind.read(0x237290, 8); }), kUndeclaredReadMessage);

  S letter(machine_.effects, ram(), nullptr, 0x17FE70);
  // The phase is set on the sandbox and never stored in guest memory, so the read below must be
  // answered from this field. The expandband sandbox refuses the same address.
  letter.letter_blur_phase = 1;
  EXPECT_EQ(letter.read(S::kLetterBlurPhaseWord, 4), 1u);
  EXPECT_EQ(message_of([&] { sandbox.read(S::kLetterBlurPhaseWord, 4); }), kUndeclaredReadMessage);
}

TEST_F(EffectSandboxTest, WritesReachOnlyTheStackAndInAWritableRunTheTaskAndPayload) {
  const std::uint32_t payload = EffectTaskHeap::generic(EffectMachine::kHeap, 0);
  const std::uint32_t task = place_task(0, payload);
  S draw(machine_.effects, ram(), nullptr, kExpandbandDraw);
  draw.bind_task(task);
  // The stack is the sandbox's own array, with 0x1FFF000 at index 0. The value is stored low byte
  // first, so stack[0] holds the 5, and the guest word at that address stays 0.
  draw.write(0x1FFF000, 5, 4);
  EXPECT_EQ(draw.stack[0], 5);
  // Binding a task makes it readable, but without write memory even its own done word cannot be
  // stored.
  EXPECT_EQ(message_of([&] { draw.write(task + T::kDone, 1, 4); }), kUndeclaredWriteMessage);
  EXPECT_EQ(ram().load32(0x1FFF000), 0u);

  S update(machine_.effects, ram(), &ram(), kRoutine);
  update.bind_task(task);
  // The transaction shows that an accepted write goes through the guest memory's normal
  // bookkeeping: the payload's 4 KiB page becomes dirty, and the rollback brings the word back to
  // 0.
  GuestTransaction transaction(ram());
  update.write(payload + 4, 0x1234, 4);
  EXPECT_TRUE(ram().page_dirty(payload >> 12));
  EXPECT_EQ(message_of([&] { update.write(payload + 12, 1, 4); }), kUndeclaredWriteMessage);
  EXPECT_EQ(message_of([&] { update.write(task + 46, 1, 4); }), kUndeclaredWriteMessage);
  transaction.rollback();
  EXPECT_EQ(ram().load32(payload + 4), 0u);

  // The two refusals have different causes. 0x1FFF008 is in the stack but not on a 16-byte
  // boundary, while 0x1FFF100 is aligned but lies past the last quadword, which starts at
  // 0x1FFF0F0.
  EXPECT_EQ(message_of([&] { update.store_quadword(0x1FFF008, 1, 2); }),
            kQuadwordDestinationMessage);
  EXPECT_EQ(message_of([&] { update.store_quadword(0x1FFF100, 1, 2); }),
            kQuadwordDestinationMessage);
  update.store_quadword(0x1FFF0F0, 1, 2);
  // The second value is the upper half and lands eight bytes up. Read as four 32-bit words, the
  // halves 1 and 2 become 1, 0, 2, 0.
  EXPECT_EQ(update.read(0x1FFF0F8, 8), 2u);
  EXPECT_EQ(update.read_rgba(0x1FFF0F0), (RgbaWords{1, 0, 2, 0}));
  EXPECT_EQ(message_of([&] { update.read_rgba(0x1FFF0F4); }), kRgbaPointerMessage);
  // 0x237640 is aligned and is a range the expandband may read with read(), yet it is refused as a
  // colour pointer, so being declared readable does not make an address valid here.
  EXPECT_EQ(message_of([&] { update.read_rgba(0x237640); }), kRgbaPointerMessage);
}

// No task is bound, so the budget is the one the sandbox starts with. Each call to loop is one
// backward edge from + 0x20 to + 0x10; 32 of them pass and the 33rd is refused.
TEST_F(EffectSandboxTest, TheLoopBudgetAdmitsAsManyEdgesAsItHolds) {
  for (const int edges : {32, 33}) {
    S sandbox(machine_.effects, ram(), &ram(), kRoutine);
    const std::string message = message_of([&] {
      run(sandbox, [edges](EffectCode& g) {
        for (int i = 0; i < edges; ++i) g.loop(kRoutine + 0x20, kRoutine + 0x10);
        return g.ret(kRoutine + 0x28);
      });
    });
    EXPECT_EQ(message, edges == 32 ? "" : kBoundedLoopsMessage) << edges;
  }
}

TEST_F(EffectSandboxTest, BindingSetsEachEffectsLimitsFromItsPayload) {
  const std::uint32_t task = EffectMachine::task(14);
  const std::uint32_t workspace = kEffectSlotWorkspaces + 0x16000;
  ram().store32(task + T::kPayload, workspace);
  ram().store32(workspace + 4, 11259);
  // For a count of 11259 the budget is 2 * 11259 + 128 = 22646 and the size 8 * 11259 + 36 =
  // 90108. That still fits in 0x16000 = 90112 bytes. One more entry would need 90116, so bind_task
  // refuses 11260.
  S ripple(machine_.effects, ram(), &ram(), kRippleUpdate);
  ripple.bind_task(task);
  EXPECT_EQ(ripple.loop_budget, 22646);
  EXPECT_EQ(ripple.payload_size(), 90108u);
  ram().store32(workspace + 4, 11260);
  S too_many(machine_.effects, ram(), &ram(), kRippleUpdate);
  EXPECT_EQ(message_of([&] { too_many.bind_task(task); }), kRippleAllocationMessage);

  // The particles keep their count in the first word, where the ripple has it at offset 4. With
  // 2502 entries the payload takes 36 * 2502 + 28 = 90100 bytes, again just under 90112.
  ram().store32(workspace, 2502);
  S particles(machine_.effects, ram(), &ram(), 0x183B10);
  particles.bind_task(task);
  EXPECT_EQ(particles.loop_budget, 8 * 2502 + 128);
  EXPECT_EQ(particles.payload_size(), 36u * 2502 + 28);

  const std::uint32_t letter = EffectMachine::task(25);
  const std::uint32_t letter_payload = letter_blur_payload_address(2);
  ram().store32(letter + T::kPayload, letter_payload);
  // The count of 13 gives a payload of 12 + 4 * 13 = 64 bytes, where the first 12 include the
  // field's address at offset 8. That address must be kLetterBlurField itself; four bytes further
  // is refused when the task is bound.
  ram().store32(letter_payload, 13);
  ram().store32(letter_payload + 8, kLetterBlurField);
  S blur(machine_.effects, ram(), &ram(), 0x17F7F0);
  blur.bind_task(letter);
  EXPECT_EQ(blur.letter_blur_payload_size, 64u);
  EXPECT_EQ(blur.letter_blur_field, kLetterBlurField);
  EXPECT_EQ(blur.loop_budget, 400);
  ram().store32(letter_payload + 8, kLetterBlurField + 4);
  S wrong_field(machine_.effects, ram(), &ram(), 0x17F7F0);
  EXPECT_EQ(message_of([&] { wrong_field.bind_task(letter); }), kLetterBlurFieldAllocationMessage);

  // The work block's index has to match the task's slot, so slot 3 cannot use block 2. Slot 10 is
  // refused for its slot, although block 0 would not match it either.
  const std::uint32_t wind_task = EffectMachine::task(3);
  ram().store32(wind_task + T::kPayload, wipe_work_address(2));
  S wind(machine_.effects, ram(), &ram(), kWindUpdate);
  EXPECT_EQ(message_of([&] { wind.bind_task(wind_task); }), kMismatchedWipeWorkMessage);
  ram().store32(EffectMachine::task(10) + T::kPayload, wipe_work_address(0));
  S far(machine_.effects, ram(), &ram(), kWindUpdate);
  EXPECT_EQ(message_of([&] { far.bind_task(EffectMachine::task(10)); }), kWindTaskSlotMessage);

  S low(machine_.effects, ram(), &ram(), kRoutine);
  EXPECT_EQ(message_of([&] { low.bind_task(0x23FFFC); }), kInvalidTaskMessage);
  // A payload must stay clear of the memory the sandbox handles separately. Here it would start 40
  // bytes into its own task. Below, 12 bytes from 0x1FFEFF8 would end at 0x1FFF004, four bytes
  // into the stack.
  ram().store32(task + T::kPayload, task + 40);
  S overlapping(machine_.effects, ram(), &ram(), kRoutine);
  EXPECT_EQ(message_of([&] { overlapping.bind_task(task); }), kInvalidPayloadMessage);
  ram().store32(task + T::kPayload, 0x1FFEFF8);
  S wrapping(machine_.effects, ram(), &ram(), kRoutine);
  EXPECT_EQ(message_of([&] { wrapping.bind_task(task); }), kInvalidPayloadMessage);
}

// The bodies drive transfer, call and tail_jump one rule at a time. The messages name the site and
// the target, so they show which transfer was refused as well as why.
TEST_F(EffectSandboxTest, TransfersFollowTheirProtocol) {
  S sandbox(machine_.effects, ram(), &ram(), kRoutine);
  const struct {
    const char* what;
    fixtures::EffectBody body;
    std::string message;
  } cases[] = {
      {"a transfer inside its delay slot",
       [](EffectCode& g) {
         // Nothing sets $ra to the return address here, so this call would fail the ABI check too.
         // The delay-slot message shows that this check comes first.
         g.c.delay_slot = 1;
         g.c.pc = 0x179B58;
         return g.s.transfer(nullptr, g.c, 0x179B58, kRoutine + 8, kRoutine + 16,
                             TransferKind::Call);
       },
       kTransferDelaySlotMessage},
      {"an indirect jump",
       [](EffectCode& g) {
         g.c.pc = 0x123400;
         return g.s.transfer(nullptr, g.c, 0x123400, kRoutine + 8, 0, TransferKind::IndirectJump);
       },
       "expandband 0x184768 -> 0x123400 unknown call ABI"},
      {"a call whose $ra is not its site + 8",
       [](EffectCode& g) {
         // The return address passed to transfer is the correct site + 8, kRoutine + 0x10. Only
         // the register disagrees, at + 0x14, so the register itself must be compared.
         g.set(kRa, kRoutine + 0x14);
         g.c.pc = 0x179B58;
         return g.s.transfer(nullptr, g.c, 0x179B58, kRoutine + 8, kRoutine + 16,
                             TransferKind::Call);
       },
       "expandband 0x184768 -> 0x179b58 unknown call ABI"},
      {"a GS call of an update",
       [](EffectCode& g) {
         static_cast<void>(g.call(kRoutine + 0x30, 0x176C48));
         return g.ret(0);
       },
       "expandband 0x184790 -> 0x176c48 unknown leaf"},
      {"a tail jump into a setter from no listed site",
       [](EffectCode& g) { return g.tail_jump(kRoutine + 0x30, 0x179C68); },
       "expandband 0x184790 -> 0x179c68 unknown release"},
      {"a leaf that is not generated",
       [](EffectCode& g) {
         // The address refused above as a tail jump is allowed as a call. The refusal now comes
         // later, from the lookup of a routine that nobody registered.
         static_cast<void>(g.call(kRoutine + 0x30, 0x179C68));
         return g.ret(0);
       },
       "No native service registered for effect_routine_179C68"},
  };
  for (const auto& c : cases) {
    S fresh(machine_.effects, ram(), &ram(), kRoutine);
    EXPECT_EQ(message_of([&] { run(fresh, c.body); }), c.message) << c.what;
  }
}

TEST_F(EffectSandboxTest, ACleanupReleasesOnlyItsOwnPayloadFromItsOwnSite) {
  machine_.effects.add_routine(kExpandbandCleanup, fixtures::scripted_effect_routine);
  const std::uint32_t payload = EffectTaskHeap::generic(EffectMachine::kHeap, 0);
  const std::uint32_t task = place_task(0, payload);
  // Both passes jump from the same listed site, so only $a0 differs. An address four bytes into
  // the payload is not the payload, and released must stay false after the refusal.
  for (const std::uint32_t a0 : {payload, payload + 4}) {
    S cleanup(machine_.effects, ram(), &ram(), kExpandbandCleanup);
    cleanup.bind_task(task);
    const std::string message = message_of([&] {
      run(cleanup, [a0](EffectCode& g) {
        g.set(kA0, a0);
        return g.tail_jump(kExpandbandCleanup + 16, kReleaseRoutine);
      });
    });
    EXPECT_EQ(message, a0 == payload ? "" : "expandband 0x1848c8 -> 0x17a5f8 unknown release");
    EXPECT_EQ(cleanup.released, a0 == payload);
  }

  // The letter blur releases its field first, and only then its payload.
  const std::uint32_t letter = EffectMachine::task(23);
  const std::uint32_t letter_payload = letter_blur_payload_address(0);
  ram().store32(letter + T::kPayload, letter_payload);
  ram().store32(letter_payload, 1);
  ram().store32(letter_payload + 8, kLetterBlurField);
  // Both variants end with the same tail jump and the same $a0. Whether the field was released
  // before is the only difference, so it alone decides if the payload's release is accepted.
  const auto release = [&](bool field_first) {
    S cleanup(machine_.effects, ram(), &ram(), kLetterBlurCleanup);
    cleanup.bind_task(letter);
    return message_of([&] {
      run(cleanup, [&](EffectCode& g) {
        if (field_first) {
          g.set(kA0, kLetterBlurField);
          g.frame(-16);
          // The call overwrites $ra, so it is saved on the sandbox stack and loaded again
          // afterwards. Without that, the final tail jump would not lead back to the address the
          // run expects.
          g.store(0, g.w(kSp), g.w(kRa));
          if (!g.call(kLetterBlurCleanup + 8, kReleaseRoutine)) return g.result;
          g.set(kRa, static_cast<std::uint32_t>(g.load(0, g.w(kSp))));
          g.frame(16);
        }
        g.set(kA0, letter_payload);
        return g.tail_jump(0x17FEBC, kReleaseRoutine);
      });
    });
  };
  // The text starts with expandband for the letter blur as well, and for the wind further down. It
  // does not tell which effect was running; the site address does.
  EXPECT_EQ(release(false), "expandband 0x17febc -> 0x17a5f8 unknown release");
  EXPECT_EQ(release(true), "");
}

TEST_F(EffectSandboxTest, AServedSetterTailJumpStoresInTheSettersDelaySlot) {
  constexpr std::uint32_t kGradeFilterUpdate = 0x1814C0;
  const std::uint32_t payload = EffectTaskHeap::area(EffectMachine::kHeap, 1280, 80, 0);
  const std::uint32_t task = place_task(0, payload);
  S update(machine_.effects, ram(), &ram(), kGradeFilterUpdate);
  update.bind_task(task);
  // No routine is registered at 0x179C68 in this test, so the sandbox itself must carry out the
  // store: $a1 = 1 goes to the done word of the task in $a0.
  run(update,
      [task](EffectCode& g) {
        g.set(kA0, task);
        g.set(kA1, 1);
        return g.tail_jump(0x181600, 0x179C68);
      },
      {task, 0});
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);

  // The wind's update hides its task through a served jump; read-only, the jump is refused.
  const std::uint32_t wind = EffectMachine::task(0);
  ram().store32(wind + T::kActive, 1);
  ram().store32(wind + T::kPayload, wipe_work_address(0));
  const VisualTaskPool pool(machine_.dispatcher, machine_.router, ram(), nullptr);
  // The writable pass goes first and sets the hidden word. The read-only pass is then refused, and
  // the check after the loop sees the 1 that the first pass stored.
  for (const bool writable : {true, false}) {
    S sandbox(machine_.effects, ram(), writable ? &ram() : nullptr, kWindUpdate, &pool);
    sandbox.bind_task(wind);
    const std::string message = message_of([&] {
      run(sandbox, [wind](EffectCode& g) {
        g.set(kA0, wind);
        return g.tail_jump(0x18F2F0, 0x17A198);
      });
    });
    EXPECT_EQ(message, writable ? "" : "expandband 0x18f2f0 -> 0x17a198 unknown release");
  }
  EXPECT_EQ(ram().load32(wind + T::kHidden), 1u);
}

TEST_F(EffectSandboxTest, AllocationsFollowTheConstructorsTags) {
  machine_.effects.add_routine(kExpandbandConstructor, fixtures::fake_constructor);
  machine_.effects.add_routine(0x17F008, fixtures::fake_constructor);
  const std::uint32_t args[] = {7, 0};
  {
    S constructor(machine_.effects, ram(), &ram(), kExpandbandConstructor);
    // The heap has to be set before a constructor runs, because the payload's address is computed
    // from it. The sandbox further down leaves it unset and is refused.
    constructor.heap = EffectMachine::kHeap;
    // Leaving the block without a commit takes the constructor's writes back, so slot 13 is free
    // again for what follows.
    GuestTransaction transaction(ram());
    const std::uint32_t task = constructor.run(EffectArguments{args});
    EXPECT_EQ(task, EffectMachine::task(13));
    EXPECT_EQ(constructor.payload, EffectTaskHeap::generic(EffectMachine::kHeap, 0));
    EXPECT_EQ(ram().load32(constructor.payload), 7u);
  }
  S without_heap(machine_.effects, ram(), &ram(), kExpandbandConstructor);
  EXPECT_EQ(message_of([&] { without_heap.run(EffectArguments{args}); }), kInvalidHeapMessage);

  // A nonzero first word marks slot 13 as taken, which pushes the next allocation to slot 14.
  ram().store32(EffectMachine::task(13), 1);
  S masked(machine_.effects, ram(), &ram(), 0x17F008);
  masked.heap = EffectMachine::kHeap;
  // The size for a width of 88 is 4 * 88 + 48 = 400 bytes. Slot 14 is the second effect slot, so
  // its payload lies one such size past the start of the area at heap + 0x2000.
  masked.feedback_payload_size = 4 * 88 + 48;
  const std::uint32_t masked_args[] = {0, 88};
  EXPECT_EQ(masked.run(EffectArguments{masked_args}), EffectMachine::task(14));
  EXPECT_EQ(masked.payload, EffectMachine::kHeap + 0x2000 + 400);

  // Out of its constructor, or with the task taken, the allocation is refused.
  S update(machine_.effects, ram(), &ram(), kRoutine);
  EXPECT_EQ(message_of([&] {
              run(update, [](EffectCode& g) {
                static_cast<void>(g.call(kRoutine + 0x10, 0x179B58));
                return g.ret(0);
              });
            }),
            kTaskAllocationMessage);
}

// Each row pairs a routine with a service it may not use and expects that service's own message.
// The wind may draw random words, as the next test shows, so its row is refused only because the
// run has no write memory.
TEST_F(EffectSandboxTest, EachServiceServesOnlyTheRoutinesThatUseIt) {
  const struct {
    std::uint32_t routine;
    bool writable;
    std::uint32_t target;
    std::string message;
  } cases[] = {
      {kExpandbandDraw, false, 0x17A6E8, kRandomWordMessage},
      {kWindUpdate, false, 0x17A6E8, kRandomWordMessage},
      {kRoutine, true, 0x17A8B0, kRandomLeafMessage},
      {kRoutine, true, 0x17A9C8, kRandomRangeMessage},
      {kRoutine, true, 0x183968, kParticleResetMessage},
      {kRoutine, true, 0x1F0838, kRippleSineMessage},
      {kRoutine, true, 0x1F08F0, kParticleTangentMessage},
      {kRoutine, true, 0x135858, kSpriteBrightnessMessage},
      {kRoutine, true, 0x179C80, kScreenUpdateMessage},
      {kWindUpdate, false, 0x13D098, kScreenUpdateMessage},
      {kRoutine, true, 0x1769E0, kLetterBlurFieldSizeMessage},
      {kRoutine, true, 0x17A5F8, kLetterBlurFieldReleaseMessage},
      {kRoutine, true, 0x17A560, kAllocationAbiMessage},
  };
  for (const auto& c : cases) {
    // Several rows share a routine, and the fixture has already added kRoutine, so a routine is
    // registered only when it is not there yet.
    machine_.effects.find(c.routine) == nullptr
        ? machine_.effects.add_routine(c.routine, fixtures::scripted_effect_routine)
        : void();
    S sandbox(machine_.effects, ram(), c.writable ? &ram() : nullptr, c.routine);
    const std::uint32_t target = c.target;
    const std::uint32_t routine = c.routine;
    EXPECT_EQ(message_of([&] {
                run(sandbox, [target, routine](EffectCode& g) {
                  g.frame(-16);
                  g.store(routine, g.w(kSp), g.w(kRa));
                  static_cast<void>(g.call(routine + 0x10, target));
                  return g.ret(0);
                });
              }),
              c.message)
        << std::hex << c.routine << " -> " << c.target;
  }
}

TEST_F(EffectSandboxTest, TheRippleUpdatesSineAndTheWindsRandomWordAreServed) {
  S ripple(machine_.effects, ram(), &ram(), kRippleUpdate);
  const std::uint32_t served = run(ripple, [](EffectCode& g) {
    g.frame(-16);
    g.store(kRippleUpdate, g.w(kSp), g.w(kRa));
    // The phase goes in through $f12 and the sine comes back in $f0. Its raw bits are copied to
    // $v0 so that the run returns them and they can be compared exactly with the port's.
    g.set_f(12, 1.0f);
    static_cast<void>(g.call(kRippleUpdate + 0x10, 0x1F0838));
    g.set(kRa, static_cast<std::uint32_t>(g.load(kRippleUpdate + 0x18, g.w(kSp))));
    g.frame(16);
    g.set(kV0, g.c.fpr[0]);
    return g.ret(kRippleUpdate + 0x20);
  });
  EXPECT_EQ(served, visual_sine(ram(), std::bit_cast<std::uint32_t>(1.0f)));

  // The word at 0x237280 moves on when a random number is drawn. Comparing it shows that the call
  // had its effect on guest memory, whatever value it returned.
  const std::uint32_t index_before = ram().load32(0x237280);
  S wind(machine_.effects, ram(), &ram(), kWindUpdate);
  run(wind, [](EffectCode& g) {
    g.frame(-16);
    g.store(kWindUpdate, g.w(kSp), g.w(kRa));
    static_cast<void>(g.call(kWindUpdate + 0x10, 0x17A6E8));
    g.set(kRa, static_cast<std::uint32_t>(g.load(kWindUpdate + 0x18, g.w(kSp))));
    g.frame(16);
    return g.ret(kWindUpdate + 0x20);
  });
  EXPECT_NE(ram().load32(0x237280), index_before);
}

TEST_F(EffectSandboxTest, ALeafMustComeBackToItsCallsReturnAddress) {
  machine_.effects.add_routine(0x179C68, fixtures::scripted_effect_routine);
  S sandbox(machine_.effects, ram(), &ram(), kRoutine);
  // The same body runs as the caller and as the leaf; the leaf returns through a changed $ra.
  EXPECT_EQ(message_of([&] {
              run(sandbox, [](EffectCode& g) {
                // The program counter tells the two roles apart. The leaf returns four bytes past
                // the address its call set, and the call must notice that instead of letting the
                // caller go on.
                if (g.c.pc == 0x179C68) {
                  g.set(kRa, g.w(kRa) + 4);
                  return g.ret(0x179C68);
                }
                static_cast<void>(g.call(kRoutine + 0x10, 0x179C68));
                return g.ret(0);
              });
            }),
            kLeafReturnMessage);
}

TEST_F(EffectSandboxTest, AServedCallThatChangesTheTrigTablesIsFollowedByThePortsResults) {
  // The random leaf stands for any served call that writes guest memory: it writes the tangent
  // kernel's first coefficient into the trigonometry tables, between the tangents of a run that
  // a memo serves. Every tangent must be the port's under the tables as they are when it is
  // asked for: in that run, and in the next, after the frame's transaction has put the tables
  // back.
  constexpr std::uint32_t kUpdate = 0x183B10;
  constexpr std::uint32_t kRandomLeaf = 0x17A8B0;
  constexpr std::uint32_t kCoefficient = VisualTrigData::kTangentCoefficients;
  const std::uint32_t original = ram().load32(kCoefficient);
  const std::uint32_t changed = std::bit_cast<std::uint32_t>(0.25f);
  const std::uint32_t a = std::bit_cast<std::uint32_t>(0.5f);
  const std::uint32_t b = std::bit_cast<std::uint32_t>(-0.75f);
  // Computes the expected bits straight from the port, with the coefficient swapped in for just
  // one call and put back, so working out the expectations leaves the tables as they were.
  const auto port = [&](std::uint32_t coefficient, std::uint32_t phase) {
    ram().store32(kCoefficient, coefficient);
    const std::uint32_t result = visual_tangent(ram(), phase);
    ram().store32(kCoefficient, original);
    return result;
  };
  const std::uint32_t a_before = port(original, a);
  const std::uint32_t a_after = port(changed, a);
  const std::uint32_t b_before = port(original, b);
  const std::uint32_t b_after = port(changed, b);
  // If the new coefficient did not alter both tangents, a stale memo entry would go unnoticed and
  // the comparisons below would prove nothing.
  ASSERT_NE(a_after, a_before);
  ASSERT_NE(b_after, b_before);
  machine_.effects.add_routine(kRandomLeaf, fixtures::scripted_effect_routine);

  VisualTrigMemo memo(true);
  // The tangents of a run, asked for in turn; a zero phase calls the leaf instead.
  const auto tangents_of = [&](std::vector<std::uint32_t> phases) {
    std::vector<std::uint32_t> results;
    S sandbox(machine_.effects, ram(), &ram(), kUpdate);
    // The memo outlives each sandbox, so results from the first run are still in it when the
    // second one starts.
    sandbox.tangents = &memo;
    run(sandbox, [&](EffectCode& g) {
      if (g.c.pc == kRandomLeaf) {
        // This store goes directly to guest memory, past the sandbox's write check, because the
        // tables are in neither the task nor the payload.
        g.s.write_memory->store32(kCoefficient, changed);
        return g.ret(kRandomLeaf);
      }
      g.frame(-16);
      g.store(kUpdate, g.w(kSp), g.w(kRa));
      for (const std::uint32_t phase : phases) {
        g.set_f(12, phase);
        static_cast<void>(g.call(kUpdate + 0x10, phase == 0 ? kRandomLeaf : 0x1F08F0));
        if (phase != 0) results.push_back(g.c.fpr[0]);
      }
      g.set(kRa, static_cast<std::uint32_t>(g.load(kUpdate + 0x18, g.w(kSp))));
      g.frame(16);
      return g.ret(kUpdate + 0x20);
    });
    return results;
  };
  {
    GuestTransaction frame(ram());
    // The phase a is asked for on both sides of the change. A memo that kept its first answer
    // would return a_before twice.
    EXPECT_EQ(tangents_of({a, 0, a, b}), (std::vector{a_before, a_after, b_after}));
  }
  ASSERT_EQ(ram().load32(kCoefficient), original);
  // The last tangents computed for a and b used the changed table. Both must be worked out again
  // now that the transaction's end has restored the coefficient.
  EXPECT_EQ(tangents_of({b, a}), (std::vector{b_before, a_before}));
}

TEST(SandboxEffects, RoutinesMapToTheirEffectsAndTheWipeFamilies) {
  EXPECT_EQ(sandbox_effect_of(0x184690), SandboxEffect::kExpandband);
  EXPECT_EQ(sandbox_effect_of(0x17E570), SandboxEffect::kFieldFeedback);
  EXPECT_EQ(sandbox_effect_of(0x17EA98), SandboxEffect::kFieldFeedback);
  EXPECT_EQ(sandbox_effect_of(0x1944A8), SandboxEffect::kCircle);
  EXPECT_EQ(sandbox_effect_of(0x190190), SandboxEffect::kScreenWipe);
  EXPECT_EQ(sandbox_effect_of(0x1358A8), SandboxEffect::kBackgroundBlend);
  EXPECT_EQ(wipe_family_of(0x190190), &kWipeFamilies[4]);
  EXPECT_EQ(wipe_family_of(0x18D9F0), &kWipeFamilies[2]);
  // Only the exact entry address finds a family: 0x18D9F0 does, and the next instruction, four
  // bytes on, gives nullptr.
  EXPECT_EQ(wipe_family_of(0x18D9F4), nullptr);
  EXPECT_TRUE(is_effect_constructor(0x18FF90));
  EXPECT_FALSE(is_effect_constructor(0x1900B0));
  EXPECT_TRUE(is_screen_task_effect(sandbox_effect_of(0x18B040)));
  EXPECT_FALSE(is_screen_task_effect(sandbox_effect_of(0x17F670)));
  // The table sizes are pinned, so adding or removing an entry has to be matched here on purpose.
  EXPECT_EQ(kDeclaredReads.size(), 27u);
  EXPECT_EQ(kServedCalls.size(), 24u);
  EXPECT_EQ(kReleaseEdges.size(), 15u);
  EXPECT_EQ(kSetterTailJumps.size(), 12u);
  // The setter at 0x179C60 stores the phase.
  EXPECT_EQ(kTaskSetters[4].entry, 0x179C60u);
  EXPECT_EQ(kTaskSetters[4].offset, EffectTask::kPhase);
}

}  // namespace
}  // namespace hq7
