#include "script/script_data_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/native_access_budget.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "script/label_history_entry.h"
#include "script/script_families.h"
#include "script/script_index.h"
#include "script_data_session.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::BuiltScenario;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using namespace script_testing;
using fixtures::message_of;

constexpr std::uint32_t kArenaStart = 0x400000;
constexpr std::uint32_t kArenaEnd = 0x1000000;
constexpr std::uint8_t kArenaFill = 0xA5;

// Two blocks; the initial label "start" lives in block 1 only, at code offset 6.
BuiltScenario two_block_scenario(std::uint32_t extra_code = 0) {
  return ScenarioLinkBuilder()
      .initial_label("start")
      .block(ScrBlockBuilder().label("intro", 0).label("_gap", 1))
      .block(ScrBlockBuilder()
                 .label("other", 2)
                 .label("start", 6)
                 .code(std::vector<std::uint8_t>(16 + extra_code, 0x11)))
      .build();
}

ScenarioResource resource_of(const BuiltScenario& scenario) {
  return {scenario.bytes, static_cast<std::uint32_t>(scenario.bytes.size()), true};
}

class ScriptDataBuilderTest : public testing::Test {
 protected:
  ScriptDataBuilderTest() {
    table_.add(kScriptDataTransferRoutine, transfer_stand_in);
    session_ = std::make_unique<GuestRam>();
    prepare_session(*session_);
  }

  ScriptDataPlacement build(ScenarioResource& resource, std::uint32_t start = kArenaStart,
                            std::uint32_t end = kArenaEnd, ChoiceServices* services = nullptr) {
    const GuestCallDispatcher dispatcher(table_);
    return ScriptDataBuilder(dispatcher).build(*session_, resource, start, end, services);
  }

  const std::vector<TransferCall>& transfer_calls() const { return transfers_.calls(); }

  TransferRecorder transfers_;
  TranslatedFunctionTable table_;
  std::unique_ptr<GuestRam> session_;
};

