#pragma once

// One due frame of a running story: the window's input state becomes one ChoiceInput, the game
// runs one frame with it, and a failure of that frame decides whether the input is kept for a
// retry. What the window does around the frame (trace marks, the story chooser, the caption, the
// repaint) it supplies through FrameTickWindow.

#include <cstdint>

#include "shell/windows/frame_session.h"
#include "shell/windows/player_input_state.h"

namespace hq7 {

// Guest words the frame step reads.
namespace frame_words {
inline constexpr std::uint32_t kSystemMenuRunning = 0x2388CC;
inline constexpr std::uint32_t kSystemMenuScreen = 0x2388E8;
inline constexpr std::uint32_t kCardScreenStep = 0x2380D0;
inline constexpr std::uint32_t kCardAnswer = 0x238058;  // 1 Yes, 0 No
inline constexpr std::uint32_t kCardPort = 0x2380A0;
// 1 while one save slot is shown alone; no card navigation is sent meanwhile.
inline constexpr std::uint32_t kSingleSlotShown = 0x23815C;
inline constexpr std::uint32_t kSaveSlotButton = 0x238170;
inline constexpr std::uint32_t kPanelState = 0x2387A8;
inline constexpr std::uint32_t kPanelBusy = 0x238700;  // 16-bit
inline constexpr std::uint32_t kChapterSaved = 0x235B4C;
inline constexpr std::uint32_t kTitleReturnRequest = 0x238680;
inline constexpr std::uint32_t kSaveRequest = 0x239FE8;
inline constexpr std::uint32_t kSaveRequestKind = 0x239FA4;
}  // namespace frame_words

// System menu screens of the card steps.
inline constexpr std::uint32_t kMemoryCardScreen = 5;
inline constexpr std::uint32_t kAutosaveCardScreen = 12;
inline constexpr std::uint32_t kSaveAndQuitScreen = 14;
inline constexpr std::uint32_t kChapterSaveScreen = 16;

// Card-screen navigation targets: the answers, the ports, the slot buttons, the slot pages and
// confirm and cancel.
namespace nav_target {
inline constexpr std::int32_t kNo = 0;
inline constexpr std::int32_t kYes = 1;
inline constexpr std::int32_t kPort0 = 0x100;
inline constexpr std::int32_t kPort1 = 0x101;
inline constexpr std::int32_t kSlot0 = 0x200;
inline constexpr std::int32_t kSlot2 = 0x202;
inline constexpr std::int32_t kPreviousPage = 0x300;
inline constexpr std::int32_t kNextPage = 0x301;
inline constexpr std::int32_t kCancel = 0x401;
}  // namespace nav_target

class FrameTickWindow {
 public:
  virtual ~FrameTickWindow() = default;
  virtual void trace_mark(const char* event) = 0;
  virtual void enter_story_chooser() = 0;
  virtual void update_title() = 0;
  // Prepares what the painter draws of the finished frame.
  virtual void present() = 0;
  virtual void invalidate() = 0;
  // The cell the active cell panel's cursor is on, or -1.
  virtual std::int32_t panel_cursor_cell() = 0;
};

// The input of the next frame from the window's state, consuming its one-shot parts.
ChoiceInput build_frame_input(PlayerInputState& state, GuestRam& memory, FrameTickWindow& window);

// One frame; does nothing while error_text is set.
void frame_tick(PlayerInputState& state, FrameSession& session, FrameTickWindow& window);

}  // namespace hq7
