/*
 * Carries out guest calls to a fixed set of addresses around the system menu. A sorted table
 * decides whether an address belongs here, and one switch then does the routine's work on guest
 * memory. Control runs from the input-owner record to the object it names, whose countdown and
 * hold decide when a method from its vtable runs; finishing an object clears it, runs two more of
 * its methods and releases the owner record. Steps such as the object step go back through the
 * router even though their address is in this table. The state lives in guest words, apart from
 * the sound output pointer.
 */
#include "text/chapter_menu_services.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"
#include "guest/system_menu_params.h"
#include "text/chapter_data.h"
#include "text/chart_routine_ports.h"
#include "text/ending_list.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"

namespace hq7 {

namespace {

using C = ChapterMenuRoutine;
using O = MenuObject;
using W = SystemMenuWords;

// Kept in address order because is_chapter_menu_entry searches it by halves. An address added here
// also needs a case in run_chapter_menu_entry, otherwise the family accepts the call and the
// default branch throws.
constexpr std::array<std::uint32_t, 30> kRoutines = {C::kMenuHandlerGetter,
                                                     C::kMenuHandlerStep,
                                                     C::kSwappedCall,
                                                     C::kObjectStep,
                                                     C::kObjectFinish,
                                                     C::kOpenMenu,
                                                     C::kEmptyA,
                                                     C::kEmptyB,
                                                     C::kEmptyC,
                                                     C::kFinishAndContinue,
                                                     C::kCallbackA,
                                                     C::kCallbackB,
                                                     C::kCallbackC,
                                                     C::kTakeInput,
                                                     C::kReleaseInput,
                                                     C::kStepOwner,
                                                     C::kChapterCommandA,
                                                     C::kChapterCommandB,
                                                     C::kSoundRequest,
                                                     C::kTestAndClearFlag,
                                                     C::kResumeTasks,
                                                     C::kMenuCallback,
                                                     C::kOpenSystemMenu,
                                                     C::kEndingList,
                                                     C::kMarkEnding,
                                                     C::kMarkChapter,
                                                     C::kChapterText,
                                                     C::kSoundCommand,
                                                     C::kMenuSound,
                                                     C::kPredicate};
static_assert(std::is_sorted(kRoutines.begin(), kRoutines.end()));

// The menu handler's singleton word and the vtable its object gets.
constexpr std::uint32_t kMenuHandlerWord = 0x235F74;
constexpr std::uint32_t kMenuHandlerVtable = 0x223B90;
// The flag array (one word per flag; flag 9 is the input-block word).
constexpr std::uint32_t kFlags = 0x1E497BC;
// The menu callback word.
constexpr std::uint32_t kCallbackWord = 0x1E4AB70;
// The held buttons of port 0.
constexpr std::uint32_t kHeldButtons = 0x1E41C68;
// The input-block values under which a held button keeps an object's hold.
constexpr std::uint32_t kOwnInputBlock = 6;
// A routine that only returns: jr ra and its delay slot, with or without a zero result.
constexpr std::uint32_t kJumpReturn = 0x03E00008;
constexpr std::uint32_t kZeroResult = 0x0000102D;
// The routines the family calls through the router.
constexpr std::uint32_t kInputModeLeave = 0x112E48;
constexpr std::uint32_t kSetInputHandler = 0x1114F0;
constexpr std::uint32_t kScriptJump = 0x1125C8;
constexpr std::uint32_t kReadScriptBytes = 0x10D5D8;
constexpr std::uint32_t kScriptField = 0x10D750;
// An index into the flag array, not an address: flag 6 is the word at 0x1E497BC + 4 * 6 =
// 0x1E497D4.
constexpr std::uint32_t kMenuContextFlag = 6;
constexpr std::uint32_t kFirstMenuSound = 1;
constexpr std::uint32_t kLastMenuSound = 7;
// The story value whose menu shows the chart view; open_system_menu serves the chapter text for 0
// and 2.
constexpr std::uint32_t kChartStory = 1;

std::uint32_t manager_of(GuestRam& ram) { return ram.load32(kManagerAddressWord); }

// The object's first word is its vtable address. The slot is a byte offset, so slot 24 reads the
// seventh word of the table.
std::uint32_t virtual_method(const RoutedCall& call, std::uint32_t object, std::uint32_t slot) {
  return call.load32(call.load32(object) + slot);
}

// Creates the handler on first use and returns the same address from then on, since the singleton
// word is nonzero after that.
std::uint64_t menu_handler(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t existing = ram.load32(kMenuHandlerWord);
  if (existing != 0) return existing;
  const SourceServices* services = call.services();
  const std::uint32_t reserved =
      services != nullptr && services->system_menu != nullptr ? services->system_menu->context : 0;
  // The object is built in guest space that the services reserve. Zero or an address that is not
  // word-aligned throws before anything is stored, so a failed call leaves the singleton word at
  // 0.
  if (reserved == 0 || reserved % 4 != 0) throw std::runtime_error(kMenuHandlerSpaceMessage);
  ram.store32(reserved, kMenuHandlerVtable);
  ram.store32(kMenuHandlerWord, reserved);
  return reserved;
}

// Counts the object's countdown down and, once it has run out and no held button keeps the hold,
// runs its step method.
void step_object(const RoutedCall& call, std::uint32_t object) {
  if (call.load32(object + O::kActive) == 0) return;
  const auto countdown = static_cast<std::int32_t>(call.load32(object + O::kCountdown));
  // The subtraction is signed and stops at zero: 3 becomes 2, 1 becomes 0, and 0 or -5 becomes 0.
  call.store32(object + O::kCountdown,
               countdown - 1 > 0 ? static_cast<std::uint32_t>(countdown - 1) : 0);
  if (call.load32(object + O::kHold) != 0) {
    // A button keeps the hold only while the input-block word is 0 or 6. Under another value the
    // hold is dropped even if a button is down.
    const std::uint32_t block = call.ram.load32(W::kInputBlock);
    const bool held = (block == 0 || block == kOwnInputBlock) && call.ram.load16(kHeldButtons) != 0;
    if (!held) call.store32(object + O::kHold, 0);
  }
  // Both words are read back after the updates, so a hold dropped in this call lets the method run
  // at once. The countdown stays at 0 afterwards, so the method runs again on each later call
  // while the object is active, unless something sets these words anew.
  if (call.load32(object + O::kHold) != 0 || call.load32(object + O::kCountdown) != 0) return;
  call.route(virtual_method(call, object, O::kStepSlot), object, 0, 0, 0, call.services());
}

// Shuts an object down in a fixed order and returns the result of the input release. The active
// word is cleared first, so a step of this object during the routed calls does nothing. The input
// handler to restore is read after the first finish method has run, so a change that method makes
// to it takes effect.
std::uint64_t finish_object(const RoutedCall& call, std::uint32_t object) {
  SourceServices* services = call.services();
  const std::uint32_t manager = manager_of(call.ram);
  call.store32(object + O::kActive, 0);
  call.route(kInputModeLeave, manager, 0, 0, 0, services);
  call.route(C::kResumeTasks, 0, 0, 0, 0, services);
  call.route(virtual_method(call, object, O::kFinishSlotA), object, 0, 0, 0, services);
  call.route(C::kTestAndClearFlag, kMenuContextFlag, 0, 0, 0, services);
  call.route(kSetInputHandler, manager, call.load32(object + O::kArgument), 0, 0, services);
  call.route(virtual_method(call, object, O::kFinishSlotB), object, 0, 0, 0, services);
  return call.route(C::kReleaseInput, call.ram.load32(manager + ManagerRecord::kMenuRequestRecord),
                    object, 0, 0, services);
}

void open_system_menu(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  call_guest_plain(call.dispatcher, ram, SystemMenuRoutines::kFocusFirstRow, 0, 0, call.services());
  ram.store32(W::kMenuOpen, 1);
  ram.store32(W::kTasksHidden, 1);
  // Story 1 places the chart view and stories 0 and 2 build the chapter text; another value opens
  // the menu with neither.
  const std::uint32_t story = ram.load32(W::kStory);
  if (story == kChartStory) {
    run_chart_entry(call, ChartEntry::kPlaceView, 0, 0);
  } else if (story == 0 || story == 2) {
    serve_chapter_text(ram);
  }
  ram.store32(W::kScreen, 0);
}

// Allows a native no-op to stand in for guest code only if that code does nothing but return. The
// first word must be the jump and the second the expected delay slot, 0 for a no-operation or
// kZeroResult; other code throws the given message.
void require_return_only(GuestRam& ram, std::uint32_t address, std::uint32_t second,
                         const char* message) {
  if (ram.load32(address) != kJumpReturn || ram.load32(address + 4) != second) {
    throw std::runtime_error(message);
  }
}

}  // namespace

bool ChapterMenuServices::is_chapter_menu_entry(std::uint32_t address) {
  return std::binary_search(kRoutines.begin(), kRoutines.end(), address);
}

std::uint64_t ChapterMenuServices::call(const RoutedCall& call) {
  return run_chapter_menu_entry(call, call.target(), call.a0(), call.a1(), call.a2(), call.a3());
}

std::uint64_t ChapterMenuServices::run_chapter_menu_entry(const RoutedCall& call,
                                                          std::uint32_t address, std::uint32_t a0,
                                                          std::uint64_t a1, std::uint64_t a2,
                                                          std::uint64_t a3) {
  GuestRam& ram = call.ram;
  SourceServices* services = call.services();
  // Addresses and stored words use the low half of a1, while calls that pass arguments on, such as
  // the menu callback, forward all 64 bits.
  const auto a1_word = static_cast<std::uint32_t>(a1);
  switch (address) {
    case C::kMenuHandlerGetter:
      return menu_handler(call);
    case C::kMenuHandlerStep:
      // Here a1 is the address of a record laid out like the manager's, and its request record is
      // the owner to step. The result is 1 whatever that step does.
      call.route(C::kStepOwner, call.load32(a1_word + ManagerRecord::kMenuRequestRecord), 0, 0, 0,
                 services);
      return 1;
    case C::kSwappedCall:
      // The object arrives in a1 and the method expects it first, so the two arguments change
      // places.
      return call.route(virtual_method(call, a1_word, O::kSwappedSlot), a1_word, a0, 0, 0,
                        services);
    case C::kObjectStep:
      step_object(call, a0);
      return 0;
    case C::kObjectFinish:
      return finish_object(call, a0);
    case C::kOpenMenu:
      // The menu object's step runs this every frame once its countdown has run out: the menu
      // opens once, and stays as its screens leave it until it is left.
      if (ram.load32(W::kMenuOpen) != 0) return 0;
      return call.route(C::kOpenSystemMenu, 0, 0, 0, 0, services);
    case C::kEmptyA:
    case C::kEmptyB:
    case C::kEmptyC:
      return 0;
    case C::kFinishAndContinue:
      // The object is finished before the script jumps, so its input is already released when the
      // script goes on. A zero a1 means there is no jump.
      call.route(C::kObjectFinish, a0, 0, 0, 0, services);
      if (a1_word != 0) call.route(kScriptJump, manager_of(ram), a1_word, 0, 0, services);
      return 0;
    case C::kCallbackA:
    case C::kCallbackB:
    case C::kCallbackC:
      require_return_only(ram, address, 0, kUnexpectedMenuCallbackMessage);
      return 0;
    case C::kTakeInput:
      // The owner record has its active word and argument at the same offsets as a menu object,
      // but its argument is the object that kStepOwner steps.
      call.store32(a0 + O::kArgument, a1_word);
      call.store32(a0 + O::kActive, 1);
      return 1;
    case C::kReleaseInput:
      call.store32(a0 + O::kArgument, 0);
      call.store32(a0 + O::kActive, 0);
      return 1;
    case C::kStepOwner:
      if (call.load32(a0 + O::kActive) != 0) {
        call.route(C::kObjectStep, call.load32(a0 + O::kArgument), 0, 0, 0, services);
      }
      return 0;
    case C::kChapterCommandA:
    case C::kChapterCommandB: {
      const std::uint32_t script_data = ram.load32(manager_of(ram) + ManagerRecord::kScriptData);
      const std::uint64_t length = call.route(kReadScriptBytes, script_data, 1, 0, 0, services);
      const std::uint64_t field = call.route(kScriptField, script_data, 0, 0, 0, services);
      // The arguments cross over: the field read second becomes the callback's first argument, and
      // the length read first becomes its second.
      call.route(C::kMenuCallback, static_cast<std::uint32_t>(field), length, 0, 0, services);
      return 0;
    }
    case C::kSoundRequest:
      return call_guest_plain(call.dispatcher, ram, C::kSoundRequest, a0, a1, services);
    case C::kTestAndClearFlag: {
      const std::uint32_t flag = kFlags + 4 * a0;
      // Reports a set flag once: the call that finds it nonzero clears it and returns 1, and the
      // next returns 0 until it is set again.
      if (ram.load32(flag) == 0) return 0;
      ram.store32(flag, 0);
      return 1;
    }
    case C::kResumeTasks:
      set_word_of_active_tasks(ram, ActiveTaskWords::kPaused, 0, false);
      return 0;
    case C::kMenuCallback: {
      const std::uint32_t callback = ram.load32(kCallbackWord);
      // A zero word means no callback is installed. The callback's own result is dropped and the
      // caller gets 0.
      if (callback != 0) call.route(callback, a0, a1, a2, a3, services);
      return 0;
    }
    case C::kOpenSystemMenu:
      open_system_menu(call);
      return 0;
    case C::kEndingList:
      return serve_ending_list(ram);
    case C::kMarkEnding:
      return mark_ending_reached(ram, a0);
    case C::kMarkChapter:
      run_guest_1AF188(call.dispatcher, ram, a0, a1);
      return 0;
    case C::kChapterText:
      serve_chapter_text(ram);
      return 0;
    case C::kSoundCommand:
      if (sounds_ == nullptr) throw std::runtime_error(kMenuSoundOutputMessage);
      sounds_->post_sound_command(ram, a0);
      return 0;
    case C::kMenuSound:
      // Accepts sounds 1 to 7 with a2 and a3 both zero; anything else throws before a sound is
      // queued.
      if (a0 < kFirstMenuSound || a0 > kLastMenuSound || a2 != 0 || a3 != 0) {
        throw std::runtime_error(kNonMenuSoundMessage);
      }
      queue_menu_sound(ram, services, a0, a1_word, sounds_);
      return 0;
    case C::kPredicate:
      require_return_only(ram, address, kZeroResult, kUnexpectedMenuPredicateMessage);
      return 0;
    default:
      throw std::invalid_argument(kUnknownSystemMenuRoutineMessage);
  }
}

}  // namespace hq7
