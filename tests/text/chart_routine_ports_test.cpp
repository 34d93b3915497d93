#include "text/chart_routine_ports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/menu_driver_machine.h"
#include "fixtures/time_chart_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/pad_record.h"
#include "guest/script_variables.h"
#include "text/pad_repeat.h"
#include "text/time_chart.h"

namespace hq7 {
namespace {

using fixtures::ChartCellEntry;
using fixtures::ChartCellRecord;
using fixtures::ChartRule;
using fixtures::ChartRuleGroup;
using fixtures::ChartSemantics;
using fixtures::MenuDriverMachine;
using fixtures::message_of;
using CW = ChartWords;
using E = ChartEntry;
using Row = ChartRowRecord;
using V = ChartView;

constexpr std::uint32_t kWorkspace = 0x1330000;
constexpr std::uint32_t kWorkspaceSize = 0x20000;
constexpr std::uint32_t kScriptData = 0x390000;
constexpr std::uint32_t kNextLabel = 0x10EE18;
constexpr std::uint32_t kActorSlot = 0x14BD18;

std::int16_t variable(GuestRam& ram, std::uint32_t n) {
  return static_cast<std::int16_t>(ram.load16(ScriptVariables::entry(n)));
}
void set_variable(GuestRam& ram, std::uint32_t n, std::int16_t value) {
  ram.store16(ScriptVariables::entry(n), static_cast<std::uint16_t>(value));
}
void write_text(GuestRam& ram, std::uint32_t address, const std::string& text) {
  for (std::uint32_t i = 0; i <= text.size(); ++i) {
    ram.store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

class ChartPortsTest : public ::testing::Test {
 protected:
  ChartPortsTest() {
    m_.ram().store32(m_.menu.manager + ManagerRecord::kScriptData, kScriptData);
    m_.routed.returns(kNextLabel, 0);
    m_.routed.returns(kActorSlot, 1);
  }

  // A chart built from the semantics, the way the session lays it out.
  void build(const ChartSemantics& semantics) {
    fixtures::TimeChartContents contents;
    contents.semantics = semantics;
    build_time_chart(ram(), kWorkspace, kWorkspaceSize,
                     fixtures::build_time_chart_file(contents).bytes);
  }
  void label(const std::string& name) { write_text(ram(), CW::kLabelBuffer, name); }
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    JoinedTransaction transaction(ram());
    const std::uint64_t v0 =
        m_.router.call(m_.dispatcher(), ram(), entry, a0, a1, 0, 0, &m_.services);
    transaction.commit();
    return v0;
  }
  ChartPair pair() {
    const RoutedCall call{m_.machine.dispatcher(), m_.router, ram(),
                          SourceCall{0x106338, 0, 0, 0, 0, &m_.services}};
    GuestTransaction transaction(ram());
    const ChartPair result = m_.chart_ports.query_chart_pair(call);
    transaction.commit();
    return result;
  }
  std::uint32_t view_word(std::uint32_t offset) {
    return ram().load32(ram().load32(CW::kView) + offset);
  }
  std::uint32_t display_cell(std::uint32_t row, std::uint32_t column, std::uint32_t field) {
    return ram().load32(Row::cell(ram().load32(CW::kDisplayRows), row, column) + field);
  }
  GuestRam& ram() { return m_.ram(); }

  MenuDriverMachine m_;
};

// A chart of one column: rows 1 to 3 hold events 1 to 3 with targets 1 to 3 while position
// variable 400 is 1, which group 0 sets.
ChartSemantics column_chart() {
  ChartSemantics chart;
  chart.groups = {{400, 1, {}}, {401, 0, {}}, {402, 0, {}}, {403, 0, {}}, {379, 5, {}}};
  chart.lists[0] = {
      ChartCellEntry{{{400, 1}}, {{1, 0, 0, 1, 1}, {2, 0, 1, 2, 2}, {3, 0, 2, 3, 3}}}};
  chart.marks = {"", "m1", "m2", "m3"};
  chart.targets = {"", "t1", "t2", "t3"};
  chart.times = {{8, 0}, {9, 0}, {10, 0}};
  return chart;
}

TEST_F(ChartPortsTest, HoldsItsNineEntriesAndRefusesOthers) {
  std::uint32_t held = 0;
  for (std::uint32_t a = 0x1AC000; a < 0x1AF000; a += 4) held += is_chart_entry(a) ? 1 : 0;
  EXPECT_EQ(held, 9u);
  const RoutedCall call{m_.machine.dispatcher(), m_.router, ram(),
                        SourceCall{E::kBuildRows, 0, 0, 0, 0, nullptr}};
  EXPECT_EQ(message_of([&] { run_chart_entry(call, E::kBuildRows, 0, 0); }),
            kUnknownChartEntryMessage);
}

// A port reaches other routines only through its table: a target of a family the router would
// serve, or any other, is refused.
TEST_F(ChartPortsTest, TheStaticCallRefusesEveryTargetOutsideItsTable) {
  const RoutedCall call{m_.machine.dispatcher(), m_.router, ram(),
                        SourceCall{E::kCursorStep, 0, 0, 0, 0, nullptr}};
  for (const std::uint32_t target : {0x121878u, 0x1AC598u, 0x1AD3D8u, 0x100EC0u}) {
    ChartPort port(call);
    EXPECT_EQ(message_of([&] { chart_static_call(port, target); }),
              kInvalidStaticChartTargetMessage)
        << std::hex << target;
  }
  // The table's own targets answer: the label buffer, the switch query, a string compare.
  ChartPort port(call);
  chart_static_call(port, 0x19CF38);
  EXPECT_EQ(port.frame.reg(PortRegister::kV0), static_cast<std::int64_t>(CW::kLabelBuffer));
  write_text(ram(), 0x3A0000, "abc");
  write_text(ram(), 0x3A0010, "abd");
  port.frame.set_word(PortRegister::kA0, 0x3A0000);
  port.frame.set_word(PortRegister::kA1, 0x3A0010);
  chart_static_call(port, 0x1FDA0C);
  EXPECT_LT(port.frame.reg(PortRegister::kV0), 0);
  port.frame.set_word(PortRegister::kA2, 2);
  chart_static_call(port, 0x1FC490);
  EXPECT_EQ(port.frame.reg(PortRegister::kV0), 0);
}

TEST_F(ChartPortsTest, WithoutAChartThePositionIsZeroAndNothingIsPlaced) {
  constexpr std::uint32_t kWords = 0x3B0000;
  ram().store32(kWords, 0xAAAA);
  ram().store32(kWords + 4, 0xBBBB);
  EXPECT_EQ(run(E::kCurrentPosition, kWords, kWords + 4), 0u);
  EXPECT_EQ(ram().load32(kWords), 0u);
  EXPECT_EQ(ram().load32(kWords + 4), 0u);
  const ChartPair none = pair();
  EXPECT_EQ(none.row, 0u);
  EXPECT_EQ(none.column, 0u);
  EXPECT_EQ(run(E::kRebuildRows), 0u);
  EXPECT_EQ(run(E::kCursorStep), 2u);
  EXPECT_TRUE(m_.sounds.sounds.empty());
}

// The position is found by the current label's target in the search rows, where every cell with
// an event shows, though the display rows show none of its cells until its event is marked.
TEST_F(ChartPortsTest, ThePositionComesFromTheSearchRowsAndTheLabel) {
  build(column_chart());
  label("t2");
  const ChartPair found = pair();
  EXPECT_EQ(found.row, 2u);
  EXPECT_EQ(found.column, 0u);
  EXPECT_EQ(variable(ram(), 400), 1);
  // Group 4 is the chart mode's alone.
  EXPECT_EQ(variable(ram(), 379), 0);
  // Nothing marked: the display shows no cell and finds no position.
  EXPECT_EQ(run(E::kRebuildRows), 0u);
  EXPECT_EQ(ram().load32(CW::kRowCount), 0u);
  EXPECT_EQ(display_cell(2, 0, Row::kShown), 0u);
  // Event 2 marked: its cell shows and the display finds it.
  ram().store8(ram().load32(CW::kEventBits), 0x04);
  EXPECT_EQ(run(E::kRebuildRows), 1u);
  EXPECT_EQ(ram().load32(CW::kRowCount), 3u);
  EXPECT_EQ(ram().load32(CW::kColumnCount), 1u);
  EXPECT_EQ(ram().load32(CW::kCurrentTarget), 2u);
  EXPECT_EQ(ram().load32(CW::kCurrentRow), 2u);
  EXPECT_EQ(display_cell(2, 0, Row::kShown), 1u);
  EXPECT_EQ(display_cell(2, 0, Row::kTitle), 1u);
  EXPECT_EQ(display_cell(1, 0, Row::kShown), 0u);
  EXPECT_EQ(ram().load32(ram().load32(CW::kDisplayRows) + Row::kSize * 1 + Row::kHour), 8u);
}

// A label no target names is followed through the script's label chain; the ancestor's position
// is taken; the chain's end compares the start labels; the 1025th failed step gives up.
TEST_F(ChartPortsTest, TheLabelChainAndTheStartLabels) {
  build(column_chart());
  write_text(ram(), 0x3C0000, "mid");
  write_text(ram(), 0x3C0010, "t3");
  label("leaf");
  m_.routed.on(kNextLabel, [this](const RoutedCall& call) -> std::uint64_t {
    EXPECT_EQ(call.a0(), kScriptData);
    const auto name = static_cast<std::uint32_t>(call.a1());
    return name == CW::kLabelBuffer ? 0x3C0000 : name == 0x3C0000 ? 0x3C0010 : 0;
  });
  const ChartPair ancestor = pair();
  EXPECT_EQ(ancestor.row, 3u);
  EXPECT_EQ(m_.routed.calls_of(kNextLabel).size(), 2u);

  // The chain ends: a start label gives row 0 and its column (labels 3 and 4: column 1).
  for (std::uint32_t k = 0; k < 8; ++k) {
    write_text(ram(), CW::kStartLabels + 16 * k, "start_" + std::to_string(k));
  }
  m_.routed.returns(kNextLabel, 0);
  label("start_4");
  std::uint32_t row = 9;
  std::uint32_t column = 9;
  const RoutedCall call{m_.machine.dispatcher(), m_.router, ram(),
                        SourceCall{0x106338, 0, 0, 0, 0, &m_.services}};
  {
    GuestTransaction transaction(ram());
    EXPECT_TRUE(query_chart_pair(call, row, column));
    transaction.commit();
  }
  EXPECT_EQ(row, 0u);
  EXPECT_EQ(column, 1u);

  // A chain that never ends gives up after 1024 steps.
  m_.routed.log.clear();
  m_.routed.returns(kNextLabel, 0x3C0000);
  label("leaf");
  write_text(ram(), 0x3C0000, "mid");
  {
    GuestTransaction transaction(ram());
    EXPECT_FALSE(query_chart_pair(call, row, column));
    transaction.commit();
  }
  EXPECT_EQ(m_.routed.calls_of(kNextLabel).size(), 1024u);
  EXPECT_EQ(row, 0u);
}

// The rule evaluator: the default, a match that ends the walk, and one that lets a later entry
// override it; the chart mode's variable sets the four positions to 100 and evaluates group 4.
TEST_F(ChartPortsTest, TheRulesSetTheirVariables) {
  ChartSemantics chart = column_chart();
  chart.groups[1] = {401, 7, {ChartRule{{{390, {3, 4}}}, 11, 0}, ChartRule{{}, 12, 0}}};
  chart.groups[2] = {
      402,
      7,
      {ChartRule{{{390, {3}}}, 21, 1}, ChartRule{{{391, {}}}, 22, 0}, ChartRule{{}, 23, 0}}};
  chart.groups[4] = {379, 0, {ChartRule{{{400, {100}}, {403, {100}}}, 42, 0}}};
  build(chart);
  set_variable(ram(), 390, 4);
  run(E::kRebuildRows);
  EXPECT_EQ(variable(ram(), 401), 11);
  EXPECT_EQ(variable(ram(), 402), 23);
  set_variable(ram(), 390, 3);
  run(E::kRebuildRows);
  EXPECT_EQ(variable(ram(), 402), 23);  // the continuing match, then the last entry
  set_variable(ram(), 390, 9);
  run(E::kRebuildRows);
  EXPECT_EQ(variable(ram(), 401), 12);

  set_variable(ram(), CW::kModeVariable, 1);
  set_variable(ram(), 401, 0);
  run(E::kRebuildRows);
  for (std::uint32_t n = 400; n <= 403; ++n) EXPECT_EQ(variable(ram(), n), 100) << n;
  EXPECT_EQ(variable(ram(), 379), 42);
  // The group's own evaluation through the router.
  set_variable(ram(), 390, 4);
  run(E::kEvaluateRule, ram().load32(CW::kGroups + 4));
  EXPECT_EQ(variable(ram(), 401), 11);
}

// The extra last row: position variable 400 at 99, or a cell record of row 0, fills the row after
// the last shown one from the block's records.
TEST_F(ChartPortsTest, TheExtraLastRow) {
  ChartSemantics chart = column_chart();
  chart.groups[0] = {400, 99, {}};
  chart.lists[0] = {ChartCellEntry{{{400, 99}}, {{1, 0, 0, 1, 1}}}};
  chart.extra_cells[0] = {0, 0, 3, 2, 2};
  build(chart);
  ram().store8(ram().load32(CW::kEventBits), 0x06);
  label("t2");
  EXPECT_EQ(run(E::kRebuildRows), 1u);
  EXPECT_EQ(ram().load32(CW::kRowCount), 3u);
  const std::uint32_t extra = ram().load32(CW::kDisplayRows) + Row::kSize * 2;
  EXPECT_EQ(ram().load32(extra + Row::kHour), 0xFFFFFFFEu);
  EXPECT_EQ(display_cell(2, 0, Row::kTitle), 3u);
  EXPECT_EQ(ram().load32(CW::kCurrentRow), 2u);
}

// A cell record's row past the chart's rows, and an extra row past them, are refused before any
// store: they would land past the row records, on the view.
TEST_F(ChartPortsTest, RowsOutsideTheRowRecordsAreRefused) {
  ChartSemantics past = column_chart();
  past.lists[0][0].cells.push_back({4, 0, 0, 1, 1});
  build(past);
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  EXPECT_EQ(message_of([&] { run(E::kRebuildRows); }), kChartRowOutsideRecordsMessage);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));

