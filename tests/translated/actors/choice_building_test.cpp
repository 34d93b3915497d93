#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/choice_scene.h"
#include "fixtures/guest_machine.h"
#include "fixtures/resume_check.h"
#include "guest/choice_record.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::ChoiceScene;
using fixtures::message_of;
using fixtures::StandInCall;
using C = ChoiceRecord;
using S = ChoiceScene;

// Guest addresses of the routines under test. A choice runs kCommand once and then kOptionStart,
// kOptionTarget and kOptionEnd in that order for each option; kCommandContext returns the context
// that the command found.
constexpr std::uint32_t kCommand = 0x1186E8;
constexpr std::uint32_t kOptionStart = 0x1189F8;
constexpr std::uint32_t kOptionTarget = 0x118628;
constexpr std::uint32_t kOptionEnd = 0x118338;
constexpr std::uint32_t kCommandContext = 0x118E20;

namespace callee {
constexpr std::uint32_t kContext = 0x111560;
constexpr std::uint32_t kSetContext = 0x1114F0;
constexpr std::uint32_t kAsksContext = 0x113368;
constexpr std::uint32_t kOverlay = 0x113448;
constexpr std::uint32_t kManagerWord = 0x115BD8;
constexpr std::uint32_t kViewOpen = 0x117560;
constexpr std::uint32_t kLayout = 0x117F68;
constexpr std::uint32_t kLayoutVariant = 0x118010;
constexpr std::uint32_t kRecordPage = 0x10ECA0;
constexpr std::uint32_t kLeaf = 0x19CAD8;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kCursorState = 0x16CC78;
constexpr std::uint32_t kPlaceCursor = 0x16CBF8;
constexpr std::uint32_t kReadOffset = 0x10D610;
constexpr std::uint32_t kSetOffset = 0x10D700;
constexpr std::uint32_t kSetBlock = 0x10D738;
constexpr std::uint32_t kBlock = 0x10D740;
constexpr std::uint32_t kLabel = 0x10D748;
constexpr std::uint32_t kSetLabel = 0x10D780;
constexpr std::uint32_t kScratch = 0x10D7D0;
constexpr std::uint32_t kMoveTo = 0x10D830;
constexpr std::uint32_t kMark = 0x10EDC0;
constexpr std::uint32_t kSkipped = 0x10EFC0;
constexpr std::uint32_t kRead = 0x10EFF0;
constexpr std::uint32_t kTargetOffset = 0x10FA48;
constexpr std::uint32_t kTargetId = 0x10FA88;
constexpr std::uint32_t kSetSettingB = 0x16A650;
constexpr std::uint32_t kSettingB = 0x16A668;
constexpr std::uint32_t kSetSettingA = 0x16A680;
constexpr std::uint32_t kSettingA = 0x16A698;
constexpr std::uint32_t kSetPen = 0x16A6B0;
constexpr std::uint32_t kResetPage = 0x16A788;
constexpr std::uint32_t kEndChoice = 0x16A7E8;
constexpr std::uint32_t kLineStart = 0x16A8C8;
constexpr std::uint32_t kMoveCursor = 0x16A950;
constexpr std::uint32_t kSetLeft = 0x16A9D8;
constexpr std::uint32_t kColour = 0x16A9F0;
constexpr std::uint32_t kClearLines = 0x16AA98;
constexpr std::uint32_t kX = 0x16AB38;
constexpr std::uint32_t kY = 0x16AB60;
constexpr std::uint32_t kOptionBegin = 0x16AC38;
constexpr std::uint32_t kOptionFinish = 0x16AC78;
constexpr std::uint32_t kGlyphsA = 0x16B750;
constexpr std::uint32_t kGlyphsB = 0x16B768;
}  // namespace callee

constexpr std::uint32_t kPrinting = 0x11E958;
constexpr std::uint32_t kReadbackPrinting = 0x11EF28;
constexpr std::uint32_t kChoiceContext = 0x11E6C8;
constexpr std::uint32_t kSpecialContext = 0x11F098;
constexpr std::uint32_t kLayoutTest = 0x11F210;
constexpr std::uint32_t kReadbackBack = 0x11F530;
constexpr std::uint32_t kReadbackForward = 0x11F778;
constexpr std::uint32_t kReadbackClosed = 0x11F9C0;
constexpr std::uint32_t kOrdinary = 0x120280;

// The option table the choice command is handed.
constexpr std::uint32_t kTables = 0x304000;
// Four arrays share the block: signed offset bytes, target block words, name pointer words, and
// the bytes of the forced-move pairs. The word arrays have 0x40 bytes each, enough for sixteen
// options.
constexpr std::uint32_t kOffsets = kTables;
constexpr std::uint32_t kBlocks = kTables + 0x40;
constexpr std::uint32_t kNames = kTables + 0x80;
constexpr std::uint32_t kPairs = kTables + 0xC0;
constexpr std::uint32_t kBlock = 7;
constexpr std::uint32_t kLabelId = 0x55;
constexpr std::uint32_t kReadOffset = 0x123;

