// The panel selection routines and the pointer selection's step over recording callees: the
// memory entry's text and the candidate's description, the finished test and active word, both
// carry-outs (position restored, transfer with its mode, format popped, context back), the
// refused indices; the pointer step's golden frames through the EE rules, its confirm and its
// refused answer; and their resume points.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/choice_scene.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/actor_selection_record.h"
#include "guest/guest_transaction.h"
#include "guest/memory_panel.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::ChoiceScene;
using fixtures::message_of;
using fixtures::StandInCall;
using P = MemoryPanel;
using T = ActorSelectionRecord;
using Targets = std::vector<std::uint32_t>;

namespace callee {
// Two names in this namespace, kMemoryObject and kSelectionObject, exist outside it as well. Here
// they are the routines that get called; outside they are the addresses those routines answer.
constexpr std::uint32_t kMemoryObject = 0x120F78;
constexpr std::uint32_t kSelectionObject = 0x120AA0;
constexpr std::uint32_t kSetContext = 0x1114F0;
constexpr std::uint32_t kPageReset = 0x1114F8;
constexpr std::uint32_t kLabelBlock = 0x10F9B0;
constexpr std::uint32_t kMoveToLabel = 0x10DB48;
constexpr std::uint32_t kMoveToLabelId = 0x10DAF0;
constexpr std::uint32_t kReadOffset = 0x10D700;
constexpr std::uint32_t kTransfer = 0x10D868;
constexpr std::uint32_t kPopFormat = 0x1133D0;
constexpr std::uint32_t kTextPosition = 0x16A950;
constexpr std::uint32_t kMovePointer = 0x16CCF8;
constexpr std::uint32_t kHidePointer = 0x16CCE0;
constexpr std::uint32_t kPointerReset = 0x135C30;
constexpr std::uint32_t kHotSpotValue = 0x135C60;
// These last three are getters that the scene answers itself. They are therefore missing from
// kCallees, and calls() filters them out of the log.
constexpr std::uint32_t kManager = 0x10FB38;
constexpr std::uint32_t kScriptData = 0x1133A8;
constexpr std::uint32_t kFont = 0x113460;
}  // namespace callee

// The routines under test. kExit is not run directly; it appears below among the pointer step's
// resume settings.
constexpr std::uint32_t kEntryText = 0x1193C0;
constexpr std::uint32_t kFinished = 0x119460;
constexpr std::uint32_t kCarryOutPanel = 0x119470;
constexpr std::uint32_t kCarryOutSelection = 0x119820;
constexpr std::uint32_t kDescription = 0x119920;
constexpr std::uint32_t kActive = 0x119A10;
constexpr std::uint32_t kStep = 0x118F90;
constexpr std::uint32_t kExit = 0x118F48;

// The three records lie 0x200 bytes apart in guest RAM, and the tests write their fields directly.
constexpr std::uint32_t kPanel = 0x301800;
constexpr std::uint32_t kSelection = 0x301A00;
constexpr std::uint32_t kPointer = 0x301C00;
constexpr std::uint32_t kMemoryObject = 0x305100;
constexpr std::uint32_t kSelectionObject = 0x305200;
// Stored as the previous handler in each record, so a routine that puts the context back must pass
// exactly this value to callee::kSetContext.
constexpr std::uint32_t kSavedContext = 0x305300;
// A table of label words at a fixed guest address, one for each selection entry; the description
// routine takes its label from here and not from the record.
constexpr std::uint32_t kDescriptionTable = 0x205CC0;

std::int32_t answer(std::uint32_t address) { return static_cast<std::int32_t>(address); }

// The pad read of the pointer step: the held and newly pressed halfwords the scene holds.
std::uint64_t pad_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The caller passes two addresses, a0 for the held buttons and a1 for the newly pressed ones.
  // Swapping them would turn every held direction into a press.
  g.store16(ctx.w(kA0), g.load16(ChoiceScene::kPadHeld));
  g.store16(ctx.w(kA1), g.load16(ChoiceScene::kPadEdges));
  return g.ret();
}

