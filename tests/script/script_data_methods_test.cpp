/*
 * Checks the script data methods by calling them at their guest entry addresses and comparing the
 * returned value, the guest memory they change, or the message they refuse with. The fixture puts
 * one indexed scenario into guest RAM, and most calls are table rows whose setup, arguments and
 * checks are closures that wait until the row runs. A shared runner executes a row natively and,
 * where a translation is registered, again as translated code from the same starting state.
 * Sequences whose effects must carry over, range refusals and routing through the family registry
 * call the entries directly instead.
 */
#include "script/script_data_methods.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"
#include "script/script_families.h"
#include "script/script_index.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::IndexedScriptData;
using fixtures::label_bucket;
using fixtures::message_of;
using fixtures::name_in_bucket;
using fixtures::read_guest_text;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::write_guest_text;
using S = ScriptDataRecord;

// A single buffer takes the text of each name() call, so one guest call can use only one name.
// kOut is the first of two adjacent output words: the block lands at kOut and the label at kOut +
// 4.
constexpr std::uint32_t kNames = 0x210000;
constexpr std::uint32_t kOut = 0x220000;

// Block 0 code: a 4-byte number 0x80000001, a zero byte, 0xAA 0xBB, the text "hi", an empty text.
const std::vector<std::uint8_t> kCode0 = {0x80, 0x00, 0x00, 0x01, 0x00, 0xAA, 0xBB, 'h',
                                          'i',  0x00, 0x00, 0x05, 0x06, 0x07, 0x08, 0x09};

// A second label of block 1 that the game's hash files in the chain of "far".
const std::string kFarChainMate =
    name_in_bucket([](std::uint32_t bucket) { return bucket == label_bucket("far"); });

// One ScriptData, the methods' translations, and a transaction per case that is rolled back.
class ScriptDataMethodsTest : public testing::Test {
 protected:
  ScriptDataMethodsTest() {
    // Has to come before run_cases looks entries up: with an empty table the translated pass would
    // skip its rows, and the tests would still pass on the native results alone.
    register_script_data(machine_.table);
    // The targets of block 0 sit on items of kCode0: "_anon" on the zero byte at 4, "next" on the
    // text "hi" at 7, "AB01" on the empty text at 10. In block 1 "far" and its chain mate share a
    // bucket, so looking up both forces one of the walks past the first record of the chain.
    const auto scenario =
        ScenarioLinkBuilder()
            .block(ScrBlockBuilder()
                       .label("start", 0)
                       .label("_anon", 4)
                       .label("next", 7)
                       .label("AB01", 10)
                       .code(kCode0))
            .block(ScrBlockBuilder().label("other", 0).label("far", 2).label(kFarChainMate, 3))
            .build();
    sd_ = IndexedScriptData::build(ram(), scenario);
    s_ = sd_.script_data;
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t id(std::uint32_t block, const std::string& name) {
    return sd_.label_id(ram(), block, name);
  }
  // Overwrites the previous name at the moment of the call. Inside an arguments closure that is
  // within the row's transaction; inside a v0 expression, as in the "bucket" row, it is while the
  // list is still being built.
  std::uint32_t name(const std::string& text) {
    write_guest_text(ram(), kNames, text);
    return kNames;
  }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(s_ + offset); }
  // A label owns two consecutive words, 8 bytes, in the history table, so the entry of label 3
  // starts at byte 24.
  std::uint32_t entry(std::uint32_t label) { return sd_.history_table + 8 * label; }
  // The label table holds one 4-byte record address per ID. In a record the name text starts at
  // byte 8, which is why the rows below expect record(x) + 8 for a name.
  std::uint32_t record(std::uint32_t label) {
    return ram().load32(word(S::kLabelTable) + 4 * label);
  }

