/*
 * Plays rows of text records in the live window and streams one JSON object for each row that
 * passes. A group starts a fresh session for its row, runs frames up to a limit, and hands the
 * translated pieces, in several groups with the visibility of the game's glyphs, to a sample
 * checker that decides when enough was seen. The checker's finish() then judges the sample, also
 * when the frames ran out. fresh_sample() must come before the frames, because it sets the image
 * base that source_visible() adds to offsets. Failures are exceptions, so the first one ends the
 * run, and finish() must follow the reviewed Chinese group, which takes the gate capture.
 */
#include "shell/windows/verification_runs/verify_english_waits.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/settings_screen.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {

EnglishWaitsRun::EnglishWaitsRun(PlayerWindow& window)
    : window_(window), report_(verification_report_path(window.options(), window.story())) {
  // The object and its samples array stay open until finish() closes them; what is written in
  // between must go through sample(), which keeps the commas right.
  report_.write("{\"origin\":\"direct original text records\",\"samples\":[");
}

void EnglishWaitsRun::finish() {
  // Tested before the closing text is written, so a run without the capture does not get the
  // verified status.
  if (gate_capture_.empty()) throw std::runtime_error(kMissingGateCaptureMessage);
  report_.write("],\"capture\":" + json_quoted(gate_capture_) + ",\"status\":\"verified\"}\n");
  report_.finish(kReportWriteMessage);
  // Posting only queues the message, so this call returns before the window handles the close.
  PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
}

void EnglishWaitsRun::fresh_sample(std::string_view story, std::uint32_t language,
                                   bool default_context, std::uint32_t block,
                                   std::uint32_t offset) {
  // Kept only to compare addresses after the start; it must not be dereferenced then, as the old
  // session may be gone.
  const PlayerSession* previous = &window_.session();
  window_.start_game(std::string(story), std::nullopt, std::nullopt, false);
  // An unchanged session object or another story means the start failed; the window's own message,
  // in English, becomes the error.
  if (&window_.session() == previous || window_.story() != story)
    throw std::runtime_error(window_.state().settings.message_text.text(kLanguageEnglish));
  window_.state().settings.display.language = language;
  PlayerSession& session = window_.session();
  if (default_context) session.check_default_context();
  session.probe_record(block, offset);
  GuestRam& ram = session.memory();
  // Read after the probe and from the new session. The base belongs to this session alone, so a
  // value kept from an earlier sample could send source_visible() to wrong addresses.
  const std::uint32_t script_data = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
  image_base_ = ram.load32(script_data + ScriptDataRecord::kImageBase);
}

void EnglishWaitsRun::checked_frame() {
  tick_or_raise(window_);
  // Sends a pending paint at once instead of leaving it to the message queue, so the checks that
  // follow see the frame just ticked.
  UpdateWindow(window_.hwnd());
}

bool EnglishWaitsRun::japanese_layer() {
  // A nonzero paint count fails here whatever its size, whereas name_choice_samples() compares the
  // count with the one it took at its start.
  return window_.sprite_text_paints() != 0 || japanese_canvas();
}

// The views own no text, so callers need a new vector after each frame or language switch; an old
// one may point at replaced runs.
std::vector<PieceView> EnglishWaitsRun::pieces() {
  std::vector<PieceView> views;
  for (const TranslatedRun& run : window_.presentation().story_text.runs)
    views.push_back({run.key, run.text, run.opacity, run.shown, run.total, run.shift_jis != 0});
  return views;
}

bool EnglishWaitsRun::source_visible(std::uint32_t offset) {
  GuestRam& ram = window_.session().memory();
  // Glyphs carry the guest address of their script character, so the offset is moved up by the
  // image base: base 0x1000 and offset 0x20 look for 0x1020.
  const std::uint32_t source = image_base_ + offset;
  for (const PresentedGlyph& glyph : window_.session().presented_glyphs()) {
    // A glyph without a node has no alpha to read. The search goes on after a match that is not
    // visible, since another glyph may carry the same character.
    if (glyph.script_char != source || glyph.node == 0) continue;
    const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
    float level;
    // The guest word holds the bits of a float, so they are copied and not converted: 0x3F800000
    // becomes 1.0, not about a billion.
    std::memcpy(&level, &bits, sizeof(level));
    if (glyph_visible(glyph.node, level)) return true;
  }
  return false;
}

void EnglishWaitsRun::sample(const std::string& object) {
  report_.write(first_sample_ ? object : "," + object);
  first_sample_ = false;
}

std::string EnglishWaitsRun::piece_text(std::string_view key) {
  const std::vector<PieceView> shown = pieces();
  const PieceView* piece = find_piece(shown, key);
  // The text is copied, so it outlives the views. A missing piece and a piece with empty text give
  // the same result, which callers cannot tell apart.
  return piece != nullptr ? std::string(piece->text) : std::string();
}

