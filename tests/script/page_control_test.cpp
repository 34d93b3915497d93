#include "script/page_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/executable_data.h"
#include "fixtures/font_resource_builder.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/stand_in_routines.h"
#include "guest/button_sequence_record.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/label_record.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/page_record.h"
#include "guest/periodic_timer_record.h"
#include "guest/translation_kit.h"
#include "script/choice_services.h"
#include "script/label_history_entry.h"
#include "script/page_control_label_read.h"
#include "script/registration_calls.h"
#include "script/script_data_record.h"
#include "script/script_families.h"
#include "text/font_object_builder.h"
#include "text/text_servers.h"

namespace hq7 {
namespace {

using fixtures::IndexedScriptData;
using fixtures::message_of;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInRoutines;
using fixtures::write_guest_text;
using E = PageControlEntry;
using H = PageInputHandlers;
using M = ManagerRecord;
using SD = ScriptDataRecord;
using Bytes = std::vector<std::uint8_t>;
using Routines = std::vector<std::uint32_t>;

// The manager record gets the room from 0x310000 up to 0x311000. The small records after it stand
// 0x40 bytes apart, so a record that grows beyond that would run into its neighbour.
constexpr std::uint32_t kManager = 0x310000;
constexpr std::uint32_t kSequence = 0x311000;
constexpr std::uint32_t kLineLimit = 0x311040;
constexpr std::uint32_t kTimer = 0x311080;
constexpr std::uint32_t kLabelRecord = 0x3110C0;
constexpr std::uint32_t kReturnRecord = 0x311100;
constexpr std::uint32_t kReadback = 0x311140;
// The input handler objects the getters make, and the handler installed before a call, whose
// class record holds the item method the fit check calls.
constexpr std::uint32_t kNormalHandler = 0x311200;
constexpr std::uint32_t kPageWaitHandler = 0x311240;
constexpr std::uint32_t kLineWaitHandler = 0x311280;
constexpr std::uint32_t kTextHandler = 0x3112C0;
constexpr std::uint32_t kTextHandlerClass = 0x311300;
// The fit check reaches this address through the installed handler: the handler's first word is
// its class record, and the word at offset 8 of that record is this method.
constexpr std::uint32_t kItemMethod = 0x1A0010;
// Command objects of the control codes the fit check hands to the handler.
constexpr std::uint32_t kCommandObjects = 0x311400;
// Where tests write label names.
constexpr std::uint32_t kNames = 0x311800;
// The font objects are built inside this range, which ends at 0x300000, below the manager record,
// so building them cannot overwrite the records above.
constexpr std::uint32_t kArenaBegin = 0x240001;
constexpr std::uint32_t kArenaEnd = 0x300000;
constexpr std::uint32_t kFontAddress = 0x1500000;

// Routines the stand-ins answer that nothing serves yet.
constexpr std::uint32_t kUnitWidth = 0x16B910;
constexpr std::uint32_t kSkipItem = 0x111738;
// The script-data method that the item reader's stand-in moves the read pointer with.
constexpr std::uint32_t kSkipBytes = 0x10D610;
constexpr std::uint32_t kRandomInteger = 0x17AA28;
constexpr std::uint32_t kCheckpointWriter = 0x104E10;
// Routines of the real servers that the stand-ins watch.
constexpr std::uint32_t kMarkCurrentLabel = 0x10EDC0;
constexpr std::uint32_t kLabelVariableEntry = 0x10E630;
constexpr std::uint32_t kLabelName = 0x10FA68;
constexpr std::uint32_t kJumpToNamedLabel = 0x10DB48;
constexpr std::uint32_t kJumpToLabel = 0x10DAF0;
constexpr std::uint32_t kReturnToRecord = 0x11A5C8;
constexpr std::uint32_t kReloadAutoAdvance = 0x115CD8;
constexpr std::uint32_t kMovePen = 0x16A8C8;
constexpr std::uint32_t kSetPen = 0x16A950;

// Game data the page routines read: the page-clear alpha, the choice focus divisor, and the
// button sequence (twelve masks, none of them in the spoiling set 0xFF09).
constexpr std::uint32_t kPageClearAlpha = 0x42A00000;  // 80.0f
constexpr std::uint32_t kFocusDivisor = 0x40800000;    // 4.0f
constexpr std::uint16_t kSequenceMasks[ButtonSequenceRecord::kLength] = {
    0x0010, 0x0020, 0x0040, 0x0080, 0x0010, 0x0020, 0x0040, 0x0080, 0x0010, 0x0020, 0x0040, 0x0080};
// Bit 3 lies in the set 0xFF09 and spoils the sequence; 0x0004 below lies neither in that set nor
// among the twelve masks. The buttons 0x2000 and 0x0100 that end a wait are in the set as well.
constexpr std::uint16_t kSpoilingButton = 0x0008;
constexpr std::uint16_t kHarmlessButton = 0x0004;

// The pen and font object before each test, and the advance width every unit gets.
constexpr std::int32_t kLeft = 40;
// Many expected values come from these numbers. A new line takes the pen from y 60 to 60 + 24 + 6
// = 90, and a unit of width 20 fits up to pen x 580, where it ends exactly at the right limit 600.
constexpr std::int32_t kTop = 30;
constexpr std::int32_t kRight = 600;
constexpr std::int32_t kPenX = 100;
constexpr std::int32_t kPenY = 60;
constexpr std::int32_t kPenSize = 24;
constexpr std::int32_t kSpacing = 2;
constexpr std::int32_t kLineGap = 6;
constexpr std::int32_t kLines = 2;
constexpr std::int32_t kUnit = 20;
// Where a test's script bytes go in block 0.
constexpr std::uint32_t kScriptOffset = 64;

constexpr std::uint32_t word(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// Widens with the sign, as a signed argument fills a 64-bit register: -20 becomes
// 0xFFFFFFFFFFFFFFEC. Casting straight from a 32-bit unsigned value would clear the upper half and
// make it a large positive number.
constexpr std::uint64_t wide(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}
// Gives the bit pattern of the converted number, because sprite positions are stored as singles
// and the tests compare raw words.
std::uint32_t single(std::int32_t value) { return EeScalarArithmetic::int_to_single(value); }

// A copy of the guest RAM. Comparing two of them catches a write at an address the test did not
// think of, which checks of single words would miss.
Bytes image_of(const GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// The progress registration routine's translation: notes its name and asks the choice services
// it was given whether they accept a probe address.
constexpr std::uint32_t kRegistrationProbe = 0x1AB000;
// A translated function is a plain function without access to the fixture, so it reaches the log
// through this pointer. The fixture's constructor sets it, and it has to be set before a
// registration runs.
StandInRoutines* registrations = nullptr;
std::uint64_t stand_in_register_progress(CallerToken token, GuestContext& ctx,
                                         GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ChoiceServices* const hooks =
      memory.services != nullptr ? memory.services->choice_services : nullptr;
  const bool accepted = hooks != nullptr && hooks->accepts(kRegistrationProbe);
  // The second value noted is not a guest argument but the answer of the choice services, 1 or 0.
  // Tests that read a1 of a logged registration read this flag.
  registrations->note(
      {kRegisterProgressRoutine, ctx.w(kA0), accepted ? 1u : 0u, 0, 0, memory.services});
  ctx.set_w(kV0, 0);
  return g.ret();
}

// The host's choice services: accept what they are asked and note it.
class FakeChoiceServices final : public ChoiceServices {
 public:
  // Keeping the address lets a test prove that its own services object was asked, and not merely
  // that some object said yes.
  bool accepts(std::uint32_t address) override {
    asked.push_back(address);
    return true;
  }
  std::uint64_t invoke(GuestRam&, std::uint32_t, const ChoiceHookCall*) override { return 0; }
  bool supports(int) override { return false; }
  bool query_renderer() override { return false; }
  std::vector<std::uint32_t> asked;
};

class PageControlTest : public testing::Test {
 protected:
  // Order matters in the second half: the font is built before pen_ and lists_ are read out of it,
  // and build_manager comes last because it stores the addresses of the script data and the font
  // and sets up the pen.
  PageControlTest() : manager_ops_(&script_.script_data), router_(registry_) {
    registry_.add(FamilySlot::kOriginalSaveWriter, stand_ins_);
    registry_.set_server(ServerSlot::kActiveCardBank, stand_ins_);
    script_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    text_.register_in(registry_);
    machine_.parts.router = &router_;
    machine_.table.add(kRegisterProgressRoutine, stand_in_register_progress);
    registrations = &stand_ins_;
    services_.choice_services = &choice_;
    services_.text_backend = &glyphs_;
    plant_stand_ins();

    fixtures::ExecutableData data = fixtures::text_executable_data();
    data.word("page clear alpha", PageControlWords::kPageClearAlpha, kPageClearAlpha)
        .word("choice focus divisor", CursorSprite::kChoiceFocusDivisorWord, kFocusDivisor);
    std::vector<std::uint32_t> masks;
    // Two 16-bit masks go into one word, the earlier one in the low half: 0x0010 and 0x0020 become
    // 0x00200010. Read as halfwords from little-endian memory they come back in their original
    // order. The step of 2 needs an even length.
    for (std::uint32_t i = 0; i < ButtonSequenceRecord::kLength; i += 2) {
      masks.push_back(kSequenceMasks[i] | (std::uint32_t{kSequenceMasks[i + 1]} << 16));
    }
    data.words("button sequence", ButtonSequenceRecord::kMasks, masks);
    data.place(ram());
    font_ = static_cast<std::uint32_t>(FontObjectBuilder().build(
        ram(), kArenaBegin, kArenaEnd, kFontAddress, fixtures::two_group_font().bytes));
    pen_ = ram().load32(font_ + FontObject::kFirstPen);
    lists_[0] = ram().load32(font_ + FontObject::kFirstList);
    lists_[1] = ram().load32(font_ + FontObject::kSecondList);
    build_script();
    build_manager();
  }

  GuestRam& ram() { return machine_.ram; }

  // Three kinds of answers are planted: fixed or computed ones, handler getters that also store
  // their object, and forwards that log the call and let a real server do the work. Forwarding is
  // what lets a test check the order of calls and still find their effects in memory.
  void plant_stand_ins() {
    stand_ins_.on(kUnitWidth, [](const RoutedCall&) { return kUnit; })
        .on(kSkipItem,
            [this](const RoutedCall& call) {
              // The code of the item comes in a2. A test says how many operand bytes it has
              // through operands_; with operands_[0x30] = 2 the read pointer moves over two bytes.
              // A code of 256 or more, or one without an entry, moves nothing.
              const auto code = static_cast<std::uint32_t>(call.a2());
              if (code < 256 && operands_[code] != 0) {
                call.route(kSkipBytes, sd_.script_data, operands_[code]);
              }
              return 0;
            })
        .on(H::kPageWaitGetter, make_handler(H::kPageWaitWord, kPageWaitHandler))
        .on(H::kLineWaitGetter, make_handler(H::kLineWaitWord, kLineWaitHandler))
        .on(H::kNormalGetter, make_handler(H::kNormalWord, kNormalHandler))
        .on(kRandomInteger, [this](const RoutedCall&) { return random_result_; })
        .returns(kCheckpointWriter, 0)
        .on(kItemMethod,
            [this](const RoutedCall&) {
              // Plays a handler that changes the pen while the fit check runs, but only for the
              // values a test has set. Left empty, the method is logged and leaves the pen alone.
              if (item_method_size_) ram().store32(pen_ + FontPen::kSize, *item_method_size_);
              if (item_method_kind_) ram().store32(pen_ + FontPen::kKind, *item_method_kind_);
              return 0;
            })
        .forward(ManagerOps::kManagerGetter, manager_ops_)
        .forward(kMarkCurrentLabel, script_.script_data)
        .forward(kLabelVariableEntry, script_.script_data)
        .forward(kLabelName, script_.script_data)
        .forward(kJumpToNamedLabel, script_.script_data)
        .forward(kJumpToLabel, script_.script_data)
        .forward(kReturnToRecord, manager_ops_)
        .forward(kReloadAutoAdvance, manager_ops_)
        .forward(kMovePen, text_.text_commands)
        .forward(kSetPen, text_.text_commands);
  }

  // A handler getter: the object made and kept in its singleton word.
  StandInRoutines::Answer make_handler(std::uint32_t singleton, std::uint32_t object) {
    // Filling the singleton word is part of the answer, so that later calls can find the object
    // there without the getter. The answer itself is the object's address.
    return [this, singleton, object](const RoutedCall&) {
      ram().store32(singleton, object);
      return object;
    };
  }

  void build_script() {
    sd_ = IndexedScriptData::build(
        ram(), ScenarioLinkBuilder()
                   .block(ScrBlockBuilder()
                              .label("start", 0)
                              .label("next", 8)
                              .code(std::vector<std::uint8_t>(256, 0)))
                   .block(ScrBlockBuilder().label("goal", 4).label("back", 12).code(Bytes(64, 0)))
                   .build());
    // Label ids are looked up once the data is built. The offsets given above return in the tests:
    // a jump to goal must end at bases[1] + 4 and one to back at bases[1] + 12.
    next_ = sd_.label_id(ram(), 0, "next");
    goal_ = sd_.label_id(ram(), 1, "goal");
    back_ = sd_.label_id(ram(), 1, "back");
    ram().store32(sd_.script_data + SD::kCurrentLabel, next_);
  }

  void build_manager() {
    GuestRam& r = ram();
    r.store32(kManagerAddressWord, kManager);
    r.store32(kManager + M::kReadbackContext, kReadback);
    r.store32(kManager + M::kButtonSequenceRecord, kSequence);
    r.store32(kManager + M::kPageRecord, kLineLimit);
    r.store32(kManager + M::kPeriodicTimerRecord, kTimer);
    r.store32(kManager + M::kLabelRecord, kLabelRecord);
    r.store32(kManager + M::kScriptReturnRecord, kReturnRecord);
    r.store32(kManager + M::kScriptData, sd_.script_data);
    r.store32(kManager + M::kFontObject, font_);
    // The handler installed before a call is one that none of the getters makes. A test can
    // therefore tell an untouched handler from one that a wait has put in its place.
    r.store32(kManager + M::kModeObject, kTextHandler);
    r.store32(kTextHandler, kTextHandlerClass);
    r.store32(kTextHandlerClass + 8, kItemMethod);
    // Only these three codes get a command object. Its address contains the code, so a test can
    // check that the object handed to the item method belongs to the code handed with it: code 66
    // goes with kCommandObjects + 264.
    for (const std::uint32_t code : {66u, 67u, 76u}) {
      r.store32(kManager + M::kControlCodeHandlers + 4 * code, kCommandObjects + 4 * code);
    }
    // The singletons are filled in from the start, so the getters stay unused by default. A test
    // that wants to see a getter called has to clear its word first.
    r.store32(H::kPageWaitWord, kPageWaitHandler);
    r.store32(H::kLineWaitWord, kLineWaitHandler);
    r.store32(H::kNormalWord, kNormalHandler);
    r.store32(font_ + FontObject::kLeftMargin, word(kLeft));
    r.store32(font_ + FontObject::kTopMargin, word(kTop));
    r.store32(font_ + FontObject::kRightLimit, word(kRight));
    r.store32(font_ + FontObject::kLineCounter, word(kLines));
    place_pen(kPenX, kPenY);
    r.store32(pen_ + FontPen::kSize, word(kPenSize));
    r.store32(pen_ + FontPen::kKind, 0);
    r.store32(pen_ + FontPen::kLetterSpacing, word(kSpacing));
    r.store32(pen_ + FontPen::kLineSpacing, word(kLineGap));
  }

  void place_pen(std::int32_t x, std::int32_t y) {
    ram().store32(pen_ + FontPen::kX, word(x));
    ram().store32(pen_ + FontPen::kY, word(y));
  }
  std::int32_t pen_x() { return static_cast<std::int32_t>(ram().load32(pen_ + FontPen::kX)); }
  std::int32_t pen_y() { return static_cast<std::int32_t>(ram().load32(pen_ + FontPen::kY)); }
  std::uint32_t lines() { return ram().load32(font_ + FontObject::kLineCounter); }

  // The script bytes at kScriptOffset of block 0, with read pointer 0 on them.
  void put_script(const Bytes& bytes) {
    // Only the given bytes are written, so the tail of a longer earlier script stays behind a
    // shorter one. A script must bring its own end, or stop the scan in another way, such as by a
    // unit that passes the edge. Block 0 has 256 code bytes, which leaves 192 from this offset.
    ram().write(sd_.bases[0] + kScriptOffset, bytes);
    ram().store32(sd_.script_data + SD::kReadPointer0, sd_.bases[0] + kScriptOffset);
  }
  std::uint32_t read_pointer() { return ram().load32(sd_.script_data + SD::kReadPointer0); }

  std::uint32_t name(const std::string& text) {
    // Names are laid one after another with a byte left for the terminator, and the address is not
    // reused within a test. Equal texts thus get different addresses, which the repeated-name
    // cases need.
    const std::uint32_t address = next_name_;
    write_guest_text(ram(), address, text);
    next_name_ += static_cast<std::uint32_t>(text.size()) + 1;
    return address;
  }

  // The family's call of `entry`, made as the router makes it, inside the caller's transaction.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    // The commit comes after the call has returned. A call that throws skips it, and its writes
    // are undone when the transaction goes out of scope, which is what refusal checks.
    GuestTransaction transaction(ram());
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const std::uint64_t v0 = script_.page_control.call(RoutedCall{
        dispatcher, router_, ram(), SourceCall{entry, a0, a1, a2, a3, &services_, nullptr}});
    transaction.commit();
    return v0;
  }
  // The message of a call that fails, and whether the caller's transaction rolled it back.
  std::string refusal(std::uint32_t entry, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    const Bytes before = image_of(ram());
    const std::string message = message_of([&] { run(entry, a0, a1); });
    EXPECT_TRUE(image_of(ram()) == before) << std::hex << entry;
    return message;
  }

  std::uint32_t sprite_word(std::uint32_t mark, std::uint32_t offset) {
    return ram().load32(CursorSprite::at(mark) + offset);
  }
  bool shown(std::uint32_t mark) { return sprite_word(mark, CursorSprite::kShown) != 0; }
  std::uint32_t handler() { return ram().load32(kManager + M::kModeObject); }
  // Keeps the order and the repeats of the logged calls and drops routines outside the watched
  // list, so a sequence can be compared without naming each helper call in between.
  Routines routines_among(const Routines& watched) {
    Routines seen;
    for (const std::uint32_t routine : stand_ins_.targets()) {
      if (std::find(watched.begin(), watched.end(), routine) != watched.end()) {
        seen.push_back(routine);
      }
    }
    return seen;
  }

  // manager_ops_ takes the address of the script data server inside script_, and router_ takes
  // registry_, so both must stay below what they use in this list.
  fixtures::GuestMachine machine_;
  ScriptServers script_;
  ManagerOps manager_ops_;
  TextServers text_;
  StandInRoutines stand_ins_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  FakeChoiceServices choice_;
  FrameGlyphs glyphs_;
  SourceServices services_;
  IndexedScriptData sd_;
  std::uint32_t font_ = 0;
  std::uint32_t pen_ = 0;
  std::uint32_t lists_[2] = {};
  std::uint32_t next_ = 0;
  std::uint32_t goal_ = 0;
  std::uint32_t back_ = 0;
  std::uint32_t next_name_ = kNames;
  std::uint32_t operands_[256] = {};
  // With 1 the draw made under auto advance does not complete the button sequence; 0 does. The
  // default therefore keeps a test from completing it by accident.
  std::uint64_t random_result_ = 1;
  std::optional<std::uint32_t> item_method_size_;
  std::optional<std::uint32_t> item_method_kind_;
};

// Besides the count, the addresses 4 bytes before and after each entry must be refused. This works
// only while no two entries lie 4 bytes apart, and it catches a check written as a range.
TEST(PageControl, ServesExactlyItsTwentyTwoAddressesFromTheScriptServers) {
  ScriptServers servers;
  ReplacementFamilyRegistry registry;
  servers.register_in(registry);
  EXPECT_EQ(registry.family(FamilySlot::kPageControl), &servers.page_control);
  EXPECT_EQ(kPageControlEntries.size(), 22u);
  for (const std::uint32_t address : kPageControlEntries) {
    EXPECT_TRUE(is_page_control_entry(address)) << std::hex << address;
    EXPECT_FALSE(is_page_control_entry(address + 4)) << std::hex << address;
    EXPECT_FALSE(is_page_control_entry(address - 4)) << std::hex << address;
  }
}

TEST_F(PageControlTest, AnAddressOutsideTheFamilyIsRefused) {
  EXPECT_EQ(refusal(0x123604), kUnrecoveredPageControlMessage);
  // A second address from outside the family, this time pinning the type of the exception instead
  // of its message.
  EXPECT_THROW(run(0x10ECA4), std::invalid_argument);
}

TEST_F(PageControlTest, RoutinesNotServedYetAreRefusedByTheirServers) {
  struct Case {
    const char* name;
    std::uint32_t routine;
    std::uint32_t entry;
    Bytes script;
    const char* message;
  };
  const Case cases[] = {
      {"the page-wait handler",
       H::kPageWaitGetter,
       E::kPageEnd,
       {4},
       "Unrecovered source function 0x0011fe00"},
      {"the line-wait handler",
       H::kLineWaitGetter,
       E::kBeginLineWait,
       {4},
       "Unrecovered source function 0x0011ffb0"},
      {"the normal handler",
       H::kNormalGetter,
       E::kLineWaitStep,
       {4},
       "Unrecovered source function 0x00120280"},
      // The manager accessors run the operand reader as its translation.
      {"the operand reader", kSkipItem, E::kBreakBeforeNextItem, {0x30, 4}, kUnknownEntryMessage},
  };
  // A new press of 0x2000 is needed for the line-wait case, since the step asks for the normal
  // handler only once the wait ends. Setting it once is enough: each refusal puts the RAM back,
  // with the sample still pending.
  ram().store32(kPadRecords + PadEdgeRecord::kPendingSample, 1);
  ram().store16(kPadRecords + PadEdgeRecord::kPendingButtons, 0x2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::uint32_t word : {H::kPageWaitWord, H::kLineWaitWord, H::kNormalWord}) {
      ram().store32(word, 0);
    }
    put_script(c.script);
    stand_ins_.drop(c.routine);
    // The argument a1 means different things here: the line-wait step takes the manager in it,
    // while the begin of a line wait takes a code. The manager's address works for both, as the
    // only code with special treatment in these tests is 12.
    EXPECT_EQ(refusal(c.entry, 0, kManager), c.message);
  }
}

TEST_F(PageControlTest, TheWaitConstantsAnswerOne) {
  const Bytes before = image_of(ram());
  EXPECT_EQ(run(E::kPageWaitConstant), 1u);
  EXPECT_EQ(run(E::kLineWaitConstant), 1u);
  EXPECT_TRUE(image_of(ram()) == before);
}

// --- Marks ---------------------------------------------------------------------------------

struct MarkCase {
  const char* name;
  std::uint32_t entry;
  // Only the choice focus mark takes its place from these arguments. The other two marks stand
  // relative to the pen, so their cases pass 0.
  std::uint32_t a0;
  std::uint64_t a1;
  std::uint32_t mark;
  std::int32_t x;
  // The expected place before conversion to a single. The mark stands 6 below the given y, so -20
  // becomes -14, and the line-wait mark stands 4 to the right of the pen: the pen at (100, 60)
  // gives (104, 66).
  std::int32_t y;
};

TEST_F(PageControlTest, ShownMarksStandAtTheirPlaceFieldByField) {
  const MarkCase cases[] = {
      {"page end at the pen", E::kShowPageEndMark, 0, 0, 0, kPenX, kPenY + 6},
      {"line wait after the pen", E::kShowLineWaitMark, 0, 0, 1, kPenX + 4, kPenY + 6},
      {"choice focus wherever it is put", E::kShowChoiceFocusMark, word(-3), wide(-20), 2, -3, -14},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fills the sprite records with 0xA5, so that a field the entry leaves alone keeps a visible
    // pattern and a field it sets to 0 cannot pass merely by having been 0 before.
    for (std::uint32_t at = 0; at < CursorSprite::kSize * CursorSprite::kCount; ++at) {
      ram().store8(CursorSprite::kFirst + at, 0xA5);
    }
    const Bytes before = image_of(ram());
    EXPECT_EQ(run(c.entry, c.a0, c.a1), 0u);

    Bytes expected = before;
    const auto put = [&](std::uint32_t offset, std::uint32_t value) {
      for (std::uint32_t i = 0; i < 4; ++i) {
        // Writes the word byte by byte, lowest first, because the expected image is a plain byte
        // vector in guest order. The shift binds before the cast: for i = 1 the byte is value >>
        // 8.
        expected[CursorSprite::at(c.mark) + offset + i] = static_cast<std::uint8_t>(value >> 8 * i);
      }
    };
    put(CursorSprite::kShown, 1);
    put(CursorSprite::kHeldByInputMode, 0);
    for (const std::uint32_t offset : {CursorSprite::kPositionX, CursorSprite::kTargetX}) {
      put(offset, single(c.x));
    }
    for (const std::uint32_t offset : {CursorSprite::kPositionY, CursorSprite::kTargetY}) {
      put(offset, single(c.y));
    }
    // The easing divisor belongs to the choice focus mark alone. For the other two marks the word
    // must still hold the 0xA5 filling.
    if (c.mark == CursorSprite::kChoiceFocusMark) put(CursorSprite::kEasingDivisor, kFocusDivisor);
    put(CursorSprite::kFrameIndex, 0);
    put(CursorSprite::kFrameTicks, 0);
    put(CursorSprite::kShowBytes, 0x80808080);
    put(CursorSprite::kUpdateRoutine, CursorSprite::kNativeUpdate);
    put(CursorSprite::kSecondRoutine, CursorSprite::kShownSecondRoutine);
    EXPECT_TRUE(image_of(ram()) == expected);
  }
}

TEST_F(PageControlTest, HidingAMarkClearsItsHoldAndShownWordsOnly) {
  run(E::kShowChoiceFocusMark, 10, 20);
  // The hold word is set by hand, because showing the mark has just cleared it and hiding would
  // otherwise have nothing to clear. Position, frame and routine words must survive the hiding.
  ram().store32(CursorSprite::at(2) + CursorSprite::kHeldByInputMode, 1);
  Bytes expected = image_of(ram());
  for (const std::uint32_t offset : {CursorSprite::kShown, CursorSprite::kHeldByInputMode}) {
    for (std::uint32_t i = 0; i < 4; ++i) expected[CursorSprite::at(2) + offset + i] = 0;
  }
  EXPECT_EQ(run(E::kHideChoiceFocusMark), 0u);
  EXPECT_TRUE(image_of(ram()) == expected);
}

TEST_F(PageControlTest, TheLineWaitMarkNearTheRightEdgeStartsANewLineFirst) {
  struct Case {
    std::int32_t pen_x;
    bool new_line;
  };
  // The limit lies between pen x 572 and 573. At 572 the mark goes to 576 on the same line. At 573
  // the pen first moves to (40, 90), the line counter goes from 2 to 3, and the mark then stands
  // at (44, 96).
  for (const Case c : {Case{kRight - 28, false}, Case{kRight - 27, true}}) {
    SCOPED_TRACE(c.pen_x);
    place_pen(c.pen_x, kPenY);
    ram().store32(font_ + FontObject::kLineCounter, word(kLines));
    run(E::kShowLineWaitMark);
    const std::int32_t x = c.new_line ? kLeft : c.pen_x;
    const std::int32_t y = c.new_line ? kPenY + kPenSize + kLineGap : kPenY;
    EXPECT_EQ(pen_x(), x);
    EXPECT_EQ(pen_y(), y);
    EXPECT_EQ(lines(), word(kLines + (c.new_line ? 1 : 0)));
    EXPECT_EQ(sprite_word(1, CursorSprite::kTargetX), single(x + 4));
    EXPECT_EQ(sprite_word(1, CursorSprite::kTargetY), single(y + 6));
  }
}

TEST_F(PageControlTest, ANewLineTakesThePenToTheLeftEdgeOneLineDown) {
  EXPECT_EQ(run(E::kStartNewLine, font_), 0u);
  EXPECT_EQ(pen_x(), kLeft);
  EXPECT_EQ(pen_y(), kPenY + kPenSize + kLineGap);
  EXPECT_EQ(lines(), word(kLines + 1));
}

TEST_F(PageControlTest, APenWhoseGetterIsNotTheGamesIsRefusedAndRolledBack) {
  // A copy of the pen's class record with one slot changed, for the slots each entry runs.
  constexpr std::uint32_t kOtherClass = 0x311A00;
  struct Case {
    std::uint32_t slot;
    std::uint32_t entry;
  };
  // Item 4 lets the fit check run to its end, so that it comes to the kind getter. The other three
  // entries do not depend on this script.
  put_script({4});
  for (const Case c :
       {Case{FontPen::kXSlot, E::kShowPageEndMark}, Case{FontPen::kYSlot, E::kShowLineWaitMark},
        Case{FontPen::kSizeSlot, E::kStartNewLine},
        Case{FontPen::kKindSlot, E::kBreakBeforeNextItem}}) {
    SCOPED_TRACE(c.slot);
    // Copies the five words of the real class record first, so the one replaced slot is the only
    // difference and the refusal can have no other cause.
    for (std::uint32_t offset = 0; offset < 20; offset += 4) {
      ram().store32(kOtherClass + offset, ram().load32(FontPen::kFirstPenClass + offset));
    }
    ram().store32(kOtherClass + c.slot, FontPen::kGetX + 0x100);
    ram().store32(pen_ + FontPen::kClass, kOtherClass);
    EXPECT_EQ(refusal(c.entry, font_), kUnsupportedFormatterGetterMessage);
    // These stores are made outside the refused call, so its rollback does not undo them. The real
    // class has to be put back by hand before the next case.
    ram().store32(pen_ + FontPen::kClass, FontPen::kFirstPenClass);
  }
}

// --- Waits ---------------------------------------------------------------------------------

struct WaitCase {
  const char* name;
  std::uint32_t entry;
  // The pad: the buttons of the frame's sample and those of the previous one; another owner of
  // the input.
  std::uint16_t buttons;
  // An edge is a button in the new sample that was not in this one: 0x2000 after 0 ends a wait,
  // 0x2000 after 0x2000 does not.
  std::uint16_t previous;
  bool input_owned;
  // The periodic timer (off when its limit is 0): limit and counter.
  std::int32_t limit;
  // The counter goes up once per step while the timer is active. With limit 3, a counter of 1
  // becomes 2 and the wait goes on; a counter of 2 reaches 3, ends the wait and starts again at 0.
  std::int32_t counter;
  // Auto advance (off when the countdown is negative): countdown and held.
  std::int32_t countdown;
  bool held;
  // Outcome.
  bool ends;
  std::int32_t counter_after;
  // The countdown drops by one per step even when a press ends the wait: 3 becomes 2. It stops at
  // 0, and it stays unchanged while it is held or while the periodic timer is active.
  std::int32_t countdown_after;
};

TEST_F(PageControlTest, WaitsEndOnPadEdgesTheCountdownOrTheTimer) {
  using W = WaitCase;
  constexpr std::uint32_t page = E::kPageWaitStep;
  constexpr std::uint32_t line = E::kLineWaitStep;
  // Serves both as the countdown value and as the sign that auto advance is off. The -1 is stored
  // in guest memory as well, and the check below wants it back unchanged.
  constexpr std::int32_t off = -1;
  const WaitCase cases[] = {
      {"a new 0x2000 ends a page wait", page, 0x2000, 0, false, 0, 0, off, false, true, 0, 0},
      {"a new 0x0100 ends a line wait", line, 0x0100, 0, false, 0, 0, off, false, true, 0, 0},
      {"a held button is no edge", page, 0x2000, 0x2000, false, 0, 0, off, false, false, 0, 0},
      {"another button", line, 0x0040, 0, false, 0, 0, off, false, false, 0, 0},
      {"no pad while input is owned", page, 0x2000, 0, true, 0, 0, off, false, false, 0, 0},
      {"the timer counts, pad or not", line, 0x2000, 0, false, 3, 1, off, false, false, 2, 0},
      {"the timer reaches its limit", page, 0, 0, false, 3, 2, off, false, true, 0, 0},
      {"the timer stands before the countdown", line, 0, 0, false, 9, 0, 1, false, false, 1, 1},
      {"the countdown counts", page, 0, 0, false, 0, 0, 2, false, false, 0, 1},
      {"a press ends the countdown early", line, 0x2000, 0, false, 0, 0, 3, false, true, 0, 2},
      {"the countdown runs out", line, 0, 0, false, 0, 0, 1, false, true, 0, 0},
      {"the countdown never goes below 0", page, 0, 0, false, 0, 0, 0, false, true, 0, 0},
      {"a held countdown waits for a press", page, 0, 0, false, 0, 0, 3, true, false, 0, 3},
      {"a held countdown takes a press", line, 0x0100, 0, false, 0, 0, 3, true, true, 0, 3},
      {"a held countdown at 0 ends every step", line, 0, 0, false, 0, 0, 0, true, true, 0, 0},
  };
  for (const W& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t mark = c.entry == page ? 0 : 1;
    const std::uint32_t waiting = c.entry == page ? kPageWaitHandler : kLineWaitHandler;
    // Showing the mark first gives the step something to hide, so the check that an ended wait
    // takes its mark away means something. It has to follow the pad and handler state of the
    // previous case, not reuse it.
    run(mark == 0 ? E::kShowPageEndMark : E::kShowLineWaitMark);
    ram().store32(kManager + M::kModeObject, waiting);
    ram().store32(kPadRecords + PadEdgeRecord::kPendingSample, 1);
    ram().store16(kPadRecords + PadEdgeRecord::kPendingButtons, c.buttons);
    ram().store16(kPadRecords + PadEdgeRecord::kPreviousButtons, c.previous);
    ram().store32(kInputOwnerWord, c.input_owned ? 1 : 0);
    ram().store32(kTimer + PeriodicTimerRecord::kActive, c.limit != 0 ? 1 : 0);
    ram().store32(kTimer + PeriodicTimerRecord::kLimit, word(c.limit));
    ram().store32(kTimer + PeriodicTimerRecord::kCounter, word(c.counter));
    ram().store32(kManager + M::kAutoAdvanceActive, c.countdown != off ? 1 : 0);
    ram().store32(kManager + M::kAutoAdvanceCountdown, word(c.countdown));
    ram().store32(PageControlWords::kCountdownHeld, c.held ? 1 : 0);

    const std::uint64_t v0 = run(c.entry, 0, kManager);
    // The two waits differ in their result. A page wait answers 1 even in the step that ends it,
    // while a line wait answers 1 as long as it lasts and 0 when it ends.
    EXPECT_EQ(v0, c.entry == page || !c.ends ? 1u : 0u);
    EXPECT_EQ(handler(), c.ends ? kNormalHandler : waiting);
    EXPECT_EQ(shown(mark), !c.ends);
    EXPECT_EQ(ram().load32(kTimer + PeriodicTimerRecord::kCounter), word(c.counter_after));
    EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceCountdown),
              word(c.countdown != off ? c.countdown_after : off));
    // The step takes the pending sample, also when the timer decides and the press does not count.
    // Only when another owner has the input does the sample stay pending.
    EXPECT_EQ(ram().load32(kPadRecords + PadEdgeRecord::kPendingSample), c.input_owned ? 1u : 0u);
  }
}

