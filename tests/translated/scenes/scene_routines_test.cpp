#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_media_backend.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_string.h"
#include "guest/guest_transaction.h"
#include "guest/native_call_services.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/scene_state.h"
#include "guest/source_call_router.h"
#include "media/media_command_family.h"
#include "media/media_servers.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::RecordingStandIns;
using fixtures::write_guest_text;

constexpr std::uint32_t kStrcpy = 0x1FDB50;
constexpr std::uint32_t kSabStep = 0x146768;
constexpr std::uint32_t kModelProvider = 0x13EA88;
constexpr std::uint32_t kClearDisplay = 0x13D048;
constexpr std::uint32_t kDecoderStatus = 0x13F040;
constexpr std::uint32_t kDecoderFieldReady = 0x13F048;
constexpr std::uint32_t kDecoderBusy = 0x13F180;
constexpr std::uint32_t kStopMusic = 0x140988;
constexpr std::uint32_t kStopSounds = 0x1407D0;

// Both words hold single-precision bits and are addressed absolutely, not through at(). The first
// is compared with kReadyCompare; the second is subtracted from kProgressLimit to give the
// threshold for kProgressValue.
constexpr std::uint32_t kReadyReference = 0x235FC8;
constexpr std::uint32_t kProgressMargin = 0x235FCC;

// The 46 routines of the module.
constexpr std::uint32_t kModuleRoutines[] = {
    0x135660, 0x135738, 0x135760, 0x135770, 0x1358F8, 0x135A98, 0x137308, 0x137568,
    0x138B30, 0x138B48, 0x138B80, 0x138B98, 0x138BA8, 0x138BC8, 0x136630, 0x1366A8,
    0x136718, 0x136778, 0x136808, 0x136810, 0x136A50, 0x136F10, 0x137A00, 0x137AA8,
    0x137B98, 0x137CA8, 0x1373B8, 0x1375B8, 0x1375D8, 0x1378B0, 0x137988, 0x135B50,
    0x135BF8, 0x135C30, 0x135C60, 0x135C78, 0x135C90, 0x135CC0, 0x135CF8, 0x1361F0,
    0x136258, 0x1363C8, 0x136548, 0x141F10, 0x194660, 0x194680};

// Turns an offset in the scene state into a guest address. Absolute addresses such as
// kReadyReference must not go through it.
std::uint32_t at(std::uint32_t offset) { return SceneState::at(offset); }
// Guest words are stored as integers, so a float goes in by its bit pattern: bits(1.0f) is
// 0x3F800000.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Holds one machine for the whole test body, so a test that loops over cases must reset the words
// it depends on and clear the call log itself.
class SceneRoutinesTest : public ::testing::Test {
 protected:
  SceneRoutinesTest() : stand_ins_(machine_.ram) {
    register_scene_routines(machine_.table);
    machine_.table.add(kStrcpy, fixtures::strcpy_stand_in);
    for (const std::uint32_t callee : {kSabStep, kModelProvider, kClearDisplay, kDecoderStatus,
                                       kDecoderFieldReady, kDecoderBusy, kStopMusic, kStopSounds}) {
      stand_ins_.add(machine_.table, callee);
    }
  }
  GuestRam& ram() { return machine_.ram; }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(at(offset)); }
  void set_word(std::uint32_t offset, std::uint32_t value) { ram().store32(at(offset), value); }
  // Runs a routine with no source services and returns its 64-bit v0. Tests that need the
  // registers or the return address afterwards use HandRun instead.
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    return call_guest_plain(machine_.dispatcher(), ram(), routine, a0, a1, nullptr);
  }

  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
};

TEST_F(SceneRoutinesTest, RegistersTheModulesFortySixRoutines) {
  TranslatedFunctionTable table;
  register_scene_routines(table);
  EXPECT_EQ(table.size(), std::size(kModuleRoutines));
  for (const std::uint32_t routine : kModuleRoutines) {
    EXPECT_NE(table.find(routine), nullptr) << std::hex << routine;
  }
}

