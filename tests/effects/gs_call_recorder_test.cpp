/*
 * Plays the GS library calls of the draw routines by hand and checks what the recorders capture
 * and which calls they refuse. Each test stores a payload in guest memory, opens a GsStream for
 * one draw routine, and sends calls whose arguments lie in registers, on the sandbox's stack or in
 * the payload. The sandbox passes each call to that routine's recorder, which compares it with the
 * stage reached so far, then either adds to the capture or throws. Refused calls leave the stage
 * as it was, so a test can try a wrong call and carry on with the right one.
 */
#include "effects/sandbox/gs_call_recorder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "effects/sandbox/effect_sandbox.h"
#include "fixtures/effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using fixtures::EffectMachine;
using fixtures::message_of;
using G = GsLibrary;
using S = EffectSandbox;
using T = EffectTask;

// Colour words are written here, 0x40 below the stack pointer GsStream sets, so they do not
// overlap the arguments the grade filter test puts at $sp.
constexpr std::uint32_t kColour = S::kStackBase + 0x40;
// The call site used where a test does not care about it; it appears as 0x100 in the expected
// messages.
constexpr std::uint32_t kSite = 0x100;

// A draw routine's GS calls made by hand on a read-only sandbox bound to a task: each call sets
// the registers it names and goes through the sandbox's transfer as the routine's JAL would.
class GsStream {
 public:
  // The null pointer in place of writable RAM makes the sandbox read-only for guest memory. Writes
  // to its own stack still work, which colour() relies on.
  GsStream(EffectMachine& machine, std::uint32_t routine, std::uint32_t task)
      : sandbox_(machine.effects, machine.ram, nullptr, routine) {
    sandbox_.bind_task(task);
    context_.set_w(kSp, S::kStackBase + 0x80);
  }

  // Stores the colour as four words in memory; the call then receives only the address, which the
  // test puts in a register.
  GsStream& colour(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a,
                   std::uint32_t at = kColour) {
    const std::uint32_t words[] = {r, g, b, a};
    for (std::uint32_t i = 0; i < 4; ++i) sandbox_.write(at + 4 * i, words[i], 4);
    return *this;
  }
  // Registers keep their values between calls, so a test sets only what changes. The setters
  // return the stream for chaining, while call() ends the chain.
  GsStream& reg(int reg, std::uint64_t value) {
    context_.r(reg) = value;
    return *this;
  }
  // Rectangles travel in $f12 to $f15 and texture rectangles in $f16 to $f19, each as left, top,
  // right, bottom.
  GsStream& rect(float l, float t, float r, float b) { return floats(12, {l, t, r, b}); }
  GsStream& texture(float l, float t, float r, float b) { return floats(16, {l, t, r, b}); }
  GsStream& floats(int first, std::initializer_list<float> values) {
    for (const float value : values) context_.fpr[first++] = std::bit_cast<std::uint32_t>(value);
    return *this;
  }
  // A call of target from site with $a0 the GS context unless the test set another.
  void call(std::uint32_t target, std::uint32_t site = kSite, bool context = true) {
    if (context) context_.set_w(kA0, S::kGsContext);
    // A JAL links to the instruction after its delay slot, hence site + 8; the call kit treats any
    // other link as an unknown call ABI.
    context_.set_w(kRa, site + 8);
    context_.pc = target;
    context_.delay_slot = 0;
    sandbox_.transfer(nullptr, context_, target, site, site + 8, TransferKind::Call);
  }
  // Gives the message of the refusal, or an empty string if the call is accepted.
  std::string refusal(std::uint32_t target, std::uint32_t site = kSite, bool context = true) {
    return message_of([&] { call(target, site, context); });
  }
  // A sprite of colour (128, 128, 128, alpha) with its rectangles, by target with $a1 and $a3.
  void sprite(std::uint32_t target, std::uint64_t a1, std::uint32_t alpha, std::uint32_t a3 = 0,
              std::uint32_t site = kSite) {
    // Overwrites the colour at kColour and $a1 to $a3, but leaves the rectangles in the float
    // registers to the caller.
    colour(128, 128, 128, alpha).reg(kA1, a1).reg(kA2, kColour).reg(kA3, a3);
    call(target, site);
  }

