/*
 * Implements the block access, undo journal and access budget of the guest memory image. A write
 * checks its range, saves each touched page that has no snapshot yet, and only then copies the
 * bytes. The dirty flags mark the saved pages, so a page is saved once per transaction. Commit
 * drops the snapshots, rollback copies them back, and both clear flags just for the journaled
 * pages.
 */
#include "guest/guest_ram.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace hq7 {

namespace detail {
void throw_guest_ram_out_of_range() { throw std::out_of_range(kGuestRamOutOfRangeMessage); }
void throw_budget_exhausted() { throw std::runtime_error(kBudgetExhaustedMessage); }
}  // namespace detail

bool page_has_content(const std::uint8_t* page) {
  // A cache line at a time: eight words folded together, one test a line.
  constexpr std::size_t kLine = 64;
  for (std::size_t at = 0; at < kGuestPageSize; at += kLine) {
    std::uint64_t words[kLine / 8];
    std::memcpy(words, page + at, kLine);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) any |= word;
    if (any != 0) return true;
  }
  return false;
}

// Zero pages are skipped, not cleared, so a destination that already had content would keep its
// old bytes there.
void copy_content_pages(const GuestRam& from, GuestRam& to) {
  const std::uint8_t* const source = from.bytes().data();
  std::uint8_t* const destination = to.bytes().data();
  const std::size_t size = std::min(from.bytes().size(), to.bytes().size());
  for (std::size_t at = 0; at < size; at += kGuestPageSize) {
    if (page_has_content(source + at)) std::memcpy(destination + at, source + at, kGuestPageSize);
  }
}

GuestRam::GuestRam() : image_(kGuestRamSize) {}

std::uint64_t GuestRam::load(std::uint32_t address, std::uint32_t n) {
  // A longer read would overrun the 8-byte value; a shorter one leaves its upper bytes zero.
  if (n > 8) throw std::invalid_argument("Guest RAM scalar read longer than 8 bytes");
  check(address, n);
  std::uint64_t value = 0;
  std::memcpy(&value, image_.data() + address, n);
  return value;
}

void GuestRam::read(std::uint32_t address, std::span<std::uint8_t> out) {
  check(address, out.size());
  // An empty span may hold a null pointer, which memcpy must not receive even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), image_.data() + address, out.size());
}

void GuestRam::store(std::uint32_t address, std::uint64_t value, std::uint32_t n) {
  if (n > 8) throw std::invalid_argument("Guest RAM scalar write longer than 8 bytes");
  check(address, n);
  journal_range(address, n);
  std::memcpy(image_.data() + address, &value, n);
}

void GuestRam::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  check(address, bytes.size());
  journal_range(address, bytes.size());
  if (!bytes.empty()) std::memcpy(image_.data() + address, bytes.data(), bytes.size());
}

void GuestRam::journal_pages(std::uint32_t address, std::uint64_t length) {
  const std::uint64_t first = address >> kGuestPageShift;
  // The last page is inclusive: 4 bytes at 0x1FFE end at 0x2001 and touch pages 1 and 2. Length 0
  // must be filtered out by the caller, since at address 0 the subtraction would wrap.
  const std::uint64_t last = (address + length - 1) >> kGuestPageShift;
  for (std::uint64_t page = first; page <= last; ++page) {
    if (dirty_[page] == 0) journal_page(page);
  }
}

void GuestRam::journal_page(std::uint64_t page_index) {
  // The snapshot goes in before the flag, so a failed allocation cannot leave a page marked as
  // saved without its copy.
  journal_.emplace_back(page_index, image_.data() + (page_index << kGuestPageShift));
  dirty_[page_index] = 1;
}

void GuestRam::begin_transaction() {
  if (in_transaction_) throw std::logic_error(kNestedTransactionMessage);
  in_transaction_ = true;
}

void GuestRam::commit_transaction() {
  for (const PageSnapshot& snapshot : journal_) dirty_[snapshot.page_index] = 0;
  journal_.clear();
  in_transaction_ = false;
}

void GuestRam::rollback_transaction() {
  std::uint8_t* const image = image_.data();
  for (const PageSnapshot& snapshot : journal_) {
    std::memcpy(image + (snapshot.page_index << kGuestPageShift), snapshot.contents.data(),
                kGuestPageSize);
    dirty_[snapshot.page_index] = 0;
  }
  journal_.clear();
  in_transaction_ = false;
}

void GuestRam::open_budget(std::uint64_t count) {
  if (budget_active_) throw std::logic_error(kNestedBudgetMessage);
  budget_active_ = true;
  budget_counter_ = count;
}

void GuestRam::close_budget() {
  // Without this return, a second close would overwrite the last remaining count with the idle
  // counter's maximum.
  if (!budget_active_) return;
  budget_remaining_ = budget_counter_;
  budget_counter_ = kNoBudget;
  budget_active_ = false;
}

void GuestRam::exchange_image(GuestRam& working) {
  // An open journal holds pages of the image it was taken from; after a swap, rollback would write
  // them into the other one.
  if (in_transaction_ || budget_active_ || working.in_transaction_ || working.budget_active_) {
    throw std::logic_error(kReplaceDuringExecutionMessage);
  }
  std::swap(image_, working.image_);
  std::swap(limit_, working.limit_);
}

void GuestRam::release_storage() {
  image_.reset();
  // With a limit of 0 the bounds check refuses any access of one byte or more before the freed
  // image is reached.
  limit_ = 0;
  journal_.clear();
  journal_.shrink_to_fit();
  dirty_.fill(0);
  in_transaction_ = false;
}

}  // namespace hq7
