// The culprit panel: a grid of up to fourteen candidate cells, four to a row. Its update routine
// fades the panel in and out, moves the cursor over the cells that are not empty, animates each
// cell's brightness and lift, draws the cells from the panel file's atlas, shows the focused
// candidate's portrait (loaded on demand into one of four portrait slots and cross-faded with the
// older ones) with the candidate's description, plays the menu sounds and publishes the choice
// through deferred stores once no portrait is outstanding. Its companions: the opener that takes
// the caller's cell list, result and finished words and enters the panel's state; the substitute
// picture of a cell; the description callback and its queueing; an identity routine.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"
#include "translated/actors/panel_draw_calls.h"

namespace hq7 {

namespace {

// The entry address doubles as the value of ctx.pc for a fresh call. The update routine's switch
// compares ctx.pc with it, so a pc equal to this opens a new frame and any other accepted pc
// resumes a frame that is already open.
constexpr std::uint32_t kUpdateEntry = 0x14A280;

// Guest addresses of the companion routines. They serve as keys when the functions are registered,
// as targets of g.call in the update routine, and in one case as a plain value: the description
// callback's address is handed on as data to be called later.
struct Routine {
  static constexpr std::uint32_t kIdentity = 0x14B020;
  static constexpr std::uint32_t kSubstitute = 0x14B028;
  static constexpr std::uint32_t kDescriptionCallback = 0x14B058;
  static constexpr std::uint32_t kQueueDescription = 0x14B070;
  static constexpr std::uint32_t kOpen = 0x14B0B0;
};

// Guest addresses of routines that this code calls or tail-jumps to but does not implement.
// Arguments go in a0 to a3 and then t0 onwards, and results come back in v0, so a value needed
// after a call has to sit in a saved register or in guest memory.
struct Callee {
  static constexpr std::uint32_t kEnter = 0x149F00;
  static constexpr std::uint32_t kLeave = 0x149ED0;
  static constexpr std::uint32_t kQueueStore = 0x14A050;
  static constexpr std::uint32_t kQueueGlyphFade = 0x14A098;
  static constexpr std::uint32_t kHeld = 0x135AB0;
  static constexpr std::uint32_t kPressed = 0x135AB8;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kOpenPackets = 0x1360D8;
  static constexpr std::uint32_t kClosePackets = 0x136168;
  static constexpr std::uint32_t kFileAddress = 0x1456F8;
  static constexpr std::uint32_t kFileResident = 0x145980;
  static constexpr std::uint32_t kReplaceFile = 0x145590;
  static constexpr std::uint32_t kPictureByName = 0x136D48;
  static constexpr std::uint32_t kPictureByNumber = 0x136E00;
  static constexpr std::uint32_t kTransfer = 0x1363C8;
  static constexpr std::uint32_t kTextureRegister = 0x135CC0;
  static constexpr std::uint32_t kRegisterList = 0x136548;
  static constexpr std::uint32_t kSprite = 0x135CF8;
  static constexpr std::uint32_t kAppend = 0x1FD750;
  static constexpr std::uint32_t kCopy = 0x1FDB50;
  static constexpr std::uint32_t kQueueCallback = 0x135030;
  static constexpr std::uint32_t kObjectDescription = 0x10C690;
};

// Guest addresses of the panel's persistent words. Three parallel tables of fourteen words lie
// back to back: brightness at 0x23E5F8, lift at 0x23E630 and cells at 0x23E668, each 0x38 bytes
// long. An index of 14 in one would therefore hit entry 0 of the next, which is why every walk
// stops at kCellCapacity.
struct Word {
  static constexpr std::uint32_t kDecided = 0x2365E8;
  static constexpr std::uint32_t kClosing = 0x2365EC;
  static constexpr std::uint32_t kCancelled = 0x2365F0;
  static constexpr std::uint32_t kFinishedAddress = 0x2365F4;
  static constexpr std::uint32_t kColumn = 0x23662C;
  static constexpr std::uint32_t kRow = 0x236630;
  static constexpr std::uint32_t kCellCount = 0x2387B0;
  static constexpr std::uint32_t kResultAddress = 0x2387B4;
  static constexpr std::uint32_t kCells = 0x23E668;
  static constexpr std::uint32_t kCellCapacity = 14;
  static constexpr std::uint32_t kLevel = 0x2365F8;
  static constexpr std::uint32_t kFadeIn = 0x2365FC;
  static constexpr std::uint32_t kFadeOut = 0x236600;
  static constexpr std::uint32_t kPitchX = 0x236608;
  static constexpr std::uint32_t kPitchY = 0x23660C;
  static constexpr std::uint32_t kAtlasWidth = 0x236610;
  static constexpr std::uint32_t kAtlasHeight = 0x236614;
  static constexpr std::uint32_t kLeft = 0x236618;
  static constexpr std::uint32_t kTop = 0x23661C;
  static constexpr std::uint32_t kFocusBrightnessA = 0x236620;
  static constexpr std::uint32_t kFocusBrightnessB = 0x236624;
  static constexpr std::uint32_t kOtherBrightness = 0x236628;
  static constexpr std::uint32_t kSinceMove = 0x236634;
  static constexpr std::uint32_t kHoldFrames = 0x236638;
  static constexpr std::uint32_t kPreviousHeld = 0x23663C;
  static constexpr std::uint32_t kRows = 0x236644;
  static constexpr std::uint32_t kDivisor = 0x23664C;
  static constexpr std::uint32_t kLiftTarget = 0x236654;
  static constexpr std::uint32_t kLiftUp = 0x236658;
  static constexpr std::uint32_t kLiftDown = 0x23665C;
  static constexpr std::uint32_t kBrightnessUp = 0x236660;
  static constexpr std::uint32_t kBrightnessDown = 0x236664;
  static constexpr std::uint32_t kPortraitX = 0x236668;
  static constexpr std::uint32_t kPortraitY = 0x23666C;
  static constexpr std::uint32_t kPortraitMaximum = 0x236670;
  static constexpr std::uint32_t kPortraitMinimum = 0x236674;
  static constexpr std::uint32_t kPortraitUp = 0x236678;
  static constexpr std::uint32_t kPortraitDown = 0x23667C;
  static constexpr std::uint32_t kTextX = 0x236680;
  static constexpr std::uint32_t kTextY = 0x236684;
  static constexpr std::uint32_t kCaptionX = 0x236688;
  static constexpr std::uint32_t kCaptionY = 0x23668C;
  static constexpr std::uint32_t kCaptionName = 0x2366B0;
  static constexpr std::uint32_t kPortraitSuffix = 0x2366B8;
  static constexpr std::uint32_t kCurrentPortrait = 0x2387B8;
  static constexpr std::uint32_t kRequested = 0x2387BC;
  static constexpr std::uint32_t kBrightness = 0x23E5F8;
  static constexpr std::uint32_t kLift = 0x23E630;
  // The pending portrait record and the three displayed ones (slot, cell, level; 0 newest).
  static constexpr std::uint32_t kPending = 0x23E768;
  static constexpr std::uint32_t kDisplayed = 0x23E778;
  static constexpr std::uint32_t kRecordSize = 12;
  // The four portrait slots: the cell whose portrait the slot holds, then its file's name.
  static constexpr std::uint32_t kSlots = 0x23E7A0;
  // A slot is one word for the cell followed by 64 bytes for the file name, the same 64 bytes that
  // the update routine's frame sets aside for building a name.
  static constexpr std::uint32_t kSlotSize = 68;
  static constexpr std::uint32_t kSlotName = 4;
  // The panel file and its atlas picture, and the portrait name templates.
  static constexpr std::uint32_t kPanelFileName = 0x22C1D0;
  static constexpr std::uint32_t kAtlasName = 0x22C1E8;
  static constexpr std::uint32_t kPortraitLow = 0x22C1F8;
  static constexpr std::uint32_t kPortraitHigh = 0x22C208;
  static constexpr std::uint32_t kTemplateSize = 13;
};

// Handed in a0 to the enter routine as the opener's last act.
constexpr std::uint32_t kDescriptor = 0x22C218;
// The head of the opener's copy loop.
constexpr std::uint32_t kCopyLoop = 0x14B0E0;

// a0: itself.
std::uint64_t guest_14B020(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// a0 = the cell: the picture drawn for a candidate without its own (16, 17, 18 for cells 8, 10,
// 12; 0 otherwise).
std::uint64_t guest_14B028(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The result is an atlas index that the cell loop treats like a cell's own number. With four
  // pictures to an atlas row, 16, 17 and 18 are columns 0, 1 and 2 of row 4, beyond the range 0 to
  // 13 that own pictures use. The default 0 is the picture that cell 0 has as its own.
  switch (ctx.w(kA0)) {
    case 8:
      ctx.set_w(kV0, 16);
      break;
    case 10:
      ctx.set_w(kV0, 17);
      break;
    case 12:
      ctx.set_w(kV0, 18);
      break;
    default:
      ctx.set_w(kV0, 0);
      break;
  }
  return g.ret();
}

// Address of the tail jump, passed along as the place the jump is made from.
struct DescriptionCallback {
  static constexpr std::uint32_t kJump = 0x14B060;
};

// The queued callback: the object base method that shows the candidate's description.
std::uint64_t guest_14B058(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The frame is opened and closed again before the jump, so sp and ra are back at their entry
  // values and the object method returns straight to this routine's caller. The only trace is the
  // saved ra left in stack memory.
  g.reserve_frame(16);
  g.store64(g.sp(), ctx.r(kRa));
  ctx.r(kRa) = g.load64(g.sp());
  g.release_frame(16);
  return g.tail_jump(Callee::kObjectDescription, DescriptionCallback::kJump);
}

// a0 = the cell, a1 = x, a2 = y: queues the description callback (cell, x, y, 0).
std::uint64_t guest_14B070(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The arguments move up one register, starting from the last, so that none is overwritten before
  // it is copied. For cell 5 at (100, 60) the queue receives the callback address, 5, 100, 60 and,
  // in t0, the fifth argument 0.
  ctx.r(kA3) = ctx.r(kA2);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, Routine::kDescriptionCallback);
  ctx.r(kT0) = 0;
  return g.tail_jump(Callee::kQueueCallback, 0x14B0A0);
}

// a0 = the cell list, a1 = its length, a2 = the result word's address, a3 = the finished word's:
// the words taken, the cursor at cell 0, the list copied, undecided, and the panel's state
// entered. The cell table holds fourteen words; a longer list is refused before any store.
std::uint64_t guest_14B0B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The comparison is unsigned, so a negative length counts as huge and is refused too. Throwing
  // before the first store leaves the words of an earlier opening intact.
  if (ctx.w(kA1) > Word::kCellCapacity) {
    throw std::runtime_error("14B0B0 cell list exceeds its table");
  }
  g.store32(Word::kResultAddress, ctx.w(kA2));
  g.store32(Word::kFinishedAddress, ctx.w(kA3));
  g.store32(Word::kCellCount, ctx.w(kA1));
  g.store32(Word::kRow, 0);
  g.store32(Word::kColumn, 0);
  for (std::uint32_t i = 0; static_cast<std::int32_t>(i) < static_cast<std::int32_t>(ctx.w(kA1));
       ++i) {
    // Only repeats are reported as a backward branch, so the first pass makes no report and a list
    // of length 0 or 1 makes none at all. Table entries beyond the given length keep the words
    // they had.
    if (i > 0) g.loop(kCopyLoop);
    g.store32(Word::kCells + 4 * i, g.load32(ctx.w(kA0) + 4 * i));
  }
  // These words must be clear before the state is entered, because the update routine ignores the
  // cursor and the buttons while kDecided is set and fades out while kClosing is set. The fade
  // level is not set here: a finished fade-out has already left it at 0.
  g.store32(Word::kDecided, 0);
  g.store32(Word::kClosing, 0);
  g.store32(Word::kCancelled, 0);
  ctx.set_w(kA0, kDescriptor);
  return g.tail_jump(Callee::kEnter, 0x14B128);
}

// --- the update routine
// ---------------------------------------------------------------------------

constexpr std::uint32_t kNone = 0xFFFFFFFF;
// A cell word of 2 means the cell is neither drawn nor selectable, and 1 means it is drawn with
// the atlas picture of its own number. Any other value, 0 for instance, is selectable but drawn
// with the substitute picture.
constexpr std::uint32_t kEmptyCell = 2;
constexpr std::uint32_t kOwnPicture = 1;
// Full level. The cursor and the decision test for exactly this value, so the fade-in has to land
// on it and may not step past it.
constexpr std::int32_t kOpaque = 128;
// Multiplying by this copies one brightness into three colour bytes: 0x60 becomes 0x606060. A
// brightness above 255 would carry into the neighbouring byte.
constexpr std::uint32_t kGrey = 0x10101;
constexpr std::uint32_t kDepth = 0x7FFFFFFF;
constexpr std::uint32_t kPortraitDepth = 0xFFFF;

// Guest words are held unsigned, so additions wrap without undefined behaviour, and s32 is applied
// where a comparison must see negative values. For example 3 - 4 is 0xFFFFFFFF as a word but -1 to
// the test that ends the fade-out.
std::int32_t s32(std::uint32_t word) { return static_cast<std::int32_t>(word); }
std::uint32_t u32(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Frame offsets and code addresses of the update routine. The frame's last 0x50 bytes hold the
// saved registers. Below them lie the name buffer, the digit string and the chosen slot, which are
// kept in guest memory so that they outlast a call that suspends the routine.
struct Update {
  // s0 = the packet address, s1 = the cell of the cell loop, s2 = the newly pressed buttons,
  // s3 and s4 = the column and row before the cursor moved, s5 = the held buttons, s6 = the
  // focused cell, s7 = the cell count, fp = the portrait record of the portrait loop.
  static constexpr GuestFrame kFrame{0x460,
                                     {{kS0, 0x410},
                                      {kS1, 0x418},
                                      {kS2, 0x420},
                                      {kS3, 0x428},
                                      {kS4, 0x430},
                                      {kS5, 0x438},
                                      {kS6, 0x440},
                                      {kS7, 0x448},
                                      {kFp, 0x450},
                                      {kRa, 0x458}}};
  static constexpr std::uint32_t kNameBuffer = 0x380;
  static constexpr std::uint32_t kDigit = 0x3C0;
  static constexpr std::uint32_t kChosenSlot = 0x400;

  // Names ending in Site are call instructions and names ending in Head are loop starts. A call's
  // return address is its site plus 8, past the call and its delay slot, so the resume switch
  // pairs each such value with the label that follows the call. Loop heads are resume points as
  // well.
  static constexpr std::uint32_t kCountHead = 0x14A2F0;
  static constexpr std::uint32_t kLeaveSite = 0x14A324;
  static constexpr std::uint32_t kFinishedSite = 0x14A330;
  static constexpr std::uint32_t kFinishedEnd = 0x14A340;
  static constexpr std::uint32_t kPadStart = 0x14A36C;
  static constexpr std::uint32_t kHeldSite = 0x14A370;
  static constexpr std::uint32_t kPressedSite = 0x14A378;
  static constexpr std::uint32_t kPadEnd = 0x14A398;
  static constexpr std::uint32_t kBreak = 0x14A3A0;
  static constexpr std::uint32_t kNextHead = 0x14A3E0;
  static constexpr std::uint32_t kMoveSoundSite = 0x14A498;
  static constexpr std::uint32_t kAnimationHead = 0x14A500;
  static constexpr std::uint32_t kOpenSite = 0x14A578;
  static constexpr std::uint32_t kFileSite = 0x14A590;
  static constexpr std::uint32_t kAtlasSite = 0x14A5A4;
  static constexpr std::uint32_t kAtlasTransferSite = 0x14A5EC;
  static constexpr std::uint32_t kAtlasTex0Site = 0x14A610;
  static constexpr std::uint32_t kAtlasListSite = 0x14A640;
  static constexpr std::uint32_t kCellHead = 0x14A660;
  static constexpr std::uint32_t kSubstituteSite = 0x14A67C;
  static constexpr std::uint32_t kCellSpriteSite = 0x14A75C;
  static constexpr std::uint32_t kPortraitHead = 0x14A7A0;
  static constexpr std::uint32_t kPortraitFileSite = 0x14A7FC;
  static constexpr std::uint32_t kPortraitPictureSite = 0x14A80C;
  static constexpr std::uint32_t kPortraitTransferSite = 0x14A854;
  static constexpr std::uint32_t kPortraitTex0Site = 0x14A878;
  static constexpr std::uint32_t kPortraitSpriteSite = 0x14A910;
  static constexpr std::uint32_t kCaptionFileSite = 0x14A934;
  static constexpr std::uint32_t kCaptionSite = 0x14A94C;
  static constexpr std::uint32_t kCaptionTransferSite = 0x14A998;
  static constexpr std::uint32_t kCaptionTex0Site = 0x14A9BC;
  static constexpr std::uint32_t kCaptionListSite = 0x14A9E8;
  static constexpr std::uint32_t kCaptionSpriteSite = 0x14AA68;
  static constexpr std::uint32_t kCloseSite = 0x14AA70;
  static constexpr std::uint32_t kPendingSite = 0x14AA98;
  static constexpr std::uint32_t kPendingTextSite = 0x14AAC0;
  static constexpr std::uint32_t kHeldSlotHead = 0x14AB40;
  static constexpr std::uint32_t kHeldSlotTextSite = 0x14AB9C;
  static constexpr std::uint32_t kConfirmSoundSite = 0x14AC38;
  static constexpr std::uint32_t kConfirmStoreSite = 0x14AC44;
  static constexpr std::uint32_t kGlyphFadeSite = 0x14AC84;
  static constexpr std::uint32_t kCancelSoundSite = 0x14ACB4;
  static constexpr std::uint32_t kCancelStoreSite = 0x14ACC0;
  static constexpr std::uint32_t kFreeSlotHead = 0x14AD00;
  static constexpr std::uint32_t kAppendDigitSite = 0x14AD70;
  static constexpr std::uint32_t kAppendSuffixSite = 0x14AD80;
  static constexpr std::uint32_t kReplaceSite = 0x14ADAC;
  static constexpr std::uint32_t kCopySite = 0x14ADD8;
  static constexpr std::uint32_t kLoadedTextSite = 0x14AE04;
};

// For example record(2) is 0x23E778 + 24 = 0x23E790. The portrait loop walks and compares these
// addresses directly, so it depends on the records being contiguous and ascending.
std::uint32_t record(std::uint32_t j) { return Word::kDisplayed + Word::kRecordSize * j; }
std::uint32_t slot(std::uint32_t s) { return Word::kSlots + Word::kSlotSize * s; }

// The displayed records move one down (the oldest is dropped) and record 0 becomes (slot, cell,
// level).
void shift_portraits(GuestCode& g, std::uint32_t new_slot, std::uint32_t cell,
                     std::uint32_t level) {
  // The copy runs from the oldest end: record 1 goes to 2, then 0 to 1. The other order would
  // spread record 0 over all three. With slots (0, 1, 2) displayed and slot 3 new, the result is
  // (3, 0, 1).
  for (std::uint32_t j = 2; j > 0; --j) {
    for (std::uint32_t w = 0; w < Word::kRecordSize; w += 4) {
      g.store32(record(j) + w, g.load32(record(j - 1) + w));
    }
  }
  g.store32(record(0), new_slot);
  g.store32(record(0) + 4, cell);
  g.store32(record(0) + 8, level);
}

// Fills the three registers in the order the queueing routine expects: cell, x, y. The position
// comes from guest words and is read anew for each description.
void description_arguments(GuestContext& ctx, GuestCode& g, std::uint32_t cell) {
  ctx.set_w(kA0, cell);
  ctx.set_w(kA1, g.load32(Word::kTextX));
  ctx.set_w(kA2, g.load32(Word::kTextY));
}

// A sprite of the whole image record's picture at (x, y) with the height halved.
void picture_sprite(GuestCode& g, std::uint32_t x, std::uint32_t y, std::uint32_t colour,
                    std::uint32_t depth) {
  // Width and height come from the image record that the preceding picture lookup left in the
  // frame, so a lookup has to come first. The texture area is the full picture from (0, 0), while
  // the drawn area has half its height: a 256 by 256 picture covers 256 by 128. Positions carry
  // four fraction bits, hence the factor 16.
  GuestContext& ctx = g.context();
  const std::uint32_t width = g.load32(g.sp() + PanelFrame::kImage + 0xC);
  const std::uint32_t height = g.load32(g.sp() + PanelFrame::kImage + 0x10);
  ctx.set_w(kA1, x * 16);
  ctx.set_w(kA2, y * 16);
  ctx.set_w(kA3, width);
  ctx.set_w(kT0, u32(s32(height) >> 1));
  ctx.r(kT1) = 0;
  ctx.r(kT2) = 0;
  ctx.set_w(kT3, width);
  sprite_stack(g, height, colour, depth);
}

// The slot word alone decides whether a load is outstanding. The cell word beside it is also reset
// to kNone when the load ends, because the request test compares the focused cell with it.
bool portrait_pending(GuestCode& g) { return g.load32(Word::kPending) != kNone; }

// a0 = the packet address: one frame of the panel (above); v0 = the address after its packets.
std::uint64_t guest_14A280(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Update;
  GuestCode g(token, ctx, memory);
  // When g.call reports false the routine returns 0 at once and is entered again later with ctx.pc
  // at the point to continue from. The jump skips the frame's opening, and C++ locals are lost, so
  // everything needed across a call must be in guest registers or guest memory. A new call needs a
  // case here and a label after it.
  switch (ctx.pc) {
    case kUpdateEntry:
      break;
    case F::kCountHead:
      goto count_head;
    case F::kLeaveSite + 8:  // 0x14A32C
      goto finished_load;
    // Both addresses lead to the same label because the delay slot only sets a1, which the label
    // sets again. a0 was loaded one instruction earlier and is relied on as it stands, while a
    // return from leaving the state lands on that load first.
    case F::kFinishedSite:
    case F::kFinishedSite + 4:
      goto finished_call;
    case F::kFinishedSite + 8:
    case F::kFinishedSite + 12:
    case F::kFinishedEnd:
      goto epilogue;
    case F::kPadStart:
    case F::kHeldSite:
    case F::kHeldSite + 4:
      goto held_call;
    case F::kPressedSite:
    case F::kPressedSite + 4:
      goto pressed_call;
    // From here to kPadEnd each instruction address has its own case and label, four bytes apart,
    // so this stretch can be resumed between any two of its steps. Merging two of the statements
    // below would take away a resume point.
    case F::kPressedSite + 8:
      goto pad_380;
    case 0x14A384:
      goto pad_384;
    case 0x14A388:
      goto pad_388;
    case 0x14A38C:
      goto pad_38c;
    case 0x14A390:
      goto pad_390;
    case 0x14A394:
      goto pad_394;
    case F::kPadEnd:
      goto pad_398;
    case F::kNextHead:
      goto next_head;
    case F::kMoveSoundSite + 8:
      goto after_move_sound;
    case F::kAnimationHead:
      goto animation_head;
    case F::kOpenSite + 8:
      goto after_open;
    case F::kFileSite + 8:
      goto after_file;
    case F::kAtlasSite + 8:
      goto after_atlas;
    case F::kAtlasTransferSite + 8:
      goto after_atlas_transfer;
    case F::kAtlasTex0Site + 8:
      goto after_atlas_tex0;
    case F::kAtlasListSite + 8:
      goto after_atlas_list;
    case F::kCellHead:
      goto cell_head;
    case F::kSubstituteSite + 8:
      goto after_substitute;
    case F::kCellSpriteSite + 8:
      goto after_cell_sprite;
    case F::kPortraitHead:
      goto portrait_head;
    case F::kPortraitFileSite + 8:
      goto after_portrait_file;
    case F::kPortraitPictureSite + 8:
      goto after_portrait_picture;
    case F::kPortraitTransferSite + 8:
      goto after_portrait_transfer;
    case F::kPortraitTex0Site + 8:
      goto after_portrait_tex0;
    case F::kPortraitSpriteSite + 8:
      goto after_portrait_sprite;
    case F::kCaptionFileSite + 8:
      goto after_caption_file;
    case F::kCaptionSite + 8:
      goto after_caption;
    case F::kCaptionTransferSite + 8:
      goto after_caption_transfer;
    case F::kCaptionTex0Site + 8:
      goto after_caption_tex0;
    case F::kCaptionListSite + 8:
      goto after_caption_list;
    case F::kCaptionSpriteSite + 8:
      goto after_caption_sprite;
    case F::kCloseSite + 8:
      goto after_close;
    case F::kPendingSite + 8:
      goto after_pending;
    case F::kPendingTextSite + 8:
      goto after_pending_text;
    case F::kHeldSlotHead:
      goto held_slot_head;
    case F::kHeldSlotTextSite + 8:
      goto after_held_slot_text;
    case F::kFreeSlotHead:
      goto free_slot_head;
    case F::kAppendDigitSite + 8:
      goto after_append_digit;
    case F::kAppendSuffixSite + 8:
      goto after_append_suffix;
    case F::kReplaceSite + 8:
      goto after_replace;
    case F::kCopySite + 8:
      goto after_copy;
    case F::kLoadedTextSite + 8:
      goto after_loaded_text;
    case F::kConfirmSoundSite + 8:
      goto after_confirm_sound;
    case F::kConfirmStoreSite + 8:
      goto after_confirm_store;
    case F::kCancelSoundSite + 8:
      goto after_cancel_sound;
    case F::kCancelStoreSite + 8:
      goto after_cancel_store;
    case F::kGlyphFadeSite + 8:
      goto after_glyph_fade;
    default:
      // A pc that matches no case is refused, since there is no telling which registers would be
      // valid.
      raise_unknown_resume_point(kUpdateEntry, ctx.pc);
  }
  F::kFrame.open(g);
  // s0 carries the packet address through the whole frame: it goes into the first packet routine
  // and is replaced by the address that each packet-writing call returns.
  ctx.r(kS0) = ctx.r(kA0);
  g.store32(g.sp() + F::kChosenSlot, 0);
  // A finished panel does nothing and returns the packet address it was given. The opener stores
  // only the address of this word, so the word has to be zero for the panel to run.
  if (g.load32(g.load32(Word::kFinishedAddress)) != 0) goto epilogue;

  // The cell count: 14, or one more than the last cell that is not empty.
  ctx.set_w(kS7, Word::kCellCapacity);
  if (g.load32(Word::kCells + 4 * 13) == kEmptyCell) {
    ctx.set_w(kV1, 12);
  count_head:
    // The signed test comes first, so an index of -1 ends the loop before the table is read. If
    // cells 5 to 13 are empty, v1 falls from 12 to 4 and the count is 5; if all are empty, v1 ends
    // at -1 and the count is 0.
    while (s32(ctx.w(kV1)) >= 0 && g.load32(Word::kCells + 4 * ctx.w(kV1)) == kEmptyCell) {
      ctx.set_w(kV1, ctx.w(kV1) - 1);
      g.loop(F::kCountHead);
    }
    ctx.set_w(kS7, ctx.w(kV1) + 1);
  }

  // The fade.
  if (g.load32(Word::kClosing) == 0) {
    // The sum is clamped, so a level of 120 with a step of 16 gives 128 and not 136. Once full,
    // the level is left alone.
    if (s32(g.load32(Word::kLevel)) < kOpaque) {
      ctx.set_w(kV1, g.load32(Word::kLevel) + g.load32(Word::kFadeIn));
      g.store32(Word::kLevel, s32(ctx.w(kV1)) > kOpaque ? u32(kOpaque) : ctx.w(kV1));
    }
  } else {
    // Any result below 1, negative ones included, ends the fade: the level is set to 0, the
    // panel's state is left and a 1 is queued for the caller's finished word. That frame draws
    // nothing and returns the packet address unchanged.
    ctx.set_w(kV1, g.load32(Word::kLevel) - g.load32(Word::kFadeOut));
    if (s32(ctx.w(kV1)) >= 1) {
      g.store32(Word::kLevel, ctx.w(kV1));
    } else {
      g.store32(Word::kLevel, 0);
      if (!g.call(Callee::kLeave, F::kLeaveSite)) return 0;
    finished_load:
      ctx.set_w(kA0, g.load32(Word::kFinishedAddress));
    finished_call:
      ctx.set_w(kA1, 1);
      if (!g.call(Callee::kQueueStore, F::kFinishedSite)) return 0;
      goto epilogue;
    }
  }

  // The pad: the held and newly pressed buttons and the hold counter.
held_call:
  if (!g.call(Callee::kHeld, F::kHeldSite)) return 0;
pressed_call:
  // The held buttons have to leave v0 before the second call overwrites it. The first call returns
  // to 0x14A370 + 8, which is exactly the second call's site, so this move belongs to the second
  // call's delay slot and is done under its label.
  ctx.r(kS5) = ctx.r(kV0);
  if (!g.call(Callee::kPressed, F::kPressedSite)) return 0;
pad_380:
  ctx.r(kS2) = ctx.r(kV0);
pad_384:
  ctx.set_w(kV1, g.load32(Word::kPreviousHeld));
pad_388:
  // The counter goes on while the held set is unchanged or nothing is held, and restarts at 0 when
  // a different set of buttons appears. Held words 0x20, 0x20, 0x20 after a frame with none give
  // 0, 1, 2.
  ctx.set_w(kT0, ctx.w(kS5) == 0 || ctx.w(kS5) == ctx.w(kV1) ? 1 : 0);
pad_38c:
  ctx.set_w(kV1, g.load32(Word::kHoldFrames));
pad_390:
  ctx.set_w(kV1, ctx.w(kT0) != 0 ? ctx.w(kV1) + 1 : 0);
pad_394:
  g.store32(Word::kHoldFrames, ctx.w(kV1));
pad_398:
  // Stored only after the comparison above, which needs the value of the frame before.
  g.store32(Word::kPreviousHeld, ctx.w(kS5));
  // A zero divisor word makes the guest break here, before the cursor moves or anything is drawn.
  if (g.load32(Word::kDivisor) == 0) g.brk(F::kBreak);

  // The cursor.
  ctx.set_w(kS3, g.load32(Word::kColumn));
  ctx.set_w(kS4, g.load32(Word::kRow));
  // The cursor is frozen while the panel fades and once a choice has been made. The masks are
  // tried in order and the first match wins, so two buttons pressed in the same frame still give
  // one move.
  if (g.load32(Word::kDecided) == 0 && s32(g.load32(Word::kLevel)) == kOpaque) {
    const std::int32_t n = s32(ctx.w(kS7));
    const std::int32_t rows = s32(g.load32(Word::kRows));
    std::int32_t c = s32(ctx.w(kS3));
    std::int32_t r = s32(ctx.w(kS4));
    const std::uint32_t b = ctx.w(kS2);
    if ((b & 0x8000) != 0) {
      // The search for the next cell that is not empty starts one past the focus and runs in
      // reading order across rows.
      ctx.set_w(kV1, u32(4 * r + c + 1));
      goto next_head;
    } else if ((b & 0x20) != 0) {
      // Right: the next column if it exists in this row and lies below the count, otherwise column
      // 0. With 6 cells, row 1 and column 1, the next index would be 6, so the cursor goes back to
      // column 0.
      c = 4 * r + c + 1 < n && c + 1 < 4 ? c + 1 : 0;
    } else if ((b & 0x80) != 0) {
      // Left: from column 0 it wraps to the end of the row, which in the last row may be short.
      // With 14 cells in 4 rows, 14 % 4 is 2, so row 3 wraps to column 1, cell 13; the other rows
      // wrap to column 3.
      if (c >= 1) {
        c -= 1;
      } else if (r == rows - 1) {
        c = n % 4 == 0 ? 3 : n % 4 - 1;
      } else {
        c = 3;
      }
    } else if ((b & 0x40) != 0) {
      // Down: wraps to row 0 when the cell below is past the count or past the last row. With 14
      // cells, row 2 and column 3 would lead to index 15, so the cursor goes to row 0.
      r = 4 * (r + 1) + c < n && r + 1 < rows ? r + 1 : 0;
    } else if ((b & 0x10) != 0) {
      // Up: from row 0 it wraps to the last row if that row reaches this column, otherwise to the
      // one above it. With 14 cells in 4 rows, column 1 goes to row 3 (index 13) and column 3 goes
      // to row 2, as index 15 does not exist.
      r = r >= 1 ? r - 1 : 4 * (rows - 1) + c < n ? rows - 1 : rows - 2;
    }
    g.store32(Word::kColumn, u32(c));
    g.store32(Word::kRow, u32(r));
    goto landed;
  }
  goto cursor_done;
next_head:
  // The wrap is tested before each read, so from cell 13 of 14 the search continues at 0. If the
  // focused cell is the only one that is not empty, the search comes back to it and the code below
  // sees no move.
  if (s32(ctx.w(kV1)) >= s32(ctx.w(kS7))) ctx.r(kV1) = 0;
  if (g.load32(Word::kCells + 4 * ctx.w(kV1)) == kEmptyCell) {
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    g.loop(F::kNextHead);
    goto next_head;
  }
  g.store32(Word::kRow, ctx.w(kV1) / 4);
  g.store32(Word::kColumn, ctx.w(kV1) % 4);
landed:
  // The direction moves do not skip empty cells: landing on one puts the old position back. The
  // range test comes first so that the table is not read beyond its fourteen entries. A restored
  // position then compares as unmoved, so there is no sound and no reset of the move counter.
  ctx.set_w(kV1, 4 * g.load32(Word::kRow) + g.load32(Word::kColumn));
  if (ctx.w(kV1) >= Word::kCellCapacity || g.load32(Word::kCells + 4 * ctx.w(kV1)) == kEmptyCell) {
    g.store32(Word::kColumn, ctx.w(kS3));
    g.store32(Word::kRow, ctx.w(kS4));
  }
  if (g.load32(Word::kColumn) != ctx.w(kS3) || g.load32(Word::kRow) != ctx.w(kS4)) {
    menu_sound(ctx, 4);
    if (!g.call(Callee::kMenuSound, F::kMoveSoundSite)) return 0;
  after_move_sound:
    g.store32(Word::kSinceMove, 0);
  }
cursor_done:

  // The portrait request and the cells' animation.
  ctx.set_w(kS6, 4 * g.load32(Word::kRow) + g.load32(Word::kColumn));
  // A portrait is requested only when the focused cell is neither the newest one displayed nor the
  // one being loaded. A later focus overwrites a request that is still waiting, so passing quickly
  // over several cells does not queue a load for each.
  if (ctx.w(kS6) != g.load32(record(0) + 4) && ctx.w(kS6) != g.load32(Word::kPending + 4) &&
      ctx.w(kS6) < Word::kCellCapacity) {
    g.store32(Word::kRequested, ctx.w(kS6));
  }
  // Counted after the reset above, so the frame of the move itself ends with 1.
  g.store32(Word::kSinceMove, g.load32(Word::kSinceMove) + 1);
  ctx.r(kV1) = 0;
animation_head:
  // All fourteen entries are animated, whatever their cells hold. The focused cell heads for the
  // sum of the two focus brightness words and for the lift target; the others head for the common
  // brightness and for a lift of 0, each at its own up and down steps.
  while (ctx.w(kV1) < Word::kCellCapacity) {
    const std::uint32_t i = ctx.w(kV1);
    const bool focused = i == ctx.w(kS6);
    const std::int32_t target =
        focused ? s32(g.load32(Word::kFocusBrightnessB)) + s32(g.load32(Word::kFocusBrightnessA))
                : s32(g.load32(Word::kOtherBrightness));
    g.store32(Word::kBrightness + 4 * i, u32(towards(s32(g.load32(Word::kBrightness + 4 * i)),
                                                     target, s32(g.load32(Word::kBrightnessUp)),
                                                     s32(g.load32(Word::kBrightnessDown)), true)));
    g.store32(Word::kLift + 4 * i,
              u32(towards(s32(g.load32(Word::kLift + 4 * i)),
                          focused ? s32(g.load32(Word::kLiftTarget)) : 0,
                          s32(g.load32(Word::kLiftUp)), s32(g.load32(Word::kLiftDown)), false)));
    ctx.set_w(kV1, i + 1);
    if (ctx.w(kV1) < Word::kCellCapacity) g.loop(F::kAnimationHead);
  }

  // The atlas.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kOpenPackets, F::kOpenSite)) return 0;
after_open:
  // The packet-writing calls return the next free address in v0, which has to be taken into s0
  // before another call replaces it. The file lookup and the texture register call return no
  // packet address, so s0 is left alone after those.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kA0, Word::kPanelFileName);
  if (!g.call(Callee::kFileAddress, F::kFileSite)) return 0;
after_file:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, g.sp() + PanelFrame::kImage);
  ctx.set_w(kA2, Word::kAtlasName);
  if (!g.call(Callee::kPictureByName, F::kAtlasSite)) return 0;
after_atlas:
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kAtlasTransferSite)) return 0;
after_atlas_transfer:
  ctx.r(kS0) = ctx.r(kV0);
  texture_register_arguments(g);
  if (!g.call(Callee::kTextureRegister, F::kAtlasTex0Site)) return 0;
