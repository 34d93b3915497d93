// The panel manager's routines with recording callees: the enter with its file request (also when
// the enter routine enters another state, or the state has no file), the leave with its order, the
// file-gated draw and its twin, the step, the queued store and glyph fade, the culprit panel's
// set-up with its four slot files, and their resume points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::StandInCall;

// Holds the address of the active state's descriptor, or 0 when there is none. The manager's
// routines find the code to run through it.
constexpr std::uint32_t kPanelState = 0x2387A8;
// Holds the address of the file name that the draw routines wait for. It is separate from the
// descriptor, so it can be set on its own and outlives a leave.
constexpr std::uint32_t kPanelFile = 0x2387AC;
constexpr std::uint32_t kCallSite = 0x125800;

namespace routine {
constexpr std::uint32_t kLeave = 0x149ED0;
constexpr std::uint32_t kEnter = 0x149F00;
// Replaces the file word alone, without requesting the file.
constexpr std::uint32_t kSetFile = 0x149F50;
constexpr std::uint32_t kDraw = 0x149F58;
constexpr std::uint32_t kDrawSecond = 0x149FB0;
constexpr std::uint32_t kStep = 0x14A008;
// The store and the glyph fade further down are the routines that get queued; the two kQueue
// entries file them for later.
constexpr std::uint32_t kStore = 0x14A048;
constexpr std::uint32_t kQueueStore = 0x14A050;
constexpr std::uint32_t kGlyphFade = 0x14A080;
constexpr std::uint32_t kQueueGlyphFade = 0x14A098;
constexpr std::uint32_t kCulpritSetUp = 0x14A0C8;
}  // namespace routine

namespace callee {
constexpr std::uint32_t kFileRequest = 0x145388;
constexpr std::uint32_t kSlotRequest = 0x1453A8;
constexpr std::uint32_t kResident = 0x145980;
// The same address as the filing routine of the panel callback table. It is recorded here and not
// run, so a queued call can be inspected but does not take effect.
constexpr std::uint32_t kQueue = 0x135030;
constexpr std::uint32_t kObjectFade = 0x10C9C0;
}  // namespace callee

// Two descriptors and their routines (stand-ins, but for the two enter routines below).
constexpr std::uint32_t kDescriptor = 0x300000;
// A descriptor is six words, 24 bytes, so the second one fits 0x20 bytes after the first.
constexpr std::uint32_t kOther = 0x300020;
constexpr std::uint32_t kName = 0x300100;
constexpr std::uint32_t kOtherName = 0x300140;
constexpr std::uint32_t kEnterA = 0x3A0000;
constexpr std::uint32_t kLeaveA = 0x3A0100;
constexpr std::uint32_t kDrawA = 0x3A0200;
constexpr std::uint32_t kSecondA = 0x3A0300;
constexpr std::uint32_t kStepA = 0x3A0400;
constexpr std::uint32_t kEnterOther = 0x3A0500;
constexpr std::uint32_t kLeaveSeeing = 0x3A0600;
// Where leave_seeing puts the state word it found, so that the test can read it after the leave
// has finished.
constexpr std::uint32_t kSeen = 0x300200;

void write_string(GuestRam& ram, std::uint32_t address, const std::string& text) {
  // Runs one step past the text on purpose, to write the closing zero that guest string code and
  // read_string rely on.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    ram.store8(address + static_cast<std::uint32_t>(i), i < text.size() ? text[i] : 0);
  }
}

std::string read_string(GuestRam& ram, std::uint32_t address) {
  std::string text;
  // Reads up to the first zero byte, so the address must hold a terminated string.
  while (const std::uint8_t c = ram.load8(address + static_cast<std::uint32_t>(text.size()))) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// An enter routine that enters the other state.
std::uint64_t enter_other(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Writes the state word alone and leaves the file word untouched. If the file word then names
  // the other state's file, the outer enter must have put it there.
  g.store32(kPanelState, kOther);
  return g.ret();
}

// A leave routine that keeps the state word it sees.
std::uint64_t leave_seeing(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kSeen, g.load32(kPanelState));
  return g.ret();
}

