/*
 * Answers chosen calls of translated guest code with native work, picked by the call's target and
 * often by its call site too. A call meets serve_early first; before_translation and
 * after_translation then bracket a target's translation, and serve_in_place handles a target that
 * has none. Arguments come from the guest registers, results mostly go to v0, and much of the work
 * is passed to the hook interfaces or to the source call router. The two halves around a
 * translation share state through the call's armed and armed_argument fields and through
 * staff_line and the watched store in GuestMemory, so a before half must run ahead of its after
 * half. Calls with unexpected arguments mostly raise an error instead of being guessed at.
 */
#include "guest/native_services.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "guest/choice_input.h"
#include "guest/choice_record.h"
#include "guest/current_panel.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/frame_task_record.h"
#include "guest/guest_access.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/page_context.h"
#include "guest/source_call_router.h"
#include "guest/source_call_router_tables.h"
#include "guest/staff_area.h"

namespace hq7 {

namespace {

// The pad: live while nothing owns the input and the first pad record is connected.
constexpr std::uint16_t kConfirmButton = 0x2000;
// Bits of the 16-bit pad mask; finish_choice_pointer clears both and sets at most one of them to
// steer the game's own cursor towards the pointer.
constexpr std::uint16_t kCursorUp = 0x10;
constexpr std::uint16_t kCursorDown = 0x40;
// a0 of this routine is the guest address of the pad mask. The pointer code lets the translation
// fill the mask and then edits it in place.
constexpr std::uint32_t kPadRead = 0x15FE30;

bool pad_live(GuestRam& ram) {
  return ram.load32(kInputOwnerWord) == 0 && ram.load32(kPadRecords) != 0;
}

// One unsigned comparison tests both ends: a site below first wraps to a huge difference. With
// first 0x14A280 and length 0xDA0, site 0x14A27C gives 0xFFFFFFFC and fails, while 0x14B01C gives
// 0xD9C and passes.
bool in_span(std::uint32_t site, std::uint32_t first, std::uint32_t length) {
  return site - first < length;
}

// Checks a hook at the moment a call needs it, so a session may run without the hook until such a
// call arrives. It relies on raise_missing_native_service throwing, because the pointer is
// dereferenced right after the test.
template <typename Hook>
Hook& require(Hook* hook, const char* service) {
  if (hook == nullptr) raise_missing_native_service(service);
  return *hook;
}

// Hands a call to the router with the caller's own GuestMemory, so that the routed entry works on
// the same run state. a0 travels as a 32-bit word while a1 to a3 keep all 64 bits.
std::uint64_t route(const DispatchedCall& call, std::uint32_t target, std::uint32_t a0,
                    std::uint64_t a1, std::uint64_t a2, std::uint64_t a3,
                    SourceServices* services) {
  SourceCallRouter* const router = call.dispatcher.parts().router;
  if (router == nullptr) {
    throw std::logic_error("No source call router for " + guest_address_text(target));
  }
  return router->route(call.dispatcher, call.memory.ram,
                       SourceCall{target, a0, a1, a2, a3, services, &call.memory});
}

// The guest string reader of the card paths: at most 256 bytes, from the scratchpad or RAM.
std::string read_guest_string(GuestMemory& memory, std::uint32_t address) {
  constexpr std::uint32_t kLimit = 256;
  std::string text;
  for (std::uint32_t i = 0; i < kLimit; ++i) {
    const std::uint8_t byte = guest_load8(memory, address + i);
    if (byte == 0) return text;
    text.push_back(static_cast<char>(byte));
  }
  // Reached when none of the 256 bytes read was a NUL, so the longest text accepted has 255
  // characters.
  throw std::runtime_error("Unterminated card path");
}

// ---- Early services -------------------------------------------------------------------------

constexpr std::uint32_t kTitlePadRead = 0x170658;
// Each of the two sites goes with one fixed owner address; serve_early refuses a call whose a0
// does not match its site's owner.
constexpr std::uint32_t kTitlePadSiteA = 0x10A01C;
constexpr std::uint32_t kTitlePadOwnerA = 0x23A258;
constexpr std::uint32_t kTitlePadSiteB = 0x108D74;
constexpr std::uint32_t kTitlePadOwnerB = 0x23A138;

constexpr std::uint32_t kSceneService = 0x138B30;
constexpr std::uint32_t kSceneServiceSite = 0x1356F4;

constexpr std::uint32_t kSoundStatus = 0x195A80;
constexpr std::uint32_t kSoundWorkerWord = 0x237E78;
// This and kSoundWorkerStatus are byte offsets from the address held in kSoundWorkerWord, not
// guest addresses of their own.
constexpr std::uint32_t kSoundWorkerSemaphore = 0x440;
constexpr std::uint32_t kSoundWorkerStatus = 0x4B4;
constexpr std::uint32_t kSoundStatusIdle = 5;

constexpr std::array<std::uint32_t, 3> kChoiceCallbackSites = {0x19C884, 0x19C92C, 0x19CB6C};
// Also one of the three sites above, but the callback invoked from here gets 1 as its last
// argument instead of 2.
constexpr std::uint32_t kProgressCallbackSite = 0x19CB6C;

constexpr std::uint32_t kMemberSize = 0x145958;
constexpr std::uint32_t kLoopingQuery = 0x1D2EE4;
constexpr std::uint32_t kLoopingQuerySite = 0x1B15CC;

constexpr std::uint32_t kTaskAllocator = 0x17A560;
// The allocator is answered natively only at these two sites and the two name task sites below;
// from elsewhere serve_early lets the call go on.
constexpr std::uint32_t kIntervalSiteA = 0x18981C;
constexpr std::uint32_t kIntervalSiteB = 0x189E54;
constexpr std::uint32_t kNameTaskSiteA = 0x184D70;
constexpr std::uint32_t kNameTaskSiteB = 0x185A38;

constexpr std::uint32_t kNameEditor = 0x11AC10;
constexpr std::uint32_t kNameEditorRecordWord = 0x235ED0;

// The font's glyph lookup, as the glyph bitmap routine and the staff roll's line placement call
// it: served by the text driver entries, which check its arguments.
constexpr std::uint32_t kGlyphEntry = 0x16BE70;
// The site ranges for the glyph lookup are half-open: a call at First is routed, one at End is
// not.
constexpr std::uint32_t kGlyphBitmapFirst = 0x16BFA8;
constexpr std::uint32_t kGlyphBitmapEnd = 0x16C164;
constexpr std::uint32_t kStaffLinePlacementFirst = 0x14DBA8;
constexpr std::uint32_t kStaffLinePlacementEnd = 0x14DF38;

bool routes_glyph_lookup(std::uint32_t site) {
  return in_span(site, kGlyphBitmapFirst, kGlyphBitmapEnd - kGlyphBitmapFirst) ||
         in_span(site, kStaffLinePlacementFirst, kStaffLinePlacementEnd - kStaffLinePlacementFirst);
}

constexpr std::uint32_t kTaskRelease = 0x17A1A8;
constexpr std::uint32_t kTaskReleaseSite = 0x17A0B4;

// The low words of the five argument registers that a known allocator call must carry. Comparing
// all of them ties the native answer to exactly the call it was written for.
struct AllocationAbi {
  std::uint32_t a0, a1, a2, a3, t0;
};

bool abi_matches(const GuestContext& context, const AllocationAbi& abi) {
  return context.w(kA0) == abi.a0 && context.w(kA1) == abi.a1 && context.w(kA2) == abi.a2 &&
         context.w(kA3) == abi.a3 && context.w(kT0) == abi.t0;
}

// Gives an interval widget a fixed address in the task heap instead of running the allocator. The
// address follows from the position of the calling task's record in the pool, so the same record
// gets the same address each time.
void allocate_interval_widget(DispatchedCall& call) {
  static constexpr char kMessage[] = "Unexpected 1897B8/189DE8 interval widget allocation";
  GuestContext& context = call.context;
  GuestRam& ram = call.memory.ram;
  const bool site_a = call.call_site == kIntervalSiteA;
  const std::uint32_t record = context.w(site_a ? kS1 : kS0);
  const SourceServices* services = call.memory.services;
  if (services == nullptr) throw std::runtime_error(kMessage);
  // The records accepted are the four of 48 bytes that start 0x630 past the pool's address: 4 * 48
  // = 0xC0.
  const std::uint32_t first = ram.load32(EffectTaskPool::kAddressWord) + 0x630;
  const AllocationAbi abi =
      site_a ? AllocationAbi{0x10, 0x22F150, 0xDB, 0, 13} : AllocationAbi{4, 0x22F170, 0x7D, 0, 13};
  // The range tests come first, so record - first cannot wrap and the word at record + 8 is read
  // only for a record inside the range. The remainder test refuses an address in the middle of a
  // record.
  if (record < first || record >= first + 0xC0 || services->task_heap == 0 ||
      (record - first) % 48 != 0 || ram.load32(record + 8) != 4 || !abi_matches(context, abi)) {
    throw std::runtime_error(kMessage);
  }
  // Each record owns 16 bytes from heap offset 0x3400. A record at first + 96 has index 2 and gets
  // task_heap + 0x3420.
  context.set_w(kV0, services->task_heap + 16 * ((record - first) / 48) + 0x3400);
}

// The two sites differ in their expected arguments and in the register that holds the value handed
// to the hook: s1 at site A, s0 at site B. The arguments are checked before the hook is asked for,
// so a mismatch is reported even without a hook.
void allocate_name_task(DispatchedCall& call, NameInputHooks* hooks) {
  GuestContext& context = call.context;
  const bool site_a = call.call_site == kNameTaskSiteA;
  const AllocationAbi abi = site_a ? AllocationAbi{0x144, 0x22EEF0, 0x1B4, 0, 13}
                                   : AllocationAbi{0x30, 0x22EF10, 0x45, 0, 13};
  if (!abi_matches(context, abi)) {
    throw std::runtime_error("Unexpected original name task allocation ABI");
  }
  context.set_w(kV0, require(hooks, "allocate_name_editor_task")
                         .allocate_name_editor_task(call.memory.ram, context.w(site_a ? kS1 : kS0),
                                                    context.w(kA0)));
}

// Guards the std::stoul call in serve_early: six digits always parse, and the value is at most
// 999999, which fits 32 bits.
bool six_decimal_digits(const std::string& text) {
  return text.size() == 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Choice and menu pointer ----------------------------------------------------------------

constexpr std::uint32_t kChoiceStep = 0x11E4E8;
constexpr std::uint32_t kChoiceStepSite = 0x11E76C;
constexpr std::uint32_t kChoiceDirectionSite = 0x118D54;
constexpr std::uint32_t kChoiceConfirmSite = 0x11E780;
// An offset from the manager record's address; the pointer is not on an option while the word
// there is non-zero.
constexpr std::uint32_t kAutoAdvanceActive = 0x808;
constexpr std::uint32_t kMaxSteppedOptions = 10;

// Armed bits of the choice pad read.
constexpr std::uint32_t kArmed = 1;
// Both option bits are decided before the pad read runs, so the after half acts on the choice as
// it stood when the read began.
constexpr std::uint32_t kOnOption = 2;
constexpr std::uint32_t kSteppable = 4;

// What the pointer can do with the current choice. choice stays 0 without a choice record, and
// count stays 0 when the pointer names no option, because choice_pointer returns before reading
// it.
struct ChoicePointer {
  bool on_option = false;
  bool steppable = false;
  std::uint32_t choice = 0;
  std::uint32_t count = 0;
};

// Ties the host pointer's option index to the game's choice record. The early return for a
// negative index makes the later unsigned comparison with the count valid. Index 3 of 4 options is
// on an option and steppable; index 3 of 12 is on an option but not steppable, since 12 exceeds
// kMaxSteppedOptions.
ChoicePointer choice_pointer(GuestRam& ram, const ChoiceInput& input) {
  ChoicePointer pointer;
  const std::uint32_t manager = ram.load32(kManagerAddressWord);
  pointer.choice = ram.load32(manager + ManagerRecord::kChoiceRecord);
  if (pointer.choice == 0 || input.choice_index < 0) return pointer;
  pointer.count = ram.load32(pointer.choice + ChoiceRecord::kCount);
  pointer.on_option = ram.load32(pointer.choice + ChoiceRecord::kForcedMode) == 0 &&
                      ram.load32(manager + kAutoAdvanceActive) == 0 &&
                      static_cast<std::uint32_t>(input.choice_index) < pointer.count;
  pointer.steppable = pointer.on_option && pointer.count <= kMaxSteppedOptions;
  return pointer;
}

const ChoiceInput* input_of(const GuestMemory& memory) {
  return memory.services != nullptr ? memory.services->input : nullptr;
}

// First half of the choice pad read. It keeps the mask's address and the option bits for
// finish_choice_pointer and changes no guest memory.
void prepare_choice_pointer(DispatchedCall& call) {
  const ChoiceInput* input = input_of(call.memory);
  if (input == nullptr) return;
  call.armed = kArmed;
  call.armed_argument = call.context.w(kA0);
  // With neither an option nor a click, only kArmed is left set, and the after half then leaves
  // the mask alone at both sites.
  if (input->choice_index < 0 && !input->choice_click) return;
  const ChoicePointer pointer = choice_pointer(call.memory.ram, *input);
  if (pointer.on_option) call.armed |= kOnOption;
  if (pointer.steppable) call.armed |= kSteppable;
}

// Runs the game's cursor step as often as needed to bring the cursor to the option under the
// pointer, so the game's own code makes every move. Returning true tells the dispatcher the call
// is done and keeps it from running the translation once more; false leaves the single ordinary
// step to it.
bool step_choice_cursor(DispatchedCall& call, TranslatedFunction translation) {
  const ChoiceInput* input = input_of(call.memory);
  if (input == nullptr) return false;
  GuestRam& ram = call.memory.ram;
  const ChoicePointer pointer = choice_pointer(ram, *input);
  if (!pointer.steppable) return false;
  GuestContext& context = call.context;
  // The translation may overwrite its argument registers, so both are kept at full width and
  // restored before each run.
  const std::uint64_t a0 = context.r(kA0);
  const std::uint64_t a1 = context.r(kA1);
  const auto wanted = static_cast<std::uint32_t>(input->choice_index);
  // The first step is taken even when the cursor is on the option already, as the game's own
  // single call would be.
  for (std::uint32_t run = 0; run < pointer.count; ++run) {
    const std::uint32_t before = ram.load32(pointer.choice + ChoiceRecord::kFocus);
    context.pc = kChoiceStep;
    context.r(kA0) = a0;
    context.r(kA1) = a1;
    translation(call.token, context, call.memory);
    // A call completed by a before service gets no return checks from the dispatcher, so each
    // run's return address is checked here.
    if (context.pc != call.entry_ra) {
      throw std::runtime_error("11E4E8 did not return to original choice caller");
    }
    const std::uint32_t after = ram.load32(pointer.choice + ChoiceRecord::kFocus);
    // Stops on the wanted option, or when a step left the cursor where it was. If each step moves
    // by one, going from option 0 to 2 takes two runs; the loop bound of count ends a cursor that
    // moves but never lands on the wanted option.
    if (after == wanted || after == before) break;
  }
  return true;
}

// Second half of the choice pad read: edits the mask the game has just read. At the direction site
// it replaces the direction bits, and at the confirm site it may add the confirm button.
void finish_choice_pointer(DispatchedCall& call) {
  if ((call.armed & kArmed) == 0) return;
  // kArmed is set only when an input was present before the read, so the dereference counts on the
  // same services staying in place during the translation.
  const ChoiceInput& input = *input_of(call.memory);
  GuestRam& ram = call.memory.ram;
  if (!pad_live(ram)) return;
  const std::uint32_t mask_address = call.armed_argument;
  const bool on_option = (call.armed & kOnOption) != 0;
  const bool steppable = (call.armed & kSteppable) != 0;
  if (call.call_site == kChoiceDirectionSite) {
    if (!on_option || !steppable) return;
    const std::uint32_t manager = ram.load32(kManagerAddressWord);
    const std::uint32_t choice = ram.load32(manager + ManagerRecord::kChoiceRecord);
    // Read as signed, like the pointer's index, so a negative focus counts as lying before option
    // 0 and leads to a downward step.
    const auto cursor = static_cast<std::int32_t>(ram.load32(choice + ChoiceRecord::kFocus));
    // 0x8050 covers both cursor bits and 0x8000, so a direction from the pad cannot oppose the
    // pointer. With focus 1 and pointer index 3, a mask of 0x8010 becomes 0 and then 0x40; with
    // focus equal to the index no direction is left.
    auto mask = static_cast<std::uint16_t>(guest_load16(call.memory, mask_address) & ~0x8050);
    if (input.choice_index > cursor) mask |= kCursorDown;
    if (input.choice_index < cursor) mask |= kCursorUp;
    guest_store16(call.memory, mask_address, mask);
    return;
  }
  if (!input.choice_click) return;
  // A click away from the options confirms at once. A click on an option confirms only when the
  // cursor is already there, so it cannot pick the option the cursor is still leaving.
  bool confirm = input.choice_index < 0;
  if (!confirm && on_option && steppable) {
    const std::uint32_t manager = ram.load32(kManagerAddressWord);
    const std::uint32_t choice = ram.load32(manager + ManagerRecord::kChoiceRecord);
    confirm =
        static_cast<std::int32_t>(ram.load32(choice + ChoiceRecord::kFocus)) == input.choice_index;
  }
  if (confirm) {
    guest_store16(call.memory, mask_address,
                  guest_load16(call.memory, mask_address) | kConfirmButton);
  }
}

constexpr std::uint32_t kMenuSiteList = 0x1A1EE0;
constexpr std::uint32_t kMenuSiteTop = 0x1A2A34;
constexpr std::uint32_t kMenuSiteChapter = 0x1ABB70;
constexpr std::uint32_t kMenuSiteChart = 0x1AF86C;

// The four pad reads whose menus accept the pointer. Both halves of the pad read use this test, so
// armed_argument holds the mask's address whenever menu_pointer_input runs.
bool is_menu_site(std::uint32_t site) {
  return site == kMenuSiteList || site == kMenuSiteTop || site == kMenuSiteChapter ||
         site == kMenuSiteChart;
}

// Lets the pointer drive the menu whose pad read has just returned, by writing that menu's
// selection words and adding buttons to the mask. Each case first tests mask bits, and if one is
// already set the pad's input stands and the pointer does nothing.
void menu_pointer_input(DispatchedCall& call) {
  const ChoiceInput* input = input_of(call.memory);
  GuestRam& ram = call.memory.ram;
  if (input == nullptr || !pad_live(ram)) return;
  GuestMemory& memory = call.memory;
  const std::uint32_t mask_address = call.armed_argument;
  const std::uint16_t mask = guest_load16(memory, mask_address);
  const std::int32_t i = input->menu_index;
  // Pointing alone only moves a selection; the confirm button is added just for a click, on top of
  // the mask as the game read it.
  const auto confirm = [&] {
    if (input->menu_click) {
      guest_store16(memory, mask_address, static_cast<std::uint16_t>(mask | kConfirmButton));
    }
  };
  switch (call.call_site) {
    case kMenuSiteList:
      // The entry count is read through the address in s0, and only after the index and mask tests
      // have passed. An empty list accepts no index.
      if (i >= 0 && (mask & 0xE550) == 0 &&
          static_cast<std::uint32_t>(i) < ram.load32(call.context.w(kS0))) {
        ram.store32(0x238904, static_cast<std::uint32_t>(i));
        confirm();
      }
      return;
    case kMenuSiteTop: {
      // This menu has no selection word to write here, so pointing without a click has no effect.
      if (!input->menu_click || (mask & 0xE5F0) != 0) return;
      std::uint16_t added = 0;
      // While the word at 0x238050 is 0, indexes 0 to 3 add 0x20 and index 4 adds the confirm
      // button. Otherwise only the special index 0x10000 confirms, so an index meant for the first
      // state cannot act in the second.
      if (ram.load32(0x238050) == 0) {
        if (i >= 0 && i <= 3) added = 0x20;
        if (i == 4) added = kConfirmButton;
      } else if (i == 0x10000) {
        added = kConfirmButton;
      }
      if (added != 0) guest_store16(memory, mask_address, static_cast<std::uint16_t>(mask | added));
      return;
    }
    case kMenuSiteChapter: {
      if (i < 0 || static_cast<std::uint32_t>(i) >= ram.load32(0x2381A0)) return;
      // The halfword just before the mask is tested as well; a set bit among 0xF0 there also gives
      // the pad precedence.
      if ((guest_load16(memory, mask_address - 2) & 0xF0) != 0 || (mask & 0x6500) != 0) return;
      // The selection is held as two words, the remainder and the quotient by 10: index 23 is
      // stored as 3 here and 2 in the next word.
      ram.store32(0x2381A8, static_cast<std::uint32_t>(i % 10));
      ram.store32(0x2381AC, static_cast<std::uint32_t>(i / 10));
      confirm();
      return;
    }
    case kMenuSiteChart: {
      // The chart keeps its selection in a record reached through this word: the entry count at
      // offset 8 and the selected entry at offset 4.
      const std::uint32_t view = ram.load32(0x238218);
      if (i < 0 || static_cast<std::uint32_t>(i) >= ram.load32(view + 8)) return;
      if ((guest_load16(memory, mask_address - 2) & 0x8050) != 0 || (mask & 0x6500) != 0) return;
      ram.store32(view + 4, static_cast<std::uint32_t>(i));
      confirm();
      return;
    }
    default:
      return;
  }
}

// ---- Panels and the staff roll --------------------------------------------------------------

constexpr std::uint32_t kPanelTexture = 0x1363C8;
constexpr std::uint32_t kPanelSprite = 0x135CF8;
// At these two sites the sprite's slot can be read from a register, s1 or v1; after_translation
// passes 0xFFFFFFFF for the other sites.
constexpr std::uint32_t kPanelSpriteSiteS1 = 0x14A75C;
constexpr std::uint32_t kPanelSpriteSiteV1 = 0x14C4E8;

// Two half-open code ranges, 0x14A280 to 0x14B020 and 0x14BE48 to 0x14CB80. Panel texture and
// sprite calls from outside them run their translation without the panel hooks.
bool in_panel_update(std::uint32_t site) {
  return in_span(site, 0x14A280, 0xDA0) || in_span(site, 0x14BE48, 0xD38);
}

constexpr std::uint32_t kStaffLineRead = 0x136F10;
constexpr std::uint32_t kStaffLineReadSite = 0x14D8FC;
constexpr std::uint32_t kStaffCredit = 0x14DBA8;
constexpr std::uint32_t kStaffCreditSite = 0x14DB68;
// Armed word of the credit capture: the slot, and the continuation flag above it.
constexpr std::uint32_t kCreditSlotMask = 0xFF;
constexpr std::uint32_t kCreditContinuationBit = 0x100;
// Set when the line goes on in the slot the previous line left continued: the line routine
// clears the continuation flag at the end of such a line, so it is taken before the call.
constexpr std::uint32_t kCreditContinuedLineBit = 0x200;

// Runs before the credit line routine: it ties the line to its place in the staff text, works out
// which row the routine will use and sets a watch on that row's x cursor. It depends on the line
// read at kStaffLineReadSite having stored staff_line beforehand.
void capture_credit_line_before(DispatchedCall& call) {
  GuestMemory& memory = call.memory;
  GuestRam& ram = memory.ram;
  const std::uint32_t length = ram.load32(StaffArea::kTextSize);
  const std::uint32_t line = memory.staff_line;
  // The first test keeps the subtraction from wrapping. An empty text, with length 0, fails the
  // second for any line.
  if (line < StaffArea::kTextCopy || line - StaffArea::kTextCopy >= length) {
    throw std::runtime_error("14DB68 lacks the original staff line read");
  }
  const std::uint32_t end = StaffArea::kTextCopy + length;
  std::uint32_t address = line;
  const std::uint32_t temporary = call.context.w(kA0);
  for (;; ++address) {
    // Past the end of the text a NUL is assumed instead of reading on, so a last line without a
    // line break still ends properly.
    const std::uint8_t expected = address < end ? ram.load8(address) : static_cast<std::uint8_t>(0);
    const bool line_end = address >= end || expected == 0 || expected == 0x0A || expected == 0x0D;
    const std::uint8_t actual = guest_load8(memory, temporary + (address - line));
    // The routine's temporary must hold exactly the source line closed by a NUL. For the source
    // bytes 'A', 'B', 0x0A the temporary must be 'A', 'B', 0.
    if (line_end) {
      if (actual != 0) throw std::runtime_error("14DB68 staff temporary differs from source line");
      break;
    }
    if (actual != expected) {
      throw std::runtime_error("14DB68 staff temporary differs from source line");
    }
  }
  std::uint32_t slot = 0;
  // A fresh line counts as a continuation; for a line that goes on in an earlier row, the stored
  // aligned word decides instead.
  bool continuation = true;
  const bool continued_line = ram.load32(StaffRollWords::kContinuing) != 0;
  if (continued_line) {
    slot = ram.load32(StaffRollWords::kContinuedRow);
    continuation = ram.load32(StaffRollWords::kContinuedAligned) != 0;
  } else {
    // Takes the first row whose leading word is 0. When all rows are taken, slot ends at
    // CreditRow::kCount, which turns the watch off below.
    while (slot < CreditRow::kCount && ram.load32(CreditRow::address(slot)) != 0) {
      ++slot;
    }
  }
  memory.watched_address =
      slot < CreditRow::kCount ? CreditRow::address(slot) + CreditRow::kXCursor : 0;
  // Cleared so that the after half can tell a position recorded during this call from one left by
  // an earlier call.
  memory.watched_value = 0;
  // The slot is capped at 255 so that it cannot spill into the flag bits above it. A fresh line in
  // row 3 gives 0x103.
  call.armed = (std::min(slot, kCreditSlotMask)) | (continuation ? kCreditContinuationBit : 0) |
               (continued_line ? kCreditContinuedLineBit : 0);
}

// Runs after the credit line routine and passes the placed line to the staff roll hook, with its
// offset in the text and the position the routine worked with.
void capture_credit_line_after(DispatchedCall& call, StaffRollHooks* hooks) {
  GuestMemory& memory = call.memory;
  GuestRam& ram = memory.ram;
  const std::uint32_t slot = call.armed & kCreditSlotMask;
  // A row whose leading word is still 0 was not filled by the routine, so there is no line to
  // place.
  if (slot < CreditRow::kCount && ram.load32(CreditRow::address(slot)) != 0) {
    // A watched value of 0 means nothing was recorded, and the position is then taken from the
    // guest word at kWatchedStoreSource.
    const std::uint32_t position =
        memory.watched_value != 0 ? memory.watched_value : ram.load32(kWatchedStoreSource);
    require(hooks, "place_credit_line")
        .place_credit_line(ram, slot, memory.staff_line - StaffArea::kTextCopy, position,
                           (call.armed & kCreditContinuedLineBit) != 0,
                           (call.armed & kCreditContinuationBit) != 0);
  }
  // The watch ends with this line even when no row was filled, so a later store to the same
  // address is not taken for a credit position.
  memory.watched_address = 0;
}

constexpr std::uint32_t kCardMutexSetUp = 0x104998;

// Fills in the card mutex words before the game's set-up routine runs. Each part is written only
// while it still has its unset value, 0 or 0xFFFFFFFF, so a repeated call leaves an existing mutex
// and its state alone.
void set_up_card_mutex(GuestRam& ram) {
  if (ram.load32(0x235B6C) == 0) ram.store32(0x235B6C, 0x1352000);
  if (ram.load32(0x204BC0) == 0xFFFFFFFF) {
    ram.store32(0x204BC0, 8);
    ram.store32(0x204BC4, 0xFFFFFFFF);
    ram.store32(0x204BC8, 0);
    ram.store32(0x204BCC, 19);
  }
}

// ---- In-place services ----------------------------------------------------------------------

constexpr std::uint32_t kFileLoad = 0x1453A8;
constexpr std::uint32_t kFileRead = 0x145590;
constexpr std::uint32_t kFileSize = 0x1458C0;
constexpr std::uint32_t kFileReady = 0x145980;
constexpr std::uint32_t kFileOpen = 0x1456F8;
constexpr std::uint32_t kPanelSearchSite = 0x14D314;

// kFileSize is left out, so a size request from a panel site does not go to the resident panel
// file hook.
bool is_resident_file_routine(std::uint32_t target) {
  return target == kFileLoad || target == kFileRead || target == kFileReady || target == kFileOpen;
}

bool in_panel_file_sites(std::uint32_t site) {
  return in_span(site, 0x149ED0, 0x2F30) || site == 0x14539C;
}

// Gives the staff roll fixed places in StaffArea for its two allocations and its text file. A
// target it does not know returns false and goes on to the later services; a known target with
// unexpected arguments raises an error.
bool serve_staff_roll(DispatchedCall& call) {
  GuestRam& ram = call.memory.ram;
  GuestContext& context = call.context;
  const std::uint32_t a0 = context.w(kA0);
  switch (call.target) {
    case 0x151EE0: {
      if (context.w(kA1) != 9) throw std::runtime_error("Unexpected staff allocator class");
      const std::uint32_t kind = context.w(kA2);
      // The kind word tells the two allocations apart, and each must also ask for exactly the size
      // of the place it gets.
      if (kind == 0x22C528 && a0 == ram.load32(StaffArea::kTextSize)) {
        context.set_w(kV0, StaffArea::kTextCopy);
      } else if (kind == 0x22C540 && a0 == StaffArea::kWorkAreaSize) {
        context.set_w(kV0, StaffArea::kWorkArea);
      } else {
        throw std::runtime_error("Unknown original staff allocation");
      }
      return true;
    }
    case 0x151F10:
      // The places are fixed, so a release frees nothing; it only checks that the address is one
      // that was handed out above.
      if (a0 != StaffArea::kTextCopy && a0 != StaffArea::kWorkArea) {
        throw std::runtime_error("Unowned staff allocation");
      }
      context.set_w(kV0, 0);
      return true;
    case kFileLoad:
    case kFileOpen:
    case kFileSize:
    case kFileReady: {
      const std::uint32_t story = ram.load32(StaffArea::kStoryKind);
      // The story number is checked against its count before it indexes the file name table, and
      // the requested name must be that story's file.
      if (story >= StaffArea::kStoryKindCount || ram.load32(StaffArea::kTextSize) == 0 ||
          read_guest_string(call.memory, a0) != kStaffFileNames[story]) {
        throw std::runtime_error("Unbound staff roll ISO request");
      }
      switch (call.target) {
        case kFileReady:
          context.set_w(kV0, ram.load32(StaffArea::kFileState));
          break;
        case kFileLoad:
          if (context.w(kA1) != 0x8000 || context.w(kA2) != 0) {
            throw std::runtime_error("Unknown staff file request flags");
          }
          // The load completes within the call: the state is set to 2 here, and a later ready
          // query simply reads that word back.
          ram.store32(StaffArea::kFileState, 2);
          context.set_w(kV0, 0);
          break;
        case kFileSize:
          context.set_w(kV0, ram.load32(StaffArea::kTextSize));
          break;
        // Only kFileOpen is left here; its answer is the address of the text already in memory.
        default:
          context.set_w(kV0, StaffArea::kTextImage);
          break;
      }
      return true;
    }
    default:
      return false;
  }
}

// Must stay in ascending order, because is_always_routed uses a binary search; an address added
// out of order could be missed. The array's size has to change with it.
constexpr std::array<std::uint32_t, 67> kAlwaysRouted = {
    0x101080, 0x101A70, 0x101CA8, 0x106338, 0x106690, 0x10BD50, 0x10D4C8, 0x10D5D8, 0x10D610,
    0x10D638, 0x10D680, 0x10D720, 0x10D750, 0x10DAF0, 0x10E8D8, 0x10EE18, 0x10EED0, 0x10EF18,
    0x10EF90, 0x10F110, 0x10F9B0, 0x10FAB8, 0x10FAC0, 0x10FAC8, 0x10FB38, 0x1114F8, 0x112DC0,
    0x1133A8, 0x1133B0, 0x113468, 0x113470, 0x114AE0, 0x11DAC0, 0x11E310, 0x121900, 0x121B78,
    0x121BE8, 0x121F98, 0x121FC8, 0x135618, 0x137350, 0x137578, 0x1536A8, 0x153A70, 0x15F800,
    0x1682D8, 0x1682E0, 0x1682E8, 0x1682F0, 0x168308, 0x168330, 0x168338, 0x1686D8, 0x175D38,
    0x175D68, 0x17A0E0, 0x19CE48, 0x1ABFA0, 0x1ADAB0, 0x1ADBD8, 0x1AF4B0, 0x1AF6E0, 0x1B0ED0,
    0x1B15F0, 0x1FDB50, 0x2049D0, 0x204A68};

constexpr std::uint32_t kSceneGetter = 0x10FB38;

// Serves the six scene effect commands. The current scene is fetched through the router for each
// call, and the hook is required before that, so a missing hook is reported before any routed code
// runs.
bool serve_effect_command(DispatchedCall& call, EffectHooks* hooks) {
  const std::uint32_t target = call.target;
  // This list and the switch below must agree: a target added only here would fall into the
  // default case and stop all scene effects.
  if (target != 0x10C528 && target != 0x10C578 && target != 0x10C5B8 && target != 0x10C5F8 &&
      target != 0x10C780 && target != 0x10C7C0) {
    return false;
  }
  EffectHooks& effects = require(hooks, "ScenePack effect commands");
  GuestRam& ram = call.memory.ram;
  GuestContext& context = call.context;
  const auto scene = static_cast<std::uint32_t>(route(call, kSceneGetter, 0, 0, 0, 0, nullptr));
  const std::uint32_t a0 = context.w(kA0);
  const std::uint64_t a1 = context.r(kA1);
  switch (target) {
    case 0x10C528:
      effects.effect_on(ram, scene, a0, a1, call.memory.services);
      context.set_w(kV0, 0);
      break;
    case 0x10C578:
      effects.effect_change(ram, scene, a0, a1);
      context.set_w(kV0, 0);
      break;
    case 0x10C5B8:
      effects.effect_off(ram, scene, a0, a1);
      context.set_w(kV0, 0);
      break;
    case 0x10C5F8:
      context.r(kV0) = effects.effect_busy(ram, scene, a0);
      break;
    case 0x10C780:
      context.r(kV0) = effects.effect_slot_running(ram, scene, a0);
      break;
    // Of the admitted targets only 0x10C7C0 remains here.
    default:
      effects.stop_all_scene_effects(ram, scene);
      context.set_w(kV0, 0);
      break;
  }
  return true;
}

// The calling site, not an argument, decides which card worker's wake word is meant; an unknown
// site raises an error, so the wrong worker is not woken.
std::uint32_t wake_word_of_site(std::uint32_t site) {
  if (site == 0x10327C) return kCardWakeWordB;
  if (site == 0x104B08 || site == 0x104B10) return kCardWakeWordA;
  throw std::runtime_error("Unbound memory-card semaphore site");
}

// x = 128 f13 / f12 rounded to the nearest integer, clamped to 0 to 128.
std::uint32_t volume_step(std::uint32_t f12, std::uint32_t f13) {
  using Ee = EeScalarArithmetic;
  // The order of the two tests protects the division: once both have passed, f12 is greater than
  // f13 and f13 is above 0, so the divisor is never 0. With f12 = 256 and f13 = 64 the result is
  // 128 / 256 * 64 = 32.
  if (Ee::test(EeCondition::kLessEqual, f13, 0)) return 0;
  if (Ee::test(EeCondition::kLessEqual, f12, f13)) return 128;
  const std::uint32_t scaled = Ee::multiply(Ee::divide(Ee::int_to_single(128), f12), f13);
  float value;
  // The guest registers hold singles as raw bits, so the bits are copied into a host float rather
  // than converted as an integer.
  std::memcpy(&value, &scaled, sizeof value);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::nearbyint(value)));
}

}  // namespace

