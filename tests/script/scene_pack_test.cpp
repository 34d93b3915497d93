/*
 * Loads scene packs made by the fixture builder into guest memory and compares the whole memory
 * with an image worked out separately. A load turns the pack's offsets into guest addresses,
 * numbers the cues, and writes the pack, a registry and a reverse table from cue index to record.
 * The refusal tests damage one thing at a time and expect a given message with memory unchanged.
 * Later tests cover the transaction rules and the placement call, which sets up a provider and its
 * pointer word around the same load.
 */
#include "script/scene_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/scene_pack_builder.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "guest/scene_provider.h"
#include "script/scenario_link.h"

namespace hq7 {
namespace {

using fixtures::build_scene_pack_file;
using fixtures::BuiltScenePack;
using fixtures::BuiltScenePackFile;
using fixtures::get32;
using fixtures::message_of;
using fixtures::PackCue;
using fixtures::PackScene;
using fixtures::put16;
using fixtures::put32;
using fixtures::ScenePackBuilder;
using fixtures::simple_scene_pack;
using Bytes = std::vector<std::uint8_t>;

// Fills one byte at a time; a word that was never written therefore reads as 0xA5A5A5A5, which the
// provider tests look for.
constexpr std::uint32_t kPattern = 0xA5;

Bytes image_of(const GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// Compares as many bytes as the image has, from address 0, so the image must not be longer than
// guest memory. The tests pass images of the full memory.
bool same_image(const GuestRam& ram, const Bytes& image) {
  return std::equal(image.begin(), image.end(), ram.bytes().begin());
}

// The guest image a load must leave: before, with the relocated pack, the registry and the
// reverse table written where the session puts them. Worked out from where the builder put each
// field, not by walking the pack.
struct ExpectedLoad {
  Bytes ram;
  std::vector<std::uint32_t> reverse_table;
};

// Relocates a copy of the file first, then lays the file, the registry and the reverse table over
// the given memory. Nothing here checks bounds, so the addresses must fit and must not overlap.
// Call it before the load under test, because it starts from the memory as it was.
ExpectedLoad expected_load(Bytes ram, const BuiltScenePackFile& file, std::uint32_t registry,
                           std::uint32_t image, std::uint32_t reverse_table) {
  Bytes bytes = file.bytes;
  std::vector<std::uint32_t> reverse;
  for (std::size_t b = 0; b < file.blocks.size(); ++b) {
    const BuiltScenePack& pack = file.blocks[b];
    const std::uint32_t block = image + file.block_offsets[b];
    // Takes an offset within block b; file.at turns it into a position in the file, while the
    // value written is a full guest address.
    const auto word = [&](std::uint32_t offset, std::uint32_t value) {
      put32(bytes, file.at(b, offset), value);
    };
    word(ScenePackBlock::kCueListSection, block + pack.s1);
    word(ScenePackBlock::kSceneDataSection, block + pack.s2);
    word(ScenePackBlock::kCueDataSection, block + pack.s3);
    for (std::uint32_t k = 0; k < ScenePackBlock::kBucketCount; ++k) {
      // A zero word means the bucket has no list and has to stay zero; adding the block address
      // would make it look like a list at the start of the block.
      if (pack.bucket_lists[k] != 0)
        word(ScenePackBlock::bucket_word(k), block + pack.bucket_lists[k]);
    }
    for (const fixtures::BuiltScene& scene : pack.scenes) {
      word(scene.cue_list_word, block + scene.cue_list);
      word(scene.data_word, block + scene.data);
      for (const fixtures::BuiltCue& cue : scene.cues) word(cue.data_word, block + cue.data);
    }
    // The order of numbered_cues decides the indices. The size of reverse before the push is the
    // index of this record, so the first cue gets 0. The vector is declared outside the block
    // loop, so numbering runs on from one block to the next.
    for (const std::uint32_t record : pack.numbered_cues) {
      for (const fixtures::BuiltScene& scene : pack.scenes) {
        for (const fixtures::BuiltCue& cue : scene.cues) {
          // Scenes that share a cue list can both hold this record. The same index is then written
          // more than once, but the record gets a single entry in the reverse table.
          if (cue.record != record) continue;
          put16(bytes, file.at(b, cue.reverse_word), static_cast<std::uint16_t>(reverse.size()));
        }
      }
      reverse.push_back(block + record);
    }
  }
  std::copy(bytes.begin(), bytes.end(), ram.begin() + image);
  // Starts from zeros, so the registry is expected to be cleared in full: block words beyond the
  // last block read 0, not the pattern.
  Bytes registry_bytes(SceneRegistry::kSize, 0);
  put32(registry_bytes, SceneRegistry::kImage, image);
  for (std::size_t b = 0; b < file.blocks.size(); ++b) {
    put32(registry_bytes, SceneRegistry::block_word(static_cast<std::uint32_t>(b)),
          image + file.block_offsets[b]);
  }
  put32(registry_bytes, SceneRegistry::kBlockCount, static_cast<std::uint32_t>(file.blocks.size()));
  put32(registry_bytes, SceneRegistry::kCueCount, static_cast<std::uint32_t>(reverse.size()));
  put32(registry_bytes, SceneRegistry::kReverseTable, reverse_table);
  std::copy(registry_bytes.begin(), registry_bytes.end(), ram.begin() + registry);
  for (std::size_t k = 0; k < reverse.size(); ++k) {
    // Four bytes per entry. Memory behind the last entry keeps its earlier contents, so a load
    // that clears or writes the rest of the table fails the comparison.
    put32(ram, reverse_table + 4 * k, reverse[k]);
  }
  return {std::move(ram), std::move(reverse)};
}

// Guest memory with a pattern over the places a load writes, so that a stray zero shows.
class ScenePackTest : public testing::Test {
 protected:
  ScenePackTest() {
    // The 0x20000 bytes at the scene index hold 32768 four-byte entries, the largest reverse table
    // a load accepts. The provider's pointer word lies outside this range and stays zero, which
    // the placement tests take to mean that no provider exists yet.
    std::fill(ram_.bytes().begin() + kSceneProvider, ram_.bytes().begin() + kSceneIndex + 0x20000,
              kPattern);
  }

  // Uses the session's addresses and capacity; tests that vary one of them call the loader
  // directly.
  ScenePackPlacement load(const Bytes& image) {
    return ScenePackLoader::load(ram_, kSceneRegistry, kScenePackImage, image, kSceneIndex,
                                 kSceneIndexSize);
  }

  GuestRam ram_;
};

// A block whose scenes hold cues named s<scene>_<cue>, cues_per_scene each.
ScenePackBuilder pack_of_cues(std::uint32_t scenes, std::uint32_t cues_per_scene) {
  ScenePackBuilder builder;
  for (std::uint32_t s = 0; s < scenes; ++s) {
    std::vector<std::string> cues;
    for (std::uint32_t c = 0; c < cues_per_scene; ++c) {
      // Cue names repeat neither within a scene nor across scenes: two scenes with two cues each
      // give s0_0, s0_1, s1_0 and s1_1.
      cues.push_back("s" + std::to_string(s) + "_" + std::to_string(c));
    }
    builder.scene("s" + std::to_string(s), cues);
  }
  return builder;
}

TEST(SceneNameBucket, SumsShiftedBytesUpToTheZero) {
  const auto bucket = [](const std::string& name) {
    return scene_name_bucket({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
  };
  EXPECT_EQ(bucket(""), 0x00u);
  EXPECT_EQ(bucket("a"), 0xC2u);
  // The refusal test below relies on this value: it damages the word of bucket 0x55 to reach the
  // scene "town".
  EXPECT_EQ(bucket("town"), 0x55u);
  // 3 x (0xFF << 7) wraps at 16 bits.
  EXPECT_EQ(bucket("\xFF\xFF\xFF"), 0xFEu);
  // The explicit length of 5 keeps the bytes behind the inner zero in the string; built from the
  // literal alone, it would end at "ab" and the test would compare equal inputs.
  EXPECT_EQ(bucket(std::string("ab\0cd", 5)), bucket("ab"));
}

TEST_F(ScenePackTest, LoadsEveryShapeOfPackAtTheSessionAddresses) {
  // The final 0 makes this scene use the cue list of scene 0 in place of one of its own, so it has
  // to be added after another scene.
  PackScene shared{"harbour", {}, {1, 2, 3}, std::nullopt, 0};
  // Gives the smallest record sizes a load accepts, n = 9 and m = 7; the refusal test shows that 8
  // and 6 are too short.
  PackScene empty_named{
      "", {PackCue{"_"}, PackCue{"_tide", {9, 9}}}, {7, 7}, std::nullopt, std::nullopt};
  const struct {
    const char* what;
    BuiltScenePackFile file;
  } cases[] = {
      {"two scenes", simple_scene_pack()},
      {"an empty block", build_scene_pack_file({ScenePackBuilder()})},
      {"three blocks",
       build_scene_pack_file({ScenePackBuilder().scene("a", {"a_1", "a_2"}),
                              ScenePackBuilder().scene("b", {}),
                              ScenePackBuilder().scene("c", {"c_1"}).scene("town", {"town_x"})})},
      {"empty names (n = 9, m = 7)",
       build_scene_pack_file({ScenePackBuilder().scene(empty_named)})},
      {"two scenes in one bucket",
       build_scene_pack_file(
           {ScenePackBuilder()
                .scene(PackScene{"x", {PackCue{"x_1"}}, {1, 1}, 7, std::nullopt})
                .scene(PackScene{"y", {PackCue{"y_1"}}, {2, 2}, 7, std::nullopt})})},
      // A list reached twice is relocated and numbered once.
      {"a scene list in two buckets",
       build_scene_pack_file({ScenePackBuilder()
                                  .scene("dock", {"dock_horn", "dock_bell"})
                                  .alias_bucket(3, 0x74)
                                  .alias_bucket(250, 0x74)})},
      {"a cue list of two scenes",
       build_scene_pack_file({ScenePackBuilder().scene("dock", {"dock_horn"}).scene(shared)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam& ram = ram_;
    // Restores the pattern between cases. Bytes left by the previous load could otherwise hide a
    // write that this load misses.
    std::fill(ram.bytes().begin() + kSceneProvider, ram.bytes().begin() + kSceneIndex + 0x20000,
              kPattern);
    // Has to come before the load, since the expected image is built from the memory the load will
    // find.
    const ExpectedLoad expected =
        expected_load(image_of(ram), c.file, kSceneRegistry, kScenePackImage, kSceneIndex);

    const ScenePackPlacement placement = load(c.file.bytes);

    EXPECT_EQ(placement,
              (ScenePackPlacement{kSceneRegistry, kScenePackImage, kSceneIndex,
                                  static_cast<std::uint32_t>(c.file.blocks.size()),
                                  static_cast<std::uint32_t>(expected.reverse_table.size())}));
    EXPECT_TRUE(same_image(ram, expected.ram));
    // The load opened its own transaction, as the caller had none, and must have closed it by now.
    EXPECT_FALSE(ram.in_transaction());
  }
}

TEST_F(ScenePackTest, ASharedListGivesItsCuesOneIndexEach) {
  PackScene shared{"harbour", {}, {1, 2, 3}, std::nullopt, 0};
  const BuiltScenePackFile file = build_scene_pack_file(
      {ScenePackBuilder().scene("dock", {"dock_horn", "dock_bell"}).scene(shared)});
  const ScenePackPlacement placement = load(file.bytes);
  // Both scenes reach the same two cues, so the count is 2 and not 4.
  EXPECT_EQ(placement.cue_count, 2u);
  const fixtures::BuiltCue& bell = file.blocks[0].scenes[0].cues[1];
  const std::uint32_t block = kScenePackImage + file.block_offsets[0];
  // The bell is the second cue of the list. Indices start at 0, so its record carries 1 and its
  // address stands in the second word of the reverse table.
  EXPECT_EQ(ram_.load16(block + bell.reverse_word), 1u);
  // Relocated once: the offset plus the block's guest address, not twice the address.
  EXPECT_EQ(ram_.load32(block + bell.data_word), block + bell.data);
  EXPECT_EQ(ram_.load32(kSceneIndex + 4), block + bell.record);
}

TEST_F(ScenePackTest, TheLastReverseIndexIs32767) {
  // 2 x 16384 gives 32768 cues with indices 0 to 32767. The capacity of 0x20000 bytes is exactly
  // 32768 x 4, so both limits are met with nothing to spare.
  const BuiltScenePackFile file = build_scene_pack_file({pack_of_cues(2, 16384)});
  const ScenePackPlacement placement = ScenePackLoader::load(ram_, kSceneRegistry, kScenePackImage,
                                                             file.bytes, kSceneIndex, 0x20000);
  ASSERT_EQ(placement.cue_count, 32768u);
  const fixtures::BuiltCue& last = file.blocks[0].scenes[1].cues.back();
  const std::uint32_t block = kScenePackImage + file.block_offsets[0];
  // Read as a signed value on purpose: 32767 is the greatest a signed 16-bit field can hold, and
  // one index more would read as -32768.
  EXPECT_EQ(static_cast<std::int16_t>(ram_.load16(block + last.reverse_word)), 32767);
  EXPECT_EQ(ram_.load32(kSceneIndex + 4 * 32767), block + last.record);
}

// Each refusal from a pack damaged in exactly one place (or an allocation that does not fit),
// with guest memory as it was.
TEST_F(ScenePackTest, EachRefusalLeavesGuestMemoryAsItWas) {
  const BuiltScenePackFile simple = simple_scene_pack();
  const BuiltScenePack& block = simple.blocks[0];
  const fixtures::BuiltScene& town = block.scenes[0];
  const fixtures::BuiltCue& bell = town.cues[0];
  const std::uint32_t block_size = static_cast<std::uint32_t>(block.bytes.size());
  // Block fields go through this to become file positions. Fields of the container header are used
  // as they are, because they already count from the start of the file.
  const auto at = [&](std::uint32_t offset) { return simple.at(0, offset); };
  // Works on a copy, so the damages of different cases never add up.
  const auto damaged = [&](const std::function<void(Bytes&)>& damage) {
    Bytes bytes = simple.bytes;
    damage(bytes);
    return bytes;
  };
  const auto word = [&](std::uint32_t offset, std::uint32_t value) {
    return damaged([=](Bytes& b) { put32(b, offset, value); });
  };
  const auto half = [&](std::uint32_t offset, std::uint16_t value) {
    return damaged([=](Bytes& b) { put16(b, offset, value); });
  };
  const auto byte = [&](std::uint32_t offset, std::uint8_t value) {
    return damaged([=](Bytes& b) { b[offset] = value; });
  };
  // The first table entry holds the block's offset, followed by its size four bytes on.
  const std::uint32_t entry0 = ScenarioLinkHeader::kBlockTable;
  const std::uint32_t town_bucket = ScenePackBlock::bucket_word(0x55);
  // A block with S1 = 1072: its scene section is empty.
  Bytes empty_scenes = build_scene_pack_file({ScenePackBuilder()}).bytes;
  // The second build only supplies the position of the bucket word. The value 1072 passes the
  // header check that 1071 fails, but with no scene section there is no room for even a scene
  // count.
  put32(empty_scenes, build_scene_pack_file({ScenePackBuilder()}).at(0, town_bucket), 1072);
  // One byte more than the size refused by the first case: this image passes the file size check
  // and fails only when its block turns out to lie beyond the file.
  Bytes exactly_164(simple.bytes.begin(), simple.bytes.begin() + 164);
  Bytes trailing = simple.bytes;
  trailing.push_back(0);

  // The defaults describe the session placement, so a row spells out the fields only up to the one
  // it changes.
  struct Case {
    const char* what;
    Bytes image;
    const char* message;
    std::uint32_t registry = kSceneRegistry;
    std::uint32_t image_address = kScenePackImage;
    std::uint32_t reverse_table = kSceneIndex;
    std::uint32_t capacity = kSceneIndexSize;
  };
  // Values sit right beside a limit where possible. Scene and cue offsets count from the start of
  // their target section, hence the subtractions: S2 - S1 - 1 points at the last byte before S2,
  // where a two-byte count does not fit. Bucket words count from the start of the block instead.
  // In the last row a capacity of 11 bytes holds two four-byte entries, while the pack has three
  // cues and needs 12.
  const Case cases[] = {
      {"163 bytes", Bytes(simple.bytes.begin(), simple.bytes.begin() + 163), kSpkFileSizeMessage},
      {"registry 0", simple.bytes, kSpkAllocationMessage, 0},
      {"image at 2", simple.bytes, kSpkAllocationMessage, kSceneRegistry, 2},
      {"reverse table at 0x1200002", simple.bytes, kSpkAllocationMessage, kSceneRegistry,
       kScenePackImage, 0x1200002},
      {"registry at 0x1FFFF74", simple.bytes, kSpkOutsideMessage, 0x1FFFF74},
      {"image past the end", simple.bytes, kSpkOutsideMessage, kSceneRegistry, 0x1FFFF00},
      {"reverse table past the end", simple.bytes, kSpkOutsideMessage, kSceneRegistry,
       kScenePackImage, 0x1FF0000, 0x10004},
      {"registry inside the image", simple.bytes, kSpkOverlapMessage, kScenePackImage + 0x100},
      {"image over the reverse table", simple.bytes, kSpkOverlapMessage, kSceneRegistry,
       kSceneIndex - 0x100},
      {"registry inside the reverse table", simple.bytes, kSpkOverlapMessage, kSceneIndex + 16},
      {"container magic", byte(3, 'x'), kSpkUnknownFileMessage},
      {"block count 0", word(ScenarioLinkHeader::kBlockCount, 0), kSpkBlockCountMessage},
      {"block count 33", word(ScenarioLinkHeader::kBlockCount, 33), kSpkBlockCountMessage},
      {"164 bytes, one block", exactly_164, kSpkOutsideMessage},
      {"block offset", word(entry0, simple.block_offsets[0] + 4), kSpkNoncontiguousMessage},
      {"block size past the end", word(entry0 + 4, block_size + 1), kSpkOutsideMessage},
      {"block size 1071", word(entry0 + 4, 1071), kSpkUnknownBlockMessage},
      {"block magic", byte(at(20), '4'), kSpkUnknownBlockMessage},
      {"S1 below the header", word(at(ScenePackBlock::kCueListSection), 1071), kSpkSectionsMessage},
      {"S1 above S2", word(at(ScenePackBlock::kCueListSection), block.s2 + 1), kSpkSectionsMessage},
      {"S3 past the block", word(at(ScenePackBlock::kCueDataSection), block_size + 1),
       kSpkSectionsMessage},
      {"bucket word in the header", word(at(town_bucket), 1071), kSpkBucketHeaderMessage},
      {"bucket word at S1 - 1", word(at(town_bucket), block.s1 - 1), kSpkOutsideMessage},
      {"bucket word with S1 = 1072", empty_scenes, kSpkOutsideMessage},
      {"scene count with bit 15", half(at(block.bucket_lists[0x55]), 0x8001),
       kSpkSceneCountMessage},
      {"scene count past the section", half(at(block.bucket_lists[0xB9]), 2), kSpkOutsideMessage},
      {"scene n = 8", half(at(town.record), 8), kSpkShortSceneMessage},
      {"scene n past S1", half(at(town.record), 200), kSpkOutsideMessage},
      {"scene name with an inner zero", byte(at(town.record + SceneRecord::kName + 1), 0),
       kSpkNameSizeMessage},
      {"scene name unterminated", byte(at(town.record + town.size + 1), 'x'), kSpkNameSizeMessage},
      {"scene cue list at S2 - S1 - 1", word(at(town.cue_list_word), block.s2 - block.s1 - 1),
       kSpkOutsideMessage},
      {"scene data at S3 - S2 - 1", word(at(town.data_word), block.s3 - block.s2 - 1),
       kSpkOutsideMessage},
      {"cue count with bit 15", half(at(town.cue_list), 0x8002), kSpkCueCountMessage},
      {"cue count past the section", half(at(block.scenes[1].cue_list), 2), kSpkOutsideMessage},
      {"cue m = 6", half(at(bell.record + CueRecord::kSize), 6), kSpkShortCueMessage},
      {"cue m past S2", half(at(bell.record + CueRecord::kSize), 400), kSpkOutsideMessage},
      {"cue name with an inner zero", byte(at(bell.record + CueRecord::kName + 2), 0),
       kSpkNameSizeMessage},
      {"cue name unterminated", byte(at(bell.data_word - 1), 'x'), kSpkNameSizeMessage},
      {"cue data at the block end", word(at(bell.data_word), block_size - block.s3),
       kSpkOutsideMessage},
      {"a byte behind the last block", trailing, kSpkSizeMismatchMessage},
      {"reverse capacity of two cues", simple.bytes, kSpkSizeMismatchMessage, kSceneRegistry,
       kScenePackImage, kSceneIndex, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = image_of(ram_);
    EXPECT_EQ(message_of([&] {
                // The message comparison alone would accept an exception of any type, so the type
                // is checked here. Both handlers throw again, because message_of needs the
                // exception to read its text.
                try {
                  ScenePackLoader::load(ram_, c.registry, c.image_address, c.image, c.reverse_table,
                                        c.capacity);
                } catch (const std::invalid_argument&) {
                  throw;
                } catch (...) {
                  ADD_FAILURE() << "not std::invalid_argument";
                  throw;
                }
              }),
              c.message);
    EXPECT_TRUE(same_image(ram_, before));
    // A refused load must leave no undo records behind either, or they would mix with those of a
    // later transaction.
    EXPECT_TRUE(ram_.journal().empty());
  }
}

TEST_F(ScenePackTest, AZeroAnywhereInANameIsRefused) {
  // Names of every length up to two words and a bit, each damaged at every position.
  for (std::size_t length = 1; length <= 19; ++length) {
    const std::string scene(length, 'q');
    const BuiltScenePackFile file =
        build_scene_pack_file({ScenePackBuilder().scene(scene, {scene + "_" + scene})});
    // Loads the intact pack first, so that the refusals below can only come from the zero put into
    // the name.
    EXPECT_NO_THROW(load(file.bytes)) << length;
    const fixtures::BuiltScene& built = file.blocks[0].scenes[0];
    const std::uint32_t scene_name = file.at(0, built.record + SceneRecord::kName);
    const std::uint32_t cue_name = file.at(0, built.cues[0].record + CueRecord::kName);
    for (std::uint32_t i = 0; i < length; ++i) {
      for (const std::uint32_t name : {scene_name, cue_name}) {
        Bytes damaged = file.bytes;
        // Each round damages a fresh copy in one byte. The same message is expected for scene and
        // cue names.
        damaged[name + i] = 0;
        EXPECT_EQ(message_of([&] { load(damaged); }), kSpkNameSizeMessage) << length << " " << i;
      }
    }
  }
}

TEST_F(ScenePackTest, ImagesPastTheWholeMemoryAreRefusedBySize) {
  // One byte more than guest memory. The content is all zeros and would fail the container magic
  // too, so the size message shows that the length is checked first.
  const Bytes huge(kGuestRamSize + 1, 0);
  EXPECT_EQ(message_of([&] { load(huge); }), kSpkFileSizeMessage);
}

TEST_F(ScenePackTest, CueCountsAreCheckedAgainstTheIndexSpaceAndTheCapacity) {
  const Bytes before = image_of(ram_);
  // 3 x 10923 is 32769 cues, one more than the indices allow. The capacity of 0x40000 bytes has
  // room for 65536 entries, so it cannot be the reason for the refusal.
  const BuiltScenePackFile too_many = build_scene_pack_file({pack_of_cues(3, 10923)});
  EXPECT_EQ(message_of([&] {
              ScenePackLoader::load(ram_, kSceneRegistry, kScenePackImage, too_many.bytes,
                                    kSceneIndex, 0x40000);
            }),
            kSpkCueIndexMessage);

  // 4097 cues need 16388 bytes. A capacity of 16384 is one entry short and is refused; 16388 fits
  // exactly and loads at the end of the test.
  const BuiltScenePackFile file = build_scene_pack_file({pack_of_cues(1, 4097)});
  const auto load_with = [&](const Bytes& image, std::uint32_t capacity) {
    return ScenePackLoader::load(ram_, kSceneRegistry, kScenePackImage, image, kSceneIndex,
                                 capacity);
  };
  EXPECT_EQ(message_of([&] { load_with(file.bytes, 16384); }), kSpkSizeMismatchMessage);
  // The capacity is checked only after every block: a later block's damage decides first.
  BuiltScenePackFile two = build_scene_pack_file({pack_of_cues(1, 4097), ScenePackBuilder()});
  // Offset 0 of the second block is its magic. The first block alone already exceeds the capacity,
  // so the block message proves the order of the checks.
  two.bytes[two.at(1, 0)] = 'x';
  EXPECT_EQ(message_of([&] { load_with(two.bytes, 16384); }), kSpkUnknownBlockMessage);
  EXPECT_TRUE(same_image(ram_, before));
  // The successful load comes last, because it changes the memory that the comparison above
  // expects to find untouched.
  EXPECT_EQ(load_with(file.bytes, 16388).cue_count, 4097u);
}

TEST_F(ScenePackTest, AFailedGuestWriteRollsBackTheLoadersTransaction) {
  const BuiltScenePackFile file = simple_scene_pack();
  const Bytes before = image_of(ram_);
  {
    // The image and the registry are written; the reverse table's write finds the budget spent.
    const NativeAccessBudget budget(ram_, 2);
    EXPECT_EQ(message_of([&] { load(file.bytes); }), kBudgetExhaustedMessage);
  }
  // Two of the writes had already reached guest memory when the third failed, so equality here
  // means they were taken back.
  EXPECT_TRUE(same_image(ram_, before));
  EXPECT_FALSE(ram_.in_transaction());
}

TEST_F(ScenePackTest, ALoadJoinsTheCallersTransaction) {
  const BuiltScenePackFile file = simple_scene_pack();
  const Bytes before = image_of(ram_);
  {
    GuestTransaction transaction(ram_);
    load(file.bytes);
    // The loader must neither commit nor end a transaction it did not open. Its writes stay in the
    // caller's journal, and the rollback at the end of this block removes them.
    EXPECT_TRUE(ram_.in_transaction());
    EXPECT_FALSE(ram_.journal().empty());
  }
  EXPECT_TRUE(same_image(ram_, before));
}

TEST_F(ScenePackTest, TheRegistryPlacementBuildsAndConnectsTheProvider) {
  const BuiltScenePackFile file = simple_scene_pack();
  // Covers the pack, the registry and the reverse table; the provider and its pointer word are
  // added to this image further down.
  const ExpectedLoad expected =
      expected_load(image_of(ram_), file, kSceneRegistry, kScenePackImage, kSceneIndex);

  const ScenePackPlacement placement =
      place_scene_registry(ram_, kSceneProvider, kSceneRegistry, kScenePackImage, file.bytes,
                           kSceneIndex, kSceneIndexSize);

  EXPECT_EQ(placement, (ScenePackPlacement{kSceneRegistry, kScenePackImage, kSceneIndex, 1, 3}));
  // A new provider is expected to be zero except for its class table and registry words, although
  // the memory held the pattern before.
  Bytes provider(SceneProvider::kSize, 0);
  put32(provider, SceneProvider::kVtable, SceneProvider::kClassTable);
  put32(provider, SceneProvider::kRegistry, kSceneRegistry);
  Bytes want = expected.ram;
  std::copy(provider.begin(), provider.end(), want.begin() + kSceneProvider);
  put32(want, SceneProvider::kPointerWord, kSceneProvider);
  EXPECT_TRUE(same_image(ram_, want));
  EXPECT_FALSE(ram_.in_transaction());
}

TEST_F(ScenePackTest, ASecondPlacementReusesTheProviderOfThePointerWord) {
  // Lies within the patterned range, so words the placement leaves alone can be told from words it
  // sets to zero.
  constexpr std::uint32_t kExisting = 0x1000020;
  ram_.store32(SceneProvider::kPointerWord, kExisting);
  const BuiltScenePackFile file = simple_scene_pack();
  // The address given is not used, not even for the checks.
  place_scene_registry(ram_, 3, kSceneRegistry, kScenePackImage, file.bytes, kSceneIndex,
                       kSceneIndexSize);
  EXPECT_EQ(ram_.load32(SceneProvider::kPointerWord), kExisting);
  // An existing provider keeps its vtable word, here still the pattern; only its registry word is
  // set and its state words are cleared.
  EXPECT_EQ(ram_.load32(kExisting + SceneProvider::kVtable), kPattern * 0x01010101u);
  EXPECT_EQ(ram_.load32(kExisting + SceneProvider::kRegistry), kSceneRegistry);
  for (std::uint32_t word = SceneProvider::kState; word < SceneProvider::kSize; word += 4) {
    EXPECT_EQ(ram_.load32(kExisting + word), 0u) << word;
  }
  // Placing the provider alone follows the same rule: with the pointer word set, it returns the
  // existing address and ignores the one given.
  EXPECT_EQ(place_scene_provider(ram_, 8), kExisting);
}

TEST_F(ScenePackTest, EachPlacementRefusalLeavesGuestMemoryAsItWas) {
  const Bytes pack = simple_scene_pack().bytes;
  Bytes damaged = pack;
  // The pack has one block, so clearing the low byte of the count makes it 0. The loader refuses
  // that, but the checks made before the provider is stored do not.
  damaged[ScenarioLinkHeader::kBlockCount] = 0;
  const Bytes huge(kGuestRamSize + 1, 0);
  struct Case {
    const char* what;
    std::uint32_t provider;
    std::uint32_t registry;
    std::uint32_t image_address;
    // A reference, so rows do not copy images as large as guest memory; the vectors above must
    // outlive the table.
    const Bytes& image;
    std::uint32_t reverse_table;
    std::uint32_t capacity;
    const char* message;
  };
  // The rows follow the stages of a placement: allocation, bounds, overlap with the provider or
  // its pointer word, and last the loader's own checks. An image larger than memory gets the
  // provider's allocation message here, while the loader called directly reports the file size.
  const Case cases[] = {
      {"provider 0", 0, kSceneRegistry, kScenePackImage, pack, kSceneIndex, kSceneIndexSize,
       kProviderAllocationMessage},
      {"provider at 2", 0x1000002, kSceneRegistry, kScenePackImage, pack, kSceneIndex,
       kSceneIndexSize, kProviderAllocationMessage},
      {"image past the memory", kSceneProvider, kSceneRegistry, kScenePackImage, huge, kSceneIndex,
       kSceneIndexSize, kProviderAllocationMessage},
      {"provider at 0x1FFFFE4", 0x1FFFFE4, kSceneRegistry, kScenePackImage, pack, kSceneIndex,
       kSceneIndexSize, kSpkOutsideMessage},
      {"registry at 0x1FFFF74", kSceneProvider, 0x1FFFFF4, kScenePackImage, pack, kSceneIndex,
       kSceneIndexSize, kSpkOutsideMessage},
      {"image past the end", kSceneProvider, kSceneRegistry, 0x1FFFF00, pack, kSceneIndex,
       kSceneIndexSize, kSpkOutsideMessage},
      {"reverse table past the end", kSceneProvider, kSceneRegistry, kScenePackImage, pack,
       0x1FF0000, 0x10004, kSpkOutsideMessage},
      {"registry over the provider", kSceneProvider, kSceneProvider + 16, kScenePackImage, pack,
       kSceneIndex, kSceneIndexSize, kRegistryProviderOverlapMessage},
      {"image over the provider", kSceneProvider, kSceneRegistry, kSceneProvider - 0x100, pack,
       kSceneIndex, kSceneIndexSize, kRegistryProviderOverlapMessage},
      {"reverse table over the provider", kSceneProvider, kSceneRegistry, kScenePackImage, pack,
       kSceneProvider - 8, kSceneIndexSize, kRegistryProviderOverlapMessage},
      {"registry over the pointer word", kSceneProvider, SceneProvider::kPointerWord - 8,
       kScenePackImage, pack, kSceneIndex, kSceneIndexSize, kRegistryProviderOverlapMessage},
      {"image over the pointer word", kSceneProvider, kSceneRegistry, 0x235E00, pack, kSceneIndex,
       kSceneIndexSize, kRegistryProviderOverlapMessage},
      {"reverse table over the pointer word", kSceneProvider, kSceneRegistry, kScenePackImage, pack,
       0x230000, kSceneIndexSize, kRegistryProviderOverlapMessage},
      {"provider at 0x235EE0", 0x235EE0, kSceneRegistry, kScenePackImage, pack, kSceneIndex,
       kSceneIndexSize, kProviderPointerOverlapMessage},
      // After the provider's stores: the placement's own transaction rolls them back.
      {"a pack the loader refuses", kSceneProvider, kSceneRegistry, kScenePackImage, damaged,
       kSceneIndex, kSceneIndexSize, kSpkBlockCountMessage},
      {"registry inside the image", kSceneProvider, kScenePackImage + 0x40, kScenePackImage, pack,
       kSceneIndex, kSceneIndexSize, kSpkOverlapMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = image_of(ram_);
    EXPECT_EQ(message_of([&] {
                place_scene_registry(ram_, c.provider, c.registry, c.image_address, c.image,
                                     c.reverse_table, c.capacity);
              }),
              c.message);
    // For the last two rows this also covers the provider and the pointer word, which were already
    // written when the loader refused.
    EXPECT_TRUE(same_image(ram_, before));
    EXPECT_FALSE(ram_.in_transaction());
  }
}

TEST_F(ScenePackTest, TheProviderIsPlacedOnceOnAnAddressThatFits) {
  const struct {
    std::uint32_t provider;
    const char* message;
  } refusals[] = {
      {0, kProviderAllocationMessage},
      {0x1000006, kProviderAllocationMessage},
      {0x1FFFFE4, kSpkOutsideMessage},
      {0x235EE0, kProviderPointerOverlapMessage},
      {SceneProvider::kPointerWord, kProviderPointerOverlapMessage},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.provider);
    EXPECT_EQ(message_of([&] { place_scene_provider(ram_, refusal.provider); }), refusal.message);
    // The word has to stay zero for the next row to mean anything: once it is set, the given
    // address is no longer checked.
    EXPECT_EQ(ram_.load32(SceneProvider::kPointerWord), 0u);
  }
  // The highest word-aligned address that fits, since 0x1FFFFE4 is refused above as outside.
  EXPECT_EQ(place_scene_provider(ram_, 0x1FFFFE0), 0x1FFFFE0u);
  EXPECT_EQ(ram_.load32(0x1FFFFE0), SceneProvider::kClassTable);
  EXPECT_EQ(ram_.load32(SceneProvider::kPointerWord), 0x1FFFFE0u);
  // The second call finds the pointer word set and returns the first address; the pattern still at
  // kSceneProvider shows that nothing was written there.
  EXPECT_EQ(place_scene_provider(ram_, kSceneProvider), 0x1FFFFE0u);
  EXPECT_EQ(ram_.load32(kSceneProvider), kPattern * 0x01010101u);
}

}  // namespace
}  // namespace hq7
