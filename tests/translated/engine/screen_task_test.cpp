#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_manager.h"
#include "guest/manager_record.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::StandInCall;
using M = ManagerRecord;
using Slot = SceneEffectSlot;

constexpr std::uint32_t kReleaseAll = 0x114348;
constexpr std::uint32_t kReleaseByKey = 0x1143B0;
constexpr std::uint32_t kReleaseTask = 0x179D48;
constexpr std::uint32_t kPageSelection = 0x119DF8;
constexpr std::uint32_t kApplyScreenLevel = 0x1358F8;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
constexpr std::uint32_t kTable = kManager + M::kSceneEffectSlots;
constexpr std::uint32_t kPageRecord = 0x300D00;
// A word of a slot's command data, which a release leaves alone.
constexpr std::uint32_t kCommandWord = 16;

// Initialisers are positional: {4, 1, 7, 0x444} means slot 4, active, under key 7, with task
// 0x444.
struct SlotSetting {
  std::uint32_t index;
  std::uint32_t active;
  std::uint32_t key;
  std::uint32_t task;
};

// The index is not checked against the table, so callers keep it below kSceneEffectSlotCount.
constexpr std::uint32_t slot(std::uint32_t index) {
  return kTable + M::kSceneEffectSlotSize * index;
}

class ScreenTaskTest : public ::testing::Test {
 protected:
  ScreenTaskTest() {
    register_screen_task(m_.table());
    register_manager(m_.table());
    m_.stand_ins.add(m_.table(), kReleaseTask);
    m_.stand_ins.add(m_.table(), kPageSelection, 1);
    m_.stand_ins.add(m_.table(), kApplyScreenLevel, 0x1234);
    // The release routines receive only the slot table's address, so they reach the page record
    // through this manager word.
    ram().store32(kManager + M::kPageRecord, kPageRecord);
  }

  GuestRam& ram() { return m_.ram(); }
  // Every slot marked, with command data; the given ones active or not under their key.
  void set_slots(const std::vector<SlotSetting>& settings) {
    // The whole table is reset before the given settings go in, so a slot left active by one case
    // cannot leak into the next.
    for (std::uint32_t i = 0; i < M::kSceneEffectSlotCount; ++i) {
      ram().store32(slot(i) + Slot::kActive, 0);
      ram().store32(slot(i) + Slot::kKey, 0);
      ram().store32(slot(i) + Slot::kTask, 0);
      ram().store32(slot(i) + Slot::kMarked, 1);
      // The value differs per slot, 0xC0DE04 for slot 4, so a store that lands in a neighbouring
      // slot shows up as well as a cleared one.
      ram().store32(slot(i) + kCommandWord, 0xC0DE00 + i);
    }
    for (const SlotSetting& s : settings) {
      ram().store32(slot(s.index) + Slot::kActive, s.active);
      ram().store32(slot(s.index) + Slot::kKey, s.key);
      ram().store32(slot(s.index) + Slot::kTask, s.task);
    }
  }
  void set_page(std::uint32_t active, std::uint32_t selection) {
    ram().store32(kPageRecord + 4, active);
    ram().store32(kPageRecord + 8, selection);
  }
  // Tasks come in the order of the calls, so comparing the list checks the order of release as
  // well as which slots were released.
  std::vector<std::uint32_t> released_tasks() const {
    std::vector<std::uint32_t> tasks;
    for (const StandInCall& call : m_.stand_ins.calls_to(kReleaseTask)) tasks.push_back(call.a0);
    return tasks;
  }
  // Indices come out ascending, so expected lists have to be written in ascending order too.
  std::vector<std::uint32_t> active_slots() {
    std::vector<std::uint32_t> active;
    for (std::uint32_t i = 0; i < M::kSceneEffectSlotCount; ++i) {
      if (ram().load32(slot(i) + Slot::kActive) != 0) active.push_back(i);
    }
    return active;
  }

  EngineRoutineMachine m_;
};

