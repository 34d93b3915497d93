/*
 * Ties each glyph the game inserts to the script character it came from and to its place on
 * screen. note_glyph_read stores the source of a character, run_glyph_insertion then runs the
 * game's insertion and completes the glyph from the pool record it filled, and follow_glyph_call
 * adds details from calls on the way. Finished glyphs collect in the capture until
 * hand_over_glyphs passes them on.
 */
#include "guest/glyph_capture.h"

#include <stdexcept>

#include "guest/font_records.h"
#include "guest/manager_record.h"

namespace hq7 {

namespace {

using Offsets = GlyphRecordOffsets;

constexpr std::uint32_t kGuestAddressLimit = 0x1FFFFFF;

// The control byte 14 tied to a character read by record A, or 0: only while a formatted
// command runs in the text mode, through the block of the manager's return position.
std::uint32_t find_control_byte(GuestRam& ram, std::uint32_t script_data, std::uint32_t manager) {
  if (ram.load32(script_data + Offsets::kScriptCommand) != Offsets::kFormattedCommand) return 0;
  if (ram.load32(manager + ManagerRecord::kModeObject) !=
      ram.load32(GlyphCaptureSites::kTextModeSingleton)) {
    return 0;
  }
  const std::uint32_t block = ram.load32(manager + Offsets::kReturnBlock);
  const std::uint32_t base = ram.load32(manager + Offsets::kReturnBase);
  // The block number indexes a table of words, so it is bounded at 32 before the load; a zero base
  // or a zero entry yields no control byte.
  if (block >= 32 || base == 0) return 0;
  const std::uint32_t entry = ram.load32(script_data + Offsets::kScriptBlocks + 4 * block);
  if (entry == 0) return 0;
  // The byte just before the block's text position: base 0x500000 with text base 0x20 gives
  // 0x50001F. The address is range-checked before the byte is read.
  const std::uint32_t candidate = base + ram.load32(entry + Offsets::kBlockTextBase) - 1;
  if (candidate > kGuestAddressLimit || ram.load8(candidate) != Offsets::kControlByte) return 0;
  return candidate;
}

// Clears the glyph being built however the insertion routine ends.
class CurrentGlyphScope {
 public:
  CurrentGlyphScope(GlyphCapture& capture, PresentedGlyph& glyph) : capture_(capture) {
    capture_.current_glyph = &glyph;
  }
  // Also runs when the insertion throws. A pointer left behind would dangle, and
  // run_glyph_insertion would refuse every later insertion.
  ~CurrentGlyphScope() { capture_.current_glyph = nullptr; }
  CurrentGlyphScope(const CurrentGlyphScope&) = delete;
  CurrentGlyphScope& operator=(const CurrentGlyphScope&) = delete;

