#include "fixtures/synthetic_game_disc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "disc/disc_manifest_writer.h"
#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/name_input_machine.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_executable.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/manager_ops.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/staff_area.h"
#include "guest/translated_function_table.h"
#include "script/scenario_link.h"
#include "script/scene_pack.h"
#include "script/script_data_builder.h"
#include "script/script_families.h"
#include "script/script_index.h"
#include "session/cold_manager_builder.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/font_resource_loader.h"
#include "text/staff_roll_text.h"
#include "text/text_servers.h"
#include "text/time_chart.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticGameDisc;
using fixtures::SyntheticGameDiscOptions;

TEST(SyntheticGameDisc, EveryMemberVerifiesAtItsKnownSizeAndSurveysToItsOwnTables) {
  fixtures::GameDiscFolder reader;
  const SyntheticGameDisc& disc = reader.disc();

  EXPECT_EQ(reader.read_executable(), fixtures::SyntheticExecutable::bytes());
  for (const data::KnownDiscMember& known : data::known_disc_members()) {
    const std::vector<std::uint8_t> bytes = reader.read_member(known.path);
    EXPECT_EQ(bytes.size(), known.size) << known.path;
    EXPECT_EQ(bytes, disc.member_bytes(known.path)) << known.path;
  }
  // The manifest tool finds this disc to be the one its tables describe, and the manifest file
  // reads back to the same tables.
  const DiscSurvey survey = survey_disc_image(disc.path());
  EXPECT_TRUE(survey.problems.empty());
  EXPECT_EQ(survey.manifest, *disc.tables().manifest);
  EXPECT_EQ(data::parse_disc_manifest(data::format_disc_manifest(survey.manifest)),
            *disc.tables().manifest);
}

TEST(SyntheticGameDisc, ResidentLoadersTakeEveryStorysMembers) {
  fixtures::GameDiscFolder reader;
  for (const fixtures::SyntheticStory& story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::string name(story.name);
    const fixtures::SyntheticStoryMembers& built = reader.disc().stories.at(name);

    GuestRam ram;
    const std::vector<std::uint8_t> staff = reader.read_member("STFROLL/" + name + "_stf.txt");
    install_staff_roll_text(ram, staff, story.kind);
    EXPECT_EQ(ram.load32(StaffArea::kTextSize), staff.size());
    load_ending_list(ram, kEndingList, reader.read_member("CHART/" + name + "_end.dat"));
    EXPECT_EQ(read_ending_list(ram).size(), name == "di2" ? 10u : name == "di4" ? 16u : 90u);
    if (name == "vi4v") {
      build_time_chart(ram, kTimeChartWorkspace, kTimeChartWorkspaceSize,
                       reader.read_member("CHART/vi4v_tim.dat"));
      EXPECT_EQ(ram.load32(TimeChartWords::kFile), kTimeChartWorkspace);
    } else {
      load_chapter_data(ram, {kChapterData[0], kChapterData[1], kChapterData[2]},
                        reader.read_member("CHART/" + name + "_chap.dat"),
                        reader.read_member("SYS_MENU/" + name + "_chtx.dat"));
      EXPECT_EQ(ram.load32(ChapterWords::kCount), name == "di2" ? 40u : 30u);
    }

    // The story members, each padded inside its format, as the cold construction places them.
    EXPECT_EQ(
        FontResourceLoader::load(ram, 0x1500000, reader.read_member("SCENARIO/" + name + ".fnt")),
        (FontLoadResult{0x1500000, 2, 80}));
    const ScenePackPlacement pack =
        place_scene_registry(ram, 0x1000000, 0x1000040, 0x1100000,
                             reader.read_member("SCENARIO/" + name + ".spk"), 0x1200000, 0x10000);
    EXPECT_EQ(pack.block_count, 1u);
    EXPECT_EQ(pack.cue_count, 3u);
    const std::vector<std::uint8_t> scenario = reader.read_member("SCENARIO/" + name + ".di4");
    EXPECT_EQ(validate_scenario_image(scenario), 1u);
    const ScriptIndex index = ScriptIndexBuilder::build(ram, scenario, 0x400000, 0x1000000);
    EXPECT_EQ(index.block_count, 1u);
    EXPECT_EQ(index.label_count, 1u);
    const char* label =
        reinterpret_cast<const char*>(scenario.data()) + ScenarioLinkHeader::kInitialLabel;
    EXPECT_STREQ(label, fixtures::OpeningPage::kInitialLabel);
    const std::vector<std::uint8_t> page =
        fixtures::OpeningPage::bytes(SyntheticGameDiscOptions().opening_characters);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), scenario.begin() + built.opening_page));
  }

  fixtures::NameInputMachine names;
  names.set_up(reader.read_member("SCENARIO/namkan.txt"));
  EXPECT_EQ(names.block(), 0x1360FF0u);
}

