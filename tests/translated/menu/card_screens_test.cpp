// The card screens' routines on the product's runtime, one call a frame as the screens make them
// (the pad fed by the frame runner): the fade, the dialog, the port table, the steps, the
// preparation, the slot list with its page runner, and the chart layout beside the chart ports'
// own row builder.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/pad_driver.h"
#include "fixtures/stand_in_routines.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/time_chart_builder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"
#include "session/session_runtime.h"
#include "text/chart_routine_ports.h"
#include "text/pad_repeat.h"
#include "text/time_chart.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::StandInRoutines;

constexpr std::uint16_t kUp = 0x0010;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kOne = 0x3F800000;
constexpr std::uint32_t kThirty = 0x41F00000;

std::vector<std::uint8_t> guest_bytes(GuestRam& ram, std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint8_t> bytes(count);
  ram.read(address, bytes);
  return bytes;
}

// The save module's copy of both ports' status records to the screens' copy, and its card scan
// request to the screens' slot table, stood in: the tests write the copies themselves.
std::uint64_t copy_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 0);
  return g.ret();
}

StandInRoutines& sound_log() {
  static StandInRoutines routines;
  return routines;
}
const SessionRuntime& runtime() {
  static const SessionRuntime product([] {
    sound_log().returns(kMenuSound, 0);
    SessionRuntimeStandIns stand_ins;
    stand_ins.translations = [](TranslatedFunctionTable& table) {
      table.add(0x106DD8, copy_stand_in);
      table.add(0x107518, copy_stand_in);
    };
    stand_ins.families = [](ReplacementFamilyRegistry& registry) {
      registry.add(FamilySlot::kOriginalSaveWriter, sound_log());
    };
    return stand_ins;
  }());
  return product;
}

class CardScreensTest : public ::testing::Test {
 protected:
  CardScreensTest() {
    fixtures::SyntheticExecutable::data().place(ram());
    initialise_card_thread_mutexes(ram());
    ram().store32(SaveModuleWords::kPublishedTable, kModuleTable);
    sound_log().log.clear();
  }

  GuestRam& ram() { return *ram_; }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::int32_t signed_word(std::uint32_t address) {
    return static_cast<std::int32_t>(ram().load32(address));
  }
  // One frame: the buttons fed to the pad and the pad repeat, then routine with a0 to a3.
  std::int64_t frame(std::uint32_t routine, std::uint16_t buttons = 0, std::uint32_t a0 = 0,
                     std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0,
                     std::uint32_t t0 = 0) {
    GuestTransaction transaction(ram());
    pad_.feed(buttons);
    feed_pad_repeat(ram(), buttons);
    fixtures::HandRun run(ram(), runtime().dispatcher());
    run.memory.services = &pad_.services;
    run.context.set_w(kA0, a0);
    run.context.set_w(kA1, a1);
    run.context.set_w(kA2, a2);
    run.context.set_w(kA3, a3);
    run.context.set_w(kT0, t0);
    run.context.fpr[12] = f12;
    run.call(routine, kSite);
    transaction.commit();
    return static_cast<std::int32_t>(run.context.w(kV0));
  }
  std::vector<std::uint32_t> sounds() {
    std::vector<std::uint32_t> ids;
    for (const auto& call : sound_log().log) ids.push_back(call.a0);
    sound_log().log.clear();
    return ids;
  }
  // The screens' copy of port p's status: state and valid saves (the other words as after a scan
  // of an empty card with room).
  void publish_port(std::uint32_t port, std::uint32_t state, std::uint32_t valid = 0) {
    const std::uint32_t record = ScreenPortStatus::kCopy + ScreenPortStatus::kSize * port;
    ram().store32(record + CardPortStatus::kState, state);
    ram().store32(record + CardPortStatus::kFreeSpace, 1000);
    ram().store32(record + CardPortStatus::kValidSaves, valid);
    ram().store32(record + CardPortStatus::kDamagedSaves, 0);
  }

  static constexpr std::uint32_t kSite = 0x3F0000;
  static constexpr std::uint32_t kModuleTable = 0x1400000;
  std::uint32_t f12 = 0;
  std::unique_ptr<GuestRam> ram_ = std::make_unique<GuestRam>();
  fixtures::PadDriver pad_{runtime().dispatcher(), *ram_};
};

// --- the fade ------------------------------------------------------------------------------------

constexpr std::uint32_t kFadeReset = 0x1A1B18;
constexpr std::uint32_t kFadeDown = 0x1A1B40;
constexpr std::uint32_t kFadeUp = 0x1A1B50;
constexpr std::uint32_t kFadeStart = 0x1A1B68;
constexpr std::uint32_t kFadeRunning = 0x1A1B78;
constexpr std::uint32_t kFadeStep = 0x1A1B98;