// Scripted answers are signed 32-bit values, so the object's address is cast to fit the lists.
std::int32_t object(std::uint32_t getter) {
  return static_cast<std::int32_t>(S::object_of(getter));
}

class ChoiceBuildingTest : public testing::Test {
 protected:
  ChoiceBuildingTest()
      : scene_(register_choice_building, {callee::kContext,
                                          callee::kSetContext,
                                          callee::kAsksContext,
                                          callee::kOverlay,
                                          callee::kManagerWord,
                                          callee::kViewOpen,
                                          callee::kLayout,
                                          callee::kLayoutVariant,
                                          callee::kRecordPage,
                                          callee::kLeaf,
                                          callee::kOptionQuery,
                                          callee::kCursorState,
                                          callee::kPlaceCursor,
                                          callee::kReadOffset,
                                          callee::kSetOffset,
                                          callee::kSetBlock,
                                          callee::kBlock,
                                          callee::kLabel,
                                          callee::kSetLabel,
                                          callee::kScratch,
                                          callee::kMoveTo,
                                          callee::kMark,
                                          callee::kSkipped,
                                          callee::kRead,
                                          callee::kTargetOffset,
                                          callee::kTargetId,
                                          callee::kSetSettingB,
                                          callee::kSettingB,
                                          callee::kSetSettingA,
                                          callee::kSettingA,
                                          callee::kSetPen,
                                          callee::kResetPage,
                                          callee::kEndChoice,
                                          callee::kLineStart,
                                          callee::kMoveCursor,
                                          callee::kSetLeft,
                                          callee::kColour,
                                          callee::kClearLines,
                                          callee::kX,
                                          callee::kY,
                                          callee::kOptionBegin,
                                          callee::kOptionFinish,
                                          callee::kGlyphsA,
                                          callee::kGlyphsB}) {
    // These answers describe an ordinary context in which the saved values can be told apart:
    // block 7, label 0x55, offset 0x123 and settings 0x31 and 0x32. A test that needs another
    // answer scripts the same routine again.
    auto& s = scene_.stand_ins();
    s.script(callee::kContext, {object(kOrdinary)});
    s.script(callee::kBlock, {static_cast<std::int32_t>(kBlock)});
    s.script(callee::kLabel, {static_cast<std::int32_t>(kLabelId)});
    s.script(callee::kReadOffset, {static_cast<std::int32_t>(kReadOffset)});
    s.script(callee::kSettingA, {0x31});
    s.script(callee::kSettingB, {0x32});
    s.script(callee::kTargetOffset, {0x80});
    // The -2 is stored as the byte 0xFE, so the expected cursor position shows whether the offset
    // is read as a signed byte. Target blocks are 40, 41 and 42, and name pointers lie 0x10 apart.
    const std::int8_t offsets[] = {0, 4, -2};
    for (std::uint32_t i = 0; i < 3; ++i) {
      ram().store8(kOffsets + i, static_cast<std::uint8_t>(offsets[i]));
      ram().store32(kBlocks + 4 * i, 40 + i);
      ram().store32(kNames + 4 * i, 0x305000 + 0x10 * i);
    }
    // The pair bytes count up from 1, so in the pairs filled here waits are odd and moves are
    // even, and swapping the two would show.
    for (std::uint32_t j = 0; j < 12; ++j)
      ram().store8(kPairs + j, static_cast<std::uint8_t>(j + 1));
  }

  GuestRam& ram() { return scene_.ram(); }
  // Takes a byte offset within the choice record. For an array of words, C::word(base, i) gives
  // the offset of element i.
  std::uint32_t word(std::uint32_t offset) { return ram().load32(S::kChoice + offset); }
  // The parameter order is not the register order: interaction comes last here but travels in a1,
  // ahead of the count in a2. The four table addresses are fixed, so a test varies the contents of
  // those tables, not their place.
  std::uint64_t command(std::uint32_t count, std::uint32_t pair_bytes, std::uint32_t interaction) {
    return scene_.run(kCommand, {{kA0, S::kChoice},
                                 {kA1, interaction},
                                 {kA2, count},
                                 {kA3, kOffsets},
                                 {kT0, kBlocks},
                                 {kT1, kNames},
                                 {kT2, pair_bytes},
                                 {kT3, kPairs}});
  }
  std::uint64_t step(std::uint32_t routine) { return scene_.run(routine, {{kA0, S::kChoice}}); }
  // The contexts made current since the log was last cleared, in call order. The new context is
  // the second argument of the setter, hence a1.
  std::vector<std::uint32_t> contexts_set() {
    std::vector<std::uint32_t> set;
    for (const StandInCall& call : scene_.calls_to(callee::kSetContext)) set.push_back(call.a1);
    return set;
  }

