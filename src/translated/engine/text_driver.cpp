// The manager module's text driver (0x1126E0 to 0x112CF8): one call takes at most one character
// of the story text from the script, holds it back while the text speed does not allow it yet,
// looks ahead at up to two following characters over the control codes between them without
// losing its place, lays the character out, inserts its glyph and, while annotations are on,
// lays out and inserts the annotation characters of the script's second read position. Beside
// it, the two leaves that switch the look-ahead on and off.
//
// The driver keeps its state in guest registers and its frame only: s0 the script data, s1 the
// font object, s2 the manager (the glyph capture reads it there), s3 the converted character,
// s4 the look-ahead count (later the annotation count), s5 the running sum of the adding control
// code (later the annotation buffer's size), s6 the end flag, s7 the control code (later the
// annotation index); fp addresses the frame, since the annotation buffer lowers sp below it.

#include <cstdint>

#include "guest/glyph_capture.h"
#include "guest/translation_kit.h"
#include "script/script_text.h"
#include "translated/engine/manager_module.h"

namespace hq7 {

namespace {

// Routines the driver calls besides the script data methods and the manager routines.
struct Callee {
  // Takes the destination in a0, the fill value in a1 and the byte count in a2. The driver passes
  // the value 0 to clear two of its layout arrays.
  static constexpr std::uint32_t kFill = 0x1FC6D8;
  static constexpr std::uint32_t kCopyReturnPosition = 0x1135C8;
  static constexpr std::uint32_t kSetReturnPosition = 0x1135E8;
  static constexpr std::uint32_t kResumeReturnPosition = 0x113578;
  static constexpr std::uint32_t kContextObject = 0x1204A0;
  // Takes the page record in a0, a character code in a1 and a selector in a2, which is 0 for the
  // story character and 1 for annotation characters. Both callers keep only the low 16 bits of the
  // result.
  static constexpr std::uint32_t kConvert = 0x119F80;
  static constexpr std::uint32_t kPageActive = 0x119DE8;
  static constexpr std::uint32_t kPageBookkeeping = 0x119EB0;
  static constexpr std::uint32_t kFontValueA = 0x16A6F0;
  static constexpr std::uint32_t kFontValueB = 0x16A718;
  // Sets both font values in one call, the A value in a1 and the B value in a2, so the restore
  // after the look-ahead needs one call where the saving needed two.
  static constexpr std::uint32_t kSetFontValues = 0x16A6B0;
  static constexpr std::uint32_t kLayOut = 0x16B200;
  static constexpr std::uint32_t kPageValue = 0x16BAB0;
  static constexpr std::uint32_t kAnnotationValue = 0x16AB38;
  static constexpr std::uint32_t kLayOutAnnotation = 0x16ADC8;
};

// Distances for the script's move methods, written as 32-bit words: 0xFFFFFFFF is -1 and
// 0xFFFFFFFE is -2. One byte back undoes a test read, two bytes back returns a whole character.
constexpr std::uint32_t kMinusOne = 0xFFFFFFFF;
constexpr std::uint32_t kMinusTwo = 0xFFFFFFFE;

// The frame, fp-relative. The five layout arrays of three entries (entry 0 the character being
// placed, 1 and 2 the look-ahead characters) sit where the layout routine expects them.
struct Frame {
  // The return-position record's three words, as 0x1135C8 copies them out.
  static constexpr std::uint32_t kReturnBlock = 0;
  static constexpr std::uint32_t kReturnOffset = 4;
  static constexpr std::uint32_t kReturnModeObject = 8;
  static constexpr std::uint32_t kAnnotationValue = 12;
  static constexpr std::uint32_t kCodes = 16;  // 16-bit
  static constexpr std::uint32_t kCodesSize = 6;
  // Bytes 24 to 27, apart from the code array at 16, because the look-ahead runs in any case while
  // the layout gets these codes only when the switch is on. Step 9 copies them over.
  static constexpr std::uint32_t kLookAheadCodes = 24;  // 16-bit, two of them
  // Cleared before each control code and set by the handlers that end the run of codes; tested at
  // handler_done.
  static constexpr std::uint32_t kStopMark = 28;
  static constexpr std::uint32_t kFlags = 32;
  static constexpr std::uint32_t kSavedBlock = 44;
  static constexpr std::uint32_t kAddedValues = 48;
  static constexpr std::uint32_t kAddedValuesSize = 12;
  static constexpr std::uint32_t kSavedOffset = 60;
  // The three words of the B values fill 64 to 75, and the single saved A value follows at 76. In
  // the same way the saved B value at 92 follows the array of A values at 80, so the letters cross
  // and the offsets are easily mixed up.
  static constexpr std::uint32_t kFontStateB = 64;
  static constexpr std::uint32_t kSavedFontA = 76;
  static constexpr std::uint32_t kFontStateA = 80;
  static constexpr std::uint32_t kSavedFontB = 92;
  static constexpr std::uint32_t kSavedModeObject = 96;
  static constexpr std::uint32_t kSavedProgressWord = 100;
  static constexpr std::uint32_t kNotedOffset = 104;
  // The mode object while the context object is fetched for the comparison.
  static constexpr std::uint32_t kModeProbe = 108;
  // Holds the handler word while the script offset is fetched, since both calls return their
  // result in v0.
  static constexpr std::uint32_t kCommandHandlerWord = 112;

