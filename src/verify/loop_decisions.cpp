/*
 * Turns values read on each tick into decisions: whether to press a key, whether a story choice
 * was bypassed, and what trace or failure text to write. The stateful objects judge a call against
 * what earlier calls stored, so ticks have to arrive in order. For the two that pace key presses,
 * one call stands for one frame, and a second call on the same frame would shift the alternation.
 */
#include "verify/loop_decisions.h"

#include <algorithm>
#include <cstdio>

namespace hq7 {
namespace {

constexpr std::uint32_t kGateSelector = 15;
constexpr std::uint32_t kGateReadLabel = 2542;
constexpr std::uint32_t kGateTestLabel = 2488;
constexpr std::uint32_t kChoiceLabel = 2551;

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

bool PageConfirmer::decide(bool source_wait, bool allowed) {
  // While both inputs stay true the answers run true, false, true, because the blocked call stores
  // false and frees the next.
  const bool press = source_wait && allowed && !pressed_previous_;
  pressed_previous_ = press;
  if (press) ++confirmations_;
  return press;
}

bool cold_start_enter_allowed(bool colour_run, std::string_view first_key,
                              std::uint32_t first_opacity) {
  return !(colour_run && first_key == kColouredQuotationKey && first_opacity < 255);
}

void GateWatch::observe(std::uint32_t selector, std::uint32_t label, std::uint16_t variable) {
  if (selector != kGateSelector) return;
  // A test label met before the first read label changes nothing. Once set, the bypass mark
  // survives a later read of 1.
  if (label == kGateReadLabel) {
    value_ = variable;
    observed_ = true;
  } else if (label == kGateTestLabel && observed_ && value_ != 1) {
    bypass_ = true;
  } else if (label == kChoiceLabel) {
    label_2551_ = true;
  }
}

std::optional<std::string> TraceWatch::line(const TraceTick& tick) {
  const bool in_range = tick.offset >= kTracedOffsetFirst && tick.offset <= kTracedOffsetLast;
  // The stored values start at -1 in 64 bits, which no 32-bit field can equal, so the first call
  // yields a line.
  const bool due =
      tick.label != label_ || (in_range && (tick.offset != offset_ || tick.context != context_));
  if (!due) return std::nullopt;
  // Stored only when a line is written, so comparisons are with the last line, not the last tick.
  label_ = tick.label;
  offset_ = tick.offset;
  context_ = tick.context;
  return "{\"tick\":" + std::to_string(tick.tick) +
         ",\"selector\":" + std::to_string(tick.selector) +
         ",\"label\":" + std::to_string(tick.label) +
         ",\"file_offset\":" + std::to_string(tick.offset) +
         ",\"context_method\":" + std::to_string(tick.context) +
         ",\"source_wait\":" + (tick.source_wait ? "true" : "false") +
         ",\"variable_017d\":" + std::to_string(tick.variable) + "}\n";
}

void MenuOpenLoop::note_target(std::uint32_t target) {
  if (std::find(targets_.begin(), targets_.end(), target) == targets_.end())
    targets_.push_back(target);
}

bool MenuOpenLoop::eligible(std::uint64_t tick) {
  if (ticks_.size() < kListedEligibleTicks) ticks_.push_back(tick);
  ++eligible_;
  // A frame reported as ineligible clears this flag, so the next eligible frame sends at once.
  if (sent_) {
    sent_ = false;
    return false;
  }
  sent_ = true;
  ++requests_;
  return true;
}

std::string MenuOpenLoop::failure_message(std::uint64_t tick, std::string_view error) const {
  std::string text = "No menu-open transition in " + std::to_string(tick) +
                     " cold frames; triangle requests " + std::to_string(requests_) +
                     ", eligible frames " + std::to_string(eligible_) + ", uncertain frames " +
                     std::to_string(uncertain_) + ", wait predicate targets";
  for (const std::uint32_t target : targets_) text += " 0x" + hex(target);
  text += ", eligible ticks";
  for (const std::uint64_t listed : ticks_) text += " " + std::to_string(listed);
  text += ". ";
  text += error;
  return text;
}

}  // namespace hq7
