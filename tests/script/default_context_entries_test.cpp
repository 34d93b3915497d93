#include "script/default_context_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "script/script_data_record.h"
#include "script/script_families.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::IndexedScriptData;
using fixtures::kTraceBase;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using Trace = std::vector<std::uint32_t>;
using S = ScriptDataRecord;

// Guest addresses picked by hand, so the spacing is what keeps the records apart. For example, the
// vtable at 0x300D00 is used up to offset 64, which ends at 0x300D44 and stays below object X at
// 0x300E00.
constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kObjectX = 0x300E00;
constexpr std::uint32_t kObjectY = 0x300C00;
constexpr std::uint32_t kVtableY = 0x300D00;
constexpr std::uint32_t kCommandObject = 0x300F00;
constexpr std::uint32_t kCommandVtable = 0x301000;
constexpr std::uint32_t kSavedPosition = 0x301100;
// Stand-ins where the router runs translations.
constexpr std::uint32_t kSlot12Routine = 0x11B000;
constexpr std::uint32_t kSlot60Routine = 0x11B100;
constexpr std::uint32_t kSlot64Routine = 0x11B200;
constexpr std::uint32_t kCommandRoutine = 0x11B300;
constexpr std::uint32_t kOperandReader = 0x111738;
// Differs from the 0 that entries without a result give back, so a v0 of 0x66 shows that the
// answer of the called routine was handed on.
constexpr std::uint64_t kStandInResult = 0x66;

// Block 0 code: the bytes 0x05, 0x06, 0x07 from offset 11.
const std::vector<std::uint8_t> kCode = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x06, 0x07, 0, 0};

// One body serves the five routines: it notes ctx.pc first, which tells them apart, and then the
// four argument registers. One call therefore leaves five trace words, such as {kSlot12Routine,
// kObjectY, kObjectX, 7, 8}.
std::uint64_t stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, ctx.pc);
  for (int reg = kA0; reg <= kA3; ++reg) append_trace(g, ctx.w(reg));
  ctx.r(kV0) = kStandInResult;
  return g.ret();
}

