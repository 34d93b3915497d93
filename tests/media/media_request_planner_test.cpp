#include "media/media_request_planner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/scripted_media_services.h"
#include "guest/guest_context.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::MediaTypes;
using fixtures::message_of;

// The fixture writes each request's token here and its list of names at kDescriptor. A later
// request_for call overwrites both, so an older request no longer describes what is in guest
// memory.
constexpr std::uint32_t kName = 0x30F000;
constexpr std::uint32_t kDescriptor = 0x310000;
constexpr std::uint32_t kRefresh = SceneState::at(SceneState::kRequestRefresh);
constexpr std::uint32_t kPoolCount = SceneState::at(SceneState::kPreservedSoundCount);
constexpr std::uint32_t kPool = SceneState::at(SceneState::kPreservedSounds);
constexpr std::uint32_t kPreviewRow = 0x2070AB;
// The preview row begins 23 bytes later (0x207094 + 23 = 0x2070AB). A primary path therefore has
// room for 22 characters and its NUL before it runs into the preview path.
constexpr std::uint32_t kPrimaryPathRow = 0x207094;

// What the stand-in of the game's descriptor routine does: the name it expects, what it leaves
// at its argument and in the preview row, and its result.
struct DescriptorScript {
  // Compared with both a0 and the stack pointer, because the planner places the name exactly at
  // the stack pointer it hands to the routine.
  std::uint32_t expected_address = 0;
  std::string rewritten{};
  std::vector<std::uint8_t> row{};
  std::uint32_t result = 0;
  std::vector<std::string> names_seen{};
};
DescriptorScript* descriptor_script = nullptr;

std::uint64_t descriptor_stand_in(CallerToken, GuestContext& ctx, GuestMemory& memory) {
  DescriptorScript& script = *descriptor_script;
  const std::uint32_t name = ctx.w(kA0);
  EXPECT_EQ(name, script.expected_address);
  // Since the name sits at the stack pointer, this also proves which nesting level's stack the
  // planner used.
  EXPECT_EQ(ctx.w(kSp), script.expected_address);
  EXPECT_EQ(memory.services->image_services != nullptr, true);
  script.names_seen.push_back(fixtures::read_guest_text(memory.ram, name));
  // A result of 0 leaves the name and the preview row as they were, so a test may keep its old
  // rewritten and row values and change only the result.
  if (script.result != 0) {
    fixtures::write_guest_text(memory.ram, name, script.rewritten);
    memory.ram.write(kPreviewRow, script.row);
  }
  ctx.set_w(kV0, script.result);
  ctx.pc = ctx.w(kRa);
  return 0;
}

// Each test starts with a new guest machine and undamaged type tables. Within one test, plan and
// refusal rewrite the descriptor and the token on every call, but other guest state, such as the
// refresh word and the retained pool, stays until the test changes it.
class MediaRequestPlannerTest : public ::testing::Test {
 protected:
  MediaRequestPlannerTest() {
    machine.table.add(kMediaDescriptorRoutine, descriptor_stand_in);
    descriptor_script = &script;
    fixtures::write_media_type_tables(machine.ram, layout);
    // The number is what a resolved row reports as its member_number. The entries with 0 are
    // placeholders: they are listed, yet have no member behind them, which is what triggers the
    // fallback name. A path that is not listed, such as GRA/zz.png, is refused instead.
    services.members = {
        {"GRA/a.png", 4000},           {"GRA/b.png", 4100},        {"GRA/blank.png", 900},
        {"SOUND/k1a001.ogg", 8000},    {"SOUND/k1a002.ogg", 8100}, {"SANM/walk.sab", 700},
        {"MOVIE/m.ipu", 5000},         {"MOVIE/v.m2v", 5100},      {"MOVIE/s.pss", 5200},
        {"GRA/hole.png", 0},           {"MOVIE/hole.ipu", 0},      {"x.txt", 10},
        {"MOVIE/abcdefghijklm.ipu", 1}};
  }
  ~MediaRequestPlannerTest() override { descriptor_script = nullptr; }

  // Writes the names and the token to guest memory and returns a matching request. The name_bytes
  // repeat the token because the planner compares them with the text at name_address and refuses
  // the request when the two differ.
  ActiveMediaRequest request_for(const std::vector<std::string>& names,
                                 const std::string& token = "scene01") {
    fixtures::write_scene_descriptor(machine.ram, kDescriptor, names);
    fixtures::write_guest_text(machine.ram, kName, token);
    return ActiveMediaRequest{.entry = 0x137578,
                              .descriptor = static_cast<std::int32_t>(kDescriptor),
                              .name_address = kName,
                              .name_bytes = {token.begin(), token.end()},
                              .active = 1};
  }
  MediaPlan plan(const std::vector<std::string>& names) {
    return planner.plan(machine.ram, request_for(names), services);
  }
  // The message is empty when nothing is thrown, so a plan that unexpectedly succeeds also fails
  // the comparison.
  std::string refusal(const std::vector<std::string>& names) {
    return message_of([&] { plan(names); });
  }
  std::vector<std::uint32_t> types_of(const MediaPlan& p) {
    std::vector<std::uint32_t> types;
    for (const MediaPlanRow& row : p.rows) types.push_back(row.type_index);
    return types;
  }

