#include <sys/mman.h>

#include <new>

#include "platform/zero_pages.h"

namespace hq7::platform {

// A private anonymous mapping: the kernel backs each page with a zeroed frame when it is first
// written, and munmap returns exactly the frames that were.
std::uint8_t* ZeroPages::map(std::size_t size) {
  void* const block =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(block);
}

void ZeroPages::unmap(std::uint8_t* data, std::size_t size) noexcept { ::munmap(data, size); }

}  // namespace hq7::platform