  MenuDriverMachine m;
  m.ram().store32(m.menu.manager + ManagerRecord::kScriptData, kScriptData);
  ChartSemantics full = column_chart();
  full.lists[0] = {ChartCellEntry{
      {{400, 1}}, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 1}, {2, 0, 0, 2, 2}, {3, 0, 0, 3, 3}}}};
  full.extra_cells[0] = {0, 0, 0, 1, 1};
  fixtures::TimeChartContents contents;
  contents.semantics = full;
  build_time_chart(m.ram(), kWorkspace, kWorkspaceSize,
                   fixtures::build_time_chart_file(contents).bytes);
  set_variable(m.ram(), 400, 1);
  GuestTransaction transaction(m.ram());
  EXPECT_EQ(message_of([&] {
              m.router.call(m.dispatcher(), m.ram(), E::kMarkReached, 0, 0, 0, 0, &m.services);
            }),
            kChartRowOutsideRecordsMessage);
}

TEST_F(ChartPortsTest, MarkingTheReachedEventsOfTheActorsColumns) {
  ChartSemantics chart = column_chart();
  chart.lists[1] = {ChartCellEntry{{}, {{2, 0, 0, 3, 3}}}};
  build(chart);
  set_variable(ram(), 400, 1);
  m_.routed.on(kActorSlot,
               [](const RoutedCall& call) -> std::uint64_t { return call.a0() == 1 ? 1 : 0; });
  run(E::kMarkReached);
  EXPECT_EQ(ram().load8(ram().load32(CW::kEventBits)), 0x08u);
  m_.routed.returns(kActorSlot, 1);
  run(E::kMarkReached);
  EXPECT_EQ(ram().load8(ram().load32(CW::kEventBits)), 0x0Au);
}