TEST_F(PageControlTest, AnEndedWaitMakesTheNormalHandlerWhenThereIsNone) {
  ram().store32(H::kNormalWord, 0);
  ram().store32(kPadRecords + PadEdgeRecord::kPendingSample, 1);
  ram().store16(kPadRecords + PadEdgeRecord::kPendingButtons, 0x2000);
  EXPECT_EQ(run(E::kLineWaitStep, 0, kManager), 0u);
  EXPECT_EQ(handler(), kNormalHandler);
  const std::vector<StandInRoutines::Call> made = stand_ins_.calls_of(H::kNormalGetter);
  // ASSERT stops the test here on a wrong count, since indexing an empty list on the next line
  // would be undefined behaviour.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].services, &services_);
}

TEST_F(PageControlTest, TheAdvanceQueryReadsThePadWordItIsGiven) {
  constexpr std::uint32_t kPadWord = 0x311900;
  struct Case {
    std::uint16_t pad;
    std::int32_t countdown;
    std::uint64_t result;
    std::int32_t countdown_after;
  };
  ram().store32(kManager + M::kAutoAdvanceActive, 1);
  // The pad word is read at the address given in a1, not from the pad records. The countdown is
  // lowered in each case, also when a button already gives the answer: 0x0100 answers 1 and takes
  // 5 to 4. 0x0001 is no advance button and answers 0 with the same 4, and without a button the
  // step from 1 to 0 answers 1.
  for (const Case c : {Case{0x0100, 5, 1, 4}, Case{0x0001, 5, 0, 4}, Case{0x0000, 1, 1, 0}}) {
    SCOPED_TRACE(c.pad);
    ram().store16(kPadWord, c.pad);
    ram().store32(kManager + M::kAutoAdvanceCountdown, word(c.countdown));
    EXPECT_EQ(run(E::kAdvanceRequested, 0, kPadWord), c.result);
    EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceCountdown), word(c.countdown_after));
  }
}

