/*
 * Calls text, font and random-number routines by guest address and compares the returned values
 * and the words left in guest memory with exact expectations. The fixture lays out one manager,
 * one font object with two pens and two glyph lists, and a one-block script, then routes calls
 * through a registry of families. Table cases that write guest memory run inside a
 * GuestTransaction, whose scope end takes their writes back, so one case cannot feed the next.
 * Refusals are matched by exception type and message, and a snapshot of the image shows that
 * nothing stayed behind. Driver entries run a recording function from the dispatch table, which
 * shows the registers and services passed on.
 */
#include "text/text_servers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/executable_data.h"
#include "fixtures/font_resource_builder.h"
#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "font_testing.h"
#include "guest/font_records.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "script/script_families.h"
#include "text/font_codes.h"
#include "text/font_object_builder.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"
#include "text/text_commands.h"
#include "text/text_driver_entries.h"
#include "text/text_service_calls.h"

namespace hq7 {
namespace {

using fixtures::FontResourceBuilder;
using fixtures::IndexedScriptData;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using namespace font_testing;
using M = ManagerRecord;
using SD = ScriptDataRecord;

// The hand-placed records lie past kArenaEnd, 0x1000 apart, so the font builder's arena cannot
// overlap them.
constexpr std::uint32_t kManager = 0x310000;
constexpr std::uint32_t kGarbleRecord = 0x311000;
constexpr std::uint32_t kOtherPenClass = 0x312000;
// Goes into a pen class slot in the refusal test. The expected message repeats this address, so
// the two must change together.
constexpr std::uint32_t kUnservedGetter = 0x16A000;
// The odd start hands the builder an arena that is not word aligned, while the records it builds
// are later read with load32.
constexpr std::uint32_t kArenaBegin = 0x240001;
constexpr std::uint32_t kArenaEnd = 0x300000;
constexpr std::uint32_t kFontAddress = 0x1500000;
// Where a case's operands lie in block 0's code.
constexpr std::uint32_t kOperandOffset = 16;

// The margin-code routine, run as its translation (a stand-in that serves it as the translation
// will, through apply_font_control_code).
constexpr std::uint32_t kControlCodeRoutine = 0x12A268;
// Adapter stubs: one of the style codes (code in a3), one of the text speed command.
constexpr std::uint32_t kStyleCodeStub = 0x12FC20;
constexpr std::uint32_t kTextSpeedStub = 0x1272A8;

// Single-precision bit patterns, because levels are stored and compared as raw guest words. The
// sums used here, such as 50 + 2.5 = 52.5, are exact in binary, so comparing the words needs no
// tolerance.
constexpr std::uint32_t kFloat2_5 = 0x40200000;
constexpr std::uint32_t kFloat50 = 0x42480000;
constexpr std::uint32_t kFloat52_5 = 0x42520000;
constexpr std::uint32_t kFloat99 = 0x42C60000;
constexpr std::uint32_t kFloat100 = 0x42C80000;
// Random scales: 0 makes every draw the range's low end, 1.0 its high end.
constexpr std::uint32_t kLowestDraws = 0;
constexpr std::uint32_t kHighestDraws = 0x3F800000;

// Conversion to unsigned is modulo 2^32, so word(-4) is 0xFFFFFFFC, the form a negative value has
// in a guest word.
constexpr std::uint32_t word(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// Sign-extends through int64 first: wide(-4) is 0xFFFFFFFFFFFFFFFC. Without that step the upper
// half would be zero, and comparisons with 64-bit register results would fail for negative values.
constexpr std::uint64_t wide(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}
// Lays out an operand the way the script stores it, highest byte first: big_endian(0x0102, 4)
// gives 00 00 01 02. At most 4 bytes may be asked for, since a shift of a 32-bit value by 32 or
// more is undefined.
std::vector<std::uint8_t> big_endian(std::uint32_t value, std::uint32_t bytes) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> 8 * i));
  return out;
}

// Rebuilds a RoutedCall from the guest registers, so a call arriving through the dispatch table
// reaches the same native code as a routed one. The router comes from the running dispatcher,
// which lets nested getter calls resolve against the families of the current run.
std::uint64_t control_code_translation(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const GuestCallDispatcher& dispatcher = GuestRun::of(token).dispatcher;
  const RoutedCall via{dispatcher, *dispatcher.parts().router, memory.ram,
                       SourceCall{kControlCodeRoutine, ctx.w(kA0), ctx.r(kA1), ctx.r(kA2),
                                  ctx.r(kA3), memory.services, &memory}};
  // The code is taken from the low 32 bits of a1, and the result goes to v0, where the caller of a
  // guest routine expects it.
  ctx.r(kV0) = apply_font_control_code(via, ctx.w(kA1));
  return g.ret();
}

// A nested target: records its registers and services, returns a 64-bit value of its own.
constexpr std::uint64_t kNestedResult = 0x1234'5678'9ABC'DEF0;
// The services are kept both as a pointer and as a copy. The pointer serves for identity checks;
// the copy can still be read when the object passed was a temporary that ended with the call.
struct NestedSeen {
  std::uint32_t pc = 0;
  std::uint64_t a[4] = {};
  SourceServices* services = nullptr;
  SourceServices copy;
};
// Global because nested_target is a plain function with no place for test state. Each run
// overwrites it, so a test must check it before making the next call.
NestedSeen nested_seen;
std::uint64_t nested_target(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Assigns the whole record, so a copy left by an earlier call is cleared even when this call
  // brings no services.
  nested_seen = {ctx.pc, {ctx.r(kA0), ctx.r(kA1), ctx.r(kA2), ctx.r(kA3)}, memory.services, {}};
  if (memory.services != nullptr) nested_seen.copy = *memory.services;
  ctx.r(kV0) = kNestedResult;
  return g.ret();
}

// One guest word and its value, used both for presets to store and for changes to expect.
struct Word {
  std::uint32_t address;
  std::uint32_t value;
};

