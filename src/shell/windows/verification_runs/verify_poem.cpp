/*
 * Plays one passage of the script from a direct entry and checks that its translated text keeps
 * pace with the glyphs the game fades in. The first phase ticks the window frame by frame, testing
 * text, canvas and sound until the last clause is done. The second holds that session still while
 * it saves it, restores a twin from the file and switches languages, then runs both sessions in
 * step and compares them. Both phases fill one report, and the first failed check ends the run by
 * throwing. The second phase relies on the state in which the first one stopped.
 */
#include "shell/windows/verification_runs/verify_poem.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "guest/choice_input.h"
#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/settings_screen.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "verify/guest_readers.h"
#include "verify/poem_rules.h"

namespace hq7::platform::windows {
namespace {

std::uint32_t script_data_of(PlayerSession& session) {
  GuestRam& ram = session.memory();
  return ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
}

// An absolute guest address; PoemRun::cursor subtracts the image base to get a script offset.
std::uint32_t read_pointer_of(PlayerSession& session) {
  return session.memory().load32(script_data_of(session) + ScriptDataRecord::kReadPointer0);
}

// Stops at the first sample that is not zero; an empty block counts as silent.
bool any_sample(const std::vector<std::int16_t>& samples) {
  return std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
}

std::uint64_t nonzero_samples(const std::vector<std::int16_t>& samples) {
  return static_cast<std::uint64_t>(
      std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }));
}

// image_base_ is zero until run has entered the script, so cursor and cut_reached give meaningful
// answers only after that.
class PoemRun {
 public:
  // prefixes_ is built from texts_, so texts_ must stay declared before it: members are
  // initialised in declaration order.
  explicit PoemRun(PlayerWindow& window)
      : window_(window),
        texts_(poem_table_texts(window.text_tables().story(window.story()))),
        prefixes_(poem_clause_prefixes(texts_.clauses)) {}

  void run() {
    window_.session().direct_entry(kPoemEntryBlock, kPoemEntryOffset);
    GuestRam& ram = window_.session().memory();
    // Read after the direct entry and kept for the whole run, since every cursor and cut address
    // is worked out from it.
    image_base_ = ram.load32(script_data_of(window_.session()) + ScriptDataRecord::kImageBase);
    if (cursor() != kPoemEntryCursor) throw std::runtime_error(kPoemEntryMessage);
    first_phase();
    second_phase();
  }

 private:
  PlayerSession& session() { return window_.session(); }
  // With the image at 0x1000 and the read pointer at 0x1234, the cursor is 0x234.
  std::uint32_t cursor() { return read_pointer_of(session()) - image_base_; }
  std::uint32_t wait_word() {
    GuestRam& ram = session().memory();
    return ram.load32(ram.manager_address() + ManagerRecord::kWaitFrames);
  }

  // The text of the first notice of the window with the poem's key (empty when none).
  std::string key_text() {
    for (const TranslatedRun& run : window_.presentation().story_text.runs)
      if (run.key == kPoemTextKey) return run.text;
    return {};
  }
  // Zero when the window shows no text at all.
  std::uint32_t highest_opacity() {
    std::uint32_t highest = 0;
    for (const TranslatedRun& run : window_.presentation().story_text.runs)
      highest = std::max(highest, run.opacity);
    return highest;
  }
  // One nonzero byte anywhere in the text sprite layer counts as drawn; an empty layer does not.
  bool japanese_canvas() {
    const std::vector<std::uint8_t>& canvas = window_.presentation().text_sprite_layer.pixels;
    return std::any_of(canvas.begin(), canvas.end(), [](std::uint8_t byte) { return byte != 0; });
  }
  std::string memory_digest() {
    return platform::sha256_hex(std::span<const std::uint8_t>(session().memory().bytes()));
  }
  // The language set as the settings do, the frame repainted at once.
  void switch_language(std::uint32_t language) {
    // Sets the language directly, without the F6 cycle. Invalidating and then updating forces the
    // paint before this returns, so the caller's next check sees the new language.
    set_language(window_.state().settings, window_, language);
    InvalidateRect(window_.hwnd(), nullptr, FALSE);
    UpdateWindow(window_.hwnd());
  }
  void press_f6() {
    press_key(window_, VK_F6);
    UpdateWindow(window_.hwnd());
  }

