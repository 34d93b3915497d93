/*
 * Exercises the service that turns a media plan into decoded images, movies and file bytes, keeps
 * them under a numbered generation and shows one generation at a time. The tests build plans from
 * rows, hand them to prepare and follow the generation through present, release, discard, field
 * capture and a rebuild from saved scenes. Refusals are compared by exact message text, and
 * several tests then read the state back to see that the refused call changed nothing. Numbering
 * starts at 1 in a new service, so literal generation numbers depend on the order of the prepare
 * calls.
 */
#include "media/project_image_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/media_disc.h"
#include "fixtures/sab_file_builder.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "media/display_field_capture.h"
#include "media/sab_file.h"
#include "media/sab_pool.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// One 640 by 448 picture at four bytes a pixel is 1,146,880 bytes, the number the receipt and
// budget checks below write out.
constexpr std::uint64_t kFrameBytes = 640 * 448 * 4;
constexpr char kStill[] = "MOVIE/sy0001a.ipu";
constexpr char kOtherStill[] = "MOVIE/sy0002a.ipu";
constexpr char kM2v[] = "MOVIE/sy0003m.m2v";
constexpr char kPss[] = "MOVIE/sy0004p.pss";
constexpr char kSab[] = "SANM/walk.sab";

// GoogleTest builds a new fixture object for each test, so generation numbers and decode counts
// start over and no test depends on another having run.
class ProjectImageServicesTest : public ::testing::Test {
 protected:
  // The binding is dereferenced without a null check, so the name must be bound in the manifest.
  // Cases about unbound names change a finished row or pass the name to the service directly.
  std::uint32_t size_of(std::string_view name) {
    return media_.manifest().find_binding(name)->size;
  }
  // Builds a row the service accepts when kind and type fit the file; the refusal cases then spoil
  // one field of it.
  MediaPlanRow row(std::string_view name, std::uint32_t kind, std::uint32_t type) {
    MediaPlanRow row;
    row.dependency_name = std::string(name.substr(name.rfind('/') + 1));
    row.resource_name = row.dependency_name;
    row.member_path = std::string(name);
    row.type_index = type;
    // For these rows the member number is the bound size in bytes, which is why cases that add or
    // subtract one stand for a file of another size.
    row.member_number = size_of(name);
    row.kind = kind;
    // Kinds 0 and 1 (still and movie) may become the primary image of a plan; a SAB row of kind 3
    // may not.
    row.first_type_flag = kind <= 1 ? 1 : 0;
    return row;
  }
  MediaPlanRow still(std::string_view name) { return row(name, 0, 6); }
  MediaPlanRow movie(std::string_view name) { return row(name, 1, 2); }
  MediaPlanRow sab(std::string_view name) { return row(name, 3, 10); }
  // Leaves member_number and type_index alone and looks up no binding, so names that are malformed
  // or not bound can be used here.
  MediaPlanRow audio(std::string name, std::uint32_t audio_class) {
    MediaPlanRow row;
    row.resource_name = std::move(name);
    row.member_path = "SE/" + row.resource_name;
    row.kind = 2;
    row.audio_class = audio_class;
    return row;
  }
  static MediaPlan plan(std::vector<MediaPlanRow> rows) {
    MediaPlan plan;
    plan.request_token = "scene";
    // The first flagged row gives the primary path and later ones do not replace it. With a still
    // followed by a SAB file it is the still's path; with no flagged row it stays empty. This has
    // to run before rows is moved into the plan.
    for (const MediaPlanRow& row : rows) {
      if (plan.primary_path.empty() && row.first_type_flag == 1)
        plan.primary_path = row.member_path;
    }
    plan.rows = std::move(rows);
    return plan;
  }
  std::uint64_t prepare(std::vector<MediaPlanRow> rows) {
    return services_.prepare(plan(std::move(rows))).generation;
  }
  // Reads one whole field back from guest RAM: 224 rows of 2,560 bytes, 573,440 bytes in all.
  std::vector<std::uint8_t> field_of(std::uint32_t address) {
    std::vector<std::uint8_t> bytes(DisplayFieldCapture::kFieldRows *
                                    DisplayFieldCapture::kRowBytes);
    machine_.ram.read(address, bytes);
    return bytes;
  }

