#pragma once

// The GS library calls of the game's effect draw routines, recorded instead of run. A call edge of
// a draw routine to a target that is no sandbox service reaches its effect's GsCallRecorder,
// which accepts exactly the calls the game makes for that effect, in order (counted by the
// sandbox's stage), tests their arguments and records geometry, textures and colours into the
// sandbox's capture. Anything else raises; nothing is drawn from a partial stream.

#include <cstdint>

#include "guest/guest_context.h"

namespace hq7 {

class EffectSandbox;

// The GS library's entries the draws call.
struct GsLibrary {
  static constexpr std::uint32_t kPageQuery = 0x175FA0;
  static constexpr std::uint32_t kClutTransfer = 0x176638;
  static constexpr std::uint32_t kFieldUpload = 0x176818;
  static constexpr std::uint32_t kCurrentFieldUpload = 0x176970;
  static constexpr std::uint32_t kResourceSprite = 0x1769F0;
  static constexpr std::uint32_t kSpriteSetup = 0x176AC8;
  static constexpr std::uint32_t kSetup = 0x176C48;
  static constexpr std::uint32_t kDepthAlphaTest = 0x176D98;
  static constexpr std::uint32_t kTestEnable = 0x176EA0;
  static constexpr std::uint32_t kTex0SpriteA = 0x177F48;
  static constexpr std::uint32_t kTex0SpriteB = 0x177F68;
  static constexpr std::uint32_t kStrip = 0x177FA8;
  static constexpr std::uint32_t kQuad = 0x1787D0;
  static constexpr std::uint32_t kTexturedSprite = 0x178910;
  static constexpr std::uint32_t kRectangle = 0x178A10;
  static constexpr std::uint32_t kCapturedFieldUpload = 0x179DE0;
  static constexpr std::uint32_t kDepthValue = 0x179FB8;
  static constexpr std::uint32_t kFieldCapture = 0x17AEE8;
  static constexpr std::uint32_t kTextureSlot = 0x10B290;

  // Texture bases (GS blocks): the captured display field and the current frame.
  static constexpr std::uint32_t kCapturedBase = 5760;
  static constexpr std::uint32_t kCurrentBase = 8000;
  // The feedback effects' bases: page or field times this.
  static constexpr std::uint32_t kFeedbackPageBlocks = 2240;
  // The whole TEX0 register for the captured field and the current frame.
  static constexpr std::uint64_t kCapturedTex0 = 0x628029680;
  static constexpr std::uint64_t kCurrentTex0 = 0x628029F40;
  // Markers in $a1 of rectangle calls of the slides and the wipes.
  static constexpr std::uint32_t kSlideClearMarker = 0x20D9D0;
  static constexpr std::uint32_t kWipeClearMarker = 0x20D9E0;
};

// Records one GS call of the run's draw routine (the context's PC and $ra are the call's).
using GsCallRecorder = void (*)(EffectSandbox& sandbox, GuestContext& context, std::uint32_t target,
                                std::uint32_t site);

// The recorder of a draw routine's stream, or null for a routine that has none.
GsCallRecorder gs_call_recorder(std::uint32_t routine);

}  // namespace hq7
