#include "guest/native_services.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/choice_input.h"
#include "guest/guest_access.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::RecordingRouter;

constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kChoice = 0x301000;
constexpr std::uint32_t kMask = 0x250000;
constexpr std::uint32_t kCallerSite = 0x101000;

std::uint32_t float_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The pad read: stores the mask held at 0x250100 into a0.
std::uint64_t stand_in_pad_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), g.load16(0x250100));
  ctx.set_w(kV0, 1);
  return g.ret();
}

class DispatcherNativeServicesTest : public ::testing::Test {
 protected:
  DispatcherNativeServicesTest() {
    machine_.parts.native_services = &services_;
    machine_.parts.router = &router_;
    machine_.table.add(0x15FE30, stand_in_pad_read);
    machine_.ram.store32(kManagerAddressWord, kManager);
    machine_.ram.store32(kPadRecords, 1);
    source_services_.input = &input_;
  }

  // One call of target from site with the given a0 and a1; returns the run's v0.
  std::uint64_t call(std::uint32_t target, std::uint32_t site, std::uint32_t a0 = 0,
                     std::uint32_t a1 = 0, std::uint32_t card_thread = 0) {
    HandRun run(machine_);
    run.memory.services = &source_services_;
    run.memory.card_thread = card_thread;
    run.context.set_w(kA0, a0);
    run.context.set_w(kA1, a1);
    run.context.fpr[12] = f12_;
    run.context.fpr[13] = f13_;
    run.call(target, site);
    return run.context.r(kV0);
  }
  std::uint32_t word(std::uint32_t address) { return machine_.ram.load32(address); }

  GuestMachine machine_;
  DispatcherNativeServices services_;
  RecordingRouter router_;
  SourceServices source_services_;
  ChoiceInput input_;
  std::uint32_t f12_ = 0;
  std::uint32_t f13_ = 0;
};

TEST_F(DispatcherNativeServicesTest, VolumeStepScalesToOneHundredTwentyEight) {
  struct Case {
    float f12, f13;
    std::uint32_t stored;
  };
  for (const Case c : {Case{2.0f, 1.0f, 64}, Case{2.0f, 3.0f, 128}, Case{2.0f, -1.0f, 0},
                       Case{3.0f, 1.0f, 43}, Case{256.0f, 1.0f, 0}, Case{256.0f, 3.0f, 2}}) {
    f12_ = float_bits(c.f12);
    f13_ = float_bits(c.f13);
    EXPECT_EQ(call(0x19E3E8, kCallerSite, 0x80000001), 0xFFFFFFFF80000001u);
    EXPECT_EQ(word(0x20EA0C), c.stored) << c.f12 << " " << c.f13;
  }
}

