/*
 * Tests the text form of checkpoint digests, a header line followed by records of a name and a
 * SHA-256. One test sends a value through the formatter and back through the parser, one compares
 * the parser's refusals word for word, and the last looks at the digests built into the program.
 */
#include "data/checkpoint_digests.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace hq7::data {
namespace {

// Turns the parser's outcome into one string for the table below. Another exception type is not
// caught here and fails the calling test.
std::string message_of(const std::string& text) {
  try {
    parse_checkpoint_digests(text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

TEST(ParseCheckpointDigests, ReadsWhatFormatWrites) {
  CheckpointDigests digests;
  digests.digests[kAutosaveRetryCheckpoint] = std::string(64, 'a');
  digests.digests["zoom-before"] = std::string(64, '0');
  const CheckpointDigests parsed = parse_checkpoint_digests(format_checkpoint_digests(digests));
  EXPECT_EQ(parsed, digests);
  ASSERT_NE(parsed.find("autosave-retry"), nullptr);
  EXPECT_EQ(*parsed.find("autosave-retry"), std::string(64, 'a'));
  // The stored name is autosave-retry, so this shows that a lookup does not match on a prefix.
  EXPECT_EQ(parsed.find("autosave"), nullptr);
  // A header with no records is a valid, empty set, and its line may end in a carriage return.
  EXPECT_EQ(parse_checkpoint_digests("hq7-checkpoint-digests 1\r\n"), CheckpointDigests{});
}

TEST(ParseCheckpointDigests, RefusesAnythingButNamedDigestsOnceEach) {
  const std::string digest(64, 'c');
  const std::string header = "hq7-checkpoint-digests 1\n";
  const std::string prefix = "Invalid checkpoint digests: line 2: ";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "Invalid checkpoint digests: no \"hq7-checkpoint-digests 1\" line"},
      {"hq7-checkpoint-digests 2\n",
       "Invalid checkpoint digests: line 1: expected \"hq7-checkpoint-digests 1\""},
      {header + "checkpoint " + digest + "\n", prefix + "expected checkpoint <name> <sha256>"},
      {header + "digest a " + digest + "\n", prefix + "expected checkpoint <name> <sha256>"},
      {header + "checkpoint Retry " + digest + "\n",
       prefix + "name is not 1 to 64 of a-z, 0-9 and '-'"},
      {header + "checkpoint " + std::string(65, 'a') + " " + digest + "\n",
       prefix + "name is not 1 to 64 of a-z, 0-9 and '-'"},
      {header + "checkpoint a " + std::string(63, 'c') + "\n",
       prefix + "digest is not 64 lower-case hexadecimal digits"},
      {header + "checkpoint a " + digest + "\ncheckpoint a " + digest + "\n",
       "Invalid checkpoint digests: line 3: repeated checkpoint"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

// A product build carries the digests it was given; any other build none.
TEST(BuiltInCheckpointDigests, AreValidDigestsOrNone) {
  for (const auto& [name, digest] : built_in_checkpoint_digests().digests)
    EXPECT_EQ(digest.size(), 64u) << name;
}

}  // namespace
}  // namespace hq7::data
