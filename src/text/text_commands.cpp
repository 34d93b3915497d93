/*
 * Answers guest calls to a fixed set of text routines by changing guest RAM directly.
 * run_text_command refuses an address outside the entry table, answers the pen getters, handles
 * the routines that get their record in a0, and hands the rest to run_script_command. Script
 * commands instead ask the router for the manager and take their operands from the script, where
 * each read moves the position on, so the order of reads matters. The lasting state is in guest
 * records: manager fields for speed, modes and waits, and pens reached through the font object.
 * Cursor moves change the first pen and then sync the second.
 */
#include "text/text_commands.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "text/font_codes.h"
#include "text/font_getter.h"
#include "text/font_object.h"
#include "text/text_service_calls.h"

namespace hq7 {
namespace {

// The entries in ascending order, for a binary search: the font routines ask the pen getters
// among them many times a character.
constexpr std::array<std::uint32_t, 28> sorted_entries(std::array<std::uint32_t, 28> entries) {
  // The list mixes constants of several structs, so it is put in order here at compile time and a
  // new entry may stand anywhere in it. std::binary_search finds entries reliably only in sorted
  // data.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The routines, by guest address.
struct TextCommand {
  // Script commands (a0 unused).
  static constexpr std::uint32_t kTextMode = 0x122BF0;
  static constexpr std::uint32_t kSecondTextMode = 0x122DA0;
  static constexpr std::uint32_t kSecondTextModeTwin = 0x122DD0;
  static constexpr std::uint32_t kReadTextSpeed = 0x127240;
  static constexpr std::uint32_t kLineSpacing = 0x1284F8;
  static constexpr std::uint32_t kSkipText = 0x1287D0;
  static constexpr std::uint32_t kSelectFont = 0x128AF0;
  static constexpr std::uint32_t kTextColour = 0x129398;
  static constexpr std::uint32_t kAdvanceCursor = 0x1296C0;
  static constexpr std::uint32_t kMoveCursor = 0x129998;
  static constexpr std::uint32_t kPlaceCursor = 0x129C98;
  static constexpr std::uint32_t kWait = 0x12ACB0;
  static constexpr std::uint32_t kAutoAdvanceWait = 0x12B028;
  // Pen methods (a0 = the pen).
  static constexpr std::uint32_t kPenSetX = 0x1682D8;
  static constexpr std::uint32_t kPenSetY = 0x1682E0;
  static constexpr std::uint32_t kPenMoveX = 0x1682F8;
  static constexpr std::uint32_t kPenMoveY = 0x168308;
  static constexpr std::uint32_t kPenRubyOffset = 0x1686D8;
  static constexpr std::uint32_t kPenSetRubyOffset = 0x169E58;
  // Font object methods (a0 = the font object).
  static constexpr std::uint32_t kSyncSecondPen = 0x169E68;
  static constexpr std::uint32_t kMoveFontCursor = 0x16A8C8;
  static constexpr std::uint32_t kSetFontCursor = 0x16A950;
  // An option query that answers 0.
  static constexpr std::uint32_t kNothing = 0x175F78;
};

// The count in the type must match the list: a shorter list would be filled up with zeros, and
// address 0 would then pass as an entry. Each address also needs an answer in run_text_command,
// either as a pen getter or as a case of one of the two switches.
constexpr std::array<std::uint32_t, 28> kTextCommandEntries = sorted_entries({
    TextServiceRoutine::kSetTextSpeed,
    TextCommand::kTextMode,
    TextCommand::kSecondTextMode,
    TextCommand::kSecondTextModeTwin,
    TextCommand::kReadTextSpeed,
    TextCommand::kLineSpacing,
    TextCommand::kSkipText,
    TextCommand::kSelectFont,
    TextCommand::kTextColour,
    TextCommand::kAdvanceCursor,
    TextCommand::kMoveCursor,
    TextCommand::kPlaceCursor,
    TextCommand::kWait,
    TextCommand::kAutoAdvanceWait,
    TextCommand::kPenSetX,
    TextCommand::kPenSetY,
    FontPen::kGetX,
    FontPen::kGetY,
    TextCommand::kPenMoveX,
    TextCommand::kPenMoveY,
    FontPen::kGetKind,
    FontPen::kGetSize,
    TextCommand::kPenRubyOffset,
    TextCommand::kPenSetRubyOffset,
    TextCommand::kSyncSecondPen,
    TextCommand::kMoveFontCursor,
    TextCommand::kSetFontCursor,
    TextCommand::kNothing,
});

// Control bytes of skipped text: 2 opens a run of two-byte characters and 3 closes it; outside
// a run, 7 ends the text.
constexpr std::uint32_t kRunOpen = 2;
constexpr std::uint32_t kRunClose = 3;
constexpr std::uint32_t kTextEnd = 7;
// The wait value that stands for the auto-advance wait while auto-advance is on.
constexpr std::uint32_t kAutoWaitValue = 0xFFFFFFFF;

std::uint64_t sign_extend(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}
// The cast to signed has to come first: 0x80000000 becomes 0xFFFFFFFF80000000, where widening the
// unsigned word would leave the upper half 0.
std::uint64_t sign_extend_word(std::uint32_t word) {
  return sign_extend(static_cast<std::int32_t>(word));
}
// Keeps the low 16 bits and copies bit 15 upward: 0xFFFE becomes 0xFFFFFFFE, which is -2 as a
// word, while 0x0010 stays 16.
std::uint32_t sign_extend_half(std::uint32_t half) {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(half))));
}

