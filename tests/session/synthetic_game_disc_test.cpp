/*
 * Builds synthetic game discs with various options and checks that the rest of the program accepts
 * them as it would a game disc, or refuses them with the expected message. Options go into the
 * disc builder, and members come back through a folder reader that checks size and digest. The
 * bytes are then handed to the manifest survey, the resident loaders, the cold manager
 * construction and the text canvas. Options have to be final before a disc is built from them, so
 * each damaged or partial variant gets its own build. Refusals are compared by their exact message
 * text.
 */
#include "fixtures/synthetic_game_disc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "disc/disc_manifest_writer.h"
#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/glyph_lists.h"
#include "fixtures/guest_machine.h"
#include "fixtures/name_input_machine.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_executable.h"
#include "guest/font_records.h"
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
#include "text/text_sprite_canvas.h"
#include "text/time_chart.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticGameDisc;
using fixtures::SyntheticGameDiscOptions;
using fixtures::SyntheticStoryMembers;

// Three sources have to agree for a member: the size in the known-member list, the bytes read back
// from the image through the verifying reader, and the bytes the builder holds in memory. The
// survey then derives a manifest from the image alone, so a mistake shared by the builder and its
// own tables would still show as a problem or as a different manifest.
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
  const DiscSurvey survey =
      survey_disc_image(disc.path(), sha256_digest, fixtures::synthetic_media_expectations());
  EXPECT_EQ(survey.problems, std::vector<std::string>{});
  EXPECT_EQ(survey.manifest, *disc.tables().manifest);
  // The parser is given the synthetic media counts explicitly, because this disc holds far fewer
  // media members than the supported one. Formatting and then parsing has to lose nothing.
  EXPECT_EQ(data::parse_disc_manifest(data::format_disc_manifest(survey.manifest),
                                      media_table_counts(fixtures::synthetic_media_expectations())),
            *disc.tables().manifest);
}

TEST(SyntheticGameDisc, IsNotTheSupportedDiscsMediaAndATellingRowOffIsAProblem) {
  fixtures::GameDiscFolder reader;
  const std::filesystem::path image = reader.disc().path();
  // Without expectations of its own, the survey holds the image to the supported disc's counts,
  // for example 2 .ipu members against 3128. The problems are compared as an ordered list, so a
  // change in the order of reporting fails here too.
  const DiscSurvey retail = survey_disc_image(image);
  EXPECT_EQ(retail.problems,
            (std::vector<std::string>{"Disc holds 2 .ipu media members, expected 3128",
                                      "Disc holds 1 .m2v media members, expected 230",
                                      "Disc holds 1 .mmv media members, expected 24",
                                      "Disc holds 1 .ogg media members, expected 96",
                                      "Disc holds 1 .pss media members, expected 268",
                                      "Disc holds 1 .sab media members, expected 8"}));
  // A survey that meets these count problems leaves the bindings empty, so a caller has to look at
  // the problems before using the manifest.
  EXPECT_TRUE(retail.manifest.bindings.empty());

  // Three expectations are put off one by one while the disc stays as it was. Each yields exactly
  // one problem, and the rate count comes first in the report although it is altered last: the
  // disc holds 3 parts at 30/1 and 4 are now expected.
  MediaTableExpectations told = fixtures::synthetic_media_expectations();
  told.telling_movies[0].first_row = 3;
  told.telling_formats[0].second.frames = 5;
  told.formats_by_rate["30/1"] = 4;
  EXPECT_EQ(survey_disc_image(image, sha256_digest, told).problems,
            (std::vector<std::string>{"Disc holds 3 movie parts at 30/1, expected 4",
                                      "Movie MOVIE/sy0005m.mmv differs from the supported disc's",
                                      "Movie part 1 differs from the supported disc's"}));
}