// Used by the scene and by the resume test alike, so the pad read is there in both.
void register_module(TranslatedFunctionTable& table) {
  register_panel_selection(table);
  add_pointer_selection_step(table);
  table.add(0x15FEC8, pad_read);
}

const std::initializer_list<std::uint32_t> kCallees = {
    callee::kMemoryObject, callee::kSelectionObject, callee::kSetContext,    callee::kPageReset,
    callee::kLabelBlock,   callee::kMoveToLabel,     callee::kMoveToLabelId, callee::kReadOffset,
    callee::kTransfer,     callee::kPopFormat,       callee::kTextPosition,  callee::kMovePointer,
    callee::kHidePointer,  callee::kPointerReset,    callee::kHotSpotValue};

// A memory panel with entry i's target (10 + i, 0x3100 + i) and text (20 + i, 0x3200 + i), its
// default target (7, 0x3300) and its saved position (5, 0x55, 0x66); the selection likewise.
void prepare_records(GuestRam& ram) {
  // Every field gets its own number range, so a routine that reads the wrong entry or the wrong
  // field gives a value that no check accepts. Entry 4, for example, has target 14 and 0x3104, and
  // text 24 and 0x3204.
  for (std::uint32_t i = 0; i < P::kCapacity; ++i) {
    ram.store32(kPanel + P::entry(i) + P::kEntryFirstNumber, 10 + i);
    ram.store32(kPanel + P::entry(i) + P::kEntryFirstString, 0x3100 + i);
    ram.store32(kPanel + P::entry(i) + P::kEntrySecondNumber, 20 + i);
    ram.store32(kPanel + P::entry(i) + P::kEntrySecondString, 0x3200 + i);
  }
  // The default target, which the carry-out uses when the chosen index is -1.
  ram.store32(kPanel + P::kNumber, 7);
  ram.store32(kPanel + P::kString, 0x3300);
  // Block, label and offset of the position to return to. The carry-out must hand these to the
  // label move and the offset read.
  ram.store32(kPanel + P::kScriptBlock, 5);
  ram.store32(kPanel + P::kScriptLabel, 0x55);
  ram.store32(kPanel + P::kScriptOffset, 0x66);
  ram.store32(kPanel + P::kPreviousHandler, kSavedContext);
  for (std::uint32_t i = 0; i < T::kCapacity; ++i) {
    ram.store32(kSelection + T::entry(i) + T::kEntryNumber, 30 + i);
    ram.store32(kSelection + T::entry(i) + T::kEntryString, 0x3400 + i);
    // The description table is filled for the same indices as the entries, so description 3 is
    // label 0x3503.
    ram.store32(kDescriptionTable + 4 * i, 0x3500 + i);
  }
  ram.store32(kSelection + T::kNumber, 8);
  ram.store32(kSelection + T::kString, 0x3600);
  ram.store32(kSelection + T::kScriptBlock, 6);
  ram.store32(kSelection + T::kScriptLabel, 0x57);
  ram.store32(kSelection + T::kScriptOffset, 0x68);
  ram.store32(kSelection + T::kPreviousHandler, kSavedContext);
}

// Puts the records into a scene whose callees are recorded, and adds the helpers that read the log
// and check refusals.
class PanelSelectionTest : public testing::Test {
 protected:
  PanelSelectionTest() : scene_(register_module, kCallees) {
    auto& s = scene_.stand_ins();
    // Without these answers the routines would get no usable object to set as the context.
    s.script(callee::kMemoryObject, {answer(kMemoryObject)});
    s.script(callee::kSelectionObject, {answer(kSelectionObject)});
    prepare_records(ram());
  }

