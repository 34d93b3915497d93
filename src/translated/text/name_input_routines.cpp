// The game's name entry screen: the entry that opens it on one of the editors, the editor frame
// that runs the open entry each frame, the closing routine, the set-up of an editor and the
// drawing of a grid character, the name line and the cursor box; the grid cursor's direction
// reader, typing, deleting and finishing; the editor classes (the character grid editor, the
// answer grid editor and its pair and group answer editors) with their getters, constructors,
// destructors, resets, geometry, input steps, draws and cursor moves; the yes/no dialog every
// editor owns; and the answer editors' outcome table and finish routines, which continue the
// script at the outcome the candidate lists pick.
//
// Three routines trust stored bytes: typing and deleting copy the name into a 16-byte frame
// buffer and write at its length, and the set-up copies it into the editor's 16-byte copy
// unbounded; each refuses a name that does not fit before anything is stored. The group
// answer editor's finish takes the matched group as an outcome index: one at or above the
// editor's outcome count is refused before the transfer.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "guest/translation_kit.h"
#include "guest/translation_words.h"
#include "text/name_input_records.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

using E = NameEditorRecord;
using F = NameEntryEditorFields;
using D = NameConfirmDialog;

// Text of the exception thrown when a stored name does not fit: by set-up when no zero byte is
// found within the copy's size, and by require_stored_name for typing and deleting when the length
// is over 12 or odd.
constexpr char kNameBytesMessage[] = "Invalid original name byte count";
// Text of the exception the group answer editor's finish throws when the outcome index it picked
// is at or above the editor's outcome count.
constexpr char kNoOutcomeMessage[] = "11D8F8 answer group has no outcome";

// Entry addresses of guest routines that are called from here but are not added to the table by
// register_name_input_routines. They are reached by address through g.call or g.tail_jump, so a
// wrong value here shows up only when the call is made. Two of them, kDialogConstruct and
// kGroupedConstruct, complete objects whose other methods are registered below.
struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kFont = 0x113460;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kEntryRecord = 0x1134B0;
  static constexpr std::uint32_t kCurrentRead = 0x111560;
  static constexpr std::uint32_t kCurrentWrite = 0x1114F0;
  static constexpr std::uint32_t kPageControl = 0x1114F8;
  static constexpr std::uint32_t kNameAddress = 0x10D3D0;
  static constexpr std::uint32_t kNameAddressCopy = 0x10D3E8;
  static constexpr std::uint32_t kStoreName = 0x10D4C8;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kStringCopy = 0x1FDB50;
  static constexpr std::uint32_t kStringLength = 0x1FDC64;
  static constexpr std::uint32_t kStringCompare = 0x1FDA0C;
  static constexpr std::uint32_t kEntryObject = 0x120C08;
  static constexpr std::uint32_t kAllocate = 0x10FAD0;
  static constexpr std::uint32_t kRelease = 0x10FB08;
  static constexpr std::uint32_t kDialogConstruct = 0x11C770;
  static constexpr std::uint32_t kGroupedConstruct = 0x11B640;
  static constexpr std::uint32_t kClearLists = 0x16A830;
  static constexpr std::uint32_t kResetColours = 0x16AA98;
  static constexpr std::uint32_t kSetColours = 0x16A9F0;
  static constexpr std::uint32_t kPen = 0x16A950;
  static constexpr std::uint32_t kWidth = 0x16B910;
  static constexpr std::uint32_t kInsert = 0x16B498;
  static constexpr std::uint32_t kEffectNew = 0x184D18;
  static constexpr std::uint32_t kEffectDraw = 0x184F58;
  static constexpr std::uint32_t kEffectFirst = 0x184FD8;
  static constexpr std::uint32_t kEffectSecond = 0x184FE8;
  static constexpr std::uint32_t kEffectClearFirst = 0x184E58;
  static constexpr std::uint32_t kEffectClearSecond = 0x184EA0;
  static constexpr std::uint32_t kEffectMark = 0x184E68;
  static constexpr std::uint32_t kEffectMarkColour = 0x184EB0;
  static constexpr std::uint32_t kEffectDialogDraw = 0x184EF8;
  static constexpr std::uint32_t kBoxNew = 0x185990;
  static constexpr std::uint32_t kBoxMove = 0x185AA8;
  static constexpr std::uint32_t kBoxHide = 0x185B58;
  static constexpr std::uint32_t kBoxShow = 0x185B68;
  static constexpr std::uint32_t kEndTask = 0x179C80;
  static constexpr std::uint32_t kHeldFirst = 0x15FDE0;
  static constexpr std::uint32_t kHeldSecond = 0x1600F8;
  static constexpr std::uint32_t kPressedFirst = 0x15FE30;
  static constexpr std::uint32_t kPressedSecond = 0x160148;
  static constexpr std::uint32_t kRandomFloat = 0x17A8B0;
  static constexpr std::uint32_t kRandomRange = 0x17AA28;
  static constexpr std::uint32_t kStory = 0x100410;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kMarkerShow = 0x16CBF8;
  static constexpr std::uint32_t kMarkerHide = 0x16CC38;
  static constexpr std::uint32_t kMarkerMove = 0x16CC50;
};

// Entry addresses of the routines registered at the end of the file. An address serves as the key
// in the table, as the target when one routine here calls another, and, in a routine that can be
// resumed, as the ctx.pc value that means a fresh start and not a return from a call.
struct Routine {
  static constexpr std::uint32_t kOpen = 0x11A718;
  static constexpr std::uint32_t kRun = 0x11A868;
  static constexpr std::uint32_t kClose = 0x11A890;
  static constexpr std::uint32_t kBaseConstruct = 0x11A8F0;
  static constexpr std::uint32_t kBaseDestruct = 0x11A990;
  static constexpr std::uint32_t kSetUp = 0x11AA60;
  static constexpr std::uint32_t kFrame = 0x11AC10;
  static constexpr std::uint32_t kBoxAt = 0x11AD50;
  static constexpr std::uint32_t kCharacter = 0x11AD88;
  static constexpr std::uint32_t kNameLine = 0x11AF18;
  static constexpr std::uint32_t kType = 0x11B100;
  static constexpr std::uint32_t kDelete = 0x11B1B0;
  static constexpr std::uint32_t kDirection = 0x11B238;
  static constexpr std::uint32_t kFirstValue = 0x11B338;
  static constexpr std::uint32_t kSecondValue = 0x11B358;
  static constexpr std::uint32_t kNotEmpty = 0x11B378;
  static constexpr std::uint32_t kNotEmptyFrame = 0x11B3C0;
  static constexpr std::uint32_t kOpenDialog = 0x11B3D8;
  static constexpr std::uint32_t kBackToEditing = 0x11B420;
  static constexpr std::uint32_t kFinish = 0x11B450;
  static constexpr std::uint32_t kNameBuffer = 0x11B4B0;
  static constexpr std::uint32_t kRestoreName = 0x11B4E8;
  static constexpr std::uint32_t kNothing = 0x11B580;
  static constexpr std::uint32_t kGroupedGetter = 0x11B588;
  static constexpr std::uint32_t kGroupedReset = 0x11BDE0;
  static constexpr std::uint32_t kGroupedGeometry = 0x11BDF8;
  static constexpr std::uint32_t kDialogOpen = 0x11C7C0;
  static constexpr std::uint32_t kDialogStep = 0x11C800;
  static constexpr std::uint32_t kDialogDraw = 0x11C960;
  static constexpr std::uint32_t kDialogText = 0x11CAA0;
  static constexpr std::uint32_t kGridGetter = 0x11CB10;
  static constexpr std::uint32_t kGridConstruct = 0x11CBC0;
  static constexpr std::uint32_t kGridDestruct = 0x11CC18;
  static constexpr std::uint32_t kGridDelete = 0x11CC40;
  static constexpr std::uint32_t kGridReset = 0x11CC78;
  static constexpr std::uint32_t kGridGeometry = 0x11CC88;
  static constexpr std::uint32_t kGridInput = 0x11CCB8;
  static constexpr std::uint32_t kGridDraw = 0x11CD78;
  static constexpr std::uint32_t kGridFinish = 0x11CE50;
  static constexpr std::uint32_t kFourWay = 0x11CE58;
  static constexpr std::uint32_t kAnswerConstruct = 0x11D018;
  static constexpr std::uint32_t kAnswerDestruct = 0x11D078;
  static constexpr std::uint32_t kAnswerDestructCopy = 0x11D0A0;
  static constexpr std::uint32_t kAnswerDelete = 0x11D0C8;
  static constexpr std::uint32_t kAnswerReset = 0x11D100;
  static constexpr std::uint32_t kAnswerGeometry = 0x11D110;
  static constexpr std::uint32_t kAnswerInput = 0x11D140;
  static constexpr std::uint32_t kAnswerDraw = 0x11D208;
  static constexpr std::uint32_t kEightWay = 0x11D2E0;
  static constexpr std::uint32_t kOutcomes = 0x11D4C0;
  static constexpr std::uint32_t kPairGetter = 0x11D500;
  static constexpr std::uint32_t kPairConstruct = 0x11D5B0;
  static constexpr std::uint32_t kPairDestruct = 0x11D608;
  static constexpr std::uint32_t kPairDelete = 0x11D630;
  static constexpr std::uint32_t kPairFinish = 0x11D668;
  static constexpr std::uint32_t kGroupGetter = 0x11D790;
  static constexpr std::uint32_t kGroupConstruct = 0x11D840;
  static constexpr std::uint32_t kGroupDestruct = 0x11D898;
  static constexpr std::uint32_t kGroupDelete = 0x11D8C0;
  static constexpr std::uint32_t kGroupFinish = 0x11D8F8;
};

// Addresses of the guest's class tables. An object's first word holds one of them, and slot_of
// reads methods through it. Constructors write their own value after the base constructor has run,
// and destructors write it before the base destructor runs, so the word names the class whose code
// is at work.
struct ClassTable {
  static constexpr std::uint32_t kBase = 0x223670;
  static constexpr std::uint32_t kGrid = 0x2236D0;
  static constexpr std::uint32_t kAnswer = 0x2236F8;
  static constexpr std::uint32_t kPair = 0x223720;
  static constexpr std::uint32_t kGroup = 0x223748;
};

// Byte offsets into a class table, not indices: slot 3 is offset 12. The dialog's table is read
// with kDestroy as well, when the base destructor disposes of the dialog.
struct Slot {
  static constexpr std::uint32_t kDestroy = 4;
  static constexpr std::uint32_t kReset = 8;
  static constexpr std::uint32_t kDraw = 12;
  static constexpr std::uint32_t kInput = 16;
  static constexpr std::uint32_t kGeometry = 20;
  static constexpr std::uint32_t kFinish = 24;
};

// The code that counts as an empty grid cell. The character routine returns at once for it, and
// both cursor moves keep stepping while the cursor lies on it, so the cursor comes to rest on a
// cell with a character.
constexpr std::uint32_t kBlank = 0x8140;
constexpr std::uint32_t kLowLine = 0x8151;
constexpr std::uint32_t kAsterisk = 0x8196;
// A name has six characters of two bytes, so 12 bytes and a zero byte. Name positions run from 0
// to 5, which is why a length of six characters is turned into position 5 wherever the position is
// set.
constexpr std::uint32_t kNameCells = 6;
constexpr std::uint32_t kGridColumns = 15;
constexpr std::uint32_t kGridRows = 6;
// Direction codes run from 0 to 7, and 8 means that none is held. Set-up stores it as the last
// direction, so the first direction read after opening counts as a change and moves the cursor at
// once.
constexpr std::uint32_t kNoDirection = 8;
// Key repeat, counted in calls of the direction reader. After a change the counter is 18; the
// following calls see 18, 17 and so on to 1, and the call that sees 1 lets the direction through.
// The first repeat therefore comes on the 18th call after the press.
constexpr std::uint32_t kRepeatFirst = 18;
// The counter after a repeat has been let through: the next calls see 6, 5, 4, 3, 2 and 1, so a
// held direction then moves the cursor on every sixth call.
constexpr std::uint32_t kRepeatNext = 6;
// The value given for red, green and blue alike when a character is drawn dim, which is the case
// for character style 3 and for the fillers of the name line.
constexpr std::uint32_t kDim = 64;

using namespace translation_words;

// The two-byte character of grid cell (row, column), lead byte first.
std::uint32_t grid_cell(GuestCode& g, std::uint32_t row, std::uint32_t column) {
  // A row is kAnswerKeyRow bytes long and a cell two bytes. Nothing checks the range here, so
  // callers must pass a row below 6 and a column below 15; step_field and the bounds of the
  // drawing loop see to that. Bytes 0x81 and 0x40 give 0x8140, the blank code.
  const std::uint32_t cell =
      NameInputTables::kAnswerKeys + NameInputTables::kAnswerKeyRow * row + 2 * column;
  return (std::uint32_t{g.load8(cell)} << 8) | g.load8(cell + 1);
}

// The centring offset of a glyph of width in a cell of the editor: toward zero, never negative.
std::uint32_t cell_offset(GuestCode& g, std::uint32_t editor, std::uint32_t width) {
  // Signed arithmetic is needed, because a glyph may be wider than its cell. With a cell of 32, a
  // width of 24 gives 4, while a width of 36 gives -2, which the next line turns into 0 so that
  // the glyph starts at the cell's left edge.
  const std::int32_t offset = (sw(g.load32(editor + F::kCellWidth)) - sw(width)) / 2;
  return offset < 0 ? 0 : uw(offset);
}

// A class table slot of the object in a0 (the call's target).
std::uint32_t slot_of(GuestCode& g, std::uint32_t object, std::uint32_t slot) {
  // Two loads: the object's first word is the address of its class table, and the slot is a byte
  // offset into that table. The object must be constructed; the base destructor tests its dialog
  // pointer for zero before it comes here.
  return g.load32(g.load32(object) + slot);
}

// A name that fits a 16-byte buffer with room for one more character: an even number of bytes
// up to 12 before its zero byte.
void require_stored_name(GuestCode& g, std::uint32_t name) {
  // The search is bounded by the buffer size, so a name without a zero byte cannot make it run on.
  // In that case the result is kNameCopyBytes, the value set-up compares with, and the test below
  // refuses it as being over 12.
  const std::uint32_t length = bounded_length(g, name, F::kNameCopyBytes);
  // Twelve bytes are allowed although the name is then full, since typing replaces the last
  // character in that case. An odd length is refused because deleting cuts two bytes and the
  // position is half the length; both need whole characters.
  if (length > 12 || (length & 1) != 0) throw std::runtime_error(kNameBytesMessage);
}