struct SequenceCase {
  const char* name;
  std::uint8_t step;
  std::uint16_t press;
  bool automatic;
  // What the random integer 0x17AA28 draws.
  std::uint64_t draw;
  bool timer;
  // Outcome.
  std::uint8_t step_after;
  bool active_after;
  bool completed;
  bool ends;
};

// A twelfth match completes the sequence and ends the wait in the same step, unless the periodic
// timer is running: then the completion is still recorded and the wait goes on. An ending press on
// a spoilt sequence clears the active word without a completion.
TEST_F(PageControlTest, TheLineWaitFollowsTheButtonSequence) {
  const SequenceCase cases[] = {
      {"the next button", 3, kSequenceMasks[3], false, 1, false, 4, true, false, false},
      {"the twelfth ends the wait", 11, kSequenceMasks[11], false, 1, false, 12, false, true, true},
      {"a timer holds the wait", 11, kSequenceMasks[11], false, 1, true, 12, false, true, false},
      {"a wrong button spoils it", 5, kSpoilingButton, false, 1, false, 12, true, false, false},
      {"spoilt, it takes none", 12, kSequenceMasks[0], false, 1, false, 12, true, false, false},
      {"a press ends it spoilt", 12, 0x2000, false, 1, false, 12, false, false, true},
      {"a harmless button", 5, kHarmlessButton, false, 1, false, 5, true, false, false},
      {"auto advance draws a completion", 2, 0, true, 0, false, 2, false, true, true},
      {"auto advance draws none", 2, 0, true, 1, false, 2, false, false, true},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives a case, so the count of random draws below would otherwise include those of
    // earlier cases.
    stand_ins_.log.clear();
    run(E::kShowLineWaitMark);
    ram().store32(kManager + M::kModeObject, kLineWaitHandler);
    ram().store32(kSequence + ButtonSequenceRecord::kActive, 1);
    ram().store8(kSequence + ButtonSequenceRecord::kStep, c.step);
    ram().store16(ButtonSequenceRecord::kCompletedWord, 0);
    ram().store32(kPadRecords + PadEdgeRecord::kPendingSample, 1);
    ram().store16(kPadRecords + PadEdgeRecord::kPendingButtons, c.press);
    ram().store16(kPadRecords + PadEdgeRecord::kPreviousButtons, 0);
    ram().store32(kManager + M::kAutoAdvanceActive, c.automatic ? 1 : 0);
    // Five is more than one step can count down, yet both automatic cases end at once: with an
    // active sequence the draw settles it, 0 with a completion and 1 without.
    ram().store32(kManager + M::kAutoAdvanceCountdown, 5);
    ram().store32(kTimer + PeriodicTimerRecord::kActive, c.timer ? 1 : 0);
    ram().store32(kTimer + PeriodicTimerRecord::kLimit, 9);
    ram().store32(kTimer + PeriodicTimerRecord::kCounter, 0);
    random_result_ = c.draw;

    EXPECT_EQ(run(E::kLineWaitStep, 0, kManager), c.ends ? 0u : 1u);
    EXPECT_EQ(ram().load8(kSequence + ButtonSequenceRecord::kStep), c.step_after);
    EXPECT_EQ(ram().load32(kSequence + ButtonSequenceRecord::kActive), c.active_after ? 1u : 0u);
    EXPECT_EQ(ram().load16(ButtonSequenceRecord::kCompletedWord), c.completed ? 1u : 0u);
    EXPECT_EQ(shown(1), !c.ends);
    const std::vector<StandInRoutines::Call> draws = stand_ins_.calls_of(kRandomInteger);
    // The draw belongs to auto advance alone. It asks for an integer between the arguments 0 and
    // 1, and the caller's services must travel with the call.
    ASSERT_EQ(draws.size(), c.automatic ? 1u : 0u);
    if (c.automatic) {
      EXPECT_EQ(draws[0].a0, 0u);
      EXPECT_EQ(draws[0].a1, 1u);
      EXPECT_EQ(draws[0].services, &services_);
    }
  }
}