  GuestRam& ram() { return scene_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::uint64_t run(std::uint32_t entry,
                    std::initializer_list<std::pair<int, std::uint64_t>> args) {
    return scene_.run(entry, args);
  }
  // Expects exactly one call to the address. EXPECT_EQ does not stop the test, so an empty log
  // yields a blank call where front() would be undefined.
  StandInCall only_call(std::uint32_t address) {
    const std::vector<StandInCall> calls = scene_.calls_to(address);
    EXPECT_EQ(calls.size(), 1u) << std::hex << address;
    return calls.empty() ? StandInCall{} : calls.front();
  }
  // The targets logged, without the getters the scene answers.
  Targets calls() {
    // Dropping the getters lets a test state the order of the calls that matter without fixing how
    // often the routine fetches the manager, the script data or the font.
    Targets out;
    for (const std::uint32_t t : scene_.targets()) {
      if (t != callee::kManager && t != callee::kScriptData && t != callee::kFont) {
        out.push_back(t);
      }
    }
    return out;
  }
  // The message of a run inside a transaction that rolls back. A strict refusal leaves memory as
  // it was before the transaction ends; every refusal leaves it so once it has rolled back. seen
  // takes the calls logged before the roll-back.
  std::string refusal(std::uint32_t entry,
                      std::initializer_list<std::pair<int, std::uint64_t>> args, bool strict = true,
                      Targets* seen = nullptr) {
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    std::string message;
    {
      // The scope closes before the last comparison, so memory is compared twice for a strict
      // refusal: once as the routine left it and once after the roll-back.
      GuestTransaction transaction(ram());
      message = message_of([&] { run(entry, args); });
      if (strict) {
        EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == before)
            << message;
      }
      // Copied here, while the calls made up to the refusal are still in the log.
      if (seen != nullptr) *seen = calls();
    }
    EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == before)
        << message;
    return message;
  }

  ChoiceScene scene_;
};

TEST_F(PanelSelectionTest, TheEntryTextAndTheDescriptionPlaceTheirLabelsText) {
  run(kEntryText, {{kA0, kPanel}, {kA1, 4}});
  // The memory object becomes the context before the script moves to the label, and the page is
  // reset before the text is positioned.
  EXPECT_EQ(calls(), (Targets{callee::kMemoryObject, callee::kSetContext, callee::kMoveToLabel,
                              callee::kPageReset, callee::kTextPosition}));
  EXPECT_EQ(only_call(callee::kSetContext).a1, kMemoryObject);
  const StandInCall move = only_call(callee::kMoveToLabel);
  EXPECT_EQ(move.a0, ChoiceScene::kScriptData);
  // Entry 4's text is block 20 + 4 and label 0x3200 + 4. Its target, 14 and 0x3104, must not be
  // used here.
  EXPECT_EQ(move.a1, 24u);
  EXPECT_EQ(move.a2, 0x3204u);
  const StandInCall position = only_call(callee::kTextPosition);
  EXPECT_EQ(position.a0, ChoiceScene::kFont);
  EXPECT_EQ(position.a1, 32u);
  EXPECT_EQ(position.a2, 316u);

  // The description: nothing while the selection is not active.
  scene_.stand_ins().clear_log();
  // Zero in kShown makes the routine return at once, before even the getters are called, which is
  // why the full target list is checked and not calls().
  ram().store32(kSelection + T::kShown, 0);
  run(kDescription, {{kA0, kSelection}, {kA1, 3}, {kA2, 40}, {kA3, 50}});
  EXPECT_TRUE(scene_.targets().empty());
  ram().store32(kSelection + T::kShown, 1);
  // A label no loaded block holds: its -1 is handed on.
  scene_.stand_ins().script(callee::kLabelBlock, {-1});
  run(kDescription, {{kA0, kSelection}, {kA1, 3}, {kA2, 40}, {kA3, 50}});
  // Unlike the entry's text, which brings its block with it, a description has a label alone. The
  // block must first be asked for, hence the extra kLabelBlock call.
  EXPECT_EQ(calls(), (Targets{callee::kSelectionObject, callee::kSetContext, callee::kLabelBlock,
                              callee::kMoveToLabel, callee::kPageReset, callee::kTextPosition}));
  EXPECT_EQ(only_call(callee::kLabelBlock).a1, 0x3503u);
  // The -1 reaches the label move as 0xFFFFFFFF: the routine neither checks it nor stops because
  // of it.
  EXPECT_EQ(only_call(callee::kMoveToLabel).a1, 0xFFFFFFFFu);
  EXPECT_EQ(only_call(callee::kMoveToLabel).a2, 0x3503u);
  EXPECT_EQ(only_call(callee::kTextPosition).a1, 40u);
  EXPECT_EQ(only_call(callee::kTextPosition).a2, 50u);
}

