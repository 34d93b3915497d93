// The staff-roll run: a fresh di4 session enters the ending script directly, plays frames until
// the staff roll has scrolled its supervision heading into view, reads the heading's label in
// Chinese, English and Japanese without any change to guest memory, and checks that a session
// saved and restored there advances in step with the live one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/choice_input.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "shell/game_text_labels.h"
#include "shell/text_conversion.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "text/languages.h"
#include "text/staff_roll_text.h"
#include "verify/json_report.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

std::string ram_digest(PlayerSession& session) {
  return platform::sha256_hex(std::span<const std::uint8_t>(session.memory().bytes()));
}

class CreditsRun {
 public:
  explicit CreditsRun(PlayerWindow& window) : window_(window) {}

  void run() {
    window_.session().direct_entry(kCreditBlock, kCreditOffset);
    const std::uint64_t tick = scroll_heading_into_view();

    const std::string digest = ram_digest(window_.session());
    check_label(kLanguageChinese);
    repaint();
    const std::string capture = path_to_utf8(capture_qa_png(window_, kCreditCapture));
    check_label(kLanguageEnglish);
    repaint();
    check_label(kLanguageJapanese);
    if (ram_digest(window_.session()) != digest) throw std::runtime_error(kCreditRamMessage);

    const std::filesystem::path slot = window_.save_slot_path(0);
    std::filesystem::create_directories(slot.parent_path());
    window_.session().save_session(slot);
    std::unique_ptr<PlayerSession> restored =
        window_.actions().load_session_file(window_.story(), slot);
    if (ram_digest(*restored) != digest) throw std::runtime_error(kCreditReloadMessage);
    restored->advance(ChoiceInput{});
    window_.session().advance(ChoiceInput{});
    if (ram_digest(*restored) != ram_digest(window_.session()) ||
        restored->last_pcm_block() != window_.session().last_pcm_block())
      throw std::runtime_error(kCreditResumeMessage);

    finish_with_report(window_, credits_report(tick, digest, capture), kReportWriteMessage);
    restored.reset();
  }

 private:
  // The frame count at which the heading fragment first stands in view.
  std::uint64_t scroll_heading_into_view() {
    for (std::uint32_t i = 1; i <= kCreditFrameLimit; ++i) {
      tick_or_raise(window_);
      std::vector<CreditPlace> places;
      for (const CreditFragmentView& fragment : split_credit_fragments(window_.session().memory()))
        places.push_back({fragment.text_offset, fragment.y});
      if (credit_heading_in_view(places)) return i;
    }
    throw std::runtime_error(kCreditHeadingMessage);
  }

  // The heading's label in language, read with the window's language field set to it (not
  // persisted), compared whole.
  void check_label(std::uint32_t language) {
    window_.state().settings.display.language = language;
    std::string label;
    for (const CreditFragmentView& fragment : split_credit_fragments(window_.session().memory())) {
      if (fragment.text_offset != kCreditHeadingOffset) continue;
      label = wide_to_utf8(
          localized_record_label(window_.text_tables(), window_.story(), language, fragment));
      break;
    }
    check_staff_label(language, label);
  }

  void repaint() {
    InvalidateRect(window_.hwnd(), nullptr, FALSE);
    UpdateWindow(window_.hwnd());
  }

  PlayerWindow& window_;
};

}  // namespace

void verify_credits(PlayerWindow& window) { CreditsRun(window).run(); }

}  // namespace hq7::platform::windows
