/*
 * Runs one frame of entering a name, with the editor's whole state held in guest memory.
 * run_name_editor checks that an entry is active, gathers button edges and pointer, and then runs
 * the prompt step or the editing step, depending on the prompt's open word. Editing changes the
 * name through append_name_character and delete_name_character, which alter a copy of the slot's
 * string and write it back whole. Opening the prompt hands the following frames to the prompt
 * step, which either returns to editing or ends the entry by stopping the tasks and restoring the
 * input handler kept in the block.
 */
#include "text/name_editor.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "guest/choice_input.h"
#include "guest/effect_task.h"
#include "guest/memory_map.h"
#include "script/choice_services.h"
#include "script/page_control.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"
#include "text/chart_port_frame.h"
#include "text/font_codes.h"
#include "text/name_grid_builder.h"
#include "text/name_grid_cursor.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using E = NameEditorRecord;
using P = NamePromptObject;

constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kDown = 0x40;
constexpr std::uint16_t kPreviousGroup = 0x400;
constexpr std::uint16_t kNextGroup = 0x800;
constexpr std::uint16_t kAccept = 0x1000;
constexpr std::uint16_t kDecide = 0x2000;
constexpr std::uint16_t kCancel = 0x4000;
constexpr std::uint16_t kToggle = 0x8000;

// The game routines the editor runs.
constexpr std::uint32_t kFontRefresh = 0x16A830;
constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kMenuSoundVolume = 60;
constexpr std::uint32_t kDecideSound = 2;
constexpr std::uint32_t kCancelSound = 3;
constexpr std::uint32_t kMoveSound = 4;

constexpr TextColour kNameColour = {128, 128, 128};
constexpr TextColour kNameSecondColour = {0, 0, 0};

// The pointer sprite over the accept prompt's two options.
constexpr std::uint32_t kPromptPointerX = 248;
constexpr std::uint32_t kPromptPointerY = 288;
constexpr float kPointerX = 248.0f;
constexpr float kAcceptPointerY = 260.0f;
constexpr float kBackPointerY = 294.0f;
constexpr std::uint32_t kAcceptOption = 0;
constexpr std::uint32_t kBackOption = 1;
// Six characters give positions 0 to 5, so a full name keeps the position on its last character.
constexpr std::uint32_t kLastPosition = 5;

// A cell of -1 means that the pointer is on nothing. While the prompt shows, cells 0 and 1 are its
// two options; otherwise the number counts cells row by row from the top of the group, not of the
// visible page.
struct Pointer {
  std::int32_t cell = -1;
  bool click = false;
};

// Holds the addresses for one frame and no editor state of its own: field and set go to guest
// memory each time, so changes made by routed routines or the cursor move are seen at once. The
// routed call is kept by reference and must outlive the object.
class EditorFrame {
 public:
  EditorFrame(const RoutedCall& via, std::uint32_t manager, std::uint32_t block,
              std::uint32_t editor)
      : via_(via), ram_(via.ram), manager_(manager), block_(block), editor_(editor) {}

  std::uint32_t field(std::uint32_t offset) const { return ram_.load32(editor_ + offset); }
  void set(std::uint32_t offset, std::uint32_t value) const {
    ram_.store32(editor_ + offset, value);
  }
  std::uint32_t font() const { return ram_.load32(manager_ + NameInputManager::kFontObject); }
  void route(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0) const {
    via_.route(routine, a0, a1, 0, 0, via_.services());
  }
  void sound(std::uint32_t number) const { route(kMenuSound, number, kMenuSoundVolume); }
  void set_colours() const { set_text_colour(ram_, font(), kNameColour, kNameSecondColour); }
  // The first word of the cursor task's payload: 1 while editing, 0 while the prompt shows.
  void set_cursor_mode(std::uint32_t editing) const {
    // The payload word holds an address, so this goes from the task to its payload before writing.
    ram_.store32(ram_.load32(field(E::kCursorTask) + EffectTask::kPayload), editing);
  }
  void set_editing_draw(std::uint32_t routine) const {
    ram_.store32(field(E::kEditingTask) + EffectTask::kDrawRoutine, routine);
  }
  void reset_page() const {
    for (const std::uint32_t offset :
         {E::kRememberedColumn, E::kTopRow, E::kGroup, E::kColumn, E::kPageRow}) {
      set(offset, 0);
    }
  }