  // Members are built in declaration order: the dispatcher comes from the machine and the planner
  // is given the dispatcher, so these three must keep their relative order.
  fixtures::GuestMachine machine;
  fixtures::MediaTypeTableLayout layout;
  fixtures::ScriptedMediaServices services;
  DescriptorScript script;
  GuestCallDispatcher dispatcher = machine.dispatcher();
  MediaRequestPlanner planner{dispatcher};
};

TEST_F(MediaRequestPlannerTest, PlansEveryKindOfDependency) {
  services.looping = {1200};
  // The types in request order are 6, 7, 1, 10, 7, 1. An exchange sort that compares each position
  // with every later one and swaps on a greater type ends with 1200, 12, a.png, k1a002, k1a001,
  // walk.sab. The two sounds keep their order here while the two music rows change places, so the
  // result for equal types depends on the whole list.
  const MediaPlan p = plan({"a.png", "k1a001.ogg", "1200", "walk.sab", "k1a002.ogg", "12"});
  ASSERT_EQ(p.rows.size(), 6u);
  EXPECT_EQ(p.request_token, "scene01");
  EXPECT_EQ(p.primary_path, "GRA/a.png");
  EXPECT_EQ(p.preview_path, "");
  EXPECT_EQ(types_of(p), (std::vector<std::uint32_t>{1, 1, 6, 7, 7, 10}));
  EXPECT_EQ(p.rows[0].resource_name, "1200");
  // A sound effect row needs no entry in the scripted members: SE/12 is not listed there and its
  // member number is 0.
  EXPECT_EQ(p.rows[1], (MediaPlanRow{.dependency_name = "12",
                                     .resource_name = "12",
                                     .member_path = "SE/12",
                                     .type_index = MediaTypes::kSound,
                                     .member_number = 0,
                                     .type_flags = 0,
                                     .kind = 2,
                                     .first_type_flag = 0,
                                     .audio_class = 1,
                                     .second_type_flag = 1}));
  EXPECT_EQ(p.rows[2], (MediaPlanRow{.dependency_name = "a.png",
                                     .resource_name = "a.png",
                                     .member_path = "GRA/a.png",
                                     .type_index = MediaTypes::kStill,
                                     .member_number = 4000,
                                     .type_flags = 4,
                                     .kind = 0,
                                     .first_type_flag = 1,
                                     .audio_class = 0,
                                     .second_type_flag = 1}));
  EXPECT_EQ(p.rows[3].member_path, "SOUND/k1a002.ogg");
  EXPECT_EQ(p.rows[3].kind, 2u);
  EXPECT_EQ(p.rows[3].audio_class, 2u);
  EXPECT_EQ(p.rows[3].member_number, 8100u);
  EXPECT_EQ(p.rows[5].kind, 3u);
  EXPECT_EQ(p.rows[5].member_number, 700u);
  // Music is the first music row in sorted order; the exchange sort put k1a002 first.
  EXPECT_EQ(p.music_names, std::vector<std::string>{"k1a002.ogg"});
  // Sound ids follow the sorted rows, not the request, though here both orders agree. Only 1200 is
  // scripted as looping, so it alone goes into the retained pool.
  EXPECT_EQ(p.sound_ids, (std::vector<std::uint32_t>{1200, 12}));
  EXPECT_EQ(p.retained_sound_ids, std::vector<std::uint32_t>{1200});
  EXPECT_EQ(p.final_plan, 0);
}

TEST_F(MediaRequestPlannerTest, ExchangeSortOrdersByTypeAndReversesEqualTypes) {
  // Types 6, 3, 3, 1 end as 1, 3, 3, 6, the two movies exchanged by the game's sort.
  const MediaPlan p = plan({"a.png", "m.ipu", "m.mmv", "7"});
  EXPECT_EQ(types_of(p), (std::vector<std::uint32_t>{1, 3, 3, 6}));
  EXPECT_EQ(p.rows[1].dependency_name, "m.mmv");
  EXPECT_EQ(p.rows[1].type_flags, 3u);
  EXPECT_EQ(p.rows[2].dependency_name, "m.ipu");
  // The movies sort ahead of the still, so the primary path comes from a movie row. The row for
  // m.mmv is named first, but its extension is normalised to ipu, which gives the same path as
  // m.ipu.
  EXPECT_EQ(p.primary_path, "MOVIE/m.ipu");
}

TEST_F(MediaRequestPlannerTest, DependencyCountAndNameLengthBounds) {
  // With a.png in front, the 31 equal effects make 32 dependencies, the largest count accepted.
  // Repeated names are not merged: each one takes a row and counts toward the limit.
  std::vector<std::string> names(31, "5");
  names.insert(names.begin(), "a.png");
  EXPECT_EQ(plan(names).rows.size(), 32u);
  names.push_back("6");
  EXPECT_EQ(refusal(names), kTooManyDependenciesMessage);

  // 22 characters fill the 23-byte buffer with its NUL.
  services.members["abcdefghijklmnopqr.txt"] = 1;
  EXPECT_EQ(plan({"a.png", "abcdefghijklmnopqr.txt"}).rows[1].member_path,
            "abcdefghijklmnopqr.txt");
  // One more letter makes 23 characters, which leaves no byte for the NUL.
  EXPECT_EQ(refusal({"a.png", "abcdefghijklmnopqrs.txt"}), kNameExceedsBoundMessage);
}

