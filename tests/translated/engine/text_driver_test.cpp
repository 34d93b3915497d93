/*
 * Drives the text driver over small scripts built in guest memory and checks what a frame leaves
 * behind: presented glyphs, recorded layout calls, the read positions and the manager's words. A
 * test usually loads a script, then sets words of the manager record, then runs a tick of the main
 * loop; one calls the driver by hand so that it can be suspended and resumed. Before a character
 * is laid out the driver looks ahead at the ones after it, so many expectations concern state that
 * the look-ahead reads, changes for a while and puts back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/text_script_machine.h"
#include "fixtures/text_stand_ins.h"
#include "guest/glyph_capture.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "script/script_data_record.h"
#include "script/script_text.h"

namespace hq7 {
namespace {

using fixtures::AnnotationLayoutCall;
using fixtures::HandRun;
using fixtures::LayoutCall;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::ScriptTextBuilder;
using fixtures::SyntheticManager;
using fixtures::TextScriptMachine;
using fixtures::TextStandIns;
using M = ManagerRecord;
using Machine = TextScriptMachine;
using Pool = fixtures::SyntheticGlyphPool;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = Machine::kManager;
constexpr std::uint32_t kTextDriver = 0x1126E0;
constexpr std::uint32_t kPageBookkeeping = 0x119EB0;
// The main loop's call of the text driver.
constexpr std::uint32_t kDriverSite = 0x1131FC;
// The first pen as SyntheticGlyphPool builds it: x, y and size; its kind is 0.
constexpr std::uint32_t kPenX = 101;
constexpr std::uint32_t kPenY = 102;
// Also the distance from one character to the next: three characters stand at x 101, 204 and 307.
constexpr std::uint32_t kPenSize = 103;
// Annotation glyphs start from a pen of their own, so this x tells them apart from the main text's
// 101.
constexpr std::uint32_t kAnnotationPenX = 201;

// Each character code takes two bytes of script, which is why the expected offsets below grow by 2
// per character.
constexpr std::uint16_t kA = 0x82A0;
constexpr std::uint16_t kB = 0x82A2;
constexpr std::uint16_t kC = 0x82A4;
// The speed gate lets this one through without a permit, so tests that count characters per frame
// must count it apart.
constexpr std::uint16_t kSpace = 0x8140;
constexpr std::uint16_t kRubyA = 0x82B0;
constexpr std::uint16_t kRubyB = 0x82B2;
constexpr std::uint16_t kRubyC = 0x82B4;

// A text run ended by an escape and the code that ends the text.
ScriptTextBuilder run_of(std::initializer_list<std::uint16_t> codes) {
  // For {kA, kB, kC} the characters lie at 0, 2 and 4, the escape at 6 and the end code at 7.
  ScriptTextBuilder text;
  text.characters(codes).escape().code(Machine::kEndTextCode);
  return text;
}

// Holds one machine per test and reads or writes its words by offset. Tests that compare several
// runs build their own TextScriptMachine for each, so that no budget, call record or read position
// carries over from one run to the next.
class TextDriverTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  void set(std::uint32_t offset, std::uint32_t value) { ram().store32(kManager + offset, value); }
  std::uint32_t manager_word(std::uint32_t offset) { return ram().load32(kManager + offset); }
  // Offsets here count from the script data record, not from the manager, so S:: constants belong
  // here and M:: constants in manager_word().
  std::uint32_t script_word(std::uint32_t offset) {
    return ram().load32(machine_.script_data() + offset);
  }
  // One character per frame: the permit comes every frame and the character takes it back.
  void one_character_per_frame() { set(M::kFramesPerCharacter, 1); }
  // Turns an offset in the loaded text into a guest address, as glyph records and read pointers
  // hold addresses. The text lies in block 0, hence the first base.
  std::uint32_t code_address(std::uint32_t offset) { return machine_.script.bases[0] + offset; }

  TextScriptMachine machine_;
};

TEST_F(TextDriverTest, AtSpeedZeroARunShowsInOneFrameAndItsEscapeHandsOverToTheStepMethod) {
  // No frames-per-character value is set here, unlike in the tests of the speed gate, and the
  // whole run is expected in a single frame.
  machine_.load_text(run_of({kA, kB, kC}));
  const GameFrame frame = machine_.tick();

  ASSERT_EQ(frame.glyphs.size(), 3u);
  const std::uint16_t codes[] = {kA, kB, kC};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PresentedGlyph& glyph = frame.glyphs[i];
    EXPECT_EQ(glyph.routine, GlyphCaptureSites::kInsertA);
    EXPECT_EQ(glyph.manager, kManager);
    EXPECT_EQ(glyph.font, Pool::kFont);
    EXPECT_EQ(glyph.script_char, code_address(2 * i));
    EXPECT_EQ(glyph.script_code, codes[i]);
    EXPECT_EQ(glyph.inserted_code, codes[i]);
    EXPECT_EQ(glyph.kind, 0);
    // Nodes are taken from the first pool in order, 56 bytes apart.
    EXPECT_EQ(glyph.node, Pool::kNodesA + 56 * i);
    EXPECT_EQ(glyph.fnt_record, TextStandIns::kFontRecord);
    EXPECT_EQ(glyph.left, kPenX + kPenSize * i);
    EXPECT_EQ(glyph.top, kPenY);
    EXPECT_EQ(glyph.width, kPenSize);
    EXPECT_EQ(glyph.height, kPenSize);
  }
  // Three characters, the escape, then the step method, which ends the frame.
  EXPECT_EQ(frame.inner_steps, 5);
  // The input mark comes once, before the step method's mark: the characters and the escape are
  // handled without a call of the step method.
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{SyntheticManager::kInputMark,
                                                           SyntheticManager::kStepMark | 7}));
  // The escape cleared the text flag, which is what makes the loop call the step method next. The
  // read position is past the escape, at 6 + 1 = 7, so the end code is still unread.
  EXPECT_EQ(manager_word(M::kTextModeFlag), 0u);
  EXPECT_EQ(machine_.read_offset(), 7u);
  EXPECT_EQ(manager_word(M::kCharacterPermit), 1u);
  // The page record's word at 4 is not set here; the page-end test below sets it to 1 and does
  // expect these calls.
  EXPECT_TRUE(machine_.stand_ins.calls_to(kPageBookkeeping).empty());
}

TEST_F(TextDriverTest, TheStepMethodMayTurnTheTextBackOnInTheSameFrame) {
  ScriptTextBuilder text;
  text.character(kA).escape().resume_text().character(kB).escape().code(Machine::kEndTextCode);
  machine_.load_text(text);
  // The plan covers one call of the step method: it switches the text flag back on and takes the
  // one byte of the resume code, so that the driver goes on at kB. The second call has no plan and
  // ends the frame.
  SyntheticManager::set_plan(ram(),
                             {SyntheticManager::kToggleText | SyntheticManager::kConsumeByte});
  const GameFrame frame = machine_.tick();

  ASSERT_EQ(frame.glyphs.size(), 2u);
  EXPECT_EQ(frame.glyphs[0].script_code, kA);
  EXPECT_EQ(frame.glyphs[1].script_code, kB);
  // kA, escape, step method, kB, escape, step method.
  EXPECT_EQ(frame.inner_steps, 6);
  // Both step calls leave the same mark although the read position has moved from 3 to 7, so the
  // low bits of the mark are not the read position.
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{SyntheticManager::kInputMark,
                                                           SyntheticManager::kStepMark | 7,
                                                           SyntheticManager::kStepMark | 7}));
}

TEST_F(TextDriverTest, TheSpeedGatePutsTheWholeCharacterBackUntilItsFrame) {
  ScriptTextBuilder text;
  // The filler takes offset 0, so kA lies at 1, kB at 3, the space at 5 and kC at 7. Starting at
  // an odd offset shows that a refused character goes back as a whole while the filler before it
  // stays consumed.
  text.fillers(1).characters({kA, kB, kSpace, kC}).escape().code(Machine::kEndTextCode);
  machine_.load_text(text);
  set(M::kFramesPerCharacter, 3);

  std::vector<std::size_t> glyphs;
  std::vector<std::uint32_t> offsets;
  std::vector<std::int32_t> steps;
  for (int frame = 0; frame < 6; ++frame) {
    const GameFrame result = machine_.tick();
    glyphs.push_back(result.glyphs.size());
    offsets.push_back(machine_.read_offset());
    steps.push_back(result.inner_steps);
  }
  // The third frame shows one character; the sixth another and the full-width space after it,
  // which no speed holds back.
  EXPECT_EQ(glyphs, (std::vector<std::size_t>{0, 0, 1, 0, 0, 2}));
  // Offset 1 in the first two frames is past the filler but before kA. In the sixth, kB and the
  // space are taken and kC is put back, which leaves 7.
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{1, 1, 3, 3, 3, 7}));
  // A refused character still costs a step: the third frame counts kA and the refused kB, the
  // sixth kB, the space and the refused kC.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 1, 2, 1, 1, 3}));
  EXPECT_EQ(manager_word(M::kCharacterPermit), 0u);
  // No escape has been reached, so the text flag stays on and the next frame calls the driver
  // again.
  EXPECT_EQ(manager_word(M::kTextModeFlag), 1u);
}

TEST_F(TextDriverTest, EveryFillerCostsOneBranchUnit) {
  // Measures the budget at the first layout call on a fresh machine. The absolute number does not
  // matter, as the test compares differences with a text that has no fillers.
  const auto budget_at_layout = [](const ScriptTextBuilder& text) {
    TextScriptMachine machine;
    machine.load_text(text);
    machine.ram.store32(kManager + M::kFramesPerCharacter, 1);
    machine.tick();
    return TextStandIns::layout_calls(machine.ram).at(0).branch_budget;
  };
  const std::uint32_t plain = budget_at_layout(run_of({kA, kB, kC}));
  struct Case {
    std::size_t before, inside;
  };
  // Fillers before kA are passed when it is read, those after it by the look-ahead, which also
  // runs before the first layout call. So {2, 4} must cost 6 units.
  for (const Case c : {Case{1, 0}, Case{5, 0}, Case{0, 3}, Case{2, 4}}) {
    SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.inside));
    ScriptTextBuilder text;
    text.fillers(c.before).character(kA).fillers(c.inside).characters({kB, kC});
    text.escape().code(Machine::kEndTextCode);
    EXPECT_EQ(plain - budget_at_layout(text), c.before + c.inside);
  }
}

TEST_F(TextDriverTest, TheLayoutSeesTheLookAheadThatTheSwitchAndControlCodesAllow) {
  using Codes = std::array<std::uint16_t, 3>;
  using Words = std::array<std::uint32_t, 3>;
  // A looked-ahead character's flag is expected to be 0 if it was read while the context object
  // was the mode object, and to hold its kInitialFlags entry otherwise. The first character's own
  // flag is 0 or 1 by the same condition.
  constexpr std::uint32_t kFlagB = Machine::kInitialFlags[1];
  constexpr std::uint32_t kFlagC = Machine::kInitialFlags[2];
  struct Case {
    const char* what;
    ScriptTextBuilder text;
    std::uint32_t look_ahead_switch;
    std::uint32_t mode_object;
    // Characters the look-ahead recorded; the font values of the others are not written.
    std::uint32_t looked_ahead;
    // Where the frame's next driver call left the read position: held back at the next character
    // (2), or past the escape that follows the first (3).
    std::uint32_t read_after;
    // The count includes the character being laid out, so a look-ahead over two more gives 3. The
    // end flag is 1 where the text's end code cut the look-ahead short; stopping at a return code
    // leaves it 0.
    std::uint32_t count, end_flag;
    Codes codes;
    // What the adding codes summed up since the character before. The sum starts again after each
    // character: 5 and 3 before kB give 8, and the 7 before kC stays 7 instead of becoming 15.
    Words flags, added;
  };
  const std::uint32_t context = SyntheticManager::kContextObject;
  const std::uint32_t mode = SyntheticManager::kModeObject;
  // Two rows need care. With the switch off, the font values of both following characters are
  // still expected although the count is 1 and their codes are 0. In the operand row, the operands
  // contain a 2, the value of the code that resumes the text; taking it for that code would read
  // the bytes behind it as characters.
  const std::vector<Case> cases = {
      {"two characters follow",
       run_of({kA, kB, kC}),
       1,
       mode,
       2,
       2,
       3,
       0,
       {kA, kB, kC},
       {1, kFlagB, kFlagC},
       {0, 0, 0}},
      {"the switch is off",
       run_of({kA, kB, kC}),
       0,
       mode,
       2,
       2,
       1,
       0,
       {kA, 0, 0},
       {1, kFlagB, kFlagC},
       {0, 0, 0}},
      {"the context object is the mode object",
       run_of({kA, kB, kC}),
       1,
       context,
       2,
       2,
       3,
       0,
       {kA, kB, kC},
       {0, 0, 0},
       {0, 0, 0}},
      {"code 2 lets the look-ahead go on",
       ScriptTextBuilder().character(kA).escape().resume_text().characters({kB, kC}),
       1,
       mode,
       2,
       3,
       3,
       0,
       {kA, kB, kC},
       {1, kFlagB, kFlagC},
       {0, 0, 0}},
      {"operands are passed over",
       ScriptTextBuilder()
           .character(kA)
           .escape()
           .code(80, {1, 2, 3, 4})
           .field(110, {0x03, 0x02, 0x03})
           .resume_text()
           .characters({kB, kC}),
       1,
       mode,
       2,
       3,
       3,
       0,
       {kA, kB, kC},
       {1, kFlagB, kFlagC},
       {0, 0, 0}},
      {"the adding code sums up to each character",
       ScriptTextBuilder()
           .character(kA)
           .escape()
           .code(Machine::kAddCode, {5})
           .code(Machine::kAddCode, {3})
           .resume_text()
           .character(kB)
           .escape()
           .code(Machine::kAddCode, {7})
           .resume_text()
           .character(kC),
       1,
       mode,
       2,
       3,
       3,
       0,
       {kA, kB, kC},
       {1, kFlagB, kFlagC},
       {0, 8, 7}},
      {"the text ends after one more character",
       run_of({kA, kB}),
       1,
       mode,
       1,
       2,
       2,
       1,
       {kA, kB, 0},
       {1, kFlagB, kFlagC},
       {0, 0, 0}},
      {"the return code stops outside the context object",
       ScriptTextBuilder().character(kA).escape().code(Machine::kReturnCode).character(kB),
       1,
       mode,
       0,
       3,
       1,
       0,
       {kA, 0, 0},
       {1, kFlagB, kFlagC},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextScriptMachine machine;
    machine.load_text(c.text);
    // With one character per frame the second character is held back before its layout, so the
    // frame makes exactly the one layout call examined below.
    machine.ram.store32(kManager + M::kFramesPerCharacter, 1);
    machine.ram.store32(kManager + M::kLookAheadSwitch, c.look_ahead_switch);
    machine.ram.store32(kManager + M::kModeObject, c.mode_object);
    machine.tick();
    const std::vector<LayoutCall> calls = TextStandIns::layout_calls(machine.ram);
    ASSERT_EQ(calls.size(), 1u);
    const LayoutCall& call = calls[0];
    EXPECT_EQ(call.count, c.count);
    EXPECT_EQ(call.end_flag, c.end_flag);
    EXPECT_EQ(call.codes, c.codes);
    EXPECT_EQ(call.flags, c.flags);
    EXPECT_EQ(call.added, c.added);
    // The bound is inclusive because entry 0 is the character being laid out; entries past the
    // looked-ahead ones are not checked.
    for (std::uint32_t i = 0; i <= c.looked_ahead; ++i) {
      EXPECT_EQ(call.font_a[i], 0u) << i;
      EXPECT_EQ(call.font_b[i], kPenSize) << i;
    }
    EXPECT_EQ(machine.read_offset(), c.read_after);
  }
}

TEST_F(TextDriverTest, TheReturnCodeReadsOnAtTheReturnPositionWithinTheContextObject) {
  ScriptTextBuilder text;
  // The end code lies right behind the return code. If reading simply went on there, the
  // look-ahead would stop with a count of 2; kC can be reached only through the return position.
  text.characters({kA, kB}).escape().code(Machine::kReturnCode).code(Machine::kEndTextCode);
  text.mark("return").resume_text().character(kC);
  machine_.load_text(text);
  one_character_per_frame();
  const std::uint32_t context = SyntheticManager::kContextObject;
  set(M::kModeObject, context);
  set(M::kReturnPositionRecord, 0);
  set(M::kReturnPositionRecord + 4, text.offset("return"));
  set(M::kReturnPositionRecord + 8, SyntheticManager::kModeObject);
  machine_.tick();

  const std::vector<LayoutCall> calls = TextStandIns::layout_calls(ram());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].count, 3u);
  EXPECT_EQ(calls[0].codes, (std::array<std::uint16_t, 3>{kA, kB, kC}));
  // The character at the resumed position was read with the record's mode object current.
  EXPECT_EQ(calls[0].flags, (std::array<std::uint32_t, 3>{0, 0, Machine::kInitialFlags[2]}));
  // The record's mode object was current only during the look-ahead; afterwards the context object
  // is back and the read position is at kB.
  EXPECT_EQ(manager_word(M::kModeObject), context);
  EXPECT_EQ(machine_.read_offset(), 2u);
}

TEST_F(TextDriverTest, LookAheadLeavesTheReadingStateAsItWasButNotWhatCommandsChangeElsewhere) {
  // kB ends at 4, the escape is at 4 and the command code at 5, so the command runs inside the
  // look-ahead from kA, before kB or kC is shown.
  ScriptTextBuilder text;
  text.characters({kA, kB}).escape().code(Machine::kCommandCode).mark("after command");
  text.resume_text().character(kC).escape().code(Machine::kEndTextCode);
  machine_.load_text(text);
  one_character_per_frame();
  set(M::kControlCodeHandlers + 4 * Machine::kCommandCode, 0xC0DE2B);
  set(M::kReturnPositionRecord, 3);
  set(M::kReturnPositionRecord + 4, 0x30);
  set(M::kReturnPositionRecord + 8, 0x303030);
  // Like the three words of the return-position record above, this gets a nonzero value of its
  // own, so that the checks at the end can tell a restored word from a cleared one.
  ram().store32(machine_.script_data() + S::kProgressEnabled, 1);
  machine_.disturb_in_commands(true);
  machine_.tick();

  const std::vector<LayoutCall> calls = TextStandIns::layout_calls(ram());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].codes, (std::array<std::uint16_t, 3>{kA, kB, kC}));
  // The third entry shows the disturbed font values: the command's changes are in force while the
  // look-ahead reads on to kC, and are undone only after that. Restoring straight after the
  // command would give the undisturbed values here.
  EXPECT_EQ(calls[0].font_a, (std::array<std::uint32_t, 3>{0, 0, Machine::kDisturbedKind}));
  EXPECT_EQ(calls[0].font_b,
            (std::array<std::uint32_t, 3>{kPenSize, kPenSize, Machine::kDisturbedSize}));
  EXPECT_EQ(calls[0].flags, (std::array<std::uint32_t, 3>{1, Machine::kInitialFlags[1], 0}));
  // The handler is called once, with the mode object, the handler's table entry, the read offset
  // already past the command code, and the code itself.
  EXPECT_EQ(machine_.command_calls(), (std::vector<fixtures::ModeCommandCall>{
                                          {SyntheticManager::kModeObject, 0xC0DE2B,
                                           text.offset("after command"), Machine::kCommandCode}}));

  // Put back: the read position (the next character was held back there), the font values, the
  // return-position record, the mode object and the progress word.
  EXPECT_EQ(machine_.read_offset(), 2u);
  EXPECT_EQ(script_word(S::kCurrentBlock), 0u);
  EXPECT_EQ(ram().load32(Pool::kStateA + 16), 0u);
  EXPECT_EQ(ram().load32(Pool::kStateA + 12), kPenSize);
  EXPECT_EQ(manager_word(M::kReturnPositionRecord), 3u);
  EXPECT_EQ(manager_word(M::kReturnPositionRecord + 4), 0x30u);
  EXPECT_EQ(manager_word(M::kReturnPositionRecord + 8), 0x303030u);
  EXPECT_EQ(manager_word(M::kModeObject), SyntheticManager::kModeObject);
  EXPECT_EQ(script_word(S::kProgressEnabled), 1u);
  // Kept: what the command changed elsewhere.
  EXPECT_EQ(script_word(S::kCurrentLabel), Machine::kDisturbedLabel);
  // One run of the command has left its mark, and the restoring did not take it back.
  EXPECT_EQ(ram().load32(Machine::kCommandMark), 1u);
}

TEST_F(TextDriverTest, AnnotationRunsEndOnTheirTerminatorFollowedBySeven) {
  ScriptTextBuilder text = run_of({kA, kB, kC});
  // The runs lie behind the end code and are read through a second read position, so the main text
  // never runs into them.
  text.mark("runs").annotation_runs({{kRubyA, kRubyB}, {kRubyC}}).mark("end");
  machine_.load_text(text);
  machine_.second_read_at(text.offset("runs"));
  set(M::kAnnotationFlag, 1);
  const GameFrame frame = machine_.tick();

  struct Seen {
    std::uint8_t kind;
    std::uint16_t code;
    std::uint32_t script_char;
  };
  const std::uint32_t runs = text.offset("runs");
  // Each run follows the character it belongs to. With the opening byte at runs, the first run's
  // characters lie at runs + 1 and runs + 3; its closing byte and the next opening byte take runs
  // + 5 and runs + 6, which puts kRubyC at runs + 7. kC has no run left.
  const std::vector<Seen> expected = {{0, kA, code_address(0)},
                                      {1, kRubyA, code_address(runs + 1)},
                                      {1, kRubyB, code_address(runs + 3)},
                                      {0, kB, code_address(2)},
                                      {1, kRubyC, code_address(runs + 7)},
                                      {0, kC, code_address(4)}};
  ASSERT_EQ(frame.glyphs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frame.glyphs[i].kind, expected[i].kind);
    EXPECT_EQ(frame.glyphs[i].inserted_code, expected[i].code);
    EXPECT_EQ(frame.glyphs[i].script_char, expected[i].script_char);
    EXPECT_EQ(frame.glyphs[i].routine,
              expected[i].kind == 0 ? GlyphCaptureSites::kInsertA : GlyphCaptureSites::kInsertB);
  }
  // Annotation glyphs come from a node pool of their own, so they do not use up the main text's
  // nodes.
  EXPECT_EQ(frame.glyphs[1].node, Pool::kNodesB);
  EXPECT_EQ(frame.glyphs[1].left, kAnnotationPenX);
  // Each run is laid out with the first pen's x before its character went in.
  EXPECT_EQ(TextStandIns::annotation_calls(ram()),
            (std::vector<AnnotationLayoutCall>{{kPenX, kA, {kRubyA, kRubyB}},
                                               {kPenX + kPenSize, kB, {kRubyC}}}));
  // Reading the end of the runs clears the flag, which is why kC is shown without looking for
  // another run.
  EXPECT_EQ(manager_word(M::kAnnotationFlag), 0u);
  EXPECT_EQ(machine_.second_read_offset(), text.offset("end"));
}

TEST_F(TextDriverTest, APageEndFromTheBookkeepingInsertsNeitherGlyphNorAnnotation) {
  ScriptTextBuilder text = run_of({kA, kB});
  text.mark("runs").annotation_runs({{kRubyA}, {kRubyB}});
  machine_.load_text(text);
  machine_.second_read_at(text.offset("runs"));
  set(M::kAnnotationFlag, 1);
  // Together with the scripted results this sets up the page end. The font word set next is the
  // value the bookkeeping must receive as its second argument.
  ram().store32(Machine::kPageRecord + 4, 1);
  ram().store32(Pool::kFont + 0x20, 7);
  // The first call returns 0 and lets kA and its run through; the second returns 1, so kB is laid
  // out but neither it nor its run is inserted.
  machine_.stand_ins.script(kPageBookkeeping, {0, 1});
  const GameFrame frame = machine_.tick();

  ASSERT_EQ(frame.glyphs.size(), 2u);
  EXPECT_EQ(frame.glyphs[0].inserted_code, kA);
  EXPECT_EQ(frame.glyphs[1].inserted_code, kRubyA);
  const std::vector<fixtures::StandInCall> calls = machine_.stand_ins.calls_to(kPageBookkeeping);
  ASSERT_EQ(calls.size(), 2u);
  for (const fixtures::StandInCall& call : calls) {
    EXPECT_EQ(call.a0, Machine::kPageRecord);
    EXPECT_EQ(call.a1, 7u);
  }
  // Both characters were laid out; the second's annotation run is still to come.
  EXPECT_EQ(TextStandIns::layout_calls(ram()).size(), 2u);
  EXPECT_EQ(TextStandIns::annotation_calls(ram()).size(), 1u);
  // The first run took an opening byte, one two-byte character and a closing byte, 4 in all, so
  // the position stands at the second run's opening byte and the flag stays set.
  EXPECT_EQ(machine_.second_read_offset(), text.offset("runs") + 4);
  EXPECT_EQ(manager_word(M::kAnnotationFlag), 1u);
}

TEST_F(TextDriverTest, AHandlerOutsideTheDriversOwnIsAComputedJumpOutOfIt) {
  ScriptTextBuilder text;
  text.character(kA).escape().code(Machine::kForeignCode).resume_text().character(kB);
  machine_.load_text(text);
  // Taken after loading, so that it holds the state right before the tick. The comparison below
  // demands that a refused tick leaves all of guest memory as it was, including anything the frame
  // wrote on its way to the foreign code.
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  EXPECT_EQ(message_of([&] { machine_.tick(); }),
            "Unrecovered source function 0x001ab000 (VM call 0x11294c -> 0x1ab000)");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
}

TEST_F(TextDriverTest, AnAnnotationBufferPastTheStackWindowIsRefused) {
  // At two bytes per unit the buffer needs 16400 bytes, more than the whole window of 0x4000 =
  // 16384, so it cannot fit whatever else is on the stack.
  constexpr std::uint32_t kUnits = 8200;
  ScriptTextBuilder text = run_of({kA});
  text.mark("runs").raw({ScriptText::kAnnotationOpen});
  for (std::uint32_t i = 0; i < kUnits; ++i) text.character(kRubyA);
  text.raw({ScriptText::kAnnotationClose, ScriptText::kAnnotationsEnd});
  machine_.load_text(text);
  machine_.second_read_at(text.offset("runs"));
  set(M::kAnnotationFlag, 1);
  // The main loop's frame of 32 bytes and the driver's of 208 lie below the top of the first
  // nesting level's stack.
  const std::uint32_t sp = nested_stack_top(1) - 32 - 208 - 2 * kUnits;
  EXPECT_EQ(message_of([&] { machine_.tick(); }),
            "Guest stack pointer " + guest_address_text(sp) +
                " outside its stack window 0x1a00000 to 0x1a04000");
}

// The same driver call twice: straight through, and suspended after one call and resumed at that
// call's return address; guest memory and the registers the caller sees end the same.
TEST_F(TextDriverTest, ADriverSuspendedAtACallResumesAtItsReturnAddress) {
  ScriptTextBuilder text;
  text.characters({kA, kB}).escape().code(Machine::kCommandCode).resume_text().character(kC);
  text.escape().code(Machine::kEndTextCode).mark("runs").annotation_runs({{kRubyA, kRubyB}});
  // The driver is called here without the main loop's tick, so the permit is set by hand. The
  // disturbing command makes the look-ahead's saved state matter: it has to survive a suspension
  // between saving and restoring.
  const auto prepare = [&](TextScriptMachine& machine) {
    machine.load_text(text);
    machine.second_read_at(text.offset("runs"));
    machine.ram.store32(kManager + M::kAnnotationFlag, 1);
    machine.ram.store32(kManager + M::kCharacterPermit, 1);
    machine.disturb_in_commands(true);
  };
  // The value in s2 is a marker. The calling convention makes that register the callee's to
  // preserve, so it must come back unchanged even when the driver was left and entered again. The
  // result is 1 for a finished call and 0 for a suspended one.
  const auto start = [](HandRun& run) {
    run.context.set_w(kA0, kManager);
    run.context.set_w(kS2, 0x5252);
    return run.call(kTextDriver, kDriverSite);
  };
  TextScriptMachine straight;
  prepare(straight);
  HandRun straight_run(straight.ram, straight.tick_machine.dispatcher,
                       {kScratchpadBase, kScratchpadStackTop}, true);
  ASSERT_EQ(start(straight_run), 1u);

  // Each routine is one the driver calls, so each round interrupts it at a different place with
  // different values still held in its frame.
  for (const std::uint32_t routine :
       {Machine::kModeCommand, 0x16A6F0u, 0x16B200u, 0x16AB38u, 0x16ADC8u}) {
    SCOPED_TRACE(guest_address_text(routine));
    TextScriptMachine machine;
    prepare(machine);
    TextStandIns::suspend_after_next_call(machine.ram, routine);
    HandRun run(machine.ram, machine.tick_machine.dispatcher,
                {kScratchpadBase, kScratchpadStackTop}, true);
    ASSERT_EQ(start(run), 0u);
    ASSERT_NE(run.memory.suspend_status, 0u);
    // The suspension is acknowledged by hand before the driver is entered again at the pc where it
    // stopped; the second entry then has to finish the call.
    run.memory.suspend_status = 0;
    run.run_translation(kTextDriver, run.context.pc);

    // The return address of the call in the main loop: the jump and its delay slot take 8 bytes.
    EXPECT_EQ(run.context.pc, kDriverSite + 8);
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    EXPECT_EQ(run.context.w(kS2), 0x5252u);
    EXPECT_EQ(run.context.r(kV0), straight_run.context.r(kV0));
    // Comparing all of guest memory also covers the stack and the request to suspend, so neither
    // may leave a trace that the straight run lacks.
    EXPECT_TRUE(std::equal(machine.ram.bytes().begin(), machine.ram.bytes().end(),
                           straight.ram.bytes().begin()));
  }
}

TEST_F(TextDriverTest, AResumePointThatIsNoCallsReturnAddressIsRefused) {
  HandRun run(ram(), machine_.tick_machine.dispatcher);
  // Resuming is possible at return addresses of the driver's calls, not at arbitrary instructions.
  // One address tried is right after the entry, the other 0x2F4 bytes into the routine; both must
  // raise an error that names the address.
  EXPECT_EQ(message_of([&] { run.run_translation(kTextDriver, kTextDriver + 4); }),
            "Translated routine 1126E0 cannot resume at 0x1126e4");
  EXPECT_EQ(message_of([&] { run.run_translation(kTextDriver, 0x1129D4); }),
            "Translated routine 1126E0 cannot resume at 0x1129d4");
}

TEST_F(TextDriverTest, TheSwitchLeavesTurnTheLookAheadOnAndOff) {
  set(M::kLookAheadSwitch, 0);
  // The two leaves take the manager as their first argument. The switch starts at 0 and is turned
  // on first, so each call has to change the word to pass.
  NestedGuestCall(machine_.tick_machine.dispatcher, ram(), 0x1126C0, kManager, 0, 0, 0, nullptr);
  EXPECT_EQ(manager_word(M::kLookAheadSwitch), 1u);
  NestedGuestCall(machine_.tick_machine.dispatcher, ram(), 0x1126D0, kManager, 0, 0, 0, nullptr);
  EXPECT_EQ(manager_word(M::kLookAheadSwitch), 0u);
}

}  // namespace
}  // namespace hq7
