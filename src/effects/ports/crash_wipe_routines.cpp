// The crash wipe's seven game routines, translated to run inside a CrashWipePort: every guest
// access, call, tail jump and return goes through the port, every backward branch charges its
// loop budget, and the float arithmetic is the EE's (sums and differences by ADD.S/SUB.S,
// products by MUL.S, quotients by DIV.S, compares and conversions checked). The routines keep
// their state in the guest's registers and on the port's stack, as the game's code does; they
// are entered only at their entries.

#include <array>
#include <cstdint>

#include "effects/ports/crash_wipe_port.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/translation_kit.h"

namespace hq7 {

namespace {

using Ee = EeScalarArithmetic;
using D = CrashWipeData;
using K = CrashWipeWork;
using Pc = CrashWipePiece;
using Pk = CrashWipePacket;
using R = CrashWipeRoutine;

// Singles the routines hold as immediates.
constexpr std::uint32_t kThird = 0x3EAAAAAA;
constexpr std::uint32_t kOneOver256 = 0x3B800000;
constexpr std::uint32_t kPiOver64 = 0x3D490FDB;
constexpr std::uint32_t kSecondSpeedReference = 0x443C0000;  // 752.0
// Unlike the values above, this is an integer bound, not the bits of a single: the random float
// compares the raw 32-bit draw with it to find the draws that a signed conversion would read as
// negative.
constexpr std::uint32_t kTwoTo31 = 0x80000000;

// The callees by guest address.
struct Callee {
  static constexpr std::uint32_t kDisplayCapturePending = 0x13D098;
  static constexpr std::uint32_t kPacketAllocation = 0x150B00;
  static constexpr std::uint32_t kPacketEnd = 0x150B18;
  static constexpr std::uint32_t kGsReset = 0x176C48;
  static constexpr std::uint32_t kTextureBinding = 0x177038;
  static constexpr std::uint32_t kTaskAllocation = 0x179B58;
  static constexpr std::uint32_t kSetUpdate = 0x179C40;
  static constexpr std::uint32_t kSetDraw = 0x179C48;
  static constexpr std::uint32_t kSetCleanup = 0x179C58;
  static constexpr std::uint32_t kSetPhase = 0x179C60;
  static constexpr std::uint32_t kRequestStop = 0x179C80;
  static constexpr std::uint32_t kSavedFieldUpload = 0x179DE0;
  // Reached by tail jump, like kRelease and kEndScreenEffect below; none of the three is listed in
  // kCrashWipeCallees.
  static constexpr std::uint32_t kHide = 0x17A198;
  static constexpr std::uint32_t kShow = 0x17A1A8;
  static constexpr std::uint32_t kWorkAllocation = 0x17A560;
  static constexpr std::uint32_t kRelease = 0x17A5F8;
  static constexpr std::uint32_t kRandomNumber = 0x17A6E8;
  static constexpr std::uint32_t kTriangleQueue = 0x17AB78;
  static constexpr std::uint32_t kTexelFixed4 = 0x17ACF8;
  static constexpr std::uint32_t kLoadMatrix = 0x17AD38;
  static constexpr std::uint32_t kProject = 0x17AD50;
  static constexpr std::uint32_t kEndScreenEffect = 0x10C368;
  static constexpr std::uint32_t kMatrixProduct = 0x1C1590;
  static constexpr std::uint32_t kNormalize = 0x1C1620;
  static constexpr std::uint32_t kTranslate = 0x1C17E0;
  static constexpr std::uint32_t kIdentity = 0x1C1888;
  static constexpr std::uint32_t kRotateX = 0x1C19D0;
  static constexpr std::uint32_t kRotateY = 0x1C1A78;
  static constexpr std::uint32_t kRotateZ = 0x1C1928;
  static constexpr std::uint32_t kProjectionMatrix = 0x1C1D70;
  static constexpr std::uint32_t kTangent = 0x1F08F0;
  static constexpr std::uint32_t kFloatToDouble = 0x1F90A0;
  static constexpr std::uint32_t kDoubleSubtraction = 0x1F93F8;
  static constexpr std::uint32_t kDoubleMultiplication = 0x1F9460;
  static constexpr std::uint32_t kDoubleComparison = 0x1F9800;
  static constexpr std::uint32_t kDoubleToFloat = 0x1F99D0;
};

// The routines' instructions over the port: accesses name their instruction's address, calls
// link $ra to site + 8, and the float operations are the EE's.
class CrashCode {
 public:
  // A routine can only start at its entry, so a context whose PC is anywhere else is refused
  // before a register or the stack is touched.
  CrashCode(CallerToken data, GuestContext& context, CrashWipePort& port, std::uint32_t entry)
      : c(context), p(port), data_(data) {
    if (c.pc != entry) raise_unknown_resume_point(entry, c.pc);
  }

  std::uint32_t w(int reg) const { return c.w(reg); }
  void set(int reg, std::uint32_t value) { c.set_w(reg, value); }
  // Float registers are read and written as raw bits, and the arithmetic helpers below take bits
  // too, so no host floating-point rounding enters a result.
  std::uint32_t f(int reg) const { return c.fpr[reg]; }
  void set_f(int reg, std::uint32_t bits) { c.fpr[reg] = bits; }

  // The PC is set before the access, so if the port refuses the address the context still shows
  // which routine asked. The other access helpers keep the same order.
  std::uint32_t lw(std::uint32_t pc, std::uint32_t address) {
    c.pc = pc;
    return static_cast<std::uint32_t>(p.read(address, 4));
  }
  std::uint64_t ld(std::uint32_t pc, std::uint32_t address) {
    c.pc = pc;
    return p.read(address, 8);
  }
  void sw(std::uint32_t pc, std::uint32_t address, std::uint32_t value) {
    c.pc = pc;
    p.write(address, value, 4);
  }
  void sd(std::uint32_t pc, std::uint32_t address, std::uint64_t value) {
    c.pc = pc;
    p.write(address, value, 8);
  }
  // Four words from address, as four SW of one vector.
  void sw4(std::uint32_t pc, std::uint32_t address, const std::array<std::uint32_t, 4>& words) {
    // The caller's word list is evaluated in full before the first store, so loads inside it see
    // memory as it was before these four words changed.
    for (std::uint32_t i = 0; i < 4; ++i) sw(pc, address + 4 * i, words[i]);
  }
  // low goes to address and high to address + 8. The address has to be a multiple of 16, so
  // whatever is passed here must keep that alignment.
  void sq(std::uint32_t pc, std::uint32_t address, std::uint64_t low, std::uint64_t high) {
    c.pc = pc;
    p.store_quadword(address, low, high);
  }

