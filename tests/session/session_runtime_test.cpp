#include "session/session_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "effects/effect_servers.h"
#include "fixtures/font_resource_builder.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/scene_pack_builder.h"
#include "fixtures/stand_in_routines.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/synthetic_manager.h"
#include "guest/current_panel.h"
#include "guest/font_records.h"
#include "guest/guest_core_families.h"
#include "guest/guest_loop_tick.h"
#include "guest/guest_transaction.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/pad_record.h"
#include "guest/source_call_router_tables.h"
#include "guest/translation_kit.h"
#include "media/media_servers.h"
#include "persist/card_thread_record.h"
#include "persist/memory_card_volume.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"
#include "script/choice_presenter.h"
#include "script/cue_semaphores.h"
#include "script/default_context_entries.h"
#include "script/page_control.h"
#include "script/page_start_entries.h"
#include "script/screen_task_services.h"
#include "script/script_families.h"
#include "session/cold_manager_builder.h"
#include "text/actor_panel_routines.h"
#include "text/name_input_entries.h"
#include "text/pad_repeat.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"
#include "text/text_commands.h"
#include "text/text_driver_entries.h"
#include "text/text_servers.h"
#include "translated/actors/actors_module.h"
#include "translated/engine/engine_module.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"
#include "translated/scenes/scenes_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::message_of;
using fixtures::StandInRoutines;

// For calls where the site does not choose the answer. Some hooks do go by the site, so the panel
// and media tests pass particular ones; a refusal prints this one as "from 0x101000".
constexpr std::uint32_t kCallerSite = 0x101000;

// One product runtime for the whole suite: it is built once per process in the product too.
const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime({}, "HQSY-12345");
  return runtime;
}

// A module's registration, run on a table of its own.
struct TranslatedModule {
  const char* name;
  // The common shape of a registration. Modules that record resume points for the card threads fit
  // it directly; the others go through the adapter below.
  void (*register_module)(TranslatedFunctionTable& table, CardThreadResumePoints& points);
};

// Turns a registration that takes only a table into one with the common signature. The function is
// a template argument, so each use is a function of its own and its address fits the plain pointer
// in TranslatedModule.
template <void (*kRegister)(TranslatedFunctionTable&)>
void without_resume_points(TranslatedFunctionTable& table, CardThreadResumePoints&) {
  kRegister(table);
}

// The expected content of the product's table, module by module. A module added to the product
// must be added here too, because the table test compares the sum of these modules' entries with
// the size of the product's table.
const std::vector<TranslatedModule>& translated_modules() {
  static const std::vector<TranslatedModule> modules = {
      {"manager", without_resume_points<register_manager>},
      {"screen task", without_resume_points<register_screen_task>},
      {"text format", without_resume_points<register_text_format>},
      {"script data", without_resume_points<register_script_data>},
      {"progress registry", without_resume_points<register_progress_registry>},
      {"text commands", without_resume_points<register_text_commands>},
      {"page commands", without_resume_points<register_page_commands>},
      {"system menu screen", without_resume_points<register_system_menu_screen>},
      {"settings page", without_resume_points<register_settings_page>},
      {"ending list screen", without_resume_points<register_ending_list_screen>},
      {"chapter screen", without_resume_points<register_chapter_screen>},
      {"time chart marks", without_resume_points<register_time_chart_marks>},
      {"C library", without_resume_points<register_guest_c_library>},
      {"save section readers", register_save_section_readers},
      {"number parsing", without_resume_points<register_guest_number_parsing>},
      {"card screen fade", without_resume_points<register_card_screen_fade>},
      {"card screen dialog", without_resume_points<register_card_screen_dialog>},
      {"card port table", without_resume_points<register_card_port_table>},
      {"card screen steps", without_resume_points<register_card_screen_steps>},
      {"card screen preparation", without_resume_points<register_card_screen_preparation>},
      {"chapter-save screen", without_resume_points<register_chapter_save_screen>},
      {"card slot list", without_resume_points<register_card_slot_list>},
      {"card menu screens", without_resume_points<register_card_menu_screens>},
      {"time chart layout", without_resume_points<register_time_chart_layout>},
      {"script variables", without_resume_points<register_script_variable_routines>},
      {"scene pack lookups", without_resume_points<register_scene_pack_lookups>},
      {"system record step", without_resume_points<register_system_record_step>},
      {"save record builder", register_save_record_builder},
      {"save header words", register_save_header_words},
      {"card requests", register_card_request_routines},
      {"card slot table", register_card_slot_table_reading},
      {"card port refresh", register_card_port_refresh},
      {"card worker B", register_card_worker_b},
      {"card library members", register_card_library_members},
      {"card port scan", register_card_port_scan},
      {"title actions", without_resume_points<register_title_actions>},
      {"save area forwarders", without_resume_points<register_save_area_forwarders>},
      {"card worker A", register_card_worker_a},
      {"card request channel", without_resume_points<register_card_request_channel>},
      {"save request builders", without_resume_points<register_save_request_builders>},
      {"save record restore", register_save_record_restore},
      {"card icon builders", without_resume_points<register_card_icon_builders>},
      {"pad library", without_resume_points<register_pad_library>},
      {"effect tasks", without_resume_points<register_effect_task_routines>},
      {"interval widget", without_resume_points<register_interval_widget>},
      {"game state", without_resume_points<register_game_state_routines>},
      {"scene routines and media names", without_resume_points<register_scene_routines>},
      {"sound worker", without_resume_points<register_sound_worker>},
      {"sound output driver", without_resume_points<register_sound_output_driver>},
      {"cue routines", without_resume_points<register_cue_routines>},
      {"queue walk", without_resume_points<register_queue_walk>},
      {"texture upload", without_resume_points<register_texture_upload>},
      {"font object", without_resume_points<register_font_object_module>},
      {"pens", without_resume_points<register_pen_routines>},
      {"glyph lists", without_resume_points<register_glyph_list_routines>},
      {"glyph pool", without_resume_points<register_glyph_pool_routines>},
      {"text layout", without_resume_points<register_text_layout_module>},
      {"object classes", without_resume_points<register_object_classes>},
      {"frame tasks", without_resume_points<register_frame_tasks>},
      {"cursor sprites", without_resume_points<register_cursor_sprites>},
      {"readback", without_resume_points<register_readback>},
      {"choice building", without_resume_points<register_choice_building>},
      {"panel state manager", without_resume_points<register_panel_state_manager>},
      {"panel selection", without_resume_points<register_panel_selection>},
      {"culprit panel", without_resume_points<register_culprit_panel>},
      {"memory panel", without_resume_points<register_memory_panel>},
      {"script call frame", without_resume_points<register_script_call_frame>},
      {"panel records", without_resume_points<register_panel_records>},
      {"readback view", without_resume_points<register_readback_view>},
      {"display routines", without_resume_points<register_display_routines>},
      {"model routines", without_resume_points<register_model_routines>},
      {"name-entry effects", without_resume_points<register_name_entry_effects>},
      {"panel callbacks", without_resume_points<register_panel_callbacks>},
      {"panel controller", without_resume_points<register_panel_controller>},
      {"name input routines", without_resume_points<register_name_input_routines>},
      {"staff roll", without_resume_points<register_staff_roll>},
      {"pointer hot-spots", without_resume_points<register_pointer_hot_spots>},
  };
  return modules;
}

