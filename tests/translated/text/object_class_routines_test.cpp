#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_object_classes.h"
#include "guest/guest_access.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/object_singleton_table.h"
#include "guest/scene_provider.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::RecordingStandIns;
using fixtures::ResumeCase;
using fixtures::StandInCall;
using Classes = fixtures::SyntheticObjectClasses;
using Targets = std::vector<std::uint32_t>;
using Media = SceneProvider;
using M = ManagerRecord;

// Guest addresses for the objects and strings the tests hand to the routines. They lie at least
// 0x100 bytes apart, and the manager has a 0x10000 block to itself because fields as far in as
// 0x848 are used.
constexpr std::uint32_t kObject = 0x300000;
constexpr std::uint32_t kRegistry = 0x310000;
constexpr std::uint32_t kManager = 0x320000;
constexpr std::uint32_t kScriptData = 0x330000;
constexpr std::uint32_t kHandler = 0x340000;
constexpr std::uint32_t kHandlerVtable = 0x340100;
constexpr std::uint32_t kName = 0x350000;
constexpr std::uint32_t kOtherName = 0x350100;
// A MIPS call returns past its delay slot, so a routine entered from here has to come back to
// 0x107FF8 + 8 = 0x108000. The tail-jump checks compare against the same sum.
constexpr std::uint32_t kCallSite = 0x107FF8;

// Callees the routines reach, all stood in.
namespace callee {
constexpr std::uint32_t kManagerGetter = 0x10FB38;
constexpr std::uint32_t kScriptDataOf = 0x1133A8;
constexpr std::uint32_t kParameter = 0x1133B0;
constexpr std::uint32_t kHandlerOf = 0x111560;
constexpr std::uint32_t kSetHandler = 0x1114F0;
constexpr std::uint32_t kReader = 0x111738;
constexpr std::uint32_t kLabelMedia = 0x10F260;
constexpr std::uint32_t kReadBytes = 0x10D5D8;
constexpr std::uint32_t kAdvance = 0x10D610;
constexpr std::uint32_t kSkipOperand = 0x10D638;
constexpr std::uint32_t kTakeString = 0x10D680;
constexpr std::uint32_t kSeek = 0x10D700;
constexpr std::uint32_t kCursor = 0x10D720;
constexpr std::uint32_t kFile = 0x10D740;
constexpr std::uint32_t kLabel = 0x10D748;
constexpr std::uint32_t kEnter = 0x10DAF0;
constexpr std::uint32_t kLink = 0x10E8D8;
constexpr std::uint32_t kClearWord = 0x10FAB8;
constexpr std::uint32_t kWord = 0x10FAC0;
constexpr std::uint32_t kSetWord = 0x10FAC8;
// Answers 0 when the two strings are equal. The look-ahead cases script 0 for the same name and 1
// for another one.
constexpr std::uint32_t kCompare = 0x1FDA0C;
constexpr std::uint32_t kNameByIndex = 0x101A58;
constexpr std::uint32_t kLookUp = 0x101B58;
constexpr std::uint32_t kCueRecord = 0x101CA8;
constexpr std::uint32_t kKey = 0x101DC0;
constexpr std::uint32_t kCollect = 0x101F38;
constexpr std::uint32_t kMediaObject = 0x11DAC0;
constexpr std::uint32_t kStartNamed = 0x11E310;
constexpr std::uint32_t kIdle = 0x137350;
constexpr std::uint32_t kRequest = 0x137578;
constexpr std::uint32_t kPrepare = 0x1375B8;
constexpr std::uint32_t kReady = 0x138F70;
constexpr std::uint32_t kCompleted = 0x139010;
constexpr std::uint32_t kBusy = 0x138BA8;
constexpr std::uint32_t kTakeCues = 0x138E30;
constexpr std::uint32_t kCompletion = 0x135660;
constexpr std::uint32_t kPageContext = 0x113468;
constexpr std::uint32_t kHandBack = 0x116BF0;
constexpr std::uint32_t kMemoryPanel = 0x113480;
constexpr std::uint32_t kSelection = 0x113490;
constexpr std::uint32_t kActorPanel = 0x113498;
constexpr std::uint32_t kPanelHasEntry = 0x119460;
constexpr std::uint32_t kPanelMove = 0x119470;
constexpr std::uint32_t kSelectionWord = 0x119A10;
constexpr std::uint32_t kSelectionStep = 0x119820;
constexpr std::uint32_t kPanelTarget = 0x119B60;
constexpr std::uint32_t kSystemMenuEntry = 0x1225E0;
constexpr std::uint32_t kCloseModal = 0x122620;
constexpr std::uint32_t kCloseNotice = 0x1162D8;
constexpr std::uint32_t kPadRequests = 0x15F800;
constexpr std::uint32_t kInputMode = 0x112DC0;
constexpr std::uint32_t kPause = 0x17A0E0;
constexpr std::uint32_t kAcquire = 0x175D38;
constexpr std::uint32_t kRelease = 0x175D68;
constexpr std::uint32_t kSound = 0x1B15F0;
constexpr std::uint32_t kOpenMenu = 0x1225B0;
// Its answer picks the pad read: nonzero leads to the port reads, zero to the ordinary ones.
constexpr std::uint32_t kContextAnswers = 0x175E70;
constexpr std::uint32_t kPadPressed = 0x15FE30;
constexpr std::uint32_t kPadHeld = 0x15FDE0;
// The two port reads take their out address in a1, while the two reads above take it in a0.
// store_pad_word has to tell them apart for that reason.
constexpr std::uint32_t kPortPressed = 0x15F168;
constexpr std::uint32_t kPortHeld = 0x15F040;
// Handler and opener methods.
constexpr std::uint32_t kSlot1 = 0x11B010;
// The digit in these names is the word index in a vtable, so the byte offset is four times as
// large: kSlot2 is installed at 8, kSlot3 at 12 and kSlot8 at 32.
constexpr std::uint32_t kSlot2 = 0x11B020;
constexpr std::uint32_t kSlot3 = 0x11B030;
constexpr std::uint32_t kSlot4 = 0x11B040;
constexpr std::uint32_t kSlot8 = 0x11B080;
}  // namespace callee