  // addiu $sp, $sp, bytes.
  void frame(std::int32_t bytes) { set(kSp, w(kSp) + static_cast<std::uint32_t>(bytes)); }
  std::uint32_t sp() const { return w(kSp); }
  // The registers a frame keeps: general ones as doublewords from offset, then float ones as
  // words.
  void save(std::uint32_t pc, std::uint32_t offset, std::initializer_list<int> general,
            std::initializer_list<int> floats = {}) {
    // offset runs on from the general registers to the float ones. The construct's ten doublewords
    // from 256 end at 336 and its twelve words end at 384, exactly the size of its frame; one more
    // register there would need a larger frame.
    for (const int reg : general) {
      sd(pc, sp() + offset, c.r(reg));
      offset += 8;
    }
    for (const int reg : floats) {
      sw(pc, sp() + offset, c.fpr[reg]);
      offset += 4;
    }
  }
  // Needs the same offset and the same lists in the same order as the matching save, and must run
  // while $sp still points at the frame, since each slot is found from both.
  void restore(std::uint32_t pc, std::uint32_t offset, std::initializer_list<int> general,
               std::initializer_list<int> floats = {}) {
    for (const int reg : general) {
      c.r(reg) = ld(pc, sp() + offset);
      offset += 8;
    }
    for (const int reg : floats) {
      c.fpr[reg] = lw(pc, sp() + offset);
      offset += 4;
    }
  }

  // JAL target at site.
  void call(std::uint32_t site, std::uint32_t target) {
    // The link skips the delay slot. $ra is overwritten here, so a routine that calls anything
    // must have saved its own $ra first.
    c.set_w(kRa, site + 8);
    c.branch_site = site;
    c.pc = target;
    p.transfer(data_, c, target, site, site + 8, CrashWipeTransfer::kCall);
  }
  // J target at site: the routine returns what this returns.
  std::uint64_t tail_jump(std::uint32_t site, std::uint32_t target) {
    // $ra is left alone and handed on as the return address, so the callee returns to this
    // routine's caller. The frame must already be dropped and $ra restored.
    c.branch_site = site;
    c.pc = target;
    return p.transfer(data_, c, target, site, w(kRa), CrashWipeTransfer::kTailJump);
  }
  // JR $ra at site.
  std::uint64_t ret(std::uint32_t site) {
    c.branch_site = site;
    c.pc = w(kRa);
    return p.transfer(data_, c, w(kRa), site, w(kRa), CrashWipeTransfer::kReturn);
  }
  // A taken backward branch at site.
  void loop(std::uint32_t site) {
    // This charges the budget and does not jump: the C++ loop around it does the repeating. The
    // loops below call it when another pass follows, so n passes cost n - 1 units.
    c.branch_site = site;
    p.charge_loop();
  }

  // The last argument of add_sub selects subtraction.
  static std::uint32_t add(std::uint32_t a, std::uint32_t b) { return Ee::add_sub(a, b, false); }
  static std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return Ee::add_sub(a, b, true); }
  static std::uint32_t mul(std::uint32_t a, std::uint32_t b) { return Ee::multiply(a, b); }
  static std::uint32_t div(std::uint32_t a, std::uint32_t b) { return Ee::divide(a, b); }
  static bool lt(std::uint32_t a, std::uint32_t b) { return Ee::test(EeCondition::kLess, a, b); }
  // The word is taken as signed, so a negative centre coordinate converts properly, while an
  // unsigned value of 2^31 or more would come out negative.
  static std::uint32_t from_int(std::uint32_t value) {
    return Ee::int_to_single(static_cast<std::int32_t>(value));
  }

  GuestContext& c;
  CrashWipePort& p;

