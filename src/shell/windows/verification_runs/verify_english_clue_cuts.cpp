// The clue cut samples of the text-wait run: each row's Chinese reading passes through its cuts
// in order, each once its game glyph shows; at each cut the English of the same moment is the
// cut's English, and switching back and forth leaves the game's memory, sound and frame alone.
#include <stdexcept>

#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_english_waits.h"
#include "text/languages.h"
#include "verify/clue_cut_rules.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {

void EnglishWaitsRun::clue_cut_samples() {
  for (const ClueCutRow& row : clue_cut_rows()) {
    const std::string_view story = key_story(row.key);
    fresh_sample(story, kLanguageChinese, true, row.file, row.start);
    ClueCutSample check(row.key, clue_cuts(row, window_.text_tables().story(story)));
    const auto visible = [this](std::uint32_t offset) { return source_visible(offset); };
    for (std::uint32_t frame = 0; frame < kClueCutFrames && !check.complete(); ++frame) {
      checked_frame();
      if (japanese_canvas()) throw std::runtime_error(kJapaneseClueMessage);
      const ClueCut* cut = check.observe(pieces(), visible);
      if (cut == nullptr) continue;
      // The game as the cut found it: its frame, its last sound block and its memory.
      const std::uint64_t frame_counter = window_.session().frame_counter();
      const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
      const std::string digest = memory_digest();
      press_key(window_, VK_F6);
      UpdateWindow(window_.hwnd());
      const std::vector<PieceView> english = pieces();
      if (window_.display().language != kLanguageEnglish || japanese_canvas() ||
          !piece_reads(english, row.key, cut->english))
        throw std::runtime_error(kEnglishClueMessage);
      check_clue_live_name(row.key, english);
      press_key(window_, VK_F6);
      press_key(window_, VK_F6);
      UpdateWindow(window_.hwnd());
      if (window_.display().language != kLanguageChinese ||
          window_.session().frame_counter() != frame_counter ||
          window_.session().last_pcm_block() != pcm || memory_digest() != digest)
        throw std::runtime_error(kClueSwitchMessage);
    }
    check.finish();
    sample(json_object(JsonPairs()
                           .text("id", row.key)
                           .integer("cuts", check.cuts())
                           .boolean("switch_ram_pcm_equal", true)));
  }
}

}  // namespace hq7::platform::windows
