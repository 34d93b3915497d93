#include "text/name_editor.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/name_input_machine.h"
#include "fixtures/namkan_text.h"
#include "guest/choice_input.h"
#include "guest/guest_transaction.h"
#include "script/script_data_services.h"
#include "text/font_testing.h"
#include "text/name_grid_builder.h"
#include "text/name_grid_cursor.h"
#include "text/name_input_entries.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using fixtures::NameInputMachine;
using fixtures::NamkanCodes;
using fixtures::NamkanText;
using font_testing::ImageSnapshot;
using font_testing::outcome_of;
using font_testing::refusal;
using E = NameEditorRecord;
using M = NameInputMachine;

// Button bits, used in the pressed word and in the held word alike. While editing, the tests give
// directions as held buttons, which repeat; in the prompt, up and down are given as new presses.
constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kRight = 0x20;
constexpr std::uint16_t kDown = 0x40;
constexpr std::uint16_t kLeft = 0x80;
constexpr std::uint16_t kPrevious = 0x400;
constexpr std::uint16_t kNext = 0x800;
constexpr std::uint16_t kAccept = 0x1000;
constexpr std::uint16_t kDecide = 0x2000;
constexpr std::uint16_t kCancel = 0x4000;
constexpr std::uint16_t kToggle = 0x8000;

// High byte first: 0x8200 becomes the bytes 0x82 and 0x00. The string is built from a list of two
// bytes, so a zero byte is kept.
std::string sjis(std::uint16_t code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}
std::string chars(std::initializer_list<std::uint32_t> numbers) {
  // Two bytes for each character, so a full name of six characters is 12 bytes long.
  std::string text;
  for (const std::uint32_t n : numbers) text += sjis(NamkanCodes::character(n));
  return text;
}

// Group 0, twelve rows:
//   row 0       _ H H c0 c1 c2            (the head twice, column 0 empty)
//   row 1       A c10..c14
//   row 2       A c20..c33                (fourteen characters)
//   row 3       _ c40 c41 c42             (no heading)
//   rows 4-11   A c10..c14
// Group 1: row 0 _ H1 c0, row 1 A c1. Group 2: row 0 _ H2 c0. Groups 3 to 10 are empty.
NamkanText editor_grid() {
  NamkanText text;
  text.head(0).characters(3);
  text.row_break().characters(5, 10);
  // The heading and fourteen characters fill all 15 columns of row 2, so the next three characters
  // run over into row 3, which is why that row has no heading. The cases on skipped headings and
  // on column snapping depend on it.
  text.row_break().characters(14, 20).characters(3, 40);
  // Twelve rows on a page of eight put the last page's top row at 4, the value that the wrapping
  // cases expect.
  for (int row = 4; row < 12; ++row) text.row_break().characters(5, 10);
  text.head(1).characters(1).row_break().characters(1, 1);
  text.head(2).characters(2);
  return text;
}

// One frame's input: newly pressed buttons, held buttons, the pointer's cell and click.
struct Frame {
  // cell is row * 15 + column, with rows counted from the group's first row and not from the
  // page's: 2 * 15 + 4 is row 2, column 4, which holds c23. With -1 the pointer is on no cell.
  // While the prompt is open, cell is the option number, 0 or 1.
  std::uint16_t pressed = 0;
  std::uint16_t held = 0;
  std::int32_t cell = -1;
  bool click = false;
};

// The editor's fields after the frames.
struct Fields {
  // The tests fill these by position, so the order matters. The cursor's row in the group is top +
  // page_row: {0, 4, 0, 7, 0} is row 11. remembered is the column that vertical moves aim for, and
  // it can differ from column when the row reached is shorter.
  std::int32_t group = 0, top = 0, column = 0, page_row = 0, remembered = 0;
  std::uint32_t position = 0, prompt = 0, option = 0;
  friend bool operator==(const Fields&, const Fields&) = default;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
  // GoogleTest uses this operator when a comparison of Fields fails, so the message names each
  // value.
  return out << "group " << f.group << " top " << f.top << " column " << f.column << " row "
             << f.page_row << " remembered " << f.remembered << " position " << f.position
             << " prompt " << f.prompt << " option " << f.option;
}

