/*
 * Checks how keys of missing texts are read from a text file and added to it without repeats.
 * Reading splits the file's bytes into a set of keys; recording compares a call's keys with that
 * kind of set, hands the new ones as lines to a write function, and extends the set only if the
 * write succeeds. The last test joins both ends by appending to a real file and reading it back.
 */
#include "shell/missing_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
  // A line feed ends a key rather than starting another, so "a\nb\nc\n" gives three keys and no
  // empty one, while a blank line does give an empty key. The last case states its lengths because
  // a plain literal would stop at the zero byte.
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
  // Asked before the file is written: an absent file counts as no keys, not as a failure.
  EXPECT_TRUE(read_missing_texts(folder / "translation-missing.txt").empty());
  fixtures::write_file(folder / "translation-missing.txt", "0x1A2B:3\r\n0x1A2B:4\r\nname:7\r\n");
  EXPECT_EQ(read_missing_texts(folder / "translation-missing.txt"),
            (Keys{"0x1A2B:3", "0x1A2B:4", "name:7"}));
}

// A write that keeps every text it is handed, and fails while told to.
struct RecordingWrite {
  std::vector<std::string> writes;
  bool fails = false;
  bool operator()(std::string_view lines) {
    // Copies the text, and does so even when about to fail, so a test can see what a failed call
    // tried to write.
    writes.emplace_back(lines);
    return !fails;
  }
};

TEST(RecordMissingTexts, WritesTheNewKeysOfOneCallInOneWriteAndEachKeyOnce) {
  Keys recorded = {"known"};
  RecordingWrite write;
  const auto record = [&](std::vector<std::string> keys) {
    // std::ref makes the calls land in this object; a copied function object would keep the texts
    // to itself.
    return record_missing_texts(recorded, keys, std::ref(write));
  };
  // "known" is already recorded and the second "a" repeats the first, so three keys are left, in
  // the order they were given.
  EXPECT_TRUE(record({"a", "known", "b", "a", "c"}));
  EXPECT_EQ(write.writes, std::vector<std::string>{"a\nb\nc\n"});
  EXPECT_TRUE(record({"c", "d", "b"}));
  EXPECT_TRUE(record({"a", "d", "known"}));  // nothing new: no write at all
  EXPECT_EQ(write.writes, (std::vector<std::string>{"a\nb\nc\n", "d\n"}));
  EXPECT_EQ(recorded, (Keys{"known", "a", "b", "c", "d"}));
}

TEST(RecordMissingTexts, AFailedWriteRecordsNoneAndTheNextCallWritesThemAgain) {
  Keys recorded;
  RecordingWrite write;
  write.fails = true;
  const std::vector<std::string> keys = {"unbound-offset:7e", "vi4v:11:000b0343"};
  EXPECT_FALSE(record_missing_texts(recorded, keys, std::ref(write)));
  // The set must stay as it was after a failed write, or the next call would take the keys for
  // recorded and never write them.
  EXPECT_TRUE(recorded.empty());
  write.fails = false;
  EXPECT_TRUE(record_missing_texts(recorded, keys, std::ref(write)));
  const std::string lines = "unbound-offset:7e\nvi4v:11:000b0343\n";
  EXPECT_EQ(write.writes, (std::vector<std::string>{lines, lines}));
  EXPECT_EQ(recorded, (Keys{keys.begin(), keys.end()}));
}

TEST(AppendMissingTexts, AddsTheLinesBehindTheFilesTextAndFailsWhereNoFileCanBe) {
  fixtures::ScratchFolder folder("missing-texts-append");
  const std::filesystem::path file = folder / "translation-missing.txt";
  EXPECT_TRUE(append_missing_texts(file, "a\nb\n"));
  EXPECT_TRUE(append_missing_texts(file, "c\n"));
  EXPECT_EQ(read_missing_texts(file), (Keys{"a", "b", "c"}));
  // The parent folder is not created on the way; its absence makes the append return false.
  EXPECT_FALSE(append_missing_texts(folder / "no-folder" / "translation-missing.txt", "d\n"));
}

}  // namespace
}  // namespace hq7