 private:
  CallerToken data_;
};

// Random float (0x17A8B0): frame 16.
struct RandomFloatSites {
  // The entry + 4, given for every load and store of the routine. The other routines do the same,
  // so the PC after a refused access identifies the routine and not the single instruction.
  static constexpr std::uint32_t kAccess = 0x17A8B4;
  static constexpr std::uint32_t kDraw = 0x17A8BC;
  static constexpr std::uint32_t kHighBranch = 0x17A8E0;
  static constexpr std::uint32_t kReturn = 0x17A8F8;
};

// Draws one 32-bit number, converts it as unsigned and returns it in $f0 multiplied by the scale
// kept in guest memory. It changes no $s register, so build_piece can call it in the middle of a
// piece.
std::uint64_t crash_wipe_routine_17A8B0(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  using S = RandomFloatSites;
  CrashCode g(data, context, port, R::kRandomFloat);
  g.frame(-16);
  g.save(S::kAccess, 0, {kRa});
  g.call(S::kDraw, Callee::kRandomNumber);
  const std::uint32_t u = g.w(kV0);
  std::uint32_t value = 0;
  // From 2^31 up the draw is halved first. For 0x80000001 the shift gives 0x40000000 and the lost
  // bit is put back, giving 0x40000001; without it the conversion could not tell that the draw lay
  // above the halfway value, and might round differently.
  if (u < kTwoTo31) {
    value = g.from_int(u);
  } else {
    // Halved with its lowest bit kept, converted, and doubled: code placed after the routine.
    const std::uint32_t half = g.from_int((u >> 1) | (u & 1));
    value = g.add(half, half);
    // That part rejoins the routine by a backward branch, so this path costs one unit of the loop
    // budget although nothing repeats.
    g.loop(S::kHighBranch);
  }
  g.set_f(kF0, g.mul(g.lw(S::kAccess, D::kRandomScale), value));
  g.restore(S::kAccess, 0, {kRa});
  g.frame(16);
  return g.ret(S::kReturn);
}

// Cleanup (0x191418): frame 16; the work area's release.
std::uint64_t crash_wipe_routine_191418(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  constexpr std::uint32_t kAccess = 0x19141C;
  // The site of the tail jump; its target is Callee::kRelease.
  constexpr std::uint32_t kRelease = 0x191428;
  CrashCode g(data, context, port, R::kCleanup);
  g.frame(-16);
  g.save(kAccess, 0, {kRa});
  // $a0 changes from the task to its work area, which is what the release receives. It is loaded
  // before the jump because nothing runs here afterwards.
  g.set(kA0, g.lw(kAccess, g.w(kA0) + EffectTask::kPayload));
  g.restore(kAccess, 0, {kRa});
  g.frame(16);
  return g.tail_jump(kRelease, Callee::kRelease);
}

// Transform (0x190D98): frame 192, $s0 the piece, $s1 the pieces left, $s2 the work area.
struct TransformSites {
  static constexpr std::uint32_t kAccess = 0x190D9C;
  static constexpr std::uint32_t kIdentity = 0x190DD8;
  static constexpr std::uint32_t kRotateX = 0x190DE8;
  static constexpr std::uint32_t kRotateZ = 0x190DF8;
  static constexpr std::uint32_t kRotateY = 0x190E08;
  static constexpr std::uint32_t kTranslate = 0x190E38;
  static constexpr std::uint32_t kProduct = 0x190E48;
  static constexpr std::uint32_t kLoad = 0x190E54;
  static constexpr std::uint32_t kProject = 0x190E60;
  static constexpr std::uint32_t kLoopBranch = 0x190EA8;
  static constexpr std::uint32_t kReturn = 0x190ED0;
  // Frame: the piece's matrix, the chain's product and the translation.
  static constexpr std::uint32_t kWorld = 0;
  static constexpr std::uint32_t kChain = 64;
  static constexpr std::uint32_t kTranslation = 128;
  static constexpr std::uint32_t kSaves = 144;
};

// Takes the work area in $a0. For each unfinished piece it builds a matrix from the angles and the
// position, combines it with the stored camera matrix and projects the three centroid-relative
// vertices into kProjected, from which the emit routine fills its packets. Finished pieces keep
// their old projection; the draw skips them too.
std::uint64_t crash_wipe_routine_190D98(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  using S = TransformSites;
  CrashCode g(data, context, port, R::kTransform);
  g.frame(-192);
  g.save(S::kAccess, S::kSaves, {kS0, kS1, kS2, kRa});
  g.set(kS2, g.w(kA0));
  g.set(kS1, g.lw(S::kAccess, g.w(kS2) + K::kPieceCount));
  g.set(kS0, g.w(kS2) + K::kPieces);
  // The count is tested before the first piece, so a work area with no pieces passes straight
  // through.
  while (g.w(kS1) != 0) {
    const std::uint32_t piece = g.w(kS0);
    if (g.lw(S::kAccess, piece + Pc::kFinished) == 0) {
      const std::uint32_t world = g.sp() + S::kWorld;
      // Argument registers are set again before each call in this loop, since a callee may change
      // them. What must outlive a call sits in the $s registers or on the frame.
      g.set(kA0, world);
      g.call(S::kIdentity, Callee::kIdentity);
      // The angles lie in memory as x, y, z at offsets 0, 4 and 8, but the turns are applied as x,
      // z, y. Rotations do not commute, so another order would make the pieces tumble differently.
      const std::uint32_t angles[] = {0, 8, 4};  // about x, then z, then y
      const std::uint32_t rotations[] = {Callee::kRotateX, Callee::kRotateZ, Callee::kRotateY};
      const std::uint32_t sites[] = {S::kRotateX, S::kRotateZ, S::kRotateY};
      for (std::uint32_t i = 0; i < 3; ++i) {
        g.set(kA0, world);
        // Source and destination are the same matrix, so the three turns accumulate in it on top
        // of the identity.
        g.set(kA1, world);
        g.set_f(kF12, g.lw(S::kAccess, g.w(kS0) + Pc::kAngles + angles[i]));
        g.call(sites[i], rotations[i]);
      }
      const std::uint32_t at = g.w(kS0) + Pc::kPosition;
      const std::uint32_t translation = g.sp() + S::kTranslation;
      // x and y are shifted by the two offset constants, while z passes through unshifted. The
      // stored position itself is not changed, so the shift does not build up from one update to
      // the next.
      g.sw4(S::kAccess, translation,
            {g.sub(g.lw(S::kAccess, at), g.lw(S::kAccess, D::kPositionOffsetX)),
             g.sub(g.lw(S::kAccess, at + 4), g.lw(S::kAccess, D::kPositionOffsetY)),
             g.lw(S::kAccess, at + 8), 0});
      g.set(kA0, world);
      g.set(kA1, world);
      g.set(kA2, translation);
      g.call(S::kTranslate, Callee::kTranslate);
      g.set(kA0, g.sp() + S::kChain);
      // Same argument order as the construct's product: the camera's matrix first, the other
      // matrix second.
      g.set(kA1, g.w(kS2) + K::kViewProjection);
      g.set(kA2, world);
      g.call(S::kProduct, Callee::kMatrixProduct);
      g.set(kA0, g.sp() + S::kChain);
      // The project calls below pass a destination and a source but no matrix, so this piece's
      // matrix has to be loaded before them; the three vertices then share it.
      g.call(S::kLoad, Callee::kLoadMatrix);
      for (std::uint32_t k = 0; k < 3; ++k) {
        g.set(kA0, g.w(kS0) + Pc::kProjected + 16 * k);
        g.set(kA1, g.w(kS0) + Pc::kRelativeVertices + 16 * k);
        g.call(S::kProject, Callee::kProject);
      }
    }
    g.set(kS0, g.w(kS0) + K::kPieceSize);
    g.set(kS1, g.w(kS1) - 1);
    if (g.w(kS1) != 0) g.loop(S::kLoopBranch);
  }
  g.restore(S::kAccess, S::kSaves, {kS0, kS1, kS2, kRa});
  g.frame(192);
  return g.ret(S::kReturn);
}

// Update (0x190ED8): frame 48, $s0 the task, $s1 the work area, $s2 the piece, $s3 the pieces
// left, $s4 the finished count.
struct UpdateSites {
  static constexpr std::uint32_t kAccess = 0x190EDC;
  static constexpr std::uint32_t kCapturePending = 0x190EF0;
  static constexpr std::uint32_t kHide = 0x190F18;
  static constexpr std::uint32_t kShow = 0x190F28;
  static constexpr std::uint32_t kTransform = 0x190F38;
  static constexpr std::uint32_t kFadeBranch = 0x190F98;
  static constexpr std::uint32_t kMotionBranch = 0x1910F0;
  static constexpr std::uint32_t kStop = 0x191118;
  static constexpr std::uint32_t kEnd = 0x191138;
  static constexpr std::uint32_t kReturn = 0x191160;
  static constexpr std::uint32_t kSaves = 0;
};

// One step of the effect: transform, then fade, then move. The projection is made before the
// motion, so it shows each piece where the previous step left it, and the first one shows the mesh
// as constructed. The fade the draw reads, however, is already the lowered one.
std::uint64_t crash_wipe_routine_190ED8(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  using S = UpdateSites;
  CrashCode g(data, context, port, R::kUpdate);
  // Each exit runs this before its jump or return, because the frame holds the caller's $s
  // registers and $ra.
  const auto leave = [&g] {
    g.restore(S::kAccess, S::kSaves, {kS0, kS1, kS2, kS3, kS4, kRa});
    g.frame(48);
  };
  g.frame(-48);
  g.save(S::kAccess, S::kSaves, {kS0, kS1, kS2, kS3, kS4, kRa});
  g.set(kS0, g.w(kA0));
  g.call(S::kCapturePending, Callee::kDisplayCapturePending);
  if (g.w(kV0) != 0) {
    // Taken before leave(), which gives $s0 back to the caller. On this path the task is hidden
    // and nothing is transformed, faded or moved, so the effect loses no time while the capture is
    // pending.
    g.set(kA0, g.w(kS0));
    leave();
    return g.tail_jump(S::kHide, Callee::kHide);
  }
  g.set(kA0, g.w(kS0));
  g.call(S::kShow, Callee::kShow);
  g.set(kS1, g.lw(S::kAccess, g.w(kS0) + EffectTask::kPayload));
  g.set(kA0, g.w(kS1));
  g.call(S::kTransform, R::kTransform);

  // The fade pass over every piece.
  const std::uint32_t pieces = g.lw(S::kAccess, g.w(kS1) + K::kPieceCount);
  const std::uint32_t step = g.lw(S::kAccess, g.w(kS1) + K::kFadeStep);
  g.set(kS2, g.w(kS1) + K::kPieces);
  g.set(kS3, pieces);
  g.set(kS4, 0);
  while (g.w(kS3) != 0) {
    const std::uint32_t piece = g.w(kS2);
    std::uint32_t fade = g.sub(g.lw(S::kAccess, piece + Pc::kFade), step);
    // The test is strict, so a fade of exactly 0 is not finished yet: from 4 with a step of 1 a
    // piece goes through 3, 2, 1 and 0 and finishes on the fifth pass. The stored fade is held at
    // 0, so alpha does not go negative.
    if (g.lt(fade, 0)) {
      g.sw(S::kAccess, piece + Pc::kFinished, 1);
      fade = 0;
    }
    g.sw(S::kAccess, piece + Pc::kFade, fade);
    // Read back after the store above, so a piece that finishes in this pass is counted at once,
    // along with those finished earlier. $s4 is a fresh total on every update, not a running one.
    if (g.lw(S::kAccess, piece + Pc::kFinished) != 0) g.set(kS4, g.w(kS4) + 1);
    g.set(kS2, piece + K::kPieceSize);
    g.set(kS3, g.w(kS3) - 1);
    if (g.w(kS3) != 0) g.loop(S::kFadeBranch);
  }

  // The motion pass over the pieces still moving.
  g.set(kS2, g.w(kS1) + K::kPieces);
  g.set(kS3, pieces);
  while (g.w(kS3) != 0) {
    const std::uint32_t piece = g.w(kS2);
    if (g.lw(S::kAccess, piece + Pc::kFinished) == 0) {
      // Velocity closes a fixed share of its gap to the base velocity: with a share of 0.25, a
      // velocity of 2 and a base of 4 give 2.5. build_piece stores the same value in both, so the
      // correction is zero while they stay equal.
      const std::uint32_t relaxation = g.lw(S::kAccess, D::kRelaxation);
      for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t v = g.lw(S::kAccess, piece + Pc::kVelocity + 4 * i);
        const std::uint32_t base = g.lw(S::kAccess, piece + Pc::kBaseVelocity + 4 * i);
        g.sw(S::kAccess, piece + Pc::kVelocity + 4 * i,
             g.add(v, g.mul(relaxation, g.sub(base, v))));
      }
      for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t angle = g.lw(S::kAccess, piece + Pc::kAngles + 4 * i);
        const std::uint32_t spin = g.lw(S::kAccess, piece + Pc::kAngularVelocity + 4 * i);
        g.sw(S::kAccess, piece + Pc::kAngles + 4 * i, g.add(angle, spin));
      }
      for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t at = g.lw(S::kAccess, piece + Pc::kPosition + 4 * i);
        // Loaded again rather than kept from above, so the position advances by the velocity just
        // relaxed.
        const std::uint32_t v = g.lw(S::kAccess, piece + Pc::kVelocity + 4 * i);
        g.sw(S::kAccess, piece + Pc::kPosition + 4 * i, g.add(at, v));
      }
      const std::uint32_t turn = g.lw(S::kAccess, D::kFullTurn);
      for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t angle = g.lw(S::kAccess, piece + Pc::kAngles + 4 * i);
        // Each angle is brought back by at most one turn per update, which is enough while the
        // spin stays below a full turn. An angle equal to the limit is left alone.
        if (g.lt(g.lw(S::kAccess, D::kAngleHigh), angle)) {
          g.sw(S::kAccess, piece + Pc::kAngles + 4 * i, g.sub(angle, turn));
        }
      }
      for (std::uint32_t i = 0; i < 3; ++i) {
        // Read again because the loop above may have lowered it. Both limits are checked since a
        // spin added over many updates can leave the range at either end.
        const std::uint32_t angle = g.lw(S::kAccess, piece + Pc::kAngles + 4 * i);
        if (g.lt(angle, g.lw(S::kAccess, D::kAngleLow))) {
          g.sw(S::kAccess, piece + Pc::kAngles + 4 * i, g.add(angle, turn));
        }
      }
    }
    g.set(kS2, piece + K::kPieceSize);
    g.set(kS3, g.w(kS3) - 1);
    if (g.w(kS3) != 0) g.loop(S::kMotionBranch);
  }

  // The construct gives all pieces the same starting fade and they share one step, so they finish
  // in the same update. A count of zero would also match here, at once.
  if (g.w(kS4) == pieces) {
    g.set(kA0, g.w(kS0));
    g.call(S::kStop, Callee::kRequestStop);
    // The stop request is an ordinary call that still needs the frame; the last callee takes over
    // the return to the caller, so the frame goes in between.
    leave();
    return g.tail_jump(S::kEnd, Callee::kEndScreenEffect);
  }
  leave();
  return g.ret(S::kReturn);
}

