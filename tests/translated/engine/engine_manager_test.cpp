/*
 * Runs the manager's per-frame routines on a synthetic manager and checks the words they leave in
 * guest memory. One pair steps a timed wait and reports whether it is still active; the input
 * entry paces the text and starts or ends a hold. Calls that reach the router are recorded, so the
 * hold test can compare their order and arguments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_manager.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::RecordingRouter;
using fixtures::SyntheticManager;
using M = ManagerRecord;

constexpr std::uint32_t kManager = SyntheticManager::kManager;
constexpr std::uint32_t kWait = kManager + M::kWaitRecord;

class EngineManagerTest : public ::testing::Test {
 protected:
  EngineManagerTest() {
    register_manager(machine_.table);
    SyntheticManager::register_stand_ins(machine_.table);
    machine_.parts.router = &router_;
    SyntheticManager::build(machine_.ram);
  }
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0) {
    return NestedGuestCall(machine_.dispatcher(), machine_.ram, entry, a0, 0, 0, 0, nullptr);
  }
  std::vector<std::uint32_t> routed_targets() const {
    std::vector<std::uint32_t> targets;
    for (const auto& c : router_.calls) targets.push_back(c.target);
    return targets;
  }
  GuestRam& ram() { return machine_.ram; }

  GuestMachine machine_;
  RecordingRouter router_;
};

TEST_F(EngineManagerTest, WaitStepCases) {
  struct Case {
    std::uint32_t skippable, frames;
    std::uint16_t pad;
    std::uint32_t after;
    std::uint64_t active;
  };
  // A positive count drops by one per step and 0 stays at 0 without wrapping. 0xFFFFFFFF is -1 and
  // is not counted down. On a skippable wait 0x0100 or 0x2000 sets the count to 0, while 0x0040
  // does nothing.
  const std::vector<Case> cases = {
      {0, 3, 0, 2, 1},
      {0, 1, 0, 0, 0},
      {0, 0, 0x2000, 0, 0},
      {0, 0xFFFFFFFF, 0x2000, 0xFFFFFFFF, 1},  // not skippable: a negative wait never ends
      {1, 0xFFFFFFFF, 0x0040, 0xFFFFFFFF, 1},
      {1, 0xFFFFFFFF, 0x0100, 0, 0},
      {1, 5, 0x2000, 0, 0},
  };
  for (const Case& c : cases) {
    ram().store32(kWait, c.skippable);
    ram().store32(kWait + 4, c.frames);
    ram().store16(kPadRecords + 8, c.pad);
    // The step runs first, and the query then judges the count it left.
    run(0x113818, kWait);
    EXPECT_EQ(ram().load32(kWait + 4), c.after) << c.skippable << " " << c.frames;
    EXPECT_EQ(run(0x113888, kWait), c.active) << c.skippable << " " << c.frames;
  }
}

TEST_F(EngineManagerTest, InputEntryRunsTheTextSpeedDivider) {
  struct Case {
    std::uint32_t frames_per_character, counter;
    std::uint32_t counter_after, permit_after;
  };
  // With 0 frames the counter is ignored and the permit always given. Otherwise the counter goes
  // up by one, and on reaching the limit returns to 0 with a permit: for limit 3, 2 becomes 3 and
  // resets. The 5 over limit 2 shows that passing the limit counts too.
  const std::vector<Case> cases = {
      {0, 7, 7, 1}, {1, 0, 0, 1}, {3, 0, 1, 0}, {3, 2, 0, 1}, {2, 5, 0, 1},
  };
  for (const Case& c : cases) {
    ram().store32(kManager + M::kFramesPerCharacter, c.frames_per_character);
    ram().store32(kManager + M::kTextSpeedCounter, c.counter);
    // Cleared for each case, so a permit of 1 must come from this call.
    ram().store32(kManager + M::kCharacterPermit, 0);
    EXPECT_EQ(run(0x112F78, kManager), 0u);
    EXPECT_EQ(ram().load32(kManager + M::kTextSpeedCounter), c.counter_after)
        << c.frames_per_character << " " << c.counter;
    EXPECT_EQ(ram().load32(kManager + M::kCharacterPermit), c.permit_after)
        << c.frames_per_character << " " << c.counter;
  }
}

TEST_F(EngineManagerTest, InputEntryStartsAndEndsAHold) {
  ram().store16(kPadRecords + 8, 0x0800);
  // Only 0x1133C0 answers 1; the other routed calls return 0.
  router_.handler = [](const GuestCallDispatcher&, GuestRam&, const RecordingRouter::Call& c) {
    return c.target == 0x1133C0 ? 1 : 0;
  };
  ram().store32(SyntheticManager::kModeEntryResult, 1);
  run(0x112F78, kManager);
  EXPECT_EQ(ram().load32(kManager + M::kHoldLatch), 1u);
  EXPECT_EQ(routed_targets(), (std::vector<std::uint32_t>{0x1133C0, 0x15F800, 0x141DA8, 0x112DC0,
                                                          0x114E90, 0x16C998}));
  // Index 4 is the call to 0x114E90 in the list above.
  EXPECT_EQ(router_.calls[4].a0, kManager + M::kScreenLevelRecord);
  EXPECT_EQ(router_.calls[4].a1, 100u);

  // Goes on from the latched hold: with 0x0800 released, the next call has to end it.
  router_.calls.clear();
  ram().store16(kPadRecords + 8, 0);
  run(0x112F78, kManager);
  EXPECT_EQ(ram().load32(kManager + M::kHoldLatch), 0u);
  EXPECT_EQ(routed_targets(), (std::vector<std::uint32_t>{0x112E48, 0x114E50, 0x16C998}));
}

}  // namespace
}  // namespace hq7