TEST_F(CardScreensTest, AFadeOfThirtyStepsWritesTheWordForTheLevelItFoundThenHoldsIt) {
  ASSERT_EQ(word(ScreenFade::kStep), kOne);
  f12 = kThirty;
  struct Case {
    std::uint32_t prepare;
    std::uint32_t first;
    std::uint32_t thirtieth;
    std::uint32_t after;
  };
  for (const Case& c : {Case{kFadeUp, 0, 124, 128}, Case{kFadeDown, 128, 4, 0}}) {
    frame(c.prepare);
    frame(kFadeStart);
    std::vector<std::uint32_t> words;
    std::vector<std::int64_t> running;
    for (int k = 0; k < 34; ++k) {
      running.push_back(frame(kFadeRunning));
      frame(kFadeStep);
      words.push_back(word(ScreenFade::kFadeWord));
    }
    EXPECT_EQ(words[0], c.first);
    EXPECT_EQ(words[29], c.thirtieth);
    for (int k = 30; k < 34; ++k) EXPECT_EQ(words[static_cast<std::size_t>(k)], c.after);
    for (int k = 0; k < 34; ++k) EXPECT_EQ(running[static_cast<std::size_t>(k)], k < 30 ? 1 : 0);
    EXPECT_EQ(word(ScreenFade::kIdle), 1u);
    EXPECT_EQ(word(ScreenFade::kComplete), c.prepare == kFadeUp ? 1u : 0u);
  }
  frame(kFadeReset);
  for (int k = 0; k < 3; ++k) {
    frame(kFadeStep);
    EXPECT_EQ(word(ScreenFade::kFadeWord), 0u);
    EXPECT_EQ(frame(kFadeRunning), 0);
  }
}

TEST_F(CardScreensTest, ADenormalFadeTargetRefusesTheStepAndLeavesMemoryAsItWas) {
  f12 = 0x00000001;
  frame(kFadeDown);
  frame(kFadeStart);
  const std::vector<std::uint8_t> before = guest_bytes(ram(), 0x238000, 0x1000);
  EXPECT_EQ(message_of([&] { frame(kFadeStep); }), "Unsupported EE scalar input");
  EXPECT_EQ(guest_bytes(ram(), 0x238000, 0x1000), before);
}

// --- the dialog ----------------------------------------------------------------------------------

constexpr std::uint32_t kPlace = 0x1A2E68;
constexpr std::uint32_t kDialogStep = 0x1A2D80;
constexpr std::uint32_t kSetMessage = 0x1A4638;

TEST_F(CardScreensTest, TheDialogKeepsItsCursorWhenPlacedAgainAndAToggleWinsOverAConfirm) {
  frame(kPlace, 0, 100, 50, 1);
  EXPECT_EQ(word(CardDialog::kOpen), 1u);
  EXPECT_EQ(word(CardDialog::kCursor), 1u);
  EXPECT_EQ(signed_word(CardDialog::kSprites + 40 + 4), 140);
  EXPECT_EQ(signed_word(CardDialog::kSprites + 40 + 8), 74);
  frame(kPlace, 0, 200, 60, 0);
  EXPECT_EQ(word(CardDialog::kCursor), 1u);
  EXPECT_EQ(signed_word(CardDialog::kSprites + 4), 200);
  EXPECT_EQ(frame(kDialogStep), -1);
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(frame(kDialogStep, kUp | kCircle), -1);
  EXPECT_EQ(word(CardDialog::kCursor), 0u);
  EXPECT_EQ(word(CardDialog::kOpen), 1u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4}));
  frame(kDialogStep);
  EXPECT_EQ(frame(kDialogStep, kDown), -1);
  frame(kDialogStep);
  EXPECT_EQ(frame(kDialogStep, kCircle), 1);
  EXPECT_EQ(word(CardDialog::kOpen), 0u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4, 2}));
  // Closed, the next placing opens it with its own cursor.
  frame(kPlace, 0, 0, 0, 0);
  EXPECT_EQ(word(CardDialog::kCursor), 0u);
  frame(kSetMessage, 0, 34, 6, 3, 3);
  EXPECT_EQ(word(CardMessage::kNumber), 34u);
  EXPECT_EQ(word(CardMessage::kThird), 3u);
}

// --- the port table ------------------------------------------------------------------------------

constexpr std::uint32_t kRefreshBoth = 0x1A3D38;
constexpr std::uint32_t kRefreshSettled = 0x1A3F08;
constexpr std::uint32_t kFreshCheck = 0x1A3CC0;
constexpr std::uint32_t kDefaultPort = 0x1A3AA0;
constexpr std::uint32_t kStateMessage = 0x1A4650;
constexpr std::uint32_t kNextStep = 0x1A4720;

