// One drawn frame of each cell panel through the product's draw step, in a session of the
// product runtime over the synthetic game disc: the culprit panel with its 14 cells and three
// portraits shown, the memory panel with 12 entries, each faded in; the translated update routine
// with its packet calls, the texture and sprite hooks and the resident file look-ups, inside the
// frame's transaction (rolled back, so every iteration draws the same frame). The floor stores
// the same packet words and sprite records straight into guest memory. The bar is 3% of the
// 16.67 ms frame each (frame_share_percent).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fixtures/cell_panel_data.h"
#include "fixtures/game_session_host.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/opening_page_session.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/memory_panel.h"
#include "guest/nested_guest_call.h"
#include "session/project_game.h"
#include "text/panel_files.h"

namespace {

using hq7::GuestRam;

constexpr double kFrameNanoseconds = 16'666'667.0;
constexpr std::uint32_t kLists = 0x1F60800;
constexpr std::uint32_t kResult = 0x1F60900;
constexpr std::uint32_t kFinished = 0x1F60904;
constexpr std::uint32_t kPackets = 0x1AA0000;
constexpr std::uint32_t kStart = 0x1F60000;

void frame_share(benchmark::State& state) {
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameNanoseconds * 1e-9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A session with a cell panel up and faded in.
struct PanelSession {
  explicit PanelSession(bool culprit) : game(host().build("di4")) {
    services.media_backend = &game->media_backend();
    GuestRam& ram = game->guest();
    {
      hq7::GuestTransaction transaction(ram);
      for (std::uint32_t i = 0; i < 14; ++i) ram.store32(kLists + 4 * i, culprit ? 76 : i % 6);
      transaction.commit();
    }
    if (!culprit) {
      // The manager's memory panel, whose entries' text the focus callback shows.
      const std::uint32_t panel =
          ram.load32(ram.load32(hq7::kManagerAddressWord) + hq7::ManagerRecord::kPanelRecord);
      {
        hq7::GuestTransaction transaction(ram);
        hq7::fixtures::write_guest_text(ram, kStart, "start");
        transaction.commit();
      }
      call(0x119270, {panel, 12, 0, kStart});
      hq7::GuestTransaction transaction(ram);
      for (std::uint32_t i = 0; i < 12; ++i) {
        const std::uint32_t entry = panel + hq7::MemoryPanel::entry(i);
        ram.store32(entry + hq7::MemoryPanel::kEntryFirstNumber, 0);
        ram.store32(entry + hq7::MemoryPanel::kEntryFirstString, kStart);
        ram.store32(entry + hq7::MemoryPanel::kEntrySecondNumber, 0);
        ram.store32(entry + hq7::MemoryPanel::kEntrySecondString, kStart);
      }
      transaction.commit();
    }
    call(culprit ? 0x135B50 : 0x135BF8, {culprit ? 14u : 12u, kLists, kFinished, kResult});
    // Faded in; the culprit panel's cursor over cells 0, 1 and 2, so that three portraits show.
    const std::vector<std::uint16_t> buttons =
        culprit ? std::vector<std::uint16_t>{0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0x20, 0, 0, 0}
                : std::vector<std::uint16_t>{0, 0, 0, 0, 0};
    for (const std::uint16_t pressed : buttons) {
      hq7::ChoiceInput input;
      input.buttons = pressed;
      game->advance(input);
    }
  }
  static hq7::fixtures::GameSessionHost& host() { return hq7::fixtures::opening_page_host(); }
  void call(std::uint32_t entry, std::vector<std::uint32_t> args) {
    hq7::GuestTransaction transaction(game->guest());
    hq7::NestedGuestCall(dispatcher(), game->guest(), entry, args[0], args[1], args[2], args[3],
                         &services);
    transaction.commit();
  }
  static const hq7::GuestCallDispatcher& dispatcher() {
    return hq7::fixtures::session_test_runtime().dispatcher();
  }
  // One drawn frame, rolled back; the end of its packets.
  std::uint32_t draw() {
    GuestRam& ram = game->guest();
    hq7::GuestTransaction transaction(ram);
    ram.store32(hq7::PanelSpriteWords::kCount, 0);
    hq7::draw_panel_packets(dispatcher(), ram, services);
    return ram.load32(hq7::PanelSpriteWords::kCount);
  }

  std::unique_ptr<hq7::ProjectGame> game;
  hq7::SourceServices services;
};

void drawn_frame(benchmark::State& state, bool culprit, std::uint32_t sprites) {
  PanelSession session(culprit);
  for (auto _ : state) benchmark::DoNotOptimize(session.draw());
  if (session.draw() != sprites) state.SkipWithError("the frame drew other sprites");
  frame_share(state);
}

// The words the drawn frame left in the packet area and the sprite list, stored again.
void drawn_frame_floor(benchmark::State& state, bool culprit) {
  PanelSession session(culprit);
  GuestRam& ram = session.game->guest();
  std::vector<std::uint32_t> packets;
  std::vector<std::uint32_t> records;
  {
    hq7::GuestTransaction transaction(ram);
    ram.store32(hq7::PanelSpriteWords::kCount, 0);
    hq7::draw_panel_packets(session.dispatcher(), ram, session.services);
    std::uint32_t end = kPackets + 0x20000;
    while (end > kPackets && ram.load32(end - 4) == 0) end -= 4;
    for (std::uint32_t at = kPackets; at < end; at += 4) packets.push_back(ram.load32(at));
    const std::uint32_t count = ram.load32(hq7::PanelSpriteWords::kCount);
    for (std::uint32_t k = 0; k < count * hq7::PanelSprite::kSize / 4; ++k) {
      records.push_back(ram.load32(hq7::PanelSprite::at(0) + 4 * k));
    }
  }
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    for (std::uint32_t k = 0; k < packets.size(); ++k) ram.store32(kPackets + 4 * k, packets[k]);
    for (std::uint32_t k = 0; k < records.size(); ++k) {
      ram.store32(hq7::PanelSprite::at(0) + 4 * k, records[k]);
    }
    ram.store32(hq7::PanelSpriteWords::kCount,
                static_cast<std::uint32_t>(records.size() * 4 / hq7::PanelSprite::kSize));
    benchmark::DoNotOptimize(ram.load32(kPackets));
  }
  frame_share(state);
}

// 14 cells, three portraits and the caption.
void BM_CulpritPanelDrawnFrame(benchmark::State& state) { drawn_frame(state, true, 18); }
BENCHMARK(BM_CulpritPanelDrawnFrame)->Unit(benchmark::kMicrosecond);
void BM_CulpritPanelDrawnFrameFloor(benchmark::State& state) { drawn_frame_floor(state, true); }
BENCHMARK(BM_CulpritPanelDrawnFrameFloor)->Unit(benchmark::kMicrosecond);

// 12 entries twice and the two pictures.
void BM_MemoryPanelDrawnFrame(benchmark::State& state) { drawn_frame(state, false, 26); }
BENCHMARK(BM_MemoryPanelDrawnFrame)->Unit(benchmark::kMicrosecond);
void BM_MemoryPanelDrawnFrameFloor(benchmark::State& state) { drawn_frame_floor(state, false); }
BENCHMARK(BM_MemoryPanelDrawnFrameFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
