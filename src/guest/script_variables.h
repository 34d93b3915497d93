#pragma once

// The game's script variables and the stack of their snapshots. The script's arithmetic and
// comparison commands work on the variables, native code reads and writes single entries, and the
// text-format and readback code keeps snapshots of all of them.

#include <cstdint>

namespace hq7 {

// 512 signed 16-bit entries. Entry i is always the halfword at kBase + 2 * i, computed in 32
// bits: no routine checks the index.
struct ScriptVariables {
  static constexpr std::uint32_t kBase = 0x238AF0;
  static constexpr std::uint32_t kCount = 512;
  static constexpr std::uint32_t kSize = 1024;

  static constexpr std::uint32_t entry(std::uint32_t index) { return kBase + 2 * index; }
};

// Byte copies of ScriptVariables: record n at kRecords + kRecordSize * n; the signed count word
// says how many are in use. Nothing checks it against a bound.
struct ScriptVariableStack {
  static constexpr std::uint32_t kCountWord = 0x238684;
  static constexpr std::uint32_t kRecords = 0x238EF0;
  static constexpr std::uint32_t kRecordSize = ScriptVariables::kSize;

  static constexpr std::uint32_t record(std::uint32_t index) {
    return kRecords + kRecordSize * index;
  }
};

}  // namespace hq7
