#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/command_handlers.h"
#include "fixtures/engine_routine_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/label_history_words.h"
#include "fixtures/resume_check.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_transaction.h"
#include "guest/interval_selector.h"
#include "guest/jump_handler.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/page_record.h"
#include "guest/script_resume_records.h"
#include "persist/card_threads.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "text/system_menu_state.h"
#include "translated/actors/actors_module.h"
#include "translated/engine/engine_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::CommandHandlers;
using fixtures::EngineRoutineMachine;
using fixtures::History;
using fixtures::IndexedScriptData;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCall;
using fixtures::SyntheticManager;
using H = LabelHistoryEntry;
using M = ManagerRecord;
using S = ScriptDataRecord;
using Sel = IntervalSelector;

constexpr std::uint32_t kManager = SyntheticManager::kManager;

// The routines under test.
constexpr std::uint32_t kJumpReader = 0x124D48;
// Works from the target fields that the reader stored in the handler, so the reader has to run
// first on the same handler.
constexpr std::uint32_t kJumpMover = 0x124E38;
// Entry points that share one set of expectations. The tests loop over the array and trace the
// address, so a twin that diverges is named in the failure.
constexpr std::uint32_t kJumpTwins[] = {0x124F00, 0x124FB0, 0x1253E8, 0x125440};
constexpr std::uint32_t kBlockEndTwins[] = {0x123928, 0x124500};
constexpr std::uint32_t kResumeClearTwins[] = {0x125FF0, 0x126208};
constexpr std::uint32_t kIntervalStopTwins[] = {0x122090, 0x121F58};
constexpr std::uint32_t kRecordIdle = 0x122070;
constexpr std::uint32_t kMenuStateEntry = 0x1220D0;
constexpr std::uint32_t kCloseAndJump = 0x122118;
constexpr std::uint32_t kSelectorOpen = 0x1222B0;
constexpr std::uint32_t kSelectorStartWords = 0x1222F8;
constexpr std::uint32_t kSelectorResetWords = 0x122310;
constexpr std::uint32_t kSelectorFrame = 0x122328;
constexpr std::uint32_t kSelectorRelease = 0x1224E8;
constexpr std::uint32_t kSelectorSetValue = 0x122530;
constexpr std::uint32_t kEmbeddedSetValue = 0x204A88;

// Routines not translated yet, answered by recording stand-ins.
constexpr std::uint32_t kHandOver = 0x119EB0;
constexpr std::uint32_t kClearResumeWord = 0x125F38;
// The resume record's skip clear, which the code-22 command ends in.
constexpr std::uint32_t kClearSkip = 0x11A390;
constexpr std::uint32_t kRecordWord = 0x1218F8;
constexpr std::uint32_t kTakeMenuNotice = 0x121980;
constexpr std::uint32_t kCloseModal = 0x121900;
constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kMakeWidget = 0x1897B8;
constexpr std::uint32_t kSetWidgetLevel = 0x189870;
constexpr std::uint32_t kReleaseWidget = 0x179C80;
constexpr std::uint32_t kFirstButtons = 0x121998;
constexpr std::uint32_t kSecondButtons = 0x1219E0;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kSystemMenuState = 0x19D628;
constexpr std::uint32_t kMenuStartWords = 0x19D6C8;
constexpr std::uint32_t kMenuResetWords = 0x19D6E0;
constexpr std::uint32_t kEndTakenTasks = 0x17A090;
constexpr std::uint32_t kClearSceneWords = 0x135A98;
constexpr std::uint32_t kLabelJump = 0x1125C8;
// The transfer's neighbours in modules not built here.
constexpr std::uint32_t kCheckpointHold = 0x117560;
constexpr std::uint32_t kStoreMediaIndex = 0x10F110;
constexpr std::uint32_t kMediaProvider = 0x11DAC0;
constexpr std::uint32_t kProviderEntry = 0x11E4B0;
constexpr std::uint32_t kCloseRecordScope = 0x114AE0;

// Records of the tests, in the object arena.
constexpr std::uint32_t kResumeRecord = 0x362000;
constexpr std::uint32_t kReturnRecord = 0x362040;
constexpr std::uint32_t kPageRecord = 0x362080;
constexpr std::uint32_t kSavedMode = 0x3620C0;
constexpr std::uint32_t kWidget = 0x362100;
// The small records sit close together. Tests place their own at 0x362140, 0x362180, 0x3621C0 and
// 0x362280, so a record added or enlarged here must keep clear of those as well.
constexpr std::uint32_t kSelector = 0x362240;
// The interval record is embedded in the manager, not pointed to, so its address is plain addition
// and a byte comparison of the manager covers it too.
constexpr std::uint32_t kInterval = kManager + M::kAutoAdvanceInterval;

// Where the resume record puts the script.
constexpr std::uint32_t kResumeOffset = 14;

