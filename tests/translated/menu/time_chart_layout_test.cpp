// The chart layout's label search through the script's label chain, the translation beside the
// chart ports' own search on one machine: the chain followed to a shown cell, a chain that ends
// at a start label, and a chain that never ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/menu_driver_machine.h"
#include "fixtures/time_chart_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/script_variables.h"
#include "text/chart_routine_ports.h"
#include "text/time_chart.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using CW = ChartWords;

constexpr std::uint32_t kWorkspace = 0x1330000;
constexpr std::uint32_t kWorkspaceSize = 0x20000;
constexpr std::uint32_t kScriptData = 0x390000;
constexpr std::uint32_t kNextLabel = 0x10EE18;
constexpr std::uint32_t kBuildRows = 0x1ACA08;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kSite = 0x3F0000;
constexpr std::uint32_t kStackBase = 0x3E0000;
constexpr std::uint32_t kStackTop = 0x3EFF00;
// The build's five result words and its four variable values.
constexpr std::uint32_t kResults = 0x3D0000;
constexpr std::uint32_t kValues = 0x3D0100;
// Labels of the chain.
constexpr std::uint32_t kMid = 0x3C0000;
constexpr std::uint32_t kLast = 0x3C0010;

void write_text(GuestRam& ram, std::uint32_t address, const std::string& text) {
  for (std::uint32_t i = 0; i <= text.size(); ++i) {
    ram.store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

// The manager getter and the manager's script data getter, which the linked-label forwarder asks
// before it hands the label to the script data.
std::uint64_t manager_getter(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(kManagerAddressWord));
  return g.ret();
}
std::uint64_t script_data_getter(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + ManagerRecord::kScriptData));
  return g.ret();
}

// One column: rows 1 to 3 hold nodes 1 to 3 with labels t1 to t3 while variable 400 is 1.
fixtures::ChartSemantics column_chart() {
  fixtures::ChartSemantics chart;
  chart.groups = {{400, 1, {}}, {401, 0, {}}, {402, 0, {}}, {403, 0, {}}};
  chart.lists[0] = {
      fixtures::ChartCellEntry{{{400, 1}}, {{1, 7, 0, 1, 1}, {2, 8, 1, 2, 2}, {3, 9, 2, 3, 3}}}};
  chart.marks = {"", "m1", "m2", "m3"};
  chart.targets = {"", "t1", "t2", "t3"};
  chart.times = {{8, 10}, {9, 20}, {10, 30}};
  return chart;
}