  // v0 is computed when the row is built, before any row runs, so it may depend only on what the
  // fixture has set up. Whatever depends on the row's own changes belongs in prepare, arguments or
  // check, which run inside the row's transaction.
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::function<void()> prepare;
    std::function<std::vector<std::uint64_t>()> arguments;
    // Compared at its full 64 bits, so a 32-bit result that the method sign-extends must be
    // written with its upper half, as in 0xFFFFFFFF80000001.
    std::uint64_t v0;
    std::function<void()> check;
    // Set for a refusal: its message, in place of v0 and check.
    const char* message = nullptr;
  };

  // Runs each case natively and, for the methods that are also translated, as translated code:
  // both must give the case's result and effects, or refuse with the case's message.
  void run_cases(std::vector<Case> cases) {
    for (Case& c : cases) {
      for (const bool translated : {false, true}) {
        // An entry without a registered translation still gets its native run; only the second
        // pass is left out.
        if (translated && machine_.table.find(c.entry) == nullptr) continue;
        SCOPED_TRACE(std::string(c.what) + (translated ? " (translated)" : " (native)"));
        // Opened before prepare, so the setup is undone together with the effects of the call, and
        // the translated pass starts from the same memory as the native one.
        GuestTransaction transaction(ram());
        if (c.prepare) c.prepare();
        std::vector<std::uint64_t> a = c.arguments ? c.arguments() : std::vector<std::uint64_t>{};
        // Pads with zeros, so a row may give fewer than three arguments or none, and a[0] to a[2]
        // can be read below without a size check.
        a.resize(3, 0);
        // Both forms receive the ScriptData address as the first guest argument, ahead of the
        // row's own three. The call is wrapped so that it runs only where its result or its
        // refusal is examined.
        const auto run = [&] {
          return translated ? NestedGuestCall(machine_.dispatcher(), ram(), c.entry, s_, a[0], a[1],
                                              a[2], nullptr)
                            : run_script_data_entry(ram(), c.entry, s_, a[0], a[1], a[2]);
        };
        // A refusal row is judged by its message alone; its v0 and check are placeholders that are
        // not looked at.
        if (c.message != nullptr) {
          EXPECT_EQ(message_of([&] { run(); }), c.message);
        } else {
          EXPECT_EQ(run(), c.v0);
          // Must run before the rollback, since it reads the guest words that the call has just
          // changed.
          if (c.check) c.check();
        }
        transaction.rollback();
      }
    }
  }

  std::vector<std::uint64_t> args(std::uint64_t a1 = 0, std::uint64_t a2 = 0,
                                  std::uint64_t a3 = 0) {
    return {a1, a2, a3};
  }

  GuestMachine machine_;
  IndexedScriptData sd_;
  std::uint32_t s_ = 0;
};

TEST_F(ScriptDataMethodsTest, ReadPointersByGuestAddress) {
  const std::uint32_t base = sd_.bases[0];
  // The offset is captured by value because the returned closure runs long after p0_at has
  // returned; a reference to the parameter would dangle by then.
  const auto p0_at = [&](std::uint32_t offset) {
    return [this, base, offset] { ram().store32(s_ + S::kReadPointer0, base + offset); };
  };
  const auto p0_is = [&](std::uint32_t offset) {
    return [this, base, offset] { EXPECT_EQ(word(S::kReadPointer0), base + offset); };
  };
  const auto p1_is = [&](std::uint32_t offset) {
    return [this, base, offset] { EXPECT_EQ(word(S::kReadPointer1), base + offset); };
  };
  // Bytes shift in most significant first and 32 bits are kept: four give 0x80000001,
  // sign-extended, and a fifth pushes the 0x80 out and leaves 0x100. The prefix entry moves by 3
  // over a zero byte (4 to 7) and by 1 over any other tested byte (0 to 1), and returns the new
  // offset. The text entry returns the start address and stops behind the terminator: 7 plus two
  // letters plus one is 10.
  run_cases({
      {"four bytes", 0x10D5D8, nullptr, [&] { return args(4); }, 0xFFFFFFFF80000001, p0_is(4)},
      {"five bytes", 0x10D5D8, nullptr, [&] { return args(5); }, 0x100, p0_is(5)},
      {"no bytes", 0x10D5D8, nullptr, [&] { return args(0); }, 0, p0_is(0)},
      {"P1 two bytes", 0x10D6C8, nullptr, [&] { return args(2); }, 0x8000, p1_is(2)},
      {"advance P0", 0x10D610, nullptr, [&] { return args(6); }, 6, p0_is(6)},
      {"advance P1", 0x10D788, nullptr, [&] { return args(3); }, 3, p1_is(3)},
      {"prefix over zero", 0x10D638, p0_at(4), nullptr, 7, p0_is(7)},
      {"prefix over non-zero", 0x10D638, nullptr, nullptr, 1, p0_is(1)},
      {"text", 0x10D680, p0_at(7), nullptr, base + 7, p0_is(10)},
      {"empty text", 0x10D680, p0_at(10), nullptr, base + 10, p0_is(11)},
      {"set P0", 0x10D700, nullptr, [&] { return args(5); }, 0, p0_is(5)},
      {"set P1", 0x10D7B0, nullptr, [&] { return args(5); }, 0, p1_is(5)},
      {"get P0", 0x10D720, p0_at(9), nullptr, base + 9, nullptr},
      {"sync P1", 0x10D728, p0_at(9), nullptr, 0, p1_is(9)},
  });
}