after_atlas_tex0:
  // Bit 2 of the high word is bit 34 of a GS TEX0 value, the flag that takes alpha from the
  // texture as well as colour. It is set after the value has been built and before the calls that
  // follow.
  g.store32(g.sp() + PanelFrame::kTexture + 4, g.load32(g.sp() + PanelFrame::kTexture + 4) | 4);
  register_list_arguments(g);
  if (!g.call(Callee::kRegisterList, F::kAtlasListSite)) return 0;
after_atlas_list:
  ctx.r(kS0) = ctx.r(kV0);

  // The cells.
  ctx.r(kS1) = 0;
cell_head:
  while (ctx.w(kS1) < Word::kCellCapacity) {
    ctx.set_w(kV0, g.load32(Word::kCells + 4 * ctx.w(kS1)));
    if (ctx.w(kV0) == kEmptyCell) goto cell_next;
    // Both branches meet with the atlas index in v0: the cell's own number, or the substitute
    // routine's result. The code after the label relies on v0 alone, so resuming after the call
    // works the same way.
    if (ctx.w(kV0) == kOwnPicture) {
      ctx.r(kV0) = ctx.r(kS1);
    } else {
      ctx.r(kA0) = ctx.r(kS1);
      if (!g.call(Routine::kSubstitute, F::kSubstituteSite)) return 0;
    }
  // The braces close before the next label because C++ forbids a jump past the initialisation of a
  // local in the same scope. The index is read back from s1 and not from a variable kept across
  // the call.
  after_substitute : {
    const std::uint32_t i = ctx.w(kS1);
    const std::uint32_t picture = ctx.w(kV0);
    const std::uint32_t atlas_w = g.load32(Word::kAtlasWidth);
    const std::uint32_t atlas_h = g.load32(Word::kAtlasHeight);
    // Picture 17 sits in atlas column 1 and row 4, so its corner is (atlas width, 4 * atlas
    // height). The screen position uses the cell number instead: cell 6 stands in column 2, row 1,
    // even when it shows a substitute.
    const std::uint32_t u0 = (picture % 4) * atlas_w;
    const std::uint32_t v0 = (picture / 4) * atlas_h;
    ctx.set_w(kA1, (g.load32(Word::kLeft) + (i % 4) * g.load32(Word::kPitchX)) * 16);
    ctx.set_w(kA2, (g.load32(Word::kTop) + (i / 4) * g.load32(Word::kPitchY)) * 16);
    ctx.set_w(kA3, g.load32(Word::kPitchX));
    ctx.set_w(kT0, g.load32(Word::kPitchY));
    ctx.set_w(kT1, u0);
    ctx.set_w(kT2, v0);
    ctx.set_w(kT3, u0 + atlas_w);
    // The cell's brightness fills the three low bytes and the fade level the top one: brightness
    // 0x40 at full level gives 0x80404040. The drawn size is the pitch, not the atlas cell's size,
    // so neighbouring cells touch.
    sprite_stack(g, v0 + atlas_h,
                 g.load32(Word::kBrightness + 4 * i) * kGrey | g.load32(Word::kLevel) << 24,
                 kDepth);
  }
    if (!g.call(Callee::kSprite, F::kCellSpriteSite)) return 0;
  after_cell_sprite:
    ctx.r(kS0) = ctx.r(kV0);
  cell_next:
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    if (ctx.w(kS1) < Word::kCellCapacity) g.loop(F::kCellHead);
  }

  // The portraits, oldest first: the newest rises to its maximum, the older ones fall.
  ctx.set_w(kFp, record(2));