  ChoiceScene scene_;
};

struct Colour {
  std::uint32_t red, green, blue;
  // The defaulted comparison lets EXPECT_EQ compare whole vectors of colours.
  bool operator==(const Colour&) const = default;
};

// Red, green and blue are taken from a1 to a3; a0 is not looked at.
std::vector<Colour> colours_of(const std::vector<StandInCall>& calls) {
  std::vector<Colour> colours;
  for (const StandInCall& call : calls) colours.push_back({call.a1, call.a2, call.a3});
  return colours;
}

TEST_F(ChoiceBuildingTest, ThreeOptionsAreBuiltInScriptOrderAndTheScriptReturns) {
  auto& s = scene_.stand_ins();
  // The answers are used up in call order. The command takes 100 and 200, and the three option
  // starts take 101, 110 and 120 for x and 201, 210 and 220 for y. An added or dropped call to
  // either getter would shift the values that follow.
  s.script(callee::kX, {100, 101, 102, 103, 110, 111, 112, 120, 121, 122});
  s.script(callee::kY, {200, 201, 202, 205, 210, 211, 215, 220, 221});
  // Each option reads a counter twice, once at its start and once at its end. The end value is one
  // past the last glyph, so 1000 and 1010 give glyphs 1000 to 1009, and the next option begins at
  // 1010.
  s.script(callee::kGlyphsA, {1000, 1010, 1010, 1020, 1020, 1031});
  s.script(callee::kGlyphsB, {500, 503, 503, 507, 507, 512});
  // Option 1's target was read; option 2's target has its skip bit, so its read bit is not asked.
  s.script(callee::kSkipped, {0, 0, 1});
  s.script(callee::kRead, {0, 1});

  // Four pair bytes go along too, but the values checked below do not depend on them.
  EXPECT_EQ(command(3, 4, 0), 0u);
  EXPECT_EQ(contexts_set(), std::vector<std::uint32_t>{S::object_of(kPrinting)});
  EXPECT_EQ(word(C::kBuilding), 0u);
  std::vector<std::uint64_t> results;
  // The steps must keep this order, since an option's end reads what its start stored and moves on
  // to the next option. The end returns 0 while options remain and 1 after the third.
  for (int i = 0; i < 3; ++i) {
    step(kOptionStart);
    step(kOptionTarget);
    results.push_back(step(kOptionEnd));
  }
  EXPECT_EQ(results, (std::vector<std::uint64_t>{0, 0, 1}));

  EXPECT_EQ(colours_of(scene_.calls_to(callee::kColour)),
            (std::vector<Colour>{{128, 128, 128}, {64, 64, 64}, {128, 128, 128}}));
  // Two calls for three options: the skip bit of option 2 settles the matter before the read bit
  // would be asked.
  EXPECT_EQ(scene_.calls_to(callee::kRead).size(), 2u);
  const std::uint32_t x[] = {101, 110, 120};
  const std::uint32_t y[] = {201, 210, 220};
  const std::uint32_t first_a[] = {1000, 1010, 1020};
  const std::uint32_t last_a[] = {1009, 1019, 1030};
  const std::uint32_t first_b[] = {500, 503, 507};
  const std::uint32_t last_b[] = {502, 506, 511};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(word(C::word(C::kTextX, i)), x[i]);
    EXPECT_EQ(word(C::word(C::kTextY, i)), y[i]);
    EXPECT_EQ(word(C::word(C::kFirstGlyphA, i)), first_a[i]);
    EXPECT_EQ(word(C::word(C::kLastGlyphA, i)), last_a[i]);
    EXPECT_EQ(word(C::word(C::kFirstGlyphB, i)), first_b[i]);
    EXPECT_EQ(word(C::word(C::kLastGlyphB, i)), last_b[i]);
    EXPECT_EQ(word(C::word(C::kTargetBlocks, i)), 40 + i);
  }
  EXPECT_EQ(word(C::kCommandX), 100u);
  EXPECT_EQ(word(C::kCommandY), 200u);
  // The index is not advanced after the last option, so it stays at 2 rather than reaching the
  // count of 3.
  EXPECT_EQ(word(C::kBuilding), 2u);
  EXPECT_EQ(word(C::kFocus), 0u);
  // The next option starts at option 0's x, its offset byte below the text cursor.
  const std::vector<StandInCall> moves = scene_.calls_to(callee::kMoveCursor);
  // Three options give two moves, as there is no next option after the last.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].a1, 101u);
  // The cursor stood at 205 and option 1 has the offset 4, which makes 209. For option 2 it is 215
  // - 2 = 213.
  EXPECT_EQ(moves[0].a2, 209u);
  EXPECT_EQ(moves[1].a2, 213u);
  // Scratch blocks 32, 33 and 34 in turn; each target is looked up and made current.
  std::vector<std::uint32_t> scratch;
  for (const StandInCall& call : scene_.calls_to(callee::kScratch)) scratch.push_back(call.a1);
  // The command asks for index 0, and the end of an option asks for the index of the next one.
  EXPECT_EQ(scratch, (std::vector<std::uint32_t>{0, 1, 2}));
  const std::vector<StandInCall> targets = scene_.calls_to(callee::kMoveTo);
  ASSERT_EQ(targets.size(), 3u);
  // Option 2's entry in the block table is 40 + 2, and 0x80 is the scripted target offset. The
  // name pointer checked below is that of option 1, 0x305000 + 0x10.
  EXPECT_EQ(targets[2].a1, 42u);
  EXPECT_EQ(targets[2].a2, 0x80u);
  EXPECT_EQ(scene_.calls_to(callee::kTargetOffset)[1].a2, 0x305010u);
  // Finished: laid out, the cursor 18 left of the focused option, the choice context current,
  // the script position and font settings back.
  ASSERT_EQ(scene_.calls_to(callee::kLayout).size(), 1u);
  EXPECT_EQ(scene_.calls_to(callee::kLayout)[0].a1, 128u);
  const std::vector<StandInCall> cursor = scene_.calls_to(callee::kPlaceCursor);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0].a0, 101u - 18u);
  EXPECT_EQ(cursor[0].a1, 201u);
  EXPECT_EQ(contexts_set(),
            (std::vector<std::uint32_t>{S::object_of(kPrinting), S::object_of(kChoiceContext)}));
  EXPECT_EQ(scene_.calls_to(callee::kSetBlock).at(0).a1, kBlock);
  EXPECT_EQ(scene_.calls_to(callee::kSetLabel).at(0).a1, kLabelId);
  EXPECT_EQ(scene_.calls_to(callee::kSetOffset).at(0).a1, kReadOffset);
  // The settings are put back at the end of each option, so index 2 is the call made by the third
  // end.
  EXPECT_EQ(scene_.calls_to(callee::kSetSettingA).at(2).a1, 0x31u);
  EXPECT_EQ(scene_.calls_to(callee::kSetSettingB).at(2).a1, 0x32u);
  EXPECT_EQ(scene_.calls_to(callee::kLeaf).size(), 1u);
  EXPECT_EQ(scene_.calls_to(callee::kLayoutVariant).size(), 0u);
  // Printing and choice contexts have been set since, yet the routine still returns the context
  // from the time of the command.
  EXPECT_EQ(scene_.run(kCommandContext, {{kA0, S::kChoice}}), S::object_of(kOrdinary));
}

