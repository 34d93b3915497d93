// The game's staff roll: starting and stopping it, the file request, the per-frame step that
// loads the text, scrolls it and lays out the lines that come into view (reading the commands of
// the staff text), the drawing of one text line into a free line slot's bitmap, the width of a
// line, and the drawing of the visible slots as texture uploads and sprites into a packet area.
//
// The line drawing takes the row, the text size and the start x from the staff text and draws
// each glyph at pen + 320 * row: a text that puts a glyph outside the work area of the fourteen
// slot bitmaps would draw over the packet area and the stack beyond it, so such a line is refused
// before the glyph is drawn.

#include <cstdint>
#include <stdexcept>

#include "guest/staff_area.h"
#include "guest/translation_kit.h"
#include "guest/translation_words.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using W = StaffRollWords;
using Slot = CreditRow;

constexpr char kLineOutsideMessage[] = "14DBA8 staff line outside its work area";

struct Routine {
  static constexpr std::uint32_t kStart = 0x14D5C8;
  static constexpr std::uint32_t kStop = 0x14D630;
  static constexpr std::uint32_t kRequest = 0x14D680;
  static constexpr std::uint32_t kRequestDone = 0x14D6C0;
  static constexpr std::uint32_t kStep = 0x14D6E8;
  static constexpr std::uint32_t kBusy = 0x14D868;
  static constexpr std::uint32_t kTextSize = 0x14D890;
  static constexpr std::uint32_t kLayout = 0x14D8C0;
  static constexpr std::uint32_t kLineDue = 0x14DB90;
  static constexpr std::uint32_t kDrawLine = 0x14DBA8;
  static constexpr std::uint32_t kLineWidth = 0x14DE50;
  static constexpr std::uint32_t kDraw = 0x14DF38;
  static constexpr std::uint32_t kTimerHook = 0x14E1E0;
  static constexpr std::uint32_t kFieldCopy = 0x14E248;
  static constexpr std::uint32_t kClearWords = 0x14E2D8;
};

struct Callee {
  static constexpr std::uint32_t kStory = 0x100410;
  static constexpr std::uint32_t kOn = 0x194680;
  static constexpr std::uint32_t kOff = 0x194660;
  static constexpr std::uint32_t kFileStatus = 0x145980;
  static constexpr std::uint32_t kFileStart = 0x1453A8;
  static constexpr std::uint32_t kFileLength = 0x1458C0;
  static constexpr std::uint32_t kFileData = 0x1456F8;
  static constexpr std::uint32_t kAllocate = 0x151EE0;
  static constexpr std::uint32_t kFree = 0x151F10;
  static constexpr std::uint32_t kCopy = 0x1FC524;
  static constexpr std::uint32_t kFill = 0x1FC6D8;
  static constexpr std::uint32_t kLength = 0x1FDC64;
  static constexpr std::uint32_t kCompare = 0x1FC490;
  static constexpr std::uint32_t kNumber = 0x1FB958;
  static constexpr std::uint32_t kReadLine = 0x136F10;
  static constexpr std::uint32_t kTokenStart = 0x136808;
  static constexpr std::uint32_t kNextToken = 0x136810;
  static constexpr std::uint32_t kTex0 = 0x135CC0;
  static constexpr std::uint32_t kRegisters = 0x136548;
  static constexpr std::uint32_t kUpload = 0x1363C8;
  static constexpr std::uint32_t kSprite = 0x135CF8;
  static constexpr std::uint32_t kFontSize = 0x16BF88;
  static constexpr std::uint32_t kGlyph = 0x16BFA8;
  static constexpr std::uint32_t kGlyphEntry = 0x16BE70;
  static constexpr std::uint32_t kTimerSlot = 0x1515F8;
  static constexpr std::uint32_t kTimerValue = 0x1515A8;
  static constexpr std::uint32_t kTimerSet = 0x1515C0;
  static constexpr std::uint32_t kFieldRegister = 0x19DC48;
};

constexpr std::uint32_t kTextTag = 0x22C528;
constexpr std::uint32_t kWorkTag = 0x22C540;
constexpr std::uint32_t kAllocatorClass = 9;
constexpr std::uint32_t kFileFlags = 0x8000;
constexpr std::uint32_t kFileComplete = 2;
// 42 rows of 320 bytes: 42 * 320 = 13440. At two pixels a byte a row is 640 pixels wide.
constexpr std::uint32_t kBitmapSize = 13'440;
constexpr std::uint32_t kRowBytes = 320;
constexpr std::uint32_t kDefaultGap = 16;
// Speed is in sixteenths of a row per step, since the scroll is shifted right by 4 to get rows. A
// speed of 16 moves the text one row a step.
constexpr std::uint32_t kDefaultSpeed = 16;
// Two-byte Shift JIS codes, compared with characters read high byte first. The yen sign is a
// control mark here: it ends the drawing of a line and lets the next line continue in the same
// slot.
constexpr std::uint32_t kYen = 0x818F;
constexpr std::uint32_t kSpace = 0x8140;

using namespace translation_words;

constexpr GuestFrame kSmallFrame{16, {{kS0, 0}, {kRa, 8}}};

// Starting only sets flags and picks the file. The loading itself is done by guest_14D6E8 over the
// following frames, for as long as kLoadPending is set.
std::uint64_t guest_14D5C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kStorySite = 0x14D5DC;
  constexpr std::uint32_t kOnJump = 0x14D620;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStart:
      break;
    case kStorySite + 8:
      goto after_story;
    default:
      raise_unknown_resume_point(Routine::kStart, ctx.pc);
  }
  kSmallFrame.open(g);
  g.store32(W::kRunning, 1);
  g.store32(W::kLoadPending, 1);
  if (!g.call(Callee::kStory, kStorySite)) return 0;
after_story:
  // Results 1 and 2 each have a file name of their own; any other result takes the third.
  g.store32(W::kFileName, w(g, kV0) == 1   ? W::kFileNameKind1
                          : w(g, kV0) == 2 ? W::kFileNameKind2
                                           : W::kFileNameOther);
  kSmallFrame.close(g);
  return g.tail_jump(Callee::kOn, kOnJump);
}

