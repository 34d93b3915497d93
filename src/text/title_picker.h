#pragma once

// The game's title screen, reproduced with the game's own title logic: select_work builds the
// three stories from the game's title table, work order and story file table; run_title_picker
// runs one step of the game's title action with one pad word and keeps only the focus it
// leaves, so the guest image is the same before and after each step.

#include <array>
#include <cstdint>
#include <string>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kInvalidWorkCountMessage[] = "Invalid original work selection count";
inline constexpr char kUnknownTitleActionMessage[] = "Unknown 108D58 title action";
inline constexpr char kWorkOrderMismatchMessage[] = "Original work/order mismatch";
inline constexpr char kInvalidFileTableMessage[] = "Invalid 100548 source file table";
inline constexpr char kTitleMismatchMessage[] =
    "Selected title does not match original font and scenes";
inline constexpr char kInvalidWorkNameMessage[] = "Invalid original work name";
inline constexpr char kTitleFocusMessage[] = "Title focus outside the retail table";
inline constexpr char kInvalidPickerFocusMessage[] = "Retail title picker returned invalid focus";
inline constexpr char kPickerResultMessage[] =
    "Work selector result differs from the retail file table";

struct TitleEntry {
  // The story's number as the game keeps it in its current-work word.
  std::int32_t work = 0;
  // The story name, such as "di4".
  std::string stem;
};

struct TitleSelection {
  // The stories in the order of the game's title table.
  std::array<TitleEntry, 3> entries;
  // The focused entry, 0 to 2.
  std::uint32_t focus = 2;
  // 0 for the first title table and action, 1 for the second.
  std::uint8_t variant = 0;
};

// Builds the selection of the title table of variant (0 or 1), focused on the current story
// (entry 2 when no entry is the current story). Raises std::runtime_error on any mismatch with
// the game's tables.
TitleSelection select_work(GuestRam& ram, std::uint8_t variant);

// The string at address: the bytes before the first NUL of the 64 there.
std::string work_name(GuestRam& ram, std::uint32_t address);

// What a step of the title screen ended with.
enum TitlePickerResult : std::uint32_t {
  kTitleRunning = 0,
  kTitleChosen = 1,
  kTitleLeft = 2,
};

// One step of the title action of the selection's variant with the pad word, under a copy of
// services (none may be given) whose title pad owner is the pad word. Keeps the new focus and
// returns kTitleChosen when the action chose the focused entry's work, kTitleLeft when it
// ended without a choice, kTitleRunning while it runs. Every guest write is rolled back; on a
// failure the focus stays as it was. Needs an image with no transaction open.
std::uint32_t run_title_picker(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               TitleSelection& selection, std::uint16_t pad,
                               const SourceServices* services);

}  // namespace hq7
