#include "media/project_image_services.h"

#include "guest/native_services.h"

namespace hq7 {

std::uint32_t ProjectImageServices::resolve_source_member(std::string_view) {
  raise_missing_native_service("resolve_source_member");
}

std::vector<std::uint8_t> ProjectImageServices::load_panel(std::string_view) {
  raise_missing_native_service("load_panel");
}

bool ProjectImageServices::is_looping_se(std::uint32_t) { return false; }

MediaReceipt ProjectImageServices::prepare(const MediaPlan&) {
  raise_missing_native_service("prepare");
}

std::span<const std::uint8_t> ProjectImageServices::entry(std::uint64_t, std::string_view) {
  raise_missing_native_service("entry");
}

void ProjectImageServices::release(std::uint64_t) {}

void ProjectImageServices::discard(std::uint64_t) {}

bool ProjectImageServices::has_image(std::uint64_t) const { return false; }

bool ProjectImageServices::is_presented(std::uint64_t) const { return false; }

std::span<const MoviePartTiming> ProjectImageServices::image_items(std::uint64_t) const {
  return {};
}

void ProjectImageServices::capture_field(GuestRam&, std::uint32_t, std::uint32_t) {}

void ProjectImageServices::request_movie_frame(std::uint64_t, std::int32_t, std::int32_t, bool) {
  raise_missing_native_service("request_movie_frame");
}

void ProjectImageServices::drop_pending_movie_frame() {}

void ProjectImageServices::present(std::uint64_t) { raise_missing_native_service("present"); }

std::shared_ptr<const PreparedSound> ProjectImageServices::find_se(std::uint32_t) const {
  return nullptr;
}

std::shared_ptr<const PreparedMusic> ProjectImageServices::find_music(std::string_view) const {
  return nullptr;
}

}  // namespace hq7
