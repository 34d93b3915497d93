/*
 * Runs the two saved-image migrations against synthetic guest RAM and compares the resulting
 * words, or the whole image, with what is expected. The base fixture builds either an image
 * without the records or one where an earlier migration has already placed them at another
 * address, and the tests damage or migrate that image. The refusal tests take a byte snapshot
 * after the damage and before the call, so a refused migration must leave no trace. The derived
 * fixture clears the two panel members again and plants a recognisable record at address zero, so
 * that copying and rebasing can be told apart.
 */
#include "session/manager_migrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/memory_panel.h"
#include "session/cold_engine_records.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using A = MigrationArena;
using M = ManagerRecord;

constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kPool = 0x600000;
// Where a current player's construction left the records: outside the migration arena.
constexpr std::uint32_t kBuiltArena = 0x380000;

// The index counts from the start of the whole pool, not from the first choice slot. The tests
// below accept slots 10 to 12 for the choice task and expect 9 and 13 to be refused.
constexpr std::uint32_t choice_slot(std::uint32_t k) { return EffectTaskPool::task(kPool, k); }

// The index of the first singleton row with a second vtable.
std::size_t row_with_second_vtable() {
  for (std::size_t k = 0; k < kColdSingletonTable.size(); ++k) {
    if (kColdSingletonTable[k].second_vtable != 0) return k;
  }
  // The table size stands for "no such row"; a caller has to compare it with the size before
  // indexing.
  return kColdSingletonTable.size();
}

// Public: the refusal table's damage takes the fixture as an argument.
class ManagerMigrationsTest : public testing::Test {
 public:
  // Each test starts from the image without records, unless its body or a derived constructor
  // calls current().
  ManagerMigrationsTest() { legacy(); }

  // An older image: the manager and the task pool, and none of the records.
  void legacy() {
    // Replaces the whole RAM, so a reference obtained from ram() before this call dangles
    // afterwards. Calling it again gives a loop a fresh image.
    ram_ = std::make_unique<GuestRam>();
    ram().store32(kManagerAddressWord, kManager);
    ram().store32(EffectTaskPool::kAddressWord, kPool);
  }
  // A current player's image: every record, placed by the construction elsewhere.
  void current() {
    legacy();
    // The migration itself builds the records here, only into a different arena. They are
    // therefore valid but lie outside A::kStart to A::kEnd, where the later calls would place new
    // ones.
    migrate_saved_choice_tasks(ram(), kManager, kBuiltArena, kBuiltArena + A::kFullSize);
    // Any nonzero value does for these two members: the panel migration fills a member that is
    // zero and keeps one that is set.
    ram().store32(kManager + M::kPanelBlock, 0x390000);
    ram().store32(kManager + M::kPanelRecord, 0x390100);
  }

  GuestRam& ram() { return *ram_; }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Returns a copy, so a snapshot stays valid while the RAM changes or is replaced.
  std::vector<std::uint8_t> image() {
    const auto bytes = ram().bytes();
    return {bytes.begin(), bytes.end()};
  }
  void migrate_choice(std::uint32_t start = A::kStart, std::uint32_t end = A::kEnd) {
    migrate_saved_choice_tasks(ram(), kManager, start, end);
  }

  std::unique_ptr<GuestRam> ram_;
};

TEST_F(ManagerMigrationsTest, AnOlderImageGetsEveryRecordInTheMigrationArena) {
  migrate_choice();
  for (std::uint32_t k = 0; k < kColdSingletonTable.size(); ++k) {
    const ColdSingletonRow& row = kColdSingletonTable[k];
    // Records lie 64 bytes apart in table order: row 3 is at the start plus 192.
    const std::uint32_t object = A::kStart + 64 * k;
    EXPECT_EQ(word(row.word), object) << k;
    EXPECT_EQ(word(object), row.vtable) << k;
    // A zero in the table means the row has no second vtable, and the word at offset 4 is then not
    // checked.
    if (row.second_vtable != 0) {
      EXPECT_EQ(word(object + 4), row.second_vtable) << k;
    }
  }
  // The literals pin the layout independently of the constants: 25 * 64 = 0x640, so row 25 is at
  // 0x1350640 and the choice payload takes the next 64 bytes at 0x1350680.
  EXPECT_EQ(word(kColdSingletonTable[25].word), 0x1350640u);
  EXPECT_EQ(word(kManager + M::kChoiceTask), choice_slot(10));
  EXPECT_EQ(word(choice_slot(10) + EffectTask::kPayload), 0x1350680u);
  EXPECT_EQ(word(choice_slot(10) + EffectTask::kDrawRoutine), ChoiceTask::kDrawRoutine);
  // The format stack is 1920 bytes into the arena and its element 64 bytes further, at 1984.
  EXPECT_EQ(word(kManager + M::kFormatStack), 0x1350780u);
  EXPECT_EQ(word(0x1350780 + FormatStack::kElements), 0x13507C0u);
  EXPECT_FALSE(ram().in_transaction());

  migrate_saved_panel_manager(ram(), kManager);
  EXPECT_EQ(word(kManager + M::kPanelBlock), A::kPanelBlock);
  EXPECT_EQ(word(kManager + M::kPanelRecord), A::kPanelRecord);

  // A migrated image saved and loaded again is left as it is.
  const std::vector<std::uint8_t> migrated = image();
  // The second run meets words that already point into the arena. It has to accept each record in
  // its own slot rather than allocate again.
  migrate_choice();
  migrate_saved_panel_manager(ram(), kManager);
  EXPECT_TRUE(image() == migrated);
}