portrait_head:
  while (ctx.w(kFp) >= record(0)) {
    if (g.load32(ctx.w(kFp)) == kNone) goto portrait_next;
    {
      // The level is stepped and stored before drawing, so a record that was just added with level
      // 0 appears at its first step. Only record 0 rises; a portrait starts to fall once a newer
      // one has pushed it down.
      const bool newest = ctx.w(kFp) == record(0);
      const std::int32_t level = s32(g.load32(ctx.w(kFp) + 8));
      g.store32(ctx.w(kFp) + 8, u32(newest ? towards(level, s32(g.load32(Word::kPortraitMaximum)),
                                                     s32(g.load32(Word::kPortraitUp)), 0, true)
                                           : towards(level, s32(g.load32(Word::kPortraitMinimum)),
                                                     0, s32(g.load32(Word::kPortraitDown)), true)));
    }
    ctx.set_w(kA0, slot(g.load32(ctx.w(kFp))) + Word::kSlotName);
    if (!g.call(Callee::kFileAddress, F::kPortraitFileSite)) return 0;
  after_portrait_file:
    ctx.r(kA0) = ctx.r(kV0);
    ctx.set_w(kA1, g.sp() + PanelFrame::kImage);
    ctx.r(kA2) = 0;
    if (!g.call(Callee::kPictureByNumber, F::kPortraitPictureSite)) return 0;
  after_portrait_picture:
    transfer_arguments(g);
    if (!g.call(Callee::kTransfer, F::kPortraitTransferSite)) return 0;
  after_portrait_transfer:
    ctx.r(kS0) = ctx.r(kV0);
    texture_register_arguments(g);
    if (!g.call(Callee::kTextureRegister, F::kPortraitTex0Site)) return 0;
  after_portrait_tex0:
    g.store32(g.sp() + PanelFrame::kTexture + 4, g.load32(g.sp() + PanelFrame::kTexture + 4) | 4);
    // The portrait's y is halved here to match the halved height, whereas the caption's y is used
    // as it stands. Alpha is the product of the panel's level and the portrait's, divided by 128:
    // for 64 and 96, 6144 / 128 = 48. Clearing the low seven bits and shifting by 17 puts that 48
    // in the top byte, giving 0x30808080.
    picture_sprite(g, g.load32(Word::kPortraitX), u32(s32(g.load32(Word::kPortraitY)) >> 1),
                   0x808080 | ((g.load32(Word::kLevel) * g.load32(ctx.w(kFp) + 8)) & ~0x7Fu) << 17,
                   kPortraitDepth);
    if (!g.call(Callee::kSprite, F::kPortraitSpriteSite)) return 0;
  after_portrait_sprite:
    ctx.r(kS0) = ctx.r(kV0);
  portrait_next:
    ctx.set_w(kFp, ctx.w(kFp) - Word::kRecordSize);
    if (ctx.w(kFp) >= record(0)) g.loop(F::kPortraitHead);
  }

  // The caption.
  ctx.set_w(kA0, Word::kPanelFileName);
  if (!g.call(Callee::kFileAddress, F::kCaptionFileSite)) return 0;