TEST_F(CardScreensTest, RefreshesWaitForKnownStatusesAndAFlipHoldsTheTableFor89Calls) {
  ram().store32(CardPortTable::kSaveMode, 1);
  frame(kFreshCheck);
  EXPECT_EQ(frame(kRefreshBoth), 1);
  EXPECT_EQ(frame(kRefreshSettled), 1);
  publish_port(0, 1);
  EXPECT_EQ(frame(kRefreshBoth), 1);
  publish_port(1, 2);
  EXPECT_EQ(frame(kRefreshBoth), 0);
  EXPECT_EQ(word(CardPortTable::kPortState), 1u);
  EXPECT_EQ(word(CardPortTable::kPortState + 4), 2u);
  // After a fresh check the settled refresh sees both statuses change from 0: the call that sees
  // it and the 88 after it answer 1, the next derives.
  frame(kFreshCheck);
  int held = 0;
  while (frame(kRefreshSettled) == 1 && held < 200) ++held;
  EXPECT_EQ(held, 89);
  publish_port(0, 2);
  held = 0;
  while (frame(kRefreshSettled) == 1 && held < 200) ++held;
  EXPECT_EQ(held, 89);
  EXPECT_EQ(word(CardPortTable::kPortState), 2u);
  // Save mode: a port with three valid saves takes its status whatever its other words.
  publish_port(0, 4, 3);
  ram().store32(ScreenPortStatus::kCopy + ScreenPortStatus::kFreeSpace, 0);
  EXPECT_EQ(frame(kRefreshBoth), 0);
  EXPECT_EQ(word(CardPortTable::kPortState), 4u);
  EXPECT_EQ(word(CardPortTable::kFileCount), 3u);
}

TEST_F(CardScreensTest, TheDefaultPortAndAStatesMessageAndNextStep) {
  ram().store32(AutoSaveWords::kPort, 0xFFFFFFFF);
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    std::int64_t port;
  };
  for (const Case& c : {Case{4, 1, 1}, Case{9, 4, 1}, Case{2, 7, 0}}) {
    ram().store32(CardPortTable::kPortState, c.first);
    ram().store32(CardPortTable::kPortState + 4, c.second);
    EXPECT_EQ(frame(kDefaultPort), c.port);
  }
  // The auto-save port wins while its card is ready.
  ram().store32(AutoSaveWords::kPort, 1);
  ram().store32(CardPortTable::kPortState, 1);
  ram().store32(CardPortTable::kPortState + 4, 1);
  EXPECT_EQ(frame(kDefaultPort), 1);
  EXPECT_EQ(frame(kStateMessage, 0, 12, 2), -1);
  EXPECT_EQ(frame(kNextStep, 0, 12, 2), 15);
  EXPECT_EQ(frame(kStateMessage, 0, 4, 2), 16);
  EXPECT_EQ(frame(kStateMessage, 0, 9, 1), 6);
  EXPECT_EQ(frame(kNextStep, 0, 1, 2), 15);
  EXPECT_EQ(frame(kNextStep, 0, 4, 2), 9);
  EXPECT_EQ(frame(kNextStep, 0, 2, 2), 33);
  EXPECT_EQ(frame(kNextStep, 0, 2, 1), 8);
}

// --- the steps -----------------------------------------------------------------------------------

constexpr std::uint32_t kMarkPending = 0x1A44B0;
constexpr std::uint32_t kScanWithMinimum = 0x1A44D8;
constexpr std::uint32_t kConfirmPort = 0x1A4C20;
constexpr std::uint32_t kWatch = 0x1A4780;

TEST_F(CardScreensTest, AScanDoneAtOnceIsShownFor89CallsAndAFailureEndsItAtOnce) {
  struct Case {
    std::int32_t result;
    std::int64_t answer;
  };
  for (const Case& c : {Case{2, 1}, Case{-1, -1}}) {
    ram().store32(CardCheck::kSlotTable + 0, 1);
    ram().store32(CardCheck::kSlotTable + 16, static_cast<std::uint32_t>(c.result));
    frame(kMarkPending);
    int running = 0;
    std::int64_t answer = 0;
    while ((answer = frame(kScanWithMinimum)) == 0 && running < 200) ++running;
    EXPECT_EQ(running, 89);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(word(CardCheck::kPending), 0u);
  }
  ram().store32(CardCheck::kSlotTable + 0, 3);
  frame(kMarkPending);
  EXPECT_EQ(frame(kScanWithMinimum), -1);
  EXPECT_EQ(word(CardCheck::kPending), 0u);
  EXPECT_EQ(ram().load8(CardCheck::kCounter), 0u);
}

