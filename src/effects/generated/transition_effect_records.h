#pragma once

// The records of the screen transitions whose game routines are generated: the three screen
// slides, the wind, the five screen-wipe families and the circle. For each its routines' guest
// entries, the layout of its payload (byte offsets from the payload's address) and the guest
// addresses of the game's constants its routines read (single-precision unless said otherwise)
// and of its direction tables (words naming the code that each direction runs). The values live
// only in the game's data; the routines read them when they run.

#include <array>
#include <cstdint>

namespace hq7 {

// The screen slides: A moves the captured picture off the screen, B moves the current frame in
// over it, C pushes the captured picture out with the current frame.
struct ScreenSlideEffect {
  struct Routines {
    std::uint32_t constructor;
    std::uint32_t update;
    std::uint32_t draw;
    std::uint32_t cleanup;
  };
  static constexpr Routines kA{0x18A710, 0x18A890, 0x18A9F0, 0x18AAC0};
  static constexpr Routines kB{0x18AAD8, 0x18AD18, 0x18AEF8, 0x18B028};
  static constexpr Routines kC{0x18B040, 0x18B290, 0x18B408, 0x18B580};
  static constexpr std::uint32_t kDirections = 8;

  // Payload of A and B: the direction (unsigned), the offset of the moving picture, the step per
  // frame.
  static constexpr std::uint32_t kDirection = 0;
  static constexpr std::uint32_t kX = 4;
  static constexpr std::uint32_t kY = 8;
  static constexpr std::uint32_t kStepX = 12;
  static constexpr std::uint32_t kStepY = 16;
  static constexpr std::uint32_t kPayloadSize = 20;
  // Payload of C: the direction, the leaving picture's offset, the entering frame's offset, the
  // step per frame.
  static constexpr std::uint32_t kEnteringX = 12;
  static constexpr std::uint32_t kEnteringY = 16;
  static constexpr std::uint32_t kPushStepX = 20;
  static constexpr std::uint32_t kPushStepY = 24;
  static constexpr std::uint32_t kPushPayloadSize = 28;