// The routines and families that the cold construction reaches.
struct ColdConstruction {
  ColdConstruction() {
    register_script_data(table);
    register_manager(table);
    servers.register_in(registry);
    text.register_in(registry);
    registry.add(FamilySlot::kManagerOps, manager_ops);
  }

  TranslatedFunctionTable table;
  ScriptServers servers;
  ManagerOps manager_ops{&servers.script_data};
  TextServers text;
  ReplacementFamilyRegistry registry;
  StandardSourceCallRouter router{registry};
  DispatcherNativeServices native_services;
};

TEST(SyntheticGameDisc, ColdConstructionTakesEachStorysMembersAndReadsFromTheOpeningPage) {
  fixtures::GameDiscFolder reader;
  const std::vector<std::uint8_t> executable = reader.read_executable();
  const std::vector<std::uint8_t> page =
      fixtures::OpeningPage::bytes(SyntheticGameDiscOptions().opening_characters);
  for (const fixtures::SyntheticStory& story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::string name(story.name);
    ColdConstruction machine;
    const GuestCallDispatcher dispatcher(
        machine.table, DispatcherParts{&machine.router, &machine.native_services});
    GuestRam ram;
    fixtures::SyntheticExecutable::load(ram, executable);
    ram.store32(0x235B00, story.kind);
    const std::vector<std::uint8_t> scenario = reader.read_member("SCENARIO/" + name + ".di4");
    ScenarioResource resource{scenario, static_cast<std::uint32_t>(scenario.size()), true};
    const std::vector<std::uint8_t> font = reader.read_member("SCENARIO/" + name + ".fnt");
    const std::vector<std::uint8_t> pack = reader.read_member("SCENARIO/" + name + ".spk");
    const ScenePackLayout layout{0x1000000, 0x1000040, 0x1100000, 0x1200000, 0x10000, pack};
    ColdManagerResult result;
    ColdManagerBuilder(dispatcher, machine.router)
        .build(result, ram, resource, {0x300000, 0x400000}, {0x400000, 0x1000000}, nullptr, font,
               0x1500000, &layout);

    EXPECT_EQ(result.manager, 0x300000u);
    EXPECT_EQ(result.script_summary.code_offset, 0u);
    std::vector<std::uint8_t> read(page.size());
    ram.read(result.script_summary.read_pointer, read);
    EXPECT_EQ(read, page);
  }
}

TEST(SyntheticGameDisc, EffectResourcesCarryTheirTextureDescriptors) {
  fixtures::GameDiscFolder reader;
  for (std::uint32_t slot = 0; slot < fixtures::kSyntheticEffects.size(); ++slot) {
    const fixtures::SyntheticEffect& effect = fixtures::kSyntheticEffects[slot];
    const std::vector<std::uint8_t> bytes = reader.read_member(effect.path);
    std::uint64_t tex0 = 0;
    for (std::uint32_t i = 0; i < 8; ++i)
      tex0 |= std::uint64_t{bytes[fixtures::kEffectTex0Offset + i]} << (8 * i);
    EXPECT_EQ(tex0, fixtures::synthetic_effect_tex0(slot)) << effect.path;
    // PSM, TW, TH, TCC and TFX as the text canvas and the effect drawing read them.
    EXPECT_EQ((tex0 >> 20) & 0x3F, effect.bits == 4 ? 0x14u : 0x13u) << effect.path;
    EXPECT_EQ(std::uint64_t{1} << ((tex0 >> 26) & 0xF), effect.side) << effect.path;
    EXPECT_EQ(std::uint64_t{1} << ((tex0 >> 30) & 0xF), effect.side) << effect.path;
    EXPECT_EQ((tex0 >> 34) & 7, 1u) << effect.path;
  }
}