void raise_missing_native_service(std::string_view service) {
  throw std::runtime_error(std::string(kMissingNativeServiceMessage) + std::string(service));
}

bool DispatcherNativeServices::is_always_routed(std::uint32_t target) {
  return std::binary_search(kAlwaysRouted.begin(), kAlwaysRouted.end(), target);
}

// Tests run from top to bottom, and the first service that completes the call returns true. A
// condition that fails, such as a missing service object, lets the call fall through to the later
// tests and finally to the dispatcher's next step.
bool DispatcherNativeServices::serve_early(DispatchedCall& call) {
  GuestContext& context = call.context;
  GuestMemory& memory = call.memory;
  GuestRam& ram = memory.ram;
  SourceServices* const services = memory.services;
  const std::uint32_t target = call.target;
  const std::uint32_t site = call.call_site;

  if (target == kTitlePadRead && (site == kTitlePadSiteA || site == kTitlePadSiteB) &&
      services != nullptr && services->title_pad_owner != nullptr) {
    if (context.w(kA0) != (site == kTitlePadSiteA ? kTitlePadOwnerA : kTitlePadOwnerB)) {
      throw std::runtime_error("Invalid title window pad owner");
    }
    // Stores two bytes at the address in a1 and reports success in v0, so the game sees a pad read
    // that worked.
    GuestStore(memory, context.w(kA1), *services->title_pad_owner, 2);
    context.set_w(kV0, 1);
    return true;
  }
  if (target == kSceneService && site == kSceneServiceSite && services != nullptr &&
      services->media_backend != nullptr) {
    require(hooks_.media, "check_completed_descriptor")
        .check_completed_descriptor(ram, *services, target);
    // The check runs in addition to the call, not instead of it: false lets the dispatcher carry
    // on with the scene service itself.
    return false;
  }
  if (target == kSoundStatus) {
    // Without a worker the status is idle and no semaphore is touched. Otherwise the worker's
    // semaphore is acquired and released through the router before its status word is read.
    const std::uint32_t worker = ram.load32(kSoundWorkerWord);
    if (worker == 0) {
      context.set_w(kV0, kSoundStatusIdle);
      return true;
    }
    route(call, kSemaphoreAcquireEntry, worker + kSoundWorkerSemaphore, 0, 0, 0, services);
    route(call, kSemaphoreReleaseEntry, worker + kSoundWorkerSemaphore, 0, 0, 0, services);
    context.set_w(kV0, ram.load32(worker + kSoundWorkerStatus));
    return true;
  }
  // A callback address is offered to the native choice services only if it has no translation, so
  // translated callbacks keep running as guest code. An address the services do not accept falls
  // through to the tests below.
  if (std::find(kChoiceCallbackSites.begin(), kChoiceCallbackSites.end(), site) !=
          kChoiceCallbackSites.end() &&
      services != nullptr && services->choice_services != nullptr &&
      call.dispatcher.table().find(target) == nullptr) {
    ChoiceCallbackHooks& choices = require(hooks_.choice_callbacks, "ChoiceServices callbacks");
    if (choices.accepts(*services, target)) {
      const std::array<std::uint64_t, 2> block = {context.r(kA0), context.r(kA1)};
      context.r(kV0) =
          choices.invoke(ram, *services, target, block, site == kProgressCallbackSite ? 1 : 2);
      return true;
    }
  }
  if (target == kMemberSize && services != nullptr && services->image_services != nullptr) {
    const std::string name = read_guest_string(memory, context.w(kA0));
    context.set_w(
        kV0,
        static_cast<std::uint32_t>(
            require(hooks_.media, "resolve_source_member").resolve_source_member(*services, name)));
    return true;
  }
  if (target == kLoopingQuery && site == kLoopingQuerySite && services != nullptr &&
      services->image_services != nullptr) {
    const std::string text = read_guest_string(memory, context.w(kA0));
    bool looping = false;
    // Text that is not six digits answers 0 without needing the media hook.
    if (six_decimal_digits(text)) {
      looping = require(hooks_.media, "is_looping_se")
                    .is_looping_se(*services, static_cast<std::uint32_t>(std::stoul(text)));
    }
    context.set_w(kV0, looping ? 1 : 0);
    return true;
  }
  if (target == kTaskAllocator && (site == kIntervalSiteA || site == kIntervalSiteB)) {
    allocate_interval_widget(call);
    return true;
  }
  if (target == kTaskAllocator && (site == kNameTaskSiteA || site == kNameTaskSiteB)) {
    allocate_name_task(call, hooks_.name_input);
    return true;
  }
  // Only the editor whose record is the one at kNameEditorRecordWord is run natively; a call with
  // another record goes on through the dispatcher.
  if (target == kNameEditor && context.w(kA0) == ram.load32(kNameEditorRecordWord)) {
    context.r(kV0) =
        require(hooks_.name_input, "run_name_input_entry")
            .run_name_input_entry(call.dispatcher, ram, kNameEditor, context.w(kA0), 0, services);
    return true;
  }
  if (target == kGlyphEntry && routes_glyph_lookup(site)) {
    context.r(kV0) = route(call, target, context.w(kA0), context.r(kA1), context.r(kA2),
                           context.r(kA3), services);
    return true;
  }
  if (target == kTaskRelease && site == kTaskReleaseSite) {
    // At this one site the release amounts to clearing the word at offset 40 of the object in a0;
    // the game's own release routine does not run.
    ram.store32(context.w(kA0) + 40, 0);
    return true;
  }
  return false;
}

