/*
 * Keeps the staff roll's text and the placement of its lines in guest memory, and reads them back
 * as positioned fragments. install_staff_roll_text stores the text and its size, against which
 * later text offsets are checked. place_credit_line then adds to the fragment list of a row, and
 * split_credit_fragments turns the lists of the rows on the frame into views with frame
 * coordinates. staff_packet_extent runs the game's own update and draw, and shares the running and
 * drawn words with the split.
 */
#include "text/staff_roll_text.h"

#include <algorithm>
#include <stdexcept>

#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/staff_area.h"

namespace hq7 {
namespace {

// The frame the roll's positions are relative to.
constexpr std::int64_t kFrameHeight = 448;

std::int32_t signed_word(GuestRam& ram, std::uint32_t address) {
  return static_cast<std::int32_t>(ram.load32(address));
}

bool is_line_end(std::uint8_t byte) { return byte == 0 || byte == '\n' || byte == '\r'; }

// The two lead byte ranges of Shift-JIS; such a byte takes the next one with it as a single
// character.
bool is_lead_byte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The bytes of the line at offset, up to its end or the end of the text, less a final character
// 0x81 0x8F, which the roll's headings never show.
std::string fragment_text(GuestRam& ram, std::uint32_t offset, std::uint32_t size) {
  std::string text;
  // Scanning byte by byte is enough here, because NUL, line feed and carriage return cannot be the
  // second byte of a Shift-JIS character.
  for (std::uint32_t i = offset; i < size; ++i) {
    const std::uint8_t byte = ram.load8(StaffArea::kTextImage + i);
    if (is_line_end(byte)) break;
    text.push_back(static_cast<char>(byte));
  }
  // Walks whole characters from the start to find where the last one begins. Looking at the last
  // two bytes alone could cut a character in half: in 83 81 8F the 81 belongs to the 83 before it.
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();
       i += is_lead_byte(static_cast<std::uint8_t>(text[i])) ? 2 : 1)
    last = i;
  if (text.size() >= 2 && last == text.size() - 2 &&
      static_cast<std::uint8_t>(text[last]) == 0x81 &&
      static_cast<std::uint8_t>(text[last + 1]) == 0x8F) {
    text.resize(last);
  }
  return text;
}

}  // namespace

void install_staff_roll_text(GuestRam& ram, std::span<const std::uint8_t> text,
                             std::uint32_t story_kind) {
  if (text.empty() || text.size() > StaffArea::kMaxTextSize ||
      story_kind >= StaffArea::kStoryKindCount) {
    throw std::invalid_argument(kInvalidStaffRollMessage);
  }
  // Text, size and kind are written under one transaction, so they are committed together.
  JoinedTransaction owned(ram);
  ram.write(StaffArea::kTextImage, text);
  ram.store32(StaffArea::kTextSize, static_cast<std::uint32_t>(text.size()));
  ram.store32(StaffArea::kStoryKind, story_kind);
  owned.commit();
}

std::uint64_t staff_packet_extent(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  SourceServices* services) {
  if (ram.load32(StaffRollWords::kRunning) == 0) return 0;
  call_guest_plain(dispatcher, ram, StaffRollRoutines::kUpdate, 0, 0, services);
  // Read after the update has run, so the value the update leaves decides whether this frame
  // draws.
  if (ram.load32(StaffRollWords::kDrawn) == 0) return 0;
  const std::uint64_t end =
      call_guest_plain(dispatcher, ram, StaffRollRoutines::kDraw, kStaffPacketArea, 0, services);
  // Both ends of the area are accepted; an end equal to its start means that the draw added no
  // packets, and is still returned as a nonzero address.
  if (end < kStaffPacketArea || end > kStaffPacketAreaEnd) {
    throw std::runtime_error(kStaffPacketExtentMessage);
  }
  return end;
}

