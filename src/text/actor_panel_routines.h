#pragma once

// The actor panel: a full-screen selection of four character cards from which the player picks
// one character of the story. The game's own drawing and input code for it never runs; these
// routines replace it natively and work on the game's records in guest memory: the script
// command that opens the selection, the small routines around it, the per-frame step of the open
// panel, the panel callback table the game's panel code shares with it, the resumption of the
// script after the choice and the game's text format stack. The presentation draws the cards from
// the snapshot; the game draws nothing for this panel.
//
// Every store is a journaled store of the caller's transaction. Opening clears the table's
// entries past the ones the command gave, so that a resume never finds a stale entry, and a
// resume at an entry with no label is refused before any script call.

#include <cstdint>

#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "guest/replacement_family.h"
#include "guest/source_services.h"
#include "text/actor_panel_snapshot.h"
#include "text/panel_callback_table.h"

namespace hq7 {

inline constexpr char kActorSelectionExtentMessage[] =
    "Invalid original 119A18 actor selection table extent";
inline constexpr char kActorTargetIndexMessage[] = "Invalid original 119B60 target index";
inline constexpr char kActorFocusMessage[] = "Invalid 14B2A0 original actor focus";
inline constexpr char kUnknownActorPanelEntryMessage[] = "Unknown actor panel source entry";
inline constexpr char kFormatStackMissingMessage[] =
    "Original actor context needs format stack 0x00116370";
inline constexpr char kFormatStackOverflowMessage[] = "Original format stack overflow 0x001163E8";
inline constexpr char kFormatStackUnderflowMessage[] = "Original format stack underflow 0x00116470";

// The value of FrameRunnerWords::kPanelStateWord while the actor panel is up.
inline constexpr std::uint32_t kActorPanelDescriptor = 0x22C378;

// The game routines this family serves.
struct ActorPanelRoutine {
  static constexpr std::uint32_t kResume = 0x119B60;
  static constexpr std::uint32_t kObjectEntry = 0x120900;
  static constexpr std::uint32_t kAdjustedTextEntry = 0x120B28;
  static constexpr std::uint32_t kTextEntry = 0x121370;
  static constexpr std::uint32_t kControlCodeA = 0x122E18;
  static constexpr std::uint32_t kControlCodeB = 0x128A28;
  static constexpr std::uint32_t kOpen = 0x12E180;
  static constexpr std::uint32_t kPageStart = 0x12F9A8;
  static constexpr std::uint32_t kSetHandler = 0x1324E8;
  static constexpr std::uint32_t kReset = 0x14B120;
  static constexpr std::uint32_t kVariable = 0x14BC98;
  static constexpr std::uint32_t kCardA = 0x14BCC0;
  static constexpr std::uint32_t kCardB = 0x14BD18;
};

// The panel callbacks the actor panel queues: the setter (store argument 1 at argument 0), the
// glyph fade of the manager's font object, and the name label of a character.
struct ActorPanelCallback {
  static constexpr std::uint32_t kSetter = 0x14A048;
  static constexpr std::uint32_t kGlyphFade = 0x14A080;
  static constexpr std::uint32_t kNameLabel = 0x14BC48;
};

// The actor panel's words in guest memory.
struct ActorPanelWords {
  // 1 once a choice was confirmed.
  static constexpr std::uint32_t kClosing = 0x2366C0;
  static constexpr std::uint32_t kOpenedWord = 0x2366C4;
  // The ActorSelectionTable that receives the result.
  static constexpr std::uint32_t kTable = 0x2366C8;
  static constexpr std::uint32_t kFade = 0x2366CC;  // 0 to 128
  static constexpr std::uint32_t kFocus = 0x2366FC;
  static constexpr std::uint32_t kFocusSteps = 0x236700;
  static constexpr std::uint32_t kRepeatSteps = 0x236704;
  static constexpr std::uint32_t kPreviousHeld = 0x236708;
  static constexpr std::uint32_t kOpenedCountA = 0x23670C;
  // Slot k's variable number (signed 16-bit) for the per-slot variant.
  static constexpr std::uint32_t kVariantVariables = 0x236720;
  static constexpr std::uint32_t kPadHeld = 0x238700;
  static constexpr std::uint32_t kPadPressed = 0x238702;
  static constexpr std::uint32_t kPanelFileWord = 0x2387AC;
  static constexpr std::uint32_t kLabelSlot = 0x2387C0;
  static constexpr std::uint32_t kOpenedCountB = 0x2387C4;
  // Where the chosen slot goes (the table's chosen-index word).
  static constexpr std::uint32_t kChosenAddress = 0x2387C8;
  static constexpr std::uint32_t kCards = 0x23E988;
  static constexpr std::uint32_t kLevels = 0x23E8B0;
  // The script variable the opening copies variable 4 to.
  static constexpr std::uint32_t kVariableCopy = 0x238E26;
  static constexpr std::uint32_t kFullyShown = 128;
  static constexpr std::uint32_t kSlots = 4;
  static constexpr std::uint32_t card(std::uint32_t k) { return kCards + 4 * k; }
  static constexpr std::uint32_t level(std::uint32_t k) { return kLevels + 4 * k; }
};

// The game's card table and the other data the panel reads.
struct ActorCardTable {
  static constexpr std::uint32_t kTable = 0x22C2B0;
  static constexpr std::uint32_t kRowSize = 20;
  static constexpr std::int32_t kLastRow = 8;
  // Variable 4's value that selects the per-slot variant, and its two rows of cards.
  static constexpr std::int32_t kVariantRow = 7;
  static constexpr std::uint32_t kVariantFlagged = 0x22C354;
  static constexpr std::uint32_t kVariantPlain = 0x22C340;
  static constexpr std::uint32_t kLabelOffsets = 0x22C230;
  static constexpr std::uint32_t kLabelNames = 0x205CF8;
  static constexpr std::uint32_t kCommandCodes = 0x2061D8;
  static constexpr std::uint32_t kCommandCodeCount = 10;
  static constexpr std::uint32_t kPanelFileSource = 0x22C38C;