// Placing the view: the current position's row and column, the first visible row and column kept
// around them; a position not found puts the cursor at the top left.
TEST_F(ChartPortsTest, PlacingTheView) {
  build(column_chart());
  ram().store32(CW::kChosenTarget, 5);
  run(E::kPlaceView);
  EXPECT_EQ(view_word(V::kCursorRow), 0u);
  EXPECT_EQ(view_word(V::kCursorColumn), 0u);
  EXPECT_EQ(view_word(V::kColumns), 4u);
  EXPECT_EQ(view_word(V::kVisibleColumns), 4u);
  EXPECT_EQ(view_word(V::kVisibleRows), 12u);
  EXPECT_EQ(ram().load32(CW::kChosenTarget), 0u);

  // A current position in row 20 of column 3.
  MenuDriverMachine m;
  m.ram().store32(m.menu.manager + ManagerRecord::kScriptData, kScriptData);
  ChartSemantics tall = column_chart();
  tall.times.resize(21, {11, 0});
  tall.lists[0].clear();
  tall.lists[3] = {ChartCellEntry{{}, {{20, 0, 0, 1, 1}}}};
  fixtures::TimeChartContents contents;
  contents.semantics = tall;
  build_time_chart(m.ram(), kWorkspace, kWorkspaceSize,
                   fixtures::build_time_chart_file(contents).bytes);
  m.ram().store8(m.ram().load32(CW::kEventBits), 0x02);
  write_text(m.ram(), CW::kLabelBuffer, "t1");
  {
    GuestTransaction transaction(m.ram());
    m.router.call(m.dispatcher(), m.ram(), E::kPlaceView, 0, 0, 0, 0, &m.services);
    transaction.commit();
  }
  const std::uint32_t view = m.ram().load32(CW::kView);
  EXPECT_EQ(m.ram().load32(view + V::kCursorRow), 20u);
  EXPECT_EQ(m.ram().load32(view + V::kCursorColumn), 3u);
  EXPECT_EQ(m.ram().load32(view + V::kFirstRow), 9u);
  EXPECT_EQ(m.ram().load32(view + V::kFirstColumn), 0u);
  EXPECT_EQ(m.ram().load32(view + V::kRows), 21u);

  run(E::kOpenScreen);
  EXPECT_EQ(ram().load32(CW::kScreenOpen), 1u);
  EXPECT_EQ(view_word(V::kVisibleColumns), 5u);
  ram().store32(CW::kChosenTarget, 0x1234);
  EXPECT_EQ(run(E::kChosenTarget), 0x1234u);
  run(E::kCloseScreen);
  EXPECT_EQ(ram().load32(CW::kScreenOpen), 0u);
  EXPECT_EQ(view_word(V::kVisibleColumns), 4u);
}