after_caption_file:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, g.sp() + PanelFrame::kImage);
  ctx.set_w(kA2, Word::kCaptionName);
  if (!g.call(Callee::kPictureByName, F::kCaptionSite)) return 0;
after_caption:
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kCaptionTransferSite)) return 0;
after_caption_transfer:
  ctx.r(kS0) = ctx.r(kV0);
  texture_register_arguments(g);
  if (!g.call(Callee::kTextureRegister, F::kCaptionTex0Site)) return 0;
after_caption_tex0:
  g.store32(g.sp() + PanelFrame::kTexture + 4, g.load32(g.sp() + PanelFrame::kTexture + 4) | 4);
  register_list_arguments(g);
  if (!g.call(Callee::kRegisterList, F::kCaptionListSite)) return 0;
after_caption_list:
  ctx.r(kS0) = ctx.r(kV0);
  picture_sprite(g, g.load32(Word::kCaptionX), g.load32(Word::kCaptionY),
                 0x808080 | g.load32(Word::kLevel) << 24, kDepth);
  if (!g.call(Callee::kSprite, F::kCaptionSpriteSite)) return 0;
after_caption_sprite:
  ctx.r(kA0) = ctx.r(kV0);
  // The last packet work of the frame. What follows only changes state, which shows in the next
  // frame's drawing, and s0 is already the address the routine will return.
  if (!g.call(Callee::kClosePackets, F::kCloseSite)) return 0;
