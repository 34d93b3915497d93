#pragma once

// The five game routines that open and close a record scope: a stretch of the story during
// which the script data object marks every label it leaves, after which the label links the
// stretch overwrote are restored or handed on to the next transfer.

#include <cstdint>

#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kUnknownRecordScopeMessage[] = "Unknown source record-scope function";

struct RecordScopeRoutines {
  static constexpr std::uint32_t kScopeBegin = 0x10F318;  // a0 = ScriptData
  static constexpr std::uint32_t kScopeEnd = 0x10F3C8;    // a0 = ScriptData, a1 = value
  static constexpr std::uint32_t kOpen = 0x114AA0;        // a0 = flag word
  static constexpr std::uint32_t kClose = 0x114AE0;       // a0 = flag word, a1 = value
  static constexpr std::uint32_t kCommand = 0x132A08;     // a1 = command 52 (open) or 53 (close)
};

// Guest word that is 1 while a scope opened by the open routine or command 52 is open.
inline constexpr std::uint32_t kRecordScopeOpenWord = 0x235B3C;

class RecordScopeEntries final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override;
  // Result 0. Joins the caller's transaction, or opens and commits one of its own.
  std::uint64_t call(const RoutedCall& call) override;
};

}  // namespace hq7