class DefaultContextEntryTest : public testing::Test {
 protected:
  DefaultContextEntryTest() : manager_ops_(&servers_.script_data), router_(registry_) {
    servers_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    machine_.parts.router = &router_;
    for (std::uint32_t routine :
         {kSlot12Routine, kSlot60Routine, kSlot64Routine, kCommandRoutine, kOperandReader}) {
      machine_.table.add(routine, stand_in);
    }
    // Only block 0 gets chosen code bytes. Block 1 exists so that a restored position can lie
    // outside the block that is current at the start.
    sd_ =
        IndexedScriptData::build(ram(), ScenarioLinkBuilder()
                                            .block(ScrBlockBuilder().label("start", 0).code(kCode))
                                            .block(ScrBlockBuilder().label("other", 0))
                                            .build());
    ram().store32(kManagerAddressWord, kManager);
    ram().store32(kManager + ManagerRecord::kScriptData, sd_.script_data);
    // The first word of an object points to its vtable, and the offsets 12, 60 and 64 tell the
    // forwarding entries apart: an entry that used a neighbouring slot would leave another routine
    // in the trace.
    ram().store32(kObjectY, kVtableY);
    ram().store32(kVtableY + 12, kSlot12Routine);
    ram().store32(kVtableY + 60, kSlot60Routine);
    ram().store32(kVtableY + 64, kSlot64Routine);
    ram().store32(kCommandObject, kCommandVtable);
    ram().store32(kCommandVtable + 8, kCommandRoutine);
    ram().store32(kManager + ManagerRecord::kControlCodeHandlers + 4 * 5, 0xC0DE05);
    ram().store32(kManager + ManagerRecord::kControlCodeHandlers + 4 * 6, 0xC0DE06);
    // The script byte is looked for by value in these tables, while its handler is found by index:
    // code 5 stands at word 3 here, yet its handler is word 5 of the control code handlers. Code 6
    // is put only in the second table, so reading 6 through 0x120308 finds nothing, and reading 5
    // through 0x120528 falls back to the operand reader.
    ram().store32(DefaultContextData::kCommandTable + 4 * 3, 0x05);
    ram().store32(DefaultContextData::kContextCommandTable + 4, 0x06);
    // The saved position is three words: block 1, offset 3 and the context word 0xFACE. The entry
    // at 0x132478 must turn them into read pointer bases[1] + 3 and store 0xFACE in the manager at
    // offset 64.
    ram().store32(kManager + ManagerRecord::kReturnPositionRecord, 1);
    ram().store32(kManager + ManagerRecord::kReturnPositionRecord + 4, 3);
    ram().store32(kManager + ManagerRecord::kReturnPositionRecord + 8, 0xFACE);
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t p0() { return ram().load32(sd_.script_data + S::kReadPointer0); }
  void p0_at(std::uint32_t offset) {
    ram().store32(sd_.script_data + S::kReadPointer0, sd_.bases[0] + offset);
  }
  std::uint64_t entry(std::uint32_t address, std::uint32_t a0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    return default_context_entry(RoutedCall{dispatcher, router_, ram(),
                                            SourceCall{address, a0, a1, a2, a3, nullptr, nullptr}});
  }

  // Members are built in this order, and two of them depend on earlier ones: manager_ops_ takes
  // the address of the script data server and router_ takes registry_. Keep servers_ and registry_
  // ahead of their users.
  GuestMachine machine_;
  ScriptServers servers_;
  ManagerOps manager_ops_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  IndexedScriptData sd_;
};

TEST_F(DefaultContextEntryTest, EveryEntryByGuestAddress) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::function<void()> prepare;
    std::uint32_t a0;
    std::uint64_t a1, a2, a3;
    // The result is compared over 64 bits. The context word 0x80000000 must come back as
    // 0xFFFFFFFF80000000, sign-extended, which a 32-bit comparison would not notice.
    std::uint64_t v0;
    Trace trace;
    std::function<void()> check;
  };
  const std::uint32_t m = kManager;
  const std::uint32_t base = sd_.bases[0];
  const Case cases[] = {
      {"set context word",
       0x1114F0,
       nullptr,
       m,
       0x1234,
       0,
       0,
       0,
       {},
       [&] { EXPECT_EQ(ram().load32(m + 64), 0x1234u); }},
      {"context word",
       0x111560,
       [&] { ram().store32(m + 64, 0x80000000); },
       m,
       0,
       0,
       0,
       0xFFFFFFFF80000000,
       {},
       nullptr},
      {"script data", 0x1133A8, nullptr, m, 0, 0, 0, sd_.script_data, {}, nullptr},
      {"command object", 0x1133B0, nullptr, m, 5, 0, 0, 0xC0DE05, {}, nullptr},
      {"forward slot 12",
       0x11EC30,
       nullptr,
       kObjectX,
       kObjectY,
       7,
       8,
       kStandInResult,
       {kSlot12Routine, kObjectY, kObjectX, 7, 8},
       nullptr},
      {"forward slot 60",
       0x1203E0,
       nullptr,
       kObjectX,
       kObjectY,
       7,
       8,
       kStandInResult,
       {kSlot60Routine, kObjectY, kObjectX, 7, 8},
       nullptr},
      {"forward slot 64",
       0x120410,
       nullptr,
       kObjectX,
       kObjectY,
       7,
       8,
       kStandInResult,
       {kSlot64Routine, kObjectY, kObjectX, 7, 8},
       nullptr},
      {"forward slot 64 twin",
       0x120628,
       nullptr,
       kObjectX,
       kObjectY,
       7,
       8,
       kStandInResult,
       {kSlot64Routine, kObjectY, kObjectX, 7, 8},
       nullptr},
      {"construct",
       0x120250,
       nullptr,
       kObjectX,
       0,
       0,
       0,
       0,
       {},
       [&] { EXPECT_EQ(ram().load32(kObjectX), 0x2239F0u); }},
      {"nothing", 0x120300, nullptr, kObjectX, 1, 2, 3, 0, {}, nullptr},
      {"command found",
       0x120308,
       [&] { p0_at(11); },
       kCommandObject,
       m,
       0,
       0,
       kStandInResult,
       {kCommandRoutine, kCommandObject, 0xC0DE05, 11, 5},
       [&] { EXPECT_EQ(p0(), base + 12); }},
      {"command absent",
       0x120308,
       [&] { p0_at(12); },
       kCommandObject,
       m,
       0,
       0,
       0,
       {},
       [&] { EXPECT_EQ(p0(), base + 13); }},
      {"context command found",
       0x120528,
       [&] { p0_at(12); },
       kCommandObject,
       m,
       0,
       0,
       kStandInResult,
       {kCommandRoutine, kCommandObject, 0xC0DE06, 12, 6},
       nullptr},
      {"context command absent",
       0x120528,
       [&] { p0_at(11); },
       kCommandObject,
       m,
       0,
       0,
       kStandInResult,
       {kOperandReader, m, 11, 5, 0},
       [&] { EXPECT_EQ(p0(), base + 12); }},
      {"restore argument return",
       0x132478,
       nullptr,
       0,
       0,
       0,
       0,
       0,
       {},
       [&] {
         EXPECT_EQ(p0(), sd_.bases[1] + 3);
         EXPECT_EQ(ram().load32(m + 64), 0xFACEu);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(is_default_context_entry(c.address));
    GuestTransaction transaction(ram());
    // Starts the trace afresh, so that the words read after the call belong to this case alone.
    ram().store32(kTraceBase, 0);
    if (c.prepare) c.prepare();
    EXPECT_EQ(entry(c.address, c.a0, c.a1, c.a2, c.a3), c.v0);
    EXPECT_EQ(read_trace(ram()), c.trace);
    if (c.check) c.check();
    // Undoes what prepare and the entry wrote. Without it the read pointer or the context word of
    // one case would still stand when the next one runs.
    transaction.rollback();
  }
}

TEST_F(DefaultContextEntryTest, OtherAddressesAreRefused) {
  // Lies 4 bytes after the served address 0x1114F0, so a check by range instead of by exact
  // address would let it through. The predicate and the call itself must both turn it down.
  EXPECT_FALSE(is_default_context_entry(0x1114F4));
  EXPECT_EQ(message_of([&] { entry(0x1114F4, kManager); }), "Unrecovered default-context entry");
}

TEST_F(DefaultContextEntryTest, RouterHandsItsDirectAddressesHere) {
  GuestTransaction transaction(ram());
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(router_.call(dispatcher, ram(), 0x1133A8, kManager, 0, 0, 0, nullptr), sd_.script_data);
  router_.call(dispatcher, ram(), 0x132478, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(ram().load32(kManager + 64), 0xFACEu);
}

// The position restore exists as translated code and as this entry: one table of cases for both.
TEST_F(DefaultContextEntryTest, PositionRestoreAgreesWithItsTranslation) {
  TranslatedFunctionTable translations;
  register_manager(translations);
  register_script_data(translations);
  const GuestCallDispatcher dispatcher(translations, machine_.parts);
  struct Case {
    const char* what;
    std::uint32_t block, offset, context_word;
    const char* message;
  };
  const Case cases[] = {
      {"block 1", 1, 2, 0xBEEF, nullptr},
      {"block 0", 0, 11, 0x80000000, nullptr},
      {"block outside the table", 47, 0, 0xBEEF, "script_data block index outside 0..46"},
      {"block without an address", 5, 0, 0xBEEF, "script_data block index names no block"},
  };
  for (const Case& c : cases) {
    for (const bool translated : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (translated ? " (translated)" : " (native)"));
      GuestTransaction transaction(ram());
      ram().store32(kSavedPosition, c.block);
      ram().store32(kSavedPosition + 4, c.offset);
      ram().store32(kSavedPosition + 8, c.context_word);
      // The context word, the read pointer and the current block get known values that differ from
      // the ones to be restored, so a store that was left out, or made too early, shows up.
      ram().store32(kManager + 64, 0x1111);
      p0_at(5);
      const auto restore = [&] {
        return translated
                   ? NestedGuestCall(dispatcher, ram(), 0x113578, kSavedPosition, 0, 0, 0, nullptr)
                   : entry(0x113578, kSavedPosition);
      };
      // A refused position must leave the three words as they were, so the block has to be checked
      // before the first store. Index 47 is the first one past the range 0..46; index 5 lies
      // inside the range but has no address, as only two blocks were built.
      if (c.message != nullptr) {
        EXPECT_EQ(message_of([&] { restore(); }), c.message);
        EXPECT_EQ(ram().load32(sd_.script_data + S::kCurrentBlock), 0u);
        EXPECT_EQ(p0(), sd_.bases[0] + 5);
        EXPECT_EQ(ram().load32(kManager + 64), 0x1111u);
      } else {
        EXPECT_EQ(restore(), 0u);
        EXPECT_EQ(ram().load32(sd_.script_data + S::kCurrentBlock), c.block);
        EXPECT_EQ(p0(), sd_.bases[c.block] + c.offset);
        EXPECT_EQ(ram().load32(kManager + 64), c.context_word);
      }
      transaction.rollback();
    }
  }
}

}  // namespace
}  // namespace hq7
