#include "guest/source_call_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_access.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router_tables.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;

// A family that notes each question and each call in a shared log.
class RecordingFamily final : public ReplacementFamily {
 public:
  RecordingFamily(std::string name, std::set<std::uint32_t> targets, std::vector<std::string>& log)
      : name_(std::move(name)), targets_(std::move(targets)), log_(log) {}

  // Logs the question before looking the target up, so a family that declines still leaves its
  // mark and the log shows the full order of asking.
  bool handles(std::uint32_t target) const override {
    log_.push_back(name_ + "?");
    return targets_.count(target) != 0;
  }
  std::uint64_t call(const RoutedCall& call) override {
    log_.push_back(name_ + "!");
    // Stored before serve runs: when serve routes back into this family, last ends up holding the
    // arguments of the innermost call.
    last = call.args;
    return serve ? serve(call) : result;
  }

  std::uint64_t result = 0;
  // When set, it answers in place of the fixed result.
  std::function<std::uint64_t(const RoutedCall&)> serve;
  SourceCall last;

 private:
  std::string name_;
  std::set<std::uint32_t> targets_;
  std::vector<std::string>& log_;
};

// A native server that answers through a function.
class StandInServer final : public SourceCallServer {
 public:
  explicit StandInServer(std::function<std::uint64_t(const RoutedCall&)> serve)
      : serve_(std::move(serve)) {}
  std::uint64_t call(const RoutedCall& call) override {
    // Counted before the answer is formed, so a test can prove the server ran even where the
    // router discards its answer.
    ++calls;
    return serve_(call);
  }
  int calls = 0;

 private:
  std::function<std::uint64_t(const RoutedCall&)> serve_;
};

constexpr std::uint32_t kMainLoop = 0x113148;
constexpr std::uint32_t kUnknown = 0x10A498;

// Answers a0 + 1 and notes its stack pointer in v1's place in guest memory.
std::uint64_t stand_in_main_loop(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // No frame is reserved first, so the stored value is the stack pointer exactly as the router set
  // it up.
  g.store32(0x200000, g.sp());
  ctx.set_w(kV0, ctx.w(kA0) + 1);
  return g.ret();
}

// The router is built on the registry, so registry_ has to be declared before router_. The
// constructor body runs after the members exist, which makes it the place to hand the router's
// address to the machine.
class SourceCallRouterTest : public ::testing::Test {
 protected:
  SourceCallRouterTest() { machine_.parts.router = &router_; }

  // Enters the router as native code would: the final nullptr says that no guest run is calling,
  // so there is no scratchpad to reach.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    return router_.call(dispatcher, machine_.ram, target, a0, a1, a2, a3, nullptr);
  }

  GuestMachine machine_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_{registry_};
  std::vector<std::string> log_;
};

TEST_F(SourceCallRouterTest, AsksFamiliesInTheirFixedOrderAfterEveryTable) {
  // The claims overlap on purpose. 0x300000 is claimed by screen and manager, and 0x300004 by
  // manager and page, so the result tells which came first. Screen also claims two table
  // addresses, so an empty log there proves that it was not asked.
  RecordingFamily screen("screen", {0x300000, 0x1160D0, 0x11E828}, log_);
  RecordingFamily manager("manager", {0x300000, 0x300004}, log_);
  RecordingFamily page("page", {0x300004, 0x300008, kMainLoop}, log_);
  // Registered out of order: the slots decide.
  registry_.add(FamilySlot::kPageControl, page);
  registry_.add(FamilySlot::kScreenTaskServices, screen);
  registry_.add(FamilySlot::kManagerOps, manager);
  screen.result = 1;
  manager.result = 2;
  page.result = 3;

  struct Case {
    std::uint32_t target;
    std::uint64_t result;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {0x300000, 1, {"screen?", "screen!"}},
      {0x300004, 2, {"screen?", "manager?", "manager!"}},
      {0x300008, 3, {"screen?", "manager?", "page?", "page!"}},
      // Tables come before every family.
      {0x1160D0, 0, {}},
      {0x11E828, 1, {}},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(route(c.target), c.result) << std::hex << c.target;
    EXPECT_EQ(log_, c.asked) << std::hex << c.target;
  }

  // A member of the translated route set runs as its translation on a nesting level's stack
  // before any family is asked; without a translation it is no member.
  log_.clear();
  // No translation is registered yet, so the call falls through to page, whose fixed result is 3.
  // Once the translation is in the table, the same call gives 41 + 1 = 42 and the log stays empty.
  EXPECT_EQ(route(kMainLoop, 41), 3u);
  EXPECT_EQ(log_, (std::vector<std::string>{"screen?", "manager?", "page?", "page!"}));
  machine_.table.add(kMainLoop, stand_in_main_loop);
  log_.clear();
  EXPECT_EQ(route(kMainLoop, 41), 42u);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(machine_.ram.load32(0x200000), nested_stack_top(1));
}