std::uint64_t answer_seven(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 7);
  return g.ret();
}

// The RAM is new for each test, but the runtime is shared, so a test sets up in RAM whatever its
// routine reads: panel state, file names, records. Nothing loads the executable's data into it
// beforehand.
class SessionRuntimeTest : public testing::Test {
 protected:
  // A routed call of target from native code, as the router serves it for the product.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                      const SessionRuntime& runtime = product_runtime()) {
    // No services are passed on this path, and the last two arguments are zero. A target that
    // nothing answers throws, and the tests read the text through message_of.
    return runtime.router().call(runtime.dispatcher(), *ram_, target, a0, a1, 0, 0, nullptr);
  }
  // A call of target from site, as translated code makes it through the product's dispatcher.
  std::uint64_t dispatch(std::uint32_t target, std::uint32_t site, std::uint32_t a0 = 0,
                         std::uint32_t a1 = 0, const SessionRuntime& runtime = product_runtime()) {
    // The arguments go into a0 and a1 of a fresh context, and the result is read back from v0
    // after the call returns. The site travels with the call, since the same target can be
    // answered differently from different sites.
    HandRun run(*ram_, runtime.dispatcher());
    run.memory.services = &services_;
    run.context.set_w(kA0, a0);
    run.context.set_w(kA1, a1);
    run.call(target, site);
    return run.context.r(kV0);
  }
  void write_string(std::uint32_t address, const std::string& text) {
    // The loop runs one step past the text to store the ending zero: "xx" takes three bytes and an
    // empty text one. That zero matters when a short name replaces a longer one at the same
    // address, as the panel hooks test does, because the tail of the old name is still behind it.
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      ram_->store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
  }

  // Guest RAM is held on the heap and not inside the fixture. The tests work at guest addresses
  // beyond 0x1C00000, which is more than a fixture object should carry.
  std::unique_ptr<GuestRam> ram_ = std::make_unique<GuestRam>();
  SourceServices services_;
};

TEST_F(SessionRuntimeTest, TableHoldsEveryTranslatedModuleAndNothingElse) {
  const TranslatedFunctionTable& table = product_runtime().table();
  std::size_t entries = 0;
  for (const TranslatedModule& module : translated_modules()) {
    // A fresh table for each module, so that its size counts this module alone.
    TranslatedFunctionTable own;
    CardThreadResumePoints points;
    module.register_module(own, points);
    // A module that registers nothing would pass the lookup below without a single comparison.
    EXPECT_GT(own.size(), 0u) << module.name;
    entries += own.size();
    std::size_t missing = 0;
    own.for_each([&](std::uint32_t entry, TranslatedFunction function) {
      // The function is compared and not just the address, so an entry that another module has
      // taken over counts as missing too.
      if (table.find(entry) != function) ++missing;
    });
    EXPECT_EQ(missing, 0u) << module.name;
  }
  // The loop has shown that the product holds each listed entry. As long as no two modules share
  // an address, one entry from anywhere else makes the table larger than this sum.
  EXPECT_EQ(table.size(), entries);
}

