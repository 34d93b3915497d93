#include <windows.h>

#include <new>

#include "platform/zero_pages.h"

namespace hq7::platform {

// Reserved and committed at once: committing only charges the commit limit; the system supplies a
// zeroed frame for each page when it is first touched, and releasing frees what was.
std::uint8_t* ZeroPages::map(std::size_t size) {
  void* const block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(block);
}

void ZeroPages::unmap(std::uint8_t* data, std::size_t) noexcept {
  VirtualFree(data, 0, MEM_RELEASE);
}

}  // namespace hq7::platform