// Emit (0x1912D8): frame 64, $s0 the piece, $s1 the packet, $s2 the vertex; the texel vector on
// the stack.
struct EmitSites {
  static constexpr std::uint32_t kAccess = 0x1912DC;
  static constexpr std::uint32_t kAllocate = 0x191300;
  static constexpr std::uint32_t kQueue = 0x191318;
  static constexpr std::uint32_t kTexel = 0x191380;
  static constexpr std::uint32_t kVertexBranch = 0x1913D8;
  static constexpr std::uint32_t kEnd = 0x1913E8;
  static constexpr std::uint32_t kReturn = 0x191410;
  static constexpr std::uint32_t kTexelVector = 0;
  static constexpr std::uint32_t kSaves = 16;
};

// Turns one piece ($a0) into one triangle packet for the GS context in $a1: allocate, queue, write
// the header and tag, fill three vertices, then end the packet. The piece is only read, so drawing
// does not advance the effect.
std::uint64_t crash_wipe_routine_1912D8(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  using S = EmitSites;
  CrashCode g(data, context, port, R::kEmit);
  g.frame(-64);
  g.save(S::kAccess, S::kSaves, {kS0, kS1, kS2, kS3, kRa});
  g.set(kS0, g.w(kA0));
  // For the draw's context at 0x70000100 this reads the word at 0x70000108. It is kept in $s3
  // because the allocation comes before its use.
  g.set(kS3, g.lw(S::kAccess, g.w(kA1) + 8));  // the context's packet queue
  g.call(S::kAllocate, Callee::kPacketAllocation);
  g.set(kS1, g.w(kV0));
  g.set(kA0, g.w(kS3));
  g.set(kA1, g.w(kS1));
  // The packet's length in quadwords: one for the header, one for the tag and its registers, and
  // three for each of the three vertices, 11 x 16 = 176 bytes.
  g.set(kA2, 11);
  g.call(S::kQueue, Callee::kTriangleQueue);
  const std::uint32_t packet = g.w(kS1);
  // The four header words are packed in pairs with the lower-addressed word in the low half, so in
  // little-endian memory they appear in the order of kHeader.
  g.sq(S::kAccess, packet, std::uint64_t{Pk::kHeader[1]} << 32 | Pk::kHeader[0],
       std::uint64_t{Pk::kHeader[3]} << 32 | Pk::kHeader[2]);
  g.sd(S::kAccess, packet + Pk::kGifTag, Pk::kGifTagValue);
  g.sd(S::kAccess, packet + Pk::kRegisters, Pk::kRegistersValue);
  // Converted once, outside the loop, so the three vertices carry the same alpha.
  const std::int32_t alpha = Ee::single_to_int(g.lw(S::kAccess, g.w(kS0) + Pc::kFade));
  for (g.set(kS2, 0); g.w(kS2) < 3; g.set(kS2, g.w(kS2) + 1)) {
    const std::uint32_t k = g.w(kS2);
    // Each vertex takes 48 bytes: texel, colour, position. The third starts at 32 + 2 x 48 = 128,
    // with its colour at 144 and its position at 160, and so ends at 176, the packet's size.
    const std::uint32_t vertex = g.w(kS1) + Pk::kVertices + Pk::kVertexSize * k;
    const std::uint32_t texel = g.sp() + S::kTexelVector;
    const std::uint32_t screen = g.w(kS0) + Pc::kScreenVertices + 16 * k;
    // The texel is taken from the vertex's place in the unbroken screen, which does not change
    // after the construct. However far the triangle flies, it carries the part of the picture it
    // was cut from.
    g.sw4(S::kAccess, texel, {g.lw(S::kAccess, screen), g.lw(S::kAccess, screen + 4), 0, 0});
    g.set(kA0, vertex);
    g.set(kA1, texel);
    g.call(S::kTexel, Callee::kTexelFixed4);
    const std::uint32_t colour = g.w(kS1) + Pk::kVertices + Pk::kVertexSize * g.w(kS2) + 16;
    // 128 stands for a factor of one in the GS's texture modulation, so the field's colours pass
    // unchanged and only alpha fades.
    g.sw4(S::kAccess, colour, {128, 128, 128, static_cast<std::uint32_t>(alpha)});
    const std::uint32_t projected = g.w(kS0) + Pc::kProjected + 16 * g.w(kS2);
    const std::uint32_t position = colour + 16;
    // Copied as the transform left it. The transform must therefore have run since the construct,
    // or there is no projection here to draw.
    g.sw4(S::kAccess, position,
          {g.lw(S::kAccess, projected), g.lw(S::kAccess, projected + 4),
           g.lw(S::kAccess, projected + 8), 0});
    if (g.w(kS2) + 1 < 3) g.loop(S::kVertexBranch);
  }
  // Points at the last quadword of the packet, offset 160, and not past its end.
  g.set(kA0, g.w(kS1) + Pk::kSize - 16);
  g.call(S::kEnd, Callee::kPacketEnd);
  g.restore(S::kAccess, S::kSaves, {kS0, kS1, kS2, kS3, kRa});
  g.frame(64);
  return g.ret(S::kReturn);
}