// Every callee of the fixture's machine; the pad reads have machines of their own.
const std::vector<std::uint32_t> kAllCallees = {callee::kManagerGetter,
                                                callee::kScriptDataOf,
                                                callee::kParameter,
                                                callee::kHandlerOf,
                                                callee::kSetHandler,
                                                callee::kReader,
                                                callee::kLabelMedia,
                                                callee::kReadBytes,
                                                callee::kAdvance,
                                                callee::kSkipOperand,
                                                callee::kTakeString,
                                                callee::kSeek,
                                                callee::kCursor,
                                                callee::kFile,
                                                callee::kLabel,
                                                callee::kEnter,
                                                callee::kLink,
                                                callee::kClearWord,
                                                callee::kWord,
                                                callee::kSetWord,
                                                callee::kCompare,
                                                callee::kNameByIndex,
                                                callee::kLookUp,
                                                callee::kCueRecord,
                                                callee::kKey,
                                                callee::kCollect,
                                                callee::kMediaObject,
                                                callee::kStartNamed,
                                                callee::kIdle,
                                                callee::kRequest,
                                                callee::kPrepare,
                                                callee::kReady,
                                                callee::kCompleted,
                                                callee::kBusy,
                                                callee::kTakeCues,
                                                callee::kCompletion,
                                                callee::kPageContext,
                                                callee::kHandBack,
                                                callee::kMemoryPanel,
                                                callee::kSelection,
                                                callee::kActorPanel,
                                                callee::kPanelHasEntry,
                                                callee::kPanelMove,
                                                callee::kSelectionWord,
                                                callee::kSelectionStep,
                                                callee::kPanelTarget,
                                                callee::kSystemMenuEntry,
                                                callee::kCloseModal,
                                                callee::kCloseNotice,
                                                callee::kPadRequests,
                                                callee::kInputMode,
                                                callee::kPause,
                                                callee::kAcquire,
                                                callee::kRelease,
                                                callee::kSound,
                                                callee::kOpenMenu,
                                                callee::kSlot1,
                                                callee::kSlot2,
                                                callee::kSlot3,
                                                callee::kSlot4,
                                                callee::kSlot8};

// The object classes on a machine whose every callee is a recording stand-in.
class ObjectRoutinesTest : public testing::Test {
 protected:
  // Leaves a machine on which any entry of the object classes can be run at once. The manager and
  // script data getters already answer here; a test that depends on another callee's answer
  // scripts it itself.
  ObjectRoutinesTest() : stand_ins_(machine_.ram) {
    register_object_classes(machine_.table);
    for (const std::uint32_t address : kAllCallees) stand_ins_.add(machine_.table, address);
    Classes::write_vtables(ram());
    Classes::place_objects(ram());
    // Scripts outlive clear_log, so these two answers still hold in the later passes of tests that
    // clear the log between runs.
    stand_ins_.script(callee::kManagerGetter, {static_cast<std::int32_t>(kManager)});
    stand_ins_.script(callee::kScriptDataOf, {static_cast<std::int32_t>(kScriptData)});
    // The routines find the name and cue tables through this field. The tests therefore expect
    // kRegistry as the first argument of the key, look-up, collect and name calls.
    ram().store32(kObject + Media::kRegistry, kRegistry);
    // The look-ahead passes some command codes to the method at offset 8 of this object, which is
    // why kSlot2 appears in its expectations.
    Classes::place_object(ram(), kHandler, kHandlerVtable,
                          {{4, callee::kSlot1}, {8, callee::kSlot2}});
  }

  GuestRam& ram() { return machine_.ram; }
  // Builds a new HandRun for the call, so argument registers are set afresh while RAM, scripts and
  // the log stay as the test left them. Returns the full 64-bit v0.
  std::uint64_t run(std::uint32_t entry, std::uint64_t a0 = 0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    // The run is kept in a member rather than a local so that a test can still read its memory
    // after the call, as the cue hand-over test does with the record list.
    run_.emplace(machine_);
    GuestContext& ctx = run_->context;
    ctx.r(kA0) = a0;
    ctx.r(kA1) = a1;
    ctx.r(kA2) = a2;
    ctx.r(kA3) = a3;
    run_->call(entry, kCallSite);
    // These two checks apply to each run made through the fixture: control must be back at the
    // return address and the stack pointer at the top, so a frame that is not popped fails
    // whichever test ran the routine.
    EXPECT_EQ(ctx.pc, kCallSite + 8);
    EXPECT_EQ(ctx.w(kSp), kScratchpadStackTop);
    return ctx.r(kV0);
  }
  Targets targets() const { return stand_ins_.targets(); }
  // Returns the one logged call to an address and records a failure if there are none or several.
  // It uses EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a value;
  // the blank call returned for an empty log lets the test carry on without reading past the end.
  StandInCall only_call(std::uint32_t address) const {
    const std::vector<StandInCall> calls = stand_ins_.calls_to(address);
    EXPECT_EQ(calls.size(), 1u) << std::hex << address;
    return calls.empty() ? StandInCall{} : calls.front();
  }
  void state(std::uint32_t value) { ram().store32(kObject + Media::kState, value); }
  std::uint32_t state() { return ram().load32(kObject + Media::kState); }

  // Must stay declared before stand_ins_: members are built in declaration order, and the
  // constructor gives machine_.ram to stand_ins_.
  GuestMachine machine_;
  RecordingStandIns stand_ins_;
  // Empty until the first run and replaced by each later one, so it describes the latest run only.
  std::optional<HandRun> run_;
};

// --- the media object
// -----------------------------------------------------------------------------

TEST_F(ObjectRoutinesTest, StartMediaOnlyWhileTheMediaSideIsIdle) {
  // The first run gets 0 and must start nothing; the second gets 1 and starts the media. clear_log
  // drops the logged calls but keeps the position in this script, so the second answer is still
  // waiting after it.
  stand_ins_.script(callee::kIdle, {0, 1});
  EXPECT_EQ(run(0x11DCA0, kObject, kName), 0u);
  EXPECT_EQ(state(), Media::kIdle);
  EXPECT_EQ(targets(), (Targets{callee::kIdle}));

  stand_ins_.clear_log();
  EXPECT_EQ(run(0x11DCA0, kObject, kName), 1u);
  EXPECT_EQ(state(), Media::kStarted);
  const StandInCall start = only_call(callee::kStartNamed);
  EXPECT_EQ(start.a0, kObject);
  EXPECT_EQ(start.a1, kName);
  EXPECT_EQ(start.a2, 2u);

  // 0x11DBA0 is checked from the started state left by the run above, so the return to kIdle is a
  // visible change and not just the zero that RAM began with.
  run(0x11DBA0, kObject);
  EXPECT_EQ(state(), Media::kIdle);
}