TEST_F(CardScreensTest, ThePortConfirmKeepsOrTakesTheSelectionAndAChangedPortClearsTheTable) {
  publish_port(0, 1);
  publish_port(1, 2);
  ram().store32(CardPortTable::kSaveMode, 1);
  // Settled statuses, the selection as the cases give it.
  ram().store32(CardPortTable::kStatus, 1);
  ram().store32(CardPortTable::kStatus + 4, 2);
  struct Case {
    std::int32_t selected;
    std::uint32_t reset;
    std::int32_t offered;
    std::int32_t after;
  };
  for (const Case& c :
       {Case{-1, 0, 1, 1}, Case{0, 0, 1, 0}, Case{0, 1, 1, 1}, Case{1, 0, -1, -1}}) {
    ram().store32(CardPortTable::kSelectedPort, static_cast<std::uint32_t>(c.selected));
    ram().store32(CardScreenState::kResetSelection, c.reset);
    EXPECT_EQ(frame(kConfirmPort, 0, static_cast<std::uint32_t>(c.offered), 3), 0);
    EXPECT_EQ(signed_word(CardPortTable::kSelectedPort), c.after);
    EXPECT_EQ(word(CardScreenState::kResetSelection), 0u);
  }
  ram().store32(CardPortTable::kSelectedPort, 0);
  EXPECT_EQ(frame(kConfirmPort, kCircle, 0, 3), 1);
  EXPECT_EQ(word(CardCheck::kPending), 1u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2}));
  // Port 0's card changes: the watch answers 0, the table is cleared, a fresh check asked.
  ram().store32(SaveModuleWords::kPortsResetFlag, 0);
  publish_port(0, 4);
  EXPECT_EQ(frame(kWatch, 0, 0, 8, 3, 0, 15), 0);
  EXPECT_EQ(word(CardPortTable::kStatus), 0u);
  EXPECT_EQ(word(CardPortTable::kStatus + 4), 0u);
  EXPECT_EQ(word(SaveModuleWords::kPortsResetFlag), 1u);
}

// --- the preparation -----------------------------------------------------------------------------

constexpr std::uint32_t kPrepare = 0x1A8728;

TEST_F(CardScreensTest, ThePreparationLeavesTheScreensWordsAndTwiceEqualsOnce) {
  for (std::uint32_t a = 0x238058; a < 0x238200; a += 4) ram().store32(a, 0x5A5A5A5A);
  ram().store32(ScreenFade::kDirectionUp, 0x5A5A5A5A);
  for (std::uint32_t a = 0x1E4BB98; a < 0x1E4BBC4; a += 4) ram().store32(a, 0x5A5A5A5A);
  frame(kPrepare);
  struct Word {
    std::uint32_t address;
    std::uint32_t value;
  };
  const std::vector<Word> words = {
      {0x23805C, 0},          {0x238068, 0},          {0x23806C, 0},          {0x238070, 0},
      {0x238074, 1},          {0x238078, 1},          {0x23807C, 1},          {0x238080, 0},
      {0x238088, 0},          {0x23808C, 0},          {0x238090, 0},          {0x238094, 0},
      {0x238098, 0},          {0x23809C, 0},          {0x2380A0, 0xFFFFFFFF}, {0x2380A4, 0},
      {0x2380B0, 0},          {0x2380B4, 0},          {0x2380BC, 0},          {0x2380C4, 0},
      {0x2380C8, 0},          {0x2380CC, 0},          {0x2380D0, 0},          {0x2380D4, 0},
      {0x2380D8, 0xFFFFFFFF}, {0x2380DC, 1},          {0x2380E0, 0},          {0x2380E4, 0},
      {0x2380E8, 0xFFFFFFFF}, {0x2380EC, 1},          {0x2380F0, 0},          {0x238150, 0},
      {0x238940, 0xFFFFFFFF}, {0x238944, 0xFFFFFFFF}, {0x238948, 0xFFFFFFFF}, {0x23894C, 0},
      {0x2388F0, 1},          {0x2388F4, 0},          {0x2388FC, 0},          {0x238900, 0},
      {0x1E4BB98, 0},         {0x1E4BB9C, 0},         {0x1E4BBA0, 0},         {0x1E4BBA8, 0},
      {0x1E4BBB8, 0},         {0x1E4BBC0, 0}};
  for (const Word& w : words) EXPECT_EQ(word(w.address), w.value) << std::hex << w.address;
  EXPECT_EQ(ram().load8(0x2380A8), 0u);
  EXPECT_EQ(ram().load8(0x2380B8), 0u);
  EXPECT_EQ(ram().load8(0x2380B9), 0u);
  EXPECT_EQ(ram().load8(0x2380C0), 0u);
  // The direction word is not the preparation's.
  EXPECT_EQ(word(ScreenFade::kDirectionUp), 0x5A5A5A5Au);
  const std::vector<std::uint8_t> once = guest_bytes(ram(), 0x238000, 0x1000);
  ram().store32(SaveModuleWords::kPortsResetFlag, 0);
  frame(kPrepare);
  EXPECT_EQ(guest_bytes(ram(), 0x238000, 0x1000), once);
  EXPECT_EQ(word(SaveModuleWords::kPortsResetFlag), 1u);
}

