/*
 * Builds the manager object graph in a synthetic guest image and compares it word by word with the
 * expected addresses, then checks that a refused build changes neither the image nor the scenario.
 * The fixture holds the inputs and a GuestRam; reset() makes a new image, build() runs
 * ColdManagerBuilder over it, and word() reads the outcome back. Objects come from one arena in a
 * fixed order, so an expected address is the previous one plus the size of its block. A successful
 * build uses up the scenario resource and fills the global words, so a test has to call reset()
 * before it can build again. The last test checks the synthetic executable itself, which the other
 * addresses rely on.
 */
#include "session/cold_manager_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/font_resource_builder.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/scene_pack_builder.h"
#include "fixtures/synthetic_executable.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "guest/save_area_registry.h"
#include "guest/scene_provider.h"
#include "script/page_control.h"
#include "script/scene_pack.h"
#include "session/cold_engine_records.h"
#include "session/cold_manager_tables.h"
#include "text/font_testing.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticExecutable;

// The two arenas touch at 0x400000, which is accepted because a range's end is exclusive.
constexpr ColdArenaRange kObjects = {0x300000, 0x400000};
constexpr ColdArenaRange kScript = {0x400000, 0x1000000};
constexpr std::uint32_t kFontAddress = 0x1500000;
constexpr std::uint32_t kStoryKindWord = 0x235B00;
constexpr std::uint32_t kManager = 0x300000;
// The manager takes the first 0x880 (2176) bytes of the object arena, enough for its highest
// member checked here, at 2128, and a multiple of 64.
constexpr std::uint32_t kFirstObject = 0x300880;

// One complete set of valid inputs. Tests damage a copy held by the fixture, and a new ColdInputs
// undoes that damage.
struct ColdInputs {
  fixtures::BuiltScenario scenario = fixtures::ScenarioLinkBuilder()
                                         .initial_label("start")
                                         .block(fixtures::ScrBlockBuilder()
                                                    .label("start", 0)
                                                    .code(std::vector<std::uint8_t>(8, 0x21)))
                                         .build();
  fixtures::BuiltFont font = fixtures::two_group_font();
  fixtures::BuiltScenePackFile pack = fixtures::simple_scene_pack();
  // The first two addresses receive the scene pack's provider and registry. They start exactly
  // where the script arena ends, so they take nothing from either arena.
  ScenePackLayout layout{0x1000000, 0x1000040, 0x1100000, 0x1200000, 0x10000, {}};

  ScenarioResource resource() const {
    return {scenario.bytes, static_cast<std::uint32_t>(scenario.bytes.size()), true};
  }
};

// Public: the refusal table's steps take the fixture as an argument.
class ColdManagerBuilderTest : public testing::Test {
 public:
  ColdManagerBuilderTest() { reset(); }

  // A fresh session image: the executable loaded and the story kind set.
  void reset(const fixtures::ExecutableData& data = SyntheticExecutable::data(),
             std::uint32_t story_kind = 0) {
    // A new GuestRam is needed because a finished build leaves its singleton words set, and a
    // second build on them is refused.
    ram_ = std::make_unique<GuestRam>();
    SyntheticExecutable::load(*ram_, SyntheticExecutable::bytes(data));
    // The word at 0x235B00 lies inside the loaded part of the executable, which ends at 0x238648,
    // so it has to be stored after the load or the load would overwrite it.
    ram_->store32(kStoryKindWord, story_kind);
    // A successful build empties resource_, so it is filled again from inputs_. A test that
    // replaces inputs_ must do so before calling reset().
    resource_ = inputs_.resource();
  }

  // The defaults describe a build that succeeds; a test passes only the argument it varies. The
  // result is returned, while changes to the image and to resource_ stay in the fixture.
  ColdManagerResult build(ColdArenaRange objects = kObjects, bool with_layout = true,
                          std::uint32_t font_address = kFontAddress) {
    // The pack's bytes are attached to a local layout, so inputs_.layout keeps its empty file.
    // Passing null instead leaves the scene pack out of the build.
    ScenePackLayout layout = inputs_.layout;
    layout.file = inputs_.pack.bytes;
    ColdManagerResult result;
    return ColdManagerBuilder(engine_.dispatcher, engine_.router)
        .build(result, *ram_, resource_, objects, kScript, nullptr, inputs_.font.bytes,
               font_address, with_layout ? &layout : nullptr);
  }