std::string EnglishWaitsRun::memory_digest() {
  // Covers the whole guest memory, so a change to a single byte between two moments shows up as
  // different digests.
  return platform::sha256_hex(std::span<const std::uint8_t>(window_.session().memory().bytes()));
}

void EnglishWaitsRun::switch_language(std::uint32_t language) {
  set_language(window_.state().settings, window_, language);
}

void EnglishWaitsRun::press_language_key(std::uint32_t count) {
  // The checks in this run rely on the key's cycle: two presses lead from English to Chinese, and
  // one more leads back to English.
  for (std::uint32_t i = 0; i < count; ++i) press_key(window_, VK_F6);
  UpdateWindow(window_.hwnd());
}

void EnglishWaitsRun::check_wait_language_switch(const std::string& key, const std::string& english,
                                                 const std::string& chinese) {
  // Digest and sound are taken before the first switch and no frame is ticked until they are
  // compared, so a difference can only come from switching.
  const std::string digest = memory_digest();
  const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
  if (window_.display().language != kLanguageEnglish) switch_language(kLanguageEnglish);
  // The paint must precede the check, because japanese_layer() also looks at the count of sprite
  // text paints, which a paint still pending could not have raised.
  UpdateWindow(window_.hwnd());
  if (piece_text(key) != english || japanese_layer())
    throw std::runtime_error(kEnglishSwitchMessage);
  if (window_.display().language != kLanguageChinese) switch_language(kLanguageChinese);
  // The Chinese reading comes from the presentation right after the switch, with no UpdateWindow
  // here; a caller that wants the pixels has to paint first.
  if (piece_text(key) != chinese || window_.session().last_pcm_block() != pcm ||
      memory_digest() != digest)
    throw std::runtime_error(kSwitchChangedMessage);
}

void EnglishWaitsRun::reviewed_chinese_samples() {
  for (const ReviewedRow& row : kReviewedRows) {
    const std::string_view story = key_story(row.key);
    const ReviewedTexts texts = reviewed_texts(row, window_.text_tables().story(story));
    fresh_sample(story, kLanguageChinese, false, row.file, row.start);
    ReviewedWaitSample check(texts.chinese);
    // The checker gets a callback rather than a value, so it can ask about whichever source offset
    // its current step needs.
    const auto visible = [this](std::uint32_t offset) { return source_visible(offset); };
    for (std::uint32_t frame = 0; frame < kReviewedFrames && !check.complete(); ++frame) {
      checked_frame();
      if (japanese_layer()) throw std::runtime_error(kJapanesePaintReviewedMessage);
      // The text is empty until the piece appears; a frame that completes no step yields kNone and
      // the loop simply goes on.
      switch (check.observe(piece_text(row.key), row, visible)) {
        case ReviewedStep::kEarly:
          check_wait_language_switch(row.key, texts.english.early, texts.chinese.early);
          // Wrapping the key in a string_view makes this a comparison of characters, not of
          // pointers.
          if (std::string_view(row.key) == kGateRowKey) {
            // The switch check has just left the window in Chinese without painting it, so the
            // capture needs this paint to show the early Chinese reading.
            UpdateWindow(window_.hwnd());
            gate_capture_ = qa_capture(window_, kGateCaptureName);
          }
          break;
        case ReviewedStep::kMiddle:
          check_wait_language_switch(row.key, texts.english.middle, texts.chinese.middle);
          break;
        case ReviewedStep::kFull:
          check_wait_language_switch(row.key, texts.english.full, texts.chinese.full);
          break;
        case ReviewedStep::kNone:
          break;
      }
    }
    check.finish();
    // The boolean is a constant: a switch that changed memory or sound would have raised before
    // this point, so a written sample implies it.
    sample(json_object(JsonPairs()
                           .text("id", row.key)
                           .text("early_zh", texts.chinese.early)
                           .text("full_zh", texts.chinese.full)
                           .text("middle_zh", texts.chinese.middle)
                           .text("early_en", texts.english.early)
                           .text("middle_en", texts.english.middle)
                           .text("full_en", texts.english.full)
                           .boolean("language_switch_ram_pcm_equal", true)));
  }
}