// Only loads the argument registers, a0 to a3 and then t0 to t2 for the three further arguments.
// The caller makes the call itself, since the call needs a site address of its own at which the
// routine can be resumed.
void set_colours(GuestContext& ctx, std::uint32_t font, std::uint32_t r, std::uint32_t gr,
                 std::uint32_t b) {
  ctx.set_w(kA0, font);
  ctx.set_w(kA1, r);
  ctx.set_w(kA2, gr);
  ctx.set_w(kA3, b);
  ctx.set_w(kT0, 0);
  ctx.set_w(kT1, 0);
  ctx.set_w(kT2, 0);
}

// ---- The screen's frame ----

// s0 the record, s1 the mode, s2 to s4 the outcome arrays and count, s5 the manager.
struct Open {
  // A GuestFrame gives the frame's size in bytes and then the saved registers with their offsets
  // from sp. Here 64 bytes hold s0 to s5 and ra. Arguments and results that must outlive a call
  // are put in these registers, since C++ locals are gone when a routine is left and entered
  // again.
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  // A constant ending in Site is the address of a guest call. Control comes back eight bytes
  // later, past the call and its delay slot, so site + 8 is the ctx.pc value the switch of the
  // routine looks for.
  static constexpr std::uint32_t kManagerSite = 0x11A744;
  static constexpr std::uint32_t kCurrentSite = 0x11A750;
  static constexpr std::uint32_t kObjectSite = 0x11A75C;
  static constexpr std::uint32_t kWriteSite = 0x11A76C;
  static constexpr std::uint32_t kGroupedSite = 0x11A788;
  static constexpr std::uint32_t kModesOneTwoJoin = 0x11A790;
  static constexpr std::uint32_t kGridSite = 0x11A7A8;
  static constexpr std::uint32_t kSetUpJump = 0x11A7C8;
  static constexpr std::uint32_t kGroupSite = 0x11A7E0;
  static constexpr std::uint32_t kPairSite = 0x11A7F8;
  static constexpr std::uint32_t kOtherModesJoin = 0x11A814;
  static constexpr std::uint32_t kSetUpSite = 0x11A830;
  static constexpr std::uint32_t kOutcomesJump = 0x11A858;
};

// What a screen mode leads to: the getter that supplies the editor, the call site of that getter,
// and the kind, which the editor later uses as the index of the name it edits.
struct ModeChoice {
  std::uint32_t getter;
  std::uint32_t site;
  std::uint32_t kind;
};

// Mode and kind are different numberings: mode 2 gives kind 4, mode 3 gives kind 2, and any mode
// from 4 up gives kind 3. Modes 0 and 1 share one getter and differ in the kind alone, so they
// work on the same editor object but on different names.
ModeChoice mode_choice(std::uint32_t mode) {
  switch (mode) {
    case 0:
      return {Routine::kGroupedGetter, Open::kGroupedSite, 0};
    case 1:
      return {Routine::kGroupedGetter, Open::kGroupedSite, 1};
    case 2:
      return {Routine::kGridGetter, Open::kGridSite, 4};
    case 3:
      return {Routine::kGroupGetter, Open::kGroupSite, 2};
    default:
      return {Routine::kPairGetter, Open::kPairSite, 3};
  }
}

// Opens the screen: swaps the manager's current entry for the name entry object, marks the record
// active, fetches the editor for the mode, sets it up and, for modes above 2, hands it the
// outcomes. When g.call returns false the routine leaves with 0, and it can be entered again at
// the label for that site, so everything needed later lives in s registers.
std::uint64_t guest_11A718(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Open;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kOpen:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kCurrentSite + 8:
      goto after_current;
    case P::kObjectSite + 8:
      goto after_object;
    case P::kWriteSite + 8:
      goto after_write;
    case P::kGroupedSite + 8:
    case P::kGridSite + 8:
    case P::kGroupSite + 8:
    case P::kPairSite + 8:
      goto after_getter;
    case P::kSetUpSite + 8:
      goto after_set_up;
    default:
      raise_unknown_resume_point(Routine::kOpen, ctx.pc);
  }
  P::kFrame.open(g);
  // The five arguments move to saved registers before the first call, because a0 to a3 and t0 are
  // reused for the arguments of the calls below.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kCurrentRead, P::kCurrentSite)) return 0;
after_current:
  // The value read from the manager must be kept before kCurrentWrite replaces it. The closing
  // routine writes it back, which is how control returns to whatever was current before the screen
  // opened.
  g.store32(w(g, kS0) + NameInputBlock::kRestoreHandler, w(g, kV0));
  if (!g.call(Callee::kEntryObject, P::kObjectSite)) return 0;
after_object:
  ctx.r(kA0) = ctx.r(kS5);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kCurrentWrite, P::kWriteSite)) return 0;
after_write:
  // From here on the per-frame entry no longer returns early. The flag is cleared again by the
  // closing routine.
  g.store32(w(g, kS0) + NameInputBlock::kActive, 1);
  {
    // The choice is worked out here and once more after the call. It depends on s1 alone, which
    // survives the call, whereas this local would be lost if the routine were left and resumed.
    const ModeChoice choice = mode_choice(w(g, kS1));
    if (!g.call(choice.getter, choice.site)) return 0;
  }
// The four getter sites all return here, since from this point the mode in s1 and the editor in v0
// say all that is needed.
after_getter:
  // The record keeps the editor so that the per-frame entry can find it and so that it can be read
  // again below, after set-up has overwritten the argument registers.
  g.store32(w(g, kS0) + NameInputBlock::kEditor, w(g, kV0));
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, mode_choice(w(g, kS1)).kind);
  set(g, kA2, 0);
  // Modes 0 to 2 have no outcomes, so set-up is their last act and is reached by a tail jump. The
  // frame has to be closed first, because set-up then returns straight to this routine's caller.
  if (w(g, kS1) <= 2) {
    // g.loop marks a backward branch of the guest to the given address and leaves the C++ flow
    // where it is. Mode 0 reaches the join without such a branch, so it is skipped for that mode.
    if (w(g, kS1) != 0) g.loop(P::kModesOneTwoJoin);
    P::kFrame.close(g);
    return g.tail_jump(Routine::kSetUp, P::kSetUpJump);
  }
  if (w(g, kS1) != 3) g.loop(P::kOtherModesJoin);
  // For the modes with outcomes set-up must be an ordinary call, because the outcome arrays still
  // have to be copied into the editor afterwards; s2 to s4 carry them across it.
  if (!g.call(Routine::kSetUp, P::kSetUpSite)) return 0;
after_set_up:
  set(g, kA0, g.load32(w(g, kS0) + NameInputBlock::kEditor));
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  ctx.r(kA3) = ctx.r(kS4);
  P::kFrame.close(g);
  return g.tail_jump(Routine::kOutcomes, P::kOutcomesJump);
}

// The entry run each frame: it passes the record's editor on to the editor frame while the screen
// is active. No register is saved, so the frame is merely reserved and released, and ra still
// belongs to the caller at the tail jump.
std::uint64_t guest_11A868(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFrameJump = 0x11A880;
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  const std::uint32_t record = w(g, kA0);
  // With the screen closed the editor word is not even read, so a record that has never been
  // opened needs nothing but a zero active flag.
  if (g.load32(record + NameInputBlock::kActive) == 0) {
    g.release_frame(16);
    return g.ret();
  }
  set(g, kA0, g.load32(record + NameInputBlock::kEditor));
  g.release_frame(16);
  return g.tail_jump(Routine::kFrame, kFrameJump);
}

// s0 the record, s1 the manager, s2 the font object.
struct Close {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x11A8A4;
  static constexpr std::uint32_t kFontSite = 0x11A8B0;
  static constexpr std::uint32_t kWriteSite = 0x11A8C4;
  static constexpr std::uint32_t kColoursSite = 0x11A8D0;
  static constexpr std::uint32_t kPageJump = 0x11A8E4;
};

// Undoes the opening: the record becomes inactive, the manager's former current entry goes back,
// the font colours are reset, and the page control routine gets the manager in a tail jump. The
// editor object is left alone; its tasks are ended by the finishing routine before it calls this
// one.
std::uint64_t guest_11A890(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Close;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kClose:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kFontSite + 8:
      goto after_font;
    case P::kWriteSite + 8:
      goto after_write;
    case P::kColoursSite + 8:
      goto after_colours;
    default:
      raise_unknown_resume_point(Routine::kClose, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, P::kFontSite)) return 0;
after_font:
  ctx.r(kS2) = ctx.r(kV0);
  // Clearing the flag stops the per-frame entry from running the editor, whose tasks have already
  // been ended when the finishing routine calls this.
  g.store32(w(g, kS0) + NameInputBlock::kActive, 0);
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, g.load32(w(g, kS0) + NameInputBlock::kRestoreHandler));
  if (!g.call(Callee::kCurrentWrite, P::kWriteSite)) return 0;
after_write:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kResetColours, P::kColoursSite)) return 0;
after_colours:
  ctx.r(kA0) = ctx.r(kS1);
  P::kFrame.close(g);
  return g.tail_jump(Callee::kPageControl, P::kPageJump);
}

// s0 the object, s1 the dialog.
struct BaseConstruct {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kAllocateSite = 0x11A910;
  static constexpr std::uint32_t kDialogSite = 0x11A920;
  static constexpr std::uint32_t kDialogBytes = 20;
};

// Builds the part common to the editor classes: the base class table and the 20-byte yes/no
// dialog, whose address goes into kPrompt. What v0 holds on return is not meant as the object;
// callers keep the object in s0 instead.
std::uint64_t guest_11A8F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = BaseConstruct;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kBaseConstruct:
      break;
    case P::kAllocateSite + 8:
      goto after_allocate;
    case P::kDialogSite + 8:
      goto after_dialog;
    default:
      raise_unknown_resume_point(Routine::kBaseConstruct, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The base table is in place while the dialog is being made. A derived constructor writes its
  // own table over it once this routine has returned.
  g.store32(w(g, kS0), ClassTable::kBase);
  set(g, kA0, P::kDialogBytes);
  if (!g.call(Callee::kAllocate, P::kAllocateSite)) return 0;
after_allocate:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kDialogConstruct, P::kDialogSite)) return 0;
after_dialog:
  g.store32(w(g, kS0) + E::kPrompt, w(g, kS1));
  P::kFrame.close(g);
  return g.ret();
}

// Undoes the base constructor. The dialog is disposed of through its own class table, so the
// dialog's class decides how its memory is given back.
std::uint64_t guest_11A990(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  constexpr std::uint32_t kDestroySite = 0x11A9C0;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kBaseDestruct:
      break;
    case kDestroySite + 8:
      goto after_destroy;
    default:
      raise_unknown_resume_point(Routine::kBaseDestruct, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // By now the derived destructor is done with the object, so the class word goes back to the base
  // table before the dialog is destroyed.
  g.store32(w(g, kS0), ClassTable::kBase);
  // An object without a dialog skips the call and falls to the same exit. The word is read again
  // below, since nothing of it is held in a register.
  if (g.load32(w(g, kS0) + E::kPrompt) != 0) {
    set(g, kA0, g.load32(w(g, kS0) + E::kPrompt));
    set(g, kT9, slot_of(g, w(g, kA0), Slot::kDestroy));
    if (!g.call_indirect(w(g, kT9), kDestroySite)) return 0;
  }
after_destroy:
  kFrame.close(g);
  return g.ret();
}

// s0 the editor, s1 the kind, s2 the manager, s3 the font object, s4 the ScriptData, s5 narrow,
// s6 the name buffer; the six geometry words at sp+0.
struct SetUp {
  // The saved registers begin at sp + 32, which leaves room below them for the 24 bytes of
  // geometry that the editor's method writes at sp.
  static constexpr GuestFrame kFrame{
      96, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kS3, 56}, {kS4, 64}, {kS5, 72}, {kS6, 80}, {kRa, 88}}};
  static constexpr std::uint32_t kManagerSite = 0x11AA90;
  static constexpr std::uint32_t kFontSite = 0x11AA9C;
  static constexpr std::uint32_t kScriptDataSite = 0x11AAA8;
  static constexpr std::uint32_t kNameSite = 0x11AAD4;
  static constexpr std::uint32_t kCopySite = 0x11AAE4;
  static constexpr std::uint32_t kLengthSite = 0x11AB00;
  static constexpr std::uint32_t kGeometrySite = 0x11AB28;
  static constexpr std::uint32_t kClearSite = 0x11AB60;
  static constexpr std::uint32_t kEffectSite = 0x11AB68;
  static constexpr std::uint32_t kEffectDrawSite = 0x11AB7C;
  static constexpr std::uint32_t kNarrowJoin = 0x11ABAC;
  static constexpr std::uint32_t kBoxSite = 0x11ABD4;
  static constexpr std::uint32_t kResetSite = 0x11ABF0;
};

// Makes an editor ready for one session: its state words, a copy of the name as it was, the
// position, the geometry, the two tasks and lastly the cursor. The order matters, as the cursor
// box is placed from the geometry, and the drawing task must exist before its address is stored
// and used.
std::uint64_t guest_11AA60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = SetUp;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kSetUp:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kFontSite + 8:
      goto after_font;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kNameSite + 8:
      goto after_name;
    case P::kCopySite + 8:
      goto after_copy;
    case P::kLengthSite + 8:
      goto after_length;
    case P::kGeometrySite + 8:
      goto after_geometry;
    case P::kClearSite + 8:
      goto after_clear;
    case P::kEffectSite + 8:
      goto after_effect;
    case P::kEffectDrawSite + 8:
      goto after_effect_draw;
    case P::kBoxSite + 8:
      goto after_box;
    case P::kResetSite + 8:
      goto after_reset;
    default:
      raise_unknown_resume_point(Routine::kSetUp, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  g.store32(w(g, kS0) + E::kInputOwner, w(g, kA2));
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, P::kFontSite)) return 0;
after_font:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS4) = ctx.r(kV0);
  set(g, kS5, w(g, kS1) < 2 ? 1 : 0);
  // No last direction and a full repeat counter, so a direction that is held as the screen opens
  // is treated as a fresh press.
  g.store32(w(g, kS0) + E::kLastDirection, kNoDirection);
  // The kind doubles as the index of the name: typing, deleting, testing, restoring and drawing
  // all pass this word to the ScriptData routines to say which name they mean.
  g.store32(w(g, kS0) + E::kSlot, w(g, kS1));
  g.store32(w(g, kS0) + E::kPromptOpen, 0);
  g.store32(w(g, kS0) + E::kRepeatCounter, kRepeatFirst);
  ctx.r(kA0) = ctx.r(kS4);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kNameAddressCopy, P::kNameSite)) return 0;