// Builds the complete guest image anew for each test, as GoogleTest creates a fresh fixture object
// per TEST_F. The presets are distinct non-default values, so a store that goes to the wrong word,
// or does not happen, shows up in the record comparison.
class TextServersTest : public testing::Test {
 protected:
  // Members are initialised in declaration order, not in the order written here. router_ needs
  // registry_ and dispatcher_ needs router_, so their declarations must keep that sequence.
  TextServersTest()
      : manager_ops_(&script_.script_data),
        router_(registry_),
        dispatcher_(machine_.table, DispatcherParts{&router_}) {
    // The registry is filled only after router_ has been bound to it. Script and manager families
    // are needed beside the text ones, because text routines use getters and script data that
    // belong to them.
    script_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    text_.register_in(registry_);
    machine_.table.add(kControlCodeRoutine, control_code_translation);

    // Data tables go in before the generator is seeded and the font is built. The fixed seed makes
    // the generator's starting state the same for every test.
    fixtures::text_executable_data().place(ram());
    fixtures::GuestRandomData{}.install(ram());
    init_guest_random(ram(), 4357);
    font_ = static_cast<std::uint32_t>(FontObjectBuilder().build(
        ram(), kArenaBegin, kArenaEnd, kFontAddress, fixtures::two_group_font().bytes));
    // The builder chooses where the pens and lists go, so their addresses are read back from the
    // finished font object instead of being assumed.
    first_pen_ = ram().load32(font_ + FontObject::kFirstPen);
    second_pen_ = ram().load32(font_ + FontObject::kSecondPen);
    lists_[0] = ram().load32(font_ + FontObject::kFirstList);
    lists_[1] = ram().load32(font_ + FontObject::kSecondList);
    // The 64 zero code bytes leave room for operands at offset 16. The longest operand list here
    // has 8 bytes and ends at offset 24, well inside the block.
    sd_ = IndexedScriptData::build(ram(), ScenarioLinkBuilder()
                                              .block(ScrBlockBuilder()
                                                         .label("start", 0)
                                                         .label("next", 8)
                                                         .code(std::vector<std::uint8_t>(64, 0)))
                                              .build());
    base_ = sd_.bases[0];
    // The second label is the current one, with its own entry in the history table, which
    // set_label_marked edits.
    label_ = sd_.label_id(ram(), 0, "next");

    // Commands and codes are called with a0 = 0, so they have to find the manager through this
    // word.
    ram().store32(kManagerAddressWord, kManager);
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    ram().store32(kManager + M::kFontObject, font_);
    // Nonzero on purpose of the checks: commands that set the speed are expected to clear this
    // counter, and clearing a zero would not show.
    ram().store32(kManager + M::kTextSpeedCounter, 9);
    ram().store32(kManager + M::kFramesPerCharacter, 2);
    ram().store32(sd_.script_data + SD::kCurrentLabel, label_);
    // The cursor (50, 60) lies away from the origin (20, 30) formed by the left and top margins,
    // so a case without preparation takes the path for a cursor elsewhere. The alpha steps start
    // at 1.0, which makes their clearing by the font-object reset visible.
    for (const Word& w : std::vector<Word>{
             {font_ + FontObject::kLeftMargin, 20},
             {font_ + FontObject::kTopMargin, 30},
             {font_ + FontObject::kRightLimit, 600},
             {font_ + FontObject::kBottomLimit, 400},
             {font_ + FontObject::kLineCounter, 7},
             {font_ + FontObject::kRubyBound, 0x77},
             {first_pen_ + FontPen::kX, 50},
             {first_pen_ + FontPen::kY, 60},
             {first_pen_ + FontPen::kSize, 24},
             {first_pen_ + FontPen::kKind, 0},
             {first_pen_ + FontPen::kLetterSpacing, 1},
             {first_pen_ + FontPen::kLineSpacing, 6},
             {first_pen_ + FontPen::kColour, 0x11223344},
             {first_pen_ + FontPen::kSecondColour, 0x55667788},
             {second_pen_ + FontPen::kX, 0x5A},
             {second_pen_ + FontPen::kY, 0x5B},
             {second_pen_ + FontPen::kSize, 12},
             {second_pen_ + FontPen::kKind, 1},
             {second_pen_ + FontPen::kRubyOffset, word(-4)},
             {second_pen_ + FontPen::kColour, 0x99AABBCC},
             {second_pen_ + FontPen::kSecondColour, 0xDDEEFF00},
             {lists_[0] + GlyphList::kAlphaStep, 0x3F800000},
             {lists_[1] + GlyphList::kAlphaStep, 0x3F800000},
         }) {
      ram().store32(w.address, w.value);
    }
  }

  GuestRam& ram() { return machine_.ram; }

  // a0 is a 32-bit address, while a1 to a3 keep all 64 register bits, so cases can pass values
  // with high bits set and check how the routine narrows them.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, std::uint64_t a3 = 0,
                      SourceServices* services = nullptr) {
    return router_.call(dispatcher_, ram(), target, a0, a1, a2, a3, services);
  }
  // Builds the call without routing it, for tests that enter a family or run_text_driver_entry
  // directly.
  RoutedCall native_call(std::uint32_t target) {
    return RoutedCall{dispatcher_, router_, ram(), SourceCall{target}};
  }

  // Sets the read pointer as well as the bytes. Even an empty list therefore puts the pointer at
  // offset 16, where a case that consumes nothing must leave it.
  void put_operands(const std::vector<std::uint8_t>& operands) {
    ram().write(base_ + kOperandOffset, operands);
    ram().store32(sd_.script_data + SD::kReadPointer0, base_ + kOperandOffset);
  }
  // Writes the first pen directly and leaves the second pen behind, so a later sync by the routine
  // under test appears as a change.
  void place_cursor(std::uint32_t x, std::uint32_t y) {
    ram().store32(first_pen_ + FontPen::kX, x);
    ram().store32(first_pen_ + FontPen::kY, y);
  }
  // Changes one bit of the entry's first word and keeps the others, since they belong to the
  // label's remaining history.
  void set_label_marked(bool marked) {
    const std::uint32_t entry = sd_.history_table + LabelHistoryEntry::kSize * label_;
    const std::uint32_t word0 = ram().load32(entry);
    ram().store32(entry, marked ? word0 | LabelHistoryEntry::kLeftWhileHeld
                                : word0 & ~LabelHistoryEntry::kLeftWhileHeld);
  }
  // Controls the outcome of draws without replacing the generator: its state still advances, and
  // only the scaling of the result changes.
  void set_random_scale(std::uint32_t scale) { ram().store32(GuestRandomState::kScale, scale); }

  // The second pen placed after the first pen at (x, y) with ruby offset d and size 12.
  std::vector<Word> synced(std::int32_t x, std::int32_t y, std::int32_t d = -4) {
    // For synced(40, 30) the second pen gets x 40 and y -4 + 30 - 12 = 14, and the ruby bound is
    // 40 - 16 = 24. Values below zero wrap: synced(3, 4) expects y -12, stored as 0xFFFFFFF4.
    return {{second_pen_ + FontPen::kX, word(x)},
            {second_pen_ + FontPen::kY, word(d + y - 12)},
            {font_ + FontObject::kRubyBound, word(x - 16)}};
  }

  // Every word of the records the text services work on.
  std::map<std::uint32_t, std::uint32_t> record_words() {
    std::map<std::uint32_t, std::uint32_t> words;
    // Sizes are in bytes and the step is one word. Keys are guest addresses, so the expected
    // changes can name a word without knowing which record holds it.
    const auto take = [&](std::uint32_t begin, std::uint32_t size) {
      for (std::uint32_t a = begin; a < begin + size; a += 4) words[a] = ram().load32(a);
    };
    take(kManager, M::kSize);
    take(font_, FontObject::kSize);
    take(first_pen_, FontPen::kFirstPenSize);
    take(second_pen_, FontPen::kSecondPenSize);
    take(lists_[0], GlyphList::kSize);
    take(lists_[1], GlyphList::kSize);
    take(sd_.script_data, SD::kSize);
    take(kGarbleRecord, 64);
    return words;
  }

  // Checks that exactly `changes` happened to the record words since `before`.
  void expect_changes(const std::map<std::uint32_t, std::uint32_t>& before,
                      const std::vector<Word>& changes, const std::string& what) {
    // Starts from the old values and overlays the changes, so an unlisted word must still hold its
    // old value. If an address is listed twice, the later value wins.
    std::map<std::uint32_t, std::uint32_t> expected = before;
    for (const Word& change : changes) {
      // Catches a case naming an address outside the snapshot, which would otherwise go unchecked.
      // ASSERT_TRUE leaves only this helper; the calling test goes on with its next case.
      ASSERT_TRUE(expected.count(change.address)) << what << ": 0x" << std::hex << change.address;
      expected[change.address] = change.value;
    }
    const std::map<std::uint32_t, std::uint32_t> actual = record_words();
    for (const auto& [address, value] : expected) {
      EXPECT_EQ(actual.at(address), value) << what << ": word 0x" << std::hex << address;
    }
  }

  // The order of these members matters. Families are declared before the registry that refers to
  // them, and the registry before router and dispatcher, so each is built after what it uses and
  // destroyed before it.
  fixtures::GuestMachine machine_;
  ScriptServers script_;
  ManagerOps manager_ops_;
  TextServers text_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  GuestCallDispatcher dispatcher_;
  IndexedScriptData sd_;
  std::uint32_t font_ = 0;
  std::uint32_t first_pen_ = 0;
  std::uint32_t second_pen_ = 0;
  std::uint32_t lists_[2] = {};
  std::uint32_t base_ = 0;
  std::uint32_t label_ = 0;
};