// The completion copies the completing name over the current one, moves the requested descriptor
// to the completed one and clears the request, then resets the fade. A held fade starts from level
// 128, an unheld one from 0; either refresh word makes it clear the display.
TEST_F(SceneRoutinesTest, CompletionMakesTheRequestedSceneCurrentAndStartsTheFade) {
  struct Case {
    const char* what;
    std::uint32_t hold, request_refresh, display_request;
    bool clears_display;
    std::uint32_t fade_level;
  };
  const Case cases[] = {
      {"held fade", 1, 0, 0, false, 128},           {"plain", 0, 0, 0, false, 0},
      {"refresh of the request", 0, 1, 0, true, 0}, {"display refresh request", 0, 0, 1, true, 0},
      {"both, held", 1, 1, 1, true, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand_ins_.clear_log();
    // The seeds differ from the expected results, so a word the routine fails to write is noticed.
    // The fade level of 64, for instance, is neither of the two possible outcomes, 0 and 128.
    set_word(SceneState::kLoadPhase, 8);
    set_word(SceneState::kCancelledLoad, 1);
    set_word(SceneState::kCompleted, 0);
    set_word(SceneState::kRequestedDescriptor, 0x250000);
    set_word(SceneState::kCompletedDescriptor, 0x240000);
    write_guest_text(ram(), at(SceneState::kCompletingName), "op_b");
    write_guest_text(ram(), at(SceneState::kCurrentName), "prologue_a");
    set_word(SceneState::kFadeHold, c.hold);
    set_word(SceneState::kRequestRefresh, c.request_refresh);
    set_word(SceneState::kDisplayRefreshRequest, c.display_request);
    set_word(SceneState::kFadeLevel, 64);
    set_word(SceneState::kFadeTarget, 77);
    set_word(SceneState::kFadeSoundFlag, 1);

    run(0x135660);

    EXPECT_EQ(word(SceneState::kLoadPhase), 0u);
    EXPECT_EQ(word(SceneState::kCancelledLoad), 0u);
    EXPECT_EQ(word(SceneState::kCompleted), 1u);
    EXPECT_EQ(word(SceneState::kCompletedDescriptor), 0x250000u);
    EXPECT_EQ(word(SceneState::kRequestedDescriptor), 0u);
    EXPECT_EQ(read_guest_text(ram(), at(SceneState::kCurrentName)), "op_b");
    // The two refresh words are treated differently: the display request is consumed, while
    // kRequestRefresh keeps its value for whoever set it.
    EXPECT_EQ(word(SceneState::kDisplayRefreshRequest), 0u);
    EXPECT_EQ(word(SceneState::kRequestRefresh), c.request_refresh);
    EXPECT_EQ(word(SceneState::kFadeHold), 0u);
    EXPECT_EQ(word(SceneState::kFadeLevel), c.fade_level);
    EXPECT_EQ(word(SceneState::kFadeTarget), 0u);
    EXPECT_EQ(word(SceneState::kFadeSoundFlag), 0u);
    // The order matters as well as the set: the display is cleared last, after the other two
    // recorded calls.
    std::vector<std::uint32_t> expected = {kSabStep, kModelProvider};
    if (c.clears_display) expected.push_back(kClearDisplay);
    EXPECT_EQ(stand_ins_.targets(), expected);
  }
}

// The completion ends by jumping to the fade request, which then returns straight to the
// completion's caller. The return address is the call site plus 8, past the delay slot: 0x11E3C4
// gives 0x11E3CC. s0 and sp must come back unchanged even though the last routine to run is
// another one.
TEST_F(SceneRoutinesTest, CompletionReturnsToItsCallerThroughTheFadeRequest) {
  fixtures::HandRun hand(machine_);
  GuestTransaction transaction(ram());
  hand.context.set_w(kS0, 0x5A5A);
  hand.call(0x135660, 0x11E3C4);
  EXPECT_EQ(hand.context.w(kS0), 0x5A5Au);
  EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  EXPECT_EQ(hand.context.pc, 0x11E3CCu);
  transaction.commit();
}

// Native services that note each call reaching the dispatcher with the fade target at that
// moment, and serve nothing.
class NotingServices final : public NativeCallServices {
 public:
  struct Seen {
    std::uint32_t target, site, fade_target;
    bool operator==(const Seen&) const = default;
  };
  // Takes its note before the call has any effect. Returning false declines the call, so the
  // dispatcher goes on to the routine in its table.
  bool serve_early(DispatchedCall& call) override {
    seen.push_back(
        {call.target, call.call_site, call.memory.ram.load32(at(SceneState::kFadeTarget))});
    return false;
  }
  bool before_translation(DispatchedCall&, TranslatedFunction) override { return false; }
  void after_translation(DispatchedCall&) override {}
  bool serve_in_place(DispatchedCall&) override { return false; }
  std::vector<Seen> seen;
};

// The media backend commits the prepared scene at the jump from 0x1356F4 to the fade request,
// before the fade request has run.
TEST_F(SceneRoutinesTest, CompletionJumpsToTheFadeRequestFromTheBackendsCommitSite) {
  NotingServices services;
  // Has to be set before run() asks the machine for its dispatcher.
  machine_.parts.native_services = &services;
  // The value 77 tells the two moments apart: the note must still show 77 at the jump, and the
  // word must be 0 once the fade request has run.
  set_word(SceneState::kFadeTarget, 77);
  run(0x135660);
  ASSERT_FALSE(services.seen.empty());
  // The last call noted must be the jump itself, with the address of the jump as its call site. A
  // different site would mean the backend's commit point had moved.
  EXPECT_EQ(services.seen.back(), (NotingServices::Seen{0x138B30, 0x1356F4, 77}));
  EXPECT_EQ(word(SceneState::kFadeTarget), 0u);
}

// The display routine as a native server: counts its calls.
class CountingServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override {
    ++calls;
    targets.push_back(call.target());
    return 0;
  }
  int calls = 0;
  std::vector<std::uint32_t> targets;
};

