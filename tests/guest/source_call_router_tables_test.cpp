/*
 * The router's constant tables are checked as data, without routing a call. Some tests look at
 * whole tables: row counts, strict order, no address in two tables, and stubs placed between their
 * routine and the next. Others look up chosen addresses together with near misses, so a row that
 * is off by one step shows up. Two helpers prepare the data: one reduces five tables to plain
 * address lists, the other folds the stub rows into one mapping for each command routine. The last
 * tests cover the regions that decide which translated routines belong to the route set.
 */
#include "guest/source_call_router_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hq7 {
namespace {

// The keys stay in the order of the table's rows, because the sorting test judges that order. The
// name appears only in failure messages.
struct KeyedTable {
  std::string name;
  std::vector<std::uint32_t> keys;
};

// The sorting, overlap and route-member tests see only the tables listed here, so a new table
// needs an entry here and a larger count in the constructor call.
std::vector<KeyedTable> keyed_tables() {
  std::vector<KeyedTable> tables(5);
  tables[0].name = "VirtualSlotStubTable";
  for (const auto& row : virtual_slot_stub_table()) tables[0].keys.push_back(row.stub);
  tables[1].name = "ZeroResultTable";
  // The two iterators come from separate calls, so zero_result_table() has to give access to the
  // same storage each time.
  tables[1].keys.assign(zero_result_table().begin(), zero_result_table().end());
  tables[2].name = "ConstantResultTable";
  for (const auto& row : constant_result_table()) tables[2].keys.push_back(row.routine);
  tables[3].name = "CommandStubForwardTable";
  for (const auto& row : command_stub_forward_table()) tables[3].keys.push_back(row.stub);
  tables[4].name = "direct served addresses";
  for (const auto& row : direct_served_addresses()) tables[4].keys.push_back(row.address);
  return tables;
}

// Many stubs share a routine. The first row of a routine sets its mapping, and each later row must
// agree with it. As a std::map the result is ordered by routine address, which the stub placement
// test uses to find the next routine.
std::map<std::uint32_t, StubArgumentMapping> command_routines() {
  std::map<std::uint32_t, StubArgumentMapping> routines;
  for (const auto& row : command_stub_forward_table()) {
    const auto [it, inserted] = routines.emplace(row.command_routine, row.mapping);
    EXPECT_TRUE(inserted || it->second == row.mapping)
        << "stubs of " << std::hex << row.command_routine << " disagree on their mapping";
  }
  return routines;
}

// These counts are exact, so a row added or dropped has to be matched here. The 1423 forwarding
// rows fold into 66 routines.
TEST(SourceCallRouterTables, HoldTheStatedNumberOfRows) {
  EXPECT_EQ(virtual_slot_stub_table().size(), 41u);
  EXPECT_EQ(zero_result_table().size(), 325u);
  EXPECT_EQ(constant_result_table().size(), 32u);
  EXPECT_EQ(command_stub_forward_table().size(), 1423u);
  EXPECT_EQ(command_routines().size(), 66u);
  EXPECT_EQ(direct_served_addresses().size(), 36u);
}

// Each comparison adds 0 or 1. The expected counts add up to 39 + 19 + 7 + 1 = 66, the number of
// routines, so no routine is left with a mapping outside these four.
TEST(SourceCallRouterTables, CommandRoutinesCountedByMapping) {
  std::size_t a1_a2 = 0, a3_a2 = 0, a2_a2 = 0, a2_a3 = 0;
  for (const auto& [routine, mapping] : command_routines()) {
    a1_a2 += mapping == kForwardA1A2;
    a3_a2 += mapping == kForwardA3A2;
    a2_a2 += mapping == kForwardA2A2;
    a2_a3 += mapping == kForwardA2A3;
  }
  EXPECT_EQ(a1_a2, 39u);
  EXPECT_EQ(a3_a2, 19u);
  EXPECT_EQ(a2_a2, 7u);
  EXPECT_EQ(a2_a3, 1u);
}

TEST(SourceCallRouterTables, EveryTableIsSortedWithoutDuplicates) {
  for (const KeyedTable& table : keyed_tables()) {
    // With greater_equal the search stops at the first neighbours where the left key is not
    // smaller, so it finds both a wrong order and a repeated key.
    EXPECT_TRUE(std::adjacent_find(table.keys.begin(), table.keys.end(), std::greater_equal<>()) ==
                table.keys.end())
        << table.name;
  }
}

// Compares each pair of tables once, ten pairs for five tables. std::set_intersection needs sorted
// input, so this result means something only while the sorting test above passes.
TEST(SourceCallRouterTables, NoAddressIsInTwoTables) {
  const std::vector<KeyedTable> tables = keyed_tables();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    for (std::size_t j = i + 1; j < tables.size(); ++j) {
      std::vector<std::uint32_t> shared;
      std::set_intersection(tables[i].keys.begin(), tables[i].keys.end(), tables[j].keys.begin(),
                            tables[j].keys.end(), std::back_inserter(shared));
      // The message is built only when the check fails, and then shared has at least one element
      // for front() to read.
      EXPECT_TRUE(shared.empty()) << tables[i].name << " and " << tables[j].name << " share "
                                  << std::hex << shared.front();
    }
  }
}