  // Must stay declared before services_, whose initializer reads the root, image and decoder from
  // it; members are built in declaration order.
  fixtures::MediaDiscFolder media_;
  ProjectImageServices services_{media_.root(), media_.image(), media_.decoder().identity};
  fixtures::GuestMachine machine_;
};

TEST_F(ProjectImageServicesTest, ResolvesBoundMembersAndUnboundNamesOfTheMovieFolder) {
  EXPECT_EQ(services_.resolve_source_member(kStill), size_of(kStill));
  EXPECT_EQ(services_.resolve_source_member(kSab), size_of(kSab));
  // A well-formed MOVIE name without a binding is no error but gives 0. The names in the loop
  // below are refused instead: a subfolder, a backslash, an upper-case extension, an empty file
  // name, no folder, and another folder.
  EXPECT_EQ(services_.resolve_source_member("MOVIE/x.pss"), 0u);
  EXPECT_EQ(services_.resolve_source_member("MOVIE/zz9999a.ipu"), 0u);
  for (const std::string name :
       {"MOVIE/a/x.pss", "MOVIE/a\\x.pss", "MOVIE/x.PSS", "MOVIE/", "k1a002.ogg", "GRA/x.ipu"}) {
    EXPECT_EQ(message_of([&] { services_.resolve_source_member(name); }),
              std::string(kNoSourceMappingMessage) + name);
  }
  // Binding 0 has to be the still's for the next check to hold. The size is changed last because
  // size_of reads the same manifest and would return the altered value.
  media_.manifest().bindings[0].size += 16;
  EXPECT_EQ(message_of([&] { services_.resolve_source_member(kStill); }),
            std::string(kMemberSizeMessage) + kStill);
}

TEST_F(ProjectImageServicesTest, LoadsPanelFilesByTheirExactPath) {
  EXPECT_EQ(services_.load_panel("PANEL/hsil_07.dat"),
            media_.disc().member_bytes("PANEL/hsil_07.dat"));
  EXPECT_EQ(services_.load_panel("PANEL/memory06.dat").size(), 1'157'120u);
  for (const std::string name : {"PANEL/HANNIN.dat", "PANEL/hsil_14.dat", "hannin.dat"}) {
    EXPECT_EQ(message_of([&] { services_.load_panel(name); }),
              std::string(kUnknownPanelMessage) + name);
  }
}

