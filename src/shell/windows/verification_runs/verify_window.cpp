// The window run: from a cold start of the story, the shell around the game. The desktop layout
// and the display toggles, the Scale2x rule and the fullscreen round trip; then frames until the
// first story text shows translated (never as the game's glyphs) and a language switch changes
// only the painted text; at the first story wait a screenshot that leaves the session alone, the
// fullscreen stage with every filter on its monitor, and Enter at the wait.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "platform/sha256.h"
#include "shell/frame_image.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/story_text_lookup.h"
#include "verify/guest_readers.h"
#include "verify/reports.h"

namespace hq7::platform::windows {
namespace {

// Drives one window from its first frame to the first story wait, with each stage checked at the
// moment it occurs. WindowRun ticks the window and uses zero frame numbers in its report to tell
// which stages are still to come, so each runs once. The stages press real keys and undo their
// changes, because later ones rely on the starting language and display options. Free helper
// functions read the window's state, and finish() turns the collected report into the receipt.
// Failed checks throw, while an error text set by the window itself ends the loop and is written
// to the report.
constexpr char kFirstGroup[] = "vi4v:0f:pr01_0010:01";
// Limit on the ticks of the whole run, reached only if neither Enter at the wait nor an error text
// ends the loop sooner.
constexpr int kFrames = 5000;
// A screenshot file has to hold more than 100 bytes to count as written.
constexpr std::uintmax_t kScreenshotMinimumBytes = 101;

const std::vector<TranslatedRun>& notices(PlayerWindow& window) {
  return window.presentation().story_text.runs;
}

// A run can be present while still fully transparent, so opacity 0 does not count as showing.
bool first_notice_shows(PlayerWindow& window) {
  return !notices(window).empty() && notices(window).front().opacity != 0;
}

// Asks for the address on each use instead of keeping it, since the session ticks between uses.
std::uint32_t manager(PlayerWindow& window) { return window.session().memory().manager_address(); }

std::string ram_digest(PlayerWindow& window) {
  return platform::sha256_hex(std::span<const std::uint8_t>(window.session().memory().bytes()));
}

std::string language_tag(std::uint32_t language) {
  return language == kLanguageEnglish ? "en" : "zh-Hans";
}

// This layer holds the game's own glyphs, so it should have pixels in Japanese and none in a
// translated language.
bool original_glyphs_drawn(PlayerWindow& window) {
  return !window.presentation().text_sprite_layer.pixels.empty();
}

// Checks the windowed layout only, so it has to run before anything leaves the window in
// fullscreen.
void check_layout(PlayerWindow& window) {
  RECT client{};
  GetClientRect(window.hwnd(), &client);
  const WindowLayout layout = window.current_layout();
  if (layout.panel.width() < 1 || layout.stage.top != 0)
    throw std::runtime_error("Scene must abut top with a desktop sidebar");
  if (layout.stage.bottom != client.bottom)
    throw std::runtime_error("Desktop scene must span the entire client height");
  // Tests for 4:3 without division. The bottom serves as the height because the top was just found
  // to be 0. For a height of 720, widths 960 and 961 pass with differences 0 and 3, while 962
  // gives 6 and fails.
  if (std::abs(3 * layout.stage.width() - 4 * layout.stage.bottom) > 4)
    throw std::runtime_error("Scene composition lost original display aspect");
}

// Presses each key twice and so leaves the options as they were. It expects smoothing on and
// scanlines, Scale2x and fullscreen off at the start, since the first press must flip each one.
void check_toggles(PlayerWindow& window) {
  press_key(window, VK_F2);
  if (window.display().smooth) throw std::runtime_error("Nearest filter did not activate");
  press_key(window, VK_F2);
  press_key(window, VK_F3);
  if (!window.display().scanlines) throw std::runtime_error("Scanlines did not activate");
  press_key(window, VK_F3);
  press_key(window, VK_F4);
  if (!window.display().scale2x) throw std::runtime_error("Scale2x did not activate");
  press_key(window, VK_F4);

  // The centre pixel 0 has 1 above and to the left, 2 to the right and below. In the 6 by 6 result
  // it becomes indices 14, 15, 20 and 21. Equal neighbours fill a corner, so 14 turns to 1 and 21
  // to 2, while 15 and 20 lie between unequal neighbours and stay 0. The 1 by 1 picture tests the
  // borders, where neighbours are missing.
  const std::vector<std::uint32_t> cross = {0, 1, 0, 1, 0, 2, 0, 2, 0};
  const std::vector<std::uint32_t> doubled = scale2x(cross, 3, 3);
  const std::vector<std::uint32_t> single = scale2x(std::vector<std::uint32_t>{0}, 1, 1);
  if (doubled.size() != 36 || doubled[14] != 1 || doubled[15] != 0 || doubled[20] != 0 ||
      doubled[21] != 2 || single != std::vector<std::uint32_t>(4, 0))
    throw std::runtime_error("Scale2x corner/border samples differ");

  press_key(window, VK_F11);
  if (!window.display().fullscreen) throw std::runtime_error("Fullscreen failed");
  press_key(window, VK_F11);
  if (window.display().fullscreen) throw std::runtime_error("Window restoration failed");
}

// Holds a reference to the window, which must outlive the run, and the language the window started
// in, to which every stage returns.
class WindowRun {
 public:
  explicit WindowRun(PlayerWindow& window)
      : window_(window), verification_language_(window.display().language) {
    report_.startup_locale = language_tag(verification_language_);
  }