  // The driver's own words end at byte 115. The saved registers take eight bytes each from 128 up
  // to the frame's end at 208, so a new word has to fit between these two ranges.
  static constexpr GuestFrame kLayout{208,
                                      {{kS0, 128},
                                       {kS1, 136},
                                       {kS2, 144},
                                       {kS3, 152},
                                       {kS4, 160},
                                       {kS5, 168},
                                       {kS6, 176},
                                       {kS7, 184},
                                       {kFp, 192},
                                       {kRa, 200}}};
};

// Call sites, in the order of the guest's code. The character reads and insertions are the ones
// the glyph capture watches; the two fills at the start use the sites the game's C library
// names for them.
struct Site {
  static constexpr std::uint32_t kEntry = 0x1126E0;
  static constexpr std::uint32_t kMainReadHead = 0x112728;
  static constexpr std::uint32_t kMainByte = 0x112730;
  static constexpr std::uint32_t kMainBack = 0x112784;
  static constexpr std::uint32_t kMainCode = GlyphCaptureSites::kReadASite;
  static constexpr std::uint32_t kMainMode = 0x1127A4;
  static constexpr std::uint32_t kMainContext = 0x1127AC;
  static constexpr std::uint32_t kMainConvert = 0x1127C8;
  static constexpr std::uint32_t kPutBack = 0x1127F0;
  static constexpr std::uint32_t kSaveBlock = 0x112830;
  static constexpr std::uint32_t kSaveOffset = 0x112840;
  static constexpr std::uint32_t kSaveFontA = 0x112854;
  static constexpr std::uint32_t kSaveFontB = 0x112860;
  static constexpr std::uint32_t kSaveMode = 0x11286C;
  static constexpr std::uint32_t kSaveReturn = 0x112878;
  static constexpr std::uint32_t kSaveProgress = 0x112880;
  static constexpr std::uint32_t kClearProgress = 0x112888;
  static constexpr std::uint32_t kFirstFontA = 0x112890;
  static constexpr std::uint32_t kFirstFontB = 0x11289C;
  static constexpr std::uint32_t kLookAheadHead = 0x1128AC;
  static constexpr std::uint32_t kLookByte = 0x1128B4;
  static constexpr std::uint32_t kLookBack = 0x1128C8;
  static constexpr std::uint32_t kLookCode = 0x1128D8;
  static constexpr std::uint32_t kLookFontA = 0x11290C;
  static constexpr std::uint32_t kLookFontB = 0x11291C;
  static constexpr std::uint32_t kLookMode = 0x11292C;
  static constexpr std::uint32_t kLookContext = 0x112934;
  static constexpr std::uint32_t kControlLoopHead = 0x11293C;
  static constexpr std::uint32_t kControlByte = 0x112944;
  static constexpr std::uint32_t kHandlerJump = 0x11294C;
  static constexpr std::uint32_t kHandlerDone = 0x112954;
  static constexpr std::uint32_t kRestoreProgress = 0x112960;
  static constexpr std::uint32_t kRestoreBlock = 0x112968;
  static constexpr std::uint32_t kRestoreFont = 0x112970;
  static constexpr std::uint32_t kRestoreReturn = 0x112980;
  static constexpr std::uint32_t kRestoreMode = 0x11298C;
  static constexpr std::uint32_t kLayOut = 0x1129D4;
  static constexpr std::uint32_t kPageActive = 0x1129E4;
  static constexpr std::uint32_t kPageValue = 0x1129F4;
  static constexpr std::uint32_t kPageBookkeeping = 0x112A04;
  static constexpr std::uint32_t kAnnotationValue = 0x112A24;
  // Runs first although its address lies among those of step 12, so the constants here don't show
  // the order of execution.
  static constexpr std::uint32_t kCodesFill = 0x112A2C;
  static constexpr std::uint32_t kInsertMain = GlyphCaptureSites::kInsertASite;
  static constexpr std::uint32_t kMarkerHead = 0x112A44;
  static constexpr std::uint32_t kMarkerByte = 0x112A4C;
  static constexpr std::uint32_t kNoteOffset = 0x112A5C;
  // Resumes at 0x112A6C, the same number as kCountHead. The two don't clash, because loop heads
  // are not cases of the resume switch.
  static constexpr std::uint32_t kAddedFill = 0x112A64;
  static constexpr std::uint32_t kCountHead = 0x112A6C;
  static constexpr std::uint32_t kCountSkip = 0x112A74;
  static constexpr std::uint32_t kCountByte = 0x112A80;
  static constexpr std::uint32_t kCountBack = 0x112A90;
  static constexpr std::uint32_t kCountRewind = 0x112AA4;
  static constexpr std::uint32_t kUnitHead = 0x112AD0;
  static constexpr std::uint32_t kUnit = 0x112AD8;
  static constexpr std::uint32_t kLayOutAnnotation = 0x112B10;
  static constexpr std::uint32_t kGlyphRewind = 0x112B1C;
  static constexpr std::uint32_t kGlyphHead = 0x112B24;
  static constexpr std::uint32_t kAnnotationCode = GlyphCaptureSites::kReadBSite;
  static constexpr std::uint32_t kAnnotationConvert = 0x112B3C;
  static constexpr std::uint32_t kInsertAnnotation = GlyphCaptureSites::kInsertBSite;
  static constexpr std::uint32_t kTerminator = 0x112B64;
  static constexpr std::uint32_t kUnitBack = 0x112B74;
  static constexpr std::uint32_t kRunEnd = 0x112B84;
  static constexpr std::uint32_t kRunEndBack = 0x112B94;
  static constexpr std::uint32_t kReturnModeObject = 0x112C48;
  static constexpr std::uint32_t kReturnContext = 0x112C50;
  static constexpr std::uint32_t kReturnResume = 0x112C60;
  static constexpr std::uint32_t kAddByte = 0x112C70;
  static constexpr std::uint32_t kCommandWord = 0x112C8C;
  static constexpr std::uint32_t kCommandOffset = 0x112C9C;
  static constexpr std::uint32_t kCommand = 0x112CBC;
  static constexpr std::uint32_t kPassOffset = 0x112CD8;
  static constexpr std::uint32_t kPass = 0x112CE8;
};

// A MIPS call returns behind its delay slot, two four-byte instructions after the call itself: the
// read at 0x112730 comes back at 0x112738.
constexpr std::uint32_t kAfter = 8;

// The annotation buffer of count two-byte codes, padded to whole quadwords.
std::uint32_t annotation_buffer_size(std::uint32_t count) { return (count * 2 + 15) & ~15u; }

}  // namespace

// Can be left and entered again at every guest call. When a call reports false the driver returns
// 0 at once, and a later entry finds its place through ctx.pc. No C++ local lives across a call,
// so whatever is needed afterwards has to be in a saved guest register or in the frame. A new call
// needs its site constant, a case in the switch and a label right behind it. The guest's own
// result is in v0: 1 when the character was held back, otherwise 0.
std::uint64_t GuestTextDriver(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Frame;
  using S = Site;
  using M = ManagerRecord;
  GuestCode g(token, ctx, memory);
  // Both helpers read the register at each use and not when they are created, so they work after a
  // resume as well as after step 1 has set fp and s2.
  const auto at = [&ctx](std::uint32_t offset) { return ctx.w(kFp) + offset; };
  const auto manager_word = [&](std::uint32_t offset) { return g.load32(ctx.w(kS2) + offset); };
  // Each case is the return address of one call and jumps to the label behind that call. Some
  // labels stand inside an if block; entering there skips the condition, which is right because it
  // held when the call was made.
  switch (ctx.pc) {
    case S::kEntry:
      break;
    case S::kCodesFill + kAfter:
      goto after_codes_fill;
    case S::kAddedFill + kAfter:
      goto after_added_fill;
    case S::kMainByte + kAfter:
      goto after_main_byte;
    case S::kMainBack + kAfter:
      goto after_main_back;
    case S::kMainCode + kAfter:
      goto after_main_code;
    case S::kMainMode + kAfter:
      goto after_main_mode;
    case S::kMainContext + kAfter:
      goto after_main_context;
    case S::kMainConvert + kAfter:
      goto after_main_convert;
    case S::kPutBack + kAfter:
      goto after_put_back;
    case S::kSaveBlock + kAfter:
      goto after_save_block;
    case S::kSaveOffset + kAfter:
      goto after_save_offset;
    case S::kSaveFontA + kAfter:
      goto after_save_font_a;
    case S::kSaveFontB + kAfter:
      goto after_save_font_b;
    case S::kSaveMode + kAfter:
      goto after_save_mode;
    case S::kSaveReturn + kAfter:
      goto after_save_return;
    case S::kSaveProgress + kAfter:
      goto after_save_progress;
    case S::kClearProgress + kAfter:
      goto after_clear_progress;
    case S::kFirstFontA + kAfter:
      goto after_first_font_a;
    case S::kFirstFontB + kAfter:
      goto after_first_font_b;
    case S::kLookByte + kAfter:
      goto after_look_byte;
    case S::kLookBack + kAfter:
      goto after_look_back;
    case S::kLookCode + kAfter:
      goto after_look_code;
    case S::kLookFontA + kAfter:
      goto after_look_font_a;
    case S::kLookFontB + kAfter:
      goto after_look_font_b;
    case S::kLookMode + kAfter:
      goto after_look_mode;
    case S::kLookContext + kAfter:
      goto after_look_context;
    case S::kControlByte + kAfter:
      goto after_control_byte;
    case S::kRestoreProgress + kAfter:
      goto after_restore_progress;
    case S::kRestoreBlock + kAfter:
      goto after_restore_block;
    case S::kRestoreFont + kAfter:
      goto after_restore_font;
    case S::kRestoreReturn + kAfter:
      goto after_restore_return;
    case S::kRestoreMode + kAfter:
      goto after_restore_mode;
    case S::kLayOut + kAfter:
      goto after_lay_out;
    case S::kPageActive + kAfter:
      goto after_page_active;
    case S::kPageValue + kAfter:
      goto after_page_value;
    case S::kPageBookkeeping + kAfter:
      goto after_page_bookkeeping;
    case S::kAnnotationValue + kAfter:
      goto after_annotation_value;
    case S::kInsertMain + kAfter:
      goto after_insert_main;
    case S::kMarkerByte + kAfter:
      goto after_marker_byte;
    case S::kNoteOffset + kAfter:
      goto after_note_offset;
    case S::kCountSkip + kAfter:
      goto after_count_skip;
    case S::kCountByte + kAfter:
      goto after_count_byte;
    case S::kCountBack + kAfter:
      goto after_count_back;
    case S::kCountRewind + kAfter:
      goto after_count_rewind;
    case S::kUnit + kAfter:
      goto after_unit;
    case S::kLayOutAnnotation + kAfter:
      goto after_lay_out_annotation;
    case S::kGlyphRewind + kAfter:
      goto after_glyph_rewind;
    case S::kAnnotationCode + kAfter:
      goto after_annotation_code;
    case S::kAnnotationConvert + kAfter:
      goto after_annotation_convert;
    case S::kInsertAnnotation + kAfter:
      goto after_insert_annotation;
    case S::kTerminator + kAfter:
      goto after_terminator;
    case S::kUnitBack + kAfter:
      goto after_unit_back;
    case S::kRunEnd + kAfter:
      goto after_run_end;
    case S::kRunEndBack + kAfter:
      goto after_run_end_back;
    case S::kReturnModeObject + kAfter:
      goto after_return_mode_object;
    case S::kReturnContext + kAfter:
      goto after_return_context;
    case S::kReturnResume + kAfter:
      goto handler_done;
    case S::kAddByte + kAfter:
      goto after_add_byte;
    case S::kCommandWord + kAfter:
      goto after_command_word;
    case S::kCommandOffset + kAfter:
      goto after_command_offset;
    case S::kCommand + kAfter:
      goto handler_done;
    case S::kPassOffset + kAfter:
      goto after_pass_offset;
    case S::kPass + kAfter:
      goto handler_done;
    // A pc that is neither the entry nor a listed return address has no place to continue, so it
    // is reported together with the entry address.
    default:
      raise_unknown_resume_point(S::kEntry, ctx.pc);
  }

  // 1. The layout arrays, the end flag and the annotation value.
  F::kLayout.open(g);
  // Has to come before the first use of at(), which adds its offsets to fp.
  ctx.r(kFp) = ctx.r(kSp);
  ctx.r(kS2) = ctx.r(kA0);
  ctx.set_w(kS0, manager_word(M::kScriptData));
  ctx.set_w(kS1, manager_word(M::kFontObject));
  ctx.set_w(kA0, at(F::kCodes));
  ctx.r(kA1) = 0;
  ctx.set_w(kA2, F::kCodesSize);
  if (!g.call(Callee::kFill, S::kCodesFill)) return 0;
after_codes_fill:
  ctx.set_w(kA0, at(F::kAddedValues));
  ctx.r(kA1) = 0;
  ctx.set_w(kA2, F::kAddedValuesSize);
  if (!g.call(Callee::kFill, S::kAddedFill)) return 0;
after_added_fill:
  // No guest call happens inside this loop, so a plain C++ counter is enough here. Entry 0 is
  // overwritten in step 3; entries 1 and 2 keep these initial values unless the look-ahead sets
  // them to 0.
  for (std::uint32_t i = 0; i < 3; ++i) {
    g.store32(at(F::kFlags + 4 * i), g.load32(TextDriverData::kInitialFlags + 4 * i));
  }
  ctx.r(kS6) = 0;
  // Stays 0 when glyph output is off, because step 12 then skips the fetch, while step 14 still
  // passes this word to the annotation layout.
  g.store32(at(F::kAnnotationValue), 0);

  // 2. The character, past any fillers; an escape ends the text run.
main_read:
  // Reads a single byte as a test. Only when it is neither an escape nor a filler is it put back
  // and read again as the first half of a two-byte character.
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, S::kMainByte)) return 0;
after_main_byte:
  if (ctx.w(kV0) == ScriptText::kEscape) {
    // The escape byte stays consumed, so the next read starts at the control code behind it. With
    // the text mode flag cleared, the call ends with result 0 and places no character.
    g.store32(ctx.w(kS2) + M::kTextModeFlag, 0);
    ctx.r(kV0) = 0;
    goto leave;
  }
  if (ctx.w(kV0) == ScriptText::kFiller) {
    g.loop(S::kMainReadHead);
    goto main_read;
  }
  // Steps back over the byte just tested, so that the two-byte read below gets the whole code.
  script_arguments(ctx, kMinusOne);
  if (!g.call(ScriptMethod::kMove, S::kMainBack)) return 0;
