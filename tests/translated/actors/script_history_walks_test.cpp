#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/label_history_words.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"
#include "translated/save/save_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::History;
using fixtures::IndexedScriptData;
using fixtures::message_of;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInCall;
using Bytes = std::vector<std::uint8_t>;
using H = LabelHistoryEntry;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;

// The routines under test.
constexpr std::uint32_t kBackWalk = 0x10EAD0;
constexpr std::uint32_t kWayBack = 0x10EAA8;
constexpr std::uint32_t kStepBack = 0x10DBD8;
constexpr std::uint32_t kForwardStep = 0x10DDE0;
constexpr std::uint32_t kForwardScan = 0x10E150;
constexpr std::uint32_t kStepDryRun = 0x10DC80;
constexpr std::uint32_t kScanDryRun = 0x10DFD8;

// Callees stood in for.
constexpr std::uint32_t kScanHandlerGetter = 0x11F778;
constexpr std::uint32_t kRegisterPage = 0x19C868;

// The scan handler: an object whose table's word 2 is the command method below, which logs its
// calls and runs the test's commands.
constexpr std::uint32_t kScanHandler = 0x302000;
constexpr std::uint32_t kScanHandlerTable = 0x302040;
constexpr std::uint32_t kScanCommand = 0x140040;
// The log is a count word followed by 16 bytes per call, a0 to a3 in order. The code in a3 of the
// call with index 2 is thus at kCommandLog + 4 + 32 + 12.
constexpr std::uint32_t kCommandLog = 0x1F90000;
constexpr std::uint32_t kGotoTable = 0x1F98000;
// The six codes the scan runs through the handler: 0x30 goes to the label its operand byte picks
// from kGotoTable, 0x31 does nothing, 0x32 scribbles over the current label's links.
constexpr std::uint8_t kGoto = 0x30;
constexpr std::uint8_t kNoOp = 0x31;
constexpr std::uint8_t kScribble = 0x32;
constexpr std::uint32_t kExecutedTable = 0x205628;
constexpr std::uint8_t kExecutedCodes[6] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35};

constexpr std::uint8_t kPageStart = 0x22;
constexpr std::uint8_t kChoice = 0x6C;
constexpr std::uint8_t kTransfer = 0x1A;

// Labels of block 0, each at kLabelStride bytes.
const std::vector<std::string> kLabels = {"a", "b", "c", "d", "e"};
constexpr std::uint32_t kLabelStride = 16;

// Stands in for the handler's command method. It logs the four arguments, then acts on the code in
// a3, working on the script data the manager points to, since as a free function it has no access
// to the fixture. Its result is 0 for all codes.
std::uint64_t scan_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t count = g.load32(kCommandLog);
  for (std::uint32_t i = 0; i < 4; ++i) {
    g.store32(kCommandLog + 4 + 16 * count + 4 * i, ctx.w(kA0 + static_cast<int>(i)));
  }
  g.store32(kCommandLog, count + 1);
  const ScriptDataAccess access(memory);
  const std::uint32_t manager = g.load32(kManagerAddressWord);
  const std::uint32_t sd = g.load32(manager + M::kScriptData);
  if (ctx.w(kA3) == kGoto) {
    // The operand has to be read before the move, because the move changes the read pointer it is
    // read from. Operand 2 picks the word at kGotoTable + 8, the id of label c.
    const auto k = static_cast<std::uint32_t>(serve_script_data_entry(access, 0x10D5D8, sd, 1));
    serve_script_data_entry(access, 0x10DAF0, sd, 0, g.load32(kGotoTable + 4 * k));
  } else if (ctx.w(kA3) == kScribble) {
    const std::uint32_t entry =
        g.load32(sd + S::kHistoryTable) + H::kSize * g.load32(sd + S::kCurrentLabel);
    g.store32(entry + H::kWord0, 0);
    g.store32(entry + H::kWord1, 0);
  }
  ctx.r(kV0) = 0;
  return g.ret();
}

