// The cell panels frame by frame through the product runtime over the synthetic game disc: the
// memory panel opened by the game's own routines (set-up, entries and show), the culprit panel by
// the actor selection's show; the state and file words and the resident slots as each frame
// leaves them, nothing drawn until the panel's file is resident, the sprites and their cells on
// a drawn frame, the result and finished words one frame after the decision, and the script
// carried to the chosen entry once the panel has faded out.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/cell_panel_data.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/opening_page_session.h"
#include "fixtures/panel_file_builder.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/actor_selection_record.h"
#include "guest/cursor_sprite.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/memory_panel.h"
#include "guest/nested_guest_call.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/panel_files.h"

namespace hq7 {
namespace {

using D = fixtures::CellPanelData;

// Guest memory that no record of the session uses: the test's names and lists.
constexpr std::uint32_t kTexts = 0x1F60000;
constexpr std::uint32_t kPanelFileWord = 0x2387AC;

class CellPanelSession : public testing::Test {
 protected:
  CellPanelSession() : game_(fixtures::opening_page_host().build("di4")) {}

  GuestRam& ram() { return game_->guest(); }
  std::uint32_t w(std::uint32_t address) { return ram().load32(address); }
  std::uint32_t manager() { return w(kManagerAddressWord); }

  // A call of entry by native code, with a0 to a3, on a nesting level's stack.
  std::uint64_t call(std::uint32_t entry, std::vector<std::uint32_t> args) {
    GuestTransaction transaction(ram());
    SourceServices services;
    services.media_backend = &game_->media_backend();
    args.resize(4, 0);
    const std::uint64_t v0 = NestedGuestCall(fixtures::session_test_runtime().dispatcher(), ram(),
                                             entry, args[0], args[1], args[2], args[3], &services);
    transaction.commit();
    return v0;
  }
  std::uint32_t text(const std::string& value) {
    const std::uint32_t at = next_text_;
    GuestTransaction transaction(ram());
    fixtures::write_guest_text(ram(), at, value);
    transaction.commit();
    next_text_ += static_cast<std::uint32_t>(value.size() + 8) & ~3u;
    return at;
  }
  GameFrame frame(std::uint16_t buttons = 0) {
    ChoiceInput input;
    input.buttons = buttons;
    return game_->advance(input);
  }

  std::string guest_text(std::uint32_t address) {
    std::string value;
    while (const std::uint8_t c = ram().load8(address + static_cast<std::uint32_t>(value.size()))) {
      value.push_back(static_cast<char>(c));
    }
    return value;
  }
  std::string slot_name(std::uint32_t slot) {
    return guest_text(ResidentPanelFiles::slot(slot) + ResidentPanelFiles::kName);
  }

  std::unique_ptr<ProjectGame> game_;
  std::uint32_t next_text_ = kTexts;
};

// The words of a cell panel's frame.
struct PanelFrame {
  std::uint32_t state;
  std::uint32_t level;
  std::uint32_t sprites;
  std::int32_t cursor;
  std::uint32_t result;
  std::uint32_t finished;
  friend bool operator==(const PanelFrame&, const PanelFrame&) = default;
};
std::ostream& operator<<(std::ostream& out, const PanelFrame& f) {
  return out << "{state " << std::hex << f.state << std::dec << ", level " << f.level
             << ", sprites " << f.sprites << ", cursor " << f.cursor << ", result "
             << static_cast<std::int32_t>(f.result) << ", finished " << f.finished << "}";
}

// The culprit panel opened by the actor selection's registration of its cells (0x135B50 from the
// show 0x1196B8): entered with its file resident in slot 0 and the four portrait slots reserved;
// fading in over four frames, then the cursor; every drawn cell's sprite carries its cell, the
// empty cell none; the portrait of the focused cell loaded into a portrait slot and current the
// frame after; a confirm's result stored one frame later, the panel left after the fade-out and the
// finished word set one frame after that.
TEST_F(CellPanelSession, CulpritPanelRunsFrameByFrameFromTheSelectionsRegistration) {
  // The cell codes of 0x135B50: 76 a candidate with its own picture, 68 one with a substitute,
  // anything else an empty cell.
  const std::vector<std::uint32_t> codes = {76, 76, 76, 76, 76, 0, 76, 76, 76, 76, 68, 76, 76, 76};
  const std::uint32_t list = kTexts + 0x800;
  const std::uint32_t result = kTexts + 0x900;
  const std::uint32_t finished = kTexts + 0x904;
  {
    GuestTransaction transaction(ram());
    for (std::uint32_t i = 0; i < codes.size(); ++i) ram().store32(list + 4 * i, codes[i]);
    ram().store32(result, 0x55);
    transaction.commit();
  }
  call(0x135B50, {14, list, finished, result});
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kCulpritDescriptor);
  EXPECT_EQ(w(kPanelFileWord), D::kCulpritFileName);
  EXPECT_EQ(slot_name(0), D::kCulpritFile);
  for (std::uint32_t s = 0; s < 4; ++s) {
    EXPECT_EQ(slot_name(s + 1), "xxpnh" + std::to_string(s) + ".dum");
    EXPECT_EQ(guest_text(0x23E7A4 + 68 * s), "xxpnh" + std::to_string(s) + ".dum");
  }