void EnglishWaitsRun::chant_samples() {
  for (const ChantRow& row : kChantRows) {
    const std::string key = text_record_key("vi4v", row.file, row.start);
    fresh_sample("vi4v", kLanguageEnglish, false, row.file, row.start);
    ChantSample check(key, chant_steps(row));
    const auto visible = [&](std::uint32_t syllable) {
      // Syllables count from 1 and the table from 0, so syllable 1 reads entry 0. A syllable of 0
      // would wrap to a huge index, which at() turns into an exception.
      return source_visible(row.start + kChantSyllableOffsets.at(syllable - 1));
    };
    // Stops as soon as as many syllables are counted as the table has offsets, or when the frames
    // run out.
    for (std::uint32_t frame = 0;
         frame < kChantFrames && check.syllables() < kChantSyllableOffsets.size(); ++frame) {
      checked_frame();
      if (japanese_layer()) throw std::runtime_error(kJapaneseChantMessage);
      check.observe(pieces(), visible);
    }
    check.finish();
    // The ending starts from a std::string so that the plus signs join text.
    sample(json_object(JsonPairs()
                           .text("id", key)
                           .integer("syllables", check.syllables())
                           .text("original_variant", row.seventh)
                           .text("ending", std::string(row.seventh) + row.eighth + row.ninth)));
  }
}

bool EnglishWaitsRun::japanese_canvas() {
  const std::vector<std::uint8_t>& canvas = window_.presentation().text_sprite_layer.pixels;
  // One nonzero byte is enough to count as a drawn glyph; an empty pixel buffer counts as no
  // glyphs.
  return std::any_of(canvas.begin(), canvas.end(), [](std::uint8_t byte) { return byte != 0; });
}

void EnglishWaitsRun::wordplay_samples() {
  for (const WordplayRow& row : kWordplayRows) {
    fresh_sample("vi4v", kLanguageEnglish, true, row.file, row.start);
    WordplaySample check(row);
    for (std::uint32_t frame = 0; frame < kWordplayFrames; ++frame) {
      checked_frame();
      // Only the canvas is tested here, so the count of sprite text paints has no say in this
      // group.
      if (japanese_canvas()) throw std::runtime_error(kJapaneseWordplayMessage);
      if (check.observe(pieces(), source_visible(row.explanation))) break;
    }
    check.finish();
    // Two presses take the window from English to Chinese with no tick between, so the Chinese
    // text is read at the very wait where the English was accepted.
    press_key(window_, VK_F6);
    press_key(window_, VK_F6);
    UpdateWindow(window_.hwnd());
    const std::vector<PieceView> shown = pieces();
    // Key and text must match in the same piece; the right text under another key does not pass.
    const bool chinese = std::any_of(shown.begin(), shown.end(), [&](const PieceView& piece) {
      return piece.key == row.wordplay_key && piece.text == row.chinese;
    });
    if (window_.display().language != kLanguageChinese || !chinese)
      throw std::runtime_error(kChineseWordplayMessage);
    sample(json_object(JsonPairs()
                           .text("id", row.wordplay_key)
                           .boolean("common_stutter", true)
                           .boolean("explanation_after_source", true)));
  }
}

void EnglishWaitsRun::direct_english_samples() {
  for (const TextRecordRow& row : kDirectEnglishRows) {
    const DirectReadings readings =
        direct_english_readings(row, window_.text_tables().story(row.story));
    const std::string key = text_record_key(row.story, row.file, row.start);
    fresh_sample(row.story, kLanguageEnglish, false, row.file, row.start);
    EnglishWaitSample check(key, readings.first, readings.complete);
    for (std::uint32_t frame = 0; frame < kDirectEnglishFrames; ++frame) {
      checked_frame();
      if (japanese_layer()) throw std::runtime_error(kJapanesePaintEnglishMessage);
      const bool visible = source_visible(row.wait);
      const std::vector<PieceView> shown = pieces();
      // Frames without pieces are not passed to the checker, so it judges only frames that show
      // some translated text.
      if (shown.empty()) continue;
      if (check.observe(shown, visible)) break;
    }
    check.finish();
    sample(json_object(JsonPairs()
                           .text("id", key)
                           .text("first", readings.first)
                           .text("complete", readings.complete)));
  }
}

void EnglishWaitsRun::name_sentence_samples() {
  for (const NameSentenceRow& row : kNameSentenceRows) {
    fresh_sample(key_story(row.key), kLanguageEnglish, false, 0, key_offset(row.key));
    NameSentenceSample check(row);
    // These frames are not painted: the sentence is read as the game leaves it each frame.
    bool continued = false;
    for (std::uint32_t frame = 0; frame < kNameSentenceFrames && !continued; ++frame) {
      tick_or_raise(window_);
      continued = check.observe(pieces());
    }
    // The pieces are read again after the last tick, and the sentence the checker returns is the
    // one reported.
    const std::string sentence = check.finish(pieces());
    const std::string digest = memory_digest();
    const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
    // The sample is already in English, so passing through Japanese makes both calls real
    // switches. No frame runs in between, so changed memory or sound must come from them.
    switch_language(kLanguageJapanese);
    switch_language(kLanguageEnglish);
    if (memory_digest() != digest || window_.session().last_pcm_block() != pcm)
      throw std::runtime_error(kNameReflowMessage);
    sample(json_object(JsonPairs()
                           .text("id", row.key)
                           .text("first", row.early)
                           .text("final_with_name", sentence)));
  }
}