// Frees both buffers and clears the words that refer to them, then tail-jumps to kOff, the
// counterpart of the kOn jump in the start routine.
std::uint64_t guest_14D630(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFreeWorkSite = 0x14D644;
  constexpr std::uint32_t kFreeTextSite = 0x14D658;
  constexpr std::uint32_t kOffJump = 0x14D670;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStop:
      break;
    case kFreeWorkSite + 8:
      goto after_work;
    case kFreeTextSite + 8:
      goto after_text;
    default:
      raise_unknown_resume_point(Routine::kStop, ctx.pc);
  }
  kSmallFrame.open(g);
  // A zero base means nothing was allocated, which is the case when the roll is stopped before its
  // file has arrived. The free is then skipped and control falls through to the same label a
  // resumed call uses.
  if (g.load32(W::kWorkBase) != 0) {
    set(g, kA0, g.load32(W::kWorkBase));
    if (!g.call(Callee::kFree, kFreeWorkSite)) return 0;
  }
after_work:
  if (g.load32(W::kTextBase) != 0) {
    set(g, kA0, g.load32(W::kTextBase));
    if (!g.call(Callee::kFree, kFreeTextSite)) return 0;
  }
after_text:
  // Clearing the bases keeps a second stop from freeing them again. kDrawn points into the freed
  // text, and its zero is what makes the step and the drawing return early.
  for (const std::uint32_t word :
       {W::kWorkBase, W::kTextBase, W::kDrawn, W::kRunning, W::kLoadPending}) {
    g.store32(word, 0);
  }
  kSmallFrame.close(g);
  return g.tail_jump(Callee::kOff, kOffJump);
}

// The step calls this on each frame while the load is pending, so it has to be repeatable: the
// file is started only while its status is 0.
std::uint64_t guest_14D680(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kStatusSite = 0x14D68C;
  constexpr std::uint32_t kStartJump = 0x14D6A8;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRequest:
      break;
    case kStatusSite + 8:
      goto after_status;
    default:
      raise_unknown_resume_point(Routine::kRequest, ctx.pc);
  }
  kSmallFrame.open(g);
  set(g, kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileStatus, kStatusSite)) return 0;
after_status:
  if (w(g, kV0) != 0) {
    kSmallFrame.close(g);
    return g.ret();
  }
  set(g, kA0, g.load32(W::kFileName));
  set(g, kA1, kFileFlags);
  set(g, kA2, 0);
  kSmallFrame.close(g);
  // The arguments are in a0 to a2, which closing the frame leaves alone, so they reach the start
  // routine unchanged.
  return g.tail_jump(Callee::kFileStart, kStartJump);
}

// Turns the file status into a plain 1 or 0: a status of 2 gives 1, and any other value gives 0,
// so the step tries again next frame.
std::uint64_t guest_14D6C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kStatusSite = 0x14D6CC;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRequestDone:
      break;
    case kStatusSite + 8:
      goto after_status;
    default:
      raise_unknown_resume_point(Routine::kRequestDone, ctx.pc);
  }
  kSmallFrame.open(g);
  set(g, kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileStatus, kStatusSite)) return 0;
after_status:
  set(g, kV0, w(g, kV0) == kFileComplete ? 1 : 0);
  kSmallFrame.close(g);
  return g.ret();
}

// s0 the text buffer, s1 the text length.
struct Step {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kRequestSite = 0x14D708;
  static constexpr std::uint32_t kDoneSite = 0x14D710;
  static constexpr std::uint32_t kLengthSite = 0x14D728;
  static constexpr std::uint32_t kAllocateTextSite = 0x14D73C;
  static constexpr std::uint32_t kLengthAgainSite = 0x14D750;
  static constexpr std::uint32_t kDataSite = 0x14D75C;
  static constexpr std::uint32_t kCopySite = 0x14D76C;
  static constexpr std::uint32_t kLengthLastSite = 0x14D774;
  static constexpr std::uint32_t kAllocateWorkSite = 0x14D7C0;
  static constexpr std::uint32_t kSlotLoop = 0x14D7E0;
  static constexpr std::uint32_t kLayoutJump = 0x14D858;
};

// One frame of the roll. While a load is pending it asks for the file; once that is complete it
// copies the text, sets the defaults and allocates the slot bitmaps. It then moves the scroll and
// tail-jumps to the layout, in the same frame as the load if that has just finished.
std::uint64_t guest_14D6E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Step;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStep:
      break;
    case P::kRequestSite + 8:
      goto after_request;
    case P::kDoneSite + 8:
      goto after_done;
    case P::kLengthSite + 8:
      goto after_length;
    case P::kAllocateTextSite + 8:
      goto after_allocate_text;
    case P::kLengthAgainSite + 8:
      goto after_length_again;
    case P::kDataSite + 8:
      goto after_data;
    case P::kCopySite + 8:
      goto after_copy;
    case P::kLengthLastSite + 8:
      goto after_length_last;
    case P::kAllocateWorkSite + 8:
      goto after_allocate_work;
    default:
      raise_unknown_resume_point(Routine::kStep, ctx.pc);
  }
  P::kFrame.open(g);
  if (g.load32(W::kLoadPending) == 0) goto rolling;
  if (!g.call(Routine::kRequest, P::kRequestSite)) return 0;
after_request:
  if (!g.call(Routine::kRequestDone, P::kDoneSite)) return 0;
after_done:
  // Before the first load has finished, kDrawn is still 0, so going to rolling simply returns.
  if (w(g, kV0) != 1) goto rolling;
  // Cleared as soon as the file is complete, so that the allocations below are made once for each
  // start.
  g.store32(W::kLoadPending, 0);
  set(g, kA0, g.load32(W::kFileName));
  // The file length is asked for three times: to size the buffer, to size the copy, and to find
  // the end of the text.
  if (!g.call(Callee::kFileLength, P::kLengthSite)) return 0;
after_length:
  ctx.r(kA0) = ctx.r(kV0);
  set(g, kA1, kAllocatorClass);
  set(g, kA2, kTextTag);
  if (!g.call(Callee::kAllocate, P::kAllocateTextSite)) return 0;
after_allocate_text:
  ctx.r(kS0) = ctx.r(kV0);
  g.store32(W::kTextBase, w(g, kS0));
  // kDrawn is the read position in the text. It starts at the first byte, and the layout moves it
  // on line by line.
  g.store32(W::kDrawn, w(g, kS0));
  set(g, kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileLength, P::kLengthAgainSite)) return 0;
after_length_again:
  ctx.r(kS1) = ctx.r(kV0);
  set(g, kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileData, P::kDataSite)) return 0;
