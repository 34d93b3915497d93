/*
 * Checks the settings overlay without a window: settings_rows turns display options into a
 * localized row list, and the tests then act on that list by index or by option kind.
 * RecordingHost stands in for the window and turns host calls into strings, so an expected Calls
 * list fixes both which effects happen and their order. Activation changes SettingsState
 * first-hand and reaches the outside through the host, including the writes of settings. The last
 * tests go the other way and fill DisplayOptions from a lookup callback that plays the settings
 * file.
 */
#include "shell/settings_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/languages.h"

namespace hq7 {
namespace {

// The window around the settings, recording each call in order.
class RecordingHost final : public SettingsHost {
 public:
  // Setters and actions append here, while the const query game_audio_failed leaves no entry.
  // Tests that reuse a host clear this list before the step they want to compare alone.
  std::vector<std::string> calls;
  bool audio_failed = false;
  bool writes_fail = false;

  void close_overlay() override { calls.push_back("close"); }
  void save_screenshot() override { calls.push_back("screenshot"); }
  void recommit_presentation() override { calls.push_back("recommit"); }
  void rebuild_displayed_image() override { calls.push_back("image"); }
  void update_title() override { calls.push_back("title"); }
  void invalidate() override { calls.push_back("invalidate"); }
  void set_fullscreen(bool entering) override {
    calls.push_back(entering ? "enter fullscreen" : "leave fullscreen");
  }
  bool game_audio_failed() const override { return audio_failed; }
  // Clearing the flag makes the next game_audio_failed query answer false, which is what takes the
  // retry row out of the list after a successful retry.
  void enable_game_audio() override {
    audio_failed = false;
    calls.push_back("audio on");
  }
  void write_display_setting(std::string_view key, std::uint32_t value) override {
    // Throws before the push, so a failed write leaves no key=value entry and the expected lists
    // show only what follows it.
    if (writes_fail) throw std::runtime_error(kSettingsWriteFailed);
    calls.push_back(std::string(key) + "=" + display_setting_text(value));
  }
  void show_failure_box(std::string_view text) override {
    calls.push_back("box " + std::string(text));
  }
};

using Calls = std::vector<std::string>;

TEST(SettingsRows, ListTheMainRowsInEachLanguage) {
  DisplayOptions options;
  options.language = 2;
  EXPECT_EQ(settings_rows(options, false, false),
            (std::vector<SettingsRow>{
                {SettingsRowKind::kTextLanguage, "Text language", "English"},
                {SettingsRowKind::kImageScaling, "Image scaling", "Smooth"},
                {SettingsRowKind::kScanlines, "Scanlines", "Off"},
                {SettingsRowKind::kFullscreen, "Fullscreen", "Off"},
                {SettingsRowKind::kScreenshot, "Save screenshot", "F12"},
                {SettingsRowKind::kCredits, "About & credits", ""},
                {SettingsRowKind::kBack, "Back", "×"},
            }));
  // The aggregate order is fullscreen, smooth, scanlines, scale2x, language. With both scaling
  // flags false the row reads as unscaled pixels, and the third argument, audio failed, inserts
  // the retry row before the credits row.
  options = {true, false, true, false, 1};
  EXPECT_EQ(settings_rows(options, false, true),
            (std::vector<SettingsRow>{
                {SettingsRowKind::kTextLanguage, "文字语言", "简体中文"},
                {SettingsRowKind::kImageScaling, "画面缩放", "原像素"},
                {SettingsRowKind::kScanlines, "扫描线", "开"},
                {SettingsRowKind::kFullscreen, "全屏显示", "开"},
                {SettingsRowKind::kScreenshot, "保存截图", "F12"},
                {SettingsRowKind::kRetryAudio, "重试音频输出", ""},
                {SettingsRowKind::kCredits, "关于与贡献", ""},
                {SettingsRowKind::kBack, "返回", "×"},
            }));
  // Both scaling flags are on here and the row shows Scale2x, so scale2x takes precedence over
  // smooth. The checks below switch the flags off one at a time: without smooth the value stays,
  // and only without scale2x does it fall to the sharp setting.
  options = {false, true, false, true, 0};
  EXPECT_EQ(settings_rows(options, false, false),
            (std::vector<SettingsRow>{
                {SettingsRowKind::kTextLanguage, "表示言語", "日本語"},
                {SettingsRowKind::kImageScaling, "拡大方式", "Scale2x"},
                {SettingsRowKind::kScanlines, "走査線", "切"},
                {SettingsRowKind::kFullscreen, "全画面", "切"},
                {SettingsRowKind::kScreenshot, "画面を保存", "F12"},
                {SettingsRowKind::kCredits, "このプログラムについて", ""},
                {SettingsRowKind::kBack, "戻る", "×"},
            }));
  options.smooth = false;
  EXPECT_EQ(settings_rows(options, false, false)[1].value, "Scale2x");
  options.scale2x = false;
  EXPECT_EQ(settings_rows(options, false, false)[1].value, "ドット");
}

TEST(SettingsRows, OfTheCreditsPageIsOneWayBack) {
  for (const auto& [language, label] : std::map<std::uint32_t, std::string>{
           {0, "設定に戻る"}, {1, "返回设置"}, {2, "Back to settings"}}) {
    DisplayOptions options;
    options.language = language;
    // Audio is passed as failed too, yet no retry row appears: an open credits page replaces the
    // whole main list.
    EXPECT_EQ(settings_rows(options, true, true),
              (std::vector<SettingsRow>{{SettingsRowKind::kBackToSettings, label, "×"}}));
  }
}

TEST(ActivateSettingsRow, CyclesTheScalingBothWays) {
  struct Case {
    int step;
    std::vector<std::string> values;  // after each activation, from Sharp
  };
  // Both directions start from Sharp and return to it after three steps. Forward goes Sharp,
  // Smooth, Scale2x, Sharp; backward goes Sharp, Scale2x, Smooth, Sharp.
  const Case cases[] = {{+1, {"Smooth", "Scale2x", "Sharp"}}, {-1, {"Scale2x", "Smooth", "Sharp"}}};
  for (const Case& test_case : cases) {
    SettingsState state;
    state.display.language = 2;
    state.display.smooth = false;
    RecordingHost host;
    for (const std::string& value : test_case.values) {
      host.calls.clear();
      activate_settings_row(state, host, 1, test_case.step);
      EXPECT_EQ(settings_rows(state.display, false, false)[1].value, value);
      // Both keys are written on each step, even when one of them keeps its value, so the stored
      // pair always matches the row. From Smooth to Scale2x, for example, the calls are smooth=0
      // and scale2x=1, and the image is rebuilt once after both.
      EXPECT_EQ(host.calls, (Calls{"smooth=" + std::string(value == "Smooth" ? "1" : "0"),
                                   "scale2x=" + std::string(value == "Scale2x" ? "1" : "0"),
                                   "image", "invalidate"}));
      EXPECT_EQ(state.overlay_focus, 1);
    }
  }
}

TEST(ApplyDisplayOption, TogglesSmoothUnderScale2xWithoutChangingTheRow) {
  SettingsState state;
  state.display.scale2x = true;
  state.display.language = 2;
  RecordingHost host;
  apply_display_option(state, host, SettingsRowKind::kSmooth);
  EXPECT_FALSE(state.display.smooth);
  EXPECT_TRUE(state.display.scale2x);
  // No "image" entry is expected: smooth has no visible effect while scale2x is on, so the new
  // value is stored without rebuilding the picture.
  EXPECT_EQ(host.calls, (Calls{"smooth=0", "invalidate"}));
  EXPECT_EQ(settings_rows(state.display, false, false)[1].value, "Scale2x");
}

TEST(ApplyDisplayOption, DoesWhatEachOptionSays) {
  struct Case {
    SettingsRowKind option;
    Calls calls;
  };
  // Each case starts from default options, so a toggle turns its option on. Scanlines and scale2x
  // rebuild the image before the write, unlike the scaling row, which writes first. A language
  // change gives two invalidates, one for the change itself and one that ends the option; picking
  // the current language leaves just the latter.
  const Case cases[] = {
      {SettingsRowKind::kScanlines, {"image", "scanlines=1", "invalidate"}},
      {SettingsRowKind::kFullscreen, {"enter fullscreen", "invalidate"}},
      {SettingsRowKind::kScale2x, {"image", "scale2x=1", "invalidate"}},
      {SettingsRowKind::kEnglish, {"language=2", "recommit", "title", "invalidate", "invalidate"}},
      {SettingsRowKind::kChinese, {"invalidate"}},  // already the language
      {SettingsRowKind::kRetryAudio, {"audio on", "invalidate"}},
  };
  for (const Case& test_case : cases) {
    SettingsState state;
    RecordingHost host;
    apply_display_option(state, host, test_case.option);
    // A scoped enum has no stream output of its own, so the cast gives the failure message a
    // number that identifies the case.
    EXPECT_EQ(host.calls, test_case.calls) << static_cast<int>(test_case.option);
  }
  SettingsState state;
  RecordingHost host;
  apply_display_option(state, host, SettingsRowKind::kFullscreen);
  apply_display_option(state, host, SettingsRowKind::kFullscreen);
  // Fullscreen goes to the host alone, with no key=value entry in either direction, so it is not
  // stored like the other options.
  EXPECT_EQ(host.calls,
            (Calls{"enter fullscreen", "invalidate", "leave fullscreen", "invalidate"}));
  EXPECT_FALSE(state.display.fullscreen);
}

TEST(ActivateSettingsRow, StepsTheLanguageAndLeavesTheCurrentOneAlone) {
  SettingsState state;  // Chinese
  RecordingHost host;
  activate_settings_row(state, host, 0, -1);
  EXPECT_EQ(state.display.language, 0u);
  EXPECT_EQ(host.calls, (Calls{"language=0", "recommit", "title", "invalidate", "invalidate"}));
  host.calls.clear();
  // Stepping back from language 0 wraps round to 2.
  activate_settings_row(state, host, 0, -1);
  EXPECT_EQ(state.display.language, 2u);
  host.calls.clear();
  // Called directly with the current language, set_language does nothing at all, not even an
  // invalidate. The single invalidate seen for a repeated choice through apply_display_option
  // therefore comes from that caller.
  set_language(state, host, 2);
  EXPECT_TRUE(host.calls.empty());
}

TEST(ActivateSettingsRow, DropsTheAudioRowOnceAudioIsBackAndKeepsTheFocusInPlace) {
  SettingsState state;
  RecordingHost host;
  host.audio_failed = true;
  // Row 5 is the retry row only while audio has failed. After the retry the list is one shorter,
  // so the unchanged focus 5 now falls on the credits row.
  activate_settings_row(state, host, 5, +1);
  EXPECT_EQ(host.calls, (Calls{"audio on", "invalidate", "invalidate"}));
  EXPECT_EQ(state.overlay_focus, 5);
  EXPECT_EQ(settings_rows(state.display, false, false)[5].kind, SettingsRowKind::kCredits);
}

TEST(ActivateSettingsRow, OpensAndLeavesTheCreditsPageOnTheCreditsRow) {
  for (const bool audio_failed : {true, false}) {
    SettingsState state;
    // A leftover scroll position, to show that opening the page starts it at the top again.
    state.credits_scroll = 90;
    RecordingHost host;
    host.audio_failed = audio_failed;
    // The retry row sits before the credits row and shifts it from 5 to 6. Leaving the page must
    // compute the same index again, since focus was set to 0 while the page was open.
    const std::uint32_t credits_row = audio_failed ? 6 : 5;
    activate_settings_row(state, host, credits_row, +1);
    EXPECT_TRUE(state.credits_open);
    EXPECT_EQ(state.credits_scroll, 0);
    EXPECT_EQ(state.overlay_focus, 0);
    activate_settings_row(state, host, 1, +1);  // beyond the one row: nothing
    EXPECT_TRUE(state.credits_open);
    activate_settings_row(state, host, 0, +1);
    EXPECT_FALSE(state.credits_open);
    EXPECT_EQ(state.overlay_focus, static_cast<std::int32_t>(credits_row));
    // One invalidate for opening and one for leaving; the activation beyond the list adds none.
    EXPECT_EQ(host.calls, (Calls{"invalidate", "invalidate"}));
  }
}

TEST(ActivateSettingsRow, ClosesTakesScreenshotsAndIgnoresRowsBeyondTheList) {
  SettingsState state;
  RecordingHost host;
  activate_settings_row(state, host, 4, +1);
  activate_settings_row(state, host, 6, +1);
  activate_settings_row(state, host, 7, +1);
  // Row 4 saves a screenshot and redraws, row 6 closes without a redraw, and row 7 is past the end
  // because audio is fine, so it neither calls the host nor moves the focus from 6.
  EXPECT_EQ(host.calls, (Calls{"screenshot", "invalidate", "close"}));
  EXPECT_EQ(state.overlay_focus, 6);
}

TEST(PersistDisplaySetting, PutsAFailedWriteIntoTheNoticeLineAndGoesOn) {
  SettingsState state;
  RecordingHost host;
  host.writes_fail = true;
  activate_settings_row(state, host, 0, +1);
  EXPECT_EQ(state.display.language, 2u);
  EXPECT_EQ(state.notice_text(), "Could not persist player display setting");
  // The failure is reported where the write would have been recorded, and the language change then
  // runs its usual course. The new language holds for this run although it was not stored.
  EXPECT_EQ(host.calls, (Calls{"box Could not persist player display setting", "recommit", "title",
                               "invalidate", "invalidate"}));

  SettingsState verifying;
  verifying.verifying = true;
  // A nonzero mode is needed for the write to be attempted in a verification run; with 0 it would
  // be skipped and there would be no failure to note.
  verifying.prefs_mode = 1;
  host.calls.clear();
  persist_display_setting(verifying, host, kSmoothKey, 0);
  EXPECT_EQ(verifying.notice_text(), "Could not persist player display setting");
  EXPECT_TRUE(host.calls.empty());  // no box in a verification run
}

TEST(PersistDisplaySetting, WritesInVerificationRunsOnlyWithAPrefsMode) {
  for (const std::uint32_t prefs_mode : {0u, 1u, 2u}) {
    SettingsState state;
    state.verifying = true;
    state.prefs_mode = prefs_mode;
    RecordingHost host;
    persist_display_setting(state, host, kScanlinesKey, 1);
    EXPECT_EQ(host.calls, prefs_mode == 0 ? Calls{} : Calls{"scanlines=1"});
  }
}

TEST(ReadDisplaySettings, KeepsTheLanguageForValuesOutsideTheThreeAndTakesAnyNonZeroAsOn) {
  struct Case {
    std::map<std::string, std::int64_t> file;
    DisplayOptions expected;
  };
  const Case cases[] = {
      {{}, {false, true, false, false, 2}},  // a file without the key keeps the run's language
      {{{"language", 7}, {"smooth", 0}, {"scale2x", 5}}, {false, false, false, true, 2}},
      {{{"language", 0}, {"scanlines", -1}}, {false, true, true, false, 0}},
      {{{"language", -1}, {"smooth", 2}}, {false, true, false, false, 2}},
  };
  for (const Case& test_case : cases) {
    DisplayOptions options;
    options.language = 2;  // the run language
    std::vector<std::string> order;
    // The callback plays the settings file: it returns the stored number, or the caller's default
    // for an absent key. It also logs the keys, which pins the reading order and shows that
    // fullscreen is not among them.
    read_display_settings(options, [&](std::string_view key, std::int32_t default_value) {
      order.emplace_back(key);
      const auto found = test_case.file.find(std::string(key));
      return found == test_case.file.end() ? default_value : found->second;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"language", "smooth", "scanlines", "scale2x"}));
    EXPECT_EQ(options.language, test_case.expected.language);
    EXPECT_EQ(options.smooth, test_case.expected.smooth);
    EXPECT_EQ(options.scanlines, test_case.expected.scanlines);
    EXPECT_EQ(options.scale2x, test_case.expected.scale2x);
  }
}

TEST(ReadDisplaySettings, AppliesTheStoredLanguageOverTheStartLanguageAndKeepsItWithoutOne) {
  struct Case {
    std::uint32_t start;
    std::optional<std::int64_t> stored;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {kLanguageJapanese, std::nullopt, kLanguageJapanese},
      {kLanguageJapanese, 1, kLanguageChinese},
      {kLanguageJapanese, 2, kLanguageEnglish},
      {kLanguageJapanese, 3, kLanguageJapanese},
      {kLanguageChinese, 0, kLanguageJapanese},
      {kLanguageChinese, std::nullopt, kLanguageChinese},
  };
  for (const Case& test_case : cases) {
    DisplayOptions options;
    options.language = test_case.start;
    read_display_settings(options, [&](std::string_view key, std::int32_t default_value) {
      // Only the language key can yield a stored value; the other keys fall back to their
      // defaults. The && binds before the ?:, so the optional is dereferenced only when it holds a
      // value.
      return key == kLanguageKey && test_case.stored ? *test_case.stored : default_value;
    });
    EXPECT_EQ(options.language, test_case.expected)
        << test_case.start << " " << test_case.stored.value_or(-1);
  }
}

}  // namespace
}  // namespace hq7
