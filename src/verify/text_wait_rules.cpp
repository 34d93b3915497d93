/*
 * Checks that translated text appears in step with the source text and not ahead of it. Tables
 * name the records and their offsets, and helper functions turn a row into the readings expected
 * at its stages. A sample object is given those readings, then sees the pieces on screen through
 * successive observe() calls, which raise an exception when a text comes too early or is unknown;
 * finish() raises one when the sequence was not completed. Samples keep progress between calls, so
 * they must be fed in time order, and one object serves one sequence.
 */
#include "verify/text_wait_rules.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "platform/code_page_932.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kAnswerLabelBytes = 40;

// Being noreturn, it may end a function that must return a value, as in read_answer_label().
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

std::string text_record_key(std::string_view story, std::uint32_t file, std::uint32_t start) {
  // The longest result is two colons, two numbers of eight hex digits and the terminator, 19
  // bytes. The width 02 is a minimum: story di4, file 1 and start 0x792b3 give di4:01:000792b3.
  char text[24];
  std::snprintf(text, sizeof(text), ":%02x:%08x", file, start);
  return std::string(story) + text;
}

bool glyph_visible(std::uint32_t fade_record, float fade_level) {
  // Any level above zero counts, so a glyph is visible from the start of its fade and not just at
  // its end.
  return fade_record != 0 && fade_level > 0.0f;
}

// The result points into the caller's span and lives no longer than it. With visible_only, a match
// of opacity 0 does not end the search, so a later piece with the same key can still be found.
const PieceView* find_piece(std::span<const PieceView> pieces, std::string_view key,
                            bool visible_only) {
  for (const PieceView& piece : pieces) {
    if (piece.key == key && (!visible_only || piece.opacity != 0)) return &piece;
  }
  return nullptr;
}

// Rows with null texts get their readings from the story tables, under the key built from story,
// file and start; the others carry both readings themselves.
const std::array<TextRecordRow, 13> kDirectEnglishRows = {{
    {"di2", 0x00, 0xbbf4, 0xbc0c, nullptr, nullptr},
    {"di2", 0x01, 0x47e21, 0x47e3b, nullptr, nullptr},
    {"di2", 0x01, 0x6c7a0, 0x6c7da, "“But…",
     "“But… you gave the basement key to Uncle, didn't you?”"},
    {"di4", 0x01, 0x56675, 0x566ad, nullptr, nullptr},
    {"di4", 0x01, 0x99cd7, 0x99cf1, nullptr, nullptr},
    {"di4", 0x00, 0x11b91, 0x11bc7, nullptr, nullptr},
    {"di4", 0x00, 0x3363c, 0x33674, nullptr, nullptr},
    {"vi4v", 0x15, 0x114fd1, 0x115043, nullptr, nullptr},
    {"vi4v", 0x0b, 0x72437, 0x72455, nullptr, nullptr},
    {"vi4v", 0x14, 0xe4338, 0xe43a4, nullptr, nullptr},
    {"vi4v", 0x0b, 0x850d5, 0x850f9, nullptr, nullptr},
    {"vi4v", 0x03, 0x24578, 0x245b8, "“That chandelier… ",
     "“If you ever decide you don’t want this chandelier, could I have it?”"},
    {"vi4v", 0x14, 0xdf9f9, 0xdfa1b, "Until the Hour of the Rat… ",
     "One hour until the Hour of the Rat… (子の刻 means midnight here.)"},
}};