  // The cut's glyph has been placed and has begun to fade in.
  bool cut_reached(const PoemCut& cut) {
    GuestRam& ram = session().memory();
    const std::uint32_t source = poem_cut_address(image_base_, cut);
    for (const PresentedGlyph& glyph : session().presented_glyphs()) {
      // A glyph with node 0 has no record in guest memory whose alpha could be read.
      if (glyph.script_char != source || glyph.node == 0) continue;
      const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
      float level;
      // The guest word holds the bits of a float, so they are copied and not converted: 0x3F800000
      // becomes 1.0.
      std::memcpy(&level, &bits, sizeof(level));
      // A matching glyph that is not yet visible does not end the search, as the same source
      // character may appear again in the list.
      if (glyph_visible(glyph.node, level)) return true;
    }
    return false;
  }

  // Neither language may show text during the hidden wait, and going to English and back to
  // Chinese must leave guest memory and the last sound block unchanged. No frame is ticked in
  // between, so the comparison can be exact.
  void hidden_wait_switch() {
    const std::string digest = memory_digest();
    const std::vector<std::int16_t> pcm = session().last_pcm_block();
    switch_language(kLanguageEnglish);
    if (!key_text().empty() || japanese_canvas())
      throw std::runtime_error(kPoemHiddenEnglishMessage);
    switch_language(kLanguageChinese);
    if (!key_text().empty() || session().last_pcm_block() != pcm || memory_digest() != digest)
      throw std::runtime_error(kPoemHiddenSwitchMessage);
  }

  void first_phase() {
    bool entered = false;
    for (std::uint32_t frame = 0; frame < kPoemFirstPhaseFrames; ++frame) {
      GuestRam& ram = session().memory();
      // Enter goes down on alternate frames of a lasting page wait: waiting on frames 0, 1 and 2
      // presses on 0 and 2. A frame without a wait clears the flag, so the next page is answered
      // at once.
      if (page_waits(ram, ram.manager_address()) && !entered) {
        press_key(window_, VK_RETURN);
        entered = true;
      } else {
        entered = false;
      }
      window_.frame_tick();
      if (!window_.state().error_text.empty())
        throw std::runtime_error(kPoemEntryFailureMessage + std::to_string(cursor()) + ": " +
                                 window_.state().error_text);
      // Paints now, so that the counters and layers tested below belong to this frame.
      UpdateWindow(window_.hwnd());
      if (window_.sprite_text_paints() != 0 || japanese_canvas())
        throw std::runtime_error(kPoemJapanesePaintMessage);
      const std::string text = key_text();
      // Both conditions are needed: the cursor must stand at the hidden position and the wait must
      // still be running. The language switch is tried on the first such tick only, while each one
      // is counted.
      if (cursor() == kPoemHiddenCursor && wait_word() != 0) {
        if (!text.empty()) throw std::runtime_error(kPoemHiddenTextMessage);
        if (hidden_ticks_ == 0) hidden_wait_switch();
        ++hidden_ticks_;
      }
      // Seven slots, one for each cut, so kPoemCuts must not grow past this array or prefixes_.
      std::array<bool, 7> reached{};
      for (std::size_t k = 0; k < kPoemCuts.size(); ++k) reached[k] = cut_reached(kPoemCuts[k]);
      report_.pre_cut_checks += check_poem_cuts(cursor(), text, reached, prefixes_);
      if (!text.empty()) ++text_frames_;
      if (any_sample(session().last_pcm_block())) ++report_.nonzero_pcm_blocks;
      if (poem_first_phase_done(cursor(), text, prefixes_[6], highest_opacity())) break;
    }
    // Reached by the break as well as by running out of frames, so the final cursor and the totals
    // decide whether the phase really succeeded.
    check_poem_hidden_wait(cursor(), hidden_ticks_, text_frames_, report_.pre_cut_checks,
                           window_.translated_text_paints());
  }

