// The router's built-in lists, written as the game lays them out: stub arrays appear as runs of
// evenly spaced addresses and are expanded here at compile time into the sorted tables.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "guest/source_call_router_tables.h"

namespace hq7 {
namespace {

// `count` addresses from `first`, `step` bytes apart, the last of them at `last`.
struct AddressRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t step;
  std::uint32_t count;

  // For the run at 0x122688 with step 24, index 24 gives 0x122688 + 0x240 = 0x1228C8, its last
  // address.
  constexpr std::uint32_t at(std::uint32_t index) const { return first + index * step; }
  // The test for a count above zero comes first, because count - 1 would wrap for an empty run.
  constexpr bool consistent() const { return count > 0 && at(count - 1) == last; }
};

constexpr AddressRun one(std::uint32_t address) { return {address, address, 0, 1}; }

// Takes the last address as well as the count, although either follows from the other, so that a
// slip in one of the numbers stops the build at the consistency check.
constexpr AddressRun to(std::uint32_t first, std::uint32_t last, std::uint32_t step,
                        std::uint32_t count) {
  return {first, last, step, count};
}

// Works out the last address itself, so the result is consistent for a count of at least 1. A
// first of 0x122978 with step 0x18 and 25 addresses ends at 0x122978 + 24 * 0x18 = 0x122BB8.
constexpr AddressRun from(std::uint32_t first, std::uint32_t step, std::uint32_t count) {
  return {first, first + (count - 1) * step, step, count};
}

// Looks for a neighbouring pair that does not rise. Equal keys count as such a pair, so passing
// means both sorted and free of duplicates, which the binary searches over these tables count on.
// An empty list passes, as the regions without a list need.
template <typename Row, typename Key>
constexpr bool strictly_ascending(std::span<const Row> rows, Key key) {
  return std::adjacent_find(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
           return !(key(a) < key(b));
         }) == rows.end();
}

constexpr auto kAddressOf = [](std::uint32_t address) { return address; };

// N must be the total of the run counts. A smaller N would write past the array, which constant
// evaluation turns into a build error; a larger one would leave zeros that sort to the front as
// false addresses.
template <std::size_t N>
constexpr std::array<std::uint32_t, N> expand_runs(std::span<const AddressRun> runs) {
  std::array<std::uint32_t, N> addresses{};
  std::size_t next = 0;
  for (const AddressRun& run : runs) {
    for (std::uint32_t i = 0; i < run.count; ++i) addresses[next++] = run.at(i);
  }
  std::sort(addresses.begin(), addresses.end());
  return addresses;
}

// Separate from the expansion because the size of an array has to be a constant before the array
// can be filled. A single address followed by a run of 25 counts as 26.
constexpr std::size_t address_count(std::span<const AddressRun> runs) {
  std::size_t count = 0;
  for (const AddressRun& run : runs) count += run.count;
  return count;
}

// Virtual-slot stubs: {stub, slot offset in bytes}.

constexpr VirtualSlotStub kVirtualSlotStubTable[] = {
    {0x11E830, 0},   {0x11E860, 0},  {0x11EC00, 8},   {0x11EE00, 12}, {0x11EE30, 16},
    {0x11EFD0, 16},  {0x11F000, 20}, {0x11F148, 24},  {0x11F178, 28}, {0x11F300, 20},
    {0x11F330, 24},  {0x11F470, 28}, {0x11F4A0, 32},  {0x11F6B8, 32}, {0x11F6E8, 36},
    {0x11F900, 36},  {0x11F930, 40}, {0x11FBD0, 40},  {0x11FC00, 44}, {0x11FD40, 48},
    {0x11FD70, 52},  {0x11FEF0, 52}, {0x11FF20, 56},  {0x120100, 56}, {0x120130, 60},
    {0x120658, 76},  {0x1207C0, 44}, {0x1207F0, 48},  {0x120978, 68}, {0x1209A8, 80},
    {0x120B48, 72},  {0x120B78, 84}, {0x120CB8, 76},  {0x120CE8, 88}, {0x121190, 88},
    {0x1211C0, 100}, {0x121310, 92}, {0x121340, 104}, {0x121588, 96}, {0x1215B8, 108},
    {0x121700, 112}};

// Only the stub address has to be unique. Offsets repeat freely, as with 16 for both 0x11EE30 and
// 0x11EFD0.
static_assert(strictly_ascending(std::span<const VirtualSlotStub>(kVirtualSlotStubTable),
                                 [](const VirtualSlotStub& row) { return row.stub; }));

// Routines answered with 0.