  std::uint32_t word(std::uint32_t address) { return ram_->load32(address); }

  // The routines and families the construction reaches.
  fixtures::SessionTestEngine engine_;
  ColdInputs inputs_;
  ScenarioResource resource_;
  std::unique_ptr<GuestRam> ram_;
};

TEST(ManagerFactoryTable, CountsOfTheBuiltInTables) {
  EXPECT_EQ(kManagerFactoryTable.size(), 137u);
  std::size_t objects = 0, large = 0;
  for (const ManagerFactoryRow& row : kManagerFactoryTable) {
    if (row.size != 0) ++objects;
    if (row.size == 12) ++large;
    // A row without a size and the kNoObject factory go together in both directions, so the graph
    // test may use the size alone to tell an empty slot.
    EXPECT_EQ(row.size == 0, row.factory == ManagerFactoryTable::kNoObject) << row.factory;
  }
  EXPECT_EQ(objects, 115u);
  EXPECT_EQ(kManagerFactoryTable.size() - objects, 22u);
  EXPECT_EQ(large, 3u);  // slots 106, 107 and 133, of 0x110548
  EXPECT_EQ(kManagerFactoryObjects.size(), 72u);
  EXPECT_EQ(kManagerAuxFactoryTable.size(), 5u);
  // The 140 compared words are the 5 auxiliary factories and then slots 0 to 134: 0x229770 + 140 *
  // 4 = 0x2299A0. Slots 135 and 136 of the 137 lie beyond them.
  EXPECT_EQ(kFactoryWordsEnd - kFactoryWordsBegin, 140u * 4);
  EXPECT_EQ(kManagerFactoryTable[2].vtable, 0x223DA8u);
  EXPECT_EQ(kManagerFactoryTable[136].factory, 0x110508u);
}

