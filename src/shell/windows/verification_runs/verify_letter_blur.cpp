// The letter-blur run: each of the eight letter cases starts in a fresh di4 session at its scene
// and plays on (text waits confirmed) until the script is past the case's boundary after its
// letter effect has completed or retired. Every pass checks each letter task (the zero-duration
// effect switched on and off in one frame among them); once per case a save and reload must give
// the same draw records and a language switch must leave the game and its audio alone, never
// showing the game's own letters in a translated language; once per run the translated text over
// the effect is captured. The report lists one object per case, streamed as each case ends.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/settings_screen.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/effect_witness.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/letter_witness.h"
#include "verify/report_stream.h"

namespace hq7::platform::windows {
namespace {

constexpr char kLetterStory[] = "di4";
constexpr char kLetterCapture[] = "di4-letter-blur-zh.png";
constexpr char kLetterSave[] = "local/pc-core/player/verification-saves/letter-blur.hq7save";
constexpr std::uint32_t kChineseLanguage = 1;
constexpr std::uint32_t kEnglishLanguage = 2;
constexpr std::uint32_t kJapaneseLanguage = 0;

class LetterRunner {
 public:
  explicit LetterRunner(PlayerWindow& window) : window_(window) {}

  // Runs the case, returning its report object.
  std::string run_case(const LetterCase& letter_case) {
    start_case(letter_case);
    LetterCaseWatch watch(letter_case);
    bool reached = false;
    for (std::uint32_t pass = 0; pass < kLetterPasses && !reached; ++pass)
      reached = pass_once(letter_case, watch);
    watch.check(reached, script_state());
    return watch.object();
  }

  const std::string& capture() const { return capture_; }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t manager() { return ram().manager_address(); }
  std::uint64_t frame_counter() { return window_.session().frame_counter(); }

  std::uint32_t cursor() {
    const std::uint32_t script = ram().load32(manager() + verify_words::kManagerScript);
    return ram().load32(script + ScriptDataRecord::kReadPointer0) -
           ram().load32(script + ScriptDataRecord::kImageBase);
  }

  LetterScriptState script_state() {
    return {cursor(), ram().load32(manager() + verify_words::kManagerInputOwner),
            ram().load32(verify_words::kTextWaitA), ram().load32(verify_words::kTextWaitB),
            ram().load16(kPadWord)};
  }

  bool presents_translation() { return !window_.presentation().story_text.runs.empty(); }

  bool japanese_canvas() {
    const std::vector<std::uint8_t>& canvas = window_.presentation().text_sprite_layer.pixels;
    return std::any_of(canvas.begin(), canvas.end(), [](std::uint8_t byte) { return byte != 0; });
  }

  void start_case(const LetterCase& letter_case) {
    WindowActions& actions = window_.actions();
    std::unique_ptr<PlayerSession> session = actions.maker().new_game(
        kLetterStory, window_.save_slot_path(0).parent_path() / "di4-system.dat", std::nullopt);
    session->check_default_context();
    session->probe_record(kLetterBlock, letter_case.scene);
    actions.run_session(kLetterStory, std::move(session));
    window_.state().error_text.clear();
    window_.state().settings.display.language = kChineseLanguage;
  }

  // One pass; true when the case has reached its boundary.
  bool pass_once(const LetterCase& letter_case, LetterCaseWatch& watch) {
    if (text_wait_confirm_due(ram())) window_.state().pad_bits = kConfirmBit;
    window_.frame_tick();
    if (!window_.state().error_text.empty())
      throw std::runtime_error(std::to_string(letter_case.site) + " " + window_.state().error_text);
    const std::uint32_t pool = ram().load32(EffectTaskPool::kAddressWord);
    for (std::uint32_t slot = kLetterFirstSlot; pool != 0 && slot < kLetterSlotEnd; ++slot) {
      const std::uint32_t task = pool + EffectTaskPool::kTaskSize * slot;
      if (ram().load32(task + EffectTask::kDrawRoutine) != kLetterDraw) continue;
      LetterTaskState state = read_letter_task(ram(), task);
      if (!watch.processed(state.active)) continue;
      const std::vector<CapturedSprite> draws = window_.session().letter_blur_sprites();
      state.draw_records = draws.size();
      watch.letter_task(state, frame_counter());
      if (!watch.saved()) {
        check_reload(draws);
        watch.mark_saved();
      }
      if (!watch.switched() && (presents_translation() || letter_case.duration == 0)) {
        check_language_switch();
        watch.mark_switched();
      }
      if (capture_.empty() && frame_counter() >= watch.first_tick() + kLetterCaptureDelay &&
          presents_translation())
        capture_ = qa_capture(window_, kLetterCapture);
    }
    watch.end_of_scan(frame_counter(), cursor());
    return watch.reached(frame_counter(), cursor());
  }

  void check_reload(const std::vector<CapturedSprite>& draws) {
    const std::filesystem::path save = window_.options().root / kLetterSave;
    std::filesystem::create_directories(save.parent_path());
    window_.session().save_session(save);
    const std::unique_ptr<PlayerSession> loaded =
        window_.actions().load_session_file(kLetterStory, save);
    const std::vector<CapturedSprite> reloaded = loaded->letter_blur_sprites();
    if (reloaded.size() != draws.size()) throw std::runtime_error(kLetterSaveLengthMessage);
    // Floats compare as numbers: a NaN never equals its copy.
    if (!std::equal(reloaded.begin(), reloaded.end(), draws.begin()))
      throw std::runtime_error(kLetterLoadMessage);
  }

  void switch_language(std::uint32_t language) {
    set_language(window_.state().settings, window_, language);
    UpdateWindow(window_.hwnd());
  }

  void check_language_switch() {
    const std::string memory = platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes()));
    const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
    const std::uint64_t tick = frame_counter();
    switch_language(kEnglishLanguage);
    if (japanese_canvas()) throw std::runtime_error(kLetterLeakMessage);
    switch_language(kJapaneseLanguage);
    switch_language(kChineseLanguage);
    if (japanese_canvas()) throw std::runtime_error(kLetterLeakMessage);
    if (platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes())) != memory ||
        window_.session().last_pcm_block() != pcm || frame_counter() != tick)
      throw std::runtime_error(kLetterLanguageMessage);
  }

  PlayerWindow& window_;
  std::string capture_;
};

}  // namespace

void verify_letter_blur(PlayerWindow& window) {
  ReportStream report(verification_report_path(window.options(), window.story()));
  report.write(kLetterReportStart);
  LetterRunner runner(window);
  bool first = true;
  for (const LetterCase& letter_case : kLetterCases) {
    const std::string object = runner.run_case(letter_case);
    if (!first) report.write(",");
    first = false;
    report.write(object);
  }
  if (runner.capture().empty()) throw std::runtime_error(kLetterCaptureMessage);
  report.write("],\"capture\":" + json_quoted(runner.capture()) +
               ",\"status\":\"verified-letter-blur\"}\n");
  report.finish(kReportWriteMessage);
  PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace hq7::platform::windows
