/*
 * Checks that the start address of a stack access decides where it goes. From 0x1FFF000 up it uses
 * the frame's private window, which costs no budget and leaves RAM and journal alone; below that
 * it is an ordinary guest memory access, charged and journaled.
 */
#include "guest/guest_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

// Catches only out_of_range; an exception of another type escapes and fails the test.
template <typename F>
void expect_message(F&& action, const char* message) {
  try {
    action();
    ADD_FAILURE() << "expected: " << message;
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

TEST(ScalarStackAccess, TopPageIsThePortsPrivateWindow) {
  GuestRam ram;
  ScalarStackFrame frame(ram);
  GuestTransaction transaction(ram);
  NativeAccessBudget budget(ram, 10);
  // The window index is the address less 0x1FFF000, here 0xFFC, and the lowest byte, 0xD4, is
  // stored first.
  ScalarStackAccess::write(frame, 0x1FFFFFC, 0xA1B2C3D4, 4);
  EXPECT_EQ(frame.window[0xFFC], 0xD4);
  EXPECT_EQ(frame.window[0xFFF], 0xA1);
  EXPECT_EQ(ScalarStackAccess::read(frame, 0x1FFFFFC, 4), 0xA1B2C3D4u);
  EXPECT_EQ(ScalarStackAccess::read(frame, 0x1FFF000, 8), 0u);
  EXPECT_EQ(ScalarStackAccess::read(frame, 0x1FFFFFD, 0), 0u);
  EXPECT_EQ(ram.bytes()[0x1FFFFFC], 0);
  EXPECT_EQ(ram.budget_remaining(), 10u);
  EXPECT_TRUE(ram.journal().empty());
}

TEST(ScalarStackAccess, WindowAccessThatDoesNotFitIsRefused) {
  GuestRam ram;
  ScalarStackFrame frame(ram);
  // Offset 0xFFD plus 4 is 0x1001, one byte past the window.
  expect_message([&] { ScalarStackAccess::write(frame, 0x1FFFFFD, 1, 4); },
                 "Native scalar stack write");
  expect_message([&] { ScalarStackAccess::read(frame, 0x1FFFFF9, 8); }, "Native scalar stack read");
  // Far above the window: still the window's rule, not guest memory.
  expect_message([&] { ScalarStackAccess::read(frame, 0x70000000, 4); },
                 "Native scalar stack read");
  EXPECT_EQ(frame.window[0xFFD], 0);
}

TEST(ScalarStackAccess, BelowTheWindowIsCheckedJournaledGuestMemory) {
  GuestRam ram;
  ScalarStackFrame frame(ram);
  GuestTransaction transaction(ram);
  NativeAccessBudget budget(ram, 10);
  // The access starts below the window, so all eight bytes go to RAM for a single charge. The top
  // byte, 0x11, lands at 0x1FFF003 in RAM while window[3] stays 0.
  ScalarStackAccess::write(frame, 0x1FFEFFC, 0x1122334455667788ull, 8);  // reaches the window page
  EXPECT_EQ(ram.budget_remaining(), 9u);
  ASSERT_EQ(ram.journal().size(), 2u);
  EXPECT_EQ(ram.journal()[0].page_index, 0x1FFEu);
  EXPECT_EQ(ram.journal()[1].page_index, 0x1FFFu);
  EXPECT_EQ(ScalarStackAccess::read(frame, 0x1FFEFFC, 4), 0x55667788u);
  EXPECT_EQ(ram.bytes()[0x1FFF003], 0x11);
  EXPECT_EQ(frame.window[3], 0);
  transaction.rollback();
  EXPECT_EQ(ram.load32(0x1FFEFFC), 0u);
}

}  // namespace
}  // namespace hq7