after_main_back:
  script_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, S::kMainCode)) return 0;
after_main_code:
  ctx.set_w(kS3, ctx.w(kV0));

  // 3. Entry 0 of the flags: 1 unless the context object is the mode object.
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ManagerRoutine::kModeObject, S::kMainMode)) return 0;
after_main_mode:
  // The second call overwrites v0, so the first result waits in the frame. A C++ local would be
  // lost if the driver left and resumed between the two calls.
  g.store32(at(F::kModeProbe), ctx.w(kV0));
  if (!g.call(Callee::kContextObject, S::kMainContext)) return 0;
after_main_context:
  g.store32(at(F::kFlags), g.load32(at(F::kModeProbe)) != ctx.w(kV0) ? 1 : 0);

  // 4. The code to lay out in the character's place.
  ctx.set_w(kA0, manager_word(M::kPageRecord));
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = 0;
  if (!g.call(Callee::kConvert, S::kMainConvert)) return 0;
after_main_convert:
  // From here on s3 is the converted 16-bit code; the gate, the layout and the glyph insertion use
  // this one and not the code as read.
  ctx.set_w(kS3, ctx.w(kV0) & 0xFFFF);

  // 5. The speed gate: the whole character goes back until the permit flag is set.
  if (manager_word(M::kCharacterPermit) == 0 && ctx.w(kS3) != GlyphCaptureSites::kFullWidthSpace) {
    // Two bytes back is the character alone; fillers skipped before it stay consumed. The next
    // call then reads and converts the same character again. A full-width space goes through
    // without a permit.
    script_arguments(ctx, kMinusTwo);
    if (!g.call(ScriptMethod::kMove, S::kPutBack)) return 0;
  after_put_back:
    // Tells the caller that the character was held back; the other ways out through leave return
    // 0.
    ctx.set_w(kV0, 1);
    goto leave;
  }

  // 6. The reading state that the look-ahead must leave as it was.
  ctx.r(kA0) = ctx.r(kS0);
  // Everything is saved after the character was consumed, so the restore in step 8 puts the script
  // right behind it, where the next call has to go on.
  if (!g.call(ScriptMethod::kCurrentBlock, S::kSaveBlock)) return 0;
