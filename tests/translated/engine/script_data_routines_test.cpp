#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/label_history_words.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/stand_in_routines.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/page_control.h"
#include "script/script_data_record.h"
#include "script/script_families.h"
#include "translated/engine/engine_module.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::History;
using fixtures::IndexedScriptData;
using fixtures::label_bucket;
using fixtures::message_of;
using fixtures::name_in_bucket;
using fixtures::read_guest_text;
using fixtures::RecordingStandIns;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInCall;
using fixtures::StandInRoutines;
using fixtures::write_guest_text;
using M = ManagerRecord;
using S = ScriptDataRecord;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

constexpr std::uint32_t kManager = 0x310000;
constexpr std::uint32_t kPageRecord = 0x311000;
constexpr std::uint32_t kReadback = 0x311040;
constexpr std::uint32_t kModeObject = 0x311080;
constexpr std::uint32_t kModeTable = 0x3110C0;
constexpr std::uint32_t kNames = 0x210000;
constexpr std::uint32_t kSection = 0x220000;
constexpr std::uint32_t kProvider = 0x312000;

// Routines the tests answer with stand-ins: modules not built here, and the checkpoint writer
// (answered through the router, where the page-control twin reaches it too).
constexpr std::uint32_t kTransfer = 0x10D868;
constexpr std::uint32_t kStoryStart = 0x10D260;
constexpr std::uint32_t kLeaveLabel = 0x10ECA0;
constexpr std::uint32_t kRecordMediaIndex = 0x10F198;
constexpr std::uint32_t kMediaEntry = 0x10F260;
constexpr std::uint32_t kRestoreMediaIndex = 0x10F168;
constexpr std::uint32_t kRestoreState = 0x10F550;
// The addresses from here to the option query are answered by the fixture; those above are run by
// the tests as translations.
constexpr std::uint32_t kRegisterProgress = 0x19CB50;
constexpr std::uint32_t kCheckpointWriter = 0x104E10;
constexpr std::uint32_t kStoreMediaIndex = 0x10F110;
constexpr std::uint32_t kMediaProvider = 0x11DAC0;
constexpr std::uint32_t kProviderEntry = 0x11E4B0;
constexpr std::uint32_t kCloseRecordScope = 0x114AE0;
constexpr std::uint32_t kOptionQuery = 0x175F78;
// The readback context's checkpoint hold (the word at a0 + 4), a routine not built here.
constexpr std::uint32_t kCheckpointHold = 0x117560;
// Slot 3 of the mode object, which guest 0x113368 calls: non-zero keeps media indices unrecorded.
constexpr std::uint32_t kModeEntryMethod = 0x1A0100;

// Names of the same hash bucket as name, other than name: "m0", "m1", ... in that order.
std::vector<std::string> bucket_mates(const std::string& name, std::size_t count) {
  // Candidates are "m" followed by a number, so "goal" can never come up as its own mate. The
  // search has no upper limit and ends only when enough names share the bucket.
  std::vector<std::string> mates;
  for (int i = 0; mates.size() < count; ++i) {
    const std::string candidate = "m" + std::to_string(i);
    if (label_bucket(candidate) == label_bucket(name)) mates.push_back(candidate);
  }
  return mates;
}

// Makes the routine at the address in kFault fail when it is called.
constexpr std::uint32_t kFault = 0x230000;
// What the mode object's slot 3 answers.
constexpr std::uint32_t kModeAnswer = 0x230004;
// The names the progress registration received: a count, then per call the name's address and
// up to 27 bytes of its text with a NUL.
constexpr std::uint32_t kProgressLog = 0x232000;
// An entry is a 4-byte address and 28 bytes of text. Entry 2, for instance, starts at kProgressLog
// + 4 + 64.
constexpr std::uint32_t kProgressEntry = 32;
constexpr char kFaultMessage[] = "stopped by the test";

// On entry the program counter is the running routine's own address, so one guest word picks which
// routine fails. Zero, the word's value unless a test sets it, matches none of them.
void fail_when_chosen(GuestCode& g) {
  if (g.load32(kFault) == g.context().pc) throw std::runtime_error(kFaultMessage);
}

// The answer is read from guest memory, so a test holds a checkpoint back by storing 1 at
// kReadback + 4.
std::uint64_t checkpoint_hold(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + 4));
  return g.ret();
}

std::uint64_t mode_entry(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  fail_when_chosen(g);
  // Keeping the answer in guest memory means a rollback resets it along with everything else.
  ctx.set_w(kV0, g.load32(kModeAnswer));
  return g.ret();
}

std::uint64_t register_progress(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The failure comes before the count is read or changed, so a failed registration leaves no
  // entry in the log.
  fail_when_chosen(g);
  const std::uint32_t count = g.load32(kProgressLog);
  const std::uint32_t entry = kProgressLog + 4 + kProgressEntry * count;
  g.store32(entry, ctx.w(kA0));
  // At most 27 bytes are copied (i from 0 to 26), stopping after a NUL. The 28th byte is never
  // written, so a longer name ends there only because that memory starts out zero.
  for (std::uint32_t i = 0; i + 1 < kProgressEntry - 4; ++i) {
    const std::uint8_t byte = g.load8(ctx.w(kA0) + i);
    g.store8(entry + 4 + i, byte);
    if (byte == 0) break;
  }
  // The count goes up after the entry is filled, and readers use it as the number of entries to
  // walk.
  g.store32(kProgressLog, count + 1);
  ctx.set_w(kV0, 1);
  return g.ret();
}

// Two chain mates of "goal", which block 1 holds after it in its chain.
const std::vector<std::string> kGoalMates = bucket_mates("goal", 3);

