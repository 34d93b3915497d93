// The name run's end check: di2 played from a cold start to the new game's name editor, which is
// then driven by the window's own keys and clicks: a grid character added and deleted, the
// character groups paged forward and back, the confirmation opened on its default No, its prompt in
// the three languages, No returning to editing, and Yes handing the editor on from the hero's name.
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "shell/game_text_labels.h"
#include "shell/text_conversion.h"
#include "shell/windows/verification_runs/cold_start_run.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "text/name_grid_view.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

// The name action that ends the entry (it opens the confirmation), and the confirmation's Yes.
constexpr std::int32_t kEndOfEntryAction = 0x10003;
constexpr std::int32_t kYesAction = 0;
// The script record's heroine name: four Shift-JIS bytes and a NUL.
constexpr std::uint32_t kHeroineName = 244;
constexpr std::uint32_t kHeroineNameBytes = 4;

NameGridGroup editor_state(ColdStartRun& run) { return name_grid_cell(run.ram(), run.manager()); }

// Clicks the first name action with the identifier as painted, then two frames; a frame failure
// is raised.
void click_name_action(ColdStartRun& run, std::int32_t identifier) {
  PlayerWindow& window = run.window();
  paint_now(window);
  const ValuedRect* action = nullptr;
  for (const ValuedRect& rect : window.state().name_cells) {
    if (rect.value != identifier) continue;
    action = &rect;
    break;
  }
  if (action == nullptr) throw std::runtime_error("Original name action is not visible");
  click_centre(window, action->rect, true);
  window.frame_tick();
  window.frame_tick();
  if (run.failed()) throw std::runtime_error(run.error_text());
}

// The NUL-terminated text at a guest address, at most limit bytes.
std::string guest_text(GuestRam& ram, std::uint32_t address, std::uint32_t limit) {
  std::string text;
  for (std::uint32_t k = 0; k < limit; ++k) {
    const std::uint8_t byte = ram.load8(address + k);
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

std::string utf8_of_932(std::string_view shift_jis) {
  return wide_to_utf8(decode_code_page_932(shift_jis));
}

std::size_t code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

void check_name_entry(ColdStartRun& run) {
  PlayerWindow& window = run.window();
  GuestRam& ram = run.ram();
  const std::uint64_t opened = run.ticks();
  const NameGridGroup first = editor_state(run);
  if (first.valid == 0 || first.slot != 0 || first.confirming != 0)
    throw std::runtime_error("First original name editor not active");
  const std::string capture = qa_capture(window, "di2-name-entry-zh-Hans.png");
  const std::string kept = first.name;

  // The default names are the game's own: the hero's one character, and the heroine's two in the
  // script record.
  const std::string hero = guest_text(ram, kDefaultHeroName, 2);
  const std::string heroine = guest_text(ram, kDefaultHeroineName, kHeroineNameBytes);
  const std::uint32_t script = ram.load32(run.manager() + verify_words::kManagerScript);
  const std::string held = guest_text(ram, script + kHeroineName, kHeroineNameBytes + 1);
  if (code_points(utf8_of_932(kept)) != 1 || kept != hero || heroine.size() != kHeroineNameBytes ||
      held != heroine || ram.load8(script + kHeroineName + kHeroineNameBytes) != 0)
    throw std::runtime_error("Original default names must be Davo and Lenn");

  const NameGridCell* cell = nullptr;
  for (const NameGridCell& candidate : first.cells) {
    if (candidate.text.empty() || candidate.attribute == ' ') continue;
    cell = &candidate;
    break;
  }
  if (cell == nullptr) throw std::runtime_error("Original name grid contains no characters");
  const std::string added = cell->text;
  click_name_action(run, cell->index);
  const std::string typed = editor_state(run).name;
  if (typed.size() < added.size() ||
      typed.compare(typed.size() - added.size(), added.size(), added) != 0)
    throw std::runtime_error("Mouse did not add original name character");

  run.press_and_step(VK_BACK);
  if (editor_state(run).name != kept)
    throw std::runtime_error("Original delete did not restore name");

  run.press_and_step(VK_NEXT);
  if (editor_state(run).group_or_column == first.group_or_column)
    throw std::runtime_error("Name character group failed to advance");
  run.press_and_step(VK_PRIOR);
  if (editor_state(run).group_or_column != first.group_or_column)
    throw std::runtime_error("Name character group failed to return");

  click_name_action(run, kEndOfEntryAction);
  const NameGridGroup confirming = editor_state(run);
  if (confirming.confirming == 0 || confirming.option != 1)
    throw std::runtime_error("Original name confirmation does not default to No");

  // The prompt in each language, asked of the window's prompt text directly: no frame runs and
  // no setting changes.
  const std::string name = utf8_of_932(kept);
  struct Prompt {
    std::uint32_t language;
    std::string expected;
    const char* failure;
  };
  const Prompt prompts[] = {
      {kLanguageChinese, "主角的名字是" + name + "，可以吗？", "Chinese ELF name prompt differs"},
      {kLanguageEnglish, "The protagonist’s name is Davo. Is that right?",
       "English ELF name prompt differs"},
      {kLanguageJapanese, "主人公の名前は" + name + "。でよろしいですか？",
       "Japanese ELF name prompt differs"},
  };
  for (const Prompt& prompt : prompts) {
    if (wide_to_utf8(confirm_player_name(ram, prompt.language, confirming)) != prompt.expected)
      throw std::runtime_error(prompt.failure);
  }

  run.press_and_step(VK_RETURN);
  const NameGridGroup editing = editor_state(run);
  if (editing.confirming != 0 || editing.valid == 0)
    throw std::runtime_error("No failed to return to editing");

  click_name_action(run, kEndOfEntryAction);
  click_name_action(run, kYesAction);
  const NameGridGroup after = editor_state(run);
  if (after.valid != 0 && after.slot == 0)
    throw std::runtime_error("Original male-name submission did not return");

  const std::string names =
      json_quoted(utf8_of_932(hero)) + "," + json_quoted(utf8_of_932(heroine));
  JsonPairs pairs;
  pairs.text("status", "verified-name")
      .text("program", "di2")
      .integer("opened_tick", static_cast<std::int64_t>(opened))
      .integer("source_character_cells", static_cast<std::int64_t>(first.cells.size()))
      .text("name_capture", capture)
      .integer("elf_name_prompt_languages", 3)
      .boolean("confirm_default_no", true)
      .integer("accepted_original_slot", 0)
      .raw("default_names", "[" + names + "]");
  finish_with_report(window, json_object(pairs), "Could not write name verification");
}

}  // namespace hq7::platform::windows