TEST_F(ScriptDataBuilderTest, BuildsTheObjectBlocksTablesAndRegistration) {
  std::memset(session_->bytes().data() + kArenaStart, kArenaFill, 0x80000);
  GuestRam& ram = *session_;
  const BuiltScenario scenario = two_block_scenario();
  ScenarioResource resource = resource_of(scenario);
  alignas(8) static char services_token[8];
  auto* const services = reinterpret_cast<ChoiceServices*>(services_token);

  const ScriptDataPlacement placed = build(resource, kArenaStart, kArenaEnd, services);

  const std::uint32_t s = placed.script_data;
  const std::uint32_t n = placed.image_base;
  ASSERT_TRUE(s == kArenaStart || s == kArenaStart + 64);
  EXPECT_EQ(n, s + 448);
  EXPECT_EQ(placed.label_table % 128, 0u);
  EXPECT_EQ(placed.block_count, 2u);
  EXPECT_EQ(placed.label_count, 3u);
  EXPECT_EQ(placed.label_table_end, placed.label_table + 12);

  // The object: header words, scenario blocks, then the fifteen synthetic blocks every 1152 bytes.
  EXPECT_EQ(peek(ram, s), kScriptDataVtable);
  EXPECT_EQ(peek(ram, s + 4), n);
  EXPECT_EQ(peek(ram, s + 8), n + scenario.block_offsets[0]);
  EXPECT_EQ(peek(ram, s + 12), n + scenario.block_offsets[1]);
  for (std::uint32_t b = 2; b < 32; ++b) EXPECT_EQ(peek(ram, s + 8 + 4 * b), 0u) << b;
  const std::uint32_t first_block = (placed.label_table_end + 127) & ~127u;
  for (std::uint32_t i = 0; i < 15; ++i) {
    const std::uint32_t block = first_block + 1152 * i;
    EXPECT_EQ(peek(ram, s + 136 + 4 * i), block) << i;
    EXPECT_EQ(peek(ram, block + 44), 0u);
    EXPECT_EQ(peek(ram, block + 1072), block + 1076);
  }
  const std::vector<std::uint8_t> option_j = {0x50, 0,    0,    0,    0,    0x43, 0x09, 0x2B,
                                              0x02, 0x82, 0x69, 0x81, 0x46, 0x03, 0x50, 0,
                                              0,    0,    0,    0x43, 0,    0x1B};
  const std::uint32_t option_9 = first_block + 1152 * 9;
  EXPECT_EQ(std::vector<std::uint8_t>(ram.bytes().begin() + option_9 + 1076,
                                      ram.bytes().begin() + option_9 + 1098),
            option_j);
  const auto argument_code = [&](std::uint32_t i) {
    const std::uint32_t block = first_block + 1152 * (10 + i);
    return std::vector<std::uint8_t>(ram.bytes().begin() + block + 1076,
                                     ram.bytes().begin() + block + 1091);
  };
  std::vector<std::uint8_t> hero = {0x02, 0x82, 0xA0};
  hero.insert(hero.end(), 10, 0x21);
  hero.insert(hero.end(), {0x03, 0x1B});
  EXPECT_EQ(argument_code(0), hero);
  std::vector<std::uint8_t> empty = {0x02};
  empty.insert(empty.end(), 12, 0x21);
  empty.insert(empty.end(), {0x03, 0x1B});
  EXPECT_EQ(argument_code(4), empty);
  EXPECT_EQ(std::memcmp(ram.bytes().data() + s + 228, kHeroName, 3), 0);
  EXPECT_EQ(std::memcmp(ram.bytes().data() + s + 244, kHeroineName, 5), 0);
  for (std::uint32_t slot = 2; slot < 5; ++slot) EXPECT_EQ(peek8(ram, s + 228 + 16 * slot), 0);

  // On the initial label: block 1, its ID, its target; both read pointers there.
  const std::uint32_t block_1 = n + scenario.block_offsets[1];
  const std::uint32_t code_1 = peek(ram, block_1 + 1072);
  EXPECT_EQ(placed.initial_block, 1u);
  EXPECT_EQ(placed.initial_label, 2u);  // "intro", then "other" and "start" in bucket order
  EXPECT_EQ(placed.read_pointer, code_1 + 6);
  EXPECT_EQ(placed.code_offset, 6u);
  EXPECT_EQ(peek(ram, s + 208), 1u);
  EXPECT_EQ(peek(ram, s + 212), placed.initial_label);
  EXPECT_EQ(peek(ram, s + 216), code_1 + 6);
  EXPECT_EQ(peek(ram, s + 220), code_1 + 6);
  ASSERT_EQ(transfer_calls().size(), 1u);
  const TransferCall& call = transfer_calls()[0];
  EXPECT_EQ(call.script_data, s);
  EXPECT_EQ(call.block, 1u);
  EXPECT_EQ(call.name, n + 32);
  EXPECT_EQ(call.one_way, 0u);
  EXPECT_EQ(call.choice_services, services);
  EXPECT_TRUE(call.in_transaction);

  // The remaining words and the history tables.
  EXPECT_EQ(peek(ram, s + 224), 0xFFFFFFFFu);
  EXPECT_EQ(peek(ram, s + 308), 3u);
  EXPECT_EQ(peek(ram, s + 328), 0u);
  EXPECT_EQ(peek(ram, s + 332), 0u);
  EXPECT_EQ(peek(ram, s + 360), 1u);
  EXPECT_EQ(peek(ram, s + 368), 0u);
  EXPECT_EQ(peek(ram, s + 372), 0xA5A5A5A5u);
  EXPECT_EQ(peek(ram, s + 384), 1u);
  EXPECT_EQ(peek(ram, s + 388), 0u);
  const std::uint32_t history = first_block + 1152 * 15;
  EXPECT_EQ(placed.history_table, history);
  EXPECT_EQ(peek(ram, s + 312), history);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(placed.saved_history_tables[i], history + 128 * (i + 1));
    EXPECT_EQ(peek(ram, s + 316 + 4 * i), placed.saved_history_tables[i]);
  }
  for (std::uint32_t id = 0; id < 3; ++id) {
    EXPECT_EQ(peek(ram, history + 8 * id), LabelHistoryEntry::kInitialWord0);
    EXPECT_EQ(peek(ram, history + 8 * id + 4), 0xA4FFFFFFu);
  }
  EXPECT_EQ(peek(ram, placed.saved_history_tables[0]), 0xA5A5A5A5u);

  // Registered for saving in a registry of its own; owned by the manager; slot 3 left empty.
  const std::uint32_t registry = history + 128 * 4;
  EXPECT_EQ(placed.save_registry, registry);
  EXPECT_EQ(placed.registry_entry, 0u);
  EXPECT_EQ(placed.registered_size, (8u * 3 + 0x9F) & ~0x3Fu);
  EXPECT_EQ(placed.arena_cursor, registry + 256);
  EXPECT_EQ(peek(ram, kSaveAreaRegistryWord), registry);
  EXPECT_EQ(peek(ram, registry), 0x2235E8u);
  EXPECT_EQ(peek(ram, registry + 4), s);
  EXPECT_EQ(peek(ram, registry + 8), placed.registered_size);
  EXPECT_EQ(peek(ram, registry + 244), 1u);
  EXPECT_EQ(peek(ram, registry + 248), 0u);
  EXPECT_EQ(peek(ram, kManager + 56), s);
  EXPECT_EQ(peek(ram, 0x238AC0), 0u);
  EXPECT_EQ(peek(ram, 0x238AC4), 0xFFFFFFFFu);

  EXPECT_FALSE(resource.ready);
  EXPECT_TRUE(resource.bytes.empty());
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_FALSE(ram.budget_active());
  EXPECT_TRUE(ram.journal().empty());
}