TEST_F(ChoiceBuildingTest, CommandSavesThePositionAndRecordsThePageOnlyWithTheViewClosed) {
  for (const std::uint32_t open : {0u, 1u}) {
    SCOPED_TRACE(open);
    // Clearing the log lets the sizes and the .at(0) lookups below speak of this round and not of
    // the one before.
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kViewOpen, {static_cast<std::int32_t>(open)});
    command(2, 0, 0);
    EXPECT_EQ(word(C::kScriptBlock), kBlock);
    EXPECT_EQ(word(C::kScriptLabel), kLabelId);
    EXPECT_EQ(word(C::kScriptOffset), kReadOffset);
    EXPECT_EQ(word(C::kFontSettingA), 0x31u);
    EXPECT_EQ(word(C::kFontSettingB), 0x32u);
    EXPECT_EQ(scene_.calls_to(callee::kMark).size(), 1u);
    const std::vector<StandInCall> recorded = scene_.calls_to(callee::kRecordPage);
    // A closed view gets its page recorded under the saved label. An open one gets no record,
    // although the script position is marked in both rounds.
    if (open == 0) {
      ASSERT_EQ(recorded.size(), 1u);
      EXPECT_EQ(recorded[0].a0, S::kScriptData);
      EXPECT_EQ(recorded[0].a1, kLabelId);
      EXPECT_EQ(recorded[0].a2, 1u);
      EXPECT_EQ(recorded[0].a3, 0u);
    } else {
      EXPECT_TRUE(recorded.empty());
    }
    EXPECT_EQ(scene_.calls_to(callee::kViewOpen).at(0).a0, S::kView);
    EXPECT_EQ(scene_.calls_to(callee::kLineStart).at(0).a2, 0u);
  }
}

