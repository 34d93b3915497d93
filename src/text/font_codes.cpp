/*
 * Turns one-character script codes into writes on the font object and its pens, and puts the
 * stored settings back when a page starts. Both code routines find the manager record and the font
 * object first, read the operand from the script data and share set_margin. The style path also
 * keeps the operand in the manager record, and reset_font_object reads it back from there. A
 * margin set by a control code therefore lasts until the next reset, while one set by a style code
 * is restored by it.
 */
#include "text/font_codes.h"

#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "text/font_getter.h"
#include "text/font_object.h"
#include "text/text_service_calls.h"

namespace hq7 {
namespace {

// The right and bottom margins are kept as distances from the edges of the 640 x 448 screen.
constexpr std::uint32_t kScreenWidth = 640;
constexpr std::uint32_t kScreenHeight = 448;

enum class Margin : std::uint8_t { kLeft, kRight, kTop, kBottom };

struct MarginCode {
  std::uint32_t code;
  Margin margin;
};
// Each code is one below the style code for the same margin: ']' is 0x5D here and '^' is 0x5E in
// kStyleCodes. The tables serve different routines, so neither may take over the other's codes.
constexpr MarginCode kMarginCodes[] = {
    {']', Margin::kLeft}, {'_', Margin::kRight}, {'a', Margin::kTop}, {'c', Margin::kBottom}};

// What a style code does besides keeping its operand in the manager record.
enum class StyleEffect : std::uint8_t {
  kTextSpeed,      // the text speed command 0x111550
  kRubyOffset,     // the second pen's ruby offset, from the low byte
  kLetterSpacing,  // the first pen's letter spacing
  kLineSpacing,    // the first pen's line spacing
  kMargin,
};

// The style codes 'A' to 'd' that carry an operand; the others read nothing. The margins are
// listed in the order in which the font-object reset puts them back.
struct StyleCode {
  std::uint32_t code;
  std::uint32_t operand_bytes;
  // Byte offset of the setting from the start of the manager record.
  std::uint32_t manager_word;
  StyleEffect effect;
  // Read only when the effect is kMargin; the default lets the other rows leave it out.
  Margin margin = Margin::kLeft;
};
// reset_font_object walks this table for its margins, so a new kMargin row is restored there too.
// The other effects need a store of their own in the reset; the text speed has none.
constexpr StyleCode kStyleCodes[] = {
    {'A', 1, ManagerRecord::kTextSpeedSetting, StyleEffect::kTextSpeed},
    {'E', 1, ManagerRecord::kRubyOffset, StyleEffect::kRubyOffset},
    {'T', 4, ManagerRecord::kLetterSpacing, StyleEffect::kLetterSpacing},
    {'V', 4, ManagerRecord::kLineSpacing, StyleEffect::kLineSpacing},
    {'^', 4, ManagerRecord::kLeftMargin, StyleEffect::kMargin, Margin::kLeft},
    {'`', 4, ManagerRecord::kRightMargin, StyleEffect::kMargin, Margin::kRight},
    {'b', 4, ManagerRecord::kTopMargin, StyleEffect::kMargin, Margin::kTop},
    {'d', 4, ManagerRecord::kBottomMargin, StyleEffect::kMargin, Margin::kBottom},
};

const StyleCode* find_style_code(std::uint32_t code) {
  for (const StyleCode& style : kStyleCodes) {
    if (style.code == code) return &style;
  }
  return nullptr;
}

std::uint32_t first_pen(GuestRam& ram, std::uint32_t font) {
  return ram.load32(font + FontObject::kFirstPen);
}
std::uint32_t second_pen(GuestRam& ram, std::uint32_t font) {
  return ram.load32(font + FontObject::kSecondPen);
}

// The ruby offset as the second pen keeps it: the low byte, sign-extended.
std::uint32_t ruby_offset(std::uint32_t value) {
  // The int8_t step makes bit 7 the sign: 0xFE becomes -2 and is stored as 0xFFFFFFFE, while 0x05
  // stays 5. Any higher bits of the operand are dropped.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(value)));
}

// The left and top margins can move the cursor, so they go through write_font_record_word; the
// right and bottom ones are plain limits and touch no pen.
void set_margin(GuestRam& ram, std::uint32_t font, Margin margin, std::uint32_t value) {
  switch (margin) {
    case Margin::kLeft:
      write_font_record_word(ram, font, FontOriginWord::kLeft, value);
      return;
    case Margin::kTop:
      write_font_record_word(ram, font, FontOriginWord::kTop, value);
      return;
    case Margin::kRight:
      // A right margin of 40 is stored as the limit 600. The subtraction is unsigned and wraps for
      // a value above the width.
      ram.store32(font + FontObject::kRightLimit, kScreenWidth - value);
      return;
    case Margin::kBottom:
      ram.store32(font + FontObject::kBottomLimit, kScreenHeight - value);
      return;
  }
}

void apply_style(const TextServiceCalls& calls, std::uint32_t manager, std::uint32_t font,
                 const StyleCode& style, std::uint32_t value) {
  GuestRam& ram = calls.ram();
  switch (style.effect) {
    case StyleEffect::kTextSpeed:
      calls.word(TextServiceRoutine::kSetTextSpeed, manager, value);
      return;
    case StyleEffect::kRubyOffset:
      ram.store32(second_pen(ram, font) + FontPen::kRubyOffset, ruby_offset(value));
      return;
    case StyleEffect::kLetterSpacing:
      ram.store32(first_pen(ram, font) + FontPen::kLetterSpacing, value);
      return;
    case StyleEffect::kLineSpacing:
      ram.store32(first_pen(ram, font) + FontPen::kLineSpacing, value);
      return;
    case StyleEffect::kMargin:
      set_margin(ram, font, style.margin, value);
      return;
  }
}

}  // namespace

void write_font_record_word(GuestRam& ram, std::uint32_t font, FontOriginWord word,
                            std::uint32_t value) {
  // One byte distance, 0 or 4, serves three layouts: the margin words, the pen's x and y, and the
  // class record's getter slots. All three must keep y four bytes after x.
  const auto offset = static_cast<std::uint32_t>(word);
  const std::uint32_t pen = first_pen(ram, font);
  // Has to be worked out before the store below, which replaces one of the margins compared here.
  // Both coordinates must match.
  const bool at_origin =
      font_getter(ram, pen, FontPen::kXSlot) ==
          static_cast<std::int32_t>(ram.load32(font + FontObject::kLeftMargin)) &&
      font_getter(ram, pen, FontPen::kYSlot) ==
          static_cast<std::int32_t>(ram.load32(font + FontObject::kTopMargin));
  ram.store32(font + FontObject::kLeftMargin + offset, value);
  // Signed comparison, so a negative coordinate counts as below the margin. With x at 25 and a new
  // left margin of 40 the pen moves to 40; with x at 100 it stays.
  if (font_getter(ram, pen, FontPen::kXSlot + offset) < static_cast<std::int32_t>(value)) {
    ram.store32(pen + FontPen::kX + offset, value);
    sync_secondary_layer(ram, font);
  }
  // Only this step can move the cursor back for a smaller margin. With the pen at the corner (20,
  // 30) and a new left margin of 10, the test above fails, and the reset puts the pen at (10, 30).
  if (at_origin) reset_text_cursor(ram, font);
}

void set_text_colour(GuestRam& ram, std::uint32_t font, const TextColour& colour,
                     const TextColour& second) {
  for (const std::uint32_t pen : {first_pen(ram, font), second_pen(ram, font)}) {
    for (std::uint32_t i = 0; i < colour.size(); ++i) {
      ram.store8(pen + FontPen::kColour + i, colour[i]);
    }
    for (std::uint32_t i = 0; i < second.size(); ++i) {
      ram.store8(pen + FontPen::kSecondColour + i, second[i]);
    }
  }
}

std::uint64_t apply_font_control_code(const RoutedCall& via, std::uint32_t code) {
  const TextServiceCalls calls(via);
  const std::uint32_t manager = calls.manager();
  const std::uint32_t font = calls.required_font_object(manager);
  // Read before the code is matched, so that an unlisted code still uses up its operand.
  const std::uint32_t value = calls.read(calls.script_data(manager), 4);
  for (const MarginCode& margin : kMarginCodes) {
    if (margin.code == code) set_margin(via.ram, font, margin.margin, value);
  }
  return 0;
}

std::uint64_t apply_font_style_code(const RoutedCall& via, std::uint32_t code) {
  const TextServiceCalls calls(via);
  GuestRam& ram = via.ram;
  const std::uint32_t manager = calls.manager();
  const std::uint32_t font = calls.required_font_object(manager);
  const StyleCode* style = find_style_code(code);
  // Leaves before the script data is touched, but after the font object has been required, so a
  // missing font object raises even for a code without an operand.
  if (style == nullptr) return 0;
  const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
  const std::uint32_t value = calls.read(script_data, style->operand_bytes);
  // The operand is kept as read, in a whole word; the sign extension of the ruby offset is applied
  // only to the pen's copy.
  ram.store32(manager + style->manager_word, value);
  apply_style(calls, manager, font, *style, value);
  return 0;
}

std::uint32_t reset_font_object(const RoutedCall& via) {
  const TextServiceCalls calls(via);
  GuestRam& ram = via.ram;
  const std::uint32_t manager = calls.manager();
  // The result is dropped: the call is there for its check, ahead of the first write.
  calls.required_font_object(manager);
  const std::uint32_t script_data = calls.script_data(manager);
  const auto setting = [&](std::uint32_t word) { return ram.load32(manager + word); };

  // Each step fetches the font object again, as the game does.
  std::uint32_t font = calls.required_font_object();
  select_font(ram, font, 0, 0);
  ram.store32(first_pen(ram, font) + FontPen::kKind, 0);

  // The left margin comes before the top one, and a cursor at the corner follows both. Going from
  // (20, 30) to (40, 50), the left step puts the pen at (40, 30), which is still the corner, so
  // the top step takes it to (40, 50).
  for (const StyleCode& style : kStyleCodes) {
    if (style.effect != StyleEffect::kMargin) continue;
    set_margin(ram, calls.required_font_object(), style.margin, setting(style.manager_word));
  }

  font = calls.required_font_object();
  ram.store32(first_pen(ram, font) + FontPen::kLetterSpacing,
              setting(ManagerRecord::kLetterSpacing));
  ram.store32(first_pen(ram, font) + FontPen::kLineSpacing, setting(ManagerRecord::kLineSpacing));

  font = calls.required_font_object();
  // The low byte of the stored word is enough, as ruby_offset uses no more than that.
  ram.store32(second_pen(ram, font) + FontPen::kRubyOffset,
              ruby_offset(ram.load8(manager + ManagerRecord::kRubyOffset)));

  font = calls.required_font_object();
  const std::uint32_t alpha = ram.load32(kPageGlyphAlphaWord);
  for (const std::uint32_t list_word : {FontObject::kFirstList, FontObject::kSecondList}) {
    const std::uint32_t list = ram.load32(font + list_word);
    ram.store32(list + GlyphList::kAlpha, alpha);
    ram.store32(list + GlyphList::kAlphaStep, 0);
  }

  const std::uint32_t label = calls.word(TextServiceRoutine::kCurrentLabel, script_data);
  const std::uint32_t mark = calls.word(TextServiceRoutine::kLabelMarkBit, script_data, label);
  // The flag is 1 only when the mark and the hold word are both zero. The caller gets the mark
  // itself, not this flag.
  const bool unmarked = mark == 0 && setting(ManagerRecord::kPageHoldWord) == 0;
  ram.store32(manager + ManagerRecord::kUnmarkedPageFlag, unmarked ? 1 : 0);
  return mark;
}

std::uint32_t serve_font_object_reset(const RoutedCall& via) {
  // Guest transactions do not nest, so an open one is joined and its commit is left to whoever
  // opened it.
  if (via.ram.in_transaction()) return reset_font_object(via);
  GuestTransaction transaction(via.ram);
  const std::uint32_t mark = reset_font_object(via);
  transaction.commit();
  return mark;
}

}  // namespace hq7
