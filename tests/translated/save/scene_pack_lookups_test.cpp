/*
 * Tests the lookups that find scenes and cues by name in a scene pack held in guest RAM, with the
 * small reads and the name checksum they rest on. A name's checksum picks a bucket, blocks are
 * searched in order and the first match wins; the cue-position lookup then walks that scene's cue
 * list, storing the name addresses it passes. The fixture runs the routines by hand on the
 * scratchpad stack, with a small media family and the cue family behind the router. Expected
 * addresses are computed from the fixture's own build of the pack, and some answers are compared
 * with the native cue family's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/save_module_machine.h"
#include "fixtures/save_module_ram.h"
#include "fixtures/scene_pack_builder.h"
#include "guest/memory_map.h"
#include "guest/translation_kit.h"
#include "script/cue_semaphores.h"
#include "script/scene_pack.h"
#include "script/scene_registry.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::LookupScene;
using fixtures::message_of;
using fixtures::SaveModuleMachine;
using fixtures::write_guest_text;

constexpr std::uint32_t kTableElement = 0x101A58;
constexpr std::uint32_t kRead16 = 0x101AA8;
constexpr std::uint32_t kChecksum = 0x101B10;
constexpr std::uint32_t kSceneByName = 0x101B58;
constexpr std::uint32_t kSceneByPrefix = 0x101DC0;
constexpr std::uint32_t kCuePosition = 0x101F38;
constexpr std::uint32_t kRead32 = 0x101A70;
// Where the hand runs call from: inside one of the object routines that use the lookups.
constexpr std::uint32_t kCallerSite = 0x11E240;
// Names, outputs and name lists the tests place.
constexpr std::uint32_t kNames = 0x250000;
constexpr std::uint32_t kOutputs = 0x251000;
constexpr std::uint32_t kList = 0x252000;
// Written to outputs and lists before a call, so that a word left alone can be told from one set
// to 0.
constexpr std::uint32_t kUntouched = 0xAAAAAAAA;
// All 64 bits set, which is -1 in a full register.
constexpr std::uint64_t kNotFound = ~std::uint64_t{0};

// The three messages share the target 0x16fa50 and differ in the call address, which tells the
// paths apart: no such scene, list full, or no such cue.
constexpr char kSceneMissing[] =
    "Unrecovered source function 0x0016fa50 (VM call 0x101fac -> 0x16fa50)";
constexpr char kPastCapacity[] =
    "Unrecovered source function 0x0016fa50 (VM call 0x10204c -> 0x16fa50)";
constexpr char kCueMissing[] =
    "Unrecovered source function 0x0016fa50 (VM call 0x1020b4 -> 0x16fa50)";

// The media commands the lookups reach through the router: the unaligned 32-bit read, and the
// name checksum that the cue family asks for.
class LookupMediaCommands final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override {
    return target == kRead32 || target == kChecksum;
  }
  std::uint64_t call(const RoutedCall& call) override {
    if (call.target() == kRead32) {
      std::uint32_t value = 0;
      // Goes from the highest byte down, so the value is little-endian at any alignment: bytes 78
      // 56 34 12 give 0x12345678. The test decrements before the body runs, so i takes 3 to 0 and
      // the unsigned counter still ends the loop.
      for (std::uint32_t i = 4; i-- > 0;) value = value << 8 | call.load8(call.a0() + i);
      return value;
    }
    std::vector<std::uint8_t> name;
    // The name ends at its zero byte, which is not part of the checksum; an empty name yields an
    // empty vector.
    for (std::uint32_t at = call.a0(); call.load8(at) != 0; ++at) name.push_back(call.load8(at));
    return scene_name_bucket(name);
  }
};

class ScenePackLookupsTest : public ::testing::Test {
 protected:
  // The translated routines go into the function table and the two native families into the
  // registry; hand runs and native calls then use the same machine.
  ScenePackLookupsTest() {
    register_scene_pack_lookups(machine_.table());
    register_guest_c_library(machine_.table());
    machine_.registry.add(FamilySlot::kMediaCommand, media_);
    machine_.registry.add(FamilySlot::kCueSemaphores, cues_);
  }

  GuestRam& ram() { return machine_.ram(); }
  const fixtures::BuiltScenePackFile& pack() const { return pack_; }

  // Returns the guest address of the written name. Tests hold a scene name and a cue name at once,
  // so writing one must leave the other in place.
  std::uint32_t text(const std::string& name) { return names_.write(ram(), name); }
  // Turns an offset within a block into one within the pack, then into a guest address. This holds
  // only while pack_ is the same build that the machine loaded.
  std::uint32_t in_pack(std::size_t block, std::uint32_t offset) const {
    return kScenePackImage + pack().at(block, offset);
  }
  const fixtures::BuiltScene& scene(std::size_t block, std::size_t index) const {
    return pack().blocks[block].scenes[index];
  }
  std::uint32_t scene_name(std::size_t block, std::size_t index) const {
    return in_pack(block, scene(block, index).record + SceneRecord::kName);
  }
  std::uint32_t cue_list(std::size_t block, std::size_t index) const {
    return in_pack(block, scene(block, index).cue_list);
  }
  std::uint32_t scene_data(std::size_t block, std::size_t index) const {
    return in_pack(block, scene(block, index).data);
  }
  std::uint32_t cue_record(std::size_t block, std::size_t index, std::size_t cue) const {
    return in_pack(block, scene(block, index).cues[cue].record);
  }
  std::uint32_t cue_name(std::size_t block, std::size_t index, std::size_t cue) const {
    return cue_record(block, index, cue) + CueRecord::kName;
  }
  std::uint32_t cue_data(std::size_t block, std::size_t index, std::size_t cue) const {
    return in_pack(block, scene(block, index).cues[cue].data);
  }
  // The word of block's bucket for name.
  std::uint32_t bucket_word(std::size_t block, const std::string& name) const {
    const std::vector<std::uint8_t> bytes(name.begin(), name.end());
    // This is the address of the word, not its content. The word holds the guest address of the
    // bucket, or 0 when the block has none for that checksum.
    return in_pack(block, ScenePackBlock::bucket_word(scene_name_bucket(bytes)));
  }

  struct Result {
    std::uint64_t v0;
    std::uint32_t sp;
    std::uint32_t pc;
  };
  // A hand run on the scratchpad stack with the router behind the dispatcher.
  Result run(std::uint32_t routine, std::uint64_t a0, std::uint64_t a1 = 0, std::uint64_t a2 = 0,
             std::uint64_t a3 = 0, std::uint64_t t0 = 0) {
    HandRun hand(machine_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    // Arguments fill whole 64-bit registers, and the fifth goes in t0, where the cue-position
    // lookup takes its capacity.
    hand.context.r(kA0) = a0;
    hand.context.r(kA1) = a1;
    hand.context.r(kA2) = a2;
    hand.context.r(kA3) = a3;
    hand.context.r(kT0) = t0;
    hand.call(routine, kCallerSite);
    // The hand run and its scratchpad end with this function, so the bytes are copied out for
    // tests that inspect the stack frame afterwards.
    std::copy_n(hand.memory.scratchpad.data(), scratchpad_.size(), scratchpad_.begin());
    return {hand.context.r(kV0), hand.context.w(kSp), hand.context.pc};
  }
  std::uint64_t value_of(std::uint32_t routine, std::uint64_t a0, std::uint64_t a1 = 0,
                         std::uint64_t a2 = 0, std::uint64_t a3 = 0, std::uint64_t t0 = 0) {
    const Result result = run(routine, a0, a1, a2, a3, t0);
    // A routine must give back its whole frame and return past the call: the return address is the
    // call's own address plus 8, beyond the call and its delay slot.
    EXPECT_EQ(result.sp, kScratchpadStackTop);
    EXPECT_EQ(result.pc, kCallerSite + 8);
    return result.v0;
  }
  // A routed call as native code makes it.
  std::uint64_t native(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0,
                       std::uint64_t a2 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    return machine_.router.call(dispatcher, ram(), routine, a0, a1, a2, 0, nullptr);
  }
  std::vector<std::uint32_t> list_words(std::uint32_t count) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < count; ++i) words.push_back(ram().load32(kList + 4 * i));
    return words;
  }
  void clear_list() {
    // Eight words cover the longest list the tests read back, three names and one untouched word.
    for (std::uint32_t i = 0; i < 8; ++i) ram().store32(kList + 4 * i, kUntouched);
  }

  SaveModuleMachine machine_;
  // What the machine loaded.
  const fixtures::BuiltScenePackFile pack_ = fixtures::lookup_scene_pack();
  LookupMediaCommands media_;
  CueSemaphores cues_;
  // Holds the scratchpad as the latest hand run left it; another run overwrites it.
  std::array<std::uint8_t, kScratchpadSize> scratchpad_{};
  fixtures::GuestNameArea names_{kNames};
};

TEST_F(ScenePackLookupsTest, LeavesReadTheirBytesAndChecksumNames) {
  struct ChecksumCase {
    std::string name;
    std::uint64_t checksum;
  };
  const ChecksumCase checksums[] = {{"", 0},    {"A", 130},       {"AB", 139},
                                    {"ab", 76}, {"town_rain", 0}, {std::string(400, 'z'), 0}};
  for (const ChecksumCase& c : checksums) {
    SCOPED_TRACE(c.name.substr(0, 8));
    const std::vector<std::uint8_t> bytes(c.name.begin(), c.name.end());
    const std::uint64_t checksum = value_of(kChecksum, text(c.name));
    EXPECT_EQ(checksum, scene_name_bucket(bytes));
    // The 0 listed for the 400-letter name is not an expected value: names of 100 letters or more
    // are compared with scene_name_bucket alone. The 0 for town_rain is a real checksum.
    if (c.name.size() < 100) {
      EXPECT_EQ(checksum, c.checksum);
    }
  }

  // Two bytes at an odd address, high byte second.
  ram().store8(kOutputs + 1, 0x34);
  ram().store8(kOutputs + 2, 0x92);
  ram().store8(kOutputs + 3, 0x12);
  // Bytes 34 92 make 0x9234, or 37428; bit 15 is set, so the result is sign-extended to 37428 -
  // 65536 = -28108.
  EXPECT_EQ(value_of(kRead16, kOutputs + 1), static_cast<std::uint64_t>(-28108));
  // Bytes 92 12 make 0x1292, whose top bit is clear, so it stays positive.
  EXPECT_EQ(value_of(kRead16, kOutputs + 2), 0x1292u);

  // The element behind a table word, and the registers it leaves.
  constexpr std::uint32_t kObject = 0x253000;
  constexpr std::uint32_t kTable = 0x253100;
  // The routine finds the table through the word at offset 140 of the object. Index 2 picks the
  // word at +8, and the result is that word plus 4: 0x8FFFFFFC becomes 0x90000000, sign-extended
  // to 64 bits.
  ram().store32(kObject + 140, kTable);
  ram().store32(kTable + 8, 0x8FFFFFFC);
  HandRun hand(machine_.machine);
  hand.context.set_w(kA0, kObject);
  hand.context.set_w(kA1, 2);
  hand.call(kTableElement, kCallerSite);
  EXPECT_EQ(hand.context.r(kV0), 0xFFFFFFFF90000000u);
  // The routine also leaves the element's address in a1 and the table's address in register 15,
  // and the test pins both.
  EXPECT_EQ(hand.context.w(kA1), kTable + 8);
  EXPECT_EQ(hand.context.w(15), kTable);
  // On the index, element k is the name of cue k of the reverse table.
  const std::vector<std::uint32_t>& numbered = pack().blocks[0].numbered_cues;
  for (std::uint32_t k = 0; k < numbered.size(); ++k) {
    // The table word is the cue record's address, and the added 4 moves on to its name.
    EXPECT_EQ(value_of(kTableElement, kSceneRegistry, k), in_pack(0, numbered[k]) + 4) << k;
  }
}

TEST_F(ScenePackLookupsTest, SceneByNameSetsOrClearsItsOutputs) {
  struct Case {
    const char* what;
    std::string name;
    bool found;
    std::uint32_t cue_list;
    std::uint32_t data;
  };
  const Case cases[] = {
      {"past another scene of the bucket", "ab", true, cue_list(0, LookupScene::kAb),
       scene_data(0, LookupScene::kAb)},
      {"the first record of its bucket", "town", true, cue_list(0, LookupScene::kTown),
       scene_data(0, LookupScene::kTown)},
      {"in the second block", "moor", true, cue_list(1, LookupScene::kMoor),
       scene_data(1, LookupScene::kMoor)},
      {"filed in another bucket", "abc", false, 0, 0},
      {"a cue's name", "ab_c_d", false, 0, 0},
      {"absent", "nowhere", false, 0, 0},
  };
  constexpr std::uint32_t kCueListOut = kOutputs;
  constexpr std::uint32_t kDataOut = kOutputs + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t name = text(c.name);
    ram().store32(kCueListOut, kUntouched);
    ram().store32(kDataOut, kUntouched);
    // The arguments are the registry, the cue-list output, the data output and the name. A miss
    // returns 0 and also stores 0 in both outputs, so the old pattern must be gone either way.
    EXPECT_EQ(value_of(kSceneByName, kSceneRegistry, kCueListOut, kDataOut, name), c.found);
    EXPECT_EQ(ram().load32(kCueListOut), c.cue_list);
    EXPECT_EQ(ram().load32(kDataOut), c.data);
    // Only one output, then none: only the result.
    ram().store32(kCueListOut, kUntouched);
    ram().store32(kDataOut, kUntouched);
    // An output address of 0 means that the value is not wanted; the other output is still
    // written.
    EXPECT_EQ(value_of(kSceneByName, kSceneRegistry, 0, kDataOut, name), c.found);
    EXPECT_EQ(ram().load32(kDataOut), c.data);
    EXPECT_EQ(value_of(kSceneByName, kSceneRegistry, 0, 0, name), c.found);
    // Still the pattern after two calls that passed 0 for this output.
    EXPECT_EQ(ram().load32(kCueListOut), kUntouched);
  }
}

TEST_F(ScenePackLookupsTest, BlocksWithoutTheBucketOrItsRecordsAreSkipped) {
  const std::uint32_t name = text("ab");
  const std::uint32_t prefixed = text("ab_z");
  // The scene "ab" exists in both blocks. Spoiling this bucket of block 0 therefore has to lead to
  // the scene in block 1, not to a miss.
  const std::uint32_t bucket = ram().load32(bucket_word(0, "ab"));
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t value;
    bool halfword;
  };
  // The record count is a signed halfword at the start of the bucket: 0xFFFF is -1 and 0x8000 is
  // -32768, and both must count as no records. Read as unsigned they would send the search through
  // tens of thousands of records.
  const Case cases[] = {
      {"an empty bucket", bucket_word(0, "ab"), 0, false},
      {"a bucket of no records", bucket, 0x0000, true},
      {"a negative record count", bucket, 0xFFFF, true},
      {"the least record count", bucket, 0x8000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reads the full word even for a halfword case, so the restoring store below puts back the
    // neighbouring halfword too.
    const std::uint32_t before = ram().load32(c.address);
    if (c.halfword) {
      ram().store16(c.address, static_cast<std::uint16_t>(c.value));
    } else {
      ram().store32(c.address, c.value);
    }
    EXPECT_EQ(value_of(kSceneByName, kSceneRegistry, kOutputs, 0, name), 1u);
    EXPECT_EQ(ram().load32(kOutputs), cue_list(1, LookupScene::kSecondAb));
    EXPECT_EQ(value_of(kSceneByPrefix, kSceneRegistry, prefixed),
              scene_name(1, LookupScene::kSecondAb));
    EXPECT_EQ(native(kSceneByPrefix, kSceneRegistry, prefixed),
              scene_name(1, LookupScene::kSecondAb));
    ram().store32(c.address, before);
  }

  // No blocks to search: a count of 0 or below.
  for (const std::uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(count);
    // The block count is signed as well: 0xFFFFFFFF is -1 and 0x80000000 the least value. The pack
    // stays spoiled afterwards, so this loop has to come last in the test.
    ram().store32(kSceneRegistry + SceneRegistry::kBlockCount, count);
    ram().store32(kOutputs, kUntouched);
    EXPECT_EQ(value_of(kSceneByName, kSceneRegistry, kOutputs, 0, name), 0u);
    // The output is cleared even when there is no block to search.
    EXPECT_EQ(ram().load32(kOutputs), 0u);
    EXPECT_EQ(value_of(kSceneByPrefix, kSceneRegistry, prefixed), 0u);
  }
}

TEST_F(ScenePackLookupsTest, ScenesAreFoundByThePartBeforeTheFirstSeparator) {
  struct Case {
    const char* what;
    std::string name;
    std::uint32_t scene;
  };
  // The result is the address of the scene's name inside the pack, or 0. For "ab_c_d" the search
  // uses "ab", not "ab_c"; for "_ab" the part before the separator is empty and finds nothing.
  const Case cases[] = {
      {"cut at the first separator", "ab_c_d", scene_name(0, LookupScene::kAb)},
      {"a name without one is used whole", "ab", scene_name(0, LookupScene::kAb)},
      {"the first block's scene wins", "ab_z", scene_name(0, LookupScene::kAb)},
      {"a scene of the second block", "moor_wind", scene_name(1, LookupScene::kMoor)},
      {"a long name", "town_" + std::string(60, 'r'), scene_name(0, LookupScene::kTown)},
      {"filed in another bucket", "abc_x", 0},
      {"a leading separator names no scene", "_ab", 0},
      {"absent", "nowhere", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t name = text(c.name);
    EXPECT_EQ(value_of(kSceneByPrefix, kSceneRegistry, name), c.scene);
    // The native twin of the cue family.
    EXPECT_EQ(native(kSceneByPrefix, kSceneRegistry, name), c.scene);
  }

  // The frame: its own sp at its base, and below it the name's buffer of whole 16-byte blocks,
  // holding the part before the separator.
  run(kSceneByPrefix, kSceneRegistry, text(std::string(17, 'q') + "_x"));
  // Takes a guest scratchpad address and reads it from the copy that the last run saved.
  const auto word_at = [&](std::uint32_t address) {
    std::uint32_t word = 0;
    std::memcpy(&word, scratchpad_.data() + (address - kScratchpadBase), 4);
    return word;
  };
  constexpr std::uint32_t kFrame = kScratchpadStackTop - 128;
  EXPECT_EQ(word_at(kFrame), kFrame);
  // Seventeen letters do not fit one 16-byte block, so the buffer takes two, 32 bytes directly
  // below the frame.
  const std::uint32_t buffer = kFrame - 32;
  // The string is read up to its zero byte, so equality also shows that the copy ends where the
  // separator stood.
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(scratchpad_.data()) + (buffer - kScratchpadBase)),
      std::string(17, 'q'));
}

TEST_F(ScenePackLookupsTest, ACuePositionListsTheNamesItWalks) {
  struct Case {
    const char* what;
    std::string scene;
    std::string cue;
    std::uint32_t capacity;
    std::size_t block;
    std::size_t scene_index;
    std::uint64_t position;
  };
  // Positions count from 1. "ab_f" is the third cue of "ab", so a capacity of 3 is just enough:
  // the match itself takes a place in the list.
  const Case cases[] = {
      {"the first cue", "ab", "ab_c_d", 4, 0, LookupScene::kAb, 1},
      {"the last cue, capacity exactly its position", "ab", "ab_f", 3, 0, LookupScene::kAb, 3},
      {"another scene", "town", "town_rain", 8, 0, LookupScene::kTown, 2},
      {"a scene of the second block", "moor", "moor_wind", 1, 1, LookupScene::kMoor, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_list();
    const std::uint32_t cue = text(c.cue);
    EXPECT_EQ(value_of(kCuePosition, kSceneRegistry, kList, text(c.scene), cue, c.capacity),
              c.position);
    std::vector<std::uint32_t> expected;
    for (std::size_t k = 0; k < c.position; ++k) {
      expected.push_back(cue_name(c.block, c.scene_index, k));
    }
    // One word beyond the match must keep the pattern, since the walk stops at the cue it finds.
    expected.push_back(kUntouched);
    EXPECT_EQ(list_words(static_cast<std::uint32_t>(c.position) + 1), expected);

    // The cue family's lookups find the same record: its index names the listed name, and its
    // cue data lies in the same record.
    const std::uint64_t index = native(CueRoutines::kCueIndexByName, kSceneRegistry, cue);
    // The index that the cue family returns is fed to the table lookup, which must give the same
    // name address the walk stored last.
    EXPECT_EQ(value_of(kTableElement, kSceneRegistry, index), expected[c.position - 1]);
    // Asserted rather than expected, because the next check reads the cue list's address from this
    // output.
    ASSERT_EQ(value_of(kSceneByName, kSceneRegistry, kOutputs, 0, text(c.scene)), 1u);
    EXPECT_EQ(native(CueRoutines::kCueDataInList, 0, ram().load32(kOutputs), cue),
              cue_data(c.block, c.scene_index, c.position - 1));
  }
  // A cue that the first block's scene does not list is no cue for the family either.
  EXPECT_EQ(native(CueRoutines::kCueIndexByName, kSceneRegistry, text("ab_z")), kNotFound);
  // The two lookups report a miss differently: the index lookup returns all ones, the data lookup
  // 0.
  EXPECT_EQ(native(CueRoutines::kCueDataInList, 0, cue_list(0, LookupScene::kAb), text("ab_z")),
            0u);
}

TEST_F(ScenePackLookupsTest, EachPathToTheDiagnosticPairIsUnrecovered) {
  // The stored checksum field of "ab_e", the second cue. Changing it leaves the name's text
  // intact, so that case shows that equal text alone is not a match.
  const std::uint32_t mismatched = cue_record(0, LookupScene::kAb, 1) + CueRecord::kBucket;
  // The list starts with its signed cue count, so storing a halfword here changes the count: 0 and
  // 0xFFFF, which is -1, both give an empty walk.
  const std::uint32_t town_list = cue_list(0, LookupScene::kTown);
  struct Case {
    const char* what;
    std::string scene;
    std::string cue;
    std::uint32_t capacity;
    // A halfword damaged for the case, or 0.
    std::uint32_t damaged;
    std::uint16_t value;
    const char* message;
    std::vector<std::uint32_t> listed;
  };
  const std::uint32_t c_d = cue_name(0, LookupScene::kAb, 0);
  const std::uint32_t e = cue_name(0, LookupScene::kAb, 1);
  const std::uint32_t f = cue_name(0, LookupScene::kAb, 2);
  // A missing cue is reported only after the whole list was walked, so the three names of "ab" are
  // stored. With a capacity of 1, "ab_e" stores the first name and fails before the second; with 0
  // nothing is stored, even for the first cue.
  const Case cases[] = {
      {"an absent scene", "nowhere", "nowhere_x", 4, 0, 0, kSceneMissing, {kUntouched}},
      {"a cue of another block's scene", "ab", "ab_z", 4, 0, 0, kCueMissing, {c_d, e, f}},
      {"a checksum field that differs",
       "ab",
       "ab_e",
       4,
       mismatched,
       0x1FF,
       kCueMissing,
       {c_d, e, f}},
      {"an empty cue list", "town", "town_bell", 4, town_list, 0, kCueMissing, {kUntouched}},
      {"a negative cue count",
       "town",
       "town_bell",
       4,
       town_list,
       0xFFFF,
       kCueMissing,
       {kUntouched}},
      {"past the capacity", "ab", "ab_e", 1, 0, 0, kPastCapacity, {c_d, kUntouched}},
      {"no capacity", "ab", "ab_c_d", 0, 0, 0, kPastCapacity, {kUntouched}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_list();
    std::uint16_t before = 0;
    if (c.damaged != 0) {
      // Kept so that the damage can be undone after the case; later cases need the pack intact.
      before = ram().load16(c.damaged);
      ram().store16(c.damaged, c.value);
    }
    const std::uint32_t scene = text(c.scene);
    const std::uint32_t cue = text(c.cue);
    // The run does not return normally on these paths. Only the message is compared, so the stack
    // and return checks of value_of are not used.
    EXPECT_EQ(message_of([&] { run(kCuePosition, kSceneRegistry, kList, scene, cue, c.capacity); }),
              c.message);
    // Names stored before the failure stay in the list; the failure does not take them back.
    EXPECT_EQ(list_words(static_cast<std::uint32_t>(c.listed.size())), c.listed);
    if (c.damaged != 0) ram().store16(c.damaged, before);
  }
}

}  // namespace
}  // namespace hq7
