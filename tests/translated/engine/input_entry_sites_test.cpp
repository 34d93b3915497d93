#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_manager.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::RecordingStandIns;
using fixtures::StandInCall;
using fixtures::SyntheticManager;
using M = ManagerRecord;

constexpr std::uint32_t kManager = SyntheticManager::kManager;
constexpr std::uint32_t kInputEntry = 0x112F78;
constexpr std::uint32_t kPadRead = 0x15FEC8;
constexpr std::uint32_t kGate = 0x1173A8;
constexpr std::uint32_t kPadRequests = 0x15F800;
constexpr std::uint32_t kModalInput = 0x121760;

// The gate and the modal objects' input routine, where the input entry calls them from.
struct Call {
  std::uint32_t target, a0, return_address;
  bool operator==(const Call&) const = default;
};

class InputEntrySitesTest : public testing::Test {
 protected:
  InputEntrySitesTest() {
    register_manager(machine_.table);
    for (const std::uint32_t callee : {kPadRead, kGate, kPadRequests, kModalInput}) {
      stand_ins_.add(machine_.table, callee);
    }
    // The build comes first, so the three modal words stored below stand whatever it leaves there.
    SyntheticManager::build(machine_.ram);
    machine_.ram.store32(kManager + M::kModalObjectFirst, 0x361A00);
    machine_.ram.store32(kManager + M::kIntervalSelector, 0x361A40);
    machine_.ram.store32(kManager + M::kModalObjectLast, 0x361A80);
  }
  std::vector<Call> run() {
    stand_ins_.clear_log();
    NestedGuestCall(machine_.dispatcher(), machine_.ram, kInputEntry, kManager, 0, 0, 0, nullptr);
    std::vector<Call> calls;
    for (const StandInCall& c : stand_ins_.calls()) calls.push_back({c.target, c.a0, c.ra});
    return calls;
  }

  GuestMachine machine_;
  RecordingStandIns stand_ins_{machine_.ram};
};

TEST_F(InputEntrySitesTest, ReadsThePadThenAsksTheGateThenTheModalObjectsInOrder) {
  // With 0 from the first two objects the routine goes on to the third.
  stand_ins_.script(kModalInput, {0, 0, 1});
  std::vector<Call> calls = run();
  ASSERT_FALSE(calls.empty());
  // The pad read's a0 is left open: overwriting it makes the comparison pin just its target and
  // return address.
  calls.front().a0 = 0;
  EXPECT_EQ(calls, (std::vector<Call>{{kPadRead, 0, 0x112F98},
                                      {kGate, SyntheticManager::kReadbackContext, 0x112FA0},
                                      {kModalInput, 0x361A00, 0x112FCC},
                                      {kModalInput, 0x361A40, 0x112FE4},
                                      {kModalInput, 0x361A80, 0x112FF4}}));
}

TEST_F(InputEntrySitesTest, AnOpenedReadbackConsumesTheInput) {
  stand_ins_.script(kGate, {1});
  std::vector<Call> calls = run();
  // Pad read, gate and kPadRequests make three, so the exact count also shows that no modal object
  // was asked.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].return_address, 0x112FA0u);
  EXPECT_EQ(calls[2].target, kPadRequests);
  EXPECT_EQ(calls[2].return_address, 0x112FB0u);
}

}  // namespace
}  // namespace hq7