after_save_block:
  g.store32(at(F::kSavedBlock), ctx.w(kV0));
  // A move by 0 changes nothing and returns the present offset. The same trick is used for the
  // second read position and in two of the control code handlers.
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMove, S::kSaveOffset)) return 0;
after_save_offset:
  g.store32(at(F::kSavedOffset), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFontValueA, S::kSaveFontA)) return 0;
after_save_font_a:
  g.store32(at(F::kSavedFontA), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFontValueB, S::kSaveFontB)) return 0;
after_save_font_b:
  g.store32(at(F::kSavedFontB), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ManagerRoutine::kModeObject, S::kSaveMode)) return 0;
after_save_mode:
  g.store32(at(F::kSavedModeObject), ctx.w(kV0));
  // The three pointers tell the callee where to put the words of the record; step 8 hands back the
  // same three words by value.
  ctx.set_w(kA0, ctx.w(kS2) + M::kReturnPositionRecord);
  ctx.set_w(kA1, at(F::kReturnBlock));
  ctx.set_w(kA2, at(F::kReturnOffset));
  ctx.set_w(kA3, at(F::kReturnModeObject));
  if (!g.call(Callee::kCopyReturnPosition, S::kSaveReturn)) return 0;
after_save_return:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kProgressWord, S::kSaveProgress)) return 0;
after_save_progress:
  g.store32(at(F::kSavedProgressWord), ctx.w(kV0));
  // The look-ahead starts with a cleared progress word; the saved one goes back first thing in
  // step 8.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kClearProgressWord, S::kClearProgress)) return 0;