TEST_F(PanelSelectionTest, TheTestsReadTheFinishedAndActiveWords) {
  // The finished test is a signed "greater than 0" that answers 1 or 0: 5 gives 1, and 0xFFFFFFFF,
  // being -1, gives 0.
  for (const auto& [finished, expected] :
       {std::pair<std::uint32_t, std::uint64_t>{1, 1}, {0, 0}, {0xFFFFFFFF, 0}, {5, 1}}) {
    ram().store32(kPanel + P::kCell, finished);
    EXPECT_EQ(run(kFinished, {{kA0, kPanel}}), expected) << finished;
  }
  ram().store32(kSelection + T::kShown, 7);
  // The active test, by contrast, hands the word back as it stands, so callers see 7 and not 1.
  EXPECT_EQ(run(kActive, {{kA0, kSelection}}), 7u);
}

TEST_F(PanelSelectionTest, TheCarryOutsRestoreThePositionTransferPopAndPutTheContextBack) {
  // One row for each carry-out: the record and index to use, then the target, mode and saved
  // position that the callees must receive.
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::uint32_t record;
    std::uint32_t chosen;  // the record's offset of the chosen entry
    std::int32_t index;
    std::uint32_t block, label, mode, saved_block, saved_label, saved_offset;
  };
  // Entry 3 of the memory panel gives 10 + 3 and 0x3103; selection 13 gives 30 + 13 and 0x340D. An
  // index of -1 takes the record's default target, and the mode is then 1 and not 0. Indices 11
  // and 13 are the last that each record accepts.
  const Case cases[] = {
      {"memory entry 3", kCarryOutPanel, kPanel, P::kSelection, 3, 13, 0x3103, 0, 5, 0x55, 0x66},
      {"memory default", kCarryOutPanel, kPanel, P::kSelection, -1, 7, 0x3300, 1, 5, 0x55, 0x66},
      {"memory entry 11", kCarryOutPanel, kPanel, P::kSelection, 11, 21, 0x310B, 0, 5, 0x55, 0x66},
      {"selection 13", kCarryOutSelection, kSelection, T::kSelection, 13, 43, 0x340D, 0, 6, 0x57,
       0x68},
      {"selection default", kCarryOutSelection, kSelection, T::kSelection, -1, 8, 0x3600, 1, 6,
       0x57, 0x68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.stand_ins().clear_log();
    ram().store32(c.record + c.chosen, static_cast<std::uint32_t>(c.index));
    // Both words are set again for every row, because a selection's carry-out needs kCell set and
    // leaves kShown at 0.
    ram().store32(kSelection + T::kCell, 1);
    ram().store32(kSelection + T::kShown, 1);
    const std::uint64_t v0 = run(c.entry, {{kA0, c.record}});
    // Both routines share this order: the saved position is restored first, then comes the
    // transfer to the target, and the format and the context are put back last.
    EXPECT_EQ(calls(), (Targets{callee::kPageReset, callee::kMoveToLabelId, callee::kReadOffset,
                                callee::kTransfer, callee::kPopFormat, callee::kSetContext}));
    const StandInCall label = only_call(callee::kMoveToLabelId);
    EXPECT_EQ(label.a1, c.saved_block);
    EXPECT_EQ(label.a2, c.saved_label);
    EXPECT_EQ(only_call(callee::kReadOffset).a1, c.saved_offset);
    const StandInCall transfer = only_call(callee::kTransfer);
    EXPECT_EQ(transfer.a0, ChoiceScene::kScriptData);
    EXPECT_EQ(transfer.a1, c.block);
    EXPECT_EQ(transfer.a2, c.label);
    EXPECT_EQ(transfer.a3, c.mode);
    EXPECT_EQ(only_call(callee::kPopFormat).a0, ChoiceScene::kManager);
    EXPECT_EQ(only_call(callee::kSetContext).a0, ChoiceScene::kManager);
    EXPECT_EQ(only_call(callee::kSetContext).a1, kSavedContext);
    // The answer of 1 and the cleared kShown belong to the selection alone, so v0 is not checked
    // for the memory panel.
    if (c.entry == kCarryOutSelection) {
      EXPECT_EQ(v0, 1u);
      EXPECT_EQ(word(kSelection + T::kShown), 0u);
    }
  }

  // A selection that is not ready: 0, nothing touched.
  scene_.stand_ins().clear_log();
  // Zero in kCell makes the carry-out answer 0 without a call. kShown staying at 1 shows that the
  // selection is still open.
  ram().store32(kSelection + T::kCell, 0);
  ram().store32(kSelection + T::kShown, 1);
  EXPECT_EQ(run(kCarryOutSelection, {{kA0, kSelection}}), 0u);
  EXPECT_TRUE(scene_.targets().empty());
  EXPECT_EQ(word(kSelection + T::kShown), 1u);
}

