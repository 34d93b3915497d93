#pragma once

// The migrations of a loaded session's image: a session saved by an earlier player can lack
// records that the cold construction now places (the singleton objects, the choice task, the
// format stack, the manager's two panel members). Each migration completes an older image in a
// fixed arena, checks that a newer one holds the records in their expected shape, and refuses
// one that does not. Each runs in a guest transaction of its own, committed when it completes and
// rolled back when it raises.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kInvalidChoiceMigrationMessage[] =
    "Invalid choice migration memory or caller";
inline constexpr char kSavedContextMismatchMessage[] =
    "Saved context does not match its source virtual table";
inline constexpr char kInvalidSavedTaskPoolMessage[] = "Invalid saved task pool";
inline constexpr char kSavedChoiceTaskMismatchMessage[] = "Saved choice task does not match 17D2A8";
inline constexpr char kSavedFormatStackMismatchMessage[] =
    "Saved format stack does not match 116370";
inline constexpr char kMissingFormatStackMessage[] = "Missing original format stack in legacy save";
inline constexpr char kInvalidSavedPanelManagerMessage[] = "Invalid saved panel manager";
inline constexpr char kInvalidPanelRequestCountMessage[] = "Invalid saved panel request count";

// Where the migrations place what an older image lacks.
struct MigrationArena {
  static constexpr std::uint32_t kStart = 0x1350000;
  static constexpr std::uint32_t kEnd = 0x1350800;
  // Singleton row k at start + 64 k.
  static constexpr std::uint32_t kChoicePayload = 1664;
  static constexpr std::uint32_t kFormatStack = 1920;
  static constexpr std::uint32_t kFormatStackElement = 1984;
  static constexpr std::uint32_t kFullSize = 2048;
  // The panel members of manager + 12 (120 bytes) and manager + 16 (the MemoryPanel).
  static constexpr std::uint32_t kPanelBlock = 0x1351200;
  static constexpr std::uint32_t kPanelRecord = 0x1351280;
};

// Completes or checks the singleton objects, the manager's choice task and its format stack, with
// the migration arena [start, end).
void migrate_saved_choice_tasks(GuestRam& ram, std::uint32_t manager, std::uint32_t start,
                                std::uint32_t end);

// Gives manager + 12 and manager + 16 their blocks in an older image, whose panel record lay at
// guest address 0, and rebases the panel words that pointed into it.
void migrate_saved_panel_manager(GuestRam& ram, std::uint32_t manager);

}  // namespace hq7
