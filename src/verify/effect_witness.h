#pragma once

// The effect-task runs' decisions over plain values and guest reads: which ScenePack effect, slide
// or wind task a run follows, when it completes, when it captures and compares a reloaded session,
// and the reports the runs write. The window runs the frames; everything decided here is tested
// without one.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raster_frame.h"

namespace hq7 {

class GuestRam;

// The camera effects a scene-effect run follows, by effect number 0, 1 and 2.
struct SceneEffectRow {
  const char* name;
  const char* factory;
  std::uint32_t draw;
  std::uint64_t fixture_tick;
  // Payload words copied at the first sighting; 0 reads the ring count from the payload's first
  // word and copies ring count + 2 words.
  std::uint32_t payload_words;
  // Completion also needs the update routine cleared.
  bool completes_without_update;
};

inline constexpr std::array<SceneEffectRow, 3> kSceneEffectRows{{
    {"zoom", "0x182308", 0x1825B8, 41062, 13, true},
    {"shake", "0x181f90", 0x182188, 49716, 8, false},
    {"feedback", "0x17e570", 0x17E728, 98935, 0, false},
}};

// The row of effect n; n outside 0 to 2 raises "Unknown original scene effect <n>".
const SceneEffectRow& scene_effect_row(int effect);

// What each of the three runs of the family restores, scans and captures.
struct EffectWitnessMember {
  const char* story;
  // Below the window's root; the scene effects append their row's name and "-before.hq7save".
  const char* fixture;
  std::uint32_t first_slot;
  std::uint32_t end_slot;
  std::uint32_t draw;
  bool last_match;
  std::uint32_t passes;
  const char* reload_save;
  const char* fixture_message;
  const char* reload_message;
};

inline constexpr char kSceneEffectFixtureMessage[] =
    "Camera-effect fixture must precede the original ScenePack effect";
inline constexpr char kSceneEffectReloadMessage[] =
    "Original scene-effect reload differs from continuous run";
inline constexpr char kSceneEffectIncompleteMessage[] = "Original scene effect did not complete";
inline constexpr char kFeedbackRingMessage[] = "Unexpected feedback fixture ring count";
inline constexpr char kSlideFixtureMessage[] =
    "Incoming-slide fixture must precede the original factory";
inline constexpr char kSlideReloadMessage[] = "Incoming-slide reload differs from continuous run";
inline constexpr char kSlideIncompleteMessage[] =
    "Original incoming-slide task did not enter and release";
inline constexpr char kWindFixtureMessage[] = "Wind witness requires the original 6800 checkpoint";
inline constexpr char kWindParametersMessage[] = "Wrong retail wind task parameters";
inline constexpr char kWindFrameMessage[] = "Missing composed wind frame";
inline constexpr char kWindRetireMessage[] = "Wind transition did not retire";

inline constexpr char kDiagnosticsFolder[] = "local/diagnostics";
inline constexpr char kWindFixture[] = "local/diagnostics/wind-witness/safe-6800.hq7save";
inline constexpr char kSlideFixture[] = "local/diagnostics/screen111-before.hq7save";
inline constexpr char kVerificationSavesFolder[] = "local/pc-core/player/verification-saves";

inline constexpr EffectWitnessMember kSceneEffectMember{"di4",
                                                        kDiagnosticsFolder,
                                                        13,
                                                        23,
                                                        0,
                                                        true,
                                                        1000,
                                                        nullptr,
                                                        kSceneEffectFixtureMessage,
                                                        kSceneEffectReloadMessage};
inline constexpr EffectWitnessMember kIncomingSlideMember{"di4",
                                                          kSlideFixture,
                                                          0,
                                                          13,
                                                          0x18AEF8,
                                                          true,
                                                          300,
                                                          "incoming-slide.hq7save",
                                                          kSlideFixtureMessage,
                                                          kSlideReloadMessage};
inline constexpr EffectWitnessMember kWindMember{
    "vi4v", kWindFixture, 0, 10, 0x18F3E8, false, 600, nullptr, kWindFixtureMessage, nullptr};

inline constexpr std::uint64_t kSlideFixtureTick = 39867;
inline constexpr std::uint64_t kWindFixtureTick = 6800;
inline constexpr std::uint32_t kWindPayloadWord = 1;
inline constexpr std::uint32_t kWindCleanup = 0x18F718;
inline constexpr std::uint32_t kComposedFrameBytes = 640 * 448 * 4;
// The pass on which the followed task is captured and a reloaded session compared.
inline constexpr std::uint32_t kCapturePass = 8;
inline constexpr std::uint32_t kWindCapturePass = 4;
inline constexpr std::uint32_t kReloadRounds = 5;

// The slot of the pool's tasks first_slot to end_slot - 1 that is active and drawn by draw: the
// first or the last in slot order. None while the game has no pool.
std::optional<std::uint32_t> find_effect_slot(GuestRam& ram, std::uint32_t first_slot,
                                              std::uint32_t end_slot, std::uint32_t draw,
                                              bool last_match);

// The confirm button at a text wait: the manager's input owner is one of the two text-wait
// objects and the game's pad word shows the confirm bit clear.
inline constexpr std::uint32_t kPadWord = 0x1E41C68;
inline constexpr std::uint16_t kConfirmBit = 0x2000;
bool text_wait_confirm_due(GuestRam& ram);

// The words a scene-effect run copies from its task's payload at the first sighting (the
// feedback's ring count must be below 99, else "Unexpected feedback fixture ring count").
std::vector<std::uint32_t> initial_payload(GuestRam& ram, const SceneEffectRow& row,
                                           std::uint32_t payload);

// Whether the task's done and update words end the row's effect.
bool scene_effect_completes(const SceneEffectRow& row, std::uint32_t done, std::uint32_t update);

// The counting of a followed task's passes: the first sighting's tick, and the one pass on which
// the run captures and compares.
class EffectPassCounter {
 public:
  // A pass on which the task is watched: the first one's tick is kept; true on the first.
  bool sight(std::uint64_t tick);
  // A pass that counts; true on the capture pass only (passes counted later never are).
  bool count() { return ++counted_ == kCapturePass; }
  bool seen() const { return seen_; }
  std::uint64_t first_tick() const { return first_tick_; }
  std::uint32_t counted() const { return counted_; }
  void mark_compared() { compared_ = true; }
  bool compared() const { return compared_; }

