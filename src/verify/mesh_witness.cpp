/*
 * Follows one mesh case from its first pass to its release and turns the result into either an
 * exception or a JSON object. The caller reports passes with and without the mesh, hands over
 * composed frames, and marks the save and the language switch as they are done. Those calls fill
 * the state that the final check reads, so the check belongs after them and the report object
 * after the check.
 */
#include "verify/mesh_witness.h"

#include <cstdio>
#include <stdexcept>

#include "platform/sha256.h"
#include "verify/json_report.h"

namespace hq7 {
namespace {

constexpr std::int64_t kBudgetFrames = 2400;

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string flag(bool value) { return value ? "1" : "0"; }

std::string where(const MeshCase& mesh_case, std::uint32_t cursor) {
  return std::string(mesh_case.story) + " mesh0x" + hex(mesh_case.command) + " cursor0x" +
         hex(cursor);
}

}  // namespace

// The sum is made in 64 bits so that a large duration cannot overflow. A duration of 60 gives 2460
// passes, and -3000 gives 0.
std::uint32_t mesh_pass_budget(const MeshCase& mesh_case) {
  const std::int64_t budget = std::int64_t{mesh_case.duration} + kBudgetFrames;
  return budget < 0 ? 0 : static_cast<std::uint32_t>(budget);
}

void check_mesh_task(const MeshCase& mesh_case, std::uint32_t task_class, std::uint32_t update,
                     std::uint32_t cleanup, std::uint32_t grid_word) {
  // The grid word is the column count times 16, so 12 columns need 192 and 25 need 400.
  if (task_class != kMeshClass || update != kMeshUpdate || cleanup != kMeshCleanup ||
      grid_word != mesh_case.columns * 16)
    throw std::runtime_error("Wrong original crash-wipe callbacks/grid");
}

void MeshCaseWatch::mesh_pass(std::uint64_t frame_counter) {
  if (!seen_) {
    // A separate flag marks the first pass because 0 is a possible tick. Only the low 32 bits of
    // the counter are kept.
    seen_ = true;
    first_tick_ = static_cast<std::uint32_t>(frame_counter);
  }
  ++updates_;
}

std::string MeshCaseWatch::composition(const std::shared_ptr<const platform::RasterFrame>& frame,
                                       const MeshScriptState& script, std::uint32_t task) {
  // The null test comes first so that the size is read only from a frame that exists, and the
  // message below adds dimensions under the same condition.
  if (!frame || frame->width != 640 || frame->height != 448) {
    std::string message = "Missing original mesh composition: " + where(case_, script.cursor) +
                          " task0x" + hex(task) + " tick=" + std::to_string(script.frame_counter) +
                          " image=" + flag(frame != nullptr);
    if (frame)
      message +=
          " dimensions=" + std::to_string(frame->width) + "x" + std::to_string(frame->height);
    throw std::runtime_error(message);
  }
  std::string digest = platform::sha256_hex(frame->pixels);
  // Later digests are compared with the first one, not with the one before. The sequence A, B, B,
  // A therefore counts two changes.
  if (first_digest_.empty())
    first_digest_ = digest;
  else if (digest != first_digest_)
    ++changed_;
  return digest;
}

bool MeshCaseWatch::idle_pass(std::uint32_t wait_word, std::uint32_t cursor) const {
  // A cursor still equal to the command does not release the case, and neither does a zero wait
  // word before the first mesh pass.
  return updates_ != 0 && wait_word == 0 && case_.command < cursor;
}

void MeshCaseWatch::check(const MeshScriptState& script) const {
  // The retired flag starts true and is cleared only when the caller reports that the budget ran
  // out.
  if (retired_ && seen_ && saved_ && switched_ && !first_digest_.empty()) return;
  throw std::runtime_error(
      "Original mesh did not release its wait and preserve save/language state: " +
      where(case_, script.cursor) + " context0x" + hex(script.owner) + " wait0x" +
      hex(script.wait) + " tick=" + std::to_string(script.frame_counter) +
      " first=" + std::to_string(first_tick_) + " active=" + std::to_string(updates_) +
      " retired=" + flag(retired_) + " saved=" + flag(saved_) + " switched=" + flag(switched_) +
      " surface=" + flag(!first_digest_.empty()));
}

// The three closing flags are literal text, so the object describes a case only once check() has
// returned without raising.
std::string MeshCaseWatch::object(std::uint64_t frame_counter) const {
  return "{\"game\":" + json_quoted(case_.story) + ",\"selector\":" + std::to_string(case_.block) +
         ",\"scene\":" + std::to_string(case_.scene) +
         ",\"command\":" + std::to_string(case_.command) +
         ",\"prelude_scene\":" + std::to_string(case_.prelude) +
         ",\"duration\":" + std::to_string(static_cast<std::uint32_t>(case_.duration)) +
         ",\"columns\":" + std::to_string(case_.columns) +
         ",\"first\":" + std::to_string(first_tick_) +
         ",\"ended\":" + std::to_string(frame_counter) +
         ",\"active_updates\":" + std::to_string(updates_) +
         ",\"changed_compositions\":" + std::to_string(changed_) +
         ",\"first_surface_sha256\":" + json_quoted(first_digest_) +
         ",\"save_draw_equal\":true,\"language_ram_pcm_equal\":true,\"original_wait_released\":"
         "true}";
}

}  // namespace hq7
