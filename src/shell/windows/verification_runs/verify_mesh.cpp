// The crash-mesh run: each of the seven cases starts in a fresh session a little before its
// scene, plays up to the mesh as a player would (text waits confirmed, case 6's local choice
// answered), and follows the mesh until the script's wait on it is released past its command.
// On the way every composed frame of the mesh is hashed, a save and reload must compose the same
// frame, and switching the window's language must leave the game and its audio alone. Each case
// passed is also a line of the progress file, flushed as it is written.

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
#include "verify/mesh_witness.h"
#include "verify/report_stream.h"
#include "verify/wipe_witness.h"

namespace hq7::platform::windows {
namespace {

constexpr char kMeshCapture[] = "di2-crash-mesh-zh.png";
// Relative to the root option. The cases share this one path, so a later case's save takes the
// place of an earlier one.
constexpr char kMeshSave[] = "local/pc-core/player/verification-saves/mesh.hq7save";
constexpr std::uint32_t kChineseLanguage = 1;

// Plays the cases one after another in the same window. What belongs to a single case lives in its
// MeshCaseWatch; the runner keeps only the capture, which is therefore taken once per run.
class MeshRunner {
 public:
  explicit MeshRunner(PlayerWindow& window) : window_(window) {}

  // Runs the case, returning its report object.
  std::string run_case(const MeshCase& mesh_case) {
    start_case(mesh_case);
    MeshCaseWatch watch(mesh_case);
    bool released = false;
    // Stops at the first released pass or when the case's own pass budget is spent. Running out is
    // told to the watch before its final check.
    for (std::uint32_t pass = 0; pass < mesh_pass_budget(mesh_case) && !released; ++pass)
      released = pass_once(mesh_case, watch);
    if (!released) watch.budget_ran_out();
    watch.check(script_state());
    return watch.object(window_.session().frame_counter());
  }

  const std::string& capture() const { return capture_; }

 private:
  // Fetched through the window each time, because start_case gives the window a new session for
  // every case.
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t manager() { return ram().manager_address(); }

  // The script position as an offset into its image, independent of where the image was loaded: a
  // read pointer of 0x1200 over a base of 0x1000 gives 0x200. This is what makes it comparable
  // with the scene numbers of the cases.
  std::uint32_t cursor() {
    const std::uint32_t script = ram().load32(manager() + verify_words::kManagerScript);
    return ram().load32(script + ScriptDataRecord::kReadPointer0) -
           ram().load32(script + ScriptDataRecord::kImageBase);
  }

  MeshScriptState script_state() {
    return {cursor(), ram().load32(manager() + verify_words::kManagerInputOwner),
            ram().load32(manager() + kManagerWaitWord), window_.session().frame_counter()};
  }

  void start_case(const MeshCase& mesh_case) {
    const std::string story = mesh_case.story;
    WindowActions& actions = window_.actions();
    // The system file is named after the story and sits beside the slot saves, so di2 uses
    // di2-system.dat.
    std::unique_ptr<PlayerSession> session = actions.maker().new_game(
        story, window_.save_slot_path(0).parent_path() / (story + "-system.dat"), std::nullopt);
    // The context check and the jump to the prelude come before the handover below; the local
    // pointer must not be used after the move.
    session->check_default_context();
    session->probe_record(mesh_case.block, mesh_case.prelude);
    actions.run_session(story, std::move(session));
    // Set for each case, so every mesh is met in Chinese.
    window_.state().settings.display.language = kChineseLanguage;
  }

  // Returns the address of the first slot that is both active and drawn by the mesh routine; a
  // matching routine in an inactive slot does not count. A zero pool word means there are no tasks
  // to search.
  std::optional<std::uint32_t> mesh_task() {
    const std::uint32_t pool = ram().load32(EffectTaskPool::kAddressWord);
    if (pool == 0) return std::nullopt;
    for (std::uint32_t slot = 0; slot < kWipeSlotEnd; ++slot) {
      const std::uint32_t task = pool + EffectTaskPool::kTaskSize * slot;
      if (ram().load32(task + EffectTask::kActive) != 0 &&
          ram().load32(task + EffectTask::kDrawRoutine) == kMeshDraw)
        return task;
    }
    return std::nullopt;
  }

