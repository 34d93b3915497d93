#pragma once

// The choice record (its address is ManagerRecord::kChoiceRecord): the choice the script builds
// option by option and the player then picks from. The choice command fills the option table and
// saves the script position and font settings; each option's start and end record where its text
// and glyphs lie; the finished record keeps the layout for the focus routines and the window's
// pointer test.

#include <cstdint>

namespace hq7 {

struct ChoiceRecord {
  static constexpr std::uint32_t kMaxOptions = 10;
  static constexpr std::uint32_t kMaxForcedSteps = 20;

  // Signed: the option count, at most kMaxOptions.
  static constexpr std::uint32_t kCount = 4;
  // Signed: the option being built (0 once the choice command ends).
  static constexpr std::uint32_t kBuilding = 8;
  // Signed state word: the window's pointer counts the choice as shown only while it is 1 (the
  // choice command's interaction argument, forced to 1 when opened from a readback context).
  static constexpr std::uint32_t kState = 12;
  // The script position at the choice command: block, label ID and read offset.
  static constexpr std::uint32_t kScriptBlock = 16;
  static constexpr std::uint32_t kScriptLabel = 20;
  static constexpr std::uint32_t kScriptOffset = 24;
  // Per option i: its target label's name address and target block words, and a signed byte of
  // vertical offset before its text.
  static constexpr std::uint32_t kTargetNames = 28;
  static constexpr std::uint32_t kTargetBlocks = 68;
  static constexpr std::uint32_t kLineOffsets = 108;
  // Per option i, signed words: the text cursor where its text starts, and its first and last
  // glyphs in the font's two glyph counters.
  static constexpr std::uint32_t kTextX = 120;
  static constexpr std::uint32_t kTextY = 160;
  static constexpr std::uint32_t kFirstGlyphA = 200;
  static constexpr std::uint32_t kLastGlyphA = 240;
  static constexpr std::uint32_t kFirstGlyphB = 280;
  static constexpr std::uint32_t kLastGlyphB = 320;
  // Signed: the focused option.
  static constexpr std::uint32_t kFocus = 360;
  // The text cursor when the choice command started and when the current option started.
  static constexpr std::uint32_t kCommandX = 364;
  static constexpr std::uint32_t kCommandY = 368;
  static constexpr std::uint32_t kOptionX = 372;
  static constexpr std::uint32_t kOptionY = 376;
  // The glyph counters when the current option started.
  static constexpr std::uint32_t kOptionGlyphA = 380;
  static constexpr std::uint32_t kOptionGlyphB = 384;
  // The font's two settings saved at the choice command.
  static constexpr std::uint32_t kFontSettingA = 388;
  static constexpr std::uint32_t kFontSettingB = 392;
  // The forced move script that drives the choice in place of the pad: its step count, the
  // decision flag its decide step sets, the mode flag (nonzero while it drives the choice) and the
  // index of its next step; per step k a signed move (negative up, positive down, 0 decide) and the
  // ticks to wait before it. The choice command takes the steps as (wait, move) byte pairs.
  static constexpr std::uint32_t kForcedSteps = 396;
  static constexpr std::uint32_t kForcedDecision = 400;
  static constexpr std::uint32_t kForcedMode = 404;
  static constexpr std::uint32_t kForcedNext = 408;
  static constexpr std::uint32_t kForcedMoves = 412;
  static constexpr std::uint32_t kForcedWaits = 432;
  // The manager's context object when the choice command started.
  static constexpr std::uint32_t kCommandContext = 452;
  // Layout flags A and B and the special-choice flag.
  static constexpr std::uint32_t kLayoutA = 456;
  static constexpr std::uint32_t kLayoutB = 460;
  static constexpr std::uint32_t kSpecial = 464;
  static constexpr std::uint32_t kSize = 468;

  static constexpr std::uint32_t word(std::uint32_t table, std::uint32_t i) {
    return table + 4 * i;
  }
};

}  // namespace hq7