// A routine the route set names as a member must not also be answered by a table; of the
// translated routines a region keeps out of the set, exactly the four natively served ones are
// served by another step.
TEST(SourceCallRouterTables, ListedRouteMembersAreServedByNoTable) {
  std::set<std::uint32_t> served;
  for (const KeyedTable& table : keyed_tables())
    served.insert(table.keys.begin(), table.keys.end());
  std::set<std::uint32_t> excepted_but_served;
  for (const TranslatedRouteRegion& region : translated_route_regions()) {
    for (std::uint32_t address : region.listed) {
      // What a listed address means depends on the rule: under kOnly it is a member, under
      // kAllExcept it is left out. A listed address that a table serves is therefore acceptable
      // only under kAllExcept.
      if (!served.contains(address)) continue;
      EXPECT_EQ(region.rule, RouteRegionRule::kAllExcept) << std::hex << address;
      excepted_but_served.insert(address);
    }
  }
  EXPECT_EQ(excepted_but_served, (std::set<std::uint32_t>{0x1114F0, 0x111560, 0x120768, 0x12C808}));
  for (std::uint32_t address : excepted_but_served) {
    // Being served is not enough: each of the four has to come from the direct table and not from
    // one of the others.
    ASSERT_NE(find_direct_served_address(address), nullptr) << std::hex << address;
  }
}

// The command routines whose stubs the router answers with 0 instead of forwarding them.
TEST(SourceCallRouterTables, ZeroAnsweredCommandRoutinesHaveNoForwardRow) {
  const auto routines = command_routines();
  for (std::uint32_t routine : {0x122680u, 0x126FC0u, 0x130348u, 0x133180u}) {
    EXPECT_TRUE(is_zero_result_routine(routine)) << std::hex << routine;
    // The map is built from the forwarding rows, so a routine missing from it has no stub that is
    // forwarded.
    EXPECT_FALSE(routines.contains(routine)) << std::hex << routine;
  }
}

// Stub arrays sit right after their command routine, so a mistyped stub address shows up as one
// that falls before its routine or past the next one.
TEST(SourceCallRouterTables, CommandStubsLieBetweenTheirRoutineAndTheNext) {
  const auto routines = command_routines();
  for (const CommandStubForward& row : command_stub_forward_table()) {
    const auto it = routines.find(row.command_routine);
    ASSERT_NE(it, routines.end());
    EXPECT_GT(row.stub, row.command_routine) << std::hex << row.stub;
    // The routine with the highest address has no next one to bound its stubs. For the others both
    // bounds hold: stub 0x122978 lies above its routine 0x122900 and below 0x122BF0, which is
    // itself a routine.
    if (std::next(it) != routines.end()) {
      EXPECT_LT(row.stub, std::next(it)->first) << std::hex << row.stub;
    }
  }
}

