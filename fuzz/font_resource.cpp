// The story font resource loader. A load either installs the resource at the address it was given
// (its bytes copied, every glyph's payload field moved by the base, the base published) or refuses
// with one of its own messages, leaving guest memory exactly as it was. One GuestRam lives for the
// whole run, the region around the target filled with a pattern once; each run puts back what a
// successful load wrote.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "harness.h"
#include "text/font_resource_loader.h"

namespace {

using hq7::FontDescriptor;
using hq7::FontGlyphEntry;
using hq7::FontGlyphGroup;
using hq7::fuzz::require;

// Control byte: the low three bits move the target off its 4-byte alignment; kZeroAddress aims at
// address 0.
constexpr std::uint32_t kTarget = 0x400000;
constexpr std::uint8_t kZeroAddress = 0x80;
constexpr std::size_t kMaxResourceBytes = 0x10000;
constexpr std::uint32_t kWindowBegin = kTarget - hq7::kGuestPageSize;
constexpr std::uint32_t kWindowEnd = kTarget + kMaxResourceBytes + hq7::kGuestPageSize;
constexpr std::uint32_t kPublishedBase = 0x1234560;

struct Machine {
  Machine() {
    std::uint8_t* const bytes = ram.bytes().data();
    for (std::uint32_t at = kWindowBegin; at < kWindowEnd; ++at)
      bytes[at] = static_cast<std::uint8_t>((at * 0x9E3779B1u) >> 24);
    ram.store32(FontDescriptor::kBaseWord, kPublishedBase);
    pristine.assign(bytes + kWindowBegin, bytes + kWindowEnd);
  }

  bool untouched() {
    return ram.raw_load32(FontDescriptor::kBaseWord) == kPublishedBase &&
           std::memcmp(ram.bytes().data() + kWindowBegin, pristine.data(), pristine.size()) == 0;
  }
  void restore() {
    std::memcpy(ram.bytes().data() + kWindowBegin, pristine.data(), pristine.size());
    ram.store32(FontDescriptor::kBaseWord, kPublishedBase);
  }

  hq7::GuestRam ram;
  std::vector<std::uint8_t> pristine;
};

std::uint32_t file_word(std::span<const std::uint8_t> resource, std::uint64_t offset) {
  std::uint32_t value;
  std::memcpy(&value, resource.data() + offset, 4);
  return value;
}

// The installed copy is the file with every payload field moved by the base, found by walking the
// file's own chain.
void check_installed(hq7::GuestRam& ram, const hq7::FontLoadResult& result, std::uint32_t address,
                     std::span<const std::uint8_t> resource) {
  require(result.base == address, "result names another base");
  require(ram.raw_load32(FontDescriptor::kBaseWord) == address, "base not published");
  require(result.group_count == file_word(resource, FontDescriptor::kGroupCount),
          "group count differs from the file's");
  std::vector<std::uint8_t> expected(resource.begin(), resource.end());
  std::uint64_t group = FontDescriptor::kFirstGroup;
  std::uint64_t glyphs = 0;
  for (std::uint32_t i = 0; i < result.group_count; ++i) {
    require(group + FontGlyphGroup::kHeaderSize <= resource.size(), "group outside the file");
    const std::uint32_t count = file_word(resource, group + FontGlyphGroup::kEntryCount);
    glyphs += count;
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::uint64_t field = group + FontGlyphGroup::kHeaderSize +
                                  FontGlyphEntry::kSize * std::uint64_t{j} +
                                  FontGlyphEntry::kPayload;
      require(field + 4 <= resource.size(), "glyph entry outside the file");
      const std::uint32_t payload = file_word(resource, field) + address;
      std::memcpy(expected.data() + field, &payload, 4);
    }
    group = file_word(resource, group + FontGlyphGroup::kNext);
  }
  require(glyphs == result.glyph_count, "glyph count differs from the file's");
  require(std::memcmp(ram.bytes().data() + address, expected.data(), expected.size()) == 0,
          "installed bytes differ from the relocated file");
  require(!ram.in_transaction() && ram.journal().empty(), "load left its transaction behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const std::uint32_t address = (control & kZeroAddress) != 0 ? 0 : kTarget + (control & 7);
  const std::span<const std::uint8_t> resource = input.rest();
  if (resource.size() > kMaxResourceBytes) return 0;

  try {
    const hq7::FontLoadResult result =
        hq7::FontResourceLoader::load(machine.ram, address, resource);
    check_installed(machine.ram, result, address, resource);
    machine.restore();
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kIncompleteFontResourceMessage, hq7::kInvalidFontAllocationMessage,
                hq7::kInvalidFontGroupCountMessage, hq7::kTruncatedFontGroupMessage,
                hq7::kInvalidFontGlyphTableMessage, hq7::kInvalidFontChainMessage,
                hq7::kFontPayloadOutsideMessage, hq7::kFontPayloadOverlapMessage});
    require(!machine.ram.in_transaction() && machine.ram.journal().empty(),
            "refused load left a transaction");
    require(machine.untouched(), "refused load changed guest memory");
  }
  return 0;
}