after_data:
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA2) = ctx.r(kS1);
  // The text is copied to a buffer of the roll's own, which the stop routine frees.
  if (!g.call(Callee::kCopy, P::kCopySite)) return 0;
after_copy:
  set(g, kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileLength, P::kLengthLastSite)) return 0;
after_length_last:
  g.store32(W::kLineGap, kDefaultGap);
  g.store32(W::kSpeed, kDefaultSpeed);
  // The end is one past the last byte: buffer address plus file length.
  g.store32(W::kTextEnd, w(g, kS0) + w(g, kV0));
  g.store32(W::kWorkAreaBytes, StaffArea::kWorkAreaSize);
  g.store32(W::kActive, 1);
  for (const std::uint32_t word :
       {W::kStopped, W::kLayoutY, W::kScroll, W::kCharacterSize, W::kGlyphKind}) {
    g.store32(word, 0);
  }
  set(g, kA0, StaffArea::kWorkAreaSize);
  set(g, kA1, kAllocatorClass);
  set(g, kA2, kWorkTag);
  if (!g.call(Callee::kAllocate, P::kAllocateWorkSite)) return 0;
after_allocate_work:
  g.store32(W::kWorkBase, w(g, kV0));
  g.store32(W::kWorkEnd, w(g, kV0) + StaffArea::kWorkAreaSize);
  // Marks the slots free so that the line drawing can claim them. g.loop is called between rounds
  // and not after the last, as the guest loop branches back one time fewer than it runs.
  for (std::uint32_t k = 0; k < Slot::kCount; ++k) {
    g.store32(Slot::address(k) + Slot::kInUse, 0);
    if (k + 1 < Slot::kCount) g.loop(P::kSlotLoop);
  }
  // Until the text says otherwise, lines start at x 0 with alignment 1, and the row centre of 0
  // puts glyphs at the top of the bitmap.
  g.store32(W::kAnchorX, 0);
  g.store32(W::kAlignment, 1);
  g.store32(W::kContinuedAligned, 0);
  g.store32(W::kCentreY, 0);
rolling:
  // kDrawn is 0 with no text loaded, and kActive is 0 once the end command was read. In both cases
  // the scroll stands still and no more lines are laid out.
  if (g.load32(W::kDrawn) == 0 || g.load32(W::kActive) == 0) {
    P::kFrame.close(g);
    return g.ret();
  }
  // The scroll moves before the layout runs, because the layout compares line positions with the
  // new value.
  g.store32(W::kScroll, g.load32(W::kScroll) + g.load32(W::kSpeed));
  P::kFrame.close(g);
  return g.tail_jump(Routine::kLayout, P::kLayoutJump);
}

// Reports 1 while the file is awaited or the text still rolls. The end command clears kActive,
// which is how a caller learns that the text has run out.
std::uint64_t guest_14D868(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set(g, kV0, g.load32(W::kActive) != 0 || g.load32(W::kLoadPending) != 0 ? 1 : 0);
  return g.ret();
}

std::uint64_t guest_14D890(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFontJump = 0x14D8A8;
  GuestCode g(token, ctx, memory);
  // A size set by the staff text wins; 0 stands for the font's own size, which the tail jump
  // leaves in v0.
  const std::uint32_t size = g.load32(W::kCharacterSize);
  if (size != 0) {
    set(g, kV0, size);
    return g.ret();
  }
  return g.tail_jump(Callee::kFontSize, kFontJump);
}

// Compares the next line's y, in rows, with the scroll, in sixteenths of a row. A scroll of 160 is
// row 10, so a line at y 9 is due and one at y 10 is not yet. Both are taken as signed.
std::uint64_t guest_14DB90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set(g, kV0, sw(g.load32(W::kLayoutY)) < (sw(g.load32(W::kScroll)) >> 4) ? 1 : 0);
  return g.ret();
}

// The layout keeps the token in s0 and the keyword index in s1; its line buffer is at sp+0, the
// reader's cursor word at sp+256 and its count word at sp+260.
struct Layout {
  // The line buffer runs from sp+0 to the cursor word at sp+256, so it holds 256 bytes including
  // the ending zero.
  static constexpr GuestFrame kFrame{304, {{kS0, 272}, {kS1, 280}, {kRa, 288}}};
  static constexpr std::uint32_t kCursorWord = 256;
  static constexpr std::uint32_t kCountWord = 260;
  static constexpr std::uint32_t kDueSite = 0x14D8D4;
  static constexpr std::uint32_t kReadSite = 0x14D8FC;
  static constexpr std::uint32_t kEmptySizeSite = 0x14D918;
  static constexpr std::uint32_t kTokenStartSite = 0x14D934;
  static constexpr std::uint32_t kTokenSite = 0x14D93C;
  // One compare site per keyword, 8 bytes apart.
  static constexpr std::uint32_t kCompareSites = 0x14D960;
  static constexpr std::uint32_t kNumberTokenSite = 0x14DA30;
  static constexpr std::uint32_t kNumberSite = 0x14DA40;
  static constexpr std::uint32_t kDrawSite = 0x14DB68;
  static constexpr std::uint32_t kLineHead = 0x14D8C8;
  static constexpr std::uint32_t kTokenHead = 0x14D938;
  static constexpr std::uint32_t kKeywordHead = 0x14D958;
};

// The word a keyword's number goes to (the first four keywords) or the default x of a position
// command; the end command and the row centre are told apart by their index.
struct KeywordAction {
  // Left 0 for the end command, which is handled before the table's word is used.
  std::uint32_t word;
  std::uint32_t mode;
  std::uint32_t fallback;
};
// Indexed by s1, the same index that walks kStaffKeywords, so both tables must keep the same
// order. The mode is the alignment stored for the position commands: 0 centres on the anchor, 1
// starts at it, 2 ends at it.
constexpr KeywordAction kKeywordActions[] = {
    {W::kLineGap, 0, 0},
    {W::kSpeed, 0, 0},
    {W::kCharacterSize, 0, 0},
    {W::kGlyphKind, 0, 0},
    {0, 0, 0},
    {W::kAnchorX, 0, 320},
    {W::kAnchorX, 1, 0},
    {W::kAnchorX, 2, 576},
    {W::kCentreY, 0, 21},
};
// The three indexes below are positions in kKeywordActions and must move with its entries.
constexpr std::uint32_t kNumberKeywords = 4;
constexpr std::uint32_t kEndKeyword = 4;
constexpr std::uint32_t kRowKeyword = 8;

