#pragma once

// The staff roll: the story's staff text installed in the staff area, one frame of the game's
// staff routines, the record of each credit line the game places, and the list of positioned
// text fragments that the window draws translated headings over.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kInvalidStaffRollMessage[] = "Invalid original staff roll";
inline constexpr char kStaffPacketExtentMessage[] = "Invalid original staff GS packet extent";
inline constexpr char kUnboundCreditLineMessage[] = "Unbound original credit line";
inline constexpr char kCreditCursorMessage[] = "Credit cursor outside its row";
inline constexpr char kTooManyCreditFragmentsMessage[] = "Too many continued credit fragments";
inline constexpr char kInvalidCreditFragmentCountMessage[] = "Invalid credit fragment count";
inline constexpr char kCreditFragmentOutsideMessage[] = "Credit fragment outside original member";

// The game's staff routines: the roll's update and its draw into a packet area.
struct StaffRollRoutines {
  static constexpr std::uint32_t kUpdate = 0x14D6E8;
  static constexpr std::uint32_t kDraw = 0x14DF38;
};

// The width of a credit row in the game's cursor units.
inline constexpr std::int32_t kCreditRowWidth = 13'440;

// One visible credit fragment, placed on the 640 x 448 frame.
struct CreditFragmentView {
  std::uint32_t text_offset = 0;
  // The fragment's bytes (Shift-JIS), without its line end.
  std::string text;
  std::int32_t cursor = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int32_t alignment = 0;
  std::int32_t anchor_x = 0;

  bool operator==(const CreditFragmentView&) const = default;
};

// Copies the staff text (1 to 10,239 bytes) of story kind 0 to 2 into the staff area and
// publishes its size and kind; std::invalid_argument "Invalid original staff roll" otherwise,
// before anything is written. Joins an open transaction or commits one of its own.
void install_staff_roll_text(GuestRam& ram, std::span<const std::uint8_t> text,
                             std::uint32_t story_kind);

// One frame of the running roll: the update, then the draw into the staff packet area while the
// roll is drawn. Returns the end of the drawn packets, 0 when nothing was drawn; an end outside
// the packet area raises "Invalid original staff GS packet extent".
std::uint64_t staff_packet_extent(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  SourceServices* services);

// Records the credit line at text_offset that the game placed in row at the x cursor: a line
// that continues the row adds a fragment to its list, any other starts the list afresh.
void place_credit_line(GuestRam& ram, std::uint32_t row, std::uint32_t text_offset,
                       std::uint32_t cursor, bool continued, bool aligned);

// The fragments of the rows on the frame, row by row; reads only.
std::vector<CreditFragmentView> split_credit_fragments(GuestRam& ram);

// The dispatcher's staff-line hook.
class StaffRollText final : public StaffRollHooks {
 public:
  void place_credit_line(GuestRam& ram, std::uint32_t row, std::uint32_t text_offset,
                         std::uint32_t cursor, bool continued, bool aligned) override;
};

}  // namespace hq7