after_clear_progress:
  // Entry 0 belongs to the character being placed. Sums of the adding control code are recorded
  // only for the look-ahead characters, in entries 1 and 2.
  g.store32(at(F::kAddedValues), 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFontValueA, S::kFirstFontA)) return 0;
after_first_font_a:
  g.store32(at(F::kFontStateA), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFontValueB, S::kFirstFontB)) return 0;
after_first_font_b:
  g.store32(at(F::kFontStateB), ctx.w(kV0));
  ctx.r(kS5) = 0;
  // Counts the look-ahead characters found so far, 0 to 2, and also selects the entry that the
  // next one fills.
  ctx.r(kS4) = 0;

  // 7.1 The look-ahead characters, past fillers; an escape leads to its control codes.
look_ahead:
  // Also the way back in after control codes that ended with the resume code, so s4 and s5 must
  // keep their values here.
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, S::kLookByte)) return 0;
after_look_byte:
  if (ctx.w(kV0) == ScriptText::kFiller) {
    g.loop(S::kLookAheadHead);
    goto look_ahead;
  }
  if (ctx.w(kV0) == ScriptText::kEscape) goto control_loop;
  script_arguments(ctx, kMinusOne);
  if (!g.call(ScriptMethod::kMove, S::kLookBack)) return 0;
after_look_back:
  script_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, S::kLookCode)) return 0;
after_look_code:
  // The code is stored as read, without the conversion the main character goes through. With s4 =
  // 0 it goes to frame offset 24, its sum to 52, its A value to 84, its B value to 68 and its flag
  // to 36; with s4 = 1 the code goes to 26 and the words four bytes further on.
  g.store16(at(F::kLookAheadCodes + 2 * ctx.w(kS4)), static_cast<std::uint16_t>(ctx.w(kV0)));
  g.store32(at(F::kAddedValues + 4 + 4 * ctx.w(kS4)), ctx.w(kS5));
  // The sum belongs to the character just recorded, so the next one starts from 0 again.
  ctx.r(kS5) = 0;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFontValueA, S::kLookFontA)) return 0;
after_look_font_a:
  g.store32(at(F::kFontStateA + 4 + 4 * ctx.w(kS4)), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFontValueB, S::kLookFontB)) return 0;
after_look_font_b:
  g.store32(at(F::kFontStateB + 4 + 4 * ctx.w(kS4)), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ManagerRoutine::kModeObject, S::kLookMode)) return 0;
after_look_mode:
  g.store32(at(F::kModeProbe), ctx.w(kV0));
  if (!g.call(Callee::kContextObject, S::kLookContext)) return 0;
after_look_context:
  // Only the equal case writes. Otherwise the initial flag from step 1 stays, unlike entry 0,
  // which is written in both cases.
  if (g.load32(at(F::kModeProbe)) == ctx.w(kV0)) g.store32(at(F::kFlags + 4 + 4 * ctx.w(kS4)), 0);
  ctx.set_w(kS4, ctx.w(kS4) + 1);
  // Two characters are enough, since the layout arrays have three entries and the first is taken.
  // Reaching the limit goes straight to the restore without reading any more of the script.
  if (ctx.w(kS4) < 2) {
    g.loop(S::kLookAheadHead);
    goto look_ahead;
  }
  goto restore;

  // 7.3 Control codes, one after another, each through its handler.