// Runs the same completion twice on one machine, first through the router and then plainly, to
// show that the native display server is used only in the first run.
TEST(SceneRoutinesNested, NestedCompletionHasTheDisplayClearedNatively) {
  fixtures::GuestMachine machine;
  RecordingStandIns stand_ins(machine.ram);
  ReplacementFamilyRegistry registry;
  CountingServer clear_display;
  registry.set_server(ServerSlot::kClearDisplayFields, clear_display);
  StandardSourceCallRouter router(registry);
  machine.parts.router = &router;
  register_scene_routines(machine.table);
  for (const std::uint32_t callee : {kSabStep, kModelProvider, kClearDisplay}) {
    stand_ins.add(machine.table, callee);
  }
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  write_guest_text(machine.ram, at(SceneState::kCompletingName), "ed_c");
  machine.ram.store32(at(SceneState::kRequestRefresh), 1);
  machine.ram.store32(at(SceneState::kFadeHold), 1);

  // Asked of the router, the completion runs nested; the game's string copy is routed too.
  router.call(dispatcher, machine.ram, 0x135660, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(clear_display.targets, std::vector<std::uint32_t>{kClearDisplay});
  EXPECT_EQ(stand_ins.targets(), (std::vector<std::uint32_t>{kSabStep, kModelProvider}));
  EXPECT_EQ(read_guest_text(machine.ram, at(SceneState::kCurrentName)), "ed_c");
  EXPECT_EQ(machine.ram.load32(at(SceneState::kFadeLevel)), 128u);
  EXPECT_EQ(machine.ram.load32(at(SceneState::kDisplayRefreshRequest)), 0u);

  // Run plainly, it calls the display routine through the dispatcher.
  stand_ins.clear_log();
  // The plain run resolves its calls through the table, which until now had no string copy.
  machine.table.add(kStrcpy, fixtures::strcpy_stand_in);
  call_guest_plain(dispatcher, machine.ram, 0x135660, 0, 0, nullptr);
  EXPECT_EQ(clear_display.calls, 1);
  EXPECT_EQ(stand_ins.targets(),
            (std::vector<std::uint32_t>{kSabStep, kModelProvider, kClearDisplay}));
}

struct StatusWords {
  std::uint32_t completed_descriptor = 0x240000;
  std::uint32_t completed = 1;
  std::int32_t decoder = 0, field_ready = 0, busy = 0;
  std::uint32_t ready_compare = bits(1.0f);
  std::uint32_t progress_limit = bits(10.0f);
  std::uint32_t progress_value = bits(2.0f);
  std::uint32_t margin = bits(0.5f);
  std::uint32_t ready_block = 0, hold = 0;
};

// In these cases a completed scene gives 0x10, and 0x02 is added when it is ready. A nonzero
// decoder status gives 0x01. A differing float, a block, a hold, a value at or past the threshold
// or a busy decoder gives 0x20. Without a completed descriptor the result is 0 whatever the
// decoder says.
TEST_F(SceneRoutinesTest, StatusBits) {
  struct Case {
    const char* what;
    StatusWords words;
    std::uint32_t status;
  };
  // Starts from the default words and applies one change, so that a case states just what sets it
  // apart from the ready scene.
  const auto with = [](auto change) {
    StatusWords words;
    change(words);
    return words;
  };
  const Case cases[] = {
      {"ready", {}, 0x12},
      {"ready with the decoder bits",
       with([](StatusWords& w) { w.decoder = 5, w.field_ready = 1, w.busy = 0; }), 0x13},
      {"no completed descriptor",
       with([](StatusWords& w) { w.completed_descriptor = 0, w.decoder = 1, w.busy = 1; }), 0},
      {"reference float differs", with([](StatusWords& w) { w.ready_compare = bits(1.5f); }), 0x30},
      {"limit zero", with([](StatusWords& w) { w.progress_limit = bits(0.0f); }), 0x10},
      {"limit negative zero", with([](StatusWords& w) { w.progress_limit = 0x80000000; }), 0x10},
      {"not completed", with([](StatusWords& w) { w.completed = 0, w.decoder = 1; }), 0x01},
      {"not completed, float differs",
       with([](StatusWords& w) { w.completed = 0, w.ready_compare = 0; }), 0x20},
      {"ready bit blocked", with([](StatusWords& w) { w.ready_block = 1; }), 0x30},
      {"held", with([](StatusWords& w) { w.hold = 1; }), 0x30},
      {"value at the threshold", with([](StatusWords& w) { w.progress_value = bits(9.5f); }), 0x30},
      {"value just below the threshold",
       with([](StatusWords& w) { w.progress_value = bits(9.499999f); }), 0x12},
      // 1.0 - 1.5 * 2^-24 lies halfway between two singles: the EE's subtraction gives the upper
      // one (IEEE rounding the lower), so a value of the lower one is within the margin.
      {"the EE's subtraction", with([](StatusWords& w) {
         // The margin 0x33C00000 is 1.5 * 2^-24. The EE's threshold is 0x3F7FFFFF, and the value
         // 0x3F7FFFFE lies below it, hence 0x12. With IEEE rounding the threshold would equal the
         // value, and the result would be 0x30 as in the case at the threshold.
         w.progress_limit = bits(1.0f);
         w.margin = 0x33C00000;
         w.progress_value = 0x3F7FFFFE;
       }),
       0x12},
      {"busy decoder and ready", with([](StatusWords& w) { w.busy = 1; }), 0x32},
  };
  // No case changes the reference, so it is stored once; the margin is written again for each case
  // because one of them replaces it.
  ram().store32(kReadyReference, bits(1.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StatusWords& w = c.words;
    ram().store32(kProgressMargin, w.margin);
    set_word(SceneState::kCompletedDescriptor, w.completed_descriptor);
    set_word(SceneState::kCompleted, w.completed);
    set_word(SceneState::kReadyCompare, w.ready_compare);
    set_word(SceneState::kProgressLimit, w.progress_limit);
    set_word(SceneState::kProgressValue, w.progress_value);
    set_word(SceneState::kReadyBlock, w.ready_block);
    set_word(SceneState::kHold, w.hold);
    // Both runs below ask the decoder again, so the scripted values have to hold for the two of
    // them.
    stand_ins_.script(kDecoderStatus, {w.decoder});
    stand_ins_.script(kDecoderFieldReady, {w.field_ready});
    stand_ins_.script(kDecoderBusy, {w.busy});
    EXPECT_EQ(run(0x135770), c.status);
    // The second routine reduces the status to its 0x20 bit and answers 1 or 0: 0x32 gives 1, 0x12
    // gives 0.
    EXPECT_EQ(run(0x135738), (c.status & 0x20) != 0 ? 1u : 0u);
  }
}

// The words tried are a NaN, an infinity and a denormal. Each must raise an error instead of being
// compared, since host arithmetic would treat them differently from the EE.
TEST_F(SceneRoutinesTest, StatusRefusesFloatsTheEeDoesNotSupport) {
  ram().store32(kReadyReference, bits(1.0f));
  ram().store32(kProgressMargin, bits(0.5f));
  set_word(SceneState::kCompletedDescriptor, 0x240000);
  set_word(SceneState::kCompleted, 1);
  set_word(SceneState::kReadyCompare, bits(1.0f));
  set_word(SceneState::kProgressLimit, bits(10.0f));
  struct Case {
    std::uint32_t offset;
    std::uint32_t value;
  };
  const Case cases[] = {{SceneState::kReadyCompare, 0x7FC00000},
                        {SceneState::kProgressLimit, 0x7F800000},
                        {SceneState::kProgressValue, 0x00000001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Restoring the word afterwards keeps a single unsupported float in place at a time, so each
    // refusal belongs to the word under test.
    const std::uint32_t before = word(c.offset);
    set_word(c.offset, c.value);
    EXPECT_EQ(message_of([&] { run(0x135770); }), "Unsupported EE scalar input");
    set_word(c.offset, before);
  }
  // A missing descriptor ends the routine before it looks at the floats, so even a NaN is not
  // refused here.
  set_word(SceneState::kCompletedDescriptor, 0);
  set_word(SceneState::kReadyCompare, 0x7FC00000);
  EXPECT_EQ(run(0x135770), 0u);
}

// The queries answer exactly 0 or 1, not the stored word: 0x80000000, 0x240010 and a load phase of
// 8 all give 1.
TEST_F(SceneRoutinesTest, Queries) {
  struct Case {
    std::uint32_t routine;
    std::uint32_t offset;
    std::uint32_t value;
    std::uint64_t v0;
  };
  const Case cases[] = {
      {0x135760, SceneState::kCompleted, 0, 0},
      {0x135760, SceneState::kCompleted, 1, 1},
      {0x135760, SceneState::kCompleted, 0x80000000, 1},
      {0x137308, SceneState::kCompletedDescriptor, 0, 0},
      {0x137308, SceneState::kCompletedDescriptor, 0x240010, 1},
      {0x137568, SceneState::kLoadPhase, 0, 0},
      {0x137568, SceneState::kLoadPhase, 1, 1},
      {0x137568, SceneState::kLoadPhase, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.routine) + " " + std::to_string(c.value));
    set_word(c.offset, c.value);
    EXPECT_EQ(run(c.routine), c.v0);
    // The native helper scene_loading() reads the same state and must agree with the guest
    // routine.
    if (c.routine == 0x137568) {
      EXPECT_EQ(scene_loading(ram()) ? 1u : 0u, c.v0);
    }
  }
}

// The test is plain inequality. Equal levels don't run whatever their value, as 37 and 37 show,
// and the direction of the fade makes no difference.
TEST_F(SceneRoutinesTest, FadeRunsWhileLevelAndTargetDiffer) {
  struct Case {
    std::uint32_t level, target;
    std::uint64_t running;
  };
  const Case cases[] = {{0, 0, 0},   {128, 128, 0}, {37, 37, 0},
                        {0, 128, 1}, {128, 0, 1},   {0xFFFFFFFF, 0x7FFFFFFF, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.target));
    set_word(SceneState::kFadeLevel, c.level);
    set_word(SceneState::kFadeTarget, c.target);
    EXPECT_EQ(run(0x138BA8), c.running);
  }
}

// Compares the whole of guest RAM and not just the named words, so a stray write anywhere fails
// the case.
TEST_F(SceneRoutinesTest, SettersWriteOnlyTheirWords) {
  struct Case {
    const char* what;
    std::uint32_t routine;
    std::uint32_t a0, a1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
  };
  const Case cases[] = {
      {"blend level", 0x1358F8, 0x12345678, 0, {{SceneState::kBlendLevel, 0x12345678}}},
      {"hold cleared", 0x135A98, 0, 0, {{SceneState::kClearedWithHold, 0}, {SceneState::kHold, 0}}},
      {"fade request",
       0x138B30,
       96,
       1,
       {{SceneState::kFadeSoundFlag, 1}, {SceneState::kFadeTarget, 96}}},
      {"fade hold", 0x138B98, 0, 0, {{SceneState::kFadeHold, 1}}},
      {"display refresh", 0x138BC8, 0, 0, {{SceneState::kDisplayRefreshRequest, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler differs from every value the cases store, so a word that should have been written
    // but wasn't is caught as well.
    for (std::uint32_t offset = 0; offset < 0xEC0; offset += 4) set_word(offset, 0xA5A5A5A5);
    std::vector<std::uint8_t> expected(ram().bytes().begin(), ram().bytes().end());
    for (const auto& [offset, value] : c.words) {
      // Guest words are little-endian: 0x12345678 is expected as the bytes 78 56 34 12.
      for (std::uint32_t i = 0; i < 4; ++i) {
        expected[at(offset) + i] = static_cast<std::uint8_t>(value >> (8 * i));
      }
    }
    run(c.routine, c.a0, c.a1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ram().bytes().begin()));
  }
}

// Both entries have the same effect: fade target 128, sound flag 1, then a stop of the music and a
// stop of the sounds with the same arguments.
TEST_F(SceneRoutinesTest, FadeOutStopsTheMusicAndEverySound) {
  for (const std::uint32_t routine : {0x138B48u, 0x138B80u}) {
    SCOPED_TRACE(routine);
    stand_ins_.clear_log();
    set_word(SceneState::kFadeTarget, 0);
    set_word(SceneState::kFadeSoundFlag, 0);
    fixtures::HandRun hand(machine_);
    GuestTransaction transaction(ram());
    hand.call(routine, 0x117000);
    transaction.commit();
    EXPECT_EQ(word(SceneState::kFadeTarget), 128u);
    EXPECT_EQ(word(SceneState::kFadeSoundFlag), 1u);
    const std::vector<fixtures::StandInCall> calls = stand_ins_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].target, kStopMusic);
    EXPECT_EQ(calls[1].target, kStopSounds);
    for (const fixtures::StandInCall& call : calls) {
      EXPECT_EQ(call.a0, 50u);
      EXPECT_EQ(call.a1, 0u);
    }
    // This return address lies before 0x138B80 and is expected for both routines, so the second
    // entry makes its music call from the first one's body.
    EXPECT_EQ(calls[0].ra, 0x138B68u);
    // The sound stop is the routine's tail: it returns to the routine's caller.
    EXPECT_EQ(calls[1].ra, 0x117008u);
    // The frame is already closed when the tail call is made; otherwise the sound stop would
    // return with the stack pointer too low.
    EXPECT_EQ(calls[1].sp, kScratchpadStackTop);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  }
}

// Through the product's registration: the media servers in the router's registry and the media
// hooks in the dispatcher's native services, over a recording media backend.
class SceneRoutinesProduct : public ::testing::Test {
 protected:
  // The region is two fields of 0x8C000 bytes, one after the other, 0x118000 in all. The second
  // pointer set up in the constructor is therefore kFields + 0x8C000.
  static constexpr std::uint32_t kFields = 0x1700000;
  static constexpr std::uint32_t kFieldBytes = 0x118000;

  SceneRoutinesProduct() : stand_ins_(machine_.ram), native_(register_media()), router_(registry_) {
    machine_.parts.router = &router_;
    machine_.parts.native_services = &native_;
    register_scene_routines(machine_.table);
    stand_ins_.add(machine_.table, kSabStep);
    stand_ins_.add(machine_.table, kModelProvider);
    services_.media_backend = &backend_;
    ram().store32(0x236114, kFields);
    ram().store32(0x236118, kFields + 0x8C000);
    // Marks the first word, the last word and the word just past the region, so that a clear that
    // stops short or runs over shows. The loop variable hides the helper at() here.
    for (const std::uint32_t at : {kFields, kFields + kFieldBytes - 4, kFields + kFieldBytes}) {
      ram().store32(at, 0xFFFFFFFF);
    }
    write_guest_text(ram(), SceneState::at(SceneState::kCompletingName), "ed_c");
    ram().store32(SceneState::at(SceneState::kDisplayRefreshRequest), 1);
  }
  // Called while native_ is being initialised. It fills registry_ as a side effect and uses
  // media_, so both must stay declared before native_.
  NativeServiceHooks register_media() {
    NativeServiceHooks hooks;
    media_.register_in(registry_);
    media_.register_in(hooks);
    return hooks;
  }
  GuestRam& ram() { return machine_.ram; }

  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
  MediaServers media_;
  ReplacementFamilyRegistry registry_;
  DispatcherNativeServices native_;
  StandardSourceCallRouter router_;
  fixtures::RecordingMediaBackend backend_;
  SourceServices services_;
};

// Takes the routed path: the media server clears the fields, and the scene is committed once,
// recorded as a single "check". The table has no entry for the display routine, so a clear that
// missed the server could not pass unnoticed.
TEST_F(SceneRoutinesProduct, RoutedCompletionClearsTheFieldsNativelyAndCommitsTheScene) {
  router_.call(machine_.dispatcher(), ram(), 0x135660, 0, 0, 0, 0, &services_);
  EXPECT_EQ(backend_.events, std::vector<std::string>{"check"});
  EXPECT_EQ(ram().load32(kFields), 0u);
  EXPECT_EQ(ram().load32(kFields + kFieldBytes - 4), 0u);
  EXPECT_EQ(ram().load32(kFields + kFieldBytes), 0xFFFFFFFFu);
  EXPECT_EQ(read_guest_text(ram(), SceneState::at(SceneState::kCurrentName)), "ed_c");
  EXPECT_EQ(stand_ins_.targets(), (std::vector<std::uint32_t>{kSabStep, kModelProvider}));
}

// Here the completion is reached through the dispatcher, and the commit comes from the native
// hooks. With the display request off, the fields keep their marks.
TEST_F(SceneRoutinesProduct, CompletionOfATranslatedCallerCommitsTheScene) {
  ram().store32(SceneState::at(SceneState::kDisplayRefreshRequest), 0);
  call_guest_plain(machine_.dispatcher(), ram(), 0x135660, 0, 0, &services_);
  EXPECT_EQ(backend_.events, std::vector<std::string>{"check"});
  EXPECT_EQ(ram().load32(kFields), 0xFFFFFFFFu);
  // Without a media backend nothing is committed.
  services_.media_backend = nullptr;
  // The event list still holds the one entry of the first run, so this second completion added
  // nothing.
  call_guest_plain(machine_.dispatcher(), ram(), 0x135660, 0, 0, &services_);
  EXPECT_EQ(backend_.events, std::vector<std::string>{"check"});
}

TEST(SceneRoutinesResume, ResumesAfterEachCall) {
  // The refresh request makes the completion reach its display call, so that the return from that
  // call is covered too. The next case passes no setup and lists no display call.
  const auto completing = [](GuestRam& ram) {
    ram.store32(at(SceneState::kRequestRefresh), 1);
    ram.store32(at(SceneState::kFadeHold), 1);
    ram.store32(at(SceneState::kRequestedDescriptor), 0x250000);
  };
  // No completed descriptor is stored, because the cases using this setup stand in for 0x137308
  // and have it answer 1.
  const auto ready = [](GuestRam& ram) {
    ram.store32(kReadyReference, bits(1.0f));
    ram.store32(kProgressMargin, bits(0.5f));
    ram.store32(at(SceneState::kCompleted), 1);
    ram.store32(at(SceneState::kReadyCompare), bits(1.0f));
    ram.store32(at(SceneState::kProgressLimit), bits(10.0f));
    ram.store32(at(SceneState::kProgressValue), bits(2.0f));
  };
  // A case gives the routine, its arguments, the callees stood in for with their results, the
  // module routines that stay translated, a RAM setup and a count, which here equals the number of
  // callees listed. A callee may move between the two lists, as 0x138B30 does, to cover both ways
  // of returning from it.
  const fixtures::ResumeCase cases[] = {
      {"completion",
       0x135660,
       {},
       {{kStrcpy, {0}}, {kSabStep, {0}}, {kModelProvider, {0}}, {kClearDisplay, {0}}},
       {0x138B30},
       completing,
       4},
      {"completion ending in a resumed fade request",
       0x135660,
       {},
       {{kStrcpy, {0}}, {kSabStep, {0}}, {kModelProvider, {0}}, {0x138B30, {0}}},
       {},
       nullptr,
       4},
      {"status",
       0x135770,
       {},
       {{0x137308, {1}}, {kDecoderStatus, {1}}, {kDecoderFieldReady, {0}}, {kDecoderBusy, {0}}},
       {},
       ready,
       4},
      {"status held", 0x135738, {}, {{0x135770, {0x32}}}, {}, nullptr, 1},
      {"status held through the status",
       0x135738,
       {},
       {{0x137308, {1}}, {kDecoderStatus, {0}}, {kDecoderFieldReady, {0}}, {kDecoderBusy, {1}}},
       {0x135770},
       ready,
       4},
      {"fade out", 0x138B48, {}, {{kStopMusic, {0}}, {kStopSounds, {0}}}, {0x138B30}, nullptr, 2},
      {"fade out resumed after the fade request",
       0x138B48,
       {},
       {{0x138B30, {0}}, {kStopMusic, {0}}, {kStopSounds, {0}}},
       {},
       nullptr,
       3},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_scene_routines), std::vector<std::string>{});
}