TEST_F(SourceCallRouterTest, RefusesWhatNothingServes) {
  // The address in the message is padded to eight hex digits, as the short address 0x8 below shows
  // best.
  EXPECT_EQ(message_of([&] { route(kUnknown); }), "Unrecovered source function 0x0010a498");
  // Just past the script data range.
  EXPECT_EQ(message_of([&] { route(0x10FACC); }), "Unrecovered source function 0x0010facc");
  EXPECT_EQ(message_of([&] { route(0x8); }), "Unrecovered source function 0x00000008");
  EXPECT_THROW(route(kUnknown), std::runtime_error);
}

TEST_F(SourceCallRouterTest, RangesAndDirectServersGoToTheirRegisteredServers) {
  // The answers differ in source and offset, so a result identifies both the server and the
  // argument it read: script data uses a1, choices uses a0, and context echoes the target.
  StandInServer script_data([](const RoutedCall& call) { return call.a1() + 100; });
  StandInServer choices([](const RoutedCall& call) { return call.a0() + 200; });
  StandInServer context([](const RoutedCall& call) { return call.target(); });
  StandInServer particles([](const RoutedCall&) { return 0xFFFFFFFF12345678u; });
  StandInServer mesh([](const RoutedCall&) { return 7u; });
  StandInServer display([](const RoutedCall&) { return 9u; });

  // Unregistered servers refuse with their name.
  EXPECT_EQ(message_of([&] { route(0x120300); }),
            "Unregistered native server default_context_entry for source function 0x00120300");
  EXPECT_EQ(message_of([&] { route(0x10D3D0); }),
            "Unregistered native server run_script_data_entry for source function 0x0010d3d0");
  EXPECT_EQ(message_of([&] { route(0x13D048); }),
            "Unregistered native server clear_display_fields for source function 0x0013d048");

  registry_.set_server(ServerSlot::kScriptDataEntries, script_data);
  registry_.set_server(ServerSlot::kChoiceEntries, choices);
  registry_.set_server(ServerSlot::kDefaultContextEntry, context);
  registry_.set_server(ServerSlot::kParticleConstruct, particles);
  registry_.set_server(ServerSlot::kMeshUpdate, mesh);
  registry_.set_server(ServerSlot::kClearDisplayFields, display);
  EXPECT_EQ(route(0x10D3D0, 0, 1), 101u);
  // 0x10FAC8 is the last word the script data server takes; 0x10FACC, the next one, is refused in
  // the test above.
  EXPECT_EQ(route(0x10FAC8, 0, 2), 102u);
  EXPECT_EQ(route(0x117D00, 5), 205u);
  EXPECT_EQ(route(0x11E820, 6), 206u);
  EXPECT_EQ(route(0x120628), 0x120628u);
  // particle_construct's result is its low word; mesh_update always answers 0.
  EXPECT_EQ(route(0x183258), 0x12345678u);
  // The server answers 7 and the caller still gets 0. The call count below shows that the server
  // did run and that only its answer was dropped.
  EXPECT_EQ(route(0x17C598), 0u);
  EXPECT_EQ(mesh.calls, 1);
  // 0x13D048 is answered natively even when a translation exists.
  machine_.table.add(0x13D048, stand_in_main_loop);
  // With a0 at 0 the translation would answer 1, so 9 can only come from the display server.
  EXPECT_EQ(route(0x13D048), 9u);
  // A server slot takes one registration; a second one throws, even with the same server.
  EXPECT_THROW(registry_.set_server(ServerSlot::kMeshUpdate, mesh), std::logic_error);
}

