#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kOptionQuery = 0x175F78;

std::vector<std::uint8_t> image(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// The option query answers 0 for every option and changes nothing, in a plain run (no routing, as
// on a card worker thread) and through the router's translated set alike.
TEST(EffectTaskRoutines, TheOptionQueryAnswersZeroAndChangesNothing) {
  fixtures::GuestMachine machine;
  register_effect_task_routines(machine.table);
  ReplacementFamilyRegistry registry;
  StandardSourceCallRouter router(registry);
  machine.parts.router = &router;
  machine.ram.store32(0x300000, 0x12345678);
  const std::vector<std::uint8_t> before = image(machine.ram);
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  for (const std::uint32_t option : {0u, 15u, 20u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(call_guest_plain(dispatcher, machine.ram, kOptionQuery, option, 0, nullptr), 0u);
    EXPECT_EQ(router.call(dispatcher, machine.ram, kOptionQuery, option, 0, 0, 0, nullptr), 0u);
  }
  EXPECT_EQ(image(machine.ram), before);
}

}  // namespace
}  // namespace hq7
