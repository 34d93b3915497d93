/*
 * Compile-time tables that tell the cold construction which object belongs in each manager slot.
 * One array gives the factory of each slot and another describes what a factory makes; row_of
 * joins them by factory address into kManagerFactoryTable, so slots that share a factory share one
 * description. The auxiliary table is written out directly, with the guest word to compare in each
 * row. The builder walks both finished tables, checks the factory words against guest memory, and
 * uses size and vtable to create the objects.
 */
#pragma once

// The tables from which the session's construction fills the manager's factory slots: the game's
// factory routine of each of the 137 slots, the object each factory makes, and the five auxiliary
// slots. The game keeps the factory words of its own table in its data (0x229770 on), and the
// construction refuses an executable whose words differ.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace hq7 {

// The factory address is both the key of the join and the value compared with the game's data, so
// it is filled in even for a slot that makes no object.
struct ManagerFactoryRow {
  std::uint32_t factory = 0;
  std::uint32_t vtable = 0;
  // 0 for a slot that stays null.
  std::uint32_t size = 0;
};

// Slots 135 and 136 have entries in the table but no word to compare. Reading one for slot 135
// would touch 0x2299A0, the first address past the compared range.
struct ManagerFactoryTable {
  static constexpr std::size_t kSlotCount = 137;
  // Slots whose factory word the game's data holds at kFactoryWords + 4 k; the last two are not.
  static constexpr std::size_t kComparedSlotCount = 135;
  // This lies directly after the five auxiliary words: 0x229770 + 4 * 5 = 0x229784.
  static constexpr std::uint32_t kFactoryWords = 0x229784;
  // The factory that makes no object.
  static constexpr std::uint32_t kNoObject = 0x110508;
};

// There is no size here because every auxiliary object takes kObjectSize bytes, and no empty case
// because each row makes an object.
struct ManagerAuxFactoryRow {
  std::uint32_t game_word = 0;
  std::uint32_t factory = 0;
  std::uint32_t vtable = 0;
};

struct ManagerAuxFactoryTable {
  static constexpr std::size_t kSlotCount = 5;
  static constexpr std::uint32_t kObjectSize = 64;
  static constexpr std::uint32_t kFactoryWords = 0x229770;
};

// The game's data range of factory words that the construction compares.
inline constexpr std::uint32_t kFactoryWordsBegin = ManagerAuxFactoryTable::kFactoryWords;
// The end is exclusive: 0x229784 + 4 * 135 = 0x2299A0. With the auxiliary words in front, the
// range spans 140 words, or 560 bytes.
inline constexpr std::uint32_t kFactoryWordsEnd =
    ManagerFactoryTable::kFactoryWords + 4 * ManagerFactoryTable::kComparedSlotCount;

// The index is the slot number, so an inserted or removed entry shifts every later slot and its
// comparison address. Repeats are normal: slots 13 to 17 all use 0x10FE3C, and each still gets an
// object of its own.
inline constexpr std::array<std::uint32_t, ManagerFactoryTable::kSlotCount> kManagerSlotFactories =
    {0x110508, 0x110508, 0x10FDB0, 0x110508, 0x10FDCC, 0x10FD6C, 0x10FDE8, 0x110508, 0x110508,
     0x10FE04, 0x110508, 0x10FE20, 0x10FE20, 0x10FE3C, 0x10FE3C, 0x10FE3C, 0x10FE3C, 0x10FE3C,
     0x110510, 0x110510, 0x110510, 0x10FE58, 0x10FE74, 0x10FE90, 0x10FEAC, 0x10FEAC, 0x10FEC8,
     0x10FEE4, 0x110508, 0x110508, 0x10FF00, 0x10FF1C, 0x10FF38, 0x110508, 0x10FF54, 0x11014C,
     0x110508, 0x110508, 0x110508, 0x10FF70, 0x10FF70, 0x11045C, 0x10FF8C, 0x10FFA8, 0x10FFC4,
     0x110494, 0x11052C, 0x110264, 0x110264, 0x110280, 0x110280, 0x10FFE0, 0x10FFFC, 0x10FFFC,
     0x110018, 0x110034, 0x110034, 0x110050, 0x11006C, 0x11006C, 0x110088, 0x1100A4, 0x1100A4,
     0x110508, 0x1100C0, 0x1102D4, 0x1100DC, 0x1100F8, 0x110114, 0x1102D4, 0x110130, 0x11014C,
     0x110168, 0x110184, 0x110184, 0x110508, 0x1101A0, 0x1101BC, 0x1101D8, 0x110508, 0x1101F4,
     0x110210, 0x110508, 0x11022C, 0x1102D4, 0x110248, 0x1102D4, 0x110264, 0x110264, 0x110280,
     0x110280, 0x11029C, 0x11029C, 0x1102B8, 0x1102D4, 0x1102B8, 0x1102D4, 0x1102B8, 0x1102D4,
     0x1102B8, 0x1102D4, 0x1102F0, 0x11030C, 0x110508, 0x110328, 0x110328, 0x110548, 0x110548,
     0x110344, 0x110360, 0x110360, 0x11037C, 0x110398, 0x110398, 0x1103B4, 0x1103D0, 0x1103EC,
     0x110408, 0x110424, 0x110508, 0x110440, 0x11045C, 0x110478, 0x110494, 0x1104B0, 0x110508,
     0x1104CC, 0x1104E8, 0x110508, 0x110510, 0x110510, 0x11052C, 0x11052C, 0x110548, 0x110564,
     0x110508, 0x110508};