TEST_F(MediaRequestPlannerTest, ReadsNamesWithinTheirBound) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bound;
    std::string name;
    std::string message;
  };
  // The bound counts the NUL: two characters fit a bound of 3 and three do not. Space and tilde
  // are the outermost accepted characters, so their neighbours 0x1F and 0x7F are refused. A
  // refused read throws before the assignment, which is why those cases expect an empty name.
  const std::vector<Case> cases = {
      {{0}, 23, "", ""},
      {{'a', 'b', 0}, 3, "ab", ""},
      {{'a', 'b', 'c', 0}, 3, "", kNameExceedsBoundMessage},
      {{'~', ' ', 0}, 16, "~ ", ""},
      {{'a', 0x1F, 0}, 16, "", kNameOutsideAsciiMessage},
      {{'a', 0x7F, 0}, 16, "", kNameOutsideAsciiMessage},
      {{0xC0, 0}, 16, "", kNameOutsideAsciiMessage},
  };
  for (const Case& c : cases) {
    machine.ram.write(kName, c.bytes);
    std::string name;
    EXPECT_EQ(message_of([&] { name = read_media_name(machine.ram, kName, c.bound); }), c.message);
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(MediaRequestPlannerTest, ExtensionsTypesAndReplacements) {
  // The extension starts after the last dot. A dot in first position does not count, so .ogg has
  // no extension and is typed as a sound effect rather than music.
  EXPECT_EQ(media_extension("a.b.ogg"), "ogg");
  EXPECT_EQ(media_extension(".ogg"), "");
  EXPECT_EQ(media_extension("abc."), "");
  EXPECT_EQ(media_extension("abc"), "");
  EXPECT_EQ(media_type_of(machine.ram, "a.b.ogg"), MediaTypes::kMusic);
  EXPECT_EQ(media_type_of(machine.ram, ".ogg"), MediaTypes::kSound);
  EXPECT_EQ(media_type_of(machine.ram, "x.zzz"), MediaTypes::kNone);
  EXPECT_EQ(replace_extension("a.b.tm2", "png"), "a.b.png");
  // Both names have an empty extension by the rule above, so there is nothing to replace and the
  // call refuses instead of appending.
  EXPECT_EQ(message_of([] { replace_extension("abc.", "png"); }), kNullExtensionMessage);
  EXPECT_EQ(message_of([] { replace_extension(".tm2", "png"); }), kNullExtensionMessage);
  EXPECT_EQ(normalise_extension(machine.ram, "x.tm2"), "x.png");
  EXPECT_EQ(normalise_extension(machine.ram, "x.mmv"), "x.ipu");
  EXPECT_EQ(normalise_extension(machine.ram, "x.png"), "x.png");

  services.members["SOUND/a.b.ogg"] = 1;
  services.members["GRA/x.png"] = 1;
  // The still made from x.tm2 carries 16 as well as the 4 that a plain png has, so the flags keep
  // a trace of the extension the request used. The row sorts first because a still's type is lower
  // than music's.
  const MediaPlan p = plan({"a.b.ogg", "x.tm2"});
  EXPECT_EQ(p.rows[0].resource_name, "x.png");
  EXPECT_EQ(p.rows[0].type_flags, 16u | 4u);
  EXPECT_EQ(p.rows[1].member_path, "SOUND/a.b.ogg");
}

TEST_F(MediaRequestPlannerTest, SoundEffectIds) {
  struct Case {
    std::string name;
    std::uint32_t id;
    std::string message;
  };
  // Parsing takes the leading decimal digits and stops at the first other character, so 12a gives
  // 12 and x12 gives 0. The largest 32-bit value is accepted and the next one is refused. The
  // prefixes 0x and $ are refused when digits follow, but give 0 when they stand alone.
  const std::vector<Case> cases = {
      {"12a", 12, ""},
      {"007", 7, ""},
      {"x12", 0, ""},
      {"0x", 0, ""},
      {"4294967295", 0xFFFFFFFF, ""},
      {"4294967296", 0, kInvalidSoundIdMessage},
      {"0x12", 0, kInvalidSoundIdMessage},
      {"$12", 0, kInvalidSoundIdMessage},
      {"$", 0, ""},
  };
  for (const Case& c : cases) {
    MediaPlan p;
    EXPECT_EQ(message_of([&] { p = plan({"a.png", c.name}); }), c.message) << c.name;
    // A refused plan leaves p empty, so there are no ids to compare.
    if (c.message.empty()) {
      EXPECT_EQ(p.sound_ids, std::vector<std::uint32_t>{c.id}) << c.name;
    }
  }
}

TEST_F(MediaRequestPlannerTest, SixteenSoundIdsEndTheListAndKeepThePoolOut) {
  // The pool holds one id that no requested name matches. With room left in the list it would be
  // appended, as the next test shows.
  machine.ram.store32(kPoolCount, 1);
  machine.ram.store32(kPool, 900);
  std::vector<std::string> names = {"a.png"};
  for (int i = 1; i <= 17; ++i) names.push_back(std::to_string(i));
  // The seventeenth effect row is not even parsed.
  names.back() = "0x11";
  const MediaPlan p = plan(names);
  ASSERT_EQ(p.sound_ids.size(), 16u);
  EXPECT_EQ(p.sound_ids.back(), 16u);
  // The full list keeps 900 out of sound_ids, but the pool itself still holds it.
  EXPECT_EQ(p.retained_sound_ids, std::vector<std::uint32_t>{900});
}

TEST_F(MediaRequestPlannerTest, RetainedPoolKeepsLoopingEffectsAndJoinsTheList) {
  services.looping = {999, 1200, 1500};
  machine.ram.store32(kPoolCount, 2);
  machine.ram.store32(kPool, 5);
  machine.ram.store32(kPool + 4, 1500);
  // Looping is not enough to be retained: 999 loops and is left out, while 1200 is added. 1300
  // does not loop, 1500 is already in the pool, and the second 1200 finds the first one there.
  const MediaPlan p = plan({"a.png", "999", "1200", "1300", "1500", "1200"});
  EXPECT_EQ(p.retained_sound_ids, (std::vector<std::uint32_t>{5, 1500, 1200}));
  // The list keeps the repeated 1200 from the rows, then takes those pool ids it does not have
  // yet. Of 5, 1500 and 1200, that is only 5.
  EXPECT_EQ(p.sound_ids, (std::vector<std::uint32_t>{999, 1200, 1300, 1500, 1200, 5}));

  machine.ram.store32(kPoolCount, 16);
  // The pool is now full with 2000 to 2015. Looping 1200 would be a seventeenth id and is refused,
  // while 2003 needs no new place. A guest count of 17 is refused even when the request has no
  // sound effect at all.
  for (std::uint32_t i = 0; i < 16; ++i) machine.ram.store32(kPool + 4 * i, 2000 + i);
  EXPECT_EQ(refusal({"a.png", "1200"}), kRetainedPoolOverflowMessage);
  EXPECT_EQ(plan({"a.png", "2003"}).retained_sound_ids.size(), 16u);
  machine.ram.store32(kPoolCount, 17);
  EXPECT_EQ(refusal({"a.png"}), kRetainedPoolCapacityMessage);
}

TEST_F(MediaRequestPlannerTest, PlaceholderMembersFallBackToTheTypesName) {
  const MediaPlan p = plan({"hole.png"});
  EXPECT_EQ(p.rows[0].dependency_name, "hole.png");
  // The fallback changes the resource name and the path but not the dependency name, so the row
  // still tells what the scene asked for. The placeholder is looked up first, and the fallback is
  // resolved by a second lookup.
  EXPECT_EQ(p.rows[0].resource_name, "blank.png");
  EXPECT_EQ(p.rows[0].member_path, "GRA/blank.png");
  EXPECT_EQ(p.rows[0].member_number, 900u);
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"resolve GRA/hole.png", "resolve GRA/blank.png"}));
  // A type without a fallback name keeps the placeholder, which is then missing.
  EXPECT_EQ(refusal({"hole.ipu"}), kMissingResourceMessage);
}

