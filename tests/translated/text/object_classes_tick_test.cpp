// The menu openers of the manager's input entry through whole ticks of the main loop, with the
// object classes translated, and the input context the menu takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_loop_tick.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "script/script_families.h"
#include "translated/engine/engine_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::read_trace;
using S = fixtures::SyntheticManager;
using M = ManagerRecord;
using Trace = std::vector<std::uint32_t>;

// The three openers in the order the input entry asks them: +0x84C, +0x850, +0x844.
constexpr std::uint32_t kOpeners[] = {0x310000, 0x310100, 0x310200};
constexpr std::uint32_t kOpenerWords[] = {M::kModalObjectFirst, M::kIntervalSelector,
                                          M::kModalObjectLast};
constexpr std::uint32_t kOpenerVtable = 0x310800;
// Test words of an opener object, past its record: its answers to slots 2 and 8.
constexpr std::uint32_t kWantsAnswer = 0x20;
constexpr std::uint32_t kSoundAnswer = 0x24;
// The opener methods.
constexpr std::uint32_t kWants = 0x11B100;
constexpr std::uint32_t kShow = 0x11B110;
constexpr std::uint32_t kPrepare = 0x11B120;
constexpr std::uint32_t kWithSound = 0x11B130;
// The menu handler, the singleton of 0x121648.
constexpr std::uint32_t kMenuHandler = 0x311000;
constexpr std::uint32_t kMenuHandlerTable = 0x311100;
constexpr std::uint32_t kMenuHandlerWord = 0x235F74;
// Routines not built here.
constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kOpenSystemMenu = 0x1225B0;
// The manager's menu request record (idle), and the close that 0x122620 runs while a request is
// pending.
constexpr std::uint32_t kMenuRequestRecord = 0x310900;
constexpr std::uint32_t kCloseModalRoutine = 0x121900;
constexpr std::uint32_t kReleaseContext = 0x175D68;
constexpr std::uint32_t kContextAnswers = 0x175E70;
constexpr std::uint32_t kContextSix = 0x1E497BC + 4 * 6;
constexpr std::uint32_t kPadSemaphore = 0x207C58;
constexpr std::uint16_t kHeldButtons = 0x0120;
constexpr std::uint16_t kPressedButtons = 0x0040;

// Traces its address and a0; answers the opener's word for slots 2 and 8, else 0.
std::uint64_t opener_method(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, ctx.pc);
  append_trace(g, ctx.w(kA0));
  std::uint32_t answer = 0;
  if (ctx.pc == kWants) answer = g.load32(ctx.w(kA0) + kWantsAnswer);
  if (ctx.pc == kWithSound) answer = g.load32(ctx.w(kA0) + kSoundAnswer);
  ctx.set_w(kV0, answer);
  return g.ret();
}

// Input context release: 0 when the context's word is 0, else the word is cleared and 1.
std::uint64_t release_context(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t word = 0x1E497BC + 4 * ctx.w(kA0);
  const bool held = g.load32(word) != 0;
  if (held) g.store32(word, 0);
  ctx.set_w(kV0, held ? 1 : 0);
  return g.ret();
}

// Whether the input owner word names context a0.
std::uint64_t context_answers(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(kInputOwnerWord) == ctx.w(kA0) ? 1 : 0);
  return g.ret();
}

class FixedPadHooks final : public ManagerInputHooks {
 public:
  std::uint16_t take_pad_edges(GuestRam&, std::uint32_t) override { return kPressedButtons; }
  bool current_label_unmarked(GuestRam&) override { return false; }
  std::uint64_t run_glyph_fade_command(const RoutedCall&) override { return 0; }
};

