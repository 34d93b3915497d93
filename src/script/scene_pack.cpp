/*
 * Loads a scene pack in two stages: the host checks and patches a copy of the image, then the
 * results are written to guest memory. relocate_scene_pack hands each block in file order to a
 * BlockRelocation, which reads the pristine bytes and patches the copy. The blocks append to one
 * shared reverse table, so cue indices run on from block to block. ScenePackLoader::load checks
 * the addresses before it relocates and writes inside a transaction. place_scene_registry wraps
 * that load with the provider and links the two last.
 */
#include "script/scene_pack.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "guest/guest_transaction.h"
#include "guest/scene_provider.h"
#include "script/scenario_link.h"

namespace hq7 {

namespace {

// The highest addresses at which the registry and the provider still fit in guest memory.
constexpr std::uint64_t kLastRegistryAddress = kGuestRamSize - SceneRegistry::kSize;
constexpr std::uint64_t kLastProviderAddress = kGuestRamSize - SceneProvider::kSize;

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

// Copies the value in host byte order, so the result is little-endian on a little-endian host. The
// offset may be odd, as record fields often are, and the caller must have checked the bounds.
void write_le16(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, 2);
}
void write_le32(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// Half-open: end is the first address past the range. Both ends have 64 bits, so a range that
// reaches the top of the 32-bit addresses does not wrap to a small end.
struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};

constexpr Range range_of(std::uint32_t address, std::uint64_t size) {
  return {address, address + size};
}

// Ranges that only touch do not overlap: for [0, 4) and [4, 8) the second test is 4 < 4. An empty
// range counts as overlapping when it lies strictly inside the other, which matters for a reverse
// capacity of 0.
bool overlap(Range x, Range y) { return x.begin < y.end && y.begin < x.end; }

constexpr Range kProviderPointer = range_of(SceneProvider::kPointerWord, 4);

bool aligned_allocation(std::uint32_t address) { return address != 0 && address % 4 == 0; }

// Whether any of the eight bytes of word is zero.
constexpr bool has_zero_byte(std::uint64_t word) {
  // Subtracting 1 turns a zero byte into 0xFF and sets its top bit; ~word drops bytes whose top
  // bit was already set, such as 0x80. A borrow can only mark a wrong byte above a real zero, so
  // the yes-or-no answer holds.
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}

// The bytes [begin, end) of a record hold no zero, and the byte at end is one. Names are short, so
// eight bytes at a time without a library call; a name lies at least eight bytes into its block,
// so the last word may reach back before begin, over bytes that are masked out.
bool name_ends_at(std::span<const std::uint8_t> block, std::uint64_t begin, std::uint64_t end) {
  if (block[end] != 0) return false;
  std::uint64_t word;
  std::uint64_t at = begin;
  for (; at + 8 <= end; at += 8) {
    std::memcpy(&word, block.data() + at, 8);
    if (has_zero_byte(word)) return false;
  }
  if (at == end) return true;
  std::memcpy(&word, block.data() + end - 8, 8);
  // With 3 bytes left, the last word holds 5 bytes that were already checked or lie before begin,
  // so checked_bits is 40. ORing ones into the low 40 bits, the earlier bytes in little-endian
  // order, keeps them from counting as zeros.
  const std::uint64_t checked_bits = 8 * (8 - (end - at));
  return !has_zero_byte(word | (~std::uint64_t{0} >> (64 - checked_bits)));
}

// One block's relocation: reads the pristine block, writes the relocated words into the output's
// copy of it. Each list is walked once (the first bucket or scene that reaches it decides), and
// each cue record is numbered once.
class BlockRelocation {
 public:
  BlockRelocation(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                  std::uint32_t address, std::vector<std::uint32_t>& reverse)
      : in_(in), out_(out), address_(address), reverse_(reverse) {}