// The cursor step over display rows placed by hand.
class ChartCursorTest : public ChartPortsTest {
 protected:
  static constexpr std::uint32_t kRows = 0x3D0000;
  static constexpr std::uint32_t kView = 0x3DF000;
  static constexpr std::uint32_t kTargets = 0x3E0000;

  void chart(std::uint32_t rows, std::uint32_t columns) {
    GuestRam& r = ram();
    r.store32(CW::kFile, 0x3C8000);
    r.store32(CW::kBuilt, 1);
    r.store32(CW::kDisplayRows, kRows);
    r.store32(CW::kView, kView);
    r.store32(CW::kTargets, kTargets);
    r.store32(CW::kRowCount, rows);
    r.store32(CW::kColumnCount, columns);
    r.store32(kView + V::kRows, rows);
    r.store32(kView + V::kColumns, columns < 4 ? 4 : columns);
  }
  void show(std::uint32_t row, std::uint32_t column, std::uint32_t target = 1) {
    ram().store32(Row::cell(kRows, row, column) + Row::kShown, 1);
    ram().store32(Row::cell(kRows, row, column) + Row::kTarget, target);
  }
  void cursor(std::uint32_t row, std::uint32_t column, std::uint32_t first = 0) {
    ram().store32(kView + V::kCursorRow, row);
    ram().store32(kView + V::kCursorColumn, column);
    ram().store32(kView + V::kFirstRow, first);
  }
  // One step with the buttons repeated, newly pressed and held.
  std::uint64_t step(std::uint16_t repeated, std::uint16_t pressed, std::uint16_t held = 0) {
    GuestRam& r = ram();
    constexpr std::uint32_t kPort = PadRecord::record(0);
    r.store32(kPort + PadRecord::kConnected, 1);
    r.store16(kPort + PadRecord::kHeldButtons, held);
    r.store32(kPort + PadRecord::kPendingSample, 1);
    r.store16(kPort + PadRecord::kSample, pressed);
    r.store16(kPort + PadRecord::kPreviousSample, 0);
    m_.sounds.sounds.clear();
    JoinedTransaction transaction(r);
    feed_pad_repeat(r, 0);
    feed_pad_repeat(r, repeated);
    const std::uint64_t v0 =
        m_.router.call(m_.dispatcher(), r, E::kCursorStep, 0, 0, 0, 0, &m_.services);
    transaction.commit();
    return v0;
  }
  std::vector<std::uint32_t> sounds() const {
    std::vector<std::uint32_t> ids;
    for (const auto& s : m_.sounds.sounds) ids.push_back(s.id);
    return ids;
  }
  std::uint32_t view(std::uint32_t offset) { return ram().load32(kView + offset); }
};