control_loop:
  // Cleared for each code, so the mark tells whether this code's handler ended the run and not an
  // earlier one's.
  g.store32(at(F::kStopMark), 0);
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, S::kControlByte)) return 0;
after_control_byte:
  ctx.set_w(kS7, ctx.w(kV0));
  // Codes from the table's count upwards have no entry and are treated like those whose entry is
  // the operand-passing handler.
  if (static_cast<std::int32_t>(ctx.w(kS7)) >= TextDriverData::kHandlerCount) goto pass_operands;
  {
    // The table in guest memory holds code addresses. Six of them are the handlers translated at
    // the end of this routine and become jumps; for another address control leaves through the
    // indirect jump.
    const std::uint32_t handler = g.load32(TextDriverData::kHandlerTable + 4 * ctx.w(kS7));
    switch (handler) {
      case TextDriverHandler::kEndText:
        goto end_text;
      case TextDriverHandler::kStop:
        goto stop;
      case TextDriverHandler::kReturnPosition:
        goto return_position;
      case TextDriverHandler::kAddByte:
        goto add_byte;
      case TextDriverHandler::kCommand:
        goto command;
      case TextDriverHandler::kPassOperands:
        goto pass_operands;
      default:
        return g.tail_jump_indirect(handler, S::kHandlerJump);
    }
  }
handler_done:
  // The handlers lie past the routine's return, so their way back is a backward branch.
  g.loop(S::kHandlerDone);
  // Without the mark the next byte is again a control code, so one escape can lead a whole run of
  // them.
  if (g.load32(at(F::kStopMark)) == 0) {
    g.loop(S::kControlLoopHead);
    goto control_loop;
  }
  // Reached only once a handler has set the mark. The resume code means that characters follow, so
  // the look-ahead goes on with its count and sum kept; after another code it ends, perhaps with
  // fewer than two characters.
  if (ctx.w(kS7) == ControlCode::kResumeText) {
    g.loop(S::kLookAheadHead);
    goto look_ahead;
  }

  // 8. The reading state as it was before the look-ahead.
restore:
  // Both ways out of the look-ahead meet here. The handlers were really called while looking
  // ahead, so what they may have moved has to be put back before the layout, which would otherwise
  // work with the font values and mode of a later character.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(at(F::kSavedProgressWord)));
  if (!g.call(ScriptMethod::kSetProgressWord, S::kRestoreProgress)) return 0;
after_restore_progress:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(at(F::kSavedBlock)));
  ctx.set_w(kA2, g.load32(at(F::kSavedOffset)));
  if (!g.call(ScriptMethod::kMoveToBlock, S::kRestoreBlock)) return 0;
after_restore_block:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(at(F::kSavedFontA)));
  ctx.set_w(kA2, g.load32(at(F::kSavedFontB)));
  if (!g.call(Callee::kSetFontValues, S::kRestoreFont)) return 0;
after_restore_font:
  ctx.set_w(kA0, ctx.w(kS2) + M::kReturnPositionRecord);
  ctx.set_w(kA1, g.load32(at(F::kReturnBlock)));
  ctx.set_w(kA2, g.load32(at(F::kReturnOffset)));
  ctx.set_w(kA3, g.load32(at(F::kReturnModeObject)));
  if (!g.call(Callee::kSetReturnPosition, S::kRestoreReturn)) return 0;
after_restore_return:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(at(F::kSavedModeObject)));
  if (!g.call(ManagerRoutine::kSetModeObject, S::kRestoreMode)) return 0;
after_restore_mode:

  // 9. The layout, with the look-ahead characters only while the switch is on.
  g.store16(at(F::kCodes), static_cast<std::uint16_t>(ctx.w(kS3)));
  // The look-ahead has run either way; the switch only decides what the layout learns of it. When
  // off, the count is 1, the end flag is 0 and codes 1 and 2 keep the zeros from step 1.
  if (manager_word(M::kLookAheadSwitch) == 0) {
    ctx.set_w(kT2, 1);
    ctx.r(kT3) = 0;
  } else {
    g.store16(at(F::kCodes + 2), g.load16(at(F::kLookAheadCodes)));
    g.store16(at(F::kCodes + 4), g.load16(at(F::kLookAheadCodes + 2)));
    // The count includes the character being placed: two look-ahead characters give 3, and none,
    // when the text ends at once, gives 1. Both code slots are copied regardless, so this count is
    // what tells how many entries are filled.
    ctx.set_w(kT2, ctx.w(kS4) + 1);
    ctx.r(kT3) = ctx.r(kS6);
  }
  // Eight arguments, all in registers: a0 to a3, then t0 to t3 for the fifth to the eighth. The
  // count goes in t2 and the end flag in t3, set just above.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, at(F::kCodes));
  ctx.set_w(kA2, at(F::kFlags));
  ctx.set_w(kA3, at(F::kAddedValues));
  ctx.set_w(kT0, at(F::kFontStateA));
  ctx.set_w(kT1, at(F::kFontStateB));
  if (!g.call(Callee::kLayOut, S::kLayOut)) return 0;