// One routed call with operands at the script's read pointer: what it returns, how many operand
// bytes it consumes and which record words it changes.
struct CommandCase {
  // Default values let a case name just the fields it needs. An empty prepare means the fixture's
  // state is used as it stands.
  std::string what = {};
  std::uint32_t target = 0;
  std::uint32_t a0 = 0;
  std::uint64_t a1 = 0, a2 = 0, a3 = 0;
  std::vector<std::uint8_t> operands = {};
  std::function<void()> prepare = {};
  std::uint64_t result = 0;
  // Compared through the script's read pointer, so reading too few or too many bytes fails even
  // when the record changes are right.
  std::uint32_t consumed = 0;
  // The read pointer is left out here; the loop adds it from consumed.
  std::vector<Word> changes = {};
};

// A margin or style code (a1) with its operands; result 0.
CommandCase code_case(std::string what, std::uint32_t routine, std::uint32_t code,
                      std::vector<std::uint8_t> operands, std::function<void()> prepare,
                      std::uint32_t consumed, std::vector<Word> changes) {
  // a0 keeps its default of 0 and the result is expected to be 0, so neither is a parameter.
  return {.what = std::move(what),
          .target = routine,
          .a1 = code,
          .operands = std::move(operands),
          .prepare = std::move(prepare),
          .consumed = consumed,
          .changes = std::move(changes)};
}
// A script command (a0 to a3 unused).
CommandCase command_case(std::string what, std::uint32_t routine,
                         std::vector<std::uint8_t> operands, std::function<void()> prepare,
                         std::uint64_t result, std::uint32_t consumed, std::vector<Word> changes) {
  return {.what = std::move(what),
          .target = routine,
          .operands = std::move(operands),
          .prepare = std::move(prepare),
          .result = result,
          .consumed = consumed,
          .changes = std::move(changes)};
}
// A method of a pen or the font object (a0 the record); it reads no operand.
CommandCase method_case(std::string what, std::uint32_t routine, std::uint32_t a0, std::uint64_t a1,
                        std::uint64_t a2, std::function<void()> prepare, std::uint64_t result,
                        std::vector<Word> changes) {
  // Operands stay empty and consumed stays 0, so the loop also checks that a method leaves the
  // read pointer alone.
  return {.what = std::move(what),
          .target = routine,
          .a0 = a0,
          .a1 = a1,
          .a2 = a2,
          .prepare = std::move(prepare),
          .result = result,
          .changes = std::move(changes)};
}