constexpr AddressRun kZeroResultRuns[] = {
    one(0x1160D0),
    one(0x119E20),
    one(0x11E9D8),
    one(0x11EFA8),
    one(0x11F5B0),
    one(0x11F7F8),
    one(0x11FA40),
    one(0x120520),
    one(0x120B20),
    one(0x120FF8),
    one(0x1212D0),
    one(0x122680),
    to(0x122688, 0x1228C8, 24, 25),
    one(0x125F60),
    one(0x126FC0),
    to(0x126FC8, 0x127208, 24, 25),
    one(0x12F748),
    one(0x12F770),
    one(0x12F778),
    one(0x12F7A0),
    one(0x12F7A8),
    one(0x12F7B0),
    to(0x12F8B8, 0x12F8D0, 8, 4),
    one(0x12F9A0),
    one(0x12F9D8),
    one(0x12F9E0),
    one(0x12FA20),
    one(0x12FA60),
    one(0x130348),
    to(0x130350, 0x130590, 24, 25),
    to(0x132CE0, 0x132D20, 8, 9),
    to(0x132D88, 0x132DA8, 8, 5),
    to(0x132E10, 0x132E50, 8, 9),
    one(0x133180),
    to(0x133188, 0x1333C8, 24, 25),
    to(0x133450, 0x1334C0, 8, 15),
    to(0x1334E0, 0x133520, 8, 9),
    to(0x133570, 0x1335E0, 8, 15),
    to(0x133600, 0x133640, 8, 9),
    to(0x134670, 0x1346D0, 8, 13),
    to(0x134708, 0x134768, 8, 13),
    to(0x1347D0, 0x1347F0, 8, 5),
    to(0x134840, 0x134860, 8, 5),
    one(0x134898),
    to(0x1348B8, 0x134908, 8, 11),
    to(0x134990, 0x1349B0, 8, 5),
    to(0x1349E8, 0x134A08, 8, 5),
    one(0x134A58),
    to(0x134A78, 0x134AC8, 8, 11),
    to(0x134BE8, 0x134C48, 8, 13),
    to(0x134C80, 0x134CE0, 8, 13),
    to(0x134D08, 0x134D20, 8, 4),
    to(0x134D68, 0x134DE8, 8, 17),
    one(0x13EEC8),
    one(0x175F00),
    one(0x175F08),
    one(0x175F80),
    one(0x19D7E8),
    one(0x1D6BC4),
};

// This has to be a check of its own, because expand_runs never reads last. Written with a count of
// 5 instead of 4, the run from 0x12F8B8 would end at 0x12F8D8 and not at 0x12F8D0, and the build
// would stop.
static_assert(std::all_of(std::begin(kZeroResultRuns), std::end(kZeroResultRuns),
                          [](const AddressRun& run) { return run.consistent(); }));

constexpr auto kZeroResultTable = expand_runs<address_count(kZeroResultRuns)>(kZeroResultRuns);

// The table was just sorted, so what this can still catch is an address named twice, for instance
// by two runs that overlap.
static_assert(strictly_ascending(std::span<const std::uint32_t>(kZeroResultTable), kAddressOf));

// Routines answered with a fixed result.

constexpr ConstantResult kConstantResultTable[] = {
    {0x106330, 1}, {0x11E828, 1}, {0x11EBC8, 1}, {0x11EDC8, 1},  {0x11F140, 1},  {0x11F2F8, 1},
    {0x11F468, 1}, {0x11FD38, 1}, {0x11FEE8, 1}, {0x1200F8, 1},  {0x1207B8, 1},  {0x120970, 1},
    {0x120CB0, 1}, {0x120E48, 1}, {0x121188, 1}, {0x121580, 1},  {0x1216F0, 1},  {0x1216F8, 1},
    {0x134D28, 1}, {0x134D30, 1}, {0x134D38, 1}, {0x134D40, 1},  {0x134D48, 1},  {0x134D50, 1},
    {0x134D58, 1}, {0x134D60, 1}, {0x138F68, 1}, {0x1C03E8, -1}, {0x1C03F8, -1}, {0x1C04B0, 1},
    {0x1C97D8, 1}, {0x2049D0, 1}};

// These rows are written by hand, so order and uniqueness are both at stake here. The check sees
// one table at a time: an address that also stood in the zero table would pass, and
// find_built_in_route would give it the zero route, as it adds that table first.
static_assert(strictly_ascending(std::span<const ConstantResult>(kConstantResultTable),
                                 [](const ConstantResult& row) { return row.routine; }));

// Command stubs: each row is one command routine, its mapping and its stubs.