class MenuOpenerTickTest : public testing::Test {
 protected:
  MenuOpenerTickTest() {
    register_manager(table_);
    register_object_classes(table_);
    S::register_stand_ins(table_, true);
    for (const std::uint32_t method :
         {kWants, kShow, kPrepare, kWithSound, kMenuSound, kOpenSystemMenu}) {
      table_.add(method, opener_method);
    }
    table_.add(kReleaseContext, release_context);
    table_.add(kContextAnswers, context_answers);
    table_.add(kCloseModalRoutine, opener_method);
    servers_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    registry_.add(FamilySlot::kManagerInputEntries, input_entries_);
    S::build(ram_);
    S::set_plan(ram_, {S::kResult});
    ram_.store32(kPadSemaphore, 7);
    ram_.store32(kPadSemaphore + 4, 0xFFFFFFFF);
    ram_.store32(kPadSemaphore + 8, 0);
    ram_.store32(S::kManager + M::kMenuRequestRecord, kMenuRequestRecord);
    for (std::uint32_t i = 0; i < 3; ++i) {
      ram_.store32(S::kManager + kOpenerWords[i], kOpeners[i]);
      ram_.store32(kOpeners[i], kOpenerVtable);
    }
    ram_.store32(kOpenerVtable + 8, kWants);
    ram_.store32(kOpenerVtable + 12, kShow);
    ram_.store32(kOpenerVtable + 16, kPrepare);
    ram_.store32(kOpenerVtable + 32, kWithSound);
    // The menu handler runs the test mode object's methods.
    ram_.store32(kMenuHandlerWord, kMenuHandler);
    ram_.store32(kMenuHandler, kMenuHandlerTable);
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
      ram_.store32(kMenuHandlerTable + 4 * slot, ram_.load32(S::kModeTable + 4 * slot));
    }
    ram_.store16(kPadRecords + 8, kHeldButtons);
  }

  void tick() {
    TickRequest request;
    request.manager = S::kManager;
    GuestLoopTick(dispatcher_).run(mutex_, ram_, request);
  }
  // The opener methods the tick asked, with their objects.
  Trace opener_calls() {
    const Trace trace = read_trace(ram_);
    const Trace methods = {kWants, kShow, kPrepare, kWithSound, kMenuSound, kOpenSystemMenu};
    Trace calls;
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
      if (std::find(methods.begin(), methods.end(), trace[i]) == methods.end()) continue;
      calls.push_back(trace[i]);
      calls.push_back(trace[++i]);
    }
    return calls;
  }
  std::uint64_t nested(std::uint32_t entry) {
    return NestedGuestCall(dispatcher_, ram_, entry, 0, 0, 0, 0, nullptr);
  }

  GuestRam ram_;
  TranslatedFunctionTable table_;
  ReplacementFamilyRegistry registry_;
  ScriptServers servers_;
  ManagerOps manager_ops_;
  FixedPadHooks hooks_;
  ManagerInputEntries input_entries_{&hooks_};
  StandardSourceCallRouter router_{registry_};
  GuestCallDispatcher dispatcher_{table_, DispatcherParts{&router_, nullptr, nullptr}};
  std::mutex mutex_;
};

TEST_F(MenuOpenerTickTest, DecliningOpenersAreAllAskedInOrder) {
  tick();
  EXPECT_EQ(opener_calls(), (Trace{kWants, kOpeners[0], kWants, kOpeners[1], kWants, kOpeners[2]}));
  EXPECT_EQ(ram_.load32(S::kManager + M::kModeObject), S::kModeObject);
  for (const std::uint32_t opener : kOpeners) EXPECT_EQ(ram_.load32(opener + 4), 0u);
  EXPECT_EQ(ram_.load32(kContextSix), 0u);
}

TEST_F(MenuOpenerTickTest, AnOpenerThatOpensEndsTheAskingAndInstallsTheMenuHandler) {
  for (const std::uint32_t with_sound : {0u, 1u}) {
    ram_.store32(fixtures::kTraceBase, 0);
    ram_.store32(S::kManager + M::kModeObject, S::kModeObject);
    ram_.store32(kContextSix, 0);
    ram_.store32(kOpeners[1] + kWantsAnswer, 1);
    ram_.store32(kOpeners[1] + kSoundAnswer, with_sound);
    tick();
    Trace expected = {kWants,   kOpeners[0], kWants,     kOpeners[1],
                      kPrepare, kOpeners[1], kWithSound, kOpeners[1]};
    if (with_sound != 0) expected.insert(expected.end(), {kMenuSound, 2});
    expected.insert(expected.end(), {kShow, kOpeners[1], kOpenSystemMenu, kMenuRequestRecord});
    EXPECT_EQ(opener_calls(), expected) << with_sound;
    EXPECT_EQ(ram_.load32(S::kManager + M::kModeObject), kMenuHandler);
    EXPECT_EQ(ram_.load32(kOpeners[1] + 4), 1u);
    EXPECT_EQ(ram_.load32(kOpeners[1] + 8), S::kModeObject);
    EXPECT_EQ(ram_.load32(kOpeners[1] + 12), 10u);
    EXPECT_EQ(ram_.load32(kOpeners[1] + 16), 1u);
    EXPECT_EQ(ram_.load32(kContextSix), 1u);
    EXPECT_EQ(ram_.load32(S::kManager + M::kInputModeFlag), 1u);
    ram_.store32(S::kManager + M::kInputModeFlag, 0);
  }
}

TEST_F(MenuOpenerTickTest, TheMenusInputContextIsReleasedAndReadsPortZero) {
  ram_.store32(kOpeners[0] + kWantsAnswer, 1);
  tick();
  ASSERT_EQ(ram_.load32(kContextSix), 1u);

  // While the owner word names context 6 the reads take port 0 directly.
  ram_.store32(kInputOwnerWord, 6);
  EXPECT_EQ(nested(0x1219E0), kHeldButtons);
  EXPECT_EQ(nested(0x121998), kPressedButtons);
  // Another owner: the ordinary reads (the held read gives nothing while input is owned; the
  // pressed read is the manager fixture's stand-in, which answers the held buttons).
  ram_.store32(kInputOwnerWord, 3);
  EXPECT_EQ(nested(0x1219E0), 0u);
  EXPECT_EQ(nested(0x121998), kHeldButtons);
  ram_.store32(kInputOwnerWord, 0);
  EXPECT_EQ(nested(0x1219E0), kHeldButtons);

  EXPECT_EQ(nested(0x121980), 1u);
  EXPECT_EQ(ram_.load32(kContextSix), 0u);
  EXPECT_EQ(nested(0x121980), 0u);
}

}  // namespace
}  // namespace hq7
