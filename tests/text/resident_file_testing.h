#pragma once

// What the tests of the resident files share: the refusal of a load inside an open transaction, a
// string written into guest memory, and a stand-in of a game routine that the chapter and chart
// services run on the next nesting level.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "fixtures/guest_machine.h"
#include "font_testing.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"

namespace hq7::resident_testing {

// A loader that opens its own transaction refuses to run inside another, changing nothing.
inline void expect_refused_inside_a_transaction(const std::function<void(GuestRam&)>& load) {
  GuestRam ram;
  const font_testing::ImageSnapshot before(ram);
  {
    GuestTransaction open(ram);
    EXPECT_EQ(font_testing::outcome_of([&] { load(ram); }),
              font_testing::refusal<std::logic_error>("Nested guest transactions are unsupported"));
  }
  EXPECT_TRUE(before.matches(ram));
}

// The string and its NUL at address.
inline void write_guest_string(GuestRam& ram, std::uint32_t address, const std::string& text) {
  for (std::uint32_t i = 0; i <= text.size(); ++i) {
    ram.store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

// Notes a0 to a3, sp and whether it was given services in the trace, and answers kAnswer.
template <std::int32_t kAnswer>
std::uint64_t noting_routine(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  for (const int reg : {kA0, kA1, kA2, kA3, kSp}) fixtures::append_trace(g, ctx.w(reg));
  fixtures::append_trace(g, memory.services == nullptr ? 0 : 1);
  ctx.set_w(kV0, static_cast<std::uint32_t>(kAnswer));
  return g.ret();
}

}  // namespace hq7::resident_testing