// A fresh machine with the grid set up and the hero's name entry opened on the name editor.
class EditorBench {
 public:
  // ram_ refers into the machine, so machine_ must be declared, and thereby built, before it. The
  // grid is set up before the entry is opened, the editor's address is fetched after that, and the
  // prompt's address is read from the editor. c50 c51 is the default name that accept stores when
  // the name is empty.
  EditorBench() : machine_(std::make_unique<NameInputMachine>()), ram_(machine_->ram) {
    machine_->set_up(editor_grid().bytes());
    machine_->open_entry(0, chars({50, 51}));
    editor_ = machine_->editor();
    prompt_ = ram_.load32(editor_ + E::kPrompt);
  }

  NameInputMachine& machine() { return *machine_; }
  GuestRam& ram() { return ram_; }
  std::uint32_t editor() const { return editor_; }
  std::uint32_t prompt() const { return prompt_; }

  // One frame's pad and pointer, and services that carry the pointer.
  SourceServices* input(const Frame& frame) {
    // The pad words and the pointer are set anew for each frame, so nothing pressed earlier
    // lingers. The returned pointer leads to members of this bench, which must stay alive and in
    // place while it is used.
    ram_.store32(0x1E41C60 + 180, 0);
    ram_.store16(0x1E41C60 + 188, frame.pressed);
    ram_.store16(0x1E41C68, frame.held);
    input_.grid_index = frame.cell;
    input_.grid_click = frame.click;
    services_.input = &input_;
    return &services_;
  }
  // One frame through the family's 0x11AC10, committed.
  void run(const Frame& frame) {
    SourceServices* services = input(frame);
    // Without the commit the frame would be rolled back when transaction goes out of scope, and
    // the next frame would start from the old fields.
    GuestTransaction transaction(ram_);
    machine_->call_entry(0x11AC10, editor_, 0, services);
    transaction.commit();
  }
  void run(const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) run(frame);
  }
  // Changes the name but not the editor's name position: a one-character name written here and
  // then accepted still ends with position 0.
  void write_name(const std::string& name) {
    GuestTransaction transaction(ram_);
    write_edited_name(ram_, M::kManager, editor_, name);
    transaction.commit();
  }

  // Read as signed because a column can become -1, the result of a backward search in a row with
  // no filled cell.
  std::int32_t field(std::uint32_t offset) {
    return static_cast<std::int32_t>(ram_.load32(editor_ + offset));
  }
  void set(std::uint32_t offset, std::int32_t value) {
    ram_.store32(editor_ + offset, static_cast<std::uint32_t>(value));
  }
  // The order must follow the members of Fields. The option is read from the prompt object, the
  // others from the editor.
  Fields fields() {
    return {field(E::kGroup),
            field(E::kTopRow),
            field(E::kColumn),
            field(E::kPageRow),
            field(E::kRememberedColumn),
            static_cast<std::uint32_t>(field(E::kNamePosition)),
            static_cast<std::uint32_t>(field(E::kPromptOpen)),
            ram_.load32(prompt_ + NamePromptObject::kOption)};
  }
  std::string name() { return machine_->name(0); }
  // Reduces the recorded calls to their first arguments, so a whole series of sounds can be
  // compared in one step.
  std::vector<std::uint32_t> calls_a0(std::uint32_t routine) {
    std::vector<std::uint32_t> a0;
    for (const auto& call : machine_->stand_ins.calls_of(routine)) a0.push_back(call.a0);
    return a0;
  }
  float pointer_y() { return std::bit_cast<float>(ram_.load32(NameInputWords::kPointerY)); }

 private:
  std::unique_ptr<NameInputMachine> machine_;
  GuestRam& ram_;
  std::uint32_t editor_ = 0;
  std::uint32_t prompt_ = 0;
  ChoiceInput input_;
  SourceServices services_;
};