TEST_F(ScriptDataMethodsTest, BlocksAndLabelsByGuestAddress) {
  // Builds a check for where a move or jump must end: the block number, and read pointer 0 as that
  // block's code base plus the offset. It returns a closure, so a check that needs more than this
  // calls it with a second pair of parentheses.
  const auto at = [this](std::uint32_t block, std::uint32_t offset) {
    return [this, block, offset] {
      EXPECT_EQ(word(S::kCurrentBlock), block);
      EXPECT_EQ(word(S::kReadPointer0), sd_.bases[block] + offset);
    };
  };
  const std::uint32_t next = id(0, "next");
  const std::uint32_t far = id(1, "far");
  // Option and argument numbers are mapped to block numbers by a fixed start: option 2 opens block
  // 34, so options begin at 32, and argument 1 opens block 43, so arguments begin at 42. Argument
  // slots are 16 bytes apart from byte 228 of the header, which puts slot 3 at 228 + 48.
  run_cases({
      {"set block", 0x10D738, nullptr, [&] { return args(1); }, 0,
       [&] { EXPECT_EQ(word(S::kCurrentBlock), 1u); }},
      {"get block", 0x10D740, [&] { ram().store32(s_ + S::kCurrentBlock, 1); }, nullptr, 1,
       nullptr},
      {"get label", 0x10D748, [&] { ram().store32(s_ + S::kCurrentLabel, next); }, nullptr, next,
       nullptr},
      {"label name", 0x10D750, [&] { ram().store32(s_ + S::kCurrentLabel, next); }, nullptr,
       record(next) + 8, [&] { EXPECT_EQ(read_guest_text(ram(), record(next) + 8), "next"); }},
      {"set label", 0x10D780, nullptr, [&] { return args(far); }, 0,
       [&] { EXPECT_EQ(word(S::kCurrentLabel), far); }},
      {"option block", 0x10D7D0, nullptr, [&] { return args(2); }, 0, at(34, 0)},
      {"argument block", 0x10D800, nullptr, [&] { return args(1); }, 0, at(43, 0)},
      {"move", 0x10D830, nullptr, [&] { return args(1, 2); }, 0, at(1, 2)},
      {"jump by ID", 0x10DAF0, nullptr, [&] { return args(0, next); }, 7,
       [&] {
         at(0, 7)();
         // A jump by ID returns the target offset, 7, and makes the label current. The jump by
         // name to "far" in the next row returns the label ID instead.
         EXPECT_EQ(word(S::kCurrentLabel), next);
       }},
      {"jump by name", 0x10DB48, nullptr, [&] { return args(1, name("far")); }, far,
       [&] {
         at(1, 2)();
         EXPECT_EQ(word(S::kCurrentLabel), far);
       }},
      {"jump to an anonymous label", 0x10DB48, nullptr, [&] { return args(0, name("_anon")); }, 4,
       [&] {
         at(0, 4)();
         // An anonymous label does not become the current label. The result is its target offset,
         // 4, where a named label would give its ID.
         EXPECT_EQ(word(S::kCurrentLabel), S::kNoLabel);
       }},
      {"record", 0x10F898, nullptr, [&] { return args(far); }, record(far), nullptr},
      {"record by name", 0x10F820, nullptr, [&] { return args(1, name("other")); },
       record(id(1, "other")), nullptr},
      {"record by name along a chain", 0x10F820, nullptr, [&] { return args(1, name("far")); },
       record(far), nullptr},
      {"record by name, its chain mate", 0x10F820, nullptr,
       [&] { return args(1, name(kFarChainMate)); }, record(id(1, kFarChainMate)), nullptr},
      {"record name", 0x10FA68, nullptr, [&] { return args(far); }, record(far) + 8, nullptr},
      {"target", 0x10FA28, nullptr, [&] { return args(next); }, 7, nullptr},
      {"target by name", 0x10FA48, nullptr, [&] { return args(1, name("far")); }, 2, nullptr},
      {"ID by name", 0x10FA88, nullptr, [&] { return args(0, name("next")); }, next, nullptr},
      {"bucket", 0x10F628, nullptr, [&] { return args(name("far")); },
       label_hash_bucket(ram(), name("far")), nullptr},
      {"argument slot", 0x10D3E8, nullptr, [&] { return args(3); }, s_ + 228 + 48, nullptr},
      {"empty method", 0x10DAE8, nullptr, nullptr, 0, nullptr},
      {"clear word 360", 0x10FAB8, [&] { ram().store32(s_ + 360, 9); }, nullptr, 0,
       [&] { EXPECT_EQ(word(360), 0u); }},
      {"get word 360", 0x10FAC0, [&] { ram().store32(s_ + 360, 9); }, nullptr, 9, nullptr},
      {"set word 360", 0x10FAC8, nullptr, [&] { return args(4); }, 0,
       [&] { EXPECT_EQ(word(360), 4u); }},
  });
}