// --- the slot list -------------------------------------------------------------------------------

constexpr std::uint32_t kListSetUp = 0x1AAB70;
constexpr std::uint32_t kListStep = 0x1AAD40;
constexpr std::uint32_t kCountBelow = 0x1AA458;
constexpr std::uint32_t kScrollUp = 0x1AA920;
constexpr std::uint32_t kTable = 0x1500000;

class CardSlotListTest : public CardScreensTest {
 protected:
  CardSlotListTest() { ram().store32(kTable, 1); }

  // Slot states, one per slot; each header's words w(0) to w(13) numbered by its slot.
  void write_table(const std::vector<std::uint32_t>& states) {
    for (std::uint32_t slot = 0; slot < 10; ++slot) {
      ram().store32(kTable + 36 + 4 * slot, slot < states.size() ? states[slot] : 2);
      const std::uint32_t header = kTable + 396 + 316 * slot;
      for (std::uint32_t j = 0; j < 14; ++j) ram().store32(header + 184 + 4 * j, 100 * slot + j);
      ram().store32(header + 16, slot);  // the play clock's frames
    }
  }
  void set_up(std::int32_t select, std::uint32_t allow = 1, std::uint32_t single = 0) {
    frame(kListSetUp, 0, kTable, 0, allow, single, static_cast<std::uint32_t>(select));
  }
  std::uint32_t row_view(std::uint32_t row) { return word(CardSlotList::kRowTable + 4 * row); }
  std::vector<std::uint32_t> row_slots() {
    return {word(row_view(0)), word(row_view(1)), word(row_view(2))};
  }
  std::int64_t step(std::uint16_t buttons) { return frame(kListStep, buttons); }
};

TEST_F(CardSlotListTest, TenFilledSlotsHaveNoNewEntryRowAndTheLastIsSelected) {
  write_table(std::vector<std::uint32_t>(10, 1));
  set_up(-1);
  EXPECT_EQ(word(CardSlotList::kFilledCount), 10u);
  EXPECT_EQ(word(CardSlotList::kNewEntry), 0u);
  EXPECT_EQ(word(CardSlotList::kEntryCount), 10u);
  EXPECT_EQ(word(CardSlotList::kFirstEmpty), 0xFFFFFFFFu);
  EXPECT_EQ(word(CardSlotList::kTop), 7u);
  EXPECT_EQ(word(CardSlotList::kSelection), 9u);
  EXPECT_EQ(word(CardSlotList::kRow), 2u);
  EXPECT_EQ(row_slots(), (std::vector<std::uint32_t>{7, 8, 9}));
  // A filled view's details: its header's words and clock.
  const std::uint32_t view = row_view(2);
  EXPECT_EQ(word(view + CardSlotView::kFilled), 1u);
  EXPECT_EQ(word(view + CardSlotView::kWord3), 903u);
  EXPECT_EQ(ram().load8(view + CardSlotView::kByte1), 901 & 0xFF);
  EXPECT_EQ(word(view + CardSlotView::kPlayClock), 9u);
  EXPECT_EQ(word(view + CardSlotView::kFirstName), kTable + 396 + 316 * 9 + 240);
  // Up scrolls the rows at the top row, down stops at the last entry.
  step(0);
  for (int k = 0; k < 3; ++k) {
    step(kUp);
    step(0);
  }
  EXPECT_EQ(word(CardSlotList::kSelection), 6u);
  EXPECT_EQ(word(CardSlotList::kRow), 0u);
  EXPECT_EQ(word(CardSlotList::kTop), 6u);
  EXPECT_EQ(row_slots(), (std::vector<std::uint32_t>{6, 7, 8}));
  EXPECT_EQ(step(kCircle), 6);
}