// The engine routine machine with the module under test and the translated modules it reaches
// (script data, manager, text format, progress registry, the checkpoint request), the handlers of
// the control codes, and recording stand-ins for the rest. Block 0 holds the command under test
// at its start; block 1 holds the labels "goal" and "_anon". Progress registration is off and no
// media index is current, so a transfer touches only the position and the label history.
class TextCommandsTest : public ::testing::Test {
 protected:
  // With the system menu's routines of the progress registry translated, or stood in for.
  explicit TextCommandsTest(bool menu_translated = false) : handlers_(ram(), kManager) {
    register_text_commands(table());
    register_script_data(table());
    register_manager(table());
    register_text_format(table());
    register_screen_task(table());
    register_save_record_builder(table(), resume_points_);
    if (menu_translated) {
      register_progress_registry(table());
      for (const std::uint32_t callee : {kEndTakenTasks, kClearSceneWords}) {
        m_.stand_ins.add(table(), callee);
      }
    } else {
      for (const std::uint32_t callee : {kSystemMenuState, kMenuStartWords, kMenuResetWords}) {
        m_.stand_ins.add(table(), callee);
      }
    }
    register_panel_records(table());
    for (const std::uint32_t callee :
         {kHandOver, kClearSkip, kRecordWord, kTakeMenuNotice, kCloseModal, kMenuSound,
          kSetWidgetLevel, kReleaseWidget, kFirstButtons, kSecondButtons, kOptionQuery,
          kCheckpointHold, kStoreMediaIndex, kMediaProvider, kProviderEntry, kCloseRecordScope,
          SyntheticManager::kModeEntry}) {
      m_.stand_ins.add(table(), callee);
    }
    // Registered apart from the others because its answer matters: the selector stores the
    // returned address as its widget, and later calls are checked against that address.
    m_.stand_ins.add(table(), kMakeWidget, static_cast<std::int32_t>(kWidget));
    CommandHandlers::write_periods(ram());
    // The routines find these records through pointers in the manager, so the links have to exist
    // before any entry runs. The records' active words are left for the tests to set.
    ram().store32(kManager + M::kScriptResumeRecord, kResumeRecord);
    ram().store32(kManager + M::kScriptReturnRecord, kReturnRecord);
    ram().store32(kManager + M::kPageRecord, kPageRecord);
    // The first word of the saved mode object points at the mode table, so the object has a table
    // once a resume or return installs it in the manager.
    ram().store32(kSavedMode, SyntheticManager::kModeTable);
    ram().store32(kManager + M::kIntervalSelector, kSelector);
    ram().store32(kSelector + Sel::kVtable, Sel::kClass);
    ram().store32(kSelector + Sel::kValue, 3);
  }

  GuestRam& ram() { return m_.ram(); }
  TranslatedFunctionTable& table() { return m_.table(); }

  // Block 0's code is `code`, with "start" at 0 and "next" at kResumeOffset; the script stands
  // on "start" with the read position at `offset`.
  void load(const ScriptTextBuilder& code, std::uint32_t offset = 1) {
    // Padding to 32 bytes keeps offset 14, where "next" stands, inside the block even for a
    // one-byte command. The longest jump used here takes 9 bytes (1 code, 2 operand, 6 for "_anon"
    // and its terminator), so reading on can't be mistaken for resuming at 14.
    std::vector<std::uint8_t> bytes = code.bytes();
    if (bytes.size() < 32) bytes.resize(32, 0);
    sd_ = IndexedScriptData::build(
        ram(),
        ScenarioLinkBuilder()
            .block(ScrBlockBuilder().label("start", 0).label("next", kResumeOffset).code(bytes))
            .block(ScrBlockBuilder().label("goal", 2).label("_anon", 6))
            .build());
    // The manager must point at the new script data before a routine runs. The stores that follow
    // reset the position, so load can be called again in every pass of a loop; it has to come
    // before the transaction if its script is to outlive the rollback.
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    ram().store32(sd_.script_data + S::kMediaIndex, S::kNoMediaIndex);
    set(S::kCurrentBlock, 0);
    set(S::kCurrentLabel, id(0, "start"));
    set(S::kReadPointer0, sd_.bases[0] + offset);
  }
  // Ids come from the script data built last, so this and the helpers below need a prior load.
  std::uint32_t id(std::uint32_t block, const std::string& label) {
    return sd_.label_id(ram(), block, label);
  }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(sd_.script_data + offset); }
  void set(std::uint32_t offset, std::uint32_t value) {
    ram().store32(sd_.script_data + offset, value);
  }
  History history(std::uint32_t block, const std::string& label) {
    // The table is indexed by label id alone. The block only serves to look the id up, since the
    // same name could stand in two blocks.
    const std::uint32_t entry = sd_.history_table + H::kSize * id(block, label);
    return {ram().load32(entry), ram().load32(entry + 4)};
  }
  // Points the resume record at "next" in block 0 and marks it active. Call it after load, because
  // the label id is looked up in the loaded script, and inside a transaction if the next case
  // needs the record disarmed.
  void arm_resume_record() {
    ram().store32(kResumeRecord + ScriptResumeRecord::kBlock, 0);
    ram().store32(kResumeRecord + ScriptResumeRecord::kLabel, id(0, "next"));
    ram().store32(kResumeRecord + ScriptResumeRecord::kOffset, kResumeOffset);
    ram().store32(kResumeRecord + ScriptResumeRecord::kModeObject, kSavedMode);
    ram().store32(kResumeRecord + ScriptResumeRecord::kActive, 1);
  }
  // Passes up to four arguments and returns the routine's result. The jump and block-end commands
  // take their command code in a3, which is why their calls pad a1 and a2 with zeros.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    return m_.run(entry, a0, a1, a2, a3);
  }
  // A copy of the whole guest RAM. An index into it equals the guest address, so a record can be
  // cut out by adding its address to begin().
  std::vector<std::uint8_t> image() { return {ram().bytes().begin(), ram().bytes().end()}; }

  // Declared before the handlers on purpose: their initializer calls ram(), which reads from this
  // machine, and members are built in declaration order.
  EngineRoutineMachine m_;
  CardThreadResumePoints resume_points_;
  CommandHandlers handlers_;
  IndexedScriptData sd_;
};

// --- jumps ---------------------------------------------------------------------------------------

