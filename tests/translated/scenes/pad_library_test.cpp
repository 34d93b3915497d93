/*
 * Runs the guest pad routines on a test machine and checks v0, the words they store and the pad
 * records they leave. Tests plant samples, masks or owner requests in guest RAM, make a call and
 * read the record back. Translated routines, the native take_pad_edges and the manager input
 * family work on the same record, so their answers can be compared directly. Taking edges consumes
 * the pending sample, so the order of reads within a test matters. Later tests drive frames and
 * loop ticks through the ownership step, then enter routines at return addresses and at an invalid
 * pc.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/pad_driver.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_loop_tick.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/pad_record.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "script/choice_services.h"
#include "translated/engine/engine_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::PadDriverMachine;
using P = PadRecord;

constexpr std::uint32_t kPort0 = P::record(0);
constexpr std::uint32_t kPort1 = P::record(1);
// The two outputs are adjacent halfwords, so a 32-bit store at kOut would also change kOutB, where
// the table test keeps a marker.
constexpr std::uint32_t kOut = 0x301000;
constexpr std::uint32_t kOutB = 0x301002;

// What a reader hands back, compared as one value: v0, which the cases below expect to be 0 for a
// disconnected or refused port and 1 otherwise, and the 16-bit button mask.
struct Result {
  std::uint64_t v0;
  std::uint16_t value;
  friend bool operator==(const Result&, const Result&) = default;
};

// Googletest finds this by argument-dependent lookup when an expectation fails; without it the
// message would show the struct's raw bytes.
void PrintTo(const Result& r, std::ostream* os) { *os << "{" << r.v0 << ", " << r.value << "}"; }

// The manager input family's pad entries with their edge hook on the native twin.
class TwinHooks final : public ManagerInputHooks {
 public:
  std::uint16_t take_pad_edges(GuestRam& ram, std::uint32_t record) override {
    // The qualified name is needed: inside the class the member hides the free function of the
    // same name, and an unqualified call would recurse without end.
    return hq7::take_pad_edges(ram, record);
  }
  bool current_label_unmarked(GuestRam&) override { return true; }
  std::uint64_t run_glyph_fade_command(const RoutedCall&) override { return 0; }
};

class PadLibraryTest : public ::testing::Test {
 protected:
  // The body runs after the members are constructed, so router_ already exists when its address is
  // handed to the machine.
  PadLibraryTest() { machine_.parts.router = &router_; }

  GuestRam& ram() { return machine_.ram; }
  // Goes through the machine's dispatcher by routine address and returns the guest's v0; any mask
  // is left in guest RAM for the caller to load.
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0) {
    return call_guest_plain(machine_.dispatcher(), ram(), routine, a0, a1, nullptr);
  }
  // Hands the call straight to entries_ instead of letting the dispatcher choose an
  // implementation, so the result is the family's own. The arguments match those of run, which
  // lets both paths share one expectation.
  std::uint64_t family(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const RoutedCall routed{dispatcher, router_, ram(),
                            SourceCall{routine, a0, a1, 0, 0, nullptr, nullptr}};
    return entries_.call(routed);
  }
  // A sample waiting in port 0's record.
  void sample(std::uint16_t buttons, std::uint16_t previous) {
    ram().store32(kPort0 + P::kConnected, 1);
    ram().store16(kPort0 + P::kSample, buttons);
    ram().store16(kPort0 + P::kPreviousSample, previous);
    ram().store32(kPort0 + P::kPendingSample, 1);
  }
  // Leaves the previous sample as the last reader wrote it, so the next edges are measured against
  // what that reader consumed.
  void new_sample(std::uint16_t buttons) {
    ram().store16(kPort0 + P::kSample, buttons);
    ram().store32(kPort0 + P::kPendingSample, 1);
  }

  PadDriverMachine machine_;
  fixtures::RecordingRouter router_;
  // Declared before entries_, which is given its address: the hooks are constructed first and
  // destroyed last.
  TwinHooks hooks_;
  ManagerInputEntries entries_{&hooks_};
};

// Every reader of newly pressed buttons, translated, native twin and family alike: a sample's new
// buttons are reported to every reader of the frame, and once only for a button held on.
TEST_F(PadLibraryTest, NewlyPressedButtonsReadAlikeEverywhere) {
  using Reader = std::function<Result()>;
  // 15F168 takes the port in a0 and the destination in a1, while 15FE30 takes only the
  // destination, in a0.
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"translated 15F168",
       [&] {
         return Result{run(0x15F168, 0, kOut), ram().load16(kOut)};
       }},
      {"translated 15FE30",
       [&] {
         return Result{run(0x15FE30, kOut), ram().load16(kOut)};
       }},
      {"native twin",
       [&] {
         // The twin returns the mask itself and has no v0, so a fixed 1 is filled in to fit the
         // shared expectation.
         return Result{1, take_pad_edges(ram(), kPort0)};
       }},
      {"family 15F168",
       [&] {
         return Result{family(0x15F168, 0, kOut), ram().load16(kOut)};
       }},
      {"family 15FE30",
       [&] {
         return Result{family(0x15FE30, kOut), ram().load16(kOut)};
       }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    // Buttons 0x2010 against a previous 0x0010 leave 0x2000 as newly pressed. Writing the previous
    // sample here also gives each reader the same start, whatever the reader before it left in the
    // shared record.
    sample(0x2010, 0x0010);
    EXPECT_EQ(read(), (Result{1, 0x2000}));
    // No sample is pending any more, so this answer comes from the mask kept in the record, not
    // from a new comparison, which would give 0.
    EXPECT_EQ(read(), (Result{1, 0x2000}));
    // The first read copied the sample into the previous one and cleared the pending flag; the
    // second changed neither.
    EXPECT_EQ(ram().load16(kPort0 + P::kPreviousSample), 0x2010);
    EXPECT_EQ(ram().load32(kPort0 + P::kPendingSample), 0u);
    // The same buttons arrive again: 0x2010 against a previous 0x2010 leaves nothing new, and the
    // kept mask is replaced by 0.
    new_sample(0x2010);
    EXPECT_EQ(read(), (Result{1, 0}));
  }
}

// Table of reads by port and owner. A refused port 0 read gives v0 0 and stores 0 in its outputs,
// whereas a disconnected record gives v0 0 but still stores its held mask. Port 1, and port 0
// through 15F040, are read whoever the owner is.
TEST_F(PadLibraryTest, ReadersPortsAndOwner) {
  struct Case {
    const char* name;
    std::function<void(GuestRam&)> prepare;
    std::uint32_t routine;
    std::uint32_t a0;
    std::uint32_t a1;
    Result held;      // v0 and the word at kOut
    std::uint16_t b;  // the word at kOutB
  };
  // The four masks differ, so a read from the wrong port or the wrong field shows up in the
  // result. No sample is made pending, so the newly pressed buttons come from the kept masks.
  const auto connected = [](GuestRam& ram) {
    ram.store32(kPort0 + P::kConnected, 1);
    ram.store16(kPort0 + P::kHeldButtons, 0x0120);
    ram.store16(kPort0 + P::kNewlyPressed, 0x0020);
    ram.store32(kPort1 + P::kConnected, 1);
    ram.store16(kPort1 + P::kHeldButtons, 0x0444);
    ram.store16(kPort1 + P::kNewlyPressed, 0x0004);
  };
  // Same records with owner 5 in the owner word; the port 0 readers at 15FDE0, 15FE30 and 15FEC8
  // must then refuse.
  const auto owned = [connected](GuestRam& ram) {
    connected(ram);
    ram.store32(P::kOwnerWord, 5);
  };
  const std::vector<Case> cases = {
      {"disconnected record stores held",
       [](GuestRam& ram) { ram.store16(kPort0 + P::kHeldButtons, 0x1234); },
       0x15F040,
       0,
       kOut,
       {0, 0x1234},
       0xEEEE},
      {"held of port 0", connected, 0x15FDE0, kOut, 0, {1, 0x0120}, 0xEEEE},
      {"both of port 0", connected, 0x15FEC8, kOut, kOutB, {1, 0x0120}, 0x0020},
      {"held of port 1", connected, 0x1600F8, kOut, 0, {1, 0x0444}, 0xEEEE},
      {"both of port 1", connected, 0x1601E0, kOut, kOutB, {1, 0x0444}, 0x0004},
      {"owner 5: held of port 0", owned, 0x15FDE0, kOut, 0, {0, 0}, 0xEEEE},
      {"owner 5: edges of port 0", owned, 0x15FE30, kOut, 0, {0, 0}, 0xEEEE},
      {"owner 5: both of port 0", owned, 0x15FEC8, kOut, kOutB, {0, 0}, 0},
      {"owner 5: held of port 1", owned, 0x1600F8, kOut, 0, {1, 0x0444}, 0xEEEE},
      {"owner 5: both of port 1", owned, 0x1601E0, kOut, kOutB, {1, 0x0444}, 0x0004},
      {"owner 5: port 0 read directly", owned, 0x15F040, 0, kOut, {1, 0x0120}, 0xEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each row keeps an owner word or mask set by one case out of the next.
    PadDriverMachine machine;
    c.prepare(machine.ram);
    // The marker separates a stored 0 from no store: a refused 15FEC8 must put 0 in both words,
    // while a routine with one output must leave 0xEEEE at kOutB.
    machine.ram.store16(kOut, 0xEEEE);
    machine.ram.store16(kOutB, 0xEEEE);
    const std::uint64_t v0 =
        call_guest_plain(machine.dispatcher(), machine.ram, c.routine, c.a0, c.a1, nullptr);
    EXPECT_EQ((Result{v0, machine.ram.load16(kOut)}), c.held);
    EXPECT_EQ(machine.ram.load16(kOutB), c.b);
  }
}

// Port 1's newly pressed buttons through the game's own pad routines: a pending sample is taken,
// and the kept mask is read again while no new sample comes; the port is read whoever owns port 0.
TEST(PadPortOne, NewlyPressedButtonsOfPortOneAreTakenOnceAndKept) {
  PadDriverMachine machine;
  GuestRam& ram = machine.ram;
  // Owner 5 would make the port 0 readers refuse, so a success below shows that this routine does
  // not depend on the owner.
  ram.store32(P::kOwnerWord, 5);
  ram.store32(kPort1 + P::kConnected, 1);
  ram.store16(kPort1 + P::kSample, 0x0050);
  ram.store16(kPort1 + P::kPreviousSample, 0x0010);
  ram.store32(kPort1 + P::kPendingSample, 1);
  // The first pass takes the pending sample, 0x0050 against 0x0010 giving 0x0040. The second finds
  // none pending and must return the kept 0x0040; the marker rewritten each time proves that it
  // stores again.
  for (int read = 0; read < 2; ++read) {
    ram.store16(kOut, 0xEEEE);
    EXPECT_EQ(call_guest_plain(machine.dispatcher(), ram, 0x160148, kOut, 0, nullptr), 1u);
    EXPECT_EQ(ram.load16(kOut), 0x0040) << read;
    EXPECT_EQ(ram.load32(kPort1 + P::kPendingSample), 0u);
    EXPECT_EQ(ram.load16(kPort1 + P::kPreviousSample), 0x0050);
  }
  // Port 0's record is not touched.
  EXPECT_EQ(ram.load16(kPort0 + P::kNewlyPressed), 0u);
}

TEST_F(PadLibraryTest, LogicalPortsResolveThroughTheTable) {
  // Holds the port passed by address to 15ECE0, which reads it and also writes the resolved port
  // back.
  constexpr std::uint32_t kPortWord = 0x301010;
  // Entry 3 of the table, four bytes per entry, now maps to port 1. Port 0x13 looks it up and
  // gives 1, while 0x03, without the 0x10 bit, comes back as 3 although the same entry is set.
  ram().store32(P::kLogicalPorts + 4 * 3, 1);
  EXPECT_EQ(run(0x15F9E0, 0x13), 1u);
  EXPECT_EQ(run(0x15F9E0, 0x03), 3u);
  ram().store32(kPortWord, 0x13);
  // One call has two results: the record's address in v0 and the word changed from 0x13 to 1.
  EXPECT_EQ(run(0x15ECE0, kPortWord), kPort1);
  EXPECT_EQ(ram().load32(kPortWord), 1u);
  // Logical port 0x13 reads port 1's record.
  ram().store32(kPort1 + P::kConnected, 1);
  ram().store16(kPort1 + P::kHeldButtons, 0x0808);
  EXPECT_EQ(run(0x15F040, 0x13, kOut), 1u);
  EXPECT_EQ(ram().load16(kOut), 0x0808);
  // The owner test: any port but 0 is free; port 0 only for its owner.
  EXPECT_EQ(run(0x175E70, 7, 0x13), 1u);
  // Here a0 is the owner to test and a1 the port. Until the owner word is set below, 0 passes and
  // 5 is refused; storing 5 swaps the two answers.
  EXPECT_EQ(run(0x175E70, 0, 0), 1u);
  EXPECT_EQ(run(0x175E70, 5, 0), 0u);
  ram().store32(P::kOwnerWord, 5);
  EXPECT_EQ(run(0x175E70, 5, 0), 1u);
  EXPECT_EQ(run(0x175E70, 0, 0), 0u);
}

// The resets of port 1 through its logical port, every field of the record distinct first.
TEST_F(PadLibraryTest, ResetsTouchOnlyTheirFields) {
  // One store expected of a reset: an offset in the record, a width in bytes and the value.
  struct Store {
    std::uint32_t offset;
    std::uint32_t width;
    std::uint32_t value;
  };
  struct Case {
    std::uint32_t routine;
    std::vector<Store> stores;
  };
  const std::uint32_t a = P::kRepeatA;
  const std::uint32_t b = P::kRepeatB;
  // Every 16-bit field of the record holds its own value before the reset.
  const auto filled = [](std::uint32_t offset) { return 0x0101 * (offset / 2 + 1); };
  // Expected stores for each routine. A value given as filled(...) is a copy of another field as
  // it stood before the reset: 15F120 moves each sample into its previous one, and the repeat
  // resets copy +16 to +18. The last routine writes only two words of the second repeat block.
  const std::vector<Case> cases = {
      {0x15F120,
       {{P::kPort, 4, 1},
        {P::kPreviousSample, 2, filled(P::kSample)},
        {P::kSecondPrevious, 2, filled(P::kSecondSample)},
        {P::kSecondPending, 4, 0},
        {P::kPendingSample, 4, 0},
        {P::kSecondNewlyPressed, 2, 0},
        {P::kNewlyPressed, 2, 0}}},
      {0x15F3E0,
       {{a, 4, 0}, {a + 8, 4, 1}, {a + 18, 2, filled(a + 16)}, {a + 20, 2, 0}, {a + 4, 4, 1}}},
      {0x15F4E8,
       {{b, 4, 0}, {b + 8, 4, 1}, {b + 18, 2, filled(b + 16)}, {b + 20, 2, 0}, {b + 4, 4, 1}}},
      {0x15F528, {{b + 8, 4, 1}, {b + 4, 4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    PadDriverMachine machine;
    GuestRam& ram = machine.ram;
    // Maps logical port 0 to port 1, so the 0x10 passed below must land in port 1's record and not
    // in port 0's.
    ram.store32(P::kLogicalPorts, 1);
    for (std::uint32_t offset = 0; offset < P::kSize; offset += 2) {
      ram.store16(kPort1 + offset, static_cast<std::uint16_t>(filled(offset)));
    }
    // The image is taken before the call and the listed stores are laid over it, so a byte missing
    // from the list is expected to keep its old value.
    std::vector<std::uint8_t> expected(ram.bytes().begin(), ram.bytes().end());
    for (const Store& s : c.stores) {
      for (std::uint32_t i = 0; i < s.width; ++i) {
        // Guest RAM is little-endian: a 4-byte store of 1 becomes 01 00 00 00.
        expected[kPort1 + s.offset + i] = static_cast<std::uint8_t>(s.value >> (8 * i));
      }
    }
    call_guest_plain(machine.dispatcher(), ram, c.routine, 0x10, 0, nullptr);
    // Comparing byte by byte over the whole record catches a store that is too wide as well as one
    // that is missing.
    for (std::uint32_t offset = 0; offset < P::kSize; ++offset) {
      ASSERT_EQ(ram.load8(kPort1 + offset), expected[kPort1 + offset]) << "at +" << offset;
    }
    ASSERT_EQ(ram.load32(kPort0), 0u);
  }
}

// The frame's input feeds port 0 and runs the ownership step: the object step runs after the
// first read; owner 5 wins over 6; a change resets port 0's edges and repeats in that frame.
TEST(PadOwnership, TheFramesInputRunsTheOwnershipStep) {
  PadDriverMachine machine;
  GuestRam& ram = machine.ram;
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  fixtures::PadDriver driver(dispatcher, ram);
  // Reading edges is not neutral: it consumes the pending sample, so each call settles what the
  // next frame is compared with.
  const auto edges = [&] { return take_pad_edges(ram, kPort0); };

  driver.feed(0x0010);
  EXPECT_EQ(fixtures::read_trace(ram),
            (std::vector<std::uint32_t>{PadDriverMachine::kObjectStepMark, 0x0010}));
  EXPECT_EQ(edges(), 0x0010);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 0u);

  ram.store32(P::request_word(5), 1);
  ram.store32(P::request_word(6), 1);
  // Set to 7 so that the restart to 1 is visible.
  ram.store32(kPort0 + P::kRepeatB + P::Repeat::kCounter, 7);
  driver.feed(0x2010);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 5u);
  // The change took the pending sample as seen: nothing newly pressed, the repeat restarted.
  EXPECT_EQ(edges(), 0);
  // With 0x2010 stored as previous, the 0x2000 that arrived during the change is not reported as
  // new in a later frame either.
  EXPECT_EQ(ram.load16(kPort0 + P::kPreviousSample), 0x2010);
  EXPECT_EQ(ram.load32(kPort0 + P::kRepeatB + P::Repeat::kCounter), 1u);

  // No change while owner 5 keeps its request: the sample's edges stay.
  ram.store32(P::request_word(6), 0);
  // Compared with the 0x2010 taken at the last change, 0x2030 adds 0x0020.
  driver.feed(0x2030);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 5u);
  EXPECT_EQ(edges(), 0x0020);

  // Owner 6 alone takes over from 5.
  ram.store32(P::request_word(5), 0);
  ram.store32(P::request_word(6), 1);
  // 0x0040 is new in this sample, but the move from owner 5 to 6 resets the edges, so it is not
  // reported.
  driver.feed(0x2070);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 6u);
  EXPECT_EQ(edges(), 0);

  // With no request left the owner falls back to 0. That is a change too, so the 0x0080 new in
  // 0x20F0 is dropped and the planted repeat output is cleared.
  ram.store32(P::request_word(6), 0);
  ram.store32(kPort0 + P::kRepeatA + P::Repeat::kOutput, 0x40);
  driver.feed(0x20F0);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 0u);
  EXPECT_EQ(edges(), 0);
  EXPECT_EQ(ram.load16(kPort0 + P::kRepeatA + P::Repeat::kOutput), 0);
  // The edge reset also stores the resolved port number, which is 0 for this record.
  EXPECT_EQ(ram.load32(kPort0 + P::kPort), 0u);

  // The two frames are fed without a read between them. Bit 0x0001 is in neither 0x00F0 nor the
  // earlier 0x20F0, so it counts as new whichever of them was taken last.
  driver.feed(0x00F0);
  driver.feed(0x0001);
  EXPECT_EQ(edges(), 0x0001);
}

// Whole ticks of the main loop with the pad library translated: each frame with input runs the
// ownership step after the sample is written; a change of owner resets port 0 in that frame.
TEST(PadOwnership, EachTickWithInputRunsTheOwnershipStep) {
  using fixtures::SyntheticManager;
  // The callback adds the manager's translated routines and the synthetic manager's own entries to
  // the function table, which a whole tick needs besides the pad library.
  PadDriverMachine machine([](TranslatedFunctionTable& table) {
    register_manager(table);
    SyntheticManager::register_stand_ins(table, false, true);
  });
  GuestRam& ram = machine.ram;
  ReplacementFamilyRegistry registry;
  ManagerOps manager_ops;
  ManagerInputEntries input_entries;
  registry.add(FamilySlot::kManagerOps, manager_ops);
  registry.add(FamilySlot::kManagerInputEntries, input_entries);
  StandardSourceCallRouter router(registry);
  machine.parts.router = &router;
  SyntheticManager::build(ram);
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  std::mutex mutex;
  const auto tick = [&](std::uint16_t buttons) {
    // Zeroing the trace's first word restarts it, so the entries read after the run belong to this
    // tick alone.
    ram.store32(fixtures::kTraceBase, 0);
    TickRequest request;
    request.manager = SyntheticManager::kManager;
    request.input = ChoiceInput{};
    request.input->buttons = buttons;
    GuestLoopTick(dispatcher).run(mutex, ram, request);
    const std::vector<std::uint32_t> trace = fixtures::read_trace(ram);
    EXPECT_GE(trace.size(), 2u);
    // EXPECT_GE reports but does not stop, so this test keeps the two indexes in range when the
    // trace is too short.
    if (trace.size() >= 2) {
      EXPECT_EQ(trace[0], PadDriverMachine::kObjectStepMark);
      EXPECT_EQ(trace[1], buttons);
    }
  };
  tick(0x0010);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 0u);
  ram.store32(P::request_word(5), 1);
  ram.store32(P::request_word(6), 1);
  tick(0x2010);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 5u);
  // The test has not read the edges itself, so the cleared flag and the previous sample 0x2010
  // were left by the tick.
  EXPECT_EQ(ram.load32(kPort0 + P::kPendingSample), 0u);
  EXPECT_EQ(ram.load16(kPort0 + P::kPreviousSample), 0x2010);
  ram.store32(P::request_word(5), 0);
  ram.store32(P::request_word(6), 0);
  // A bit that no tick here sends; finding 0 afterwards shows that the return to owner 0 cleared
  // the mask.
  ram.store16(kPort0 + P::kNewlyPressed, 0x0100);
  tick(0x2030);
  EXPECT_EQ(ram.load32(P::kOwnerWord), 0u);
  EXPECT_EQ(ram.load32(kPort0 + P::kPendingSample), 0u);
  EXPECT_EQ(ram.load16(kPort0 + P::kNewlyPressed), 0);
  // The owner stays 0, so nothing is reset: 0x2031 against 0x2030 leaves 0x0001 for the native
  // reader.
  tick(0x2031);
  EXPECT_EQ(take_pad_edges(ram, kPort0), 0x0001);
}

// The dispatcher's pointer hooks act on the translated reader at the choice and menu sites.
TEST(PadOwnership, PointerHooksAddTheConfirmButtonAfterTheTranslatedRead) {
  constexpr std::uint32_t kCount = 0x301020;
  struct Case {
    const char* name;
    std::uint32_t site;
    ChoiceInput input;
  };
  ChoiceInput choice;
  choice.choice_click = true;
  ChoiceInput menu;
  menu.menu_index = 0;
  menu.menu_click = true;
  // The same routine is called from two sites, and each site is paired with the kind of click that
  // its hook answers.
  for (const Case& c :
       {Case{"choice confirm", 0x11E780, choice}, Case{"menu list", 0x1A1EE0, menu}}) {
    SCOPED_TRACE(c.name);
    PadDriverMachine machine;
    DispatcherNativeServices native;
    machine.parts.native_services = &native;
    // The port is connected but holds no buttons, so the 0x2000 expected at kOut cannot come from
    // the pad record.
    machine.ram.store32(kPort0 + P::kConnected, 1);
    machine.ram.store32(kCount, 1);
    SourceServices services;
    // The pointer stays valid during the run, since the list that holds the cases lives as long as
    // the loop.
    services.input = &c.input;
    fixtures::HandRun run(machine);
    run.memory.services = &services;
    run.context.set_w(kA0, kOut);
    run.context.set_w(kS0, kCount);
    run.call(0x15FE30, c.site);
    EXPECT_EQ(machine.ram.load16(kOut), 0x2000);
    EXPECT_EQ(run.context.w(kV0), 1u);
  }
}

TEST(PadLibraryResume, EachRoutineResumesAtItsReturnAddresses) {
  const auto owner_free = [](GuestRam& ram) { ram.store32(kPort0 + P::kConnected, 1); };
  const auto requests = [](GuestRam& ram) { ram.store32(P::request_word(6), 1); };
  const std::vector<std::uint32_t> readers = {0x15ECE0, 0x15F9E0};
  // Each row names a routine, its arguments, the calls it makes in order with the value each
  // returns, a preparation of RAM and, last, a number equal to the calls listed. An owner test
  // returning 0 ends the routine after one call. A request for owner 6 takes the ownership step
  // from two calls to five, the three extra ones being the resets.
  const fixtures::ResumeCase cases[] = {
      {"record of a port word", 0x15ECE0, {kOut}, {{0x15F9E0, {0}}}, {}, nullptr, 1},
      {"held",
       0x15F040,
       {0, kOut},
       {{0x15ECE0, {static_cast<std::int32_t>(kPort0)}}},
       {},
       owner_free,
       1},
      {"newly pressed",
       0x15F168,
       {0, kOut},
       {{0x15ECE0, {static_cast<std::int32_t>(kPort0)}}},
       {},
       owner_free,
       1},
      {"edge reset",
       0x15F120,
       {0},
       {{0x15ECE0, {static_cast<std::int32_t>(kPort0)}}},
       {},
       nullptr,
       1},
      {"owner test", 0x175E70, {0, 0}, {{0x15F9E0, {0}}}, {}, nullptr, 1},
      {"owner's held", 0x15FDE0, {kOut}, {{0x175E70, {1}}, {0x15F040, {1}}}, {}, nullptr, 2},
      {"owner's both",
       0x15FEC8,
       {kOut, kOutB},
       {{0x175E70, {1}}, {0x15F040, {1}}, {0x15F168, {1}}},
       {},
       nullptr,
       3},
      {"port 1's newly pressed",
       0x160148,
       {kOut},
       {{0x175E70, {1}}, {0x15F168, {1}}},
       {},
       nullptr,
       2},
      {"port 1's newly pressed refused", 0x160148, {kOut}, {{0x175E70, {0}}}, {}, nullptr, 1},
      {"port 1's both",
       0x1601E0,
       {kOut, kOutB},
       {{0x175E70, {1}}, {0x15F040, {1}}, {0x15F168, {1}}},
       {},
       nullptr,
       3},
      {"ownership with a change",
       0x175D98,
       {},
       {{0x15F040, {1}}, {0x16FC00, {0}}, {0x15F120, {0}}, {0x15F3E0, {0}}, {0x15F4E8, {0}}},
       {},
       requests,
       5},
      {"ownership without one", 0x175D98, {}, {{0x15F040, {1}}, {0x16FC00, {0}}}, {}, nullptr, 2},
      {"held through the library", 0x15F040, {0x10, kOut}, {}, readers, owner_free, 0},
  };
  // The check returns a list of fault texts; comparing it with an empty list prints the faults
  // themselves on failure.
  EXPECT_EQ(fixtures::resume_faults(cases, register_pad_library), std::vector<std::string>{});
}

// A pc that is neither a routine's entry nor the return address of one of its calls (a damaged
// resume) is refused before the routine touches anything, as every other routine does.
TEST(PadLibraryResume, AnUnknownResumePointIsRefusedUnchanged) {
  fixtures::GuestMachine machine;
  register_pad_library(machine.table);
  const std::uint32_t routines[] = {0x15ECE0, 0x15F040, 0x15F120, 0x15F168, 0x15F3E0,
                                    0x15F4E8, 0x15F528, 0x15FDE0, 0x15FE30, 0x15FEC8,
                                    0x1600F8, 0x160148, 0x1601E0, 0x175D98, 0x175E70};
  for (const std::uint32_t routine : routines) {
    SCOPED_TRACE(std::to_string(routine));
    const std::vector<std::uint8_t> before(machine.ram.bytes().begin(), machine.ram.bytes().end());
    fixtures::HandRun hand(machine);
    char expected[64];
    // The routine is printed as six upper-case digits and the pc in lower case, so 15ECE0 gives
    // "Translated routine 15ECE0 cannot resume at 0x15ece4".
    std::snprintf(expected, sizeof expected, "Translated routine %06X cannot resume at 0x%x",
                  routine, routine + 4);
    EXPECT_EQ(fixtures::message_of([&] { hand.run_translation(routine, routine + 4); }), expected);
    // Compares the whole of guest RAM, not just the pad records.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine.ram.bytes().begin()));
  }
}

}  // namespace
}  // namespace hq7