  EffectSandbox& sandbox() { return sandbox_; }
  GuestContext& context() { return context_; }

 private:
  // Holds the stage and the capture, which build up over the life of the stream; a test that needs
  // a fresh sequence creates a new stream.
  EffectSandbox sandbox_;
  GuestContext context_;
};

class GsCallRecorderTest : public testing::Test {
 protected:
  // A mode-zero task whose payload lies in its slot's generic heap area.
  std::uint32_t task_with_heap_payload(std::uint32_t offset = 512, std::uint32_t stride = 64) {
    const std::uint32_t task = EffectMachine::task(13);
    machine_.ram.store32(task + T::kPayload, EffectMachine::kHeap + offset + 0 * stride);
    return task;
  }

  EffectMachine machine_{false};
};

TEST_F(GsCallRecorderTest, TheExpandbandStreamRecordsItsStripAndSprite) {
  GsStream stream(machine_, 0x1847A8, task_with_heap_payload());
  stream.sandbox().argument_word = 1;
  // The set-up is refused until the page query has been made. That query hands the argument word
  // back in $v0.
  EXPECT_EQ(stream.refusal(G::kSetup), "Unexpected expandband GS setup");
  stream.call(G::kPageQuery);
  EXPECT_EQ(stream.context().w(kV0), 1u);
  stream.call(G::kSetup);
  stream.colour(0, 0, 0, 128).reg(kA1, kColour).rect(0, 100, 639, 110).call(G::kStrip);
  // The same strip again is refused, because a draw has at most one.
  EXPECT_EQ(stream.refusal(G::kStrip), "Unexpected expandband black strip");
  stream.call(G::kSpriteSetup);
  stream.rect(0, 0, 639, 447).texture(0, 0, 639, 223).sprite(G::kTexturedSprite, 2240, 64, 1);
  const ExpandbandCapture& out = stream.sandbox().capture.expandband;
  // Five calls were accepted but the stage is 4, so one of them does not advance it.
  EXPECT_EQ(stream.sandbox().stage, 4u);
  EXPECT_TRUE(out.strip);
  EXPECT_EQ(out.strip_y1, 110.0f);
  EXPECT_EQ(out.strip_colour, (RgbaWords{0, 0, 0, 128}));
  EXPECT_EQ(out.sprite, (SpriteRect{0, 0, 639, 447}));
  EXPECT_EQ(out.texture_word, 2240u);
  EXPECT_EQ(out.flag_word, 1u);
  EXPECT_EQ(out.sprite_colour[3], 64u);
  // Passing false keeps call() from putting the GS context back into $a0. The same target with
  // another context is then an unknown leaf.
  stream.reg(kA0, 0x70000200);
  EXPECT_EQ(stream.refusal(G::kSetup, 0x1847C0, false),
            "expandband 0x1847c0 -> 0x176c48 unknown leaf");
  // Here the context is right, but this routine has no use for a quad. The messages begin with
  // "expandband" for the other draw routines in these tests as well.
  EXPECT_EQ(stream.refusal(G::kQuad, 0x1847C0),
            "expandband 0x1847c0 -> 0x1787d0 unrecovered draw leaf");
}