// The game's own transfer (the interpreter module's and the manager's translations, with the
// manager's accessors served natively) places the object on the initial label exactly as the
// stand-in does: the same placement and the same bytes across the whole arena it used.
TEST_F(ScriptDataBuilderTest, TheTranslatedTransferBuildsWhatTheStandInBuilds) {
  ScenarioResource stand_in_resource = resource_of(two_block_scenario());
  const ScriptDataPlacement expected = build(stand_in_resource);

  TranslatedFunctionTable table;
  register_script_data(table);
  register_manager(table);
  ScriptServers servers;
  ManagerOps manager_ops(&servers.script_data);
  ReplacementFamilyRegistry registry;
  servers.register_in(registry);
  registry.add(FamilySlot::kManagerOps, manager_ops);
  StandardSourceCallRouter router(registry);
  const GuestCallDispatcher dispatcher(table, DispatcherParts{&router});
  GuestRam session;
  prepare_session(session);
  ScenarioResource resource = resource_of(two_block_scenario());
  const ScriptDataPlacement placed =
      ScriptDataBuilder(dispatcher).build(session, resource, kArenaStart, kArenaEnd, nullptr);

  EXPECT_EQ(placed, expected);
  EXPECT_TRUE(std::equal(session.bytes().begin() + kArenaStart,
                         session.bytes().begin() + placed.arena_cursor,
                         session_->bytes().begin() + kArenaStart));
  EXPECT_EQ(peek(session, placed.script_data + ScriptDataRecord::kCurrentLabel), 2u);
}

TEST_F(ScriptDataBuilderTest, ObjectMovesUpWhenTheLabelTableWouldMissA128ByteBoundary) {
  for (const std::uint32_t extra : {0u, 64u}) {
    SCOPED_TRACE(extra);
    session_ = std::make_unique<GuestRam>();
    prepare_session(*session_);
    ScenarioResource resource = resource_of(two_block_scenario(extra));
    const std::uint32_t unmoved_table =
        (kArenaStart + 448 + static_cast<std::uint32_t>(resource.bytes.size()) + 63) & ~63u;
    const ScriptDataPlacement placed = build(resource);
    if (unmoved_table % 128 == 0) {
      EXPECT_EQ(placed.script_data, 0x400000u);
      EXPECT_EQ(placed.image_base, 0x4001C0u);
    } else {
      EXPECT_EQ(placed.script_data, 0x400040u);
      EXPECT_EQ(placed.image_base, 0x400200u);
    }
  }
}

TEST_F(ScriptDataBuilderTest, JoinsAnExistingRegistryAsItsNextEntry) {
  install_registry(*session_, 19);
  ScenarioResource resource = resource_of(two_block_scenario());
  const ScriptDataPlacement placed = build(resource);
  EXPECT_EQ(placed.save_registry, kRegistry);
  EXPECT_EQ(placed.registry_entry, 19u);
  EXPECT_EQ(peek(*session_, kRegistry + 4 + 12 * 19), placed.script_data);
  EXPECT_EQ(peek(*session_, kRegistry + 244), 20u);
  EXPECT_EQ(placed.arena_cursor, placed.saved_history_tables[2] + 128);
}

TEST_F(ScriptDataBuilderTest, SecondBuildIsRefused) {
  ScenarioResource first = resource_of(two_block_scenario());
  build(first);
  ScenarioResource second = resource_of(two_block_scenario());
  EXPECT_EQ(message_of([&] { build(second); }),
            "Manager already owns a constructed ScriptData object");
  EXPECT_TRUE(second.ready);
}

// One damage per row: to the session, the resource, the scenario or the arena.
struct BuildDamage {
  const char* what;
  std::function<void(GuestRam&, ScenarioResource&)> apply;
  const char* message;
  std::uint32_t start = kArenaStart;
  std::uint32_t end = kArenaEnd;
};

