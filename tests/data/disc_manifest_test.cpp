/*
 * Tests the disc manifest, its lookups and its parser, and the lists of known members it is held
 * against. Most parser tests start from complete_manifest, format it to text, change one piece and
 * compare the parser's whole message, so the refusals depend on the formatter's line order. The
 * media tables here are tiny, so their counts are passed to the parser unless a test is about the
 * built-in counts or a manifest that states its own. The last tests cover the refusals without a
 * manifest or a digest, the texture size sum and the built-in tables.
 */
#include "data/disc_manifest.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace hq7::data {
namespace {

std::string digest_of(char c) { return std::string(64, c); }

// Builds the smallest manifest the parser accepts with kCompleteCounts. Digests are one repeated
// character, which lets a test find a record by its digest. The bindings are in byte order, where
// capital M comes before k, and both movies name a binding. Movie a uses format row 0 and movie b
// rows 1 and 2; row 2 starts at 6144 and is 2856 bytes long, which ends at 9000, the size bound to
// b.mmv.
DiscManifest complete_manifest() {
  DiscManifest manifest;
  manifest.volume_sha256 = digest_of('1');
  manifest.root_sha256 = digest_of('2');
  manifest.index_sha256 = digest_of('3');
  manifest.executable = {digest_of('4'), kGameExecutableSize};
  for (const KnownDiscMember& known : known_disc_members())
    manifest.members[std::string(known.path)] = {digest_of('a'), known.size};
  manifest.chapter_textures = {{2, digest_of('c'), 2112, "SYS_MENU/tex2.dat"},
                               {10, digest_of('d'), 1280, "SYS_MENU/tex10.dat"}};
  manifest.bindings = {{"MOVIE/a.m2v", "MOVIE/A/a.m2v", digest_of('5'), 4000},
                       {"MOVIE/b.mmv", "MOVIE/B/b.mmv", digest_of('6'), 9000},
                       {"k1a001.ogg", "SOUND/SSDVVOR/k1a001.ogg", digest_of('7'), 300}};
  manifest.movies = {{"MOVIE/a.m2v", 0, 1}, {"MOVIE/b.mmv", 1, 2}};
  manifest.movie_formats = {{digest_of('8'), 0, 4000, 640, 448, 90, 30000, 1001},
                            {digest_of('9'), 2048, 3000, 640, 448, 131, 30, 1},
                            {digest_of('b'), 6144, 2856, 640, 448, 12, 30, 1}};
  return manifest;
}

// The rows of complete_manifest's media tables.
constexpr MediaTableCounts kCompleteCounts{3, 2, 3};

// Gives the refusal's text or "accepted". The default counts fit complete_manifest, so a row that
// damages something else is not refused for its media tables.
std::string message_of(const std::string& text, const MediaTableCounts& media = kCompleteCounts) {
  try {
    parse_disc_manifest(text, media);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

TEST(KnownDiscMembers, HoldsEveryMemberTheSessionReadsOnce) {
  std::set<std::string_view> paths;
  for (const KnownDiscMember& known : known_disc_members()) paths.insert(known.path);
  // 9 story members, 3 icons, 3 staff rolls, 6 effect resources, the name table, 6 charts,
  // 2 chapter pictures, the actor panel's atlas, 21 panel files and the two sound banks.
  EXPECT_EQ(known_disc_members().size(), 54u);
  // The set drops repeats, so the same number as in the list proves that no path is listed twice.
  EXPECT_EQ(paths.size(), 54u);
  EXPECT_TRUE(paths.contains("SOUND/SSDVDAT/se.dat"));
  EXPECT_TRUE(paths.contains("SOUND/SSDVDAT/bgm.dat"));
  EXPECT_TRUE(paths.contains("SCENARIO/di4.fnt"));
  EXPECT_TRUE(paths.contains("PANEL/hrsel.dat"));
  EXPECT_TRUE(paths.contains("SYS_MENU/di2_chtx.dat"));
  EXPECT_EQ(kGameExecutableSize, 1'290'132u);
}

TEST(PanelBindings, AreTheTwentyOnePanelFilesAtTheirSizes) {
  const auto panels = panel_bindings();
  ASSERT_EQ(panels.size(), 21u);
  EXPECT_EQ(panels.front().path, "PANEL/hannin.dat");
  EXPECT_EQ(panels.front().size, 1'040'720u);
  std::uint64_t silhouettes = 0;
  std::uint64_t memories = 0;
  for (const KnownDiscMember& panel : panels) {
    // The comparison adds 1 or 0, so a file with the right prefix but another size lowers the
    // count. The 14 and 6 files found this way and hannin.dat at the front make up the 21.
    if (panel.path.starts_with("PANEL/hsil_")) silhouettes += panel.size == 135'248;
    if (panel.path.starts_with("PANEL/memory0")) memories += panel.size == 1'157'120;
  }
  EXPECT_EQ(silhouettes, 14u);
  EXPECT_EQ(memories, 6u);
  EXPECT_EQ(panels.back().path, "PANEL/memory06.dat");
}

TEST(DiscManifest, FindsBindingsAndMoviesByTheirWholeName) {
  const DiscManifest manifest = complete_manifest();
  ASSERT_NE(manifest.find_binding("MOVIE/b.mmv"), nullptr);
  EXPECT_EQ(manifest.find_binding("MOVIE/b.mmv")->member, "MOVIE/B/b.mmv");
  // One character too few and, on the next line, one too many: neither a prefix nor a longer name
  // may match.
  EXPECT_EQ(manifest.find_binding("MOVIE/b.mm"), nullptr);
  EXPECT_EQ(manifest.find_binding("MOVIE/b.mmvx"), nullptr);
  EXPECT_EQ(manifest.find_binding("k1a001.ogg")->size, 300u);
  ASSERT_NE(manifest.find_movie("MOVIE/b.mmv"), nullptr);
  EXPECT_EQ(manifest.find_movie("MOVIE/b.mmv")->first_row, 1u);
  // This name has a binding but no movie row, so the two tables are searched separately.
  EXPECT_EQ(manifest.find_movie("k1a001.ogg"), nullptr);
}

TEST(ParseDiscManifest, RefusesMediaRowsOutOfOrderOrOutOfRange) {
  const std::string good = format_disc_manifest(complete_manifest());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    // Changes the first match and leaves the rest of the text as it was. If the formatter stops
    // writing the searched text, find returns npos and replace throws std::out_of_range, so a
    // stale row cannot pass by testing the unchanged manifest.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Lines: the comment, the header, 4 records, 51 members, then the media rows.
  const std::string binding_a = "binding " + digest_of('5') + " 4000 MOVIE/a.m2v MOVIE/A/a.m2v\n";
  const std::string format_0 = "format " + digest_of('8') + " 0 4000 640 448 90 30000 1001\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"binding out of order", replaced(binding_a, "") + binding_a,
       "Invalid disc manifest: line 70: name MOVIE/a.m2v out of order or repeated"},
      {"repeated binding", replaced(binding_a, binding_a + binding_a),
       "Invalid disc manifest: line 64: name MOVIE/a.m2v out of order or repeated"},
      {"binding without member", replaced(" MOVIE/A/a.m2v\n", "\n"),
       "Invalid disc manifest: line 63: expected binding <sha256> <size> <name> <member>"},
      {"binding size", replaced(" 4000 MOVIE/a.m2v", " 4294967296 MOVIE/a.m2v"),
       "Invalid disc manifest: line 63: size is not a decimal 32-bit number"},
      {"three parts", replaced("movie 1 2 MOVIE/b.mmv", "movie 1 3 MOVIE/b.mmv"),
       "Invalid disc manifest: line 67: movie part count is not 1 or 2"},
      {"rows past the last", replaced("movie 1 2 MOVIE/b.mmv", "movie 2 2 MOVIE/b.mmv"),
       "Invalid disc manifest: movie MOVIE/b.mmv names format rows past the last"},
      {"unbound movie", replaced("movie 0 1 MOVIE/a.m2v", "movie 0 1 MOVIE/0.m2v"),
       "Invalid disc manifest: movie MOVIE/0.m2v has no binding"},
      {"other size", replaced(" 640 448 90 ", " 720 480 90 "),
       "Invalid disc manifest: line 68: movie format is not 640 x 448"},
      {"other rate", replaced(" 90 30000 1001", " 90 25 1"),
       "Invalid disc manifest: line 68: movie rate is not 30/1 or 30000/1001"},
      {"no frames", replaced(" 90 30000 1001", " 0 30000 1001"),
       "Invalid disc manifest: line 68: movie format without frames or bytes"},
      {"past 32 bits",
       replaced(format_0, "format " + digest_of('8') + " 4294967295 4000 640 448 90 30000 1001\n"),
       "Invalid disc manifest: line 68: movie format without frames or bytes"},
      {"leading zero", replaced(" 0 4000 640", " 00 4000 640"),
       "Invalid disc manifest: line 68: offset is not a decimal 32-bit number"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(message_of(test_case.text), test_case.message) << test_case.name;
  }
}

TEST(ParseDiscManifest, ReadsWhatFormatWrites) {
  const DiscManifest manifest = complete_manifest();
  EXPECT_EQ(parse_disc_manifest(format_disc_manifest(manifest), kCompleteCounts), manifest);
  DiscManifest stated = complete_manifest();
  // With its own counts stated, the manifest parses without the second argument, although its
  // tables are far smaller than the built-in counts. The comparison also shows that the stated
  // counts survive the trip.
  stated.stated_media = kCompleteCounts;
  EXPECT_EQ(parse_disc_manifest(format_disc_manifest(stated)), stated);
}

TEST(ParseDiscManifest, AcceptsCarriageReturnsAndComments) {
  std::string text = "# made by hand\r\n" + format_disc_manifest(complete_manifest());
  // Puts a carriage return before each newline. The insertion moves the newline to at + 1, so the
  // step of 2 passes both characters; a step of 1 would find the same newline again and the loop
  // would not end.
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
    text.insert(at, "\r");
  EXPECT_EQ(parse_disc_manifest(text, kCompleteCounts), complete_manifest());
}

TEST(ParseDiscManifest, RefusesAnythingButACompleteManifest) {
  const std::string good = format_disc_manifest(complete_manifest());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The members share one digest, so the size and path are what make this line unique. It must
  // match the formatter's output exactly, newline included, for the rows that change or remove it.
  const std::string member_line = "member " + digest_of('a') + " 1349780 SCENARIO/di4.fnt\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The rows with a missing member or executable have no line number, since an absence is known
  // only once the text has been read to its end. The leading zero is refused as a malformed number
  // even though its value is right. The NUL row gives the length 22 (17 characters, the NUL and 4
  // more) because a string built from the bare literal would stop at the NUL and test a different
  // text.
  const Case cases[] = {
      {"empty", "", "Invalid disc manifest: no \"hq7-disc-manifest 1\" line"},
      {"other format", replaced("hq7-disc-manifest 1", "hq7-disc-manifest 2"),
       "Invalid disc manifest: line 2: expected \"hq7-disc-manifest 1\""},
      {"upper-case digest", replaced("volume " + digest_of('1'), "volume " + std::string(64, 'A')),
       "Invalid disc manifest: line 3: digest is not 64 lower-case hexadecimal digits"},
      {"short digest", replaced("root " + digest_of('2'), "root " + digest_of('2').substr(1)),
       "Invalid disc manifest: line 4: digest is not 64 lower-case hexadecimal digits"},
      {"executable size", replaced(" 1290132\n", " 1290131\n"),
       "Invalid disc manifest: line 6: executable size differs from 1290132"},
      {"member size",
       replaced(member_line, "member " + digest_of('a') + " 1349781 SCENARIO/di4.fnt\n"),
       "Invalid disc manifest: line 48: size of SCENARIO/di4.fnt differs from 1349780"},
      {"size with leading zero", replaced(" 1349780 ", " 01349780 "),
       "Invalid disc manifest: line 48: size is not a decimal byte count"},
      {"unknown member", good + "member " + digest_of('b') + " 5 EXTRA/x.bin\n",
       "Invalid disc manifest: line 71: unknown member EXTRA/x.bin"},
      {"repeated member", good + member_line,
       "Invalid disc manifest: line 71: repeated member SCENARIO/di4.fnt"},
      {"repeated index", good + "index " + digest_of('3') + "\n",
       "Invalid disc manifest: line 71: repeated index record"},
      {"unknown record", good + "clip x\n", "Invalid disc manifest: line 71: unknown record clip"},
      {"texture of no page", good + "texture 3 " + digest_of('e') + " 64 SYS_MENU/t.dat\n",
       "Invalid disc manifest: line 71: unknown chapter texture 3"},
      {"repeated texture", good + "texture 2 " + digest_of('e') + " 64 SYS_MENU/t.dat\n",
       "Invalid disc manifest: line 71: repeated texture 2"},
      {"texture fields", good + "texture 4 " + digest_of('e') + " 64\n",
       "Invalid disc manifest: line 71: expected texture <number> <sha256> <size> <path>"},
      {"missing member", replaced(member_line, ""),
       "Invalid disc manifest: no member SCENARIO/di4.fnt"},
      {"missing executable", replaced("executable " + digest_of('4') + " 1290132\n", ""),
       "Invalid disc manifest: no executable record"},
      {"NUL in a movie name",
       replaced("movie 1 2 MOVIE/b.mmv", std::string("movie 1 2 MOVIE/b\0.mmv", 22)),
       "Invalid disc manifest: line 67: holds a NUL byte"},
      {"media fields", good + "media 3 2\n",
       "Invalid disc manifest: line 71: expected media <bindings> <movies> <formats>"},
      {"repeated media", good + "media 3 2 3\nmedia 3 2 3\n",
       "Invalid disc manifest: line 72: repeated media record"},
      {"media count", good + "media 3 x 3\n",
       "Invalid disc manifest: line 71: movie count is not a decimal 32-bit number"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(message_of(test_case.text), test_case.message) << test_case.name;
  }
}

// The survey writes exactly the supported disc's rows; a manifest with other counts (a short one
// above all, whose lookups would miss) is refused naming the table and both counts.
TEST(ParseDiscManifest, RefusesMediaTablesOfOtherCounts) {
  const std::string good = format_disc_manifest(complete_manifest());
  const auto without = [&](const std::string& line) {
    std::string text = good;
    // As with replace, erase throws if the line is not found, so a row cannot run on the full
    // manifest by mistake.
    text.erase(text.find(line), line.size());
    return text;
  };
  // No movie refers to this binding, so removing it leaves the count as the one fault.
  const std::string music =
      "binding " + digest_of('7') + " 300 k1a001.ogg SOUND/SSDVVOR/k1a001.ogg\n";
  // Movie b uses rows 1 and 2, so without this last row it also points past the table. The
  // expected message is still the one about the count, which means the counts must be compared
  // before the movies' rows are checked.
  const std::string last_format = "format " + digest_of('b') + " 6144 2856 640 448 12 30 1\n";
  struct Case {
    const char* name;
    std::string text;
    MediaTableCounts media;
    const char* message;
  };
  // The tables are compared in the order bindings, movies, formats, and the first difference is
  // reported: with {0, 0, 0} expected, the two bindings left are named although the other tables
  // differ too. A media record may follow the rows it counts, as it does here at the end of the
  // text.
  const Case cases[] = {
      {"the built-in counts", good, kRetailMediaTableCounts,
       "Invalid disc manifest: holds 3 binding records, expected 3754"},
      {"a binding short", without(music), kCompleteCounts,
       "Invalid disc manifest: holds 2 binding records, expected 3"},
      {"a movie short", without("movie 1 2 MOVIE/b.mmv\n"), kCompleteCounts,
       "Invalid disc manifest: holds 1 movie records, expected 2"},
      {"a format row short", without(last_format), kCompleteCounts,
       "Invalid disc manifest: holds 2 format records, expected 3"},
      {"a format row more", good + last_format, kCompleteCounts,
       "Invalid disc manifest: holds 4 format records, expected 3"},
      {"no media rows",
       without(music),
       {0, 0, 0},
       "Invalid disc manifest: holds 2 binding records, expected 0"},
      // A manifest that states its counts (the survey of another disc's tables) is held to them,
      // whatever the caller expects.
      {"stated counts, the built-in expected", good + "media 3 2 3\n", kRetailMediaTableCounts,
       "accepted"},
      {"stated counts, a binding short", without(music) + "media 3 2 3\n", kRetailMediaTableCounts,
       "Invalid disc manifest: holds 2 binding records, expected 3"},
      {"stated counts above the rows", good + "media 3 2 4\n", kCompleteCounts,
       "Invalid disc manifest: holds 3 format records, expected 4"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(message_of(test_case.text, test_case.media), test_case.message) << test_case.name;
  }
}

// A manifest of the supported disc's size parses with the built-in counts.
TEST(ParseDiscManifest, AcceptsTheSupportedDiscsRowCountsByDefault) {
  DiscManifest manifest = complete_manifest();
  manifest.bindings.clear();
  manifest.movies.clear();
  manifest.movie_formats.clear();
  for (std::size_t i = 0; i < kRetailMediaTableCounts.bindings; ++i) {
    // The movies first, so that every movie name is a binding; four digits keep the names in
    // order.
    const bool movie = i < kRetailMediaTableCounts.movies;
    // Adding 10000 and dropping the first digit pads with zeros: 7 becomes 10007 and then 0007.
    // This holds up to 9999, well above the 3754 bindings, and makes byte order the same as number
    // order. The m names also sort before the s names.
    const std::string number = std::to_string(10000 + i).substr(1);
    const std::string name = movie ? "MOVIE/m" + number + ".m2v" : "MOVIE/s" + number + ".ipu";
    manifest.bindings.push_back({name, name, digest_of('5'), 4000});
    // Movie i takes the single format row i, so there must be at least as many format rows as
    // movies or the parser would refuse the last ones.
    if (movie) manifest.movies.push_back({name, static_cast<std::uint32_t>(i), 1});
  }
  for (std::size_t i = 0; i < kRetailMediaTableCounts.movie_formats; ++i)
    manifest.movie_formats.push_back({digest_of('8'), 0, 4000, 640, 448, 90, 30, 1});
  // No counts are passed or stated here, so the defaults are what the tables are compared with.
  EXPECT_EQ(parse_disc_manifest(format_disc_manifest(manifest)), manifest);
}

TEST(DiscTables, WithoutAManifestRefusesWithTheBuildMessage) {
  const DiscTables tables;
  EXPECT_EQ(tables.default_image_name, kDefaultDiscImageName);
  try {
    tables.manifest_or_refuse();
    // FAIL returns from the test, so a call that wrongly succeeds is reported here and does not
    // reach the handler.
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), kNoDiscManifestMessage);
  }
}

TEST(DiscManifest, NamesAMemberWithoutADigest) {
  try {
    complete_manifest().member("MOVIE/none.pss");
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No built-in digest for disc member: MOVIE/none.pss");
  }
  const DiscManifest manifest = complete_manifest();
  // Texture 10 is the second entry, so the lookup goes by the texture's number and not by its
  // position.
  EXPECT_EQ(manifest.chapter_texture(10).path, "SYS_MENU/tex10.dat");
  try {
    manifest.chapter_texture(4);
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No built-in digest for chapter texture: 4");
  }
}

// A texture's size is that of its texels and palette, in 64 bits however large its sides.
TEST(ChapterTextureSize, CountsTexelsAndPaletteWithoutWrapping) {
  // By the sums expected here, format 0x13 takes one byte per texel and 1024 more, so 64 x 32
  // gives 3072. The formats 0x14 and 0x00 take half a byte per texel and 64 more, so 64 x 64 gives
  // 2112.
  EXPECT_EQ(chapter_texture_size(0x13, 64, 32), 64u * 32 + 1024);
  EXPECT_EQ(chapter_texture_size(0x14, 64, 64), 64u * 64 / 2 + 64);
  EXPECT_EQ(chapter_texture_size(0x00, 32, 16), 32u * 16 / 2 + 64);
  // The texels alone come to 4294967296 bytes, which would wrap to 0 in 32 bits and leave a size
  // of 1024.
  EXPECT_EQ(chapter_texture_size(0x13, 0x10000, 0x10000), (std::uint64_t{1} << 32) + 1024);
}

// A product build carries a manifest that parses; any other build carries none.
TEST(BuiltInDiscTables, HoldAValidManifestOrNone) {
  const DiscTables& tables = built_in_disc_tables();
  // Both builds are tested: with a manifest, its member count must equal the known list's, and
  // without one the tables must refuse.
  if (tables.manifest) {
    EXPECT_EQ(tables.manifest->members.size(), known_disc_members().size());
  } else {
    EXPECT_THROW(tables.manifest_or_refuse(), std::runtime_error);
  }
}

}  // namespace
}  // namespace hq7::data