TEST_F(ScreenTaskTest, ReleaseByKeyReleasesEveryActiveSlotOfTheKey) {
  struct Case {
    const char* what;
    std::vector<SlotSetting> slots;
    std::uint32_t key;
    std::vector<std::uint32_t> released;
    std::vector<std::uint32_t> still_active;
  };
  const Case cases[] = {
      {"two slots of the key, one of another",
       {{1, 1, 7, 0x111}, {2, 1, 8, 0x222}, {4, 1, 7, 0x444}},
       7,
       {0x111, 0x444},
       {2}},
      {"an inactive slot of the key is ignored",
       {{3, 0, 7, 0x333}, {5, 1, 7, 0x555}},
       7,
       {0x555},
       {}},
      {"the first and the last slot", {{0, 1, 9, 0x100}, {9, 1, 9, 0x900}}, 9, {0x100, 0x900}, {}},
      {"no slot of the key", {{6, 1, 2, 0x666}}, 3, {}, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_slots(c.slots);
    set_page(0, 0);
    // Without this, released_tasks would also return the tasks released by the cases before.
    m_.stand_ins.clear_log();
    // The answer is 0 whatever was released, because set_page(0, 0) leaves the page inactive.
    EXPECT_EQ(m_.run(kReleaseByKey, kTable, c.key), 0u);
    EXPECT_EQ(released_tasks(), c.released);
    EXPECT_EQ(active_slots(), c.still_active);
    for (const SlotSetting& s : c.slots) {
      // Both conditions count: slot 3 in the second case has key 7 but is inactive, so its mark
      // stays 1. A released slot loses its active word and its mark but keeps its task word.
      const bool released = s.active != 0 && s.key == c.key;
      EXPECT_EQ(ram().load32(slot(s.index) + Slot::kMarked), released ? 0u : 1u) << s.index;
      EXPECT_EQ(ram().load32(slot(s.index) + Slot::kTask), s.task);
      EXPECT_EQ(ram().load32(slot(s.index) + kCommandWord), 0xC0DE00 + s.index);
    }
  }
}

TEST_F(ScreenTaskTest, ReleaseByKeyAnswersThePageSelectionTest) {
  struct Case {
    std::uint32_t page_active;
    std::int32_t selection_answer;
    std::uint64_t result;
    bool asks_selection;
  };
  // An inactive page gives 0 without asking, even though the scripted answer is 1. With an active
  // page the selection test is called once and its answer is the result.
  const Case cases[] = {{0, 1, 0, false}, {1, 1, 1, true}, {1, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_active * 10 + c.selection_answer);
    set_slots({{2, 1, 4, 0x222}});
    set_page(c.page_active, 0);
    m_.stand_ins.script(kPageSelection, {c.selection_answer});
    m_.stand_ins.clear_log();
    EXPECT_EQ(m_.run(kReleaseByKey, kTable, 4), c.result);
    const std::vector<StandInCall> selection = m_.stand_ins.calls_to(kPageSelection);
    // The count must hold before selection[0] is read, hence an assertion that ends the test.
    ASSERT_EQ(selection.size(), c.asks_selection ? 1u : 0u);
    if (c.asks_selection) {
      EXPECT_EQ(selection[0].a0, kPageRecord);
    }
  }
}

TEST_F(ScreenTaskTest, ReleaseAllReleasesEachKeyOnceInSlotOrder) {
  set_slots(
      {{0, 1, 5, 0x100}, {2, 1, 9, 0x300}, {3, 1, 5, 0x400}, {6, 0, 9, 0x700}, {9, 1, 9, 0xA00}});
  // With the page active, each release by key ends in the selection test: once per key.
  set_page(1, 1);
  m_.stand_ins.clear_log();
  m_.run(kReleaseAll, kTable);
  // Slot 0 brings up key 5, which releases slots 0 and 3. Slot 2 then brings up key 9, which
  // releases slots 2 and 9. Slots 3 and 9 are inactive when their own turn comes, so no key is
  // released twice.
  EXPECT_EQ(released_tasks(), (std::vector<std::uint32_t>{0x100, 0x400, 0x300, 0xA00}));
  EXPECT_EQ(m_.stand_ins.calls_to(kPageSelection).size(), 2u);
  EXPECT_EQ(active_slots(), std::vector<std::uint32_t>{});
  EXPECT_EQ(ram().load32(slot(6) + Slot::kMarked), 1u);
}

TEST(ScreenTaskResume, EveryRoutineResumesAtTheReturnOfEachCall) {
  using Callee = fixtures::ResumeCase::Callee;
  // Slots 1 and 8 under key 5, slot 4 under key 6.
  const auto slots = [](GuestRam& ram) {
    for (const auto& [index, key] :
         {std::pair<std::uint32_t, std::uint32_t>{1, 5}, {4, 6}, {8, 5}}) {
      ram.store32(slot(index) + Slot::kActive, 1);
      ram.store32(slot(index) + Slot::kKey, key);
      ram.store32(slot(index) + Slot::kTask, 0x100 * index);
    }
  };
  const std::vector<Callee> page_test = {{0x10FB38, {static_cast<std::int32_t>(kManager)}},
                                         {0x1134C0, {static_cast<std::int32_t>(kPageRecord)}},
                                         {0x119DE8, {1}},
                                         {kPageSelection, {1}}};
  std::vector<Callee> release = page_test;
  release.push_back({kReleaseTask, {}});
  const fixtures::ResumeCase cases[] = {
      {"release by key", kReleaseByKey, {kTable, 5}, release, {}, slots, 6},
      {"release all", kReleaseAll, {kTable}, release, {kReleaseByKey}, slots, 11},
      {"screen level",
       0x114EE8,
       {kManager + M::kScreenLevelRecord, kManager},
       {{kApplyScreenLevel, {9}}},
       {},
       nullptr,
       1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_screen_task), std::vector<std::string>{});
}

TEST_F(ScreenTaskTest, ArgumentCopyMovesEightWordsUpByOne) {
  constexpr std::uint32_t kSource = 0x301000;
  constexpr std::uint32_t kDestination = 0x301100;
  // Ten words are prepared though eight are copied: the destination words at offsets 0 and 36 act
  // as guards on either side of the copied range, 4 to 32.
  for (std::uint32_t i = 0; i < 10; ++i) {
    ram().store32(kSource + 4 * i, 0x50500000 + i);
    ram().store32(kDestination + 4 * i, 0xEEEEEEEE);
  }
  m_.run(0x113C88, kDestination, kSource);
  EXPECT_EQ(ram().load32(kDestination), 0xEEEEEEEEu);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ram().load32(kDestination + 4 + 4 * i), 0x50500000 + i) << i;
  }
  EXPECT_EQ(ram().load32(kDestination + 36), 0xEEEEEEEEu);
}