  void run() {
    s1_ = read_le32(in_, ScenePackBlock::kCueListSection);
    s2_ = read_le32(in_, ScenePackBlock::kSceneDataSection);
    s3_ = read_le32(in_, ScenePackBlock::kCueDataSection);
    // Later subtractions such as s2_ - s1_ and in_.size() - s3_ rely on this order. Equal values
    // are allowed and mean an empty section: a 1072-byte block may have all three at 1072 if its
    // buckets are all 0.
    if (s1_ < ScenePackBlock::kSceneSection || s1_ > s2_ || s2_ > s3_ || s3_ > in_.size()) {
      refuse(kSpkSectionsMessage);
    }
    write_le32(out_, ScenePackBlock::kCueListSection, address_ + s1_);
    write_le32(out_, ScenePackBlock::kSceneDataSection, address_ + s2_);
    write_le32(out_, ScenePackBlock::kCueDataSection, address_ + s3_);
    // Sized to S2 because a list that passes its bounds check starts below S2, whichever kind it
    // is.
    walked_lists_.assign(s2_, false);
    numbered_cues_.assign(s2_ - s1_, 0);
    // Bucket order, then scene order, then cue order fixes the reverse index of each cue, so
    // changing the walk renumbers them.
    for (std::uint32_t k = 0; k < ScenePackBlock::kBucketCount; ++k) bucket(k);
  }

 private:
  void bucket(std::uint32_t k) {
    const std::uint32_t word = ScenePackBlock::bucket_word(k);
    const std::uint32_t v = read_le32(in_, word);
    // The output already holds the copied 0, which lookups read as an empty bucket, so it must not
    // be relocated.
    if (v == 0) return;
    if (v < ScenePackBlock::kSceneSection) refuse(kSpkBucketHeaderMessage);
    if (std::uint64_t{v} + SceneList::kRecords > s1_) refuse(kSpkOutsideMessage);
    // Written before the walk test because two buckets may share a list: the list is walked once,
    // but both words need the guest address.
    write_le32(out_, word, address_ + v);
    if (first_walk(v)) scene_list(v);
  }

  void scene_list(std::uint32_t v) {
    const std::uint16_t count = read_le16(in_, v);
    if ((count & SceneList::kSignBit) != 0) refuse(kSpkSceneCountMessage);
    std::uint64_t r = v + SceneList::kRecords;
    for (std::uint32_t i = 0; i < count; ++i) {
      // The fixed fields must lie inside the section before the size is read, and the size must be
      // checked before it is used to find the end of the name.
      if (r + SceneRecord::kName > s1_) refuse(kSpkOutsideMessage);
      const std::uint16_t n = read_le16(in_, r + SceneRecord::kSize);
      if (n < SceneRecord::kMinimumSize) refuse(kSpkShortSceneMessage);
      if (r + SceneRecord::bytes(n) > s1_) refuse(kSpkOutsideMessage);
      // For the name "AB" n is 11: the record has 13 bytes, the name starts at +10 and its zero is
      // at +12, which is bytes(11) - 1. The least n, 9, gives an empty name.
      if (!name_ends_at(in_, r + SceneRecord::kName, r + SceneRecord::bytes(n) - 1)) {
        refuse(kSpkNameSizeMessage);
      }
      const std::uint32_t cue_list = read_le32(in_, r + SceneRecord::kCueList);
      const std::uint32_t scene_data = read_le32(in_, r + SceneRecord::kSceneData);
      // In the file these two count from S1 and S2, not from the block start. Each must leave room
      // for two bytes: with S1 at 1200 and S2 at 1300, a cue_list of 98 passes and 99 is refused.
      if (std::uint64_t{cue_list} + SceneList::kRecords > s2_ - s1_ ||
          std::uint64_t{scene_data} + 2 > s3_ - s2_) {
        refuse(kSpkOutsideMessage);
      }
      write_le32(out_, r + SceneRecord::kCueList, address_ + s1_ + cue_list);
      write_le32(out_, r + SceneRecord::kSceneData, address_ + s2_ + scene_data);
      const std::uint32_t list = s1_ + cue_list;
      if (first_walk(list)) cue_list_at(list);
      r += SceneRecord::bytes(n);
    }
  }