// The routines that shape a page and walk the script's history run translated in the product: the
// table holds them and the router runs them as translations, before any family that also answers
// their addresses (the text command interpreter's and the page control's).
TEST_F(SessionRuntimeTest, ThePageAndHistoryRoutinesRunTranslated) {
  const std::vector<std::uint32_t> entries = {
      // The text control-code handlers.
      0x122BF0, 0x1287D0, 0x128220, 0x1284F8, 0x1290C0, 0x128DE8, 0x128AF0, 0x129398, 0x1296C0,
      0x129998, 0x129C98, 0x129F90, 0x12A268,
      // The text and control-transfer commands.
      0x125C40, 0x125778, 0x125F38, 0x125F90, 0x1260C8, 0x1260F0, 0x1261E0, 0x125168, 0x1251D8,
      0x125230, 0x123DB0, 0x123E88, 0x123F60, 0x123318, 0x123338, 0x123358, 0x122C38, 0x12AD30,
      // The page commands and page-control routines.
      0x12CF30, 0x12F680, 0x12F750, 0x12F7B8, 0x12F810, 0x12F868, 0x12F9E8, 0x131930, 0x132070,
      0x1325B0, 0x1326E0, 0x133930, 0x133A40, 0x133B28, 0x134278, 0x1345C8, 0x134790, 0x134930,
      0x134AF0,
      // The script data's history walks.
      0x10EAD0, 0x10EAA8, 0x10DBD8, 0x10DDE0, 0x10E150, 0x10DC80, 0x10DFD8,
      // The format stack's pop, the readback start and the automatic choice.
      0x116470, 0x1165D8, 0x115CE8, 0x115D50, 0x115E48, 0x116118, 0x115F88, 0x1162D8, 0x116298,
      0x1165A8, 0x1165B0};
  // Pins the length of the list, so an address dropped by mistake in an edit fails here and does
  // not quietly go unchecked.
  EXPECT_EQ(entries.size(), 68u);
  for (const std::uint32_t entry : entries) {
    EXPECT_NE(product_runtime().table().find(entry), nullptr) << std::hex << entry;
    // Being in the table is not enough: the route set is what makes the router choose the
    // translation, so both are asked for each address.
    EXPECT_TRUE(in_translated_route_set(entry, true)) << std::hex << entry;
  }
}

TEST_F(SessionRuntimeTest, TheInputNameChapterScreenAndPadComboRoutinesRunTranslated) {
  const std::vector<std::uint32_t> entries = {
      // The manager input entries, the menu request record and the new line.
      0x121AA8, 0x121E50, 0x122220, 0x1225B0, 0x1225D8, 0x1225E0, 0x122620, 0x122900,
      // The name input and chapter hook commands.
      0x12EBF8, 0x132D28,
      // The scene effect slot queries and the brightness input.
      0x113D08, 0x114598, 0x114BB0,
      // The pad combination detector.
      0x1154E0, 0x115548, 0x1156D8, 0x1157C0, 0x115918, 0x115998, 0x1159C0, 0x1159F8, 0x115A08,
      0x115A48};
  EXPECT_EQ(entries.size(), 23u);
  for (const std::uint32_t entry : entries) {
    EXPECT_NE(product_runtime().table().find(entry), nullptr) << std::hex << entry;
    EXPECT_TRUE(in_translated_route_set(entry, true)) << std::hex << entry;
  }
  // The choice entries the router reaches answer natively, at the game's choice task.
  constexpr std::uint32_t kTask = 0x330000;
  // The 1 passed as a1 ends up in the task's word at offset 12. The two calls after it run on the
  // task in that state, so the order of the three matters.
  EXPECT_EQ(route(0x117D00, kTask, 1), 0u);
  EXPECT_EQ(ram_->load32(kTask + 12), 1u);
  EXPECT_EQ(route(0x117D58, kTask), 1u);
  EXPECT_EQ(route(0x11E828, kTask), 1u);
}