TEST_F(ChoiceBuildingTest, ContextAtTheCommandDecidesInteractionSpecialFlagsAndPrintingObject) {
  struct Case {
    const char* what;
    // Given as a getter address and turned into its object when the answer is scripted.
    std::uint32_t context;
    std::int32_t asks;
    std::uint32_t interaction;
    std::uint32_t printing;
    std::uint32_t special, layout_a, layout_b;
  };
  // Either readback context turns interaction on and selects the readback printing object. A
  // context that asks makes the choice special and sets exactly one layout flag: A under the
  // layout test object, B elsewhere. The object for a closed readback is the exception, leaving
  // all three flags at 0 although it asks.
  const Case cases[] = {
      {"ordinary", kOrdinary, 0, 0, kPrinting, 0, 0, 0},
      {"forward readback forces interaction", kReadbackForward, 0, 1, kReadbackPrinting, 0, 0, 0},
      {"backward readback forces interaction", kReadbackBack, 0, 1, kReadbackPrinting, 0, 0, 0},
      {"special under the layout test object", kLayoutTest, 1, 0, kPrinting, 1, 1, 0},
      {"special elsewhere", kOrdinary, 1, 0, kPrinting, 1, 0, 1},
      {"not special after the view closed", kReadbackClosed, 1, 0, kPrinting, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kContext, {object(c.context)});
    scene_.stand_ins().script(callee::kAsksContext, {c.asks});
    // Interaction is passed as 0, so a state of 1 afterwards can come only from the context.
    command(2, 0, 0);
    EXPECT_EQ(word(C::kState), c.interaction);
    EXPECT_EQ(word(C::kSpecial), c.special);
    EXPECT_EQ(word(C::kLayoutA), c.layout_a);
    EXPECT_EQ(word(C::kLayoutB), c.layout_b);
    EXPECT_EQ(word(C::kCommandContext), S::object_of(c.context));
    EXPECT_EQ(contexts_set(), std::vector<std::uint32_t>{S::object_of(c.printing)});
    // A context that asks is not marked or recorded.
    EXPECT_EQ(scene_.calls_to(callee::kMark).size(), c.asks == 0 ? 1u : 0u);
  }
  // The other way round: an ordinary context that does not ask, with interaction requested by the
  // caller.
  scene_.stand_ins().script(callee::kContext, {object(kOrdinary)});
  scene_.stand_ins().script(callee::kAsksContext, {0});
  command(2, 0, 1);
  EXPECT_EQ(word(C::kState), 1u);
}

TEST_F(ChoiceBuildingTest, PairBytesGiveTheForcedMoveScript) {
  struct Case {
    std::uint32_t bytes;
    std::uint32_t forced;
    std::uint32_t pairs;
  };
  // Two bytes make one pair and an odd byte is dropped: 5 bytes give 2 pairs. A single byte gives
  // no pair but still turns forced mode on, because that depends on the byte count not being 0.
  // Forty bytes give 20 pairs.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{5, 1, 2}, Case{40, 1, 20}}) {
    SCOPED_TRACE(c.bytes);
    // Fills both arrays with a marker, so that entries the command did not write can be recognised
    // afterwards.
    for (std::uint32_t j = 0; j < C::kMaxForcedSteps; ++j) {
      ram().store8(S::kChoice + C::kForcedWaits + j, 0xEE);
      ram().store8(S::kChoice + C::kForcedMoves + j, 0xEE);
    }
    // The 9s stand for values left by an earlier choice; the command has to clear them, or a new
    // forced script would start partway through.
    ram().store32(S::kChoice + C::kForcedDecision, 9);
    ram().store32(S::kChoice + C::kForcedNext, 9);
    command(2, c.bytes, 0);
    EXPECT_EQ(word(C::kForcedMode), c.forced);
    EXPECT_EQ(word(C::kForcedSteps), c.pairs);
    EXPECT_EQ(word(C::kForcedDecision), 0u);
    EXPECT_EQ(word(C::kForcedNext), 0u);
    // The table interleaves the two kinds, while the record keeps them apart. For 5 bytes, the
    // waits become 1 and 3 and the moves 2 and 4.
    for (std::uint32_t j = 0; j < c.pairs; ++j) {
      EXPECT_EQ(ram().load8(S::kChoice + C::kForcedWaits + j), ram().load8(kPairs + 2 * j));
      EXPECT_EQ(ram().load8(S::kChoice + C::kForcedMoves + j), ram().load8(kPairs + 2 * j + 1));
    }
    // The entry after the last pair must keep its marker. With a full array there is no such
    // entry, and the next byte belongs to another field.
    if (c.pairs < C::kMaxForcedSteps) {
      EXPECT_EQ(ram().load8(S::kChoice + C::kForcedWaits + c.pairs), 0xEE);
    }
  }
}