struct CommandStubRow {
  std::uint32_t routine;
  StubArgumentMapping mapping;
  // A row uses either the run or the list, whichever its constructor was given; the other keeps
  // its empty default.
  AddressRun run{};
  std::span<const std::uint32_t> listed{};

  constexpr CommandStubRow(std::uint32_t routine, StubArgumentMapping mapping, AddressRun run)
      : routine(routine), mapping(mapping), run(run) {}
  constexpr CommandStubRow(std::uint32_t routine, StubArgumentMapping mapping,
                           std::span<const std::uint32_t> listed)
      : routine(routine), mapping(mapping), listed(listed) {}

  // An empty list means that the run holds the stubs, so a list must name at least one stub to
  // count.
  constexpr std::size_t stub_count() const { return listed.empty() ? run.count : listed.size(); }
  constexpr std::uint32_t stub(std::size_t index) const {
    return listed.empty() ? run.at(static_cast<std::uint32_t>(index)) : listed[index];
  }
};

// Stubs that a single run cannot describe are listed one by one. Here 0x122C20 is followed by
// 0x122C68, 72 bytes on, and only then do steps of 24 begin, with further gaps after 0x122D88 and
// 0x122E78.
constexpr std::uint32_t kStubsOf122BF0[] = {
    0x122C20, 0x122C68, 0x122C80, 0x122C98, 0x122CB0, 0x122CC8, 0x122CE0,
    0x122CF8, 0x122D10, 0x122D28, 0x122D40, 0x122D58, 0x122D70, 0x122D88,
    0x122E00, 0x122E18, 0x122E30, 0x122E48, 0x122E60, 0x122E78, 0x122EC0};
// Eight stubs in steps of 24, a gap of 232 bytes after 0x123300, then fourteen more. A row takes
// one run, so the two stretches have to be a list.
constexpr std::uint32_t kStubsOf1231C0[] = {
    0x123258, 0x123270, 0x123288, 0x1232A0, 0x1232B8, 0x1232D0, 0x1232E8, 0x123300,
    0x1233E8, 0x123400, 0x123418, 0x123430, 0x123448, 0x123460, 0x123478, 0x123490,
    0x1234A8, 0x1234C0, 0x1234D8, 0x1234F0, 0x123508, 0x123520};
// Fifteen stubs, a gap of 88 bytes after 0x127AD0, then nine.
constexpr std::uint32_t kStubsOf1278E8[] = {
    0x127980, 0x127998, 0x1279B0, 0x1279C8, 0x1279E0, 0x1279F8, 0x127A10, 0x127A28,
    0x127A40, 0x127A58, 0x127A70, 0x127A88, 0x127AA0, 0x127AB8, 0x127AD0, 0x127B28,
    0x127B40, 0x127B58, 0x127B70, 0x127B88, 0x127BA0, 0x127BB8, 0x127BD0, 0x127BE8};
constexpr std::uint32_t kStubsOf127C20[] = {
    0x127CA8, 0x127CC0, 0x127CD8, 0x127CF0, 0x127D08, 0x127D20, 0x127D38, 0x127D50,
    0x127D68, 0x127D80, 0x127D98, 0x127DB0, 0x127DC8, 0x127DE0, 0x127DF8, 0x127E50,
    0x127E68, 0x127E80, 0x127E98, 0x127EB0, 0x127EC8, 0x127EE0, 0x127EF8, 0x127F10};
constexpr std::uint32_t kStubsOf12A5B8[] = {0x12A630, 0x12A6D8};
constexpr std::uint32_t kStubsOf12ACB0[] = {
    0x12AD18, 0x12ADC0, 0x12ADD8, 0x12AE28, 0x12AE40, 0x12AE58, 0x12AE70, 0x12AE88,
    0x12AEA0, 0x12AEB8, 0x12AED0, 0x12AEE8, 0x12AF00, 0x12AF18, 0x12AF30, 0x12AF48,
    0x12AF60, 0x12AF78, 0x12AF90, 0x12AFA8, 0x12AFC0, 0x12AFD8, 0x12AFF0};
constexpr std::uint32_t kStubsOf130B18[] = {0x131018};
constexpr std::uint32_t kStubsOf1312D8[] = {0x1313A0, 0x131448, 0x131538, 0x131550,
                                            0x131568, 0x1316A0, 0x131820};