TEST_F(GsCallRecorderTest, TheGradeFilterQuadMustCarryItsUVOnTheStackBitForBit) {
  const std::uint32_t task = task_with_heap_payload(1280, 80);
  // Flip 0 is the valid quad; flip 1 changes the lowest bit of one stack word only.
  for (const std::uint32_t flip : {0u, 1u}) {
    GsStream stream(machine_, 0x181660, task);
    stream.reg(kA1, 8000).call(G::kCurrentFieldUpload);
    stream.call(G::kSetup);
    const float corners[] = {0, 0, 640, 0, 640, 224, 0, 224};
    for (int i = 0; i < 8; ++i) {
      stream.floats(12 + i, {corners[i]});
      std::uint32_t bits = std::bit_cast<std::uint32_t>(corners[i]);
      // Value 5 is the third corner's 224. With its lowest bit flipped it is about 224.00002,
      // which a comparison with a tolerance would let through.
      if (i == 5) bits ^= flip;
      // The eight values are passed twice, in $f12 to $f19 as vertices and on the stack from $sp
      // as UV, one word in each 8-byte slot.
      stream.sandbox().write(S::kStackBase + 0x80 + 8 * static_cast<std::uint32_t>(i), bits, 4);
    }
    stream.colour(10, 20, 30, 40).colour(50, 60, 70, 80, kColour + 16);
    // The first colour's address goes in $a2 and $a3 and the second's in $t0 and $t1, so each
    // colour serves two corners.
    stream.reg(kA1, G::kCurrentTex0).reg(kA2, kColour).reg(kA3, kColour).reg(kT0, kColour + 16);
    stream.reg(kT1, kColour + 16).reg(kT2, 0);
    if (flip != 0) {
      EXPECT_EQ(stream.refusal(G::kQuad), "Unexpected grade filter vertices or UV");
      continue;
    }
    stream.call(G::kQuad);
    EXPECT_EQ(stream.sandbox().capture.grade_filter.colour1, (RgbaWords{50, 60, 70, 80}));
    EXPECT_EQ(stream.sandbox().stage, 3u);
  }
}

TEST_F(GsCallRecorderTest, ALetterBlurRingPassOfThirteenRingsRecordsFiftyThreeSprites) {
  const std::uint32_t task = EffectMachine::task(23);
  const std::uint32_t payload = letter_blur_payload_address(0);
  machine_.ram.store32(task + T::kPayload, payload);
  // The first payload word is the ring count and the word at 8 names the field, which the upload
  // below must match.
  machine_.ram.store32(payload, 13);
  machine_.ram.store32(payload + 8, kLetterBlurField);
  GsStream stream(machine_, 0x17FE70, task);
  stream.sandbox().letter_blur_phase = 1;
  stream.call(G::kSetup);
  stream.reg(kA1, 5760).call(G::kCurrentFieldUpload);
  stream.reg(kA1, kLetterBlurField).call(G::kFieldUpload);
  // Thirteen rings of four sprites and one more make 53. With the three calls before them the
  // stage reaches 56.
  for (int i = 0; i < 53; ++i) stream.sprite(G::kTex0SpriteA, G::kCapturedTex0, 128, 1);
  EXPECT_EQ(stream.sandbox().stage, 56u);
  EXPECT_EQ(stream.sandbox().capture.sprites.size(), 53u);
  // Only the colour in memory changes; the registers still describe the last accepted sprite. An
  // alpha of 128 passed, so 129 is the first one refused.
  stream.colour(128, 128, 128, 129);
  EXPECT_EQ(stream.refusal(G::kTex0SpriteA), "Invalid letter-blur modulation");
  stream.reg(kA0, 0);
  // A set-up would be out of place by now anyway, but the message names the context, so that is
  // checked first.
  EXPECT_EQ(stream.refusal(G::kSetup, kSite, false), "Unexpected letter-blur GS context");
}

