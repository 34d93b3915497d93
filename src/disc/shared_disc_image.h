#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/disc_manifest.h"
#include "platform/environment.h"
#include "disc/disc_image.h"

namespace hq7 {

inline constexpr std::string_view kDiscImageVariable = "HQ7_ISO";

// The image to use: "HQ7_ISO" when it is set and not empty, else `default_image_name` in the
// root folder; made absolute against the current directory and normalised lexically.
std::filesystem::path disc_image_path(const std::filesystem::path& root,
                                      const platform::Environment& environment,
                                      std::string_view default_image_name);

// Who the disc says it is: the executable named by SYSTEM.CNF and the product code made from it.
struct GameIdentity {
  std::string executable_name;
  std::string product_code;
};

// One verified image shared by every reader, per image path, under one mutex. It opens the image
// that disc_image_path names on first use and again whenever that path changes; a failed open
// leaves the image it had in place. The process has one (process_disc_image); tests build their
// own with synthetic tables and environment.
class SharedDiscImage {
 public:
  SharedDiscImage(const data::DiscTables& tables, const platform::Environment& environment,
                  DigestRoutine digest = sha256_digest);
  SharedDiscImage(const SharedDiscImage&) = delete;
  SharedDiscImage& operator=(const SharedDiscImage&) = delete;

  const data::DiscTables& tables() const { return tables_; }
  std::filesystem::path image_path(const std::filesystem::path& root) const;

  std::uint64_t member_size(const std::filesystem::path& root, std::string_view member);
  // Reads the member under the mutex and checks its digest after releasing it: "ISO resource
  // hash mismatch: " + path unless the digest equals `expected_sha256` exactly.
  std::vector<std::uint8_t> read_verified_member(const std::filesystem::path& root,
                                                 std::string_view member,
                                                 std::string_view expected_sha256,
                                                 std::uint64_t expected_size);
  // The game executable, checked against the manifest's digest and size.
  std::vector<std::uint8_t> read_game_executable(const std::filesystem::path& root);
  GameIdentity game_identity(const std::filesystem::path& root);

  // Runs `use` on the shared image of `root` while holding the mutex.
  template <typename Use>
  decltype(auto) with_image(const std::filesystem::path& root, Use&& use) {
    const std::lock_guard lock(mutex_);
    return use(image_for(root));
  }

 private:
  // The caller holds mutex_.
  DiscImage& image_for(const std::filesystem::path& root);
  // Outside the mutex, so one slow digest does not hold up other readers.
  void check_digest(std::span<const std::uint8_t> bytes, std::string_view member,
                    std::string_view expected_sha256) const;

  const data::DiscTables& tables_;
  const platform::Environment& environment_;
  DigestRoutine digest_;
  std::mutex mutex_;
  std::unique_ptr<DiscImage> image_;
  std::filesystem::path opened_path_;
};

// The process-wide image: this build's tables and the process environment.
SharedDiscImage& process_disc_image();

// The process-wide forms.
std::filesystem::path disc_image_path(const std::filesystem::path& root);
std::uint64_t disc_member_size(const std::filesystem::path& root, std::string_view member);
std::vector<std::uint8_t> read_verified_disc_member(const std::filesystem::path& root,
                                                    std::string_view member,
                                                    std::string_view expected_sha256,
                                                    std::uint64_t expected_size);

// The bytes of "SCENARIO/" + story + ".fnt" for the story "di2", "di4" or "vi4v", verified
// against the manifest; any other story raises std::invalid_argument "Unknown original scenario
// font". The font resource loader places them in guest memory.
std::vector<std::uint8_t> read_scenario_font(SharedDiscImage& disc,
                                             const std::filesystem::path& root,
                                             std::string_view story);

}  // namespace hq7
