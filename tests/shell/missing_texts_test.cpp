#include "shell/missing_texts.h"

#include <gtest/gtest.h>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

namespace hq7 {
namespace {

using Keys = std::set<std::string>;

TEST(MissingTextKeys, TakesOneKeyPerLineOfTheTextFile) {
  struct Case {
    std::string_view text;
    Keys keys;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\r\nb\r\nc", {"a", "b", "c"}},  // the last line needs no line feed
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},  // only a carriage return before a line feed goes
      {"a\r\r\n", {"a\r"}},
      {"a\r", {"a\r"}},
      {"dup\ndup\r\n", {"dup"}},
      {std::string_view("n\0l\n", 4), {std::string("n\0l", 3)}},
  };
  for (const Case& test_case : cases)
    EXPECT_EQ(missing_text_keys(test_case.text), test_case.keys) << test_case.text;
}

TEST(ReadMissingTexts, ReadsThreeLinesAsThreeKeysAndAMissingFileAsNone) {
  fixtures::ScratchFolder folder("missing-texts");
  EXPECT_TRUE(read_missing_texts(folder / "translation-missing.txt").empty());
  fixtures::write_file(folder / "translation-missing.txt", "0x1A2B:3\r\n0x1A2B:4\r\nname:7\r\n");
  EXPECT_EQ(read_missing_texts(folder / "translation-missing.txt"),
            (Keys{"0x1A2B:3", "0x1A2B:4", "name:7"}));
}

}  // namespace
}  // namespace hq7