TEST_F(MediaRequestPlannerTest, RefusesRequestsDamagedInOneWay) {
  struct Case {
    std::string what;
    std::function<void(ActiveMediaRequest&, fixtures::MediaTypeTableLayout&)> damage;
    std::vector<std::string> names;
    std::string message;
  };
  using Layout = fixtures::MediaTypeTableLayout;
  // The order of checks matters for some cases. The name abcdefghijklmno.ipu is not a listed
  // member, yet the refusal is about the row: MOVIE/ makes the path 25 characters, and the field
  // holds 24 and a NUL. With 13 letters the path has 23 characters, which fits the field but
  // reaches the preview row. The tm2xx case grows a 21-character name to 23, one too many for the
  // name field.
  const std::vector<Case> cases = {
      {"reserved word",
       [](ActiveMediaRequest& r, Layout&) { r.reserved = 1; },
       {"a.png"},
       kNonstandardPreparationMessage},
      {"alternate entry",
       [](ActiveMediaRequest& r, Layout&) { r.via_alternate_entry = 1; },
       {"a.png"},
       kNonstandardPreparationMessage},
      {"null descriptor",
       [](ActiveMediaRequest& r, Layout&) { r.descriptor = 0; },
       {"a.png"},
       kNullDescriptorMessage},
      {"token changed",
       [](ActiveMediaRequest& r, Layout&) { r.name_bytes.pop_back(); },
       {"a.png"},
       kTokenChangedMessage},
      {"empty dependency", nullptr, {"a.png", ""}, kEmptyDependencyMessage},
      {"no primary", nullptr, {"k1a001.ogg", "12"}, kNoPrimaryMessage},
      {"no rows", nullptr, {}, kNoPrimaryMessage},
      {"unbound name", nullptr, {"zz.png"}, "No verified source file mapping for GRA/zz.png"},
      {"missing member", nullptr, {"hole.ipu"}, kMissingResourceMessage},
      {"path overflow", nullptr, {"abcdefghijklmno.ipu"}, kRowOverflowMessage},
      {"normalised name overflow",
       [](ActiveMediaRequest&, Layout& l) { l.rows[8].replacement = "tm2xx"; },
       {"a.png", "abcdefghijklmnopq.tm2"},
       kRowOverflowMessage},
      {"primary overlaps preview", nullptr, {"abcdefghijklm.ipu"}, kPrimaryOverlapsPreviewMessage},
      {"type index differs",
       [](ActiveMediaRequest&, Layout& l) { l.rows[3].index = 4; },
       {"a.png"},
       kTypeTableDiffersMessage},
      // Row 16 is the last one read: its index word either ends the table or differs.
      {"no end row",
       [](ActiveMediaRequest&, Layout& l) {
         // Without the end row, rows 0 to 10 remain and the loop adds 11 to 16. None of them has
         // the extension zzz, so the scan reaches row 16, whose index word is 17 instead of 16.
         l.rows.pop_back();
         for (std::uint32_t i = 11; i < 17; ++i) l.rows.push_back({.index = i, .extension = "q"});
         l.rows.back().index = 17;
       },
       {"a.zzz"},
       kTypeTableDiffersMessage},
      {"cyclic replacement",
       [](ActiveMediaRequest&, Layout& l) { l.rows[8].replacement = "tm2"; },
       {"a.tm2"},
       kCyclicExtensionMessage},
      {"no audio end row",
       [](ActiveMediaRequest&, Layout& l) {
         // All 16 audio rows are filled and none ends the table. The request names only a still,
         // so this refusal does not depend on an audio name being present.
         l.audio.assign(16, fixtures::AudioExtensionLayout{"wav", 1});
       },
       {"a.png"},
       kAudioSentinelMessage},
      {"unknown audio class",
       [](ActiveMediaRequest&, Layout& l) { l.audio[0].audio_class = 3; },
       {"a.png", "k.ogg"},
       kUnknownAudioClassMessage},
      {"non-ASCII name", nullptr, {"a.png", "\x80.png"}, kNameOutsideAsciiMessage},
  };
  for (const Case& c : cases) {
    // A new layout is written for each case, so damage to the tables does not carry over to the
    // next one. The request is built first because damage is applied on top of a valid request.
    fixtures::MediaTypeTableLayout damaged;
    ActiveMediaRequest request = request_for(c.names);
    if (c.damage) c.damage(request, damaged);
    fixtures::write_media_type_tables(machine.ram, damaged);
    EXPECT_EQ(message_of([&] { planner.plan(machine.ram, request, services); }), c.message)
        << c.what;
  }
  // The active word is tested by plan_active_media_request, so this case calls that entry point
  // instead of plan.
  EXPECT_EQ(message_of([&] {
              ActiveMediaRequest request = request_for({"a.png"});
              request.active = 0;
              planner.plan_active_media_request(machine.ram, request, services);
            }),
            kExpectedActiveRequestMessage);
  fixtures::write_scene_descriptor(machine.ram, kDescriptor, {"a.png"});
  // These are 23 characters, one more than fits with the NUL. The request's name_bytes are left
  // unset, yet the refusal is about the bound, so the token is read under its limit before it is
  // compared.
  fixtures::write_guest_text(machine.ram, kName, "12345678901234567890123");
  EXPECT_EQ(message_of([&] {
              ActiveMediaRequest request;
              request.descriptor = static_cast<std::int32_t>(kDescriptor);
              request.name_address = kName;
              planner.plan(machine.ram, request, services);
            }),
            kNameExceedsBoundMessage);
}

