#pragma once

// One due frame of a running story: the window's input state becomes the frame's ChoiceInput, the
// session runs it, a failure becomes the window's error text (keeping the input for a retry where
// one can succeed), and the finished frame goes to the presentation.

#include <cstdint>

#include "guest/card_screen_records.h"
#include "guest/choice_input.h"
#include "shell/window_input.h"

namespace hq7 {

class GuestRam;

// Guest words the frame tick reads beside the system menu's, the save request's and the panel's.
struct CardScreenWords {
  // The memory-card screen's current step: a navigation request stays valid while it holds.
  static constexpr std::uint32_t kStep = CardScreenState::kCardState;
  static constexpr std::uint32_t kAnswer = CardDialog::kCursor;  // 1 Yes, 0 No
  static constexpr std::uint32_t kPort = CardPortTable::kSelectedPort;
  // The single-slot word: 1 while one slot is shown alone; no navigation input is sent then.
  static constexpr std::uint32_t kSingleSlot = CardSlotList::kSingleSlot;
  static constexpr std::uint32_t kSlotButton = CardSlotList::kRow;  // 0 to 2
};

// The part of a finished frame the window keeps.
struct FrameAdvance {
  std::uint32_t inner_steps = 0;  // the frame's first status word
  std::uint8_t closing_flag = 0;  // set when the frame wrote its checkpoint
};

// The session as one frame tick uses it.
class FrameSession {
 public:
  virtual ~FrameSession() = default;
  virtual FrameAdvance advance(const ChoiceInput& input) = 0;
  virtual GuestRam& memory() = 0;
  // The cell the active cell panel's cursor is on, or -1.
  virtual std::int32_t panel_cursor_cell() = 0;
  // The frame that the memory card refused runs next without its card writes, over the card as it
  // is on disk, or as the game saw it last when the card does not read
  // (MemoryCardVolume::reread_refusing_writes). A session without a card has none.
  virtual void drop_card_writes() {}
};

// The window around the frame tick.
class FrameTickHost {
 public:
  virtual ~FrameTickHost() = default;
  virtual void trace_mark(const char* event) = 0;
  virtual void enter_story_chooser() = 0;
  // Raises on failure; the window then drops its text sprite layer.
  virtual void presentation_commit() = 0;
  virtual void drop_text_sprite_layer() = 0;
  virtual void update_title() = 0;
  virtual void invalidate() = 0;
};

// The input of the next frame from the window's state, consuming its one-shot parts.
ChoiceInput build_frame_input(PlayerWindowState& state, FrameSession& session);

void frame_tick(PlayerWindowState& state, FrameSession& session, FrameTickHost& host);

}  // namespace hq7
