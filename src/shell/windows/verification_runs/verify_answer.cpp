// The answer-keyboard run: on two answer records of the game's scripts (di2 typed with the mouse,
// di4 with the keyboard) a fresh session opens the hiragana answer keyboard on あ; the answer
// entered through the window's own keys lands in the game's answer buffer, a switch to English
// leaves guest memory, sound and the pending answer alone, a session saved and reloaded holds the
// same memory, and submitting the answer in both sessions reaches the record's target label with
// the same memory and sound.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/choice_input.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/settings_screen.h"
#include "shell/text_conversion.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "text/name_grid_view.h"
#include "text/name_input_records.h"
#include "verify/answer_report.h"
#include "verify/text_wait_rules.h"

namespace hq7::platform::windows {
namespace {

// The submit key of the window's answer keyboard, the last grid cell, and the cell of あ.
constexpr std::uint32_t kSubmitKey = 65539;
constexpr std::uint32_t kLastCell = 89;
constexpr std::int32_t kCellOfA = 14;
constexpr std::size_t kGridCells = 90;
// The script block the answer records lie in, and the finish button of the game's pad word.
constexpr std::uint32_t kRecordBlock = 1;
constexpr std::uint16_t kFinishButton = 0x1000;
// The answer record's two targets (expected block, guest address of the label's name).
constexpr std::uint32_t kMouseTarget = 92;
constexpr std::uint32_t kKeyboardTarget = 100;

struct AnswerSample {
  bool mouse;
  const char* story;
  std::uint32_t offset;
  std::vector<std::uint32_t> keys;
  const wchar_t* expected;
};

std::string ram_digest(PlayerSession& session) {
  return platform::sha256_hex(std::span<const std::uint8_t>(session.memory().bytes()));
}

// Clicks the first answer key painted with the code at its centre, then runs one checked frame,
// two for a grid cell.
void click_answer_key(PlayerWindow& window, std::uint32_t code) {
  paint_now(window);
  const ValuedRect* key = nullptr;
  for (const ValuedRect& rect : window.state().name_cells) {
    if (rect.value != static_cast<std::int32_t>(code)) continue;
    key = &rect;
    break;
  }
  if (key == nullptr) throw std::runtime_error(kNoVisibleAnswerKeyMessage);
  click_centre(window, key->rect, true);
  tick_or_raise(window);
  UpdateWindow(window.hwnd());
  if (code <= kLastCell) {
    tick_or_raise(window);
    UpdateWindow(window.hwnd());
  }
}

class AnswerRun {
 public:
  explicit AnswerRun(PlayerWindow& window) : window_(window) {}

  void run() {
    const AnswerSample samples[] = {
        {true, "di2", 0x4AAEE, {61, 43}, L"ぼく"},
        {false, "di4", 0x5639A, {}, L"あ"},
    };
    std::vector<std::string> reports;
    for (const AnswerSample& sample : samples) reports.push_back(run_sample(sample));
    finish_with_report(window_, answer_report(reports), kAnswerReportWriteMessage);
  }

 private:
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t manager() { return ram().manager_address(); }
  std::uint32_t script_data() { return ram().load32(manager() + NameInputManager::kScriptData); }
  std::uint32_t answer_record() {
    return ram().load32(ram().load32(manager() + NameInputManager::kBlock) +
                        NameInputBlock::kEditor);
  }
  std::wstring entered() {
    NameGridGroup editor = name_grid_cell(ram(), manager());
    std::wstring text = decode_code_page_932(editor.name);
    editor.destroy();
    return text;
  }

  std::string run_sample(const AnswerSample& sample) {
    window_.start_game(sample.story, std::nullopt, std::nullopt, false);
    if (window_.story() != sample.story) throw std::runtime_error(window_.state().error_text);
    window_.session().probe_record(kRecordBlock, sample.offset);
    tick_or_raise(window_);
    tick_or_raise(window_);

    NameGridGroup keyboard = name_grid_cell(ram(), manager());
    const bool on_a =
        keyboard.valid == 1 && keyboard.cells.size() == kGridCells && keyboard.cursor == kCellOfA;
    keyboard.destroy();
    if (!on_a) throw std::runtime_error(kAnswerKeyboardNotOnAMessage);
    const std::uint32_t target = answer_record() + (sample.mouse ? kMouseTarget : kKeyboardTarget);
    const std::uint32_t expected_block = ram().load32(target);
    const std::string expected_label = read_answer_label(ram(), ram().load32(target + 4));

    if (sample.mouse) {
      for (const std::uint32_t key : sample.keys) click_answer_key(window_, key);
    } else {
      press_key(window_, VK_RETURN);
      tick_or_raise(window_);
      tick_or_raise(window_);
    }
    if (entered() != sample.expected) throw std::runtime_error(kAnswerBufferMessage);

    const std::string digest = ram_digest(window_.session());
    const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
    set_language(window_.state().settings, window_, kLanguageEnglish);
    paint_now(window_);
    if (ram_digest(window_.session()) != digest || window_.session().last_pcm_block() != pcm ||
        entered() != sample.expected)
      throw std::runtime_error(kAnswerLanguageMessage);
    const std::string capture = sample.mouse ? qa_capture(window_, "di2-answer-kana.png") : "";

    const std::filesystem::path slot = window_.save_slot_path(0);
    std::filesystem::create_directories(slot.parent_path());
    window_.session().save_session(slot);
    const std::unique_ptr<PlayerSession> reloaded =
        window_.actions().load_session_file(window_.story(), slot);
    if (ram_digest(*reloaded) != digest ||
        reloaded->frame_counter() != window_.session().frame_counter())
      throw std::runtime_error(kAnswerReloadMessage);

    ChoiceInput submit;
    submit.buttons = kFinishButton;
    reloaded->advance(submit);
    click_answer_key(window_, kSubmitKey);
    check_target(sample, expected_block, expected_label);
    if (ram_digest(*reloaded) != ram_digest(window_.session()) ||
        reloaded->last_pcm_block() != window_.session().last_pcm_block())
      throw std::runtime_error(kAnswerDivergedMessage);

    return answer_sample_json({sample.story, sample.offset, sample.mouse, expected_label, capture});
  }

  // The live session's script must have closed the keyboard and gone on at the target.
  void check_target(const AnswerSample& sample, std::uint32_t expected_block,
                    const std::string& expected_label) {
    const std::uint32_t data = script_data();
    const std::uint32_t block = ram().load32(data + ScriptDataRecord::kCurrentBlock);
    const std::uint32_t id = ram().load32(data + ScriptDataRecord::kCurrentLabel);
    const std::string label =
        id < ram().load32(data + ScriptDataRecord::kLabelCount)
            ? read_answer_label(
                  ram(),
                  ram().load32(ram().load32(data + ScriptDataRecord::kLabelTable) + 4 * id) + 8)
            : "(no label)";
    NameGridGroup editor = name_grid_cell(ram(), manager());
    const bool open = editor.valid == 1;
    editor.destroy();
    if (!open && block == expected_block && label == expected_label) return;
    throw std::runtime_error(
        answer_record_message(sample.offset, expected_block, expected_label, block, label, open));
  }

  PlayerWindow& window_;
};

}  // namespace

void verify_answer(PlayerWindow& window) { AnswerRun(window).run(); }

}  // namespace hq7::platform::windows
