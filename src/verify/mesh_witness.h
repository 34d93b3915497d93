#pragma once

// The crash-mesh run's cases and its decisions over plain values: the mesh task's callbacks and
// grid, the counting of its composed frames, the release that ends a case, the failure texts and
// the report objects (the progress file holds the same objects).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/raster_frame.h"

namespace hq7 {

struct MeshCase {
  const char* story;
  std::uint32_t block;
  // Byte offsets in the scenario image: where the case starts, the scene and the mesh command.
  std::uint32_t prelude;
  std::uint32_t scene;
  std::uint32_t command;
  std::int32_t duration;
  std::uint32_t columns;
};

inline constexpr std::array<MeshCase, 7> kMeshCases{{
    {"di2", 1, 299152, 299450, 299473, 60, 12},
    {"di2", 1, 300122, 300550, 300573, 60, 12},
    {"di4", 0, 283052, 283392, 283415, 180, 25},
    {"vi4v", 10, 434721, 434812, 434835, 60, 12},
    {"vi4v", 13, 589993, 590298, 590319, 60, 25},
    {"vi4v", 13, 594404, 596515, 596546, 60, 25},
    {"vi4v", 13, 609206, 609744, 609777, 60, 25},
}};

inline constexpr std::uint32_t kMeshDraw = 0x191168;
inline constexpr std::uint32_t kMeshUpdate = 0x190ED8;
inline constexpr std::uint32_t kMeshCleanup = 0x191418;
inline constexpr std::uint32_t kMeshClass = 2;
// The payload word holding the grid width times 16.
inline constexpr std::uint32_t kMeshGridWord = 68;
// The local choice of the case whose command is 596546: where it waits, its option count and the
// option taken.
inline constexpr std::uint32_t kMeshChoiceCommand = 596546;
inline constexpr std::uint32_t kMeshChoiceCursor = 595859;
inline constexpr std::uint32_t kMeshChoiceOptions = 3;
inline constexpr std::int32_t kMeshChoiceOption = 2;
inline constexpr std::uint32_t kChoiceObject = 0x235F04;
inline constexpr std::uint64_t kMeshCaptureDelay = 12;
inline constexpr char kMeshProgressFile[] = "analysis/native-core/player-mesh-progress.jsonl";
inline constexpr char kMeshReportStart[] =
    "{\"start\":\"preceding retail opcode73; original image cue, dialogue and explicit local "
    "choice\",\"scenes\":[";
inline constexpr char kMeshChoiceMessage[] = "Unexpected mesh prelude choice";
inline constexpr char kMeshReloadMessage[] = "Original mesh composition changed after save/load";
inline constexpr char kMeshLanguageMessage[] =
    "Language switch altered original mesh story or audio";
inline constexpr char kMeshCaptureMessage[] = "Missing mesh window capture";

// A case's pass budget: its duration + 2400 frames (none below zero).
std::uint32_t mesh_pass_budget(const MeshCase& mesh_case);

// Raises "Wrong original crash-wipe callbacks/grid" unless the task is the case's mesh.
void check_mesh_task(const MeshCase& mesh_case, std::uint32_t task_class, std::uint32_t update,
                     std::uint32_t cleanup, std::uint32_t grid_word);

// What the failure texts show of the script and the session.
struct MeshScriptState {
  std::uint32_t cursor = 0;
  std::uint32_t owner = 0;
  std::uint32_t wait = 0;
  std::uint64_t frame_counter = 0;
};

class MeshCaseWatch {
 public:
  explicit MeshCaseWatch(const MeshCase& mesh_case) : case_(mesh_case) {}

  // A pass with the mesh: the first one's tick is kept and one active update counted.
  void mesh_pass(std::uint64_t frame_counter);
  // The composed frame of a visible pass: it must be 640 x 448 ("Missing original mesh
  // composition: ..."); its digest, returned, is the case's first or counts as a changed
  // composition when it differs from the first.
  std::string composition(const std::shared_ptr<const platform::RasterFrame>& frame,
                          const MeshScriptState& script, std::uint32_t task);
  // A pass without the mesh: true when the case is released (the mesh was seen, the wait word is
  // 0 and the script has moved past the command).
  bool idle_pass(std::uint32_t wait_word, std::uint32_t cursor) const;

  void mark_saved() { saved_ = true; }
  void mark_switched() { switched_ = true; }
  void budget_ran_out() { retired_ = false; }
  bool saved() const { return saved_; }
  bool switched() const { return switched_; }
  std::uint32_t first_tick() const { return first_tick_; }
  std::uint32_t changed_compositions() const { return changed_; }

  // Raises "Original mesh did not release its wait and preserve save/language state: ..." unless
  // released, seen, saved, switched and hashed.
  void check(const MeshScriptState& script) const;
  std::string object(std::uint64_t frame_counter) const;

 private:
  MeshCase case_;
  std::uint32_t first_tick_ = 0;
  bool seen_ = false;
  std::uint32_t updates_ = 0;
  std::uint32_t changed_ = 0;
  std::string first_digest_;
  bool saved_ = false;
  bool switched_ = false;
  bool retired_ = true;
};

}  // namespace hq7