TEST(NameEditor, FramesGiveTheEditorsFieldsAndTheName) {
  struct Case {
    const char* name;
    std::string start_name;
    std::vector<Frame> frames;
    Fields fields;
    std::string final_name;
  };
  // The first value in a frame's braces is pressed and the second held, so decide is a new press
  // and right is a held direction.
  const Frame decide{kDecide};
  const Frame right{0, kRight};
  const Frame none{};
  // Row 0 starts with an empty cell and two headings, so c0 is in column 3 and c1 in column 4.
  const Frame click_c0{0, 0, 3, true};
  const Frame click_c1{0, 0, 4, true};
  const std::string six = chars({1, 2, 3, 4, 5, 6});
  // A name holds six characters and the position stops at 5, so after six clicks on c0 the click
  // on c1 replaces the last. Deciding on the empty column 0 still moves the position from 0 to 1,
  // and shortens a full name. Groups wrap from 0 to 10 and back. The prompt opens on option 1,
  // back; toggle, up and down then give 0, 1 and 0. In the released case the second frame of right
  // does not move but the one after the pause does, hence column 2.
  const std::vector<Case> cases = {
      {"pointer then decide adds the cell",
       "",
       {{0, 0, 3}, decide},
       {0, 0, 3, 0, 3, 1, 0, 0},
       chars({0})},
      {"a seventh character replaces the sixth",
       "",
       {click_c0, click_c0, click_c0, click_c0, click_c0, click_c0, click_c1},
       {0, 0, 4, 0, 4, 5, 0, 0},
       chars({0, 0, 0, 0, 0, 1})},
      {"decide on an empty cell keeps a short name",
       chars({1}),
       {decide},
       {0, 0, 0, 0, 0, 1, 0, 0},
       chars({1})},
      {"decide on an empty cell drops a full name's last",
       six,
       {decide},
       {0, 0, 0, 0, 0, 1, 0, 0},
       chars({1, 2, 3, 4, 5})},
      {"cancel removes the last character",
       chars({1, 2}),
       {{kCancel}},
       {0, 0, 0, 0, 0, 1, 0, 0},
       chars({1})},
      {"cancel on an empty name", "", {{kCancel}}, {}, ""},
      {"pointer and click decide in one frame",
       "",
       {{0, 0, 2 * 15 + 4, true}},
       {0, 0, 4, 2, 4, 1, 0, 0},
       chars({23})},
      {"pointer on an empty cell", "", {{0, 0, 3 * 15 + 5, true}}, {}, ""},
      {"pointer below the page", "", {{0, 0, 8 * 15 + 1, true}}, {}, ""},
      {"pointer beyond the group's rows", "", {{0, 0, 12 * 15 + 1, true}}, {}, ""},
      {"pointer above the page",
       "",
       {{0, kUp}, {0, 0, 1 * 15 + 1, true}},
       {0, 4, 0, 7, 0, 0, 0, 0},
       ""},
      {"next group twice", "", {{kNext}, {kNext}}, {2, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"previous group on group 0 gives group 10",
       "",
       {{kPrevious}},
       {10, 0, 0, 0, 0, 0, 0, 0},
       ""},
      {"next group on group 10 gives group 0", "", {{kPrevious}, {kNext}}, {}, ""},
      {"next wins over previous", "", {{kPrevious | kNext}}, {1, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"accept with an empty name stores the default",
       "",
       {{kAccept}},
       {0, 0, 0, 0, 0, 2, 1, 1},
       chars({50, 51})},
      {"accept keeps a name", chars({7}), {{kAccept}}, {0, 0, 0, 0, 0, 0, 1, 1}, chars({7})},
      {"prompt: pointer on option 0 with a click accepts",
       chars({7}),
       {{kAccept}, {0, 0, 0, true}},
       {0, 0, 0, 0, 0, 0, 0, 0},
       chars({7})},
      {"prompt: cancel returns to group 0",
       chars({7}),
       {{kNext}, {kAccept}, {kCancel}},
       {0, 0, 0, 0, 0, 0, 0, 1},
       chars({7})},
      {"prompt: decide on back returns",
       chars({7}),
       {{kAccept}, {kDecide}},
       {0, 0, 0, 0, 0, 0, 0, 1},
       chars({7})},
      {"prompt: toggle, up and down flip",
       chars({7}),
       {{kAccept}, {kToggle}, {kUp}, {kDown}},
       {0, 0, 0, 0, 0, 0, 1, 0},
       chars({7})},
      {"prompt: pointer on option 1 without a click selects it",
       chars({7}),
       {{kAccept}, {kToggle}, {0, 0, 1}},
       {0, 0, 0, 0, 0, 0, 1, 1},
       chars({7})},
      {"held right moves on frames 0, 18, 24 and 30",
       "",
       std::vector<Frame>(31, right),
       {0, 0, 4, 0, 4, 0, 0, 0},
       ""},
      {"a released frame restarts the repeat",
       "",
       {right, right, none, right},
       {0, 0, 2, 0, 2, 0, 0, 0},
       ""},
  };
  for (const Case& c : cases) {
    // Each case needs a new bench, since frames change the name, the cursor and the state of the
    // repeat.
    EditorBench bench;
    if (!c.start_name.empty()) bench.write_name(c.start_name);
    bench.run(c.frames);
    EXPECT_EQ(bench.fields(), c.fields) << c.name;
    EXPECT_EQ(bench.name(), c.final_name) << c.name;
  }
}

TEST(NameEditor, HeldRightMovesOnTheRepeatFrames) {
  EditorBench bench;
  // Collects the numbers of the frames that moved the cursor: the first frame at once, then frame
  // 18, then one in every 6.
  std::vector<int> moves;
  std::int32_t column = bench.field(E::kColumn);
  for (int frame = 0; frame < 43; ++frame) {
    bench.run(Frame{0, kRight});
    if (bench.field(E::kColumn) != column) moves.push_back(frame);
    column = bench.field(E::kColumn);
  }
  EXPECT_EQ(moves, (std::vector<int>{0, 18, 24, 30, 36, 42}));
  // Frame 42 passed column 5, the row's last filled cell, and wrapped to column 1.
  EXPECT_EQ(bench.field(E::kColumn), 1);
  EXPECT_EQ(bench.field(E::kRememberedColumn), 1);
}

TEST(NameEditor, AcceptOpensThePromptAndDecideOnAcceptEndsTheEntry) {
  EditorBench bench;
  GuestRam& ram = bench.ram();
  // The name is still empty, so accept also stores the default name, which the check at the end of
  // the entry finds.
  bench.run(Frame{kAccept});
  const std::uint32_t editing = M::task(M::kEditingSlot);
  EXPECT_EQ(ram.load32(bench.prompt() + NamePromptObject::kOwner), 0u);
  EXPECT_EQ(ram.load32(bench.prompt() + NamePromptObject::kSlot), 0u);
  EXPECT_EQ(ram.load32(bench.prompt() + NamePromptObject::kTask), editing);
  EXPECT_EQ(ram.load32(M::kCursorPayload), 0u);
  // The editing task's word at 24 tells the two modes apart: 0x1858C8 while the prompt is open,
  // 0x185408 once editing has resumed after a cancel.
  EXPECT_EQ(ram.load32(editing + 24), 0x1858C8u);
  const auto shown = bench.machine().stand_ins.calls_of(M::kShowPointer);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].a0, 248u);
  EXPECT_EQ(shown[0].a1, 288u);

  // The prompt opened on option 1, so this toggle puts the pointer at option 0, height 260, and
  // the next one returns it to option 1, height 294.
  bench.run(Frame{kToggle});
  EXPECT_EQ(bench.pointer_y(), 260.0f);
  EXPECT_EQ(std::bit_cast<float>(ram.load32(NameInputWords::kPointerX)), 248.0f);
  bench.run(Frame{kToggle});
  EXPECT_EQ(bench.pointer_y(), 294.0f);
  // Down goes from option 1 to option 0, the one that accepts, so the decide after it ends the
  // entry.
  bench.run(Frame{kDown});
  bench.run(Frame{kDecide});
  // Opening the prompt plays nothing: the 4s belong to the two toggles and the down, the 2 to the
  // accepting decide.
  EXPECT_EQ(bench.calls_a0(M::kMenuSound), (std::vector<std::uint32_t>{4, 4, 4, 2}));
  EXPECT_EQ(bench.calls_a0(M::kHidePointer).size(), 1u);
  EXPECT_EQ(bench.calls_a0(M::kClearTextPage), (std::vector<std::uint32_t>{M::kManager}));
  // The end of the entry shows in several places: the editing and cursor tasks both have 1 in
  // their word at 4, the block's first word is 0, and the manager has its previous handler back.
  EXPECT_EQ(ram.load32(editing + 4), 1u);
  EXPECT_EQ(ram.load32(M::task(M::kCursorSlot) + 4), 1u);
  EXPECT_EQ(ram.load32(bench.machine().block()), 0u);
  EXPECT_EQ(ram.load32(M::kManager + 64), M::kPreviousHandler);
  EXPECT_EQ(bench.name(), chars({50, 51}));

  // The entry is over: the editor does nothing more.
  bench.input(Frame{kDecide});
  // The input was written just before this snapshot, so run stores the same values again and a
  // difference could come only from the editor.
  const ImageSnapshot after(ram);
  bench.run(Frame{kDecide});
  EXPECT_TRUE(after.matches(ram));
}

