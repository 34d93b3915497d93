#pragma once

// The native family of the game's text-page routines: the marks shown at a page end and at a line
// wait and the input handlers that wait on them, the new line and the page clear, the check that
// the next visible item still fits on the line, the centring of a line, the line-limit jump, the
// marking of a label as read with its progress registration, and the progress registration entry.
// Works inside its caller's transaction on the game's records; every other game routine it needs
// runs through the router.

#include <algorithm>
#include <array>
#include <cstdint>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "guest/source_call_router.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kUnrecoveredPageControlMessage[] = "Unrecovered page control source entry";
inline constexpr char kUnsupportedFormatterGetterMessage[] =
    "Page: unsupported source formatter getter";

// The family's routines by guest address.
struct PageControlEntry {
  static constexpr std::uint32_t kMarkLabelRead = 0x10ECA0;
  static constexpr std::uint32_t kClearTextPage = 0x1114F8;
  static constexpr std::uint32_t kLineLimitJump = 0x119EB0;
  static constexpr std::uint32_t kPageWaitStep = 0x11FE80;
  static constexpr std::uint32_t kPageWaitConstant = 0x11FEE8;
  static constexpr std::uint32_t kLineWaitStep = 0x120030;
  static constexpr std::uint32_t kLineWaitConstant = 0x1200F8;
  static constexpr std::uint32_t kAdvanceRequested = 0x120160;
  static constexpr std::uint32_t kNewLine = 0x122900;
  static constexpr std::uint32_t kBreakBeforeNextItem = 0x122EF8;
  static constexpr std::uint32_t kPageEnd = 0x1231C0;
  static constexpr std::uint32_t kPageEndTwin = 0x123448;
  static constexpr std::uint32_t kBeginLineWait = 0x123558;
  static constexpr std::uint32_t kMarkCurrentLabelRead = 0x123600;
  static constexpr std::uint32_t kEndTextBlock = 0x1243E8;
  static constexpr std::uint32_t kCentreRemainingLine = 0x133B28;
  static constexpr std::uint32_t kStartNewLine = 0x16A998;
  static constexpr std::uint32_t kShowPageEndMark = 0x16CAD0;
  static constexpr std::uint32_t kShowLineWaitMark = 0x16CB40;
  static constexpr std::uint32_t kShowChoiceFocusMark = 0x16CBF8;
  static constexpr std::uint32_t kHideChoiceFocusMark = 0x16CC38;
  static constexpr std::uint32_t kRegisterProgress = 0x19CB50;
};

inline constexpr std::array<std::uint32_t, 22> kPageControlEntries = {
    PageControlEntry::kMarkLabelRead,
    PageControlEntry::kClearTextPage,
    PageControlEntry::kLineLimitJump,
    PageControlEntry::kPageWaitStep,
    PageControlEntry::kPageWaitConstant,
    PageControlEntry::kLineWaitStep,
    PageControlEntry::kLineWaitConstant,
    PageControlEntry::kAdvanceRequested,
    PageControlEntry::kNewLine,
    PageControlEntry::kBreakBeforeNextItem,
    PageControlEntry::kPageEnd,
    PageControlEntry::kPageEndTwin,
    PageControlEntry::kBeginLineWait,
    PageControlEntry::kMarkCurrentLabelRead,
    PageControlEntry::kEndTextBlock,
    PageControlEntry::kCentreRemainingLine,
    PageControlEntry::kStartNewLine,
    PageControlEntry::kShowPageEndMark,
    PageControlEntry::kShowLineWaitMark,
    PageControlEntry::kShowChoiceFocusMark,
    PageControlEntry::kHideChoiceFocusMark,
    PageControlEntry::kRegisterProgress};
static_assert(std::is_sorted(kPageControlEntries.begin(), kPageControlEntries.end()));

// The three input handlers of a page: the singleton word of each and the game's getter that
// creates the object while the word is 0.
struct PageInputHandlers {
  static constexpr std::uint32_t kPageWaitWord = 0x235F34;
  static constexpr std::uint32_t kPageWaitGetter = 0x11FE00;
  static constexpr std::uint32_t kLineWaitWord = 0x235F38;
  static constexpr std::uint32_t kLineWaitGetter = 0x11FFB0;
  static constexpr std::uint32_t kNormalWord = 0x235F3C;
  static constexpr std::uint32_t kNormalGetter = 0x120280;
};

