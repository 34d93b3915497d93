#pragma once

// The staff roll's fixed area in guest memory and the game's records around it. Native code
// installs the story's staff text there and records where the game places each credit line; the
// dispatcher answers the game's staff file and allocation calls from the same words.

#include <array>
#include <cstdint>
#include <string_view>

#include "guest/memory_map.h"

namespace hq7 {

struct StaffArea {
  // Size of the installed staff text in bytes, 0 while none is installed.
  static constexpr std::uint32_t kTextSize = kStaffRoll;
  // Open state of the staff file: 2 once the game has opened it.
  static constexpr std::uint32_t kFileState = kStaffRoll + 4;
  // Story kind of the installed text: 0 di4, 1 vi4v, 2 di2.
  static constexpr std::uint32_t kStoryKind = kStaffRoll + 8;
  // Fragment list of credit row r at kFragmentLists + kFragmentListSize * r: a count word and
  // kMaxFragments CreditFragment records.
  static constexpr std::uint32_t kFragmentLists = kStaffRoll + 0x100;
  static constexpr std::uint32_t kFragmentListSize = 388;
  static constexpr std::uint32_t kMaxFragments = 16;
  // The staff text byte for byte as on the disc, and the game's own copy of it.
  static constexpr std::uint32_t kTextImage = 0x19B2000;
  static constexpr std::uint32_t kTextCopy = 0x19B4800;
  static constexpr std::uint32_t kMaxTextSize = kTextCopy - kTextImage - 1;
  // The work area the game allocates for the roll.
  static constexpr std::uint32_t kWorkArea = 0x19B8000;
  static constexpr std::uint32_t kWorkAreaSize = 188'160;
  static constexpr std::uint32_t kStoryKindCount = 3;

  static constexpr std::uint32_t fragment_list(std::uint32_t row) {
    return kFragmentLists + kFragmentListSize * row;
  }
};
static_assert(StaffArea::kWorkArea + StaffArea::kWorkAreaSize == kStaffRollEnd);
static_assert(StaffArea::kMaxTextSize == 10'239);

// The game's names of the staff file of each story kind.
inline constexpr std::array<std::string_view, StaffArea::kStoryKindCount> kStaffFileNames = {
    "edit0:STFROLL/di4_stf.txt", "edit0:STFROLL/vi4v_stf.txt", "edit0:STFROLL/di2_stf.txt"};

// One recorded credit fragment (24 bytes) in a row's fragment list, after the count word.
struct CreditFragment {
  static constexpr std::uint32_t kTextOffset = 0;
  // (x cursor - the row's x origin) * 2.
  static constexpr std::uint32_t kCursor = 4;
  static constexpr std::uint32_t kHeight = 8;
  // 0 centred on the anchor, 1 starting at it, 2 ending at it, -1 continuing the previous one.
  static constexpr std::uint32_t kAlignment = 12;
  static constexpr std::uint32_t kAnchorX = 16;
  static constexpr std::uint32_t kTopY = 20;
  static constexpr std::uint32_t kSize = 24;

  static constexpr std::uint32_t address(std::uint32_t row, std::uint32_t index) {
    return StaffArea::fragment_list(row) + 4 + kSize * index;
  }
};
static_assert(4 + CreditFragment::kSize * StaffArea::kMaxFragments == StaffArea::kFragmentListSize);

// The game's credit rows: 14 records of 20 bytes. Positions are in roll coordinates, heights in
// pixels of the 448-line frame.
struct CreditRow {
  static constexpr std::uint32_t kBase = 0x23EAD0;
  static constexpr std::uint32_t kSize = 20;
  static constexpr std::uint32_t kCount = 14;
  static constexpr std::uint32_t kInUse = 0;
  static constexpr std::uint32_t kXOrigin = 4;
  static constexpr std::uint32_t kY = 8;
  static constexpr std::uint32_t kXCursor = 12;
  static constexpr std::uint32_t kHeight = 16;

  static constexpr std::uint32_t address(std::uint32_t row) { return kBase + kSize * row; }
};
static_assert(StaffArea::fragment_list(CreditRow::kCount) <= StaffArea::kTextImage);

// The game's words of the running roll.
struct StaffRollWords {
  // Non-zero while the roll runs, and while it is drawn.
  static constexpr std::uint32_t kRunning = 0x236824;
  static constexpr std::uint32_t kDrawn = 0x2367F8;
  // Scroll position in sixteenths of a pixel.
  static constexpr std::uint32_t kScroll = 0x236818;
  // Character size of a new line; 0 means the installed font's size.
  static constexpr std::uint32_t kCharacterSize = 0x23680C;
  static constexpr std::uint32_t kAnchorX = 0x23682C;
  static constexpr std::uint32_t kAlignment = 0x236830;
  // Whether a continuing line carries an alignment of its own.
  static constexpr std::uint32_t kContinuedAligned = 0x236834;
  static constexpr std::uint32_t kCentreY = 0x236838;
  // Non-zero while a line continues the row in kContinuedRow.
  static constexpr std::uint32_t kContinuing = 0x23683C;
  static constexpr std::uint32_t kContinuedRow = 0x236874;

  // The roll's other state words.
  static constexpr std::uint32_t kWorkAreaBytes = 0x2367F4;
  static constexpr std::uint32_t kTextBase = 0x2367FC;
  static constexpr std::uint32_t kTextEnd = 0x236800;
  static constexpr std::uint32_t kStopped = 0x236804;
  static constexpr std::uint32_t kActive = 0x236808;
  static constexpr std::uint32_t kGlyphKind = 0x236810;
  static constexpr std::uint32_t kLayoutY = 0x236814;
  static constexpr std::uint32_t kLineGap = 0x23681C;
  static constexpr std::uint32_t kSpeed = 0x236820;
  static constexpr std::uint32_t kLoadPending = 0x236828;
  static constexpr std::uint32_t kFileName = 0x236840;
  static constexpr std::uint32_t kClearedA = 0x236878;
  static constexpr std::uint32_t kClearedB = 0x23687C;
  static constexpr std::uint32_t kWorkBase = 0x2387D8;
  static constexpr std::uint32_t kWorkEnd = 0x2387DC;
  static constexpr std::uint32_t kBitmapBase = 0x2387E0;
  static constexpr std::uint32_t kPen = 0x2387E4;
  static constexpr std::uint32_t kBitmapEnd = 0x2387E8;
  static constexpr std::uint32_t kBitmapBytes = 0x2387EC;
  // The staff file names of story kinds 1, 2 and any other, in the game's data.
  static constexpr std::uint32_t kFileNameKind1 = 0x22C4C8;
  static constexpr std::uint32_t kFileNameOther = 0x22C4E8;
  static constexpr std::uint32_t kFileNameKind2 = 0x22C508;
};

// The staff text's commands: each keyword of the game's data, compared over its byte count, in
// the order the layout tries them.
struct StaffKeyword {
  std::uint32_t address;
  std::uint32_t bytes;
};
inline constexpr std::array<StaffKeyword, 9> kStaffKeywords = {{{0x22C558, 12},
                                                                {0x236848, 7},
                                                                {0x22C568, 11},
                                                                {0x22C578, 11},
                                                                {0x236850, 5},
                                                                {0x236858, 8},
                                                                {0x236860, 6},
                                                                {0x236868, 7},
                                                                {0x22C588, 10}}};

}  // namespace hq7
