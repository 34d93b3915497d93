#pragma once

// The session's media services while no scene preparation, sound bank or presentation exists:
// nothing is ever prepared or presented, so every question about a generation answers "none",
// every sound lookup finds nothing, a capture leaves the field buffer as it is, and every
// operation that only prepared media could serve raises
// "No native service registered for " + its name.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_active_services.h"

namespace hq7 {

// A decoded sound effect of the sound bank, and the music decoded for a name; the sound bank
// and the music decoder make them.
struct PreparedSound;
struct PreparedMusic;

class ProjectImageServices final : public MediaActiveServices, public DecodedImagePresenter {
 public:
  explicit ProjectImageServices(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  std::uint32_t resolve_source_member(std::string_view name) override;
  std::vector<std::uint8_t> load_panel(std::string_view name) override;
  // No sound bank: no sound effect loops.
  bool is_looping_se(std::uint32_t id) override;
  MediaReceipt prepare(const MediaPlan& plan) override;
  std::span<const std::uint8_t> entry(std::uint64_t generation, std::string_view path) override;
  // Nothing was prepared, so there is nothing to release or discard.
  void release(std::uint64_t generation) override;
  void discard(std::uint64_t generation) override;
  DecodedImagePresenter& presenter() override { return *this; }
  bool has_image(std::uint64_t generation) const override;
  bool is_presented(std::uint64_t generation) const override;
  std::span<const MoviePartTiming> image_items(std::uint64_t generation) const override;
  // Nothing is presented: the field buffer keeps what it holds.
  void capture_field(GuestRam& ram, std::uint32_t address, std::uint32_t field) override;
  void request_movie_frame(std::uint64_t generation, std::int32_t part, std::int32_t frame,
                           bool loop) override;
  void drop_pending_movie_frame() override;
  void present(std::uint64_t generation) override;

  // The prepared sound effect of that number in any live generation: none.
  std::shared_ptr<const PreparedSound> find_se(std::uint32_t id) const;
  // The music prepared under that name: none.
  std::shared_ptr<const PreparedMusic> find_music(std::string_view name) const;

 private:
  std::filesystem::path root_;
};

}  // namespace hq7