DirectReadings direct_english_readings(const TextRecordRow& row,
                                       const data::StoryTextTables* tables) {
  // Written readings win and need no tables. A row that sets first must also set complete, since
  // both are used here.
  if (row.first != nullptr) return {row.first, row.complete};
  if (tables == nullptr) return {};
  const std::string key = text_record_key(row.story, row.file, row.start);
  for (std::uint32_t index = 0; index < tables->entries.size(); ++index) {
    const data::TextEntry& entry = tables->entries[index];
    if (entry.key != key) continue;
    // The text's characters before the wait's glyph.
    std::uint32_t before = 0;
    // The comparison is strict, so the glyph at the wait itself is not counted.
    for (const data::TextAnchor& anchor : tables->anchors)
      if (anchor.entry == index && anchor.kind == 0 && anchor.offset < row.wait) ++before;
    DirectReadings readings{{}, std::string(entry.english)};
    // Both ends are clamped to the segment list, so an entry whose range runs past it yields fewer
    // segments rather than a read out of bounds.
    const std::size_t first = std::min<std::size_t>(entry.first_segment, tables->segments.size());
    const std::size_t last =
        std::min<std::size_t>(first + entry.segment_count, tables->segments.size());
    // Only segments that end by the wait are joined. With ends at 3, 7 and 12 and 7 characters
    // before the wait, the first two are taken; with 6, just the first.
    for (std::size_t i = first; i < last && tables->segments[i].end_position <= before; ++i)
      readings.first += tables->segments[i].english;
    return readings;
  }
  return {};
}

EnglishWaitSample::EnglishWaitSample(std::string key, std::string first, std::string complete)
    : key_(std::move(key)), first_(std::move(first)), complete_(std::move(complete)) {}

bool EnglishWaitSample::observe(std::span<const PieceView> pieces, bool source_visible) {
  for (const PieceView& piece : pieces) {
    if (piece.key != key_ || piece.text.empty()) continue;
    // The first reading is tested before the complete one, so the two must differ: equal texts
    // would never set complete_seen_.
    if (piece.text == first_) {
      first_seen_ = true;
      continue;
    }
    if (piece.text != complete_)
      fail(kUnexpectedReadingMessage + key_ + ": " + std::string(piece.text));
    // The complete reading needs both an earlier sight of the first one and the source shown at
    // this moment. The first may come from an earlier piece of this same sample.
    if (!first_seen_ || !source_visible) fail(kEnglishRevealedEarlyMessage);
    complete_seen_ = true;
  }
  // The flag is not reset, so later samples keep returning true, though an unexpected text in them
  // still raises.
  return complete_seen_;
}

void EnglishWaitSample::finish() const {
  if (!complete_seen_) fail(kMissingFinalEnglishMessage);
}

// A zero stands where a row has no middle stage. Two rows have one, pr01_1200:02 and rx01_0490:04,
// and are followed through three readings instead of two.
const std::array<ReviewedRow, 11> kReviewedRows = {{
    {"vi4v:13:rxb01_0131:03", 0x13, 0xc37cc, 0xc37dd, 0, 0xc37ec},
    {"vi4v:13:rxb01_0091:03", 0x13, 0xc3014, 0xc3025, 0, 0xc3034},
    {"vi4v:12:rx01_0900:05", 0x12, 0xb95a5, 0xb95b2, 0, 0xb95d3},
    {"vi4v:12:rx01_1590:04", 0x12, 0xbe2aa, 0xbe2bd, 0, 0xbe304},
    {"di2:00:mm01_0055:02", 0x00, 0x54c1, 0x54ca, 0, 0x54e1},
    {"di4:00:my01_0055:03", 0x00, 0x6f77, 0x6f8c, 0, 0x6fbb},
    {"vi4v:0f:pr01_1200:02", 0x0f, 0xa7f53, 0xa7f5a, 0xa7f71, 0xa7f96},
    {"vi4v:12:rx01_0120:01", 0x12, 0xb3465, 0xb34bd, 0, 0xb34ff},
    {"vi4v:12:rx01_0490:04", 0x12, 0xb688f, 0xb689a, 0xb68b1, 0xb68eb},
    {"vi4v:0f:pr01_1310:03", 0x0f, 0xa84ab, 0xa84b6, 0, 0xa8501},
    {"vi4v:13:rxb01_0020:03", 0x13, 0xc2415, 0xc241e, 0, 0xc2441},
}};

// The view points into key, so the key's storage must outlive it. For di2:00:000120ea it is di2; a
// key without a colon comes back whole.
std::string_view key_story(std::string_view key) { return key.substr(0, key.find(':')); }