constexpr std::uint32_t kStubsOf131930[] = {0x1319A8, 0x131A50};
// This stub sits between two runs of the zero table, 0x133450 to 0x1334C0 and 0x1334E0 to
// 0x133520. Fifteen zero routines, the stub and nine more make up 25 entries.
constexpr std::uint32_t kStubsOf133400[] = {0x1334C8};
constexpr std::uint32_t kStubsOf133548[] = {0x1335E8};
constexpr std::uint32_t kStubsOf1345C8[] = {0x134658, 0x1346D8, 0x1346F0};
// Stubs and zero routines alternate here. The next entry follows 24 bytes after a stub and 8 bytes
// after a zero routine: 0x1347B8 is followed by the zero run at 0x1347D0, and the end of that run,
// 0x1347F0, by the stub 0x1347F8.
constexpr std::uint32_t kStubsOf134790[] = {0x1347B8, 0x1347F8, 0x134810, 0x134828,
                                            0x134868, 0x134880, 0x1348A0};
// The same alternation: 0x134A40 is followed 24 bytes on by the zero routine 0x134A58, and that
// one 8 bytes on by the stub 0x134A60.
constexpr std::uint32_t kStubsOf134930[] = {0x134978, 0x1349B8, 0x1349D0, 0x134A10,
                                            0x134A28, 0x134A40, 0x134A60};
constexpr std::uint32_t kStubsOf134AF0[] = {0x134BD0, 0x134C50, 0x134C68};

// The mapping must match the routine, since the router picks a1 and a2 of the forwarded call by it
// alone: {3, 2} hands the stub's a3 over as a1. Runs here are 25 stubs 24 bytes apart, except for
// 0x127520, whose stubs are 32 bytes apart and which is the one row that takes its a2 from a3.
constexpr CommandStubRow kCommandStubRows[] = {
    {0x122900, kForwardA1A2, from(0x122978, 0x18, 25)},
    {0x122BF0, kForwardA1A2, kStubsOf122BF0},
    {0x1231C0, kForwardA1A2, kStubsOf1231C0},
    {0x125778, kForwardA1A2, from(0x1259C8, 0x18, 25)},
    {0x125C40, kForwardA3A2, from(0x125CC0, 0x18, 25)},
    {0x126390, kForwardA2A2, from(0x126440, 0x18, 25)},
    {0x1266B8, kForwardA2A2, from(0x126730, 0x18, 25)},
    {0x1269A8, kForwardA2A2, from(0x126A98, 0x18, 25)},
    {0x126D10, kForwardA1A2, from(0x126D48, 0x18, 25)},
    {0x127240, kForwardA1A2, from(0x1272A8, 0x18, 25)},
    {0x127520, kForwardA2A3, from(0x1275A8, 0x20, 25)},
    {0x1278E8, kForwardA2A2, kStubsOf1278E8},
    {0x127C20, kForwardA2A2, kStubsOf127C20},
    {0x127F48, kForwardA2A2, from(0x127FA8, 0x18, 25)},
    {0x128220, kForwardA1A2, from(0x128280, 0x18, 25)},
    {0x1284F8, kForwardA1A2, from(0x128558, 0x18, 25)},
    {0x1287D0, kForwardA1A2, from(0x128878, 0x18, 25)},
    {0x128AF0, kForwardA1A2, from(0x128B70, 0x18, 25)},
    {0x128DE8, kForwardA1A2, from(0x128E48, 0x18, 25)},
    {0x1290C0, kForwardA1A2, from(0x129120, 0x18, 25)},
    {0x129398, kForwardA1A2, from(0x129448, 0x18, 25)},
    {0x1296C0, kForwardA1A2, from(0x129720, 0x18, 25)},
    {0x129998, kForwardA1A2, from(0x129A20, 0x18, 25)},
    {0x129C98, kForwardA1A2, from(0x129D18, 0x18, 25)},
    {0x129F90, kForwardA1A2, from(0x129FF0, 0x18, 25)},
    {0x12A268, kForwardA3A2, from(0x12A340, 0x18, 25)},
    {0x12A5B8, kForwardA1A2, kStubsOf12A5B8},
    {0x12ACB0, kForwardA1A2, kStubsOf12ACB0},
    {0x12B028, kForwardA1A2, from(0x12B088, 0x18, 25)},
    {0x12B300, kForwardA3A2, from(0x12B418, 0x18, 25)},
    {0x12B690, kForwardA3A2, from(0x12B7F0, 0x18, 25)},
    {0x12BA68, kForwardA3A2, from(0x12BB58, 0x18, 25)},
    {0x12BDD0, kForwardA2A2, from(0x12BE48, 0x18, 25)},
    {0x12C0C0, kForwardA3A2, from(0x12C1B0, 0x18, 25)},
    {0x12C428, kForwardA3A2, from(0x12C590, 0x18, 25)},
    {0x12C808, kForwardA3A2, from(0x12C8D0, 0x18, 25)},
    {0x12CB48, kForwardA1A2, from(0x12CCB8, 0x18, 25)},
    {0x12CF30, kForwardA1A2, from(0x12CFB0, 0x18, 25)},
    {0x12D228, kForwardA3A2, from(0x12D2F0, 0x18, 25)},
    {0x12D568, kForwardA1A2, from(0x12D6E8, 0x18, 25)},
    {0x12D960, kForwardA1A2, from(0x12D9F8, 0x18, 25)},
    {0x12DC70, kForwardA1A2, from(0x12DF08, 0x18, 25)},
    {0x12E180, kForwardA1A2, from(0x12E3C8, 0x18, 25)},
    {0x12E640, kForwardA3A2, from(0x12E6A8, 0x18, 25)},
    {0x12E920, kForwardA3A2, from(0x12E980, 0x18, 25)},
    {0x12EBF8, kForwardA3A2, from(0x12EF30, 0x18, 25)},
    {0x12FA88, kForwardA3A2, from(0x12FC20, 0x18, 25)},
    {0x12FE98, kForwardA3A2, from(0x1300D0, 0x18, 25)},
    {0x1305C8, kForwardA1A2, from(0x1305F8, 0x18, 25)},
    {0x130870, kForwardA1A2, from(0x1308A0, 0x18, 25)},
    {0x130B18, kForwardA3A2, kStubsOf130B18},
    {0x1312D8, kForwardA1A2, kStubsOf1312D8},
    {0x131930, kForwardA1A2, kStubsOf131930},
    {0x1326E0, kForwardA1A2, from(0x132790, 0x18, 25)},
    {0x132A08, kForwardA3A2, from(0x132A68, 0x18, 25)},
    {0x132E78, kForwardA3A2, from(0x132F08, 0x18, 25)},
    {0x133400, kForwardA3A2, kStubsOf133400},
    {0x133548, kForwardA1A2, kStubsOf133548},
    {0x133668, kForwardA3A2, from(0x1336B8, 0x18, 25)},
    {0x133B28, kForwardA1A2, from(0x133CE8, 0x18, 25)},
    {0x133F60, kForwardA1A2, from(0x134000, 0x18, 25)},
    {0x134278, kForwardA1A2, from(0x134350, 0x18, 25)},
    {0x1345C8, kForwardA1A2, kStubsOf1345C8},
    {0x134790, kForwardA1A2, kStubsOf134790},
    {0x134930, kForwardA1A2, kStubsOf134930},
    {0x134AF0, kForwardA1A2, kStubsOf134AF0},
};

