/*
 * Performs the host's share of a game frame: input goes into the pad record of port 0, the open
 * menu and the actor panel advance, the game draws its panel packets, and the scene fade moves one
 * step. Null panel hooks are skipped. State is kept in guest RAM words, and the game's own
 * routines run as nested calls with the tick's services.
 */
#include "guest/frame_runner.h"

#include <stdexcept>
#include <string>

#include "guest/choice_input.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_hex.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"

namespace hq7 {

namespace {

using W = FrameRunnerWords;

// The fade callback is called from this site of the game's scene fade.
constexpr std::uint32_t kFadeCallbackSite = 0x135284;

SourceCallRouter& router_of(const GuestCallDispatcher& dispatcher, std::uint32_t target) {
  SourceCallRouter* const router = dispatcher.parts().router;
  if (router == nullptr) {
    throw std::logic_error("No source call router for " + guest_address_text(target));
  }
  return *router;
}

}  // namespace

void TickFrameRunner::feed_input(GuestRam& ram, SourceServices& services) {
  TickNameInput* const name_input = panel_services_.name_input;
  // Runs in a tick without input too, hence before the null check below.
  if (name_input != nullptr) name_input->run_pending_panel_callback(dispatcher_, ram, services);
  if (services.input == nullptr) return;
  const ChoiceInput& input = *services.input;
  ram.store32(W::kPadState, 1);
  // The cell is selected without waiting for a click; the click only adds the decide button, and
  // only when the selection succeeded.
  const bool selected =
      name_input != nullptr &&
      name_input->select_name_grid_cell(ram, ram.load32(kManagerAddressWord), input.grid_index);
  std::uint16_t pad = input.buttons;
  if (selected && input.grid_click) pad |= W::kDecideButton;
  ram.store16(W::kPadButtons, pad);
  // The sample and its flag are stored before kPadUpdate is called, so that the routine starts
  // from this frame's buttons.
  ram.store16(W::kPadSampleButtons, pad);
  ram.store32(W::kPadSampleFlag, 1);
  NestedGuestCall(dispatcher_, ram, W::kPadUpdate, 0, 0, 0, 0, &services);
  if (menu_open && panel_services_.pad_repeat != nullptr) {
    panel_services_.pad_repeat->feed_pad_repeat(ram, input.buttons);
  }
}

void TickFrameRunner::draw_step(GuestRam& ram, std::uint32_t manager, SourceServices& services) {
  if (menu_open && panel_services_.menu_driver != nullptr) {
    panel_services_.menu_driver->apply_system_menu_result(dispatcher_, ram, manager, services);
  }
  if (panel_services_.actor_panel != nullptr) {
    panel_services_.actor_panel->step_actor_panel(dispatcher_, ram, services);
  }
  draw_panel_packets(dispatcher_, ram, services);
}

void draw_panel_packets(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                        SourceServices& services) {
  if (ram.load32(W::kPanelPreDrawWord) != 0) {
    NestedGuestCall(dispatcher, ram, W::kPanelPreDraw, kPanelPacketArea, 0, 0, 0, &services);
  }
  const std::uint32_t panel_state = ram.load32(W::kPanelStateWord);
  if (panel_state != W::kPanelStateA && panel_state != W::kPanelStateB) return;
  const std::uint64_t pad_live = router_of(dispatcher, W::kPanelPadRead)
                                     .call(dispatcher, ram, W::kPanelPadRead, W::kPanelPadHeld,
                                           W::kPanelPadEdges, 0, 0, &services);
  // A zero result clears both halfwords, so the draw below does not see buttons left from an
  // earlier frame.
  if (pad_live == 0) {
    ram.store16(W::kPanelPadHeld, 0);
    ram.store16(W::kPanelPadEdges, 0);
  }
  ram.store32(kPanelDrawWordA, 0);
  ram.store32(kPanelDrawWordB, 0);
  const std::uint64_t end =
      NestedGuestCall(dispatcher, ram, W::kPanelDraw, kPanelPacketArea, 0, 0, 0, &services);
  // The returned end may equal either bound; anything outside throws before the request word is
  // written.
  if (end < kPanelPacketArea || end > kPanelPacketAreaEnd) {
    throw std::runtime_error(kPanelPacketOverrunMessage);
  }
  ram.store32(kPanelRequestWord, ram.load32(W::kPanelCallbackCount) != 0 ? 1 : 0);
}

std::uint64_t run_scene_fade_callback(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                      SourceServices& services) {
  using F = SceneFadeWords;
  const auto current = static_cast<std::int32_t>(ram.load32(F::kCurrentLevel));
  const auto target = static_cast<std::int32_t>(ram.load32(F::kTargetLevel));
  if (current == target) return 0;
  // The step is added in the game's 32-bit arithmetic.
  const auto step = ram.load32(F::kStep);
  // Both results are formed unsigned, since signed overflow is undefined in C++; the casts back
  // let the clamps below compare them signed.
  const auto toward_lower = static_cast<std::int32_t>(static_cast<std::uint32_t>(current) - step);
  const auto toward_higher = static_cast<std::int32_t>(static_cast<std::uint32_t>(current) + step);
  std::int32_t level;
  // Stops at the target instead of passing it: with step 16, 120 toward 128 gives 136 and becomes
  // 128, while 10 toward 0 gives -6 and becomes 0.
  if (target < current) {
    level = toward_lower < target ? target : toward_lower;
  } else {
    level = target < toward_higher ? target : toward_higher;
  }
  ram.store32(F::kCurrentLevel, static_cast<std::uint32_t>(level));
  // Passes only in the step that arrives; afterwards the equality test at the top returns first.
  if (level != target) return 0;

  if (target == F::kOpaqueLevel &&
      run_guest_entry(dispatcher, ram, F::kFadeWait, 0, 0, 0, 0, &services, 0) != 0) {
    // While the wait routine returns non-zero, the level is put one off the target on the side it
    // came from, 127 from below or 129 from above, so that a later step arrives again and repeats
    // the question. Leaving it at 128 would end the fade without its callback.
    ram.store32(F::kCurrentLevel, target < current ? F::kOpaqueLevel + 1 : F::kOpaqueLevel - 1);
    return 0;
  }
  if (ram.load32(F::kStopsSound) != 0) {
    run_guest_entry(dispatcher, ram, F::kSoundStopA, 0, 0, 0, 0, &services, 0);
    run_guest_entry(dispatcher, ram, F::kSoundStopB, 0, 0, 0, 0, &services, 0);
  }
  if (target != F::kOpaqueLevel) return 0;
  const std::uint32_t callback = ram.load32(F::kCompleteCallback);
  if (callback == 0) return 0;
  if (callback != F::kKnownCallback) {
    throw std::runtime_error(kUnrecoveredFadeCallbackMessage + guest_address_text(callback) +
                             " at " + guest_address_text(kFadeCallbackSite));
  }
  return run_guest_entry(dispatcher, ram, callback, 0, 0, 0, 0, &services, 0);
}

}  // namespace hq7
