#pragma once

// The records of the effects whose game routines are generated: for each effect its routines'
// guest entries, the layout of its payload (byte offsets from the payload's address) and the
// guest addresses of the game's constants its routines read (single-precision unless said
// otherwise). The values of those constants live only in the game's data; the routines read them
// when they run.

#include <cstdint>

namespace hq7 {

// The game routines the generated routines call besides one another.
struct EffectServiceRoutine {
  static constexpr std::uint32_t kTaskAllocation = 0x179B58;
  static constexpr std::uint32_t kPayloadAllocation = 0x17A560;
  static constexpr std::uint32_t kRelease = 0x17A5F8;
  static constexpr std::uint32_t kRandomWord = 0x17A6E8;
  static constexpr std::uint32_t kFieldSize = 0x1769E0;
  static constexpr std::uint32_t kSine = 0x1F0838;
  static constexpr std::uint32_t kTangent = 0x1F08F0;
};

// The six task setters (each stores $a1 at $a0 + its offset), the random leaves and the
// background blend.
struct EffectLeafRoutine {
  static constexpr std::uint32_t kSetUpdate = 0x179C40;
  static constexpr std::uint32_t kSetDraw = 0x179C48;
  static constexpr std::uint32_t kSetChange = 0x179C50;
  static constexpr std::uint32_t kSetCleanup = 0x179C58;
  static constexpr std::uint32_t kSetPhase = 0x179C60;
  static constexpr std::uint32_t kSetDone = 0x179C68;
  static constexpr std::uint32_t kRandomFloat = 0x17A8B0;
  static constexpr std::uint32_t kRandomRange = 0x17A9C8;
  static constexpr std::uint32_t kBackgroundBlend = 0x135858;
};

// The random float's scale of the raw 32-bit draw.
struct RandomFloatData {
  static constexpr std::uint32_t kScale = 0x237290;
};

// The background blend: the blend table of eleven words, the counter divided by ten to index it,
// and the flag that holds the level at 96.
struct BackgroundBlendData {
  static constexpr std::uint32_t kTable = 0x206220;
  static constexpr std::uint32_t kTableWords = 11;
  static constexpr std::uint32_t kCounter = 0x206260;
  static constexpr std::uint32_t kHoldFlag = 0x2062B4;
  static constexpr std::uint32_t kHeldLevel = 96;
};

struct ExpandbandEffect {
  static constexpr std::uint32_t kConstructor = 0x184690;
  static constexpr std::uint32_t kUpdate = 0x184760;
  static constexpr std::uint32_t kDraw = 0x1847A8;
  static constexpr std::uint32_t kCleanup = 0x1848B8;
  // Payload: the number of updates (signed), the level, the step per update.
  static constexpr std::uint32_t kSteps = 0;
  static constexpr std::uint32_t kLevel = 4;
  static constexpr std::uint32_t kStep = 8;
  static constexpr std::uint32_t kPayloadSize = 12;
  // The total fall, the starting level, the band's width and its centre line.
  static constexpr std::uint32_t kTotalFall = 0x237640;
  static constexpr std::uint32_t kStartLevel = 0x237644;
  static constexpr std::uint32_t kWidth = 0x237648;
  static constexpr std::uint32_t kCentre = 0x23764C;
  // The texture base of a draw on GS page 1.
  static constexpr std::uint32_t kPageOneBase = 2240;
};

struct GradeFilterEffect {
  static constexpr std::uint32_t kConstructor = 0x1812A8;
  static constexpr std::uint32_t kUpdate = 0x1814C0;
  static constexpr std::uint32_t kDraw = 0x181660;
  static constexpr std::uint32_t kChange = 0x181858;
  static constexpr std::uint32_t kCleanup = 0x1819B8;
  // Payload: colour A (top) and colour B (bottom), each a target, a current value and a step per
  // update of three components (red, green, blue), then the updates still to go (signed).
  static constexpr std::uint32_t kTargetA = 0;
  static constexpr std::uint32_t kCurrentA = 12;
  static constexpr std::uint32_t kStepA = 24;
  static constexpr std::uint32_t kTargetB = 36;
  static constexpr std::uint32_t kCurrentB = 48;
  static constexpr std::uint32_t kStepB = 60;
  static constexpr std::uint32_t kCount = 72;
  static constexpr std::uint32_t kPayloadSize = 76;
  // The starting value of every current component, the quad's width and height.
  static constexpr std::uint32_t kStartValue = 0x237474;
  static constexpr std::uint32_t kWidth = 0x237478;
  static constexpr std::uint32_t kHeight = 0x23747C;
  // The change routine runs only for this $a1.
  static constexpr std::uint32_t kChangeKey = 1000;
};

struct ShakeEffect {
  static constexpr std::uint32_t kConstructor = 0x181F90;
  static constexpr std::uint32_t kUpdate = 0x182078;
  static constexpr std::uint32_t kDraw = 0x182188;
  static constexpr std::uint32_t kCleanup = 0x1822F0;
  // Payload, signed words: changes still to come, hold interval, amplitude, hold counter, the
  // current and previous horizontal offsets, the current and previous vertical offsets.
  static constexpr std::uint32_t kChanges = 0;
  static constexpr std::uint32_t kHoldInterval = 4;
  static constexpr std::uint32_t kAmplitude = 8;
  static constexpr std::uint32_t kHoldCounter = 12;
  static constexpr std::uint32_t kX = 16;
  static constexpr std::uint32_t kPreviousX = 20;
  static constexpr std::uint32_t kY = 24;
  static constexpr std::uint32_t kPreviousY = 28;
  static constexpr std::uint32_t kPayloadSize = 32;
  // The sign threshold of the random draws, the sprites' right and bottom edges.
  static constexpr std::uint32_t kSignThreshold = 0x2374B0;
  static constexpr std::uint32_t kRight = 0x2374B4;
  static constexpr std::uint32_t kBottom = 0x2374B8;
};

struct FieldFeedbackEffect {
  static constexpr std::uint32_t kConstructor = 0x17E570;
  static constexpr std::uint32_t kUpdate = 0x17E698;
  static constexpr std::uint32_t kDraw = 0x17E728;
  static constexpr std::uint32_t kCleanup = 0x17EA98;
  // Payload: the live rings (signed), the fade step, then one opacity per ring.
  static constexpr std::uint32_t kLiveRings = 0;
  static constexpr std::uint32_t kFadeStep = 4;
  static constexpr std::uint32_t kOpacities = 8;
  static constexpr std::uint32_t kMaxRings = 98;
  // The full opacity, the copies' bottom edge and texture height, their texture width.
  static constexpr std::uint32_t kFullOpacity = 0x2373BC;
  static constexpr std::uint32_t kHeight = 0x2373C0;
  static constexpr std::uint32_t kWidth = 0x2373C4;
  // A duration of this many updates keeps the rings from fading.
  static constexpr std::int32_t kNoFading = -1;
};

struct ExpandBlurEffect {
  static constexpr std::uint32_t kHoldConstructor = 0x182A08;
  static constexpr std::uint32_t kEndConstructor = 0x182AA0;
  static constexpr std::uint32_t kConstruction = 0x182AC8;
  static constexpr std::uint32_t kTrail = 0x182CD8;
  static constexpr std::uint32_t kShrinkUpdate = 0x182D58;
  static constexpr std::uint32_t kHoldUpdate = 0x182E90;
  static constexpr std::uint32_t kReturnUpdate = 0x182F70;
  static constexpr std::uint32_t kDraw = 0x183088;
  static constexpr std::uint32_t kCleanup = 0x183240;
  // Payload: rectangles are left, top, right, bottom (singles).
  static constexpr std::uint32_t kCurrent = 0;
  static constexpr std::uint32_t kTarget = 16;
  static constexpr std::uint32_t kSteps = 32;
  static constexpr std::uint32_t kTrailEntries = 48;
  static constexpr std::uint32_t kTrailLength = 20;
  static constexpr std::uint32_t kTrailCountdown = 368;
  static constexpr std::uint32_t kHoldUpdates = 372;
  static constexpr std::uint32_t kReturnUpdates = 376;
  static constexpr std::uint32_t kHoldCounter = 380;
  static constexpr std::uint32_t kEndMode = 384;
  static constexpr std::uint32_t kPayloadSize = 388;
  static constexpr std::uint32_t trail(std::uint32_t i) { return kTrailEntries + 16 * i; }
  // The shrink's starting right and bottom edges, the return's aims and limits, the trail's
  // alpha increment, the clear's width and height, the sprites' right and bottom edges.
  static constexpr std::uint32_t kStartRight = 0x237504;
  static constexpr std::uint32_t kStartBottom = 0x237508;
  static constexpr std::uint32_t kReturnRight = 0x23750C;
  static constexpr std::uint32_t kReturnBottom = 0x237510;
  static constexpr std::uint32_t kLimitRight = 0x237514;
  static constexpr std::uint32_t kLimitBottom = 0x237518;
  static constexpr std::uint32_t kAlphaIncrement = 0x23751C;
  static constexpr std::uint32_t kClearWidth = 0x237520;
  static constexpr std::uint32_t kClearHeight = 0x237524;
  static constexpr std::uint32_t kSpriteRight = 0x237528;
  static constexpr std::uint32_t kSpriteBottom = 0x23752C;
  // The trail's alpha starts here and never exceeds the cap.
  static constexpr std::uint32_t kTrailAlpha = 1;
  static constexpr std::int32_t kTrailAlphaCap = 48;
};

struct ZoomEffect {
  static constexpr std::uint32_t kTextureConstructor = 0x182308;
  static constexpr std::uint32_t kTextureUpdate = 0x1824C8;
  static constexpr std::uint32_t kTextureDraw = 0x1825B8;
  static constexpr std::uint32_t kTextureCleanup = 0x1826A0;
  static constexpr std::uint32_t kScreenConstructor = 0x1826B8;
  static constexpr std::uint32_t kScreenUpdate = 0x182870;
  static constexpr std::uint32_t kScreenDraw = 0x182908;
  static constexpr std::uint32_t kScreenCleanup = 0x1829F0;
  static constexpr std::uint32_t kPayloadSize = 52;
  // The texture variant's payload: remaining updates (signed), then the target, current and
  // step, each left, right, top, bottom.
  struct Texture {
    static constexpr std::uint32_t kRemaining = 0;
    static constexpr std::uint32_t kTarget = 4;
    static constexpr std::uint32_t kCurrent = 20;
    static constexpr std::uint32_t kSteps = 36;
  };
  // The screen variant's payload: the current rectangle (left, top, right, bottom), the target
  // and the steps (each left, right, top, bottom), the remaining updates (signed).
  struct Screen {
    static constexpr std::uint32_t kCurrent = 0;
    static constexpr std::uint32_t kTarget = 16;
    static constexpr std::uint32_t kSteps = 32;
    static constexpr std::uint32_t kRemaining = 48;
  };
  // The texture variant: the starting texture rectangle's right and bottom, the update's limits,
  // the clear's width and height, the sprite's screen right and bottom.
  static constexpr std::uint32_t kTextureStartRight = 0x2374BC;
  static constexpr std::uint32_t kTextureStartBottom = 0x2374C0;
  static constexpr std::uint32_t kTextureLimitRight = 0x2374C4;
  static constexpr std::uint32_t kTextureLimitBottom = 0x2374C8;
  static constexpr std::uint32_t kTextureClearWidth = 0x2374CC;
  static constexpr std::uint32_t kTextureClearHeight = 0x2374D0;
  static constexpr std::uint32_t kTextureSpriteRight = 0x2374D4;
  static constexpr std::uint32_t kTextureSpriteBottom = 0x2374D8;
  // The screen variant: the area the target is centred in, the percentage's divisor, the
  // starting screen rectangle's right and bottom, the centring factor, the clear's width and
  // height, the sprite's texture right and bottom.
  static constexpr std::uint32_t kAreaWidth = 0x2374DC;
  static constexpr std::uint32_t kAreaHeight = 0x2374E0;
  static constexpr std::uint32_t kPercentDivisor = 0x2374E4;
  static constexpr std::uint32_t kScreenStartRight = 0x2374E8;
  static constexpr std::uint32_t kScreenStartBottom = 0x2374EC;
  static constexpr std::uint32_t kCentring = 0x2374F0;
  static constexpr std::uint32_t kScreenClearWidth = 0x2374F4;
  static constexpr std::uint32_t kScreenClearHeight = 0x2374F8;
  static constexpr std::uint32_t kScreenTextureRight = 0x2374FC;
  static constexpr std::uint32_t kScreenTextureBottom = 0x237500;
  // The texture constructor clamps the target to the field.
  static constexpr std::int32_t kFieldWidth = 640;
  static constexpr std::int32_t kFieldHeight = 224;
};

struct RippleEffect {
  static constexpr std::uint32_t kConstructor = 0x1819D0;
  static constexpr std::uint32_t kUpdate = 0x181BC8;
  static constexpr std::uint32_t kDraw = 0x181D98;
  static constexpr std::uint32_t kCleanup = 0x181F78;
  // Payload: orientation word, strip count (signed), target and current amplitude, countdown
  // reload and countdown (signed), band height, the second quotient, strip 0's phase, then the
  // strips (displacement, top edge).
  static constexpr std::uint32_t kOrientation = 0;
  static constexpr std::uint32_t kStripCount = 4;
  static constexpr std::uint32_t kTargetAmplitude = 8;
  static constexpr std::uint32_t kAmplitude = 12;
  static constexpr std::uint32_t kReload = 16;
  static constexpr std::uint32_t kCountdown = 20;
  static constexpr std::uint32_t kBandHeight = 24;
  static constexpr std::uint32_t kWidthShare = 28;
  static constexpr std::uint32_t kPhase = 32;
  static constexpr std::uint32_t kStrips = 36;
  static constexpr std::uint32_t kStripSize = 8;
  static constexpr std::uint32_t kDisplacement = 0;
  static constexpr std::uint32_t kTop = 4;
  static constexpr std::uint32_t kMaxStrips = 11259;
  static constexpr std::uint32_t payload_size(std::uint32_t strips) { return 8 * strips + 36; }
  static constexpr std::uint32_t strip(std::uint32_t i) { return kStrips + kStripSize * i; }
  // The height spread over the bands, the width divided likewise, the phase step, limit and
  // wrap, the amplitude's easing factor, the clear's width (also every band's) and height, the
  // bands' inset and their texture's right edge.
  static constexpr std::uint32_t kHeightSpread = 0x237480;
  static constexpr std::uint32_t kWidthSpread = 0x237484;
  static constexpr std::uint32_t kPhaseStep = 0x237488;
  static constexpr std::uint32_t kPhaseLimit = 0x23748C;
  static constexpr std::uint32_t kPhaseWrap = 0x237490;
  static constexpr std::uint32_t kEasing = 0x237494;
  static constexpr std::uint32_t kClearWidth = 0x237498;
  static constexpr std::uint32_t kClearHeight = 0x23749C;
  static constexpr std::uint32_t kInset = 0x2374A0;
  static constexpr std::uint32_t kTextureRight = 0x2374A4;
};

struct LetterBlurEffect {
  static constexpr std::uint32_t kConstructor = 0x17F670;
  static constexpr std::uint32_t kUpdate = 0x17F7F0;
  static constexpr std::uint32_t kDraw = 0x17FE70;
  static constexpr std::uint32_t kCleanup = 0x17FE98;
  // The draw's two bodies: the capture pass and the ring pass.
  static constexpr std::uint32_t kCapturePass = 0x17F878;
  static constexpr std::uint32_t kRingPass = 0x17F900;
  // Payload: the ring count (signed), the rate, the field buffer's address, one level per ring.
  static constexpr std::uint32_t kRings = 0;
  static constexpr std::uint32_t kRate = 4;
  static constexpr std::uint32_t kField = 8;
  static constexpr std::uint32_t kLevels = 12;
  static constexpr std::uint32_t kMaxRings = 13;
  static constexpr std::uint32_t payload_size(std::uint32_t rings) { return 4 * rings + 12; }
  // The task's phase word: both draw phases.
  static constexpr std::uint32_t kTaskPhase = 2;
  // The start level without a duration, the full level, the clear's width and height, the
  // texture's (and the vertical rings') width and height, the vertical displacement step and the
  // horizontal displacement per unit of vertical displacement.
  static constexpr std::uint32_t kStartLevel = 0x2373FC;
  static constexpr std::uint32_t kFullLevel = 0x237400;
  static constexpr std::uint32_t kClearWidth = 0x237404;
  static constexpr std::uint32_t kClearHeight = 0x237408;
  static constexpr std::uint32_t kWidth = 0x23740C;
  static constexpr std::uint32_t kHeight = 0x237410;
  static constexpr std::uint32_t kStep = 0x237414;
  static constexpr std::uint32_t kRatio = 0x237418;
  // The texture base of the captured field (block 0x1680).
  static constexpr std::uint32_t kCapturedBase = 5760;
};

struct MaskedFeedbackEffect {
  static constexpr std::uint32_t kConstructor = 0x17F008;
  static constexpr std::uint32_t kUpdate = 0x17F1A8;
  static constexpr std::uint32_t kDraw = 0x17F230;
  static constexpr std::uint32_t kCleanup = 0x17F658;
  // Payload: the ring count (signed), the rate, the mask sprite's position quad (its left and
  // top edges, a copy of kQuadWord, 0), the mask radius (integer), one level per ring.
  static constexpr std::uint32_t kRings = 0;
  static constexpr std::uint32_t kRate = 4;
  static constexpr std::uint32_t kMaskLeft = 16;
  static constexpr std::uint32_t kMaskTop = 20;
  static constexpr std::uint32_t kMaskQuadWord = 24;
  static constexpr std::uint32_t kMaskQuadZero = 28;
  static constexpr std::uint32_t kRadius = 32;
  static constexpr std::uint32_t kLevels = 36;
  static constexpr std::uint32_t kMaxRings = 88;
  static constexpr std::uint32_t payload_size(std::uint32_t rings) { return 4 * rings + 48; }
  // The position quad's third word, the start level without a duration (and the rate's
  // numerator), the full level, the clear's right and bottom edges, the depths set before and
  // after the mask, the texture's height and width.
  static constexpr std::uint32_t kQuadWord = 0x2373D8;
  static constexpr std::uint32_t kStartLevel = 0x2373DC;
  static constexpr std::uint32_t kFullLevel = 0x2373E0;
  static constexpr std::uint32_t kClearRight = 0x2373E4;
  static constexpr std::uint32_t kClearBottom = 0x2373E8;
  static constexpr std::uint32_t kMaskDepth = 0x2373EC;
  static constexpr std::uint32_t kRingDepth = 0x2373F0;
  static constexpr std::uint32_t kHeight = 0x2373F4;
  static constexpr std::uint32_t kWidth = 0x2373F8;
  // The test modes of the draw: the clear, the mask, the rings and the one it leaves set.
  static constexpr std::uint32_t kClearTest = 6;
  static constexpr std::uint32_t kMaskTest = 2;
  static constexpr std::uint32_t kRingTest = 5;
  static constexpr std::uint32_t kFinalTest = 7;
  // The focus mask's sprite resource.
  static constexpr std::uint32_t kMaskResource = 2;
};

struct DepthParticleEffect {
  static constexpr std::uint32_t kConstructor = 0x183820;
  static constexpr std::uint32_t kReset = 0x183968;
  static constexpr std::uint32_t kUpdate = 0x183B10;
  static constexpr std::uint32_t kDraw = 0x183D30;
  static constexpr std::uint32_t kChange = 0x183F78;
  static constexpr std::uint32_t kCleanup = 0x1840A0;
  static constexpr std::uint32_t kSpriteBrightness = 0x1358A8;
  // Payload: the particle count (signed), the speed, its target and range, the retarget
  // countdown (signed), the projection centre, then the particles.
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kSpeed = 4;
  static constexpr std::uint32_t kTarget = 8;
  static constexpr std::uint32_t kRange = 12;
  static constexpr std::uint32_t kCountdown = 16;
  static constexpr std::uint32_t kCentreX = 20;
  static constexpr std::uint32_t kCentreY = 24;
  static constexpr std::uint32_t kParticles = 28;
  static constexpr std::uint32_t kMaxParticles = 2502;
  static constexpr std::uint32_t kRetargetUpdates = 150;
  static constexpr std::uint32_t payload_size(std::uint32_t particles) {
    return 36 * particles + 28;
  }
  static constexpr std::uint32_t particle(std::uint32_t i) { return kParticles + 36 * i; }
  // A particle: place, velocity, the velocity target of the last update (twice) and the drift
  // factor.
  struct Particle {
    static constexpr std::uint32_t kSize = 36;
    static constexpr std::uint32_t kX = 0;
    static constexpr std::uint32_t kY = 4;
    static constexpr std::uint32_t kZ = 8;
    static constexpr std::uint32_t kVx = 12;
    static constexpr std::uint32_t kVy = 16;
    static constexpr std::uint32_t kVz = 20;
    static constexpr std::uint32_t kTargetX = 24;
    static constexpr std::uint32_t kTargetY = 28;
    static constexpr std::uint32_t kDrift = 32;
  };
  // The projection centre lies this far from the constructor's offsets.
  static constexpr std::int32_t kCentreOffsetX = 320;
  static constexpr std::int32_t kCentreOffsetY = 224;
  // The reset: the angle and size whose ratio gives its projection distance, the range of a new
  // depth, the view's right and bottom bounds, the drift factor's range, the depth velocity.
  static constexpr std::uint32_t kResetAngle = 0x237594;
  static constexpr std::uint32_t kResetSize = 0x237598;
  static constexpr std::uint32_t kNearDepth = 0x23759C;
  static constexpr std::uint32_t kFarDepth = 0x2375A0;
  static constexpr std::uint32_t kViewRight = 0x2375A4;
  static constexpr std::uint32_t kViewBottom = 0x2375A8;
  static constexpr std::uint32_t kDriftLow = 0x2375AC;
  static constexpr std::uint32_t kDriftHigh = 0x2375B0;
  static constexpr std::uint32_t kDepthVelocity = 0x2375B4;
  // The update: its projection's angle and size, the velocities' easing, the nearest depth, the
  // right and bottom limits beyond the centre, the depth test of a reset, the speed's easing.
  static constexpr std::uint32_t kUpdateAngle = 0x2375B8;
  static constexpr std::uint32_t kUpdateSize = 0x2375BC;
  static constexpr std::uint32_t kVelocityEasing = 0x2375C0;
  static constexpr std::uint32_t kNearestDepth = 0x2375C4;
  static constexpr std::uint32_t kRightLimit = 0x2375C8;
  static constexpr std::uint32_t kBottomLimit = 0x2375CC;
  static constexpr std::uint32_t kResetTest = 0x2375D0;
  static constexpr std::uint32_t kSpeedEasing = 0x2375D4;
  // The draw: its projection's angle, the position quad's third word, the projection's size,
  // the sprite size at depth 0, the origin, the largest left and top edges, the fade depth and
  // the fade's factor and base.
  static constexpr std::uint32_t kDrawAngle = 0x2375D8;
  static constexpr std::uint32_t kQuadWord = 0x2375DC;
  static constexpr std::uint32_t kDrawSize = 0x2375E0;
  static constexpr std::uint32_t kSpriteSize = 0x2375E4;
  static constexpr std::uint32_t kOriginX = 0x2375E8;
  static constexpr std::uint32_t kOriginY = 0x2375EC;
  static constexpr std::uint32_t kMaxLeft = 0x2375F0;
  static constexpr std::uint32_t kMaxTop = 0x2375F4;
  static constexpr std::uint32_t kFadeDepth = 0x2375F8;
  static constexpr std::uint32_t kFadeFactor = 0x2375FC;
  static constexpr std::uint32_t kFadeBase = 0x237600;
  // The game's brightness word the sprite brightness reads.
  static constexpr std::uint32_t kBrightnessWord = 0x2070F0;
  static constexpr std::uint32_t kFullBrightness = 128;
};

}  // namespace hq7