TEST(SyntheticGameDisc, ResidentLoadersTakeEveryStorysMembers) {
  fixtures::GameDiscFolder reader;
  for (const fixtures::SyntheticStory& story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::string name(story.name);
    const fixtures::SyntheticStoryMembers& built = reader.disc().stories.at(name);

    // Each story gets fresh guest memory, because the loaders write to the same fixed addresses
    // for each story. With shared memory, words left by the previous story could satisfy a check
    // that the present one should fail.
    GuestRam ram;
    const std::vector<std::uint8_t> staff = reader.read_member("STFROLL/" + name + "_stf.txt");
    install_staff_roll_text(ram, staff, story.kind);
    EXPECT_EQ(ram.load32(StaffArea::kTextSize), staff.size());
    load_ending_list(ram, kEndingList, reader.read_member("CHART/" + name + "_end.dat"));
    EXPECT_EQ(read_ending_list(ram).size(), name == "di2" ? 10u : name == "di4" ? 16u : 90u);
    // vi4v carries a time chart where the other stories carry chapter data made from two members,
    // so the two branches read different files and check different guest words.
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
    // The pack's bytes go to 0x1100000; the cold construction test below reads the staff roll
    // record back from that base. Both tests use the same five numbers, so a change to the
    // placement has to be made in both.
    const ScenePackPlacement pack =
        place_scene_registry(ram, 0x1000000, 0x1000040, 0x1100000,
                             reader.read_member("SCENARIO/" + name + ".spk"), 0x1200000, 0x10000);
    EXPECT_EQ(pack.block_count, 1u);
    EXPECT_EQ(pack.cue_count, 4u);
    const std::vector<std::uint8_t> scenario = reader.read_member("SCENARIO/" + name + ".di4");
    EXPECT_EQ(validate_scenario_image(scenario), 1u);
    const ScriptIndex index = ScriptIndexBuilder::build(ram, scenario, 0x400000, 0x1000000);
    EXPECT_EQ(index.block_count, 1u);
    // "start" and the labels the system menu's jumps lead to.
    EXPECT_EQ(index.label_count, 1u + fixtures::menu_jump_labels(name).size());
    // The label is read in place as a C string, so it needs its terminating zero inside the image,
    // and the pointer holds just as long as the scenario vector is alive and unchanged.
    const char* label =
        reinterpret_cast<const char*>(scenario.data()) + ScenarioLinkHeader::kInitialLabel;
    EXPECT_STREQ(label, fixtures::OpeningPage::kInitialLabel);
    const std::vector<std::uint8_t> page =
        fixtures::OpeningPage::bytes(SyntheticGameDiscOptions().opening_characters);
    // The comparison covers the page's length and no more, starting at the offset the builder
    // recorded. The scenario has to hold at least that many bytes from there, since std::equal is
    // given no end for the second range.
    EXPECT_TRUE(std::equal(page.begin(), page.end(), scenario.begin() + built.opening_page));
  }

  // The name table is one member shared by the stories, so it is loaded once, after the loop, into
  // a machine of its own.
  fixtures::NameInputMachine names;
  names.set_up(reader.read_member("SCENARIO/namkan.txt"));
  EXPECT_EQ(names.block(), 0x1360FF0u);
}