TEST_F(ScriptDataMethodsTest, LabelVariablesByGuestAddress) {
  const std::uint32_t start = id(0, "start");
  const std::uint32_t next = id(0, "next");
  const std::uint32_t far = id(1, "far");
  // Needed by the rows that mark the current label: those entries take no label argument and read
  // the ID from this header word.
  const auto current = [this, next] { ram().store32(s_ + S::kCurrentLabel, next); };
  // Word 0 keeps the label of link A in bits 0 to 13, the label of link B in bits 14 to 27 and
  // flags from bit 28 up. The block of link A is in the low 5 bits of word 1, whose bit 24 is a
  // flag.
  const auto w0 = [this](std::uint32_t label) { return ram().load32(entry(label)); };
  const auto w1 = [this](std::uint32_t label) { return ram().load32(entry(label) + 4); };
  const auto outs_are = [this](std::uint32_t block, std::uint32_t label) {
    return [this, block, label] {
      EXPECT_EQ(ram().load32(kOut), block);
      EXPECT_EQ(ram().load32(kOut + 4), label);
    };
  };
  const auto link_a_of_next = [this, next] {
    write_label_link(ram(), s_, next, 1, 3, LabelLink::kA);
  };
  // A fresh entry reads 0x0FFFFFFF and 0x00FFFFFF: link fields all ones, flags clear. An unset
  // link therefore reads as block 31 and label 0x3FFF with result 0, and setting bit 31 alone
  // gives 0x8FFFFFFF.
  run_cases({
      {"entry", 0x10E630, nullptr, [&] { return args(far); }, entry(far), nullptr},
      {"saved entry", 0x10E640, nullptr, [&] { return args(far, 2); },
       sd_.saved_tables[2] + 8 * far, nullptr},
      {"set link A", 0x10E878, nullptr, [&] { return args(next, 0x21, 0x4003); }, entry(next),
       [&] {
         // Arguments are cut to their field width. Label 0x4003 keeps 14 bits and becomes 3, so
         // 0x0FFFFFFF turns into 0x0FFFC003; block 0x21 keeps 5 bits and becomes 1, so 0x00FFFFFF
         // turns into 0x00FFFFE1. The neighbouring bits must survive.
         EXPECT_EQ(w0(next), 0x0FFFC003u);
         EXPECT_EQ(w1(next), 0x00FFFFE1u);
       }},
      {"fresh link A", 0x10E8D8, nullptr, [&] { return args(next, kOut, kOut + 4); }, 0,
       outs_are(31, 0x3FFF)},
      {"link A", 0x10E8D8, link_a_of_next, [&] { return args(next, kOut, kOut + 4); }, 1,
       outs_are(1, 3)},
      {"link A set", 0x10E9D8, link_a_of_next, [&] { return args(next); }, 1, nullptr},
      {"fresh link B", 0x10E748, nullptr, [&] { return args(next, kOut, kOut + 4); }, 0,
       outs_are(31, 0x3FFF)},
      {"set link B fills the cache", 0x10E658,
       [&] { write_label_link(ram(), s_, far, 1, 2, LabelLink::kB); },
       [&] { return args(far, 0, 5); }, 1,
       [&] {
         // The cache receives the link as it was before the call, block 1 and label 2, while the
         // table takes the new one, block 0 and label 5. Saving must therefore precede the
         // overwrite. In the "cache hit" row the saved link is a fresh one, so the result 1
         // reports that the label matched, not that a link was set.
         EXPECT_EQ(word(S::kCachedLabel), far);
         EXPECT_EQ(word(S::kLinkCacheValid), 1u);
         EXPECT_EQ(word(S::kCachedLinkBlock), 1u);
         EXPECT_EQ(word(S::kCachedLinkLabel), 2u);
         EXPECT_EQ(read_label_link(ram(), s_, far, 0, 0, LabelLink::kB), 1u);
         EXPECT_EQ((w0(far) >> 14) & 0x3FFF, 5u);
       }},
      {"cache hit", 0x10E708, [&] { run_script_data_entry(ram(), 0x10E658, s_, far, 0, 5); },
       [&] { return args(far, kOut, kOut + 4); }, 1, outs_are(31, 0x3FFF)},
      {"cache miss", 0x10E708, [&] { run_script_data_entry(ram(), 0x10E658, s_, far, 0, 5); },
       [&] { return args(far + 1, kOut, kOut + 4); }, 0, outs_are(0, 0)},
      {"way back unset", 0x10EE18, nullptr, [&] { return args(name("next")); }, 0, nullptr},
      {"way back", 0x10EE18, [&] { write_label_link(ram(), s_, next, 0, start, LabelLink::kA); },
       [&] { return args(name("next")); }, record(start) + 8, nullptr},
      {"mark current bit 31", 0x10EDC0, current, nullptr, entry(next),
       [&] { EXPECT_EQ(w0(next), 0x8FFFFFFFu); }},
      {"bit 31", 0x10EDF0, [&] { set_label_variable_bits(ram(), s_, far, 0, 1u << 31); },
       [&] { return args(far); }, 1, nullptr},
      {"mark bit 29", 0x10EEA0, nullptr, [&] { return args(far); }, entry(far),
       [&] { EXPECT_EQ(w0(far), 0x2FFFFFFFu); }},
      {"mark current bit 30", 0x10EED0, current, nullptr, entry(next),
       [&] { EXPECT_EQ(w0(next), 0x4FFFFFFFu); }},
      {"mark bit 30", 0x10EEE8, nullptr, [&] { return args(far); }, entry(far),
       [&] { EXPECT_EQ(w0(far), 0x4FFFFFFFu); }},
      {"bit 30", 0x10EF18, nullptr, [&] { return args(far); }, 0, nullptr},
      {"mark current bit 24", 0x10EF48, current, nullptr, entry(next),
       [&] { EXPECT_EQ(w1(next), 0x01FFFFFFu); }},
      {"mark bit 24", 0x10EF60, nullptr, [&] { return args(far); }, entry(far),
       [&] { EXPECT_EQ(w1(far), 0x01FFFFFFu); }},
      {"bit 24", 0x10EF90, [&] { set_label_variable_bits(ram(), s_, far, 1, 1u << 24); },
       [&] { return args(far); }, 1, nullptr},
      {"bit 24 by name", 0x10EFC0, [&] { set_label_variable_bits(ram(), s_, far, 1, 1u << 24); },
       [&] { return args(1, name("far")); }, 1, nullptr},
      {"bit 28", 0x10EFF0, [&] { set_label_variable_bits(ram(), s_, far, 0, 1u << 28); },
       [&] { return args(far); }, 1, nullptr},
      {"bit 28 by name", 0x10F018, nullptr, [&] { return args(1, name("far")); }, 0, nullptr},
      {"left and marked", 0x10DC30,
       [&] { set_label_variable_bits(ram(), s_, far, 0, (1u << 31) | (1u << 28)); },
       [&] { return args(far); }, 1, nullptr},
      {"left at gate", 0x10DC30,
       [&] {
         // The same two flags gave 1 in the row before; adding bit 24 of word 1 is enough to turn
         // the result into 0.
         set_label_variable_bits(ram(), s_, far, 0, (1u << 31) | (1u << 28));
         set_label_variable_bits(ram(), s_, far, 1, 1u << 24);
       },
       [&] { return args(far); }, 0, nullptr},
  });
}