TEST_F(ChartCursorTest, UpSkipsToTheNextShownCellAndNeverFindsRowZero) {
  chart(6, 4);
  show(0, 0);
  show(3, 0);
  cursor(3, 0, 2);
  EXPECT_EQ(step(0x10, 0), 0u);
  EXPECT_EQ(view(V::kCursorRow), 0u);
  EXPECT_EQ(view(V::kFirstRow), 0u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4}));
  // At row 0 Up is refused with the pad feedback.
  EXPECT_EQ(step(0x10, 0), 0u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(ram().load32(0x1E41D58), 1u);
}

TEST_F(ChartCursorTest, DownPagesFallBackToStepsOnAShortChartAndKeepTheStoredRow) {
  chart(8, 4);
  show(1, 0);
  show(2, 0);
  cursor(1, 0);
  EXPECT_EQ(step(0x40, 0, 0x200), 0u);
  EXPECT_EQ(view(V::kCursorRow), 2u);
  EXPECT_EQ(view(V::kFirstRow), 0u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4}));
  // The first stepped row is shown, no later one: the stored row stays.
  cursor(1, 0);
  EXPECT_EQ(step(0x40, 0), 0u);
  EXPECT_EQ(view(V::kCursorRow), 2u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4}));
  // Nothing shown below: refused.
  cursor(2, 0);
  EXPECT_EQ(step(0x40, 0), 0u);
  EXPECT_EQ(view(V::kCursorRow), 2u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
}