TEST_F(ProjectImageServicesTest, PreparesAStillAFileAndAMovieWithTheirReceipts) {
  // The receipt lists its items in row order, so item 0 is the still and item 1 the SAB file.
  const MediaPlan scene = plan({still(kStill), sab(kSab)});
  const MediaReceipt receipt = services_.prepare(scene);
  EXPECT_EQ(receipt.generation, 1u);
  EXPECT_EQ(receipt.prepared, 1);
  ASSERT_EQ(receipt.items.size(), 2u);
  const MediaReceiptItem& image = receipt.items[0];
  EXPECT_EQ(image.path, kStill);
  EXPECT_EQ(image.source_digest, media_.manifest().find_binding(kStill)->sha256);
  EXPECT_EQ(image.size, size_of(kStill));
  EXPECT_EQ(image.decoded_bytes, 1'146'880u);
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 448);
  EXPECT_EQ(image.frames, 1u);
  const MediaReceiptItem& file = receipt.items[1];
  const std::vector<std::uint8_t> sab_bytes = media_.member(kSab).bytes;
  const SabHeader header = parse_sab_header(sab_bytes);
  EXPECT_EQ(file.kind, 3u);
  EXPECT_EQ(file.frames, 3u);
  std::uint64_t decoded = 0;
  // The file's decoded size is the texture and alpha bytes summed over its three frames, computed
  // here with the parser rather than written as a number.
  for (std::uint32_t f = 0; f < 3; ++f) {
    const SabLayer layer = parse_sab_layers(sab_bytes, header, f);
    decoded += layer.texture_bytes() + layer.alpha_bytes();
  }
  EXPECT_EQ(file.decoded_bytes, decoded);
  const std::span<const std::uint8_t> entry = services_.entry(1, kSab);
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), sab_bytes.begin(), sab_bytes.end()));
  // Raw bytes are handed out by generation and path for the SAB file only: the still of the same
  // generation has no entry, and neither has a generation that was not prepared.
  EXPECT_EQ(message_of([&] { services_.entry(1, kStill); }), kMissingKeyMessage);
  EXPECT_EQ(message_of([&] { services_.entry(2, kSab); }), kMissingKeyMessage);
  EXPECT_TRUE(services_.has_image(1));
  EXPECT_TRUE(services_.image_items(1).empty());
  EXPECT_EQ(services_.saved_scenes(), (std::vector<SavedScene>{{1, scene}}));

  const MediaReceipt clip = services_.prepare(plan({movie(kPss)}));
  ASSERT_EQ(clip.items.size(), 1u);
  EXPECT_EQ(clip.items[0].kind, 1u);
  EXPECT_EQ(clip.items[0].frames, 4u);
  // The movie has four frames, yet only one frame's bytes are counted: 1,146,880 + 2,048 =
  // 1,148,928.
  EXPECT_EQ(clip.items[0].decoded_bytes, kFrameBytes + 2 * 1024);
  EXPECT_EQ(clip.items[0].source_digest, media_.manifest().find_binding(kPss)->sha256);
  EXPECT_EQ(services_.image_items(2).size(), 1u);
  EXPECT_EQ(services_.image_items(2)[0].sound_lead, 1600u);
  EXPECT_EQ(services_.prepared_media_count(), 2u);
}

TEST_F(ProjectImageServicesTest, SharesAStillAndAMovieByIdentity) {
  // The same still twice in one plan is decoded once. The next plan adds only the other still, so
  // the total becomes 2, not 4.
  prepare({still(kStill), still(kStill)});
  EXPECT_EQ(services_.still_decodes(), 1u);
  prepare({still(kOtherStill), still(kStill)});
  EXPECT_EQ(services_.still_decodes(), 2u);
  const std::uint64_t first = prepare({movie(kM2v)});
  const std::uint64_t second = prepare({movie(kM2v)});
  EXPECT_EQ(services_.movie(first), services_.movie(second));
}

