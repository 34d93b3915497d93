// The chapter-list runs of di2 and di4: from the open menu its Chapters row is clicked, the game's
// chapter screen must list the chapters reached with the focused one's title translated in both
// languages, chapter 1 first with the English chapter marker, and Cancel must return to the
// menu's root.
#include <span>
#include <stdexcept>
#include <string>

#include "shell/game_text_labels.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_menu.h"
#include "text/chapter_data.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "verify/list_entry.h"
#include "verify/menu_family_reports.h"

namespace hq7::platform::windows {
namespace {

// Checks one screen of a system menu that must already be open, throwing at the first mismatch.
// The chapter list is read from guest memory, and a row's raw title bytes serve as the key for a
// phrase lookup in the window's current language. Looking up the same row before and after a
// language switch gives the two titles that are compared and reported.
constexpr std::int32_t kChapterScreen = 2;
constexpr std::uint32_t kChapterMarker = 0x238220;

// The phrase table is named after the story, so di2 uses "di2-chap". The title bytes are viewed in
// place, and an empty result counts as a missing translation in the caller.
std::string chapter_title(PlayerWindow& window, const ChapterRow& row) {
  const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(row.title.data()),
                                          row.title.size());
  return std::string(PhraseLookup(window.text_tables().phrases)
                         .find(window.story() + "-chap", static_cast<std::uint32_t>(row.chapter),
                               key, window.display().language));
}

}  // namespace

void verify_chapter_list(MenuRun& run) {
  PlayerWindow& window = run.window();
  const std::optional<std::uint32_t> row = run.action_row(SystemMenuAction::kChapters);
  if (!row) throw std::runtime_error("Source game menu does not contain chapters");
  click_menu_action(window, MenuActionKind::kSystemMenuRow, static_cast<std::int32_t>(*row));
  window.frame_tick();
  window.frame_tick();
  paint_now(window);
  // Tested before the screen number, so a failed frame reports its own error and not the vaguer
  // message below.
  if (run.failed()) throw std::runtime_error(window.state().error_text);
  if (run.menu().screen != kChapterScreen)
    throw std::runtime_error("Chapter selection did not open via the original row");

  const ChapterList list = read_chapter_list(run.ram());
  if (list.rows.empty() || window.state().screen_cells.empty())
    throw std::runtime_error("No source-accessible chapter titles");
  // The menu's screen_value is the index of the focused row. The row is held by value and stays
  // usable after Cancel leaves the screen.
  const ChapterRow focused =
      list_entry(list.rows, static_cast<std::size_t>(run.menu().screen_value), "chapter list");

  const std::string first = chapter_title(window, focused);
  // Only the language changes between the two lookups. The report files the first title as zh and
  // the second as en; the English check below confirms where this press led.
  press_key(window, VK_F6);
  paint_now(window);
  const std::string second = chapter_title(window, focused);
  if (first.empty() || second.empty() || first == second)
    throw std::runtime_error("Original chapter title did not localize");
  if (focused.number != 1 ||
      wide_to_utf8(label_for_address(run.ram(), kLanguageEnglish, kChapterMarker)) != "Chapter" ||
      window.display().language != kLanguageEnglish)
    throw std::runtime_error(
        "The original first chapter number or English chapter marker is missing");

  press_key(window, VK_F6);
  press_key(window, VK_F6);
  press_key(window, VK_BACK);
  window.frame_tick();
  window.frame_tick();
  // The menu must still be present at screen 0, so a Cancel that closed it altogether fails too.
  if (!run.menu().present || run.menu().screen != 0)
    throw std::runtime_error("Chapter Cancel did not return to source root");

  ChapterListReport report;
  report.program = window.story();
  report.cold_menu_frame = run.cold_menu_frame();
  report.unlocked_count = list.rows.size();
  report.title_id = static_cast<std::uint32_t>(focused.chapter);
  report.chapter_number = focused.number;
  report.zh = first;
  report.en = second;
  finish_with_report(window, chapter_list_report(report), "Could not record chapter-list receipt");
}

}  // namespace hq7::platform::windows