// Follows the reservations in order, with next as the expected address of the following object. A
// change in the order or size of one reservation moves those after it, so the first failing
// address shows where the layout changed.
TEST_F(ColdManagerBuilderTest, BuildsTheGraphAtItsFixedAddresses) {
  const ColdManagerResult result = build();

  EXPECT_EQ(result.manager, kManager);
  EXPECT_EQ(word(0x235E40), kManager);
  EXPECT_EQ(word(kManager), 0x223610u);
  // These three are objects inside the manager with class tables of their own. They also head the
  // list of save area registrations below.
  EXPECT_EQ(word(kManager + 776), 0x223640u);
  EXPECT_EQ(word(kManager + 1828), 0x223630u);
  EXPECT_EQ(word(kManager + 2052), 0x223620u);

  // The singletons one 64-byte block each from the first object on, in table order.
  for (std::uint32_t k = 0; k < kColdSingletonTable.size(); ++k) {
    const ColdSingletonRow& row = kColdSingletonTable[k];
    const std::uint32_t block = kFirstObject + 64 * k;
    EXPECT_EQ(word(row.word), block) << k;
    EXPECT_EQ(word(block), row.vtable) << k;
    EXPECT_EQ(word(block + 4), row.second_vtable) << k;
  }
  // Block 25 gives 0x300880 + 64 * 25 = 0x300EC0, and the factory objects start one block later,
  // at 0x300F00.
  const std::uint32_t context = kFirstObject + 64 * 25;
  EXPECT_EQ(result.context, context);
  EXPECT_EQ(word(kManager + 64), context);

  // Factory objects from there, then the five auxiliary objects.
  EXPECT_EQ(result.factory_objects, 115u);
  EXPECT_EQ(result.empty_factory_slots, 22u);
  std::uint32_t next = kFirstObject + 64 * 26;
  for (std::uint32_t k = 0; k < 137; ++k) {
    const ManagerFactoryRow& row = kManagerFactoryTable[k];
    if (row.size == 0) {
      // An empty slot stays zero and reserves nothing, so next does not move and the following
      // object closes the gap.
      EXPECT_EQ(word(kManager + 92 + 4 * k), 0u) << k;
      continue;
    }
    EXPECT_EQ(word(kManager + 92 + 4 * k), next) << k;
    EXPECT_EQ(word(next), row.vtable) << k;
    next += 64;
  }
  for (std::uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(word(kManager + 640 + 4 * k), next) << k;
    EXPECT_EQ(word(next), kManagerAuxFactoryTable[k].vtable) << k;
    next += 64;
  }
  // The 115 factory and 5 auxiliary objects take 120 blocks, so the registry is at 0x300F00 + 120
  // * 64 = 0x302D00.
  const std::uint32_t registry = next;
  EXPECT_EQ(result.registry, registry);
  EXPECT_EQ(word(0x235CD8), registry);
  EXPECT_EQ(word(registry), 0x2235E8u);
  EXPECT_EQ(word(registry + 248), 0u);

  // The registrations in step order; the script data's is the fourth.
  const std::uint32_t member_32 = word(kManager + 32);
  const std::uint32_t typed_2128 = word(kManager + 2128);
  // The order matters, since entries are compared by index. The last one is not the start of its
  // object but the part 20 bytes into it, which has its own class table, 0x223CA4.
  const std::uint32_t registered[] = {kManager + 776,
                                      kManager + 1828,
                                      kManager + 2052,
                                      member_32,
                                      result.script_summary.script_data,
                                      typed_2128 + 20};
  // The count is asserted rather than expected, so the loop does not go on to read entries that
  // were not registered.
  ASSERT_EQ(word(registry + 244), std::size(registered));
  for (std::uint32_t i = 0; i < std::size(registered); ++i) {
    EXPECT_EQ(word(SaveAreaRegistry::entry(registry, i)), registered[i]) << i;
  }

  // Semaphores 1 to 4.
  const std::uint32_t semaphores[] = {0x205588, 0x205598, 0x2055A8, kManager + 72};
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The ids show the order of creation: the three at fixed addresses first, the manager's own at
    // offset 72 last.
    EXPECT_EQ(word(semaphores[i]), i + 1);
    EXPECT_EQ(word(semaphores[i] + 4), 0xFFFFFFFFu);
  }

  // The font object lies in the arena, and the pool after it.
  const std::uint32_t font = word(kManager + 60);
  const std::uint32_t pool = word(EffectTaskPool::kAddressWord);
  // Only the order is checked here, not the distance. Later addresses are therefore given relative
  // to the pool or the stack.
  EXPECT_GT(font, registry);
  EXPECT_GT(pool, font);
  EXPECT_EQ(pool % 64, 0u);

  // Format stack and element right after the pool.
  const std::uint32_t stack = word(kManager + 672);
  // The stack header takes 64 bytes and its element another 64, which puts the next member at
  // stack + 128.
  EXPECT_EQ(stack, pool + 1792);
  EXPECT_EQ(word(stack + 12), stack + 64);

  EXPECT_EQ(word(kManager + 664), 1u);
  EXPECT_EQ(word(kManager + 1816), 1u);
  EXPECT_EQ(word(kManager + 1840), 50u);
  EXPECT_EQ(word(0x206260), 50u);
  EXPECT_EQ(word(0x2070FC), 0x10C8D0u);

  // The scene pack's provider and registry outside the arena.
  EXPECT_EQ(word(0x1000000), SceneProvider::kClassTable);
  EXPECT_NE(word(0x1000040), 0u);

  // Members from after the element, each in its own blocks.
  const std::uint32_t member_8 = word(kManager + 8);
  EXPECT_EQ(member_8, stack + 128);
  EXPECT_EQ(word(member_8), 0x223650u);
  EXPECT_EQ(word(member_8 + 12), 1u);
  EXPECT_EQ(word(kManager + 12), member_8 + 512);
  EXPECT_EQ(word(member_32), 0x223660u);

  // The readback context and its task in slot 33, the choice task in slot 10.
  const std::uint32_t readback = word(kManager + 4);
  EXPECT_EQ(word(readback), 1u);
  // Task slots are 48 bytes apart, so slot 33 is at 33 * 48 = 1584 and slot 10 at 10 * 48 = 480.
  EXPECT_EQ(word(readback + 48), pool + 1584);
  EXPECT_EQ(word(readback + 52), result.script_summary.script_data);
  EXPECT_EQ(word(pool + 1584 + 32), 0x186008u);
  EXPECT_EQ(word(pool + 1584 + 8), 4u);
  EXPECT_EQ(word(kManager + 88), pool + 480);
  EXPECT_EQ(word(pool + 480 + 24), 0x17D450u);

  // The typed members.
  EXPECT_EQ(word(word(kManager + 2116)), 0x223BE0u);
  EXPECT_EQ(word(typed_2128 + 20), 0x223CA4u);
  EXPECT_EQ(word(typed_2128 + 28), 3u);
  const std::uint32_t typed_2120 = word(kManager + 2120);
  EXPECT_EQ(word(typed_2120), 0x223CB8u);
  const std::uint32_t choice_payload = word(pool + 480 + 44);
  EXPECT_EQ(choice_payload, typed_2120 + 64);
  // The choice payload is the last reservation; the reported position is the first free address
  // after its 64-byte block.
  EXPECT_EQ(result.cold_heap_position, choice_payload + 64);

  EXPECT_EQ(word(kManager + 56), result.script_summary.script_data);
  // Success consumes the scenario: it is no longer ready and its bytes are gone. The build also
  // leaves no open transaction and no journal entries behind.
  EXPECT_FALSE(resource_.ready);
  EXPECT_TRUE(resource_.bytes.empty());
  EXPECT_FALSE(ram_->in_transaction());
  EXPECT_TRUE(ram_->journal().empty());
}

