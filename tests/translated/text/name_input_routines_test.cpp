// The name entry screen's routines over a name entry record, editor objects on the executable's
// class tables and grid, and stand-ins that record the font, effect, pad and script calls: the
// opening per mode, the editor frame in grid and dialog mode, set-up, the name line and grid
// characters, the direction repeat, typing and deleting (beside the native twins), the classes'
// input steps and cursor moves, the dialog, the answer editors' finishes per story, and the
// refusals of names and outcomes that do not fit, each leaving memory as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/name_entry_executable.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"
#include "text/name_editor.h"
#include "text/name_input_records.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::message_of;
using fixtures::StandInCall;
using X = fixtures::NameEntryExecutable;
using E = NameEditorRecord;
using F = NameEntryEditorFields;
using Targets = std::vector<std::uint32_t>;

// Guest addresses for the records the routines work on. The gaps must stay wider than the records:
// the editor is allocated as 292 bytes and the dialog as 20 in the constructor test, so 0x330100
// to 0x330300 leaves room for the whole editor.
constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
constexpr std::uint32_t kFont = 0x310000;
constexpr std::uint32_t kScriptData = 0x320000;
constexpr std::uint32_t kRecord = 0x330000;
constexpr std::uint32_t kEditor = 0x330100;
constexpr std::uint32_t kDialog = 0x330300;
constexpr std::uint32_t kEntryObject = 0x330400;
constexpr std::uint32_t kPrevious = 0x330500;
constexpr std::uint32_t kTask = 0x340000;
constexpr std::uint32_t kBox = 0x340400;
constexpr std::uint32_t kArrays = 0x350000;

// Words the pad stand-ins read, and the glyph width the width stand-in answers.
constexpr std::uint32_t kHeldWord = 0x360000;
// Four bytes past the held word, so the 16-bit stores of press and hold never overlap.
constexpr std::uint32_t kPressedWord = 0x360004;
// This one code gets a width of 40, wider than the 32-unit cell of the name line, while other
// codes get 24. The pair shows both sides of the centring: (32 - 24) / 2 = 4 for a normal glyph,
// and no negative offset for the wide one.
constexpr std::uint32_t kWideCharacter = 0x8299;
constexpr std::uint32_t kNarrowWidth = 24;
constexpr std::uint32_t kWideWidth = 40;

// A test-only routine that calls 0x11AD88 with the style in the word at kStyleWord as t0.
constexpr std::uint32_t kStyleProbe = 0x108000;
constexpr std::uint32_t kStyleWord = 0x360008;

struct Callee {
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kFontGetter = 0x113460;
  static constexpr std::uint32_t kScriptDataGetter = 0x1133A8;
  static constexpr std::uint32_t kEntryRecord = 0x1134B0;
  static constexpr std::uint32_t kCurrentRead = 0x111560;
  static constexpr std::uint32_t kCurrentWrite = 0x1114F0;
  static constexpr std::uint32_t kPageControl = 0x1114F8;
  static constexpr std::uint32_t kEntryObject = 0x120C08;
  static constexpr std::uint32_t kClearLists = 0x16A830;
  static constexpr std::uint32_t kResetColours = 0x16AA98;
  static constexpr std::uint32_t kSetColours = 0x16A9F0;
  static constexpr std::uint32_t kPen = 0x16A950;
  static constexpr std::uint32_t kInsert = 0x16B498;
  static constexpr std::uint32_t kEffectNew = 0x184D18;
  static constexpr std::uint32_t kEffectDraw = 0x184F58;
  static constexpr std::uint32_t kEffectFirst = 0x184FD8;
  static constexpr std::uint32_t kEffectSecond = 0x184FE8;
  static constexpr std::uint32_t kEffectClearFirst = 0x184E58;
  static constexpr std::uint32_t kEffectClearSecond = 0x184EA0;
  static constexpr std::uint32_t kEffectMark = 0x184E68;
  static constexpr std::uint32_t kEffectMarkColour = 0x184EB0;
  static constexpr std::uint32_t kDialogEffect = 0x184EF8;
  static constexpr std::uint32_t kBoxNew = 0x185990;
  static constexpr std::uint32_t kBoxMove = 0x185AA8;
  static constexpr std::uint32_t kBoxHide = 0x185B58;
  static constexpr std::uint32_t kBoxShow = 0x185B68;
  static constexpr std::uint32_t kEndTask = 0x179C80;
  static constexpr std::uint32_t kRandomFloat = 0x17A8B0;
  static constexpr std::uint32_t kRandomRange = 0x17AA28;
  static constexpr std::uint32_t kStory = 0x100410;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kMarkerShow = 0x16CBF8;
  static constexpr std::uint32_t kMarkerHide = 0x16CC38;
  static constexpr std::uint32_t kMarkerMove = 0x16CC50;
};

// Address of a kind's name in the script data: 16-byte buffers side by side from offset 228. Kind
// 4 gives 228 + 64 = 292, so its buffer starts at 0x320124. A name without a zero byte in its 16
// bytes runs on into the next kind's buffer.
std::uint32_t name_buffer(std::uint32_t kind) { return kScriptData + 228 + 16 * kind; }

std::uint64_t name_address(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, name_buffer(ctx.w(kA1)));
  return g.ret();
}

// Copies the text at a2 into the buffer of kind a1, stopping after the zero byte or after 16
// bytes. Bytes behind the zero keep their old value: a name of five two-byte characters writes 11
// bytes and leaves the other five alone.
std::uint64_t store_name(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t to = name_buffer(ctx.w(kA1));
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint8_t byte = g.load8(ctx.w(kA2) + i);
    g.store8(to + i, byte);
    if (byte == 0) break;
  }
  return g.ret();
}

// Stores a 16-bit pad word through the pointer in a0, as the result goes to memory and not to v0.
// The source address is a template argument, so each instance is a plain function that the routine
// table can hold.
template <std::uint32_t kWord>
std::uint64_t pad_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), g.load16(kWord));
  return g.ret();
}