class ScriptHistoryWalksTest : public ::testing::Test {
 protected:
  ScriptHistoryWalksTest() {
    TranslatedFunctionTable& t = m_.table();
    register_script_data(t);
    register_manager(t);
    register_text_format(t);
    register_screen_task(t);
    register_script_variable_routines(t);
    // The game state routines go into a table of their own so that just these two are copied to
    // the machine's table and no others come in with them.
    TranslatedFunctionTable scenes;
    register_game_state_routines(scenes);
    for (const std::uint32_t entry : {0x17AA90u, 0x17AAD8u}) t.add(entry, scenes.at(entry));
    m_.stand_ins.add(t, kScanHandlerGetter, static_cast<std::int32_t>(kScanHandler));
    m_.stand_ins.add(t, kRegisterPage, 0, 16);
    t.add(kScanCommand, scan_command);
    GuestRam& r = ram();
    r.store32(kScanHandler, kScanHandlerTable);
    r.store32(kScanHandlerTable + 8, kScanCommand);
    for (std::uint32_t i = 0; i < 6; ++i) r.store32(kExecutedTable + 4 * i, kExecutedCodes[i]);
  }

  GuestRam& ram() { return m_.ram(); }
  // Block 0 holds the labels at kLabelStride bytes each, `code` over them from offset 0; block 1
  // holds "z". The current position is label "a", offset `offset`.
  void load(Bytes code, std::uint32_t offset = 0) {
    code.resize(kLabelStride * kLabels.size(), 0x01);
    ScrBlockBuilder block;
    for (std::uint32_t i = 0; i < kLabels.size(); ++i) block.label(kLabels[i], kLabelStride * i);
    sd_ = IndexedScriptData::build(ram(),
                                   ScenarioLinkBuilder()
                                       .block(block.code(code))
                                       .block(ScrBlockBuilder().label("z", 0).code(Bytes(4, 0)))
                                       .build());
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    for (std::uint32_t i = 0; i < kLabels.size(); ++i) {
      // Indexed by position in kLabels, while the values are the ids the build gave out, so page
      // code can name labels without knowing ids.
      ram().store32(kGotoTable + 4 * i, id(kLabels[i]));
    }
    move_to("a", offset);
  }
  std::uint32_t id(const std::string& label, std::uint32_t block = 0) {
    return sd_.label_id(ram(), block, label);
  }
  // Block, label and read pointer have to agree, so they are set together. The offset counts from
  // the label's start: move_to("b", 5) puts the pointer at byte 21 of the block.
  void move_to(const std::string& label, std::uint32_t offset = 0) {
    set(S::kCurrentBlock, 0);
    set(S::kCurrentLabel, id(label));
    set(S::kReadPointer0, sd_.bases[0] + kLabelStride * label_index(label) + offset);
  }
  static std::uint32_t label_index(const std::string& label) {
    for (std::uint32_t i = 0; i < kLabels.size(); ++i) {
      if (kLabels[i] == label) return i;
    }
    return 0;
  }
  void set(std::uint32_t offset, std::uint32_t value) {
    ram().store32(sd_.script_data + offset, value);
  }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(sd_.script_data + offset); }
  std::uint32_t offset() { return word(S::kReadPointer0) - sd_.bases[word(S::kCurrentBlock)]; }
  void set_history(const std::string& label, const History& h, std::uint32_t block = 0) {
    const std::uint32_t entry = sd_.history_table + H::kSize * id(label, block);
    ram().store32(entry + H::kWord0, h.w0);
    ram().store32(entry + H::kWord1, h.w1);
  }
  History history(const std::string& label) {
    const std::uint32_t entry = sd_.history_table + H::kSize * id(label);
    return {ram().load32(entry + H::kWord0), ram().load32(entry + H::kWord1)};
  }
  // A label read (bit 28) whose way back is `back` of block 0, if given.
  History read_from(const std::string& back = "") {
    History h;
    if (!back.empty()) h.predecessor(0, id(back));
    return h.left();
  }
  std::vector<std::string> registered() {
    std::vector<std::string> names;
    for (const StandInCall& call : m_.stand_ins.calls_to(kRegisterPage)) {
      // c_str() ends the name at the first zero among the captured bytes. The suffix is a1 of the
      // call: label c registered with a1 = 1 reads c/1.
      names.push_back(std::string(call.captured.begin(), call.captured.end()).c_str() +
                      std::string(call.a1 != 0 ? "/1" : "/0"));
    }
    return names;
  }
  std::vector<std::uint32_t> commands() {
    std::vector<std::uint32_t> codes;
    for (std::uint32_t i = 0; i < ram().load32(kCommandLog); ++i) {
      codes.push_back(ram().load32(kCommandLog + 4 + 16 * i + 12));
    }
    return codes;
  }
  // Everything a dry run must leave as it found it (the saved copy it takes is left behind).
  std::vector<std::uint8_t> state() {
    // Strings the watched words into one byte list, so a single comparison covers position, save
    // depth, progress flag, history table and mode object.
    std::vector<std::uint8_t> bytes;
    const auto add = [&](std::uint32_t address, std::uint32_t size) {
      for (std::uint32_t i = 0; i < size; ++i) bytes.push_back(ram().load8(address + i));
    };
    for (const std::uint32_t field : {S::kCurrentBlock, S::kCurrentLabel, S::kReadPointer0,
                                      S::kSaveDepth, S::kProgressEnabled}) {
      add(sd_.script_data + field, 4);
    }
    add(sd_.history_table, H::kSize * sd_.label_count);
    add(kManager + M::kModeObject, 4);
    return bytes;
  }

  fixtures::EngineRoutineMachine m_;
  IndexedScriptData sd_;
};