after_name:
  ctx.r(kS6) = ctx.r(kV0);
  // The copy stops at the name's zero byte: one with none in 16 bytes would run over the task
  // words after the copy.
  if (bounded_length(g, w(g, kS6), F::kNameCopyBytes) == F::kNameCopyBytes) {
    throw std::runtime_error(kNameBytesMessage);
  }
  set(g, kA0, w(g, kS0) + E::kDefaultName);
  ctx.r(kA1) = ctx.r(kS6);
  // This copy is what kRestoreName later writes back, so it has to be taken before the name is
  // emptied below.
  if (!g.call(Callee::kStringCopy, P::kCopySite)) return 0;
after_copy:
  // Kinds 0 and 1 go on editing the name already there, while kinds 2, 3 and 4 begin with an empty
  // one. A zero in the first byte is enough, since readers of the name stop at the first zero lead
  // byte.
  if (w(g, kS1) >= 2) g.store8(w(g, kS6), 0);
  ctx.r(kA0) = ctx.r(kS6);
  if (!g.call(Callee::kStringLength, P::kLengthSite)) return 0;
after_length:
  set(g, kV0, w(g, kV0) >> 1);
  // Half the byte length is the number of characters and so the next free cell: 8 bytes give 4. A
  // full name of 12 bytes gives 6, for which there is no cell, so it becomes 5 and the mark stands
  // under the last character.
  g.store32(w(g, kS0) + E::kNamePosition, w(g, kV0) == kNameCells ? 5 : w(g, kV0));
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, g.sp());
  set(g, kT9, slot_of(g, w(g, kS0), Slot::kGeometry));
  // The method writes its six words at the address in a1, the bottom of this frame; they are valid
  // only until the frame closes and are therefore copied into the editor next.
  if (!g.call_indirect(w(g, kT9), P::kGeometrySite)) return 0;
after_geometry:
  // The words land in six consecutive editor fields from kGridX on, so the offsets 0 to 20 used in
  // the geometry tables must match the order of those fields.
  for (std::uint32_t i = 0; i < 6; ++i) {
    g.store32(w(g, kS0) + F::kGridX + 4 * i, g.load32(g.sp() + 4 * i));
  }
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kClearLists, P::kClearSite)) return 0;
after_clear:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kEffectNew, P::kEffectSite)) return 0;
after_effect:
  g.store32(w(g, kS0) + E::kEditingTask, w(g, kV0));
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kEffectDraw, P::kEffectDrawSite)) return 0;
after_effect_draw : {
  const std::uint32_t e = w(g, kS0);
  // The box starts at the grid's left edge for kinds 0 and 1 and at column 14 for the others: a
  // grid x of 80 and a cell width of 32 give 80 + 14 * 32 = 528. This is just the first place of
  // the box; grid_draw moves it to the cursor's cell on each drawing.
  std::uint32_t x = g.load32(e + F::kGridX);
  if (w(g, kS5) != 0) {
    g.loop(P::kNarrowJoin);
  } else {
    x += (kGridColumns - 1) * g.load32(e + F::kCellWidth);
  }
  set(g, kA0, x);
  set(g, kA1, g.load32(e + F::kGridY));
  set(g, kA2, 32);
  set(g, kA3, 32);
  set(g, kT0, 240);
  set(g, kT1, 240);
  set(g, kT2, 0);
  set(g, kT3, 128);
}
  if (!g.call(Callee::kBoxNew, P::kBoxSite)) return 0;
after_box:
  g.store32(w(g, kS0) + E::kCursorTask, w(g, kV0));
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kT9, slot_of(g, w(g, kS0), Slot::kReset));
  // The class's reset comes last and sets the cursor's row and column, which differ from class to
  // class. The frame routine calls the same slot again when the dialog is answered with no.
  if (!g.call_indirect(w(g, kT9), P::kResetSite)) return 0;
after_reset:
  P::kFrame.close(g);
  return g.ret();
}

// s0 the editor, s1 the font object, s2 the dialog's answer; the answer word at sp+0.
struct EditorFrame {
  // The saved registers start at sp + 16, so the word at sp is free for the answer that the
  // dialog's step writes through a1.
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kManagerSite = 0x11AC2C;
  static constexpr std::uint32_t kFontSite = 0x11AC38;
  static constexpr std::uint32_t kInputSite = 0x11AC50;
  static constexpr std::uint32_t kDialogExit = 0x11ACA4;
  static constexpr std::uint32_t kClearSite = 0x11ACB0;
  static constexpr std::uint32_t kColoursSite = 0x11ACB8;
  static constexpr std::uint32_t kFirstSite = 0x11ACC4;
  static constexpr std::uint32_t kSecondSite = 0x11ACD0;
  static constexpr std::uint32_t kClearFirstSite = 0x11ACDC;
  static constexpr std::uint32_t kClearSecondSite = 0x11ACE8;
  static constexpr std::uint32_t kDrawSite = 0x11ACF8;
  static constexpr std::uint32_t kNameLineSite = 0x11AD04;
  static constexpr std::uint32_t kDialogStepSite = 0x11AD10;
  static constexpr std::uint32_t kDialogDrawSite = 0x11AD1C;
  static constexpr std::uint32_t kBackSite = 0x11AD28;
  static constexpr std::uint32_t kResetSite = 0x11AD34;
  static constexpr std::uint32_t kFinishSite = 0x11AD40;
};

// Runs one frame of the open editor. With the dialog shut it takes input, clears the font's lists
// and the editing task's values, then draws the grid and the name line; with the dialog open it
// skips input and steps and draws the dialog in their place. A dialog answer leads either back to
// editing or to the finish.
std::uint64_t guest_11AC10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = EditorFrame;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFrame:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kFontSite + 8:
      goto after_font;
    case P::kInputSite + 8:
      goto after_input;
    case P::kClearSite + 8:
      goto after_clear;
    case P::kColoursSite + 8:
      goto after_colours;
    case P::kFirstSite + 8:
      goto after_first;
    case P::kSecondSite + 8:
      goto after_second;
    case P::kClearFirstSite + 8:
      goto after_clear_first;
    case P::kClearSecondSite + 8:
      goto after_clear_second;
    case P::kDrawSite + 8:
      goto after_draw;
    case P::kNameLineSite + 8:
      goto done;
    case P::kDialogStepSite + 8:
      goto after_dialog_step;
    case P::kDialogDrawSite + 8:
      goto after_dialog_draw;
    case P::kBackSite + 8:
      goto after_back;
    case P::kResetSite + 8:
    case P::kFinishSite + 8:
      goto dialog_exit;
    default:
      raise_unknown_resume_point(Routine::kFrame, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, P::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  // While the dialog is open the editor's own input method must not run, or the button that
  // answers the dialog would type or delete as well. Both paths meet at after_input.
  if (g.load32(w(g, kS0) + E::kPromptOpen) == 0) {
    ctx.r(kA0) = ctx.r(kS0);
    set(g, kT9, slot_of(g, w(g, kS0), Slot::kInput));
    if (!g.call_indirect(w(g, kT9), P::kInputSite)) return 0;
  }
after_input:
  ctx.r(kA0) = ctx.r(kS1);
  // The lists are emptied before anything is drawn, since the drawing below inserts its characters
  // afresh each frame.
  if (!g.call(Callee::kClearLists, P::kClearSite)) return 0;
after_clear:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kResetColours, P::kColoursSite)) return 0;
// The task's address is loaded from the editor again before each of the four calls, because a0 is
// not kept across a call. The value 0 given to the first two is the counterpart of the 1 that
// effect_value_one passes.
after_colours:
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  set(g, kA1, 0);
  if (!g.call(Callee::kEffectFirst, P::kFirstSite)) return 0;
after_first:
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  set(g, kA1, 0);
  if (!g.call(Callee::kEffectSecond, P::kSecondSite)) return 0;
after_second:
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  if (!g.call(Callee::kEffectClearFirst, P::kClearFirstSite)) return 0;
after_clear_first:
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  if (!g.call(Callee::kEffectClearSecond, P::kClearSecondSite)) return 0;
after_clear_second:
  // The flag is read a second time because the input method ran in between: if that method opens
  // the dialog, the dialog gets its first step and drawing within the same frame.
  if (g.load32(w(g, kS0) + E::kPromptOpen) != 0) goto dialog;
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kT9, slot_of(g, w(g, kS0), Slot::kDraw));
  if (!g.call_indirect(w(g, kT9), P::kDrawSite)) return 0;
after_draw:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kNameLine, P::kNameLineSite)) return 0;
done:
  P::kFrame.close(g);
  return g.ret();

dialog:
  set(g, kA0, g.load32(w(g, kS0) + E::kPrompt));
  set(g, kA1, g.sp());
  if (!g.call(Routine::kDialogStep, P::kDialogStepSite)) return 0;
after_dialog_step:
  // Whether the dialog was answered is kept in s2, because the dialog is still drawn once more
  // before the answer is acted on and that call overwrites v0.
  ctx.r(kS2) = ctx.r(kV0);
  set(g, kA0, g.load32(w(g, kS0) + E::kPrompt));
  if (!g.call(Routine::kDialogDraw, P::kDialogDrawSite)) return 0;
after_dialog_draw:
  // Without an answer the flag stays set, and the next frame comes back to the dialog.
  if (w(g, kS2) == 0) goto dialog_exit;
  g.store32(w(g, kS0) + E::kPromptOpen, 0);
  ctx.r(kA0) = ctx.r(kS0);
  // The word at sp is the answer itself: 0 is no and 1 is yes. No shows the box again and resets
  // the cursor through the class table; yes runs the common finish. The flag has been cleared
  // beforehand for both.
  if (g.load32(g.sp()) == 0) {
    if (!g.call(Routine::kBackToEditing, P::kBackSite)) return 0;
  after_back:
    ctx.r(kA0) = ctx.r(kS0);
    set(g, kT9, slot_of(g, w(g, kS0), Slot::kReset));
    if (!g.call_indirect(w(g, kT9), P::kResetSite)) return 0;
  } else {
    if (!g.call(Routine::kFinish, P::kFinishSite)) return 0;
  }
dialog_exit:
  g.loop(P::kDialogExit);
  P::kFrame.close(g);
  return g.ret();
}

// Moves the box to a cell: a1 is the column and a2 the row, and each is multiplied by the cell
// size and added to the grid's origin. With a grid x of 80 and a cell width of 32, column 3 gives
// 176. Both values are computed before a1 and a2 are overwritten with them.
std::uint64_t guest_11AD50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kMoveJump = 0x11AD78;
  GuestCode g(token, ctx, memory);
  const std::uint32_t e = w(g, kA0);
  const std::uint32_t x = g.load32(e + F::kGridX) + w(g, kA1) * g.load32(e + F::kCellWidth);
  const std::uint32_t y = g.load32(e + F::kGridY) + w(g, kA2) * g.load32(e + F::kCellHeight);
  set(g, kA0, g.load32(e + E::kCursorTask));
  set(g, kA1, x);
  set(g, kA2, y);
  return g.tail_jump(Callee::kBoxMove, kMoveJump);
}

// s0 the editor, s1 the character, s2 x, s3 y, s4 the style, s5 the font object, s6 the offset.
struct Character {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kS6, 48}, {kRa, 56}}};
  static constexpr std::uint32_t kManagerSite = 0x11ADD0;
  static constexpr std::uint32_t kFontSite = 0x11ADD8;
  static constexpr std::uint32_t kWidthSite = 0x11ADE8;
  static constexpr std::uint32_t kDimSite = 0x11AE20;
  static constexpr std::uint32_t kNormalSite = 0x11AE28;
  static constexpr std::uint32_t kStylesJoin = 0x11AE30;
  static constexpr std::uint32_t kPenSite = 0x11AE40;
  static constexpr std::uint32_t kInsertSite = 0x11AE4C;
  static constexpr std::uint32_t kMarkJump = 0x11AEC0;
  static constexpr std::uint32_t kMarkColourJump = 0x11AF08;
};

// Draws one character centred in its cell: measure the glyph, choose the colours, place the pen,
// insert the glyph. The style in t0 then decides the rest: 1 and 2 add a mark through the editing
// task, 3 draws dim, and other values draw plainly.
std::uint64_t guest_11AD88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Character;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCharacter:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kFontSite + 8:
      goto after_font;
    case P::kWidthSite + 8:
      goto after_width;
    case P::kDimSite + 8:
      goto after_colour;
    case P::kNormalSite + 8:
      goto after_normal;
    case P::kPenSite + 8:
      goto after_pen;
    case P::kInsertSite + 8:
      goto after_insert;
    default:
      raise_unknown_resume_point(Routine::kCharacter, ctx.pc);
  }
  // A blank cell returns before the frame is opened, so it costs no calls and gets no mark. The
  // code is cut to 16 bits here and again when it is saved, as the upper half of a1 is not part of
  // it.
  if ((w(g, kA1) & 0xFFFF) == kBlank) return g.ret();
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kS1, w(g, kA1) & 0xFFFF);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, P::kFontSite)) return 0;
after_font:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kWidth, P::kWidthSite)) return 0;
after_width:
  set(g, kS6, cell_offset(g, w(g, kS0), w(g, kV0)));
  // Dim colours stay set in the font object after this character; the next one drawn resets them
  // through the other branch, and the frame routine resets them once per frame.
  if (w(g, kS4) == 3) {
    set_colours(ctx, w(g, kS5), kDim, kDim, kDim);
    if (!g.call(Callee::kSetColours, P::kDimSite)) return 0;
    goto after_colour;
  }
  ctx.r(kA0) = ctx.r(kS5);
  if (!g.call(Callee::kResetColours, P::kNormalSite)) return 0;
after_normal:
  g.loop(P::kStylesJoin);
after_colour:
  // The pen gets the centred x, s2 plus the offset in s6. The offset is kept apart from s2 because
  // the mark below needs the plain x.
  ctx.r(kA0) = ctx.r(kS5);
  set(g, kA1, w(g, kS2) + w(g, kS6));
  ctx.r(kA2) = ctx.r(kS3);
  if (!g.call(Callee::kPen, P::kPenSite)) return 0;
after_pen:
  ctx.r(kA0) = ctx.r(kS5);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kInsert, P::kInsertSite)) return 0;
after_insert:
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  // The mark is given the cell's own x, without the centring offset, so it stands at the same
  // place in the cell whatever the width of the glyph.
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  if (w(g, kS4) == 1) {
    P::kFrame.close(g);
    return g.tail_jump(Callee::kEffectMark, P::kMarkJump);
  }
  if (w(g, kS4) == 2) {
    set(g, kA3, 39);
    set(g, kT0, 71);
    set(g, kT1, 0);
    set(g, kT2, 128);
    P::kFrame.close(g);
    return g.tail_jump(Callee::kEffectMarkColour, P::kMarkColourJump);
  }
  P::kFrame.close(g);
  return g.ret();
}