  void prompt_step(std::uint16_t pressed, const Pointer& pointer) const;
  void editing_step(std::uint16_t pressed, const Pointer& pointer) const;

 private:
  void accept() const;
  void decide() const;
  void open_prompt() const;

  const RoutedCall& via_;
  GuestRam& ram_;
  std::uint32_t manager_;
  std::uint32_t block_;
  std::uint32_t editor_;
};

// Up, down and toggle do the same because there are two options. Cancel and deciding on the back
// option both return to editing with the name kept; deciding on the accept option ends the entry.
void EditorFrame::prompt_step(std::uint16_t pressed, const Pointer& pointer) const {
  const std::uint32_t prompt = field(E::kPrompt);
  if (pointer.cell == 0 || pointer.cell == 1) {
    ram_.store32(prompt + P::kOption, static_cast<std::uint32_t>(pointer.cell));
    if (pointer.click) pressed |= kDecide;
  }
  if ((pressed & (kDecide | kCancel)) != 0) {
    // With both bits set, deciding wins over cancelling.
    const bool decided = (pressed & kDecide) != 0;
    route(PageControlEntry::kHideChoiceFocusMark);
    sound(decided ? kDecideSound : kCancelSound);
    set(E::kPromptOpen, 0);
    if (decided && ram_.load32(prompt + P::kOption) == kAcceptOption) return accept();
    set_cursor_mode(1);
    set_editing_draw(NameEditorTaskRoutines::kEditingDraw);
    reset_page();
    return;
  }
  std::uint32_t option = ram_.load32(prompt + P::kOption);
  if ((pressed & (kToggle | kUp | kDown)) != 0) {
    option = option == kAcceptOption ? kBackOption : kAcceptOption;
    ram_.store32(prompt + P::kOption, option);
    sound(kMoveSound);
  }
  // The guest word takes the float's bit pattern; a plain conversion would store the integer 248.
  ram_.store32(NameInputWords::kPointerX, std::bit_cast<std::uint32_t>(kPointerX));
  ram_.store32(
      NameInputWords::kPointerY,
      std::bit_cast<std::uint32_t>(option == kBackOption ? kBackPointerY : kAcceptPointerY));
}

void EditorFrame::accept() const {
  for (const std::uint32_t offset : {E::kEditingTask, E::kCursorTask}) {
    const std::uint32_t task = field(offset);
    if (task != 0) ram_.store32(task + EffectTask::kStopRequest, 1);
  }
  // From the next frame on, run_name_editor returns at its activity check.
  ram_.store32(block_ + NameInputBlock::kActive, 0);
  ram_.store32(manager_ + NameInputManager::kInputHandler,
               ram_.load32(block_ + NameInputBlock::kRestoreHandler));
  set_colours();
  route(PageControlEntry::kClearTextPage, manager_);
}

