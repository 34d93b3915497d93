/*
 * Gives each refusal a fixed text, from task and payload allocation through the letter-blur field
 * to the random-number, particle and screen calls. Being inline constexpr arrays, the texts have
 * one definition shared by all files that include them and need no start-up code.
 */
#pragma once

// The refusals of the calls an effect sandbox serves in place (EffectSandbox::transfer).

namespace hq7 {

inline constexpr char kLetterBlurTaskRequestMessage[] = "Invalid letter-blur task request";
inline constexpr char kMissingTaskPoolMessage[] = "Missing source task pool";
inline constexpr char kLetterBlurFieldOwnedMessage[] = "Letter-blur field already owned";
// The text spells out the guest address that kServedCalls maps to kTaskAllocation, so changing the
// table entry does not change the message.
inline constexpr char kModeThreeExhaustedMessage[] = "179B58 mode-three task pool exhausted";
inline constexpr char kTaskAllocationMessage[] = "Unexpected effect task allocation";
inline constexpr char kAllocationAbiMessage[] = "Unexpected effect allocation ABI";
inline constexpr char kInvalidHeapMessage[] = "Invalid expandband heap";
inline constexpr char kOutsideArenaMessage[] = "Effect allocation outside arena";
inline constexpr char kLetterBlurAbiMessage[] = "Unexpected letter-blur allocation ABI";
inline constexpr char kLetterBlurPayloadRequestMessage[] = "Invalid letter-blur payload request";
inline constexpr char kLetterBlurFieldRequestMessage[] = "Invalid letter-blur field request";
// In kServedCalls a call to 0x17A5F8 is the letter-blur field's release; payload releases reach
// the same routine by the tail jumps in kReleaseEdges.
inline constexpr char kLetterBlurFieldReleaseMessage[] = "Unexpected letter-blur field release";
inline constexpr char kLetterBlurFieldSizeMessage[] = "Unexpected letter-blur field size query";
inline constexpr char kRandomWordMessage[] = "Unexpected effect random-word call";
inline constexpr char kRandomLeafMessage[] = "Unexpected effect RNG call";
inline constexpr char kRandomRangeMessage[] = "Unexpected effect range call";
inline constexpr char kParticleResetMessage[] = "Unexpected particle reset call";
inline constexpr char kRippleSineMessage[] = "Unexpected ripple sine call";
inline constexpr char kParticleTangentMessage[] = "Unexpected particle tangent call";
inline constexpr char kSpriteBrightnessMessage[] = "Unexpected sprite brightness read";
inline constexpr char kScreenUpdateMessage[] = "Unexpected screen update service";

}  // namespace hq7