TEST_F(ProjectImageServicesTest, RefusesEachRowItCannotServeAndKeepsNothingOfIt) {
  // This generation is the baseline: after each refusal the count must still be 1 and the next
  // number 2.
  prepare({still(kStill)});
  struct Case {
    const char* name;
    std::function<MediaPlan()> plan;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty effect name",
       [&] {
         return plan({still(kStill), audio("", 1)});
       },
       kInvalidSeIdentifierMessage},
      {"effect name with a letter",
       [&] {
         return plan({still(kStill), audio("12a", 1)});
       },
       kInvalidSeIdentifierMessage},
      {"effect number past 32 bits",
       [&] {
         // 4294967296 is 2 to the 32nd power, one more than a 32-bit id can hold.
         return plan({still(kStill), audio("4294967296", 1)});
       },
       kInvalidSeIdentifierMessage},
      {"unbound music",
       [&] {
         return plan({still(kStill), audio("k1a001.ogg", 2)});
       },
       std::string(kUnboundVorbisMessage) + "SE/k1a001.ogg"},
      {"effect list",
       [&] {
         MediaPlan p = plan({still(kStill)});
         // The id is only in the plan's list, with no audio row to supply its sound.
         p.sound_ids = {12};
         return p;
       },
       std::string(kSeAbsentMessage) + "12"},
      {"music list without music",
       [&] {
         MediaPlan p = plan({still(kStill)});
         p.music_names = {"k1a001.ogg"};
         return p;
       },
       kMusicWithoutPcmMessage},
      {"unbound SAB file",
       [&] {
         MediaPlanRow file = sab(kSab);
         ++file.member_number;
         return plan({still(kStill), file});
       },
       kUnboundSabMessage},
      {"still of another size",
       [&] {
         MediaPlanRow image = still(kStill);
         --image.member_number;
         return plan({image});
       },
       kImageEntryMessage},
      {"unbound still",
       [&] {
         MediaPlanRow image = still(kStill);
         // Only the path changes; the size is still that of the bound still, so the lookup by path
         // has to fail.
         image.member_path = "MOVIE/zz0000a.ipu";
         return plan({image});
       },
       kImageEntryMessage},
      {"movie that is not primary",
       [&] {
         MediaPlanRow clip = movie(kM2v);
         // Cleared before plan() runs, so the still is the primary image and the movie is a
         // second, unflagged one.
         clip.first_type_flag = 0;
         return plan({still(kStill), clip});
       },
       kMultipleMoviesMessage},
      {"two movies",
       [&] {
         return plan({movie(kM2v), movie(kPss)});
       },
       kMultipleMoviesMessage},
      {"movie of another size",
       [&] {
         MediaPlanRow clip = movie(kM2v);
         clip.member_number = 7;
         return plan({clip});
       },
       kUnboundMovieSizeMessage},
      {"other kind of file",
       [&] {
         // Path and size are those of the bound SAB file; type 9 in place of 10 is what makes the
         // row unserved.
         return plan({still(kStill), row(kSab, 3, 9)});
       },
       kUnservedAssetMessage},
  };
  for (const Case& c : cases) {
    // Built outside message_of, so that only an exception from prepare itself can supply the
    // compared message.
    const MediaPlan refused = c.plan();
    EXPECT_EQ(message_of([&] { services_.prepare(refused); }), c.message) << c.name;
    EXPECT_EQ(services_.prepared_media_count(), 1u) << c.name;
    EXPECT_EQ(services_.next_generation(), 2u) << c.name;
  }
  EXPECT_EQ(services_.find_se(12), nullptr);
  EXPECT_EQ(services_.find_music("k1a001.ogg"), nullptr);
  EXPECT_FALSE(services_.is_looping_se(1234));
}

TEST_F(ProjectImageServicesTest, HoldsAtMost234GenerationsWithinItsBudget) {
  // Empty plans count too: each takes a generation, and the 235th is refused although it holds no
  // media.
  for (int i = 0; i < 234; ++i) ASSERT_EQ(prepare({}), static_cast<std::uint64_t>(i + 1));
  EXPECT_EQ(message_of([&] { prepare({}); }), kSceneSurfacesMessage);

  // With 232 generations live, room remains for one still but not for a second one.
  services_.discard(234);
  services_.discard(233);
  // 268,369,920 is 234 times 1,146,880, so the second still would be the 235th picture. The
  // refused plan must also give back its first still and its number, or the single still below
  // would not get 233.
  EXPECT_EQ(message_of([&] {
              prepare({still(kStill), still(kOtherStill)});
            }),
            "Scene MOVIE/sy0001a.ipu exceeds the prepared media budget (268369920 resident + "
            "1146880 bytes)");
  EXPECT_EQ(prepare({still(kStill)}), 233u);
}

TEST_F(ProjectImageServicesTest, HandsTheNewestIdOutAgainAfterItsDiscard) {
  prepare({still(kStill)});
  prepare({still(kOtherStill)});
  prepare({still(kStill)});
  // Discarding 2 while 3 is live leaves the counter at 4. Discarding 3, the newest, sets it back
  // to 3 and no further, though 2 is free as well.
  services_.discard(2);
  EXPECT_EQ(services_.next_generation(), 4u);
  services_.discard(3);
  EXPECT_EQ(services_.next_generation(), 3u);
  EXPECT_EQ(prepare({still(kStill)}), 3u);
  // A presented generation is not discarded; an unknown one is no error.
  services_.present(1);
  services_.discard(1);
  services_.discard(9);
  EXPECT_TRUE(services_.has_image(1));
}