// --- Fit check and centring ------------------------------------------------------------------

struct FitCase {
  const char* name;
  Bytes script;
  std::int32_t pen_x;
  bool new_line;
  // Units measured, items read over and codes handed to the handler, in order.
  Routines units = {};
  Routines skipped = {};
  Routines handed = {};
};

TEST_F(PageControlTest, TheFitCheckBreaksBeforeAnItemThatPassesTheRightEdge) {
  // Item 0x30 has two operand bytes here, so the reader must move over 0xAA and 0xBB before the
  // scan goes on at code 66. Without the move 0xAA would be taken for an item.
  operands_[0x30] = 2;
  // Argument slot 4 holds one two-byte character, which item 15 inserts. Its unit is measured as
  // 0x8341, the two bytes put together with the first one on top.
  write_guest_text(ram(), sd_.script_data + SD::kArgumentSlots + 4 * SD::kArgumentSlotSize,
                   "\x83\x41");
  const FitCase cases[] = {
      {"a character run that fits",
       {2, 0x21, 0x21, 0x82, 0xA0, 3},
       kRight - kUnit,
       false,
       {0x82A0}},
      {"a character run that passes the edge",
       {2, 0x82, 0xA0, 3},
       kRight - kUnit + 1,
       true,
       {0x82A0}},
      {"an inserted name with its spacing", {15}, kRight - kUnit - kSpacing + 1, true, {0x8341}},
      {"an inserted name that fits", {15}, kRight - kUnit - kSpacing, false, {0x8341}},
      {"widened items before a stop", {70, 30, 77, 0x00, 0x10, 26}, kRight - 46 + 1, true},
      {"widened items that fit", {70, 30, 77, 0x00, 0x10, 26}, kRight - 46, false},
      {"a stop without width never breaks", {133}, kRight + 50, false},
      {"items read over and handed on",
       {0x30, 0xAA, 0xBB, 66, 76, 2, 0x82, 0xA0},
       kRight - kUnit + 1,
       true,
       {0x82A0},
       {0x30},
       {66, 76}},
  };
  // The cases come in pairs around the limit. A run of width 20 fits at 580 and breaks at 581. An
  // inserted name counts the letter spacing too, so it fits at 578 and breaks at 579. The widened
  // items take 46, which fits at 554 and breaks at 555.
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins_.log.clear();
    put_script(c.script);
    place_pen(c.pen_x, kPenY);
    ram().store32(font_ + FontObject::kLineCounter, word(kLines));
    // The check only looks ahead, so the read pointer must return to the first item. If it stayed
    // behind the scanned bytes, the script would lose the text that was measured.
    const std::uint32_t pointer = read_pointer();
    EXPECT_EQ(run(E::kBreakBeforeNextItem), 0u);
    EXPECT_EQ(read_pointer(), pointer);
    EXPECT_EQ(lines(), word(kLines + (c.new_line ? 1 : 0)));
    EXPECT_EQ(pen_x(), c.new_line ? kLeft : c.pen_x);
    Routines units;
    // The units are compared in order, and single bytes such as 0x21 in the first case are absent
    // from them: only the two-byte character is sent to the width routine.
    for (const auto& call : stand_ins_.calls_of(kUnitWidth)) {
      EXPECT_EQ(call.a0, font_);
      units.push_back(static_cast<std::uint32_t>(call.a1));
    }
    EXPECT_EQ(units, c.units);
    Routines skipped;
    for (const auto& call : stand_ins_.calls_of(kSkipItem)) {
      EXPECT_EQ(call.a0, kManager);
      EXPECT_EQ(call.services, &services_);
      skipped.push_back(static_cast<std::uint32_t>(call.a2));
    }
    EXPECT_EQ(skipped, c.skipped);
    Routines handed;
    for (const auto& call : stand_ins_.calls_of(kItemMethod)) {
      EXPECT_EQ(call.a0, kTextHandler);
      // Ties the command object to its code: a1 must be the entry that the manager's handler table
      // holds for the code in a3.
      EXPECT_EQ(call.a1, kCommandObjects + 4 * call.a3);
      EXPECT_EQ(call.services, &services_);
      handed.push_back(static_cast<std::uint32_t>(call.a3));
    }
    EXPECT_EQ(handed, c.handed);
  }
}