TEST_F(PanelSelectionTest, AChosenIndexBeyondTheEntriesIsRefusedBeforeAnythingChanges) {
  // Set so that the selection gets as far as its index; with 0 here it would answer 0 and the
  // refusal would not be reached.
  ram().store32(kSelection + T::kCell, 1);
  // 12 is the first index past the entries, and -2 is the first below the default's -1. 0x40000000
  // times 4 is 0 in 32 bits, so an index scaled before it is checked could land back on entry 0.
  for (const std::int32_t index : {12, -2, 0x40000000}) {
    ram().store32(kPanel + P::kSelection, static_cast<std::uint32_t>(index));
    EXPECT_EQ(refusal(kCarryOutPanel, {{kA0, kPanel}}), "Invalid original 119470 target index");
  }
  for (const std::int32_t index : {14, -2}) {
    ram().store32(kSelection + T::kSelection, static_cast<std::uint32_t>(index));
    EXPECT_EQ(refusal(kCarryOutSelection, {{kA0, kSelection}}),
              "Invalid original 119820 target index");
  }
}

// --- the pointer selection ----------------------------------------------------------------------

std::uint32_t f(float value) { return std::bit_cast<std::uint32_t>(value); }

// One frame of the pointer step: the buttons held, the four floats the record must then hold, and
// the whole-number move handed to callee::kMovePointer.
struct PointerFrame {
  std::uint16_t held;
  float speed, target_speed, step_x, step_y;
  std::int32_t move_x, move_y;
};

// Adds a pointer record and its tuning values to the scene. The floats are chosen to be exact in
// binary, which is why the tests can compare them with EXPECT_EQ.
class PointerSelectionTest : public PanelSelectionTest {
 protected:
  PointerSelectionTest() {
    ram().store32(0x235EA0, f(0.5f));
    ram().store32(0x235EA4, f(2.0f));
    ram().store32(0x235EA8, f(0.25f));
    ram().store32(0x235EAC, f(-1.0f));
    ram().store32(0x235EB0, f(1.0f));
    ram().store32(0x235EB4, f(8.0f));
    ram().store32(kPointer + 0, kSavedContext);
    ram().store32(kPointer + 8, f(2.0f));
    ram().store32(kPointer + 12, f(2.0f));
    ram().store32(kPointer + 16, f(0.5f));
    ram().store32(kPointer + 20, f(1.0f));
    // Ten targets of two words each start at offset 40. Target 4 lies at offset 72 and holds 64
    // and 0x3704.
    for (std::uint32_t i = 0; i < 10; ++i) {
      ram().store32(kPointer + 40 + 8 * i, 60 + i);
      ram().store32(kPointer + 44 + 8 * i, 0x3700 + i);
    }
  }
  float at(std::uint32_t offset) { return std::bit_cast<float>(word(kPointer + offset)); }
  // Takes the held buttons first, as the frame table lists them, whereas the scene's pad takes the
  // pressed ones first.
  void step(std::uint16_t held, std::uint16_t pressed = 0) {
    scene_.pad(pressed, held);
    run(kStep, {{kA0, kPointer}});
  }
};