TEST_F(SessionRuntimeTest, RegistryHoldsEveryFamilyAndServerThatExists) {
  const ReplacementFamilyRegistry& registry = product_runtime().registry();
  // One row ties together the slot a family is registered in, an address it must answer and its
  // concrete class.
  struct FamilyRow {
    FamilySlot slot;
    std::uint32_t address;
    const std::type_info* type;
  };
  const std::vector<FamilyRow> families = {
      {FamilySlot::kScreenTaskServices, 0x1266B8, &typeid(ScreenTaskServices)},
      {FamilySlot::kOriginalSaveWriter, 0x106338, &typeid(OriginalSaveWriter)},
      {FamilySlot::kManagerOps, ManagerOps::kManagerGetter, &typeid(ManagerOps)},
      {FamilySlot::kCueSemaphores, 0x101928, &typeid(CueSemaphores)},
      {FamilySlot::kRecordScopeEntries, 0x10F318, &typeid(RecordScopeEntries)},
      {FamilySlot::kNameInputEntries, NameInputRoutine::kBuildObjects, &typeid(NameInputEntries)},
      {FamilySlot::kChartRoutinePorts, ChartEntry::kCursorStep, &typeid(ChartRoutinePorts)},
      {FamilySlot::kChapterMenuServices, ChapterMenuRoutine::kMenuSound,
       &typeid(ChapterMenuServices)},
      {FamilySlot::kControlTransferEntries, 0x1218F8, &typeid(ControlTransferEntries)},
      {FamilySlot::kTextCommandInterpreter, 0x16A8C8, &typeid(TextCommandInterpreter)},
      {FamilySlot::kTextDriverEntries, 0x119F80, &typeid(TextDriverEntries)},
      {FamilySlot::kManagerInputEntries, 0x12B300, &typeid(ManagerInputEntries)},
      {FamilySlot::kPageStartEntries, 0x127F48, &typeid(PageStartEntries)},
      {FamilySlot::kPageControl, 0x10ECA0, &typeid(PageControl)},
      {FamilySlot::kCardNoticeRoutines, CardNoticeRoutines::members()[0],
       &typeid(CardNoticeRoutines)},
      {FamilySlot::kMediaCommand, 0x137578, &typeid(MediaCommandFamily)},
      {FamilySlot::kActorPanelRoutines, 0x12E180, &typeid(ActorPanelRoutines)},
  };
  for (const FamilyRow& row : families) {
    ReplacementFamily* const family = registry.family(row.slot);
    // The pointer has to be checked with ASSERT, because the next line dereferences it inside
    // typeid.
    ASSERT_NE(family, nullptr) << std::hex << row.address;
    EXPECT_EQ(typeid(*family), *row.type) << std::hex << row.address;
    // The lookup by address has to lead to the very object in the slot. A second instance of the
    // same class, or another family that claims the address first, fails here.
    EXPECT_EQ(registry.family_for(row.address), family) << std::hex << row.address;
  }
  struct ServerRow {
    ServerSlot slot;
    const std::type_info* type;
  };
  for (const ServerRow& row :
       {ServerRow{ServerSlot::kActiveCardBank, &typeid(ActiveCardBank)},
        ServerRow{ServerSlot::kDefaultContextEntry, &typeid(DefaultContextEntries)},
        ServerRow{ServerSlot::kServeFontObjectReset, &typeid(FontObjectResetServer)},
        ServerRow{ServerSlot::kApplyFontStyleCode, &typeid(FontStyleCodeServer)},
        ServerRow{ServerSlot::kScriptDataEntries, &typeid(ScriptDataEntries)},
        ServerRow{ServerSlot::kChoiceEntries, &typeid(ChoiceEntries)},
        ServerRow{ServerSlot::kDispatchSabFunction, &typeid(SabFunctionServer)},
        ServerRow{ServerSlot::kClearDisplayFields, &typeid(ClearDisplayFieldsServer)},
        ServerRow{ServerSlot::kFlashUpdate, &typeid(FlashUpdateServer)},
        ServerRow{ServerSlot::kMeshUpdate, &typeid(MeshUpdateServer)},
        ServerRow{ServerSlot::kParticleConstruct, &typeid(ParticleConstructServer)},
        ServerRow{ServerSlot::kParticleUpdate, &typeid(ParticleUpdateServer)}}) {
    // Servers are looked up by slot alone; the rows carry no address to resolve.
    SourceCallServer* const server = registry.server(row.slot);
    ASSERT_NE(server, nullptr) << server_slot_name(row.slot);
    EXPECT_EQ(typeid(*server), *row.type) << server_slot_name(row.slot);
  }
}

// Each missing neighbour, reached the way the game reaches it, refuses by name.
TEST_F(SessionRuntimeTest, MissingNeighboursRefuseByName) {
  struct Case {
    const char* neighbour;
    std::uint32_t target;
    const char* message;
  };
  const std::vector<Case> routed = {
      {"the name editors' allocator", 0x10FAD0, "Unrecovered source function 0x0010fad0"},
      {"choice entry without an answer", 0x11B640, "Unrecovered choice entry 0x11b640"},
  };
  for (const Case& c : routed) {
    // The two refusals come from different places, which the texts show: the general one pads the
    // address to eight digits, the one for choice entries does not. The whole text is compared, so
    // a change of wording must be made here as well.
    EXPECT_EQ(message_of([&] { route(c.target); }), c.message) << c.neighbour;
  }
}

// The product's panel hooks serve the panel code's file calls while a cell panel is up: a name no
// slot holds is not ready, and opening it fails by name.
TEST_F(SessionRuntimeTest, ThePanelHooksServeThePanelCodesFileCalls) {
  GuestTransaction transaction(*ram_);
  // This word says which panel is up, and the hooks go by it. In fresh RAM it is zero, so the
  // calls below need it set first.
  ram_->store32(FrameRunnerWords::kPanelStateWord, 0x22C490);
  write_string(0x250200, "PANEL/memory01.dat");
  // Zero means not ready. The open on the next line does not return zero for the same name but
  // throws, so panel code has to ask before it opens.
  EXPECT_EQ(dispatch(0x145980, 0x149ED0, 0x250200), 0u);
  EXPECT_EQ(message_of([&] { dispatch(0x1456F8, 0x14BE60, 0x250200); }),
            "Missing resident panel file PANEL/memory01.dat");
  // The shorter name goes over the longer one at the same address, and its ending zero cuts off
  // what is left of the old text.
  write_string(0x250200, "xxpnh1.dum");
  // The request has to come before the open: it makes the file resident under this name, and the
  // open then returns the file's guest address, 0x1C02000, where it would otherwise throw.
  EXPECT_EQ(dispatch(0x1453A8, 0x14539C, 0x250200, 0x22000), 0u);
  EXPECT_EQ(dispatch(0x1456F8, 0x149ED0, 0x250200), 0x1C02000u);
}

