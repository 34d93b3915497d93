/*
 * Runs whole guest loop ticks on a synthetic manager and checks what a tick leaves behind, both
 * when it commits and when it fails. A tick takes the frame semaphores, feeds any input to the pad
 * blocks, runs the inner steps and the panel draw, then ends its media frame as committed or
 * discarded. Tests set up guest memory first and afterwards read the step trace, the returned
 * frame and the media events. After a failure, memory has to match a copy taken before, and the
 * transaction, budget and mutex have to be free again.
 */
#include "guest/guest_loop_tick.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_media_backend.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/tick_machine.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/media_command_backend.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_trace;
using fixtures::RecordingMediaBackend;
using fixtures::SyntheticManager;
using S = SyntheticManager;

constexpr std::uint32_t kAllTaken = 7;

// Lets a test run code from inside a tick, through the refresh call, and accepts grid cell 5
// alone, so that both outcomes of a grid click can be tested.
class HookedNameInput final : public TickNameInput {
 public:
  void refresh_name_editor_tasks(GuestRam&) override {
    // Calling an empty std::function throws, and most tests set no hook.
    if (before_tick) before_tick();
  }
  void run_pending_panel_callback(const GuestCallDispatcher&, GuestRam&, SourceServices&) override {
  }
  bool select_name_grid_cell(GuestRam&, std::uint32_t, std::int32_t grid_index) override {
    return grid_index == 5;
  }

  std::function<void()> before_tick;
};

// The panel draw: writes a packet word at a0 and answers the end held at kPanelDrawEnd.
constexpr std::uint32_t kPanelDrawEnd = 0x200F00;

// Writes a single word but reports whatever end the test has stored, so a packet overrun can be
// staged without really writing that far.
std::uint64_t panel_draw(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0), 0xC0DE);
  ctx.set_w(kV0, g.load32(kPanelDrawEnd));
  return g.ret();
}

class GuestLoopTickTest : public ::testing::Test {
 protected:
  // Input and media backend are left out unless the test passes them; the hooked panel is always
  // attached.
  GameFrame tick(std::optional<ChoiceInput> input = std::nullopt,
                 MediaCommandBackend* media = nullptr) {
    TickRequest request;
    request.manager = S::kManager;
    request.input = input;
    request.media_backend = media;
    return machine_.tick(request, {.name_input = &panel_});
  }

  // Copies the whole of guest RAM, so comparing two images catches a stray change anywhere in it.
  std::vector<std::uint8_t> image() const { return {ram_.bytes().begin(), ram_.bytes().end()}; }

  fixtures::TickMachine machine_;
  // Refers into machine_, which therefore has to be declared first.
  GuestRam& ram_ = machine_.ram;
  HookedNameInput panel_;
};

TEST_F(GuestLoopTickTest, StepsRunUnderTheThreeFrameSemaphoresAndReleaseThem) {
  SyntheticManager::set_plan(ram_, {S::kResult});
  const GameFrame frame = tick();

  EXPECT_EQ(read_trace(ram_),
            (std::vector<std::uint32_t>{S::kInputMark, S::kStepMark | kAllTaken}));
  for (const std::uint32_t semaphore : {0x205588u, 0x2055A8u, S::kManager + 0x48}) {
    // A released semaphore has all ones in its second word.
    EXPECT_EQ(ram_.load32(semaphore + 4), 0xFFFFFFFFu) << std::hex << semaphore;
  }
  EXPECT_EQ(frame.inner_steps, 1);
  EXPECT_FALSE(frame.input_consumed);
  EXPECT_FALSE(frame.waiting);
  EXPECT_FALSE(ram_.in_transaction());
  EXPECT_FALSE(ram_.budget_active());
}