TEST_F(CardSlotListTest, BelowFourEntriesTheTopIsNMinusThreeAndTheNewEntryRowTakesTheFirstEmpty) {
  write_table({2, 1, 2, 2, 4});
  set_up(-1);
  EXPECT_EQ(word(CardSlotList::kEntryCount), 3u);
  EXPECT_EQ(signed_word(CardSlotList::kTop), 0);
  EXPECT_EQ(word(CardSlotList::kRow), 2u);
  write_table({2, 1});
  set_up(-1);
  EXPECT_EQ(word(CardSlotList::kEntryCount), 2u);
  EXPECT_EQ(signed_word(CardSlotList::kTop), -1);
  EXPECT_EQ(word(CardSlotList::kSelection), 1u);
  EXPECT_EQ(word(CardSlotList::kRow), 1u);
  // The page skips no filled slot: row 0 holds slot 1; row 1, without a filled slot, is the
  // new-entry row and confirming it answers the first empty slot.
  EXPECT_EQ(word(row_view(0)), 1u);
  EXPECT_EQ(word(row_view(0) + CardSlotView::kFilled), 1u);
  EXPECT_EQ(word(row_view(1) + CardSlotView::kFilled), 0u);
  EXPECT_EQ(step(kCircle), 0);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{2}));
}

TEST_F(CardSlotListTest, MovementTakesPrecedenceAndUsesTheRepeatedMask) {
  write_table({1, 1, 1, 1});
  set_up(0);
  EXPECT_EQ(word(CardSlotList::kSelection), 0u);
  // Up at entry 0: only the selection word, no sound; Up with Circle moves, nothing chosen.
  EXPECT_EQ(step(kUp | kCircle), -1);
  EXPECT_EQ(word(CardSlotList::kSelection), 0u);
  EXPECT_TRUE(sounds().empty());
  step(0);
  EXPECT_EQ(step(kDown | kCircle), -1);
  EXPECT_EQ(word(CardSlotList::kSelection), 1u);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4}));
  // Up and Down together: Up.
  step(0);
  EXPECT_EQ(step(kUp | kDown), -1);
  EXPECT_EQ(word(CardSlotList::kSelection), 0u);
  step(0);
  EXPECT_EQ(step(kCross), -2);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{4, 3}));
  // A held Down is not newly pressed: the repeat moves only after its delay.
  step(kDown);
  const std::uint32_t moved = word(CardSlotList::kSelection);
  step(kDown);
  EXPECT_EQ(word(CardSlotList::kSelection), moved);
}

TEST_F(CardSlotListTest, RestrictedSlotsNeedTheAllowWordAndStatesAboveFourAreEmpty) {
  write_table({3, 7, 1});
  set_up(0, 0);
  EXPECT_EQ(word(CardSlotList::kFilledCount), 2u);
  EXPECT_EQ(word(CardSlotList::kEntryCount), 2u);
  EXPECT_EQ(word(CardSlotList::kFirstEmpty), 1u);
  EXPECT_EQ(step(kCircle), -1);
  EXPECT_EQ(sounds(), (std::vector<std::uint32_t>{6}));
  set_up(0, 1);
  step(0);
  EXPECT_EQ(step(kCircle), 0);
  // The count below slot 3 takes the filled ones, not state 7.
  EXPECT_EQ(frame(kCountBelow, 0, 3), 2);
  EXPECT_EQ(frame(kCountBelow, 0, 0xFFFFFFFF), 2);
  // One slot alone: the step only checks the card.
  set_up(2, 1, 1);
  EXPECT_EQ(word(row_view(0)), 2u);
  EXPECT_EQ(step(kCircle), -1);
  EXPECT_EQ(step(kCross), -1);
  ram().store32(kTable, 0);
  EXPECT_EQ(step(kCircle), -3);
}

// The table changes under the list (it is read again each frame): Up past the top searches no
// slot below 0; the bottom view keeps the last empty slot examined.
TEST_F(CardSlotListTest, ScrollUpStopsAtSlotZeroWhenTheTableChangedUnderTheList) {
  write_table({1, 1, 1, 1, 1, 1});
  set_up(5);
  EXPECT_EQ(word(CardSlotList::kTop), 4u);
  EXPECT_EQ(word(CardSlotList::kRow), 1u);
  write_table({2, 2, 2, 1, 1, 1});
  step(0);
  for (int k = 0; k < 3; ++k) {
    step(kUp);
    step(0);
  }
  EXPECT_EQ(word(CardSlotList::kSelection), 2u);
  EXPECT_EQ(word(CardSlotList::kRow), 0u);
  EXPECT_EQ(word(row_view(0)), 0u);
  EXPECT_EQ(word(row_view(0) + CardSlotView::kFilled), 0u);
  EXPECT_NO_THROW(frame(kScrollUp));
}

// --- the chart layout ----------------------------------------------------------------------------

