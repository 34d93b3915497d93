/*
 * Checks check_layers on small source trees written to a scratch folder, and the readers for CMake
 * commands and quoted includes on text given directly. A tree is a map from path to contents. The
 * fault cases change a few files of one well-layered tree, compare the reported faults and restore
 * the tree for the next case. Broken layering comes back as fault lines in the report, whereas a
 * tree whose layer order or commands cannot be read makes check_layers throw.
 */
#include "layer_check/layer_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "layer_check/cmake_commands.h"
#include "layer_check/include_directives.h"

namespace hq7::tools {
namespace {

using Files = std::map<std::string, std::string>;

// A small source tree that keeps its layer order: platform (with a posix side below it), guest,
// persist, script, two translated folders of one layer, session, and a Windows-only shell. Script
// reaches platform only through guest; translated_text uses its sibling translated_engine.
Files layered_tree() {
  // Several entries hold input that must pass without a fault: CRLF line ends in guest_ram.h, an
  // include relative to its own folder in clock_posix.cpp, a comment and a quoted argument inside
  // session's command, and persist's dependency on hq7_options, which no folder here declares.
  // Changing an include or a library also changes the counts that the passing test expects.
  return {
      {"src/CMakeLists.txt",
       "# Subsystem folders in dependency order.\n"
       "set(HQ7_PORTABLE_SUBSYSTEMS platform guest persist script\n"
       "  translated session)\n"
       "set(HQ7_WINDOWS_SUBSYSTEMS shell)\n"
       "foreach(sub IN LISTS HQ7_PORTABLE_SUBSYSTEMS)\n"
       "  add_subdirectory(${sub})\n"
       "endforeach()\n"},
      {"src/platform/CMakeLists.txt",
       "file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\n"
       "if(WIN32)\n"
       "  hq7_subsystem(platform SOURCES ${platform_sources} windows/clock_win32.cpp)\n"
       "  target_link_libraries(hq7_platform PRIVATE bcrypt)\n"
       "else()\n"
       "  hq7_subsystem(platform SOURCES ${platform_sources} posix/clock_posix.cpp)\n"
       "  target_link_libraries(hq7_platform PRIVATE OpenSSL::Crypto)\n"
       "endif()\n"},
      {"src/platform/clock.h", "#pragma once\n#include <cstdint>\n"},
      {"src/platform/posix/clock_posix.h", "#pragma once\n#include \"platform/clock.h\"\n"},
      {"src/platform/posix/clock_posix.cpp",
       "#include \"platform/posix/clock_posix.h\"\n#include \"clock_posix.h\"\n"},
      {"src/guest/CMakeLists.txt", "hq7_subsystem_folder(guest DEPENDS hq7_platform)\n"},
      {"src/guest/guest_ram.h",
       "#pragma once\r\n#include <vector>\r\n#include \"platform/clock.h\"\r\n"},
      {"src/persist/CMakeLists.txt",
       "hq7_subsystem(persist SOURCES card.cpp DEPENDS hq7_guest hq7_options)\n"},
      {"src/persist/card.h", "#pragma once\n#include \"guest/guest_ram.h\"\n"},
      {"src/script/CMakeLists.txt", "hq7_subsystem_folder(script DEPENDS hq7_guest)\n"},
      {"src/script/link.h", "#pragma once\n#include \"guest/guest_ram.h\"\n"},
      {"src/script/link.cpp",
       "#include \"script/link.h\"\n"
       "\n"
       "#include <string>\n"
       "\n"
       "#include \"link_tables.inc\"\n"
       "#include \"platform/clock.h\"\n"},
      {"src/translated/CMakeLists.txt",
       "file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)\n"},
      {"src/translated/engine/CMakeLists.txt",
       "hq7_subsystem_folder(translated_engine DEPENDS hq7_script)\n"},
      {"src/translated/engine/engine_module.h", "#pragma once\n#include \"script/link.h\"\n"},
      {"src/translated/text/CMakeLists.txt",
       "hq7_subsystem_folder(translated_text DEPENDS hq7_translated_engine)\n"},
      {"src/translated/text/words.cpp",
       "#include \"translated/engine/engine_module.h\"\n#include \"guest/guest_ram.h\"\n"},
      {"src/session/CMakeLists.txt",
       "hq7_subsystem_folder(session\n"
       "  DEPENDS hq7_persist  # saves\n"
       "          \"hq7_translated_text\")\n"},
      {"src/session/game.h",
       "#pragma once\n#include \"persist/card.h\"\n#include "
       "\"translated/engine/engine_module.h\"\n"},
      {"src/shell/CMakeLists.txt", "hq7_subsystem_folder(shell DEPENDS hq7_session)\n"},
      {"src/shell/window.cpp", "#include \"session/game.h\"\n#include \"platform/clock.h\"\n"},
  };
}

// Creates the parent folders first, since writing a file does not make them; folders that already
// exist are no error. A file already at that path gets the new text.
void write_tree(const std::filesystem::path& root, const Files& files) {
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories((root / name).parent_path());
    fixtures::write_file(root / name, text);
  }
}

// The faults of the layered tree in root with changed replacing or adding files; the tree is
// layered again afterwards.
std::vector<std::string> faults_with(const std::filesystem::path& root, const Files& changed) {
  write_tree(root, changed);
  // The faults must be taken before the loop below undoes the changes.
  std::vector<std::string> faults = check_layers(root).faults;
  const Files layered = layered_tree();
  for (const auto& [name, text] : changed) {
    const auto original = layered.find(name);
    // A path that the layered tree does not have was added by the case, so it is removed; any
    // other path gets its layered text back.
    if (original == layered.end()) {
      std::filesystem::remove(root / name);
      // Climbs from the removed file and deletes folders that have become empty. For
      // src/media/CMakeLists.txt, src/media goes and the climb stops at src, which still holds its
      // own CMakeLists.txt. A new folder with several files goes with the last of them.
      for (auto folder = (root / name).parent_path(); std::filesystem::is_empty(folder);
           folder = folder.parent_path()) {
        std::filesystem::remove(folder);
      }
    } else {
      fixtures::write_file(root / name, original->second);
    }
  }
  return faults;
}

// Gives the message with which check_layers refuses the tree. It uses a scratch folder of its own,
// because these trees are not variations of the layered one.
std::string refusal_of(const Files& files) {
  const fixtures::ScratchFolder root("layers");
  write_tree(root.path(), files);
  try {
    check_layers(root.path());
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  // Returned when nothing was thrown; it equals no expected message, so a tree that is wrongly
  // accepted fails the comparison.
  return "checked";
}

TEST(CheckLayers, PassesATreeThatKeepsItsLayers) {
  const fixtures::ScratchFolder root("layers");
  write_tree(root.path(), layered_tree());
  const LayerCheckReport report = check_layers(root.path());
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  // The eight are platform, guest, persist, script, translated_engine, translated_text, session
  // and shell. The Windows-only shell counts on other hosts too, while src/translated declares no
  // library itself.
  EXPECT_EQ(report.subsystems, 8u);
  // Every quoted include of a subsystem folder, the generated link_tables.inc left out.
  EXPECT_EQ(report.includes, 15u);
}

TEST(CheckLayers, RefusesIncludesOutsideTheDeclaredDependencies) {
  struct Case {
    const char* name;
    Files changed;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"an undeclared earlier folder",
       {{"src/script/save.cpp", "#include \"script/link.h\"\n\n#include \"persist/card.h\"\n"}},
       {"src/script/save.cpp:3: includes \"persist/card.h\" but hq7_script does not depend on "
        "hq7_persist"}},
      {"a later layer",
       {{"src/script/peek.cpp", "#include <vector>\n#include \"session/game.h\"\n"}},
       {"src/script/peek.cpp:2: includes \"session/game.h\" from a later layer"}},
      {"a later layer, though declared",
       {{"src/script/CMakeLists.txt",
         "hq7_subsystem_folder(script\n  DEPENDS hq7_guest hq7_session)\n"},
        {"src/script/peek.cpp", "#include \"session/game.h\"\n"}},
       {"src/script/CMakeLists.txt:2: hq7_script depends on hq7_session from a later layer",
        "src/script/peek.cpp:1: includes \"session/game.h\" from a later layer"}},
      {"a later layer linked by target_link_libraries",
       {{"src/persist/CMakeLists.txt",
         "hq7_subsystem(persist SOURCES card.cpp DEPENDS hq7_guest)\n"
         "target_link_libraries(hq7_persist PRIVATE hq7_script)\n"}},
       {"src/persist/CMakeLists.txt:2: hq7_persist depends on hq7_script from a later layer"}},
      {"a sibling of the same layer it does not depend on",
       {{"src/translated/engine/glyphs.cpp", "#include \"translated/text/words.h\"\n"},
        {"src/translated/text/words.h", "#pragma once\n"}},
       {"src/translated/engine/glyphs.cpp:1: includes \"translated/text/words.h\" but "
        "hq7_translated_engine does not depend on hq7_translated_text"}},
      {"siblings depending on each other",
       {{"src/translated/engine/CMakeLists.txt",
         "hq7_subsystem_folder(translated_engine DEPENDS hq7_script hq7_translated_text)\n"}},
       {"src/translated/engine/CMakeLists.txt:1: hq7_translated_engine depends on "
        "hq7_translated_text, which depends on hq7_translated_engine in turn",
        "src/translated/text/CMakeLists.txt:1: hq7_translated_text depends on "
        "hq7_translated_engine, which depends on hq7_translated_text in turn"}},
      {"a path that climbs out of its folder",
       {{"src/script/sneak.cpp", "#include \"../persist/card.h\"\n"}},
       {"src/script/sneak.cpp:1: includes \"../persist/card.h\" but hq7_script does not depend "
        "on hq7_persist"}},
      {"a file in no subsystem folder",
       {{"src/translated/loose.h", "#pragma once\n"},
        {"src/script/loose_user.cpp", "#include \"translated/loose.h\"\n"}},
       {"src/script/loose_user.cpp:1: includes \"translated/loose.h\", which lies in no "
        "subsystem folder"}},
      {"a folder in no layer",
       {{"src/media/CMakeLists.txt", "\nhq7_subsystem_folder(media DEPENDS hq7_guest)\n"}},
       {"src/media/CMakeLists.txt:2: hq7_media lies in no layer of src/CMakeLists.txt"}},
      {"a folder with two libraries",
       {{"src/guest/CMakeLists.txt",
         "hq7_subsystem_folder(guest DEPENDS hq7_platform)\nhq7_subsystem(guest_extra)\n"}},
       {"src/guest/CMakeLists.txt:2: declares hq7_guest_extra beside hq7_guest; a folder holds "
        "one subsystem library"}},
      {"a library declared twice",
       {{"src/translated/voice/CMakeLists.txt", "hq7_subsystem_folder(script)\n"}},
       {"src/translated/voice/CMakeLists.txt:1: declares hq7_script, which "
        "src/script/CMakeLists.txt declares too"}},
      {"directives hidden in comments and literals",
       {{"src/script/notes.cpp",
         "// #include \"session/game.h\"\n"
         "/* Not compiled:\n"
         "#include \"session/game.h\"\n"
         "*/\n"
         "const char* kExample = R\"text(\n"
         "#include \"session/game.h\"\n"
         ")\" still inside\n"
         ")text\";\n"
         "const char kQuote = '\"'; const char* kOpen = \"/*\"; int kMany = 1'000;\n"
         "  #  include \"session/game.h\"  // counted\n"}},
       {"src/script/notes.cpp:10: includes \"session/game.h\" from a later layer"}},
  };
  // One tree serves all the cases, because faults_with puts it back after each of them; the
  // expected faults therefore come from a case's own files.
  const fixtures::ScratchFolder root("layers");
  write_tree(root.path(), layered_tree());
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(faults_with(root.path(), test_case.changed), test_case.faults);
  }
}