// Runs outside run_cases because each push, restore and drop builds on the depth that the previous
// call left.
TEST_F(ScriptDataMethodsTest, SavedTablesPushRestoreAndRefuseAFourthPush) {
  const std::uint32_t far = id(1, "far");
  GuestTransaction transaction(ram());
  for (std::uint32_t depth = 0; depth < 3; ++depth) {
    set_label_variable_bits(ram(), s_, far, 0, 1u << depth);
    // A push returns the depth it found, which is also the index of the saved table it fills: 0,
    // 1, 2. The third one leaves the depth at 3, the highest accepted value.
    EXPECT_EQ(run_script_data_entry(ram(), 0x10F070, s_), depth);
    EXPECT_EQ(ram().load32(sd_.saved_tables[depth] + 8 * far), 0x0FFFFFFFu | ((2u << depth) - 1));
  }
  // Remembered so that a refused fourth push can be shown to leave this low guest word, as well as
  // the depth, as it was.
  const std::uint32_t low_page = ram().load32(4);
  EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), 0x10F070, s_); }),
            "script_data save depth full: three saved label tables in use");
  EXPECT_EQ(ram().load32(4), low_page);
  EXPECT_EQ(word(S::kSaveDepth), 3u);

  set_label_variable_bits(ram(), s_, far, 0, 1u << 20);
  // Restoring lowers the depth first to 2 and takes table 2, the last one filled. It returns the
  // address of the live table.
  EXPECT_EQ(run_script_data_entry(ram(), 0x10F0C0, s_), sd_.history_table);
  EXPECT_EQ(word(S::kSaveDepth), 2u);
  EXPECT_EQ(ram().load32(entry(far)), 0x0FFFFFFFu);  // table 2's copy, without bit 20
  // This entry also lowers the depth by one but returns 0, so two calls go from 2 to 0. At 0 it is
  // refused with the same message as a restore.
  EXPECT_EQ(run_script_data_entry(ram(), 0x10F100, s_), 0u);
  EXPECT_EQ(run_script_data_entry(ram(), 0x10F100, s_), 0u);
  EXPECT_EQ(word(S::kSaveDepth), 0u);
  EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), 0x10F0C0, s_); }),
            "script_data save depth empty: no saved label table");
  EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), 0x10F100, s_); }),
            "script_data save depth empty: no saved label table");
  // A depth that no sequence of pushes can reach gets the range message, not the "full" one, so a
  // corrupt word is told apart from three tables in use.
  ram().store32(s_ + S::kSaveDepth, 7);
  EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), 0x10F070, s_); }),
            "script_data save depth outside 0..3");
}

