#pragma once

// What sequences the screens of the game's system menu. The screens are game routines; once per
// guest tick, while the menu is present, the driver runs the one routine that belongs to the
// current screen, looks at its result and stores the next screen. The time chart's screen runs
// the chart ports instead. Around the driver: leaving the menu for the story, the two operations
// with which a session save finishes the menu on its copy of guest memory, the settings page's
// step, a word written into every active task, a reset of four menu words and the menu sound.
//
// Every store is a journaled 32-bit store of the open guest transaction; the two save operations
// open one of their own.

#include <cstdint>

#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "text/menu_sounds.h"

namespace hq7 {

inline constexpr char kUnexpectedMenuResultMessage[] = "Unexpected 1A1C60 menu result";
inline constexpr char kSaveAndQuitScreenMessage[] =
    "System save requires the original Save and Quit confirmation screen";
inline constexpr char kAutoSaveSetupMessage[] =
    "Auto-save setup requires original screen 12 and a selected card slot";
inline constexpr char kMissingTaskArrayMessage[] =
    "System menu needs original task array 0x002388bc";

// The screens of SystemMenuScreen (guest word 0x2388E8) that the driver treats apart.
struct SystemMenuScreens {
  static constexpr std::int32_t kMenu = 0;
  static constexpr std::int32_t kTimeChart = 1;
  static constexpr std::int32_t kChapters = 2;
  static constexpr std::int32_t kEndings = 3;
  static constexpr std::int32_t kSettings = 4;
  static constexpr std::int32_t kMemoryCard = 5;
  // Leave the menu: resume the story, jump to the chosen chapter, chart point or the endings.
  static constexpr std::int32_t kResume = 6;
  static constexpr std::int32_t kChapterJump = 7;
  static constexpr std::int32_t kChartJump = 8;
  static constexpr std::int32_t kEndingsJump = 9;
  static constexpr std::int32_t kIntervalSelector = 10;
  static constexpr std::int32_t kAutoSaveSetup = 12;
  static constexpr std::int32_t kSaveAndQuit = 14;
  static constexpr std::int32_t kChapterSave = 16;
};

// The game routines the driver runs, each with call_guest_plain (a0 = a1 = 0).
struct SystemMenuRoutines {
  static constexpr std::uint32_t kMenu = 0x1A1C60;
  static constexpr std::uint32_t kOpenEndings = 0x1AB468;
  static constexpr std::uint32_t kOpenSettings = 0x1A26A8;
  static constexpr std::uint32_t kPrepareCard = 0x1A8728;
  static constexpr std::uint32_t kOpenChapters = 0x1AF818;
  static constexpr std::uint32_t kSettingsStep = 0x1A2A18;
  static constexpr std::uint32_t kCloseSettings = 0x1A2738;
  static constexpr std::uint32_t kChaptersStep = 0x1AF850;
  static constexpr std::uint32_t kCloseChapters = 0x1AF838;
  static constexpr std::uint32_t kEndingsStep = 0x1ABB48;
  static constexpr std::uint32_t kCloseEndings = 0x1AB490;
  static constexpr std::uint32_t kMemoryCardScreen = 0x1A8A00;
  static constexpr std::uint32_t kAutoSaveScreen = 0x1A89E0;
  static constexpr std::uint32_t kSaveAndQuitScreen = 0x1A8A20;
  static constexpr std::uint32_t kChapterSaveScreen = 0x1A8A40;
  static constexpr std::uint32_t kCardFailure = 0x1A1B98;
  static constexpr std::uint32_t kFocusFirstRow = 0x1A1EB0;
  static constexpr std::uint32_t kSaveRequested = 0x19D810;
  static constexpr std::uint32_t kAfterSave = 0x19CFA8;
  static constexpr std::uint32_t kQuitRequest = 0x100D30;
  // Reached through the router: the script's control transfer (a0 = the jump target).
  static constexpr std::uint32_t kControlTransfer = 0x10C8F8;
  // The chart ports.
  static constexpr std::uint32_t kChartOpen = 0x1ADCD0;
  static constexpr std::uint32_t kChartStep = 0x1ADD40;
  static constexpr std::uint32_t kChartClose = 0x1ADD08;
  static constexpr std::uint32_t kChartTarget = 0x1AE388;
};

// The driver's guest words besides those of the menu state.
struct SystemMenuDriverWords {
  static constexpr std::uint32_t kIntervalRequestA = 0x2388D8;
  static constexpr std::uint32_t kMenuShownA = 0x2062AC;
  static constexpr std::uint32_t kMenuShownB = 0x2062B4;
  // The opening wait: it lasts while either countdown runs.
  static constexpr std::uint32_t kWaitFrame = 0x236100;
  static constexpr std::uint32_t kWaitCountdown = 0x236104;
  static constexpr std::uint32_t kWaitArmed = 0x236108;
  static constexpr std::uint32_t kWaitWordC = 0x23610C;
  static constexpr std::uint32_t kWaitCountdownB = 0x236110;
  static constexpr std::uint32_t kWaitStart = 0x23618C;
  static constexpr std::uint32_t kWaitFrameCopy = 0x236190;
  static constexpr std::uint32_t kFrameCounter = 0x20625C;
  // reset_system_menu_words: the fade's two finished flags, its target and level.
  static constexpr std::uint32_t kFadeDoneA = 0x2388F0;
  static constexpr std::uint32_t kFadeDoneB = 0x2388F4;
  static constexpr std::uint32_t kFadeTarget = 0x2388FC;
  static constexpr std::uint32_t kFadeLevel = 0x238900;
  // Screen 12: non-zero once a card slot is selected (the settings page's autosave choice word).
  static constexpr std::uint32_t kSlotSelected = 0x23890C;
  // The auto-save set-up words.
  static constexpr std::uint32_t kAutoSaveArmed = 0x239EB4;
  static constexpr std::uint32_t kAutoSaveSlot = 0x239FD8;
  static constexpr std::uint32_t kAutoSaveRecord = 0x239FDC;
  static constexpr std::uint32_t kAutoSaveSwitch = 0x239FE8;
  static constexpr std::uint32_t kAutoSaveWordB = 0x239FEC;
  // The chart's display rows, mode word and view, and the display rows' counts.
  static constexpr std::uint32_t kChartRows = 0x2381C4;
  static constexpr std::uint32_t kChartMode = 0x2381D8;
  static constexpr std::uint32_t kChartView = 0x2381DC;
  static constexpr std::uint32_t kChartRowCount = 0x2389A0;
  static constexpr std::uint32_t kChartColumnCount = 0x2389A4;
  // The chapter the chapter screen chose.
  static constexpr std::uint32_t kChosenChapter = 0x23821C;
  // The endings' jump target: the game's label there.
  static constexpr std::uint32_t kEndingsTarget = 0x22F9E0;
};

// The word each active task keeps at these offsets.
struct ActiveTaskWords {
  static constexpr std::uint32_t kPaused = 36;
  static constexpr std::uint32_t kHidden = 40;
  static constexpr std::uint32_t kSkippedMode = 4;
};

class SystemMenuDriver final : public TickMenuDriver {
 public:
  explicit SystemMenuDriver(MenuSoundOutput* sounds = nullptr) : sounds_(sounds) {}

