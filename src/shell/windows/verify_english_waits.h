#pragma once

// The text-wait run: samples of the game's text records, each in a fresh session started at its
// record, whose translated readings must show at the game's own waits and never before the game
// glyph that carries them. The run streams one report over its groups in order; the groups built
// so far are the steps below.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "verify/report_stream.h"
#include "verify/text_wait_rules.h"

namespace hq7::platform::windows {

class PlayerWindow;

class EnglishWaitsRun {
 public:
  // Opens the report (truncating it) and writes its opening.
  explicit EnglishWaitsRun(PlayerWindow& window);

  // The direct English samples: each row's first reading while the game waits, then its complete
  // reading, only once the wait's game glyph shows.
  void direct_english_samples();

 private:
  // A new game of story in the language, reading its script from the record at offset of block;
  // with default_context, checked in its default context first.
  void fresh_sample(std::string_view story, std::uint32_t language, bool default_context,
                    std::uint32_t block, std::uint32_t offset);
  // One frame, its failure raised, then painted.
  void checked_frame();
  // A paint drew the game's own glyphs, or the presented frame's Japanese glyph canvas holds any.
  bool japanese_layer();
  // The translated pieces of the presented frame (views into the window's presentation).
  std::vector<PieceView> pieces();
  // The game glyph at the source offset shows (faded in above 0) in the last frame.
  bool source_visible(std::uint32_t offset);
  // Appends one sample's object, with a comma before every one but the first.
  void sample(const std::string& object);

  PlayerWindow& window_;
  ReportStream report_;
  bool first_sample_ = true;
  std::uint32_t image_base_ = 0;
};

}  // namespace hq7::platform::windows