TEST(NameEditor, CancelInThePromptReturnsToEditing) {
  EditorBench bench;
  // Cancel returns even with the accept option selected.
  bench.run(std::vector<Frame>{{kAccept}, {kToggle}, {kCancel}});
  // The 4 is the toggle and the 3 the cancel. The entry goes on, so the text page is not cleared
  // and the block's first word stays 1.
  EXPECT_EQ(bench.calls_a0(M::kMenuSound), (std::vector<std::uint32_t>{4, 3}));
  EXPECT_TRUE(bench.calls_a0(M::kClearTextPage).empty());
  EXPECT_EQ(bench.ram().load32(M::kCursorPayload), 1u);
  EXPECT_EQ(bench.ram().load32(M::task(M::kEditingSlot) + 24), 0x185408u);
  EXPECT_EQ(bench.ram().load32(bench.machine().block()), 1u);
}

TEST(NameEditor, EachFrameRefreshesTheFontAndClearsThePayloadWords) {
  EditorBench bench;
  GuestRam& ram = bench.ram();
  // Five words start at 9. The frame must clear four of them, while the fifth, at 24, has to keep
  // its 9 and so shows that the clearing does not cover the whole payload.
  for (const std::uint32_t word : {12u, 16u, 20u, 288u, 24u})
    ram.store32(M::kEditingPayload + word, 9);
  bench.run(Frame{});
  const auto refreshes = bench.machine().translations.calls_to(M::kFontRefresh);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].a0, M::kFontObject);
  for (const std::uint32_t word : {12u, 16u, 20u, 288u}) {
    EXPECT_EQ(ram.load32(M::kEditingPayload + word), 0u) << word;
  }
  EXPECT_EQ(ram.load32(M::kEditingPayload + 24), 9u);
  for (const std::uint32_t pen : {M::kFirstPen, M::kSecondPen}) {
    EXPECT_EQ(ram.load8(pen + 28), 128u);
    EXPECT_EQ(ram.load8(pen + 30), 128u);
    EXPECT_EQ(ram.load8(pen + 32), 0u);
  }
}