TEST_F(ManagerMigrationsTest, ACurrentImagePassesUnchanged) {
  current();
  const std::vector<std::uint8_t> before = image();
  migrate_choice();
  migrate_saved_panel_manager(ram(), kManager);
  EXPECT_TRUE(image() == before);
}

TEST_F(ManagerMigrationsTest, TheChoiceTaskTakesTheFirstFreeSlot) {
  // The active word alone makes a slot count as taken; nothing else in the task is filled in.
  ram().store32(choice_slot(10) + EffectTask::kActive, 1);
  migrate_choice();
  EXPECT_EQ(word(kManager + M::kChoiceTask), choice_slot(11));
  EXPECT_EQ(word(choice_slot(11) + EffectTask::kPayload), 0x1350680u);
}

TEST_F(ManagerMigrationsTest, FormatStackCountsOfZeroAndOneAreAccepted) {
  for (const std::uint32_t count : {0u, 1u}) {
    // Rebuilt for each count, so the stack's address has to be read again from the manager.
    current();
    const std::uint32_t stack = word(kManager + M::kFormatStack);
    ram().store32(stack + FormatStack::kCount, count);
    const std::vector<std::uint8_t> before = image();
    EXPECT_NO_THROW(migrate_choice()) << count;
    EXPECT_TRUE(image() == before) << count;
  }
}

