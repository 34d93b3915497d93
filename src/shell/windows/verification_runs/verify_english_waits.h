#pragma once

// The text-wait run: samples of the game's text records, each in a fresh session started at its
// record, whose translated readings must show at the game's own waits and never before the game
// glyph that carries them. The run (verify_english_waits) streams one report over its groups in
// order: the steps below.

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
  // The reviewed Chinese samples: each row's early, middle and full Chinese readings in order, each
  // only after its game glyph, with the language switch checked at each wait; the gate capture at
  // the early wait of the gate row.
  void reviewed_chinese_samples();
  // The chant samples: the English chant grows by one syllable a frame at most, each after its
  // game glyph, and ends in the whole line.
  void chant_samples();
  // The name sentence samples: the sentence around the heroine's live name shows only its early
  // words until the game goes on past the name, then reads the English order; a language switch
  // and back, without a paint, leaves guest memory and the last frame's sound alone.
  void name_sentence_samples();
  // The live name samples: the English name reveals as the game reveals its Kanji name (the
  // heroine's first half with her first glyph alone), and reads the game's own Kanji name in
  // Chinese at the same frame, the session unchanged by the switch.
  void live_name_samples();
  // The name choice samples: a choice line composes its English prefix, the heroine's name and
  // its suffix, the prefix never ahead of the name, and reads the Chinese before-name words and
  // the Kanji name after a switch that leaves the session alone.
  void name_choice_samples();
  // The wordplay samples: the stammer shows only its first sound, the explained line only after
  // it and the pun's game glyph, and reads the Chinese explanation after a switch at that wait.
  void wordplay_samples();
  void clue_cut_samples();

  // At a wait: the piece of key reads english once the window paints in English, and chinese
  // again in Chinese, guest memory and the last frame's sound unchanged; leaves the window in
  // Chinese.
  void check_wait_language_switch(const std::string& key, const std::string& english,
                                  const std::string& chinese);
  // Ends the report with the gate capture's path and the verified status (a run without the
  // capture raises), checks its writes and posts WM_CLOSE.
  void finish();

  // The gate capture's path below the root (empty until taken).
  const std::string& gate_capture() const { return gate_capture_; }

 private:
  // A new game of story in the language, reading its script from the record at offset of block;
  // with default_context, checked in its default context first.
  void fresh_sample(std::string_view story, std::uint32_t language, bool default_context,
                    std::uint32_t block, std::uint32_t offset);
  // One frame, its failure raised, then painted.
  void checked_frame();
  // A paint drew the game's own glyphs, or the presented frame's Japanese glyph canvas holds any.
  bool japanese_layer();
  // The presented frame's Japanese glyph canvas holds any sprite.
  bool japanese_canvas();
  // The translated pieces of the presented frame (views into the window's presentation).
  std::vector<PieceView> pieces();
  // The game glyph at the source offset shows (faded in above 0) in the last frame.
  bool source_visible(std::uint32_t offset);
  // Appends one sample's object, with a comma before every one but the first.
  void sample(const std::string& object);
  // The text of the first piece of key (empty when none).
  std::string piece_text(std::string_view key);
  std::string memory_digest();
  void switch_language(std::uint32_t language);
  // F6 count times, then one paint.
  void press_language_key(std::uint32_t count);

  PlayerWindow& window_;
  ReportStream report_;
  bool first_sample_ = true;
  std::uint32_t image_base_ = 0;
  std::string gate_capture_;
};

}  // namespace hq7::platform::windows