// The character code arrives in a1 and the width goes back in v0; the routines under test derive
// the pen position from it.
std::uint64_t glyph_width(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, ctx.w(kA1) == kWideCharacter ? kWideWidth : kNarrowWidth);
  return g.ret();
}

// Needed because run passes only a0 to a3, while 0x11AD88 takes its style in t0. The probe leaves
// a0 to a3 as they came, loads t0 from guest memory and saves ra in its own frame, since the
// nested call overwrites it.
std::uint64_t style_probe(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kSite = kStyleProbe + 0x10;
  GuestCode g(token, ctx, memory);
  if (ctx.pc == kSite + 8) return g.ret();
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  ctx.set_w(kT0, g.load32(kStyleWord));
  if (!g.call(0x11AD88, kSite)) return 0;
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

class NameInputRoutinesTest : public ::testing::Test {
 protected:
  NameInputRoutinesTest() {
    TranslatedFunctionTable& t = m_.table();
    register_name_input_routines(t);
    auto& s = m_.stand_ins;
    s.add(t, Callee::kManagerGetter, static_cast<std::int32_t>(kManager));
    s.add(t, Callee::kFontGetter, static_cast<std::int32_t>(kFont));
    s.add(t, Callee::kScriptDataGetter, static_cast<std::int32_t>(kScriptData));
    s.add(t, Callee::kEntryRecord, static_cast<std::int32_t>(kRecord));
    s.add(t, Callee::kCurrentRead, static_cast<std::int32_t>(kPrevious));
    s.add(t, Callee::kEntryObject, static_cast<std::int32_t>(kEntryObject));
    s.add(t, Callee::kEffectNew, static_cast<std::int32_t>(kTask));
    s.add(t, Callee::kBoxNew, static_cast<std::int32_t>(kBox));
    // These are called for their effect, so they get no fixed answer here. The story and random
    // range callees are given scripted answers by the tests that depend on them.
    for (const std::uint32_t callee :
         {Callee::kCurrentWrite, Callee::kPageControl,      Callee::kClearLists,
          Callee::kResetColours, Callee::kSetColours,       Callee::kPen,
          Callee::kInsert,       Callee::kEffectDraw,       Callee::kEffectFirst,
          Callee::kEffectSecond, Callee::kEffectClearFirst, Callee::kEffectClearSecond,
          Callee::kEffectMark,   Callee::kEffectMarkColour, Callee::kDialogEffect,
          Callee::kBoxMove,      Callee::kBoxHide,          Callee::kBoxShow,
          Callee::kEndTask,      Callee::kRandomFloat,      Callee::kRandomRange,
          Callee::kStory,        Callee::kTransfer,         Callee::kMenuSound,
          Callee::kMarkerShow,   Callee::kMarkerHide,       Callee::kMarkerMove}) {
      s.add(t, callee);
    }
    // Added straight to the table and not through the recorder, so calls to these routines do not
    // appear in targets() or calls().
    t.add(0x10D3D0, name_address);
    t.add(0x10D3E8, name_address);
    t.add(0x10D4C8, store_name);
    // Two entries read the held word and two the pressed word, so whichever pair a routine uses,
    // it sees what hold and press stored.
    t.add(0x15FDE0, pad_word<kHeldWord>);
    t.add(0x1600F8, pad_word<kHeldWord>);
    t.add(0x15FE30, pad_word<kPressedWord>);
    t.add(0x160148, pad_word<kPressedWord>);
    t.add(0x16B910, glyph_width);
    t.add(kStyleProbe, style_probe);
    X::write(ram());
    // The dialog's first word points at its class table and the editor's prompt word at the
    // dialog. Dialog mode and the base destructor both reach the dialog through this link, which
    // set_up leaves in place.
    ram().store32(kEditor + E::kPrompt, kDialog);
    ram().store32(kDialog, 0x2236C0);
  }

  GuestRam& ram() { return m_.ram(); }
  std::vector<StandInCall> calls(std::uint32_t target) { return m_.stand_ins.calls_to(target); }
  Targets targets() { return m_.stand_ins.targets(); }
  // Runs the routine at a guest entry address and gives back its result; arguments left out are
  // zero.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    return m_.run(entry, a0, a1, a2, a3);
  }
  // Writes the buffer directly, past the routines' own length checks, so a test can also plant
  // names they must refuse.
  void set_name(std::uint32_t kind, const std::string& name) {
    fixtures::write_guest_text(ram(), name_buffer(kind), name);
  }
  std::string name(std::uint32_t kind) {
    return fixtures::read_guest_text(ram(), name_buffer(kind));
  }
  // An editor of a class with a kind, set up for one entry, the log cleared.
  void set_up(std::uint32_t table, std::uint32_t kind) {
    // The class table has to be in place before 0x11AA60 runs, because the start column and box
    // position depend on the class. Set-up also empties the names of kinds 2, 3 and 4, so a test
    // that needs such a name must call set_name after this helper.
    ram().store32(kEditor, table);
    run(0x11AA60, kEditor, kind, 0);
    m_.stand_ins.clear_log();
  }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(kEditor + offset); }
  // The (x, y) of each pen placement and the characters inserted, in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pens() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // The pen's position is in a1 and a2 of each logged call. The order matters: the name line
    // places its mark first, so index 0 is the mark and index 1 the first name cell.
    for (const StandInCall& c : calls(Callee::kPen)) out.emplace_back(c.a1, c.a2);
    return out;
  }
  Targets inserted() {
    Targets out;
    for (const StandInCall& c : calls(Callee::kInsert)) out.push_back(c.a1);
    return out;
  }
  void press(std::uint16_t buttons) { ram().store16(kPressedWord, buttons); }
  void hold(std::uint16_t buttons) { ram().store16(kHeldWord, buttons); }
  // The message of a run that must refuse, with memory unchanged by it.
  std::string refusal(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1 = 0) {
    // Copies the whole guest memory before the run, because a refusal must undo or avoid stores
    // anywhere, not just in the record at hand. The message is returned so that the caller can
    // check which rule refused.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    const std::string message = message_of([&] { run(entry, a0, a1); });
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()))
        << "memory changed by the refused run of " << std::hex << entry;
    return message;
  }

  EngineRoutineMachine m_;
};

