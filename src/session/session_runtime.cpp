#include "session/session_runtime.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "effects/effect_servers.h"
#include "effects/generated/generated_effect_routines.h"
#include "guest/guest_core_families.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/native_services.h"
#include "media/media_servers.h"
#include "persist/card_path_formatter.h"
#include "persist/original_save_writer.h"
#include "script/choice_services.h"
#include "script/script_families.h"
#include "session/menu_sound_services.h"
#include "session/session_input_hooks.h"
#include "text/actor_panel_routines.h"
#include "text/name_input_entries.h"
#include "text/pad_repeat.h"
#include "text/panel_files.h"
#include "text/staff_roll_text.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"
#include "text/text_servers.h"
#include "translated/actors/actors_module.h"
#include "translated/engine/engine_module.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"
#include "translated/scenes/scenes_module.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

// Every translated module of the game, and the resume points of the routines the card worker
// threads run.
void register_translated_modules(TranslatedFunctionTable& table,
                                 CardThreadResumePoints& resume_points) {
  // Modules that are also given resume_points can record there where a card thread picks up a
  // routine again. A new module whose routines run on those threads needs the two-argument form.
  register_manager(table);
  register_screen_task(table);
  register_text_format(table);
  register_script_data(table);
  register_progress_registry(table);
  register_text_commands(table);
  register_page_commands(table);

  register_system_menu_screen(table);
  register_settings_page(table);
  register_ending_list_screen(table);
  register_chapter_screen(table);
  register_time_chart_marks(table);
  register_guest_c_library(table);
  register_save_section_readers(table, resume_points);
  register_guest_number_parsing(table);
  register_card_screen_fade(table);
  register_card_screen_dialog(table);
  register_card_port_table(table);
  register_card_screen_steps(table);
  register_card_screen_preparation(table);
  register_chapter_save_screen(table);
  register_card_slot_list(table);
  register_card_menu_screens(table);
  register_time_chart_layout(table);

  register_script_variable_routines(table);
  register_scene_pack_lookups(table);
  register_system_record_step(table);
  register_save_record_builder(table, resume_points);
  register_save_header_words(table, resume_points);
  register_card_request_routines(table, resume_points);
  register_card_slot_table_reading(table, resume_points);
  register_card_port_refresh(table, resume_points);
  register_card_worker_b(table, resume_points);
  register_card_library_members(table, resume_points);
  register_card_port_scan(table, resume_points);
  register_title_actions(table);
  register_save_area_forwarders(table);
  register_card_worker_a(table, resume_points);
  register_card_request_channel(table);
  register_save_request_builders(table);
  register_save_record_restore(table, resume_points);
  register_card_icon_builders(table);

  register_pad_library(table);
  register_effect_task_routines(table);
  register_interval_widget(table);
  register_game_state_routines(table);
  register_scene_routines(table);
  register_sound_worker(table);
  register_sound_output_driver(table);
  register_cue_routines(table);
  register_queue_walk(table);
  register_texture_upload(table);

  register_font_object_module(table);
  register_pen_routines(table);
  register_glyph_list_routines(table);
  register_glyph_pool_routines(table);
  register_text_layout_module(table);
  register_object_classes(table);
  register_frame_tasks(table);
  register_cursor_sprites(table);

  register_readback(table);
  register_choice_building(table);
  register_panel_state_manager(table);
  register_panel_selection(table);
  register_culprit_panel(table);
  register_memory_panel(table);
  register_script_call_frame(table);
  register_panel_records(table);
  register_readback_view(table);
  register_display_routines(table);
  register_model_routines(table);
  register_name_entry_effects(table);
  register_panel_callbacks(table);
  register_panel_controller(table);
  register_name_input_routines(table);
  register_staff_roll(table);
  register_pointer_hot_spots(table);
}

// Adds every entry of product that table has no entry for.
void fill_from(TranslatedFunctionTable& table, const TranslatedFunctionTable& product) {
  product.for_each([&table](std::uint32_t entry, TranslatedFunction function) {
    if (table.find(entry) == nullptr) table.add(entry, function);
  });
}

// Registers each family and server of product in the slots registry leaves empty.
void fill_from(ReplacementFamilyRegistry& registry, const ReplacementFamilyRegistry& product) {
  // Walks the slots by number, so the slot values must run from 0 up to the count without gaps. A
  // slot that product leaves empty stays empty unless registry has filled it.
  for (std::size_t i = 0; i < kFamilySlotCount; ++i) {
    const auto slot = static_cast<FamilySlot>(i);
    ReplacementFamily* const family = product.family(slot);
    if (family != nullptr && registry.family(slot) == nullptr) registry.add(slot, *family);
  }
  // The same rule for servers, which have their own slot numbers and count.
  for (std::size_t i = 0; i < kServerSlotCount; ++i) {
    const auto slot = static_cast<ServerSlot>(i);
    SourceCallServer* const server = product.server(slot);
    if (server != nullptr && registry.server(slot) == nullptr) registry.set_server(slot, *server);
  }
}

}  // namespace

// Members are built in the order they are declared and destroyed in reverse, and many initializers
// take the address of an earlier member. Moving a member above one it points to would hand out a
// part that is not built yet. The struct is allocated once and stays in place, so these addresses
// hold for the runtime's whole life.
struct SessionRuntime::Parts {
  // An empty product code means no card path formatter at all, and native_hooks then passes a null
  // card_paths.
  explicit Parts(const std::string& card_product_code)
      : card_paths(card_product_code.empty()
                       ? std::nullopt
                       : std::optional<CardPathFormatter>(std::in_place, card_product_code)) {}