ScenarioResource with_initial_label(const std::string& name) {
  return resource_of(
      ScenarioLinkBuilder().initial_label(name).block(ScrBlockBuilder().label("start", 0)).build());
}

TEST_F(ScriptDataBuilderTest, EveryRefusalLeavesTheSessionImageAndResourceAsTheyWere) {
  const auto none = [](GuestRam&, ScenarioResource&) {};
  // The label table of the two-block scenario ends well below this end; the blocks do not fit.
  const std::uint32_t small_end = kArenaStart + 0x1000;
  const std::vector<BuildDamage> damages = {
      {"resource not ready", [](GuestRam&, ScenarioResource& r) { r.ready = false; },
       kScenarioResourceMessage},
      {"resource empty",
       [](GuestRam&, ScenarioResource& r) {
         r.bytes.clear();
         r.size = 0;
       },
       kScenarioResourceMessage},
      {"resource too large",
       [](GuestRam&, ScenarioResource& r) {
         r.bytes.resize(0x800001);
         r.size = 0x800001;
       },
       kScenarioResourceMessage},
      {"size word differs", [](GuestRam&, ScenarioResource& r) { r.size += 1; },
       kScenarioResourceMessage},
      {"arena start below 0x240000", none, kReservationStateMessage, 0x23FFFF, kArenaEnd},
      {"arena end past guest memory", none, kReservationStateMessage, kArenaStart, 0x2000001},
      {"empty arena", none, kReservationStateMessage, kArenaStart, kArenaStart},
      {"manager missing",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kManagerAddressWord, 0); },
       kServiceObjectMessage},
      {"manager misaligned",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kManagerAddressWord, kManager + 2); },
       kServiceObjectMessage},
      {"manager's last byte in the arena", none, kServiceObjectMessage,
       kManager + ManagerRecord::kSize - 1, kArenaEnd},
      {"mode context missing",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kManager + 0x20, 0); },
       kServiceObjectMessage},
      {"mode context inside the manager",
       [](GuestRam& ram, ScenarioResource&) {
         poke(ram, kManager + 0x20, kManager + 0x100);
         poke(ram, kManager + 0x100, 0x223660);
       },
       kModeContextMessage},
      {"mode context of another class",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kModeContext, 0x223664); },
       kModeContextMessage},
      {"mode context not in normal mode",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kModeContext + 4, 1); },
       kModeContextMessage},
      {"object already constructed",
       [](GuestRam& ram, ScenarioResource&) {
         poke(ram, kManager + 56, 0x300C00);
         poke(ram, 0x300C00, kScriptDataVtable);
       },
       kAlreadyConstructedMessage},
      {"registry misaligned",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kSaveAreaRegistryWord, kRegistry + 1); },
       kServiceObjectMessage},
      {"registry inside the manager",
       [](GuestRam& ram, ScenarioResource&) {
         poke(ram, kSaveAreaRegistryWord, kManager + 0x200);
         poke(ram, kManager + 0x200, 0x2235E8);
       },
       kRegistrySingletonMessage},
      {"registry of another class",
       [](GuestRam& ram, ScenarioResource&) {
         install_registry(ram, 0);
         poke(ram, kRegistry, 0x2235EC);
       },
       kRegistrySingletonMessage},
      {"hero name of three bytes",
       [](GuestRam& ram, ScenarioResource&) { ram.bytes()[kDefaultHeroName + 2] = 0x41; },
       kExecutableConstantsMessage},
      {"heroine name missing",
       [](GuestRam& ram, ScenarioResource&) { ram.bytes()[kDefaultHeroineName] = 0; },
       kExecutableConstantsMessage},
      {"vtable word missing",
       [](GuestRam& ram, ScenarioResource&) { poke(ram, kScriptDataVtable, 0); },
       kExecutableConstantsMessage},
      {"slot 3 published", [](GuestRam& ram, ScenarioResource&) { poke(ram, 0x238AC0, 0x500000); },
       kSlotPublishedMessage},
      {"image past guest memory", none, kAllocationExceedsRamMessage, 0x1FFFF00, 0x2000000},
      {"image past the arena", none, kAssetExceedsArenaMessage, kArenaStart, kArenaStart + 0x200},
      {"damaged scenario", [](GuestRam&, ScenarioResource& r) { r.bytes[180 + 3] = 'x'; },
       "Unsupported non-SCR block"},
      {"arena without room for the blocks", none, kScriptArenaExhaustedMessage, kArenaStart,
       small_end},
      {"initial label empty", [](GuestRam&, ScenarioResource& r) { r = with_initial_label(""); },
       kInitialLabelMessage},
      {"initial label unterminated",
       [](GuestRam&, ScenarioResource& r) { r = with_initial_label(std::string(64, 's')); },
       kInitialLabelMessage},
      {"initial label in no block",
       [](GuestRam&, ScenarioResource& r) { r = with_initial_label("absent"); },
       kInitialLabelNotFoundMessage},
      {"registry full", [](GuestRam& ram, ScenarioResource&) { install_registry(ram, 20); },
       kRegistryFullMessage},
  };
  for (const BuildDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    session_ = std::make_unique<GuestRam>();
    prepare_session(*session_);
    ScenarioResource resource = resource_of(two_block_scenario());
    damage.apply(*session_, resource);
    const ScenarioResource resource_before = resource;
    const std::vector<std::uint8_t> before(session_->bytes().begin(), session_->bytes().end());

    EXPECT_EQ(message_of([&] { build(resource, damage.start, damage.end); }), damage.message);

    EXPECT_TRUE(std::equal(before.begin(), before.end(), session_->bytes().begin()));
    EXPECT_EQ(resource.bytes, resource_before.bytes);
    EXPECT_EQ(resource.ready, resource_before.ready);
  }
}