TEST_F(TextCommandsTest, JumpsResumeTheSavedPositionOrTransferAndReadTheirOperandsEitherWay) {
  // Covers every mix of twin, command code, armed or unarmed resume record, and plain or
  // underscore target: 4 x 3 x 2 x 2 = 48 passes.
  for (const std::uint32_t twin : kJumpTwins) {
    for (const std::uint8_t code : {JumpCode::kLinked, JumpCode::kOneWay, JumpCode::kResuming}) {
      for (const bool active : {false, true}) {
        for (const std::string target : {"goal", "_anon"}) {
          SCOPED_TRACE(std::to_string(twin) + " " + std::to_string(code) +
                       (active ? " active " : " inactive ") + target);
          load(ScriptTextBuilder().jump(code, 1, target));
          // One handler serves all three codes, because the code reaches the routine as an
          // argument. What the handler collects is the target block and name.
          const std::uint32_t handler = handlers_.add_jump_handlers().front();
          // Opened after the script is loaded and before the resume record is armed, so the
          // rollback undoes the arming together with everything the command wrote.
          GuestTransaction transaction(ram());
          if (active) arm_resume_record();
          EXPECT_EQ(run(twin, handler, 0, 0, code), 0u);

          EXPECT_EQ(ram().load32(handler + JumpHandler::kTargetBlock), 1u);
          // The name is kept as a pointer into the script bytes. With the code at 0 and the block
          // operand at 1 and 2, it begins at offset 3. Both fields are checked before the branch
          // because the operands are read even when the jump then resumes elsewhere.
          EXPECT_EQ(ram().load32(handler + JumpHandler::kTargetName), sd_.bases[0] + 3);
          // An armed record normally wins over the jump's target. A target whose name starts with
          // an underscore is the exception: it is followed regardless, unless the command has the
          // resuming code. So "_anon" with the linked code transfers and leaves the record armed.
          const bool resumes = active && (code == JumpCode::kResuming || target[0] != '_');
          const bool named = target[0] != '_';
          if (resumes) {
            EXPECT_EQ(word(S::kCurrentBlock), 0u);
            EXPECT_EQ(word(S::kCurrentLabel), id(0, "next"));
            EXPECT_EQ(word(S::kReadPointer0), sd_.bases[0] + kResumeOffset);
            // A resume also installs the saved mode object and uses the record up. The jump's own
            // target must leave no trace in the label history.
            EXPECT_EQ(ram().load32(kManager + M::kModeObject), kSavedMode);
            EXPECT_EQ(ram().load32(kResumeRecord + ScriptResumeRecord::kActive), 0u);
            EXPECT_EQ(history(1, "goal"), History{});
            EXPECT_EQ(history(0, "start"), History{});
          } else {
            EXPECT_EQ(word(S::kCurrentBlock), 1u);
            // An underscore label moves the block and the read position but doesn't become the
            // current label. Jumping to "_anon" gives block 1, offset 6, with "start" still
            // current.
            EXPECT_EQ(word(S::kCurrentLabel), named ? id(1, "goal") : id(0, "start"));
            EXPECT_EQ(word(S::kReadPointer0), sd_.bases[1] + (named ? 2u : 6u));
            EXPECT_EQ(ram().load32(kResumeRecord + ScriptResumeRecord::kActive), active ? 1u : 0u);
            // Links are kept at both ends. A jump to "goal" records "start" as its predecessor,
            // except with the one-way code, while "start" gets its successor and is marked left in
            // either case. Underscore targets touch neither entry.
            const History linked = History{}.predecessor(0, id(0, "start"));
            EXPECT_EQ(history(1, "goal"), named && code != JumpCode::kOneWay ? linked : History{});
            EXPECT_EQ(history(0, "start"),
                      named ? History{}.successor(1, id(1, "goal")).left() : History{});
          }
          transaction.rollback();
        }
      }
    }
  }
}

// Runs the two halves of a jump separately, to pin down what the reader tells its caller: result 1
// and a zeroed output word on a resume, otherwise result 0 and an untouched output word.
TEST_F(TextCommandsTest, TheReaderAloneZeroesItsOutputWordOnlyWhenItResumes) {
  constexpr std::uint32_t kOutput = 0x362140;
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active);
    load(ScriptTextBuilder().jump(JumpCode::kLinked, 1, "goal"));
    const std::uint32_t handler = handlers_.add_jump_handlers().front();
    GuestTransaction transaction(ram());
    if (active) arm_resume_record();
    // A non-zero pattern tells a word that was cleared from one that was never written.
    ram().store32(kOutput, 0xAAAA5555);
    EXPECT_EQ(run(kJumpReader, handler, kOutput, JumpCode::kLinked), active ? 1u : 0u);
    EXPECT_EQ(ram().load32(kOutput), active ? 0u : 0xAAAA5555);
    // Without a resume the reader leaves the script after the operands, for the mover.
    if (!active) {
      // Offset 3 is where the name starts and "goal" with its terminator takes 5 bytes, so the
      // next unread byte is at 8.
      EXPECT_EQ(word(S::kReadPointer0), sd_.bases[0] + 3 + 5);
    }
    // The mover doesn't look back at whether the reader resumed. The reader filled the target
    // fields in both passes, so it goes to "goal" each time; skipping it after a resume is up to
    // the command that calls the two.
    EXPECT_EQ(run(kJumpMover, handler, JumpCode::kLinked), 0u);
    EXPECT_EQ(word(S::kCurrentLabel), id(1, "goal"));
    transaction.rollback();
  }
}

// --- block ends ----------------------------------------------------------------------------------