TEST_F(DispatcherNativeServicesTest, KernelAndStaffServicesCheckTheirCallers) {
  struct Case {
    const char* name;
    std::uint32_t target;
    std::uint32_t site;
    std::uint32_t a0;
    std::uint32_t a1;
    std::uint32_t card_thread;
    const char* message;
  };
  machine_.ram.store32(kStaffRoll + 8, 3);
  machine_.ram.store32(kStaffRoll, 100);
  const std::vector<Case> cases = {
      {"sound wake", 0x1B5190, 0x140350, 0, 0, 0, ""},
      {"sound wake elsewhere", 0x1B5190, 0x140354, 0, 0, 0, "Unknown sound worker wake call"},
      {"card wake elsewhere", 0x1B5280, 0x103280, 0, 0, 0, "Unbound memory-card semaphore site"},
      {"flush mode", 0x1B54E0, kCallerSite, 1, 0, 0, "Unsupported card FlushCache mode"},
      {"thread lookup", 0x152848, kCallerSite, 5, 0, 0, "Thread lookup without native card task"},
      {"priority caller", 0x1B50F0, 0x104710, 0, 19, 0x103640,
       "Unbound ChangeThreadPriority caller"},
      {"staff class", 0x151EE0, 0x14D700, 100, 8, 0, "Unexpected staff allocator class"},
      {"staff story", 0x145980, 0x14D700, 0x250200, 0, 0, "Unbound staff roll ISO request"},
      {"staff free", 0x151F10, 0x14D700, 0x19B4804, 0, 0, "Unowned staff allocation"},
      {"glyph fade site", 0x16B8A0, kCallerSite, 0, 0, 0, "Unknown glyph fade calling convention"},
      {"sa_play site", 0x1456F8, kCallerSite, 0x250200, 0, 0, "Unknown ISO request at 1456F8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { call(c.target, c.site, c.a0, c.a1, c.card_thread); }), c.message)
        << c.name;
  }
}

TEST_F(DispatcherNativeServicesTest, InPlaceServicesAnswerFromGuestMemory) {
  GuestRam& ram = machine_.ram;
  call(0x1B5280, 0x10327C);
  EXPECT_EQ(word(kCardWakeWordB), 1u);
  ram.store32(kCardWakeWordA, 1);
  call(0x1B52B0, 0x104B08);
  EXPECT_EQ(word(kCardWakeWordA), 0u);

  ram.store32(kThreadRecords + 16 * 3, 0x77);
  EXPECT_EQ(call(0x152848, kCallerSite, 0x77, 0, 0x103CA0), kThreadRecords + 48u);
  EXPECT_EQ(call(0x152848, kCallerSite, 0x78, 0, 0x103CA0), 0u);

  ram.store32(0x235C20, 0x44);
  ram.store32(0x1357C04, 7);
  EXPECT_EQ(call(0x1B50F0, 0x104728, 0x44, 25, 0x103CA0), 7u);
  EXPECT_EQ(word(0x1357C04), 25u);

  // The pad's repeat read while something owns the input: no buttons.
  ram.store32(kInputOwnerWord, 1);
  ram.store16(kMask, 0xFFFF);
  EXPECT_EQ(call(0x15FF88, kCallerSite, kMask), 0u);
  EXPECT_EQ(ram.load16(kMask), 0u);
  ram.store32(kInputOwnerWord, 0);
  EXPECT_EQ(message_of([&] { call(0x15FF88, kCallerSite, kMask); }),
            "No native service registered for step_pad_repeat");

  // The panel's resident-file search at 0x14D314 finds nothing resident.
  EXPECT_EQ(call(0x145980, 0x14D314, 0x22C4A8), 0u);

  // Staff-roll files of the story's index.
  ram.store32(kStaffRoll, 100);
  ram.store32(kStaffRoll + 4, 2);
  ram.store32(kStaffRoll + 8, 1);
  const std::string name = "edit0:STFROLL/vi4v_stf.txt";
  for (std::uint32_t i = 0; i <= name.size(); ++i) {
    ram.store8(0x250200 + i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  }
  EXPECT_EQ(call(0x145980, 0x14D700, 0x250200), 2u);
  EXPECT_EQ(call(0x1458C0, 0x14D700, 0x250200), 100u);
  EXPECT_EQ(call(0x1456F8, 0x14D700, 0x250200), 0x19B2000u);
}

TEST_F(DispatcherNativeServicesTest, EarlyServices) {
  GuestRam& ram = machine_.ram;
  // Sound status without a worker.
  EXPECT_EQ(call(0x195A80, kCallerSite), 5u);
  // With one: both semaphore calls go to the router, then the worker's status word.
  ram.store32(0x237E78, 0x260000);
  ram.store32(0x260000 + 0x4B4, 0xFFFFFFFE);
  EXPECT_EQ(call(0x195A80, kCallerSite), 0xFFFFFFFFFFFFFFFEu);
  ASSERT_EQ(router_.calls.size(), 2u);
  EXPECT_EQ(router_.calls[0].target, 0x1536A8u);
  EXPECT_EQ(router_.calls[1].target, 0x153A70u);
  EXPECT_EQ(router_.calls[1].a0, 0x260440u);

  ram.store32(0x250000 + 40, 9);
  call(0x17A1A8, 0x17A0B4, 0x250000);
  EXPECT_EQ(word(0x250000 + 40), 0u);

  // Always-routed targets go to the router from a run that does not route.
  router_.handler = [](const GuestCallDispatcher&, GuestRam&, const RecordingRouter::Call& c) {
    return c.a0 + 1u;
  };
  EXPECT_EQ(call(0x10FB38, kCallerSite, 41), 42u);
  EXPECT_TRUE(DispatcherNativeServices::is_always_routed(0x204A68));
  EXPECT_FALSE(DispatcherNativeServices::is_always_routed(0x204A6C));
}

TEST_F(DispatcherNativeServicesTest, IntervalWidgetAllocationChecksItsAbi) {
  GuestRam& ram = machine_.ram;
  constexpr std::uint32_t kPool = 0x270000;
  ram.store32(0x2388BC, kPool);
  const std::uint32_t record = kPool + 0x630 + 48;
  ram.store32(record + 8, 4);
  source_services_.task_heap = kEffectTaskHeap;
  HandRun run(machine_);
  run.memory.services = &source_services_;
  const auto set_abi = [&](std::uint32_t t0) {
    run.context.set_w(17, record);
    run.context.set_w(kA0, 0x10);
    run.context.set_w(kA1, 0x22F150);
    run.context.set_w(kA2, 0xDB);
    run.context.set_w(kA3, 0);
    run.context.set_w(kT0, t0);
  };
  set_abi(13);
  run.call(0x17A560, 0x18981C);
  EXPECT_EQ(run.context.w(kV0), kEffectTaskHeap + 16 + 0x3400);
  set_abi(12);
  EXPECT_EQ(message_of([&] { run.call(0x17A560, 0x18981C); }),
            "Unexpected 1897B8/189DE8 interval widget allocation");
}

TEST_F(DispatcherNativeServicesTest, PointerInputAtTheChoiceAndMenuPadReads) {
  GuestRam& ram = machine_.ram;
  ram.store32(kManager + 8, kChoice);
  ram.store32(kChoice + 4, 5);
  ram.store32(kChoice + 0x168, 1);

  struct Case {
    const char* name;
    std::uint32_t site;
    std::int32_t index;
    bool click;
    std::uint16_t read;
    std::uint16_t stored;
  };
  const std::vector<Case> cases = {
      {"click on nothing confirms", 0x11E780, -1, true, 0x0004, 0x2004},
      {"click beside the cursor", 0x11E780, 3, true, 0x0004, 0x0004},
      {"click on the cursor", 0x11E780, 1, true, 0x0004, 0x2004},
      {"no click", 0x11E780, 1, false, 0x0004, 0x0004},
      {"pointer below the cursor", 0x118D54, 3, false, 0x8051, 0x0041},
      {"pointer above the cursor", 0x118D54, 0, false, 0x0040, 0x0010},
      {"pointer on the cursor", 0x118D54, 1, false, 0x0050, 0x0000},
      {"pointer outside the list", 0x118D54, 5, false, 0x0050, 0x0050},
  };
  for (const Case& c : cases) {
    input_.choice_index = c.index;
    input_.choice_click = c.click;
    ram.store16(0x250100, c.read);
    call(0x15FE30, c.site, kMask);
    EXPECT_EQ(ram.load16(kMask), c.stored) << c.name;
  }

  // An eleven-option list ignores the pointer's position.
  ram.store32(kChoice + 4, 11);
  input_.choice_index = 3;
  ram.store16(0x250100, 0x0050);
  call(0x15FE30, 0x118D54, kMask);
  EXPECT_EQ(ram.load16(kMask), 0x0050);

  // The chapter menu takes the option under the pointer as column and row.
  ram.store32(0x2381A0, 30);
  input_.menu_index = 23;
  input_.menu_click = true;
  ram.store16(0x250100, 0);
  call(0x15FE30, 0x1ABB70, kMask);
  EXPECT_EQ(word(0x2381A8), 3u);
  EXPECT_EQ(word(0x2381AC), 2u);
  EXPECT_EQ(ram.load16(kMask), 0x2000);
}

}  // namespace
}  // namespace hq7
