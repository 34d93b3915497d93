#pragma once

// The wipe run's scenes and its decisions over plain values: each scene's wipe task is followed
// from the script's wipe command until the task retires and the script's wait on it is released;
// the first visible surface is hashed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/raster_frame.h"

namespace hq7 {

struct WipeScene {
  const char* story;
  std::uint32_t block;
  // Byte offsets in the scenario image of the scene start and the wipe command.
  std::uint32_t scene;
  std::uint32_t command;
  std::uint32_t draw;
};

inline constexpr std::array<WipeScene, 14> kWipeScenes{{
    {"di4", 1, 406969, 407002, 0x18D9F0},
    {"di4", 1, 407083, 407117, 0x18D9F0},
    {"di4", 1, 429298, 429333, 0x18D9F0},
    {"di4", 1, 397039, 397064, 0x18D250},
    {"di4", 1, 397800, 397836, 0x18D250},
    {"di4", 1, 386518, 386551, 0x18C1C0},
    {"vi4v", 4, 170632, 170665, 0x18FC58},
    {"vi4v", 11, 472722, 472755, 0x18FC58},
    {"vi4v", 18, 785460, 785493, 0x18FC58},
    {"di4", 0, 247518, 247539, 0x190220},
    {"di4", 0, 247640, 247661, 0x190220},
    {"di4", 0, 247748, 247769, 0x190220},
    {"di4", 1, 485427, 485461, 0x190220},
    {"vi4v", 3, 141070, 141093, 0x190220},
}};

inline constexpr std::uint32_t kWipePasses = 320;
// The screen-task slots a wipe runs in, and the manager's wait word.
inline constexpr std::uint32_t kWipeSlotEnd = 10;
inline constexpr std::uint32_t kManagerWaitWord = 720;
inline constexpr char kWipeSurfaceMessage[] = "Invalid original wipe surface";
inline constexpr char kWipeReportStart[] = "{\"start\":\"retail scene opcode 73\",\"scenes\":[";
inline constexpr char kWipeReportEnd[] = "],\"status\":\"verified-wipes\"}\n";

// One scene's passes.
class WipeWatch {
 public:
  // A pass whose first matching slot is the wipe: one active update; the first surface composed
  // while the task is shown (hidden and phase 0) must be 640 x 448 ("Invalid original wipe
  // surface") and is hashed.
  void wipe_pass(std::uint32_t hidden, std::uint32_t phase,
                 const std::shared_ptr<const platform::RasterFrame>& frame);
  // A pass without the wipe: true when the scene ends (the wipe was seen and the wait word is 0).
  bool idle_pass(std::uint32_t wait_word);

  // Raises the scene's failure unless it counted an update, retired and took a digest.
  void check(const WipeScene& scene) const;
  // The scene's report object.
  std::string object(const WipeScene& scene) const;

  std::uint32_t active_updates() const { return updates_; }
  const std::string& digest() const { return digest_; }
  bool retired() const { return retired_; }

 private:
  std::uint32_t updates_ = 0;
  bool retired_ = false;
  std::string digest_;
};

// The frame failure of a pass: story, the command in decimal and the error text.
std::string scene_frame_failure(const char* story, std::uint32_t command, const std::string& error);

}  // namespace hq7