// The lookup goes by stub, not by routine. This check keeps each routine to a single row, so that
// its stubs cannot end up with two different mappings.
static_assert(strictly_ascending(std::span<const CommandStubRow>(kCommandStubRows),
                                 [](const CommandStubRow& row) { return row.routine; }));

constexpr std::size_t command_stub_count() {
  std::size_t count = 0;
  for (const CommandStubRow& row : kCommandStubRows) count += row.stub_count();
  return count;
}

constexpr auto expand_command_stubs() {
  std::array<CommandStubForward, command_stub_count()> stubs{};
  std::size_t next = 0;
  for (const CommandStubRow& row : kCommandStubRows) {
    for (std::size_t i = 0; i < row.stub_count(); ++i) {
      // For the first row, index 1 gives stub 0x122990, routine 0x122900 and mapping {1, 2}.
      stubs[next++] = {row.stub(i), row.routine, row.mapping};
    }
  }
  std::sort(
      stubs.begin(), stubs.end(),
      [](const CommandStubForward& a, const CommandStubForward& b) { return a.stub < b.stub; });
  return stubs;
}

// Built at compile time, so the table is complete before any code runs, and the index in the
// lookup code can take pointers to its rows at any moment.
constexpr auto kCommandStubForwardTable = expand_command_stubs();

// After the sort this fails only if a stub is claimed twice, such as by a run with too high a
// count reaching into the next row's stubs.
static_assert(strictly_ascending(std::span<const CommandStubForward>(kCommandStubForwardTable),
                                 [](const CommandStubForward& row) { return row.stub; }));

// Addresses a native server answers directly.