// ---- the preview hook -------------------------------------------------------------------------

std::vector<std::uint8_t> row_bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST_F(MediaRequestPlannerTest, RefreshingSceneAsksTheDescriptorRoutineForItsPreview) {
  // A non-zero refresh word makes the planner call the descriptor routine for the dependency. The
  // preview row is given a text first, to show later that the planner puts it back.
  machine.ram.store32(kRefresh, 1);
  fixtures::write_guest_text(machine.ram, kPreviewRow, "shown");
  script = {
      .expected_address = 0x1A03FC0, .rewritten = "m.ipu", .row = row_bytes("pv.png"), .result = 1};
  const MediaPlan p = plan({"a.png"});
  EXPECT_EQ(script.names_seen, std::vector<std::string>{"a.png"});
  EXPECT_EQ(p.preview_path, "pv.png");
  // The rewritten name skips the fallback.
  EXPECT_EQ(p.rows[0].preview_flag, 1);
  EXPECT_EQ(p.rows[0].dependency_name, "a.png");
  EXPECT_EQ(p.rows[0].resource_name, "m.ipu");
  // The routine did overwrite this row, but inside a transaction that is rolled back. The preview
  // path survives only in the plan.
  EXPECT_EQ(fixtures::read_guest_text(machine.ram, kPreviewRow), "shown");
  EXPECT_FALSE(machine.ram.in_transaction());

  // With a result of 0 the name stays and the plan's preview path is empty, even though the guest
  // row still reads "shown".
  script.result = 0;
  const MediaPlan kept = plan({"a.png"});
  EXPECT_EQ(kept.rows[0].preview_flag, 0);
  EXPECT_EQ(kept.rows[0].resource_name, "a.png");
  EXPECT_EQ(kept.preview_path, "");
}