after_close:
  ctx.r(kS0) = ctx.r(kV0);

  // The pending portrait becomes current once its file is resident.
  if (!portrait_pending(g)) goto request;
  ctx.set_w(kA0, slot(g.load32(Word::kPending)) + Word::kSlotName);
  if (!g.call(Callee::kFileResident, F::kPendingSite)) return 0;
after_pending:
  // Until the status is 2 the pending record stays. The request step then sees it and passes on to
  // the decision, so a waiting request is kept for a later frame.
  if (ctx.w(kV0) != 2) goto request;
  g.store32(Word::kCurrentPortrait, g.load32(Word::kPending + 4));
  // No new description is queued while the panel is closing, but the portrait still moves into the
  // displayed records.
  if (g.load32(Word::kClosing) == 0) {
    description_arguments(ctx, g, g.load32(Word::kPending + 4));
    if (!g.call(Routine::kQueueDescription, F::kPendingTextSite)) return 0;
  }
after_pending_text:
  // The pending words are read as arguments before they are cleared below. Clearing them first
  // would insert an empty record and lose the slot.
  shift_portraits(g, g.load32(Word::kPending), g.load32(Word::kPending + 4),
                  g.load32(Word::kPending + 8));
  g.store32(Word::kPending, kNone);
  g.store32(Word::kPending + 4, kNone);

  // A requested portrait: from the slot that holds it, or loaded into a free slot.