// One two-block script data; the module's translations with those of the manager, screen-task,
// text format and C library modules; the manager's accessors and the script servers behind the
// router; stand-ins for the rest. Progress registration is on and media index 0x123 is current.
class ScriptDataRoutinesTest : public testing::Test {
 protected:
  // The bodies below run after all members exist. Translations go into the machine's table,
  // servers into the registry behind the router, and the script must be built before the manager
  // record that points to it.
  ScriptDataRoutinesTest() : manager_ops_(&script_.script_data), router_(registry_) {
    register_script_data(machine_.table);
    register_manager(machine_.table);
    register_guest_c_library(machine_.table);
    register_screen_task(machine_.table);
    register_text_format(machine_.table);
    script_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    registry_.set_server(ServerSlot::kActiveCardBank, checkpoints_);
    checkpoints_.returns(kCheckpointWriter, 0);
    machine_.parts.router = &router_;
    machine_.table.add(kCheckpointHold, checkpoint_hold);
    machine_.table.add(kModeEntryMethod, mode_entry);
    machine_.table.add(kRegisterProgress, register_progress);
    stand_ins_.add(machine_.table, kStoreMediaIndex, 0x5151);
    // The provider's address is the answer here, so the later call to the provider's entry can be
    // checked for receiving it as its first argument.
    stand_ins_.add(machine_.table, kMediaProvider, static_cast<std::int32_t>(kProvider));
    stand_ins_.add(machine_.table, kProviderEntry, 0x7272);
    stand_ins_.add(machine_.table, kCloseRecordScope, 0);
    stand_ins_.add(machine_.table, kOptionQuery, 0);
    // This order is needed: build_manager stores s_ in the manager record, and build_script is
    // what sets it.
    build_script();
    build_manager();
  }

  void build_script() {
    // Block 1 holds "goal" and its first two mates in one chain, in that order, which the lookup
    // charges rely on. The third mate is left out, giving a name that reaches this chain but is
    // not in it.
    const auto scenario = ScenarioLinkBuilder()
                              .block(ScrBlockBuilder()
                                         .label("start", 0)
                                         .label("next", 4)
                                         .label("_anon", 8)
                                         .label("loop", 12)
                                         .label("end", 14)
                                         .label("ending", 15)
                                         .label("End", 16)
                                         .label("enx", 17)
                                         .code(Bytes(32, 0)))
                              .block(ScrBlockBuilder()
                                         .label("goal", 2)
                                         .label(kGoalMates[0], 3)
                                         .label(kGoalMates[1], 4)
                                         .label("back", 6))
                              .build();
    sd_ = IndexedScriptData::build(ram(), scenario);
    s_ = sd_.script_data;
    // "_anon" gets no id here, so id("_anon") would throw and expect_history does not look at it.
    for (const char* label : {"start", "next", "loop", "end", "ending", "End", "enx"}) {
      ids_[label] = sd_.label_id(ram(), 0, label);
    }
    for (const std::string& label :
         {std::string("goal"), kGoalMates[0], kGoalMates[1], std::string("back")}) {
      ids_[label] = sd_.label_id(ram(), 1, label);
    }
    ram().store32(s_ + S::kProgressEnabled, 1);
    ram().store32(s_ + S::kMediaIndex, 0x123);
  }

  void build_manager() {
    GuestRam& r = ram();
    r.store32(kManagerAddressWord, kManager);
    r.store32(kManager + M::kReadbackContext, kReadback);
    r.store32(kManager + M::kPageRecord, kPageRecord);
    r.store32(kManager + M::kScriptData, s_);
    r.store32(kManager + M::kModeObject, kModeObject);
    r.store32(kModeObject, kModeTable);
    // Slot 3 of a table of 4-byte entries lies at byte 12; the object's first word points to that
    // table.
    r.store32(kModeTable + 12, kModeEntryMethod);
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t id(const std::string& label) { return ids_.at(label); }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(s_ + offset); }
  void set(std::uint32_t offset, std::uint32_t value) { ram().store32(s_ + offset, value); }
  std::uint32_t name_address(const std::string& label) {
    // The label table holds one record address per label id, and the name's text starts 8 bytes
    // into the record. The word at record + 4 is the label's offset in its block.
    return ram().load32(word(S::kLabelTable) + 4 * id(label)) + 8;
  }
  // A name written where a script command would hold it.
  std::uint32_t name(const std::string& text) {
    write_guest_text(ram(), kNames, text);
    return kNames;
  }
  // An empty label stands for having no current label; any other must be in ids_, or the lookup
  // throws.
  void place(std::uint32_t block, const std::string& label) {
    set(S::kCurrentBlock, block);
    set(S::kCurrentLabel, label.empty() ? S::kNoLabel : id(label));
  }
  // Each label takes 8 bytes, two words, indexed by its id.
  std::uint32_t entry(const std::string& label) { return sd_.history_table + 8 * id(label); }
  History history(const std::string& label) {
    return {ram().load32(entry(label)), ram().load32(entry(label) + 4)};
  }
  void set_history(const std::string& label, const History& h) {
    ram().store32(entry(label), h.w0);
    ram().store32(entry(label) + 4, h.w1);
  }
  // Every label's history: the changed ones as given, the others as built.
  void expect_history(const std::map<std::string, History>& changed) {
    // Walking every known label, not just the changed ones, makes a stray write to another label's
    // history fail the test.
    for (const auto& [label, label_id] : ids_) {
      const auto found = changed.find(label);
      EXPECT_EQ(history(label), found != changed.end() ? found->second : History{}) << label;
    }
  }
  Bytes bytes(std::uint32_t address, std::uint32_t size) {
    return {ram().bytes().begin() + address, ram().bytes().begin() + address + size};
  }
  // The object, its history table and the saved copies that follow it.
  Bytes script_state() {
    Bytes state = bytes(s_, S::kSize);
    // The range runs from the history table to the end of the third saved copy, so it relies on
    // the tables lying in that order in guest memory.
    const Bytes tables =
        bytes(sd_.history_table, sd_.saved_tables[2] + 8 * sd_.label_count - sd_.history_table);
    state.insert(state.end(), tables.begin(), tables.end());
    return state;
  }