TEST_F(MediaRequestPlannerTest, PreviewHookRunsOnTheNextLevelsStack) {
  std::string name = "a.png", preview;
  // Each nesting level moves the stack by 0x4000, so with three levels held the name is expected
  // 0xC000 above the address used at level 0.
  script = {.expected_address = 0x1A03FC0 + 3 * 0x4000,
            .rewritten = "b.png",
            .row = row_bytes("p"),
            .result = 1};
  {
    std::vector<std::unique_ptr<NestingLevel>> levels;
    for (int i = 0; i < 3; ++i) levels.push_back(std::make_unique<NestingLevel>());
    GuestTransaction transaction(machine.ram);
    EXPECT_TRUE(fill_preview_descriptor_rows(dispatcher, machine.ram, services, name, preview));
    // The hook takes a level for its own call and gives it back, leaving the three held here.
    EXPECT_EQ(nesting_level(), 3u);
    transaction.commit();
    while (levels.size() < kMaxNestingLevel) levels.push_back(std::make_unique<NestingLevel>());
    // With every level taken, the hook refuses instead of running on a stack that belongs to
    // another call. The name and preview checked after the block are still those of the first
    // call.
    EXPECT_EQ(message_of([&] {
                fill_preview_descriptor_rows(dispatcher, machine.ram, services, name, preview);
              }),
              kNestingExhaustedMessage);
  }
  EXPECT_EQ(name, "b.png");
  EXPECT_EQ(preview, "p");
}

TEST_F(MediaRequestPlannerTest, PreviewHookRefusals) {
  std::string name = "12345678901234567890123", preview;
  EXPECT_EQ(message_of([&] {
              fill_preview_descriptor_rows(dispatcher, machine.ram, services, name, preview);
            }),
            kPreviewNameMessage);

  // A preview row without its NUL in 23 bytes: the hook's own transaction rolls everything back.
  name = "a.png";
  script = {.expected_address = 0x1A03FC0,
            .rewritten = "b.png",
            .row = std::vector<std::uint8_t>(23, 'x'),
            .result = 1};
  // The whole guest memory is copied, so the comparison below covers the stack and the name buffer
  // as well as the preview row.
  const std::vector<std::uint8_t> before(machine.ram.bytes().begin(), machine.ram.bytes().end());
  EXPECT_EQ(message_of([&] {
              fill_preview_descriptor_rows(dispatcher, machine.ram, services, name, preview);
            }),
            kPreviewPathMessage);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), machine.ram.bytes().begin()));
  // The caller's string is changed only on success: the guest copy had already become b.png when
  // the preview row was refused.
  EXPECT_EQ(name, "a.png");
  EXPECT_EQ(nesting_level(), 0u);

  // A rewritten cycle is found by the normalisation itself.
  machine.ram.store32(kRefresh, 1);
  fixtures::MediaTypeTableLayout cyclic;
  // The requested a.png does not use this replacement. Only the name the routine returns, c.tm2,
  // runs into it, and the message differs from the one for a cycle in the request's own names.
  cyclic.rows[8].replacement = "tm2";
  fixtures::write_media_type_tables(machine.ram, cyclic);
  script = {.expected_address = 0x1A03FC0, .rewritten = "c.tm2", .row = row_bytes(""), .result = 1};
  EXPECT_EQ(refusal({"a.png"}), kCyclicNormalisationMessage);
}

// The game's member lookup: GRA/x.png is on the disc, nothing else.
std::uint64_t look_up_member(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The result goes back in v0, with 0 standing for a member that is not there.
  ctx.set_w(kV0, fixtures::read_guest_text(memory.ram, ctx.w(kA0)) == "GRA/x.png" ? 64 : 0);
  return g.ret();
}

// The game's own descriptor routine rewrites a picture to its derived file and names the
// preview row; the planner plans the rewritten name and leaves the row as it was.
TEST(MediaRequestPlannerPreview, RunsTheGamesDescriptorRoutine) {
  fixtures::GuestMachine machine;
  register_media_names(machine.table);
  register_guest_c_library(machine.table);
  machine.table.add(0x1FDB50, fixtures::strcpy_stand_in);
  machine.table.add(0x145958, look_up_member);
  fixtures::MediaTypeTableLayout layout;
  layout.rows[MediaTypes::kPicture].derived = ".png";
  fixtures::write_media_type_tables(machine.ram, layout);
  fixtures::write_scene_descriptor(machine.ram, kDescriptor, {"x.tm2", "y.tm2"});
  fixtures::write_guest_text(machine.ram, kName, "scene01");
  fixtures::write_guest_text(machine.ram, kPreviewRow, "shown");
  machine.ram.store32(kRefresh, 1);
  fixtures::ScriptedMediaServices services;
  // The planner resolves the rewritten names through these services, not through look_up_member.
  // Both therefore have to know x.png, and blank.png must be listed here.
  services.members = {{"GRA/x.png", 64}, {"GRA/blank.png", 900}};
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  const MediaPlan p = MediaRequestPlanner(dispatcher)
                          .plan(machine.ram,
                                {.entry = 0x137578,
                                 .descriptor = static_cast<std::int32_t>(kDescriptor),
                                 .name_address = kName,
                                 .name_bytes = {'s', 'c', 'e', 'n', 'e', '0', '1'},
                                 .active = 1},
                                services);
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].dependency_name, "x.tm2");
  EXPECT_EQ(p.rows[0].resource_name, "x.png");
  EXPECT_EQ(p.rows[0].preview_flag, 1);
  // y.png is not on the disc: the routine falls back to the default name.
  EXPECT_EQ(p.rows[1].resource_name, "blank.png");
  EXPECT_EQ(p.rows[1].preview_flag, 1);
  // Both rows carry the preview flag, but a plan has one preview path, and it is the one left by
  // the second dependency.
  EXPECT_EQ(p.preview_path, "GRA/y.tm2");
  EXPECT_EQ(fixtures::read_guest_text(machine.ram, kPreviewRow), "shown");
  EXPECT_FALSE(machine.ram.in_transaction());
}