TEST_F(SourceCallRouterTest, StubsAndTheThunkRouteOnWithTheirArguments) {
  RecordingFamily method("method", {0x300000, 0x300010}, log_);
  registry_.add(FamilySlot::kPageControl, method);
  method.result = 77;
  GuestRam& ram = machine_.ram;
  constexpr std::uint32_t kObject = 0x250000;
  constexpr std::uint32_t kTable = 0x251000;
  // The first word of an object points to its method table, and a slot stub reads the method's
  // address at a fixed offset in that table.
  ram.store32(kObject, kTable);
  ram.store32(kTable + 8, 0x300000);   // slot of 0x11EC00
  ram.store32(kTable + 72, 0x300010);  // slot of 0x120B48

  // A slot stub called with (x, object) calls the method with (object, x).
  EXPECT_EQ(route(0x11EC00, 0x1234, kObject, 3, 4), 77u);
  EXPECT_EQ(method.last.target, 0x300000u);
  EXPECT_EQ(method.last.a0, kObject);
  EXPECT_EQ(method.last.a1, 0x1234u);
  EXPECT_EQ(method.last.a2, 3u);
  EXPECT_EQ(method.last.a3, 4u);

  // The thunk moves a0 by the word 12 bytes before its object's table and goes on to the slot
  // stub 0x120B48, which calls slot 72 of the object in a1.
  constexpr std::uint32_t kOuter = 0x250100;
  constexpr std::uint32_t kOuterTable = 0x252010;
  ram.store32(kOuter, kOuterTable);
  // The word lies at 0x252004. The thunk turns a0 from 0x250100 into 0x250140, then the slot stub
  // swaps the pair, so the method receives kObject in a0 and 0x250140 in a1.
  ram.store32(kOuterTable - 12, 0x40);
  EXPECT_EQ(route(0x204928, kOuter, kObject), 77u);
  EXPECT_EQ(method.last.target, 0x300010u);
  EXPECT_EQ(method.last.a0, kObject);
  EXPECT_EQ(method.last.a1, kOuter + 0x40);

  // A forwarded stub of 0x125C40 passes its a3 as a1 and keeps a0, a2 and a3.
  RecordingFamily command("command", {0x125C40}, log_);
  registry_.add(FamilySlot::kScreenTaskServices, command);
  // Arguments (10, 11, 12, 13) arrive as (10, 13, 12, 13): the 11 is lost and the 13 appears
  // twice.
  route(0x125CC0, 10, 11, 12, 13);
  EXPECT_EQ(command.last.target, 0x125C40u);
  EXPECT_EQ(command.last.a0, 10u);
  EXPECT_EQ(command.last.a1, 13u);
  EXPECT_EQ(command.last.a2, 12u);
  EXPECT_EQ(command.last.a3, 13u);

  // All 64 bits have to be set; a zero-extended 32-bit -1 would fail here.
  EXPECT_EQ(route(0x1C03E8), 0xFFFFFFFFFFFFFFFFu);
  // A slot stub whose object lies outside guest memory fails on the read.
  EXPECT_THROW(route(0x11EC00, 0, 0x2000000), std::out_of_range);
}

TEST_F(SourceCallRouterTest, StopsAtDepth256AndRestoresTheCounter) {
  RecordingFamily deep("deep", {0x300000}, log_);
  registry_.add(FamilySlot::kManagerOps, deep);
  std::uint32_t deepest = 0;
  // Each level routes to the same family with a0 one lower until a0 is 1, so the starting a0
  // equals the number of nested levels.
  deep.serve = [&](const RoutedCall& call) -> std::uint64_t {
    deepest = std::max(deepest, StandardSourceCallRouter::depth());
    if (call.a0() <= 1) return 0;
    return call.route(0x300000, call.a0() - 1) + 1;
  };
  // With 256 levels the innermost returns 0 and the 255 levels around it add 1 each, giving 255.
  // This is the deepest chain allowed.
  EXPECT_EQ(route(0x300000, 256), 255u);
  EXPECT_EQ(deepest, 256u);
  EXPECT_EQ(StandardSourceCallRouter::depth(), 0u);
  // One level more is refused by an exception, which unwinds through the 256 open levels. The
  // counter has to drop back to 0 on that path too, or later calls would start with less depth
  // left.
  EXPECT_EQ(message_of([&] { route(0x300000, 257); }), "Native source-call depth limit exceeded");
  EXPECT_EQ(StandardSourceCallRouter::depth(), 0u);
}

// A family asked by a plain run reads and writes its stack-held out-parameter in the run's
// scratchpad.
TEST_F(SourceCallRouterTest, FamiliesReachTheCallingRunsScratchpad) {
  RecordingFamily out("out", {0x300000}, log_);
  registry_.add(FamilySlot::kManagerOps, out);
  out.serve = [](const RoutedCall& call) -> std::uint64_t {
    // Arguments are 64 bits wide and guest addresses 32, so a1 is narrowed before use.
    const auto slot = static_cast<std::uint32_t>(call.a1());
    call.store32(slot, call.load32(slot) + 5);
    return 1;
  };
  HandRun run(machine_, {kScratchpadBase, kScratchpadStackTop}, true);
  // The stack pointer is set 32 bytes below the top, so this slot is the word at sp + 16, inside
  // the calling run's frame.
  const std::uint32_t slot = kScratchpadStackTop - 16;
  guest_store32(run.memory, slot, 37);
  run.context.set_w(kA1, slot);
  run.context.set_w(kSp, kScratchpadStackTop - 32);
  run.call(0x300000, 0x101000);
  // 37 + 5 = 42: the family changed the run's own scratchpad word, not a copy of it.
  EXPECT_EQ(guest_load32(run.memory, slot), 42u);
  EXPECT_EQ(out.last.caller, &run.memory);

  // Native code has no scratchpad: the same address is outside guest memory.
  EXPECT_THROW(route(0x300000, 0, slot), std::out_of_range);
}

