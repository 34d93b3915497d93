/*
 * Tests how an optional host answers the hooks that guest routines raise, and how queries on
 * labels and pad samples read guest memory. The host hangs off SourceServices and is reached
 * either directly through PageSourceCallbacks or from translated routines by way of the native
 * services; in the second case a hook it declines goes on to the router. The label queries run
 * against a manager, script data and task laid out by hand, and changes to that idle state are
 * made inside a GuestTransaction and rolled back.
 */
#include "script/choice_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "script/progress_registry.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::RecordingRouter;

// A host that answers the addresses it was told to and records every invoke.
class RecordingChoice final : public ChoiceServices {
 public:
  struct Invoke {
    std::uint32_t address;
    std::vector<std::uint64_t> arguments;
  };
  explicit RecordingChoice(std::uint32_t accepted) : accepted_(accepted) {}

  bool accepts(std::uint32_t address) override { return address == accepted_; }
  // Copies the arguments out, since ChoiceHookCall holds just a pointer and a count while the
  // record is read after the hook has returned. The call must not be null. 0xABCD is a marker that
  // the forwarding test expects back unchanged.
  std::uint64_t invoke(GuestRam&, std::uint32_t address, const ChoiceHookCall* call) override {
    invokes.push_back(
        {address, std::vector<std::uint64_t>(call->arguments, call->arguments + call->count)});
    return 0xABCD;
  }
  // Answers yes to every feature, so that a no from PageSourceCallbacks is plainly its own answer
  // and not the host's.
  bool supports(int) override { return true; }
  bool query_renderer() override { return true; }

  std::vector<Invoke> invokes;

 private:
  std::uint32_t accepted_;
};

TEST(PageSourceCallbacks, DeclinesWithoutOuterServices) {
  GuestRam ram;
  SourceServices no_choice;
  // There are two ways to have no host: no services at all, and services whose choice_services was
  // left unset. Both must be refused alike.
  for (SourceServices* outer : {static_cast<SourceServices*>(nullptr), &no_choice}) {
    PageSourceCallbacks callbacks(outer);
    EXPECT_FALSE(callbacks.accepts(0x140000));
    EXPECT_FALSE(callbacks.supports(0));
    const ChoiceHookCall call{};
    EXPECT_EQ(message_of([&] { callbacks.invoke(ram, 0x140000, &call); }),
              "Page-end source callback unavailable");
    EXPECT_EQ(message_of([&] { callbacks.query_renderer(); }),
              "Page progress callback has no rendering responsibility");
  }
}

TEST(PageSourceCallbacks, ForwardsToTheOuterServices) {
  GuestRam ram;
  RecordingChoice host(0x140000);
  SourceServices outer;
  outer.choice_services = &host;
  PageSourceCallbacks callbacks(&outer);
  EXPECT_TRUE(callbacks.accepts(0x140000));
  EXPECT_FALSE(callbacks.accepts(0x140004));
  EXPECT_FALSE(callbacks.supports(3));
  const std::uint64_t arguments[] = {5, 6};
  const ChoiceHookCall call{arguments, 2};
  EXPECT_EQ(callbacks.invoke(ram, 0x140000, &call), 0xABCDu);
  ASSERT_EQ(host.invokes.size(), 1u);
  EXPECT_EQ(host.invokes[0].arguments, (std::vector<std::uint64_t>{5, 6}));
  // The host's invoke takes whatever address it is given, so this refusal has to come from
  // PageSourceCallbacks, with the same message as when there is no host.
  EXPECT_EQ(message_of([&] { callbacks.invoke(ram, 0x140004, &call); }),
            "Page-end source callback unavailable");
}

TEST(NoExternalChoice, DeclinesEverything) {
  GuestRam ram;
  NoExternalChoice none;
  EXPECT_FALSE(none.accepts(0x19C868));
  for (int feature = 0; feature <= 10; ++feature) EXPECT_FALSE(none.supports(feature));
  EXPECT_EQ(message_of([&] { none.invoke(ram, 0x19C868, nullptr); }),
            "Choice source callback requires an explicit service");
  EXPECT_EQ(message_of([&] { none.query_renderer(); }),
            "Choice readiness requires a real renderer");
}