void EnglishWaitsRun::live_name_samples() {
  for (const LiveNameRow& row : kLiveNameRows) {
    fresh_sample("di2", kLanguageEnglish, false, 0, row.offset);
    // References are taken after fresh_sample(), because it replaces the session; taken earlier
    // they would belong to the previous row's.
    PlayerSession& session = window_.session();
    GuestRam& ram = session.memory();
    const std::string kanji = default_kanji_name(ram, row.heroine);
    LiveNameSample check(row, decode_name(kanji));
    // The name piece in the Chinese lookup of the frame's glyphs.
    const auto chinese = [&] {
      const std::uint32_t script_data =
          ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
      // Looking up the current glyphs directly gives the Chinese reading of the very frame the
      // window shows in English, without switching its language.
      const StoryTextResult text =
          lookup_story_text(ram, script_data, kLanguageChinese, session.presented_glyphs(),
                            window_.story(), window_.text_tables());
      for (const TranslatedRun& run : text.runs)
        if (run.key == check.key()) return run.text;
      return std::string();
    };
    bool complete = false;
    for (std::uint32_t frame = 0; frame < kLiveNameFrames && !complete; ++frame) {
      checked_frame();
      if (japanese_layer()) throw std::runtime_error(kJapaneseLiveNameMessage);
      complete = check.observe(pieces(), chinese);
    }
    check.finish();
    const std::uint64_t counter = session.frame_counter();
    const std::vector<std::int16_t> pcm = session.last_pcm_block();
    // A full copy of guest memory, compared below byte by byte and by length, does here what the
    // digest does in the other groups.
    const std::vector<std::uint8_t> memory(ram.bytes().begin(), ram.bytes().end());
    press_language_key(2);
    if (window_.display().language != kLanguageChinese || session.frame_counter() != counter ||
        session.last_pcm_block() != pcm ||
        !std::equal(memory.begin(), memory.end(), ram.bytes().begin(), ram.bytes().end()))
      throw std::runtime_error(kLiveNameSwitchMessage);
    // Both names go through decode_name(), so they are compared in the same form.
    if (decode_name(piece_text(check.key())) != decode_name(kanji))
      throw std::runtime_error(kChineseLiveNameMessage);
    press_language_key(1);
    sample(json_object(JsonPairs()
                           .text("id", check.key())
                           .integer("source_offset", row.offset)
                           .text("english", check.english())
                           .text("partial", check.partial())
                           .boolean("switch_ram_pcm_equal", true)));
  }
}

void EnglishWaitsRun::name_choice_samples() {
  for (const NameChoiceRow& row : kNameChoiceRows) {
    fresh_sample(row.story, kLanguageEnglish, true, row.file, row.start);
    // The count is read before the first frame, so only glyph paints made during this sample raise
    // the error.
    const std::uint64_t paints = window_.sprite_text_paints();
    NameChoiceSample check(row);
    bool composed = false;
    for (std::uint32_t frame = 0; frame < kNameChoiceFrames && !composed; ++frame) {
      checked_frame();
      if (window_.sprite_text_paints() != paints || japanese_canvas())
        throw std::runtime_error(kJapaneseNameChoiceMessage);
      composed = check.observe(pieces());
    }
    check.finish();
    PlayerSession& session = window_.session();
    const std::uint64_t counter = session.frame_counter();
    const std::vector<std::int16_t> pcm = session.last_pcm_block();
    const std::string digest = memory_digest();
    press_language_key(2);
    const std::string kanji = default_kanji_name(session.memory(), true);
    // Language, both Chinese pieces, frame counter, sound and memory are judged together, so the
    // one message covers a failure of any of them.
    if (window_.display().language != kLanguageChinese ||
        piece_text(check.before_key()) != row.chinese_before ||
        decode_name(piece_text(check.name_key())) != decode_name(kanji) ||
        session.frame_counter() != counter || session.last_pcm_block() != pcm ||
        memory_digest() != digest)
      throw std::runtime_error(kNameChoiceSwitchMessage);
    press_language_key(1);
    sample(
        json_object(JsonPairs()
                        .text("id", row.key)
                        .text("english", std::string(row.prefix) + kHeroineEnglishName + row.suffix)
                        .boolean("switch_ram_pcm_equal", true)));
  }
}

// The call order is the order of the samples in the report. Groups do not depend on each other's
// sessions, since each row starts its own.
void verify_english_waits(PlayerWindow& window) {
  EnglishWaitsRun run(window);
  run.direct_english_samples();
  run.reviewed_chinese_samples();
  run.chant_samples();
  run.name_sentence_samples();
  run.live_name_samples();
  run.clue_cut_samples();
  run.wordplay_samples();
  run.name_choice_samples();
  run.finish();
}

}  // namespace hq7::platform::windows