  // Slide A: the travels, the offset's limits (below and above 0, x then y), the sprite's width,
  // inset and height, the texture's far corner; the constructor's direction table.
  struct A {
    static constexpr std::uint32_t kTravelX = 0x237970;
    static constexpr std::uint32_t kTravelY = 0x237974;
    static constexpr std::uint32_t kLowX = 0x237978;
    static constexpr std::uint32_t kHighX = 0x23797C;
    static constexpr std::uint32_t kLowY = 0x237980;
    static constexpr std::uint32_t kHighY = 0x237984;
    static constexpr std::uint32_t kWidth = 0x237988;
    static constexpr std::uint32_t kInset = 0x23798C;
    static constexpr std::uint32_t kHeight = 0x237990;
    static constexpr std::uint32_t kTextureRight = 0x237994;
    static constexpr std::uint32_t kTextureBottom = 0x237998;
    static constexpr std::uint32_t kConstructorTable = 0x22F1CC;
  };
  // Slide B: the travels (also the start of a motion toward -x and -y), the starts toward +x and
  // +y, the texture's far corner, the entering sprite's width, inset and height; the
  // constructor's and the update's direction tables.
  struct B {
    static constexpr std::uint32_t kTravelX = 0x23799C;
    static constexpr std::uint32_t kTravelY = 0x2379A0;
    static constexpr std::uint32_t kStartRight = 0x2379A4;
    static constexpr std::uint32_t kStartDown = 0x2379A8;
    static constexpr std::uint32_t kTextureRight = 0x2379AC;
    static constexpr std::uint32_t kTextureBottom = 0x2379B0;
    static constexpr std::uint32_t kWidth = 0x2379B4;
    static constexpr std::uint32_t kInset = 0x2379B8;
    static constexpr std::uint32_t kHeight = 0x2379BC;
    static constexpr std::uint32_t kConstructorTable = 0x22F204;
    static constexpr std::uint32_t kUpdateTable = 0x22F224;
  };
  // Slide C: the travels, the entering frame's starts (toward +x, -x, -y, +y), the leaving
  // picture's limits (x below and above 0, y below and above 0), the sprites' width, height and
  // inset, the texture's right edge, the clear's bottom edge, the texture's bottom edge; the
  // constructor's direction table.
  struct C {
    static constexpr std::uint32_t kTravelX = 0x2379C0;
    static constexpr std::uint32_t kTravelY = 0x2379C4;
    static constexpr std::uint32_t kStartRight = 0x2379C8;
    static constexpr std::uint32_t kStartLeft = 0x2379CC;
    static constexpr std::uint32_t kStartUp = 0x2379D0;
    static constexpr std::uint32_t kStartDown = 0x2379D4;
    static constexpr std::uint32_t kLowX = 0x2379D8;
    static constexpr std::uint32_t kHighX = 0x2379DC;
    static constexpr std::uint32_t kLowY = 0x2379E0;
    static constexpr std::uint32_t kHighY = 0x2379E4;
    static constexpr std::uint32_t kWidth = 0x2379E8;
    static constexpr std::uint32_t kHeight = 0x2379EC;
    static constexpr std::uint32_t kInset = 0x2379F0;
    static constexpr std::uint32_t kTextureRight = 0x2379F4;
    static constexpr std::uint32_t kClearBottom = 0x2379F8;
    static constexpr std::uint32_t kTextureBottom = 0x2379FC;
    static constexpr std::uint32_t kConstructorTable = 0x22F260;
  };
  // The case blocks the direction tables name, direction 0 to 7 in the game's order: right,
  // left, up, down, up-left, up-right, down-left, down-right.
  static constexpr std::array<std::uint32_t, 8> kCasesA = {0x18A804, 0x18A828, 0x18A838, 0x18A848,
                                                           0x18A854, 0x18A868, 0x18A874, 0x18A880};
  static constexpr std::array<std::uint32_t, 8> kCasesB = {0x18ABC4, 0x18ABFC, 0x18AC20, 0x18AC44,
                                                           0x18AC64, 0x18AC98, 0x18ACC4, 0x18ACEC};
  static constexpr std::array<std::uint32_t, 8> kCasesC = {0x18B134, 0x18B16C, 0x18B190, 0x18B1B4,
                                                           0x18B1D4, 0x18B208, 0x18B238, 0x18B268};
  static constexpr std::array<std::uint32_t, 8> kUpdateCasesB = {
      0x18ADC4, 0x18AE38, 0x18AE48, 0x18AE64, 0x18AE74, 0x18AEAC, 0x18AEBC, 0x18AEE4};
};

// The wind: the captured picture blown away in strips (224 rows or 640 columns) over a copy of
// it that slides to a limit, the strips fading out once the blowing phase is over.
struct WindEffect {
  static constexpr std::uint32_t kConstructor = 0x18EF38;
  static constexpr std::uint32_t kDrift = 0x18F108;
  static constexpr std::uint32_t kBlowingUpdate = 0x18F230;
  static constexpr std::uint32_t kFadingUpdate = 0x18F370;
  static constexpr std::uint32_t kDraw = 0x18F3E8;
  static constexpr std::uint32_t kStrips = 0x18F4D0;
  static constexpr std::uint32_t kCleanup = 0x18F718;
  // Payload: the mode (0 and 1 rows, 2 and 3 columns), the blowing frames left (signed), the
  // speeds, the background's offset, the strips' alpha, then 640 pairs of a row's x offset and a
  // column's y offset.
  static constexpr std::uint32_t kMode = 0;
  static constexpr std::uint32_t kFramesLeft = 4;
  static constexpr std::uint32_t kSpeedX = 8;
  static constexpr std::uint32_t kSpeedY = 12;
  static constexpr std::uint32_t kBackgroundX = 16;
  static constexpr std::uint32_t kBackgroundY = 20;
  static constexpr std::uint32_t kAlpha = 24;
  static constexpr std::uint32_t kPairs = 28;
  static constexpr std::uint32_t kPayloadSize = 5148;
  static constexpr std::uint32_t kRows = 224;
  static constexpr std::uint32_t kColumns = 640;
  static constexpr std::uint32_t row(std::uint32_t i) { return kPairs + 8 * i; }
  static constexpr std::uint32_t column(std::uint32_t i) { return kPairs + 8 * i + 4; }
  // The initial alpha, the travels, the row and column clamps, the background's limits (modes 0
  // to 3), the fading's alpha step, the background sprite's width, inset and height, the
  // background texture's far corner, the row strips' width, the strips' inset, the row texture's
  // right edge, the column strips' height and the column texture's bottom edge.
  static constexpr std::uint32_t kInitialAlpha = 0x237BC8;
  static constexpr std::uint32_t kTravelX = 0x237BCC;
  static constexpr std::uint32_t kTravelY = 0x237BD0;
  static constexpr std::uint32_t kRowLow = 0x237BD4;
  static constexpr std::uint32_t kRowHigh = 0x237BD8;
  static constexpr std::uint32_t kColumnLow = 0x237BDC;
  static constexpr std::uint32_t kColumnHigh = 0x237BE0;
  static constexpr std::uint32_t kLimitLeft = 0x237BE4;
  static constexpr std::uint32_t kLimitRight = 0x237BE8;
  static constexpr std::uint32_t kLimitUp = 0x237BEC;
  static constexpr std::uint32_t kLimitDown = 0x237BF0;
  static constexpr std::uint32_t kAlphaStep = 0x237BF4;
  static constexpr std::uint32_t kWidth = 0x237BF8;
  static constexpr std::uint32_t kInset = 0x237BFC;
  static constexpr std::uint32_t kHeight = 0x237C00;
  static constexpr std::uint32_t kTextureRight = 0x237C04;
  static constexpr std::uint32_t kTextureBottom = 0x237C08;
  static constexpr std::uint32_t kRowWidth = 0x237C0C;
  static constexpr std::uint32_t kStripInset = 0x237C10;
  static constexpr std::uint32_t kRowTextureRight = 0x237C14;
  static constexpr std::uint32_t kColumnHeight = 0x237C18;
  static constexpr std::uint32_t kColumnTextureBottom = 0x237C1C;
};

// Screen wipe family 1: the current frame slides in from one of eight directions while the
// captured picture is squeezed into what it has not reached.
struct SqueezeWipeEffect {
  // Payload: the direction, the captured picture's edges (left, right, top, bottom), the current
  // frame's offset, the steps.
  static constexpr std::uint32_t kDirection = 0;
  static constexpr std::uint32_t kLeft = 4;
  static constexpr std::uint32_t kRight = 8;
  static constexpr std::uint32_t kTop = 12;
  static constexpr std::uint32_t kBottom = 16;
  static constexpr std::uint32_t kOffsetX = 20;
  static constexpr std::uint32_t kOffsetY = 24;
  static constexpr std::uint32_t kStepX = 28;
  static constexpr std::uint32_t kStepY = 32;
  // The travels, the captured picture's right and bottom edges at the start, the limits of its
  // left and top edges, the clear's right (the frame sprite's width), the textures' right and
  // bottom, the clear's bottom, the frame sprite's inset and height.
  static constexpr std::uint32_t kTravelX = 0x237A20;
  static constexpr std::uint32_t kTravelY = 0x237A24;
  static constexpr std::uint32_t kStartRight = 0x237A28;
  static constexpr std::uint32_t kStartBottom = 0x237A2C;
  static constexpr std::uint32_t kLimitLeft = 0x237A30;
  static constexpr std::uint32_t kLimitTop = 0x237A34;
  static constexpr std::uint32_t kClearRight = 0x237A38;
  static constexpr std::uint32_t kTextureRight = 0x237A3C;
  static constexpr std::uint32_t kTextureBottom = 0x237A40;
  static constexpr std::uint32_t kClearBottom = 0x237A44;
  static constexpr std::uint32_t kInset = 0x237A48;
  static constexpr std::uint32_t kHeight = 0x237A4C;
  static constexpr std::uint32_t kConstructorTable = 0x22F2F0;
  static constexpr std::uint32_t kUpdateTable = 0x22F310;
  // The constructor's and the update's cases of motions 1 to 8 (from the left, the right, below,
  // above, the lower right, the lower left, the upper right, the upper left).
  static constexpr std::array<std::uint32_t, 8> kConstructorCases = {
      0x18BD5C, 0x18BD98, 0x18BDC0, 0x18BDE8, 0x18BE0C, 0x18BE4C, 0x18BE80, 0x18BEB8};
  static constexpr std::array<std::uint32_t, 8> kUpdateCases = {
      0x18BFA4, 0x18C018, 0x18C038, 0x18C058, 0x18C080, 0x18C0CC, 0x18C138, 0x18C188};
};

// Screen wipe families 2 and 3: the picture split in two halves that slide (family 2) or are
// squeezed (family 3) apart or together, in modes 8 to 11.
struct SplitWipeEffect {
  // Payload: the mode, the inner edges x0, y0, x1, y1 and the steps.
  static constexpr std::uint32_t kMode = 0;
  static constexpr std::uint32_t kX0 = 4;
  static constexpr std::uint32_t kY0 = 8;
  static constexpr std::uint32_t kX1 = 12;
  static constexpr std::uint32_t kY1 = 16;
  static constexpr std::uint32_t kStepX = 20;
  static constexpr std::uint32_t kStepY = 24;
  static constexpr std::uint32_t kFirstMode = 8;
  static constexpr std::uint32_t kModes = 4;