TEST_F(ScriptDataBuilderTest, FailuresOfGuestCodeAndOfTheExchangeLeaveTheSessionImage) {
  struct Case {
    const char* what;
    std::function<void(TranslatedFunctionTable&)> table;
    bool budget_open;
    const char* message;
  };
  const Case cases[] = {
      {"no transfer routine", [](TranslatedFunctionTable&) {}, false,
       "Unknown scenario return entry"},
      {"transfer raises",
       [](TranslatedFunctionTable& t) { t.add(kScriptDataTransferRoutine, failing_transfer); },
       false, "transfer failed"},
      {"session budget open during the exchange",
       [](TranslatedFunctionTable& t) { t.add(kScriptDataTransferRoutine, transfer_stand_in); },
       true, "Cannot replace memory during guest execution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TranslatedFunctionTable table;
    c.table(table);
    const GuestCallDispatcher dispatcher(table);
    GuestRam session;
    prepare_session(session);
    ScenarioResource resource = resource_of(two_block_scenario());
    const std::vector<std::uint8_t> before(session.bytes().begin(), session.bytes().end());
    {
      std::unique_ptr<NativeAccessBudget> budget;
      if (c.budget_open) budget = std::make_unique<NativeAccessBudget>(session, 1000);
      EXPECT_EQ(
          message_of([&] {
            ScriptDataBuilder(dispatcher).build(session, resource, kArenaStart, kArenaEnd, nullptr);
          }),
          c.message);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), session.bytes().begin()));
    EXPECT_TRUE(resource.ready);
    EXPECT_TRUE(session.journal().empty());
  }
}

TEST_F(ScriptDataBuilderTest, RefusesASessionInsideATransaction) {
  ScenarioResource resource = resource_of(two_block_scenario());
  GuestTransaction transaction(*session_);
  EXPECT_EQ(message_of([&] { build(resource); }), kReservationStateMessage);
}

TEST(ReserveScriptArena, AlignsAndRefusesWithoutMovingTheCursor) {
  ScriptArena arena{0x400001, 0x400400};
  EXPECT_EQ(reserve_script_arena(arena, 100, 128), 0x400080u);
  EXPECT_EQ(arena.cursor, 0x400100u);
  EXPECT_EQ(message_of([&] { reserve_script_arena(arena, 0x301, 128); }),
            "Reserved ScriptData arena exhausted");
  EXPECT_EQ(arena.cursor, 0x400100u);
  EXPECT_EQ(reserve_script_arena(arena, 0x300, 128), 0x400100u);
  EXPECT_EQ(arena.cursor, 0x400400u);
  ScriptArena top{0x1FFFFC0, 0x2000000};
  EXPECT_EQ(message_of([&] { reserve_script_arena(top, 0x41, 64); }),
            "Script allocation exceeds guest RAM");
  EXPECT_EQ(top.cursor, 0x1FFFFC0u);
}

TEST(RunScriptDataTransfer, RequiresTheCallersTransaction) {
  TranslatedFunctionTable table;
  const GuestCallDispatcher dispatcher(table);
  GuestRam ram;
  EXPECT_EQ(
      message_of([&] { run_script_data_transfer(dispatcher, ram, 0x400000, 0, 0, 0, nullptr); }),
      "choice transfer requires caller transaction");
}

}  // namespace
}  // namespace hq7
