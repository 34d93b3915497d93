/*
 * Builds a small symbol table in guest RAM and runs the label lookup at 0x10F820 over it. The
 * fixture puts two records in one bucket and replaces the two routines the lookup calls with a
 * constant bucket number and a byte-wise string compare. Each test then writes a name to guest
 * memory and checks the record address that comes back, or the failure text when no record
 * matches.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/guest_machine.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using testing_support::GuestMachine;
using testing_support::message_of;

constexpr std::uint32_t kScriptData = 0x400000;
constexpr std::uint32_t kBlock = 0x401000;
constexpr std::uint32_t kBucket = 5;
constexpr std::uint32_t kFirstSymbol = 0x402000;
constexpr std::uint32_t kSecondSymbol = 0x402020;
constexpr std::uint32_t kName = 0x403000;

// Sends each name to bucket 5, so both labels sit on one chain and finding beta takes a step past
// alpha.
std::uint64_t fixed_bucket(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, kBucket);
  return g.ret();
}

// Returns 0 for equal strings and 1 otherwise; alpha against beta stops at the first byte.
std::uint64_t compare_strings(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t a = g.load8(ctx.w(kA0) + i);
    const std::uint8_t b = g.load8(ctx.w(kA1) + i);
    if (a != b || a == 0) {
      ctx.set_w(kV0, a == b ? 0 : 1);
      return g.ret();
    }
  }
}

class ScriptLabelLookupTest : public ::testing::Test {
 protected:
  ScriptLabelLookupTest() {
    register_script_data(machine_.table);
    machine_.table.add(0x10F628, fixed_bucket);
    machine_.table.add(0x1FDA0C, compare_strings);
    GuestRam& ram = machine_.ram;
    ram.store32(kScriptData + 8 + 4 * 2, kBlock);
    ram.store32(kBlock + 48 + 4 * kBucket, kFirstSymbol);
    // The link is a byte distance from the record itself, here 0x20, not an address.
    ram.store16(kFirstSymbol, kSecondSymbol - kFirstSymbol);
    write_string(kFirstSymbol + 8, "alpha");
    write_string(kSecondSymbol + 8, "beta");
  }
  void write_string(std::uint32_t address, const std::string& text) {
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      machine_.ram.store8(address + i, i < text.size() ? text[i] : 0);
    }
  }
  std::uint64_t lookup(const std::string& name) {
    write_string(kName, name);
    return NestedGuestCall(machine_.dispatcher(), machine_.ram, 0x10F820, kScriptData, 2, kName, 0,
                           nullptr);
  }

  GuestMachine machine_;
};

TEST_F(ScriptLabelLookupTest, WalksTheBucketChain) {
  EXPECT_EQ(lookup("alpha"), kFirstSymbol);
  EXPECT_EQ(lookup("beta"), kSecondSymbol);
}

TEST_F(ScriptLabelLookupTest, MissingLabelFailsAtOnce) {
  EXPECT_EQ(message_of([&] { lookup("gamma"); }),
            "10f820 requires a present label: terminal record mismatch");
  // Comes after the gamma check, which needs the chain still in place.
  machine_.ram.store32(kBlock + 48 + 4 * kBucket, 0);
  EXPECT_EQ(message_of([&] { lookup("alpha"); }), "10f820 requires a present label: null bucket");
}

}  // namespace
}  // namespace hq7