TEST_F(GsCallRecorderTest, AWipeDrawsOnlyAfterUploadingBothFields) {
  const std::uint32_t task = EffectMachine::task(0);
  machine_.ram.store32(task + T::kPayload, wipe_work_address(0));
  GsStream stream(machine_, kWipeFamilies[0].draw, task);
  stream.reg(kA1, 5760).call(G::kCapturedFieldUpload);
  // Repeating an upload is allowed and changes nothing. The stage here behaves as a set of flags,
  // not as a count: 1 after two captured uploads, 7 once the current field and the set-up are
  // added.
  stream.call(G::kCapturedFieldUpload);
  EXPECT_EQ(stream.sandbox().stage, 1u);
  EXPECT_EQ(stream.refusal(G::kSetup), "Wipe draw preceded its texture uploads");
  stream.reg(kA1, 8000).call(G::kCurrentFieldUpload);
  stream.call(G::kSetup);
  EXPECT_EQ(stream.sandbox().stage, 7u);
  stream.rect(0, 0, 319, 447)
      .texture(0, 0, 319, 223)
      .sprite(G::kTexturedSprite, 0x4000 | 8000, 128);
  // The texture rectangle is still the one set for the previous sprite.
  stream.rect(320, 0, 639, 447).sprite(G::kTex0SpriteB, G::kCapturedTex0, 64);
  stream.reg(kA1, G::kWipeClearMarker).rect(0, 0, 640, 448).call(G::kRectangle);
  const std::vector<WipePrimitive>& list = stream.sandbox().capture.wipe_primitives;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, WipePrimitive::kCurrentField);
  EXPECT_EQ(list[1].kind, WipePrimitive::kCapturedField);
  EXPECT_EQ(list[1].alpha, 64u);
  EXPECT_EQ(list[2].kind, WipePrimitive::kClear);
  // The colour in memory still has alpha 64 from the sprite before, so the 128 of a clear does not
  // come from there.
  EXPECT_EQ(list[2].alpha, 128u);
  // A clear must span 640 by 448; one column less is refused.
  stream.rect(0, 0, 639, 448);
  EXPECT_EQ(stream.refusal(G::kRectangle), "Unexpected wipe clear region");
  EXPECT_EQ(stream.refusal(G::kSetup), "expandband 0x100 -> 0x176c48 unknown wipe primitive");
}

TEST_F(GsCallRecorderTest, AMaskedFeedbackOfNoRingsEndsWithItsTestAtStageTen) {
  const std::uint32_t task = task_with_heap_payload(8192, 400);
  const std::uint32_t payload = machine_.ram.load32(task + T::kPayload);
  // The focus mask's position is read from the payload, x at 16 and y at 20, while its size comes
  // in $f12 and $f13.
  machine_.ram.store32(payload + 16, std::bit_cast<std::uint32_t>(100.0f));
  machine_.ram.store32(payload + 20, std::bit_cast<std::uint32_t>(50.0f));
  GsStream stream(machine_, 0x17F230, task);
  stream.call(G::kPageQuery);
  stream.call(G::kSetup);
  stream.floats(12, {5.0f});
  // The depth values are fixed by stage: 0 for the clear, the 100 that follows it for the mask,
  // and 1 at the end.
  EXPECT_EQ(stream.refusal(G::kDepthValue), "Unverified focus-mask depth");
  stream.floats(12, {0.0f}).call(G::kDepthValue);
  stream.reg(kA1, 6).call(G::kDepthAlphaTest);
  stream.colour(0, 0, 0, 0).reg(kA1, kColour).rect(0, 0, 640, 448).call(G::kRectangle);
  stream.floats(12, {100.0f}).call(G::kDepthValue);
  stream.reg(kA1, 2).call(G::kDepthAlphaTest);
  stream.colour(128, 128, 128, 128)
      .reg(kA1, 2)
      .reg(kA2, payload + 16)
      .reg(kA3, kColour)
      .reg(kT0, 0);
  stream.floats(12, {64.0f, 32.0f}).call(G::kResourceSprite);
  stream.floats(12, {1.0f}).call(G::kDepthValue);
  stream.reg(kA1, 5).call(G::kDepthAlphaTest);
  stream.reg(kA1, 6);
  // Test 6 was right before the clear but is wrong here: the same argument is judged by the stage
  // it arrives at. At stage 10 the recorder wants 7.
  EXPECT_EQ(stream.refusal(G::kDepthAlphaTest), "Unverified focus-mask depth/alpha test");
  stream.reg(kA1, 7).call(G::kDepthAlphaTest);
  // Eleven calls were accepted, and the two refused ones did not count.
  EXPECT_EQ(stream.sandbox().stage, 11u);
  EXPECT_EQ(stream.sandbox().capture.mask_x, 100.0f);
  EXPECT_EQ(stream.sandbox().capture.mask_height, 32.0f);
}