TEST_F(TextCommandsTest, BlockEndHandsOverReturnsOrEndsInPageControlWithTheCountdownRestarted) {
  constexpr std::uint32_t kSilentWait = 12;
  constexpr std::uint32_t kWaitWord = 77;
  // An expected script position. The label is held by name because its id exists only once the
  // script is loaded.
  struct Position {
    std::uint32_t block;
    const char* label;
    std::uint32_t offset;
  };
  struct Case {
    const char* what;
    bool page_active;
    std::int32_t hand_over;
    bool return_active;
    bool auto_advance;
    bool label_armed;
    std::uint64_t result;
    Position position;
    bool countdown_restarted;
  };
  // Offset 1 is where load leaves the read position, just past the command code.
  const Position unchanged{0, "start", 1};
  const Position returned{0, "next", kResumeOffset};
  const Position armed_label{1, "goal", 2};
  // The rows show the order of precedence: an armed page record is asked first, then an active
  // return record is followed, and only then does page control run. The first row switches
  // everything on, so an accepted hand-over must suppress all the rest. Result 0 means the block
  // end was dealt with by one of the records; result 1 comes from page control.
  const Case cases[] = {
      {"the page record takes its hand-over", true, 1, true, true, true, 0, unchanged, false},
      {"the page record declines; the return record", true, 0, true, true, true, 0, returned,
       false},
      {"the return record", false, 0, true, true, true, 0, returned, false},
      {"neither, auto-advance running, a label armed", false, 0, false, true, true, 1, armed_label,
       true},
      {"neither, auto-advance off, code 12", false, 0, false, false, false, 1, unchanged, false},
      {"the page record declines; auto-advance running, code 12", true, 0, false, true, false, 1,
       unchanged, true},
  };
  load(ScriptTextBuilder().code(kSilentWait));
  for (const std::uint32_t twin : kBlockEndTwins) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(twin) + ": " + c.what);
      GuestTransaction transaction(ram());
      m_.stand_ins.script(kHandOver, {c.hand_over});
      ram().store32(kPageRecord + PageRecord::kArmed, c.page_active ? 1 : 0);
      ram().store32(kReturnRecord + ScriptReturnRecord::kActive, c.return_active ? 1 : 0);
      ram().store32(kReturnRecord + ScriptReturnRecord::kBlock, 0);
      ram().store32(kReturnRecord + ScriptReturnRecord::kLabel, id(0, "next"));
      ram().store32(kReturnRecord + ScriptReturnRecord::kOffset, kResumeOffset);
      ram().store32(kReturnRecord + ScriptReturnRecord::kModeObject, kSavedMode);
      ram().store32(kManager + M::kAutoAdvanceActive, c.auto_advance ? 1 : 0);
      // 77 is an arbitrary marker. The restart copies this wait word into the countdown, so
      // finding 77 there proves the copy, while 0 means the countdown was left alone.
      ram().store32(kInterval + AutoAdvanceInterval::kWait, kWaitWord);
      ram().store32(SyntheticManager::kLabelRecord + LabelRecord::kArmed, c.label_armed ? 1 : 0);
      ram().store32(SyntheticManager::kLabelRecord + LabelRecord::kReturnBlock, 1);
      ram().store32(SyntheticManager::kLabelRecord + LabelRecord::kReturnLabel, id(1, "goal"));
      // Read before the run, so cases that don't return can show that the mode object stayed as it
      // was.
      const std::uint32_t mode = ram().load32(kManager + M::kModeObject);
      m_.stand_ins.clear_log();

      EXPECT_EQ(run(twin, handlers_.add_block_end(kSilentWait), 0, 0, kSilentWait), c.result);

      const std::vector<StandInCall> hand_overs = m_.stand_ins.calls_to(kHandOver);
      // An assertion rather than an expectation, because the next lines index the first call and
      // would read past an empty list.
      ASSERT_EQ(hand_overs.size(), c.page_active ? 1u : 0u);
      if (c.page_active) {
        EXPECT_EQ(hand_overs[0].a0, kPageRecord);
        EXPECT_EQ(hand_overs[0].a1, 5u);
      }
      EXPECT_EQ(word(S::kCurrentBlock), c.position.block);
      EXPECT_EQ(word(S::kCurrentLabel), id(c.position.block, c.position.label));
      EXPECT_EQ(word(S::kReadPointer0), sd_.bases[c.position.block] + c.position.offset);
      // Among the expected positions only the returned one uses offset 14, so the offset alone
      // tells whether the return record was followed. Following it installs the saved mode and
      // clears the active word; an accepted hand-over leaves the record armed.
      const bool returns = c.position.offset == kResumeOffset;
      EXPECT_EQ(ram().load32(kManager + M::kModeObject), returns ? kSavedMode : mode);
      EXPECT_EQ(ram().load32(kReturnRecord + ScriptReturnRecord::kActive),
                c.return_active && !returns ? 1u : 0u);
      EXPECT_EQ(ram().load32(kInterval + AutoAdvanceInterval::kCountdown),
                c.countdown_restarted ? kWaitWord : 0u);
      transaction.rollback();
    }
  }
}

TEST_F(TextCommandsTest, ResumeClearTwinsClearTheResumeWordAndAnswer0) {
  for (const std::uint32_t twin : kResumeClearTwins) {
    SCOPED_TRACE(twin);
    m_.stand_ins.clear_log();
    EXPECT_EQ(run(twin, 0x360F00, 0, 0, 0x7A), 0u);
    EXPECT_EQ(m_.stand_ins.targets(), std::vector<std::uint32_t>{kClearSkip});
    EXPECT_EQ(m_.stand_ins.calls_to(kClearSkip)[0].a0, kResumeRecord);
  }
}

// --- control-transfer entries --------------------------------------------------------------------

TEST_F(TextCommandsTest, RecordIdleAnswers1ForAZeroWord) {
  // The -1 shows that the test is for zero and not for sign: a negative word counts as busy, just
  // like 7.
  m_.stand_ins.script(kRecordWord, {0, 7, -1});
  EXPECT_EQ(run(kRecordIdle, kPageRecord), 1u);
  EXPECT_EQ(run(kRecordIdle, kPageRecord), 0u);
  EXPECT_EQ(run(kRecordIdle, kPageRecord), 0u);
  for (const StandInCall& call : m_.stand_ins.calls_to(kRecordWord))
    EXPECT_EQ(call.a0, kPageRecord);
}