// ---- receipts --------------------------------------------------------------------------------

TEST_F(MediaRequestPlannerTest, ReceiptCheck) {
  const MediaPlan p = plan({"a.png", "m.ipu", "k1a001.ogg", "walk.sab", "12"});
  // Rows: 12, m.ipu, a.png, k1a001.ogg, walk.sab.
  struct Case {
    std::string what;
    std::function<void(MediaReceipt&)> damage;
    std::string message;
  };
  // Items are in the same order as the plan's rows, so items[2] is the still a.png and items[4] is
  // walk.sab. Each case damages one aspect of a complete receipt, so that the message identifies
  // the check that failed.
  const std::vector<Case> cases = {
      {"complete", [](MediaReceipt&) {}, ""},
      {"no generation", [](MediaReceipt& r) { r.generation = 0; }, kReceiptUnownedMessage},
      {"not prepared", [](MediaReceipt& r) { r.prepared = 0; }, kReceiptUnownedMessage},
      {"item missing", [](MediaReceipt& r) { r.items.pop_back(); }, kReceiptCoverageMessage},
      {"music differs", [](MediaReceipt& r) { r.music_names = {"k1a002.ogg"}; },
       kReceiptAudioMessage},
      {"sound missing", [](MediaReceipt& r) { r.sound_ids.clear(); }, kReceiptAudioMessage},
      {"path differs", [](MediaReceipt& r) { r.items[2].path = "GRA/b.png"; },
       kReceiptIdentityMessage},
      {"size differs", [](MediaReceipt& r) { ++r.items[1].size; }, kReceiptIdentityMessage},
      {"kind differs", [](MediaReceipt& r) { r.items[4].kind = 0; }, kReceiptIdentityMessage},
      {"upper-case digest",
       [](MediaReceipt& r) { r.items[2].source_digest = std::string(64, 'A'); },
       kReceiptDigestMessage},
      {"short digest", [](MediaReceipt& r) { r.items[2].source_digest.pop_back(); },
       kReceiptDigestMessage},
      {"nothing decoded", [](MediaReceipt& r) { r.items[4].decoded_bytes = 0; },
       kReceiptEmptyMessage},
      {"still of 1,146,879 bytes", [](MediaReceipt& r) { r.items[2].decoded_bytes = 1146879; },
       kReceiptImageBytesMessage},
      {"still too wide",
       [](MediaReceipt& r) {
         r.items[2].width = 8193;
         // The byte count is adjusted to the new width, so the width limit is the only thing
         // wrong. In the case with no height the count is left alone and the shape is still what
         // gets reported, so shape is judged before size.
         r.items[2].decoded_bytes = 8193ull * 448 * 4;
       },
       kReceiptImageShapeMessage},
      {"still without height", [](MediaReceipt& r) { r.items[2].height = 0; },
       kReceiptImageShapeMessage},
      {"still of two frames", [](MediaReceipt& r) { r.items[2].frames = 2; },
       kReceiptImageShapeMessage},
      {"movie without frames", [](MediaReceipt& r) { r.items[1].frames = 0; },
       kReceiptVideoMessage},
      {"audio without frames", [](MediaReceipt& r) { r.items[3].audio_frames = 0; },
       kReceiptAudioFramesMessage},
      {"other with no shape",
       [](MediaReceipt& r) {
         r.items[4].frames = 0;
         r.items[4].width = 0;
       },
       ""},
  };
  for (const Case& c : cases) {
    MediaReceipt receipt = services.prepare(p);
    // 1,146,880 is 640 x 448 x 4. The case with one byte less depends on this starting value.
    ASSERT_EQ(receipt.items[2].decoded_bytes, 1146880u);
    c.damage(receipt);
    EXPECT_EQ(message_of([&] { check_receipt(p, receipt); }), c.message) << c.what;
  }
}

// ---- the writers -----------------------------------------------------------------------------