after_lay_out:

  // 10. The page bookkeeping may stop the character here.
  ctx.set_w(kA0, manager_word(M::kPageRecord));
  if (!g.call(Callee::kPageActive, S::kPageActive)) return 0;
after_page_active:
  if (ctx.w(kV0) != 0) {
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kPageValue, S::kPageValue)) return 0;
  after_page_value:
    ctx.r(kA1) = ctx.r(kV0);
    ctx.set_w(kA0, manager_word(M::kPageRecord));
    if (!g.call(Callee::kPageBookkeeping, S::kPageBookkeeping)) return 0;
  after_page_bookkeeping:
    // The character was laid out and stays consumed, but it gets no glyph and no annotation. This
    // way out also comes before step 11, so the permit is left as it is.
    if (ctx.r(kV0) != 0) {
      ctx.r(kV0) = 0;
      goto leave;
    }
  }

  // 11. A set speed takes the permit back for the next character.
  if (manager_word(M::kFramesPerCharacter) != 0) g.store32(ctx.w(kS2) + M::kCharacterPermit, 0);

  // 12. The glyph.
  if (manager_word(M::kGlyphOutputFlag) != 0) {
    // The value is taken before the glyph goes in and kept in the frame for the annotation layout
    // in step 14.
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kAnnotationValue, S::kAnnotationValue)) return 0;
  after_annotation_value:
    g.store32(at(F::kAnnotationValue), ctx.w(kV0));
    ctx.r(kA0) = ctx.r(kS1);
    ctx.r(kA1) = ctx.r(kS3);
    if (!g.call(GlyphCaptureSites::kInsertA, S::kInsertMain)) return 0;
  }
after_insert_main:

  // 13. Without annotations the character is done.
  if (manager_word(M::kAnnotationFlag) == 0) {
    ctx.r(kV0) = 0;
    goto leave;
  }

  // 14. The annotation run at the second read position: past its opening marker, counted, read
  // into a buffer on the stack and laid out.
marker:
  // Bytes in front of the opening marker are read and dropped, so the offset noted below is that
  // of the first annotation code.
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kReadSecond, S::kMarkerByte)) return 0;
after_marker_byte:
  if (ctx.w(kV0) != ScriptText::kAnnotationOpen) {
    g.loop(S::kMarkerHead);
    goto marker;
  }
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMoveSecond, S::kNoteOffset)) return 0;
after_note_offset:
  g.store32(at(F::kNotedOffset), ctx.w(kV0));
  // The look-ahead is over, so s4, s5 and s7 are free to take their second meaning from here on.
  ctx.r(kS4) = 0;
count:
  // Steps over one two-byte code, then tests the byte behind it. The closing marker is first
  // looked for after a code, so the count is at least 1. Three codes take 6 bytes, and the marker
  // is then found as the seventh.
  script_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kMoveSecond, S::kCountSkip)) return 0;
after_count_skip:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kReadSecond, S::kCountByte)) return 0;
after_count_byte:
  ctx.set_w(kS4, ctx.w(kS4) + 1);
  if (ctx.w(kV0) != ScriptText::kAnnotationClose) {
    // The byte was the first half of the next code, so it goes back before that code is skipped.
    script_arguments(ctx, kMinusOne);
    if (!g.call(ScriptMethod::kMoveSecond, S::kCountBack)) return 0;
  after_count_back:
    g.loop(S::kCountHead);
    goto count;
  }
  script_arguments(ctx, g.load32(at(F::kNotedOffset)));
  if (!g.call(ScriptMethod::kSetSecond, S::kCountRewind)) return 0;
after_count_rewind:
  // Three codes need 6 bytes and get 16; nine need 18 and get 32. Whole quadwords keep sp aligned
  // for the calls made while the buffer exists. The size stays in s5 because the release must give
  // back exactly this amount.
  ctx.set_w(kS5, annotation_buffer_size(ctx.w(kS4)));
  g.reserve_frame(ctx.w(kS5));
  ctx.r(kS7) = 0;
unit:
  script_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kReadSecond, S::kUnit)) return 0;
after_unit:
  // The buffer starts at the lowered sp, while the frame's own words are still reached through fp.
  g.store16(g.sp() + 2 * ctx.w(kS7), static_cast<std::uint16_t>(ctx.w(kV0)));
  ctx.set_w(kS7, ctx.w(kS7) + 1);
  if (ctx.w(kS7) < ctx.w(kS4)) {
    g.loop(S::kUnitHead);
    goto unit;
  }
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.set_w(kA2, g.load32(at(F::kAnnotationValue)));
  ctx.r(kA3) = ctx.r(kS3);
  ctx.set_w(kT0, g.sp());
  if (!g.call(Callee::kLayOutAnnotation, S::kLayOutAnnotation)) return 0;
after_lay_out_annotation:
  // The buffer is given up as soon as the layout has used it; the glyph loop reads the codes from
  // the script a second time, after the rewind below.
  g.release_frame(ctx.w(kS5));
  script_arguments(ctx, g.load32(at(F::kNotedOffset)));
  if (!g.call(ScriptMethod::kSetSecond, S::kGlyphRewind)) return 0;
after_glyph_rewind:

  // 15. The annotation glyphs, up to the run's terminator; a 0x07 after it ends the annotations.
annotation_glyph:
  // Uses the read and insertion entries the glyph capture watches, unlike the plain reads that
  // filled the buffer.
  script_arguments(ctx, 2);
  if (!g.call(GlyphCaptureSites::kReadB, S::kAnnotationCode)) return 0;
