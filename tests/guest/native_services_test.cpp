/*
 * Drives DispatcherNativeServices through guest calls, each named by a target address and the call
 * site it comes from, and checks the registers, guest memory and refusal message that result. The
 * fixture wires the services, a recording router and pointer input to one guest machine; small
 * guest routines added to its table play the game's own code where a service has to run it. Many
 * tests are tables of cases compared by message, which is empty for a served call. Guest memory
 * lasts for a whole test while registers belong to one run, so tables put back words that an
 * earlier row may have changed.
 */
#include "guest/native_services.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/choice_input.h"
#include "guest/guest_access.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::RecordingRouter;

constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kChoice = 0x301000;
constexpr std::uint32_t kMask = 0x250000;
constexpr std::uint32_t kCallerSite = 0x101000;

// Floating-point registers are filled with raw words, so a float has to be passed by its bit
// pattern: 1.0f goes in as 0x3F800000, where a plain conversion would give 1.
std::uint32_t float_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The pad read: stores the mask held at 0x250100 into a0.
std::uint64_t stand_in_pad_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), g.load16(0x250100));
  ctx.set_w(kV0, 1);
  return g.ret();
}

// The choice step 0x11E4E8: marks the a0 and a1 it was given, reads the pad at the choice's
// direction site and moves the cursor as the pad says (or as kStepControl overrides), never
// past kCursorWall when that is set.
constexpr std::uint32_t kStepControl = 0x250300;
constexpr std::uint32_t kCursorWall = 0x250304;
constexpr std::uint32_t kFollowPad = 0;
constexpr std::uint32_t kAlwaysDown = 1;
// Moves the cursor just as kFollowPad does and changes only the return address, so the cursor has
// already moved by the time the wrong return shows.
constexpr std::uint32_t kReturnsPastCaller = 2;

std::uint64_t stand_in_choice_step(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, ctx.w(kA0));
  append_trace(g, ctx.w(kA1));
  // The pad call replaces ra, so the return address waits in the frame; the reload has to come
  // before release_frame moves sp.
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  ctx.set_w(kA0, kMask);
  ctx.set_w(kA1, 0);
  if (!g.call(0x15FE30, 0x118D54)) return 0;
  std::uint32_t cursor = g.load32(kChoice + 0x168);
  // The mask arrives already changed by the services at this site, so pointer input steers the
  // cursor here. Bit 0x40 moves it down and is tested before 0x10, which moves it up: cursor 1
  // with mask 0x40 becomes 2.
  const std::uint16_t mask = g.load16(kMask);
  const std::uint32_t control = g.load32(kStepControl);
  if (control == kAlwaysDown || (mask & 0x40) != 0) {
    ++cursor;
  } else if ((mask & 0x10) != 0) {
    --cursor;
  }
  const std::uint32_t wall = g.load32(kCursorWall);
  // The wall makes a cursor that stops moving: with wall 1 and the direction down, 0 becomes 1,
  // and the next run turns 2 back into 1.
  if (wall != 0 && cursor > wall) cursor = wall;
  g.store32(kChoice + 0x168, cursor);
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  // Returns consistently, but to an address past its caller's.
  if (control == kReturnsPastCaller) ctx.set_w(kRa, ctx.w(kRa) + 8);
  return g.ret();
}

// The staff credit routine 0x14DBA8: takes the first free credit slot and raises its watched
// word once, with kCreditPosition holding a position at that moment.
constexpr std::uint32_t kCreditRecords = 0x23EAD0;
constexpr std::uint32_t kCreditPosition = 0x2387E4;

std::uint64_t stand_in_staff_credit(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, 0x14DBA8);
  // Records are 20 bytes each, 14 in all; the first word is nonzero for a taken slot and the word
  // at +12 is the watched one. The slot ends as 14 when all are taken, and then nothing is
  // written.
  std::uint32_t slot = 0;
  while (slot < 14 && g.load32(kCreditRecords + 20 * slot) != 0) ++slot;
  if (slot < 14) {
    g.store32(kCreditRecords + 20 * slot, 1);
    // The order of these four stores matters: the watched word first rises, from 0 to 7, while the
    // position is 0x55, and the position is 0x66 by the end. A capture made at the first rise is
    // thus told apart from one made after the routine.
    g.store32(kCreditPosition, 0x55);
    g.store32(kCreditRecords + 20 * slot + 12, 7);
    g.store32(kCreditPosition, 0x66);
    g.store32(kCreditRecords + 20 * slot + 12, 9);
  }
  return g.ret();
}

// Has no work to do, because the credit check depends on the call itself: the services take the
// line's address from a0 as the call passes through them.
std::uint64_t stand_in_staff_line_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// The name-entry and staff-roll hooks, recording what the name-task allocation and the credit
// placement were given.
class RecordingPanelHooks final : public NameInputHooks, public StaffRollHooks {
 public:
  struct Credit {
    std::uint32_t slot, line_offset, position;
    bool continued, new_line;
    friend bool operator==(const Credit&, const Credit&) = default;
  };