// Reads staff text lines for as long as the next one is due. An empty line adds height, a line of
// commands changes the roll's settings, and any other line goes to guest_14DBA8.
std::uint64_t guest_14D8C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Layout;
  GuestCode g(token, ctx, memory);
  // The compare calls share one piece of code here but have separate guest sites. Keyword 2 calls
  // from 0x14D970 and resumes at 0x14D978; s1 still holds the index, so one label serves the whole
  // range.
  if (ctx.pc >= P::kCompareSites + 8 && ctx.pc < P::kCompareSites + 8 + 8 * kStaffKeywords.size() &&
      (ctx.pc & 7) == 0) {
    goto after_compare;
  }
  switch (ctx.pc) {
    case Routine::kLayout:
      break;
    case P::kDueSite + 8:
      goto after_due;
    case P::kReadSite + 8:
      goto after_read;
    case P::kEmptySizeSite + 8:
      goto after_empty_size;
    case P::kTokenStartSite + 8:
      goto token;
    case P::kTokenSite + 8:
      goto after_token;
    case P::kNumberTokenSite + 8:
      goto after_number_token;
    case P::kNumberSite + 8:
      goto after_number;
    case P::kDrawSite + 8:
      goto next_line;
    default:
      raise_unknown_resume_point(Routine::kLayout, ctx.pc);
  }
  P::kFrame.open(g);
line:
  if (!g.call(Routine::kLineDue, P::kDueSite)) return 0;
after_due:
  // The way out of the loop: the next line lies beyond the scroll, or the end command has set
  // kStopped.
  if (w(g, kV0) == 0 || g.load32(W::kStopped) != 0) goto done;
  set(g, kA0, g.load32(W::kDrawn));
  set(g, kA1, g.load32(W::kTextEnd));
  set(g, kA2, g.sp() + P::kCursorWord);
  set(g, kA3, g.sp());
  set(g, kT0, g.sp() + P::kCursorWord);
  set(g, kT1, g.sp() + P::kCountWord);
  if (!g.call(Callee::kReadLine, P::kReadSite)) return 0;
after_read:
  // A nonzero result means no line was delivered, so the read position is left where it was.
  if (w(g, kV0) != 0) goto done;
  // The read position is stored before the line is handled, so the branches that leave early for
  // next_line do not read the same line again.
  g.store32(W::kDrawn, g.load32(g.sp() + P::kCursorWord));
  if (g.load8(g.sp()) == 0) {
    if (!g.call(Routine::kTextSize, P::kEmptySizeSite)) return 0;
  after_empty_size:
    // An empty line takes the height of a text line without using a slot: a gap of 16 and a size
    // of 24 move the next line down by 40.
    g.store32(W::kLayoutY, g.load32(W::kLayoutY) + g.load32(W::kLineGap) + w(g, kV0));
    goto next_line;
  }
  set(g, kA0, g.sp());
  if (!g.call(Callee::kTokenStart, P::kTokenStartSite)) return 0;
token:
  if (!g.call(Callee::kNextToken, P::kTokenSite)) return 0;
after_token:
  ctx.r(kS0) = ctx.r(kV0);
  // No further token ends the line, and a token that starts with '#' makes the rest of it a
  // remark.
  if (w(g, kS0) == 0 || g.load8(w(g, kS0)) == '#') goto next_line;
  set(g, kS1, 0);
compare:
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, kStaffKeywords[w(g, kS1)].address);
  set(g, kA2, kStaffKeywords[w(g, kS1)].bytes);
  if (!g.call(Callee::kCompare, P::kCompareSites + 8 * w(g, kS1))) return 0;
after_compare:
  // A result of 0 is a match. Otherwise the next keyword is tried, until the table runs out.
  if (w(g, kV0) != 0) {
    set(g, kS1, w(g, kS1) + 1);
    if (w(g, kS1) < kStaffKeywords.size()) {
      g.loop(P::kKeywordHead);
      goto compare;
    }
    // No keyword: the whole line is text.
    set(g, kA0, g.sp());
    // The argument is the start of the line buffer, not the token, so the line is drawn from its
    // first character.
    if (!g.call(Routine::kDrawLine, P::kDrawSite)) return 0;
    goto next_line;
  }
  // The end command leaves through next_line, where the due test then sees kStopped and finishes.
  if (w(g, kS1) == kEndKeyword) {
    g.store32(W::kActive, 0);
    g.store32(W::kStopped, 1);
    goto next_line;
  }
  if (!g.call(Callee::kNextToken, P::kNumberTokenSite)) return 0;
after_number_token:
  // A missing number leaves the first four settings unchanged and drops the rest of the line. The
  // position commands and the row centre use their default instead, for example 320 for centring
  // on a 640-pixel line.
  if (w(g, kV0) == 0) {
    if (w(g, kS1) < kNumberKeywords) goto next_line;
    set(g, kV0, kKeywordActions[w(g, kS1)].fallback);
    goto store_number;
  }
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kNumber, P::kNumberSite)) return 0;
after_number:
store_number : {
  const KeywordAction& action = kKeywordActions[w(g, kS1)];
  g.store32(action.word, w(g, kV0));
  // After one of the first four keywords the next token is read, so several of them can stand on
  // one line. A position command or the row centre ends the line.
  if (w(g, kS1) < kNumberKeywords) {
    g.loop(P::kTokenHead);
    goto token;
  }
  // The row centre changes only the vertical placement, so it keeps the alignment in force.
  if (w(g, kS1) != kRowKeyword) g.store32(W::kAlignment, action.mode);
  // Tells the line drawing to work out the start x afresh, even when the next text continues in a
  // slot already in use.
  g.store32(W::kContinuedAligned, 1);
}
next_line:
  g.loop(P::kLineHead);
  goto line;
done:
  P::kFrame.close(g);
  return g.ret();
}

// s0 the line, s1 the slot index, s2 the slot, s3 the text size, s4 the byte index, s5 the
// line's length, s6 the row, s7 the start x; the length also at sp+0.
struct DrawLine {
  static constexpr const GuestFrame& kFrame = kEightSavedFrame;
  static constexpr std::uint32_t kFreeSlotHead = 0x14DC00;
  static constexpr std::uint32_t kFillSite = 0x14DC90;
  static constexpr std::uint32_t kLengthSite = 0x14DCAC;
  static constexpr std::uint32_t kFontSite = 0x14DCC4;
  static constexpr std::uint32_t kRowSizeSite = 0x14DD24;
  static constexpr std::uint32_t kRowSizeStoreSite = 0x14DD40;
  static constexpr std::uint32_t kGlyphSite = 0x14DDB0;
  static constexpr std::uint32_t kCharacterHead = 0x14DD60;
  static constexpr std::uint32_t kAdvanceSite = 0x14DDE4;
  static constexpr std::uint32_t kEndWidthSite = 0x14DE1C;
  static constexpr std::uint32_t kCentreWidthSite = 0x14DE38;
};

