/*
 * Registers each save module twice, into a table of its own and into one shared table. The table
 * of its own must hold exactly the listed entry addresses: the size rules out extra entries and
 * the lookups rule out missing ones. The shared table then shows that the modules fit together.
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
  struct Module {
    std::function<void(TranslatedFunctionTable&)> register_module;
    std::vector<std::uint32_t> entries;
  };
  CardThreadResumePoints resume_points;
  // Binds the resume points so that this two-argument registration fits the one-argument signature
  // of the others.
  const auto register_builder = [&](TranslatedFunctionTable& table) {
    register_save_record_builder(table, resume_points);
  };
  const Module modules[] = {
      {register_script_variable_routines,
       {0x100410, 0x100D30, 0x100D78, 0x100DD0, 0x100E38, 0x100E78, 0x100EC8, 0x100EE0, 0x100F18,
        0x100FD8, 0x101108, 0x101190, 0x101230, 0x1012D0, 0x101350}},
      {register_scene_pack_lookups, {0x101A58, 0x101AA8, 0x101B10, 0x101B58, 0x101DC0, 0x101F38}},
      {register_system_record_step, {0x102530, 0x102548, 0x1025A8, 0x1025E0, 0x1032B8}},
      {register_builder, {0x1050B8, 0x1050E0, 0x105410, 0x105458}},
      {register_title_actions, {0x108D58, 0x1092E8, 0x1092F0, 0x10A000, 0x10A498, 0x10A4A0}},
      {register_save_area_forwarders,
       {0x10B278, 0x10B290, 0x10BA78, 0x10BB10, 0x10BC78, 0x10BD88, 0x10C4E8, 0x10C690, 0x10C730,
        0x10C760, 0x10C7E0, 0x10C898, 0x10C8D0, 0x10C8F8, 0x10C9C0}},
  };
  TranslatedFunctionTable all;
  for (const Module& module : modules) {
    TranslatedFunctionTable table;
    module.register_module(table);
    module.register_module(all);
    EXPECT_EQ(table.size(), module.entries.size());
    for (const std::uint32_t entry : module.entries) {
      EXPECT_NE(table.find(entry), nullptr) << std::hex << entry;
    }
  }
  // The lists add up to 15 + 6 + 5 + 4 + 6 + 15 = 51. Change this sum along with any list above.
  EXPECT_EQ(all.size(), 51u);
}

}  // namespace
}  // namespace hq7