  void cue_list_at(std::uint64_t list) {
    if (list + SceneList::kRecords > in_.size()) refuse(kSpkOutsideMessage);
    const std::uint16_t count = read_le16(in_, list);
    if ((count & SceneList::kSignBit) != 0) refuse(kSpkCueCountMessage);
    std::uint64_t q = list + SceneList::kRecords;
    for (std::uint32_t j = 0; j < count; ++j) {
      // The first test keeps the fixed part of the record inside the cue list section, so reading
      // m stays in bounds; the whole record is tested once m is known.
      if (q + CueRecord::kName > s2_ || q + CueRecord::kName > in_.size()) {
        refuse(kSpkOutsideMessage);
      }
      const std::uint16_t m = read_le16(in_, q + CueRecord::kSize);
      if (m < CueRecord::kMinimumSize) refuse(kSpkShortCueMessage);
      if (q + CueRecord::bytes(m) > s2_) refuse(kSpkOutsideMessage);
      // With the least m, 7, the name is empty and its zero is at +4, the cue data word is at +5,
      // the reverse index at +9, and the record ends at +11.
      if (!name_ends_at(in_, q + CueRecord::kName, q + CueRecord::name_end(m))) {
        refuse(kSpkNameSizeMessage);
      }
      const std::uint32_t cue_data = read_le32(in_, q + CueRecord::cue_data(m));
      // The offset counts from S3 and must name at least one byte, so a cue data section of length
      // 0 refuses every cue.
      if (cue_data >= in_.size() - s3_) refuse(kSpkOutsideMessage);
      write_le32(out_, q + CueRecord::cue_data(m), address_ + s3_ + cue_data);
      number(q, m);
      q += CueRecord::bytes(m);
    }
  }

  // Lists with different starts can run over the same record, which first_walk does not catch. The
  // first visit gives the index and later ones keep it, so a record has one entry in the reverse
  // table.
  void number(std::uint64_t q, std::uint32_t m) {
    if (numbered_cues_[q - s1_] != 0) return;
    const std::size_t k = reverse_.size();
    // The table is shared by the blocks, so the limit holds for the whole pack. The last index
    // allowed is 32767, the largest signed 16-bit value.
    if (k >= CueReverseTable::kMaxEntries) refuse(kSpkCueIndexMessage);
    numbered_cues_[q - s1_] = 1;
    write_le16(out_, q + CueRecord::reverse_index(m), static_cast<std::uint16_t>(k));
    // The push must follow the reading of size() into k, so that entry k is the address of the
    // record that carries index k.
    reverse_.push_back(address_ + static_cast<std::uint32_t>(q));
  }

  bool first_walk(std::uint64_t list) {
    if (walked_lists_[list]) return false;
    walked_lists_[list] = true;
    return true;
  }

  std::span<const std::uint8_t> in_;
  std::span<std::uint8_t> out_;
  std::uint32_t address_;
  // Owned by the caller and still growing from block to block; a block starts numbering at its
  // current size.
  std::vector<std::uint32_t>& reverse_;
  // Scene lists lie below S1 and cue lists from S1 to S2, so one mark per offset serves both.
  std::vector<bool> walked_lists_;
  // Cue records lie between S1 and S2; one byte per offset from S1, cheaper to test and set than
  // a bit.
  std::vector<std::uint8_t> numbered_cues_;
  // S1, S2 and S3 as block offsets from the file, not guest addresses; run() sets them before any
  // list is walked.
  std::uint32_t s1_ = 0;
  std::uint32_t s2_ = 0;
  std::uint32_t s3_ = 0;
};

// Steps that need nothing but the addresses and the size.
void check_allocation(std::uint64_t size, std::uint32_t registry, std::uint32_t image_address,
                      std::uint32_t reverse_table, std::uint32_t reverse_capacity) {
  if (size < ScenarioLinkHeader::kMinimumSize || size > kMaxScenePackSize) {
    refuse(kSpkFileSizeMessage);
  }
  if (!aligned_allocation(registry) || !aligned_allocation(image_address) ||
      !aligned_allocation(reverse_table)) {
    refuse(kSpkAllocationMessage);
  }
  // Each address is compared with the memory size before it is subtracted from it, since the
  // unsigned difference would otherwise wrap and let a bad size through.
  if (registry > kLastRegistryAddress || image_address > kGuestRamSize ||
      size > kGuestRamSize - image_address || reverse_table > kGuestRamSize ||
      reverse_capacity > kGuestRamSize - reverse_table) {
    refuse(kSpkOutsideMessage);
  }
  const Range registry_range = range_of(registry, SceneRegistry::kSize);
  const Range image_range = range_of(image_address, size);
  // Covers the full capacity, because the number of cues is not known until the image has been
  // relocated.
  const Range reverse_range = range_of(reverse_table, reverse_capacity);
  if (overlap(registry_range, image_range) || overlap(registry_range, reverse_range) ||
      overlap(image_range, reverse_range)) {
    refuse(kSpkOverlapMessage);
  }
}

std::array<std::uint8_t, SceneRegistry::kSize> registry_bytes(const RelocatedScenePack& pack,
                                                              std::uint32_t image_address,
                                                              std::uint32_t reverse_table) {
  // Starts zeroed so that block words past the block count read as 0.
  std::array<std::uint8_t, SceneRegistry::kSize> bytes{};
  write_le32(bytes, SceneRegistry::kImage, image_address);
  for (std::uint32_t i = 0; i < pack.block_count; ++i) {
    write_le32(bytes, SceneRegistry::block_word(i), pack.blocks[i]);
  }
  write_le32(bytes, SceneRegistry::kBlockCount, pack.block_count);
  write_le32(bytes, SceneRegistry::kCueCount,
             static_cast<std::uint32_t>(pack.reverse_table.size()));
  write_le32(bytes, SceneRegistry::kReverseTable, reverse_table);
  return bytes;
}

}  // namespace

