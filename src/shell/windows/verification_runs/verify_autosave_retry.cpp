// The autosave retry run: a prepared di2 checkpoint whose next frame writes the game's autosave
// into PC slot 2 is loaded twice, beside copies of the slot file and system record the autosave
// run left. The control copy runs that frame outside the window. The window's copy runs it while
// the slot file is held open without sharing: the frame must fail keeping its input, without
// advancing and without rewriting a file; F5 must then run the same frame again and end exactly
// as the control frame ended, in guest memory, in its sound and in the files it wrote.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "data/checkpoint_digests.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "shell/player_paths.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/digests.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

constexpr char kStory[] = "di2";
constexpr std::uint32_t kSlot = 1;
constexpr std::uint16_t kConfirm = 0x2000;
constexpr char kSystemRecordName[] = "di2-system.dat";

std::filesystem::path fixture_path(const std::filesystem::path& root) {
  return root / "local" / "diagnostics" / "sysrecord-retry-09" / "pending.hq7save";
}

// The whole file's digest; a file that cannot be opened is no fixture.
std::string fixture_digest(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw std::runtime_error("Expected a private checkpoint fixture");
  return file_sha256(path);
}

std::string memory_digest(PlayerSession& session) {
  return platform::sha256_hex(std::span<const std::uint8_t>(session.memory().bytes()));
}

class RetryRun {
 public:
  explicit RetryRun(PlayerWindow& window)
      : window_(window),
        test_folder_(pc_save_slot_path(window.options(), kStory, {}, kSlot).parent_path()),
        control_folder_(test_folder_ / "control") {
    LaunchOptions autosave_run = window.options();
    autosave_run.mode = VerificationMode::kAutosave;
    autosave_run.menu_flag = true;
    autosave_folder_ = pc_save_slot_path(autosave_run, kStory, {}, kSlot).parent_path();
  }

  void verify();

 private:
  std::filesystem::path slot_file(const std::filesystem::path& folder) const {
    return folder / pc_save_slot_path(window_.options(), kStory, {}, kSlot).filename();
  }
  // The autosave run's slot file and system record copied into folder, and a session of the
  // fixture bound to that system record.
  std::unique_ptr<PlayerSession> load_retry_fixture(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto copy = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(slot_file(autosave_folder_), slot_file(folder), copy);
    std::filesystem::copy_file(autosave_folder_ / kSystemRecordName, folder / kSystemRecordName,
                               copy);
    return window_.actions().saved_session(kStory, folder / kSystemRecordName,
                                           fixture_path(window_.options().root));
  }

  PlayerWindow& window_;
  const std::filesystem::path test_folder_;
  const std::filesystem::path control_folder_;
  std::filesystem::path autosave_folder_;
};

void RetryRun::verify() {
  const std::string* expected =
      window_.disc().tables().checkpoints.find(data::kAutosaveRetryCheckpoint);
  if (expected == nullptr || fixture_digest(fixture_path(window_.options().root)) != *expected)
    throw std::runtime_error("Wrong autosave retry checkpoint");

  // The uninterrupted frame, outside the window.
  const std::unique_ptr<PlayerSession> control = load_retry_fixture(control_folder_);
  ChoiceInput input;
  input.buttons = kConfirm;
  control->advance(input);

  window_.actions().run_session(kStory, load_retry_fixture(test_folder_));
  PlayerSession& session = window_.session();
  const std::string slot_before = fixture_digest(slot_file(test_folder_));
  const std::string record_before = fixture_digest(test_folder_ / kSystemRecordName);
  const std::string memory_before = memory_digest(session);
  const std::uint64_t start = window_.state().tick_count;

  // The frame while another holder keeps the slot file open without sharing.
  const HANDLE lock = CreateFileW(slot_file(test_folder_).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE) throw std::runtime_error("Unable to take exclusive test lock");
  window_.state().pad_bits = kConfirm;
  window_.frame_tick();
  CloseHandle(lock);

  const PlayerWindowState& state = window_.state();
  if (!state.kept_input_held || state.kept_input.buttons != kConfirm || state.error_text.empty() ||
      memory_digest(session) != memory_before || state.tick_count != start ||
      fixture_digest(slot_file(test_folder_)) != slot_before ||
      fixture_digest(test_folder_ / kSystemRecordName) != record_before)
    throw std::runtime_error("Failed autosave consumed input, changed progress, or rewrote a file");
  const std::vector<MenuAction> actions = window_.game_menu_actions();
  if (std::none_of(actions.begin(), actions.end(), [](const MenuAction& action) {
        return action.kind == MenuActionKind::kRetry && action.enabled;
      }))
    throw std::runtime_error("No retry action on failed autosave");

  press_key(window_, VK_F5);
  window_.frame_tick();
  const std::span<const std::int16_t> pcm = session.last_pcm();
  const std::span<const std::int16_t> control_pcm = control->last_pcm();
  if (state.kept_input_held || !state.error_text.empty() ||
      memory_digest(session) != memory_digest(*control) ||
      !std::equal(pcm.begin(), pcm.end(), control_pcm.begin(), control_pcm.end()) ||
      session.frame_counter() != start + 1 ||
      fixture_digest(slot_file(test_folder_)) != fixture_digest(slot_file(control_folder_)) ||
      fixture_digest(test_folder_ / kSystemRecordName) !=
          fixture_digest(control_folder_ / kSystemRecordName))
    throw std::runtime_error("F5 autosave retry differs from uninterrupted confirm");

  JsonPairs pairs;
  pairs.text("status", "verified-autosave-retry")
      .integer("original_tick", static_cast<std::int64_t>(start))
      .integer("resumed_tick", static_cast<std::int64_t>(session.frame_counter()))
      .integer("input", kConfirm)
      .boolean("same_ram_pcm_and_files", true);
  finish_with_report(window_, json_object(pairs) + "\n", kReportWriteMessage);
}

}  // namespace

void verify_autosave_retry(PlayerWindow& window) { RetryRun(window).verify(); }

}  // namespace hq7::platform::windows
