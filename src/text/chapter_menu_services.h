#pragma once

// Thirty small game routines around the system menu, served natively: the menu handler's getter
// and step, the menu objects' step and finish, the opening of the menu, the input-owner record's
// take, release and step, the script's chapter-menu commands, the flag test, the resume of the
// game's tasks, the menu callback, the endings and chapter routines, the sound command and the
// menu sound. Each works on the game's records in guest memory with journaled stores of the
// caller's transaction and reaches further routines through the router.

#include <cstdint>

#include "guest/replacement_family.h"
#include "text/menu_sounds.h"

namespace hq7 {

inline constexpr char kUnknownSystemMenuRoutineMessage[] = "Unknown system menu source routine";
inline constexpr char kMenuHandlerSpaceMessage[] =
    "121648 requires reserved guest space for 1215F8";
inline constexpr char kUnexpectedMenuCallbackMessage[] = "Unexpected chapter menu callback";
inline constexpr char kUnexpectedMenuPredicateMessage[] = "Unexpected chapter menu predicate";
inline constexpr char kNonMenuSoundMessage[] = "Unrecovered direct 1B15F0 non-menu sound";

struct ChapterMenuRoutine {
  static constexpr std::uint32_t kMenuHandlerGetter = 0x121648;
  static constexpr std::uint32_t kMenuHandlerStep = 0x1216C8;
  static constexpr std::uint32_t kSwappedCall = 0x121700;
  static constexpr std::uint32_t kObjectStep = 0x121878;
  static constexpr std::uint32_t kObjectFinish = 0x121900;
  static constexpr std::uint32_t kOpenMenu = 0x121F98;
  static constexpr std::uint32_t kEmptyA = 0x121FB0;
  static constexpr std::uint32_t kEmptyB = 0x121FB8;
  static constexpr std::uint32_t kEmptyC = 0x121FC0;
  static constexpr std::uint32_t kFinishAndContinue = 0x121FC8;
  static constexpr std::uint32_t kCallbackA = 0x122100;
  static constexpr std::uint32_t kCallbackB = 0x122108;
  static constexpr std::uint32_t kCallbackC = 0x122110;
  static constexpr std::uint32_t kTakeInput = 0x1225B0;
  static constexpr std::uint32_t kReleaseInput = 0x1225C8;
  static constexpr std::uint32_t kStepOwner = 0x1225E0;
  static constexpr std::uint32_t kChapterCommandA = 0x132D28;
  static constexpr std::uint32_t kChapterCommandB = 0x132DB0;
  static constexpr std::uint32_t kSoundRequest = 0x15DE60;
  static constexpr std::uint32_t kTestAndClearFlag = 0x175D68;
  static constexpr std::uint32_t kResumeTasks = 0x17A148;
  static constexpr std::uint32_t kMenuCallback = 0x19C9B8;
  static constexpr std::uint32_t kOpenSystemMenu = 0x19D5C0;
  static constexpr std::uint32_t kEndingList = 0x1AB330;
  static constexpr std::uint32_t kMarkEnding = 0x1AB4A8;
  static constexpr std::uint32_t kMarkChapter = 0x1AF188;
  static constexpr std::uint32_t kChapterText = 0x1AF6E0;
  static constexpr std::uint32_t kSoundCommand = 0x1B0ED0;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kPredicate = 0x204A68;
};

// The menu objects: their vtable, active word, argument (the input handler to restore), the
// countdown and the hold flag; the vtable slots the step and the finish call.
struct MenuObject {
  static constexpr std::uint32_t kActive = 4;
  static constexpr std::uint32_t kArgument = 8;
  static constexpr std::uint32_t kCountdown = 12;
  static constexpr std::uint32_t kHold = 16;
  static constexpr std::uint32_t kFinishSlotA = 20;
  static constexpr std::uint32_t kStepSlot = 24;
  static constexpr std::uint32_t kFinishSlotB = 28;
  static constexpr std::uint32_t kSwappedSlot = 112;
};

class ChapterMenuServices final : public ReplacementFamily {
 public:
  explicit ChapterMenuServices(MenuSoundOutput* sounds = nullptr) : sounds_(sounds) {}

  static bool is_chapter_menu_entry(std::uint32_t address);
  bool handles(std::uint32_t target) const override { return is_chapter_menu_entry(target); }
  // run_chapter_menu_entry for call.target().
  std::uint64_t call(const RoutedCall& call) override;

  // The routine at address with a0 to a3 and the call's services; std::invalid_argument
  // kUnknownSystemMenuRoutineMessage for an address outside the family.
  std::uint64_t run_chapter_menu_entry(const RoutedCall& call, std::uint32_t address,
                                       std::uint32_t a0, std::uint64_t a1, std::uint64_t a2,
                                       std::uint64_t a3);

 private:
  MenuSoundOutput* sounds_;
};

}  // namespace hq7
