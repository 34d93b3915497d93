/*
 * Gives the window its wording, in the chosen language, for Japanese text that the game holds. One
 * table ties guest addresses to the Shift-JIS bytes expected there and to three translations; a
 * wording is given only while RAM really holds those bytes, so a label disappears when something
 * else occupies the address. The brightness guide and the name question are joined from such
 * labels. Credit headings and phrases are looked up in the data tables instead: a credit without a
 * match shows its own decoded bytes, a phrase does so in Japanese only.
 */
#include "shell/game_text_labels.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "shell/text_conversion.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"

namespace hq7 {

using namespace std::string_view_literals;

// Each row holds the guest address, the Shift-JIS bytes, then the Japanese, Chinese and English
// wording. The bytes are compared with RAM one by one, so a single wrong byte hides the label in
// every language. Many texts are parts of a sentence, which makes their outer spaces and
// punctuation matter: "His girlfriend’s name is " is followed by the name and ". Is that right?".
// Searches stop at the first row with an address, so addresses must stay unique.
const std::array<GameTextLabel, 34> kGameTextLabels = {{
    {0x205D90, "\x8e\xe5\x90\x6c\x8c\xf6\x82\xcc\x96\xbc\x91\x4f\x82\xcd"sv, "主人公の名前は",
     "主角的名字是", "The protagonist’s name is "},
    {0x205DA0,
     "\x83\x4b\x81\x5b\x83\x8b\x83\x74\x83\x8c\x83\x93\x83\x68\x82\xcc\x96\xbc\x91\x4f\x82\xcd"sv,
     "ガールフレンドの名前は", "女朋友的名字是", "His girlfriend’s name is "},
    {0x205DB8, "\x82\xc5\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48"sv,
     "でよろしいですか？", "，可以吗？", ". Is that right?"},
    {0x20726D, "\x82\xb1\x82\xcc\x95\xb6\x8f\xcd\x82\xf0\x96\xda\x88\xc0\x82\xc9\x81\x41"sv,
     "この文章を目安に、", "请参照这段文字的清晰度，", "Use this text as a guide"},
    {0x207280, "\x94\x77\x8c\x69\x82\xcc\x96\xbe\x82\xe9\x82\xb3\x82\xf0"sv, "背景の明るさを",
     "调整背景", "as you adjust"},
    {0x20728F, "\x92\xb2\x90\xdf\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42"sv,
     "調節してください。", "亮度。", "the background brightness."},
    {0x2072A2, "\x94\x77\x8c\x69\x82\xf0\x88\xc3\x82\xad\x82\xb7\x82\xe9\x82\xc6\x81\x41"sv,
     "背景を暗くすると、", "调暗背景，", "A darker background"},
    {0x2072B5, "\x95\xb6\x8f\xcd\x82\xaa\x81\x41\x82\xe6\x82\xe8\x93\xc7\x82\xdd"sv,
     "文章が、より読み", "可让文字", "makes the text"},
    {0x2072C6, "\x82\xe2\x82\xb7\x82\xad\x82\xc8\x82\xe8\x82\xdc\x82\xb7\x81\x42"sv,
     "やすくなります。", "更加清晰。", "easier to read."},
    {0x2072D7, "\x96\xbe\x82\xe9\x82\xa2"sv, "明るい", "亮", "Bright"},
    {0x2072DE, "\x88\xc3\x82\xa2"sv, "暗い", "暗", "Dark"},
    {0x2072E3, "\x96\xbe\x82\xe9\x82\xad\x82\xc8\x82\xe9"sv, "明るくなる", "调亮", "Brighter"},
    {0x2072EE, "\x88\xc3\x82\xad\x82\xc8\x82\xe9"sv, "暗くなる", "调暗", "Darker"},
    {0x2072F8, "\x81\x46\x83\x56\x83\x58\x83\x65\x83\x80\x89\xe6\x96\xca\x82\xf0\x8a\x4a\x82\xad"sv,
     "：システム画面を開く", "：打开系统菜单", " — Open the system menu"},
    {0x20730D, "\x81\x46\x95\xb6\x8f\xcd\x82\xf0\x93\xc7\x82\xde"sv, "：文章を読む", "：推进对话",
     " — Advance the dialogue"},
    {0x20731A, "\x81\x46\x91\x49\x91\xf0\x8e\x88\x82\xf0\x91\x49\x82\xd4"sv, "：選択肢を選ぶ",
     "：选择选项", " — Choose an option"},
    {0x207329, "\x81\x46\x95\xb6\x8f\xcd\x82\xf0\x93\xc7\x82\xdd\x96\xdf\x82\xb7"sv,
     "：文章を読み戻す", "：回看已显示的文字", " — Reread earlier dialogue"},
    {0x20733A,
     "\x81\x46\x88\xea\x93\x78\x93\xc7\x82\xf1\x82\xbe\x95\xb6\x8f\xcd\x82\xf0\x93\xc7\x82\xdd\x90\x69\x82\xdf\x82\xe9"sv,
     "：一度読んだ文章を読み進める", "：快进已读文字", " — Fast-forward through text you’ve read"},
    {0x207357, "\x81\x46\x95\xb6\x8f\xcd\x82\xf0\x8f\xc1\x82\xb7"sv, "：文章を消す", "：隐藏文字",
     " — Hide the text"},
    {0x207364,
     "\x81\x46\x94\x77\x8c\x69\x82\xcc\x96\xbe\x82\xe9\x82\xb3\x82\xf0\x92\xb2\x90\xdf\x82\xb7\x82\xe9"sv,
     "：背景の明るさを調節する", "：调整背景亮度", " — Adjust the background brightness"},
    {0x20737D, "\x81\x79\x91\x80\x8d\xec\x90\xe0\x96\xbe\x81\x7a"sv, "【操作説明】", "【操作说明】",
     "Controls"},
    {0x20D630, "\x83\x49\x81\x5b\x83\x67\x83\x76\x83\x8c\x83\x43"sv, "オートプレイ", "自动播放",
     "Autoplay"},
    {0x20D640,
     "\x83\x49\x81\x5b\x83\x67\x83\x76\x83\x8c\x83\x43\x82\xcc\x83\x58\x83\x73\x81\x5b\x83\x68\x82\xf0\x8c\x88\x82\xdf\x82\xc4"sv,
     "オートプレイのスピードを決めて", "设定自动播放速度后，请按",
     "Choose an autoplay speed, then press "},
    {0x20D660, "\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42"sv,
     "を押して下さい。", "确认。", " to confirm."},
    {0x20D678, "\x91\xac\x82\xad\x82\xc8\x82\xe9"sv, "速くなる", "加快", "Faster"},
    {0x20D688, "\x92\x78\x82\xad\x82\xc8\x82\xe9"sv, "遅くなる", "减慢", "Slower"},
    {0x20D728,
     "\x83\x49\x81\x5b\x83\x67\x83\x76\x83\x8c\x83\x43\x82\xf0\x89\xf0\x8f\x9c\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"sv,
     "オートプレイを解除しました。", "已关闭自动播放。", "Autoplay is off."},
    {0x20D768,
     "\x82\xb1\x82\xb1\x82\xc5\x82\xcd\x92\x86\x92\x66\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"sv,
     "ここでは中断できません", "此处无法中断", "You can’t suspend the game here."},
    {0x229738, "\x81\x9b\x83\x7b\x83\x5e\x83\x93\x82\xf0\x89\x9f\x82\xb9"sv, "○ボタンを押せ",
     "请按○键", "Press the ○ button"},
    {0x235ED8, "\x82\xcd\x82\xa2"sv, "はい", "是", "Yes"},
    {0x235EE0, "\x82\xa2\x82\xa2\x82\xa6"sv, "いいえ", "否", "No"},
    {0x2378F0, "\x91\xac\x82\xa2"sv, "速い", "快", "Fast"},
    {0x2378F8, "\x92\x78\x82\xa2"sv, "遅い", "慢", "Slow"},
    {0x238220, "\x8f\xcd"sv, "章", "章", "Chapter"},
}};

namespace {

constexpr std::uint32_t kProtagonistPrefix = 0x205D90;
constexpr std::uint32_t kGirlfriendPrefix = 0x205DA0;
constexpr std::uint32_t kConfirmQuestion = 0x205DB8;
// The pieces of each line in reading order. An address here needs a row in the table above, or its
// piece comes out empty.
constexpr std::array<std::uint32_t, 3> kGuideFirstLine = {0x20726D, 0x207280, 0x20728F};
constexpr std::array<std::uint32_t, 3> kGuideSecondLine = {0x2072A2, 0x2072B5, 0x2072C6};

// Any value other than Japanese or Chinese gets the English text.
std::string_view in_language(std::uint32_t language, std::string_view japanese,
                             std::string_view chinese, std::string_view english) {
  if (language == kLanguageJapanese) return japanese;
  if (language == kLanguageChinese) return chinese;
  return english;
}

// A piece whose bytes are not in RAM adds no text, so the line is empty when none of them is
// there.
std::wstring guide_line(GuestRam& ram, std::uint32_t language,
                        const std::array<std::uint32_t, 3>& addresses) {
  std::wstring line;
  for (const std::uint32_t address : addresses) {
    // The English pieces have no outer spaces, so one goes between them: "Use this text as a
    // guide" and "as you adjust". Japanese and Chinese run on without a gap.
    if (language == kLanguageEnglish && !line.empty()) line.push_back(L' ');
    line += label_for_address(ram, language, address);
  }
  return line;
}

// The span borrows the text's storage and must not outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::wstring label_for_address(GuestRam& ram, std::uint32_t language, std::uint32_t address) {
  const auto row =
      std::find_if(kGameTextLabels.begin(), kGameTextLabels.end(),
                   [&](const GameTextLabel& label) { return label.address == address; });
  // The end test has to stand first, since the second test reads the row. Both an unknown address
  // and other bytes in RAM give an empty label.
  if (row == kGameTextLabels.end() || !guest_text_holds(ram, address, row->shift_jis)) return {};
  return decode_to_wide(in_language(language, row->japanese, row->chinese, row->english));
}

std::array<std::wstring, 2> overlay_localized_names(GuestRam& ram, std::uint32_t language) {
  return {guide_line(ram, language, kGuideFirstLine), guide_line(ram, language, kGuideSecondLine)};
}

// A translated heading needs the story, the text offset and the exact bytes to agree, so the same
// words at another place in the credits are not replaced by it. Japanese skips the table, as the
// game's own bytes already are the wording.
std::wstring localized_record_label(const data::TextTables& tables, std::string_view story,
                                    std::uint32_t language, const CreditFragmentView& fragment) {
  if (language != kLanguageJapanese) {
    for (const data::StaffHeading& heading : tables.staff_headings) {
      if (heading.story == story &&
          heading.text_offset == static_cast<std::int32_t>(fragment.text_offset) &&
          heading.shift_jis == fragment.text)
        return decode_to_wide(language == kLanguageChinese ? heading.chinese : heading.english);
    }
  }
  return decode_code_page_932_lossy(fragment.text);
}

// The tables are asked first in every language, and an empty answer counts as not found. Without
// one, Japanese falls back on the game's bytes, while other languages return an empty string
// rather than Japanese text.
std::string phrase_text(const data::TextTables* tables, std::string_view group, std::uint32_t index,
                        std::string_view bytes, std::uint32_t language) {
  if (tables != nullptr) {
    const std::string_view text =
        PhraseLookup(tables->phrases).find(group, index, bytes_of(bytes), language);
    if (!text.empty()) return std::string(text);
  }
  if (language != kLanguageJapanese) return {};
  try {
    return wide_to_utf8(decode_code_page_932(bytes));
  } catch (const std::runtime_error&) {
    // Bytes that cannot be decoded end like a missing phrase, with an empty string instead of an
    // exception.
    return {};
  }
}

// Slots from 2 up hold an answer, shown after its question; slot 0 is the protagonist's name and
// the other lower slot the girlfriend's. For a name the parts are prefix, name and question, so
// slot 0 in English reads "The protagonist’s name is ", the name, ". Is that right?".
std::wstring confirm_player_name(GuestRam& ram, std::uint32_t language,
                                 const NameGridGroup& group) {
  if (group.slot >= 2) {
    const std::wstring question = decode_to_wide(in_language(
        language, "この答えにしますか？  ", "提交这个答案？  ", "Submit this answer?  "));
    return question + decode_code_page_932_lossy(group.name);
  }
  std::wstring text =
      label_for_address(ram, language, group.slot == 0 ? kProtagonistPrefix : kGirlfriendPrefix);
  // Only English asks for a default name's translation; with an empty result the name is shown as
  // decoded from its own bytes.
  const std::string_view english =
      language == kLanguageEnglish
          ? english_default_name(ram, static_cast<std::uint32_t>(group.slot), bytes_of(group.name))
          : std::string_view();
  text += english.empty() ? decode_code_page_932_lossy(group.name) : decode_to_wide(english);
  // The Chinese and English questions open with their own punctuation, the Japanese one does not,
  // so the full stop is added here.
  if (language == kLanguageJapanese) text += L"\u3002";
  text += label_for_address(ram, language, kConfirmQuestion);
  return text;
}

// The range is checked before the span is cut, because subspan past the end is undefined
// behaviour.
bool guest_text_holds(GuestRam& ram, std::uint32_t address, std::string_view bytes) {
  ram.check(address, bytes.size());
  const std::span<const std::uint8_t> image =
      std::span<const std::uint8_t>(ram.bytes()).subspan(address, bytes.size());
  // Where char is signed, \x82 would be -126 and never equal the 130 read from RAM; the cast
  // brings both to the same range.
  return std::equal(bytes.begin(), bytes.end(), image.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The view points into the static table, so it stays valid after the call; an address without a
// row gives an empty one.
std::string_view game_label_bytes(std::uint32_t address) {
  for (const GameTextLabel& label : kGameTextLabels)
    if (label.address == address) return label.shift_jis;
  return {};
}

bool game_text_shown(GuestRam& ram, std::uint32_t address) {
  const std::string_view bytes = game_label_bytes(address);
  // The empty test is needed: zero bytes compare equal to any RAM, so an address without a row
  // would otherwise count as shown.
  return !bytes.empty() && guest_text_holds(ram, address, bytes);
}

}  // namespace hq7