// Each damage to a current (or older) image and what the migration of the choice records says.
TEST_F(ManagerMigrationsTest, EveryRefusalLeavesTheImageAsItWas) {
  using Damage = std::function<void(ManagerMigrationsTest&)>;
  // One row of the refusal table: the starting image, the damage, the arena bounds passed in, and
  // the exact message and exception type expected.
  struct Case {
    std::string what;
    // Damage to a current image rather than to an older one.
    bool current;
    Damage damage;
    // The two short arenas probe different limits. At 1727 bytes the choice payload's slot, which
    // ends at 1664 + 64 = 1728, no longer fits and the bounds are refused outright. At 2047 bytes
    // that check passes, but a missing format stack needs room up to 2048 and gets its own
    // message.
    std::uint32_t start, end;
    std::string message;
    // Held by reference because std::type_info cannot be copied; the objects typeid yields live
    // until the program ends.
    const std::type_info& type;
  };
  const auto set = [](std::uint32_t address, std::uint32_t value) {
    return [=](ManagerMigrationsTest& t) { t.ram().store32(address, value); };
  };
  // The task's address is loaded when the damage runs, not when the table is built, since each
  // case gets a new image.
  const auto in_task = [](std::uint32_t offset, std::uint32_t value) {
    return [=](ManagerMigrationsTest& t) {
      t.ram().store32(t.word(kManager + M::kChoiceTask) + offset, value);
    };
  };
  const auto in_stack = [](std::uint32_t offset, std::uint32_t value) {
    return [=](ManagerMigrationsTest& t) {
      t.ram().store32(t.word(kManager + M::kFormatStack) + offset, value);
    };
  };
  const Damage none = [](ManagerMigrationsTest&) {};
  const std::size_t second = row_with_second_vtable();
  const ColdSingletonRow& row3 = kColdSingletonTable[3];
  const std::string invalid = kInvalidChoiceMigrationMessage;
  const std::string context = kSavedContextMismatchMessage;
  const std::string task = kSavedChoiceTaskMismatchMessage;
  const std::string stack = kSavedFormatStackMismatchMessage;
  const std::string outside = kGuestRamOutOfRangeMessage;
  const std::type_info& runtime = typeid(std::runtime_error);
  // Not a kind of std::runtime_error: out_of_range derives from logic_error. The two cases whose
  // pointer leads past the image are thus told apart by type as well as by message.
  const std::type_info& range = typeid(std::out_of_range);
  const std::vector<Case> cases = {
      {"arena below the object area", false, none, 0x23FFC0, 0x2407C0, invalid, runtime},
      {"arena off its alignment", false, none, A::kStart + 32, A::kEnd, invalid, runtime},
      {"arena past the image", false, none, 0x1FFF800, 0x2000040, invalid, runtime},
      {"arena too small", false, none, A::kStart, A::kStart + 1727, invalid, runtime},
      {"another manager", false, set(kManagerAddressWord, kManager + 64), A::kStart, A::kEnd,
       invalid, runtime},
      {"singleton misplaced in the arena", false,
       [&](ManagerMigrationsTest& t) {
         // Row 3 belongs at offset 192 but is pointed at offset 256. Its vtable is correct there,
         // so the position alone is what gets refused.
         t.ram().store32(row3.word, A::kStart + 64 * 4);
         t.ram().store32(A::kStart + 64 * 4, row3.vtable);
       },
       A::kStart, A::kEnd, context, runtime},
      {"singleton vtable", true,
       [&](ManagerMigrationsTest& t) { t.ram().store32(t.word(row3.word), row3.vtable + 4); },
       A::kStart, A::kEnd, context, runtime},
      {"second vtable", true,
       [&](ManagerMigrationsTest& t) {
         // The index is used only when this damage runs, after the assertion below has shown that
         // the row exists.
         t.ram().store32(t.word(kColdSingletonTable[second].word) + 4, 0);
       },
       A::kStart, A::kEnd, context, runtime},
      {"no pool", false, set(EffectTaskPool::kAddressWord, 0), A::kStart, A::kEnd,
       kInvalidSavedTaskPoolMessage, runtime},
      {"pool past the image", true, set(EffectTaskPool::kAddressWord, 0x1FFF914), A::kStart,
       A::kEnd, kInvalidSavedTaskPoolMessage, runtime},
      {"task in slot 9", true, set(kManager + M::kChoiceTask, choice_slot(9)), A::kStart, A::kEnd,
       task, runtime},
      {"task past slot 12", true, set(kManager + M::kChoiceTask, choice_slot(13)), A::kStart,
       A::kEnd, task, runtime},
      {"task between slots", true, set(kManager + M::kChoiceTask, choice_slot(10) + 4), A::kStart,
       A::kEnd, task, runtime},
      {"task inactive", true, in_task(EffectTask::kActive, 0), A::kStart, A::kEnd, task, runtime},
      {"task mode", true, in_task(EffectTask::kMode, 2), A::kStart, A::kEnd, task, runtime},
      {"task draw routine", true, in_task(EffectTask::kDrawRoutine, 0x17D3E0), A::kStart, A::kEnd,
       task, runtime},
      {"task without payload", true, in_task(EffectTask::kPayload, 0), A::kStart, A::kEnd, task,
       runtime},
      {"payload past the image", true, in_task(EffectTask::kPayload, 0x1FFFFF0), A::kStart, A::kEnd,
       outside, range},
      {"stack capacity", true, in_stack(FormatStack::kCapacity, 2), A::kStart, A::kEnd, stack,
       runtime},
      {"stack count 2", true, in_stack(FormatStack::kCount, 2), A::kStart, A::kEnd, stack, runtime},
      {"stack element size", true, in_stack(FormatStack::kElementSize, 8), A::kStart, A::kEnd,
       stack, runtime},
      {"stack without element", true, in_stack(FormatStack::kElements, 0), A::kStart, A::kEnd,
       stack, runtime},
      {"element past the image", true, in_stack(FormatStack::kElements, 0x1FFFFF8), A::kStart,
       A::kEnd, outside, range},
      {"stack inside the arena off its slot", true,
       set(kManager + M::kFormatStack, A::kStart + 1600), A::kStart, A::kEnd, stack, runtime},
      {"no stack and a short arena", false, none, A::kStart, A::kStart + 2047,
       kMissingFormatStackMessage, runtime},
      {"every choice slot busy", false,
       [](ManagerMigrationsTest& t) {
         // Slots 10 to 12 are the full range for a choice task, so occupying these three exhausts
         // it.
         for (std::uint32_t k = 10; k <= 12; ++k) {
           t.ram().store32(choice_slot(k) + EffectTask::kActive, 1);
         }
       },
       A::kStart, A::kEnd, kChoiceTaskPoolExhaustedMessage, runtime},
  };
  // Guards the "second vtable" case, which would otherwise index one past the table if no row had
  // a second vtable.
  ASSERT_LT(second, kColdSingletonTable.size());
  for (const Case& c : cases) {
    if (c.current) {
      current();
    } else {
      legacy();
    }
    c.damage(*this);
    // Taken after the damage: the refusal must keep the damaged image, not restore a good one.
    const std::vector<std::uint8_t> before = image();
    try {
      migrate_choice(c.start, c.end);
      ADD_FAILURE() << c.what;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
      // Since e is a reference to a polymorphic class, typeid gives the type actually thrown. A
      // class derived from the expected one would fail.
      EXPECT_TRUE(typeid(e) == c.type) << c.what << ": " << typeid(e).name();
    }
    EXPECT_TRUE(image() == before) << c.what;
    // A transaction left open would make the next migration on this RAM fail, as the test after
    // this one shows.
    EXPECT_FALSE(ram().in_transaction()) << c.what;
  }
}

