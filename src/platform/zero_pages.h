#pragma once

// A block of memory that the operating system hands out as zero pages on first touch (an
// anonymous mapping, or a committed VirtualAlloc region): making one writes none of its pages, so
// a large image of which only a little is ever used costs only the pages that are.

#include <cstddef>
#include <cstdint>
#include <span>

namespace hq7::platform {

class ZeroPages {
 public:
  // No block: data() is null and size() 0.
  ZeroPages() = default;
  // size bytes, all zero, at a page-aligned address. Failure: std::bad_alloc.
  explicit ZeroPages(std::size_t size);
  ~ZeroPages();
  ZeroPages(ZeroPages&& other) noexcept;
  ZeroPages& operator=(ZeroPages&& other) noexcept;
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() const { return {data_, size_}; }

  // Gives the block back to the system; the object then holds none.
  void reset() noexcept;

 private:
  // Each side's own allocation and release of a whole block.
  static std::uint8_t* map(std::size_t size);
  static void unmap(std::uint8_t* data, std::size_t size) noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace hq7::platform