// Takes a half-open range, so an end equal to the area's end is accepted. The last test catches an
// end that has wrapped round below the start.
void require_in_work_area(std::uint32_t first, std::uint32_t end) {
  if (first < StaffArea::kWorkArea || end > StaffArea::kWorkArea + StaffArea::kWorkAreaSize ||
      end < first) {
    throw std::runtime_error(kLineOutsideMessage);
  }
}

// The bytes a glyph of size rows draws from its top-left byte at pen: rows of 320 bytes, two
// pixels a byte.
void require_glyph_inside(std::uint32_t pen, std::uint32_t size) {
  // Worked out in 64 bits so that a large pen or size cannot wrap. A size of 24 reaches 320 * 23 +
  // 12 = 7372 bytes past the pen; the half width is rounded up for odd sizes.
  const std::uint64_t end =
      std::uint64_t{pen} + std::uint64_t{kRowBytes} * (size - 1) + (size + 1) / 2;
  // Sizes of 0 and negative sizes are refused here, since size - 1 or size + 1 may have wrapped in
  // the sum above.
  if (size == 0 || sw(size) < 0 || end > 0xFFFFFFFFu) throw std::runtime_error(kLineOutsideMessage);
  require_in_work_area(pen, static_cast<std::uint32_t>(end));
}

// Draws one text line. It claims a free slot or goes on in the one left open, finds the start x
// and row, and draws the two-byte characters. At the end it moves kLayoutY down, unless a yen mark
// holds the slot open for the next line.
std::uint64_t guest_14DBA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = DrawLine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDrawLine:
      break;
    case P::kFillSite + 8:
      goto after_fill;
    case P::kLengthSite + 8:
      goto after_length;
    case P::kFontSite + 8:
      goto after_font;
    case P::kEndWidthSite + 8:
    case P::kCentreWidthSite + 8:
      goto after_width;
    case P::kRowSizeSite + 8:
      goto after_row_size;
    case P::kRowSizeStoreSite + 8:
      goto after_row_size_store;
    case P::kGlyphSite + 8:
      goto after_glyph;
    case P::kAdvanceSite + 8:
      goto after_advance;
    default:
      raise_unknown_resume_point(Routine::kDrawLine, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The previous line ended in a yen mark, so its slot is used again. The bitmap is not cleared
  // and the pen stays behind the text already there.
  if (g.load32(W::kContinuing) != 0) {
    set(g, kS1, g.load32(W::kContinuedRow));
    set(g, kS2, Slot::address(w(g, kS1)));
    goto measured_slot;
  }
  set(g, kS1, 0);
  while (g.load32(Slot::address(w(g, kS1)) + Slot::kInUse) != 0) {
    set(g, kS1, w(g, kS1) + 1);
    // With all slots in use the routine returns without drawing, and kLayoutY does not move.
    if (w(g, kS1) == Slot::kCount) {
      P::kFrame.close(g);
      return g.ret();
    }
    g.loop(P::kFreeSlotHead);
  }
  set(g, kS2, Slot::address(w(g, kS1)));
  {
    // Each slot owns a fixed part of the work area: slot 2 starts 26880 bytes from the base.
    const std::uint32_t bitmap = g.load32(W::kWorkBase) + kBitmapSize * w(g, kS1);
    g.store32(w(g, kS2) + Slot::kInUse, 1);
    g.store32(W::kBitmapBytes, kBitmapSize);
    // kXOrigin holds the address of the slot's bitmap, not a coordinate; guest_14DF38 uploads from
    // it.
    g.store32(w(g, kS2) + Slot::kXOrigin, bitmap);
    g.store32(W::kPen, bitmap);
    g.store32(W::kBitmapBase, bitmap);
    g.store32(W::kBitmapEnd, bitmap + kBitmapSize);
    set(g, kA0, bitmap);
    set(g, kA1, 0);
    set(g, kA2, kBitmapSize);
  }
  // The slot may hold an earlier line. Clearing it matters because the glyphs cover only part of
  // the bitmap.
  if (!g.call(Callee::kFill, P::kFillSite)) return 0;
after_fill:
  // A new slot has no pen position to go on from, so its first line is always aligned.
  g.store32(W::kContinuedAligned, 1);
  g.store32(w(g, kS2) + Slot::kHeight, 0);
  // The slot's y is fixed here. The drawing subtracts the scroll from it, so the slot needs no
  // update while it moves.
  g.store32(w(g, kS2) + Slot::kY, g.load32(W::kLayoutY));
  g.store32(w(g, kS2) + Slot::kXCursor, 0);
measured_slot:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kLength, P::kLengthSite)) return 0;
after_length:
  ctx.r(kS5) = ctx.r(kV0);
  g.store32(g.sp(), w(g, kV0));
  set(g, kS3, g.load32(W::kCharacterSize));
  // The same rule as guest_14D890: a size of 0 means the font's own.
  if (w(g, kS3) == 0) {
    if (!g.call(Callee::kFontSize, P::kFontSite)) return 0;
  after_font:
    ctx.r(kS3) = ctx.r(kV0);
  }
  // Continued text with no new position command keeps the pen where the last glyph left it.
  if (g.load32(W::kContinuedAligned) == 0) goto positioned;
  set(g, kS7, 0);
  set(g, kV0, 0);
  // Only alignments 2 and 0 need the line's width. Both calls resume at after_width, which is why
  // the alignment is read again there.
  switch (g.load32(W::kAlignment)) {
    case 1:
      set(g, kS7, g.load32(W::kAnchorX));
      break;
    case 2:
      ctx.r(kA0) = ctx.r(kS0);
      if (!g.call(Routine::kLineWidth, P::kEndWidthSite)) return 0;
      break;
    case 0:
      ctx.r(kA0) = ctx.r(kS0);
      if (!g.call(Routine::kLineWidth, P::kCentreWidthSite)) return 0;
      break;
    default:
      break;
  }