// Draw (0x191168): frame 48, $s0 the piece, $s1 the pieces left, $s2 the GS context.
struct DrawSites {
  static constexpr std::uint32_t kAccess = 0x19116C;
  static constexpr std::uint32_t kUpload = 0x191190;
  static constexpr std::uint32_t kReset = 0x1911A0;
  static constexpr std::uint32_t kBinding = 0x1911C0;
  static constexpr std::uint32_t kEmit = 0x191208;
  static constexpr std::uint32_t kPieceBranch = 0x191228;
  static constexpr std::uint32_t kReturn = 0x1912D0;
  static constexpr std::uint32_t kSaves = 0;
};

// Takes the task in $a0 and the GS context in $a1, prepares the captured field as the texture and
// emits one packet per unfinished piece, in the order the pieces have in memory. It writes nothing
// to the task or the work area.
std::uint64_t crash_wipe_routine_191168(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  using S = DrawSites;
  CrashCode g(data, context, port, R::kDraw);
  g.frame(-48);
  g.save(S::kAccess, S::kSaves, {kS0, kS1, kS2, kRa});
  g.set(kS2, g.w(kA1));
  const std::uint32_t work = g.lw(S::kAccess, g.w(kA0) + EffectTask::kPayload);
  g.set(kA0, g.w(kS2));
  // The block must be the one the texture binding names: the low 14 bits of kFieldTex0, 0x9680 &
  // 0x3FFF, are again 0x1680.
  g.set(kA1, CrashWipePort::kSavedFieldBlock);
  g.call(S::kUpload, Callee::kSavedFieldUpload);
  g.set(kA0, g.w(kS2));
  g.call(S::kReset, Callee::kGsReset);
  g.set(kA0, g.w(kS2));
  // Written through the full 64-bit register, since the value does not fit in the 32 bits that
  // set() takes.
  g.c.r(kA1) = CrashWipePort::kFieldTex0;
  g.set(kA2, 0);
  g.call(S::kBinding, Callee::kTextureBinding);
  g.set(kS1, g.lw(S::kAccess, work + K::kPieceCount));
  g.set(kS0, work + K::kPieces);
  while (g.w(kS1) != 0) {
    // A finished piece is passed over without a packet, but the piece pointer and the count still
    // move on.
    if (g.lw(S::kAccess, g.w(kS0) + Pc::kFinished) == 0) {
      g.set(kA0, g.w(kS0));
      g.set(kA1, g.w(kS2));
      g.call(S::kEmit, R::kEmit);
    }
    g.set(kS0, g.w(kS0) + K::kPieceSize);
    g.set(kS1, g.w(kS1) - 1);
    if (g.w(kS1) != 0) g.loop(S::kPieceBranch);
  }
  g.restore(S::kAccess, S::kSaves, {kS0, kS1, kS2, kRa});
  g.frame(48);
  return g.ret(S::kReturn);
}