TEST_F(ManagerMigrationsTest, AnOpenTransactionIsRefusedBeforeAnything) {
  ram().begin_transaction();
  // The choice migration reports an open transaction with the same message as bad arena bounds,
  // while the panel migration below throws a logic_error about nesting.
  EXPECT_EQ(message_of([&] { migrate_choice(); }), kInvalidChoiceMigrationMessage);
  EXPECT_EQ(word(kColdSingletonTable[0].word), 0u);
  try {
    migrate_saved_panel_manager(ram(), kManager);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), kNestedTransactionMessage);
  }
  // Ends the transaction this test opened itself; neither refused call has closed it.
  ram().rollback_transaction();
}

// ---- The panel members

constexpr std::uint32_t kRequestCount = 0x235FA8;
// One word per request. Sixteen of them take 0x40 bytes and end exactly at kArguments, which
// matches the largest count accepted below.
constexpr std::uint32_t kRoutines = 0x23A6E0;
// Requests are 16 bytes apart here, and the tests use the first word of each.
constexpr std::uint32_t kArguments = 0x23A720;

// Starts from valid choice records, so that only the panel members are left to migrate.
class PanelMigrationTest : public ManagerMigrationsTest {
 protected:
  PanelMigrationTest() {
    current();
    ram().store32(kManager + M::kPanelBlock, 0);
    ram().store32(kManager + M::kPanelRecord, 0);
    // The first eight bytes stay zero because the words at 0 and 4 decide how the record is
    // treated. The rest is i * 7 modulo 256, for example 3 at i = 37, so a shifted copy would not
    // compare equal.
    for (std::uint32_t i = 8; i < MemoryPanel::kSize; ++i) {
      ram().store8(i, static_cast<std::uint8_t>(i * 7));
    }
    // Fills the destination with a value that shows which bytes the migration wrote.
    for (std::uint32_t i = 0; i < MemoryPanel::kSize; ++i) {
      ram().store8(A::kPanelRecord + i, 0xEE);
    }
  }
  void older_panel_words() {
    // These words hold addresses within a record that sits at zero, so each is also an offset.
    // Rebasing adds the new record's address: 212 is 0xD4, and 0x1351280 + 0xD4 = 0x1351354.
    ram().store32(0x2387D0, 212);
    ram().store32(0x2387D4, 12);
    ram().store32(0x236730, 8);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> requests = {
        {0x14A048, 8}, {0x14A048, 12}, {0x14A050, 8}, {0x14A048, 212}};
    ram().store32(kRequestCount, static_cast<std::uint32_t>(requests.size()));
    for (std::uint32_t i = 0; i < requests.size(); ++i) {
      ram().store32(kRoutines + 4 * i, requests[i].first);
      ram().store32(kArguments + 16 * i, requests[i].second);
    }
  }
  std::vector<std::uint8_t> record(std::uint32_t address) {
    std::vector<std::uint8_t> bytes(MemoryPanel::kSize);
    ram().read(address, bytes);
    return bytes;
  }
};