  std::uint64_t run(std::uint32_t routine, std::uint64_t a1 = 0, std::uint64_t a2 = 0,
                    std::uint64_t a3 = 0) {
    // The script data's address is always the first argument; callers supply the second to fourth,
    // and the nested call converts to the routine's return value.
    return NestedGuestCall(machine_.dispatcher(), ram(), routine, s_, a1, a2, a3, &services_);
  }
  // The texts of the names the progress registration received, in order, and their addresses.
  Names registered() {
    Names names;
    for (std::uint32_t i = 0; i < ram().load32(kProgressLog); ++i) {
      names.push_back(read_guest_text(ram(), kProgressLog + 4 + kProgressEntry * i + 4));
    }
    return names;
  }
  std::vector<std::uint32_t> registered_addresses() {
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t i = 0; i < ram().load32(kProgressLog); ++i) {
      // Text and address are both kept, since the same name can lie both in a label's record and
      // in the name buffer. The address tells which of them was passed.
      addresses.push_back(ram().load32(kProgressLog + 4 + kProgressEntry * i));
    }
    return addresses;
  }

  // Members are built in declaration order: the manager operations take the script servers, the
  // router takes the registry and the recorder takes the machine's memory, so each must come after
  // what it refers to.
  GuestMachine machine_;
  ScriptServers script_;
  ManagerOps manager_ops_;
  StandInRoutines checkpoints_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  RecordingStandIns stand_ins_{machine_.ram};
  SourceServices services_;
  IndexedScriptData sd_;
  std::uint32_t s_ = 0;
  std::map<std::string, std::uint32_t> ids_;
};

// ---- transfers ----------------------------------------------------------------------------------

using ScriptDataTransferTest = ScriptDataRoutinesTest;
using Changes = std::map<std::string, History>;

// A case's history lists only the labels that should differ from a fresh script; registered lists
// the names in call order. Both callbacks may be null.
struct TransferCase {
  const char* what;
  // The position before ({block, label}), and what else the case sets.
  std::uint32_t from_block;
  const char* from_label;
  std::function<void()> prepare;
  // The transfer: block, label name, one-way flag.
  std::uint32_t block;
  const char* to;
  std::uint32_t one_way;
  // The position after: the current label and the read offset in the block.
  const char* label;
  std::uint32_t offset;
  Changes history;
  Names registered;
  std::function<void()> check;
};