// Both twins must turn auto-advance off and take the menu notice, whether or not the interval was
// running.
TEST_F(TextCommandsTest, IntervalStopTwinsStopARunningIntervalThenTakeNotice6) {
  for (const std::uint32_t twin : kIntervalStopTwins) {
    for (const bool running : {true, false}) {
      SCOPED_TRACE(std::to_string(twin) + (running ? " running" : " off"));
      GuestTransaction transaction(ram());
      ram().store32(kManager + M::kAutoAdvanceActive, running ? 1 : 0);
      // Stopping must keep the configured period, so a recognisable reload count of 40 has to
      // survive.
      ram().store32(kInterval + AutoAdvanceInterval::kReloadCount, 40);
      const std::vector<std::uint8_t> before = image();
      m_.stand_ins.clear_log();
      m_.stand_ins.script(kTakeMenuNotice, {1});
      EXPECT_EQ(run(twin), 1u);
      EXPECT_EQ(m_.stand_ins.targets(), std::vector<std::uint32_t>{kTakeMenuNotice});
      EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceActive), 0u);
      EXPECT_EQ(ram().load32(kInterval + AutoAdvanceInterval::kReloadCount), 40u);
      if (!running) {
        // With nothing running the routine may not write to the manager at all. The whole record
        // is compared, which also covers the embedded interval.
        EXPECT_TRUE(std::equal(before.begin() + kManager, before.begin() + kManager + M::kSize,
                               ram().bytes().begin() + kManager));
      }
      transaction.rollback();
    }
  }
}

// The menu is told the inverse of the end flag: flag 0 passes 1, flag 1 passes 0.
TEST_F(TextCommandsTest, MenuStateEntryTellsTheMenuWhetherTheLabelIsNoEndLabel) {
  load(ScriptTextBuilder());
  for (const std::uint32_t end_flag : {0u, 1u}) {
    SCOPED_TRACE(end_flag);
    set(S::kEndFlag, end_flag);
    m_.stand_ins.clear_log();
    run(kMenuStateEntry);
    const std::vector<StandInCall> calls = m_.stand_ins.calls_to(kSystemMenuState);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a0, end_flag == 0 ? 1u : 0u);
  }
}

TEST_F(TextCommandsTest, CloseAndJumpClosesThenJumpsOnlyWithAnArgument) {
  constexpr std::uint32_t kObject = 0x362180;
  load(ScriptTextBuilder());
  m_.stand_ins.clear_log();
  // A zero second argument closes the object and skips the jump, leaving the manager address as
  // the result. The path with an argument is exercised by the "close and jump" resume case, which
  // passes 7.
  EXPECT_EQ(run(kCloseAndJump, kObject, 0), kManager);
  EXPECT_EQ(m_.stand_ins.targets(), std::vector<std::uint32_t>{kCloseModal});
  EXPECT_EQ(m_.stand_ins.calls_to(kCloseModal)[0].a0, kObject);
}

// --- the interval selector -----------------------------------------------------------------------

constexpr std::uint32_t kLeft = 0x80;
// Directions arrive in the second button word, confirm and cancel in the first. The frame helper
// takes the words in that order.
constexpr std::uint32_t kRight = 0x20;
constexpr std::uint32_t kConfirm = 0x2000;
constexpr std::uint32_t kCancel = 0x4000;

// Uses the translated progress registry, so the selector's start and reset words really change the
// menu state that the host-side reader looks at.
class IntervalSelectorTest : public TextCommandsTest {
 protected:
  IntervalSelectorTest() : TextCommandsTest(true) {}

  void open(std::int32_t value) {
    // Stored first because opening reads the value and keeps a copy of it, which a later cancel
    // restores.
    ram().store32(kSelector + Sel::kValue, static_cast<std::uint32_t>(value));
    run(kSelectorOpen, kSelector);
  }
  // One frame with these button words; the widget levels set in it (none or one).
  std::vector<std::uint32_t> frame(std::uint32_t first, std::uint32_t second) {
    // The log is cleared for each frame, so whatever a test inspects afterwards belongs to the
    // latest frame only.
    m_.stand_ins.clear_log();
    m_.stand_ins.script(kFirstButtons, {static_cast<std::int32_t>(first)});
    m_.stand_ins.script(kSecondButtons, {static_cast<std::int32_t>(second)});
    run(kSelectorFrame, kSelector);
    std::vector<std::uint32_t> levels;
    for (const StandInCall& call : m_.stand_ins.calls_to(kSetWidgetLevel)) {
      EXPECT_EQ(call.a0, kWidget);
      levels.push_back(call.a1);
    }
    return levels;
  }
  std::int32_t value() { return static_cast<std::int32_t>(ram().load32(kSelector + Sel::kValue)); }
  // The raw bytes of the interval record, for checking that an action changed none of its fields.
  std::vector<std::uint8_t> interval_record() {
    return {ram().bytes().begin() + kInterval,
            ram().bytes().begin() + kInterval + AutoAdvanceInterval::kSize};
  }
};

TEST_F(IntervalSelectorTest, OpeningKeepsTheValueBuildsTheWidgetAndHoldsNoDirection) {
  // A stale counter of 9 proves that opening resets it, instead of finding a zero that was already
  // there.
  ram().store32(kSelector + Sel::kRepeatCounter, 9);
  open(2);
  EXPECT_EQ(ram().load32(kSelector + Sel::kOpeningValue), 2u);
  EXPECT_EQ(ram().load32(kSelector + Sel::kWidget), kWidget);
  EXPECT_EQ(m_.stand_ins.calls_to(kMakeWidget).at(0).a0, 2u);
  // A space stands for no direction held, so the very first press counts as new and steps at once.
  EXPECT_EQ(ram().load8(kSelector + Sel::kDirection), ' ');
  EXPECT_EQ(ram().load32(kSelector + Sel::kRepeatDelay), 30u);
  EXPECT_EQ(ram().load32(kSelector + Sel::kRepeatCounter), 0u);
}