// The game's walk of a bucket chain has no end test; both forms stop at a missing label instead.
TEST_F(ScriptDataMethodsTest, LabelLookupRefusesWhatTheBlockDoesNotHold) {
  // The labels of block 1 occupy only the buckets of "other" and "far", so a name hashed to
  // another bucket meets a null bucket there.
  const std::string in_empty_bucket = name_in_bucket([](std::uint32_t bucket) {
    return bucket != label_bucket("other") && bucket != label_bucket("far");
  });
  // Shares the bucket of "next" in block 0, so the walk does find records and has to stop at the
  // last one without a match.
  const std::string in_chain_of_next =
      name_in_bucket([](std::uint32_t bucket) { return bucket == label_bucket("next"); });
  // Captures the name as text and writes it to guest memory only when the row runs; written here,
  // the four names would overwrite each other in the one buffer.
  const auto refused = [this](const char* what, std::uint32_t block, const std::string& text,
                              const char* message) {
    return Case{what, 0x10F820, nullptr, [this, block, text] { return args(block, name(text)); },
                0,    nullptr,  message};
  };
  run_cases({
      refused("empty bucket", 1, in_empty_bucket, "10f820 requires a present label: null bucket"),
      refused("chain without the name", 0, in_chain_of_next,
              "10f820 requires a present label: terminal record mismatch"),
      refused("block 47", 47, "far", "script_data block index outside 0..46"),
      refused("block without address", 5, "far", "script_data block index names no block"),
  });
}