void register_module(TranslatedFunctionTable& table) {
  register_panel_state_manager(table);
  table.add(kEnterOther, enter_other);
  table.add(kLeaveSeeing, leave_seeing);
  register_guest_c_library(table);
  // Supplies the string copy that the culprit set-up needs to build its file names.
  table.add(0x1FDB50, fixtures::strcpy_stand_in);
}

void prepare_descriptors(GuestRam& ram) {
  // The order is the descriptor's layout: enter, leave, draw, second draw, step and file name.
  // Both descriptors share their routines and differ in the name, so the requested name tells
  // which of them was used.
  const std::uint32_t words[] = {kEnterA, kLeaveA, kDrawA, kSecondA, kStepA, kName};
  for (std::uint32_t i = 0; i < 6; ++i) ram.store32(kDescriptor + 4 * i, words[i]);
  const std::uint32_t other[] = {kEnterA, kLeaveA, kDrawA, kSecondA, kStepA, kOtherName};
  for (std::uint32_t i = 0; i < 6; ++i) ram.store32(kOther + 4 * i, other[i]);
  write_string(ram, kName, "PANEL/hannin.dat");
  write_string(ram, kOtherName, "PANEL/other.dat");
}

class PanelStateManagerTest : public testing::Test {
 protected:
  PanelStateManagerTest() : stand_ins_(machine_.ram) {
    register_module(machine_.table);
    for (const std::uint32_t address :
         {callee::kFileRequest, callee::kSlotRequest, callee::kResident, callee::kQueue,
          callee::kObjectFade, kEnterA, kLeaveA, kDrawA, kSecondA, kStepA}) {
      stand_ins_.add(machine_.table, address);
    }
    stand_ins_.capture(callee::kSlotRequest, 16);
    prepare_descriptors(ram());
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Runs entry from kCallSite with a0 to a3 (and v0) and answers v0.
  std::uint32_t run(std::uint32_t entry, std::vector<std::uint32_t> args, std::uint32_t v0 = 0) {
    fixtures::HandRun hand(machine_);
    hand.memory.branch_budget = 10'000;
    // Four registers, so a test may pass at most four arguments.
    const int regs[] = {kA0, kA1, kA2, kA3};
    for (std::size_t i = 0; i < args.size(); ++i) hand.context.set_w(regs[i], args[i]);
    // Preset so that a routine which leaves v0 alone can be told from one that answers 0.
    hand.context.set_w(kV0, v0);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.w(kV0);
  }
  std::vector<std::uint32_t> targets() const { return stand_ins_.targets(); }

  fixtures::GuestMachine machine_;
  fixtures::RecordingStandIns stand_ins_;
};

TEST_F(PanelStateManagerTest, EnterSetsTheStateRunsItsEnterRoutineAndRequestsItsFile) {
  // A stale value, to show that the enter replaces the file word.
  ram().store32(kPanelFile, 0x1234);
  run(routine::kEnter, {kDescriptor});
  EXPECT_EQ(word(kPanelState), kDescriptor);
  EXPECT_EQ(word(kPanelFile), kName);
  // The enter routine runs before the file is requested, which is what allows it to change the
  // state first.
  EXPECT_EQ(targets(), (std::vector<std::uint32_t>{kEnterA, callee::kFileRequest}));
  EXPECT_EQ(stand_ins_.calls_to(kEnterA).front().a0, kDescriptor);
  const StandInCall request = stand_ins_.calls_to(callee::kFileRequest).front();
  EXPECT_EQ(request.a0, kName);
  EXPECT_EQ(request.a1, 0u);

  // An enter routine that enters another state: the other state's file is requested and named.
  stand_ins_.clear_log();
  // Swaps the first word of the descriptor, its enter routine. The enter must read the state word
  // again after that routine returns, or it would request kName.
  ram().store32(kDescriptor, kEnterOther);
  run(routine::kEnter, {kDescriptor});
  EXPECT_EQ(word(kPanelState), kOther);
  EXPECT_EQ(word(kPanelFile), kOtherName);
  EXPECT_EQ(stand_ins_.calls_to(callee::kFileRequest).front().a0, kOtherName);

  // A state without a file: no request, and the file word stays 0 until it is set.
  stand_ins_.clear_log();
  ram().store32(kDescriptor, kEnterA);
  // Offset 20 is the sixth word, the file name. The file word still holds kOtherName from the step
  // before, so the 0 checked below is written by the enter.
  ram().store32(kDescriptor + 20, 0);
  run(routine::kEnter, {kDescriptor});
  EXPECT_EQ(word(kPanelFile), 0u);
  EXPECT_EQ(targets(), (std::vector<std::uint32_t>{kEnterA}));
  run(routine::kSetFile, {kOtherName});
  EXPECT_EQ(word(kPanelFile), kOtherName);
}

TEST_F(PanelStateManagerTest, LeaveRunsTheLeaveRoutineWhileItsStateIsStillActive) {
  // With no active state the leave does nothing.
  run(routine::kLeave, {0x77});
  EXPECT_TRUE(targets().empty());

  ram().store32(kPanelState, kDescriptor);
  ram().store32(kPanelFile, kName);
  ram().store32(kDescriptor + 4, kLeaveSeeing);
  run(routine::kLeave, {0x77});
  // The leave routine saw its own descriptor, so the state word is cleared after it returns and
  // not before.
  EXPECT_EQ(word(kSeen), kDescriptor);
  EXPECT_EQ(word(kPanelState), 0u);
  EXPECT_EQ(word(kPanelFile), kName);  // the file word is left as it was

  ram().store32(kPanelState, kDescriptor);
  ram().store32(kDescriptor + 4, kLeaveA);
  run(routine::kLeave, {0x77});
  // The argument of the leave is passed through to the state's routine.
  EXPECT_EQ(stand_ins_.calls_to(kLeaveA).front().a0, 0x77u);
}

TEST_F(PanelStateManagerTest, TheDrawAndItsTwinRunTheirRoutineOnlyOnceTheFileIsResident) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t routine;
  };
  // The two draws differ only in which descriptor word they call, so they share every check.
  for (const Case c : {Case{routine::kDraw, kDrawA}, Case{routine::kDrawSecond, kSecondA}}) {
    SCOPED_TRACE(c.entry);
    stand_ins_.clear_log();
    ram().store32(kPanelState, 0);
    // The argument doubles as the answer when nothing is drawn, so a caller can carry on from the
    // same position.
    EXPECT_EQ(run(c.entry, {0x1AA0000}), 0x1AA0000u);
    EXPECT_TRUE(targets().empty());

    ram().store32(kPanelState, kDescriptor);
    ram().store32(kPanelFile, kName);
    // Scripted afresh for each draw. 0 and 1 must both hold the routine back, since resident means
    // exactly 2.
    stand_ins_.script(callee::kResident, {0, 1, 2});
    stand_ins_.script(c.routine, {0x1AA0100});
    EXPECT_EQ(run(c.entry, {0x1AA0000}), 0x1AA0000u);  // not resident
    EXPECT_EQ(run(c.entry, {0x1AA0000}), 0x1AA0000u);  // 1 is not 2
    EXPECT_EQ(run(c.entry, {0x1AA0000}), 0x1AA0100u);
    // The file is asked about on every draw, and the routine runs after the third answer alone.
    EXPECT_EQ(targets(), (std::vector<std::uint32_t>{callee::kResident, callee::kResident,
                                                     callee::kResident, c.routine}));
    EXPECT_EQ(stand_ins_.calls_to(callee::kResident).front().a0, kName);
    EXPECT_EQ(stand_ins_.calls_to(c.routine).front().a0, 0x1AA0000u);
  }
}

