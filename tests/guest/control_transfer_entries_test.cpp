/*
 * Checks which stack and which arguments a control-transfer entry gives to the function it runs. A
 * probe function is registered for the members and answers its own sp, which shows where it was
 * started. Nested members run on the stack of the first nesting level and see a2, while plain ones
 * run on the scratchpad stack and see 0 there. Calls made directly and calls through the router
 * must agree.
 */
#include "guest/control_transfer_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "fixtures/guest_machine.h"
#include "guest/guest_core_families.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::message_of;

// Answers its sp, and notes a2 in guest memory.
std::uint64_t report_stack(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // No frame is reserved, so the sp it answers is exactly the top of the stack it was started on.
  GuestCode g(token, ctx, memory);
  g.store32(0x200000, ctx.w(kA2));
  ctx.set_w(kV0, g.sp());
  return g.ret();
}

TEST(ControlTransferEntries, RunsNestedOrPlainMembersOnTheirStacks) {
  GuestMachine machine;
  ReplacementFamilyRegistry registry;
  GuestCoreFamilies families;
  // The families must be registered before the router is built on the registry and the dispatcher
  // is made from the machine.
  families.register_in(registry);
  StandardSourceCallRouter router(registry);
  machine.parts.router = &router;
  EXPECT_EQ(ControlTransferEntries::nested_members().size(), 25u);
  EXPECT_EQ(ControlTransferEntries::plain_members().size(), 6u);
  for (const std::uint32_t member : ControlTransferEntries::nested_members()) {
    machine.table.add(member, report_stack);
  }
  for (const std::uint32_t member : ControlTransferEntries::plain_members()) {
    machine.table.add(member, report_stack);
  }
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  ControlTransferEntries& entries = families.control_transfer;

  struct Case {
    std::uint32_t target;
    std::uint32_t stack_top;
    std::uint32_t a2_seen;
  };
  // 0x10C8F8 and the story end 0x133F60 are the nested members outside the router's translated
  // set; the router's first step runs the others the same way.
  for (const Case c :
       {Case{0x10C8F8, nested_stack_top(1), 9}, Case{0x124D48, nested_stack_top(1), 9},
        Case{0x133F60, nested_stack_top(1), 9}, Case{0x10D260, kScratchpadStackTop, 0}}) {
    EXPECT_TRUE(entries.handles(c.target));
    // 0xFFFF is neither of the expected values, so a probe that did not run cannot pass.
    machine.ram.store32(0x200000, 0xFFFF);
    const RoutedCall call{dispatcher, router, machine.ram, SourceCall{c.target, 1, 2, 9, 4}};
    // Only the low word is compared, as the address is a 32-bit value in a 64-bit register.
    EXPECT_EQ(static_cast<std::uint32_t>(entries.call(call)), c.stack_top) << std::hex << c.target;
    EXPECT_EQ(machine.ram.load32(0x200000), c.a2_seen) << std::hex << c.target;
    // Through the router as well.
    EXPECT_EQ(static_cast<std::uint32_t>(
                  router.call(dispatcher, machine.ram, c.target, 1, 2, 9, 4, nullptr)),
              c.stack_top);
  }

  // The record-word getter is a plain member without a translation of its own: its load is made
  // by the run.
  constexpr std::uint32_t kGetter = 0x1218F8;
  EXPECT_TRUE(entries.handles(kGetter));
  // The getter reads the word at +4 of the record. Its top bit is set here, so the sign extension
  // to 0xFFFFFFFF8000ABCD can be seen.
  machine.ram.store32(0x200104, 0x8000ABCD);
  const RoutedCall getter{dispatcher, router, machine.ram, SourceCall{kGetter, 0x200100, 2, 9, 4}};
  EXPECT_EQ(entries.call(getter), 0xFFFFFFFF8000ABCDu);
  EXPECT_EQ(router.call(dispatcher, machine.ram, kGetter, 0x200100, 0, 0, 0, nullptr),
            0xFFFFFFFF8000ABCDu);
  EXPECT_EQ(router.call(dispatcher, machine.ram, kGetter, kScratchpadBase, 0, 0, 0, nullptr), 0u);
  // The record starts at the last word of RAM, so the word at +4 is the first one past the end.
  const RoutedCall outside{dispatcher, router, machine.ram, SourceCall{kGetter, kGuestRamSize - 4}};
  EXPECT_EQ(message_of([&] { entries.call(outside); }), kGuestRamOutOfRangeMessage);
  EXPECT_EQ(message_of([&] {
              router.call(dispatcher, machine.ram, kGetter, kGuestRamSize - 4, 0, 0, 0, nullptr);
            }),
            kGuestRamOutOfRangeMessage);
  // The calls that raised have left no transaction open.
  EXPECT_FALSE(machine.ram.in_transaction());

  // Four bytes past a member is not a member: only exact entry addresses are handled.
  EXPECT_FALSE(entries.handles(0x10C8FC));
  const RoutedCall other{dispatcher, router, machine.ram, SourceCall{0x10C8FC}};
  EXPECT_EQ(message_of([&] { entries.call(other); }), "Unrecovered control-transfer entry");
}

}  // namespace
}  // namespace hq7