// Unsigned addition wraps, which is what makes negative moves work: 100 plus 0xFFFFFFFE stores 98.
void add_to_word(GuestRam& ram, std::uint32_t address, std::uint32_t delta) {
  ram.store32(address, ram.load32(address) + delta);
}

// Zeroing the counter keeps a count built up under the old speed from carrying over to the new
// one.
void set_text_speed(GuestRam& ram, std::uint32_t manager, std::uint32_t frames) {
  ram.store32(manager + ManagerRecord::kFramesPerCharacter, frames);
  ram.store32(manager + ManagerRecord::kTextSpeedCounter, 0);
}

// Reads up to and including the first 7 outside a run. For the hex bytes 41 02 07 03 03 07, 41 is
// passed over, 02 opens a run, 07 is the first half of a character whose second half 03 is
// skipped, the next 03 closes the run, and the last 07 ends the text.
void skip_text(const TextServiceCalls& calls, std::uint32_t script_data) {
  bool in_run = false;
  for (;;) {
    const std::uint32_t byte = calls.read(script_data, 1);
    if (in_run) {
      if (byte == kRunClose) {
        in_run = false;
      } else {
        // The byte just read was the first half of a character. Its second half is skipped
        // untested, since a 3 there would otherwise close the run too early.
        calls.word(TextServiceRoutine::kSkipBytes, script_data, 1);
      }
    } else if (byte == kRunOpen) {
      in_run = true;
    } else if (byte == kTextEnd) {
      return;
    }
  }
}

// The script commands: everything they need they look up through the router.
std::uint64_t run_script_command(const TextServiceCalls& calls, std::uint32_t address) {
  GuestRam& ram = calls.ram();
  const std::uint32_t manager = calls.manager();
  switch (address) {
    case TextCommand::kTextMode:
      ram.store32(manager + ManagerRecord::kTextModeFlag, 1);
      return 0;
    case TextCommand::kSecondTextMode:
    case TextCommand::kSecondTextModeTwin:
      ram.store32(manager + ManagerRecord::kTextModeSecondFlag, 1);
      ram.store32(manager + ManagerRecord::kTextModeFlag, 1);
      return 0;
    case TextCommand::kReadTextSpeed:
      set_text_speed(ram, manager, calls.read(calls.script_data(manager), 1));
      return 0;
    // The font object and script data come straight from the manager record, without the routed
    // getters, as in the font and colour commands below. The spacing goes to the first pen only.
    case TextCommand::kLineSpacing: {
      const std::uint32_t font = ram.load32(manager + ManagerRecord::kFontObject);
      const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
      const std::uint32_t spacing = calls.read(script_data, 4);
      ram.store32(ram.load32(font + FontObject::kFirstPen) + FontPen::kLineSpacing, spacing);
      return 0;
    }
    case TextCommand::kSkipText: {
      ram.store32(manager + ManagerRecord::kTextSkipFlag, 1);
      const std::uint32_t script_data = calls.script_data(manager);
      // The read pointer is copied before the skip, so the second pointer keeps the start of the
      // skipped text while the first moves to its end.
      calls.word(TextServiceRoutine::kMarkSecondReadPointer, script_data);
      skip_text(calls, script_data);
      return 0;
    }
    case TextCommand::kSelectFont: {
      const std::uint32_t font = ram.load32(manager + ManagerRecord::kFontObject);
      const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
      // Kind and size are read in separate statements because C++ leaves the order of function
      // arguments open; reads placed inside the call could swap the two bytes.
      const std::uint32_t kind = calls.read(script_data, 1);
      const std::uint32_t size = calls.read(script_data, 1);
      select_font(ram, font, kind, size);
      return 0;
    }
    case TextCommand::kTextColour: {
      const std::uint32_t font = ram.load32(manager + ManagerRecord::kFontObject);
      const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
      // The optional bytes stand ahead of the colour and must be passed first, or they would be
      // taken for its components.
      calls.word(TextServiceRoutine::kSkipOptionalPair, script_data);
      TextColour colour;
      // One byte per component, so the size of TextColour also fixes how many script bytes the
      // command consumes.
      for (std::uint8_t& component : colour) {
        component = static_cast<std::uint8_t>(calls.read(script_data, 1));
      }
      set_text_colour(ram, font, colour, TextColour{});
      return 0;
    }
    case TextCommand::kAdvanceCursor: {
      const std::uint32_t font = calls.font_object(manager);
      // The byte is added as read, with no sign extension: 0xFE adds 254 to X rather than taking 2
      // away.
      const std::uint32_t dx = calls.read(calls.script_data(manager), 1);
      move_text_cursor(ram, font, dx, 0);
      return 0;
    }
    case TextCommand::kMoveCursor: {
      const std::uint32_t font = calls.font_object(manager);
      const std::uint32_t script_data = calls.script_data(manager);
      // Signed distances, dx first: 0xFFF0 moves by -16, where the plain value would move by
      // 65520.
      const std::uint32_t dx = sign_extend_half(calls.read(script_data, 2));
      const std::uint32_t dy = sign_extend_half(calls.read(script_data, 2));
      move_text_cursor(ram, font, dx, dy);
      return 0;
    }
    case TextCommand::kPlaceCursor: {
      const std::uint32_t font = calls.font_object(manager);
      const std::uint32_t script_data = calls.script_data(manager);
      // Absolute coordinates, x first, stored without sign extension: 0xFFFF becomes 65535.
      const std::uint32_t x = calls.read(script_data, 2);
      const std::uint32_t y = calls.read(script_data, 2);
      set_text_cursor(ram, font, x, y);
      return 0;
    }
    case TextCommand::kWait: {
      const std::uint32_t wait = calls.read(calls.script_data(manager), 4);
      calls.word(TextServiceRoutine::kManagerOperationClear, manager + ManagerRecord::kWaitRecord,
                 wait);
      // Both wait commands answer 1, where the other script commands answer 0.
      return 1;
    }
    case TextCommand::kAutoAdvanceWait: {
      std::uint32_t wait = calls.read(calls.script_data(manager), 4);
      // Both conditions are needed: with auto-advance off, 0xFFFFFFFF is passed on unchanged, and
      // with it on, another value still keeps the script's own wait.
      if (wait == kAutoWaitValue && ram.load32(manager + ManagerRecord::kAutoAdvanceActive) != 0) {
        wait = ram.load32(manager + ManagerRecord::kAutoAdvanceWait);
      }
      calls.word(TextServiceRoutine::kManagerOperationSet, manager + ManagerRecord::kWaitRecord,
                 wait);
      return 1;
    }
    default:
      // A backstop for an address that is in the entry table but has neither a getter nor a case.
      throw std::runtime_error(kUnportedTextCommandMessage);
  }
}

}  // namespace