TEST_F(GsCallRecorderTest, TheShakesSecondSpriteIsDrawnAtAlphaEighty) {
  const std::uint32_t task = task_with_heap_payload();
  for (const std::uint32_t alpha : {80u, 128u}) {
    GsStream stream(machine_, 0x182188, task);
    stream.reg(kA1, 8000).call(G::kCurrentFieldUpload);
    stream.call(G::kSetup);
    // The first sprite is drawn at 128, the very alpha that the second must not have.
    stream.sprite(G::kTexturedSprite, 8000, 128);
    const std::string message = message_of([&] { stream.sprite(G::kTexturedSprite, 8000, alpha); });
    EXPECT_EQ(message, alpha == 80 ? ""
                                   : "expandband 0x100 -> 0x178910 Unverified original camera "
                                     "shake draw");
    // The flag is set in both runs, even where the second sprite was refused, so it does not prove
    // that the pair is complete.
    EXPECT_TRUE(stream.sandbox().capture.shake.drawn);
  }
}

TEST_F(GsCallRecorderTest, TheCirclesEntriesCarryTheMaskZAndItsMaskSpriteHalvesItsRows) {
  const std::uint32_t task = EffectMachine::task(1);
  const std::uint32_t payload = EffectMachine::kHeap + 0x3000 + 64;
  machine_.ram.store32(task + T::kPayload, payload);
  machine_.ram.store32(payload + 32, std::bit_cast<std::uint32_t>(100.0f));
  machine_.ram.store32(payload + 36, std::bit_cast<std::uint32_t>(50.0f));
  // This doubleword lies 0x70 past the texture slot address returned below. Its value from bit 37
  // up, 0x1234, is what the CLUT transfer must pass in $a1.
  machine_.ram.store(0x23A4F0, std::uint64_t{0x1234} << 37, 8);
  GsStream stream(machine_, 0x193CB8, task);
  stream.floats(12, {5.0f});
  EXPECT_EQ(stream.refusal(G::kDepthValue, kSite, false), "Unexpected circle mask Z");
  stream.floats(12, {10.0f}).call(G::kDepthValue, kSite, false);
  // $a0 carries the slot number here, so call() must not replace it with the GS context.
  stream.reg(kA0, 3).call(G::kTextureSlot, kSite, false);
  EXPECT_EQ(stream.context().w(kV0), 0x23A480u);
  stream.reg(kA1, 0x1234).reg(kA2, 0).reg(kA3, 16).reg(kT0, 2).reg(kT1, 0).reg(kT2, 0x20DA70);
  stream.call(G::kClutTransfer);
  stream.reg(kT2, 0x20DA71);
  EXPECT_EQ(stream.refusal(G::kClutTransfer), "Unexpected 193CB8 CLUT transfer");
  // $a1 still holds 0x1234 from the CLUT transfer, which is not the current field's 8000.
  EXPECT_EQ(stream.refusal(G::kCurrentFieldUpload), "Unexpected current field");
  stream.reg(kA1, 5760).call(G::kCapturedFieldUpload);
  stream.reg(kA1, 8000).call(G::kCurrentFieldUpload);
  stream.call(G::kSetup);
  stream.colour(128, 128, 128, 128).reg(kA1, 2).reg(kA2, payload + 32).reg(kA3, kColour);
  stream.reg(kT0, 0).floats(12, {40.0f, 30.0f}).call(G::kResourceSprite);
  stream.rect(0, 0, 639, 223).texture(0, 0, 639, 223).sprite(G::kTexturedSprite, 5760, 100);
  const std::vector<CircleMaskEntry>& list = stream.sandbox().capture.circle_entries;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, CircleMaskEntry::kMask);
  // The mask Z and the CLUT come from the earlier calls that set them; the recorder keeps such
  // state and copies it into the entry.
  EXPECT_EQ(list[0].mask_z, 10u);
  EXPECT_EQ(list[0].clut, 0x20DA70u);
  EXPECT_EQ(list[0].test, 7u);
  // Rows are halved and columns are not: y runs from 50 / 2 = 25 to (50 + 30) / 2 = 40, and x ends
  // at 100 + 40 = 140.
  EXPECT_EQ(list[0].y0, 25.0f);
  EXPECT_EQ(list[0].x1, 140.0f);
  EXPECT_EQ(list[0].y1, 40.0f);
  EXPECT_EQ(list[1].kind, CircleMaskEntry::kCapturedField);
  EXPECT_EQ(list[1].alpha, 100u);
  // Eight calls were accepted, so in this recorder the stage is not a count of calls.
  EXPECT_EQ(stream.sandbox().stage, 3u);
}

