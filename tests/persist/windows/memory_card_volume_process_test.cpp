// The two-process card scenarios with the card writer program as the other player process.
#include <windows.h>

#include "persist/card_process_scenarios.h"
#include "support/windows/windows_process.h"

namespace hq7::testing {
namespace {

class CardWriterProcess : public OtherGame {
 public:
  explicit CardWriterProcess(const std::vector<std::string>& args)
      : child_(program_folder() / L"card_writer.exe", command_line(args)) {}
  int wait() override {
    const std::optional<DWORD> code = child_.wait(std::chrono::seconds(30));
    return code ? static_cast<int>(*code) : -1;
  }

 private:
  static std::wstring command_line(const std::vector<std::string>& args) {
    std::wstring line = L"card_writer.exe";
    for (const std::string& arg : args) line += L" \"" + widen(arg) + L"\"";
    return line;
  }

  ChildProcess child_;
};

std::unique_ptr<OtherGame> start_card_writer(const std::vector<std::string>& args) {
  return std::make_unique<CardWriterProcess>(args);
}

TEST(MemoryCardVolumeProcesses, ConflictingCommitsFailAndLoseNeitherSide) {
  run_conflict_scenario(start_card_writer);
}

TEST(MemoryCardVolumeProcesses, LockHeldByAnotherProcessMakesCommitRetryable) {
  run_busy_lock_scenario(start_card_writer);
}

}  // namespace
}  // namespace hq7::testing