// Holding a direction steps on the first frame, waits out the opening delay of 30, then repeats
// every 10 frames. Values stay within 1 to 5, and a step against an end still sets the level. From
// 3 going right: 4 on frame 1, 5 on frame 30, then 5 again on 40 and 50.
TEST_F(IntervalSelectorTest, AHeldDirectionStepsOnFrames1And30ThenEvery10AndStopsAtTheEnds) {
  struct Case {
    const char* what;
    std::int32_t from;
    std::uint32_t direction;
    // The frames (counted from 1) whose step set the widget level, and the level set.
    std::vector<std::pair<int, std::uint32_t>> steps;
  };
  const Case cases[] = {
      {"right from 3", 3, kRight, {{1, 4}, {30, 5}, {40, 5}, {50, 5}}},
      {"left from 2", 2, kLeft, {{1, 1}, {30, 1}, {40, 1}, {50, 1}}},
      {"left at 1", 1, kLeft, {{1, 1}, {30, 1}, {40, 1}, {50, 1}}},
      {"left and right together: left", 4, kLeft | kRight, {{1, 3}, {30, 2}, {40, 1}, {50, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    open(c.from);
    std::vector<std::pair<int, std::uint32_t>> steps;
    // 55 frames take in the steps at 1, 30, 40 and 50 and stop short of the one due at 60.
    for (int f = 1; f <= 55; ++f) {
      for (const std::uint32_t level : frame(0, c.direction)) steps.emplace_back(f, level);
    }
    EXPECT_EQ(steps, c.steps);
    // The last level shown on the widget and the stored value must agree, including after steps
    // stopped at an end.
    EXPECT_EQ(value(), static_cast<std::int32_t>(c.steps.back().second));
    EXPECT_TRUE(m_.stand_ins.calls_to(kCloseModal).empty());
    transaction.rollback();
  }
}

// A new step needs a frame with no direction in between. Turning straight from right to left
// counts as still holding, so the value stays 3 until the release, and the next left press takes
// it to 2.
TEST_F(IntervalSelectorTest, ReleasingForOneFrameReArmsTheStep) {
  open(1);
  EXPECT_EQ(frame(0, kRight), std::vector<std::uint32_t>{2});
  EXPECT_EQ(frame(0, kRight), std::vector<std::uint32_t>{});
  EXPECT_EQ(frame(0, 0), std::vector<std::uint32_t>{});
  EXPECT_EQ(frame(0, kRight), std::vector<std::uint32_t>{3});
  EXPECT_EQ(frame(0, kLeft), std::vector<std::uint32_t>{});
  EXPECT_EQ(frame(0, 0), std::vector<std::uint32_t>{});
  EXPECT_EQ(frame(0, kLeft), std::vector<std::uint32_t>{2});
  EXPECT_EQ(value(), 2);
}

TEST_F(IntervalSelectorTest, ConfirmInAStepFrameIsIgnoredAndWhileWaitingSetsBothPeriods) {
  // Starts at 4 at the most, because the opening step to the right has to be a real one: 4 becomes
  // 5, the top of the range.
  for (const std::int32_t from : {1, 2, 3, 4}) {
    SCOPED_TRACE(from);
    GuestTransaction transaction(ram());
    open(from);
    // The first frame steps, and a step frame leaves the confirm button unread: no sound, no
    // close, no auto-advance. The second frame still holds right but is waiting for the repeat, so
    // there the same confirm takes effect.
    EXPECT_EQ(frame(kConfirm, kRight).size(), 1u);
    EXPECT_TRUE(m_.stand_ins.calls_to(kCloseModal).empty());
    EXPECT_TRUE(m_.stand_ins.calls_to(kMenuSound).empty());
    EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceActive), 0u);

    EXPECT_TRUE(frame(kConfirm, kRight).empty());
    // Values count from 1 and the period table from 0. After the step the value is from + 1, so
    // its period sits at index from: opening at 2 confirms value 3 and uses entry 2.
    const std::uint32_t period = CommandHandlers::kPeriods[static_cast<std::size_t>(from)];
    const std::vector<StandInCall> sounds = m_.stand_ins.calls_to(kMenuSound);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>({sounds[0].a0, sounds[0].a1, sounds[0].a2, sounds[0].a3}),
              std::vector<std::uint32_t>({2, 60, 0, 0}));
    EXPECT_EQ(ram().load32(kInterval + AutoAdvanceInterval::kActive), 1u);
    EXPECT_EQ(ram().load32(kInterval + AutoAdvanceInterval::kReloadCount), period);
    // Confirming writes the period to both the reload count and the wait word, so the two must
    // change together.
    EXPECT_EQ(ram().load32(kInterval + AutoAdvanceInterval::kWait), period);
    EXPECT_EQ(ram().load32(kInterval + AutoAdvanceInterval::kWalkState), 2u);
    EXPECT_EQ(m_.stand_ins.calls_to(kOptionQuery).at(0).a0, 30u);
    EXPECT_EQ(m_.stand_ins.calls_to(kCloseModal).at(0).a0, kSelector);
    EXPECT_EQ(value(), from + 1);
    transaction.rollback();
  }
}

