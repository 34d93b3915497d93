// The media object's routines over a loaded scene pack: the name table lookups and the cue
// records are the game's own (translated and native), only the media side is stood in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/save_module_machine.h"
#include "fixtures/scene_pack_builder.h"
#include "fixtures/synthetic_object_classes.h"
#include "guest/memory_map.h"
#include "guest/scene_provider.h"
#include "guest/translation_kit.h"
#include "script/cue_semaphores.h"
#include "script/scene_registry.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::read_guest_text;
using fixtures::SaveModuleMachine;
using fixtures::StandInCall;
using Media = SceneProvider;

constexpr std::uint32_t kObject = 0x330000;
constexpr std::uint32_t kCallSite = 0x107FF8;
constexpr std::uint32_t kRead32 = 0x101A70;
constexpr std::uint32_t kChecksum = 0x101B10;
constexpr std::uint32_t kCueRecord = 0x101CA8;
// Stood in: the label's media entry, the script's link and position, and the media side.
constexpr std::uint32_t kLabelMedia = 0x10F260;
// None of these runs real code here: each call is logged with its arguments and answered from a
// script, which the hand-over test uses to steer the object and to see what it passed on.
constexpr std::uint32_t kStandIns[] = {0x10D610, 0x10D740, 0x10D748, 0x10E8D8, kLabelMedia,
                                       0x1375B8, 0x138F70, 0x138E30, 0x135660};

// The unaligned read and the name checksum, which the product's media commands serve.
class PackReads final : public ReplacementFamily {
 public:
  // Claims just the two addresses that call can answer; anything else accepted here would be
  // treated as a checksum request.
  bool handles(std::uint32_t target) const override {
    return target == kRead32 || target == kChecksum;
  }
  std::uint64_t call(const RoutedCall& call) override {
    if (call.target() == kRead32) {
      std::uint32_t value = 0;
      // Goes from the highest byte down, so the bytes 78 56 34 12 give 0x12345678. Reading
      // bytewise lets the address be unaligned.
      for (std::uint32_t i = 4; i-- > 0;) value = value << 8 | call.load8(call.a0() + i);
      return value;
    }
    std::vector<std::uint8_t> name;
    // The terminator ends the name and is not part of what is hashed.
    for (std::uint32_t at = call.a0(); call.load8(at) != 0; ++at) name.push_back(call.load8(at));
    return scene_name_bucket(name);
  }
};

class MediaObjectScenePackTest : public testing::Test {
 protected:
  MediaObjectScenePackTest() {
    register_object_classes(machine_.table());
    register_scene_pack_lookups(machine_.table());
    register_guest_c_library(machine_.table());
    machine_.registry.add(FamilySlot::kMediaCommand, reads_);
    machine_.registry.add(FamilySlot::kCueSemaphores, cues_);
    for (const std::uint32_t address : kStandIns) {
      machine_.stand_ins.add(machine_.table(), address);
    }
    fixtures::SyntheticMediaObject::place(ram(), kObject);
  }

  GuestRam& ram() { return machine_.ram(); }
  std::uint64_t run(std::uint32_t entry, std::uint64_t a0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0) {
    // The stack lies in the scratchpad, and each run starts with a new context, so only guest RAM
    // and the machine carry state from one call to the next.
    HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    hand.context.r(kA0) = a0;
    hand.context.r(kA1) = a1;
    hand.context.r(kA2) = a2;
    hand.call(entry, kCallSite);
    // A MIPS call returns past its delay slot, eight bytes after the call itself. Together with
    // the stack check below, this shows that the routine unwound properly.
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    // The scratchpad belongs to this run and goes away with it, so a copy is kept for tests that
    // inspect what was built there. The next run overwrites the copy.
    std::copy_n(hand.memory.scratchpad.data(), scratchpad_.size(), scratchpad_.begin());
    return hand.context.r(kV0);
  }
  // The name-table entry of the cue named `name`, through the object's own lookup.
  std::uint32_t cue_entry(const std::string& name) {
    // Searches by index because the tests do not rely on the order of the table. A missing name
    // records a failure and yields 0, and the test carries on.
    for (std::uint32_t index = 0; index < ram().load32(kSceneRegistry + SceneRegistry::kCueCount);
         ++index) {
      const auto entry = static_cast<std::uint32_t>(run(0x11E4B0, kObject, index));
      if (read_guest_text(ram(), entry) == name) return entry;
    }
    ADD_FAILURE() << "no cue " << name;
    return 0;
  }
  StandInCall only_call(std::uint32_t address) {
    // Any count but one is a failure, though not a fatal one: with no call an empty record is
    // returned, otherwise the first. Logs add up across runs, so clear them before the step being
    // checked.
    const std::vector<StandInCall> calls = machine_.stand_ins.calls_to(address);
    EXPECT_EQ(calls.size(), 1u) << std::hex << address;
    return calls.empty() ? StandInCall{} : calls.front();
  }