TEST_F(ColdManagerBuilderTest, TheStoryKindChoosesTheBrightness) {
  // Kind 7 shows that a value outside 0 to 2 is accepted and gets 100, the same level as kind 1.
  const std::pair<std::uint32_t, std::uint32_t> levels[] = {{0, 50}, {1, 100}, {2, 70}, {7, 100}};
  for (const auto& [kind, level] : levels) {
    SCOPED_TRACE(kind);
    reset(SyntheticExecutable::data(), kind);
    build();
    EXPECT_EQ(word(kManager + 1840), level);
    EXPECT_EQ(word(kManager + 1844), level);
    EXPECT_EQ(word(0x206260), level);
  }
}

TEST_F(ColdManagerBuilderTest, TwoBuildsFromTheSameInputsAreByteIdentical) {
  const ColdManagerResult first = build();
  // reset() destroys the first image, so the snapshot is what carries it to the comparison.
  const font_testing::ImageSnapshot first_image(*ram_);
  reset();
  const ColdManagerResult second = build();
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first_image.matches(*ram_));
}

TEST_F(ColdManagerBuilderTest, WithoutALayoutOnlyTheScenePackIsLeftOut) {
  const ColdManagerResult with_layout = build();
  reset();
  const ColdManagerResult without = build(kObjects, false);
  // The results are equal because the scene pack's objects lie outside the object arena, so
  // leaving them out moves no address.
  EXPECT_EQ(with_layout, without);
  EXPECT_EQ(word(0x1000000), 0u);
  EXPECT_EQ(word(0x1000040), 0u);
  EXPECT_EQ(word(SceneProvider::kPointerWord), 0u);
}

TEST_F(ColdManagerBuilderTest, AnOccupiedSingletonWordKeepsItsObjectAndLowersTheRest) {
  const ColdManagerResult full = build();
  reset();
  // Unlike the manager, registry and context words, which must be zero, this singleton word may
  // already be set. Its object is then not built, so the next singleton takes the first block and
  // everything behind it moves down by 64.
  ram_->store32(0x235F20, 0x1A80010);
  const ColdManagerResult fewer = build();
  EXPECT_EQ(word(0x235F20), 0x1A80010u);
  EXPECT_EQ(word(0x235F24), kFirstObject);
  EXPECT_EQ(fewer.context, full.context - 64);
  EXPECT_EQ(fewer.registry, full.registry - 64);
  EXPECT_EQ(fewer.cold_heap_position, full.cold_heap_position - 64);
}

TEST_F(ColdManagerBuilderTest, TheLastReservationMayEndExactlyAtTheArenaEnd) {
  // A first build measures the space needed, so the test holds no size of its own. An arena ending
  // exactly there suffices, and one byte less fails.
  const std::uint32_t end = build().cold_heap_position;
  reset();
  EXPECT_EQ(build({kObjects.start, end}).cold_heap_position, end);
  reset();
  EXPECT_EQ(message_of([&] {
              build({kObjects.start, end - 1});
            }),
            "Cold manager object arena exhausted");
}