after_width:
  // With a width of 200, alignment 2 and an anchor of 576 start the line at 376; alignment 0 and
  // an anchor of 320 start it at 220.
  if (g.load32(W::kAlignment) == 2) {
    set(g, kS7, g.load32(W::kAnchorX) - w(g, kV0));
  } else if (g.load32(W::kAlignment) == 0) {
    set(g, kS7, g.load32(W::kAnchorX) - (w(g, kV0) >> 1));
  }
  g.store32(W::kContinuedAligned, 0);
  // Halved because a byte holds two pixels: a start x of 220 is 110 bytes into the row.
  g.store32(W::kPen, g.load32(W::kBitmapBase) + uw(sw(w(g, kS7)) >> 1));
positioned : {
  // Centres the text on the row given by the staff text: a centre of 21 and a size of 24 give row
  // 9. With a centre of 0 the result would be -12, which is raised to 0.
  const std::int32_t row = sw(g.load32(W::kCentreY)) - sw(w(g, kS3) >> 1);
  set(g, kS6, uw(row < 0 ? 0 : row));
}
  if (!g.call(Routine::kTextSize, P::kRowSizeSite)) return 0;
after_row_size:
  // The height only grows, so smaller text added to a slot does not cut off taller text. Row 9
  // with size 24 needs 33 rows.
  if (sw(g.load32(w(g, kS2) + Slot::kHeight)) < sw(w(g, kS6) + w(g, kV0))) {
    if (!g.call(Routine::kTextSize, P::kRowSizeStoreSite)) return 0;
  after_row_size_store:
    g.store32(w(g, kS2) + Slot::kHeight, w(g, kS6) + w(g, kV0));
  }
  // The rows the line draws must lie inside the slots' work area.
  {
    // For row 9 and size 24 the end is 320 * 33 = 10560 bytes past the slot's bitmap. The sum is
    // kept in 64 bits so that a huge row or size is caught before it is narrowed.
    const std::uint64_t rows_end =
        std::uint64_t{g.load32(w(g, kS2) + Slot::kXOrigin)} +
        std::uint64_t{kRowBytes} * (std::uint64_t{w(g, kS6)} + w(g, kS3));
    if (rows_end > 0xFFFFFFFFu) throw std::runtime_error(kLineOutsideMessage);
    require_in_work_area(g.load32(w(g, kS2) + Slot::kXOrigin),
                         static_cast<std::uint32_t>(rows_end));
  }
  set(g, kS4, 0);
character:
  // The index counts bytes and moves by 2, one character at a time.
  if (w(g, kS4) >= w(g, kS5)) goto line_end;
  {
    const std::uint32_t at = w(g, kS0) + w(g, kS4);
    const std::uint32_t c = (std::uint32_t{g.load8(at)} << 8) | g.load8(at + 1);
    // Stops at the mark, so characters behind it are not drawn. kLayoutY is not moved either,
    // which keeps the next line due at the same y, where it finds this slot through kContinuedRow.
    if (c == kYen) {
      g.store32(W::kContinuedRow, w(g, kS1));
      g.store32(W::kContinuing, 1);
      P::kFrame.close(g);
      return g.ret();
    }
    // A space draws nothing and advances by three eighths of the size: for 24, 12 - 3 = 9 pixels.
    // guest_14DE50 must use the same formula, or aligned lines would be misplaced.
    if (c == kSpace) {
      set(g, kV0, (w(g, kS3) >> 1) - (w(g, kS3) >> 3));
      goto advance;
    }
    // kPen stays on the bitmap's top row, and the text row is added for this glyph alone.
    const std::uint32_t pen = g.load32(W::kPen) + kRowBytes * w(g, kS6);
    // Checked for each glyph, since the pen moves right with the text and the row check above does
    // not cover that.
    require_glyph_inside(pen, w(g, kS3));
    set(g, kA0, c);
    set(g, kA1, g.load32(W::kGlyphKind));
    ctx.r(kA2) = ctx.r(kS3);
    set(g, kA3, pen);
    set(g, kT0, kRowBytes);
  }
  if (!g.call(Callee::kGlyph, P::kGlyphSite)) return 0;
// The byte at offset 4 of the returned entry is the glyph's advance in pixels; guest_14DE50 reads
// the same byte to measure.
after_glyph:
  set(g, kV0, g.load8(w(g, kV0) + 4));
advance:
  // kXCursor counts pixels and kPen counts bytes: an advance of 9 adds 9 to the first and 4 to the
  // second.
  g.store32(w(g, kS2) + Slot::kXCursor, g.load32(w(g, kS2) + Slot::kXCursor) + w(g, kV0));
  g.store32(W::kPen, g.load32(W::kPen) + uw(sw(w(g, kV0)) >> 1));
  set(g, kS4, w(g, kS4) + 2);
  g.loop(P::kCharacterHead);
  goto character;
line_end:
  // The line ended without a mark, so the next one claims a slot of its own.
  g.store32(W::kContinuing, 0);
  if (!g.call(Routine::kTextSize, P::kAdvanceSite)) return 0;
after_advance:
  g.store32(W::kLayoutY, g.load32(W::kLayoutY) + g.load32(W::kLineGap) + w(g, kV0));
  P::kFrame.close(g);
  return g.ret();
}

// s0 the line, s1 its length, s2 the byte index, s3 the sum, s4 the text size.
std::uint64_t guest_14DE50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // Adds up the advances the line drawing would use, without drawing, so that a line can be
  // centred or ended at its anchor. The sum in pixels is returned in v0.
  constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  constexpr std::uint32_t kLengthSite = 0x14DE68;
  constexpr std::uint32_t kSizeSite = 0x14DE78;
  constexpr std::uint32_t kEntrySite = 0x14DEEC;
  constexpr std::uint32_t kLoopHead = 0x14DE90;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kLineWidth:
      break;
    case kLengthSite + 8:
      goto after_length;
    case kSizeSite + 8:
      goto after_size;
    case kEntrySite + 8:
      goto after_entry;
    default:
      raise_unknown_resume_point(Routine::kLineWidth, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kLength, kLengthSite)) return 0;
after_length:
  ctx.r(kS1) = ctx.r(kV0);
  if (!g.call(Routine::kTextSize, kSizeSite)) return 0;
after_size:
  ctx.r(kS4) = ctx.r(kV0);
  set(g, kS2, 0);
  set(g, kS3, 0);