void place_credit_line(GuestRam& ram, std::uint32_t row, std::uint32_t text_offset,
                       std::uint32_t cursor, bool continued, bool aligned) {
  if (row >= CreditRow::kCount || text_offset >= ram.load32(StaffArea::kTextSize)) {
    throw std::runtime_error(kUnboundCreditLineMessage);
  }
  const std::uint32_t record = CreditRow::address(row);
  // The cursor is taken relative to the row's own origin in 64 bits, so the subtraction cannot
  // overflow before the range check.
  const std::int64_t into_row = std::int64_t{static_cast<std::int32_t>(cursor)} -
                                signed_word(ram, record + CreditRow::kXOrigin);
  if (into_row < 0 || into_row >= kCreditRowWidth) throw std::runtime_error(kCreditCursorMessage);

  const std::uint32_t list = StaffArea::fragment_list(row);
  std::uint32_t index = 0;
  // The list's first word is its fragment count, which is also the index of the next free
  // fragment. A line that does not continue the row keeps index 0 and so overwrites the old list.
  if (continued) {
    index = ram.load32(list);
    if (index >= StaffArea::kMaxFragments) throw std::runtime_error(kTooManyCreditFragmentsMessage);
  }
  // A character size of 0 selects the default size of the font that the base word addresses.
  std::int32_t height = signed_word(ram, StaffRollWords::kCharacterSize);
  if (height == 0) {
    height = signed_word(ram, ram.load32(FontDescriptor::kBaseWord) + FontDescriptor::kDefaultSize);
  }
  const std::int32_t alignment = aligned ? signed_word(ram, StaffRollWords::kAlignment) : -1;
  // Half the height above the centre line, held at 0 or more when stored: centre 20 with height 24
  // gives 8, centre 10 gives -2 and is stored as 0.
  const std::int64_t top = std::int64_t{signed_word(ram, StaffRollWords::kCentreY)} - (height >> 1);

  const std::uint32_t fragment = CreditFragment::address(row, index);
  ram.store32(fragment + CreditFragment::kTextOffset, text_offset);
  ram.store32(fragment + CreditFragment::kCursor, static_cast<std::uint32_t>(into_row * 2));
  ram.store32(fragment + CreditFragment::kHeight, static_cast<std::uint32_t>(height));
  ram.store32(fragment + CreditFragment::kAlignment, static_cast<std::uint32_t>(alignment));
  ram.store32(fragment + CreditFragment::kAnchorX, ram.load32(StaffRollWords::kAnchorX));
  ram.store32(fragment + CreditFragment::kTopY,
              static_cast<std::uint32_t>(std::max<std::int64_t>(top, 0)));
  // The count is written after the fragment's fields, so it covers the fragment just completed.
  ram.store32(list, index + 1);
}

std::vector<CreditFragmentView> split_credit_fragments(GuestRam& ram) {
  std::vector<CreditFragmentView> fragments;
  if (ram.load32(StaffRollWords::kRunning) == 0 || ram.load32(StaffRollWords::kDrawn) == 0) {
    return fragments;
  }
  // The scroll word counts sixteenths of a line, hence the shift.
  const std::int64_t scroll = signed_word(ram, StaffRollWords::kScroll) >> 4;
  const std::uint32_t size = ram.load32(StaffArea::kTextSize);
  for (std::uint32_t row = 0; row < CreditRow::kCount; ++row) {
    const std::uint32_t record = CreditRow::address(row);
    if (ram.load32(record + CreditRow::kInUse) == 0) continue;
    // d + 448 is the row's top on the frame. With a row at 100 and a scroll word of 3200, d is 100
    // - 200 = -100 and the top is 348.
    const std::int64_t d = signed_word(ram, record + CreditRow::kY) - scroll;
    // Skips a row whose top is at or below the frame's lower edge, or whose bottom is at or above
    // its upper edge.
    if (d >= 0 || d + kFrameHeight + signed_word(ram, record + CreditRow::kHeight) <= 0) continue;
    const std::uint32_t list = StaffArea::fragment_list(row);
    const std::uint32_t count = ram.load32(list);
    if (count > StaffArea::kMaxFragments) {
      throw std::runtime_error(kInvalidCreditFragmentCountMessage);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t fragment = CreditFragment::address(row, i);
      const std::uint32_t offset = ram.load32(fragment + CreditFragment::kTextOffset);
      // Offsets are checked against the size now installed, so a fragment recorded for a longer
      // text raises instead of reading past the end.
      if (offset >= size) throw std::runtime_error(kCreditFragmentOutsideMessage);
      fragments.push_back(CreditFragmentView{
          offset, fragment_text(ram, offset, size),
          signed_word(ram, fragment + CreditFragment::kCursor),
          static_cast<std::int32_t>(signed_word(ram, fragment + CreditFragment::kTopY) + d +
                                    kFrameHeight),
          signed_word(ram, fragment + CreditFragment::kHeight),
          signed_word(ram, fragment + CreditFragment::kAlignment),
          signed_word(ram, fragment + CreditFragment::kAnchorX)});
    }
  }
  return fragments;
}

void StaffRollText::place_credit_line(GuestRam& ram, std::uint32_t row, std::uint32_t text_offset,
                                      std::uint32_t cursor, bool continued, bool aligned) {
  hq7::place_credit_line(ram, row, text_offset, cursor, continued, aligned);
}

}  // namespace hq7