  const auto words = [&] {
    return PanelFrame{w(FrameRunnerWords::kPanelStateWord),
                      w(0x2365F8),
                      w(PanelSpriteWords::kCount),
                      panel_cursor_cell(ram()),
                      w(result),
                      w(finished)};
  };
  const std::uint32_t culprit = D::kCulpritDescriptor;
  // 13 cells and the caption; from the third frame the first portrait beside them, and two frames
  // after the step right the second (requested, loaded, then current and drawn).
  const std::vector<std::pair<std::uint16_t, PanelFrame>> frames = {
      {0, {culprit, 32, 14, -1, 0x55, 0}},
      {0x2000, {culprit, 64, 14, -1, 0x55, 0}},
      {0, {culprit, 96, 15, -1, 0x55, 0}},
      {0, {culprit, 128, 15, 0, 0x55, 0}},
      {0x20, {culprit, 128, 15, 1, 0x55, 0}},
      {0, {culprit, 128, 15, 1, 0x55, 0}},
      {0, {culprit, 128, 16, 1, 0x55, 0}},
      {0x2000, {culprit, 128, 16, -1, 0x55, 0}},
      {0, {culprit, 96, 16, -1, 1, 0}},
      {0, {culprit, 64, 16, -1, 1, 0}},
      {0, {culprit, 32, 16, -1, 1, 0}},
      {0, {0, 0, 0, -1, 1, 0}},
      {0, {0, 0, 0, -1, 1, 1}},
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    frame(frames[f].first);
    EXPECT_EQ(words(), frames[f].second) << "frame " << f;
    if (f == 3) {
      // The drawn frame: each cell's sprite has its cell, the caption none.
      std::vector<std::uint32_t> cells;
      for (std::uint32_t i = 0; i < w(PanelSpriteWords::kCount); ++i) {
        cells.push_back(w(PanelSprite::at(i) + PanelSprite::kCell));
      }
      const std::vector<std::uint32_t> expected = {0, 1,  2,  3,  4,  6,          7,         8,
                                                   9, 10, 11, 12, 13, 0xFFFFFFFF, 0xFFFFFFFF};
      EXPECT_EQ(cells, expected);
      const std::vector<std::uint32_t> offsets =
          fixtures::SyntheticPanelFiles::builder(D::kCulpritFile).offsets();
      EXPECT_EQ(w(PanelSprite::at(0) + PanelSprite::kTexture),
                ResidentPanelFiles::data(0) + offsets[0]);
      // The caption's sprite, drawn last (after the portrait), shows the caption's own picture,
      // found by its name.
      EXPECT_EQ(w(PanelSprite::at(14) + PanelSprite::kTexture),
                ResidentPanelFiles::data(0) + offsets[1]);
      EXPECT_EQ(panel_sprite_at(ram(), 288, 176), 6);
      EXPECT_EQ(panel_sprite_at(ram(), 48 + 96 + 48, 32 + 96 + 48), -1);  // cell 5, empty
      EXPECT_EQ(panel_sprite_at(ram(), 20, 20), -1);
      // The portrait of cell 0 is current, loaded into the first free slot.
      EXPECT_EQ(w(0x2387B8), 0u);
      EXPECT_EQ(guest_text(0x23E7A4), D::portrait_file(0));
    }
  }
  EXPECT_EQ(w(0x2387B8), 1u);
}

// The memory panel opened by its show's registration (0x135BF8 from the show 0x1192C8) over the
// manager's memory panel: the file of the list's first entry that is not 99 requested into slot 0
// and named by the file word; each entry drawn twice (its picture with its entry, the overlay
// without), the two pictures after them, from the file's data at 0, 0x109000 and 0xF0000; the
// cursor cell and the entry under the pointer on a drawn frame; a step right, the focus callback
// run by the next frame's input step; a confirm, its result stored one frame later, the panel
// left after the fade-out, the finished word set a frame after that, the cursor kept.
TEST_F(CellPanelSession, MemoryPanelRunsFrameByFrameFromTheShowsRegistration) {
  const std::uint32_t panel = w(manager() + ManagerRecord::kPanelRecord);
  const std::uint32_t start = text("start");
  call(0x119270, {panel, 5, 0, start});
  const std::uint32_t list = kTexts + 0x800;
  const std::uint32_t result = kTexts + 0x900;
  const std::uint32_t finished = kTexts + 0x904;
  {
    GuestTransaction transaction(ram());
    for (std::uint32_t i = 0; i < 5; ++i) {
      const std::uint32_t entry = panel + MemoryPanel::entry(i);
      ram().store32(entry + MemoryPanel::kEntryFirstNumber, 0);
      ram().store32(entry + MemoryPanel::kEntryFirstString, start);
      ram().store32(entry + MemoryPanel::kEntrySecondNumber, 0);
      ram().store32(entry + MemoryPanel::kEntrySecondString, start);
      ram().store32(list + 4 * i, i == 0 ? 99 : 2);
    }
    // The panel's cursor from an earlier opening: on entry 1.
    ram().store32(0x23676C, 1);
    transaction.commit();
  }
  call(0x135BF8, {5, list, finished, result});
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kMemoryDescriptor);
  EXPECT_EQ(guest_text(w(kPanelFileWord)), D::memory_file(2));
  EXPECT_EQ(slot_name(0), D::memory_file(2));
  EXPECT_EQ(w(0x23678C), 2u);