// The order matters: a group change resets the cursor before it is moved, and the pointer
// overrides the moved cursor, so a decision in the same frame takes the cell finally chosen. After
// that one button acts per frame: decide before cancel before accept.
void EditorFrame::editing_step(std::uint16_t pressed, const Pointer& pointer) const {
  if ((pressed & (kNextGroup | kPreviousGroup)) != 0) {
    const std::uint32_t count = field(E::kGroupCount);
    if (count == 0) throw std::runtime_error(kInvalidGridGroupMessage);
    // Adding count - 1 steps back without going below zero: with 5 groups, group 0 gives (0 + 4) %
    // 5 = 4. Next wins when both bits are set.
    const std::uint32_t step = (pressed & kNextGroup) != 0 ? 1 : count - 1;
    set(E::kGroup, (field(E::kGroup) + step) % count);
    for (const std::uint32_t offset : {E::kRememberedColumn, E::kTopRow, E::kColumn, E::kPageRow}) {
      set(offset, 0);
    }
  }
  ChartPortFrame cursor(ram_, via_.services());
  cursor.set_word(PortRegister::kA0, editor_);
  move_name_cursor(cursor);

  if (pointer.cell >= 0) {
    // With 20 columns, for example, cell 45 is row 2, column 5; if the page's top row is 1, that
    // becomes page row 1.
    const std::int32_t row = pointer.cell / E::kColumns;
    const std::int32_t column = pointer.cell - row * E::kColumns;
    const auto top = static_cast<std::int32_t>(field(E::kTopRow));
    const auto [count, rows] = current_name_group(ram_, editor_);
    // The row must be within the group before its attribute is read, since the rows are allocated
    // to the exact count. Empty cells cannot be chosen.
    if (top <= row && row < top + E::kPageRows && row < count &&
        ram_.load8(NameGridRow::attribute(rows, row, column)) != NameGridRow::kEmpty) {
      set(E::kColumn, static_cast<std::uint32_t>(column));
      set(E::kPageRow, static_cast<std::uint32_t>(row - top));
      set(E::kRememberedColumn, static_cast<std::uint32_t>(column));
      // Set inside the test, so a click off the grid does not enter the character under the old
      // cursor.
      if (pointer.click) pressed |= kDecide;
    }
  }
  if ((pressed & kDecide) != 0) return decide();
  if ((pressed & kCancel) != 0) return delete_name_character(ram_, manager_, editor_);
  if ((pressed & kAccept) != 0) open_prompt();
}

void EditorFrame::decide() const {
  const auto column = static_cast<std::int32_t>(field(E::kColumn));
  const auto row = static_cast<std::int32_t>(field(E::kTopRow) + field(E::kPageRow));
  const auto [count, rows] = current_name_group(ram_, editor_);
  // Checked before the read, so a bad cursor word raises an error instead of putting unrelated
  // memory into the name.
  if (column < 0 || column >= E::kColumns || row < 0 || row >= count) {
    throw std::runtime_error(kCursorOutsideGridMessage);
  }
  append_name_character(ram_, manager_, editor_, ram_.load16(NameGridRow::cell(rows, row, column)));
}

void EditorFrame::open_prompt() const {
  // An empty name takes the default one before the prompt shows. A 12-byte default gives position
  // min(12 / 2, 5) = 5; one with an odd byte count makes write_edited_name throw.
  if (read_edited_name(ram_, manager_, editor_).empty()) {
    const std::string name = read_guest_name(ram_, editor_ + E::kDefaultName);
    write_edited_name(ram_, manager_, editor_, name);
    set(E::kNamePosition,
        std::min<std::uint32_t>(static_cast<std::uint32_t>(name.size() / 2), kLastPosition));
  }
  const std::uint32_t prompt = field(E::kPrompt);
  ram_.store32(prompt + P::kOwner, field(E::kInputOwner));
  ram_.store32(prompt + P::kSlot, field(E::kSlot));
  ram_.store32(prompt + P::kTask, field(E::kEditingTask));
  // Starts on the back option, so pressing decide again at once returns to editing instead of
  // ending the entry.
  ram_.store32(prompt + P::kOption, kBackOption);
  set_cursor_mode(0);
  set_editing_draw(NameEditorTaskRoutines::kPromptDraw);
  route(PageControlEntry::kShowChoiceFocusMark, kPromptPointerX, kPromptPointerY);
  set(E::kPromptOpen, 1);
}

std::uint32_t slot_address(GuestRam& ram, std::uint32_t manager, std::uint32_t editor) {
  return ram.load32(manager + NameInputManager::kScriptData) +
         script_data_argument_slot(ram.load32(editor + E::kSlot));
}

}  // namespace