  SaveModuleMachine machine_;
  PackReads reads_;
  CueSemaphores cues_;
  std::array<std::uint8_t, kScratchpadSize> scratchpad_{};
};

// A multiset ignores the order of the table but still notices a name that is listed twice or left
// out.
TEST_F(MediaObjectScenePackTest, NameTableEntriesAreTheCueNames) {
  std::multiset<std::string> names;
  const std::uint32_t count = ram().load32(kSceneRegistry + SceneRegistry::kCueCount);
  for (std::uint32_t index = 0; index < count; ++index) {
    names.insert(read_guest_text(ram(), static_cast<std::uint32_t>(run(0x11E4B0, kObject, index))));
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"abc_x", "ab_c_d", "ab_e", "ab_f", "town_bell",
                                               "town_rain", "moor_wind", "ab_z"}));
}

TEST_F(MediaObjectScenePackTest, LabelMediaThenCueHandOverOverThePack) {
  const std::uint32_t rain = cue_entry("town_rain");
  const std::uint32_t bell = cue_entry("town_bell");
  // The lookups above ran through the same machine; clearing here leaves only the calls of the
  // step that follows.
  machine_.stand_ins.clear_log();
  // The label lookup answers with the entry of town_rain, from which the object takes the key
  // "town", the part before the underscore, and keeps the entry itself for the later hand-over.
  machine_.stand_ins.script(kLabelMedia, {static_cast<std::int32_t>(rain)});
  EXPECT_EQ(run(0x11DE28, kObject, 0, 4), 0u);
  const std::uint32_t key = ram().load32(kObject + Media::kNameKey);
  EXPECT_EQ(read_guest_text(ram(), key), "town");
  EXPECT_EQ(ram().load32(kObject + Media::kNameEntry), rain);
  EXPECT_EQ(ram().load32(kObject + Media::kState), Media::kAwaitingQueue);
  // Remembered because the second step must move this same list from the preparing field to the
  // current one.
  const std::uint32_t cue_list = ram().load32(kObject + Media::kPreparingCueList);
  const StandInCall prepare = only_call(0x1375B8);
  EXPECT_EQ(prepare.a1, key);
  EXPECT_NE(cue_list, 0u);
  EXPECT_NE(prepare.a0, 0u);

  // The queue is ready: the cues of "town" up to "town_rain" are handed over.
  machine_.stand_ins.clear_log();
  // Answering 1 reports the queue as ready, which moves the object from waiting for the queue to
  // waiting for completion.
  machine_.stand_ins.script(0x138F70, {1});
  EXPECT_EQ(run(0x11E230, kObject), 0u);
  EXPECT_EQ(ram().load32(kObject + Media::kState), Media::kAwaitingCompletion);
  EXPECT_EQ(ram().load32(kObject + Media::kCurrentCueList), cue_list);
  EXPECT_EQ(only_call(0x135660).a0, kObject);
  const StandInCall take = only_call(0x138E30);
  // Two records are handed over, town_bell and town_rain, with the entry of the last one passed
  // alongside.
  EXPECT_EQ(take.a1, 2u);
  EXPECT_EQ(take.a2, rain);
  // Each handed record is the cue family's answer for the walked names "town_bell", "town_rain".
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  for (std::uint32_t i = 0; i < 2; ++i) {
    // The first argument is the guest address of an array of words in the scratchpad. Subtracting
    // the base turns it into an index into the saved copy, where each record takes four bytes,
    // lowest first.
    const std::uint32_t at = take.a0 - kScratchpadBase + 4 * i;
    std::uint32_t handed = 0;
    for (std::uint32_t b = 4; b-- > 0;) handed = handed << 8 | scratchpad_[at + b];
    const std::uint64_t expected = machine_.router.call(
        dispatcher, ram(), kCueRecord, kSceneRegistry, cue_list, i == 0 ? bell : rain, 0, nullptr);
    EXPECT_EQ(handed, static_cast<std::uint32_t>(expected)) << i;
    // Without this, a lookup that failed on both sides would compare 0 with 0 and pass.
    EXPECT_NE(handed, 0u) << i;
  }
}

}  // namespace
}  // namespace hq7