TEST_F(ScriptDataTransferTest, MovesAndKeepsTheHistoryOfBothLabels) {
  const auto activate_page = [this] { ram().store32(kPageRecord + 4, 1); };
  const auto pend_back = [this] {
    set(S::kPendingLink, 1);
    set(S::kPendingLinkBlock, 1);
    set(S::kPendingLinkLabel, id("back"));
  };
  // In the expected history these three words show up as bits 29 and 30 in the first argument of
  // left and the gate bit, 24, in the second.
  const auto set_every_leaving_flag = [this] {
    set(S::kRecordScopeFlag, 1);
    ram().store32(kManager + M::kPageHoldWord, 1);
    ram().store32(kManager + M::kGateWord, 1);
  };
  const auto keep_media_indices = [this] { ram().store32(kModeAnswer, 1); };
  const auto no_media_index = [this] { set(S::kMediaIndex, S::kNoMediaIndex); };
  const auto registration_off = [this] { set(S::kProgressEnabled, 0); };
  // The cache keeps the link a label had before it was overwritten. These labels had none, which
  // reads as block 31 and label 0x3FFF.
  const auto cache_holds = [this](const std::string& label) {
    return [this, label] {
      EXPECT_EQ(word(S::kLinkCacheValid), 1u);
      EXPECT_EQ(word(S::kCachedLabel), id(label));
      EXPECT_EQ(word(S::kCachedLinkBlock), 31u);
      EXPECT_EQ(word(S::kCachedLinkLabel), 0x3FFFu);
    };
  };
  const auto pending_is = [this](std::uint32_t flag) {
    return [this, flag] { EXPECT_EQ(word(S::kPendingLink), flag); };
  };
  const auto last_registered_is = [this](std::uint32_t address) {
    return [this, address] { EXPECT_EQ(word(S::kLastRegisteredName), address); };
  };

  // Expected histories are built up from parts: the label left gets a successor and a mark, the
  // label entered a predecessor and, in most cases, the media index.
  const History left = History{}.successor(1, id("goal")).left();
  const History entered = History{}.predecessor(0, id("start"));
  const Changes both = {{"start", left}, {"goal", History(entered).media(0x123)}};
  const Changes without_media = {{"start", left}, {"goal", entered}};
  // With a link pending, "goal" ends with "back" as its predecessor instead of "start", and "back"
  // gains "goal" as its successor. "start" is still marked and linked forward as usual.
  const Changes pending = {{"start", left},
                           {"goal", History{}.predecessor(1, id("back")).media(0x123)},
                           {"back", History{}.successor(1, id("goal"))}};
  const Changes every_flag = {{"start", History(left).left(3u << 29, 1u << 24)},
                              {"goal", History(entered).media(0x123)}};
  const Names start = {"start"};

  const Changes unchanged;
  const Changes left_only = {{"start", left}};
  const Names none;
  // The first five cases move the position but touch no history: no label is current, the block is
  // an extra one, the target is anonymous, or the page is active. An anonymous target moves the
  // read offset, to 8 here, while "start" stays the current label. A one-way transfer writes only
  // the label left and keeps the pending link.
  const TransferCase cases[] = {
      {"the first transfer of a session", 0, "", nullptr, 1, "goal", 0, "goal", 2, unchanged, none,
       nullptr},
      {"from an extra block", 32, "start", nullptr, 1, "goal", 0, "goal", 2, unchanged, none,
       nullptr},
      {"to an anonymous label", 0, "start", nullptr, 0, "_anon", 0, "start", 8, unchanged, none,
       nullptr},
      {"to a named label while the page record is active", 0, "start", activate_page, 1, "goal", 0,
       "goal", 2, unchanged, none, nullptr},
      {"to an anonymous label while the page record is active", 0, "start", activate_page, 0,
       "_anon", 0, "start", 8, unchanged, none, nullptr},
      {"between two named labels", 0, "start", nullptr, 1, "goal", 0, "goal", 2, both, start,
       [&] {
         cache_holds("start")();
         // The address remembered is that of the name inside the label's record, not that of the
         // buffer the command's name was read from.
         last_registered_is(name_address("start"))();
       }},
      {"in a record scope, held and at the gate", 0, "start", set_every_leaving_flag, 1, "goal", 0,
       "goal", 2, every_flag, start, nullptr},
      {"one way with a link pending", 0, "start", pend_back, 1, "goal", 1, "goal", 2, left_only,
       start, pending_is(1)},
      {"with a link pending", 0, "start", pend_back, 1, "goal", 0, "goal", 2, pending, start,
       [&] {
         pending_is(0)();
         // Two links are replaced in this transfer, that of "start" and then that of "back", so
         // the cache ends up holding the later one.
         cache_holds("back")();
       }},
      {"while the mode object keeps media indices", 0, "start", keep_media_indices, 1, "goal", 0,
       "goal", 2, without_media, start, nullptr},
      {"with no media index current", 0, "start", no_media_index, 1, "goal", 0, "goal", 2,
       without_media, start, nullptr},
      {"with progress registration off", 0, "start", registration_off, 1, "goal", 0, "goal", 2,
       both, none, last_registered_is(0)},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    place(c.from_block, c.from_label);
    // Preparation follows place, so a case can build on the starting position or override it.
    if (c.prepare) c.prepare();
    run(kTransfer, c.block, name(c.to), c.one_way);
    EXPECT_EQ(word(S::kCurrentBlock), c.block);
    EXPECT_EQ(word(S::kCurrentLabel), id(c.label));
    // The read pointer is an address: the block's base plus the label's offset, so "goal" gives
    // the base of block 1 plus 2.
    EXPECT_EQ(word(S::kReadPointer0), sd_.bases[c.block] + c.offset);
    expect_history(c.history);
    EXPECT_EQ(registered(), c.registered);
    // The checks read guest memory, so they have to run before the rollback.
    if (c.check) c.check();
    EXPECT_TRUE(checkpoints_.log.empty());
    transaction.rollback();
  }
}