TEST(NameEditor, WithThePadTakenOnlyThePointerActs) {
  EditorBench bench;
  // With 1 in this word the editor ignores the pad, so decide, next and a held right leave the
  // fields at zero.
  bench.ram().store32(0x1E497E0, 1);
  bench.run(Frame{kDecide | kNext, kRight});
  EXPECT_EQ(bench.fields(), Fields{});
  // Decide is pressed together with the click, yet a single character is added, because the click
  // alone counts. Row 1 has its heading in column 0, so column 2 holds c11.
  bench.run(Frame{kDecide, 0, 1 * 15 + 2, true});
  EXPECT_EQ(bench.fields(), (Fields{0, 0, 2, 1, 2, 1, 0, 0}));
  EXPECT_EQ(bench.name(), chars({11}));
}

TEST(NameEditor, EditorRoutinesAnswerAsTheGameExpects) {
  EditorBench bench;
  NameInputMachine& machine = bench.machine();
  SourceServices* services = bench.input(Frame{});
  // The two entries answer differently, 1 and 0, but both refresh the font, which gives two
  // refreshes in total.
  EXPECT_EQ(machine.call_entry(0x120C88, 0, M::kManager, services), 1u);
  EXPECT_EQ(machine.call_entry(0x11AC10, bench.editor(), 0, services), 0u);
  EXPECT_EQ(machine.translations.calls_to(M::kFontRefresh).size(), 2u);

  machine.call_entry(0x11B100, bench.editor(), NamkanCodes::character(3));
  // A code with no high byte adds nothing to the name but still advances the position, which is
  // therefore 2. The removal that follows empties the name and brings the position back to 0.
  machine.call_entry(0x11B100, bench.editor(), 0x41);
  EXPECT_EQ(bench.name(), chars({3}));
  EXPECT_EQ(bench.field(E::kNamePosition), 2);
  machine.call_entry(0x11B1B0, bench.editor());
  EXPECT_EQ(bench.name(), "");
  EXPECT_EQ(bench.field(E::kNamePosition), 0);

  // 8 is the answer when no direction is held and 1 the answer for down.
  EXPECT_EQ(machine.call_entry(0x11B930, bench.editor()), 8u);
  machine.ram.store16(0x1E41C68, kDown);
  EXPECT_EQ(machine.call_entry(0x11B930, bench.editor()), 1u);

  // The widget methods forward to the object's vtable slots with the arguments swapped.
  const std::uint32_t object = 0x200400;
  const std::uint32_t vtable = 0x200500;
  machine.ram.store32(object, vtable);
  machine.ram.store32(vtable + 76, 0x1B0000);
  machine.ram.store32(vtable + 88, 0x1B0010);
  // Different results for the two slots, 7 and 9, show that the first method goes through the slot
  // at 76 and the second through the one at 88.
  machine.stand_ins.returns(0x1B0000, 7).returns(0x1B0010, 9);
  EXPECT_EQ(machine.call_entry(0x120CB8, 0x33, object), 7u);
  EXPECT_EQ(machine.call_entry(0x120CE8, 0x33, object), 9u);
  const auto forwarded = machine.stand_ins.calls_of(0x1B0000);
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].a0, object);
  EXPECT_EQ(forwarded[0].a1, 0x33u);

  EXPECT_EQ(machine.call_entry(0x12EBF8, 0x44, 0x66), 0x55u);
  const auto nested = machine.translations.calls_to(0x12EBF8);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].a0, 0x44u);
  EXPECT_EQ(nested[0].a1, 0x66u);
  EXPECT_EQ(nested[0].a2, 0u);

  EXPECT_TRUE(is_name_input_entry(0x11B930));
  EXPECT_FALSE(is_name_input_entry(0x11B934));
  // An address four bytes past a known entry is refused with an exception, where
  // is_name_input_entry simply answers false.
  EXPECT_EQ(outcome_of([&] { machine.call_entry(0x11B934); }),
            refusal<std::invalid_argument>(kUnknownNameRoutineMessage));
}