  void second_phase() {
    // Tick, wait and text are recorded before any saving or switching, as the reference for the
    // return to Chinese below.
    report_.tick = session().frame_counter();
    const std::uint32_t wait = wait_word();
    const std::string final_text = key_text();
    UpdateWindow(window_.hwnd());
    report_.capture = qa_capture(window_, kPoemCaptureName);
    const std::filesystem::path folder = window_.save_slot_path(0).parent_path();
    std::filesystem::create_directories(folder);
    const std::filesystem::path fixture = folder / kPoemFixtureName;
    report_.session_digest = checkpoint_file_digest(window_, fixture);
    // The twin is created here, before later digests write the same fixture file again.
    std::unique_ptr<PlayerSession> restored = window_.actions().saved_session(
        window_.story(), folder / (window_.story() + "-system.dat"), fixture);

    // No frame runs during this loop, so an index into this span means the same glyph when
    // poem_entry_text fetches the list again.
    const std::span<const PresentedGlyph> glyphs = session().presented_glyphs();
    for (const PoemCut& cut : kPoemCuts) {
      const std::uint32_t source = poem_cut_address(image_base_, cut);
      const auto found = std::find_if(glyphs.begin(), glyphs.end(), [&](const PresentedGlyph& g) {
        return g.script_char == source;
      });
      if (found == glyphs.end()) throw std::runtime_error(kPoemMissingCutMessage);
      const auto n = static_cast<std::size_t>(std::distance(glyphs.begin(), found));
      // If the cut's glyph has index 4, the first text comes from glyphs 0 to 3 and the second
      // from 0 to 4, so the two differ by just that glyph.
      check_poem_boundary(poem_entry_text(window_, n), poem_entry_text(window_, n + 1), final_text);
    }

    press_f6();
    std::string text = key_text();
    // An equal digest after saving again shows that the language is not part of the saved state
    // and that the switch did not advance the game.
    if (window_.display().language != kLanguageEnglish || text.size() < kPoemEnglishWordBytes ||
        !text.starts_with(texts_.english_word) ||
        checkpoint_file_digest(window_, fixture) != report_.session_digest ||
        window_.sprite_text_paints() != 0)
      throw std::runtime_error(kPoemEnglishSwitchMessage);
    press_f6();
    // Japanese is the one language here that must paint sprite text; the English check above
    // requires none.
    if (window_.display().language != kLanguageJapanese || window_.sprite_text_paints() == 0 ||
        checkpoint_file_digest(window_, fixture) != report_.session_digest)
      throw std::runtime_error(kPoemJapaneseSwitchMessage);
    press_f6();
    if (key_text() != final_text ||
        checkpoint_file_digest(window_, fixture) != report_.session_digest ||
        session().frame_counter() != report_.tick || wait_word() != wait)
      throw std::runtime_error(kPoemSwitchBackMessage);

    // No buttons, no pointer over any option, cell or entry.
    const ChoiceInput neutral;
    // Each pass gives both sessions exactly one frame, the twin with neutral input. Frame counter,
    // read pointer and sound block must agree after every frame, so a drift is caught where it
    // starts.
    for (std::uint32_t frame = 0; frame < kPoemContinuationFrames; ++frame) {
      restored->advance(neutral);
      window_.frame_tick();
      if (!window_.state().error_text.empty() ||
          restored->frame_counter() != session().frame_counter() ||
          read_pointer_of(*restored) != read_pointer_of(session()) ||
          restored->last_pcm_block() != session().last_pcm_block())
        throw std::runtime_error(kPoemDivergedMessage);
      report_.nonzero_samples += nonzero_samples(session().last_pcm_block());
    }
    // Two silent sessions would match trivially, so some sound is required for the comparison to
    // mean anything.
    if (report_.nonzero_samples == 0) throw std::runtime_error(kPoemSilentMessage);
    finish_with_report(window_, poem_report(report_), kPoemReportMessage);
  }

  PlayerWindow& window_;
  PoemTexts texts_;
  std::array<std::string, 7> prefixes_;
  std::uint32_t image_base_ = 0;
  std::uint32_t hidden_ticks_ = 0;
  std::uint32_t text_frames_ = 0;
  PoemReport report_;
};

}  // namespace

// Writes the session to the path, replacing what an earlier call left there, and hashes the bytes
// read back from disk.
std::string checkpoint_file_digest(PlayerWindow& window, const std::filesystem::path& path) {
  window.session().save_session(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(kPoemCheckpointReadMessage);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error(kPoemCheckpointReadMessage);
  return platform::sha256_hex(std::span<const std::uint8_t>(bytes));
}

std::string poem_entry_text(PlayerWindow& window, std::size_t n) {
  PlayerSession& session = window.session();
  const std::span<const PresentedGlyph> glyphs = session.presented_glyphs();
  // The lookup is in Chinese whatever language the window shows. The count is clamped because a
  // span may not be cut longer than it is: with 5 glyphs, n = 9 uses all 5.
  const StoryTextResult result = lookup_story_text(
      session.memory(), script_data_of(session), kLanguageChinese,
      glyphs.first(std::min(n, glyphs.size())), window.story(), window.text_tables());
  for (const TranslatedRun& run : result.runs)
    if (run.key == kPoemTextKey) return run.text;
  return {};
}

void verify_poem(PlayerWindow& window) { PoemRun(window).run(); }

}  // namespace hq7::platform::windows