// The panel step asks whether its panel's resident file is ready from its own site; the hooks
// answer it while a panel state is active, so the step waits for a file no slot holds.
TEST_F(SessionRuntimeTest, ThePanelHooksAnswerThePanelStepsReadinessCall) {
  GuestTransaction transaction(*ram_);
  ram_->store32(FrameRunnerWords::kPanelStateWord, 0x22C490);
  write_string(0x250300, "PANEL/memory02.dat");
  // The step finds the name through two pointers: the current panel word leads to the record at
  // 0x250200, and its file name field leads to the text at 0x250300.
  ram_->store32(0x250200 + PanelRecord::kFileName, 0x250300);
  ram_->store32(CurrentPanel::kRecord, 0x250200);
  EXPECT_EQ(dispatch(0x145980, kPanelStepReadySite, 0x250300), 0u);
  // The argument comes back unchanged, which is how a step that is still waiting for its file
  // shows from outside.
  EXPECT_EQ(dispatch(0x147958, 0x11E2B4, 0x1AA0000), 0x1AA0000u);
}

// The product's cell panel routines: the draw hands nothing to the panel until its file is
// resident, the culprit set-up's file requests are served only under a cell panel's state, and a
// carry-out refuses a chosen entry beyond its record.
TEST_F(SessionRuntimeTest, TheProductsCellPanelRoutinesRunOverTheirHooks) {
  GuestTransaction transaction(*ram_);
  // No panel state is set yet, so this first draw returns its argument as it came. The second one,
  // below, gives the same result for another reason: a panel is up, but its file is not resident.
  EXPECT_EQ(dispatch(0x149F58, kCallerSite, 0x1AA0000), 0x1AA0000u);
  ram_->store32(FrameRunnerWords::kPanelStateWord, 0x22C490);
  write_string(0x250200, "PANEL/memory01.dat");
  ram_->store32(0x2387AC, 0x250200);
  EXPECT_EQ(dispatch(0x149F58, kCallerSite, 0x1AA0000), 0x1AA0000u);

  // The set-up builds its file names from pieces of the executable's data, which this RAM does not
  // hold, so they are written by hand. With a digit before ".du" they join to names of the form
  // "xxpnh1.dum".
  write_string(0x2366A8, "xx");
  write_string(0x236690, "pnh");
  write_string(0x236698, ".du");
  write_string(0x2366A0, "m");
  ram_->store32(FrameRunnerWords::kPanelStateWord, 0x22C218);
  // An empty message means that the call returned without throwing.
  EXPECT_EQ(message_of([&] { dispatch(0x14A0C8, kCallerSite); }), "");
  std::set<std::uint64_t> slot_files;
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    // The set-up has left four names, 68 bytes apart: 0x23E7A4, 0x23E7E8, 0x23E82C and 0x23E870.
    // Each is opened as the panel code would open it.
    slot_files.insert(dispatch(0x1456F8, 0x149ED0, 0x23E7A4 + 68 * slot));
  }
  // The set drops duplicates, so a size of 4 means four different addresses. Zero is ruled out on
  // its own, since it would count as one of the four.
  EXPECT_EQ(slot_files.size(), 4u);
  EXPECT_EQ(slot_files.count(0), 0u);
  // The same routine under another panel state: its file request finds no hook, and the refusal
  // names the request's target and the site inside the set-up that made it.
  ram_->store32(FrameRunnerWords::kPanelStateWord, 0x22C378);
  EXPECT_EQ(message_of([&] { dispatch(0x14A0C8, kCallerSite); }),
            "Unrecovered chapter/return service 0x1453a8 from 0x14a19c");

  // The carry-out reads its chosen entry from the word at offset 12 of the record. The value 12 is
  // already outside the accepted range, and the call refuses it.
  ram_->store32(0x250400 + 12, 12);
  EXPECT_EQ(message_of([&] { dispatch(0x119470, kCallerSite, 0x250400); }),
            "Invalid original 119470 target index");
}

// The chart ports' static calls reach only their own table, also over the product's router,
// which serves the chapter menu routine they are refused: the menu's families answer it there.
TEST_F(SessionRuntimeTest, TheChartPortsStaticCallsRefuseTheRoutersOtherTargets) {
  // The port gets the product's own router on purpose. A refusal below then comes from the static
  // call's table and not from a router that lacks the target.
  const RoutedCall call{product_runtime().dispatcher(), product_runtime().router(), *ram_,
                        SourceCall{ChartEntry::kCursorStep, 0, 0, 0, 0, nullptr}};
  ChartPort port(call);
  for (const std::uint32_t target : {ChapterMenuRoutine::kObjectStep, ChartEntry::kRebuildRows}) {
    EXPECT_EQ(message_of([&] { chart_static_call(port, target); }),
              kInvalidStaticChartTargetMessage)
        << std::hex << target;
  }
  // The same two targets, now sent through the router, are answered with 0. Together with the loop
  // above this shows that the limit lies in the static call alone.
  GuestTransaction transaction(*ram_);
  EXPECT_EQ(route(ChapterMenuRoutine::kObjectStep, 0x330000), 0u);
  EXPECT_EQ(route(ChartEntry::kRebuildRows), 0u);
}

// The media servers and hooks are the product's: each answers for itself on input it refuses.
TEST_F(SessionRuntimeTest, MediaServersAnswerTheirAddresses) {
  // The text is the media routine's own. A router without that server would give the general
  // "Unrecovered source function" message instead.
  EXPECT_EQ(message_of([&] { route(0x13D048); }),
            "13D048 needs allocated source framebuffer 13BF98");
  write_string(0x250200, "SANM/run");
  // The same open routine as in the panel tests, called from another site. The site picks the
  // media hook, which refuses in its own words.
  EXPECT_EQ(message_of([&] { dispatch(0x1456F8, 0x13AE2C, 0x250200); }),
            "1456F8 SA_PLAY file is not resident");
}