class TimeChartLabelChainTest : public ::testing::Test {
 protected:
  TimeChartLabelChainTest() {
    TranslatedFunctionTable& table = m_.machine.table;
    register_time_chart_layout(table);
    register_guest_c_library(table);
    register_save_area_forwarders(table);
    m_.stand_ins.add(table, kOptionQuery);
    table.add(0x10FB38, manager_getter);
    table.add(0x1133A8, script_data_getter);
    ram().store32(m_.menu.manager + ManagerRecord::kScriptData, kScriptData);
    for (std::uint32_t k = 0; k < 8; ++k) {
      write_text(ram(), CW::kStartLabels + 16 * k, "prologue_" + std::string(1, 'a' + k));
    }
    fixtures::TimeChartContents contents;
    contents.semantics = column_chart();
    build_time_chart(ram(), kWorkspace, kWorkspaceSize,
                     fixtures::build_time_chart_file(contents).bytes);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t value = k == 0 ? 1 : 0;
      ram().store32(kValues + 4 * k, value);
      ram().store16(ScriptVariables::entry(400 + k), static_cast<std::uint16_t>(value));
    }
    write_text(ram(), CW::kLabelBuffer, "leaf");
  }

  GuestRam& ram() { return m_.ram(); }
  // The script's chain: leaf -> mid -> the label at kLast, then none.
  void chain_to(const std::string& last) {
    write_text(ram(), kMid, "mid");
    write_text(ram(), kLast, last);
    m_.routed.on(kNextLabel, [this](const RoutedCall& call) -> std::uint64_t {
      EXPECT_EQ(call.a0(), kScriptData);
      const auto name = static_cast<std::uint32_t>(call.a1());
      ++links;
      return name == CW::kLabelBuffer ? kMid : name == kMid ? kLast : 0;
    });
  }

  struct Found {
    std::uint32_t v0, row, column, label;
    bool operator==(const Found&) const = default;
  };
  // The translation over the search rows with the label buffer: v0, the found row, column and
  // label (the show-all selector, the caller's sp+0, is a 0 of guest memory above the stack).
  Found translated(std::uint32_t budget = kDefaultBranchBudget) {
    links = 0;
    for (std::uint32_t k = 0; k < 5; ++k) ram().store32(kResults + 4 * k, 0x5A5A5A5A);
    GuestTransaction transaction(ram());
    fixtures::HandRun run(m_.machine, {kStackBase, kStackTop}, true);
    run.memory.services = &m_.services;
    run.memory.branch_budget = budget;
    GuestContext& ctx = run.context;
    ctx.set_w(kA0, ram().load32(CW::kSearchRows));
    for (std::uint32_t k = 0; k < 4; ++k) ctx.set_w(kA1 + static_cast<int>(k), kResults + 4 * k);
    ctx.set_w(kT1, kResults + 16);
    ctx.set_w(kT2, kValues);
    ctx.set_w(kT3, CW::kLabelBuffer);
    run.call(kBuildRows, kSite);
    transaction.commit();
    return {ctx.w(kV0), ram().load32(kResults + 12), ram().load32(kResults + 16),
            ram().load32(kResults + 8)};
  }
  // The chart ports' search: found, row, column.
  Found native() {
    links = 0;
    const RoutedCall call{m_.machine.dispatcher(), m_.router, ram(),
                          SourceCall{0x106338, 0, 0, 0, 0, &m_.services}};
    std::uint32_t row = 0x5A5A5A5A;
    std::uint32_t column = 0x5A5A5A5A;
    GuestTransaction transaction(ram());
    const bool found = query_chart_pair(call, row, column);
    transaction.commit();
    return {found ? 1u : 0u, row, column, 0};
  }
  std::vector<std::uint32_t> option_queries() {
    std::vector<std::uint32_t> arguments;
    for (const auto& c : m_.stand_ins.calls_to(kOptionQuery)) arguments.push_back(c.a0);
    m_.stand_ins.clear_log();
    return arguments;
  }

  fixtures::MenuDriverMachine m_;
  std::uint32_t links = 0;
};

// A label no entry names is followed through the chain to one whose cell shows: its row, its
// column and its label index; the chart ports find the same place.
TEST_F(TimeChartLabelChainTest, TheChainIsFollowedToTheFirstLabelWithAShownCell) {
  chain_to("t3");
  EXPECT_EQ(translated(), (Found{1, 3, 0, 3}));
  EXPECT_EQ(links, 2u);
  EXPECT_TRUE(option_queries().empty());
  const Found ports = native();
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(ports, (Found{1, 3, 0, 0}));
}

// A chain that ends compares the start labels with its last label: prologue_d stands in row 0 of
// column 1, label 0, in both searches.
TEST_F(TimeChartLabelChainTest, AChainThatEndsTakesTheStartLabelOfItsLastLabel) {
  chain_to("prologue_d");
  EXPECT_EQ(translated(), (Found{1, 0, 1, 0}));
  EXPECT_EQ(links, 3u);
  EXPECT_TRUE(option_queries().empty());
  EXPECT_EQ(native(), (Found{1, 0, 1, 0}));
  // A last label that no start label names finds nothing: the option query 14 once.
  chain_to("nowhere");
  EXPECT_EQ(translated(), (Found{1, 0, 0, 0x5A5A5A5A}));
  EXPECT_EQ(option_queries(), (std::vector<std::uint32_t>{14}));
  EXPECT_EQ(native().v0, 0u);
}

// A chain that never ends stops after 1,024 links, with the option query 14 at the limit and
// again for the label not found; the chart ports give up alike. Under the default budget of a
// guest entry the walk's backward branches run out before the limit, and the step fails.
TEST_F(TimeChartLabelChainTest, AChainThatNeverEndsStopsAfter1024Links) {
  write_text(ram(), kMid, "mid");
  m_.routed.on(kNextLabel, [this](const RoutedCall&) -> std::uint64_t {
    ++links;
    return kMid;
  });
  EXPECT_EQ(translated(1'000'000), (Found{1, 0, 0, 0x5A5A5A5A}));
  EXPECT_EQ(links, 1024u);
  EXPECT_EQ(option_queries(), (std::vector<std::uint32_t>{14, 14}));
  EXPECT_EQ(native().v0, 0u);
  EXPECT_EQ(links, 1024u);
  EXPECT_EQ(fixtures::message_of([&] { translated(); }), "EE branch budget exhausted at 0x1ad0e0");
}

}  // namespace
}  // namespace hq7