TEST_F(ScreenTaskTest, ScreenLevelCommandSetsBothLevelsAndApplies) {
  using L = ScreenLevelRecord;
  constexpr std::uint32_t kRecord = kManager + M::kScreenLevelRecord;
  constexpr std::uint32_t kLevelWord = 0x301200;
  // The two levels start different from each other and from 72, so each store is seen separately.
  // The raised word is set to show that the command leaves it alone.
  ram().store32(kRecord + L::kCurrent, 100);
  ram().store32(kRecord + L::kSaved, 40);
  ram().store32(kRecord + L::kRaised, 1);
  ram().store32(kLevelWord, 72);
  m_.stand_ins.clear_log();
  // The second argument is the address of the level, not the level itself, and the result is
  // whatever the apply routine answered.
  EXPECT_EQ(m_.run(0x114EE8, kRecord, kLevelWord), 0x1234u);
  EXPECT_EQ(ram().load32(kRecord + L::kCurrent), 72u);
  EXPECT_EQ(ram().load32(kRecord + L::kSaved), 72u);
  EXPECT_EQ(ram().load32(kRecord + L::kRaised), 1u);
  const std::vector<StandInCall> applied = m_.stand_ins.calls_to(kApplyScreenLevel);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].a0, 72u);
}

TEST_F(ScreenTaskTest, WordGetterReturnsTheWordSignExtended) {
  ram().store32(0x301300, 0x80000004);
  // Bit 31 is set, so the upper half fills with ones; a zero-extending load would give
  // 0x0000000080000004.
  EXPECT_EQ(m_.run(0x114B28, 0x301300), 0xFFFFFFFF80000004u);
}

}  // namespace
}  // namespace hq7