TEST(SyntheticGameDisc, SameOptionsGiveTheSameDiscAndTheSeedChangesIt) {
  fixtures::ScratchFolder folder;
  SyntheticGameDiscOptions options;
  const SyntheticGameDisc first = fixtures::build_synthetic_game_disc(folder / "a.iso", options);
  const SyntheticGameDisc second = fixtures::build_synthetic_game_disc(folder / "b.iso", options);
  // The tables digest the volume descriptor, the directory, the index, the executable and every
  // member, so equal tables are equal discs.
  EXPECT_EQ(first.tables().manifest, second.tables().manifest);
  EXPECT_EQ(fixtures::synthetic_game_members(options, first.executable_name()),
            fixtures::synthetic_game_members(options, second.executable_name()));

  options.seed = 2;
  const SyntheticGameDisc reseeded = fixtures::build_synthetic_game_disc(folder / "c.iso", options);
  EXPECT_NE(reseeded.digest("ICO/di4.ico"), first.digest("ICO/di4.ico"));
  EXPECT_NE(reseeded.digest("EFFECT/mark.ctf"), first.digest("EFFECT/mark.ctf"));
  EXPECT_EQ(reseeded.digest("SCENARIO/di4.di4"), first.digest("SCENARIO/di4.di4"));
}

TEST(SyntheticGameDisc, DamagedVariantsAreRefusedByTheReadOfThatMember) {
  SyntheticGameDiscOptions options;
  options.wrong_digest = {"EFFECT/love.ctf", "HQSY_123.45"};
  options.wrong_size = {{"CHART/di2_end.dat", 409}};
  fixtures::rename_effect_resource(options.executable, 3, "EFFECT/smask.ctx");
  fixtures::GameDiscFolder reader(options);

  EXPECT_EQ(message_of([&] { reader.read_member("EFFECT/love.ctf"); }),
            "ISO resource hash mismatch: EFFECT/love.ctf");
  EXPECT_EQ(message_of([&] { reader.read_executable(); }),
            "ISO resource hash mismatch: HQSY_123.45");
  EXPECT_EQ(message_of([&] { reader.read_member("CHART/di2_end.dat"); }),
            "Unknown or mismatched disc resource: CHART/di2_end.dat");
  EXPECT_EQ(reader.disc().digest("CHART/di2_end.dat").size, 409u);
  // Everything else still verifies.
  EXPECT_EQ(reader.read_member("EFFECT/mark.ctf"), fixtures::synthetic_effect_resource(0));

  const std::vector<std::uint8_t> executable = reader.disc().member_bytes("HQSY_123.45");
  const std::size_t name = fixtures::SyntheticExecutable::kEffectNames +
                           fixtures::SyntheticExecutable::kEffectNameSize * 3 -
                           fixtures::ExecutableData::kExecutableLoadAddress +
                           fixtures::ExecutableData::kExecutableFileOffset;
  EXPECT_STREQ(reinterpret_cast<const char*>(executable.data() + name), "EFFECT/smask.ctx");
}

TEST(SyntheticGameDisc, UnchosenStoriesKeepStampedMembersAtTheirSizes) {
  SyntheticGameDiscOptions options;
  options.stories = {"vi4v"};
  fixtures::GameDiscFolder reader(options);
  EXPECT_EQ(reader.disc().stories.size(), 1u);
  const std::vector<std::uint8_t> stamped = reader.read_member("SCENARIO/di4.di4");
  EXPECT_EQ(message_of([&] { validate_scenario_image(stamped); }), kUnsupportedScenarioLinkMessage);
  EXPECT_EQ(validate_scenario_image(reader.read_member("SCENARIO/vi4v.di4")), 1u);
}

TEST(SyntheticGameDisc, TheWrittenFolderHoldsTheImageAndItsManifest) {
  fixtures::ScratchFolder folder;
  const fixtures::WrittenGameDisc written = fixtures::write_synthetic_game_disc(folder / "disc");
  EXPECT_EQ(written.game.path(), folder / "disc" / std::string(data::kDefaultDiscImageName));
  EXPECT_EQ(written.manifest, folder / "disc" / fixtures::kSyntheticManifestName);
  const std::vector<std::uint8_t> text = fixtures::read_file(written.manifest);
  EXPECT_EQ(data::parse_disc_manifest(std::string(text.begin(), text.end())),
            *written.game.tables().manifest);
}

}  // namespace
}  // namespace hq7
