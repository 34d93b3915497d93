#pragma once

// The game's object classes. Each class has exactly one instance, made on first request by the
// class's getter and kept for the rest of the session in one gp-relative word of the singleton
// table (0x235F04 to 0x235F74). An object is one vtable word, or for a class with a virtual base
// two: the primary vtable and the vtable of the virtual-base subobject at +4. The word 12 bytes
// before a vtable is its virtual-base offset, which this-adjusting entries add to the object.
//
// The rows below are the game's own layout of the class group: the getter, its allocator call
// site and constructor, the vtables the constructor leaves, the two swapped virtual calls (one
// for the last class) with the vtable slot each calls in the other object, and the class's
// constant methods. The getters' allocator sites are where the dispatcher serves 0x10FAD0 from
// the singleton arena.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "guest/memory_map.h"

namespace hq7 {

// A method of one object that calls a virtual method of another with the two exchanged: the
// routine in slot_offset of the vtable of the object in a1, with a0 = that object, a1 = this.
struct SwappedCallMethod {
  std::uint32_t entry = 0;
  std::uint32_t slot_offset = 0;
  // The game function has a translation; the others the router answers as slot stubs.
  bool translated = false;
};

// A method that only returns a fixed value.
struct ConstantMethod {
  std::uint32_t entry = 0;
  std::int32_t value = 0;
};

struct ObjectClass {
  // The class's word of the singleton table.
  std::uint32_t word = 0;
  std::uint32_t getter = 0;
  // The getter's call of the game allocator 0x10FAD0 (getter + 0x18).
  std::uint32_t allocator_site = 0;
  // 4, or 8 for a class with a virtual base.
  std::uint32_t size = 0;
  std::uint32_t constructor = 0;
  std::uint32_t vtable = 0;
  // For an 8-byte class: the vtable at +4 that the constructor leaves, and the virtual base's own
  // vtable it stores there first; 0 otherwise.
  std::uint32_t secondary_vtable = 0;
  std::uint32_t virtual_base_vtable = 0;
  std::array<SwappedCallMethod, 2> swapped_calls{};
  std::array<ConstantMethod, 2> constants{};