  // Layout and toggles are checked before the first tick. In each pass the order matters:
  // first_text() records the group that visibility() looks for, and a wait ended by Enter leaves
  // the loop before visibility(), so full opacity must have been seen in an earlier pass or
  // finish() throws.
  void run() {
    check_layout(window_);
    check_toggles(window_);
    for (int frame = 0; frame < kFrames && window_.state().error_text.empty(); ++frame) {
      window_.frame_tick();
      // Compares the frame objects themselves, not their pixels: the window must present the very
      // frame that the session has just composed.
      if (window_.session().composed_frame() != window_.presentation().composed_frame)
        throw std::runtime_error("Paint source differs from committed scene");
      if (report_.first_text_frame == 0 && first_notice_shows(window_)) first_text();
      if (report_.wait_frame == 0 && wait_holds() && wait_step()) break;
      if (report_.fully_visible_frame == 0 && report_.first_text_frame != 0) visibility();
    }
    finish();
  }

 private:
  bool zh_run() const { return verification_language_ == kLanguageChinese; }
  std::uint64_t frames() { return window_.state().tick_count; }
  // Pictures are taken only when the run started in Chinese; otherwise the name stays empty in the
  // report.
  std::string capture(const std::string& name) {
    return zh_run() ? qa_capture(window_, name) : std::string();
  }