TEST_F(ObjectRoutinesTest, LabelWithoutMediaEntryLeavesTheObject) {
  // Begins from a state other than idle so that a store to the field would show. The label media
  // callee is not scripted here, and the routine gives up after asking it.
  state(Media::kStarted);
  EXPECT_EQ(run(0x11DE28, kObject, 0xA1, 7), 0u);
  EXPECT_EQ(targets(),
            (Targets{callee::kManagerGetter, callee::kScriptDataOf, callee::kLabelMedia}));
  EXPECT_EQ(only_call(callee::kLabelMedia).a0, kScriptData);
  EXPECT_EQ(only_call(callee::kLabelMedia).a1, 7u);
  EXPECT_EQ(state(), Media::kStarted);
  // Starts at offset 12 to pass over the state and the registry address, which are already
  // nonzero. The words from there on have not been written by the test, so a nonzero one means the
  // routine recorded something without an entry.
  for (std::uint32_t at = 12; at < Media::kSize; at += 4) EXPECT_EQ(ram().load32(kObject + at), 0u);
}

TEST_F(ObjectRoutinesTest, LabelMediaIsRecordedAndItsPreparationStarted) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> links;
    // The command codes read by the look-ahead that this routine runs at its end. In {114, 11},
    // 114 takes a string as the name and 11 ends the label, so the name is found in the first
    // label scanned.
    std::vector<std::int32_t> codes;
    std::uint32_t found;
    std::uint32_t state;
  };
  const Case cases[] = {
      {"no link: nothing found", {0}, {}, 0, Media::kAwaitingQueue},
      {"a name in the next label", {1}, {114, 11}, kName, Media::kFoundPending},
  };
  for (const Case& c : cases) {
    stand_ins_.clear_log();
    // The values form a chain: the label's entry 0x7000 goes into the key callee, which answers
    // 0x7100, and that key goes on to the look-up and to the preparation. Distinct numbers make a
    // mixed-up argument show.
    stand_ins_.script(callee::kLabelMedia, {0x7000});
    stand_ins_.script(callee::kKey, {0x7100});
    stand_ins_.script(callee::kLink, c.links);
    stand_ins_.script(callee::kReadBytes, c.codes);
    stand_ins_.script(callee::kTakeString, {static_cast<std::int32_t>(kName)});
    // The result is the name found by the look-ahead, or 0. The state depends on it as well:
    // kFoundPending if there is a further name to request, kAwaitingQueue if not.
    EXPECT_EQ(run(0x11DE28, kObject, 0xA1, 7), c.found) << c.what;
    const StandInCall key = only_call(callee::kKey);
    EXPECT_EQ(key.a0, kRegistry);
    EXPECT_EQ(key.a1, 0x7000u);
    const StandInCall look_up = only_call(callee::kLookUp);
    EXPECT_EQ(look_up.a0, kRegistry);
    // The look-up is given the addresses of two neighbouring words, four bytes apart.
    EXPECT_EQ(look_up.a1 + 4, look_up.a2);
    EXPECT_EQ(look_up.a3, 0x7100u);
    const StandInCall prepare = only_call(callee::kPrepare);
    EXPECT_EQ(prepare.a1, 0x7100u);
    // Key and entry are both stored because the later cue hand-over passes them to the collecting
    // callee, the key in a2 and the entry in a3.
    EXPECT_EQ(ram().load32(kObject + Media::kNameKey), 0x7100u) << c.what;
    EXPECT_EQ(ram().load32(kObject + Media::kNameEntry), 0x7000u);
    EXPECT_EQ(ram().load32(kObject + Media::kFoundName), c.found);
    EXPECT_EQ(state(), c.state) << c.what;
  }
}

// A look-ahead run over scripted answers: the link of each hop, the command bytes in order, the
// strings and the handler's answers.
struct ScanCase {
  const char* what;
  // The last answer of a script repeats, so {1} gives a link on each hop, while {1, 1, 0} gives
  // two labels and then the end of the chain.
  std::vector<std::int32_t> links;
  std::vector<std::int32_t> codes;
  std::vector<std::int32_t> strings = {};
  // Answers of the string comparison, 0 for equal. An empty list is replaced by a single 1,
  // meaning different.
  std::vector<std::int32_t> compares = {};
  // The byte at the cursor when command 106 is checked. With '_' the command goes to the handler;
  // with 'x' the label ends there.
  std::uint8_t byte_after_named_call = '_';
  std::uint32_t result = 0;
  // Counted by the reads of the label word, one per label entered. Five is the limit even if more
  // links follow.
  std::uint32_t labels_scanned = 0;
  // False when a hop finds no link. The routine then returns without seeking back or entering the
  // starting label again.
  bool restored = true;
  // Codes expected at the handler's method, in order; the field after it holds those expected at
  // the generic reader. A code that ends a label or deals with a name appears in neither.
  std::vector<std::uint32_t> handler_codes = {};
  std::vector<std::uint32_t> generic_codes = {};
};