TEST_F(PanelStateManagerTest, TheStepAnswersItsRoutineOrLeavesV0) {
  // Without a state the step writes no answer, so the caller gets back whatever v0 held, here
  // 0x4321.
  EXPECT_EQ(run(routine::kStep, {5}, 0x4321), 0x4321u);
  EXPECT_TRUE(targets().empty());
  ram().store32(kPanelState, kDescriptor);
  stand_ins_.script(kStepA, {9});
  EXPECT_EQ(run(routine::kStep, {5}, 0x4321), 9u);
  EXPECT_EQ(stand_ins_.calls_to(kStepA).front().a0, 5u);
}

TEST_F(PanelStateManagerTest, TheDeferredStoreAndGlyphFadeAreQueued) {
  run(routine::kQueueStore, {0x300300, 0x55});
  run(routine::kQueueGlyphFade, {1, 2, 3, 4});
  const std::vector<StandInCall> queued = stand_ins_.calls_to(callee::kQueue);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].a0, routine::kStore);
  EXPECT_EQ(queued[0].a1, 0x300300u);
  EXPECT_EQ(queued[0].a2, 0x55u);
  // The queue takes the routine and then its arguments; the store uses two, and the third is
  // passed as 0.
  EXPECT_EQ(queued[0].a3, 0u);
  EXPECT_EQ(queued[1].a0, routine::kGlyphFade);
  // The fade is filed with zeros although 1 to 4 were passed in, so the caller's arguments do not
  // reach the queue.
  EXPECT_EQ(queued[1].a1, 0u);
  EXPECT_EQ(queued[1].a2, 0u);
  // Run directly, since the recorded queue does not carry it out.
  run(routine::kStore, {0x300300, 0x55});
  EXPECT_EQ(word(0x300300), 0x55u);
  run(routine::kGlyphFade, {7});
  EXPECT_EQ(stand_ins_.calls_to(callee::kObjectFade).front().a0, 7u);
}

