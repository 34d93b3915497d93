/*
 * Checks that the save module's registration functions put the expected routines into the function
 * table and the expected addresses into the card threads' resume points. The first test registers
 * a module into a table of its own, to compare it with its list of entries, and into a table
 * shared by all modules, to catch an address claimed twice. The second test registers five modules
 * and looks up the return addresses at which a suspended routine is entered again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "guest/translated_function_table.h"
#include "persist/card_threads.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

TEST(SaveModuleRegistration, EveryEntryOfEachModuleIsRegistered) {
  // A registration function in a common one-argument form, with the guest addresses it has to
  // register.
  struct Module {
    std::function<void(TranslatedFunctionTable&)> register_module;
    std::vector<std::uint32_t> entries;
  };
  CardThreadResumePoints resume_points;
  // Turns a two-argument registration function into the one-argument form. The inner lambda copies
  // the function pointer but holds resume_points by reference, so resume_points has to outlive the
  // modules array.
  const auto with_points =
      [&](void (*register_module)(TranslatedFunctionTable&, CardThreadResumePoints&)) {
        return [&resume_points, register_module](TranslatedFunctionTable& table) {
          register_module(table, resume_points);
        };
      };
  const Module modules[] = {
      {register_script_variable_routines,
       {0x100410, 0x100D30, 0x100D78, 0x100DD0, 0x100E38, 0x100E78, 0x100EC8, 0x100EE0, 0x100F18,
        0x100FD8, 0x101108, 0x101190, 0x101230, 0x1012D0, 0x101350}},
      {register_scene_pack_lookups, {0x101A58, 0x101AA8, 0x101B10, 0x101B58, 0x101DC0, 0x101F38}},
      {register_system_record_step, {0x102530, 0x102548, 0x1025A8, 0x1025E0, 0x1032B8}},
      {with_points(register_save_record_builder), {0x1050B8, 0x1050E0, 0x105410, 0x105458}},
      {with_points(register_save_header_words),
       {0x106050, 0x106090, 0x106178, 0x1061C0, 0x1061D0, 0x1061F0, 0x106558, 0x106618, 0x1066F8,
        0x106710}},
      {with_points(register_card_request_routines),
       {0x1031C8, 0x102788, 0x102950, 0x103510, 0x103598, 0x102628, 0x1026C0}},
      {with_points(register_card_slot_table_reading), {0x1074A0, 0x107008, 0x107518}},
      {with_points(register_card_port_refresh),
       {0x106DD8, 0x106EC8, 0x106EF8, 0x106F10, 0x106F60, 0x106FD0, 0x107600, 0x107610, 0x107680,
        0x1076D0, 0x107750, 0x107788, 0x1077A0, 0x1077B8, 0x1077D0, 0x1077E8}},
      {with_points(register_card_worker_b), {0x103640, 0x103950, 0x103AC0}},
      {register_title_actions, {0x108D58, 0x1092E8, 0x1092F0, 0x10A000, 0x10A498, 0x10A4A0}},
      {register_save_area_forwarders,
       {0x10B278, 0x10B290, 0x10BA78, 0x10BB10, 0x10BC78, 0x10BD88, 0x10C4E8, 0x10C690, 0x10C730,
        0x10C760, 0x10C7E0, 0x10C898, 0x10C8D0, 0x10C8F8, 0x10C9C0}},
  };
  TranslatedFunctionTable all;
  for (const Module& module : modules) {
    TranslatedFunctionTable table;
    // Registration happens twice, with the same resume points both times, so adding a point again
    // must do no harm. The fresh table makes the size check exact: together with the lookups
    // below, it rules out an entry that the list lacks.
    module.register_module(table);
    module.register_module(all);
    EXPECT_EQ(table.size(), module.entries.size());
    for (const std::uint32_t entry : module.entries) {
      EXPECT_NE(table.find(entry), nullptr) << std::hex << entry;
    }
  }
  // The lists hold 15 + 6 + 5 + 4 + 10 + 7 + 3 + 16 + 3 + 6 + 15 = 90 addresses. An address shared
  // by two modules would leave fewer distinct entries.
  EXPECT_EQ(all.size(), 90u);
}

TEST(SaveModuleRegistration, CardThreadRoutinesResumeAtEveryListedReturnAddress) {
  struct Listed {
    std::uint32_t routine;
    std::vector<std::uint32_t> points;
  };
  const Listed listed[] = {
      {0x103640,
       {0x10366C, 0x103674, 0x1036AC, 0x103764, 0x1037B8, 0x103684, 0x1036B4, 0x103754, 0x1037D0,
        0x10390C}},
      {0x103950, {0x103970}},
      {0x1031C8, {0x1031EC, 0x103258, 0x103268, 0x103284, 0x103290, 0x1032B0}},
      {0x102950, {0x1029B0, 0x1029C0, 0x102A04, 0x102A10, 0x102A94, 0x102AAC, 0x102B10}},
      {0x1026C0, {0x1026F8, 0x10270C, 0x10272C, 0x10273C, 0x102768, 0x102780}},
      {0x103598, {0x1035B8}},
      {0x102628, {0x102698, 0x1026B4}},
      {0x107008,
       {0x107100, 0x10712C, 0x107144, 0x107178, 0x10718C, 0x1071B0, 0x107224, 0x10726C, 0x107288,
        0x107298, 0x1072A8, 0x1072F4, 0x107324, 0x1073C4, 0x1073E8, 0x10745C, 0x107470, 0x107494}},
      {0x1074A0, {0x1074E0, 0x1074F4}},
      {0x107518, {0x107540, 0x107550, 0x107594, 0x1075A0}},
      {0x106050, {0x10606C, 0x10607C}},
      {0x106090, {0x1060BC, 0x1060E0}},
      {0x106178, {0x106194}},
      {0x1061F0, {0x106210, 0x106280}},
      {0x106558, {0x106570, 0x106580, 0x106590, 0x10659C, 0x1065FC}},
      {0x106710, {0x106738, 0x106754}},
  };
  TranslatedFunctionTable table;
  CardThreadResumePoints points;
  register_save_header_words(table, points);
  register_card_request_routines(table, points);
  register_card_slot_table_reading(table, points);
  register_card_port_refresh(table, points);
  register_card_worker_b(table, points);
  for (const Listed& routine : listed) {
    for (const std::uint32_t pc : routine.points) {
      // The lookup takes the routine as well as the pc, because a resume point belongs to the
      // routine that is entered again.
      EXPECT_TRUE(points.contains(routine.routine, pc)) << std::hex << routine.routine << " " << pc;
    }
    // A return address lies 8 bytes behind its call, so routine + 4 cannot be one. This also shows
    // that contains does not say yes to whatever it is asked.
    EXPECT_FALSE(points.contains(routine.routine, routine.routine + 4));
  }
}

}  // namespace
}  // namespace hq7