RelocatedScenePack relocate_scene_pack(std::span<const std::uint8_t> image,
                                       std::uint32_t image_address) {
  if (image.size() < ScenarioLinkHeader::kMinimumSize ||
      !std::equal(kScenarioLinkMagic.begin(), kScenarioLinkMagic.end(), image.begin())) {
    refuse(kSpkUnknownFileMessage);
  }
  RelocatedScenePack pack;
  pack.image.assign(image.begin(), image.end());
  const std::uint32_t count = read_le32(image, ScenarioLinkHeader::kBlockCount);
  if (count < 1 || count > ScenarioLinkHeader::kMaxBlocks) refuse(kSpkBlockCountMessage);
  pack.block_count = count;

  std::uint64_t expected = scenario_link_first_block(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ScenarioLinkHeader::kBlockTable +
                                std::uint64_t{ScenarioLinkHeader::kBlockTableEntrySize} * i;
    if (entry + ScenarioLinkHeader::kBlockTableEntrySize > image.size()) {
      refuse(kSpkOutsideMessage);
    }
    const std::uint32_t offset = read_le32(image, entry);
    const std::uint32_t size = read_le32(image, entry + 4);
    // A block must start exactly where the one before it ended: after a block at 2000 with size
    // 1500 the next offset has to be 3500. This rules out gaps and overlaps, so no two relocations
    // patch the same bytes.
    if (offset != expected) refuse(kSpkNoncontiguousMessage);
    if (offset > image.size() || size > image.size() - offset) refuse(kSpkOutsideMessage);
    const std::uint32_t address = image_address + offset;
    pack.blocks[i] = address;
    const std::span<const std::uint8_t> block = image.subspan(offset, size);
    if (size < ScenePackBlock::kMinimumSize ||
        !std::equal(kScenePackMagic.begin(), kScenePackMagic.end(), block.begin())) {
      refuse(kSpkUnknownBlockMessage);
    }
    // Reads from image and writes to pack.image, so a word is never read back after it has become
    // a guest address.
    BlockRelocation(block, std::span(pack.image).subspan(offset, size), address, pack.reverse_table)
        .run();
    expected = std::uint64_t{offset} + size;
  }
  // Bytes left over after the last block are refused too.
  if (expected != image.size()) refuse(kSpkSizeMismatchMessage);
  return pack;
}