// Each refusal from inputs damaged in exactly one way; the session's image and the scenario stay
// as they were.
TEST_F(ColdManagerBuilderTest, RefusalsLeaveTheImageAndTheScenarioUntouched) {
  constexpr char kInvalid[] = "Invalid cold manager resources or arena ranges";
  constexpr char kVacant[] = "Cold manager requires vacant original singleton globals";
  constexpr char kFactory[] = "Cold manager factory differs from the original ELF";
  // damage runs before the snapshot and run after it, so the comparison covers only what the
  // refused build did.
  struct Case {
    const char* name;
    std::function<void(ColdManagerBuilderTest&)> damage;
    std::function<ColdManagerResult(ColdManagerBuilderTest&)> run;
    std::string message;
  };
  const auto default_run = [](ColdManagerBuilderTest& t) { return t.build(); };
  const auto in_arena = [](ColdArenaRange objects) {
    return [objects](ColdManagerBuilderTest& t) { return t.build(objects); };
  };
  // The address and value are captured by copy, because the returned function runs after set_word
  // has ended.
  const auto set_word = [](std::uint32_t address, std::uint32_t value) {
    return [address, value](ColdManagerBuilderTest& t) { t.ram_->store32(address, value); };
  };
  const auto nothing = [](ColdManagerBuilderTest&) {};
  // The range cases sit close to their limits: 0x400040 reaches one 64-byte block into the script
  // arena, and 0xFFFFF0 is 16 bytes before that arena's end. The arena ending at 0x302000 passes
  // the range checks and runs out later: from 0x300F00 it holds 68 of the 115 factory objects.
  // That case and the open budget show that a late failure also leaves the image as it was.
  const Case cases[] = {
      {"scenario absent", [](ColdManagerBuilderTest& t) { t.resource_.ready = false; }, default_run,
       kInvalid},
      {"arena below the executable's data", nothing, in_arena({0x23FFC0, 0x300000}), kInvalid},
      {"empty arena", nothing, in_arena({0x300000, 0x300000}), kInvalid},
      {"arena past the image", nothing, in_arena({0x300000, 0x2000001}), kInvalid},
      {"arenas overlap", nothing, in_arena({0x300000, 0x400040}), kInvalid},
      {"font inside the object arena", nothing,
       [](ColdManagerBuilderTest& t) { return t.build(kObjects, true, 0x3FFF00); }, kInvalid},
      {"font inside the script arena", nothing,
       [](ColdManagerBuilderTest& t) { return t.build(kObjects, true, 0xFFFFF0); }, kInvalid},
      {"empty font", [](ColdManagerBuilderTest& t) { t.inputs_.font.bytes.clear(); }, default_run,
       kInvalid},
      {"font past the image", nothing,
       [](ColdManagerBuilderTest& t) { return t.build(kObjects, true, 0x1FFFFF0); },
       "Invalid guest reservations for font construction"},
      {"manager word", set_word(0x235E40, 0x300000), default_run, kVacant},
      {"registry word", set_word(0x235CD8, 0x301000), default_run, kVacant},
      {"context word", set_word(0x235F3C, 0x1A80010), default_run, kVacant},
      {"word 0x235F40", set_word(0x235F40, 0x1A80010), default_run, kVacant},
      {"first auxiliary factory word", set_word(0x229770, 0x10FC04), default_run, kFactory},
      {"first slot factory word", set_word(0x229784, 0x10FDB0), default_run, kFactory},
      {"last compared factory word", set_word(0x22999C, 0), default_run, kFactory},
      {"arena too small for the factory objects", nothing, in_arena({0x300000, 0x302000}),
       "Cold manager object arena exhausted"},
      {"budget open at publication", nothing,
       [](ColdManagerBuilderTest& t) {
         // The budget must stay alive during the build, since its being open is what causes the
         // refusal; it closes when the function returns.
         const NativeAccessBudget budget(*t.ram_, 1000);
         return t.build();
       },
       "Cannot replace memory during guest execution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the font changes inputs_ itself, so the inputs are renewed before reset() takes the
    // scenario from them.
    inputs_ = ColdInputs();
    reset();
    c.damage(*this);
    // Taken after the damage, so in the first case the expected state is a scenario that is
    // already not ready.
    const ScenarioResource scenario_before = resource_;
    const font_testing::ImageSnapshot before(*ram_);
    EXPECT_EQ(message_of([&] { c.run(*this); }), c.message);
    EXPECT_TRUE(before.matches(*ram_));
    EXPECT_EQ(resource_.ready, scenario_before.ready);
    EXPECT_EQ(resource_.bytes, scenario_before.bytes);
  }
}

TEST_F(ColdManagerBuilderTest, AnOpenTransactionIsRefusedBeforeAnythingIsCopied) {
  const font_testing::ImageSnapshot before(*ram_);
  GuestTransaction transaction(*ram_);
  // The message is the one for invalid inputs, not the one an open budget gets when the memory is
  // replaced.
  EXPECT_EQ(message_of([&] { build(); }), "Invalid cold manager resources or arena ranges");
  EXPECT_TRUE(before.matches(*ram_));
  EXPECT_TRUE(resource_.ready);
}

TEST_F(ColdManagerBuilderTest, FactoryWordsPastTheComparedRangeAreNeverRead) {
  fixtures::ExecutableData data = SyntheticExecutable::data();
  // These are the words of slots 135 and 136: 0x229784 + 4 * 135 = 0x2299A0. The build still
  // succeeds and leaves both slots empty, as the built-in table says.
  data.word("words past the table", 0x2299A0, 0xDEADBEEF).word("second", 0x2299A4, 0x12345678);
  reset(data);
  const ColdManagerResult result = build();
  EXPECT_EQ(result.factory_objects, 115u);
  EXPECT_EQ(word(kManager + 92 + 4 * 135), 0u);
  EXPECT_EQ(word(kManager + 92 + 4 * 136), 0u);
}

TEST_F(ColdManagerBuilderTest, ASecondBuildOnTheSameImageIsRefused) {
  build();
  // The first build used up the scenario. Without a new one, the second would be refused for the
  // missing scenario and never show the check of the singleton words.
  resource_ = inputs_.resource();
  const font_testing::ImageSnapshot before(*ram_);
  EXPECT_EQ(message_of([&] { build(); }),
            "Cold manager requires vacant original singleton globals");
  EXPECT_TRUE(before.matches(*ram_));
}

// The file is the retail size and only its loaded part reaches guest memory, byte for byte.
TEST(SyntheticExecutable, LoadsExactlyItsLoadedPartAtTheExecutableBase) {
  std::vector<std::uint8_t> file = SyntheticExecutable::bytes();
  ASSERT_EQ(file.size(), 1'290'132u);
  // The loaded part starts at file offset 4096 and is 1,279,560 bytes long, so it ends before
  // offset 1,283,656. The four marks sit on both sides of each boundary; only 0x22 and 0x33 may
  // arrive.
  file[4095] = 0x11;
  file[4096] = 0x22;
  file[1'283'655] = 0x33;
  file[1'283'656] = 0x44;
  GuestRam ram;
  SyntheticExecutable::load(ram, file);
  EXPECT_EQ(ram.load8(0x0FFFFF), 0u);
  EXPECT_EQ(ram.load8(0x100000), 0x22u);
  EXPECT_EQ(ram.load8(0x100000 + 1'279'559), 0x33u);
  EXPECT_EQ(ram.load8(0x100000 + 1'279'560), 0u);
  EXPECT_EQ(ram.load32(0x229770), 0x10FC00u);
  EXPECT_EQ(ram.load32(0x22999C), kManagerSlotFactories[134]);
  EXPECT_EQ(ram.load32(0x2299A0), 0u);
  // Effect descriptors are 12 bytes each: a tag byte, the index at 4 and the address of a
  // zero-terminated name at 8. Entry 5 is therefore 60 bytes into the table.
  const std::uint32_t descriptor = SyntheticExecutable::kEffectDescriptors + 12 * 5;
  EXPECT_EQ(ram.load8(descriptor), 'D');
  EXPECT_EQ(ram.load32(descriptor + 4), 5u);
  std::string name;
  for (std::uint32_t a = ram.load32(descriptor + 8); ram.load8(a) != 0; ++a) {
    name.push_back(static_cast<char>(ram.load8(a)));
  }
  EXPECT_EQ(name, "EFFECT/kakuga.ctf");
}

}  // namespace
}  // namespace hq7