TEST_F(ChoiceBuildingTest, OneOptionCompletesAtOnceWithoutTheNextScratchBlock) {
  // Index 0 is the first and the last option at once, so the end finishes the choice instead of
  // preparing another option.
  command(1, 0, 0);
  step(kOptionStart);
  step(kOptionTarget);
  EXPECT_EQ(step(kOptionEnd), 1u);
  std::vector<std::uint32_t> scratch;
  for (const StandInCall& call : scene_.calls_to(callee::kScratch)) scratch.push_back(call.a1);
  EXPECT_EQ(scratch, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(scene_.calls_to(callee::kMoveCursor).empty());
  EXPECT_EQ(word(C::kBuilding), 0u);
}

TEST_F(ChoiceBuildingTest, OptionColoursFollowTheGateTheQueryAndTheSpecialFlag) {
  struct Case {
    const char* what;
    std::int32_t gate;
    std::int32_t query;
    std::int32_t skipped;
    std::int32_t read;
    std::uint32_t special;
    Colour colour;
  };
  // The rows show the order of the tests. The gate word comes first and wins over both a read
  // target and the special flag. A query that answers skips the visited test, so a read target
  // keeps its ordinary or special colour. Otherwise a visited target turns to 64, 64, 64 even in a
  // special choice, unless its skip bit makes it count as not visited.
  const Case cases[] = {
      {"gate word set, visited", 1, 0, 0, 1, 0, {92, 128, 128}},
      {"gate word set, special", 1, 0, 0, 0, 1, {92, 128, 128}},
      {"query answers, ordinary", 0, 1, 0, 1, 0, {128, 128, 128}},
      {"query answers, special", 0, 1, 0, 1, 1, {112, 64, 0}},
      {"visited", 0, 0, 0, 1, 1, {64, 64, 64}},
      {"skip bit wins over the read bit", 0, 0, 1, 1, 0, {128, 128, 128}},
      {"not visited, special", 0, 0, 0, 0, 1, {112, 64, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& s = scene_.stand_ins();
    s.clear_log();
    s.script(callee::kManagerWord, {c.gate});
    s.script(callee::kOptionQuery, {c.query});
    s.script(callee::kSkipped, {c.skipped});
    s.script(callee::kRead, {c.read});
    // Stored straight into the record, as no command runs in this test; kOptionStart is the sole
    // routine needed to choose the colour.
    ram().store32(S::kChoice + C::kSpecial, c.special);
    step(kOptionStart);
    EXPECT_EQ(colours_of(scene_.calls_to(callee::kColour)), std::vector<Colour>{c.colour});
    EXPECT_EQ(scene_.calls_to(callee::kManagerWord).at(0).a0,
              S::kManager + ManagerRecord::kGateWord);
  }
  // The log still holds the last case, whose gate word is 0; with the gate set, the query might
  // not have been reached.
  EXPECT_EQ(scene_.calls_to(callee::kOptionQuery).at(0).a0, 15u);
}

TEST_F(ChoiceBuildingTest, SpecialChoiceEndsInItsContextAndStartsTheViewCountdown) {
  struct Case {
    const char* what;
    std::uint32_t layout_a;
    std::size_t variants;
  };
  // Layout flag A calls the variant layout once. With A clear, neither layout routine runs.
  for (const Case& c : {Case{"layout flag A", 1, 1}, Case{"layout flag B", 0, 0}}) {
    SCOPED_TRACE(c.what);
    scene_.stand_ins().clear_log();
    // A value other than 60, so that the check below shows the end of the choice storing it.
    ram().store32(S::kView + PageContext::kRepeatCountdown, 3);
    // With a count of 1 and index 0, the next option end is the last one, so the closing steps run
    // without a command or a start before them.
    ram().store32(S::kChoice + C::kCount, 1);
    ram().store32(S::kChoice + C::kBuilding, 0);
    ram().store32(S::kChoice + C::kSpecial, 1);
    ram().store32(S::kChoice + C::kLayoutA, c.layout_a);
    EXPECT_EQ(step(kOptionEnd), 1u);
    EXPECT_EQ(scene_.calls_to(callee::kLayoutVariant).size(), c.variants);
    EXPECT_TRUE(scene_.calls_to(callee::kLayout).empty());
    EXPECT_TRUE(scene_.calls_to(callee::kPlaceCursor).empty());
    EXPECT_TRUE(scene_.calls_to(callee::kLeaf).empty());
    EXPECT_EQ(contexts_set(), std::vector<std::uint32_t>{S::object_of(kSpecialContext)});
    EXPECT_EQ(ram().load32(S::kView + PageContext::kRepeatCountdown), 60u);
  }
}

TEST_F(ChoiceBuildingTest, CursorStaysWhileItsBlockIsBusy) {
  // A busy cursor block skips the placement alone; the option end still returns 1 and makes the
  // choice context current.
  scene_.stand_ins().script(callee::kCursorState, {1});
  ram().store32(S::kChoice + C::kCount, 1);
  EXPECT_EQ(step(kOptionEnd), 1u);
  EXPECT_TRUE(scene_.calls_to(callee::kPlaceCursor).empty());
  EXPECT_EQ(contexts_set(), std::vector<std::uint32_t>{S::object_of(kChoiceContext)});
}

TEST_F(ChoiceBuildingTest, OversizedChoiceIsRefusedBeforeAnyStore) {
  struct Case {
    std::uint32_t count;
    std::uint32_t pair_bytes;
  };
  // Ten options and twenty pairs are the most that the record takes. Eleven options are one too
  // many, and 42 or 43 bytes both make 21 pairs.
  for (const Case& c : {Case{11, 0}, Case{3, 42}, Case{3, 43}}) {
    // Joins both numbers into one trace value: 1100, 342 and 343 for the three cases.
    SCOPED_TRACE(c.count * 100 + c.pair_bytes);
    // The copy covers the whole image, so a store outside the choice record would be found too.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    EXPECT_EQ(message_of([&] { command(c.count, c.pair_bytes, 0); }),
              "1186E8 choice exceeds its record");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  }
  // The largest choice that is accepted: the 41st byte is half a pair and is dropped, which leaves
  // exactly twenty.
  command(10, 41, 0);
  EXPECT_EQ(word(C::kCount), 10u);
  EXPECT_EQ(word(C::kForcedSteps), 20u);
}

TEST(ChoiceBuildingRoutines, AccessorsReadAndWriteTheirWords) {
  ChoiceScene scene(register_choice_building, {});
  GuestRam& ram = scene.ram();
  ram.store32(S::kChoice + C::kCount, 3);
  ram.store32(S::kChoice + C::word(C::kTextX, 0), 0xFFFFFFF0);
  struct Case {
    std::int32_t building;
    std::uint64_t last;
  };
  // With a count of 3, the routine returns 1 from index 2 upwards. An index past the end, such as
  // 5, still counts as last, and -1 gives 0, so the comparison is signed.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{5, 1}, Case{-1, 0}}) {
    ram.store32(S::kChoice + C::kBuilding, static_cast<std::uint32_t>(c.building));
    EXPECT_EQ(scene.run(0x117D10, {{kA0, S::kChoice}}), c.last) << c.building;
  }
  // The word 0xFFFFFFF0 comes back sign-extended to 64 bits, as a negative x of -16 would.
  EXPECT_EQ(scene.run(0x117D08, {{kA0, S::kChoice}}), 0xFFFFFFFFFFFFFFF0u);
  // 0x117B60 stores the countdown it is given in a1, and 0x117568 stores the fixed value 60.
  // Setting 77 first makes the second store visible.
  scene.run(0x117B60, {{kA0, S::kView}, {kA1, 77}});
  EXPECT_EQ(ram.load32(S::kView + PageContext::kRepeatCountdown), 77u);
  scene.run(0x117568, {{kA0, S::kView}});
  EXPECT_EQ(ram.load32(S::kView + PageContext::kRepeatCountdown), 60u);
}

TEST(ChoiceBuildingRoutines, ResumeAtEveryReturnAddress) {
  using Callee = fixtures::ResumeCase::Callee;
  // A callee whose one answer is the object belonging to its own address, so the routine receives
  // the same kind of value as in the tests above.
  const auto getter = [](std::uint32_t address) { return Callee{address, {object(address)}}; };
  // The end of an option starts with the font's restore and the glyph counters; then its own.
  const auto option_end_calls = [](const std::vector<Callee>& own) {
    // Font restore and counters are common to the three ways in which an option can end, so a
    // change in that part of kOptionEnd is made here once. The manager getter has a real answer
    // because addresses are derived from its result.
    std::vector<Callee> calls = {{0x10FB38, {static_cast<std::int32_t>(S::kManager)}},
                                 {0x113460, {}},
                                 {0x1133A8, {}},
                                 {callee::kOptionFinish, {}},
                                 {callee::kSetSettingA, {}},
                                 {callee::kSetSettingB, {}},
                                 {callee::kGlyphsA, {4}},
                                 {callee::kGlyphsB, {5}}};
    // The branch's own calls come after the common ones, keeping the list in call order.
    calls.insert(calls.end(), own.begin(), own.end());
    return calls;
  };
  // Several cases run the same routine along different branches. The option end depends on the
  // small function that sets up memory: a count of 3 leads to another option, a count of 1 to the
  // end of the choice. In the command's case kAsksContext answers 1 and then 0, so that one run
  // passes both the checks for a special choice and the marking and recording, which a context
  // that goes on asking would skip.
  const std::vector<fixtures::ResumeCase> cases = {
      {"visited test",
       0x118088,
       {S::kChoice, 1},
       {{0x10FB38, {static_cast<std::int32_t>(S::kManager)}},
        {0x1133A8, {static_cast<std::int32_t>(S::kScriptData)}},
        {0x113468, {}},
        {callee::kTargetId, {9}},
        {callee::kSkipped, {0}},
        {callee::kRead, {1}}},
       {},
       nullptr,
       6},
      {"option start",
       kOptionStart,
       {S::kChoice},
       {{0x10FB38, {static_cast<std::int32_t>(S::kManager)}},
        {0x113460, {static_cast<std::int32_t>(S::kFont)}},
        {callee::kX, {5}},
        {callee::kY, {6}},
        {callee::kGlyphsA, {7}},
        {callee::kGlyphsB, {8}},
        {callee::kManagerWord, {0}},
        {callee::kOptionQuery, {0}},
        {0x1133A8, {}},
        {0x113468, {}},
        {callee::kTargetId, {}},
        {callee::kSkipped, {}},
        {callee::kRead, {}},
        {callee::kColour, {}}},
       {0x118088},
       nullptr,
       15},
      {"option target",
       kOptionTarget,
       {S::kChoice},
       {{0x10FB38, {static_cast<std::int32_t>(S::kManager)}},
        {0x113460, {}},
        {0x1133A8, {}},
        {callee::kOptionBegin, {}},
        {callee::kX, {3}},
        {callee::kSetLeft, {}},
        {callee::kTargetOffset, {0x40}},
        {callee::kMoveTo, {}}},
       {},
       nullptr,
       8},
      {"option end with another option",
       kOptionEnd,
       {S::kChoice},
       option_end_calls({{callee::kY, {6}},
                         {callee::kMoveCursor, {}},
                         {callee::kX, {7}},
                         {callee::kScratch, {}}}),
       {0x117D10, 0x117D08},
       [](GuestRam& ram) { ram.store32(S::kChoice + C::kCount, 3); },
       13},
      {"option end of an ordinary choice",
       kOptionEnd,
       {S::kChoice},
       option_end_calls({{callee::kLayout, {}},
                         {callee::kCursorState, {0}},
                         {callee::kPlaceCursor, {}},
                         getter(kChoiceContext),
                         {callee::kSetContext, {}},
                         {callee::kEndChoice, {}},
                         {callee::kSetBlock, {}},
                         {callee::kSetLabel, {}},
                         {callee::kSetOffset, {}},
                         {callee::kLeaf, {}}}),
       {0x117D10, 0x118568},
       [](GuestRam& ram) { ram.store32(S::kChoice + C::kCount, 1); },
       18},
      {"option end of a special choice",
       kOptionEnd,
       {S::kChoice},
       option_end_calls({{callee::kLayoutVariant, {}},
                         getter(kSpecialContext),
                         {callee::kSetContext, {}},
                         {0x113468, {static_cast<std::int32_t>(S::kView)}},
                         {callee::kEndChoice, {}},
                         {callee::kSetBlock, {}},
                         {callee::kSetLabel, {}},
                         {callee::kSetOffset, {}}}),
       {0x117D10, 0x117568, 0x117B60},
       [](GuestRam& ram) {
         // All three words are needed to reach this branch: the last option, a special choice, and
         // layout flag A for the call to kLayoutVariant.
         ram.store32(S::kChoice + C::kCount, 1);
         ram.store32(S::kChoice + C::kSpecial, 1);
         ram.store32(S::kChoice + C::kLayoutA, 1);
       },
       16},
      {"choice cursor",
       0x118568,
       {S::kChoice},
       {{callee::kCursorState, {0}}, {callee::kPlaceCursor, {}}},
       {},
       nullptr,
       2},
      {"text cursor at the command",
       0x118200,
       {S::kChoice},
       {{0x10FB38, {}}, {0x113460, {}}, {callee::kX, {1}}, {callee::kY, {2}}},
       {},
       nullptr,
       4},
      {"choice command",
       kCommand,
       {S::kChoice, 0, 0},
       {{0x10FB38, {static_cast<std::int32_t>(S::kManager)}},
        {0x113460, {static_cast<std::int32_t>(S::kFont)}},
        {0x1133A8, {static_cast<std::int32_t>(S::kScriptData)}},
        {callee::kX, {1}},
        {callee::kY, {2}},
        {callee::kBlock, {3}},
        {callee::kLabel, {4}},
        {callee::kReadOffset, {5}},
        {callee::kContext, {object(kLayoutTest)}},
        {callee::kAsksContext, {1, 0}},
        getter(kReadbackClosed),
        getter(kLayoutTest),
        {callee::kMark, {}},
        {0x113468, {}},
        {callee::kViewOpen, {0}},
        {callee::kRecordPage, {}},
        {callee::kOverlay, {}},
        {callee::kResetPage, {}},
        {callee::kSetPen, {}},
        {callee::kClearLines, {}},
        getter(kReadbackForward),
        getter(kReadbackBack),
        {callee::kLineStart, {}},
        {callee::kSettingA, {}},
        {callee::kSettingB, {}},
        getter(kPrinting),
        {callee::kSetContext, {}},
        {callee::kScratch, {}}},
       {0x118200},
       nullptr,
       34},
  };
  // Faults come back as text, so a failure lists them all instead of stopping at the first case.
  EXPECT_EQ(fixtures::resume_faults(cases, register_choice_building), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