namespace {

struct QuotedReviewed {
  const char* key;
  ReviewedTexts texts;
};

// Readings that take precedence over the story tables. Each language lists the early, middle and
// full text, and the middle stays empty where the row has no middle stage. The list is built on
// the first call and then kept, so references to it remain valid.
const std::vector<QuotedReviewed>& quoted_reviewed() {
  static const std::vector<QuotedReviewed> rows = {
      {"vi4v:12:rx01_0900:05",
       {{"“……亲爱的，", "", "“……亲爱的，这样怕是不太妥当吧。"},
        {"“…Dear.", "", "“…Now, are you sure that's wise?"}}},
      {"di2:00:mm01_0055:02",
       {{"“啊？", "", "“啊？还滑啊？”"}, {"“What?", "", "“What? You want to go again?”"}}},
      {"vi4v:12:rx01_0120:01",
       {{"我们刚进馆门，", "", "我们刚进馆门，玄关的门便打开了，有人朝这边挥手。"},
        {"As we passed through the gate,", "",
         "As we passed through the gate, the front door opened and someone waved to us."}}},
      {"vi4v:12:rx01_0490:04",
       {{"“那个……", "“那个……是楤木芽。", "“那个……是楤木芽。现在不是它的时令，用的是冷冻的。”"},
        {"“That…", "“That… is tara-no-me.",
         "“Those… are tara-no-me. They're out of season, so I used frozen ones.”"}}},
  };
  return rows;
}

}  // namespace

ReviewedTexts reviewed_texts(const ReviewedRow& row, const data::StoryTextTables* tables) {
  // Quoted rows are looked up before the tables are tested for null, so they work without any
  // tables. A row found in neither place gives empty readings.
  for (const QuotedReviewed& quoted : quoted_reviewed())
    if (std::string_view(quoted.key) == row.key) return quoted.texts;
  if (tables == nullptr) return {};
  for (std::uint32_t index = 0; index < tables->entries.size(); ++index) {
    const data::TextEntry& entry = tables->entries[index];
    if (entry.key != row.key) continue;
    // The segments up to and with the one that ends past the glyph at offset.
    const auto upto = [&](std::uint32_t offset, bool chinese) {
      std::uint32_t before = 0;
      for (const data::TextAnchor& anchor : tables->anchors)
        if (anchor.entry == index && anchor.kind == 0 && anchor.offset < offset) ++before;
      std::string text;
      const std::size_t first = std::min<std::size_t>(entry.first_segment, tables->segments.size());
      const std::size_t last =
          std::min<std::size_t>(first + entry.segment_count, tables->segments.size());
      for (std::size_t i = first; i < last; ++i) {
        text += chinese ? tables->segments[i].chinese : tables->segments[i].english;
        // The test comes after the append, so the segment reaching past the glyph is included,
        // unlike in direct_english_readings(). With ends at 3, 7 and 12, 5 characters before the
        // glyph give two segments and 7 give all three, as the glyph after the seventh belongs to
        // the third.
        if (tables->segments[i].end_position > before) break;
      }
      return text;
    };
    ReviewedTexts texts;
    // A middle offset of zero means no such stage, and calling upto() with it would wrongly return
    // the opening segment. The last reading is the entry's whole text, not a join of segments.
    texts.chinese = {upto(row.early, true), row.middle != 0 ? upto(row.middle, true) : "",
                     std::string(entry.chinese)};
    texts.english = {upto(row.early, false), row.middle != 0 ? upto(row.middle, false) : "",
                     std::string(entry.english)};
    return texts;
  }
  return {};
}

ReviewedWaitSample::ReviewedWaitSample(ReviewedReadings readings)
    : readings_(std::move(readings)) {}