  static constexpr std::uint32_t row(std::int32_t r) {
    return kTable + static_cast<std::uint32_t>(r) * kRowSize;
  }
};

// The record that receives the actor selection's result (its address is the manager's +28).
struct ActorSelectionTable {
  static constexpr std::uint32_t kDone = 0;
  static constexpr std::uint32_t kChosen = 4;  // -1 for the extra entry, else 0 to 5
  static constexpr std::uint32_t kSavedHandler = 8;
  static constexpr std::uint32_t kEntries = 12;
  static constexpr std::uint32_t kEntrySize = 8;
  static constexpr std::uint32_t kMaxEntries = 6;
  static constexpr std::uint32_t kBlock = 0;
  static constexpr std::uint32_t kLabel = 4;
  static constexpr std::uint32_t kExtra = 60;
  static constexpr std::uint32_t kSavedBlock = 68;
  static constexpr std::uint32_t kSavedLabel = 72;
  static constexpr std::uint32_t kSavedOffset = 76;
  static constexpr std::uint32_t kActive = 80;
  static constexpr std::uint32_t entry(std::int32_t i) {
    return i < 0 ? kExtra : kEntries + kEntrySize * static_cast<std::uint32_t>(i);
  }
};

class ActorPanelRoutines final : public ReplacementFamily, public TickActorPanel {
 public:
  static bool is_actor_panel_entry(std::uint32_t address);
  bool handles(std::uint32_t target) const override { return is_actor_panel_entry(target); }
  std::uint64_t call(const RoutedCall& call) override;

  // Once per frame at the draw step; nothing unless the actor panel is up and undecided.
  void step_actor_panel(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                        SourceServices& services) override;
};

// One of the family's routines with a0 and a1; the routines it runs go through via's router with
// via's services. std::invalid_argument kUnknownActorPanelEntryMessage for another address.
std::uint64_t run_actor_panel_entry(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                                    std::uint64_t a1);

// The panel's display state; all zero unless the actor panel is up with an active selection.
// Reads only.
ActorPanelSnapshot snapshot_actor_panel(GuestRam& ram, std::uint32_t manager);

// Appends a callback (the routine by its low 16 bits) with its arguments; a full table drops it.
void register_panel_callback(GuestRam& ram, std::uint32_t routine, std::uint32_t a0,
                             std::uint32_t a1, std::uint32_t a2);
// Runs the queued callbacks in order, also those they queue, then empties the table.
void run_panel_callbacks(const RoutedCall& via);
// The cards, levels and focus for variable 4, the fade and repeat cleared.
void reset_actor_selection(const RoutedCall& via);
// Pushes the context's current format onto its stack, or pops the top back.
void format_stack_native(GuestRam& ram, std::uint32_t context, bool push);

}  // namespace hq7