constexpr DirectServedAddress kDirectServedAddresses[] = {
    {0x104E10, DirectServer::kActiveCardBank},
    {0x1114F0, DirectServer::kDefaultContextEntry},
    {0x111560, DirectServer::kDefaultContextEntry},
    {0x1133A8, DirectServer::kDefaultContextEntry},
    {0x1133B0, DirectServer::kDefaultContextEntry},
    {0x120250, DirectServer::kDefaultContextEntry},
    {0x120300, DirectServer::kDefaultContextEntry},
    {0x120628, DirectServer::kDefaultContextEntry},
    {0x120768, DirectServer::kCallGuestPlain},
    {0x12C808, DirectServer::kCallGuestPlain},
    {0x12F1D0, DirectServer::kServeFontObjectReset},
    {0x12FA88, DirectServer::kApplyFontStyleCode},
    {0x132478, DirectServer::kDefaultContextEntry},
    {0x1397B0, DirectServer::kDispatchSabFunction},
    {0x146960, DirectServer::kDispatchSabFunction},
    {0x1469E0, DirectServer::kDispatchSabFunction},
    {0x146B50, DirectServer::kDispatchSabFunction},
    {0x146BE0, DirectServer::kDispatchSabFunction},
    {0x146C18, DirectServer::kDispatchSabFunction},
    {kSemaphoreAcquireEntry, DirectServer::kSemaphoreService},
    {kSemaphoreReleaseEntry, DirectServer::kSemaphoreService},
    {0x17C498, DirectServer::kMeshUpdate},
    {0x17C598, DirectServer::kMeshUpdate},
    {0x17CA80, DirectServer::kCleanupWithoutWork},
    {0x17E288, DirectServer::kFlashUpdate},
    {0x17E558, DirectServer::kCleanupWithoutWork},
    {0x181290, DirectServer::kCleanupWithoutWork},
    {0x183258, DirectServer::kParticleConstruct},
    {0x1833F8, DirectServer::kParticleUpdate},
    {0x183808, DirectServer::kCleanupWithoutWork},
    {0x186FC0, DirectServer::kCleanupWithoutWork},
    {0x1FC524, DirectServer::kGuestMemcpy},
    {0x1FDA0C, DirectServer::kGuestStrcmp},
    {0x1FDB50, DirectServer::kGuestStrcpy},
    {0x1FDC64, DirectServer::kGuestStrlen},
    {0x204928, DirectServer::kAdjustingThunk},
};

// Hand-written order again. The two semaphore entries are named constants, so a change to either
// that breaks the order is caught here. Several addresses may share a server; the semaphore
// service then tells acquire from release by the call's target.
static_assert(strictly_ascending(std::span<const DirectServedAddress>(kDirectServedAddresses),
                                 [](const DirectServedAddress& row) { return row.address; }));

// Translated route set, by guest region.

constexpr std::uint32_t kListedIn100000[] = {0x100D30, 0x100D78, 0x100DD0, 0x100E38, 0x100E78,
                                             0x100EE0, 0x100F18, 0x100FD8, 0x101190, 0x101230,
                                             0x1012D0, 0x102548, 0x1032B8, 0x1050B8, 0x106050};
// Whether a list names members or exceptions depends on the rule of its region. This one is for a
// kOnly region: of 15 translated routines these six run as translations, and the others go on to
// the later steps of the router.
constexpr std::uint32_t kListedIn10B000[] = {0x10B278, 0x10B290, 0x10C690,
                                             0x10C730, 0x10C760, 0x10C9C0};
constexpr std::uint32_t kListedIn10D000[] = {0x10D260, 0x10F168, 0x10F260, 0x10F550};
// Exceptions also make room for native servers. 0x1114F0 and 0x111560 are in the direct table, but
// the router asks for a translation first, so without these entries a translated routine would run
// instead of the server.
constexpr std::uint32_t kListedIn110000[] = {0x1114F0, 0x111560, 0x1115B8, 0x1116F8,
                                             0x112068, 0x112670, 0x1126C0, 0x1126D0,
                                             0x1132D8, 0x1133F0, 0x113680, 0x113690};
constexpr std::uint32_t kListedIn113800[] = {0x113818, 0x113888, 0x113D08, 0x114598, 0x114BB0};
constexpr std::uint32_t kListedIn115000[] = {0x115AA8, 0x115AE0, 0x115BD8, 0x115C50,
                                             0x115E58, 0x1160F8, 0x1163E8};
// 0x117D00 is the first address of the choice entry range. Listed here, it can pass on to the
// replacement families and then to the choice server.
constexpr std::uint32_t kListedIn116800[] = {
    0x116BF0, 0x116EA8, 0x117030, 0x117580, 0x117D00, 0x119270, 0x1192C8, 0x119398,
    0x1196B8, 0x119DE8, 0x119DF8, 0x11A090, 0x11A0A8, 0x11A0E8, 0x11A148, 0x11A3D0};