TEST(NameEditor, DispatcherNameEditorHookRunsTheEditor) {
  EditorBench bench;
  NameInputMachine& machine = bench.machine();
  SourceServices* services = bench.input(Frame{kCancel});
  bench.write_name(chars({1, 2}));
  GuestTransaction transaction(machine.ram);
  // Runs the editor through the service with the dispatcher instead of call_entry. The cancel
  // press takes c2 off the name, which shows that the frame reached the editor.
  EXPECT_EQ(machine.service.run_name_input_entry(machine.dispatcher, machine.ram, 0x11AC10,
                                                 bench.editor(), 0, services),
            0u);
  transaction.commit();
  EXPECT_EQ(bench.name(), chars({1}));
}

// The cursor's moves from a set position: top row, row within the page, column, remembered
// column; with the last direction none, so the held direction moves at once.
TEST(NameGridCursor, HeldDirectionsMoveTheCursor) {
  // code is the routine's answer: 0 up, 1 down, 2 left, 3 right, 4 up and left, 5 down and left, 6
  // up and right, 7 down and right, 8 none.
  struct Case {
    const char* name;
    Fields start;
    std::uint16_t held;
    Fields end;
    std::uint64_t code;
  };
  // Going up from row 4 with column 12 remembered lands in row 3, whose last filled cell is in
  // column 3, so the column becomes 3 while 12 stays remembered. In column 0 the vertical moves go
  // from heading to heading: down from row 2 leads to row 4, shown as top 2 and page row 2, as row
  // 3 has none. Down from the last heading, in row 11, leads to row 0, where column 0 is empty and
  // the cursor ends in column 5.
  const std::vector<Case> cases = {
      {"right past the last filled cell wraps to column 1",
       {0, 0, 5, 0, 5},
       kRight,
       {0, 0, 1, 0, 1},
       3},
      {"left from column 1 wraps to the last filled cell",
       {0, 0, 1, 0, 1},
       kLeft,
       {0, 0, 5, 0, 5},
       2},
      {"up on the first row wraps to the last page", {0, 0, 3, 0, 3}, kUp, {0, 4, 3, 7, 3}, 0},
      {"down on the last row wraps to page 0", {0, 4, 3, 7, 3}, kDown, {0, 0, 3, 0, 3}, 1},
      {"down from row 7 scrolls by one row", {0, 0, 2, 7, 2}, kDown, {0, 1, 2, 7, 2}, 1},
      {"up takes the remembered column and snaps back", {0, 0, 3, 4, 12}, kUp, {0, 0, 3, 3, 12}, 0},
      {"up and down together give up", {0, 0, 3, 2, 3}, kUp | kDown, {0, 0, 3, 1, 3}, 0},
      {"up and left give 4", {0, 0, 4, 2, 4}, kUp | kLeft, {0, 0, 3, 1, 3}, 4},
      {"down and right give 7", {0, 0, 5, 0, 5}, kDown | kRight, {0, 0, 1, 1, 1}, 7},
      {"down and left give 5", {0, 0, 3, 0, 3}, kDown | kLeft, {0, 0, 2, 1, 2}, 5},
      {"up and right give 6", {0, 0, 3, 2, 3}, kUp | kRight, {0, 0, 4, 1, 4}, 6},
      {"down on a heading jumps to the next heading", {0, 0, 0, 1, 0}, kDown, {0, 1, 0, 1, 0}, 1},
      {"down on a heading skips a row without one", {0, 0, 0, 2, 0}, kDown, {0, 2, 0, 2, 0}, 1},
      {"down on a heading near the end clamps the page",
       {0, 4, 0, 0, 0},
       kDown,
       {0, 4, 0, 1, 0},
       1},
      {"down on the last heading goes to the first row",
       {0, 4, 0, 7, 0},
       kDown,
       {0, 0, 5, 0, 0},
       1},
      {"up on a heading with one above", {0, 0, 0, 2, 0}, kUp, {0, 0, 0, 1, 0}, 0},
      {"up on the first heading goes to the last", {0, 0, 0, 1, 0}, kUp, {0, 4, 0, 7, 0}, 0},
      {"nothing held", {0, 0, 3, 2, 3}, 0, {0, 0, 3, 2, 3}, 8},
  };
  for (const Case& c : cases) {
    EditorBench bench;
    bench.set(E::kTopRow, c.start.top);
    bench.set(E::kPageRow, c.start.page_row);
    bench.set(E::kColumn, c.start.column);
    bench.set(E::kRememberedColumn, c.start.remembered);
    bench.set(E::kLastDirection, 8);
    bench.input(Frame{0, c.held});
    GuestTransaction transaction(bench.ram());
    EXPECT_EQ(bench.machine().call_entry(0x11B930, bench.editor()), c.code) << c.name;
    transaction.commit();
    EXPECT_EQ(bench.fields(), c.end) << c.name;
  }
}

