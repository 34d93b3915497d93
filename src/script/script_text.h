#pragma once

// The game's script byte stream as its text driver and its control-code readers meet it. At the
// main read position, an escape byte starts a list of control codes, a filler byte is passed
// over, and every other byte starts a big-endian two-byte character. Each control code is
// followed by its operands, whose length the code's value gives. Annotations are read at the
// second read position: each run opens with kAnnotationOpen, holds two-byte characters and
// closes with kAnnotationClose; kAnnotationsEnd right after a run's close ends them.

#include <cstdint>

namespace hq7 {

struct ScriptText {
  static constexpr std::uint8_t kEscape = 0x03;
  static constexpr std::uint8_t kFiller = 0x21;
  static constexpr std::uint8_t kAnnotationOpen = 0x02;
  static constexpr std::uint8_t kAnnotationClose = 0x03;
  static constexpr std::uint8_t kAnnotationsEnd = 0x07;
};

// Control codes by the operands that follow them.
struct ControlCode {
  // A text section up to and including the next escape: the text resumes.
  static constexpr std::uint32_t kResumeText = 2;
  // Annotation runs up to and including kAnnotationsEnd.
  static constexpr std::uint32_t kAnnotations = 6;
  // 64 to 75: one byte; 76 to 79: two bytes; 80 to 103: four bytes; from 104: a field of n bytes,
  // n being a length byte or, when that byte is 0, the two-byte big-endian length after it.
  static constexpr std::uint32_t kFirstByteOperand = 64;
  static constexpr std::uint32_t kFirstTwoByteOperand = 76;
  static constexpr std::uint32_t kFirstFourByteOperand = 80;
  static constexpr std::uint32_t kFirstField = 104;
};

}  // namespace hq7