  // The constructor's words of one family: the travels (family 2 has one for both axes) and the
  // factor of the steps; the start edges: y1 of modes 8, 9 and 11, x0 and x1 of mode 8, x1 of
  // modes 9 to 11, y1 and y0 of mode 10. The update's limits: x1 of mode 8, x0 and x1 of mode 9,
  // y1 of mode 10, y0 and y1 of mode 11.
  struct Words {
    std::uint32_t travel_x;
    std::uint32_t travel_y;
    std::uint32_t factor;
    std::uint32_t start_y1;
    std::uint32_t start_x0;
    std::uint32_t start_x1;
    std::uint32_t start_far_x1;
    std::uint32_t start_band_y1;
    std::uint32_t start_band_y0;
    std::uint32_t parting_x1;
    std::uint32_t closing_x0;
    std::uint32_t closing_x1;
    std::uint32_t parting_y1;
    std::uint32_t closing_y0;
    std::uint32_t closing_y1;
  };
  static constexpr Words kSliding{0x237AAC, 0x237AAC, 0x237AB0, 0x237AB4, 0x237AB8,
                                  0x237ABC, 0x237AC0, 0x237AC4, 0x237AC8, 0x237ACC,
                                  0x237AD0, 0x237AD4, 0x237AD8, 0x237ADC, 0x237AE0};
  static constexpr Words kStretched{0x237AF8, 0x237B00, 0x237AFC, 0x237B04, 0x237B08,
                                    0x237B0C, 0x237B10, 0x237B14, 0x237B18, 0x237B1C,
                                    0x237B20, 0x237B24, 0x237B28, 0x237B2C, 0x237B30};
  // The sliding halves' draw: a half's size, the right half's texture left, the picture's width
  // and height, the bottom half's texture top.
  struct SlidingDraw {
    static constexpr std::uint32_t kHalf = 0x237AE4;
    static constexpr std::uint32_t kRightTextureLeft = 0x237AE8;
    static constexpr std::uint32_t kWidth = 0x237AEC;
    static constexpr std::uint32_t kHeight = 0x237AF0;
    static constexpr std::uint32_t kBottomTextureTop = 0x237AF4;
  };
  // The stretched halves' draw: the picture's bottom, the left half's texture right, the
  // picture's right, the right half's texture left, the top half's texture bottom, the bottom
  // half's texture top.
  struct StretchedDraw {
    static constexpr std::uint32_t kBottom = 0x237B34;
    static constexpr std::uint32_t kLeftTextureRight = 0x237B38;
    static constexpr std::uint32_t kRight = 0x237B3C;
    static constexpr std::uint32_t kRightTextureLeft = 0x237B40;
    static constexpr std::uint32_t kTopTextureBottom = 0x237B44;
    static constexpr std::uint32_t kBottomTextureTop = 0x237B48;
  };
};

// Screen wipe family 4: the rows or the columns of the picture as strips, alternate strips moving
// in opposite directions.
struct StripWipeEffect {
  // Payload: the mode, the updates left (signed), the steps, then 640 strips (x, y).
  static constexpr std::uint32_t kMode = 0;
  static constexpr std::uint32_t kUpdatesLeft = 4;
  static constexpr std::uint32_t kStepX = 8;
  static constexpr std::uint32_t kStepY = 12;
  static constexpr std::uint32_t kStrips = 16;
  static constexpr std::uint32_t kRows = 224;
  static constexpr std::uint32_t kColumns = 640;
  static constexpr std::uint32_t strip_x(std::uint32_t i) { return kStrips + 8 * i; }
  static constexpr std::uint32_t strip_y(std::uint32_t i) { return kStrips + 8 * i + 4; }
  // The row travel (the even rows' start in mode 9), the odd rows' start in mode 9, the column
  // travel (the even columns' start in mode 11), the odd columns' start in mode 11, a row's
  // limits in mode 8, a column's in mode 10, the texture's width and height, a row sprite's width
  // term, the strips' inset, a column sprite's height term.
  static constexpr std::uint32_t kRowTravel = 0x237C20;
  static constexpr std::uint32_t kOddRowStart = 0x237C24;
  static constexpr std::uint32_t kColumnTravel = 0x237C28;
  static constexpr std::uint32_t kOddColumnStart = 0x237C2C;
  static constexpr std::uint32_t kRowLow = 0x237C30;
  static constexpr std::uint32_t kRowHigh = 0x237C34;
  static constexpr std::uint32_t kColumnLow = 0x237C38;
  static constexpr std::uint32_t kColumnHigh = 0x237C3C;
  static constexpr std::uint32_t kTextureWidth = 0x237C40;
  static constexpr std::uint32_t kTextureHeight = 0x237C44;
  static constexpr std::uint32_t kRowWidth = 0x237C48;
  static constexpr std::uint32_t kInset = 0x237C4C;
  static constexpr std::uint32_t kColumnHeight = 0x237C50;
};

// Screen wipe family 5: a grid of tiles, each filled from one sample point, growing over the
// captured picture and then shrinking over the current frame.
struct TileWipeEffect {
  static constexpr std::uint32_t kSecondPhaseUpdate = 0x190190;
  // Payload: the updates left, half the duration (both signed), the tile's width and height and
  // their change per update.
  static constexpr std::uint32_t kUpdatesLeft = 0;
  static constexpr std::uint32_t kHalf = 4;
  static constexpr std::uint32_t kWidth = 8;
  static constexpr std::uint32_t kHeight = 12;
  static constexpr std::uint32_t kWidthStep = 16;
  static constexpr std::uint32_t kHeightStep = 20;
  // The height's and the width's change over a half, the start size, the largest and the
  // smallest size, the sample point's place in a tile, a point of the grid, the last row's top
  // and the last tile's left, the tiles' inset, the sampled patch's size and the sample point's
  // largest texture coordinates.
  static constexpr std::uint32_t kHeightChange = 0x237C54;
  static constexpr std::uint32_t kStartWidth = 0x237C58;
  static constexpr std::uint32_t kStartHeight = 0x237C5C;
  static constexpr std::uint32_t kWidthChange = 0x237C60;
  static constexpr std::uint32_t kMaxWidth = 0x237C64;
  static constexpr std::uint32_t kMaxHeight = 0x237C68;
  static constexpr std::uint32_t kMinWidth = 0x237C6C;
  static constexpr std::uint32_t kMinHeight = 0x237C70;
  static constexpr std::uint32_t kSampleFraction = 0x237C74;
  static constexpr std::uint32_t kGridX = 0x237C78;
  static constexpr std::uint32_t kGridY = 0x237C7C;
  static constexpr std::uint32_t kLastTop = 0x237C80;
  static constexpr std::uint32_t kLastLeft = 0x237C84;
  static constexpr std::uint32_t kInset = 0x237C88;
  static constexpr std::uint32_t kPatch = 0x237C8C;
  static constexpr std::uint32_t kMaxU = 0x237C90;
  static constexpr std::uint32_t kMaxV = 0x237C94;
};

// The circle: a circular mask that closes on (modes 8 and 10) or opens from (9 and 11) a point,
// composing the captured picture and the current frame through the texture of slot 3.
struct CircleEffect {
  // Payload: the mode, the centre (integers), the radius, the final radius, the radius's change
  // per update, the updates left (signed), the mask sprite's position record.
  static constexpr std::uint32_t kMode = 0;
  static constexpr std::uint32_t kCentreX = 4;
  static constexpr std::uint32_t kCentreY = 8;
  static constexpr std::uint32_t kRadius = 12;
  static constexpr std::uint32_t kFinalRadius = 16;
  static constexpr std::uint32_t kStep = 20;
  static constexpr std::uint32_t kUpdatesLeft = 24;
  static constexpr std::uint32_t kMaskLeft = 32;
  static constexpr std::uint32_t kMaskTop = 36;
  static constexpr std::uint32_t kMaskWord = 40;
  static constexpr std::uint32_t kMaskZero = 44;
  static constexpr std::uint32_t kPayloadSize = 64;
  // The screen's corners the closing circle starts from.
  static constexpr std::int32_t kRightColumn = 639;
  static constexpr std::int32_t kBottomRow = 446;
  // The mask record's third word, the whole-field sprites' right and bottom, the passes' depths,
  // the clear's right and bottom; the texture register of texture slot 3 (past the executable:
  // the game builds it) and the colour tables.
  static constexpr std::uint32_t kMaskRecordWord = 0x237E58;
  static constexpr std::uint32_t kFieldRight = 0x237E5C;
  static constexpr std::uint32_t kFieldBottom = 0x237E60;
  static constexpr std::uint32_t kDepthA = 0x237E64;
  static constexpr std::uint32_t kDepthB = 0x237E68;
  static constexpr std::uint32_t kDepthC = 0x237E6C;
  static constexpr std::uint32_t kClearRight = 0x237E70;
  static constexpr std::uint32_t kClearBottom = 0x237E74;
  static constexpr std::uint32_t kTextureSlot = 3;
  static constexpr std::uint32_t kSlotTex0 = 0x23A4F0;
  static constexpr std::uint32_t kSlotTex0Offset = 112;
  static constexpr std::uint32_t kColourTables = 0x20D9F0;
  static constexpr std::uint32_t kColourTableSize = 128;
  static constexpr std::uint32_t kColourTableCount = 30;
  static constexpr std::uint32_t colour_table(std::uint32_t t) {
    return kColourTables + kColourTableSize * t;
  }
  // The fading passes of modes 10 and 11 and the alpha the current frame loses in each.
  static constexpr std::uint32_t kPasses = 15;
  static constexpr std::uint32_t kAlphaStep = 8;
};

}  // namespace hq7