TEST(SyntheticGameDisc, ColdConstructionTakesEachStorysMembersAndReadsFromTheOpeningPage) {
  fixtures::GameDiscFolder reader;
  const std::vector<std::uint8_t> executable = reader.read_executable();
  const std::vector<std::uint8_t> page =
      fixtures::OpeningPage::bytes(SyntheticGameDiscOptions().opening_characters);
  for (const fixtures::SyntheticStory& story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::string name(story.name);
    fixtures::SessionTestEngine machine;
    GuestRam ram;
    fixtures::SyntheticExecutable::load(ram, executable);
    // The story's kind is stored after the executable is loaded, so that nothing the load writes
    // can replace it. It is the same value the staff roll loader takes as its argument.
    ram.store32(0x235B00, story.kind);
    const std::vector<std::uint8_t> scenario = reader.read_member("SCENARIO/" + name + ".di4");
    ScenarioResource resource{scenario, static_cast<std::uint32_t>(scenario.size()), true};
    const std::vector<std::uint8_t> font = reader.read_member("SCENARIO/" + name + ".fnt");
    const std::vector<std::uint8_t> pack = reader.read_member("SCENARIO/" + name + ".spk");
    // The layout repeats the placement numbers of the loader test, with the pack last. It is
    // passed by address, and like the scenario and font vectors it stays alive until the
    // construction has returned.
    const ScenePackLayout layout{0x1000000, 0x1000040, 0x1100000, 0x1200000, 0x10000, pack};
    ColdManagerResult result;
    ColdManagerBuilder(machine.dispatcher, machine.router)
        .build(result, ram, resource, {0x300000, 0x400000}, {0x400000, 0x1000000}, nullptr, font,
               0x1500000, &layout);

    // The manager lies at the start of the first range given, 0x300000.
    EXPECT_EQ(result.manager, 0x300000u);
    EXPECT_EQ(result.script_summary.code_offset, 0u);
    const auto guest_bytes = [&](std::uint32_t address, std::size_t size) {
      std::vector<std::uint8_t> bytes(size);
      ram.read(address, bytes);
      return bytes;
    };
    // The construction leaves the read pointer on the opening page's first byte: the guest memory
    // there equals the page as the fixture encodes it, before any frame has run.
    EXPECT_EQ(guest_bytes(result.script_summary.read_pointer, page.size()), page);

    // The diagnostic entries find their records where the script and the scene pack lie.
    const fixtures::SyntheticStoryMembers& built = reader.disc().stories.at(name);
    const auto& preference = fixtures::StoryRecords::kFontPreference;
    EXPECT_EQ(built.font_preference, fixtures::StoryRecords::font_preference_offset(name));
    EXPECT_EQ(
        guest_bytes(result.script_summary.image_base + built.font_preference, preference.size()),
        std::vector<std::uint8_t>(preference.begin(), preference.end()));
    const std::vector<std::uint8_t> staff_roll = fixtures::StoryRecords::staff_roll_start();
    EXPECT_EQ(staff_roll.size(), 26u);
    // The search finds the first occurrence, so this also shows that no earlier copy of the record
    // exists in the pack. If the record were absent, the search would give the pack's end and the
    // difference would be the pack's size, not the recorded offset.
    EXPECT_EQ(
        std::search(pack.begin(), pack.end(), staff_roll.begin(), staff_roll.end()) - pack.begin(),
        built.staff_roll_start);
    EXPECT_EQ(guest_bytes(0x1100000 + built.staff_roll_start, staff_roll.size()), staff_roll);
  }
}

TEST(SyntheticGameDisc, EffectResourcesCarryTheirTextureDescriptors) {
  fixtures::GameDiscFolder reader;
  for (std::uint32_t slot = 0; slot < fixtures::kSyntheticEffects.size(); ++slot) {
    // The slot is both the effect's row in the table and the number its descriptor is derived
    // from, so reordering the table changes the expected descriptors.
    const fixtures::SyntheticEffect& effect = fixtures::kSyntheticEffects[slot];
    const std::vector<std::uint8_t> bytes = reader.read_member(effect.path);
    std::uint64_t tex0 = 0;
    // The descriptor is stored low byte first. Each byte is widened to 64 bits before the shift,
    // because an int could not take the shifts of 32 and more that bytes 4 to 7 need.
    for (std::uint32_t i = 0; i < 8; ++i)
      tex0 |= std::uint64_t{bytes[fixtures::kEffectTex0Offset + i]} << (8 * i);
    EXPECT_EQ(tex0, fixtures::synthetic_effect_tex0(slot)) << effect.path;
    // PSM, TW, TH, TCC and TFX as the text canvas and the effect drawing read them.
    EXPECT_EQ((tex0 >> 20) & 0x3F, effect.bits == 4 ? 0x14u : 0x13u) << effect.path;
    // TW and TH hold the base-two logarithm of the size, so an exponent of 7 means a side of 128.
    EXPECT_EQ(std::uint64_t{1} << ((tex0 >> 26) & 0xF), effect.side) << effect.path;
    EXPECT_EQ(std::uint64_t{1} << ((tex0 >> 30) & 0xF), effect.side) << effect.path;
    // The three bits are TCC and the two of TFX. The value 1 sets TCC, which takes alpha from the
    // texture, and leaves TFX at 0, modulate.
    EXPECT_EQ((tex0 >> 34) & 7, 1u) << effect.path;
  }
}