  std::uint64_t run_name_input_entry(const GuestCallDispatcher&, GuestRam&, std::uint32_t,
                                     std::uint32_t, std::uint64_t, SourceServices*) override {
    return 0;
  }
  std::uint32_t allocate_name_editor_task(GuestRam&, std::uint32_t record,
                                          std::uint32_t size) override {
    name_tasks.push_back({record, size});
    // The set top bit shows whether the result is widened as a signed word: v0 must then hold
    // 0xFFFFFFFF80001000.
    return 0x80001000;
  }
  void place_credit_line(GuestRam&, std::uint32_t slot, std::uint32_t line_offset,
                         std::uint32_t position, bool continued, bool new_line) override {
    credits.push_back({slot, line_offset, position, continued, new_line});
  }

  std::vector<std::vector<std::uint32_t>> name_tasks;
  std::vector<Credit> credits;
};

// Gives each test a new machine whose services have no panel hooks; use_panel_hooks switches to
// the set that reports to panel_hooks_. The call helper makes one call in one run, and tests that
// need several calls in a run, or other registers, build a HandRun themselves.
class DispatcherNativeServicesTest : public ::testing::Test {
 protected:
  DispatcherNativeServicesTest() {
    machine_.parts.native_services = &services_;
    machine_.parts.router = &router_;
    machine_.table.add(0x15FE30, stand_in_pad_read);
    machine_.ram.store32(kManagerAddressWord, kManager);
    machine_.ram.store32(kPadRecords, 1);
    source_services_.input = &input_;
  }

  // One call of target from site with the given a0 and a1; returns the run's v0.
  std::uint64_t call(std::uint32_t target, std::uint32_t site, std::uint32_t a0 = 0,
                     std::uint32_t a1 = 0, std::uint32_t card_thread = 0) {
    // Each call gets a run of its own, so registers and card thread start over, while guest memory
    // and the router's record carry on through the test.
    HandRun run(machine_);
    run.memory.services = &source_services_;
    run.memory.card_thread = card_thread;
    run.context.set_w(kA0, a0);
    run.context.set_w(kA1, a1);
    run.context.fpr[12] = f12_;
    run.context.fpr[13] = f13_;
    run.call(target, site);
    // Reads all 64 bits rather than the low word, so tests can check how a result was widened.
    return run.context.r(kV0);
  }
  std::uint32_t word(std::uint32_t address) { return machine_.ram.load32(address); }
  void write_string(std::uint32_t address, const std::string& text) {
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      machine_.ram.store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
  }
  void use_panel_hooks() { machine_.parts.native_services = &hooked_services_; }

  GuestMachine machine_;
  DispatcherNativeServices services_;
  RecordingPanelHooks panel_hooks_;
  DispatcherNativeServices hooked_services_{
      NativeServiceHooks{.name_input = &panel_hooks_, .staff_roll = &panel_hooks_}};
  RecordingRouter router_;
  SourceServices source_services_;
  ChoiceInput input_;
  std::uint32_t f12_ = 0;
  std::uint32_t f13_ = 0;
};

TEST_F(DispatcherNativeServicesTest, VolumeStepScalesToOneHundredTwentyEight) {
  struct Case {
    float f12, f13;
    std::uint32_t stored;
  };
  // The stored step is f13 / f12 * 128, held between 0 and 128: 3 / 2 would give 192 and is cut to
  // 128, and -1 / 2 gives 0. Rounding is to the nearest, with halves going to the even number:
  // 42.67 becomes 43, 0.5 becomes 0 and 1.5 becomes 2.
  for (const Case c : {Case{2.0f, 1.0f, 64}, Case{2.0f, 3.0f, 128}, Case{2.0f, -1.0f, 0},
                       Case{3.0f, 1.0f, 43}, Case{256.0f, 1.0f, 0}, Case{256.0f, 3.0f, 2}}) {
    f12_ = float_bits(c.f12);
    f13_ = float_bits(c.f13);
    EXPECT_EQ(call(0x19E3E8, kCallerSite, 0x80000001), 0xFFFFFFFF80000001u);
    EXPECT_EQ(word(0x20EA0C), c.stored) << c.f12 << " " << c.f13;
  }
}