 private:
  std::uint64_t first_tick_ = 0;
  std::uint32_t counted_ = 0;
  bool seen_ = false;
  bool compared_ = false;
};

// Raises "Original scene effect did not complete" unless the effect completed after its reload
// comparison, with first tick and frame counter non-zero.
void check_scene_effect_end(bool completed, const EffectPassCounter& passes,
                            std::uint64_t frame_counter);
// Raises "Original incoming-slide task did not enter and release" unless released after the
// comparison.
void check_incoming_slide_end(bool released, const EffectPassCounter& passes);

// The wind run's visible passes.
class WindWatch {
 public:
  // A pass with a wind task: its payload word and cleanup routine are checked ("Wrong retail wind
  // task parameters") and its composed frame's byte count ("Missing composed wind frame", -1 for
  // none). True on the pass to capture.
  bool visible(std::uint32_t payload_word, std::uint32_t cleanup, std::int64_t frame_bytes,
               std::uint64_t tick);
  // After the loop: raises "Wind transition did not retire" unless 5 visible passes, a capture,
  // the last at 6998 or later and a pass after it.
  void check_retired(bool captured, std::uint64_t frame_counter) const;

  std::uint32_t count() const { return count_; }
  std::uint32_t first_tick() const { return first_; }
  std::uint32_t last_tick() const { return last_; }

 private:
  std::uint32_t count_ = 0;
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;
};

// One session's state in a reload comparison round: its composed frame, its last PCM block and the
// digest of its guest image.
struct ReloadSnapshot {
  std::shared_ptr<const platform::RasterFrame> frame;
  std::vector<std::int16_t> pcm;
  std::string memory_digest;
};

// The rounds of a reload comparison: each steps the continuous and the reloaded session once and
// takes both snapshots; a missing or different frame, PCM block or digest raises message.
void run_reload_rounds(std::uint32_t rounds, const std::function<ReloadSnapshot()>& continuous,
                       const std::function<ReloadSnapshot()>& reloaded, std::string_view message);

// The reports of the three runs, each one line ending with a line feed.
std::string scene_effect_report(const SceneEffectRow& row, std::uint64_t first_tick,
                                std::uint64_t completed_tick,
                                std::span<const std::uint32_t> payload, std::string_view capture);
std::string incoming_slide_report(std::uint64_t first_tick, std::uint64_t released_tick,
                                  std::string_view capture);
std::string wind_report(const WindWatch& wind, std::string_view capture);

}  // namespace hq7