request:
  // One load at a time: a request stays in its word until the pending portrait has been taken
  // over.
  if (g.load32(Word::kRequested) == kNone || portrait_pending(g)) goto decision;
  ctx.r(kV1) = 0;
held_slot_head:
  while (ctx.w(kV1) < 4) {
    // A slot whose cell word matches needs no load, and its portrait starts again from level 0.
    // One slot can then stand in two records: with cells (A, B, C) displayed, going back to B
    // gives (B, A, B). The slot number is saved in the frame because v1 need not survive the call.
    if (g.load32(slot(ctx.w(kV1))) == g.load32(Word::kRequested)) {
      g.store32(g.sp() + F::kChosenSlot, ctx.w(kV1));
      g.store32(Word::kCurrentPortrait, g.load32(Word::kRequested));
      description_arguments(ctx, g, g.load32(Word::kRequested));
      if (!g.call(Routine::kQueueDescription, F::kHeldSlotTextSite)) return 0;
    after_held_slot_text:
      shift_portraits(g, g.load32(g.sp() + F::kChosenSlot), g.load32(Word::kRequested), 0);
      goto requested;
    }
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    if (ctx.w(kV1) < 4) g.loop(F::kHeldSlotHead);
  }
  // The lowest slot no displayed portrait uses.
  ctx.r(kV1) = 0;