// The registration routines run as translated code; their hook goes to an untranslated address.
class ChoiceServicesHooksTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kHookTarget = 0x140200;
  static constexpr std::uint32_t kName = 0x210000;

  ChoiceServicesHooksTest() : native_(NativeServiceHooks{&hooks_}) {
    register_progress_registry(machine_.table);
    machine_.parts.native_services = &native_;
    machine_.parts.router = &router_;
    machine_.ram.store8(kName, 'Z');
  }

  // Points the hook word at kHookTarget, then runs the routine as a nested call. The four
  // arguments all differ, so a recorded list shows which of them a hook site passed on.
  std::uint64_t run(std::uint32_t entry, std::uint32_t hook_word, SourceServices* services) {
    machine_.ram.store32(hook_word, kHookTarget);
    return NestedGuestCall(machine_.dispatcher(), machine_.ram, entry, kName, 0x77, 0x88, 0x99,
                           services);
  }

  // The other untranslated callees (the string compare) go to the router too.
  long hook_calls_routed() const {
    return std::count_if(
        router_.calls.begin(), router_.calls.end(),
        [](const RecordingRouter::Call& call) { return call.target == kHookTarget; });
  }

  GuestMachine machine_;
  ChoiceServicesHooks hooks_;
  DispatcherNativeServices native_;
  RecordingRouter router_;
};