  // One step; nothing unless the menu is present. Failures of the routines run propagate.
  void apply_system_menu_result(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                std::uint32_t manager, SourceServices& services) override;

 private:
  MenuSoundOutput* sounds_;
};

// Leaves the menu and hands control back to the story through the control transfer with target
// (0: the story resumes where it stood; otherwise the guest address of a label name).
void leave_system_menu(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                       SourceServices* services, std::uint32_t target);

// On the Save and Quit screen with Save and quit offered: screen 6 and the menu left, in a guest
// transaction of its own. kSaveAndQuitScreenMessage before any write otherwise.
void confirm_save_and_quit(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                           std::uint32_t manager);

// On screen 12 with a card slot selected, and slot at most 9: the auto-save slot recorded, then
// the menu either back on screen 0 or left, in a guest transaction of its own.
// kAutoSaveSetupMessage before any write otherwise.
void setup_autosave_slot(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                         std::uint32_t manager, std::uint32_t slot, bool leave);

// The settings page's step with the frame's pad edges.
void step_settings_page(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                        SourceServices* services, std::uint16_t edges);

// Writes value (its low byte, zero-extended) at offset of every active task of the pool, skipping
// the mode-4 tasks when skip_mode_4 is set. kMissingTaskArrayMessage while the game has no pool.
void set_word_of_active_tasks(GuestRam& ram, std::uint32_t offset, std::uint32_t value,
                              bool skip_mode_4);

void reset_system_menu_words(GuestRam& ram);

}  // namespace hq7