TEST(SourceCallRouterTables, VirtualSlotStubsGiveTheirSlot) {
  const struct {
    std::uint32_t stub;
    std::uint32_t slot;
  } cases[] = {{0x11E830, 0}, {0x11EE00, 12}, {0x120B48, 72}, {0x1211C0, 100}, {0x121700, 112}};
  for (const auto& c : cases) {
    const VirtualSlotStub* row = find_virtual_slot_stub(c.stub);
    ASSERT_NE(row, nullptr) << std::hex << c.stub;
    EXPECT_EQ(row->stub, c.stub);
    EXPECT_EQ(row->slot_offset, c.slot) << std::hex << c.stub;
  }
  // The lookup has to match exactly: 0x11E834 is only 4 past the stub at 0x11E830 and finds
  // nothing. 0 and 0xFFFFFFFF try the search beyond both ends of the table.
  for (std::uint32_t miss : {0u, 0x11E828u, 0x11E834u, 0x121708u, 0xFFFFFFFFu}) {
    EXPECT_EQ(find_virtual_slot_stub(miss), nullptr) << std::hex << miss;
  }
}

// Some misses sit right beside a hit: 0x1160C8 is 8 below 0x1160D0, 0x134DF0 is 8 above 0x134DE8
// and 0x1D6BC8 is 4 above 0x1D6BC4. A run that starts too early or goes on too long would take
// them in.
TEST(SourceCallRouterTables, ZeroResultRoutinesIncludeEveryAddressOfTheirRuns) {
  for (std::uint32_t hit :
       {0x1160D0u, 0x122688u, 0x1227A8u, 0x1228C8u, 0x12F8D0u, 0x134DE8u, 0x175F80u, 0x1D6BC4u}) {
    EXPECT_TRUE(is_zero_result_routine(hit)) << std::hex << hit;
  }
  // 0x175F78 runs as its translation; 0x122690 lies between two stubs of a run.
  for (std::uint32_t miss : {0x1160C8u, 0x122690u, 0x1228E0u, 0x134DF0u, 0x175F78u, 0x1D6BC8u}) {
    EXPECT_FALSE(is_zero_result_routine(miss)) << std::hex << miss;
  }
}

TEST(SourceCallRouterTables, ConstantResultsSignExtend) {
  const struct {
    std::uint32_t routine;
    std::uint64_t v0;
  } cases[] = {{0x106330, 1},
               {0x11E828, 1},
               {0x134D60, 1},
               {0x1C03E8, 0xFFFFFFFFFFFFFFFF},
               {0x1C03F8, 0xFFFFFFFFFFFFFFFF},
               {0x2049D0, 1}};
  for (const auto& c : cases) {
    const ConstantResult* row = find_constant_result(c.routine);
    ASSERT_NE(row, nullptr) << std::hex << c.routine;
    // Widening through std::int64_t copies the sign into the upper half, so a result of -1 becomes
    // 0xFFFFFFFFFFFFFFFF and 1 stays 1.
    EXPECT_EQ(static_cast<std::uint64_t>(static_cast<std::int64_t>(row->result)), c.v0)
        << std::hex << c.routine;
  }
  // 0x1C03F0 lies between two routines that do have a row, so neighbours must not be taken for a
  // continuous run.
  EXPECT_EQ(find_constant_result(0x1C03F0), nullptr);
  EXPECT_EQ(find_constant_result(0x134D68), nullptr);
}