constexpr std::uint32_t kRowValues = 0x1AD580;
constexpr std::uint32_t kLabelEntry = 0x1AD730;
constexpr std::uint32_t kResults = 0x1F00000;
constexpr std::uint32_t kValues = 0x1F00100;
constexpr std::uint32_t kLabel = 0x1F00200;

// A chart of one column: rows 1 to 3 hold nodes 1 to 3 with labels 1 to 3 while variable 400 is
// 1; the extra row's seed shows node 2.
fixtures::ChartSemantics layout_chart() {
  fixtures::ChartSemantics chart;
  chart.groups = {{400, 1, {}}, {401, 0, {}}, {402, 0, {}}, {403, 0, {}}};
  chart.lists[0] = {
      fixtures::ChartCellEntry{{{400, 1}}, {{1, 7, 0, 1, 1}, {2, 8, 1, 2, 2}, {3, 9, 2, 3, 3}}}};
  chart.marks = {"", "m1", "m2", "m3"};
  chart.targets = {"", "t1", "t2", "t3"};
  chart.times = {{8, 10}, {9, 20}, {10, 30}};
  return chart;
}

class ChartLayoutTest : public CardScreensTest {
 protected:
  void build(const fixtures::ChartSemantics& semantics) {
    fixtures::TimeChartContents contents;
    contents.semantics = semantics;
    build_time_chart(ram(), kTimeChartWorkspace, kTimeChartWorkspaceSize,
                     fixtures::build_time_chart_file(contents).bytes);
  }
  void values(std::array<std::uint32_t, 4> words) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      ram().store32(kValues + 4 * k, words[k]);
      ram().store16(0x238AF0 + 2 * (400 + k), static_cast<std::uint16_t>(words[k]));
    }
  }
  void label(const std::string& name) {
    for (std::uint32_t i = 0; i <= name.size(); ++i) {
      const std::uint8_t byte = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
      ram().store8(kLabel + i, byte);
      ram().store8(0x1E4ABB0 + i, byte);
    }
  }
  // 1AD580 for row i, column j: v0 and the four results (title, value, first, second).
  std::array<std::int64_t, 5> row_values(std::uint32_t i, std::uint32_t j) {
    GuestTransaction transaction(ram());
    fixtures::HandRun run(ram(), runtime().dispatcher());
    run.memory.services = &pad_.services;
    for (std::uint32_t k = 0; k < 4; ++k) ram().store32(kResults + 4 * k, 0x5A5A5A5A);
    run.context.set_w(kA0, kResults);
    run.context.set_w(kA1, kResults + 4);
    run.context.set_w(kA2, kResults + 8);
    run.context.set_w(kA3, kResults + 12);
    run.context.set_w(kT0, i);
    run.context.set_w(kT1, j);
    run.context.set_w(kT2, kValues);
    run.context.set_w(kT3, kLabel);
    run.call(kRowValues, kSite);
    transaction.commit();
    return {static_cast<std::int32_t>(run.context.w(kV0)), signed_word(kResults),
            signed_word(kResults + 4), signed_word(kResults + 8), signed_word(kResults + 12)};
  }
  // The chart ports' own search build over the live variables and label.
  ChartPair native_pair() {
    ChartRoutinePorts ports;
    const RoutedCall call{runtime().dispatcher(), runtime().router(), ram(),
                          SourceCall{0x106338, 0, 0, 0, 0, &pad_.services}};
    GuestTransaction transaction(ram());
    const ChartPair pair = ports.query_chart_pair(call);
    transaction.commit();
    return pair;
  }
  // The cells of the rows laid out (each row's two row values apart).
  std::vector<std::uint8_t> cells() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i <= word(0x238960); ++i) {
      const std::vector<std::uint8_t> row = guest_bytes(ram(), word(0x2381C8) + 88 * i + 8, 80);
      bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
  }
};

TEST_F(ChartLayoutTest, TheTranslationLaysOutTheRowsAsTheChartPortsDo) {
  build(layout_chart());
  values({1, 0, 0, 0});
  label("t2");
  const ChartPair pair = native_pair();
  const std::vector<std::uint8_t> native = cells();
  for (std::uint32_t a = word(0x2381C8); a < word(0x2381C8) + 88 * 4; a += 4) {
    ram().store32(a, 0xA5A5A5A5);
  }
  // Row i takes the chart's row pair i.
  EXPECT_EQ(row_values(2, 0), (std::array<std::int64_t, 5>{1, 1, 8, 10, 30}));
  EXPECT_EQ(cells(), native);
  EXPECT_EQ(pair.row, 2u);
  EXPECT_EQ(pair.column, 0u);
  // Row 0 is the seed row; entries past the label table and entry 0 have no address.
  EXPECT_EQ(row_values(0, 0)[3], -1);
  EXPECT_EQ(frame(kLabelEntry, 0, 2), static_cast<std::int32_t>(word(0x238980) + 28));
  EXPECT_EQ(frame(kLabelEntry, 0, 0), 0);
  EXPECT_EQ(frame(kLabelEntry, 0, 4), 0);
}