// Only the choice cursor step can complete a call here. The other cases prepare something and
// return false, so that the translation still runs.
bool DispatcherNativeServices::before_translation(DispatchedCall& call,
                                                  TranslatedFunction translation) {
  GuestContext& context = call.context;
  const std::uint32_t site = call.call_site;
  switch (call.target) {
    case kChoiceStep:
      return site == kChoiceStepSite && step_choice_cursor(call, translation);
    case kPadRead:
      if (site == kChoiceDirectionSite || site == kChoiceConfirmSite) prepare_choice_pointer(call);
      // Keeps the mask's address for menu_pointer_input, since a0 may no longer hold it after the
      // translation.
      if (is_menu_site(site)) call.armed_argument = context.w(kA0);
      return false;
    case kPanelTexture:
      if (in_panel_update(site)) {
        // Done ahead of the translation because the arguments are taken from registers that the
        // translation may change.
        require(hooks_.panels, "transfer_panel_texture")
            .transfer_panel_texture(call.memory.ram, context.w(kA1), context.w(kA3), context.w(kT1),
                                    context.w(kT2));
      }
      return false;
    case kPanelSprite:
      call.armed_argument = context.w(kA0);
      return false;
    case kStaffLineRead:
      // Remembers where in the staff text the line came from; the credit capture later checks the
      // routine's temporary copy against this address.
      if (site == kStaffLineReadSite) call.memory.staff_line = context.w(kA0);
      return false;
    case kStaffCredit:
      if (site == kStaffCreditSite) capture_credit_line_before(call);
      return false;
    case kCardMutexSetUp:
      set_up_card_mutex(call.memory.ram);
      return false;
    default:
      return false;
  }
}

