/*
 * Turns the settings state into a list of rows and an activated row into a change of that state.
 * The list is not stored: settings_rows derives it from the display options, the credits flag and
 * the audio failure, and activate_settings_row looks its index up in a newly built one. Option
 * changes update state.display, go to the settings file through persist_display_setting and ask
 * the host to redraw. Fullscreen is the option that is switched without being written.
 */
#include "shell/settings_screen.h"

#include <algorithm>
#include <array>
#include <exception>

#include "shell/wording.h"

namespace hq7 {
namespace {

constexpr Wording kBackToSettings{
    .english = "Back to settings", .chinese = "返回设置", .japanese = "設定に戻る"};
constexpr Wording kTextLanguage{
    .english = "Text language", .chinese = "文字语言", .japanese = "表示言語"};
constexpr Wording kImageScaling{
    .english = "Image scaling", .chinese = "画面缩放", .japanese = "拡大方式"};
constexpr Wording kSmooth{.english = "Smooth", .chinese = "平滑", .japanese = "スムーズ"};
constexpr Wording kSharp{.english = "Sharp", .chinese = "原像素", .japanese = "ドット"};
constexpr Wording kScanlines{.english = "Scanlines", .chinese = "扫描线", .japanese = "走査線"};
constexpr Wording kFullscreen{.english = "Fullscreen", .chinese = "全屏显示", .japanese = "全画面"};
constexpr Wording kOn{.english = "On", .chinese = "开", .japanese = "入"};
constexpr Wording kOff{.english = "Off", .chinese = "关", .japanese = "切"};
constexpr Wording kScreenshot{
    .english = "Save screenshot", .chinese = "保存截图", .japanese = "画面を保存"};
constexpr Wording kRetryAudio{
    .english = "Retry audio output", .chinese = "重试音频输出", .japanese = "音声出力を再試行"};
constexpr Wording kCredits{
    .english = "About & credits", .chinese = "关于与贡献", .japanese = "このプログラムについて"};
constexpr Wording kBack{.english = "Back", .chinese = "返回", .japanese = "戻る"};
// Each language by its own name, the same in every language.
constexpr std::array<const char*, 3> kLanguageNames = {"日本語", "简体中文", "English"};
constexpr const char* kClose = "×";

std::string switch_value(bool on, std::uint32_t language) {
  return (on ? kOn : kOff).text(language);
}

std::string scaling_value(const DisplayOptions& options) {
  // Scale2x hides the smooth flag, and its name is the same in every language.
  if (options.scale2x) return "Scale2x";
  return (options.smooth ? kSmooth : kSharp).text(options.language);
}

void rebuild(SettingsState& state, SettingsHost& host) {
  const std::size_t rows =
      settings_rows(state.display, state.credits_open, host.game_audio_failed()).size();
  // The list can shrink between calls: with seven rows left, a focus of 7 is pulled back to 6. The
  // list has at least one row, so the upper bound is never negative.
  state.overlay_focus = std::min(state.overlay_focus, static_cast<std::int32_t>(rows) - 1);
  host.invalidate();
}

void cycle_scaling(SettingsState& state, SettingsHost& host, int step) {
  DisplayOptions& display = state.display;
  const int current = display.scale2x ? 2 : (display.smooth ? 1 : 0);
  // The positions are 0 sharp, 1 smooth and 2 Scale2x. Adding 3 keeps a backward step out of
  // negative remainders: from 0 with step -1, (0 - 1 + 3) % 3 gives 2. This holds for steps down
  // to -3.
  const int next = (current + step + 3) % 3;
  // Both flags are set from next, so at most one is on after a cycle, and both keys are written
  // because one step can change both.
  display.smooth = next == 1;
  display.scale2x = next == 2;
  persist_display_setting(state, host, kSmoothKey, display.smooth);
  persist_display_setting(state, host, kScale2xKey, display.scale2x);
  host.rebuild_displayed_image();
}

}  // namespace

bool display_settings_stored(bool verifying, std::uint32_t prefs_mode) {
  return !verifying || prefs_mode != 0;
}

std::string display_setting_text(std::uint32_t value) { return std::to_string(value); }

void read_display_settings(
    DisplayOptions& options,
    const std::function<std::int64_t(std::string_view key, std::int32_t default_value)>& read) {
  // A file without the key keeps the language the run started in.
  const std::int64_t language = read(kLanguageKey, static_cast<std::int32_t>(options.language));
  // The range is tested on the 64-bit value, because narrowing first would turn a stored
  // 4294967297 into a valid-looking 1.
  if (language >= 0 && language <= 2) options.language = static_cast<std::uint32_t>(language);
  // Unlike the language, a switch whose key is missing takes the fixed default here, whatever
  // options held before.
  options.smooth = read(kSmoothKey, 1) != 0;
  options.scanlines = read(kScanlinesKey, 0) != 0;
  options.scale2x = read(kScale2xKey, 0) != 0;
}

std::vector<SettingsRow> settings_rows(const DisplayOptions& options, bool credits_open,
                                       bool game_audio_failed) {
  const std::uint32_t language = options.language;
  if (credits_open)
    return {{SettingsRowKind::kBackToSettings, kBackToSettings.text(language), kClose}};
  // The language index is capped at 2, so a larger value shows "English" and does not read past
  // the array.
  std::vector<SettingsRow> rows = {
      {SettingsRowKind::kTextLanguage, kTextLanguage.text(language),
       kLanguageNames[std::min<std::uint32_t>(language, 2)]},
      {SettingsRowKind::kImageScaling, kImageScaling.text(language), scaling_value(options)},
      {SettingsRowKind::kScanlines, kScanlines.text(language),
       switch_value(options.scanlines, language)},
      {SettingsRowKind::kFullscreen, kFullscreen.text(language),
       switch_value(options.fullscreen, language)},
      {SettingsRowKind::kScreenshot, kScreenshot.text(language), "F12"},
  };
  // This row moves credits and back from positions 5 and 6 to 6 and 7, so a row has to be
  // identified by its kind, not by a fixed index.
  if (game_audio_failed)
    rows.push_back({SettingsRowKind::kRetryAudio, kRetryAudio.text(language), ""});
  rows.push_back({SettingsRowKind::kCredits, kCredits.text(language), ""});
  rows.push_back({SettingsRowKind::kBack, kBack.text(language), kClose});
  return rows;
}

void activate_settings_row(SettingsState& state, SettingsHost& host, std::uint32_t index,
                           int step) {
  const std::vector<SettingsRow> rows =
      settings_rows(state.display, state.credits_open, host.game_audio_failed());
  // An index beyond the current list is ignored, and the focus stays where it was.
  if (index >= rows.size()) return;
  state.overlay_focus = static_cast<std::int32_t>(index);
  switch (rows[index].kind) {
    // The cases that return skip the rebuild at the end: this one closes the overlay, and the two
    // credits cases set a focus that fits their new list.
    case SettingsRowKind::kBack:
      host.close_overlay();
      return;
    case SettingsRowKind::kCredits:
      state.credits_open = true;
      state.credits_scroll = 0;
      state.overlay_focus = 0;
      host.invalidate();
      return;
    case SettingsRowKind::kBackToSettings: {
      state.credits_open = false;
      const std::vector<SettingsRow> main =
          settings_rows(state.display, false, host.game_audio_failed());
      // The focus returns to the row that opened the page. The search always succeeds, since the
      // main list contains a credits row with or without the audio row.
      const auto credits = std::find_if(main.begin(), main.end(), [](const SettingsRow& row) {
        return row.kind == SettingsRowKind::kCredits;
      });
      state.overlay_focus = static_cast<std::int32_t>(credits - main.begin());
      host.invalidate();
      return;
    }
    case SettingsRowKind::kScreenshot:
      host.save_screenshot();
      break;
    case SettingsRowKind::kTextLanguage:
      // The sum is unsigned, so step -1 wraps and adding 3 brings it back: language 0 gives 2, and
      // language 2 with step 1 gives 0.
      set_language(state, host, (state.display.language + step + 3) % 3);
      break;
    case SettingsRowKind::kImageScaling:
      cycle_scaling(state, host, step);
      break;
    // Scanlines, fullscreen and the audio retry arrive here. They ignore step, so either direction
    // does the same.
    default:
      apply_display_option(state, host, rows[index].kind);
      break;
  }
  // Activating a row may have changed labels or removed the audio row, so the focus is fitted to
  // the list again.
  rebuild(state, host);
}

void apply_display_option(SettingsState& state, SettingsHost& host, SettingsRowKind option) {
  DisplayOptions& display = state.display;
  switch (option) {
    case SettingsRowKind::kSmooth:
      display.smooth = !display.smooth;
      persist_display_setting(state, host, kSmoothKey, display.smooth);
      break;
    case SettingsRowKind::kScanlines:
      display.scanlines = !display.scanlines;
      host.rebuild_displayed_image();
      persist_display_setting(state, host, kScanlinesKey, display.scanlines);
      break;
    case SettingsRowKind::kFullscreen:
      host.set_fullscreen(!display.fullscreen);
      display.fullscreen = !display.fullscreen;
      break;
    case SettingsRowKind::kJapanese:
    case SettingsRowKind::kChinese:
    case SettingsRowKind::kEnglish:
      // The language kinds run from 4 to 6 and the stored languages from 0 to 2, so kEnglish gives
      // 6 - 4 = 2. Renumbering the enum would break this.
      set_language(state, host, static_cast<std::uint32_t>(option) - 4);
      break;
    case SettingsRowKind::kRetryAudio:
      host.enable_game_audio();
      break;
    case SettingsRowKind::kScale2x:
      // smooth is left alone, so switching Scale2x off brings back the earlier choice between
      // smooth and sharp.
      display.scale2x = !display.scale2x;
      host.rebuild_displayed_image();
      persist_display_setting(state, host, kScale2xKey, display.scale2x);
      break;
    default:
      // Kinds that are not display options change nothing and cause no redraw.
      return;
  }
  host.invalidate();
}

void set_language(SettingsState& state, SettingsHost& host, std::uint32_t language) {
  // Choosing the current language again causes no file write and no new presentation.
  if (language == state.display.language) return;
  // The new language is stored before the host calls, so anything they read from this state is
  // already current.
  state.display.language = language;
  persist_display_setting(state, host, kLanguageKey, language);
  host.recommit_presentation();
  host.update_title();
  host.invalidate();
}

void persist_display_setting(SettingsState& state, SettingsHost& host, std::string_view key,
                             std::uint32_t value) {
  // Only the write is skipped. Callers change state.display themselves, so the option still
  // applies to this run.
  if (!display_settings_stored(state.verifying, state.prefs_mode)) return;
  try {
    host.write_display_setting(key, value);
  } catch (const std::exception&) {
    state.message_text = Notice::plain(kSettingsWriteFailed);
    if (!state.verifying) host.show_failure_box(kSettingsWriteFailed);
  }
}

}  // namespace hq7