TEST_F(ChartLayoutTest, WithoutAChartNothingIsWrittenAndTheAnswersAreZero) {
  values({1, 0, 0, 0});
  label("t2");
  const std::vector<std::uint8_t> before = guest_bytes(ram(), 0x238000, 0x1000);
  EXPECT_EQ(row_values(1, 0), (std::array<std::int64_t, 5>{0, 0, 0, 0, 0}));
  EXPECT_EQ(guest_bytes(ram(), 0x238000, 0x1000), before);
  EXPECT_EQ(frame(kLabelEntry, 0, 1), 0);
}

TEST_F(ChartLayoutTest, TheExtraRowAndRowsOrColumnsOutsideTheChart) {
  fixtures::ChartSemantics chart = layout_chart();
  chart.extra_cells[0] = {0, 5, 6, 2, 2};
  chart.first_cell = {0, 4, 5, 1, 1};
  build(chart);
  values({99, 0, 0, 0});
  label("");
  // Variable 400 at 99 asks for the extra row; its seed shows, after the last shown row.
  EXPECT_EQ(row_values(1, 0)[0], 1);
  const std::uint32_t extra = word(0x2381C8) + 88 * 1;
  EXPECT_EQ(signed_word(extra), -2);
  EXPECT_EQ(word(extra + 8 + 4), 6u);
  // A row past the rows laid out, or a column past the four: as without a chart.
  EXPECT_EQ(row_values(word(0x238960) + 1, 0), (std::array<std::int64_t, 5>{0, 0, 0, 0, 0}));
  EXPECT_EQ(row_values(1, 4), (std::array<std::int64_t, 5>{0, 0, 0, 0, 0}));
}

TEST_F(ChartLayoutTest, ACellPastTheRowRecordsIsRefusedBeforeAnyStore) {
  fixtures::ChartSemantics chart = layout_chart();
  chart.lists[0][0].cells.push_back({4, 0, 0, 1, 1});
  build(chart);
  values({1, 0, 0, 0});
  label("t2");
  const std::vector<std::uint8_t> before =
      guest_bytes(ram(), kTimeChartWorkspace, kTimeChartWorkspaceSize);
  EXPECT_EQ(message_of([&] { row_values(1, 0); }), "1ACA08 chart row outside its row records");
  EXPECT_EQ(guest_bytes(ram(), kTimeChartWorkspace, kTimeChartWorkspaceSize), before);
}

// A vi4v save's row in the list carries its place in the chart: its row, column and label words
// and the row values, cell value and title that the chart layout gives for them. A row past the
// chart's rows, a column past the four or a label outside the table answer as without a chart.
TEST_F(ChartLayoutTest, AVi4vViewCarriesItsChartPlaceAndDamagedPlacesAnswerNone) {
  build(layout_chart());
  ram().store32(0x235B00, 1);
  constexpr std::uint32_t kSlots = 0x1500000;
  ram().store32(kSlots, 1);
  struct Case {
    std::uint32_t row, column, label;
    std::array<std::uint32_t, 4> chart;  // +28 title, +32 value, +36 first, +40 second
  };
  const Case cases[] = {{2, 0, 2, {1, 8, 10, 30}},
                        {99, 0, 2, {0, 0, 0, 0}},
                        {1, 5, 1, {0, 0, 0, 0}},
                        {0xFFFFFFFF, 0, 1, {0, 0, 0, 0}},
                        {1, 0, 77, {0, 7, 9, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ram().store32(kSlots + 36, 1);
    const std::uint32_t words = kSlots + 396 + 184;
    ram().store32(words + 4 * 5, c.row);
    ram().store32(words + 4 * 6, c.column);
    ram().store32(words + 4 * 7, c.label);
    ram().store32(words + 4 * 8, 1);
    frame(kListSetUp, 0, kSlots, 0, 1, 1, 0);
    const std::uint32_t view = word(CardSlotList::kRowTable);
    EXPECT_EQ(word(view + CardSlotView::kFilled), 1u);
    const bool placed = c.chart[2] != 0;
    EXPECT_EQ(word(view + 12), placed ? c.row : 0u);
    EXPECT_EQ(word(view + 20), placed ? c.label : 0u);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(word(view + 28 + 4 * k), c.chart[k]) << k;
  }
}

}  // namespace
}  // namespace hq7