TEST_F(IntervalSelectorTest, CancelRestoresTheOpeningValueAndLeavesAutoAdvanceAlone) {
  // Either of two bits in the first button word cancels, with the same outcome.
  for (const std::uint32_t cancel : {kCancel, 0x0400u}) {
    SCOPED_TRACE(cancel);
    GuestTransaction transaction(ram());
    open(2);
    // Two separate presses, with a release between them, take the value from 2 to 4. Cancelling
    // must then go back to 2, the value at opening, and not merely undo the last step to 3.
    frame(0, kRight);
    frame(0, 0);
    frame(0, kRight);
    ASSERT_EQ(value(), 4);
    const std::vector<std::uint8_t> interval = interval_record();
    EXPECT_TRUE(frame(cancel, 0).empty());
    EXPECT_EQ(value(), 2);
    EXPECT_EQ(interval_record(), interval);
    // Cancel plays sound 3 where confirm plays 2, and it closes the selector without the option
    // query that confirming makes.
    EXPECT_EQ(m_.stand_ins.calls_to(kMenuSound).at(0).a0, 3u);
    EXPECT_EQ(m_.stand_ins.calls_to(kCloseModal).at(0).a0, kSelector);
    EXPECT_TRUE(m_.stand_ins.calls_to(kOptionQuery).empty());
    transaction.rollback();
  }
}

TEST_F(IntervalSelectorTest, TheSystemMenuReaderSeesTheOpenSelectorAndItsValue) {
  constexpr std::uint32_t kOwnerRecord = 0x3621C0;
  ram().store32(kManager + M::kMenuRequestRecord, kOwnerRecord);
  ram().store32(kOwnerRecord + SystemMenuWords::kOwnerActive, 1);
  ram().store32(kOwnerRecord + SystemMenuWords::kOwnerObject, kSelector);
  // An active owner that points at an active selector is not enough for the reader. It reports the
  // menu as present only after the selector has been opened and its start words have run, and
  // stops doing so once the reset words run.
  ram().store32(kSelector + Sel::kActive, 1);
  EXPECT_FALSE(read_system_menu_state(ram(), kManager).present);

  open(3);
  run(kSelectorStartWords, kSelector);
  SystemMenuState state = read_system_menu_state(ram(), kManager);
  EXPECT_TRUE(state.present);
  EXPECT_EQ(state.screen, kIntervalSelectorScreen);
  EXPECT_EQ(state.interval, 3);
  // The reader takes the value live from the selector, so one step left shows as 2 without
  // reopening.
  frame(0, kLeft);
  EXPECT_EQ(read_system_menu_state(ram(), kManager).interval, 2);

  run(kSelectorResetWords, kSelector);
  EXPECT_FALSE(read_system_menu_state(ram(), kManager).present);
}

TEST_F(IntervalSelectorTest, TheValueIsSetFromAWordDirectlyAndThroughTheEmbeddedObject) {
  constexpr std::uint32_t kWord = 0x362280;
  ram().store32(kWord, 5);
  // The second argument is the address of a word holding the value, not the value itself.
  run(kSelectorSetValue, kSelector, kWord);
  EXPECT_EQ(value(), 5);
  ram().store32(kWord, 1);
  // This entry receives a pointer to the object embedded in the selector and has to step back to
  // the start of the selector before storing.
  run(kEmbeddedSetValue, kSelector + Sel::kEmbedded, kWord);
  EXPECT_EQ(value(), 1);
  // A store made relative to the embedded pointer would land here, so this word must stay 0.
  EXPECT_EQ(ram().load32(kSelector + Sel::kEmbedded + Sel::kValue), 0u);
}

TEST_F(IntervalSelectorTest, ReleaseFreesTheWidgetOnce) {
  open(3);
  m_.stand_ins.clear_log();
  run(kSelectorRelease, kSelector);
  // The first release zeroes the widget word, and a zero word makes the second call do nothing.
  // Without that clearing the widget would be released twice.
  run(kSelectorRelease, kSelector);
  EXPECT_EQ(m_.stand_ins.targets(), std::vector<std::uint32_t>{kReleaseWidget});
  EXPECT_EQ(m_.stand_ins.calls_to(kReleaseWidget)[0].a0, kWidget);
  EXPECT_EQ(ram().load32(kSelector + Sel::kWidget), 0u);
}

// --- resume points -------------------------------------------------------------------------------

