#pragma once

// What the text-wait runs check, over plain values: the built-in sample rows (where each sample's
// text record starts and which game glyphs allow its readings), the visibility of a game glyph,
// the lookup of a translated piece, and each group's accept-or-raise step over one frame's pieces.
// Readings the rows do not hold come from the story text tables by key.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/story_text_tables.h"

namespace hq7 {

class GuestRam;

// One translated piece of the presented frame, as the checks read it.
struct PieceView {
  std::string_view key;
  std::string_view text;
  std::uint32_t opacity = 0;
  std::uint32_t revealed = 0;
  std::uint32_t total = 0;
  // The piece of a player's name the game inserts live.
  bool live_name = false;
};

// The key of a text record: story, the file as 2 lower-case hexadecimal digits and the start
// offset as 8, colon-separated ("di2:00:0000bbf4").
std::string text_record_key(std::string_view story, std::uint32_t file, std::uint32_t start);

// A game glyph is visible when it has a fade record whose level is above 0.
bool glyph_visible(std::uint32_t fade_record, float fade_level);

// The first piece whose key is key byte for byte; with visible_only, the first such piece with a
// non-zero opacity (a faded piece is passed over).
const PieceView* find_piece(std::span<const PieceView> pieces, std::string_view key,
                            bool visible_only = false);

// --- Direct English samples --------------------------------------------------------------------

inline constexpr char kJapanesePaintEnglishMessage[] = "Japanese paint in English wait";
inline constexpr char kUnexpectedReadingMessage[] = "Unexpected reading for ";
inline constexpr char kEnglishRevealedEarlyMessage[] = "English answer revealed before its source";
inline constexpr char kMissingFinalEnglishMessage[] = "Missing final English wait reading";
inline constexpr char kMissingGateCaptureMessage[] = "Missing original gate wait capture";
inline constexpr std::uint32_t kDirectEnglishFrames = 360;
inline constexpr char kGateCaptureName[] = "native-gate-before-cue-zh.png";

struct TextRecordRow {
  const char* story;
  std::uint32_t file;
  std::uint32_t start;
  // The source offset of the game glyph after the wait.
  std::uint32_t wait;
  // The readings the run holds itself; null where the story text tables give them.
  const char* first = nullptr;
  const char* complete = nullptr;
};
extern const std::array<TextRecordRow, 13> kDirectEnglishRows;

// A row's two English readings: its own, else from the story's tables by its key: the text's
// segments that end before the wait's glyph (the first reading) and the whole text. A key the
// tables lack leaves both empty.
struct DirectReadings {
  std::string first;
  std::string complete;
};
DirectReadings direct_english_readings(const TextRecordRow& row,
                                       const data::StoryTextTables* tables);

// One direct English sample: the first reading while the game waits, then the complete reading,
// only after the first and only while the wait's game glyph is visible.
class EnglishWaitSample {
 public:
  EnglishWaitSample(std::string key, std::string first, std::string complete);
  // One checked frame; true once the complete reading was seen.
  bool observe(std::span<const PieceView> pieces, bool source_visible);
  // After the last frame: the complete reading must have been seen.
  void finish() const;