TEST_F(SessionRuntimeTest, NativeServiceHooksThatExistServe) {
  // The repeat-filtered pad query, while nothing else owns the pad.
  ram_->store16(0x250000, 0xFFFF);
  EXPECT_EQ(message_of([&] { dispatch(0x15FF88, kCallerSite, 0x250000); }), "");
  // The card library's character search, served by the card paths with the product code.
  write_string(0x250200, "abc/def");
  // The slash is the fourth character, at offset 3, so the search returns 0x250200 + 3.
  EXPECT_EQ(dispatch(0x1FBA18, kCallerSite, 0x250200, '/'), 0x250203u);
  // Without a product code the card library is not served natively.
  const SessionRuntime without_card;
  EXPECT_EQ(message_of([&] { dispatch(0x1FBA18, kCallerSite, 0x250200, '/', without_card); }),
            "Unrecovered chapter/return service 0x1fba18 from 0x101000");
}

// The manager input entries' pad read takes port 0's pending sample: the buttons newly pressed
// go to a0.
TEST_F(SessionRuntimeTest, PadEdgeReadsTakeThePendingSample) {
  constexpr std::uint32_t kPort0 = PadRecord::record(0);
  constexpr std::uint32_t kEdges = 0x250000;
  GuestRam& ram = *ram_;
  ram.store32(kPort0 + PadRecord::kPendingSample, 1);
  // The buttons newly pressed are those in the sample that the previous sample lacks: 0x0030
  // without 0x0010 leaves 0x0020.
  ram.store16(kPort0 + PadRecord::kSample, 0x0030);
  ram.store16(kPort0 + PadRecord::kPreviousSample, 0x0010);
  GuestTransaction transaction(ram);
  route(0x15FE30, kEdges);
  EXPECT_EQ(ram.load16(kEdges), 0x0020u);
  // Reading uses the sample up: the pending word is cleared, so the same press is not reported as
  // new a second time.
  EXPECT_EQ(ram.load32(kPort0 + PadRecord::kPendingSample), 0u);
}

// The manager input entries' fade command reaches the text's glyph fades: every glyph of both
// lists of the font object gets the step.
TEST_F(SessionRuntimeTest, GlyphFadeCommandsReachTheTextsFades) {
  constexpr std::uint32_t kFont = 0x301000;
  constexpr std::uint32_t kStep = 0x11223344;
  GuestRam& ram = *ram_;
  // The glyph lists are walked through the routines named in a class record. Fresh RAM has zeros
  // there, so its four words are filled in the order rewind, step, next, set range.
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    ram.store32(GlyphNode::kClassRecord + 4 * slot,
                std::array{GlyphNode::kRewind, GlyphNode::kStep, GlyphNode::kNext,
                           GlyphNode::kSetRange}[slot]);
  }
  std::vector<std::uint32_t> records;
  // Builds two complete lists: font object to list, list to pool, pool to node and glyph records,
  // and node back to its pool. The offsets keep the two apart; their glyph records start at
  // 0x302000 and 0x304000.
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t list = kFont + 0x100 + 0x40 * k;
    const std::uint32_t pool = kFont + 0x200 + 0x40 * k;
    const std::uint32_t node = kFont + 0x300 + 0x40 * k;
    const std::uint32_t glyphs = 0x302000 + 0x2000 * k;
    ram.store32(kFont + (k == 0 ? FontObject::kFirstList : FontObject::kSecondList), list);
    ram.store32(list + GlyphList::kPool, pool);
    ram.store32(pool + GlyphPool::kCapacity, 4);
    // Two of the four places in the pool are in use, so two records per list, four in all, are
    // expected to take the step.
    ram.store32(pool + GlyphPool::kUsed, 2);
    ram.store32(pool + GlyphPool::kRecords, glyphs);
    ram.store32(pool + GlyphPool::kNode, node);
    ram.store32(node + GlyphNode::kClass, GlyphNode::kClassRecord);
    ram.store32(node + GlyphNode::kPool, pool);
    records.push_back(glyphs);
    records.push_back(glyphs + GlyphRecord::kSize);
  }
  // The step goes in a0 and the font object in a1. The loop then reads the step back from the
  // records of both lists, so a fade that stopped after the first list would fail.
  EXPECT_EQ(route(0x16B8A0, kStep, kFont), 0u);
  for (const std::uint32_t record : records) {
    EXPECT_EQ(ram.load32(record + GlyphRecord::kAlphaStep), kStep) << std::hex << record;
  }
}

