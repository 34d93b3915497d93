/*
 * Reads a pen's position, kind and size through the getter addresses in its class record, and
 * places the second pen from the first. font_getter loads the address, checks it against a table
 * of four and only then hands it to the PenGetterRoutines in use; the native ones answer with the
 * pen's own word. sync_secondary_layer passes its routines on to each getter call.
 */
#include "text/font_getter.h"

#include <stdexcept>
#include <string>

#include "guest/font_records.h"
#include "guest/guest_hex.h"

namespace hq7 {
namespace {

class NativePenGetters final : public PenGetterRoutines {
 public:
  std::int32_t run(GuestRam& ram, std::uint32_t routine, std::uint32_t pen) const override {
    return pen_getter_value(ram, routine, pen);
  }
};

struct PenGetter {
  std::uint32_t routine;
  std::uint32_t pen_word;
};
constexpr PenGetter kPenGetters[] = {{FontPen::kGetX, FontPen::kX},
                                     {FontPen::kGetY, FontPen::kY},
                                     {FontPen::kGetKind, FontPen::kKind},
                                     {FontPen::kGetSize, FontPen::kSize}};

const PenGetter* find_pen_getter(std::uint32_t routine) {
  for (const PenGetter& getter : kPenGetters) {
    if (getter.routine == routine) return &getter;
  }
  return nullptr;
}

const PenGetter& served_pen_getter(std::uint32_t routine) {
  const PenGetter* getter = find_pen_getter(routine);
  if (getter == nullptr) {
    throw std::runtime_error(kUnrecoveredFontGetterMessage + guest_address_text(routine));
  }
  return *getter;
}

}  // namespace

bool is_pen_getter(std::uint32_t routine) { return find_pen_getter(routine) != nullptr; }

std::int32_t pen_getter_value(GuestRam& ram, std::uint32_t routine, std::uint32_t pen) {
  return static_cast<std::int32_t>(ram.load32(pen + served_pen_getter(routine).pen_word));
}

const PenGetterRoutines& native_pen_getters() {
  // One object without state, built on first use, so the reference stays valid for use as a
  // default argument.
  static const NativePenGetters getters;
  return getters;
}

std::int32_t font_getter(GuestRam& ram, std::uint32_t pen, std::uint32_t slot,
                         const PenGetterRoutines& routines) {
  const std::uint32_t routine = ram.load32(ram.load32(pen + FontPen::kClass) + slot);
  // Called only for its exception: the check must come before run, so that no implementation
  // receives an unknown address.
  served_pen_getter(routine);
  return routines.run(ram, routine, pen);
}

std::int32_t sync_secondary_layer(GuestRam& ram, std::uint32_t font,
                                  const PenGetterRoutines& routines) {
  const std::uint32_t first = ram.load32(font + FontObject::kFirstPen);
  const std::uint32_t second = ram.load32(font + FontObject::kSecondPen);
  const auto x = static_cast<std::uint32_t>(font_getter(ram, first, FontPen::kXSlot, routines));
  const auto y = static_cast<std::uint32_t>(font_getter(ram, first, FontPen::kYSlot, routines));
  const auto size =
      static_cast<std::uint32_t>(font_getter(ram, second, FontPen::kSizeSlot, routines));
  const std::uint32_t offset = ram.load32(second + FontPen::kRubyOffset);
  // Two's-complement sums of the guest's 32-bit words.
  ram.store32(second + FontPen::kX, x);
  // With y at 100, a ruby offset of -2 and a size of 12 the second pen lands at 86. Unsigned
  // arithmetic gives the right bits for a negative offset or result.
  ram.store32(second + FontPen::kY, offset + y - size);
  // Wraps like the sum above: an x of 10 stores the bits of -6.
  ram.store32(font + FontObject::kRubyBound, x - 16);
  return static_cast<std::int32_t>(offset);
}

}  // namespace hq7
