/*
 * Checks a font resource completely while it is still a host byte span, then installs it in guest
 * memory inside one transaction. The header and magic are tested first, then the target range,
 * then the chain of glyph groups; after that the bytes are copied, the base word is published and
 * the payload offsets become guest addresses. The relocation repeats the group walk on guest
 * memory without bounds checks, so it relies on the earlier walk having accepted the same bytes.
 */
#include "text/font_resource_loader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/font_records.h"
#include "guest/guest_transaction.h"

namespace hq7 {
namespace {

constexpr char kMagic[] = "RO4Zizu:V.1.4.";
static_assert(sizeof(kMagic) - 1 == FontDescriptor::kMagicSize);

// Does no bounds check: callers must have shown that offset + 4 lies inside the span. The copy
// through memcpy allows any alignment.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

// The end is computed in 64 bits, so an address near the top of the 32-bit range cannot wrap past
// the size test. The range may end exactly at kGuestRamSize. It must not cover the base word,
// because load() stores the address there after the copy and would overwrite font bytes.
void check_target(std::uint32_t address, std::uint64_t size) {
  const std::uint64_t end = std::uint64_t{address} + size;
  const bool covers_base_word =
      address < FontDescriptor::kBaseWord + 4 && end > FontDescriptor::kBaseWord;
  if (address == 0 || address % 4 != 0 || end > kGuestRamSize || covers_base_word) {
    throw std::out_of_range(kInvalidFontAllocationMessage);
  }
}

// The walk of the checks: every group header and glyph table inside the file, the chain
// contiguous, every payload inside the file and behind the last table.
FontLoadResult check_groups(std::span<const std::uint8_t> resource) {
  const std::uint64_t size = resource.size();
  const std::uint32_t count = word_at(resource, FontDescriptor::kGroupCount);
  if (count < 1 || count > FontResourceLoader::kMaxGroupCount) {
    refuse(kInvalidFontGroupCountMessage);
  }
  FontLoadResult result{0, count, 0};
  std::uint64_t smallest_payload = size;
  std::uint64_t offset = FontDescriptor::kFirstGroup;
  for (std::uint32_t group = 0; group < count; ++group) {
    if (offset + FontGlyphGroup::kHeaderSize > size) refuse(kTruncatedFontGroupMessage);
    const std::uint32_t glyphs = word_at(resource, offset + FontGlyphGroup::kEntryCount);
    // The header test above keeps this subtraction from wrapping. Division rounds down to whole
    // entries: if the bytes left hold two and a half entries, room is 2 and a group claiming 3 is
    // refused.
    const std::uint64_t room =
        (size - offset - FontGlyphGroup::kHeaderSize) / FontGlyphEntry::kSize;
    if (glyphs < 1 || glyphs > FontResourceLoader::kMaxGlyphCount || room < glyphs) {
      refuse(kInvalidFontGlyphTableMessage);
    }
    const std::uint64_t table = offset + FontGlyphGroup::kHeaderSize;
    const std::uint64_t end = table + std::uint64_t{FontGlyphEntry::kSize} * glyphs;
    // Links are file offsets. Each must point right behind its own glyph table and the last must
    // be 0, so the chain can neither loop nor skip bytes.
    const std::uint64_t expected_next = group + 1 < count ? end : 0;
    if (word_at(resource, offset + FontGlyphGroup::kNext) != expected_next) {
      refuse(kInvalidFontChainMessage);
    }
    for (std::uint64_t entry = table; entry < end; entry += FontGlyphEntry::kSize) {
      const std::uint32_t payload = word_at(resource, entry + FontGlyphEntry::kPayload);
      if (payload >= size) refuse(kFontPayloadOutsideMessage);
      smallest_payload = std::min<std::uint64_t>(smallest_payload, payload);
    }
    result.glyph_count += glyphs;
    offset = end;
  }
  // Here offset is the end of the last table, so comparing the one smallest payload settles it for
  // every glyph. A payload starting exactly at that end is accepted.
  if (smallest_payload < offset) refuse(kFontPayloadOverlapMessage);
  return result;
}

// Rewrites payloads only; the kNext links stay file offsets, which is why the base is added on
// each hop. The last link is 0 and leaves group at base, but the loop ends before that is read. A
// second run over the same font would add the base twice.
void relocate(GuestRam& ram, std::uint32_t base, std::uint32_t group_count) {
  std::uint32_t group = base + FontDescriptor::kFirstGroup;
  for (std::uint32_t i = 0; i < group_count; ++i) {
    const std::uint32_t glyphs = ram.load32(group + FontGlyphGroup::kEntryCount);
    std::uint32_t entry = group + FontGlyphGroup::kHeaderSize;
    for (std::uint32_t j = 0; j < glyphs; ++j, entry += FontGlyphEntry::kSize) {
      const std::uint32_t payload = entry + FontGlyphEntry::kPayload;
      ram.store32(payload, ram.load32(payload) + base);
    }
    group = base + ram.load32(group + FontGlyphGroup::kNext);
  }
}

}  // namespace

FontLoadResult FontResourceLoader::load(GuestRam& ram, std::uint32_t address,
                                        std::span<const std::uint8_t> resource) {
  if (resource.size() < FontDescriptor::kHeaderSize || resource.size() > kGuestRamSize ||
      std::memcmp(resource.data(), kMagic, FontDescriptor::kMagicSize) != 0) {
    refuse(kIncompleteFontResourceMessage);
  }
  check_target(address, resource.size());
  FontLoadResult result = check_groups(resource);
  result.base = address;

  GuestTransaction transaction(ram);
  // The copy has to come first, since relocate() reads counts, links and offsets back from guest
  // memory.
  ram.write(address, resource);
  ram.store32(FontDescriptor::kBaseWord, address);
  relocate(ram, address, result.group_count);
  transaction.commit();
  return result;
}

FontLoadResult load_scenario_font(GuestRam& ram, std::uint32_t address, SharedDiscImage& disc,
                                  const std::filesystem::path& root, std::string_view story) {
  const std::vector<std::uint8_t> resource = read_scenario_font(disc, root, story);
  return FontResourceLoader::load(ram, address, resource);
}

}  // namespace hq7