// The look-ahead notes its offset, file and label, then follows links from label to label and
// reads commands until a label ends. A name taken by 114 and still held at the label's end stops
// the hops and becomes the result. Otherwise it goes on for up to five labels and answers 0.
TEST_F(ObjectRoutinesTest, LookAheadScanCases) {
  constexpr std::uint32_t kByte = 0x360000;
  const auto name = static_cast<std::int32_t>(kName);
  const auto other = static_cast<std::int32_t>(kOtherName);
  // Two cases traced: with {11, 114, 5, 11} the first label ends at 11, the second takes a name,
  // sends 5 to the reader and ends, giving two labels. With {114, 115} and equal names the whole
  // scan stops at 115 with result 0 after one label, though four more hops were allowed; a
  // different name lets it read on and keep the first.
  const ScanCase cases[] = {
      {"the first link is missing", {0}, {}, {}, {}, '_', 0, 0, false},
      {"five labels at most", {1}, {11, 26, 27, 107, 108, 133}, {}, {}, '_', 0, 5},
      {"the chain ends before a name", {1, 1, 0}, {11}, {}, {}, '_', 0, 2, false},
      {"a name in the second label stops the hops",
       {1},
       {11, 114, 5, 11},
       {name},
       {},
       '_',
       kName,
       2,
       true,
       {},
       {5}},
      {"114 then 115 with the same name", {1}, {114, 115}, {name, name}, {0}, '_', 0, 1},
      {"114 then 115 with another name", {1}, {114, 115, 11}, {name, other}, {1}, '_', kName, 1},
      {"115 without a name is generic",
       {1},
       {115, 11, 11, 11, 11},
       {},
       {},
       '_',
       0,
       5,
       true,
       {},
       {115}},
      {"106 without '_' stops the label", {1}, {106, 11, 11, 11, 11}, {}, {}, 'x', 0, 5},
      {"106 with '_' goes to the handler",
       {1},
       {106, 11, 11, 11, 11},
       {},
       {},
       '_',
       0,
       5,
       true,
       {106}},
      {"112, 113 to the handler, 109 to 111 generic",
       {1},
       {112, 109, 113, 111, 28, 11, 11, 11, 11},
       {},
       {},
       '_',
       0,
       5,
       true,
       {112, 113},
       {109, 111, 28}},
  };
  for (const ScanCase& c : cases) {
    stand_ins_.clear_log();
    stand_ins_.script(callee::kLink, c.links);
    stand_ins_.script(callee::kReadBytes, c.codes);
    stand_ins_.script(callee::kTakeString,
                      c.strings.empty() ? std::vector<std::int32_t>{0} : c.strings);
    stand_ins_.script(callee::kCompare,
                      c.compares.empty() ? std::vector<std::int32_t>{1} : c.compares);
    // Each value plays one part: 0x40 is the current offset, 3 the file, 9 the label and 0x55 the
    // label's word. The checks below recognise them again in the calls that put things back.
    stand_ins_.script(callee::kAdvance, {0x40});
    stand_ins_.script(callee::kFile, {3});
    stand_ins_.script(callee::kLabel, {9});
    stand_ins_.script(callee::kWord, {0x55});
    stand_ins_.script(callee::kCursor, {static_cast<std::int32_t>(kByte)});
    stand_ins_.script(callee::kHandlerOf, {static_cast<std::int32_t>(kHandler)});
    stand_ins_.script(callee::kParameter, {0x7700});
    ram().store8(kByte, c.byte_after_named_call);
    EXPECT_EQ(run(0x11DEF8, 0xA0, 0xA1, 7), c.result) << c.what;

    EXPECT_EQ(stand_ins_.calls_to(callee::kWord).size(), c.labels_scanned) << c.what;
    // The word read on entering a label is what gets written back, so scanning ahead leaves the
    // label's word as it was.
    for (const StandInCall& set : stand_ins_.calls_to(callee::kSetWord)) EXPECT_EQ(set.a1, 0x55u);
    const std::vector<StandInCall> links = stand_ins_.calls_to(callee::kLink);
    ASSERT_FALSE(links.empty());
    // The chain starts from the label passed in a2, not from the label the cursor is in, which is
    // scripted as 9.
    EXPECT_EQ(links.front().a1, 7u) << c.what;
    const std::vector<StandInCall> enters = stand_ins_.calls_to(callee::kEnter);
    const std::vector<StandInCall> seeks = stand_ins_.calls_to(callee::kSeek);
    // A completed scan enters the original file and label once more and seeks to the saved offset.
    // That makes one more enter than labels scanned: five labels give six enters. After a missing
    // link the extra enter and the seek are both absent, so two labels give two.
    if (c.restored) {
      ASSERT_EQ(seeks.size(), 1u) << c.what;
      EXPECT_EQ(seeks[0].a1, 0x40u);
      ASSERT_FALSE(enters.empty());
      EXPECT_EQ(enters.back().a1, 3u);
      EXPECT_EQ(enters.back().a2, 9u);
      EXPECT_EQ(enters.size(), c.labels_scanned + 1) << c.what;
    } else {
      EXPECT_TRUE(seeks.empty()) << c.what;
      EXPECT_EQ(enters.size(), c.labels_scanned) << c.what;
    }
    std::vector<std::uint32_t> handler_codes;
    // The handler's method receives the handler itself, the script parameter, the command's offset
    // and the code, in that order.
    for (const StandInCall& op : stand_ins_.calls_to(callee::kSlot2)) {
      EXPECT_EQ(op.a0, kHandler);
      EXPECT_EQ(op.a1, 0x7700u);
      EXPECT_EQ(op.a2, 0x40u);
      handler_codes.push_back(op.a3);
    }
    EXPECT_EQ(handler_codes, c.handler_codes) << c.what;
    std::vector<std::uint32_t> generic_codes;
    // The generic reader is called on the manager, not on a handler, and gets the offset before
    // the code.
    for (const StandInCall& reader : stand_ins_.calls_to(callee::kReader)) {
      EXPECT_EQ(reader.a0, kManager);
      EXPECT_EQ(reader.a1, 0x40u);
      generic_codes.push_back(reader.a2);
    }
    EXPECT_EQ(generic_codes, c.generic_codes) << c.what;
  }
}

TEST_F(ObjectRoutinesTest, LookAheadMovesTheCursorBackBeforeTheNamedCall) {
  // One label only: the second hop finds no link, so the scan ends without the restoring calls and
  // the order list stays short.
  stand_ins_.script(callee::kLink, {1, 0});
  stand_ins_.script(callee::kReadBytes, {106, 11});
  stand_ins_.script(callee::kCursor, {0x360000});
  stand_ins_.script(callee::kHandlerOf, {static_cast<std::int32_t>(kHandler)});
  ram().store8(0x360000, '_');
  run(0x11DEF8, 0, 0, 7);
  Targets order;
  for (const StandInCall& call : stand_ins_.calls()) {
    if (call.target == callee::kSkipOperand || call.target == callee::kAdvance ||
        call.target == callee::kCursor || call.target == callee::kSlot2) {
      order.push_back(call.target);
      // An advance adds two items, its target and its amount. That separates an advance by 0,
      // which only asks for the current offset, from a real move.
      if (call.target == callee::kAdvance) order.push_back(call.a1);
    }
  }
  // The saved offset, the command offset, then the skips, the check and the move back by 2.
  EXPECT_EQ(order, (Targets{callee::kAdvance, 0, callee::kAdvance, 0, callee::kSkipOperand,
                            callee::kAdvance, 1, callee::kCursor, callee::kAdvance, 0xFFFFFFFE,
                            callee::kSlot2, callee::kAdvance, 0}));
}

