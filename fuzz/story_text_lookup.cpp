// The story text lookup over fuzzed glyphs and guest pages. Tables of five texts (typed out in
// proportion, by whole segments, vouched for by a span check, the white square text and a text
// after an inserted name, with a name fragment and a word-order fixup) over a scenario whose
// bytes, with the sprite records behind it, the input patches; script data with name and option
// records and a choice list that control bits switch on. A lookup either answers, every run and
// notice well-formed, or refuses only with the guest memory's own bounds message; it never writes
// guest memory.
//
// Input: the language, the control bits, the glyph count, then that many glyphs of 18 bytes
// (place, source, code, drawn code, kind, sprite record, x, y, width, height, mark, inserting
// byte), then the bytes laid over the scenario and the sprite records.

#include "text/story_text_lookup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "harness.h"
#include "script/script_data_record.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint32_t kBase = 0x400000;
constexpr std::uint32_t kScenarioSize = 0x2000;
constexpr std::uint32_t kSprites = kBase + kScenarioSize;
constexpr std::uint32_t kSpriteCount = 255;
constexpr std::uint32_t kPatched = kScenarioSize + kSpriteCount * hq7::GlyphRecord::kSize;
constexpr std::uint32_t kLow = 0x3F0000;  // script data, names, options, manager, choice
constexpr std::uint32_t kScriptData = kLow;
constexpr std::uint32_t kNames = kLow + 0x1000;
constexpr std::uint32_t kOptions = kLow + 0x3000;
constexpr std::uint32_t kManager = kLow + 0x6000;
constexpr std::uint32_t kFont = kLow + 0x6100;
constexpr std::uint32_t kList = kLow + 0x6200;
constexpr std::uint32_t kPool = kLow + 0x6300;
constexpr std::uint32_t kChoice = kLow + 0x7000;
constexpr std::uint32_t kHandler = kLow + 0x7800;

std::uint16_t code(std::uint32_t i) { return static_cast<std::uint16_t>(0x82A0 + 2 * i); }

std::vector<std::uint8_t> scenario() {
  std::vector<std::uint8_t> bytes(kScenarioSize, 0);
  const auto put = [&](std::uint32_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
  };
  for (std::uint32_t i = 0; i < 6; ++i) put(0x101 + 2 * i, code(i));
  for (std::uint32_t i = 0; i < 6; ++i) put(0x201 + 2 * i, code(10 + i));
  for (std::uint32_t i = 0; i < 3; ++i) put(0x301 + 2 * i, code(20 + i));
  put(0x401, 0x81A0);
  put(0x403, code(30));
  put(0x20D, code(16));
  bytes[0x501] = 0x0E;
  put(0x511, code(40));
  return bytes;
}

const std::array<hq7::data::TextEntry, 5> kEntries = {{
    {"vi4v:00:00000100", 6, 0, "甲乙丙丁戊己", "Six typed out.", 0, 2, 0},
    {"vi4v:00:00000200", 6, 1, "整段", "By segments.", 2, 2, 1},
    {"vi4v:00:00000300", 3, 0, "检", "Checked.", 4, 0, 0},
    {"vi4v:11:000b0343", 2, 0, "□方", "□Square", 4, 0, 0},
    {"vi4v:00:00000510", 1, 0, "后", "after", 4, 0, 0},
}};
const std::array<hq7::data::TextSegment, 4> kSegments = {
    {{3, "甲乙丙", "Six "}, {6, "丁戊己", "typed out."}, {3, "整", "By "}, {6, "段", "segments."}}};
const std::array<hq7::data::ScriptSpan, 3> kSpans = {
    {{0x100, 0x300, 0}, {0x300, 0x500, 1}, {0x500, 0x600, 0x12}}};
const std::array<hq7::data::NameFragment, 1> kFragments = {{{0x501, 4, "她叫", "Her name is"}}};
const std::array<hq7::data::NameOrderFixup, 1> kFixups = {
    {{0x501, "vi4v:00:00000100", "vi4v:00:00000510", "after", "With", "walks in."}}};