// s0 the editor, s1 the font object, s2 the name pointer, s3 the pen x, s4 the cell count,
// s5 the character.
struct NameLine {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  static constexpr std::uint32_t kManagerSite = 0x11AF40;
  static constexpr std::uint32_t kFontSite = 0x11AF4C;
  static constexpr std::uint32_t kScriptDataSite = 0x11AF58;
  static constexpr std::uint32_t kNameSite = 0x11AF68;
  static constexpr std::uint32_t kColoursSite = 0x11AF78;
  static constexpr std::uint32_t kMarkWidthSite = 0x11AF84;
  static constexpr std::uint32_t kMarkPenSite = 0x11AFA8;
  static constexpr std::uint32_t kMarkSite = 0x11AFB4;
  static constexpr std::uint32_t kTypedHead = 0x11AFE0;
  static constexpr std::uint32_t kTypedWidthSite = 0x11AFEC;
  static constexpr std::uint32_t kTypedPenSite = 0x11B010;
  static constexpr std::uint32_t kTypedSite = 0x11B020;
  static constexpr std::uint32_t kDimSite = 0x11B048;
  static constexpr std::uint32_t kFillerHead = 0x11B084;
  static constexpr std::uint32_t kFillerWidthSite = 0x11B058;
  static constexpr std::uint32_t kFillerPenSite = 0x11B07C;
  static constexpr std::uint32_t kFillerSite = 0x11B0C8;
};

// Draws the name line in three passes: the low line under the current position, the typed
// characters from the first cell on, and dim asterisks up to six cells. s3 holds the x of the next
// cell and s4 the number of cells used; both carry over from the second pass to the third.
std::uint64_t guest_11AF18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = NameLine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kNameLine:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kFontSite + 8:
      goto after_font;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kNameSite + 8:
      goto after_name;
    case P::kColoursSite + 8:
      goto after_colours;
    case P::kMarkWidthSite + 8:
      goto after_mark_width;
    case P::kMarkPenSite + 8:
      goto after_mark_pen;
    case P::kMarkSite + 8:
      goto typed;
    case P::kTypedWidthSite + 8:
      goto after_typed_width;
    case P::kTypedPenSite + 8:
      goto after_typed_pen;
    case P::kTypedSite + 8:
      goto after_typed;
    case P::kDimSite + 8:
      goto filler;
    case P::kFillerWidthSite + 8:
      goto after_filler_width;
    case P::kFillerPenSite + 8:
      goto after_filler_pen;
    case P::kFillerSite + 8:
      goto after_filler;
    default:
      raise_unknown_resume_point(Routine::kNameLine, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, P::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  if (!g.call(Callee::kNameAddress, P::kNameSite)) return 0;
after_name:
  ctx.r(kS2) = ctx.r(kV0);
  set(g, kS3, g.load32(w(g, kS0) + F::kNameLineX));
  set(g, kS4, 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kResetColours, P::kColoursSite)) return 0;
after_colours:
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, kLowLine);
  if (!g.call(Callee::kWidth, P::kMarkWidthSite)) return 0;
after_mark_width : {
  // The low line is centred in its own cell: with a line x of 352, position 3, a cell width of 32
  // and a glyph width of 24, x is 352 + 96 + 4 = 452. It goes 2 further down than the characters,
  // which use the line's y unchanged.
  const std::uint32_t e = w(g, kS0);
  const std::uint32_t x = g.load32(e + F::kNameLineX) +
                          g.load32(e + E::kNamePosition) * g.load32(e + F::kCellWidth) +
                          cell_offset(g, e, w(g, kV0));
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, x);
  set(g, kA2, g.load32(e + F::kNameLineY) + 2);
}
  if (!g.call(Callee::kPen, P::kMarkPenSite)) return 0;
after_mark_pen:
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, kLowLine);
  if (!g.call(Callee::kInsert, P::kMarkSite)) return 0;

typed:
  // A zero lead byte ends the name, so an empty name goes straight to the fillers. Pointer and
  // count advance before the width is asked for, which is why the character itself is held in s5
  // for the insertion.
  if (g.load8(w(g, kS2)) == 0) goto dim;
  set(g, kS5, (std::uint32_t{g.load8(w(g, kS2))} << 8) | g.load8(w(g, kS2) + 1));
  set(g, kS2, w(g, kS2) + 2);
  set(g, kS4, w(g, kS4) + 1);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS5);
  if (!g.call(Callee::kWidth, P::kTypedWidthSite)) return 0;
after_typed_width:
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, w(g, kS3) + cell_offset(g, w(g, kS0), w(g, kV0)));
  set(g, kA2, g.load32(w(g, kS0) + F::kNameLineY));
  set(g, kS3, w(g, kS3) + g.load32(w(g, kS0) + F::kCellWidth));
  // a1 already holds this character's x, so s3 could be moved to the next cell before the call; a
  // resumed routine then has nothing left to add.
  if (!g.call(Callee::kPen, P::kTypedPenSite)) return 0;
after_typed_pen:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS5);
  if (!g.call(Callee::kInsert, P::kTypedSite)) return 0;
after_typed:
  g.loop(P::kTypedHead);
  goto typed;

dim:
  // One change of colour serves all the fillers, since the loop below does not touch the colours.
  // It is made even when the name is full and no filler follows.
  set_colours(ctx, w(g, kS1), kDim, kDim, kDim);
  if (!g.call(Callee::kSetColours, P::kDimSite)) return 0;
filler:
  // With four characters typed s4 is 4, and asterisks fill cells 4 and 5; with six typed the
  // routine ends here at once. The width is asked for anew for each filler because v0 does not
  // survive the calls.
  if (sw(w(g, kS4)) >= sw(kNameCells)) {
    P::kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, kAsterisk);
  if (!g.call(Callee::kWidth, P::kFillerWidthSite)) return 0;
after_filler_width:
  set(g, kS4, w(g, kS4) + 1);
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, w(g, kS3) + cell_offset(g, w(g, kS0), w(g, kV0)));
  set(g, kA2, g.load32(w(g, kS0) + F::kNameLineY));
  set(g, kS3, w(g, kS3) + g.load32(w(g, kS0) + F::kCellWidth));
  if (!g.call(Callee::kPen, P::kFillerPenSite)) return 0;
after_filler_pen:
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, kAsterisk);
  if (!g.call(Callee::kInsert, P::kFillerSite)) return 0;
after_filler:
  g.loop(P::kFillerHead);
  goto filler;
}

// ---- Editing the name ----

// s0 the editor, s1 the character, s2 the ScriptData; the name's copy at sp+0.
struct Edit {
  // Typing and deleting share this frame. The name's copy has the 16 bytes from sp up to the saved
  // s0 at sp + 16, so a longer copy would run into the saved registers; require_stored_name is
  // called before the copy for that reason.
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
};

struct TypeSites {
  static constexpr std::uint32_t kManagerSite = 0x11B11C;
  static constexpr std::uint32_t kScriptDataSite = 0x11B124;
  static constexpr std::uint32_t kNameSite = 0x11B134;
  static constexpr std::uint32_t kCopySite = 0x11B140;
  static constexpr std::uint32_t kLengthSite = 0x11B148;
  static constexpr std::uint32_t kStoreSite = 0x11B17C;
};

// Appends one character: the name is copied into the frame, changed there and stored through
// kStoreName, so the stored name is not altered until the new one is complete. The name to edit is
// the one the editor's kSlot selects.
std::uint64_t guest_11B100(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = TypeSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kType:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kNameSite + 8:
      goto after_name;
    case P::kCopySite + 8:
      goto after_copy;
    case P::kLengthSite + 8:
      goto after_length;
    case P::kStoreSite + 8:
      goto after_store;
    default:
      raise_unknown_resume_point(Routine::kType, ctx.pc);
  }
  Edit::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kS1, w(g, kA1) & 0xFFFF);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  if (!g.call(Callee::kNameAddress, P::kNameSite)) return 0;
after_name:
  require_stored_name(g, w(g, kV0));
  ctx.r(kA1) = ctx.r(kV0);
  set(g, kA0, g.sp());
  if (!g.call(Callee::kStringCopy, P::kCopySite)) return 0;
after_copy:
  set(g, kA0, g.sp());
  if (!g.call(Callee::kStringLength, P::kLengthSite)) return 0;
after_length : {
  // A full name has its last character replaced: at 12 bytes the write starts at 10. Otherwise it
  // starts at the end, so a length of 4 puts the character at 4 and 5 and the zero at 6. The
  // highest byte written is 12, inside the 16-byte copy.
  const std::uint32_t p = w(g, kV0) == 12 ? 10 : w(g, kV0);
  // The high byte goes first, in the order in which grid_cell put the two bytes together and in
  // which the name line takes them apart.
  g.store8(g.sp() + p, static_cast<std::uint8_t>(w(g, kS1) >> 8));
  g.store8(g.sp() + p + 1, static_cast<std::uint8_t>(w(g, kS1)));
  g.store8(g.sp() + p + 2, 0);
}
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  set(g, kA2, g.sp());
  if (!g.call(Callee::kStoreName, P::kStoreSite)) return 0;
after_store : {
  const std::uint32_t next = g.load32(w(g, kS0) + E::kNamePosition) + 1;
  // The position follows the number of characters but stops at the last cell: after the fifth
  // character it is 5, and the sixth would make it 6 and leaves it at 5. Further typing then keeps
  // replacing the character in that cell.
  g.store32(w(g, kS0) + E::kNamePosition, sw(next) >= 6 ? 5 : next);
}
  Edit::kFrame.close(g);
  return g.ret();
}

struct DeleteSites {
  static constexpr std::uint32_t kManagerSite = 0x11B1C4;
  static constexpr std::uint32_t kScriptDataSite = 0x11B1CC;
  static constexpr std::uint32_t kNameSite = 0x11B1DC;
  static constexpr std::uint32_t kCopySite = 0x11B1E8;
  static constexpr std::uint32_t kLengthSite = 0x11B1F0;
  static constexpr std::uint32_t kStoreSite = 0x11B210;
  static constexpr std::uint32_t kNewLengthSite = 0x11B218;
};

// Removes the last character by the same way through a copy in the frame as typing. The new
// position is measured from the shortened copy and not counted down, so it is right for a full
// name too, where the position stands at 5 and not 6.
std::uint64_t guest_11B1B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = DeleteSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDelete:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kNameSite + 8:
      goto after_name;
    case P::kCopySite + 8:
      goto after_copy;
    case P::kLengthSite + 8:
      goto after_length;
    case P::kStoreSite + 8:
      goto after_store;
    case P::kNewLengthSite + 8:
      goto after_new_length;
    default:
      raise_unknown_resume_point(Routine::kDelete, ctx.pc);
  }
  Edit::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  if (!g.call(Callee::kNameAddress, P::kNameSite)) return 0;
after_name:
  require_stored_name(g, w(g, kV0));
  ctx.r(kA1) = ctx.r(kV0);
  set(g, kA0, g.sp());
  if (!g.call(Callee::kStringCopy, P::kCopySite)) return 0;
after_copy:
  set(g, kA0, g.sp());
  if (!g.call(Callee::kStringLength, P::kLengthSite)) return 0;
after_length:
  // An empty name has nothing to cut; returning here also keeps the two writes below from going to
  // addresses before the buffer. The position is left as it is.
  if (w(g, kV0) == 0) {
    Edit::kFrame.close(g);
    return g.ret();
  }
  // Both bytes of the last character become zero. The length has been checked to be even, so it is
  // at least 2 here and the cut falls between characters: 12 bytes become 10.
  g.store8(g.sp() + w(g, kV0) - 2, 0);
  g.store8(g.sp() + w(g, kV0) - 1, 0);
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  set(g, kA2, g.sp());
  if (!g.call(Callee::kStoreName, P::kStoreSite)) return 0;
after_store:
  set(g, kA0, g.sp());
  if (!g.call(Callee::kStringLength, P::kNewLengthSite)) return 0;
after_new_length:
  // At most 10 bytes are left after a deletion, so the result is 5 at the highest and needs no
  // cap, unlike in set-up.
  g.store32(w(g, kS0) + E::kNamePosition, w(g, kV0) >> 1);
  Edit::kFrame.close(g);
  return g.ret();
}

// Turns the held buttons into a direction code. Pairs are tested before single bits, otherwise
// 0x90 would be taken for its 0x10 part and give 0 and not 4. Codes 0 to 3 are up, down, left and
// right as four_way_step uses them; 4 to 7 are up-left, down-left, up-right and down-right. With
// all four bits set the first test wins and gives 4.
std::uint32_t direction_of(std::uint32_t b) {
  if ((b & 0x90) == 0x90) return 4;
  if ((b & 0x30) == 0x30) return 6;
  if ((b & 0xC0) == 0xC0) return 5;
  if ((b & 0x60) == 0x60) return 7;
  if ((b & 0x10) != 0) return 0;
  if ((b & 0x40) != 0) return 1;
  if ((b & 0x80) != 0) return 2;
  if ((b & 0x20) != 0) return 3;
  return kNoDirection;
}

// s0 the editor; the pad word at sp+0.
std::uint64_t guest_11B238(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{32, {{kS0, 16}, {kRa, 24}}};
  constexpr std::uint32_t kFirstPadSite = 0x11B254;
  constexpr std::uint32_t kSecondPadSite = 0x11B264;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDirection:
      break;
    case kFirstPadSite + 8:
    case kSecondPadSite + 8:
      goto after_pad;
    default:
      raise_unknown_resume_point(Routine::kDirection, ctx.pc);
  }
  // The direction reader returns in v0 the direction to act on in this frame, which is none for
  // most frames of a held button. It keeps its state in two editor words, the last direction and
  // the repeat counter, so it should be called once per frame.
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kA0, g.sp());
  // The editor's input owner chooses the pad routine: 0 the first, anything else the second.
  // Either one writes the held buttons at sp, and both calls return to the same label, where the
  // low 16 bits are read.
  if (g.load32(w(g, kS0) + E::kInputOwner) == 0) {
    if (!g.call(Callee::kHeldFirst, kFirstPadSite)) return 0;
  } else {
    if (!g.call(Callee::kHeldSecond, kSecondPadSite)) return 0;
  }