  const auto words = [&] {
    return PanelFrame{w(FrameRunnerWords::kPanelStateWord),
                      w(0x236734),
                      w(PanelSpriteWords::kCount),
                      panel_cursor_cell(ram()),
                      w(result),
                      w(finished)};
  };
  const std::uint32_t memory = D::kMemoryDescriptor;
  // Entries 1 to 4 twice and the two pictures.
  const std::vector<std::pair<std::uint16_t, PanelFrame>> frames = {
      {0, {memory, 32, 10, -1, 0, 0}},
      {0x20, {memory, 64, 10, -1, 0, 0}},
      {0, {memory, 96, 10, -1, 0, 0}},
      {0, {memory, 128, 10, 1, 0, 0}},
      {0x20, {memory, 128, 10, 2, 0, 0}},
      {0, {memory, 128, 10, 2, 0, 0}},
      {0x2000, {memory, 128, 10, -1, 0, 0}},
      {0, {memory, 96, 10, -1, 2, 0}},
      {0, {memory, 64, 10, -1, 2, 0}},
      {0, {memory, 32, 10, -1, 2, 0}},
      {0, {0, 0, 0, -1, 2, 0}},
      {0, {0, 0, 0, -1, 2, 1}},
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    frame(frames[f].first);
    EXPECT_EQ(words(), frames[f].second) << "frame " << f;
    if (f == 3) {
      std::vector<std::uint32_t> cells;
      std::vector<std::uint32_t> textures;
      for (std::uint32_t i = 0; i < w(PanelSpriteWords::kCount); ++i) {
        cells.push_back(w(PanelSprite::at(i) + PanelSprite::kCell));
        textures.push_back(w(PanelSprite::at(i) + PanelSprite::kTexture) -
                           ResidentPanelFiles::data(0));
      }
      constexpr std::uint32_t kNone = 0xFFFFFFFF;
      EXPECT_EQ(cells,
                (std::vector<std::uint32_t>{1, kNone, 2, kNone, 3, kNone, 4, kNone, kNone, kNone}));
      EXPECT_EQ(textures, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x109000, 0xF0000}));
      // Five entries: centred by half a row (20 field lines).
      EXPECT_EQ(panel_sprite_at(ram(), 64 + 2 * 128 + 64, (20 + 24 + 20) * 2), 2);
      EXPECT_EQ(panel_sprite_at(ram(), 64 + 64, (20 + 24 + 20) * 2), -1);  // entry 0, 99
    }
  }
  EXPECT_EQ(w(0x23676C), 2u);
  EXPECT_EQ(w(0x236770), 0u);
}