TEST_F(GuestLoopTickTest, InputGoesIntoThePadBlocksBeforeTheInputEntry) {
  ChoiceInput input;
  input.buttons = 0x0100;
  input.grid_index = 5;
  input.grid_click = true;
  tick(input);
  EXPECT_EQ(ram_.load32(0x1E41C60), 1u);
  // Both pad blocks receive the same buttons. The click on accepted cell 5 adds 0x2000 to the
  // pressed 0x0100, giving 0x2100.
  EXPECT_EQ(ram_.load16(0x1E41C68), 0x2100u);
  EXPECT_EQ(ram_.load32(0x1E41D14), 1u);
  EXPECT_EQ(ram_.load16(0x1E41D18), 0x2100u);
  EXPECT_EQ(read_trace(ram_).front(), S::kPadUpdateMark);

  // Cell 4 is refused by the panel, so only the pressed button 0x0100 remains.
  input.grid_index = 4;
  tick(input);
  EXPECT_EQ(ram_.load16(0x1E41C68), 0x0100u);
}

TEST_F(GuestLoopTickTest, FrameWithoutInputLeavesThePadBlocksAlone) {
  // A recognisable value that would be lost if a frame without input still wrote the pad blocks.
  ram_.store16(0x1E41C68, 0x1234);
  tick();
  EXPECT_EQ(ram_.load32(0x1E41C60), 0u);
  EXPECT_EQ(ram_.load16(0x1E41C68), 0x1234u);
  EXPECT_EQ(ram_.load32(0x1E41D14), 0u);
  EXPECT_EQ(read_trace(ram_).front(), S::kInputMark);
}

TEST_F(GuestLoopTickTest, WaitOfThreeBlocksTheNextTwoFrames) {
  // The first frame runs its step and asks for the wait, the next two report waiting and run none,
  // and the fourth goes on to the second plan entry.
  SyntheticManager::set_plan(ram_, {S::kResult | S::kWaitThree, S::kResult});
  std::vector<std::int32_t> steps;
  std::vector<bool> waiting;
  for (int frame = 0; frame < 4; ++frame) {
    const GameFrame result = tick();
    steps.push_back(result.inner_steps);
    waiting.push_back(result.waiting);
  }
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 0, 0, 1}));
  EXPECT_EQ(waiting, (std::vector<bool>{false, true, true, false}));
}

TEST_F(GuestLoopTickTest, ConsumedInputSkipsTheStepsButStillCountsTheWait) {
  // Makes the input entry claim the input. The wait count still drops from 2 to 1 in a frame that
  // runs no step.
  ram_.store32(S::kModeInputResult, 1);
  ram_.store32(S::kManager + ManagerRecord::kWaitRecord + 4, 2);
  const GameFrame frame = tick();
  EXPECT_TRUE(frame.input_consumed);
  EXPECT_EQ(frame.inner_steps, 0);
  EXPECT_EQ(ram_.load32(S::kManager + ManagerRecord::kWaitRecord + 4), 1u);
}

TEST_F(GuestLoopTickTest, InnerStep65537FailsAndLeavesMemoryAsItWas) {
  // The loop never ends by itself, so the limit has to stop it: 65536 steps are allowed and the
  // next one fails.
  ram_.store32(S::kEndless, 1);
  RecordingMediaBackend media;
  const std::vector<std::uint8_t> before = image();
  EXPECT_EQ(message_of([&] { tick(std::nullopt, &media); }),
            "113148 inner-loop step budget exceeded");
  EXPECT_TRUE(image() == before);
  // The media backend is told of the failure too, so a frame it has begun is always closed.
  EXPECT_EQ(media.events, (std::vector<std::string>{"begin", "end discarded"}));
  EXPECT_FALSE(ram_.in_transaction());
  EXPECT_FALSE(ram_.budget_active());
  EXPECT_TRUE(machine_.mutex.try_lock());
  machine_.mutex.unlock();
}