after_pad : {
  const std::uint32_t e = w(g, kS0);
  const std::uint32_t d = direction_of(g.load16(g.sp()));
  std::uint32_t result = d;
  // A change takes effect at once and restarts the long delay. Going from one direction to another
  // counts as a change, and so does letting go, for which the result is none.
  if (d != g.load32(e + E::kLastDirection)) {
    g.store32(e + E::kLastDirection, d);
    g.store32(e + E::kRepeatCounter, kRepeatFirst);
  } else if (d == kNoDirection) {
    g.store32(e + E::kRepeatCounter, kRepeatFirst);
  } else {
    // The same direction is still held. The old count decides: at 18 it becomes 17 and the result
    // is none, at 2 it becomes 1 and still none, and at 1 the direction passes and the counter is
    // set to 6.
    const std::int32_t held = sw(g.load32(e + E::kRepeatCounter));
    g.store32(e + E::kRepeatCounter, uw(held - 1));
    if (held >= 2) {
      result = kNoDirection;
    } else {
      g.store32(e + E::kRepeatCounter, kRepeatNext);
    }
  }
  set(g, kV0, result);
}
  kFrame.close(g);
  return g.ret();
}

// Two small routines differ only in their target, so one template serves both: it sends the value
// 1 for the editing task to kTarget. kJump is the address of the guest's jump. The frame routine
// sends 0 to the same two targets each frame.
template <std::uint32_t kTarget, std::uint32_t kJump>
std::uint64_t effect_value_one(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set(g, kA0, g.load32(w(g, kA0) + E::kEditingTask));
  set(g, kA1, 1);
  return g.tail_jump(kTarget, kJump);
}

// s0 the editor.
constexpr GuestFrame kSmallFrame{16, {{kS0, 0}, {kRa, 8}}};

// v0 becomes 1 when the selected name has at least one byte and 0 otherwise. It looks at the
// stored name, which typing and deleting update on each change, so no copy in the editor can be
// out of date.
std::uint64_t guest_11B378(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kManagerSite = 0x11B384;
  constexpr std::uint32_t kScriptDataSite = 0x11B38C;
  constexpr std::uint32_t kNameSite = 0x11B398;
  constexpr std::uint32_t kLengthSite = 0x11B3A0;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kNotEmpty:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kScriptDataSite + 8:
      goto after_script_data;
    case kNameSite + 8:
      goto after_name;
    case kLengthSite + 8:
      goto after_length;
    default:
      raise_unknown_resume_point(Routine::kNotEmpty, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  if (!g.call(Callee::kNameAddress, kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kStringLength, kLengthSite)) return 0;
after_length:
  set(g, kV0, sw(w(g, kV0)) > 0 ? 1 : 0);
  kSmallFrame.close(g);
  return g.ret();
}

// The same test behind an entry of its own, the one the input step calls. Its frame is opened and
// closed again before the jump, so ra and sp are as the caller left them when the test takes over.
std::uint64_t guest_11B3C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kTestJump = 0x11B3CC;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  kFrame.close(g);
  return g.tail_jump(Routine::kNotEmpty, kTestJump);
}

// Puts the dialog in front: the cursor box is hidden, the dialog is given the editing task, the
// kind and the pad selector, and the flag is set that makes the frame routine turn from editing to
// the dialog.
std::uint64_t guest_11B3D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kHideSite = 0x11B3E8;
  constexpr std::uint32_t kOpenSite = 0x11B400;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kOpenDialog:
      break;
    case kHideSite + 8:
      goto after_hide;
    case kOpenSite + 8:
      goto after_open;
    default:
      raise_unknown_resume_point(Routine::kOpenDialog, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kA0, g.load32(w(g, kS0) + E::kCursorTask));
  if (!g.call(Callee::kBoxHide, kHideSite)) return 0;
after_hide : {
  const std::uint32_t e = w(g, kS0);
  set(g, kA0, g.load32(e + E::kPrompt));
  set(g, kA1, g.load32(e + E::kEditingTask));
  set(g, kA2, g.load32(e + E::kSlot));
  set(g, kA3, g.load32(e + E::kInputOwner));
}
  if (!g.call(Routine::kDialogOpen, kOpenSite)) return 0;
after_open:
  // Set last, after the dialog has been filled in, so that the frame routine does not step a
  // dialog with old values.
  g.store32(w(g, kS0) + E::kPromptOpen, 1);
  kSmallFrame.close(g);
  return g.ret();
}

// Undoes what opening the dialog did to the picture: the box is shown, and the editing task is
// drawn for the kind with the same call set-up makes. The open flag is not touched here; the frame
// routine has cleared it before calling.
std::uint64_t guest_11B420(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kShowSite = 0x11B430;
  constexpr std::uint32_t kDrawJump = 0x11B444;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kBackToEditing:
      break;
    case kShowSite + 8:
      goto after_show;
    default:
      raise_unknown_resume_point(Routine::kBackToEditing, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kA0, g.load32(w(g, kS0) + E::kCursorTask));
  if (!g.call(Callee::kBoxShow, kShowSite)) return 0;
after_show:
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  kSmallFrame.close(g);
  return g.tail_jump(Callee::kEffectDraw, kDrawJump);
}

// s0 the editor, s1 the manager.
std::uint64_t guest_11B450(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  constexpr std::uint32_t kManagerSite = 0x11B460;
  constexpr std::uint32_t kEndEffectSite = 0x11B46C;
  constexpr std::uint32_t kEndBoxSite = 0x11B474;
  constexpr std::uint32_t kRecordSite = 0x11B47C;
  constexpr std::uint32_t kCloseSite = 0x11B484;
  constexpr std::uint32_t kFinishSite = 0x11B498;
  // The common finish of an editing session, reached from the input step or from a dialog answered
  // with yes. It ends the editing and cursor tasks, closes the screen and then lets the class do
  // its own part, so the earlier steps are the same for all editors.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFinish:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kEndEffectSite + 8:
      goto after_end_effect;
    case kEndBoxSite + 8:
      goto after_end_box;
    case kRecordSite + 8:
      goto after_record;
    case kCloseSite + 8:
      goto after_close;
    case kFinishSite + 8:
      goto after_finish;
    default:
      raise_unknown_resume_point(Routine::kFinish, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  set(g, kA0, g.load32(w(g, kS0) + E::kEditingTask));
  if (!g.call(Callee::kEndTask, kEndEffectSite)) return 0;
after_end_effect:
  set(g, kA0, g.load32(w(g, kS0) + E::kCursorTask));
  if (!g.call(Callee::kEndTask, kEndBoxSite)) return 0;
after_end_box:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kEntryRecord, kRecordSite)) return 0;
after_record:
  ctx.r(kA0) = ctx.r(kV0);
  // The closing routine wants the entry record and not the editor, so the record is asked from the
  // manager first.
  if (!g.call(Routine::kClose, kCloseSite)) return 0;
after_close:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kT9, slot_of(g, w(g, kS0), Slot::kFinish));
  // The class's finish comes after closing because an answer editor transfers the script there; by
  // then the former current entry is back in place. The editor in s0 is still usable, since
  // nothing before this has released it.
  if (!g.call_indirect(w(g, kT9), kFinishSite)) return 0;
after_finish:
  kFrame.close(g);
  return g.ret();
}

// Returns the address of the live name, not of a copy, by jumping to the routine that looks it up
// with the editor's kSlot. The answer editors' finish routines compare this name with their
// candidates.
std::uint64_t guest_11B4B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kManagerSite = 0x11B4BC;
  constexpr std::uint32_t kScriptDataSite = 0x11B4C4;
  constexpr std::uint32_t kNameJump = 0x11B4DC;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kNameBuffer:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kScriptDataSite + 8:
      goto after_script_data;
    default:
      raise_unknown_resume_point(Routine::kNameBuffer, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  kSmallFrame.close(g);
  return g.tail_jump(Callee::kNameAddress, kNameJump);
}

// s0 the editor, s1 the ScriptData.
std::uint64_t guest_11B4E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  constexpr std::uint32_t kManagerSite = 0x11B4F8;
  constexpr std::uint32_t kScriptDataSite = 0x11B500;
  constexpr std::uint32_t kStoreSite = 0x11B514;
  constexpr std::uint32_t kNameSite = 0x11B524;
  constexpr std::uint32_t kLengthSite = 0x11B52C;
  // Puts back the name that set-up saved in kDefaultName, undoing the edits of this session, and
  // then sets the position to match the restored length.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRestoreName:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kScriptDataSite + 8:
      goto after_script_data;
    case kStoreSite + 8:
      goto after_store;
    case kNameSite + 8:
      goto after_name;
    case kLengthSite + 8:
      goto after_length;
    default:
      raise_unknown_resume_point(Routine::kRestoreName, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  set(g, kA2, w(g, kS0) + E::kDefaultName);
  if (!g.call(Callee::kStoreName, kStoreSite)) return 0;
after_store:
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, g.load32(w(g, kS0) + E::kSlot));
  if (!g.call(Callee::kNameAddress, kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kStringLength, kLengthSite)) return 0;
after_length:
  set(g, kV0, w(g, kV0) >> 1);
  // The same rule as in set-up, and it must stay the same: six characters give position 5, fewer
  // give their number.
  g.store32(w(g, kS0) + E::kNamePosition, w(g, kV0) == kNameCells ? 5 : w(g, kV0));
  kFrame.close(g);
  return g.ret();
}

// A routine with no effect, registered under two addresses: kNothing and the character grid
// editor's finish. That editor thus adds nothing to the common finish, and the name it leaves is
// the stored one.
std::uint64_t guest_returns(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// ---- The editor classes ----

struct EditorClass {
  // One row per editor class: the getter's entry, the guest word that keeps the class's single
  // object, the site of the allocation, the object's size in bytes and the constructor to run on
  // it.
  std::uint32_t getter;
  std::uint32_t word;
  std::uint32_t allocate_site;
  std::uint32_t size;
  std::uint32_t constructor;
};

// The row number is the template argument of editor_getter, and the registration covers as many
// rows as there are, so a new row is registered without further change. It must follow the same
// spacing of sites as the others.
constexpr EditorClass kClasses[] = {
    {Routine::kGroupedGetter, NameInputWords::kEditor, 0x11B5A0, E::kSize,
     Callee::kGroupedConstruct},
    {Routine::kGridGetter, NameInputWords::kKeyboardA, 0x11CB28, F::kGridEditorSize,
     Routine::kGridConstruct},
    {Routine::kPairGetter, NameInputWords::kKeyboardB, 0x11D518, F::kAnswerEditorSize,
     Routine::kPairConstruct},
    {Routine::kGroupGetter, NameInputWords::kKeyboardC, 0x11D7A8, F::kAnswerEditorSize,
     Routine::kGroupConstruct},
};

// v0 = the class's object; made on first use by the allocator and the constructor.
template <std::size_t kIndex>
std::uint64_t editor_getter(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr EditorClass kClass = kClasses[kIndex];
  // In these getters the constructor call lies 0x10 bytes after the allocation call, so one
  // address per row is enough to find both return points.
  constexpr std::uint32_t kConstructSite = kClass.allocate_site + 0x10;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kClass.getter:
      break;
    case kClass.allocate_site + 8:
      goto after_allocate;
    case kConstructSite + 8:
      goto after_construct;
    default:
      raise_unknown_resume_point(kClass.getter, ctx.pc);
  }
  kSmallFrame.open(g);
  set(g, kV0, g.load32(kClass.word));
  // Once the word is set the same object is returned each time. State from an earlier session is
  // therefore still in it, which is why set-up has to set each word a session depends on.
  if (w(g, kV0) != 0) {
    kSmallFrame.close(g);
    return g.ret();
  }
  set(g, kA0, kClass.size);
  if (!g.call(Callee::kAllocate, kClass.allocate_site)) return 0;
after_allocate:
  // The object is kept in s0 because the constructors do not promise to return it in v0.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(kClass.constructor, kConstructSite)) return 0;
after_construct:
  // Stored only after the constructor is done, so a word other than zero means a finished object.
  g.store32(kClass.word, w(g, kS0));
  ctx.r(kV0) = ctx.r(kS0);
  kSmallFrame.close(g);
  return g.ret();
}

// A constructor is described by its entry, the constructor of its base class and the class table
// it leaves in the object.
struct Constructor {
  std::uint32_t entry;
  std::uint32_t base;
  std::uint32_t table;
};

// The pair and group editors build on the answer editor, which builds on the base. Constructing a
// pair editor thus writes three tables in turn, 0x223670, 0x2236F8 and 0x223720, and the last one
// stays.
constexpr Constructor kConstructors[] = {
    {Routine::kGridConstruct, Routine::kBaseConstruct, ClassTable::kGrid},
    {Routine::kAnswerConstruct, Routine::kBaseConstruct, ClassTable::kAnswer},
    {Routine::kPairConstruct, Routine::kAnswerConstruct, ClassTable::kPair},
    {Routine::kGroupConstruct, Routine::kAnswerConstruct, ClassTable::kGroup},
};

template <std::size_t kIndex>
std::uint64_t editor_constructor(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr Constructor kCtor = kConstructors[kIndex];
  constexpr std::uint32_t kBaseSite = kCtor.entry + 0x10;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kCtor.entry:
      break;
    case kBaseSite + 8:
      goto after_base;
    default:
      raise_unknown_resume_point(kCtor.entry, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(kCtor.base, kBaseSite)) return 0;
after_base:
  // This must follow the base call, because the base constructor writes its own table into the
  // same word; the other way round, the object would end up with the base class's methods.
  g.store32(w(g, kS0), kCtor.table);
  kSmallFrame.close(g);
  return g.ret();
}

// A destructor is described by its entry, the table it puts into the object, the base destructor
// to call and whether it also gives back the memory.
struct Destructor {
  std::uint32_t entry;
  std::uint32_t table;
  std::uint32_t base;
  // The deleting destructors release the object after the base destructor.
  bool releases;
};

// The base column names the plain destructors even in the rows that release. Deleting a pair
// editor goes through kAnswerDestruct and kBaseDestruct and releases once, at the outermost level;
// naming kAnswerDelete there would release the object twice.
constexpr Destructor kDestructors[] = {
    {Routine::kGridDestruct, ClassTable::kGrid, Routine::kBaseDestruct, false},
    {Routine::kGridDelete, ClassTable::kGrid, Routine::kBaseDestruct, true},
    {Routine::kAnswerDestruct, ClassTable::kAnswer, Routine::kBaseDestruct, false},
    {Routine::kAnswerDestructCopy, ClassTable::kAnswer, Routine::kBaseDestruct, false},
    {Routine::kAnswerDelete, ClassTable::kAnswer, Routine::kBaseDestruct, true},
    {Routine::kPairDestruct, ClassTable::kPair, Routine::kAnswerDestruct, false},
    {Routine::kPairDelete, ClassTable::kPair, Routine::kAnswerDestruct, true},
    {Routine::kGroupDestruct, ClassTable::kGroup, Routine::kAnswerDestruct, false},
    {Routine::kGroupDelete, ClassTable::kGroup, Routine::kAnswerDestruct, true},
};

