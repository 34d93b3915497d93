#pragma once

// Glyph capture of the game's text driver. The dispatcher notes each character the driver reads,
// follows the insertion routine that places it, and keeps the resulting PresentedGlyph records
// here until they are handed to the run's TextPresentationBackend.

#include <cstdint>
#include <vector>

#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/source_services.h"
#include "guest/translated_function.h"

namespace hq7 {

inline constexpr char kInsertionLostSourceMessage[] =
    "Original font insertion lost its script source";
inline constexpr char kGlyphCallReturnMessage[] = "Original glyph call failed to return";
inline constexpr char kGlyphNodeWithoutFntMessage[] = "Glyph node without original FNT record";
inline constexpr char kGlyphPoolUpdateMessage[] = "Unexpected original glyph pool update at 169C70";

// Routines and call sites of the text driver that the capture follows.
struct GlyphCaptureSites {
  static constexpr std::uint32_t kTextDriver = 0x1126E0;
  static constexpr std::uint32_t kReadA = 0x10D5D8;
  static constexpr std::uint32_t kReadASite = 0x112794;
  static constexpr std::uint32_t kReadB = 0x10D6C8;
  static constexpr std::uint32_t kReadBSite = 0x112B2C;
  static constexpr std::uint32_t kInsertA = 0x16B498;
  static constexpr std::uint32_t kInsertASite = 0x112A34;
  static constexpr std::uint32_t kInsertB = 0x16B608;
  static constexpr std::uint32_t kInsertBSite = 0x112B54;
  // Called while an insertion runs: the placement of a font glyph (a1 its glyph entry), the
  // adder of a symbol, and the adder of a character (a0 its glyph list).
  static constexpr std::uint32_t kPlaceGlyph = 0x168DD0;
  static constexpr std::uint32_t kAddSymbolCell = 0x169218;
  static constexpr std::uint32_t kAddCharacter = 0x169A48;
  static constexpr std::uint16_t kFullWidthSpace = 0x8140;
  // Guest word compared with the manager's mode object for the control-byte rule.
  static constexpr std::uint32_t kTextModeSingleton = 0x235F40;
};

// Guest layouts the capture reads.
struct GlyphRecordOffsets {
  // Script data object: the read positions and the current command word.
  static constexpr std::uint32_t kScriptCommand = 0xD0;
  static constexpr std::uint32_t kMainReadPosition = 0xD8;
  static constexpr std::uint32_t kSecondReadPosition = 0xDC;
  static constexpr std::uint32_t kScriptBlocks = 0x08;
  static constexpr std::uint32_t kBlockTextBase = 0x430;
  static constexpr std::uint32_t kFormattedCommand = 0x2B;
  // Manager words of the return position record.
  static constexpr std::uint32_t kReturnBlock = 0x2C4;
  static constexpr std::uint32_t kReturnBase = 0x2C8;
  static constexpr std::uint32_t kControlByte = 14;
};

// The capture state of one run: the two pending insertions, the glyphs captured since they were
// last handed on, and the glyph being built while an insertion routine runs.
struct GlyphCapture {
  GlyphInsertion insertion_a;
  GlyphInsertion insertion_b;
  std::vector<PresentedGlyph> glyphs;
  PresentedGlyph* current_glyph = nullptr;
};

// Fills record A (kind 0) or B (kind 1) from the read call in context.
void note_glyph_read(GlyphCapture& capture, GuestMemory& memory, const GuestContext& context,
                     std::uint8_t kind);
// The steps of a call made while a glyph is being built (placement, symbol, character).
void follow_glyph_call(PresentedGlyph& glyph, GuestMemory& memory, const GuestContext& context,
                       std::uint32_t target);
// Runs the insertion routine of record A (kind 0) or B (kind 1) with capture and appends the
// glyph it placed. entry_ra is where the call must return.
void run_glyph_insertion(GlyphCapture& capture, GuestMemory& memory, GuestContext& context,
                         CallerToken token, TranslatedFunction insertion, std::uint8_t kind,
                         std::uint32_t entry_ra);
// Hands the captured glyphs to the backend (when there is one) and empties them either way.
void hand_over_glyphs(GlyphCapture& capture, TextPresentationBackend* backend);

}  // namespace hq7