TEST_F(PanelMigrationTest, AnOlderImageRebasesItsPanelWords) {
  older_panel_words();
  const std::vector<std::uint8_t> at_zero = record(0);
  migrate_saved_panel_manager(ram(), kManager);
  EXPECT_EQ(word(kManager + M::kPanelBlock), 0x1351200u);
  EXPECT_EQ(word(kManager + M::kPanelRecord), 0x1351280u);
  // The record's own bytes are copied unchanged; rebasing applies to the words elsewhere that
  // point into it.
  EXPECT_EQ(record(A::kPanelRecord), at_zero);
  EXPECT_EQ(word(0x2387D0), 0x1351354u);
  EXPECT_EQ(word(0x2387D4), 0x135128Cu);
  EXPECT_EQ(word(0x236730), 0x1351288u);
  EXPECT_EQ(word(kArguments), 0x1351288u);
  EXPECT_EQ(word(kArguments + 16), 0x135128Cu);
  EXPECT_EQ(word(kArguments + 32), 8u);    // another routine's request
  EXPECT_EQ(word(kArguments + 48), 212u);  // a field no request is rebased for
}

TEST_F(PanelMigrationTest, ARecordAtZeroIsCopiedWithoutRebasing) {
  ram().store32(0, 1);
  // With 1 in the first word, a second word of 5 still gets the record copied, whereas 0 and 13 in
  // the next test do not.
  ram().store32(4, 5);
  ram().store32(0x236730, 8);
  const std::vector<std::uint8_t> at_zero = record(0);
  migrate_saved_panel_manager(ram(), kManager);
  EXPECT_EQ(record(A::kPanelRecord), at_zero);
  // The same value 8 becomes 0x1351288 in the test above; here it must stay as it is.
  EXPECT_EQ(word(0x236730), 8u);
  EXPECT_EQ(word(0x2387D0), 0u);
  EXPECT_EQ(word(kManager + M::kPanelRecord), A::kPanelRecord);
}

TEST_F(PanelMigrationTest, WithoutAnOlderRecordOnlyTheFirstWordIsCleared) {
  for (const std::uint32_t second : {0u, 13u}) {
    ram().store32(0, 1);
    ram().store32(4, second);
    // The previous round cleared this word and set the member, so both are put back; with the
    // member still set, the migration would keep it and do nothing to the record.
    ram().store32(A::kPanelRecord, 0xEEEEEEEE);
    ram().store32(kManager + M::kPanelRecord, 0);
    migrate_saved_panel_manager(ram(), kManager);
    std::vector<std::uint8_t> expected(MemoryPanel::kSize, 0xEE);
    std::fill_n(expected.begin(), 4, 0);
    EXPECT_EQ(record(A::kPanelRecord), expected) << second;
    EXPECT_EQ(word(kManager + M::kPanelRecord), A::kPanelRecord) << second;
  }
}

TEST_F(PanelMigrationTest, KeepsMembersThatAreSet) {
  // The two members are handled separately: one that is set does not stop the other from being
  // filled.
  ram().store32(kManager + M::kPanelBlock, 0x390000);
  migrate_saved_panel_manager(ram(), kManager);
  EXPECT_EQ(word(kManager + M::kPanelBlock), 0x390000u);
  EXPECT_EQ(word(kManager + M::kPanelRecord), A::kPanelRecord);
}

TEST_F(PanelMigrationTest, RefusalsLeaveTheImageAsItWas) {
  older_panel_words();
  // One more than the sixteen requests accepted below.
  ram().store32(kRequestCount, 17);
  std::vector<std::uint8_t> before = image();
  EXPECT_EQ(message_of([&] { migrate_saved_panel_manager(ram(), kManager); }),
            kInvalidPanelRequestCountMessage);
  EXPECT_TRUE(image() == before);
  EXPECT_FALSE(ram().in_transaction());

  ram().store32(kRequestCount, 16);
  // A new snapshot, because the count has just been changed.
  before = image();
  EXPECT_EQ(message_of([&] { migrate_saved_panel_manager(ram(), 0); }),
            kInvalidSavedPanelManagerMessage);
  // The manager passed in has to be the one whose address the image stores; a nonzero but
  // different address is refused just like zero.
  EXPECT_EQ(message_of([&] { migrate_saved_panel_manager(ram(), kManager + 64); }),
            kInvalidSavedPanelManagerMessage);
  EXPECT_TRUE(image() == before);
  // Shows that 16 is still within the limit, and that the refused calls left an image that can be
  // migrated.
  EXPECT_NO_THROW(migrate_saved_panel_manager(ram(), kManager));
}

}  // namespace
}  // namespace hq7