// Appends b to a by value, which lets a case join its own changes with those of synced().
std::vector<Word> with(std::vector<Word> a, const std::vector<Word>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs the routines one by one through the router and checks result, bytes consumed and the full
// set of record changes for each. Raw offsets such as first_pen_ + 4 state the layout
// independently of the named constants.
TEST_F(TextServersTest, CommandsAndCodesByGuestAddress) {
  const std::uint32_t m = kManager;
  const std::uint32_t sd = sd_.script_data;
  const std::uint32_t start = base_ + kOperandOffset;
  // The returned closure runs later, in the loop, so x and y are captured by value; references to
  // these parameters would dangle by then.
  const auto cursor_at = [this](std::uint32_t x, std::uint32_t y) {
    return [=, this] { place_cursor(x, y); };
  };
  // Presets one word that tells two outcomes apart. Size 99 before the operands {255, 0} shows
  // that size 0 stores the default 24, while 255 leaves the kind as it was. A wait record preset
  // to 1 shows that 0x12ACB0 really stores 0 there.
  const auto set = [this](std::uint32_t address, std::uint32_t value) {
    return [=, this] { ram().store32(address, value); };
  };
  // 40 lies right of and below the old margins 20 and 30. 16 is used for right and bottom margins,
  // where the stored limit is measured from the far edge: 640 - 16 = 624 and 448 - 16 = 432.
  const std::vector<std::uint8_t> op40 = big_endian(40, 4), op16 = big_endian(16, 4);
  // Reads as -1. As letter spacing it is stored unchanged, and so it is in a wait, except that
  // 0x12B028 puts the auto-advance wait in its place while auto-advance is active; an operand of 5
  // is kept even then.
  const std::vector<std::uint8_t> all_ones = big_endian(0xFFFFFFFF, 4);
  // Two 16-bit operands that separate signed from unsigned reading. 0x129998 adds them as -2 and
  // 3, taking (50, 60) to (48, 63); 0x129C98 stores them unsigned as the position (65534, 3).
  const std::vector<std::uint8_t> moves = {0xFF, 0xFE, 0x00, 0x03};
  // The operand bytes 10 20 30 fill the low three bytes from the lowest up, giving 0x302010, and
  // the top byte survives: 0x11223344 becomes 0x11302010. The second colour keeps its top byte too
  // and has the rest cleared. Both pens change alike.
  const std::vector<Word> colours = {{first_pen_ + 28, 0x11302010},
                                     {first_pen_ + 32, 0x55000000},
                                     {second_pen_ + 28, 0x99302010},
                                     {second_pen_ + 32, 0xDD000000}};
  // A left or top margin code moves a cursor standing at the old origin to the new one and clears
  // the word at +32. Elsewhere, the cursor moves only if the new margin has passed it: with margin
  // 40, x 10 becomes 40 while x 100 stays and the second pen is not synced.
  constexpr std::uint32_t kMargins = kControlCodeRoutine;
  // Style codes store the setting in the manager as well as applying it to the font object. Forms
  // can differ: for 'E' the manager keeps the raw byte 0xF0, while the pen gets it sign-extended,
  // 240 - 256 = -16. Codes without a handler read no operand, unlike an unknown margin code, which
  // still consumes four bytes.
  constexpr std::uint32_t kStyles = 0x12FA88;

  // The stub case passes '@' in a1, which would read nothing, so its effect proves that a3
  // supplies the code. In the skip cases 2 opens a run of two-byte characters, 3 closes it, and 7
  // outside a run ends the skip. For 2, 81 03, 07 40, 3, 7 the inner 3 and 7 belong to characters,
  // so seven bytes are consumed and the 9 stays unread.
  const CommandCase cases[] = {
      code_case(
          "']' with the cursor at the old origin", kMargins, ']', op40, cursor_at(20, 30), 4,
          with({{font_ + 16, 40}, {first_pen_ + 4, 40}, {first_pen_ + 8, 30}, {font_ + 32, 0}},
               synced(40, 30))),
      code_case("']' with the cursor elsewhere at x 100", kMargins, ']', op40, cursor_at(100, 60),
                4, {{font_ + 16, 40}}),
      code_case("']' with the cursor elsewhere at x 10", kMargins, ']', op40, cursor_at(10, 60), 4,
                with({{font_ + 16, 40}, {first_pen_ + 4, 40}}, synced(40, 60))),
      code_case("'a' with the cursor elsewhere at y 10", kMargins, 'a', op40, cursor_at(50, 10), 4,
                with({{font_ + 20, 40}, {first_pen_ + 8, 40}}, synced(50, 40))),
      code_case("'_' with 16", kMargins, '_', op16, nullptr, 4, {{font_ + 24, 624}}),
      code_case("'c' with 16", kMargins, 'c', op16, nullptr, 4, {{font_ + 28, 432}}),
      code_case("another margin code consumes its operand", kMargins, 'b', op16, nullptr, 4, {}),

      code_case("'E' with 0xF0", kStyles, 'E', {0xF0}, nullptr, 1,
                {{m + M::kRubyOffset, 0xF0}, {second_pen_ + 36, word(-16)}}),
      code_case("'A' with 5", kStyles, 'A', {5}, nullptr, 1,
                {{m + M::kTextSpeedSetting, 5},
                 {m + M::kFramesPerCharacter, 5},
                 {m + M::kTextSpeedCounter, 0}}),
      code_case("'T'", kStyles, 'T', all_ones, nullptr, 4,
                {{m + M::kLetterSpacing, 0xFFFFFFFF}, {first_pen_ + 20, 0xFFFFFFFF}}),
      code_case("'V'", kStyles, 'V', big_endian(9, 4), nullptr, 4,
                {{m + M::kLineSpacing, 9}, {first_pen_ + 24, 9}}),
      code_case(
          "'^' with the cursor at the old origin", kStyles, '^', op40, cursor_at(20, 30), 4,
          with({{m + M::kLeftMargin, 40}, {font_ + 16, 40}, {first_pen_ + 4, 40}, {font_ + 32, 0}},
               synced(40, 30))),
      code_case("'`' with 16", kStyles, '`', op16, nullptr, 4,
                {{m + M::kRightMargin, 16}, {font_ + 24, 624}}),
      code_case("'b' with 40, the cursor below it", kStyles, 'b', op40, nullptr, 4,
                {{m + M::kTopMargin, 40}, {font_ + 20, 40}}),
      code_case("'d' with 16", kStyles, 'd', op16, nullptr, 4,
                {{m + M::kBottomMargin, 16}, {font_ + 28, 432}}),
      code_case("a code below 'A' reads nothing", kStyles, '@', op40, nullptr, 0, {}),
      code_case("a code above 'd' reads nothing", kStyles, 'e', op40, nullptr, 0, {}),
      code_case("'B' reads nothing", kStyles, 'B', op40, nullptr, 0, {}),
      {.what = "a style code through its stub, the code in a3",
       .target = kStyleCodeStub,
       .a1 = '@',
       .a3 = 'V',
       .operands = big_endian(9, 4),
       .consumed = 4,
       .changes = {{m + M::kLineSpacing, 9}, {first_pen_ + 24, 9}}},

      method_case("0x111550 with a1 kept to 32 bits", 0x111550, m, 0x1'0000'0007, 0, nullptr, 0,
                  {{m + M::kFramesPerCharacter, 7}, {m + M::kTextSpeedCounter, 0}}),
      command_case("0x122BF0", 0x122BF0, {}, nullptr, 0, 0, {{m + M::kTextModeFlag, 1}}),
      command_case("0x122DA0", 0x122DA0, {}, nullptr, 0, 0,
                   {{m + M::kTextModeSecondFlag, 1}, {m + M::kTextModeFlag, 1}}),
      command_case("0x122DD0", 0x122DD0, {}, nullptr, 0, 0,
                   {{m + M::kTextModeSecondFlag, 1}, {m + M::kTextModeFlag, 1}}),
      command_case("0x127240", 0x127240, {3}, nullptr, 0, 1,
                   {{m + M::kFramesPerCharacter, 3}, {m + M::kTextSpeedCounter, 0}}),
      command_case("0x127240 through its stub", kTextSpeedStub, {3}, nullptr, 0, 1,
                   {{m + M::kFramesPerCharacter, 3}, {m + M::kTextSpeedCounter, 0}}),
      command_case("0x1284F8", 0x1284F8, big_endian(0x0102, 4), nullptr, 0, 4,
                   {{first_pen_ + 24, 0x0102}}),
      command_case("the skip over 2, 0x82, 0xA0, 3, 5, 7", 0x1287D0, {2, 0x82, 0xA0, 3, 5, 7, 9},
                   nullptr, 0, 6, {{m + M::kTextSkipFlag, 1}, {sd + SD::kReadPointer1, start}}),
      command_case("the skip passes over the byte after a run's character, even a 3", 0x1287D0,
                   {2, 0x81, 3, 7, 0x40, 3, 7, 9}, nullptr, 0, 7,
                   {{m + M::kTextSkipFlag, 1}, {sd + SD::kReadPointer1, start}}),
      command_case("0x128AF0", 0x128AF0, {1, 12}, nullptr, 0, 2,
                   {{first_pen_ + 16, 1}, {first_pen_ + 12, 12}}),
      command_case("0x128AF0 keeping the kind, with the default size", 0x128AF0, {255, 0},
                   set(first_pen_ + 12, 99), 0, 2, {{first_pen_ + 12, 24}}),
      command_case("0x129398 after a 0 and two skipped bytes", 0x129398,
                   {0, 0xEE, 0xEE, 0x10, 0x20, 0x30}, nullptr, 0, 6, colours),
      command_case("0x129398 after another byte", 0x129398, {5, 0x10, 0x20, 0x30}, nullptr, 0, 4,
                   colours),
      command_case("0x1296C0 moves by an unsigned byte", 0x1296C0, {0xF0}, nullptr, 0, 1,
                   with({{first_pen_ + 4, 290}}, synced(290, 60))),
      command_case("0x129998 with 0xFFFE and 0x0003", 0x129998, moves, nullptr, 0, 4,
                   with({{first_pen_ + 4, 48}, {first_pen_ + 8, 63}}, synced(48, 63))),
      command_case("0x129C98 with 0xFFFE and 0x0003", 0x129C98, moves, nullptr, 0, 4,
                   with({{first_pen_ + 4, 65534}, {first_pen_ + 8, 3}}, synced(65534, 3))),
      command_case("0x12ACB0", 0x12ACB0, all_ones, set(m + M::kWaitRecord, 1), 1, 4,
                   {{m + M::kWaitRecord, 0}, {m + M::kWaitRecord + 4, 0xFFFFFFFF}}),
      command_case("0x12B028 with -1, auto-advance off", 0x12B028, all_ones,
                   set(m + M::kAutoAdvanceWait, 90), 1, 4,
                   {{m + M::kWaitRecord, 1}, {m + M::kWaitRecord + 4, 0xFFFFFFFF}}),
      command_case("0x12B028 with -1, auto-advance on", 0x12B028, all_ones,
                   [this, m] {
                     // Both words are needed: the active flag selects the substitution and the
                     // wait supplies the 90 that replaces -1. The neighbouring case sets the wait
                     // alone and keeps -1.
                     ram().store32(m + M::kAutoAdvanceActive, 1);
                     ram().store32(m + M::kAutoAdvanceWait, 90);
                   },
                   1, 4, {{m + M::kWaitRecord, 1}, {m + M::kWaitRecord + 4, 90}}),
      command_case("0x12B028 with 5, auto-advance on", 0x12B028, big_endian(5, 4),
                   set(m + M::kAutoAdvanceActive, 1), 1, 4,
                   {{m + M::kWaitRecord, 1}, {m + M::kWaitRecord + 4, 5}}),

      method_case("0x1682D8 with a1 kept to 32 bits", 0x1682D8, first_pen_, 0x1'0000'0007, 0,
                  nullptr, 0, {{first_pen_ + 4, 7}}),
      method_case("0x1682E0", 0x1682E0, first_pen_, 8, 0, nullptr, 0, {{first_pen_ + 8, 8}}),
      method_case("0x1682E8", 0x1682E8, first_pen_, 0, 0, set(first_pen_ + 4, word(-3)), wide(-3),
                  {}),
      method_case("0x1682F0", 0x1682F0, first_pen_, 0, 0, nullptr, 60, {}),
      method_case("0x1682F8", 0x1682F8, first_pen_, wide(-5), 0, nullptr, 0,
                  {{first_pen_ + 4, 45}}),
      method_case("0x168308", 0x168308, first_pen_, 5, 0, nullptr, 0, {{first_pen_ + 8, 65}}),
      method_case("0x168330", 0x168330, second_pen_, 0, 0, nullptr, 1, {}),
      method_case("0x168338", 0x168338, second_pen_, 0, 0, nullptr, 12, {}),
      method_case("0x1686D8", 0x1686D8, second_pen_, 0, 0, nullptr, wide(-4), {}),
      method_case("0x169E58", 0x169E58, second_pen_, 9, 0, nullptr, 0, {{second_pen_ + 36, 9}}),
      method_case("0x169E68", 0x169E68, font_, 0, 0, nullptr, wide(-4), synced(50, 60)),
      method_case("0x16A8C8", 0x16A8C8, font_, 3, wide(-2), nullptr, wide(-4),
                  with({{first_pen_ + 4, 53}, {first_pen_ + 8, 58}}, synced(53, 58))),
      method_case("0x16A950", 0x16A950, font_, 3, 4, nullptr, wide(-4),
                  with({{first_pen_ + 4, 3}, {first_pen_ + 8, 4}}, synced(3, 4))),
      method_case("0x175F78", 0x175F78, 0, 0, 0, nullptr, 0, {}),
  };
  for (const CommandCase& c : cases) {
    // Destroyed at the end of each pass, which takes back operands, preparation and the routine's
    // writes together.
    GuestTransaction transaction(ram());
    put_operands(c.operands);
    if (c.prepare) c.prepare();
    // Taken after the preparation, so its stores count as the old state and not as changes made by
    // the call.
    const auto before = record_words();
    EXPECT_EQ(route(c.target, c.a0, c.a1, c.a2, c.a3), c.result) << c.what;
    std::vector<Word> changes = c.changes;
    // Added to every case, including those that consume nothing, for which the pointer must still
    // equal start.
    changes.push_back({sd + SD::kReadPointer0, start + c.consumed});
    expect_changes(before, changes, c.what);
  }
}

// The returned mark depends on the label's history bit alone. The flag becomes 1 only when the
// label is unmarked and no page hold is set, as the four combinations show.
TEST_F(TextServersTest, FontObjectResetReturnsTheMarkBitAndSetsTheUnmarkedPageFlag) {
  struct Case {
    bool marked;
    std::uint32_t page_hold;
    std::uint32_t mark;
    std::uint32_t flag;
  };
  const std::uint32_t m = kManager;
  for (const Case& c :
       {Case{false, 0, 0, 1}, Case{true, 0, 1, 0}, Case{false, 1, 0, 0}, Case{true, 1, 1, 0}}) {
    const std::string what =
        "marked " + std::to_string(c.marked) + ", page hold " + std::to_string(c.page_hold);
    GuestTransaction transaction(ram());
    set_label_marked(c.marked);
    // Each preset differs from the value the reset must leave. The flag starts at 7, so an
    // expected 0 or 1 has to be a real store, and the ruby offset 0x1F0 has a bit above its low
    // byte to show that only the byte 0xF0 is used, as -16.
    for (const Word& w : std::vector<Word>{{first_pen_ + FontPen::kKind, 1},
                                           {first_pen_ + FontPen::kSize, 12},
                                           {m + M::kPageHoldWord, c.page_hold},
                                           {m + M::kUnmarkedPageFlag, 7},
                                           {m + M::kLeftMargin, 40},
                                           {m + M::kRightMargin, 16},
                                           {m + M::kTopMargin, 50},
                                           {m + M::kBottomMargin, 16},
                                           {m + M::kLetterSpacing, 3},
                                           {m + M::kLineSpacing, 8},
                                           {m + M::kRubyOffset, 0x1F0}}) {
      ram().store32(w.address, w.value);
    }
    const auto before = record_words();
    EXPECT_EQ(route(0x12F1D0), c.mark) << what;
    // No pen position is listed: the cursor (50, 60) is already right of the new left margin 40
    // and below the new top margin 50, so applying the margins must not move it. Kind 0 and size
    // 24 are restored, and both glyph lists get the page alpha with their step stopped.
    expect_changes(before,
                   {{first_pen_ + 16, 0},
                    {first_pen_ + 12, 24},
                    {font_ + 16, 40},
                    {font_ + 24, 624},
                    {font_ + 20, 50},
                    {font_ + 28, 432},
                    {first_pen_ + 20, 3},
                    {first_pen_ + 24, 8},
                    {second_pen_ + 36, word(-16)},
                    {lists_[0] + GlyphList::kAlpha, fixtures::kPageAlphaValue},
                    {lists_[0] + GlyphList::kAlphaStep, 0},
                    {lists_[1] + GlyphList::kAlpha, fixtures::kPageAlphaValue},
                    {lists_[1] + GlyphList::kAlphaStep, 0},
                    {m + M::kUnmarkedPageFlag, c.flag}},
                   what);
  }
}

// Works on the image without an outer transaction first, so that the reset's own commit and
// rollback can be seen, and then nests it in a transaction of the caller.
TEST_F(TextServersTest, FontObjectResetCommitsItsOwnTransactionOnlyWhenNoneIsOpen) {
  ram().store32(kManager + M::kLeftMargin, 40);
  EXPECT_EQ(route(0x12F1D0), 0u);
  // The reset has closed the transaction it opened, and the two loads below show that its writes
  // were kept.
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_EQ(ram().load32(font_ + FontObject::kLeftMargin), 40u);
  EXPECT_EQ(ram().load32(kManager + M::kUnmarkedPageFlag), 1u);

  // A failure after the first writes leaves the image as it was.
  ram().store32(kManager + M::kLeftMargin, 44);
  // With no current label the mark lookup throws. The new margin 44 makes an earlier write differ
  // from the image, so a missing rollback would be noticed.
  ram().store32(sd_.script_data + SD::kCurrentLabel, SD::kNoLabel);
  const ImageSnapshot image(ram());
  EXPECT_EQ(outcome_of([&] { route(0x12F1D0); }),
            refusal<std::out_of_range>("script_data label ID outside the label table"));
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_TRUE(image.matches(ram()));

  // Inside an open transaction it joins it: the caller's rollback takes its writes back.
  ram().store32(sd_.script_data + SD::kCurrentLabel, label_);
  // Taken after the label is valid again and while the font object still holds margin 40, which is
  // the state the caller's rollback has to restore.
  const ImageSnapshot restored(ram());
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(route(0x12F1D0), 0u);
    // A joined reset must not commit or close the caller's transaction; otherwise the rollback at
    // the end of this scope would have nothing to undo.
    EXPECT_TRUE(ram().in_transaction());
    EXPECT_EQ(ram().load32(font_ + FontObject::kLeftMargin), 44u);
  }
  EXPECT_TRUE(restored.matches(ram()));
}

