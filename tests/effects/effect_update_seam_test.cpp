/*
 * Checks which tasks update_effect_tasks steps and which refusal each one ends in, without
 * carrying out an effect. Every case fills a fresh guest memory with a pool of tasks, runs one
 * update and compares the message, which is empty when no task is stepped. A wrong payload address
 * is reported before the routine is, for those routines whose payload is checked.
 */
#include "effects/effect_update_seam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using S = EffectUpdateSlots;

constexpr std::uint32_t kPool = 0x320000;
constexpr std::uint32_t kHeap = kEffectTaskHeap;

std::uint32_t task(std::uint32_t slot) { return EffectTaskPool::task(kPool, slot); }

// The defaults describe an active, unpaused task with payload 0, so a case that gives just a slot
// and a routine places a task ready to be stepped.
struct PlacedTask {
  std::uint32_t slot;
  std::uint32_t routine;
  std::uint32_t payload = 0;
  std::uint32_t active = 1;
  std::uint32_t paused = 0;
};

struct UpdateCase {
  const char* what;
  std::vector<PlacedTask> tasks;
  std::string message;
};

std::string unrecovered(const char* routine) {
  return std::string("Unrecovered ScenePack effect source ") + routine;
}

// Payload areas are indexed from the first effect slot, not from slot 0. Passing a neighbouring
// slot's number gives a well-formed address that belongs to the wrong task.
constexpr std::uint32_t generic(std::uint32_t slot) {
  return S::generic_payload(kHeap, slot - S::kFirstEffect);
}

TEST(UpdateEffectTasks, WalksTheEffectSlotsAndRefusesEveryUpdateRoutine) {
  const UpdateCase cases[] = {
      {"no tasks", {}, ""},
      {"tasks that are not stepped",
       {{13, 0x17E288, 0, 0}, {14, 0x17E288, 0, 1, 1}, {15, 0}, {22, 0, 0, 1, 0}},
       ""},
      {"the transitions and the slots past the effects are not walked",
       {{0, 0x17E288}, {12, 0x17E288}, {23, 0x17E288}, {32, 0x181020}, {33, 0x17F7F0}},
       ""},
      {"a flash", {{13, 0x17E288}}, unrecovered("0x17e288")},
      {"a mesh in the last effect slot", {{22, 0x17C598}}, unrecovered("0x17c598")},
      {"a particle in any payload", {{16, 0x1833F8, 0x12345678}}, unrecovered("0x1833f8")},
      {"a tint in its area", {{17, 0x181020, generic(17)}}, unrecovered("0x181020")},
      {"a tint outside its area", {{17, 0x181020, generic(16)}}, kUnexpectedTaskHeapMessage},
      {"an unknown routine in the area", {{13, 0x123456, generic(13)}}, unrecovered("0x123456")},
      {"an unknown routine outside it", {{13, 0x123456, 0}}, kUnexpectedTaskHeapMessage},
      {"a grade filter in its allocation",
       {{18, 0x1814C0, S::grade_filter_payload(kHeap, 5)}},
       unrecovered("0x1814c0")},
      {"a grade filter in the generic area",
       {{18, 0x1814C0, generic(18)}},
       kGradeFilterAllocationMessage},
      {"an expand blur in its allocation",
       {{19, 0x182E90, S::expand_blur_payload(kHeap, 6)}},
       unrecovered("0x182e90")},
      {"an expand blur in the generic area",
       {{19, 0x182F70, generic(19)}},
       kExpandBlurAllocationMessage},
      {"slot order decides", {{14, 0x17E288}, {13, 0x123456, 0}}, kUnexpectedTaskHeapMessage},
      {"a letter blur among the letters",
       {{23, 0x17E288}, {27, 0x17F7F0}},
       unrecovered("0x17f7f0")},
      {"a paused letter blur", {{27, 0x17F7F0, 0, 1, 1}}, ""},
      {"a letter blur in an effect slot is an unknown update",
       {{20, 0x17F7F0, generic(20)}},
       unrecovered("0x17f7f0")},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam ram;
    ram.store32(EffectTaskPool::kAddressWord, kPool);
    // Tasks are stored in the order the case lists them. In the slot order case 14 is written
    // before 13, yet slot 13's message is expected, so the walk cannot depend on the order of
    // placement.
    for (const PlacedTask& placed : c.tasks) {
      ram.store32(task(placed.slot) + EffectTask::kActive, placed.active);
      ram.store32(task(placed.slot) + EffectTask::kPaused, placed.paused);
      ram.store32(task(placed.slot) + EffectTask::kUpdateRoutine, placed.routine);
      ram.store32(task(placed.slot) + EffectTask::kPayload, placed.payload);
    }
    SourceServices services;
    EXPECT_EQ(message_of([&] { update_effect_tasks(ram, kHeap, services); }), c.message);
  }
}

TEST(UpdateEffectTasks, DoesNothingWithoutAPool) {
  GuestRam ram;
  // Tasks at address 0 would be stepped if the pool word were taken as a pool.
  ram.store32(EffectTaskPool::task(0, 13) + EffectTask::kActive, 1);
  ram.store32(EffectTaskPool::task(0, 13) + EffectTask::kUpdateRoutine, 0x17E288);
  SourceServices services;
  // The budget counts memory accesses. Of 100 units 99 remain, which covers the load of the pool
  // word and nothing more. Looking at even one task would lower it further.
  ram.open_budget(100);
  update_effect_tasks(ram, kHeap, services);
  EXPECT_EQ(ram.budget_remaining(), 99u);
  ram.close_budget();
}

}  // namespace
}  // namespace hq7