constexpr std::uint32_t kListedIn11DA00[] = {
    0x11DCA0, 0x11DE28, 0x11DEF8, 0x11E230, 0x11E3B8, 0x11E3D8, 0x11E4B0, 0x120230, 0x120280,
    0x120698, 0x1206E8, 0x120768, 0x120830, 0x120880, 0x120D28, 0x120D78, 0x1218F8, 0x121980};
constexpr std::uint32_t kListedIn121A00[] = {0x122070, 0x122090, 0x1220D0, 0x122118, 0x122530};
// 0x12C808 goes to its direct server. 0x133F60 is in the built-in tables only as the target of
// stubs, so a replacement family has to claim it or the call is refused.
constexpr std::uint32_t kListedIn12B000[] = {0x12C808, 0x133F60};
constexpr std::uint32_t kListedIn135000[] = {
    0x135B50, 0x135BF8, 0x135C78, 0x135C90, 0x135CC0, 0x135CF8, 0x1361F0,
    0x136258, 0x1363C8, 0x136548, 0x136808, 0x136810, 0x136F10, 0x1375B8,
    0x137B20, 0x138B30, 0x138B48, 0x138B80, 0x138B98, 0x138BA8, 0x138BC8};
constexpr std::uint32_t kListedIn138D00[] = {0x138D28, 0x138D70};
// The routine at 0x13D048 is also in this region but needs no entry, because the router answers it
// before asking about translations.
constexpr std::uint32_t kListedIn13D000[] = {0x13EFF0};
constexpr std::uint32_t kListedIn13F600[] = {0x141538, 0x141548, 0x141550,
                                             0x141DA8, 0x141DB8, 0x141DC0};
constexpr std::uint32_t kListedIn149000[] = {0x14D5C8, 0x14D630, 0x14D680, 0x14D6C0, 0x14D6E8,
                                             0x14D868, 0x14D890, 0x14D8C0, 0x14DB90, 0x14DBA8,
                                             0x14DE50, 0x14DF38, 0x14E1E0, 0x14E248, 0x14E2D8};
constexpr std::uint32_t kListedIn150000[] = {0x152B60, 0x154160, 0x15E038, 0x15E0D8};
constexpr std::uint32_t kListedIn167000[] = {0x16BF88, 0x16BFA8};
constexpr std::uint32_t kListedIn170000[] = {0x179C80, 0x179D48, 0x17A028,
                                             0x17A198, 0x194660, 0x194680};
constexpr std::uint32_t kListedIn19C000[] = {0x19C4C0, 0x19C538, 0x19C638, 0x19C6B0,
                                             0x19C9E8, 0x19CA48, 0x19CB08, 0x19CEB8,
                                             0x19CFA8, 0x19D628, 0x19D7F8};
constexpr std::uint32_t kListedIn1A0000[] = {
    0x1A1C60, 0x1A1D70, 0x1A1E00, 0x1A1EB0, 0x1A1EC8, 0x1A2520, 0x1A2608, 0x1A26A8,
    0x1A2738, 0x1A2A18, 0x1A48A0, 0x1A49F8, 0x1A5DE8, 0x1A6588, 0x1A70D0, 0x1A89E0,
    0x1A8A00, 0x1A8A20, 0x1AB468, 0x1AB490, 0x1AB578, 0x1AB5E8, 0x1ABA00, 0x1ABA60,
    0x1ABAB0, 0x1ABB00, 0x1ABB48, 0x1AC598, 0x1AF188, 0x1AF818, 0x1AF838, 0x1AF850};
constexpr std::uint32_t kListedIn1B0000[] = {0x1B1FD0};
// The guest memory and string routines at 0x1FC524, 0x1FDA0C, 0x1FDB50 and 0x1FDC64 lie in this
// kOnly region; their absence from the list is what lets the native servers answer them.
constexpr std::uint32_t kListedIn1B6000[] = {0x1FDF50, 0x204898, 0x204950};