struct Machine {
  Machine() : bytes(scenario()) {
    for (std::uint32_t i = 0; i < 6; ++i) anchors.push_back({0x101 + 2 * i, code(i), 0, i, 0});
    for (std::uint32_t i = 0; i < 6; ++i) anchors.push_back({0x201 + 2 * i, code(10 + i), 1, i, 0});
    anchors.push_back({0x401, 0x81A0, 3, 0, 0});
    anchors.push_back({0x403, code(30), 3, 1, 0});
    anchors.push_back({0x511, code(40), 4, 0, 0});
    // The segment text ends with a mark: a kind-1 anchor.
    anchors.push_back({0x20D, code(16), 1, 0, 1});
    std::sort(anchors.begin(), anchors.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    checks.push_back({0x300, 0x308, 2,
                      hq7::fnv1a(std::span<const std::uint8_t>(bytes).subspan(0x300, 8)), 0, 0});
    story.story = "vi4v";
    story.scenario_size = kScenarioSize;
    story.entries = kEntries;
    story.anchors = anchors;
    story.segments = kSegments;
    story.spans = kSpans;
    story.checks = checks;
    story.fragments = kFragments;
    story.fixups = kFixups;
    tables.stories = std::span(&story, 1);

    ram.store32(kScriptData + hq7::ScriptDataRecord::kImageBase, kBase);
    ram.store32(kManager + hq7::ManagerRecord::kFontObject, kFont);
    ram.store32(kManager + hq7::ManagerRecord::kChoiceRecord, kChoice);
    ram.store32(kFont + hq7::FontObject::kFirstList, kList);
    ram.store32(kList + hq7::GlyphList::kPool, kPool);
    ram.store32(kPool + hq7::GlyphPool::kRecords, kSprites);
    ram.store32(kPool + hq7::GlyphPool::kUsed, kSpriteCount);
    ram.store32(kHandler, kHandler + 16);
    ram.store32(kHandler + 16, 0x11E748);
    ram.store32(kChoice + hq7::ChoiceRecord::kCount, 2);
    ram.store32(kChoice + hq7::ChoiceRecord::word(hq7::ChoiceRecord::kLastGlyphA, 0), 5);
    ram.store32(kChoice + hq7::ChoiceRecord::word(hq7::ChoiceRecord::kFirstGlyphA, 1), 6);
    ram.store32(kChoice + hq7::ChoiceRecord::word(hq7::ChoiceRecord::kLastGlyphA, 1), 11);
    for (std::uint32_t slot = 0; slot < 5; ++slot) {
      const std::uint32_t text = kNames + 0x400 * slot + 0x435;
      ram.write(text,
                std::vector<std::uint8_t>{0x82, static_cast<std::uint8_t>(0xA0 + 2 * slot), 0});
    }
    ram.write(hq7::kDefaultHeroName, std::vector<std::uint8_t>{0x82, 0xA0, 0});
    ram.write(hq7::kDefaultHeroineName, std::vector<std::uint8_t>{0x82, 0xA2, 0x82, 0xA4, 0});
    ram.write(kScriptData + 0xE4, std::vector<std::uint8_t>{0x82, 0xA0, 0});
    ram.write(kScriptData + 0xF4, std::vector<std::uint8_t>{0x82, 0xA2, 0});
    ram.store32(kOptions + 0x430, kOptions + 0x800);
  }

  // Switches the name records, the option records and the choice list on or off.
  void set_controls(std::uint8_t bits) {
    for (std::uint32_t slot = 0; slot < 5; ++slot)
      ram.store32(kScriptData + 0xB0 + 4 * slot, (bits & 1) != 0 ? kNames + 0x400 * slot : 0);
    for (std::uint32_t i = 0; i < 10; ++i)
      ram.store32(kScriptData + 0x88 + 4 * i, (bits & 2) != 0 && i == 1 ? kOptions : 0);
    ram.store32(kManager + hq7::ManagerRecord::kModeObject, (bits & 4) != 0 ? kHandler : 0);
    ram.store32(kChoice + hq7::ChoiceRecord::kState, (bits & 8) != 0 ? 0 : 1);
  }

  hq7::GuestRam ram;
  std::vector<std::uint8_t> bytes;
  std::vector<hq7::data::TextAnchor> anchors;
  std::vector<hq7::data::SpanCheck> checks;
  hq7::data::StoryTextTables story;
  hq7::data::TextTables tables;
};

std::uint32_t source_of(std::uint8_t place, std::uint32_t value) {
  switch (place % 4) {
    case 0:
      return kBase + value;  // the scenario and past it
    case 1:
      return kLow + value;  // names, options and the records around them
    case 2:
      return value << 9;  // anywhere in the image
    default:
      return 0x2000000 - 2 + (value & 3);  // at the image's end
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::GuestRam& ram = machine.ram;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint32_t language = input.byte() % 3;
  machine.set_controls(input.byte());
  const std::uint32_t count = input.byte();
  std::vector<hq7::PresentedGlyph> glyphs;
  for (std::uint32_t i = 0; i < count; ++i) {
    hq7::PresentedGlyph glyph;
    glyph.manager = kManager;
    const std::uint8_t place = input.byte();
    glyph.script_char = source_of(place, input.number(2));
    glyph.script_code = static_cast<std::uint16_t>(input.number(2));
    glyph.inserted_code = static_cast<std::uint16_t>(input.number(2));
    glyph.kind = input.byte() & 1;
    const std::uint8_t node = input.byte();
    glyph.node = node == 0xFF ? 0 : kSprites + hq7::GlyphRecord::kSize * node;
    glyph.left = input.number(2);
    glyph.top = input.number(2);
    glyph.width = input.byte();
    glyph.height = input.byte();
    glyph.mode = static_cast<std::int8_t>(input.byte());
    const std::uint32_t inserting = input.number(2);
    glyph.control_byte = inserting == 0 ? 0 : kBase + inserting;
    glyphs.push_back(glyph);
  }
  std::vector<std::uint8_t> patched = machine.bytes;
  patched.resize(kPatched, 0x43);  // sprite records: a float of 128 for every opacity word
  const std::span<const std::uint8_t> rest = input.rest();
  std::copy(rest.begin(), rest.begin() + std::min<std::size_t>(rest.size(), kPatched),
            patched.begin());
  ram.write(kBase, patched);
  const std::vector<std::uint8_t> before(ram.bytes().begin() + kLow,
                                         ram.bytes().begin() + kBase + kPatched);

  try {
    const hq7::StoryTextResult result =
        hq7::lookup_story_text(ram, kScriptData, language, glyphs, "vi4v", machine.tables);
    std::unordered_set<std::string> seen;
    for (const std::string& notice : result.notices) {
      require(!notice.empty(), "an empty notice key");
      require(seen.insert(notice).second, "a notice key twice");
    }
    require(language != hq7::kLanguageJapanese || result.runs.empty(), "runs in Japanese");
    for (const hq7::TranslatedRun& run : result.runs) {
      require(run.opacity <= 255, "opacity above 255");
      require(run.option >= -1 && run.option < 10, "option outside the choice list");
      require(run.shift_jis != 0 || !run.text.empty(), "an empty text run");
      require(!run.key.empty(), "a run without a key");
    }
  } catch (const std::out_of_range& error) {
    hq7::fuzz::expect_message(error, {hq7::kGuestRamOutOfRangeMessage});
  }
  require(std::equal(before.begin(), before.end(), ram.bytes().begin() + kLow),
          "the lookup wrote guest memory");
  return 0;
}