// Construct (0x1904D0): frame 384. $s0 the task, $s1 the work area, $s2 the columns, $s3 the
// rows, $s4 the piece, $s5 the column, $s6 the row, $s7 the first argument; $f20 the cell width,
// $f21 its height, $f22/$f23 the cell's x0/x1, $f24/$f25 its y0/y1, $f26/$f27 the centroid,
// $f28 the distance estimate, $f29/$f30 |dx| and |dy|, $f31 the depth term.
struct ConstructSites {
  static constexpr std::uint32_t kAccess = 0x1904D4;
  static constexpr std::uint32_t kAllocateTask = 0x190520;
  static constexpr std::uint32_t kSetUpdate = 0x190534;
  static constexpr std::uint32_t kSetDraw = 0x190548;
  static constexpr std::uint32_t kSetCleanup = 0x19055C;
  static constexpr std::uint32_t kSetPhase = 0x19056C;
  static constexpr std::uint32_t kAllocateWork = 0x190594;
  static constexpr std::uint32_t kFirstTangent = 0x1905B4;
  static constexpr std::uint32_t kProjection = 0x190610;
  static constexpr std::uint32_t kIdentity = 0x19061C;
  static constexpr std::uint32_t kSecondTangent = 0x190628;
  static constexpr std::uint32_t kTranslate = 0x19065C;
  static constexpr std::uint32_t kProduct = 0x19066C;
  // The BREAKs that guard the divisions of the field by the column and row counts.
  static constexpr std::uint32_t kColumnBreak = 0x190724;
  static constexpr std::uint32_t kRowBreak = 0x190744;
  static constexpr std::uint32_t kFirstSpin = 0x1907F0;
  static constexpr std::uint32_t kSecondSpin = 0x190808;
  static constexpr std::uint32_t kNormalize = 0x190840;
  static constexpr std::uint32_t kToDouble = 0x190858;
  static constexpr std::uint32_t kCompare = 0x190868;
  static constexpr std::uint32_t kNegate = 0x190878;
  static constexpr std::uint32_t kToSingle = 0x190884;
  static constexpr std::uint32_t kDepthToDouble = 0x190920;
  static constexpr std::uint32_t kDepthMultiply = 0x190930;
  static constexpr std::uint32_t kDepthToSingle = 0x190938;
  static constexpr std::uint32_t kColumnBranch = 0x190D20;
  static constexpr std::uint32_t kRowBranch = 0x190D38;
  static constexpr std::uint32_t kReturn = 0x190D90;
  // Frame: the projection's ninth argument, two matrices, the direction in and out, the saves.
  static constexpr std::uint32_t kNinthArgument = 0;
  static constexpr std::uint32_t kProjectionAt = 16;
  static constexpr std::uint32_t kTranslation = 80;
  // Holds the camera's translation vector until the view is built; build_piece then reuses the
  // slot for each piece's direction.
  static constexpr std::uint32_t kDirection = 144;
  static constexpr std::uint32_t kNormal = 160;
  static constexpr std::uint32_t kSaves = 256;
};

using CS = ConstructSites;

// d = C[0x237CA4] / (t + t), t the tangent of C[0x237CA0], in $f0.
void camera_distance(CrashCode& g, std::uint32_t site) {
  g.set_f(kF12, g.lw(CS::kAccess, D::kCameraAngle));
  g.call(site, Callee::kTangent);
  // The tangent comes back in $f0 and is doubled by an addition. With a tangent of 0.5 the
  // distance equals the numerator itself.
  const std::uint32_t t = g.f(kF0);
  g.set_f(kF0, g.div(g.lw(CS::kAccess, D::kCameraNumerator), g.add(t, t)));
}

// |value| through the game's software doubles.
std::uint32_t magnitude_through_doubles(CrashCode& g, std::uint32_t value) {
  g.set_f(kF12, value);
  g.call(CS::kToDouble, Callee::kFloatToDouble);
  // The double stays in a local because both the comparison and the subtraction need it, and a
  // call may change the argument registers.
  const std::uint64_t wide = g.c.r(kV0);
  g.c.r(kA0) = wide;
  g.c.r(kA1) = 0;
  g.call(CS::kCompare, Callee::kDoubleComparison);
  g.c.r(kA0) = wide;
  // A negative comparison result means the value lies below zero, and it is then replaced by 0 -
  // value. Otherwise the double goes back to a single as it came.
  if (static_cast<std::int64_t>(g.c.r(kV0)) < 0) {
    g.c.r(kA0) = 0;
    g.c.r(kA1) = wide;
    g.call(CS::kNegate, Callee::kDoubleSubtraction);
    g.c.r(kA0) = g.c.r(kV0);
  }
  g.call(CS::kToSingle, Callee::kDoubleToFloat);
  return g.f(kF0);
}