TEST_F(PointerSelectionTest, HeldDirectionsAccelerateAndReleaseDecaysFromTheStartSpeed) {
  // The target speed grows by 1 a frame and the speed closes half the gap: 2 + (3 - 2) / 2 is 2.5,
  // then 2.5 + (4 - 2.5) / 2 is 3.25. A held axis closes half its gap to the speed from before the
  // frame: 1 + (2.5 - 1) / 2 is 1.75. An axis that is not held is halved while another direction
  // is held, and keeps three quarters once everything is released.
  const PointerFrame frames[] = {
      {0x20, 2.5f, 3.0f, 1.0f, 0.0f, 1, 0},           // right
      {0x20, 3.25f, 4.0f, 1.75f, 0.0f, 1, 0},         // right, faster
      {0xA0, 4.125f, 5.0f, 2.5f, 0.0f, 2, 0},         // left and right: right
      {0x50, 5.0625f, 6.0f, 1.25f, 2.0625f, 1, 2},    // up and down: down
      {0x00, 2.5f, 3.0f, 0.9375f, 1.546875f, 0, 1},   // released: start speed, idle factor
      {0x80, 3.25f, 4.0f, -1.0f, 0.7734375f, -1, 0},  // left: the smallest step at once
  };
  // The rows build on each other, because the record keeps its speeds and steps between frames.
  // Reordering, adding or removing a row changes the values expected after it.
  for (const PointerFrame& frame : frames) {
    SCOPED_TRACE(frame.held);
    scene_.stand_ins().clear_log();
    step(frame.held);
    EXPECT_EQ(at(8), frame.speed);
    EXPECT_EQ(at(12), frame.target_speed);
    EXPECT_EQ(at(24), frame.step_x);
    EXPECT_EQ(at(28), frame.step_y);
    const StandInCall move = only_call(callee::kMovePointer);
    // The move is the step with its fraction dropped: 1.75 moves by 1, and 0.9375 does not move at
    // all.
    EXPECT_EQ(static_cast<std::int32_t>(move.a0), frame.move_x);
    EXPECT_EQ(static_cast<std::int32_t>(move.a1), frame.move_y);
    // Without a newly pressed button the frame ends with the move; the hot spot is not asked.
    EXPECT_EQ(calls(), (Targets{callee::kMovePointer}));
  }

  // The target speed stops at the highest speed.
  ram().store32(kPointer + 12, f(7.5f));
  // 7.5 + 1 would be 8.5, so the limit of 8 applies.
  step(0x20);
  EXPECT_EQ(at(12), 8.0f);

  // Conversions saturate.
  scene_.stand_ins().clear_log();
  // Even after the idle factor, 7.5e9 is far beyond the 32-bit range, so the move must come out as
  // the largest and the smallest signed value.
  ram().store32(kPointer + 24, f(1e10f));
  ram().store32(kPointer + 28, f(-1e10f));
  step(0);
  EXPECT_EQ(only_call(callee::kMovePointer).a0, 0x7FFFFFFFu);
  EXPECT_EQ(only_call(callee::kMovePointer).a1, 0x80000000u);
}

TEST_F(PointerSelectionTest, AConfirmEndsTheSelectionAndMovesTheScriptToTheTarget) {
  // An answer of -1, no hot spot, selects the last of the ten targets, number 9; other answers are
  // used as the index themselves. Inside the loop, answer is this value and hides the function of
  // the same name.
  for (const auto& [answer, target] : {std::pair<std::int32_t, std::uint32_t>{-1, 9}, {4, 4}}) {
    SCOPED_TRACE(answer);
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kHotSpotValue, {answer});
    step(0, 0x2000);
    // The pointer still moves in the frame of the confirm. The hot spot is asked next, since its
    // answer decides the target, and the transfer comes last, after the context is back.
    EXPECT_EQ(calls(), (Targets{callee::kMovePointer, callee::kHotSpotValue, callee::kPageReset,
                                callee::kHidePointer, callee::kPointerReset, callee::kSetContext,
                                callee::kTransfer}));
    EXPECT_EQ(only_call(callee::kSetContext).a1, kSavedContext);
    const StandInCall transfer = only_call(callee::kTransfer);
    EXPECT_EQ(transfer.a0, ChoiceScene::kScriptData);
    EXPECT_EQ(transfer.a1, 60 + target);
    EXPECT_EQ(transfer.a2, 0x3700 + target);
    // The mode is 0 for target 9 as well, unlike the carry-outs above, where the default target
    // transfers with mode 1.
    EXPECT_EQ(transfer.a3, 0u);
  }
  // 0x0100 confirms too, and the frame's speeds start from the start speed.
  scene_.stand_ins().clear_log();
  ram().store32(kPointer + 8, f(6.0f));
  step(0, 0x0100);
  EXPECT_EQ(scene_.calls_to(callee::kTransfer).size(), 1u);
  // With no direction held the 6 is thrown away: the frame starts from 2 and ends at 2.5.
  EXPECT_EQ(at(8), 2.5f);
}