// The media object's per-tick step from each state.
TEST_F(ObjectRoutinesTest, PerTickStepCases) {
  // One run takes one step. A found name goes 3 to 2 once the media side is idle, 2 goes to 4 once
  // the queue is ready, and 4 goes to 0 once the media has completed. If the awaited answer is 0
  // the state stays where it is.
  struct Case {
    const char* what;
    std::uint32_t state;
    std::int32_t idle, ready, completed, busy;
    // 1 only where the busy callee is asked and answers 0. States 2 and 3 return 0 without asking
    // it, and so does state 4 until completion is reported.
    std::uint64_t result;
    std::uint32_t state_after;
    // The exact call order. The hand-over row has no cue record call because the collecting callee
    // is scripted to answer 0 cues.
    Targets calls;
  };
  const Case cases[] = {
      {"found name, media busy", 3, 0, 0, 0, 0, 0, 3, {callee::kIdle}},
      {"found name requested",
       3,
       1,
       0,
       0,
       0,
       0,
       2,
       {callee::kIdle, callee::kLookUp, callee::kRequest}},
      {"queue not ready", 2, 0, 0, 0, 0, 0, 2, {callee::kReady}},
      {"queue ready: cues handed over",
       2,
       0,
       1,
       0,
       0,
       0,
       4,
       {callee::kReady, callee::kCollect, callee::kLookUp, callee::kCompletion, callee::kTakeCues}},
      {"not completed", 4, 0, 0, 0, 0, 0, 4, {callee::kCompleted}},
      {"completed with a quiet queue", 4, 0, 0, 1, 0, 1, 0, {callee::kCompleted, callee::kBusy}},
      {"completed with a busy queue", 4, 0, 0, 1, 1, 0, 0, {callee::kCompleted, callee::kBusy}},
      {"media playing, queue quiet", 1, 0, 0, 0, 0, 1, 1, {callee::kBusy}},
      {"media playing, queue busy", 1, 0, 0, 0, 1, 0, 1, {callee::kBusy}},
      {"idle", 0, 0, 0, 0, 0, 1, 0, {callee::kBusy}},
      {"unknown state", 5, 0, 0, 0, 1, 0, 5, {callee::kBusy}},
  };
  // Set once before the loop, as no case clears it; state 3 requests this name.
  ram().store32(kObject + Media::kFoundName, kName);
  for (const Case& c : cases) {
    stand_ins_.clear_log();
    state(c.state);
    stand_ins_.script(callee::kIdle, {c.idle});
    stand_ins_.script(callee::kReady, {c.ready});
    stand_ins_.script(callee::kCompleted, {c.completed});
    stand_ins_.script(callee::kBusy, {c.busy});
    stand_ins_.script(callee::kCollect, {0});
    EXPECT_EQ(run(0x11E230, kObject), c.result) << c.what;
    EXPECT_EQ(state(), c.state_after) << c.what;
    EXPECT_EQ(targets(), c.calls) << c.what;
  }
  stand_ins_.clear_log();
  // The table compares only call targets. This extra run looks at the arguments: the stored name
  // must reach both the look-up and the request.
  state(3);
  stand_ins_.script(callee::kIdle, {1});
  run(0x11E230, kObject);
  const StandInCall look_up = only_call(callee::kLookUp);
  EXPECT_EQ(look_up.a0, kRegistry);
  EXPECT_EQ(look_up.a3, kName);
  const StandInCall request = only_call(callee::kRequest);
  EXPECT_EQ(request.a1, kName);
  EXPECT_EQ(request.a2, 1u);
}

TEST_F(ObjectRoutinesTest, CueHandOverCollectsLooksUpCompletesAndPasses) {
  // Zero cues is a case of its own: no record is fetched, yet the lists are still switched, the
  // completion still runs and the queue is still called with a count of 0.
  for (const std::int32_t n : {0, 3}) {
    stand_ins_.clear_log();
    // Reset for each pass because the routine copies the preparing list into the current one.
    // Without the reset, the second pass would begin with the result of the first.
    ram().store32(kObject + Media::kPreparingCueList, 0xC0);
    ram().store32(kObject + Media::kCurrentCueList, 0);
    ram().store32(kObject + Media::kNameKey, 0x7100);
    ram().store32(kObject + Media::kNameEntry, 0x7000);
    stand_ins_.script(callee::kCollect, {n});
    stand_ins_.script(callee::kCueRecord, {0xE1, 0xE2, 0xE3});
    stand_ins_.script(callee::kTakeCues, {0x99});
    EXPECT_EQ(run(0x11E3D8, kObject), 0x99u);
    const StandInCall collect = only_call(callee::kCollect);
    EXPECT_EQ(collect.a0, kRegistry);
    EXPECT_EQ(collect.a2, 0x7100u);
    EXPECT_EQ(collect.a3, 0x7000u);
    EXPECT_EQ(stand_ins_.calls_to(callee::kCueRecord).size(), static_cast<std::size_t>(n));
    EXPECT_EQ(ram().load32(kObject + Media::kCurrentCueList), 0xC0u);
    EXPECT_EQ(only_call(callee::kCompletion).a0, kObject);
    const StandInCall take = only_call(callee::kTakeCues);
    EXPECT_EQ(take.a1, static_cast<std::uint32_t>(n));
    EXPECT_EQ(take.a2, 0x7000u);
    // The record list begins 80 bytes after the buffer given to the collecting callee, which
    // leaves room for 20 words before the two would meet.
    EXPECT_EQ(take.a0, collect.a1 + 80);
    for (std::int32_t i = 0; i < n; ++i) {
      // The list is in the routine's own stack frame in scratchpad, so it is read through the
      // run's memory and not through ram(). The values survive the return because nothing has run
      // since. For three cues they are 0xE1, 0xE2 and 0xE3 in cue order.
      EXPECT_EQ(guest_load32(run_->memory, take.a0 + 4 * i), 0xE1u + i);
    }
  }
}