TEST_F(GuestLoopTickTest, PanelDrawPastItsPacketAreaFailsTheWholeTick) {
  machine_.table.add(0x149F58, panel_draw);
  ram_.store32(0x2387A8, 0x22C490);
  ram_.store32(0x235FA8, 1);
  RecordingMediaBackend media;
  // The packet starts at 0x1AA0000 and may end at 0x1AC0000 at most. An end equal to the limit
  // passes, and one byte more, set further down, fails the tick.
  ram_.store32(kPanelDrawEnd, 0x1AC0000);
  tick(std::nullopt, &media);
  EXPECT_EQ(ram_.load32(0x1AA0000), 0xC0DEu);
  EXPECT_EQ(ram_.load32(0x1A90220), 1u);

  // Clears what the successful tick wrote, so that anything the failing tick left behind would
  // show in the image comparison.
  ram_.store32(0x1AA0000, 0);
  ram_.store32(0x1A90220, 0);
  ram_.store32(0x1A90200, 9);
  ram_.store32(kPanelDrawEnd, 0x1AC0001);
  const std::vector<std::uint8_t> before = image();
  EXPECT_EQ(message_of([&] { tick(std::nullopt, &media); }),
            "Original panel draw exceeded its packet area");
  EXPECT_TRUE(image() == before);
  // One backend serves both ticks, so its list holds the committed frame followed by the discarded
  // one.
  EXPECT_EQ(media.events,
            (std::vector<std::string>{"begin", "end committed", "begin", "end discarded"}));
  EXPECT_FALSE(ram_.in_transaction());
  EXPECT_FALSE(ram_.budget_active());
}

TEST_F(GuestLoopTickTest, CommittedTickEndsItsMediaFrameCommitted) {
  RecordingMediaBackend media;
  tick(std::nullopt, &media);
  EXPECT_EQ(media.events, (std::vector<std::string>{"begin", "end committed"}));
}

TEST_F(GuestLoopTickTest, UnavailableFrameSemaphoresRefuseBeforeTheLoopRuns) {
  struct Case {
    std::uint32_t address;
    std::uint32_t value;
    std::string message;
  };
  const std::uint32_t own = S::kManager + 0x48;
  // Each case spoils one word of one semaphore. A 0 in the first word counts as unavailable,
  // whereas the 1 and 2 in the last two cases are refused as aliases.
  const std::vector<Case> cases = {
      {0x205588 + 4, 1, "113148 needs an available non-priority source semaphore"},
      {0x2055A8 + 12, 5, "113148 needs an available non-priority source semaphore"},
      {own + 0, 0, "113148 needs an available non-priority source semaphore"},
      {0x2055A8 + 0, 1, "113148 outer semaphores alias"},
      {own + 0, 2, "113148 outer semaphores alias"},
  };
  for (const Case& c : cases) {
    // Rebuilding undoes the word spoiled by the previous case, so each case fails for its own
    // reason.
    SyntheticManager::build(ram_);
    ram_.store32(c.address, c.value);
    const std::vector<std::uint8_t> before = image();
    EXPECT_EQ(message_of([&] { tick(); }), c.message) << std::hex << c.address;
    EXPECT_TRUE(image() == before) << std::hex << c.address;
    // An empty trace shows that the refusal comes before any guest step or input entry has run.
    EXPECT_TRUE(read_trace(ram_).empty());
  }
}

TEST_F(GuestLoopTickTest, ReentryOnTheSameThreadIsALogicError) {
  std::string inner;
  panel_.before_tick = [&] {
    // Cleared first so that the hook fires once; otherwise the final tick of this test would
    // re-enter as well.
    panel_.before_tick = nullptr;
    try {
      tick();
    } catch (const std::logic_error& error) {
      inner = error.what();
      // Rethrown so that the outer tick fails too and has to release the mutex while unwinding.
      throw;
    }
  };
  EXPECT_THROW(tick(), std::logic_error);
  EXPECT_EQ(inner, "GuestLoopTick re-entered on its own thread");
  EXPECT_TRUE(machine_.mutex.try_lock());
  machine_.mutex.unlock();
  EXPECT_NO_THROW(tick());
}

TEST_F(GuestLoopTickTest, OpenTransactionOrBudgetIsRefused) {
  // The tick opens its own transaction and budget, and neither nests. The transaction is rolled
  // back before the budget is opened, so each refusal has a single cause.
  ram_.begin_transaction();
  EXPECT_EQ(message_of([&] { tick(); }), "Nested guest transactions are unsupported");
  ram_.rollback_transaction();
  ram_.open_budget(10);
  EXPECT_EQ(message_of([&] { tick(); }), "Invalid/nested native access budget");
  ram_.close_budget();
}

}  // namespace
}  // namespace hq7