TEST_F(ChartCursorTest, SidewaysPrefersTheLaterRowAndKeepsTheColumnVisible) {
  chart(10, 6);
  show(5, 2);
  show(3, 2);
  show(4, 5);
  cursor(4, 1, 0);
  EXPECT_EQ(step(0x20, 0), 0u);
  EXPECT_EQ(view(V::kCursorRow), 5u);
  EXPECT_EQ(view(V::kCursorColumn), 2u);
  EXPECT_EQ(view(V::kFirstColumn), 0u);
  for (const std::uint32_t mode : {0u, 1u}) {
    ram().store32(CW::kMode, mode);
    ram().store32(kView + V::kFirstColumn, 0);
    cursor(4, 2, 0);
    EXPECT_EQ(step(0x20, 0), 0u);
    EXPECT_EQ(view(V::kCursorColumn), 5u);
    EXPECT_EQ(view(V::kFirstColumn), mode == 0 ? 2u : 1u) << mode;
  }
  cursor(4, 5, 0);
  EXPECT_EQ(step(0x80, 0), 0u);
  EXPECT_EQ(view(V::kCursorColumn), 2u);
  EXPECT_EQ(view(V::kCursorRow), 5u);
  EXPECT_EQ(view(V::kFirstColumn), 1u);
  cursor(4, 0, 0);
  EXPECT_EQ(step(0x80, 0), 0u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
}

TEST_F(ChartCursorTest, ConfirmCancelAndTheClickOnTheCursorsCell) {
  chart(4, 4);
  show(2, 1, 3);
  show(1, 1, 0);
  cursor(1, 1);
  EXPECT_EQ(step(0, 0x2000), 0u);  // a shown cell without a target
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(step(0, 0x4000), 2u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{3}));
  cursor(0, 3);
  EXPECT_EQ(step(0, 0x0400), 2u);  // cancel over an empty cell
  cursor(2, 1);
  EXPECT_EQ(step(0, 0x0100), 1u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(ram().load32(CW::kChosenTarget), kTargets + 14 * 3);
  EXPECT_EQ(step(0, 0), 0u);
  EXPECT_TRUE(sounds().empty());
  // A click of the pointer on the cursor's own cell confirms it; elsewhere it does not.
  ram().store32(CW::kChosenTarget, 0);
  m_.input.menu_index = 2 * 4 + 1;
  m_.input.menu_click = true;
  EXPECT_EQ(step(0, 0), 1u);
  m_.input.menu_index = 2 * 4 + 2;
  EXPECT_EQ(step(0, 0), 0u);
}

}  // namespace
}  // namespace hq7
