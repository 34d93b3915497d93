#pragma once

// The dispatcher's native services: the fixed catalogue of game routines, keyed by target and
// often by call site, that native code serves or takes part in around the calls of translated
// code. The guest core serves what it owns itself; services that belong to the subsystems above
// it are reached through the hook interfaces below, which those subsystems implement and pass
// in. A hook that is not given serves nothing: the call takes its ordinary way, or, where the
// game can only be served natively, fails naming the missing service.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "guest/guest_ram.h"
#include "guest/native_call_services.h"
#include "guest/source_services.h"

namespace hq7 {

// The hooks of the text, panel and menu subsystem, one interface per owner, so that each is
// given once its owner is built and the others keep failing by name.

// The full-screen panels: the panel state, the resident panel files, the panel texture transfer
// and the panel sprite packets.
class PanelHooks {
 public:
  virtual ~PanelHooks() = default;
  virtual bool panel_state_active(GuestRam& ram) = 0;
  virtual std::int32_t serve_resident_panel_file(GuestRam& ram, SourceServices* services,
                                                 std::uint32_t routine, std::uint32_t a0,
                                                 std::uint32_t a1, std::uint32_t a2,
                                                 std::uint32_t a3) = 0;
  virtual void transfer_panel_texture(GuestRam& ram, std::uint32_t a1, std::uint32_t a3,
                                      std::uint32_t t1, std::uint32_t t2) = 0;
  virtual void build_panel_sprite_packet(GuestRam& ram, std::uint32_t packet,
                                         std::uint32_t slot) = 0;
};

// The name entry's routines and its editor task. A routine runs its nested and routed calls
// through the calling dispatcher.
class NameInputHooks {
 public:
  virtual ~NameInputHooks() = default;
  virtual std::uint64_t run_name_input_entry(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                             std::uint32_t routine, std::uint32_t a0,
                                             std::uint64_t a1, SourceServices* services) = 0;
  virtual std::uint32_t allocate_name_editor_task(GuestRam& ram, std::uint32_t record,
                                                  std::uint32_t size) = 0;
};

// The staff roll's credit lines: the row the line went to, its offset in the staff text, the x
// cursor the game placed it at, whether it continues the row and whether it carries an
// alignment of its own.
class StaffRollHooks {
 public:
  virtual ~StaffRollHooks() = default;
  virtual void place_credit_line(GuestRam& ram, std::uint32_t row, std::uint32_t text_offset,
                                 std::uint32_t cursor, bool continued, bool aligned) = 0;
};

// The game's repeat-filtered pad query.
class PadRepeatHooks {
 public:
  virtual ~PadRepeatHooks() = default;
  virtual std::uint16_t step_pad_repeat(GuestRam& ram) = 0;
};

// Media, movies and sound. The services record's media pointers are opaque to the guest core;
// the media subsystem's hooks read them.
class MediaHooks {
 public:
  virtual ~MediaHooks() = default;
  // The scene backend's completed-descriptor check at 0x1356F4 (the services record has a
  // media backend).
  virtual void check_completed_descriptor(GuestRam& ram, const SourceServices& services,
                                          std::uint32_t target) = 0;
  // The size of the verified disc member bound to name (the services record has image
  // services).
  virtual std::int32_t resolve_source_member(const SourceServices& services,
                                             const std::string& name) = 0;
  virtual bool is_looping_se(const SourceServices& services, std::uint32_t number) = 0;
  virtual std::int32_t sa_play(GuestRam& ram, std::uint32_t file_name) = 0;
};

// The sound command queues' packets, given apart from the other media hooks.
class SoundPacketHooks {
 public:
  virtual ~SoundPacketHooks() = default;
  virtual std::uint32_t take_sound_command_packet(GuestRam& ram, std::uint32_t queue) = 0;
  virtual void submit_sound_packet(GuestRam& ram, std::uint32_t packet) = 0;
};

// The six ScenePack effect commands on the scene object S.
class EffectHooks {
 public:
  virtual ~EffectHooks() = default;
  virtual void effect_on(GuestRam& ram, std::uint32_t scene, std::uint32_t a0, std::uint64_t a1,
                         SourceServices* services) = 0;
  virtual void effect_change(GuestRam& ram, std::uint32_t scene, std::uint32_t a0,
                             std::uint64_t a1) = 0;
  virtual void effect_off(GuestRam& ram, std::uint32_t scene, std::uint32_t a0,
                          std::uint64_t a1) = 0;
  virtual std::uint8_t effect_busy(GuestRam& ram, std::uint32_t scene, std::uint32_t a0) = 0;
  virtual std::uint8_t effect_slot_running(GuestRam& ram, std::uint32_t scene,
                                           std::uint32_t record) = 0;
  virtual void stop_all_scene_effects(GuestRam& ram, std::uint32_t scene) = 0;
};

// The memory-card library and formatted-print routines of the persistence subsystem: true when
// it served the target (v0 set).
class CardPathHooks {
 public:
  virtual ~CardPathHooks() = default;
  // token is the caller's run, through which an entry reaches the game routines it runs.
  virtual bool call(GuestMemory& memory, CallerToken token, std::uint32_t target,
                    GuestContext& context) = 0;
};

// The page, choice and progress callbacks of the registration routines, answered through the
// services record's ChoiceServices.
class ChoiceCallbackHooks {
 public:
  virtual ~ChoiceCallbackHooks() = default;
  virtual bool accepts(const SourceServices& services, std::uint32_t callback) = 0;
  // block holds the call's a0 and a1; mode 1 for a progress callback, 2 for a page or choice.
  virtual std::uint64_t invoke(GuestRam& ram, const SourceServices& services,
                               std::uint32_t callback, const std::array<std::uint64_t, 2>& block,
                               std::uint32_t mode) = 0;
};

struct NativeServiceHooks {
  ChoiceCallbackHooks* choice_callbacks = nullptr;
  PanelHooks* panels = nullptr;
  NameInputHooks* name_input = nullptr;
  StaffRollHooks* staff_roll = nullptr;
  PadRepeatHooks* pad_repeat = nullptr;
  MediaHooks* media = nullptr;
  SoundPacketHooks* sound_packets = nullptr;
  EffectHooks* effects = nullptr;
  CardPathHooks* card_paths = nullptr;
};

// The message of a native service whose hook is not given.
inline constexpr char kMissingNativeServiceMessage[] = "No native service registered for ";
// std::runtime_error kMissingNativeServiceMessage + service.
[[noreturn]] void raise_missing_native_service(std::string_view service);

class DispatcherNativeServices final : public NativeCallServices {
 public:
  explicit DispatcherNativeServices(NativeServiceHooks hooks = {}) : hooks_(hooks) {}

  bool serve_early(DispatchedCall& call) override;
  bool before_translation(DispatchedCall& call, TranslatedFunction translation) override;
  void after_translation(DispatchedCall& call) override;
  bool serve_in_place(DispatchedCall& call) override;

  // The 67 targets that go to the router from any run, nested or not.
  static bool is_always_routed(std::uint32_t target);

 private:
  NativeServiceHooks hooks_;
};

}  // namespace hq7