ReviewedStep ReviewedWaitSample::observe(std::string_view text, const ReviewedRow& row,
                                         const std::function<bool(std::uint32_t)>& visible) {
  if (text.empty()) return ReviewedStep::kNone;
  if (text == readings_.early) {
    // The glyph is checked whenever the early text is shown, before the repeat test, so a later
    // sample cannot show it over hidden source text.
    if (!visible(row.early)) fail(kEarlyPrecededMessage);
    // A repeated reading is still checked but reported as kNone, so the caller gets this step
    // once.
    if (early_seen_) return ReviewedStep::kNone;
    early_seen_ = true;
    return ReviewedStep::kEarly;
  }
  if (row.middle != 0 && text == readings_.middle) {
    if (!early_seen_ || !visible(row.middle)) fail(kMiddlePrecededMessage);
    if (middle_seen_) return ReviewedStep::kNone;
    middle_seen_ = true;
    return ReviewedStep::kMiddle;
  }
  // Whatever is neither the early nor the middle text lands here, so an unknown text raises the
  // same message as a conclusion that came too soon. A full reading that passes returns kFull each
  // time, not just once.
  if (!early_seen_ || (row.middle != 0 && !middle_seen_) || text != readings_.full ||
      !visible(row.final))
    fail(kConclusionPrecededMessage);
  complete_ = true;
  return ReviewedStep::kFull;
}

void ReviewedWaitSample::finish() const {
  if (!complete_) fail(kReviewedIncompleteMessage);
}

const std::array<ChantRow, 8> kChantRows = {{
    {0x06, 0x31fb9, "裂", "在", "前"},
    {0x07, 0x3a37e, "裂", "在", "全"},
    {0x07, 0x3a5fe, "裂", "斉", "前"},
    {0x07, 0x3a80e, "裂", "斉", "全"},
    {0x07, 0x3aa1c, "劣", "斉", "前"},
    {0x07, 0x3ac2a, "劣", "在", "全"},
    {0x07, 0x3ae38, "劣", "在", "前"},
    {0x07, 0x3b048, "劣", "斉", "全"},
}};

std::array<std::string, 9> chant_steps(const ChantRow& row) {
  const std::string seventh = row.seventh;
  const std::string eighth = row.eighth;
  // The reading follows the eighth character alone: 在 gives zai, and the other one in the table,
  // 斉, gives sei.
  const std::string eighth_reading = eighth == "在" ? "zai" : "sei";
  // The first eight strings are additions to the line so far, with their trailing comma and blank;
  // the ninth replaces the whole line. With 裂, 在 and 前 the seventh is "retsu (裂), ", the eighth
  // "zai (在), " and the last ends in 裂・在・前.
  return {"“Rin (臨), ",
          "pyō (兵), ",
          "tō (闘), ",
          "sha (者), ",
          "kai (皆), ",
          "jin (陣), ",
          "retsu (" + seventh + "), ",
          eighth_reading + " (" + eighth + "), ",
          "“Rin, pyō, tō, sha, kai, jin, retsu, " + eighth_reading +
              ", zen! (臨・兵・闘・者・皆・陣・" + seventh + "・" + eighth + "・" + row.ninth +
              ")"};
}

ChantSample::ChantSample(std::string key, std::array<std::string, 9> steps)
    : key_(std::move(key)), steps_(std::move(steps)) {}

void ChantSample::observe(std::span<const PieceView> pieces,
                          const std::function<bool(std::uint32_t)>& visible) {
  // Once the ninth step has been seen, further samples are ignored, whatever they show.
  if (count_ >= steps_.size()) return;
  for (const PieceView& piece : pieces) {
    // Text that has not changed since the last accepted step is no new step, so a line may stand
    // for many samples.
    if (piece.key != key_ || piece.text == shown_) continue;
    // With two steps done, the text must be the line shown so far plus "tō (闘), ". With eight
    // done, only the full line in steps_[8] will do.
    const std::string expected = count_ < 8 ? shown_ + steps_[count_] : steps_[8];
    if (piece.text != expected) fail(kChantOrderMessage);
    // Steps are numbered from 1 for the callback, hence count_ + 1 before the counter moves.
    if (!visible(count_ + 1)) fail(kChantPrecededMessage);
    shown_ = std::string(piece.text);
    ++count_;
    // A sample advances by one step at most. Sampling must be frequent enough to see each step,
    // because a line that has grown by two fails the comparison above.
    return;
  }
}