TEST_F(SessionRuntimeTest, PanelServicesStepWhatExistsAndRefuseTheRestByName) {
  const TickPanelServices services = product_runtime().panel_services();
  ASSERT_NE(services.menu_state, nullptr);
  EXPECT_EQ(typeid(*services.menu_state), typeid(SystemMenuTickState));
  ASSERT_NE(services.name_input, nullptr);
  EXPECT_EQ(typeid(*services.name_input), typeid(NameInputService));
  ASSERT_NE(services.pad_repeat, nullptr);
  EXPECT_EQ(typeid(*services.pad_repeat), typeid(PadRepeatService));

  const GuestCallDispatcher& dispatcher = product_runtime().dispatcher();
  ASSERT_NE(services.menu_driver, nullptr);
  EXPECT_EQ(typeid(*services.menu_driver), typeid(SystemMenuDriver));
  // Without a menu present the driver's step changes nothing.
  const std::vector<std::uint8_t> before(ram_->bytes().begin(), ram_->bytes().end());
  services.menu_driver->apply_system_menu_result(dispatcher, *ram_, 0, services_);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram_->bytes().begin()));

  // The actor panel's step is the family's, and steps nothing while another panel is up or the
  // selection is decided.
  ASSERT_NE(services.actor_panel, nullptr);
  // The service must be the registered family object itself, not a second instance of the class,
  // so the pointers are compared after the cast from the family base.
  EXPECT_EQ(services.actor_panel,
            dynamic_cast<ActorPanelRoutines*>(
                product_runtime().registry().family(FamilySlot::kActorPanelRoutines)));
  GuestTransaction transaction(*ram_);
  // A manager cut down to what the step needs: the manager word leads to 0x300000, its word at
  // offset 28 to 0x310000, and the 1 there marks the selection as decided.
  ram_->store32(kManagerAddressWord, 0x300000);
  ram_->store32(0x300000 + 28, 0x310000);
  ram_->store32(0x310000, 1);
  const std::vector<std::uint8_t> idle(ram_->bytes().begin(), ram_->bytes().end());
  // Zero is no panel, the next two are other panels' states, and the last is the actor panel's
  // own. In that last case it is the decided selection that keeps the step from doing anything.
  for (const std::uint32_t panel : {0u, 0x22C490u, 0x22C218u, kActorPanelDescriptor}) {
    ram_->store32(FrameRunnerWords::kPanelStateWord, panel);
    services.actor_panel->step_actor_panel(dispatcher, *ram_, services_);
    // The snapshot was taken with this word at zero. Without the reset the comparison would find
    // the test's own store for the panels that are not zero.
    ram_->store32(FrameRunnerWords::kPanelStateWord, 0);
    EXPECT_TRUE(std::equal(idle.begin(), idle.end(), ram_->bytes().begin())) << std::hex << panel;
  }
}

TEST_F(SessionRuntimeTest, DispatcherAndCardThreadsShareTheTableRouterAndSemaphores) {
  const SessionRuntime& runtime = product_runtime();
  const DispatcherParts& parts = runtime.dispatcher().parts();
  // Identity is checked here and not equal content: with a second table or router, translated code
  // on the card threads could answer differently from the main dispatcher.
  EXPECT_EQ(&runtime.dispatcher().table(), &runtime.table());
  EXPECT_EQ(parts.router, &runtime.router());
  EXPECT_NE(parts.native_services, nullptr);
  // The card threads object is also what the main dispatcher uses for the card semaphores, so a
  // signal from game code reaches the workers that wait on it.
  EXPECT_EQ(parts.card_semaphores, &runtime.card_threads());
  const DispatcherParts& worker_parts = runtime.card_threads().dispatcher().parts();
  EXPECT_EQ(&runtime.card_threads().dispatcher().table(), &runtime.table());
  EXPECT_EQ(worker_parts.router, parts.router);
  EXPECT_EQ(worker_parts.native_services, parts.native_services);
}

// Worker A's slice returns while nothing wakes it; woken, it takes the (empty) request slot and
// sleeps again.
TEST_F(SessionRuntimeTest, WorkerAWaitsForItsWakeWordAndSleepsAfterAnEmptySlot) {
  const CardThreads& threads = product_runtime().card_threads();
  MemoryCardVolume volume;
  {
    // The inner block ends the first transaction before the next one is opened. With the wake word
    // still zero the worker leaves both its status and its handle word at zero.
    GuestTransaction transaction(*ram_);
    threads.run(*ram_, volume, kCardWorkerA.entry);
    EXPECT_EQ(ram_->load32(kCardWorkerA.record + CardThreadRecord::kStatus), 0u);
    EXPECT_EQ(ram_->load32(kCardWorkerA.handle_word), 0u);
  }
  // This word is what the worker waits for, so it has to be set before the second slice.
  ram_->store32(kCardWorkerA.wake_word, 1);
  GuestTransaction transaction(*ram_);
  threads.run(*ram_, volume, kCardWorkerA.entry);
  // The worker got past its wait: its handle word now holds its id, it has set the post flag for
  // the empty request slot, and its record says that it sleeps again.
  EXPECT_EQ(ram_->load32(kCardWorkerA.record + CardThreadRecord::kStatus), kSuspendSleep);
  EXPECT_EQ(ram_->load32(kCardWorkerA.handle_word), kCardWorkerA.id);
  EXPECT_EQ(ram_->load32(SaveModuleWords::kPostFlag), 1u);
}

