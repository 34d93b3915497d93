/*
 * Reads effect tasks and input state out of guest memory, judges whether an effect, a slide or the
 * wind ran as expected, and formats the reports. A task is found through the pool pointer and its
 * payload copied; EffectPassCounter and WindWatch gather what was seen over the passes, and the
 * end checks test that. run_reload_rounds stands apart: it drives two callbacks in step and
 * compares what they return. Failed expectations raise std::runtime_error.
 */
#include "verify/effect_witness.h"

#include <stdexcept>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kFeedbackRingLimit = 99;
constexpr std::uint64_t kWindLastTick = 6998;
constexpr std::uint32_t kWindVisiblePasses = 5;

std::string joined(std::span<const std::uint32_t> words) {
  std::string text;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (at != 0) text += ",";
    text += std::to_string(words[at]);
  }
  return text;
}

}  // namespace

const SceneEffectRow& scene_effect_row(int effect) {
  if (effect < 0 || effect >= static_cast<int>(kSceneEffectRows.size()))
    throw std::runtime_error("Unknown original scene effect " + std::to_string(effect));
  return kSceneEffectRows[static_cast<std::size_t>(effect)];
}

std::optional<std::uint32_t> find_effect_slot(GuestRam& ram, std::uint32_t first_slot,
                                              std::uint32_t end_slot, std::uint32_t draw,
                                              bool last_match) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  // The pool address is read afresh on each call; 0 means there is no pool, so no slot is read.
  if (pool == 0) return std::nullopt;
  std::optional<std::uint32_t> found;
  for (std::uint32_t slot = first_slot; slot < end_slot; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (ram.load32(task + EffectTask::kActive) == 0 ||
        ram.load32(task + EffectTask::kDrawRoutine) != draw)
      continue;
    found = task;
    // Without last_match the lowest matching slot wins; with it the scan runs on to end_slot,
    // which is exclusive, and the highest wins. The result is the task's address, not its slot
    // number.
    if (!last_match) break;
  }
  return found;
}

bool text_wait_confirm_due(GuestRam& ram) {
  const std::uint32_t owner = ram.load32(ram.manager_address() + verify_words::kManagerInputOwner);
  const bool waits = owner == ram.load32(verify_words::kTextWaitA) ||
                     owner == ram.load32(verify_words::kTextWaitB);
  // A confirm bit that is still set gives false, so a press is not reported due while one is held.
  return waits && (ram.load16(kPadWord) & kConfirmBit) == 0;
}

std::vector<std::uint32_t> initial_payload(GuestRam& ram, const SceneEffectRow& row,
                                           std::uint32_t payload) {
  std::uint32_t words = row.payload_words;
  // A row with 0 words has a payload sized by its own first word. A ring count of 3 copies 5
  // words, the count itself included; 98 is the largest accepted and copies 100. The limit is
  // tested before the vector is sized, so a wild count cannot ask for a huge copy.
  if (words == 0) {
    const std::uint32_t rings = ram.load32(payload);
    if (rings >= kFeedbackRingLimit) throw std::runtime_error(kFeedbackRingMessage);
    words = rings + 2;
  }
  std::vector<std::uint32_t> copied(words);
  for (std::uint32_t at = 0; at < words; ++at) copied[at] = ram.load32(payload + 4 * at);
  return copied;
}

bool scene_effect_completes(const SceneEffectRow& row, std::uint32_t done, std::uint32_t update) {
  // Rows with completes_without_update also need the update word to be 0; for the others a nonzero
  // done word is enough.
  return done != 0 && (!row.completes_without_update || update == 0);
}

bool EffectPassCounter::sight(std::uint64_t tick) {
  // Later sightings return false and leave the first tick alone.
  if (seen_) return false;
  seen_ = true;
  first_tick_ = tick;
  return true;
}

void check_scene_effect_end(bool completed, const EffectPassCounter& passes,
                            std::uint64_t frame_counter) {
  // A zero first tick or frame counter fails as well, which the slide's end check does not look
  // at.
  if (!completed || !passes.compared() || passes.first_tick() == 0 || frame_counter == 0)
    throw std::runtime_error(kSceneEffectIncompleteMessage);
}