void run_name_editor(const RoutedCall& via, std::uint32_t manager) {
  GuestRam& ram = via.ram;
  const std::uint32_t block = ram.load32(manager + NameInputManager::kBlock);
  if (block == 0 || ram.load32(block + NameInputBlock::kActive) == 0) return;
  const std::uint32_t editor = ram.load32(block + NameInputBlock::kEditor);
  // The editor must be the singleton that build_name_input_objects stores; another record stops
  // the frame before anything is written.
  if (editor != ram.load32(NameInputWords::kEditor)) {
    throw std::runtime_error(kAnswerKeyboardHandlerMessage);
  }
  const EditorFrame frame(via, manager, block, editor);
  via.run_translation(kFontRefresh, frame.font(), 0, 0, 0);
  frame.set_colours();
  const std::uint32_t payload = ram.load32(frame.field(E::kEditingTask) + EffectTask::kPayload);
  for (const std::uint32_t word : NameEditorTaskRoutines::kClearedPayloadWords) {
    ram.store32(payload + word, 0);
  }
  // While the input owner word is nonzero no button counts here, and the edges are not taken. The
  // pointer is read regardless.
  const std::uint16_t pressed =
      ram.load32(kInputOwnerWord) != 0 ? 0 : take_pad_edges(ram, kPadRecords);
  Pointer pointer;
  if (const SourceServices* services = via.services(); services != nullptr && services->input) {
    pointer = {services->input->grid_index, services->input->grid_click};
  }
  // The open word is tested once per frame, so the press that opens the prompt cannot also answer
  // it.
  if (frame.field(E::kPromptOpen) != 0) return frame.prompt_step(pressed, pointer);
  frame.editing_step(pressed, pointer);
}

void append_name_character(GuestRam& ram, std::uint32_t manager, std::uint32_t editor,
                           std::uint32_t code) {
  std::string name = read_edited_name(ram, manager, editor);
  // A full name makes room by dropping its last two bytes: 12 become 10, and a two-byte character
  // brings them back to 12.
  if (name.size() == kMaxNameBytes) name.resize(kMaxNameBytes - 2);
  const auto character = static_cast<std::uint16_t>(code);
  // A code below 0x100 has a zero high byte, which would end the string early, so it adds no
  // bytes. Code 0x8260 becomes the bytes 0x82 and 0x60.
  if (character >= 0x100) {
    name.push_back(static_cast<char>(character >> 8));
    if ((character & 0xFF) != 0) name.push_back(static_cast<char>(character & 0xFF));
  }
  write_edited_name(ram, manager, editor, name);
  ram.store32(editor + E::kNamePosition,
              std::min(ram.load32(editor + E::kNamePosition) + 1, kLastPosition));
}

void delete_name_character(GuestRam& ram, std::uint32_t manager, std::uint32_t editor) {
  std::string name = read_edited_name(ram, manager, editor);
  if (name.empty()) return;
  name.resize(name.size() >= 2 ? name.size() - 2 : 0);
  write_edited_name(ram, manager, editor, name);
  // The position follows from what is left: 12 bytes shrink to 10, giving position 5.
  ram.store32(editor + E::kNamePosition, static_cast<std::uint32_t>(name.size() / 2));
}

std::string read_edited_name(GuestRam& ram, std::uint32_t manager, std::uint32_t editor) {
  return read_guest_name(ram, slot_address(ram, manager, editor));
}

void write_edited_name(GuestRam& ram, std::uint32_t manager, std::uint32_t editor,
                       const std::string& name) {
  // Checked before the first store, so a rejected name leaves the slot as it was.
  if (name.size() % 2 != 0 || name.size() > kMaxNameBytes) {
    throw std::runtime_error(kNameByteCountMessage);
  }
  const std::uint32_t address = slot_address(ram, manager, editor);
  for (std::size_t i = 0; i < name.size(); ++i) {
    ram.store8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(name[i]));
  }
  // With the longest name the NUL is the thirteenth byte, so the slot must have room for 13.
  ram.store8(address + static_cast<std::uint32_t>(name.size()), 0);
  // Runs after the bytes and the NUL are in place, since the entry is given their address and not
  // the text.
  run_script_data_entry(ram, ScriptDataEntry::kSetArgument,
                        ram.load32(manager + NameInputManager::kScriptData),
                        ram.load32(editor + E::kSlot), address, 0);
}

std::string read_guest_name(GuestRam& ram, std::uint32_t address) {
  std::string name;
  // Reading stops at the limit even when no NUL is found, and bytes after a NUL are not touched.
  for (std::uint32_t i = 0; i < kMaxNameBytes; ++i) {
    const std::uint8_t byte = ram.load8(address + i);
    if (byte == 0) break;
    name.push_back(static_cast<char>(byte));
  }
  return name;
}

}  // namespace hq7