TEST_F(ProjectImageServicesTest, ReleasesThePresentedGenerationWhenAnotherIsPresented) {
  prepare({still(kStill)});
  prepare({still(kOtherStill)});
  services_.present(1);
  // Releasing the generation on display is only noted in deferred_release; presenting generation 2
  // carries it out and clears the note. Without the delay the visible image would lose its data.
  services_.release(1);
  EXPECT_TRUE(services_.has_image(1));
  EXPECT_TRUE(services_.is_presented(1));
  EXPECT_EQ(services_.visible_scene().deferred_release, 1);
  services_.present(2);
  EXPECT_FALSE(services_.has_image(1));
  EXPECT_TRUE(services_.is_presented(2));
  EXPECT_EQ(services_.visible_scene().deferred_release, 0);
  services_.release(2);
  services_.release(7);
  EXPECT_TRUE(services_.has_image(2));
}

TEST_F(ProjectImageServicesTest, PresentsAPendingMovieFrameOrElseThePrimaryImage) {
  const std::uint64_t still_generation = prepare({still(kStill)});
  const std::uint64_t movie_generation = prepare({movie(kM2v)});
  EXPECT_EQ(message_of([&] { services_.request_movie_frame(still_generation, 0, 0, false); }),
            kExpectedMovieMessage);
  EXPECT_EQ(message_of([&] { services_.request_movie_frame(9, 0, 0, false); }), kMissingKeyMessage);
  EXPECT_EQ(message_of([&] { services_.present(9); }), kMissingKeyMessage);

  // The request only sets a pending frame; present shows it and uses it up, so the second present
  // falls back to frame 0.
  services_.request_movie_frame(movie_generation, 0, 2, false);
  services_.present(movie_generation);
  ASSERT_NE(services_.presented_frame(), nullptr);
  // The stand-in's movie frame i has i in every pixel's first byte.
  EXPECT_EQ(services_.presented_frame()->pixels[0], 2);
  EXPECT_EQ(services_.presented_movie_position().frame, 2);
  EXPECT_EQ(services_.presented_generation(), movie_generation);
  // Presented again without a pending frame: the movie's first frame under its path.
  services_.present(movie_generation);
  EXPECT_EQ(services_.presented_frame()->pixels[0], 0);
  EXPECT_EQ(services_.presented_movie_position().frame, 0);
  // A dropped pending frame is not presented.
  services_.request_movie_frame(movie_generation, 0, 3, false);
  services_.drop_pending_movie_frame();
  services_.present(still_generation);
  EXPECT_EQ(services_.presented_frame()->pixels[2], 0x80);
}