 private:
  std::string key_;
  std::string first_;
  std::string complete_;
  bool first_seen_ = false;
  bool complete_seen_ = false;
};

// --- Reviewed Chinese samples ------------------------------------------------------------------

inline constexpr char kJapanesePaintReviewedMessage[] = "Japanese paint in reviewed Chinese wait";
inline constexpr char kEarlyPrecededMessage[] = "Chinese clue preceded its original glyph";
inline constexpr char kMiddlePrecededMessage[] =
    "Chinese intermediate clue preceded its original glyph";
inline constexpr char kConclusionPrecededMessage[] =
    "Reviewed Chinese conclusion preceded its original final glyph";
inline constexpr char kReviewedIncompleteMessage[] =
    "Reviewed Chinese wait did not reach the complete line";
inline constexpr char kEnglishSwitchMessage[] = "English reading differs at the same source wait";
inline constexpr char kSwitchChangedMessage[] =
    "Language switch changed the waiting scene or original sound";
inline constexpr std::uint32_t kReviewedFrames = 450;
// The row at whose early wait the gate capture is taken.
inline constexpr char kGateRowKey[] = "vi4v:12:rx01_0120:01";

struct ReviewedRow {
  const char* key;
  std::uint32_t file;
  std::uint32_t start;
  std::uint32_t early;
  std::uint32_t middle;  // 0: none
  std::uint32_t final;
};
extern const std::array<ReviewedRow, 11> kReviewedRows;
// The story of a key: the text before its first colon.
std::string_view key_story(std::string_view key);

// The readings a row shows in Chinese, in order.
struct ReviewedReadings {
  std::string early;
  std::string middle;  // empty for a row without a middle wait
  std::string full;
};
// A row's readings in both languages: the ones the run holds itself (rows 3, 5, 8 and 9), else
// from the story's tables by the row's key: the text's segments up to and with the one that holds
// each wait's glyph, and the whole text. A key the tables lack leaves them empty.
struct ReviewedTexts {
  ReviewedReadings chinese;
  ReviewedReadings english;
};
ReviewedTexts reviewed_texts(const ReviewedRow& row, const data::StoryTextTables* tables);
enum class ReviewedStep { kNone, kEarly, kMiddle, kFull };
// One reviewed sample: which reading a frame showed for the first time (the switch check runs
// then), raising when a reading shows before its game glyph or out of order.
class ReviewedWaitSample {
 public:
  explicit ReviewedWaitSample(ReviewedReadings readings);
  // text: the piece of the row's key (empty when none). visible: the glyph at a source offset of
  // the row is visible.
  ReviewedStep observe(std::string_view text, const ReviewedRow& row,
                       const std::function<bool(std::uint32_t)>& visible);
  bool complete() const { return complete_; }
  void finish() const;

 private:
  ReviewedReadings readings_;
  bool early_seen_ = false;
  bool middle_seen_ = false;
  bool complete_ = false;
};

// --- Chant samples -----------------------------------------------------------------------------

inline constexpr char kJapaneseChantMessage[] = "Japanese glyph layer in English chant";
inline constexpr char kChantOrderMessage[] =
    "English chant disagrees with its original syllable order";
inline constexpr char kChantPrecededMessage[] = "English chant syllable preceded its source glyph";
inline constexpr char kChantIncompleteMessage[] =
    "The complete nine-syllable chant was not displayed";
inline constexpr std::uint32_t kChantFrames = 900;

struct ChantRow {
  std::uint32_t file;
  std::uint32_t start;
  const char* seventh;
  const char* eighth;
  const char* ninth;
};
extern const std::array<ChantRow, 8> kChantRows;
inline constexpr std::array<std::uint32_t, 9> kChantSyllableOffsets = {5,  16, 27, 38, 49,
                                                                       60, 71, 82, 97};
// The nine English steps of a row: eight growing pieces, then the final line.
std::array<std::string, 9> chant_steps(const ChantRow& row);

class ChantSample {
 public:
  ChantSample(std::string key, std::array<std::string, 9> steps);
  // One checked frame; visible(n): the game glyph of syllable n (1 to 9) is visible.
  void observe(std::span<const PieceView> pieces,
               const std::function<bool(std::uint32_t)>& visible);
  std::uint32_t syllables() const { return count_; }
  void finish() const;