void check_incoming_slide_end(bool released, const EffectPassCounter& passes) {
  if (!released || !passes.compared()) throw std::runtime_error(kSlideIncompleteMessage);
}

bool WindWatch::visible(std::uint32_t payload_word, std::uint32_t cleanup, std::int64_t frame_bytes,
                        std::uint64_t tick) {
  if (payload_word != kWindPayloadWord || cleanup != kWindCleanup)
    throw std::runtime_error(kWindParametersMessage);
  if (frame_bytes != kComposedFrameBytes) throw std::runtime_error(kWindFrameMessage);
  const auto tick32 = static_cast<std::uint32_t>(tick);
  if (count_ == 0) first_ = tick32;
  last_ = tick32;
  ++count_;
  // Equality, not "at least", so that true comes back on a single pass.
  return count_ == kWindCapturePass;
}

void WindWatch::check_retired(bool captured, std::uint64_t frame_counter) const {
  // The frame counter must be past the last visible tick: with a last tick of 6998, the lowest
  // that passes, it must be 6999 or more.
  if (count_ < kWindVisiblePasses || !captured || last_ < kWindLastTick || frame_counter <= last_)
    throw std::runtime_error(kWindRetireMessage);
}

void run_reload_rounds(std::uint32_t rounds, const std::function<ReloadSnapshot()>& continuous,
                       const std::function<ReloadSnapshot()>& reloaded, std::string_view message) {
  for (std::uint32_t round = 0; round < rounds; ++round) {
    // The continuous side runs first in each round, and the first unequal round ends the loop by
    // raising.
    const ReloadSnapshot a = continuous();
    const ReloadSnapshot b = reloaded();
    // A missing frame counts as a difference even when both sides lack one, so two empty snapshots
    // cannot pass.
    const bool frames_equal = a.frame && b.frame && a.frame->width == b.frame->width &&
                              a.frame->height == b.frame->height &&
                              a.frame->pixels == b.frame->pixels;
    if (!frames_equal || a.pcm != b.pcm || a.memory_digest != b.memory_digest)
      throw std::runtime_error(std::string(message));
  }
}

std::string scene_effect_report(const SceneEffectRow& row, std::uint64_t first_tick,
                                std::uint64_t completed_tick,
                                std::span<const std::uint32_t> payload, std::string_view capture) {
  // The reload count in this text is fixed, not taken from the rounds given to run_reload_rounds.
  return "{\"origin\":\"original cold-route checkpoint\",\"start_tick\":" +
         std::to_string(row.fixture_tick) + ",\"factory\":" + json_quoted(row.factory) +
         ",\"first_tick\":" + std::to_string(first_tick) +
         ",\"completed_tick\":" + std::to_string(completed_tick) + ",\"initial_payload\":[" +
         joined(payload) + "],\"reload_comparisons\":5,\"capture\":" + json_quoted(capture) +
         ",\"status\":\"verified\"}\n";
}

std::string incoming_slide_report(std::uint64_t first_tick, std::uint64_t released_tick,
                                  std::string_view capture) {
  return "{\"origin\":\"original cold-route checkpoint\",\"start_tick\":39867,\"factory\":"
         "\"0x18aad8\",\"draw\":\"0x18aef8\",\"first_tick\":" +
         std::to_string(first_tick) + ",\"released_tick\":" + std::to_string(released_tick) +
         ",\"reload_comparisons\":5,\"capture\":" + json_quoted(capture) +
         ",\"status\":\"verified\"}\n";
}

std::string wind_report(const WindWatch& wind, std::string_view capture) {
  return "{\"status\":\"verified-wind\",\"start_tick\":6800,\"first\":" +
         std::to_string(wind.first_tick()) + ",\"last\":" + std::to_string(wind.last_tick()) +
         ",\"visible_updates\":" + std::to_string(wind.count()) +
         ",\"capture\":" + json_quoted(capture) + "}\n";
}

}  // namespace hq7
