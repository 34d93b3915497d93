/*
 * Counts a scene's wipe passes, hashes one surface, and turns the outcome into an exception or a
 * JSON object. wipe_pass and idle_pass feed the shared count, digest and retired flag as the
 * passes come; check then tests the three together. object tests nothing, so check has to run
 * before it where the report must stand for a finished wipe.
 */
#include "verify/wipe_witness.h"

#include <cstdio>
#include <stdexcept>

#include "platform/sha256.h"
#include "verify/json_report.h"

namespace hq7 {
namespace {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

void WipeWatch::wipe_pass(std::uint32_t hidden, std::uint32_t phase,
                          const std::shared_ptr<const platform::RasterFrame>& frame) {
  if (hidden == 0 && phase == 0 && digest_.empty() && frame) {
    // A wrong size throws before the hash and before the count, so a refused pass changes no
    // state.
    if (frame->width != 640 || frame->height != 448) throw std::runtime_error(kWipeSurfaceMessage);
    digest_ = platform::sha256_hex(frame->pixels);
  }
  ++updates_;
}

bool WipeWatch::idle_pass(std::uint32_t wait_word) {
  // A wait word of 0 does not end the scene until a wipe pass has been counted.
  if (updates_ == 0 || wait_word != 0) return false;
  retired_ = true;
  return true;
}

void WipeWatch::check(const WipeScene& scene) const {
  if (updates_ != 0 && retired_ && !digest_.empty()) return;
  throw std::runtime_error(std::string(scene.story) + " original scene 0x" + hex(scene.scene) +
                           " wipe 0x" + hex(scene.command) + " active updates " +
                           std::to_string(updates_) + " retired " + (retired_ ? "1" : "0") +
                           " source surface " + (digest_.empty() ? "0" : "1"));
}

std::string WipeWatch::object(const WipeScene& scene) const {
  return "{\"game\":" + json_quoted(scene.story) + ",\"scene\":" + std::to_string(scene.scene) +
         ",\"command\":" + std::to_string(scene.command) +
         ",\"draw_pc\":" + std::to_string(scene.draw) +
         ",\"active_updates\":" + std::to_string(updates_) +
         ",\"first_surface_sha256\":" + json_quoted(digest_) + "}";
}

std::string scene_frame_failure(const char* story, std::uint32_t command,
                                const std::string& error) {
  return std::string(story) + " " + std::to_string(command) + " " + error;
}

}  // namespace hq7