// --- the back walk -------------------------------------------------------------------------------

TEST_F(ScriptHistoryWalksTest, TheBackWalkStopsAtTheNearestStoppingPointRegisteringOnlyBetween) {
  load({});
  constexpr std::uint32_t kOut = 0x1FA0000;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, History>> entries;
    std::string target;
    std::uint32_t found;
    std::string found_label;
    std::vector<std::string> registered;
  };
  // In the third case d leads to c and c to b. The flag on b makes it a stopping point, so the
  // walk ends there with 1 and c, passed on the way, is what the step back registers. In the
  // second case d has c as both its way back and its way forward, and the walk gives 0 although c
  // is a stopping point. In the last the gate on c ends the walk with 0, though b beyond it is
  // both the target and a stopping point.
  const std::vector<Case> cases = {
      {"no way back", {{"d", read_from()}}, "", 0, "", {}},
      {"both links alike",
       {{"d", read_from("c").successor(0, id("c"))}, {"c", read_from().left(H::kServiceFlag)}},
       "",
       0,
       "",
       {}},
      {"to a stopping point two labels back",
       {{"d", read_from("c")}, {"c", read_from("b")}, {"b", read_from().left(H::kServiceFlag)}},
       "",
       1,
       "b",
       {"c/1"}},
      {"to the target",
       {{"d", read_from("c")}, {"c", read_from("b")}, {"b", read_from()}},
       "c",
       1,
       "c",
       {}},
      {"a gate before any stopping point",
       {{"d", read_from("c")},
        {"c", read_from("b").left(H::kLeft, H::kLeftAtGate)},
        {"b", read_from().left(H::kServiceFlag)}},
       "b",
       0,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    for (const auto& [label, h] : c.entries) set_history(label, h);
    move_to("d");
    // Marks both out words, so a failed walk can be shown to leave them alone. The first receives
    // the block, 0 in these cases, and the second the label id.
    ram().store32(kOut, 0xAAAA);
    ram().store32(kOut + 4, 0xBBBB);
    const std::uint32_t target = c.target.empty() ? H::kNoLink : id(c.target);
    EXPECT_EQ(m_.run(kBackWalk, sd_.script_data, kOut, kOut + 4, target), c.found);
    EXPECT_EQ(ram().load32(kOut), c.found != 0 ? 0u : 0xAAAAu);
    EXPECT_EQ(ram().load32(kOut + 4), c.found != 0 ? id(c.found_label) : 0xBBBBu);
    // The back walk itself registers nothing; only the step back below does. The step back has to
    // run last, as it moves the position the other two start from.
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(m_.run(kWayBack, sd_.script_data, target, 0), c.found);
    // The step back walks the same way registering the labels passed, and moves when it finds.
    EXPECT_EQ(m_.run(kStepBack, sd_.script_data, target), c.found);
    EXPECT_EQ(registered(), c.registered);
    EXPECT_EQ(word(S::kCurrentLabel), id(c.found != 0 ? c.found_label : "d"));
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

TEST_F(ScriptHistoryWalksTest, TheStepBackMovesToWhatTheWalkFindsOrChangesNothing) {
  load({});
  for (const bool found : {true, false}) {
    SCOPED_TRACE(found);
    GuestTransaction transaction(ram());
    set_history("d", read_from("c"));
    // With the service flag c is a stopping point and the step succeeds; with the gate flag
    // instead it blocks the way.
    set_history("c", read_from().left(found ? H::kServiceFlag : 0, found ? 0 : H::kLeftAtGate));
    move_to("d", 3);
    const std::vector<std::uint8_t> before = state();
    EXPECT_EQ(m_.run(kStepBack, sd_.script_data, H::kNoLink), found ? 1u : 0u);
    if (found) {
      EXPECT_EQ(word(S::kCurrentLabel), id("c"));
      EXPECT_EQ(offset(), kLabelStride * 2);
    } else {
      EXPECT_EQ(state(), before);
    }
    transaction.rollback();
  }
}

// --- the forward step ----------------------------------------------------------------------------

TEST_F(ScriptHistoryWalksTest, TheForwardStepMovesOnlyFromAReadLabelToOneThatLetsItThrough) {
  struct Case {
    const char* what;
    History from;
    History to;
    bool moves;
    std::uint32_t result;
  };
  const History read = History().left();
  // Of these cases only the one with b read and linked to c, and c a stopping point, moves.
  // History(read) is a copy because successor() changes the entry it is called on, and read is
  // const.
  const Case cases[] = {
      {"an unread label", History().successor(0, 2), read, false, 0},
      {"no way forward", read, read, false, 0},
      {"to a stopping point", History(read).successor(0, 2), History().left(H::kServiceFlag), true,
       1},
      {"to an unread label", History(read).successor(0, 2), History(), false, 0},
      {"to a gate", History(read).successor(0, 2), History().left(H::kLeft, H::kLeftAtGate), false,
       0},
      {"to a label left in a record scope", History(read).successor(0, 2),
       History().left(H::kLeft | H::kLeftInRecordScope), false, 0},
  };
  // Label "c" (id 2 once built) starts with a transfer, which ends the scan after the move.
  load(Bytes(2 * kLabelStride, 0x01));
  ram().store8(sd_.bases[0] + 2 * kLabelStride, kTransfer);
  ram().store8(sd_.bases[0] + 2 * kLabelStride + 1, 0x10);
  // The cases above write id 2 outright, since they are built before load() gives out ids. If c
  // had another id they would link to the wrong label, so the test stops here.
  ASSERT_EQ(id("c"), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    set_history("b", c.from);
    set_history("c", c.to);
    move_to("b", 5);
    EXPECT_EQ(m_.run(kForwardStep, sd_.script_data, H::kNoLink, 0), c.result);
    EXPECT_EQ(word(S::kCurrentLabel), c.moves ? id("c") : id("b"));
    transaction.rollback();
  }
}

// --- the forward scan ----------------------------------------------------------------------------

Bytes page(std::initializer_list<std::uint8_t> bytes) {
  // Padding to the stride makes page n start exactly at label n. A list longer than 16 bytes would
  // lose its tail.
  Bytes code(bytes);
  code.resize(kLabelStride, 0x01);
  return code;
}

Bytes pages(std::initializer_list<Bytes> parts) {
  Bytes code;
  for (const Bytes& part : parts) code.insert(code.end(), part.begin(), part.end());
  return code;
}

// a goes to b, b to c and c to d; having no read history, d stops the scan at its page start.
// Passing b and c registers them, with a1 = 0, only if the last argument is 1. The page starts are
// not among the logged commands, so the scan handles 0x22 itself.
TEST_F(ScriptHistoryWalksTest, TheScanPassesReadPagesAndStopsAtTheFirstUnreadPageStart) {
  load(pages({page({kPageStart, kNoOp, kGoto, 1}), page({kPageStart, kGoto, 2}),
              page({kPageStart, kGoto, 3}), page({kPageStart})}));
  for (const std::uint32_t reg : {0u, 1u}) {
    SCOPED_TRACE(reg);
    GuestTransaction transaction(ram());
    for (const std::string label : {"a", "b", "c"}) set_history(label, read_from());
    ram().store32(kCommandLog, 0);
    EXPECT_EQ(m_.run(kForwardScan, sd_.script_data, H::kNoLink, reg), 0u);
    EXPECT_EQ(word(S::kCurrentLabel), id("d"));
    // The pointer stays on the page start byte at 48 rather than moving past it.
    EXPECT_EQ(offset(), 3 * kLabelStride);
    const std::vector<std::string> passed = {"b/0", "c/0"};
    EXPECT_EQ(registered(), reg != 0 ? passed : std::vector<std::string>());
    EXPECT_EQ(commands(), (std::vector<std::uint32_t>{kNoOp, kGoto, kGoto, kGoto}));
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), fixtures::SyntheticManager::kModeObject);
    EXPECT_EQ(word(S::kSaveDepth), 0u);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// a goes to b in each case. As a stopping point or as the target, b ends the scan with 1 at its
// first byte, 16. A transfer ends it with 0 and the pointer at 17, its code byte already read.
TEST_F(ScriptHistoryWalksTest, TheScanEndsAtAStoppingPointTheTargetOrATransfer) {
  struct Case {
    const char* what;
    History b;
    std::string target;
    Bytes b_page;
    std::uint32_t result;
    std::uint32_t end_offset;
  };
  const Case cases[] = {
      {"a stopping point", read_from().left(H::kServiceFlag), "", page({kPageStart}), 1,
       kLabelStride},
      {"the target", read_from(), "b", page({kPageStart}), 1, kLabelStride},
      {"a transfer", read_from(), "", page({kTransfer}), 0, kLabelStride + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own code, so the data is rebuilt. This comes before the transaction and
    // before id(), which looks the target up in the new data.
    load(pages({page({kGoto, 1}), c.b_page}));
    GuestTransaction transaction(ram());
    set_history("a", read_from());
    set_history("b", c.b);
    const std::uint32_t target = c.target.empty() ? H::kNoLink : id(c.target);
    EXPECT_EQ(m_.run(kForwardScan, sd_.script_data, target, 0), c.result);
    EXPECT_EQ(word(S::kCurrentLabel), id("b"));
    EXPECT_EQ(offset(), c.end_offset);
    transaction.rollback();
  }
}

// A first byte 0x22 is taken as the scan's own page start; any other is read again. A choice read
// before the first page start ends the scan at the start of the current label: 1 when that label
// was read, 0 when not.
TEST_F(ScriptHistoryWalksTest, AChoiceBeforeTheFirstPageStartEndsTheScanAtItsLabelsStart) {
  for (const bool read : {true, false}) {
    for (const bool leading_page_start : {true, false}) {
      SCOPED_TRACE(std::string(read ? "read" : "unread") +
                   (leading_page_start ? " after a page start" : ""));
      const Bytes choice = {kChoice, 3, 0, 'q', 0};
      // With the leading 0x22 the choice sits at byte 1, otherwise at byte 0. The scan ends at
      // byte 0 both times, so the end point is the label's start and not where the choice was
      // read.
      Bytes first = leading_page_start ? Bytes{kPageStart} : Bytes{};
      first.insert(first.end(), choice.begin(), choice.end());
      first.resize(kLabelStride, 0x01);
      load(pages({first}), 0);
      GuestTransaction transaction(ram());
      set_history("a", read ? read_from() : History());
      EXPECT_EQ(m_.run(kForwardScan, sd_.script_data, H::kNoLink, 0), read ? 1u : 0u);
      EXPECT_EQ(word(S::kCurrentLabel), id("a"));
      EXPECT_EQ(offset(), 0u);
      transaction.rollback();
    }
  }
}

// A page whose history gained the record-scope bit during the scan where its predecessor had none
// gets the links the scan began with back, and the scan goes on along the old way forward.
TEST_F(ScriptHistoryWalksTest, LinksAPageChangedDuringTheScanAreRestoredAndTheScanGoesOn) {
  // a goes to b, whose page wipes b's own history entry and then goes to c; the flag on c ends the
  // scan with 1.
  load(pages({page({kGoto, 1}), page({kPageStart, kScribble, kGoto, 2}), page({kPageStart}),
              page({kPageStart})}));
  GuestTransaction transaction(ram());
  // The recorded way forward from a is c, though its page goes to b. The check below can thus tell
  // the old link from one leading to b.
  const History a = read_from().successor(0, id("c"));
  const History b = read_from("a").left(H::kLeft | H::kLeftInRecordScope).successor(0, id("c"));
  set_history("a", a);
  set_history("b", b);
  set_history("c", read_from("b").left(H::kServiceFlag));
  EXPECT_EQ(m_.run(kForwardScan, sd_.script_data, H::kNoLink, 0), 1u);
  EXPECT_EQ(word(S::kCurrentLabel), id("c"));
  // b's predecessor and a's successor as before the scan; what the scribble left elsewhere stays.
  EXPECT_EQ(history("a").w0 & (H::kLabelMask << H::kSuccessorLabelShift),
            a.w0 & (H::kLabelMask << H::kSuccessorLabelShift));
  EXPECT_EQ(history("b").w0 & H::kLabelMask, b.w0 & H::kLabelMask);
  EXPECT_EQ(history("b").w1 & H::kBlockMask, b.w1 & H::kBlockMask);
}

// 0x01 is not among the six codes in the executed table, and no page start, transfer or command
// comes to end the scan. It goes on until the branch budget runs out at 0x10e258, which is inside
// the scan's own code, 0x108 past its entry.
TEST_F(ScriptHistoryWalksTest, ALongScanExhaustsTheBudgetAtItsTableLoop) {
  load(Bytes(kLabelStride * kLabels.size(), 0x01));
  set_history("a", read_from());
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { m_.run(kForwardScan, sd_.script_data, H::kNoLink, 0); }),
            "EE branch budget exhausted at 0x10e258");
}

// --- the dry runs --------------------------------------------------------------------------------

TEST_F(ScriptHistoryWalksTest, DryRunsReportWhereTheyWouldEndAndPutEverythingBack) {
  constexpr std::uint32_t kOut = 0x1FA0000;
  // From a the way leads through b to c, which has no read history and so stops the scan with 0.
  // When a itself is unread, the scan's dry run reports a without going anywhere.
  load(pages({page({kPageStart, kScribble, kGoto, 1}), page({kPageStart, kGoto, 2}),
              page({kPageStart, kNoOp})}));
  struct Case {
    const char* what;
    std::uint32_t routine;
    bool a_read;
    std::uint32_t result;
    std::string end;
  };
  const Case cases[] = {
      {"the step's, which goes on scanning", kStepDryRun, true, 0, "c"},
      {"the scan's", kScanDryRun, true, 0, "c"},
      {"the scan's from an unread label", kScanDryRun, false, 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    set_history("a", c.a_read ? read_from().successor(0, id("b")) : History());
    set_history("b", read_from("a"));
    // Offset 2 and the progress flag of 1 give the dry run definite values to put back; state()
    // covers both.
    move_to("a", 2);
    set(S::kProgressEnabled, 1);
    const std::vector<std::uint8_t> before = state();
    ram().store32(kOut, 0xAAAA);
    ram().store32(kOut + 4, 0xBBBB);
    EXPECT_EQ(m_.run(c.routine, sd_.script_data, kOut, kOut + 4, H::kNoLink), c.result);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(ram().load32(kOut), 0u);
    EXPECT_EQ(ram().load32(kOut + 4), id(c.end));
    EXPECT_TRUE(registered().empty());
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// --- resumes -------------------------------------------------------------------------------------

TEST(ScriptHistoryWalksResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  // Read labels: a with its way back to label 5, f with its way forward to label 5, and n with
  // neither.
  constexpr std::int32_t kEntryA = 0x1F80000;
  constexpr std::int32_t kEntryF = 0x1F80010;
  constexpr std::int32_t kEntryB = 0x1F80020;
  constexpr std::int32_t kSd = 0x1F81000;
  const auto entries = [](GuestRam& ram) {
    const auto write = [&ram](std::uint32_t entry, const History& h) {
      ram.store32(entry + H::kWord0, h.w0);
      ram.store32(entry + H::kWord1, h.w1);
    };
    // Link 5 differs from the target 9 passed by the cases that use these entries, so reaching
    // label 5 does not end them as the target would.
    write(kEntryA, History().predecessor(0, 5).left());
    write(kEntryF, History().successor(0, 5).left());
    write(kEntryB, History().left());
  };
  // A callee's list gives its results in call order. The back walk first looks up kEntryA, whose
  // way back is label 5, then kEntryB, which has no link, so it ends after two lookups, the
  // closing 2. In the forward scan 0x10D5D8 yields two page starts, 0x22, and then the transfer
  // 0x1A that ends the scan. The last case is cut short by 0x10EFF0 answering 0, after three
  // calls.
  const std::vector<fixtures::ResumeCase> cases = {
      {"back walk",
       kBackWalk,
       {static_cast<std::uint64_t>(kSd), 0, 0, 9},
       {{0x10E630, {kEntryA, kEntryB}}},
       {},
       entries,
       2},
      {"step back",
       kStepBack,
       {static_cast<std::uint64_t>(kSd), 5},
       {{kBackWalk, {1}}, {0x10DAF0, {}}},
       {},
       nullptr,
       2},
      {"forward step",
       kForwardStep,
       {static_cast<std::uint64_t>(kSd), 9},
       {{0x10D748, {1}},
        {0x10EFF0, {1}},
        {0x10E630, {kEntryF, kEntryB}},
        {0x10DAF0, {}},
        {kForwardScan, {1}}},
       {},
       entries,
       6},
      {"forward scan",
       kForwardScan,
       {static_cast<std::uint64_t>(kSd), 9, 1},
       {{0x10FB38, {0x300100}},
        {0x10F070, {0}},
        {0x111560, {7}},
        {kScanHandlerGetter, {8}},
        {0x1114F0, {}},
        {0x10D5D8, {0x22, 0x22, 0x1A}},
        {0x10FAC0, {0}},
        {0x10FAB8, {}},
        {0x10D750, {kSd}},
        {0x10E640, {kEntryB, kEntryB, kEntryB, kEntryA}},
        {kRegisterPage, {}},
        {0x10D610, {0}},
        {0x111738, {}},
        {0x10FAC8, {}},
        {0x10F100, {}}},
       {},
       entries,
       21},
      {"step dry run",
       kStepDryRun,
       {static_cast<std::uint64_t>(kSd), 0, 0, 9},
       {{0x10FB38, {0x300100}},
        {0x10D610, {3}},
        {0x111560, {7}},
        {kScanHandlerGetter, {8}},
        {0x1114F0, {}},
        {0x10F070, {0}},
        {0x101190, {}},
        {0x17AA90, {}},
        {kForwardStep, {1}},
        {0x17AAD8, {}},
        {0x101230, {}},
        {0x10F0C0, {}},
        {0x10DAF0, {}},
        {0x10D700, {}}},
       {},
       nullptr,
       15},
      {"scan dry run at an unread label",
       kScanDryRun,
       {static_cast<std::uint64_t>(kSd), 0, 0, 9},
       {{0x10FB38, {0x300100}}, {0x10D610, {3}}, {0x10EFF0, {0}}},
       {},
       nullptr,
       3},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_script_data), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