// A pointer selection installed as the game's context: each frame with a direction held moves
// cursor block 3 by the integer part of the smoothed step, which grows as the speed does; a
// confirm with no hot-spot under the pointer takes target 9: the pointer hidden, the saved
// context back and the script moved to target 9's label.
TEST_F(CellPanelSession, APointerSelectionStepsCursorBlockThreeAndConfirmsToTargetNine) {
  const std::uint32_t record = w(manager() + ManagerRecord::kPanelBlock);
  ASSERT_NE(record, 0u);
  const std::uint32_t saved = w(manager() + ManagerRecord::kModeObject);
  const std::uint32_t names = kTexts + 0x400;
  const std::uint32_t mark = CursorSprite::at(CursorSprite::kSelectionMark);
  const std::string target_nine = fixtures::menu_jump_labels("di4").front();
  {
    GuestTransaction transaction(ram());
    fixtures::fill_pointer_selection(ram(), {record, saved, names});
    ram().store32(fixtures::kNoHotSpotValueWord, 0xFFFFFFFF);
    for (std::uint32_t i = 0; i < 10; ++i) {
      fixtures::write_guest_text(ram(), names + 16 * i, i == 9 ? target_nine : "start");
      ram().store32(record + 40 + 8 * i, 0);
    }
    // The selection's pointer as the code that shows it leaves it: 32 pixels square at (100, 80).
    ram().store32(mark + CursorSprite::kShown, 1);
    ram().store32(mark + CursorSprite::kWidth, 32);
    ram().store32(mark + CursorSprite::kHeight, 32);
    ram().store32(mark + CursorSprite::kTargetX, 0x42C80000);
    ram().store32(mark + CursorSprite::kTargetY, 0x42A00000);
    transaction.commit();
  }
  const std::uint32_t object = static_cast<std::uint32_t>(call(0x1210E0, {}));
  call(0x1114F0, {manager(), object});
  ASSERT_EQ(w(manager() + ManagerRecord::kModeObject), object);
  const std::uint32_t script = w(manager() + ManagerRecord::kScriptData);
  const std::uint32_t label = w(script + ScriptDataRecord::kCurrentLabel);

  // Right held: smoothed steps 1.0, 1.75, 2.5 and 3.3125 at speeds 2.5, 3.25, 4.125 and 5.0625.
  std::vector<std::uint32_t> xs;
  std::vector<std::uint32_t> speeds;
  for (int f = 0; f < 4; ++f) {
    frame(0x20);
    xs.push_back(w(mark + CursorSprite::kTargetX));
    speeds.push_back(w(record + 8));
  }
  // 101, 102, 104 and 107.
  EXPECT_EQ(xs, (std::vector<std::uint32_t>{0x42CA0000, 0x42CC0000, 0x42D00000, 0x42D60000}));
  EXPECT_EQ(speeds, (std::vector<std::uint32_t>{0x40200000, 0x40500000, 0x40840000, 0x40A20000}));
  EXPECT_EQ(w(mark + CursorSprite::kTargetY), 0x42A00000u);

  frame(0x2000);
  EXPECT_EQ(w(manager() + ManagerRecord::kModeObject), saved);
  EXPECT_EQ(w(mark + CursorSprite::kShown), 0u);
  EXPECT_NE(w(script + ScriptDataRecord::kCurrentLabel), label);
}

}  // namespace
}  // namespace hq7
