/*
 * Builds whole games from a synthetic disc and checks what construction leaves in guest memory,
 * which disc members it reads and the message with which it refuses bad input. Many tests go
 * through one shared host whose clock, audio counters and list of digested sizes carry over from
 * test to test, so a test sets or clears what it relies on just before the call it measures. The
 * damaged-disc cases make hosts of their own instead. Tests that claim memory is untouched copy
 * the image first and compare it afterwards. Smaller tests cover the bootstrap callbacks, the
 * story tables and the session host.
 */
#include "session/project_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fake_environment.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/title_tables.h"
#include "guest/memory_map.h"
#include "guest/staff_area.h"
#include "session/bootstrap_callbacks.h"
#include "session/cold_engine_records.h"
#include "session/cold_manager_builder.h"
#include "session/story_tables.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/name_input_records.h"
#include "text/time_chart.h"
#include "text/title_picker.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;
using fixtures::message_of;
using fixtures::SyntheticGameDisc;
using fixtures::SyntheticGameDiscOptions;

// These guest addresses are written out instead of being taken from the headers, so a layout that
// moves there fails here and does not shift the expected value along with it.
constexpr std::uint32_t kStoryKindWord = 0x235B00;
constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kFirstObject = 0x300880;
// Start of six effect slots laid 128 bytes apart; slot 5, for example, is at 0x23A300 + 640 =
// 0x23A580.
constexpr std::uint32_t kEffectSlots = 0x23A300;
constexpr std::uint32_t kRandomState = 0x1E497E8;
constexpr std::uint32_t kFieldWords[2] = {0x236114, 0x236118};
// The two display fields lie back to back in this range: 0x118000 bytes split in half gives
// 0x8C000 each, so the second begins at 0x178C000, the value expected in the second field word.
constexpr std::uint32_t kFields = 0x1700000;
constexpr std::uint32_t kFieldsSize = 0x118000;

constexpr std::uint16_t kRight = fixtures::kTitleStandInRight;
constexpr std::uint16_t kCircle = fixtures::kTitleStandInCircle;

// Made on first use and kept until the process ends. A test must not assume a fresh clock, audio
// count or digest log, because an earlier test may have changed them.
GameSessionHost& shared_host() {
  static GameSessionHost host;
  return host;
}

// Returns a copy and not a view, so a picture taken before a step stays as it was while the game
// goes on writing to its memory.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// Copies the bytes from address up to, but not including, address + size; the whole range has to
// lie inside guest memory.
std::vector<std::uint8_t> guest_bytes(const GuestRam& ram, std::uint32_t address,
                                      std::uint32_t size) {
  const auto bytes = ram.bytes().subspan(address, size);
  return {bytes.begin(), bytes.end()};
}

std::uint32_t word(const GuestRam& ram, std::uint32_t address) { return ram.raw_load32(address); }

