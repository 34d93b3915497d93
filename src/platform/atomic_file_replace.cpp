#include "platform/atomic_file_replace.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/atomic_file_replace_steps.h"

namespace hq7::platform {
namespace {

constexpr char kPendingSuffix[] = ".pending";

std::atomic<std::uint64_t> temporary_name_counter{0};

void check_payload(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > kMaxAtomicPayloadBytes)
    throw std::invalid_argument(kInvalidSavePayloadMessage);
}

using NativeView = std::basic_string_view<std::filesystem::path::value_type>;

bool is_decimal(NativeView text) {
  if (text.empty()) return false;
  for (const auto c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether name is "<target name>.pending.<process>.<clock>.<counter>", the form of a unique
// temporary of the target.
bool is_unique_temporary_of(NativeView name, const std::filesystem::path& target_name) {
  std::filesystem::path prefix_path = target_name;
  prefix_path += kPendingSuffix;
  prefix_path += ".";
  const NativeView prefix = prefix_path.native();
  if (!name.starts_with(prefix)) return false;
  NativeView rest = name.substr(prefix.size());
  const std::size_t first = rest.find('.');
  if (first == NativeView::npos || !is_decimal(rest.substr(0, first))) return false;
  rest.remove_prefix(first + 1);
  const std::size_t second = rest.find('.');
  if (second == NativeView::npos) return false;
  NativeView clock = rest.substr(0, second);
  if (clock.starts_with('-')) clock.remove_prefix(1);
  return is_decimal(clock) && is_decimal(rest.substr(second + 1));
}

// Removes what dead writers left of target's unique temporaries. Only a holder of the target's
// writer lock may call it: no live writer can then be using one of them.
void remove_stale_unique_temporaries(const std::filesystem::path& target) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::filesystem::path target_name = target.filename();
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!is_unique_temporary_of(entry->path().filename().native(), target_name)) continue;
    std::error_code ignored;
    std::filesystem::remove(entry->path(), ignored);
  }
}

}  // namespace

namespace detail {
namespace {

std::system_error step_error(const StepResult& result, const char* text) {
  return std::system_error(result.code, std::system_category(), text);
}

StepResult create_temporary(const ReplacementSteps& steps, const std::filesystem::path& temporary,
                            bool remove_existing_temporary, NativeFile& file) {
  const StepResult created = steps.create_new(temporary, file);
  if (created.succeeded || !remove_existing_temporary || !steps.names_existing_file(created.code))
    return created;
  // When the old temporary cannot go, the refusal of the first creation is the error.
  if (!steps.remove(temporary).succeeded) return created;
  return steps.create_new(temporary, file);
}

}  // namespace

void write_and_move(const ReplacementSteps& steps, const std::filesystem::path& temporary,
                    const std::filesystem::path& target, std::span<const std::uint8_t> payload,
                    bool remove_existing_temporary) {
  NativeFile file{};
  if (const StepResult created =
          create_temporary(steps, temporary, remove_existing_temporary, file);
      !created.succeeded)
    throw step_error(created, kCreateTemporaryMessage);

  std::size_t written = 0;
  StepResult wrote = steps.write(file, payload, written);
  // A call that took fewer bytes than asked fails as well, with whatever code the system holds.
  if (written != payload.size()) wrote.succeeded = false;
  if (wrote.succeeded) wrote = steps.flush(file);
  if (!wrote.succeeded) {
    const std::system_error failure = step_error(wrote, kWriteTemporaryMessage);
    steps.close(file);
    steps.remove(temporary);
    throw failure;
  }
  if (const StepResult closed = steps.close(file); !closed.succeeded) {
    const std::system_error failure = step_error(closed, kCloseTemporaryMessage);
    steps.remove(temporary);
    throw failure;
  }
  if (const StepResult moved = steps.move_over(temporary, target); !moved.succeeded) {
    const std::system_error failure = step_error(moved, kReplaceSlotMessage);
    steps.remove(temporary);
    throw failure;
  }
  // The target now holds the whole payload and the temporary is gone. A failure to settle the
  // move only means the new entry might not survive a power loss; reporting it would tell the
  // caller that the target is untouched, and a retrying caller would then take its own content
  // for another writer's.
  steps.settle_move(target);
}

}  // namespace detail

std::filesystem::path atomic_temporary_path(const std::filesystem::path& target,
                                            bool unique_temporary_name) {
  std::filesystem::path temporary = target;
  temporary += kPendingSuffix;
  if (!unique_temporary_name) return temporary;
  const std::int64_t clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
  const std::uint64_t counter = temporary_name_counter.fetch_add(1);
  temporary += "." + std::to_string(detail::current_process_id()) + "." + std::to_string(clock) +
               "." + std::to_string(counter);
  return temporary;
}

void atomic_file_replace(const std::filesystem::path& target, std::span<const std::uint8_t> payload,
                         bool unique_temporary_name) {
  check_payload(payload);
  detail::write_and_move(detail::system_replacement_steps(),
                         atomic_temporary_path(target, unique_temporary_name), target, payload,
                         false);
}

void atomic_file_replace_under_lock(const CardWriterLock& /*held_lock*/,
                                    const std::filesystem::path& target,
                                    std::span<const std::uint8_t> payload,
                                    bool unique_temporary_name) {
  check_payload(payload);
  remove_stale_unique_temporaries(target);
  detail::write_and_move(detail::system_replacement_steps(),
                         atomic_temporary_path(target, unique_temporary_name), target, payload,
                         true);
}

}  // namespace hq7::platform
