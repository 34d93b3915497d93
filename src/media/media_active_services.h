#pragma once

// The platform side of the media road as the engine side sees it: the services that bind the
// game's source names to verified disc members, prepare a planned scene as a numbered generation
// and present, capture and release generations. The engine side (the media backend, the planner,
// the scene worker) works only through these two interfaces; the session owns the one object
// that implements both.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/image_services_records.h"
#include "media/media_plan.h"

namespace hq7 {

class GuestRam;

// What the services prepared for one plan row.
struct MediaReceiptItem {
  std::string path;
  // SHA-256 of the source member, 64 lower-case hexadecimal digits.
  std::string source_digest;
  std::uint32_t size = 0;
  // The row's asset kind.
  std::uint32_t kind = 0;
  std::uint64_t decoded_bytes = 0;
  std::uint32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t frames = 0;
  std::uint64_t audio_frames = 0;
  std::uint8_t flag = 0;

  friend bool operator==(const MediaReceiptItem&, const MediaReceiptItem&) = default;
};

// The services' answer to one prepared plan; checked against the plan before anything of it is
// used.
struct MediaReceipt {
  // 0 when none.
  std::uint64_t generation = 0;
  // One per plan row, in row order.
  std::vector<MediaReceiptItem> items;
  std::vector<std::string> music_names;
  std::vector<std::uint32_t> sound_ids;
  // 1 when the generation is owned by the services and ready.
  std::uint8_t prepared = 0;

  friend bool operator==(const MediaReceipt&, const MediaReceipt&) = default;
};

// The presentation side of the services: the image on screen, movie frames and field capture.
class DecodedImagePresenter {
 public:
  virtual ~DecodedImagePresenter() = default;
  virtual bool has_image(std::uint64_t generation) const = 0;
  virtual bool is_presented(std::uint64_t generation) const = 0;
  // The part timings of the generation's movie; empty for an unknown generation or a still.
  virtual std::span<const MoviePartTiming> image_items(std::uint64_t generation) const = 0;
  virtual void request_movie_frame(std::uint64_t generation, std::int32_t part, std::int32_t frame,
                                   bool loop) = 0;
  virtual void drop_pending_movie_frame() = 0;
  // Writes rows 2r + field of the presented image to address + 2560 r, r = 0 to 223.
  virtual void capture_field(GuestRam& ram, std::uint32_t address, std::uint32_t field) = 0;
  virtual void present(std::uint64_t generation) = 0;
};

class MediaActiveServices {
 public:
  virtual ~MediaActiveServices() = default;
  // The size of the verified disc member bound to a source name.
  virtual std::uint32_t resolve_source_member(std::string_view name) = 0;
  virtual std::vector<std::uint8_t> load_panel(std::string_view name) = 0;
  virtual bool is_looping_se(std::uint32_t id) = 0;
  virtual MediaReceipt prepare(const MediaPlan& plan) = 0;
  // The bytes of the SAB file prepared under path in the generation.
  virtual std::span<const std::uint8_t> entry(std::uint64_t generation, std::string_view path) = 0;
  virtual void release(std::uint64_t generation) = 0;
  virtual void discard(std::uint64_t generation) = 0;
  // The presentation side; null when the services cannot present.
  virtual DecodedImagePresenter* presenter() = 0;
  virtual bool has_image(std::uint64_t generation) const = 0;
  virtual bool is_presented(std::uint64_t generation) const = 0;
  virtual std::span<const MoviePartTiming> image_items(std::uint64_t generation) const = 0;
  virtual void capture_field(GuestRam& ram, std::uint32_t address, std::uint32_t field) = 0;
  virtual void request_movie_frame(std::uint64_t generation, std::int32_t part, std::int32_t frame,
                                   bool loop) = 0;
  virtual void drop_pending_movie_frame() = 0;
  virtual void present(std::uint64_t generation) = 0;
};

}  // namespace hq7