  // The native services' hooks.
  NativeServiceHooks native_hooks() {
    // Runs while Parts is still being built, from the initializer of native_services, so each
    // member used here must be declared above that one. Media and effects start as null and get at
    // the hooks through their own register_in calls.
    NativeServiceHooks hooks{
        .choice_callbacks = &choice_callbacks,
        .panels = &panel_files,
        .name_input = &name_input,
        .staff_roll = &staff_roll,
        .pad_repeat = &pad_repeat,
        .media = nullptr,
        .effects = nullptr,
        .card_paths = card_paths ? &*card_paths : nullptr,
    };
    media.register_in(hooks);
    effects.register_in(hooks);
    return hooks;
  }

  // Every family and server that exists; the checkpoint header asks the chart ports for the time
  // chart's position.
  void register_families(ReplacementFamilyRegistry& into) {
    core.register_in(into);
    script.register_in(into);
    text.register_in(into);
    save_writer.register_in(into);
    save_module.register_in(into);
    media.register_in(into);
    effects.register_in(into);
    into.add(FamilySlot::kManagerOps, manager_ops);
    into.add(FamilySlot::kManagerInputEntries, input_entries);
    into.add(FamilySlot::kNameInputEntries, name_input_entries);
    into.add(FamilySlot::kActorPanelRoutines, actor_panel);
  }

  // Still empty while the members below are built around it; the constructor's body fills it. No
  // member may look up a routine during its own construction.
  TranslatedFunctionTable table;
  CardThreadResumePoints resume_points;

  // Before the script's servers, whose screen tasks take its drivers.
  EffectServers effects;
  GuestCoreFamilies core;
  ScriptServers script{&effects.drivers};
  // Before the text servers, which play the menu sounds.
  MediaMenuSounds menu_sounds;
  TextServers text{&menu_sounds};
  // Needs the chart ports of text, so it has to follow it.
  OriginalSaveServers save_writer{&text.chart_ports};
  SaveModuleFamilies save_module;
  ManagerOps manager_ops{&script.script_data};
  SessionInputHooks input_hooks;
  ManagerInputEntries input_entries{&input_hooks};
  NameInputEntries name_input_entries;
  ReplacementFamilyRegistry registry;
  // Works over the member registry, which gets its families only after Parts is complete.
  StandardSourceCallRouter router{registry};

  // Before the native services, which take its hooks.
  MediaServers media;

  ChoiceServicesHooks choice_callbacks;
  PanelFiles panel_files;
  NameInputService name_input;
  StaffRollText staff_roll;
  PadRepeatService pad_repeat;
  // native_hooks takes a pointer into this optional, so it must not be reset or assigned later.
  std::optional<CardPathFormatter> card_paths;
  // Declared after everything native_hooks reads: media, effects, and the services and formatter
  // above.
  DispatcherNativeServices native_services{native_hooks()};

  SystemMenuTickState menu_state;
  SystemMenuDriver menu_driver{&menu_sounds};
  ActorPanelRoutines actor_panel;

  // Gets the router and native services but no card threads of its own; only the dispatcher below
  // is given these, which is why it comes last.
  CardThreads card_threads{table, resume_points, DispatcherParts{&router, &native_services}};
  GuestCallDispatcher dispatcher{table, DispatcherParts{&router, &native_services, &card_threads}};
};

SessionRuntime::SessionRuntime(SessionRuntimeStandIns stand_ins, std::string card_product_code)
    : parts_(std::make_unique<Parts>(card_product_code)) {
  TranslatedFunctionTable product_table;
  register_translated_modules(product_table, parts_->resume_points);
  if (stand_ins.translations) stand_ins.translations(parts_->table);
  fill_from(parts_->table, product_table);

  // This registry is local, but what register_families adds are members of Parts, so the entries
  // copied from it remain valid after it is gone.
  ReplacementFamilyRegistry product_registry;
  parts_->register_families(product_registry);
  if (stand_ins.families) stand_ins.families(parts_->registry);
  fill_from(parts_->registry, product_registry);

  GeneratedEffects product_effects;
  register_generated_effects(product_effects);
  GeneratedEffects& effects = parts_->effects.generated;
  if (stand_ins.generated_effects) stand_ins.generated_effects(effects);
  effects.fill_from(product_effects);
  effects.freeze();
}

// Defaulted here because Parts is a complete type only in this file, and the unique_ptr needs that
// to delete it.
SessionRuntime::~SessionRuntime() = default;

const TranslatedFunctionTable& SessionRuntime::table() const { return parts_->table; }

// A const runtime still gives out a mutable registry, since the constness of the unique_ptr does
// not extend to what it points to.
ReplacementFamilyRegistry& SessionRuntime::registry() const { return parts_->registry; }

SourceCallRouter& SessionRuntime::router() const { return parts_->router; }

const GuestCallDispatcher& SessionRuntime::dispatcher() const { return parts_->dispatcher; }

const CardThreads& SessionRuntime::card_threads() const { return parts_->card_threads; }

EffectDrivers& SessionRuntime::effect_drivers() const { return parts_->effects.drivers; }

// Each call returns a new set of pointers to the same objects, so all sessions on one runtime
// share one menu state and one pad repeat service.
TickPanelServices SessionRuntime::panel_services() const {
  Parts& parts = *parts_;
  return TickPanelServices{
      .menu_state = &parts.menu_state,
      .menu_driver = &parts.menu_driver,
      .name_input = &parts.name_input,
      .pad_repeat = &parts.pad_repeat,
      .actor_panel = &parts.actor_panel,
  };
}

}  // namespace hq7