TEST_F(SessionRuntimeTest, StandInsTakeThePlaceOfTheProductsAndAddToIt) {
  constexpr std::uint32_t kCopy = 0x1FC524;          // a C library routine the product translates
  constexpr std::uint32_t kUntranslated = 0x12E180;  // a routine nothing translates
  StandInRoutines media;
  media.returns(0x137578, 0x55);
  StandInRoutines manager;
  manager.returns(ManagerOps::kManagerGetter, 0x66);
  const SessionRuntime runtime(SessionRuntimeStandIns{
      .translations =
          [](TranslatedFunctionTable& table) {
            table.add(kCopy, answer_seven);
            table.add(kUntranslated, answer_seven);
          },
      .families =
          [&](ReplacementFamilyRegistry& registry) {
            registry.add(FamilySlot::kMediaCommand, media);
            registry.add(FamilySlot::kManagerOps, manager);
          },
  });
  EXPECT_EQ(runtime.table().find(kCopy), answer_seven);
  EXPECT_EQ(runtime.table().find(kUntranslated), answer_seven);
  // kCopy takes over an entry the product already has, while kUntranslated adds one, so two
  // additions make the table larger by one.
  EXPECT_EQ(runtime.table().size(), product_runtime().table().size() + 1);
  EXPECT_EQ(runtime.table().find(0x1126E0), product_runtime().table().find(0x1126E0));

  EXPECT_EQ(route(0x137578, 0, 0, runtime), 0x55u);
  EXPECT_EQ(route(ManagerOps::kManagerGetter, 0, 0, runtime), 0x66u);
  EXPECT_EQ(media.targets(), std::vector<std::uint32_t>{0x137578});
  EXPECT_EQ(typeid(*runtime.registry().family(FamilySlot::kPageControl)), typeid(PageControl));
  EXPECT_NE(runtime.registry().server(ServerSlot::kActiveCardBank), nullptr);
}

// One tick of the game's main loop runs on the product's runtime over the synthetic manager, its
// stand-ins in place of the product's translations of the manager's callees: the input entry, then
// one step under the three frame semaphores.
TEST_F(SessionRuntimeTest, MainLoopTickRunsOnTheProductsRuntime) {
  using fixtures::SyntheticManager;
  SessionRuntimeStandIns stand_ins;
  stand_ins.translations = [](TranslatedFunctionTable& table) {
    SyntheticManager::register_stand_ins(table);
  };
  const SessionRuntime runtime(stand_ins);
  GuestRam& ram = *ram_;
  SyntheticManager::build(ram);
  SyntheticManager::set_plan(ram, {SyntheticManager::kResult});
  std::mutex session_mutex;
  TickRequest request;
  request.manager = SyntheticManager::kManager;
  const GameFrame frame = GuestLoopTick(runtime.dispatcher(), runtime.panel_services())
                              .run(session_mutex, ram, request);
  // One bit for each of the three frame semaphores: 1 + 2 + 4. The step mark carries these bits,
  // so the trace shows that all three were held while the step ran.
  constexpr std::uint32_t kAllSemaphoresTaken = 7;
  EXPECT_EQ(fixtures::read_trace(ram),
            (std::vector<std::uint32_t>{SyntheticManager::kInputMark,
                                        SyntheticManager::kStepMark | kAllSemaphoresTaken}));
  EXPECT_EQ(frame.inner_steps, 1);
  // The tick opens and closes its own transaction; none may be left open for the next one.
  EXPECT_FALSE(ram.in_transaction());
}

// The cold construction of the manager graph gives the same image over the product's runtime as
// over only the routines and families it reaches.
TEST_F(SessionRuntimeTest, ColdConstructionMatchesTheOneOverOnlyWhatItReaches) {
  const fixtures::BuiltScenario scenario = fixtures::ScenarioLinkBuilder()
                                               .initial_label("start")
                                               .block(fixtures::ScrBlockBuilder()
                                                          .label("start", 0)
                                                          .code(std::vector<std::uint8_t>(8, 0x21)))
                                               .build();
  const fixtures::BuiltFont font = fixtures::two_group_font();
  const fixtures::BuiltScenePackFile pack = fixtures::simple_scene_pack();
  // Does the same construction over whichever dispatcher and router it is given. Inputs and guest
  // addresses are fixed, because the image holds pointers and would differ if anything were placed
  // elsewhere.
  const auto build = [&](const GuestCallDispatcher& dispatcher, SourceCallRouter& router) {
    auto ram = std::make_unique<GuestRam>();
    // The executable's data goes in first, as the builder reads it from guest RAM.
    fixtures::SyntheticExecutable::load(
        *ram, fixtures::SyntheticExecutable::bytes(fixtures::SyntheticExecutable::data()));
    ScenarioResource resource{scenario.bytes, static_cast<std::uint32_t>(scenario.bytes.size()),
                              true};
    ScenePackLayout layout{0x1000000, 0x1000040, 0x1100000, 0x1200000, 0x10000, pack.bytes};
    ColdManagerResult result;
    ColdManagerBuilder(dispatcher, router)
        .build(result, *ram, resource, {0x300000, 0x400000}, {0x400000, 0x1000000}, nullptr,
               font.bytes, 0x1500000, &layout);
    // The manager lands at the start of the first range given to the builder. These checks run for
    // both constructions, so two images that are equal but both incomplete would not pass.
    EXPECT_EQ(result.manager, 0x300000u);
    EXPECT_EQ(result.factory_objects, 115u);
    return ram;
  };

  // The small engine holds just what the construction reaches. If the cold path comes to need
  // another routine, this build fails first, and the engine has to be extended.
  fixtures::SessionTestEngine engine;
  const std::unique_ptr<GuestRam> reached = build(engine.dispatcher, engine.router);

  const SessionRuntime& runtime = product_runtime();
  const std::unique_ptr<GuestRam> product = build(runtime.dispatcher(), runtime.router());
  // Compares all of guest RAM byte by byte, so a routine of the product that writes something
  // extra on the way shows up even outside the manager's own range.
  EXPECT_TRUE(std::ranges::equal(product->bytes(), reached->bytes()));
}

}  // namespace
}  // namespace hq7