// A fault part-way leaves what came before it: the position, then the left label's history, then
// the entered label's, then the pending link.
TEST_F(ScriptDataTransferTest, WritesTheLeftLabelThenTheEnteredLabelThenThePendingLink) {
  struct Case {
    std::uint32_t fault;
    History start;
    History goal;
    Names registered;
  };
  const History linked = History{}.successor(1, id("goal"));
  // A failure in the registration finds "start" linked and plainly marked, without the marks of
  // the three flags. A failure in the mode object's method finds those marks added, the name
  // registered and "goal" given its predecessor, but no media index yet.
  const Case cases[] = {
      {kRegisterProgress, History(linked).left(), History{}, {}},
      {kModeEntryMethod,
       History(linked).left(7u << 28, 1u << 24),
       History{}.predecessor(0, id("start")),
       {"start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    GuestTransaction transaction(ram());
    place(0, "start");
    set(S::kRecordScopeFlag, 1);
    ram().store32(kManager + M::kPageHoldWord, 1);
    ram().store32(kManager + M::kGateWord, 1);
    set(S::kPendingLink, 1);
    set(S::kPendingLinkBlock, 1);
    set(S::kPendingLinkLabel, id("back"));
    ram().store32(kFault, c.fault);
    EXPECT_EQ(message_of([&] { run(kTransfer, 1, name("goal"), 0); }), kFaultMessage);
    // The position has moved even though the transfer failed, since it is written before the first
    // call that can fail here.
    EXPECT_EQ(word(S::kCurrentBlock), 1u);
    EXPECT_EQ(word(S::kCurrentLabel), id("goal"));
    EXPECT_EQ(word(S::kReadPointer0), sd_.bases[1] + 2);
    expect_history({{"start", c.start}, {"goal", c.goal}});
    EXPECT_EQ(registered(), c.registered);
    // The pending link is dealt with last, so neither failure may have cleared it.
    EXPECT_EQ(word(S::kPendingLink), 1u);
    transaction.rollback();
  }
}

TEST_F(ScriptDataTransferTest, ALabelLeftForItselfTwiceRegistersOnceUnlessTheRepeatFlagIsSet) {
  for (const bool repeat_flag : {false, true}) {
    SCOPED_TRACE(repeat_flag);
    GuestTransaction transaction(ram());
    place(0, "loop");
    run(kTransfer, 0, name("loop"), 0);
    // The second departure would be filtered as a repeat of the last name; this flag lets it
    // through once and is back at 0 afterwards.
    if (repeat_flag) set(S::kForceRegistration, 1);
    run(kTransfer, 0, name("loop"), 0);
    EXPECT_EQ(registered(), (repeat_flag ? Names{"loop", "loop"} : Names{"loop"}));
    // The label ends up as its own successor and predecessor, and a second pass changes nothing
    // more, so one expectation serves both runs.
    expect_history(
        {{"loop",
          History{}.successor(0, id("loop")).predecessor(0, id("loop")).media(0x123).left()}});
    EXPECT_EQ(word(S::kForceRegistration), 0u);
    EXPECT_EQ(word(S::kLastRegisteredName), name_address("loop"));
    transaction.rollback();
  }
}

TEST_F(ScriptDataTransferTest, AMissingLabelFailsBeforeAnythingChanges) {
  // Block 1 holds only the chain of "goal" and its mates and the label "back", so a name outside
  // both buckets meets an empty one.
  const std::string in_empty_bucket = name_in_bucket([&](std::uint32_t bucket) {
    return bucket != label_bucket("goal") && bucket != label_bucket("back");
  });
  struct Case {
    std::string label;
    const char* message;
  };
  // The two messages tell the lookup's failures apart: the first name finds no chain at all, while
  // the third mate walks the chain of "goal" to its last record without a match.
  const Case cases[] = {
      {in_empty_bucket, "10f820 requires a present label: null bucket"},
      {kGoalMates[2], "10f820 requires a present label: terminal record mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GuestTransaction transaction(ram());
    place(0, "start");
    set(S::kPendingLink, 1);
    const std::uint32_t label = name(c.label);
    // The snapshot includes the position, the pending link and all history tables, so the lookup
    // must fail before the transfer's first store.
    const Bytes before = script_state();
    EXPECT_EQ(message_of([&] { run(kTransfer, 1, label, 0); }), c.message);
    EXPECT_EQ(script_state(), before);
    EXPECT_TRUE(stand_ins_.calls().empty());
    transaction.rollback();
  }
}

TEST_F(ScriptDataTransferTest, TheStoryStartsAtTheInitialLabelAfterClosingARecordScope) {
  struct Case {
    const char* what;
    std::uint32_t scope;
    std::int32_t option;
    std::uint32_t block;
    const char* label;
  };
  const Case cases[] = {
      {"the initial label", 0, 0, 0, "start"},
      {"an open record scope is closed first", 1, 0, 0, "start"},
      {"the option query's second name", 0, 1, 1, "back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    set(S::kCurrentBlock, 1);
    ram().store32(kManager + M::kRecordScope, c.scope);
    // The second name is placed at image base + 96 in every case, but only an option answer of 1
    // makes the story start there.
    write_guest_text(ram(), word(S::kImageBase) + 96, "back");
    stand_ins_.script(kOptionQuery, {c.option});
    run(kStoryStart);
    EXPECT_EQ(word(S::kCurrentBlock), c.block);
    EXPECT_EQ(word(S::kCurrentLabel), id(c.label));
    // The expected offset is read from the label's own record, 0 for "start" and 6 for "back".
    EXPECT_EQ(word(S::kReadPointer0),
              sd_.bases[c.block] + ram().load32(name_address(c.label) - 8 + 4));
    // Starting the story sets the position without marking, linking or recording a media index for
    // a label.
    expect_history({});
    const std::vector<StandInCall> option = stand_ins_.calls_to(kOptionQuery);
    ASSERT_EQ(option.size(), 1u);
    EXPECT_EQ(option[0].a0, 5u);
    const std::vector<StandInCall> closed = stand_ins_.calls_to(kCloseRecordScope);
    // The scope value doubles as the expected number of calls: 0 means no closing call, 1 means
    // exactly one.
    ASSERT_EQ(closed.size(), c.scope);
    if (c.scope != 0) {
      EXPECT_EQ(closed[0].a0, kManager + M::kRecordScope);
      EXPECT_EQ(closed[0].a1, 0u);
    }
    transaction.rollback();
  }
}

// ---- leaving a label ----------------------------------------------------------------------------

using LeaveLabelTest = ScriptDataRoutinesTest;

// The first seven values after the description are inputs and the final two are outcomes, whether
// the name is registered and whether a checkpoint is written.
struct LeaveCase {
  const char* what;
  bool enabled;
  bool skip_repeat;
  // The name registered last: none, the label's own text at another address, or another text.
  enum { kNone, kSame, kOther } last;
  bool forced;
  std::uint64_t checkpoint;
  bool held;
  std::uint32_t depth;
  bool registers;
  bool writes_checkpoint;
};

TEST_F(LeaveLabelTest, TheTranslationAndThePageControlTwinDecideAlike) {
  using L = LeaveCase;
  // A name is registered when registration is on and the filter is off, the repeat flag is set or
  // the text differs from the last name. A checkpoint needs a non-zero request, no hold and depth
  // 0, whether or not registration is on. The request of 1 in the high word shows that all 64 bits
  // are tested; its low half is 0.
  const LeaveCase cases[] = {
      {"registration off", false, false, L::kNone, false, 0, false, 0, false, false},
      {"no filter registers a repeat", true, false, L::kSame, false, 0, false, 0, true, false},
      {"a first name", true, true, L::kNone, false, 0, false, 0, true, false},
      {"a repeated name", true, true, L::kSame, false, 0, false, 0, false, false},
      {"a repeated name with the repeat flag", true, true, L::kSame, true, 0, false, 0, true,
       false},
      {"another name", true, true, L::kOther, false, 0, false, 0, true, false},
      {"a checkpoint", false, false, L::kNone, false, 1, false, 0, false, true},
      {"a checkpoint asked in the high word", true, true, L::kSame, false, std::uint64_t{1} << 32,
       false, 0, false, true},
      {"a checkpoint held back", true, true, L::kNone, false, 1, true, 0, true, false},
      {"a checkpoint in a nested script", true, false, L::kNone, false, 1, false, 2, true, false},
  };
  const std::uint32_t own = name_address("next");
  for (const LeaveCase& c : cases) {
    // The guest translation and the host version get the same state and arguments, and one set of
    // expectations covers both, so a change to either has to be matched in the other.
    for (const bool translated : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (translated ? " (translated)" : " (page control)"));
      GuestTransaction transaction(ram());
      // This log lives on the host, so the rollback does not empty it.
      checkpoints_.log.clear();
      // "nexu" has the length of "next" and differs only in its last letter, so a comparison that
      // stops early would take it for a repeat.
      const std::uint32_t last =
          c.last == L::kNone ? 0 : name(c.last == L::kSame ? "next" : "nexu");
      set(S::kProgressEnabled, c.enabled ? 1 : 0);
      set(S::kLastRegisteredName, last);
      set(S::kForceRegistration, c.forced ? 1 : 0);
      set(S::kSaveDepth, c.depth);
      ram().store32(kReadback + 4, c.held ? 1 : 0);
      if (translated) {
        run(kLeaveLabel, id("next"), c.checkpoint, c.skip_repeat);
      } else {
        const GuestCallDispatcher dispatcher = machine_.dispatcher();
        script_.page_control.call(
            RoutedCall{dispatcher, router_, ram(),
                       SourceCall{PageControlEntry::kMarkLabelRead, s_, id("next"), c.checkpoint,
                                  c.skip_repeat, &services_, nullptr}});
      }
      // The label is marked as left in every case, even when nothing is registered or written.
      expect_history({{"next", History{}.left()}});
      EXPECT_EQ(registered_addresses(),
                (c.registers ? std::vector<std::uint32_t>{own} : std::vector<std::uint32_t>{}));
      // With registration on, the remembered address moves to the label's own name even if the
      // filter held the repeat back. With it off, the word keeps its old value.
      EXPECT_EQ(word(S::kLastRegisteredName), c.enabled ? own : last);
      // The repeat flag is used up whenever registration is on, and survives only if it was set
      // while registration is off.
      EXPECT_EQ(word(S::kForceRegistration), c.enabled || !c.forced ? 0u : 1u);
      EXPECT_EQ(checkpoints_.calls_of(kCheckpointWriter).size(), c.writes_checkpoint ? 1u : 0u);
      transaction.rollback();
    }
  }
}

TEST_F(LeaveLabelTest, ResumesOnlyAtItsEntry) {
  HandRun run(machine_);
  // Entry plus 0x28 is 0x10ECC8, an address inside the routine; starting there must fail with a
  // message instead of running from the middle.
  EXPECT_EQ(message_of([&] { run.run_translation(kLeaveLabel, kLeaveLabel + 0x28); }),
            "Translated routine 10ECA0 cannot resume at 0x10ecc8");
}

// ---- links, media index, restore ----------------------------------------------------------------

using LabelHistoryRoutinesTest = ScriptDataRoutinesTest;

TEST_F(LabelHistoryRoutinesTest, ALinkIsUnsetByBlock31OrLabel3FFF) {
  constexpr std::uint32_t kOut = 0x231000;
  struct Case {
    std::uint32_t block, label;
    std::uint64_t set;
  };
  // Either value alone makes a link unset, as the first two cases show. Block 0 with label 0 is a
  // real link, so zero must not be read as empty.
  const Case cases[] = {{31, 5, 0}, {3, 0x3FFF, 0}, {3, 5, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << " " << c.label);
    GuestTransaction transaction(ram());
    set_history("next", History{}.successor(c.block, c.label));
    ram().store32(kOut, 0xAAAA);
    ram().store32(kOut + 4, 0xBBBB);
    // Zero output addresses ask only whether a link is set. The filler word at kOut shows that
    // nothing is stored through them.
    EXPECT_EQ(run(0x10E748, id("next"), 0, 0), c.set);
    EXPECT_EQ(ram().load32(kOut), 0xAAAAu);
    // Both fields are written out even when the link counts as unset, so callers have to go by the
    // returned flag.
    EXPECT_EQ(run(0x10E748, id("next"), kOut, kOut + 4), c.set);
    EXPECT_EQ(ram().load32(kOut), c.block);
    EXPECT_EQ(ram().load32(kOut + 4), c.label);
    // Setting a link answers whether there was one before, and the previous block and label move
    // to the cache as the new ones replace them.
    EXPECT_EQ(run(0x10E658, id("next"), 1, id("goal")), c.set);
    EXPECT_EQ(history("next"), History{}.successor(1, id("goal")));
    EXPECT_EQ(word(S::kLinkCacheValid), 1u);
    EXPECT_EQ(word(S::kCachedLabel), id("next"));
    EXPECT_EQ(word(S::kCachedLinkBlock), c.block);
    EXPECT_EQ(word(S::kCachedLinkLabel), c.label);
    transaction.rollback();
  }
}

TEST_F(LabelHistoryRoutinesTest, TheFirstEntryRecordsTheMediaIndex) {
  // Word 1's other fields, which the record leaves alone: blocks, the gate bit, bits 25..31.
  const History others = History{}.predecessor(2, 7).successor(3, 9).left(0, 0xFF000000);
  struct Case {
    const char* what;
    std::uint32_t current;
    std::uint32_t recorded;
    std::uint32_t after;
  };
  // 0x3FFF in the history means no index is recorded, and only then is the current one stored.
  // Fourteen bits fit, so 0x4005 is kept as 5; an index already there, such as 0x22, stays.
  const Case cases[] = {
      {"the first entry", 0x123, 0x3FFF, 0x123},
      {"only 14 bits", 0x4005, 0x3FFF, 0x5},
      {"no index current", S::kNoMediaIndex, 0x3FFF, 0x3FFF},
      {"an index recorded before", 0x123, 0x22, 0x22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    set(S::kMediaIndex, c.current);
    set_history("goal", History(others).media(c.recorded));
    run(kRecordMediaIndex, id("goal"));
    EXPECT_EQ(history("goal"), History(others).media(c.after));
    transaction.rollback();
  }
}

TEST_F(LabelHistoryRoutinesTest, ARecordedMediaIndexTurnsBackIntoTheProvidersEntry) {
  struct Case {
    std::uint32_t recorded;
    std::uint64_t entry;
    bool asks_provider;
  };
  // Index 0 is an ordinary index and goes to the provider. Only 0x3FFF gives 0 without asking it.
  const Case cases[] = {{0x3FFF, 0, false}, {0x22, 0x7272, true}, {0, 0x7272, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    GuestTransaction transaction(ram());
    set_history("goal", History{}.media(c.recorded));
    EXPECT_EQ(run(kMediaEntry, id("goal")), c.entry);
    // The calls are collected before the restore routine runs, so any provider call made by that
    // routine does not add to this count.
    const std::vector<StandInCall> provider = stand_ins_.calls_to(kProviderEntry);
    ASSERT_EQ(provider.size(), c.asks_provider ? 1u : 0u);
    if (c.asks_provider) {
      EXPECT_EQ(provider[0].a0, kProvider);
      EXPECT_EQ(provider[0].a1, c.recorded);
    }
    EXPECT_EQ(run(kRestoreMediaIndex, id("goal")), 0x5151u);
    const std::vector<StandInCall> stored = stand_ins_.calls_to(kStoreMediaIndex);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].a0, s_);
    // With no index recorded the value stored is 0; otherwise it is the provider's answer, 0x7272.
    // The result checked above is the store routine's own answer, passed on.
    EXPECT_EQ(stored[0].a1, static_cast<std::uint32_t>(c.entry));
    transaction.rollback();
  }
}

// A save section of block 1 on "goal", media index 0x77, five argument texts and count entries.
class RestoreStateTest : public ScriptDataRoutinesTest {
 protected:
  // The lengths 0 and 12 are the ends of the range that the rebuilt text block pads, with shorter
  // texts in between.
  static constexpr const char* kTexts[5] = {"alpha", "", "gamma", "twelve chars", "e"};

  void write_section(std::uint32_t label, std::uint32_t count) {
    using Section = ScriptDataSaveSection;
    ram().store32(kSection + Section::kCurrentBlock, 1);
    ram().store32(kSection + Section::kCurrentLabel, label);
    ram().store32(kSection + Section::kMediaIndex, 0x77);
    for (std::uint32_t i = 0; i < 5; ++i) {
      write_guest_text(ram(), kSection + Section::kArgumentSlots + 16 * i, kTexts[i]);
    }
    ram().store32(kSection + Section::kHistoryCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Each word is different, so an entry shifted by one or a pair of words swapped would be
      // noticed.
      ram().store32(kSection + Section::kHistory + 8 * i, 0x10000 + i);
      ram().store32(kSection + Section::kHistory + 8 * i + 4, 0x20000 + i);
    }
  }
  // The text block of argument slot i as the slot's text rebuilds it.
  Bytes argument_code(std::uint32_t i) {
    return bytes(word(S::kBlockTable + 4 * (S::kFirstArgumentBlock + i)) + 1076, 15);
  }
  // The text is padded with '!' to twelve characters between a leading 0x02 and a closing 0x03,
  // 0x1B, 15 bytes in all. "e" gets eleven '!' and "twelve chars" none. A longer text would be cut
  // by the resize, so the test texts stay within twelve.
  static Bytes expected_code(const std::string& text) {
    Bytes code = {0x02};
    code.insert(code.end(), text.begin(), text.end());
    code.resize(13, '!');
    code.insert(code.end(), {0x03, 0x1B});
    return code;
  }
};

TEST_F(RestoreStateTest, RestoresThePositionSlotsAndHistoryButNotTheReadPointer) {
  GuestTransaction transaction(ram());
  // Kept to show that a restore sets the block and label but leaves the read pointer where it was.
  const std::uint32_t read_pointer = word(S::kReadPointer0);
  write_section(id("goal"), 3);
  run(kRestoreState, kSection);
  EXPECT_EQ(word(S::kCurrentBlock), 1u);
  EXPECT_EQ(word(S::kCurrentLabel), id("goal"));
  EXPECT_EQ(word(S::kMediaIndex), 0x77u);
  EXPECT_EQ(word(S::kEndFlag), 0u);
  EXPECT_EQ(word(S::kReadPointer0), read_pointer);
  // Five slots of 16 bytes are compared raw, including whatever follows each text's end.
  EXPECT_EQ(bytes(s_ + S::kArgumentSlots, 80), bytes(kSection + 12, 80));
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(argument_code(i), expected_code(kTexts[i])) << i;
  for (std::uint32_t i = 0; i < sd_.label_count; ++i) {
    // The section carries three entries, so labels 0 to 2 take theirs and every later label must
    // have an unset history.
    const History restored = i < 3 ? History{0x10000 + i, 0x20000 + i} : History{};
    EXPECT_EQ((History{ram().load32(sd_.history_table + 8 * i),
                       ram().load32(sd_.history_table + 8 * i + 4)}),
              restored)
        << i;
  }
}

TEST_F(RestoreStateTest, TheEndFlagFollowsTheFirstThreeLettersOfTheLabelsName) {
  struct Case {
    const char* label;
    std::uint32_t flag;
  };
  // Only the first three letters count, so "ending" sets the flag as "end" does. "End" shows that
  // case matters and "enx" that the third letter is compared.
  const Case cases[] = {{"end", 1}, {"ending", 1}, {"End", 0}, {"enx", 0}, {"start", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GuestTransaction transaction(ram());
    set(S::kEndFlag, 1 - c.flag);
    // The flag has just been given the opposite of the expected value, so the restore must
    // actively set or clear it. A history count of 0 is accepted.
    write_section(id(c.label), 0);
    run(kRestoreState, kSection);
    EXPECT_EQ(word(S::kEndFlag), c.flag);
    transaction.rollback();
  }
}

TEST_F(RestoreStateTest, AHistoryLongerThanTheTableIsRefusedBeforeAnyStore) {
  GuestTransaction transaction(ram());
  // One entry more than there are labels is the smallest count that must be refused.
  write_section(id("goal"), sd_.label_count + 1);
  const Bytes before = script_state();
  // This range is compared as well, so the refusal has to come before the routine stores anything
  // there.
  const Bytes stack_before = bytes(0x1A00000, 0x80000);
  EXPECT_EQ(message_of([&] { run(kRestoreState, kSection); }),
            "Saved label history exceeds its table");
  EXPECT_EQ(script_state(), before);
  EXPECT_EQ(bytes(0x1A00000, 0x80000), stack_before);

  // A count equal to the number of labels is still accepted, and the last entry must arrive in the
  // table's last place.
  write_section(id("goal"), sd_.label_count);
  run(kRestoreState, kSection);
  const std::uint32_t last = sd_.label_count - 1;
  EXPECT_EQ(ram().load32(sd_.history_table + 8 * last + 4), 0x20000 + last);
}

// ---- label lookup charges -----------------------------------------------------------------------

using LabelLookupTest = ScriptDataRoutinesTest;

// Each character of the hash and each step along a bucket chain is one backward branch of the
// running entry's budget.
TEST_F(LabelLookupTest, ChargesEachHashCharacterAndChainStep) {
  struct Case {
    std::uint32_t routine;
    std::uint32_t block;
    std::string label;
    std::uint32_t charge;
    std::uint64_t v0;
  };
  const std::uint32_t mate = static_cast<std::uint32_t>(kGoalMates[1].size());
  const std::uint32_t record = name_address(kGoalMates[1]) - 8;
  // The charge is the name's length plus its steps along the chain: "goal" is first and costs 4,
  // its first mate costs one step more and its second mate two. Routine 0x10DB48 costs a double
  // lookup for a named label and yields its id; for "_anon" it costs one lookup of five characters
  // and yields the offset 8.
  const Case cases[] = {
      {0x10F628, 0, "", 0, 0},
      {0x10F628, 0, "goal", 4, label_bucket("goal")},
      {0x10F820, 1, "goal", 4, name_address("goal") - 8},
      {0x10F820, 1, kGoalMates[0], static_cast<std::uint32_t>(kGoalMates[0].size()) + 1,
       name_address(kGoalMates[0]) - 8},
      {0x10F820, 1, kGoalMates[1], mate + 2, record},
      {0x10FA48, 1, kGoalMates[1], mate + 2, 4},
      {0x10FA88, 1, kGoalMates[1], mate + 2, id(kGoalMates[1])},
      {0x10DB48, 1, kGoalMates[1], 2 * (mate + 2), id(kGoalMates[1])},
      {0x10DB48, 0, "_anon", 5, 8},
  };
  // "_anon" is alone in its bucket of block 0: its lookup takes no chain step.
  for (const char* other : {"start", "next", "loop", "end", "ending", "End", "enx"}) {
    // A shared bucket could add a chain step and turn the expected charge of 5 into 6, so the test
    // stops here if the names ever collide.
    ASSERT_NE(label_bucket("_anon"), label_bucket(other)) << other;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " at " + std::to_string(c.routine));
    GuestTransaction transaction(ram());
    // The charge is measured as the drop in the budget across one run, so the budget given has to
    // exceed the largest charge in the table.
    const auto run_with = [&](std::uint32_t budget) {
      HandRun run(machine_);
      run.memory.branch_budget = budget;
      run.context.set_w(kA0, s_);
      // The hash routine takes the name as its second argument, while the lookups take the block
      // there and the name third.
      if (c.routine == 0x10F628) {
        run.context.set_w(kA1, name(c.label));
      } else {
        run.context.set_w(kA1, c.block);
        run.context.set_w(kA2, name(c.label));
      }
      run.run_translation(c.routine, c.routine);
      EXPECT_EQ(run.context.r(kV0), c.v0);
      return budget - run.memory.branch_budget;
    };
    EXPECT_EQ(run_with(100), c.charge);
    transaction.rollback();
  }
}

TEST_F(LabelLookupTest, AnExhaustedBudgetStopsAtTheLoopHeadItReached) {
  struct Case {
    std::string label;
    std::uint32_t budget;
    const char* message;
  };
  const std::uint32_t mate = static_cast<std::uint32_t>(kGoalMates[1].size());
  // Each budget is one short of the full charge. Three branches run out while hashing the four
  // letters of "goal"; the second mate's name is hashed completely and the walk stops before its
  // second chain step. The address in the message tells which loop was reached.
  const Case cases[] = {
      {"goal", 3, "EE branch budget exhausted at 0x10f638"},
      {kGoalMates[1], mate + 1, "EE branch budget exhausted at 0x10f850"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HandRun run(machine_);
    run.memory.branch_budget = c.budget;
    run.context.set_w(kA0, s_);
    run.context.set_w(kA1, 1);
    run.context.set_w(kA2, name(c.label));
    EXPECT_EQ(message_of([&] { run.run_translation(0x10F820, 0x10F820); }), c.message);
  }
}

}  // namespace
}  // namespace hq7
