#pragma once

// The operating-system half of the atomic replacement, implemented once per side.

#include <cstdint>
#include <filesystem>
#include <span>

namespace hq7::platform::detail {

std::uint64_t current_process_id();

// Creates temporary exclusively, writes the whole payload, forces it to disk, closes it and moves
// it over target with write-through; on failure removes the temporary and throws the matching
// std::system_error. With remove_existing_temporary, a temporary of that name that already exists
// is removed and the creation tried once more.
void write_and_move(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::span<const std::uint8_t> payload, bool remove_existing_temporary);

}  // namespace hq7::platform::detail