// Enters routines at inner addresses by hand. A listed point must finish the routine from the
// frame and registers alone; an address that isn't listed must be refused with a message naming
// it.
TEST(SceneRoutinesResume, ListedPointsInsideTheRoutines) {
  fixtures::GuestMachine machine;
  register_scene_routines(machine.table);
  GuestTransaction transaction(machine.ram);

  // The completion's tail: the frame is still open and the fade words are written.
  {
    fixtures::HandRun hand(machine);
    const std::uint32_t sp = kScratchpadStackTop - 16;
    hand.context.set_w(kSp, sp);
    // The saved return address sits at sp + 8 in a 16-byte frame. The bytes 08 70 11 with a zero
    // above them read as 0x117008, the pc expected below.
    hand.memory.scratchpad[sp - kScratchpadBase + 8] = 0x08;
    hand.memory.scratchpad[sp - kScratchpadBase + 9] = 0x70;
    hand.memory.scratchpad[sp - kScratchpadBase + 10] = 0x11;
    machine.ram.store32(at(SceneState::kFadeTarget), 99);
    machine.ram.store32(at(SceneState::kFadeSoundFlag), 1);
    hand.run_translation(0x135660, 0x1356E4);
    EXPECT_EQ(machine.ram.load32(at(SceneState::kFadeTarget)), 0u);
    EXPECT_EQ(machine.ram.load32(at(SceneState::kFadeSoundFlag)), 0u);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    EXPECT_EQ(hand.context.pc, 0x117008u);
  }
  // The status' exit: v0 already holds the bits.
  {
    fixtures::HandRun hand(machine);
    const std::uint32_t sp = kScratchpadStackTop - 32;
    hand.context.set_w(kSp, sp);
    // In this 32-byte frame the return address is at sp + 16. The bytes spell 0x135748, a point
    // inside 0x135738, which calls the status.
    hand.memory.scratchpad[sp - kScratchpadBase + 16] = 0x48;
    hand.memory.scratchpad[sp - kScratchpadBase + 17] = 0x57;
    hand.memory.scratchpad[sp - kScratchpadBase + 18] = 0x13;
    hand.context.set_w(kV0, 0x12);
    hand.run_translation(0x135770, 0x135838);
    EXPECT_EQ(hand.context.w(kV0), 0x12u);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    EXPECT_EQ(hand.context.pc, 0x135748u);
  }
  transaction.commit();

  struct Case {
    std::uint32_t routine, pc;
    const char* message;
  };
  // Addresses inside a routine that are not resume points, among them 0x1356F4, the completion's
  // jump to the fade request. The message prints the routine in upper case without a prefix and
  // the address in lower case with 0x, so the texts must keep that mix.
  const Case cases[] = {
      {0x135660, 0x135664, "Translated routine 135660 cannot resume at 0x135664"},
      {0x135660, 0x1356F4, "Translated routine 135660 cannot resume at 0x1356f4"},
      {0x135770, 0x135788, "Translated routine 135770 cannot resume at 0x135788"},
      {0x135738, 0x135740, "Translated routine 135738 cannot resume at 0x135740"},
      {0x138B48, 0x138B7C, "Translated routine 138B48 cannot resume at 0x138b7c"},
  };
  for (const Case& c : cases) {
    fixtures::HandRun hand(machine);
    EXPECT_EQ(message_of([&] { hand.run_translation(c.routine, c.pc); }), c.message);
  }
}

}  // namespace
}  // namespace hq7