// Class tables of the four editors. The first and last names are easily mixed up: kGroupedTable is
// the editor of kinds 0 and 1, kGroupTable the answer editor of kind 2. kGridTable serves kind 4
// and kPairTable kind 3.
constexpr std::uint32_t kGroupedTable = 0x223698;
constexpr std::uint32_t kGridTable = 0x2236D0;
constexpr std::uint32_t kPairTable = 0x223720;
constexpr std::uint32_t kGroupTable = 0x223748;

// Mode and kind are different numbers: mode 2 opens kind 4, mode 3 kind 2 and mode 7 kind 3. Each
// mode also finds its editor through a particular global word, which modes 0 and 1 share.
TEST_F(NameInputRoutinesTest, OpeningPicksTheEditorAndKindOfEachMode) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t word;
    std::uint32_t table;
    std::uint32_t kind;
    bool outcomes;
  };
  const Case cases[] = {
      {0, NameInputWords::kEditor, kGroupedTable, 0, false},
      {1, NameInputWords::kEditor, kGroupedTable, 1, false},
      {2, NameInputWords::kKeyboardA, kGridTable, 4, false},
      {3, NameInputWords::kKeyboardC, kGroupTable, 2, true},
      {7, NameInputWords::kKeyboardB, kPairTable, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ram().store32(c.word, kEditor);
    ram().store32(kEditor, c.table);
    for (std::uint32_t i = 0; i < 3; ++i) {
      ram().store32(kArrays + 4 * i, 10 + i);
      ram().store32(kArrays + 0x100 + 4 * i, 0x5000 + i);
    }
    // A marker value that the opening must either overwrite or leave. The answer editors store the
    // count from t0, which is 0, and the others must still show 99 afterwards.
    ram().store32(kEditor + F::kOutcomeCount, 99);
    m_.stand_ins.clear_log();
    run(0x11A718, kRecord, c.mode, kArrays, kArrays + 0x100);
    EXPECT_EQ(ram().load32(kRecord + NameInputBlock::kActive), 1u);
    EXPECT_EQ(ram().load32(kRecord + NameInputBlock::kRestoreHandler), kPrevious);
    EXPECT_EQ(ram().load32(kRecord + NameInputBlock::kEditor), kEditor);
    ASSERT_EQ(calls(Callee::kCurrentWrite).size(), 1u);
    EXPECT_EQ(calls(Callee::kCurrentWrite)[0].a1, kEntryObject);
    EXPECT_EQ(word(E::kSlot), c.kind);
    ASSERT_EQ(calls(Callee::kEffectNew).size(), 1u);
    EXPECT_EQ(calls(Callee::kEffectNew)[0].a0, c.kind);
    // The outcome table is stored only for the answer editors (t0 is 0 from the run).
    EXPECT_EQ(word(F::kOutcomeCount), c.outcomes ? 0u : 99u);
    // Cleared so that a later mode looking in the wrong word finds zero and not the editor of an
    // earlier case.
    ram().store32(c.word, 0);
  }
}

// Covers the active flag from both sides: a frame run while it is 0 must do nothing, and closing
// must clear it and hand control back to the handler saved at the opening.
TEST_F(NameInputRoutinesTest, RunningAClosedEntryCallsNothingAndClosingPutsTheHandlerBack) {
  ram().store32(kRecord + NameInputBlock::kActive, 0);
  // The editor pointer is valid on purpose, so only the active flag can keep the run from reaching
  // the editor.
  ram().store32(kRecord + NameInputBlock::kEditor, kEditor);
  run(0x11A868, kRecord);
  EXPECT_TRUE(targets().empty());

  ram().store32(kRecord + NameInputBlock::kActive, 1);
  ram().store32(kRecord + NameInputBlock::kRestoreHandler, kPrevious);
  run(0x11A890, kRecord);
  EXPECT_EQ(ram().load32(kRecord + NameInputBlock::kActive), 0u);
  // The complete call list in order. The handler is restored from the record, so there is no read
  // of the current one, and the colours are reset before the page call.
  EXPECT_EQ(targets(), (Targets{Callee::kManagerGetter, Callee::kFontGetter, Callee::kCurrentWrite,
                                Callee::kResetColours, Callee::kPageControl}));
  EXPECT_EQ(calls(Callee::kCurrentWrite)[0].a1, kPrevious);
}

