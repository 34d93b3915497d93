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
  detail::write_and_move(atomic_temporary_path(target, unique_temporary_name), target, payload,
                         false);
}

void atomic_file_replace_under_lock(const CardWriterLock& /*held_lock*/,
                                    const std::filesystem::path& target,
                                    std::span<const std::uint8_t> payload,
                                    bool unique_temporary_name) {
  check_payload(payload);
  remove_stale_unique_temporaries(target);
  detail::write_and_move(atomic_temporary_path(target, unique_temporary_name), target, payload,
                         true);
}

}  // namespace hq7::platform