TEST_F(GsCallRecorderTest, TheWindsCallsAreTiedToTheirSites) {
  const std::uint32_t task = EffectMachine::task(0);
  machine_.ram.store32(task + T::kPayload, wipe_work_address(0));
  GsStream stream(machine_, 0x18F3E8, task);
  stream.reg(kA1, 5760);
  // Target and arguments are the same as in the next call; only the site differs, by one
  // instruction.
  EXPECT_EQ(stream.refusal(G::kCapturedFieldUpload, 0x18F424),
            "expandband 0x18f424 -> 0x179de0 unknown wind sprite");
  stream.call(G::kCapturedFieldUpload, 0x18F420);
  stream.call(G::kSetup, 0x18F428);
  stream.sprite(G::kTexturedSprite, 5760, 128, 0, 0x18F4A0);
  stream.sprite(G::kTex0SpriteB, G::kCapturedTex0, 10, 0, 0x18F6F8);
  // This site is a known one, since the refusal is about the alpha of 129 and not about an unknown
  // sprite.
  EXPECT_EQ(message_of([&] { stream.sprite(G::kTex0SpriteB, G::kCapturedTex0, 129, 0, 0x18F678); }),
            "Unexpected wind modulation");
  EXPECT_EQ(stream.sandbox().capture.wind_sprites.size(), 2u);
}

TEST_F(GsCallRecorderTest, TheThirdSlideClearsBeforeItsTwoSprites) {
  const std::uint32_t task = EffectMachine::task(2);
  machine_.ram.store32(task + T::kPayload, EffectMachine::kHeap + 64);
  GsStream stream(machine_, 0x18B408, task);
  stream.reg(kA1, 5760).call(G::kCapturedFieldUpload);
  stream.reg(kA1, 8000).call(G::kCurrentFieldUpload);
  stream.call(G::kSetup);
  stream.reg(kA1, G::kSlideClearMarker).rect(0, 0, 640, 448).call(G::kRectangle);
  // The current field is shown from x = 10 and the captured one ends at x = 9, so the two meet
  // without a gap: 10 - 640 = -630.
  stream.rect(10, 0, 649, 447).texture(0, 0, 639, 223).sprite(G::kTexturedSprite, 8000, 128);
  stream.rect(-630, 0, 9, 447);
  // The second sprite has to come from the captured field, 5760; drawing the current field twice
  // is refused.
  EXPECT_EQ(message_of([&] { stream.sprite(G::kTexturedSprite, 8000, 128); }),
            "expandband 0x100 -> 0x178910 unknown screen slide draw");
  stream.sprite(G::kTexturedSprite, 5760, 128);
  // Two uploads, the set-up, the clear and two sprites make six stages.
  EXPECT_EQ(stream.sandbox().stage, 6u);
  EXPECT_EQ(stream.sandbox().capture.slide.rects[0].left, 10.0f);
  EXPECT_EQ(stream.sandbox().capture.slide.rects[1].left, -630.0f);
}