TEST_F(PageControlTest, TheFitCheckPutsBackThePenSizeAndKindItFound) {
  constexpr std::uint32_t kChanged = 30;
  // The default size lives in the font descriptor, whose address is itself read from a guest word.
  // The store in the loop changes the descriptor for this test's machine only.
  const std::uint32_t descriptor = ram().load32(FontDescriptor::kBaseWord);
  struct Case {
    const char* name;
    std::uint32_t size;
    std::uint32_t kind;
    std::uint32_t default_size;
    std::uint32_t size_after;
    std::uint32_t kind_after;
  };
  // A size or kind of 255 is not put back, so the handler's 30 stays. Size 0 is replaced by the
  // font's default, here 16. If that default is 255, the rule for 255 applies to it in turn and
  // the size stays 30, while kind 0 is put back as an ordinary value.
  const Case cases[] = {
      {"both put back", 24, 1, 16, 24, 1},
      {"size 0 takes the font's default", 0, 1, 16, 16, 1},
      {"size and kind 255 stay as changed", 255, 255, 16, kChanged, kChanged},
      {"a default of 255 stays as changed", 0, 0, 255, kChanged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ram().store32(pen_ + FontPen::kSize, c.size);
    ram().store32(pen_ + FontPen::kKind, c.kind);
    ram().store32(descriptor + FontDescriptor::kDefaultSize, c.default_size);
    item_method_size_ = kChanged;
    item_method_kind_ = kChanged;
    put_script({67, 4});
    run(E::kBreakBeforeNextItem);
    EXPECT_EQ(ram().load32(pen_ + FontPen::kSize), c.size_after);
    EXPECT_EQ(ram().load32(pen_ + FontPen::kKind), c.kind_after);
  }
}

struct CentreCase {
  const char* name;
  Bytes script;
  std::int32_t pen_x;
  std::int32_t pen_x_after;
  // Tells whether the pen routine is called, not whether the pen ends up elsewhere. In the case
  // without room to spare it is called with a move of 0 and x stays 603.
  bool moves;
  Routines units = {};
};

TEST_F(PageControlTest, CentringMovesThePenByHalfTheFreeRoom) {
  operands_[0x30] = 1;
  write_guest_text(ram(), sd_.script_data + SD::kArgumentSlots, "\x82\xA0\x82\xA1");
  // Each unit adds its width and the spacing; every item then takes the spacing off again.
  const std::int32_t two_units = 2 * (kUnit + kSpacing) - 2 * kSpacing;
  // Pen x 101 leaves 600 - 101 + 1 = 500. Two units in two items measure 2 * 22 - 2 * 2 = 40, so
  // the pen moves by (500 - 40) / 2 = 230 to 331. Three items without a unit measure -6, and the
  // pen moves by 253 to 354.
  const std::int32_t room = kRight - 101 + 1;
  const CentreCase cases[] = {
      {"a run of two units",
       {2, 0x21, 0x82, 0xA0, 0x82, 0xA1, 3, 4},
       101,
       101 + (room - two_units) / 2,
       true,
       {0x82A0, 0x82A1}},
      {"an inserted name measures its second bytes",
       {13, 11},
       101,
       101 + (room - two_units) / 2,
       true,
       {0xA0, 0xA1}},
      {"items read over take the spacing off",
       {0x30, 0x00, 0x30, 0x00, 27},
       101,
       101 + (room + 3 * kSpacing) / 2,
       true},
      {"no room to spare moves the pen by 0", {4}, kRight + 3, kRight + 3, true},
      {"a line wider than the room",
       {2, 0x82, 0xA0, 0x82, 0xA1, 3, 4},
       kRight - 21,
       kRight - 21,
       false,
       {0x82A0, 0x82A1}},
      {"the room ends the measure",
       {2, 0x82, 0xA0, 0x82, 0xA1, 3, 2, 0x82, 0xA2, 3, 4},
       kRight - 30,
       kRight - 30,
       false,
       {0x82A0, 0x82A1}},
  };

  // The last two cases pass the room. At pen x 579 there are 22 left for a line of 42, so the pen
  // stays. At 570 there are 31 left, and the measure stops after the first run: the unit 0x82A2 of
  // the second run must not appear in the log.
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins_.log.clear();
    put_script(c.script);
    place_pen(c.pen_x, kPenY);
    const std::uint32_t pointer = read_pointer();
    EXPECT_EQ(run(E::kCentreRemainingLine), 0u);
    EXPECT_EQ(read_pointer(), pointer);
    EXPECT_EQ(pen_x(), c.pen_x_after);
    EXPECT_EQ(pen_y(), kPenY);
    Routines units;
    for (const auto& call : stand_ins_.calls_of(kUnitWidth)) {
      units.push_back(static_cast<std::uint32_t>(call.a1));
    }
    // A character run measures both bytes of a character together, 0x82A0, while an inserted name
    // sends only the second byte, 0xA0. The fit check, by contrast, measures inserted names with
    // both bytes.
    EXPECT_EQ(units, c.units);
    // Looks at the routine call itself, because the pen position alone cannot tell a move by 0
    // from no move.
    EXPECT_EQ(stand_ins_.calls_of(kMovePen).size(), c.moves ? 1u : 0u);
  }
}