// The host's log holds sizes and not paths, so a member is recognised by its size alone. This
// tells members apart only where the size looked for is unique among those that the build can
// read.
bool read_size(const std::vector<std::uint64_t>& sizes, std::uint64_t size) {
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

TEST(BootstrapCallbacks, DeclinesEverythingAndRefusesCallbacksAndQueries) {
  BootstrapCallbacks callbacks;
  // The calls go through the base interface, so they check the overrides that a holder of plain
  // ChoiceServices would reach.
  ChoiceServices& services = callbacks;
  for (const std::uint32_t address : {0u, 0x10C8D0u, 0x12F1D0u, 0xFFFFFFFFu})
    EXPECT_FALSE(services.accepts(address)) << address;
  for (const int feature : {-1, 0, 5, 10, 11}) EXPECT_FALSE(services.supports(feature)) << feature;
  GuestRam ram;
  const std::uint64_t arguments[2] = {1, 2};
  const ChoiceHookCall call{arguments, 2};
  // The refusal does not depend on the arguments: a real address with a filled call and address 0
  // with a null call both give the same message.
  EXPECT_EQ(message_of([&] { services.invoke(ram, 0x10C8D0, &call); }),
            "Unresolved source callback during new game construction");
  EXPECT_EQ(message_of([&] { services.invoke(ram, 0, nullptr); }),
            "Unresolved source callback during new game construction");
  EXPECT_EQ(message_of([&] { services.query_renderer(); }), "Glyph query before font construction");
}

// Near misses must not be found: another letter case, a trailing space, a prefix, a longer name
// and the empty name all come back as null.
TEST(StoryTables, ProgramsByExactName) {
  struct Case {
    std::string name;
    // -1 marks a name that has no program; any other value is the kind the program must carry.
    int kind;
  };
  const std::vector<Case> cases = {{"di2", 2}, {"di4", 0},  {"vi4v", 1}, {"DI4", -1},  {"di4 ", -1},
                                   {"di", -1}, {"vi4", -1}, {"", -1},    {"vi4vv", -1}};
  for (const Case& c : cases) {
    const StoryProgram* program = find_story_program(c.name);
    if (c.kind < 0) {
      EXPECT_EQ(program, nullptr) << c.name;
    } else {
      ASSERT_NE(program, nullptr) << c.name;
      EXPECT_EQ(program->kind, static_cast<std::uint32_t>(c.kind)) << c.name;
      // Checks the way back as well: di2 has kind 2, and entry 2 of the kind table must again be
      // di2. A table reordered on one side only fails here.
      EXPECT_EQ(kStoryOfKind[program->kind], c.name);
    }
  }
}

TEST(StoryTables, MembersHaveTheirKnownSizesAndManifestDigests) {
  data::DiscManifest manifest;
  const auto known = data::known_disc_members();
  for (std::size_t i = 0; i < known.size(); ++i) {
    // Builds a digest of 64 characters whose last digit follows the member's index, so index 17
    // ends in 1. Neighbouring members therefore differ and a mixed-up lookup shows, although
    // members 16 places apart share a digest.
    const std::string digest = std::string(63, '0') + "0123456789abcdef"[i % 16];
    manifest.members[std::string(known[i].path)] = {digest, known[i].size};
  }
  data::DiscTables tables;
  tables.manifest = manifest;
  struct Case {
    std::string path;
    std::uint64_t size;
  };
  std::vector<Case> cases = {
      {story_member("di2", ".di4"), 508'120},
      {story_member("di2", ".fnt"), 879'364},
      {story_member("di2", ".spk"), 160'588},
      {story_member("di4", ".di4"), 728'052},
      {story_member("di4", ".fnt"), 1'349'780},
      {story_member("di4", ".spk"), 329'728},
      {story_member("vi4v", ".di4"), 1'724'916},
      {story_member("vi4v", ".fnt"), 1'098'219},
      {story_member("vi4v", ".spk"), 801'936},
      {card_icon_member(0), 62'686},
      {card_icon_member(1), 61'288},
      {card_icon_member(2), 64'484},
      {staff_roll_member("di4"), 8'071},
      {staff_roll_member("vi4v"), 4'021},
      {staff_roll_member("di2"), 3'654},
      {std::string(kEffectResourceMembers[0]), 8'384},
      {std::string(kEffectResourceMembers[1]), 1'408},
      {std::string(kEffectResourceMembers[2]), 1'408},
      {std::string(kEffectResourceMembers[3]), 8'384},
      {std::string(kEffectResourceMembers[4]), 8'384},
      {std::string(kEffectResourceMembers[5]), 17'536},
      {std::string(kNameTableMember), 4'056},
      {ending_list_member("di2"), 410},
      {ending_list_member("di4"), 592},
      {ending_list_member("vi4v"), 2'696},
      {std::string(kTimeChartMember), 66'628},
      {chapter_list_member("di2"), 2'090},
      {chapter_list_member("di4"), 1'678},
      {chapter_pictures_member("di2"), 43'264},
      {chapter_pictures_member("di4"), 43'264},
      {"PANEL/hrsel.dat", 2'926'592},
      {"SOUND/SSDVDAT/se.dat", 0x3002000},
      {"SOUND/SSDVDAT/bgm.dat", 0xE000},
  };
  // The panel members take their sizes from the binding table itself, so for them the loop below
  // checks that the two tables agree and not a size written out here.
  for (const data::KnownDiscMember& panel : data::panel_bindings())
    cases.push_back({std::string(panel.path), panel.size});
  // Keeps the list complete: a member added to the known table without a case here fails on the
  // count.
  EXPECT_EQ(cases.size(), known.size());
  for (const Case& c : cases) {
    const data::DiscMemberDigest identity = member_identity(tables, c.path);
    // The size is compared with the literal above and the digest with the manifest, so both halves
    // of the identity are checked.
    EXPECT_EQ(identity.size, c.size) << c.path;
    EXPECT_EQ(identity.sha256, manifest.member(c.path).sha256) << c.path;
  }
  EXPECT_EQ(card_icon_name(0), "di4.ico");
  EXPECT_EQ(card_icon_name(1), "vi4v.ico");
  EXPECT_EQ(card_icon_name(2), "di2.ico");

  EXPECT_EQ(message_of([&] { member_identity(tables, "CHART/vi4v_chap.dat"); }),
            "No known size for disc member: CHART/vi4v_chap.dat");
  // The name table is a known member, so this refusal can only come from the tables having no
  // manifest.
  EXPECT_EQ(message_of([&] { member_identity(data::DiscTables{}, kNameTableMember); }),
            data::kNoDiscManifestMessage);
}

TEST(SessionHost, ReadsTheFrameTraceOnceAndLendsTheProcessParts) {
  GameSessionHost& disc_host = shared_host();
  const SessionHost& host = disc_host.host();
  const SessionRuntime& runtime = fixtures::session_test_runtime();
  // Addresses are compared, not contents: the host has to lend the runtime's own objects and not
  // copies of them.
  EXPECT_EQ(&host.dispatcher(), &runtime.dispatcher());
  EXPECT_EQ(&host.router(), &runtime.router());
  EXPECT_EQ(&host.card_threads(), &runtime.card_threads());
  EXPECT_FALSE(host.frame_trace());
  disc_host.clock = 41;
  EXPECT_EQ(host.steady_nanoseconds(), 41u);
  // Other tests may already have made outputs through the shared host, so only the increase by one
  // is checked and not the total.
  const std::uint32_t created = disc_host.audio.outputs_created;
  EXPECT_NE(host.create_audio_output(), nullptr);
  EXPECT_EQ(disc_host.audio.outputs_created, created + 1);

  fixtures::FakeEnvironment environment;
  environment.set("HQ7_FRAME_TRACE", "1");
  const SessionHost traced(runtime, host.disc(), environment);
  EXPECT_TRUE(traced.frame_trace());
  // Removing the variable after construction must change nothing, which shows that the setting was
  // read once and then kept.
  environment.unset("HQ7_FRAME_TRACE");
  EXPECT_TRUE(traced.frame_trace());
  // Without a factory of its own the host makes the platform's output: a waveOut stream on
  // Windows (its worker opens the device later), none in the POSIX build.
#if defined(_WIN32)
  EXPECT_NE(traced.create_audio_output(), nullptr);
#else
  EXPECT_EQ(message_of([&] { traced.create_audio_output(); }),
            "No audio output device in this build");
#endif
  // This host was given no clock, so it has to fall back on the steady clock. That clock does not
  // run backwards, so a reading taken first is a lower bound for the host's.
  const std::uint64_t before = steady_clock_nanoseconds();
  EXPECT_GE(traced.steady_nanoseconds(), before);
}

TEST(ProjectGame, ConstructsEachStoryFromTheDisc) {
  GameSessionHost& disc_host = shared_host();
  const SyntheticGameDisc& disc = disc_host.disc();
  const std::vector<std::uint8_t> executable = disc.member_bytes(disc.executable_name());
  for (const fixtures::SyntheticStory story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    // The seed is a recognisable value that is looked for again in the random generator's state
    // word further down.
    const std::unique_ptr<ProjectGame> game = disc_host.build(story.name, 0xC0FFEE);
    const GuestRam& ram = game->ram();

    EXPECT_EQ(game->story(), story.name);
    EXPECT_EQ(word(ram, kStoryKindWord), story.kind);
    // The loaded part of the executable, edge to edge.
    EXPECT_EQ(ram.bytes()[0x100000], executable[4096]);
    // The last loaded byte: file offset 1'283'655 less the 4096 bytes skipped at the front is
    // 1'279'559 from the load address, which makes 1'279'560 bytes in all.
    EXPECT_EQ(ram.bytes()[0x100000 + 1'279'559], executable[1'283'655]);
    EXPECT_EQ(guest_bytes(ram, 0x100000, 0x1000),
              std::vector<std::uint8_t>(executable.begin() + 4096, executable.begin() + 8192));

    // The manager graph at its fixed addresses.
    EXPECT_EQ(game->cold_result().manager, kManager);
    // The manager's address is reported by the build result, by the memory object and by a guest
    // word, and all three have to agree.
    EXPECT_EQ(ram.manager_address(), kManager);
    EXPECT_EQ(word(ram, kManagerAddressWord), kManager);
    EXPECT_EQ(word(ram, kColdSingletonTable[0].word), kFirstObject);
    EXPECT_EQ(game->cold_result().factory_objects, 115u);
    EXPECT_EQ(game->cold_result().empty_factory_slots, 22u);

    // The card icon of the story's kind.
    const std::string icon = card_icon_name(story.kind);
    EXPECT_EQ(game->card().icon(icon), disc.member_bytes("ICO/" + icon));

    // Effect slots hold the first 128 bytes of their resources; snow and mask are kept whole.
    for (std::uint32_t slot = 0; slot < 6; ++slot) {
      const std::vector<std::uint8_t> resource = disc.member_bytes(kEffectResourceMembers[slot]);
      EXPECT_EQ(guest_bytes(ram, kEffectSlots + 128 * slot, 128),
                std::vector<std::uint8_t>(resource.begin(), resource.begin() + 128))
          << slot;
    }
    EXPECT_EQ(game->snow_resource(), disc.member_bytes("EFFECT/snow.ctf"));
    EXPECT_EQ(game->mask_resource(), disc.member_bytes("EFFECT/smask.ctf"));

    // The resident files.
    const std::vector<std::uint8_t> staff = disc.member_bytes(staff_roll_member(story.name));
    EXPECT_EQ(word(ram, StaffArea::kTextSize), staff.size());
    EXPECT_EQ(word(ram, StaffArea::kStoryKind), story.kind);
    EXPECT_EQ(guest_bytes(ram, StaffArea::kTextImage, static_cast<std::uint32_t>(staff.size())),
              staff);
    EXPECT_NE(word(ram, kManager + NameInputManager::kBlock), 0u);
    EXPECT_EQ(word(ram, EndingListWords::kLiveFile), kEndingList);
    // The two kinds of chart exclude each other: vi4v has a time chart and no chapter file, while
    // di2 and di4 have a chapter file and no time chart. The word of the one that is absent must
    // stay zero.
    const bool chart_story = story.name == "vi4v";
    EXPECT_EQ(word(ram, TimeChartWords::kFile) != 0, chart_story);
    EXPECT_EQ(word(ram, ChapterWords::kFile) != 0, !chart_story);

    // The save writer's registry, the random generator, the display fields.
    const std::uint32_t registry = word(ram, kSaveAreaRegistryWord);
    EXPECT_EQ(word(ram, registry + 248), 1u);
    EXPECT_EQ(word(ram, kRandomState), 0xC0FFEEu);
    EXPECT_EQ(word(ram, kFieldWords[0]), 0x1700000u);
    EXPECT_EQ(word(ram, kFieldWords[1]), 0x178C000u);
    const auto fields = ram.bytes().subspan(kFields, kFieldsSize);
    EXPECT_TRUE(std::all_of(fields.begin(), fields.end(), [](std::uint8_t b) { return b == 0; }));

    // A built game has run no frame and is bound to nothing.
    EXPECT_FALSE(ram.in_transaction());
    EXPECT_FALSE(ram.budget_active());
    EXPECT_EQ(game->frame_count(), 0u);
    EXPECT_FALSE(game->frame_complete());
    EXPECT_FALSE(game->card_bound());
    EXPECT_FALSE(game->audio_enabled());
    EXPECT_TRUE(game->audio_error().empty());
    EXPECT_EQ(game->audio_submit_us(), 0u);
    EXPECT_TRUE(game->system_record_path().empty());
    EXPECT_TRUE(game->system_record_error().empty());
    EXPECT_TRUE(game->loaded_save_path().empty());
    EXPECT_TRUE(game->last_system_record().empty());
    EXPECT_TRUE(game->retained_glyphs().empty());
    EXPECT_EQ(game->last_pcm(), MixedPcmFrame{});
    EXPECT_TRUE(game->card().committed().empty());
    EXPECT_TRUE(game->card().pending().empty());
    EXPECT_FALSE(game->mixer().has_voices());
    EXPECT_EQ(game->executable_sha256(), disc.digest(disc.executable_name()).sha256);
  }
}

TEST(ProjectGame, TwoBuildsWithOneSeedAreByteIdentical) {
  GameSessionHost& disc_host = shared_host();
  for (const fixtures::SyntheticStory story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> first = disc_host.build(story.name, 0x5EED);
    const std::unique_ptr<ProjectGame> second = disc_host.build(story.name, 0x5EED);
    // The seed and the story are the only inputs that could differ here, so equal images mean that
    // nothing else, such as the clock or a host address, leaks into guest memory.
    EXPECT_TRUE(image_of(first->ram()) == image_of(second->ram()));
    EXPECT_EQ(first->cold_result(), second->cold_result());
    EXPECT_EQ(first->snow_resource(), second->snow_resource());
  }
  // Without a seed the steady clock's low 32 bits seed the generator.
  disc_host.clock = 0xFEDCBA9800000042;
  // The upper half of the clock value is deliberately not zero: only 0x00000042, the low 32 bits,
  // may reach the generator.
  EXPECT_EQ(word(disc_host.build("di4", std::nullopt)->ram(), kRandomState), 0x42u);
  // The clock still holds the value set above, so finding 0x43 shows that a given seed takes
  // precedence over it.
  EXPECT_EQ(word(disc_host.build("di4", 0x43)->ram(), kRandomState), 0x43u);
}

TEST(ProjectGame, RefusesAnUnknownStoryBeforeReadingTheDisc) {
  GameSessionHost& disc_host = shared_host();
  // Empties what earlier builds logged; otherwise the check after the loop would see their reads.
  disc_host.digested_sizes().clear();
  for (const std::string name : {"DI4", "di4 ", " di4", "di", "vi4", "vi4vv", "", "Di2"}) {
    std::string message;
    // Catching this one type checks the class of the exception along with its text; any other kind
    // escapes the handler and fails the test.
    try {
      disc_host.build(name);
    } catch (const std::invalid_argument& error) {
      message = error.what();
    }
    EXPECT_EQ(message, "Unknown original game") << '"' << name << '"';
  }
  // No member was digested for any of these names, so the name is checked before the disc is used.
  EXPECT_TRUE(disc_host.digested_sizes().empty());
}

// A disc damaged in one way for each story (or in one way for all), and the message with which
// each story's construction refuses it.
struct DamageCase {
  std::string label;
  // Changes the options from which a synthetic disc is then built; it is applied to fresh options,
  // so damages of different cases never add up.
  std::function<void(SyntheticGameDiscOptions&)> damage;
  // Maps a story to its refusal. An empty message is for a story the damage does not reach, as
  // with the di4 endings count for di2 and vi4v.
  std::map<std::string, std::string> messages;
};

std::vector<DamageCase> damage_cases() {
  // The returned function holds its own copy of the paths, because it is called long after this
  // helper's argument is gone.
  const auto digests = [](std::vector<std::string> paths) {
    return
        [paths](SyntheticGameDiscOptions& o) { o.wrong_digest.insert(paths.begin(), paths.end()); };
  };
  const auto all = [](const std::string& message) {
    return std::map<std::string, std::string>{
        {"di2", message}, {"di4", message}, {"vi4v", message}};
  };
  // Descriptors are 12 bytes apart, so slot 3 is at 0x228BB8 + 36 = 0x228BDC. Only the low byte of
  // its first word is replaced; the other three bytes keep their values, so the kind alone causes
  // the refusal.
  const auto descriptor_kind = [](std::uint32_t slot, char kind) {
    return [slot, kind](SyntheticGameDiscOptions& o) {
      const std::uint32_t address = 0x228BB8 + 12 * slot;
      o.executable.set_word(address, (o.executable.word_at(address) & ~0xFFu) | std::uint8_t(kind));
    };
  };
  const std::string mismatch = "ISO resource hash mismatch: ";
  return {
      {"executable digest", digests({"HQSY_123.45"}), all(mismatch + "HQSY_123.45")},
      {"story members",
       [](SyntheticGameDiscOptions& o) {
         // One disc carries a different damage for each story. Each build has to report its own
         // and pass over the others, which also shows that it does not read the other stories'
         // members.
         o.wrong_digest.insert({"ICO/di4.ico", "SCENARIO/di2.di4"});
         // One byte more than the known size of 1'098'219. A wrong size is refused with a message
         // of its own and not as a hash mismatch.
         o.wrong_size["SCENARIO/vi4v.fnt"] = 1'098'220;
       },
       {{"di2", mismatch + "SCENARIO/di2.di4"},
        {"di4", mismatch + "ICO/di4.ico"},
        {"vi4v", "Unknown or mismatched disc resource: SCENARIO/vi4v.fnt"}}},
      {"scene pack, staff roll, endings",
       digests({"SCENARIO/di4.spk", "STFROLL/vi4v_stf.txt", "CHART/di2_end.dat"}),
       {{"di2", mismatch + "CHART/di2_end.dat"},
        {"di4", mismatch + "SCENARIO/di4.spk"},
        {"vi4v", mismatch + "STFROLL/vi4v_stf.txt"}}},
      {"charts",
       digests({"CHART/vi4v_tim.dat", "CHART/di4_chap.dat", "SYS_MENU/di2_chtx.dat"}),
       {{"di2", mismatch + "SYS_MENU/di2_chtx.dat"},
        {"di4", mismatch + "CHART/di4_chap.dat"},
        {"vi4v", mismatch + "CHART/vi4v_tim.dat"}}},
      {"name table digest", digests({"SCENARIO/namkan.txt"}),
       all(mismatch + "SCENARIO/namkan.txt")},
      {"kakuga digest", digests({"EFFECT/kakuga.ctf"}), all(mismatch + "EFFECT/kakuga.ctf")},
      {"slot 3 descriptor kind", descriptor_kind(3, 'N'),
       all("Original effect descriptor table differs at 0x228BB8")},
      {"slot 0 descriptor kind", descriptor_kind(0, 'D'),
       all("Original effect descriptor table differs at 0x228BB8")},
      {"slot 2 descriptor index",
       [](SyntheticGameDiscOptions& o) { o.executable.set_word(0x228BB8 + 12 * 2 + 4, 5); },
       all("Original effect descriptor table differs at 0x228BB8")},
      {"slot 4 resource name",
       [](SyntheticGameDiscOptions& o) {
         fixtures::rename_effect_resource(o.executable, 4, "EFFECT/lovf.ctf");
       },
       all("Original effect resource name differs")},
      {"slot 5 name without its end",
       [](SyntheticGameDiscOptions& o) {
         fixtures::rename_effect_resource(o.executable, 5, std::string(32, 'k'));
       },
       all("Original effect resource name differs")},
      {"di4 endings count",
       [](SyntheticGameDiscOptions& o) {
         // Starts from the content the fixture would generate and changes only the first byte. The
         // new content is supplied as the member itself and not marked as a wrong digest, so the
         // refusal expected is the one for the count of 200 and not a hash mismatch.
         std::vector<std::uint8_t> endings =
             fixtures::synthetic_game_members(o, "HQSY_123.45").at("CHART/di4_end.dat");
         endings[0] = 200;
         o.member_content["CHART/di4_end.dat"] = endings;
       },
       {{"di2", ""}, {"di4", "1AB330 original pointer capacity exceeded"}, {"vi4v", ""}}},
      {"factory word",
       [](SyntheticGameDiscOptions& o) {
         // Adds 4 to the word already there, so it is sure to differ whatever the fixture wrote.
         o.executable.set_word(0x229770, o.executable.word_at(0x229770) + 4);
       },
       all(kFactoryDiffersMessage)},
  };
}

TEST(ProjectGame, RefusesEachDamageOfItsInputsWithItsMessage) {
  for (const DamageCase& c : damage_cases()) {
    SCOPED_TRACE(c.label);
    SyntheticGameDiscOptions options;
    c.damage(options);
    // A host of its own for each case keeps the damaged disc away from the shared one; the stories
    // of the case are all built from this same disc.
    const GameSessionHost disc_host(options);
    for (const auto& [story, message] : c.messages)
      EXPECT_EQ(message_of([&] { disc_host.build(story); }), message) << story;
  }
}

TEST(ProjectGame, ResidentFilesOfARestoredImageReinstallOnlyTheStaffRoll) {
  GameSessionHost& disc_host = shared_host();
  for (const fixtures::SyntheticStory story : fixtures::kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = disc_host.build(story.name);
    GuestRam& ram = game->guest();
    const std::vector<std::uint8_t> snow = game->snow_resource();
    const std::vector<std::uint8_t> mask = game->mask_resource();
    // The staff text as a restored image of another edition holds it: none installed.
    const std::uint32_t staff_size = word(ram, StaffArea::kTextSize);
    ram.write(StaffArea::kTextImage, std::vector<std::uint8_t>(staff_size, 0));
    ram.store32(StaffArea::kTextSize, 0);
    // Taken after the staff text is wiped, so it is the state from which the reinstall starts and
    // against which the rest of memory is compared.
    const std::vector<std::uint8_t> damaged = image_of(ram);

    disc_host.digested_sizes().clear();
    game->install_resident_files(disc_host.root());
    // Exactly one digest, of the size of this story's staff roll, is allowed. A second entry would
    // mean that another resident file was read again.
    EXPECT_EQ(disc_host.digested_sizes(),
              std::vector<std::uint64_t>{
                  disc_host.disc().member_bytes(staff_roll_member(story.name)).size()});
    EXPECT_EQ(word(ram, StaffArea::kTextSize), staff_size);
    // Only the staff area changed.
    const std::uint8_t* after = ram.bytes().data();
    // Compares everything below the staff area and, next, everything from its end to the end of
    // memory; only the bytes between the two bounds are free to change.
    EXPECT_EQ(std::memcmp(after, damaged.data(), kStaffRoll), 0);
    EXPECT_EQ(std::memcmp(after + kStaffRollEnd, damaged.data() + kStaffRollEnd,
                          kGuestRamSize - kStaffRollEnd),
              0);
    EXPECT_EQ(game->snow_resource(), snow);
    EXPECT_EQ(game->mask_resource(), mask);
  }
}

TEST(ProjectGame, EachStoryReadsOnlyItsOwnCharts) {
  GameSessionHost& disc_host = shared_host();
  constexpr std::uint64_t kTimeChart = 66'628;
  constexpr std::uint64_t kPictures = 43'264;
  struct Case {
    std::string story;
    // Size of the story's chapter list, or 0 for vi4v, which has none. With 0 both list checks
    // below expect no read, while 2'090 expects the di2 list and rules out the di4 one.
    std::uint64_t chapters;
    bool reads_chart;
  };
  for (const Case& c :
       {Case{"di2", 2'090, false}, Case{"di4", 1'678, false}, Case{"vi4v", 0, true}}) {
    // Has to come right before the build, since the log would otherwise still hold the charts that
    // the previous story read.
    disc_host.digested_sizes().clear();
    disc_host.build(c.story);
    const std::vector<std::uint64_t>& sizes = disc_host.digested_sizes();
    EXPECT_EQ(read_size(sizes, kTimeChart), c.reads_chart) << c.story;
    EXPECT_EQ(read_size(sizes, kPictures), !c.reads_chart) << c.story;
    EXPECT_EQ(read_size(sizes, 2'090), c.chapters == 2'090) << c.story;
    EXPECT_EQ(read_size(sizes, 1'678), c.chapters == 1'678) << c.story;
  }
}

TEST(ProjectGame, InvalidStaffEditionIsRefusedWithTheImageUnchanged) {
  const std::unique_ptr<ProjectGame> game = shared_host().build("di2");
  GuestRam& ram = game->guest();
  // The valid kinds are 0 to 2, so 3 is the first value past them and 0xFFFFFFFF is the largest a
  // word can hold.
  for (const std::uint32_t kind : {3u, 0xFFFFFFFFu}) {
    ram.store32(kStoryKindWord, kind);
    // Copied after the bad kind is stored, so the comparison covers only what the refused install
    // might have written.
    const std::vector<std::uint8_t> before = image_of(ram);
    std::string message;
    try {
      game->install_resident_files(shared_host().root());
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, "Invalid edition for original staff roll") << kind;
    EXPECT_TRUE(image_of(ram) == before) << kind;
  }
}

TEST(ProjectGame, TitleInputStepsTheTitleAndLeavesMemoryAsItWas) {
  const std::unique_ptr<ProjectGame> game = shared_host().build("di4");
  // The title tables go in before the picture of memory is taken, so installing them does not
  // count as a change made by the title's input.
  fixtures::retail_title_tables().install(game->guest());
  const std::vector<std::uint8_t> before = image_of(game->ram());
  const TitleSelection start = select_work(game->guest(), 0);

  std::vector<SourceSoundEvent> events;
  // Two copies of one starting selection: if a step left something behind in guest memory, the
  // same button could move the second copy differently from the first.
  TitleSelection first = start;
  TitleSelection second = start;
  EXPECT_EQ(game->title_input(first, kRight, events), kTitleRunning);
  EXPECT_TRUE(image_of(game->ram()) == before);
  EXPECT_EQ(game->title_input(second, kRight, events), kTitleRunning);
  // The focus goes round three entries, so a step to the right from entry 2 comes back to 0.
  EXPECT_EQ(first.focus, (start.focus + 1) % 3);
  EXPECT_EQ(second.focus, first.focus);
  EXPECT_EQ(game->title_input(second, kCircle, events), kTitleChosen);
  EXPECT_TRUE(image_of(game->ram()) == before);
  EXPECT_TRUE(events.empty());

  TitleSelection outside = start;
  // Entries run from 0 to 2, so 3 is the first value outside. The step must throw and leave both
  // the selection and guest memory as they were.
  outside.focus = 3;
  EXPECT_EQ(message_of([&] { game->title_input(outside, kRight, events); }),
            "Title focus outside the retail table");
  EXPECT_EQ(outside.focus, 3u);
  EXPECT_TRUE(image_of(game->ram()) == before);
  // Steps of the title are not frames of the game: the counter stays at zero after all the input
  // above.
  EXPECT_EQ(game->frame_count(), 0u);
  EXPECT_FALSE(game->frame_complete());
}

}  // namespace
}  // namespace hq7