TEST_F(ObjectRoutinesTest, NameOfIndexJumpsWithTheNameTable) {
  stand_ins_.script(callee::kNameByIndex, {0x4321});
  EXPECT_EQ(run(0x11E4B0, kObject, 5), 0x4321u);
  EXPECT_EQ(only_call(callee::kNameByIndex).a0, kRegistry);
  EXPECT_EQ(only_call(callee::kNameByIndex).a1, 5u);
  // The callee sees the test's own return address, which shows a jump and not a call: the routine
  // only swaps the object for its registry and lets the name table return straight to the caller.
  EXPECT_EQ(only_call(callee::kNameByIndex).ra, kCallSite + 8);
}

// --- the media wait
// -------------------------------------------------------------------------------

TEST_F(ObjectRoutinesTest, MediaWaitHandsOverOnTheTickTheMediaFinishes) {
  stand_ins_.script(callee::kMediaObject, {static_cast<std::int32_t>(kObject)});
  stand_ins_.script(callee::kPageContext, {0x6000});
  // Two ticks: on the first the media is not complete, on the second it is and the queue is quiet.
  // The wait answers 1 to be called again and 0 when it is over.
  stand_ins_.script(callee::kCompleted, {0, 1});
  stand_ins_.script(callee::kBusy, {0});
  state(Media::kAwaitingCompletion);
  EXPECT_EQ(run(0x120768, kHandler, kManager), 1u);
  EXPECT_TRUE(stand_ins_.calls_to(callee::kHandBack).empty());
  EXPECT_EQ(only_call(callee::kPageContext).a0, kManager);

  stand_ins_.clear_log();
  EXPECT_EQ(run(0x120768, kHandler, kManager), 0u);
  EXPECT_EQ(state(), Media::kIdle);
  // The hand-back gets the page context, and only on the finishing tick; the check after the first
  // run shows that it does not come early.
  EXPECT_EQ(only_call(callee::kHandBack).a0, 0x6000u);
}

// --- entry methods, the menu opener and the control-transfer entries
// ------------------------------

TEST_F(ObjectRoutinesTest, ActorSelectionStepInvertsTheRoutinesAnswer) {
  struct Case {
    std::int32_t selection_word, answer;
    std::uint64_t result;
    std::uint32_t routine;
  };
  // A nonzero selection word sends the step to the selection object, zero sends it to the actor
  // panel. The routine's answer is then turned into 1 for zero and 0 for anything else, so 5 gives
  // 0 just as 1 does.
  const Case cases[] = {{1, 0, 1, callee::kSelectionStep},
                        {1, 1, 0, callee::kSelectionStep},
                        {0, 0, 1, callee::kPanelTarget},
                        {0, 5, 0, callee::kPanelTarget}};
  for (const Case& c : cases) {
    stand_ins_.clear_log();
    stand_ins_.script(callee::kSelection, {0x5100});
    stand_ins_.script(callee::kActorPanel, {0x5200});
    stand_ins_.script(callee::kSelectionWord, {c.selection_word});
    stand_ins_.script(callee::kSelectionStep, {c.answer});
    stand_ins_.script(callee::kPanelTarget, {c.answer});
    EXPECT_EQ(run(0x120900, 0, kManager), c.result);
    EXPECT_EQ(targets(), (Targets{callee::kSelection, callee::kActorPanel, callee::kSelectionWord,
                                  c.routine}));
    // The two routines work on different objects: the selection step on 0x5100, the panel target
    // on 0x5200.
    EXPECT_EQ(only_call(c.routine).a0, c.routine == callee::kSelectionStep ? 0x5100u : 0x5200u);
  }
}

TEST_F(ObjectRoutinesTest, MemoryPanelStepMovesTheScriptOnceAnEntryIsChosen) {
  stand_ins_.script(callee::kMemoryPanel, {0x5300});
  // No entry on the first run, one on the second. The first must return 1 without moving the
  // script; the second moves it and returns 0.
  stand_ins_.script(callee::kPanelHasEntry, {0, 1});
  EXPECT_EQ(run(0x120DF8, 0, kManager), 1u);
  EXPECT_EQ(targets(), (Targets{callee::kMemoryPanel, callee::kPanelHasEntry}));
  stand_ins_.clear_log();
  EXPECT_EQ(run(0x120DF8, 0, kManager), 0u);
  EXPECT_EQ(only_call(callee::kPanelMove).a0, 0x5300u);
}

// The manager's menu request record.
constexpr std::uint32_t kMenuRequestRecord = 0x371000;

TEST_F(ObjectRoutinesTest, DefaultContextForwardAndSystemMenuStep) {
  // The object's address is taken from the guest word at 0x235F3C instead of being fixed here, so
  // the test holds wherever the setup placed the object.
  const std::uint32_t context = ram().load32(0x235F3C);
  Classes::place_object(ram(), context, 0x2239F0, {{4, callee::kSlot1}});
  stand_ins_.script(callee::kSlot1, {0x61});
  EXPECT_EQ(run(0x1212D8, 0, kManager), 0x61u);
  EXPECT_EQ(only_call(callee::kSlot1).a0, context);
  EXPECT_EQ(only_call(callee::kSlot1).a1, kManager);

  // The step is handed the request record whose address the manager holds, not the word.
  ram().store32(kManager + 0x848, kMenuRequestRecord);
  EXPECT_EQ(run(0x1216C8, 0, kManager), 1u);
  EXPECT_EQ(only_call(callee::kSystemMenuEntry).a0, kMenuRequestRecord);
}

constexpr std::uint32_t kOpener = 0x370000;
constexpr std::uint32_t kOpenerVtable = 0x370100;