TEST_F(ProjectImageServicesTest, CapturesTheOddRowsOfThePresentedImageIntoField1) {
  constexpr std::uint32_t kField = 0x1700000;
  // A fill pattern that makes any stray write visible: the refused and rolled-back captures must
  // leave all of it in place.
  const std::vector<std::uint8_t> marks(DisplayFieldCapture::kFieldRows * 2560, 0xA5);
  machine_.ram.write(kField, marks);
  EXPECT_EQ(message_of([&] { services_.capture_field(machine_.ram, kField, 0); }),
            kFieldCaptureMessage);
  prepare({still(kStill)});
  services_.present(1);
  EXPECT_EQ(message_of([&] { services_.capture_field(machine_.ram, kField, 2); }),
            kFieldCaptureMessage);
  EXPECT_EQ(field_of(kField), marks);

  // Inside a transaction every page it writes is journaled: a rollback leaves the marks.
  {
    // Leaves its scope without a commit, so its destructor undoes the capture.
    GuestTransaction transaction(machine_.ram);
    services_.presenter()->capture_field(machine_.ram, kField, 1);
  }
  EXPECT_EQ(field_of(kField), marks);
  services_.capture_field(machine_.ram, kField, 1);
  const std::vector<std::uint8_t> field = field_of(kField);
  const std::vector<std::uint8_t>& image = services_.presented_frame()->pixels;
  // Field row r comes from image row 2r + 1: row 0 from image row 1, row 223 from image row 447. A
  // row is 640 pixels of four bytes, 2,560 bytes.
  for (std::uint32_t r = 0; r < 224; ++r) {
    ASSERT_TRUE(std::equal(field.begin() + r * 2560, field.begin() + (r + 1) * 2560,
                           image.begin() + (2 * r + 1) * 2560))
        << r;
  }
  // 0x1FFFFFF is the last byte of the 32 MiB, so a field starting there runs past the end.
  EXPECT_EQ(message_of([&] { services_.capture_field(machine_.ram, 0x1FFFFFF, 0); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");

  // SAB layers on display are drawn over a copy of the image, by a service not built here.
  const std::vector<std::uint8_t> file = media_.member(kSab).bytes;
  const SabFileBytes files[] = {{"walk.sab", file}};
  group_sab_files(machine_.ram, files);
  // Puts the first pool entry on display, which makes the next capture take the path that draws
  // layers.
  machine_.ram.store32(SabPool::kDisplayFile, machine_.ram.load32(SabPool::entry(0) + 24));
  EXPECT_EQ(message_of([&] { services_.capture_field(machine_.ram, kField, 0); }),
            std::string(kMissingNativeServiceMessage) + "draw_sab_layers");
}

TEST_F(ProjectImageServicesTest, RebuildsSavedScenesAndThePresentationThatShowedThem) {
  const MediaPlan first = plan({still(kStill)});
  const MediaPlan second = plan({movie(kM2v)});
  ProjectImageServices restored(media_.root(), media_.image(), media_.decoder().identity);
  EXPECT_EQ(message_of([&] { restored.rebuild_saved_scene(0, first); }),
            kInvalidSavedGenerationMessage);
  // Scenes come back under their saved numbers, gaps included, and in rising order: 4 is refused
  // once 5 exists.
  restored.rebuild_saved_scene(3, first);
  restored.rebuild_saved_scene(5, second);
  EXPECT_EQ(message_of([&] { restored.rebuild_saved_scene(4, first); }),
            kInvalidSavedGenerationMessage);
  EXPECT_EQ(restored.saved_scenes(), (std::vector<SavedScene>{{3, first}, {5, second}}));

  struct Case {
    VisibleScene scene;
    const char* message;
  };
  // The first value is the generation: 3 is the still, 5 the movie, 4 was not rebuilt and 0 shows
  // nothing. The last is the movie frame, so a still with frame 1 and a movie with frame 9 are
  // refused. A second value of 5, no higher than the newest rebuilt generation, is refused too.
  for (const Case& c : {Case{{3, 7, 0, 0, 1}, kStillMoviePositionMessage},
                        Case{{0, 7, 0, 1, 0}, kStillMoviePositionMessage},
                        Case{{0, 7, 1, 0, 0}, kInvalidVisibleSceneMessage},
                        Case{{4, 7, 0, 0, 0}, kInvalidVisibleSceneMessage},
                        Case{{3, 5, 0, 0, 0}, kInvalidVisibleSceneMessage},
                        Case{{5, 7, 0, 0, 9}, kMovieFrameBoundsMessage}}) {
    EXPECT_EQ(message_of([&] { restored.restore_visible_scene(c.scene); }), c.message);
  }
  restored.restore_visible_scene({5, 8, 1, 0, 3});
  EXPECT_EQ(restored.visible_scene(), (VisibleScene{5, 8, 1, 0, 3}));
  EXPECT_EQ(restored.presented_frame()->pixels[0], 3);
}

}  // namespace
}  // namespace hq7