void DispatcherNativeServices::after_translation(DispatchedCall& call) {
  const std::uint32_t site = call.call_site;
  switch (call.target) {
    case kPadRead:
      if (site == kChoiceDirectionSite || site == kChoiceConfirmSite) finish_choice_pointer(call);
      if (is_menu_site(site)) menu_pointer_input(call);
      return;
    case kPanelSprite:
      if (in_panel_update(site)) {
        // The slot register is read after the translation has run, while the first hook argument
        // is a0 as it was before.
        const std::uint32_t slot = site == kPanelSpriteSiteS1   ? call.context.w(kS1)
                                   : site == kPanelSpriteSiteV1 ? call.context.w(kV1)
                                                                : 0xFFFFFFFF;
        require(hooks_.panels, "build_panel_sprite_packet")
            .build_panel_sprite_packet(call.memory.ram, call.armed_argument, slot);
      }
      return;
    case kStaffCredit:
      if (site == kStaffCreditSite) capture_credit_line_after(call, hooks_.staff_roll);
      return;
    default:
      return;
  }
}

// The order matters, because one target can belong to several services. kFileOpen goes to an
// active panel from the panel sites and to the staff roll from its own range, and only what is
// left reaches the animation case in the switch.
bool DispatcherNativeServices::serve_in_place(DispatchedCall& call) {
  GuestContext& context = call.context;
  GuestMemory& memory = call.memory;
  GuestRam& ram = memory.ram;
  SourceServices* const services = memory.services;
  const std::uint32_t target = call.target;
  const std::uint32_t site = call.call_site;

  // The panel step asks whether the current panel's resident file is ready from its own site.
  if ((is_resident_file_routine(target) && in_panel_file_sites(site)) ||
      (target == kFileReady && site == kPanelStepReadySite)) {
    PanelHooks& panels = require(hooks_.panels, "serve_resident_panel_file");
    // With no active panel state the request is not answered here and goes on to the services
    // below.
    if (panels.panel_state_active(ram)) {
      context.set_w(kV0, static_cast<std::uint32_t>(panels.serve_resident_panel_file(
                             ram, services, target, context.w(kA0), context.w(kA1), context.w(kA2),
                             context.w(kA3))));
      return true;
    }
  }
  // The resident-file search of this panel asks for a file no panel holds: "not resident" lets
  // the search find no match and play go on.
  if (target == kFileReady && site == kPanelSearchSite) {
    context.set_w(kV0, 0);
    return true;
  }
  // The staff roll's own calls come from 0x14D630 up to, but not including, 0x14D868.
  if (in_span(site, 0x14D868 - 0x238, 0x238) && serve_staff_roll(call)) return true;
  // Unlike the hooks fetched with require, the card paths are optional: without them the call
  // simply goes on.
  if (hooks_.card_paths != nullptr &&
      hooks_.card_paths->call(memory, call.token, target, context)) {
    return true;
  }
  if (serve_effect_command(call, hooks_.effects)) return true;
  // An effect cleanup that does no work completes at once, wherever it is called from: the game's
  // task delete calls a task's cleanup before it frees the task.
  if (const DirectServedAddress* direct = find_direct_served_address(target);
      direct != nullptr && direct->server == DirectServer::kCleanupWithoutWork) {
    context.set_w(kV0, 0);
    return true;
  }

  // The return to the page's label reports its ordinary states through the game's diagnostics,
  // which change nothing: those calls complete with v0 as it was.
  if (PageReturnDiagnostics::answers(target, site)) return true;

  const std::uint32_t a0 = context.w(kA0);
  switch (target) {
    case 0x152848: {
      if (memory.card_thread == 0) {
        throw std::runtime_error("Thread lookup without native card task");
      }
      std::uint32_t found = 0;
      // Returns the address of the first of the 32 records whose first word equals a0, or 0 when
      // none matches.
      for (std::uint32_t i = 0; i < 32 && found == 0; ++i) {
        if (ram.load32(kThreadRecords + 16 * i) == a0) found = kThreadRecords + 16 * i;
      }
      context.set_w(kV0, found);
      return true;
    }
    case 0x1B50F0: {
      if (memory.card_thread != 0x103CA0 || a0 != ram.load32(0x235C20) ||
          (site != 0x104710 && site != 0x104728)) {
        throw std::runtime_error("Unbound ChangeThreadPriority caller");
      }
      const std::uint32_t priority = context.w(kA1);
      if (priority != 19 && priority != 25) {
        throw std::runtime_error("Unexpected request thread priority");
      }
      // The previous priority goes to v0 before the new one replaces it in the same word, so the
      // caller can restore it later.
      context.set_w(kV0, ram.load32(0x1357C04));
      ram.store32(0x1357C04, priority);
      return true;
    }
    case 0x1B5190:
      if (site != 0x140350 && site != 0x140B78) {
        throw std::runtime_error("Unknown sound worker wake call");
      }
      context.set_w(kV0, 0);
      return true;
    case 0x1B5280:
    case 0x1B52B0:
      // 0x1B5280 sets the worker's wake word and 0x1B52B0 clears it; v0 is left as it was.
      ram.store32(wake_word_of_site(site), target == 0x1B5280 ? 1 : 0);
      return true;
    case 0x1B54E0:
      if (a0 != 0) throw std::runtime_error("Unsupported card FlushCache mode");
      // For the one accepted mode, a0 = 0, a full memory fence takes the place of the cache flush.
      std::atomic_thread_fence(std::memory_order_seq_cst);
      return true;
    case 0x1B0670:
      context.set_w(kV0, require(hooks_.sound_packets, "take_sound_command_packet")
                             .take_sound_command_packet(ram, a0));
      return true;
    case 0x1B06F8:
      require(hooks_.sound_packets, "submit_sound_packet").submit_sound_packet(ram, a0);
      return true;
    case 0x19E3E8:
      ram.store32(0x20EA0C, volume_step(context.fpr[kF12], context.fpr[kF13]));
      context.set_w(kV0, a0);
      return true;
    case kFileOpen: {
      constexpr char kPrefix[] = "SANM/";
      if (site != 0x13AE2C || read_guest_string(memory, a0).rfind(kPrefix, 0) != 0) {
        throw std::runtime_error("Unknown ISO request at 1456F8");
      }
      context.set_w(
          kV0, static_cast<std::uint32_t>(require(hooks_.media, "sa_play").sa_play(ram, a0 + 5)));
      return true;
    }
    case 0x15FF88:
      if (ram.load32(kInputOwnerWord) != 0) {
        // While something owns the input the caller sees an empty mask and a result of 0, and the
        // pad repeat does not advance.
        GuestStore(memory, a0, 0, 2);
        context.set_w(kV0, 0);
      } else {
        GuestStore(memory, a0, require(hooks_.pad_repeat, "step_pad_repeat").step_pad_repeat(ram),
                   2);
        // The repeat has been stepped and stored even when the first pad record is not connected;
        // v0 only reports the connection.
        context.set_w(kV0, ram.load32(kPadRecords) != 0 ? 1 : 0);
      }
      return true;
    case FrameTaskRecord::kRelease: {
      // The slot word is on the caller's stack, so it is read through the run.
      const std::uint32_t slot = guest_load32(memory, a0);
      // The slot number is checked before it becomes an address, so the store below cannot land
      // outside the task records.
      if (slot >= FrameTaskRecord::kSlotCount) {
        throw std::runtime_error("Frame task slot outside 0..15");
      }
      guest_store32(memory, FrameTaskRecord::address(slot) + FrameTaskRecord::kState,
                    FrameTaskRecord::kReleased);
      return true;
    }
    case 0x16B8A0:
      if (site != 0x10C9EC) throw std::runtime_error("Unknown glyph fade calling convention");
      // The float argument in f12 is passed as raw bits in the router's first argument, and a0
      // moves to the second.
      context.r(kV0) = route(call, target, context.fpr[kF12], a0, 0, 0, services);
      return true;
    default:
      break;
  }
  // The last resort, reached when no case above has returned. A target outside the table gives
  // false, which tells the dispatcher that nothing served the call.
  if (is_always_routed(target)) {
    context.r(kV0) =
        route(call, target, a0, context.r(kA1), context.r(kA2), context.r(kA3), services);
    return true;
  }
  return false;
}

}  // namespace hq7