TEST_F(GsCallRecorderTest, ThePreludeOfTheExpandBlurRefusesAClearOneColumnShort) {
  const std::uint32_t task = task_with_heap_payload(8192, 400);
  GsStream stream(machine_, 0x183088, task);
  stream.reg(kA1, 8000).call(G::kCurrentFieldUpload);
  stream.call(G::kSetup);
  stream.colour(0, 0, 0, 128).reg(kA1, kColour).rect(0, 0, 639, 448);
  EXPECT_EQ(stream.refusal(G::kRectangle, 0x183148),
            "expandband 0x183148 -> 0x178a10 unknown expand blur draw");
  stream.rect(0, 0, 640, 448).call(G::kRectangle);
  // Sprite i gets left texture edge i and alpha 6 * i, so the last one, 20, must be recorded with
  // 20 and 120. Three earlier calls and 21 sprites bring the stage to 24.
  for (int i = 0; i < 21; ++i) {
    stream.rect(0, 0, 639, 223).texture(static_cast<float>(i), 0, 639, 223);
    stream.sprite(G::kTexturedSprite, 8000, static_cast<std::uint32_t>(6 * i));
  }
  EXPECT_EQ(stream.sandbox().stage, 24u);
  EXPECT_EQ(stream.sandbox().capture.expand_blur[20].alpha, 120u);
  EXPECT_EQ(stream.sandbox().capture.expand_blur[20].texture.u_left, 20.0f);
  // The list is full at 21 sprites, so a further one is refused.
  EXPECT_EQ(message_of([&] { stream.sprite(G::kTexturedSprite, 8000, 1); }),
            "expandband 0x100 -> 0x178910 unknown expand blur draw");
}

TEST_F(GsCallRecorderTest, AFieldFeedbackRingIsASetupAndFourSpritesFromItsPage) {
  const std::uint32_t task = task_with_heap_payload(8192, 400);
  GsStream stream(machine_, 0x17E728, task);
  // The argument word picks the page, and with it the texture word: for 1 it must be 2240, and 0
  // is refused.
  stream.sandbox().argument_word = 1;
  stream.call(G::kPageQuery);
  stream.call(G::kSetup);
  stream.call(G::kSpriteSetup);
  EXPECT_EQ(message_of([&] { stream.sprite(G::kTexturedSprite, 0, 64); }),
            "expandband 0x100 -> 0x178910 Unverified original field-feedback pass");
  for (int i = 0; i < 4; ++i) stream.sprite(G::kTexturedSprite, 2240, 64);
  // A fifth sprite without a new sprite set-up is refused, and the stage stays at 3 + 4 = 7.
  EXPECT_EQ(message_of([&] { stream.sprite(G::kTexturedSprite, 2240, 64); }),
            "expandband 0x100 -> 0x178910 Unverified original field-feedback pass");
  EXPECT_EQ(stream.sandbox().stage, 7u);
  EXPECT_EQ(stream.sandbox().capture.sprites.size(), 4u);
}

TEST(GsCallRecorders, EveryDrawRoutineHasItsRecorderAndNoOtherRoutineHasOne) {
  // A new draw routine needs an entry here as well as a recorder; wipes are covered by the loop
  // over their families.
  for (const std::uint32_t draw :
       {0x1847A8u, 0x181660u, 0x181D98u, 0x1825B8u, 0x182908u, 0x183088u, 0x182188u, 0x183D30u,
        0x17E728u, 0x17F230u, 0x17FE70u, 0x18F3E8u, 0x18A9F0u, 0x18AEF8u, 0x18B408u, 0x193CB8u}) {
    EXPECT_NE(gs_call_recorder(draw), nullptr) << std::hex << draw;
  }
  for (const WipeFamily& family : kWipeFamilies) {
    EXPECT_NE(gs_call_recorder(family.draw), nullptr);
    // Routines that do not draw get a null recorder, the wipe updates among them.
    EXPECT_EQ(gs_call_recorder(family.update), nullptr);
  }
  EXPECT_EQ(gs_call_recorder(0x184690), nullptr);
  EXPECT_EQ(gs_call_recorder(0x135858), nullptr);
}

}  // namespace
}  // namespace hq7
