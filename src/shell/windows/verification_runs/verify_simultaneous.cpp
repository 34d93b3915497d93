// The parallel-dialogue run: for each case a new session of its story enters the script at the
// positioning instruction just before a line that two characters speak at once, and runs until
// both lanes show the line in Chinese, never painting the game's own glyphs. The two lanes must
// have been revealed independently (lane 1 ahead at some point) and sit where the game's lines
// put them, and a switch to English must show the line in both lanes and leave guest memory and
// the last audio block alone.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "shell/player_paths.h"
#include "shell/settings_screen.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "verify/dialogue_lane_rules.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

// What a lane showed in a frame.
struct Lane {
  std::string text;
  std::uint32_t shown = 0;
  std::int32_t y = 0;
  std::uint32_t record = 0;
};

class SimultaneousRun {
 public:
  explicit SimultaneousRun(PlayerWindow& window) : window_(window) {}

  void run() {
    std::string capture;
    for (std::size_t n = 0; n < kLaneCases.size(); ++n) {
      // Without the case's line in the tables the lanes can never show it.
      const std::optional<LaneLine> line = lane_line(n, window_.text_tables());
      if (!line) throw std::runtime_error(kLaneIncompleteMessage);
      run_case(kLaneCases[n], *line);
      if (n != 0) continue;
      UpdateWindow(window_.hwnd());
      capture = path_to_utf8(capture_qa_png(window_, kLaneCaptureName));
    }
    finish_with_report(window_, simultaneous_report(capture), kReportWriteMessage);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t script_data() {
    return ram().load32(ram().manager_address() + verify_words::kManagerScript);
  }

  // The first translated piece of the lane.
  std::optional<Lane> find_voice_piece(const LaneCase& lane_case, std::uint32_t lane) {
    const std::string key = lane_key(lane_case, lane);
    for (const TranslatedRun& run : window_.presentation().story_text.runs) {
      if (run.key == key) return Lane{run.text, run.shown, run.y, run.sprite_record};
    }
    return std::nullopt;
  }

  void start(const LaneCase& lane_case) {
    WindowActions& actions = window_.actions();
    const std::string story = lane_case.story;
    actions.run_session(
        story, actions.maker().new_game(story, system_record_path(window_.options(), story, {}),
                                        std::nullopt));
    window_.session().probe_record(lane_case.block, lane_case.record - kLanePositioningBytes);
  }

  // Lane 1 ahead of lane 2 in some prefix of the frame's glyphs.
  bool ahead_in_a_prefix(const LaneCase& lane_case) {
    const std::span<const PresentedGlyph> glyphs = window_.session().presented_glyphs();
    const std::string one = lane_key(lane_case, 1);
    const std::string two = lane_key(lane_case, 2);
    for (std::size_t n = 1; n <= glyphs.size(); ++n) {
      const StoryTextResult result =
          lookup_story_text(ram(), script_data(), window_.display().language, glyphs.first(n),
                            window_.story(), window_.text_tables());
      std::uint32_t shown_one = 0;
      std::uint32_t shown_two = 0;
      for (const TranslatedRun& run : result.runs) {
        if (run.key == one) shown_one = run.shown;
        if (run.key == two) shown_two = run.shown;
      }
      if (shown_one > shown_two) return true;
    }
    return false;
  }

  LaneView lane_view(const Lane& lane) {
    LaneView view;
    view.record = lane.record;
    view.y = lane.y;
    if (lane.record != 0)
      view.record_y = static_cast<std::int32_t>(ram().load32(lane.record + GlyphRecord::kY0));
    return view;
  }

  std::string memory_digest() {
    return platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes()));
  }

  void switch_language(std::uint32_t language) {
    set_language(window_.state().settings, window_, language);
  }

  void run_case(const LaneCase& lane_case, const LaneLine& line) {
    start(lane_case);
    bool independent = false;
    std::optional<Lane> one;
    std::optional<Lane> two;
    bool complete = false;
    for (std::uint32_t frame = 0; frame < kLaneFrames && !complete; ++frame) {
      tick_or_raise(window_);
      UpdateWindow(window_.hwnd());
      if (window_.sprite_text_paints() != 0 ||
          !window_.presentation().text_sprite_layer.pixels.empty())
        throw std::runtime_error(kLaneJapaneseMessage);
      one = find_voice_piece(lane_case, 1);
      two = find_voice_piece(lane_case, 2);
      if (one && lane_one_ahead(two.has_value(), one->shown, two ? two->shown : 0))
        independent = true;
      if (!one || !two) continue;
      complete = one->text == line.chinese && two->text == line.chinese;
    }
    if (!complete) throw std::runtime_error(kLaneIncompleteMessage);
    if (!independent) independent = ahead_in_a_prefix(lane_case);
    check_lanes(lane_case, lane_view(*one), lane_view(*two), independent);

    const std::string digest = memory_digest();
    const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
    switch_language(kLanguageEnglish);
    one = find_voice_piece(lane_case, 1);
    two = find_voice_piece(lane_case, 2);
    if (!one || !two || one->text != line.english || two->text != line.english)
      throw std::runtime_error(kLaneEnglishMessage);
    switch_language(kLanguageChinese);
    if (memory_digest() != digest || window_.session().last_pcm_block() != pcm)
      throw std::runtime_error(kLaneSwitchMessage);
  }

  PlayerWindow& window_;
};

}  // namespace

void verify_simultaneous(PlayerWindow& window) { SimultaneousRun(window).run(); }

}  // namespace hq7::platform::windows
