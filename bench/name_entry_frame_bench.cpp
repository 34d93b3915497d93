// One frame of the answer list's editor in a running game: a di4 session of the product's runtime
// on the synthetic disc, its name entry page run up to the answer list with two characters typed,
// then the editor frame (0x11AC10) through the product dispatcher: the input step with its eight-
// way cursor move and its random draw, the glyph lists emptied, the 90 cells of the grid (the
// blank ones skipped), the cursor box moved and the name line's mark, typed characters and
// fillers, each glyph inserted by the font routines. Each frame runs in a guest transaction that
// is rolled back, so every one starts from the same state. The bar is 5% of the 16.67 ms frame
// (833 us); the cost per inserted glyph is reported, beside a floor that inserts the same glyphs
// at the same places with the same font routines, called straight.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/name_entry_executable.h"
#include "fixtures/name_entry_page.h"
#include "guest/font_records.h"
#include "guest/guest_memory.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "text/name_input_records.h"

namespace {

using hq7::fixtures::NameEntryExecutable;

constexpr std::uint32_t kEditorFrame = 0x11AC10;
constexpr std::uint32_t kClearLists = 0x16A830;
constexpr std::uint32_t kPen = 0x16A950;
constexpr std::uint32_t kInsert = 0x16B498;
// The name entry object's input calls the editor frame; a grid character places and inserts.
constexpr std::uint32_t kFrameSite = 0x120CA0;
constexpr std::uint32_t kPenSite = 0x11AE40;
constexpr std::uint32_t kInsertSite = 0x11AE4C;
constexpr std::uint16_t kDecide = 0x2000;
constexpr std::uint16_t kFinish = 0x1000;

hq7::ChoiceInput buttons(std::uint16_t pad) {
  hq7::ChoiceInput input;
  input.buttons = pad;
  return input;
}

hq7::ChoiceInput grid(std::int32_t cell) {
  hq7::ChoiceInput input;
  input.grid_index = cell;
  input.grid_click = true;
  return input;
}

// The game with the answer list open and two characters typed.
struct AnswerListGame {
  AnswerListGame() {
    const hq7::SessionRuntime& runtime = hq7::fixtures::product_disc_runtime();
    static hq7::fixtures::GameSessionHost host(hq7::runtime_engine(runtime),
                                               hq7::fixtures::name_entry_page_options());
    dispatcher = &runtime.dispatcher();
    game = host.build("di4");
    for (int i = 0; i < 8; ++i) game->advance(hq7::ChoiceInput{});
    game->advance(buttons(kDecide));
    for (int i = 0; i < 4; ++i) game->advance(hq7::ChoiceInput{});
    game->advance(buttons(kDecide));
    game->advance(hq7::ChoiceInput{});
    game->advance(buttons(kFinish));
    game->advance(hq7::ChoiceInput{});
    for (const std::int32_t cell : {46, 47}) {
      game->advance(grid(cell));
      game->advance(hq7::ChoiceInput{});
    }
    hq7::GuestRam& ram = game->guest();
    const std::uint32_t manager = ram.load32(hq7::kManagerAddressWord);
    font = ram.load32(manager + hq7::NameInputManager::kFontObject);
    const std::uint32_t block = ram.load32(manager + hq7::NameInputManager::kBlock);
    editor = ram.load32(block + hq7::NameInputBlock::kEditor);
    ready = ram.load32(block + hq7::NameInputBlock::kActive) != 0 &&
            editor == ram.load32(hq7::NameInputWords::kKeyboardC);
  }

  std::uint32_t glyphs() {
    hq7::GuestRam& ram = game->guest();
    const std::uint32_t list = ram.load32(font + hq7::FontObject::kFirstList);
    return ram.load32(ram.load32(list + hq7::GlyphList::kPool) + hq7::GlyphPool::kUsed);
  }

  const hq7::GuestCallDispatcher* dispatcher = nullptr;
  std::unique_ptr<hq7::ProjectGame> game;
  std::uint32_t font = 0;
  std::uint32_t editor = 0;
  bool ready = false;
};

// A run of the product dispatcher on the game's memory with the budget of the main loop, inside
// which the game runs the editor frame.
struct FrameRun {
  explicit FrameRun(AnswerListGame& list)
      : hand(list.game->guest(), *list.dispatcher, {hq7::kScratchpadBase, hq7::kScratchpadStackTop},
             true) {
    hand.memory.branch_budget = hq7::kMainLoopBranchBudget;
    hand.memory.services = &services;
  }
  void call(std::uint32_t target, std::uint32_t site, std::uint32_t a0, std::uint32_t a1 = 0,
            std::uint32_t a2 = 0) {
    hand.context.set_w(hq7::kA0, a0);
    hand.context.set_w(hq7::kA1, a1);
    hand.context.set_w(hq7::kA2, a2);
    hand.call(target, site);
  }

  hq7::SourceServices services;
  hq7::fixtures::HandRun hand;
};

void report_glyphs(benchmark::State& state, std::uint32_t glyphs) {
  state.counters["glyphs"] = glyphs;
  state.counters["per_glyph"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * glyphs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AnswerEditorFrame(benchmark::State& state) {
  AnswerListGame list;
  if (!list.ready) return state.SkipWithError("the answer list did not open");
  hq7::GuestRam& ram = list.game->guest();
  std::uint32_t glyphs = 0;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    FrameRun run(list);
    run.call(kEditorFrame, kFrameSite, list.editor);
    glyphs = list.glyphs();
  }
  if (glyphs < 80) state.SkipWithError("the frame drew too few glyphs");
  report_glyphs(state, glyphs);
}
BENCHMARK(BM_AnswerEditorFrame)->Unit(benchmark::kMicrosecond);

// The floor: the lists emptied, then each glyph of the frame placed and inserted by the font
// routines the editor calls: the grid's non-blank cells, the name line's mark, its two typed
// characters and its four fillers.
void BM_AnswerEditorFrameFloor(benchmark::State& state) {
  AnswerListGame list;
  if (!list.ready) return state.SkipWithError("the answer list did not open");
  hq7::GuestRam& ram = list.game->guest();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  std::vector<std::uint32_t> codes;
  for (std::uint32_t r = 0; r < 6; ++r) {
    for (std::uint32_t c = 0; c < 15; ++c) {
      if (NameEntryExecutable::blank(r, c)) continue;
      places.emplace_back(80 + 32 * c, 104 + 32 * r);
      codes.push_back(NameEntryExecutable::character(r, c));
    }
  }
  places.emplace_back(352 + 2 * 32, 34);
  codes.push_back(0x8151);
  for (std::uint32_t i = 0; i < 6; ++i) {
    places.emplace_back(352 + 32 * i, 32);
    codes.push_back(i < 2 ? NameEntryExecutable::character(3, 1 + i) : 0x8196);
  }
  std::uint32_t glyphs = 0;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    FrameRun run(list);
    run.call(kClearLists, kFrameSite, list.font);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      run.call(kPen, kPenSite, list.font, places[i].first, places[i].second);
      run.call(kInsert, kInsertSite, list.font, codes[i]);
    }
    glyphs = list.glyphs();
  }
  if (glyphs != codes.size()) state.SkipWithError("the floor inserted other glyphs");
  report_glyphs(state, glyphs);
}
BENCHMARK(BM_AnswerEditorFrameFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
