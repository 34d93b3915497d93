// The page waits translated and their native twin: on a session of the synthetic disc, each wait
// runs once as the game's routine (through the product's dispatcher, its pad read fed by the
// frame's input) and once as the page control's native step, from the same memory; both leave the
// same memory (but for the guest stack the translation ran on) and the same result.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/pad_driver.h"
#include "guest/button_sequence_record.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/periodic_timer_record.h"
#include "script/page_control.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using M = ManagerRecord;
using Sequence = ButtonSequenceRecord;

const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime;
  return runtime;
}

// The nested calls' guest stacks, which only the translation writes.
constexpr std::uint32_t kNestedStacks = 0x1A00000;
constexpr std::uint32_t kNestedStacksEnd = 0x1A80000;

struct WaitCase {
  const char* what;
  std::uint16_t pad;
  std::function<void(GuestRam&, std::uint32_t manager)> prepare;
  bool advances;
};

class PageWaitTwinsTest : public testing::Test {
 protected:
  static fixtures::GameSessionHost& host() {
    static fixtures::GameSessionHost host(runtime_engine(product_runtime()));
    return host;
  }

  void SetUp() override { game_ = host().build("di4"); }

  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return ram().load32(kManagerAddressWord); }

  // The wait `entry` of the handler in `word`, once translated and once native, from the memory
  // the case prepares with the pad fed; expects both alike and returns the translation's v0.
  std::uint64_t run_both(const WaitCase& c, std::uint32_t entry, std::uint32_t word) {
    const std::vector<std::uint8_t> pristine(ram().bytes().begin(), ram().bytes().end());
    const std::uint32_t m = manager();
    const std::uint32_t handler = ram().load32(word);
    ram().store32(m + M::kModeObject, handler);
    const SessionRuntime& runtime = product_runtime();
    fixtures::PadDriver driver(runtime.dispatcher(), ram());
    driver.feed(c.pad);
    if (c.prepare) c.prepare(ram(), m);
    const std::vector<std::uint8_t> start(ram().bytes().begin(), ram().bytes().end());

    std::uint64_t translated = 0;
    {
      GuestTransaction transaction(ram());
      translated =
          NestedGuestCall(runtime.dispatcher(), ram(), entry, handler, m, 0, 0, &driver.services);
      transaction.commit();
    }
    std::vector<std::uint8_t> after_translation(ram().bytes().begin(), ram().bytes().end());
    ram().write(0, start);
    std::uint64_t native = 0;
    {
      GuestTransaction transaction(ram());
      native = run_wait_handler(
          RoutedCall{runtime.dispatcher(), runtime.router(), ram(),
                     SourceCall{entry, handler, m, 0, 0, &driver.services, nullptr}},
          entry, m);
      transaction.commit();
    }
    std::vector<std::uint8_t> after_native(ram().bytes().begin(), ram().bytes().end());
    for (std::uint32_t a = kNestedStacks; a < kNestedStacksEnd; ++a) {
      after_translation[a] = 0;
      after_native[a] = 0;
    }
    EXPECT_EQ(translated, native);
    EXPECT_TRUE(after_translation == after_native);
    const bool advanced =
        ram().load32(m + M::kModeObject) == ram().load32(PageInputHandlers::kNormalWord);
    EXPECT_EQ(advanced, c.advances);
    ram().write(0, pristine);
    return translated;
  }

  std::unique_ptr<ProjectGame> game_;
};

std::vector<WaitCase> common_cases() {
  const auto timer = [](std::uint32_t counter) {
    return [counter](GuestRam& ram, std::uint32_t m) {
      const std::uint32_t record = ram.load32(m + M::kPeriodicTimerRecord);
      ram.store32(record + PeriodicTimerRecord::kActive, 1);
      ram.store32(record + PeriodicTimerRecord::kLimit, 5);
      ram.store32(record + PeriodicTimerRecord::kCounter, counter);
    };
  };
  const auto auto_advance = [](std::uint32_t countdown) {
    return [countdown](GuestRam& ram, std::uint32_t m) {
      ram.store32(m + M::kAutoAdvanceActive, 1);
      ram.store32(m + M::kAutoAdvanceCountdown, countdown);
    };
  };
  return {
      {"no pad", 0, nullptr, false},
      {"0x2000", 0x2000, nullptr, true},
      {"0x0100", 0x0100, nullptr, true},
      {"another button", 0x0040, nullptr, false},
      {"the periodic timer reaching its limit", 0, timer(4), true},
      {"the periodic timer counting, the pad ignored", 0x2000, timer(2), false},
      {"the auto-advance countdown running out", 0, auto_advance(1), true},
      {"the auto-advance countdown counting", 0, auto_advance(5), false},
  };
}

TEST_F(PageWaitTwinsTest, ThePageWaitAndItsNativeTwinLeaveTheSameMemory) {
  for (const WaitCase& c : common_cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_both(c, PageControlEntry::kPageWaitStep, PageInputHandlers::kPageWaitWord), 1u);
  }
}

TEST_F(PageWaitTwinsTest, TheLineWaitAndItsNativeTwinLeaveTheSameMemory) {
  std::vector<WaitCase> cases = common_cases();
  // A sequence whose last step's button comes in this frame: the wait counts it as both advance
  // buttons, ends the sequence and answers 0.
  constexpr std::uint16_t kLastButton = 0x0400;
  const auto sequence = [](std::uint8_t step) {
    return [step](GuestRam& ram, std::uint32_t m) {
      const std::uint32_t record = ram.load32(m + M::kButtonSequenceRecord);
      ram.store32(record + Sequence::kActive, 1);
      ram.store8(record + Sequence::kStep, step);
      ram.store16(Sequence::mask(Sequence::kLength - 1), kLastButton);
      ram.store16(Sequence::mask(Sequence::kLength - 2), 0x0800);
    };
  };
  cases.push_back({"the sequence finishing", kLastButton, sequence(Sequence::kLength - 1), true});
  cases.push_back(
      {"the sequence a step short", kLastButton, sequence(Sequence::kLength - 2), false});
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t v0 =
        run_both(c, PageControlEntry::kLineWaitStep, PageInputHandlers::kLineWaitWord);
    EXPECT_EQ(v0, c.advances ? 0u : 1u);
  }
  // After the finishing sequence the record is no longer active.
  const WaitCase& finishing = cases[cases.size() - 2];
  const std::uint32_t m = manager();
  ram().store32(m + M::kModeObject, ram().load32(PageInputHandlers::kLineWaitWord));
  fixtures::PadDriver driver(product_runtime().dispatcher(), ram());
  driver.feed(finishing.pad);
  finishing.prepare(ram(), m);
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(
        NestedGuestCall(product_runtime().dispatcher(), ram(), PageControlEntry::kLineWaitStep,
                        ram().load32(PageInputHandlers::kLineWaitWord), m, 0, 0, &driver.services),
        0u);
    transaction.commit();
  }
  EXPECT_EQ(ram().load32(ram().load32(m + M::kButtonSequenceRecord) + Sequence::kActive), 0u);
}

}  // namespace
}  // namespace hq7