 private:
  GlyphCapture& capture_;
};

}  // namespace

void note_glyph_read(GlyphCapture& capture, GuestMemory& memory, const GuestContext& context,
                     std::uint8_t kind) {
  GuestRam& ram = memory.ram;
  const std::uint32_t script_data = context.w(kA0);
  GlyphInsertion record;
  record.routine = kind == 0 ? GlyphCaptureSites::kInsertA : GlyphCaptureSites::kInsertB;
  record.manager = context.w(kS0 + 2);
  record.font = ram.load32(record.manager + ManagerRecord::kFontObject);
  record.script_char = ram.load32(
      script_data + (kind == 0 ? Offsets::kMainReadPosition : Offsets::kSecondReadPosition));
  // The first byte is the high one: 0x82 followed by 0xA0 gives 0x82A0.
  record.script_code = static_cast<std::uint16_t>((ram.load8(record.script_char) << 8) |
                                                  ram.load8(record.script_char + 1));
  record.kind = kind;
  if (kind == 0) record.control_byte = find_control_byte(ram, script_data, record.manager);
  (kind == 0 ? capture.insertion_a : capture.insertion_b) = record;
}

void follow_glyph_call(PresentedGlyph& glyph, GuestMemory& memory, const GuestContext& context,
                       std::uint32_t target) {
  switch (target) {
    case GlyphCaptureSites::kPlaceGlyph:
      glyph.fnt_record = context.w(kA1);
      return;
    case GlyphCaptureSites::kAddSymbolCell:
      // A mode of 0 or more exempts the glyph from needing a font entry in run_glyph_insertion.
      glyph.mode = 4;
      return;
    case GlyphCaptureSites::kAddCharacter:
      // A full-width space may add no pool record, so its place is taken from the pen at this call
      // rather than from a record's corners.
      if (context.w(kA1) == GlyphCaptureSites::kFullWidthSpace) {
        const std::uint32_t pen = memory.ram.load32(context.w(kA0) + GlyphList::kPen);
        glyph.left = memory.ram.load32(pen + FontPen::kX);
        glyph.top = memory.ram.load32(pen + FontPen::kY);
        glyph.width = memory.ram.load32(pen + FontPen::kSize);
      }
      return;
    default:
      return;
  }
}

void run_glyph_insertion(GlyphCapture& capture, GuestMemory& memory, GuestContext& context,
                         CallerToken token, TranslatedFunction insertion, std::uint8_t kind,
                         std::uint32_t entry_ra) {
  GlyphInsertion& record = kind == 0 ? capture.insertion_a : capture.insertion_b;
  const std::uint32_t target =
      kind == 0 ? GlyphCaptureSites::kInsertA : GlyphCaptureSites::kInsertB;
  // The record must come from a read of the same kind and font, and insertions may not nest;
  // otherwise a glyph could be tied to the wrong script character.
  if (capture.current_glyph != nullptr || record.routine != target ||
      record.font != context.w(kA0)) {
    throw std::runtime_error(kInsertionLostSourceMessage);
  }
  record.inserted_code = static_cast<std::uint16_t>(context.w(kA1));

  GuestRam& ram = memory.ram;
  const std::uint32_t list = ram.load32(record.font + FontObject::kFirstList + 4 * kind);
  const std::uint32_t pool = ram.load32(list + GlyphList::kPool);
  const std::uint32_t pen = ram.load32(list + GlyphList::kPen);
  // Taken before the call, because it is also the index of the record the insertion will fill.
  const std::uint32_t used = ram.load32(pool + GlyphPool::kUsed);

  PresentedGlyph glyph;
  static_cast<GlyphInsertion&>(glyph) = record;
  glyph.list_word = ram.load32(list + GlyphList::kPixels);
  glyph.left = ram.load32(pen + FontPen::kX);
  glyph.top = ram.load32(pen + FontPen::kY);
  glyph.width = ram.load32(pen + FontPen::kSize);
  glyph.height = ram.load32(pen + FontPen::kSize);
  {
    CurrentGlyphScope building(capture, glyph);
    insertion(token, context, memory);
  }
  if (context.pc != entry_ra) throw std::runtime_error(kGlyphCallReturnMessage);

  const std::uint32_t used_after = ram.load32(pool + GlyphPool::kUsed);
  // One new record is accepted while the count stays below the capacity: with a capacity of 400, a
  // count of 399 passes and 400 reaches the throw below.
  if (used_after == used + 1 && used_after < ram.load32(pool + GlyphPool::kCapacity)) {
    const std::uint32_t node = ram.load32(pool + GlyphPool::kRecords) + GlyphRecord::kSize * used;
    const std::uint32_t left = ram.load32(node + GlyphRecord::kX0);
    const std::uint32_t top = ram.load32(node + GlyphRecord::kY0);
    glyph.node = node;
    glyph.left = left;
    glyph.top = top;
    glyph.width = ram.load32(node + GlyphRecord::kX1) - left;
    glyph.height = ram.load32(node + GlyphRecord::kY1) - top;
    if (glyph.mode >= 0) {
      glyph.list_word = 0;
    } else if (glyph.fnt_record == 0) {
      throw std::runtime_error(kGlyphNodeWithoutFntMessage);
    }
  } else if (used_after != used || record.inserted_code != GlyphCaptureSites::kFullWidthSpace) {
    // An unchanged count is accepted only for a full-width space, which then keeps the values
    // taken from the pen.
    throw std::runtime_error(kGlyphPoolUpdateMessage);
  }
  // Reached only after the checks, so a failed insertion adds no glyph.
  capture.glyphs.push_back(glyph);
}

void hand_over_glyphs(GlyphCapture& capture, TextPresentationBackend* backend) {
  if (capture.glyphs.empty()) return;
  if (backend != nullptr) backend->append_glyphs(capture.glyphs);
  // Cleared without a backend too, so glyphs do not pile up; if append_glyphs throws, they stay.
  capture.glyphs.clear();
}

}  // namespace hq7
