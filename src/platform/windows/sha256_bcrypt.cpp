/*
 * Computes SHA-256 through the Windows BCrypt provider and returns it as hexadecimal text.
 * sha256_hex opens the provider, asks how much memory a hash object takes, feeds the input in
 * pieces and finishes the digest. Local objects own both handles and release them in reverse
 * order, the hash before its provider, on return and on a throw alike. A failed call becomes a
 * RasterLoadError of kind kSystemService.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <array>
#include <vector>

#include "platform/raster_load_error.h"
#include "platform/sha256.h"

namespace hq7::platform {
namespace {

// BCryptHashData takes a 32-bit count, so the input goes in pieces: 0x280000 bytes are fed as
// 0x100000, 0x100000 and 0x80000.
constexpr std::size_t kPieceBytes = 0x100000;
// Bounds the size the provider reports before it is used for an allocation.
constexpr DWORD kMaxObjectLength = 0x100000;

[[noreturn]] void provider_failed(const char* call) {
  throw RasterLoadError(RasterErrorKind::kSystemService, std::string(call) + " failed");
}

// If opening fails, the constructor throws and the destructor does not run, so only a handle that
// was opened is closed.
class AlgorithmProvider {
 public:
  AlgorithmProvider() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      provider_failed("BCryptOpenAlgorithmProvider");
  }
  ~AlgorithmProvider() { BCryptCloseAlgorithmProvider(handle_, 0); }
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;

  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// BCrypt keeps its working state in storage, which must neither be resized nor freed while this
// object lives.
class HashObject {
 public:
  HashObject(BCRYPT_ALG_HANDLE algorithm, std::vector<UCHAR>& storage) {
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &handle_, storage.data(),
                                         static_cast<ULONG>(storage.size()), nullptr, 0, 0)))
      provider_failed("BCryptCreateHash");
  }
  ~HashObject() { BCryptDestroyHash(handle_); }
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;

  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  const AlgorithmProvider provider;

  DWORD object_length = 0;
  ULONG returned = 0;
  if (!BCRYPT_SUCCESS(BCryptGetProperty(provider.get(), BCRYPT_OBJECT_LENGTH,
                                        reinterpret_cast<PUCHAR>(&object_length),
                                        sizeof(object_length), &returned, 0)))
    provider_failed("BCryptGetProperty");
  if (returned != sizeof(DWORD) || object_length > kMaxObjectLength)
    throw RasterLoadError(RasterErrorKind::kSystemService,
                          "Unexpected SHA256 provider object size");

  // The hash object lives in our buffer; it must outlive the hash handle, so it is declared first.
  std::vector<UCHAR> object(object_length, 0);
  const HashObject hash(provider.get(), object);

  // Empty input skips the loop and yields the digest of no bytes, which is well defined.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
    const std::size_t piece = std::min(kPieceBytes, bytes.size() - offset);
    // BCrypt takes a non-const pointer but only reads the input.
    auto* input = const_cast<PUCHAR>(bytes.data() + offset);
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), input, static_cast<ULONG>(piece), 0)))
      provider_failed("BCryptHashData");
  }

  std::array<std::uint8_t, 32> digest{};
  // The length passed must equal the digest length, 32 bytes for SHA-256. Finishing ends the hash
  // object's use, so each call creates a new one.
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), digest.size(), 0)))
    provider_failed("BCryptFinishHash");
  return hex_lower(digest);
}

}  // namespace hq7::platform