// --- Line limit ----------------------------------------------------------------------------

struct LimitCase {
  const char* name;
  bool armed;
  bool pending;
  // Compared as a signed number: -1 arrives as 0xFFFFFFFFFFFFFFFF and must not count as five or
  // more.
  std::uint64_t count;
  std::int32_t pen_x;
  bool jumps;
};

TEST_F(PageControlTest, TheLineLimitJumpsOnceItsCountReachesFive) {
  const std::uint32_t goal = name("goal");
  const LimitCase cases[] = {
      {"the fifth line jumps", true, true, 5, kPenX, true},
      {"at the left edge no new line comes first", true, true, 9, kLeft, true},
      {"four lines", true, true, 4, kPenX, false},
      {"a negative count", true, true, wide(-1), kPenX, false},
      {"nothing pending", true, false, 5, kPenX, false},
      {"not armed", false, true, 5, kPenX, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The jump needs both words, armed and pending, besides the count. Each is cleared on its own
    // in one of the cases, so dropping either condition would make a case fail.
    ram().store32(kLineLimit + PageRecord::kArmed, c.armed ? 1 : 0);
    ram().store32(kLineLimit + PageRecord::kPending, c.pending ? 1 : 0);
    ram().store32(kLineLimit + PageRecord::kJumpBlock, 1);
    ram().store32(kLineLimit + PageRecord::kJumpLabelName, goal);
    // Both text flags start at 1, so the zeros expected after the jump can come only from the
    // jump.
    ram().store32(kManager + M::kTextModeFlag, 1);
    ram().store32(kManager + M::kTextSkipFlag, 1);
    ram().store32(PageControlWords::kLineLimitJumped, 0);
    ram().store32(sd_.script_data + SD::kCurrentBlock, 0);
    ram().store32(sd_.script_data + SD::kCurrentLabel, next_);
    put_script({4});
    place_pen(c.pen_x, kPenY);
    ram().store32(font_ + FontObject::kLineCounter, word(kLines));
    stand_ins_.log.clear();
    const Bytes before = image_of(ram());

    EXPECT_EQ(run(E::kLineLimitJump, kLineLimit, c.count), c.jumps ? 1u : 0u);
    // Without a jump the entry must not write at all, not even a value equal in meaning. The
    // position and flag checks below apply only to the jumping cases.
    if (!c.jumps) {
      EXPECT_TRUE(image_of(ram()) == before);
      continue;
    }
    // A new line is started before the jump unless the pen is already at the left edge: from x 100
    // the counter goes from 2 to 3, from x 40 it stays 2.
    EXPECT_EQ(lines(), word(kLines + (c.pen_x != kLeft ? 1 : 0)));
    EXPECT_EQ(pen_x(), kLeft);
    EXPECT_EQ(ram().load32(kManager + M::kTextModeFlag), 0u);
    EXPECT_EQ(ram().load32(kManager + M::kTextSkipFlag), 0u);
    EXPECT_EQ(ram().load32(kLineLimit + PageRecord::kPending), 0u);
    EXPECT_EQ(ram().load32(PageControlWords::kLineLimitJumped), 1u);
    EXPECT_EQ(ram().load32(sd_.script_data + SD::kCurrentBlock), 1u);
    EXPECT_EQ(read_pointer(), sd_.bases[1] + 4);
    EXPECT_EQ(ram().load32(sd_.script_data + SD::kCurrentLabel), goal_);
    const std::vector<StandInRoutines::Call> jumps = stand_ins_.calls_of(kJumpToNamedLabel);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].services, &services_);
  }
}

TEST_F(PageControlTest, ANewLineCountsTowardTheLineLimit) {
  const std::uint32_t goal = name("goal");
  ram().store32(kLineLimit + PageRecord::kArmed, 1);
  ram().store32(kLineLimit + PageRecord::kJumpBlock, 1);
  ram().store32(kLineLimit + PageRecord::kJumpLabelName, goal);
  // The count includes the line just begun. Three lines become four and nothing happens; four
  // become five and the script jumps to block 1.
  for (const std::int32_t before : {3, 4}) {
    SCOPED_TRACE(before);
    // The jump clears this word and changes the block, so both are set again for each pass.
    ram().store32(kLineLimit + PageRecord::kPending, 1);
    ram().store32(font_ + FontObject::kLineCounter, word(before));
    ram().store32(sd_.script_data + SD::kCurrentBlock, 0);
    place_pen(kPenX, kPenY);
    EXPECT_EQ(run(E::kNewLine), 0u);
    const bool jumped = before + 1 >= 5;
    // Exactly one line is added even when the jump follows: the new line has already put the pen
    // at the left edge, where the jump adds none.
    EXPECT_EQ(lines(), word(before + 1));
    EXPECT_EQ(ram().load32(kLineLimit + PageRecord::kPending), jumped ? 0u : 1u);
    EXPECT_EQ(ram().load32(sd_.script_data + SD::kCurrentBlock), jumped ? 1u : 0u);
  }
}

// --- Page end, line wait and text block end --------------------------------------------------