  // Runs on the first frame with a visible notice and ticks nothing itself. It checks the paint,
  // then the translation of every shorter glyph prefix, then a full turn through the languages,
  // and finally that guest memory and the frame count did not move.
  void first_text() {
    paint_now(window_);
    if (window_.sprite_text_paints() != 0 || window_.translated_text_paints() == 0)
      throw std::runtime_error("First source text painted original glyphs in a translated locale");
    GuestRam& ram = window_.session().memory();
    report_.first_text_frame = frames();
    report_.first_text_glyphs = window_.presentation().glyph_node_count;
    const std::span<const PresentedGlyph> glyphs = window_.session().presented_glyphs();
    const std::size_t glyph_count = glyphs.size();
    const std::uint32_t script = ram.load32(manager(window_) + ManagerRecord::kScriptData);
    // A full copy of guest memory, compared byte by byte after the language switches.
    const std::vector<std::uint8_t> copy(ram.bytes().begin(), ram.bytes().end());
    report_.first_group_id = notices(window_).front().key;
    report_.first_target_text = notices(window_).front().text;
    if (report_.first_group_id != kFirstGroup)
      throw std::runtime_error("Unexpected first source text occurrence");
    // An owned copy, so the prefixes below do not depend on the session's own glyph storage.
    const std::vector<PresentedGlyph> kept(glyphs.begin(), glyphs.end());
    // Five glyphs give four shorter prefixes. The guard keeps the unsigned subtraction from
    // wrapping when there are no glyphs.
    if (glyph_count >= 2) report_.source_prefix_samples += glyph_count - 1;
    // For each shorter prefix the translation must exist, be shorter than the full text and be its
    // beginning. Otherwise the player would read words whose source glyphs have not appeared yet.
    for (std::size_t k = 1; k < glyph_count; ++k) {
      const StoryTextResult prefix = lookup_story_text(
          ram, script, window_.display().language, std::span<const PresentedGlyph>(kept.data(), k),
          "vi4v", window_.text_tables());
      if (prefix.runs.empty() ||
          prefix.runs.front().text.size() >= report_.first_target_text.size() ||
          report_.first_target_text.rfind(prefix.runs.front().text, 0) != 0)
        throw std::runtime_error("Translated prefix leaked later source text");
    }
    report_.first_text_capture = capture("first-source-text-zh-Hans.png");
    // Three presses go once round the languages. Japanese must bring back the game's glyphs, the
    // other translation must show the same group without them, and the third press returns to the
    // starting language, which is checked after the loop.
    for (int press = 0; press < 3; ++press) {
      press_key(window_, VK_F6);
      paint_now(window_);
      const std::uint32_t language = window_.display().language;
      if (language == kLanguageJapanese) {
        if (!original_glyphs_drawn(window_) || window_.sprite_text_paints() == 0)
          throw std::runtime_error("Japanese layer missing");
      } else if (language != verification_language_) {
        if (original_glyphs_drawn(window_) || notices(window_).empty() ||
            notices(window_).front().key != report_.first_group_id)
          throw std::runtime_error("Switch selected the wrong source occurrence");
        report_.switched_text = notices(window_).front().text;
        report_.switched_capture = capture("first-source-text-en.png");
      }
    }
    if (report_.switched_text == report_.first_target_text ||
        frames() != report_.first_text_frame ||
        window_.session().presented_glyphs().size() != glyph_count ||
        window_.display().language != verification_language_ ||
        !std::equal(copy.begin(), copy.end(), ram.bytes().begin()))
      throw std::runtime_error("Language switch altered source RAM or timing");
  }

  // The wait holds when the manager's input owner is the task in the text wait word. The test for
  // nonzero is needed because two empty words would also be equal.
  bool wait_holds() {
    GuestRam& ram = window_.session().memory();
    const std::uint32_t owner = ram.load32(manager(window_) + verify_words::kManagerInputOwner);
    return owner != 0 && owner == ram.load32(verify_words::kTextWaitB) &&
           first_notice_shows(window_);
  }

  // The first story wait; true when Enter ended it.
  bool wait_step() {
    GuestRam& ram = window_.session().memory();
    report_.wait_frame = frames();
    // Kept to compare after Enter: the wait counts as ended once this word has changed.
    const std::uint32_t wait_word = ram.load32(manager(window_) + verify_words::kManagerInputOwner);
    report_.wait_group = notices(window_).front().key;
    report_.wait_location = window_.screen_name();
    if (report_.wait_location.empty())
      throw std::runtime_error("Missing screenshot location at story wait");
    // Digest and frame counter are taken before the first screenshot key, so they cover F12 as
    // well as the two direct saves.
    const std::string digest = ram_digest(window_);
    const std::uint64_t counter = window_.session().frame_counter();

    press_key(window_, VK_F12);
    if (window_.state().settings.message_text != Notice(NoticeKind::kScreenshotSaved))
      throw std::runtime_error("F12 did not save a screenshot");
    // Two saves of the same unchanged picture must name the same file, which shows that identical
    // pixels are not stored twice.
    window_.save_screenshot();
    const std::filesystem::path first = window_.last_screenshot();
    window_.save_screenshot();
    const std::filesystem::path second = window_.last_screenshot();
    std::error_code error;
    // The error code needs its own test: on failure file_size returns the largest value, which
    // would pass the minimum size. The file name must also begin with the location read above.
    if (first.empty() || first != second ||
        path_to_utf8(first.filename()).rfind(report_.wait_location, 0) != 0 ||
        std::filesystem::file_size(first, error) < kScreenshotMinimumBytes || error ||
        window_.session().frame_counter() != counter || ram_digest(window_) != digest)
      throw std::runtime_error("Screenshot altered the session or duplicated identical pixels");
    // Removes the notice that F12 left, before the pictures and pixel comparisons that follow.
    window_.state().settings.message_text.clear();

    if (zh_run()) {
      report_.wait_capture = qa_capture(window_, "first-interactive-page-zh-Hans.png");
      press_key(window_, VK_F6);
      paint_now(window_);
      if (window_.screen_name() != report_.wait_location)
        throw std::runtime_error("Language switch changed screenshot location");
      if (notices(window_).empty() || notices(window_).front().key != report_.wait_group ||
          frames() != report_.wait_frame)
        throw std::runtime_error("Wait-page language switch changed occurrence");
      report_.wait_en_capture = qa_capture(window_, "first-interactive-page-en.png");
      // One press led from Chinese to English; two more pass Japanese and come back to Chinese.
      press_key(window_, VK_F6);
      press_key(window_, VK_F6);
      paint_now(window_);
    }
    // fullscreen_pixels() reads the size through this pointer, so it is skipped while there is no
    // composed frame.
    if (window_.presentation().composed_frame) fullscreen_pixels();

    press_key(window_, VK_RETURN);
    window_.frame_tick();
    if (window_.state().error_text.empty() &&
        ram.load32(manager(window_) + verify_words::kManagerInputOwner) != wait_word) {
      report_.confirmed_wait = true;
      return true;
    }
    return false;
  }