TEST_F(ChoiceServicesHooksTest, HookSitesOfferTheHookWithTheirArgumentCount) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t hook_word;
    std::vector<std::uint64_t> arguments;
  };
  // The page and choice hooks get the name and the second argument, the progress hook the name
  // alone; 0x88 and 0x99 must turn up in none of the lists.
  const Case cases[] = {
      {0x19C868, ProgressRegistry::kPageHook, {kName, 0x77}},
      {0x19C910, ProgressRegistry::kChoiceHook, {kName, 0x77}},
      {0x19CB50, ProgressRegistry::kProgressHook, {kName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    RecordingChoice host(kHookTarget);
    SourceServices services;
    services.choice_services = &host;
    run(c.entry, c.hook_word, &services);
    ASSERT_EQ(host.invokes.size(), 1u);
    EXPECT_EQ(host.invokes[0].address, kHookTarget);
    EXPECT_EQ(host.invokes[0].arguments, c.arguments);
  }
  EXPECT_EQ(hook_calls_routed(), 0);
}

TEST_F(ChoiceServicesHooksTest, UnansweredHooksTakeTheirOrdinaryCourse) {
  // Accepts address 0 alone, which is not kHookTarget, so it declines the hook.
  RecordingChoice declining(0);
  SourceServices declined;
  declined.choice_services = &declining;
  SourceServices without_choice;
  for (SourceServices* services : {&declined, &without_choice}) {
    // Cleared each round so that the count of one belongs to the current services and is not a
    // running total.
    router_.calls.clear();
    run(0x19C868, ProgressRegistry::kPageHook, services);
    EXPECT_EQ(hook_calls_routed(), 1);
  }
  EXPECT_TRUE(declining.invokes.empty());
}

// Edges are the buttons newly down: previous 3 is binary 011 and pending 6 is 110, so 6 & ~3 gives
// 4. Taking the sample moves 6 into the previous buttons and clears the pending mark. The second
// call finds nothing pending and still returns 4, where working the edges out afresh would give 6
// & ~6, which is 0.
TEST(TakePadEdges, TakesThePendingSampleOnce) {
  GuestRam ram;
  const std::uint32_t pad = kPadRecords;
  ram.store16(pad + PadEdgeRecord::kPreviousButtons, 3);
  ram.store16(pad + PadEdgeRecord::kPendingButtons, 6);
  ram.store32(pad + PadEdgeRecord::kPendingSample, 1);
  EXPECT_EQ(take_pad_edges(ram, pad), 4);
  EXPECT_EQ(ram.load16(pad + PadEdgeRecord::kPreviousButtons), 6);
  EXPECT_EQ(ram.load32(pad + PadEdgeRecord::kPendingSample), 0u);
  EXPECT_EQ(take_pad_edges(ram, pad), 4);
  EXPECT_EQ(ram.load16(pad + PadEdgeRecord::kPreviousButtons), 6);
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

using fixtures::IndexedScriptData;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::write_guest_text;

class ChoiceQueriesTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kManager = 0x300100;
  static constexpr std::uint32_t kGateWord = 0x300A00;
  static constexpr std::uint32_t kReadbackWord = 0x300A10;
  static constexpr std::uint32_t kPageRecord = 0x300A20;
  static constexpr std::uint32_t kTask = 0x300C00;
  static constexpr std::uint32_t kNames = 0x210000;

  ChoiceQueriesTest() {
    sd_ = IndexedScriptData::build(ram_, ScenarioLinkBuilder()
                                             .block(ScrBlockBuilder().label("start", 0))
                                             .block(ScrBlockBuilder().label("far", 2))
                                             .build());
    far_ = sd_.label_id(ram_, 1, "far");
    ram_.store32(kManagerAddressWord, kManager);
    ram_.store32(kManager + ManagerRecord::kScriptData, sd_.script_data);
    ram_.store32(kManager + ManagerRecord::kButtonSequenceRecord, kGateWord);
    ram_.store32(kManager + ManagerRecord::kReadbackContext, kReadbackWord);
    // Non-zero is part of the idle state: the readback case below stores 0 here and the query then
    // says no.
    ram_.store32(kReadbackWord, 1);
    ram_.store32(kManager + ManagerRecord::kPageRecord, kPageRecord);
    ram_.store32(sd_.script_data + ScriptDataRecord::kCurrentLabel, far_);
    write_guest_text(ram_, kNames, "far");
    // Sets up option 1, one 4-byte entry into each table: block 1 and the name of the label that
    // far_ stands for.
    ram_.store32(kTask + ChoiceTaskOptions::kBlocks + 4, 1);
    ram_.store32(kTask + ChoiceTaskOptions::kLabelNames + 4, kNames);
  }
  // Sets one bit in the label's 8-byte history entry and keeps the others. Word 1, bit 24 lands at
  // history_table + 8 * far_ + 4 with mask 0x01000000.
  void set_bit(std::uint32_t word, std::uint32_t bit) {
    const std::uint32_t address = sd_.history_table + 8 * far_ + 4 * word;
    ram_.store32(address, ram_.load32(address) | (1u << bit));
  }

  GuestRam ram_;
  IndexedScriptData sd_;
  std::uint32_t far_ = 0;
};

TEST_F(ChoiceQueriesTest, CurrentLabelUnmarkedNeedsAnIdleManager) {
  EXPECT_TRUE(current_label_unmarked(ram_));
  const std::pair<const char*, std::function<void()>> busy[] = {
      {"record scope", [&] { ram_.store32(kManager + 812, 1); }},
      {"gate busy", [&] { ram_.store32(kGateWord, 1); }},
      {"no readback", [&] { ram_.store32(kReadbackWord, 0); }},
      {"line limit", [&] { ram_.store32(kPageRecord + 4, 1); }},
      {"page hold", [&] { ram_.store32(kManager + 1856, 1); }},
      {"gate", [&] { ram_.store32(kManager + 1860, 1); }},
      {"auto advance", [&] { ram_.store32(kManager + 2056, 1); }},
      {"label left at gate", [&] { set_bit(1, 24); }},
  };
  for (const auto& [what, make_busy] : busy) {
    SCOPED_TRACE(what);
    // Undoing each change leaves the manager idle again, so each case fails on its own condition
    // and not on one left over.
    GuestTransaction transaction(ram_);
    make_busy();
    EXPECT_FALSE(current_label_unmarked(ram_));
    transaction.rollback();
  }
}

// The steps build on each other: bit 28 of word 0 dims the option, then bit 24 of word 1 overrides
// it while the first bit is still set.
TEST_F(ChoiceQueriesTest, OptionDimmedWhenItsLabelWasLeftButNotAtAGate) {
  EXPECT_FALSE(choice_option_dimmed(ram_, kManager, kTask, 1));
  GuestTransaction transaction(ram_);
  set_bit(0, 28);
  EXPECT_TRUE(choice_option_dimmed(ram_, kManager, kTask, 1));
  set_bit(1, 24);
  EXPECT_FALSE(choice_option_dimmed(ram_, kManager, kTask, 1));
  // Overwrites the text in place, so the task's name pointer still holds but leads to a label the
  // block lacks. That is an error, not an undimmed option.
  write_guest_text(ram_, kNames, "nowhere");
  EXPECT_EQ(message_of([&] { choice_option_dimmed(ram_, kManager, kTask, 1); }),
            "10f820 requires a present label: null bucket");
  transaction.rollback();
}

}  // namespace
}  // namespace hq7