TEST_F(PointerSelectionTest, AnUnsupportedSpeedOrTargetIsRefused) {
  // A denormal speed: harmless while no direction is held (the start speed replaces it), refused
  // by the negation of an up step.
  ram().store32(kPointer + 8, 1);
  scene_.pad(0, 0x10);
  // Not strict, because the frame may have written to the record before the negation is refused;
  // the roll-back is what restores it.
  EXPECT_EQ(refusal(kStep, {{kA0, kPointer}}, false), "Unsupported EE scalar input");
  step(0);
  EXPECT_EQ(at(8), 2.5f);

  // A hot-spot answer beyond the ten targets: refused before the page reset.
  scene_.pad(0x2000, 0);
  // 10 is the first index past the targets, and -2 is the first below the accepted -1.
  for (const std::int32_t bad : {10, -2}) {
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kHotSpotValue, {bad});
    Targets seen;
    EXPECT_EQ(refusal(kStep, {{kA0, kPointer}}, false, &seen),
              "Invalid original 118F90 target index");
    // The refusal comes after the move and the hot-spot query, so those two calls have already
    // been made when it is raised.
    EXPECT_EQ(seen, (Targets{callee::kMovePointer, callee::kHotSpotValue}));
  }
}

// Each routine is checked at the return of each call it makes. ChoiceScene is not used here, so
// the records, the pad and the getters' answers are all supplied by hand.
TEST(PanelSelectionResumeTest, EachRoutineResumesAtEachCallReturn) {
  using Callee = fixtures::ResumeCase::Callee;
  const auto prepare = [](GuestRam& ram) {
    prepare_records(ram);
    // Both words must be set, or the selection's carry-out and the description would return early
    // and skip the calls to be checked.
    ram.store32(kSelection + T::kCell, 1);
    ram.store32(kSelection + T::kShown, 1);
    ram.store32(kPanel + P::kSelection, 2);
    // A press of 0x2000 takes the pointer step through its confirm, the path with the most calls.
    ram.store16(ChoiceScene::kPadEdges, 0x2000);
    ram.store16(ChoiceScene::kPadHeld, 0x20);
    ram.store32(0x235EA0, std::bit_cast<std::uint32_t>(0.5f));
    ram.store32(kPointer + 8, std::bit_cast<std::uint32_t>(2.0f));
  };
  // The getters need real answers here, because the scene that otherwise gives them is absent.
  std::vector<Callee> callees = {{callee::kManager, {answer(0x300000)}},
                                 {callee::kScriptData, {answer(0x300100)}},
                                 {callee::kFont, {answer(0x300200)}}};
  for (const std::uint32_t address : kCallees) callees.push_back({address, {}});
  // The last number in a row counts the getters too: the entry text has 8, against the five calls
  // that calls() reports for it.
  const fixtures::ResumeCase cases[] = {
      {"entry text", kEntryText, {kPanel, 3}, callees, {}, prepare, 8},
      {"description", kDescription, {kSelection, 3, 1, 2}, callees, {}, prepare, 9},
      {"panel carry-out", kCarryOutPanel, {kPanel}, callees, {}, prepare, 8},
      {"selection carry-out", kCarryOutSelection, {kSelection}, callees, {}, prepare, 8},
      {"pointer step", kStep, {kPointer}, callees, {kExit, 0x15FEC8}, prepare, 10},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_module), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