// Words of the game's data that the page routines read or set: the alpha of new glyphs after a
// page clear, the flag the line-limit jump raises, and the hold of the auto-advance countdown.
struct PageControlWords {
  static constexpr std::uint32_t kPageClearAlpha = 0x235E44;
  static constexpr std::uint32_t kLineLimitJumped = 0x235B3C;
  static constexpr std::uint32_t kCountdownHeld = 0x235B54;
};

// Pad buttons that end a wait.
inline constexpr std::uint32_t kAdvanceButtons = 0x2100;

bool is_page_control_entry(std::uint32_t address);
// Performs the routine call.target() names and returns its v0 (0 or 1). Another address raises
// std::invalid_argument kUnrecoveredPageControlMessage.
std::uint64_t run_page_control_entry(const RoutedCall& call);

// The page routines, each with the manager record it works for. `call` is the call being served:
// its router runs the game routines and its services go where the routine passes them on.

// Getter `slot` (0 pen x, 4 pen y, 8 size, 16 kind) of the font object's first pen, run by the
// address in the pen's class record, which must be the game's getter of that slot.
std::int32_t call_formatter_getter(const RoutedCall& call, std::uint32_t font, std::uint32_t slot);
// Cursor sprite `mark` shown standing at (x, y), or hidden.
void show_text_mark(GuestRam& ram, std::uint32_t mark, std::int32_t x, std::int32_t y);
void hide_text_mark(GuestRam& ram, std::uint32_t mark);
// `mark` shown below the pen of the font object the marks follow; a mark other than 0 stands
// after the pen, on a new line when it would pass the right edge.
void show_pen_mark(const RoutedCall& call, std::uint32_t mark);
// The pen to the start of the next line; the line counter counts it.
void start_new_line(const RoutedCall& call, std::uint32_t font);
// A new line when the next visible item of the script does not fit on this one; the script's read
// offset and the pen's size and kind are kept.
void break_before_next_item(const RoutedCall& call, std::uint32_t manager);
// The pen moved right by half the room the rest of the line leaves free; the read offset is kept.
void centre_remaining_line(const RoutedCall& call, std::uint32_t manager);
// The armed, pending line limit of `record` jumps the script once `lines` reaches 5: 1; else 0
// with nothing changed.
std::uint64_t apply_line_limit_jump(const RoutedCall& call, std::uint32_t manager,
                                    std::uint32_t record, std::int64_t lines);
// The label's read mark set, then decide_label_read over the script data and the manager.
void mark_label_read(const RoutedCall& call, std::uint32_t script_data, std::uint64_t label,
                     std::uint64_t checkpoint_requested, std::uint64_t skip_repeat);
// The script to the label record's return label when it is armed; else, unless `code` is 12, the
// line-wait handler installed and its mark shown.
void begin_line_wait(const RoutedCall& call, std::uint32_t manager, std::uint64_t code);
// The page's text finished and cleared: the pen at the text origin, both glyph lists emptied.
void clear_text_page(const RoutedCall& call, std::uint32_t manager);
// Whether a wait ends in this step: the periodic timer when it is active, else the pad's advance
// buttons or the auto-advance countdown.
bool advance_requested(const RoutedCall& call, std::uint32_t manager, std::uint32_t pad);
// One step of the page-wait (PageControlEntry::kPageWaitStep) or line-wait handler.
std::uint64_t run_wait_handler(const RoutedCall& call, std::uint32_t entry, std::uint32_t manager);

// The page clear (0x1114F8) as native code runs it, for the game session.
void clear_text_page(const GuestCallDispatcher& dispatcher, SourceCallRouter& router, GuestRam& ram,
                     std::uint32_t manager, SourceServices* services);

class PageControl final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_page_control_entry(target); }
  std::uint64_t call(const RoutedCall& call) override { return run_page_control_entry(call); }
};

}  // namespace hq7