 private:
  std::string key_;
  std::array<std::string, 9> steps_;
  std::string shown_;
  std::uint32_t count_ = 0;
};

// --- Name sentence, live name and name choice samples ------------------------------------------

inline constexpr char kHeroineEnglishName[] = "Lenn";
inline constexpr char kHeroEnglishName[] = "Davo";
// The heroine's name as far as its first game glyph shows it.
inline constexpr char kHeroinePartialName[] = "Le";
// The live name's piece of a story: the heroine's (slot 1) or the hero's (slot 0).
std::string live_name_key(std::string_view story, bool heroine = true);
// The words a translation puts before the live name in the text of key.
std::string before_name_key(std::string_view key);
// The offset a text record key ends in (the hexadecimal after its last colon).
std::uint32_t key_offset(std::string_view key);
// The bytes as text of code page 932; bytes that are not raise "Invalid encoded source text".
std::u16string decode_name(std::string_view shift_jis);
// The game's default Kanji name of the heroine (two characters) or the hero (one), as the
// executable holds it in guest memory.
std::string default_kanji_name(GuestRam& ram, bool heroine);

inline constexpr char kVerbPrecededMessage[] =
    "Verb or surprise preceded the live-name continuation";
inline constexpr char kMissingNameSentenceMessage[] = "Missing completed original name sentence";
inline constexpr char kNameOrderMessage[] =
    "Final English did not preserve the revealed name and its source order";
inline constexpr char kNameReflowMessage[] = "Name reflow changed original game state";
inline constexpr std::uint32_t kNameSentenceFrames = 360;

struct NameSentenceRow {
  const char* key;
  const char* continuation;
  const char* early;
  const char* prefix;
  const char* suffix;
};
extern const std::array<NameSentenceRow, 4> kNameSentenceRows;

// One name sentence sample: the sentence shows only its early words until the continuation after
// the name shows; then the sentence, the heroine's live name and the whole continuation read the
// English order.
class NameSentenceSample {
 public:
  explicit NameSentenceSample(const NameSentenceRow& row) : row_(row) {}
  // One frame's pieces; true once the continuation shows (the frames end).
  bool observe(std::span<const PieceView> pieces);
  // The pieces of the frame the continuation showed in (none when it never did): the sentence
  // with the name.
  std::string finish(std::span<const PieceView> pieces) const;

 private:
  const NameSentenceRow& row_;
  bool early_seen_ = false;
  bool continued_ = false;
};

inline constexpr char kJapaneseLiveNameMessage[] = "Japanese glyph layer in English live name";
inline constexpr char kUnexpectedLiveNameMessage[] = "Unexpected English live name";
inline constexpr char kChineseNameEarlyMessage[] =
    "Chinese name revealed before the original glyph";
inline constexpr char kLiveNameProgressMessage[] =
    "Original live name did not reveal progressively";
inline constexpr char kLiveNameSwitchMessage[] = "Live-name language switch changed original state";
inline constexpr char kChineseLiveNameMessage[] = "Chinese live name changed";
inline constexpr std::uint32_t kLiveNameFrames = 180;

struct LiveNameRow {
  std::uint32_t offset;
  bool heroine;
};
inline constexpr std::array<LiveNameRow, 2> kLiveNameRows = {{{0x9038, true}, {0x93DB, false}}};

// One live name sample: the English name shows whole, the heroine's only after its first half
// alone while the Chinese reading of the same glyphs holds only the Kanji name's first character.
class LiveNameSample {
 public:
  // kanji: the game's default name of the row's character.
  LiveNameSample(const LiveNameRow& row, std::u16string kanji);
  // One checked frame; chinese() gives the name piece's text in the Chinese lookup of the same
  // glyphs (asked only at the heroine's partial name). True once the whole name showed.
  bool observe(std::span<const PieceView> pieces, const std::function<std::string()>& chinese);
  void finish() const;
  // The partial name when it was seen, else empty.
  std::string partial() const { return partial_seen_ ? kHeroinePartialName : ""; }
  const std::string& key() const { return key_; }
  const char* english() const { return row_.heroine ? kHeroineEnglishName : kHeroEnglishName; }

 private:
  const LiveNameRow& row_;
  std::u16string kanji_;
  std::string key_;
  bool partial_seen_ = false;
  bool complete_ = false;
};

inline constexpr char kJapaneseNameChoiceMessage[] = "Japanese paint in English name choice";
inline constexpr char kPrefixPrecededMessage[] = "Option prefix preceded the first live-name glyph";
inline constexpr char kNameChoiceComposeMessage[] =
    "Original option failed to compose the English prefix, live name and suffix";
inline constexpr char kNameChoiceSwitchMessage[] =
    "Option language switch altered the source session";
inline constexpr std::uint32_t kNameChoiceFrames = 300;

struct NameChoiceRow {
  const char* story;
  std::uint32_t file;
  std::uint32_t start;
  const char* key;
  const char* prefix;
  const char* suffix;
  const char* chinese_before;
};
extern const std::array<NameChoiceRow, 2> kNameChoiceRows;

// One name choice sample over the visible pieces (opacity above 0): the prefix only beside the
// live name, until prefix, "Lenn" and suffix compose.
class NameChoiceSample {
 public:
  explicit NameChoiceSample(const NameChoiceRow& row);
  // One checked frame; true once the line composed.
  bool observe(std::span<const PieceView> pieces);
  void finish() const;
  const std::string& name_key() const { return name_key_; }
  const std::string& before_key() const { return before_key_; }