TEST(NameGridCursor, SnapSearchesTheRowInEitherDirection) {
  EditorBench bench;
  // The snap routine takes its arguments from this frame's registers, the editor in a0 and the
  // mode in a1, and leaves its result in the editor's column field.
  ChartPortFrame frame(bench.ram());
  const auto snap = [&](std::int32_t page_row, std::int32_t column, std::uint32_t mode) {
    bench.set(E::kPageRow, page_row);
    bench.set(E::kColumn, column);
    frame.set_word(PortRegister::kA0, bench.editor());
    frame.set_word(PortRegister::kA1, mode);
    snap_name_column(frame);
    return bench.field(E::kColumn);
  };
  // Row 3 is filled in columns 1 to 3. From column 9, mode 3 goes back to column 3 and mode 0 ends
  // at column 1, the row's first filled cell. A column that is already filled is kept.
  EXPECT_EQ(snap(3, 9, 3), 3);
  EXPECT_EQ(snap(3, 9, 0), 1);
  EXPECT_EQ(snap(3, 2, 3), 2);
  // A group with a row of no filled cell: -1 backward, 15 forward.
  GuestRam& ram = bench.ram();
  const std::uint32_t rows = ram.load32(ram.load32(bench.editor() + E::kGroupTable) + 4);
  for (std::int32_t column = 0; column < 15; ++column) {
    ram.store8(NameGridRow::attribute(rows, 5, column), ' ');
  }
  // Both results lie one step outside columns 0 to 14, on the side where the search ran off the
  // row, so a caller can tell that nothing was found.
  EXPECT_EQ(snap(5, 4, 3), -1);
  EXPECT_EQ(snap(5, 4, 1), 15);
}

