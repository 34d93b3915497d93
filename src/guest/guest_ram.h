#pragma once

// The game's 32 MiB memory image with its page journal and access budget. Every native read and
// write of guest memory, and every access of translated code outside the scratchpad, passes
// GuestRam::check, which also charges the open NativeAccessBudget.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/zero_pages.h"

namespace hq7 {

inline constexpr std::uint32_t kGuestRamSize = 0x2000000;
inline constexpr std::uint32_t kGuestPageShift = 12;
inline constexpr std::uint32_t kGuestPageSize = 1u << kGuestPageShift;
inline constexpr std::uint32_t kGuestPageCount = kGuestRamSize >> kGuestPageShift;

inline constexpr char kGuestRamOutOfRangeMessage[] =
    "Guest RAM access outside the explicitly supported 32 MiB image";
inline constexpr char kBudgetExhaustedMessage[] = "Native step memory-access budget exhausted";
inline constexpr char kNestedTransactionMessage[] = "Nested guest transactions are unsupported";
inline constexpr char kTransactionCompletedMessage[] = "Guest transaction already completed";
inline constexpr char kNestedBudgetMessage[] = "Invalid/nested native access budget";
inline constexpr char kReplaceDuringExecutionMessage[] =
    "Cannot replace memory during guest execution";

// One journal entry: a page as it was before its first write in the open transaction.
struct PageSnapshot {
  PageSnapshot(std::uint64_t index, const std::uint8_t* page) : page_index(index) {
    std::memcpy(contents.data(), page, kGuestPageSize);
  }

  std::uint64_t page_index;
  // Left uninitialised by the constructor on purpose: the copy fills it at once.
  std::array<std::uint8_t, kGuestPageSize> contents;
};

namespace detail {
[[noreturn]] void throw_guest_ram_out_of_range();
[[noreturn]] void throw_budget_exhausted();
}  // namespace detail

// Whether the kGuestPageSize bytes at page hold a non-zero byte.
bool page_has_content(const std::uint8_t* page);

class GuestRam {
  static constexpr std::uint64_t kNoBudget = ~std::uint64_t{0};

 public:
  // A zero-filled image with an empty journal, no transaction and no budget. Its pages come from
  // the operating system as zero pages when first touched, so a new image costs only the pages
  // that are then used.
  GuestRam();
  ~GuestRam() = default;
  GuestRam(const GuestRam&) = delete;
  GuestRam& operator=(const GuestRam&) = delete;

  // The bounds check: [address, address + length) must lie inside the image. Charges one access
  // of the open budget per call, whatever the length. Raises before any byte is touched.
  void check(std::uint32_t address, std::uint64_t length) {
    if (address > limit_ || length > limit_ - address) [[unlikely]] {
      detail::throw_guest_ram_out_of_range();
    }
    charge();
  }
  // The same check for a length fixed at compile time, as the inline access paths make it.
  template <std::uint32_t N>
  void check_fixed(std::uint32_t address) {
    if (std::uint64_t{address} + N > limit_) [[unlikely]] {
      detail::throw_guest_ram_out_of_range();
    }
    charge();
  }

  // Native reads: one check, then little-endian bytes straight from the image.
  std::uint8_t load8(std::uint32_t address) {
    check(address, 1);
    return image_.data()[address];
  }
  std::uint16_t load16(std::uint32_t address) {
    return static_cast<std::uint16_t>(load(address, 2));
  }
  std::uint32_t load32(std::uint32_t address) {
    check_fixed<4>(address);
    return raw_load32(address);
  }
  // n = 1 to 8 bytes with one check, zero-extended.
  std::uint64_t load(std::uint32_t address, std::uint32_t n);
  void read(std::uint32_t address, std::span<std::uint8_t> out);