 private:
  const NameChoiceRow& row_;
  std::string name_key_;
  std::string before_key_;
  bool composed_ = false;
};

// --- Clue cut and wordplay samples -------------------------------------------------------------

inline constexpr char kJapaneseWordplayMessage[] = "Japanese glyph layer in wordplay";
inline constexpr char kStutterMessage[] = "Stutter disclosed a later word";
inline constexpr char kWordplayPrecededMessage[] = "Wordplay explanation preceded its source";
inline constexpr char kMissingWordplayMessage[] = "Missing wordplay after the original wait";
inline constexpr char kChineseWordplayMessage[] = "Chinese wordplay differs at the same wait";
inline constexpr char kStammer[] = "“I-";
inline constexpr std::uint32_t kWordplayFrames = 360;

struct ClueCutRow {
  const char* key;
  std::uint32_t file;
  std::uint32_t start;
  std::vector<std::uint32_t> cuts;
};
const std::vector<ClueCutRow>& clue_cut_rows();

struct WordplayRow {
  std::uint32_t file;
  std::uint32_t start;
  std::uint32_t explanation;
  const char* stammer_key;
  const char* wordplay_key;
  const char* english;
  const char* chinese;
};
extern const std::array<WordplayRow, 2> kWordplayRows;

class WordplaySample {
 public:
  explicit WordplaySample(const WordplayRow& row) : row_(row) {}
  // One checked frame; true once the explained line showed after the stammer and its source.
  bool observe(std::span<const PieceView> pieces, bool explanation_visible);
  void finish() const;

 private:
  const WordplayRow& row_;
  bool stammer_seen_ = false;
  bool done_ = false;
};

// --- Answer keyboard ---------------------------------------------------------------------------

inline constexpr char kInvalidAnswerLabelMessage[] = "Invalid answer label";
// The NUL-terminated name in the 40 bytes at address; none there raises kInvalidAnswerLabelMessage.
std::string read_answer_label(GuestRam& ram, std::uint32_t address);

// --- The poem ----------------------------------------------------------------------------------

inline constexpr char kHiddenWaitMessage[] =
    "Did not preserve the 160-tick hidden wait and its subsequent source fade";
inline constexpr std::uint32_t kPoemHiddenTicks = 160;
inline constexpr std::uint32_t kPoemFadeCursor = 0xAACE;
// The first phase's result: the cursor at the fade wait, exactly 160 hidden ticks, and text,
// pre-cut checks and translated paints counted.
void check_poem_hidden_wait(std::uint32_t cursor, std::uint32_t hidden_ticks,
                            std::uint32_t text_frames, std::uint32_t pre_cut_checks,
                            std::uint32_t translated_paints);

// --- Parallel dialogue -------------------------------------------------------------------------

struct LaneCase {
  const char* story;
  std::uint32_t block;
  std::uint32_t record;
  const char* key;
  std::int32_t lane2_y;
};
extern const std::array<LaneCase, 3> kLaneCases;
// Lane 1 ahead of lane 2: revealed counts of the frame's prefix (lane 2 absent: 0).
bool lane_one_ahead(bool lane2_present, std::uint32_t lane1_revealed, std::uint32_t lane2_revealed);
// The lanes of the last frame: each with its guest line record at its y, lane 2 at the case's
// distance (lane-2 y minus 32) below lane 1, and revealed independently; else the case key +
// " expected two source lanes; got y=" + y1 + "," + y2 + " independent=" + 0 or 1.
struct LaneView {
  std::uint32_t record = 0;
  std::int32_t record_y = 0;
  std::int32_t y = 0;
};
void check_lanes(const LaneCase& lane_case, const LaneView& lane1, const LaneView& lane2,
                 bool independent);

}  // namespace hq7