// What each factory makes: its vtable word and object size.
inline constexpr std::array<ManagerFactoryRow, 72> kManagerFactoryObjects = {{
    {0x10FD6C, 0x223CC8, 4}, {0x10FDB0, 0x223DA8, 4},  {0x10FDCC, 0x223D38, 4},
    {0x10FDE8, 0x2245F8, 4}, {0x10FE04, 0x223E18, 4},  {0x10FE20, 0x223E88, 4},
    {0x10FE3C, 0x223FD8, 4}, {0x10FE58, 0x224CF8, 4},  {0x10FE74, 0x224048, 4},
    {0x10FE90, 0x224128, 4}, {0x10FEAC, 0x224278, 4},  {0x10FEC8, 0x225B68, 4},
    {0x10FEE4, 0x225708, 4}, {0x10FF00, 0x2244A8, 4},  {0x10FF1C, 0x2254D8, 4},
    {0x10FF38, 0x224A58, 4}, {0x10FF54, 0x225318, 4},  {0x10FF70, 0x224E48, 4},
    {0x10FF8C, 0x225548, 4}, {0x10FFA8, 0x225698, 4},  {0x10FFC4, 0x225468, 4},
    {0x10FFE0, 0x224208, 4}, {0x10FFFC, 0x2257E8, 4},  {0x110018, 0x225938, 4},
    {0x110034, 0x2259A8, 4}, {0x110050, 0x225A18, 4},  {0x11006C, 0x225A88, 4},
    {0x110088, 0x225AF8, 4}, {0x1100A4, 0x225238, 4},  {0x1100C0, 0x2242E8, 4},
    {0x1100DC, 0x224748, 4}, {0x1100F8, 0x2246D8, 4},  {0x110114, 0x224978, 4},
    {0x110130, 0x224828, 4}, {0x11014C, 0x2251C8, 4},  {0x110168, 0x225858, 4},
    {0x110184, 0x2258C8, 4}, {0x1101A0, 0x224668, 4},  {0x1101BC, 0x225778, 4},
    {0x1101D8, 0x225BD8, 4}, {0x1101F4, 0x224AC8, 4},  {0x110210, 0x224B38, 4},
    {0x11022C, 0x224518, 4}, {0x110248, 0x224588, 4},  {0x110264, 0x224C18, 4},
    {0x110280, 0x224C88, 4}, {0x11029C, 0x224BA8, 4},  {0x1102B8, 0x2249E8, 4},
    {0x1102D4, 0x225388, 4}, {0x1102F0, 0x224898, 4},  {0x11030C, 0x224908, 4},
    {0x110328, 0x224D68, 4}, {0x110344, 0x223F68, 4},  {0x110360, 0x2240B8, 4},
    {0x11037C, 0x224198, 4}, {0x110398, 0x224DD8, 4},  {0x1103B4, 0x224358, 4},
    {0x1103D0, 0x224438, 4}, {0x1103EC, 0x2243C8, 4},  {0x110408, 0x2247B8, 4},
    {0x110424, 0x224EB8, 4}, {0x110440, 0x224F28, 4},  {0x11045C, 0x224F98, 4},
    {0x110478, 0x225008, 4}, {0x110494, 0x2255B8, 4},  {0x1104B0, 0x225078, 4},
    {0x1104CC, 0x2250E8, 4}, {0x1104E8, 0x225158, 4},  {0x110510, 0x2252A8, 4},
    {0x11052C, 0x2253F8, 4}, {0x110548, 0x223EF8, 12}, {0x110564, 0x225628, 4},
}};

namespace manager_factory_rows {

// A factory without a description yields size 0, and the builder then leaves the slot null. That
// is how 0x110508 works, but a mistyped address in either array would take the same path without a
// compile error, so a new factory needs a row in kManagerFactoryObjects as well.
constexpr ManagerFactoryRow row_of(std::uint32_t factory) {
  const auto* made =
      std::find_if(kManagerFactoryObjects.begin(), kManagerFactoryObjects.end(),
                   [factory](const ManagerFactoryRow& row) { return row.factory == factory; });
  return made == kManagerFactoryObjects.end() ? ManagerFactoryRow{factory, 0, 0} : *made;
}

}  // namespace manager_factory_rows

inline constexpr std::array<ManagerFactoryRow, ManagerFactoryTable::kSlotCount>
    kManagerFactoryTable = [] {
      std::array<ManagerFactoryRow, ManagerFactoryTable::kSlotCount> rows{};
      // For slot 2 the lookup of 0x10FDB0 gives vtable 0x223DA8 and size 4; for slot 0, 0x110508
      // is not found and gives {0x110508, 0, 0}. The linear search costs nothing at run time, as
      // the array is a constant expression.
      for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k] = manager_factory_rows::row_of(kManagerSlotFactories[k]);
      }
      return rows;
    }();

inline constexpr std::array<ManagerAuxFactoryRow, ManagerAuxFactoryTable::kSlotCount>
    kManagerAuxFactoryTable = {{
        {0x229770, 0x10FC00, 0x225D48},
        {0x229774, 0x10FC48, 0x225C48},
        {0x229778, 0x10FC64, 0x225DC8},
        {0x22977C, 0x10FC80, 0x225CC8},
        {0x229780, 0x10FC9C, 0x225E48},
    }};

}  // namespace hq7