// One piece: its three screen vertices, centroid, texture coordinates and the motion it starts
// with. second is piece B of the cell.
void build_piece(CrashCode& g, bool second) {
  const std::uint32_t piece = g.w(kS4);
  const std::uint32_t scale = g.lw(CS::kAccess, D::kProjectionScale);
  const std::uint32_t x0 = g.f(22), x1 = g.f(23), y0 = g.f(24), y1 = g.f(25);
  // The cell is cut along the diagonal from (x0, y0) to (x1, y1). Piece A has the corners (x0,
  // y0), (x1, y0), (x1, y1), piece B (x0, y0), (x1, y1), (x0, y1), so together they cover the cell
  // without a gap.
  const std::uint32_t xs[3] = {x0, x1, second ? x0 : x1};
  const std::uint32_t ys[3] = {y0, second ? y1 : y0, y1};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t vertex = piece + Pc::kScreenVertices + 16 * k;
    g.sw4(CS::kAccess, vertex, {xs[k], ys[k], 0, scale});
  }
  // The centroid is a third of the corner sums. For a first cell of 80 x 32, piece A sums to 160
  // and 32, giving about (53.3, 10.7); piece B sums to 80 and 64 and takes its factor from guest
  // memory. The order of the additions matters for the last bits.
  if (second) {
    const std::uint32_t factor = g.lw(CS::kAccess, D::kSecondCentroid);
    g.set_f(26, g.mul(factor, g.add(g.add(x0, x1), x0)));
    g.set_f(27, g.mul(factor, g.add(g.add(y0, y1), y1)));
  } else {
    g.set_f(26, g.mul(kThird, g.add(g.add(x0, x1), x1)));
    g.set_f(27, g.mul(kThird, g.add(g.add(y0, y0), y1)));
  }
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t vertex = piece + Pc::kRelativeVertices + 16 * k;
    // Vertices are stored relative to the centroid, so the rotations turn a piece about its own
    // middle and kPosition alone carries its travel.
    g.sw4(CS::kAccess, vertex, {g.sub(xs[k], g.f(26)), g.sub(ys[k], g.f(27)), 0, scale});
  }
  g.sw4(CS::kAccess, piece + Pc::kPosition, {g.f(26), g.f(27), 0, scale});
  const std::uint32_t s_scale = g.lw(CS::kAccess, D::kTextureSScale);
  const std::uint32_t t_scale = second ? g.lw(CS::kAccess, D::kSecondTextureTScale) : kOneOver256;
  for (std::uint32_t k = 0; k < 3; ++k) {
    g.sw(CS::kAccess, piece + Pc::kTextureS + 4 * k, g.mul(s_scale, xs[k]));
    // The two pieces pass the factors in opposite order. Keep it, so that the result does not
    // depend on the multiplication giving the same bits both ways round.
    g.sw(CS::kAccess, piece + Pc::kTextureT + 4 * k,
         second ? g.mul(t_scale, ys[k]) : g.mul(ys[k], t_scale));
  }

  // a. No rotation yet; the spin about x and y from one draw, about z from a second.
  for (std::uint32_t i = 0; i < 3; ++i) g.sw(CS::kAccess, piece + Pc::kAngles + 4 * i, 0);
  // Two random numbers per piece, in this order. An extra draw or a changed order would shift the
  // numbers that the later pieces receive.
  g.call(CS::kFirstSpin, R::kRandomFloat);
  const std::uint32_t spin = g.mul(g.f(kF0), kPiOver64);
  g.sw(CS::kAccess, g.w(kS4) + Pc::kAngularVelocity, spin);
  g.sw(CS::kAccess, g.w(kS4) + Pc::kAngularVelocity + 4, spin);
  g.call(CS::kSecondSpin, R::kRandomFloat);
  g.sw(CS::kAccess, g.w(kS4) + Pc::kAngularVelocity + 8, g.mul(g.f(kF0), kPiOver64));

  // b. The direction from the burst centre.
  const std::uint32_t work = g.w(kS1);
  // Measured from the centre to the piece, so with a positive speed the piece flies outwards. The
  // depth term serves as the third component of the vector.
  const std::uint32_t dx = g.sub(g.f(26), g.lw(CS::kAccess, work + K::kCentreX));
  const std::uint32_t dy = g.sub(g.f(27), g.lw(CS::kAccess, work + K::kCentreY));
  g.set_f(31, g.lw(CS::kAccess, work + K::kDepth));
  const std::uint32_t direction = g.sp() + CS::kDirection;
  g.sw4(CS::kAccess, direction, {dx, dy, g.f(31), 0});
  g.set(kA0, g.sp() + CS::kNormal);
  g.set(kA1, direction);
  g.call(CS::kNormalize, Callee::kNormalize);

  // c. The distance estimate from the two magnitudes.
  g.set_f(29, magnitude_through_doubles(g, dx));
  g.set_f(30, magnitude_through_doubles(g, dy));
  // The estimate is |dx| + |dy| less a weighted share of the smaller one, which avoids a square
  // root. With a weight of 0.5, 300 and 400 give 700 - 150 = 550 against a true distance of 500.
  const std::uint32_t smaller = g.lt(g.f(29), g.f(30)) ? g.f(29) : g.f(30);
  g.set_f(28,
          g.sub(g.add(g.f(29), g.f(30)), g.mul(g.lw(CS::kAccess, D::kDistanceWeight), smaller)));

  // d. The speed and the velocity in the screen's plane.
  const std::uint32_t reference =
      second ? kSecondSpeedReference : g.lw(CS::kAccess, D::kSpeedReference);
  // Pieces near the centre start fastest. For piece B an estimate of 550 leaves 752 - 550 = 202;
  // an estimate above the reference makes the speed negative and turns the piece towards the
  // centre.
  const std::uint32_t speed = g.sub(reference, g.f(28));
  const std::uint32_t normal = g.sp() + CS::kNormal;
  const std::uint32_t vx =
      g.mul(g.lw(CS::kAccess, D::kHorizontalSpeed), g.mul(speed, g.lw(CS::kAccess, normal)));
  const std::uint32_t vy =
      g.mul(g.lw(CS::kAccess, D::kVerticalSpeed), g.mul(speed, g.lw(CS::kAccess, normal + 4)));

  // e. The depth speed, through the software doubles.
  const std::uint32_t q = g.div(g.f(31) ^ Ee::kSignBit, reference);
  // With q = -depth / reference this is depth x (1 - distance / reference). For piece B at a
  // distance of 376, half of 752, half the depth term remains. The sign is changed by flipping its
  // bit, which needs no rounding.
  g.set_f(kF12, g.add(g.mul(g.f(28), q), g.f(31)));
  g.call(CS::kDepthToDouble, Callee::kFloatToDouble);
  g.c.r(kA0) = g.c.r(kV0);
  g.c.r(kA1) = g.ld(CS::kAccess, D::kDepthSpeedFactor);
  g.call(CS::kDepthMultiply, Callee::kDoubleMultiplication);
  g.c.r(kA0) = g.c.r(kV0);
  g.call(CS::kDepthToSingle, Callee::kDoubleToFloat);
  const std::uint32_t vz = g.f(kF0);

  // f. Velocity and base velocity, still moving, fully shown.
  const std::uint32_t velocity[3] = {vx, vy, vz};
  // Both copies get the same value: the first is what the update moves by, the second is the
  // target it relaxes towards.
  for (std::uint32_t i = 0; i < 3; ++i) {
    g.sw(CS::kAccess, g.w(kS4) + Pc::kVelocity + 4 * i, velocity[i]);
    g.sw(CS::kAccess, g.w(kS4) + Pc::kBaseVelocity + 4 * i, velocity[i]);
  }
  g.sw(CS::kAccess, g.w(kS4) + Pc::kFinished, 0);
  g.sw(CS::kAccess, g.w(kS4) + Pc::kFade, g.lw(CS::kAccess, D::kFadeStart));
}