  // Journaled writes: one check for the whole range, then the pages it touches are journaled in
  // ascending order (inside a transaction), then the bytes are stored least significant first.
  void store8(std::uint32_t address, std::uint8_t value) { store(address, value, 1); }
  void store16(std::uint32_t address, std::uint16_t value) { store(address, value, 2); }
  void store32(std::uint32_t address, std::uint32_t value) {
    check_fixed<4>(address);
    journal_fixed<4>(address);
    std::memcpy(image_.data() + address, &value, 4);
  }
  // n = 1 to 8 bytes of value.
  void store(std::uint32_t address, std::uint64_t value, std::uint32_t n);
  void write(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // The journal step alone, for callers that made the check already: snapshots every page of
  // [address, address + length) not yet saved in the open transaction. Nothing outside one.
  void journal_range(std::uint32_t address, std::uint64_t length) {
    if (in_transaction_ && length != 0) journal_pages(address, length);
  }
  // The journal step of an access of at most one page, N fixed at compile time.
  template <std::uint32_t N>
  void journal_fixed(std::uint32_t address) {
    static_assert(N >= 1 && N <= kGuestPageSize);
    // The check has kept the range inside the image; the masks only tell the compiler so.
    const std::uint32_t first = (address >> kGuestPageShift) & (kGuestPageCount - 1);
    const std::uint32_t last = ((address + (N - 1)) >> kGuestPageShift) & (kGuestPageCount - 1);
    if (in_transaction_ && (dirty_[first] & dirty_[last]) == 0) [[unlikely]] {
      journal_pages(address, N);
    }
  }

  // Unchecked access for code that has just made the check itself.
  std::uint32_t raw_load32(std::uint32_t address) const {
    std::uint32_t value;
    std::memcpy(&value, image_.data() + address, 4);
    return value;
  }
  std::span<std::uint8_t> bytes() { return {image_.data(), limit_}; }
  std::span<const std::uint8_t> bytes() const { return {image_.data(), limit_}; }

  // Transactions. GuestTransaction and TransactionRollback are the usual way in.
  bool in_transaction() const { return in_transaction_; }
  void begin_transaction();
  void commit_transaction();
  void rollback_transaction();
  const std::vector<PageSnapshot>& journal() const { return journal_; }
  bool page_dirty(std::uint64_t page_index) const { return dirty_.at(page_index) != 0; }

  // Budgets. NativeAccessBudget is the usual way in.
  bool budget_active() const { return budget_active_; }
  std::uint64_t budget_remaining() const {
    return budget_active_ ? budget_counter_ : budget_remaining_;
  }
  void open_budget(std::uint64_t count);
  void close_budget();

  std::uint32_t manager_address() const { return manager_address_; }
  void set_manager_address(std::uint32_t address) { manager_address_ = address; }
  std::uint64_t frame_counter() const { return frame_counter_; }
  void set_frame_counter(std::uint64_t count) { frame_counter_ = count; }

  // Publishes a working image built outside the frame by exchanging the two images. Refused while
  // either side has a transaction or a budget open. The journal and flags of both stay as they are.
  void exchange_image(GuestRam& working);

  // Frees the image and the journal of a temporary image; every later access is out of range.
  void release_storage();

 private:
  // One access of the open budget. While no budget is open the counter stands at its maximum, so
  // the common path is one test whether or not a budget is open.
  void charge() {
    if (budget_counter_ == 0) [[unlikely]] {
      detail::throw_budget_exhausted();
    }
    --budget_counter_;
  }
  void journal_pages(std::uint32_t address, std::uint64_t length);
  void journal_page(std::uint64_t page_index);

  platform::ZeroPages image_;
  std::uint32_t limit_ = kGuestRamSize;
  bool in_transaction_ = false;
  bool budget_active_ = false;
  // Remaining count of the last closed budget.
  std::uint64_t budget_remaining_ = 0;
  // Remaining count of the open budget; its maximum while none is open.
  std::uint64_t budget_counter_ = kNoBudget;
  std::uint32_t manager_address_ = 0;
  std::uint64_t frame_counter_ = 0;
  std::vector<PageSnapshot> journal_;
  std::array<std::uint8_t, kGuestPageCount> dirty_{};
};

// Copies the pages of from that hold a byte into to, whose image is still all zero (a new
// GuestRam): a copy that costs only the pages with content.
void copy_content_pages(const GuestRam& from, GuestRam& to);

}  // namespace hq7