free_slot_head:
  // Three records can occupy at most three of the four slots, so the search ends at 3 or earlier;
  // with slots 0, 2 and 1 displayed it picks 3. Unused records hold kNone and match no slot. No
  // load is pending at this point, so the pending record needs no check.
  while (g.load32(record(0)) == ctx.w(kV1) || g.load32(record(1)) == ctx.w(kV1) ||
         g.load32(record(2)) == ctx.w(kV1)) {
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    g.loop(F::kFreeSlotHead);
  }
  g.store32(g.sp() + F::kChosenSlot, ctx.w(kV1));
  {
    const std::uint32_t cell = g.load32(Word::kRequested);
    // The template covers the leading part and only the last digit is appended: cell 7 takes the
    // low template and "7", cell 12 the high template and "2". The template is copied to the frame
    // first because the appending writes into its target.
    const std::uint32_t name = cell < 10 ? Word::kPortraitLow : Word::kPortraitHigh;
    for (std::uint32_t b = 0; b < Word::kTemplateSize; ++b) {
      g.store8(g.sp() + F::kNameBuffer + b, g.load8(name + b));
    }
    g.store8(g.sp() + F::kDigit, static_cast<std::uint8_t>('0' + cell % 10));
    g.store8(g.sp() + F::kDigit + 1, 0);
  }
  ctx.set_w(kA0, g.sp() + F::kNameBuffer);
  ctx.set_w(kA1, g.sp() + F::kDigit);
  if (!g.call(Callee::kAppend, F::kAppendDigitSite)) return 0;