// The first run has its stubs 24 bytes apart: 0x122978 + 24 * 24 = 0x122BB8 is the 25th. In the
// run spaced 32 bytes apart, 0x1278A8 is the 25th, and 0x1278C8 is one step too far.
TEST(SourceCallRouterTables, CommandStubsForwardToTheirRoutine) {
  const struct {
    std::uint32_t stub;
    std::uint32_t routine;
    StubArgumentMapping mapping;
  } cases[] = {
      {0x122978, 0x122900, kForwardA1A2},  // first of a run
      {0x122BB8, 0x122900, kForwardA1A2},  // its 25th
      {0x125CC0, 0x125C40, kForwardA3A2}, {0x126440, 0x126390, kForwardA2A2},
      {0x1278A8, 0x127520, kForwardA2A3},  // 25th of the run spaced 32 bytes apart
      {0x122EC0, 0x122BF0, kForwardA1A2},  // listed stubs
      {0x131018, 0x130B18, kForwardA3A2}, {0x134C68, 0x134AF0, kForwardA1A2},
  };
  for (const auto& c : cases) {
    const CommandStubForward* row = find_command_stub_forward(c.stub);
    ASSERT_NE(row, nullptr) << std::hex << c.stub;
    EXPECT_EQ(row->stub, c.stub);
    EXPECT_EQ(row->command_routine, c.routine) << std::hex << c.stub;
    EXPECT_TRUE(row->mapping == c.mapping) << std::hex << c.stub;
  }
  // 0x122BF0 is a routine, not a stub; 0x122C38 is a gap between listed stubs; 0x1278C8 would be
  // a 26th stub.
  for (std::uint32_t miss : {0x122900u, 0x122BF0u, 0x122C38u, 0x1278C8u}) {
    EXPECT_EQ(find_command_stub_forward(miss), nullptr) << std::hex << miss;
  }
  // The digits in a mapping's name are a1_slot followed by a2_slot, so A3A2 means 3 and then 2.
  // Checking both of these mappings catches the two slots being swapped.
  EXPECT_EQ(kForwardA3A2.a1_slot, 3);
  EXPECT_EQ(kForwardA3A2.a2_slot, 2);
  EXPECT_EQ(kForwardA2A3.a1_slot, 2);
  EXPECT_EQ(kForwardA2A3.a2_slot, 3);
}

// Several addresses may share a server, as the five cleanup routines do, so the test compares the
// server of each row and not just whether the row exists.
TEST(SourceCallRouterTables, DirectServedAddressesNameTheirServer) {
  const struct {
    std::uint32_t address;
    DirectServer server;
  } cases[] = {
      {0x104E10, DirectServer::kActiveCardBank},
      {0x120628, DirectServer::kDefaultContextEntry},
      {0x12C808, DirectServer::kCallGuestPlain},
      {0x12F1D0, DirectServer::kServeFontObjectReset},
      {0x12FA88, DirectServer::kApplyFontStyleCode},
      {0x146C18, DirectServer::kDispatchSabFunction},
      {0x1536A8, DirectServer::kSemaphoreService},
      {0x153A70, DirectServer::kSemaphoreService},
      {0x17C598, DirectServer::kMeshUpdate},
      {0x17E288, DirectServer::kFlashUpdate},
      {0x183258, DirectServer::kParticleConstruct},
      {0x1833F8, DirectServer::kParticleUpdate},
      {0x17CA80, DirectServer::kCleanupWithoutWork},
      {0x17E558, DirectServer::kCleanupWithoutWork},
      {0x181290, DirectServer::kCleanupWithoutWork},
      {0x183808, DirectServer::kCleanupWithoutWork},
      {0x186FC0, DirectServer::kCleanupWithoutWork},
      {0x1FC524, DirectServer::kGuestMemcpy},
      {0x1FDA0C, DirectServer::kGuestStrcmp},
      {0x1FDB50, DirectServer::kGuestStrcpy},
      {0x1FDC64, DirectServer::kGuestStrlen},
      {0x204928, DirectServer::kAdjustingThunk},
  };
  for (const auto& c : cases) {
    const DirectServedAddress* row = find_direct_served_address(c.address);
    ASSERT_NE(row, nullptr) << std::hex << c.address;
    EXPECT_EQ(row->server, c.server) << std::hex << c.address;
  }
  // 0x104E18 is 8 past a served address, and 0x122900 is a command routine.
  EXPECT_EQ(find_direct_served_address(0x104E18), nullptr);
  EXPECT_EQ(find_direct_served_address(0x122900), nullptr);
}

// Both bounds belong to the range, and the next word outside each of them does not. These ranges
// are not among the keyed tables, so the overlap test does not cover them: 0x11E828 ends the
// choice range and also has a constant result.
TEST(SourceCallRouterTables, RangesIncludeBothEnds) {
  EXPECT_TRUE(kScriptDataEntryRange.contains(0x10D3D0));
  EXPECT_TRUE(kScriptDataEntryRange.contains(0x10FAC8));
  EXPECT_FALSE(kScriptDataEntryRange.contains(0x10D3CC));
  EXPECT_FALSE(kScriptDataEntryRange.contains(0x10FACC));
  EXPECT_TRUE(kChoiceEntryRange.contains(0x117D00));
  EXPECT_TRUE(kChoiceEntryRange.contains(0x11E828));
  EXPECT_FALSE(kChoiceEntryRange.contains(0x117CFC));
  EXPECT_FALSE(kChoiceEntryRange.contains(0x11E82C));
}