// Checks the exact exception of each refusal and that closing the transaction restores the image,
// whatever had been written before the throw.
TEST_F(TextServersTest, RefusalsRollTheOpenTransactionBack) {
  // A second registry lacking the manager family, sharing the fixture's dispatch table. Style code
  // 'E' then fails at the first manager getter it needs, and the message names that getter's
  // address.
  ReplacementFamilyRegistry no_manager_ops;
  script_.register_in(no_manager_ops);
  text_.register_in(no_manager_ops);
  StandardSourceCallRouter bare_router(no_manager_ops);
  const GuestCallDispatcher bare_dispatcher(machine_.table, DispatcherParts{&bare_router});

  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> call;
    Outcome outcome;
  };
  const Outcome missing_font = refusal<std::runtime_error>(kMissingFontObjectMessage);
  // The style code '@' is refused in this state too, although it normally does nothing, so the
  // font object is looked up before the code is examined.
  const auto no_font = [this] { ram().store32(kManager + M::kFontObject, 0); };
  // The lowest draw together with level 50 gets past the decision to replace the character, so the
  // call reaches the choice of a glyph in the font group.
  const auto with_lowest_draws = [this] {
    set_random_scale(kLowestDraws);
    ram().store32(kGarbleRecord + TextGarbleRecord::kEnabled, 1);
    ram().store32(kGarbleRecord + TextGarbleRecord::kActive, 1);
    ram().store32(kGarbleRecord + TextGarbleRecord::kLevel, kFloat50);
  };
  // Width checks on the driver entries come before the search for a translation: bad arguments get
  // their own message, valid ones reach the unknown-entry refusal. Characters must fit 16 bits, so
  // 0x10000 is the first value refused. The other arguments must be sign-extended 32-bit values:
  // 0x80000000 is one above the largest and 0xFFFFFFFF7FFFFFFF one below the smallest.
  const Case cases[] = {
      {"margin code without a font object", no_font, [this] { route(kControlCodeRoutine, 0, ']'); },
       missing_font},
      {"style code without a font object", no_font, [this] { route(0x12FA88, 0, 'E'); },
       missing_font},
      {"style code below 'A' without a font object", no_font, [this] { route(0x12FA88, 0, '@'); },
       missing_font},
      {"font-object reset without a font object", no_font, [this] { route(0x12F1D0); },
       missing_font},
      {"a pen class naming an unserved getter",
       [this] {
         // Pens read their position through getters named in their class record. Pointing the x
         // slot at an address no family serves makes the margin code fail while it is locating the
         // cursor.
         ram().store32(kOtherPenClass + FontPen::kXSlot, kUnservedGetter);
         ram().store32(first_pen_ + FontPen::kClass, kOtherPenClass);
       },
       [this] { route(kControlCodeRoutine, 0, ']'); },
       refusal<std::runtime_error>("Unrecovered font getter at source address 0x16a000")},
      {"an unserved manager getter", nullptr,
       [&] { bare_router.call(bare_dispatcher, ram(), 0x12FA88, 0, 'E', 0, 0, nullptr); },
       refusal<std::runtime_error>("Unrecovered source function 0x0010fb38")},
      {"0x16B910 with a1 = 0x10000", nullptr,
       [this] { route(TextDriverEntry::kUnitWidth, font_, 0x10000); },
       refusal<std::runtime_error>("16B910 requires original two-byte source unit")},
      {"0x16BE70 with a0 = 0x10000", nullptr,
       [this] { route(TextDriverEntry::kGlyphEntry, 0x10000, 0, 24); },
       refusal<std::runtime_error>("16BE70 requires original character and font field widths")},
      {"0x16BE70 with a1 = 0x80000000", nullptr,
       [this] { route(TextDriverEntry::kGlyphEntry, 0x8140, 0x8000'0000, 24); },
       refusal<std::runtime_error>("16BE70 requires original character and font field widths")},
      {"0x16BE70 with a2 below the signed words", nullptr,
       [this] { route(TextDriverEntry::kGlyphEntry, 0x8140, 0, 0xFFFF'FFFF'7FFF'FFFF); },
       refusal<std::runtime_error>("16BE70 requires original character and font field widths")},
      {"an empty font group after the level rose", with_lowest_draws,
       [this] {
         // Empties the group that matches the first pen's size. The level has already risen when
         // the glyph choice fails, so this case has a write for the rollback to undo.
         ram().store32(kFontAddress + FontDescriptor::kFirstGroup + FontGlyphGroup::kEntryCount, 0);
         route(TextDriverEntry::kGarble, kGarbleRecord, 0x889F, 0);
       },
       refusal<std::runtime_error>("16BDE0 unsupported empty font group")},
      {"the text driver, not yet translated", nullptr,
       [this] { route(TextDriverEntry::kTextDriver, kManager); },
       refusal<std::invalid_argument>("Unknown scenario return entry")},
      {"0x1326E0, not yet translated", nullptr,
       [this] { route(TextDriverEntry::kHorizontalSkip, kManager); },
       refusal<std::invalid_argument>("Unknown scenario return entry")},
      {"0x16B910, not yet translated", nullptr,
       [this] { route(TextDriverEntry::kUnitWidth, font_, 0x8140); },
       refusal<std::invalid_argument>("Unknown scenario return entry")},
      {"0x16BE70, not yet translated", nullptr,
       [this] { route(TextDriverEntry::kGlyphEntry, 0x8140, wide(-1), 24); },
       refusal<std::invalid_argument>("Unknown scenario return entry")},
  };
  for (const Case& c : cases) {
    // Taken outside the transaction and before the preparation, so the final comparison covers the
    // preparation's stores as well.
    const ImageSnapshot image(ram());
    {
      GuestTransaction transaction(ram());
      if (c.prepare) c.prepare();
      // outcome_of turns the exception into a value, so it does not leave the scope and the
      // transaction closes normally before the image is compared.
      EXPECT_EQ(outcome_of(c.call), c.outcome) << c.what;
    }
    EXPECT_TRUE(image.matches(ram())) << c.what;
  }
}

// Calls the families directly, past the router, to see their own answers. The exception types
// differ: the commands throw runtime_error and the driver entries invalid_argument.
TEST_F(TextServersTest, UnknownAddressesOfTheFamiliesAreRefused) {
  EXPECT_FALSE(text_.text_commands.handles(0x122C00));
  EXPECT_FALSE(text_.text_driver_entries.handles(0x1126E8));
  EXPECT_EQ(outcome_of([this] { text_.text_commands.call(native_call(0x122C00)); }),
            refusal<std::runtime_error>("Unported source text command"));
  EXPECT_EQ(outcome_of([this] { text_.text_driver_entries.call(native_call(0x1126E8)); }),
            refusal<std::invalid_argument>("Unrecovered text-driver source entry"));
}

// Puts a recording function behind the four entries and checks what each nested run receives:
// registers, services and the full 64-bit result.
TEST_F(TextServersTest, DriverEntriesRunTheirTranslationsNested) {
  for (const std::uint32_t entry : {TextDriverEntry::kTextDriver, TextDriverEntry::kHorizontalSkip,
                                    TextDriverEntry::kUnitWidth, TextDriverEntry::kGlyphEntry}) {
    machine_.table.add(entry, nested_target);
  }
  // Two backends, told apart by address, show whether the nested run got the caller's or the one
  // given explicitly.
  FrameGlyphs caller_backend, driver_backend;
  SourceServices caller;
  caller.text_backend = &caller_backend;
  caller.task_heap = 0x1000200;

  // The text driver: a0 only, under a copy of the services that carries the backend given.
  const RoutedCall via = native_call(TextDriverEntry::kTextDriver);
  // The arguments 5 and 6 must not arrive: the driver takes a0 alone, so the recorded a1 to a3 are
  // all zero.
  EXPECT_EQ(run_text_driver_entry(via, TextDriverEntry::kTextDriver, kManager, 5, 6, &caller,
                                  &driver_backend),
            kNestedResult);
  EXPECT_EQ(nested_seen.pc, TextDriverEntry::kTextDriver);
  EXPECT_EQ(nested_seen.a[0], kManager);
  EXPECT_EQ(nested_seen.a[1] | nested_seen.a[2] | nested_seen.a[3], 0u);
  ASSERT_NE(nested_seen.services, nullptr);
  // The driver must see a separate object. Changing the backend in the caller's services would
  // outlast the call, which is why the caller's pointer is checked again below.
  EXPECT_NE(nested_seen.services, &caller);
  EXPECT_EQ(nested_seen.copy.text_backend, &driver_backend);
  EXPECT_EQ(nested_seen.copy.task_heap, 0x1000200u);
  EXPECT_EQ(caller.text_backend, &caller_backend);

  // Without caller services a default set is made, so the backend still arrives and the task heap
  // is 0.
  EXPECT_EQ(run_text_driver_entry(via, TextDriverEntry::kTextDriver, kManager, 0, 0, nullptr,
                                  &driver_backend),
            kNestedResult);
  ASSERT_NE(nested_seen.services, nullptr);
  EXPECT_EQ(nested_seen.copy.text_backend, &driver_backend);
  EXPECT_EQ(nested_seen.copy.task_heap, 0u);

  // The family hands the driver the backend of the call's services.
  {
    RoutedCall routed = native_call(TextDriverEntry::kTextDriver);
    routed.args.a0 = kManager;
    routed.args.services = &caller;
    EXPECT_EQ(text_.text_driver_entries.call(routed), kNestedResult);
    EXPECT_EQ(nested_seen.copy.text_backend, &caller_backend);
  }

  // The other three: a0 to a2 and a3 = 0, under the caller's services.
  struct Case {
    std::uint32_t entry;
    std::uint32_t a0;
    std::uint64_t a1, a2;
  };
  // The values sit at the accepted limits: 0xFFFF for a 16-bit character, -1 and 0x7FFFFFFF for
  // the signed words. via still names the text driver, so the recorded pc shows that the entry
  // argument decides which routine runs.
  for (const Case& c : {Case{TextDriverEntry::kHorizontalSkip, kManager, 2, 3},
                        Case{TextDriverEntry::kUnitWidth, font_, 0xFFFF, 7},
                        Case{TextDriverEntry::kGlyphEntry, 0xFFFF, wide(-1), 0x7FFF'FFFF}}) {
    EXPECT_EQ(run_text_driver_entry(via, c.entry, c.a0, c.a1, c.a2, &caller, &driver_backend),
              kNestedResult);
    EXPECT_EQ(nested_seen.pc, c.entry);
    EXPECT_EQ(nested_seen.a[0], c.a0);
    EXPECT_EQ(nested_seen.a[1], c.a1);
    EXPECT_EQ(nested_seen.a[2], c.a2);
    EXPECT_EQ(nested_seen.a[3], 0u);
    EXPECT_EQ(nested_seen.services, &caller);
  }
}

// Checks the returned character, the level and the replacement count. The level rises by 2.5 per
// active call up to 100, and the draw is compared with the level before the rise: the highest draw
// keeps the character at 99, although the level ends at 100, and replaces it when the level was
// already 100.
TEST_F(TextServersTest, GarbleKeepsOrReplacesTheCharacter) {
  struct Case {
    const char* what;
    std::uint32_t enabled, active;
    std::uint32_t level;
    std::uint32_t scale;
    // Selects the pen whose size picks the font group: 0 for the first pen, 1 for the ruby pen.
    std::uint64_t layer;
    std::uint32_t pen_size;
    std::uint16_t result;
    std::uint32_t level_after;
    std::uint32_t replaced_after;
  };
  const std::uint16_t code = 0x889F;
  // A replacement on layer 0 raises the count from 5 to 6, while one on layer 1 leaves it at 5. If
  // no group has the pen's size, as with 16, the result is 0x8140 and still counts as a
  // replacement.
  const Case cases[] = {
      {"enable word +4 clear", 0, 1, kFloat50, kLowestDraws, 0, 24, code, kFloat50, 5},
      {"enable word +8 clear", 1, 0, kFloat50, kLowestDraws, 0, 24, code, kFloat50, 5},
      {"a level of 0 keeps the character", 1, 1, 0, kLowestDraws, 0, 24, code, kFloat2_5, 5},
      {"a draw above the level keeps it", 1, 1, kFloat50, kHighestDraws, 0, 24, code, kFloat52_5,
       5},
      {"the level stops at the limit", 1, 1, kFloat99, kHighestDraws, 0, 24, code, kFloat100, 5},
      {"a draw at the level takes the group's last glyph", 1, 1, kFloat100, kHighestDraws, 0, 24,
       FontResourceBuilder::glyph_code(0, 2), kFloat100, 6},
      {"the ruby pen's group, its first glyph", 1, 1, kFloat50, kLowestDraws, 1, 24,
       FontResourceBuilder::glyph_code(1, 0), kFloat52_5, 5},
      {"no group of the pen's size", 1, 1, kFloat50, kLowestDraws, 0, 16, 0x8140, kFloat52_5, 6},
  };
  for (const Case& c : cases) {
    GuestTransaction transaction(ram());
    ram().store32(kGarbleRecord + TextGarbleRecord::kEnabled, c.enabled);
    ram().store32(kGarbleRecord + TextGarbleRecord::kActive, c.active);
    ram().store32(kGarbleRecord + TextGarbleRecord::kLevel, c.level);
    ram().store32(kGarbleRecord + TextGarbleRecord::kReplacedCount, 5);
    ram().store32(first_pen_ + FontPen::kSize, c.pen_size);
    set_random_scale(c.scale);
    // Read after the setup and before the call, to tell whether the call drew from the generator.
    const std::uint32_t index = ram().load32(GuestRandomState::kIndex);
    // Bit 16 is set above the character, and the expected results fit 16 bits, so a kept character
    // must come back without that bit.
    EXPECT_EQ(route(TextDriverEntry::kGarble, kGarbleRecord, 0x1'0000 | code, c.layer), c.result)
        << c.what;
    EXPECT_EQ(ram().load32(kGarbleRecord + TextGarbleRecord::kLevel), c.level_after) << c.what;
    EXPECT_EQ(ram().load32(kGarbleRecord + TextGarbleRecord::kReplacedCount), c.replaced_after)
        << c.what;
    // With either enable word clear the routine must return before drawing, since an extra draw
    // would shift later random results. The other cases leave the index unchecked.
    if (c.enabled == 0 || c.active == 0) {
      EXPECT_EQ(ram().load32(GuestRandomState::kIndex), index) << c.what;
    }
    // The generator's lock has to be free again on the keeping, replacing and disabled paths
    // alike.
    EXPECT_EQ(ram().load32(kGuestRandomLock.address + GuestLockRecord::kOwner),
              GuestLockRecord::kFree)
        << c.what;
  }
}

// Both ends of the range can be drawn: scale 1.0 gives the upper bound -2 and scale 0 the lower
// bound -5.
TEST_F(TextServersTest, RandomIntegerEntryDrawsFromTheGuestGenerator) {
  GuestTransaction transaction(ram());
  set_random_scale(kHighestDraws);
  // The lower bound travels as a 32-bit word in a0, yet results come back sign-extended to 64
  // bits, hence word() for the argument and wide() for the expectation.
  EXPECT_EQ(route(TextDriverEntry::kRandomInteger, word(-5), wide(-2)), wide(-2));
  set_random_scale(kLowestDraws);
  EXPECT_EQ(route(TextDriverEntry::kRandomInteger, word(-5), wide(-2)), wide(-5));
  EXPECT_EQ(ram().load32(kGuestRandomLock.address + GuestLockRecord::kOwner),
            GuestLockRecord::kFree);
}

}  // namespace
}  // namespace hq7