after_append_digit:
  ctx.set_w(kA0, g.sp() + F::kNameBuffer);
  ctx.set_w(kA1, Word::kPortraitSuffix);
  if (!g.call(Callee::kAppend, F::kAppendSuffixSite)) return 0;
after_append_suffix:
  ctx.set_w(kA0, slot(g.load32(g.sp() + F::kChosenSlot)) + Word::kSlotName);
  ctx.set_w(kA1, g.sp() + F::kNameBuffer);
  ctx.set_w(kA2, kNone);
  ctx.r(kA3) = 0;
  if (!g.call(Callee::kReplaceFile, F::kReplaceSite)) return 0;
after_replace:
  // A zero result leaves the portrait outstanding: it goes into the pending record, and the slot
  // takes the new name and cell so that later frames can ask about the file. Any other result
  // displays the portrait at once from level 0.
  if (ctx.w(kV0) == 0) {
    g.store32(Word::kPending, g.load32(g.sp() + F::kChosenSlot));
    g.store32(Word::kPending + 4, g.load32(Word::kRequested));
    ctx.set_w(kA0, slot(g.load32(g.sp() + F::kChosenSlot)) + Word::kSlotName);
    ctx.set_w(kA1, g.sp() + F::kNameBuffer);
    if (!g.call(Callee::kCopy, F::kCopySite)) return 0;
  after_copy:
    g.store32(slot(g.load32(g.sp() + F::kChosenSlot)), g.load32(Word::kRequested));
    goto requested;
  }
  g.store32(Word::kCurrentPortrait, g.load32(Word::kRequested));
  if (g.load32(Word::kClosing) == 0) {
    description_arguments(ctx, g, g.load32(Word::kRequested));
    if (!g.call(Routine::kQueueDescription, F::kLoadedTextSite)) return 0;
  }
after_loaded_text:
  shift_portraits(g, g.load32(g.sp() + F::kChosenSlot), g.load32(Word::kRequested), 0);
requested:
  // The paths above meet here because they read the request word after their calls. Clearing it
  // earlier would lose the cell number for them.
  g.store32(Word::kRequested, kNone);

  // The decision, and the closing once no portrait is outstanding.
decision:
  // Only one decision is taken, and only at full level. Later frames skip to the closing test,
  // which may still be waiting for a portrait.
  if (g.load32(Word::kDecided) != 0 || s32(g.load32(Word::kLevel)) != kOpaque) goto closing;
  ctx.set_w(kS6, 4 * g.load32(Word::kRow) + g.load32(Word::kColumn));
  // Either bit of a mask is enough, and confirming wins if both kinds are pressed in one frame.
  // Confirming queues the focused cell's number for the result word, for example 6 for row 1 and
  // column 2; cancelling queues 0xFFFFFFFF and also sets kCancelled.
  if ((ctx.w(kS2) & 0x2100) != 0) {
    menu_sound(ctx, 2);
    if (!g.call(Callee::kMenuSound, F::kConfirmSoundSite)) return 0;
  after_confirm_sound:
    ctx.set_w(kA0, g.load32(Word::kResultAddress));
    ctx.r(kA1) = ctx.r(kS6);
    if (!g.call(Callee::kQueueStore, F::kConfirmStoreSite)) return 0;
  after_confirm_store:
    g.store32(Word::kDecided, 1);
  } else if ((ctx.w(kS2) & 0x4400) != 0) {
    menu_sound(ctx, 3);
    if (!g.call(Callee::kMenuSound, F::kCancelSoundSite)) return 0;
  after_cancel_sound:
    ctx.set_w(kA0, g.load32(Word::kResultAddress));
    ctx.set_w(kA1, kNone);
    if (!g.call(Callee::kQueueStore, F::kCancelStoreSite)) return 0;
  after_cancel_store:
    g.store32(Word::kDecided, 1);
    g.store32(Word::kCancelled, 1);
  }
closing:
  // This runs in the frame of the decision too, so with nothing outstanding closing starts right
  // away, and the level begins to fall in the next frame because the fade is handled at the top.
  // Setting kClosing afterwards keeps the glyph fade from being queued again.
  if (g.load32(Word::kDecided) == 1 && g.load32(Word::kClosing) == 0 &&
      g.load32(Word::kRequested) == kNone && !portrait_pending(g)) {
    if (!g.call(Callee::kQueueGlyphFade, F::kGlyphFadeSite)) return 0;
  after_glyph_fade:
    g.store32(Word::kClosing, 1);
  }

epilogue:
  // On the early exits s0 is still the incoming address, so the caller can continue writing
  // packets from v0 in every case.
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

// Ties each guest address to its function. The update routine is registered under its entry
// address alone, and its other resume points are resolved by its own switch.
void register_culprit_panel(TranslatedFunctionTable& table) {
  table.add(kUpdateEntry, guest_14A280);
  table.add(Routine::kIdentity, guest_14B020);
  table.add(Routine::kSubstitute, guest_14B028);
  table.add(Routine::kDescriptionCallback, guest_14B058);
  table.add(Routine::kQueueDescription, guest_14B070);
  table.add(Routine::kOpen, guest_14B0B0);
}

}  // namespace hq7
