#pragma once

// The decisions of the verification runs' frame loops, over plain values read each tick, so that
// they are tested without a window: when the cold start confirms a page, the story's gate, the
// trace lines, and when the menu-open loop presses the menu button and how it reports failing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

// Enter at the game's page waits, never on two ticks running (a wait that lasts would otherwise
// confirm the next page too).
class PageConfirmer {
 public:
  // Whether to press Enter this tick; the press is counted.
  bool decide(bool source_wait, bool allowed);
  void forget_press() { pressed_previous_ = false; }
  bool pressed_previous() const { return pressed_previous_; }
  std::uint32_t confirmations() const { return confirmations_; }

 private:
  bool pressed_previous_ = false;
  std::uint32_t confirmations_ = 0;
};

// The coloured quotation whose fade-in the colour run must not skip.
inline constexpr char kColouredQuotationKey[] = "di4:00:my02_0250:01";

// Enter is held back in the colour run while the first notice is the quotation still fading in.
bool cold_start_enter_allowed(bool colour_run, std::string_view first_key,
                              std::uint32_t first_opacity);

// The story's gate before its first choice: selector 15, label 2542 reads the gate variable, label
// 2488 with a gate other than 1 bypasses the choice, unless label 2551 is reached.
class GateWatch {
 public:
  void observe(std::uint32_t selector, std::uint32_t label, std::uint16_t variable);
  std::int32_t value() const { return observed_ ? value_ : -1; }
  bool first_choice_bypassed() const { return bypass_ && !label_2551_; }

 private:
  bool observed_ = false;
  std::int32_t value_ = -1;
  bool bypass_ = false;
  bool label_2551_ = false;
};

// The cold start's trace: a line when the label changes, or when the cursor inside the traced
// file range moves or the wait context changes there.
inline constexpr std::uint32_t kTracedOffsetFirst = 664896;
inline constexpr std::uint32_t kTracedOffsetLast = 665038;

struct TraceTick {
  std::uint64_t tick = 0;
  std::uint32_t selector = 0;
  std::uint32_t label = 0;
  std::uint32_t offset = 0;
  std::uint32_t context = 0;
  bool source_wait = false;
  std::uint16_t variable = 0;
};

class TraceWatch {
 public:
  // The line of this tick (with its line break), or none.
  std::optional<std::string> line(const TraceTick& tick);

 private:
  std::int64_t label_ = -1;
  std::int64_t offset_ = -1;
  std::int64_t context_ = -1;
};

// The cold menu-open loop's book-keeping: the menu button goes on every other eligible frame; the
// failure message lists the first 32 eligible ticks and each wait-predicate target once.
inline constexpr std::uint32_t kMenuOpenIterations = 5000;
inline constexpr std::size_t kListedEligibleTicks = 32;

class MenuOpenLoop {
 public:
  void count_uncertain() { ++uncertain_; }
  void note_target(std::uint32_t target);
  // An eligible frame at tick: whether to send the menu button now (not when it went on the
  // eligible frame before).
  bool eligible(std::uint64_t tick);
  void ineligible() { sent_ = false; }
  void reset_sent() { sent_ = false; }
  // Every 64th iteration a waiting page is confirmed.
  static bool confirms_page(std::uint32_t iteration) { return iteration % 64 == 63; }

  std::uint32_t requests() const { return requests_; }
  std::string failure_message(std::uint64_t tick, std::string_view error) const;

 private:
  std::uint32_t requests_ = 0;
  std::uint32_t eligible_ = 0;
  std::uint32_t uncertain_ = 0;
  std::vector<std::uint64_t> ticks_;
  std::vector<std::uint32_t> targets_;
  bool sent_ = false;
};

// Leaving a menu screen for the root: Cancel every sixth frame of at most 80.
inline constexpr std::uint32_t kReturnToRootFrames = 80;
inline bool return_to_root_cancels(std::uint32_t frame) { return frame % 6 == 0; }

}  // namespace hq7
