// The command methods over a real script, and the translated routines that native code also
// serves: each case runs the translation and its native twin from the same image, which must end
// alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_object_classes.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/source_call_router.h"
#include "script/default_context_entries.h"
#include "script/script_data_record.h"
#include "script/script_families.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::CommandTables;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::IndexedScriptData;
using fixtures::read_trace;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using Classes = fixtures::SyntheticObjectClasses;
using Trace = std::vector<std::uint32_t>;
using M = ManagerRecord;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kHandler = 0x301000;
constexpr std::uint32_t kHandlerVtable = 0x301100;
constexpr std::uint32_t kSubobjectVtable = 0x301200;
constexpr std::uint32_t kOther = 0x302000;
constexpr std::uint32_t kOtherVtable = 0x302100;
constexpr std::uint32_t kReader = 0x111738;
// A call made from here must come back at kCallSite + 8, because a MIPS return address skips the
// call and its delay slot; translated() compares the final pc with that value.
constexpr std::uint32_t kCallSite = 0x107FF8;
// The handler's operations in vtable slots 0 and 2.
constexpr std::uint32_t kSlot0 = Classes::method(0);
constexpr std::uint32_t kSlot2 = Classes::method(2);
// The handler word of a control code is filled with kParameterBase plus the code, so the parameter
// in a trace shows which table entry was read: code 0x2A must arrive as 0xC0DE2A.
constexpr std::uint32_t kParameterBase = 0xC0DE00;

// Block 0 code from offset 11: 0x05, 0x06, 0x07, 0x2A.
const std::vector<std::uint8_t> kCode = {0, 0, 0, 0,    0,    0,    0,    0,
                                         0, 0, 0, 0x05, 0x06, 0x07, 0x2A, 0};
constexpr std::uint32_t kFirstCommand = 11;

// Holds one guest machine with a manager, a one-block script and a handler object, plus the
// servers and the router. A test runs translated(), puts the saved RAM image back and runs
// native() on it.
class ObjectClassTwinsTest : public testing::Test {
 protected:
  ObjectClassTwinsTest() : manager_ops_(&servers_.script_data), router_(registry_) {
    servers_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    machine_.parts.router = &router_;
    register_object_classes(machine_.table);
    Classes::register_methods(machine_.table, 4);
    Classes::register_stand_in(machine_.table, kReader);
    Classes::write_vtables(ram());
    sd_ = IndexedScriptData::build(
        ram(),
        ScenarioLinkBuilder().block(ScrBlockBuilder().label("start", 0).code(kCode)).build());
    ram().store32(kManagerAddressWord, kManager);
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    for (std::uint32_t code = 0; code < M::kControlCodeCount; ++code) {
      ram().store32(kManager + M::kControlCodeHandlers + 4 * code, kParameterBase + code);
    }
    // Vtable offsets are in bytes, so offset 8 is slot 2. Different methods in the two slots let
    // the trace tell which slot a command method called.
    Classes::place_object(ram(), kHandler, kHandlerVtable, {{0, kSlot0}, {8, kSlot2}});
    // The subobject that the forwarders 0x11E9E0 and 0x11EFB0 move this to.
    ram().store32(kHandlerVtable - 12, 4);
    Classes::place_object(ram(), kHandler + 4, kSubobjectVtable, {{0, kSlot0}, {8, kSlot2}});
    // 0x07 listed after another code, 0x05 listed twice.
    CommandTables::write(ram(), CommandTables::kHandlerCommands,
                         CommandTables::kHandlerCommandCount, {0x2A, 0x07, 0x05, 0x05});
    // 0x06 is left out here and 0x05 is left out of the context list below, which gives 0x120308
    // and 0x120528 one unlisted code each to meet.
    CommandTables::write(ram(), CommandTables::kDefaultCommands,
                         CommandTables::kDefaultCommandCount, {0x05, 0x05, 0x07});
    CommandTables::write(ram(), CommandTables::kContextCommands,
                         CommandTables::kContextCommandCount, {0x06, 0x06});
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t read_position() {
    return ram().load32(sd_.script_data + ScriptDataRecord::kReadPointer0);
  }
  void read_from(std::uint32_t offset) {
    ram().store32(sd_.script_data + ScriptDataRecord::kReadPointer0, sd_.bases[0] + offset);
  }
  std::vector<std::uint8_t> image() const {
    return {machine_.ram.bytes().begin(), machine_.ram.bytes().end()};
  }
  // Puts back guest RAM alone; what the host-side objects hold is not rewound. The bytes must come
  // from image(), so that their number matches the size of RAM.
  void restore(const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), ram().bytes().begin());
  }
  std::uint64_t translated(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1) {
    HandRun run(machine_, {kScratchpadBase, kScratchpadStackTop}, true);
    run.context.set_w(kA0, a0);
    run.context.set_w(kA1, a1);
    run.call(entry, kCallSite);
    EXPECT_EQ(run.context.pc, kCallSite + 8);
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    return run.context.r(kV0);
  }
  std::uint64_t native(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    return default_context_entry(
        RoutedCall{dispatcher, router_, ram(), SourceCall{entry, a0, a1, 0, 0, nullptr, nullptr}});
  }

  // Members are built in this order: servers_ must precede manager_ops_, which takes an address
  // inside it, and registry_ must precede router_, which is constructed from it.
  GuestMachine machine_;
  ScriptServers servers_;
  ManagerOps manager_ops_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  IndexedScriptData sd_;
};

