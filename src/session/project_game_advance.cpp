/*
 * Advances a game session by one frame: a native step moves the play clock, card, media, effects
 * and sound, a guest step then runs one tick of the game, and a last stage hands out the frame and
 * submits its audio. native_step_done_ and pending_frame_ record how far the frame has come, so a
 * call after an exception resumes at the stage that failed instead of repeating the earlier ones.
 * The native step works in a transaction over guest memory and on a copy of the mixer, and its
 * samples wait in last_pcm_ until the frame completes.
 */
#include "session/project_game_advance.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "effects/effect_compositor.h"
#include "effects/effect_update.h"
#include "guest/frame_runner.h"
#include "guest/guest_loop_tick.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "guest/nested_guest_call.h"
#include "media/display_field_capture.h"
#include "media/sab_player.h"
#include "media/scene_asset_preparation.h"
#include "media/source_media_active_backend.h"
#include "media/source_sound_commands.h"
#include "persist/card_thread_record.h"
#include "persist/play_clock.h"
#include "persist/session_save.h"
#include "script/cue_semaphores.h"
#include "script/visual_task_pool.h"
#include "session/project_game.h"
#include "text/glyph_fades.h"
#include "text/staff_roll_text.h"
#include "text/system_menu_state.h"

namespace hq7 {

namespace {

bool save_request_pending(GuestRam& ram) {
  return ram.load32(AutoSaveWords::kState) != 0 &&
         ram.load32(SessionSaveWords::kRequestCode) == SaveRequest::kWaiting;
}

bool all_silent(const MixedPcmFrame& pcm) {
  return std::all_of(pcm.begin(), pcm.end(), [](std::int16_t sample) { return sample == 0; });
}

// One mixed frame must fill exactly one frame of the output, so a change to either size stops the
// build here.
static_assert(sizeof(MixedPcmFrame) == platform::kAudioFrameBytes);

}  // namespace

// run_native_step calls this only in frames where the game's system-record step does not run.
void tick_play_clock(GuestRam& ram) { advance_play_clock(ram, PlayClock::kRunning); }

void submit_frame_audio(const SessionHost& host, FrameAudio audio, bool voices_sound,
                        const MixedPcmFrame& pcm) {
  if (!audio.enabled) return;
  const bool trace = host.frame_trace();
  const std::uint64_t start = trace ? host.steady_nanoseconds() : 0;
  try {
    // voices_sound counts beside the samples because a voice can be present while its first
    // samples are still 0. Once an output exists, silent frames are submitted too.
    if (!audio.output && (voices_sound || !all_silent(pcm)))
      audio.output = host.create_audio_output();
    if (audio.output) audio.output->submit(mixed_pcm_bytes(pcm));
  } catch (const std::exception& failure) {
    // FrameAudio holds references, so these assignments change the session's own members and later
    // frames return at the enabled test.
    audio.error = failure.what();
    audio.output.reset();
    audio.enabled = false;
  }
  if (trace) audio.submit_us = (host.steady_nanoseconds() - start) / 1000;
}

GameFrame ProjectGame::advance(const std::optional<ChoiceInput>& input) {
  // A retry after a failed guest step skips this part; otherwise the play clock, cue driver and
  // frame number would move twice in one frame.
  if (!native_step_done_) {
    serve_save_request();
    run_native_step();
  }
  SystemMenuParams menu = system_menu_params();
  // A frame left pending by a completion that threw is completed as it stands, and the input of
  // this call is not read for it.
  if (!pending_frame_) run_guest_step(input, menu);
  return complete_frame();
}

// A save request of the game is served here, outside the frame's transaction, while the session is
// not bound to a card record. With a save directory the autosave and then the system record are
// written under the save lock before the request's words are cleared, so that a failed write
// leaves the request pending for the retried frame; and no request is served there before the
// first complete frame, which the autosave needs.
void ProjectGame::serve_save_request() {
  if (card_record_bound_ || !save_request_pending(ram_)) return;
  const bool to_files = !system_record_path_.empty();
  if (to_files && !frame_complete_) return;
  const std::uint32_t buffer = ram_.load32(SessionSaveWords::kRequestBuffer);
  const std::uint32_t size = ram_.load32(AdvanceWords::kSystemRecordSize);
  // Both words come from guest memory and are checked before use: buffer becomes an index into two
  // addresses, size the length of an allocation.
  if (buffer > 1 || size < SystemRecordWords::kMinSize || size > SystemRecordWords::kMaxSize) {
    throw std::runtime_error(kInvalidSystemRecordMessage);
  }
  std::vector<std::uint8_t> record(size);
  ram_.read(ram_.load32(SaveModuleWords::kBuffers + 4 * buffer), record);

  if (to_files) {
    std::filesystem::create_directories(system_record_path_.parent_path());
    const std::uint32_t slot = ram_.load32(AutoSaveWords::kSlot);
    if (slot > AdvanceWords::kLastAutoSaveSlot) throw std::runtime_error(kAutoSaveSlotMessage);
    const std::filesystem::path autosave = autosave_path(slot);
    // The lock lives to the end of this block and so covers both writes as a pair.
    const platform::CardWriterLock lock = lock_save_directory(system_record_path_);
    write_session_save(autosave, false, 0, true, &lock);
    write_system_record(record);
    // write_system_record reports failure through this string rather than by throwing. Raising it
    // here keeps the code from reaching the stores that clear the request.
    if (!system_record_error_.empty()) {
      throw std::system_error(std::make_error_code(std::errc::io_error), system_record_error_);
    }
  }
  last_system_record_ = std::move(record);
  ram_.store32(SessionSaveWords::kRequestState, 0);
  ram_.store32(SessionSaveWords::kRequestCode, 0);
  // Selects the other of the two buffers: 0 becomes 1 and 1 becomes 0.
  ram_.store32(SessionSaveWords::kRequestBuffer, buffer ^ 1);
}

void ProjectGame::run_native_step() {
  // A failed native step rolls the frame back to the end of the last complete one, which stays
  // savable (to a PC slot, say) while the frame waits for its retry.
  const bool last_frame_complete = frame_complete_;
  frame_complete_ = false;
  const GuestCallDispatcher& dispatcher = host_.dispatcher();
  // Declared before the transaction, so it is destroyed after it.
  NativeAccessBudget budget(ram_, NativeAccessBudget::kAdvanceCount);
  GuestTransaction transaction(ram_);
  media_backend_.begin_media_frame();
  std::optional<ProjectMixer> working;
  MixedPcmFrame pcm{};
  try {
    ram_.store32(DisplayCaptureWords::kCountdownAtFrameStart,
                 ram_.load32(DisplayCaptureWords::kCountdown));
    // A bound session leaves the request to the game's own routine, with the card passed as a
    // service. The play clock does not tick in such a frame.
    if (card_record_bound_ && save_request_pending(ram_)) {
      SourceServices record_services;
      record_services.card = &card_;
      NestedGuestCall(dispatcher, ram_, AdvanceWords::kSystemRecordStep, 0, 0, 0, 0,
                      &record_services);
    } else {
      tick_play_clock(ram_);
    }
    host_.card_threads().run(ram_, card_, kCardWorkerA.entry);
    host_.card_threads().run(ram_, card_, kCardWorkerB.entry);

    const std::vector<SourceSoundEvent> events = collect_source_sound_events(ram_, sound_lookup());
    // New sounds are bound to a copy, so a failure further down leaves mixer_ as the last complete
    // frame had it. The copy also serves as the sound status for the guest code called below.
    working.emplace(mixer_);
    working->bind_sound_events(events, image_services_);
    media_frame_step(ram_, media_backend_);

    SourceServices services;
    services.media_backend = &media_backend_;
    services.task_heap = kEffectTaskHeap;
    services.sound_status = &*working;
    services.image_services = &image_services_;
    run_scene_fade_callback(dispatcher, ram_, services);
    ram_.store32(DisplayCaptureWords::kFrameNumber,
                 ram_.load32(DisplayCaptureWords::kFrameNumber) + 1);
    VisualTaskPool(dispatcher, host_.router(), ram_, host_.effect_drivers())
        .update_frame(kEffectTaskHeap);
    update_effect_tasks(host_.effect_drawing(), ram_, services.task_heap, &services, &trig_memos_);
    advance_cue_driver(dispatcher, host_.router(), ram_, &services);
    advance_sab_clock(ram_);
    staff_packet_extent(dispatcher, ram_, &services);

    // The tasks above have changed what the effects draw, so the cached picture is marked stale
    // before the captures below ask for one.
    composed_frame_cache_.key = -1;
    // frame_count_ rises only in complete_frame, so a retried step captures the same field again.
    // Frames 0, 1 and 2 give parity 0, 1 and 0.
    const auto parity = static_cast<std::uint32_t>(frame_count_ & 1);
    capture_display_field(ram_, 0, parity, [this](std::uint32_t address, std::uint32_t field) {
      capture_presented_field(address, field);
    });
    capture_display_field(ram_, 1, parity, [this](std::uint32_t address, std::uint32_t field) {
      capture_composed_field(address, field);
    });
    mix_native_step(*working, pcm);
    // The card goes first: if its commit throws, guest memory has not been committed either and
    // both fall back together.
    card_.commit(false);
    transaction.commit();
  } catch (...) {
    // These lines undo what the guest transaction does not cover: pending card writes, the
    // composed picture, the open media frame and the completion flag.
    card_.discard_pending();
    composed_frame_cache_.key = -1;
    media_backend_.end_media_frame(false);
    frame_complete_ = last_frame_complete;
    throw;
  }
  mixer_ = std::move(*working);
  last_pcm_ = pcm;
  media_backend_.end_media_frame(true);
  native_step_done_ = true;
}

// The frame's mix, with the sound of the committed generation's movie while the game's decoder
// playback is active.
void ProjectGame::mix_native_step(ProjectMixer& mixer, MixedPcmFrame& pcm) {
  const SceneWorkerCheckpoint& worker = media_backend_.scene_worker();
  // Holds the movie for the length of the mix. It stays null while playback is inactive, and the
  // mixer then gets no movie.
  std::shared_ptr<const PreparedMovie> movie;
  if (ram_.load32(SceneWorkerWords::kPlaybackActive) != 0)
    movie = image_services_.movie(worker.committed_generation);
  mixer.mix_frame(pcm, movie.get(), movie_position_of(worker), worker.movie_sample_position);
}

SystemMenuParams ProjectGame::system_menu_params() {
  const std::uint32_t context = cold_result_.cold_heap_position;
  // One 32-bit word must fit at the context: a position 4 bytes below the arena's end passes, one
  // 3 bytes below it throws.
  if (context + 4 > kObjectArenaEnd) throw std::runtime_error(kNoMenuContextSpaceMessage);
  return SystemMenuParams{context, sound_lookup()};
}

SoundRecordLookup ProjectGame::sound_lookup() {
  // The lookup captures this session and must not be used after the session is gone.
  return [this](std::uint32_t id) -> const SoundRecord* {
    // A prepared sound begins with its record, and the media services keep it alive.
    return image_services_.find_se(id).get();
  };
}

void ProjectGame::run_guest_step(const std::optional<ChoiceInput>& input, SystemMenuParams& menu) {
  // The state has to be read before the tick, which can change it. 19 here and 20 afterwards, with
  // the player's confirmation on screen 12, mean that this tick bound the card; a state that was
  // already 20 does not count.
  const bool card_latch =
      input && input->card_confirm &&
      ram_.load32(SystemMenuWords::kScreen) == AdvanceWords::kCardMenuScreen &&
      ram_.load32(AdvanceWords::kCardScreenState) == AdvanceWords::kCardConfirming;
  TickRequest request;
  request.manager = cold_result_.manager;
  request.media_backend = &media_backend_;
  request.input = input;
  request.system_menu = &menu;
  request.task_heap = kEffectTaskHeap;
  request.sound_status = &mixer_;
  request.image_services = &image_services_;
  const GuestLoopTick tick(host_.dispatcher(), host_.panel_services());
  // If the tick throws, pending_frame_ stays empty and the next advance runs the guest step again
  // with the input it is given then.
  pending_frame_ = tick.run(session_mutex_, ram_, request);
  if (card_latch && ram_.load32(AdvanceWords::kCardScreenState) == AdvanceWords::kCardBound) {
    card_record_bound_ = true;
  }
}

// Sounds are bound to a copy and the glyph list is built aside, so an exception from that work
// leaves the frame pending for the next call.
GameFrame ProjectGame::complete_frame() {
  GameFrame& frame = *pending_frame_;
  std::optional<ProjectMixer> working;
  if (!frame.sound_events.empty()) {
    working.emplace(mixer_);
    working->bind_sound_events(frame.sound_events, image_services_);
  }
  const std::span<const PresentedGlyph> glyphs(frame.glyphs);
  // A glyph count means the frame replaces the retained glyphs and its first glyph_count entries
  // are dropped: of 5 glyphs, a count of 3 keeps the last 2, and a count of 9 is cut to 5 and
  // keeps none. Without a count, all 5 are added after the retained ones.
  const std::size_t first =
      frame.glyph_count ? std::min<std::uint64_t>(*frame.glyph_count, glyphs.size()) : 0;
  std::vector<PresentedGlyph> kept;
  kept.reserve(frame.glyph_count ? glyphs.size() - first : retained_glyphs_.size() + glyphs.size());
  step_glyph_fades(ram_, ram_.load32(cold_result_.manager + ManagerRecord::kFontObject));
  // This frame's samples were mixed in the native step, so sounds bound here are first mixed in
  // the next frame.
  if (working) mixer_ = std::move(*working);

  if (!frame.glyph_count) kept.insert(kept.end(), retained_glyphs_.begin(), retained_glyphs_.end());
  kept.insert(kept.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(first), glyphs.end());
  retained_glyphs_ = std::move(kept);
  GameFrame result = std::move(frame);
  pending_frame_.reset();
  ++frame_count_;
  frame_complete_ = true;
  native_step_done_ = false;
  // Cleared first, because submit_frame_audio leaves the value alone when audio is disabled or the
  // trace is off.
  audio_submit_us_ = 0;
  submit_audio();
  return result;
}

void ProjectGame::submit_audio() {
  // The mixer is asked after the guest step's sounds were bound, so the output can be created for
  // a frame whose own samples are still silent.
  submit_frame_audio(host_,
                     FrameAudio{audio_output_, audio_enabled_, audio_error_, audio_submit_us_},
                     mixer_.has_voices() || mixer_.has_music(), last_pcm_);
}

void ProjectGame::capture_presented_field(std::uint32_t address, std::uint32_t parity) {
  image_services_.capture_field(ram_, address, parity);
}

void ProjectGame::capture_composed_field(std::uint32_t address, std::uint32_t parity) {
  write_frame_field(ram_, composed_frame().get(), address, parity);
}

EffectFrameSources ProjectGame::frame_sources() {
  return EffectFrameSources{.ram = ram_,
                            .drivers = host_.effect_drawing(),
                            .committed = image_services_.presented_frame(),
                            .snow = snow_resource_,
                            .mask = mask_resource_,
                            .frame_counter = static_cast<std::int64_t>(frame_count_),
                            .composed = composed_frame_cache_,
                            .crossfade = crossfade_cache_,
                            .trig_memos = &trig_memos_};
}

std::shared_ptr<const platform::RasterFrame> ProjectGame::composed_frame() {
  return compose_effect_frame(frame_sources());
}

std::shared_ptr<const platform::RasterFrame> ProjectGame::crossfade_overlay() {
  return crossfade_overlay_frame(frame_sources());
}

std::vector<CapturedSprite> ProjectGame::letter_blur_sprites() {
  return letter_blur_frame(frame_sources());
}

std::optional<std::uint32_t> ProjectGame::background_blend_level() {
  // The namespace must be written out, since this member hides the free function of the same name.
  return hq7::background_blend_level(host_.effect_drawing().effects(), ram_);
}

}  // namespace hq7