// Each refusal leaves guest memory as it was once the frame's transaction is rolled back.
TEST(NameEditor, RefusalsRollBackToTheSameImage) {
  using Action = std::function<void(EditorBench&)>;
  // The frame is captured by value because the returned action runs later, when the parameter no
  // longer exists. Its input is written while the transaction is open, so the rollback removes
  // that as well.
  const auto frame_of = [](Frame frame) {
    return [frame](EditorBench& bench) {
      bench.machine().call_entry(0x11AC10, bench.editor(), 0, bench.input(frame));
    };
  };
  // prepare breaks a value before the snapshot, so the broken value belongs to the image that must
  // come back. act then runs inside the transaction.
  struct Case {
    const char* name;
    Action prepare;
    Action act;
    font_testing::Outcome outcome;
  };
  // Group 0 has 12 rows, so top 10 and page row 5 point at row 15. The code 0x8200 has a high byte
  // but a zero low byte. The two table cases replace the entries for codes 3 and 1, which the held
  // right and down then select. Groups run from 0 to 10, so 11 is the first one beyond the count.
  const std::vector<Case> cases = {
      {"decide beyond column 14", [](EditorBench& b) { b.set(E::kColumn, 15); },
       frame_of({kDecide}), refusal<std::runtime_error>(kCursorOutsideGridMessage)},
      {"decide below the group's rows",
       [](EditorBench& b) {
         b.set(E::kTopRow, 10);
         b.set(E::kPageRow, 5);
       },
       frame_of({kDecide}), refusal<std::runtime_error>(kCursorOutsideGridMessage)},
      {"a lone lead byte", [](EditorBench&) {},
       [](EditorBench& b) { b.machine().call_entry(0x11B100, b.editor(), 0x8200); },
       refusal<std::runtime_error>(kNameByteCountMessage)},
      {"a jump table entry of no move",
       [](EditorBench& b) { b.ram().store32(0x22A558 + 4 * 3, 0x11B9F0); }, frame_of({0, kRight}),
       refusal<std::runtime_error>(kDirectionTableMessage)},
      {"a vertical table entry of no move",
       [](EditorBench& b) { b.ram().store32(0x22A578 + 4 * 1, 0x11B988); }, frame_of({0, kDown}),
       refusal<std::runtime_error>(kDirectionTableMessage)},
      {"name slot 5", [](EditorBench& b) { b.set(E::kSlot, 5); }, frame_of({0, 0, 4, true}),
       refusal<std::out_of_range>(kArgumentSlotMessage)},
      {"an input owner", [](EditorBench& b) { b.set(E::kInputOwner, 0x1600F8); }, frame_of({}),
       refusal<std::runtime_error>(kPrivateInputOwnerMessage)},
      {"another editor through 0x11AC10", [](EditorBench&) {},
       [](EditorBench& b) { b.machine().call_entry(0x11AC10, b.editor() + 4); },
       refusal<std::runtime_error>(kAnotherNameEditorMessage)},
      {"the answer keyboard through 0x120C88",
       [](EditorBench& b) {
         b.ram().store32(b.machine().block() + 8, b.ram().load32(NameInputWords::kKeyboardB));
       },
       [](EditorBench& b) { b.machine().call_entry(0x120C88, 0, M::kManager); },
       refusal<std::runtime_error>(kAnswerKeyboardHandlerMessage)},
      {"a group beyond the count", [](EditorBench& b) { b.set(E::kGroup, 11); },
       frame_of({0, 0, 4, true}), refusal<std::runtime_error>(kInvalidGridGroupMessage)},
  };
  for (const Case& c : cases) {
    EditorBench bench;
    bench.write_name(chars({1}));
    c.prepare(bench);
    // Puts an idle frame into the input words before the snapshot, which the actions that bring no
    // frame of their own then run with.
    bench.input(Frame{});
    const ImageSnapshot before(bench.ram());
    GuestTransaction transaction(bench.ram());
    // outcome_of catches the refusal, so the transaction is still open afterwards and holds
    // whatever was written before the failure. The explicit rollback has to undo exactly that.
    EXPECT_EQ(outcome_of([&] { c.act(bench); }), c.outcome) << c.name;
    transaction.rollback();
    EXPECT_TRUE(before.matches(bench.ram())) << c.name;
  }
}

}  // namespace
}  // namespace hq7