TEST_F(ObjectClassTwinsTest, CommandMethodsTakeListedCodesAndPassOnTheOthers) {
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::uint32_t a0;
    std::uint32_t offset;
    Trace trace;
    bool twin;
  };
  // A listed code calls the handler's method with the code's parameter word, the offset of the
  // command byte and the code itself. For 0x07 at offset 13 the trace is the slot's method, the
  // object, 0xC0DE07, 13, 7.
  const auto handler_call = [](std::uint32_t slot, std::uint32_t handler, std::uint32_t offset,
                               std::uint32_t code) {
    return Trace{slot, handler, kParameterBase + code, offset, code};
  };
  // A code that is passed on goes to the reader with the manager as first argument instead of the
  // handler object; the last argument is zero.
  const auto reader_call = [](std::uint32_t offset, std::uint32_t code) {
    return Trace{kReader, kManager, offset, code, 0};
  };
  const std::uint32_t o = kFirstCommand;
  const Case cases[] = {
      {"11E508 listed twice", 0x11E508, kHandler, o, handler_call(kSlot0, kHandler, o, 5), false},
      {"11E508 listed second", 0x11E508, kHandler, o + 2, handler_call(kSlot0, kHandler, o + 2, 7),
       false},
      {"11E508 listed first", 0x11E508, kHandler, o + 3,
       handler_call(kSlot0, kHandler, o + 3, 0x2A), false},
      {"11E508 unlisted", 0x11E508, kHandler, o + 1, reader_call(o + 1, 6), false},
      {"11E508 at offset 0", 0x11E508, kHandler, 0, reader_call(0, 0), false},
      {"through 11E9E0", 0x11E9E0, kHandler, o, handler_call(kSlot0, kHandler + 4, o, 5), false},
      {"through 11EFB0", 0x11EFB0, kHandler, o + 1, reader_call(o + 1, 6), false},
      {"120308 listed twice", 0x120308, kHandler, o, handler_call(kSlot2, kHandler, o, 5), true},
      {"120308 listed last", 0x120308, kHandler, o + 2, handler_call(kSlot2, kHandler, o + 2, 7),
       true},
      {"120308 unlisted: nothing", 0x120308, kHandler, o + 1, {}, true},
      {"120528 listed twice", 0x120528, kHandler, o + 1, handler_call(kSlot2, kHandler, o + 1, 6),
       true},
      {"120528 unlisted", 0x120528, kHandler, o, reader_call(o, 5), true},
  };
  for (const Case& c : cases) {
    read_from(c.offset);
    ram().store32(fixtures::kTraceBase, 0);
    // Taken after the read position and the trace are reset, so the native run sees the same
    // starting state as the translation did.
    const std::vector<std::uint8_t> before = image();
    const std::uint64_t v0 = translated(c.entry, c.a0, kManager);
    EXPECT_EQ(read_trace(ram()), c.trace) << c.what;
    // Without a call v0 must be zero; otherwise the callee's result is passed through.
    EXPECT_EQ(v0, c.trace.empty() ? 0 : Classes::result_of(c.trace[0])) << c.what;
    // Only the command byte is consumed here; operands are the callee's.
    EXPECT_EQ(read_position(), sd_.bases[0] + c.offset + 1) << c.what;
    if (!c.twin) continue;
    const std::vector<std::uint8_t> after = image();
    restore(before);
    EXPECT_EQ(native(c.entry, c.a0, kManager), v0) << c.what;
    // The trace and the read position lie in RAM as well, so equal images mean that the native run
    // made the same recorded calls and consumed the same byte.
    EXPECT_TRUE(image() == after) << c.what;
  }
}

TEST_F(ObjectClassTwinsTest, SwappedCallsEndLikeTheirNativeTwins) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t slot_offset;
  };
  for (const Case& c : {Case{0x11EC30, 12}, Case{0x1203E0, 60}, Case{0x120410, 64}}) {
    const std::uint32_t method = Classes::method(c.slot_offset % 4);
    Classes::place_object(ram(), kOther, kOtherVtable, {{c.slot_offset, method}});
    ram().store32(fixtures::kTraceBase, 0);
    const std::vector<std::uint8_t> before = image();
    const std::uint64_t v0 = translated(c.entry, kHandler, kOther);
    // The method is looked up at slot_offset in the vtable of the second argument, then called
    // with the two objects exchanged: kOther is the receiver and kHandler its first argument.
    EXPECT_EQ(read_trace(ram()), (Trace{method, kOther, kHandler, 0, 0})) << std::hex << c.entry;
    EXPECT_EQ(v0, Classes::result_of(method));
    const std::vector<std::uint8_t> after = image();
    restore(before);
    EXPECT_EQ(native(c.entry, kHandler, kOther), v0) << std::hex << c.entry;
    EXPECT_TRUE(image() == after) << std::hex << c.entry;
  }
}

}  // namespace
}  // namespace hq7