  constexpr std::int32_t gp_offset() const {
    return static_cast<std::int32_t>(word) - static_cast<std::int32_t>(kGuestGp);
  }
  constexpr bool has_virtual_base() const { return size == 8; }
};

struct ObjectSingletonTable {
  static constexpr std::uint32_t kFirstWord = 0x235F04;
  static constexpr std::uint32_t kLastWord = 0x235F74;
  static constexpr std::size_t kClassCount = 26;
  // The game allocator that every getter calls for its object.
  static constexpr std::uint32_t kAllocator = 0x10FAD0;
  // The allocator call and the constructor call of a getter, from its entry.
  static constexpr std::uint32_t kAllocatorSiteOffset = 0x18;
  static constexpr std::uint32_t kConstructorSiteOffset = 0x24;
  // Where a vtable keeps its virtual-base offset, before its first slot.
  static constexpr std::uint32_t kVirtualBaseOffsetWord = 12;
};

namespace object_class_rows {

constexpr ObjectClass plain(std::uint32_t word, std::uint32_t getter, std::uint32_t constructor,
                            std::uint32_t vtable, SwappedCallMethod first, SwappedCallMethod second,
                            ConstantMethod constant, ConstantMethod second_constant = {}) {
  return {word,
          getter,
          getter + ObjectSingletonTable::kAllocatorSiteOffset,
          4,
          constructor,
          vtable,
          0,
          0,
          {first, second},
          {constant, second_constant}};
}

constexpr ObjectClass with_base(std::uint32_t word, std::uint32_t getter, std::uint32_t constructor,
                                std::uint32_t vtable, std::uint32_t secondary, std::uint32_t base,
                                SwappedCallMethod first, SwappedCallMethod second,
                                ConstantMethod constant) {
  return {word,
          getter,
          getter + ObjectSingletonTable::kAllocatorSiteOffset,
          8,
          constructor,
          vtable,
          secondary,
          base,
          {first, second},
          {constant, {}}};
}

// A swapped call answered by the router, and one with a translation.
constexpr SwappedCallMethod stub(std::uint32_t entry, std::uint32_t slot) {
  return {entry, slot, false};
}
constexpr SwappedCallMethod own(std::uint32_t entry, std::uint32_t slot) {
  return {entry, slot, true};
}

}  // namespace object_class_rows

inline constexpr std::array<ObjectClass, ObjectSingletonTable::kClassCount> kObjectClasses = [] {
  using namespace object_class_rows;
  return std::array<ObjectClass, ObjectSingletonTable::kClassCount>{{
      plain(0x235F04, 0x11E6C8, 0x11E678, 0x22379C, stub(0x11E830, 0), stub(0x11E860, 0),
            {0x11E828, 1}),
      with_base(0x235F08, 0x11E958, 0x11E8B8, 0x2237C4, 0x2237E8, 0x2237F8, own(0x11EA00, 4),
                own(0x11EA30, 4), {0x11E9D8, 0}),
      with_base(0x235F0C, 0x11EB28, 0x11EA88, 0x22380C, 0x223834, 0x223840, stub(0x11EC00, 8),
                own(0x11EC30, 12), {0x11EBC8, 1}),
      with_base(0x235F10, 0x11ED28, 0x11EC88, 0x223854, 0x22387C, 0x223840, stub(0x11EE00, 12),
                stub(0x11EE30, 16), {0x11EDC8, 1}),
      with_base(0x235F14, 0x11EF28, 0x11EE88, 0x22388C, 0x2238B0, 0x2237F8, stub(0x11EFD0, 16),
                stub(0x11F000, 20), {0x11EFA8, 0}),
      plain(0x235F18, 0x11F098, 0x11F048, 0x2238C4, stub(0x11F148, 24), stub(0x11F178, 28),
            {0x11F140, 1}),
      plain(0x235F1C, 0x11F210, 0x11F1C0, 0x2238EC, stub(0x11F300, 20), stub(0x11F330, 24),
            {0x11F2F8, 1}),
      plain(0x235F20, 0x11F3C0, 0x11F370, 0x223910, stub(0x11F470, 28), stub(0x11F4A0, 32),
            {0x11F468, 1}),
      plain(0x235F24, 0x11F530, 0x11F4E0, 0x223930, stub(0x11F6B8, 32), stub(0x11F6E8, 36),
            {0x11F5B0, 0}),
      plain(0x235F28, 0x11F778, 0x11F728, 0x223950, stub(0x11F900, 36), stub(0x11F930, 40),
            {0x11F7F8, 0}),
      plain(0x235F2C, 0x11F9C0, 0x11F970, 0x223970, stub(0x11FBD0, 40), stub(0x11FC00, 44),
            {0x11FA40, 0}),
      plain(0x235F30, 0x11FC90, 0x11FC40, 0x223990, stub(0x11FD40, 48), stub(0x11FD70, 52),
            {0x11FD38, 1}),
      plain(0x235F34, 0x11FE00, 0x11FDB0, 0x2239B0, stub(0x11FEF0, 52), stub(0x11FF20, 56),
            {0x11FEE8, 1}),
      plain(0x235F38, 0x11FFB0, 0x11FF60, 0x2239D0, stub(0x120100, 56), stub(0x120130, 60),
            {0x1200F8, 1}),
      plain(0x235F3C, 0x120280, 0x120230, 0x2239F0, own(0x1203E0, 60), own(0x120410, 64),
            {0x120300, 0}),
      plain(0x235F40, 0x1204A0, 0x120450, 0x223A10, stub(0x120628, 64), stub(0x120658, 76),
            {0x120520, 0}),
      plain(0x235F50, 0x1206E8, 0x120698, 0x223A30, stub(0x1207C0, 44), stub(0x1207F0, 48),
            {0x1207B8, 1}),
      plain(0x235F54, 0x120880, 0x120830, 0x223A50, stub(0x120978, 68), stub(0x1209A8, 80),
            {0x120970, 1}),
      with_base(0x235F58, 0x120AA0, 0x120A00, 0x223A74, 0x223A98, 0x223AA8, stub(0x120B48, 72),
                stub(0x120B78, 84), {0x120B20, 0}),
      plain(0x235F5C, 0x120C08, 0x120BB8, 0x223AB8, stub(0x120CB8, 76), stub(0x120CE8, 88),
            {0x120CB0, 1}),
      plain(0x235F60, 0x120D78, 0x120D28, 0x223AD8, own(0x120E50, 80), own(0x120E80, 92),
            {0x120E48, 1}),
      with_base(0x235F64, 0x120F78, 0x120ED8, 0x223AFC, 0x223B20, 0x223AA8, own(0x121020, 84),
                own(0x121050, 96), {0x120FF8, 0}),
      plain(0x235F68, 0x1210E0, 0x121090, 0x223B30, stub(0x121190, 88), stub(0x1211C0, 100),
            {0x121188, 1}),
      plain(0x235F6C, 0x121250, 0x121200, 0x223B50, stub(0x121310, 92), stub(0x121340, 104),
            {0x1212D0, 0}),
      plain(0x235F70, 0x1214D0, 0x121480, 0x223B70, stub(0x121588, 96), stub(0x1215B8, 108),
            {0x121580, 1}),
      plain(0x235F74, 0x121648, 0x1215F8, 0x223B90, stub(0x121700, 112), {}, {0x1216F0, 1},
            {0x1216F8, 1}),
  }};
}();

// The class whose singleton word is `word`; a word of no class does not compile where it is
// asked for at compile time.
consteval const ObjectClass& object_class_of_word(std::uint32_t word) {
  const auto* row = std::find_if(kObjectClasses.begin(), kObjectClasses.end(),
                                 [word](const ObjectClass& c) { return c.word == word; });
  if (row == kObjectClasses.end()) throw "no object class has this singleton word";
  return *row;
}

// The class whose getter allocates at call_site an object of `size` bytes, or null.
constexpr const ObjectClass* object_class_allocating_at(std::uint32_t call_site,
                                                        std::uint64_t size) {
  for (const ObjectClass& c : kObjectClasses) {
    if (c.allocator_site == call_site && c.size == size) return &c;
  }
  return nullptr;
}

// The swapped-call and constant methods of every class, in table order.
inline constexpr std::size_t kSwappedCallCount = 51;
inline constexpr std::size_t kConstantMethodCount = 27;

namespace object_class_rows {

// The methods of one kind of every class, in table order, without the empty places.
template <typename Method, std::size_t kCount>
constexpr std::array<Method, kCount> gather(std::array<Method, 2> ObjectClass::*methods_of) {
  std::array<Method, kCount> methods{};
  std::size_t next = 0;
  for (const ObjectClass& c : kObjectClasses) {
    for (const Method& m : c.*methods_of) {
      if (m.entry != 0) methods[next++] = m;
    }
  }
  return methods;
}

}  // namespace object_class_rows

inline constexpr std::array<SwappedCallMethod, kSwappedCallCount> kSwappedCallMethods =
    object_class_rows::gather<SwappedCallMethod, kSwappedCallCount>(&ObjectClass::swapped_calls);
inline constexpr std::array<ConstantMethod, kConstantMethodCount> kConstantMethods =
    object_class_rows::gather<ConstantMethod, kConstantMethodCount>(&ObjectClass::constants);

// The entries that adjust `this` by the virtual-base offset of its vtable and jump on.
struct VirtualBaseForward {
  std::uint32_t entry;
  std::uint32_t target;
};

// Forwarders of the class group, reaching their target through the dispatcher.
inline constexpr std::array<VirtualBaseForward, 6> kVirtualBaseForwarders = {{
    {0x11E9E0, 0x11E508},
    {0x11EBA8, 0x11E608},
    {0x11EDA8, 0x11E608},
    {0x11EFB0, 0x11E508},
    {0x120B28, 0x121370},
    {0x121000, 0x121370},
}};

// Thunks of the library region, running their target's translation directly.
inline constexpr std::array<VirtualBaseForward, 2> kVirtualBaseThunks = {{
    {0x204898, 0x11EA00},
    {0x204950, 0x121020},
}};

// Methods that read one field of a manager-shaped record through its accessor and pass it on.
struct FieldForward {
  std::uint32_t entry;
  std::uint32_t accessor;
  std::uint32_t target;
};

inline constexpr std::array<FieldForward, 4> kFieldForwarders = {{
    {0x11F118, 0x113468, 0x117200},
    {0x11F440, 0x113468, 0x1170F0},
    {0x120C88, 0x1134B0, 0x11A868},
    {0x121160, 0x113478, 0x118F90},
}};

// The secondary vtable of a class with a virtual base is its primary vtable plus this.
constexpr std::uint32_t secondary_vtable_step(const ObjectClass& c) {
  return c.secondary_vtable - c.vtable;
}

namespace object_class_checks {

constexpr bool rows_hold() {
  for (const ObjectClass& c : kObjectClasses) {
    if (c.word < ObjectSingletonTable::kFirstWord || c.word > ObjectSingletonTable::kLastWord) {
      return false;
    }
    if (c.allocator_site != c.getter + ObjectSingletonTable::kAllocatorSiteOffset) return false;
    if (c.has_virtual_base()) {
      const std::uint32_t step = secondary_vtable_step(c);
      if ((step != 36 && step != 40) || c.virtual_base_vtable == 0) return false;
    } else if (c.secondary_vtable != 0 || c.virtual_base_vtable != 0) {
      return false;
    }
  }
  return std::is_sorted(kObjectClasses.begin(), kObjectClasses.end(),
                        [](const ObjectClass& a, const ObjectClass& b) { return a.word < b.word; });
}

static_assert(rows_hold());
static_assert(kSwappedCallMethods.back().entry != 0 && kConstantMethods.back().entry != 0);

}  // namespace object_class_checks

}  // namespace hq7
