/*
 * Checks the table that maps guest entry addresses to translated functions. Entries may be added
 * in any order, find answers a miss with nullptr while at throws, and a refused registration
 * leaves the table as it was.
 */
#include "guest/translated_function_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// The tests compare only the addresses of these two functions and never run them.
std::uint64_t first(CallerToken, GuestContext&, GuestMemory&) { return 1; }
std::uint64_t second(CallerToken, GuestContext&, GuestMemory&) { return 2; }

TEST(TranslatedFunctionTable, FindsEntriesOnlyAtTheirFirstInstruction) {
  TranslatedFunctionTable table;
  table.add(0x10D260, second);
  table.add(0x100000, first);
  table.add(0x1FFFF8, first);
  table.add(0x10D268, second);  // an alias of a group served by one implementation
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.find(0x100000), &first);
  EXPECT_EQ(table.find(0x10D260), &second);
  EXPECT_EQ(table.find(0x10D268), &second);
  EXPECT_EQ(table.find(0x1FFFF8), &first);
  // This address lies between two registered entries, so a lookup that settled for the nearest
  // lower entry would fail here.
  EXPECT_EQ(table.find(0x10D264), nullptr);
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.find(0xFFFFFFFF), nullptr);
  EXPECT_EQ(table.find(1), nullptr);
}

TEST(TranslatedFunctionTable, KeepsEveryEntryOfAProductSizedTable) {
  TranslatedFunctionTable table;
  // Neighbours get different functions, so a lookup that lands one entry off is noticed.
  for (std::uint32_t i = 0; i < 1110; ++i) table.add(0x100000 + 0x40 * i, i % 2 ? first : second);
  EXPECT_EQ(table.size(), 1110u);
  for (std::uint32_t i = 0; i < 1110; ++i) {
    EXPECT_EQ(table.find(0x100000 + 0x40 * i), i % 2 ? &first : &second) << i;
    EXPECT_EQ(table.find(0x100000 + 0x40 * i + 4), nullptr) << i;
  }
}

TEST(TranslatedFunctionTable, RegistrationFaultsAndMissesNameTheAddress) {
  TranslatedFunctionTable table;
  table.add(0x10D260, first);
  EXPECT_THROW(table.add(0x10D260, second), std::logic_error);
  EXPECT_EQ(message_of([&] { table.add(0x10D260, second); }),
            "Translated function registered twice at 0x10d260");
  EXPECT_EQ(message_of([&] { table.add(0x10D300, nullptr); }),
            "Null translated function for 0x10d300");
  // Entries have to be multiples of 4, and 0x10D302 is 2 past one.
  EXPECT_EQ(message_of([&] { table.add(0x10D302, first); }),
            "Translated function entry 0x10d302 is not word aligned");
  EXPECT_THROW(table.at(0x10D264), std::out_of_range);
  EXPECT_EQ(message_of([&] { table.at(0x10D264); }), "No translated function at 0x10d264");
  // After four refused registrations the first function is still in place and alone.
  EXPECT_EQ(table.find(0x10D260), &first);
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace hq7