// The sync has to follow both stores, because it places the second pen by the first; run earlier,
// it would use the old position.
std::int32_t move_text_cursor(GuestRam& ram, std::uint32_t font, std::uint32_t dx,
                              std::uint32_t dy) {
  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  add_to_word(ram, pen + FontPen::kX, dx);
  add_to_word(ram, pen + FontPen::kY, dy);
  return sync_secondary_layer(ram, font);
}

std::int32_t set_text_cursor(GuestRam& ram, std::uint32_t font, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  ram.store32(pen + FontPen::kX, x);
  ram.store32(pen + FontPen::kY, y);
  return sync_secondary_layer(ram, font);
}

bool is_text_command_entry(std::uint32_t address) {
  return std::binary_search(kTextCommandEntries.begin(), kTextCommandEntries.end(), address);
}

std::uint64_t run_text_command(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                               std::uint64_t a1, std::uint64_t a2) {
  // Refuses an unknown address before guest memory is touched or a routed call is made.
  if (!is_text_command_entry(address)) throw std::runtime_error(kUnportedTextCommandMessage);
  GuestRam& ram = via.ram;
  const auto w1 = static_cast<std::uint32_t>(a1);
  const auto w2 = static_cast<std::uint32_t>(a2);
  // The getters have no case in either switch, so they must be answered here; further on they
  // would end in the error of run_script_command.
  if (is_pen_getter(address)) return sign_extend(pen_getter_value(ram, address, a0));
  switch (address) {
    case TextServiceRoutine::kSetTextSpeed:
      // Here a0 is already the manager and a1 the frames, so nothing is looked up or read from the
      // script.
      set_text_speed(ram, a0, w1);
      return 0;
    case TextCommand::kPenSetX:
      ram.store32(a0 + FontPen::kX, w1);
      return 0;
    case TextCommand::kPenSetY:
      ram.store32(a0 + FontPen::kY, w1);
      return 0;
    case TextCommand::kPenMoveX:
      add_to_word(ram, a0 + FontPen::kX, w1);
      return 0;
    case TextCommand::kPenMoveY:
      add_to_word(ram, a0 + FontPen::kY, w1);
      return 0;
    case TextCommand::kPenRubyOffset:
      return sign_extend_word(ram.load32(a0 + FontPen::kRubyOffset));
    case TextCommand::kPenSetRubyOffset:
      ram.store32(a0 + FontPen::kRubyOffset, w1);
      return 0;
    case TextCommand::kSyncSecondPen:
      return sign_extend(sync_secondary_layer(ram, a0));
    case TextCommand::kMoveFontCursor:
      return sign_extend(move_text_cursor(ram, a0, w1, w2));
    case TextCommand::kSetFontCursor:
      return sign_extend(set_text_cursor(ram, a0, w1, w2));
    case TextCommand::kNothing:
      return 0;
    default:
      // Only these commands need the router, so the helper is built just for them.
      return run_script_command(TextServiceCalls(via), address);
  }
}

}  // namespace hq7
