/*
 * Hashes a span with OpenSSL's EVP calls and returns the digest as hexadecimal text. The context
 * is created, initialised, fed and finalised in that order, and a step that fails throws an error
 * naming its call.
 */
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "platform/raster_load_error.h"
#include "platform/sha256.h"

namespace hq7::platform {
namespace {

constexpr std::size_t kPieceBytes = 0x100000;

[[noreturn]] void provider_failed(const char* call) {
  throw RasterLoadError(RasterErrorKind::kSystemService, std::string(call) + " failed");
}

// Lets unique_ptr free the context when provider_failed() throws, too.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context) provider_failed("EVP_MD_CTX_new");
  if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    provider_failed("EVP_DigestInit_ex");

  // Fed in the same 1 MiB pieces as the Windows provider.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
    // The last piece may be shorter: 0x180000 bytes go in as 0x100000 and 0x80000. An empty span
    // skips the loop and gives the digest of no bytes.
    const std::size_t piece = std::min(kPieceBytes, bytes.size() - offset);
    if (EVP_DigestUpdate(context.get(), bytes.data() + offset, piece) != 1)
      provider_failed("EVP_DigestUpdate");
  }

  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
    provider_failed("EVP_DigestFinal_ex");
  return hex_lower(digest);
}

}  // namespace hq7::platform