// The cursor starts behind the last character but never past cell 5: six characters and five
// characters both give 5, and an empty name gives 0. Kinds 0 and 1 keep their stored name, while
// the others start empty.
TEST_F(NameInputRoutinesTest, SetUpPlacesTheNameCursorAndEmptiesTheAnswerKinds) {
  const std::string six = X::text({0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255});
  // Characters take two bytes each, so 10 bytes are five characters.
  const std::string five = six.substr(0, 10);
  struct Case {
    std::uint32_t table;
    std::uint32_t kind;
    std::string stored;
    std::uint32_t cursor;
    std::string kept;
    std::uint32_t box_x, box_y;
  };
  // The two box x values lie 14 * 32 = 448 apart. The kGridTable editor starts in column 0
  // although its box is created at 528; its first frame then moves the box to 80, as the editor
  // frame test shows.
  const Case cases[] = {
      {kGroupedTable, 0, six, 5, six, 80, 120}, {kGroupedTable, 1, five, 5, five, 80, 120},
      {kGroupedTable, 0, "", 0, "", 80, 120},   {kGridTable, 4, six, 0, "", 528, 104},
      {kGroupTable, 2, five, 0, "", 528, 104},  {kPairTable, 3, six, 0, "", 528, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Stored before the run, since set-up itself reads the name to place the cursor and to copy
    // the default.
    set_name(c.kind, c.stored);
    ram().store32(kEditor, c.table);
    run(0x11AA60, kEditor, c.kind, 1);
    EXPECT_EQ(word(E::kNamePosition), c.cursor);
    EXPECT_EQ(name(c.kind), c.kept);
    // The default must hold the original text even for the kinds whose name was emptied, so the
    // copy has to be taken before the buffer is cleared.
    EXPECT_EQ(fixtures::read_guest_text(ram(), kEditor + E::kDefaultName), c.stored);
    EXPECT_EQ(word(E::kInputOwner), 1u);
    // A full counter of 18 with direction 8, the code for none, makes the first direction held
    // afterwards act at once.
    EXPECT_EQ(word(E::kRepeatCounter), 18u);
    EXPECT_EQ(word(E::kLastDirection), 8u);
    EXPECT_EQ(word(E::kEditingTask), kTask);
    EXPECT_EQ(word(E::kCursorTask), kBox);
    ASSERT_EQ(calls(Callee::kBoxNew).size(), 1u);
    EXPECT_EQ(calls(Callee::kBoxNew)[0].a0, c.box_x);
    EXPECT_EQ(calls(Callee::kBoxNew)[0].a1, c.box_y);
    EXPECT_EQ(word(F::kGridColumn), c.table == kGroupedTable || c.table == kGridTable ? 0u : 14u);
    EXPECT_EQ(word(F::kNameLineX), 352u);
    m_.stand_ins.clear_log();
  }

  // An emptied answer: six dim asterisks, the low line under cell 0.
  run(0x11AF18, kEditor);
  // The editor is still the last case's, kind 3 with an empty name. The mark comes first, then one
  // character for each of the six cells.
  const Targets expected = {0x8151, 0x8196, 0x8196, 0x8196, 0x8196, 0x8196, 0x8196};
  EXPECT_EQ(inserted(), expected);
  ASSERT_EQ(pens().size(), 7u);
  EXPECT_EQ(pens()[0], (std::pair<std::uint32_t, std::uint32_t>{352 + 4, 34}));
  // Cell 5 starts at 352 + 160 = 512 and a glyph of width 24 is set in by 4, giving 516. The
  // name's characters sit at y 32, two above the mark's 34.
  EXPECT_EQ(pens()[6], (std::pair<std::uint32_t, std::uint32_t>{352 + 5 * 32 + 4, 32}));
  // One colour call covers all six asterisks; it is not repeated per cell.
  EXPECT_EQ(calls(Callee::kSetColours).size(), 1u);
  EXPECT_EQ(calls(Callee::kSetColours)[0].a1, 64u);
}

TEST_F(NameInputRoutinesTest, GridCharactersAndTheNameLineAreCentredInTheirCells) {
  set_up(kGridTable, 4);
  set_name(4, X::text({kWideCharacter, 0x8250}));
  // Two characters are in place, so cursor 2 is the first free cell and the mark belongs under it.
  ram().store32(kEditor + E::kNamePosition, 2);
  run(0x11AF18, kEditor);
  EXPECT_EQ(inserted(), (Targets{0x8151, kWideCharacter, 0x8250, 0x8196, 0x8196, 0x8196, 0x8196}));
  // The mark under cell 2; the wide glyph at its cell's left edge.
  EXPECT_EQ(pens()[0].first, 352u + 64 + 4);
  // Plain centring would give (32 - 40) / 2 = -4, but the pen must not start left of the cell, so
  // it stays at 352. The next glyph, 24 wide, lands at 352 + 32 + 4 = 388.
  EXPECT_EQ(pens()[1].first, 352u);
  EXPECT_EQ(pens()[2].first, 352u + 32 + 4);

  struct Case {
    std::uint32_t character;
    std::uint32_t style;
    Targets effect_calls;
    std::uint32_t pen_x;
  };
  // Style 0 draws plainly, 1 and 2 each add their own effect call, and 3 sets colours instead. The
  // blank 0x8140 is tried with two styles to show that the style makes no difference to it.
  const Case cases[] = {
      {0x8140, 0, {}, 0},
      {0x8140, 2, {}, 0},
      {0x8250, 0, {}, 100 + 4},
      {kWideCharacter, 0, {}, 100},
      {0x8250, 1, {Callee::kEffectMark}, 104},
      {0x8250, 2, {Callee::kEffectMarkColour}, 104},
      {0x8250, 3, {}, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    m_.stand_ins.clear_log();
    // The probe moves this word into t0 just before it calls the character routine.
    ram().store32(kStyleWord, c.style);
    run(kStyleProbe, kEditor, c.character, 100, 200);
    // A blank must return before any recorded call, so not even the font or effect getter may show
    // up.
    if (c.character == 0x8140) {
      EXPECT_TRUE(targets().empty());
      continue;
    }
    ASSERT_EQ(pens().size(), 1u);
    EXPECT_EQ(pens()[0], (std::pair<std::uint32_t, std::uint32_t>{c.pen_x, 200}));
    EXPECT_EQ(calls(Callee::kSetColours).size(), c.style == 3 ? 1u : 0u);
    Targets effects;
    // Keeps only the two effect marks, so the getters and font calls around them do not affect the
    // comparison.
    for (const std::uint32_t t : targets()) {
      if (t == Callee::kEffectMark || t == Callee::kEffectMarkColour) effects.push_back(t);
    }
    EXPECT_EQ(effects, c.effect_calls);
  }
}

TEST_F(NameInputRoutinesTest, TheEditorFrameDrawsGridAndNameOnlyInGridMode) {
  set_up(kGridTable, 4);
  // No button may be down: a press of decide or cancel would change the name, and a held direction
  // would move the box away from the first cell.
  press(0);
  hold(0);
  run(0x11AC10, kEditor);
  // 90 cells less the 8 blanks, the six name cells and the mark.
  EXPECT_EQ(inserted().size(), 82u + 7u);
  ASSERT_EQ(calls(Callee::kBoxMove).size(), 1u);
  EXPECT_EQ(calls(Callee::kBoxMove)[0].a1, 80u);
  EXPECT_EQ(calls(Callee::kBoxMove)[0].a2, 104u);

  m_.stand_ins.clear_log();
  // From here the same frame routine takes its dialog branch. The pressed word is still 0, so the
  // dialog gets no answer and must still be open at the end.
  ram().store32(kEditor + E::kPromptOpen, 1);
  ram().store32(kDialog + NameConfirmDialog::kSelection, 1);
  ram().store32(kDialog + NameConfirmDialog::kKind, 4);
  run(0x11AC10, kEditor);
  // Only the dialog's question and its two options.
  EXPECT_EQ(inserted(), (Targets{0x8264, 0x8265, 0x8266, 0x8267}));
  EXPECT_TRUE(calls(Callee::kBoxMove).empty());
  EXPECT_EQ(word(E::kPromptOpen), 1u);
}

// The routine returns a direction code on frames where the cursor should move and 8 otherwise. Its
// counter lives in the editor, so the frames have to run one after another on the same object.
TEST_F(NameInputRoutinesTest, TheDirectionRepeatsAfter18FramesThenEvery6) {
  set_up(kGridTable, 4);
  std::vector<std::uint32_t> moved;
  hold(0x10);
  for (std::uint32_t frame = 0; frame < 30; ++frame) {
    if (run(0x11B238, kEditor) != 8) moved.push_back(frame);
  }
  // The first frame reports at once, the next report comes 18 frames later and then every 6. A
  // further one would fall on frame 30, just past the loop.
  EXPECT_EQ(moved, (std::vector<std::uint32_t>{0, 18, 24}));
  // Letting go resets the wait, so pressing the same direction again reports on the first frame.
  hold(0);
  EXPECT_EQ(run(0x11B238, kEditor), 8u);
  hold(0x10);
  EXPECT_EQ(run(0x11B238, kEditor), 0u);
  // Adding 0x80 to the held 0x10 makes a new direction, code 4, which is reported without waiting
  // for the repeat.
  hold(0x90);
  EXPECT_EQ(run(0x11B238, kEditor), 4u);
  struct Case {
    std::uint16_t held;
    std::uint32_t code;
  };
  // The codes for single directions are 0x10 up 0, 0x40 down 1, 0x80 left 2 and 0x20 right 3; the
  // diagonals are 4 to 7. With all four bits held the result is 4, the up-left code, and a word
  // with no direction bit gives 8.
  for (const Case c : {Case{0x40, 1},
                       {0x80, 2},
                       {0x20, 3},
                       {0xC0, 5},
                       {0x30, 6},
                       {0x60, 7},
                       {0xF0, 4},
                       {0x1000, 8}}) {
    hold(c.held);
    // 9 is not a code the routine returns here, so every case counts as a change and is reported
    // at once.
    ram().store32(kEditor + E::kLastDirection, 9);
    EXPECT_EQ(run(0x11B238, kEditor), c.code) << c.held;
  }
}

TEST_F(NameInputRoutinesTest, TypingAndDeletingMatchTheNativeTwins) {
  const std::string six = X::text({0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255});
  struct Case {
    const char* what;
    std::string stored;
    std::uint32_t cursor;
    bool typing;
    std::string result;
    std::uint32_t result_cursor;
  };
  // A full name has its last character replaced, not a seventh added. Typing moves the cursor from
  // 0 to 1 but holds it at 5, and deleting from an empty name leaves even a cursor of 3 where it
  // was.
  const Case cases[] = {
      {"type into six", six, 5, true, six.substr(0, 10) + X::text({0x8270}), 5},
      {"type into five", six.substr(0, 10), 5, true, six.substr(0, 10) + X::text({0x8270}), 5},
      {"type into none", "", 0, true, X::text({0x8270}), 1},
      {"delete from none", "", 3, false, "", 3},
      {"delete from six", six, 5, false, six.substr(0, 10), 5},
  };
  ram().store32(kManager + NameInputManager::kScriptData, kScriptData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_up(kGridTable, 4);
    // After set_up, which would otherwise empty the kind 4 name again.
    set_name(4, c.stored);
    ram().store32(kEditor + E::kNamePosition, c.cursor);
    if (c.typing) {
      // The extra bit above the low 16 must be dropped: the name receives 0x8270 only.
      run(0x11B100, kEditor, 0x18270);
    } else {
      run(0x11B1B0, kEditor);
    }
    EXPECT_EQ(name(4), c.result);
    EXPECT_EQ(word(E::kNamePosition), c.result_cursor);

    // The native twin on the same start.
    set_name(4, c.stored);
    // The translated run has changed both name and cursor, so both are put back before the twin
    // starts.
    ram().store32(kEditor + E::kNamePosition, c.cursor);
    {
      // The twin's stores go through a transaction, and the commit comes before the name is read
      // back for comparison.
      GuestTransaction transaction(ram());
      if (c.typing) {
        append_name_character(ram(), kManager, kEditor, 0x8270);
      } else {
        delete_name_character(ram(), kManager, kEditor);
      }
      transaction.commit();
    }
    EXPECT_EQ(name(4), c.result);
  }
}

TEST_F(NameInputRoutinesTest, NamesThatDoNotFitAreRefusedBeforeAnyStore) {
  // The editor is prepared by hand, since typing and deleting need just the class table and the
  // kind, and running set-up would empty the name under test.
  ram().store32(kEditor, kGridTable);
  ram().store32(kEditor + E::kSlot, 4);
  for (const std::string& stored :
       {std::string("\x82\x50\x82"), std::string(14, 'A'), std::string(16, 'B')}) {
    // Three ways not to fit: 3 bytes end in half a character, 14 bytes are more than six
    // characters, and 16 bytes leave no room for the zero in the buffer.
    set_name(4, stored);
    EXPECT_EQ(refusal(0x11B100, kEditor, 0x8250), kNameByteCountMessage);
    EXPECT_EQ(refusal(0x11B1B0, kEditor), kNameByteCountMessage);
  }
  // A buffer without a zero byte in 16 bytes would run the set-up's copy over the task words.
  for (std::uint32_t i = 0; i < 20; ++i) ram().store8(name_buffer(0) + i, 'C');
  // The 20 bytes fill kind 0's buffer and run 4 bytes into kind 1's, so no zero can be found
  // inside the 16. Set-up has to refuse before it copies the default name or creates a task.
  ram().store32(kEditor, kGroupedTable);
  EXPECT_EQ(refusal(0x11AA60, kEditor, 0), kNameByteCountMessage);
}

TEST_F(NameInputRoutinesTest, TheGridEditorsInputStepTypesDeletesAndFinishes) {
  struct Case {
    const char* what;
    std::string stored;
    std::uint16_t pressed;
    std::string result;
    bool finished;
  };
  const std::string six = X::text({0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255});
  // 0x2000 types the character under the cursor, which is at cell (0, 0) after set-up; 0x4000
  // deletes the last one; 0x1000 finishes, but only when something has been typed.
  const Case cases[] = {
      {"decide on a full name", six, 0x2000, six.substr(0, 10) + X::text({X::character(0, 0)}),
       false},
      {"cancel", six, 0x4000, six.substr(0, 10), false},
      {"finish an empty name", "", 0x1000, "", false},
      {"finish a typed name", six, 0x1000, six, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Planted by hand because set_up prepares just the editor and leaves the entry record alone.
    ram().store32(kRecord + NameInputBlock::kActive, 1);
    set_up(kGridTable, 4);
    set_name(4, c.stored);
    press(c.pressed);
    hold(0);
    run(0x11CCB8, kEditor);
    EXPECT_EQ(name(4), c.result);
    // Finishing ends two tasks and clears the active flag; a refused finish on an empty name does
    // neither.
    EXPECT_EQ(calls(Callee::kEndTask).size(), c.finished ? 2u : 0u);
    EXPECT_EQ(ram().load32(kRecord + NameInputBlock::kActive), c.finished ? 0u : 1u);
    EXPECT_TRUE(calls(Callee::kRandomFloat).empty());
  }
  // The answer editor's step stirs the random generator every frame.
  set_up(kGroupTable, 2);
  press(0);
  run(0x11D140, kEditor);
  // Drawn even with no button pressed. The grid editor's step above must not draw at all.
  EXPECT_EQ(calls(Callee::kRandomFloat).size(), 1u);
}

// 0x11CE58 is the four-way move and 0x11D2E0 the eight-way one. Both wrap at the edges and go on
// stepping until they reach a cell that is not blank.
TEST_F(NameInputRoutinesTest, CursorMovesWrapAndSkipBlankCells) {
  struct Case {
    const char* what;
    std::uint32_t move;
    std::uint32_t column, row;
    std::uint16_t held;
    std::uint32_t to_column, to_row;
  };
  // Pairs in the case names are (row, column), while the fields are column first. Right from
  // column 14 in row 2 wraps to 0, passes the blanks 0 and 1 and stops at 2. Up-left from column
  // 2, row 3 meets the blank at column 1, row 2, and then only the upward step continues, ending
  // at column 1, row 1.
  const Case cases[] = {
      {"right from column 14 past two blanks", 0x11CE58, 14, 2, 0x20, 2, 2},
      {"left from column 2 past blanks to 14", 0x11CE58, 2, 2, 0x80, 14, 2},
      {"up from row 0 to row 5", 0x11CE58, 3, 0, 0x10, 3, 5},
      {"down past the blank (1, 7)", 0x11CE58, 7, 0, 0x40, 7, 2},
      {"a diagonal does nothing four-way", 0x11CE58, 3, 3, 0x30, 3, 3},
      {"up-right eight-way", 0x11D2E0, 3, 3, 0x30, 4, 2},
      {"down-left eight-way", 0x11D2E0, 3, 3, 0xC0, 2, 4},
      {"up-left eight-way onto the blank (2, 1) goes on up", 0x11D2E0, 2, 3, 0x90, 1, 1},
      {"right eight-way from 14 skips the blanks", 0x11D2E0, 14, 2, 0x20, 2, 2},
      {"down eight-way past row 5's blank", 0x11D2E0, 12, 4, 0x40, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set-up per case also resets the last direction to none; otherwise a direction held
    // in two cases running would fall into the repeat wait and not move.
    set_up(kGridTable, 4);
    ram().store32(kEditor + F::kGridColumn, c.column);
    ram().store32(kEditor + F::kGridRow, c.row);
    hold(c.held);
    run(c.move, kEditor);
    EXPECT_EQ(word(F::kGridColumn), c.to_column);
    EXPECT_EQ(word(F::kGridRow), c.to_row);
  }

  // A start on a blank cell with no direction loops until the branch budget ends.
  set_up(kGridTable, 4);
  // Column 0 of row 2 is blank, and without a held direction nothing moves the cursor off it, so
  // the skip loop cannot end by itself.
  ram().store32(kEditor + F::kGridColumn, 0);
  ram().store32(kEditor + F::kGridRow, 2);
  hold(0);
  // rfind with position 0 tests for a prefix, as the message goes on with an address that the test
  // does not fix.
  EXPECT_EQ(
      message_of([&] { run(0x11D2E0, kEditor); }).rfind("EE branch budget exhausted at 0x", 0), 0u);
  // A jump table word that is none of the move's own steps is jumped to.
  constexpr std::uint32_t kForeign = 0x108100;
  m_.stand_ins.add(m_.table(), kForeign);
  // Entry 3 is the step for direction code 3, right. With a foreign address there, holding right
  // must call that address, and the column stays 3 because the usual step is not run.
  ram().store32(NameAnswerTables::kHorizontalStep + 4 * 3, kForeign);
  ram().store32(kEditor + F::kGridColumn, 3);
  ram().store32(kEditor + F::kGridRow, 3);
  hold(0x20);
  run(0x11D2E0, kEditor);
  EXPECT_EQ(calls(kForeign).size(), 1u);
  EXPECT_EQ(word(F::kGridColumn), 3u);
}

// First the opening of the dialog, then its step for each button, and last the editor frame acting
// on the answer. Selection 0 is yes and 1 is no.
TEST_F(NameInputRoutinesTest, TheDialogAnswersYesOnlyForDecideOnTheFirstOption) {
  constexpr std::uint32_t kAnswer = 0x360010;
  run(0x11C7C0, kDialog, kTask, 1, 0);
  EXPECT_EQ(ram().load32(kDialog + NameConfirmDialog::kSelection), 1u);
  ASSERT_EQ(calls(Callee::kMarkerShow).size(), 1u);
  // The marker starts at y 288, the place of option 1; option 0 has it at 254.
  EXPECT_EQ(calls(Callee::kMarkerShow)[0].a0, 248u);
  EXPECT_EQ(calls(Callee::kMarkerShow)[0].a1, 288u);
  EXPECT_EQ(calls(Callee::kDialogEffect)[0].a0, kTask);

  struct Case {
    const char* what;
    std::uint32_t selection;
    std::uint16_t pressed;
    std::uint64_t done;
    std::uint32_t answer;
    std::uint32_t sound;
    std::uint32_t after_selection;
    std::uint32_t marker_y;
  };
  // Cancel answers no even while option 0 is selected. Sounds are 2 for decide, 3 for cancel and 4
  // for a toggle, and a 0 in the sound or marker column means that no such call is expected.
  const Case cases[] = {
      {"decide on 0", 0, 0x2000, 1, 1, 2, 0, 0},
      {"decide on 1", 1, 0x2000, 1, 0, 2, 1, 0},
      {"cancel", 0, 0x4000, 1, 0, 3, 0, 0},
      {"up toggles 1 to 0", 1, 0x10, 0, 0, 4, 0, 254},
      {"0x8000 toggles 0 to 1", 0, 0x8000, 0, 0, 4, 1, 288},
      {"idle on 0", 0, 0, 0, 0, 0, 0, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_.stand_ins.clear_log();
    ram().store32(kDialog + NameConfirmDialog::kSelection, c.selection);
    // 7 is neither answer, so the check shows that the step writes the word on every run, with 0
    // also on frames that leave the dialog open.
    ram().store32(kAnswer, 7);
    press(c.pressed);
    EXPECT_EQ(run(0x11C800, kDialog, kAnswer), c.done);
    EXPECT_EQ(ram().load32(kAnswer), c.answer);
    EXPECT_EQ(ram().load32(kDialog + NameConfirmDialog::kSelection), c.after_selection);
    const auto sounds = calls(Callee::kMenuSound);
    if (c.sound == 0) {
      EXPECT_TRUE(sounds.empty());
    } else {
      ASSERT_EQ(sounds.size(), 1u);
      EXPECT_EQ(sounds[0].a0, c.sound);
      EXPECT_EQ(sounds[0].a1, 60u);
    }
    // done is 0 or 1 and so doubles as the expected number of calls: the marker is hidden once, on
    // the frame that closes the dialog.
    EXPECT_EQ(calls(Callee::kMarkerHide).size(), c.done);
    if (c.marker_y != 0) {
      ASSERT_EQ(calls(Callee::kMarkerMove).size(), 1u);
      EXPECT_EQ(calls(Callee::kMarkerMove)[0].a1, c.marker_y);
    }
  }

  // An answer of no in the editor frame goes back to the grid with the cursor reset; yes
  // finishes the entry.
  for (const std::uint32_t selection : {1u, 0u}) {
    set_up(kGridTable, 4);
    ram().store32(kRecord + NameInputBlock::kActive, 1);
    ram().store32(kEditor + E::kPromptOpen, 1);
    // Any column other than 0 would do; it makes the cursor reset after a no visible, and shows
    // that a yes leaves the cursor alone.
    ram().store32(kEditor + F::kGridColumn, 5);
    ram().store32(kDialog + NameConfirmDialog::kSelection, selection);
    press(0x2000);
    run(0x11AC10, kEditor);
    EXPECT_EQ(word(E::kPromptOpen), 0u);
    EXPECT_EQ(word(F::kGridColumn), selection == 1 ? 0u : 5u);
    EXPECT_EQ(calls(Callee::kBoxShow).size(), selection == 1 ? 1u : 0u);
    // Only yes ends the entry. After a no the record stays active and the box is shown again.
    EXPECT_EQ(ram().load32(kRecord + NameInputBlock::kActive), selection == 1 ? 1u : 0u);
  }
}

TEST_F(NameInputRoutinesTest, TheAnswerFinishesContinueAtTheOutcomeTheListsPick) {
  struct Case {
    const char* what;
    std::uint32_t table;
    std::uint32_t story;
    std::string typed;
    std::uint32_t outcome;
    std::int32_t drawn = 0;
  };
  // A pair answer gives outcome 0 if it matches the story's list and 1 if not. A group answer
  // gives the number of the matching group; without a match, story 1 takes 20, story 2 takes 14,
  // and story 0 draws a number that is held within 19 to 24, so 30 becomes 24 and 3 becomes 19.
  const Case cases[] = {
      {"pair, story 0, matched", kPairTable, 0, X::pair_answer(0), 0},
      {"pair, story 1, matched", kPairTable, 1, X::pair_answer(1), 0},
      {"pair, story 2, its list is story 0's", kPairTable, 2, X::pair_answer(0), 0},
      {"pair, story 1, story 0's answer", kPairTable, 1, X::pair_answer(0), 1},
      {"pair, empty", kPairTable, 0, "", 1},
      {"group 0 of story 0", kGroupTable, 0, X::group_answer(0, 0), 0},
      {"group 1 of story 0", kGroupTable, 0, X::group_answer(0, 1), 1},
      {"group 0 of story 1", kGroupTable, 1, X::group_answer(1, 0), 0},
      {"unmatched, story 1", kGroupTable, 1, X::group_answer(2, 0), 20},
      {"unmatched, story 2", kGroupTable, 2, X::group_answer(1, 0), 14},
      {"unmatched, story 0, drawn 21", kGroupTable, 0, "", 21, 21},
      {"unmatched, story 0, drawn above 24", kGroupTable, 0, "", 24, 30},
      {"unmatched, story 0, drawn below 19", kGroupTable, 0, "", 19, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t kind = c.table == kPairTable ? 3 : 2;
    set_up(c.table, kind);
    for (std::uint32_t i = 0; i < 25; ++i) {
      // The two arrays hold distinct values per index, so the transfer's arguments tell which
      // entry was picked from each. 25 entries are needed because the largest outcome is 24.
      ram().store32(kArrays + 4 * i, 100 + i);
      ram().store32(kArrays + 0x100 + 4 * i, 0x7000 + i);
    }
    // Stores both arrays and the count in the editor; the finish routines read them from there.
    run(0x11D4C0, kEditor, kArrays, kArrays + 0x100, 25);
    set_name(kind, c.typed);
    m_.stand_ins.script(Callee::kStory, {static_cast<std::int32_t>(c.story)});
    m_.stand_ins.script(Callee::kRandomRange, {c.drawn});
    m_.stand_ins.clear_log();
    const std::uint32_t finish = c.table == kPairTable ? 0x11D668 : 0x11D8F8;
    run(finish, kEditor);
    const auto transfers = calls(Callee::kTransfer);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].a0, kScriptData);
    EXPECT_EQ(transfers[0].a1, 100 + c.outcome);
    EXPECT_EQ(transfers[0].a2, 0x7000 + c.outcome);
    EXPECT_EQ(transfers[0].a3, 0u);
    // A drawn value of 0 marks the cases that have no draw to check.
    if (c.drawn != 0) {
      ASSERT_EQ(calls(Callee::kRandomRange).size(), 1u);
      EXPECT_EQ(calls(Callee::kRandomRange)[0].a0, 19u);
      EXPECT_EQ(calls(Callee::kRandomRange)[0].a1, 24u);
    }
  }

  // An outcome count the matched group reaches past is refused before the transfer.
  set_up(kGroupTable, 2);
  // With a count of 1 only outcome 0 exists, while the typed answer matches group 1 and would read
  // one entry past the end.
  run(0x11D4C0, kEditor, kArrays, kArrays + 0x100, 1);
  set_name(2, X::group_answer(0, 1));
  m_.stand_ins.script(Callee::kStory, {0});
  EXPECT_EQ(refusal(0x11D8F8, kEditor), "11D8F8 answer group has no outcome");
}

TEST_F(NameInputRoutinesTest, GettersKeepTheirObjectAndConstructorsChainTheClassTables) {
  // An object already in the word is returned as it is, so no allocation is needed.
  ram().store32(NameInputWords::kKeyboardB, kEditor);
  EXPECT_EQ(run(0x11D500, 0), kEditor);
  // Without an object the getter needs the allocator, which nothing here serves.
  ram().store32(NameInputWords::kEditor, 0);
  // Calling an address with no routine behind it raises an error that names the address, which
  // shows that the getter went to the allocator.
  EXPECT_NE(message_of([&] { run(0x11B588); }).find("0x0010fad0"), std::string::npos);

  // The constructors with allocations served by stand-ins.
  m_.stand_ins.add(m_.table(), 0x10FAD0, static_cast<std::int32_t>(kDialog));
  m_.stand_ins.add(m_.table(), 0x11C770);
  ram().store32(NameInputWords::kKeyboardC, 0);
  // The answers are used in call order, and the editor is allocated before its dialog. Swapping
  // them would make the getter return the dialog's address as the editor.
  m_.stand_ins.script(0x10FAD0,
                      {static_cast<std::int32_t>(kEditor), static_cast<std::int32_t>(kDialog)});
  EXPECT_EQ(run(0x11D790), kEditor);
  EXPECT_EQ(ram().load32(NameInputWords::kKeyboardC), kEditor);
  // The object must end up with its own class table, whatever tables the base constructors set on
  // the way.
  EXPECT_EQ(word(0), kGroupTable);
  EXPECT_EQ(word(E::kPrompt), kDialog);
  EXPECT_EQ(calls(0x10FAD0)[0].a0, 292u);
  EXPECT_EQ(calls(0x10FAD0)[1].a0, 20u);
  EXPECT_EQ(calls(0x11C770)[0].a0, kDialog);

  // The base destructor destroys the dialog through its class table.
  constexpr std::uint32_t kDestroy = 0x108200;
  m_.stand_ins.add(m_.table(), kDestroy);
  ram().store32(0x2236C4, kDestroy);
  run(0x11D898, kEditor);
  // After destruction the editor is left on the base class table.
  EXPECT_EQ(word(0), 0x223670u);
  ASSERT_EQ(calls(kDestroy).size(), 1u);
  EXPECT_EQ(calls(kDestroy)[0].a0, kDialog);
}

}  // namespace
}  // namespace hq7
