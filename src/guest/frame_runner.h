#pragma once

// The hooks of one main-loop tick that the call dispatcher runs at fixed call sites of the
// game's main loop. The tick builds its runner on its stack and reaches it through the
// frame_runner member of its SourceServices.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/pad_record.h"
#include "guest/scene_state.h"
#include "guest/source_services.h"

namespace hq7 {

class GuestCallDispatcher;

inline constexpr char kPanelPacketOverrunMessage[] = "Original panel draw exceeded its packet area";
inline constexpr char kUnrecoveredFadeCallbackMessage[] = "Unrecovered scene fade callback ";

// Guest routines and words of a tick's frame steps.
struct FrameRunnerWords {
  static constexpr std::uint32_t kPadUpdate = 0x175D98;
  static constexpr std::uint32_t kPanelPreDraw = 0x147958;
  static constexpr std::uint32_t kPanelPreDrawWord = 0x236484;
  static constexpr std::uint32_t kPanelStateWord = 0x2387A8;
  static constexpr std::uint32_t kPanelStateA = 0x22C490;
  static constexpr std::uint32_t kPanelStateB = 0x22C218;
  static constexpr std::uint32_t kPanelPadRead = 0x15FEC8;
  static constexpr std::uint32_t kPanelPadHeld = 0x238700;
  static constexpr std::uint32_t kPanelPadEdges = 0x238702;
  static constexpr std::uint32_t kPanelDraw = 0x149F58;
  static constexpr std::uint32_t kPanelCallbackCount = 0x235FA8;
  // Port 0's pad record: connected word, held buttons, and the new sample's flag and buttons.
  static constexpr std::uint32_t kPadState = PadRecord::record(0) + PadRecord::kConnected;
  static constexpr std::uint32_t kPadButtons = PadRecord::record(0) + PadRecord::kHeldButtons;
  static constexpr std::uint32_t kPadSampleFlag = PadRecord::record(0) + PadRecord::kPendingSample;
  static constexpr std::uint32_t kPadSampleButtons = PadRecord::record(0) + PadRecord::kSample;
  // Added to the buttons when the pointer picks a name-grid cell: the decide button.
  static constexpr std::uint16_t kDecideButton = 0x2000;
};

// The scene fade's words and routines.
struct SceneFadeWords {
  static constexpr std::uint32_t kCurrentLevel = SceneState::at(SceneState::kFadeLevel);
  static constexpr std::uint32_t kTargetLevel = SceneState::at(SceneState::kFadeTarget);
  static constexpr std::uint32_t kStep = 0x235FC0;
  static constexpr std::uint32_t kCompleteCallback = SceneState::at(SceneState::kFadeEndRoutine);
  static constexpr std::uint32_t kStopsSound = SceneState::at(SceneState::kFadeSoundFlag);
  static constexpr std::uint32_t kFadeWait = 0x139028;
  static constexpr std::uint32_t kSoundStopA = 0x1407D0;
  static constexpr std::uint32_t kSoundStopB = 0x140988;
  static constexpr std::uint32_t kKnownCallback = 0x10C8D0;
  static constexpr std::int32_t kOpaqueLevel = 128;
};

// What a tick steps of the text, panel and menu subsystem, one interface per owner. A tick
// without one of them has nothing of its owner to step.

// The system menu's state, read before each tick.
class TickMenuState {
 public:
  virtual ~TickMenuState() = default;
  // The first member of the system menu state: the menu (or the interval selector) owns input.
  virtual bool system_menu_open(GuestRam& ram, std::uint32_t manager) = 0;
  // Before each tick, after the name editor's tasks are refreshed.
  virtual void release_stopped_interval_tasks(GuestRam& ram, std::uint32_t task_heap) = 0;
};

// The system menu's driver: one step at the draw step while the menu is open.
class TickMenuDriver {
 public:
  virtual ~TickMenuDriver() = default;
  virtual void apply_system_menu_result(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                        std::uint32_t manager, SourceServices& services) = 0;
};

// The name entry: its editor tasks before each tick, the pending panel callback and the grid
// cell under the pointer in the frame's input steps.
class TickNameInput {
 public:
  virtual ~TickNameInput() = default;
  virtual void refresh_name_editor_tasks(GuestRam& ram) = 0;
  virtual void run_pending_panel_callback(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                          SourceServices& services) = 0;
  virtual bool select_name_grid_cell(GuestRam& ram, std::uint32_t manager,
                                     std::int32_t grid_index) = 0;
};

// The pad auto-repeat, fed with the frame's buttons.
class TickPadRepeat {
 public:
  virtual ~TickPadRepeat() = default;
  virtual void feed_pad_repeat(GuestRam& ram, std::uint16_t buttons) = 0;
};

// The actor panel's step at the draw step.
class TickActorPanel {
 public:
  virtual ~TickActorPanel() = default;
  virtual void step_actor_panel(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                SourceServices& services) = 0;
};

struct TickPanelServices {
  TickMenuState* menu_state = nullptr;
  TickMenuDriver* menu_driver = nullptr;
  TickNameInput* name_input = nullptr;
  TickPadRepeat* pad_repeat = nullptr;
  TickActorPanel* actor_panel = nullptr;
};

class FrameRunner {
 public:
  explicit FrameRunner(GameFrame& tick_frame, bool system_menu_open = false)
      : frame(&tick_frame), menu_open(system_menu_open) {}
  virtual ~FrameRunner() = default;
  FrameRunner(const FrameRunner&) = delete;
  FrameRunner& operator=(const FrameRunner&) = delete;

  // After the loop has taken its input semaphore (the call at 0x113184 has returned): the
  // frame's input goes into the game's pad blocks.
  virtual void feed_input(GuestRam& ram, SourceServices& services) = 0;
  // Before the loop releases the manager's frame semaphore (the call at 0x11320C).
  virtual void draw_step(GuestRam& ram, std::uint32_t manager, SourceServices& services) = 0;

  // Where the dispatcher counts inner steps and records the input and wait results.
  GameFrame* frame;
  // The system menu was open when the tick began.
  bool menu_open;
};

// The runner of GuestLoopTick.
class TickFrameRunner final : public FrameRunner {
 public:
  TickFrameRunner(GameFrame& tick_frame, bool system_menu_open,
                  const GuestCallDispatcher& dispatcher, const TickPanelServices& panel_services)
      : FrameRunner(tick_frame, system_menu_open),
        dispatcher_(dispatcher),
        panel_services_(panel_services) {}

  void feed_input(GuestRam& ram, SourceServices& services) override;
  void draw_step(GuestRam& ram, std::uint32_t manager, SourceServices& services) override;

 private:
  const GuestCallDispatcher& dispatcher_;
  const TickPanelServices& panel_services_;
};

// The panel's draw packets into the panel packet area, the last of the draw steps.
void draw_panel_packets(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                        SourceServices& services);

// The per-frame scene fade step of the native step, inside its transaction. Returns the
// fade-complete callback's result, or 0 when none ran.
std::uint64_t run_scene_fade_callback(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                      SourceServices& services);

}  // namespace hq7