character:
  if (w(g, kS2) >= w(g, kS1)) {
    ctx.r(kV0) = ctx.r(kS3);
    kFrame.close(g);
    return g.ret();
  }
  {
    const std::uint32_t at = w(g, kS0) + w(g, kS2);
    const std::uint32_t c = (std::uint32_t{g.load8(at)} << 8) | g.load8(at + 1);
    // The mark has no width, and the loop goes on with the characters after it.
    if (c == kYen) {
      set(g, kV0, 0);
      goto add;
    }
    if (c == kSpace) {
      set(g, kV0, (w(g, kS4) >> 1) - (w(g, kS4) >> 3));
      goto add;
    }
    set(g, kA0, c);
    set(g, kA1, g.load32(W::kGlyphKind));
    ctx.r(kA2) = ctx.r(kS4);
  }
  // Takes the character, kind and size but no pen or row pitch, unlike the kGlyph call: it looks
  // up the entry for its advance.
  if (!g.call(Callee::kGlyphEntry, kEntrySite)) return 0;
after_entry:
  set(g, kV0, g.load8(w(g, kV0) + 4));
add:
  set(g, kS3, w(g, kS3) + w(g, kV0));
  set(g, kS2, w(g, kS2) + 2);
  g.loop(kLoopHead);
  goto character;
}

// s0 the packet end, s1 the slot index; the outgoing stack words at sp+0..+72, the texture
// register value at sp+80, the register list at sp+96.
struct Draw {
  static constexpr GuestFrame kFrame{928, {{kS0, 880}, {kS1, 888}, {kRa, 896}}};
  static constexpr std::uint32_t kTex0 = 80;
  static constexpr std::uint32_t kList = 96;
  static constexpr std::uint32_t kListEnd = 108;
  static constexpr std::uint32_t kTex0Site = 0x14DF80;
  static constexpr std::uint32_t kRegistersSite = 0x14DFC0;
  static constexpr std::uint32_t kUploadSite = 0x14E010;
  static constexpr std::uint32_t kSpriteSite = 0x14E0F4;
  static constexpr std::uint32_t kSlotHead = 0x14DFD0;
  // Given to both the texture register call and the upload, so the sprite samples the memory the
  // upload has just filled. The slots share this one place, so each upload must be followed by its
  // own sprite.
  static constexpr std::uint32_t kTexture = 0x5A000;
  static constexpr std::uint32_t kTex0High = 0x8005C804;
};

void stack_word(GuestCode& g, std::uint32_t offset, std::uint32_t value) {
  // Arguments beyond the eight registers go on the guest stack, eight bytes apart. The 32-bit
  // value is widened with zeros, so the upper half is always written.
  g.store64(g.sp() + offset, value);
}

// Takes the packet position in a0 and returns the new end in v0. For each visible slot it adds an
// upload of the bitmap and a sprite that shows it, and it frees slots that have scrolled away.
std::uint64_t guest_14DF38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Draw;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDraw:
      break;
    case P::kTex0Site + 8:
      goto after_tex0;
    case P::kRegistersSite + 8:
      goto after_registers;
    case P::kUploadSite + 8:
      goto after_upload;
    case P::kSpriteSite + 8:
      goto after_sprite;
    default:
      raise_unknown_resume_point(Routine::kDraw, ctx.pc);
  }
  // Without text nothing is added, and the caller gets its own position back.
  if (g.load32(W::kDrawn) == 0) {
    ctx.r(kV0) = ctx.r(kA0);
    return g.ret();
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set(g, kA0, g.sp() + P::kTex0);
  set(g, kA1, P::kTexture);
  set(g, kA2, 640);
  set(g, kA3, 9);
  set(g, kT0, 9);
  set(g, kT1, 20);
  if (!g.call(Callee::kTex0, P::kTex0Site)) return 0;
after_tex0:
  g.store32(g.sp() + P::kTex0 + 4, g.load32(g.sp() + P::kTex0 + 4) | P::kTex0High);
  // Three words at offsets 96 to 107, passed as a start and an end address, so kListEnd must
  // change with the length of the list.
  g.store32(g.sp() + P::kList, 0x42);
  g.store32(g.sp() + P::kList + 4, 0x44);
  g.store32(g.sp() + P::kList + 8, 0);
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, g.sp() + P::kList);
  set(g, kA2, g.sp() + P::kListEnd);
  if (!g.call(Callee::kRegisters, P::kRegistersSite)) return 0;
after_registers:
  ctx.r(kS0) = ctx.r(kV0);
  set(g, kS1, 0);
slot:
  if (w(g, kS1) >= Slot::kCount) {
    ctx.r(kV0) = ctx.r(kS0);
    P::kFrame.close(g);
    return g.ret();
  }
  {
    const std::uint32_t s = Slot::address(w(g, kS1));
    if (g.load32(s + Slot::kInUse) == 0) goto next_slot;
    const std::int32_t scroll = sw(g.load32(W::kScroll));
    const std::int32_t top = scroll >> 4;
    const std::int32_t y = sw(g.load32(s + Slot::kY));
    const std::int32_t h = sw(g.load32(s + Slot::kHeight));
    // Frees a slot once it is far above the view. With a height of 33 and the scroll at row 1000,
    // a slot at y 485 is freed (-482 < -481) and one at y 486 is kept. The line drawing can then
    // claim it again.
    if (y + h - top < -448 - h) {
      g.store32(s + Slot::kInUse, 0);
      goto next_slot;
    }
    // The slot's y is still beyond the scroll, so it stays claimed and is not drawn yet.
    if (y - top > 0) goto next_slot;
    ctx.r(kA0) = ctx.r(kS0);
    set(g, kA1, g.load32(s + Slot::kXOrigin));
    set(g, kA2, P::kTexture);
    set(g, kA3, 20);
    set(g, kT0, 640);
    set(g, kT1, 640);
    set(g, kT2, uw(h));
    set(g, kT3, 0);
    stack_word(g, 0, 0);
    // The bitmap's size in units of 16 bytes: a row of 320 bytes is 20 of them, so 33 rows make
    // 660.
    stack_word(g, 8, uw(20 * h));
  }
  if (!g.call(Callee::kUpload, P::kUploadSite)) return 0;
