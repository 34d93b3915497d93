// The staff roll over a fuzzed staff text (1 to 10,239 bytes) on the product's runtime: a di4
// session of the synthetic game disc, made once, whose guest memory every run starts from. The
// text is installed, the credits start the roll, and a few frames of it run through the product
// dispatcher and its staff hooks. Each frame either ends with its packets inside the packet area
// (or draws none) or refuses with one of the staff roll's messages, leaving guest memory byte for
// byte as it was before the frame.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "fixtures/synthetic_game_disc.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/staff_area.h"
#include "harness.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "text/staff_roll_text.h"

namespace {

using hq7::fuzz::require;

constexpr int kFrames = 4;

struct Machine {
  Machine()
      : runtime({}, disc.image().game_identity(disc.root()).product_code),
        host(
            hq7::runtime_engine(runtime), disc.image(), disc.environment(),
            [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<hq7::platform::AudioOutput>(); }),
        game(host, disc.root(), "di4", 7),
        start(game.guest().bytes().begin(), game.guest().bytes().end()),
        before(start.size()) {}

  hq7::fixtures::GameDiscFolder disc;
  hq7::SessionRuntime runtime;
  hq7::SessionHost host;
  hq7::ProjectGame game;
  std::vector<std::uint8_t> start;
  std::vector<std::uint8_t> before;
};

bool same_as(hq7::GuestRam& ram, const std::vector<std::uint8_t>& bytes) {
  return std::memcmp(ram.bytes().data(), bytes.data(), bytes.size()) == 0;
}

void expect_staff_message(const std::exception& error) {
  hq7::fuzz::expect_message(
      error,
      {"14DBA8 staff line outside its work area", "14DB68 staff temporary differs from source line",
       "14DB68 lacks the original staff line read", "136810 token exceeds its buffer",
       hq7::kStaffPacketExtentMessage, hq7::kUnboundCreditLineMessage, hq7::kCreditCursorMessage,
       hq7::kTooManyCreditFragmentsMessage},
      {"EE branch budget exhausted at 0x"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  if (size == 0 || size > hq7::StaffArea::kMaxTextSize) return 0;
  hq7::GuestRam& ram = machine.game.guest();
  std::memcpy(ram.bytes().data(), machine.start.data(), machine.start.size());
  hq7::install_staff_roll_text(ram, std::span(data, size), 0);
  machine.game.direct_credit_entry();
  require(ram.load32(hq7::StaffRollWords::kRunning) != 0, "the credits did not start the roll");
  hq7::SourceServices services;
  for (int frame = 0; frame < kFrames; ++frame) {
    std::memcpy(machine.before.data(), ram.bytes().data(), machine.before.size());
    try {
      hq7::GuestTransaction transaction(ram);
      const std::uint64_t end =
          hq7::staff_packet_extent(machine.runtime.dispatcher(), ram, &services);
      require(end == 0 || (end > hq7::kStaffPacketArea && end <= hq7::kStaffPacketAreaEnd),
              "packets ended outside the packet area");
      transaction.commit();
    } catch (const std::exception& error) {
      expect_staff_message(error);
      require(!ram.in_transaction(), "a refused frame left its transaction");
      require(same_as(ram, machine.before), "a refused frame changed guest memory");
      break;
    }
  }
  return 0;
}
