#pragma once

// The game's cue routine 0x1397D8 and its command set: what each command code reads after it
// (its tags, their payloads and where each value goes), which of its values start at 0 and which
// it inherits from the command before it, and the deferred action it hands to the scheduler
// (class, routine, static descriptor, argument count). The routine itself is registered with the
// cue module's other routines.

#include <array>
#include <cstdint>
#include <span>

#include "guest/translated_function_table.h"

namespace hq7 {

inline constexpr char kSabPathTooLongMessage[] = "1397D8 SAB path exceeds its buffer";
inline constexpr char kModelIndexOutsideListMessage[] = "1397D8 model index exceeds its list";
inline constexpr char kStartedSoundsOutsideListMessage[] =
    "1397D8 started sound count exceeds its list";

// How a tag's payload is read from the stream.
enum class CuePayload : std::uint8_t {
  kValue16,   // two bytes, little-endian, zero-extended
  kSigned16,  // two bytes, sign-extended
  kValue32,   // four bytes, little-endian
  kString,    // NUL-terminated, measured by 0x139118, which stores its address
  kName,      // NUL-terminated, measured by the string length routine (command 35)
  kRecord,    // a length byte L and L bytes: the address of the bytes and L
  kVector,    // three words, EE singles
  kSkip12,    // twelve bytes stepped over
};

// Where a tag's value goes: a register of the routine or a word of its frame.
enum class CueValue : std::uint8_t {
  kDelay,  // s1: the delay in frames, carried from command to command
  kWait,   // frame +364: the wait value, carried from command to command
  kS4,     // s4 to s7 and fp: the command's own values
  kS5,
  kS6,
  kS7,
  kFp,
  kSlotA,        // frame +356
  kSlotB,        // frame +360
  kPendingName,  // frame +352
  kMusicVolume,  // frame +376 (tag 47 of command 20)
  kMusicFade,    // frame +380 (tag 43)
  kMusicWait,    // frame +384 (tag 46)
  kMusicDelay,   // frame +388 (tag 40)
  kTag48,        // frame +372
  kVector,       // frame +96, +100, +104
  kDiscard,      // read and not kept
  kCount
};

constexpr std::uint32_t cue_value_bit(CueValue value) {
  return 1u << static_cast<std::uint32_t>(value);
}

struct CueTag {
  std::uint8_t code = 0;
  CuePayload payload = CuePayload::kValue16;
  CueValue value = CueValue::kDiscard;
};

// What a command does at the end of its tag list.
enum class CueCommandKind : std::uint8_t {
  kSteppedOver,  // codes 0, 2, 3 and 24: stepped over like a stray tag
  kEnd,          // command 1
  kHandOver,     // hands an action to the scheduler
  kWait,         // can hold the cue
  kOwn,          // acts on its own (music set-up, model offset, scene float) or does nothing
};

struct CueCommand {
  std::uint8_t code = 0;
  CueCommandKind kind = CueCommandKind::kSteppedOver;
  std::array<CueTag, 7> tags{};
  std::uint8_t tag_count = 0;
  // The values set to 0 when the command is dispatched (cue_value_bit); the others keep what the
  // command before it left.
  std::uint32_t zeroed = 0;
  // The action handed over (kHandOver): class mask, routine, descriptor and argument count.
  std::uint32_t action_class = 0;
  std::uint32_t routine = 0;
  std::uint32_t descriptor = 0;
  std::uint8_t argument_count = 0;
  // The command reads a wait value: its action takes the waited-action completion when the value
  // is non-zero.
  bool waited = false;

  const CueTag* tag(std::uint32_t tag_code) const {
    for (std::uint8_t i = 0; i < tag_count; ++i) {
      if (tags[i].code == tag_code) return &tags[i];
    }
    return nullptr;
  }
};

inline constexpr std::uint32_t kCueCommandCodes = 37;
inline constexpr std::uint32_t kCueProcessorEntry = 0x1397D8;

// The 37 command codes, by code.
std::span<const CueCommand, kCueCommandCodes> cue_commands();

// The cue routine's 50 resume points (the return addresses of its calls), ascending.
std::span<const std::uint32_t> cue_processor_resume_points();

// Registers the cue routine 0x1397D8.
void register_cue_processor(TranslatedFunctionTable& table);

}  // namespace hq7