TEST_F(ObjectRoutinesTest, MenuOpenerOpensInOrderWithAndWithoutItsSound) {
  Classes::place_object(
      ram(), kOpener, kOpenerVtable,
      {{8, callee::kSlot2}, {12, callee::kSlot3}, {16, callee::kSlot4}, {32, callee::kSlot8}});
  // The method at offset 8 decides whether the menu may open. On 0 the opener stops right after
  // asking: nothing is closed or paused and its word at offset 4 stays 0.
  stand_ins_.script(callee::kSlot2, {0});
  EXPECT_EQ(run(0x121760, kOpener), 0u);
  EXPECT_EQ(targets(), (Targets{callee::kManagerGetter, callee::kSlot2}));
  EXPECT_EQ(ram().load32(kOpener + 4), 0u);

  // The handler the opener is expected to install, read from the guest word at 0x235F74 rather
  // than written out as a number.
  const std::uint32_t menu_handler = ram().load32(0x235F74);
  ram().store32(kManager + 0x848, kMenuRequestRecord);
  // Both passes use the same opener, so the second begins with the word at offset 4 already 1 and
  // still has to open.
  for (const std::int32_t with_sound : {1, 0}) {
    stand_ins_.clear_log();
    stand_ins_.script(callee::kSlot2, {1});
    stand_ins_.script(callee::kSlot8, {with_sound});
    stand_ins_.script(callee::kHandlerOf, {static_cast<std::int32_t>(kHandler)});
    EXPECT_EQ(run(0x121760, kOpener), 1u);
    // The order matters in one place above all: the current handler is fetched before the menu's
    // handler replaces it, since the opener keeps the old one at offset 8.
    Targets expected = {callee::kManagerGetter, callee::kSlot2,       callee::kCloseModal,
                        callee::kCloseNotice,   callee::kPadRequests, callee::kInputMode,
                        callee::kHandlerOf,     callee::kSetHandler,  callee::kPause,
                        callee::kSlot4,         callee::kAcquire,     callee::kSlot8};
    // The method at offset 32 decides on the sound, which falls between that question and the
    // method at offset 12. A zero answer leaves out this one call and changes nothing else.
    if (with_sound != 0) expected.push_back(callee::kSound);
    expected.push_back(callee::kSlot3);
    expected.push_back(callee::kOpenMenu);
    EXPECT_EQ(targets(), expected);
    EXPECT_EQ(only_call(callee::kCloseModal).a0, kMenuRequestRecord);
    // The notice is passed as an address inside the manager, 0x320000 + 0x834 = 0x320834. The menu
    // request record, by contrast, is reached through the pointer stored at offset 0x848.
    EXPECT_EQ(only_call(callee::kCloseNotice).a0, kManager + 0x834);
    EXPECT_EQ(only_call(callee::kInputMode).a0, kManager);
    EXPECT_EQ(only_call(callee::kInputMode).a1, 0u);
    EXPECT_EQ(only_call(callee::kSetHandler).a0, kManager);
    EXPECT_EQ(only_call(callee::kSetHandler).a1, menu_handler);
    // The same number 6 is released by 0x121980 and asked about by the pad reads, so the three
    // have to agree.
    EXPECT_EQ(only_call(callee::kAcquire).a0, 6u);
    EXPECT_EQ(only_call(callee::kOpenMenu).a0, kMenuRequestRecord);
    EXPECT_EQ(only_call(callee::kOpenMenu).a1, kOpener);
    if (with_sound != 0) {
      const StandInCall sound = only_call(callee::kSound);
      EXPECT_EQ(sound.a0, 2u);
      EXPECT_EQ(sound.a1, 60u);
      EXPECT_EQ(sound.a2, 0u);
      EXPECT_EQ(sound.a3, 0u);
    }
    EXPECT_EQ(ram().load32(kOpener + 4), 1u);
    // The previous handler, as answered by the scripted getter, and not the menu handler that has
    // just been installed.
    EXPECT_EQ(ram().load32(kOpener + 8), kHandler);
    EXPECT_EQ(ram().load32(kOpener + 12), 10u);
    EXPECT_EQ(ram().load32(kOpener + 16), 1u);
  }
}

TEST_F(ObjectRoutinesTest, ControlTransferEntries) {
  ram().store32(kObject + 4, 0xABCD);
  // Returns the word at offset 4 of its object and calls nothing, as the empty log confirms.
  EXPECT_EQ(run(0x1218F8, kObject), 0xABCDu);
  EXPECT_TRUE(targets().empty());

  stand_ins_.script(callee::kRelease, {0});
  EXPECT_EQ(run(0x121980), 0u);
  EXPECT_EQ(only_call(callee::kRelease).a0, 6u);
  // The unchanged return address shows that the release is reached by a jump, with no frame of the
  // routine's own.
  EXPECT_EQ(only_call(callee::kRelease).ra, kCallSite + 8);
}

// A stand-in pad read that stores its pad word at its out address.
constexpr std::uint32_t kOrdinaryWord = 0x8421;
// Differs from the ordinary word, so the value an entry returns tells which kind of read supplied
// it.
constexpr std::uint32_t kPortWord = 0x1248;

// One function is installed at all four read addresses and uses the entry pc to see which was
// called: 0x15F168 and 0x15F040 are the port reads, with the out address in a1 instead of a0.
std::uint64_t store_pad_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const bool port_read = ctx.pc == 0x15F168 || ctx.pc == 0x15F040;
  g.store16(port_read ? ctx.w(kA1) : ctx.w(kA0),
            static_cast<std::uint16_t>(port_read ? kPortWord : kOrdinaryWord));
  // A return value unlike either pad word: an entry that passed this 1 on, instead of loading the
  // stored word, would fail the comparison.
  ctx.set_w(kV0, 1);
  return g.ret();
}

TEST(ContextPadReads, ReadPortZeroWhileContextSixAnswers) {
  // Each entry is run with both answers. The second one reads held buttons and the first reads
  // pressed ones.
  for (const std::uint32_t entry : {0x121998u, 0x1219E0u}) {
    for (const std::int32_t answers : {0, 1}) {
      GuestMachine machine;
      RecordingStandIns stand_ins(machine.ram);
      register_object_classes(machine.table);
      stand_ins.add(machine.table, callee::kContextAnswers, answers);
      for (const std::uint32_t read :
           {callee::kPadPressed, callee::kPadHeld, callee::kPortPressed, callee::kPortHeld}) {
        machine.table.add(read, store_pad_word);
      }
      HandRun run(machine);
      run.call(entry, kCallSite);
      // An answer of 1 must give the port word 0x1248, and 0 the ordinary word 0x8421.
      EXPECT_EQ(run.context.r(kV0), answers != 0 ? kPortWord : kOrdinaryWord) << std::hex << entry;
      const std::vector<StandInCall> asked = stand_ins.calls_to(callee::kContextAnswers);
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].a0, 6u);
      EXPECT_EQ(asked[0].a1, 0u);
      EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    }
  }
}

// --- resumption
// -----------------------------------------------------------------------------------