TEST_F(PageControlTest, APageEndShowsItsMarkAndWaitsUnlessAJumpIsPending) {
  struct Case {
    const char* name;
    std::uint32_t entry;
    bool automatic;
    // True when the getter has to make the handler during the call. The singleton word is then
    // cleared beforehand, and one getter call is expected instead of none.
    bool handler_made;
    bool pending_jump;
  };
  const Case cases[] = {
      {"a page end", E::kPageEnd, false, false, false},
      {"its twin, with auto advance reloaded", E::kPageEndTwin, true, false, false},
      {"the page-wait handler made on first use", E::kPageEnd, false, true, false},
      {"a pending jump", E::kPageEnd, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins_.log.clear();
    hide_text_mark(ram(), 0);
    put_script({2, 0x82, 0xA0});
    // One unit of 20 from x 581 passes the limit of 600, so the fit check must start a new line.
    // The mark can then stand at x 40 only if that check ran before the mark was placed.
    place_pen(kRight - kUnit + 1, kPenY);
    ram().store32(kManager + M::kModeObject, kTextHandler);
    ram().store32(kManager + M::kAutoAdvanceActive, c.automatic ? 1 : 0);
    ram().store32(kManager + M::kAutoAdvanceReload, 7);
    ram().store32(kManager + M::kAutoAdvanceCountdown, 2);
    ram().store32(H::kPageWaitWord, c.handler_made ? 0 : kPageWaitHandler);
    ram().store32(kLabelRecord + LabelRecord::kArmed, c.pending_jump ? 1 : 0);

    EXPECT_EQ(run(c.entry), c.pending_jump ? 0u : 1u);
    // The fit check ran first: the next character did not fit.
    EXPECT_EQ(pen_x(), kLeft);
    EXPECT_EQ(shown(0), !c.pending_jump);
    EXPECT_EQ(handler(), c.pending_jump ? kTextHandler : kPageWaitHandler);
    // The reload value 7 replaces the countdown 2 only when the page end really begins a wait.
    // With a pending jump the old 2 stays, even though auto advance is on.
    EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceCountdown),
              c.automatic && !c.pending_jump ? 7u : 2u);
    EXPECT_EQ(stand_ins_.calls_of(H::kPageWaitGetter).size(), c.handler_made ? 1u : 0u);
    if (!c.pending_jump) {
      EXPECT_EQ(sprite_word(0, CursorSprite::kTargetX), single(kLeft));
      // The mark follows the new line: 60 + 24 + 6 gives the pen's y of 90, and the mark stands 6
      // below it at 96.
      EXPECT_EQ(sprite_word(0, CursorSprite::kTargetY), single(kPenY + kPenSize + kLineGap + 6));
    }
  }
}

TEST_F(PageControlTest, ALineWaitShowsItsMarkUnlessTheLabelRecordTakesTheScriptBack) {
  struct Case {
    const char* name;
    bool armed;
    std::uint64_t code;
    bool waits;
  };
  for (const Case c :
       {Case{"a line wait", false, 11, true}, Case{"code 12 shows nothing", false, 12, false},
        Case{"an armed label record jumps back", true, 11, false}}) {
    SCOPED_TRACE(c.name);
    hide_text_mark(ram(), 1);
    ram().store32(kManager + M::kModeObject, kTextHandler);
    ram().store32(H::kLineWaitWord, 0);
    ram().store32(kLabelRecord + LabelRecord::kArmed, c.armed ? 1 : 0);
    ram().store32(kLabelRecord + LabelRecord::kReturnBlock, 1);
    ram().store32(kLabelRecord + LabelRecord::kReturnLabel, back_);
    ram().store32(sd_.script_data + SD::kCurrentBlock, 0);
    put_script({0});
    place_pen(kPenX, kPenY);

    // The result is 1 in the three cases, also when nothing is shown or the script jumps back, so
    // only the mark, the handler and the script position tell them apart.
    EXPECT_EQ(run(E::kBeginLineWait, 0, c.code), 1u);
    EXPECT_EQ(shown(1), c.waits);
    EXPECT_EQ(handler(), c.waits ? kLineWaitHandler : kTextHandler);
    if (c.waits) {
      EXPECT_EQ(sprite_word(1, CursorSprite::kTargetX), single(kPenX + 4));
    }
    EXPECT_EQ(ram().load32(sd_.script_data + SD::kCurrentBlock), c.armed ? 1u : 0u);
    // Taking the script back means three things together: the block becomes 1, the read pointer
    // goes to offset 12 where the label back stands, and that label becomes the current one.
    if (c.armed) {
      EXPECT_EQ(read_pointer(), sd_.bases[1] + 12);
      EXPECT_EQ(ram().load32(sd_.script_data + SD::kCurrentLabel), back_);
    }
  }
}

struct BlockEndCase {
  const char* name;
  bool marks_current_label;
  bool automatic;
  bool line_limit;
  bool returns;
  // Passed as the fourth argument, a3, unlike the begin of a line wait, which takes its code in
  // a1. With 12 the block still ends and its label is marked read, but no mark is shown and no
  // handler is asked for.
  std::uint64_t code;
  std::uint64_t result;
  Routines routines;
};