TEST_F(MediaRequestPlannerTest, WritePlanRowsBytes) {
  MediaPlan p = plan({"a.png", "k1a001.ogg", "x.txt", "12"});
  // The refresh word is not set, so the plan has no preview path of its own and one is filled in
  // by hand.
  p.preview_path = "pv.png";
  machine.ram.store32(0x2062DC, 7);
  // The old text is longer than the new path, so the check fails if the writer leaves out the NUL.
  fixtures::write_guest_text(machine.ram, kPrimaryPathRow, "old-and-longer-path");
  write_plan_rows(machine.ram, p);
  EXPECT_EQ(machine.ram.load32(0x2062DC), 0u);
  EXPECT_EQ(fixtures::read_guest_text(machine.ram, kPrimaryPathRow), "GRA/a.png");
  EXPECT_EQ(fixtures::read_guest_text(machine.ram, kPreviewRow), "pv.png");
  // The non-resident text row is left out: three entries.
  EXPECT_EQ(machine.ram.load32(0x238718), 3u);
  // Three entries of 60 bytes each: the name at 0, the path at 23, and words at 48, 52 and 56 for
  // the type, the member number and the flags.
  std::vector<std::uint8_t> entries(180);
  machine.ram.read(0x23BA50, entries);
  std::vector<std::uint8_t> expected(180);
  const auto put = [&](std::uint32_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), expected.begin() + at);
  };
  // Guest words are little-endian, so the low byte comes first.
  const auto put_word = [&](std::uint32_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, "12");
  put(23, "SE/12");
  put_word(48, 1);
  put_word(52, 0);
  put_word(56, 0);
  put(60, "a.png");
  put(83, "GRA/a.png");
  put_word(108, 6);
  put_word(112, 4000);
  put_word(116, 4);
  put(120, "k1a001.ogg");
  put(143, "SOUND/k1a001.ogg");
  put_word(168, 7);
  // The music row's member number is written as 0, although its path is listed with 8000. The
  // still above keeps its 4000.
  put_word(172, 0);
  put_word(176, 8);
  EXPECT_EQ(entries, expected);
  // The returned address is that of the NUL: 0x30E000 + 3.
  EXPECT_EQ(write_guest_string(machine.ram, 0x30E000, "abc"), 0x30E003u);
  EXPECT_EQ(fixtures::read_guest_text(machine.ram, 0x30E000), "abc");
}

TEST_F(MediaRequestPlannerTest, WritePlanSoundsBanksAndPool) {
  struct Case {
    std::int32_t stamp_a, stamp_b;
    std::uint32_t bank;
  };
  // The bank with the lower stamp is overwritten, and bank 0 wins a tie. The -1 cases show a
  // signed comparison: read as unsigned, -1 would be the highest stamp and the other bank would be
  // chosen.
  const std::vector<Case> cases = {{5, 5, 0}, {6, 5, 1}, {5, 6, 0}, {-1, 5, 0}, {5, -1, 1}};
  MediaPlan p;
  p.sound_ids = {12, 1200, 7};
  p.retained_sound_ids = {5, 1500, 1200};
  for (const Case& c : cases) {
    GuestRam& ram = machine.ram;
    ram.store32(0x206F78, 40);
    ram.store32(0x206F7C, static_cast<std::uint32_t>(c.stamp_a));
    ram.store32(0x206F80, static_cast<std::uint32_t>(c.stamp_b));
    ram.store32(0x206F84, 9);
    ram.store32(0x206F88, 9);
    ram.store32(kPoolCount, 1);
    ram.store32(kPool, 77);
    write_plan_sounds(ram, p);
    // The banks' id lists lie 0x40 bytes apart, which is room for 16 words, the same as the plan's
    // limit on sound ids.
    const std::uint32_t ids = c.bank == 0 ? 0x206F8C : 0x206FCC;
    EXPECT_EQ(ram.load32(0x206F78), 41u);
    // The counter is raised from 40 to 41 first, and the chosen bank is stamped with the new
    // value. The other bank keeps its stamp and its count of 9.
    EXPECT_EQ(ram.load32(0x206F7C + 4 * c.bank), 41u);
    EXPECT_EQ(ram.load32(0x206F7C + 4 * (1 - c.bank)),
              static_cast<std::uint32_t>(c.bank == 0 ? c.stamp_b : c.stamp_a));
    EXPECT_EQ(ram.load32(0x206F84 + 4 * c.bank), 3u);
    EXPECT_EQ(ram.load32(0x206F84 + 4 * (1 - c.bank)), 9u);
    EXPECT_EQ(ram.load32(ids), 12u);
    EXPECT_EQ(ram.load32(ids + 4), 1200u);
    EXPECT_EQ(ram.load32(ids + 8), 7u);
    // The pool grows from the guest's count: the guest's first id stays.
    EXPECT_EQ(ram.load32(kPoolCount), 3u);
    EXPECT_EQ(ram.load32(kPool), 77u);
    EXPECT_EQ(ram.load32(kPool + 4), 1500u);
    EXPECT_EQ(ram.load32(kPool + 8), 1200u);
  }
  // A guest pool larger than the plan's is kept; no sound effects leave the banks alone.
  machine.ram.store32(kPoolCount, 5);
  // Only two ids are retained against a guest count of 5. Writing them would shrink the pool, so
  // the count stays. The counter still reads 41 from the last case because the plan has no sound
  // ids.
  MediaPlan pool_only;
  pool_only.retained_sound_ids = {1, 2};
  write_plan_sounds(machine.ram, pool_only);
  EXPECT_EQ(machine.ram.load32(kPoolCount), 5u);
  EXPECT_EQ(machine.ram.load32(0x206F78), 41u);
}

}  // namespace
}  // namespace hq7