ScenePackPlacement ScenePackLoader::load(GuestRam& ram, std::uint32_t registry,
                                         std::uint32_t image_address,
                                         std::span<const std::uint8_t> image,
                                         std::uint32_t reverse_table,
                                         std::uint32_t reverse_capacity) {
  // Comes first so that image_address plus any offset in the image stays inside guest memory
  // during relocation.
  check_allocation(image.size(), registry, image_address, reverse_table, reverse_capacity);
  const RelocatedScenePack pack = relocate_scene_pack(image, image_address);
  // The capacity is in bytes and rounds down to whole entries: 10 bytes hold 2 entries, so 3 cues
  // are refused.
  if (pack.reverse_table.size() > reverse_capacity / CueReverseTable::kEntrySize) {
    refuse(kSpkSizeMismatchMessage);
  }

  JoinedTransaction owned(ram);
  ram.write(image_address, pack.image);
  ram.write(registry, registry_bytes(pack, image_address, reverse_table));
  // An empty vector may have a null data pointer, so nothing is written; the registry still
  // records the table's address, with a cue count of 0.
  if (!pack.reverse_table.empty()) {
    ram.write(reverse_table, {reinterpret_cast<const std::uint8_t*>(pack.reverse_table.data()),
                              pack.reverse_table.size() * CueReverseTable::kEntrySize});
  }
  owned.commit();
  return {registry, image_address, reverse_table, pack.block_count,
          static_cast<std::uint32_t>(pack.reverse_table.size())};
}

std::uint32_t place_scene_provider(GuestRam& ram, std::uint32_t provider) {
  const std::uint32_t existing = ram.load32(SceneProvider::kPointerWord);
  // An existing provider wins and the argument is not even checked.
  if (existing != 0) return existing;
  if (!aligned_allocation(provider)) refuse(kProviderAllocationMessage);
  if (provider > kLastProviderAddress) refuse(kSpkOutsideMessage);
  // If they overlapped, storing the pointer below would overwrite part of the provider.
  if (overlap(range_of(provider, SceneProvider::kSize), kProviderPointer)) {
    refuse(kProviderPointerOverlapMessage);
  }
  ram.store32(provider + SceneProvider::kVtable, SceneProvider::kClassTable);
  ram.store32(SceneProvider::kPointerWord, provider);
  return provider;
}

ScenePackPlacement place_scene_registry(GuestRam& ram, std::uint32_t provider,
                                        std::uint32_t registry, std::uint32_t image_address,
                                        std::span<const std::uint8_t> image,
                                        std::uint32_t reverse_table,
                                        std::uint32_t reverse_capacity) {
  const std::uint32_t existing = ram.load32(SceneProvider::kPointerWord);
  // The checks below must cover the provider that will really be used, which may be the existing
  // one and not the argument.
  const std::uint32_t p = existing != 0 ? existing : provider;
  if (!aligned_allocation(p) || image.size() > kMaxScenePackSize) {
    refuse(kProviderAllocationMessage);
  }
  if (p > kLastProviderAddress || registry > kLastRegistryAddress ||
      image_address > kGuestRamSize || image.size() > kGuestRamSize - image_address ||
      reverse_table > kGuestRamSize || reverse_capacity > kGuestRamSize - reverse_table) {
    refuse(kSpkOutsideMessage);
  }
  const Range provider_range = range_of(p, SceneProvider::kSize);
  const Range others[] = {range_of(registry, SceneRegistry::kSize),
                          range_of(image_address, image.size()),
                          range_of(reverse_table, reverse_capacity)};
  // Overlaps among these three, and their alignment, are left to the load, whose refusal then
  // comes while the transaction is open.
  for (const Range& other : others) {
    if (overlap(provider_range, other) || overlap(other, kProviderPointer)) {
      refuse(kRegistryProviderOverlapMessage);
    }
  }
  if (overlap(provider_range, kProviderPointer)) refuse(kProviderPointerOverlapMessage);

  // The load joins this transaction, so its writes and the provider's are committed together.
  JoinedTransaction owned(ram);
  const std::uint32_t placed = place_scene_provider(ram, provider);
  // An existing provider is cleared as well, so no state from an earlier pack is carried over.
  for (std::uint32_t i = 0; i < SceneProvider::kStateWordCount; ++i) {
    ram.store32(placed + SceneProvider::kStateWords + 4 * i, 0);
  }
  const ScenePackPlacement placement =
      ScenePackLoader::load(ram, registry, image_address, image, reverse_table, reverse_capacity);
  // Linked only after the load has returned, so the provider never gets the address of a registry
  // that was refused.
  ram.store32(placed + SceneProvider::kRegistry, registry);
  owned.commit();
  return placement;
}

}  // namespace hq7