  // Turns smoothing off and scanlines, Scale2x and fullscreen on, then compares real screen pixels
  // with the filtered picture. It needs a composed frame and the starting display options, because
  // the keys only toggle.
  void fullscreen_pixels() {
    for (const WPARAM key : {VK_F2, VK_F3, VK_F4, VK_F11}) press_key(window_, key);
    paint_now(window_);
    // GDI may batch drawing calls, so the batch is flushed before pixels are read back from the
    // screen.
    GdiFlush();
    MONITORINFOEXW monitor{};
    // The size of the extended structure tells Windows to fill in szDevice as well, which the
    // adapter search below needs.
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window_.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor))
      throw std::runtime_error("No fullscreen display");
    report_.monitor_width = monitor.rcMonitor.right - monitor.rcMonitor.left;
    report_.monitor_height = monitor.rcMonitor.bottom - monitor.rcMonitor.top;
    RECT placed{};
    GetWindowRect(window_.hwnd(), &placed);
    const DisplayOptions& display = window_.display();
    if (!EqualRect(&placed, &monitor.rcMonitor) || !display.scanlines || !display.scale2x ||
        display.smooth)
      throw std::runtime_error("Combined fullscreen effects failed");
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    // Walks the display adapters until one has the monitor's device name. The string views compare
    // the text; comparing the arrays directly would compare addresses.
    for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
      if (std::wstring_view(device.DeviceName) == std::wstring_view(monitor.szDevice)) {
        report_.adapter_name = wide_to_utf8(device.DeviceString);
        report_.adapter_id = wide_to_utf8(device.DeviceID);
        break;
      }
      // The structure is reused, and its size field has to be valid before each call.
      device.cb = sizeof(device);
    }
    if (report_.adapter_name.empty())
      throw std::runtime_error("Fullscreen monitor has no display adapter");
    report_.filtered_pixel_matches = matching_pixels();
    if (report_.filtered_pixel_matches == 0)
      throw std::runtime_error("No screen pixel matched filtered source on the selected adapter");
    // The same keys in reverse order, so fullscreen is left first and each option returns to its
    // earlier value.
    for (const WPARAM key : {VK_F11, VK_F4, VK_F3, VK_F2}) press_key(window_, key);
    paint_now(window_);
  }

  // Screen pixels of the stage that show one of the nine source pixels around their sample.
  std::uint32_t matching_pixels() {
    const PresentationState& presentation = window_.presentation();
    const std::int64_t width = presentation.composed_frame->width;
    const std::int64_t height = presentation.composed_frame->height;
    // Prefers the picture held before scaling to the stage and falls back to the displayed one
    // when that is empty.
    const std::vector<std::uint32_t>& pixels = presentation.unscaled_pixels.empty()
                                                   ? presentation.displayed_pixels
                                                   : presentation.unscaled_pixels;
    const ClientRect stage = window_.current_layout().stage;
    const HDC dc = GetDC(window_.hwnd());
    std::uint32_t matches = 0;
    // Takes 8 rows by 5 columns, so at most 40 matches. Positions are measured on a picture twice
    // the frame's width and height: s = 12 and j = 9 lie at 16 / (2 * width) across and 12 / (2 *
    // height) down the stage.
    for (int s = 12; s <= 40; s += 4) {
      const int row = (s - 12) / 4;
      for (const int j : {9, 16, 23, 30, 37}) {
        const COLORREF shown =
            GetPixel(dc, stage.left + MulDiv(j + 7, stage.width(), static_cast<int>(2 * width)),
                     stage.top + MulDiv(s, stage.height(), static_cast<int>(2 * height)));
        bool matched = false;
        for (const int line : {22 + 8 * row, 24 + 8 * row, 26 + 8 * row})
          for (const int column : {j + 6, j + 7, j + 8}) {
            const std::size_t at = static_cast<std::size_t>(line * width + column);
            if (at >= pixels.size()) continue;
            const std::uint32_t source = pixels[at];
            // Source pixels hold red in the high byte and COLORREF holds it in the low one, so the
            // channels are repacked before comparing.
            const COLORREF colour = RGB((source >> 16) & 0xFF, (source >> 8) & 0xFF, source & 0xFF);
            matched = matched || colour == shown;
          }
        if (matched) ++matches;
      }
    }
    ReleaseDC(window_.hwnd(), dc);
    return matches;
  }

  // Called every pass until the first group reaches opacity 255. If another group takes its place
  // earlier, the frame number stays 0 and finish() throws.
  void visibility() {
    if (notices(window_).empty() || notices(window_).front().key != report_.first_group_id ||
        notices(window_).front().opacity != 255)
      return;
    report_.fully_visible_frame = frames();
    if (!zh_run()) return;
    report_.readable_zh_capture = qa_capture(window_, "notice-visible-zh-Hans.png");
    press_key(window_, VK_F6);
    paint_now(window_);
    report_.readable_en_capture = qa_capture(window_, "notice-visible-en.png");
    press_key(window_, VK_F6);
    press_key(window_, VK_F6);
    paint_now(window_);
  }

  // Demands that the story ran and that the first page was seen, switched and fully visible. Only
  // then does it take the last picture and read the closing values from guest memory.
  void finish() {
    GuestRam& ram = window_.session().memory();
    report_.manager_frames = frames();
    report_.script_steps = window_.state().step_total;
    if (report_.manager_frames == 0 || report_.script_steps == 0)
      throw std::runtime_error("No original manager frame committed");
    if (report_.first_text_frame == 0 || report_.first_text_glyphs == 0 ||
        report_.fully_visible_frame == 0 || report_.first_target_text.empty() ||
        report_.switched_text.empty())
      throw std::runtime_error("No actual translated first page at full source opacity");
    paint_now(window_);
    if (zh_run()) report_.capture = qa_capture(window_, "native-cold-start.png");
    // Read again here because many frames may have run since first_text() looked up the script.
    const std::uint32_t script = ram.load32(manager(window_) + ManagerRecord::kScriptData);
    report_.selector = ram.load32(script + 208);
    report_.label_id = ram.load32(script + 212);
    report_.script_cursor = ram.load32(script + 216);
    report_.active_glyph_nodes = window_.presentation().glyph_node_count;
    report_.prepared_without_active = window_.presentation().frame_gap_seen;
    report_.visible_generation = window_.session().presented_generation();
    report_.visible_scene = window_.presentation().composed_frame != nullptr;
    // An error that ended the loop does not throw here; if the checks above pass, its text goes
    // into the report.
    report_.frontier = window_.state().error_text;
    std::filesystem::create_directories(window_.options().root / "analysis" / "native-core");
    finish_with_report(window_, window_report(report_), "Could not write player receipt");
  }

  PlayerWindow& window_;
  std::uint32_t verification_language_;
  WindowReport report_;
};

}  // namespace

void verify_window(PlayerWindow& window) { WindowRun(window).run(); }

}  // namespace hq7::platform::windows
