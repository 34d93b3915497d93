/*
 * Checks how the registration routines and the script data transfer behave with and without an
 * open guest transaction. The fixture seeds guest memory with save codes, hook words and a name,
 * and routes hook calls to a host that records their arguments. One test expects a refusal, with
 * memory unchanged and no hook reached, when no transaction is open. The other runs three
 * registrations inside a transaction, then lets it end and expects the guest side undone while the
 * recorded calls remain.
 */
#include "script/registration_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/translation_kit.h"
#include "script/choice_services.h"
#include "script/progress_registry.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::write_guest_text;
using R = ProgressRegistry;

constexpr std::uint32_t kHookTarget = 0x140200;
constexpr std::uint32_t kCode = 0x20F000;
constexpr std::uint32_t kName = 0x210000;

// Stands in the call table at 0x1FDF50. It compares up to kA2 bytes and leaves 0 in kV0 for a
// match, 1 for a difference, without telling which side is greater. "AB07" against "AB" gives 0
// with a count of 2, but 1 with a count of 3, where '0' meets the terminator.
std::uint64_t compare_prefix(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 0);
  for (std::uint32_t i = 0; i < ctx.w(kA2); ++i) {
    const std::uint8_t a = g.load8(ctx.w(kA0) + i);
    if (a != g.load8(ctx.w(kA1) + i)) {
      ctx.set_w(kV0, 1);
      break;
    }
    // The two bytes are equal here, so a zero ends both strings; going on would compare whatever
    // lies behind them.
    if (a == 0) break;
  }
  return g.ret();
}

class RecordingHost final : public ChoiceServices {
 public:
  bool accepts(std::uint32_t address) override { return address == kHookTarget; }
  // Copies the arguments out through the call's pointer, so the tests can compare them after the
  // call has returned.
  std::uint64_t invoke(GuestRam&, std::uint32_t, const ChoiceHookCall* call) override {
    calls.emplace_back(call->arguments, call->arguments + call->count);
    return 0;
  }
  bool supports(int) override { return false; }
  bool query_renderer() override { return false; }

  std::vector<std::vector<std::uint64_t>> calls;
};

class RegistrationCallsTest : public testing::Test {
 protected:
  RegistrationCallsTest() : native_(NativeServiceHooks{&hooks_}) {
    register_progress_registry(machine_.table);
    machine_.table.add(0x1FDF50, compare_prefix);
    machine_.parts.native_services = &native_;
    write_guest_text(ram(), kCode, "AB");
    // The table entries share one text, so a lookup finds "AB" whichever index it uses.
    for (std::uint32_t i = 0; i < R::kSaveCodeCount; ++i) {
      ram().store32(R::kSaveCodeTable + 4 * i, kCode);
    }
    for (std::uint32_t hook : {R::kPageHook, R::kChoiceHook, R::kProgressHook}) {
      ram().store32(hook, kHookTarget);
    }
    write_guest_text(ram(), kName, "AB07");
    outer_.choice_services = &host_;
  }

  GuestRam& ram() { return machine_.ram; }

  GuestMachine machine_;
  // Declared ahead of native_, which is given its address, so it is built first and destroyed
  // last.
  ChoiceServicesHooks hooks_;
  DispatcherNativeServices native_;
  RecordingHost host_;
  SourceServices outer_;
};

TEST_F(RegistrationCallsTest, RefusedOutsideTheCallersTransaction) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  PageSourceCallbacks callbacks(&outer_);
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { run_register_progress(dispatcher, ram(), kName, &callbacks); },
       "Progress registration requires caller transaction"},
      {[&] { run_register_choice(dispatcher, ram(), kName, 0, &callbacks); },
       "Choice registration requires caller transaction"},
      {[&] { run_register_page(dispatcher, ram(), kName, 0, &callbacks); },
       "Page registration requires caller transaction"},
      {[&] { run_script_data_transfer(dispatcher, ram(), 0, 0, 0, 0, &callbacks); },
       "choice transfer requires caller transaction"},
  };
  // No transaction is open here, so each action has to end in its own message.
  for (const auto& [action, message] : cases) EXPECT_EQ(message_of(action), message);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(RegistrationCallsTest, RunTheRoutineInsideTheCallersTransaction) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  PageSourceCallbacks callbacks(&outer_);
  {
    // Nothing commits this transaction, so leaving the block restores guest memory.
    GuestTransaction transaction(ram());
    EXPECT_EQ(run_register_progress(dispatcher, ram(), kName, &callbacks), 1u);
    EXPECT_EQ(read_guest_text(ram(), R::kRecordedName), "AB07");
    EXPECT_EQ(read_guest_text(ram(), R::kCurrentName), "");
    EXPECT_EQ(run_register_page(dispatcher, ram(), kName, 5, &callbacks), 1u);
    EXPECT_EQ(read_guest_text(ram(), R::kCurrentName), "AB07");
    EXPECT_EQ(run_register_choice(dispatcher, ram(), kName, 6, &callbacks), 1u);
    // The caller's rollback undoes the registrations.
  }
  EXPECT_EQ(read_guest_text(ram(), R::kRecordedName), "");
  EXPECT_EQ(read_guest_text(ram(), R::kCurrentName), "");
  // The recorded calls live outside guest memory and survive the rollback: the progress hook gets
  // the name alone, the page and choice hooks the name and the number.
  EXPECT_EQ(host_.calls,
            (std::vector<std::vector<std::uint64_t>>{{kName}, {kName, 5}, {kName, 6}}));
}

}  // namespace
}  // namespace hq7