// The semaphore service on SourceSemaphore records {identifier, owner, pending, priority}.
TEST(SourceSemaphoreService, AcquiresAndReleasesBoundRecords) {
  // The before and after arrays hold the first three words of the record, and an empty message
  // means that the call succeeds. Refused cases list the same words twice, because a refusal must
  // leave the record as it was.
  struct Case {
    const char* name;
    std::uint32_t entry;
    std::uint32_t record;
    std::array<std::uint32_t, 3> before;
    std::array<std::uint32_t, 3> after;
    const char* message;
  };
  // An owner word with all bits set marks a free semaphore; an acquire replaces it with 1 and a
  // release puts it back.
  constexpr std::uint32_t kFree = 0xFFFFFFFF;
  constexpr std::uint32_t kAcquire = kSemaphoreAcquireEntry;
  constexpr std::uint32_t kRelease = kSemaphoreReleaseEntry;
  constexpr std::uint32_t kManager = 0x300000;
  // The two lazy records start without a usable identifier. Acquiring them fills in 10 or 11 and
  // takes ownership in the same call, even over the stale owner 7. The unbound record has the same
  // words as the first case, so only its address causes the refusal.
  const std::vector<Case> cases = {
      {"acquire free", kAcquire, 0x207140, {5, kFree, 0}, {5, 1, 0}, ""},
      {"release held", kRelease, 0x207140, {5, 1, 0}, {5, kFree, 0}, ""},
      {"frame semaphore", kAcquire, 0x205588, {3, kFree, 0}, {3, 1, 0}, ""},
      {"manager semaphore", kAcquire, kManager + 0x48, {2, kFree, 0}, {2, 1, 0}, ""},
      {"lazy 210758", kAcquire, 0x210758, {0, 0, 0}, {10, 1, 0}, ""},
      {"lazy 207AA8", kAcquire, 0x207AA8, {kFree, 7, 0}, {11, 1, 0}, ""},
      {"lazy only on acquire",
       kRelease,
       0x210758,
       {0, 0, 0},
       {0, 0, 0},
       "Uninitialized semaphore or unresolved priority restore"},
      {"acquire taken",
       kAcquire,
       0x207140,
       {5, 1, 0},
       {5, 1, 0},
       "Source semaphore still owned by another worker"},
      {"release free",
       kRelease,
       0x207140,
       {5, kFree, 0},
       {5, kFree, 0},
       "Source semaphore still owned by another worker"},
      {"pending restore",
       kAcquire,
       0x20C7D0,
       {5, kFree, 1},
       {5, kFree, 1},
       "Uninitialized semaphore or unresolved priority restore"},
      {"zero identifier",
       kAcquire,
       0x2107C0,
       {0, kFree, 0},
       {0, kFree, 0},
       "Uninitialized semaphore or unresolved priority restore"},
      {"unbound",
       kAcquire,
       0x207150,
       {5, kFree, 0},
       {5, kFree, 0},
       "Unbound native semaphore client at 1536A8/153A70"},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    // The manager semaphore is located through this word, at 0x48 past the address stored in it.
    ram.store32(kManagerAddressWord, kManager);
    for (std::uint32_t i = 0; i < 3; ++i) ram.store32(c.record + 4 * i, c.before[i]);
    EXPECT_EQ(message_of([&] { serve_source_semaphore(ram, c.entry, c.record); }), c.message)
        << c.name;
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ram.load32(c.record + 4 * i), c.after[i]) << c.name << " word " << i;
    }
  }
}

// The record holds a valid identifier and a free owner, but no manager address was stored. Address
// 0x48 must not pass as the semaphore of a manager at address 0.
TEST(SourceSemaphoreService, ManagerSemaphoreNeedsAManager) {
  GuestRam ram;
  ram.store32(0x48, 5);
  ram.store32(0x4C, 0xFFFFFFFF);
  EXPECT_EQ(message_of([&] { serve_source_semaphore(ram, kSemaphoreAcquireEntry, 0x48); }),
            "Unbound native semaphore client at 1536A8/153A70");
}

}  // namespace
}  // namespace hq7