// For kOnly the member count equals the length of the list; for kAllExcept it is the translated
// count less that length, as 39 - 12 = 27 at 0x110000. The assertions below do not cover the
// counts, so a changed list needs its count changed with it.
constexpr TranslatedRouteRegion kTranslatedRouteRegions[] = {
    {{0x100000, 0x10AFFF}, 97, 15, RouteRegionRule::kOnly, kListedIn100000},
    {{0x10B000, 0x10CFFF}, 15, 6, RouteRegionRule::kOnly, kListedIn10B000},
    {{0x10D000, 0x10FFFF}, 35, 31, RouteRegionRule::kAllExcept, kListedIn10D000},
    {{0x110000, 0x1137FF}, 39, 27, RouteRegionRule::kAllExcept, kListedIn110000},
    {{0x113800, 0x114FFF}, 10, 5, RouteRegionRule::kOnly, kListedIn113800},
    {{0x115000, 0x1167FF}, 33, 26, RouteRegionRule::kAllExcept, kListedIn115000},
    {{0x116800, 0x11A5FF}, 88, 72, RouteRegionRule::kAllExcept, kListedIn116800},
    {{0x11A600, 0x11D9FF}, 60, 60, RouteRegionRule::kAll, {}},
    {{0x11DA00, 0x1219FF}, 103, 85, RouteRegionRule::kAllExcept, kListedIn11DA00},
    {{0x121A00, 0x12AFFF}, 60, 55, RouteRegionRule::kAllExcept, kListedIn121A00},
    {{0x12B000, 0x134FFF}, 48, 46, RouteRegionRule::kAllExcept, kListedIn12B000},
    {{0x135000, 0x138CFF}, 53, 32, RouteRegionRule::kAllExcept, kListedIn135000},
    {{0x138D00, 0x13CFFF}, 20, 2, RouteRegionRule::kOnly, kListedIn138D00},
    {{0x13D000, 0x13F5FF}, 7, 6, RouteRegionRule::kAllExcept, kListedIn13D000},
    {{0x13F600, 0x141FFF}, 26, 6, RouteRegionRule::kOnly, kListedIn13F600},
    {{0x142000, 0x145FFF}, 6, 6, RouteRegionRule::kAll, {}},
    {{0x146000, 0x148FFF}, 11, 11, RouteRegionRule::kAll, {}},
    {{0x149000, 0x14FFFF}, 47, 32, RouteRegionRule::kAllExcept, kListedIn149000},
    {{0x150000, 0x1601FF}, 29, 25, RouteRegionRule::kAllExcept, kListedIn150000},
    {{0x160200, 0x166FFF}, 20, 0, RouteRegionRule::kNone, {}},
    {{0x167000, 0x16FFFF}, 110, 108, RouteRegionRule::kAllExcept, kListedIn167000},
    {{0x170000, 0x19BFFF}, 42, 36, RouteRegionRule::kAllExcept, kListedIn170000},
    {{0x19C000, 0x19FFFF}, 26, 15, RouteRegionRule::kAllExcept, kListedIn19C000},
    {{0x1A0000, 0x1AFFFF}, 89, 32, RouteRegionRule::kOnly, kListedIn1A0000},
    {{0x1B0000, 0x1B5FFF}, 18, 1, RouteRegionRule::kOnly, kListedIn1B0000},
    {{0x1B6000, 0x20FFFF}, 18, 3, RouteRegionRule::kOnly, kListedIn1B6000},
};

// The lookup takes the last region that starts at or below an address, so a gap or an overlap
// would put addresses under the wrong rule or none. The first pair compares 0x10B000 with 0x10AFFF
// + 1.
constexpr bool regions_contiguous() {
  for (std::size_t i = 1; i < std::size(kTranslatedRouteRegions); ++i) {
    if (kTranslatedRouteRegions[i].range.first != kTranslatedRouteRegions[i - 1].range.last + 1) {
      return false;
    }
  }
  return true;
}

constexpr bool listed_inside_regions_in_order() {
  for (const TranslatedRouteRegion& region : kTranslatedRouteRegions) {
    if (!strictly_ascending(region.listed, kAddressOf)) return false;
    for (std::uint32_t address : region.listed) {
      // An address in the list of another region would never be consulted, because the lookup
      // reads just the list of the region the address falls in.
      if (!region.range.contains(address)) return false;
    }
  }
  return true;
}

static_assert(regions_contiguous());
static_assert(listed_inside_regions_in_order());

}  // namespace

// The spans view arrays with static lifetime, so row pointers taken from them stay valid for the
// whole run; find_built_in_route keeps such pointers in its index.
std::span<const VirtualSlotStub> virtual_slot_stub_table() { return kVirtualSlotStubTable; }
std::span<const std::uint32_t> zero_result_table() { return kZeroResultTable; }
std::span<const ConstantResult> constant_result_table() { return kConstantResultTable; }
std::span<const CommandStubForward> command_stub_forward_table() {
  return kCommandStubForwardTable;
}
std::span<const DirectServedAddress> direct_served_addresses() { return kDirectServedAddresses; }
std::span<const TranslatedRouteRegion> translated_route_regions() {
  return kTranslatedRouteRegions;
}

}  // namespace hq7
