/*
 * Checks that MediaServers connects guest calls to native media code once it is registered, and
 * that calls are refused by name before that. Registration fills two places: the registry that the
 * router consults for commands and servers, and the hooks that the dispatcher's native services
 * use. Tests enter through route for the first path and through call for the second. Both paths
 * share one guest machine, whose router and native service pointers lead to members of the
 * fixture.
 */
#include "media/media_servers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_media_backend.h"
#include "fixtures/scripted_media_services.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "media/sab_player.h"
#include "media/sound_command_queue.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::write_guest_text;

constexpr std::uint32_t kName = 0x301000;

// The scene service the completion's tail jumps to; nothing of its own here.
std::uint64_t stand_in_scene_service(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// The registry is declared before the router, which is constructed from it. The constructor
// registers no media, so a test that wants the servers has to call register_media first.
class MediaServersTest : public ::testing::Test {
 protected:
  MediaServersTest() : router_(registry_) {
    machine_.parts.router = &router_;
    machine_.table.add(0x138B30, stand_in_scene_service);
    services_record_.media_backend = &backend_;
    services_record_.image_services = &media_services_;
    media_services_.members = {{"GRA/a.png", 4000}};
    media_services_.looping = {1200};
  }

  void register_media() {
    servers_.register_in(registry_);
    // The hooks are filled before the native services are built from them, and only then does the
    // machine get the pointer.
    servers_.register_in(hooks_);
    native_ = DispatcherNativeServices(hooks_);
    machine_.parts.native_services = &native_;
  }
  std::uint64_t route(std::uint32_t target, std::uint32_t a0 = 0) {
    // The routed call runs inside a transaction and is committed only when it returns. If it
    // throws, as the refusal tests expect, the commit is not reached.
    GuestTransaction transaction(machine_.ram);
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const std::uint64_t v0 = router_.call(dispatcher, machine_.ram, target, a0, 0, 0, 0, nullptr);
    transaction.commit();
    return v0;
  }
  // One dispatcher call of target from site with a0.
  std::uint64_t call(std::uint32_t target, std::uint32_t site, std::uint32_t a0 = 0) {
    HandRun run(machine_);
    // The hooks find the backend and the media services through this record, so it is set before
    // the call. The result is whatever the call leaves in v0.
    run.memory.services = &services_record_;
    run.context.set_w(kA0, a0);
    run.call(target, site);
    return run.context.r(kV0);
  }

  GuestMachine machine_;
  MediaServers servers_;
  NativeServiceHooks hooks_;
  DispatcherNativeServices native_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  fixtures::RecordingMediaBackend backend_;
  fixtures::ScriptedMediaServices media_services_;
  SourceServices services_record_;
};

TEST_F(MediaServersTest, UnregisteredMediaIsRefusedByName) {
  // Native services without any hooks are installed, so the sa_play refusal below is about the
  // missing hook and not about missing services.
  machine_.parts.native_services = &native_;
  EXPECT_EQ(message_of([&] { route(0x137578); }), "Unrecovered source function 0x00137578");
  EXPECT_EQ(message_of([&] { route(0x1397B0); }),
            "Unregistered native server dispatch_sab_function for source function 0x001397b0");
  EXPECT_EQ(message_of([&] { route(0x13D048); }),
            "Unregistered native server clear_display_fields for source function 0x0013d048");
  write_guest_text(machine_.ram, kName, "SANM/walk");
  EXPECT_EQ(message_of([&] { call(0x1456F8, 0x13AE2C, kName); }),
            "No native service registered for sa_play");
}

TEST_F(MediaServersTest, RegistersTheFamilyTheServersAndTheHooks) {
  register_media();
  EXPECT_EQ(registry_.family(FamilySlot::kMediaCommand), &servers_.media_commands);
  EXPECT_EQ(registry_.server(ServerSlot::kDispatchSabFunction), &servers_.sab_functions);
  EXPECT_EQ(registry_.server(ServerSlot::kClearDisplayFields), &servers_.clear_display_fields);
  EXPECT_EQ(hooks_.media, &servers_.hooks);
  EXPECT_EQ(hooks_.sound_packets, &servers_.sound_packets);
  // Through the router: a media command and a SAB routine.
  EXPECT_EQ(route(0x137568), 0u);
  // Here an empty message means that the SAB routine ran without a refusal, unlike in the
  // unregistered test.
  EXPECT_EQ(message_of([&] { route(SabRoutine::kRunQueue, kGameSabPlayer); }), "");
}

TEST_F(MediaServersTest, HooksReachTheBackendAndTheMediaServices) {
  register_media();
  write_guest_text(machine_.ram, kName, "GRA/a.png");
  EXPECT_EQ(call(0x145958, 0x145000, kName), 4000u);
  // The leading zeros do not matter: the text is taken as 1200, which is scripted as looping. 1201
  // is not and gives 0.
  write_guest_text(machine_.ram, kName, "001200");
  EXPECT_EQ(call(0x1D2EE4, 0x1B15CC, kName), 1u);
  write_guest_text(machine_.ram, kName, "001201");
  EXPECT_EQ(call(0x1D2EE4, 0x1B15CC, kName), 0u);
  call(0x138B30, 0x1356F4);
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"check"}));
  // The sound command packets: one taken and submitted inside a transaction.
  EXPECT_EQ(message_of([&] { call(0x1B0670, 0x1B0000); }),
            "Sound packet production requires a guest transaction");
  // The same call succeeds once a transaction is open. It is not committed, so the count below is
  // read while the transaction is still in progress.
  GuestTransaction transaction(machine_.ram);
  EXPECT_EQ(call(0x1B0670, 0x1B0000, 13), SoundCommandQueue::packet(0));
  call(0x1B06F8, 0x1B0000, SoundCommandQueue::packet(0));
  EXPECT_EQ(machine_.ram.load32(SoundCommandQueue::kCount), 1u);
}

}  // namespace
}  // namespace hq7
