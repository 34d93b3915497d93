/*
 * Keeps one open disc image behind a mutex and serves sizes, member bytes and the game's identity
 * from it. Each access works out the image path from the environment or the root folder, reopens
 * the image if that path changed, and runs a lambda on it under the lock. Digests are compared
 * after the lock is released, on bytes the caller already owns. The free functions forward to a
 * single process-wide instance, except the font reader, which takes its instance as an argument.
 */
#include "disc/shared_disc_image.h"

#include <stdexcept>

namespace hq7 {

std::filesystem::path disc_image_path(const std::filesystem::path& root,
                                      const platform::Environment& environment,
                                      std::string_view default_image_name) {
  std::filesystem::path path = environment.path_variable(kDiscImageVariable);
  // Going through std::u8string makes the path read the name as UTF-8, whatever the platform's
  // narrow encoding is.
  if (path.empty())
    path = root / std::filesystem::path(
                      std::u8string(default_image_name.begin(), default_image_name.end()));
  // image_for compares paths by their text, so "a/../b.iso" and "b.iso" must come out alike.
  // Symbolic links are not resolved: two links to one image count as different paths.
  return std::filesystem::absolute(path).lexically_normal();
}

// Tables and environment are held by reference and must outlive this object. No image is opened
// here.
SharedDiscImage::SharedDiscImage(const data::DiscTables& tables,
                                 const platform::Environment& environment, DigestRoutine digest)
    : tables_(tables), environment_(environment), digest_(std::move(digest)) {}

std::filesystem::path SharedDiscImage::image_path(const std::filesystem::path& root) const {
  return disc_image_path(root, environment_, tables_.default_image_name);
}

DiscImage& SharedDiscImage::image_for(const std::filesystem::path& root) {
  std::filesystem::path path = image_path(root);
  // The returned reference is valid only until another path replaces the image, so it must not be
  // kept beyond the lock. Only one image is held: callers that alternate between two roots reopen
  // it each time.
  if (image_ && path == opened_path_) return *image_;
  // Opened fully before anything is replaced, so a failure keeps the old image and path.
  std::unique_ptr<DiscImage> opened = DiscImage::open(path, tables_, digest_);
  image_ = std::move(opened);
  opened_path_ = std::move(path);
  return *image_;
}

std::uint64_t SharedDiscImage::member_size(const std::filesystem::path& root,
                                           std::string_view member) {
  return with_image(root, [&](DiscImage& image) { return image.member_size(member); });
}

std::vector<std::uint8_t> SharedDiscImage::read_verified_member(const std::filesystem::path& root,
                                                                std::string_view member,
                                                                std::string_view expected_sha256,
                                                                std::uint64_t expected_size) {
  std::vector<std::uint8_t> bytes =
      with_image(root, [&](DiscImage& image) { return image.read_member(member, expected_size); });
  // The digest covers a local buffer, so another thread may replace the image meanwhile without
  // affecting it.
  check_digest(bytes, member, expected_sha256);
  return bytes;
}

std::vector<std::uint8_t> SharedDiscImage::read_game_executable(const std::filesystem::path& root) {
  // The manifest supplies the size and digest, but the name comes from the image itself.
  const data::DiscMemberDigest& expected = tables_.manifest_or_refuse().executable;
  std::string name;
  std::vector<std::uint8_t> bytes = with_image(root, [&](DiscImage& image) {
    // Copied into the outer string because the mismatch message needs it after the lock is gone.
    name = image.executable_name();
    return image.read_member(name, expected.size);
  });
  check_digest(bytes, name, expected.sha256);
  return bytes;
}

void SharedDiscImage::check_digest(std::span<const std::uint8_t> bytes, std::string_view member,
                                   std::string_view expected_sha256) const {
  // A plain string comparison, so the letter case of the hex digits counts. The routine runs
  // without the mutex and may be called from several threads at once.
  if (digest_(bytes) != expected_sha256)
    throw std::runtime_error("ISO resource hash mismatch: " + std::string(member));
}

GameIdentity SharedDiscImage::game_identity(const std::filesystem::path& root) {
  // Both values are taken under one lock, so they describe the same image even if another thread
  // switches paths.
  return with_image(root, [](DiscImage& image) {
    return GameIdentity{image.executable_name(), image.product_code()};
  });
}

SharedDiscImage& process_disc_image() {
  // Built on the first call, and the language makes that initialisation thread-safe. The image
  // itself is opened only when a member function first needs it.
  static SharedDiscImage disc(data::built_in_disc_tables(), platform::process_environment());
  return disc;
}

std::filesystem::path disc_image_path(const std::filesystem::path& root) {
  return process_disc_image().image_path(root);
}

std::uint64_t disc_member_size(const std::filesystem::path& root, std::string_view member) {
  return process_disc_image().member_size(root, member);
}

std::vector<std::uint8_t> read_verified_disc_member(const std::filesystem::path& root,
                                                    std::string_view member,
                                                    std::string_view expected_sha256,
                                                    std::uint64_t expected_size) {
  return process_disc_image().read_verified_member(root, member, expected_sha256, expected_size);
}

std::vector<std::uint8_t> read_scenario_font(SharedDiscImage& disc,
                                             const std::filesystem::path& root,
                                             std::string_view story) {
  // Checked before the member name is built, so only these three names ever reach the manifest
  // lookup.
  if (story != "di2" && story != "di4" && story != "vi4v")
    throw std::invalid_argument("Unknown original scenario font");
  const std::string member = "SCENARIO/" + std::string(story) + ".fnt";
  const data::DiscMemberDigest& expected = disc.tables().manifest_or_refuse().member(member);
  return disc.read_verified_member(root, member, expected.sha256, expected.size);
}

}  // namespace hq7