TEST(TextCommandsResumeTest, EveryRoutineResumesAtTheReturnAddressOfEachCall) {
  // Addresses that the scripted callees return in place of real records. They only need to be
  // distinct and to lie in guest RAM, where prepare fills in the few words the routines read.
  constexpr std::int32_t kManagerAnswer = 0x300100;
  constexpr std::int32_t kRecordAnswer = 0x301000;
  constexpr std::int32_t kScriptDataAnswer = 0x302000;
  constexpr std::uint32_t kNameAnswer = 0x303000;
  constexpr std::uint32_t kHandler = 0x304000;
  constexpr std::uint32_t kOutput = 0x304100;
  constexpr std::uint32_t kObject = 0x304200;
  // Sets the state that leads the routines to the calls listed for them: auto-advance on, a
  // selector value of 3 that leaves room to step, a non-zero widget for the release to free, and
  // the label name the reader is handed.
  const auto prepare = [](GuestRam& ram) {
    fixtures::write_guest_text(ram, kNameAnswer, "goal");
    ram.store32(kManagerAnswer + M::kAutoAdvanceActive, 1);
    ram.store32(kObject + Sel::kValue, 3);
    ram.store32(kObject + Sel::kWidget, kWidget);
    CommandHandlers::write_periods(ram);
  };
  using Callee = fixtures::ResumeCase::Callee;
  // The calls that both outcomes of the jump reader have in common, each with its scripted answer.
  // The cases append the query at 0x11A210, whose answer decides the outcome: 1 resumes, 0
  // transfers.
  const std::vector<Callee> reader = {{0x10FB38, {kManagerAnswer}},
                                      {0x1134A8, {kRecordAnswer}},
                                      {0x1134C0, {kRecordAnswer}},
                                      {0x1133A8, {kScriptDataAnswer}},
                                      {0x10D638, {}},
                                      {0x10D5D8, {1}},
                                      {0x10D680, {static_cast<std::int32_t>(kNameAnswer)}}};
  // Takes the list by value, so appending for one case leaves the shared reader list unchanged for
  // the next.
  const auto with = [](std::vector<Callee> callees, std::initializer_list<Callee> more) {
    callees.insert(callees.end(), more);
    return callees;
  };
  // Each case gives a name, entry, arguments, scripted callees, further translated routines on the
  // path, a preparation step and a count. The count equals the callees plus those further
  // routines, so a call added to a routine needs both its entry and a higher number.
  std::vector<fixtures::ResumeCase> cases = {
      {"jump reader resuming",
       kJumpReader,
       {kHandler, kOutput, JumpCode::kLinked},
       with(reader, {{0x11A210, {1}}, {0x11A220, {}}}),
       {},
       prepare,
       9},
      {"jump reader transferring",
       kJumpReader,
       {kHandler, kOutput, JumpCode::kLinked},
       with(reader, {{0x11A210, {0}}}),
       {},
       prepare,
       8},
      {"resume clear",
       kResumeClearTwins[1],
       {kHandler},
       {{kClearResumeWord, {}}, {0x125F60, {}}},
       {},
       nullptr,
       2},
      {"record idle", kRecordIdle, {kObject}, {{kRecordWord, {0}}}, {}, nullptr, 1},
      {"menu state entry",
       kMenuStateEntry,
       {},
       {{0x10FB38, {kManagerAnswer}}, {0x1133A8, {kScriptDataAnswer}}, {kSystemMenuState, {}}},
       {},
       nullptr,
       3},
      {"close and jump",
       kCloseAndJump,
       {kObject, 7},
       {{kCloseModal, {}}, {0x10FB38, {kManagerAnswer}}, {kLabelJump, {}}},
       {},
       nullptr,
       3},
      {"selector open", kSelectorOpen, {kObject}, {{kMakeWidget, {7}}}, {}, prepare, 1},
      {"selector start words",
       kSelectorStartWords,
       {kObject},
       {{kMenuStartWords, {}}},
       {},
       nullptr,
       1},
      {"selector reset words",
       kSelectorResetWords,
       {kObject},
       {{kMenuResetWords, {}}},
       {},
       nullptr,
       1},
      {"selector step",
       kSelectorFrame,
       {kObject},
       {{kFirstButtons, {0}},
        {kSecondButtons, {static_cast<std::int32_t>(kRight)}},
        {kSetWidgetLevel, {}}},
       {},
       prepare,
       3},
      {"selector confirm",
       kSelectorFrame,
       {kObject},
       {{kFirstButtons, {static_cast<std::int32_t>(kConfirm)}},
        {kSecondButtons, {0}},
        {kMenuSound, {}},
        {0x10FB38, {kManagerAnswer}},
        {0x115C18, {}},
        {0x1050B8, {}},
        {kCloseModal, {}}},
       {},
       prepare,
       7},
      {"selector cancel",
       kSelectorFrame,
       {kObject},
       {{kFirstButtons, {static_cast<std::int32_t>(kCancel)}},
        {kSecondButtons, {0}},
        {kMenuSound, {}},
        {kCloseModal, {}}},
       {},
       prepare,
       4},
      {"selector release", kSelectorRelease, {kObject}, {{kReleaseWidget, {}}}, {}, prepare, 1},
  };
  // The command runs the real reader and mover instead of scripting them, hence the fifth field.
  // The count is 7 reader calls, the query, the transfer at 0x10D868 and the two inner routines:
  // 11.
  for (const std::uint32_t twin : kJumpTwins) {
    cases.push_back({"jump command",
                     twin,
                     {kHandler, 0, 0, JumpCode::kOneWay},
                     with(reader, {{0x11A210, {0}}, {0x10D868, {}}}),
                     {kJumpReader, kJumpMover},
                     prepare,
                     11});
  }
  // Two paths for each twin. In the first the page record is armed but declines and no return is
  // active, so control reaches page control after 8 calls. In the second the page record isn't
  // armed, so no hand-over is asked for, and the return record is followed after 6.
  for (const std::uint32_t twin : kBlockEndTwins) {
    cases.push_back({"block end to page control",
                     twin,
                     {kHandler, 0, 0, 12},
                     {{0x10FB38, {kManagerAnswer}},
                      {0x1134C0, {kRecordAnswer}},
                      {0x1134C8, {kRecordAnswer}},
                      {0x119DE8, {1}},
                      {kHandOver, {0}},
                      {0x11A650, {0}},
                      {0x115CD8, {}},
                      {0x123558, {1}}},
                     {},
                     prepare,
                     8});
    cases.push_back({"block end returning",
                     twin,
                     {kHandler, 0, 0, 12},
                     {{0x10FB38, {kManagerAnswer}},
                      {0x1134C0, {kRecordAnswer}},
                      {0x1134C8, {kRecordAnswer}},
                      {0x119DE8, {0}},
                      {0x11A650, {1}},
                      {0x11A5C8, {}}},
                     {},
                     prepare,
                     6});
  }
  // Depends on prepare having switched auto-advance on; the list includes the stop call made for a
  // running interval.
  for (const std::uint32_t twin : kIntervalStopTwins) {
    cases.push_back({"interval stop",
                     twin,
                     {},
                     {{0x10FB38, {kManagerAnswer}}, {0x115C50, {}}, {kTakeMenuNotice, {1}}},
                     {},
                     prepare,
                     3});
  }
  // Faults come back as a list of strings, so comparing with an empty list prints every failing
  // case at once instead of stopping at the first.
  EXPECT_EQ(fixtures::resume_faults(cases, register_text_commands), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