template <std::size_t kIndex>
std::uint64_t editor_destructor(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr Destructor kDtor = kDestructors[kIndex];
  constexpr std::uint32_t kBaseSite = kDtor.entry + 0x10;
  constexpr std::uint32_t kReleaseJump = kDtor.entry + 0x24;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kDtor.entry:
      break;
    case kBaseSite + 8:
      goto after_base;
    default:
      raise_unknown_resume_point(kDtor.entry, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The reverse of construction: the class's own table goes in first, and the base destructor then
  // replaces it with its own on the way down.
  g.store32(w(g, kS0), kDtor.table);
  if (!g.call(kDtor.base, kBaseSite)) return 0;
after_base:
  // The base destructor leaves its own values in a0, so the object is put back from s0 before the
  // frame is closed. The releasing rows need it there as the argument of kRelease.
  ctx.r(kA0) = ctx.r(kS0);
  kSmallFrame.close(g);
  if constexpr (kDtor.releases) return g.tail_jump(Callee::kRelease, kReleaseJump);
  return g.ret();
}

// Puts the cursor in row 0 at the given column. The character grid editor starts at column 0 and
// the answer editors at column 14, the last one. The box itself moves with the next grid_draw.
template <std::uint32_t kStartColumn>
std::uint64_t grid_reset(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(w(g, kA0) + F::kGridRow, 0);
  g.store32(w(g, kA0) + F::kGridColumn, kStartColumn);
  return g.ret();
}

// The grouped editor keeps its cursor in words of its own, and all five go back to zero. The row
// and column of the grid classes are not among them.
std::uint64_t guest_11BDE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t e = w(g, kA0);
  for (const std::uint32_t field :
       {E::kRememberedColumn, E::kTopRow, E::kGroup, E::kColumn, E::kPageRow}) {
    g.store32(e + field, 0);
  }
  return g.ret();
}

// One word of a class's geometry: its byte offset in the block of six and its value.
struct Geometry {
  std::uint32_t offset;
  std::uint32_t value;
};

// Writes the six geometry words to the address in a1; set-up passes the bottom of its frame.
// kGridY is 120 for the grouped editor and 104 for the grid classes. kOrder changes the order of
// the stores and nothing else, so the finished block is the same for either.
template <std::uint32_t kGridY, std::uint32_t kOrder>
std::uint64_t grid_geometry(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The grouped editor writes the words in order; the grid classes in their own order.
  constexpr Geometry kInOrder[] = {{0, 80}, {4, kGridY}, {8, 32}, {12, 32}, {16, 352}, {20, 32}};
  constexpr Geometry kGridOrder[] = {{0, 80}, {20, 32}, {4, kGridY}, {16, 352}, {8, 32}, {12, 32}};
  GuestCode g(token, ctx, memory);
  const std::uint32_t words = w(g, kA1);
  if constexpr (kOrder == 0) {
    for (const Geometry& word : kInOrder) g.store32(words + word.offset, word.value);
  } else {
    for (const Geometry& word : kGridOrder) g.store32(words + word.offset, word.value);
  }
  return g.ret();
}

// s0 the editor, s1 the pressed buttons; the pad word at sp+0.
struct InputStep {
  // What sets the two grid editors' input apart: the entry, the cursor move, whether a random
  // number is drawn each frame, and the addresses of two joins. The call sites are worked out from
  // the entry.
  std::uint32_t entry;
  std::uint32_t move;
  bool stirs_random;
  std::uint32_t typed_join;
  std::uint32_t deleted_join;
};

// The character grid moves in four directions and the answer grid in eight; otherwise the two
// share their code.
constexpr InputStep kInputSteps[] = {
    {Routine::kGridInput, Routine::kFourWay, false, 0x11CD24, 0x11CD28},
    {Routine::kAnswerInput, Routine::kEightWay, true, 0x11D1B4, 0x11D1B8},
};

// One frame of input: read the newly pressed buttons, move the cursor, then do at most one action.
// Typing comes before deleting and deleting before finishing, so when several buttons go down
// together just the first of these happens.
template <std::size_t kIndex>
std::uint64_t input_step(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr InputStep kStep = kInputSteps[kIndex];
  constexpr GuestFrame kFrame{32, {{kS0, 8}, {kS1, 16}, {kRa, 24}}};
  constexpr std::uint32_t kPadSite = kStep.entry + 0x14;
  constexpr std::uint32_t kRandomSite = kStep.entry + 0x20;
  constexpr std::uint32_t kMoveSite = kStep.entry + 0x28;
  constexpr std::uint32_t kTypeSite = kStep.entry + 0x48;
  constexpr std::uint32_t kDeleteSite = kStep.entry + 0x58;
  constexpr std::uint32_t kTestSite = kStep.entry + 0x78;
  constexpr std::uint32_t kFinishSite = kStep.entry + 0x88;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kStep.entry:
      break;
    case kPadSite + 8:
      goto after_pad;
    case kRandomSite + 8:
      goto after_random;
    case kMoveSite + 8:
      goto after_move;
    case kTypeSite + 8:
      goto after_type;
    case kDeleteSite + 8:
      goto after_delete;
    case kTestSite + 8:
      goto after_test;
    case kFinishSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(kStep.entry, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kA0, g.sp());
  if (!g.call(Callee::kPressedFirst, kPadSite)) return 0;
after_pad:
  set(g, kS1, g.load16(g.sp()));
  // The number drawn is not used here. In the character grid editor the call is left out and the
  // code falls through to after_random. In the answer editor s0 and s1 carry the editor and the
  // buttons over it.
  if constexpr (kStep.stirs_random) {
    if (!g.call(Callee::kRandomFloat, kRandomSite)) return 0;
  }
after_random:
  ctx.r(kA0) = ctx.r(kS0);
  // Moving comes before the buttons are looked at, so a direction and the typing button in the
  // same frame type the character of the cell just reached.
  if (!g.call(kStep.move, kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS0);
  // a0 already holds the editor, for whichever of the three calls below is made; only typing needs
  // a second argument, the character of the cursor's cell.
  if ((w(g, kS1) & 0x2000) != 0) {
    set(g, kA1,
        grid_cell(g, g.load32(w(g, kS0) + F::kGridRow), g.load32(w(g, kS0) + F::kGridColumn)));
    if (!g.call(Routine::kType, kTypeSite)) return 0;
  after_type:
    g.loop(kStep.typed_join);
    goto done;
  }
  if ((w(g, kS1) & 0x4000) != 0) {
    if (!g.call(Routine::kDelete, kDeleteSite)) return 0;
  after_delete:
    g.loop(kStep.deleted_join);
    goto done;
  }
  // Finishing needs a name: the button is ignored while the name is empty. The editors with this
  // input step go straight to the common finish and do not open the dialog.
  if ((w(g, kS1) & 0x1000) == 0) goto done;
  if (!g.call(Routine::kNotEmptyFrame, kTestSite)) return 0;
after_test:
  if (w(g, kV0) == 0) goto done;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFinish, kFinishSite)) return 0;
done:
  kFrame.close(g);
  return g.ret();
}

// s0 the editor, s1 the row, s2 the column.
struct Draw {
  // The entry and the heads of the two loops for one grid class; the cell call and the final jump
  // are found from the entry.
  std::uint32_t entry;
  std::uint32_t outer_head;
  std::uint32_t inner_head;
};

constexpr Draw kDraws[] = {
    {Routine::kGridDraw, 0x11CDB8, 0x11CDCC},
    {Routine::kAnswerDraw, 0x11D248, 0x11D25C},
};

// Draws the 6 rows of 15 cells and then sends the box to the cursor. Row and column live in s1 and
// s2 because the call for each cell may leave the routine, which resumes at after_cell and goes on
// counting from there.
template <std::size_t kIndex>
std::uint64_t grid_draw(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr Draw kDraw = kDraws[kIndex];
  constexpr GuestFrame kFrame{80, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kRa, 56}}};
  constexpr std::uint32_t kCellSite = kDraw.entry + 0x50;
  constexpr std::uint32_t kBoxJump = kDraw.entry + 0xC8;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kDraw.entry:
      break;
    case kCellSite + 8:
      goto after_cell;
    default:
      raise_unknown_resume_point(kDraw.entry, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kS1, 0);
row:
  set(g, kS2, 0);
cell:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, grid_cell(g, w(g, kS1), w(g, kS2)));
  set(g, kA2, 80 + 32 * w(g, kS2));
  set(g, kA3, 104 + 32 * w(g, kS1));
  set(g, kT0, 0);
  // x is 80 + 32 * column and y is 104 + 32 * row, so row 2, column 3 lies at 176, 168. These
  // figures repeat the grid classes' geometry as literals; the box is placed from the editor's
  // fields, so a change in one must be made in the other too. Style 0 means plain, without a mark.
  if (!g.call(Routine::kCharacter, kCellSite)) return 0;
after_cell:
  set(g, kS2, w(g, kS2) + 1);
  if (w(g, kS2) < kGridColumns) {
    g.loop(kDraw.inner_head);
    goto cell;
  }
  set(g, kS1, w(g, kS1) + 1);
  if (w(g, kS1) < kGridRows) {
    g.loop(kDraw.outer_head);
    goto row;
  }
  // The box is moved on each drawing, whether or not the cursor has changed, so the reset routines
  // and moves need only store the row and column.
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, g.load32(w(g, kS0) + F::kGridColumn));
  set(g, kA2, g.load32(w(g, kS0) + F::kGridRow));
  kFrame.close(g);
  return g.tail_jump(Routine::kBoxAt, kBoxJump);
}

// One step of a cursor field with its wrap: the field + delta, stored, wrapped to the other edge.
std::uint32_t step_field(GuestCode& g, std::uint32_t field, std::int32_t delta,
                         std::uint32_t count) {
  // The moved value is stored before it is tested, and a wrap stores a second time. Column 0 with
  // -1 is first -1 and then 14; row 5 with +1 is first 6 and then 0. The upper edge is tested only
  // when moving up in value.
  std::int32_t value = sw(g.load32(field)) + delta;
  g.store32(field, uw(value));
  if (value < 0) {
    value = sw(count) - 1;
    g.store32(field, uw(value));
  } else if (delta > 0 && value >= sw(count)) {
    value = 0;
    g.store32(field, 0);
  }
  return uw(value);
}

// The four-way step of direction d; false for a code without one.
bool four_way_step(GuestCode& g, std::uint32_t e, std::uint32_t d) {
  // Codes 4 to 7, the diagonals, and 8, none, change nothing and give false; the character grid
  // editor thus ignores diagonals.
  switch (d) {
    case 0:
      step_field(g, e + F::kGridRow, -1, kGridRows);
      return true;
    case 1:
      step_field(g, e + F::kGridRow, 1, kGridRows);
      return true;
    case 2:
      step_field(g, e + F::kGridColumn, -1, kGridColumns);
      return true;
    case 3:
      step_field(g, e + F::kGridColumn, 1, kGridColumns);
      return true;
    default:
      return false;
  }
}

// True while the cursor's cell holds the blank code; both moves use it as the condition of their
// skipping loops.
bool cursor_on_blank(GuestCode& g, std::uint32_t e) {
  return grid_cell(g, g.load32(e + F::kGridRow), g.load32(e + F::kGridColumn)) == kBlank;
}

std::uint64_t guest_11CE58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kDirectionSite = 0x11CE68;
  // The addresses of the skipping loop's heads, by direction; the fifth is for the codes without a
  // four-way step.
  constexpr std::uint32_t kSkipHeads[] = {0x11CE88, 0x11CE8C, 0x11CE90, 0x11CE94, 0x11CF00};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFourWay:
      break;
    case kDirectionSite + 8:
      goto after_direction;
    default:
      raise_unknown_resume_point(Routine::kFourWay, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kDirection, kDirectionSite)) return 0;
after_direction : {
  const std::uint32_t e = w(g, kS0);
  const std::uint32_t d = w(g, kV0);
  // One step is taken first and then more in the same direction while the cell is blank, wrapping
  // at the edges. The loop relies on the row or column it walks along having at least one
  // character.
  four_way_step(g, e, d);
  while (cursor_on_blank(g, e)) {
    four_way_step(g, e, d);
    g.loop(kSkipHeads[d < 4 ? d : 4]);
  }
}
  kSmallFrame.close(g);
  return g.ret();
}

// The eight-way move's continuation points, the targets its jump tables hold.
struct EightWayStep {
  // Code addresses in the original routine that the four tables in guest memory hold, one word per
  // direction. The translation compares the word it reads with these to decide which step to take.
  static constexpr std::uint32_t kRight = 0x11D318;
  static constexpr std::uint32_t kNone = 0x11D330;
  static constexpr std::uint32_t kLookAgain = 0x11D338;
  static constexpr std::uint32_t kSkipRight = 0x11D390;
  static constexpr std::uint32_t kSkipLeft = 0x11D3B8;
  static constexpr std::uint32_t kVerticalNone = 0x11D3F8;
  static constexpr std::uint32_t kUp = 0x11D450;
  static constexpr std::uint32_t kDown = 0x11D478;
  static constexpr std::uint32_t kLeft = 0x11D4A0;
  static constexpr std::uint32_t kSkipLeftJoin = 0x11D3B0;
  static constexpr std::uint32_t kVerticalJoin = 0x11D470;
  static constexpr std::uint32_t kTableJump = 0x11D300;
};

// Moves in two separate parts, first along the row and then along the column, each followed by its
// own skipping of blanks. The tables say for each direction what either part does, so a direction
// with a step in both tables moves diagonally.
std::uint64_t guest_11D2E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = EightWayStep;
  using T = NameAnswerTables;
  constexpr std::uint32_t kDirectionSite = 0x11D2F0;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kEightWay:
      break;
    case kDirectionSite + 8:
      goto after_direction;
    default:
      raise_unknown_resume_point(Routine::kEightWay, ctx.pc);
  }
  kSmallFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kDirection, kDirectionSite)) return 0;
