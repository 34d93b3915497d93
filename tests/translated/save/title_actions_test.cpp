#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/save_module_machine.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "text/title_picker.h"
#include "text/title_picker_tables.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::message_of;
using fixtures::SaveModuleMachine;
using fixtures::StandInCall;

constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kPadOwner = 0x170658;
// A title table of the tests' own: entries with the action values 0, 1 and 2.
constexpr std::uint32_t kTable = 0x254000;
// Written to both screen words before a run, so an Outcome that still shows it proves the action
// did not store to that word.
constexpr std::uint32_t kUntouched = 0xAAAAAAAA;

// Up and down move the focus, circle and square confirm, cross and triangle cancel. Right stands
// for a bit that the actions ignore.
constexpr std::uint16_t kUp = 0x0010;
constexpr std::uint16_t kRight = 0x0020;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kSquare = 0x0100;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kTriangle = 0x0400;

// The addresses that differ between the two screens. One set of expected return addresses serves
// both, shifted by code_offset: the first action at 0x108D58 plus 0x12A8 is the second at
// 0x10A000.
struct Screen {
  std::uint32_t action;
  std::uint32_t record;
  std::uint32_t focus_word;
  std::uint32_t decision_word;
  // Where its calls are, above the first screen's.
  std::uint32_t code_offset;
  // Also the row's index in kScreens, so 1 - variant finds the other screen. Keep the rows in this
  // order.
  std::uint8_t variant;
};
constexpr Screen kScreens[] = {
    {0x108D58, 0x23A138, 0x2386AC, 0x2386B0, 0, 0},
    {0x10A000, 0x23A258, 0x2386D4, 0x2386D8, 0x12A8, 1},
};

// The return address of each menu sound of the first screen: focus moved, confirmed (by the
// action value) and cancelled.
constexpr std::uint32_t kMovedReturn = 0x108DBC;
// Indexed by the action value of the confirmed entry, not by its position in the table.
constexpr std::uint32_t kConfirmedReturns[] = {0x108E30, 0x108E68, 0x108E94};
constexpr std::uint32_t kCancelledReturn = 0x108EC4;

// The sounds are kept in call order, so a move followed by a confirm must give 4 and then 1.
struct Outcome {
  std::uint64_t v0;
  std::uint32_t focus;
  std::uint32_t result;
  std::uint32_t focus_word;
  std::uint32_t decision_word;
  std::vector<std::uint32_t> sounds;
  bool operator==(const Outcome&) const = default;
};

class TitleActionsTest : public ::testing::Test {
 protected:
  TitleActionsTest() {
    register_title_actions(table());
    machine_.stand_ins.add(table(), kMenuSound, 0);
    machine_.stand_ins.add(table(), kPadOwner, 0);
    set_table(3, {0, 1, 2});
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }

  // The count is stored apart from the entries, so a test can give a count of 2 over three entries
  // and show that the count sets the limit.
  void set_table(std::uint32_t count, std::vector<std::uint32_t> actions) {
    ram().store32(kTable, count);
    for (std::uint32_t i = 0; i < actions.size(); ++i)
      ram().store32(kTable + 4 + 4 * i, actions[i]);
  }

  // One run of the screen's action on its record as the title picker fills it, with the pad
  // word given to the pad-owner hook (none: the pad owner answers 0).
  Outcome step(const Screen& screen, std::uint32_t focus, const std::uint16_t* pad) {
    ram().store32(screen.record + TitleObject::kTitleTable, kTable);
    ram().store32(screen.record + TitleObject::kFocus, focus);
    ram().store32(screen.record + TitleObject::kResetWord, 0xFFFFFFFF);
    ram().store32(screen.record + TitleObject::kChoice, TitleObject::kNoChoice);
    ram().store32(screen.focus_word, kUntouched);
    ram().store32(screen.decision_word, kUntouched);
    machine_.stand_ins.clear_log();
    SourceServices services;
    services.title_pad_owner = pad;
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    GuestTransaction transaction(ram());
    const std::uint64_t v0 =
        NestedGuestCall(dispatcher, ram(), screen.action, 0, screen.record, 0, 0, &services);
    // The commit comes before the reads below, so the Outcome holds what the action left in guest
    // memory.
    transaction.commit();

    Outcome outcome{v0,
                    ram().load32(screen.record + TitleObject::kFocus),
                    ram().load32(screen.record + TitleObject::kChoice),
                    ram().load32(screen.focus_word),
                    ram().load32(screen.decision_word),
                    {}};
    for (const StandInCall& call : machine_.stand_ins.calls_to(kMenuSound)) {
      EXPECT_EQ(call.a1, 60u);
      EXPECT_EQ(call.a2, 0u);
      EXPECT_EQ(call.a3, 0u);
      // The confirm site is looked up with the focus after the run, because a move in the same
      // frame comes first: down with circle from entry 1 confirms entry 2, whose action value 2
      // returns to 0x108E94. The remainder keeps the index inside the array for a value such as 7.
      const std::uint32_t site =
          call.a0 == 4   ? kMovedReturn
          : call.a0 == 3 ? kCancelledReturn
                         : kConfirmedReturns[ram().load32(kTable + 4 + 4 * outcome.focus) % 3];
      EXPECT_EQ(call.ra, site + screen.code_offset) << call.a0;
      outcome.sounds.push_back(call.a0);
    }
    return outcome;
  }

  SaveModuleMachine machine_;
};