TEST_F(DispatcherNativeServicesTest, KernelAndStaffServicesCheckTheirCallers) {
  struct Case {
    const char* name;
    std::uint32_t target;
    std::uint32_t site;
    std::uint32_t a0;
    std::uint32_t a1;
    std::uint32_t card_thread;
    const char* message;
  };
  machine_.ram.store32(kStaffRoll + 8, 3);
  machine_.ram.store32(kStaffRoll, 100);
  // Sites are matched exactly: the sound wake is served at 0x140350 and refused one instruction
  // later. With card_thread 0 the thread lookup is refused for want of a card task, while
  // InPlaceServicesAnswerFromGuestMemory passes 0x103CA0 and gets an answer.
  const std::vector<Case> cases = {
      {"sound wake", 0x1B5190, 0x140350, 0, 0, 0, ""},
      {"sound wake elsewhere", 0x1B5190, 0x140354, 0, 0, 0, "Unknown sound worker wake call"},
      {"card wake elsewhere", 0x1B5280, 0x103280, 0, 0, 0, "Unbound memory-card semaphore site"},
      {"flush mode", 0x1B54E0, kCallerSite, 1, 0, 0, "Unsupported card FlushCache mode"},
      {"thread lookup", 0x152848, kCallerSite, 5, 0, 0, "Thread lookup without native card task"},
      {"priority caller", 0x1B50F0, 0x104710, 0, 19, 0x103640,
       "Unbound ChangeThreadPriority caller"},
      {"staff class", 0x151EE0, 0x14D700, 100, 8, 0, "Unexpected staff allocator class"},
      {"staff story", 0x145980, 0x14D700, 0x250200, 0, 0, "Unbound staff roll ISO request"},
      {"staff free", 0x151F10, 0x14D700, 0x19B4804, 0, 0, "Unowned staff allocation"},
      {"glyph fade site", 0x16B8A0, kCallerSite, 0, 0, 0, "Unknown glyph fade calling convention"},
      {"sa_play site", 0x1456F8, kCallerSite, 0x250200, 0, 0, "Unknown ISO request at 1456F8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { call(c.target, c.site, c.a0, c.a1, c.card_thread); }), c.message)
        << c.name;
  }
}

TEST_F(DispatcherNativeServicesTest, StaffRollAllocationsAndFileRequestsFollowTheStory) {
  GuestRam& ram = machine_.ram;
  // The staff roll block holds the text length at +0, the load state at +4 and the story's index
  // at +8. Index 2 goes with the di2 file, so asking for di4 is refused.
  ram.store32(kStaffRoll, 100);
  ram.store32(kStaffRoll + 4, 5);
  ram.store32(kStaffRoll + 8, 2);
  write_string(0x250200, "edit0:STFROLL/di2_stf.txt");
  write_string(0x250300, "edit0:STFROLL/di4_stf.txt");
  struct Case {
    const char* name;
    std::uint32_t target;
    std::uint32_t a0;
    std::uint64_t a1;
    std::uint64_t a2;
    std::uint64_t v0;
    const char* message;
  };
  // Size, class and a2 have to fit together: 100 bytes with 0x22C528 gives 0x19B4800, 0x2DF00
  // bytes with 0x22C540 gives 0x19B8000, and 100 bytes with 0x22C540 is refused although each
  // value is known by itself.
  const std::vector<Case> cases = {
      {"staff text", 0x151EE0, 100, 9, 0x22C528, 0x19B4800, ""},
      {"second block", 0x151EE0, 0x2DF00, 9, 0x22C540, 0x19B8000, ""},
      {"text of another length", 0x151EE0, 101, 9, 0x22C528, 0,
       "Unknown original staff allocation"},
      {"second block of another size", 0x151EE0, 0x2DF01, 9, 0x22C540, 0,
       "Unknown original staff allocation"},
      {"unknown kind", 0x151EE0, 100, 9, 0x22C540, 0, "Unknown original staff allocation"},
      {"other class", 0x151EE0, 100, 10, 0x22C528, 0, "Unexpected staff allocator class"},
      {"free of the second block", 0x151F10, 0x19B8000, 0, 0, 0, ""},
      {"free of the text", 0x151F10, 0x19B4800, 0, 0, 0, ""},
      {"request of another story's file", 0x145980, 0x250300, 0, 0, 0,
       "Unbound staff roll ISO request"},
      {"load with other flags", 0x1453A8, 0x250200, 0x8001, 0, 0,
       "Unknown staff file request flags"},
      {"load with a2 set", 0x1453A8, 0x250200, 0x8000, 1, 0, "Unknown staff file request flags"},
      {"load: a2's upper half is not looked at", 0x1453A8, 0x250200, 0x8000, 0x100000000, 0, ""},
  };
  for (const Case& c : cases) {
    // A served load leaves 2 here, so the word goes back to 5 before each row to show which calls
    // wrote it.
    ram.store32(kStaffRoll + 4, 5);
    HandRun run(machine_);
    run.memory.services = &source_services_;
    run.context.set_w(kA0, c.a0);
    // a1 and a2 are set over all 64 bits, because the last row needs an a2 with a zero low word
    // and a nonzero upper half.
    run.context.r(kA1) = c.a1;
    run.context.r(kA2) = c.a2;
    run.context.set_w(kV0, 0xDEAD);
    EXPECT_EQ(message_of([&] { run.call(c.target, 0x14D700); }), c.message) << c.name;
    if (*c.message == 0) {
      EXPECT_EQ(run.context.r(kV0), c.v0) << c.name;
    }
    // A load marks the file as loading; a refused one writes nothing.
    const bool loaded = c.target == 0x1453A8 && *c.message == 0;
    EXPECT_EQ(word(kStaffRoll + 4), loaded ? 2u : 5u) << c.name;
  }

  // Without a staff text there is no staff file to ask for.
  ram.store32(kStaffRoll, 0);
  EXPECT_EQ(message_of([&] { call(0x1458C0, 0x14D700, 0x250200); }),
            "Unbound staff roll ISO request");
  // Outside the staff roll's call sites the same routines are not the staff roll's.
  EXPECT_EQ(message_of([&] { call(0x151EE0, 0x14D868, 100, 10); }),
            "Unrecovered chapter/return service 0x151ee0 from 0x14d868");
}

TEST_F(DispatcherNativeServicesTest, StaffCreditCaptureChecksTheLineItWasRead) {
  use_panel_hooks();
  machine_.table.add(0x136F10, stand_in_staff_line_read);
  machine_.table.add(0x14DBA8, stand_in_staff_credit);
  GuestRam& ram = machine_.ram;
  // Three lines ended by LF, CR LF and the end of the text; a stray byte follows the text.
  const std::string text = "Director\nMusic\r\nEnd";
  write_string(0x19B4800, text);
  // Overwrites the terminating zero, so the length word, here 19, is what marks the text's end; a
  // comparison that ran on past it would accept EndX.
  ram.store8(0x19B4800 + static_cast<std::uint32_t>(text.size()), 'X');
  ram.store32(kStaffRoll, static_cast<std::uint32_t>(text.size()));
  ram.store32(kCreditRecords, 1);
  ram.store32(kCreditRecords + 20, 1);
  constexpr std::uint32_t kTemporary = 0x250400;

  struct Case {
    const char* name;
    std::uint32_t line;
    const char* temporary;
    const char* message;
  };
  // Line addresses are the text start plus an offset: Director and LF take 9 bytes, so Music is at
  // 0x19B4809; Music, CR and LF take 7 more, so End is at 0x19B4810 and the text ends at
  // 0x19B4813. A start inside a line is accepted as long as the temporary matches from there to
  // the line's end.
  const std::vector<Case> cases = {
      {"first line", 0x19B4800, "Director", ""},
      {"line ended by CR", 0x19B4809, "Music", ""},
      {"last line ends with the text", 0x19B4810, "End", ""},
      {"from inside a line", 0x19B4802, "rector", ""},
      {"temporary cut short", 0x19B4800, "Directo",
       "14DB68 staff temporary differs from source line"},
      {"temporary runs on", 0x19B4800, "Director!",
       "14DB68 staff temporary differs from source line"},
      {"temporary spelt otherwise", 0x19B4800, "Dxrector",
       "14DB68 staff temporary differs from source line"},
      {"temporary past the text's end", 0x19B4810, "EndX",
       "14DB68 staff temporary differs from source line"},
      {"no line read", 0, "Director", "14DB68 lacks the original staff line read"},
      {"line before the text", 0x19B47FF, "Director", "14DB68 lacks the original staff line read"},
      {"line past the text", 0x19B4813, "", "14DB68 lacks the original staff line read"},
  };
  for (const Case& c : cases) {
    // Frees slot 2 again and lowers its watched word; left at 9 by a served row, the word could
    // not rise from 0 in the next one.
    ram.store32(kCreditRecords + 40, 0);
    ram.store32(kCreditRecords + 40 + 12, 0);
    ram.store32(kCreditPosition, 0);
    ram.store32(fixtures::kTraceBase, 0);
    panel_hooks_.credits.clear();
    write_string(kTemporary, c.temporary);
    HandRun run(machine_);
    run.memory.services = &source_services_;
    if (c.line != 0) {
      run.context.set_w(kA0, c.line);
      run.call(0x136F10, 0x14D8FC);
    }
    run.context.set_w(kA0, kTemporary);
    EXPECT_EQ(message_of([&] { run.call(0x14DBA8, 0x14DB68); }), c.message) << c.name;
    // The watch has to be down after a refusal as well as after a credit, or later stores in the
    // run would still be watched.
    EXPECT_EQ(run.memory.watched_address, 0u) << c.name;
    if (*c.message != 0) {
      // Refused before the routine runs.
      EXPECT_TRUE(read_trace(ram).empty()) << c.name;
      EXPECT_EQ(word(kCreditRecords + 40), 0u) << c.name;
      EXPECT_TRUE(panel_hooks_.credits.empty()) << c.name;
      continue;
    }
    // The third slot was free; the first store that raised its watched word saw position 0x55.
    EXPECT_EQ(
        panel_hooks_.credits,
        (std::vector<RecordingPanelHooks::Credit>{{2, c.line - 0x19B4800, 0x55, false, true}}))
        << c.name;
  }
}

TEST_F(DispatcherNativeServicesTest, StaffCreditOfAContinuedLineUsesItsSlot) {
  use_panel_hooks();
  machine_.table.add(0x136F10, stand_in_staff_line_read);
  machine_.table.add(0x14DBA8, stand_in_staff_credit);
  GuestRam& ram = machine_.ram;
  write_string(0x19B4800, "Cast");
  ram.store32(kStaffRoll, 4);
  write_string(0x250400, "Cast");
  const auto credit = [&] {
    panel_hooks_.credits.clear();
    HandRun run(machine_);
    run.memory.services = &source_services_;
    run.context.set_w(kA0, 0x19B4800);
    run.call(0x136F10, 0x14D8FC);
    run.context.set_w(kA0, 0x250400);
    run.call(0x14DBA8, 0x14DB68);
    EXPECT_EQ(run.memory.watched_address, 0u);
  };
  // A continued line goes to the slot the game names, with the continuation flag of the game's
  // word.
  ram.store32(0x23683C, 1);
  // 0x236874 names the slot and 0x236834 becomes new_line: 0 gives false here, 1 gives true below.
  ram.store32(0x236874, 0);
  ram.store32(0x236834, 0);
  credit();
  EXPECT_EQ(panel_hooks_.credits,
            (std::vector<RecordingPanelHooks::Credit>{{0, 0, 0x55, true, false}}));
  // Slot 5 is taken already: the routine fills another one, the watched word of slot 5 never
  // rises, and the position is the word the routine left.
  ram.store32(0x236874, 5);
  ram.store32(0x236834, 1);
  // The first credit filled slot 0, so the routine now takes slot 1. The word at +12 rises there
  // while that of slot 5 stays 0, and the position read afterwards is 0x66 instead of 0x55.
  ram.store32(kCreditRecords + 20 * 5, 1);
  credit();
  EXPECT_EQ(panel_hooks_.credits,
            (std::vector<RecordingPanelHooks::Credit>{{5, 0, 0x66, true, true}}));
  // Every slot taken: the line is not placed.
  ram.store32(0x23683C, 0);
  for (std::uint32_t slot = 0; slot < 14; ++slot) ram.store32(kCreditRecords + 20 * slot, 1);
  credit();
  EXPECT_TRUE(panel_hooks_.credits.empty());
}

TEST_F(DispatcherNativeServicesTest, ChoiceCursorSteppingWalksToThePointedOption) {
  machine_.table.add(0x11E4E8, stand_in_choice_step);
  GuestRam& ram = machine_.ram;
  ram.store32(kManager + 8, kChoice);
  constexpr std::uint32_t kHandler = 0x23A000;
  struct Case {
    const char* name;
    std::uint32_t count;
    std::int32_t pointed;
    std::uint32_t cursor;
    std::uint32_t control;
    std::uint32_t wall;
    std::uint32_t runs;
    std::uint32_t final_cursor;
    const char* message;
  };
  // Five options with the cursor on 1 and the pointer on 3 take two runs, 1 to 2 to 3. kAlwaysDown
  // from 4 never meets 3 and ends after five runs on 9, which shows the limit that keeps a walk
  // from going on forever. Where the walk does not apply, the call runs once and, with no
  // direction in the pad word, leaves the cursor at 1.
  const std::vector<Case> cases = {
      {"down to the option", 5, 3, 1, kFollowPad, 0, 2, 3, ""},
      {"up to the option", 5, 3, 4, kFollowPad, 0, 1, 3, ""},
      {"on the option: one step all the same", 5, 3, 3, kFollowPad, 0, 1, 3, ""},
      {"stops when the cursor stops", 5, 3, 0, kFollowPad, 1, 2, 1, ""},
      {"at most one run per option", 5, 3, 4, kAlwaysDown, 0, 5, 9, ""},
      {"eleven options: the ordinary call", 11, 3, 1, kFollowPad, 0, 1, 1, ""},
      {"no option under the pointer", 5, -1, 1, kFollowPad, 0, 1, 1, ""},
      {"pointer past the list", 5, 5, 1, kFollowPad, 0, 1, 1, ""},
      {"stepping run returning elsewhere", 5, 3, 1, kReturnsPastCaller, 0, 1, 2,
       "11E4E8 did not return to original choice caller"},
      {"ordinary call returning elsewhere", 11, 3, 1, kReturnsPastCaller, 0, 1, 1,
       "Incorrect scenario return PC"},
  };
  for (const Case& c : cases) {
    ram.store32(kChoice + 4, c.count);
    ram.store32(kChoice + 0x168, c.cursor);
    ram.store32(kStepControl, c.control);
    ram.store32(kCursorWall, c.wall);
    ram.store32(fixtures::kTraceBase, 0);
    input_.choice_index = c.pointed;
    HandRun run(machine_);
    run.memory.services = &source_services_;
    run.context.set_w(kA0, kHandler);
    run.context.set_w(kA1, kManager);
    std::uint64_t result = 0;
    EXPECT_EQ(message_of([&] { result = run.call(0x11E4E8, 0x11E76C); }), c.message) << c.name;
    if (*c.message == 0) {
      EXPECT_EQ(result, 1u) << c.name;
    }
    // Every run starts with the call's a0 and a1.
    std::vector<std::uint32_t> expected;
    // stand_in_choice_step puts kMask and 0 into a0 and a1 for its pad read, so a second run finds
    // the right values only if the walk restores them. Each run adds two words to the trace, so
    // its length also gives the number of runs.
    for (std::uint32_t i = 0; i < c.runs; ++i) {
      expected.push_back(kHandler);
      expected.push_back(kManager);
    }
    EXPECT_EQ(read_trace(ram), expected) << c.name;
    EXPECT_EQ(word(kChoice + 0x168), c.final_cursor) << c.name;
  }
}

TEST_F(DispatcherNativeServicesTest, TitlePadReadGivesTheOwnersButtons) {
  const std::uint16_t owner = 0xBEEF;
  GuestRam& ram = machine_.ram;
  struct Case {
    const char* name;
    std::uint32_t site;
    std::uint32_t a0;
    bool owned;
    const char* message;
  };
  // Each site goes with one owner address in a0: 0x10A01C with 0x23A258, 0x108D74 with 0x23A138. A
  // wrong address at a known site gets a message of its own, while an unknown site or a missing
  // owner word ends in the general message for unserved calls.
  const std::vector<Case> cases = {
      {"title window", 0x10A01C, 0x23A258, true, ""},
      {"second window", 0x108D74, 0x23A138, true, ""},
      {"owner of the other site", 0x10A01C, 0x23A138, true, "Invalid title window pad owner"},
      {"other owner", 0x108D74, 0x23A13C, true, "Invalid title window pad owner"},
      {"no pad owner", 0x10A01C, 0x23A258, false,
       "Unrecovered chapter/return service 0x170658 from 0x10a01c"},
      {"other site", 0x10A020, 0x23A258, true,
       "Unrecovered chapter/return service 0x170658 from 0x10a020"},
  };
  for (const Case& c : cases) {
    ram.store16(kMask, 0x1111);
    source_services_.title_pad_owner = c.owned ? &owner : nullptr;
    HandRun run(machine_);
    run.memory.services = &source_services_;
    run.context.set_w(kA0, c.a0);
    run.context.set_w(kA1, kMask);
    EXPECT_EQ(message_of([&] { run.call(0x170658, c.site); }), c.message) << c.name;
    const bool served = *c.message == 0;
    EXPECT_EQ(ram.load16(kMask), served ? 0xBEEF : 0x1111) << c.name;
    if (served) {
      EXPECT_EQ(run.context.r(kV0), 1u) << c.name;
    }
  }
  // The owner's word may go to the caller's scratchpad.
  HandRun run(machine_);
  // title_pad_owner still points to owner because the table's last row sets it; a row without an
  // owner added at the end would get this run refused.
  run.memory.services = &source_services_;
  run.context.set_w(kA0, 0x23A258);
  run.context.set_w(kA1, 0x70000100);
  run.call(0x170658, 0x10A01C);
  EXPECT_EQ(run.memory.scratchpad[0x100], 0xEF);
  EXPECT_EQ(run.memory.scratchpad[0x101], 0xBE);
}

TEST_F(DispatcherNativeServicesTest, NameTaskAllocationChecksItsAbi) {
  struct Abi {
    std::uint32_t a0, a1, a2, a3, t0;
  };
  // These are the two accepted register sets, one per call site; each refused row below changes
  // one register of its site's set or uses the other site's.
  constexpr Abi kSiteA{0x144, 0x22EEF0, 0x1B4, 0, 13};
  constexpr Abi kSiteB{0x30, 0x22EF10, 0x45, 0, 13};
  struct Case {
    const char* name;
    std::uint32_t site;
    Abi abi;
    const char* message;
  };
  const char* const kRefused = "Unexpected original name task allocation ABI";
  const std::vector<Case> cases = {
      {"name editor", 0x184D70, kSiteA, ""},
      {"second editor", 0x185A38, kSiteB, ""},
      {"other editor's ABI", 0x184D70, kSiteB, kRefused},
      {"a0", 0x184D70, {0x145, 0x22EEF0, 0x1B4, 0, 13}, kRefused},
      {"a1", 0x185A38, {0x30, 0x22EF14, 0x45, 0, 13}, kRefused},
      {"a2", 0x184D70, {0x144, 0x22EEF0, 0x1B5, 0, 13}, kRefused},
      {"a3", 0x185A38, {0x30, 0x22EF10, 0x45, 1, 13}, kRefused},
      {"t0", 0x184D70, {0x144, 0x22EEF0, 0x1B4, 0, 12}, kRefused},
  };
  const auto allocate = [&](std::uint32_t site, const Abi& abi) {
    HandRun run(machine_);
    run.memory.services = &source_services_;
    // s0 and s1, which is register 17, get different addresses, so the recorded one tells which
    // register the service read.
    run.context.set_w(kS0, 0x260000);
    run.context.set_w(17, 0x261000);
    run.context.set_w(kA0, abi.a0);
    run.context.set_w(kA1, abi.a1);
    run.context.set_w(kA2, abi.a2);
    run.context.set_w(kA3, abi.a3);
    run.context.set_w(kT0, abi.t0);
    run.call(0x17A560, site);
    return run.context.r(kV0);
  };
  // Without the panel hooks the ABI is still checked first.
  EXPECT_EQ(message_of([&] { allocate(0x184D70, kSiteB); }), kRefused);
  EXPECT_EQ(message_of([&] { allocate(0x184D70, kSiteA); }),
            "No native service registered for allocate_name_editor_task");
  use_panel_hooks();
  for (const Case& c : cases) {
    panel_hooks_.name_tasks.clear();
    std::uint64_t v0 = 0;
    EXPECT_EQ(message_of([&] { v0 = allocate(c.site, c.abi); }), c.message) << c.name;
    if (*c.message != 0) {
      EXPECT_TRUE(panel_hooks_.name_tasks.empty()) << c.name;
      continue;
    }
    // The record is s1 at the first site and s0 at the second; the result is a signed word.
    const std::uint32_t record = c.site == 0x184D70 ? 0x261000 : 0x260000;
    EXPECT_EQ(panel_hooks_.name_tasks,
              (std::vector<std::vector<std::uint32_t>>{{record, c.abi.a0}}))
        << c.name;
    EXPECT_EQ(v0, 0xFFFFFFFF80001000u) << c.name;
  }
}

TEST_F(DispatcherNativeServicesTest, InPlaceServicesAnswerFromGuestMemory) {
  GuestRam& ram = machine_.ram;
  call(0x1B5280, 0x10327C);
  EXPECT_EQ(word(kCardWakeWordB), 1u);
  ram.store32(kCardWakeWordA, 1);
  call(0x1B52B0, 0x104B08);
  EXPECT_EQ(word(kCardWakeWordA), 0u);

  // Thread records are 16 bytes with the id first, so id 0x77 in record 3 is found at +48. An id
  // that no record holds gives 0.
  ram.store32(kThreadRecords + 16 * 3, 0x77);
  EXPECT_EQ(call(0x152848, kCallerSite, 0x77, 0, 0x103CA0), kThreadRecords + 48u);
  EXPECT_EQ(call(0x152848, kCallerSite, 0x78, 0, 0x103CA0), 0u);

  // The thread id is at 0x235C20 and its priority at 0x1357C04; the call stores the new priority,
  // 25, and returns the old one, 7.
  ram.store32(0x235C20, 0x44);
  ram.store32(0x1357C04, 7);
  EXPECT_EQ(call(0x1B50F0, 0x104728, 0x44, 25, 0x103CA0), 7u);
  EXPECT_EQ(word(0x1357C04), 25u);

  // The pad's repeat read while something owns the input: no buttons.
  ram.store32(kInputOwnerWord, 1);
  // All bits are set beforehand so that the clearing shows. Once the owner word is 0 again, the
  // same call goes on to the hook, which is not registered here.
  ram.store16(kMask, 0xFFFF);
  EXPECT_EQ(call(0x15FF88, kCallerSite, kMask), 0u);
  EXPECT_EQ(ram.load16(kMask), 0u);
  ram.store32(kInputOwnerWord, 0);
  EXPECT_EQ(message_of([&] { call(0x15FF88, kCallerSite, kMask); }),
            "No native service registered for step_pad_repeat");

  // The panel's resident-file search at 0x14D314 finds nothing resident.
  EXPECT_EQ(call(0x145980, 0x14D314, 0x22C4A8), 0u);

  // Staff-roll files of the story's index.
  ram.store32(kStaffRoll, 100);
  ram.store32(kStaffRoll + 4, 2);
  ram.store32(kStaffRoll + 8, 1);
  const std::string name = "edit0:STFROLL/vi4v_stf.txt";
  for (std::uint32_t i = 0; i <= name.size(); ++i) {
    ram.store8(0x250200 + i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  }
  EXPECT_EQ(call(0x145980, 0x14D700, 0x250200), 2u);
  EXPECT_EQ(call(0x1458C0, 0x14D700, 0x250200), 100u);
  EXPECT_EQ(call(0x1456F8, 0x14D700, 0x250200), 0x19B2000u);
}

TEST_F(DispatcherNativeServicesTest, EarlyServices) {
  GuestRam& ram = machine_.ram;
  // Sound status without a worker.
  EXPECT_EQ(call(0x195A80, kCallerSite), 5u);
  // With one: both semaphore calls go to the router, then the worker's status word.
  ram.store32(0x237E78, 0x260000);
  // The status is widened as a signed word, so -2 fills the upper half of v0 too.
  ram.store32(0x260000 + 0x4B4, 0xFFFFFFFE);
  EXPECT_EQ(call(0x195A80, kCallerSite), 0xFFFFFFFFFFFFFFFEu);
  ASSERT_EQ(router_.calls.size(), 2u);
  EXPECT_EQ(router_.calls[0].target, 0x1536A8u);
  EXPECT_EQ(router_.calls[1].target, 0x153A70u);
  EXPECT_EQ(router_.calls[1].a0, 0x260440u);

  ram.store32(0x250000 + 40, 9);
  call(0x17A1A8, 0x17A0B4, 0x250000);
  EXPECT_EQ(word(0x250000 + 40), 0u);

  // Always-routed targets go to the router from a run that does not route.
  router_.handler = [](const GuestCallDispatcher&, GuestRam&, const RecordingRouter::Call& c) {
    return c.a0 + 1u;
  };
  EXPECT_EQ(call(0x10FB38, kCallerSite, 41), 42u);
  EXPECT_TRUE(DispatcherNativeServices::is_always_routed(0x204A68));
  // The match is on the exact address: 4 bytes further on is not routed.
  EXPECT_FALSE(DispatcherNativeServices::is_always_routed(0x204A6C));
}

TEST_F(DispatcherNativeServicesTest, IntervalWidgetAllocationChecksItsAbi) {
  GuestRam& ram = machine_.ram;
  constexpr std::uint32_t kPool = 0x270000;
  ram.store32(0x2388BC, kPool);
  const std::uint32_t record = kPool + 0x630 + 48;
  ram.store32(record + 8, 4);
  source_services_.task_heap = kEffectTaskHeap;
  HandRun run(machine_);
  run.memory.services = &source_services_;
  // Sets the argument registers afresh before each call, because both calls share one run; just t0
  // differs, with 13 served and 12 refused.
  const auto set_abi = [&](std::uint32_t t0) {
    run.context.set_w(17, record);
    run.context.set_w(kA0, 0x10);
    run.context.set_w(kA1, 0x22F150);
    run.context.set_w(kA2, 0xDB);
    run.context.set_w(kA3, 0);
    run.context.set_w(kT0, t0);
  };
  set_abi(13);
  run.call(0x17A560, 0x18981C);
  EXPECT_EQ(run.context.w(kV0), kEffectTaskHeap + 16 + 0x3400);
  set_abi(12);
  EXPECT_EQ(message_of([&] { run.call(0x17A560, 0x18981C); }),
            "Unexpected 1897B8/189DE8 interval widget allocation");
}

TEST_F(DispatcherNativeServicesTest, PointerInputAtTheChoiceAndMenuPadReads) {
  GuestRam& ram = machine_.ram;
  ram.store32(kManager + 8, kChoice);
  ram.store32(kChoice + 4, 5);
  ram.store32(kChoice + 0x168, 1);

  struct Case {
    const char* name;
    std::uint32_t site;
    std::int32_t index;
    bool click;
    std::uint16_t read;
    std::uint16_t stored;
  };
  // Site 0x11E780 turns a click into bit 0x2000 when the pointer is on the cursor or on no option;
  // a click on another option adds nothing. Site 0x118D54 clears 0x8000, 0x40 and 0x10, then sets
  // 0x40 or 0x10 towards the pointer and keeps the rest: 0x8051 with the pointer below becomes
  // 0x0041. On the cursor the directions are just cleared, and index 5 lies outside the five
  // options, so the read stays as it was.
  const std::vector<Case> cases = {
      {"click on nothing confirms", 0x11E780, -1, true, 0x0004, 0x2004},
      {"click beside the cursor", 0x11E780, 3, true, 0x0004, 0x0004},
      {"click on the cursor", 0x11E780, 1, true, 0x0004, 0x2004},
      {"no click", 0x11E780, 1, false, 0x0004, 0x0004},
      {"pointer below the cursor", 0x118D54, 3, false, 0x8051, 0x0041},
      {"pointer above the cursor", 0x118D54, 0, false, 0x0040, 0x0010},
      {"pointer on the cursor", 0x118D54, 1, false, 0x0050, 0x0000},
      {"pointer outside the list", 0x118D54, 5, false, 0x0050, 0x0050},
  };
  for (const Case& c : cases) {
    input_.choice_index = c.index;
    input_.choice_click = c.click;
    ram.store16(0x250100, c.read);
    call(0x15FE30, c.site, kMask);
    EXPECT_EQ(ram.load16(kMask), c.stored) << c.name;
  }

  // An eleven-option list ignores the pointer's position.
  ram.store32(kChoice + 4, 11);
  // With five options this same pointer and read would have given 0x0040.
  input_.choice_index = 3;
  ram.store16(0x250100, 0x0050);
  call(0x15FE30, 0x118D54, kMask);
  EXPECT_EQ(ram.load16(kMask), 0x0050);

  // The chapter menu takes the option under the pointer as column and row.
  ram.store32(0x2381A0, 30);
  // Ten options make a row, so 23 is column 3 of row 2. The click adds 0x2000 to an empty read.
  input_.menu_index = 23;
  input_.menu_click = true;
  ram.store16(0x250100, 0);
  call(0x15FE30, 0x1ABB70, kMask);
  EXPECT_EQ(word(0x2381A8), 3u);
  EXPECT_EQ(word(0x2381AC), 2u);
  EXPECT_EQ(ram.load16(kMask), 0x2000);
}

}  // namespace
}  // namespace hq7