// Lays out the pieces from which the set-up builds its names: "ab" from 0x2366A8, "pnh", the
// slot's digit, ".du" and "m". Slot 0 becomes "abpnh0.dum".
void prepare_culprit(GuestRam& ram) {
  ram.store32(0x236628, 0x40);
  ram.store8(0x2366A8, 'a');
  ram.store8(0x2366A9, 'b');
  ram.store8(0x2366AA, 0);
  write_string(ram, 0x236690, "pnh");
  write_string(ram, 0x236698, ".du");
  write_string(ram, 0x2366A0, "m");
}

TEST_F(PanelStateManagerTest, TheCulpritSetUpResetsTheAnimationAndRequestsTheFourSlotFiles) {
  prepare_culprit(ram());
  // Filled with nonzero values, as is the word at 0x2365F8, so that the zeros found afterwards
  // prove a reset.
  for (std::uint32_t i = 0; i < 14; ++i) ram().store32(0x23E630 + 4 * i, 9);
  ram().store32(0x2365F8, 128);
  run(routine::kCulpritSetUp, {});
  EXPECT_EQ(word(0x236604), 0u);
  EXPECT_EQ(word(0x236650), 1u);
  EXPECT_EQ(word(0x2365F8), 0u);
  for (std::uint32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(word(0x23E630 + 4 * i), 0u);
    // The 14 words in front of the cleared ones take the value at 0x236628, here 0x40. The two
    // arrays touch: 0x23E5F8 plus 56 bytes is 0x23E630.
    EXPECT_EQ(word(0x23E5F8 + 4 * i), 0x40u);
  }
  const std::vector<StandInCall> requests = stand_ins_.calls_to(callee::kSlotRequest);
  ASSERT_EQ(requests.size(), 4u);
  // Slots lie 68 bytes apart, a word of 0xFFFFFFFF and then the name. Slot 2's name is at
  // 0x23E82C, and at most 64 bytes fit before the next slot's word.
  for (std::uint32_t s = 0; s < 4; ++s) {
    const std::string name = "abpnh" + std::to_string(s) + ".dum";
    EXPECT_EQ(read_string(ram(), 0x23E7A4 + 68 * s), name);
    EXPECT_EQ(requests[s].a0, 0x23E7A4 + 68 * s);
    EXPECT_EQ(requests[s].a1, 0x22000u);
    EXPECT_EQ(requests[s].a2, 0u);
    EXPECT_EQ(word(0x23E7A0 + 68 * s), 0xFFFFFFFFu);
  }
  for (std::uint32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(word(0x23E778 + 12 * j), 0xFFFFFFFFu);
    EXPECT_EQ(word(0x23E778 + 12 * j + 4), 0xFFFFFFFFu);
  }
  EXPECT_EQ(word(0x23E768), 0xFFFFFFFFu);
  EXPECT_EQ(word(0x23E76C), 0xFFFFFFFFu);
  EXPECT_EQ(word(0x2387BC), 0xFFFFFFFFu);
}