after_direction : {
  const std::uint32_t e = w(g, kS0);
  const std::uint32_t d = w(g, kV0);
  const std::uint32_t column = e + F::kGridColumn;
  const std::uint32_t row = e + F::kGridRow;
  // A table word that is none of the routine's own steps leaves it through the register.
  const auto leave = [&](std::uint32_t target) {
    // The frame is closed first, because the jump does not come back here and the target finds the
    // registers and stack as at that point of a tail jump.
    kSmallFrame.close(g);
    return g.tail_jump_indirect(target, S::kTableJump);
  };
  // The tables are indexed by direction with four bytes per entry, and the code for none is kept
  // away from them by this test and by the similar ones below.
  if (d != kNoDirection) {
    const std::uint32_t target = g.load32(T::kHorizontalStep + 4 * d);
    if (target == S::kRight) {
      step_field(g, column, 1, kGridColumns);
    } else if (target == S::kLeft) {
      step_field(g, column, -1, kGridColumns);
    } else if (target != S::kNone) {
      return leave(target);
    }
  }
  // This must be finished before the vertical part: a diagonal move then starts its row step from
  // a cell with a character. Skipping reads a table of its own, since a direction may have a step
  // but need a different continuation while skipping.
  while (cursor_on_blank(g, e)) {
    if (d == kNoDirection) {
      g.loop(S::kLookAgain);
      continue;
    }
    const std::uint32_t target = g.load32(T::kHorizontalSkip + 4 * d);
    if (target == S::kSkipRight) {
      step_field(g, column, 1, kGridColumns);
      g.loop(S::kNone);
    } else if (target == S::kSkipLeft) {
      step_field(g, column, -1, kGridColumns);
      g.loop(S::kSkipLeftJoin);
    } else if (target == S::kLookAgain) {
      g.loop(S::kLookAgain);
    } else {
      return leave(target);
    }
  }
  // The row step starts from the column the first part settled on. For a direction with no
  // vertical part the table holds kVerticalNone and the row stays.
  if (d != kNoDirection) {
    const std::uint32_t target = g.load32(T::kVerticalStep + 4 * d);
    if (target == S::kUp) {
      step_field(g, row, -1, kGridRows);
      g.loop(S::kVerticalJoin);
    } else if (target == S::kDown) {
      step_field(g, row, 1, kGridRows);
      g.loop(S::kVerticalJoin);
    } else if (target != S::kVerticalNone) {
      return leave(target);
    }
  }
  // The last pass ends with the cursor on a character, which is what typing relies on when it
  // takes the cell's code without testing it for blank.
  while (cursor_on_blank(g, e)) {
    if (d == kNoDirection) {
      g.loop(S::kVerticalNone);
      continue;
    }
    const std::uint32_t target = g.load32(T::kVerticalSkip + 4 * d);
    if (target == S::kUp) {
      step_field(g, row, -1, kGridRows);
    } else if (target == S::kDown) {
      step_field(g, row, 1, kGridRows);
    } else if (target != S::kVerticalNone) {
      return leave(target);
    }
    g.loop(S::kVerticalNone);
  }
}
  kSmallFrame.close(g);
  return g.ret();
}

// Copies the script's outcomes into the editor: a1 points to the script bytes, a2 to the labels,
// and a3 is their number. The finish routines read them much later, after the screen is closed, so
// the editor needs its own copy.
std::uint64_t guest_11D4C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kLoopHead = 0x11D4C8;
  GuestCode g(token, ctx, memory);
  const std::uint32_t e = w(g, kA0);
  // The count is taken as signed, so zero or a negative number copies nothing, though the number
  // is still stored at the end.
  const std::int32_t count = sw(w(g, kA3));
  for (std::int32_t i = 0; i < count; ++i) {
    const auto index = uw(i);
    g.store32(F::outcome_byte(e, index), g.load32(w(g, kA1) + 4 * index));
    g.store32(F::outcome_label(e, index), g.load32(w(g, kA2) + 4 * index));
    // A backward branch lies between two rounds but not after the last: three outcomes give two of
    // them.
    if (i + 1 < count) g.loop(kLoopHead);
  }
  // The group editor's finish checks its index against this number before it reads an outcome.
  g.store32(e + F::kOutcomeCount, w(g, kA3));
  return g.ret();
}

// The transfer to outcome i: a0 the ScriptData, a1 its script byte, a2 its label, a3 0.
// The frame is closed between the arguments and the jump.
std::uint64_t transfer_to(GuestCode& g, const GuestFrame& frame, std::uint32_t sd, std::uint32_t e,
                          std::uint32_t i, std::uint32_t jump) {
  set(g, kA0, sd);
  set(g, kA1, g.load32(F::outcome_byte(e, i)));
  set(g, kA2, g.load32(F::outcome_label(e, i)));
  set(g, kA3, 0);
  frame.close(g);
  return g.tail_jump(Callee::kTransfer, jump);
}

// s0 the editor, s1 the ScriptData, s2 the name, s3 the candidate index.
std::uint64_t guest_11D668(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{80, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kS3, 56}, {kRa, 64}}};
  constexpr std::uint32_t kManagerSite = 0x11D684;
  constexpr std::uint32_t kScriptDataSite = 0x11D68C;
  constexpr std::uint32_t kNameSite = 0x11D698;
  constexpr std::uint32_t kStorySite = 0x11D6A8;
  constexpr std::uint32_t kCompareSite = 0x11D6C4;
  constexpr std::uint32_t kCandidateHead = 0x11D6D4;
  constexpr std::uint32_t kTransferJump = 0x11D770;
  // The pair editor's finish: outcome 0 when the name equals one of the candidates, outcome 1 when
  // the list ends without a match. In both cases the script goes on by a transfer, and this
  // routine does not return to its caller itself.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPairFinish:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kScriptDataSite + 8:
      goto after_script_data;
    case kNameSite + 8:
      goto after_name;
    case kStorySite + 8:
      goto after_story;
    case kCompareSite + 8:
      goto after_compare;
    default:
      raise_unknown_resume_point(Routine::kPairFinish, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kNameBuffer, kNameSite)) return 0;
after_name:
  ctx.r(kS2) = ctx.r(kV0);
  set(g, kS3, 0);
candidate:
  // The story is asked for again with each candidate, as it is held in no saved register; it
  // decides which of the two lists is read.
  if (!g.call(Callee::kStory, kStorySite)) return 0;
after_story : {
  const std::uint32_t list =
      w(g, kV0) == 1 ? NameAnswerTables::kPairListStory1 : NameAnswerTables::kPairList;
  const std::uint32_t word = g.load32(list + 4 * w(g, kS3));
  // The list of string addresses ends with a zero word. An empty list thus gives outcome 1 at
  // once.
  if (word == 0) {
    return transfer_to(g, kFrame, w(g, kS1), w(g, kS0), 1, kTransferJump);
  }
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, word);
}
  if (!g.call(Callee::kStringCompare, kCompareSite)) return 0;
after_compare:
  // The compare routine gives 0 for equal strings. The first match ends the search, so a candidate
  // that appears twice makes no difference.
  if (w(g, kV0) == 0) {
    return transfer_to(g, kFrame, w(g, kS1), w(g, kS0), 0, kTransferJump);
  }
  set(g, kS3, w(g, kS3) + 1);
  g.loop(kCandidateHead);
  goto candidate;
}

// A table is a row of list addresses ended by a zero word. Stories 0 and 1 have their own, and any
// other value takes the third.
std::uint32_t group_table(std::uint32_t story) {
  switch (story) {
    case 0:
      return NameAnswerTables::kGroupTableStory0;
    case 1:
      return NameAnswerTables::kGroupTableStory1;
    default:
      return NameAnswerTables::kGroupTableStory2;
  }
}

// s0 the editor, s1 the ScriptData, s2 the name, s3 the group, s4 the group found, s5 the
// group's list, s6 the candidate index, s7 the story.
std::uint64_t guest_11D8F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr const GuestFrame& kFrame = kEightSavedFrame;
  constexpr std::uint32_t kManagerSite = 0x11D918;
  constexpr std::uint32_t kScriptDataSite = 0x11D920;
  constexpr std::uint32_t kNameSite = 0x11D92C;
  constexpr std::uint32_t kStorySite = 0x11D940;
  constexpr std::uint32_t kCompareSite = 0x11D970;
  constexpr std::uint32_t kCandidateHead = 0x11D960;
  constexpr std::uint32_t kListEnd = 0x11D988;
  constexpr std::uint32_t kGroupHead = 0x11D998;
  constexpr std::uint32_t kRandomSite = 0x11DA40;
  constexpr std::uint32_t kUnmatchedJoin = 0x11DA90;
  constexpr std::uint32_t kFoundJoin = 0x11DA94;
  constexpr std::uint32_t kTransferJump = 0x11DAC0;
  constexpr std::uint32_t kNotFound = 0xFFFFFFFF;
  // The group editor's finish: each group is a list of accepted names, and the number of the first
  // group that holds the typed name becomes the outcome. A name in none of them gets an outcome
  // that depends on the story.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kGroupFinish:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kScriptDataSite + 8:
      goto after_script_data;
    case kNameSite + 8:
      goto after_name;
    case kStorySite + 8:
      goto after_story;
    case kCompareSite + 8:
      goto after_compare;
    case kRandomSite + 8:
      goto after_random;
    default:
      raise_unknown_resume_point(Routine::kGroupFinish, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kNameBuffer, kNameSite)) return 0;
after_name:
  ctx.r(kS2) = ctx.r(kV0);
  set(g, kS3, 0);
  set(g, kS4, kNotFound);
group:
  if (!g.call(Callee::kStory, kStorySite)) return 0;
after_story:
  // The story is kept in s7 because the choice made for an unmatched name needs it after the
  // search is over.
  ctx.r(kS7) = ctx.r(kV0);
  set(g, kS5, g.load32(group_table(w(g, kS7)) + 4 * w(g, kS3)));
  // A zero list address ends the table: no group held the name.
  if (w(g, kS5) == 0) goto unmatched;
  set(g, kS6, 0);
candidate:
  // A zero word ends one group's list, and the search goes on with the next. The candidate index
  // in s6 starts again from 0 there.
  if (g.load32(w(g, kS5) + 4 * w(g, kS6)) == 0) {
    g.loop(kListEnd);
    goto next_group;
  }
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, g.load32(w(g, kS5) + 4 * w(g, kS6)));
  if (!g.call(Callee::kStringCompare, kCompareSite)) return 0;
after_compare:
  if (w(g, kV0) == 0) {
    // The group number is noted before next_group counts s3 up, so s4 names the matching group.
    // Being no longer kNotFound, it also ends the outer loop.
    ctx.r(kS4) = ctx.r(kS3);
    goto next_group;
  }
  set(g, kS6, w(g, kS6) + 1);
  g.loop(kCandidateHead);
  goto candidate;
next_group:
  set(g, kS3, w(g, kS3) + 1);
  if (w(g, kS4) == kNotFound) {
    g.loop(kGroupHead);
    goto group;
  }
  g.loop(kFoundJoin);
  goto transfer;

unmatched:
  // Fixed outcomes for stories 1 and 2, so the script must supply at least 21 and 15 outcomes
  // there; any other story draws one from 19 to 24 and needs 25 to cover every draw. With fewer,
  // the check at transfer can refuse the index.
  if (w(g, kS7) == 1) {
    set(g, kS4, 20);
  } else if (w(g, kS7) == 2) {
    set(g, kS4, 14);
  } else {
    set(g, kA0, 19);
    set(g, kA1, 24);
    if (!g.call(Callee::kRandomRange, kRandomSite)) return 0;
  after_random : {
    // The drawn number is held within 19 and 24 whatever the random routine returns: 25 would
    // become 24 and 18 would become 19.
    const std::int32_t drawn = sw(w(g, kV0));
    set(g, kS4, uw(drawn > 24 ? 24 : (drawn < 19 ? 19 : drawn)));
  }
  }
  g.loop(kUnmatchedJoin);

transfer:
  // The group index names an outcome of the table the script gave: one past it would read the
  // words after the editor.
  if (w(g, kS4) >= g.load32(w(g, kS0) + F::kOutcomeCount)) {
    throw std::runtime_error(kNoOutcomeMessage);
  }
  return transfer_to(g, kFrame, w(g, kS1), w(g, kS0), w(g, kS4), kTransferJump);
}

// ---- The yes/no dialog ----

std::uint64_t guest_11C7C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kDrawSite = 0x11C7E0;
  constexpr std::uint32_t kMarkerJump = 0x11C7F4;
  // Opens the dialog for an editor, with the task in a1, the kind in a2 and the pad selector in
  // a3, the order in which kOpenDialog loads them. It draws the frame of the dialog through that
  // task and shows the marker.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDialogOpen:
      break;
    case kDrawSite + 8:
      goto after_draw;
    default:
      raise_unknown_resume_point(Routine::kDialogOpen, ctx.pc);
  }
  kSmallFrame.open(g);
  // The four stores use a0 as the dialog and have to come before a0 is given the task for the call
  // below.
  g.store32(w(g, kA0) + D::kPadSelector, w(g, kA3));
  g.store32(w(g, kA0) + D::kKind, w(g, kA2));
  g.store32(w(g, kA0) + D::kTask, w(g, kA1));
  // Selection 1 is no, so pressing the deciding button at once does not confirm. The marker's
  // first place, 248 and 288, is the one the step routine uses for selection 1.
  g.store32(w(g, kA0) + D::kSelection, 1);
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Callee::kEffectDialogDraw, kDrawSite)) return 0;
after_draw:
  set(g, kA0, 248);
  set(g, kA1, 288);
  kSmallFrame.close(g);
  return g.tail_jump(Callee::kMarkerShow, kMarkerJump);
}

// Loads the arguments for the menu sound, with only the sound's number varying: 2 for deciding, 3
// for cancelling and 4 for moving the selection. The caller makes the call, as each has a site of
// its own.
void menu_sound(GuestContext& ctx, std::uint32_t sound) {
  ctx.set_w(kA0, sound);
  ctx.set_w(kA1, 60);
  ctx.set_w(kA2, 0);
  ctx.set_w(kA3, 0);
  ctx.set_w(kT0, 0);
}