// The combined pad words fix the order of the tests inside a frame: up before down, then the move
// before the confirm, then the confirm before the cancel. A v0 of 1 means that the screen goes on,
// 0 that it ends. The focus word is stored even when the focus stays, while the decision word
// changes on a confirm alone.
TEST_F(TitleActionsTest, PadWordsMoveConfirmAndCancel) {
  struct Case {
    const char* what;
    std::uint32_t focus;
    std::uint16_t pad;
    Outcome outcome;
  };
  constexpr std::uint32_t kOpen = TitleObject::kNoChoice;
  const Case cases[] = {
      {"up at the top", 0, kUp, {1, 0, kOpen, 0, kUntouched, {}}},
      {"up", 2, kUp, {1, 1, kOpen, 1, kUntouched, {4}}},
      {"down", 0, kDown, {1, 1, kOpen, 1, kUntouched, {4}}},
      {"down at the bottom", 2, kDown, {1, 2, kOpen, 2, kUntouched, {}}},
      {"up before down", 1, kUp | kDown, {1, 0, kOpen, 0, kUntouched, {4}}},
      {"no bit it reads", 1, kRight, {1, 1, kOpen, 1, kUntouched, {}}},
      {"confirm action 0", 0, kCircle, {0, 0, 2, 0, 1, {1}}},
      {"confirm action 1 with the other bit", 1, kSquare, {0, 1, 0, 1, 1, {1}}},
      {"confirm action 2", 2, kCircle, {0, 2, 1, 2, 1, {1}}},
      {"confirm after a move", 1, kDown | kCircle, {0, 2, 1, 2, 1, {4, 1}}},
      {"cancel", 1, kCross, {0, 1, kOpen, 1, kUntouched, {3}}},
      {"cancel with the other bit", 2, kTriangle, {0, 2, kOpen, 2, kUntouched, {3}}},
      {"confirm before cancel", 0, kCircle | kCross, {0, 0, 2, 0, 1, {1}}},
      {"cancel after a move", 0, kDown | kTriangle, {0, 1, kOpen, 1, kUntouched, {4, 3}}},
  };
  for (const Screen& screen : kScreens) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on screen " + std::to_string(screen.variant));
      EXPECT_EQ(step(screen, c.focus, &c.pad), c.outcome);
    }
  }
}

TEST_F(TitleActionsTest, TheTableDecidesTheLimitAndTheAction) {
  const std::uint16_t down = kDown;
  const std::uint16_t confirm = kCircle;
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(int{screen.variant});
    // Two entries: the second is the last.
    set_table(2, {0, 1, 2});
    EXPECT_EQ(step(screen, 1, &down), (Outcome{1, 1, 3, 1, kUntouched, {}}));
    EXPECT_EQ(step(screen, 0, &down), (Outcome{1, 1, 3, 1, kUntouched, {4}}));
    // An action value it does not know confirms nothing.
    set_table(3, {0, 7, 2});
    EXPECT_EQ(step(screen, 1, &confirm), (Outcome{1, 1, 3, 1, kUntouched, {}}));
    set_table(3, {0, 1, 2});
    // A pad owner that gives no pad word ends the frame before the focus setter.
    EXPECT_EQ(step(screen, 1, nullptr), (Outcome{1, 1, 3, kUntouched, kUntouched, {}}));
    const std::vector<StandInCall> pad_calls = machine_.stand_ins.calls_to(kPadOwner);
    ASSERT_EQ(pad_calls.size(), 1u);
    EXPECT_EQ(pad_calls[0].a0, screen.record);
    EXPECT_EQ(pad_calls[0].a1, pad_calls[0].sp);
    EXPECT_EQ(pad_calls[0].ra, 0x108D7C + screen.code_offset);
  }
}

// The hook ties each call site to its own screen's record, so passing the other record from this
// site is refused. The site 0x108D74 is the call itself; the return address checked above is 8
// higher, past the delay slot.
TEST_F(TitleActionsTest, ThePadHookAnswersOnlyTheScreensOwnerAtItsSite) {
  std::uint16_t pad = kDown;
  SourceServices services;
  services.title_pad_owner = &pad;
  for (const Screen& screen : kScreens) {
    const Screen& other = kScreens[1 - screen.variant];
    HandRun hand(machine_.machine);
    hand.memory.services = &services;
    hand.context.set_w(kA0, other.record);
    hand.context.set_w(kA1, 0x255000);
    EXPECT_EQ(message_of([&] { hand.call(kPadOwner, 0x108D74 + screen.code_offset); }),
              "Invalid title window pad owner");
  }
}

TEST_F(TitleActionsTest, TheTitlePickerRunsBothActionsAndLeavesMemoryAsItWas) {
  struct Step {
    std::uint16_t pad;
    std::uint32_t result;
    std::uint32_t focus;
  };
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(int{screen.variant});
    ram().store32(kCurrentWorkWord, 0);
    // The current story is the second entry of both screens.
    TitleSelection selection = select_work(ram(), screen.variant);
    EXPECT_EQ(selection.focus, 1u);
    // The steps form a chain, as the selection carries the focus from one to the next: 1, up to 0,
    // down to 1, and so on. Down with cross moves to 2 before leaving, so triangle then leaves at
    // 2.
    const std::vector<Step> steps = {
        {kUp, kTitleRunning, 0},    {kDown, kTitleRunning, 1},       {kRight, kTitleRunning, 1},
        {kCircle, kTitleChosen, 1}, {kDown | kCross, kTitleLeft, 2}, {kTriangle, kTitleLeft, 2},
    };
    // Taken after select_work, so the comparison covers the picker's runs and not the selection.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    for (const Step& s : steps) {
      EXPECT_EQ(run_title_picker(machine_.dispatcher(), ram(), selection, s.pad, nullptr), s.result)
          << std::hex << s.pad;
      EXPECT_EQ(selection.focus, s.focus) << std::hex << s.pad;
      EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()))
          << std::hex << s.pad;
    }
  }
}

}  // namespace
}  // namespace hq7
