/*
 * Serves the text-page routines by guest address: run_page_control_entry picks the case, and the
 * helpers work on records in guest memory, reached from the manager through its script data and
 * font object to the font's first pen. No state is kept here between calls. Text flows until
 * end_text_block or page_end installs a wait handler as the manager's mode object and shows a
 * mark; run_wait_handler then steps that wait until advance_requested agrees, puts the normal
 * handler back and hides the mark. The look-ahead routines, break_before_next_item and
 * centre_remaining_line, read on through the live script, so they save the read offset first and
 * must restore it.
 */
#include "script/page_control.h"

#include <algorithm>
#include <stdexcept>

#include "guest/button_sequence_record.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/guest_string.h"
#include "guest/label_record.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/page_record.h"
#include "guest/periodic_timer_record.h"
#include "script/choice_services.h"
#include "script/label_history_entry.h"
#include "script/page_control_label_read.h"
#include "script/registration_calls.h"
#include "script/script_data_record.h"

namespace hq7 {

namespace {

using M = ManagerRecord;

// The game routines the page routines run through the router.
struct Routine {
  // Script data: argument slot address; n script bytes as one big-endian value; move the read
  // pointer by a delta (0 answers the read offset); the read offset; the label variable entry and
  // the name of a label ID; jumps to a named label or a label ID; bit 31 of the current label.
  static constexpr std::uint32_t kArgumentSlot = 0x10D3D0;
  static constexpr std::uint32_t kReadBytes = 0x10D5D8;
  static constexpr std::uint32_t kSkipBytes = 0x10D610;
  // Takes the offset that kSkipBytes answered for a delta of 0. The two calls form the save and
  // restore pair around each look-ahead.
  static constexpr std::uint32_t kSetReadOffset = 0x10D700;
  static constexpr std::uint32_t kLabelVariableEntry = 0x10E630;
  static constexpr std::uint32_t kLabelName = 0x10FA68;
  static constexpr std::uint32_t kJumpToNamedLabel = 0x10DB48;
  static constexpr std::uint32_t kJumpToLabel = 0x10DAF0;
  static constexpr std::uint32_t kMarkCurrentLabel = 0x10EDC0;
  // Reads over the operands of a script item.
  static constexpr std::uint32_t kSkipItem = 0x111738;
  // The script back where the pending return record saved it; the auto-advance reload.
  static constexpr std::uint32_t kReturnToRecord = 0x11A5C8;
  static constexpr std::uint32_t kReloadAutoAdvance = 0x115CD8;
  // The pen moved by (dx, dy), or set to (x, y).
  static constexpr std::uint32_t kMovePen = 0x16A8C8;
  static constexpr std::uint32_t kSetPen = 0x16A950;
  // The advance width of a two-byte character unit.
  static constexpr std::uint32_t kUnitWidth = 0x16B910;
  static constexpr std::uint32_t kRandomInteger = 0x17AA28;
  static constexpr std::uint32_t kCheckpointWriter = 0x104E10;
};

// Script bytes that the fit check and the centring read.
struct ScriptCode {
  static constexpr std::uint32_t kCharacterRun = 2;
  static constexpr std::uint32_t kRunEnd = 3;
  // Skipped inside a run.
  static constexpr std::uint32_t kRunFiller = 0x21;
  // Codes 13 to 17 insert the text of argument slot 0, 1, 4, 2 and 3.
  static constexpr std::uint32_t kFirstInsertedName = 13;
  static constexpr std::uint32_t kLastInsertedName = 17;
  // Indexed by code minus 13, so the order matters: code 15 gives index 2 and therefore slot 4,
  // while code 16 gives slot 2.
  static constexpr std::array<std::uint32_t, 5> kInsertedNameSlots = {0, 1, 4, 2, 3};
  // Codes whose command object the fit check hands to the input handler.
  static constexpr std::array<std::uint32_t, 3> kHandlerCodes = {66, 67, 76};
  // Codes that widen the next item by one operand byte or by a two-byte operand.
  static constexpr std::uint32_t kWidenByByte = 70;
  static constexpr std::uint32_t kWidenByWord = 77;
  // Codes at which the fit check and the centring stop.
  static constexpr std::array<std::uint32_t, 9> kFitStops = {4,   9,   26,  101, 102,
                                                             106, 107, 108, 133};
  // This differs from the fit stops on purpose of use: 11 and 27 end a line for centring but are
  // merely skipped by the fit check, while 9, 101, 102 and 108 end the fit check but are skipped
  // here.
  static constexpr std::array<std::uint32_t, 7> kCentreStops = {4, 11, 26, 27, 106, 107, 133};
  // The wait code of a line wait that shows no mark.
  static constexpr std::uint64_t kSilentWait = 12;
};

// The byte offset of the input handler's method that the fit check calls.
constexpr std::uint32_t kHandlerItemMethod = 8;
// A pen getter's value that leaves the pen's size or kind as it is.
constexpr std::int32_t kKeepPenValue = 255;
// Marks stand this far below the pen; a mark after the pen stands kMarkGap to its right and needs
// kMarkRoom before the right edge.
constexpr std::int32_t kMarkDrop = 6;
constexpr std::int32_t kMarkGap = 4;
// Counted from the pen itself, not from the mark's place after the gap.
constexpr std::int32_t kMarkRoom = 28;
// A line limit jumps once the line count reaches this.
constexpr std::int64_t kLineLimitCount = 5;

// Pad buttons that spoil a button sequence when they are not its next button.
constexpr std::uint32_t kSpoilingButtons = 0xFF09;

// The one word the page routines read of two records: the live word of the pending return
// record (manager +48) and the checkpoint hold of the readback context (manager +4).
constexpr std::uint32_t kReturnRecordLive = 0;
constexpr std::uint32_t kReadbackCheckpointHold = 4;

// Routed calls answer 64-bit register values; addresses and counts are taken from the low 32 bits.
std::uint32_t low_word(std::uint64_t value) { return static_cast<std::uint32_t>(value); }
std::int32_t signed_word(std::uint32_t value) { return static_cast<std::int32_t>(value); }
// Widens a 32-bit word as a signed value for a 64-bit argument: 0xFFFFFFFF becomes
// 0xFFFFFFFFFFFFFFFF, which is still -1 to the routine that receives it, not 4294967295.
std::uint64_t sign_extend(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(signed_word(value)));
}
// Two's-complement sums, as the game's 32-bit arithmetic gives them.
std::int32_t add(std::int32_t a, std::int32_t b) {
  // The sum is formed unsigned because signed overflow is undefined in C++. 0x7FFFFFFF + 1 thus
  // wraps to -2147483648.
  return signed_word(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t subtract(std::int32_t a, std::int32_t b) {
  return signed_word(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

template <std::size_t N>
bool contains(const std::array<std::uint32_t, N>& codes, std::uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Asks the game's getter through the router on each use; nothing here caches the manager's
// address.
std::uint32_t manager_of(const RoutedCall& call) {
  return low_word(call.route(ManagerOps::kManagerGetter));
}

std::uint32_t script_data_of(const RoutedCall& call, std::uint32_t manager) {
  return call.ram.load32(manager + M::kScriptData);
}

// Each read moves the script's read pointer past the bytes it returns, so the order of the calls
// is the order of the bytes. A caller that only looks ahead has to put the offset back.
std::uint32_t read_script(const RoutedCall& call, std::uint32_t script_data, std::uint32_t bytes) {
  return low_word(call.route(Routine::kReadBytes, script_data, bytes));
}

std::int32_t unit_width(const RoutedCall& call, std::uint32_t font, std::uint32_t code) {
  return signed_word(low_word(call.route(Routine::kUnitWidth, font, code)));
}

// The first pen's character spacing.
std::int32_t letter_spacing(GuestRam& ram, std::uint32_t font) {
  return signed_word(
      ram.load32(ram.load32(font + FontObject::kFirstPen) + FontPen::kLetterSpacing));
}

// The guest address of the argument text that an inserted-name code inserts.
std::uint32_t inserted_name(const RoutedCall& call, std::uint32_t script_data, std::uint32_t code) {
  const std::uint32_t slot = ScriptCode::kInsertedNameSlots[code - ScriptCode::kFirstInsertedName];
  return low_word(call.route(Routine::kArgumentSlot, script_data, slot));
}

bool inserts_name(std::uint32_t code) {
  return code >= ScriptCode::kFirstInsertedName && code <= ScriptCode::kLastInsertedName;
}

// The handler object of a singleton word, created by its getter while the word is 0.
std::uint32_t handler_object(const RoutedCall& call, std::uint32_t word, std::uint32_t getter) {
  const std::uint32_t object = call.ram.load32(word);
  if (object != 0) return object;
  return low_word(call.route(getter, 0, 0, 0, 0, call.services()));
}

// Replaces the manager's mode object, which is how a wait starts and ends. The earlier handler is
// not saved, so leaving a wait installs the normal handler by name.
void install_handler(const RoutedCall& call, std::uint32_t manager, std::uint32_t word,
                     std::uint32_t getter) {
  call.ram.store32(manager + M::kModeObject, handler_object(call, word, getter));
}

// The newly pressed buttons of pad 0, none while another owner has the input.
std::uint32_t pad_edges(GuestRam& ram) {
  // While the input has another owner the function returns before take_pad_edges, so the pad
  // records are not touched.
  if (ram.load32(kInputOwnerWord) != 0) return 0;
  return take_pad_edges(ram, kPadRecords);
}

// Places the mark straight below the pen. Unlike show_pen_mark it adds no gap to the right and
// does not start a new line near the right edge.
void show_mark_at_pen(const RoutedCall& call, std::uint32_t mark) {
  const std::uint32_t font = call.ram.load32(CursorSprite::kFontObjectWord);
  const std::int32_t x = call_formatter_getter(call, font, FontPen::kXSlot);
  const std::int32_t y = call_formatter_getter(call, font, FontPen::kYSlot);
  show_text_mark(call.ram, mark, x, add(y, kMarkDrop));
}

// Returns 1 when the page wait has been set up and 0 when the label record is armed. In the second
// case the line break may already have been made, but no handler is installed and no mark is
// shown.
std::uint64_t page_end(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t manager = manager_of(call);
  const std::uint32_t pending_jump = ram.load32(manager + M::kLabelRecord);
  break_before_next_item(call, manager);
  if (ram.load32(pending_jump + LabelRecord::kArmed) != 0) return 0;
  if (ram.load32(manager + M::kAutoAdvanceActive) != 0) {
    // Each page starts with the full countdown; otherwise the wait would go on from what the
    // previous one left.
    ram.store32(manager + M::kAutoAdvanceCountdown, ram.load32(manager + M::kAutoAdvanceReload));
  }
  install_handler(call, manager, PageInputHandlers::kPageWaitWord,
                  PageInputHandlers::kPageWaitGetter);
  show_mark_at_pen(call, CursorSprite::kPageEndMark);
  return 1;
}

// Marks the label that the script data names as current, with no checkpoint requested and no
// skipping of repeats.
void mark_current_label_read(const RoutedCall& call) {
  const std::uint32_t script_data = script_data_of(call, manager_of(call));
  const std::uint32_t label = call.ram.load32(script_data + ScriptDataRecord::kCurrentLabel);
  mark_label_read(call, script_data, sign_extend(label), 0, 0);
}

// Tries the possible ends of a block in a fixed order: the line-limit jump, then the live return
// record, then an ordinary line wait. The first two move the script elsewhere and return 0 before
// the label is marked read. The last returns 1, even when begin_line_wait takes the script to a
// return label or the wait code is silent.
std::uint64_t end_text_block(const RoutedCall& call, std::uint64_t wait_code) {
  GuestRam& ram = call.ram;
  const std::uint32_t first = manager_of(call);
  if (ram.load32(first + M::kTextModeSecondFlag) != 0) {
    call.route(Routine::kMarkCurrentLabel, script_data_of(call, first));
  }
  const std::uint32_t manager = manager_of(call);
  const std::uint32_t line_limit = ram.load32(manager + M::kPageRecord);
  const std::uint32_t return_record = ram.load32(manager + M::kScriptReturnRecord);
  if (ram.load32(line_limit + PageRecord::kArmed) != 0 &&
      apply_line_limit_jump(call, manager, line_limit, kLineLimitCount) != 0) {
    return 0;
  }
  if (ram.load32(return_record + kReturnRecordLive) != 0) {
    call.route(Routine::kReturnToRecord, return_record, 0, 0, 0, call.services());
    return 0;
  }
  if (ram.load32(manager + M::kAutoAdvanceActive) != 0) {
    call.route(Routine::kReloadAutoAdvance, manager + M::kAutoAdvanceInterval);
  }
  mark_current_label_read(call);
  begin_line_wait(call, manager, wait_code);
  return 1;
}

void new_line(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t manager = manager_of(call);
  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  start_new_line(call, font);
  const std::uint32_t line_limit = ram.load32(manager + M::kPageRecord);
  if (ram.load32(line_limit + PageRecord::kArmed) != 0) {
    // Runs after start_new_line, so the counter already includes the new line: the fifth new line
    // since the counter was 0 brings it to 5 and lets a pending limit jump.
    apply_line_limit_jump(call, manager, line_limit,
                          signed_word(ram.load32(font + FontObject::kLineCounter)));
  }
}

void register_progress_of(const RoutedCall& call, std::uint32_t name) {
  // The callbacks object lives on this stack frame and is passed by address, so it is valid only
  // while run_register_progress runs.
  PageSourceCallbacks callbacks(call.services());
  run_register_progress(call.dispatcher, call.ram, name, &callbacks);
}

// The questions and steps of marking a label read, over the router and guest memory.
class RoutedLabelRead final : public LabelReadSteps {
 public:
  RoutedLabelRead(const RoutedCall& call, std::uint32_t script_data, std::uint32_t name)
      : call_(call), ram_(call.ram), script_data_(script_data), name_(name) {}

  bool registration_enabled() override { return word(ScriptDataRecord::kProgressEnabled) != 0; }
  bool repeats_last_registration() override {
    const std::uint32_t last = word(ScriptDataRecord::kLastRegisteredName);
    // A stored address of 0 means no name has been registered yet. Otherwise the text is compared,
    // not the address, so the same name held at two places still counts as a repeat.
    return last != 0 && guest_strcmp(ram_, name_, last) == 0;
  }
  bool registration_forced() override { return word(ScriptDataRecord::kForceRegistration) != 0; }
  // Changes the answers of two questions above: afterwards this name counts as a repeat and
  // registration is no longer forced. Those questions therefore have to be asked before this step.
  void note_registration() override {
    ram_.store32(script_data_ + ScriptDataRecord::kLastRegisteredName, name_);
    ram_.store32(script_data_ + ScriptDataRecord::kForceRegistration, 0);
  }
  void register_progress() override { register_progress_of(call_, name_); }
  bool checkpoint_held() override {
    const std::uint32_t context = ram_.load32(manager_of(call_) + M::kReadbackContext);
    return ram_.load32(context + kReadbackCheckpointHold) != 0;
  }
  bool script_nested() override { return word(ScriptDataRecord::kSaveDepth) != 0; }
  void write_checkpoint() override {
    call_.route(Routine::kCheckpointWriter, 0, 0, 0, 0, call_.services());
  }

 private:
  // Reads guest memory anew for each question, so a change made by an earlier step or routed call
  // is seen.
  std::uint32_t word(std::uint32_t offset) { return ram_.load32(script_data_ + offset); }

  // Held by reference, so the object must not outlive the call being served. mark_label_read keeps
  // it on its own stack for that reason.
  const RoutedCall& call_;
  GuestRam& ram_;
  std::uint32_t script_data_;
  std::uint32_t name_;
};

// The line wait's step of the button sequence; returns the pad with the advance buttons added
// when the sequence ended.
std::uint32_t step_button_sequence(const RoutedCall& call, std::uint32_t manager,
                                   std::uint32_t sequence, std::uint32_t pad) {
  GuestRam& ram = call.ram;
  const std::uint32_t pressed = pad_edges(ram);
  const std::uint32_t step = ram.load8(sequence + ButtonSequenceRecord::kStep);
  // A step at kLength means the sequence was spoiled earlier. It stays active but can no longer be
  // completed, and the pad passes through unchanged; the test also keeps the mask lookup below
  // within the sequence.
  if (step >= ButtonSequenceRecord::kLength) return pad;
  if (ram.load32(manager + M::kAutoAdvanceActive) != 0) {
    // Auto-advance plays the sequence by chance: the completed word is set only when the random
    // routine, given 0 and 1, answers 0. Either way the sequence ends and the wait is told to
    // advance.
    if (call.route(Routine::kRandomInteger, 0, 1, 0, 0, call.services()) == 0) {
      ram.store16(ButtonSequenceRecord::kCompletedWord, 1);
    }
    ram.store32(sequence + ButtonSequenceRecord::kActive, 0);
    return pad | kAdvanceButtons;
  }
  // One step advances by at most one button. If the mask shares any bit with the new presses the
  // step counts, even when other buttons were pressed with it.
  if ((pressed & ram.load16(ButtonSequenceRecord::mask(step))) != 0) {
    const std::uint32_t next = step + 1;
    ram.store8(sequence + ButtonSequenceRecord::kStep, static_cast<std::uint8_t>(next));
    if (next == ButtonSequenceRecord::kLength) {
      ram.store32(sequence + ButtonSequenceRecord::kActive, 0);
      ram.store16(ButtonSequenceRecord::kCompletedWord, 1);
      // The advance buttons are added so that advance_requested sees the last button of the
      // sequence as a request to go on, whichever button it was.
      return pad | kAdvanceButtons;
    }
  } else if ((pressed & kSpoilingButtons) != 0) {
    // Only buttons in the spoiling set do this; others leave the step where it was. The advance
    // buttons belong to the set (0x2100 & 0xFF09 is 0x2100), so pressing one out of turn spoils
    // the sequence and, being still in the pad value, can also end the wait.
    ram.store8(sequence + ButtonSequenceRecord::kStep, ButtonSequenceRecord::kLength);
  }
  return pad;
}

}  // namespace

bool is_page_control_entry(std::uint32_t address) {
  // The binary search needs kPageControlEntries in ascending address order; the static_assert
  // beside the table stops the build if a new entry is put out of place.
  return std::binary_search(kPageControlEntries.begin(), kPageControlEntries.end(), address);
}

std::int32_t call_formatter_getter(const RoutedCall& call, std::uint32_t font, std::uint32_t slot) {
  GuestRam& ram = call.ram;
  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  // Follows the game's own virtual call: the pen's class word leads to a table of routine
  // addresses, and the slot is a byte offset into it.
  const std::uint32_t getter = ram.load32(ram.load32(pen + FontPen::kClass) + slot);
  // Any slot other than x, y and size is held to the kind getter.
  std::uint32_t expected = FontPen::kGetKind;
  if (slot == FontPen::kXSlot) expected = FontPen::kGetX;
  if (slot == FontPen::kYSlot) expected = FontPen::kGetY;
  if (slot == FontPen::kSizeSlot) expected = FontPen::kGetSize;
  // Refuses a pen whose class has a different getter in this slot, before anything is routed, so
  // no unexpected routine address is run.
  if (getter != expected) throw std::runtime_error(kUnsupportedFormatterGetterMessage);
  return signed_word(low_word(call.route(getter, pen)));
}

void show_text_mark(GuestRam& ram, std::uint32_t mark, std::int32_t x, std::int32_t y) {
  const std::uint32_t sprite = CursorSprite::at(mark);
  // The sprite stores its place as single-precision bit patterns, so the integers are converted
  // before they are written as words.
  const std::uint32_t fx = EeScalarArithmetic::int_to_single(x);
  const std::uint32_t fy = EeScalarArithmetic::int_to_single(y);
  ram.store32(sprite + CursorSprite::kShown, 1);
  ram.store32(sprite + CursorSprite::kHeldByInputMode, 0);
  ram.store32(sprite + CursorSprite::kPositionX, fx);
  ram.store32(sprite + CursorSprite::kPositionY, fy);
  // The target equals the position, so a newly shown mark has no distance to travel from where it
  // last stood.
  ram.store32(sprite + CursorSprite::kTargetX, fx);
  ram.store32(sprite + CursorSprite::kTargetY, fy);
  // The frame and its ticks restart, so the mark's animation begins from its first frame each time
  // it is shown.
  ram.store32(sprite + CursorSprite::kFrameIndex, 0);
  ram.store32(sprite + CursorSprite::kFrameTicks, 0);
  for (std::uint32_t i = 0; i < CursorSprite::kShowByteCount; ++i) {
    ram.store8(sprite + CursorSprite::kShowBytes + i, CursorSprite::kShowByteValue);
  }
  ram.store32(sprite + CursorSprite::kUpdateRoutine, CursorSprite::kNativeUpdate);
  ram.store32(sprite + CursorSprite::kSecondRoutine, CursorSprite::kShownSecondRoutine);
}

void hide_text_mark(GuestRam& ram, std::uint32_t mark) {
  const std::uint32_t sprite = CursorSprite::at(mark);
  ram.store32(sprite + CursorSprite::kHeldByInputMode, 0);
  ram.store32(sprite + CursorSprite::kShown, 0);
}

void show_pen_mark(const RoutedCall& call, std::uint32_t mark) {
  const std::uint32_t font = call.ram.load32(CursorSprite::kFontObjectWord);
  std::int32_t x = call_formatter_getter(call, font, FontPen::kXSlot);
  std::int32_t y = call_formatter_getter(call, font, FontPen::kYSlot);
  if (mark != 0) {
    // With a right limit of 400, a pen at 372 needs 372 + 28 = 400 and stays on its line, the mark
    // standing at 376. A pen at 373 needs 401 and starts a new line first.
    if (signed_word(call.ram.load32(font + FontObject::kRightLimit)) < add(x, kMarkRoom)) {
      start_new_line(call, font);
      // start_new_line has moved the pen, so both coordinates are read again; the old ones would
      // put the mark on the line just left.
      x = call_formatter_getter(call, font, FontPen::kXSlot);
      y = call_formatter_getter(call, font, FontPen::kYSlot);
    }
    x = add(x, kMarkGap);
  }
  show_text_mark(call.ram, mark, x, add(y, kMarkDrop));
}

// Sets x to the left margin and moves y down by the pen size plus the line spacing: from y 100
// with size 24 and spacing 6 the pen goes to 130. It does not check the line limit; new_line does
// that after calling it.
void start_new_line(const RoutedCall& call, std::uint32_t font) {
  GuestRam& ram = call.ram;
  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  ram.store32(pen + FontPen::kX, ram.load32(font + FontObject::kLeftMargin));
  const std::int32_t size = call_formatter_getter(call, font, FontPen::kSizeSlot);
  const std::int32_t y = add(add(size, signed_word(ram.load32(pen + FontPen::kY))),
                             signed_word(ram.load32(pen + FontPen::kLineSpacing)));
  ram.store32(pen + FontPen::kY, static_cast<std::uint32_t>(y));
  ram.store32(font + FontObject::kLineCounter, ram.load32(font + FontObject::kLineCounter) + 1);
}

// Looks ahead item by item until something decides a width: a character, an inserted name or a
// stop code. It then restores the read offset and the pen, and only after that compares the width
// with the right limit.
void break_before_next_item(const RoutedCall& call, std::uint32_t manager) {
  GuestRam& ram = call.ram;
  const std::uint32_t script_data = script_data_of(call, manager);
  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  // A move by 0 changes nothing and answers the current offset, which is kept for the restore
  // after the loop.
  const std::uint64_t saved = call.route(Routine::kSkipBytes, script_data, 0);
  // Kind and size are taken before the loop because the handler methods and skipped items run game
  // code that may change the pen.
  const std::int32_t kind = call_formatter_getter(call, font, FontPen::kKindSlot);
  std::int32_t size = call_formatter_getter(call, font, FontPen::kSizeSlot);
  std::int32_t extra = 0;
  std::int32_t width = 0;
  for (bool measured = false; !measured;) {
    const std::uint32_t code = read_script(call, script_data, 1);
    if (code == ScriptCode::kCharacterRun) {
      while (read_script(call, script_data, 1) == ScriptCode::kRunFiller) {
      }
      // The filler loop has consumed the first byte that is not filler, so the pointer goes back
      // by one before the whole unit is read. For run bytes 0x21 0x21 0x41 0x42 the loop stops
      // after 0x41, and the two-byte read gives 0x4142.
      call.route(Routine::kSkipBytes, script_data, sign_extend(0xFFFFFFFF));
      width = unit_width(call, font, read_script(call, script_data, 2));
      measured = true;
    } else if (contains(ScriptCode::kFitStops, code)) {
      // The collected widening is used only here, where no text follows before the stop. If no
      // code 70 or 77 came first the width is 0 and no line is broken.
      width = extra;
      measured = true;
    } else if (inserts_name(code)) {
      const std::uint32_t name = inserted_name(call, script_data, code);
      // Joins the first two bytes of the name, high byte first: 0x82 and 0xA0 give the unit
      // 0x82A0. Only this first unit has to fit, not the whole name.
      const std::uint32_t unit = (std::uint32_t{ram.load8(name)} << 8) | ram.load8(name + 1);
      width = add(unit_width(call, font, unit), letter_spacing(ram, font));
      measured = true;
    } else if (contains(ScriptCode::kHandlerCodes, code)) {
      // The table holds one 4-byte word per code, so code 66 is read at byte offset 264.
      const std::uint32_t command = ram.load32(manager + M::kControlCodeHandlers + 4 * code);
      const std::uint32_t handler = ram.load32(manager + M::kModeObject);
      // The handler's first word points to its class record, which holds the method's address. The
      // handler is whichever mode object is installed at this moment.
      const std::uint32_t method = ram.load32(ram.load32(handler) + kHandlerItemMethod);
      call.route(method, handler, sign_extend(command), 0, code, call.services());
    } else if (code == ScriptCode::kWidenByByte) {
      extra = add(extra, signed_word(read_script(call, script_data, 1)));
    } else if (code == ScriptCode::kWidenByWord) {
      extra = add(extra, signed_word(read_script(call, script_data, 2)));
    } else {
      // Other items produce no width here; skipping their operands brings the read pointer to the
      // next item code. Without it operand bytes would be taken for codes.
      call.route(Routine::kSkipItem, manager, 0, code, 0, call.services());
    }
  }
  // The script must continue at the item just measured, so the offset goes back before anything
  // else is done.
  call.route(Routine::kSetReadOffset, script_data, saved);

  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  if (kind != kKeepPenValue) ram.store32(pen + FontPen::kKind, static_cast<std::uint32_t>(kind));
  // A saved size of 0 is replaced by the font descriptor's default, since start_new_line would
  // otherwise move down by the line spacing alone.
  if (size == 0) {
    size = signed_word(
        ram.load32(ram.load32(FontDescriptor::kBaseWord) + FontDescriptor::kDefaultSize));
  }
  if (size != kKeepPenValue) ram.store32(pen + FontPen::kSize, static_cast<std::uint32_t>(size));
  // An item that ends exactly on the limit still fits: with a limit of 400 and the pen at 380,
  // width 20 stays and width 21 starts a new line. The pen is restored first because
  // start_new_line uses its size.
  if (width > 0 && signed_word(ram.load32(font + FontObject::kRightLimit)) <
                       add(call_formatter_getter(call, font, FontPen::kXSlot), width)) {
    start_new_line(call, font);
  }
}

// Adds up the widths of the items up to a stop code, or until they exceed the room, then moves the
// pen right by half of what is left. Nothing is drawn and the script is read again from the saved
// offset.
void centre_remaining_line(const RoutedCall& call, std::uint32_t manager) {
  GuestRam& ram = call.ram;
  const std::uint32_t script_data = script_data_of(call, manager);
  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  const std::uint64_t saved = call.route(Routine::kSkipBytes, script_data, 0);
  // The limit's own column counts as room: a limit of 400 with the pen at 101 gives 400 - 101 + 1
  // = 300.
  const std::int32_t room = add(subtract(signed_word(ram.load32(font + FontObject::kRightLimit)),
                                         call_formatter_getter(call, font, FontPen::kXSlot)),
                                1);
  std::int32_t sum = 0;
  bool stop = false;
  do {
    const std::uint32_t code = read_script(call, script_data, 1);
    const std::int32_t spacing = letter_spacing(ram, font);
    if (code == ScriptCode::kCharacterRun) {
      for (std::uint32_t first;
           (first = read_script(call, script_data, 1)) != ScriptCode::kRunEnd;) {
        // Filler is a single byte, so it is dropped before a pair is formed; joining it with the
        // next byte would shift every later unit by one.
        if (first == ScriptCode::kRunFiller) continue;
        const std::uint32_t unit = (first << 8) | read_script(call, script_data, 1);
        sum = add(sum, add(spacing, unit_width(call, font, unit)));
      }
    } else if (inserts_name(code)) {
      const std::uint32_t name = inserted_name(call, script_data, code);
      const std::uint32_t length = guest_strlen(ram, name);
      // Only the second byte of each two-byte unit is measured.
      for (std::uint32_t i = 0; i < length; i += 2) {
        sum = add(sum, add(spacing, unit_width(call, font, ram.load8(name + i + 1))));
      }
    } else if (contains(ScriptCode::kCentreStops, code)) {
      stop = true;
    } else {
      call.route(Routine::kSkipItem, manager, 0, code, 0, call.services());
    }
    // Each unit of a run added its spacing, but the gaps lie between units. Three units 20 wide
    // with spacing 2 add 66, and this brings the run to 64.
    sum = subtract(sum, letter_spacing(ram, font));
  } while (!stop && !(room < sum));
  call.route(Routine::kSetReadOffset, script_data, saved);
  const std::int32_t free_room = subtract(room, sum);
  // Text wider than the room leaves the pen where it is. The read offset has already been
  // restored, so this early return is complete.
  if (free_room < 0) return;
  // Halving drops the odd unit: room 300 and text 179 leave 121, and the pen moves by 60.
  call.route(Routine::kMovePen, font, sign_extend(static_cast<std::uint32_t>(free_room / 2)), 0, 0,
             call.services());
}

std::uint64_t apply_line_limit_jump(const RoutedCall& call, std::uint32_t manager,
                                    std::uint32_t record, std::int64_t lines) {
  GuestRam& ram = call.ram;
  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  // All three conditions are needed: the limit armed, at least five lines and a jump still
  // pending. They are tested before any write, so a refusal leaves the records as they were.
  if (ram.load32(record + PageRecord::kArmed) == 0 || lines < kLineLimitCount ||
      ram.load32(record + PageRecord::kPending) == 0) {
    return 0;
  }
  // Text already on the line puts the pen right of the margin, so the target label starts on a
  // fresh line. A pen at the margin is left there, and no empty line is added.
  if (signed_word(ram.load32(font + FontObject::kLeftMargin)) <
      call_formatter_getter(call, font, FontPen::kXSlot)) {
    start_new_line(call, font);
  }
  ram.store32(manager + M::kTextSkipFlag, 0);
  ram.store32(manager + M::kTextModeFlag, 0);
  // Cleared before the jump is routed, so this limit jumps once and a call made during the jump
  // finds nothing pending.
  ram.store32(record + PageRecord::kPending, 0);
  ram.store32(PageControlWords::kLineLimitJumped, 1);
  call.route(Routine::kJumpToNamedLabel, script_data_of(call, manager),
             sign_extend(ram.load32(record + PageRecord::kJumpBlock)),
             sign_extend(ram.load32(record + PageRecord::kJumpLabelName)), 0, call.services());
  return 1;
}

void mark_label_read(const RoutedCall& call, std::uint32_t script_data, std::uint64_t label,
                     std::uint64_t checkpoint_requested, std::uint64_t skip_repeat) {
  GuestRam& ram = call.ram;
  const std::uint32_t word = low_word(call.route(Routine::kLabelVariableEntry, script_data, label));
  const std::uint32_t name = low_word(call.route(Routine::kLabelName, script_data, label));
  // The label's word gains the mark by OR, keeping its other bits. This happens before the
  // decision and does not depend on whether progress is registered or a checkpoint is written.
  ram.store32(word, ram.load32(word) | LabelHistoryEntry::kLeft);
  RoutedLabelRead steps(call, script_data, name);
  decide_label_read(steps, checkpoint_requested != 0, skip_repeat != 0);
}

void begin_line_wait(const RoutedCall& call, std::uint32_t manager, std::uint64_t code) {
  GuestRam& ram = call.ram;
  const std::uint32_t label_record = ram.load32(manager + M::kLabelRecord);
  // An armed label record takes precedence over the wait code: even the silent code 12 leads to
  // the jump, and neither handler nor mark is set up.
  if (ram.load32(label_record + LabelRecord::kArmed) != 0) {
    call.route(Routine::kJumpToLabel, script_data_of(call, manager),
               sign_extend(ram.load32(label_record + LabelRecord::kReturnBlock)),
               sign_extend(ram.load32(label_record + LabelRecord::kReturnLabel)), 0,
               call.services());
    return;
  }
  // Leaves the current mode object installed, so with this code no line wait is started here.
  if (code == ScriptCode::kSilentWait) return;
  install_handler(call, manager, PageInputHandlers::kLineWaitWord,
                  PageInputHandlers::kLineWaitGetter);
  show_pen_mark(call, CursorSprite::kLineWaitMark);
}

void clear_text_page(const RoutedCall& call, std::uint32_t manager) {
  GuestRam& ram = call.ram;
  SourceServices* const services = call.services();
  // The backend is optional: both the services and their text backend may be null. When present it
  // finishes its text before the glyph lists are emptied.
  if (services != nullptr && services->text_backend != nullptr) services->text_backend->finish();
  ram.store32(manager + M::kWaitRecord, 0);
  ram.store32(manager + M::kWaitFrames, 0);
  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  const std::uint32_t alpha = ram.load32(PageControlWords::kPageClearAlpha);
  const std::array<std::uint32_t, 2> lists = {ram.load32(font + FontObject::kFirstList),
                                              ram.load32(font + FontObject::kSecondList)};
  for (const std::uint32_t list : lists) ram.store32(list + GlyphList::kAlpha, alpha);
  for (const std::uint32_t list : lists) ram.store32(list + GlyphList::kAlphaStep, 0);
  // Both margins are passed as signed 64-bit values, so a negative margin keeps its sign.
  call.route(Routine::kSetPen, font, sign_extend(ram.load32(font + FontObject::kLeftMargin)),
             sign_extend(ram.load32(font + FontObject::kTopMargin)), 0, services);
  // The count starts again with the page, so the line limit measures lines since the last clear.
  ram.store32(font + FontObject::kLineCounter, 0);
  for (const std::uint32_t list : lists) {
    ram.store32(list + GlyphList::kPackX, 0);
    ram.store32(list + GlyphList::kPackY, 0);
    ram.store32(list + GlyphList::kRowHeight, 0);
    // Emptying a pool only sets its used count to 0; the glyph records themselves are not wiped.
    ram.store32(ram.load32(list + GlyphList::kPool) + GlyphPool::kUsed, 0);
  }
}

// Has side effects: it advances the timer or the countdown, so call it once per wait step. An
// active periodic timer decides alone and the pad is ignored; without timer and auto-advance only
// the advance buttons count.
bool advance_requested(const RoutedCall& call, std::uint32_t manager, std::uint32_t pad) {
  GuestRam& ram = call.ram;
  const bool pressed = (pad & kAdvanceButtons) != 0;
  const std::uint32_t timer = ram.load32(manager + M::kPeriodicTimerRecord);
  if (ram.load32(timer + PeriodicTimerRecord::kActive) != 0) {
    const std::uint32_t counter = ram.load32(timer + PeriodicTimerRecord::kCounter) + 1;
    ram.store32(timer + PeriodicTimerRecord::kCounter, counter);
    // With a limit of 3 the first two steps count to 1 and 2 and answer false; the third reaches
    // 3, resets the counter to 0 and answers true.
    if (signed_word(counter) < signed_word(ram.load32(timer + PeriodicTimerRecord::kLimit))) {
      return false;
    }
    ram.store32(timer + PeriodicTimerRecord::kCounter, 0);
    return true;
  }
  if (ram.load32(manager + M::kAutoAdvanceActive) == 0) return pressed;
  const std::int32_t countdown = signed_word(ram.load32(manager + M::kAutoAdvanceCountdown));
  // A held countdown is not lowered. While it is above 0 the buttons alone decide, and at 0 or
  // below the wait ends.
  if (ram.load32(PageControlWords::kCountdownHeld) != 0) return countdown > 0 ? pressed : true;
  // Raising the value to at least 1 first keeps the result from going below 0: 3 becomes 2, while
  // 1, 0 and negative values become 0 and end the wait.
  const std::int32_t left = std::max(countdown, 1) - 1;
  ram.store32(manager + M::kAutoAdvanceCountdown, static_cast<std::uint32_t>(left));
  return left <= 0 || pressed;
}

// The page wait answers 1 whether or not it ended. The line wait answers 1 while it goes on and 0
// in the step that ends it, so the two results cannot be read alike.
std::uint64_t run_wait_handler(const RoutedCall& call, std::uint32_t entry, std::uint32_t manager) {
  GuestRam& ram = call.ram;
  std::uint32_t pad = pad_edges(ram);
  if (entry == PageControlEntry::kPageWaitStep) {
    if (!advance_requested(call, manager, pad)) return 1;
    install_handler(call, manager, PageInputHandlers::kNormalWord,
                    PageInputHandlers::kNormalGetter);
    hide_text_mark(ram, CursorSprite::kPageEndMark);
    return 1;
  }
  const std::uint32_t sequence = ram.load32(manager + M::kButtonSequenceRecord);
  if (ram.load32(sequence + ButtonSequenceRecord::kActive) != 0) {
    // The sequence runs before advance_requested because it may add the advance buttons to the pad
    // value that is tested next.
    pad = step_button_sequence(call, manager, sequence, pad);
  }
  if (!advance_requested(call, manager, pad)) return 1;
  // The wait can end by timer, countdown or button with the sequence unfinished or spoiled.
  // Switching it off keeps it from carrying over into the next line wait.
  if (ram.load32(sequence + ButtonSequenceRecord::kActive) != 0) {
    ram.store32(sequence + ButtonSequenceRecord::kActive, 0);
  }
  install_handler(call, manager, PageInputHandlers::kNormalWord, PageInputHandlers::kNormalGetter);
  hide_text_mark(ram, CursorSprite::kLineWaitMark);
  return 0;
}

void clear_text_page(const GuestCallDispatcher& dispatcher, SourceCallRouter& router, GuestRam& ram,
                     std::uint32_t manager, SourceServices* services) {
  // Builds a call as if the game had called the routine with the manager as first argument, so
  // both ways in share one implementation. The temporary lasts until the inner call returns.
  clear_text_page(
      RoutedCall{dispatcher, router, ram,
                 SourceCall{PageControlEntry::kClearTextPage, manager, 0, 0, 0, services, nullptr}},
      manager);
}

std::uint64_t run_page_control_entry(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  switch (call.target()) {
    case PageControlEntry::kMarkLabelRead:
      mark_label_read(call, call.a0(), call.a1(), call.a2(), call.a3());
      return 0;
    case PageControlEntry::kClearTextPage:
      clear_text_page(call, call.a0());
      return 0;
    case PageControlEntry::kLineLimitJump:
      // The first argument is the limit record, not the manager, so the manager comes from its
      // getter. The line count keeps its full 64-bit signed value.
      return apply_line_limit_jump(call, manager_of(call), call.a0(),
                                   static_cast<std::int64_t>(call.a1()));
    case PageControlEntry::kPageWaitStep:
    case PageControlEntry::kLineWaitStep:
      return run_wait_handler(call, call.target(), low_word(call.a1()));
    case PageControlEntry::kPageWaitConstant:
    case PageControlEntry::kLineWaitConstant:
      return 1;
    case PageControlEntry::kAdvanceRequested:
      // The second argument is the address of a 16-bit pad word, not the buttons themselves.
      return advance_requested(call, manager_of(call), call.load16(low_word(call.a1()))) ? 1 : 0;
    case PageControlEntry::kNewLine:
      new_line(call);
      return 0;
    case PageControlEntry::kBreakBeforeNextItem:
      break_before_next_item(call, manager_of(call));
      return 0;
    case PageControlEntry::kPageEnd:
    case PageControlEntry::kPageEndTwin:
      return page_end(call);
    case PageControlEntry::kBeginLineWait:
      begin_line_wait(call, manager_of(call), call.a1());
      return 1;
    case PageControlEntry::kMarkCurrentLabelRead:
      mark_current_label_read(call);
      return 0;
    case PageControlEntry::kEndTextBlock:
      return end_text_block(call, call.a3());
    case PageControlEntry::kCentreRemainingLine:
      centre_remaining_line(call, manager_of(call));
      return 0;
    case PageControlEntry::kStartNewLine:
      start_new_line(call, call.a0());
      return 0;
    case PageControlEntry::kShowPageEndMark:
      show_mark_at_pen(call, CursorSprite::kPageEndMark);
      return 0;
    case PageControlEntry::kShowLineWaitMark:
      show_pen_mark(call, CursorSprite::kLineWaitMark);
      return 0;
    case PageControlEntry::kShowChoiceFocusMark:
      show_text_mark(ram, CursorSprite::kChoiceFocusMark, signed_word(call.a0()),
                     add(signed_word(low_word(call.a1())), kMarkDrop));
      // show_text_mark leaves the easing divisor alone, so it is copied from its data word here
      // for the choice focus mark.
      ram.store32(CursorSprite::at(CursorSprite::kChoiceFocusMark) + CursorSprite::kEasingDivisor,
                  ram.load32(CursorSprite::kChoiceFocusDivisorWord));
      return 0;
    case PageControlEntry::kHideChoiceFocusMark:
      hide_text_mark(ram, CursorSprite::kChoiceFocusMark);
      return 0;
    case PageControlEntry::kRegisterProgress:
      register_progress_of(call, call.a0());
      return 0;
    default:
      throw std::invalid_argument(kUnrecoveredPageControlMessage);
  }
}

}  // namespace hq7