void ChantSample::finish() const {
  if (count_ != steps_.size()) fail(kChantIncompleteMessage);
}

// The rows hold between two and four cut offsets. The record's offset has its own column and is
// not taken from the key: in the di2 row ending in 69367 it is 0x69366.
const std::vector<ClueCutRow>& clue_cut_rows() {
  static const std::vector<ClueCutRow> rows = {
      {"di4:01:000790f6", 0x01, 0x790f6, {0x79103, 0x79118, 0x7913b}},
      {"di2:01:00046207", 0x01, 0x46207, {0x46212, 0x4621d, 0x4622a, 0x4623b}},
      {"di2:01:00069367", 0x01, 0x69366, {0x6936c, 0x69387}},
      {"vi4v:09:00059f25", 0x09, 0x59f25, {0x59f3c, 0x59f4b, 0x59f5a, 0x59f77}},
  };
  return rows;
}

const std::array<WordplayRow, 2> kWordplayRows = {{
    {0x08, 0x419e5, 0x41a05, "vi4v:08:000419e5", "vi4v:08:000419f4",
     "I’m so envious…” [うらやましい, urayamashii.]", "好羡慕啊……”（うらやましい）"},
    {0x09, 0x52d64, 0x52d82, "vi4v:09:00052d64", "vi4v:09:00052d73",
     "I bear a grudge…” [うらめしい, urameshii, sounds like “envious,” うらやましい.]",
     "好恨啊……”（うらめしい，与“好羡慕”うらやましい读音相近。）"},
}};

// Story di2 gives di2:player-name:1 for the heroine and di2:player-name:0 otherwise; the samples
// below find the name's piece by this key.
std::string live_name_key(std::string_view story, bool heroine) {
  return std::string(story) + ":player-name:" + (heroine ? "1" : "0");
}

std::string before_name_key(std::string_view key) { return std::string(key) + ":before-name"; }

std::uint32_t key_offset(std::string_view key) {
  // Reads what follows the last colon as hex, so di4:01:000790f6 gives 0x790f6. It suits only keys
  // that end in an offset: the reviewed key di2:00:mm01_0055:02 would give 2. A tail without hex
  // digits makes std::stoul throw.
  return static_cast<std::uint32_t>(
      std::stoul(std::string(key.substr(key.rfind(':') + 1)), nullptr, 16));
}

std::u16string decode_name(std::string_view shift_jis) {
  const std::optional<std::u16string> text =
      platform::decode_code_page_932(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(shift_jis.data()), shift_jis.size()));
  // Bytes that do not decode raise an exception, so an empty result can only come from a
  // successful decode.
  if (!text) fail("Invalid encoded source text");
  return *text;
}