after_annotation_code:
  ctx.set_w(kA0, manager_word(M::kPageRecord));
  ctx.r(kA1) = ctx.r(kV0);
  ctx.set_w(kA2, 1);
  if (!g.call(Callee::kConvert, S::kAnnotationConvert)) return 0;
after_annotation_convert:
  // With glyph output off the codes are still read and converted, so the second position moves on
  // just the same.
  if (manager_word(M::kGlyphOutputFlag) != 0) {
    ctx.r(kA0) = ctx.r(kS1);
    ctx.set_w(kA1, ctx.w(kV0) & 0xFFFF);
    if (!g.call(GlyphCaptureSites::kInsertB, S::kInsertAnnotation)) return 0;
  }
after_insert_annotation:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kReadSecond, S::kTerminator)) return 0;
after_terminator:
  // The same test as in the counting loop: after each code one byte is read, and unless it is the
  // closing marker it goes back as the first half of the next code.
  if (ctx.w(kV0) != ScriptText::kAnnotationClose) {
    script_arguments(ctx, kMinusOne);
    if (!g.call(ScriptMethod::kMoveSecond, S::kUnitBack)) return 0;
  after_unit_back:
    g.loop(S::kGlyphHead);
    goto annotation_glyph;
  }
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kReadSecond, S::kRunEnd)) return 0;
after_run_end:
  // The end code stays consumed and switches annotations off for the following characters. Another
  // byte goes back, so the next character's search for an opening marker starts with it.
  if (ctx.w(kV0) == ScriptText::kAnnotationsEnd) {
    g.store32(ctx.w(kS2) + M::kAnnotationFlag, 0);
  } else {
    script_arguments(ctx, kMinusOne);
    if (!g.call(ScriptMethod::kMoveSecond, S::kRunEndBack)) return 0;
  }
after_run_end_back:
  ctx.r(kV0) = 0;

leave:
  // Restores the saved registers, so it has to follow the release of the annotation buffer and
  // stay the last step before the return.
  F::kLayout.close(g);
  return g.ret();

  // The handlers of the control codes.
end_text:
  // Falls through into the stop handler. The end flag reaches the layout in t3, but only while the
  // look-ahead switch is on.
  ctx.set_w(kS6, 1);
stop:
  g.store32(at(F::kStopMark), 1);
  goto handler_done;

return_position:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ManagerRoutine::kModeObject, S::kReturnModeObject)) return 0;
after_return_mode_object:
  g.store32(at(F::kModeProbe), ctx.w(kV0));
  if (!g.call(Callee::kContextObject, S::kReturnContext)) return 0;
after_return_context:
  // Looks ahead past the return position only while the mode object is the context object;
  // otherwise the look-ahead ends here with the characters found so far.
  if (g.load32(at(F::kModeProbe)) != ctx.w(kV0)) goto stop;
  ctx.set_w(kA0, ctx.w(kS2) + M::kReturnPositionRecord);
  if (!g.call(Callee::kResumeReturnPosition, S::kReturnResume)) return 0;
  goto handler_done;

add_byte:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, S::kAddByte)) return 0;
after_add_byte:
  // Several adding codes before one character sum up: operands 3 and 5 give 8, which is recorded
  // with the next look-ahead character and then cleared.
  ctx.set_w(kS5, ctx.w(kS5) + ctx.w(kV0));
  goto handler_done;

command:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS7);
  if (!g.call(ManagerRoutine::kHandlerWord, S::kCommandWord)) return 0;
after_command_word:
  g.store32(at(F::kCommandHandlerWord), ctx.w(kV0));
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMove, S::kCommandOffset)) return 0;
after_command_offset:
  ctx.r(kA2) = ctx.r(kV0);
  ctx.set_w(kA1, g.load32(at(F::kCommandHandlerWord)));
  ctx.r(kA3) = ctx.r(kS7);
  // The mode object's first word points to its method table, and the method is taken from the slot
  // there. It gets the object, the handler word, the present script offset and the control code in
  // a0 to a3.
  ctx.set_w(kA0, manager_word(M::kModeObject));
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0)) + kModeCommandSlot));
  if (!g.call_indirect(ctx.w(kT9), S::kCommand)) return 0;
  goto handler_done;

pass_operands:
  // Hands the operand reader the present script offset and the control code, so that it can deal
  // with the operands before the next code is read.
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMove, S::kPassOffset)) return 0;
after_pass_offset:
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS7);
  if (!g.call(ManagerRoutine::kOperandReader, S::kPass)) return 0;
  goto handler_done;
}

// Sets the word tested in step 9. It makes no calls and needs no frame, so unlike the driver it
// has no resume points.
std::uint64_t guest_1126C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + ManagerRecord::kLookAheadSwitch, 1);
  return g.ret();
}

// After this the layout gets one character at a time, though the driver still reads ahead and
// restores its place.
std::uint64_t guest_1126D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + ManagerRecord::kLookAheadSwitch, 0);
  return g.ret();
}

// Enters the three routines under their guest start addresses. The driver's return addresses are
// not listed here; they are known only to its own switch.
void register_text_driver(TranslatedFunctionTable& table) {
  table.add(Site::kEntry, GuestTextDriver);
  table.add(0x1126C0, guest_1126C0);
  table.add(0x1126D0, guest_1126D0);
}

}  // namespace hq7