TEST(CheckLayers, RefusesTreesWhoseLayersCannotBeRead) {
  struct Case {
    const char* name;
    Files files;
    const char* message;
  };
  // The Windows list alone gives no layer order, so it does not stand in for the portable one. The
  // unclosed command is reported at the line where it starts, which is 2 because the text opens
  // with an empty line.
  const Case cases[] = {
      {"no list file", {{"src/guest/guest_ram.h", ""}}, "cannot read src/CMakeLists.txt"},
      {"no layer order",
       {{"src/CMakeLists.txt", "set(HQ7_WINDOWS_SUBSYSTEMS shell)\n"}},
       "src/CMakeLists.txt: sets no HQ7_PORTABLE_SUBSYSTEMS"},
      {"an open command",
       {{"src/CMakeLists.txt", "set(HQ7_PORTABLE_SUBSYSTEMS guest)\n"},
        {"src/guest/CMakeLists.txt", "\nhq7_subsystem_folder(guest\n"}},
       "src/guest/CMakeLists.txt: line 2: command hq7_subsystem_folder is not closed"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(refusal_of(test_case.files), test_case.message);
  }
}

TEST(ParseCmakeCommands, ReadsArgumentsAsCmakeSplitsThem) {
  const std::vector<CmakeCommand> commands = parse_cmake_commands(
      "# comment (with parens\n"
      "#[[ a bracket comment\n"
      "   add_library(none) ]]\n"
      "HQ7_Subsystem (name SOURCES \"a b.cpp\" [=[c]d.cpp]=]\n"
      "  DEPENDS hq7_x # trailing\n"
      "  \"esc\\\"aped\")\n"
      "if((A) AND NOT B)\n");
  // ASSERT stops the test here, since the lines below index both commands.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, "hq7_subsystem");
  EXPECT_EQ(commands[0].line, 4);
  std::vector<std::string> texts;
  std::vector<int> lines;
  for (const CmakeArgument& argument : commands[0].arguments) {
    texts.push_back(argument.text);
    lines.push_back(argument.line);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"name", "SOURCES", "a b.cpp", "c]d.cpp", "DEPENDS",
                                             "hq7_x", "esc\"aped"}));
  EXPECT_EQ(lines, (std::vector<int>{4, 4, 4, 4, 5, 5, 6}));
  EXPECT_EQ(commands[1].name, "if");
  // Nested parentheses count as arguments of their own: (, A, ), AND, NOT and B make six.
  EXPECT_EQ(commands[1].arguments.size(), 6u);
}

TEST(QuotedIncludes, FindsDirectivesWithTheirLines) {
  const std::vector<QuotedInclude> found = quoted_includes(
      "#include <vector>\r\n"
      "#include \"guest/guest_ram.h\"\r\n"
      "#define TABLE \"x.inc\"\n"
      "#include TABLE\n"
      "/* one */ #include \"after_comment.h\"\n"
      "int x; #include \"not_a_directive.h\"\n"
      "#include \"unclosed.h\n"
      "const char* s = \"\\\n"
      "#include \\\"in_string.h\\\"\";\n"
      "#\tinclude\t\"tabbed.h\"\n");
  std::vector<std::string> texts;
  std::vector<int> lines;
  for (const QuotedInclude& include : found) {
    texts.push_back(include.path);
    lines.push_back(include.line);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"guest/guest_ram.h", "after_comment.h", "tabbed.h"}));
  EXPECT_EQ(lines, (std::vector<int>{2, 5, 10}));
}

}  // namespace
}  // namespace hq7::tools