// Indices that a saved game can feed back are refused before they select guest memory.
TEST_F(ScriptDataMethodsTest, IndicesFromDataAreRangeChecked) {
  // Valid IDs run from 0 to count - 1, so the count itself is the smallest ID that must be
  // refused.
  const std::uint32_t count = sd_.label_count;
  struct Case {
    std::uint32_t entry;
    std::uint64_t a1, a2;
    std::function<void()> prepare;
    const char* message;
  };
  // Entries 0x10D750 and 0x10EDC0 ignore the arguments and use the current label, which the
  // fixture leaves outside the table. Block 47 is one past the last number, whereas block 5 is in
  // range but has no address, hence the different message.
  const Case cases[] = {
      {0x10F898, count, 0, nullptr, "script_data label ID outside the label table"},
      {0x10FA68, 0xFFFF, 0, nullptr, "script_data label ID outside the label table"},
      {0x10E630, count, 0, nullptr, "script_data label ID outside the label table"},
      {0x10EF60, count, 0, nullptr, "script_data label ID outside the label table"},
      {0x10DAF0, 0, count, nullptr, "script_data label ID outside the label table"},
      {0x10D750, 0, 0, nullptr, "script_data label ID outside the label table"},
      {0x10EDC0, 0, 0, nullptr, "script_data label ID outside the label table"},
      {0x10E640, 0, 3, nullptr, "script_data saved label table outside 0..2"},
      {0x10D830, 47, 0, nullptr, "script_data block index outside 0..46"},
      {0x10D830, 5, 0, nullptr, "script_data block index names no block"},
      {0x10D700, 0, 0, [&] { ram().store32(s_ + S::kCurrentBlock, 99); },
       "script_data block index outside 0..46"},
      {0x10D7D0, 10, 0, nullptr, "script_data option outside 0..9"},
      {0x10D800, 5, 0, nullptr, "script_data argument slot outside 0..4"},
      {0x10D3D0, 5, 0, nullptr, "script_data argument slot outside 0..4"},
      {0x10EE18, 0, 0, [&] { write_guest_text(ram(), kNames, "nowhere"); },
       "script_data block index outside 0..46"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    GuestTransaction transaction(ram());
    if (c.prepare) c.prepare();
    // The lookup by name needs a guest address, so it gets the buffer that prepare has just filled
    // with "nowhere".
    const std::uint64_t a1 = c.entry == 0x10EE18 ? kNames : c.a1;
    // Taken after prepare, so a planted value such as current block 99 counts as the old state and
    // only writes by the refused call would show.
    const std::vector<std::uint8_t> before(ram().bytes().begin() + s_,
                                           ram().bytes().begin() + s_ + S::kSize);
    EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), c.entry, s_, a1, c.a2); }), c.message);
    EXPECT_EQ(std::vector<std::uint8_t>(ram().bytes().begin() + s_,
                                        ram().bytes().begin() + s_ + S::kSize),
              before);
    transaction.rollback();
  }
  // An address four bytes after the valid entry 0x10D3D0 is not rounded to it. The next check
  // shows that 0x10D868 is recognised, yet refused with a message of its own.
  EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), 0x10D3D4, s_); }),
            "script_data entry is outside recovered source scope");
  EXPECT_EQ(message_of([&] { run_script_data_entry(ram(), 0x10D868, s_); }),
            "script_data unresolved entry 0010d868: external state/history/resource callbacks");
}

TEST_F(ScriptDataMethodsTest, RouterServesTheRangeWithOutWordsOnTheCallersStack) {
  ReplacementFamilyRegistry registry;
  ScriptServers servers;
  servers.register_in(registry);
  StandardSourceCallRouter router(registry);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // Brings a scratchpad of its own, separate from guest RAM. The two output addresses below point
  // into it, so the call has to carry this object along for the results to arrive.
  GuestMemory caller(ram());
  GuestTransaction transaction(ram());
  const std::uint32_t next = id(0, "next");
  write_label_link(ram(), s_, next, 1, 3, LabelLink::kA);
  EXPECT_EQ(router.route(dispatcher, ram(),
                         SourceCall{0x10E8D8, s_, next, kScratchpadBase + 16, kScratchpadBase + 20,
                                    nullptr, &caller}),
            1u);
  // Looks at the first byte of each output word, which is enough for the small values 1 and 3 of
  // the link written above.
  EXPECT_EQ(caller.scratchpad[16], 1);
  EXPECT_EQ(caller.scratchpad[20], 3);
  // Reads the current block, still 0 because nothing in this test has moved it. It needs no output
  // address, so this form gets by without the caller's memory.
  EXPECT_EQ(router.call(dispatcher, ram(), 0x10D740, s_, 0, 0, 0, nullptr), 0u);
}

}  // namespace
}  // namespace hq7