  // One pass; true when the case is released.
  bool pass_once(const MeshCase& mesh_case, MeshCaseWatch& watch) {
    // Owner and cursor are read before the frame, because they decide which input that frame
    // receives.
    const std::uint32_t owner = ram().load32(manager() + verify_words::kManagerInputOwner);
    const std::uint32_t at = cursor();
    // Text is confirmed only up to and including the scene's position; beyond it the script gets
    // no confirm from here.
    if (at <= mesh_case.scene && text_wait_confirm_due(ram()))
      window_.state().pad_bits = kConfirmBit;
    // The owner must be nonzero, or an empty choice word would match when nobody owns the input.
    if (mesh_case.command == kMeshChoiceCommand && owner != 0 &&
        owner == ram().load32(kChoiceObject)) {
      const std::uint32_t record = ram().load32(manager() + verify_words::kManagerChoice);
      // The fixed answer is given only at the expected cursor and with the expected option word,
      // so it can never go to some other choice.
      if (at != kMeshChoiceCursor || ram().load32(record + 4) != kMeshChoiceOptions)
        throw std::runtime_error(kMeshChoiceMessage);
      // Option and click are set together, ahead of the frame tick that follows.
      window_.state().choice_option = PointerEvent{kMeshChoiceOption, true};
      window_.state().choice_click = true;
    }
    window_.frame_tick();
    if (!window_.state().error_text.empty())
      throw std::runtime_error(
          scene_frame_failure(mesh_case.story, mesh_case.command, window_.state().error_text));
    // Looked up after the tick, so it describes the frame just played.
    const std::optional<std::uint32_t> task = mesh_task();
    // The only return that can end the case: release is considered only on a pass without a live
    // mesh task.
    if (!task) return watch.idle_pass(ram().load32(manager() + kManagerWaitWord), cursor());
    // Noted before the hidden test, so passes with a hidden mesh reach the watch too.
    watch.mesh_pass(window_.session().frame_counter());
    // The grid word takes two loads, first the payload address and then the word inside it. The
    // task is checked on hidden passes as well.
    check_mesh_task(mesh_case, ram().load32(*task + EffectTask::kMode),
                    ram().load32(*task + EffectTask::kUpdateRoutine),
                    ram().load32(*task + EffectTask::kCleanupRoutine),
                    ram().load32(ram().load32(*task + EffectTask::kPayload) + kMeshGridWord));
    // A hidden mesh gives nothing to hash or compare, so the reload, language and capture steps
    // wait for a visible pass.
    if (ram().load32(*task + EffectTask::kHidden) != 0) return false;
    const std::string digest =
        watch.composition(window_.session().composed_frame(), script_state(), *task);
    // Done once per case, on the first visible pass. The mark is set only after the check has
    // returned, since a mismatch throws.
    if (!watch.saved()) {
      check_reload(mesh_case, digest);
      watch.mark_saved();
    }
    if (watch.saved() && !watch.switched()) {
      check_language_switch();
      watch.mark_switched();
    }
    // Waits the set number of frames after the watch's first tick; with a first tick of 500 and a
    // delay of 10, frame 510 would be the earliest. Once a capture exists, later cases skip this.
    if (capture_.empty() &&
        window_.session().frame_counter() >= watch.first_tick() + kMeshCaptureDelay)
      capture_ = qa_capture(window_, kMeshCapture);
    return false;
  }

  // Loads the save into a separate session that lives only within this call, so the case plays on
  // in its own. A loaded session with no composed frame fails just like one with different pixels.
  void check_reload(const MeshCase& mesh_case, const std::string& digest) {
    const std::filesystem::path save = window_.options().root / kMeshSave;
    std::filesystem::create_directories(save.parent_path());
    window_.session().save_session(save);
    const std::unique_ptr<PlayerSession> loaded =
        window_.actions().load_session_file(mesh_case.story, save);
    const auto frame = loaded->composed_frame();
    if (!frame || platform::sha256_hex(std::span<const std::uint8_t>(frame->pixels)) != digest)
      throw std::runtime_error(kMeshReloadMessage);
  }

  // No game frame runs between the readings before and after, so a change in guest memory, the
  // last sound block or the frame count comes from the switch itself.
  void check_language_switch() {
    const std::string memory = platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes()));
    const std::vector<std::int16_t> pcm = window_.session().last_pcm_block();
    const std::uint64_t tick = window_.session().frame_counter();
    // Chinese comes last, so the case goes on in the language it started with.
    for (const std::uint32_t language : {2u, 0u, kChineseLanguage}) {
      set_language(window_.state().settings, window_, language);
      // Paints any pending update at once instead of leaving it queued, so one language is drawn
      // before the next is set.
      UpdateWindow(window_.hwnd());
    }
    if (platform::sha256_hex(std::span<const std::uint8_t>(ram().bytes())) != memory ||
        window_.session().last_pcm_block() != pcm || window_.session().frame_counter() != tick)
      throw std::runtime_error(kMeshLanguageMessage);
  }

  PlayerWindow& window_;
  std::string capture_;
};

}  // namespace

void verify_mesh(PlayerWindow& window) {
  ReportStream report(verification_report_path(window.options(), window.story()));
  report.write(kMeshReportStart);
  ReportStream progress(window.options().root / kMeshProgressFile);
  MeshRunner runner(window);
  bool first = true;
  for (const MeshCase& mesh_case : kMeshCases) {
    const std::string object = runner.run_case(mesh_case);
    // Flushed before the next case starts, so the lines of finished cases remain if a later one
    // throws.
    progress.flush_line(object, kReportWriteMessage);
    // The comma goes before every object except the first, which leaves none trailing.
    if (!first) report.write(",");
    first = false;
    report.write(object);
  }
  // Checked before the closing text, so the verified status is never written for a run without a
  // capture.
  if (runner.capture().empty()) throw std::runtime_error(kMeshCaptureMessage);
  report.write("],\"capture\":" + json_quoted(runner.capture()) +
               ",\"status\":\"verified-mesh\"}\n");
  report.finish(kReportWriteMessage);
  // Posted rather than sent, so this function returns before the window handles the close, and
  // only once the report is finished.
  PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace hq7::platform::windows