// s0 the dialog, s1 the answer word's address, s2 the pressed buttons, s3 yes, s4 no.
std::uint64_t guest_11C800(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{64,
                              {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kS3, 40}, {kS4, 48}, {kRa, 56}}};
  constexpr std::uint32_t kFirstPadSite = 0x11C82C;
  constexpr std::uint32_t kSecondPadSite = 0x11C824;
  constexpr std::uint32_t kAnsweredExit = 0x11C838;
  constexpr std::uint32_t kDecideHideSite = 0x11C858;
  constexpr std::uint32_t kDecideSoundSite = 0x11C870;
  constexpr std::uint32_t kSelectedExit = 0x11C864;
  constexpr std::uint32_t kCancelHideSite = 0x11C888;
  constexpr std::uint32_t kCancelSoundSite = 0x11C8A0;
  constexpr std::uint32_t kToggleSoundSite = 0x11C8F0;
  constexpr std::uint32_t kFirstMarkSite = 0x11C920;
  constexpr std::uint32_t kSecondMarkSite = 0x11C938;
  constexpr std::uint32_t kIdleExit = 0x11C878;
  constexpr std::uint32_t kMarkedExit = 0x11C894;
  // One frame of the dialog. v0 tells whether it was answered, and the word at a1 tells how: 1 for
  // yes, 0 for no. s3 and s4 note the outcome across the calls for marker and sound.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDialogStep:
      break;
    case kFirstPadSite + 8:
    case kSecondPadSite + 8:
      goto after_pad;
    case kDecideHideSite + 8:
      goto after_decide_hide;
    case kDecideSoundSite + 8:
    case kCancelSoundSite + 8:
      goto answered;
    case kCancelHideSite + 8:
      goto after_cancel_hide;
    case kToggleSoundSite + 8:
      goto marker;
    case kFirstMarkSite + 8:
    case kSecondMarkSite + 8:
      goto idle;
    default:
      raise_unknown_resume_point(Routine::kDialogStep, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  // The answer is zeroed before anything else, so the word is 0 both while the dialog is still
  // open and when it is answered with no; only v0 tells these two apart.
  g.store32(w(g, kS1), 0);
  set(g, kA0, g.sp());
  if (g.load32(w(g, kS0) + D::kPadSelector) != 0) {
    if (!g.call(Callee::kPressedSecond, kSecondPadSite)) return 0;
  } else {
    if (!g.call(Callee::kPressedFirst, kFirstPadSite)) return 0;
  }
after_pad:
  set(g, kS2, g.load16(g.sp()));
  set(g, kS3, 0);
  set(g, kS4, 0);
  // The deciding button takes the current selection: 0 is yes and 1 is no. It is tested first, so
  // it wins over cancelling when both are pressed.
  if ((w(g, kS2) & 0x2000) != 0) {
    if (g.load32(w(g, kS0) + D::kSelection) == 0) {
      set(g, kS3, 1);
    } else {
      set(g, kS4, 1);
    }
    if (!g.call(Callee::kMarkerHide, kDecideHideSite)) return 0;
  after_decide_hide:
    menu_sound(ctx, 2);
    if (!g.call(Callee::kMenuSound, kDecideSoundSite)) return 0;
    goto answered;
  }
  // Cancelling always means no, whatever is selected. Here too the marker is hidden, since no
  // later step of the dialog will do so.
  if ((w(g, kS2) & 0x4000) != 0) {
    set(g, kS4, 1);
    if (!g.call(Callee::kMarkerHide, kCancelHideSite)) return 0;
  after_cancel_hide:
    menu_sound(ctx, 3);
    if (!g.call(Callee::kMenuSound, kCancelSoundSite)) return 0;
    goto answered;
  }
  // There are just two options, so any of these buttons simply switches to the other one; two of
  // them pressed in the same frame still switch once.
  if ((w(g, kS2) & 0x8050) != 0) {
    g.store32(w(g, kS0) + D::kSelection, g.load32(w(g, kS0) + D::kSelection) == 0 ? 1 : 0);
    menu_sound(ctx, 4);
    if (!g.call(Callee::kMenuSound, kToggleSoundSite)) return 0;
  }
marker:
  // The marker is placed in each frame without an answer, changed or not: y 254 for selection 0
  // and 288 for selection 1, beside the options drawn at y 256 and 288.
  if (g.load32(w(g, kS0) + D::kSelection) == 0) {
    set(g, kA0, 248);
    set(g, kA1, 254);
    if (!g.call(Callee::kMarkerMove, kFirstMarkSite)) return 0;
  } else if (g.load32(w(g, kS0) + D::kSelection) == 1) {
    set(g, kA0, 248);
    set(g, kA1, 288);
    if (!g.call(Callee::kMarkerMove, kSecondMarkSite)) return 0;
  }
idle:
  g.loop(g.load32(w(g, kS0) + D::kSelection) == 0 ? kIdleExit : kMarkedExit);
  set(g, kV0, 0);
  kFrame.close(g);
  return g.ret();

answered:
  // s3 is 1 only when the deciding button met selection 0. In the other cases the zero written at
  // the start stands.
  if (w(g, kS3) != 0) g.store32(w(g, kS1), 1);
  g.loop(w(g, kS3) != 0 ? kAnsweredExit : kSelectedExit);
  set(g, kV0, 1);
  kFrame.close(g);
  return g.ret();
}

// s0 the dialog, s1 the ScriptData, s2 the font object.
struct DialogDraw {
  // s1 has two uses in this routine: it holds the manager until the ScriptData has been fetched,
  // and the ScriptData afterwards.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x11C974;
  static constexpr std::uint32_t kFontSite = 0x11C980;
  static constexpr std::uint32_t kScriptDataSite = 0x11C98C;
  static constexpr std::uint32_t kClearSite = 0x11C998;
  static constexpr std::uint32_t kColoursSite = 0x11C9A0;
  static constexpr std::uint32_t kLinePenSite = 0x11C9B4;
  static constexpr std::uint32_t kLineSite = 0x11C9C0;
  static constexpr std::uint32_t kNamedJoin = 0x11C9CC;
  static constexpr std::uint32_t kNameSite = 0x11C9D8;
  static constexpr std::uint32_t kNameTextSite = 0x11C9E8;
  static constexpr std::uint32_t kAfterNameSite = 0x11C9F8;
  static constexpr std::uint32_t kSharedJoin = 0x11CA54;
  static constexpr std::uint32_t kQuestionPenSite = 0x11CA5C;
  static constexpr std::uint32_t kQuestionSite = 0x11CA68;
  static constexpr std::uint32_t kFirstPenSite = 0x11CA74;
  static constexpr std::uint32_t kFirstSite = 0x11CA80;
  static constexpr std::uint32_t kSecondPenSite = 0x11CA8C;
  static constexpr std::uint32_t kSecondJump = 0x11CA98;
};

// Kinds 0 and 1 are those for which the dialog spells out the name; they are also the kinds whose
// name set-up does not empty.
bool names_kind(std::uint32_t kind) { return kind == 0 || kind == 1; }

// Draws the dialog's text: for kinds 0 and 1 a line made of a lead-in, the name and an ending,
// then for all kinds the question and the two options. The pen is set for each line, and
// kDialogText inserts the characters.
std::uint64_t guest_11C960(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = DialogDraw;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDialogDraw:
      break;
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kFontSite + 8:
      goto after_font;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kClearSite + 8:
      goto after_clear;
    case P::kColoursSite + 8:
      goto after_colours;
    case P::kLinePenSite + 8:
      goto after_line_pen;
    case P::kLineSite + 8:
      goto after_line;
    case P::kNameSite + 8:
      goto after_name;
    case P::kNameTextSite + 8:
      goto after_name_text;
    case P::kAfterNameSite + 8:
      goto shared;
    case P::kQuestionPenSite + 8:
      goto after_question_pen;
    case P::kQuestionSite + 8:
      goto after_question;
    case P::kFirstPenSite + 8:
      goto after_first_pen;
    case P::kFirstSite + 8:
      goto after_first;
    case P::kSecondPenSite + 8:
      goto after_second_pen;
    default:
      raise_unknown_resume_point(Routine::kDialogDraw, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, P::kFontSite)) return 0;
after_font:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kClearLists, P::kClearSite)) return 0;
after_clear:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kResetColours, P::kColoursSite)) return 0;
after_colours:
  // The other kinds have no name line and go straight to the question, so nothing is drawn at y
  // 144 for them.
  if (!names_kind(g.load32(w(g, kS0) + D::kKind))) {
    g.loop(P::kSharedJoin);
    goto shared;
  }
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, g.load32(w(g, kS0) + D::kKind) == 0 ? 112 : 48);
  set(g, kA2, 144);
  // The line starts at x 112 for kind 0 and at 48 for kind 1, whose lead-in is a different string.
  if (!g.call(Callee::kPen, P::kLinePenSite)) return 0;
after_line_pen:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, g.load32(w(g, kS0) + D::kKind) == 0 ? D::kLineBeforeName0 : D::kLineBeforeName1);
  if (!g.call(Routine::kDialogText, P::kLineSite)) return 0;
after_line:
  if (g.load32(w(g, kS0) + D::kKind) != 0) g.loop(P::kNamedJoin);
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, g.load32(w(g, kS0) + D::kKind));
  // The kind is the index of the name here as well, so the dialog shows the stored name as it
  // stands after the last edit. No pen is set between lead-in, name and ending; the three are
  // inserted one after the other.
  if (!g.call(Callee::kNameAddress, P::kNameSite)) return 0;
after_name:
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kDialogText, P::kNameTextSite)) return 0;
after_name_text:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, D::kAfterName);
  if (!g.call(Routine::kDialogText, P::kAfterNameSite)) return 0;
// Both paths meet here. The first option stands at y 256 and means yes, selection 0; the second
// stands at 288 and means no. The marker's places in the step routine belong to these, so they
// must be changed together.
shared:
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, 176);
  set(g, kA2, 200);
  if (!g.call(Callee::kPen, P::kQuestionPenSite)) return 0;
after_question_pen:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, D::kQuestion);
  if (!g.call(Routine::kDialogText, P::kQuestionSite)) return 0;
after_question:
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, 272);
  set(g, kA2, 256);
  if (!g.call(Callee::kPen, P::kFirstPenSite)) return 0;
after_first_pen:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, D::kFirstOption);
  if (!g.call(Routine::kDialogText, P::kFirstSite)) return 0;
after_first:
  ctx.r(kA0) = ctx.r(kS2);
  set(g, kA1, 272);
  set(g, kA2, 288);
  if (!g.call(Callee::kPen, P::kSecondPenSite)) return 0;
after_second_pen:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, D::kSecondOption);
  P::kFrame.close(g);
  return g.tail_jump(Routine::kDialogText, P::kSecondJump);
}

// s0 the string, s1 the font object.
std::uint64_t guest_11CAA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  constexpr std::uint32_t kManagerSite = 0x11CAB0;
  constexpr std::uint32_t kFontSite = 0x11CAB8;
  constexpr std::uint32_t kInsertSite = 0x11CAE0;
  constexpr std::uint32_t kLoopHead = 0x11CAD4;
  // Inserts a string of two-byte characters at the current pen. The callers pass the dialog in a0,
  // but the routine takes only the string from a1.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDialogText:
      break;
    case kManagerSite + 8:
      goto after_manager;
    case kFontSite + 8:
      goto after_font;
    case kInsertSite + 8:
      goto after_insert;
    default:
      raise_unknown_resume_point(Routine::kDialogText, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManager, kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
next:
  // A zero lead byte ends the string, so an empty one, such as a name without characters, inserts
  // nothing. The bytes are taken in pairs, lead byte first, which means a string must have an even
  // length before its zero.
  if (g.load8(w(g, kS0)) == 0) {
    kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS1);
  set(g, kA1, (std::uint32_t{g.load8(w(g, kS0))} << 8) | g.load8(w(g, kS0) + 1));
  if (!g.call(Callee::kInsert, kInsertSite)) return 0;
after_insert:
  set(g, kS0, w(g, kS0) + 2);
  g.loop(kLoopHead);
  goto next;
}

// The three helpers turn a table's row numbers into template arguments and add one routine per row
// under the row's entry address.
template <std::size_t... kIndices>
void register_getters(TranslatedFunctionTable& table, std::index_sequence<kIndices...>) {
  (table.add(kClasses[kIndices].getter, editor_getter<kIndices>), ...);
}
template <std::size_t... kIndices>
void register_constructors(TranslatedFunctionTable& table, std::index_sequence<kIndices...>) {
  (table.add(kConstructors[kIndices].entry, editor_constructor<kIndices>), ...);
}
template <std::size_t... kIndices>
void register_destructors(TranslatedFunctionTable& table, std::index_sequence<kIndices...>) {
  (table.add(kDestructors[kIndices].entry, editor_destructor<kIndices>), ...);
}

}  // namespace

// Makes the routines known by their guest addresses, which is how g.call and g.tail_jump targets
// and the methods in the class tables are reached. Where one body serves several addresses, the
// template arguments carry the difference: the grid and answer classes share the geometry but
// start their cursor at column 0 and 14.
void register_name_input_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kOpen, guest_11A718);
  table.add(Routine::kRun, guest_11A868);
  table.add(Routine::kClose, guest_11A890);
  table.add(Routine::kBaseConstruct, guest_11A8F0);
  table.add(Routine::kBaseDestruct, guest_11A990);
  table.add(Routine::kSetUp, guest_11AA60);
  table.add(Routine::kFrame, guest_11AC10);
  table.add(Routine::kBoxAt, guest_11AD50);
  table.add(Routine::kCharacter, guest_11AD88);
  table.add(Routine::kNameLine, guest_11AF18);
  table.add(Routine::kType, guest_11B100);
  table.add(Routine::kDelete, guest_11B1B0);
  table.add(Routine::kDirection, guest_11B238);
  table.add(Routine::kFirstValue, effect_value_one<Callee::kEffectFirst, 0x11B348>);
  table.add(Routine::kSecondValue, effect_value_one<Callee::kEffectSecond, 0x11B368>);
  table.add(Routine::kNotEmpty, guest_11B378);
  table.add(Routine::kNotEmptyFrame, guest_11B3C0);
  table.add(Routine::kOpenDialog, guest_11B3D8);
  table.add(Routine::kBackToEditing, guest_11B420);
  table.add(Routine::kFinish, guest_11B450);
  table.add(Routine::kNameBuffer, guest_11B4B0);
  table.add(Routine::kRestoreName, guest_11B4E8);
  table.add(Routine::kNothing, guest_returns);
  table.add(Routine::kGroupedReset, guest_11BDE0);
  table.add(Routine::kGroupedGeometry, grid_geometry<120, 0>);
  table.add(Routine::kDialogOpen, guest_11C7C0);
  table.add(Routine::kDialogStep, guest_11C800);
  table.add(Routine::kDialogDraw, guest_11C960);
  table.add(Routine::kDialogText, guest_11CAA0);
  table.add(Routine::kGridReset, grid_reset<0>);
  table.add(Routine::kGridGeometry, grid_geometry<104, 1>);
  table.add(Routine::kGridInput, input_step<0>);
  table.add(Routine::kGridDraw, grid_draw<0>);
  table.add(Routine::kGridFinish, guest_returns);
  table.add(Routine::kFourWay, guest_11CE58);
  table.add(Routine::kAnswerReset, grid_reset<14>);
  table.add(Routine::kAnswerGeometry, grid_geometry<104, 1>);
  table.add(Routine::kAnswerInput, input_step<1>);
  table.add(Routine::kAnswerDraw, grid_draw<1>);
  table.add(Routine::kEightWay, guest_11D2E0);
  table.add(Routine::kOutcomes, guest_11D4C0);
  table.add(Routine::kPairFinish, guest_11D668);
  table.add(Routine::kGroupFinish, guest_11D8F8);
  // The rows of the class tables are counted by std::size, so these three calls always cover the
  // whole of each table.
  register_getters(table, std::make_index_sequence<std::size(kClasses)>());
  register_constructors(table, std::make_index_sequence<std::size(kConstructors)>());
  register_destructors(table, std::make_index_sequence<std::size(kDestructors)>());
}

}  // namespace hq7
