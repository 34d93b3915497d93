/*
 * Builds a whole font object in a working image of guest memory and publishes it to the live
 * memory as the last step, so a failure on the way publishes nothing. The arena supplies the
 * records, the loader supplies the font's sizes, and the pens, glyph lists and stacks are linked
 * into the object before select_font and reset_text_cursor follow those links.
 */
#include "text/font_object_builder.h"

#include <stdexcept>

#include "guest/font_records.h"
#include "guest/working_image.h"
#include "text/font_object.h"
#include "text/font_resource_loader.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kFirstListCapacity = 2;
constexpr std::uint32_t kSpareListCapacity = 3;
constexpr std::uint32_t kLastListCapacity = 2;

bool overlaps(std::uint64_t begin_a, std::uint64_t end_a, std::uint64_t begin_b,
              std::uint64_t end_b) {
  // The ranges are half-open, so two that merely touch, such as 0 to 64 and 64 to 128, do not
  // overlap.
  return begin_a < end_b && begin_b < end_a;
}

void check_reservations(const GuestRam& ram, std::uint32_t arena_begin, std::uint32_t arena_end,
                        std::uint32_t font_address, std::uint64_t font_size) {
  // Summed in 64 bits, so that a large resource cannot wrap round and seem to end inside guest
  // memory.
  const std::uint64_t font_end = std::uint64_t{font_address} + font_size;
  const bool valid =
      !ram.in_transaction() && arena_begin >= FontObjectBuilder::kLowestReservation &&
      arena_begin < arena_end && arena_end <= kGuestRamSize && font_size != 0 &&
      font_address >= FontObjectBuilder::kLowestReservation && font_end <= kGuestRamSize &&
      !overlaps(arena_begin, arena_end, FontObjectBuilder::kProtectedBegin,
                FontObjectBuilder::kProtectedEnd) &&
      !overlaps(font_address, font_end, FontObjectBuilder::kProtectedBegin,
                FontObjectBuilder::kProtectedEnd) &&
      !overlaps(arena_begin, arena_end, font_address, font_end);
  if (!valid) throw std::invalid_argument(kInvalidFontReservationsMessage);
}

}  // namespace

std::uint64_t FontObjectBuilder::build(GuestRam& live, std::uint32_t arena_begin,
                                       std::uint32_t arena_end, std::uint32_t font_address,
                                       std::span<const std::uint8_t> resource) const {
  check_reservations(live, arena_begin, arena_end, font_address, resource.size());
  WorkingImage working(live);
  GuestRam& ram = working.ram();

  FontObjectArena arena(ram, arena_begin, arena_end);
  // The first reservation, so the font object sits at arena_begin rounded up to a multiple of 64.
  const std::uint32_t font = arena.reserve(FontObject::kSize);
  FontResourceLoader::load(ram, font_address, resource);
  const std::uint32_t default_size = ram.load32(font_address + FontDescriptor::kDefaultSize);
  const std::uint32_t second_size = ram.load32(font_address + FontDescriptor::kSecondSize);
  ram.store32(FontObject::kAddressWord, font);
  // Opens and commits its own transaction, so none may be open on the working image at this point.
  init_font_globals(ram);
  init_font_style_records(ram, font);

  const std::uint32_t first_pen = arena.new_layer(0);
  const std::uint32_t second_pen = arena.new_layer(1);
  ram.store32(font + FontObject::kFirstPen, first_pen);
  ram.store32(font + FontObject::kSecondPen, second_pen);
  ram.store32(
      font + FontObject::kFirstList,
      arena.new_atlas(first_pen, FontObjectArena::kFirstAtlasSide, GlyphPool::kFirstListCapacity));
  ram.store32(font + FontObject::kSecondList,
              arena.new_atlas(second_pen, FontObjectArena::kSecondAtlasSide,
                              GlyphPool::kSecondListCapacity));
  ram.store32(font + FontObject::kPenStateStack, arena.new_list(kFirstListCapacity));
  ram.store32(font + FontObject::kSpareStack, arena.new_list(kSpareListCapacity));
  ram.store32(font + FontObject::kMarginStack, arena.new_list(kLastListCapacity));
  ram.store32(font + FontObject::kLineCounter, 0);
  ram.store32(font + FontObject::kHeldFlag, 0);

  // A default size of 0 makes select_font look the size up through the installed descriptor, and
  // raise if there is none.
  select_font(ram, font, 0, default_size);
  // Sizes of 24 and 0 give both pens 24. If the result is kKeep, the second pen stays at the 0
  // that new_layer stored.
  const std::uint32_t second = second_size != 0 ? second_size : default_size;
  if (second != FontPen::kKeep) ram.store32(second_pen + FontPen::kSize, second);
  // Needs both margins and the second pen's size in place, since the sync subtracts that size from
  // y.
  reset_text_cursor(ram, font, getters_);
  ram.store32(first_pen + FontPen::kLetterSpacing, kFirstPenLetterSpacing);
  ram.store32(first_pen + FontPen::kLineSpacing, kFirstPenLineSpacing);

  working.publish(live);
  // The arena's next free address goes in the high half and the font object's address in the low
  // half: 0x300000 and 0x200000 give 0x0030000000200000.
  return std::uint64_t{arena.cursor()} << 32 | font;
}

}  // namespace hq7
