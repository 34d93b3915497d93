/*
 * Gives a test its own folder on disk and moves whole files between disk and memory. A
 * ScratchDirectory makes the folder when constructed and tears it down when destroyed, so paths
 * taken from path() must not be used after it. The free functions keep no state; bytes_of gives
 * text the same form as read_file, so the two compare directly.
 */
#pragma once

// A fresh folder below the temporary folder for one test, removed with its content afterwards
// (read-only files included).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace hq7::testing {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name) {
    // Shared by all instances, so two folders made in the same clock tick under one name still
    // differ.
    static std::atomic<unsigned> counter{0};
    const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("hq7-persist-" + std::to_string(clock) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    for (std::filesystem::recursive_directory_iterator entry(path_, ignored), end;
         !ignored && entry != end; entry.increment(ignored)) {
      // Kept apart from ignored, which ends the walk: one entry that refuses the change must not
      // stop the others from being made writable.
      std::error_code unused;
      std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, unused);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  // Opened at its end so that tellg gives the size; a file that cannot be opened reads as empty.
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.tellg()));
  stream.seekg(0);
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary);
  stream << text;
}

// The names in folder, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The iteration order of a directory is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace hq7::testing