// Installed as the session installs them, the disc's mark and love resources are the text
// atlases that the text canvas draws line and symbol sprites from.
TEST(SyntheticGameDisc, MarkAndLoveAreTheTextCanvasAtlases) {
  fixtures::GameDiscFolder reader;
  const std::vector<std::uint8_t> mark = reader.read_member("EFFECT/mark.ctf");
  const std::vector<std::uint8_t> love = reader.read_member("EFFECT/love.ctf");
  GuestRam ram;
  fixtures::SyntheticGlyphLists lists(ram);
  std::vector<fixtures::GlyphSprite> sprites;
  // The sprite's left edge follows from its slot: slot 0 gives 100 * 1 = 100, and slot 4 gives 100
  // * 5 = 500. These are the two columns examined at the end, so a change of slot numbers has to
  // change those columns as well.
  for (const std::uint32_t slot : {TextAtlasFile::kMarkSlot, TextAtlasFile::kLoveSlot}) {
    const std::vector<std::uint8_t>& file = slot == 0 ? mark : love;
    // Just the descriptor at the head of the file goes into the guest's texture record. The whole
    // file reaches the canvas through the atlas list, and the sprite's tex0 ties the two together.
    ram.write(GlyphTextures::texture_record(slot),
              std::span(file).first(TextAtlasFile::kDescriptorSize));
    fixtures::GlyphSprite sprite;
    sprite.x0 = 100 * static_cast<std::int32_t>(slot + 1);
    sprite.y0 = 100;
    sprite.x1 = sprite.x0 + 8;
    sprite.y1 = 108;
    sprite.u1 = 8.0f / 128;
    sprite.v1 = 8.0f / 128;
    sprite.tex0 = fixtures::synthetic_effect_tex0(slot);
    sprites.push_back(sprite);
  }
  lists.set_sprites(1, sprites);
  const std::vector<TextAtlas> atlases = {{TextAtlasFile::kMarkSlot, mark},
                                          {TextAtlasFile::kLoveSlot, love}};
  const platform::RasterFrame frame = build_text_sprite_canvas(
      ram, fixtures::SyntheticGlyphLists::kFont, atlases, TextCanvasMode::kNonFontSprites);
  // The width is asserted before any pixel is looked up, because the index is computed from it.
  // For x = 100 the byte offset is (100 * 640 + 100) * 4 = 256400, and a nonzero fourth byte there
  // shows that the sprite was drawn.
  ASSERT_EQ(frame.width, 640u);
  for (const std::uint32_t x : {100u, 500u}) {
    const std::uint8_t* pixel = frame.pixels.data() + (std::size_t{100} * frame.width + x) * 4;
    EXPECT_NE(pixel[3], 0u) << x;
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
  // The scenario does not depend on the seed, while the icon and the effect texture do. Tests that
  // rely on script offsets can therefore vary the seed.
  EXPECT_EQ(reseeded.digest("SCENARIO/di4.di4"), first.digest("SCENARIO/di4.di4"));
}

TEST(SyntheticGameDisc, DamagedVariantsAreRefusedByTheReadOfThatMember) {
  SyntheticGameDiscOptions options;
  // A wrong digest and a wrong size are refused with different messages: the first as a hash
  // mismatch, the second as an unknown or mismatched resource. The size asked for here, 409, is
  // one byte under the 410 that the disc's digest row states.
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
  EXPECT_EQ(reader.disc().digest("CHART/di2_end.dat").size, 410u);
  // The executable's size refusal needs a second disc, since on the first one the same member is
  // already refused for its digest.
  SyntheticGameDiscOptions short_executable;
  short_executable.wrong_size = {{"HQSY_123.45", 1'290'000}};
  fixtures::GameDiscFolder shortened(short_executable);
  EXPECT_EQ(message_of([&] { shortened.read_executable(); }),
            "Unknown or mismatched disc resource: HQSY_123.45");
  EXPECT_EQ(shortened.disc().digest("HQSY_123.45").size, 1'290'132u);
  // Everything else still verifies.
  EXPECT_EQ(reader.read_member("EFFECT/mark.ctf"), fixtures::synthetic_effect_resource(0));

  // The bytes come from the builder's copy, because reading this disc's executable through the
  // reader throws.
  const std::vector<std::uint8_t> executable = reader.disc().member_bytes("HQSY_123.45");
  // The table's address is a guest address: three rows are skipped to reach row 3, then the load
  // address is taken off and the file offset added to get a position in the file.
  const std::size_t name = fixtures::SyntheticExecutable::kEffectNames +
                           fixtures::SyntheticExecutable::kEffectNameSize * 3 -
                           fixtures::ExecutableData::kExecutableLoadAddress +
                           fixtures::ExecutableData::kExecutableFileOffset;
  EXPECT_STREQ(reinterpret_cast<const char*>(executable.data() + name), "EFFECT/smask.ctx");
}

TEST(SyntheticGameDisc, TheOpeningPageTakesTheCharactersOrTheWholeScriptGiven) {
  SyntheticGameDiscOptions options;
  options.stories = {"di2"};
  options.opening_characters = {0x889F, 0x88A0};
  const std::map<std::string, std::vector<std::uint8_t>, std::less<>> characters =
      fixtures::synthetic_game_members(options, "EXEC");
  const std::vector<std::uint8_t> page = fixtures::OpeningPage::bytes({0x889F, 0x88A0});
  // The characters stay set while the script is given, so this also shows that a whole script
  // takes precedence over them. Its bytes 0x88, 0x9F are the character 0x889F, high byte first.
  options.opening_script = {0x03, 0x45, 0x88, 0x9F, 0x03, 0x27};
  std::map<std::string, SyntheticStoryMembers, std::less<>> stories;
  const std::map<std::string, std::vector<std::uint8_t>, std::less<>> script =
      fixtures::synthetic_game_members(options, "EXEC", &stories);
  // The offset is recorded by the second build and used for both, which holds because the page
  // starts at the same place whatever its contents.
  const std::uint32_t at = stories.at("di2").opening_page;
  const std::vector<std::uint8_t>& with_characters = characters.at("SCENARIO/di2.di4");
  const std::vector<std::uint8_t>& with_script = script.at("SCENARIO/di2.di4");
  EXPECT_TRUE(std::equal(page.begin(), page.end(), with_characters.begin() + at));
  EXPECT_TRUE(std::equal(options.opening_script->begin(), options.opening_script->end(),
                         with_script.begin() + at));
  EXPECT_EQ(with_script.size(), 508'120u);
  // A page that reaches the font preference record is refused.
  options.opening_script = std::vector<std::uint8_t>(19'699, 0x21);
  // The font preference has a fixed offset for each story, so an overlong page can't push it
  // further on; the build throws instead.
  EXPECT_EQ(message_of([&] { fixtures::synthetic_game_members(options, "EXEC"); }),
            "SCENARIO/di2.di4: opening page too long");
}

TEST(SyntheticGameDisc, UnchosenStoriesKeepStampedMembersAtTheirSizes) {
  SyntheticGameDiscOptions options;
  options.stories = {"vi4v"};
  fixtures::GameDiscFolder reader(options);
  EXPECT_EQ(reader.disc().stories.size(), 1u);
  // The read succeeds, so the stamped member matches its recorded size and digest. Passing that
  // check says nothing about the format, which the scenario check then refuses.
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
  // As the product player reads it, with the supported disc's counts as the default: the
  // manifest states its own.
  EXPECT_EQ(data::parse_disc_manifest(std::string(text.begin(), text.end())),
            *written.game.tables().manifest);
}

// The player's first session is vi4v's, made behind its story chooser: on a disc that formats only
// di2's members, vi4v's font is stamped bytes and the session is refused by the font's check. The
// folder writer, whose disc is for the player, refuses such a story set before it writes anything.
TEST(SyntheticGameDisc, ADiscForThePlayerHoldsEveryStory) {
  SyntheticGameDiscOptions options;
  options.stories = {"di2"};
  fixtures::GameSessionHost host(options);
  EXPECT_EQ(message_of([&] { host.build("vi4v"); }), kIncompleteFontResourceMessage);
  // The same host builds di2 after the refusal, so a failed build leaves the host usable.
  EXPECT_NE(host.build("di2"), nullptr);

  fixtures::ScratchFolder folder;
  // The first set spells out its type because the element type of the braced list is deduced from
  // it; the other two are then converted to that type.
  for (const std::set<std::string, std::less<>>& stories :
       {std::set<std::string, std::less<>>{"di2"}, {"di2", "di4"}, {"di4", "vi4v"}}) {
    options.stories = stories;
    EXPECT_EQ(message_of([&] { fixtures::write_synthetic_game_disc(folder / "disc", options); }),
              fixtures::kPartialStoryDiscMessage);
    // The check sits inside the loop because the passes share one target path: a folder left by
    // any of them is caught at once, with the story set that caused it.
    EXPECT_FALSE(std::filesystem::exists(folder / "disc"));
  }
}

}  // namespace
}  // namespace hq7