std::string default_kanji_name(GuestRam& ram, bool heroine) {
  // The name is read at a fixed length, two bytes for one kanji and four for two. It is returned
  // still encoded, ready for decode_name().
  std::string name(heroine ? 4 : 2, '\0');
  ram.read(heroine ? kDefaultHeroineName : kDefaultHeroName,
           std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
  return name;
}

// A row gives the sentence's key, the continuation's key, the text allowed before the continuation
// appears, and the parts before and after the name. In the first row "I" must stand alone until
// then.
const std::array<NameSentenceRow, 4> kNameSentenceRows = {{
    {"di2:00:000120ea", "di2:00:000120f3", "I", "I was surprised by the suggestion from ",
     ", but..."},
    {"di2:00:00026bf4", "di2:00:00026c07", "I instinctively", "I instinctively shielded ", "."},
    {"di4:00:0001f96a", "di4:00:0001f979", "First, I", "First, I ran up to the door of ",
     "'s room."},
    {"di4:00:000486e2", "di4:00:000486eb", "I", "I grabbed ",
     "'s arm tightly and broke into a run, half dragging her along."},
}};

bool NameSentenceSample::observe(std::span<const PieceView> pieces) {
  const PieceView* sentence = find_piece(pieces, row_.key);
  if (sentence == nullptr) return false;
  // The continuation decides the phase: once its piece exists, the early wording is no longer
  // demanded, and the final wording is left to finish().
  if (find_piece(pieces, row_.continuation) != nullptr) {
    continued_ = true;
    return true;
  }
  if (sentence->text != row_.early) fail(kVerbPrecededMessage);
  early_seen_ = true;
  return false;
}

std::string NameSentenceSample::finish(std::span<const PieceView> pieces) const {
  if (!continued_) fail(kMissingNameSentenceMessage);
  const PieceView* sentence = find_piece(pieces, row_.key);
  const PieceView* continuation = find_piece(pieces, row_.continuation);
  const PieceView* name = find_piece(pieces, live_name_key(key_story(row_.key)));
  // The null tests come first and short-circuit, which protects the dereferences after them. The
  // continuation must also be fully revealed, so the pieces passed here should come from a sample
  // taken once it has finished.
  if (!early_seen_ || sentence == nullptr || continuation == nullptr || name == nullptr ||
      name->text != kHeroineEnglishName || !name->live_name || sentence->text != row_.prefix ||
      continuation->text != row_.suffix || continuation->revealed != continuation->total)
    fail(kNameOrderMessage);
  return std::string(sentence->text) + std::string(name->text) + std::string(continuation->text);
}

LiveNameSample::LiveNameSample(const LiveNameRow& row, std::u16string kanji)
    : row_(row), kanji_(std::move(kanji)), key_(live_name_key("di2", row.heroine)) {}

bool LiveNameSample::observe(std::span<const PieceView> pieces,
                             const std::function<std::string()>& chinese) {
  // Cleared for every sample, so finish() judges the last one: a name that was complete and then
  // vanished does not pass. partial_seen_ is kept instead.
  complete_ = false;
  for (const PieceView& piece : pieces) {
    if (piece.key != key_ || piece.text.empty()) continue;
    if (piece.text == english()) {
      complete_ = true;
    } else if (row_.heroine && piece.text == kHeroinePartialName) {
      // The partial English name is allowed only while the source shows exactly one character, the
      // first of the kanji name. The callback is called just in this case and must return code
      // page 932 bytes.
      const std::u16string shown = decode_name(chinese());
      if (shown.size() != 1 || kanji_.empty() || shown[0] != kanji_[0])
        fail(kChineseNameEarlyMessage);
      partial_seen_ = true;
    } else {
      fail(kUnexpectedLiveNameMessage);
    }
  }
  return complete_;
}

void LiveNameSample::finish() const {
  // Only the heroine's name has a partial stage to prove; the other needs just the complete name.
  if (!complete_ || (row_.heroine && !partial_seen_)) fail(kLiveNameProgressMessage);
}

const std::array<NameChoiceRow, 2> kNameChoiceRows = {{
    {"di2", 0, 0x2df24, "di2:00:0002df25", "In front of ", ", I couldn’t show any weakness.", "在"},
    {"di4", 1, 0x64c6e, "di4:01:00064c6f", "I smiled at ", ".", "朝"},
}};

// The sentence is watched as three pieces: the part before the name, the name, and the rest under
// the row's own key. The first two keys are derived here.
NameChoiceSample::NameChoiceSample(const NameChoiceRow& row)
    : row_(row), name_key_(live_name_key(row.story)), before_key_(before_name_key(row.key)) {}

bool NameChoiceSample::observe(std::span<const PieceView> pieces) {
  // Pieces of opacity 0 are treated as absent in all three lookups, so laid out but hidden text
  // neither fails nor completes the check.
  const PieceView* before = find_piece(pieces, before_key_, true);
  const PieceView* name = find_piece(pieces, name_key_, true);
  const PieceView* line = find_piece(pieces, row_.key, true);
  // The prefix may not stand without the name: as soon as it has text, it must be the row's prefix
  // and the name must have text too.
  if (before != nullptr && !before->text.empty() &&
      (before->text != row_.prefix || name == nullptr || name->text.empty()))
    fail(kPrefixPrecededMessage);
  // Worked out anew for each sample, so the whole sentence has to be on screen in the last one
  // before finish().
  composed_ = line != nullptr && line->text == row_.suffix && name != nullptr &&
              name->text == kHeroineEnglishName && before != nullptr && before->text == row_.prefix;
  return composed_;
}

void NameChoiceSample::finish() const {
  if (!composed_) fail(kNameChoiceComposeMessage);
}

bool WordplaySample::observe(std::span<const PieceView> pieces, bool explanation_visible) {
  for (const PieceView& piece : pieces) {
    if (piece.text.empty()) continue;
    if (piece.key == row_.stammer_key) {
      if (piece.text != kStammer) fail(kStutterMessage);
      stammer_seen_ = true;
    } else if (piece.key == row_.wordplay_key) {
      // The explanation needs the stammer seen before it. If both first appear in one sample, the
      // stammer's piece has to come earlier in the span.
      if (!stammer_seen_ || piece.text != row_.english || !explanation_visible)
        fail(kWordplayPrecededMessage);
      done_ = true;
    }
  }
  return done_;
}

void WordplaySample::finish() const {
  if (!done_) fail(kMissingWordplayMessage);
}

std::string read_answer_label(GuestRam& ram, std::uint32_t address) {
  std::array<std::uint8_t, kAnswerLabelBytes> bytes{};
  // All 40 bytes are read whatever the label's length, so the whole stretch must be readable. The
  // terminator has to lie within it, which limits a label to 39 bytes; a zero at the start gives
  // an empty one.
  ram.read(address, bytes);
  for (std::uint32_t i = 0; i < kAnswerLabelBytes; ++i) {
    if (bytes[i] == 0) return std::string(reinterpret_cast<const char*>(bytes.data()), i);
  }
  fail(kInvalidAnswerLabelMessage);
}

void check_poem_hidden_wait(std::uint32_t cursor, std::uint32_t hidden_ticks,
                            std::uint32_t text_frames, std::uint32_t pre_cut_checks,
                            std::uint32_t translated_paints) {
  // The cursor and the tick count must match exactly. The three counters need only be above zero,
  // which shows that the text, the checks before the cut and the translated paints really took
  // place.
  if (cursor != kPoemFadeCursor || hidden_ticks != kPoemHiddenTicks || text_frames == 0 ||
      pre_cut_checks == 0 || translated_paints == 0)
    fail(kHiddenWaitMessage);
}

const std::array<LaneCase, 3> kLaneCases = {{
    {"di4", 0, 0x1601F, "di4:00:0001601f", 79},
    {"di4", 1, 0x60048, "di4:01:00060048", 79},
    {"vi4v", 25, 0x14DEF4, "vi4v:19:0014def4", 71},
}};

bool lane_one_ahead(bool lane2_present, std::uint32_t lane1_revealed,
                    std::uint32_t lane2_revealed) {
  // Equal counts are not ahead: 5 against 4 passes and 5 against 5 does not. Without a second lane
  // there is nothing to compare, so the answer is true.
  return !lane2_present || lane1_revealed > lane2_revealed;
}

void check_lanes(const LaneCase& lane_case, const LaneView& lane1, const LaneView& lane2,
                 bool independent) {
  constexpr std::int32_t kLaneOneY = 32;
  // Each lane must stand at its own record's y, but only the distance between the lanes is
  // compared with the case. For 79 the gap is 79 - 32 = 47, so lanes at 40 and 87 pass as well;
  // for 71 it is 39.
  const bool placed = lane1.record != 0 && lane2.record != 0 && lane1.record_y == lane1.y &&
                      lane2.record_y == lane2.y &&
                      lane2.y - lane1.y == lane_case.lane2_y - kLaneOneY;
  if (!independent || !placed)
    fail(std::string(lane_case.key) +
         " expected two source lanes; got y=" + std::to_string(lane1.y) + "," +
         std::to_string(lane2.y) + " independent=" + (independent ? "1" : "0"));
}

}  // namespace hq7