// The length of a region's list is tied to its counts by the rule: kOnly lists the members,
// kAllExcept the translated routines left out, and kAll and kNone list nothing. A region with 20
// translated routines and 16 members under kAllExcept has to list 4.
TEST(SourceCallRouterTables, RouteRegionsListWhatTheirCountsSay) {
  std::uint32_t translated = 0;
  std::uint32_t members = 0;
  std::vector<std::size_t> only_members;
  std::vector<std::size_t> exceptions;
  for (const TranslatedRouteRegion& region : translated_route_regions()) {
    translated += region.translated_count;
    members += region.member_count;
    switch (region.rule) {
      case RouteRegionRule::kOnly:
        only_members.push_back(region.listed.size());
        EXPECT_EQ(region.listed.size(), region.member_count) << std::hex << region.range.first;
        break;
      case RouteRegionRule::kAllExcept:
        exceptions.push_back(region.listed.size());
        EXPECT_EQ(region.listed.size(), region.translated_count - region.member_count)
            << std::hex << region.range.first;
        break;
      case RouteRegionRule::kAll:
        EXPECT_EQ(region.member_count, region.translated_count) << std::hex << region.range.first;
        EXPECT_TRUE(region.listed.empty());
        break;
      case RouteRegionRule::kNone:
        EXPECT_EQ(region.member_count, 0u) << std::hex << region.range.first;
        EXPECT_TRUE(region.listed.empty());
        break;
    }
  }
  EXPECT_EQ(translated_route_regions().size(), 26u);
  EXPECT_EQ(members, 743u);
  EXPECT_EQ(translated, 1110u);
  // The sizes are in region order, so moving a region fails here even if the totals stay the same.
  // Eight kOnly and fourteen kAllExcept regions leave four of the 26 to the other two rules.
  EXPECT_EQ(only_members, (std::vector<std::size_t>{15, 6, 5, 2, 6, 32, 1, 3}));
  EXPECT_EQ(exceptions, (std::vector<std::size_t>{4, 12, 7, 16, 18, 5, 2, 21, 1, 15, 4, 2, 6, 11}));
  // The regions run from 0x100000 to 0x20FFFF, and the membership test below tries the words just
  // outside, 0x0FFFFC and 0x210000.
  EXPECT_EQ(translated_route_regions().front().range.first, 0x100000u);
  EXPECT_EQ(translated_route_regions().back().range.last, 0x20FFFFu);
}

// Membership needs both a translation and a region that admits the address. 0x113148 is therefore
// a member only when is_translated is true, while 0x100D38 stays out although it is translated,
// since its region admits only the listed ones.
TEST(SourceCallRouterTables, TranslatedRouteSetMembership) {
  const struct {
    std::uint32_t address;
    bool is_translated;
    bool member;
  } cases[] = {
      {0x113148, true, true},    // the main loop
      {0x19C868, true, true},    // register_page
      {0x19C910, true, true},    // register_choice
      {0x113148, false, false},  // no translation yet
      {0x100D30, true, true},    // listed in an "only" region
      {0x100D38, true, false},   // translated but not listed there
      {0x1B6000, true, false},   // first address of an "only" region
      {0x204950, true, true},
      {0x137B20, true, false},  // excepted
      {0x13EFF0, true, false},
      {0x13D048, true, true},  // every other translated routine of that region
      {0x175F78, true, true},
      {0x11A600, true, true},  // an "all" region, both ends
      {0x11D9FC, true, true},
      {0x160200, true, false},  // the "none" region
      {0x166FFC, true, false},
      {0x0FFFFC, true, false},  // outside every region
      {0x210000, true, false},
      {0xFFFFFFFF, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_translated_route_set(c.address, c.is_translated), c.member)
        << std::hex << c.address << (c.is_translated ? " translated" : " untranslated");
  }
}

}  // namespace
}  // namespace hq7
