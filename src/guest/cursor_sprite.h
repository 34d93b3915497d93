#pragma once

// The game's four cursor sprites: 188-byte records from 0x1E44200 that mark places on the text
// screen (0 the page end, 1 the line wait, 2 the choice focus, 3 the actor selection). The font
// construction builds them from the game's four templates; the show routines place them, and
// their update routine eases each shown sprite toward its target and steps its animation.

#include <cstdint>

namespace hq7 {

struct CursorSprite {
  static constexpr std::uint32_t kFirst = 0x1E44200;
  static constexpr std::uint32_t kSize = 188;
  static constexpr std::uint32_t kCount = 4;
  // The marks of the text pages: the page end, the line wait and the choice focus.
  static constexpr std::uint32_t kPageEndMark = 0;
  static constexpr std::uint32_t kLineWaitMark = 1;
  static constexpr std::uint32_t kChoiceFocusMark = 2;
  // The mark the actor selection moves about the screen.
  static constexpr std::uint32_t kSelectionMark = 3;

  // 1 while the sprite is shown, 0 once hidden.
  static constexpr std::uint32_t kShown = 0;
  // Set to the same value in all four while the manager's input mode is on; cleared when a mark
  // is shown and when it is hidden.
  static constexpr std::uint32_t kHeldByInputMode = 4;
  // Floats: where the sprite stands and where it eases to. A mark is shown standing at its target.
  static constexpr std::uint32_t kPositionX = 8;
  static constexpr std::uint32_t kPositionY = 12;
  static constexpr std::uint32_t kTargetX = 16;
  static constexpr std::uint32_t kTargetY = 20;
  // Float; the choice focus mark's show routine stores the word kChoiceFocusDivisorWord here.
  static constexpr std::uint32_t kEasingDivisor = 24;
  static constexpr std::uint32_t kWidth = 28;
  static constexpr std::uint32_t kHeight = 32;
  // The template's first run of eight word pairs, kept as two arrays of eight words.
  static constexpr std::uint32_t kFirstRunA = 36;
  static constexpr std::uint32_t kFirstRunB = 68;
  static constexpr std::uint32_t kFrameCount = 100;
  // The animation frames: eight pairs, kept as their first words and their durations (ticks).
  static constexpr std::uint32_t kFrameWords = 104;
  static constexpr std::uint32_t kFrameDurations = 136;
  static constexpr std::uint32_t kRunLength = 8;
  static constexpr std::uint32_t kFrameIndex = 168;
  static constexpr std::uint32_t kFrameTicks = 172;
  // Four bytes set to kShowByteValue when shown.
  static constexpr std::uint32_t kShowBytes = 176;
  static constexpr std::uint32_t kShowByteCount = 4;
  static constexpr std::uint8_t kShowByteValue = 0x80;
  // Routines of a shown sprite: its update (kNativeUpdate) and kShownSecondRoutine.
  static constexpr std::uint32_t kUpdateRoutine = 180;
  static constexpr std::uint32_t kSecondRoutine = 184;

  // The update routine that the manager input family serves itself.
  static constexpr std::uint32_t kNativeUpdate = 0x16CA10;
  // The game routine that a shown mark keeps in kSecondRoutine.
  static constexpr std::uint32_t kShownSecondRoutine = 0x16CE28;
  // A word of the game's data: the choice focus mark's easing divisor.
  static constexpr std::uint32_t kChoiceFocusDivisorWord = 0x236F48;
  // A float of the game's data: the easing divisor that makes a sprite jump straight to its
  // target.
  static constexpr std::uint32_t kJumpDivisor = 0x236F40;
  // The font object whose first pen the sprites follow.
  static constexpr std::uint32_t kFontObjectWord = 0x23885C;
  // A float of the game's data: the lowest x and y a moved sprite may stand at. The highest are
  // kMoveRightEdge and kMoveBottomEdge less the sprite's width and height.
  static constexpr std::uint32_t kMoveLowerBoundWord = 0x236F44;
  static constexpr std::int32_t kMoveRightEdge = 607;
  static constexpr std::int32_t kMoveBottomEdge = 415;

  // The game's templates of the four sprites, 140 bytes each, in its data.
  static constexpr std::uint32_t kTemplates = 0x208128;
  static constexpr std::uint32_t kTemplateSize = 140;
  static constexpr std::uint32_t kTemplateWidth = 0;
  static constexpr std::uint32_t kTemplateHeight = 4;
  // Eight pairs of words each; pair i is at the run + 8 * i.
  static constexpr std::uint32_t kTemplateFirstRun = 8;
  static constexpr std::uint32_t kTemplateFrameCount = 72;
  static constexpr std::uint32_t kTemplateFrames = 76;
  static constexpr std::uint32_t kTemplatePairSize = 8;

  static constexpr std::uint32_t at(std::uint32_t index) { return kFirst + kSize * index; }
  static constexpr std::uint32_t template_at(std::uint32_t index) {
    return kTemplates + kTemplateSize * index;
  }
};

static_assert(CursorSprite::kFrameDurations + 4 * CursorSprite::kRunLength ==
              CursorSprite::kFrameIndex);
static_assert(CursorSprite::kShowBytes + CursorSprite::kShowByteCount ==
              CursorSprite::kUpdateRoutine);
static_assert(CursorSprite::kTemplateFrames +
                  CursorSprite::kTemplatePairSize * CursorSprite::kRunLength ==
              CursorSprite::kTemplateSize);

}  // namespace hq7