TEST(PanelStateManagerResumeTest, EachRoutineResumesAtEachCallReturnAndNowhereElse) {
  using Callee = fixtures::ResumeCase::Callee;
  // Sets up an active state and the name pieces together, so that one preparation serves every
  // row.
  const auto active = [](GuestRam& ram) {
    prepare_descriptors(ram);
    prepare_culprit(ram);
    ram.store32(kPanelState, kDescriptor);
    ram.store32(kPanelFile, kName);
  };
  // The file check answers 2 so that both draws go past it and reach their second call.
  const std::vector<Callee> descriptor = {{kEnterA, {}},           {kLeaveA, {}},
                                          {kDrawA, {0x1AA0040}},   {kSecondA, {0x1AA0080}},
                                          {kStepA, {3}},           {callee::kFileRequest, {}},
                                          {callee::kResident, {2}}};
  std::vector<Callee> set_up = {{callee::kSlotRequest, {}}};
  // The last number in a row is how many calls are tried as resume points; the culprit set-up has
  // 4, one for each slot request.
  const fixtures::ResumeCase cases[] = {
      {"leave", routine::kLeave, {1}, descriptor, {}, active, 1},
      {"enter", routine::kEnter, {kDescriptor}, descriptor, {}, active, 2},
      {"draw", routine::kDraw, {0x1AA0000}, descriptor, {}, active, 2},
      {"second draw", routine::kDrawSecond, {0x1AA0000}, descriptor, {}, active, 2},
      {"step", routine::kStep, {1}, descriptor, {}, active, 1},
      {"culprit set-up", routine::kCulpritSetUp, {}, set_up, {0x1FD750, 0x1FDB50}, active, 4},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_module), std::vector<std::string>{});

  // The rest covers the opposite case: entering a routine at an address that is not one of its
  // resume points has to be refused, with a message naming both the routine and the address.
  fixtures::GuestMachine machine;
  register_panel_state_manager(machine.table);
  fixtures::HandRun hand(machine);
  for (const auto& [entry, pc, message] :
       {std::tuple<std::uint32_t, std::uint32_t, const char*>{
            routine::kLeave, 0x149ED4, "Translated routine 149ED0 cannot resume at 0x149ed4"},
        {routine::kEnter, 0x149F1C, "Translated routine 149F00 cannot resume at 0x149f1c"},
        {routine::kDraw, 0x149F74, "Translated routine 149F58 cannot resume at 0x149f74"},
        {routine::kDrawSecond, 0x149FB4, "Translated routine 149FB0 cannot resume at 0x149fb4"},
        {routine::kStep, 0x14A00C, "Translated routine 14A008 cannot resume at 0x14a00c"},
        {routine::kCulpritSetUp, 0x14A0CC,
         "Translated routine 14A0C8 cannot resume at 0x14a0cc"}}) {
    // Starts the routine at pc instead of its entry. Each pc lies inside the routine but is not a
    // call's return, for example 4 bytes past the entry for the leave.
    EXPECT_EQ(message_of([&] { hand.run_translation(entry, pc); }), message);
  }
}

}  // namespace
}  // namespace hq7