TEST_F(PageControlTest, TheEndOfATextBlockTakesItsStepsInOrder) {
  constexpr std::uint32_t kGetter = ManagerOps::kManagerGetter;
  const Routines watched = {kGetter,         kMarkCurrentLabel,        kJumpToNamedLabel,
                            kReturnToRecord, kReloadAutoAdvance,       kLabelVariableEntry,
                            kLabelName,      kRegisterProgressRoutine, H::kLineWaitGetter};
  // The calls that marking a label read makes, kept as one piece because the three cases that
  // reach this step share it. In a silent wait it is the end of the sequence.
  const Routines read = {kGetter, kLabelVariableEntry, kLabelName, kRegisterProgressRoutine};
  const auto then = [](Routines first, const Routines& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const std::uint32_t goal = name("goal");
  // The order is the point of this table. The current label is marked first, then come the line
  // limit and the script return, and either of these ends the work with result 0. Only after them
  // are the countdown reloaded, the label marked read and the line wait begun.
  const BlockEndCase cases[] = {
      {"every step", true, true, false, false, 11, 1,
       then({kGetter, kMarkCurrentLabel, kGetter, kReloadAutoAdvance},
            then(read, {H::kLineWaitGetter}))},
      {"a plain block end", false, false, false, false, 11, 1,
       then({kGetter, kGetter}, then(read, {H::kLineWaitGetter}))},
      {"a silent wait", false, false, false, false, 12, 1, then({kGetter, kGetter}, read)},
      {"the line limit jumps",
       true,
       true,
       true,
       false,
       11,
       0,
       {kGetter, kMarkCurrentLabel, kGetter, kJumpToNamedLabel}},
      {"the script returns", false, true, false, true, 11, 0, {kGetter, kGetter, kReturnToRecord}},
  };
  for (const BlockEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins_.log.clear();
    hide_text_mark(ram(), 1);
    ram().store32(sd_.script_data + SD::kCurrentBlock, 0);
    ram().store32(sd_.script_data + SD::kCurrentLabel, next_);
    ram().store32(sd_.script_data + SD::kProgressEnabled, 1);
    ram().store32(kManager + M::kModeObject, kTextHandler);
    ram().store32(kManager + M::kTextModeSecondFlag, c.marks_current_label ? 1 : 0);
    ram().store32(kManager + M::kAutoAdvanceActive, c.automatic ? 1 : 0);
    // Must be 0 on each pass, or the getter at the end of the expected sequences would not be
    // called from the second wait on.
    ram().store32(H::kLineWaitWord, 0);
    ram().store32(kLineLimit + PageRecord::kArmed, c.line_limit ? 1 : 0);
    ram().store32(kLineLimit + PageRecord::kPending, 1);
    ram().store32(kLineLimit + PageRecord::kJumpBlock, 1);
    ram().store32(kLineLimit + PageRecord::kJumpLabelName, goal);
    // Word 0 arms the return. The words after it hold block 1, the label id of back, the offset 12
    // and the handler to install, and the checks below find the read pointer at bases[1] + 12 and
    // the normal handler in place.
    ram().store32(kReturnRecord, c.returns ? 1 : 0);
    ram().store32(kReturnRecord + 4, 1);
    ram().store32(kReturnRecord + 8, back_);
    ram().store32(kReturnRecord + 12, 12);
    ram().store32(kReturnRecord + 16, kNormalHandler);
    put_script({0});

    EXPECT_EQ(run(E::kEndTextBlock, 0, 0, 0, c.code), c.result);
    EXPECT_EQ(routines_among(watched), c.routines);
    const bool waits = c.result == 1 && c.code != 12;
    EXPECT_EQ(shown(1), waits);
    const std::uint32_t label_word =
        sd_.history_table + LabelHistoryEntry::kSize * next_ + LabelHistoryEntry::kWord0;
    EXPECT_EQ((ram().load32(label_word) & LabelHistoryEntry::kServiceFlag) != 0,
              c.marks_current_label);
    // The read bit goes only with result 1. A block that ends in a jump or a return leaves its
    // label unread, although the service bit may already have been set by the earlier step.
    EXPECT_EQ((ram().load32(label_word) & LabelHistoryEntry::kLeft) != 0, c.result == 1);
    // Puts the label's word back, since bits set in one case would still be there in the next and
    // make a missing mark look right.
    ram().store32(label_word, LabelHistoryEntry::kInitialWord0);
    // This loop runs zero times where no return is expected. That is sound because the comparison
    // of routines above has already fixed how often the routine is called.
    for (const auto& call : stand_ins_.calls_of(kReturnToRecord)) {
      EXPECT_EQ(call.a0, kReturnRecord);
      EXPECT_EQ(call.services, &services_);
      EXPECT_EQ(handler(), kNormalHandler);
      EXPECT_EQ(read_pointer(), sd_.bases[1] + 12);
    }
    for (const auto& call : stand_ins_.calls_of(kReloadAutoAdvance)) {
      EXPECT_EQ(call.a0, kManager + M::kAutoAdvanceInterval);
    }
  }
}

// --- Read marks, registration and checkpoints ------------------------------------------------

struct LabelReadCase {
  const char* name;
  bool enabled;
  bool skip_repeat;
  // The last registered name: none, the label's own text elsewhere, or another text.
  enum { kNone, kSame, kOther } last;
  // A forced registration goes through even if the name repeats the last one. The flag is used up:
  // it reads 0 after a call with registration enabled.
  bool forced;
  // A 64-bit value, because the request counts if a bit is set anywhere in the register. One case
  // sets only bit 32, which a truncation to 32 bits would turn into no request.
  std::uint64_t checkpoint;
  bool held = false;
  // A checkpoint is written only at depth 0. Depth and the hold keep back the checkpoint alone;
  // the progress is still registered in both of those cases.
  std::uint32_t depth = 0;
  // Outcome.
  bool registers;
  bool writes_checkpoint;
};

TEST_F(PageControlTest, AReadLabelRegistersItsProgressAndAsksForACheckpoint) {
  using L = LabelReadCase;
  const LabelReadCase cases[] = {
      {"registration off", false, false, L::kNone, false, 0, false, 0, false, false},
      {"always registered", true, false, L::kSame, false, 0, false, 0, true, false},
      {"a first name", true, true, L::kNone, false, 0, false, 0, true, false},
      {"a repeated name", true, true, L::kSame, false, 0, false, 0, false, false},
      {"a repeated name forced", true, true, L::kSame, true, 0, false, 0, true, false},
      {"a new name", true, true, L::kOther, false, 0, false, 0, true, false},
      {"a checkpoint", false, false, L::kNone, false, 1, false, 0, false, true},
      {"a checkpoint asked in the high word", false, false, L::kNone, false, std::uint64_t{1} << 32,
       false, 0, false, true},
      {"a checkpoint held back", true, true, L::kNone, false, 1, true, 0, true, false},
      {"a checkpoint in a nested script", true, false, L::kNone, false, 1, false, 1, true, false},
  };
  for (const LabelReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins_.log.clear();
    const std::uint32_t own = static_cast<std::uint32_t>(
        serve_script_data_entry(ram(), kLabelName, sd_.script_data, next_));
    // The repeated name is a second copy of the text next at another address, so the names must be
    // compared by content. The other name has the same length and differs only in its last letter,
    // which a comparison of length or first letters would miss.
    const std::uint32_t last = c.last == L::kNone ? 0 : name(c.last == L::kSame ? "next" : "nexu");
    ram().store32(sd_.script_data + SD::kProgressEnabled, c.enabled ? 1 : 0);
    ram().store32(sd_.script_data + SD::kLastRegisteredName, last);
    ram().store32(sd_.script_data + SD::kForceRegistration, c.forced ? 1 : 0);
    ram().store32(sd_.script_data + SD::kSaveDepth, c.depth);
    ram().store32(kReadback + 4, c.held ? 1 : 0);
    const std::uint32_t label_word =
        sd_.history_table + LabelHistoryEntry::kSize * next_ + LabelHistoryEntry::kWord0;
    ram().store32(label_word, LabelHistoryEntry::kInitialWord0);

    EXPECT_EQ(run(E::kMarkLabelRead, sd_.script_data, next_, c.checkpoint, c.skip_repeat), 0u);
    // The label is marked read in each case, even with registration off. The bit is added to the
    // initial word, and the other bits must stay as they were.
    EXPECT_EQ(ram().load32(label_word),
              LabelHistoryEntry::kInitialWord0 | LabelHistoryEntry::kLeft);
    const std::vector<StandInRoutines::Call> registered =
        stand_ins_.calls_of(kRegisterProgressRoutine);
    ASSERT_EQ(registered.size(), c.registers ? 1u : 0u);
    if (c.registers) {
      EXPECT_EQ(registered[0].a0, own);
      EXPECT_EQ(registered[0].a1, 1u) << "the registration reaches the caller's choice services";
    }
    // With registration enabled the label's own name address is kept as the last one, also when a
    // repeat was not registered. In that case the address changes although the text is the same.
    EXPECT_EQ(ram().load32(sd_.script_data + SD::kLastRegisteredName), c.enabled ? own : last);
    EXPECT_EQ(ram().load32(sd_.script_data + SD::kForceRegistration),
              c.enabled || !c.forced ? 0u : 1u);
    const std::vector<StandInRoutines::Call> checkpoints = stand_ins_.calls_of(kCheckpointWriter);
    ASSERT_EQ(checkpoints.size(), c.writes_checkpoint ? 1u : 0u);
    if (c.writes_checkpoint) {
      EXPECT_EQ(checkpoints[0].services, &services_);
    }
  }
}

TEST_F(PageControlTest, TheCurrentLabelIsMarkedReadWithoutACheckpoint) {
  ram().store32(sd_.script_data + SD::kProgressEnabled, 1);
  EXPECT_EQ(run(E::kMarkCurrentLabelRead), 0u);
  const std::uint32_t label_word =
      sd_.history_table + LabelHistoryEntry::kSize * next_ + LabelHistoryEntry::kWord0;
  EXPECT_NE(ram().load32(label_word) & LabelHistoryEntry::kLeft, 0u);
  EXPECT_EQ(stand_ins_.calls_of(kRegisterProgressRoutine).size(), 1u);
  // This entry passes no request for a checkpoint, so progress is registered once and the writer
  // stays untouched.
  EXPECT_TRUE(stand_ins_.calls_of(kCheckpointWriter).empty());
}

TEST_F(PageControlTest, TheProgressEntryRegistersThroughTheCallersChoiceServices) {
  const std::uint32_t label = name("chapter1");
  // The call made by run carries the fixture's services and an open transaction, and the
  // registration needs both. The probe address in the list below shows that it reached exactly
  // these choice services.
  EXPECT_EQ(run(E::kRegisterProgress, label), 0u);
  const std::vector<StandInRoutines::Call> registered =
      stand_ins_.calls_of(kRegisterProgressRoutine);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].a0, label);
  EXPECT_EQ(choice_.asked, std::vector<std::uint32_t>{kRegistrationProbe});

  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // The same call made directly, with no transaction opened by the caller, must be refused with
  // its own message.
  EXPECT_EQ(message_of([&] {
              script_.page_control.call(
                  RoutedCall{dispatcher, router_, ram(),
                             SourceCall{E::kRegisterProgress, label, 0, 0, 0, &services_}});
            }),
            kProgressTransactionMessage);
}

// --- Page clear ------------------------------------------------------------------------------

TEST_F(PageControlTest, APageClearFinishesTheTextAndEmptiesBothGlyphLists) {
  // Gives the fields that the clear must reset values other than the expected ones. The count of
  // used glyphs lies in a pool that the list points to, so it takes one more load to reach it.
  const auto dirty = [&] {
    ram().store32(kManager + M::kWaitRecord, 1);
    ram().store32(kManager + M::kWaitFrames, 9);
    ram().store32(font_ + FontObject::kLineCounter, 5);
    for (const std::uint32_t list : lists_) {
      for (const std::uint32_t offset :
           {GlyphList::kAlpha, GlyphList::kAlphaStep, GlyphList::kPackX, GlyphList::kPackY,
            GlyphList::kRowHeight}) {
        ram().store32(list + offset, 0x1234);
      }
      ram().store32(ram().load32(list + GlyphList::kPool) + GlyphPool::kUsed, 7);
    }
    place_pen(kPenX, kPenY);
  };
  const auto check = [&] {
    EXPECT_EQ(ram().load32(kManager + M::kWaitRecord), 0u);
    EXPECT_EQ(ram().load32(kManager + M::kWaitFrames), 0u);
    EXPECT_EQ(lines(), 0u);
    EXPECT_EQ(pen_x(), kLeft);
    EXPECT_EQ(pen_y(), kTop);
    for (const std::uint32_t list : lists_) {
      // The alpha is not cleared like the other list words: it gets the value 80.0 from the game
      // data, as bits of a single.
      EXPECT_EQ(ram().load32(list + GlyphList::kAlpha), kPageClearAlpha);
      for (const std::uint32_t offset :
           {GlyphList::kAlphaStep, GlyphList::kPackX, GlyphList::kPackY, GlyphList::kRowHeight}) {
        EXPECT_EQ(ram().load32(list + offset), 0u) << offset;
      }
      EXPECT_EQ(ram().load32(ram().load32(list + GlyphList::kPool) + GlyphPool::kUsed), 0u);
    }
  };
  dirty();
  EXPECT_EQ(run(E::kClearTextPage, kManager), 0u);
  check();
  // A value here shows that the text backend was told about the cleared page, as the guest words
  // alone cannot.
  EXPECT_TRUE(glyphs_.glyph_count.has_value());
  const std::vector<StandInRoutines::Call> placed = stand_ins_.calls_of(kSetPen);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].services, &services_);

  // The session's entry, without a text backend.
  dirty();
  // Emptied so that the last check speaks for the second call alone. The new services object has
  // no text backend, and the guest memory must still be cleared in the same way.
  glyphs_.glyph_count.reset();
  SourceServices plain;
  GuestTransaction transaction(ram());
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // Called as a function, past the family and its entry addresses, so the caller opens and commits
  // the transaction itself, as run does for the other tests.
  clear_text_page(dispatcher, router_, ram(), kManager, &plain);
  transaction.commit();
  check();
  EXPECT_FALSE(glyphs_.glyph_count.has_value());
}

}  // namespace
}  // namespace hq7