// The slot's values are read again here because locals from before the upload are gone when the
// routine resumes at this point.
after_upload : {
  ctx.r(kS0) = ctx.r(kV0);
  const std::uint32_t s = Slot::address(w(g, kS1));
  // The full scroll is used here, not whole rows, so the sprite moves in finer steps than the
  // bitmap's rows. With y 100, a scroll of 1600 gives (1600 - 1600 + 7168) / 2 = 3584 and a scroll
  // of 3200 gives 2784. The height passed in t0 is halved to match, while the stack gets the full
  // bitmap height.
  const std::int32_t scroll = sw(g.load32(W::kScroll));
  const std::int32_t y = sw(g.load32(s + Slot::kY));
  const std::uint32_t h = g.load32(s + Slot::kHeight);
  ctx.r(kA0) = ctx.r(kS0);
  set(g, kA1, 0);
  set(g, kA2, uw((16 * y - scroll + 7168) >> 1));
  set(g, kA3, 640);
  set(g, kT0, uw(sw(h) >> 1));
  set(g, kT1, 0);
  set(g, kT2, 0);
  set(g, kT3, 640);
  stack_word(g, 0, h);
  stack_word(g, 8, g.load32(g.sp() + P::kTex0));
  stack_word(g, 16, g.load32(g.sp() + P::kTex0 + 4));
  stack_word(g, 24, 0);
  stack_word(g, 32, 0);
  stack_word(g, 40, 0x80808080);
  stack_word(g, 48, 0x7FFFFFFF);
  stack_word(g, 56, 64);
  stack_word(g, 64, 0);
  stack_word(g, 72, 0);
}
  if (!g.call(Callee::kSprite, P::kSpriteSite)) return 0;
after_sprite:
  // Each call returns the packet's new end, which is where the next one writes. Dropping it would
  // make the next slot overwrite this one.
  ctx.r(kS0) = ctx.r(kV0);
next_slot:
  set(g, kS1, w(g, kS1) + 1);
  g.loop(P::kSlotHead);
  goto slot;
}

// s0 the timer word's address.
std::uint64_t guest_14E1E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kSlotSite = 0x14E1FC;
  constexpr std::uint32_t kValueSite = 0x14E20C;
  constexpr std::uint32_t kSetJump = 0x14E238;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kTimerHook:
      break;
    case kSlotSite + 8:
      goto after_slot;
    case kValueSite + 8:
      goto after_value;
    default:
      raise_unknown_resume_point(Routine::kTimerHook, ctx.pc);
  }
  // Does nothing while the roll is stopped; the test comes before the frame is opened, so there is
  // none to close.
  if (g.load32(W::kRunning) == 0) return g.ret();
  kSmallFrame.open(g);
  set(g, kA0, 1);
  if (!g.call(Callee::kTimerSlot, kSlotSite)) return 0;
after_slot:
  ctx.r(kS0) = ctx.r(kV0);
  set(g, kA0, 0);
  if (!g.call(Callee::kTimerValue, kValueSite)) return 0;
after_value:
  // The value is written through the address the first call returned, which had to wait in s0
  // during the second call. The same address then goes to kTimerSet in a1.
  g.store32(w(g, kS0), w(g, kV0));
  set(g, kA0, 0x22C5A8);
  ctx.r(kA1) = ctx.r(kS0);
  set(g, kA2, 0x22C5B8);
  set(g, kA3, 1060);
  kSmallFrame.close(g);
  return g.tail_jump(Callee::kTimerSet, kSetJump);
}

// Bits 0-13 and 37-50 of a 64-bit register value.
void store_fields(GuestCode& g, std::uint64_t value, std::uint32_t low, std::uint32_t high) {
  // Each field is 14 bits wide, and the bits outside the two fields are dropped. A value of (5 <<
  // 37) + 3 stores 3 in low and 5 in high.
  g.store32(low, static_cast<std::uint32_t>(value & 0x3FFF));
  g.store32(high, static_cast<std::uint32_t>((value >> 37) & 0x3FFF));
}

// Reads two 64-bit registers and stores two fields of each in fixed guest words, after clearing
// kClearedA and kClearedB.
std::uint64_t guest_14E248(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFirstSite = 0x14E260;
  constexpr std::uint32_t kSecondSite = 0x14E294;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFieldCopy:
      break;
    case kFirstSite + 8:
      goto after_first;
    case kSecondSite + 8:
      goto after_second;
    default:
      raise_unknown_resume_point(Routine::kFieldCopy, ctx.pc);
  }
  kSmallFrame.open(g);
  g.store32(W::kClearedB, 0);
  g.store32(W::kClearedA, 0);
  set(g, kA0, 4);
  if (!g.call(Callee::kFieldRegister, kFirstSite)) return 0;
after_first:
  // The call returns the register's address, not its value, so the 64 bits are loaded through v0
  // before the next call replaces it.
  store_fields(g, g.load64(w(g, kV0)), 0x2077A8, 0x2077AC);
  set(g, kA0, 0);
  if (!g.call(Callee::kFieldRegister, kSecondSite)) return 0;
after_second:
  store_fields(g, g.load64(w(g, kV0)), 0x2077D4, 0x2077D8);
  kSmallFrame.close(g);
  return g.ret();
}

// Clears the same two words as guest_14E248 but copies no fields.
std::uint64_t guest_14E2D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(W::kClearedA, 0);
  g.store32(W::kClearedB, 0);
  return g.ret();
}

}  // namespace

// The routines reach one another through these addresses too: the step calls kRequest and
// kRequestDone and jumps to kLayout. An address and its function must therefore stay paired.
void register_staff_roll(TranslatedFunctionTable& table) {
  table.add(Routine::kStart, guest_14D5C8);
  table.add(Routine::kStop, guest_14D630);
  table.add(Routine::kRequest, guest_14D680);
  table.add(Routine::kRequestDone, guest_14D6C0);
  table.add(Routine::kStep, guest_14D6E8);
  table.add(Routine::kBusy, guest_14D868);
  table.add(Routine::kTextSize, guest_14D890);
  table.add(Routine::kLayout, guest_14D8C0);
  table.add(Routine::kLineDue, guest_14DB90);
  table.add(Routine::kDrawLine, guest_14DBA8);
  table.add(Routine::kLineWidth, guest_14DE50);
  table.add(Routine::kDraw, guest_14DF38);
  table.add(Routine::kTimerHook, guest_14E1E0);
  table.add(Routine::kFieldCopy, guest_14E248);
  table.add(Routine::kClearWords, guest_14E2D8);
}

}  // namespace hq7
