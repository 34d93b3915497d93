#pragma once

// The two records of the manager that hold a script position to come back to. The resume record
// (its address is ManagerRecord::kScriptResumeRecord) is saved by the game's sub-script entry; a
// jump resumes it in place of transferring while it is active. The return record (its address is
// ManagerRecord::kScriptReturnRecord) is where a block end returns to while it is active.

#include <cstdint>

namespace hq7 {

struct ScriptResumeRecord {
  static constexpr std::uint32_t kBlock = 0;
  static constexpr std::uint32_t kLabel = 4;
  // The read position as an offset into the block's code.
  static constexpr std::uint32_t kOffset = 8;
  // The mode object that becomes current again.
  static constexpr std::uint32_t kModeObject = 12;
  static constexpr std::uint32_t kActive = 16;
  // Cleared by the resume-clear command.
  static constexpr std::uint32_t kResumeWord = 20;
};

struct ScriptReturnRecord {
  static constexpr std::uint32_t kActive = 0;
  static constexpr std::uint32_t kBlock = 4;
  static constexpr std::uint32_t kLabel = 8;
  static constexpr std::uint32_t kOffset = 12;
  static constexpr std::uint32_t kModeObject = 16;
};

}  // namespace hq7