// Builds the whole effect and returns its task in $v0: the task and its callbacks, the work area,
// the camera matrix, the grid's shared values and then the pieces. The order is needed, since
// build_piece reads the centre and the depth from the work area and the cell edges from $f22 to
// $f25.
std::uint64_t crash_wipe_routine_1904D0(CallerToken data, GuestContext& context,
                                        CrashWipePort& port) {
  CrashCode g(data, context, port, R::kConstruct);
  // The deepest nesting of frames here is this one with the random float's inside it: 384 + 16 =
  // 400 of the port's 1024 stack bytes.
  g.frame(-384);
  g.save(CS::kAccess, CS::kSaves, {kS0, kS1, kS2, kS3, kS4, kS5, kS6, kS7, kFp, kRa},
         {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  g.set(kS7, g.w(kA0));
  g.set(kS2, g.w(kA1));
  g.set(kS3, g.w(kA2));
  // $s5 and $s6 hold the centre's coordinates until step 4 stores them; step 5 then reuses both
  // registers as the column and row counters, so the two steps cannot change places.
  g.set(kS5, g.w(kA3));
  g.set(kS6, g.w(kT0));
  g.set(kFp, g.w(kT1));

  // 1. The task and its routines.
  g.set(kA0, EffectTask::kMode2);
  g.call(CS::kAllocateTask, Callee::kTaskAllocation);
  g.set(kS0, g.w(kV0));
  // Each row gives the call's site, the setter and the value it installs: the addresses of the
  // routines that serve as the task's callbacks, and 0 for the phase.
  const std::uint32_t setters[][3] = {{CS::kSetUpdate, Callee::kSetUpdate, R::kUpdate},
                                      {CS::kSetDraw, Callee::kSetDraw, R::kDraw},
                                      {CS::kSetCleanup, Callee::kSetCleanup, R::kCleanup},
                                      {CS::kSetPhase, Callee::kSetPhase, 0}};
  for (const auto& setter : setters) {
    g.set(kA0, g.w(kS0));
    g.set(kA1, setter[2]);
    g.call(setter[0], setter[1]);
  }

  // 2. The work area of 2 x columns x rows pieces.
  const std::uint32_t pieces = 2 * g.w(kS2) * g.w(kS3);
  // A grid of 8 x 7 cells makes 112 pieces and asks for 96 + 272 x 112 = 30560 bytes.
  g.set(kA0, K::size(pieces));
  g.set(kA1, CrashWipePort::kWorkTag);
  g.set(kA2, CrashWipePort::kWorkTagNumber);
  g.set(kA3, 0);
  g.set(kT0, CrashWipePort::kWorkAlignment);
  g.call(CS::kAllocateWork, Callee::kWorkAllocation);
  g.set(kS1, g.w(kV0));
  g.sw(CS::kAccess, g.w(kS1) + K::kPieceCount, pieces);
  // This link is how the update, the draw and the cleanup reach the work area, as they are handed
  // only the task.
  g.sw(CS::kAccess, g.w(kS0) + EffectTask::kPayload, g.w(kS1));

  // 3. The camera: the projection, then the view moved back by the distance.
  camera_distance(g, CS::kFirstTangent);
  const std::uint32_t scale = g.lw(CS::kAccess, D::kProjectionScale);
  const std::uint32_t offset = g.lw(CS::kAccess, D::kProjectionOffset);
  const std::uint32_t parameters[8] = {
      g.f(kF0), scale, scale, offset, offset, 0, g.lw(CS::kAccess, D::kProjectionNear), scale};
  // Eight floats go in $f12 to $f19. The values were collected first because $f0, the distance, is
  // among them.
  for (std::uint32_t i = 0; i < 8; ++i) g.set_f(kF12 + static_cast<int>(i), parameters[i]);
  g.sw(CS::kAccess, g.sp() + CS::kNinthArgument, g.lw(CS::kAccess, D::kProjectionFar));
  g.set(kA0, g.sp() + CS::kProjectionAt);
  g.call(CS::kProjection, Callee::kProjectionMatrix);
  g.set(kA0, g.sp() + CS::kTranslation);
  g.call(CS::kIdentity, Callee::kIdentity);
  // Derived a second time because $f0 is not kept across the calls in between.
  camera_distance(g, CS::kSecondTangent);
  const std::uint32_t distance = g.sp() + CS::kDirection;
  g.sw4(CS::kAccess, distance, {0, 0, g.f(kF0), 0});
  g.set(kA0, g.sp() + CS::kTranslation);
  g.set(kA1, g.sp() + CS::kTranslation);
  g.set(kA2, distance);
  g.call(CS::kTranslate, Callee::kTranslate);
  g.set(kA0, g.w(kS1) + K::kViewProjection);
  g.set(kA1, g.sp() + CS::kProjectionAt);
  g.set(kA2, g.sp() + CS::kTranslation);
  // The product is stored in the work area itself, so each later transform reuses it and the
  // camera stays fixed for the life of the effect.
  g.call(CS::kProduct, Callee::kMatrixProduct);

  // 4. The burst centre, the depth term, the fade step and the cell size.
  const std::uint32_t work = g.w(kS1);
  g.sw(CS::kAccess, work + K::kCentreX, g.from_int(g.w(kS5)));
  g.sw(CS::kAccess, work + K::kCentreY, g.from_int(g.w(kS6)));
  g.sw(CS::kAccess, work + K::kDepth, g.from_int(g.w(kFp)));
  // The first argument is the number of steps in which the fade falls from its start to 0.
  g.sw(CS::kAccess, work + K::kFadeStep,
       g.div(g.lw(CS::kAccess, D::kFadeStart), g.from_int(g.w(kS7))));
  // The test must precede the division, because dividing an integer by zero is undefined in C++.
  // The edge error carries the BREAK's address.
  if (g.w(kS2) == 0) raise_crash_wipe_edge(CS::kColumnBreak, 0, kCrashWipeBreak);
  // The division is an integer one, so the cell width is whole: 8 columns give 80, while 6 give
  // 106 and span 636 of the 640. The height below follows the same rule with 224.
  g.set_f(20, g.from_int(640 / g.w(kS2)));
  if (g.w(kS3) == 0) raise_crash_wipe_edge(CS::kRowBreak, 0, kCrashWipeBreak);
  g.set_f(21, g.from_int(224 / g.w(kS3)));

  // 5. The cells row by row, each giving pieces A and B.
  g.set(kS4, work + K::kPieces);
  g.set_f(25, 0);
  for (g.set(kS6, 0); g.w(kS6) < g.w(kS3); g.set(kS6, g.w(kS6) + 1)) {
    // Each row starts at the very bits where the last one ended, and the columns below do the
    // same. Neighbouring cells thus share their edges exactly and show no seam before they fly
    // apart.
    g.set_f(24, g.f(25));
    g.set_f(25, g.add(g.f(24), g.f(21)));
    g.set_f(23, 0);
    for (g.set(kS5, 0); g.w(kS5) < g.w(kS2); g.set(kS5, g.w(kS5) + 1)) {
      g.set_f(22, g.f(23));
      g.set_f(23, g.add(g.f(22), g.f(20)));
      build_piece(g, false);
      // build_piece finds its piece through $s4 and does not advance it, so the step belongs here,
      // once after each piece. After the last cell $s4 stands at the end of the work area.
      g.set(kS4, g.w(kS4) + K::kPieceSize);
      build_piece(g, true);
      g.set(kS4, g.w(kS4) + K::kPieceSize);
      if (g.w(kS5) + 1 < g.w(kS2)) g.loop(CS::kColumnBranch);
    }
    if (g.w(kS6) + 1 < g.w(kS3)) g.loop(CS::kRowBranch);
  }

  // 6. The task.
  g.set(kV0, g.w(kS0));
  g.restore(CS::kAccess, CS::kSaves, {kS0, kS1, kS2, kS3, kS4, kS5, kS6, kS7, kFp, kRa},
            {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  g.frame(384);
  return g.ret(CS::kReturn);
}

}  // namespace

// Matches the seven entries exactly; an address inside a routine, or that of a natively served
// callee, gives null, and the caller has to test for it.
CrashWipeRoutineFunction crash_wipe_routine(std::uint32_t entry) {
  switch (entry) {
    case R::kConstruct:
      return crash_wipe_routine_1904D0;
    case R::kUpdate:
      return crash_wipe_routine_190ED8;
    case R::kDraw:
      return crash_wipe_routine_191168;
    case R::kCleanup:
      return crash_wipe_routine_191418;
    case R::kTransform:
      return crash_wipe_routine_190D98;
    case R::kEmit:
      return crash_wipe_routine_1912D8;
    case R::kRandomFloat:
      return crash_wipe_routine_17A8B0;
    default:
      return nullptr;
  }
}

}  // namespace hq7