TEST(ObjectClassRoutinesResume, ResumeAtEveryReturnAddress) {
  const auto object = static_cast<std::uint64_t>(kObject);
  // Returns a setup step for a media object in the given state. The inner function captures the
  // state by value because the checker calls it after this one has returned.
  const auto prepare_media = [](std::uint32_t state) {
    return [state](GuestRam& ram) {
      ram.store32(kObject + Media::kState, state);
      ram.store32(kObject + Media::kRegistry, kRegistry);
      ram.store32(kObject + Media::kFoundName, kName);
    };
  };
  // These cases do not go through the fixture, so each one lists the callees its path reaches,
  // with their answers, and does its own memory setup. An empty answer list marks a callee whose
  // answer does not steer the path. The starting state chooses the path through the per-tick step:
  // 3 requests, 2 hands over, 4 completes.
  const std::vector<ResumeCase> cases = {
      {"start media",
       0x11DCA0,
       {object, kName},
       {{callee::kIdle, {1}}, {callee::kStartNamed, {}}},
       {},
       prepare_media(0),
       2},
      {"record label media",
       0x11DE28,
       {object, 0, 7},
       {{callee::kManagerGetter, {static_cast<std::int32_t>(kManager)}},
        {callee::kScriptDataOf, {static_cast<std::int32_t>(kScriptData)}},
        {callee::kLabelMedia, {0x7000}},
        {callee::kKey, {0x7100}},
        {callee::kLookUp, {}},
        {callee::kPrepare, {}},
        {callee::kAdvance, {0x40}},
        {callee::kFile, {}},
        {callee::kLabel, {}},
        {callee::kLink, {1, 0}},
        {callee::kEnter, {}},
        {callee::kWord, {}},
        {callee::kClearWord, {}},
        {callee::kReadBytes, {114, 115, 106, 112, 5, 11}},
        {callee::kSkipOperand, {}},
        {callee::kTakeString, {static_cast<std::int32_t>(kName), static_cast<std::int32_t>(kName)}},
        {callee::kCompare, {1}},
        {callee::kCursor, {static_cast<std::int32_t>(kName)}},
        {callee::kHandlerOf, {static_cast<std::int32_t>(kHandler)}},
        {callee::kParameter, {}},
        {callee::kSlot2, {}},
        {callee::kReader, {}},
        {callee::kSetWord, {}},
        {callee::kSeek, {}}},
       {0x11DEF8},
       [](GuestRam& ram) {
         // The commands 114, 115, 106, 112, 5, 11 take one label through each kind of handling: a
         // name, a differing name, the '_' check, the handler, the generic reader and the end. The
         // cursor is scripted to kName, so the '_' stored there is what 106 finds.
         ram.store32(kObject + Media::kRegistry, kRegistry);
         // An object's first word is its vtable address. Only the method at offset 8 is filled in
         // because 106 and 112 reach no other.
         ram.store32(kHandler, kHandlerVtable);
         ram.store32(kHandlerVtable + 8, callee::kSlot2);
         ram.store8(kName, '_');
       },
       46},
      {"per-tick request",
       0x11E230,
       {object},
       {{callee::kIdle, {1}}, {callee::kLookUp, {}}, {callee::kRequest, {}}},
       {},
       prepare_media(3),
       3},
      {"per-tick hand-over",
       0x11E230,
       {object},
       {{callee::kReady, {1}},
        {callee::kCollect, {2}},
        {callee::kLookUp, {}},
        {callee::kCueRecord, {}},
        {callee::kCompletion, {}},
        {callee::kTakeCues, {}}},
       {0x11E3D8, 0x11E3B8},
       prepare_media(2),
       7},
      {"per-tick completion",
       0x11E230,
       {object},
       {{callee::kCompleted, {1}}, {callee::kBusy, {}}},
       {},
       prepare_media(4),
       2},
      {"media wait",
       0x120768,
       {0, kManager},
       {{callee::kPageContext, {}},
        {callee::kMediaObject, {static_cast<std::int32_t>(kObject)}},
        {callee::kBusy, {}},
        {callee::kHandBack, {}}},
       {0x11E230},
       prepare_media(0),
       4},
      {"actor selection",
       0x120900,
       {0, kManager},
       {{callee::kSelection, {}},
        {callee::kActorPanel, {}},
        {callee::kSelectionWord, {0}},
        {callee::kPanelTarget, {}}},
       {},
       nullptr,
       4},
      {"memory panel",
       0x120DF8,
       {0, kManager},
       {{callee::kMemoryPanel, {}}, {callee::kPanelHasEntry, {1}}, {callee::kPanelMove, {}}},
       {},
       nullptr,
       3},
      {"menu opener",
       0x121760,
       {kOpener},
       {{callee::kManagerGetter, {static_cast<std::int32_t>(kManager)}},
        {callee::kSlot2, {1}},
        {callee::kCloseModal, {}},
        {callee::kCloseNotice, {}},
        {callee::kPadRequests, {}},
        {callee::kInputMode, {}},
        {callee::kHandlerOf, {}},
        {callee::kSetHandler, {}},
        {callee::kPause, {}},
        {callee::kSlot4, {}},
        {callee::kAcquire, {}},
        {callee::kSlot8, {1}},
        {callee::kSound, {}},
        {callee::kSlot3, {}},
        {callee::kOpenMenu, {}}},
       {0x121648},
       [](GuestRam& ram) {
         // Repeats the tables and objects the fixture's constructor writes, since the opener loads
         // the menu handler's address from guest memory.
         Classes::write_vtables(ram);
         Classes::place_objects(ram);
         Classes::place_object(ram, kOpener, kOpenerVtable,
                               {{8, callee::kSlot2},
                                {12, callee::kSlot3},
                                {16, callee::kSlot4},
                                {32, callee::kSlot8}});
       },
       15},
      {"pad read for context 6",
       0x121998,
       {},
       {{callee::kContextAnswers, {1}}, {callee::kPortPressed, {}}},
       {},
       nullptr,
       2},
      {"held pad read",
       0x1219E0,
       {},
       {{callee::kContextAnswers, {0}}, {callee::kPadHeld, {}}},
       {},
       nullptr,
       2},
  };
  // Compared with an empty list rather than counted, so a failure prints the text of each fault.
  EXPECT_EQ(fixtures::resume_faults(cases, register_object_classes), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
