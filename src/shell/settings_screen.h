#pragma once

// The PC settings overlay: its rows, what activating each does, the display options behind them
// and behind the F keys, and how the persisted options are stored.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/notice.h"

namespace hq7 {

// What activating a row does. Smooth (1), the three languages (4 to 6) and Scale2x (8) have no
// row of their own; they share the numbering with the display options.
enum class SettingsRowKind : std::int32_t {
  kBack = 0,
  kSmooth = 1,
  kScanlines = 2,
  kFullscreen = 3,
  kJapanese = 4,
  kChinese = 5,
  kEnglish = 6,
  kRetryAudio = 7,
  kScale2x = 8,
  kScreenshot = 9,
  kTextLanguage = 10,
  kImageScaling = 11,
  kCredits = 12,
  kBackToSettings = 13,
};

struct SettingsRow {
  SettingsRowKind kind;
  std::string label;  // UTF-8, in the window's language
  std::string value;  // drawn at the right of the row
  friend bool operator==(const SettingsRow&, const SettingsRow&) = default;
};

struct DisplayOptions {
  bool fullscreen = false;
  bool smooth = true;
  bool scanlines = false;
  bool scale2x = false;
  std::uint32_t language = 1;  // 0 Japanese, 1 Chinese, 2 English
};

// The persisted options: section "display" of the settings file.
inline constexpr std::string_view kDisplaySection = "display";
inline constexpr std::string_view kLanguageKey = "language";
inline constexpr std::string_view kSmoothKey = "smooth";
inline constexpr std::string_view kScanlinesKey = "scanlines";
inline constexpr std::string_view kScale2xKey = "scale2x";

inline constexpr const char* kSettingsWriteFailed = "Could not persist player display setting";

// A verification run without a prefs mode neither reads nor writes the settings file.
bool display_settings_stored(bool verifying, std::uint32_t prefs_mode);

// A stored value as the settings file holds it: decimal.
std::string display_setting_text(std::uint32_t value);

// Reads the stored options in the order language, smooth, scanlines, scale2x; read(key, default)
// gives the file's integer or the default. A missing language, or one other than 0, 1 or 2,
// leaves the language as it was; any non-zero value turns a switch on.
void read_display_settings(
    DisplayOptions& options,
    const std::function<std::int64_t(std::string_view key, std::int32_t default_value)>& read);

// What the settings need of the window around them.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  virtual void close_overlay() = 0;
  virtual void save_screenshot() = 0;
  virtual void recommit_presentation() = 0;
  virtual void rebuild_displayed_image() = 0;
  virtual void update_title() = 0;
  virtual void invalidate() = 0;
  // Moves the window over its monitor or back; the flag flips afterwards.
  virtual void set_fullscreen(bool entering) = 0;
  virtual bool game_audio_failed() const = 0;
  // Sets the running game's audio output enabled and clears its failure text.
  virtual void enable_game_audio() = 0;
  // Writes section "display", the key and the decimal value to the settings file; raises on a
  // failed write.
  virtual void write_display_setting(std::string_view key, std::uint32_t value) = 0;
  // Outside verification runs a UI failure is also shown in an error box.
  virtual void show_failure_box(std::string_view text) = 0;
};

// The overlay's state and the window's display options.
struct SettingsState {
  DisplayOptions display;
  bool credits_open = false;
  std::int32_t credits_scroll = 0;
  std::int32_t overlay_focus = 0;
  Notice message_text;  // the window's notice line, worded when it is shown
  bool verifying = false;
  std::uint32_t prefs_mode = 0;

  // The notice line in the window's language now.
  std::string notice_text() const { return message_text.text(display.language); }
};

// The rows, rebuilt whenever needed: one row on the credits page, else the main list.
std::vector<SettingsRow> settings_rows(const DisplayOptions& options, bool credits_open,
                                       bool game_audio_failed);

void activate_settings_row(SettingsState& state, SettingsHost& host, std::uint32_t index, int step);
void apply_display_option(SettingsState& state, SettingsHost& host, SettingsRowKind option);
void set_language(SettingsState& state, SettingsHost& host, std::uint32_t language);

// Skipped in a verification run without a prefs mode. A failed write does not stop the window:
// the notice line says so (and a box outside verification runs) and the option stays changed.
void persist_display_setting(SettingsState& state, SettingsHost& host, std::string_view key,
                             std::uint32_t value);

}  // namespace hq7
