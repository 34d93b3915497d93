// The reordered-clue run: the fresh vi4v session enters the clue whose Chinese translation puts
// its clauses in another order than the game's text. The translation must show its first
// reading while the game waits between the clauses, must not name the culprit before the game's
// glyph that starts the clause naming it shows, and a language switch at that wait must change
// neither guest memory nor the last audio block; then the complete reading must show.
#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/settings_screen.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "verify/dialogue_lane_rules.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/text_wait_rules.h"

namespace hq7::platform::windows {
namespace {

class ReorderedClueRun {
 public:
  explicit ReorderedClueRun(PlayerWindow& window) : window_(window) {}

  void run() {
    const ReorderedClue& clue = kReorderedClue;
    window_.session().probe_record(clue.block, clue.record);
    const std::uint32_t script =
        ram().load32(ram().manager_address() + verify_words::kManagerScript);
    boundary_ = ram().load32(script + ScriptDataRecord::kImageBase) + clue.boundary;
    bool switched = false;
    for (std::uint32_t t = 0; t < kClueFrames; ++t) {
      tick_or_raise(window_);
      UpdateWindow(window_.hwnd());
      if (window_.sprite_text_paints() != 0 ||
          !window_.presentation().text_sprite_layer.pixels.empty())
        throw std::runtime_error(kClueJapaneseMessage);
      const std::string text = clue_text();
      const ClueStep step = clue_step(text, boundary_visible(), switched);
      if (step.switch_due) {
        switch_test(text);
        switched = true;
      }
      if (!step.complete) continue;
      finish_with_report(window_, reordered_clue_report(text, t + 1, window_.sprite_text_paints()),
                         kReportWriteMessage);
      return;
    }
    throw std::runtime_error(kClueIncompleteMessage);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }

  std::string clue_text() {
    for (const TranslatedRun& run : window_.presentation().story_text.runs) {
      if (run.key == kReorderedClue.key) return run.text;
    }
    return {};
  }

  // A glyph of the boundary's source with a fade level above 0.
  bool boundary_visible() {
    for (const PresentedGlyph& glyph : window_.session().presented_glyphs()) {
      if (glyph.script_char != boundary_ || glyph.node == 0) continue;
      if (glyph_visible(glyph.node,
                        std::bit_cast<float>(ram().load32(glyph.node + GlyphRecord::kAlpha))))
        return true;
    }
    return false;
  }

  std::string memory_digest() {
    return platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes()));
  }

  // At the first reading: English shows its reading of the same wait, and back in Chinese the
  // text, guest memory and the last audio block are as they were.
  void switch_test(const std::string& before) {
    const std::string digest = memory_digest();
    const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
    set_language(window_.state().settings, window_, kLanguageEnglish);
    if (clue_text() != kReorderedClue.first_english) throw std::runtime_error(kClueEnglishMessage);
    set_language(window_.state().settings, window_, kLanguageChinese);
    if (clue_text() != before || memory_digest() != digest ||
        window_.session().last_pcm_block() != pcm)
      throw std::runtime_error(kClueSwitchMessage);
  }

  PlayerWindow& window_;
  std::uint32_t boundary_ = 0;
};

}  // namespace

void verify_reordered_clue(PlayerWindow& window) { ReorderedClueRun(window).run(); }

}  // namespace hq7::platform::windows
