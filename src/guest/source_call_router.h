#pragma once

// How native code runs a game routine named by its guest address. SourceCallRouter is the
// interface every caller holds (the call dispatcher, the native services, the replacement
// families, the guest loop tick); StandardSourceCallRouter is the product's router, which decides
// for each address, always in the same order, whether the routine runs as its translation, is
// answered by a native server or a replacement family, is answered from a built-in table, or is
// refused.

#include <cstdint>

#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_services.h"

namespace hq7 {

class GuestCallDispatcher;

inline constexpr char kSourceCallDepthMessage[] = "Native source-call depth limit exceeded";
inline constexpr char kUnrecoveredSourceFunctionMessage[] = "Unrecovered source function 0x";
inline constexpr char kUnboundSemaphoreMessage[] =
    "Unbound native semaphore client at 1536A8/153A70";
inline constexpr char kUninitializedSemaphoreMessage[] =
    "Uninitialized semaphore or unresolved priority restore";
inline constexpr char kSemaphoreOwnedMessage[] = "Source semaphore still owned by another worker";

// Router calls active at once on one host thread, recursive calls included.
inline constexpr std::uint32_t kSourceCallDepthLimit = 256;

class SourceCallRouter {
 public:
  virtual ~SourceCallRouter() = default;

  // Runs or answers the routine at call.target and returns its v0. The dispatcher is the one
  // whose run made the call, for the nested runs the router starts.
  virtual std::uint64_t route(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                              const SourceCall& call) = 0;

  // The same for a call of native code, which has no run of its own.
  std::uint64_t call(const GuestCallDispatcher& dispatcher, GuestRam& ram, std::uint32_t target,
                     std::uint32_t a0, std::uint64_t a1, std::uint64_t a2, std::uint64_t a3,
                     SourceServices* services) {
    return route(dispatcher, ram, SourceCall{target, a0, a1, a2, a3, services, nullptr});
  }
};

// The product's router over its built-in tables, the translations of the dispatcher's table
// and the servers and families of a registry. Holds no state of its own but the registry
// reference; the depth counter is per host thread.
class StandardSourceCallRouter final : public SourceCallRouter {
 public:
  explicit StandardSourceCallRouter(const ReplacementFamilyRegistry& registry)
      : registry_(registry) {}

  std::uint64_t route(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                      const SourceCall& call) override;

  // Router calls active on the calling thread.
  static std::uint32_t depth();

 private:
  std::uint64_t resolve(const RoutedCall& call);

  const ReplacementFamilyRegistry& registry_;
};

// The semaphore service of the game's kernel (0x1536A8 acquires, 0x153A70 releases) on the
// SourceSemaphore record at semaphore. Result 0.
std::uint64_t serve_source_semaphore(GuestRam& ram, std::uint32_t entry, std::uint32_t semaphore);

// "Unrecovered source function 0x" and the target as eight zero-filled lower-case hex digits.
[[noreturn]] void raise_unrecovered_source_function(std::uint32_t target);

}  // namespace hq7
